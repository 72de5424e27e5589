#include "engine/soft_fonts.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <string>

#include "display/render_fixture.h"
#include "settings/settings_store.h"

namespace {

bool store_pixel(int x, int y) { return sys_softfont_store()->pixelIndex(x, y) != 0; }

int store_pixels_set() {
    int n = 0;
    for (int y = 0; y < SOFT_FONT_STORE_HEIGHT; ++y)
        for (int x = 0; x < SOFT_FONT_STORE_WIDTH; ++x)
            n += store_pixel(x, y);
    return n;
}

bool send(const std::string& sixels) {
    return dcs_soft_font_data(sixels.data(), static_cast<int>(sixels.size()));
}

// The soft-font code of glyph c, as the character sets give it.
constexpr int32_t soft(int c) { return 0x800 | c; }

}  // namespace

class SoftFontTest : public RenderTest {
protected:
    // A 5 x 10 font into buffer 0 from glyph 33 on, as the soft-font header sets it up.
    void SetUp() override {
        RenderTest::SetUp();
        sys_softfont_init();
        sys_softfont_set_cell_size(0, 10, 5);
        soft_font_set_download(0, 33, 10, 5);
    }
};

// Sixel data land in the glyph's cell of the store: bit k of a character is row k of the band,
// "/" starts the next band of six rows.
TEST_F(SoftFontTest, DataAreStoredInTheGlyphCell) {
    EXPECT_TRUE(send("~?~/~"));  // columns 0 and 2 of rows 0-5; column 0 of rows 6-9
    EXPECT_EQ(soft_font_next_char(), 34);
    int x0 = 33 * SOFT_FONT_MAX_WIDTH;
    for (int r = 0; r < 10; ++r) {
        EXPECT_TRUE(store_pixel(x0, r)) << r;
        EXPECT_EQ(store_pixel(x0 + 2, r), r < 6) << r;
        EXPECT_FALSE(store_pixel(x0 + 1, r)) << r;
    }
    EXPECT_EQ(store_pixels_set(), 16);

    // The next glyph clears its cell first; data that start with ESC end the font.
    EXPECT_TRUE(send("A"));
    EXPECT_FALSE(send("\x1b\\"));
    EXPECT_EQ(soft_font_next_char(), 35);
    EXPECT_EQ(store_pixels_set(), 17);
}

// A soft glyph is stretched to the cell: a 5 x 10 glyph whose left column is set covers the
// first 8 / 5 pixels of every row of an 8 x 16 cell.
TEST_F(SoftFontTest, GlyphIsDrawnStretchedToTheCell) {
    send("~????" "/~????");  // two literals: no trigraph
    draw(1, 1, {soft(33), soft(33)}, 0, 0, 0x02, 8);
    QRgb fg = rgb_of(color_slot_fg_rgb(0));
    QRgb bg = rgb_of(color_slot_bg_rgb(0));
    for (int y = 0; y < kCellHeight; ++y) {
        EXPECT_EQ(cell_pixel(1, 1, 0, y), fg) << y;
        EXPECT_EQ(cell_pixel(1, 2, 0, y), fg) << y;
        for (int x = 2; x < kCellWidth; ++x)
            EXPECT_EQ(cell_pixel(1, 1, x, y), bg) << x << "," << y;
    }
}

// On a double-height line only half of the glyph is drawn, scaled to the cell.
TEST_F(SoftFontTest, DoubleHeightLinesShowHalfTheGlyph) {
    send("^^^^^");  // rows 0-4 of every column: the glyph's upper half
    draw(1, 1, {soft(33)}, 0, line_double_height, 0x02, 8);
    draw(2, 1, {soft(33)}, 0, line_double_height | line_lower_half, 0x02, 8);
    for (int y = 0; y < kCellHeight; ++y) {
        EXPECT_EQ(cell_pixel(1, 1, 4, y), rgb_of(color_slot_fg_rgb(0))) << y;
        EXPECT_EQ(cell_pixel(2, 1, 4, y), rgb_of(color_slot_bg_rgb(0))) << y;
    }
}

// Glyphs beyond the store, rows and columns beyond the glyph matrix and unknown buffers from a
// host download are ignored; nothing outside the glyph's own cell changes.
TEST_F(SoftFontTest, DownloadsOutsideTheStoreAreIgnored) {
    sys_softfont_set_cell_size(1, 16, 10);

    // A matrix larger than the store allows is kept to 10 x 16.
    soft_font_set_download(0, 127, 40, 30);
    send("~~~~~~~~~~~~~~/~~~~~~~~~~~~~~/~~~~~~~~~~~~~~/~~~~~~~~~~~~~~");
    EXPECT_EQ(store_pixels_set(), 10 * 16);
    for (int r = 0; r < 16; ++r)
        EXPECT_TRUE(store_pixel(1279, r));
    // The third band reaches rows 16 and 17: they are not buffer 1's first rows.
    EXPECT_FALSE(store_pixel(1270, 16));
    EXPECT_FALSE(store_pixel(1270, 17));

    // The glyph after 127, far-away glyphs and unknown buffers store nothing.
    EXPECT_TRUE(send("~~~"));
    EXPECT_EQ(soft_font_next_char(), 128);
    soft_font_set_download(0, 100000, 16, 10);
    send("~~~");
    soft_font_set_download(0, -5, 16, 10);
    send("~~~");
    soft_font_set_download(2, 40, 16, 10);
    send("~~~");
    soft_font_set_download(-1, 40, 16, 10);
    send("~~~");
    EXPECT_EQ(store_pixels_set(), 10 * 16);

    // The low-level setters check too.
    sys_softfont_set_pixel(0, 128, 0, 0);
    sys_softfont_set_pixel(0, 1, 16, 0);
    sys_softfont_set_pixel(0, 1, 0, 10);
    sys_softfont_set_pixel(2, 1, 0, 0);
    sys_softfont_set_pixel(0, -1, -1, -1);
    sys_softfont_clear_glyph(0, 500);
    EXPECT_EQ(store_pixels_set(), 10 * 16);

    // A code whose glyph index lies beyond the store draws a blank cell.
    draw(1, 1, {0x800 | 0xC0}, 0, 0, 0x02, 8);
    EXPECT_EQ(cell_pixel(1, 1, 4, 8), rgb_of(color_slot_bg_rgb(0)));
}

// Glyph 127 of buffer 1 is the last cell of the store; a new size for a buffer erases its band,
// the same size keeps it.
TEST_F(SoftFontTest, StoreLayoutAndCellSizes) {
    sys_softfont_set_cell_size(1, 16, 10);
    soft_font_set_download(1, 127, 16, 10);
    send("~~~~~~~~~~/~~~~~~~~~~/~~~~~~~~~~");
    soft_font_set_download(0, 33, 10, 5);
    send("~");
    EXPECT_EQ(store_pixels_set(), 160 + 6);
    for (int y = 16; y < 32; ++y)
        for (int x = 1270; x < 1280; ++x)
            ASSERT_TRUE(store_pixel(x, y)) << x << "," << y;

    sys_softfont_set_cell_size(1, 16, 10);
    EXPECT_EQ(store_pixels_set(), 166);
    sys_softfont_set_cell_size(1, 10, 5);
    EXPECT_EQ(store_pixels_set(), 6);
    EXPECT_EQ(sys_softfont_cell_height(1), 10);
    EXPECT_EQ(sys_softfont_cell_width(1), 5);
    sys_softfont_set_cell_size(0, 99, 0);
    EXPECT_EQ(sys_softfont_cell_height(0), 16);
    EXPECT_EQ(sys_softfont_cell_width(0), 1);
}

// The second buffer serves 132-column fonts when the setup asks for two buffers.
TEST_F(SoftFontTest, DualBufferFollowsTheSetup) {
    EXPECT_FALSE(soft_font_dual_buffer(true));
    set_setup_value(97, 1);
    EXPECT_TRUE(soft_font_dual_buffer(true));
    EXPECT_FALSE(soft_font_dual_buffer(false));
}

// Freeing the glyph caches removes the store and the glyph painter.
TEST_F(SoftFontTest, FreeingTheCachesRemovesBoth) {
    draw(1, 1, {'A'}, 0, line_double_width);
    EXPECT_TRUE(sys_glyph_painter_exists());
    sys_free_glyph_caches();
    EXPECT_FALSE(sys_softfont_exists());
    EXPECT_FALSE(sys_glyph_painter_exists());
    EXPECT_TRUE(send("~"));  // a later download makes the store again
    EXPECT_TRUE(sys_softfont_exists());
}
