#include "display/display_bracket.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <string>

#include "display/render_fixture.h"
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
