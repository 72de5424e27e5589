// Feeds the same 32 MB host streams through our engine (no window) and through libvterm, and
// prints MB/s for both and their ratio. Streams: plain scrolling text, random cursor positions
// with SGR colours, and UTF-8 text. Both terminals are 24x80, xterm, UTF-8.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench_streams.h"
#include "replay_harness.h"

namespace {

// The size of each stream; a second argument gives another in MB (a small one for a profiler).
size_t stream_bytes = 32u << 20;
constexpr int rows = bench_streams::rows;
constexpr int cols = bench_streams::cols;
// The engine reads host data in blocks of this size; libvterm gets the same blocks.
constexpr size_t block_bytes = 4096;
constexpr int repeats = 3;
constexpr double mega = 1024.0 * 1024.0;

std::string plain_text() { return bench_streams::plain_text(stream_bytes); }
std::string cursor_and_colours() { return bench_streams::cursor_and_colours(stream_bytes); }
std::string utf8_text() { return bench_streams::utf8_text(stream_bytes); }

// The best of the runs; prepare runs before the clock starts.
double best_seconds(const std::function<void()>& prepare, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// The engine is made, reads the host's queue dry through its receive passes and is taken down.
// The queue is filled before the clock starts: copying 32 MB into fresh memory is no part of the
// receive road (it took a quarter of the engine's time here), and libvterm reads the bytes where
// they lie.
bool run_engine(ReplayHost* host) {
    ReplayOptions options;
    options.type = replay_type_code("xterm");
    options.rows = rows;
    options.cols = cols;
    options.utf8 = true;
    if (!replay_start(options, host))
        return false;
    replay_drain(host);
    replay_stop();
    return true;
}

void run_vterm(const std::string& bytes) {
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (size_t at = 0; at < bytes.size(); at += block_bytes)
        vterm_input_write(vt, bytes.data() + at, std::min(block_bytes, bytes.size() - at));
    vterm_free(vt);
}

}  // namespace

// An argument picks the streams whose names contain it; a second sets their size in MB.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (argc > 2) {
        const long mb = std::strtol(argv[2], nullptr, 10);
        if (mb < 1 || mb > 1024) {
            std::fprintf(stderr, "the size must be 1 to 1024 MB\n");
            return 2;
        }
        stream_bytes = static_cast<size_t>(mb) << 20;
    }
    struct Stream {
        const char* name;
        std::string (*make)();
    } streams[] = {{"plain scrolling text", plain_text},
                   {"cursor positions + SGR", cursor_and_colours},
                   {"UTF-8 text", utf8_text}};
    char heading[32];
    std::snprintf(heading, sizeof heading, "stream (%zu MB)", stream_bytes >> 20);
    std::printf("%-24s %12s %12s %8s\n", heading, "ours MB/s", "libvterm MB/s", "ratio");
    for (const Stream& st : streams) {
        if (std::string(st.name).find(only) == std::string::npos)
            continue;
        const std::string bytes = st.make();
        bool ok = true;
        std::unique_ptr<ReplayHost> host;
        const double ours = best_seconds(
            [&] {
                host = std::make_unique<ReplayHost>();
                host->queue(bytes);
            },
            [&] { ok = ok && run_engine(host.get()); });
        if (!ok) {
            std::fprintf(stderr, "the engine could not be started\n");
            return 1;
        }
        const double theirs = best_seconds([] {}, [&] { run_vterm(bytes); });
        const double mb = static_cast<double>(bytes.size()) / mega;
        std::printf("%-24s %12.1f %12.1f %8.2f\n", st.name, mb / ours, mb / theirs,
                    theirs / ours);
    }
    return 0;
}
