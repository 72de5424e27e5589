// Each emulation on what its hosts' programs send: the string capabilities of its terminfo
// entries (tests/emulations/data/terminfo_sweep.txt), mixed with short runs of text, fed to the
// engine as that type and, the same bytes, as a VT220. Two more streams load the block-mode
// screens where they search the display: HP 700/96 format-mode homes and Tandem 6530 block-mode
// erases to the end of a page of fields. Every type also takes two hostile streams: random
// bytes, and sequence-shaped bytes (escape sequences of random parameters and finals, controls
// and text). Prints the time of each type over the VT220's time on the same bytes (the median of
// paired runs, see wyse_bench.cpp, with the least and the most of the pairs beside it: on a
// loaded machine even the VT220 against itself spreads by a tenth or more each way) and fails
// when one is above 3. The random bytes here are one stream, in which a type can sit in a slow
// state that another stream would not bring it to; random_bench.cpp gives each type's verdict on
// random bytes over several streams.
//
//   melvoro_terminfo_bench [stream kilobytes, default 1024] [only the streams whose label holds
//                          this] [paired rounds, default 7]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "type_run.h"

namespace {

using bench_streams::run_seconds;

constexpr double limit = 3.0;

// Capabilities left out: they print, answer the host, or move the text off the page.
const std::set<std::string> left_out = {"mc0", "mc4", "mc5", "mc5p", "mc5i", "u6", "u7", "u8",
                                        "u9", "tsl", "fsl", "dsl", "smxon", "rmxon"};

// The Emulation-Type keyword that plays a terminfo entry.
std::string type_of(const std::string& entry) {
    static const std::map<std::string, std::string> keywords = {
        {"hp70092", "hp 700/96"}, {"ibm3151", "ibm-3151"},   {"wy50", "wyse50"},
        {"wy60", "wyse60"},       {"tvi920c", "tvi920"},     {"vp60", "adds-vp-a2"},
        {"viewpoint", "adds-vp-a2"}, {"tandem653", "tandem 6530"}, {"vt220", "vt220-7"},
    };
    const auto k = keywords.find(entry);
    if (k != keywords.end())
        return k->second;
    if (entry.size() > 3 && entry.compare(entry.size() - 3, 3, "-dg") == 0)
        return "dg";
    return entry;
}

std::string decode(const std::string& escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::strtol(escaped.substr(i + 2, 2).c_str(),
                                                        nullptr, 16)));
            i += 3;
        } else {
            out.push_back(escaped[i]);
        }
    }
    return out;
}

// The capabilities of each entry, in the file's order.
std::vector<std::pair<std::string, std::vector<std::string>>> read_entries() {
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    std::ifstream in(TERMINFO_SWEEP_PATH);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string entry, name, bytes;
        fields >> entry >> name >> bytes;
        if (left_out.count(name))
            continue;
        if (entries.empty() || entries.back().first != entry)
            entries.push_back({entry, {}});
        entries.back().second.push_back(decode(bytes));
    }
    return entries;
}

// The capabilities in turn, each followed by a word of text, with a line end after every
// eighth, up to the size.
std::string program_output(const std::vector<std::string>& caps, size_t bytes) {
    bench_streams::Lcg rng;
    std::string s;
    s.reserve(bytes + 256);
    size_t n = 0;
    while (s.size() < bytes) {
        s += caps[n++ % caps.size()];
        const uint32_t len = 1 + rng.below(8);
        for (uint32_t i = 0; i < len; ++i)
            s.push_back(static_cast<char>('a' + rng.below(26)));
        if (n % 8 == 0)
            s += "\r\n";
    }
    return s;
}

std::string repeated(const std::string& head, const std::string& unit, size_t bytes) {
    std::string s = head;
    while (s.size() < bytes)
        s += unit;
    return s;
}

// A Tandem block-mode form: protected mode, then on every row a protected label and an input
// field; then erases to the end of the page from places in the fields.
std::string tandem_form_erases(size_t bytes) {
    auto at = [](int row, int col) {
        return std::string{static_cast<char>(row + 31), static_cast<char>(col + 31)};
    };
    std::string s("\x01" "B  ", 4);
    s += "\x1bW";
    for (int r = 1; r <= bench_streams::rows; ++r) {
        s += "\x1c" + at(r, 1) + "$Label:";
        s += "\x1c" + at(r, 20) + " value";
    }
    bench_streams::Lcg rng;
    while (s.size() < bytes)
        s += "\x11" + at(1 + static_cast<int>(rng.below(bench_streams::rows)),
                         21 + static_cast<int>(rng.below(40))) + "\x1bJ";
    return s;
}

std::string random_bytes(size_t bytes) {
    bench_streams::Lcg rng;
    std::string s(bytes, '\0');
    for (char& c : s)
        c = static_cast<char>(rng.below(256));
    return s;
}

// What line noise that looks like a host's output gives: escape sequences with random
// intermediates, parameters and finals (CSI, ESC and the one-byte leads of the character-cell
// families), C0 controls, and runs of text.
std::string sequence_shaped(size_t bytes) {
    bench_streams::Lcg rng;
    std::string s;
    s.reserve(bytes + 64);
    while (s.size() < bytes) {
        switch (rng.below(5)) {
            case 0: {
                s += "\x1b[";
                const uint32_t params = rng.below(4);
                for (uint32_t p = 0; p < params; ++p) {
                    if (p > 0)
                        s.push_back(';');
                    s += std::to_string(rng.below(300));
                }
                s.push_back(static_cast<char>(0x40 + rng.below(0x3F)));
                break;
            }
            case 1:
                s.push_back('\x1b');
                if (rng.below(3) == 0)
                    s.push_back(static_cast<char>(0x20 + rng.below(16)));
                s.push_back(static_cast<char>(0x20 + rng.below(0x5F)));
                break;
            case 2:
                s.push_back(static_cast<char>(rng.below(32)));
                break;
            case 3:
                // A lead byte and the two position or attribute bytes many families take.
                s.push_back('\x1b');
                s.push_back(static_cast<char>(0x20 + rng.below(0x5F)));
                s.push_back(static_cast<char>(0x20 + rng.below(0x5F)));
                s.push_back(static_cast<char>(0x20 + rng.below(0x5F)));
                break;
            default: {
                const uint32_t len = 1 + rng.below(12);
                for (uint32_t i = 0; i < len; ++i)
                    s.push_back(static_cast<char>(' ' + rng.below(95)));
                break;
            }
        }
    }
    s.resize(bytes);
    return s;
}

struct Stream {
    std::string label;
    std::string type;
    std::string bytes;
};

double timed(const std::string& type, const std::string& bytes) {
    const double s = run_seconds(type.c_str(), bytes);
    if (s < 0) {
        std::fprintf(stderr, "no engine for %s\n", type.c_str());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const long kilobytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1024;
    const std::string only = argc > 2 ? argv[2] : "";
    const long rounds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 7;
    if (kilobytes < 1 || kilobytes > 1 << 20 || rounds < 1 || rounds > 99) {
        std::fprintf(stderr,
                     "usage: melvoro_terminfo_bench [stream kilobytes] [label part] [rounds]\n");
        return 2;
    }
    const size_t bytes = static_cast<size_t>(kilobytes) << 10;
    std::vector<Stream> streams;
    for (const auto& [entry, caps] : read_entries())
        streams.push_back({entry + " terminfo", type_of(entry), program_output(caps, bytes)});
    if (streams.empty()) {
        std::fprintf(stderr, "no capabilities in %s\n", TERMINFO_SWEEP_PATH);
        return 1;
    }
    streams.push_back({"hp format-mode homes", "hp 700/96", repeated("\x1bW", "\x1bh", bytes)});
    streams.push_back({"tandem block ESC J", "tandem 6530", tandem_form_erases(bytes)});
    // The hostile streams, the same bytes for every type, when asked for by "random",
    // "sequence-shaped" or "hostile" (both).
    const bool hostile = only == "hostile";
    // The types of the terminfo entries, and those without one in the sweep.
    std::vector<std::string> types;
    for (const Stream& s : streams)
        if (std::find(types.begin(), types.end(), s.type) == types.end())
            types.push_back(s.type);
    for (const char* type : {"vt52", "vt420-7", "sco-ansi", "at386", "aixterm", "bbs-ansi",
                             "siemens", "wyse370"})
        if (replay_type_code(type) >= 0)
            types.push_back(type);
    for (const auto& [name, make] :
         {std::pair<const char*, std::string (*)(size_t)>{"random", &random_bytes},
          {"sequence-shaped", &sequence_shaped}}) {
        if (!hostile && only != name)
            continue;
        const std::string stream = make(bytes);
        for (const std::string& type : types)
            streams.push_back({type + " " + name, type, stream});
    }

    std::printf("%-26s %-12s %10s %10s %9s %7s %7s\n", "stream", "type", "type ms", "vt220 ms",
                "x vt220", "least", "most");
    bool within = true;
    for (const Stream& s : streams) {
        const bool is_hostile = s.label.find(" random") != std::string::npos ||
                                s.label.find(" sequence-shaped") != std::string::npos;
        if (hostile ? !is_hostile : s.label.find(only) == std::string::npos)
            continue;
        std::vector<double> ratios;
        double best = 1e30;
        double vt_best = 1e30;
        for (int r = 0; r < rounds; ++r) {
            double own = 0;
            double vt = 0;
            if (r % 2 == 0) {
                vt = timed("vt220-7", s.bytes);
                own = timed(s.type, s.bytes);
            } else {
                own = timed(s.type, s.bytes);
                vt = timed("vt220-7", s.bytes);
            }
            best = std::min(best, own);
            vt_best = std::min(vt_best, vt);
            ratios.push_back(own / vt);
        }
        std::sort(ratios.begin(), ratios.end());
        const double ratio = ratios[ratios.size() / 2];
        within = within && ratio <= limit;
        std::printf("%-26s %-12s %10.2f %10.2f %9.2f %7.2f %7.2f%s\n", s.label.c_str(),
                    s.type.c_str(), best * 1e3, vt_best * 1e3, ratio, ratios.front(),
                    ratios.back(), ratio <= limit ? "" : "  above 3");
        std::fflush(stdout);
    }
    return within ? 0 : 1;
}
