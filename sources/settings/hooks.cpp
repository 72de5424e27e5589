#include "settings/hooks.h"

#include "engine/term_modes.h"
#include "settings/settings_store.h"

#include <climits>
#include <cstring>
#include <vector>

#include "comm/connection_core.h"
#include "comm/connection_params.h"
#include "comm/session_table.h"
#include "comm/session.h"
#include "comm/nsvt.h"
#include "comm/telnet.h"
#include "comm/trace.h"
#include "comm/tls.h"
#include "display/idle_receive.h"
#include "display/wait_loops.h"
#include "display/window_services.h"
#include "emulations/screen_update.h"
#include "engine/char_code.h"
#include "emulations/seq_params.h"
#include "display/cell_render.h"
#include "display/color_table.h"
#include "display/display_bracket.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/keyboard_files.h"
#include "display/keyboard_layouts.h"
#include "display/status_line.h"
#include "display/user_keys.h"
#include "display/window_layout.h"
#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulation_resets.h"
#include "emulations/screen_update.h"
#include "emulations/seq_params.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/engine_services.h"
#include "engine/host_buffers.h"
#include "engine/host_data.h"
#include "engine/send_path.h"
#include "engine/line_edit.h"
#include "engine/history.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "settings/command_line.h"
#include "settings/setup_file.h"
#include "engine/screen_text.h"

namespace {

std::vector<HookBase*>& slots() {
    static std::vector<HookBase*> all;
    return all;
}

}  // namespace

namespace hook_detail {

void register_slot(HookBase* slot) { slots().push_back(slot); }

}  // namespace hook_detail

namespace hook {

// Character sets
Hook<bool(int)> is_vt2xx_class{"is_vt2xx_class"};
// Message boxes and the windowing side's services for the core
Hook<void(char*, int)> build_product_title{"build_product_title"};
Hook<bool()> get_quenmar_mode{"get_quenmar_mode"};
Hook<Session*()> get_current_session{"get_current_session"};
Hook<void(Session*)> session_disconnect{"session_disconnect"};
Hook<bool(Session*)> is_session_connected{"is_session_connected"};
Hook<void(Session*)> refresh_session_status{"refresh_session_status"};
Hook<void()> sys_request_quit{"sys_request_quit"};
Hook<void()> record_session_close{"record_session_close"};
Hook<int(int)> get_term_mode{"get_term_mode"};
Hook<void(int)> reset_term_mode{"reset_term_mode"};
Hook<void(int, int)> set_term_mode_value{"set_term_mode_value"};
Hook<void()> ibm_end_of_record{"ibm_end_of_record"};

// ---- Terminal modes and settings store.
// Command line
Hook<int()> get_oem_code{"get_oem_code"};
// Screen geometry and cursor
Hook<int()> get_screen_cols{"get_screen_cols"};
Hook<void(int)> set_screen_cols{"set_screen_cols"};
Hook<int()> get_screen_rows{"get_screen_rows"};
Hook<void(int)> set_screen_rows{"set_screen_rows"};
Hook<int()> get_buffer_lines{"get_buffer_lines"};
Hook<int()> get_view_rows{"get_view_rows"};
Hook<void(int)> set_view_rows{"set_view_rows"};
Hook<void(int)> set_view_top{"set_view_top"};
Hook<void(int)> set_view_left{"set_view_left"};
Hook<int()> get_cursor_row{"get_cursor_row"};
Hook<int()> get_cursor_col{"get_cursor_col"};
Hook<void(int, int)> move_cursor{"move_cursor"};
Hook<void(int)> move_cursor_row{"move_cursor_row"};
Hook<void(int)> move_cursor_col{"move_cursor_col"};
Hook<int()> get_scroll_top{"get_scroll_top"};
Hook<void(int)> set_scroll_bottom{"set_scroll_bottom"};
Hook<void()> reset_scroll_region{"reset_scroll_region"};
Hook<int()> get_left_margin{"get_left_margin"};
Hook<int()> get_right_margin{"get_right_margin"};
Hook<void(int, int)> set_margins{"set_margins"};
Hook<void()> reset_side_margins{"reset_side_margins"};
Hook<int()> get_active_page{"get_active_page"};
Hook<int()> get_display_page{"get_display_page"};
Hook<void(int)> set_display_page{"set_display_page"};
Hook<void(int)> go_to_page{"go_to_page"};
Hook<void()> save_cursor{"save_cursor"};
Hook<void()> reset_screen_geometry{"reset_screen_geometry"};
Hook<void()> apply_column_count{"apply_column_count"};
Hook<void()> begin_screen_update{"begin_screen_update"};
Hook<void()> end_screen_update{"end_screen_update"};
Hook<void(int)> redraw_cursor_for_mode{"redraw_cursor_for_mode"};
// Screen planes, rendition and repaint
Hook<void()> erase_buffer{"erase_buffer"};
Hook<void(int, int, int, int)> erase_rect{"erase_rect"};
Hook<void(int)> scroll_region_up_plain{"scroll_region_up_plain"};
Hook<int()> get_cur_attr{"get_cur_attr"};
Hook<void(int)> cur_attr{"cur_attr"};
Hook<void()> clear_cur_attr{"clear_cur_attr"};
Hook<void()> reset_cur_colors{"reset_cur_colors"};
Hook<int(int)> exchange_batch_flag{"exchange_batch_flag"};
Hook<void()> repaint_screen{"repaint_screen"};
Hook<void()> refresh_screen{"refresh_screen"};
Hook<void()> refresh_window{"refresh_window"};
Hook<bool()> is_screen_frozen{"is_screen_frozen"};
// History
Hook<void(int, int)> scroll_into_history{"scroll_into_history"};
Hook<void(int)> history_set_capacity{"history_set_capacity"};
Hook<void()> history_rewind{"history_rewind"};
// Character sets and code tables
Hook<void()> setup_code_tables{"setup_code_tables"};
Hook<void()> select_nrc_tables{"select_nrc_tables"};
Hook<void()> charset_reset_default{"charset_reset_default"};
Hook<bool(int)> set_upss_code{"set_upss_code"};
Hook<int(int)> upss_group{"upss_group"};
Hook<int()> charset_get_upss{"charset_get_upss"};
Hook<int()> charset_get_national_set{"charset_get_national_set"};
Hook<void(int)> charset_set_national_set{"charset_set_national_set"};
// Emulation class and parser
Hook<void()> switch_emulation_class{"switch_emulation_class"};
Hook<bool(int)> is_ibm_class{"is_ibm_class"};
Hook<bool(int)> is_wyse_family_class{"is_wyse_family_class"};
Hook<void()> escape_reset{"escape_reset"};
Hook<void()> clear_parameters{"clear_parameters"};
Hook<void()> clear_sequence_flags{"clear_sequence_flags"};
Hook<void()> forget_selected_area{"forget_selected_area"};
// Emulation services
Hook<void(int)> hp_mode_key_changed{"hp_mode_key_changed"};
Hook<void()> hp_reset{"hp_reset"};
Hook<bool()> hp_softkey_menu_locked{"hp_softkey_menu_locked"};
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
Hook<void()> sys_display_start_put_text{"sys_display_start_put_text"};
Hook<void()> sys_display_end_put_text{"sys_display_end_put_text"};
Hook<void(int)> status_refresh_field{"status_refresh_field"};
Hook<void(int)> status_field_changed_by_host{"status_field_changed_by_host"};
Hook<void()> status_refresh{"status_refresh"};
Hook<void(const char*)> status_set_message{"status_set_message"};
Hook<void()> status_start_clock{"status_start_clock"};
Hook<int()> host_status_line_buffer_row{"host_status_line_buffer_row"};
Hook<void(int, bool)> sys_check_menu_item{"sys_check_menu_item"};
Hook<void(int, const char*)> sys_set_menu_item_text{"sys_set_menu_item_text"};
Hook<void(int, bool)> sys_set_toggle_checked{"sys_set_toggle_checked"};
Hook<void(int, const char*)> sys_set_toggle_text{"sys_set_toggle_text"};
Hook<void()> update_view_menu_texts{"update_view_menu_texts"};
Hook<void()> updateDirectionIcon{"updateDirectionIcon"};
Hook<void()> sys_apply_ui_language{"sys_apply_ui_language"};
Hook<void()> sys_beep{"sys_beep"};
Hook<int()> sys_get_session_index{"sys_get_session_index"};
Hook<void(int)> kbd_lock_mode_hook{"kbd_lock_mode_hook"};
Hook<void(int)> sys_term_mode_hook{"sys_term_mode_hook"};
// Window layout, fonts and scroll bars
Hook<void(int, int)> sys_scroll_to{"sys_scroll_to"};
Hook<void()> sys_update_vscroll_range{"sys_update_vscroll_range"};
Hook<void()> sys_init_vscroll{"sys_init_vscroll"};
Hook<void(int)> sys_set_vscroll_pos{"sys_set_vscroll_pos"};
Hook<void(int)> sys_set_hscroll_pos{"sys_set_hscroll_pos"};
Hook<void()> sys_set_repaint_all{"sys_set_repaint_all"};
Hook<void(const UserFont*)> sys_set_font_spec{"sys_set_font_spec"};
Hook<void(UserFont*)> sys_get_font_spec_copy{"sys_get_font_spec_copy"};
Hook<void()> sys_use_scaled_font{"sys_use_scaled_font"};
Hook<void()> sys_use_fixed_font_size{"sys_use_fixed_font_size"};
Hook<void()> hp_roll_up{"hp_roll_up"};
Hook<void()> hp_roll_down{"hp_roll_down"};
Hook<void()> hp_next_page{"hp_next_page"};
Hook<void()> hp_previous_page{"hp_previous_page"};
// Keyboard, selection and colours
Hook<void()> kbd_set_pc_function_keys_both{"kbd_set_pc_function_keys_both"};
Hook<void()> kbd_set_lk450_function_keys_both{"kbd_set_lk450_function_keys_both"};
Hook<void()> kbd_reset_key_table{"kbd_reset_key_table"};
Hook<void()> sel_end_drag{"sel_end_drag"};
Hook<void()> sel_remove{"sel_remove"};
Hook<void(int32_t*)> color_load_defaults{"color_load_defaults"};
Hook<void()> color_reset_defaults{"color_reset_defaults"};
// Timers and printing
Hook<void()> restart_inactivity_timer{"restart_inactivity_timer"};
Hook<void(int)> set_mode_timer_seconds{"set_mode_timer_seconds"};
Hook<int(const char*)> printer_lookup_keyword{"printer_lookup_keyword"};
Hook<const char*(int)> printer_model_escape_name{"printer_model_escape_name"};
Hook<void(const char*)> load_printer_escape_file{"load_printer_escape_file"};
// Session, session table and auxiliary devices
Hook<int(Session*)> session_get_slot_index{"session_get_slot_index"};
Hook<void(Session*)> session_destroy{"session_destroy"};
Hook<void(int, const char*)> shm_set_slot_name{"shm_set_slot_name"};
Hook<void(int, int)> shm_set_slot_status{"shm_set_slot_status"};
Hook<void(int)> shm_clear_slot{"shm_clear_slot"};
Hook<void(Session*)> update_session_title{"update_session_title"};
Hook<AuxDevice*()> get_aux_device1{"get_aux_device1"};
Hook<bool(AuxDevice*)> aux_enable_read{"aux_enable_read"};
Hook<void(AuxDevice*)> aux_disable_read{"aux_disable_read"};
Hook<bool(AuxDevice*)> aux_is_connected{"aux_is_connected"};

// Message dispatcher: the operations that requests carry out in modules not built yet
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
Hook<void()> func_bar_redraw{"func_bar_redraw"};
Hook<void()> updateForEmulation{"updateForEmulation"};
Hook<void()> tapdeck_update_begin{"tapdeck_update_begin"};
Hook<void()> tapdeck_update_end{"tapdeck_update_end"};
Hook<void(int, int, const char*, const char*)> tapdeck_cell_set{"tapdeck_cell_set"};
Hook<void(int)> tapdeck_set_rows{"tapdeck_set_rows"};
Hook<void(int)> tapdeck_set_cols{"tapdeck_set_cols"};
Hook<void(int, int)> tapdeck_set_size{"tapdeck_set_size"};
Hook<void(int, int)> tapdeck_set_pos{"tapdeck_set_pos"};
Hook<int(const char*, int, void*, void*)> script_run_file{"script_run_file"};
Hook<int(const char*, void*, void*)> script_run_command{"script_run_command"};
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
Hook<int()> signal_all_sessions{"signal_all_sessions"};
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
Hook<void(const char*, int)> paste_text{"paste_text"};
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
// Connection parameters: the session's record and its device-name negotiation
Hook<ConnectionParams*(Session*)> session_connection_params{"session_connection_params"};
Hook<void(Session*)> session_reset_device_negotiation{"session_reset_device_negotiation"};

// ---- Screen model (geometry, planes, rendition, emulator life)
Hook<void()> clear_pending_wrap{"clear_pending_wrap"};
Hook<void()> reset_vt_parser_state{"reset_vt_parser_state"};
Hook<int()> lines_back{"lines_back"};
Hook<void()> history_mark_position{"history_mark_position"};
Hook<void()> history_next_line{"history_next_line"};
Hook<void(int32_t*, uint8_t*, int)> history_load_line{"history_load_line"};
Hook<void()> history_reset{"history_reset"};
Hook<void(int, int, int, int, bool)> repaint_cells{"repaint_cells"};
Hook<void(int, int, int, int)> repaint_range{"repaint_range"};
Hook<void(int, int)> keep_column_in_view{"keep_column_in_view"};
Hook<void()> clear_screen_reset_geometry{"clear_screen_reset_geometry"};
Hook<void(int)> set_status_line_type{"set_status_line_type"};
Hook<void(int, int)> sys_on_vscroll{"sys_on_vscroll"};
Hook<void(int, int)> sys_on_hscroll{"sys_on_hscroll"};
Hook<void(int, int, int, int)> sys_update_cursor_rect{"sys_update_cursor_rect"};
Hook<void(int, int, int, int, int)> sys_draw_line{"sys_draw_line"};
Hook<void()> sys_update_view_menu{"sys_update_view_menu"};
Hook<void()> status_clear_changed_marks{"status_clear_changed_marks"};
Hook<int()> color_normal_attr_byte{"color_normal_attr_byte"};
Hook<bool()> color_screen_uses_palette{"color_screen_uses_palette"};
Hook<void()> vt_reset{"vt_reset"};
Hook<void()> dg_reset{"dg_reset"};
Hook<void()> sco_ansi_reset{"sco_ansi_reset"};
Hook<void()> at386_reset{"at386_reset"};
Hook<void()> wyse_reset{"wyse_reset"};
Hook<void()> ibm_reset{"ibm_reset"};
Hook<void()> siemens_reset{"siemens_reset"};
Hook<void()> tandem_reset{"tandem_reset"};
Hook<void()> ibm3151_reset{"ibm3151_reset"};
Hook<void()> hp_leave_block_mode{"hp_leave_block_mode"};
Hook<void()> kbd_load_default_layout_wrap{"kbd_load_default_layout_wrap"};
Hook<void()> kbd_reset_udk{"kbd_reset_udk"};
Hook<void()> func_clear_all{"func_clear_all"};
Hook<void(int, int)> func_load_for_emulation{"func_load_for_emulation"};
Hook<void()> refreshMenus{"refreshMenus"};
Hook<void()> serial_line_after_connect{"serial_line_after_connect"};
Hook<int(int)> get_session_param{"get_session_param"};
Hook<void(int, int)> set_session_param{"set_session_param"};
Hook<int()> version_code_zero{"version_code_zero"};
// ---- Receive and send roads: calls into the window, the emulations, IBM, transfers, printing.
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
Hook<int()> ibm3151_pending_lead{"ibm3151_pending_lead"};
Hook<int()> seq_string_kind{"seq_string_kind"};
Hook<void()> tandem_track_last_line{"tandem_track_last_line"};
Hook<void()> tandem_host_eot_enq{"tandem_host_eot_enq"};
Hook<void()> tandem_new_line{"tandem_new_line"};
Hook<void()> hp_dc1_trigger{"hp_dc1_trigger"};
Hook<void()> hp_line_feed{"hp_line_feed"};
Hook<bool()> hp_reverse_entry{"hp_reverse_entry"};
Hook<void(int*, int*)> hp_next_unprotected_field{"hp_next_unprotected_field"};
Hook<void()> wyse_spread_protect_attributes{"wyse_spread_protect_attributes"};
Hook<void()> wyse_skip_protected{"wyse_skip_protected"};
// IBM emulation and IND$FILE
Hook<int(const uint8_t*, int, bool)> ibm_data_stream_notify{"ibm_data_stream_notify"};
Hook<void(const uint8_t*, int)> ibm_data_stream_input{"ibm_data_stream_input"};
Hook<void(bool)> ibm_set_host_data_in_progress{"ibm_set_host_data_in_progress"};
Hook<void()> ibm_replay_typeahead{"ibm_replay_typeahead"};
Hook<void(int)> ibm_set_held_byte{"ibm_set_held_byte"};
Hook<bool()> ibm_is_alternate_size{"ibm_is_alternate_size"};
Hook<void()> ibm_erase_to_default_size{"ibm_erase_to_default_size"};
Hook<void()> ibm_erase_to_alternate_size{"ibm_erase_to_alternate_size"};
Hook<void(int, int)> ibm_erase_to_size{"ibm_erase_to_size"};
Hook<void()> ibm_printer_flush{"ibm_printer_flush"};
Hook<void(int*, int*)> ibm_get_print_position{"ibm_get_print_position"};
Hook<void(int, int)> ibm_set_print_position{"ibm_set_print_position"};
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
Hook<int(const uint8_t*, uint8_t*, int)> convert_input_bytes{"convert_input_bytes"};
Hook<void()> printer_clear_escape_state{"printer_clear_escape_state"};
Hook<void()> record_host_block{"record_host_block"};
Hook<void(const char*, int)> record_send_text{"record_send_text"};
Hook<void(const char*)> trace_write{"trace_write"};
Hook<int(AuxDevice*, uint8_t*, int)> aux_read{"aux_read"};
// ---- Screen operations, control characters, history and repaint
// Repaint and display geometry
Hook<void(int, int, int, int, int, int, bool)> scroll_display_rect{"scroll_display_rect"};
Hook<void()> layout_screen{"layout_screen"};
// Emulation services that writing cells calls
Hook<int(int)> hp_field_left_edge{"hp_field_left_edge"};
Hook<bool()> tandem_field_flag{"tandem_field_flag"};
Hook<bool(int)> tandem_is_field_start{"tandem_is_field_start"};
Hook<void(int, int)> tandem_field_bounds{"tandem_field_bounds"};
Hook<int()> wyse_current_attribute{"wyse_current_attribute"};
Hook<int(int, int32_t*, int*)> ibm_transparent_print_char{"ibm_transparent_print_char"};
Hook<void(int)> ibm_advance_print_column{"ibm_advance_print_column"};
Hook<void(const uint8_t*, int)> printer_write_bytes{"printer_write_bytes"};
Hook<void(const int32_t*, int)> printer_print_line{"printer_print_line"};
// ---- Session, connection core, idle receive and wait loops: calls into parts not built yet.
// Telnet protocol (send and receive have pass-through stand-ins installed)
Hook<int(Session*, SocketTable*, const uint8_t*, int, int)> telnet_send{"telnet_send"};
Hook<int(Session*, SocketTable*, uint8_t*, int)> telnet_receive{"telnet_receive"};
Hook<int(Session*, SocketTable*)> telnet_send_break{"telnet_send_break"};
Hook<int(Session*, SocketTable*)> telnet_send_interrupt{"telnet_send_interrupt"};
Hook<int(Session*, SocketTable*)> telnet_send_abort_output{"telnet_send_abort_output"};
Hook<int(Session*, SocketTable*)> telnet_send_nop{"telnet_send_nop"};
Hook<void(Session*, SocketTable*)> telnet_send_naws{"telnet_send_naws"};
Hook<void(Session*, SocketTable*)> telnet_begin_binary{"telnet_begin_binary"};
Hook<void(Session*, SocketTable*)> telnet_end_binary{"telnet_end_binary"};
Hook<const char*(Session*, const char*)> terminal_type_name{"terminal_type_name"};
// TLS layer
Hook<int()> ssl_call_init{"ssl_call_init"};
Hook<void()> ssl_call_cleanup{"ssl_call_cleanup"};
Hook<void(void*)> ssl_call_free{"ssl_call_free"};
// Serial port driver
Hook<SerialPort*()> serial_alloc{"serial_alloc"};
Hook<void(Session*, SerialPort*)> serial_free{"serial_free"};
Hook<int(Session*, SerialPort*, int)> serial_open{"serial_open"};
Hook<int(Session*, SerialPort*)> serial_close{"serial_close"};
Hook<int(Session*, SerialPort*, uint8_t*, int)> serial_read{"serial_read"};
Hook<int(Session*, SerialPort*, const uint8_t*, int)> serial_write{"serial_write"};
Hook<int(Session*, SerialPort*)> serial_send_break{"serial_send_break"};
Hook<int(Session*, SerialPort*, int)> serial_set_rts{"serial_set_rts"};
Hook<int(Session*, SerialPort*, int)> serial_set_dtr{"serial_set_dtr"};
Hook<int(Session*, SerialPort*)> serial_reconfigure{"serial_reconfigure"};
Hook<int(SerialPort*)> serial_enumerate_ports{"serial_enumerate_ports"};
Hook<int(SerialPort*, char*)> serial_next_port{"serial_next_port"};
// NS/VT
Hook<int(Session*, SocketTable*, const void*, int)> nsvt_connect{"nsvt_connect"};
Hook<void(Session*, SocketTable*)> nsvt_disconnect{"nsvt_disconnect"};
Hook<int(Session*, SocketTable*, uint8_t*, int, int*)> nsvt_read{"nsvt_read"};
Hook<int(Session*, SocketTable*, const uint8_t*, int)> nsvt_session_write{"nsvt_session_write"};
Hook<int(Session*, SocketTable*)> nsvt_send_break{"nsvt_send_break"};
Hook<int(Session*, SocketTable*, int)> nsvt_send_control{"nsvt_send_control"};
// Trace, capture and the status line (mask, on)
Hook<void(const uint8_t*, int, int)> capture_data{"capture_data"};
Hook<void(const uint8_t*, int, int)> tcpip_log_data{"tcpip_log_data"};
Hook<void(int, int)> status_set_flag_bit{"status_set_flag_bit"};
Hook<void()> status_update_clock{"status_update_clock"};
// Scripts, emulations, printing and transfers
Hook<int(const char*, char*, int)> script_run_command_to_buffer{"script_run_command_to_buffer"};
Hook<void()> script_clear_context{"script_clear_context"};
Hook<void()> hp_show_softkeys{"hp_show_softkeys"};
Hook<void()> ascii_send_stop{"ascii_send_stop"};
Hook<void()> printer_close_job{"printer_close_job"};
Hook<void()> indfile_check_timeout{"indfile_check_timeout"};
Hook<bool()> sel_autoscroll_tick{"sel_autoscroll_tick"};
Hook<int(const char*)> save_setup_file{"save_setup_file"};
// Main window and window services
Hook<void(int)> after_connect{"after_connect"};
Hook<void()> slotCommunicationConnect{"slotCommunicationConnect"};
Hook<int()> confirm_exit{"confirm_exit"};
Hook<bool()> sys_get_quit_requested{"sys_get_quit_requested"};
Hook<void(int)> sys_set_exit_code{"sys_set_exit_code"};
Hook<void()> sys_close_connection_window{"sys_close_connection_window"};
Hook<void()> sys_reset_screen_for_connect{"sys_reset_screen_for_connect"};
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

// ---- Screen output (display bracket, colours, cell rendering, glyphs)
Hook<FontTable*()> sys_get_display_font{"sys_get_display_font"};
Hook<FontTable*()> printer_get_font_table{"printer_get_font_table"};
Hook<int(int, int)> ibm_offset_in_field{"ibm_offset_in_field"};
Hook<int(int, int, int)> ibm_foreground_color{"ibm_foreground_color"};
Hook<int(int, int, int)> ibm_background_color{"ibm_background_color"};
Hook<int(int, int)> ibm_5250_attribute_byte{"ibm_5250_attribute_byte"};
Hook<bool()> ibm_show_mouse_regions{"ibm_show_mouse_regions"};
Hook<int(int, int, int)> hp_cell_decoration{"hp_cell_decoration"};
Hook<bool()> hotspot_get_highlight_attr{"hotspot_get_highlight_attr"};
Hook<void()> delete_aux_device1{"delete_aux_device1"};
Hook<void()> delete_aux_device2{"delete_aux_device2"};
// ---- Setup files, command line, shared session table and small engine services
// Session facade and auxiliary devices
Hook<Session*(const void*, int, const char*, int)> session_create{"session_create"};
Hook<const char*(Session*)> session_get_current_host{"session_get_current_host"};
Hook<const char*(Session*)> session_get_device_name{"session_get_device_name"};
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
Hook<void(int, int)> sys_set_window_position{"sys_set_window_position"};
Hook<void(int, int)> sys_set_window_size{"sys_set_window_size"};
Hook<void(int)> sys_set_window_maximized{"sys_set_window_maximized"};
Hook<void(int)> sys_set_session_index{"sys_set_session_index"};
Hook<void()> sys_hide_mouse_pointer{"sys_hide_mouse_pointer"};
Hook<void(int, bool)> sys_enable_menu_item{"sys_enable_menu_item"};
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
// File transfers and the IBM printer
Hook<int(int, const char*, int)> sys_start_file_transfer{"sys_start_file_transfer"};
Hook<void()> sys_poll_host{"sys_poll_host"};
Hook<bool()> ibm_printer_is_active{"ibm_printer_is_active"};
Hook<int()> ibm_printer_bytes_received{"ibm_printer_bytes_received"};
Hook<void()> ibm_printer_reset_bytes_received{"ibm_printer_reset_bytes_received"};
// Keyboard: key processing and the key handlers
Hook<int(int)> shm_get_slot_pid{"shm_get_slot_pid"};
Hook<void(int)> switch_to_session_pid{"switch_to_session_pid"};
Hook<int(Session*, int)> session_auto_reconnect{"session_auto_reconnect"};
Hook<bool()> is_capture_keys_on{"is_capture_keys_on"};
Hook<void(int, int)> capture_key{"capture_key"};
Hook<void(const char*)> capture_key_data{"capture_key_data"};
Hook<void()> noop_key_hook{"noop_key_hook"};
Hook<void(int)> record_key{"record_key"};
Hook<void()> sys_beep_unless_silent{"sys_beep_unless_silent"};
Hook<int(int, int, int)> wyse_key_code_lookup{"wyse_key_code_lookup"};
Hook<void()> wyse_show_label_line{"wyse_show_label_line"};
Hook<void(int, int)> ansi_key{"ansi_key"};
Hook<void(int, int)> dg_key{"dg_key"};
Hook<void(int, int)> wyse_key{"wyse_key"};
Hook<void(int, int, int)> ibm_key{"ibm_key"};
Hook<void(int, int)> tandem_key{"tandem_key"};
Hook<void(int, int)> hp_key{"hp_key"};
Hook<void(int, int)> ibm3151_key{"ibm3151_key"};
Hook<int(int, char*)> kbd_udk_get{"kbd_udk_get"};
Hook<const char*(int)> kbd_get_answerback_string{"kbd_get_answerback_string"};
// ANSI emulations: calls into later parts.
Hook<void(int, const char*)> kbd_set_answerback_string{"kbd_set_answerback_string"};
Hook<const char*()> get_child_marker_text{"get_child_marker_text"};
Hook<void(const char*, int)> kbd_macro_store_from_host{"kbd_macro_store_from_host"};
Hook<void(const char*, int)> kbd_udk_define{"kbd_udk_define"};
Hook<void()> kbd_udk_dispatch{"kbd_udk_dispatch"};
Hook<void()> kbd_macro_begin_define{"kbd_macro_begin_define"};
Hook<void()> kbd_macro_invoke{"kbd_macro_invoke"};
Hook<void()> kbd_set_lock_key_style{"kbd_set_lock_key_style"};
Hook<bool()> kbd_udk_is_active{"kbd_udk_is_active"};
Hook<int()> kbd_macro_free_space{"kbd_macro_free_space"};
Hook<void(const char*)> host_string_run_script_command{"host_string_run_script_command"};
Hook<void(const char*)> host_string_run_script_file{"host_string_run_script_file"};
Hook<const SeqCodeEntry*()> ibm3151_esc_table{"ibm3151_esc_table"};
Hook<void(int)> ibm3151_esc_action{"ibm3151_esc_action"};
Hook<void(int, const char*, int)> ibm3151_store_key_string{"ibm3151_store_key_string"};
Hook<void()> csi_media_copy{"csi_media_copy"};
Hook<void()> csi_printer_controller{"csi_printer_controller"};
Hook<void()> print_screen_text{"print_screen_text"};
Hook<void()> print_cursor_line{"print_cursor_line"};
Hook<void()> aux_control_sequence_read{"aux_control_sequence_read"};
Hook<void()> aux_control_sequence_write{"aux_control_sequence_write"};
Hook<void()> csi_enable_locator{"csi_enable_locator"};
Hook<void()> csi_locator_filter{"csi_locator_filter"};
Hook<void()> csi_locator_events{"csi_locator_events"};
Hook<void()> csi_locator_param_store{"csi_locator_param_store"};
Hook<void()> csi_locator_flag_store{"csi_locator_flag_store"};
Hook<void()> wyse370_control{"wyse370_control"};
Hook<bool()> status_host_fields_enabled{"status_host_fields_enabled"};
// ---- Telnet, TLS, NS/VT, trace and capture
Hook<const char*(int)> printer_model_entry{"printer_model_entry"};
Hook<const char*(int)> host_key_name{"host_key_name"};
// ---- Local functions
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
Hook<int(int)> ibm5250_attribute_byte{"ibm5250_attribute_byte"};
Hook<void()> sys_toggle_menu_bar{"sys_toggle_menu_bar"};
Hook<void(bool)> hp_set_push_mode{"hp_set_push_mode"};
Hook<void()> kbd_macro_reset{"kbd_macro_reset"};
// ---- Start-up, main window and shutdown
Hook<void()> script_request_stop{"script_request_stop"};
Hook<void()> script_delete_interp{"script_delete_interp"};
Hook<void()> record_connection_preamble{"record_connection_preamble"};
Hook<void()> ehllapi_init_color_maps{"ehllapi_init_color_maps"};
Hook<void(int)> ehllapi_note_close_request{"ehllapi_note_close_request"};
Hook<void(const char*)> ascii_set_send_folder{"ascii_set_send_folder"};
Hook<void()> ascii_recv_stop{"ascii_recv_stop"};
Hook<void()> clear_capture_on{"clear_capture_on"};
Hook<void()> printer_end_job{"printer_end_job"};
Hook<void()> prt_clear_strings{"prt_clear_strings"};
Hook<void()> prt_free_strings{"prt_free_strings"};
Hook<int()> ibm_3270_response_time{"ibm_3270_response_time"};
Hook<void(Session*, bool)> session_serial_flow_hook{"session_serial_flow_hook"};
Hook<void(int)> sys_set_toolbar_mode{"sys_set_toolbar_mode"};
Hook<void()> sys_update_font_menu{"sys_update_font_menu"};
Hook<void()> update_script_recording_menu{"update_script_recording_menu"};
Hook<void()> update_all_menu_states{"update_all_menu_states"};
Hook<void(int, int)> mouse_left_press{"mouse_left_press"};
Hook<void(int, int)> mouse_right_press{"mouse_right_press"};
Hook<void(int, int)> mouse_left_release{"mouse_left_release"};
Hook<void(int, int)> mouse_right_release{"mouse_right_release"};
Hook<void(int, int)> mouse_left_double_click{"mouse_left_double_click"};
Hook<void(int, int)> mouse_right_double_click{"mouse_right_double_click"};
Hook<void(int, int)> sel_autoscroll_start{"sel_autoscroll_start"};
Hook<bool(int, int)> ibm_is_detectable_field_at{"ibm_is_detectable_field_at"};
Hook<void(int)> ehllapi_serve_request{"ehllapi_serve_request"};
}  // namespace hook

int hook_call_count(const char* name) {
    uint64_t total = 0;
    for (const HookBase* slot : slots())
        if (std::strcmp(slot->name(), name) == 0)
            total += slot->calls();
    return total > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(total);
}

void hooks_reset_log() {
    for (HookBase* slot : slots())
        slot->reset_calls();
}

void hooks_reset() {
    for (HookBase* slot : slots())
        slot->clear_override();
    hooks_reset_log();
}

void install_core_hooks() {
    hook::session_auto_reconnect.install(&session_auto_reconnect);
    hook::get_term_mode.install(&get_term_mode);
    hook::reset_term_mode.install(&reset_term_mode);
    hook::set_term_mode_value.install(&set_term_mode_value);
    hook::get_current_session.install(&get_current_session);
    // Character sets and code tables
    hook::setup_code_tables.install([] { setup_code_tables(); });
    hook::select_nrc_tables.install(&select_nrc_tables);
    hook::charset_reset_default.install(&charset_reset_default);
    hook::set_upss_code.install(&set_upss_code);
    hook::upss_group.install(&upss_group);
    hook::charset_get_upss.install(&charset_get_upss);
    hook::charset_get_national_set.install(&charset_get_national_set);
    hook::charset_set_national_set.install(&charset_set_national_set);

    // Screen geometry, planes, rendition and the emulator.
    hook::get_screen_cols.install(&get_screen_cols);
    hook::set_screen_cols.install(&set_screen_cols);
    hook::get_screen_rows.install(&get_screen_rows);
    hook::set_screen_rows.install(&set_screen_rows);
    hook::get_buffer_lines.install(&get_buffer_lines);
    hook::get_view_rows.install(&get_view_rows);
    hook::set_view_rows.install(&set_view_rows);
    hook::set_view_top.install(&set_view_top);
    hook::set_view_left.install(&set_view_left);
    hook::get_cursor_row.install(&get_cursor_row);
    hook::get_cursor_col.install(&get_cursor_col);
    hook::move_cursor.install(&move_cursor);
    hook::move_cursor_row.install(&move_cursor_row);
    hook::move_cursor_col.install(&move_cursor_col);
    hook::get_scroll_top.install(&get_scroll_top);
    hook::set_scroll_bottom.install(&set_scroll_bottom);
    hook::get_left_margin.install(&get_left_margin);
    hook::get_right_margin.install(&get_right_margin);
    hook::set_margins.install(&set_margins);
    hook::get_active_page.install(&get_active_page);
    hook::get_display_page.install(&get_display_page);
    hook::set_display_page.install(&set_display_page);
    hook::save_cursor.install(&save_cursor);
    hook::begin_screen_update.install(&begin_screen_update);
    hook::end_screen_update.install(&end_screen_update);
    hook::redraw_cursor_for_mode.install(&redraw_cursor_for_mode);
    hook::erase_buffer.install(&erase_buffer);
    hook::erase_rect.install(&erase_rect);
    hook::get_cur_attr.install(&get_cur_attr);
    hook::cur_attr.install(&cur_attr);
    hook::clear_cur_attr.install(&clear_cur_attr);
    hook::reset_cur_colors.install(&reset_cur_colors);
    hook::exchange_batch_flag.install(&exchange_batch_flag);
    hook::is_screen_frozen.install(&is_screen_frozen);
    hook::switch_emulation_class.install(&switch_emulation_class);
    hook::is_ibm_class.install(&is_ibm_class);
    hook::is_wyse_family_class.install(&is_wyse_family_class);
    hook::is_vt2xx_class.install(&is_vt2xx_class);

    // Screen output: display bracket, colour table and cell rendering.
    hook::sys_display_start_put_text.install(&sys_display_start_put_text);
    hook::sys_display_end_put_text.install(&sys_display_end_put_text);
    hook::sys_update_cursor_rect.install(&sys_update_cursor_rect);
    hook::sys_draw_line.install(&sys_draw_line);
    hook::color_load_defaults.install(&color_load_defaults);
    hook::color_reset_defaults.install(&color_reset_defaults);
    hook::color_normal_attr_byte.install(&color_normal_attr_byte);
    hook::color_screen_uses_palette.install(&color_screen_uses_palette);
    hook::color_set_slot_request.install(&color_set_slot_request);
    hook::color_slot_bg_rgb_default.install(
        [](int slot) { return static_cast<int>(color_slot_bg_rgb_default(slot)); });
    hook::display_is_printing.install(&display_is_printing);
    hook::sys_redraw_window.install(&sys_redraw_window);

    // Status line.
    hook::status_refresh_field.install(&status_refresh_field);
    hook::status_field_changed_by_host.install(&status_field_changed_by_host);
    hook::status_refresh.install(&status_refresh);
    hook::status_set_message.install(&status_set_message);
    hook::status_start_clock.install(&status_start_clock);
    hook::status_update_clock.install(&status_update_clock);
    hook::host_status_line_buffer_row.install(&host_status_line_buffer_row);
    hook::status_clear_changed_marks.install(&status_clear_changed_marks);
    hook::status_disable_host_fields.install(&status_disable_host_fields);
    hook::status_enable_host_fields.install(&status_enable_host_fields);
    hook::status_host_fields_enabled.install(&status_host_fields_enabled);
    hook::status_set_receiving.install(&status_set_receiving);
    hook::status_set_flag_bit.install(&status_set_flag_bit);
    // Window layout, fonts and scroll bars.
    hook::sys_get_display_font.install(&sys_get_display_font);
    hook::sys_get_cell_width_hint.install(&sys_get_cell_width_hint);
    hook::sys_get_user_font_mode.install(&sys_get_user_font_mode);
    hook::sys_set_repaint_all.install(&sys_set_repaint_all);
    hook::sys_force_recompute_layout.install(&sys_force_recompute_layout);
    hook::sys_layout_scroll_bars.install([] { sys_layout_scroll_bars(nullptr); });
    hook::sys_update_vscroll.install(&sys_update_vscroll);
    hook::sys_update_hscroll.install(&sys_update_hscroll);
    hook::sys_update_vscroll_range.install(&sys_update_vscroll_range);
    hook::sys_init_vscroll.install(&sys_init_vscroll);
    hook::sys_set_vscroll_pos.install(&sys_set_vscroll_pos);
    hook::sys_set_hscroll_pos.install(&sys_set_hscroll_pos);
    hook::sys_scroll_to.install(&sys_scroll_to);
    hook::sys_on_vscroll.install(&sys_on_vscroll);
    hook::sys_on_hscroll.install(&sys_on_hscroll);
    hook::sys_set_font_spec.install(&sys_set_font_spec);
    hook::sys_get_font_spec_copy.install(&sys_get_font_spec_copy);
    hook::sys_use_scaled_font.install(&sys_use_scaled_font);
    hook::sys_use_fixed_font_size.install(&sys_use_fixed_font_size);

    // Message dispatcher and connection parameters.
    hook::get_write_row.install(&get_write_row);
    hook::get_write_col.install(&get_write_col);
    hook::set_write_position.install(&set_write_position);
    hook::pc_bytes_to_ebcdic.install([](char* text, int n) {
        pc_bytes_to_ebcdic(convert_object(), reinterpret_cast<uint8_t*>(text), n);
    });
    hook::get_session_param.install(
        [](int index) { return get_session_param(get_current_session(), index); });
    hook::set_session_param.install(
        [](int index, int value) { set_session_param(get_current_session(), index, value); });
    // Receive and send roads: the front end's state, the line-edit buffer, screen recoding.
    hook::escape_reset.install(&escape_reset);
    hook::clear_parameters.install(&seq_clear_params);
    hook::clear_pending_wrap.install(&clear_pending_wrap);
    hook::line_edit_clear.install(&line_edit_clear);
    hook::line_edit_set_limit.install(&line_edit_set_limit);
    hook::line_edit_clear_echo_flag.install(&line_edit_clear_echo_flag);
    hook::line_edit_clear_pending.install(&line_edit_clear_pending);
    hook::line_edit_set_pending.install(&line_edit_set_pending);
    hook::recode_hebrew_3270.install(&recode_hebrew_3270);
    hook::run_local_function.install(&run_local_function);
    hook::send_text_as_keys.install(&send_text_as_keys);
    hook::emulate_host_data.install([](const char* data, int length) {
        emulate_host_data(reinterpret_cast<const uint8_t*>(data), length);
    });
    hook::overstrike_end.install(&overstrike_end);
    hook::overstrike_backspace.install(&overstrike_backspace);
    hook::clipboard_put_text.install(&clipboard_put_text);
    hook::clipboard_get_text.install(&clipboard_get_text);
    hook::text_buffer_size.install(&text_buffer_size);
    hook::rect_text_length.install(&rect_text_length);
    // The requests' buffers are sized by text_buffer_size, rect_text_length and the length.
    hook::get_rect_text.install([](int r1, int c1, int r2, int c2, char* buffer) {
        get_rect_text(r1, c1, r2, c2, buffer, text_buffer_size(r1, c1, r2, c2));
    });
    hook::get_stream_text.install([](int r1, int c1, int r2, int c2, char* buffer) {
        get_stream_text(r1, c1, r2, c2, buffer, rect_text_length(r1, c1, r2, c2));
    });
    hook::read_field_text.install([](int row, int col, int length, char* buffer) {
        read_field_text(row, col, length, buffer, length > 0 ? length + 1 : 1);
    });
    hook::locate_field_text.install([](int* row, int* col, int field, int unprotected_only) {
        return locate_field_text(row, col, field, unprotected_only != 0);
    });
    // Screen operations, control characters, history and repaint.
    hook::scroll_region_up_plain.install(&scroll_region_up_plain);

    // Session, connection core, idle receive and wait loops.
    hook::session_read.install(&session_read);
    hook::session_disconnect.install(&session_disconnect);
    hook::is_session_connected.install(&is_session_connected);
    hook::get_child_marker_text.install(&get_child_marker_text);
    hook::session_get_slot_index.install(&session_get_slot_index);
    hook::session_destroy.install(&session_destroy);
    hook::session_connection_params.install(
        [](Session* session) { return session ? &session->params : nullptr; });
    hook::session_reset_device_negotiation.install([](Session* session) {
        if (session) {
            session->device_name[0] = 0;
            session->pool_counter = 0;
            session->pool_option = 0;
        }
    });
    hook::session_send_break.install([](Session* session) { session_send_break(session); });
    hook::session_send_abort_output.install(
        [](Session* session) { session_send_abort_output(session); });
    hook::session_set_rts.install([](Session* session, int on) { session_set_rts(session, on); });
    hook::session_set_dtr.install([](Session* session, int on) { session_set_dtr(session, on); });
    hook::sys_on_socket_event.install(&sys_on_socket_event);
    hook::sys_on_session_closed.install(&sys_on_session_closed);
    hook::sys_set_ehllapi_attached.install(&sys_set_ehllapi_attached);
    hook::sys_wait_for_string.install(&sys_wait_for_string);
    hook::sys_wait_host_ready.install(&sys_wait_host_ready);
    hook::sys_wait_keyboard_unlock.install(&sys_wait_keyboard_unlock);
    hook::sys_wait_mode_clear.install(&sys_wait_mode_clear);
    hook::session_send_window_size.install(
        [](Session* session) { session_send_window_size(session); });
    hook::history_reset.install([] { history_reset(history_object()); });
    hook::history_set_capacity.install(
        [](int code) { history_set_capacity(history_object(), code); });
    hook::history_rewind.install([] { history_rewind(history_object()); });
    hook::lines_back.install([] { return history_lines_back(history_object()); });
    hook::history_mark_position.install([] { history_mark_position(history_object()); });
    hook::history_next_line.install([] { history_next_line(history_object()); });
    hook::history_load_line.install([](int32_t* codes, uint8_t* attrs, int width) {
        history_load_line(history_object(), codes, attrs, width);
    });
    hook::scroll_into_history.install(&scroll_into_history);
    hook::repaint_cells.install(&repaint_cells);
    hook::repaint_range.install(&repaint_range);
    hook::repaint_screen.install(&repaint_screen);
    hook::refresh_screen.install(&refresh_screen);
    hook::refresh_window.install(&refresh_window);
    hook::go_to_page.install(&go_to_page);
    hook::scroll_display_rect.install(&scroll_display_rect);
    hook::layout_screen.install(&layout_screen);

    // Setup files, command line, shared session table and small engine services.
    hook::load_setup_file.install(&load_setup_file);
    hook::get_oem_code.install(&get_oem_code);
    hook::get_quenmar_mode.install(&get_quenmar_mode);
    // The hook's callers hand a buffer with room for the product title after their text.
    hook::build_product_title.install([](char* buffer, int registered) {
        if (buffer)
            build_product_title(buffer, std::strlen(buffer) + PRODUCT_TITLE_MAX + 1, registered);
    });
    hook::update_session_title.install(&update_session_title);
    hook::refresh_session_status.install(&refresh_session_status);
    hook::shm_set_slot_name.install(&shm_set_slot_name);
    hook::shm_set_slot_status.install(&shm_set_slot_status);
    hook::shm_clear_slot.install(&shm_clear_slot);
    hook::shm_get_slot_pid.install(&shm_get_slot_pid);
    hook::signal_all_sessions.install(&signal_all_sessions);
    hook::start_file_transfer.install(&start_file_transfer);
    hook::draw_printer_session_panel.install(&draw_printer_session_panel);
    hook::sys_get_desktop_available_size.install(&desktop_available_size_of_screen);
    hook::save_setup_file.install([](const char* name) { return save_setup_file(name) ? 1 : 0; });
    hook::session_create.install(&session_create);
    hook::session_get_current_host.install(&session_get_current_host);
    hook::session_get_device_name.install(&session_get_device_name);

    // Keyboard: key tables, key processing and dispatch.
    hook::local_function.install(&local_function);
    hook::kbd_dispatch_key.install(&kbd_dispatch_key);
    hook::kbd_reset_key_table.install([] { kbd_reset_key_table(get_keyboard()); });
    hook::kbd_reset_key.install([](int index) { kbd_reset_key(get_keyboard(), index); });
    hook::kbd_set_key_code.install(
        [](int index, int code) { kbd_set_key_code(get_keyboard(), index, code); });
    hook::kbd_set_key_script_file.install([](int index, const char* text) {
        kbd_set_key_script_file(get_keyboard(), index, text);
    });
    hook::kbd_set_key_script_command.install([](int index, const char* text) {
        kbd_set_key_script_command(get_keyboard(), index, text);
    });
    hook::kbd_set_key_action_flag.install(&kbd_set_key_action_flag);
    hook::kbd_set_use_alt_key_up.install(&kbd_set_use_alt_key_up);
    // Layouts, keyboard files, user-defined keys, programmable strings and macros.
    hook::kbd_set_pc_function_keys_both.install(
        [] { kbd_set_pc_function_keys_both(get_keyboard()); });
    hook::kbd_set_lk450_function_keys_both.install(
        [] { kbd_set_lk450_function_keys_both(get_keyboard()); });
    hook::kbd_load_default_layout_wrap.install(&kbd_load_default_layout_wrap);
    hook::kbd_save_keyboard_file_in.install([](const char* path, const char* extension) {
        return kbd_save_keyboard_file_in(get_keyboard(), path, extension);
    });
    hook::kbd_run_keyboard_file.install(&kbd_run_keyboard_file);
    hook::kbd_set_scan_code_file.install(&kbd_set_scan_code_file);
    hook::kbd_reset_udk.install(&kbd_reset_udk);
    hook::kbd_macro_reset.install(&kbd_macro_reset);
    hook::kbd_udk_get.install(&kbd_udk_get);
    hook::kbd_udk_dispatch.install(&kbd_udk_dispatch);
    hook::kbd_udk_define.install(&kbd_udk_define);
    hook::kbd_udk_is_active.install([] { return kbd_udk_is_active(get_keyboard()); });
    hook::kbd_set_lock_key_style.install(&kbd_set_lock_key_style);
    hook::kbd_set_answerback_string.install(&kbd_set_answerback_string);
    hook::kbd_get_answerback_string.install(&kbd_get_answerback_string);
    hook::kbd_macro_begin_define.install(&kbd_macro_begin_define);
    hook::kbd_macro_store_from_host.install(&kbd_macro_store_from_host);
    hook::kbd_macro_invoke.install(&kbd_macro_invoke);
    hook::kbd_macro_free_space.install([] {
        const MacroStore* store = kbd_macro_store_object();
        return store ? kbd_macro_free_space(store) : -1;
    });

    // ANSI emulations: the parser, dispatch, screen actions, reports and class resets.
    hook::ansi_host_char.install(&ansi_host_char);
    hook::ansi_take_sequence_run.install(&ansi_take_sequence_run);
    hook::handle_control_char.install(&handle_control_char);
    hook::csi_execute_text.install(&csi_execute_text);
    hook::in_escape_or_program.install(&in_escape_or_program);
    hook::clear_escape_pending.install(&clear_escape_pending);
    hook::set_escape_pending.install(&set_escape_pending);
    hook::select_escape_kind.install(&select_escape_kind);
    hook::seq_select_kind.install(&seq_select_kind);
    hook::seq_string_kind.install(&seq_string_kind);
    hook::seq_clear_cursor_address.install(&seq_clear_cursor_address);
    hook::clear_sequence_flags.install(&clear_sequence_flags);
    hook::reset_vt_parser_state.install(&reset_ansi_parser);
    hook::forget_selected_area.install(&clear_selected_area_start);
    hook::reset_screen_geometry.install(&reset_screen_geometry);
    hook::apply_column_count.install(&apply_column_count);
    hook::clear_screen_reset_geometry.install(&clear_screen_reset_geometry);
    hook::keep_column_in_view.install(&keep_column_in_view);
    hook::set_status_line_type.install(&set_status_line_type);
    hook::reset_scroll_region.install(&reset_scroll_region);
    hook::reset_side_margins.install(&reset_side_margins);
    hook::vt_reset.install(&vt_reset);
    hook::sco_ansi_reset.install(&sco_ansi_reset);
    hook::at386_reset.install(&at386_reset);
    hook::siemens_reset.install(&siemens_reset);

    // Telnet protocol, TLS, NS/VT, trace and capture.
    hook::telnet_send.install(&telnet_send);
    hook::telnet_receive.install(&telnet_receive);
    hook::telnet_send_break.install(&telnet_send_break);
    hook::telnet_send_interrupt.install(&telnet_send_interrupt);
    hook::telnet_send_abort_output.install(&telnet_send_abort_output);
    hook::telnet_send_nop.install(&telnet_send_nop);
    hook::telnet_send_naws.install(&telnet_send_naws);
    hook::telnet_begin_binary.install(&telnet_begin_binary);
    hook::telnet_end_binary.install(&telnet_end_binary);
    hook::terminal_type_name.install(&terminal_type_name);
    hook::ssl_call_init.install(&ssl_call_init);
    hook::ssl_call_cleanup.install(&ssl_call_cleanup);
    hook::ssl_call_free.install(&ssl_call_free);
    hook::nsvt_connect.install(&nsvt_connect);
    hook::nsvt_disconnect.install(&nsvt_disconnect);
    hook::nsvt_read.install(&nsvt_read);
    hook::nsvt_session_write.install(&nsvt_session_write);
    hook::nsvt_send_break.install(&nsvt_send_break);
    hook::nsvt_send_control.install(&nsvt_send_control);
    hook::capture_data.install(&capture_data);
    hook::tcpip_log_data.install(&tcpip_log_data);
    hook::trace_write.install(&trace_write);

    // Quit, shutdown and window services.
    hook::sys_request_quit.install(&sys_request_quit);
    hook::sys_get_quit_requested.install(&sys_get_quit_requested);
    hook::sys_close_main_window.install(&sys_close_main_window);
    hook::sys_set_exit_code.install(&sys_set_exit_code);
    hook::sys_get_session_index.install(&sys_get_session_index);
    hook::sys_set_session_index.install(&sys_set_session_index);
    hook::sys_set_session_started.install(&sys_set_session_started);
    hook::sys_set_session_active.install(&sys_set_session_active);
    hook::sys_get_session_active.install(&sys_get_session_active);
    hook::sys_set_window_position.install(&sys_set_window_position);
    hook::sys_set_window_size.install(&sys_set_window_size);
    hook::sys_set_window_maximized.install(&sys_set_window_maximized);
    hook::sys_get_window_geometry.install(&sys_get_window_geometry);
    hook::window_set_geometry.install(&window_set_geometry);
    hook::window_maximize.install(&window_maximize);
    hook::sys_open_keyboard_file.install(&sys_open_keyboard_file);
    hook::sys_open_tapdeck_file.install(&sys_open_tapdeck_file);
    hook::sys_translate_to_host.install(&sys_translate_to_host);
    hook::sys_translate_from_host.install(&sys_translate_from_host);
    hook::sys_set_mouse_control.install(&sys_set_mouse_control);
    hook::sys_beep.install(&sys_beep);
    hook::sys_beep_unless_silent.install(&sys_beep_unless_silent);
}
