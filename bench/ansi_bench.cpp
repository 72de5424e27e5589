// Feeds the same 32 MB host streams through our engine (no window) and through libvterm, and
// prints MB/s for both and their ratio. Streams: plain scrolling text, random cursor positions
// with SGR colours, and UTF-8 text. Both terminals are 24x80, xterm, UTF-8.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "replay_harness.h"

namespace {

constexpr size_t stream_bytes = 32u << 20;
constexpr int rows = 24;
constexpr int cols = 80;
// The engine reads host data in blocks of this size; libvterm gets the same blocks.
constexpr size_t block_bytes = 4096;
constexpr int repeats = 3;
constexpr double mega = 1024.0 * 1024.0;

// A fixed generator so every run measures the same bytes.
struct Lcg {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

std::string plain_text() {
    Lcg rng;
    std::string s;
    s.reserve(stream_bytes + 256);
    while (s.size() < stream_bytes) {
        const uint32_t len = rng.below(cols);
        for (uint32_t i = 0; i < len; ++i)
            s.push_back(static_cast<char>(' ' + rng.below(95)));
        s += "\r\n";
    }
    s.resize(stream_bytes);
    return s;
}

std::string cursor_and_colours() {
    Lcg rng;
    std::string s;
    s.reserve(stream_bytes + 256);
    char seq[64];
    while (s.size() < stream_bytes) {
        std::snprintf(seq, sizeof seq, "\x1b[%u;%uH\x1b[%u;%u;%um", 1 + rng.below(rows),
                      1 + rng.below(cols), rng.below(2), 30 + rng.below(8), 40 + rng.below(8));
        s += seq;
        const uint32_t len = 1 + rng.below(12);
        for (uint32_t i = 0; i < len; ++i)
            s.push_back(static_cast<char>('A' + rng.below(26)));
        if (rng.below(8) == 0)
            s += "\x1b[0m";
    }
    s.resize(stream_bytes);
    return s;
}

std::string utf8_text() {
    // Narrow characters of two and three bytes: Latin, Greek, Cyrillic, box drawing, signs.
    static const char* const words[] = {"déjà",  "naïve", "Straße", "ĳzer",   "αβγδε",
                                        "Ωμέγα", "привет", "мир",   "─┼─│",   "€£¥",
                                        "ascii", "text",  "œuvre",  "Ελλάδα", "Ünïcödé"};
    Lcg rng;
    std::string s;
    s.reserve(stream_bytes + 256);
    int col = 0;
    while (s.size() < stream_bytes) {
        const char* w = words[rng.below(sizeof words / sizeof words[0])];
        const int width = 8;  // no word above is wider
        if (col + width >= cols) {
            s += "\r\n";
            col = 0;
        }
        s += w;
        s.push_back(' ');
        col += width;
    }
    // Cut at a character boundary.
    size_t end = stream_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    s.resize(end);
    return s;
}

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

int main() {
    struct Stream {
        const char* name;
        std::string (*make)();
    } streams[] = {{"plain scrolling text", plain_text},
                   {"cursor positions + SGR", cursor_and_colours},
                   {"UTF-8 text", utf8_text}};
    std::printf("%-24s %12s %12s %8s\n", "stream (32 MB)", "ours MB/s", "libvterm MB/s", "ratio");
    for (const Stream& st : streams) {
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
