/*
 * Drawing on the window's image happens between a start call and an end call, which may nest: the
 * outermost start opens one shared painter on the image and the matching end closes it. The
 * primitives fetch that painter, turn cell positions into pixels and then report the changed
 * rectangle to the window bridge. Outside a bracket the painter exists but is inactive, so fills,
 * frames, lines and cell moves do nothing. The cursor takes another path: its rectangle is
 * computed from the terminal modes and inverted through the bridge.
 */
#include "display/display_bracket.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

#include "display/cell_render.h"
#include "engine/color_table.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "engine/soft_fonts.h"
#include "display/status_line.h"
#include "settings/window_bridge.h"
#include "engine/cell_metrics.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

constexpr int mode_ruler_type = 159;
constexpr int mode_change_insert_cursor = 295;

// Nesting depth; 0 means that no bracket is open.
int level = 0;
// Made on first use; begun on the window's image by the outermost bracket.
QPainter* main_painter = nullptr;
// Borrowed: the reset forgets this pointer but does not delete it, unlike main_painter.
QPainter* print_painter = nullptr;

void reset_bracket_state() {
    if (main_painter && main_painter->isActive())
        main_painter->end();
    delete main_painter;
    main_painter = nullptr;
    print_painter = nullptr;
    level = 0;
}

const ProcessStateReset reset_bracket{&reset_bracket_state};

// The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255.
QColor to_qcolor(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QPainter& painter_object() {
    if (!main_painter)
        main_painter = new QPainter;
    return *main_painter;
}

bool is_ibm_screen_class() {
    int cls = get_term_mode(TM_EMULATION_CLASS);
    return cls == class_ibm3270 || cls == class_ibm5250;
}

}  // namespace

// ---- The bracket

void sys_display_start_put_text() {
    ++level;
    if (level == 1) {
        // With no image, or a null one, the painter stays inactive while the level still counts,
        // so the matching end call is still needed.
        QImage* image = window_bridge().canvas_image();
        if (image && !image->isNull())
            painter_object().begin(image);
        window_bridge().begin_drawing();
        // begin() puts pen, font and the other painter settings back to their defaults, so
        // settings remembered from an earlier bracket no longer hold.
        display_invalidate_paint_cache();
    }
    // The notice does not undo the increment, so each start still needs its end.
    if (level > DISPLAY_BRACKET_LIMIT)
        notice_box("Internal error in sys_display_start_put_text (3)");
}

void sys_display_end_put_text() {
    --level;
    if (level == 0) {
        // This must come before end(), while the painter can still draw on the image.
        status_draw_deferred_fields();
        if (main_painter && main_painter->isActive())
            main_painter->end();
        window_bridge().end_drawing();
    }
    if (level < 0) {
        // An end without a start would leave -1, and the next start would then reach 0 and not
        // open the painter. Going back to 0 makes that start the outermost one again.
        level = 0;
        notice_box("Internal error in sys_display_end_put_text (4)");
    }
}

int display_bracket_level() { return level; }

QPainter* sys_get_painter() { return &painter_object(); }

// Ownership stays with the caller, who must set null here before destroying the painter.
void sys_set_print_painter(QPainter* painter) { print_painter = painter; }

QPainter* sys_get_print_painter() { return print_painter; }

// ---- Update rectangles

void sys_update_rect(int x, int y, int width, int height) {
    window_bridge().update_rect(x, y, width, height);
}

void sys_update_cells(int row, int column, int rows, int columns) {
    int x = 0;
    int y = 0;
    cell_to_pixel(row, column, &x, &y, 0);
    sys_update_rect(x, y, columns * get_cell_width(), rows * get_cell_height());
}

// Inverts the cursor's rectangle. Since a second identical call takes the cursor away, position,
// line attributes and the modes read here must be the same for both calls, or traces stay on the
// screen.
void sys_update_cursor_rect(int row, int column, int line_attr, int wide) {
    int factor = 1;
    if (line_attr & line_double_width) {
        factor = 2;
        // On a double-width line each column covers two grid cells: column 5 starts at grid column
        // 9.
        column = 2 * column - 1;
    }
    if (wide)
        factor *= 2;
    int cell_width = get_cell_width();
    int cell_height = get_cell_height();
    int width = cell_width * factor;
    int x_offset = 0;
    bool ibm = is_ibm_screen_class();
    if (ibm && hook::sys_get_cell_width_hint()) {
        // Proportional fonts: the cursor's place is measured from the start of the field.
        int n = hook::ibm_offset_in_field(row, column);
        // n counts from 1 within the field. For column 12 and n = 3 the field starts at column 10,
        // the offset is the measured width of the two cells before the cursor, and the width is
        // that of the character at 12. With n of 0 or less the grid position stands.
        if (n > 0) {
            int cursor_column = column;
            column -= n - 1;
            x_offset = sys_text_run_width(row, column, n - 1);
            width = sys_text_run_width(row, cursor_column, 1) * factor;
        }
    }
    int x = 0;
    int y = 0;
    cell_to_pixel(row, column, &x, &y, 0);
    x += x_offset;

    bool underline = is_term_mode_on(TM_CURSOR_UNDERLINE);
    // While insert is on, this mode swaps the two cursor shapes, block for underline and the
    // reverse.
    if (is_term_mode_on(mode_change_insert_cursor) &&
        is_term_mode_on(ibm ? TM_IBM_INSERT : TM_INSERT))
        underline = !underline;
    bool graphical = is_term_mode_on(TM_GRAPHICAL_LOOK);
    int height;
    // With a 16-pixel cell the underline covers pixel rows 14 and 15, or 11 and 12 in the
    // graphical look. The graphical block covers rows 2 to 12, so both shapes end at the same
    // height there.
    if (underline) {
        y += cell_height - 2;
        height = 2;
        if (graphical)
            y -= 3;
    } else {
        height = cell_height;
        if (graphical) {
            y += 2;
            height = cell_height - 5;
        }
    }
    // Type 4 trims both height and width, 5 the height alone, 6 the width alone. The pixel column
    // given up is the left one, or the right one on a right-to-left screen.
    int ruler = get_term_mode(mode_ruler_type);
    if (ruler == 4 || ruler == 5)
        height -= 1;
    if (ruler == 4 || ruler == 6) {
        width -= 1;
        if (!is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN))
            x += 1;
    }
    // The cursor is the inverted rectangle: the same call draws it and takes it away.
    window_bridge().invert_rect(x, y, width, height);
}

// Measures the text in pixels with the font that the painter holds after display_draw_run. The
// whole run takes its attributes, colour and line size from the first cell, so a run of mixed
// attributes is measured as if it were uniform.
int sys_text_run_width(int row, int column, int count) {
    if (count <= 0)
        return 0;
    // The arrays below have a fixed size, so a longer run is measured only up to this limit.
    count = std::min(count, TEXT_RUN_WIDTH_MAX);
    int32_t codes[TEXT_RUN_WIDTH_MAX];
    int32_t values[TEXT_RUN_WIDTH_MAX];
    int offset = cell_offset(row, column);
    for (int i = 0; i < count; ++i) {
        int code = get_char(offset + i);
        codes[i] = code ? code : kBlankCode;
    }
    QPainter* painter = sys_get_painter();
    display_draw_run(nullptr, painter, codes, count, get_attr(offset), get_line_size(row_to_line(row)),
                     get_ext_a(offset), get_ext_b(offset), get_color(offset), get_ext_c(offset), 0,
                     true);
    internal_to_unicode_array(codes, values, count);
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(static_cast<char16_t>(values[i] ? values[i] : kBlankCode)));
    QFont font = painter->isActive() ? painter->font() : QFont();
    return QFontMetrics(font).horizontalAdvance(text);
}

// ---- Primitives

void sys_erase_cells(int row, int column, int rows, int columns, int flags) {
    int x = 0;
    int y = 0;
    cell_to_pixel(row, column, &x, &y, flags);
    int cell_width = get_cell_width() * ((flags & 1) ? 2 : 1);
    int width = columns * cell_width;
    int height = rows * get_cell_height();
    if (is_term_mode_on(TM_GRAPHICAL_LOOK)) {
        // The graphical look leaves a 4-pixel margin beside the grid that belongs to the cells.
        if (column == 1) {
            x -= 4;
            width += 4;
        }
        // A full-width erase gets both margins: 80 columns of 8 pixels grow from 640 to 648,
        // starting 4 pixels further left.
        if (column + columns - 1 >= get_screen_cols())
            width += 4;
    }
    ruler_hit_rect(row, column, rows, columns);
    sys_fill_rect(sys_get_painter(), x, y, width, height, color_screen_edge());
    sys_update_rect(x, y, width, height);
}

// Moves a block of pixels by drow rows, down if positive and up if negative. The vacated rows keep
// their old pixels, so the caller must repaint or erase them.
void sys_move_cells(int row, int column, int rows, int columns, int drow) {
    QPainter* painter = sys_get_painter();
    if (!painter || !painter->isActive() || rows <= 0 || columns <= 0 || drow == 0 ||
        painter->device()->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(painter->device());
    int x = 0;
    int y = 0;
    cell_to_pixel(row, column, &x, &y, 0);
    const int cell_height = get_cell_height();
    const QRect from = QRect(x, y, columns * get_cell_width(), rows * cell_height) & image->rect();
    const QRect to = from.translated(0, drow * cell_height) & image->rect();
    if (to.isEmpty())
        return;
    // The source is worked out back from the clipped target. A block at y 0 to 47 moved up one
    // 16-pixel row has the target 0 to 31 and so copies 16 to 47. The separate copy matters
    // because source and target may overlap in the same image.
    const QImage moved = image->copy(to.translated(0, -drow * cell_height));
    // The pixels are copied as they are, whatever clip or blending the last run left set.
    painter->save();
    painter->setClipping(false);
    painter->resetTransform();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(to.topLeft(), moved);
    painter->restore();
    sys_update_rect(to.x(), to.y(), to.width(), to.height());
}

void sys_fill_rect(QPainter* painter, int x, int y, int width, int height, uint32_t color) {
    if (!painter || !painter->isActive() || width <= 0 || height <= 0)
        return;
    painter->fillRect(x, y, width, height, to_qcolor(color));
}

// Draws nested one-pixel rings: inset 1 and thickness 2 give the rings 1 and 2 pixels inside the
// edge. The first colour takes the top and left sides, the second the bottom and right; being
// drawn later, the second also wins the corners where they meet.
void sys_draw_frame(QPainter* painter, int x, int y, int width, int height, int inset,
                    int thickness, uint32_t first_color, uint32_t second_color) {
    if (!painter || !painter->isActive())
        return;
    painter->setPen(to_qcolor(first_color));
    for (int i = inset; i < inset + thickness; ++i) {
        display_draw_hline(painter, x + i, x + width - 1 - i, y + i);
        display_draw_vline(painter, x + i, y + i, y + height - 1 - i);
    }
    painter->setPen(to_qcolor(second_color));
    for (int i = inset; i < inset + thickness; ++i) {
        display_draw_hline(painter, x + i, x + width - 1 - i, y + height - 1 - i);
        display_draw_vline(painter, x + width - 1 - i, y + i, y + height - 1 - i);
    }
}

void sys_draw_line(int x1, int y1, int x2, int y2, int slot) {
    QPainter* painter = sys_get_painter();
    if (!painter->isActive())
        return;
    painter->setPen(to_qcolor(color_slot_fg_rgb(slot)));
    display_draw_line(painter, x1, y1, x2, y2);
}

void sys_repaint_cells(int row, int column, int rows, int columns) {
    hook::repaint_cells(row, column, rows, columns, true);
}

void sys_redraw_window() { hook::draw_printer_session_panel(0, 0, 2000, 2000); }

void sys_create_color_objects() { color_create_objects(); }

// Frees more than sys_create_color_objects makes: the two auxiliary devices go as well.
void sys_free_color_objects() {
    color_free_objects();
    hook::delete_aux_device1();
    hook::delete_aux_device2();
}

void sys_free_glyph_caches() {
    sys_softfont_free();
    sys_glyph_painter_free();
}
