#include "display/display_bracket.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <string>

#include "display/render_fixture.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/screen_update.h"
#include "engine/term_modes.h"

namespace {

const char kStartError[] = "Internal error in sys_display_start_put_text (3)";
const char kEndError[] = "Internal error in sys_display_end_put_text (4)";

}  // namespace

// Nested brackets open the painter on the image once and close it once.
TEST_F(RenderTest, NestedBracketsBeginThePainterOnce) {
    sys_display_start_put_text();
    EXPECT_TRUE(sys_get_painter()->isActive());
    EXPECT_EQ(sys_get_painter()->device(), &bridge.image);
    sys_display_start_put_text();
    sys_display_end_put_text();
    EXPECT_TRUE(sys_get_painter()->isActive());
    sys_display_end_put_text();
    EXPECT_FALSE(sys_get_painter()->isActive());
    EXPECT_EQ(bridge.count("begin_drawing"), 1);
    EXPECT_EQ(bridge.count("end_drawing"), 1);
    EXPECT_EQ(display_bracket_level(), 0);
}

// An end without a start shows the notice once, touches nothing, and the next bracket works.
TEST_F(RenderTest, UnbalancedEndShowsTheNoticeOnceAndRecovers) {
    bridge.answers.push_back(1);
    sys_display_end_put_text();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], kEndError);
    EXPECT_EQ(display_bracket_level(), 0);
    EXPECT_EQ(bridge.count("end_drawing"), 0);

    sys_display_start_put_text();
    EXPECT_TRUE(sys_get_painter()->isActive());
    sys_display_end_put_text();
    EXPECT_FALSE(sys_get_painter()->isActive());
    EXPECT_EQ(bridge.messages.size(), 1u);
}

// 101 nested starts: the 101st is reported; the 101 ends close the painter once.
TEST_F(RenderTest, NestingBeyondTheLimitIsReported) {
    bridge.answers.push_back(1);
    for (int i = 0; i < 101; ++i)
        sys_display_start_put_text();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], kStartError);
    for (int i = 0; i < 101; ++i)
        sys_display_end_put_text();
    EXPECT_EQ(display_bracket_level(), 0);
    EXPECT_FALSE(sys_get_painter()->isActive());
    EXPECT_EQ(bridge.count("end_drawing"), 1);
    EXPECT_EQ(bridge.messages.size(), 1u);
}

// Without an image (a hidden window) brackets still count, and nothing is painted.
TEST_F(RenderTest, BracketWithoutImageOpensNoPainter) {
    bridge.image = QImage();
    sys_display_start_put_text();
    EXPECT_FALSE(sys_get_painter()->isActive());
    sys_fill_rect(sys_get_painter(), 0, 0, 8, 8, 0xFFFFFF);
    sys_display_end_put_text();
    EXPECT_EQ(display_bracket_level(), 0);
}

// The cursor's rectangle: shape by the cursor modes, double-width lines, the graphical look and
// the cursor ruler types.
TEST_F(RenderTest, CursorRectangleFollowsShapeAndLineSize) {
    struct Case {
        const char* what;
        int row, col, line, wide;
        int underline_mode, graphical, ruler, insert_flip;
        const char* rect;
    } cases[] = {
        {"block", 2, 3, 0, 0, 0, 0, 0, 0, "invert_rect 16 16 8 16"},
        {"double-width line, column 5", 1, 5, 1, 0, 0, 0, 0, 0, "invert_rect 64 0 16 16"},
        {"wide cursor on a double-width line", 1, 5, 1, 1, 0, 0, 0, 0, "invert_rect 64 0 32 16"},
        {"underline", 1, 1, 0, 0, 1, 0, 0, 0, "invert_rect 0 14 8 2"},
        {"underline, graphical look", 1, 1, 0, 0, 1, 1, 0, 0, "invert_rect 0 11 8 2"},
        {"block, graphical look", 1, 1, 0, 0, 0, 1, 0, 0, "invert_rect 0 2 8 11"},
        {"ruler type 4", 1, 1, 0, 0, 0, 0, 4, 0, "invert_rect 1 0 7 15"},
        {"ruler type 5", 1, 1, 0, 0, 0, 0, 5, 0, "invert_rect 0 0 8 15"},
        {"insert flips the shape", 1, 1, 0, 0, 0, 0, 0, 1, "invert_rect 0 14 8 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_term_mode_value(TM_CURSOR_UNDERLINE, c.underline_mode);
        store_term_mode_value(TM_GRAPHICAL_LOOK, c.graphical);
        store_term_mode_value(159, c.ruler);
        store_term_mode_value(295, c.insert_flip);
        store_term_mode_value(TM_INSERT, c.insert_flip);
        bridge.calls.clear();
        sys_update_cursor_rect(c.row, c.col, c.line, c.wide);
        ASSERT_EQ(bridge.calls.size(), 1u);
        EXPECT_EQ(bridge.calls[0], c.rect);
    }
}

// Erasing cells fills them with the screen-edge colour and asks for their rectangle.
TEST_F(RenderTest, EraseCellsFillsWithTheEdgeColour) {
    sys_display_start_put_text();
    sys_erase_cells(2, 2, 1, 3, 0);
    sys_display_end_put_text();
    EXPECT_EQ(cell_pixel(2, 2, 0, 0), rgb_of(color_screen_edge()));
    EXPECT_EQ(cell_pixel(2, 4, 7, 15), rgb_of(color_screen_edge()));
    EXPECT_EQ(cell_pixel(2, 5, 0, 0), qRgb(255, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(bridge.count("update_rect 8 16 24 16"), 1);
}

// The 3-D frame: top and left in the first colour, bottom and right in the second.
TEST_F(RenderTest, FrameDrawsTopLeftAndBottomRight) {
    sys_display_start_put_text();
    sys_draw_frame(sys_get_painter(), 10, 10, 20, 12, 0, 2, 0xFFFFFF, 0x000000);
    sys_display_end_put_text();
    QRgb white = qRgb(255, 255, 255) & 0xFFFFFF;
    QRgb black = 0;
    EXPECT_EQ(pixel(15, 10), white);
    EXPECT_EQ(pixel(15, 11), white);
    EXPECT_EQ(pixel(10, 15), white);
    EXPECT_EQ(pixel(15, 21), black);
    EXPECT_EQ(pixel(29, 15), black);
    EXPECT_EQ(pixel(28, 15), black);
    EXPECT_EQ(pixel(15, 15), qRgb(255, 0, 255) & 0xFFFFFF);  // inside: untouched
}

namespace {

constexpr int mode_cursor_visible = 27;

// Block pictures (drawn cell by cell, so a row drawn in pieces looks as one drawn whole) in a
// pattern of its own on each row, over runs of other looks.
class CanvasScrollTest : public RenderTest {
protected:
    static constexpr int32_t pictures[] = {' ', 529, 580, 628};  // blank, full, left, upper half

    void SetUp() override {
        RenderTest::SetUp();
        store_term_mode_value(mode_cursor_visible, 0);
    }

    // The patterns on single-width rows, no region or margins, drawn whole.
    static void start_over() {
        set_scroll_region(1, 24);
        set_margins(1, 80);
        for (int r = 1; r <= 24; ++r) {
            set_line_size(row_to_line(r), line_single);
            put_pattern(r, 1, 80, r);
            fill_attr(cell_offset(r, 1), 80, 0);
            fill_attr(cell_offset(r, 3 + r % 5), 4, r % 2 ? attr_bold : attr_reverse);
        }
        repaint_screen();
    }

    // n cells from column col of the row in the pattern of `seed`.
    static void put_pattern(int row, int col, int n, int seed) {
        for (int c = col; c < col + n; ++c)
            put_char(cell_offset(row, c), pictures[(seed * 3 + c * (seed % 7 + 1)) % 4]);
    }

    // One pass of host data as the receive road brackets it: its repaints gathered and drawn,
    // compared with what the window shows, at its end, or (gathered false) drawn at once.
    static void pass(const std::function<void()>& change, bool gathered) {
        sys_display_start_put_text();
        begin_screen_update();
        const int batch = exchange_batch_flag(1);
        if (gathered)
            repaint_defer_begin();
        change();
        if (gathered)
            repaint_defer_end();
        exchange_batch_flag(batch);
        end_screen_update();
        sys_display_end_put_text();
    }

    // The first cell whose pixels differ, or "".
    static std::string first_unlike(const QImage& a, const QImage& b) {
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return "row " + std::to_string(y / kCellHeight + 1) + " column " +
                           std::to_string(x / kCellWidth + 1);
        return "";
    }

    // The cell grid as the canvas shows it, and as a canvas drawn whole from the screen shows it.
    QImage grid() const { return bridge.image.copy(0, 0, 80 * kCellWidth, 24 * kCellHeight); }
    QImage grid_drawn_whole() {
        QImage kept = bridge.image;
        bridge.image.fill(Qt::magenta);
        repaint_screen();
        QImage whole = grid();
        bridge.image = kept;
        return whole;
    }
};

TEST_F(CanvasScrollTest, PixelsAfterScrollsAreThoseOfTheScreenDrawnWhole) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a line at the bottom", [] {
             scroll_region_up(1);
             put_pattern(24, 1, 15, 31);
             repaint_cells(24, 1, 1, 15, true);
         }},
        {"a scroll region up and down", [] {
             set_scroll_region(5, 15);
             scroll_region_up(2);
             scroll_region_down(1);
             put_pattern(5, 10, 13, 32);
             repaint_cells(5, 10, 1, 13, true);
         }},
        {"inserted and deleted lines", [] {
             set_scroll_region(1, 24);
             insert_lines_at(3, 2);
             delete_lines_at(10, 3);
         }},
        {"side margins", [] {
             set_margins(11, 50);
             scroll_region_up(1);
             scroll_region_down(2);
             set_margins(1, 80);
         }},
        {"double-width rows", [] {
             set_line_size(row_to_line(7), line_double_width);
             set_line_size(row_to_line(8), line_double_width | line_double_height);
             repaint_cells(7, 1, 2, 80, true);
             scroll_region_up(2);
         }},
        {"a scroll shown after the rows moved", [] {
             scroll_region_up_plain(1);
             put_pattern(24, 1, 34, 33);
             repaint_cells(24, 1, 1, 34, true);
             scroll_region_up_plain(1);
             scroll_region_by(2, true);
         }},
    };
    for (const bool gathered : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (gathered ? ", gathered" : ", drawn at once"));
            start_over();
            bridge.clear();
            pass(c.change, gathered);
            const QImage shown = grid();
            const QImage whole = grid_drawn_whole();
            EXPECT_EQ(first_unlike(shown, whole), "");
            EXPECT_GT(bridge.count("move_cells"), 0);
            bridge.clear();
        }
    }
}

}  // namespace
