// Typing order: the cell that follows or precedes a cell as the user types, left to right or,
// under right-to-left typing (mode 76), right to left. A step past the end of a row goes on to
// the next row, and a step past the end of the screen goes back to its first row, so a walk
// over the whole screen returns to where it began.
#pragma once

#include <cstdint>

// Where the last step of ibm_next_position or ibm_prev_position ended; read right after the
// call.
struct TypingPosition {
    int row = 1;
    int col = 1;
    bool wrapped = false;  // the step changed the row
};

// The next and the previous cell in typing order from (row, col) on the screen (its rows and
// columns); both answer the cell offset of the new position and leave it in typing_position().
// A position off the screen is taken as the nearest cell on it.
int ibm_next_position(int row, int col);
int ibm_prev_position(int row, int col);
const TypingPosition& typing_position();

// The first cell in typing order, from (row, col) itself on, forward or backward with the wraps
// above, whose extension byte A has a bit of mask: its offset, with its position in *found_row
// and *found_col; -1 when no cell of the screen has one. One pass over the screen, a row at a
// time: the field searches of the block-mode screens run it for every home and erase.
int find_ext_a_in_typing_order(int row, int col, bool forward, int mask, int* found_row,
                               int* found_col);

// Byte scans of a plane, eight bytes at a time. first_byte_with: the index of the first of the n
// bytes at p, from index `from` on, with a bit of mask, or n when none has. last_byte_with: the
// index of the last of the n bytes with a bit of mask, or -1.
int first_byte_with(const uint8_t* p, int from, int n, int mask);
int last_byte_with(const uint8_t* p, int n, int mask);
