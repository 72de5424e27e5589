// The two small ini-style files that configure the program outside the setup file: the tool-bar
// definition file ("toolbar.ini"), which lists the commands of the three tool bars, and the
// printer escape files ("printers/<model>.ped"), which give a printer model's control strings.
#pragma once

#include <cstdint>

#include "settings/param_table.h"

// ---- Tool bars.
constexpr int TOOLBAR_GROUPS = 3;
constexpr int TOOLBAR_GROUP_MAX = 50;
constexpr const char* TOOLBAR_FILE = "toolbar.ini";

// Reads the file whole and replaces the three lists by what it names; false when it cannot be
// read, and the lists then stay as they were.
bool load_toolbar_definition(const char* path);
// The number of commands of group 0, 1 or 2; 0 for another group.
int get_toolbar_item_count(int group);
// The command code at the index; -1 past the end of the group or for another group.
int get_toolbar_item(int group, int index);

// ---- Printer control strings.
// The printer fonts by name and font code, ended by a null name.
extern const ParamTable<char> printer_font_table[];
// A control string holds at most 31 value characters: two hex digits and a separator a byte.
constexpr int PRINTER_ESCAPE_VALUE_MAX = 31;
constexpr int PRINTER_ESCAPE_BYTES = 32;

// Empties every control string; with a model name, reads "<name>.ped" of the installation's
// "printers" folder. A missing file leaves them all empty.
void load_printer_escape_file(const char* name);
// The same from an explicit path (the model files, and tests).
void load_printer_escape_path(const char* path);
// Each copies the bytes of one control string into out (at most size) and answers their count,
// 0 when there is none. A 00 byte is part of a string like any other.
int get_printer_escape(int code, uint8_t* out, int size);
int get_printer_font_escape(int font_code, uint8_t* out, int size);
// By a value in thousandths, rounded as round_cpi and round_lpi round it.
int get_cpi_escape(int cpi, uint8_t* out, int size);
int get_lpi_escape(int lpi, uint8_t* out, int size);
// The smallest table value at least the given one; the largest when none is.
int round_cpi(int cpi);
int round_lpi(int lpi);
int map_printer_cpi(int cpi);
// True when the text is exactly one of the CPI names ("5", "10", ...).
bool is_cpi_value_name(const char* text);
// A hex value text decoded as the file's values are: pairs of hex digits each followed by one
// separator, only the first 31 characters counting; a lone last digit is ignored and a pair that
// is no number gives 0. Answers the byte count (at most size).
int decode_escape_value(const char* text, uint8_t* out, int size);
