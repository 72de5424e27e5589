// Default key layouts: the keyboard types with their families and function-key sets, and the
// default key table of every emulation class, edition and keyboard type. The layouts are data
// tables (keyboard_layouts.cpp); the loader writes the base of the edition, then the changes of
// the class group, then those of the keyboard type.
#pragma once

#include <cstdint>

#include "display/key_codes.h"

constexpr int KEYBOARD_TYPE_MAX = 10;
constexpr int KEYBOARD_TYPE_5250_TERMINAL = 1;
constexpr int KEYBOARD_TYPE_AFFIRMATIVE_101 = 6;
constexpr int KEYBOARD_TYPE_LK461 = 9;
constexpr int KEYBOARD_TYPE_SIEMENS = 10;

constexpr int KEYBOARD_FAMILY_PC = 0;
constexpr int KEYBOARD_FAMILY_IBM_122 = 1;
constexpr int KEYBOARD_FAMILY_DEC_LK = 2;
constexpr int KEYBOARD_FAMILY_SIEMENS = 3;

// The family of a keyboard type (0..10); -1 for any other number.
int kbd_keyboard_family(int type);

// Stores the type and its family and writes the type's function-key set into both tables (none
// for the IBM 122-key and Siemens families), then the scan-map entries of the type. Types above
// 10 (and below 0) are ignored.
void kbd_set_keyboard_type(KeyboardMap* kbd, int type);
// Scan codes 1 and 41: the LK461 Esc and grave-accent positions for type 9, else "esc" and "`".
void kbd_set_keyboard_type_keys(KeyboardMap* kbd);

// The function-key sets, written into one table (the current or the default one of kbd) or into
// both. Terminal mode 133 ("use-lk450-keyboard") switches between them.
void kbd_set_pc_function_keys(KeyboardMap* kbd, uint16_t* table);
void kbd_set_lk450_function_keys(KeyboardMap* kbd, uint16_t* table);
void kbd_set_pc_function_keys_both(KeyboardMap* kbd);
void kbd_set_lk450_function_keys_both(KeyboardMap* kbd);

// Fills the default table for the current class (terminal mode 90), the edition and the
// keyboard type. The current table is left alone (kbd_reset_key_table copies it over).
void kbd_load_default_layout(KeyboardMap* kbd);
// The same for the process's keyboard record (emulator start and class changes).
void kbd_load_default_layout_wrap();
