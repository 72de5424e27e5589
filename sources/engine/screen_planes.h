// The screen planes: parallel arrays with one element per cell, all indexed by the cell offset
// of the screen geometry. The character plane holds internal character codes; the byte planes
// hold the attribute, the colour (foreground index in the low nibble, background in the high
// one) and three extension bytes; the line plane holds one byte per buffer line.
//
// Offsets from 1,000,000 do not address the planes but a one-line buffer into which a history
// line has been loaded, so that the history-aware readers serve history rows as well.
//
// Every reader answers 0 for an offset outside its plane and every writer, fill and move leaves
// cells outside the planes alone, so no position from the host can reach memory beyond them.
#pragma once

#include <cstdint>

#include "engine/screen_geometry.h"

// Attribute bits (of the attribute plane and of the current rendition).
constexpr uint8_t attr_blink = 0x01;
constexpr uint8_t attr_reverse = 0x02;
constexpr uint8_t attr_underline = 0x04;
constexpr uint8_t attr_bold = 0x08;
constexpr uint8_t attr_invisible = 0x10;
constexpr uint8_t attr_protected = 0x20;
constexpr uint8_t attr_selected = 0x40;
// The colour byte was set by the host; a change of the default colours leaves it alone.
constexpr uint8_t attr_explicit_color = 0x80;

// Line-byte values: the low three bits are the line size.
constexpr uint8_t line_single = 0;
constexpr uint8_t line_double_width = 0x01;
constexpr uint8_t line_double_height = 0x02;
constexpr uint8_t line_lower_half = 0x04;
constexpr uint8_t line_size_mask = 0x07;
// Set on the two status lines.
constexpr uint8_t line_status = 0x08;

// Cells after the main area: the shadow copy of what is displayed, and room for status lines.
constexpr int plane_reserve_cells = 6000;
// Lines after the Tandem line capacity in the line plane (shadow line sizes).
constexpr int line_plane_reserve = 44;
// Cells of the one-line history buffer.
constexpr int history_line_cells = 300;
// The space character, written by every erase.
constexpr int blank_code = 32;
// Window rows and columns that have a shadow copy.
constexpr int shadow_rows = 44;
constexpr int shadow_cols = 132;

int cell_plane_size();
int line_plane_size();
// Where the shadow copy of window row w, column c lies, and the line byte of row w's shadow:
// both after the status lines of every class, so the shadow never overlaps them.
inline int shadow_cell_offset(int w, int c) { return get_cell_count() + (w - 1) * shadow_cols + c; }
inline int shadow_line_index(int w) { return get_config_lines() + 2 + w; }

// Allocation (each answers false when the memory cannot be had); the free functions free only
// a plane that exists and clear its pointer.
bool alloc_cell_plane();
bool alloc_attr_planes();  // the attribute plane and the line plane
bool alloc_color_plane();
bool alloc_ext_plane_a();
bool alloc_ext_plane_b();
bool alloc_ext_plane_c();
void free_cell_plane();
void free_attr_planes();
void free_color_plane();
void free_ext_plane_a();
void free_ext_plane_b();
void free_ext_plane_c();
// All planes in the creation order; false at the first failure.
bool alloc_screen_planes();
void free_screen_planes();

// The planes themselves, for the inline accessors below: single cells are read and written for
// every character the host sends and every cell a repaint compares.
namespace plane_detail {
struct Planes {
    int32_t* cells = nullptr;
    uint8_t* attrs = nullptr;
    uint8_t* colors = nullptr;
    uint8_t* ext_a = nullptr;
    uint8_t* ext_b = nullptr;
    uint8_t* ext_c = nullptr;
    // Cells of every cell plane, fixed when the planes were allocated (the geometry may change
    // afterwards); offsets 1 .. cell_size - 1 lie in the planes.
    int cell_size = 0;
    // The line plane and its size; lines 1 .. line_size - 1 lie in it.
    uint8_t* lines = nullptr;
    int line_size = 0;
};
extern Planes planes;
extern int32_t history_chars[history_line_cells];
extern uint8_t history_attrs[history_line_cells];

inline bool in_plane(int offset) { return offset >= 1 && offset < planes.cell_size; }
inline bool in_history(int offset) {
    return offset >= history_cell_base && offset < history_cell_base + history_line_cells;
}
inline int read_byte(const uint8_t* plane, int offset) {
    return plane && in_plane(offset) ? plane[offset] : 0;
}
inline void write_byte(uint8_t* plane, int offset, int value) {
    if (plane && in_plane(offset))
        plane[offset] = static_cast<uint8_t>(value);
}
}  // namespace plane_detail

// True when offset .. offset + n - 1 lie within the planes' size (no history row among them).
inline bool offsets_in_planes(int offset, int n) {
    const plane_detail::Planes& p = plane_detail::planes;
    const long long end = static_cast<long long>(offset) + n;
    const long long limit = p.cell_size < history_cell_base ? p.cell_size : history_cell_base;
    return offset >= 1 && n >= 0 && end <= limit;
}
// True when offset .. offset + n - 1 are cells of every plane, so that the plane pointers below
// may be indexed there directly.
inline bool cells_in_planes(int offset, int n) {
    const plane_detail::Planes& p = plane_detail::planes;
    return offsets_in_planes(offset, n) && p.cells && p.attrs && p.colors && p.ext_a && p.ext_b &&
           p.ext_c;
}

// Characters.
inline int get_char(int offset) {  // history-aware
    using namespace plane_detail;
    if (in_history(offset))
        return history_chars[offset - history_cell_base];
    return planes.cells && in_plane(offset) ? planes.cells[offset] : 0;
}
inline void put_char(int offset, int code) {
    using namespace plane_detail;
    if (planes.cells && in_plane(offset))
        planes.cells[offset] = code;
}
void fill_chars(int offset, int n, int code);
void fill_blanks(int offset, int n);
void move_chars(int from, int to, int n);
void reverse_chars(int offset, int n);
// Pointer to the cell at offset (the plane itself for 0); history-aware; null outside.
inline int32_t* get_cell_plane(int offset = 0) {
    using namespace plane_detail;
    if (in_history(offset))
        return history_chars + (offset - history_cell_base);
    if (!planes.cells || offset < 0 || offset >= planes.cell_size)
        return nullptr;
    return planes.cells + offset;
}
void copy_chars_in(int offset, const int32_t* codes, int n);
// codes[0] at offset, codes[1] at offset - 1, and so on (right-to-left writing).
void put_chars_reversed(int offset, const int32_t* codes, int n);

// Attributes.
inline int get_attr(int offset) {  // history-aware
    using namespace plane_detail;
    if (in_history(offset))
        return history_attrs[offset - history_cell_base];
    return read_byte(planes.attrs, offset);
}
inline void put_attr(int offset, int value) {
    plane_detail::write_byte(plane_detail::planes.attrs, offset, value);
}
void or_attr(int offset, int bits);
void clear_attr_bits(int offset, int bits);
void fill_attr(int offset, int n, int value);
void move_attrs(int from, int to, int n);
void reverse_attrs(int offset, int n);
inline uint8_t* get_attr_plane(int offset = 0) {  // history-aware
    using namespace plane_detail;
    if (in_history(offset))
        return history_attrs + (offset - history_cell_base);
    if (!planes.attrs || offset < 0 || offset >= planes.cell_size)
        return nullptr;
    return planes.attrs + offset;
}

// Colours.
inline int get_color(int offset) {
    return plane_detail::read_byte(plane_detail::planes.colors, offset);
}
int get_fg_index(int offset);
inline void put_color(int offset, int value) {
    plane_detail::write_byte(plane_detail::planes.colors, offset, value);
}
void set_fg_index(int offset, int index);
void set_bg_index(int offset, int index);
void fill_color(int offset, int n, int value);
void move_colors(int from, int to, int n);
void reverse_colors(int offset, int n);
inline uint8_t* get_color_plane() { return plane_detail::planes.colors; }

// Extension bytes; an absent plane reads 0 and ignores writes.
inline int get_ext_a(int offset) {
    return plane_detail::read_byte(plane_detail::planes.ext_a, offset);
}
inline int get_ext_b(int offset) {
    return plane_detail::read_byte(plane_detail::planes.ext_b, offset);
}
inline int get_ext_c(int offset) {
    return plane_detail::read_byte(plane_detail::planes.ext_c, offset);
}
inline void put_ext_a(int offset, int value) {
    plane_detail::write_byte(plane_detail::planes.ext_a, offset, value);
}
inline void put_ext_b(int offset, int value) {
    plane_detail::write_byte(plane_detail::planes.ext_b, offset, value);
}
inline void put_ext_c(int offset, int value) {
    plane_detail::write_byte(plane_detail::planes.ext_c, offset, value);
}
void fill_ext_a(int offset, int n, int value);
void fill_ext_b(int offset, int n, int value);
void fill_ext_c(int offset, int n, int value);
void move_ext_a(int from, int to, int n);
void move_ext_b(int from, int to, int n);
void move_ext_c(int from, int to, int n);
void reverse_ext_a(int offset, int n);
void reverse_ext_b(int offset, int n);
void reverse_ext_c(int offset, int n);
inline uint8_t* get_ext_plane_a() { return plane_detail::planes.ext_a; }
inline uint8_t* get_ext_plane_b() { return plane_detail::planes.ext_b; }
inline uint8_t* get_ext_plane_c() { return plane_detail::planes.ext_c; }

// Line bytes, by buffer line.
inline int get_line_size(int line) {
    const plane_detail::Planes& p = plane_detail::planes;
    return p.lines && line >= 1 && line < p.line_size ? p.lines[line] & 0x0F : 0;
}
int get_line_high_nibble(int line);
inline void put_line_attr(int line, int value) {
    const plane_detail::Planes& p = plane_detail::planes;
    if (p.lines && line >= 1 && line < p.line_size)
        p.lines[line] = static_cast<uint8_t>(value);
}
void set_line_size(int line, int size);
void set_line_high_nibble(int line, int value);
void move_line_attrs(int from, int to, int n);

// The one-line history buffer.
void load_history_row();
const int32_t* get_history_line_chars();
const uint8_t* get_history_line_attrs();

// The host-batch flag: while set, repaints compare with the shadow copy. Stores value and
// answers the old one.
int exchange_batch_flag(int value);

// Predicates and scans.
bool has_all_bits(int value, int mask);
bool ext_a_has_all(int offset, int mask);
bool ext_a_has_any(int offset, int mask);
bool ext_a_lacks_all(int offset, int mask);
bool ext_a_lacks_any(int offset, int mask);
bool attr_has_any(int offset, int mask);
bool attr_is_protected(int attr);
bool is_cell_protected(int offset);
// mask 32 (the code of a space) stands for protection; otherwise all bits of mask.
bool cell_attr_test(int offset, int mask);
bool cell_attr_test_not(int offset, int mask);
int scan_back_while_not(int offset, int limit, int mask);
int scan_forward_while_not(int offset, int limit, int mask);
int field_start_or_end(int lo, int hi, int offset, int mask);

// Combined cell operations. Rectangles are clipped to the rows of the buffer and the columns
// of a line.
void erase_cells(int offset, int n);
void erase_buffer();
void erase_rect(int row, int col, int rows, int cols);
void erase_rect_rows(int row, int col, int rows, int cols);
// Erases the screen's columns of rows row .. row + rows - 1 (resetting their line size when
// asked) as erase_rect does row by row, with the looks of an erased cell worked out once and
// one fill a plane when the rows lie one after another. False, with nothing erased, for status
// rows, rows off the planes, lines narrower than the screen and HP format mode.
bool erase_whole_rows(int row, int rows, bool reset_line_size);
void erase_beyond_col80();
void fill_cells_current(int offset, int n, int code);
void fill_rect_current(int row, int col, int rows, int cols, int code);
void move_cells(int from, int to, int n);
void move_all_planes(int from, int to, int n);
void move_rect(int row, int col, int rows, int cols, int drow, int dcol);
void fill_attr_rect(int row, int col, int rows, int cols, int value);
void set_attr_rect(int row, int col, int rows, int cols, int bits);
void xor_attr_rect(int row, int col, int rows, int cols, int bits);
void set_attr_bits_range(int from, int to, int bits);
void ctl_start_protected_area();
void ctl_end_protected_area();
void reset_screen_planes();
void recolor_default_cells();

// The colour byte of normal text and whether the screen takes colours from the palette
// (through the colour table once it is there).
int normal_color_byte();
bool screen_uses_palette();
