// Screen positions and rows as the IBM tests write and read them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "ibm/ibm_data_stream.h"

// "11" and the buffer address of a screen position (80 columns).
inline std::string sba(int row, int col) {
    uint8_t b[2];
    ibm_encode_buffer_address(b, 0, (row - 1) * 80 + col - 1);
    char text[16];
    std::snprintf(text, sizeof text, "11 %02X %02X ", b[0], b[1]);
    return text;
}

// A screen row with nulls and attribute cells as blanks, trailing blanks dropped.
inline std::string screen_row(int r) {
    std::string text;
    for (int c = 1; c <= get_screen_cols(); ++c) {
        const int code = get_char(cell_offset(r, c)) & 0xFFF;
        text.push_back(code > 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}
