#include "engine/repaint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cell_metrics.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/screen_ops.h"
#include "settings/hooks.h"
#include "road_fixture.h"
#include "small_screen.h"
#include "support/fake_clock.h"

namespace {

constexpr int mode_deferred_repaint = 152;
constexpr int mode_labels_line = 321;
constexpr int mode_repaint_off = 204;
constexpr int mode_attribute_cells = 310;

class RepaintTest : public SmallScreenTest {
protected:
    void SetUp() override {
        SmallScreenTest::SetUp();
        exchange_batch_flag(1);
        bridge.clear();
    }

    // Repaints the whole small screen and answers the cells drawn.
    int repaint_all() {
        bridge.clear();
        repaint_cells(1, 1, kRows, kCols, true);
        return bridge.cells_drawn();
    }
};

TEST_F(RepaintTest, ComparingDrawsOnlyWhatChanged) {
    EXPECT_EQ(repaint_all(), kRows * kCols) << "the first repaint has nothing to compare with";
    EXPECT_EQ(repaint_all(), 0) << "an unchanged screen draws nothing";

    put_char(cell_offset(2, 5), 'Z');
    EXPECT_EQ(repaint_all(), 1);
    ASSERT_EQ(bridge.runs.size(), 1u);
    EXPECT_EQ(bridge.calls[0], "draw_cells 2 5 1 Z");

    // Two changes in one row draw the stretch between them.
    put_char(cell_offset(3, 2), '1');
    put_char(cell_offset(3, 6), '2');
    EXPECT_EQ(repaint_all(), 5);

    // A new scroll-region height redraws everything once, then comparing resumes.
    set_scroll_region(1, 3);
    EXPECT_EQ(repaint_all(), kRows * kCols);
    EXPECT_EQ(repaint_all(), 0);
    set_margins(2, 9);
    EXPECT_EQ(repaint_all(), kRows * kCols) << "so does a new margin width";
    EXPECT_EQ(repaint_all(), 0);

    // A row whose line size changed is drawn whole.
    set_line_size(row_to_line(4), line_double_width);
    EXPECT_EQ(repaint_all(), kCols / 2);
    EXPECT_EQ(bridge.runs[0].line_attr, line_double_width);
    EXPECT_EQ(repaint_all(), 0);

    // Without the host-batch flag every repaint draws.
    exchange_batch_flag(0);
    EXPECT_EQ(repaint_all(), 3 * kCols + kCols / 2);
}

TEST_F(RepaintTest, DeferredRepaintsAreDrawnOnceWhenTheBurstEnds) {
    repaint_all();
    bridge.clear();
    repaint_defer_begin();
    // The same cell written three times, and a second cell further on.
    for (char c : {'a', 'b', 'c'}) {
        put_char(cell_offset(2, 3), c);
        repaint_cells(2, 3, 1, 1, true);
    }
    put_char(cell_offset(4, 7), 'd');
    repaint_cells(4, 7, 1, 1, true);
    repaint_defer_begin();  // brackets nest
    repaint_defer_end();
    EXPECT_EQ(bridge.cells_drawn(), 0) << "nothing is drawn inside the burst";
    repaint_defer_end();
    // The bounding rectangle is compared with what is on show: only the two cells are drawn,
    // each with its last character.
    ASSERT_EQ(bridge.runs.size(), 2u);
    EXPECT_EQ(bridge.calls[0], "draw_cells 2 3 1 c");
    EXPECT_EQ(bridge.calls[1], "draw_cells 4 7 1 d");
    EXPECT_EQ(repaint_all(), 0);

    // A layout change inside the burst still draws the whole rectangle.
    repaint_defer_begin();
    put_char(cell_offset(1, 1), 'e');
    repaint_cells(1, 1, 1, 1, true);
    set_scroll_region(1, 3);
    repaint_cells(3, 3, 1, 1, true);
    bridge.clear();
    repaint_defer_end();
    EXPECT_EQ(bridge.cells_drawn(), 3 * 3);
}

TEST_F(RepaintTest, WholeRefreshesInABurstAreDrawnOnceWhenItEnds) {
    repaint_all();
    bridge.clear();
    refresh_screen_whole();
    EXPECT_EQ(bridge.cells_drawn(), kRows * kCols) << "outside a burst: at once, whole";
    EXPECT_EQ(exchange_batch_flag(1), 1) << "the host-batch flag is put back";

    bridge.clear();
    repaint_defer_begin();
    // A flash: reverse screen on and straight off again.
    refresh_screen_whole();
    put_char(cell_offset(3, 3), 'x');
    repaint_cells(3, 3, 1, 1, true);
    refresh_screen_whole();
    EXPECT_EQ(bridge.cells_drawn(), 0) << "nothing is drawn inside the burst";
    repaint_defer_end();
    EXPECT_EQ(bridge.cells_drawn(), kRows * kCols) << "once, whole, at its end";
    EXPECT_EQ(get_char(cell_offset(3, 3)), 'x');
    EXPECT_EQ(repaint_all(), 0) << "the shadow holds what is on show";
}

TEST_F(RepaintTest, ErasedRunsInABurstAreDrawnWhenItEnds) {
    protect(3, 4);
    repaint_all();
    bridge.clear();
    repaint_defer_begin();
    erase_area(erase_kind_selective, false, true, 2, 1, kCols, 0);
    erase_area(erase_kind_selective, false, true, 3, 1, kCols, 0);
    EXPECT_EQ(bridge.cells_drawn(), 0);
    repaint_defer_end();
    // Row 2 whole; row 3 but its protected cell, which kept its letter.
    EXPECT_EQ(bridge.cells_drawn(), 2 * kCols - 1);
    EXPECT_EQ(row_text(3, 1, kCols), "   x      ");
    EXPECT_EQ(repaint_all(), 0);
}

TEST_F(RepaintTest, DeferredCellsAreDrawnBeforeTheActivePageChanges) {
    set_page_count(2);
    repaint_all();
    bridge.clear();
    repaint_defer_begin();
    put_char(cell_offset(2, 2), 'p');
    repaint_cells(2, 2, 1, 1, true);
    // The host writes on to another page; what it wrote on the page on show must not be lost.
    set_active_page(2);
    EXPECT_EQ(bridge.cells_drawn(), 1);
    put_char(cell_offset(3, 3), 'q');
    repaint_cells(3, 3, 1, 1, true);  // not on show
    set_active_page(1);
    repaint_defer_end();
    EXPECT_EQ(bridge.cells_drawn(), 1);
    EXPECT_EQ(bridge.calls[0], "draw_cells 2 2 1 p");
}

TEST_F(RepaintTest, RunsAreCutByLooks) {
    fill_attr(cell_offset(1, 4), 3, attr_bold);
    put_char(cell_offset(1, 9), 14);  // a code with low byte 14 stands alone
    put_char(cell_offset(1, 10), 0x80E);
    exchange_batch_flag(0);
    repaint_cells(1, 1, 1, kCols, true);
    std::vector<std::string> runs;
    for (const auto& r : bridge.runs)
        runs.push_back(std::to_string(r.col) + ":" + std::to_string(r.n) + ":" +
                       std::to_string(r.attr) + ":" + std::to_string(r.font_selector));
    EXPECT_EQ(runs, (std::vector<std::string>{"1:3:0:0", "4:3:8:0", "7:2:0:0", "9:1:0:0",
                                              "10:1:0:8"}));

    bridge.clear();
    repaint_cells(1, 1, 1, kCols, false);
    ASSERT_EQ(bridge.runs.size(), 1u) << "unsplit, a row is one run";
    EXPECT_EQ(bridge.runs[0].n, kCols);
}

TEST_F(RepaintTest, ComparedRepaintsKeepTheWindowLikeTheScreen) {
    // A row of odd width with runs of several looks; after each change the runs drawn, laid over
    // what was drawn before, show the screen, and only the cells from the first to the last
    // change of a run are drawn.
    constexpr int cols = 37;
    set_screen_cols(cols);
    set_view_cols(cols);
    set_margins(1, cols);
    put_text(1, 1, std::string(cols, ' '));
    fill_attr(cell_offset(1, 5), 5, attr_bold);
    put_char(cell_offset(1, 12), 14);  // a code with low byte 14 stands alone
    put_char(cell_offset(1, 16), 0x841);
    put_char(cell_offset(1, 17), 0x842);
    struct Shown {
        char text;
        int attr, color, font;
    };
    std::vector<Shown> window(cols + 1);
    auto lay_over = [&] {
        for (const auto& r : bridge.runs)
            for (int k = 0; k < r.n; ++k)
                window[static_cast<size_t>(r.col + k)] = {r.text[static_cast<size_t>(k)], r.attr,
                                                          r.color, r.font_selector};
    };
    auto expect_window_shows_screen = [&](const std::string& what) {
        for (int c = 1; c <= cols; ++c) {
            const int o = cell_offset(1, c);
            const int code = get_char(o);
            const char text = code < 32 || code > 126 ? '?' : static_cast<char>(code);
            const Shown& w = window[static_cast<size_t>(c)];
            EXPECT_EQ(w.text, text) << what << " column " << c;
            EXPECT_EQ(w.font, (code & 0x800) >> 8) << what << " column " << c;
            EXPECT_EQ(w.attr, get_attr(o)) << what << " column " << c;
            EXPECT_EQ(w.color, get_color(o)) << what << " column " << c;
        }
    };
    repaint_cells(1, 1, 1, cols, true);
    lay_over();
    expect_window_shows_screen("first repaint");

    struct Case {
        const char* what;
        void (*change)();
        int drawn;
    };
    const Case cases[] = {
        {"a letter inside a long blank run", [] { put_char(cell_offset(1, 25), 'x'); }, 1},
        {"the middle of the bold run", [] { put_char(cell_offset(1, 7), 'y'); }, 1},
        {"the first cell of the bold run", [] { put_char(cell_offset(1, 5), 'z'); }, 1},
        {"a stretch's attribute", [] { fill_attr(cell_offset(1, 20), 4, attr_underline); }, 4},
        {"the last column", [] { put_char(cell_offset(1, cols), 'q'); }, 1},
        {"the cell after one that stands alone", [] { put_char(cell_offset(1, 13), 'r'); }, 1},
        {"the cell that stands alone", [] { put_char(cell_offset(1, 12), 0x10E); }, 1},
        {"a cell of another font", [] { put_char(cell_offset(1, 17), 0x843); }, 1},
        {"a colour alone", [] { put_color(cell_offset(1, 30), 0x21); }, 1},
        {"an extension byte alone", [] { put_ext_a(cell_offset(1, 31), 3); }, 1},
        {"two changes in one run", [] {
             put_char(cell_offset(1, 26), 'a');
             put_char(cell_offset(1, 29), 'b');
         }, 4},
        {"changes in runs far apart", [] {
             put_char(cell_offset(1, 1), 'c');
             put_char(cell_offset(1, 36), 'd');
         }, 2},
        {"a cell put back as it was shown", [] {
             put_char(cell_offset(1, 2), 'e');
             put_char(cell_offset(1, 2), ' ');
         }, 0},
    };
    for (const Case& c : cases) {
        c.change();
        bridge.clear();
        repaint_cells(1, 1, 1, cols, true);
        EXPECT_EQ(bridge.cells_drawn(), c.drawn) << c.what;
        lay_over();
        expect_window_shows_screen(c.what);
    }
}

TEST_F(RepaintTest, RunsBeyondTheShadowAreDrawnWhole) {
    set_screen_cols(150);
    set_view_cols(150);
    put_text(1, 1, std::string(150, 'w'));
    repaint_cells(1, 1, 1, 150, true);
    EXPECT_EQ(bridge.cells_drawn(), 150);
    bridge.clear();
    repaint_cells(1, 1, 1, 150, true);
    EXPECT_EQ(bridge.cells_drawn(), 150) << "a run past column 132 is not compared";
}

TEST_F(RepaintTest, WhatIsNotOnShowIsNotDrawn) {
    set_page_count(6);
    set_active_page(2);
    repaint_cells(1, 1, kRows, kCols, true);
    EXPECT_EQ(bridge.cells_drawn(), 0) << "the active page is not the one shown";
    put_text(get_total_lines(), 1, "status");
    repaint_cells(get_total_lines(), 1, 1, 6, true);
    ASSERT_EQ(bridge.runs.size(), 1u) << "a status row is always drawn";
    EXPECT_EQ(bridge.runs[0].row, kRows + 1);
    set_active_page(1);

    bridge.clear();
    repaint_cells(1, 1, 99999, 99999, true);
    EXPECT_EQ(bridge.cells_drawn(), kRows * kCols) << "clipped to the view";
    bridge.clear();
    repaint_cells(3, 1, 0, kCols, true);
    repaint_cells(3, 1, 1, -4, true);
    EXPECT_EQ(bridge.cells_drawn(), 0);

    store_term_mode_on(mode_deferred_repaint);
    bridge.clear();
    redraw_all();
    EXPECT_EQ(bridge.cells_drawn(), 0);
    EXPECT_EQ(bridge.count("erase_cells 1 1 4 10 0"), 1);
}

TEST_F(RepaintTest, ScrollingRedrawsOnlyTheCellsThatChanged) {
    repaint_all();
    bridge.clear();
    move_cursor(2, 1);
    insert_lines(1);  // rows 2..4 move down one line
    std::vector<std::string> drawn;
    for (const auto& r : bridge.runs)
        drawn.push_back(std::to_string(r.row) + ":" + std::to_string(r.col) + ":" +
                        std::to_string(r.n));
    // What the window showed of rows 2 and 3 moves with them; only the new blank row is drawn.
    EXPECT_EQ(bridge.count("move_cells 2 1 2 10 1"), 1);
    EXPECT_EQ(drawn, (std::vector<std::string>{"2:1:10"}));
    bridge.clear();
    move_cursor(1, 3);
    insert_chars(2);
    EXPECT_EQ(bridge.cells_drawn(), 8) << "columns 3 to 10 of row 1";
}

TEST_F(RepaintTest, HistoryLinesShowAboveTheRegion) {
    ASSERT_TRUE(create_history_object());
    History* h = history_object();
    history_set_capacity(h, 1);
    for (const char* line : {"old one", "old two"}) {
        std::vector<int32_t> codes(line, line + std::string(line).size());
        history_store_line(h, codes.data(), nullptr, 0, static_cast<int>(codes.size()));
    }
    history_seek(h, 2);
    bridge.clear();
    redraw_all();
    std::vector<std::string> rows(kRows + 1);
    for (const auto& r : bridge.runs)
        rows[r.row] += r.text;
    EXPECT_EQ(rows[1], "old one   ");
    EXPECT_EQ(rows[2], "old two   ");
    EXPECT_EQ(rows[3], kInitial[0]);
    EXPECT_EQ(rows[4], kInitial[1]);
    destroy_history_object();
}

TEST_F(RepaintTest, PagesAndPanning) {
    set_page_count(6);
    store_term_mode_on(TM_PAGE_COUPLING);
    move_cursor(3, 4);
    go_to_page(0);
    go_to_page(7);
    EXPECT_EQ(get_active_page(), 1);
    EXPECT_EQ(get_display_page(), 1);
    go_to_page(2);
    EXPECT_EQ(get_active_page(), 2);
    EXPECT_EQ(get_display_page(), 2);
    EXPECT_EQ(get_cursor_row(), 1) << "page 2's own cursor";
    go_to_page(1);
    EXPECT_EQ(get_cursor_row(), 3);
    EXPECT_EQ(get_cursor_col(), 4);

    set_screen_cols(30);
    pan_view_right(5);
    EXPECT_EQ(get_view_left(), 6);
    pan_view_right(9999);
    EXPECT_EQ(get_view_left(), 21);
    pan_view_left(-3);
    EXPECT_EQ(get_view_left(), 21);
    pan_view_left(9999);
    EXPECT_EQ(get_view_left(), 1);
    EXPECT_EQ(hook_call_count("sys_update_hscroll"), 3);
}

TEST_F(RepaintTest, FrameAroundTheGrid) {
    // The bands beside the grid are counted, not painted.
    hook::draw_printer_session_panel.override_with([](int, int, int, int) {});
    // Window 200 x 120, grid of 10 x 4 cells of 16 x 20 at (20, 10).
    const int32_t m[cell_metrics_count] = {200, 120, 160, 80, 16, 20, 20, 20, 180, 10, 30, 90};
    set_cell_metrics(m);
    store_term_mode_on(TM_SHOW_FRAME);
    layout_screen();
    EXPECT_EQ(bridge.calls,
              (std::vector<std::string>{
                  "fill_rect 0 0 200 4 0xC0C0C0",
                  "fill_rect 0 96 200 24 0xC0C0C0",
                  "fill_rect 0 4 14 92 0xC0C0C0",
                  "fill_rect 186 4 14 92 0xC0C0C0",
                  "draw_frame 14 4 172 92 0 1 0xFFFFFF 0x808080",
                  "draw_frame 14 4 172 92 1 2 0xC0C0C0 0xC0C0C0",
                  "draw_frame 14 4 172 92 3 1 0x808080 0xFFFFFF",
              }));
    EXPECT_EQ(hook_call_count("draw_printer_session_panel"), 4);

    bridge.clear();
    hooks_reset_log();
    store_term_mode_off(TM_SHOW_FRAME);
    store_term_mode_on(TM_GRAPHICAL_LOOK);
    layout_screen();
    EXPECT_EQ(bridge.count("draw_frame 13 7 174 66 "), 3);
    EXPECT_EQ(bridge.count("draw_frame 13 77 174 26 "), 3);
    EXPECT_EQ(bridge.count("draw_frame 13 7 174 66 0 1 0xFFFFFF 0x000000"), 1);
    EXPECT_EQ(hook_call_count("draw_printer_session_panel"), 7);
}

TEST_F(RepaintTest, CellsAndPixels) {
    const int32_t m[cell_metrics_count] = {200, 120, 160, 80, 16, 20, 20, 20, 180, 10, 30, 90};
    set_cell_metrics(m);
    int x = 0, y = 0;
    cell_to_pixel(2, 3, &x, &y, 0);
    EXPECT_EQ(x, 52);
    EXPECT_EQ(y, 30);
    cell_to_pixel(2, 3, &x, &y, 1);
    EXPECT_EQ(x, 84) << "double width";
    store_term_mode_on(mode_labels_line);
    cell_to_pixel(1, 1, &x, &y, 0);
    EXPECT_EQ(y, 30) << "one cell below the grid top with the labels line";
    store_term_mode_off(mode_labels_line);

    int row = 0, col = 0;
    pixel_to_cell(52, 30, &row, &col, 0);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 3);
    pixel_to_cell(5000, 35, &row, &col, 0);
    EXPECT_EQ(col, kCols + 1) << "columns stop one past the view";
    EXPECT_TRUE(point_in_view(20, 10));
    EXPECT_FALSE(point_in_view(180, 10));

    int32_t zero[cell_metrics_count] = {};
    set_cell_metrics(zero);
    pixel_to_cell(52, 30, &row, &col, 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
}

TEST_F(RepaintTest, FontTablesDeleteTheirFonts) {
    static int freed;
    freed = 0;
    FontTable table;
    font_table_init(&table, [](void* font) {
        ++freed;
        delete static_cast<int*>(font);
    });
    table.fonts[0][0] = new int(1);
    table.fonts[2][4] = new int(2);
    font_table_free(&table);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(table.fonts[2][4], nullptr);
}

// What the window shows, as the bridge's requests drew and moved it: each window row's line size
// (that of its last run) and each column's character, attribute and colour.
class WindowModel {
public:
    struct Cell {
        char text = 0;
        int attr = -1;
        int color = -1;
    };
    static constexpr int max_rows = 64;
    static constexpr int max_cols = 300;

    // Lays the requests recorded since the last call over the model and clears them.
    void take(RecordingBridge& bridge) {
        size_t run = 0;
        for (const std::string& call : bridge.calls) {
            if (call.rfind("draw_cells ", 0) == 0) {
                draw(bridge.runs[run++]);
                continue;
            }
            int row = 0, col = 0, rows = 0, cols = 0, drow = 0;
            if (std::sscanf(call.c_str(), "move_cells %d %d %d %d %d", &row, &col, &rows, &cols,
                            &drow) == 5)
                move(row, col, rows, cols, drow);
        }
        bridge.clear();
    }

    // The first place where the window does not show the displayed screen, or "".
    std::string unlike_screen() const {
        for (int w = 1; w <= get_view_rows() && w < max_rows; ++w) {
            const int r = get_view_top() + w - 1;
            const int line_attr = get_line_size(row_to_line(r));
            const bool wide = (line_attr & line_double_width) != 0;
            const int lo = wide ? (get_view_left() + 1) / 2 : get_view_left();
            const int hi = std::min(wide ? (get_view_left() + get_view_cols()) / 2
                                         : get_view_left() + get_view_cols() - 1,
                                    get_line_stride());
            const std::string where = "window row " + std::to_string(w);
            if (lines_[w] != line_attr)
                return where + ": line size " + std::to_string(lines_[w]) + " shown, " +
                       std::to_string(line_attr) + " on the screen";
            for (int c = lo; c <= hi && c - lo + 1 < max_cols; ++c) {
                const int o = cell_offset(r, c);
                const int code = get_char(o);
                const char text = code < 32 || code > 126 ? '?' : static_cast<char>(code);
                const Cell& shown = cells_[w][c - lo + 1];
                if (shown.text != text || shown.attr != get_attr(o) || shown.color != get_color(o))
                    return where + " column " + std::to_string(c - lo + 1) + ": '" +
                           std::string(1, shown.text) + "' shown, '" + std::string(1, text) +
                           "' on the screen";
            }
        }
        return "";
    }

private:
    void draw(const RecordingBridge::DrawnRun& r) {
        if (r.row < 1 || r.row >= max_rows)
            return;
        lines_[r.row] = r.line_attr;
        for (int k = 0; k < r.n && r.col + k < max_cols; ++k)
            if (r.col + k >= 1)
                cells_[r.row][r.col + k] = {r.text[static_cast<size_t>(k)], r.attr, r.color};
    }

    // Pixels move as they are: a rectangle narrower than the view moves cells only where its
    // rows show single-width cells at those columns.
    void move(int row, int col, int rows, int cols, int drow) {
        const bool whole = col == 1 && cols == get_view_cols();
        auto one_row = [&](int from) {
            const int to = from + drow;
            if (from < 1 || to < 1 || from >= max_rows || to >= max_rows)
                return;
            if (whole) {
                lines_[to] = lines_[from];
            } else if ((lines_[from] & line_size_mask) != 0 || (lines_[to] & line_size_mask) != 0) {
                ADD_FAILURE() << "columns moved on a row of another line size";
            }
            for (int c = col; c < col + cols && c < max_cols; ++c)
                cells_[to][c] = cells_[from][c];
        };
        for (int k = 0; k < rows; ++k)
            one_row(drow < 0 ? row + k : row + rows - 1 - k);
    }

    std::vector<std::vector<Cell>> cells_ =
        std::vector<std::vector<Cell>>(max_rows, std::vector<Cell>(max_cols));
    std::vector<int> lines_ = std::vector<int>(max_rows, -1);
};

// A stream of host data, the type it is read in and how its reads are cut.
struct ShownStream {
    const char* what;
    int cls;
    std::string bytes;
    int cols = 80;
    bool attribute_cells = false;  // the Wyse attribute cells, whose blocks hold drawing back
};

struct ReadCut {
    const char* what;
    bool smooth;  // smooth scroll: each pass reads a line's worth of bytes
    int piece;    // bytes a read brings at most (0: as much as the pass asks for)
};

std::string lines_of_text(int n, int width) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        while (static_cast<int>(line.size()) < width)
            line += static_cast<char>('a' + (i + static_cast<int>(line.size())) % 26);
        s += line + "\r\n";
    }
    return s;
}

std::string random_bytes(unsigned seed, int n) {
    std::mt19937 gen(seed);
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(gen() & 0xFF);
    return s;
}

const ShownStream shown_streams[] = {
    {"line feeds at the bottom", class_vt220_7bit, lines_of_text(40, 30)},
    {"wraps at the bottom", class_vt220_7bit, "\x1b[20H" + std::string(lines_of_text(30, 70))},
    {"index and reverse index", class_vt220_7bit,
     lines_of_text(24, 20) + "\x1b[24Hx\x1b" "Dy\x1b" "Dz\x1b" "D\x1b[1Hp\x1bMq\x1bMr\x1bM" +
         lines_of_text(3, 10)},
    {"insert and delete lines", class_vt220_7bit,
     lines_of_text(24, 40) + "\x1b[5H\x1b[3Lnew\x1b[10H\x1b[2Mgone\x1b[1L\x1b[20H\x1b[5M" +
         lines_of_text(4, 12)},
    {"a scroll region", class_vt220_7bit,
     lines_of_text(24, 50) + "\x1b[5;15r\x1b[15H" + lines_of_text(12, 33) + "\x1b[r\x1b[24H" +
         lines_of_text(3, 8)},
    {"scroll up and down sequences", class_vt220_7bit,
     lines_of_text(24, 25) + "\x1b[3S\x1b[2T\x1b[4;20r\x1b[5S\x1b[1T\x1b[r" + lines_of_text(2, 9)},
    {"smooth scroll turned off and on", class_vt220_7bit,
     lines_of_text(20, 15) + "\x1b[?4l" + lines_of_text(10, 16) + "\x1b[?4h" +
         lines_of_text(10, 17)},
    {"double-width and double-height lines", class_vt220_7bit,
     lines_of_text(22, 20) + "\x1b#6wide\r\n\x1b#3tall\r\n\x1b#4tall\r\n" + lines_of_text(5, 60) +
         "\x1b[3H\x1b[2L\x1b#6x\x1b[24H\r\n\x1b#6" + lines_of_text(2, 10)},
    {"left and right margins", class_vt220_7bit,
     lines_of_text(24, 70) + "\x1b[?69h\x1b[10;50s\x1b[24;10H" + lines_of_text(6, 35) +
         "\x1b[3;20r\x1b[3;10H\x1b[2L\x1b[2M\x1b[?69l\x1b[r\x1b[24H" + lines_of_text(2, 5)},
    {"a status line", class_vt220_7bit,
     "\x1b[2$~\x1b[1$}status\x1b[0$}" + lines_of_text(30, 20)},
    {"132 columns", class_vt220_7bit, lines_of_text(30, 120), 132},
    {"random bytes on the VT road", class_vt220_7bit, random_bytes(5, 6000)},
    {"random bytes to a Wyse", class_wyse, random_bytes(6, 6000)},
    {"random bytes to ADDS", class_adds, random_bytes(0, 6000)},
    {"random bytes to a TeleVideo", class_tvi, random_bytes(1, 6000)},
    {"random bytes to a Wyse with attribute cells", class_wyse, random_bytes(7, 8000), 80, true},
    {"random bytes to ADDS with attribute cells", class_adds, random_bytes(8, 8000), 80, true},
    {"text and line feeds to a Wyse with attribute cells", class_wyse,
     lines_of_text(10, 30) + "\x1b" "G4" + lines_of_text(20, 40) + "\x1b" "G0\x1b" "=7 " +
         lines_of_text(20, 20), 80, true},
};

const ReadCut read_cuts[] = {
    {"paced", true, 0},
    {"paced, reads cut every 7 bytes", true, 7},
    {"paced, a byte a read", true, 1},
    {"unpaced, reads cut every 61 bytes", false, 61},
};

class ShownScreenTest : public RoadTest,
                        public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        set_clock(&clock_);
    }
    void TearDown() override {
        set_clock(nullptr);
        RoadTest::TearDown();
    }
    FakeClock clock_;  // standing still: an unpaced pass drains what waits
};

TEST_P(ShownScreenTest, WindowShowsTheScreenAfterEveryPass) {
    const ShownStream& s = shown_streams[std::get<0>(GetParam())];
    const ReadCut& cut = read_cuts[std::get<1>(GetParam())];
    use_class(s.cls);
    set_screen_cols(s.cols);
    set_view_cols(s.cols);
    set_margins(1, s.cols);
    store_term_mode_flag(TM_SMOOTH_SCROLL, cut.smooth);
    store_term_mode_flag(mode_attribute_cells, s.attribute_cells);
    WindowModel window;
    bridge.clear();
    repaint_screen();
    window.take(bridge);
    ASSERT_EQ(window.unlike_screen(), "") << "the first repaint";

    const size_t piece = cut.piece > 0 ? static_cast<size_t>(cut.piece) : s.bytes.size();
    for (size_t at = 0; at < s.bytes.size(); at += piece)
        host.queue(s.bytes.substr(at, piece));
    for (int pass = 1; !host.replies.empty() && pass < 100000; ++pass) {
        if (!pump_host_data())
            break;
        window.take(bridge);
        // A page not on show, and a window the host told not to draw, show what they showed.
        if (get_active_page() != get_display_page() || is_screen_frozen() ||
            is_term_mode_on(mode_deferred_repaint) || is_term_mode_on(mode_repaint_off))
            continue;
        const std::string unlike = window.unlike_screen();
        ASSERT_EQ(unlike, "") << s.what << ", " << cut.what << ": pass " << pass << " ("
                              << host.replies.size() << " reads left)";
    }
}

INSTANTIATE_TEST_SUITE_P(
    StreamsAndCuts, ShownScreenTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(shown_streams))),
                       ::testing::Range(0, static_cast<int>(std::size(read_cuts)))));

class PacedScrollTest : public RoadTest {};

TEST_F(PacedScrollTest, AScrollDrawsOnlyTheRowsThatChanged) {
    // A full screen, then passes of a line each (smooth scroll) that scroll it by one row: each
    // draws its new line, not the rows that only moved.
    struct Case {
        const char* what;
        std::string setup;
        std::string line;
    };
    const Case cases[] = {
        {"a line feed at the bottom", "", "\r\nnext line"},
        {"a wrap at the bottom", "\x1b[24;80H", std::string(80, 'w')},
        {"a reverse index at the top", "\x1b[H", "\x1bMtop"},
        {"a delete line", "\x1b[5H", "\x1b[Mgone"},
        {"an insert line", "\x1b[5H", "\x1b[Lnew"},
        {"a scroll region", "\x1b[3;20r\x1b[20H", "\r\nin region"},
        {"side margins", "\x1b[?69h\x1b[11;60s\x1b[24;11H", "\r\nbetween"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_term_mode_flag(TM_SMOOTH_SCROLL, true);
        receive("\x1b[?69l\x1b[r\x1b[H\x1b[2J" + lines_of_text(24, 78).substr(0, 24 * 80 - 2) +
                c.setup);
        // The first pass after the region or the margins changed draws them whole.
        receive(c.line);
        for (int k = 0; k < 3; ++k) {
            bridge.clear();
            receive(c.line);
            // The row the text went to and the row the scroll left.
            EXPECT_LE(bridge.cells_drawn(), 2 * 80) << "pass " << k;
            EXPECT_EQ(bridge.count("move_cells"), 1) << "pass " << k;
        }
    }
}

}  // namespace
