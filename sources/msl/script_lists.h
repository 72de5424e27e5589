// Lists and text utilities of the script language: list elements are separated by white space
// and quoted with braces, double quotes and backslashes.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptInterp;

// Element quoting flags.
constexpr int LIST_DONT_USE_BRACES = 1;
constexpr int LIST_USE_BRACES = 2;
constexpr int LIST_BRACES_UNMATCHED = 4;

// Finds the first element of a list text: its start and length, whether it was braced, and the
// position of the next element. Answers 0, or 1 with the message in the result.
int list_find_element(ScriptInterp* interp, const char* list, const char** element,
                      const char** next, int* size, int* braced);
// Splits a list; *argv is one allocation (vector and texts) for the caller to free. Answers 0,
// or 1 with the message in the result.
int Tcl_SplitList(ScriptInterp* interp, const char* list, int* argc, char*** argv);
// Copies `count` characters resolving backslash sequences; answers the length written.
int list_copy_collapse(int count, const char* src, char* dst);
// The length of the quoted text (without its terminating NUL), and the flags that quoting
// needs. Counted in size_t: an element of any length is measured right.
size_t list_scan_element(const char* text, int* flags);
// Writes the quoted element (NUL-terminated) and answers its length.
size_t list_convert_element(const char* text, char* dst, int flags);
// An allocated list of the texts as elements; null when it would be longer than limit bytes.
char* list_merge(int argc, char* const* argv, long long limit);
// A list index: an integer (negative is 0) or any prefix of "end" (the empty text included).
constexpr int32_t LIST_INDEX_END = 1073741824;
int list_index_arg(ScriptInterp* interp, const char* text, int32_t* index);

// The end of start..end without its trailing white space; a blank escaped by a backslash is part
// of the last element and stays.
const char* trim_trailing_space(const char* start, const char* end);
// An allocated text of the texts trimmed of white space, empty ones left out, joined by blanks;
// null when it would be longer than limit bytes.
char* concat_words(int argc, char* const* argv, long long limit);
// Glob-style matching: "*", "?", "[set]" with ranges, backslash escapes. 1 or 0.
int string_match(const char* text, const char* pattern);

constexpr int PRINT_DOUBLE_SPACE = 40;
// Formats with the interpreter's number format; a text with neither "." nor a letter gets ".0".
void print_double(ScriptInterp* interp, double value, char* buffer);
// Puts the trace on "tcl_precision" that keeps the number format in step with it.
void precision_trace_install(ScriptInterp* interp);

// Compiled regular expressions through a cache of five; null with the message in the result.
void* regexp_compile(ScriptInterp* interp, const char* pattern);
// 1 match, 0 no match, -1 error (message in the result).
int regexp_match(ScriptInterp* interp, const char* text, const char* pattern);
void regexp_cache_free(ScriptInterp* interp);
