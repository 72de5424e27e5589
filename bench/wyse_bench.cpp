// Feeds the same 32 MB plain scrolling-text stream through the engine as a Wyse 60, a TVI 925,
// an ADDS VP A2 and a Hazeltine 1500 and as a VT220 in one run, and prints MB/s for each and its
// ratio to the VT220 (VT220 time over the type's time, the median of paired runs). These classes
// read their controls through a parser of their own; this shows it keeps up with the VT road.
// The first row pairs the VT220 with itself: it is what equal work reads as on this machine.
// To a Hazeltine "~" is the lead-in of a command, so the stream's tildes each swallow the byte
// after them there: plain text to a Hazeltine has every "~" made a "^", and the Hazeltine and its
// VT220 partner both take the stream that way. The last row feeds the Hazeltine the stream as it
// is, one command in 95 bytes that the VT220 writes as text. The Wyse 60 row under protect mode
// (with page mode off again, so that the text scrolls as it does elsewhere) takes the road that
// looks for protected cells as it writes; its VT220 partner takes the stream without that start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "type_run.h"

namespace {

using bench_streams::run_seconds;

constexpr size_t stream_bytes = 32u << 20;
// Each run is timed by the processor time of this thread: on a shared machine the wall clock
// counts the other programs' turns too. Even so the other programs slow a run by changing
// amounts (the caches and the memory bus are shared), more than the roads differ: a VT220 run
// against a VT220 run, measured apart, comes out anywhere from 0.8 to 1.0. So every run of a
// type is paired with a VT220 run right beside it, the two taking turns at going first, and the
// ratio of a type is the median of its pairs' ratios.
struct Row {
    const char* label;
    const char* type;
    bool without_tilde;
    // Sent to the type ahead of the stream.
    const char* start;
};
const Row types[] = {{"vt220 (itself)", "vt220-7", false, ""},
                     {"wyse60", "wyse60", false, ""},
                     {"wyse60 (protect mode)", "wyse60", false, "\x1b&\x1bO"},
                     {"tvi925", "tvi925", false, ""},
                     {"adds-vp-a2", "adds-vp-a2", false, ""},
                     {"hz1500", "hz1500", true, ""},
                     {"hz1500 (~ commands)", "hz1500", false, ""}};
constexpr int type_count = sizeof types / sizeof types[0];
constexpr int rounds = 15;
constexpr double mega = 1024.0 * 1024.0;

double timed(const char* type, const std::string& bytes) {
    const double s = run_seconds(type, bytes);
    if (s < 0) {
        std::fprintf(stderr, "the engine could not be started\n");
        std::exit(1);
    }
    return s;
}

}  // namespace

int main() {
    const std::string text = bench_streams::plain_text(stream_bytes);
    std::string no_tilde = text;
    std::replace(no_tilde.begin(), no_tilde.end(), '~', '^');
    double best[type_count];
    double vt[type_count];
    std::fill(best, best + type_count, 1e30);
    std::fill(vt, vt + type_count, 1e30);
    std::vector<double> ratios[type_count];
    // The stream with a start, made once for each row that has one.
    std::string started[type_count];
    for (int t = 0; t < type_count; ++t) {
        if (*types[t].start)
            started[t] = types[t].start + (types[t].without_tilde ? no_tilde : text);
    }
    for (int r = 0; r < rounds; ++r) {
        for (int t = 0; t < type_count; ++t) {
            const std::string& bytes = types[t].without_tilde ? no_tilde : text;
            const std::string& own = *types[t].start ? started[t] : bytes;
            double type_s = 0;
            double vt_s = 0;
            if ((r + t) % 2 == 0) {
                vt_s = timed("vt220-7", bytes);
                type_s = timed(types[t].type, own);
            } else {
                type_s = timed(types[t].type, own);
                vt_s = timed("vt220-7", bytes);
            }
            best[t] = std::min(best[t], type_s);
            vt[t] = std::min(vt[t], vt_s);
            ratios[t].push_back(vt_s / type_s);
        }
    }
    const double mb = static_cast<double>(text.size()) / mega;
    std::printf("%-24s %12s %12s %8s\n", "plain text (32 MB)", "type MB/s", "vt220 MB/s",
                "ratio");
    for (int t = 0; t < type_count; ++t) {
        std::vector<double>& v = ratios[t];
        std::nth_element(v.begin(), v.begin() + rounds / 2, v.end());
        std::printf("%-24s %12.1f %12.1f %8.2f\n", types[t].label, mb / best[t], mb / vt[t],
                    v[rounds / 2]);
    }
    return 0;
}
