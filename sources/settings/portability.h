// Small stateless helpers used everywhere in the core: the memory wrappers, character-case
// helpers over byte and wide text, the radix formatter, prefix-table lookups, a few file and
// process helpers, and the scanners that the connection-file readers use on ini-style lines.
// The inline templates (bit masks, arrays, bounded copies) live in unicode/unicode.h.
#pragma once

#include <cstddef>
#include <cwchar>

#include "settings/param_table.h"
#include "unicode/unicode.h"

// ---- Memory. All allocation of the core goes through these.

// A block of size bytes; null when it cannot be had (or size is negative).
void* mem_alloc(int size);
// The same, filled with zero bytes.
void* mem_alloc_zeroed(int size);
// Frees *p when it is set and clears it; answers the old pointer value (for comparison only).
void* mem_free_and_null(void** p);

// The same for a typed pointer, so that callers need no casts.
template <typename T>
inline void* mem_free_and_null(T** p) {
    void* v = *p;
    void* old = mem_free_and_null(&v);
    *p = nullptr;
    return old;
}

// ---- Character case.

// A new copy of s with its terminator, from mem_alloc; null for a null s or no memory.
wchar_t* wide_strdup(const wchar_t* s);
// Compare at most n characters after lower-casing each; 0 when equal, else the difference of
// the first differing lower-cased characters.
int wide_strncasecmp(const wchar_t* a, const wchar_t* b, int n);
int wide_strcasecmp(const wchar_t* a, const wchar_t* b);
// Change the case of exactly n bytes in place; answer p.
char* bytes_tolower(char* p, int n);
char* bytes_toupper(char* p, int n);
// Upper-cases exactly n wide characters in place.
wchar_t* wide_toupper_n(wchar_t* p, int n);
// Change the case of a terminated text in place; answer s.
char* str_toupper(char* s);
char* str_tolower(char* s);
// Upper-cases a terminated wide text in place, keeping only the low 8 bits of each result.
wchar_t* wide_str_toupper_bytes(wchar_t* s);

// ---- Numbers and tables.

// dst (width + 1 characters) becomes width fill characters with value, written in radix 2 to
// 36 (lower-case digits, "-" for negatives), aligned to the right. A number longer than the
// field keeps its first width characters. An unusable radix leaves only the fill.
void format_number_right_aligned(int value, char* dst, int radix, int width, char fill);

// The entries of a lookup_prefix_entry table: a name and two words that the caller reads.
struct PrefixEntry {
    const char* name;
    int type;
    int flag;
};

// Code of the first entry whose name begins text (case-sensitive); -1 when none.
int lookup_prefix_code(const char* text, const ParamTable<char>* table);
// The first entry whose name begins text; null when none.
const PrefixEntry* lookup_prefix_entry(const char* text, const PrefixEntry* table);

// Index of the first ch in s; -1 when absent. A zero ch is never found.
int find_char_index(const char* s, char ch);

// The value of a hexadecimal digit (either case); -1 for any other character.
inline int hex_digit_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- Files and the process.

// Reads exactly len bytes of the file into buf; true only when all len bytes came and every
// one is a letter or a digit.
bool read_alnum_file(const char* path, char* buf, int len);
// Last modification of the file in seconds since the epoch; -1 when it cannot be examined.
long get_file_mtime(const char* path);
// Today's local date: month 1 to 12, day 1 to 31.
void get_current_date(int* year, int* month, int* day);
// Lets the event loop run its pending events for at most 1 ms, when there is one.
void process_pending_events();
// Answers 0. The exit check asks it first; it never refuses on its account.
int query_stub_zero();

// ---- Scanners for ini-style lines, all in place on a terminated buffer.

// First character that is neither a blank nor a tab.
char* skip_blanks(char* p);
// First "]" or the terminator.
char* find_section_name_end(char* p);
const char* find_section_name_end(const char* p);
// First blank, tab, "=" or the terminator.
char* find_key_end(char* p);
// Ends the current line at its first CR or LF and answers where the next line starts (after
// "\r\n", "\r" or "\n"). Null when p is at the terminator or the line has no line end.
char* split_line(char* p);
// End of a value: the first CR, LF or terminator, moved back over trailing blanks (not tabs),
// never before p.
char* find_value_end(char* p);
const char* find_value_end(const char* p);
