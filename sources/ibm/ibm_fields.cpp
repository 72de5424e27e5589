#include "ibm/ibm_fields.h"

#include <algorithm>
#include <cstdint>

#include "engine/code_pages.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_screen.h"

namespace {

int cell_count() { return std::max(1, get_screen_rows()) * std::max(1, get_screen_cols()); }

// A cell that a host keeps out of field measures (the 5250's protected 0x820 positions).
constexpr int EXT_B_OUTSIDE_FIELD = 0x80;

bool attribute_cell(int offset) { return (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) != 0; }
bool protected_cell(int offset) { return (get_attr(offset) & FA_PROTECTED) != 0; }
// A 5250 cell after the end of the field before it belongs to no field.
bool past_5250_field(int offset) {
    return get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250 && ibm_5250_outside_field(offset);
}

// A cell's place in typing order, 0 for the screen's first cell.
struct TypingIndex {
    int rows = std::max(1, get_screen_rows());
    int cols = std::max(1, get_screen_cols());
    bool right_to_left = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    int of(int row, int col) const {
        return (row - 1) * cols + (right_to_left ? cols - col : col - 1);
    }
};

// Calls run(offset, n) for each row's part of the n cells from the position on in typing order.
template <class Run>
void for_each_row_run(int row, int col, int n, Run run) {
    const TypingIndex index;
    while (n > 0) {
        const int room = index.right_to_left ? col : index.cols - col + 1;
        const int take = std::min(n, room);
        run(cell_offset(row, index.right_to_left ? col - take + 1 : col), take);
        n -= take;
        row = row < index.rows ? row + 1 : 1;
        col = index.right_to_left ? index.cols : 1;
    }
}

// How many cells from the position on in typing order come before the next attribute cell, at
// most limit (all of them when the screen has none).
int cells_before_attribute_cell(int row, int col, int limit) {
    const int steps = ibm_steps_to_attribute_cell(&row, &col);
    return steps < 0 ? limit : std::min(steps, limit);
}

// The walk of both: a data cell after the attribute cell of an unprotected field, that the cell
// itself (its own protection) does not rule out. It looks at the cells after the position in
// typing order, round the screen to the cell after it again; outside an unprotected field it
// goes straight to the next attribute cell.
template <class Takes>
void next_input_walk(int row, int col, int* next_row, int* next_col, Takes takes) {
    *next_row = 1;
    *next_col = ibm_first_column();
    int r = std::clamp(row, 1, std::max(1, get_screen_rows()));
    int c = std::clamp(col, 1, std::max(1, get_screen_cols()));
    bool crossed = false;
    const int cells = cell_count();
    const TypingWalk walk;
    for (int seen = 0; seen <= cells;) {
        walk.next(&r, &c);
        ++seen;
        if (!crossed) {
            const int steps = ibm_steps_to_attribute_cell(&r, &c);
            seen += steps;
            if (steps < 0 || seen > cells + 1)
                return;
        }
        const int offset = cell_offset(r, c);
        if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) {
            crossed = !protected_cell(offset);
        } else if (crossed && takes(offset)) {
            *next_row = r;
            *next_col = c;
            return;
        }
    }
}

}  // namespace

int ibm_steps_to_attribute_cell(int* row, int* col) {
    int found_row = 0;
    int found_col = 0;
    if (find_ext_a_in_typing_order(*row, *col, true, EXT_A_ATTRIBUTE_CELL, &found_row,
                                   &found_col) < 0)
        return -1;
    const TypingIndex index;
    const int cells = index.rows * index.cols;
    const int steps = (index.of(found_row, found_col) - index.of(*row, *col) + cells) % cells;
    *row = found_row;
    *col = found_col;
    return steps;
}

void ibm_next_input_position(int row, int col, int* next_row, int* next_col) {
    if (ibm_is_unformatted()) {
        *next_row = 1;
        *next_col = ibm_first_column();
        return;
    }
    next_input_walk(row, col, next_row, next_col,
                    [](int offset) { return !protected_cell(offset); });
}

void ibm_next_input_position_in_record(int row, int col, int* next_row, int* next_col) {
    next_input_walk(row, col, next_row, next_col, [](int) { return true; });
}

void ibm_next_input_field() {
    int row;
    int col;
    ibm_next_input_position(get_write_row(), get_write_col(), &row, &col);
    ibm_set_cursor(row, col);
}

void ibm_erase_field_rest_quietly(int row, int col) {
    const int r = std::clamp(row, 1, std::max(1, get_screen_rows()));
    const int c = std::clamp(col, 1, std::max(1, get_screen_cols()));
    for_each_row_run(r, c, cells_before_attribute_cell(r, c, cell_count()),
                     [](int offset, int n) { fill_chars(offset, n, 0); });
}

void ibm_reset_modified_tags() {
    // The screen's rows lie one after another in the planes.
    const int first = cell_offset(1, 1);
    const int n = cell_count();
    uint8_t* const attrs = get_attr_plane();
    if (attrs && offsets_in_planes(first, n)) {
        for (uint8_t* a = attrs + first; a < attrs + first + n; ++a)
            *a = static_cast<uint8_t>(*a & ~FA_MDT);
        return;
    }
    for (int i = 0; i < n; ++i)
        put_attr(first + i, get_attr(first + i) & ~FA_MDT);
}

bool ibm_erase_unprotected_cells(int* first_row, int* first_col) {
    const int rows = get_screen_rows();
    const int cols = get_screen_cols();
    const bool right_to_left = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    bool found = false;
    for (int row = 1; row <= rows; ++row) {
        const int first = cell_offset(row, 1);
        for (int k = 0; k < cols; ++k) {
            const int col = right_to_left ? cols - k : k + 1;
            const int offset = first + col - 1;
            const int attr = get_attr(offset);
            if (attr & FA_PROTECTED)
                continue;
            put_attr(offset, attr & ~FA_MDT);
            if (attribute_cell(offset))
                continue;
            put_char(offset, 0);
            if (!found) {
                *first_row = row;
                *first_col = col;
                found = true;
            }
        }
    }
    return found;
}

void ibm_set_cursor(int row, int col) {
    set_write_position(row, col);
    move_cursor(row, col);
}

void ibm_set_modified(int row, int col) {
    const int field = ibm_field_attribute_cell(row, col);
    if (field < 0) {
        // The SSCP-LU screen has no fields: each typed cell is marked, and Enter sends them.
        if (ibm_is_sscp_lu_mode()) {
            const int offset = cell_offset(row, col);
            put_attr(offset, get_attr(offset) | FA_MDT);
        }
        return;
    }
    put_attr(field, get_attr(field) | FA_MDT);
    // The cells of the field from this one on carry the field attribute too.
    int r = std::clamp(row, 1, std::max(1, get_screen_rows()));
    int c = std::clamp(col, 1, std::max(1, get_screen_cols()));
    int cells = cell_count();
    if (attribute_cell(cell_offset(r, c))) {
        TypingWalk().next(&r, &c);
        --cells;
    }
    for_each_row_run(r, c, cells_before_attribute_cell(r, c, cells), [](int offset, int n) {
        for (int o = offset; o < offset + n; ++o)
            put_attr(o, get_attr(o) | FA_MDT);
    });
}

void ibm_home() {
    const int home_row = ibm_5250_home_row();
    int home_col = ibm_5250_home_col();
    if (get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250 && home_row > 0 && home_col > 0) {
        if (is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN))
            home_col = std::max(1, get_screen_cols()) - home_col + 1;
        ibm_set_cursor(home_row, home_col);
        return;
    }
    const int col = ibm_first_column();
    ibm_set_cursor(1, col);
    const int offset = cell_offset(1, col);
    // Home is the first cell of a field: the first cell of the screen is one only when the
    // screen has no fields or the screen's last cell is an attribute; otherwise it is the rest of
    // a field that begins at the screen's end.
    bool field_start = ibm_is_unformatted();
    if (!field_start) {
        ibm_prev_position(1, col);
        field_start = attribute_cell(cell_offset(typing_position().row, typing_position().col));
    }
    if (!ibm_is_input_cell(get_attr(offset), get_ext_a(offset)) || !field_start)
        ibm_next_input_field();
}

void ibm_nth_field_position(int* row, int* col, int n, bool unprotected_only) {
    *row = 1;
    *col = ibm_first_column();
    if (n <= 0 || ibm_is_unformatted())
        return;
    int r = 1;
    int c = ibm_first_column();
    int found = 0;
    const int cells = cell_count();
    const TypingWalk walk;
    for (int i = 0; i < cells; ++i) {
        const int offset = cell_offset(r, c);
        if (attribute_cell(offset) && !(unprotected_only && protected_cell(offset)) &&
            ++found == n) {
            walk.next(&r, &c);
            *row = r;
            *col = c;
            return;
        }
        walk.next(&r, &c);
    }
}

int ibm_field_data_length(int row, int col) {
    const int rows = std::max(1, get_screen_rows());
    int r = std::clamp(row, 1, rows);
    int c = std::clamp(col, 1, std::max(1, get_screen_cols()));
    const bool protection = protected_cell(cell_offset(r, c));
    int length = 0;
    const int cells = cell_count();
    const TypingWalk walk;
    const bool c5 = get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250;
    Ibm5250FieldLookup fields;
    for (int i = 0; i < cells; ++i) {
        const int offset = cell_offset(r, c);
        if (attribute_cell(offset) || protected_cell(offset) != protection ||
            get_char(offset) == 0 || (c5 && fields.outside(offset)))
            break;
        ++length;
        const int last_row = r;
        walk.next(&r, &c);
        if (last_row == rows && r == 1)
            break;  // the end of the screen
    }
    return length;
}

int ibm_offset_in_field(int row, int col) {
    int r = std::clamp(row, 1, std::max(1, get_screen_rows()));
    int c = std::clamp(col, 1, std::max(1, get_screen_cols()));
    const int start = cell_offset(r, c);
    if (attribute_cell(start) || protected_cell(start) ||
        (get_ext_b(start) & EXT_B_OUTSIDE_FIELD) || past_5250_field(start))
        return 0;
    const int cells = cell_count();
    const TypingWalk back(false);
    for (int n = 1; n < cells; ++n) {
        back.next(&r, &c);
        if (attribute_cell(cell_offset(r, c)))
            return n;
    }
    return 0;
}
