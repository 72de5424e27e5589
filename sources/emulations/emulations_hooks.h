// The hook slots that the emulations call and that no lower library calls.
// A slot is declared once, with the lowest library that calls it; install_core_hooks()
// (sources/wiring/core_hooks.cpp) installs the functions behind them.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/hooks.h"

struct SeqCodeEntry;
struct Session;

namespace hook {
// Message boxes and the windowing side's services for the core
// ANSI emulation services: keyboard, scripts, printing, locator, IBM 3151, Wyse 370
extern Hook<void(int, const char*)> kbd_set_answerback_string;
extern Hook<const char*()> get_child_marker_text;
extern Hook<void(const char*, int)> kbd_macro_store_from_host;
extern Hook<void(const char*, int)> kbd_udk_define;
extern Hook<void()> kbd_udk_dispatch;
extern Hook<void()> kbd_macro_begin_define;
extern Hook<void()> kbd_macro_invoke;
extern Hook<void()> kbd_set_lock_key_style;
extern Hook<bool()> kbd_udk_is_active;
// Free bytes of the macro store; -1 while there is no store.
extern Hook<int()> kbd_macro_free_space;
extern Hook<void(const char*)> host_string_run_script_command;
extern Hook<void(const char*)> host_string_run_script_file;
// A host asks to close the program: the exit check runs first, as for the window's close button.
extern Hook<void()> host_request_quit;
extern Hook<const SeqCodeEntry*()> ibm3151_esc_table;
extern Hook<void(int)> ibm3151_esc_action;
extern Hook<void(int, const char*, int)> ibm3151_store_key_string;
extern Hook<void()> csi_media_copy;
extern Hook<void()> csi_printer_controller;
extern Hook<void()> print_screen_text;
extern Hook<void()> print_cursor_line;
// The slave printer: one block of internal codes as a job of its own; a job asked for (answers
// the printer's state); the graphic print screen.
extern Hook<void(const int32_t*, int)> printer_print_block;
extern Hook<int()> printer_request_job;
extern Hook<void()> print_screen;
// The selection: its first row, and the text to print (the selection's, or the whole screen's
// when nothing is selected) as internal codes, with a form feed at the end when asked.
extern Hook<int()> sel_get_start_row;
extern Hook<std::vector<int32_t>(bool)> sel_get_text;
extern Hook<void()> aux_control_sequence_read;
extern Hook<void()> aux_control_sequence_write;
// Transparent printing of a Wyse host: whether the byte after ESC d is a print-mode command of the
// emulation (which then carries it out).
extern Hook<bool(int)> wyse_print_mode_command;
extern Hook<void()> csi_enable_locator;
extern Hook<void()> csi_locator_filter;
extern Hook<void()> csi_locator_events;
extern Hook<void()> csi_locator_param_store;
extern Hook<void()> csi_locator_flag_store;
extern Hook<void()> wyse370_control;
extern Hook<bool()> status_host_fields_enabled;
// NS/VT: signals the host (1 the Ctrl+Y signal, 0 break) on the session's connection.
extern Hook<int(int)> nsvt_signal;
// Bytes written to the connection exactly as given (the Tandem's telnet commands and ACK).
extern Hook<void(const uint8_t*, int)> session_write_unchanged;
// The script recorder's note that the session was closed (by the user or by a host's request).
extern Hook<void()> record_session_close;
}  // namespace hook
