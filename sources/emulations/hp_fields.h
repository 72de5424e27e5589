// HP fields, video enhancements and format mode. Every cell carries its HP flags in extended
// plane A (field marks, occupied, typed start, enhancement-run start) and the enhancement in
// force there in extended plane B. Format mode turns the field marks into protection.
#pragma once

// Enhancement charset actions of hp_apply_enhancement.
enum HpCharsetAction : int {
    hp_charset_none = 0,
    hp_charset_clear_alternate = 2,
    hp_charset_set_alternate = 11,
};

// Field marks at the cursor cell (only while format mode is off).
void hp_mark_unprotected_start();
void hp_mark_transmit_only_start();
void hp_mark_field_end();
void hp_mark_protected_start();

// What the field searches know of the marks in display memory: cell flags written back into
// memory (the field-mark flags among them make it hold marks), and the whole memory erased.
void hp_note_cell_flags(int flags);
void hp_note_memory_erased();

// The first cell from (row, col) itself, in typing order, whose flags have a bit of mask; -1
// when the walk comes back to its start.
int hp_find_flag(int row, int col, bool forward, int mask);
// The next (previous) field start after (before) a cell; -1 when there is none.
int hp_find_field_start(int cell, bool forward);
int hp_count_to_protected(int cell, bool forward);
int hp_field_room(int cell, bool forward);
bool hp_inside_field(int row, int col, bool strict);

// Makes the unoccupied cells before a written cell show the enhancement in force; answers 0.
int hp_field_left_edge(int cell);
void hp_apply_enhancement(int enhancement, int cell, bool security, int charset);

void hp_format_mode_on();
void hp_format_mode_off();

// A character typed in a local mode, and the field advance after it.
void hp_type_char(int c);
void hp_after_typed_char();
int hp_text_end();
int hp_typed_start();
void hp_mark_typed_start(int cell);

// For the renderer and the mouse.
int hp_cell_decoration(int row, int col, int flags);
int hp_field_edge_mark(int row, int col);
bool hp_mouse_cursor_request(int row, int col);

// The writer's step over protected cells in format mode: the next unprotected field start.
void hp_next_unprotected_field(int* row, int* col);
// The same step for a run of text that meets a protected cell: on to the next field start and,
// when that one is protected as well, on to the field start after it, where the run goes whole.
// True when the position is still protected after the first step (the run goes whole).
bool hp_pass_protected_field(int* row, int* col);

// The row and column of a cell offset.
void hp_cell_position(int cell, int* row, int* col);
