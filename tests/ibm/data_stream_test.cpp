// Host records through the receive road: commands, the write control character, orders and
// buffer addresses, screen sizes and the field scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/char_code.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "ibm_fixture.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"

namespace {

// Buffer addresses of a 24 x 80 screen, 12-bit coded.
// offset 0: 40 40; 80: C1 50; 81: C1 D1; 83: C1 D3; 160: C2 60; 1919: 5D 7F.

class Ibm3270DataStream : public Ibm3270Test {};

TEST_F(Ibm3270DataStream, WriteAppliesItsControlCharacter) {
    struct Case {
        const char* record;
        bool non_sna_wait;
        const char* text;
        bool locked_after;
    } cases[] = {
        // Keyboard restore (0x02) with reset MDT (0x01): "AB" written, keyboard unlocked.
        {"F1 C3 C1 C2", false, "AB", false},
        // No restore: the keyboard stays locked while the host keeps the system wait.
        {"F1 C1 C1 C2", false, "AB", true},
        // The local form of the command acts the same.
        {"01 C3 C1 C2", false, "AB", false},
        // With the non-SNA system wait on, every record ends it.
        {"F1 C1 C1 C2", true, "AB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        start();
        store_term_mode_flag(mode_non_sna_wait, c.non_sna_wait);
        // A field with its MDT set, then the keyboard locked as after an ENTER.
        record("F5 C2 11 C1 50 1D C1 C8 C9");
        ASSERT_TRUE(get_attr(cell_offset(2, 1)) & FA_MDT);
        set_term_mode(TM_IBM_SYSTEM_WAIT);
        record(c.record);
        EXPECT_EQ(row(1), c.text);
        EXPECT_EQ(keyboard_locked(), c.locked_after);
        // The reset-MDT bit clears the tag of every field.
        EXPECT_EQ((get_attr(cell_offset(2, 1)) & FA_MDT) != 0, (hex(c.record)[1] & 1) == 0);
    }
}

// Erase all unprotected nulls the data cells of every input field, the first row's to the last
// row's, clears their tags and puts the cursor on the first input cell in typing order; the
// write control character's reset clears every tag, the last row's too.
TEST_F(Ibm3270DataStream, EraseAllUnprotectedAndResetTagsReachEveryRow) {
    // A protected field "PP" at 0, input fields with their tags set at 10 ("AB") and at 1917
    // ("XY" in the screen's last two cells).
    const char* screen = "F5 C3 1D 60 D7 D7 11 40 4A 1D C1 C1 C2 11 5D 7D 1D C1 E7 E8";
    const auto tagged = [](int r, int c) { return (get_attr(cell_offset(r, c)) & FA_MDT) != 0; };
    struct Case {
        bool right_to_left;
        const char* cursor;
    } cases[] = {{false, "1,12"}, {true, "1,80"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right_to_left);
        start();
        record(screen);
        ASSERT_EQ(row(24), std::string(78, ' ') + "XY");
        ASSERT_TRUE(tagged(1, 11) && tagged(24, 78));
        store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, c.right_to_left);
        record("6F");
        EXPECT_EQ(row(1), " PP");
        EXPECT_EQ(row(24), "");
        EXPECT_FALSE(tagged(1, 11) || tagged(1, 12) || tagged(24, 78) || tagged(24, 80));
        EXPECT_EQ(cursor(), c.cursor);
    }
    start();
    record(screen);
    record("F1 C3");
    EXPECT_FALSE(tagged(1, 11) || tagged(24, 78) || tagged(24, 79));
    EXPECT_EQ(row(24), std::string(78, ' ') + "XY");
}

TEST_F(Ibm3270DataStream, OneWritePerRecordAndNoneAfterARead) {
    record("F5 C3 C1 F1 C3 C2");
    // The second F1 is no command: it and its operand are written as text.
    EXPECT_EQ(row(1), "A1CB");
    // A record with an unknown command byte is rejected: nothing of it is written.
    record("F5 C3 C1");
    record("99 C1 C2");
    EXPECT_EQ(row(1), "A");
}

// A record that cannot be carried out is rejected where the fault lies, and nothing after it is
// worked; one that was cut short by an address beyond the screen is a data error. The host
// hears of each once (a TN3270E negative response), and of nothing for a record that was
// worked. Each record follows an erase/write of "A".
TEST_F(Ibm3270DataStream, RecordsThatCannotBeCarriedOutAreRejected) {
    static std::vector<int>* seen = nullptr;
    std::vector<int> sent;
    seen = &sent;
    hook::ibm_send_signal.override_with([](int s) {
        seen->push_back(s);
        return 1;
    });
    const std::vector<int> none;
    const std::vector<int> reject = {IBM_SIGNAL_COMMAND_REJECT};
    const std::vector<int> data_error = {IBM_SIGNAL_DATA_ERROR};
    struct Case {
        const char* record;
        std::vector<int> told;  // the signals to the link
        const char* row_1;
    } cases[] = {
        {"99 C1", reject, "A"},
        {"F5", reject, "A"},
        {"F1", reject, "A"},
        {"F3", none, "A"},
        {"F3 00 01 00 05 01 FF 02", reject, "A"},
        {"F3 00 02", reject, "A"},
        {"F3 00 03 7F", reject, "A"},
        {"F3 00 04 00 05", reject, "A"},        // reset partition: not known here
        {"F3 00 04 03 05", reject, "A"},        // erase/reset with flags of no meaning
        {"F3 00 03 03", none, ""},              // erase/reset without flags
        {"F3 00 04 03 80 00 03 7F", reject, ""},  // the erase/reset is worked
        {"F3 00 05 01 05 02", reject, "A"},     // read partition of partition 5
        {"F3 00 05 01 FF 99", reject, "A"},     // an unknown read
        {"F3 00 04 09 00", reject, "A"},        // set reply mode without the mode
        {"F3 00 05 09 05 02", reject, "A"},
        {"F3 00 04 40 00", reject, "A"},        // outbound 3270 data without a command
        {"F3 00 05 40 00 99", reject, "A"},
        {"F3 00 06 40 05 F5 C3", reject, "A"},
        {"F3 00 05 40 00 F5", reject, "A"},     // erase/write without its WCC
        {"F3 00 07 40 00 F5 C3 C2", none, "B"},
        {"F3 00 0B 40 00 F5 C3 C4 11 60 40 C2", data_error, "D"},
        {"F5 C3 C5 11 60 40 C2", data_error, "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        record("F5 C3 C1");
        sent.clear();
        record(c.record);
        EXPECT_EQ(sent, c.told);
        EXPECT_EQ(row(1), c.row_1);
    }
}

TEST_F(Ibm3270DataStream, EraseWriteSizesFollowTheModel) {
    struct Case {
        int terminal_id;
        const char* command;
        const char* size;
    } cases[] = {
        {11, "F5", "24x80"},  // 3279-5-E, erase/write
        {11, "7E", "27x132"},  // 3279-5-E, erase/write alternate
        {7, "0D", "27x132"},  // 3278-5-E, local form
        {2, "7E", "43x80"},   // 3278-4
        {1, "7E", "32x80"},   // 3278-3
        {0, "7E", "24x80"},   // 3278-2
        {12, "7E", "24x80"},  // beyond the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " id " + std::to_string(c.terminal_id));
        store_term_mode_value(mode_terminal_id, c.terminal_id);
        record(std::string(c.command) + " C3 C1");
        EXPECT_EQ(size(), c.size);
        EXPECT_EQ(row(1), "A");
        EXPECT_EQ(cursor(), "1,1");
    }
}

TEST_F(Ibm3270DataStream, FormatControlsDependOnTheSessionMode) {
    struct Case {
        bool sscp;
        const char* data;
        const char* row1;
        const char* row2;
        const char* write_position;
    } cases[] = {
        // LU-LU: FF, CR, NL and EM are characters (not blanks) on the screen.
        {false, "F1 C3 C1 0C C2", "A?B", "", "1,4"},
        {false, "F1 C3 C1 15 C2", "A?B", "", "1,4"},
        // SSCP-LU: NL goes to the next row, CR to its start, FF clears, EM does nothing.
        {true, "C1 15 C2", "A", "B", "2,2"},
        {true, "C1 C2 0D C3", "CB", "", "1,2"},
        {true, "C1 0C C2", "B", "", "1,2"},
        {true, "C1 19 C2", "AB", "", "1,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        start();
        if (c.sscp) {
            store_term_mode_on(264);
            ibm_enter_sscp_lu_mode(false);
        }
        ASSERT_EQ(ibm_is_sscp_lu_mode(), c.sscp);
        record(c.data);
        std::string r1 = row(1);
        // The control characters show as whatever the code page makes of them.
        if (!c.sscp && r1.size() == 3)
            r1[1] = '?';
        EXPECT_EQ(r1, c.row1);
        EXPECT_EQ(row(2), c.row2);
        EXPECT_EQ(std::to_string(get_write_row()) + "," + std::to_string(get_write_col()),
                  c.write_position == std::string("1,4") ? "1,1" : c.write_position)
            << "the end of an LU-LU record takes the write position to the cursor";
    }
}

TEST_F(Ibm3270DataStream, OrdersBuildFieldsAndFillCells) {
    // SF protected intensified at 0, text, SF unprotected numeric at 80, IC.
    record("F5 C3 1D E8 C8 C9 11 C1 50 1D 50 13");
    EXPECT_EQ(get_ext_a(cell_offset(1, 1)) & EXT_A_ATTRIBUTE_CELL, EXT_A_ATTRIBUTE_CELL);
    EXPECT_EQ(get_char(cell_offset(1, 1)), IBM_ATTRIBUTE_CHAR);
    EXPECT_EQ(get_attr(cell_offset(1, 1)) & 0x3F, 0x28);
    EXPECT_EQ(row(1), " HI");
    EXPECT_EQ(get_attr(cell_offset(1, 2)) & 0x3F, 0x28) << "data cells take their field's attribute";
    EXPECT_EQ(get_attr(cell_offset(2, 1)), 0x10);
    EXPECT_EQ(cursor(), "2,2") << "IC at the write position after the SF";

    // SFE with only a highlighting pair: an unprotected field with highlighting set.
    record("F1 C3 11 C2 60 29 01 41 F2");
    EXPECT_EQ(get_attr(cell_offset(3, 1)), 0x00);
    EXPECT_EQ(get_ext_a(cell_offset(3, 1)) & EXT_A_HIGHLIGHT, 2);

    // MF changes the field attribute at an attribute cell, and nothing elsewhere.
    record("F1 C3 11 C2 60 2C 01 C0 60 11 C2 61 2C 01 C0 60 C1");
    EXPECT_EQ(get_attr(cell_offset(3, 1)), 0x20);
    EXPECT_EQ(get_ext_a(cell_offset(3, 2)) & EXT_A_ATTRIBUTE_CELL, 0);
    EXPECT_EQ(row(3), " A");

    // SA colours the characters after it; the field scan keeps their own colour.
    record("F1 C3 11 C3 F0 28 42 F2 C1 28 00 00 C2");
    const int a = cell_offset(4, 1);
    EXPECT_EQ(get_color(a) & 0x0F, 2);
    EXPECT_TRUE(get_ext_b(a) & EXT_B_FOREGROUND);
    EXPECT_FALSE(get_ext_b(a + 1) & EXT_B_FOREGROUND);

    // GE writes a graphic-escape character and leaves the alternate conversion off.
    record("F1 C3 11 C5 40 08 AD C1");
    EXPECT_TRUE(get_char(cell_offset(5, 1)) & IBM_GRAPHIC_ESCAPE_BIT);
    EXPECT_FALSE(get_char(cell_offset(5, 2)) & IBM_GRAPHIC_ESCAPE_BIT);
    EXPECT_EQ(get_char(cell_offset(5, 2)), 'A');
}

TEST_F(Ibm3270DataStream, RepeatAndEraseWalkToTheirStop) {
    // RA with the stop equal to the start fills the whole screen.
    record("F5 C3 11 C1 50 3C C1 50 C1");
    EXPECT_EQ(row(1), std::string(80, 'A'));
    EXPECT_EQ(row(24), std::string(80, 'A'));
    // RA to offset 85 from 80 fills five cells.
    record("F5 C3 11 C1 50 3C C1 D5 C2");
    EXPECT_EQ(row(2), "BBBBB");
    EXPECT_EQ(get_write_col(), 1) << "the record's end moves the write position to the cursor";

    // EUA nulls the unprotected cells, leaves protected fields and attribute cells alone and
    // does not move the cursor.
    record("F5 C3 1D 60 C1 C2 1D 40 C3 C4 1D 60 C5 11 C1 50 13");
    ASSERT_EQ(row(1), " AB CD E");
    record("F1 C2 11 40 40 12 C1 50");
    EXPECT_EQ(row(1), " AB    E");
    EXPECT_EQ(get_char(cell_offset(1, 4)), IBM_ATTRIBUTE_CHAR);
    EXPECT_EQ(cursor(), "2,1");
}

TEST_F(Ibm3270DataStream, FieldScanMarksInputFields) {
    // One unprotected field at 78 that continues onto row 2, ended by a protected one at 83.
    record("F5 C3 11 C1 4E 1D 40 11 C1 D3 1D 60");
    EXPECT_FALSE(ibm_is_unformatted());
    EXPECT_EQ(get_ext_c(cell_offset(1, 79)), EXT_C_START_EDGE) << "the attribute cell";
    EXPECT_EQ(get_ext_c(cell_offset(1, 80)), EXT_C_INPUT | EXT_C_END_EDGE)
        << "the last cell of the first row gets the end edge";
    EXPECT_EQ(get_ext_c(cell_offset(2, 1)), EXT_C_START_EDGE | EXT_C_INPUT)
        << "the first cell of the next row gets the start edge";
    EXPECT_EQ(get_ext_c(cell_offset(2, 3)), EXT_C_INPUT);
    EXPECT_EQ(get_ext_c(cell_offset(2, 4)), EXT_C_END_EDGE) << "the next field's attribute cell";
    EXPECT_EQ(get_ext_c(cell_offset(2, 5)), 0) << "protected cells are no input";

    // One single attribute cell: its field wraps from the last cell back to the one before it.
    record("F5 C3 11 C1 50 1D 60");
    EXPECT_EQ(get_attr(cell_offset(24, 80)), 0x20);
    EXPECT_EQ(get_attr(cell_offset(1, 80)), 0x20);

    // A screen without attribute cells stays unformatted and unmarked.
    record("F5 C3 C1 C2");
    EXPECT_TRUE(ibm_is_unformatted());
    EXPECT_EQ(get_ext_c(cell_offset(1, 1)), 0);

    // A non-display input field is marked only while invisible fields are shown.
    for (int show : {1, 0}) {
        set_setup_value(191, show);
        record("F5 C3 1D 4C");
        EXPECT_EQ(get_ext_c(cell_offset(1, 2)) != 0, show == 1) << "show " << show;
    }

    // The text of a blinking field makes the screen blink; that of a field with another
    // highlighting does not.
    for (const char* highlight : {"F1", "F2"}) {
        record(std::string("F5 C3 29 01 41 ") + highlight + " C1 C2");
        EXPECT_EQ(ibm_screen_has_blink(), highlight[1] == '1') << highlight;
    }
}

// Program tab goes to the first cell of the next unprotected field as the record has left the
// fields so far, nulling the rest of the field first unless it comes right after the command.
TEST_F(Ibm3270DataStream, ProgramTabFindsTheFieldsOfItsOwnRecord) {
    struct Case {
        const char* before;  // a record that leaves the screen as the next one finds it
        const char* record;  // ends with PT and the text A
        const char* row1;
    } cases[] = {
        // A protected field at 0, an unprotected one at 10; PT from the first attribute cell.
        {"", "F5 C3 1D 60 11 40 4A 1D 40 11 40 40 05 C1", "           A"},
        // From inside the protected field at 10 the next unprotected field is the one at 0.
        {"", "F5 C3 1D 40 11 40 4A 1D 60 11 40 4B 05 C1", " A"},
        // Text right before PT: the rest of the only field is nulled, and PT goes round to its
        // first cell.
        {"", "F5 C3 1D 40 C2 C2 C2 C2 11 40 C2 C3 05 C1", " AC"},
        // Without fields PT nulls the whole screen from the write position round, and goes to
        // address 0.
        {"", "F5 C3 C2 C2 05 C1", "A"},
        // A write without erase adds a field to a screen that had none; PT after an order nulls
        // too, here the text before the new field.
        {"F5 C3 C2", "F1 C3 11 40 4A 1D 40 11 40 40 05 C1", "           A"},
        // An erase/write takes the fields of the screen before it away.
        {"F5 C3 11 40 4A 1D 40", "F5 C3 C2 05 C1", "A"},
    };
    for (const Case& c : cases) {
        if (*c.before)
            record(c.before);
        record(c.record);
        EXPECT_EQ(row(1), c.row1) << c.record;
    }
    // The record's end still gives every cell its field's attribute.
    record("F5 C3 1D 60 11 40 4A 1D 40 11 40 40 05 C1");
    EXPECT_EQ(get_attr(cell_offset(1, 12)) & FA_PROTECTED, 0);
    EXPECT_EQ(get_attr(cell_offset(1, 5)) & FA_PROTECTED, FA_PROTECTED);
}

// The field walks go in typing order, left to right or right to left, round from row to row: the
// next input field, the rest of a field that a program tab nulls and the cells a typed character
// tags, from a data cell and from an attribute cell.
TEST_F(Ibm3270DataStream, FieldWalksFollowTheTypingDirection) {
    // X in every cell of the first two rows, an input field at (1,10), a protected one at (2,70).
    const char* screen = "F5 C3 3C C2 60 E7 11 40 C9 1D 40 11 C2 D5 1D 60";
    // The first two rows, a cell each: n a null, m a tagged cell, . any other.
    const auto rows_1_2 = [] {
        std::string cells;
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 80; ++c) {
                const int offset = cell_offset(r, c);
                cells += get_char(offset) == 0 ? 'n' : (get_attr(offset) & FA_MDT) ? 'm' : '.';
            }
        return cells;
    };
    // The first two rows with the cells of the runs (row, first column, last column) as mark.
    struct Run {
        int row, first, last;
    };
    const auto expect = [](char mark, std::initializer_list<Run> runs) {
        std::string cells(160, '.');
        for (const Run& run : runs)
            for (int c = run.first; c <= run.last; ++c)
                cells[(run.row - 1) * 80 + c - 1] = mark;
        return cells;
    };
    enum Walk { erase_rest, tag };
    struct Case {
        bool right_to_left;
        Walk walk;
        int row, col;
        std::string cells;
    } cases[] = {
        {false, erase_rest, 1, 5, expect('n', {{1, 5, 9}})},
        {true, erase_rest, 1, 5, expect('n', {{1, 1, 5}, {2, 71, 80}})},
        // From a data cell the tag goes on its field's attribute cell and the cells from there on.
        {false, tag, 1, 5, expect('m', {{1, 5, 9}, {2, 70, 70}})},
        {true, tag, 1, 5, expect('m', {{1, 1, 5}, {1, 10, 10}, {2, 71, 80}})},
        // From the attribute cell: its field's cells.
        {false, tag, 1, 10, expect('m', {{1, 10, 80}, {2, 1, 69}})},
        {true, tag, 1, 10, expect('m', {{1, 1, 10}, {2, 71, 80}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.right_to_left) + " " + std::to_string(c.walk) + " " +
                     std::to_string(c.col));
        start();
        record(screen);
        // A right-to-left screen: its fields run right to left too.
        store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, c.right_to_left);
        store_term_mode_flag(IBM_MODE_SCREEN_REVERSED, c.right_to_left);
        ibm_rescan_screen();
        // From the protected field the next input cell is the first one after (1,10).
        const std::string next_input = c.right_to_left ? "1,9" : "1,11";
        int row = 0;
        int col = 0;
        ibm_next_input_position_in_record(2, 75, &row, &col);
        EXPECT_EQ(std::to_string(row) + "," + std::to_string(col), next_input);
        ibm_next_input_position(2, 75, &row, &col);
        EXPECT_EQ(std::to_string(row) + "," + std::to_string(col), next_input);
        if (c.walk == erase_rest)
            ibm_erase_field_rest_quietly(c.row, c.col);
        else
            ibm_set_modified(c.row, c.col);
        EXPECT_EQ(rows_1_2(), c.cells);
    }
}

TEST(Ibm3270Addresses, DecodeEncodeAndCodeTable) {
    struct Case {
        int b1, b2, offset;
    } cases[] = {{0x5D, 0x7F, 1919}, {0x07, 0x7F, 1919}, {0x40, 0x40, 0},
                 {0xC1, 0xD1, 81},   {0x3F, 0xFF, 16383}, {0x80, 0x40, -1}, {0xBF, 0xFF, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ibm_decode_buffer_address(c.b1, c.b2), c.offset) << c.b1 << " " << c.b2;

    for (int offset = 0; offset <= 16383; ++offset) {
        uint8_t b[2];
        ASSERT_EQ(ibm_encode_buffer_address(b, 0, offset), 2);
        ASSERT_EQ(ibm_decode_buffer_address(b[0], b[1]), offset);
        if (offset <= 4095) {
            ASSERT_TRUE((b[0] & 0xC0) == 0x40 || (b[0] & 0xC0) == 0xC0) << offset;
        }
    }
}

// Every 12-bit address code is a printable EBCDIC character: iconv turns the 64 codes into 64
// printable characters of code page 037.
TEST(Ibm3270Addresses, CodesArePrintableInCodePage037) {
    std::string codes;
    for (int v = 0; v < 64; ++v)
        codes.push_back(static_cast<char>(ibm_address_code(v)));
    char path[] = "/tmp/ibm-codes-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, codes.data(), codes.size()), static_cast<ssize_t>(codes.size()));
    close(fd);
    const std::string command = std::string("iconv -f IBM037 -t UTF-8 ") + path;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    const int status = pclose(p);
    unlink(path);
    ASSERT_EQ(status, 0) << "iconv is needed for this test";
    // UTF-8 characters: 64 of them, none a control.
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        ++count;
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "code " << i;
    }
    EXPECT_EQ(count, 64) << text;
}

}  // namespace
