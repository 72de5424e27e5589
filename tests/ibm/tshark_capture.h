// Captures of IBM sessions for tshark: the frames of both directions written as a text2pcap
// dump, turned into a capture and decoded; the decoder tests read what tshark names and whether
// it found anything malformed or in error.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace tshark_capture {

// Runs a shell command line; answers its standard output and sets *status.
inline std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

inline bool have(const char* program) {
    int status = 0;
    run(std::string("command -v ") + program + " >/dev/null 2>&1", &status);
    return status == 0;
}

// A text2pcap hex dump: "I" for what the host sends, "O" for what the terminal sends.
inline std::string dump(const std::vector<std::pair<char, std::string>>& frames) {
    std::string out;
    char line[32];
    for (const auto& f : frames) {
        out += f.first;
        out += '\n';
        for (size_t i = 0; i < f.second.size(); i += 16) {
            std::snprintf(line, sizeof line, "%06zx ", i);
            out += line;
            for (size_t k = i; k < i + 16 && k < f.second.size(); ++k) {
                std::snprintf(line, sizeof line, " %02x", static_cast<unsigned char>(f.second[k]));
                out += line;
            }
            out += '\n';
        }
    }
    return out;
}

struct Decoded {
    bool ok = false;
    std::string text;       // tshark -V
    std::string errors;     // the frames tshark calls malformed or notes an error in
};

// The frames as a telnet capture on port 23, decoded.
inline Decoded decode(const std::vector<std::pair<char, std::string>>& frames) {
    Decoded d;
    const std::string dir = make_temp_dir();
    if (dir.empty() || !spit(dir + "/dump.txt", dump(frames)))
        return d;
    int status = 0;
    run("text2pcap -q -D -T 23,40000 " + dir + "/dump.txt " + dir + "/s.pcap 2>&1", &status);
    if (status == 0) {
        d.text = run("tshark -r " + dir + "/s.pcap -V 2>/dev/null", &status);
        d.ok = status == 0;
        d.errors = run("tshark -r " + dir +
                           "/s.pcap -Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null",
                       &status);
    }
    remove_tree(dir);
    return d;
}

}  // namespace tshark_capture
