// Raw bytes of the TN3270E host side in the peer tests: telnet command pairs and records with
// their five-byte header.
#pragma once

#include <initializer_list>
#include <string>

inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

inline const std::string IAC_SE = bytes({0xFF, 0xF0});
inline const std::string IAC_EOR = bytes({0xFF, 0xEF});

// A TN3270E record: the five header bytes (data type, request, response, sequence) and data.
inline std::string tn_record(int data_type, const std::string& data) {
    return bytes({data_type, 0, 0, 0, 1}) + data + IAC_EOR;
}
