/*
 * Defines the named call points through which engine code reaches operations that live in other
 * modules, without including those modules' headers. Each object carries the signature of its call
 * as a template argument and its own name as a string. A caller uses it like a function, as the
 * emulation class switch does with hook::vt_reset(). The objects share no data in this file, and
 * no initialiser reads another object, so their order here carries no meaning.
 */
#include "engine/engine_hooks.h"

namespace hook {

// Character sets
Hook<bool(int)> is_vt2xx_class{"is_vt2xx_class"};
// Message boxes and the windowing side's services for the core
Hook<bool(Session*)> is_session_connected{"is_session_connected"};
// Lives in namespace hook, so it does not clash with the global function of the same name. Code
// outside the namespace reaches the hook only by writing hook:: in front; an unqualified call goes
// to the function itself.
Hook<int(int)> get_term_mode{"get_term_mode"};
Hook<void()> ibm_end_of_record{"ibm_end_of_record"};
// Screen geometry and cursor
Hook<void(int, int)> move_cursor{"move_cursor"};
Hook<int()> get_scroll_top{"get_scroll_top"};
Hook<void()> reset_side_margins{"reset_side_margins"};
Hook<int()> get_active_page{"get_active_page"};
Hook<int()> get_display_page{"get_display_page"};
Hook<void(int)> set_display_page{"set_display_page"};
Hook<void(int)> go_to_page{"go_to_page"};
Hook<void()> save_cursor{"save_cursor"};
Hook<void()> begin_screen_update{"begin_screen_update"};
Hook<void()> end_screen_update{"end_screen_update"};
Hook<void(int)> redraw_cursor_for_mode{"redraw_cursor_for_mode"};
// Screen planes, rendition and repaint
Hook<void()> erase_buffer{"erase_buffer"};
Hook<void(int, int, int, int)> erase_rect{"erase_rect"};
Hook<int()> get_cur_attr{"get_cur_attr"};
// The class switch calls the global cur_attr directly, not this hook, when it zeroes the current
// rendition.
Hook<void(int)> cur_attr{"cur_attr"};
Hook<void()> clear_cur_attr{"clear_cur_attr"};
Hook<void()> reset_cur_colors{"reset_cur_colors"};
Hook<int(int)> exchange_batch_flag{"exchange_batch_flag"};
Hook<void()> refresh_screen{"refresh_screen"};
Hook<void()> refresh_screen_whole{"refresh_screen_whole"};
// History
Hook<void(int, int)> scroll_into_history{"scroll_into_history"};
Hook<void(int)> history_set_capacity{"history_set_capacity"};
Hook<int()> lines_back{"lines_back"};
Hook<void()> history_mark_position{"history_mark_position"};
Hook<void()> history_next_line{"history_next_line"};
// The first two pointers are not const, so the callee can fill both buffers; the caller has to
// provide the memory for them.
Hook<void(int32_t*, uint8_t*, int)> history_load_line{"history_load_line"};
// The class switch calls this just before it erases the screen buffer, and only when its plan says
// that the old screen must go.
Hook<void()> history_reset{"history_reset"};
// Character sets and code tables
Hook<void()> select_nrc_tables{"select_nrc_tables"};
// Emulation class and parser
Hook<void()> switch_emulation_class{"switch_emulation_class"};
// Has the signature of the predicate in emulator.h, which accepts the 3270 and 5250 classes.
Hook<bool(int)> is_ibm_class{"is_ibm_class"};
// Called while the terminal state is reset, after the modes and the terminal have been reset and
// directly before clear_sequence_flags.
Hook<void()> escape_reset{"escape_reset"};
Hook<void()> clear_parameters{"clear_parameters"};
Hook<void()> clear_sequence_flags{"clear_sequence_flags"};
Hook<void()> forget_selected_area{"forget_selected_area"};
// Emulation services
Hook<void(int)> hp_mode_key_changed{"hp_mode_key_changed"};
// The switch runs this before it applies its own modes and relies on it to have set mode 4, which
// the HP case then leaves untouched.
Hook<void()> hp_reset{"hp_reset"};
// Comes after the clearing step of a switch to the Tandem class, so that the erase cannot wipe out
// what it shows.
Hook<void()> tandem_show_status{"tandem_show_status"};
Hook<void()> tandem_enter_block{"tandem_enter_block"};
Hook<void()> tandem_enter_conversational{"tandem_enter_conversational"};
Hook<void(bool)> open_or_close_print_job{"open_or_close_print_job"};
Hook<void()> line_edit_clear{"line_edit_clear"};
Hook<void(int)> line_edit_set_limit{"line_edit_set_limit"};
Hook<void()> line_edit_clear_echo_flag{"line_edit_clear_echo_flag"};
Hook<void()> line_edit_clear_pending{"line_edit_clear_pending"};
Hook<void()> line_edit_set_pending{"line_edit_set_pending"};
// IBM emulation
Hook<void()> ibm_create_format_table{"ibm_create_format_table"};
Hook<void(int, int, int, int)> recode_hebrew_3270{"recode_hebrew_3270"};
Hook<void()> ibm_apply_field_reverse{"ibm_apply_field_reverse"};
Hook<void(int)> ibm_reset_terminal{"ibm_reset_terminal"};
Hook<void()> ibm_rescan_and_repaint{"ibm_rescan_and_repaint"};
Hook<void()> ehllapi_note_oia_update{"ehllapi_note_oia_update"};
Hook<void()> record_wait_system{"record_wait_system"};
// Display bracket, status line and menus
Hook<void(int)> status_field_changed_by_host{"status_field_changed_by_host"};
Hook<void(const char*)> status_set_message{"status_set_message"};
Hook<void()> status_start_clock{"status_start_clock"};
Hook<int()> host_status_line_buffer_row{"host_status_line_buffer_row"};
Hook<void(int, bool)> sys_check_menu_item{"sys_check_menu_item"};
Hook<void(int, const char*)> sys_set_menu_item_text{"sys_set_menu_item_text"};
Hook<void(int, bool)> sys_set_toggle_checked{"sys_set_toggle_checked"};
Hook<void(int, const char*)> sys_set_toggle_text{"sys_set_toggle_text"};
Hook<void()> updateDirectionIcon{"updateDirectionIcon"};
Hook<void()> sys_apply_ui_language{"sys_apply_ui_language"};
Hook<void()> sys_beep{"sys_beep"};
Hook<int()> sys_get_session_index{"sys_get_session_index"};
Hook<void(int)> kbd_lock_mode_hook{"kbd_lock_mode_hook"};
Hook<void(int)> sys_term_mode_hook{"sys_term_mode_hook"};
// Window layout, fonts and scroll bars
Hook<void(int, int)> sys_scroll_to{"sys_scroll_to"};
Hook<void()> sys_update_vscroll_range{"sys_update_vscroll_range"};
// Keyboard, selection and colours
Hook<void()> kbd_set_pc_function_keys_both{"kbd_set_pc_function_keys_both"};
Hook<void()> kbd_set_lk450_function_keys_both{"kbd_set_lk450_function_keys_both"};
// The first call of a class switch, made before the geometry and the cells under a selection
// change.
Hook<void()> sel_end_drag{"sel_end_drag"};
// Timers and printing
Hook<void()> restart_inactivity_timer{"restart_inactivity_timer"};
Hook<void(int)> set_mode_timer_seconds{"set_mode_timer_seconds"};
// Session, session table and auxiliary devices
Hook<void(int, int)> shm_set_slot_status{"shm_set_slot_status"};
Hook<bool(AuxDevice*)> aux_enable_read{"aux_enable_read"};
Hook<void(AuxDevice*)> aux_disable_read{"aux_disable_read"};
Hook<bool(AuxDevice*)> aux_is_connected{"aux_is_connected"};
// Message dispatcher: the operations that requests carry out in other modules
Hook<void()> func_bar_redraw{"func_bar_redraw"};
// Part of the block that the switch runs for the first class and when an IBM class is entered,
// left or selected again; ordinary changes such as VT to Linux do not reach it.
Hook<void()> updateForEmulation{"updateForEmulation"};
// Host-data front end and parser
Hook<void()> clear_pending_wrap{"clear_pending_wrap"};
// The first step of resetting the input state, ahead of the mode map, the keyboard layout and the
// function buttons.
Hook<void()> reset_vt_parser_state{"reset_vt_parser_state"};
// Repaint, cursor drawing and scroll bars
Hook<void(int, int, int, int, bool)> repaint_cells{"repaint_cells"};
Hook<void(int, int, int, int)> repaint_range{"repaint_range"};
Hook<void(int, int)> keep_column_in_view{"keep_column_in_view"};
// For the IBM classes the switch fills the 24 by 80 area both before and after this call, because
// the geometry may be different once it returns.
Hook<void()> clear_screen_reset_geometry{"clear_screen_reset_geometry"};
// Called with 0 when the Siemens class is left for another one, before the new class's reset.
Hook<void(int)> set_status_line_type{"set_status_line_type"};
Hook<void(int, int)> sys_on_vscroll{"sys_on_vscroll"};
Hook<void(int, int)> sys_on_hscroll{"sys_on_hscroll"};
Hook<void(int, int, int, int)> sys_update_cursor_rect{"sys_update_cursor_rect"};
Hook<void(int, int, int, int, int)> sys_draw_line{"sys_draw_line"};
Hook<void()> sys_update_view_menu{"sys_update_view_menu"};
// Called near the end of the terminal reset, after the steps that may themselves have marked
// fields as changed.
Hook<void()> status_clear_changed_marks{"status_clear_changed_marks"};
// Colour table
Hook<int()> color_normal_attr_byte{"color_normal_attr_byte"};
Hook<bool()> color_screen_uses_palette{"color_screen_uses_palette"};
// Class resets of the emulations
Hook<void()> vt_reset{"vt_reset"};
// When the old class was not a DG one, the switch invokes character sets 0 and 1 again after this
// reset.
Hook<void()> dg_reset{"dg_reset"};
// Serves three classes: SCO ANSI, BBS ANSI and aixterm. A change made for one of them reaches the
// other two.
Hook<void()> sco_ansi_reset{"sco_ansi_reset"};
Hook<void()> at386_reset{"at386_reset"};
// Shared by the Wyse, TVI, ADDS and Hazeltine classes. The switch does not restore the default
// character sets after it, so the sets it leaves are the ones in use.
Hook<void()> wyse_reset{"wyse_reset"};
// Runs for both the 3270 and the 5250; the switch then sets TM_3270_NEW_CODE to 1 for the 5250
// alone.
Hook<void()> ibm_reset{"ibm_reset"};
Hook<void()> siemens_reset{"siemens_reset"};
Hook<void()> tandem_reset{"tandem_reset"};
Hook<void()> ibm3151_reset{"ibm3151_reset"};
// Called only when the class changes away from HP, and before the reset of the new class, while
// the HP state is still in place.
Hook<void()> hp_leave_block_mode{"hp_leave_block_mode"};
// Keyboard and function buttons
Hook<void()> kbd_load_default_layout_wrap{"kbd_load_default_layout_wrap"};
Hook<void()> kbd_reset_udk{"kbd_reset_udk"};
Hook<void()> func_clear_all{"func_clear_all"};
// Takes the new class first and the old one second. The old class can be -1 when there was none,
// so a handler must not use it as an index unchecked.
Hook<void(int, int)> func_load_for_emulation{"func_load_for_emulation"};
// Main window and session
Hook<void()> refreshMenus{"refreshMenus"};
// Reached from the clearing branch of a class switch too, between erasing the buffer and zeroing
// the current attributes, and not only after a connection is made.
Hook<void()> serial_line_after_connect{"serial_line_after_connect"};
// The result is not always a valid code: for the emulation type, the caller treats a value outside
// 0 to 35 as "none named" and keeps the session's own type.
Hook<int(int)> get_session_param{"get_session_param"};
Hook<bool()> is_typed_input_secret{"is_typed_input_secret"};
// Takes the parameter number first and its value second; the DG class uses it to set its line
// parameter to 0 while the session is not connected.
Hook<void(int, int)> set_session_param{"set_session_param"};
// Returns an int that is used as a condition: a value other than 0 makes apply_emulation_choice
// return before it changes anything.
Hook<int()> version_code_zero{"version_code_zero"};
// Window side
Hook<void(const char*, int)> sys_host_data_hook{"sys_host_data_hook"};
Hook<void(int)> local_function{"local_function"};
Hook<void(int, int)> kbd_dispatch_key{"kbd_dispatch_key"};
Hook<void()> status_disable_host_fields{"status_disable_host_fields"};
Hook<void()> status_enable_host_fields{"status_enable_host_fields"};
Hook<void(bool)> status_set_receiving{"status_set_receiving"};
// Parsers of the character-cell emulations and their state
Hook<void(int)> ansi_host_char{"ansi_host_char"};
Hook<int(const uint8_t*, int)> ansi_take_sequence_run{"ansi_take_sequence_run"};
// Has two ways to answer, the returned int and the bool behind the last pointer, so a caller has
// to supply a variable for the second.
Hook<int(const uint8_t*, int, bool*)> ansi_take_plain_csi{"ansi_take_plain_csi"};
Hook<void(int, int)> dg_host_char{"dg_host_char"};
Hook<void(int, int)> wyse_host_char{"wyse_host_char"};
Hook<void(int)> tandem_host_char{"tandem_host_char"};
Hook<void(int)> hp_host_char{"hp_host_char"};
Hook<void(int, int)> ibm3151_host_char{"ibm3151_host_char"};
Hook<void(int)> handle_control_char{"handle_control_char"};
Hook<void(const char*, int)> csi_execute_text{"csi_execute_text"};
Hook<bool()> in_escape_or_program{"in_escape_or_program"};
Hook<void()> clear_escape_pending{"clear_escape_pending"};
Hook<int()> dg_pending_lead{"dg_pending_lead"};
Hook<int()> wyse_pending_lead{"wyse_pending_lead"};
Hook<int(const uint8_t*, int)> wyse_take_quiet_command{"wyse_take_quiet_command"};
Hook<int()> ibm3151_pending_lead{"ibm3151_pending_lead"};
Hook<int()> seq_string_kind{"seq_string_kind"};
Hook<void()> tandem_track_last_line{"tandem_track_last_line"};
Hook<void()> tandem_host_eot_enq{"tandem_host_eot_enq"};
Hook<void()> tandem_new_line{"tandem_new_line"};
Hook<void()> hp_end_of_block{"hp_end_of_block"};
Hook<void()> hp_line_feed{"hp_line_feed"};
Hook<bool()> hp_reverse_entry{"hp_reverse_entry"};
// Both coordinates are passed by address, so the callee can replace the caller's values.
Hook<void(int*, int*)> hp_next_unprotected_field{"hp_next_unprotected_field"};
Hook<bool(int*, int*)> hp_pass_protected_field{"hp_pass_protected_field"};
Hook<void()> wyse_spread_protect_attributes{"wyse_spread_protect_attributes"};
Hook<void()> wyse_skip_protected{"wyse_skip_protected"};
// IBM emulation and IND$FILE
Hook<int(const uint8_t*, int, bool)> ibm_data_stream_notify{"ibm_data_stream_notify"};
Hook<void(const uint8_t*, int)> ibm_data_stream_input{"ibm_data_stream_input"};
Hook<void(bool)> ibm_set_host_data_in_progress{"ibm_set_host_data_in_progress"};
Hook<void()> ibm_replay_typeahead{"ibm_replay_typeahead"};
Hook<void()> ibm_hot_spot_scan{"ibm_hot_spot_scan"};
Hook<void(int)> ibm_set_held_byte{"ibm_set_held_byte"};
Hook<bool()> ibm_is_alternate_size{"ibm_is_alternate_size"};
Hook<void()> ibm_erase_to_default_size{"ibm_erase_to_default_size"};
Hook<void()> ibm_erase_to_alternate_size{"ibm_erase_to_alternate_size"};
Hook<void(int, int)> ibm_erase_to_size{"ibm_erase_to_size"};
Hook<void()> ibm_printer_flush{"ibm_printer_flush"};
Hook<void(int*, int*)> ibm_get_print_position{"ibm_get_print_position"};
Hook<void(int, int)> ibm_set_print_position{"ibm_set_print_position"};
// Can hand back three values through its pointers besides the returned int, so the arguments must
// be variables of the caller and not constants.
Hook<int(int*, int*, int*)> ibm_next_position{"ibm_next_position"};
Hook<bool()> ibm_is_unformatted{"ibm_is_unformatted"};
Hook<void(int*, int*, int, bool)> ibm_nth_field_position{"ibm_nth_field_position"};
Hook<int(int, int)> ibm_field_data_length{"ibm_field_data_length"};
Hook<bool()> indfile_receiving{"indfile_receiving"};
Hook<int(const uint8_t*, int)> indfile_receive_data{"indfile_receive_data"};
// File transfers, printing, scripts, trace and the auxiliary device
Hook<bool()> kermit_active{"kermit_active"};
Hook<int(const uint8_t*, int)> kermit_receive_data{"kermit_receive_data"};
Hook<bool()> ascii_recv_text_active{"ascii_recv_text_active"};
Hook<int(const uint8_t*, int)> ascii_recv_data{"ascii_recv_data"};
Hook<void(const uint8_t*, int)> ascii_recv_binary{"ascii_recv_binary"};
Hook<void()> ascii_send_pump{"ascii_send_pump"};
Hook<int(int, int)> collect_escape{"collect_escape"};
// The const marks the first buffer as the one that is read and the second as the one that is
// written. The single int is the only size passed, so the two buffers have no separate limits.
Hook<int(const uint8_t*, uint8_t*, int)> convert_input_bytes{"convert_input_bytes"};
Hook<void()> printer_clear_escape_state{"printer_clear_escape_state"};
Hook<void()> record_host_block{"record_host_block"};
Hook<void(const char*, int)> record_send_text{"record_send_text"};
Hook<void(const char*)> trace_write{"trace_write"};
// Unlike the receive hooks above, its buffer is not const: data comes back through it into memory
// that the caller owns.
Hook<int(AuxDevice*, uint8_t*, int)> aux_read{"aux_read"};
// Repaint and display geometry
Hook<void(int, int, int, int, int, int, bool)> scroll_display_rect{"scroll_display_rect"};
Hook<void()> layout_screen{"layout_screen"};
// Emulation services that writing cells calls
Hook<int(int)> hp_field_left_edge{"hp_field_left_edge"};
Hook<bool()> tandem_field_flag{"tandem_field_flag"};
Hook<bool(int)> tandem_is_field_start{"tandem_is_field_start"};
Hook<void(int, int)> tandem_field_bounds{"tandem_field_bounds"};
Hook<int()> wyse_current_attribute{"wyse_current_attribute"};
// The two pointers after the first argument are not const, so the callee can change both of the
// caller's variables.
Hook<int(int, int32_t*, int*)> ibm_transparent_print_char{"ibm_transparent_print_char"};
Hook<void(int)> ibm_advance_print_column{"ibm_advance_print_column"};
Hook<void(const uint8_t*, int)> printer_write_bytes{"printer_write_bytes"};
Hook<void(bool)> printer_hold_output{"printer_hold_output"};
// Takes 32-bit elements, unlike printer_write_bytes, which takes bytes; the two buffers cannot be
// exchanged without a conversion.
Hook<void(const int32_t*, int)> printer_print_line{"printer_print_line"};
// Host-data front end and parser state that the controls reach
Hook<bool()> overstrike_backspace{"overstrike_backspace"};
Hook<void()> select_escape_kind{"select_escape_kind"};
Hook<void(int)> seq_select_kind{"seq_select_kind"};
Hook<void()> set_escape_pending{"set_escape_pending"};
Hook<void()> seq_clear_cursor_address{"seq_clear_cursor_address"};
// Window, colours and neighbours that repainting and refreshing call
Hook<int()> sys_get_cell_width_hint{"sys_get_cell_width_hint"};
Hook<int()> sys_get_user_font_mode{"sys_get_user_font_mode"};
Hook<bool()> display_is_printing{"display_is_printing"};
Hook<void()> sys_redraw_window{"sys_redraw_window"};
Hook<void()> sys_force_recompute_layout{"sys_force_recompute_layout"};
Hook<void()> sys_layout_scroll_bars{"sys_layout_scroll_bars"};
Hook<void()> sys_update_hscroll{"sys_update_hscroll"};
Hook<void()> sys_update_vscroll{"sys_update_vscroll"};
Hook<void(int, int, int, int)> draw_printer_session_panel{"draw_printer_session_panel"};
Hook<int(int)> color_slot_bg_rgb_default{"color_slot_bg_rgb_default"};
Hook<void(Session*)> session_send_window_size{"session_send_window_size"};
Hook<void()> tandem_spread_field_attributes{"tandem_spread_field_attributes"};
// Session facade and auxiliary devices
Hook<const char*(Session*)> session_get_device_name{"session_get_device_name"};
// File transfers and the IBM printer
Hook<int(int, const char*, int)> sys_start_file_transfer{"sys_start_file_transfer"};
Hook<void()> sys_poll_host{"sys_poll_host"};
Hook<bool()> ibm_printer_is_active{"ibm_printer_is_active"};
Hook<int()> ibm_printer_bytes_received{"ibm_printer_bytes_received"};
Hook<void()> ibm_printer_reset_bytes_received{"ibm_printer_reset_bytes_received"};
// Local functions: sessions, selection, recording, the menu bar, the Data General, Tandem,
// HP and IBM emulations
Hook<void()> kbd_macro_reset{"kbd_macro_reset"};

// Services of the libraries above: the message dispatcher, the window's painter, glyph drawing and the string collector of the control-sequence parser
Hook<intptr_t(const void*, uint32_t, intptr_t, intptr_t)> sys_send_message{"sys_send_message"};
// Hands out a raw QPainter pointer, which says nothing about ownership by itself;
// display_draw_glyph takes the same type as its first argument.
Hook<QPainter*()> sys_get_painter{"sys_get_painter"};
Hook<void(QPainter*, int, int, int, int, int, bool, int)> display_draw_glyph{"display_draw_glyph"};
Hook<void(int, bool)> seq_begin_string{"seq_begin_string"};
Hook<void()> seq_skip_string{"seq_skip_string"};
Hook<bool()> seq_string_complete{"seq_string_complete"};
// Gives a read-only pointer without a length, so the caller has to learn the extent of the text in
// another way.
Hook<const char*()> seq_text_start{"seq_text_start"};

}  // namespace hook
