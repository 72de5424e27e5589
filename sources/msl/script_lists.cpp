/*
 * Reads and writes lists held as plain text, and carries the glob matcher, number formatting and
 * regular expression cache of the script interpreter. Reading rests on list_find_element:
 * Tcl_SplitList calls it from one element to the next and resolves the backslashes of unbraced
 * elements with list_copy_collapse. Writing takes two passes: list_scan_element measures and
 * chooses flags, then list_convert_element must be given those same flags, as list_merge does.
 * What lasts between calls lies in ScriptInterp: the number format with its precision, set by a
 * variable trace, and the compiled patterns, most recently used first. The texts and vectors that
 * the merging, joining and splitting functions return come from malloc and belong to the caller.
 */
#include "msl/script_lists.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "msl/msl_hooks.h"
#include "msl/script_commands.h"
#include "msl/script_convert.h"
#include "msl/script_interp.h"
#include "msl/script_parse.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

// White space as the "C" locale has it, whatever locale the program runs in.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text after a closing quote or brace, up to its first white space and at most 20 bytes.
int excerpt_length(const char* p) {
    int n = 0;
    while (n < 20 && p[n] && !is_space(p[n]))
        ++n;
    return n;
}

// With an excerpt of at most 20 bytes the longest message is 74 characters, so it fits the array.
// The array dies with this call, hence RESULT_VOLATILE where the fixed messages use RESULT_STATIC.
void followed_error(ScriptInterp* interp, const char* kind, const char* p) {
    char message[100];
    std::snprintf(message, sizeof message, "list element in %s followed by \"%.*s\" instead of space",
                  kind, excerpt_length(p), p);
    result_set(interp, message, RESULT_VOLATILE);
}

}  // namespace

// The answer points into the caller's text and nothing is copied, so size counts raw characters,
// backslashes included. For "{a {b c}} d" the element is "a {b c}", size 7, braced 1, and next
// stands at "d". With a null interp a failure is reported by the return value alone. A blank text
// is no error: it gives an empty element of size 0.
int list_find_element(ScriptInterp* interp, const char* list, const char** element,
                      const char** next, int* size, int* braced) {
    const char* p = list;
    while (is_space(*p))
        ++p;
    enum { BARE, BRACED, QUOTED } kind = BARE;
    if (*p == '{') {
        kind = BRACED;
        ++p;
    } else if (*p == '"') {
        kind = QUOTED;
        ++p;
    }
    *element = p;
    // The opening brace is already consumed, so the count starts at 1 and the close that brings it
    // to 0 ends the element.
    int depth = 1;
    for (;; ++p) {
        char c = *p;
        if (c == '\0') {
            if (kind == BRACED) {
                if (interp)
                    result_set(interp, "unmatched open brace in list", RESULT_STATIC);
                return 1;
            }
            if (kind == QUOTED) {
                if (interp)
                    result_set(interp, "unmatched open quote in list", RESULT_STATIC);
                return 1;
            }
            break;
        }
        // The whole sequence is stepped over in all three kinds, so an escaped brace is not
        // counted and an escaped quote or blank ends nothing. One is taken off because the loop
        // adds it again.
        if (c == '\\') {
            int count = 0;
            backslash_char(p, &count);
            p += count - 1;
            continue;
        }
        if (kind == BARE && is_space(c))
            break;
        if (kind == BRACED && c == '{') {
            ++depth;
        } else if (kind == BRACED && c == '}' && --depth == 0) {
            if (p[1] && !is_space(p[1])) {
                if (interp)
                    followed_error(interp, "braces", p + 1);
                return 1;
            }
            break;
        } else if (kind == QUOTED && c == '"') {
            if (p[1] && !is_space(p[1])) {
                if (interp)
                    followed_error(interp, "quotes", p + 1);
                return 1;
            }
            break;
        }
    }
    *size = static_cast<int>(p - *element);
    // p stands on the closing brace or quote here; a bare element ended on white space or the NUL,
    // which must not be skipped blindly.
    if (kind != BARE)
        ++p;
    while (is_space(*p))
        ++p;
    *next = p;
    if (braced)
        *braced = kind == BRACED;
    return 0;
}

// Each backslash sequence becomes a single character, so the result is never longer than the
// source; dst needs room for count characters and the NUL.
int list_copy_collapse(int count, const char* src, char* dst) {
    char* start = dst;
    while (count > 0) {
        if (*src == '\\') {
            int used = 0;
            *dst++ = backslash_char(src, &used);
            src += used;
            count -= used;
        } else {
            *dst++ = *src++;
            --count;
        }
    }
    *dst = '\0';
    return static_cast<int>(dst - start);
}

// On failure argc and argv are left untouched and nothing remains to be freed.
int Tcl_SplitList(ScriptInterp* interp, const char* list, int* argc, char*** argv) {
    // One slot more than there are white space characters is the most elements possible, and
    // another holds the closing null: "a b c" gives 1 + 2 + 1 = 4. Blanks inside braces or quotes
    // only make the estimate larger.
    size_t slots = 1;
    for (const char* p = list; *p; ++p)
        if (is_space(*p))
            ++slots;
    ++slots;
    // The texts need no more than length + 1 bytes: elements are separated by at least one white
    // space character, which pays for the NUL of the one before, and the extra byte pays for the
    // last.
    size_t length = std::strlen(list);
    char** vector =
        static_cast<char**>(std::malloc(slots * sizeof(char*) + length + 1));
    char* copy = reinterpret_cast<char*>(vector + slots);
    size_t count = 0;
    const char* p = list;
    for (;;) {
        while (is_space(*p))
            ++p;
        // The end must be tested before the search, which would otherwise report trailing blanks
        // as one more, empty element.
        if (*p == '\0')
            break;
        const char* element = nullptr;
        const char* next = nullptr;
        int size = 0;
        int braced = 0;
        if (list_find_element(interp, p, &element, &next, &size, &braced) != 0) {
            std::free(vector);
            return 1;
        }
        // The last slot is kept for the closing null, so the vector counts as full one element
        // early.
        if (count + 1 >= slots) {
            std::free(vector);
            if (interp)
                result_set(interp, "internal error in Tcl_SplitList", RESULT_STATIC);
            return 1;
        }
        vector[count++] = copy;
        // Braces keep their text literally, backslashes included; bare and quoted elements have
        // theirs resolved.
        if (braced) {
            std::memcpy(copy, element, static_cast<size_t>(size));
            copy[size] = '\0';
            copy += size + 1;
        } else {
            copy += list_copy_collapse(size, element, copy) + 1;
        }
        p = next;
    }
    vector[count] = nullptr;
    *argc = static_cast<int>(count);
    *argv = vector;
    return 0;
}

namespace {

// What an unbraced element writes after a backslash for the character at p, or 0 when the
// character goes as it is. A leading brace is escaped as well: left bare it would make the
// element read back as a braced one.
char escape_letter(const char* text, const char* p, int flags) {
    // The measuring and the writing pass both ask here, which keeps the length counted equal to
    // the length written. A newline, for instance, goes out as a backslash and "n".
    switch (*p) {
    case ']':
    case '[':
    case '$':
    case ';':
    case ' ':
    case '\\':
    case '"':
        return *p;
    case '{':
    case '}':
        return (flags & LIST_BRACES_UNMATCHED) || p == text ? *p : '\0';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\v':
        return 'v';
    default:
        return '\0';
    }
}

}  // namespace

// "a b" asks for braces and measures 3 + 2 = 5. "a}b" cannot be braced, since its brace has no
// partner; it measures 3 + 1 = 4 and is written as a\}b. When both brace flags end up set,
// LIST_DONT_USE_BRACES wins.
size_t list_scan_element(const char* text, int* flags_out) {
    int flags = 0;
    long long depth = 0;
    if (*text == '\0' || *text == '{' || *text == '"')
        flags |= LIST_USE_BRACES;
    const char* p = text;
    for (; *p; ++p) {
        switch (*p) {
        case '{':
            ++depth;
            break;
        // The test is made at each close because the final depth alone does not tell: "}{" ends at
        // 0 and still cannot stand inside braces.
        case '}':
            if (--depth < 0)
                flags |= LIST_DONT_USE_BRACES | LIST_BRACES_UNMATCHED;
            break;
        case '[':
        case '$':
        case ';':
        case ' ':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
        case '\v':
            flags |= LIST_USE_BRACES;
            break;
        case '\\':
            // Inside braces a backslash at the very end would escape the closing brace, and one
            // before a newline would be turned into a space by parse_braces, so both force the
            // escaped form.
            if (p[1] == '\0' || p[1] == '\n') {
                flags = LIST_DONT_USE_BRACES;
            } else {
                int count = 0;
                backslash_char(p, &count);
                // An escaped brace is passed over uncounted, just as list_find_element passes over
                // it when reading the element back.
                p += count - 1;
                flags |= LIST_USE_BRACES;
            }
            break;
        default:
            break;
        }
    }
    if (depth != 0)
        flags = LIST_DONT_USE_BRACES | LIST_BRACES_UNMATCHED;
    *flags_out = flags;
    const size_t length = static_cast<size_t>(p - text);
    if ((flags & LIST_USE_BRACES) && !(flags & LIST_DONT_USE_BRACES))
        return length + 2;
    // Escaped: one more character for each that takes a backslash.
    size_t escaped = length;
    for (const char* q = text; *q; ++q)
        if (escape_letter(text, q, flags))
            ++escaped;
    return escaped;
}

// dst needs the length list_scan_element gave for the same text, plus one for the NUL; other flags
// could write more than was measured.
size_t list_convert_element(const char* text, char* dst, int flags) {
    char* start = dst;
    if ((flags & LIST_USE_BRACES) && !(flags & LIST_DONT_USE_BRACES)) {
        *dst++ = '{';
        size_t length = std::strlen(text);
        std::memcpy(dst, text, length);
        dst += length;
        *dst++ = '}';
        *dst = '\0';
        return static_cast<size_t>(dst - start);
    }
    for (const char* p = text; *p; ++p) {
        if (const char letter = escape_letter(text, p, flags)) {
            *dst++ = '\\';
            *dst++ = letter;
        } else {
            *dst++ = *p;
        }
    }
    *dst = '\0';
    return static_cast<size_t>(dst - start);
}

// Null stands for a failed allocation as well as for a list over the limit. No elements at all
// give an allocated empty text.
char* list_merge(int argc, char* const* argv, long long limit) {
    std::vector<int> flags(static_cast<size_t>(argc));
    size_t length = 0;
    for (int i = 0; i < argc; ++i)
        length += list_scan_element(argv[i], &flags[static_cast<size_t>(i)]) + (i > 0 ? 1 : 0);
    if (length > static_cast<size_t>(limit))
        return nullptr;
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (!text)
        return nullptr;
    char* dst = text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            *dst++ = ' ';
        // The NUL written after each element is overwritten by the next separator, so length + 1
        // bytes are enough for the whole list.
        dst += list_convert_element(argv[i], dst, flags[static_cast<size_t>(i)]);
    }
    *dst = '\0';
    return text;
}

// "-5" gives 0, and "e" gives LIST_INDEX_END. Only a digit or "-" leads to the integer parser, so
// "+3" or a leading blank is a bad index.
int list_index_arg(ScriptInterp* interp, const char* text, int32_t* index) {
    if (std::isdigit(static_cast<unsigned char>(*text)) || *text == '-') {
        if (parse_int(interp, text, index) != 0)
            return 1;
        if (*index < 0)
            *index = 0;
        return 0;
    }
    size_t length = std::strlen(text);
    if (length <= 3 && std::strncmp(text, "end", length) == 0) {
        *index = LIST_INDEX_END;
        return 0;
    }
    result_append(interp, "bad index \"", text, "\": must be integer or \"end\"", nullptr);
    return 1;
}

// A blank is escaped when an odd number of backslashes stands before it. After "a\" the blank
// stays; after "a\\" the two backslashes form a pair of their own and the blank goes. The count
// never looks before start.
const char* trim_trailing_space(const char* start, const char* end) {
    while (end > start && is_space(end[-1])) {
        const char* q = end - 1;
        while (q > start && q[-1] == '\\')
            --q;
        if ((end - 1 - q) % 2 != 0)
            break;
        --end;
    }
    return end;
}

namespace {

// The word without the white space around it.
const char* trimmed_word(const char* word, const char** end) {
    while (is_space(*word))
        ++word;
    *end = trim_trailing_space(word, word + std::strlen(word));
    return word;
}

}  // namespace

// The first pass measures and the second copies, both trimming through trimmed_word, so they agree
// on which words are empty. If every word is empty the result is an allocated empty text, not
// null.
char* concat_words(int argc, char* const* argv, long long limit) {
    size_t length = 0;
    bool first = true;
    for (int i = 0; i < argc; ++i) {
        const char* end = nullptr;
        const char* p = trimmed_word(argv[i], &end);
        if (end == p)
            continue;
        length += static_cast<size_t>(end - p) + (first ? 0 : 1);
        first = false;
    }
    if (length > static_cast<unsigned long long>(limit))
        return nullptr;
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (!text)
        return nullptr;
    char* dst = text;
    for (int i = 0; i < argc; ++i) {
        const char* end = nullptr;
        const char* p = trimmed_word(argv[i], &end);
        if (end == p)
            continue;
        // Empty words are skipped, so dst has moved from text exactly when a word has been
        // written.
        if (dst != text)
            *dst++ = ' ';
        std::memcpy(dst, p, static_cast<size_t>(end - p));
        dst += end - p;
    }
    *dst = '\0';
    return text;
}

// One pass over the text: only the last star seen is a point to come back to, since any star
// before it could take the same characters. Successive stars are one star. A match that the
// running script's stop interrupts answers 0.
int string_match(const char* text, const char* pattern) {
    const char* star_pattern = nullptr;  // just after the last star
    const char* star_text = nullptr;     // where that star's match ends for now
    for (;;) {
        // Asked on every step, since a pattern with stars can go over a long text many times.
        if (script_work_stopped())
            return 0;
        char p = *pattern;
        if (p == '*') {
            while (*pattern == '*')
                ++pattern;
            if (*pattern == '\0')
                return 1;
            star_pattern = pattern;
            star_text = text;
            continue;
        }
        bool step_ok = false;
        // A pattern that ends before the text falls through as a mismatch, so an earlier star can
        // still take more.
        if (p == '\0') {
            if (*text == '\0')
                return 1;
        } else if (*text != '\0') {
            if (p == '?') {
                ++pattern;
                step_ok = true;
            } else if (p == '[') {
                const char* set = pattern + 1;
                bool matched = false;
                unsigned char c = static_cast<unsigned char>(*text);
                for (;;) {
                    if (*set == '\0')
                        return 0;  // a set without "]" never matches
                    // A "]" closes the set even in first place, so "[]" matches no character.
                    // Backslash has no special meaning inside a set.
                    if (*set == ']') {
                        ++set;
                        break;
                    }
                    unsigned char first = static_cast<unsigned char>(*set++);
                    // A "-" just before the closing "]" stands for itself. The ends of a range may
                    // come in either order: "[z-a]" equals "[a-z]".
                    if (*set == '-' && set[1] != '\0' && set[1] != ']') {
                        unsigned char last = static_cast<unsigned char>(set[1]);
                        set += 2;
                        unsigned char low = first < last ? first : last;
                        unsigned char high = first < last ? last : first;
                        if (c >= low && c <= high)
                            matched = true;
                    } else if (c == first) {
                        matched = true;
                    }
                }
                // The set is read to its end even after a hit, so that the pattern goes on behind
                // the "]".
                pattern = set;
                step_ok = matched;
            } else {
                if (p == '\\') {
                    if (pattern[1] == '\0')
                        return 0;
                    p = *++pattern;
                }
                ++pattern;
                step_ok = p == *text;
            }
        }
        if (step_ok) {
            ++text;
            continue;
        }
        // A mismatch: the last star takes one more character, or there is no match.
        if (!star_pattern || *star_text == '\0')
            return 0;
        pattern = star_pattern;
        text = ++star_text;
    }
}

// The buffer must hold PRINT_DOUBLE_SPACE bytes. With "%.12g", 3 prints as "3" and becomes "3.0",
// while "1e+20" and "inf" hold a letter and stay as they are.
void print_double(ScriptInterp* interp, double value, char* buffer) {
    std::snprintf(buffer, PRINT_DOUBLE_SPACE, interp->number_format, value);
    for (const char* p = buffer; *p; ++p)
        if (*p == '.' || std::isalpha(static_cast<unsigned char>(*p)))
            return;
    std::strcat(buffer, ".0");
}

namespace {

// A null return accepts the change; a text returned is the error message. A precision of 6 makes
// the number format "%.6g".
char* precision_trace(void*, ScriptInterp* interp, const char* name1, const char* name2,
                      int flags) {
    // Unsetting the variable restores 12 digits. If the trace went with the variable it is put
    // back, unless the interpreter itself is being destroyed.
    if (flags & VAR_TRACE_UNSETS) {
        std::snprintf(interp->number_format, sizeof interp->number_format, "%%.%dg", 12);
        interp->precision = 12;
        if ((flags & VAR_TRACE_DESTROYED) && !(flags & VAR_INTERP_DESTROYED))
            precision_trace_install(interp);
        return nullptr;
    }
    const char* value = var_get2(interp, name1, name2, flags & VAR_GLOBAL_ONLY);
    char* end = nullptr;
    long precision = value ? std::strtol(value, &end, 10) : 0;
    // The whole value must be a number from 1 to 17: an empty text, "12abc" and 0 are all refused.
    // The variable then gets back the precision still in force, so the two do not drift apart.
    if (!value || end == value || *end != '\0' || precision < 1 || precision > 17) {
        char old[24];
        std::snprintf(old, sizeof old, "%d", interp->precision);
        var_set2(interp, name1, name2, old, flags & VAR_GLOBAL_ONLY);
        return const_cast<char*>("improper value for precision");
    }
    std::snprintf(interp->number_format, sizeof interp->number_format, "%%.%dg",
                  static_cast<int>(precision));
    interp->precision = static_cast<int>(precision);
    return nullptr;
}

}  // namespace

void precision_trace_install(ScriptInterp* interp) {
    var_trace_add(interp, "tcl_precision",
                  VAR_GLOBAL_ONLY | VAR_TRACE_WRITES | VAR_TRACE_UNSETS, &precision_trace,
                  nullptr);
}

// The cache owns the compiled pattern returned; it must not be freed by the caller, nor kept
// across later compilations, which may push it out.
void* regexp_compile(ScriptInterp* interp, const char* pattern) {
    int length = static_cast<int>(std::strlen(pattern));
    for (int i = 0; i < REGEXP_CACHE_SLOTS; ++i) {
        // An empty slot has length -1, which no pattern can equal, so strcmp is not reached with
        // its null text.
        if (interp->pattern_lengths[i] == length &&
            std::strcmp(interp->patterns[i], pattern) == 0) {
            char* text = interp->patterns[i];
            void* compiled = interp->regexps[i];
            // The slots before the hit move down by one and the hit goes to the front, which
            // leaves the least recently used pattern in the last slot.
            for (int j = i; j > 0; --j) {
                interp->patterns[j] = interp->patterns[j - 1];
                interp->pattern_lengths[j] = interp->pattern_lengths[j - 1];
                interp->regexps[j] = interp->regexps[j - 1];
            }
            interp->patterns[0] = text;
            interp->pattern_lengths[0] = length;
            interp->regexps[0] = compiled;
            return compiled;
        }
    }
    const char* error = nullptr;
    void* compiled = hook::regexp_engine_compile(pattern, &error);
    // A failure returns before any slot is changed, so a bad pattern costs no cached one.
    if (!compiled) {
        result_append(interp, "couldn't compile regular expression pattern: ",
                      error ? error : "regular expressions are not available yet", nullptr);
        return nullptr;
    }
    const int last = REGEXP_CACHE_SLOTS - 1;
    // A negative length marks a slot that owns nothing. The last one is released before the shift
    // overwrites its pointers.
    if (interp->pattern_lengths[last] >= 0) {
        std::free(interp->patterns[last]);
        hook::regexp_engine_free(interp->regexps[last]);
    }
    for (int j = last; j > 0; --j) {
        interp->patterns[j] = interp->patterns[j - 1];
        interp->pattern_lengths[j] = interp->pattern_lengths[j - 1];
        interp->regexps[j] = interp->regexps[j - 1];
    }
    interp->patterns[0] = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    std::memcpy(interp->patterns[0], pattern, static_cast<size_t>(length) + 1);
    interp->pattern_lengths[0] = length;
    interp->regexps[0] = compiled;
    return compiled;
}

// The error text, not the return value of the engine, tells a failed match from a plain mismatch.
int regexp_match(ScriptInterp* interp, const char* text, const char* pattern) {
    void* compiled = regexp_compile(interp, pattern);
    if (!compiled)
        return -1;
    const char* error = nullptr;
    int matched = hook::regexp_engine_exec(compiled, text, &error);
    if (error) {
        result_append(interp, "error while matching regular expression: ", error, nullptr);
        return -1;
    }
    return matched ? 1 : 0;
}

// Each slot is left marked empty, so the cache can be used, or freed, again.
void regexp_cache_free(ScriptInterp* interp) {
    for (int i = 0; i < REGEXP_CACHE_SLOTS; ++i) {
        if (interp->pattern_lengths[i] >= 0) {
            std::free(interp->patterns[i]);
            hook::regexp_engine_free(interp->regexps[i]);
        }
        interp->patterns[i] = nullptr;
        interp->regexps[i] = nullptr;
        interp->pattern_lengths[i] = -1;
    }
}
