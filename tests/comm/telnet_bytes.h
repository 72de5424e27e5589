// Telnet command bytes as the telnet tests write them.
#pragma once

#include <initializer_list>
#include <string>

#include "comm/telnet.h"

// IAC followed by the given bytes.
inline std::string iac(std::initializer_list<int> bytes) {
    std::string s(1, static_cast<char>(TELNET_IAC));
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}
