// Code pages and their selection: the character-set codes with their byte tables, the EBCDIC
// tables by CCSID, the PC and printer code pages that follow from the host's character settings,
// the control-code glyph tables, and setup_code_tables, which loads all of them into the
// conversion object.
#pragma once

#include "engine/char_code.h"

// The number of a character set: G0-G3 designations, byte tables and the setup keywords
// "NRC-Set", "UPS-Set" and "PC-Code-Page" share these numbers.
using Charset_Code = int;

enum : Charset_Code {
    CS_NATIONAL = 0,  // in a G slot: the national set of the character-set state
    CS_UPSS = 1,      // in a G slot: the user-preferred supplemental set
    CS_ASCII = 2,
    CS_ASCII_FIXED = 3,  // ASCII that no national or Hebrew set replaces
    CS_DEC_SPECIAL_GRAPHICS = 4,
    CS_DEC_TECHNICAL = 5,
    CS_WYSE_LINE_GRAPHICS = 6,
    CS_WYSE_GRAPHICS_8 = 8,
    CS_GRAPHICS_9 = 9,
    CS_WYSE_GRAPHICS_MODE = 10,
    CS_SOFT_FONT_11 = 11,
    CS_DG_LINE_DRAWING = 12,
    CS_IBM3151_GRAPHICS = 13,
    CS_GRAPHICS_W = 14,
    CS_GRAPHICS_C = 15,
    CS_ACCENTED_U = 16,
    CS_PC_SYMBOLS_V = 17,
    CS_SOFT_FONT = 18,
    CS_DEC_MULTINATIONAL = 19,
    CS_DEC_GREEK = 20,
    CS_DEC_CYRILLIC = 21,
    CS_ISO_LATIN1 = 22,
    CS_ISO_LATIN2 = 23,
    CS_ISO_LATIN4 = 24,
    CS_ISO_CYRILLIC = 25,
    CS_ISO_GREEK = 26,
    CS_ISO_LATIN5 = 27,
    CS_ISO_LATIN6 = 28,
    CS_ISO_LATIN7 = 29,
    CS_ISO_LATIN9 = 30,
    CS_HP_ROMAN8 = 31,
    CS_DGI = 32,
    CS_CP437 = 33,
    CS_CP620 = 34,
    CS_CP737 = 35,
    CS_CP775 = 36,
    CS_CP808 = 37,
    CS_CP848 = 38,
    CS_CP850 = 39,
    CS_CP851 = 40,
    CS_CP852 = 41,
    CS_CP855 = 43,
    CS_CP857 = 44,
    CS_CP858 = 45,
    CS_CP860 = 46,
    CS_CP862 = 47,
    CS_CP863 = 48,
    CS_CP865 = 49,
    CS_CP866 = 50,
    CS_CP872 = 51,
    CS_CP1250 = 54,
    CS_CP1251 = 55,
    CS_CP1251_KAZAKH = 56,
    CS_CP1252 = 57,
    CS_CP1253 = 58,
    CS_CP1254 = 59,
    CS_CP1255 = 60,
    CS_CP1257 = 61,
    CS_NONE = 62,  // no national replacement: ASCII
    CS_BRITISH = 63,
    CS_DUTCH = 64,
    CS_FINNISH = 65,
    CS_FRENCH = 66,
    CS_CANADIAN_FRENCH = 67,
    CS_GERMAN = 68,
    CS_GERMAN_AT = 69,  // German with 0x40 left as "@"
    CS_ITALIAN = 70,
    CS_NORWEGIAN = 71,
    CS_PORTUGUESE = 72,
    CS_SPANISH = 73,
    CS_SWEDISH = 74,
    CS_SWISS = 75,
    CS_BULGARIAN = 76,
    CS_TURKISH = 77,
    CS_GREEK = 78,
    CS_RUSSIAN = 81,
    CS_SLOVENIAN = 82,
};

// Terminal modes and setup keys read here beside those of term_modes.h.
constexpr int TM_CHARSET_SHOWS_CONTROLS = 164;
constexpr int TM_PC_CODE_PAGE = 197;
constexpr int TM_SEVEN_BIT_CHARACTERS = 291;
constexpr int SETUP_KEY_NRC_SET = 28;
constexpr int SETUP_KEY_UTF8 = 189;

// Emulation classes that select tables of their own.
constexpr int CLASS_DATA_GENERAL = 4;
constexpr int CLASS_SCO_ANSI = 6;
constexpr int CLASS_AT386 = 8;
constexpr int CLASS_IBM_3270 = 10;
constexpr int CLASS_IBM_5250 = 11;
constexpr int CLASS_SIEMENS = 14;
constexpr int CLASS_LINUX = 17;
constexpr int CLASS_IBM_3151 = 18;

// The 128-entry table of a character set (GL or GR by where it is used).
ByteTable charset_table(Charset_Code code);
// The GR table of the Windows code page of a PC code-page code, and of the DOS (printer) code
// page that goes with it.
ByteTable pc_gr_table(Charset_Code code);
ByteTable printer_gr_table(Charset_Code code);

void select_pc_tables(Charset_Code code);
void select_host_tables(Charset_Code gl_code, Charset_Code gr_code);
// Sets the received-byte tables from the sets in effect in GL and GR (consuming a pending
// single shift).
void select_nrc_tables();

// The two parts of an EBCDIC table: 64 codes for 0x00-0x3F and 192 for 0x40-0xFF.
const internal_code* ebcdic_control_table(bool is_5250);
const uint16_t* ebcdic_table_for_ccsid(bool is_5250, int ccsid);
void load_ebcdic_tables(int ccsid, bool is_5250);
void select_ebcdic_code_page(bool alternate);
// The character-set number announced for a host CCSID (query replies, code-page negotiation).
int map_ccsid_code(int ccsid);

// The control-code glyph tables (codes 0-31).
const internal_code* dos_control_glyphs();
const internal_code* siemens_control_glyphs();
// The PC's glyph for DEL (the house), which goes with either table.
internal_code pc_delete_glyph();

// The Hebrew edition's folding of a supplemental-set code.
int upss_group(Charset_Code code);
// True when the host link is 7-bit (8-bit data off, or the 7-bit character mode on).
bool is_7bit_host();
// Loads every table of the conversion object for the current settings; answers whether UTF-8
// host data is in force.
bool setup_code_tables();
