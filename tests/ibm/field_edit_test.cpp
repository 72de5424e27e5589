// Typing into 3270 and 5250 fields: the numeric lock, auto-skip and auto-enter, insert, the
// 5250 shift codes and their operator errors, FIELD EXIT, FIELD -, DUP, ERASE INPUT, word wrap
// and the Hebrew typing keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "engine/char_code.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_field_edit.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_screen.h"
#include "ibm5250_fixture.h"
#include "ibm_fixture.h"
#include "key_presses.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"
#include "screen_text.h"

namespace {

using Records = std::vector<std::string>;

enum : int {
    key_tab = 310,
    key_backspace = 311,
    key_insert = 317,
    key_delete = 330,
    key_erase_eof = 352,
    key_erase_input = 354,
    key_field_mark = 355,
    key_reverse = 357,
    key_dup = 359,
    key_field_exit = 392,
    key_field_minus = 394,
    mode_lock_numeric = 145,
};

// The text of EBCDIC bytes as a standard converter reads them (code page 037).
std::string iconv_037(const std::string& bytes) {
    char command[128];
    std::string hex;
    for (unsigned char b : bytes) {
        char one[8];
        std::snprintf(one, sizeof one, "\\%03o", b);
        hex += one;
    }
    std::snprintf(command, sizeof command, "printf '%s' | iconv -f IBM037 -t UTF-8", hex.c_str());
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char buf[64];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The planes of a row's cells from column first to column last.
std::vector<int> row_planes(int r, int first = 1, int last = 80) {
    std::vector<int> v;
    for (int c = first; c <= last; ++c) {
        const int o = cell_offset(r, c);
        v.insert(v.end(), {get_char(o), get_attr(o), get_ext_a(o), get_color(o)});
    }
    return v;
}

class IbmFieldEdit3270 : public Ibm3270Test {
protected:
    // An unprotected field at row 5, columns 11-20, then a field of the given attribute code at
    // 5,21 and an unprotected field at row 6, columns 1-9; the cursor at 5,11.
    void screen(const char* next_attribute = "60", const char* first_attribute = "40") {
        record(std::string("F5 C3 ") + sba(5, 10) + "1D " + first_attribute + " " + sba(5, 21) +
               "1D " + next_attribute + " " + sba(5, 80) + "1D 40 " + sba(6, 10) + "1D 60 " +
               sba(5, 11) + "13");
        take_sent();
    }
    std::string field_text() { return row(5).substr(std::min<size_t>(10, row(5).size())); }
};

TEST_F(IbmFieldEdit3270, NumericLockTakesDigitsUnlessShiftIsHeld) {
    struct Case {
        int lock;
        bool shift;
        char ch;
        bool typed;
    } cases[] = {
        {2, false, 'A', false}, {2, true, 'A', true}, {1, true, 'A', false},
        {1, false, '7', true},  {1, false, '-', true}, {0, false, 'A', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.ch) + " lock " + std::to_string(c.lock) +
                     (c.shift ? " shift" : ""));
        screen("60", "50");
        store_term_mode_value(mode_lock_numeric, c.lock);
        kb_set_modifier_state(get_keyboard(), c.shift ? KB_MOD_SHIFT : 0);
        type(std::string(1, c.ch));
        EXPECT_EQ(field_text(), c.typed ? std::string(1, c.ch) : "");
        EXPECT_EQ(is_term_mode_on(TM_IBM_INPUT_INHIBITED), !c.typed);
        press(key_reset);
    }
    kb_set_modifier_state(get_keyboard(), 0);
}

TEST_F(IbmFieldEdit3270, AutoSkipAfterTheLastCell) {
    struct Case {
        const char* next_attribute;
        const char* cursor;
    } cases[] = {
        {"F0", "6,1"},   // an autoskip field is passed over
        {"60", "5,22"},  // a protected alphanumeric field takes the cursor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next_attribute);
        screen(c.next_attribute);
        type("ABCDEFGHIJ");
        EXPECT_EQ(field_text(), "ABCDEFGHIJ");
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(IbmFieldEdit3270, TypingAtAProtectedCellInhibitsInputAndChangesNothing) {
    screen();
    ibm_set_cursor(5, 25);
    const std::vector<int> before = row_planes(5);
    type("X");
    EXPECT_TRUE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
    EXPECT_EQ(row_planes(5), before);
    // Further keys are ignored until RESET.
    ibm_set_cursor(5, 11);
    type("Y");
    EXPECT_EQ(field_text(), "");
    press(key_reset);
    type("Y");
    EXPECT_EQ(field_text(), "Y");
}

TEST_F(IbmFieldEdit3270, InsertShiftsTheFieldAndRefusesAFullOne) {
    screen();
    type("ABC");
    ibm_set_cursor(5, 11);
    press(key_insert);
    type("X");
    EXPECT_EQ(field_text(), "XABC");
    type("1234567");
    EXPECT_EQ(field_text(), "X123456ABC");
    EXPECT_TRUE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
}

// DELETE and insert move the rest of the field, wherever it goes on: past the end of a row, and
// past the end of the screen into its first row.
TEST_F(IbmFieldEdit3270, DeleteAndInsertMoveTheFieldOnPastRowAndScreenEnds) {
    struct Case {
        int attr_row, attr_col;  // the field's attribute cell
        int end_row, end_col;    // the next field's
    } cases[] = {{5, 75, 6, 6}, {24, 76, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr_row);
        // The field's data cells in typing order, as text.
        auto text = [&] {
            std::string out;
            int r = c.attr_row;
            int col = c.attr_col;
            for (;;) {
                if (++col > 80) {
                    col = 1;
                    r = r % 24 + 1;
                }
                if (r == c.end_row && col == c.end_col)
                    break;
                const std::string line = row(r);
                out += static_cast<size_t>(col) <= line.size() ? line[col - 1] : ' ';
            }
            return out.substr(0, out.find_last_not_of(' ') + 1);
        };
        record("F5 C3 " + sba(c.attr_row, c.attr_col) + "1D 40 " + sba(c.end_row, c.end_col) +
               "1D 60");
        const int first_row = c.attr_col == 80 ? c.attr_row % 24 + 1 : c.attr_row;
        const int first_col = c.attr_col == 80 ? 1 : c.attr_col + 1;
        ibm_set_cursor(first_row, first_col);
        type("ABCDE");
        EXPECT_EQ(text(), "ABCDE");
        ibm_set_cursor(first_row, first_col + 1);
        press(key_delete);
        EXPECT_EQ(text(), "ACDE");
        press(key_insert);
        type("X");
        EXPECT_EQ(text(), "AXCDE");
        press(key_reset);
    }
}

// A modified field of eight cells from row 24 column 77 on into row 1, holding "ABCDEFG": the
// editing keys act on the whole field, its row-1 part included, and ENTER sends what the screen
// shows, byte for byte as s3270 sends it after the same keys.
TEST_F(IbmFieldEdit3270, EditingKeysActOnAFieldOverTheScreenEnd) {
    struct Case {
        const char* what;
        int row, col;  // the cursor
        std::vector<int> keys;
        const char* enter;  // the record ENTER sends
    } cases[] = {
        {"erase EOF on row 24", 24, 79, {key_erase_eof}, "7D 5D 7E 11 5D 7C C1 C2"},
        {"erase EOF on row 1", 1, 2, {key_erase_eof}, "7D 40 C1 11 5D 7C C1 C2 C3 C4 C5"},
        {"erase input, then a character", 24, 79, {key_erase_input, 'Z'},
         "7D 5D 7D 11 5D 7C E9"},
        {"delete on row 24", 24, 79, {key_delete}, "7D 5D 7E 11 5D 7C C1 C2 C4 C5 C6 C7"},
        {"delete in the screen's last cell", 24, 80, {key_delete},
         "7D 5D 7F 11 5D 7C C1 C2 C3 C5 C6 C7"},
        {"delete on row 1", 1, 2, {key_delete}, "7D 40 C1 11 5D 7C C1 C2 C3 C4 C5 C7"},
        {"dup", 24, 79, {key_dup}, "7D 5D 7C 11 5D 7C C1 C2 1C C4 C5 C6 C7"},
        {"field mark", 24, 79, {key_field_mark}, "7D 5D 7F 11 5D 7C C1 C2 1E C4 C5 C6 C7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record("F5 C3 " + sba(24, 76) + "1D C1 C1 C2 C3 C4 C5 C6 C7 " + sba(1, 5) + "1D 60");
        take_sent();
        ibm_set_cursor(c.row, c.col);
        for (int key : c.keys)
            press(key);
        press(key_enter);
        EXPECT_EQ(take_sent(), Records{c.enter});
    }
}

// DELETE WORD takes the characters from the cursor to the next blank and the blanks after them,
// at most two rows of each, and moves the rest of the field left over them, also past a row's
// end; on a blank it takes the blanks alone, on a null nothing.
TEST_F(IbmFieldEdit3270, DeleteWordTakesTheWordAndTheBlanksAfterIt) {
    constexpr int key_delete_word = 383;
    const std::string long_word = std::string(200, 'A');
    struct Case {
        int attr_row, attr_col, end_row, end_col;  // the field's attribute cell, the next one's
        std::string typed;
        int at;  // the cursor's place in the field, from 0
        std::string left;
    } cases[] = {
        {5, 10, 5, 40, "ABC  DEF GH", 0, "DEF GH"},
        {5, 10, 5, 40, "ABC  DEF GH", 1, "ADEF GH"},
        {5, 10, 5, 40, "AB   CD", 2, "ABCD"},
        {5, 10, 5, 40, "AB CD", 7, "AB CD"},
        {5, 10, 5, 16, "ABCDE", 0, ""},
        {5, 75, 6, 6, "ABCDEF GH", 1, "AGH"},
        // A word longer than two rows loses two rows' worth, and no blank after it.
        {1, 1, 5, 1, long_word + " B", 0, long_word.substr(160) + " B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 12) + " @" + std::to_string(c.at));
        record("F5 C3 " + sba(c.attr_row, c.attr_col) + "1D 40 " + sba(c.end_row, c.end_col) +
               "1D 60");
        // The field's i-th data cell, and the field's text.
        auto place = [&](int i) {
            int r = c.attr_row;
            int col = c.attr_col + 1 + i;
            while (col > 80) {
                col -= 80;
                r = r % 24 + 1;
            }
            return std::make_pair(r, col);
        };
        auto text = [&] {
            std::string out;
            for (int i = 0;; ++i) {
                const auto [r, col] = place(i);
                if (r == c.end_row && col == c.end_col)
                    break;
                const std::string line = row(r);
                out += static_cast<size_t>(col) <= line.size() ? line[col - 1] : ' ';
            }
            return out.substr(0, out.find_last_not_of(' ') + 1);
        };
        ibm_set_cursor(place(0).first, place(0).second);
        type(c.typed);
        ibm_set_cursor(place(c.at).first, place(c.at).second);
        press(key_delete_word);
        EXPECT_EQ(text(), c.left);
        press(key_reset);
    }
}

TEST_F(IbmFieldEdit3270, DupStoresTheDupCharacterAndMovesOn) {
    screen();
    type("A");
    press(key_dup);
    EXPECT_EQ(get_char(cell_offset(5, 12)), ebcdic_to_internal(convert_object(), 0x1C));
    EXPECT_EQ(cursor(), "6,1");
    press(key_enter);
    EXPECT_EQ(take_sent(), Records{"7D C6 50 11 C5 4A C1 1C"});
}

TEST_F(IbmFieldEdit3270, EraseInputEmptiesEveryInputFieldAndGoesHome) {
    screen();
    type("ABC");
    press(key_tab);
    type("DEF");
    press(key_erase_input);
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "");
    EXPECT_EQ(cursor(), "5,11");
    EXPECT_TRUE(get_attr(cell_offset(5, 10)) & FA_MDT);
    EXPECT_TRUE(get_attr(cell_offset(5, 80)) & FA_MDT);
    EXPECT_FALSE(get_attr(cell_offset(5, 21)) & FA_MDT);
}

// On a screen without fields every cell is an input cell: ERASE INPUT stays one pass over the
// screen however often it is pressed.
TEST_F(IbmFieldEdit3270, EraseInputOnAnUnformattedScreenIsQuick) {
    record("F5 C3 ");
    type("ABC");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        press(key_erase_input);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(cursor(), "1,1");
}

TEST_F(IbmFieldEdit3270, WordWrapMovesTheWordToTheNextRow) {
    // A text field of two rows, columns 41-80 of rows 5 and 6.
    record(std::string("F5 C3 ") + sba(5, 40) + "1D 40 " + sba(6, 40) + "1D 40 " + sba(7, 1) +
           "1D 60 " + sba(5, 76) + "13");
    store_term_mode_on(TM_WORD_WRAP);
    type("HELLO");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6).substr(40), "HELLO");
    EXPECT_EQ(cursor(), "6,46");
    // A blank in the last column only moves the cursor.
    record(std::string("F1 C2 ") + sba(5, 76) + "13");
    type("AB   ");
    EXPECT_EQ(row(5).substr(75), "AB");
    EXPECT_EQ(cursor(), "6,41");
}

class IbmFieldEdit5250 : public Ibm5250Test {
protected:
    // An input field of ten cells at row 5, columns 3-12, with the given field format word.
    void field(const char* ffw) {
        host(std::string("04 40 04 11 00 18 11 05 02 1D ") + ffw + " 20 00 0A");
        take_sent();
    }
    std::string field_text() { return row(5).substr(std::min<size_t>(2, row(5).size())); }
    std::string message() { return row(ibm_5250_message_row()); }
    // The data of the field data record sent last, in hex.
    std::string sent_field() {
        const Records sent = take_sent();
        if (sent.empty())
            return "";
        const std::string& r = sent.back();
        return r.size() > 36 ? r.substr(36) : "";
    }
};

TEST_F(IbmFieldEdit5250, ShiftCodesAndOperatorErrors) {
    struct Case {
        const char* ffw;
        int col;  // where typing starts; 0 for the field's first cell
        const char* keys;
        const char* text;
        const char* message;  // the error line
        bool inhibited;
    } cases[] = {
        // Alphabetic only: a digit is dropped without a code.
        {"41 00", 0, "Ab.1", "Ab.", "", true},
        {"43 00", 0, "1-2x", "1-2", " 0024 = Numeric only field", true},
        {"45 00", 0, "12.", "12", " 0010 = Only digits allowed", true},
        {"46 00", 0, "A", "", " 0004 = Keyboard data not allowed in field", true},
        // Signed numeric: the last cell takes only a sign; a full field wants FIELD EXIT.
        {"47 00", 12, "A", "", " 0011 = Signed numeric field last character", true},
        {"47 00", 12, "-", "         -", "", false},
        {"47 00", 0, "1234567899", "123456789", " 0018 = Field exit key required", true},
        // Monocase.
        {"40 20", 0, "abc", "ABC", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ffw) + " " + c.keys);
        field(c.ffw);
        if (c.col)
            ibm_set_cursor(5, c.col);
        type(c.keys);
        EXPECT_EQ(field_text(), c.text);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(is_term_mode_on(TM_IBM_INPUT_INHIBITED), c.inhibited);
        press(key_reset);
    }
}

TEST_F(IbmFieldEdit5250, InsertIntoAFullFieldReportsFieldFullAndChangesNothing) {
    field("40 00");
    type("ABCDEFGHI");
    ibm_set_cursor(5, 3);
    press(key_insert);
    type("X");
    EXPECT_EQ(field_text(), "XABCDEFGHI");
    // The field's cells, with its attribute cells.
    const std::vector<int> before = row_planes(5, 2, 13);
    ibm_set_cursor(5, 3);
    type("Y");
    EXPECT_EQ(row_planes(5, 2, 13), before);
    EXPECT_EQ(message(), " 0012 = Input field full");
}

TEST_F(IbmFieldEdit5250, AutoEnterSendsTheFieldWhenItsLastCellIsTyped) {
    field("40 80");
    type("ABCDEFGHIJ");
    EXPECT_EQ(sent_field(), "F1 11 05 03 C1 C2 C3 C4 C5 C6 C7 C8 C9 D1");
    EXPECT_TRUE(keyboard_locked());
}

TEST_F(IbmFieldEdit5250, FieldExitRightAdjusts) {
    struct Case {
        const char* ffw;
        const char* keys;
        const char* text;
    } cases[] = {
        {"43 05", "123", "0000000123"},  // zero fill
        {"43 06", "123", "       123"},  // blank fill
        {"40 00", "123", "123"},         // no adjust: erase to the field's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ffw);
        field(c.ffw);
        type(std::string(c.keys) + "99");
        ibm_set_cursor(5, 6);
        press(key_field_exit);
        EXPECT_EQ(field_text(), c.text);
    }
}

TEST_F(IbmFieldEdit5250, FieldMinusMarksTheNumberNegative) {
    // Numeric only, right adjust: the digit before the cursor takes the negative zone, which is
    // the EBCDIC byte D3 for 3.
    field("43 05");
    type("3");
    press(key_field_minus);
    const std::string zoned = iconv_037("\xD3");
    ASSERT_EQ(zoned, "L");
    EXPECT_EQ(field_text(), "000000000" + zoned);
    press(key_enter);
    EXPECT_EQ(sent_field(), "F1 11 05 03 F0 F0 F0 F0 F0 F0 F0 F0 F0 D3");
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    // Signed numeric: "-" goes to the sign position and the digits are right-adjusted.
    field("47 00");
    type("12");
    press(key_field_minus);
    EXPECT_EQ(field_text(), "       12-");
    press(key_enter);
    EXPECT_EQ(sent_field(), "F1 11 05 03 40 40 40 40 40 40 40 F1 D2");
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    // Other fields refuse it.
    field("40 00");
    type("1");
    press(key_field_minus);
    EXPECT_EQ(message(), " 0016 = Not a numeric field");
}

TEST_F(IbmFieldEdit5250, DupFillsADupEnabledFieldAndIsRefusedElsewhere) {
    field("50 00");
    type("AB");
    press(key_dup);
    const int dup = ebcdic_to_internal(convert_object(), 0x1C);
    for (int c = 5; c <= 12; ++c)
        EXPECT_EQ(get_char(cell_offset(5, c)), dup) << c;
    field("40 00");
    press(key_dup);
    EXPECT_EQ(message(), " 0019 = Dup key not permitted in field");
}

TEST_F(IbmFieldEdit5250, EditingKeysAreRefusedInAnIoField) {
    for (int code : {330, 352, static_cast<int>(key_field_exit), static_cast<int>(key_dup)}) {
        SCOPED_TRACE(code);
        field("46 00");
        press(code);
        EXPECT_EQ(message(), " 0004 = Keyboard data not allowed in field");
        press(key_reset);
    }
}

TEST_F(IbmFieldEdit5250, TypingAtAProtectedCellReportsItAndChangesNothing) {
    field("40 00");
    ibm_set_cursor(5, 20);
    const std::vector<int> before = row_planes(5, 2, 20);
    type("A");
    EXPECT_EQ(row_planes(5, 2, 20), before);
    EXPECT_EQ(message(), " 0005 = Cursor in protected area");
}

TEST_F(IbmFieldEdit5250, HebrewPushModeAndReverse) {
    set_hebrew_edition();
    field("40 00");
    type("AB");
    // Push mode: characters go in at the cursor, which stays; BACKSPACE takes them back.
    set_term_mode(TM_IBM_FIELD_REVERSE);
    type("XY");
    EXPECT_EQ(field_text(), "ABYX");
    EXPECT_EQ(cursor(), "5,5");
    press(key_backspace);
    EXPECT_EQ(field_text(), "ABX");
    reset_term_mode(TM_IBM_FIELD_REVERSE);
    // REVERSE turns the typing direction and claims the blanks ahead.
    ibm_set_cursor(5, 8);
    const int before = get_term_mode(TM_RIGHT_TO_LEFT_TYPING);
    press(key_reverse);
    EXPECT_NE(get_term_mode(TM_RIGHT_TO_LEFT_TYPING), before);
    EXPECT_EQ(cursor(), "5,12");
    press(key_reverse);
    EXPECT_EQ(get_term_mode(TM_RIGHT_TO_LEFT_TYPING), before);
}

}  // namespace
