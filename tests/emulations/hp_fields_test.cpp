#include "emulations/hp_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "hp_fixture.h"

namespace {

constexpr int mode_format = 209;
constexpr int mode_upper_case = 213;

class HpFieldsTest : public HpTest {
protected:
    // Row 1 with its letters up to column n (plain cells as ".").
    static std::string letters(int row, int n) {
        std::string l = row_letters(row);
        l.resize(static_cast<size_t>(n), '.');
        return l;
    }
};

TEST_F(HpFieldsTest, EnhancementShowsOnlyUpToWrittenText) {
    feed("\x1b&a0r9C\x1b&dB");
    EXPECT_EQ(row_letters(1), "");
    feed("\x1b&a0r19Ctext");
    EXPECT_EQ(letters(1, 24), std::string(9, '.') + std::string(14, 'r') + ".");
    EXPECT_EQ(row_text(1), std::string(19, ' ') + "text");
}

// Text written after a gap shows the enhancement in force over the gap, on the side the text
// came from: the left in left-to-right writing, the right in right-to-left writing.
TEST_F(HpFieldsTest, TextAfterAGapShowsTheEnhancementOverTheGapInEitherDirection) {
    struct Case {
        const char* name;
        bool rtl;
        std::string bytes;
        int first, last;  // the columns that show the enhancement
    } cases[] = {
        {"left to right", false, "\x1b&a0r9C\x1b&dB\x1b&a0r19Cx", 10, 19},
        // Columns count from the right here: the enhancement starts in column 21, the text in 11.
        {"right to left", true, "\x1b&a0r59C\x1b&dB\x1b&a0r69Cx", 12, 21},
        {"left to right, the cell before already written", false,
         "\x1b&a0r9C\x1b&dB\x1b&a0r18Cx\x1b&a0r19Cy", 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, c.rtl);
        feed(c.bytes);
        const std::string l = row_letters(1) + std::string(80, '.');
        for (int col = 1; col <= 80; ++col) {
            SCOPED_TRACE(col);
            const bool gap = col >= c.first && col <= c.last;
            if (gap)
                EXPECT_EQ(l[static_cast<size_t>(col - 1)], 'r');
            else if (col < c.first - 1 || col > c.last + 1)
                EXPECT_EQ(l[static_cast<size_t>(col - 1)], '.');
        }
    }
}

TEST_F(HpFieldsTest, AnEnhancementRunEndsWhereTheNextOneStarts) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string letters;
    } cases[] = {
        {"plain five cells on", "\x1b&a0r9C\x1b&dB\x1b&a0r14C\x1b&d@\x1b&a0r19Cxy",
         std::string(9, '.') + std::string(5, 'r') + std::string(7, '.')},
        {"underline after inverse", "\x1b&a0r9C\x1b&dB\x1b&a0r14C\x1b&dD\x1b&a0r19Cxy",
         std::string(9, '.') + std::string(5, 'r') + std::string(7, 'u')},
        {"inverse underline", "\x1b&a0r9C\x1b&dF\x1b&a0r11Cx",
         std::string(9, '.') + std::string(3, 'R') + std::string(9, '.')},
        {"security makes cells invisible", "\x1b&a0r9C\x1b&dS\x1b&a0r11Cx",
         std::string(9, '.') + std::string(3, 'i') + std::string(9, '.')},
        {"no enhancements in format mode", "\x1bW\x1b&a0r9C\x1b&dB\x1b&a0r11Cx",
         std::string(21, '.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        feed(c.bytes);
        std::string l = letters(1, 21);
        // Format mode protects the whole screen here; protection is not what this looks at.
        for (char& ch : l)
            if (ch == 'p')
                ch = '.';
        EXPECT_EQ(l, c.letters);
    }
}

TEST_F(HpFieldsTest, FormatModeTurnsFieldMarksIntoProtection) {
    // A field opened at the end of row 1 runs on into row 2 up to its end mark.
    feed("\x1b&a0r78C\x1b[\x1b&a1r4C\x1b]");
    // A field of columns 10-14 on row 3 and a protected field start on row 4.
    feed("\x1b&a2r9C\x1b[\x1b&a2r14C\x1b]\x1b&a3r0C\x1b%");
    EXPECT_EQ(row_letters(1), "");
    feed("\x1bW");
    EXPECT_TRUE(is_term_mode_on(mode_format));
    EXPECT_EQ(row_letters(1), std::string(78, 'p'));
    EXPECT_EQ(row_letters(2), std::string(4, '.') + std::string(76, 'p'));
    EXPECT_EQ(row_letters(3), std::string(9, 'p') + std::string(5, '.') + std::string(66, 'p'));
    EXPECT_EQ(row_letters(4), std::string(80, 'p'));
    // Home is the first field start.
    EXPECT_EQ(cursor(), "1,79");
    // Marks are refused while format mode is on; ESC X leaves the protection as it was.
    feed("\x1b&a5r0C\x1b[\x1bX");
    EXPECT_EQ(get_ext_a(cell_offset(6, 1)), 0);
    EXPECT_EQ(row_letters(3), std::string(9, 'p') + std::string(5, '.') + std::string(66, 'p'));
}

TEST_F(HpFieldsTest, HomeFindsTheFirstFieldAsMarksComeAndGo) {
    const std::string field = "\x1b&a3r9C\x1b[\x1b&a3r14C\x1b]";
    struct Case {
        const char* name;
        std::string bytes;
        const char* cursor;
    } cases[] = {
        {"no fields: the top left", "\x1bW\x1b&a5r5C\x1bh", "1,1"},
        {"a field", field + "\x1bW\x1b&a5r5C\x1bh", "4,10"},
        {"a field marked after a home found none",
         "\x1bW\x1bh\x1bX" + field + "\x1bW\x1b&a5r5C\x1bh", "4,10"},
        {"a hard reset erases the fields", field + "\x1bW\x1bh\x1b" "E\x1bW\x1b&a5r5C\x1bh",
         "1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        feed(c.bytes);
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(HpFieldsTest, TypingUntilAFieldIsFullGoesToTheNextFieldStart) {
    feed("\x1b&a0r4C\x1b[\x1b&a0r7C\x1b]\x1b&a0r19C\x1b[\x1b&a0r24C\x1b]\x1bW");
    ASSERT_EQ(cursor(), "1,5");
    for (char c : std::string("abc"))
        hp_type_char(c);
    EXPECT_EQ(cursor(), "1,20");
    hp_type_char('d');
    EXPECT_EQ(row_text(1), "    abc            d");
    // Typing on a protected cell goes to the next field start first.
    feed("\x1b&a0r10C");
    hp_type_char('e');
    EXPECT_EQ(row_text(1), "    abc            e");
    EXPECT_EQ(cursor(), "1,21");
}

// Host text that meets a protected cell of a form goes to the next field start, and when that
// one is protected too, on to the field start after it, where it is written whole. The second
// step looks only at the cells the first did not: it must land where two whole searches land.
TEST_F(HpFieldsTest, HostTextOnAProtectedCellGoesOnAsTwoFieldSearchesWould) {
    const std::string protect_3_10 = "\x1b&a2r9C\x1b%";
    const std::string protect_5_20 = "\x1b&a4r19C\x1b%";
    const std::string field_7_30 = "\x1b&a6r29C\x1b[\x1b&a6r39C\x1b]";
    struct Case {
        const char* name;
        std::string form;    // marks, before format mode
        std::string cursor;  // the cursor's move in format mode, onto a protected cell
        const char* at;      // where the text begins
    } cases[] = {
        {"one protected start ahead", protect_3_10, "\x1b&a0r0C", "3,10"},
        {"one protected start behind", protect_3_10, "\x1b&a20r5C", "3,10"},
        {"the one protected start under the cursor", protect_3_10, "\x1b&a2r9C", "3,10"},
        {"two protected starts ahead", protect_3_10 + protect_5_20, "\x1b&a0r0C", "5,20"},
        {"between two protected starts", protect_3_10 + protect_5_20, "\x1b&a3r0C", "3,10"},
        {"on the first of two protected starts", protect_3_10 + protect_5_20, "\x1b&a2r9C",
         "3,10"},
        {"after both protected starts", protect_3_10 + protect_5_20, "\x1b&a22r0C", "5,20"},
        {"a field after a protected start", protect_3_10 + field_7_30, "\x1b&a0r0C", "7,30"},
        {"a protected start and a field, both met by wrapping", field_7_30 + protect_3_10,
         "\x1b&a9r0C", "7,30"},
        {"a protected start met by wrapping, the field behind the cursor",
         protect_5_20 + field_7_30, "\x1b&a7r0C", "7,30"},
        {"no field start at all", "", "\x1b&a3r5C", "4,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        feed(c.form + "\x1bW" + c.cursor);
        ASSERT_TRUE(is_cell_protected(cursor_cell_offset()));
        // Two whole searches from the cursor, as a single step each.
        int expected = cursor_cell_offset();
        for (int n = 0; n < 2 && is_cell_protected(expected); ++n) {
            const int next = hp_find_field_start(expected, true);
            if (next < 1)
                break;
            expected = next;
        }
        feed("xy");
        int row = 0;
        int col = 0;
        hp_cell_position(expected, &row, &col);
        EXPECT_EQ(std::to_string(row) + "," + std::to_string(col), c.at);
        EXPECT_EQ(get_char(cell_offset(row, col)) & kInternalCharMask, 'x');
        EXPECT_EQ(get_char(cell_offset(row, col + 1)) & kInternalCharMask, 'y');
    }
}

TEST_F(HpFieldsTest, UpperCaseKeyboardMapsTypedCharacters) {
    store_term_mode_on(mode_upper_case);
    for (int c : {int{'{'}, int{'|'}, int{'}'}, int{'q'}, int{'~'}, int{'`'}, 0xE9, int{'Z'}})
        hp_type_char(c);
    EXPECT_EQ(row_text(1), "[\\]QZ");
}

TEST_F(HpFieldsTest, FieldEdgeMarksFindNumberedChoicesAfterHebrewText) {
    const int alef = unicode_to_internal(0x05D0);
    ASSERT_GE(alef, 256);
    // Row 1: alef, blank, "12", blank, "ab"; row 2 the same with a Latin letter.
    feed("  12 ab\x1b&a1r0Cx 12 ab");
    put_char(cell_offset(1, 1), alef);
    struct Case {
        int row;
        int col;
        int mark;
    } cases[] = {
        {1, 2, 32}, {1, 3, 64}, {1, 4, 64}, {1, 5, 64}, {1, 1, 0},
        {2, 2, 0},  {2, 3, 0},  {2, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hp_field_edge_mark(c.row, c.col), c.mark) << c.row << "," << c.col;
}

TEST_F(HpFieldsTest, FieldDecorationsForTheRendererInFormatMode) {
    feed("\x1b&a0r4C\x1b[\x1b&a0r9C\x1b]");
    EXPECT_EQ(hp_cell_decoration(1, 5, 0x01), 0);
    feed("\x1bW");
    EXPECT_EQ(hp_cell_decoration(1, 5, 0x01), 6);
    EXPECT_EQ(hp_cell_decoration(1, 10, 0x04), 8);
    EXPECT_EQ(hp_cell_decoration(1, 20, 0x00), 0);
}

int nsvt_param(int index) { return index == 0 ? 3 : 0; }

TEST_F(HpFieldsTest, MouseClickOnNsvtMovesTheHostCursor) {
    EXPECT_FALSE(hp_mouse_cursor_request(1, 4));
    hook::get_session_param.override_with(&nsvt_param);
    store_term_mode_on(TM_GRAPHICAL_LOOK);
    take_sent();
    EXPECT_TRUE(hp_mouse_cursor_request(3, 4));
    EXPECT_EQ(take_sent(), "\x1b" "C\x1b" "C\x1b" "C\x1b" "B\x1b" "B");
    EXPECT_EQ(cursor(), "1,1");
    EXPECT_FALSE(hp_mouse_cursor_request(1, 81));
}

}  // namespace
