#include "engine/seq_params.h"

#include "settings/process_state.h"

namespace seq_params_detail {
int params[seq_max_params];
int param_count = 0;
}  // namespace seq_params_detail

using seq_params_detail::param_count;
using seq_params_detail::params;

namespace {

int read_index = 0;
int prefix = 0;

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
// The parameter bytes 0x30-0x3F: digits, ":", ";", "<", "=", ">", "?".
bool is_param_byte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }

}  // namespace

static const ProcessStateReset reset_seq_params{&seq_clear_params};

int seq_parse_params(const char* text) {
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (*p == '=' || *p == '>' || *p == '?') {
        seq_set_prefix(*p);
        ++p;
    }
    // seq_parse_number in one loop: every sequence the host sends passes here.
    int count = param_count;
    for (;;) {
        int value = -1;
        unsigned digit = *p - static_cast<unsigned>('0');
        if (digit <= 9) {
            // Digits beyond the largest value only keep it at the largest.
            value = static_cast<int>(digit);
            while ((digit = *++p - static_cast<unsigned>('0')) <= 9)
                if (value <= seq_max_param_value - 1)
                    value = value * 10 + static_cast<int>(digit);
            if (value > seq_max_param_value)
                value = seq_max_param_value;
        }
        if (*p == ';') {
            ++p;
            if (count < seq_max_params)
                params[count++] = value;
            continue;
        }
        if (*p >= 0x3A && *p <= 0x3F) {
            // A sub-parameter separator or a misplaced prefix voids this parameter.
            while (is_param_byte(*p) && *p != ';')
                ++p;
            if (*p != ';')
                break;
            ++p;
            continue;
        }
        if (value >= 0 && count < seq_max_params)
            params[count++] = value;
        break;
    }
    param_count = count;
    return static_cast<int>(reinterpret_cast<const char*>(p) - text);
}

bool seq_parse_number(const char** cursor, int* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    for (;;) {
        int value = 0;
        bool digits = false;
        while (is_digit(*p)) {
            digits = true;
            if (value <= seq_max_param_value - 1)
                value = value * 10 + (*p - '0');
            ++p;
        }
        if (value > seq_max_param_value)
            value = seq_max_param_value;
        if (*p == ';') {
            ++p;
            *cursor = reinterpret_cast<const char*>(p);
            *out = digits ? value : -1;
            return true;
        }
        if (*p >= 0x3A && *p <= 0x3F) {
            // A sub-parameter separator or a misplaced prefix voids this parameter: skip it
            // up to its ";" and start again with the next one.
            while (is_param_byte(*p) && *p != ';')
                ++p;
            if (*p != ';') {
                *cursor = reinterpret_cast<const char*>(p);
                return false;
            }
            ++p;
            continue;
        }
        *cursor = reinterpret_cast<const char*>(p);
        if (!digits)
            return false;
        *out = value;
        return true;
    }
}

int seq_push_param(int value) {
    if (param_count < seq_max_params)
        params[param_count++] = value;
    return param_count;
}

int seq_next_param() {
    if (read_index >= param_count)
        return -1;
    return params[read_index++];
}

int seq_param_at(int n) {
    if (n < 1 || n > param_count)
        return -1;
    return params[n - 1];
}

int seq_param_count() { return param_count; }

const int* seq_param_values() { return params; }

int seq_prefix() { return prefix; }

void seq_set_prefix(int c) { prefix = c & 0xFF; }

bool seq_has_no_prefix() { return prefix == 0; }

bool seq_prefix_is_question() { return prefix == '?'; }

bool seq_prefix_is_equals() { return prefix == '='; }

bool seq_no_params() { return param_count == 0 && prefix == 0; }

bool seq_one_param() { return param_count == 1 && prefix == 0; }

void seq_clear_params() {
    param_count = 0;
    read_index = 0;
    prefix = 0;
}
