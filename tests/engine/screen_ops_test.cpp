/*
 * Runs the screen editing, erasing and writing functions on a small screen of four rows by ten
 * columns and compares text, attributes, cursor, return values and hook calls with expected
 * results. The table tests share one pattern: put the global modes, region and margins back,
 * refill the screen, apply the case's setup, run one operation, then read the rows. The block
 * erase test instead makes the same erase twice, in one call and row by row, and demands equal
 * cells, line sizes and repaints. Hook overrides record into static storage, which has to be
 * cleared before the calls being checked.
 */
#include "engine/screen_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "small_screen.h"
#include "settings/hooks.h"

namespace {

// With this mode on, ECH and EL erase protected cells too, while DECSEL keeps them in either
// state. In the Wyse class it also decides whether writing spares them.
constexpr int mode_erasure = 13;

using ScreenOpsTest = SmallScreenTest;

TEST_F(ScreenOpsTest, EditAndEraseSequences) {
    // The handler runs with the cursor at the 1-based (row, col), and expect lists all four rows,
    // so a change outside the intended area fails the case as well.
    struct Case {
        const char* what;
        void (*handler)();
        // Parameter text of the sequence: an empty string leaves the parameter out, which EL and
        // ED take as 0, and a leading "?" selects the selective form.
        const char* params;
        int row, col;
        // Applied after the cursor has been placed, so a case can narrow the region or margins and
        // leave the cursor outside them, as "IL below the region" does with row 4 and region 2..3.
        std::function<void()> setup;
        std::vector<std::string> expect;
    };
    const auto none = [] {};
    // Cell (1, 3) holds 'c' and cell (1, 6) holds 'f'; these are the letters left standing in the
    // expectations where protection counts.
    const auto protect_1_3 = [] { protect(1, 3); };
    const auto protect_1_6 = [] { protect(1, 6); };
    const auto region_2_3 = [] { set_scroll_region(2, 3); };
    const auto right_to_left = [] { store_term_mode_on(TM_SCREEN_DIRECTION); };
    // Lost text shows where a shift ends. ICH 2 at column 3 moves c..h right and pushes i and j
    // off the line; with margins 2..6, ICH 1 moves only c, d and e, drops f, and leaves g..j in
    // place.
    const Case cases[] = {
        {"ICH 2", csi_insert_chars, "2", 1, 3, none,
         {"ab  cdefgh", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ICH 0 counts as 1", csi_insert_chars, "0", 1, 3, none,
         {"ab cdefghi", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ICH 9999 erases the room", csi_insert_chars, "9999", 1, 3, none,
         {"ab        ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ICH within the margins", csi_insert_chars, "1", 1, 3, [] { set_margins(2, 6); },
         {"ab cdeghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ICH stops at a protected cell in edit mode", csi_insert_chars, "1", 1, 2,
         [] {
             // The protected 'f' in column 6 ends the room: b, c and d move one column right, e is
             // dropped, and f to j stay.
             store_term_mode_on(TM_EDIT);
             protect(1, 6);
         },
         {"a bcdfghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DCH 2", csi_delete_chars, "2", 1, 3, none,
         {"abefghij  ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DCH outside the region", csi_delete_chars, "1", 1, 3, region_2_3,
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DECIC", csi_insert_columns, "1", 1, 3, region_2_3,
         {"abcdefghij", "kl mnopqrs", "uv wxyzABC", "EFGHIJKLMN"}},
        {"DECDC 2", csi_delete_columns, "2", 1, 3, region_2_3,
         {"abcdefghij", "klopqrst  ", "uvyzABCD  ", "EFGHIJKLMN"}},
        {"DECIC left of the margins does nothing", csi_insert_columns, "1", 1, 1,
         [] { set_margins(3, 10); },
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"IL", csi_insert_lines, "1", 2, 5, none,
         {"abcdefghij", "          ", "klmnopqrst", "uvwxyzABCD"}},
        {"IL 9999", csi_insert_lines, "9999", 2, 5, none,
         {"abcdefghij", "          ", "          ", "          "}},
        {"IL below the region", csi_insert_lines, "1", 4, 5, region_2_3,
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"IL stops at a protected line in edit mode", csi_insert_lines, "1", 1, 1,
         [] {
             // The protected first cell of row 3 leaves rows 1 and 2 as the room, so row 1 moves
             // into row 2, whose text is lost, and row 3 keeps its place.
             store_term_mode_on(TM_EDIT);
             protect(3, 1);
         },
         {"          ", "abcdefghij", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DL", csi_delete_lines, "1", 2, 5, none,
         {"abcdefghij", "uvwxyzABCD", "EFGHIJKLMN", "          "}},
        {"DL in the region", csi_delete_lines, "1", 2, 5, region_2_3,
         {"abcdefghij", "uvwxyzABCD", "          ", "EFGHIJKLMN"}},
        {"ECH 3", csi_erase_chars, "3", 1, 2, none,
         {"a   efghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ECH 9999 stops at the line end", csi_erase_chars, "9999", 1, 9, none,
         {"abcdefgh  ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ECH skips protected cells with the erasure mode off", csi_erase_chars, "3", 1, 2,
         protect_1_3, {"a c efghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ECH erases protected cells with the erasure mode on", csi_erase_chars, "3", 1, 2,
         [] {
             // Same protected 'c' as in the case before, which expects "a c efghij"; here the mode
             // makes the erase take it too.
             protect(1, 3);
             store_term_mode_on(mode_erasure);
         },
         {"a   efghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ECH does nothing in the VT100 class", csi_erase_chars, "3", 1, 2,
         [] { use_class(class_vt100); },
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 0", csi_erase_in_line, "", 1, 4, none,
         {"abc       ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 1", csi_erase_in_line, "1", 1, 4, none,
         {"    efghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 2", csi_erase_in_line, "2", 1, 4, none,
         {"          ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 3 is ignored", csi_erase_in_line, "3", 1, 4, none,
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 0 keeps protected cells with the erasure mode off", csi_erase_in_line, "0", 1, 4,
         protect_1_6, {"abc  f    ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 0 erases protected cells with the erasure mode on", csi_erase_in_line, "0", 1, 4,
         [] {
             protect(1, 6);
             store_term_mode_on(mode_erasure);
         },
         {"abc       ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DECSEL keeps protected cells whatever the erasure mode", csi_erase_in_line, "?2", 1, 4,
         [] {
             // The mode that makes plain EL erase 'f' is on here, yet the selective form must
             // still leave it in column 6.
             protect(1, 6);
             store_term_mode_on(mode_erasure);
         },
         {"     f    ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DECSEL is ignored in VT100 mode", csi_erase_in_line, "?2", 1, 4,
         [] { store_term_mode_on(TM_VT100_COMPATIBLE); },
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 0 right to left", csi_erase_in_line, "0", 1, 4, right_to_left,
         {"    efghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"EL 1 right to left", csi_erase_in_line, "1", 1, 4, right_to_left,
         {"abc       ", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ED 0", csi_erase_in_display, "", 2, 4, none,
         {"abcdefghij", "klm       ", "          ", "          "}},
        {"ED 0 from the first cell", csi_erase_in_display, "0", 1, 1, none,
         {"          ", "          ", "          ", "          "}},
        {"ED 1", csi_erase_in_display, "1", 2, 4, none,
         {"          ", "    opqrst", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"ED 2", csi_erase_in_display, "2", 2, 4, none,
         {"          ", "          ", "          ", "          "}},
        {"ED 0 right to left", csi_erase_in_display, "0", 2, 4, right_to_left,
         {"abcdefghij", "    opqrst", "          ", "          "}},
        {"ED 0 right to left on the last row", csi_erase_in_display, "0", 4, 4, right_to_left,
         {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "    IJKLMN"}},
        {"ED 1 right to left", csi_erase_in_display, "1", 2, 4, right_to_left,
         {"          ", "klm       ", "uvwxyzABCD", "EFGHIJKLMN"}},
        {"DECSED keeps protected cells", csi_erase_in_display, "?2", 2, 4, protect_1_3,
         {"  c       ", "          ", "          ", "          "}},
        {"DECSED in edit mode stays in the region", csi_erase_in_display, "?2", 2, 4,
         [] {
             // ED 2 would clear all four rows; edit mode confines it to region 2..3, so rows 1 and
             // 4 survive.
             store_term_mode_on(TM_EDIT);
             set_scroll_region(2, 3);
         },
         {"abcdefghij", "          ", "          ", "EFGHIJKLMN"}},
        {"DECALN", screen_alignment_test, "", 2, 4, none,
         {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Class, modes, region and margins are global and outlive a case, so every one that a
        // setup may change is put back here. A new case that touches another mode needs its own
        // reset line.
        use_class(class_vt220_7bit);
        store_term_mode_off(mode_erasure);
        store_term_mode_off(TM_EDIT);
        store_term_mode_off(TM_SCREEN_DIRECTION);
        store_term_mode_off(TM_VT100_COMPATIBLE);
        set_scroll_region(1, kRows);
        set_margins(1, kCols);
        // Restores the text and also removes protection left by the previous case, which would
        // otherwise spare cells in this one.
        fill();
        // Placed while region and margins still span the whole screen, before setup narrows them.
        move_cursor(c.row, c.col);
        c.setup();
        run_sequence(c.handler, c.params);
        EXPECT_EQ(screen(), c.expect);
        expect_sentinels(c.what);
    }
}

TEST_F(ScreenOpsTest, LineEditsMoveTheCursorAsTheirSequenceSays) {
    move_cursor(2, 5);
    run_sequence(csi_insert_lines, "1");
    EXPECT_EQ(get_cursor_col(), 1) << "IL goes to column 1";
    // IL has just moved the cursor to column 1, so it must be set again for the DL check to mean
    // anything.
    move_cursor(2, 5);
    run_sequence(csi_delete_lines, "1");
    EXPECT_EQ(get_cursor_col(), 5) << "DL keeps the column";
}

TEST_F(ScreenOpsTest, DisplayEraseFeedsTheHistoryAndRedrawsTheFrame) {
    struct Fed {
        int end, start;
    };
    // Static, so that the lambda below can reach it without a capture. It keeps its contents
    // between runs of the test, hence the clear() that follows.
    static std::vector<Fed> fed;
    fed.clear();
    hook::scroll_into_history.override_with(
        [](int end, int start) { fed.push_back({end, start}); });
    // ED 2 feeds the whole screen whatever the cursor row: from row 3 the hook still gets start 0
    // and end 4.
    move_cursor(3, 1);
    run_sequence(csi_erase_in_display, "2");
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_EQ(fed[0].end, kRows);
    EXPECT_EQ(fed[0].start, 0);
    EXPECT_EQ(hook_call_count("layout_screen"), 1);

    fed.clear();
    store_term_mode_on(350);  // exact history: from the cursor row on
    run_sequence(csi_erase_in_display, "0");
    ASSERT_EQ(fed.size(), 1u);
    // The start counts rows from zero, so cursor row 3 is passed as 2.
    EXPECT_EQ(fed[0].start, 2);

    fed.clear();
    // ED 1 hands no rows to the history, even with the exact history mode still on from the step
    // before.
    run_sequence(csi_erase_in_display, "1");
    EXPECT_TRUE(fed.empty());

    use_class(class_sco_ansi);
    // Away from home in both row and column, so the checks below show that ED 2 in this class
    // moves the cursor to (1, 1).
    move_cursor(3, 4);
    run_sequence(csi_erase_in_display, "2");
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
}

// Counts of 0 and 9999 and empty or inverted regions keep every move inside the region, the
// margins and the line.
TEST_F(ScreenOpsTest, ExtremeCountsStayInsideTheRegion) {
    struct Op {
        const char* what;
        std::function<void(int)> run;
    };
    // The functions are called directly, not through their sequences, so zero and negative counts
    // reach them unaltered. The column operations take their column as an argument; the others
    // work from the cursor or the region.
    const Op ops[] = {
        {"insert_chars", [](int n) { insert_chars(n); }},
        {"delete_chars", [](int n) { delete_chars(n); }},
        {"insert_columns", [](int n) { insert_columns(get_cursor_col(), n); }},
        {"delete_columns", [](int n) { delete_columns(get_cursor_col(), n); }},
        {"insert_lines", [](int n) { insert_lines(n); }},
        {"delete_lines", [](int n) { delete_lines(n); }},
        {"scroll_region_up", [](int n) { scroll_region_up(n); }},
        {"scroll_region_down", [](int n) { scroll_region_down(n); }},
        {"scroll_region_left", [](int n) { scroll_region_left(n); }},
        {"scroll_region_right", [](int n) { scroll_region_right(n); }},
        {"scroll_region_up_plain", [](int n) { scroll_region_up_plain(n); }},
        {"delete_lines_to_bottom", [](int n) { delete_lines_to_bottom(n); }},
    };
    struct Region {
        int top, bottom, left, right;
    };
    // One normal area, then one with top below bottom, then one with left beyond right. A region
    // added here must keep clear of rows 1 and 4, which the checks below expect untouched.
    const Region regions[] = {{2, 3, 3, 8}, {3, 2, 3, 8}, {2, 3, 8, 3}};
    for (const Region& g : regions) {
        for (const Op& op : ops) {
            for (int n : {0, 1, 9999, -9999}) {
                std::string what = std::string(op.what) + " " + std::to_string(n) + " region " +
                                   std::to_string(g.top) + ".." + std::to_string(g.bottom) +
                                   " margins " + std::to_string(g.left) + ".." +
                                   std::to_string(g.right);
                // Opened fully so that fill and the cursor move are not limited by the last region
                // tried; the region under test is set only once the cursor stands at (2, 4).
                set_scroll_region(1, kRows);
                set_margins(1, kCols);
                fill();
                move_cursor(2, 4);
                set_scroll_region(g.top, g.bottom);
                set_margins(g.left, g.right);
                op.run(n);
                expect_sentinels(what);
                // Row 1 and row 4 lie outside every region tried.
                EXPECT_EQ(row_text(1, 1, kCols), kInitial[0]) << what;
                EXPECT_EQ(row_text(4, 1, kCols), kInitial[3]) << what;
                // Inverted margins such as 8..3 leave no fixed columns outside them, so the side
                // checks apply only to 3..8. There columns 1 and 2 of row 2 must still read "kl",
                // and columns 9 and 10 of row 3 "CD".
                if (g.left <= g.right) {
                    EXPECT_EQ(row_text(2, 1, 2), "kl") << what << ": left of the margins";
                    EXPECT_EQ(row_text(3, 9, 2), "CD") << what << ": right of the margins";
                }
            }
        }
    }
}

TEST_F(ScreenOpsTest, EraseAreaRunsAndKinds) {
    struct Case {
        const char* what;
        // An erase kind, optionally combined with flag bits such as the backward flag.
        int kind;
        const char* expect;  // row 1 after erasing columns 2..9 with cells 4 and 7 protected
    };
    // Protecting d and g splits columns 2..9 into the runs 2..3, 5..6 and 8..9. The first-run kind
    // clears b and c and stops; backwards it starts from the right and clears h and i.
    const Case cases[] = {
        {"kind 3 erases protected cells", erase_kind_all, "a        j"},
        {"kind 5 skips them", erase_kind_selective, "a  d  g  j"},
        {"kind 6 erases the first run only", erase_kind_first_run, "a  defghij"},
        {"kind 6 backwards erases the last run only", erase_kind_first_run | erase_flag_backward,
         "abcdefg  j"},
        {"kind 7 fills the runs", erase_kind_fill, "a**d**g**j"},
    };
    for (const Case& c : cases) {
        fill();
        protect(1, 4);
        protect(1, 7);
        // Start column 2 and count 8 cover columns 2..9. The '*' shows up only with the fill kind;
        // the other kinds leave blanks although they receive it too.
        erase_area(c.kind, false, false, 1, 2, 8, '*');
        EXPECT_EQ(row_text(1, 1, kCols), c.expect) << c.what;
    }
    // Without protected cells every kind erases the whole range.
    for (const Case& c : cases) {
        // Refilling drops the protection set in the loop above, so the whole range is a single run
        // and even the first-run kinds clear all of it.
        fill();
        erase_area(c.kind, false, false, 1, 2, 8, '*');
        EXPECT_EQ(row_text(1, 1, kCols), c.kind == erase_kind_fill ? "a********j" : "a        j")
            << c.what << ", nothing protected";
    }
    // Cells count as protected through the protect mask as well.
    fill();
    // The cell gets bold but not the protected attribute; it is the mask set next that makes bold
    // count as protection.
    put_attr(cell_offset(1, 5), attr_bold);
    set_protect_mask(attr_bold);
    erase_area(erase_kind_selective, false, false, 1, 2, 8, 0);
    // The mask is global, so it is taken back before anything else is erased.
    set_protect_mask(0);
    EXPECT_EQ(row_text(1, 1, kCols), "a   e    j") << "a cell protected by the mask";
    fill();
    erase_area(erase_kind_all, false, false, 1, -5, 99999, 0);
    EXPECT_EQ(row_text(1, 1, kCols), "          ") << "a range past both ends is clipped";
    EXPECT_EQ(row_text(2, 1, kCols), kInitial[1]) << "to its own line";
    fill();
    erase_area(erase_kind_all, false, false, kRows + 200, 1, 5, 0);
    erase_area(erase_kind_all, false, false, -3, 1, 5, 0);
    EXPECT_EQ(screen()[0], kInitial[0]) << "rows off the buffer change nothing";
}

// Pages of 4 rows, with lines as wide as the screen (the rows lie one after another in the
// planes) or wider.
class BlockEraseTest : public ScreenTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because lay_out then frees the planes and builds them again
        // with this test's own page and line sizes.
        ScreenTest::SetUp();
        lay_out(kCols);
    }

    // Replaces the screen planes: the old ones are freed before the sizes change, and the new ones
    // are allocated from the new sizes. Three pages of 4 rows and 2 status lines make 14 lines.
    // Offsets taken before a call no longer fit after it when the stride differs.
    static void lay_out(int stride) {
        free_screen_planes();
        set_total_lines(3 * kRows + 2);
        set_line_stride(stride);
        size_small_screen();
        ASSERT_TRUE(alloc_screen_planes());
        set_active_page(1);
    }

    // The cells of every line, the status lines with them.
    static int cells_end() { return line_first_cell(get_total_lines()) + get_line_stride(); }

    // State after one erase. Each cell adds six values, in the order character, attribute, ext_a,
    // ext_b, colour, ext_c; the failure message relies on this order to name cell and plane.
    struct Snapshot {
        std::vector<int> cells;
        std::vector<int> lines;
        std::vector<std::vector<int>> repaints;
    };

    // Shared by the repaint hook, which appends {row, col, rows, cols, split}, and by snapshot(),
    // which copies the list.
    static std::vector<std::vector<int>>& repaints() {
        static std::vector<std::vector<int>> calls;
        return calls;
    }

    // The cells the repaint calls ask for, each with whether its run may be split: one call for
    // a block of rows draws what one a row does.
    static std::set<std::tuple<int, int, int>> repainted_cells(
        const std::vector<std::vector<int>>& calls) {
        // A set ignores the order of calls and cells asked for twice. A call {2, 1, 3, 10, 0}
        // gives the same 30 entries as three calls of one row each for rows 2 to 4.
        std::set<std::tuple<int, int, int>> cells;
        for (const std::vector<int>& call : calls)
            for (int r = call[0]; r < call[0] + call[2]; ++r)
                for (int c = call[1]; c < call[1] + call[3]; ++c)
                    cells.insert({r, c, call[4]});
        return cells;
    }

    // Every cell of every plane differs from its neighbours and from an erased cell.
    static void paint(const std::vector<std::pair<int, int>>& protected_cells,
                      const std::vector<int>& double_rows) {
        // Starts from an erased buffer so that line sizes and cell contents from the previous
        // erase cannot leak into this one.
        erase_buffer();
        for (int o = 1; o < cells_end(); ++o) {
            // For cell 11 this gives 'L' in the character plane and 12, 13, 14 and 15 in ext_a,
            // ext_b, colour and ext_c. Those four are never zero, so a plane left unerased stands
            // out.
            put_char(o, 'A' + o % 50);
            // The protected bit is masked out of the pattern, which leaves exactly the cells
            // listed by the case protected.
            put_attr(o, (o * 7) & ~attr_protected & 0xFF);
            put_ext_a(o, 1 + o % 200);
            put_ext_b(o, 2 + o % 100);
            put_color(o, 3 + o % 150);
            put_ext_c(o, 4 + o % 120);
        }
        // Must follow the loop above, since put_attr would overwrite the protection.
        for (auto [row, col] : protected_cells)
            protect(row, col);
        // Rows are turned into lines of the active page, so page 1 has to be active when this
        // runs.
        for (int row : double_rows)
            set_line_size(row_to_line(row), line_double_width);
        // Cleared last, so that the list holds only what the erase under test asks for.
        repaints().clear();
    }

    // Reads every page, the status lines and, with wide lines, the cells past the screen edge, so
    // that an erase spilling out of its range is caught.
    static Snapshot snapshot() {
        Snapshot s;
        for (int o = 1; o < cells_end(); ++o)
            s.cells.insert(s.cells.end(), {get_char(o), get_attr(o), get_ext_a(o), get_ext_b(o),
                                           get_color(o), get_ext_c(o)});
        for (int line = 1; line <= get_total_lines(); ++line)
            s.lines.push_back(get_line_size(line));
        s.repaints = repaints();
        return s;
    }
};

TEST_F(BlockEraseTest, WholeRowsEraseAsRowByRow) {
    hook::repaint_cells.override_with([](int row, int col, int rows, int cols, bool split) {
        repaints().push_back({row, col, rows, cols, split ? 1 : 0});
    });
    using Cells = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        int kind;
        int first_row, first_col, last_row, last_col;  // on page 1; last_row 0: page 2's end
        Cells protected_cells;
        std::vector<int> double_rows;
        bool hp_format;
    };
    // Each entry varies one thing: where the range starts and ends, which cells are protected,
    // which rows are double width, or the flags. Ranges are inclusive at both ends.
    const Case cases[] = {
        {"whole page", erase_kind_all, 1, 1, 4, 10, {}, {}, false},
        {"from mid row to the end", erase_kind_all, 2, 4, 4, 10, {}, {}, false},
        {"from home to mid row", erase_kind_all, 1, 1, 3, 5, {}, {}, false},
        {"partial rows at both ends", erase_kind_all, 1, 6, 4, 2, {}, {}, false},
        {"protected cells erased", erase_kind_all, 1, 1, 4, 10, {{2, 3}, {4, 10}}, {}, false},
        {"double-width lines reset", erase_kind_all, 1, 1, 4, 10, {}, {2, 3}, false},
        {"double-width lines kept row-wise", erase_kind_all | erase_flag_rowwise, 1, 1, 4, 10,
         {}, {1, 4}, false},
        {"backwards", erase_kind_all | erase_flag_backward, 1, 5, 4, 6, {}, {3}, false},
        {"selective, nothing protected", erase_kind_selective, 1, 1, 4, 10, {}, {2}, false},
        {"selective keeps protected cells", erase_kind_selective, 1, 1, 4, 10, {{3, 1}, {3, 10}},
         {}, false},
        {"selective backwards", erase_kind_selective | erase_flag_backward, 1, 1, 4, 10,
         {{2, 5}}, {}, false},
        {"first run", erase_kind_first_run, 1, 1, 4, 10, {{2, 5}}, {}, false},
        {"first run, nothing protected", erase_kind_first_run, 2, 1, 4, 10, {}, {}, false},
        {"erasable keeps protected cells", erase_kind_erasable, 1, 1, 4, 10, {{1, 1}}, {4},
         false},
        {"erasable, nothing protected", erase_kind_erasable, 1, 1, 4, 10, {}, {4}, false},
        {"fill", erase_kind_fill, 1, 1, 4, 10, {{4, 4}}, {}, false},
        {"over two pages", erase_kind_all, 3, 2, 0, 0, {}, {1}, false},
        {"HP format blanks characters only", erase_kind_all, 1, 1, 4, 10, {}, {1}, true},
    };
    for (int stride : {kCols, 2 * kCols}) {
        for (const Case& c : cases) {
            lay_out(stride);
            // Offsets depend on the stride, so they are computed after lay_out.
            const int first = cell_offset(c.first_row, c.first_col);
            const int last =
                c.last_row == 0 ? page_last_cell(2) : cell_offset(c.last_row, c.last_col);
            // Switched on before the first erase and off only after the second, so that both ways
            // of erasing run under the same mode.
            if (c.hp_format)
                store_term_mode_on(209);
            paint(c.protected_cells, c.double_rows);
            erase_in_page(c.kind, first, last, '*');
            const Snapshot at_once = snapshot();
            // A range that runs on into page 2 must still leave page 1 active; the paint that
            // follows relies on it.
            EXPECT_EQ(get_active_page(), 1) << c.what;
            // Guards the later comparison, which would also pass if neither way had asked for a
            // repaint.
            EXPECT_FALSE(at_once.repaints.empty()) << c.what;

            // The same erase made row by row.
            paint(c.protected_cells, c.double_rows);
            // Used only to recognise the plain kind; erase_area still gets c.kind with its flags.
            const int kind = c.kind & erase_kind_mask;
            const bool all = kind == erase_kind_all;
            const bool backward = c.kind & erase_flag_backward;
            for (int p = 1; p <= (c.last_row == 0 ? 2 : 1); ++p) {
                set_active_page(p);
                // Only page 1 starts at the case's own first cell; page 2 is erased from home.
                // "Over two pages" from (3, 2) takes rows 3 and 4 of page 1, then all four rows of
                // page 2.
                const int r1 = p == 1 ? c.first_row : 1;
                const int c1 = p == 1 ? c.first_col : 1;
                const int r2 = c.last_row == 0 ? kRows : c.last_row;
                const int c2 = c.last_row == 0 ? kCols : c.last_col;
                for (int r = r1; r <= r2; ++r) {
                    int from = r == r1 ? c1 : 1;
                    int to = r == r2 ? c2 : kCols;
                    // Backwards, the end rows are mirrored. From (1, 5) to (4, 6), row 1 loses
                    // columns 1..5, rows 2 and 3 are erased whole and row 4 loses columns 6..10. A
                    // range within one row keeps its plain bounds.
                    if (backward && r1 != r2 && r == r1)
                        std::tie(from, to) = std::pair(1, c1);
                    else if (backward && r1 != r2 && r == r2)
                        std::tie(from, to) = std::pair(c2, kCols);
                    // The second argument is set for the erase-all kind only, and the third for
                    // page 1 only, the page that was active during the single call. The count
                    // includes both end columns.
                    erase_area(c.kind, all, p == 1, r, from, to - from + 1, '*');
                }
            }
            // The loop may end on page 2; without this the next paint would mark rows of the wrong
            // page.
            set_active_page(1);
            const Snapshot by_rows = snapshot();
            store_term_mode_off(209);

            const std::string what = std::string(c.what) + ", lines of " + std::to_string(stride);
            EXPECT_EQ(at_once.lines, by_rows.lines) << what;
            EXPECT_EQ(repainted_cells(at_once.repaints), repainted_cells(by_rows.repaints))
                << what;
            // Fatal on a mismatch, because the loop below indexes both lists by the size of the
            // first.
            ASSERT_EQ(at_once.cells.size(), by_rows.cells.size());
            for (size_t i = 0; i < at_once.cells.size(); ++i)
                ASSERT_EQ(at_once.cells[i], by_rows.cells[i])
                    << what << ": cell " << i / 6 + 1 << ", plane " << i % 6;
        }
    }
    // A whole page by hand: blanks in the normal colour, no rendition, single-width lines.
    paint({{2, 2}}, {1, 2, 3, 4});
    // Comparing two ways of erasing cannot reveal an error they share, so this page is held
    // against literal values. The protected cell (2, 2) has to go blank as well.
    erase_in_page(erase_kind_all, page_first_cell(1), page_last_cell(1), 0);
    for (int r = 1; r <= kRows; ++r) {
        EXPECT_EQ(get_line_size(row_to_line(r)), line_single) << "row " << r;
        EXPECT_EQ(row_text(r, 1, kCols), std::string(kCols, ' ')) << "row " << r;
        for (int col = 1; col <= kCols; ++col) {
            const int o = cell_offset(r, col);
            // The combined value is zero only when each of the four planes is zero.
            EXPECT_EQ(get_attr(o) | get_ext_a(o) | get_ext_b(o) | get_ext_c(o), 0);
        }
    }
    const int next_page = page_first_cell(2);
    EXPECT_EQ(get_char(next_page), 'A' + next_page % 50) << "the next page is left alone";
}

TEST_F(ScreenOpsTest, WriteCellsStampsTheRenditionAndStaysOnItsLine) {
    const uint8_t text[] = {'X', 'Y', 'Z'};
    cur_attr(attr_bold);
    cur_color(0x47);
    // Returns the number of cells written. Starting at column 3, X, Y and Z replace m, n and o.
    EXPECT_EQ(write_cells(2, 3, text, 3), 3);
    EXPECT_EQ(row_text(2, 1, kCols), "klXYZpqrst");
    EXPECT_EQ(get_attr(cell_offset(2, 4)), attr_bold);
    EXPECT_EQ(get_color(cell_offset(2, 5)), 0x47);
    // The cell just after the run keeps its plain attribute, so the stamp ends with the text.
    EXPECT_EQ(get_attr(cell_offset(2, 6)), 0);
    EXPECT_EQ(get_repeat_byte(), 'Z');

    cur_attr(attr_reverse);
    cur_reverse_color(0x74);
    write_cells(2, 1, text, 1);
    EXPECT_EQ(get_color(cell_offset(2, 1)), 0x74) << "reverse text takes the reverse colour";

    // A run longer than its line ends at the line's end; a longer run than the working array
    // is cut.
    std::vector<uint8_t> many(1000, 'q');
    // The limit here is the stored line of 200 cells, not the ten columns on show: from column 199
    // only two cells remain. The 'E' in row 4 shows that the rest did not run on into the next
    // line.
    EXPECT_EQ(write_cells(3, 199, many.data(), 1000), 2);
    EXPECT_EQ(get_char(cell_offset(4, 1)), 'E');
    EXPECT_EQ(write_cells(0, 1, text, 3), 0) << "no history row";
    // Column 201 is one past the end of the line.
    EXPECT_EQ(write_cells(3, 201, text, 3), 0);
    EXPECT_EQ(write_cells(3, 1, text, 0), 0);
}

TEST_F(ScreenOpsTest, WriteCellsInInsertModeAndRightToLeft) {
    const uint8_t text[] = {'X', 'Y'};
    struct Case {
        const char* what;
        std::function<void()> setup;
        int row, col;
        // Counts the cells changed, not the characters given: inserting at column 3 shifts
        // everything up to column 10, which makes 8. Right to left without insert it is just the
        // cells written.
        int result;
        const char* expect;  // the row written
    };
    const Case cases[] = {
        {"insert shifts the room right", [] { store_term_mode_on(TM_INSERT); }, 1, 3, 8,
         "abXYcdefgh"},
        {"insert outside the region shifts up to the screen width",
         [] {
             // Row 1 lies outside region 2..3, so the right margin at 5 does not stop the shift
             // and the result equals the plain insert.
             store_term_mode_on(TM_INSERT);
             set_scroll_region(2, 3);
             set_margins(1, 5);
         },
         1, 3, 8, "abXYcdefgh"},
        {"right to left writes backwards from the start",
         [] { store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN); }, 1, 5, 2, "abcYXfghij"},
        {"right to left insert shifts the cells before the start left",
         [] {
             // X lands in column 5 and Y in column 4, while c, d and e move to columns 1..3 and a
             // and b fall off the left edge. Columns 1 to 5 change, hence 5.
             store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
             store_term_mode_on(TM_INSERT);
         },
         1, 5, 5, "cdeYXfghij"},
        {"right to left stops at column 1", [] { store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN); },
         1, 1, 1, "Xbcdefghij"},
    };
    for (const Case& c : cases) {
        // The two writing modes outlast a case and would combine with the next one's setup.
        store_term_mode_off(TM_INSERT);
        store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
        set_scroll_region(1, kRows);
        set_margins(1, kCols);
        fill();
        c.setup();
        EXPECT_EQ(write_cells(c.row, c.col, text, 2), c.result) << c.what;
        EXPECT_EQ(row_text(c.row, 1, kCols), c.expect) << c.what;
        expect_sentinels(c.what);
    }
}

TEST_F(ScreenOpsTest, WyseWritingOverProtectedCellsWithErasureKeepsThem) {
    use_class(class_wyse);
    store_term_mode_on(mode_erasure);
    protect(1, 2);
    cur_attr(attr_underline);
    const uint8_t text[] = {'X', 'Y', 'Z'};
    write_cells(1, 1, text, 3);
    // Y is used up on the protected cell without being shown; it does not slide on to the next
    // free column, so Z still lands in column 3.
    EXPECT_EQ(row_text(1, 1, 4), "XbZd");
    // The protected cell keeps its character and its protection but does take on the new
    // underline.
    EXPECT_EQ(get_attr(cell_offset(1, 2)), attr_underline | attr_protected);
    EXPECT_EQ(get_attr(cell_offset(1, 3)), attr_underline);
}

TEST_F(ScreenOpsTest, LineSizeChangesRepaintTheirRow) {
    static int repainted_row;
    repainted_row = 0;
    hook::repaint_cells.override_with(
        [](int row, int, int, int, bool) { repainted_row = row; });
    set_line_size_at(row_to_line(3), line_double_width);
    EXPECT_EQ(get_line_size(row_to_line(3)), line_double_width);
    EXPECT_EQ(repainted_row, 3);
    // Rows are counted from 1, so 0 means the hook was not called.
    repainted_row = 0;
    set_line_size_at(row_to_line(3), line_double_width);
    EXPECT_EQ(repainted_row, 0) << "no change, no repaint";
}

}  // namespace

namespace {

// One entry per printer call, so the tests see how the output was grouped as well as what was
// printed.
std::vector<std::string> printed;

// A filter that passes letters as line codes and digits as printer bytes, and drops the rest.
int fake_print_filter(int code, int32_t* outputs, int* kind) {
    // Compares the low seven bits only, so bits set higher up in the code do not hide a letter or
    // digit.
    int c = code & 0x7F;
    if (c >= '0' && c <= '9') {
        *kind = ibm_print_output_bytes;
    } else if (c >= 'A' && c <= 'Z') {
        *kind = ibm_print_output_line;
    } else {
        // The return value is the number of outputs; with 0, neither outputs nor kind has been
        // written.
        return 0;
    }
    outputs[0] = c;
    return 1;
}

TEST_F(ScreenOpsTest, IbmPrinterSessionsPrintInsteadOfWriting) {
    use_class(class_ibm3270);
    // The test stops here if no conversion object can be made; the tables set up next translate
    // the EBCDIC input. The object is destroyed at the end of the test.
    ASSERT_EQ(create_convert_object(), 1);
    setup_code_tables();
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    printed.clear();
    hook::ibm_transparent_print_char.override_with(&fake_print_filter);
    hook::printer_write_bytes.override_with([](const uint8_t* bytes, int n) {
        printed.push_back("bytes " + std::string(bytes, bytes + n));
    });
    hook::printer_print_line.override_with([](const int32_t* codes, int n) {
        printed.push_back("line " + std::string(codes, codes + n));
    });
    // EBCDIC "AB12@C": letters and digits alternate in kind; "@" yields nothing.
    const uint8_t ebcdic[] = {0xC1, 0xC2, 0xF1, 0xF2, 0x7C, 0xC3};
    // All six bytes count as handled, including "@", which prints nothing.
    EXPECT_EQ(write_cells(1, 1, ebcdic, 6), 6);
    // Neighbouring outputs of one kind go out in a single call and a change of kind starts
    // another: A and B as a line, 1 and 2 as bytes, then C as a line.
    EXPECT_EQ(printed, (std::vector<std::string>{"line AB", "bytes 12", "line C"}));
    EXPECT_EQ(screen()[0], kInitial[0]) << "nothing reaches the screen";
    // One advance for the whole write, not one for each character.
    EXPECT_EQ(hook_call_count("ibm_advance_print_column"), 1);
    destroy_convert_object();
}

// In edit mode a line edit moves the rows down to the first one holding a protected cell
// anywhere in its line (the bottom row counts by its first cell only), whatever marks it.
TEST_F(ScreenOpsTest, LineEditRoomEndsAboveTheFirstProtectedRow) {
    const int stride = get_line_stride();
    // A row of 0 stands for no marked cell. The room counts rows from row 1 down to the one above
    // the blocking row: a mark in row 3 gives 2, and one in row 1 itself gives 0.
    const struct {
        int row, col, attr;
        int room_from_1;
    } cases[] = {
        {0, 0, 0, 4},                             // nothing protected
        {3, 1, attr_protected, 2},                // first cell
        {2, kCols, attr_protected, 1},            // last cell on show
        {3, stride, attr_protected, 2},           // the line's last cell, past the screen
        {2, 33, attr_protected, 1},               // past the first word of the line
        {4, 1, attr_protected, 3},                // the bottom row's first cell
        {4, 2, attr_protected, 4},                // the bottom row's other cells do not count
        {1, 9, attr_protected, 0},                // the row itself
        {3, 40, attr_bold | attr_underline, 2},   // marked as protected by the protect mask
        {3, 40, attr_reverse, 4},                 // not a protecting attribute
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
        // Clears the full stored line, not just the ten columns on show, because some cases leave
        // their mark far past the screen edge.
        for (int r = 1; r <= kRows; ++r)
            for (int col = 1; col <= stride; ++col)
                put_attr(cell_offset(r, col), 0);
        store_term_mode_on(TM_EDIT);
        // Either attribute in the mask is meant to protect, whereas reverse is outside it, so the
        // last case keeps all 4 rows as room.
        set_protect_mask(attr_bold | attr_underline);
        if (c.row > 0)
            put_attr(cell_offset(c.row, c.col), c.attr);
        EXPECT_EQ(line_edit_room(1), c.room_from_1);
        set_protect_mask(0);
    }
}

}  // namespace
