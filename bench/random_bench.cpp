// Random bytes, the worst a noisy line or a hostile host can send, through every character-cell
// type against the VT220 class on the same bytes, as melvoro-replay runs a file: the engine made,
// the bytes read dry, the engine taken down. One random stream is a poor measure: a stream can
// sit for long stretches in a string or a slow mode of one type that another leaves at once, so
// the ratio of one stream ranges from a third to ten times for the same type. Each type takes
// several streams of their own seeds instead, and its verdict is the ratio of its summed time to
// the VT220's summed time over them; the spread of the streams' own ratios is printed beside it.
//
// Each run is timed by the processor time of this thread, and every run of a type is paired with
// a VT220 run of the same stream beside it, the two taking turns at going first: the other
// programs of a shared machine slow a run by changing amounts (shared caches and memory bus),
// and a pair sees about the same. With more than one round a stream's time on each side is the
// median of its rounds. Where the processor's instruction counter can be read, the ratio of the
// summed instruction counts is printed too: it does not move with the machine's load.
// Fails when a type's summed time is above three times the VT220's.
//
//   melvoro_random_bench [kilobytes a stream, default 8192] [streams, default 8]
//                        [only the types whose keyword holds this] [rounds, default 1]
//
// The whole default run (32 types, 8 streams of 8 MB) takes about ten minutes; "1024 4" is a quick
// look.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "type_run.h"

namespace {

constexpr double limit = 3.0;

// The types of the IBM block-mode families read records, not a byte stream.
bool is_character_cell(int code) {
    const std::string name = replay_type_name(code);
    return !name.empty() && name.compare(0, 5, "3270-") != 0 && name.compare(0, 5, "5250-") != 0;
}

// Every stream its own generator: the seed spread over the state so near seeds share nothing.
std::string random_stream(size_t bytes, uint64_t seed) {
    bench_streams::Lcg rng;
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    rng.state = z ^ (z >> 31);
    std::string s(bytes, '\0');
    for (char& c : s)
        c = static_cast<char>(rng.next() >> 7);
    return s;
}

// The user-space instructions this thread retires; unread (-1) where the kernel does not let a
// program count its own.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0)
            close(fd_);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool works() const { return fd_ >= 0; }
    int64_t read_count() const {
        int64_t n = -1;
        if (fd_ < 0 || ::read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            return -1;
        return n;
    }

private:
    int fd_ = -1;
};

struct Run {
    double seconds = 0;
    double instructions = 0;
};

// One run as bench_streams::run_seconds makes it, with the instructions counted around it.
Run timed(const InstructionCounter& counter, int code, const std::string& bytes) {
    const int64_t before = counter.read_count();
    Run run;
    run.seconds = bench_streams::run_seconds(replay_type_name(code), bytes);
    const int64_t after = counter.read_count();
    if (run.seconds < 0) {
        std::fprintf(stderr, "no engine for %s\n", replay_type_name(code));
        std::exit(1);
    }
    run.instructions = before >= 0 && after >= 0 ? static_cast<double>(after - before) : -1;
    return run;
}

double median(std::vector<double> v) {
    const auto middle = v.begin() + static_cast<long>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

}  // namespace

int main(int argc, char** argv) {
    const long kilobytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 8192;
    const long seeds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 8;
    const std::string only = argc > 3 ? argv[3] : "";
    const long rounds = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 1;
    if (kilobytes < 1 || kilobytes > 1 << 20 || seeds < 1 || seeds > 64 || rounds < 1 ||
        rounds > 99) {
        std::fprintf(stderr, "usage: melvoro_random_bench [kilobytes] [streams] [keyword part] "
                             "[rounds]\n");
        return 2;
    }
    const size_t bytes = static_cast<size_t>(kilobytes) << 10;
    std::vector<std::string> streams;
    for (long s = 0; s < seeds; ++s)
        streams.push_back(random_stream(bytes, static_cast<uint64_t>(s)));
    const int vt220 = replay_type_code("vt220-7");
    const InstructionCounter counter;

    std::printf("%ld streams of %ld KB random bytes; time and instructions of each type over "
                "the VT220's on the same streams\n",
                seeds, kilobytes);
    std::printf("%-12s %9s %9s %8s %8s %8s %8s  %s\n", "type", "type s", "vt220 s", "x vt220",
                "least", "most", "instr x", "each stream");
    bool within = true;
    bool any = false;
    for (int code = 0; code < 64; ++code) {
        if (!is_character_cell(code) || std::string(replay_type_name(code)).find(only) ==
                                            std::string::npos)
            continue;
        any = true;
        double own_sum = 0;
        double vt_sum = 0;
        double own_instructions = 0;
        double vt_instructions = 0;
        std::vector<double> ratios;
        for (size_t s = 0; s < streams.size(); ++s) {
            std::vector<double> own_s;
            std::vector<double> vt_s;
            std::vector<double> own_i;
            std::vector<double> vt_i;
            for (long r = 0; r < rounds; ++r) {
                Run own;
                Run vt;
                if ((s + static_cast<size_t>(r)) % 2 == 0) {
                    vt = timed(counter, vt220, streams[s]);
                    own = timed(counter, code, streams[s]);
                } else {
                    own = timed(counter, code, streams[s]);
                    vt = timed(counter, vt220, streams[s]);
                }
                own_s.push_back(own.seconds);
                vt_s.push_back(vt.seconds);
                own_i.push_back(own.instructions);
                vt_i.push_back(vt.instructions);
            }
            const double own = median(own_s);
            const double vt = median(vt_s);
            own_sum += own;
            vt_sum += vt;
            own_instructions += median(own_i);
            vt_instructions += median(vt_i);
            ratios.push_back(own / vt);
        }
        const double ratio = own_sum / vt_sum;
        within = within && ratio <= limit;
        std::string each;
        for (double r : ratios) {
            char cell[16];
            std::snprintf(cell, sizeof cell, " %.2f", r);
            each += cell;
        }
        char instructions[16] = "-";
        if (counter.works() && vt_instructions > 0)
            std::snprintf(instructions, sizeof instructions, "%.2f",
                          own_instructions / vt_instructions);
        std::printf("%-12s %9.2f %9.2f %8.2f %8.2f %8.2f %8s %s%s\n", replay_type_name(code),
                    own_sum, vt_sum, ratio, *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), instructions, each.c_str(),
                    ratio <= limit ? "" : "  above 3");
        std::fflush(stdout);
    }
    if (!any) {
        std::fprintf(stderr, "no type's keyword holds \"%s\"\n", only.c_str());
        return 2;
    }
    return within ? 0 : 1;
}
