#include "display/window_layout.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/render_fixture.h"
#include "engine/cell_metrics.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

constexpr int mode_history_bar = 87;
constexpr int mode_scroll_speed = 95;
constexpr int setup_limit_font_size = 192;

int desktop_width = 1024;

// The rightmost pixel column a letter inks when drawn as the cells draw it: black on white, one
// pixel in from the left edge, on the baseline of a cell of that size.
int ink_right(const QFont& font, QChar letter, int cell_w, int cell_h) {
    QImage image(3 * cell_w, cell_h, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(1, cell_h - QFontMetrics(font).descent(), QString(letter));
    }
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                right = std::max(right, x);
    return right;
}

class WindowLayoutTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The fixture's display font is its own; these cases make the layout's.
        hook::sys_get_display_font.clear_override();
        desktop_width = 1024;
        hook::sys_get_desktop_available_size.override_with([](int* w, int* h) {
            *w = desktop_width;
            *h = 700;
        });
        store_term_mode_off(mode_history_bar);
        set_setup_value(setup_limit_font_size, 1);
    }

    void canvas(int width, int height) {
        bridge.canvas_width = width;
        bridge.canvas_height = height;
    }
    // The screen of rows x cols, all of it in view.
    void screen(int rows, int cols) {
        set_screen_cols(cols);
        set_screen_rows(rows);
        set_view_cols(cols);
        set_view_rows(rows);
        set_view_top(1);
        set_view_left(1);
    }
    const QFont* display_font() const {
        return static_cast<const QFont*>(sys_get_display_font()->fonts[0][0]);
    }
};

// The sizes the display font has: each requested cell maps to the pair the table gives.
TEST(FontFitTable, PicksTheSizesTheFontHas) {
    const struct {
        int w, h, fit_w, fit_h;
    } cases[] = {
        {12, 26, 12, 25}, {7, 21, 7, 20},   {3, 14, 4, 13},   {9, 10, 8, 10},  {10, 24, 10, 20},
        {20, 40, 12, 31}, {13, 23, 11, 22}, {11, 23, 11, 22}, {11, 30, 11, 25}, {13, 17, 10, 16},
        {9, 15, 9, 14},   {9, 25, 9, 20},   {8, 30, 8, 27},   {8, 22, 8, 20},  {8, 19, 8, 18},
        {7, 35, 7, 31},   {7, 25, 7, 23},   {6, 25, 6, 20},   {5, 17, 5, 17},  {4, 18, 4, 17},
        {4, 3, 4, 6},     {16, 12, 8, 12},  {15, 16, 10, 16}, {30, 60, 12, 31},
    };
    for (const auto& c : cases) {
        int w = c.w;
        int h = c.h;
        sys_fit_font_size(&w, &h);
        EXPECT_EQ(w, c.fit_w) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.fit_h) << c.w << " x " << c.h;
    }
}

// An 80 x 24 screen in canvases of several sizes: the cell the layout picks, where the grid
// lies, and the display font made for it (DejaVu Sans Mono at the fitted pixel size, less one
// when that is not a multiple of 4).
TEST_F(WindowLayoutTest, ScaledLayoutFitsTheFontToTheCanvas) {
    const struct {
        int width, height;
        bool limit;
        int cell_w, cell_h, left, top, pixels;
    } cases[] = {
        {650, 400, true, 8, 16, 5, 0, 16},
        {800, 600, true, 10, 20, 0, 50, 20},
        {1024, 768, true, 12, 25, 32, 71, 24},
        {640, 480, true, 8, 18, 0, 15, 17},
        {640, 480, false, 8, 19, 0, 2, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        set_setup_value(setup_limit_font_size, c.limit ? 1 : 0);
        canvas(c.width, c.height);
        bridge.clear();
        sys_force_recompute_layout();
        EXPECT_EQ(get_cell_width(), c.cell_w);
        EXPECT_EQ(get_cell_height(), c.cell_h);
        EXPECT_EQ(get_grid_left(), c.left);
        EXPECT_EQ(get_grid_top(), c.top);
        EXPECT_EQ(get_cell_metric(metric_grid_width), 80 * c.cell_w);
        EXPECT_EQ(get_cell_metric(metric_grid_height), 25 * c.cell_h);
        EXPECT_EQ(get_cell_metric(metric_right_band),
                  c.width - c.left - 80 * c.cell_w);
        ASSERT_NE(display_font(), nullptr);
        EXPECT_EQ(display_font()->pixelSize(), c.pixels);
        EXPECT_EQ(QFontInfo(*display_font()).family(), "DejaVu Sans Mono");
        // Letters of the font advance one cell each.
        EXPECT_EQ(QFontMetrics(*display_font()).horizontalAdvance(QStringLiteral("0123456789")),
                  10 * c.cell_w);
        // Drawn one pixel in from the cell's left edge, no letter reaches into the next cell.
        for (QChar letter : QStringLiteral("MWm@_"))
            EXPECT_LT(ink_right(*display_font(), letter, c.cell_w, c.cell_h), c.cell_w)
                << "letter " << letter.toLatin1();
        EXPECT_EQ(bridge.count("minimum_size 320 146"), 1);
    }

    // The same size again changes nothing and makes no new font.
    const QFont* font = display_font();
    sys_recompute_layout(nullptr);
    EXPECT_EQ(display_font(), font);
    // Without a canvas there is nothing to lay out.
    canvas(0, 0);
    sys_force_recompute_layout();
    EXPECT_EQ(get_cell_width(), 8);
}

// Unscaled cells: 800 (or 640) pixels over the columns, on desktops wider or not than 640.
TEST_F(WindowLayoutTest, UnscaledCellsFollowTheDesktopRule) {
    store_term_mode_on(TM_UNSCALED_SCREEN);
    const struct {
        int desktop, cols, cell_w, cell_h;
    } cases[] = {
        {1024, 132, 6, 18},
        {1024, 80, 10, 18},
        {640, 132, 5, 14},
        {640, 80, 8, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.desktop) + " / " + std::to_string(c.cols));
        desktop_width = c.desktop;
        screen(24, c.cols);
        canvas(2000, 1000);
        sys_force_recompute_layout();
        EXPECT_EQ(get_cell_width(), c.cell_w);
        EXPECT_EQ(get_cell_height(), c.cell_h);
        EXPECT_EQ(get_view_cols(), c.cols);
        EXPECT_EQ(get_view_rows(), 24);
    }
}

// A 132 x 24 screen in a small canvas: the view shows part of it, both bars appear, and the
// bars report the view on the 0..10000 scale as the view moves by lines, pages and the thumb.
TEST_F(WindowLayoutTest, UnscaledViewScrollsWithBothBars) {
    store_term_mode_on(TM_UNSCALED_SCREEN);
    screen(24, 132);
    canvas(600, 300);
    sys_force_recompute_layout();
    sys_layout_scroll_bars(nullptr);
    // (600 - 16) / 6 = 97 columns, made even; (300 - 16) / 18 - 1 = 14 rows.
    EXPECT_EQ(get_view_cols(), 96);
    EXPECT_EQ(get_view_rows(), 14);
    EXPECT_EQ(bridge.count("place_scroll_bar 0 shown 584 0 16 284"), 1);
    EXPECT_EQ(bridge.count("place_scroll_bar 1 shown 0 284 584 16"), 1);
    EXPECT_EQ(sys_get_vscroll_pos(), 0);

    // Vertical: value = (top - 1) * 10000 / (24 - 14 + 1).
    const struct {
        int action, value, top, bar;
    } vertical[] = {
        {SCROLL_LINE_DOWN, 0, 2, 909},
        {SCROLL_PAGE_DOWN, 0, 11, 9090},  // at most the last top row
        {SCROLL_LINE_DOWN, 0, 11, 9090},
        {SCROLL_THUMB_TRACK, 5000, 7, 5454},
        {SCROLL_THUMB_POSITION, 5454, 7, 5454},  // the bar's own value keeps the view
        {SCROLL_PAGE_UP, 0, 1, 0},
        {SCROLL_LINE_UP, 0, 1, 0},
        {SCROLL_BOTTOM, 0, 11, 9090},
    };
    for (const auto& c : vertical) {
        SCOPED_TRACE(c.action);
        sys_on_vscroll(c.action, c.value);
        EXPECT_EQ(get_view_top(), c.top);
        EXPECT_EQ(sys_get_vscroll_pos(), c.bar);
    }
    // A view moved by the cursor: the bar follows without moving the view.
    set_view_top(4);
    sys_on_vscroll(SCROLL_THUMB_POSITION, -1);
    EXPECT_EQ(get_view_top(), 4);
    EXPECT_EQ(sys_get_vscroll_pos(), 2727);

    // Horizontal: value = (first column - 1) * 10000 / (132 - 96); a line is 2 columns.
    const struct {
        int action, value, left, bar;
    } horizontal[] = {
        {SCROLL_LINE_DOWN, 0, 3, 555},
        {SCROLL_PAGE_DOWN, 0, 37, 10000},
        {SCROLL_THUMB_TRACK, 2500, 10, 2500},
        {SCROLL_LINE_UP, 0, 8, 1944},
        {SCROLL_THUMB_TRACK, 0, 1, 0},
    };
    for (const auto& c : horizontal) {
        SCOPED_TRACE(c.action);
        sys_on_hscroll(c.action, c.value);
        EXPECT_EQ(get_view_left(), c.left);
        EXPECT_EQ(sys_get_hscroll_pos(), c.bar);
    }
    // The bars' values reach the window on the 0..10000 scale.
    EXPECT_GT(bridge.count("scroll_bar 0 0 10000 "), 0);
    EXPECT_GT(bridge.count("scroll_bar 1 0 10000 "), 0);
}

// The history bar: 10000 at the newest lines, lines back move it down from there, and the thumb
// takes the view anywhere in the history.
TEST_F(WindowLayoutTest, HistoryBarMovesTheViewThroughTheHistory) {
    ASSERT_TRUE(create_history_object());
    History* h = history_object();
    history_set_capacity(h, 1);
    std::vector<int32_t> codes(80, 'x');
    std::vector<uint8_t> attrs(80, 0);
    for (int i = 0; i < 40; ++i)
        history_store_line(h, codes.data(), attrs.data(), 0, 80);
    ASSERT_EQ(h->line_count, 40);

    store_term_mode_on(mode_history_bar);
    canvas(800, 600);
    sys_force_recompute_layout();
    sys_layout_scroll_bars(nullptr);
    EXPECT_EQ(bridge.count("place_scroll_bar 0 shown 784 0 16 600"), 1);
    EXPECT_EQ(bridge.count("place_scroll_bar 1 hidden"), 1);
    EXPECT_EQ(get_cell_metric(metric_window_width), 784) << "the bar takes its width";

    sys_update_vscroll_range();
    EXPECT_EQ(sys_get_vscroll_pos(), 10000);
    // value = (lines - lines back) * 10000 / lines.
    const struct {
        int action, value, back, bar;
    } cases[] = {
        {SCROLL_LINE_UP, 0, 1, 9750},
        {SCROLL_PAGE_UP, 0, 25, 3750},
        {SCROLL_THUMB_TRACK, 5000, 20, 5000},
        {SCROLL_TOP, 0, 40, 0},
        {SCROLL_LINE_DOWN, 0, 39, 250},
        {SCROLL_BOTTOM, 0, 0, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        sys_scroll_to(c.action, c.value);
        EXPECT_EQ(history_lines_back(h), c.back);
        EXPECT_EQ(sys_get_vscroll_pos(), c.bar);
    }
    destroy_history_object();
}

// The user-defined font measures its cell: a fixed-pitch face gives the width of its digits.
TEST_F(WindowLayoutTest, UserFontMeasuresItsCell) {
    UserFont font_choice{};
    font_choice.height = 16;
    font_choice.width = 10;
    font_choice.weight = 400;
    std::snprintf(font_choice.face_name, sizeof font_choice.face_name, "DejaVu Sans Mono");
    sys_set_scaled_font_spec(&font_choice);
    EXPECT_TRUE(is_term_mode_on(194));
    canvas(800, 600);
    sys_force_recompute_layout();
    ASSERT_NE(display_font(), nullptr);
    EXPECT_EQ(sys_get_cell_width_hint(), 0) << "fixed pitch";
    // The font fits the 10 x 24 cell of the window's width, and the cell takes its digits' width.
    const QFontMetrics fm(*display_font());
    EXPECT_EQ(sys_get_measured_cell_width(),
              fm.horizontalAdvance(QStringLiteral("1234567890")) / 10);
    EXPECT_LE(sys_get_measured_cell_width(), 10);
    EXPECT_LE(fm.height(), 24);
    EXPECT_GE(display_font()->pixelSize(), 12);
    EXPECT_EQ(sys_get_user_font_mode(), 1);

    sys_use_fixed_font_size();
    sys_force_recompute_layout();
    EXPECT_EQ(sys_get_user_font_mode(), 0);
    EXPECT_EQ(QFontInfo(*display_font()).family(), "DejaVu Sans Mono");
}

// Scroll speed: the lines a pass of the host-data pump reads, as the pump itself counts them.
TEST_F(WindowLayoutTest, ScrollSpeedValues) {
    const int expected[] = {9999, 24, 1, 2, 4, 8, 16, 32, 64, 128};
    store_term_mode_off(TM_SMOOTH_SCROLL);
    for (int v = 0; v <= 9; ++v) {
        store_term_mode_value(mode_scroll_speed, v);
        EXPECT_EQ(mode_numeric_value(mode_scroll_speed), expected[v]) << v;
        EXPECT_EQ(scroll_speed_lines(), expected[v]) << v;
    }
    EXPECT_EQ(mode_numeric_value(TM_AUTOWRAP), 0);
}

}  // namespace
