// What the files of the HP 700/92-96 emulation share: the terminal modes they read and set, the
// cell flags of the HP cell model, and the brackets around screen changes.
#pragma once

#include "engine/screen_update.h"
#include "engine/term_modes.h"
#include "settings/settings_hooks.h"

// Terminal modes of the HP emulation beside those named in term_modes.h.
enum HpMode : int {
    hp_mode_strip_c1 = 4,
    hp_mode_k_i = 5,
    hp_mode_12 = 12,
    hp_mode_insert_wraps = 16,
    hp_mode_29 = 29,
    hp_mode_vertical_coupling = 36,
    hp_mode_newline_return = 41,
    hp_mode_auto_line_feed = 42,
    hp_mode_43 = 43,
    hp_mode_auto_repeat = 45,
    hp_mode_key_click = 49,
    hp_mode_autowrap_2 = 54,
    hp_mode_terminal_id = 91,
    hp_mode_wide_keys = 152,
    hp_mode_line_buffer_echo = 199,
    hp_mode_format = 209,
    hp_mode_memory_lock = 210,
    hp_mode_caps_typed = 212,
    hp_mode_upper_case = 213,
    hp_mode_214 = 214,
    hp_mode_inverse_screen = 216,
    hp_mode_config_217 = 217,
    hp_mode_strap_a = 218,
    hp_mode_strap_b = 219,
    hp_mode_strap_d = 220,
    hp_mode_strap_g = 221,
    hp_mode_strap_h = 222,
    hp_mode_config_223 = 223,
    hp_mode_return_is_enter = 224,
    hp_mode_key_442 = 225,
    hp_mode_tab_blanks = 226,
    hp_mode_config_227 = 227,
    hp_mode_pad_tab = 232,
    hp_mode_242 = 242,
    hp_mode_247 = 247,
    hp_mode_lock_at_end = 250,
    hp_mode_lock_above = 251,
    hp_mode_push_off = 252,
    hp_mode_softkey_menus = 253,
    hp_mode_handshake = 255,
};

// Extended plane A: the HP cell flags.
enum HpCellFlag : int {
    hp_flag_unprotected_start = 0x01,
    hp_flag_transmit_only_start = 0x02,
    hp_flag_field_end = 0x04,
    hp_flag_protected_start = 0x10,
    hp_flag_occupied = 0x20,
    hp_flag_typed_start = 0x40,
    hp_flag_run_start = 0x80,
    hp_mask_field_start = 0x11,
    hp_mask_any_field_start = 0x13,
};

inline bool hp_on(int mode) { return is_term_mode_on(mode); }
inline bool hp_rows_locked() { return hp_on(hp_mode_memory_lock) && hp_on(hp_mode_lock_above); }

// The display bracket and the screen-update bracket, opened together.
struct HpScreenChange {
    HpScreenChange() {
        hook::sys_display_start_put_text();
        begin_screen_update();
    }
    ~HpScreenChange() {
        end_screen_update();
        hook::sys_display_end_put_text();
    }
    HpScreenChange(const HpScreenChange&) = delete;
    HpScreenChange& operator=(const HpScreenChange&) = delete;
};
