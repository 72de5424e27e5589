#include "display/display_hooks.h"

namespace hook {

// Message boxes and the windowing side's services for the core
Hook<void()> sys_request_quit{"sys_request_quit"};
// HP display memory moves of the history bar while the memory is locked
Hook<void()> hp_roll_up{"hp_roll_up"};
Hook<void()> hp_roll_down{"hp_roll_down"};
Hook<void()> hp_next_page{"hp_next_page"};
Hook<void()> hp_previous_page{"hp_previous_page"};
// Message dispatcher: the operations that requests carry out in other modules
Hook<int(const char*, int)> load_setup_file{"load_setup_file"};
Hook<void(char*, int)> pc_bytes_to_ebcdic{"pc_bytes_to_ebcdic"};
Hook<void(const char*, int)> emulate_host_data{"emulate_host_data"};
Hook<int()> get_write_row{"get_write_row"};
Hook<int()> get_write_col{"get_write_col"};
Hook<void(int, int)> set_write_position{"set_write_position"};
Hook<void(int, int, int)> color_set_slot_request{"color_set_slot_request"};
Hook<int(const void*, const char*, const char*, char*, int)> askInputLine{"askInputLine"};
Hook<void(int)> sys_set_session_started{"sys_set_session_started"};
Hook<void(int)> sys_set_session_active{"sys_set_session_active"};
Hook<int()> sys_get_session_active{"sys_get_session_active"};
Hook<void()> overstrike_end{"overstrike_end"};
Hook<void()> tandem_return_to_conversational{"tandem_return_to_conversational"};
Hook<void()> reverse_screen_direction{"reverse_screen_direction"};
Hook<void(int, int, int, int, char*)> get_rect_text{"get_rect_text"};
Hook<void(int, int, int, int, char*)> get_stream_text{"get_stream_text"};
Hook<void(int, int, int, char*)> read_field_text{"read_field_text"};
Hook<int(int, int, int, int)> text_buffer_size{"text_buffer_size"};
Hook<int(int, int, int, int)> rect_text_length{"rect_text_length"};
Hook<int(int*, int*, int, int)> locate_field_text{"locate_field_text"};
Hook<void(int, int, const char*, const char*)> func_button_set{"func_button_set"};
Hook<void(int)> func_set_rows{"func_set_rows"};
Hook<void()> tapdeck_update_begin{"tapdeck_update_begin"};
Hook<void()> tapdeck_update_end{"tapdeck_update_end"};
Hook<void(int, int, const char*, const char*)> tapdeck_cell_set{"tapdeck_cell_set"};
Hook<void(int)> tapdeck_set_rows{"tapdeck_set_rows"};
Hook<void(int)> tapdeck_set_cols{"tapdeck_set_cols"};
Hook<void(int, int)> tapdeck_set_size{"tapdeck_set_size"};
Hook<void(int, int)> tapdeck_set_pos{"tapdeck_set_pos"};
Hook<int(int, const char*, int, int, int)> sys_wait_for_string{"sys_wait_for_string"};
Hook<int(int)> sys_wait_host_ready{"sys_wait_host_ready"};
Hook<int(int)> sys_wait_keyboard_unlock{"sys_wait_keyboard_unlock"};
Hook<int()> sys_wait_mode_clear{"sys_wait_mode_clear"};
Hook<void(int)> run_local_function{"run_local_function"};
Hook<void(const char*, int)> send_text_as_keys{"send_text_as_keys"};
Hook<int(Session*, char*, int, int*, int*)> session_read{"session_read"};
Hook<int(int, const char*, int)> start_file_transfer{"start_file_transfer"};
Hook<void(const char*, int)> ascii_send_file{"ascii_send_file"};
Hook<void(const char*, int, int, int)> ascii_receive_file{"ascii_receive_file"};
Hook<void()> stop_ascii_receive{"stop_ascii_receive"};
Hook<void(int, int, const char*, int)> ibm_type_string{"ibm_type_string"};
Hook<void(char*, int)> sys_translate_to_host{"sys_translate_to_host"};
Hook<void(char*, int)> sys_translate_from_host{"sys_translate_from_host"};
Hook<void()> clear_screen{"clear_screen"};
Hook<void(const void*)> sys_close_main_window{"sys_close_main_window"};
Hook<void(int)> removeMenuItem{"removeMenuItem"};
Hook<void(Session*, int)> session_set_rts{"session_set_rts"};
Hook<void(Session*, int)> session_set_dtr{"session_set_dtr"};
Hook<void(Session*)> session_send_break{"session_send_break"};
Hook<void(Session*)> session_send_abort_output{"session_send_abort_output"};
Hook<int(const char*)> printer_print_file{"printer_print_file"};
Hook<void()> print_screen_or_selection{"print_screen_or_selection"};
Hook<void(int)> sys_set_print_to_printer{"sys_set_print_to_printer"};
Hook<int()> sys_get_print_to_printer{"sys_get_print_to_printer"};
Hook<void()> toggle_auto_print{"toggle_auto_print"};
Hook<void(const char*)> ibm_add_transparent_header{"ibm_add_transparent_header"};
Hook<void(const char*)> ibm_add_transparent_trailer{"ibm_add_transparent_trailer"};
Hook<void(int, int, const char*)> ibm_add_transparent_header_at{"ibm_add_transparent_header_at"};
Hook<void(const char*)> ibm_set_sysreq_text{"ibm_set_sysreq_text"};
Hook<int(const char*, int)> prt_load_file{"prt_load_file"};
Hook<void(int)> printer_set_left_margin{"printer_set_left_margin"};
Hook<void(void*)> getAdvPrinterSettings{"getAdvPrinterSettings"};
Hook<int(const void*, int)> main_window_command{"main_window_command"};
Hook<void(int)> sys_set_menu_bar_mode{"sys_set_menu_bar_mode"};
Hook<void(char*)> sys_get_answerback{"sys_get_answerback"};
Hook<void(const char*, int)> clipboard_put_text{"clipboard_put_text"};
Hook<char*(int)> clipboard_get_text{"clipboard_get_text"};
Hook<void(int, int)> paste_text{"paste_text"};
Hook<void(const char*)> sys_open_keyboard_file{"sys_open_keyboard_file"};
Hook<void(const char*)> sys_open_tapdeck_file{"sys_open_tapdeck_file"};
Hook<void(int)> kbd_reset_key{"kbd_reset_key"};
Hook<void(int, int)> kbd_set_key_code{"kbd_set_key_code"};
Hook<void(int, const char*)> kbd_set_key_script_file{"kbd_set_key_script_file"};
Hook<void(int, const char*)> kbd_set_key_script_command{"kbd_set_key_script_command"};
Hook<void(int, bool)> kbd_set_key_action_flag{"kbd_set_key_action_flag"};
Hook<void(bool)> kbd_set_use_alt_key_up{"kbd_set_use_alt_key_up"};
Hook<void(bool)> sys_set_mouse_control{"sys_set_mouse_control"};
Hook<void(int)> sys_set_ehllapi_attached{"sys_set_ehllapi_attached"};
Hook<void(bool)> wyse_set_line_refresh_key{"wyse_set_line_refresh_key"};
Hook<void(int)> set_wait_timer_seconds{"set_wait_timer_seconds"};
Hook<void(bool)> start_keepalive_timer{"start_keepalive_timer"};
Hook<void(bool)> set_mouse_button_state{"set_mouse_button_state"};
Hook<int(void*)> sys_run_dialog_request{"sys_run_dialog_request"};
Hook<void(const void*, intptr_t, intptr_t)> sys_on_session_closed{"sys_on_session_closed"};
Hook<void(const void*, intptr_t, intptr_t)> sys_on_socket_event{"sys_on_socket_event"};
Hook<void()> updateConnectAction{"updateConnectAction"};
Hook<void()> update_connect_menu{"update_connect_menu"};
// Trace, capture and the status line (mask, on)
Hook<void()> status_update_clock{"status_update_clock"};
// Scripts, emulations, printing and transfers
Hook<void()> indfile_check_timeout{"indfile_check_timeout"};
Hook<bool()> sel_autoscroll_tick{"sel_autoscroll_tick"};
Hook<int(const char*)> save_setup_file{"save_setup_file"};
// Main window and window services
Hook<void(int)> after_connect{"after_connect"};
Hook<void()> slotCommunicationConnect{"slotCommunicationConnect"};
Hook<int()> confirm_exit{"confirm_exit"};
Hook<bool()> sys_get_quit_requested{"sys_get_quit_requested"};
Hook<void(int)> sys_set_exit_code{"sys_set_exit_code"};
// Window layout and fonts
Hook<FontTable*()> sys_get_display_font{"sys_get_display_font"};
Hook<FontTable*()> printer_get_font_table{"printer_get_font_table"};
// IBM and HP emulation
Hook<int(int, int)> ibm_offset_in_field{"ibm_offset_in_field"};
Hook<int(int, int, int)> ibm_foreground_color{"ibm_foreground_color"};
Hook<int(int, int, int)> ibm_background_color{"ibm_background_color"};
Hook<int(int, int)> ibm_5250_attribute_byte{"ibm_5250_attribute_byte"};
Hook<bool()> ibm_show_mouse_regions{"ibm_show_mouse_regions"};
Hook<void()> ibm_clear_mouse_regions{"ibm_clear_mouse_regions"};
Hook<void()> ibm_printer_reset_state{"ibm_printer_reset_state"};
Hook<int(int, int, int)> hp_cell_decoration{"hp_cell_decoration"};
// Hotspots and auxiliary devices
Hook<bool()> hotspot_get_highlight_attr{"hotspot_get_highlight_attr"};
Hook<void()> delete_aux_device1{"delete_aux_device1"};
Hook<void()> delete_aux_device2{"delete_aux_device2"};
// The shared session table
Hook<int(int)> shm_get_slot_pid{"shm_get_slot_pid"};
Hook<void(int)> switch_to_session_pid{"switch_to_session_pid"};
// Session, capture and scripts
Hook<int(Session*, int)> session_auto_reconnect{"session_auto_reconnect"};
Hook<bool()> is_capture_keys_on{"is_capture_keys_on"};
Hook<void(int, int)> capture_key{"capture_key"};
Hook<void(const char*)> capture_key_data{"capture_key_data"};
Hook<void()> noop_key_hook{"noop_key_hook"};
Hook<void(int)> record_key{"record_key"};
Hook<void()> sys_beep_unless_silent{"sys_beep_unless_silent"};
// Key handlers of the other emulation classes
Hook<int(int, int, int)> wyse_key_code_lookup{"wyse_key_code_lookup"};
Hook<void()> wyse_show_label_line{"wyse_show_label_line"};
Hook<void(int, int)> ansi_key{"ansi_key"};
Hook<void(int, int)> dg_key{"dg_key"};
Hook<void(int, int)> wyse_key{"wyse_key"};
Hook<void(int, int, int)> ibm_key{"ibm_key"};
Hook<void(int, int)> tandem_key{"tandem_key"};
Hook<void(int, int)> hp_key{"hp_key"};
Hook<void(int, int)> ibm3151_key{"ibm3151_key"};
// User-defined keys, programmable strings and ASCII send
Hook<int(int, char*)> kbd_udk_get{"kbd_udk_get"};
Hook<const char*(int)> kbd_get_answerback_string{"kbd_get_answerback_string"};
// Local functions: sessions, selection, recording, the menu bar, the Data General, Tandem,
// HP and IBM emulations
Hook<void()> switch_to_next_session{"switch_to_next_session"};
Hook<void()> switch_to_previous_session{"switch_to_previous_session"};
Hook<void()> record_play{"record_play"};
Hook<void()> sel_select_all{"sel_select_all"};
Hook<void()> sel_clear{"sel_clear"};
Hook<void(int)> sel_copy_to_clipboard{"sel_copy_to_clipboard"};
Hook<void(int)> sel_copy_and_clear{"sel_copy_and_clear"};
Hook<void()> dg_cycle_cursor_type{"dg_cycle_cursor_type"};
Hook<void(bool)> dg_set_wrapped_keys{"dg_set_wrapped_keys"};
Hook<bool()> dg_wrapped_keys{"dg_wrapped_keys"};
Hook<void()> tandem_show_state{"tandem_show_state"};
Hook<void()> ibm_local_clear{"ibm_local_clear"};
Hook<void()> ibm_local_clear_alternate{"ibm_local_clear_alternate"};
Hook<void()> ibm_disable_alternate_size{"ibm_disable_alternate_size"};
Hook<void()> sys_toggle_menu_bar{"sys_toggle_menu_bar"};
Hook<void(bool)> hp_set_push_mode{"hp_set_push_mode"};
// Scripts
Hook<void()> script_request_stop{"script_request_stop"};
Hook<void()> script_delete_interp{"script_delete_interp"};
// Transfers and printing
Hook<void()> ascii_recv_stop{"ascii_recv_stop"};
Hook<void()> clear_capture_on{"clear_capture_on"};
Hook<void()> printer_end_job{"printer_end_job"};
Hook<void()> prt_free_strings{"prt_free_strings"};
// EHLLAPI: runs the request in that block of the shared session table
Hook<void()> ehllapi_serve_next{"ehllapi_serve_next"};

// The transfer engines behind the transfer front end
Hook<int(const char*)> kermit_send_file{"kermit_send_file"};
Hook<int(const char*)> kermit_receive_file{"kermit_receive_file"};
Hook<int(const char*, const char*)> kermit_get_file{"kermit_get_file"};
Hook<void()> kermit_abort{"kermit_abort"};
Hook<void()> kermit_check_timeout{"kermit_check_timeout"};
Hook<int(int, const char*)> zm_start_send{"zm_start_send"};
Hook<int(int, const char*, int)> zm_start_receive{"zm_start_receive"};
Hook<void()> zm_request_abort{"zm_request_abort"};
Hook<const char*()> zm_last_error{"zm_last_error"};
Hook<const char*()> zm_skip_note{"zm_skip_note"};
Hook<const char*()> zm_place_note{"zm_place_note"};
Hook<int(int, int)> indfile_start{"indfile_start"};
Hook<void()> indfile_finish{"indfile_finish"};

// Mouse selection, hotspots and mouse actions
Hook<int(int, int)> ibm_click_mouse_region{"ibm_click_mouse_region"};
Hook<int(int, int, int*, int*)> ibm_find_mouse_region{"ibm_find_mouse_region"};
Hook<void(int, int)> ibm_set_cursor{"ibm_set_cursor"};
Hook<bool()> ibm_mouse_input_allowed{"ibm_mouse_input_allowed"};
Hook<void()> ibm_update_direction_modes{"ibm_update_direction_modes"};
Hook<void(int)> ibm_set_modified{"ibm_set_modified"};
Hook<bool(int, int)> ibm_is_detectable_field_at{"ibm_is_detectable_field_at"};
Hook<void(int, int)> hp_mouse_leave_push{"hp_mouse_leave_push"};
Hook<bool(int, int)> hp_mouse_cursor_request{"hp_mouse_cursor_request"};
Hook<int(int, int)> hp_field_edge_mark{"hp_field_edge_mark"};
Hook<bool(int, int)> tandem_is_protected{"tandem_is_protected"};
Hook<void(int)> func_button_hit{"func_button_hit"};
Hook<void(int)> func_button_edit{"func_button_edit"};
Hook<bool(int, int, int, int)> send_locator_report{"send_locator_report"};
Hook<void(int, int, const char*, int)> record_paste{"record_paste"};
Hook<void(int, int)> record_cursor{"record_cursor"};
Hook<int(const char*, const char**, const char**, int*, int*)> TclFindElement{"TclFindElement"};
Hook<bool(int)> menu_command_exists{"menu_command_exists"};
// The current session, which the status line asks whether it is connected
Hook<Session*()> get_current_session{"get_current_session"};

}  // namespace hook
