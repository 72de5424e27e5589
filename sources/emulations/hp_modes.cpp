#include "emulations/hp_modes.h"

#include <algorithm>
#include <cstring>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "emulations/ansi_actions.h"
#include "emulations/emulations_hooks.h"
#include "emulations/hp_common.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_link.h"
#include "emulations/hp_memory.h"
#include "emulations/hp_parser.h"
#include "emulations/hp_transmit.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "settings/tab_stops.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// The setup key that holds the online state across starts.
constexpr int setup_key_terminal_online = 11;
// Main-window command that shows or hides the function-button bar.
constexpr int command_toggle_buttons = 176;
// Function-button rows of the soft-key labels and of the message line.
constexpr int softkey_rows = 8;
constexpr int message_rows = 1;
// The modes menu.
constexpr int menu_user = 0;
// Serial speeds of ESC & q by index; connection parameters of speed and parity.
constexpr int baud_rates[] = {110, 134, 150, 300, 600, 1200, 2400, 2400, 4800, 9600, 19200, 38400};
constexpr int session_param_baud = 1;
constexpr int session_param_parity = 2;
constexpr int default_field_separator = 31;
constexpr int default_block_terminator = 30;

constexpr HpResetMode reset_modes[] = {
    {hp_mode_strip_c1, 0, false},
    {hp_mode_k_i, 0, false},
    {TM_COLUMNS_132, 0, true},
    {hp_mode_12, 0, true},
    {TM_INSERT, 0, false},
    {hp_mode_29, 0, false},
    {hp_mode_vertical_coupling, 1, false},
    {TM_KEYBOARD_LOCKED, 0, false},
    {hp_mode_auto_line_feed, 0, true},
    {hp_mode_43, 0, true},
    {hp_mode_auto_repeat, 1, false},
    {TM_WARNING_BELL, 1, false},
    {TM_AUTOWRAP, 1, false},
    {hp_mode_autowrap_2, 1, false},
    {TM_LOCAL_ECHO, 0, true},
    {TM_SMOOTH_SCROLL, 0, false},
    {TM_RIGHT_TO_LEFT_SCREEN, 0, false},
    {TM_SCREEN_DIRECTION, 0, false},
    {TM_RIGHT_TO_LEFT_TYPING, 0, false},
    {hp_mode_format, 0, false},
    {hp_mode_memory_lock, 0, false},
    {hp_mode_lock_at_end, 0, false},
    {hp_mode_lock_above, 0, false},
    {hp_mode_caps_typed, 0, true},
    {hp_mode_upper_case, 0, true},
    {hp_mode_214, 72, false},
    {215, 0, false},
    {237, 0, false},
    {244, 0, false},
    {245, 0, false},
    {246, 0, false},
    {hp_mode_inverse_screen, 0, false},
    {hp_mode_strap_a, 0, false},
    {hp_mode_strap_b, 0, false},
    {hp_mode_strap_d, 0, false},
    {hp_mode_strap_g, 0, false},
    {hp_mode_strap_h, 1, false},
    {hp_mode_return_is_enter, 0, false},
    {hp_mode_key_442, 1, false},
    {hp_mode_tab_blanks, 0, false},
    {hp_mode_config_227, 1, false},
    {228, 0, false},
    {233, 0, false},
    {235, 0, false},
    {236, 0, false},
    {238, 0, false},
    {240, 0, false},
    {241, 0, false},
    {243, 0, false},
    {TM_HP_MODE_229, 0, false},
    {TM_HP_MODE_230, 0, false},
    {231, 17, false},
    {hp_mode_pad_tab, 0, false},
    {234, 1, false},
    {239, 1, false},
    {hp_mode_247, 1, false},
    {hp_mode_softkey_menus, 1, false},
    {261, 0, false},
    {-1, 0, false},
};

// Modes shown by the keys of the modes menu.
constexpr struct {
    int mode;
    int key;
} mode_keys[] = {{TM_HP_MODE_230, 1}, {TM_HP_MODE_229, 2},    {TM_HP_BLOCK, 3},
                 {TM_TERMINAL_ONLINE, 4}, {TM_SMOOTH_SCROLL, 5}, {hp_mode_memory_lock, 6},
                 {TM_SHOW_CONTROLS, 7},   {TM_AUTOWRAP, 8},       {hp_mode_auto_line_feed, 8}};

struct ModesState {
    bool softkeys_shown = true;
    char message[HP_MESSAGE_CAPACITY + 1] = {};
    int message_length = 0;
    bool user_key_screen = false;
    int user_key_page_line = 0;
    // Where the screen was while the definition screen is shown.
    int saved_first_line = 1;
    int saved_view_top = 1;
    int saved_view_left = 1;
    int saved_row = 1;
    int saved_col = 1;
};

struct Bracket {
    Bracket() { hook::sys_display_start_put_text(); }
    ~Bracket() { hook::sys_display_end_put_text(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
};
ModesState m;

void reset_modes_state() { m = ModesState{}; }

void store_mode(const HpResetMode& e) {
    if (e.raw)
        store_term_mode_value(e.mode, e.value);
    else if (get_term_mode(e.mode) != e.value)
        set_term_mode_value(e.mode, e.value);
}

// Switches the online mode with its side effects and keeps the setup value with it, so that
// the next start finds the state the session is in.
void switch_online(bool on) {
    change_term_mode(TM_TERMINAL_ONLINE, on);
    set_setup_value(setup_key_terminal_online, hp_on(TM_TERMINAL_ONLINE) ? 1 : 0);
}

}  // namespace

static const ProcessStateReset reset_hp_modes{&reset_modes_state};

const HpResetMode* hp_reset_modes() { return reset_modes; }

void hp_reset() {
    hp_flush_memory();
    HpScreenChange change;
    hp_apply_enhancement('@', cursor_cell_offset(), false, hp_charset_none);

    set_total_lines(HP_TOTAL_LINES);
    set_line_stride(HP_LINE_STRIDE);
    set_screen_rows(HP_SCREEN_ROWS);
    set_screen_cols(HP_SCREEN_COLS);
    reset_scroll_region();
    set_margins(1, HP_SCREEN_COLS);
    const int view_rows = get_view_rows() >= 1 ? std::min(get_view_rows(), HP_SCREEN_ROWS)
                                               : HP_SCREEN_ROWS;
    set_view_rows(view_rows);
    set_view_cols(get_view_cols() >= 1 ? std::min(get_view_cols(), HP_SCREEN_COLS)
                                       : HP_SCREEN_COLS);
    m.user_key_page_line = get_buffer_lines() - 23;
    set_memory_row_limit(hp_memory_row_limit(get_buffer_lines(), get_view_rows()));

    store_term_mode_value(hp_mode_247, 1);
    clear_all_tabs();
    hp_link().push_end(true);

    move_cursor(1, 1);
    erase_buffer();
    hp_note_memory_erased();

    for (const HpResetMode* e = reset_modes; e->mode >= 0; ++e)
        store_mode(*e);
    set_term_mode_value(TM_CAPS_LOCK, hp_on(TM_HP_UPPER_CASE) ? 1 : 0);
    set_locked_rows(0);

    hp_set_memory_full(false);
    hook::func_set_rows(softkey_rows);
    hp_link().show_menu(menu_user, false);
    hp_link().leave_block_mode();
    hp_reset_memory_view();
    hp_clear_handshake_flags();
    repaint_screen();
}

void hp_soft_reset() {
    hp_clear_state();
    ctl_bell();
    reset_term_mode(TM_KEYBOARD_LOCKED);
    reset_term_mode(hp_mode_handshake);
    reset_term_mode(hp_mode_softkey_menus);
    if (!hp_on(hp_mode_242))
        set_term_mode(hp_mode_242);
    hp_clear_pending();
    hook::sel_clear();
    repaint_screen();
    const bool online = hp_on(TM_TERMINAL_ONLINE);
    switch_online(!online);
    switch_online(online);
}

void hp_hard_reset() {
    hp_clear_state();
    if (hp_on(TM_SCREEN_DIRECTION))
        hp_link().set_push_mode(false);
    hook::sel_clear();
    hp_soft_reset();
    store_term_mode_off(hp_mode_upper_case);
    store_term_mode_off(hp_mode_caps_typed);
    hook::refresh_session_status(hook::get_current_session());
    reset_term_mode(TM_PAGE_MODE);
    reset_term_mode(hp_mode_memory_lock);
    hp_link().save_menu();
    hp_link().leave_block_mode();
}

void hp_set_mode_by_digit(int mode, int digit) {
    if (digit == 0)
        reset_term_mode(mode);
    else if (digit == 1)
        set_term_mode(mode);
}

void hp_configure(int t, int e, int v, int letter) {
    if (t >= 4 && t <= 7 && e == 0) {
        switch (letter) {
            case 'A': hp_set_mode_by_digit(hp_mode_strap_a, v); break;
            case 'B': hp_set_mode_by_digit(hp_mode_strap_b, v); break;
            case 'C':
                change_term_mode(TM_AUTOWRAP, v != 0);
                change_term_mode(hp_mode_autowrap_2, v != 0);
                break;
            case 'D': hp_set_mode_by_digit(hp_mode_strap_d, v); break;
            case 'E':
                if (v >= 0 && v <= 11)
                    hook::set_session_param(session_param_baud, baud_rates[v]);
                break;
            case 'G': hp_set_mode_by_digit(hp_mode_strap_g, v); break;
            case 'H': hp_set_mode_by_digit(hp_mode_strap_h, v); break;
            case 'I': hook::set_session_param(session_param_parity, v); break;
            case 'N': hp_set_mode_by_digit(hp_mode_config_223, v); break;
            default: break;
        }
    } else if (t >= 4 && t <= 7 && e == 1) {
        switch (letter) {
            case 'A': hp_set_mode_by_digit(hp_mode_auto_line_feed, v); break;
            case 'B':
                if (v != 0)
                    hp_link().enter_block_mode();
                else
                    hp_link().leave_block_mode();
                break;
            case 'C': hp_set_mode_by_digit(TM_CAPS_LOCK, v); break;
            case 'L': hp_set_mode_by_digit(TM_LOCAL_ECHO, v); break;
            case 'M': hp_set_mode_by_digit(TM_HP_MODE_230, v); break;
            case 'R': hp_set_mode_by_digit(TM_TERMINAL_ONLINE, v); break;
            default: break;
        }
    } else if (t >= 4 && t <= 7 && e == 2) {
        switch (letter) {
            case 'F': hp_set_field_separator(v > 127 ? default_field_separator : v); break;
            case 'R': hp_set_block_terminator(v > 127 ? default_block_terminator : v); break;
            case 'Z': hp_set_mode_by_digit(hp_mode_config_227, v); break;
            default: break;
        }
    } else if (t == 8 && e == 0 && letter == 'D') {
        hp_set_mode_by_digit(hp_mode_config_217, v);
    } else if (t == 8 && e == 1) {
        if (letter == 'R')
            hp_set_mode_by_digit(hp_mode_return_is_enter, v);
        else if (letter == 'T')
            hp_set_mode_by_digit(hp_mode_tab_blanks, v);
    }
}

void hp_mode_key_changed(int mode) {
    if (get_term_mode(TM_EMULATION_CLASS) != class_hp)
        return;
    for (const auto& entry : mode_keys)
        if (entry.mode == mode)
            hp_link().update_mark(entry.key);
}

// ---- Soft keys

void hp_show_softkeys() {
    hook::func_set_rows(softkey_rows);
    hp_link().restore_menu();
}

void hp_save_softkeys() { hp_link().save_menu(); }

bool hp_softkey_menu_locked() { return hp_link().shown_by_user() != 0; }

void hp_softkeys_on() {
    if (m.softkeys_shown)
        return;
    hook::func_set_rows(softkey_rows);
    m.softkeys_shown = true;
    refresh_screen();
    hp_show_softkeys();
}

bool hp_softkeys_shown() { return m.softkeys_shown; }

void hp_softkey_press(int n, bool by_host) {
    if (!hp_on(hp_mode_format) && overstrike_active())
        hp_link().set_push_mode(false);
    hp_link().press_softkey(n, by_host);
    if (hp_on(TM_RIGHT_TO_LEFT_SCREEN) && !hp_link().reverse_entry())
        hp_link().set_push_mode(false);
}

// ---- Message line

void hp_message_begin(int /*count*/) {
    m.message_length = 0;
    m.message[0] = 0;
    hp_message_line_show();
}

void hp_message_byte(int byte) {
    if (m.message_length >= HP_MESSAGE_CAPACITY)
        return;
    m.message[m.message_length++] = static_cast<char>(byte < 0x20 ? ' ' : byte);
    m.message[m.message_length] = 0;
}

void hp_message_line_show() {
    if (hp_on(TM_HIDE_BUTTONS))
        return;
    hook::func_set_rows(message_rows);
    hook::func_button_set(0, 0, m.message, "");
    m.softkeys_shown = false;
    refresh_screen();
    hp_save_softkeys();
}

const char* hp_message_text() { return m.message; }

// ---- User-key definition screen

void hp_user_key_screen_on() {
    if (m.user_key_screen)
        return;
    {
        Bracket bracket;
        m.saved_first_line = get_page_first_line();
        m.saved_view_top = get_view_top();
        m.saved_view_left = get_view_left();
        m.saved_row = get_cursor_row();
        m.saved_col = get_cursor_col();
        set_page_first_line(m.user_key_page_line >= 1 ? m.user_key_page_line
                                                      : get_buffer_lines() - 23);
        set_view_top(1);
        set_view_left(1);
        move_cursor(1, 1);
        reset_scroll_region();
        hp_format_mode_off();
        for (int key = 1; key <= 8; ++key)
            hp_link().draw_key_definition(key);
    }
    hp_link().show_menu(menu_user, true);
    m.user_key_screen = true;
}

void hp_user_key_screen_read() {
    if (!m.user_key_screen)
        return;
    move_cursor(1, 1);
    for (int key = 1; key <= 8; ++key) {
        hp_link().read_key_from_screen(key);
        hp_cursor_down();
        hp_cursor_down();
    }
    move_cursor(1, 1);
}

void hp_user_key_screen_off() {
    hp_clear_state();
    if (!m.user_key_screen)
        return;
    hp_user_key_screen_read();
    {
        Bracket bracket;
        set_page_first_line(m.saved_first_line);
        set_view_top(m.saved_view_top);
        set_view_left(m.saved_view_left);
        int row = m.saved_row;
        if (get_view_rows() < row) {
            row = 1;
            set_view_top(1);
        }
        move_cursor(row, m.saved_col);
        reset_scroll_region();
        repaint_screen();
    }
    m.user_key_screen = false;
}

bool hp_user_key_screen_shown() { return m.user_key_screen; }

void hp_user_key_screen_forget() { m.user_key_screen = false; }

// ---- Function-button bar

void hp_hide_button_bar() {
    if (hp_on(TM_HIDE_BUTTONS))
        return;
    hook::main_window_command(nullptr, command_toggle_buttons);
    refresh_screen();
}

void hp_show_button_bar() {
    if (hp_on(TM_HIDE_BUTTONS)) {
        hook::main_window_command(nullptr, command_toggle_buttons);
        reset_term_mode(TM_HIDE_BUTTONS);
    }
    set_term_mode(hp_mode_softkey_menus);
    refresh_screen();
}
