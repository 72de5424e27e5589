// The main window's commands: every user command ends in main_window_command with its
// MenuCommand number. This file also holds the exit check and the step that follows every
// connection attempt.
#pragma once

// MenuCommand numbers that carry out something here. Every other number from 99 to 304 does
// nothing and answers 1.
constexpr int MENU_COMMAND_EXIT = 114;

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

// Installs these as the core's hooks.
void installCommandDispatcher();
