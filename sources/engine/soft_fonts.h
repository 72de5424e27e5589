// Two small bitmap engines of the cell painter.
//
// The soft-font glyph store keeps the characters that a host downloads as a soft font and draws
// runs of them scaled to the screen's cell size. It is one 1280 x 32 bitmap: glyph c (0-127) of
// buffer b (0 or 1) occupies the 10 x 16 cell whose top-left corner is (10 c, 16 b); pixel
// (row r, column k) of the glyph is store pixel (10 c + k, 16 b + r). Each buffer has its own
// glyph matrix of at most 10 x 16 pixels. Host data reach the store only through the checked
// functions below: glyphs, rows, columns and buffers outside it are ignored.
//
// The glyph painter draws text on double-width and double-height lines: each character is drawn
// into a bitmap of the font's cell size, which is scaled and drawn in part.
//
// Both paint in the colours the cell painter chose; a set bit takes the pen colour.
#pragma once

#include <cstdint>

// Cells drawn by one text call; longer runs are drawn in pieces of this size.
constexpr int DRAW_RUN_MAX = 260;

class QFont;
class QImage;
class QPainter;

constexpr int SOFT_FONT_BUFFERS = 2;
constexpr int SOFT_FONT_GLYPHS = 128;
constexpr int SOFT_FONT_MAX_WIDTH = 10;
constexpr int SOFT_FONT_MAX_HEIGHT = 16;
constexpr int SOFT_FONT_STORE_WIDTH = SOFT_FONT_GLYPHS * SOFT_FONT_MAX_WIDTH;
constexpr int SOFT_FONT_STORE_HEIGHT = SOFT_FONT_BUFFERS * SOFT_FONT_MAX_HEIGHT;

// ---- Soft-font glyph store (made on first use).
void sys_softfont_init();
bool sys_softfont_exists();
// Deletes the store (sys_free_glyph_caches).
void sys_softfont_free();
// The store bitmap (one bit a pixel); null while it does not exist.
const QImage* sys_softfont_store();
// A new size (kept within 1..16 high, 1..10 wide) clears the buffer's whole band.
void sys_softfont_set_cell_size(int buffer, int height, int width);
int sys_softfont_cell_height(int buffer);
int sys_softfont_cell_width(int buffer);
void sys_softfont_clear_glyph(int buffer, int glyph);
void sys_softfont_set_pixel(int buffer, int glyph, int row, int column);
// Draws n soft-font cells (glyph index = code & 0xFF) scaled to the cell size; on a
// double-height line only the glyph's upper or lower half.
void sys_softfont_draw_run(QPainter* painter, int x, int y, int cell_width, int cell_height,
                           const int32_t* codes, int n, int line, uint32_t foreground,
                           uint32_t background, int buffer);
void sys_softfont_draw_glyph(QPainter* painter, const int32_t* codes, int n);

// ---- Soft-font reception: the storing side of the host's soft-font download.

// The glyph buffer of a font: 1 when flag is true and "Dual-Soft-Fonts-Buffer" is on, else 0.
bool soft_font_dual_buffer(bool flag);
// What the soft-font header announced: the buffer, the first glyph and the glyph matrix. The
// matrix is kept within 10 x 16; a buffer other than 0 or 1 makes the data be ignored.
void soft_font_set_download(int buffer, int first_char, int cell_height, int cell_width);
// The glyph the next data will define.
int soft_font_next_char();
// One glyph's sixel data: clears the glyph and sets its pixels, then moves on to the next glyph.
// Data that start with ESC end the font: nothing is stored and the answer is false, so that the
// parser hands the escape back as new host data. Otherwise true (also when the data are ignored
// because the glyph lies beyond the store).
bool dcs_soft_font_data(const char* text, int n);

// ---- Glyph painter.
void sys_glyph_painter_init();
bool sys_glyph_painter_exists();
void sys_glyph_painter_set_size(int width, int height);
int sys_glyph_painter_width();
int sys_glyph_painter_height();
// values: Unicode values when by_unicode, else built-in font values.
void sys_glyph_draw_run(QPainter* painter, int x, int y, int cell_width, int cell_height,
                        const int32_t* values, int n, int line, uint32_t background,
                        const QFont* font, bool by_unicode);
void sys_glyph_draw_scaled(QPainter* painter, const int32_t* values, int n, bool by_unicode);
// The descent of the run's font when flag is true, else 0.
int sys_glyph_font_metric(bool flag);
void sys_glyph_painter_free();
