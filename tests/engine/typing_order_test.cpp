#include "engine/typing_order.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "small_screen.h"

namespace {

class TypingOrderTest : public SmallScreenTest {};

TEST_F(TypingOrderTest, StepsWrapAtRowEndsAndAtTheEndOfTheScreen) {
    struct Case {
        const char* name;
        bool rtl;
        bool forward;
        int row, col;
        int to_row, to_col;
        bool wrapped;
    } cases[] = {
        {"next within a row", false, true, 2, 3, 2, 4, false},
        {"next wraps to the next row", false, true, 2, kCols, 3, 1, true},
        {"next wraps from the screen end to the top", false, true, kRows, kCols, 1, 1, true},
        {"previous within a row", false, false, 2, 3, 2, 2, false},
        {"previous wraps to the row above", false, false, 2, 1, 1, kCols, true},
        {"previous wraps from the top to the screen end", false, false, 1, 1, kRows, kCols, true},
        {"right to left: next goes left", true, true, 2, 3, 2, 2, false},
        {"right to left: next wraps to the next row's last column", true, true, 2, 1, 3, kCols,
         true},
        {"right to left: next wraps from the screen end", true, true, kRows, 1, 1, kCols, true},
        {"right to left: previous goes right", true, false, 2, 3, 2, 4, false},
        {"right to left: previous wraps to the row above's first column", true, false, 2, kCols,
         1, 1, true},
        {"right to left: previous wraps from the top", true, false, 1, kCols, kRows, 1, true},
        {"a position off the screen is taken onto it", false, true, 99, 99, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, c.rtl);
        const int offset =
            c.forward ? ibm_next_position(c.row, c.col) : ibm_prev_position(c.row, c.col);
        EXPECT_EQ(typing_position().row, c.to_row);
        EXPECT_EQ(typing_position().col, c.to_col);
        EXPECT_EQ(typing_position().wrapped, c.wrapped);
        EXPECT_EQ(offset, cell_offset(c.to_row, c.to_col));
        // The walk of many cells steps the same way.
        int row = c.row;
        int col = c.col;
        EXPECT_EQ(TypingWalk(c.forward).next(&row, &col), c.wrapped);
        EXPECT_EQ(std::make_pair(row, col), std::make_pair(c.to_row, c.to_col));
    }
}

TEST_F(TypingOrderTest, AWalkOverTheScreenComesBackToItsStart) {
    for (bool rtl : {false, true}) {
        store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, rtl);
        int row = 3;
        int col = 4;
        int steps = 0;
        do {
            ibm_next_position(row, col);
            row = typing_position().row;
            col = typing_position().col;
            ++steps;
        } while (!(row == 3 && col == 4) && steps <= kRows * kCols);
        EXPECT_EQ(steps, kRows * kCols);
    }
}

constexpr int kMark = 0x10;

struct MarkLayout {
    const char* name;
    std::vector<std::pair<int, int>> marks;  // {row, col}
    int other_bits;                          // set on every cell; never a mark
};

const std::vector<MarkLayout>& mark_layouts() {
    static const std::vector<MarkLayout> layouts = {
        {"no mark", {}, 0x01},
        {"one mark", {{3, 4}}, 0},
        {"marks on both sides of a row", {{2, 1}, {2, kCols}}, 0},
        {"marks on the first and the last cell", {{1, 1}, {kRows, kCols}}, 0x04},
        {"a mark beyond the last column is off the screen", {{2, kCols + 1}}, 0},
        {"marks off the screen between marks on it",
         {{1, kCols + 1}, {2, 5}, {2, kCols + 1}, {3, kCols + 1}, {kRows, kCols}},
         0x02},
    };
    return layouts;
}

void lay_out_marks(const MarkLayout& l) {
    for (int r = 1; r <= kRows + 1; ++r)
        for (int c = 1; c <= kCols + 1; ++c)
            put_ext_a(cell_offset(r, c), l.other_bits);
    for (const auto& [r, c] : l.marks)
        put_ext_a(cell_offset(r, c), kMark);
}

// The one-pass search answers what a walk of single steps from the start would meet first.
TEST_F(TypingOrderTest, MarkSearchMeetsWhatAStepByStepWalkMeets) {
    constexpr int mark = kMark;
    for (const MarkLayout& l : mark_layouts()) {
        lay_out_marks(l);
        for (bool rtl : {false, true}) {
            store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, rtl);
            for (bool forward : {true, false}) {
                for (int row = 1; row <= kRows; ++row) {
                    for (int col = 1; col <= kCols; ++col) {
                        SCOPED_TRACE(std::string(l.name) + (rtl ? " rtl" : "") +
                                     (forward ? " forward from " : " backward from ") +
                                     std::to_string(row) + "," + std::to_string(col));
                        int walk_row = row;
                        int walk_col = col;
                        int expected = -1;
                        for (int n = 0; n < kRows * kCols; ++n) {
                            if (get_ext_a(cell_offset(walk_row, walk_col)) & mark) {
                                expected = cell_offset(walk_row, walk_col);
                                break;
                            }
                            forward ? ibm_next_position(walk_row, walk_col)
                                    : ibm_prev_position(walk_row, walk_col);
                            walk_row = typing_position().row;
                            walk_col = typing_position().col;
                        }
                        int found_row = 0;
                        int found_col = 0;
                        const int found = find_ext_a_in_typing_order(row, col, forward, mark,
                                                                     &found_row, &found_col);
                        ASSERT_EQ(found, expected);
                        if (found > 0) {
                            EXPECT_EQ(cell_offset(found_row, found_col), found);
                        }
                    }
                }
            }
        }
    }
}

// The search bounded by a last cell answers what the same walk meets before it has passed that
// cell, and nothing when the walk would meet its mark only later.
TEST_F(TypingOrderTest, BoundedMarkSearchMeetsWhatTheWalkMeetsUpToItsLastCell) {
    for (const MarkLayout& l : mark_layouts()) {
        lay_out_marks(l);
        for (bool rtl : {false, true}) {
            store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, rtl);
            for (int row = 1; row <= kRows; ++row) {
                for (int col = 1; col <= kCols; ++col) {
                    // Every cell of the walk from the start, in order, with the first mark met
                    // up to and including it.
                    int walk_row = row;
                    int walk_col = col;
                    int first_mark = -1;
                    for (int n = 0; n < kRows * kCols; ++n) {
                        if (first_mark < 0 &&
                            (get_ext_a(cell_offset(walk_row, walk_col)) & kMark))
                            first_mark = cell_offset(walk_row, walk_col);
                        SCOPED_TRACE(std::string(l.name) + (rtl ? " rtl" : "") + " from " +
                                     std::to_string(row) + "," + std::to_string(col) +
                                     " to " + std::to_string(walk_row) + "," +
                                     std::to_string(walk_col));
                        int found_row = 0;
                        int found_col = 0;
                        const int found = find_ext_a_in_typing_order_until(
                            row, col, walk_row, walk_col, kMark, &found_row, &found_col);
                        ASSERT_EQ(found, first_mark);
                        if (found > 0) {
                            EXPECT_EQ(cell_offset(found_row, found_col), found);
                        }
                        ibm_next_position(walk_row, walk_col);
                        walk_row = typing_position().row;
                        walk_col = typing_position().col;
                    }
                }
            }
        }
    }
}

}  // namespace
