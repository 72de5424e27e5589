// The whole engine as a 5250 display on a TN5250 link, made by the replay harness: host records
// (each behind its 10-byte header) go in through the receive road, and every record the
// terminal sends back is kept. The host fixtures are shared with the decoder test, which has a
// standard decoder read each of them first.
#pragma once

#include <string>
#include <vector>

#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_screen.h"
#include "ibm_fixture.h"
#include "comm/comm_hooks.h"
#include "settings/settings_hooks.h"

// Host records (after the header; operation code 3) of the data-stream tests, in hex.
namespace fixture5250 {
// Clear unit; write to display with CC2 0x18 (unlock, home); an input field of 10 cells whose
// attribute cell is at row 5, column 2.
constexpr const char* INPUT_FIELD = "04 40 04 11 00 18 11 05 02 1D 40 00 20 00 0A";
// Two input fields, the first naming the second as its progression.
constexpr const char* PROGRESSION =
    "04 40 04 11 00 18 11 05 02 1D 40 00 88 02 20 00 0A 11 07 02 1D 40 00 20 00 05";
// Start of header marking CF1 as sending no data, and one clearing it.
constexpr const char* SOH_CF1 = "04 11 00 18 01 07 00 00 00 00 00 00 01";
constexpr const char* SOH_NONE = "04 11 00 18 01 07 00 00 00 00 00 00 00";
constexpr const char* CLEAR_ALTERNATE = "04 20 00";
// A start of header asking for a right-to-left screen (Hebrew edition), text at row 2 and an
// input field of 10 cells whose attribute cell is at row 5, column 2.
constexpr const char* REVERSED_SCREEN =
    "04 40 04 11 00 18 01 07 20 00 00 00 00 00 00 11 02 01 C1 C2 C3 11 05 02 1D 40 00 20 00 0A";
// Text on rows 2 to 4, then the rows rolled down by one and up by two.
constexpr const char* ROWS_TEXT =
    "04 40 04 11 00 08 11 02 01 C1 C1 11 03 01 C2 C2 11 04 01 C3 C3";
constexpr const char* ROLL_DOWN = "04 23 81 02 04";
constexpr const char* ROLL_UP = "04 23 02 02 04";
constexpr const char* WRITE_ERROR = "04 21 C5 D9 D9 D6 D9";
// A screen with text, a display attribute and fields of several kinds.
constexpr const char* MIXED_SCREEN =
    "04 40 04 11 00 18 01 07 00 00 00 00 00 00 01 11 01 02 22 E3 C9 E3 D3 C5 20 "
    "11 03 05 1D 40 08 24 00 06 11 03 0C 1D 47 00 20 00 04 11 05 14 1D 60 00 30 00 03 "
    "C1 C2 C3 13 06 03";
}  // namespace fixture5250

class Ibm5250Test : public Ibm3270Test {
protected:
    void SetUp() override {
        Ibm3270Test::SetUp();
        start_5250();
    }

    void start_5250(const char* type = "5250-Display") {
        start(type);
        // As a TN5250 connection starts.
        hook::sys_reset_screen_for_connect();
        take_sent();
    }

    // A host record: the header with the operation code, then the body in hex.
    static std::string host_record(const std::string& body, int op = 3) {
        std::string bytes = hex(body);
        const size_t n = bytes.size() + 10;
        std::string r = hex("00 00 12 A0 00 00 04 00 00");
        r[0] = static_cast<char>((n >> 8) & 0xFF);
        r[1] = static_cast<char>(n & 0xFF);
        r.push_back(static_cast<char>(op));
        return r + bytes;
    }
    void host(const std::string& body, int op = 3) { record_bytes(host_record(body, op)); }

    // Upper-case letters, digits, blanks and '-' in EBCDIC hex.
    static std::string ebcdic(const std::string& text) {
        std::string out;
        char byte[4];
        for (char c : text) {
            int b = 0x40;
            if (c >= '0' && c <= '9')
                b = 0xF0 + (c - '0');
            else if (c >= 'A' && c <= 'I')
                b = 0xC1 + (c - 'A');
            else if (c >= 'J' && c <= 'R')
                b = 0xD1 + (c - 'J');
            else if (c >= 'S' && c <= 'Z')
                b = 0xE2 + (c - 'S');
            else if (c == '-')
                b = 0x60;
            std::snprintf(byte, sizeof byte, "%s%02X", out.empty() ? "" : " ", b);
            out += byte;
        }
        return out;
    }

    // A row's field marks: 'a' attribute cell, 'i' input cell, '.' any other.
    static std::string field_row(int r) {
        std::string marks;
        for (int c = 1; c <= get_screen_cols(); ++c) {
            const int offset = cell_offset(r, c);
            if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL)
                marks.push_back('a');
            else if (get_ext_c(offset) & EXT_C_INPUT)
                marks.push_back('i');
            else
                marks.push_back('.');
        }
        return marks;
    }

    // Every record sent since the last call, pieces of one record joined, in hex.
    std::string sent_joined() {
        std::string all;
        for (const std::string& r : take_sent())
            all += (all.empty() ? "" : " ") + r;
        return all;
    }

    // The planes of the screen cells, for comparing two screens.
    static std::vector<int> planes() {
        std::vector<int> v;
        for (int r = 1; r <= get_screen_rows(); ++r)
            for (int c = 1; c <= get_screen_cols(); ++c) {
                const int o = cell_offset(r, c);
                v.push_back(get_char(o));
                v.push_back(get_attr(o));
                v.push_back(get_ext_a(o));
                v.push_back(get_color(o));
                v.push_back(get_ext_b(o));
            }
        return v;
    }
};
