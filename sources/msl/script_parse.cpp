#include "msl/script_parse.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"
#include "settings/script_file_merge.h"

namespace {

unsigned long long braces_copied = 0;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool is_command_end(char c, int flags) {
    return c == '\0' || c == '\n' || c == ';' || (c == ']' && (flags & EVAL_BRACKET_TERM));
}

// Letters and digits of the locale; plain ASCII ones are told without asking it.
bool is_name_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
        return true;
    return static_cast<unsigned char>(c) >= 0x80 && std::isalnum(static_cast<unsigned char>(c));
}

void append_bytes(ParseBuffer* pb, const char* text, size_t length) {
    if (pb->next + length > pb->end)
        parse_buffer_grow(pb, length);
    std::memcpy(pb->next, text, length);
    pb->next += length;
}

void append_char(ParseBuffer* pb, char c) {
    if (pb->next >= pb->end)
        parse_buffer_grow(pb, 1);
    *pb->next++ = c;
}

// True at the start of the second word of a command whose first word, copied into the buffer, is
// "lindex" or "llength". Told by the word's place in the command: braced words taken where they
// lie leave nothing in the buffer, so its bytes alone do not say which word comes next.
bool takes_direct_list(const ParseBuffer* pb, int word_index, const int* word_offsets) {
    if (word_index != 1 || word_offsets[0] < 0 || pb->direct_word || var_pinned_value())
        return false;
    const char* first = pb->buffer + word_offsets[0];
    return std::strcmp(first, "lindex") == 0 || std::strcmp(first, "llength") == 0;
}

bool opens_before(const BraceMatch& a, const BraceMatch& b) { return a.open < b.open; }

// The close brace of the braced word whose text starts at src when no brace is nested in it, by
// the rules of parse_braces; null when a brace is nested or none closes it.
const char* flat_close(const char* src, bool* joined) {
    for (const char* p = src;; ++p) {
        p += std::strcspn(p, "{}\\");
        if (*p != '\\')
            return *p == '}' ? p : nullptr;
        if (p[1] == '\n')
            *joined = true;
        if (p[1] != '\0')
            ++p;
    }
}

// The braced word whose text starts at src, by the rules of parse_braces. One with braces nested
// in it is found in the memo, or scanned for, recording on the way every brace pair met inside it.
// False when it does not close.
bool match_braces(BraceMemo* memo, const char* src, BraceMatch* match) {
    *match = {src - 1, nullptr, -1, false};
    match->close = flat_close(src, &match->joined);
    if (match->close)
        return true;
    auto known = std::lower_bound(memo->begin(), memo->end(), *match, opens_before);
    if (known != memo->end() && known->open == match->open) {
        *match = *known;
        return true;
    }
    // The pairs go at the end, in the order of their open braces; each names the pair around it
    // until it closes.
    const size_t base = memo->size();
    memo->push_back(*match);
    int inner = static_cast<int>(base);
    const char* p = src;
    for (;;) {
        p += std::strcspn(p, "{}\\");
        const char c = *p;
        if (c == '\0') {
            memo->resize(base);
            return false;
        }
        if (c == '{') {
            memo->push_back({p, nullptr, inner, false});
            inner = static_cast<int>(memo->size() - 1);
        } else if (c == '}') {
            BraceMatch& closed = (*memo)[static_cast<size_t>(inner)];
            closed.close = p;
            if (static_cast<size_t>(inner) == base)
                break;
            inner = closed.enclosing;
            (*memo)[static_cast<size_t>(inner)].joined |= closed.joined;
        } else if (p[1] == '\n') {
            (*memo)[static_cast<size_t>(inner)].joined = true;
            ++p;
        } else if (p[1] != '\0') {
            ++p;
        }
        ++p;
    }
    *match = (*memo)[base];
    if (base > 0 && (*memo)[base - 1].open > match->open) {
        std::inplace_merge(memo->begin(), memo->begin() + static_cast<long>(base), memo->end(),
                           opens_before);
        memo->erase(std::unique(memo->begin(), memo->end(),
                                [](const BraceMatch& a, const BraceMatch& b) {
                                    return a.open == b.open;
                                }),
                    memo->end());
    }
    return true;
}

// A braced word of lent text, without a backslash-newline (which its copy makes a space), is
// taken where it lies.
bool take_braced_word(const char* src, const char** term, ParseBuffer* pb) {
    const LentText* lent = pb->lent;
    if (!lent || src <= lent->begin || src >= lent->end)
        return false;
    BraceMatch match;
    if (!match_braces(lent->memo, src, &match) || match.joined || *match.close != '}')
        return false;
    if (pb->view_count == pb->views_size) {
        // Kept off the stack: the frames of an evaluation are the cost of each nesting level.
        pb->views_size = pb->views_size > 0 ? pb->views_size * 2 : 8;
        pb->views = static_cast<WordView*>(
            std::realloc(pb->views, sizeof(WordView) * static_cast<size_t>(pb->views_size)));
    }
    char* text = lent->begin + (src - lent->begin);
    pb->views[pb->view_count++] = {text, text + (match.close - src)};
    pb->took_view = true;
    *term = match.close + 1;
    return true;
}

// Ends the word just parsed: with its NUL, or, for a braced word taken where it lies, by naming
// its view.
void end_word(ParseBuffer* pb, int* offset) {
    if (pb->took_view) {
        pb->took_view = false;
        *offset = -pb->view_count;
    } else {
        append_char(pb, '\0');
    }
}
// What ends or interrupts a run of plain characters in a word outside quotes and braces.
struct WordStops {
    bool stop[256] = {};
    constexpr WordStops() {
        for (char c : {'\0', ' ', '\t', '\v', '\f', '\r', '\n', ';', ']', '[', '$', '\\'})
            stop[static_cast<unsigned char>(c)] = true;
    }
};
constexpr WordStops word_stops;

// Copies the plain characters at p; answers where they end. Words are short: they are copied
// as they are scanned.
const char* append_plain_run(ParseBuffer* pb, const char* p) {
    while (!word_stops.stop[static_cast<unsigned char>(*p)])
        append_char(pb, *p++);
    return p;
}

// A variable name taken from a script, NUL-terminated; most fit the space kept inside.
class VarName {
public:
    void assign(const char* from, const char* to) {
        const size_t length = static_cast<size_t>(to - from);
        if (length < sizeof space_) {
            std::memcpy(space_, from, length);
            space_[length] = '\0';
            text_ = space_;
        } else {
            long_.assign(from, length);
            text_ = long_.c_str();
        }
    }
    const char* c_str() const { return text_; }

private:
    char space_[48];
    std::string long_;
    const char* text_ = "";
};

}  // namespace

int parse_buffer_append_word(ParseBuffer* pb, const char* text) {
    const int offset = static_cast<int>(pb->next - pb->buffer);
    append_bytes(pb, text, std::strlen(text) + 1);
    return offset;
}

void parse_buffer_init(ParseBuffer* pb, char* space, int size) {
    pb->direct_word = nullptr;
    pb->buffer = space;
    pb->next = space;
    pb->end = space + size - 1;
    pb->allocated = false;
    pb->lent = nullptr;
    pb->views = nullptr;
    pb->view_count = 0;
    pb->views_size = 0;
    pb->views_closed = false;
    pb->took_view = false;
}

void parse_buffer_free(ParseBuffer* pb) {
    parse_buffer_open_views(pb);
    if (pb->allocated)
        std::free(pb->buffer);
    pb->allocated = false;
    std::free(pb->views);
    pb->views = nullptr;
    pb->views_size = 0;
    pb->view_count = 0;
}

char* parse_buffer_word(ParseBuffer* pb, int offset) {
    return offset >= 0 ? pb->buffer + offset : pb->views[-1 - offset].text;
}

void parse_buffer_close_views(ParseBuffer* pb) {
    for (int i = 0; i < pb->view_count; ++i)
        *pb->views[i].close = '\0';
    pb->views_closed = true;
}

void parse_buffer_open_views(ParseBuffer* pb) {
    if (!pb->views_closed)
        return;
    for (int i = 0; i < pb->view_count; ++i)
        *pb->views[i].close = '}';
    pb->views_closed = false;
}

void parse_buffer_reset(ParseBuffer* pb) {
    parse_buffer_open_views(pb);
    pb->next = pb->buffer;
    pb->view_count = 0;
    pb->took_view = false;
}

unsigned long long parse_braces_copied() { return braces_copied; }

void parse_buffer_grow(ParseBuffer* pb, size_t needed) {
    size_t old_size = static_cast<size_t>(pb->end - pb->buffer) + 1;
    size_t used = static_cast<size_t>(pb->next - pb->buffer);
    size_t size = needed > old_size ? old_size + needed : old_size * 2;
    char* grown = static_cast<char*>(std::malloc(size));
    std::memcpy(grown, pb->buffer, used);
    if (pb->allocated)
        std::free(pb->buffer);
    pb->buffer = grown;
    pb->next = grown + used;
    pb->end = grown + size - 1;
    pb->allocated = true;
}

char backslash_char(const char* src, int* count) { return script_backslash_char(src, count); }

int parse_braces(ScriptInterp* interp, const char* src, const char** term, ParseBuffer* pb) {
    if (take_braced_word(src, term, pb))
        return SCRIPT_OK;
    int depth = 1;
    const char* p = src;
    const std::ptrdiff_t copy_start = pb->next - pb->buffer;
    for (;;) {
        // A run of ordinary characters is copied at once.
        const char* run = p;
        while (*p != '{' && *p != '}' && *p != '\\' && *p != '\0')
            ++p;
        append_bytes(pb, run, static_cast<size_t>(p - run));
        char c = *p;
        if (c == '\0') {
            result_set(interp, "missing close-brace", RESULT_STATIC);
            *term = src - 1;
            return SCRIPT_ERROR;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                braces_copied +=
                    static_cast<unsigned long long>(pb->next - pb->buffer - copy_start);
                *term = p + 1;
                return SCRIPT_OK;
            }
        } else if (c == '\\') {
            if (p[1] == '\n') {
                int count = 0;
                backslash_char(p, &count);
                append_char(pb, ' ');
                p += count;
                continue;
            }
            append_char(pb, c);
            ++p;
            if (*p == '\0')
                continue;
            c = *p;
        }
        append_char(pb, c);
        ++p;
    }
}

int parse_quotes(ScriptInterp* interp, const char* src, char close, int flags,
                 const char** term, ParseBuffer* pb) {
    const char* p = src;
    for (;;) {
        char c = *p;
        if (c == close) {
            *term = p + 1;
            return SCRIPT_OK;
        }
        if (c == '\0') {
            char message[20];
            std::snprintf(message, sizeof message, "missing %c", close);
            result_set(interp, message, RESULT_VOLATILE);
            *term = src - 1;
            return SCRIPT_ERROR;
        }
        if (c == '$') {
            const char* value = parse_variable(interp, p, &p);
            if (!value) {
                *term = p;
                return SCRIPT_ERROR;
            }
            append_bytes(pb, value, std::strlen(value));
        } else if (c == '[') {
            if (parse_nested_command(interp, p + 1, flags, &p, pb) != SCRIPT_OK) {
                *term = p;
                return SCRIPT_ERROR;
            }
        } else if (c == '\\') {
            int count = 0;
            append_char(pb, backslash_char(p, &count));
            p += count;
        } else {
            append_char(pb, c);
            ++p;
        }
    }
}

int parse_nested_command(ScriptInterp* interp, const char* src, int flags, const char** term,
                         ParseBuffer* pb) {
    // A history event records the bounds of its bracketed commands too.
    interp->eval_flags = EVAL_BRACKET_TERM | (flags & EVAL_RECORD_BOUNDS);
    int code = Tcl_Eval(interp, src);
    const char* stop = interp->term_ptr;
    if (code != SCRIPT_OK) {
        *term = *stop == ']' ? stop + 1 : stop;
        return code;
    }
    // A legacy statement may end the nested script early and quietly; the stop flag it raised
    // then ends the enclosing script as well.
    *term = *stop == ']' ? stop + 1 : stop + std::strlen(stop);
    append_bytes(pb, interp->result, std::strlen(interp->result));
    result_free(interp);
    return SCRIPT_OK;
}

const char* parse_variable(ScriptInterp* interp, const char* src, const char** term) {
    const char* p = src + 1;
    VarName name;
    std::string index;
    bool has_index = false;
    if (*p == '{') {
        const char* close = std::strchr(p + 1, '}');
        if (!close) {
            result_set(interp, "missing close-brace for variable name", RESULT_STATIC);
            *term = p + std::strlen(p);
            return nullptr;
        }
        name.assign(p + 1, close);
        *term = close + 1;
        if (interp->no_eval)
            return "";
        return var_get(interp, name.c_str(), VAR_LEAVE_ERR_MSG);
    }
    const char* start = p;
    while (is_name_char(*p))
        ++p;
    if (p == start) {
        *term = p;
        return "$";
    }
    name.assign(start, p);
    if (*p == '(') {
        // The index may read variables with indexes of their own: each is a level deeper.
        if (!nesting_enter(interp)) {
            result_reset(interp);
            result_set(interp, NESTING_MESSAGE, RESULT_STATIC);
            *term = p;
            return nullptr;
        }
        char space[PARSE_BUFFER_STATIC];
        ParseBuffer ib;
        parse_buffer_init(&ib, space, sizeof space);
        const int code = parse_quotes(interp, p + 1, ')', 0, &p, &ib);
        nesting_leave(interp);
        if (code != SCRIPT_OK) {
            std::string line =
                std::string("\n    (parsing index for array \"") + name.c_str() + "\")";
            error_info_add(interp, line.c_str());
            parse_buffer_free(&ib);
            *term = p;
            return nullptr;
        }
        index.assign(ib.buffer, ib.next);
        parse_buffer_free(&ib);
        has_index = true;
    }
    *term = p;
    if (interp->no_eval)
        return "";
    return var_get2(interp, name.c_str(), has_index ? index.c_str() : nullptr,
                    VAR_LEAVE_ERR_MSG);
}

int parse_words(ScriptInterp* interp, const char* src, int flags, int first_word, int max_words,
                const char** term, int* word_count, int* word_offsets, ParseBuffer* pb) {
    int count = 0;
    const char* p = src;
    while (count < max_words) {
        // Blanks, and backslash-newlines, separate words.
        for (;;) {
            if (is_blank(*p)) {
                ++p;
            } else if (p[0] == '\\' && p[1] == '\n') {
                int used = 0;
                backslash_char(p, &used);
                p += used;
            } else {
                break;
            }
        }
        if (is_command_end(*p, flags)) {
            if (*p == '\0' && (flags & EVAL_BRACKET_TERM)) {
                result_set(interp, "missing close-bracket", RESULT_STATIC);
                *term = p;
                *word_count = count;
                return SCRIPT_ERROR;
            }
            break;
        }
        if (pb->next - pb->buffer > VALUE_LIMIT) {
            // Word positions are ints.
            result_set(interp, "command's words are too long", RESULT_STATIC);
            *term = p;
            *word_count = count;
            return SCRIPT_ERROR;
        }
        word_offsets[count] = static_cast<int>(pb->next - pb->buffer);
        if (*p == '"' || *p == '{') {
            bool quoted = *p == '"';
            const char* after = nullptr;
            int code = quoted ? parse_quotes(interp, p + 1, '"', flags, &after, pb)
                              : parse_braces(interp, p + 1, &after, pb);
            if (code != SCRIPT_OK) {
                *term = after;
                *word_count = count;
                return code;
            }
            p = after;
            if (!is_blank(*p) && !is_command_end(*p, flags) && !(p[0] == '\\' && p[1] == '\n')) {
                result_set(interp,
                           quoted ? "extra characters after close-quote"
                                  : "extra characters after close-brace",
                           RESULT_STATIC);
                *term = p;
                *word_count = count;
                return SCRIPT_ERROR;
            }
        } else {
            const char* word_start = p;
            for (;;) {
                p = append_plain_run(pb, p);
                char c = *p;
                if (is_blank(c) || is_command_end(c, flags))
                    break;
                if (c == '[') {
                    if (parse_nested_command(interp, p + 1, flags, &p, pb) != SCRIPT_OK) {
                        *term = p;
                        *word_count = count;
                        return SCRIPT_ERROR;
                    }
                } else if (c == '$') {
                    // Only a call that read the first word itself can look at it.
                    const bool whole_word =
                        p == word_start && first_word == 0 &&
                        takes_direct_list(pb, count, word_offsets);
                    const char* value = parse_variable(interp, p, &p);
                    if (!value) {
                        *term = p;
                        *word_count = count;
                        return SCRIPT_ERROR;
                    }
                    if (whole_word && (is_blank(*p) || is_command_end(*p, flags))) {
                        // Walking a long list by index would copy it for every element.
                        pb->direct_word = value;
                        var_pin_value(value);
                        break;
                    }
                    append_bytes(pb, value, std::strlen(value));
                } else if (c == '\\') {
                    if (p[1] == '\n')
                        break;
                    int used = 0;
                    append_char(pb, backslash_char(p, &used));
                    p += used;
                } else {
                    append_char(pb, c);
                    ++p;
                }
            }
        }
        end_word(pb, &word_offsets[count]);
        ++count;
    }
    *term = p;
    *word_count = count;
    return SCRIPT_OK;
}

namespace {

const char* skip_backslash(const char* p) {
    int used = 0;
    backslash_char(p, &used);
    return p + used - 1;
}

// p at "${": the "}" that ends the name, or the NUL when there is none.
const char* braced_name_end(const char* p) {
    const char* close = std::strchr(p, '}');
    return close ? close : p + std::strlen(p);
}

// p at "{": the matching "}", or the NUL when there is none.
const char* braced_word_end(const char* p) {
    int depth = 1;
    for (++p;; ++p) {
        if (*p == '\0')
            return p;
        if (*p == '\\')
            p = skip_backslash(p);
        else if (*p == '{')
            ++depth;
        else if (*p == '}' && --depth == 0)
            return p;
    }
}

}  // namespace

const char* word_end(const char* src, bool nested) {
    // A bracket in a word holds words of its own, which may hold brackets, as deep as the text
    // goes: nothing here is evaluated, so no nesting limit stops it. The kinds of the words that
    // the open brackets lie in ('"' quoted, ' ' bare) are kept here, innermost last, rather than
    // on the stack.
    std::string within;
    enum { WORD_START, IN_WORD, IN_BRACKET } state = WORD_START;
    char kind = ' ';
    const char* p = src;
    for (;;) {
        const char* last = nullptr;  // the last character of the word that ends here
        if (state == IN_BRACKET) {
            while (std::isspace(static_cast<unsigned char>(*p)) || *p == ';')
                ++p;
            if (*p == '\0')
                return p;
            if (*p == ']') {
                // The word the bracket lies in goes on after it.
                kind = within.back();
                within.pop_back();
                ++p;
                state = IN_WORD;
            } else {
                state = WORD_START;
            }
            continue;
        }
        if (state == WORD_START) {
            for (;;) {
                if (std::isspace(static_cast<unsigned char>(*p)))
                    ++p;
                else if (p[0] == '\\' && p[1] == '\n')
                    p += 2;
                else
                    break;
            }
            if (*p == '\0')
                return p;
            if (*p != '{') {
                kind = ' ';
                if (*p == '"') {
                    kind = '"';
                    ++p;
                }
                state = IN_WORD;
                continue;
            }
            last = braced_word_end(p);
        } else {
            const bool bracket_ends = nested || !within.empty();
            bool opened = false;
            for (;;) {
                const char c = *p;
                if (kind == '"' ? (c == '\0' || c == '"')
                                : (c == '\0' || std::isspace(static_cast<unsigned char>(c)) ||
                                   c == ';' || (bracket_ends && c == ']'))) {
                    last = kind == '"' ? p : p - 1;
                    break;
                }
                if (c == '\\') {
                    p = skip_backslash(p) + 1;
                } else if (c == '$' && p[1] == '{') {
                    p = braced_name_end(p);
                    if (*p == '\0')
                        return p;
                    ++p;
                } else if (c == '[') {
                    within += kind;
                    ++p;
                    opened = true;
                    break;
                } else {
                    ++p;
                }
            }
            if (opened) {
                state = IN_BRACKET;
                continue;
            }
        }
        // A word ended at last: the one asked for, or one within a bracket.
        if (within.empty() || *last == '\0')
            return last;
        p = last + 1;
        state = IN_BRACKET;
    }
}

int command_complete(const char* text) {
    const char* p = text;
    while (*p) {
        while (std::isspace(static_cast<unsigned char>(*p)) || *p == ';')
            ++p;
        if (*p == '\0')
            break;
        const char* last = word_end(p, false);
        if (*last == '\0')
            return 0;
        p = last + 1;
    }
    return 1;
}
