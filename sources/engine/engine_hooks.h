// The hook slots that the terminal engine calls (the receive and send roads, the screen model,
// history and repaint), and those the libraries above it share with it.
// A slot is declared once, with the lowest library that calls it; install_core_hooks()
// (sources/wiring/core_hooks.cpp) installs the functions behind them.
#pragma once

#include <cstdint>

#include "settings/hooks.h"

class QPainter;
struct AuxDevice;
struct Session;

namespace hook {
// Character sets
extern Hook<bool(int)> is_vt2xx_class;
// Message boxes and the windowing side's services for the core
extern Hook<bool(Session*)> is_session_connected;
extern Hook<int(int)> get_term_mode;
extern Hook<void()> ibm_end_of_record;
// Screen geometry and cursor
extern Hook<void(int, int)> move_cursor;
extern Hook<int()> get_scroll_top;
extern Hook<void()> reset_side_margins;
extern Hook<int()> get_active_page;
extern Hook<int()> get_display_page;
extern Hook<void(int)> set_display_page;
extern Hook<void(int)> go_to_page;
extern Hook<void()> save_cursor;
extern Hook<void()> begin_screen_update;
extern Hook<void()> end_screen_update;
extern Hook<void(int)> redraw_cursor_for_mode;
// Screen planes, rendition and repaint
extern Hook<void()> erase_buffer;
extern Hook<void(int, int, int, int)> erase_rect;
extern Hook<int()> get_cur_attr;
extern Hook<void(int)> cur_attr;
extern Hook<void()> clear_cur_attr;
extern Hook<void()> reset_cur_colors;
extern Hook<int(int)> exchange_batch_flag;
extern Hook<void()> refresh_screen;
extern Hook<void()> refresh_screen_whole;
// History
extern Hook<void(int, int)> scroll_into_history;
extern Hook<void(int)> history_set_capacity;
extern Hook<int()> lines_back;
extern Hook<void()> history_mark_position;
extern Hook<void()> history_next_line;
extern Hook<void(int32_t*, uint8_t*, int)> history_load_line;
extern Hook<void()> history_reset;
// Character sets and code tables
extern Hook<void()> select_nrc_tables;
// Emulation class and parser
extern Hook<void()> switch_emulation_class;
extern Hook<bool(int)> is_ibm_class;
extern Hook<void()> escape_reset;
extern Hook<void()> clear_parameters;
extern Hook<void()> clear_sequence_flags;
extern Hook<void()> forget_selected_area;
// Emulation services
extern Hook<void(int)> hp_mode_key_changed;
extern Hook<void()> hp_reset;
extern Hook<void()> tandem_show_status;
extern Hook<void()> tandem_enter_block;
extern Hook<void()> tandem_enter_conversational;
extern Hook<void(bool)> open_or_close_print_job;
extern Hook<void()> line_edit_clear;
extern Hook<void(int)> line_edit_set_limit;
extern Hook<void()> line_edit_clear_echo_flag;
extern Hook<void()> line_edit_clear_pending;
extern Hook<void()> line_edit_set_pending;
// IBM emulation
extern Hook<void()> ibm_create_format_table;
extern Hook<void(int, int, int, int)> recode_hebrew_3270;
extern Hook<void()> ibm_apply_field_reverse;
extern Hook<void(int)> ibm_reset_terminal;
extern Hook<void()> ibm_rescan_and_repaint;
extern Hook<void()> ehllapi_note_oia_update;
extern Hook<void()> record_wait_system;
// Display bracket, status line and menus
extern Hook<void(int)> status_field_changed_by_host;
extern Hook<void(const char*)> status_set_message;
extern Hook<void()> status_start_clock;
extern Hook<int()> host_status_line_buffer_row;
extern Hook<void(int, bool)> sys_check_menu_item;
extern Hook<void(int, const char*)> sys_set_menu_item_text;
extern Hook<void(int, bool)> sys_set_toggle_checked;
extern Hook<void(int, const char*)> sys_set_toggle_text;
extern Hook<void()> updateDirectionIcon;
extern Hook<void()> sys_apply_ui_language;
extern Hook<void()> sys_beep;
extern Hook<int()> sys_get_session_index;
extern Hook<void(int)> kbd_lock_mode_hook;
extern Hook<void(int)> sys_term_mode_hook;
// Window layout, fonts and scroll bars
extern Hook<void(int, int)> sys_scroll_to;
extern Hook<void()> sys_update_vscroll_range;
// Keyboard, selection and colours
extern Hook<void()> kbd_set_pc_function_keys_both;
extern Hook<void()> kbd_set_lk450_function_keys_both;
extern Hook<void()> sel_end_drag;
// Timers and printing
extern Hook<void()> restart_inactivity_timer;
extern Hook<void(int)> set_mode_timer_seconds;
// Session, session table and auxiliary devices
extern Hook<void(int, int)> shm_set_slot_status;
extern Hook<bool(AuxDevice*)> aux_enable_read;
extern Hook<void(AuxDevice*)> aux_disable_read;
extern Hook<bool(AuxDevice*)> aux_is_connected;
// Message dispatcher: the operations that requests carry out in other modules
extern Hook<void()> func_bar_redraw;
extern Hook<void()> updateForEmulation;
// Host-data front end and parser
extern Hook<void()> clear_pending_wrap;
extern Hook<void()> reset_vt_parser_state;
// Repaint, cursor drawing and scroll bars
extern Hook<void(int, int, int, int, bool)> repaint_cells;
extern Hook<void(int, int, int, int)> repaint_range;
extern Hook<void(int, int)> keep_column_in_view;
extern Hook<void()> clear_screen_reset_geometry;
extern Hook<void(int)> set_status_line_type;
extern Hook<void(int, int)> sys_on_vscroll;
extern Hook<void(int, int)> sys_on_hscroll;
extern Hook<void(int, int, int, int)> sys_update_cursor_rect;
// Draws a line on the window's painter in the foreground colour of a colour slot.
extern Hook<void(int, int, int, int, int)> sys_draw_line;
extern Hook<void()> sys_update_view_menu;
extern Hook<void()> status_clear_changed_marks;
// Colour table
extern Hook<int()> color_normal_attr_byte;
extern Hook<bool()> color_screen_uses_palette;
// Class resets of the emulations
extern Hook<void()> vt_reset;
extern Hook<void()> dg_reset;
extern Hook<void()> sco_ansi_reset;
extern Hook<void()> at386_reset;
extern Hook<void()> wyse_reset;
extern Hook<void()> ibm_reset;
extern Hook<void()> siemens_reset;
extern Hook<void()> tandem_reset;
extern Hook<void()> ibm3151_reset;
extern Hook<void()> hp_leave_block_mode;
// Keyboard and function buttons
extern Hook<void()> kbd_load_default_layout_wrap;
extern Hook<void()> kbd_reset_udk;
extern Hook<void()> func_clear_all;
extern Hook<void(int, int)> func_load_for_emulation;
// Main window and session
extern Hook<void()> refreshMenus;
extern Hook<void()> serial_line_after_connect;
extern Hook<int(int)> get_session_param;
// Whether what is typed now answers the SSH client's own questions (no echo, trace or record).
extern Hook<bool()> is_typed_input_secret;
extern Hook<void(int, int)> set_session_param;
extern Hook<int()> version_code_zero;
// Window side
extern Hook<void(const char*, int)> sys_host_data_hook;
extern Hook<void(int)> local_function;
extern Hook<void(int, int)> kbd_dispatch_key;
extern Hook<void()> status_disable_host_fields;
extern Hook<void()> status_enable_host_fields;
extern Hook<void(bool)> status_set_receiving;
// Parsers of the character-cell emulations and their state
extern Hook<void(int)> ansi_host_char;
extern Hook<int(const uint8_t*, int)> ansi_take_sequence_run;
extern Hook<int(const uint8_t*, int, bool*)> ansi_take_plain_csi;
extern Hook<void(int, int)> dg_host_char;
extern Hook<void(int, int)> wyse_host_char;
extern Hook<void(int)> tandem_host_char;
extern Hook<void(int)> hp_host_char;
extern Hook<void(int, int)> ibm3151_host_char;
extern Hook<void(int)> handle_control_char;
extern Hook<void(const char*, int)> csi_execute_text;
extern Hook<bool()> in_escape_or_program;
extern Hook<void()> clear_escape_pending;
extern Hook<int()> dg_pending_lead;
extern Hook<int()> wyse_pending_lead;
extern Hook<int(const uint8_t*, int)> wyse_take_quiet_command;
extern Hook<int()> ibm3151_pending_lead;
extern Hook<int()> seq_string_kind;
extern Hook<void()> tandem_track_last_line;
extern Hook<void()> tandem_host_eot_enq;
extern Hook<void()> tandem_new_line;
extern Hook<void()> hp_end_of_block;
extern Hook<void()> hp_line_feed;
extern Hook<bool()> hp_reverse_entry;
extern Hook<void(int*, int*)> hp_next_unprotected_field;
extern Hook<bool(int*, int*)> hp_pass_protected_field;
extern Hook<void()> wyse_spread_protect_attributes;
extern Hook<void()> wyse_skip_protected;
// IBM emulation and IND$FILE
extern Hook<int(const uint8_t*, int, bool)> ibm_data_stream_notify;
extern Hook<void(const uint8_t*, int)> ibm_data_stream_input;
extern Hook<void(bool)> ibm_set_host_data_in_progress;
extern Hook<void()> ibm_replay_typeahead;
// The hot-spot scan of the screen (IBM records and character-cell blocks).
extern Hook<void()> ibm_hot_spot_scan;
extern Hook<void(int)> ibm_set_held_byte;
extern Hook<bool()> ibm_is_alternate_size;
extern Hook<void()> ibm_erase_to_default_size;
extern Hook<void()> ibm_erase_to_alternate_size;
extern Hook<void(int, int)> ibm_erase_to_size;
extern Hook<void()> ibm_printer_flush;
extern Hook<void(int*, int*)> ibm_get_print_position;
extern Hook<void(int, int)> ibm_set_print_position;
extern Hook<int(int*, int*, int*)> ibm_next_position;
extern Hook<bool()> ibm_is_unformatted;
extern Hook<void(int*, int*, int, bool)> ibm_nth_field_position;
extern Hook<int(int, int)> ibm_field_data_length;
extern Hook<bool()> indfile_receiving;
extern Hook<int(const uint8_t*, int)> indfile_receive_data;
// File transfers, printing, scripts, trace and the auxiliary device
extern Hook<bool()> kermit_active;
extern Hook<int(const uint8_t*, int)> kermit_receive_data;
extern Hook<bool()> ascii_recv_text_active;
extern Hook<int(const uint8_t*, int)> ascii_recv_data;
extern Hook<void(const uint8_t*, int)> ascii_recv_binary;
extern Hook<void()> ascii_send_pump;
extern Hook<int(int, int)> collect_escape;
extern Hook<int(const uint8_t*, uint8_t*, int)> convert_input_bytes;
extern Hook<void()> printer_clear_escape_state;
extern Hook<void()> record_host_block;
extern Hook<void(const char*, int)> record_send_text;
extern Hook<void(const char*)> trace_write;
extern Hook<int(AuxDevice*, uint8_t*, int)> aux_read;
// Repaint and display geometry
extern Hook<void(int, int, int, int, int, int, bool)> scroll_display_rect;
extern Hook<void()> layout_screen;
// Emulation services that writing cells calls
extern Hook<int(int)> hp_field_left_edge;
extern Hook<bool()> tandem_field_flag;
extern Hook<bool(int)> tandem_is_field_start;
extern Hook<void(int, int)> tandem_field_bounds;
extern Hook<int()> wyse_current_attribute;
extern Hook<int(int, int32_t*, int*)> ibm_transparent_print_char;
extern Hook<void(int)> ibm_advance_print_column;
extern Hook<void(const uint8_t*, int)> printer_write_bytes;
extern Hook<void(bool)> printer_hold_output;
extern Hook<void(const int32_t*, int)> printer_print_line;
// Host-data front end and parser state that the controls reach
extern Hook<bool()> overstrike_backspace;
extern Hook<void()> select_escape_kind;
extern Hook<void(int)> seq_select_kind;
extern Hook<void()> set_escape_pending;
extern Hook<void()> seq_clear_cursor_address;
// Window, colours and neighbours that repainting and refreshing call
extern Hook<int()> sys_get_cell_width_hint;
extern Hook<int()> sys_get_user_font_mode;
extern Hook<bool()> display_is_printing;
extern Hook<void()> sys_redraw_window;
extern Hook<void()> sys_force_recompute_layout;
extern Hook<void()> sys_layout_scroll_bars;
extern Hook<void()> sys_update_hscroll;
extern Hook<void()> sys_update_vscroll;
extern Hook<void(int, int, int, int)> draw_printer_session_panel;
extern Hook<int(int)> color_slot_bg_rgb_default;
extern Hook<void(Session*)> session_send_window_size;
extern Hook<void()> tandem_spread_field_attributes;
// Session facade and auxiliary devices
extern Hook<const char*(Session*)> session_get_device_name;
// File transfers and the IBM printer
extern Hook<int(int, const char*, int)> sys_start_file_transfer;
extern Hook<void()> sys_poll_host;
extern Hook<bool()> ibm_printer_is_active;
extern Hook<int()> ibm_printer_bytes_received;
extern Hook<void()> ibm_printer_reset_bytes_received;
// Local functions: sessions, selection, recording, the menu bar, the Data General, Tandem,
// HP and IBM emulations
extern Hook<void()> kbd_macro_reset;
// Services of the libraries above: the message dispatcher, the window's painter, glyph drawing and the string collector of the control-sequence parser
extern Hook<intptr_t(const void*, uint32_t, intptr_t, intptr_t)> sys_send_message;
extern Hook<QPainter*()> sys_get_painter;
extern Hook<void(QPainter*, int, int, int, int, int, bool, int)> display_draw_glyph;
extern Hook<void(int, bool)> seq_begin_string;
extern Hook<void()> seq_skip_string;
extern Hook<bool()> seq_string_complete;
extern Hook<const char*()> seq_text_start;
}  // namespace hook
