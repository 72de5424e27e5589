// The command parser: splits one command into words with variable, command and backslash
// substitution, quoting by double quotes and braces.
#pragma once

#include <cstddef>
#include <vector>

struct ScriptInterp;

constexpr int PARSE_BUFFER_STATIC = 200;
constexpr int PARSE_WORDS_STATIC = 30;

// Where the close brace of each brace of a text was found, by open brace, in the order of the
// text: a body nested in a body finds its end here instead of scanning again. Kept for words
// with braces nested in them only.
struct BraceMatch {
    const char* open;
    const char* close;
    int enclosing;  // while scanning: the pair around this one
    bool joined;    // a backslash-newline lies between them
};
using BraceMemo = std::vector<BraceMatch>;

// Text that a running evaluation lends to the scripts its command evaluates, and may be written
// into while that command runs: the command's words, or the text the evaluation's own script
// lies in.
struct LentText {
    char* begin = nullptr;
    char* end = nullptr;
    BraceMemo* memo = nullptr;
};

// What the evaluation whose command runs now lends, and where the brace pairs found in the
// command's words are kept.
struct LentWords {
    LentText words;
    LentText script;
    BraceMemo words_memo;
};

// A braced word of a script that lies in lent text, taken where it lies: while its command runs,
// a NUL stands over its close brace.
struct WordView {
    char* text;
    char* close;
};

// The words of a command, one after another, each ended by a NUL. It starts in the caller's
// storage and moves to the heap when it must grow.
struct ParseBuffer {
    char* buffer;
    char* next;  // the next free byte
    char* end;   // the last usable byte
    bool allocated;
    // The second word of a list-reading command ("lindex", "llength") that is one variable's
    // value, handed over without a copy: its text in the buffer is empty, and the value is pinned
    // (var_pin_value) until the caller unpins it. Null when there is none.
    const char* direct_word;
    // The lent text the script lies in; null when braced words are copied.
    const LentText* lent;
    // Braced words taken where they lie; a word offset below 0 names one (parse_buffer_word).
    WordView* views;
    int view_count;
    int views_size;
    bool views_closed;
    bool took_view;  // the braced word just parsed is the last view
};

void parse_buffer_init(ParseBuffer* pb, char* space, int size);
void parse_buffer_free(ParseBuffer* pb);
// Appends text and its NUL; answers the offset of its start.
int parse_buffer_append_word(ParseBuffer* pb, const char* text);
// Word `offset` of parse_words: in the buffer, or a braced word taken where it lies.
char* parse_buffer_word(ParseBuffer* pb, int offset);
// Ends each braced word taken where it lies with a NUL over its close brace, while its command
// runs; opening puts the braces back. In between, the lent text reads as the command's words, so
// only that command and the scripts it evaluates from them may read it.
void parse_buffer_close_views(ParseBuffer* pb);
void parse_buffer_open_views(ParseBuffer* pb);
// Forgets the words, for the next command.
void parse_buffer_reset(ParseBuffer* pb);
// Bytes that braced words have had copied into parse buffers, in this process.
unsigned long long parse_braces_copied();
// Makes room for `needed` more bytes: the new size is the old size plus `needed` when that is
// more than the old size, otherwise twice the old size.
void parse_buffer_grow(ParseBuffer* pb, size_t needed);

// Parses words until the command ends or max_words are read; first_word is how many words of the
// command were read before. Word i is parse_buffer_word(pb, word_offsets[i]) (offsets survive the
// buffer's moves). Answers 0, or 1 with the message in the result; *term is where parsing stopped.
int parse_words(ScriptInterp* interp, const char* src, int flags, int first_word, int max_words,
                const char** term, int* word_count, int* word_offsets, ParseBuffer* pb);
// The parts of a word, each given the text after its opening character; they append to pb
// without a terminating NUL.
int parse_braces(ScriptInterp* interp, const char* src, const char** term, ParseBuffer* pb);
int parse_quotes(ScriptInterp* interp, const char* src, char close, int flags,
                 const char** term, ParseBuffer* pb);
int parse_nested_command(ScriptInterp* interp, const char* src, int flags, const char** term,
                         ParseBuffer* pb);
// At a "$": the variable's value, "$" when no name follows, null on error.
const char* parse_variable(ScriptInterp* interp, const char* src, const char** term);
// The character a backslash sequence stands for and how many characters it takes.
char backslash_char(const char* src, int* count);
// The last character of the word that starts at src, without substituting.
const char* word_end(const char* src, bool nested);
// 1 when every brace, quote and bracket of the text is closed.
int command_complete(const char* text);
