#include "engine/screen_update.h"

#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

int screen_update_detail::depth = 0;
bool screen_update_detail::cursor_drawn = false;

namespace {

using screen_update_detail::cursor_drawn;
using screen_update_detail::depth;

constexpr int mode_cursor_visible = 27;
constexpr int mode_cursor_hidden_by_host = 29;
constexpr int mode_ibm_printer_session = 166;

void reset_screen_update_state() {
    depth = 0;
    cursor_drawn = false;
}

}  // namespace

static const ProcessStateReset reset_screen_update{&reset_screen_update_state};

void screen_update_detail::begin_any() {
    if (is_screen_frozen())
        return;
    if (depth == 0) {
        depth = 1;
        if (cursor_drawn && refresh_cursor_rect())
            cursor_view_position();
    } else {
        ++depth;
    }
    cursor_drawn = false;
}

void screen_update_detail::end_any() {
    if (is_screen_frozen())
        return;
    if (depth >= 2) {
        --depth;
        return;
    }
    bool page_shown = get_active_page() == get_display_page();
    if (page_shown)
        update_cursor_ruler();
    depth = 0;
    // The local status row is always on show; any other row only on the displayed page and
    // inside the view.
    bool visible = get_cursor_row() == get_total_lines() || (page_shown && refresh_cursor_rect());
    if (visible && !cursor_drawn && is_term_mode_on(mode_cursor_visible) &&
        !is_term_mode_on(mode_cursor_hidden_by_host) &&
        !is_term_mode_on(mode_ibm_printer_session)) {
        cursor_view_position();
        cursor_drawn = true;
    }
}

int screen_update_depth() { return depth; }

void set_cursor_drawn(bool drawn) { cursor_drawn = drawn; }

bool is_cursor_drawn() { return cursor_drawn; }

void redraw_cursor_for_mode(int mode) {
    hook::sys_display_start_put_text();
    int value = get_term_mode(mode);
    store_term_mode_flag(mode, !is_term_mode_on(mode));
    begin_screen_update();
    store_term_mode_value(mode, value);
    end_screen_update();
    hook::sys_display_end_put_text();
}
