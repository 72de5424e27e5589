// Typing order: the cell that follows or precedes a cell as the user types, left to right or,
// under right-to-left typing (mode 76), right to left. A step past the end of a row goes on to
// the next row, and a step past the end of the screen goes back to its first row, so a walk
// over the whole screen returns to where it began.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// Steps through the screen in typing order, forward or backward, as the two above do, with the
// screen's size and the typing direction read once: for walks over many cells. It leaves
// typing_position() alone.
class TypingWalk {
public:
    explicit TypingWalk(bool forward = true);
    // The cell after (or before) *row, *col; a position off the screen is taken as the nearest
    // cell on it. True when the step changed the row.
    bool next(int* row, int* col) const {
        const int start = std::clamp(*row, 1, rows_);
        int r = start;
        int c = std::clamp(*col, 1, cols_) + along_;
        if (c < 1 || c > cols_) {
            c = c > cols_ ? 1 : cols_;
            r += forward_ ? 1 : -1;
            if (r > rows_)
                r = 1;
            else if (r < 1)
                r = rows_;
        }
        *row = r;
        *col = c;
        return r != start;
    }

private:
    int rows_;
    int cols_;
    int along_;  // +1 towards the row's end in reading order, -1 towards its start
    bool forward_;
};

// The first cell in typing order, from (row, col) itself on, forward or backward with the wraps
// above, whose extension byte A has a bit of mask: its offset, with its position in *found_row
// and *found_col; -1 when no cell of the screen has one. One pass over the screen (left to right,
// one scan of the plane across the rows): the field searches of the block-mode screens run it
// for every home and erase.
int find_ext_a_in_typing_order(int row, int col, bool forward, int mask, int* found_row,
                               int* found_col);
// The same search forward, over the cells from (row, col) up to (last_row, last_col) itself in
// typing order (with the wraps): -1 when none of those has a bit of mask. A search that goes on
// from a mark already found need look only at the cells not yet seen.
int find_ext_a_in_typing_order_until(int row, int col, int last_row, int last_col, int mask,
                                     int* found_row, int* found_col);

namespace typing_order_detail {

inline uint64_t spread_mask(int mask) {
    return (static_cast<uint64_t>(mask) & 0xFF) * 0x0101010101010101ull;
}

// Which of the eight bytes of a word read from memory holds its first (lowest addressed) or its
// last set bit; marks is not 0. Byte i in memory is bits 8i..8i+7 on a little-endian machine.
inline int first_in_word(uint64_t marks) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return __builtin_ctzll(marks) / 8;
    else
        return __builtin_clzll(marks) / 8;
}

inline int last_in_word(uint64_t marks) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return 7 - __builtin_clzll(marks) / 8;
    else
        return 7 - __builtin_ctzll(marks) / 8;
}

inline uint64_t word_at(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace typing_order_detail

// Byte scans of a plane, four words at a time, so that a run without a mark costs a few reads.
// first_byte_with: the index of the first of the n bytes at p, from index `from` on, with a bit
// of mask, or n when none has. last_byte_with: the index of the last of the n bytes with a bit
// of mask, or -1.
inline int first_byte_with(const uint8_t* p, int from, int n, int mask) {
    using namespace typing_order_detail;
    const uint64_t wide = spread_mask(mask);
    int i = std::max(from, 0);
    // Long runs without a mark (a screen searched for a field start it does not hold) pass
    // 128 bytes a step, which the compiler takes in a few wide reads.
    for (; i + 128 <= n; i += 128) {
        uint64_t any = 0;
        for (int k = 0; k < 16; ++k)
            any |= word_at(p + i + 8 * k);
        if ((any & wide) != 0)
            break;
    }
    for (; i + 32 <= n; i += 32) {
        const uint64_t w0 = word_at(p + i);
        const uint64_t w1 = word_at(p + i + 8);
        const uint64_t w2 = word_at(p + i + 16);
        const uint64_t w3 = word_at(p + i + 24);
        if (((w0 | w1 | w2 | w3) & wide) == 0)
            continue;
        const uint64_t words[4] = {w0, w1, w2, w3};
        for (int k = 0;; ++k)
            if (const uint64_t marks = words[k] & wide)
                return i + 8 * k + first_in_word(marks);
    }
    for (; i + 8 <= n; i += 8)
        if (const uint64_t marks = word_at(p + i) & wide)
            return i + first_in_word(marks);
    for (; i < n; ++i)
        if (p[i] & mask)
            return i;
    return n;
}

inline int last_byte_with(const uint8_t* p, int n, int mask) {
    using namespace typing_order_detail;
    const uint64_t wide = spread_mask(mask);
    int i = n;
    for (; i >= 32; i -= 32) {
        const uint64_t w0 = word_at(p + i - 32);
        const uint64_t w1 = word_at(p + i - 24);
        const uint64_t w2 = word_at(p + i - 16);
        const uint64_t w3 = word_at(p + i - 8);
        if (((w0 | w1 | w2 | w3) & wide) == 0)
            continue;
        const uint64_t words[4] = {w0, w1, w2, w3};
        for (int k = 3;; --k)
            if (const uint64_t marks = words[k] & wide)
                return i - 32 + 8 * k + last_in_word(marks);
    }
    for (; i >= 8; i -= 8)
        if (const uint64_t marks = word_at(p + i - 8) & wide)
            return i - 8 + last_in_word(marks);
    for (; i > 0; --i)
        if (p[i - 1] & mask)
            return i - 1;
    return -1;
}

