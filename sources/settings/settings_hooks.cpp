/*
 * Defines the hook slots that the settings code calls instead of linking to the screen, session,
 * keyboard and window code directly. Each slot is a global object whose template argument fixes
 * the signature of the call and whose constructor receives the slot's own name as text. No
 * behaviour lives here: a caller such as the settings store invokes a slot like a plain function,
 * and the function installed behind it does the work, so installation has to come before the first
 * call. A new slot needs both an extern declaration in the header and a definition here with the
 * same signature, or the build fails.
 */
#include "settings/settings_hooks.h"

namespace hook {

// Command line
Hook<int()> get_oem_code{"get_oem_code"};
// Screen geometry and cursor
Hook<int()> get_screen_cols{"get_screen_cols"};
// apply_columns passes a width already clamped to 1..200 and calls this last, because its margin
// test still needs the old width from get_screen_cols.
Hook<void(int)> set_screen_cols{"set_screen_cols"};
Hook<int()> get_screen_rows{"get_screen_rows"};
Hook<void(int)> set_screen_rows{"set_screen_rows"};
// A result of zero or less tells apply_rows that there is no buffer size to clamp to, so the
// requested row count then goes through unclamped.
Hook<int()> get_buffer_lines{"get_buffer_lines"};
// Screen rows and view rows are separate counts. collect_setup_values saves this one for emulation
// classes 15 and 16 and get_screen_rows for the other classes.
Hook<int()> get_view_rows{"get_view_rows"};
Hook<void(int)> set_view_rows{"set_view_rows"};
Hook<void(int)> set_view_top{"set_view_top"};
Hook<void(int)> set_view_left{"set_view_left"};
Hook<int()> get_cursor_row{"get_cursor_row"};
Hook<int()> get_cursor_col{"get_cursor_col"};
Hook<void(int)> move_cursor_row{"move_cursor_row"};
Hook<void(int)> move_cursor_col{"move_cursor_col"};
// apply_rows passes the new row count here and then calls reset_scroll_region, so a function
// installed here runs before the region is reset.
Hook<void(int)> set_scroll_bottom{"set_scroll_bottom"};
Hook<void()> reset_scroll_region{"reset_scroll_region"};
Hook<int()> get_left_margin{"get_left_margin"};
Hook<int()> get_right_margin{"get_right_margin"};
Hook<void(int, int)> set_margins{"set_margins"};
Hook<void()> reset_screen_geometry{"reset_screen_geometry"};
Hook<void()> apply_column_count{"apply_column_count"};
// Screen planes, rendition and repaint
Hook<void(int)> scroll_region_up_plain{"scroll_region_up_plain"};
Hook<void()> repaint_screen{"repaint_screen"};
Hook<void()> refresh_window{"refresh_window"};
// While this returns true, apply_all_setup_values still changes modes and values but skips its
// closing repaint together with the display bracket around it.
Hook<bool()> is_screen_frozen{"is_screen_frozen"};
// History
Hook<void()> history_rewind{"history_rewind"};
// Character sets and code tables
Hook<void()> setup_code_tables{"setup_code_tables"};
Hook<void()> charset_reset_default{"charset_reset_default"};
// The result is read as "the set changed": true makes apply_all_setup_values mark the setup as
// modified and ask for a full repaint, so an unchanged code should give false.
Hook<bool(int)> set_upss_code{"set_upss_code"};
// Turns a setup value into the code that set_upss_code takes; the store goes through it just for
// edition code 0.
Hook<int(int)> upss_group{"upss_group"};
Hook<int()> charset_get_upss{"charset_get_upss"};
Hook<int()> charset_get_national_set{"charset_get_national_set"};
Hook<void(int)> charset_set_national_set{"charset_set_national_set"};
// Emulation class and parser
Hook<bool(int)> is_wyse_family_class{"is_wyse_family_class"};
// Emulation services
Hook<bool()> hp_softkey_menu_locked{"hp_softkey_menu_locked"};
// Display bracket, status line and menus
Hook<void()> sys_display_start_put_text{"sys_display_start_put_text"};
// Closes the bracket that sys_display_start_put_text opens. The store pairs the two calls on every
// path, and a new early return between them would leave the bracket open.
Hook<void()> sys_display_end_put_text{"sys_display_end_put_text"};
Hook<void(int)> status_refresh_field{"status_refresh_field"};
Hook<void()> status_refresh{"status_refresh"};
Hook<void()> status_refresh_changed{"status_refresh_changed"};
Hook<void()> update_view_menu_texts{"update_view_menu_texts"};
// Window layout, fonts and scroll bars
Hook<void()> sys_init_vscroll{"sys_init_vscroll"};
Hook<void(int)> sys_set_vscroll_pos{"sys_set_vscroll_pos"};
Hook<void(int)> sys_set_hscroll_pos{"sys_set_hscroll_pos"};
Hook<void()> sys_set_repaint_all{"sys_set_repaint_all"};
Hook<void(const UserFont*)> sys_set_font_spec{"sys_set_font_spec"};
// Fills a UserFont that the caller owns. collect_setup_values passes the record's own font and
// writes the closing zero of the face name itself afterwards.
Hook<void(UserFont*)> sys_get_font_spec_copy{"sys_get_font_spec_copy"};
Hook<void()> sys_use_scaled_font{"sys_use_scaled_font"};
Hook<void()> sys_use_fixed_font_size{"sys_use_fixed_font_size"};
// Keyboard, selection and colours
Hook<void()> kbd_reset_key_table{"kbd_reset_key_table"};
Hook<void()> sel_remove{"sel_remove"};
// Writes into the caller's colour array. The reset of the setup passes the array inside the setup
// record, after the record has been zeroed.
Hook<void(int32_t*)> color_load_defaults{"color_load_defaults"};
Hook<void()> color_reset_defaults{"color_reset_defaults"};
// Timers and printing
Hook<int(const char*)> printer_lookup_keyword{"printer_lookup_keyword"};
// Takes the row that printer_lookup_keyword found. The store calls it for rows of zero and above
// and hands the name straight to load_printer_escape_file.
Hook<const char*(int)> printer_model_escape_name{"printer_model_escape_name"};
Hook<void(const char*)> load_printer_escape_file{"load_printer_escape_file"};
// Session, session table and auxiliary devices
Hook<int(Session*)> session_get_slot_index{"session_get_slot_index"};
// The store reads the session's slot index and clears that slot first, since the session must
// still exist for session_get_slot_index.
Hook<void(Session*)> session_destroy{"session_destroy"};
Hook<void(int, const char*)> shm_set_slot_name{"shm_set_slot_name"};
Hook<void(int)> shm_clear_slot{"shm_clear_slot"};
Hook<void(Session*)> update_session_title{"update_session_title"};
Hook<AuxDevice*()> get_aux_device1{"get_aux_device1"};
// Message dispatcher: the operations that requests carry out in other modules
Hook<int(const char*, void*, void*)> script_run_command{"script_run_command"};
Hook<int(const char*, int, void*, void*)> script_run_file{"script_run_file"};
Hook<std::string()> script_last_file_failure{"script_last_file_failure"};
Hook<int()> signal_all_sessions{"signal_all_sessions"};
// Scripts, emulations, printing and transfers
Hook<void()> hp_show_softkeys{"hp_show_softkeys"};
// Session facade and auxiliary devices
Hook<Session*(const void*, int, const char*, int)> session_create{"session_create"};
Hook<AuxDevice*()> get_aux_device2{"get_aux_device2"};
Hook<bool(AuxDevice*)> aux_has_session{"aux_has_session"};
Hook<Session*()> get_aux1_session{"get_aux1_session"};
Hook<Session*()> get_aux2_session{"get_aux2_session"};
// Main window: placement, window services, menus and fonts
Hook<void(int*, int*, int*, int*, int*)> sys_get_window_geometry{"sys_get_window_geometry"};
Hook<void(const void*, int, int, int, int, int)> window_set_geometry{"window_set_geometry"};
Hook<void()> window_maximize{"window_maximize"};
Hook<void(int)> window_show_full_screen{"window_show_full_screen"};
Hook<void(int*, int*)> sys_get_desktop_available_size{"sys_get_desktop_available_size"};
Hook<void(int*, int*, int*, int*)> sys_get_desktop_extent{"sys_get_desktop_extent"};
Hook<void(int, int)> sys_set_window_position{"sys_set_window_position"};
Hook<void(int, int)> sys_set_window_size{"sys_set_window_size"};
Hook<void(int)> sys_set_window_maximized{"sys_set_window_maximized"};
Hook<void(int)> sys_set_session_index{"sys_set_session_index"};
Hook<void()> sys_hide_mouse_pointer{"sys_hide_mouse_pointer"};
Hook<void()> setQuenmarMenus{"setQuenmarMenus"};
Hook<void()> resetToolbarFlags{"resetToolbarFlags"};
Hook<void(int)> setSoftkeyScale{"setSoftkeyScale"};
Hook<void(const char*, int)> setMenuFont{"setMenuFont"};
Hook<void(const char*, int)> setAppFont{"setAppFont"};
Hook<void()> update_edit_menu_checks{"update_edit_menu_checks"};
// Function buttons, Tapdeck and HP soft keys
Hook<void()> showTapdeck{"showTapdeck"};
Hook<void()> hideTapdeck{"hideTapdeck"};
Hook<void()> func_load_defaults{"func_load_defaults"};
Hook<void()> func_load_global_file{"func_load_global_file"};
Hook<void()> func_global_file_off{"func_global_file_off"};
Hook<void()> func_save_for_setup{"func_save_for_setup"};
Hook<bool(const char*, const char*, int)> func_save_beside_setup{"func_save_beside_setup"};
Hook<void()> hp_save_softkeys{"hp_save_softkeys"};
// Keyboard
Hook<bool(const char*, const char*)> kbd_save_keyboard_file_in{"kbd_save_keyboard_file_in"};
Hook<void()> kbd_run_keyboard_file{"kbd_run_keyboard_file"};
Hook<void(const char*)> kbd_set_scan_code_file{"kbd_set_scan_code_file"};
// Start-up settings of other parts
Hook<void(const char*)> set_startup_argument{"set_startup_argument"};
Hook<void(int)> set_history_option{"set_history_option"};
Hook<void()> wyse_set_aux_recv_end_print{"wyse_set_aux_recv_end_print"};
Hook<void(const char*)> set_system_telnet_program{"set_system_telnet_program"};
Hook<void(int)> set_system_telnet_port{"set_system_telnet_port"};
Hook<int(const char*)> record_toggle{"record_toggle"};
Hook<int(const char*, int)> run_pc_command{"run_pc_command"};

// Message boxes and connection parameters
Hook<void(char*, int)> build_product_title{"build_product_title"};
Hook<ConnectionParams*(Session*)> session_connection_params{"session_connection_params"};
Hook<void(Session*)> session_reset_device_negotiation{"session_reset_device_negotiation"};

// Terminal modes: the changes that run a mode's side effect
Hook<void(int)> reset_term_mode{"reset_term_mode"};
// Takes the mode and then its value, both plain ints, so swapped arguments compile without
// complaint.
Hook<void(int, int)> set_term_mode_value{"set_term_mode_value"};
Hook<void(int)> set_term_mode{"set_term_mode"};
// Sets or clears a mode from a bool, which spares the caller a choice between set_term_mode and
// reset_term_mode.
Hook<void(int, bool)> change_term_mode{"change_term_mode"};
Hook<void()> forget_emulation_type{"forget_emulation_type"};

// Command line and setup files: the session table, the keyboard, the character sets, the
// screen and the colours
Hook<bool()> get_quenmar_mode{"get_quenmar_mode"};
Hook<int(int)> shm_find_slot_by_pid{"shm_find_slot_by_pid"};
Hook<void(PlacementRect*, bool*)> shm_get_window_placement{"shm_get_window_placement"};
Hook<void(int)> kbd_set_default_keyboard_type{"kbd_set_default_keyboard_type"};
Hook<void()> use_pound_for_dollar{"use_pound_for_dollar"};
Hook<void(bool)> set_quenmar_mode{"set_quenmar_mode"};
Hook<char*(char*)> skip_argument_word{"skip_argument_word"};
Hook<void(bool)> set_session_manager_mode{"set_session_manager_mode"};
Hook<void(int)> set_config_lines{"set_config_lines"};
Hook<void(int32_t*)> color_set_saved_copy{"color_set_saved_copy"};

}  // namespace hook
