#include "settings/tab_stops.h"

#include "settings/process_state.h"

namespace {

// Index 0 is column 1.
int tab_stops[TAB_COLUMNS];

bool column_in_range(int column) { return column >= 1 && column <= TAB_COLUMNS; }

const ProcessStateReset reset_tabs{&clear_all_tabs};

}  // namespace

void clear_all_tabs() {
    for (int& stop : tab_stops)
        stop = 0;
}

void set_tabs_every(int n) {
    if (n < 1)
        n = 1;
    clear_all_tabs();
    for (int column = n + 1; column <= TAB_COLUMNS; column += n)
        tab_stops[column - 1] = 1;
}

void set_default_tabs() { set_tabs_every(8); }

int is_tab_stop(int column) { return column_in_range(column) ? tab_stops[column - 1] : 0; }

void set_tab_stop(int column, int value) {
    if (column_in_range(column))
        tab_stops[column - 1] = value ? 1 : 0;
}

int next_tab_stop(int column) {
    if (column >= TAB_COLUMNS)
        return -1;
    int from = column < 1 ? 1 : column + 1;
    for (int c = from; c <= TAB_COLUMNS; ++c)
        if (tab_stops[c - 1])
            return c;
    return -1;
}

int previous_tab_stop(int column) {
    if (column < 2)
        return -1;
    int from = column > TAB_COLUMNS ? TAB_COLUMNS : column - 1;
    for (int c = from; c >= 1; --c)
        if (tab_stops[c - 1])
            return c;
    return -1;
}

void tabs_to_bits(uint8_t* buffer) {
    if (!buffer)
        return;
    for (int i = 0; i < TAB_PACKED_BYTES; ++i)
        buffer[i] = 0;
    for (int c = 1; c <= TAB_COLUMNS; ++c)
        if (tab_stops[c - 1])
            buffer[(c - 1) / 8] = static_cast<uint8_t>(buffer[(c - 1) / 8] | (1u << ((c - 1) % 8)));
}

void tabs_from_bits(const uint8_t* bytes) {
    clear_all_tabs();
    if (!bytes)
        return;
    for (int c = 1; c <= TAB_COLUMNS; ++c)
        if (bytes[(c - 1) / 8] & (1u << ((c - 1) % 8)))
            tab_stops[c - 1] = 1;
}
