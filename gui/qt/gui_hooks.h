// The hook slots that only the windowing side calls: its menus, the terminal canvas's mouse
// actions and the services of modules that are not built yet.
// A slot is declared once, with the lowest library that calls it; install_core_hooks()
// (sources/wiring/core_hooks.cpp) installs the functions behind them.
#pragma once

#include "settings/hooks.h"

struct Session;

namespace hook {
// Scripts
extern Hook<void()> record_connection_preamble;
extern Hook<void()> ehllapi_init_color_maps;
extern Hook<void(int)> ehllapi_note_close_request;
// Transfers and printing
extern Hook<void(const char*)> ascii_set_send_folder;
// IBM emulation and the serial line
extern Hook<int()> ibm_3270_response_time;
extern Hook<void(Session*, bool)> session_serial_flow_hook;
// Menus and tool bar
extern Hook<void(int)> sys_set_toolbar_mode;
extern Hook<void()> sys_update_font_menu;
extern Hook<void()> update_all_menu_states;
// The custom tool-bar lists of the tool-bar file, by group: how many items, and the item code at
// an index
extern Hook<int(int)> get_toolbar_item_count;
extern Hook<int(int, int)> get_toolbar_item;
// The main window's commands: selection and clipboard, function buttons, printing, the text
// transfer, the Hebrew typing mode, the IBM field scan and the commands' own hooks
extern Hook<int(const char*)> sel_copy_to_file;
extern Hook<int(const char*, int)> func_write_file;
extern Hook<void()> print_form_feed;
extern Hook<void()> print_line_feed;
extern Hook<int(const char*, int, int, int)> ascii_recv_start;
extern Hook<int(const char*, int)> ascii_send_start;
extern Hook<bool()> zm_is_active;
extern Hook<void(int)> kbd_set_hebrew_mode;
extern Hook<void()> ibm_write_position_to_cursor;
extern Hook<bool()> ibm_cursor_in_numeric_field;
extern Hook<bool()> ibm_5250_cursor_in_numeric_field;
extern Hook<void()> ibm_rescan_screen;
extern Hook<void(const void*, int)> menu_command_hook;
// Mouse actions and the selection, at canvas pixels x, y
extern Hook<void(int, int)> mouse_left_press;
extern Hook<void(int, int)> mouse_right_press;
extern Hook<void(int, int)> mouse_left_release;
extern Hook<void(int, int)> mouse_right_release;
extern Hook<void(int, int)> mouse_left_double_click;
extern Hook<void(int, int)> mouse_right_double_click;
extern Hook<void(int, int)> mouse_move_event;
}  // namespace hook
