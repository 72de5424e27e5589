#include "ibm/ibm_screen.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_state.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

IbmState state;
IbmPlaneView* view = nullptr;

// Default colour slots of fields: unprotected normal, unprotected intensified, protected normal,
// protected intensified.
constexpr int color_slot_unprotected = 64;
constexpr int color_slot_protected = 66;
constexpr int color_slot_explicit = 16;

// Model sizes by "3270-Terminal-ID" modulo 4.
constexpr int model_rows[4] = {24, 32, 43, 27};
constexpr int model_cols[4] = {80, 80, 80, 132};
constexpr int terminal_id_last = 11;

// The engine's buffer: lines kept for the screen and the widest line.
constexpr int ibm_total_lines = 146;
constexpr int ibm_max_cols = 200;

void reset_ibm_state() {
    state = IbmState{};
    delete view;
    view = nullptr;
}

bool on(int mode) { return is_term_mode_on(mode); }

int screen_rows() { return std::max(1, get_screen_rows()); }
int screen_cols() { return std::max(1, get_screen_cols()); }

void say_size_refused(const char* source, int rows, int cols) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The %s screen size %d x %d does not fit; the model's size is used", source,
                  rows, cols);
    hook::status_set_message(text);
}

void model_size(int* rows, int* cols) {
    const int id = get_term_mode(IBM_MODE_TERMINAL_ID);
    if (id < 0 || id > terminal_id_last) {
        *rows = 24;
        *cols = 80;
        return;
    }
    *rows = model_rows[id % 4];
    *cols = model_cols[id % 4];
}

// The cells of one screen row for a walk over the whole screen: read and written in the planes
// themselves when the row lies within them all, else through the checked accessors. The field
// scan runs after every record and visits every cell.
class RowCells {
public:
    void at_row(int row, int cols) {
        first_ = cell_offset(row, 1);
        direct_ = cells_in_planes(first_, cols);
    }
    int at(int col) const { return first_ + col - 1; }
    void load(IbmCell* cell, int offset) const {
        if (!direct_) {
            ibm_cell_load(cell, offset);
            return;
        }
        cell->attr = planes_.attrs[offset];
        cell->ext_a = planes_.ext_a[offset];
        cell->color = planes_.colors[offset];
        cell->ext_b = planes_.ext_b[offset];
        cell->ch = planes_.chars[offset];
    }
    void store_attributes(const IbmCell* cell, int offset) const {
        if (!direct_) {
            ibm_cell_store_attributes(cell, offset);
            return;
        }
        planes_.attrs[offset] = cell->attr;
        planes_.ext_a[offset] = cell->ext_a;
        planes_.colors[offset] = cell->color;
        planes_.ext_b[offset] = cell->ext_b;
    }
    int mark(int offset) const { return direct_ ? planes_.ext_c[offset] : get_ext_c(offset); }
    // The row's cells in the planes themselves; null when the row is not in them all.
    const IbmPlaneView* direct() const { return direct_ ? &planes_ : nullptr; }
    void store_mark(int offset, int mark) const {
        if (direct_)
            planes_.ext_c[offset] = static_cast<uint8_t>(mark);
        else
            put_ext_c(offset, mark);
    }

private:
    const IbmPlaneView planes_{get_cell_plane(), get_attr_plane(), get_ext_plane_a(),
                               get_color_plane(), get_ext_plane_b(), get_ext_plane_c()};
    int first_ = 0;
    bool direct_ = false;
};

}  // namespace

static const ProcessStateReset reset_ibm_screen{&reset_ibm_state};
static const EmulatorStepRegistration plane_view_step{step_ibm_plane_view, &ibm_create_plane_view,
                                                     &ibm_delete_plane_view};

IbmState& ibm_state() { return state; }

// ---- Plane view and cells

bool ibm_create_plane_view() {
    delete view;
    view = new (std::nothrow) IbmPlaneView{get_cell_plane(), get_attr_plane(),
                                           get_ext_plane_a(), get_color_plane(),
                                           get_ext_plane_b(), get_ext_plane_c()};
    return view != nullptr;
}

void ibm_delete_plane_view() {
    delete view;
    view = nullptr;
}

const IbmPlaneView* ibm_get_plane_view() { return view; }

void ibm_cell_clear(IbmCell* cell) { *cell = IbmCell{0, 0, 0, 0, 0}; }

void ibm_cell_load_attributes(IbmCell* cell, int offset) {
    cell->attr = static_cast<uint8_t>(get_attr(offset));
    cell->ext_a = static_cast<uint8_t>(get_ext_a(offset));
    cell->color = static_cast<uint8_t>(get_color(offset));
    cell->ext_b = static_cast<uint8_t>(get_ext_b(offset));
}

void ibm_cell_store_attributes(const IbmCell* cell, int offset) {
    put_attr(offset, cell->attr);
    put_ext_a(offset, cell->ext_a);
    put_color(offset, cell->color);
    put_ext_b(offset, cell->ext_b);
}

void ibm_cell_load(IbmCell* cell, int offset) {
    ibm_cell_load_attributes(cell, offset);
    cell->ch = get_char(offset);
}

void ibm_cell_store(const IbmCell* cell, int offset) {
    ibm_cell_store_attributes(cell, offset);
    put_char(offset, cell->ch);
}

void ibm_cell_from_current(IbmCell* cell) {
    cell->attr = static_cast<uint8_t>(get_cur_attr());
    cell->ext_a = static_cast<uint8_t>(get_cur_ext_a());
    cell->color = static_cast<uint8_t>(get_cur_color());
    cell->ext_b = static_cast<uint8_t>(get_cur_ext_b());
}

void ibm_cell_to_current(const IbmCell* cell) {
    cur_attr(cell->attr);
    cur_ext_a(cell->ext_a);
    cur_color(cell->color);
    cur_ext_b(cell->ext_b);
}

int ibm_char_at(int row, int col) { return get_char(cell_offset(row, col)); }
int ibm_attr_at(int row, int col) { return get_attr(cell_offset(row, col)); }
int ibm_color_at(int row, int col) { return get_color(cell_offset(row, col)); }
int ibm_ext_a_at(int row, int col) { return get_ext_a(cell_offset(row, col)); }

// ---- Positions

int ibm_first_column() { return on(TM_RIGHT_TO_LEFT_SCREEN) ? screen_cols() : 1; }

int ibm_advance_write_position() {
    const int offset = ibm_next_position(get_write_row(), get_write_col());
    set_write_position(typing_position().row, typing_position().col);
    return offset;
}

void ibm_write_attribute_cell(int offset, IbmCell* cell) {
    cell->ext_a = static_cast<uint8_t>(cell->ext_a | EXT_A_ATTRIBUTE_CELL);
    cell->ch = IBM_ATTRIBUTE_CHAR;
    ibm_cell_store(cell, offset);
    ibm_advance_write_position();
}

void ibm_set_pending_cursor(int row, int col) {
    state.pending_row = row;
    state.pending_col = col;
    state.pending_cursor = true;
}

void ibm_set_pending_place(int row, int col) {
    state.pending_row = row;
    state.pending_col = col;
}

bool ibm_pending_cursor(int* row, int* col) {
    *row = state.pending_row;
    *col = state.pending_col;
    return state.pending_cursor;
}

void ibm_clear_pending_cursor() { state.pending_cursor = false; }

void ibm_write_position_to_cursor() { set_write_position(get_cursor_row(), get_cursor_col()); }

int ibm_find_attribute_cell(int* row, int* col) {
    return find_ext_a_in_typing_order(*row, *col, true, EXT_A_ATTRIBUTE_CELL, row, col);
}

int ibm_field_attribute_cell(int row, int col) {
    int found_row = 0;
    int found_col = 0;
    return find_ext_a_in_typing_order(row, col, false, EXT_A_ATTRIBUTE_CELL, &found_row,
                                      &found_col);
}

void ibm_address_to_position(int address, int* row, int* col) {
    const int cols = screen_cols();
    const int index_row = std::min(std::max(address, 0) / cols, screen_rows() - 1);
    const int index_col = std::max(address, 0) % cols;
    *row = index_row + 1;
    *col = on(TM_RIGHT_TO_LEFT_SCREEN) ? cols - index_col : index_col + 1;
}

int ibm_position_to_address(int row, int col) {
    const int cols = screen_cols();
    const int index_col = on(IBM_MODE_SCREEN_REVERSED) ? cols - col : col - 1;
    return (row - 1) * cols + index_col;
}

// ---- Fields

// A data cell that the field scan only gives its field's attributes and input mark: no
// attribute cell or attribute character, not the first cell past a 5250 field's end, no control
// character that a 5250 read-input screen shows as a blank, and no 3270 attributes of its own.
static bool plain_data_cell(const IbmPlaneView& p, int offset, int field_left, bool read_input,
                            bool class_10) {
    const int ext_a = p.ext_a[offset];
    const int32_t ch = p.chars[offset];
    return !(ext_a & EXT_A_ATTRIBUTE_CELL) && ch != IBM_ATTRIBUTE_CHAR && field_left != 0 &&
           !(read_input && ch < 0x20) && !(class_10 && (ext_a & EXT_A_OWN_ATTRIBUTES));
}

bool ibm_scan_fields() {
    state.unformatted = true;
    state.blink = false;
    const int saved_76 = get_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    const bool reversed = on(IBM_MODE_SCREEN_REVERSED);
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, reversed ? 1 : 0);
    const int start_edge = reversed ? EXT_C_END_EDGE : EXT_C_START_EDGE;
    const int end_edge = reversed ? EXT_C_START_EDGE : EXT_C_END_EDGE;
    const bool class_10 = get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_3270;
    const int non_display = class_10 ? FA_DISPLAY : 0x1C;
    const bool show_invisible = get_setup_value(IBM_SETUP_INVISIBLE_FIELD_SHOW) != 0;

    IbmCell field;
    ibm_cell_clear(&field);
    if (!class_10)
        ibm_cell_load_attributes(&field, cell_offset(1, 1));
    // A 5250 field ends after the cells its start of field gave it, whatever the host wrote after
    // it: the cells after it take the attributes of the cells outside every field, protected.
    IbmCell outside = field;
    outside.attr = static_cast<uint8_t>(outside.attr | FA_PROTECTED);
    outside.ext_a = static_cast<uint8_t>(outside.ext_a & ~EXT_A_ATTRIBUTE_CELL);
    int field_left = -1;
    // A 5250 scan takes in the message line below the screen.
    const int screen_rows_before = get_screen_rows();
    const bool message_line = !class_10 && screen_rows_before + 2 < get_total_lines();
    if (message_line)
        set_screen_rows(screen_rows_before + 1);
    const bool read_input = !class_10 && ibm_5250_read_input();
    const int rows = screen_rows();
    const int cols = screen_cols();
    const int along = reversed ? -1 : 1;
    int row = 1;
    int col = reversed ? cols : 1;
    ibm_find_attribute_cell(&row, &col);
    bool started = false;
    bool open = false;
    bool formatted = false;
    bool met = false;
    const int cells = rows * cols;
    // The input mark of a data cell with this protection and displayed attribute: the first
    // input cell of the row's run starts the run.
    const auto data_mark = [&](int protect, int attr) {
        if (!formatted || (protect & FA_PROTECTED) ||
            (!show_invisible && (attr & non_display) == non_display))
            return 0;
        const int mark = started ? EXT_C_INPUT : start_edge | EXT_C_INPUT;
        started = true;
        open = true;
        return mark;
    };
    RowCells line;
    line.at_row(row, cols);
    for (int n = 0; n < cells; ++n) {
        const int offset = line.at(col);
        // Most cells are data cells that only take their field's attributes and input mark: they
        // are done straight in the planes, the others the full way.
        const IbmPlaneView* p = line.direct();
        if (p && plain_data_cell(*p, offset, field_left, read_input, class_10)) {
            if (field_left > 0)
                --field_left;
            if (class_10 ? (field.ext_a & EXT_A_HIGHLIGHT) == 1 : (p->ext_a[offset] & 0x02) != 0)
                state.blink = true;
            const int protect = class_10 ? field.attr : p->attrs[offset];
            p->ext_c[offset] = static_cast<uint8_t>(data_mark(protect, field.attr));
            p->attrs[offset] = field.attr;
            p->ext_a[offset] = field.ext_a;
            p->colors[offset] = field.color;
            p->ext_b[offset] = field.ext_b;
        } else {
            IbmCell k;
            line.load(&k, offset);
            const int field_cells =
                class_10 || !(k.ext_a & EXT_A_ATTRIBUTE_CELL) ? -1 : ibm_5250_field_cells(offset);
            if (field_cells >= 0) {
                field_left = field_cells + 1;  // the attribute cell, then the data cells
            } else if (field_left == 0) {
                field = outside;
                field_left = -1;
            }
            if (field_left > 0)
                --field_left;
            IbmCell out = field;
            if (read_input && !(k.ext_a & EXT_A_ATTRIBUTE_CELL) && k.ch < 0x20) {
                if (k.attr & FA_PROTECTED) {
                    out.attr = static_cast<uint8_t>(out.attr | FA_PROTECTED);
                } else if (!(field.attr & FA_PROTECTED)) {
                    k.ch = 0x20;
                    put_char(offset, k.ch);
                }
            }
            if (k.ch == IBM_ATTRIBUTE_CHAR) {
                field = k;
                out = k;
                formatted = true;
                met = true;
            }
            if (k.ext_a & EXT_A_ATTRIBUTE_CELL) {
                state.unformatted = false;
                met = true;
                if (!class_10 && k.ch != IBM_ATTRIBUTE_CHAR) {
                    out.attr = static_cast<uint8_t>((out.attr & ~0xE1) | (k.attr & 0xE1));
                    out.ext_a = static_cast<uint8_t>((out.ext_a & ~0xFC) | (k.ext_a & 0xFC));
                }
                field.ext_a = static_cast<uint8_t>(field.ext_a & ~EXT_A_ATTRIBUTE_CELL);
                int mark = open ? end_edge : 0;
                open = false;
                const bool visible = show_invisible || (out.attr & non_display) != non_display;
                const bool last_col = col == (reversed ? 1 : cols);
                if (!last_col && !(k.attr & FA_PROTECTED) && visible) {
                    mark = k.ch == IBM_ATTRIBUTE_CHAR ? mark | start_edge : EXT_C_INPUT;
                    started = true;
                }
                line.store_mark(offset, mark);
                formatted = true;
            } else {
                if (class_10 && (k.ext_a & EXT_A_OWN_ATTRIBUTES)) {
                    out.ext_a |= EXT_A_OWN_ATTRIBUTES;
                    if (k.ext_b & EXT_B_FOREGROUND)
                        out.color = static_cast<uint8_t>((out.color & 0xF0) | (k.color & 0x0F));
                    if (k.ext_b & EXT_B_BACKGROUND)
                        out.color = static_cast<uint8_t>((out.color & 0x0F) | (k.color & 0xF0));
                    if (k.ext_b & EXT_B_HIGHLIGHT)
                        out.ext_a = static_cast<uint8_t>((out.ext_a & ~EXT_A_HIGHLIGHT) |
                                                         (k.ext_a & EXT_A_HIGHLIGHT));
                    if (k.ext_b & EXT_B_TRANSPARENCY)
                        out.ext_a = static_cast<uint8_t>((out.ext_a & ~EXT_A_TRANSPARENT) |
                                                         (k.ext_a & EXT_A_TRANSPARENT));
                    out.ext_b = static_cast<uint8_t>(out.ext_b | k.ext_b);
                }
                if ((class_10 && (out.ext_a & EXT_A_HIGHLIGHT) == 1) ||
                    (!class_10 && (k.ext_a & 0x02)))
                    state.blink = true;
                const int protect = class_10 ? out.attr : k.attr;
                line.store_mark(offset, data_mark(protect, out.attr));
            }
            line.store_attributes(&out, offset);
        }
        // On to the next cell in typing order: past a row's end to the next row, past the
        // screen's end to its first row.
        col += along;
        if (col < 1 || col > cols) {
            col = along > 0 ? 1 : cols;
            const int next_row = row < rows ? row + 1 : 1;
            if (next_row != row) {
                if (open && formatted)
                    line.store_mark(offset, line.mark(offset) | end_edge);
                started = false;
                open = false;
            }
            row = next_row;
            line.at_row(row, cols);
        }
    }
    if (message_line)
        set_screen_rows(screen_rows_before);
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_76);
    return met;
}

void ibm_rescan_screen() {
    if (ibm_scan_fields())
        hook::ibm_hot_spot_scan();
}

void ibm_rescan_and_repaint() {
    ibm_rescan_screen();
    repaint_screen();
}

bool ibm_is_unformatted() { return state.unformatted; }
void ibm_set_formatted() { state.unformatted = false; }
bool ibm_is_sscp_lu_mode() { return state.sscp_lu; }

bool ibm_screen_has_blink() { return !on(TM_IBM_SESSION) || state.blink; }

bool ibm_is_input_cell(int attr, int ext_a) {
    return !(attr & FA_PROTECTED) && !(ext_a & EXT_A_ATTRIBUTE_CELL);
}

bool ibm_is_protected_detectable(int attr) {
    const int display = attr & FA_DISPLAY;
    return (attr & FA_PROTECTED) && (display == 0x04 || display == 0x08);
}

bool ibm_cursor_in_numeric_field() {
    const int attr = get_attr(cell_offset(get_write_row(), get_write_col()));
    return (attr & (FA_NUMERIC | FA_PROTECTED)) == FA_NUMERIC;
}

bool ibm_mouse_input_allowed(int row, int col) {
    if (on(IBM_MODE_MOUSE_OUTSIDE_FIELDS))
        return true;
    const int offset = cell_offset(row, col);
    return ibm_is_input_cell(get_attr(offset), get_ext_a(offset));
}

int ibm_foreground_color(int attr, int ext_b, int color) {
    if (ext_b & EXT_B_FOREGROUND)
        return color_slot_explicit + (color & 0x0F);
    return ((attr & FA_PROTECTED) ? color_slot_protected : color_slot_unprotected) +
           ((attr & FA_INTENSIFIED) ? 1 : 0);
}

int ibm_background_color(int attr, int ext_b, int color) {
    if (ext_b & EXT_B_BACKGROUND)
        return color_slot_explicit + ((color >> 4) & 0x0F);
    return ((attr & FA_PROTECTED) ? color_slot_protected : color_slot_unprotected) +
           ((attr & FA_INTENSIFIED) ? 1 : 0);
}

// ---- Sizes

bool ibm_size_fits(int rows, int cols) {
    return rows >= 1 && cols >= 1 && rows <= ibm_total_lines - 3 && cols <= ibm_max_cols &&
           rows * cols <= IBM_MAX_CELLS;
}

void ibm_get_alternate_size(int* rows, int* cols) {
    if (on(IBM_MODE_ALTERNATE_ENABLED)) {
        const int r = get_setup_value(IBM_SETUP_ALTERNATE_ROWS);
        const int c = get_setup_value(IBM_SETUP_ALTERNATE_COLS);
        if (ibm_size_fits(r, c)) {
            *rows = r;
            *cols = c;
            return;
        }
        say_size_refused("alternate", r, c);
    }
    if (state.explicit_size) {
        *rows = state.explicit_rows;
        *cols = state.explicit_cols;
        return;
    }
    model_size(rows, cols);
}

void ibm_disable_alternate_size() {
    state.alternate_withdrawn = true;
    notice_box("NOT using Alternate Size in Query Implicit Partition!");
}

bool ibm_alternate_size_withdrawn() { return state.alternate_withdrawn; }

void ibm_apply_screen_size(int rows, int cols) {
    if (!ibm_size_fits(rows, cols)) {
        rows = 24;
        cols = 80;
    }
    const bool same = rows == get_screen_rows() && cols == get_screen_cols() &&
                      get_line_stride() == cols && get_total_lines() == ibm_total_lines;
    set_total_lines(ibm_total_lines);
    set_screen_rows(rows);
    set_screen_cols(cols);
    set_line_stride(cols);
    set_active_page(1);
    set_scroll_region(1, rows);
    set_margins(1, cols);
    if (!(on(IBM_MODE_UNSCALED) && on(IBM_MODE_USER_FONT))) {
        set_view_rows(rows);
        set_view_cols(cols);
    }
    if (!same)
        hook::clear_screen_reset_geometry();
}

void ibm_erase_screen() {
    const int rows = screen_rows();
    const int cols = screen_cols();
    const int first = cell_offset(1, 1);
    const int n = rows * cols;
    if (!offsets_in_planes(first, n))
        return;
    fill_chars(first, n, 0);
    fill_attr(first, n, get_cur_attr());
    fill_color(first, n, get_cur_color());
    fill_ext_a(first, n, get_cur_ext_a());
    fill_ext_b(first, n, get_cur_ext_b());
    fill_ext_c(first, n, 0);
    repaint_screen();
}

// ---- Session erase

void ibm_session_erase() {
    hook::begin_screen_update();
    charset_reset_ibm();
    clear_cur_attr();
    cur_color(0);
    clear_cur_ext_a();
    clear_cur_ext_b();
    if (Convert* cv = convert_object())
        set_ebcdic_alternate(cv, false);
    hook::status_field_changed_by_host(11);
    int rows = 24;
    int cols = 80;
    if (state.sscp_lu)
        ibm_get_alternate_size(&rows, &cols);
    hook::ibm_printer_reset_state();
    ibm_apply_screen_size(rows, cols);
    ibm_erase_screen();
    const int col = ibm_first_column();
    set_write_position(1, col);
    ibm_set_pending_place(1, col);
    ibm_clear_pending_cursor();
    hook::end_screen_update();
}

void ibm_enter_sscp_lu_mode(bool locked_reset) {
    state.sscp_lu = !locked_reset;
    ibm_session_erase();
    state.sscp_lu = true;
}

void ibm_erase_to_default_size() {
    state.explicit_size = false;
    state.sscp_lu = false;
    ibm_session_erase();
}

void ibm_erase_with_alternate_size(int rows, int cols) {
    if (ibm_size_fits(rows, cols)) {
        state.explicit_size = true;
        state.explicit_rows = rows;
        state.explicit_cols = cols;
    } else {
        state.explicit_size = false;
        say_size_refused("host's", rows, cols);
    }
    state.sscp_lu = false;
    ibm_session_erase();
}

void ibm_unbind() {
    state.explicit_size = false;
    ibm_enter_sscp_lu_mode(false);
}

bool ibm_has_explicit_size() { return state.explicit_size; }
