// The interpreter's result and the growable text buffer DynString.
#pragma once

#include "msl/script_interp.h"

// Release modes of result_set besides a real release procedure (such as free).
constexpr ScriptFreeProc RESULT_STATIC = nullptr;
void result_volatile_marker(char*);
// The text is copied: into the result space when it fits, else into an allocated copy.
constexpr ScriptFreeProc RESULT_VOLATILE = &result_volatile_marker;

// Releases the result, makes it empty and clears the error flags of the interpreter.
void result_reset(ScriptInterp* interp);
// Releases the result and makes it empty; the error flags stay.
void result_free(ScriptInterp* interp);
void result_set(ScriptInterp* interp, const char* text, ScriptFreeProc release);
// Appends the texts, ended by a null pointer. An append that would make the result longer than
// the interpreter's value_limit leaves it as it was and raises RESULT_TOO_LONG, which fails the
// command that ran it.
void result_append(ScriptInterp* interp, ...);
void result_append_element(ScriptInterp* interp, const char* text);
// The error of a result that would pass the value limit; answers SCRIPT_ERROR.
int result_too_long(ScriptInterp* interp);
// The decimal text of value, with its minus sign, written into text of INT_TEXT_SPACE bytes;
// answers text. Integer results are made this way on every loop round, without a format.
constexpr int INT_TEXT_SPACE = 24;
char* format_int(long long value, char* text);
void result_set_int(ScriptInterp* interp, long long value);
// The size to give a buffer that holds `used` bytes and must take `extra` more and a NUL: at
// least double the old size, at most limit + 1; -1 when used + extra would pass limit.
long long grown_buffer_size(long long used, long long extra, long long limit);

constexpr int DSTRING_STATIC_SIZE = 200;
// A text that would grow past VALUE_LIMIT stays as it was and is marked too_long; passing it to
// dstring_to_result fails the command, and a caller that uses the text itself tests the mark.
struct DynString {
    char* string;
    int length;
    int space;
    bool too_long;
    char static_space[DSTRING_STATIC_SIZE];
};

void dstring_init(DynString* ds);
// length -1 appends the whole text.
void dstring_append(DynString* ds, const char* text, int length);
void dstring_append_element(DynString* ds, const char* text);
// Shortens only; a negative length means 0.
void dstring_set_length(DynString* ds, int length);
void dstring_free(DynString* ds);
// Moves the text into the result and resets the DynString.
void dstring_to_result(ScriptInterp* interp, DynString* ds);
