// The regular-expression engine of the script language: a compiler from pattern text to a small
// instruction program and a backtracking matcher that keeps its choice points on the heap.
//
// Syntax: alternatives "|", repetition "*", "+", "?", groups "( )" numbered 1 to 9, "." (any
// character, newline included), "^" (start of text), "$" (end of text only), sets "[...]" and
// "[^...]" with ranges, and "\x" for the character x itself. Matching is leftmost-first: the
// first match in the order alternatives left to right, repetitions as many as possible first.
//
// The engine raises no errors itself: it leaves a message in one process-wide last-error text
// that its callers clear before a call and test afterwards.
#pragma once

constexpr int REGEXP_GROUPS = 10;  // the whole match and nine subexpressions

struct RegexpProgram;

struct CompiledRegexp {
    // After a successful execution: where the whole match (0) and each subexpression starts
    // and ends in the text; null for a subexpression that took no part.
    const char* start[REGEXP_GROUPS];
    const char* end[REGEXP_GROUPS];
    RegexpProgram* program;
};

// Null with the last error set when the pattern is refused.
CompiledRegexp* regexp_engine_compile(const char* pattern);
// Searches text for the leftmost match; 1 when found, 0 when not (or on an engine error, which
// sets the last error). "^" matches only where the search position is start_of_text.
// end_of_text, where the text's terminating zero is, spares measuring the text again when a
// caller searches one text many times; null when not known.
int regexp_engine_exec(CompiledRegexp* compiled, const char* text, const char* start_of_text,
                       const char* end_of_text = nullptr);
void regexp_engine_free(CompiledRegexp* compiled);

const char* regexp_last_error();
void regexp_clear_error();

// Bounds of one execution: past either the search fails with the last error set, so that a
// long text never exhausts memory or keeps the interpreter's thread busy for long.
constexpr int REGEXP_MAX_CHOICE_POINTS = 2000000;
constexpr long long REGEXP_MAX_STEPS = 10000000;
