#include "settings/term_mode_table.h"

namespace term_mode_detail {
int values[TERM_MODE_COUNT];
}  // namespace term_mode_detail

namespace {

int (&term_modes)[TERM_MODE_COUNT] = term_mode_detail::values;
int term_modes_prev[TERM_MODE_COUNT];

bool in_range(Term_Mode_Type mode) { return mode >= 0 && mode < TERM_MODE_COUNT; }

bool value_is_on(int value) { return value == 1 || value == 3; }

}  // namespace

// ---- Reading.

int get_prev_term_mode(Term_Mode_Type mode) { return in_range(mode) ? term_modes_prev[mode] : 0; }

bool was_term_mode_on(Term_Mode_Type mode) { return value_is_on(get_prev_term_mode(mode)); }

// ---- Raw stores.

void store_term_mode_value(Term_Mode_Type mode, int value) {
    if (!in_range(mode))
        return;
    term_modes_prev[mode] = term_modes[mode];
    term_modes[mode] = value;
}

void store_term_mode_off(Term_Mode_Type mode) { store_term_mode_value(mode, 0); }

void store_term_mode_on(Term_Mode_Type mode) { store_term_mode_value(mode, 1); }

void store_term_mode_flag(Term_Mode_Type mode, bool flag) {
    store_term_mode_value(mode, flag ? 1 : 0);
}

// ---- Initialisation.

void init_term_modes() {
    for (int i = 0; i < TERM_MODE_COUNT; ++i) {
        term_modes[i] = TERM_MODE_NEVER_SET;
        term_modes_prev[i] = TERM_MODE_NEVER_SET;
    }
}

void reset_prev_modes() {
    for (int& prev : term_modes_prev)
        prev = TERM_MODE_FORGOTTEN;
}
