/*
 * Checks erasing, moving, filling, scanning and recolouring of the screen's per-cell planes
 * (characters, attributes, colours and extension bytes) and of the bytes kept per line. A test
 * typically loads the planes with values that reveal where a cell came from, runs one operation,
 * then reads back both the affected cells and their neighbours. Cells are addressed by offsets
 * counted from 1, so offset 0 belongs to no cell. Terminal modes, the current attribute and the
 * protect mask are shared engine state that changes what an erase or move writes, so the order of
 * setup and call matters.
 */
#include "engine/screen_planes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "screen_fixture.h"
#include "settings/hooks.h"

namespace {

using PlanesTest = ScreenTest;

// The label names its own row, so text found elsewhere after a move tells its source. Rows from 10
// on give three characters ("r10"), which matters where only three columns are compared.
void write_rows(int first, int last) {
    for (int r = first; r <= last; ++r)
        put_text(r, 1, "r" + std::to_string(r));
}

TEST_F(PlanesTest, EraseCellsByMode) {
    int o = cell_offset(3, 1);
    struct Case {
        const char* what;
        std::function<void()> setup;
        int attr;
        int color;
    };
    // The second case sets 0x2A as current attribute and expects 0x20, so the erase takes over
    // that one bit and drops 0x08 and 0x02. The third expects colour 0 where the plain erase gives
    // 0x02.
    const Case cases[] = {
        {"plain", [] {}, 0, 0x02},
        {"wyse embedded attributes keep protection",
         [] {
             store_term_mode_on(310);
             cur_attr(0x2A);
         },
         0x20, 0x02},
        {"IBM session", [] { store_term_mode_on(TM_IBM_SESSION); }, 0, 0},
    };
    // A few cells (as inserting text erases) and a long run take the same looks.
    for (const int n : {4, 40}) {
        for (const Case& c : cases) {
            // The cases share one screen, so modes and attribute left by the previous case must be
            // undone before the next.
            store_term_mode_off(310);
            store_term_mode_off(TM_IBM_SESSION);
            cur_attr(0);
            // One cell more than will be erased is filled in each plane, so that cell o + n can
            // show an erase running too far. The values all differ from what an erase leaves.
            fill_chars(o, n + 1, 'x');
            fill_attr(o, n + 1, attr_bold);
            fill_color(o, n + 1, 0x47);
            fill_ext_a(o, n + 1, 1);
            fill_ext_b(o, n + 1, 1);
            fill_ext_c(o, n + 1, 1);
            // Setup comes after the fills, so the mode and current attribute of the case are in
            // force for the erase alone.
            c.setup();
            erase_cells(o, n);
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " cells, cell " +
                             std::to_string(i));
                EXPECT_EQ(get_char(o + i), blank_code);
                EXPECT_EQ(get_attr(o + i), c.attr);
                EXPECT_EQ(get_color(o + i), c.color);
                EXPECT_EQ(get_ext_a(o + i), 0);
                EXPECT_EQ(get_ext_b(o + i), 0);
                EXPECT_EQ(get_ext_c(o + i), 0);
            }
            EXPECT_EQ(get_char(o + n), 'x') << c.what << ": the cell after the run stays";
            EXPECT_EQ(get_attr(o + n), attr_bold) << c.what;
            EXPECT_EQ(get_ext_b(o + n), 1) << c.what;
        }
    }
}

// The rectangle is rows 5 to 10 over 80 columns, with rows 4 and 11 as untouched neighbours.
// Source and destination overlap, so a copy in the wrong direction would repeat rows: moving down
// by 2 must still bring r5 to row 7 and r8 to row 10.
TEST_F(PlanesTest, MoveRectCopiesInsideItselfAndErasesWhatIsUncovered) {
    struct Case {
        int drow;
        int dcol;
        std::vector<std::string> rows;  // rows 5..10, first 3 columns
    };
    // In the sideways cases the text shifts within its row: one column right turns "r10" into "
    // r1" in the three columns compared, and one column left cuts off the "r".
    const Case cases[] = {
        {2, 0, {"   ", "   ", "r5 ", "r6 ", "r7 ", "r8 "}},
        {-2, 0, {"r7 ", "r8 ", "r9 ", "r10", "   ", "   "}},
        {0, 1, {" r5", " r6", " r7", " r8", " r9", " r1"}},
        {0, -1, {"5  ", "6  ", "7  ", "8  ", "9  ", "10 "}},
    };
    for (const Case& c : cases) {
        erase_buffer();
        write_rows(4, 11);
        // The looks of each row's first cells tell the row they came from.
        for (int r = 4; r <= 11; ++r) {
            // The base differs by plane (0, 0x10, 0x20, 0x30), so a plane copied from another is
            // noticed as well as a wrong row. Row 5 carries 5, 0x15, 0x25 and 0x35.
            fill_attr(cell_offset(r, 1), 3, r);
            fill_color(cell_offset(r, 1), 3, 0x10 + r);
            fill_ext_a(cell_offset(r, 1), 3, 0x20 + r);
            fill_ext_b(cell_offset(r, 1), 3, 0x30 + r);
        }
        // The double width belongs to the line and not to a cell; since the rectangle spans the
        // row's 80 columns, the move by 2 rows has to carry it from row 5 to row 7.
        set_line_size(row_to_line(5), line_double_width);
        move_rect(5, 1, 6, 80, c.drow, c.dcol);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(row_text(5 + i, 1, 3), c.rows[i]) << c.drow << "," << c.dcol << " row " << 5 + i;
            // The source row is the destination minus the shift: for drow 2 and i = 2, row 7 came
            // from row 5. A sideways move has drow 0 and keeps its row.
            const int from = 5 + i - c.drow;
            for (int col = 1; col <= 3; ++col) {
                // A blank is either an uncovered cell or padding after a label, so its looks are
                // not compared.
                if (c.rows[i][static_cast<size_t>(col - 1)] == ' ')
                    continue;
                SCOPED_TRACE(std::to_string(c.drow) + "," + std::to_string(c.dcol) + " row " +
                             std::to_string(5 + i) + " column " + std::to_string(col));
                const int o = cell_offset(5 + i, col);
                EXPECT_EQ(get_attr(o), from);
                EXPECT_EQ(get_color(o), 0x10 + from);
                EXPECT_EQ(get_ext_a(o), 0x20 + from);
                EXPECT_EQ(get_ext_b(o), 0x30 + from);
            }
        }
        EXPECT_EQ(row_text(4, 1, 2), "r4") << "above the rectangle";
        EXPECT_EQ(row_text(11, 1, 3), "r11") << "below the rectangle";
        if (c.drow == 2) {
            EXPECT_EQ(get_line_size(row_to_line(7)), line_double_width) << "line byte moved";
        }
    }
}

// Every cell of every plane after a move up or down, rows of the whole line or part of it, up to
// the screen's last row: each cell inside the rectangle holds what the cell drow rows away held,
// or a blank where no row came; nothing outside changes.
TEST_F(PlanesTest, MoveRectMovesEveryCellOfEveryPlaneWithItsRow) {
    const int stride = get_line_stride();
    const int rows = get_screen_rows();
    struct Case {
        int row, col, rows, cols, drow;
    };
    // The moves cover both directions, one row and several, rectangles starting at columns 1, 2
    // and 5, and the full stride as well as part of it. With {3, 1, 10, stride, -3}, rows 3 to 9
    // receive rows 6 to 12 and rows 10 to 12 become blank.
    const Case cases[] = {
        {1, 1, rows, stride, -1},  {1, 1, rows, stride, 1},     {3, 1, 10, stride, -3},
        {3, 1, 10, stride, 4},     {2, 1, rows - 1, stride, -9}, {3, 5, 10, 20, -2},
        {3, 2, 10, stride - 1, 2}, {1, 1, 2, stride, -1},
    };
    // Gives codes from 'A' to 'A' + 49, so filled cells never look blank. In one column, rows
    // fewer than 50 apart get different codes, because 7 and 50 share no factor.
    const auto code = [&](int r, int c) { return 'A' + (r * 7 + c) % 50; };
    // The mask keeps the value in seven bits, and the plane number makes the four planes differ at
    // the same cell. Cell 1,1 gets 34, 35, 36 and 37.
    const auto look = [&](int r, int c, int plane) { return (r * 31 + c * 3 + plane) & 0x7F; };
    for (const Case& k : cases) {
        erase_buffer();
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= stride; ++c) {
                const int o = cell_offset(r, c);
                put_char(o, code(r, c));
                put_attr(o, look(r, c, 0));
                put_color(o, look(r, c, 1));
                put_ext_a(o, look(r, c, 2));
                put_ext_b(o, look(r, c, 3));
            }
        move_rect(k.row, k.col, k.rows, k.cols, k.drow, 0);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= stride; ++c) {
                // Works out the expected source independently of the engine. A cell outside the
                // rectangle is its own source; one inside is blank when its source row falls
                // outside, as nothing is pulled in from beyond the rectangle.
                const bool inside = r >= k.row && r < k.row + k.rows && c >= k.col &&
                                    c < k.col + k.cols;
                const int from = inside ? r - k.drow : r;
                const bool blank = inside && (from < k.row || from >= k.row + k.rows);
                const int o = cell_offset(r, c);
                SCOPED_TRACE("move of rows " + std::to_string(k.row) + "+" +
                             std::to_string(k.rows) + " columns " + std::to_string(k.col) + "+" +
                             std::to_string(k.cols) + " by " + std::to_string(k.drow) +
                             ", cell " + std::to_string(r) + "," + std::to_string(c));
                if (blank) {
                    // Only the character of an uncovered cell is checked. ASSERT ends the test at
                    // the first wrong cell, which avoids thousands of repeated failures.
                    ASSERT_EQ(get_char(o), blank_code);
                    continue;
                }
                ASSERT_EQ(get_char(o), code(from, c));
                ASSERT_EQ(get_attr(o), look(from, c, 0));
                ASSERT_EQ(get_color(o), look(from, c, 1));
                ASSERT_EQ(get_ext_a(o), look(from, c, 2));
                ASSERT_EQ(get_ext_b(o), look(from, c, 3));
            }
    }
}

TEST_F(PlanesTest, EraseRectResetsLineSizeOnlyForWholeRows) {
    // One double-width setting serves the next three calls, so the call that resets it must come
    // last. Starting at column 2 is not a whole row, and erase_rect_rows leaves the line size
    // alone even from column 1.
    set_line_size(row_to_line(4), line_double_width);
    erase_rect(4, 2, 1, 80);
    EXPECT_EQ(get_line_size(row_to_line(4)), line_double_width);
    erase_rect_rows(4, 1, 1, 80);
    EXPECT_EQ(get_line_size(row_to_line(4)), line_double_width);
    erase_rect(4, 1, 1, 80);
    EXPECT_EQ(get_line_size(row_to_line(4)), line_single);

    put_text(6, 1, "abc");
    put_attr(cell_offset(6, 1), attr_bold);
    // With mode 209 on, the erase writes blanks but leaves the attribute plane as it was.
    store_term_mode_on(209);
    erase_rect(6, 1, 1, 2);
    EXPECT_EQ(row_text(6, 1, 3), "  c");
    EXPECT_EQ(get_attr(cell_offset(6, 1)), attr_bold) << "format mode only blanks";
}

TEST_F(PlanesTest, FillsCopiesAndMoves) {
    cur_attr(attr_underline);
    cur_color(0x31);
    cur_ext_a(5);
    fill_rect_current(2, 3, 2, 4, 'q');
    EXPECT_EQ(row_text(2, 1, 8), "  qqqq  ");
    EXPECT_EQ(row_text(3, 1, 8), "  qqqq  ");
    // The last cell of the filled rectangle: rows 2 and 3, columns 3 to 6.
    int o = cell_offset(3, 6);
    EXPECT_EQ(get_attr(o), attr_underline);
    EXPECT_EQ(get_color(o), 0x31);
    EXPECT_EQ(get_ext_a(o), 5);

    // Source columns 3 to 6 and destination 4 to 7 overlap. The source is not blanked, so column 3
    // keeps its character and the run grows to five.
    move_cells(cell_offset(2, 3), cell_offset(2, 4), 4);
    EXPECT_EQ(row_text(2, 1, 8), "  qqqqq ");
    EXPECT_EQ(get_attr(cell_offset(2, 7)), attr_underline);

    store_term_mode_on(209);
    put_text(8, 1, "ab");
    put_attr(cell_offset(8, 1), attr_bold);
    move_cells(cell_offset(8, 1), cell_offset(8, 5), 2);
    EXPECT_EQ(row_text(8, 5, 2), "ab");
    EXPECT_EQ(get_attr(cell_offset(8, 5)), 0) << "format mode moves characters only";
    store_term_mode_off(209);

    const int32_t codes[] = {'x', 'y', 'z'};
    copy_chars_in(cell_offset(9, 1), codes, 3);
    EXPECT_EQ(row_text(9, 1, 3), "xyz");
    // The offset names the rightmost cell and writing goes leftwards: 'x' lands in column 3, 'y'
    // in 2 and 'z' in 1.
    put_chars_reversed(cell_offset(10, 3), codes, 3);
    EXPECT_EQ(row_text(10, 1, 3), "zyx");
    reverse_chars(cell_offset(9, 1), 3);
    EXPECT_EQ(row_text(9, 1, 3), "zyx");

    // Foreground is the low four bits of the colour byte and background the high four, so 7 and 9
    // make 0x97.
    set_fg_index(o, 7);
    set_bg_index(o, 9);
    EXPECT_EQ(get_color(o), 0x97);
    EXPECT_EQ(get_fg_index(o), 7);

    // Setting adds bits to the underline already there. The XOR then clears blink and sets bold in
    // column 3 alone, while fill_attr_rect replaces the whole attribute.
    set_attr_rect(2, 3, 1, 2, attr_blink);
    xor_attr_rect(2, 3, 1, 1, attr_blink | attr_bold);
    EXPECT_EQ(get_attr(cell_offset(2, 3)), attr_underline | attr_bold);
    EXPECT_EQ(get_attr(cell_offset(2, 4)), attr_underline | attr_blink);
    fill_attr_rect(2, 3, 1, 2, 0);
    EXPECT_EQ(get_attr(cell_offset(2, 4)), 0);
}

TEST_F(PlanesTest, LineBytes) {
    // Lines outside the plane are readable and give fixed answers: 1 for the high nibble, 0 for
    // the size.
    EXPECT_EQ(get_line_high_nibble(0), 1);
    EXPECT_EQ(get_line_size(line_plane_size()), 0);
    for (int line = 1; line <= get_buffer_lines(); ++line)
        ASSERT_EQ(get_line_size(line), line_single) << line;
    EXPECT_EQ(get_line_size(145), line_status);
    EXPECT_EQ(get_line_size(146), line_status);

    set_line_size(145, 3);
    EXPECT_EQ(get_line_size(145), line_status | 3) << "the status bit stays";
    // The two values are stored independently, so writing the size must leave the high nibble at
    // 5.
    set_line_high_nibble(10, 5);
    set_line_size(10, 6);
    EXPECT_EQ(get_line_high_nibble(10), 5);
    EXPECT_EQ(get_line_size(10), 6);
    EXPECT_EQ(get_line_high_nibble(get_config_lines() + 1), 1);
}

TEST_F(PlanesTest, ProtectionAndScans) {
    set_protect_mask(attr_bold);
    int o = cell_offset(5, 10);
    put_attr(o, attr_bold);
    // An argument of 32 is tested against the protect mask instead of as attribute bits. Other
    // arguments need all their bits present, so bold alone fails bold plus blink.
    EXPECT_TRUE(cell_attr_test(o, blank_code)) << "32 stands for protection";
    EXPECT_FALSE(cell_attr_test(o, attr_bold | attr_blink));
    EXPECT_TRUE(cell_attr_test(o, attr_bold));
    set_protect_mask(0);
    EXPECT_FALSE(is_cell_protected(o));

    int start = cell_offset(5, 1);
    // Both ends of a scan are included. A miss returns one step past the limit, column 81 going
    // forward or start - 1 going back, so callers can tell it from a hit on the last cell.
    EXPECT_EQ(scan_forward_while_not(start, cell_offset(5, 80), attr_bold), o);
    EXPECT_EQ(scan_forward_while_not(o + 1, cell_offset(5, 80), attr_bold), cell_offset(5, 81));
    EXPECT_EQ(scan_back_while_not(cell_offset(5, 80), start, attr_bold), o);
    EXPECT_EQ(scan_back_while_not(o - 1, start, attr_bold), start - 1);
    put_attr(o + 1, attr_bold);
    // From inside the run at columns 10 and 11 the result is the run's first cell; from column 1,
    // outside it, the result is where the next run begins.
    EXPECT_EQ(field_start_or_end(start, cell_offset(5, 80), o + 1, attr_bold), o);
    EXPECT_EQ(field_start_or_end(start, cell_offset(5, 80), start, attr_bold), o);

    // The area runs in reading order from the first cursor position to the second, both included:
    // row 2 from column 70, row 3, and row 4 up to column 5. Only closing the area repaints, in
    // one call.
    move_cursor(2, 70);
    ctl_start_protected_area();
    move_cursor(4, 5);
    ctl_end_protected_area();
    EXPECT_FALSE(get_attr(cell_offset(2, 69)) & attr_protected);
    EXPECT_TRUE(get_attr(cell_offset(2, 80)) & attr_protected);
    EXPECT_TRUE(get_attr(cell_offset(3, 1)) & attr_protected);
    EXPECT_TRUE(get_attr(cell_offset(4, 5)) & attr_protected);
    EXPECT_FALSE(get_attr(cell_offset(4, 6)) & attr_protected);
    EXPECT_EQ(hook_call_count("repaint_range"), 1);

    // The log is cleared so that the count below belongs to this call alone. A range reaching
    // another page is refused whole: no bit changes and nothing is repainted.
    hooks_reset_log();
    set_attr_bits_range(cell_offset(24, 1), cell_offset(24, 1) + 200, attr_blink);
    EXPECT_EQ(get_attr(cell_offset(24, 1)), 0) << "offsets on two pages";
    EXPECT_EQ(hook_call_count("repaint_range"), 0);
}

TEST_F(PlanesTest, AbsentExtensionPlaneReadsZero) {
    free_ext_plane_b();
    EXPECT_EQ(get_ext_plane_b(), nullptr);
    fill_ext_b(1, 10, 7);
    put_ext_b(1, 7);
    move_ext_b(1, 5, 3);
    EXPECT_EQ(get_ext_b(1), 0);
    // Has no assertion after it: the erase merely has to get through without the missing plane.
    erase_cells(1, 10);
}

TEST_F(PlanesTest, ResetAndRecolor) {
    put_text(1, 1, "hello");
    put_attr(1, attr_explicit_color);
    put_color(1, 0x55);
    put_color(2, 0x55);
    cur_attr(attr_bold);
    set_protect_mask(attr_bold);
    // Recolouring takes the default from this hook and skips cells flagged as explicitly coloured.
    // The reset clears that flag too, so cell 1 ends up with 0x07, and the reverse colour is the
    // same byte with its halves swapped.
    hook::color_normal_attr_byte.override_with([] { return 0x07; });
    recolor_default_cells();
    EXPECT_EQ(get_color(1), 0x55) << "explicit colour kept";
    EXPECT_EQ(get_color(2), 0x07);
    reset_screen_planes();
    EXPECT_EQ(row_text(1, 1, 5), "     ");
    EXPECT_EQ(get_attr(1), 0);
    EXPECT_EQ(get_color(1), 0x07);
    EXPECT_EQ(get_cur_attr(), 0);
    EXPECT_EQ(get_protect_mask(), 0);
    EXPECT_EQ(get_cur_color(), 0x07);
    EXPECT_EQ(get_cur_reverse_color(), 0x70);
}

TEST_F(PlanesTest, NothingIsWrittenOutsideThePlanes) {
    const int size = cell_plane_size();
    // The calls mix single offsets, runs that cross an end, and rectangles partly or wholly off
    // the screen. For example, fill_chars(size - 3, 100) may write three cells and must drop the
    // other 97.
    const std::function<void()> calls[] = {
        [] { put_char(0, 'x'); },
        [] { put_char(-5, 'x'); },
        [size] { put_char(size, 'x'); },
        [size] { put_attr(size + 1000, 1); },
        [size] { or_attr(size, 1); },
        [size] { put_color(size, 1); },
        [size] { fill_chars(size - 3, 100, 'x'); },
        [] { fill_attr(-50, 100, 1); },
        [size] { move_chars(1, size - 2, 100); },
        [size] { move_colors(size - 2, 1, 100); },
        [size] { reverse_attrs(size - 2, 10); },
        [size] { erase_cells(size - 10, 1000); },
        [size] { fill_cells_current(size - 1, 50, 'x'); },
        [] { erase_rect(999, 999, 5, 5); },
        [] { erase_rect(30, -5, 3, 300); },
        [] { erase_rect(-10, 1, 1000, 1000); },
        [] { fill_rect_current(-3, -3, 1000, 1000, 'x'); },
        [] { move_rect(140, 190, 100, 100, 50, 50); },
        [] { move_rect(-5, -5, 1000, 1000, -900, -900); },
        [] { set_attr_rect(999, 999, 999, 999, 1); },
        [] { set_line_size(-1, 1); },
        [] { put_line_attr(100000, 1); },
        [] { move_line_attrs(1, 10000, 100); },
        [] {
            // Here and in the next two entries the bad values go through a setter first, and the
            // write uses what the getters return, so the pair has to stay inside the planes
            // together.
            move_cursor(999, 999);
            fill_cells_current(cursor_cell_offset(), 100, 'x');
        },
        [] {
            set_scroll_region(30, 2);
            erase_rect(get_scroll_top(), 1, get_scroll_height(), 80);
        },
        [] {
            set_margins(-5, 999);
            fill_rect_current(1, get_left_margin(), 1, get_margin_width(), 'x');
        },
    };
    for (const auto& call : calls)
        call();
    // A write past a plane fails the sanitizer; offset 0 is never used.
    EXPECT_EQ(get_cell_plane(0)[0], 0);
    EXPECT_EQ(get_attr_plane(0)[0], 0);
}

}  // namespace
