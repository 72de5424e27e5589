#include "display/cell_render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <string>
#include <vector>

#include "engine/code_page_tables.h"
#include "engine/color_table.h"
#include "engine/char_code.h"
#include "engine/dec_special_chart.h"
#include "engine/dec_technical_chart.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/render_fixture.h"
#include "engine/engine_hooks.h"
#include "engine/repaint.h"
#include "engine/screen_planes.h"

namespace {

constexpr int32_t kFullBlock = 529;  // U+2588
constexpr int32_t kLeftHalfBlock = 580;  // U+258C
constexpr int32_t kUpperHalfBlock = 628;  // U+2580
constexpr int32_t kHorizontal = 556;  // U+2500
constexpr int32_t kDownAndHorizontal = 547;  // U+252C
constexpr int32_t kVertical = 558;  // U+2502

void write_row(int row, const std::string& label, int attr) {
    int col = 1;
    for (char ch : label)
        put_char(cell_offset(row, col++), ch);
    put_char(cell_offset(row, 15), kFullBlock);
    fill_attr(cell_offset(row, 1), 80, attr);
    fill_color(cell_offset(row, 1), 80, normal_color_byte());
}

}  // namespace

// The first screen of a VT220 session, painted by the repaint: each attribute shows the colours of its slot of the
// colour table, a full block in the foreground and the blank around it in the background.
TEST_F(RenderTest, VtScreenShowsTheColoursOfTheTable) {
    struct Case {
        const char* label;
        int attr;
        int slot;
        uint32_t fg;  // the default colours, as the table lists them
        uint32_t bg;
    } cases[] = {
        {"Normal", 0, 0, 0xFFFF00, 0x800000},      // cyan on dark blue
        {"Bold", attr_bold, 8, 0x00FFFF, 0x800000},  // yellow on dark blue
        {"Reverse", attr_reverse, 2, 0x800000, 0xFFFF00},
        {"Underline", attr_underline, 4, 0xFFFFFF, 0x808000},  // white on dark cyan
        {"Blink", attr_blink, 1, 0xFFFFFF, 0x800000},
    };
    int row = 1;
    for (const Case& c : cases)
        write_row(row++, c.label, c.attr);
    repaint_screen();

    QDir().mkpath(MELVORO_ARTIFACT_DIR);
    QString png = QString(MELVORO_ARTIFACT_DIR) + "/vt_screen_colours.png";
    EXPECT_TRUE(bridge.image.copy(0, 0, 20 * kCellWidth, 6 * kCellHeight).save(png));

    row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(color_slot_fg_rgb(c.slot), c.fg);
        EXPECT_EQ(color_slot_bg_rgb(c.slot), c.bg);
        EXPECT_EQ(cell_pixel(row, 15, 4, 8), rgb_of(c.fg));  // the block
        EXPECT_EQ(cell_pixel(row, 16, 4, 8), rgb_of(c.bg));  // a blank
        // The underline runs on the row above the cell's bottom edge, in the foreground.
        EXPECT_EQ(cell_pixel(row, 16, 4, kCellHeight - 2),
                  rgb_of(c.attr == attr_underline ? c.fg : c.bg));
        ++row;
    }

    // The hidden half of the blink cycle draws only the blinking row again, without its text.
    bridge.calls.clear();
    display_toggle_blink_phase();
    EXPECT_TRUE(display_blink_hidden());
    EXPECT_EQ(bridge.count("update_rect"), 1);
    EXPECT_EQ(cell_pixel(5, 15, 4, 8), rgb_of(0x800000));
    EXPECT_EQ(cell_pixel(1, 15, 4, 8), rgb_of(0xFFFF00));
    display_toggle_blink_phase();
    EXPECT_EQ(cell_pixel(5, 15, 4, 8), rgb_of(0xFFFFFF));

    // With blinking disabled the phase stays visible.
    store_term_mode_value(31, 0);
    display_toggle_blink_phase();
    EXPECT_FALSE(display_blink_hidden());
}

// Host colours (xterm: the palette mode) come from the cell's colour byte; bold brightens the
// foreground, and a selected cell under an active hotspot highlight is red and underlined.
TEST_F(RenderTest, PaletteColoursBoldAndHotspotLook) {
    use_class(class_xterm);
    draw(1, 1, {kFullBlock, ' '}, attr_explicit_color, 0, 0x8C);  // dark green on dark blue
    draw(2, 1, {kFullBlock}, attr_explicit_color | attr_bold, 0, 0x8C);
    EXPECT_EQ(cell_pixel(1, 1, 4, 8), rgb_of(0x008000));
    EXPECT_EQ(cell_pixel(1, 2, 4, 8), rgb_of(0x800000));
    EXPECT_EQ(cell_pixel(2, 1, 4, 8), rgb_of(0x00FF00));

    hook::hotspot_get_highlight_attr.override_with([] { return true; });
    draw(3, 1, {kFullBlock, ' '}, attr_selected, 0, 0x02);
    EXPECT_EQ(cell_pixel(3, 1, 4, 8), rgb_of(0x0000FF));
    EXPECT_EQ(cell_pixel(3, 2, 4, kCellHeight - 2), rgb_of(0x0000FF));  // underlined
    EXPECT_EQ(cell_pixel(3, 2, 4, 8), rgb_of(0x000000));  // not reversed
}

// Box-drawing characters of the built-in font reach the cell edges at the same place in every
// cell, so neighbours join across columns and rows.
TEST_F(RenderTest, LineDrawingJoinsAcrossCells) {
    draw(3, 2, {kHorizontal, kDownAndHorizontal, kHorizontal}, 0);
    draw(4, 3, {kVertical}, 0);
    QRgb line = rgb_of(color_slot_fg_rgb(0));
    QRgb back = rgb_of(color_slot_bg_rgb(0));
    int mid_y = 2 * kCellHeight + kCellHeight / 2;
    for (int x = kCellWidth; x < 4 * kCellWidth; ++x)
        EXPECT_EQ(pixel(x, mid_y), line) << "x " << x;
    int mid_x = 2 * kCellWidth + kCellWidth / 2;
    for (int y = mid_y; y < 4 * kCellHeight; ++y)
        EXPECT_EQ(pixel(mid_x, y), line) << "y " << y;
    EXPECT_EQ(pixel(mid_x, 2 * kCellHeight + 2), back);  // nothing above the tee
    EXPECT_EQ(pixel(kCellWidth + 1, mid_y - 2), back);
}

// With the user-defined font the same codes are drawn as 3-D grooves: dark grey along the
// middle, white two pixels lower.
TEST_F(RenderTest, UserFontDrawsLineGraphicsAsGrooves) {
    hook::sys_get_user_font_mode.override_with([] { return 1; });
    draw(1, 1, {kHorizontal, kHorizontal}, 0, 0, 0x02, 2);
    int hh = kCellHeight / 2 - 1;
    EXPECT_EQ(pixel(3, hh), qRgb(128, 128, 128) & 0xFFFFFF);
    EXPECT_EQ(pixel(kCellWidth + 3, hh), qRgb(128, 128, 128) & 0xFFFFFF);
    EXPECT_EQ(pixel(3, hh + 2), qRgb(255, 255, 255) & 0xFFFFFF);
    EXPECT_EQ(pixel(3, hh + 5), rgb_of(color_slot_bg_rgb(0)));
}

// Double-width lines draw each character over two cells; double-height lines draw the upper or
// the lower half of a character scaled to twice the height.
TEST_F(RenderTest, DoubleSizeLinesDrawTheirHalves) {
    QRgb fg = rgb_of(color_slot_fg_rgb(0));
    QRgb bg = rgb_of(color_slot_bg_rgb(0));
    draw(1, 1, {kLeftHalfBlock, 'x'}, 0, line_double_width);
    for (int x = 0; x < kCellWidth; ++x)
        EXPECT_EQ(pixel(x, 8), fg) << x;
    for (int x = kCellWidth; x < 2 * kCellWidth; ++x)
        EXPECT_EQ(pixel(x, 8), bg) << x;

    draw(2, 1, {kUpperHalfBlock}, 0, line_double_height);
    draw(3, 1, {kUpperHalfBlock}, 0, line_double_height | line_lower_half);
    for (int y = 0; y < kCellHeight; ++y) {
        EXPECT_EQ(cell_pixel(2, 1, 3, y), fg) << "upper half, y " << y;
        EXPECT_EQ(cell_pixel(3, 1, 3, y), bg) << "lower half, y " << y;
    }

    // No underline on the upper half; the lower half has it.
    draw(4, 1, {' '}, attr_underline, line_double_height);
    draw(5, 1, {' '}, attr_underline, line_double_height | line_lower_half);
    QRgb ul_bg = rgb_of(color_slot_bg_rgb(attr_underline));
    QRgb ul_fg = rgb_of(color_slot_fg_rgb(attr_underline));
    EXPECT_EQ(cell_pixel(4, 1, 3, kCellHeight - 2), ul_bg);
    EXPECT_EQ(cell_pixel(5, 1, 3, kCellHeight - 2), ul_fg);
}

// A run longer than one text call takes is drawn whole, in pieces of 260 cells.
TEST_F(RenderTest, LongRunIsDrawnWholeInPieces) {
    bridge.image = QImage(320 * kCellWidth, 2 * kCellHeight, QImage::Format_RGB32);
    bridge.image.fill(Qt::magenta);
    std::vector<int32_t> codes(300, kFullBlock);
    draw(1, 1, codes, 0);
    QRgb fg = rgb_of(color_slot_fg_rgb(0));
    for (int col : {1, 260, 261, 300})
        EXPECT_EQ(cell_pixel(1, col, 4, 8), fg) << col;
    EXPECT_NE(cell_pixel(1, 301, 4, 8), fg);
    ASSERT_EQ(bridge.count("update_rect"), 2);
    EXPECT_EQ(bridge.count("update_rect 0 0 2080 16"), 1);
    EXPECT_EQ(bridge.count("update_rect 2080 0 320 16"), 1);
}

// Concealed text: blanks, or stars for typed characters of an unprotected field when asked.
TEST_F(RenderTest, HiddenTextShowsBlanksOrStars) {
    std::vector<int32_t> in = codes_of("ab_ c");
    std::vector<int32_t> out(in.size());
    display_mask_hidden_text(in.data(), out.data(), 5, 0);
    EXPECT_EQ(out, codes_of("     "));
    store_term_mode_value(355, 1);
    display_mask_hidden_text(in.data(), out.data(), 5, 0);
    EXPECT_EQ(out, codes_of("**  *"));
    display_mask_hidden_text(in.data(), out.data(), 5, attr_protected);
    EXPECT_EQ(out, codes_of("     "));
}

// HP soft-font runs are drawn with the HP line-drawing codes: 0x48 is 633 (scan line 3 near the
// top of the cell), not 584 (a corner through the middle).
TEST_F(RenderTest, HpSoftFontRunsUseTheLineDrawingCodes) {
    use_class(class_hp);
    draw(1, 1, {0x800 | 0x48}, 0, 0, 0x02, 8);
    QRgb fg = rgb_of(display_paint_fg());
    QRgb bg = rgb_of(display_paint_bg());
    EXPECT_NE(fg, bg);
    EXPECT_EQ(cell_pixel(1, 1, 1, 3), fg);
    EXPECT_EQ(cell_pixel(1, 1, 1, kCellHeight / 2), bg);
}

// Each byte of the DEC special graphics set is drawn as the character of the DEC chart: the cell
// of the set's code looks like the cell of the chart's character (pi, not capital pi; the
// checkerboard, not the light shade; the VT picture, not a dagger).
TEST_F(RenderTest, SpecialGraphicsDrawTheDecChart) {
    const auto cell_image = [this](int col) {
        return bridge.image.copy((col - 1) * kCellWidth, 0, kCellWidth, kCellHeight);
    };
    for (const DecGraphic& g : dec_special_chart) {
        SCOPED_TRACE(static_cast<char>(g.byte));
        const int32_t code = code_page_data::gl_dec_special_graphics[g.byte];
        draw(1, 1, {code}, 0);
        draw(1, 2, {unicode_to_internal(g.u)}, 0);
        EXPECT_EQ(cell_image(1), cell_image(2));
    }
}

// No character of the DEC special graphics or of the DEC technical set shows as the font's empty
// box for a glyph it lacks (the control pictures, the pieces of large symbols): the cell painter
// draws those itself.
TEST_F(RenderTest, DecChartsDrawNoEmptyBox) {
    const auto glyph = [this](int32_t value) {
        QImage image(kCellWidth, kCellHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        display_draw_text_plain(&painter, 0, 0, &value, 1, kCellWidth, kCellHeight);
        return image;
    };
    const QImage box = glyph(0xE800);  // a private-use character no font has
    const QImage blank = glyph(' ');
    const auto check = [&](const char* set, int byte, internal_code code) {
        SCOPED_TRACE(std::string(set) + " " + static_cast<char>(byte));
        unicode_value value = 0;
        soft_glyph_codes(&code, &value, 1);
        const QImage drawn = glyph(value);
        EXPECT_NE(drawn, blank);
        EXPECT_NE(drawn, box);
    };
    for (const DecGraphic& g : dec_special_chart)
        if (g.u != ' ')
            check("special graphics", g.byte, code_page_data::gl_dec_special_graphics[g.byte]);
    for (int byte = 0x21; byte <= 0x7E; ++byte)
        if (dec_technical_chart[byte - 0x21] != u' ')
            check("technical", byte, code_page_data::gl_dec_technical[byte]);
}

// Nothing is drawn while the screen is frozen or outside a bracket.
TEST_F(RenderTest, FrozenScreenAndClosedBracketDrawNothing) {
    set_screen_frozen(true);
    draw(1, 1, {kFullBlock}, 0);
    set_screen_frozen(false);
    std::vector<int32_t> codes{kFullBlock};
    display_draw_cells(nullptr, 1, 1, codes.data(), 1, 0, 0, 0, 0, 2, 0, 0);
    EXPECT_EQ(cell_pixel(1, 1, 4, 8), qRgb(255, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(bridge.count("update_rect"), 0);
}
