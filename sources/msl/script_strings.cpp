// The text commands: "string", "split" and "scan".
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msl/script_commands.h"
#include "msl/script_convert.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

// Implements three script commands that take their words from argv, leave their answer in the
// interpreter's result and return SCRIPT_OK or SCRIPT_ERROR. The string command looks its option
// up in a table that also holds the argument counts, so its branches can index argv without
// further checks. The split command builds its list in a DynString and moves it into the result.
// The scan command rewrites the caller's format while collecting one typed storage slot per stored
// field, runs sscanf once over those slots, then turns the converted slots into text for the named
// variables.
struct StringOption {
    const char* name;
    size_t min_length;
    int min_args;  // after the option
    int max_args;
    const char* usage;
};

// min_length is the shortest abbreviation accepted, chosen so that no abbreviation fits two
// entries: "r" is range while reverse needs "re", and "l" alone fits nothing because last needs
// "la" and length "le". A new entry must keep the prefixes distinct.
const StringOption string_options[] = {
    {"compare", 1, 2, 2, "compare string1 string2"},
    {"first", 1, 2, 2, "first string1 string2"},
    {"index", 1, 2, 2, "index string charIndex"},
    {"last", 2, 2, 2, "last string1 string2"},
    {"length", 2, 1, 1, "length string"},
    {"match", 1, 2, 2, "match pattern string"},
    {"range", 1, 3, 3, "range string first last"},
    {"reverse", 2, 1, 1, "reverse string"},
    {"tolower", 3, 1, 1, "tolower string"},
    {"toupper", 3, 1, 1, "toupper string"},
    {"trim", 4, 1, 2, "trim string ?chars?"},
    {"trimleft", 5, 1, 2, "trimleft string ?chars?"},
    {"trimright", 5, 1, 2, "trimright string ?chars?"},
};

// Answers null for an unknown option, for an abbreviation that is too short, and for an empty one,
// since each min_length is at least 1.
const StringOption* find_string_option(const char* option) {
    size_t length = std::strlen(option);
    for (const StringOption& o : string_options) {
        bool fits = length >= o.min_length && length <= std::strlen(o.name) &&
                    std::strncmp(option, o.name, length) == 0;
        // "trim" is only ever the whole word; its prefixes are too short for the others.
        if (fits && std::strcmp(o.name, "trim") == 0 && length != 4)
            fits = false;
        if (fits)
            return &o;
    }
    return nullptr;
}

}  // namespace

int Msl_StringCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3)
        return usage_error(interp, argv[0], "option arg ?arg ...?");
    const StringOption* option = find_string_option(argv[1]);
    if (!option) {
        result_append(interp, "bad option \"", argv[1],
                      "\": should be compare, first, index, last, length, match, range, "
                      "tolower, toupper, trim, trimleft, or trimright",
                      nullptr);
        return SCRIPT_ERROR;
    }
    int count = argc - 2;
    // The branches below read argv[3] and argv[4] relying on this check; the counts in the table
    // must cover what each branch uses.
    if (count < option->min_args || count > option->max_args)
        return usage_error(interp, argv[0], option->usage);
    std::string which = option->name;
    const char* s = argv[2];
    size_t length = std::strlen(s);
    if (which == "compare") {
        int order = std::strcmp(argv[2], argv[3]);
        // strcmp promises only a sign, so the order is reduced to -1, 0 or 1.
        result_set_int(interp, order < 0 ? -1 : order > 0);
    } else if (which == "first" || which == "last") {
        const char* needle = argv[2];
        const char* hay = argv[3];
        long found = -1;
        // An empty needle is answered with -1. Without this test strstr would match it even at the
        // terminating NUL, and the search for "last" would go on from beyond the text.
        if (needle[0] != '\0') {
            // The search resumes one byte after each match, not after the whole needle, so
            // overlapping matches count: the last "aa" in "aaaa" is found at 2.
            for (const char* p = std::strstr(hay, needle); p; p = std::strstr(p + 1, needle)) {
                found = p - hay;
                if (which == "first")
                    break;
            }
        }
        result_set_int(interp, found);
    } else if (which == "index") {
        int32_t index = 0;
        if (parse_int(interp, argv[3], &index) != 0)
            return SCRIPT_ERROR;
        // An index outside the text is no error: no result is set and the command still returns
        // SCRIPT_OK.
        if (index >= 0 && static_cast<size_t>(index) < length) {
            char text[2] = {s[index], '\0'};
            result_set(interp, text, RESULT_VOLATILE);
        }
    } else if (which == "length") {
        result_set_int(interp, static_cast<long>(length));
    } else if (which == "match") {
        // The script gives the pattern first, while string_match is passed the text first.
        result_set(interp, string_match(argv[3], argv[2]) ? "1" : "0", RESULT_STATIC);
    } else if (which == "range") {
        int32_t first = 0;
        if (parse_int(interp, argv[3], &first) != 0)
            return SCRIPT_ERROR;
        long last = 0;
        const char* end_arg = argv[4];
        // Accepts "e", "en" and "end". For an empty string the last index becomes -1, which
        // selects nothing below.
        if (end_arg[0] == 'e' && std::strncmp(end_arg, "end", std::strlen(end_arg)) == 0 &&
            std::strlen(end_arg) <= 3) {
            last = static_cast<long>(length) - 1;
        } else {
            int32_t value = 0;
            if (parse_int(interp, end_arg, &value) != 0) {
                // Replaces the message of the failed parse with one that also mentions "end".
                result_reset(interp);
                result_append(interp, "expected integer or \"end\" but got \"", end_arg, "\"",
                              nullptr);
                return SCRIPT_ERROR;
            }
            last = value;
        }
        // Both ends are cut to the text: for "abcdef", -2 to 100 becomes 0 to 5. Since last is
        // then below length, the test last >= from also keeps from inside the text; a reversed
        // range such as 4 to 2 sets no result.
        long from = first < 0 ? 0 : first;
        if (last >= static_cast<long>(length))
            last = static_cast<long>(length) - 1;
        if (last >= from)
            result_set(interp, std::string(s + from, s + last + 1).c_str(), RESULT_VOLATILE);
    } else if (which == "reverse") {
        std::string text(s, length);
        std::string reversed(text.rbegin(), text.rend());
        result_set(interp, reversed.c_str(), RESULT_VOLATILE);
    } else if (which == "tolower" || which == "toupper") {
        std::string text(s, length);
        // Only the ASCII letters change, whatever the locale; other bytes pass through as they
        // are.
        for (char& c : text) {
            if (which == "tolower" && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            else if (which == "toupper" && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        result_set(interp, text.c_str(), RESULT_VOLATILE);
    } else {
        const char* chars = count == 2 ? argv[3] : " \t\n\r";
        const char* start = s;
        const char* end = s + length;
        // The test of *start must come first, because strchr also finds the NUL that ends chars
        // and the loop would run past the text.
        if (which != "trimright")
            while (*start && std::strchr(chars, *start))
                ++start;
        // Stops at start, so a text made up wholly of trimmed characters gives an empty result.
        // Plain "trim" passes through both loops.
        if (which != "trimleft")
            while (end > start && std::strchr(chars, end[-1]))
                --end;
        result_set(interp, std::string(start, end).c_str(), RESULT_VOLATILE);
    }
    return SCRIPT_OK;
}

// Separators are single characters, any one of those in splitChars. An empty string gives an empty
// list.
int Msl_SplitCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return usage_error(interp, argv[0], "string ?splitChars?");
    const char* chars = argc == 3 ? argv[2] : " \n\t\r";
    const char* s = argv[1];
    DynString ds;
    dstring_init(&ds);
    // With no separators each byte becomes an element of its own.
    if (chars[0] == '\0') {
        for (const char* p = s; *p; ++p) {
            char one[2] = {*p, '\0'};
            dstring_append_element(&ds, one);
        }
    } else if (*s) {
        const char* piece = s;
        for (const char* p = s;; ++p) {
            // The terminating NUL closes the last piece like a separator. Adjacent and trailing
            // separators therefore give empty elements: "a,,b," split at "," gives "a", "", "b"
            // and "".
            if (*p == '\0' || std::strchr(chars, *p)) {
                std::string text(piece, p);
                dstring_append_element(&ds, text.c_str());
                if (*p == '\0')
                    break;
                piece = p + 1;
            }
        }
    }
    // This also resets ds, so no separate dstring_free is needed.
    dstring_to_result(interp, &ds);
    return SCRIPT_OK;
}

// "scan": the format is copied for the library's sscanf field by field, so that every field
// gets storage of the kind sscanf will write, and text fields room for the whole input.
namespace {

// Must equal the number of places passed to sscanf below.
constexpr int SCAN_MAX_FIELDS = 20;

enum FieldKind { FIELD_INT, FIELD_UNSIGNED, FIELD_CHAR, FIELD_TEXT, FIELD_DOUBLE };

// kind tells which one of the other members sscanf writes and which is read back afterwards.
struct ScanField {
    FieldKind kind;
    int int_value = 0;
    unsigned unsigned_value = 0;
    char char_value = 0;
    double double_value = 0.0;
    std::vector<char> text;
};

int scan_fail(ScriptInterp* interp, const char* message) {
    result_reset(interp);
    // The message is copied, as a caller may pass a buffer on its own stack.
    result_set(interp, message, RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

}  // namespace

// Variables are set only for fields that were converted; the result is sscanf's own count.
int Msl_ScanCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3)
        return usage_error(interp, argv[0], "string format ?varName varName ...?");
    const char* input = argv[1];
    // The input's length plus its NUL, rounded up to a multiple of 4: 5 characters give 8 bytes,
    // and an empty input gives 4.
    size_t text_room = (std::strlen(input) + 1 + 3) & ~static_cast<size_t>(3);
    std::string copy;
    std::vector<ScanField> fields;
    for (const char* p = argv[2]; *p;) {
        if (*p != '%') {
            copy += *p++;
            continue;
        }
        copy += *p++;
        if (*p == '%') {
            copy += *p++;
            continue;
        }
        // A suppressed field stays in the format but takes no storage and no variable name, just
        // as sscanf takes no argument for it.
        bool suppressed = false;
        if (*p == '*') {
            suppressed = true;
            copy += *p++;
        }
        bool width = false;
        size_t width_value = 0;
        while (*p >= '0' && *p <= '9') {
            width = true;
            // Digits are still consumed once the value reaches text_room, but no longer added, so
            // a very long width cannot overflow. With a room of 8, "123456" stops at 12, already
            // more than the input holds, and a text field then gets width 7.
            if (width_value < text_room)
                width_value = width_value * 10 + static_cast<size_t>(*p - '0');
            ++p;
        }
        // No field reads more than the input holds, so a text field's width is cut to that;
        // the field's room then covers the widest write the width allows.
        if (width) {
            // The size letter has not been skipped yet, so the conversion behind it is looked up
            // here.
            bool text_field = *p == 's' || *p == '[' ||
                              ((*p == 'l' || *p == 'h' || *p == 'L') && (p[1] == 's' || p[1] == '['));
            size_t most = text_room - 1 > 0 ? text_room - 1 : 1;
            copy += std::to_string(text_field && width_value > most ? most : width_value);
        }
        // One size letter is dropped so that sscanf writes exactly the type of the slot; "%ld"
        // copied as it stands would store a long into an int. A second one, as in "%lld", ends up
        // as a bad conversion character.
        if (*p == 'l' || *p == 'h' || *p == 'L')
            ++p;
        char conversion = *p;
        FieldKind kind = FIELD_INT;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
            kind = FIELD_INT;
            copy += *p++;
            break;
        case 'u':
            kind = FIELD_UNSIGNED;
            copy += *p++;
            break;
        case 'c':
            // A width would make sscanf store that many characters, and the slot holds one.
            // Suppressed fields are refused as well.
            if (width)
                return scan_fail(interp, "field width may not be specified in %c conversion");
            kind = FIELD_CHAR;
            copy += *p++;
            break;
        case 's':
            kind = FIELD_TEXT;
            copy += *p++;
            break;
        case '[': {
            kind = FIELD_TEXT;
            // As the library reads it: a "]" first in the set (after any "^") belongs to it.
            const char* q = p + 1;
            if (*q == '^')
                ++q;
            if (*q == ']')
                ++q;
            while (*q && *q != ']')
                ++q;
            if (*q != ']')
                return scan_fail(interp, "unmatched [ in format string");
            copy.append(p, static_cast<size_t>(q + 1 - p));
            p = q + 1;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
            kind = FIELD_DOUBLE;
            // e, f and g are all copied as "lf", because the slot is a double and not a float.
            copy += "lf";
            ++p;
            break;
        default: {
            char message[48];
            char shown[2] = {conversion, '\0'};
            std::snprintf(message, sizeof message, "bad scan conversion character \"%s\"",
                          shown);
            return scan_fail(interp, message);
        }
        }
        if (suppressed)
            continue;
        if (fields.size() == SCAN_MAX_FIELDS)
            return scan_fail(interp, "too many fields to scan");
        fields.emplace_back();
        fields.back().kind = kind;
        // Even without a width the field fits, since it can take no more than the whole input and
        // a NUL.
        if (kind == FIELD_TEXT)
            fields.back().text.assign(text_room, '\0');
    }
    // The names start at argv[3], and field i belongs to argv[3 + i]. A format with no stored
    // fields and no names passes.
    if (static_cast<int>(fields.size()) != argc - 3)
        return scan_fail(interp, "different numbers of variable names and field specifiers");

    void* places[SCAN_MAX_FIELDS];
    static char unused_place[8];
    // The pointers are taken only now that the vector has stopped growing, as growth would move
    // the slots. Places without a field get a valid dummy address that sscanf does not use.
    for (int i = 0; i < SCAN_MAX_FIELDS; ++i) {
        places[i] = unused_place;
        if (static_cast<size_t>(i) >= fields.size())
            continue;
        ScanField& f = fields[static_cast<size_t>(i)];
        switch (f.kind) {
        case FIELD_INT: places[i] = &f.int_value; break;
        case FIELD_UNSIGNED: places[i] = &f.unsigned_value; break;
        case FIELD_CHAR: places[i] = &f.char_value; break;
        case FIELD_TEXT: places[i] = f.text.data(); break;
        case FIELD_DOUBLE: places[i] = &f.double_value; break;
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int converted = std::sscanf(input, copy.c_str(), places[0], places[1], places[2],
                                places[3], places[4], places[5], places[6], places[7],
                                places[8], places[9], places[10], places[11], places[12],
                                places[13], places[14], places[15], places[16], places[17],
                                places[18], places[19]);
#pragma GCC diagnostic pop
    // When the input ends before the first conversion, sscanf answers EOF, which is negative: the
    // loop below does not run and that number becomes the result. Scanning "12 abc" with "%d %d"
    // gives 1, so only the first variable is set.
    int written = converted < static_cast<int>(fields.size()) ? converted
                                                               : static_cast<int>(fields.size());
    for (int i = 0; i < written; ++i) {
        ScanField& f = fields[static_cast<size_t>(i)];
        char text[PRINT_DOUBLE_SPACE];
        const char* value = text;
        switch (f.kind) {
        case FIELD_INT: std::snprintf(text, sizeof text, "%d", f.int_value); break;
        case FIELD_UNSIGNED: std::snprintf(text, sizeof text, "%u", f.unsigned_value); break;
        case FIELD_CHAR:
            // A character is stored as its code, "A" as 65; the cast keeps bytes above 127 from
            // turning negative.
            std::snprintf(text, sizeof text, "%d", static_cast<unsigned char>(f.char_value));
            break;
        case FIELD_TEXT: value = f.text.data(); break;
        case FIELD_DOUBLE: print_double(interp, f.double_value, text); break;
        }
        // Variables set in earlier rounds keep their new values when a later one fails.
        if (!var_set(interp, argv[3 + i], value, 0)) {
            result_reset(interp);
            result_append(interp, "couldn't set variable \"", argv[3 + i], "\"", nullptr);
            return SCRIPT_ERROR;
        }
    }
    result_set_int(interp, converted);
    return SCRIPT_OK;
}
