#include "display/selection.h"

#include <algorithm>
#include <cstdlib>

#include "engine/clock.h"
#include "display/copy_paste.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/hotspots.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/window_layout.h"
#include "engine/cell_metrics.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

constexpr int mode_auto_copy = 118;
constexpr int mode_mouse_rectangle = 323;
constexpr int mode_ibm_history_scroll = 330;
constexpr int autoscroll_step_ms = 100;
// The most steps one slow tick catches up with.
constexpr int autoscroll_catch_up = 50;

SelectionState state;

void reset_selection_state() { state = SelectionState{}; }
const ProcessStateReset reset_selection{&reset_selection_state};

bool on(int mode) { return is_term_mode_on(static_cast<Term_Mode_Type>(mode)); }
int emulation_class_now() { return get_term_mode(TM_EMULATION_CLASS); }
bool ibm_session() { return is_term_mode_on(TM_IBM_SESSION); }
int width() { return get_screen_cols(); }
int back() { return history_lines_back(history_object()); }

// Whether the cells of a row from col to its end are all blank.
bool blank_from(int row, int col) {
    const int w = width();
    if (col > w)
        return true;
    const int first = cell_offset(row, 1);
    for (int c = std::max(col, 1); c <= w; ++c) {
        const int code = get_char(first + c - 1) & 0x7FF;
        if (code != blank_code && code != 0)
            return false;
    }
    return true;
}

// Repaints buffer rows, wherever the view shows them.
void repaint_rows(int row, int col, int rows, int cols) {
    if (rows <= 0 || cols <= 0)
        return;
    const int b = back();
    if (b == 0 && row >= 1) {
        repaint_cells(row, col, rows, cols, true);
        return;
    }
    const int first = std::max(row + b, 1);
    const int last = std::min(row + rows - 1 + b, get_view_rows());
    if (last >= first)
        repaint_view(first, col, last - first + 1, cols);
}

void repaint_whole_view() { repaint_view(1, 1, get_view_rows(), width()); }

// The columns first .. last of a stream range on a row; empty when last < first.
void stream_columns(const SelectionState& s, int row, int* first, int* last) {
    *first = row == s.start_row ? s.start_col : 1;
    *last = row == s.end_row ? s.end_col - 1 : width();
    if (row < s.start_row || row > s.end_row)
        *last = *first - 1;
}

void change_cells(int row, int col, int n, bool mark, bool repaint) {
    if (n <= 0)
        return;
    if (mark)
        mark_rows_attr(row, col, 1, n, attr_selected);
    else
        unmark_rows_attr(row, col, 1, n, attr_selected);
    if (repaint)
        repaint_rows(row, col, 1, n);
}

// Marks, unmarks or only repaints the columns of a stream row range.
void stream_rows(const SelectionState& s, bool mark) {
    for (int r = s.start_row; r <= s.end_row; ++r) {
        int first = 0, last = 0;
        stream_columns(s, r, &first, &last);
        change_cells(r, first, last - first + 1, mark, true);
    }
}

void rect_cells(const SelectionState& s, bool mark) {
    const int rows = s.end_row - s.start_row + 1;
    const int cols = s.end_col - s.start_col + 1;
    if (rows <= 0 || cols <= 0)
        return;
    if (mark)
        mark_rows_attr(s.start_row, s.start_col, rows, cols, attr_selected);
    else
        unmark_rows_attr(s.start_row, s.start_col, rows, cols, attr_selected);
}

// The buffer cell for a view cell, clamped into the view as a drag takes it.
void map_view_cell(int view_row, int view_col, bool rectangle, int* row, int* col) {
    int c = std::min(view_col, get_view_left() + get_view_cols() - (rectangle ? 1 : 0));
    int r = std::min(view_row, get_view_top() + get_view_rows() - 1);
    r -= back();
    if (r <= 0)
        r = r - std::max(get_scroll_top(), 1) + 1;
    else if (get_line_size(row_to_line(r)) & line_double_width)
        c = (c + 1) / 2;
    *row = r;
    *col = std::max(c, 1);
}

// The view cell under a pixel; rows above the grid count on upwards from the view's top.
void view_cell_at(int x, int y, int* row, int* col) {
    pixel_to_cell(x, y, row, col, 0);
    int x0 = 0, y0 = 0;
    cell_to_pixel(1, 1, &x0, &y0, 0);
    const int ch = get_cell_height();
    if (y < y0 && ch > 0)
        *row = get_view_top() - 1 - (y0 - y - 1) / ch;
}

bool in_text_rows(int y) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cell_to_pixel(1, 1, &x0, &y0, 0);
    cell_to_pixel(get_view_rows() + 1, 1, &x1, &y1, 0);
    return y >= y0 && y < y1;
}

bool rows_differ_in_width(int first, int last) {
    bool any_double = false, any_single = false;
    for (int r = std::max(first, 1); r <= last && r <= get_screen_rows(); ++r) {
        if (get_line_size(row_to_line(r)) & line_double_width)
            any_double = true;
        else
            any_single = true;
    }
    return any_double && any_single;
}

}  // namespace

SelectionState& selection_state() { return state; }

void sel_mark_current(bool mark) {
    if (!state.exists)
        return;
    if (state.rectangular) {
        rect_cells(state, mark);
        repaint_rows(state.start_row, state.start_col, state.end_row - state.start_row + 1,
                     state.end_col - state.start_col + 1);
    } else {
        stream_rows(state, mark);
    }
}

void sel_cell_at(int x, int y, int* row, int* col) {
    int vr = 0, vc = 0;
    view_cell_at(x, y, &vr, &vc);
    map_view_cell(vr, vc, state.rectangular, row, col);
}

void sel_begin_drag(int x, int y) {
    SelectionState& s = state;
    int vr = 0, vc = 0;
    view_cell_at(x, y, &vr, &vc);
    if (s.hover_key > 256) {
        local_function(s.hover_key);
    } else if (hook::ibm_click_mouse_region(vr, vc) != 0 ||
               ((s.hover_address || s.hover_mail) && hotspot_open_url())) {
        sel_remove();
        return;
    }
    sel_remove();
    s.dragging = true;
    s.autoscroll = false;
    s.scrolling = false;
    const bool ctrl = kb_is_modifier_down(get_keyboard(), KB_CTRL);
    const bool shift = kb_is_modifier_down(get_keyboard(), KB_SHIFT);
    bool rectangle = ctrl;
    if (ibm_session())
        rectangle = on(mode_mouse_rectangle) || !ctrl;
    int r = 0, c = 0;
    map_view_cell(vr, vc, rectangle, &r, &c);
    s.rectangular = rectangle;
    s.start_row = s.end_row = s.anchor_row = s.last_row = r;
    s.start_col = s.end_col = s.anchor_col = s.last_col = c;
    s.exists = true;
    s.by_mouse = true;
    s.line_mode = false;
    s.not_moved = true;
    if (shift && !on(mode_mouse_rectangle)) {
        s.line_mode = true;
        s.not_moved = false;
        s.rectangular = true;
        s.start_col = 1;
        s.end_col = width();
        s.anchor_col = 1;
        DisplayBracketScope bracket;
        sel_mark_current(true);
    }
}

void mouse_move_event(int x, int y) {
    SelectionState& s = state;
    if (s.dragging) {
        s.last_x = x;
        s.last_y = y;
        const int64_t now = clock_now_ms();
        if (in_text_rows(y)) {
            s.clock_ms = now;
            s.step_ms = 0;
        } else if (s.autoscroll) {
            if (now - s.clock_ms < s.step_ms + autoscroll_step_ms)
                return;
            s.step_ms += autoscroll_step_ms;
        }
    }
    mouse_move(x, y);
}

void mouse_move(int x, int y) {
    SelectionState& s = state;
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION))
        return;
    int vr = 0, vc = 0;
    view_cell_at(x, y, &vr, &vc);
    if (on(mode_mouse_rectangle) && s.dragging)
        s.rectangular = true;
    vc = std::clamp(vc, std::max(get_view_left(), 1),
                    std::max(get_view_left() + get_view_cols() - (s.rectangular ? 1 : 0), 1));
    const int top = get_view_top();
    const int bottom = get_view_top() + get_view_rows() - 1;
    int amount = 0;
    if (vr < top) {
        amount = vr - top;
        vr = top;
    } else if (vr > bottom) {
        amount = vr - bottom;
        vr = bottom;
    }
    if (ibm_session() && !on(mode_ibm_history_scroll))
        amount = 0;
    if (!s.dragging) {
        if (!(s.exists && s.by_mouse) && !(ibm_session() && back() > 0))
            hotspot_underline(vr - back(), vc);
        return;
    }
    int scrolled = 0;
    if (amount != 0) {
        if (emulation_class_now() == class_hp) {
            if (!is_term_mode_on(TM_HP_BLOCK)) {
                for (int i = 0; i < std::abs(amount); ++i)
                    (amount < 0 ? hook::hp_roll_down : hook::hp_roll_up)();
                scrolled = amount;
            }
        } else {
            scrolled = sel_autoscroll_rows(amount);
        }
    }
    if (scrolled != 0) {
        if (!s.autoscroll) {
            s.autoscroll = true;
            s.clock_ms = clock_now_ms();
            s.step_ms = 0;
        }
        s.scrolling = true;
    } else {
        s.scrolling = false;
    }
    int r = 0, c = 0;
    map_view_cell(vr, vc, s.rectangular, &r, &c);
    if (r != s.anchor_row || c != s.anchor_col)
        s.not_moved = false;
    if (r != s.last_row || c != s.last_col || s.scrolling) {
        s.last_row = r;
        s.last_col = c;
        if (s.rectangular)
            sel_update_block(c, r, s.scrolling);
        else
            sel_extend(c, r, s.scrolling);
    }
}

bool sel_autoscroll_tick() {
    SelectionState& s = state;
    if (!s.dragging)
        return false;
    if (s.autoscroll && !in_text_rows(s.last_y)) {
        DisplayBracketScope bracket;
        for (int i = 0; i < autoscroll_catch_up; ++i) {
            if (clock_now_ms() - s.clock_ms < s.step_ms + autoscroll_step_ms)
                break;
            s.step_ms += autoscroll_step_ms;
            mouse_move(s.last_x, s.last_y);
            if (!s.scrolling)
                break;
        }
    }
    return true;
}

void sel_extend(int col, int row, bool scrolling) {
    SelectionState& s = state;
    const int w = width();
    if (!s.not_moved && blank_from(s.anchor_row, s.anchor_col))
        s.anchor_col = blank_from(s.anchor_row, 1) ? 1 : w + 1;
    const bool after = row > s.anchor_row || (row == s.anchor_row && col >= s.anchor_col);
    SelectionState next = s;
    if (after) {
        next.start_row = s.anchor_row;
        next.start_col = s.anchor_col;
        next.end_row = row;
        next.end_col = blank_from(row, std::max(col - 1, 1)) ? w + 1 : col;
    } else {
        next.start_row = row;
        next.start_col = blank_from(row, col) ? w + 1 : col;
        next.end_row = s.anchor_row;
        next.end_col = s.anchor_col;
    }
    // Only the cells that leave or join the range change.
    const int first_row = std::min(s.start_row, next.start_row);
    const int last_row = std::max(s.end_row, next.end_row);
    for (int r = first_row; r <= last_row; ++r) {
        int o1 = 0, o2 = 0, n1 = 0, n2 = 0;
        stream_columns(s, r, &o1, &o2);
        stream_columns(next, r, &n1, &n2);
        int c = 1;
        while (c <= w) {
            const bool was = c >= o1 && c <= o2;
            const bool is = c >= n1 && c <= n2;
            if (was == is) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 <= w && (end + 1 >= o1 && end + 1 <= o2) == was &&
                   (end + 1 >= n1 && end + 1 <= n2) == is)
                ++end;
            change_cells(r, c, end - c + 1, is, !scrolling);
            c = end + 1;
        }
    }
    s.start_row = next.start_row;
    s.start_col = next.start_col;
    s.end_row = next.end_row;
    s.end_col = next.end_col;
    if (scrolling)
        repaint_whole_view();
}

void sel_update_block(int col, int row, bool scrolling) {
    SelectionState& s = state;
    SelectionState next = s;
    next.start_row = std::min(s.anchor_row, row);
    next.end_row = std::max(s.anchor_row, row);
    if (s.line_mode || rows_differ_in_width(next.start_row, next.end_row)) {
        next.start_col = 1;
        next.end_col = width();
    } else {
        next.start_col = std::min(s.anchor_col, col);
        next.end_col = std::max(s.anchor_col, col);
    }
    rect_cells(s, false);
    rect_cells(next, true);
    const int top = std::min(s.start_row, next.start_row);
    const int left = std::min(s.start_col, next.start_col);
    const int bottom = std::max(s.end_row, next.end_row);
    const int right = std::max(s.end_col, next.end_col);
    s.start_row = next.start_row;
    s.start_col = next.start_col;
    s.end_row = next.end_row;
    s.end_col = next.end_col;
    if (scrolling)
        repaint_whole_view();
    else
        repaint_rows(top, left, bottom - top + 1, right - left + 1);
}

void sel_end_drag() {
    state.dragging = false;
    state.autoscroll = false;
    state.scrolling = false;
}

void sel_remove() {
    SelectionState& s = state;
    if (s.exists) {
        DisplayBracketScope bracket;
        sel_mark_current(false);
    }
    s.exists = false;
    s.rectangular = false;
    s.by_mouse = false;
    s.line_mode = false;
    s.hover_key = 0;
    s.hover_region = false;
    s.hover_address = false;
    s.hover_mail = false;
    s.highlight = false;
}

void clear_screen() {
    // The erase takes the marks with it.
    state.exists = false;
    state.hover_key = 0;
    state.hover_region = state.hover_address = state.hover_mail = state.highlight = false;
    DisplayBracketScope bracket;
    erase_rect_repaint(1, 1, get_screen_rows(), width());
    if (ibm_session())
        hook::ibm_set_cursor(1, 1);
    else
        move_cursor(1, 1);
    set_memory_last_row(1);
}

void sel_select_all() {
    DisplayBracketScope bracket;
    sel_remove();
    SelectionState& s = state;
    s.exists = true;
    s.rectangular = true;
    s.start_row = 1;
    s.start_col = 1;
    s.end_row = get_screen_rows();
    s.end_col = width();
    sel_mark_current(true);
    sel_copy_to_clipboard(on(mode_auto_copy) ? 3 : 2);
}

int sel_get_start_row() { return state.exists ? state.start_row : 1; }

bool sel_get_rect(SelectionRect* rect) {
    if (!state.exists || !rect)
        return false;
    rect->top = state.start_row;
    rect->left = state.start_col;
    rect->bottom = state.end_row;
    rect->right = state.end_col - (ibm_session() || state.rectangular ? 0 : 1);
    return true;
}

bool history_view_reset() {
    if (!on(mode_ibm_history_scroll) || !ibm_session() || back() == 0)
        return false;
    sys_scroll_to(SCROLL_BOTTOM, 0);
    return true;
}

int sel_autoscroll_rows(int rows) {
    History* h = history_object();
    const int before = back();
    const int lines = h ? h->line_count : 0;
    if (rows < 0)
        rows = std::max(rows, -(lines - before));
    else
        rows = std::min(rows, before);
    if (rows == 0)
        return 0;
    DisplayBracketScope bracket;
    if (std::abs(rows) < get_view_rows()) {
        for (int i = 0; i < std::abs(rows); ++i)
            sys_scroll_to(rows < 0 ? SCROLL_LINE_UP : SCROLL_LINE_DOWN, 0);
    } else {
        sys_scroll_to(rows < 0 ? SCROLL_PAGE_UP : SCROLL_PAGE_DOWN, 0);
    }
    return before - back();
}
