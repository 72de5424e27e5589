// The terminfo descriptions of real terminals as oracles: the string capabilities that infocmp
// prints for an entry, decoded to the bytes the terminal sends or receives.
#pragma once

#include <map>
#include <string>

// A terminfo string as infocmp prints it, decoded to its bytes.
std::string decode_terminfo(const std::string& value);

// The string capabilities of a terminfo entry, by name, decoded. *ok is false when infocmp
// could not describe the entry.
std::map<std::string, std::string> terminfo_strings(const char* entry, bool* ok);

// A key capability where a terminal's keyboard and its terminfo entry part ways, and why.
struct TerminfoDifference {
    const char* capability;
    const char* reason;
};
