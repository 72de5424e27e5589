#include "engine/controls.h"

#include "engine/screen_update.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"

namespace {

const SeqCodeEntry equals_sequence_table[] = {
    {"F", 176}, {"G", 177}, {"H", 178}, {"I", 179}, {"M", 180}, {nullptr, 0},
};

constexpr int mode_backspace_wrap = 40;
constexpr int mode_new_line = 41;

// The byte SUB leaves on the screen.
constexpr uint8_t substitute_byte = 26;

bool rtl_screen() { return is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN); }

// The column a new line starts in.
int line_start_col() { return rtl_screen() ? get_right_margin() : get_left_margin(); }

// One line of the region goes to the history and the region scrolls up by one line.
void scroll_region_into_history() {
    hook::scroll_into_history(1, 0);
    scroll_region_up(1);
}

bool in_region_rows(int row) { return row >= get_scroll_top() && row <= get_scroll_bottom(); }

void set_cursor_line_size(int size, bool limit_column) {
    set_line_size_at(cursor_line(), size);
    // Moving to the cursor's own column again limits it to half the width of the now
    // double-width line.
    if (limit_column)
        move_cursor_col(get_cursor_col());
}

}  // namespace

const SeqCodeEntry* get_equals_sequence_table() { return equals_sequence_table; }

void ctl_bell() {
    if (is_term_mode_on(TM_WARNING_BELL))
        hook::sys_beep();
}

void ctl_backspace() {
    if (hook::overstrike_backspace())
        return;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    const bool wrap = is_term_mode_on(mode_backspace_wrap) && row > get_scroll_top();
    if (rtl_screen()) {
        if (col < get_right_margin())
            move_cursor_col(col + 1);
        else if (wrap)
            move_cursor(row - 1, get_left_margin());
    } else {
        if (col > get_left_margin())
            move_cursor_col(col - 1);
        else if (wrap)
            move_cursor(row - 1, get_right_margin());
    }
}

void ctl_tab() {
    const int col = get_cursor_col();
    // Beyond the right margin the tab moves on towards the screen's last column, never back.
    const int limit = col > get_right_margin() ? get_screen_cols() : get_right_margin();
    int next = next_tab_stop(col);
    if (next < 0 || next > limit)
        next = limit;
    if (next > col)
        move_cursor_col(next);
}

void ctl_back_tab() {
    const int col = get_cursor_col();
    const int limit = col < get_left_margin() ? 1 : get_left_margin();
    int previous = previous_tab_stop(col);
    if (previous < 0 || previous < limit)
        previous = limit;
    if (previous < col)
        move_cursor_col(previous);
}

void ctl_set_tab() { set_tab_stop(get_cursor_col(), 1); }

void ctl_clear_tab() { set_tab_stop(get_cursor_col(), 0); }

void ctl_linefeed() {
    if (is_term_mode_on(mode_new_line))
        ctl_next_line();
    else
        ctl_index();
}

void ctl_carriage_return() { move_cursor_col(line_start_col()); }

void ctl_index() {
    const int row = get_cursor_row();
    if (row == get_scroll_bottom()) {
        begin_screen_update();
        scroll_region_into_history();
        end_screen_update();
    } else if (row < get_screen_rows()) {
        move_cursor_row(row + 1);
    }
}

void ctl_next_line() {
    const int row = get_cursor_row();
    const int col = line_start_col();
    const int bottom = get_scroll_bottom();
    if (is_status_row(row)) {
        move_cursor_col(col);
    } else if (row < bottom || (row > bottom && row < get_screen_rows())) {
        move_cursor(row + 1, col);
    } else if (is_term_mode_on(TM_PAGE_MODE)) {
        move_cursor(get_scroll_top(), col);
    } else {
        begin_screen_update();
        scroll_region_into_history();
        move_cursor(row, col);
        end_screen_update();
    }
}

void ctl_reverse_index() {
    const int row = get_cursor_row();
    if (row == get_scroll_top())
        scroll_region_down(1);
    else if (row > 1)
        move_cursor_row(row - 1);
}

void ctl_back_index() {
    const int col = get_cursor_col();
    if (in_region_rows(get_cursor_row()) && col == get_left_margin())
        insert_columns(get_left_margin(), 1);
    else if (col > 1)
        move_cursor_col(col - 1);
}

void ctl_forward_index() {
    const int col = get_cursor_col();
    if (in_region_rows(get_cursor_row()) && col == get_right_margin())
        delete_columns(get_left_margin(), 1);
    else if (col < get_screen_cols())
        move_cursor_col(col + 1);
}

void ctl_shift_out() {
    // SCO ANSI with 8-bit data reads SO as a character, not as a shift.
    if (get_term_mode(TM_EMULATION_CLASS) == class_sco_ansi && !is_7bit_host())
        return;
    invoke_charset(GL_POSITION, 1);
}

void ctl_shift_in() { invoke_charset(GL_POSITION, 0); }

void ctl_single_shift_2() {
    charset_state().ss_gl = 2;
    charset_state().ss_pending[0] = 1;
}

void ctl_single_shift_3() {
    charset_state().ss_gl = 3;
    charset_state().ss_pending[0] = 1;
}

void ctl_cancel() { hook::escape_reset(); }

void ctl_substitute() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    begin_screen_update();
    if (write_cells(row, col, &substitute_byte, 1) > 0)
        hook::repaint_cells(row, col, 1, 1, true);
    end_screen_update();
    ctl_cancel();
}

void ctl_escape() {
    ctl_cancel();
    hook::select_escape_kind();
}

void ctl_csi() {
    hook::seq_select_kind(seq_kind_csi);
    hook::set_escape_pending();
}

void ctl_dcs() {
    hook::seq_select_kind(seq_kind_dcs);
    hook::set_escape_pending();
}

void ctl_fs_siemens() {
    if (get_term_mode(TM_EMULATION_CLASS) != class_siemens)
        return;
    hook::seq_select_kind(seq_kind_cursor_address);
    hook::seq_clear_cursor_address();
    hook::set_escape_pending();
}

void ctl_dc1() {}
void ctl_dc3() {}
void ctl_dc4() {}
void ctl_del() {}
void ctl_sts() {}
void ctl_st() {}
void ctl_osc() {}
void ctl_pm() {}
void ctl_apc() {}

void line_size_single() { set_cursor_line_size(line_single, false); }

void line_size_double_width() { set_cursor_line_size(line_double_width, true); }

void line_size_kind2() { set_cursor_line_size(line_double_height, false); }

void line_size_kind3() { set_cursor_line_size(line_double_height | line_double_width, true); }

void line_size_kind6() { set_cursor_line_size(line_lower_half | line_double_height, false); }

void line_size_kind7() {
    set_cursor_line_size(line_lower_half | line_double_height | line_double_width, true);
}

void page_mode_on() { set_term_mode(TM_PAGE_MODE); }

void page_mode_off() { reset_term_mode(TM_PAGE_MODE); }
