// A VT220 printer-controller job against displaying the same bytes: the host sends ESC [ 5 i, the
// plain scrolling-text stream and ESC [ 4 i, and the job goes to a print file; the display run
// takes the stream alone. Timed by this thread's processor time, each print run paired with a
// display run beside it (the two taking turns at going first); the ratio is the median of the
// pairs' ratios. Fails when printing costs more than twice displaying.
//
//   melvoro_print_bench [stream megabytes, default 8] [paired rounds, default 5]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "type_run.h"

namespace {

using bench_streams::thread_seconds;

// The setup's "Print-Device" key and its "File" value.
constexpr int setup_key_print_device = 68;
constexpr int print_device_file = 3;
constexpr double limit = 2.0;

// The stream through a VT220 whose print device is the file; answers the seconds, or a negative
// value when the engine could not be made.
double run(const std::string& bytes, const std::string& print_file) {
    auto host = std::make_unique<ReplayHost>();
    host->queue(bytes);
    ReplayOptions options;
    options.type = replay_type_code("vt220-7");
    options.setup_values = {{setup_key_print_device, print_device_file}};
    const double t0 = thread_seconds();
    if (!replay_start(options, host.get()))
        return -1;
    set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
    replay_drain(host.get());
    replay_stop();
    return thread_seconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 8;
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
    if (megabytes < 1 || megabytes > 256 || rounds < 1 || rounds > 99) {
        std::fprintf(stderr, "usage: melvoro_print_bench [stream megabytes] [rounds]\n");
        return 2;
    }
    char path[] = "/tmp/print_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    close(fd);
    const std::string text = bench_streams::plain_text(static_cast<size_t>(megabytes) << 20);
    const std::string job = "\x1b[5i" + text + "\x1b[4i";
    std::vector<double> ratios;
    double print_best = 1e30;
    double display_best = 1e30;
    bool ok = true;
    for (long r = 0; r < rounds && ok; ++r) {
        double printed = 0;
        double shown = 0;
        if (r % 2 == 0) {
            shown = run(text, path);
            printed = run(job, path);
        } else {
            printed = run(job, path);
            shown = run(text, path);
        }
        ok = printed >= 0 && shown >= 0;
        print_best = std::min(print_best, printed);
        display_best = std::min(display_best, shown);
        ratios.push_back(printed / shown);
    }
    // The whole job must have reached the file.
    FILE* file = std::fopen(path, "rb");
    long size = -1;
    if (file && std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (file)
        std::fclose(file);
    std::remove(path);
    if (!ok) {
        std::fprintf(stderr, "the engine could not be started\n");
        return 1;
    }
    if (size != static_cast<long>(text.size())) {
        std::fprintf(stderr, "the print file holds %ld bytes, not %zu\n", size, text.size());
        return 1;
    }
    const auto middle = ratios.begin() + static_cast<long>(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    std::printf("%-34s %10s %10s %9s\n", "stream", "print ms", "display ms", "x display");
    std::printf("%-34s %10.1f %10.1f %9.2f%s\n",
                (std::to_string(megabytes) + " MB printer-controller job").c_str(),
                print_best * 1e3, display_best * 1e3, *middle,
                *middle <= limit ? "" : "  above 2");
    return *middle <= limit ? 0 : 1;
}
