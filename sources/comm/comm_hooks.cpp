#include "comm/comm_hooks.h"

namespace hook {

// Message boxes and the windowing side's services for the core
Hook<void(Session*)> session_disconnect{"session_disconnect"};
Hook<void(Session*)> refresh_session_status{"refresh_session_status"};
Hook<void(int)> host_descriptor_closing{"host_descriptor_closing"};
// Connection parameters: the session's record and its device-name negotiation
// Telnet protocol (send and receive have pass-through stand-ins installed)
Hook<int(Session*, SocketTable*, const uint8_t*, int, int)> telnet_send{"telnet_send"};
Hook<int(Session*, SocketTable*, uint8_t*, int)> telnet_receive{"telnet_receive"};
Hook<int(Session*, SocketTable*)> telnet_send_break{"telnet_send_break"};
Hook<int(Session*, SocketTable*)> telnet_send_interrupt{"telnet_send_interrupt"};
Hook<int(Session*, SocketTable*)> telnet_send_abort_output{"telnet_send_abort_output"};
Hook<int(Session*, SocketTable*, int)> telnet_send_record_response{"telnet_send_record_response"};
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
// Scripts, emulations, printing and transfers
Hook<int(const char*, char*, int)> script_run_command_to_buffer{"script_run_command_to_buffer"};
Hook<void()> script_clear_context{"script_clear_context"};
Hook<void()> ascii_send_stop{"ascii_send_stop"};
Hook<void()> printer_close_job{"printer_close_job"};
// Main window and window services
Hook<void()> sys_close_connection_window{"sys_close_connection_window"};
Hook<void()> sys_reset_screen_for_connect{"sys_reset_screen_for_connect"};
// Session facade and auxiliary devices
Hook<const char*(Session*)> session_get_current_host{"session_get_current_host"};
// Main window: placement, window services, menus and fonts
Hook<void(int, bool)> sys_enable_menu_item{"sys_enable_menu_item"};
// Printer and host-key tables
Hook<int(int, uint8_t*, int)> printer_model_entry{"printer_model_entry"};
Hook<const char*(int)> host_key_name{"host_key_name"};

// The receive loop's parked serial line and the wait for host data
Hook<void*()> sys_get_parked_serial_line{"sys_get_parked_serial_line"};
Hook<void(void*)> sys_set_parked_serial_line{"sys_set_parked_serial_line"};
Hook<int(int)> sys_wait_for_data{"sys_wait_for_data"};

}  // namespace hook
