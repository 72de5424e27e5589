#include "engine/typing_order.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

TypingPosition last;

void reset_typing_position() { last = TypingPosition{}; }

// One step of +1 (towards the row end in reading order) or -1 along the screen, wrapping at row
// ends into the next (forward) or previous (backward) row and at the screen's ends.
int step(int row, int col, int along, bool forward) {
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    row = std::clamp(row, 1, rows);
    col = std::clamp(col, 1, cols);
    const int start_row = row;
    col += along;
    if (col > cols || col < 1) {
        col = col > cols ? 1 : cols;
        row += forward ? 1 : -1;
        if (row > rows)
            row = 1;
        else if (row < 1)
            row = rows;
    }
    last.row = row;
    last.col = col;
    last.wrapped = row != start_row;
    return cell_offset(row, col);
}

// Whether a byte of the n bytes at p has a bit of mask, read eight at a time.
bool any_byte_has(const uint8_t* p, int n, int mask) {
    uint64_t all = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        all |= word;
    }
    all |= all >> 32;
    all |= all >> 16;
    all |= all >> 8;
    unsigned bits = static_cast<unsigned>(all & 0xFF);
    for (; i < n; ++i)
        bits |= p[i];
    return (bits & static_cast<unsigned>(mask)) != 0;
}

// The first column from `from` to `to` (in steps of along) of the row whose cell has a bit of
// mask in extension byte A; 0 when none has.
int find_in_row(int row, int from, int to, int along, int mask) {
    const int first = cell_offset(row, std::min(from, to));
    const int n = std::abs(to - from) + 1;
    const uint8_t* plane = get_ext_plane_a();
    // Nearly every row has no mark at all: one look at its bytes settles it.
    if (plane && offsets_in_planes(first, n) && !any_byte_has(plane + first, n, mask))
        return 0;
    for (int c = from;; c += along) {
        if (get_ext_a(cell_offset(row, c)) & mask)
            return c;
        if (c == to)
            return 0;
    }
}

}  // namespace

static const ProcessStateReset reset_typing_order{&reset_typing_position};

int find_ext_a_in_typing_order(int row, int col, bool forward, int mask, int* found_row,
                               int* found_col) {
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    row = std::clamp(row, 1, rows);
    col = std::clamp(col, 1, cols);
    const bool rtl = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    const int along = forward != rtl ? 1 : -1;
    const int row_step = forward ? 1 : -1;
    const int row_first = along > 0 ? 1 : cols;
    const int row_last = along > 0 ? cols : 1;
    // The start row from the start on, every other row whole, then the start row's cells
    // before the start.
    for (int k = 0; k <= rows; ++k) {
        const int r = ((row - 1 + k * row_step) % rows + rows) % rows + 1;
        const int from = k == 0 ? col : row_first;
        const int to = k == rows ? col - along : row_last;
        if ((to - from) * along < 0)
            continue;
        const int c = find_in_row(r, from, to, along, mask);
        if (c > 0) {
            *found_row = r;
            *found_col = c;
            return cell_offset(r, c);
        }
    }
    return -1;
}

int ibm_next_position(int row, int col) {
    const bool rtl = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    return step(row, col, rtl ? -1 : 1, true);
}

int ibm_prev_position(int row, int col) {
    const bool rtl = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    return step(row, col, rtl ? 1 : -1, false);
}

const TypingPosition& typing_position() { return last; }
