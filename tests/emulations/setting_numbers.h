// The setting and key numbers several emulation tests share.
#pragma once

constexpr int key_clear_line = 349;
constexpr int mode_application_keypad = 56;
constexpr int mode_cursor_blink = 28;
constexpr int mode_memory_lock = 210;
constexpr int mode_print_device = 113;
constexpr int mode_print_file_append = 114;
constexpr int mode_conversion = 115;
constexpr int mode_terminal_id = 91;
