#include "emulations/ansi_actions.h"

#include <algorithm>
#include <iterator>

#include "emulations/ansi_reports.h"
#include "emulations/emulations_hooks.h"
#include "engine/screen_update.h"
#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// Terminal modes of these actions beside those of term_modes.h.
constexpr int mode_cursor_blink = 28;
constexpr int mode_rect_extent = 99;
constexpr int mode_lock_rows = 189;

// Window toggles of the 80- and 132-column commands.
constexpr int toggle_80_columns = TOGGLE_80_COLUMNS;
constexpr int toggle_132_columns = TOGGLE_132_COLUMNS;

constexpr int default_page_rows = 24;
constexpr int default_cols = 80;
constexpr int wide_cols = 132;
constexpr int max_cols = 200;
constexpr int max_screen_lines = 88;
// Page lengths DECSLPP accepts.
constexpr int accepted_page_lengths[] = {24, 25, 36, 41, 42, 43, 48, 52, 53, 72, 144};
// CHT and CBT move over at most this many stops.
constexpr int max_tab_moves = 200;

uint8_t buffer_a[reply_buffer_size];
int buffer_a_length = 0;
uint8_t buffer_b[reply_buffer_size];
int buffer_b_length = 0;
// The cell SSA remembered; 0 when none.
int selected_area_start = 0;

void reset_action_state() {
    buffer_a_length = 0;
    buffer_b_length = 0;
    selected_area_start = 0;
}

const ProcessStateReset reset_actions{&reset_action_state};

bool on(int mode) { return is_term_mode_on(mode); }
int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }
bool pc_ansi_cursor_class() {
    const int cls = emulation_class();
    return cls == class_sco_ansi || cls == class_at386 || cls == class_bbs_ansi;
}

int page_rows() { return get_screen_rows(); }
int screen_cols() { return get_screen_cols(); }

// The single parameter of a motion or setting: the default when there is none. False when the
// sequence has a prefix or more than one parameter.
bool single_param(int fallback, int* n) {
    if (seq_no_params())
        seq_push_param(fallback);
    if (!seq_one_param())
        return false;
    *n = seq_param_at(1);
    return true;
}

// A count of at least 1 (0, empty and missing count as 1).
int count_of(int n) { return n < 1 ? 1 : n; }

int mirrored(int col) { return on(TM_SCREEN_DIRECTION) ? screen_cols() - col + 1 : col; }

void refresh_window_in_bracket() {
    hook::sys_display_start_put_text();
    refresh_window();
    hook::sys_display_end_put_text();
}

void limit_cursor_col(int width) {
    if (get_cursor_col() > width)
        move_cursor_col(width);
}

void limit_cursor_row(int rows) {
    if (get_cursor_row() > rows && !is_status_row(get_cursor_row()))
        move_cursor_row(rows);
}

void go_to_clamped_page(int page) {
    go_to_page(std::min(std::max(page, 1), std::max(get_page_count(), 1)));
}

// Parameter n of the sequence with empty and zero as 0.
int param_or_zero(int n) { return std::max(seq_param_at(n), 0); }

// The rectangle of parameters first .. first + 3 (top;left;bottom;right), clamped to the page:
// top and left at least 1, bottom and right at most the page (0 or empty: the page's edge).
// False when nothing of it lies on the page.
struct Rect {
    int top, left, bottom, right;
};

bool rect_from_params(int first, Rect* r) {
    r->top = std::max(seq_param_at(first), 1);
    r->left = std::max(seq_param_at(first + 1), 1);
    const int bottom = seq_param_at(first + 2);
    const int right = seq_param_at(first + 3);
    r->bottom = bottom < 1 || bottom > page_rows() ? page_rows() : bottom;
    r->right = right < 1 || right > screen_cols() ? screen_cols() : right;
    return r->top <= r->bottom && r->left <= r->right;
}

// Clips a rectangle of the active page to the page; false when nothing remains.
bool clip_to_page(int* top, int* left, int* bottom, int* right) {
    *top = std::max(*top, 1);
    *left = std::max(*left, 1);
    *bottom = std::min(*bottom, page_rows());
    *right = std::min(*right, screen_cols());
    return *top <= *bottom && *left <= *right;
}

// The rectangle operations are VT400 features: refused at the VT100 level and with a prefix.
bool rect_sequence_allowed() { return !on(TM_VT100_COMPATIBLE) && seq_has_no_prefix(); }

void fill_reply_buffer(uint8_t* buffer, int* length) {
    *length = 0;
    for (int i = 1; i <= seq_param_count() && *length < reply_buffer_size; ++i) {
        const int v = seq_param_at(i);
        if (v >= 0 && v <= 254)
            buffer[(*length)++] = static_cast<uint8_t>(v);
    }
}

}  // namespace

// ---- Geometry

void reset_screen_geometry() {
    set_screen_rows(default_page_rows);
    set_screen_cols(default_cols);
    set_scroll_region(1, default_page_rows);
    set_margins(1, default_cols);
    set_view_rows(default_page_rows);
    set_view_cols(default_cols);
    set_view_top(1);
    set_view_left(1);
    set_cursor_drawn(false);
    store_term_mode_on(TM_PAGE_COUPLING);
    set_active_page(1);
    set_display_page(1);
    move_cursor(1, 1);
}

void apply_column_count() {
    const int w = screen_cols();
    store_term_mode_flag(TM_COLUMNS_132, w == wide_cols);
    hook::sys_set_toggle_checked(toggle_80_columns, w == default_cols);
    hook::sys_set_toggle_checked(toggle_132_columns, w == wide_cols);
    set_view_cols(w);
    if (emulation_class() != class_dg) {
        limit_cursor_col(w);
        set_margins(1, w);
    }
    refresh_window_in_bracket();
}

void clear_screen_reset_geometry() {
    erase_buffer();
    set_scroll_region(1, page_rows());
    set_margins(1, screen_cols());
    move_cursor(1, 1);
    const bool wide = screen_cols() == wide_cols;
    if (on(TM_COLUMNS_132) != wide)
        store_term_mode_flag(TM_COLUMNS_132, wide);
    apply_column_count();
}

void sync_column_mode() {
    const int w = screen_cols();
    store_term_mode_flag(TM_COLUMNS_132, w == wide_cols);
    limit_cursor_col(w);
    set_margins(1, w);
    set_view_cols(w);
}

void keep_column_in_view(int first, int last) {
    if (!on(TM_HORIZONTAL_COUPLING))
        return;
    const bool host_fields = hook::status_host_fields_enabled();
    const int shown = host_fields ? get_view_left() : get_view_left_request();
    const int width = get_view_cols();
    int wanted;
    if (shown > first)
        wanted = first;
    else if (shown + width - 1 < last)
        wanted = last - width + 1;
    else
        return;
    if (host_fields) {
        set_view_left(wanted);
        repaint_screen();
    } else {
        set_view_left_request(wanted);
    }
}

void reset_view_width() { set_view_cols(screen_cols()); }

void reset_view_left() { set_view_left(1); }

void reset_view_origin() {
    set_view_top(1);
    set_view_left(1);
}

void set_view_rows_24() { set_view_rows(default_page_rows); }

void set_page_rows_24() { set_screen_rows(default_page_rows); }

void set_columns_80() { set_screen_cols(default_cols); }

void reset_scroll_region() { set_scroll_region(1, page_rows()); }

void reset_side_margins() { set_margins(1, screen_cols()); }

void set_status_line_type(int type) {
    if (type != 0 && type != 1)
        return;
    set_term_mode_value(TM_STATUS_LINE_TYPE, 2 * type);
    set_setup_value(SK_ROWS, 25 - type);
    if (apply_setup_value(SK_ROWS))
        refresh_window_in_bracket();
}

// ---- Column and row settings

void csi_set_columns_per_page() {
    if (on(TM_LOCK_COLUMNS) || !seq_has_no_prefix())
        return;
    if (seq_param_count() == 0)
        seq_push_param(default_cols);
    if (seq_param_count() == 1) {
        const int v = seq_param_at(1);
        if (v <= 0 || v == default_cols) {
            if (screen_cols() == default_cols)
                return;
            limit_cursor_col(default_cols);
            store_term_mode_off(TM_COLUMNS_132);
            set_screen_cols(default_cols);
        } else if (v == wide_cols) {
            store_term_mode_on(TM_COLUMNS_132);
            set_screen_cols(wide_cols);
        } else {
            return;
        }
        apply_column_count();
        return;
    }
    const int w = seq_param_at(1);
    if (w < 1 || w > max_cols || w == screen_cols())
        return;
    limit_cursor_col(w);
    set_screen_cols(w);
    set_view_cols(w);
    set_margins(1, w);
    apply_column_count();
}

void csi_set_lines_per_page() {
    if (on(mode_lock_rows))
        return;
    int n = 0;
    if (!single_param(default_page_rows, &n))
        return;
    if (n <= 0)
        n = default_page_rows;
    if (std::find(std::begin(accepted_page_lengths), std::end(accepted_page_lengths), n) ==
        std::end(accepted_page_lengths))
        return;
    const int old_rows = page_rows();
    const bool bottom_follows = get_scroll_bottom() == old_rows;
    set_screen_rows(n);
    if (bottom_follows)
        set_scroll_bottom(n);
    else if (get_scroll_bottom() > n)
        set_scroll_region(1, n);
    limit_cursor_row(n);
}

void csi_set_lines_per_screen() {
    if (on(mode_lock_rows))
        return;
    int n = 0;
    if (!single_param(default_page_rows, &n))
        return;
    n = std::min(std::max(n, default_page_rows), max_screen_lines);
    set_view_rows(n);
    set_screen_rows(n);
    set_scroll_region(1, n);
    limit_cursor_row(n);
    apply_column_count();
}

// ---- Cursor motion

void csi_cursor_up() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    const int row = get_cursor_row();
    const int top = row < get_scroll_top() ? 1 : get_scroll_top();
    if (row <= top)
        return;
    move_cursor_row(std::max(row - count_of(n), top));
}

void csi_cursor_down() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    const int row = get_cursor_row();
    const int bottom = row > get_scroll_bottom() ? page_rows() : get_scroll_bottom();
    if (row >= bottom)
        return;
    move_cursor_row(std::min(row + count_of(n), bottom));
}

namespace {

void cursor_right(int n) {
    const int col = get_cursor_col();
    // Beyond the right margin the limit is the last column, so the cursor never jumps back.
    const int limit = col > get_right_margin() ? screen_cols() : get_right_margin();
    if (col < limit)
        move_cursor_col(std::min(col + n, limit));
}

void cursor_left(int n) {
    const int col = get_cursor_col();
    const int limit = col < get_left_margin() ? 1 : get_left_margin();
    if (col > limit)
        move_cursor_col(std::max(col - n, limit));
}

// The row of a line move: the host-writable status line while the cursor is on it.
int line_move_row(int row) {
    return on(TM_CURSOR_ON_STATUS_LINE) ? hook::host_status_line_buffer_row() : row;
}

}  // namespace

void csi_cursor_forward() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    if (overstrike_active())
        cursor_left(count_of(n));
    else
        cursor_right(count_of(n));
}

void csi_cursor_backward() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    if (overstrike_active())
        cursor_right(count_of(n));
    else
        cursor_left(count_of(n));
}

void csi_cursor_next_line() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    if (n < 0)
        n = 1;
    const int row = std::min(get_cursor_row() + n, page_rows());
    move_cursor(line_move_row(row), mirrored(1));
}

void csi_cursor_previous_line() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    if (n < 0)
        n = 1;
    const int row = std::max(get_cursor_row() - n, 1);
    move_cursor(line_move_row(row), mirrored(1));
}

void csi_cursor_column() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    move_cursor_col(mirrored(std::min(std::max(n, 1), screen_cols())));
}

void csi_cursor_row() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    move_cursor_row(std::min(std::max(n, 1), page_rows()));
}

void csi_cursor_position() {
    const int want_row = seq_param_at(1);
    int row = std::max(want_row, 1);
    int col = std::max(seq_param_at(2), 1);
    if (emulation_class() == class_siemens)
        change_term_mode(TM_CURSOR_ON_STATUS_LINE, want_row > page_rows());
    row = std::min(row, page_rows());
    col = std::min(col, screen_cols());
    if (on(TM_ORIGIN)) {
        row = std::min(row + get_scroll_top() - 1, get_scroll_bottom());
        col = std::min(col + get_left_margin() - 1, get_right_margin());
    }
    col = mirrored(col);
    if (on(TM_CURSOR_ON_STATUS_LINE))
        row = hook::host_status_line_buffer_row();
    move_cursor(row, col);
}

void csi_cursor_forward_tab() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    begin_screen_update();
    for (int i = 0; i < std::min(n, max_tab_moves); ++i)
        ctl_tab();
    end_screen_update();
}

void csi_cursor_backward_tab() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    begin_screen_update();
    for (int i = 0; i < std::min(n, max_tab_moves); ++i)
        ctl_back_tab();
    end_screen_update();
}

// ---- Scrolling and pages

void csi_scroll_up() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    begin_screen_update();
    scroll_region_up(count_of(n));
    end_screen_update();
}

void csi_scroll_down() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    begin_screen_update();
    scroll_region_down(count_of(n));
    end_screen_update();
}

void csi_scroll_left() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    n = count_of(n);
    begin_screen_update();
    if (get_view_left() < get_left_margin())
        set_view_left(std::min(get_view_left() + n, get_left_margin()));
    // The contents of the region move n columns to the left.
    scroll_region_left(n);
    end_screen_update();
}

void csi_scroll_right() {
    int n = 0;
    if (!single_param(1, &n))
        return;
    n = count_of(n);
    begin_screen_update();
    if (get_view_left() > get_left_margin())
        set_view_left(std::max(get_view_left() - n, get_left_margin()));
    scroll_region_right(n);
    end_screen_update();
}

void csi_page_absolute() {
    const int n = seq_param_at(1);
    go_to_clamped_page(n < 1 ? 1 : n);
}

void csi_page_relative() { go_to_clamped_page(get_active_page() + count_of(seq_param_at(1))); }

void csi_page_backward() { go_to_clamped_page(get_active_page() - count_of(seq_param_at(1))); }

void csi_next_page() {
    begin_screen_update();
    csi_page_relative();
    cursor_home();
    end_screen_update();
}

void csi_previous_page() {
    begin_screen_update();
    csi_page_backward();
    cursor_home();
    end_screen_update();
}

void csi_sco_page() {
    if (!pc_ansi_cursor_class())
        return;
    go_to_clamped_page(param_or_zero(1) + 1);
}

// ---- Margins and cursor save

void csi_set_scroll_region() {
    if (!seq_has_no_prefix() || seq_param_count() > 2)
        return;
    const int top = std::max(seq_param_at(1), 1);
    int bottom = seq_param_at(2);
    if (bottom < 1 || bottom > page_rows())
        bottom = page_rows();
    if (top >= bottom)
        return;
    set_scroll_region(top, bottom);
    cursor_home();
}

void csi_save_cursor_or_margins() {
    if (pc_ansi_cursor_class()) {
        save_cursor();
        return;
    }
    if (!on(TM_SIDE_MARGINS) || !seq_has_no_prefix() || seq_param_count() > 2)
        return;
    const int left = std::max(seq_param_at(1), 1);
    int right = seq_param_at(2);
    if (right < 1 || right > screen_cols())
        right = screen_cols();
    if (left >= right)
        return;
    set_margins(left, right);
    move_cursor(1, 1);
}

void csi_restore_cursor_or_status() {
    if (pc_ansi_cursor_class()) {
        restore_cursor();
        return;
    }
    if (emulation_class() == class_siemens && seq_one_param())
        set_status_line_type(seq_param_at(1));
}

void csi_siemens_controls() {
    if (emulation_class() != class_siemens || !seq_one_param())
        return;
    switch (seq_param_at(1)) {
        case 5:
            report_begin(report_fs, 0, "");
            report_add_number(get_cursor_row() + 32);
            report_add_number(get_cursor_col() + 32);
            report_send();
            break;
        case 6: change_term_mode(TM_CURSOR_VISIBLE, false); break;
        case 7: change_term_mode(TM_CURSOR_VISIBLE, true); break;
        case 10:
        case 11: change_term_mode(TM_CURSOR_UNDERLINE, false); break;
        case 12: change_term_mode(TM_CURSOR_UNDERLINE, true); break;
        case 13: change_term_mode(mode_cursor_blink, true); break;
        case 14: change_term_mode(mode_cursor_blink, false); break;
        default: break;
    }
}

void csi_clear_tab_stops() {
    if (!seq_has_no_prefix() || seq_param_count() > 1)
        return;
    switch (param_or_zero(1)) {
        case 0: ctl_clear_tab(); break;
        case 3: clear_all_tabs(); break;
        default: break;
    }
}

// ---- VT52

void vt52_cursor_up() {
    const int row = get_cursor_row();
    const bool in_region = row >= get_scroll_top() && row <= get_scroll_bottom();
    const int top = on(TM_ORIGIN) && in_region ? get_scroll_top() : 1;
    if (row > top)
        move_cursor_row(row - 1);
}

void vt52_cursor_down() {
    const int row = get_cursor_row();
    const bool in_region = row >= get_scroll_top() && row <= get_scroll_bottom();
    const int bottom = on(TM_ORIGIN) && in_region ? get_scroll_bottom() : page_rows();
    if (row < bottom)
        move_cursor_row(row + 1);
}

void vt52_cursor_right() {
    if (get_cursor_col() < get_right_margin())
        move_cursor_col(get_cursor_col() + 1);
}

void vt52_cursor_left() {
    if (get_cursor_col() > get_left_margin())
        move_cursor_col(get_cursor_col() - 1);
}

void vt52_erase_to_end_of_page() {
    erase_kind(erase_kind_erasable, cursor_cell_offset(), page_last_cell(get_active_page()));
}

void vt52_erase_to_end_of_line() {
    erase_kind(erase_kind_erasable, cursor_cell_offset(), cursor_row_last_cell());
}

// ---- Programmable replies

void csi_reply_buffer_a() {
    if (seq_prefix_is_question())
        fill_reply_buffer(buffer_a, &buffer_a_length);
}

void csi_reply_buffer_b() {
    if (seq_prefix_is_question()) {
        fill_reply_buffer(buffer_b, &buffer_b_length);
        return;
    }
    if (!seq_has_no_prefix())
        return;
    static const uint8_t single_bytes[] = {12, 3, 4, 13, 19};
    const int v = param_or_zero(1);
    if (v == 0) {
        buffer_b_length = 0;
    } else if (v <= 5) {
        buffer_b[0] = single_bytes[v - 1];
        buffer_b_length = 1;
    }
}

int reply_buffer_a(const uint8_t** bytes) {
    *bytes = buffer_a;
    return buffer_a_length;
}

int reply_buffer_b(const uint8_t** bytes) {
    *bytes = buffer_b;
    return buffer_b_length;
}

// ---- Bidirectional controls

void csi_bidi_controls() {
    if (!seq_has_no_prefix() || seq_param_count() != 5)
        return;
    const int hebrew = seq_param_at(1);
    if ((hebrew == 0 && on(TM_HEBREW)) || (hebrew == 1 && !on(TM_HEBREW))) {
        change_term_mode(TM_HEBREW, hebrew == 1);
        hook::sys_display_start_put_text();
        begin_screen_update();
        redraw_all();
        end_screen_update();
        hook::sys_display_end_put_text();
    }
    const int direction = seq_param_at(3);
    if (direction == 0 || direction == 1)
        change_term_mode(TM_SCREEN_DIRECTION, direction == 1);
    const int rtl = seq_param_at(4);
    if (rtl == 0 || rtl == 1)
        change_term_mode(TM_RIGHT_TO_LEFT_SCREEN, rtl == 1);
    const int push = seq_param_at(5);
    if (push == 0)
        overstrike_end();
    else if (push == 1)
        overstrike_begin();
}

// ---- Rectangular areas

void erase_rect_area(int top, int left, int bottom, int right) {
    if (!clip_to_page(&top, &left, &bottom, &right))
        return;
    erase_rect_repaint(top, left, bottom - top + 1, right - left + 1);
}

void selective_erase_rect_area(int top, int left, int bottom, int right) {
    if (!clip_to_page(&top, &left, &bottom, &right))
        return;
    erase_rect_kind5_repaint(top, left, bottom - top + 1, right - left + 1);
}

void fill_rect_area(int top, int left, int bottom, int right, int code) {
    if (!clip_to_page(&top, &left, &bottom, &right))
        return;
    fill_rect(top, left, bottom - top + 1, right - left + 1, code);
}

void change_rect_attributes(int top, int left, int bottom, int right, int attr) {
    if (!clip_to_page(&top, &left, &bottom, &right))
        return;
    begin_screen_update();
    fill_attr_rect(top, left, bottom - top + 1, right - left + 1, attr);
    repaint_cells(top, left, bottom - top + 1, right - left + 1, true);
    end_screen_update();
}

void reverse_rect_attributes(int top, int left, int bottom, int right, int bits) {
    if (!clip_to_page(&top, &left, &bottom, &right) || bits == 0)
        return;
    begin_screen_update();
    xor_attr_rect(top, left, bottom - top + 1, right - left + 1, bits);
    repaint_cells(top, left, bottom - top + 1, right - left + 1, true);
    end_screen_update();
}

void copy_rect_area(int top, int left, int bottom, int right, int source_page, int dest_top,
                    int dest_left, int dest_page) {
    if (!clip_to_page(&top, &left, &bottom, &right) || dest_top < 1 || dest_left < 1)
        return;
    // The copy keeps inside the destination page: what would fall beyond it is not written.
    const int rows = std::min(bottom - top + 1, page_rows() - dest_top + 1);
    const int cols = std::min(right - left + 1, screen_cols() - dest_left + 1);
    if (rows <= 0 || cols <= 0)
        return;
    const bool same_page = source_page == dest_page;
    if (same_page && top == dest_top && left == dest_left)
        return;
    // Copying downwards on one page goes from the last row up, so no row is overwritten
    // before it has been read.
    const bool bottom_up = same_page && dest_top > top;
    for (int i = 0; i < rows; ++i) {
        const int r = bottom_up ? rows - 1 - i : i;
        move_cells(page_cell_offset(source_page, top + r, left),
                   page_cell_offset(dest_page, dest_top + r, dest_left), cols);
    }
    if (dest_page == get_active_page()) {
        begin_screen_update();
        repaint_cells(dest_top, dest_left, rows, cols, true);
        end_screen_update();
    }
}

void csi_erase_rect_area() {
    Rect r;
    if (rect_sequence_allowed() && seq_param_count() == 4 && rect_from_params(1, &r))
        erase_rect_area(r.top, r.left, r.bottom, r.right);
}

void csi_selective_erase_rect_area() {
    Rect r;
    if (rect_sequence_allowed() && seq_param_count() == 4 && rect_from_params(1, &r))
        selective_erase_rect_area(r.top, r.left, r.bottom, r.right);
}

void csi_fill_rect_area() {
    Rect r;
    if (!rect_sequence_allowed() || seq_param_count() != 5)
        return;
    const int code = seq_param_at(1);
    if (code < 0 || code > 255 || !rect_from_params(2, &r))
        return;
    fill_rect_area(r.top, r.left, r.bottom, r.right,
                   received_byte_to_internal(convert_object(), code));
}

void csi_change_rect_attributes() {
    Rect r;
    if (!rect_sequence_allowed() || seq_param_count() < 4 || !rect_from_params(1, &r))
        return;
    int attr = 0;
    for (int i = 5; i <= seq_param_count(); ++i) {
        switch (seq_param_at(i)) {
            case 0: attr &= attr_protected | attr_selected; break;
            case 1: attr |= attr_bold; break;
            case 4: attr |= attr_underline; break;
            case 5: attr |= attr_blink; break;
            case 7: attr |= attr_reverse; break;
            case 8: attr |= attr_invisible; break;
            case 22: attr &= ~attr_bold; break;
            case 24: attr &= ~attr_underline; break;
            case 25: attr &= ~attr_blink; break;
            case 27: attr &= ~attr_reverse; break;
            case 28: attr &= ~attr_invisible; break;
            default: break;
        }
    }
    change_rect_attributes(r.top, r.left, r.bottom, r.right, attr);
}

void csi_reverse_rect_attributes() {
    Rect r;
    if (!rect_sequence_allowed() || seq_param_count() < 4 || !rect_from_params(1, &r))
        return;
    int bits = 0;
    for (int i = 5; i <= seq_param_count(); ++i) {
        switch (seq_param_at(i)) {
            case 1: bits |= attr_bold; break;
            case 4: bits |= attr_underline; break;
            case 5: bits |= attr_blink; break;
            case 7: bits |= attr_reverse; break;
            case 8: bits |= attr_invisible; break;
            default: break;
        }
    }
    reverse_rect_attributes(r.top, r.left, r.bottom, r.right, bits);
}

void csi_select_attribute_extent() {
    int n = 0;
    if (on(TM_VT100_COMPATIBLE) || !single_param(0, &n))
        return;
    if (n <= 1)
        change_term_mode(mode_rect_extent, false);
    else if (n == 2)
        change_term_mode(mode_rect_extent, true);
}

void csi_copy_rect_area() {
    if (!rect_sequence_allowed())
        return;
    if (seq_param_count() == 7)
        seq_push_param(-1);
    if (seq_param_count() != 8)
        return;
    const int pages = std::max(get_page_count(), 1);
    const int top = std::max(seq_param_at(1), 1);
    const int left = std::max(seq_param_at(2), 1);
    int bottom = seq_param_at(3);
    int right = seq_param_at(4);
    bottom = bottom < 1 || bottom > page_rows() ? page_rows() : bottom;
    right = right < 1 || right > screen_cols() ? screen_cols() : right;
    const int source_page = std::min(std::max(seq_param_at(5), 1), pages);
    const int dest_top = std::max(seq_param_at(6), 1);
    const int dest_left = std::max(seq_param_at(7), 1);
    const int dest_page = std::min(std::max(seq_param_at(8), 1), pages);
    copy_rect_area(bottom < top ? 1 : top, right < left ? 1 : left,
                   bottom < top ? page_rows() : bottom, right < left ? screen_cols() : right,
                   source_page, dest_top, dest_left, dest_page);
}

// ---- The selected area

void select_area_start() { selected_area_start = cursor_cell_offset(); }

void select_area_end() {
    set_attr_bits_range(selected_area_start, cursor_cell_offset(), attr_selected);
    selected_area_start = 0;
}

void clear_selected_area_start() { selected_area_start = 0; }
