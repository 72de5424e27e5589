// The main window's commands: every user command ends in main_window_command with its
// MenuCommand number. This file also holds the exit check and the step that follows every
// connection attempt.
#pragma once

#include <string>

#include "settings/menu_commands.h"

// MenuCommand numbers that carry out something here. Every other number from 99 to 304 does
// nothing and answers 1.
constexpr int MENU_COMMAND_EXIT = CMD_EXIT;

constexpr const char* CONNECTING_EXIT_TEXT =
    "Can not exit, while connecting to host.\nStop operation?";
constexpr const char* SESSION_ACTIVE_EXIT_TEXT = "Session %s still active. Continue closing?";
constexpr const char* SAVE_SETUP_ON_EXIT_TEXT =
    "The terminal setup has changed. Save settings (file %s) before closing?";

// Executes one command and answers 1; 0 only for the exit command when the exit check refuses.
int main_window_command(const void* window, int command);
// 1 when the program may close now, 0 when it must stay open. May ask the user.
int confirm_exit();
// Runs after every connection attempt: when connected, the modem dial of a serial connection,
// the connection's setup file (when load_setup is set) and its log-in script.
void after_connect(int load_setup);
void serial_line_after_connect();

// The menu-state refreshers: item texts, checks and enabled states that follow the modes.
void update_connect_menu();
void update_receive_menu_text();
void update_trace_menu_text();
// Also hides or shows the button bar, the status bar and the tool bar.
void update_view_menu_texts();
void update_script_recording_menu();
void update_edit_menu_checks();
void update_all_menu_states();

// Mirrors the screen (and the IBM field direction) and repaints.
void reverse_screen_direction();

// The text transfer: refused while the other direction runs; a file that cannot be opened is
// reported with its name.
void ascii_receive_file(const char* name, int a, int b, int binary);
void ascii_send_file(const char* name, int binary);
void stop_ascii_receive();
// The send and receive dialogs; a text-protocol choice starts the text transfer.
void send_file_by_protocol(const void* window, int protocol);
void receive_file_by_protocol(const void* window, int protocol);

// Whether the main window has an item with text for the command.
bool menu_command_exists(int command);
bool is_capture_on();
void clear_capture_on();


// Installs these as the core's hooks.
void installCommandDispatcher();
