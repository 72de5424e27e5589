#include "gui/qt/gui_hooks.h"

namespace hook {

// Scripts
Hook<void()> record_connection_preamble{"record_connection_preamble"};
Hook<void()> ehllapi_init_color_maps{"ehllapi_init_color_maps"};
Hook<void(int)> ehllapi_note_close_request{"ehllapi_note_close_request"};
// Transfers and printing
Hook<void(const char*)> ascii_set_send_folder{"ascii_set_send_folder"};
// IBM emulation and the serial line
Hook<int()> ibm_3270_response_time{"ibm_3270_response_time"};
Hook<void(Session*, bool)> session_serial_flow_hook{"session_serial_flow_hook"};
// Menus and tool bar
Hook<void(int)> sys_set_toolbar_mode{"sys_set_toolbar_mode"};
Hook<void()> sys_update_font_menu{"sys_update_font_menu"};
Hook<void()> update_all_menu_states{"update_all_menu_states"};
Hook<int(int)> get_toolbar_item_count{"get_toolbar_item_count"};
Hook<int(int, int)> get_toolbar_item{"get_toolbar_item"};
// The main window's commands
Hook<int(const char*)> sel_copy_to_file{"sel_copy_to_file"};
Hook<int(const char*, int)> func_write_file{"func_write_file"};
Hook<void()> print_form_feed{"print_form_feed"};
Hook<void()> print_line_feed{"print_line_feed"};
Hook<int(const char*, int, int, int)> ascii_recv_start{"ascii_recv_start"};
Hook<int(const char*, int)> ascii_send_start{"ascii_send_start"};
Hook<bool()> zm_is_active{"zm_is_active"};
Hook<void(int)> kbd_set_hebrew_mode{"kbd_set_hebrew_mode"};
Hook<void()> ibm_write_position_to_cursor{"ibm_write_position_to_cursor"};
Hook<bool()> ibm_cursor_in_numeric_field{"ibm_cursor_in_numeric_field"};
Hook<bool()> ibm_5250_cursor_in_numeric_field{"ibm_5250_cursor_in_numeric_field"};
Hook<void()> ibm_rescan_screen{"ibm_rescan_screen"};
Hook<void(const void*, int)> menu_command_hook{"menu_command_hook"};
// Mouse actions and the selection, at canvas pixels x, y
Hook<void(int, int)> mouse_left_press{"mouse_left_press"};
Hook<void(int, int)> mouse_right_press{"mouse_right_press"};
Hook<void(int, int)> mouse_left_release{"mouse_left_release"};
Hook<void(int, int)> mouse_right_release{"mouse_right_release"};
Hook<void(int, int)> mouse_left_double_click{"mouse_left_double_click"};
Hook<void(int, int)> mouse_right_double_click{"mouse_right_double_click"};
Hook<void(int, int)> mouse_move_event{"mouse_move_event"};

}  // namespace hook
