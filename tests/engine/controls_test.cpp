/*
 * Drives the cursor, line-feed, index, shift and line-size controls on a small screen of four rows
 * by ten columns and checks what each leaves behind. Most cursor cases sit in one table: a loop
 * restores default modes, region, margins, tabs and text, places the cursor, applies the case's
 * setup, runs the control, then compares cursor, screen text and lines fed to the history. The
 * other tests call controls in sequence and read the charset state, the line sizes or the hook
 * call counts, so their later checks depend on the earlier calls.
 */
#include "engine/controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/charsets.h"
#include "engine/engine_hooks.h"
#include "settings/tab_stops.h"
#include "settings/hooks.h"
#include "small_screen.h"

namespace {

// Has to match the mode number that ctl_backspace tests, or the wrapping cases would behave like
// the plain ones.
constexpr int mode_backspace_wrap = 40;
constexpr int mode_new_line = 41;

using ControlsTest = SmallScreenTest;

// Filled by record_history_feed and emptied before each case, so its size is the number of feeds
// that one control caused.
std::vector<std::string> fed_history;

// Keeps both arguments as text, end first, so a single comparison covers the pair.
void record_history_feed(int end, int start) {
    fed_history.push_back(std::to_string(end) + "," + std::to_string(start));
}

TEST_F(ControlsTest, CursorControls) {
    struct Case {
        const char* what;
        void (*control)();
        std::function<void()> setup;
        int row, col;            // cursor before
        int want_row, want_col;  // cursor after
        std::vector<std::string> expect;  // the screen after; empty: unchanged
        int history_lines;                // lines fed to the history
    };
    const auto none = [] {};
    const auto wrap = [] { store_term_mode_on(mode_backspace_wrap); };
    const auto region_2_3 = [] { set_scroll_region(2, 3); };
    const std::vector<std::string> same;
    const Case cases[] = {
        {"BS", ctl_backspace, none, 2, 5, 2, 4, same, 0},
        {"BS at the margin without wrap", ctl_backspace, none, 2, 1, 2, 1, same, 0},
        {"BS at the margin wraps to the row above", ctl_backspace, wrap, 2, 1, 1, 10, same, 0},
        {"BS wraps to the right margin", ctl_backspace,
         [] {
             // With margins 3 to 8, column 3 is the wrap point and the cursor lands in column 8 of
             // the row above, not in column 10.
             store_term_mode_on(mode_backspace_wrap);
             set_margins(3, 8);
         },
         2, 3, 1, 8, same, 0},
        {"BS does not wrap from the region's top", ctl_backspace,
         [] {
             // Row 1 exists above the cursor, but row 2 is the region's top, so the wrap is
             // refused.
             store_term_mode_on(mode_backspace_wrap);
             set_scroll_region(2, 3);
         },
         2, 1, 2, 1, same, 0},
        {"BS right to left moves right", ctl_backspace,
         [] { store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN); }, 2, 5, 2, 6, same, 0},
        {"BS right to left wraps to the left margin", ctl_backspace,
         [] {
             // Directions are mirrored: backspace counts up, so column 10 is the edge and the wrap
             // lands in column 1 of the row above.
             store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
             store_term_mode_on(mode_backspace_wrap);
         },
         2, 10, 1, 1, same, 0},
        {"HT to the next stop", ctl_tab, [] { set_tab_stop(6, 1); }, 1, 2, 1, 6, same, 0},
        {"HT without a stop goes to the right margin", ctl_tab, none, 1, 2, 1, 10, same, 0},
        {"HT stops at the right margin", ctl_tab,
         [] {
             // The stop at column 8 lies beyond the right margin, so the tab ends at column 5.
             set_margins(1, 5);
             set_tab_stop(8, 1);
         },
         1, 2, 1, 5, same, 0},
        {"CBT to the left margin", ctl_back_tab, [] { set_margins(3, 8); }, 1, 6, 1, 3, same, 0},
        {"CR", ctl_carriage_return, [] { set_margins(3, 8); }, 2, 6, 2, 3, same, 0},
        {"CR right to left", ctl_carriage_return,
         [] {
             set_margins(3, 8);
             store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
         },
         2, 6, 2, 8, same, 0},
        {"LF moves down", ctl_linefeed, none, 2, 6, 3, 6, same, 0},
        {"LF at the region bottom scrolls and keeps the column", ctl_linefeed, region_2_3, 3, 6,
         3, 6, {"abcdefghij", "uvwxyzABCD", "          ", "EFGHIJKLMN"}, 1},
        {"LF below the region on the last row does nothing", ctl_linefeed, region_2_3, 4, 6, 4,
         6, same, 0},
        {"LF in new-line mode returns to the margin", ctl_linefeed,
         [] { store_term_mode_on(mode_new_line); }, 2, 6, 3, 1, same, 0},
        {"NEL at the bottom scrolls and returns", ctl_next_line, none, 4, 6, 4, 1,
         {"klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "          "}, 1},
        {"NEL in page mode goes to the region's top", ctl_next_line,
         [] {
             // Page mode replaces the scroll: from the region's bottom, row 3, the cursor goes to
             // row 2, with the text unchanged and nothing fed to the history.
             set_scroll_region(2, 3);
             store_term_mode_on(TM_PAGE_MODE);
         },
         3, 6, 2, 1, same, 0},
        {"RI on the region's top scrolls down without history", ctl_reverse_index, region_2_3, 2,
         4, 2, 4, {"abcdefghij", "          ", "klmnopqrst", "EFGHIJKLMN"}, 0},
        {"RI above the region moves up", ctl_reverse_index, [] { set_scroll_region(3, 4); }, 2,
         4, 1, 4, same, 0},
        {"RI on row 1 above the region does nothing", ctl_reverse_index,
         [] { set_scroll_region(3, 4); }, 1, 4, 1, 4, same, 0},
        {"DECBI at the left margin inserts a column", ctl_back_index,
         [] {
             // Only rows 2 and 3, columns 3 to 8, shift right: in "klmnopqrst" a blank enters
             // before "m", "r" drops out at column 8, and "st" stays put.
             set_scroll_region(2, 3);
             set_margins(3, 8);
         },
         2, 3, 2, 3, {"abcdefghij", "kl mnopqst", "uv wxyzACD", "EFGHIJKLMN"}, 0},
        {"DECBI elsewhere moves left", ctl_back_index, none, 2, 5, 2, 4, same, 0},
        {"DECBI in column 1 outside the region stays", ctl_back_index,
         [] { set_scroll_region(2, 3); }, 4, 1, 4, 1, same, 0},
        {"DECFI at the right margin deletes a column", ctl_forward_index,
         [] {
             // The reverse of the case above: "m" leaves at column 3, "nopqr" moves left, and the
             // blank enters at column 8, before the untouched "st".
             set_scroll_region(2, 3);
             set_margins(3, 8);
         },
         3, 8, 3, 8, {"abcdefghij", "klnopqr st", "uvxyzAB CD", "EFGHIJKLMN"}, 0},
        {"DECFI in the last column stays", ctl_forward_index, [] { set_margins(1, 5); }, 1, 10,
         1, 10, same, 0},
    };
    hook::scroll_into_history.override_with(&record_history_feed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Modes outlive a case, so each one that a setup may switch on is cleared here; otherwise
        // a wrap or page mode would leak into the next case.
        store_term_mode_off(mode_backspace_wrap);
        store_term_mode_off(mode_new_line);
        store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
        store_term_mode_off(TM_PAGE_MODE);
        set_scroll_region(1, kRows);
        set_margins(1, kCols);
        // A stop left at column 6 by an earlier case would break the one that expects a tab to run
        // to column 10.
        clear_all_tabs();
        fill();
        fed_history.clear();
        move_cursor(c.row, c.col);
        // Runs after the defaults, so that it can override them, and after the cursor is placed.
        // The expected positions therefore rely on the region and margin setters leaving the
        // cursor where it is.
        c.setup();
        c.control();
        EXPECT_EQ(get_cursor_row(), c.want_row);
        EXPECT_EQ(get_cursor_col(), c.want_col);
        const std::vector<std::string> initial(kInitial, kInitial + kRows);
        EXPECT_EQ(screen(), c.expect.empty() ? initial : c.expect);
        EXPECT_EQ(static_cast<int>(fed_history.size()), c.history_lines);
        // The pair is the same for a region starting at row 2 as for the full screen, so it counts
        // from the region's top, not from the screen's.
        for (const std::string& f : fed_history)
            EXPECT_EQ(f, "1,0") << "one line from the region's top";
        expect_sentinels(c.what);
    }
}

TEST_F(ControlsTest, SubstituteWritesOneCellAndAbandonsTheSequence) {
    move_cursor(2, 3);
    ctl_substitute();
    EXPECT_EQ(get_char(cell_offset(2, 3)), 26) << "the SUB glyph of the ASCII set";
    // Still column 3: the glyph is written without advancing the cursor.
    EXPECT_EQ(get_cursor_col(), 3);
    EXPECT_EQ(hook_call_count("escape_reset"), 1);
    EXPECT_EQ(hook_call_count("repaint_cells"), 1);

    ctl_escape();
    // Counts add up within the test: one reset from SUB and one from ESC.
    EXPECT_EQ(hook_call_count("escape_reset"), 2);
    EXPECT_EQ(hook_call_count("select_escape_kind"), 1);
}

TEST_F(ControlsTest, ShiftsAndIntroducers) {
    ctl_shift_out();
    EXPECT_EQ(charset_state().gl, 1);
    ctl_shift_in();
    EXPECT_EQ(charset_state().gl, 0);
    ctl_single_shift_3();
    EXPECT_EQ(charset_state().ss_gl, 3);
    EXPECT_EQ(charset_state().ss_pending[0], 1);

    // Static because the hook's lambda captures nothing and can only reach a variable with static
    // storage.
    static int kind;
    hook::seq_select_kind.override_with([](int k) { kind = k; });
    ctl_dcs();
    EXPECT_EQ(kind, seq_kind_dcs);
    EXPECT_EQ(hook_call_count("set_escape_pending"), 1);
    ctl_fs_siemens();
    // Still the value ctl_dcs left, which shows that FS selected no new kind here.
    EXPECT_EQ(kind, seq_kind_dcs) << "FS belongs to the Siemens class only";
    use_class(class_siemens);
    ctl_fs_siemens();
    EXPECT_EQ(kind, seq_kind_cursor_address);
    EXPECT_EQ(hook_call_count("seq_clear_cursor_address"), 1);

    const SeqCodeEntry* table = get_equals_sequence_table();
    int n = 0;
    // The table ends at an entry with null bytes; five entries precede it, so index 4 below is the
    // last.
    while (table[n].bytes)
        ++n;
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(table[4].bytes, "M");
    EXPECT_EQ(table[4].code, 180);
}

TEST_F(ControlsTest, DoubleWidthLineSizesLimitTheCursor) {
    move_cursor(2, 9);
    line_size_double_width();
    EXPECT_EQ(get_line_size(row_to_line(2)), line_double_width);
    // Double-width cells halve the usable columns, so the cursor is pulled back from column 9 to
    // column 5.
    EXPECT_EQ(get_cursor_col(), kCols / 2);
    line_size_single();
    EXPECT_EQ(get_line_size(row_to_line(2)), line_single);
    // Returning to single width does not restore the old column 9.
    EXPECT_EQ(get_cursor_col(), kCols / 2);
    line_size_kind6();
    // The size is a set of flags, here the lower half combined with double height.
    EXPECT_EQ(get_line_size(row_to_line(2)), line_lower_half | line_double_height);
}

}  // namespace
