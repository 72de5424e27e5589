// The hook slots that the settings library calls: the command line, the setup files and the
// settings store reach the screen, the sessions and the window through them.
// A slot is declared once, with the lowest library that calls it; install_core_hooks()
// (sources/wiring/core_hooks.cpp) installs the functions behind them.
#pragma once

#include <cstdint>
#include <string>

#include "settings/hooks.h"

struct AuxDevice;
struct ConnectionParams;
struct PlacementRect;
struct Session;
struct UserFont;

namespace hook {
// Command line
extern Hook<int()> get_oem_code;
// Screen geometry and cursor
extern Hook<int()> get_screen_cols;
extern Hook<void(int)> set_screen_cols;
extern Hook<int()> get_screen_rows;
extern Hook<void(int)> set_screen_rows;
extern Hook<int()> get_buffer_lines;
extern Hook<int()> get_view_rows;
extern Hook<void(int)> set_view_rows;
extern Hook<void(int)> set_view_top;
extern Hook<void(int)> set_view_left;
extern Hook<int()> get_cursor_row;
extern Hook<int()> get_cursor_col;
extern Hook<void(int)> move_cursor_row;
extern Hook<void(int)> move_cursor_col;
extern Hook<void(int)> set_scroll_bottom;
extern Hook<void()> reset_scroll_region;
extern Hook<int()> get_left_margin;
extern Hook<int()> get_right_margin;
extern Hook<void(int, int)> set_margins;
extern Hook<void()> reset_screen_geometry;
extern Hook<void()> apply_column_count;
// Screen planes, rendition and repaint
extern Hook<void(int)> scroll_region_up_plain;
extern Hook<void()> repaint_screen;
extern Hook<void()> refresh_window;
extern Hook<bool()> is_screen_frozen;
// History
extern Hook<void()> history_rewind;
// Character sets and code tables
extern Hook<void()> setup_code_tables;
extern Hook<void()> charset_reset_default;
extern Hook<bool(int)> set_upss_code;
extern Hook<int(int)> upss_group;
extern Hook<int()> charset_get_upss;
extern Hook<int()> charset_get_national_set;
extern Hook<void(int)> charset_set_national_set;
// Emulation class and parser
extern Hook<bool(int)> is_wyse_family_class;
// Emulation services
extern Hook<bool()> hp_softkey_menu_locked;
// Display bracket, status line and menus
extern Hook<void()> sys_display_start_put_text;
extern Hook<void()> sys_display_end_put_text;
extern Hook<void(int)> status_refresh_field;
extern Hook<void()> status_refresh;
extern Hook<void()> status_refresh_changed;
extern Hook<void()> update_view_menu_texts;
// Window layout, fonts and scroll bars
extern Hook<void()> sys_init_vscroll;
extern Hook<void(int)> sys_set_vscroll_pos;
extern Hook<void(int)> sys_set_hscroll_pos;
extern Hook<void()> sys_set_repaint_all;
extern Hook<void(const UserFont*)> sys_set_font_spec;
extern Hook<void(UserFont*)> sys_get_font_spec_copy;
extern Hook<void()> sys_use_scaled_font;
extern Hook<void()> sys_use_fixed_font_size;
// Keyboard, selection and colours
extern Hook<void()> kbd_reset_key_table;
extern Hook<void()> sel_remove;
extern Hook<void(int32_t*)> color_load_defaults;
extern Hook<void()> color_reset_defaults;
// Timers and printing
extern Hook<int(const char*)> printer_lookup_keyword;
extern Hook<const char*(int)> printer_model_escape_name;
extern Hook<void(const char*)> load_printer_escape_file;
// Session, session table and auxiliary devices
extern Hook<int(Session*)> session_get_slot_index;
extern Hook<void(Session*)> session_destroy;
extern Hook<void(int, const char*)> shm_set_slot_name;
extern Hook<void(int)> shm_clear_slot;
extern Hook<void(Session*)> update_session_title;
extern Hook<AuxDevice*()> get_aux_device1;
// Message dispatcher: the operations that requests carry out in other modules
extern Hook<int(const char*, void*, void*)> script_run_command;
// Runs the script file of a run line (a file name as a quoted word, and its arguments).
extern Hook<int(const char*, int, void*, void*)> script_run_file;
// Why the last such run did not reach the end of its file; empty when it did.
extern Hook<std::string()> script_last_file_failure;
extern Hook<int()> signal_all_sessions;
// Scripts, emulations, printing and transfers
extern Hook<void()> hp_show_softkeys;
// Session facade and auxiliary devices
extern Hook<Session*(const void*, int, const char*, int)> session_create;
extern Hook<AuxDevice*()> get_aux_device2;
extern Hook<bool(AuxDevice*)> aux_has_session;
extern Hook<Session*()> get_aux1_session;
extern Hook<Session*()> get_aux2_session;
// Main window: placement, window services, menus and fonts
extern Hook<void(int*, int*, int*, int*, int*)> sys_get_window_geometry;
// Places the main window: (window, x, y, width, height, maximized).
extern Hook<void(const void*, int, int, int, int, int)> window_set_geometry;
extern Hook<void()> window_maximize;
extern Hook<void(int)> window_show_full_screen;
extern Hook<void(int*, int*)> sys_get_desktop_available_size;
// The available area of the whole desktop (every screen): left, top, right, bottom.
extern Hook<void(int*, int*, int*, int*)> sys_get_desktop_extent;
extern Hook<void(int, int)> sys_set_window_position;
extern Hook<void(int, int)> sys_set_window_size;
extern Hook<void(int)> sys_set_window_maximized;
extern Hook<void(int)> sys_set_session_index;
extern Hook<void()> sys_hide_mouse_pointer;
extern Hook<void()> setQuenmarMenus;
extern Hook<void()> resetToolbarFlags;
extern Hook<void(int)> setSoftkeyScale;
extern Hook<void(const char*, int)> setMenuFont;
extern Hook<void(const char*, int)> setAppFont;
extern Hook<void()> update_edit_menu_checks;
// Function buttons, Tapdeck and HP soft keys
extern Hook<void()> showTapdeck;
extern Hook<void()> hideTapdeck;
extern Hook<void()> func_load_defaults;
extern Hook<void()> func_load_global_file;
extern Hook<void()> func_global_file_off;
extern Hook<void()> func_save_for_setup;
extern Hook<bool(const char*, const char*, int)> func_save_beside_setup;
extern Hook<void()> hp_save_softkeys;
// Keyboard
extern Hook<bool(const char*, const char*)> kbd_save_keyboard_file_in;
extern Hook<void()> kbd_run_keyboard_file;
extern Hook<void(const char*)> kbd_set_scan_code_file;
// Start-up settings of other parts
extern Hook<void(const char*)> set_startup_argument;
extern Hook<void(int)> set_history_option;
extern Hook<void()> wyse_set_aux_recv_end_print;
extern Hook<void(const char*)> set_system_telnet_program;
extern Hook<void(int)> set_system_telnet_port;
extern Hook<int(const char*)> record_toggle;
extern Hook<int(const char*, int)> run_pc_command;
// Message boxes and connection parameters
extern Hook<void(char*, int)> build_product_title;
extern Hook<ConnectionParams*(Session*)> session_connection_params;
extern Hook<void(Session*)> session_reset_device_negotiation;
// Terminal modes: the changes that run a mode's side effect
extern Hook<void(int)> reset_term_mode;
extern Hook<void(int, int)> set_term_mode_value;
extern Hook<void(int)> set_term_mode;
extern Hook<void(int, bool)> change_term_mode;
extern Hook<void()> forget_emulation_type;
// Command line and setup files: the session table, the keyboard, the character sets, the
// screen and the colours
extern Hook<bool()> get_quenmar_mode;
extern Hook<int(int)> shm_find_slot_by_pid;
extern Hook<void(PlacementRect*, bool*)> shm_get_window_placement;
extern Hook<void(int)> kbd_set_default_keyboard_type;
extern Hook<void()> use_pound_for_dollar;
extern Hook<void(bool)> set_quenmar_mode;
extern Hook<char*(char*)> skip_argument_word;
extern Hook<void(bool)> set_session_manager_mode;
extern Hook<void(int)> set_config_lines;
extern Hook<void(int32_t*)> color_set_saved_copy;
}  // namespace hook
