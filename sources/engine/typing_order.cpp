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

// One step in typing order, kept as the last position.
int step(int row, int col, bool forward) {
    last.wrapped = TypingWalk(forward).next(&row, &col);
    last.row = row;
    last.col = col;
    return cell_offset(row, col);
}

// The first column from `from` to `to` (in steps of along) of the row whose cell has a bit of
// mask in extension byte A; 0 when none has.
int find_in_row(int row, int from, int to, int along, int mask) {
    const int lo = std::min(from, to);
    const int first = cell_offset(row, lo);
    const int n = std::abs(to - from) + 1;
    const uint8_t* plane = get_ext_plane_a();
    if (plane && offsets_in_planes(first, n)) {
        const int k = along > 0 ? first_byte_with(plane + first, 0, n, mask)
                                : last_byte_with(plane + first, n, mask);
        return k < 0 || k >= n ? 0 : lo + k;
    }
    for (int c = from;; c += along) {
        if (get_ext_a(cell_offset(row, c)) & mask)
            return c;
        if (c == to)
            return 0;
    }
}

}  // namespace

static const ProcessStateReset reset_typing_order{&reset_typing_position};

namespace {

// The screen's rows as one run of the extension plane, a line stride apart; a mark in the
// columns past the screen's lies off the screen and is passed over.
struct ScreenRun {
    const uint8_t* plane;
    int base;
    int stride;
    int cols;
    bool on_screen(int o) const { return (o - base) % stride < cols; }
    // The first marked cell of from .. to in reading order, or -1.
    int first(int from, int to, int mask) const {
        for (int o = from; o <= to; ++o) {
            o += first_byte_with(plane + o, 0, to - o + 1, mask);
            if (o > to)
                return -1;
            if (on_screen(o))
                return o;
        }
        return -1;
    }
    // The last marked cell of from .. to in reading order, or -1.
    int last(int from, int to, int mask) const {
        for (int o = to; o >= from; --o) {
            const int k = last_byte_with(plane + from, o - from + 1, mask);
            if (k < 0)
                return -1;
            o = from + k;
            if (on_screen(o))
                return o;
        }
        return -1;
    }
    // The screen's first cell and its last, in the run.
    int start() const { return base; }
    int end(int rows) const { return base + (rows - 1) * stride + cols - 1; }
    int offset(int row, int col) const { return base + (row - 1) * stride + col - 1; }
};

// The extension plane as one run when, left to right, the screen's rows lie in it one line
// stride apart (typing order is then reading order); false otherwise.
bool screen_as_one_run(int rows, int cols, bool rtl, ScreenRun* run) {
    const int stride = get_line_stride();
    const int base = cell_offset(1, 1);
    const int span = (rows - 1) * stride + cols;
    const uint8_t* const plane = get_ext_plane_a();
    if (rtl || !plane || stride < cols || rows >= get_total_lines() ||
        cell_offset(rows, 1) != base + (rows - 1) * stride || !offsets_in_planes(base, span))
        return false;
    *run = ScreenRun{plane, base, stride, cols};
    return true;
}

}  // namespace

int find_ext_a_in_typing_order(int row, int col, bool forward, int mask, int* found_row,
                               int* found_col) {
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    row = std::clamp(row, 1, rows);
    col = std::clamp(col, 1, cols);
    const bool rtl = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    const int along = forward != rtl ? 1 : -1;
    const int row_step = forward ? 1 : -1;
    // Left to right, typing order is reading order: when the rows lie in the plane one line
    // stride apart, the search is one scan of the plane from the start to the end of the screen
    // and on from its first cell (backward: to its first cell and on from its last).
    ScreenRun run{};
    if (screen_as_one_run(rows, cols, rtl, &run)) {
        const int base = run.start();
        const int stride = run.stride;
        const int start = run.offset(row, col);
        const int end = run.end(rows);
        int o = forward ? run.first(start, end, mask) : run.last(base, start, mask);
        if (o < 0)
            o = forward ? run.first(base, start - 1, mask) : run.last(start + 1, end, mask);
        if (o < 0)
            return -1;
        *found_row = (o - base) / stride + 1;
        *found_col = (o - base) % stride + 1;
        return o;
    }
    const int row_first = along > 0 ? 1 : cols;
    const int row_last = along > 0 ? cols : 1;
    // The start row from the start on, every other row whole, then the start row's cells
    // before the start.
    int r = row;
    for (int k = 0; k <= rows; ++k, r += row_step) {
        if (r > rows)
            r = 1;
        else if (r < 1)
            r = rows;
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

int find_ext_a_in_typing_order_until(int row, int col, int last_row, int last_col, int mask,
                                     int* found_row, int* found_col) {
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    row = std::clamp(row, 1, rows);
    col = std::clamp(col, 1, cols);
    last_row = std::clamp(last_row, 1, rows);
    last_col = std::clamp(last_col, 1, cols);
    const bool rtl = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    ScreenRun run{};
    if (screen_as_one_run(rows, cols, rtl, &run)) {
        const int base = run.start();
        const int stride = run.stride;
        const int start = run.offset(row, col);
        const int stop = run.offset(last_row, last_col);
        int o = run.first(start, start <= stop ? stop : run.end(rows), mask);
        if (o < 0 && start > stop)
            o = run.first(base, stop, mask);
        if (o < 0)
            return -1;
        *found_row = (o - base) / stride + 1;
        *found_col = (o - base) % stride + 1;
        return o;
    }
    // Elsewhere the whole search, and the answer only when it lies within the cells asked for.
    int r = 0;
    int c = 0;
    const int o = find_ext_a_in_typing_order(row, col, true, mask, &r, &c);
    if (o < 0)
        return -1;
    // Cells counted in typing order from the search's first one, round the screen.
    auto steps_from_start = [&](int cell_row, int cell_col) {
        auto index = [&](int rr, int cc) { return (rr - 1) * cols + (rtl ? cols - cc : cc - 1); };
        const int total = rows * cols;
        return ((index(cell_row, cell_col) - index(row, col)) % total + total) % total;
    };
    if (steps_from_start(r, c) > steps_from_start(last_row, last_col))
        return -1;
    *found_row = r;
    *found_col = c;
    return o;
}

TypingWalk::TypingWalk(bool forward)
    : rows_(std::max(1, get_screen_rows())),
      cols_(std::max(1, get_screen_cols())),
      // Forward runs right to left under right-to-left typing, backward the other way.
      along_(is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN) == forward ? -1 : 1),
      forward_(forward) {}

int ibm_next_position(int row, int col) { return step(row, col, true); }

int ibm_prev_position(int row, int col) { return step(row, col, false); }

const TypingPosition& typing_position() { return last; }
