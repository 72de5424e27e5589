/*
 * Holds the screen buffer as parallel planes that share one cell offset: a character code, an
 * attribute, a colour and three extension bytes per cell, with a separate plane of one byte per
 * line. Usable offsets run from 1 to cell_size - 1; the run helpers clip or refuse what falls
 * outside and skip a plane that is not allocated. Rectangle operations clip rows and columns
 * first, then turn each row into an offset and pass runs to the cell operations. Erasing takes its
 * attribute and colour from the modes and the current rendition, so the state at the time of the
 * call matters. Apart from set_attr_bits_range and recolor_default_cells, changes here leave the
 * repaint to the caller.
 */
#include "engine/screen_planes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace plane_detail {
Planes planes;
int32_t history_chars[history_line_cells];
uint8_t history_attrs[history_line_cells];
}  // namespace plane_detail

namespace {

// While this mode is on, erase_rect and move_cells touch the characters only; attributes, colours
// and extension bytes stay where they are.
constexpr int mode_hp_format = 209;
// While this mode is on, erased cells take over the protected bit of the current attribute instead
// of becoming 0.
constexpr int mode_wyse_embedded_attrs = 310;

// The normal colour byte while no colour table is linked.
constexpr int default_normal_color = 0x02;

// These are references, not copies: allocating or freeing through them changes the pointers in
// plane_detail::planes itself, so other users of that structure see the change at once.
int32_t*& cell_plane = plane_detail::planes.cells;
uint8_t*& attr_plane = plane_detail::planes.attrs;
uint8_t*& line_attr_plane = plane_detail::planes.lines;
uint8_t*& color_plane = plane_detail::planes.colors;
uint8_t*& ext_plane_a = plane_detail::planes.ext_a;
uint8_t*& ext_plane_b = plane_detail::planes.ext_b;
uint8_t*& ext_plane_c = plane_detail::planes.ext_c;
// Sizes fixed when the planes were allocated (the geometry may change afterwards).
int& cell_size = plane_detail::planes.cell_size;
int& line_size = plane_detail::planes.line_size;

int32_t (&history_chars)[history_line_cells] = plane_detail::history_chars;
uint8_t (&history_attrs)[history_line_cells] = plane_detail::history_attrs;

int host_batch_flag = 0;
// Cell offset remembered by the start of a protected area; 0 when none.
int protected_area_start = 0;

void reset_plane_state() {
    // The planes themselves belong to the emulator, which frees them; this only forgets the
    // values beside them.
    for (int& c : history_chars)
        c = blank_code;
    std::memset(history_attrs, 0, sizeof history_attrs);
    host_batch_flag = 0;
    protected_area_start = 0;
}

template <typename T>
bool alloc_plane(T*& plane, int count) {
    // A plane that already exists is kept as it is and count is ignored, so a different size needs
    // a free first.
    if (plane)
        return true;
    plane = static_cast<T*>(mem_alloc_zeroed(count * static_cast<int>(sizeof(T))));
    return plane != nullptr;
}

template <typename T>
void free_plane(T*& plane) {
    // alloc_plane takes a non-null pointer for a finished plane, so the pointer has to be cleared
    // together with the memory.
    mem_free_and_null(&plane);
}

// Offset 0 is refused: cells are numbered from 1, which lets 0 stand for "no cell", as
// protected_area_start does.
bool in_plane(int offset) { return offset >= 1 && offset < cell_size; }

// The history line has its own offset range starting at history_cell_base, so the scans below can
// address it like a part of the screen.
bool in_history(int offset) {
    return offset >= history_cell_base && offset < history_cell_base + history_line_cells;
}

// Clips offset .. offset + n - 1 to the plane; false when nothing remains.
bool clip_run(int& offset, int& n) {
    if (n <= 0)
        return false;
    // The sum is made in 64 bits so that a large offset and count cannot overflow. An offset of -2
    // with n = 5 covers -2 to 2 and comes out as offset 1, n = 2.
    long long first = offset;
    long long last = first + n - 1;
    if (first < 1)
        first = 1;
    if (last > cell_size - 1)
        last = cell_size - 1;
    if (first > last)
        return false;
    offset = static_cast<int>(first);
    n = static_cast<int>(last - first + 1);
    return true;
}

// A move copies only what lies inside the plane at both ends.
bool clip_move(int from, int to, int& n) {
    // A start outside the plane refuses the whole move, since advancing it would shift the copied
    // cells against their targets; only the tail is cut. With cell_size 15, from 10, to 12 and n =
    // 5, three cells move.
    if (n <= 0 || from < 1 || to < 1 || from >= cell_size || to >= cell_size)
        return false;
    n = std::min({n, cell_size - from, cell_size - to});
    return n > 0;
}

// A long run is filled by copying the part already filled onto the rest, doubling it each
// time: an erase of the whole buffer (every line of every page, at the widest stride) takes a
// handful of block copies instead of a store per cell.
template <typename T>
void fill_run(T* plane, int offset, int n, T value) {
    if (!plane || !clip_run(offset, n))
        return;
    T* run = plane + offset;
    if constexpr (sizeof(T) == 1) {
        std::memset(run, value, static_cast<size_t>(n));
        return;
    }
    constexpr int short_run = 64;
    const int first = std::min(n, short_run);
    for (int i = 0; i < first; ++i)
        run[i] = value;
    // take never exceeds done, so source and target do not overlap and memcpy is allowed. For n =
    // 200 the loop stores 64 cells, then copies 64 to reach 128 and 72 to reach 200.
    for (int done = first; done < n;) {
        const int take = std::min(done, n - done);
        std::memcpy(run + done, run, static_cast<size_t>(take) * sizeof(T));
        done += take;
    }
}

template <typename T>
void move_run(T* plane, int from, int to, int n) {
    if (!plane || !clip_move(from, to, n))
        return;
    // Source and target often overlap when text shifts by a few cells, so this has to be memmove.
    std::memmove(plane + to, plane + from, static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void reverse_run(T* plane, int offset, int n) {
    // Reversing only part of a range would scramble it; a range that leaves the plane is
    // left alone.
    if (!plane || n <= 1 || offset < 1 || static_cast<long long>(offset) + n > cell_size)
        return;
    std::reverse(plane + offset, plane + offset + n);
}

// Clips a rectangle to the rows of the buffer (a status row on its own) and to the
// columns of one line; false when nothing remains.
bool clip_rect(int& row, int& col, int& rows, int& cols) {
    if (rows <= 0 || cols <= 0)
        return false;
    // A status row lies apart from the buffer rows, so a rectangle that starts on one is cut to
    // that single row and its row number is left alone.
    if (is_status_row(row)) {
        rows = 1;
    } else {
        long long first = std::max(row, 1);
        long long last = std::min(static_cast<long long>(row) + rows - 1,
                                  static_cast<long long>(last_buffer_row()));
        if (first > last)
            return false;
        row = static_cast<int>(first);
        rows = static_cast<int>(last - first + 1);
    }
    // Columns are cut to the line stride, not to the visible width, so cells to the right of the
    // screen can be reached. Column -1 with 5 columns becomes column 1 with 3.
    long long first = std::max(col, 1);
    long long last = std::min(static_cast<long long>(col) + cols - 1,
                              static_cast<long long>(get_line_stride()));
    if (first > last)
        return false;
    col = static_cast<int>(first);
    cols = static_cast<int>(last - first + 1);
    return true;
}

bool line_in_plane(int line) { return line_attr_plane && line >= 1 && line < line_size; }

// The last offset a scan may read from offset on (the plane, or the history buffer).
int readable_last(int offset) {
    // A scan that starts in the history line is bounded by the end of that line; the plane's size
    // would say nothing about it.
    return in_history(offset) ? history_cell_base + history_line_cells - 1 : cell_size - 1;
}

}  // namespace

static const ProcessStateReset reset_planes{&reset_plane_state};

int cell_plane_size() { return get_cell_count() + plane_reserve_cells + 2; }

int line_plane_size() { return get_config_lines() + line_plane_reserve + 4; }


bool alloc_cell_plane() {
    // The other cell planes are checked against this same size but do not set it, so the cell
    // plane has to be allocated before them.
    cell_size = cell_plane_size();
    return alloc_plane(cell_plane, cell_size);
}

bool alloc_attr_planes() {
    if (!alloc_plane(attr_plane, cell_plane_size()))
        return false;
    line_size = line_plane_size();
    if (!alloc_plane(line_attr_plane, line_size)) {
        // The attribute and line planes are kept as a pair: when the second cannot be had, the
        // first is given back.
        free_plane(attr_plane);
        return false;
    }
    return true;
}

bool alloc_color_plane() { return alloc_plane(color_plane, cell_plane_size()); }
bool alloc_ext_plane_a() { return alloc_plane(ext_plane_a, cell_plane_size()); }
bool alloc_ext_plane_b() { return alloc_plane(ext_plane_b, cell_plane_size()); }
bool alloc_ext_plane_c() { return alloc_plane(ext_plane_c, cell_plane_size()); }

void free_cell_plane() {
    free_plane(cell_plane);
    // The size also bounds the attribute and colour planes, so it stays while either exists. Once
    // it is 0, in_plane refuses any offset.
    if (!attr_plane && !color_plane)
        cell_size = 0;
}

void free_attr_planes() {
    free_plane(attr_plane);
    free_plane(line_attr_plane);
    line_size = 0;
}

void free_color_plane() { free_plane(color_plane); }
void free_ext_plane_a() { free_plane(ext_plane_a); }
void free_ext_plane_b() { free_plane(ext_plane_b); }
void free_ext_plane_c() { free_plane(ext_plane_c); }

bool alloc_screen_planes() {
    // Allocation stops at the first failure and keeps the planes made so far; free_screen_planes
    // releases them. The cell plane comes first because it sets cell_size.
    return alloc_cell_plane() && alloc_attr_planes() && alloc_ext_plane_c() &&
           alloc_ext_plane_a() && alloc_ext_plane_b() && alloc_color_plane();
}

void free_screen_planes() {
    free_color_plane();
    free_ext_plane_b();
    free_ext_plane_a();
    free_ext_plane_c();
    free_attr_planes();
    free_cell_plane();
    cell_size = 0;
}

// ---- characters

void fill_chars(int offset, int n, int code) { fill_run<int32_t>(cell_plane, offset, n, code); }

void fill_blanks(int offset, int n) { fill_chars(offset, n, blank_code); }

void move_chars(int from, int to, int n) { move_run(cell_plane, from, to, n); }

void reverse_chars(int offset, int n) { reverse_run(cell_plane, offset, n); }

void copy_chars_in(int offset, const int32_t* codes, int n) {
    if (!codes)
        return;
    // This test covers the whole run once, so the loop can store without checks. A run that is
    // partly outside the plane goes through put_char cell by cell.
    if (cell_plane && n > 0 && offset >= 1 && offset + static_cast<long long>(n) <= cell_size) {
        // A loop, not memcpy: runs are short, and an inlined memcpy of unknown length costs
        // more to start than the copy itself.
        int32_t* to = cell_plane + offset;
        for (int i = 0; i < n; ++i)
            to[i] = codes[i];
        return;
    }
    for (int i = 0; i < n; ++i)
        put_char(offset + i, codes[i]);
}

void put_chars_reversed(int offset, const int32_t* codes, int n) {
    if (!codes)
        return;
    // The first code lands on offset and later ones on lower offsets: with offset 10 and n = 3 the
    // cells written are 10, 9 and 8.
    for (int i = 0; i < n; ++i)
        put_char(offset - i, codes[i]);
}

// ---- attributes

void or_attr(int offset, int bits) {
    // A missing plane or an offset outside it is passed over silently, so callers need no test of
    // their own.
    if (attr_plane && in_plane(offset))
        attr_plane[offset] |= static_cast<uint8_t>(bits);
}

void clear_attr_bits(int offset, int bits) {
    if (attr_plane && in_plane(offset))
        attr_plane[offset] &= static_cast<uint8_t>(~bits);
}

void fill_attr(int offset, int n, int value) {
    fill_run<uint8_t>(attr_plane, offset, n, static_cast<uint8_t>(value));
}

void move_attrs(int from, int to, int n) { move_run(attr_plane, from, to, n); }

void reverse_attrs(int offset, int n) { reverse_run(attr_plane, offset, n); }

// ---- colours

int get_fg_index(int offset) { return get_color(offset) & 0x0F; }

void set_fg_index(int offset, int index) {
    if (color_plane && in_plane(offset))
        color_plane[offset] = static_cast<uint8_t>((color_plane[offset] & 0xF0) | (index & 0x0F));
}

void set_bg_index(int offset, int index) {
    // The background index is the high half of the colour byte and the foreground the low half.
    // Setting background 4 on byte 0x02 gives 0x42.
    if (color_plane && in_plane(offset))
        color_plane[offset] =
            static_cast<uint8_t>((color_plane[offset] & 0x0F) | ((index & 0x0F) << 4));
}

void fill_color(int offset, int n, int value) {
    fill_run<uint8_t>(color_plane, offset, n, static_cast<uint8_t>(value));
}

void move_colors(int from, int to, int n) { move_run(color_plane, from, to, n); }

void reverse_colors(int offset, int n) { reverse_run(color_plane, offset, n); }



// ---- extension bytes


void fill_ext_a(int offset, int n, int value) {
    fill_run<uint8_t>(ext_plane_a, offset, n, static_cast<uint8_t>(value));
}
void fill_ext_b(int offset, int n, int value) {
    fill_run<uint8_t>(ext_plane_b, offset, n, static_cast<uint8_t>(value));
}
void fill_ext_c(int offset, int n, int value) {
    fill_run<uint8_t>(ext_plane_c, offset, n, static_cast<uint8_t>(value));
}
void move_ext_a(int from, int to, int n) { move_run(ext_plane_a, from, to, n); }
void move_ext_b(int from, int to, int n) { move_run(ext_plane_b, from, to, n); }
void move_ext_c(int from, int to, int n) { move_run(ext_plane_c, from, to, n); }
void reverse_ext_a(int offset, int n) { reverse_run(ext_plane_a, offset, n); }
void reverse_ext_b(int offset, int n) { reverse_run(ext_plane_b, offset, n); }
void reverse_ext_c(int offset, int n) { reverse_run(ext_plane_c, offset, n); }

// ---- line bytes

int get_line_high_nibble(int line) {
    // Lines beyond the configured count read as 1 even where the plane has reserve bytes for them;
    // the setter below does store into those bytes.
    if (!line_in_plane(line) || line > get_config_lines())
        return 1;
    return line_attr_plane[line] >> 4;
}

void set_line_size(int line, int size) {
    // Only the size bits are replaced, so a value set with set_line_high_nibble is untouched as
    // far as it lies outside line_size_mask.
    if (line_in_plane(line))
        line_attr_plane[line] =
            static_cast<uint8_t>((line_attr_plane[line] & ~line_size_mask) | (size & line_size_mask));
}

void set_line_high_nibble(int line, int value) {
    if (line_in_plane(line))
        line_attr_plane[line] =
            static_cast<uint8_t>((line_attr_plane[line] & 0x0F) | ((value & 0x0F) << 4));
}

void move_line_attrs(int from, int to, int n) {
    if (!line_attr_plane || n <= 0 || from < 1 || to < 1 || from >= line_size || to >= line_size)
        return;
    // The count is cut at whichever end reaches the plane's limit first. Whole bytes move, so a
    // line's size and its high nibble travel together.
    n = std::min({n, line_size - from, line_size - to});
    std::memmove(line_attr_plane + to, line_attr_plane + from, static_cast<size_t>(n));
}

// ---- the one-line history buffer

void load_history_row() {
    int width = std::clamp(get_screen_cols(), 0, history_line_cells);
    // The full buffer is cleared, not just the screen width, so a narrower screen leaves no cells
    // of an earlier, wider line behind.
    for (int i = 0; i < history_line_cells; ++i) {
        history_chars[i] = blank_code;
        history_attrs[i] = 0;
    }
    hook::history_load_line(history_chars, history_attrs, width);
}

const int32_t* get_history_line_chars() { return history_chars; }

const uint8_t* get_history_line_attrs() { return history_attrs; }

int exchange_batch_flag(int value) {
    // The old value is returned so that a caller can set the flag for a while and then put back
    // what it found.
    int old = host_batch_flag;
    host_batch_flag = value;
    return old;
}

// ---- predicates and scans

bool has_all_bits(int value, int mask) { return (value & mask) == mask; }
// With mask 0x03 and byte 0x01, has_any and lacks_all are true while has_all and lacks_any are
// false. A mask of 0 makes the "all" test true and the "any" test false.
bool ext_a_has_all(int offset, int mask) { return has_all_bits(get_ext_a(offset), mask); }
bool ext_a_has_any(int offset, int mask) { return (get_ext_a(offset) & mask) != 0; }
bool ext_a_lacks_all(int offset, int mask) { return !ext_a_has_all(offset, mask); }
bool ext_a_lacks_any(int offset, int mask) { return !ext_a_has_any(offset, mask); }
bool attr_has_any(int offset, int mask) { return (get_attr(offset) & mask) != 0; }

// A cell counts as protected through its own protected bit or through a bit that the current
// protect mask names, so changing the mask changes the answer for cells already written.
bool attr_is_protected(int attr) { return (attr & (attr_protected | get_protect_mask())) != 0; }

bool is_cell_protected(int offset) { return attr_is_protected(get_attr(offset)); }

bool cell_attr_test(int offset, int mask) {
    // blank_code serves here as a special mask that asks for the protection test; any other mask
    // needs all its bits set in the attribute. The scans below pass their mask on, so they accept
    // it too.
    if (mask == blank_code)
        return is_cell_protected(offset);
    return has_all_bits(get_attr(offset), mask);
}

bool cell_attr_test_not(int offset, int mask) { return !cell_attr_test(offset, mask); }

int scan_back_while_not(int offset, int limit, int mask) {
    for (int o = std::min(offset, readable_last(offset)); o >= limit && o >= 1; --o)
        if (cell_attr_test(o, mask))
            return o;
    // One below the limit means nothing was found: a scan back to limit 81 without a match answers
    // 80. The forward scan answers limit + 1 in the same way, so callers must compare with the
    // limit before using the offset.
    return limit - 1;
}

int scan_forward_while_not(int offset, int limit, int mask) {
    int last = std::min(limit, readable_last(offset));
    for (int o = std::max(offset, 1); o <= last; ++o)
        if (cell_attr_test(o, mask))
            return o;
    return limit + 1;
}

int field_start_or_end(int lo, int hi, int offset, int mask) {
    // From inside a run of matching cells this answers the run's first cell, from outside it the
    // next match. With lo 1, hi 80 and cells 10 to 20 matching, offsets 5 and 15 both give 10, and
    // offset 30 gives 81.
    if (cell_attr_test(offset, mask)) {
        int o = offset;
        while (o - 1 >= lo && o - 1 >= 1 && cell_attr_test(o - 1, mask))
            --o;
        return o;
    }
    return scan_forward_while_not(offset + 1, hi, mask);
}

// ---- combined operations

int normal_color_byte() {
    // The colour hook may be unset, and erasing needs a colour even then, so the constant stands
    // in for it.
    return hook::color_normal_attr_byte.is_set() ? hook::color_normal_attr_byte()
                                                 : default_normal_color;
}

bool screen_uses_palette() { return hook::color_screen_uses_palette(); }

namespace {

int erased_attr() {
    return is_term_mode_on(mode_wyse_embedded_attrs) ? get_cur_attr() & attr_protected : 0;
}

int erased_color() {
    // The session test comes first, so an IBM session erases to colour 0 even when the screen uses
    // a palette. With a palette the erased cells take the current colour, otherwise the normal
    // one.
    if (is_term_mode_on(TM_IBM_SESSION))
        return 0;
    if (screen_uses_palette())
        return get_cur_color();
    return normal_color_byte();
}

}  // namespace

void erase_cells(int offset, int n) {
    if (!clip_run(offset, n))
        return;
    const int attr = erased_attr();
    const int color = erased_color();
    // Inserting text erases a few cells on every run: there six fills cost more to start
    // than the stores.
    constexpr int short_run = 16;
    // The direct stores skip the checks that fill_run makes for itself, so this path depends on
    // cells_in_planes; a run that fails the test takes the fills below, which clip and skip plane
    // by plane.
    if (n <= short_run && cells_in_planes(offset, n)) {
        for (int i = offset; i < offset + n; ++i) {
            cell_plane[i] = blank_code;
            attr_plane[i] = static_cast<uint8_t>(attr);
            ext_plane_a[i] = 0;
            ext_plane_b[i] = 0;
            color_plane[i] = static_cast<uint8_t>(color);
            ext_plane_c[i] = 0;
        }
        return;
    }
    fill_chars(offset, n, blank_code);
    fill_attr(offset, n, attr);
    fill_ext_a(offset, n, 0);
    fill_ext_b(offset, n, 0);
    fill_color(offset, n, color);
    fill_ext_c(offset, n, 0);
}

void erase_buffer() {
    erase_cells(1, get_cell_count());
    for (int line = 1; line <= get_buffer_lines(); ++line)
        put_line_attr(line, line_single);
    // The last two lines are marked after the loop, so that a single-width mark from it cannot
    // replace the status mark.
    put_line_attr(get_total_lines() - 1, line_status);
    put_line_attr(get_total_lines(), line_status);
}

static void erase_rect_lines(int row, int col, int rows, int cols, bool reset_line_size) {
    if (!clip_rect(row, col, rows, cols))
        return;
    // Only a rectangle over the full screen width returns its lines to single size, since part of
    // a line cannot change size alone. On an 80-column screen, column 1 with 80 columns does so
    // and column 2 with 79 does not.
    bool whole = reset_line_size && col == 1 && cols >= get_screen_cols();
    bool blank_only = is_term_mode_on(mode_hp_format);
    for (int r = row; r < row + rows; ++r) {
        if (whole)
            set_line_size(row_to_line(r), line_single);
        int offset = cell_offset(r, col);
        if (blank_only)
            fill_blanks(offset, cols);
        else
            erase_cells(offset, cols);
    }
}

void erase_rect(int row, int col, int rows, int cols) {
    erase_rect_lines(row, col, rows, cols, true);
}

void erase_rect_rows(int row, int col, int rows, int cols) {
    erase_rect_lines(row, col, rows, cols, false);
}

bool erase_whole_rows(int row, int rows, bool reset_line_size) {
    const int stride = get_line_stride();
    const int cols = get_screen_cols();
    const int last = row + rows - 1;
    // A false answer means nothing was changed and the caller has to erase another way. The HP
    // format mode, the last two lines and rows wider than their stride are refused here.
    if (rows <= 0 || row < 1 || cols > stride || is_term_mode_on(mode_hp_format) ||
        last > last_buffer_row() || last >= get_total_lines() - 1)
        return false;
    // All rows are tested before the first store, so a refusal cannot leave some rows erased and
    // others not.
    for (int r = row; r <= last; ++r)
        if (!cells_in_planes(cell_offset(r, 1), cols))
            return false;
    const int attr = erased_attr();
    const int color = erased_color();
    const long long first_cell = cell_offset(row, 1);
    const long long span = static_cast<long long>(stride) * rows;
    // Rows as wide as their lines lie one after another: one fill a plane.
    const bool one_block = cols == stride && cell_offset(last, 1) - first_cell == span - stride;
    for (int r = row; r <= last; ++r) {
        if (reset_line_size)
            set_line_size(row_to_line(r), line_single);
        // The first pass has already filled the whole block; the remaining passes only reset line
        // sizes.
        if (one_block && r != row)
            continue;
        const int offset = cell_offset(r, 1);
        const size_t n = static_cast<size_t>(one_block ? span : cols);
        std::fill_n(cell_plane + offset, n, blank_code);
        std::memset(attr_plane + offset, attr, n);
        std::memset(ext_plane_a + offset, 0, n);
        std::memset(ext_plane_b + offset, 0, n);
        std::memset(color_plane + offset, color, n);
        std::memset(ext_plane_c + offset, 0, n);
    }
    return true;
}

void erase_beyond_col80() {
    int stride = get_line_stride();
    if (stride <= 80)
        return;
    // Adding 80 to a line's first cell gives column 81. With a stride of 132, the 52 cells from
    // there to the line's end are erased.
    for (int line = 1; line <= get_screen_rows(); ++line)
        erase_cells(line_first_cell(line) + 80, stride - 80);
}

void fill_cells_current(int offset, int n, int code) {
    if (!clip_run(offset, n))
        return;
    // The cells take the full current rendition, unlike an erase, which clears the extension
    // bytes. The ext_c plane is not written and keeps its values.
    fill_chars(offset, n, code);
    fill_attr(offset, n, get_cur_attr());
    fill_ext_a(offset, n, get_cur_ext_a());
    fill_ext_b(offset, n, get_cur_ext_b());
    fill_color(offset, n, get_cur_color());
}

void fill_rect_current(int row, int col, int rows, int cols, int code) {
    if (!clip_rect(row, col, rows, cols))
        return;
    for (int r = row; r < row + rows; ++r)
        fill_cells_current(cell_offset(r, col), cols, code);
}

namespace {

// move_cells with the HP format mode given: there only the characters move. Runs that lie in
// the planes at both ends are moved straight; the others are clipped plane by plane.
void move_cell_run(int from, int to, int n, bool chars_only) {
    const long long size = cell_size;
    // The run has to fit at both ends and the five planes that move must exist, because the copies
    // below check nothing. The ext_c plane stays put; move_all_planes is the form that carries it
    // along.
    if (n > 0 && from >= 1 && to >= 1 && from + static_cast<long long>(n) <= size &&
        to + static_cast<long long>(n) <= size && cell_plane && attr_plane && ext_plane_a &&
        ext_plane_b && color_plane) {
        const size_t bytes = static_cast<size_t>(n);
        std::memmove(cell_plane + to, cell_plane + from, bytes * sizeof(int32_t));
        if (chars_only)
            return;
        std::memmove(attr_plane + to, attr_plane + from, bytes);
        std::memmove(ext_plane_a + to, ext_plane_a + from, bytes);
        std::memmove(ext_plane_b + to, ext_plane_b + from, bytes);
        std::memmove(color_plane + to, color_plane + from, bytes);
        return;
    }
    move_chars(from, to, n);
    if (chars_only)
        return;
    move_attrs(from, to, n);
    move_ext_a(from, to, n);
    move_ext_b(from, to, n);
    move_colors(from, to, n);
}

}  // namespace

void move_cells(int from, int to, int n) {
    move_cell_run(from, to, n, is_term_mode_on(mode_hp_format));
}

void move_all_planes(int from, int to, int n) {
    // Unlike move_cells, this ignores the HP format mode and moves the ext_c bytes as well.
    move_chars(from, to, n);
    move_attrs(from, to, n);
    move_ext_a(from, to, n);
    move_ext_b(from, to, n);
    move_colors(from, to, n);
    move_ext_c(from, to, n);
}

void move_rect(int row, int col, int rows, int cols, int drow, int dcol) {
    if (drow == 0 && dcol == 0)
        return;
    if (!clip_rect(row, col, rows, cols))
        return;
    // A shift larger than the rectangle is cut to its size, which leaves nothing to move and the
    // whole area to erase. On a status row, clip_rect has set rows to 1, so a vertical shift only
    // erases.
    drow = std::clamp(drow, -rows, rows);
    dcol = std::clamp(dcol, -cols, cols);
    int move_rows = rows - std::abs(drow);
    // Moving down, the source starts at the top row; moving up by 3 it starts 3 rows lower. For 24
    // rows and drow 3 or -3, 21 rows move.
    int src_row = drow > 0 ? row : row - drow;
    int move_cols = cols - std::abs(dcol);
    int src_col = dcol > 0 ? col : col - dcol;
    if (drow != 0 && move_rows > 0) {
        int line = row_to_line(src_row);
        move_line_attrs(line, line + drow, move_rows);
    }
    if (move_rows > 0 && move_cols > 0) {
        const bool chars_only = is_term_mode_on(mode_hp_format);
        const bool planes_whole =
            cell_plane && attr_plane && ext_plane_a && ext_plane_b && color_plane;
        const size_t bytes = static_cast<size_t>(move_cols);
        const long long size = cell_size;
        // Whole rows up or down lie one after another in the planes, the status rows apart:
        // they move in one copy a plane, which a scroll of the screen makes for every line.
        const long long stride = get_line_stride();
        const int last_src = src_row + move_rows - 1;
        const int first_dst = src_row + drow;
        const int last_dst = last_src + drow;
        const long long span = stride * move_rows;
        // One block is possible only for full-stride rows without a sideways shift, and both
        // source and target must end above the status rows, which are stored apart.
        const bool rows_whole = dcol == 0 && src_col == 1 && move_cols == stride && !chars_only &&
                                planes_whole && std::max(last_src, last_dst) < get_total_lines() - 1;
        const long long block_from = rows_whole ? cell_offset(src_row, 1) : 0;
        const long long block_to = rows_whole ? cell_offset(first_dst, 1) : 0;
        // Offsets, limits and row spacing are checked at both ends, as the block copies have no
        // clipping. If one test fails, the loop below moves the rows singly with the same result.
        const bool in_one_block =
            rows_whole && block_from >= 1 && block_to >= 1 && block_from + span <= size &&
            block_to + span <= size && cell_offset(last_src, 1) - block_from == span - stride &&
            cell_offset(last_dst, 1) - block_to == span - stride;
        if (in_one_block) {
            const auto n = static_cast<size_t>(span);
            std::memmove(cell_plane + block_to, cell_plane + block_from, n * sizeof(int32_t));
            std::memmove(attr_plane + block_to, attr_plane + block_from, n);
            std::memmove(ext_plane_a + block_to, ext_plane_a + block_from, n);
            std::memmove(ext_plane_b + block_to, ext_plane_b + block_from, n);
            std::memmove(color_plane + block_to, color_plane + block_from, n);
        }
        // Bottom to top when moving down, so that no row is overwritten before it is copied.
        for (int i = 0; !in_one_block && i < move_rows; ++i) {
            int r = drow > 0 ? src_row + move_rows - 1 - i : src_row + i;
            const int from = cell_offset(r, src_col);
            const int to = cell_offset(r + drow, src_col + dcol);
            if (!chars_only && planes_whole && from >= 1 && to >= 1 &&
                from + static_cast<long long>(move_cols) <= size &&
                to + static_cast<long long>(move_cols) <= size) {
                // move_cell_run's usual case, with what holds for every row looked at once.
                std::memmove(cell_plane + to, cell_plane + from, bytes * sizeof(int32_t));
                std::memmove(attr_plane + to, attr_plane + from, bytes);
                std::memmove(ext_plane_a + to, ext_plane_a + from, bytes);
                std::memmove(ext_plane_b + to, ext_plane_b + from, bytes);
                std::memmove(color_plane + to, color_plane + from, bytes);
                continue;
            }
            move_cell_run(from, to, move_cols, chars_only);
        }
    }
    int erase_row = row;
    int erase_rows = rows;
    // The vacated strip is at the top after a move down and at the bottom after a move up.
    if (drow > 0) {
        erase_rows = drow;
    } else if (drow < 0) {
        erase_rows = -drow;
        erase_row = row + rows + drow;
    }
    int erase_col = col;
    int erase_cols = cols;
    if (dcol > 0) {
        erase_cols = dcol;
    } else if (dcol < 0) {
        erase_cols = -dcol;
        // After a move to the left the strip is at the right edge: column 5, 10 columns and dcol
        // -2 leave columns 13 and 14 to erase.
        erase_col = col + cols + dcol;
    }
    // This has to follow the copy, because the vacated cells were among its sources. Going through
    // erase_rect, a strip of full screen width also returns to single-size lines.
    erase_rect(erase_row, erase_col, erase_rows, erase_cols);
}

namespace {

template <typename Op>
void attr_rect_each(int row, int col, int rows, int cols, Op op) {
    if (!clip_rect(row, col, rows, cols))
        return;
    for (int r = row; r < row + rows; ++r) {
        int offset = cell_offset(r, col);
        // The plane is tested cell by cell, so op only gets a reference to a byte that exists. The
        // callers differ only in op: store, set bits or flip bits.
        for (int i = 0; i < cols; ++i)
            if (attr_plane && in_plane(offset + i))
                op(attr_plane[offset + i]);
    }
}

}  // namespace

void fill_attr_rect(int row, int col, int rows, int cols, int value) {
    attr_rect_each(row, col, rows, cols, [value](uint8_t& a) { a = static_cast<uint8_t>(value); });
}

void set_attr_rect(int row, int col, int rows, int cols, int bits) {
    attr_rect_each(row, col, rows, cols, [bits](uint8_t& a) { a |= static_cast<uint8_t>(bits); });
}

void xor_attr_rect(int row, int col, int rows, int cols, int bits) {
    attr_rect_each(row, col, rows, cols, [bits](uint8_t& a) { a ^= static_cast<uint8_t>(bits); });
}

void set_attr_bits_range(int from, int to, int bits) {
    // Both ends are included and must lie in order on one page; otherwise nothing is marked and
    // nothing is repainted.
    if (!in_plane(from) || !in_plane(to) || from > to || cells_differ_page(from, to))
        return;
    int first_line = cell_line(from);
    int last_line = cell_line(to);
    for (int line = first_line; line <= last_line; ++line) {
        int first = line == first_line ? from : line_first_cell(line);
        int last = line == last_line ? to : line_last_cell(line);
        for (int o = first; o <= last; ++o)
            or_attr(o, bits);
    }
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
    cell_to_row_col(from, &row1, &col1);
    cell_to_row_col(to, &row2, &col2);
    hook::repaint_range(row1, col1, row2, col2);
}

void ctl_start_protected_area() { protected_area_start = cursor_cell_offset(); }

void ctl_end_protected_area() {
    // Without a remembered start nothing is marked. The cell under the cursor is included, and a
    // cursor that now stands before the start marks nothing, since the range is then reversed.
    if (protected_area_start)
        set_attr_bits_range(protected_area_start, cursor_cell_offset(), attr_protected);
    // The start is used up here, so a second end without a new start has no effect.
    protected_area_start = 0;
}

void reset_screen_planes() {
    erase_buffer();
    cur_attr(0);
    cur_ext_a(0);
    cur_ext_b(0);
    set_protect_mask(0);
    reset_cur_colors();
    int n = get_cell_count();
    // erase_buffer ran while the old rendition was in force and may have put its protected bit or
    // palette colour into the cells. These fills replace that with plain values.
    fill_attr(1, n, 0);
    fill_ext_a(1, n, 0);
    fill_ext_b(1, n, 0);
    fill_ext_c(1, n, 0);
    fill_color(1, n, normal_color_byte());
    protected_area_start = 0;
}

void recolor_default_cells() {
    if (is_term_mode_on(TM_IBM_SESSION))
        return;
    int color = normal_color_byte();
    // The geometry can have grown since the planes were allocated, so the loop is also held to the
    // allocated size.
    int last = std::min(get_cell_count(), cell_size - 1);
    if (attr_plane && color_plane)
        for (int o = 1; o <= last; ++o)
            if (!(attr_plane[o] & attr_explicit_color))
                color_plane[o] = static_cast<uint8_t>(color);
    hook::repaint_screen();
}
