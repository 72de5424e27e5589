// The internal character code and the conversion object.
//
// Every screen cell, and every character that crosses the host link, the clipboard, the keyboard,
// a script, a transfer or a printer, passes through one internal character code: 1536 characters
// in the low 11 bits (0-255 Latin-1, 256-511 national letters, 512-767 graphic characters, 768-1023
// further scripts, 1024-1535 look-alikes drawn like code - 1024), bit 11 for a soft-font glyph and
// bit 12 for a character received in EBCDIC alternate mode. Converters mask with 0x7FF.
//
// One Convert object per process holds the byte tables in force; code_pages.h loads them.
#pragma once

#include <cstdint>

using internal_code = int32_t;
// A Unicode value (the internal repertoire lies within U+0000-U+FFFF).
using unicode_value = int32_t;

constexpr int kInternalCodeCount = 1536;
constexpr int kInternalCharMask = 0x7FF;
constexpr int kSoftFontBit = 0x800;
constexpr int kEbcdicAltBit = 0x1000;
constexpr int kBlankCode = 32;
constexpr int kFirstGraphicCode = 512;
constexpr int kLastGraphicCode = 767;

// The byte or code kinds of convert_code.
enum Code_Kind : int {
    kKindHost = 0,      // host byte: the session's host code page, without the shift state
    kKindPc = 1,        // PC byte: clipboard, keyboard, scripts, files
    kKindPc2 = 2,       // the same as kKindPc
    kKindPrinter = 3,   // printer byte: the OEM code page that goes with the PC code page
    kKindInternal = 4,  // internal code
    kKindEbcdic = 5,    // EBCDIC byte of 3270 and 5250 host data
    kKindReceived = 6,  // received byte, through the current GL and GR designations
    kKindUnicode = 7,   // Unicode value
};

// A table of 128 internal codes for the bytes 0x00-0x7F (GL) or 0x80-0xFF (GR, by byte & 0x7F).
using ByteTable = const uint16_t*;

class Convert {
public:
    Convert();
    virtual ~Convert();
    Convert(const Convert&) = delete;
    Convert& operator=(const Convert&) = delete;

    ByteTable received_gl = nullptr;
    ByteTable received_gr = nullptr;
    ByteTable host_gl = nullptr;
    ByteTable host_gr = nullptr;
    ByteTable pc_gl = nullptr;
    ByteTable pc_gr = nullptr;
    ByteTable printer_gl = nullptr;
    ByteTable printer_gr = nullptr;
    // The pair host_out_table was last built from.
    ByteTable host_built_gl = nullptr;
    ByteTable host_built_gr = nullptr;
    int pc_code = -1;         // Charset_Code of the PC code page loaded
    int ebcdic_loaded = -1;   // CCSID (Hebrew edition: table id) ebcdic_in_table came from
    bool ebcdic_loaded_5250 = false;  // ... and whether it was loaded for a 5250 session
    bool ebcdic_alternate = false;
    const internal_code* control_glyphs = nullptr;  // 32 glyph codes for the controls, or null
    internal_code delete_glyph = 0;  // the glyph code for DEL beside control_glyphs, or 0
    internal_code ebcdic_in_table[256];
    uint8_t host_out_table[kInternalCodeCount];
    uint8_t pc_out_table[kInternalCodeCount];
    uint8_t printer_out_table[kInternalCodeCount];
    uint8_t ebcdic_out_table[kInternalCodeCount];
    // UTF-8 host data in force (set by setup_code_tables, read by the receive and send paths).
    bool utf8_data = false;
    // The Hebrew edition, as it was when the object was made.
    bool hebrew_edition = false;
};

// The process's conversion object: null before create_convert_object and after
// destroy_convert_object. create_convert_object answers 1, or 0 when it cannot be made.
Convert* convert_object();
int create_convert_object();
void destroy_convert_object();
// The UTF-8 flag of the conversion object (false without one).
bool utf8_data_on();

// The ASCII GL table. It is writable only through use_pound_for_dollar.
ByteTable ascii_table();
void use_pound_for_dollar();

// Builds an internal-to-byte table. For a byte table the parts have 128 entries each (bytes
// 0-127, 128-255); for EBCDIC the first has 64 (0x00-0x3F) and the second 192 (0x40-0xFF).
// A part may be given as 16-bit table entries or as full internal codes.
void build_byte_table(const uint16_t* first, const uint16_t* second, uint8_t* out, bool ebcdic);
void build_byte_table(const internal_code* first, const internal_code* second, uint8_t* out,
                      bool ebcdic);

// Single conversions.
int convert_code(const Convert* cv, int code, int from_kind, int to_kind);
unicode_value internal_to_unicode(internal_code code);
internal_code unicode_to_internal(unicode_value u);
internal_code received_byte_to_internal(const Convert* cv, int byte);
internal_code host_byte_to_internal(const Convert* cv, int byte);
internal_code pc_byte_to_internal(const Convert* cv, int byte);
internal_code printer_byte_to_internal(const Convert* cv, int byte);
internal_code ebcdic_to_internal(const Convert* cv, int byte);
internal_code ebcdic_alt_to_internal(const Convert* cv, int byte);
void set_ebcdic_alternate(Convert* cv, bool on);
int internal_to_host_byte(const Convert* cv, internal_code code);
int internal_to_pc_byte(const Convert* cv, internal_code code);
int internal_to_printer_byte(const Convert* cv, internal_code code);
int internal_to_ebcdic_byte(const Convert* cv, internal_code code);
int internal_to_special_ebcdic(const Convert* cv, internal_code code);
int pc_byte_to_host_byte(const Convert* cv, int byte);
int ebcdic_to_pc_byte(const Convert* cv, int byte);
int pc_byte_to_ebcdic(const Convert* cv, int byte);
int received_byte_to_pc_byte(const Convert* cv, int byte);
int upper_case_code(const Convert* cv, int code, int kind);
int line_fallback_char(internal_code code);
int get_convert_mode(const Convert* cv);

// Writes the codes' Unicode values as UTF-8 (one to three bytes each) into out, at most out_size
// bytes, stopping before a character that would not fit; answers the byte count.
int internal_to_utf8(const internal_code* codes, int n, char* out, int out_size);
// Replaces each code of 31 or less by its control glyph when a glyph table is installed, and
// DEL by the glyph the table's code page has for it.
void map_control_glyphs(const Convert* cv, internal_code* codes, int n);
// out[i] = the private-use value under which the built-in cell font draws codes[i].
void soft_glyph_codes(const internal_code* codes, unicode_value* out, int n);

// Array forms. Byte-to-code forms that walk from the last byte to the first may convert in place,
// with the bytes in the first n bytes of the code buffer.
void received_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes,
                                int n);
void received_bytes_to_internal_backward(const Convert* cv, const uint8_t* bytes,
                                         internal_code* codes, int n);
void pc_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes, int n);
void host_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes, int n);
void printer_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes,
                               int n);
void ebcdic_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes,
                              int n);
void ebcdic_bytes_to_internal_backward(const Convert* cv, const uint8_t* bytes,
                                       internal_code* codes, int n);
// A NUL-terminated PC string to at most size - 1 codes and a terminating 0; answers the count.
int pc_string_to_internal(const Convert* cv, const char* str, internal_code* codes, int size);
// 0-terminated codes to a PC string, stopping also at a code whose PC byte is 0; at most
// size - 1 bytes and a NUL. Answers the byte count.
int internal_string_to_pc(const Convert* cv, const internal_code* codes, char* str, int size);
void internal_to_pc_bytes(const Convert* cv, const internal_code* codes, uint8_t* bytes, int n);
// The printer form writes a blank for a byte of 0.
void internal_to_printer_bytes(const Convert* cv, const internal_code* codes, uint8_t* bytes,
                               int n);
void internal_to_table_bytes(const Convert* cv, const internal_code* codes, uint8_t* bytes, int n);
void pc_bytes_to_host_bytes(const Convert* cv, uint8_t* bytes, int n);
void pc_bytes_to_ebcdic(const Convert* cv, uint8_t* bytes, int n);
void ebcdic_to_pc_bytes(const Convert* cv, uint8_t* bytes, int n);
void internal_to_unicode_array(const internal_code* codes, unicode_value* out, int n);
// In place; n = -1 converts up to the terminating 0. Answers the count converted.
int internal_to_unicode_array(int32_t* values, int n);
// In place; n = -1 converts up to the terminating 0. Answers the count converted.
int unicode_to_internal_array(int32_t* values, int n);
// Copies at most size - 1 converted values and a terminating 0; stops at a 0 in the source.
// Answers the count copied.
int unicode_to_internal_copy(const unicode_value* src, int n, internal_code* dst, int size);
