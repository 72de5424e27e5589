#include "emulations/emulation_resets.h"

#include <cstdlib>

#include "emulations/ansi_actions.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/settings_hooks.h"

namespace {

// Modes the resets store beside those of term_modes.h.
constexpr int mode_newline_42 = 42;
constexpr int mode_43 = 43;
constexpr int mode_immediate_wrap = 54;
constexpr int mode_ignore_controls = 343;

constexpr int vt_line_stride = 200;
constexpr int pc_ansi_min_rows = 24;
constexpr int at386_min_rows = 25;

// The PC-ANSI classes keep at least this many rows.
void ensure_min_rows(int rows) {
    if (get_screen_rows() >= rows)
        return;
    set_screen_rows(rows);
    set_view_rows(rows);
    set_scroll_region(1, rows);
    if (get_cursor_row() > rows)
        move_cursor_row(rows);
    hook::sys_display_start_put_text();
    refresh_window();
    hook::sys_display_end_put_text();
}

void pc_ansi_reset(int min_rows) {
    const int row = get_cursor_row();
    vt_reset();
    move_cursor_row(row);
    store_term_mode_on(mode_immediate_wrap);
    store_term_mode_on(mode_43);
    store_term_mode_off(mode_newline_42);
    reset_term_mode(TM_PAGE_MODE);
    set_default_tabs();
    ensure_min_rows(min_rows);
}

}  // namespace

void vt_reset() {
    for (int mode : {mode_newline_42, mode_43, mode_immediate_wrap, int{TM_SCROLL_LOCK},
                     int{TM_NO_ERASE_ON_COLUMN_CHANGE}})
        store_term_mode_off(mode);
    store_term_mode_flag(TM_COLUMNS_132, get_screen_cols() == 132);
    set_line_stride(vt_line_stride);
    set_default_tabs();
    set_scroll_region(1, get_screen_rows());
    if (get_cursor_row() > get_screen_rows() && !is_status_row(get_cursor_row()))
        move_cursor_row(get_screen_rows());
}

void sco_ansi_reset() { pc_ansi_reset(pc_ansi_min_rows); }

void at386_reset() {
    pc_ansi_reset(std::getenv("MV_24_LINES") ? pc_ansi_min_rows : at386_min_rows);
}

void siemens_reset() {
    sco_ansi_reset();
    set_status_line_type(1);
    store_term_mode_off(mode_immediate_wrap);
    set_term_mode(mode_ignore_controls);
}
