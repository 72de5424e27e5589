// Byte helpers shared by the IBM tests: hex digits both ways, EBCDIC text and the IND$FILE
// structured fields a host writes.
#pragma once

#include <iconv.h>

#include <string>

#include "engine/code_pages.h"

namespace ibm_bytes {

// Bytes from hex digits; blanks are ignored.
inline std::string hex(const std::string& digits) {
    std::string bytes;
    std::string pair;
    for (char c : digits) {
        if (c == ' ')
            continue;
        pair.push_back(c);
        if (pair.size() == 2) {
            bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return bytes;
}

// Upper-case hex pairs separated by blanks.
inline std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// EBCDIC (code page 037) to ASCII through the system's converter.
inline std::string from_ibm037(const std::string& bytes) {
    iconv_t cd = iconv_open("ASCII//TRANSLIT", "IBM037");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string in = bytes;
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// A 16-bit length, high byte first.
inline std::string word(size_t n) {
    std::string s;
    s.push_back(static_cast<char>((n >> 8) & 0xFF));
    s.push_back(static_cast<char>(n & 0xFF));
    return s;
}

// PC text in the session's EBCDIC.
inline std::string ebcdic_of(const std::string& text) {
    std::string out;
    const Convert* cv = convert_object();
    for (unsigned char c : text)
        out.push_back(static_cast<char>(cv ? pc_byte_to_ebcdic(cv, c) : c));
    return out;
}

// The IND$FILE structured fields of the host: open of the named file, data insert, close; and
// the write-structured-field record that carries one of them.
inline std::string open_field(const char* name) {
    return hex("D0 00 12 01 06 01 01 03 0A 03 09") + name;
}
inline std::string insert_field(const std::string& data) {
    return hex("D0 47 04 C0 80 61") + word(data.size() + 5) + data;
}
inline std::string close_field() { return hex("D0 41 12"); }
inline std::string sf_record(const std::string& field) {
    return hex("F3") + word(field.size() + 2) + field;
}

}  // namespace ibm_bytes
