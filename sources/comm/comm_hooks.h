// The hook slots that the connection layer calls (sessions, telnet, TLS, NS/VT, trace) and that
// no lower library calls.
// A slot is declared once, with the lowest library that calls it; install_core_hooks()
// (sources/wiring/core_hooks.cpp) installs the functions behind them.
#pragma once

#include <cstdint>

#include "settings/hooks.h"
#include "settings/settings_hooks.h"

struct ConnectionParams;
struct SerialPort;
struct Session;
struct SocketTable;

namespace hook {
// Message boxes and the windowing side's services for the core
extern Hook<void(Session*)> session_disconnect;
extern Hook<void(Session*)> refresh_session_status;
// A descriptor that may carry host data is about to be closed: a watch on it must end first.
extern Hook<void(int)> host_descriptor_closing;
// Connection parameters: the session's record and its device-name negotiation
// Telnet protocol (send and receive have pass-through stand-ins installed)
extern Hook<int(Session*, SocketTable*, const uint8_t*, int, int)> telnet_send;
extern Hook<int(Session*, SocketTable*, uint8_t*, int)> telnet_receive;
extern Hook<int(Session*, SocketTable*)> telnet_send_break;
extern Hook<int(Session*, SocketTable*)> telnet_send_interrupt;
extern Hook<int(Session*, SocketTable*)> telnet_send_abort_output;
extern Hook<int(Session*, SocketTable*, int)> telnet_send_record_response;
extern Hook<int(Session*, SocketTable*)> telnet_send_nop;
extern Hook<void(Session*, SocketTable*)> telnet_send_naws;
extern Hook<void(Session*, SocketTable*)> telnet_begin_binary;
extern Hook<void(Session*, SocketTable*)> telnet_end_binary;
extern Hook<const char*(Session*, const char*)> terminal_type_name;
// TLS layer
extern Hook<int()> ssl_call_init;
extern Hook<void()> ssl_call_cleanup;
extern Hook<void(void*)> ssl_call_free;
// Serial port driver
extern Hook<SerialPort*()> serial_alloc;
extern Hook<void(Session*, SerialPort*)> serial_free;
extern Hook<int(Session*, SerialPort*, int)> serial_open;
extern Hook<int(Session*, SerialPort*)> serial_close;
extern Hook<int(Session*, SerialPort*, uint8_t*, int)> serial_read;
extern Hook<int(Session*, SerialPort*, const uint8_t*, int)> serial_write;
extern Hook<int(Session*, SerialPort*)> serial_send_break;
extern Hook<int(Session*, SerialPort*, int)> serial_set_rts;
extern Hook<int(Session*, SerialPort*, int)> serial_set_dtr;
extern Hook<int(Session*, SerialPort*)> serial_reconfigure;
extern Hook<int(SerialPort*)> serial_enumerate_ports;
extern Hook<int(SerialPort*, char*)> serial_next_port;
// NS/VT
extern Hook<int(Session*, SocketTable*, const void*, int)> nsvt_connect;
extern Hook<void(Session*, SocketTable*)> nsvt_disconnect;
extern Hook<int(Session*, SocketTable*, uint8_t*, int, int*)> nsvt_read;
extern Hook<int(Session*, SocketTable*, const uint8_t*, int)> nsvt_session_write;
extern Hook<int(Session*, SocketTable*)> nsvt_send_break;
extern Hook<int(Session*, SocketTable*, int)> nsvt_send_control;
// Trace, capture and the status line (mask, on)
extern Hook<void(const uint8_t*, int, int)> capture_data;
extern Hook<void(const uint8_t*, int, int)> tcpip_log_data;
extern Hook<void(int, int)> status_set_flag_bit;
// Scripts, emulations, printing and transfers
extern Hook<int(const char*, char*, int)> script_run_command_to_buffer;
extern Hook<void()> script_clear_context;
extern Hook<void()> ascii_send_stop;
extern Hook<void()> printer_close_job;
// Main window and window services
extern Hook<void()> sys_close_connection_window;
extern Hook<void()> sys_reset_screen_for_connect;
// Session facade and auxiliary devices
extern Hook<const char*(Session*)> session_get_current_host;
// Main window: placement, window services, menus and fonts
extern Hook<void(int, bool)> sys_enable_menu_item;
// Printer and host-key tables
// The host code bytes of a paper code (drawers, envelope hopper) in out, at most size of them;
// answers their count.
extern Hook<int(int, uint8_t*, int)> printer_model_entry;
// The name of a terminal function in the host-key name table; null when it has none.
extern Hook<const char*(int)> host_key_name;
// The receive loop's parked serial line and the wait for host data
extern Hook<void*()> sys_get_parked_serial_line;
extern Hook<void(void*)> sys_set_parked_serial_line;
extern Hook<int(int)> sys_wait_for_data;
}  // namespace hook
