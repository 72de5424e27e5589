// The keyboard's files: the locale files of the installation's "keyboards" folder, the
// keyboard file beside the setup file, and the scan-code file named on the command line.
//
// A keyboard file is a script: a "set keyboard-locale" line, then one "key" command for every
// entry of the current key table that differs from the default table. Lines are written by
// format_key_command_text, which the script language uses for the same commands.
#pragma once

#include <cstdint>
#include <string>

#include "display/key_codes.h"

// A locale file holds the first 4096 entries of the locale's translation table.
constexpr int KBD_LOCALE_FILE_SIZE = 8192;
constexpr const char* KBD_LOCALE_FOLDER = "keyboards";
constexpr const char* KBD_LOCALE_EXTENSION = ".kbl";
constexpr const char* LOCALE_READ_ERROR_TEXT = "Can't read keyboard locale file: %s";
constexpr const char* KEYBOARD_FILE_EXTENSION = "mvk";

// A locale name as kept: every "/" and ".." dropped, so that its file stays in "keyboards".
std::string kbd_clean_locale_name(const char* name);
// The file name of a locale: blanks become "_", "(" "-", ")" "~" and "," "^", then ".kbl"
// ("English (United States)" gives "English_-United_States~.kbl").
std::string kbd_locale_file_name(const char* name);
// Reads the locale file of the record's locale into its translation table; when the file does
// not give 8192 bytes the built-in table of "English (United States)" is used and, for any other
// locale, a notice names it and the locale becomes "English (United States)". The scan map is
// copied from the default last.
void kbd_read_locale_file(KeyboardMap* kbd);
// Stores the (cleaned) name and reads its file when it differs from the stored one.
void kbd_set_locale(KeyboardMap* kbd, const char* name);
// The built-in "English (United States)" translation table (4096 entries).
void kbd_builtin_locale_table(int16_t* table);

// One "key" command of a key binding. state is the shift state, key the PC key number (0 for
// the key code alone, as a recorded send line holds it), code the TermKeyCode. For the codes
// 4097 and 4098 buffer holds the script command or file name on entry. On return buffer holds
// the line; the answer is its length, or -1 (buffer empty) when it does not fit in size bytes.
int format_key_command_text(int state, int key, int code, char* buffer, int size);
// The text of a key code as a "send" command takes it (the second half of a "key" line);
// empty for a function code that has no name.
std::string format_key_code_text(int code);

// Writes the keyboard file as a whole-file replacement. False (the old file kept, the save-error
// text shown) when it could not be written completely.
bool kbd_save_keyboard_file(KeyboardMap* kbd, const char* path);
// The same beside a setup file: its name with the extension replaced. A failure leaves the
// setup marked as changed.
bool kbd_save_keyboard_file_in(KeyboardMap* kbd, const char* setup_path, const char* extension);

// The scan-code file of the command line: stored here, run as a script file at the first setup
// load when it exists.
void kbd_set_scan_code_file(const char* path);
void kbd_run_keyboard_file();
