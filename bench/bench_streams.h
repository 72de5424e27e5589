// The fixed host streams the benchmarks feed to terminals: plain scrolling text, random cursor
// positions with SGR colours, and UTF-8 text, all for a 24x80 screen. A fixed generator makes
// every run, and every program, get the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench_streams {

constexpr int rows = 24;
constexpr int cols = 80;

struct Lcg {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Printable ASCII lines of random length, each ended by CR LF.
inline std::string plain_text(size_t bytes) {
    Lcg rng;
    std::string s;
    s.reserve(bytes + 256);
    while (s.size() < bytes) {
        const uint32_t len = rng.below(cols);
        for (uint32_t i = 0; i < len; ++i)
            s.push_back(static_cast<char>(' ' + rng.below(95)));
        s += "\r\n";
    }
    s.resize(bytes);
    return s;
}

// Cursor positions and colours, each followed by a few letters. Ends on a whole sequence, so
// whatever is written after the stream is not taken as part of a cut one.
inline std::string cursor_and_colours(size_t bytes) {
    Lcg rng;
    std::string s;
    s.reserve(bytes + 256);
    char seq[64];
    while (s.size() < bytes) {
        std::snprintf(seq, sizeof seq, "\x1b[%u;%uH\x1b[%u;%u;%um", 1 + rng.below(rows),
                      1 + rng.below(cols), rng.below(2), 30 + rng.below(8), 40 + rng.below(8));
        s += seq;
        const uint32_t len = 1 + rng.below(12);
        for (uint32_t i = 0; i < len; ++i)
            s.push_back(static_cast<char>('A' + rng.below(26)));
        if (rng.below(8) == 0)
            s += "\x1b[0m";
    }
    s.resize(bytes);
    const size_t esc = s.rfind('\x1b');
    if (esc != std::string::npos) {
        size_t at = esc + 2;  // past ESC [
        while (at < s.size() && !(s[at] >= 0x40 && s[at] <= 0x7E))
            ++at;
        if (esc + 1 >= s.size() || at >= s.size())
            s.resize(esc);
    }
    return s;
}

// Narrow characters of two and three bytes, in words, with line ends before the margin.
inline std::string utf8_text(size_t bytes) {
    // Latin, Greek, Cyrillic, box drawing, signs.
    static const char* const words[] = {"déjà",  "naïve", "Straße", "ĳzer",   "αβγδε",
                                        "Ωμέγα", "привет", "мир",   "─┼─│",   "€£¥",
                                        "ascii", "text",  "œuvre",  "Ελλάδα", "Ünïcödé"};
    Lcg rng;
    std::string s;
    s.reserve(bytes + 256);
    int col = 0;
    while (s.size() < bytes) {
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
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    s.resize(end);
    return s;
}

}  // namespace bench_streams
