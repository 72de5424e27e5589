// Horizontal tab stops of the character-cell emulations: one process-global table for columns 1
// to 200. Columns outside that range never have a stop, and setting one there changes nothing.
#pragma once

#include <cstdint>

constexpr int TAB_COLUMNS = 200;
// The packed form saved in a setup: column k is bit (k - 1) mod 8, lowest first, of byte
// (k - 1) div 8; the last byte is always 0.
constexpr int TAB_PACKED_BYTES = 26;

void clear_all_tabs();
// Clears all, then sets stops at columns n + 1, 2n + 1, ... up to 200; n below 1 counts as 1.
void set_tabs_every(int n);
// Stops every 8 columns: 9, 17, ... 193.
void set_default_tabs();
int is_tab_stop(int column);
void set_tab_stop(int column, int value);
// The first stop after the column; -1 when there is none up to 200.
int next_tab_stop(int column);
// The last stop before the column; -1 when there is none.
int previous_tab_stop(int column);
// Writes the packed form: TAB_PACKED_BYTES bytes.
void tabs_to_bits(uint8_t* buffer);
// Clears all, then sets the stops of the packed form (its first 25 bytes).
void tabs_from_bits(const uint8_t* bytes);
