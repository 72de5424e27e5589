/*
 * Draws runs of terminal cells with Qt, on the screen or on a printer. display_draw_cells cuts a
 * run into pieces; for each, draw_cells_piece cleans a copy of the codes, lets display_draw_run
 * choose colours and font, and then draws text, soft-font glyphs or 3-D line pieces, with frame,
 * underline and cursor ruler where they apply. The colours travel through the painter's pen and
 * the static paint cache, so display_draw_run has to come before the functions that draw. The
 * printing flag, the two blink flags and the frame pens are static as well and go back to their
 * start values on a process reset.
 */
#include "display/cell_render.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "engine/soft_fonts.h"
#include "engine/cell_metrics.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/repaint.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// Terminal modes the painter reads.
constexpr int mode_blink_enable = 31;
constexpr int mode_underline_enable = 32;
constexpr int mode_background_blink = 298;
constexpr int mode_hp_format = 209;
constexpr int mode_5250_show_input_fill = 281;
constexpr int mode_5250_input_fill_char = 282;
constexpr int mode_wyse_embedded_attrs = 310;
constexpr int mode_eight_color_ansi = 312;
constexpr int mode_invisible_input_as_star = 355;
// Setup key: how the Wyse-like classes show a protected cell (2 reverse, 8 bold).
constexpr int key_wyse_protected_look = 176;
// The field-attribute position of the IBM screens.
constexpr int ibm_field_attribute_code = 2080;
constexpr int type_64_color_terminal = 17;

// Colours of the fixed looks (0xBBGGRR).
constexpr uint32_t rgb_black = 0x000000;
constexpr uint32_t rgb_white = 0xFFFFFF;
constexpr uint32_t rgb_light_grey = 0xC0C0C0;
constexpr uint32_t rgb_dark_grey = 0x808080;
// Blue is the high byte: this is blue at 0x80 with no red, while rgb_hotspot, 0x0000FF, is pure
// red.
constexpr uint32_t rgb_navy = 0x800000;
constexpr uint32_t rgb_blue = 0xFF0000;
constexpr uint32_t rgb_hotspot = 0x0000FF;

// Indexed by FramePen, so the order must follow the values of that enum.
constexpr uint32_t pen_colors[4] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000};

// ---- State

struct PaintCache {
    // The face variant last selected; -1 stands for none, which differs from any variant a run can
    // ask for.
    int font_variant;
    // Foreground and background of the last run as shown, after reversal and the hotspot colour.
    uint32_t fg;
    uint32_t bg;
    // Forces the next run with an active painter to select its font even when the variant is
    // unchanged.
    bool font_stale;
};

PaintCache cache{-1, 0, 0, true};
// While set, runs go to the print painter with the printer's fonts, cell backgrounds are not
// filled, the pen is left as the print painter has it, and no window area is updated.
bool printing = false;
// True in the half of the blink cycle in which blinking text is hidden or reversed.
bool blink_phase = false;
// True just during the repaint made by display_toggle_blink_phase; runs that do not blink are then
// skipped.
bool blink_repaint = false;
// Owned here. A null slot is allowed, since frame_pen then builds a pen of the same colour.
QPen* pens[4] = {};

// Clearing the slots makes a second call harmless and lets display_create_pens fill them again.
void free_pens() {
    for (QPen*& p : pens) {
        delete p;
        p = nullptr;
    }
}

void reset_render_state() {
    cache = PaintCache{-1, 0, 0, true};
    printing = false;
    blink_phase = false;
    blink_repaint = false;
    free_pens();
}

const ProcessStateReset reset_render{&reset_render_state};

// Takes red from the low byte: 0x800000 becomes red 0, green 0, blue 128.
QColor to_qcolor(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QPen frame_pen(FramePen which) {
    return pens[which] ? *pens[which] : QPen(to_qcolor(pen_colors[which]));
}

bool is_wyse_like(int cls) {
    return cls == class_wyse || cls == class_tvi || cls == class_adds || cls == class_hazeltine;
}

bool is_ibm_screen(int cls) { return cls == class_ibm3270 || cls == class_ibm5250; }

bool user_font_in_use() { return hook::sys_get_user_font_mode() != 0; }

const FontTable* current_font_table() {
    return printing ? hook::printer_get_font_table() : hook::sys_get_display_font();
}

// ---- The built-in cell font's own glyphs

// Arms of the box-drawing characters U+2500-U+257F: up, right, down, left; 0 none, 1 light,
// 2 heavy, 3 double. Dashed lines are drawn solid; "x" marks the diagonals.
const char box_arms[128][5] = {
    "0101", "0202", "1010", "2020", "0101", "0202", "1010", "2020",  // 2500
    "0101", "0202", "1010", "2020", "0110", "0210", "0120", "0220",  // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200",  // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120",  // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021",  // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212",  // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202",  // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212",  // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212",  // 2540
    "1222", "2122", "2221", "2222", "0101", "0202", "1010", "2020",  // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033",  // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130",  // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",  // 2560
    "3101", "3303", "1313", "3131", "3333", "0110", "0011", "1001",  // 2568
    "1100", "x",    "x",    "x",    "0001", "1000", "0100", "0010",  // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010",  // 2578
};

// Block elements U+2580-U+259F: a rectangle in eighths of the cell (x0, y0, x1, y1), or
// quadrants (bit 0 upper left, 1 upper right, 2 lower left, 3 lower right), or a shade.
struct BlockShape {
    // The rectangle counts only when shade and quadrants are both 0, because draw_block_glyph
    // tests them in the order shade, quadrants, rectangle.
    int8_t x0, y0, x1, y1;
    int8_t quadrants;
    int8_t shade;  // 1 light, 2 medium, 3 dark
};
// Indexed by the character minus U+2580. U+2584 is row 4, the rectangle from 4 to 8 eighths down,
// so the lower half; U+2599 is row 25 with quadrants 13 = 1 + 4 + 8, all but the upper right.
const BlockShape block_shapes[32] = {
    {0, 0, 8, 4, 0, 0}, {0, 7, 8, 8, 0, 0}, {0, 6, 8, 8, 0, 0}, {0, 5, 8, 8, 0, 0},
    {0, 4, 8, 8, 0, 0}, {0, 3, 8, 8, 0, 0}, {0, 2, 8, 8, 0, 0}, {0, 1, 8, 8, 0, 0},
    {0, 0, 8, 8, 0, 0}, {0, 0, 7, 8, 0, 0}, {0, 0, 6, 8, 0, 0}, {0, 0, 5, 8, 0, 0},
    {0, 0, 4, 8, 0, 0}, {0, 0, 3, 8, 0, 0}, {0, 0, 2, 8, 0, 0}, {0, 0, 1, 8, 0, 0},
    {4, 0, 8, 8, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 3},
    {0, 0, 8, 1, 0, 0}, {7, 0, 8, 8, 0, 0}, {0, 0, 0, 0, 4, 0}, {0, 0, 0, 0, 8, 0},
    {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 13, 0}, {0, 0, 0, 0, 9, 0}, {0, 0, 0, 0, 7, 0},
    {0, 0, 0, 0, 11, 0}, {0, 0, 0, 0, 2, 0}, {0, 0, 0, 0, 6, 0}, {0, 0, 0, 0, 14, 0},
};

// The horizontal scan lines 1, 3, 7 and 9 of the DEC graphics (5 is the plain line).
struct ScanLine {
    // An internal character code, compared before any conversion to Unicode.
    int code;
    int line;
};
const ScanLine scan_lines[] = {{632, 1}, {633, 3}, {634, 7}, {635, 9}};

// A cell 10 pixels wide gives 1, one of 16 gives 2; the lower limit keeps lines visible in cells
// narrower than 8.
int line_thickness(int cell_width) { return std::max(1, cell_width / 8); }

struct Band {
    int lo;  // start, relative to the middle
    int hi;  // end (exclusive), relative to the middle
};

// The bands (one, or two for double lines) of a line of that weight across the middle.
int line_bands(int weight, int t, Band* out) {
    // With t = 1 a light line covers 0 to 1, a heavy one -1 to 1, and a double one -1 to 0 and 1
    // to 2, with a gap of one pixel. The caller's array needs room for two bands. The result is
    // the number filled in, 0 for an absent arm.
    switch (weight) {
        case 1:
            out[0] = {-t / 2, -t / 2 + t};
            return 1;
        case 2: {
            int w = std::max(2, 2 * t);
            out[0] = {-w / 2, -w / 2 + w};
            return 1;
        }
        case 3:
            out[0] = {-t / 2 - t, -t / 2};
            out[1] = {-t / 2 + t, -t / 2 + 2 * t};
            return 2;
        default:
            return 0;
    }
}

// Where the perpendicular lines through the middle begin and end (for closing the joins).
Band perpendicular_span(int w1, int w2, int t) {
    // The result encloses the bands of both arms: with t = 1 a double line gives -1 to 2. Without
    // any arm it stays 0 to 0, so a line with nothing to join begins exactly at the middle.
    Band span{0, 0};
    bool any = false;
    for (int w : {w1, w2}) {
        Band b[2];
        int k = line_bands(w, t, b);
        for (int i = 0; i < k; ++i) {
            span.lo = any ? std::min(span.lo, b[i].lo) : b[i].lo;
            span.hi = any ? std::max(span.hi, b[i].hi) : b[i].hi;
            any = true;
        }
    }
    return span;
}

bool draw_box_glyph(QPainter* p, int x, int y, int w, int h, int u, const QColor& color) {
    if (u < 0x2500 || u > 0x257F)
        return false;
    // U+250C is entry 12, "0110": no arm up, light to the right, light down, none to the left.
    const char* arms = box_arms[u - 0x2500];
    int t = line_thickness(w);
    if (arms[0] == 'x') {
        p->save();
        p->setPen(QPen(color, t));
        // Each test excludes the one character that lacks this diagonal, so U+2573 passes both and
        // becomes a cross.
        if (u != 0x2572)
            p->drawLine(x + w - 1, y, x, y + h - 1);
        if (u != 0x2571)
            p->drawLine(x, y, x + w - 1, y + h - 1);
        p->restore();
        return true;
    }
    int up = arms[0] - '0', right = arms[1] - '0', down = arms[2] - '0', left = arms[3] - '0';
    int mx = x + w / 2;
    int my = y + h / 2;
    // Each arm runs through the middle to the far edge of the lines it meets, which closes
    // corners. For U+250C in a cell of 10 by 20 with t = 1, the right arm covers x 5 to 10 at row
    // 10 and the lower arm covers rows 10 to 20 at column 5.
    Band vspan = perpendicular_span(up, down, t);
    Band hspan = perpendicular_span(left, right, t);
    Band b[2];
    for (int i = 0, k = line_bands(right, t, b); i < k; ++i) {
        int x0 = mx + vspan.lo;
        p->fillRect(x0, my + b[i].lo, x + w - x0, b[i].hi - b[i].lo, color);
    }
    for (int i = 0, k = line_bands(left, t, b); i < k; ++i)
        p->fillRect(x, my + b[i].lo, mx + vspan.hi - x, b[i].hi - b[i].lo, color);
    for (int i = 0, k = line_bands(down, t, b); i < k; ++i) {
        int y0 = my + hspan.lo;
        p->fillRect(mx + b[i].lo, y0, b[i].hi - b[i].lo, y + h - y0, color);
    }
    for (int i = 0, k = line_bands(up, t, b); i < k; ++i)
        p->fillRect(mx + b[i].lo, y, b[i].hi - b[i].lo, my + hspan.hi - y, color);
    return true;
}

bool draw_block_glyph(QPainter* p, int x, int y, int w, int h, int u, const QColor& color) {
    if (u < 0x2580 || u > 0x259F)
        return false;
    const BlockShape& s = block_shapes[u - 0x2580];
    // Widths are taken as differences of these edges, so neighbouring parts meet without a gap
    // even when the cell does not divide evenly: for w = 9 the left quadrant is 4 wide and the
    // right one 5.
    auto px = [&](int e) { return x + w * e / 8; };
    auto py = [&](int e) { return y + h * e / 8; };
    if (s.shade) {
        // Qt's dense patterns get thinner as their number rises, so the light shade has the
        // highest number here.
        static const Qt::BrushStyle shades[] = {Qt::Dense5Pattern, Qt::Dense4Pattern,
                                                Qt::Dense2Pattern};
        p->fillRect(x, y, w, h, QBrush(color, shades[s.shade - 1]));
    } else if (s.quadrants) {
        for (int q = 0; q < 4; ++q)
            if (s.quadrants & (1 << q)) {
                int x0 = (q & 1) ? 4 : 0;
                int y0 = (q & 2) ? 4 : 0;
                p->fillRect(px(x0), py(y0), px(x0 + 4) - px(x0), py(y0 + 4) - py(y0), color);
            }
    } else {
        p->fillRect(px(s.x0), py(s.y0), px(s.x1) - px(s.x0), py(s.y1) - py(s.y0), color);
    }
    return true;
}

bool draw_scan_line(QPainter* p, int x, int y, int w, int h, int code, const QColor& color) {
    for (const ScanLine& s : scan_lines)
        if (s.code == code) {
            int t = line_thickness(w);
            p->fillRect(x, y + (s.line - 1) * (h - t) / 8, w, t, color);
            return true;
        }
    return false;
}

// Glyphs drawn here when the font has none (the control pictures and the DEC technical pieces
// are missing from most fonts; an empty box would show instead).

// The control pictures of the DEC special graphics: the two letters of the control's name,
// small, the first high on the left and the second low on the right.
struct ControlPicture {
    int u;
    char name[3];
};
const ControlPicture control_pictures[] = {
    {0x2409, "HT"}, {0x240A, "LF"}, {0x240B, "VT"}, {0x240C, "FF"}, {0x240D, "CR"}, {0x2424, "NL"},
};

// Pieces that join into large symbols, as one line through points given in eighths of the
// cell ("xy" pairs, blank-separated).
struct PieceStrokes {
    // A Unicode character, not an internal code; the lookup comes after the conversion.
    int u;
    const char* points;
};
// "80 40 48" for U+23A1 goes from the top right corner to the top middle and down to the bottom
// middle, where the piece in the cell below carries on.
const PieceStrokes piece_strokes[] = {
    {0x239B, "80 53 46 48"},  {0x239D, "40 42 55 88"},   {0x239E, "00 33 46 48"},
    {0x23A0, "40 42 35 08"},  {0x23A1, "80 40 48"},      {0x23A3, "40 48 88"},
    {0x23A4, "00 40 48"},     {0x23A6, "40 48 08"},      {0x23A8, "40 43 24 45 48"},
    {0x23AC, "40 43 64 45 48"}, {0x23B2, "80 00 88"},    {0x23B3, "80 08 88"},
    {0x23B7, "15 48 40"},     {0x231D, "00 70 73"},      {0x231F, "75 78 08"},
    {0x27E9, "20 64 28"},
};

bool draw_control_picture(QPainter* p, int x, int y, int w, int h, int u, const QColor& color) {
    for (const ControlPicture& c : control_pictures) {
        if (c.u != u)
            continue;
        p->save();
        QFont small = p->font();
        // Sized for half a cell: a height of 20 gives 8 pixels. Below 4 pixels it does not shrink
        // further.
        small.setPixelSize(std::max(4, h * 7 / 16));
        p->setFont(small);
        p->setPen(color);
        const int half = h / 2;
        p->drawText(QRect(x, y, w, half), Qt::AlignLeft | Qt::AlignVCenter, QString(c.name[0]));
        // The lower half takes the odd pixel of an uneven height, so the two boxes cover the cell
        // exactly.
        p->drawText(QRect(x, y + half, w, h - half), Qt::AlignRight | Qt::AlignVCenter,
                    QString(c.name[1]));
        // The cells after this one take their font and colour from the painter, so both must be
        // put back.
        p->restore();
        return true;
    }
    return false;
}

bool draw_piece_strokes(QPainter* p, int x, int y, int w, int h, int u, const QColor& color) {
    for (const PieceStrokes& s : piece_strokes) {
        if (s.u != u)
            continue;
        p->save();
        // Flat caps end the stroke at its last point, so it does not reach over into the next
        // cell.
        p->setPen(QPen(color, line_thickness(w), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        const auto at = [&](char ex, char ey) {
            // Eight eighths would fall one pixel outside the cell: with w = 10, '4' gives 5 but
            // '8' is held at 9.
            return QPoint(x + std::min(w * (ex - '0') / 8, w - 1),
                          y + std::min(h * (ey - '0') / 8, h - 1));
        };
        QPoint last = at(s.points[0], s.points[1]);
        // Each step reads a blank and two digits. At the end of the string q[0] is the terminating
        // zero, and the test stops before it reads further.
        for (const char* q = s.points + 2; q[0] == ' ' && q[1] && q[2]; q += 3) {
            const QPoint point = at(q[1], q[2]);
            p->drawLine(last, point);
            last = point;
        }
        p->restore();
        return true;
    }
    return false;
}

// Draws u when the painter's font has no glyph for it and it is one of the above.
bool draw_glyph_the_font_lacks(QPainter* p, int x, int y, int w, int h, int u,
                               const QColor& color) {
    const bool known = std::any_of(std::begin(control_pictures), std::end(control_pictures),
                                   [u](const ControlPicture& c) { return c.u == u; }) ||
                       std::any_of(std::begin(piece_strokes), std::end(piece_strokes),
                                   [u](const PieceStrokes& s) { return s.u == u; });
    // Ordinary characters leave on the first test, so the font is questioned just for the few
    // codes in the two tables.
    if (!known || QFontMetrics(p->font()).inFontUcs4(static_cast<uint>(u)))
        return false;
    return draw_control_picture(p, x, y, w, h, u, color) ||
           draw_piece_strokes(p, x, y, w, h, u, color);
}

// ---- Pieces of the 3-D line graphics

enum GraphicPiece : int {
    // The names tell where the arms go from the middle: PIECE_RIGHT_DOWN is the upper left corner
    // of a box, PIECE_V_RIGHT a full upright with an arm to the right. This value stands for an
    // ordinary character, which is drawn as text.
    PIECE_NONE,
    PIECE_H,
    PIECE_V,
    PIECE_V_RIGHT,
    PIECE_V_LEFT,
    PIECE_H_DOWN,
    PIECE_H_UP,
    PIECE_CROSS,
    PIECE_RIGHT_DOWN,
    PIECE_LEFT_DOWN,
    PIECE_RIGHT_UP,
    PIECE_LEFT_UP,
    PIECE_GREY_CELL,
    PIECE_DOT,
};

struct GraphicCode {
    int code;
    GraphicPiece piece;
};

// Double lines are drawn as the same single pieces.
const GraphicCode graphic_codes[] = {
    {556, PIECE_H},          {569, PIECE_H},          {571, PIECE_H},
    {553, PIECE_V},          {558, PIECE_V},          {570, PIECE_V},
    {545, PIECE_V_RIGHT},    {549, PIECE_V_RIGHT},    {561, PIECE_V_RIGHT},
    {565, PIECE_V_RIGHT},    {576, PIECE_V_RIGHT},    {621, PIECE_V_RIGHT},
    {546, PIECE_V_LEFT},     {550, PIECE_V_LEFT},     {562, PIECE_V_LEFT},
    {566, PIECE_V_LEFT},     {578, PIECE_V_LEFT},     {597, PIECE_V_LEFT},
    {603, PIECE_V_LEFT},     {620, PIECE_V_LEFT},     {547, PIECE_H_DOWN},
    {551, PIECE_H_DOWN},     {563, PIECE_H_DOWN},     {567, PIECE_H_DOWN},
    {586, PIECE_H_DOWN},     {607, PIECE_H_DOWN},     {623, PIECE_H_DOWN},
    {548, PIECE_H_UP},       {552, PIECE_H_UP},       {564, PIECE_H_UP},
    {568, PIECE_H_UP},       {605, PIECE_H_UP},       {622, PIECE_H_UP},
    {554, PIECE_CROSS},      {555, PIECE_CROSS},      {559, PIECE_CROSS},
    {560, PIECE_CROSS},      {572, PIECE_CROSS},      {574, PIECE_CROSS},
    {575, PIECE_CROSS},      {589, PIECE_CROSS},      {590, PIECE_CROSS},
    {598, PIECE_CROSS},      {624, PIECE_CROSS},      {573, PIECE_RIGHT_DOWN},
    {593, PIECE_RIGHT_DOWN}, {594, PIECE_RIGHT_DOWN}, {614, PIECE_RIGHT_DOWN},
    {615, PIECE_RIGHT_DOWN}, {616, PIECE_RIGHT_DOWN}, {584, PIECE_LEFT_DOWN},
    {585, PIECE_LEFT_DOWN},  {587, PIECE_LEFT_DOWN},  {588, PIECE_LEFT_DOWN},
    {591, PIECE_LEFT_DOWN},  {596, PIECE_LEFT_DOWN},  {599, PIECE_LEFT_DOWN},
    {601, PIECE_LEFT_DOWN},  {608, PIECE_LEFT_DOWN},  {609, PIECE_LEFT_DOWN},
    {610, PIECE_LEFT_DOWN},  {557, PIECE_RIGHT_UP},   {577, PIECE_RIGHT_UP},
    {582, PIECE_RIGHT_UP},   {617, PIECE_RIGHT_UP},   {618, PIECE_RIGHT_UP},
    {619, PIECE_RIGHT_UP},   {583, PIECE_LEFT_UP},    {592, PIECE_LEFT_UP},
    {595, PIECE_LEFT_UP},    {611, PIECE_LEFT_UP},    {612, PIECE_LEFT_UP},
    {613, PIECE_LEFT_UP},    {579, PIECE_GREY_CELL},  {629, PIECE_GREY_CELL},
    {630, PIECE_GREY_CELL},  {631, PIECE_GREY_CELL},  {636, PIECE_GREY_CELL},
    {126, PIECE_DOT},
};

// A linear search; a code that is not listed counts as text, not as an error.
GraphicPiece graphic_piece(int code) {
    for (const GraphicCode& g : graphic_codes)
        if (g.code == code)
            return g.piece;
    return PIECE_NONE;
}

// One groove: the line in dark grey and, 2 pixels lower or to the right, in white.
void groove_h(QPainter* p, int x1, int x2, int y, bool set_pens) {
    // With set_pens false both lines take the painter's present pen, which is how grooves are
    // printed.
    if (set_pens)
        p->setPen(frame_pen(PEN_DARK_GREY));
    display_draw_hline(p, x1, x2, y);
    if (set_pens)
        p->setPen(frame_pen(PEN_WHITE));
    display_draw_hline(p, x1, x2, y + 2);
}

void groove_v(QPainter* p, int x, int y1, int y2, bool set_pens) {
    if (set_pens)
        p->setPen(frame_pen(PEN_DARK_GREY));
    display_draw_vline(p, x, y1, y2);
    if (set_pens)
        p->setPen(frame_pen(PEN_WHITE));
    display_draw_vline(p, x + 2, y1, y2);
}

// ---- Colours of a run

void ibm_status_colors(int line, uint32_t* fg, uint32_t* bg) {
    *fg = color_slot_fg_rgb(SLOT_STATUS);
    *bg = color_slot_bg_rgb(SLOT_STATUS);
    // Both bits of a mask must be set, as the two masks share bit 0x08. Red is tested first and
    // wins when 0x20 and 0x40 are set together.
    if ((line & 0x28) == 0x28)
        *fg = color_palette_rgb(PAL_RED);
    else if ((line & 0x48) == 0x48)
        *fg = color_palette_rgb(PAL_BLUE);
    // Keeps the text readable when the colours coincide: black is tried first, and white takes
    // over if the background is black itself.
    if (*fg == *bg)
        *fg = color_palette_rgb(PAL_BLACK);
    if (*fg == *bg)
        *fg = color_palette_rgb(PAL_WHITE);
}

void graphical_ibm_colors(int ext_c, uint32_t* fg, uint32_t* bg, bool* underline) {
    // The edit box wins when both bits are set.
    if (ext_c & 0x04) {
        *fg = color_slot_fg_rgb(SLOT_DORVANE_EDIT_BOX);
        *bg = color_slot_bg_rgb(SLOT_DORVANE_EDIT_BOX);
    } else if (ext_c & 0x40) {
        *fg = color_slot_fg_rgb(SLOT_DORVANE_BUTTON);
        *bg = color_slot_bg_rgb(SLOT_DORVANE_BUTTON);
    }
    // Runs after the choice above, so a black edit box or button background is replaced as well.
    if (*bg == rgb_black)
        *bg = color_slot_bg_rgb(SLOT_DORVANE_BACKGROUND);
    // Any decoration bit suppresses the underline.
    if (ext_c)
        *underline = false;
}

void blank_out(int32_t* codes, int n) {
    for (int i = 0; i < n; ++i)
        codes[i] = kBlankCode;
}

// The run, blinking repaint: only the runs that blink are drawn again.
bool run_blinks(int cls, int attr, int ext_a) {
    // The low two bits are one number for this class, 1 for blinking, 2 for reverse and 3 for
    // underline, so a test of bit 0 alone would also catch underlined runs.
    if (cls == class_ibm3270)
        return (ext_a & 0x03) == 1;
    if (cls == class_ibm5250)
        return (ext_a & 0x02) != 0;
    return (attr & attr_blink) != 0;
}

// Draws one piece of a run. n must lie between 1 and DRAW_RUN_MAX, since the working arrays have
// that size and codes[0] is read without a test; display_draw_cells sees to both. The codes are
// changed in a local copy, so the caller's array stays as it was.
void draw_cells_piece(const void* window, int row, int column, const int32_t* codes, int n,
                      int attr, int line, int ext_a, int ext_b, int color, int ext_c,
                      int selector) {
    if (is_screen_frozen())
        return;
    QPainter* painter = printing ? sys_get_print_painter() : sys_get_painter();
    // No painter on an image: the window shows none (hidden) or no bracket is open.
    if (!painter || !painter->isActive())
        return;
    bool user_font = user_font_in_use();
    // Says what the glyph values will be: Unicode for a user font or the printer, otherwise codes
    // of the built-in font, whose line and block characters are drawn in this file.
    bool by_unicode = user_font || printing;
    // On the screen, selector 3 falls back to ordinary text without a user font. With one it is
    // kept, but the glyphs go through the built-in font codes.
    if (!printing && selector == 3) {
        if (!user_font)
            selector = 0;
        else
            by_unicode = false;
    }
    int cls = get_term_mode(TM_EMULATION_CLASS);
    // Tests the attributes as they were passed in, before the class rules below change them.
    if (blink_repaint && !run_blinks(cls, attr, ext_a))
        return;

    bool status = (line & line_status) != 0;
    bool soft_run = false;
    int32_t text[DRAW_RUN_MAX];
    std::memcpy(text, codes, sizeof(int32_t) * static_cast<size_t>(n));
    if (is_ibm_screen(cls)) {
        // The first code decides for the whole piece: it loses its extended attributes and becomes
        // protected, with just the selection kept.
        if (codes[0] == ibm_field_attribute_code) {
            ext_a = ext_b = ext_c = 0;
            attr = attr_protected | (attr & attr_selected);
        }
        // Concealment is a combination of bits, so the full mask has to match: two bits for the
        // 3270, three for the 5250.
        bool concealed = cls == class_ibm3270 ? (attr & 0x0C) == 0x0C : (attr & 0x1C) == 0x1C;
        if (concealed) {
            // Reads the original codes and overwrites the copy, so the hidden characters
            // themselves never reach the painter.
            display_mask_hidden_text(codes, text, n, attr);
            selector = 0;
            if (cls == class_ibm5250) {
                // Without this, a concealed field could still receive the input fill character.
                // The next step clears the reverse and underline bits, which are part of the
                // concealing combination and would otherwise show.
                ext_a &= ~0x01;
                attr &= 0xE1;
            }
        } else if (!status) {
            for (int i = 0; i < n; ++i)
                if ((text[i] & kInternalCharMask) < 32)
                    text[i] = kBlankCode;
        }
    } else if (cls == class_tandem) {
        if ((ext_a & 0x40) || codes[0] == ibm_field_attribute_code) {
            ext_a = ext_b = 0;
            attr &= 0x0B;
        }
        if (attr & attr_invisible)
            blank_out(text, n);
        for (int i = 0; i < n; ++i)
            if (text[i] < 32)
                text[i] = kBlankCode;
    } else if ((attr & attr_invisible) || is_term_mode_on(TM_SCREEN_REFRESH)) {
        // The characters go, but the cells are still painted, so that their background covers what
        // stood there before.
        blank_out(text, n);
        if (is_wyse_like(cls))
            attr = (attr & 0x60) | attr_invisible;
        selector = 0;
    } else if (selector & 8) {
        // The codes become line-drawing codes. With Unicode output, selector 2 then sends them to
        // the 3-D pieces; otherwise selector 0 leaves them to the glyphs of the built-in font.
        if (cls == class_hp) {
            for (int i = 0; i < n; ++i)
                text[i] = hp_line_drawing_code(text[i]);
            selector = by_unicode ? 2 : 0;
        } else if (is_wyse_like(cls)) {
            // Keeps the low ten bits, which is the range of codes the built-in font has room for.
            for (int i = 0; i < n; ++i)
                text[i] &= 0x3FF;
        } else {
            // Left to the soft font, which draws these codes itself further down.
            soft_run = true;
        }
    } else if (is_term_mode_on(mode_wyse_embedded_attrs)) {
        // In this mode code 1 marks a cell that shows as blank. At the start of a piece it also
        // removes the attributes, except for protection.
        if (codes[0] == 1) {
            ext_a = ext_b = 0;
            attr &= attr_protected;
        }
        for (int i = 0; i < n; ++i)
            if (text[i] == 1)
                text[i] = kBlankCode;
    } else if (convert_object()) {
        map_control_glyphs(convert_object(), text, n);
    }

    int x = 0;
    int y = 0;
    cell_to_pixel(row, column, &x, &y, line & line_double_width);
    int cell_height = get_cell_height();
    if (status) {
        if (is_term_mode_on(TM_GRAPHICAL_LOOK))
            y += 10;
        if (is_ibm_screen(cls) && is_term_mode_on(TM_SHOW_FRAME)) {
            // Puts the line at the bottom of the window and replaces the shift above: a height of
            // 500 and cells of 20 give y = 479.
            y = get_cell_metric(metric_window_height) - cell_height - 1;
        }
    }
    // cell_width is the width on the screen from here on; the text functions halve it again where
    // they need the font's own size.
    int cell_width = get_cell_width() * ((line & line_double_width) ? 2 : 1);
    QRect rect(x, y, n * cell_width, cell_height);
    const FontTable* fonts = current_font_table();

    // On this path each cell fills its own background, and the underline result, the field frame
    // and the cursor ruler are not used.
    if (selector == 2 && by_unicode) {
        display_draw_run(window, painter, text, n, attr, line, ext_a, ext_b, color, ext_c, selector,
                         by_unicode);
        display_draw_graphic_chars(painter, x, y, cell_width, cell_height, text, n, line, fonts,
                                   printing, by_unicode);
    } else {
        // Comes before the drawing because it sets the pen and the cached background, and because
        // it may change the text: blinking runs are blanked and input fields filled here.
        bool underline = display_draw_run(window, painter, text, n, attr, line, ext_a, ext_b,
                                          color, ext_c, selector, by_unicode);
        if (soft_run) {
            // Set up on first use, so sessions without soft characters do not pay for it.
            if (!sys_softfont_exists())
                sys_softfont_init();
            int buffer = soft_font_dual_buffer(is_term_mode_on(TM_COLUMNS_132)) ? 1 : 0;
            sys_softfont_draw_run(painter, x, y, cell_width, cell_height, text, n, line, cache.fg,
                                  cache.bg, buffer);
        } else {
            int32_t values[DRAW_RUN_MAX];
            if (by_unicode)
                internal_to_unicode_array(text, values, n);
            else
                soft_glyph_codes(text, values, n);
            display_draw_text(painter, x, y, rect, values, n, cell_width, cell_height, line, fonts,
                              printing, by_unicode);
        }
        // Comes after the text, whose background fill covers the whole rectangle and would erase
        // the frame.
        if (is_term_mode_on(TM_GRAPHICAL_LOOK) && !status)
            display_draw_field_frame(window, painter, cls, rect, row, column, n, ext_a, ext_c);
        if (underline)
            display_draw_cell_underline(painter, rect, line);
        // The box is given as top, left, bottom, right with inclusive edges, hence the -1 on the
        // last two.
        if (!status && !printing)
            draw_cursor_ruler(row, column,
                              PixelBox{y, x, y + cell_height - 1, x + rect.width() - 1},
                              cell_width, n);
    }
    // Reports the painted area to the window; a printed page has none.
    if (!printing)
        sys_update_rect(rect.x(), rect.y(), rect.width(), rect.height());
}

}  // namespace

int hp_line_drawing_code(int code) {
    // Bit 7 is ignored. 0x41 gives 512 + 65 = 577, a corner with arms right and up, and 0x61 gives
    // the same through one recursive step. 0x48 is the third scan line, and 0x7F ends at 629, the
    // grey cell.
    const int index = code & 0x7F;
    if (index < 0x20)
        return index;
    if (index == 0x48)
        return 633;
    if (index < 0x60)
        return 512 + index;
    // The lower-case half repeats the upper-case pieces.
    if (index < 0x7F)
        return hp_line_drawing_code(index - 0x20);
    return 629;
}

// ---- Runs

void display_draw_cells(const void* window, int row, int column, const int32_t* codes, int n,
                        int attr, int line, int ext_a, int ext_b, int color, int ext_c,
                        int selector) {
    // The column advances with the codes, so each piece starts where the last one ended.
    if (!codes || n <= 0)
        return;
    // Longer runs are drawn in pieces, so that no cell of the run keeps stale pixels.
    for (int done = 0; done < n; done += DRAW_RUN_MAX)
        draw_cells_piece(window, row, column + done, codes + done, std::min(DRAW_RUN_MAX, n - done),
                         attr, line, ext_a, ext_b, color, ext_c, selector);
}

// Works out the colours of a run, selects its font and returns whether it is to be underlined. The
// codes may be changed in place. Without an active painter the colours are still worked out and
// cached; just the painter settings are skipped.
bool display_draw_run(const void*, QPainter* painter, int32_t* codes, int n, int attr, int line,
                      int ext_a, int ext_b, int color, int ext_c, int selector, bool) {
    uint32_t fg = rgb_black;
    uint32_t bg = rgb_black;
    bool underline = false;
    bool reverse = false;
    bool hotspot = false;
    bool keep_status_colors = false;
    bool user_font = user_font_in_use();
    int cls = get_term_mode(TM_EMULATION_CLASS);

    // Here line is a special value rather than a set of flags, and attr is a plain number that
    // picks the colour. Selection, blinking and screen reversal do not apply.
    if (line == LINE_INDICATOR_FIELDS) {
        bg = rgb_light_grey;
        fg = attr == 1 ? rgb_dark_grey : (attr == 4 || attr == 6) ? rgb_blue
                                       : attr == 3                ? rgb_navy
                                                                  : rgb_black;
    } else {
        // Screen reversal, selection and the cell's own reversal each toggle this flag, so two of
        // them cancel: a selected cell on a reversed screen looks normal.
        reverse = is_term_mode_on(TM_REVERSE_SCREEN);
        if (attr & attr_selected) {
            // With a highlight attribute the selected run gets the hotspot look; otherwise
            // selection reverses the colours.
            if (hook::hotspot_get_highlight_attr())
                hotspot = true;
            else
                reverse = !reverse;
        }
        bool status = (line & line_status) != 0;
        bool hidden_half = blink_phase && is_term_mode_on(mode_blink_enable);
        bool graphical = is_term_mode_on(TM_GRAPHICAL_LOOK);
        if (cls == class_ibm3270) {
            if (status) {
                ibm_status_colors(line, &fg, &bg);
            } else {
                fg = color_slot_fg_rgb(hook::ibm_foreground_color(attr, ext_b, color));
                bg = color_slot_bg_rgb(hook::ibm_background_color(attr, ext_b, color));
            }
            // In the hidden half the text either vanishes or, with background blink, swaps its
            // colours.
            if ((ext_a & 0x03) == 1 && hidden_half) {
                if (is_term_mode_on(mode_background_blink))
                    reverse = !reverse;
                else
                    blank_out(codes, n);
            }
            if ((ext_a & 0x03) == 2)
                reverse = !reverse;
            underline = (ext_a & 0x03) == 3 && is_term_mode_on(mode_underline_enable);
            if (graphical)
                graphical_ibm_colors(ext_c, &fg, &bg, &underline);
        } else if (cls == class_ibm5250) {
            if (status) {
                ibm_status_colors(line, &fg, &bg);
            } else {
                int slot = hook::ibm_5250_attribute_byte(attr, ext_a);
                fg = color_slot_fg_rgb(slot);
                bg = color_slot_bg_rgb(slot);
                if (attr & 0x04)
                    reverse = !reverse;
            }
            // Replaces blanks in input fields so that their length can be seen. Attribute bits
            // 0x02 and 0x08 prevent it, and a configured character that is a control becomes a
            // dot.
            if (is_term_mode_on(mode_5250_show_input_fill) && (ext_a & 0x01) && !(attr & 0x0A)) {
                int fill = unicode_to_internal(get_term_mode(mode_5250_input_fill_char));
                if (fill < 32)
                    fill = '.';
                for (int i = 0; i < n; ++i)
                    if (codes[i] == kBlankCode)
                        codes[i] = fill;
            }
            // Comes after the fill, so the fill characters of a blinking field disappear along
            // with its text.
            if ((ext_a & 0x02) && hidden_half)
                blank_out(codes, n);
            underline = (attr & 0x08) && is_term_mode_on(mode_underline_enable);
            if (graphical)
                graphical_ibm_colors(ext_c, &fg, &bg, &underline);
        } else {
            if (is_wyse_like(cls)) {
                if (attr & attr_protected) {
                    int look = get_setup_value(key_wyse_protected_look);
                    // Reversal is toggled while bold is added: a protected cell that is already
                    // reversed looks normal with look 2, and look 8 cannot take bold away.
                    attr ^= look & attr_reverse;
                    attr |= look & attr_bold;
                } else if (selector & 8) {
                    attr |= attr_bold;
                }
            }
            if ((attr & attr_blink) && hidden_half)
                blank_out(codes, n);
            int mode = color_effective_mode();
            // Mode 2 uses the palette for all cells, mode 1 just for those with an explicit
            // colour. The others take the slot numbered by the low four attribute bits.
            bool from_palette = mode == 2 || (mode == 1 && (attr & attr_explicit_color));
            bool hp = cls == class_hp;
            // Looks at the terminal's current attribute, not at the attribute of this run.
            bool special = (get_cur_attr() & attr_explicit_color) != 0;
            bool colors64 = get_term_mode(TM_EMULATION_TYPE) == type_64_color_terminal;
            if (from_palette) {
                // Limited to the status line and the HP class; for other palette runs the reverse
                // bit has no effect in this function.
                if ((attr & attr_reverse) && (status || hp))
                    reverse = !reverse;
                if (colors64 && (attr & attr_explicit_color)) {
                    // Six bits each: the foreground comes from color and the background from
                    // ext_b.
                    fg = color_slot_rgb(color & 0x3F);
                    bg = color_slot_rgb(ext_b & 0x3F);
                } else {
                    bool bold = (attr & attr_bold) || is_term_mode_on(mode_eight_color_ansi);
                    fg = color_attr_rgb(color & 0x0F, bold);
                    bg = color_attr_rgb_high(color, false);
                    if (colors64 && special)
                        get_special_text_colors(&fg, &bg);
                }
            } else {
                fg = color_slot_fg_rgb(attr & 0x0F);
                bg = color_slot_bg_rgb(attr & 0x0F);
                if (special)
                    get_special_text_colors(&fg, &bg);
            }
            // The HP graphical look uses fixed colours and never sets the underline. Input fields
            // in format mode are black on white.
            if (hp && graphical) {
                if (status) {
                    fg = rgb_black;
                    bg = rgb_light_grey;
                    // Exempts the status line from the swap below, so it stays black on grey even
                    // on a reversed screen.
                    keep_status_colors = true;
                } else if (!attr_is_protected(attr) && is_term_mode_on(mode_hp_format)) {
                    fg = rgb_black;
                    bg = rgb_white;
                } else if (from_palette) {
                    if (!(attr & attr_explicit_color)) {
                        fg = rgb_black;
                        bg = rgb_light_grey;
                    }
                } else if (attr == 0 || attr == attr_protected) {
                    bg = rgb_light_grey;
                }
            } else {
                underline = (attr & attr_underline) && is_term_mode_on(mode_underline_enable);
            }
        }
    }
    if (reverse && !keep_status_colors)
        std::swap(fg, bg);
    // Comes after the swap so that the red lands on the text whichever way the colours were
    // turned.
    if (hotspot) {
        fg = rgb_hotspot;
        underline = true;
    }

    // Runs coming through draw_cells_piece reach variant 2 just when printing, as selector 3 was
    // reset there for the screen.
    int variant = (selector == 3 && !user_font) ? 2 : 0;
    bool active = painter && painter->isActive();
    // The cache does not know which painter holds the font, so display_invalidate_paint_cache must
    // be called before another painter is used; otherwise that one would keep its own font.
    if (active && (cache.font_stale || variant != cache.font_variant)) {
        display_select_font(current_font_table(), painter, variant, 0);
        cache.font_variant = variant;
        cache.font_stale = false;
    }
    if (active && !printing) {
        painter->setPen(to_qcolor(fg));
        painter->setBackground(to_qcolor(bg));
    }
    // Stored after all changes, since the text functions fill the background from here instead of
    // working it out again.
    cache.fg = fg;
    cache.bg = bg;
    return underline;
}

// ---- Text

void display_draw_text(QPainter* painter, int x, int y, const QRect& rect, const int32_t* values,
                       int n, int cell_width, int cell_height, int line, const FontTable*,
                       bool print, bool by_unicode) {
    n = std::min(n, DRAW_RUN_MAX);
    if (!painter || n <= 0)
        return;
    // Double-size lines take another route: a cell 20 pixels wide on a double-width line is
    // rendered at 10 and scaled. The glyph painter receives the background colour, so there is no
    // fill here.
    if (line & (line_double_width | line_double_height)) {
        if (!sys_glyph_painter_exists())
            sys_glyph_painter_init();
        // The glyph painter renders at the font's own cell size and scales up from it.
        sys_glyph_painter_set_size((line & line_double_width) ? cell_width / 2 : cell_width,
                                   cell_height);
        QFont font = painter->font();
        sys_glyph_draw_run(painter, x, y, cell_width, cell_height, values, n, line, cache.bg,
                           &font, by_unicode);
        return;
    }
    // Paper keeps its own background. display_draw_graphic_chars also passes true, because it has
    // filled the cell already.
    if (!print)
        painter->fillRect(rect, to_qcolor(cache.bg));
    if (by_unicode)
        display_draw_text_glyphs(painter, x, y, values, n, cell_width, cell_height);
    else
        display_draw_text_plain(painter, x, y, values, n, cell_width, cell_height);
}

void display_draw_text_plain(QPainter* painter, int x, int y, const int32_t* values, int n,
                             int cell_width, int cell_height) {
    n = std::min(n, DRAW_RUN_MAX);
    QFontMetrics metrics(painter->font());
    // Sets the descent on the cell's bottom edge, whereas display_draw_text_glyphs centres the
    // font: for a cell of 20, ascent 13 and descent 4, the baseline is 16 here and 14 there.
    int baseline = cell_height - metrics.descent();
    for (int i = 0; i < n; ++i)
        display_draw_glyph(painter, x + i * cell_width, y, cell_width, cell_height, values[i],
                           false, baseline);
}

void display_draw_text_glyphs(QPainter* painter, int x, int y, const int32_t* values, int n,
                              int cell_width, int cell_height) {
    n = std::min(n, DRAW_RUN_MAX);
    QFontMetrics metrics(painter->font());
    int baseline = (cell_height - metrics.height()) / 2 + metrics.ascent();
    for (int i = 0; i < n; ++i)
        display_draw_glyph(painter, x + i * cell_width, y, cell_width, cell_height, values[i],
                           true, baseline);
}

// Draws one glyph in the colour of the painter's pen and leaves the background alone. The painter
// must not be null. Lines and blocks are tried before the font because they have to fill the cell
// and join their neighbours.
void display_draw_glyph(QPainter* painter, int x, int y, int cell_width, int cell_height,
                        int value, bool by_unicode, int baseline) {
    int u = value;
    QColor color = painter->pen().color();
    // Built-in font values carry the internal code as an offset from the base. Unicode values skip
    // this part, so their box and block characters come from the font.
    if (!by_unicode && value >= BUILTIN_FONT_BASE && value < BUILTIN_FONT_BASE + 0x400) {
        int code = value - BUILTIN_FONT_BASE;
        // Tested on the internal code, before the conversion that the two calls below depend on.
        if (draw_scan_line(painter, x, y, cell_width, cell_height, code, color))
            return;
        u = static_cast<int>(internal_to_unicode(code));
        if (draw_box_glyph(painter, x, y, cell_width, cell_height, u, color) ||
            draw_block_glyph(painter, x, y, cell_width, cell_height, u, color))
            return;
    }
    // Blanks need no glyph, as the background has been filled. Values above 0xFFFF do not fit the
    // single QChar used below.
    if (u <= kBlankCode || u == 0xA0 || u > 0xFFFF)
        return;
    if (draw_glyph_the_font_lacks(painter, x, y, cell_width, cell_height, u, color))
        return;
    // Letters start one pixel right of the cell's edge; the graphics above fill the cell.
    painter->drawText(x + 1, y + baseline, QString(QChar(static_cast<char16_t>(u))));
}

void display_draw_graphic_chars(QPainter* painter, int x, int y, int cell_width,
                                int cell_height, const int32_t* codes, int n, int line,
                                const FontTable* fonts, bool print, bool by_unicode) {
    n = std::min(n, DRAW_RUN_MAX);
    if (!painter || n <= 0)
        return;
    int hw = cell_width / 2 - 1;
    int hh = cell_height / 2 - 1;
    // The grooves change the pen, so the text colour is kept for characters further along in the
    // run and put back at the end.
    QPen text_pen = painter->pen();
    for (int i = 0; i < n; ++i) {
        int cx = x + i * cell_width;
        int code = codes[i] & kInternalCharMask;
        if (!print)
            painter->fillRect(cx, y, cell_width, cell_height, to_qcolor(cache.bg));
        int mx = cx + hw;
        int my = y + hh;
        int right = cx + cell_width;
        int bottom = y + cell_height;
        // A flag that hides the pen array of the same name. On paper the grooves are drawn with
        // the painter's own pen.
        bool pens = !print;
        switch (graphic_piece(code)) {
            case PIECE_H:
                groove_h(painter, cx, right, my, pens);
                break;
            case PIECE_V:
                groove_v(painter, mx, y, bottom, pens);
                break;
            // A branching piece draws one groove across the full cell and a second one from the
            // middle outwards, so it joins the cells on the open sides.
            case PIECE_V_RIGHT:
                groove_v(painter, mx, y, bottom, pens);
                groove_h(painter, mx, right, my, pens);
                break;
            case PIECE_V_LEFT:
                groove_v(painter, mx, y, bottom, pens);
                groove_h(painter, cx, mx, my, pens);
                break;
            case PIECE_H_DOWN:
                groove_h(painter, cx, right, my, pens);
                groove_v(painter, mx, my, bottom, pens);
                break;
            case PIECE_H_UP:
                groove_h(painter, cx, right, my, pens);
                groove_v(painter, mx, y, my, pens);
                break;
            case PIECE_CROSS:
                groove_h(painter, cx, right, my, pens);
                groove_v(painter, mx, y, bottom, pens);
                break;
            case PIECE_RIGHT_DOWN:
                groove_h(painter, mx, right, my, pens);
                groove_v(painter, mx, my, bottom, pens);
                break;
            case PIECE_LEFT_DOWN:
                groove_h(painter, cx, mx, my, pens);
                groove_v(painter, mx, my, bottom, pens);
                break;
            case PIECE_RIGHT_UP:
                groove_h(painter, mx, right, my, pens);
                groove_v(painter, mx, y, my, pens);
                break;
            case PIECE_LEFT_UP:
                groove_h(painter, cx, mx, my, pens);
                groove_v(painter, mx, y, my, pens);
                break;
            case PIECE_GREY_CELL:
                painter->fillRect(cx, y, cell_width, cell_height, to_qcolor(rgb_light_grey));
                break;
            case PIECE_DOT:
            case PIECE_NONE: {
                // A blank is finished once its background is filled.
                if (code <= kBlankCode)
                    break;
                int32_t value = code == 126 ? '.' : code;
                int32_t shown = by_unicode ? internal_to_unicode(value) : value;
                painter->setPen(text_pen);
                QRect cell(cx, y, cell_width, cell_height);
                // Passes true for print to avoid a second background fill, whether or not this is
                // a printout.
                display_draw_text(painter, cx, y, cell, &shown, 1, cell_width, cell_height, line,
                                  fonts, true, by_unicode);
                break;
            }
        }
    }
    painter->setPen(text_pen);
}

// ---- Frames, underline, concealment

void display_draw_field_frame(const void*, QPainter* painter, int emulation_class,
                              const QRect& rect, int row, int column, int n, int ext_a,
                              int decoration) {
    if (!painter)
        return;
    int x = rect.x();
    int y = rect.y();
    int w = rect.width();
    int h = rect.height();
    bool first_column = column == 1;
    // Counts from column 1: a run of 10 cells from column 71 ends at 80 and touches the edge of an
    // 80-column screen.
    bool last_column = column + n - 1 >= get_screen_cols();
    // The outermost cells also clear the strip of 3 pixels beside the grid.
    if (first_column)
        sys_fill_rect(painter, x - 3, y, 3, h, color_screen_background());
    if (last_column)
        sys_fill_rect(painter, x + w, y, 3, h, color_screen_background());
    // For the HP class the decoration passed in is replaced by one worked out from the position.
    if (emulation_class == class_hp)
        decoration = hook::hp_cell_decoration(row, column, ext_a);
    // Bits 0x04, 0x02 and 0x08 are the top and bottom, left and right of a sunken frame; 0x40,
    // 0x20 and 0x80 are those of a raised one. A frame that reaches the edge of the screen gets
    // its closing side here: 0x04 at the last column becomes 0x0C, or 0x06 at the first column of
    // a right-to-left screen.
    if (decoration & (0x04 | 0x40)) {
        bool rtl = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
        if (!rtl && last_column)
            decoration |= (decoration & 0x04) ? 0x08 : 0x80;
        if (rtl && first_column)
            decoration |= (decoration & 0x04) ? 0x02 : 0x20;
    }
    // Put back at the end, because the underline drawn after the frame takes its colour from this
    // pen.
    QPen saved = painter->pen();
    auto hline = [&](FramePen pen, int yy) {
        painter->setPen(frame_pen(pen));
        display_draw_hline(painter, x, x + w, yy);
    };
    auto vline = [&](FramePen pen, int xx) {
        painter->setPen(frame_pen(pen));
        display_draw_vline(painter, xx, y, y + h);
    };
    // Dark edges above and light ones below make the field look sunken; the 0x40 case turns the
    // order round and looks raised.
    if (decoration & 0x04) {
        hline(PEN_DARK_GREY, y);
        hline(PEN_BLACK, y + 1);
        hline(PEN_LIGHT_GREY, y + h - 2);
        hline(PEN_WHITE, y + h - 1);
    }
    if (decoration & 0x02) {
        vline(PEN_DARK_GREY, x);
        vline(PEN_BLACK, x + 1);
    }
    if (decoration & 0x08) {
        vline(PEN_LIGHT_GREY, x + w - 2);
        vline(PEN_WHITE, x + w - 1);
    }
    if (decoration & 0x40) {
        hline(PEN_WHITE, y);
        hline(PEN_LIGHT_GREY, y + 1);
        hline(PEN_DARK_GREY, y + h - 2);
        hline(PEN_BLACK, y + h - 1);
    }
    if (decoration & 0x20) {
        vline(PEN_WHITE, x);
        vline(PEN_LIGHT_GREY, x + 1);
    }
    if (decoration & 0x80) {
        vline(PEN_DARK_GREY, x + w - 2);
        vline(PEN_BLACK, x + w - 1);
    }
    painter->setPen(saved);
}

void display_draw_cell_underline(QPainter* painter, const QRect& rect, int line) {
    // The upper half of a double-height line gets no underline, as the line belongs under the
    // lower half.
    if (!painter || (line & (line_double_height | line_lower_half)) == line_double_height)
        return;
    int bottom = rect.y() + rect.height() - 1;
    // Drawn one row above the bottom: row 18 of a 20-pixel cell. Printing adds row 19 for a
    // thicker line.
    display_draw_hline(painter, rect.x(), rect.x() + rect.width(), bottom - 1);
    if (printing)
        display_draw_hline(painter, rect.x(), rect.x() + rect.width(), bottom);
}

void display_mask_hidden_text(const int32_t* codes, int32_t* out, int n, int attr) {
    // Protected fields never show stars, so their hidden text does not even reveal its length.
    bool stars = is_term_mode_on(mode_invisible_input_as_star) && !(attr & attr_protected);
    for (int i = 0; i < n; ++i) {
        int code = codes[i] & kInternalCharMask;
        // Blanks and underscores stay blank: "ab_" becomes two stars and a blank.
        out[i] = stars && code > kBlankCode && code != '_' ? '*' : kBlankCode;
    }
}

// ---- Blinking

void display_toggle_blink_phase() {
    // An unset hook counts as yes, so blinking works without it.
    bool regions =
        hook::ibm_show_mouse_regions.is_set() ? hook::ibm_show_mouse_regions() : true;
    if (!is_term_mode_on(mode_blink_enable) || !regions) {
        // Back to the visible half, so that later paints do not hide text that no longer blinks.
        blink_phase = false;
        return;
    }
    blink_phase = !blink_phase;
    // The bracket stays open over both repaints, which draw nothing without an active painter.
    sys_display_start_put_text();
    blink_repaint = true;
    hook::repaint_screen();
    // Cleared before the status line is refreshed, so that line is drawn in full and not just
    // where it blinks.
    blink_repaint = false;
    int cls = get_term_mode(TM_EMULATION_CLASS);
    if (get_term_mode(TM_STATUS_LINE_TYPE) == 2 && !is_ibm_screen(cls))
        hook::status_refresh();
    sys_display_end_put_text();
}

bool display_blink_hidden() { return blink_phase; }

// ---- Lines

void display_draw_line(QPainter* painter, int x1, int y1, int x2, int y2) {
    if (painter && painter->isActive())
        painter->drawLine(x1, y1, x2, y2);
}

// x2 is exclusive, while Qt draws both end points, so the end is pulled back by one pixel: 0 to 10
// covers 0 to 9, and 10 to 0 covers 10 to 1. Neighbouring cells therefore do not overlap. Equal
// ends draw nothing.
void display_draw_hline(QPainter* painter, int x1, int x2, int y) {
    if (!painter || !painter->isActive() || x1 == x2)
        return;
    painter->drawLine(x1, y, x2 > x1 ? x2 - 1 : x2 + 1, y);
}

void display_draw_vline(QPainter* painter, int x, int y1, int y2) {
    if (!painter || !painter->isActive() || y1 == y2)
        return;
    painter->drawLine(x, y1, x, y2 > y1 ? y2 - 1 : y2 + 1);
}

// ---- Paint cache, fonts, printing, pens

void display_invalidate_paint_cache() { cache = PaintCache{-1, 0, 0, true}; }

// Indexes outside the table and empty entries leave the painter's font as it is.
void display_select_font(const FontTable* table, QPainter* painter, int variant, int style) {
    if (!table || !painter || variant < 0 || variant >= font_table_faces || style < 0 ||
        style >= font_table_sizes)
        return;
    // The windowing side keeps QFont objects in the table.
    if (const auto* font = static_cast<const QFont*>(table->fonts[variant][style]))
        painter->setFont(*font);
}

uint32_t display_paint_fg() { return cache.fg; }

uint32_t display_paint_bg() { return cache.bg; }

void display_set_printing(bool on) { printing = on; }

bool display_is_printing() { return printing; }

// Fills just the empty slots, so repeated calls lose no pen.
void display_create_pens() {
    for (int i = 0; i < 4; ++i)
        if (!pens[i])
            pens[i] = new QPen(to_qcolor(pen_colors[i]));
}

void display_free_pens() { free_pens(); }

// The mask keeps any value within the four colours.
uint32_t display_pen_color(FramePen pen) { return pen_colors[pen & 3]; }
