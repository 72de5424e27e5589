#include "emulations/hp_memory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emulations/ansi_actions.h"
#include "emulations/hp_common.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_link.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "settings/tab_stops.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"

namespace {

// Status-line fields that show the insert state.
constexpr int insert_status_fields[] = {30, 8, 7, 4};

// Rows at the end of the buffer that hold the user-key page.
constexpr int user_key_page_rows = 24;

struct MemoryState {
    bool scrolled = false;
    bool full = false;
    int pending_drops = 0;
};
MemoryState ms;

void reset_memory_state() { ms = MemoryState{}; }

bool rtl() { return hp_on(TM_RIGHT_TO_LEFT_SCREEN); }

int margin_width() { return std::max(1, get_right_margin() - get_left_margin() + 1); }

// One cell with all its planes.
struct Cell {
    int32_t code;
    uint8_t attr, color, a, b, c;
};

Cell read_cell(int o) {
    return Cell{get_char(o),
                static_cast<uint8_t>(get_attr(o)),
                static_cast<uint8_t>(get_color(o)),
                static_cast<uint8_t>(get_ext_a(o)),
                static_cast<uint8_t>(get_ext_b(o)),
                static_cast<uint8_t>(get_ext_c(o))};
}

void write_cell(int o, const Cell& cell) {
    put_char(o, cell.code);
    put_attr(o, cell.attr);
    put_color(o, cell.color);
    put_ext_a(o, cell.a);
    hp_note_cell_flags(cell.a);
    put_ext_b(o, cell.b);
    put_ext_c(o, cell.c);
}

std::vector<Cell> read_row(int row) {
    std::vector<Cell> cells;
    for (int c = get_left_margin(); c <= get_right_margin(); ++c)
        cells.push_back(read_cell(cell_offset(row, c)));
    return cells;
}

void write_row(int row, const std::vector<Cell>& cells) {
    int c = get_left_margin();
    for (const Cell& cell : cells)
        write_cell(cell_offset(row, c++), cell);
}

// Memory rolls under locked rows: the row at from is taken out, the rows between move one row
// towards it, and it is put back at to.
void rotate_row(int from, int to) {
    if (from < 1 || to < 1 || from > last_buffer_row() || to > last_buffer_row() || from == to)
        return;
    const std::vector<Cell> saved = read_row(from);
    if (from > to)
        move_rect(to, get_left_margin(), from - to + 1, margin_width(), 1, 0);
    else
        move_rect(from, get_left_margin(), to - from + 1, margin_width(), -1, 0);
    write_row(to, saved);
}

void after_roll() {
    ms.scrolled = true;
    hook::sys_update_vscroll_range();
}

int window_bottom() { return get_view_top() + get_view_rows() - 1; }

void move_to_cell(int cell) {
    int r = 0;
    int c = 0;
    hp_cell_position(cell, &r, &c);
    move_cursor(r, c);
}

// Blank cells of a range clear and plain, as the line and memory clears leave them.
void blank_cell(int o, int code_flags, int ext_b) {
    put_char(o, blank_code | code_flags);
    put_attr(o, 0);
    put_ext_a(o, 0);
    put_ext_b(o, ext_b);
}

}  // namespace

static const ProcessStateReset reset_hp_memory{&reset_memory_state};

int hp_memory_row_limit(int buffer_lines, int view_rows) {
    if (view_rows < 1)
        return std::max(1, buffer_lines - HP_SCREEN_ROWS);
    return buffer_lines - ((buffer_lines - HP_SCREEN_ROWS) % view_rows) - HP_SCREEN_ROWS;
}

bool hp_memory_scrolled() { return ms.scrolled; }
void hp_set_memory_scrolled(bool scrolled) { ms.scrolled = scrolled; }
bool hp_memory_full() { return ms.full; }
void hp_set_memory_full(bool full) { ms.full = full; }

// ---- Line feed, roll and page

void hp_flush_memory() {
    const int d = ms.pending_drops;
    if (d <= 0)
        return;
    ms.pending_drops = 0;
    HpScreenChange change;
    const int limit = get_memory_row_limit();
    move_rect(1, get_left_margin(), limit + d, margin_width(), -d, 0);
    set_view_top(std::max(1, get_view_top() - d));
    move_cursor_row(get_cursor_row() - d);
    set_memory_last_row(limit);
    repaint_screen();
}

void hp_line_feed() {
    HpScreenChange change;
    const int r = get_cursor_row() + 1;
    const int limit = get_memory_row_limit();
    if (r <= window_bottom() && r <= limit && ms.pending_drops == 0) {
        move_cursor_row(r);
    } else if (!hp_on(hp_mode_memory_lock) && r > limit) {
        // Memory is full: its first row is dropped and the cursor stays. The drop waits while
        // there is a spare row below for the cursor to go on in.
        const int spare = get_buffer_lines() - user_key_page_rows - limit;
        if (ms.pending_drops >= spare)
            hp_flush_memory();
        if (spare > 0) {
            ++ms.pending_drops;
            const int row = get_cursor_row() + 1;
            erase_cells(cell_offset(row, get_left_margin()), margin_width());
            move_cursor_row(row);
            return;
        }
        const int last = std::min(get_memory_last_row() + 1, limit);
        move_rect_repaint(1, get_left_margin(), last, margin_width(), -1, 0);
    } else {
        hp_roll_up(false, 1);
    }
}

int hp_roll_up(bool home, int n) {
    hp_flush_memory();
    HpScreenChange change;
    const int c = get_cursor_row();
    const int t = get_view_top();
    const int v = get_view_rows();
    const int last = get_memory_last_row();
    const int k = get_locked_rows();
    const int limit = get_memory_row_limit();
    const int b = std::min(n, last - (k + t));
    int top = t + b;
    int overflow = 0;
    if (top + v - 1 > limit) {
        overflow = top + v - 1 - limit;
        top = limit - v + 1;
    }
    if (b <= 0) {
        if (home)
            move_cursor(k + top, 1);
        return 0;
    }
    int result = 0;
    if (hp_rows_locked()) {
        for (int i = 0; i < b; ++i)
            rotate_row(t + i + k, t + i);
        result = b;
    }
    if (overflow > 0) {
        move_rect(1, get_left_margin(), last, margin_width(), -overflow, 0);
        set_memory_last_row(last - overflow);
    }
    move_cursor_row(top + v - 1);
    if (home)
        move_cursor(k + top, 1);
    else
        move_cursor_row(c + b - overflow);
    repaint_screen();
    after_roll();
    return result;
}

int hp_roll_down(int n) {
    hp_flush_memory();
    const int t = get_view_top();
    if (t <= 1)
        return 0;
    n = std::min(n, t - 1);
    if (n <= 0)
        return 0;
    HpScreenChange change;
    const int c = get_cursor_row();
    const int k = get_locked_rows();
    int result = 0;
    if (hp_rows_locked()) {
        for (int i = 0; i < n; ++i)
            rotate_row(t - i - 1, t - i + k - 1);
        result = n;
    }
    move_cursor_row(t - n);
    move_cursor_row(c - n);
    repaint_screen();
    after_roll();
    return result;
}

void hp_next_page() { hp_roll_up(true, get_view_rows() - get_locked_rows()); }

void hp_previous_page() {
    hp_flush_memory();
    if (hp_on(hp_mode_memory_lock)) {
        hp_roll_down(get_view_rows() - get_locked_rows());
        return;
    }
    HpScreenChange change;
    const int row = std::max(1, get_view_top() - get_view_rows());
    move_cursor(row, rtl() ? get_screen_cols() : 1);
    if (hp_on(hp_mode_format)) {
        const int start = hp_find_flag(row, get_cursor_col(), true, hp_mask_field_start);
        int r = 0;
        int c = 0;
        hp_cell_position(start, &r, &c);
        if (start > 0 && r >= row && r < row + get_view_rows())
            move_cursor(r, c);
    }
}

// ---- Cursor movement

void hp_move_row(int r, bool roll) {
    const int t = get_view_top();
    const int bound = (roll ? 1 : t) + get_scroll_top() - 1;
    const int bottom = window_bottom();
    if (r < bound) {
        r = bound;
    } else if (r > bottom) {
        if (!roll) {
            r = bottom;
        } else if (r != get_cursor_row()) {
            const int cursor = get_cursor_row();
            if (cursor > r)
                hp_roll_up(false, cursor - r);
            else
                hp_roll_down(r - cursor);
        }
    }
    move_cursor_row(r);
}

void hp_move_cursor(int row, int col, bool roll) {
    HpScreenChange change;
    hp_move_row(row, roll);
    move_cursor_col(col);
}

void hp_cursor_up() { hp_move_cursor(get_cursor_row() - 1, get_cursor_col(), false); }
void hp_cursor_down() { hp_move_cursor(get_cursor_row() + 1, get_cursor_col(), false); }

void hp_cursor_forward_wrap() {
    int row = get_cursor_row();
    int col = get_cursor_col() + 1;
    if (col > get_screen_cols()) {
        col = 1;
        ++row;
    }
    if (row > window_bottom())
        row = 1;
    hp_move_cursor(row, col, false);
}

void hp_cursor_back_wrap() {
    int row = get_cursor_row();
    int col = get_cursor_col() - 1;
    if (col < 1) {
        col = get_screen_cols();
        --row;
    }
    if (row < 1)
        row = get_view_rows();
    hp_move_cursor(row, col, false);
}

void hp_cursor_to_left_margin() {
    HpScreenChange change;
    if (get_cursor_col() > get_left_margin())
        move_cursor_col(get_left_margin());
}

void hp_cursor_address(const HpAddress& a) {
    long long row = get_cursor_row();
    switch (a.row_kind) {
        case hp_row_screen: row = get_view_top() + static_cast<long long>(a.row); break;
        case hp_row_absolute:
            if (!hp_rows_locked())
                row = static_cast<long long>(a.row) + 1;
            break;
        case hp_row_relative: row = get_cursor_row() + static_cast<long long>(a.row); break;
        default: break;
    }
    long long col = get_cursor_col();
    const long long width = get_screen_cols();
    switch (a.col_kind) {
        case hp_col_relative:
            col = rtl() ? col - a.col : col + a.col;
            break;
        case hp_col_absolute: col = rtl() ? width - a.col : static_cast<long long>(a.col) + 1; break;
        default: break;
    }
    col = std::clamp(col, 1LL, std::max(1LL, width));
    row = std::clamp(row, 1LL, static_cast<long long>(std::max(1, get_memory_row_limit())));
    hp_move_cursor(static_cast<int>(row), static_cast<int>(col), true);
}

void hp_tab() {
    int row = get_cursor_row();
    int col = get_cursor_col();
    if (hp_on(hp_mode_format)) {
        if (rtl() && !hp_link().reverse_entry())
            hp_link().set_push_mode(false);
        const int start = hp_find_field_start(cursor_cell_offset(), true);
        if (start > 0) {
            hp_cell_position(start, &row, &col);
        } else {
            row = 1;
            col = 1;
        }
    } else if (!rtl()) {
        const int stop = next_tab_stop(col);
        if (stop < 0 || stop > get_right_margin()) {
            ++row;
            col = get_left_margin();
        } else {
            col = stop;
        }
    } else {
        const int stop = previous_tab_stop(col);
        if (stop < 0 || stop <= get_left_margin()) {
            ++row;
            col = get_right_margin();
        } else {
            col = stop;
        }
    }
    hp_move_cursor(std::min(row, get_memory_row_limit()), col, true);
}

void hp_back_tab() {
    int row = get_cursor_row();
    int col = get_cursor_col();
    if (hp_on(hp_mode_format)) {
        if (rtl() && !hp_link().reverse_entry())
            hp_link().set_push_mode(false);
        const int here = cursor_cell_offset();
        const int start = hp_find_field_start(here, false);
        if (start <= 0 || start == here || here == hp_home_position(false)) {
            hp_home(false);
            return;
        }
        hp_cell_position(start, &row, &col);
    } else if (!rtl()) {
        const int stop = previous_tab_stop(col);
        if (stop < 0 || stop < get_left_margin()) {
            --row;
            col = get_left_margin();
        } else {
            col = stop;
        }
    } else {
        const int stop = next_tab_stop(col);
        if (stop < 0 || stop > get_right_margin()) {
            --row;
            col = get_right_margin();
        } else {
            col = stop;
        }
    }
    hp_move_cursor(std::max(row, 1), col, true);
}

// ---- Home

int hp_home_position(bool bottom) {
    const int col = rtl() ? get_right_margin() : get_left_margin();
    int row = 1;
    if (bottom)
        row = get_memory_last_row();
    else if (hp_rows_locked())
        row = get_locked_rows() + 1;
    if (hp_on(hp_mode_format)) {
        const int start = hp_find_flag(row, col, true, hp_mask_field_start);
        if (start > 0)
            return start;
    }
    return cell_offset(row, col);
}

void hp_home(bool bottom) {
    HpScreenChange change;
    move_to_cell(hp_home_position(bottom));
}

void hp_home_up() {
    HpScreenChange change;
    set_view_left(1);
    const int t = get_view_top();
    const int k = get_locked_rows();
    const int row = get_cursor_row();
    if (hp_rows_locked() && row > t && row < t + k) {
        set_view_top(1);
        move_cursor_row(1 + k);
        repaint_screen();
        return;
    }
    hp_roll_down(row - 1);
    hp_home(false);
}

void hp_home_down() {
    hp_home(true);
    hp_line_feed();
}

void hp_reset_memory_view() {
    set_view_top(1);
    set_view_left(1);
    reset_scroll_region();
    set_memory_last_row(1);
}

// ---- Clears

void hp_clear_to_end_of_line() {
    HpScreenChange change;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    const bool format = hp_on(hp_mode_format);
    const int width = get_screen_cols();
    if (format && is_cell_protected(cursor_cell_offset()))
        return;
    int first = col;
    int last = width;
    if (!rtl()) {
        if (format) {
            for (int c = col; c <= width; ++c) {
                if (get_ext_a(cell_offset(row, c)) & hp_flag_field_end) {
                    last = c - 1;
                    break;
                }
            }
        }
    } else {
        first = 1;
        last = col;
        if (format) {
            for (int c = col; c >= 1; --c) {
                if (get_ext_a(cell_offset(row, c)) & hp_flag_field_end) {
                    first = c + 1;
                    break;
                }
            }
        }
    }
    if (first > last)
        return;
    if (format) {
        const int o = cell_offset(row, first);
        const int attr = get_attr(o) & ~0x60;
        const int b = get_ext_b(o) & ~0x60;
        for (int c = first; c <= last; ++c) {
            const int p = cell_offset(row, c);
            put_char(p, blank_code);
            put_attr(p, attr);
            put_ext_b(p, b);
        }
    } else {
        const int neighbour = rtl() ? last + 1 : first - 1;
        if (neighbour < 1 || neighbour > width) {
            erase_cells(cell_offset(row, first), last - first + 1);
        } else {
            const int n = cell_offset(row, neighbour);
            const int alternate = get_char(n) & kSoftFontBit;
            const int b = get_ext_b(n) & ~0x60;
            for (int c = first; c <= last; ++c)
                blank_cell(cell_offset(row, c), alternate, b);
        }
    }
    repaint_cells(row, first, 1, last - first + 1, true);
}

void hp_clear_to_end_of_memory() {
    HpScreenChange change;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    const bool format = hp_on(hp_mode_format);
    int from_row = row;
    if (rtl()) {
        if (format) {
            for (int c = 1; c <= col; ++c) {
                const int o = cell_offset(row, c);
                if (!is_cell_protected(o))
                    put_char(o, blank_code);
            }
        } else {
            hp_clear_to_end_of_line();
        }
        from_row = row + 1;
    }
    if (format) {
        const int width = rtl() ? get_screen_cols() : get_view_cols();
        for (int r = from_row; r <= std::max(get_view_rows(), from_row) && r <= last_buffer_row();
             ++r) {
            const int start = (r == row && !rtl()) ? col : 1;
            for (int c = start; c <= width; ++c) {
                const int o = cell_offset(r, c);
                if (!is_cell_protected(o))
                    put_char(o, blank_code | (get_char(o) & kSoftFontBit));
            }
        }
    } else {
        const int first = rtl() ? cell_offset(from_row, 1) : cursor_cell_offset();
        const int end = row_last_cell(last_buffer_row());
        if (first >= 1 && end >= first)
            erase_cells(first, end - first + 1);
    }
    set_memory_last_row(row);
    repaint_screen();
}

// ---- Lines and characters

void hp_insert_line() {
    if (hp_on(hp_mode_format))
        return;
    HpScreenChange change;
    const int row = get_cursor_row();
    const int last = get_memory_last_row();
    if (row <= last) {
        set_memory_last_row(last + 1);
        const int rows = get_memory_last_row() - row + 1;
        move_rect_repaint(row, get_left_margin(), rows, margin_width(), 1, 0);
    }
    const bool right = rtl() || hp_on(TM_SCREEN_DIRECTION);
    move_cursor_col(right ? get_right_margin() : 1);
}

void hp_delete_line() {
    if (hp_on(hp_mode_format))
        return;
    HpScreenChange change;
    move_cursor_col(get_left_margin());
    const int row = get_cursor_row();
    const int last = get_memory_last_row();
    if (row <= last) {
        move_rect_repaint(row, get_left_margin(), last - row + 1, margin_width(), -1, 0);
        set_memory_last_row(last - 1);
        repaint_cells(window_bottom(), 1, 1, get_screen_cols(), true);
    }
}

void hp_delete_char(bool wrap) {
    const bool format = hp_on(hp_mode_format);
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (format && hp_on(TM_HP_BLOCK) && !hp_inside_field(row, col, false))
        return;
    HpScreenChange change;
    // The cells from the cursor to the end of the range, in typing order.
    std::vector<int> cells;
    const int step = rtl() ? -1 : 1;
    if (format) {
        const int n = hp_count_to_protected(cursor_cell_offset(), true);
        int r = row;
        int c = col;
        for (int i = 0; i < n; ++i) {
            cells.push_back(cell_offset(r, c));
            c += step;
            if (c < 1 || c > get_screen_cols()) {
                c = rtl() ? get_screen_cols() : 1;
                ++r;
            }
        }
    } else {
        const int end = rtl() ? get_left_margin() : get_right_margin();
        for (int c = col; rtl() ? c >= end : c <= end; c += step)
            cells.push_back(cell_offset(row, c));
        if (wrap && row < get_memory_row_limit()) {
            const int begin = rtl() ? get_right_margin() : get_left_margin();
            for (int c = begin; rtl() ? c >= end : c <= end; c += step)
                cells.push_back(cell_offset(row + 1, c));
        }
    }
    if (cells.empty())
        return;
    for (size_t i = 0; i + 1 < cells.size(); ++i)
        write_cell(cells[i], read_cell(cells[i + 1]));
    const int freed = cells.back();
    put_char(freed, blank_code);
    if (!format) {
        put_attr(freed, get_attr(freed) & 0x60);
        put_ext_a(freed, 0);
    }
    const int rows = (wrap && !format) || format ? 2 : 1;
    repaint_cells(row, 1, std::min(rows, last_buffer_row() - row + 1), get_screen_cols(), true);
}

void hp_insert_char_on() {
    set_term_mode(TM_INSERT);
    if (get_edition_code() == 0)
        overstrike_begin();
    for (int field : insert_status_fields)
        hook::status_refresh_field(field);
}

void hp_insert_char_off() {
    reset_term_mode(TM_INSERT);
    if (hp_on(hp_mode_insert_wraps)) {
        reset_term_mode(hp_mode_insert_wraps);
        if (hp_on(TM_AUTOWRAP))
            set_term_mode(TM_AUTOWRAP);
    }
    hp_link().push_end(false);
    for (int field : insert_status_fields)
        hook::status_refresh_field(field);
}

void hp_set_columns(int n) {
    HpScreenChange change;
    store_term_mode_flag(TM_COLUMNS_132, n == 132);
    set_screen_cols(n);
    erase_beyond_col80();
    apply_column_count();
    hp_reset_memory_view();
    hp_home(false);
    hp_clear_to_end_of_memory();
}

void hp_memory_lock_on() {
    set_term_mode(hp_mode_memory_lock);
    if (get_cursor_row() == 1) {
        set_term_mode(hp_mode_lock_at_end);
        set_locked_rows(0);
    } else {
        set_term_mode(hp_mode_lock_above);
        set_locked_rows(std::max(0, get_cursor_row() - get_view_top()));
    }
}

void hp_memory_lock_off() {
    if (hp_on(hp_mode_lock_at_end)) {
        reset_term_mode(hp_mode_lock_at_end);
        ms.full = false;
    }
    if (hp_on(hp_mode_lock_above)) {
        reset_term_mode(hp_mode_lock_above);
        set_locked_rows(0);
    }
    reset_term_mode(hp_mode_memory_lock);
}
