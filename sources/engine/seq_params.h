// The parameter list of the control sequence being interpreted: at most 100 decimal values of
// 0 to 9999 (-1 for an empty parameter) and one private prefix byte. The parser fills it; every
// action, and the engine, IBM and Wyse code, read it through these accessors.
#pragma once

// The strings that sequences open (DCS and the like): the parser collects their text (its
// functions are reached from below the parser through the seq_* string slots of
// engine/engine_hooks.h).

// What a string's text goes to when its terminator arrives.
enum SeqStringKind : int {
    STRING_MACRO = 32,
    STRING_SCRIPT_COMMAND = 33,
    STRING_SCRIPT_FILE = 34,
    STRING_UPSS = 35,
    STRING_SOFT_FONT_DATA = 36,
    STRING_SOFT_FONT = 37,
    STRING_UDK = 38,
    STRING_SETTING_REQUEST = 39,
    STRING_DISCARD = 40,
    STRING_COLOR_NUMBER = 41,
    STRING_IBM3151_EDIT_KEYS = 213,
    STRING_IBM3151_FUNCTION_KEYS = 214,
};

// How many parameters a sequence keeps; further ones are dropped.
constexpr int seq_max_params = 100;
// The largest parameter value; longer digit runs are capped to it.
constexpr int seq_max_param_value = 9999;

// Parses an optional prefix ("=", ">" or "?") and the parameters of text, appending them to the
// list. Answers the number of bytes consumed (the intermediates and final follow).
// The text is read up to the first byte that cannot continue the parameters (its terminating 0,
// or the intermediate or final byte that follows them).
int seq_parse_params(const char* text);
// The list itself; read it through the functions below. seq_take_plain_params is inline
// because the receive road parses nearly every sequence with it.
namespace seq_params_detail {
extern int params[seq_max_params];
extern int param_count;
}  // namespace seq_params_detail

// seq_parse_params for parameters of digits and ";" only, read while the text (n bytes) is
// scanned for its end: when they end at a final byte (0x40 to 0x7F) within the n bytes, appends
// them and answers the bytes they take; otherwise appends nothing and answers -1.
[[gnu::always_inline]] inline int seq_take_plain_params(const unsigned char* text, int n) {
    if (!text || n <= 0)
        return -1;
    const unsigned char* p = text;
    const unsigned char* const end = text + n;
    // The values go in behind the list and count only once the final byte is seen. At the top
    // of the loop p is before the end.
    int count = seq_params_detail::param_count;
    for (;;) {
        int value = -1;
        unsigned digit = *p - static_cast<unsigned>('0');
        if (digit <= 9) {
            // Nearly every parameter a host sends has one or two digits. Whether the second and
            // third bytes are digits is read before either is used, so the length of the number
            // costs no branch (random lengths would mispredict) unless it has three digits.
            bool longer = true;
            if (end - p >= 3) {
                const unsigned second = p[1] - static_cast<unsigned>('0');
                const unsigned third = p[2] - static_cast<unsigned>('0');
                const bool two = second <= 9;
                if (!two || third > 9) {
                    value = two ? static_cast<int>(digit * 10 + second) : static_cast<int>(digit);
                    p += two ? 2 : 1;
                    longer = false;
                }
            }
            if (longer) {
                value = static_cast<int>(digit);
                while (++p < end && (digit = *p - static_cast<unsigned>('0')) <= 9)
                    if (value < seq_max_param_value)
                        value = value * 10 + static_cast<int>(digit);
                if (value > seq_max_param_value)
                    value = seq_max_param_value;
                if (p == end)
                    return -1;
            }
        }
        if (*p == ';') {
            if (count < seq_max_params)
                seq_params_detail::params[count++] = value;
            if (++p == end)
                return -1;
            continue;
        }
        if (*p < 0x40 || *p >= 0x80)
            return -1;
        if (value >= 0 && count < seq_max_params)
            seq_params_detail::params[count++] = value;
        break;
    }
    seq_params_detail::param_count = count;
    return static_cast<int>(p - text);
}
// Reads one parameter at *cursor and moves the cursor behind it. True with the value in *out
// (-1 for an empty parameter ended by ";"); false when no parameter is left.
bool seq_parse_number(const char** cursor, int* out);
// Appends a value when fewer than seq_max_params are held; answers the count.
int seq_push_param(int value);
// The next parameter in reading order, -1 once all were read.
int seq_next_param();
// Parameter n, counted from 1; -1 when there is no such parameter.
int seq_param_at(int n);
int seq_param_count();
// The seq_param_count() parameters in order, for reading them in one pass.
const int* seq_param_values();
// The prefix byte, or 0 when the sequence has none.
int seq_prefix();
void seq_set_prefix(int c);
bool seq_has_no_prefix();
bool seq_prefix_is_question();
bool seq_prefix_is_equals();
// No parameter and no prefix (the action then pushes its default).
bool seq_no_params();
// Exactly one parameter and no prefix.
bool seq_one_param();
// Empties the list: count, reading position and prefix.
void seq_clear_params();
