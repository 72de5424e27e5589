// The IBM keyboard: key codes of the 3270 and 5250 classes become typed characters, local
// cursor and editing actions, attention identifiers (AIDs) that send the screen, or short-read
// and special keys. It owns the keyboard lock decisions, the type-ahead queue in which keys wait
// while the host holds the keyboard, hexadecimal entry and the keyboard reset.
//
// Key codes: 1-255 characters, 256-511 terminal functions; a code with any of the modifier bits
// 9-15 set types nothing, sends nothing and runs no local action.
#pragma once

#include <cstdint>

constexpr int IBM_TYPEAHEAD_MAX = 5000;

// Handles one key; answers the queue length when the key was queued, the write's result for a
// key sent in character mode, 1 when ENTER was refused for a missing field exit, else 0.
int ibm_key(int code, int kind);

// The type-ahead queue.
bool ibm_alloc_typeahead();
void ibm_free_typeahead();
void ibm_clear_typeahead();
// Appends a key; answers the new count (a full queue drops the key).
int ibm_push_typeahead(int code, int kind);
// Removes the oldest key and answers its code; -1 when the queue is empty.
int ibm_pop_typeahead();
int ibm_typeahead_count();
// Replays queued keys while the keyboard stays unlocked (after each received block).
void ibm_replay_typeahead();

// Set by the receive pump while a received block is being interpreted.
bool host_data_in_progress();
void set_host_data_in_progress();
void clear_host_data_in_progress();
void ibm_set_host_data_in_progress(bool on);

// RESET.
void ibm_keyboard_reset();
// The cursor-select action of the selector pen (codes 365 and 385); answers the AID or 0.
int ibm_cursor_select(int code);
// Whether a 5250 field's format byte makes it a selector (light pen) field.
bool ibm_is_selector_field_code(int format_byte);
// Whether the cell at the window pixel lies in a field the selector pen can pick: a 3270
// protected detectable field or a 5250 selector field.
bool ibm_is_detectable_field_at(int x, int y);
// Whether a click may put the cursor at the cell.
bool ibm_mouse_input_allowed_at_cursor();
