// The cell painter: draws runs of screen cells into the window's off-screen image (or, while a
// screen is printed, onto the print job's page). The repaint code cuts the screen into runs of
// cells that look alike and calls display_draw_cells once per run, inside the display bracket.
// A run's codes, attribute, line size, colour and extension bytes become colours, font, text,
// line graphics, underline, 3-D field frames and blinking.
//
// Two ways of drawing text: by internal code with the built-in cell font, whose glyph for a code
// is addressed as U+E000 + (code & 0x3FF), or by Unicode value with the user-defined font and
// the printer fonts. The built-in font takes letters from the display font and draws the line
// and block graphics, scan lines and the few glyphs without a Unicode value itself, so that
// lines join across cells at any cell size.
#pragma once

#include <cstdint>

#include "engine/soft_fonts.h"

class QPainter;
class QRect;
struct FontTable;

// The line byte of the status line's indicator fields.
constexpr int LINE_INDICATOR_FIELDS = 128;
// Values of the built-in cell font: U+E000 + (internal code & 0x3FF).
constexpr int BUILTIN_FONT_BASE = 0xE000;

// Frame pens, by grey level.
enum FramePen : int {
    PEN_WHITE = 0,       // 255
    PEN_LIGHT_GREY = 1,  // 192
    PEN_DARK_GREY = 2,   // 128
    PEN_BLACK = 3,       // 0
};

void display_draw_cells(const void* window, int row, int column, const int32_t* codes, int n,
                        int attr, int line, int ext_a, int ext_b, int color, int ext_c,
                        int selector);
// Sets the run's colours and font on the painter (pen and background unless printing), may turn
// codes into blanks (blinking, masks) and answers whether the run is underlined.
bool display_draw_run(const void* window, QPainter* painter, int32_t* codes, int n, int attr,
                      int line, int ext_a, int ext_b, int color, int ext_c, int selector,
                      bool by_unicode);
// values: Unicode values when by_unicode, else built-in font values.
void display_draw_text(QPainter* painter, int x, int y, const QRect& rect, const int32_t* values,
                       int n, int cell_width, int cell_height, int line, const FontTable* fonts,
                       bool printing, bool by_unicode);
void display_draw_text_plain(QPainter* painter, int x, int y, const int32_t* values, int n,
                             int cell_width, int cell_height);
void display_draw_text_glyphs(QPainter* painter, int x, int y, const int32_t* values, int n,
                              int cell_width, int cell_height);
// codes: internal codes of the graphic range; others are drawn as text.
void display_draw_graphic_chars(QPainter* painter, int x, int y, int cell_width,
                                int cell_height, const int32_t* codes, int n, int line,
                                const FontTable* fonts, bool printing, bool by_unicode);
void display_draw_field_frame(const void* window, QPainter* painter, int emulation_class,
                              const QRect& rect, int row, int column, int n, int ext_a,
                              int decoration);
void display_draw_cell_underline(QPainter* painter, const QRect& rect, int line);
void display_mask_hidden_text(const int32_t* codes, int32_t* out, int n, int attr);
// The line-drawing glyph (an internal code) that an HP 700 cell of the alternate character set
// shows for its code.
int hp_line_drawing_code(int code);
void display_toggle_blink_phase();
// True in the half of the blink cycle in which blinking text is hidden.
bool display_blink_hidden();

// Straight lines in the painter's pen. The h and v forms draw nothing when the two ends are
// equal and stop one pixel short of the second end.
void display_draw_line(QPainter* painter, int x1, int y1, int x2, int y2);
void display_draw_hline(QPainter* painter, int x1, int x2, int y);
void display_draw_vline(QPainter* painter, int x, int y1, int y2);

void display_invalidate_paint_cache();
void display_select_font(const FontTable* table, QPainter* painter, int variant, int style);
// The colours display_draw_run chose for the last run.
uint32_t display_paint_fg();
uint32_t display_paint_bg();

void display_set_printing(bool on);
bool display_is_printing();

void display_create_pens();
void display_free_pens();
// The colour of a frame pen (0xBBGGRR); the pens exist from display_create_pens on.
uint32_t display_pen_color(FramePen pen);

// One character cell of text at (x, y): a built-in font value (see above) when it lies in the
// built-in range and by_unicode is false, else a Unicode value drawn with the painter's font
// with its baseline at y + baseline. Used by the text painters and the glyph painter.
void display_draw_glyph(QPainter* painter, int x, int y, int cell_width, int cell_height,
                        int value, bool by_unicode, int baseline);
