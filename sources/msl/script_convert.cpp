/*
 * Reads script words as integers, floating-point numbers and booleans for the commands. Each
 * parser returns 0 and stores the value, or returns 1, leaves the value alone and appends a
 * message quoting the word to the interpreter's result. They do not clear that result first, so a
 * caller that wants its own wording must reset it. White space around a number is accepted, but
 * not around a boolean word.
 */
#include "msl/script_convert.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "settings/message_box.h"
#include "msl/script_result.h"

namespace {

// White space as the "C" locale has it, whatever locale the program runs in.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_space(const char* p) {
    while (is_space(*p))
        ++p;
    return p;
}

// A length of zero matches every word, so callers must rule out empty text themselves.
bool is_prefix(const char* text, size_t length, const char* word) {
    return length <= std::strlen(word) && std::strncmp(text, word, length) == 0;
}

}  // namespace

// Base 0 lets strtol pick the number form from the prefix: "010" is 8 and "0x10" is 16. Values too
// large for 32 bits are pinned, not refused, so "3000000000" reads as 2147483647.
int parse_int(ScriptInterp* interp, const char* text, int32_t* value) {
    const char* p = skip_space(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // A short decimal number, what loops count with, is read here; anything else (octal,
    // hexadecimal, long or malformed) by strtol.
    const char* end = p;
    long read = 0;
    // Nine digits at most, so the sum fits even a 32-bit long. If a tenth follows, plain is false
    // and strtol reads the number again from p.
    while (*end >= '0' && *end <= '9' && end - p < 9)
        read = read * 10 + (*end++ - '0');
    const bool plain = end > p && (*p != '0' || end - p == 1) &&
                       !(*end >= '0' && *end <= '9') && *end != 'x' && *end != 'X';
    if (!plain) {
        char* parsed = nullptr;
        errno = 0;
        read = std::strtol(p, &parsed, 0);
        end = parsed;
    }
    if (read > INT32_MAX)
        read = INT32_MAX;
    else if (read < INT32_MIN)
        read = INT32_MIN;
    uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(read));
    // Negated as unsigned, where wrapping is defined.
    if (negative)
        bits = 0u - bits;
    if (end == text || *skip_space(end) != '\0') {
        result_append(interp, "expected integer but got \"", text, "\"", nullptr);
        return 1;
    }
    *value = static_cast<int32_t>(bits);
    return 0;
}

int parse_double(ScriptInterp* interp, const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    double read = std::strtod(text, &end);
    // strtod leaves end at the start when it reads no number. Blank text is then let through as
    // zero, while an empty one falls to the error below.
    if (end == text) {
        // A text of white space only reads as zero.
        if (*skip_space(text) == '\0' && *text != '\0') {
            *value = 0.0;
            return 0;
        }
    }
    if (end == text || *skip_space(end) != '\0') {
        result_append(interp, "expected floating-point number but got \"", text, "\"", nullptr);
        return 1;
    }
    *value = read;
    return 0;
}

// Letter case is ignored and words may be shortened: "t", "YES" and "fal" all work.
int parse_boolean(ScriptInterp* interp, const char* text, int* value) {
    char word[10];
    size_t n = 0;
    for (; n < 9 && text[n]; ++n)
        word[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
    word[n] = '\0';
    bool known = true;
    if (std::strcmp(word, "0") == 0)
        *value = 0;
    else if (std::strcmp(word, "1") == 0)
        *value = 1;
    else if (n > 0 && (is_prefix(word, n, "yes") || is_prefix(word, n, "true")))
        *value = 1;
    else if (n > 0 && (is_prefix(word, n, "no") || is_prefix(word, n, "false")))
        *value = 0;
    else if (n >= 2 && is_prefix(word, n, "on"))
        *value = 1;
    else if (n >= 2 && is_prefix(word, n, "off"))
        *value = 0;
    else
        known = false;
    // Only the first nine characters are looked at; a longer text is never a boolean word.
    if (known && text[n] != '\0')
        known = false;
    if (!known) {
        result_append(interp, "expected boolean value but got \"", text, "\"", nullptr);
        return 1;
    }
    return 0;
}

void script_panic(const char* text) {
    message_box(nullptr, text, "Melvoro Command Language ERROR", MB_OK | MB_ICON_CRITICAL);
}
