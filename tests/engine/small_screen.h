// A screen of 4 rows by 10 columns for the screen-operation, control and repaint tests, with
// sentinel cells around it, and a way to run a control sequence as the parser would.
#pragma once

#include <string>
#include <vector>

#include "engine/seq_params.h"
#include "screen_fixture.h"

inline constexpr int kRows = 4;
inline constexpr int kCols = 10;

inline const char* const kInitial[kRows] = {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN"};

// Sizes the screen, its view, scroll region and margins to 4 rows by 10 columns.
inline void size_small_screen() {
    set_screen_cols(kCols);
    set_screen_rows(kRows);
    set_view_rows(kRows);
    set_view_cols(kCols);
    set_scroll_region(1, kRows);
    set_margins(1, kCols);
}

// A screen of 4 rows by 10 columns on the VT buffer (lines of 200 cells), filled with letters,
// with sentinels just beyond the last column and below the last row.
class SmallScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        size_small_screen();
        set_active_page(1);
        fill();
    }

    static void fill() {
        erase_buffer();
        for (int r = 1; r <= kRows; ++r) {
            put_text(r, 1, kInitial[r - 1]);
            put_char(cell_offset(r, kCols + 1), '|');
            put_char(cell_offset(r, 200), '|');
        }
        put_text(kRows + 1, 1, "##########");
    }

    static std::vector<std::string> screen() {
        std::vector<std::string> rows;
        for (int r = 1; r <= kRows; ++r)
            rows.push_back(row_text(r, 1, kCols));
        return rows;
    }

    // Nothing beyond the last column or below the last row has moved.
    static void expect_sentinels(const std::string& what) {
        for (int r = 1; r <= kRows; ++r) {
            EXPECT_EQ(get_char(cell_offset(r, kCols + 1)), '|') << what << " row " << r;
            EXPECT_EQ(get_char(cell_offset(r, 200)), '|') << what << " row " << r;
        }
        EXPECT_EQ(row_text(kRows + 1, 1, kCols), "##########") << what;
    }
};

// Runs a control-sequence handler as the parser would, with the parameter text given (a
// leading "?" is the prefix).
inline void run_sequence(void (*handler)(), const char* params) {
    seq_clear_params();
    seq_parse_params(params);
    handler();
}

inline void protect(int row, int col) { put_attr(cell_offset(row, col), attr_protected); }
