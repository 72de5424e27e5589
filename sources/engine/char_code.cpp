#include "engine/char_code.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "engine/code_page_tables.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"

namespace {

// ASCII as a GL table. Writable: "-use-pound-instead-of-dollar" changes the dollar sign.
uint16_t ascii_gl[128];
bool ascii_ready = false;

// Where two codes share a Unicode value the lowest code wins, except for these values, whose
// box-drawing, arrow and block codes are the ones the renderer draws as graphics. The en dash,
// which no code has, is the soft hyphen, as the code pages' tables take it.
struct ReverseOverride {
    unicode_value u;
    internal_code code;
};
const ReverseOverride kReverseOverrides[] = {
    {0x0384, 180}, {0x2013, 173}, {0x2190, 763}, {0x2192, 765}, {0x221A, 726}, {0x250C, 594},
    {0x2510, 596}, {0x2514, 582}, {0x251C, 565}, {0x2524, 566}, {0x252C, 567}, {0x2534, 568},
    {0x253C, 559}, {0x2555, 609}, {0x2556, 608}, {0x256C, 624}, {0x2584, 625}, {0x2588, 579},
    {0x258C, 626},
};

// The ASCII stand-in of each graphic code 512-767, used where a code page has no byte for it.
struct FallbackRange {
    int first, last;
    char ch;
};
const FallbackRange kFallbackRanges[] = {
    {529, 529, '*'}, {578, 580, '*'}, {600, 600, '*'}, {602, 602, '*'}, {625, 631, '*'},
    {635, 636, '*'}, {710, 711, '*'}, {724, 725, '*'}, {727, 727, '*'}, {761, 762, '*'},
    {767, 767, '*'},
    {532, 532, '-'}, {534, 534, '-'}, {547, 548, '-'}, {551, 552, '-'}, {556, 556, '-'},
    {563, 564, '-'}, {567, 569, '-'}, {571, 571, '-'}, {586, 588, '-'}, {605, 605, '-'},
    {607, 607, '-'}, {622, 623, '-'}, {632, 634, '-'}, {665, 665, '-'}, {719, 719, '-'},
    {545, 546, '|'}, {549, 550, '|'}, {553, 553, '|'}, {557, 558, '|'}, {561, 562, '|'},
    {565, 566, '|'}, {570, 570, '|'}, {573, 573, '|'}, {576, 576, '|'}, {591, 592, '|'},
    {597, 597, '|'}, {601, 601, '|'}, {603, 603, '|'}, {620, 621, '|'},
    {554, 555, '+'}, {559, 560, '+'}, {572, 572, '+'}, {574, 575, '+'}, {577, 577, '+'},
    {582, 584, '+'}, {589, 590, '+'}, {593, 596, '+'}, {598, 599, '+'}, {608, 619, '+'},
    {624, 624, '+'},
};

std::array<char, 256> make_fallback() {
    std::array<char, 256> out{};
    out.fill(' ');
    for (const FallbackRange& r : kFallbackRanges)
        for (int c = r.first; c <= r.last; ++c)
            out[c - kFirstGraphicCode] = r.ch;
    return out;
}
const std::array<char, 256> kLineFallback = make_fallback();

// The 3270 graphic escape: these EBCDIC bytes stand for line-drawing codes in alternate mode.
struct GraphicEscape {
    int byte;
    internal_code code;
};
const GraphicEscape kGraphicEscapes[] = {
    {0x71, 629}, {0x85, 558}, {0xA2, 556}, {0xC4, 582}, {0xC5, 594}, {0xC6, 565},
    {0xC7, 568}, {0xD3, 559}, {0xD4, 583}, {0xD5, 596}, {0xD6, 566}, {0xD7, 567},
};

Convert* the_convert = nullptr;

void reset_ascii_table() {
    for (int i = 0; i < 128; ++i)
        ascii_gl[i] = static_cast<uint16_t>(i);
    ascii_ready = true;
}

// Unicode value -> internal code, 0 where no code has the value. It follows from the constant
// tables alone, so it is built once for the process and kept for every engine.
std::vector<uint16_t> make_reverse_table() {
    int max = 0;
    for (int c = 0; c < kInternalCodeCount; ++c)
        max = std::max(max, static_cast<int>(code_page_data::unicode_table[c]));
    std::vector<uint16_t> codes(static_cast<size_t>(max) + 1, 0);
    // Scanning downward leaves the lowest code of each value in place.
    for (int c = kInternalCodeCount - 1; c >= 0; --c)
        codes[code_page_data::unicode_table[c]] = static_cast<uint16_t>(c);
    for (const ReverseOverride& o : kReverseOverrides)
        codes[o.u] = static_cast<uint16_t>(o.code);
    return codes;
}
const std::vector<uint16_t> kReverseTable = make_reverse_table();

void reset_char_code_state() {
    delete the_convert;
    the_convert = nullptr;
    reset_ascii_table();
}

const ProcessStateReset reset_char_code{&reset_char_code_state};

bool in_hebrew_edition() { return get_edition_code() == 0; }

internal_code table_entry(ByteTable gl, ByteTable gr, int byte) {
    byte &= 0xFF;
    ByteTable t = byte >= 0x80 ? gr : gl;
    if (!t)
        return byte >= 0x80 ? kBlankCode : byte;
    return t[byte & 0x7F];
}

int out_byte(const uint8_t* table, internal_code code) { return table[code & kInternalCharMask]; }

template <typename T>
void build_byte_table_from(const T* first, const T* second, uint8_t* out, bool ebcdic) {
    std::memset(out, 0, kInternalCodeCount);
    const int first_count = ebcdic ? 64 : 128;
    const int second_count = ebcdic ? 192 : 128;
    const uint8_t blank = ebcdic ? 0x40 : 0x20;
    bool has_byte[kInternalCodeCount] = {};
    auto take = [&](const T* part, int count, int base) {
        if (!part)
            return;
        for (int i = 0; i < count; ++i) {
            int code = static_cast<int>(part[i]) & kInternalCharMask;
            if (code != 0 && !has_byte[code]) {
                out[code] = static_cast<uint8_t>(base + i);
                has_byte[code] = true;
            }
        }
    };
    take(first, first_count, 0);
    take(second, second_count, first_count);
    out[kBlankCode] = blank;
    has_byte[kBlankCode] = true;
    for (int c = kFirstGraphicCode; c <= kLastGraphicCode; ++c) {
        char ch = kLineFallback[c - kFirstGraphicCode];
        if (!has_byte[c] && ch != ' ') {
            out[c] = static_cast<uint8_t>(ch);
            has_byte[c] = true;
        }
    }
    for (int c = 33; c < kInternalCodeCount; ++c)
        if (!has_byte[c])
            out[c] = blank;
}

}  // namespace

Convert::Convert() {
    std::memset(ebcdic_in_table, 0, sizeof ebcdic_in_table);
    std::memset(host_out_table, 0, sizeof host_out_table);
    std::memset(pc_out_table, 0, sizeof pc_out_table);
    std::memset(printer_out_table, 0, sizeof printer_out_table);
    std::memset(ebcdic_out_table, 0, sizeof ebcdic_out_table);
    hebrew_edition = in_hebrew_edition();
}

Convert::~Convert() = default;

Convert* convert_object() { return the_convert; }

int create_convert_object() {
    if (the_convert)
        return 1;
    Convert* cv = new (std::nothrow) Convert();
    if (!cv)
        return 0;
    the_convert = cv;
    return 1;
}

void destroy_convert_object() {
    delete the_convert;
    the_convert = nullptr;
}

bool utf8_data_on() { return the_convert && the_convert->utf8_data; }

ByteTable ascii_table() {
    if (!ascii_ready)
        reset_ascii_table();
    return ascii_gl;
}

void use_pound_for_dollar() {
    ascii_table();
    ascii_gl[static_cast<unsigned char>('$')] = 163;
}

void build_byte_table(const uint16_t* first, const uint16_t* second, uint8_t* out, bool ebcdic) {
    build_byte_table_from(first, second, out, ebcdic);
}

void build_byte_table(const internal_code* first, const internal_code* second, uint8_t* out,
                      bool ebcdic) {
    build_byte_table_from(first, second, out, ebcdic);
}

unicode_value internal_to_unicode(internal_code code) {
    return static_cast<unicode_value>(code_page_data::unicode_table[code & kInternalCharMask]);
}

internal_code unicode_to_internal(unicode_value u) {
    if (u == 0)
        return 0;
    // Values beyond the repertoire (astral planes, surrogates, unknown characters) become the
    // blank: a 0 here would end the text it came in.
    if (u < 0 || static_cast<size_t>(u) >= kReverseTable.size() || (u >= 0xD800 && u <= 0xDFFF))
        return kBlankCode;
    internal_code code = kReverseTable[static_cast<size_t>(u)];
    return code ? code : kBlankCode;
}

internal_code received_byte_to_internal(const Convert* cv, int byte) {
    return table_entry(cv->received_gl, cv->received_gr, byte);
}

internal_code host_byte_to_internal(const Convert* cv, int byte) {
    return table_entry(cv->host_gl, cv->host_gr, byte);
}

internal_code pc_byte_to_internal(const Convert* cv, int byte) {
    return table_entry(cv->pc_gl, cv->pc_gr, byte);
}

internal_code printer_byte_to_internal(const Convert* cv, int byte) {
    return table_entry(cv->printer_gl, cv->printer_gr, byte);
}

internal_code ebcdic_to_internal(const Convert* cv, int byte) {
    if (cv->ebcdic_alternate)
        return ebcdic_alt_to_internal(cv, byte);
    return cv->ebcdic_in_table[byte & 0xFF];
}

internal_code ebcdic_alt_to_internal(const Convert* cv, int byte) {
    byte &= 0xFF;
    if (byte < 0x40)
        return cv->ebcdic_in_table[byte];
    for (const GraphicEscape& g : kGraphicEscapes)
        if (g.byte == byte)
            return kEbcdicAltBit | g.code;
    return kEbcdicAltBit | cv->ebcdic_in_table[byte];
}

void set_ebcdic_alternate(Convert* cv, bool on) { cv->ebcdic_alternate = on; }

int internal_to_host_byte(const Convert* cv, internal_code code) {
    return out_byte(cv->host_out_table, code);
}

int internal_to_pc_byte(const Convert* cv, internal_code code) {
    return out_byte(cv->pc_out_table, code);
}

int internal_to_printer_byte(const Convert* cv, internal_code code) {
    return out_byte(cv->printer_out_table, code);
}

int internal_to_ebcdic_byte(const Convert* cv, internal_code code) {
    return out_byte(cv->ebcdic_out_table, code);
}

int internal_to_special_ebcdic(const Convert* cv, internal_code code) {
    int c = code & kInternalCharMask;
    for (const GraphicEscape& g : kGraphicEscapes)
        if (g.code == c)
            return g.byte;
    return internal_to_ebcdic_byte(cv, code);
}

int convert_code(const Convert* cv, int code, int from_kind, int to_kind) {
    if (from_kind == to_kind)
        return code;
    internal_code c;
    switch (from_kind) {
    case kKindHost: c = host_byte_to_internal(cv, code); break;
    case kKindPc:
    case kKindPc2: c = pc_byte_to_internal(cv, code); break;
    case kKindPrinter: c = printer_byte_to_internal(cv, code); break;
    case kKindEbcdic: c = ebcdic_to_internal(cv, code); break;
    case kKindReceived: c = received_byte_to_internal(cv, code); break;
    case kKindUnicode: c = unicode_to_internal(code); break;
    default: c = code; break;
    }
    switch (to_kind) {
    case kKindHost:
    case kKindReceived: return internal_to_host_byte(cv, c);
    case kKindPc:
    case kKindPc2: return internal_to_pc_byte(cv, c);
    case kKindPrinter: return internal_to_printer_byte(cv, c);
    case kKindEbcdic: return internal_to_ebcdic_byte(cv, c);
    case kKindUnicode: return internal_to_unicode(c);
    default: return c;
    }
}

int pc_byte_to_host_byte(const Convert* cv, int byte) {
    return internal_to_host_byte(cv, pc_byte_to_internal(cv, byte));
}

int ebcdic_to_pc_byte(const Convert* cv, int byte) {
    return internal_to_pc_byte(cv, ebcdic_to_internal(cv, byte));
}

int pc_byte_to_ebcdic(const Convert* cv, int byte) {
    return internal_to_ebcdic_byte(cv, pc_byte_to_internal(cv, byte));
}

int received_byte_to_pc_byte(const Convert* cv, int byte) {
    return internal_to_pc_byte(cv, received_byte_to_internal(cv, byte));
}

int upper_case_code(const Convert* cv, int code, int kind) {
    int c = convert_code(cv, code, kind, kKindInternal) & kInternalCharMask;
    if (c <= 96)
        return code;
    int upper = code_page_data::case_table[c];
    if (upper == c)
        return code;
    int back = convert_code(cv, upper, kKindInternal, kind);
    if (back <= 64)
        return code;
    return back;
}

int line_fallback_char(internal_code code) {
    return static_cast<unsigned char>(kLineFallback[code & 0xFF]);
}

int get_convert_mode(const Convert* cv) { return cv->pc_code; }

int internal_to_utf8(const internal_code* codes, int n, char* out, int out_size) {
    int len = 0;
    for (int i = 0; i < n; ++i) {
        unsigned u = static_cast<unsigned>(internal_to_unicode(codes[i]));
        int need = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (len + need > out_size)
            break;
        if (need == 1) {
            out[len++] = static_cast<char>(u);
        } else if (need == 2) {
            out[len++] = static_cast<char>(0xC0 | (u >> 6));
            out[len++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out[len++] = static_cast<char>(0xE0 | (u >> 12));
            out[len++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out[len++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return len;
}

void map_control_glyphs(const Convert* cv, internal_code* codes, int n) {
    if (!cv->control_glyphs)
        return;
    for (int i = 0; i < n; ++i) {
        if (codes[i] >= 0 && codes[i] <= 31)
            codes[i] = cv->control_glyphs[codes[i]];
        else if (codes[i] == 127 && cv->delete_glyph != 0)
            codes[i] = cv->delete_glyph;
    }
}

void soft_glyph_codes(const internal_code* codes, unicode_value* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = (codes[i] & 0x3FF) | 0xE000;
}

void received_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes,
                                int n) {
    for (int i = 0; i < n; ++i)
        codes[i] = received_byte_to_internal(cv, bytes[i]);
}

void received_bytes_to_internal_backward(const Convert* cv, const uint8_t* bytes,
                                         internal_code* codes, int n) {
    for (int i = n - 1; i >= 0; --i)
        codes[i] = received_byte_to_internal(cv, bytes[i]);
}

void pc_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes, int n) {
    for (int i = 0; i < n; ++i)
        codes[i] = pc_byte_to_internal(cv, bytes[i]);
}

void host_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes, int n) {
    for (int i = 0; i < n; ++i)
        codes[i] = host_byte_to_internal(cv, bytes[i]);
}

void printer_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes,
                               int n) {
    for (int i = 0; i < n; ++i)
        codes[i] = printer_byte_to_internal(cv, bytes[i]);
}

void ebcdic_bytes_to_internal(const Convert* cv, const uint8_t* bytes, internal_code* codes,
                              int n) {
    for (int i = 0; i < n; ++i)
        codes[i] = ebcdic_to_internal(cv, bytes[i]);
}

void ebcdic_bytes_to_internal_backward(const Convert* cv, const uint8_t* bytes,
                                       internal_code* codes, int n) {
    for (int i = n - 1; i >= 0; --i)
        codes[i] = ebcdic_to_internal(cv, bytes[i]);
}

int pc_string_to_internal(const Convert* cv, const char* str, internal_code* codes, int size) {
    if (size < 1)
        return 0;
    int n = 0;
    while (n < size - 1 && str[n]) {
        codes[n] = pc_byte_to_internal(cv, static_cast<unsigned char>(str[n]));
        ++n;
    }
    codes[n] = 0;
    return n;
}

int internal_string_to_pc(const Convert* cv, const internal_code* codes, char* str, int size) {
    if (size < 1)
        return 0;
    int n = 0;
    while (n < size - 1 && codes[n]) {
        int b = internal_to_pc_byte(cv, codes[n]);
        if (!b)
            break;
        str[n++] = static_cast<char>(b);
    }
    str[n] = '\0';
    return n;
}

void internal_to_pc_bytes(const Convert* cv, const internal_code* codes, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(internal_to_pc_byte(cv, codes[i]));
}

void internal_to_printer_bytes(const Convert* cv, const internal_code* codes, uint8_t* bytes,
                               int n) {
    for (int i = 0; i < n; ++i) {
        int b = internal_to_printer_byte(cv, codes[i]);
        bytes[i] = static_cast<uint8_t>(b ? b : ' ');
    }
}

void internal_to_table_bytes(const Convert* cv, const internal_code* codes, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(internal_to_host_byte(cv, codes[i]));
}

void pc_bytes_to_host_bytes(const Convert* cv, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(pc_byte_to_host_byte(cv, bytes[i]));
}

void pc_bytes_to_ebcdic(const Convert* cv, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(pc_byte_to_ebcdic(cv, bytes[i]));
}

void ebcdic_to_pc_bytes(const Convert* cv, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(ebcdic_to_pc_byte(cv, bytes[i]));
}

void internal_to_unicode_array(const internal_code* codes, unicode_value* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = internal_to_unicode(codes[i]);
}

int internal_to_unicode_array(int32_t* values, int n) {
    int i = 0;
    for (; n < 0 ? values[i] != 0 : i < n; ++i)
        values[i] = internal_to_unicode(values[i]);
    return i;
}

int unicode_to_internal_array(int32_t* values, int n) {
    int i = 0;
    for (; n < 0 ? values[i] != 0 : i < n; ++i)
        values[i] = unicode_to_internal(values[i]);
    return i;
}

int unicode_to_internal_copy(const unicode_value* src, int n, internal_code* dst, int size) {
    if (size < 1)
        return 0;
    int i = 0;
    while (i < size - 1 && (n < 0 || i < n) && src[i]) {
        dst[i] = unicode_to_internal(src[i]);
        ++i;
    }
    dst[i] = 0;
    return i;
}
