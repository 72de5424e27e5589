#include "gui/qt/connect_choices.h"

// Only the speeds the system's serial lines have (no 7200, 14400 or 28800).
const ParamTable<char> baudRateChoices[] = {
    {"50", 50},       {"75", 75},       {"110", 110},     {"134", 134},       {"150", 150},
    {"300", 300},     {"600", 600},     {"1200", 1200},   {"1800", 1800},     {"2400", 2400},
    {"4800", 4800},   {"9600", 9600},   {"19200", 19200}, {"38400", 38400},   {"57600", 57600},
    {"115200", 115200}, {nullptr, 0},
};

const ParamTable<char> parityChoices[] = {
    {"8/None", 0}, {"8/Even", 1}, {"8/Odd", 2}, {"8/Space", 3}, {"8/Mark", 4},
    {"7/None", 5}, {"7/Even", 6}, {"7/Odd", 7}, {"7/Space", 8}, {"7/Mark", 9},
    {nullptr, 0},
};

const ParamTable<char> flowControlChoices[] = {
    {"None", 0}, {"Xon/Xoff", 1}, {"Hardware", 2}, {nullptr, 0},
};

const ParamTable<char> securityChoices[] = {
    {"Unsecured", 0}, {"SSL", 1}, {"SSH", 2}, {nullptr, 0},
};

// Every stored SSL type connects with TLS 1.2 or later; the old names stay in brackets so that a
// connection saved with one of them is still recognised.
const ParamTable<char> sslTypeChoices[] = {
    {"TLS 1.2+ (SSL-2)", 0}, {"TLS 1.2+ (SSL-3)", 1}, {"TLS 1.2+", 2}, {nullptr, 0},
};

const ParamTable<char> sshVersionChoices[] = {{"SSH-2", 1}, {nullptr, 0}};

const ParamTable<char> sshCipherChoices[] = {
    {"3DES", 1}, {"Blowfish", 2}, {"AES", 3}, {"DES", 4}, {nullptr, 0},
};
