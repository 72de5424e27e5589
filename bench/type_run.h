// One run of a host stream through the engine of one emulation type, timed by the processor
// time of this thread: on a shared machine the wall clock counts the other programs' turns too.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_streams.h"
#include "replay_harness.h"
#include "settings/process_state.h"

namespace bench_streams {

inline double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The engine made, the host's queue read dry, the engine taken down. The queue is filled before
// the clock starts. Answers the seconds, or a negative value when the engine could not be made.
// Each run starts from the state a new process starts from, as melvoro-replay's runs do: what a
// stream left behind (a mode a host sequence stored, a table grown) must not slow or speed the
// run after it.
inline double run_seconds(const char* type, const std::string& bytes) {
    reset_process_state();
    auto host = std::make_unique<ReplayHost>();
    host->queue(bytes);
    ReplayOptions options;
    options.type = replay_type_code(type);
    options.rows = rows;
    options.cols = cols;
    const double t0 = thread_seconds();
    if (options.type < 0 || !replay_start(options, host.get()))
        return -1;
    replay_drain(host.get());
    replay_stop();
    return thread_seconds() - t0;
}

// The same 32 MB plain scrolling-text stream through the type and through a VT220, their runs
// alternating and the best of five kept for each; prints MB/s for both and their ratio (VT220
// time over the type's time). Answers the program's exit status.
inline int compare_with_vt220(const char* type, const char* column) {
    constexpr size_t stream_bytes = 32u << 20;
    constexpr int repeats = 5;
    constexpr double mega = 1024.0 * 1024.0;
    const std::string bytes = plain_text(stream_bytes);
    double own = 1e30;
    double vt = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double a = run_seconds(type, bytes);
        const double b = run_seconds("vt220-7", bytes);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "the engine could not be started\n");
            return 1;
        }
        own = std::min(own, a);
        vt = std::min(vt, b);
    }
    const double mb = static_cast<double>(bytes.size()) / mega;
    std::printf("%-24s %12s %12s %8s\n", "stream (32 MB)", column, "vt220 MB/s", "ratio");
    std::printf("%-24s %12.1f %12.1f %8.2f\n", "plain scrolling text", mb / own, mb / vt,
                vt / own);
    return 0;
}

}  // namespace bench_streams
