// Feeds the same 32 MB plain scrolling-text stream through the engine as a Tandem 6530 in
// conversational mode and as a VT220 in one run, and prints MB/s for both and their ratio (VT220
// time over Tandem time). The Tandem scrolls a display memory larger than the window; this shows
// it keeps up with the VT road.
#include <algorithm>
#include <cstdio>
#include <string>

#include "type_run.h"

namespace {

using bench_streams::run_seconds;

constexpr size_t stream_bytes = 32u << 20;
// The runs of the two types alternate, and each is timed by the processor time of this thread:
// on a shared machine the wall clock counts the other programs' turns too.
constexpr int repeats = 5;
constexpr double mega = 1024.0 * 1024.0;

}  // namespace

int main() {
    const std::string bytes = bench_streams::plain_text(stream_bytes);
    double tandem = 1e30;
    double vt = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double a = run_seconds("tandem 6530", bytes);
        const double b = run_seconds("vt220-7", bytes);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "the engine could not be started\n");
            return 1;
        }
        tandem = std::min(tandem, a);
        vt = std::min(vt, b);
    }
    const double mb = static_cast<double>(bytes.size()) / mega;
    std::printf("%-24s %12s %12s %8s\n", "stream (32 MB)", "tandem MB/s", "vt220 MB/s",
                "ratio");
    std::printf("%-24s %12.1f %12.1f %8.2f\n", "plain scrolling text", mb / tandem, mb / vt,
                vt / tandem);
    return 0;
}
