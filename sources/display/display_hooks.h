// The hook slots that the display side calls (the message dispatcher, keyboard, status line,
// window layout, idle receive and wait loops) and that no lower library calls.
// A slot is declared once, with the lowest library that calls it; install_core_hooks()
// (sources/wiring/core_hooks.cpp) installs the functions behind them.
#pragma once

#include <cstdint>

#include "settings/hooks.h"

struct FontTable;
struct Session;

namespace hook {
// Message boxes and the windowing side's services for the core
extern Hook<void()> sys_request_quit;
// HP display memory moves of the history bar while the memory is locked
extern Hook<void()> hp_roll_up;
extern Hook<void()> hp_roll_down;
extern Hook<void()> hp_next_page;
extern Hook<void()> hp_previous_page;
// Message dispatcher: the operations that requests carry out in other modules
extern Hook<int(const char*, int)> load_setup_file;
extern Hook<void(char*, int)> pc_bytes_to_ebcdic;
extern Hook<void(const char*, int)> emulate_host_data;
extern Hook<int()> get_write_row;
extern Hook<int()> get_write_col;
extern Hook<void(int, int)> set_write_position;
extern Hook<void(int, int, int)> color_set_slot_request;
extern Hook<int(const void*, const char*, const char*, char*, int)> askInputLine;
extern Hook<void(int)> sys_set_session_started;
extern Hook<void(int)> sys_set_session_active;
extern Hook<int()> sys_get_session_active;
extern Hook<void()> overstrike_end;
extern Hook<void()> tandem_return_to_conversational;
extern Hook<void()> reverse_screen_direction;
extern Hook<void(int, int, int, int, char*)> get_rect_text;
extern Hook<void(int, int, int, int, char*)> get_stream_text;
extern Hook<void(int, int, int, char*)> read_field_text;
extern Hook<int(int, int, int, int)> text_buffer_size;
extern Hook<int(int, int, int, int)> rect_text_length;
extern Hook<int(int*, int*, int, int)> locate_field_text;
extern Hook<void(int, int, const char*, const char*)> func_button_set;
extern Hook<void(int)> func_set_rows;
extern Hook<void()> tapdeck_update_begin;
extern Hook<void()> tapdeck_update_end;
extern Hook<void(int, int, const char*, const char*)> tapdeck_cell_set;
extern Hook<void(int)> tapdeck_set_rows;
extern Hook<void(int)> tapdeck_set_cols;
extern Hook<void(int, int)> tapdeck_set_size;
extern Hook<void(int, int)> tapdeck_set_pos;
extern Hook<int(int, const char*, int, int, int)> sys_wait_for_string;
extern Hook<int(int)> sys_wait_host_ready;
extern Hook<int(int)> sys_wait_keyboard_unlock;
extern Hook<int()> sys_wait_mode_clear;
extern Hook<void(int)> run_local_function;
extern Hook<void(const char*, int)> send_text_as_keys;
extern Hook<int(Session*, char*, int, int*, int*)> session_read;
extern Hook<int(int, const char*, int)> start_file_transfer;
extern Hook<void(const char*, int)> ascii_send_file;
extern Hook<void(const char*, int, int, int)> ascii_receive_file;
extern Hook<void()> stop_ascii_receive;
extern Hook<void(int, int, const char*, int)> ibm_type_string;
extern Hook<void(char*, int)> sys_translate_to_host;
extern Hook<void(char*, int)> sys_translate_from_host;
extern Hook<void()> clear_screen;
extern Hook<void(const void*)> sys_close_main_window;
extern Hook<void(int)> removeMenuItem;
extern Hook<void(Session*, int)> session_set_rts;
extern Hook<void(Session*, int)> session_set_dtr;
extern Hook<void(Session*)> session_send_break;
extern Hook<void(Session*)> session_send_abort_output;
extern Hook<int(const char*)> printer_print_file;
extern Hook<void()> print_screen_or_selection;
extern Hook<void(int)> sys_set_print_to_printer;
extern Hook<int()> sys_get_print_to_printer;
extern Hook<void()> toggle_auto_print;
extern Hook<void(const char*)> ibm_add_transparent_header;
extern Hook<void(const char*)> ibm_add_transparent_trailer;
extern Hook<void(int, int, const char*)> ibm_add_transparent_header_at;
extern Hook<void(const char*)> ibm_set_sysreq_text;
extern Hook<int(const char*, int)> prt_load_file;
extern Hook<void(int)> printer_set_left_margin;
extern Hook<void(void*)> getAdvPrinterSettings;
extern Hook<int(const void*, int)> main_window_command;
extern Hook<void(int)> sys_set_menu_bar_mode;
extern Hook<void(char*)> sys_get_answerback;
extern Hook<void(const char*, int)> clipboard_put_text;
extern Hook<char*(int)> clipboard_get_text;
extern Hook<void(int, int)> paste_text;
extern Hook<void(const char*)> sys_open_keyboard_file;
extern Hook<void(const char*)> sys_open_tapdeck_file;
extern Hook<void(int)> kbd_reset_key;
extern Hook<void(int, int)> kbd_set_key_code;
extern Hook<void(int, const char*)> kbd_set_key_script_file;
extern Hook<void(int, const char*)> kbd_set_key_script_command;
extern Hook<void(int, bool)> kbd_set_key_action_flag;
extern Hook<void(bool)> kbd_set_use_alt_key_up;
extern Hook<void(bool)> sys_set_mouse_control;
extern Hook<void(int)> sys_set_ehllapi_attached;
extern Hook<void(bool)> wyse_set_line_refresh_key;
extern Hook<void(int)> set_wait_timer_seconds;
extern Hook<void(bool)> start_keepalive_timer;
extern Hook<void(bool)> set_mouse_button_state;
extern Hook<int(void*)> sys_run_dialog_request;
extern Hook<void(const void*, intptr_t, intptr_t)> sys_on_session_closed;
extern Hook<void(const void*, intptr_t, intptr_t)> sys_on_socket_event;
extern Hook<void()> updateConnectAction;
extern Hook<void()> update_connect_menu;
// Trace, capture and the status line (mask, on)
extern Hook<void()> status_update_clock;
// Scripts, emulations, printing and transfers
extern Hook<void()> indfile_check_timeout;
extern Hook<bool()> sel_autoscroll_tick;
extern Hook<int(const char*)> save_setup_file;
// Main window and window services
extern Hook<void(int)> after_connect;
extern Hook<void()> slotCommunicationConnect;
extern Hook<int()> confirm_exit;
extern Hook<bool()> sys_get_quit_requested;
extern Hook<void(int)> sys_set_exit_code;
// Window layout and fonts
extern Hook<FontTable*()> sys_get_display_font;
extern Hook<FontTable*()> printer_get_font_table;
// IBM and HP emulation
extern Hook<int(int, int)> ibm_offset_in_field;
extern Hook<int(int, int, int)> ibm_foreground_color;
extern Hook<int(int, int, int)> ibm_background_color;
extern Hook<int(int, int)> ibm_5250_attribute_byte;
extern Hook<bool()> ibm_show_mouse_regions;
extern Hook<void()> ibm_clear_mouse_regions;
extern Hook<void()> ibm_printer_reset_state;
extern Hook<int(int, int, int)> hp_cell_decoration;
// Hotspots and auxiliary devices
extern Hook<bool()> hotspot_get_highlight_attr;
extern Hook<void()> delete_aux_device1;
extern Hook<void()> delete_aux_device2;
// The shared session table
extern Hook<int(int)> shm_get_slot_pid;
extern Hook<void(int)> switch_to_session_pid;
// Session, capture and scripts
extern Hook<int(Session*, int)> session_auto_reconnect;
extern Hook<bool()> is_capture_keys_on;
extern Hook<void(int, int)> capture_key;
extern Hook<void(const char*)> capture_key_data;
extern Hook<void()> noop_key_hook;
extern Hook<void(int)> record_key;
extern Hook<void()> sys_beep_unless_silent;
// Key handlers of the other emulation classes
extern Hook<int(int, int, int)> wyse_key_code_lookup;
extern Hook<void()> wyse_show_label_line;
extern Hook<void(int, int)> ansi_key;
extern Hook<void(int, int)> dg_key;
extern Hook<void(int, int)> wyse_key;
extern Hook<void(int, int, int)> ibm_key;
extern Hook<void(int, int)> tandem_key;
extern Hook<void(int, int)> hp_key;
extern Hook<void(int, int)> ibm3151_key;
// User-defined keys, programmable strings and ASCII send
extern Hook<int(int, char*)> kbd_udk_get;
extern Hook<const char*(int)> kbd_get_answerback_string;
// Local functions: sessions, selection, recording, the menu bar, the Data General, Tandem,
// HP and IBM emulations
extern Hook<void()> switch_to_next_session;
extern Hook<void()> switch_to_previous_session;
extern Hook<void()> record_play;
extern Hook<void()> sel_select_all;
extern Hook<void()> sel_clear;
extern Hook<void(int)> sel_copy_to_clipboard;
extern Hook<void(int)> sel_copy_and_clear;
extern Hook<void()> dg_cycle_cursor_type;
extern Hook<void(bool)> dg_set_wrapped_keys;
extern Hook<bool()> dg_wrapped_keys;
extern Hook<void()> tandem_show_state;
extern Hook<void()> ibm_local_clear;
extern Hook<void()> ibm_local_clear_alternate;
extern Hook<void()> ibm_disable_alternate_size;
extern Hook<void()> sys_toggle_menu_bar;
extern Hook<void(bool)> hp_set_push_mode;
// Scripts
extern Hook<void()> script_request_stop;
extern Hook<void()> script_delete_interp;
// Transfers and printing
extern Hook<void()> ascii_recv_stop;
extern Hook<void()> clear_capture_on;
extern Hook<void()> printer_end_job;
extern Hook<void()> prt_free_strings;
// EHLLAPI: ends the waiting requests whose time has come and runs the next request addressed
// to this instance in the shared session table
extern Hook<void()> ehllapi_serve_next;
// The transfer engines behind the transfer front end. The starts answer 1 when the transfer
// started (Kermit, IND$FILE) or ended well (X/Y/ZMODEM, which run inside the call).
extern Hook<int(const char*)> kermit_send_file;
extern Hook<int(const char*)> kermit_receive_file;
extern Hook<int(const char*, const char*)> kermit_get_file;
extern Hook<void()> kermit_abort;
extern Hook<void()> kermit_check_timeout;
extern Hook<int(int, const char*)> zm_start_send;
extern Hook<int(int, const char*, int)> zm_start_receive;
extern Hook<void()> zm_request_abort;
// Why the last X/Y/ZMODEM transfer failed, for the end notice.
extern Hook<const char*()> zm_last_error;
// The files of the last receive that did not arrive, with the reasons ("" when none).
extern Hook<const char*()> zm_skip_note;
// Where the files of the last receive went ("" when none arrived).
extern Hook<const char*()> zm_place_note;
extern Hook<int(int, int)> indfile_start;
extern Hook<void()> indfile_finish;
// Mouse selection, hotspots and mouse actions: the IBM mouse regions, cursor, fields and
// typing, the HP and Tandem mouse calls, the function-key bar, the locator, script recording,
// the script language's list splitting and the menu commands
extern Hook<int(int, int)> ibm_click_mouse_region;
extern Hook<int(int, int, int*, int*)> ibm_find_mouse_region;
extern Hook<void(int, int)> ibm_set_cursor;
extern Hook<bool()> ibm_mouse_input_allowed;
extern Hook<void()> ibm_update_direction_modes;
extern Hook<void(int)> ibm_set_modified;
extern Hook<bool(int, int)> ibm_is_detectable_field_at;
extern Hook<void(int, int)> hp_mouse_leave_push;
extern Hook<bool(int, int)> hp_mouse_cursor_request;
extern Hook<int(int, int)> hp_field_edge_mark;
extern Hook<bool(int, int)> tandem_is_protected;
extern Hook<void(int)> func_button_hit;
extern Hook<void(int)> func_button_edit;
extern Hook<bool(int, int, int, int)> send_locator_report;
extern Hook<void(int, int, const char*, int)> record_paste;
extern Hook<void(int, int)> record_cursor;
// Finds the first element of a list text (its start, length, whether braced, and where the next
// one starts); 0, or 1 when the text is no valid list.
extern Hook<int(const char*, const char**, const char**, int*, int*)> TclFindElement;
extern Hook<bool(int)> menu_command_exists;
// The current session, which the status line asks whether it is connected
extern Hook<Session*()> get_current_session;
}  // namespace hook
