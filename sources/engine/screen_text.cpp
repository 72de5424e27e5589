#include "engine/screen_text.h"

#include <algorithm>
#include <vector>

#include "engine/screen_update.h"
#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/settings_hooks.h"

namespace {

// The Hebrew letters and the lower-case positions they take in the 7-bit Hebrew set.
constexpr int hebrew_shift = 896;
constexpr int low_letters_first = 96;
constexpr int low_letters_last = 122;
constexpr int hebrew_first = low_letters_first + hebrew_shift;
constexpr int hebrew_last = low_letters_last + hebrew_shift;
constexpr int code_dollar = 36;
constexpr int code_cent = 162;
constexpr int code_ampersand = 38;
constexpr int hebrew_edition = 0;

// REP sends its bytes through the interpreter in pieces of this size.
constexpr int repeat_chunk = 256;

// A cell as a byte of text: its PC byte, a blank for controls.
char cell_text_byte(int row, int col) {
    const Convert* cv = convert_object();
    const int code = get_char(cell_offset(row, col));
    const int b = cv ? internal_to_pc_byte(cv, code) : (code < 256 ? code : ' ');
    return static_cast<char>(b < 32 ? ' ' : b);
}

// Appends the cells of one row and its line feed while room is left for the terminator.
void append_row(int row, int from, int to, char* buffer, int size, int* n) {
    from = std::max(from, 1);
    to = std::min(to, get_screen_cols());
    for (int c = from; c <= to && *n < size - 1; ++c)
        buffer[(*n)++] = cell_text_byte(row, c);
    if (*n < size - 1)
        buffer[(*n)++] = '\n';
}

int stream_row_start(int row, int row1, int col1) { return row == row1 ? col1 : 1; }
int stream_row_end(int row, int row2, int col2) { return row == row2 ? col2 : get_screen_cols(); }

// Every cell of the main area.
template <typename Fn>
void for_each_main_cell(Fn fn) {
    const int count = std::min(get_cell_count(), cell_plane_size() - 1);
    for (int offset = 1; offset <= count; ++offset)
        fn(offset);
}

}  // namespace

// ---- Text

int text_buffer_size(int row1, int col1, int row2, int col2) {
    return std::max(0, row2 - row1 + 1) * std::max(0, col2 - col1 + 2) + 1;
}

int rect_text_length(int row1, int col1, int row2, int col2) {
    if (row2 < row1)
        return 1;
    int total = 1;
    for (int r = row1; r <= row2; ++r)
        total +=
            std::max(0, stream_row_end(r, row2, col2) - stream_row_start(r, row1, col1) + 1) + 1;
    return total;
}

int get_rect_text(int row1, int col1, int row2, int col2, char* buffer, int size) {
    if (!buffer || size < 1)
        return 0;
    int n = 0;
    for (int r = std::max(row1, 1); r <= std::min(row2, get_screen_rows()); ++r)
        append_row(r, col1, col2, buffer, size, &n);
    buffer[n] = 0;
    return n;
}

int get_stream_text(int row1, int col1, int row2, int col2, char* buffer, int size) {
    if (!buffer || size < 1)
        return 0;
    int n = 0;
    for (int r = std::max(row1, 1); r <= std::min(row2, get_screen_rows()); ++r)
        append_row(r, stream_row_start(r, row1, col1), stream_row_end(r, row2, col2), buffer, size,
                   &n);
    buffer[n] = 0;
    return n;
}

int read_field_text(int row, int col, int length, char* buffer, int size) {
    if (!buffer || size < 1)
        return 0;
    const int saved_direction = get_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, get_term_mode(TM_SCREEN_DIRECTION));
    int n = 0;
    if (length > 0 && row >= 1 && row <= get_screen_rows() && col >= 1 &&
        col <= get_screen_cols()) {
        const int start = cell_offset(row, col);
        const bool rows_skip_two = get_term_mode(TM_EMULATION_CLASS) == class_ibm5250 &&
                                   is_term_mode_on(TM_SCREEN_DIRECTION);
        int r = row;
        int c = col;
        while (n < length && n < size - 1) {
            buffer[n++] = cell_text_byte(r, c);
            int new_row = 0;
            hook::ibm_next_position(&r, &c, &new_row);
            if (new_row) {
                if (rows_skip_two) {
                    if (r <= 2)
                        break;
                    r -= 2;
                }
                if (r > get_screen_rows())
                    break;
            }
            const int offset = cell_offset(r, c);
            if (offset == start || (offset < start && hook::ibm_is_unformatted()))
                break;
        }
    }
    buffer[n] = 0;
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_direction);
    return n;
}

int locate_field_text(int* row, int* col, int field, bool unprotected_only) {
    hook::ibm_nth_field_position(row, col, field, unprotected_only);
    return hook::ibm_field_data_length(*row, *col);
}

// ---- REP

void csi_repeat_char() {
    int n = 1;
    if (!seq_no_params()) {
        if (!seq_one_param())
            return;
        n = seq_param_at(1);
        if (n < 0)
            n = 1;
    }
    const int byte = get_repeat_byte();
    if (n <= 0 || byte == 0)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(n, repeat_chunk)),
                               static_cast<uint8_t>(byte));
    while (n > 0) {
        const int piece = std::min(n, repeat_chunk);
        emulate_received_data(bytes.data(), piece);
        n -= piece;
    }
}

// ---- Mirror and foldings

void mirror_screen_rows() {
    int lines = get_screen_rows();
    if (get_term_mode(TM_EMULATION_CLASS) == class_ibm5250)
        ++lines;  // the 5250 error line
    const int cols = get_screen_cols();
    for (int line = 1; line <= lines; ++line) {
        const int offset = line_first_cell(line);
        reverse_chars(offset, cols);
        reverse_attrs(offset, cols);
        reverse_ext_a(offset, cols);
        reverse_colors(offset, cols);
        reverse_ext_b(offset, cols);
    }
}

void reverse_screen() {
    mirror_screen_rows();
    hook::sys_display_start_put_text();
    begin_screen_update();
    move_cursor_col(get_screen_cols() - get_cursor_col() + 1);
    end_screen_update();
    hook::sys_display_end_put_text();
}

void fold_hebrew_cells() {
    if (get_edition_code() != hebrew_edition || is_term_mode_on(TM_IBM_SESSION))
        return;
    const bool hebrew = is_term_mode_on(TM_HEBREW);
    for_each_main_cell([hebrew](int offset) {
        const int code = get_char(offset);
        const int c = code & kInternalCharMask;
        if (hebrew && c >= low_letters_first && c <= low_letters_last)
            put_char(offset, code + hebrew_shift);
        else if (!hebrew && c >= hebrew_first && c <= hebrew_last)
            put_char(offset, code - hebrew_shift);
    });
}

void recode_hebrew_3270(int old_value, int new_value, int old_dollar, int new_dollar) {
    if (get_edition_code() != hebrew_edition)
        return;
    // The bulletin code (2) always has the dollar sign on the cent position.
    const bool dollar_old = old_value == 2 ? true : old_dollar != 0;
    const bool dollar_new = new_value == 2 ? true : new_dollar != 0;
    const bool swap_dollar = dollar_old != dollar_new;
    const bool to_new_code = old_value == 0 && (new_value == 1 || new_value == 2);
    const bool to_old_code = (old_value == 1 || old_value == 2) && new_value == 0;
    if (!swap_dollar && !to_new_code && !to_old_code)
        return;
    for_each_main_cell([&](int offset) {
        const int code = get_char(offset);
        const int flags = code & ~kInternalCharMask;
        int c = code & kInternalCharMask;
        if (swap_dollar && (c == code_dollar || c == code_cent))
            c = c == code_dollar ? code_cent : code_dollar;
        else if (to_new_code && c == hebrew_first)
            c = code_ampersand;
        else if (to_new_code && c > hebrew_first && c <= hebrew_last)
            c -= hebrew_shift;
        else if (to_old_code && c == code_ampersand)
            c = hebrew_first;
        else if (to_old_code && c >= low_letters_first + 1 && c <= low_letters_last)
            c += hebrew_shift;
        if ((c | flags) != code)
            put_char(offset, c | flags);
    });
}
