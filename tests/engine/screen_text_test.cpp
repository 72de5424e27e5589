/*
 * Checks reading text off the screen, repeating the last character, mirroring the screen and
 * recoding Hebrew cells. The fixture puts known text in both corners of row 1 and at the start of
 * row 2. Text is then read back through caller-supplied buffers or the row helpers. The repeat
 * tests load the parameter list by hand and call the handler directly, after receiving the
 * character to be repeated.
 */
#include "engine/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/seq_params.h"
#include "engine/engine_hooks.h"
#include "engine/screen_ops.h"
#include "road_fixture.h"
#include "settings/initial_values.h"

namespace {

class ScreenTextTest : public RoadTest {
protected:
    void SetUp() override {
        // The base setup has to come first, since the text is written to the screen it prepares.
        // "xyz" ends exactly at column 80, the last one.
        RoadTest::SetUp();
        put_text(1, 1, "abc");
        put_text(2, 1, "ABC");
        put_text(1, 78, "xyz");
    }
};

TEST_F(ScreenTextTest, RectangleAndStreamText) {
    struct Case {
        const char* what;
        bool stream;
        int row1, col1, row2, col2;
        int size;
        std::string text;
    };
    // A stream runs to the end of its first row and resumes at column 1: from column 78 of row 1
    // to column 2 of row 2 it gives "xyz" and "AB". With size 5, "abc", its newline and the
    // terminator fit exactly, so the second row is dropped.
    const Case cases[] = {
        {"a rectangle", false, 1, 1, 2, 3, 100, "abc\nABC\n"},
        {"the stream from column 78", true, 1, 78, 2, 2, 100, "xyz\nAB\n"},
        {"a stream row ending before it starts", true, 1, 5, 1, 4, 100, "\n"},
        {"rows in the wrong order", true, 2, 1, 1, 80, 100, ""},
        {"a buffer too small keeps its terminator", false, 1, 1, 2, 3, 5, "abc\n"},
        {"rows beyond the screen are left out", false, 24, 1, 30, 2, 100, "  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[100];
        const int n = c.stream ? get_stream_text(c.row1, c.col1, c.row2, c.col2, buffer, c.size)
                               : get_rect_text(c.row1, c.col1, c.row2, c.col2, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.text);
        // The returned count leaves out the terminator.
        EXPECT_EQ(n, static_cast<int>(c.text.size()));
    }
    // Two rows of three characters plus a newline, and one terminator: 2 * 4 + 1 = 9.
    EXPECT_EQ(text_buffer_size(1, 1, 2, 3), 9);
    // Counts the stream form, terminator included: "xyz" and "AB" with their newlines are 7, plus
    // 1. Rows in the wrong order leave just the terminator.
    EXPECT_EQ(rect_text_length(1, 78, 2, 2), 8);
    EXPECT_EQ(rect_text_length(2, 1, 1, 1), 1);
}

TEST_F(ScreenTextTest, ControlInACellReadsAsABlank) {
    put_char(cell_offset(1, 2), 7);
    char buffer[16];
    get_rect_text(1, 1, 1, 3, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a c\n");
}

TEST_F(ScreenTextTest, RepeatCountsAndForms) {
    struct Case {
        const char* what;
        std::vector<int> params;
        int prefix;
        std::string shown;
    };
    const Case cases[] = {
        {"no parameter repeats once", {}, 0, "qq"},
        {"a count", {3}, 0, "qqqq"},
        {"zero repeats nothing", {0}, 0, "q"},
        {"two parameters do nothing", {2, 2}, 0, "q"},
        {"a prefix does nothing", {2}, '?', "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        erase_buffer();
        move_cursor(1, 1);
        // Receiving the character makes it the one to repeat. The count is of further copies, so 3
        // shows four in all, and an explicit zero differs from a missing parameter.
        receive("q");
        seq_clear_params();
        for (int p : c.params)
            seq_push_param(p);
        seq_set_prefix(c.prefix);
        csi_repeat_char();
        EXPECT_EQ(row(1), c.shown);
    }
}

TEST_F(ScreenTextTest, RepeatOf9999WritesEveryOne) {
    // Static, so the hook's lambda can use it without a capture; it is therefore zeroed by hand
    // for repeated runs.
    static long received;
    received = 0;
    receive("x");
    // Installed after the first "x" has arrived, so only the repeated characters are counted.
    hook::sys_host_data_hook.override_with([](const char*, int n) { received += n; });
    seq_clear_params();
    seq_push_param(9999);
    csi_repeat_char();
    EXPECT_EQ(received, 9999);
    // 10000 characters fill 125 rows of 80: the screen is full and the last waits to wrap.
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(row(r), std::string(80, 'x'));
    EXPECT_EQ(get_cursor_row(), 24);
    EXPECT_EQ(get_cursor_col(), 80);
}

TEST_F(ScreenTextTest, ReversingTwiceRestoresScreenAndCursor) {
    move_cursor(3, 10);
    // Column c goes to 81 - c, for the cursor as well as the text: 10 becomes 71, and "abc" ends
    // up as "cba" in columns 78 to 80.
    reverse_screen();
    EXPECT_EQ(row_text(1, 78, 3), "cba");
    EXPECT_EQ(get_cursor_col(), 71);
    reverse_screen();
    EXPECT_EQ(row(1).substr(0, 3), "abc");
    EXPECT_EQ(row_text(1, 78, 3), "xyz");
    EXPECT_EQ(get_cursor_col(), 10);
}

TEST_F(ScreenTextTest, HebrewRecodingOnlyInTheHebrewEdition) {
    // The mode alone is not enough: until the edition is set, both functions leave the cells
    // unchanged.
    store_term_mode_on(TM_HEBREW);
    fold_hebrew_cells();
    recode_hebrew_3270(1, 0, 0, 0);
    EXPECT_EQ(row_text(1, 1, 3), "abc");

    set_hebrew_edition();
    fold_hebrew_cells();
    // Folding adds 896 to lower-case letters and leaves capitals alone. With the mode off, the
    // same call takes the 896 away again.
    EXPECT_EQ(get_char(cell_offset(1, 1)), 'a' + 896);
    EXPECT_EQ(get_char(cell_offset(2, 1)), 'A');
    store_term_mode_off(TM_HEBREW);
    fold_hebrew_cells();
    EXPECT_EQ(row_text(1, 1, 3), "abc");

    put_char(cell_offset(3, 1), '$');
    put_char(cell_offset(3, 2), 992);
    recode_hebrew_3270(0, 1, 0, 0);
    EXPECT_EQ(get_char(cell_offset(3, 1)), '$');
    EXPECT_EQ(get_char(cell_offset(3, 2)), '&');
    recode_hebrew_3270(1, 2, 0, 0);  // the bulletin code moves the dollar sign
    EXPECT_EQ(get_char(cell_offset(3, 1)), 162);
}

}  // namespace
