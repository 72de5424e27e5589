#include "emulations/hp_fields.h"

#include <algorithm>
#include <string>

#include "emulations/hp_common.h"
#include "emulations/hp_link.h"
#include "emulations/hp_memory.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "settings/process_state.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/typing_order.h"

namespace {

// The connection type whose host moves the cursor itself (NS/VT).
constexpr int comm_type_nsvt = 3;
constexpr int session_param_comm_type = 0;
// Columns that a field search within a row looks at.
constexpr int field_search_last_col = 131;
// Internal codes from here up are outside the Latin range.
constexpr int high_code = 256;

bool rtl() { return hp_on(TM_RIGHT_TO_LEFT_SCREEN); }

int screen_cells() { return std::max(1, get_screen_rows()) * std::max(1, get_screen_cols()); }

// One step in typing order; answers the offset and leaves the position in row and col.
int step(int* row, int* col, bool forward) {
    const int o = forward ? ibm_next_position(*row, *col) : ibm_prev_position(*row, *col);
    *row = typing_position().row;
    *col = typing_position().col;
    return o;
}

// The cells of one row by column. The enhancement, field-edge and format loops visit a whole row
// for one sequence: where the row lies in the planes they read and write the planes directly,
// elsewhere (the status row) through the checked accessors.
class RowCells {
public:
    RowCells(int row, int width) : row_(row) {
        if (row < 1 || row == get_total_lines())
            return;
        const int first = cell_offset(row, 1);
        if (!cells_in_planes(first, width))
            return;
        direct_ = true;
        chars_ = get_cell_plane() + first - 1;
        attrs_ = get_attr_plane() + first - 1;
        ext_a_ = get_ext_plane_a() + first - 1;
        ext_b_ = get_ext_plane_b() + first - 1;
        colors_ = get_color_plane() + first - 1;
    }
    int offset(int c) const { return cell_offset(row_, c); }
    int chr(int c) const { return direct_ ? chars_[c] : get_char(offset(c)); }
    int attr(int c) const { return direct_ ? attrs_[c] : get_attr(offset(c)); }
    int ext_a(int c) const { return direct_ ? ext_a_[c] : get_ext_a(offset(c)); }
    int ext_b(int c) const { return direct_ ? ext_b_[c] : get_ext_b(offset(c)); }
    void put_chr(int c, int v) {
        if (direct_)
            chars_[c] = v;
        else
            put_char(offset(c), v);
    }
    void put_attr_at(int c, int v) {
        if (direct_)
            attrs_[c] = static_cast<uint8_t>(v);
        else
            put_attr(offset(c), v);
    }
    void put_ext_a_at(int c, int v) {
        if (direct_)
            ext_a_[c] = static_cast<uint8_t>(v);
        else
            put_ext_a(offset(c), v);
    }
    void put_ext_b_at(int c, int v) {
        if (direct_)
            ext_b_[c] = static_cast<uint8_t>(v);
        else
            put_ext_b(offset(c), v);
    }
    void put_color_at(int c, int v) {
        if (direct_)
            colors_[c] = static_cast<uint8_t>(v);
        else
            put_color(offset(c), v);
    }

    // Every cell from first to end takes the enhancement's bits; the cells that hold text show
    // them, and take the colour (colour -1: none) as the others do where free_cells_too.
    void enhance(int first, int end, int bits, int colour, bool free_cells_too) {
        if (!direct_) {
            for (int c = first; c <= end; ++c) {
                const bool occupied = (ext_a(c) & hp_flag_occupied) != 0;
                put_ext_b_at(c, (ext_b(c) & 0x60) | bits);
                if (occupied)
                    put_attr_at(c, (attr(c) & 0x60) | bits);
                if (colour >= 0 && (occupied || free_cells_too))
                    put_color_at(c, colour);
            }
            return;
        }
        const uint8_t* flags = ext_a_;
        uint8_t* ext_b = ext_b_;
        uint8_t* attrs = attrs_;
        uint8_t* colors = colors_;
        const auto b = static_cast<uint8_t>(bits);
        for (int c = first; c <= end; ++c) {
            const bool occupied = (flags[c] & hp_flag_occupied) != 0;
            ext_b[c] = static_cast<uint8_t>((ext_b[c] & 0x60) | b);
            attrs[c] = occupied ? static_cast<uint8_t>((attrs[c] & 0x60) | b) : attrs[c];
        }
        if (colour >= 0) {
            const auto k = static_cast<uint8_t>(colour);
            for (int c = first; c <= end; ++c)
                if (free_cells_too || (flags[c] & hp_flag_occupied))
                    colors[c] = k;
        }
    }

private:
    int row_;
    bool direct_ = false;
    int32_t* chars_ = nullptr;
    uint8_t* attrs_ = nullptr;
    uint8_t* ext_a_ = nullptr;
    uint8_t* ext_b_ = nullptr;
    uint8_t* colors_ = nullptr;
};

void repaint_row_span(int row, int first, int last) {
    if (first > last)
        std::swap(first, last);
    repaint_cells(row, first, 1, last - first + 1, true);
}

void set_flags(int cell, int keep, int set) {
    put_ext_a(cell, (get_ext_a(cell) & keep) | set);
    hp_note_cell_flags(set);
}

// The flags that make up a field: the three kinds of start and the end.
constexpr int field_mark_flags = hp_flag_unprotected_start | hp_flag_transmit_only_start |
                                 hp_flag_field_end | hp_flag_protected_start;

// What is known of the field marks in display memory, so that a search of a memory that holds
// none (the usual screen of a program that draws no form) costs nothing. "None" holds for the
// planes it was found on: other planes, or a memory of another size, are looked at again.
enum class MarksKnown { unknown, none, some };
struct MarkKnowledge {
    MarksKnown known = MarksKnown::unknown;
    const uint8_t* plane = nullptr;
    int cells = 0;
};
MarkKnowledge marks;

void reset_mark_knowledge() { marks = MarkKnowledge{}; }

// Whether the memory may hold a cell with one of the flags of mask.
bool memory_may_hold(int mask) {
    // Other flags, and writing that stamps field flags of its own, are not followed here.
    if ((mask & ~field_mark_flags) != 0 || (get_cur_ext_a() & field_mark_flags) != 0)
        return true;
    const uint8_t* const plane = get_ext_plane_a();
    const int cells = get_cell_count();
    if (marks.known != MarksKnown::unknown && (marks.plane != plane || marks.cells != cells))
        marks.known = MarksKnown::unknown;
    if (marks.known == MarksKnown::unknown) {
        if (!plane || cells < 1 || !offsets_in_planes(1, cells))
            return true;
        uint8_t seen = 0;
        for (int o = 1; o <= cells; ++o)
            seen |= plane[o];
        marks = {(seen & field_mark_flags) ? MarksKnown::some : MarksKnown::none, plane, cells};
    }
    return marks.known != MarksKnown::none;
}

}  // namespace

static const ProcessStateReset reset_hp_marks{&reset_mark_knowledge};

void hp_note_cell_flags(int flags) {
    if (flags & field_mark_flags)
        marks.known = MarksKnown::some;
}

void hp_note_memory_erased() {
    marks = {MarksKnown::none, get_ext_plane_a(), get_cell_count()};
}

void hp_cell_position(int cell, int* row, int* col) {
    if (cell < 1) {
        *row = 0;
        *col = 0;
        return;
    }
    cell_to_row_col(cell, row, col);
}

// ---- Field marks

void hp_mark_unprotected_start() { set_flags(cursor_cell_offset(), 0xE9, 0x01); }
void hp_mark_transmit_only_start() { set_flags(cursor_cell_offset(), 0xEA, 0x02); }
void hp_mark_field_end() { set_flags(cursor_cell_offset(), 0xEC, 0x04); }
void hp_mark_protected_start() { set_flags(cursor_cell_offset(), 0xF9, 0x10); }

// ---- Field searches

int hp_find_flag(int row, int col, bool forward, int mask) {
    if (!memory_may_hold(mask))
        return -1;
    int r = 0;
    int c = 0;
    return find_ext_a_in_typing_order(row, col, forward, mask, &r, &c);
}

int hp_find_field_start(int cell, bool forward) {
    int row = 0;
    int col = 0;
    hp_cell_position(cell, &row, &col);
    if (row < 1)
        return -1;
    step(&row, &col, forward);
    return hp_find_flag(row, col, forward, hp_mask_field_start);
}

int hp_count_to_protected(int cell, bool forward) {
    int row = 0;
    int col = 0;
    hp_cell_position(cell, &row, &col);
    if (row < 1)
        return 0;
    int n = 0;
    int o = cell;
    while (n < screen_cells() && !is_cell_protected(o)) {
        ++n;
        o = step(&row, &col, forward);
        if (o == cell)
            break;
    }
    return n;
}

int hp_field_room(int cell, bool forward) {
    if (hp_find_flag(1, 1, true, hp_mask_field_start) < 0)
        return 0;
    return hp_count_to_protected(cell, forward);
}

bool hp_inside_field(int row, int col, bool strict) {
    const int dir = hp_on(TM_SCREEN_DIRECTION) ? 1 : -1;
    int c = col;
    if (c < 1 || c > field_search_last_col)
        return false;
    int a = get_ext_a(cell_offset(row, c));
    if (strict && (a & hp_flag_unprotected_start))
        return false;
    if (a & hp_flag_field_end)
        c += dir;
    for (; c >= 1 && c <= field_search_last_col; c += dir) {
        a = get_ext_a(cell_offset(row, c));
        if (a & hp_flag_unprotected_start)
            return true;
        if (a & hp_flag_field_end)
            return false;
    }
    return false;
}

// ---- Enhancements

int hp_field_left_edge(int cell) {
    int row = 0;
    int col = 0;
    hp_cell_position(cell, &row, &col);
    if (row < 1)
        return 0;
    const int dir = rtl() ? 1 : -1;
    const int width = get_screen_cols();
    RowCells cells(row, width);
    int c = col + dir;
    int changed = 0;
    for (; c >= 1 && c <= width; c += dir) {
        const int a = cells.ext_a(c);
        if (a & hp_flag_occupied)
            break;
        cells.put_ext_a_at(c, a | hp_flag_occupied);
        cells.put_attr_at(c, (cells.attr(c) & 0x60) | (cells.ext_b(c) & 0x9F));
        ++changed;
    }
    if (changed > 0)
        repaint_row_span(row, col + dir, col + dir * changed);
    return 0;
}

void hp_apply_enhancement(int e, int cell, bool security, int charset) {
    int row = 0;
    int col = 0;
    hp_cell_position(cell, &row, &col);
    if (row < 1)
        return;
    HpScreenChange change;
    hp_field_left_edge(cell);
    const bool colour = e == '0';
    const int value = colour ? (get_ext_b(cell) | 0x80) : ((security ? 0x10 : 0) | (e & 0x0F));
    const int current_colour = get_cur_color();
    const int width = get_screen_cols();
    put_ext_a(cell, get_ext_a(cell) & ~hp_flag_run_start);
    const int before = rtl() ? col + 1 : col - 1;
    if (before >= 1 && before <= width) {
        const int o = cell_offset(row, before);
        put_ext_a(o, get_ext_a(o) | hp_flag_occupied);
    }
    const int dir = rtl() ? -1 : 1;
    RowCells cells(row, width);
    if (col < 1 || col > width) {
        put_ext_a(cell, get_ext_a(cell) | hp_flag_run_start);
        repaint_row_span(row, col, col);
        return;
    }
    // The run reaches from the cell to the one before the next run's start.
    int last = col;
    while (last + dir >= 1 && last + dir <= width &&
           !(cells.ext_a(last + dir) & hp_flag_run_start))
        last += dir;
    int last_occupied = col;
    for (int c = last; c != col; c -= dir) {
        if (cells.ext_a(c) & hp_flag_occupied) {
            last_occupied = c;
            break;
        }
    }
    const int first = std::min(col, last);
    const int end = std::max(col, last);
    if (charset == hp_charset_set_alternate) {
        for (int c = first; c <= end; ++c)
            cells.put_chr(c, cells.chr(c) | kSoftFontBit);
    } else if (charset == hp_charset_clear_alternate) {
        for (int c = first; c <= end; ++c)
            cells.put_chr(c, cells.chr(c) & ~kSoftFontBit);
    } else {
        cells.enhance(first, end, value & 0x9F, colour ? current_colour : -1, colour && !rtl());
    }
    put_ext_a(cell, get_ext_a(cell) | hp_flag_run_start);
    repaint_row_span(row, col, last_occupied);
}

// ---- Format mode

void hp_format_mode_on() {
    if (hp_on(hp_mode_format)) {
        hp_home(false);
        return;
    }
    HpScreenChange change;
    set_term_mode(hp_mode_format);
    const int width = get_screen_cols();
    set_margins(1, width);
    const int first_col = rtl() ? width : 1;
    const int dir = rtl() ? -1 : 1;
    int carried = hp_flag_field_end;
    for (int row = 1; row <= last_buffer_row(); ++row) {
        // A field that runs off the end of a line goes on at the start of the next one; a start
        // mark of the same kind there only repeats it.
        bool protect = !(carried == hp_flag_unprotected_start ||
                         carried == hp_flag_transmit_only_start);
        RowCells cells(row, width);
        const int a = cells.ext_a(first_col);
        if (!protect && (a & hp_mask_any_field_start) && (a & 0x03) == carried)
            cells.put_ext_a_at(first_col, a & ~0x07);
        for (int c = first_col; c >= 1 && c <= width; c += dir) {
            const int flags = cells.ext_a(c);
            if (flags & hp_flag_unprotected_start) {
                carried = hp_flag_unprotected_start;
                protect = false;
            } else if (flags & hp_flag_transmit_only_start) {
                carried = hp_flag_transmit_only_start;
                protect = false;
            } else if (flags & hp_flag_protected_start) {
                carried = hp_flag_protected_start;
                protect = true;
            } else if (flags & hp_flag_field_end) {
                carried = hp_flag_field_end;
                protect = true;
            }
            if (protect)
                cells.put_attr_at(c, cells.attr(c) | attr_protected);
            else
                cells.put_attr_at(c, cells.attr(c) & ~attr_protected);
        }
    }
    move_cursor(1, 1);
    hp_home(false);
    repaint_screen();
}

void hp_format_mode_off() { reset_term_mode(hp_mode_format); }

// ---- Typing in local modes

void hp_type_char(int c) {
    hp_flush_memory();
    if (hp_on(hp_mode_upper_case)) {
        if (c >= 0x80 || c == '`' || c == '~')
            return;
        if (c >= 'a' && c <= 'z')
            c -= 0x20;
        else if (c == '{')
            c = '[';
        else if (c == '|')
            c = '\\';
        else if (c == '}')
            c = ']';
    } else if (hp_on(hp_mode_caps_typed) && c >= 'a' && c <= 'z') {
        c -= 0x20;
    }
    const int before = cursor_cell_offset();
    cur_attr(get_attr(before));
    if (hp_on(hp_mode_format) && is_cell_protected(before)) {
        const int start = hp_find_field_start(before, true);
        if (start < 0)
            return;
        int r = 0;
        int col = 0;
        hp_cell_position(start, &r, &col);
        move_cursor(r, col);
    }
    if (!(get_ext_a(before) & hp_flag_protected_start)) {
        const uint8_t byte = static_cast<uint8_t>(c);
        put_text(&byte, 0, 1, false);
    }
    hp_after_typed_char();
}

void hp_after_typed_char() {
    if (!hp_on(hp_mode_format))
        return;
    int cell = cursor_cell_offset();
    const int n = hp_count_to_protected(cell, true);
    if (!is_cell_protected(cell) && overstrike_count() < n)
        return;
    int row = get_cursor_row();
    int col = get_cursor_col();
    if (rtl() && !hp_link().reverse_entry()) {
        hp_link().set_push_mode(false);
        cell = step(&row, &col, true);
    } else if (overstrike_active()) {
        for (int i = 0; i < n; ++i)
            cell = step(&row, &col, true);
    }
    const int start = hp_find_field_start(cell, true);
    if (start > 0) {
        hp_cell_position(start, &row, &col);
        move_cursor(row, col);
    }
    hp_link().push_end(false);
}

int hp_text_end() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (!rtl() || overstrike_active()) {
        int found = 0;
        for (int c = col; c <= get_right_margin(); ++c)
            if (get_ext_a(cell_offset(row, c)) & hp_flag_occupied)
                found = c;
        if (found == 0)
            return cursor_cell_offset();
        return cell_offset(row, std::min(found + 1, get_screen_cols()));
    }
    for (int c = get_left_margin() + 1; c <= col; ++c)
        if (get_ext_a(cell_offset(row, c)) & hp_flag_occupied)
            return cell_offset(row, c - 1);
    return cursor_cell_offset();
}

int hp_typed_start() {
    const int row = get_cursor_row();
    const int right = get_right_margin();
    if (rtl() || overstrike_active()) {
        for (int c = 1; c <= right; ++c)
            if (get_ext_a(cell_offset(row, c)) & hp_flag_typed_start)
                return cell_offset(row, c);
    } else {
        for (int c = right; c >= 1; --c)
            if (get_ext_a(cell_offset(row, c)) & hp_flag_typed_start)
                return cell_offset(row, c);
    }
    return 0;
}

void hp_mark_typed_start(int cell) {
    if (!hp_on(hp_mode_format))
        put_ext_a(cell, get_ext_a(cell) | hp_flag_typed_start);
}

// ---- Renderer and mouse

int hp_cell_decoration(int row, int col, int flags) {
    if (!hp_on(hp_mode_format))
        return 0;
    const bool inside = hp_inside_field(row, col, true);
    if (flags & hp_flag_unprotected_start)
        return inside ? 4 : 6;
    if ((flags & hp_flag_field_end) && inside)
        return 8;
    if (flags != 0 && !(flags & hp_flag_field_end) && inside)
        return 4;
    return hp_field_edge_mark(row, col);
}

int hp_field_edge_mark(int row, int col) {
    const int width = get_screen_cols();
    auto code = [&](int c) {
        return c >= 1 && c <= width ? get_char(cell_offset(row, c)) & kInternalCharMask : 0;
    };
    auto high = [&](int c) { return code(c) >= high_code; };
    auto blank = [&](int c) { return c >= 1 && c <= width && code(c) == ' '; };
    auto digit = [&](int c) { return code(c) >= '0' && code(c) <= '9'; };
    // A blank before a two-digit number that follows a high character and a blank.
    auto number_after = [&](int p) {
        return high(p - 1) && blank(p) && digit(p + 1) && digit(p + 2) && !digit(p + 3);
    };
    auto on_number = [&](int p) {
        return (high(p - 2) && blank(p - 1) && digit(p) && digit(p + 1)) ||
               (high(p - 3) && blank(p - 2) && digit(p - 1) && digit(p));
    };
    const int x = col;
    if (number_after(x))
        return 32;
    if (on_number(x))
        return 64;
    const bool leftward = !hp_on(TM_SCREEN_DIRECTION);
    if (blank(x) && high(x + 1)) {
        if (!leftward)
            return 0;
        for (int p = x - 1; p >= 2; --p) {
            if (number_after(p))
                return 128;
            if (blank(p) && high(p + 1) && !blank(p - 1))
                return 0;
        }
        return 0;
    }
    if (leftward) {
        for (int p = x; p >= 4; --p) {
            if (on_number(p))
                return 64;
            if ((blank(p) && high(p + 1)) || high(p))
                return 0;
        }
    } else {
        for (int p = x; p <= width; ++p) {
            if (on_number(p))
                return 64;
            if ((blank(p) && high(p + 1)) || high(p))
                return 0;
        }
    }
    return 0;
}

bool hp_mouse_cursor_request(int row, int col) {
    hp_flush_memory();
    if (hp_on(TM_HP_BLOCK) || hook::get_session_param(session_param_comm_type) != comm_type_nsvt ||
        !hp_on(TM_GRAPHICAL_LOOK))
        return false;
    if (row < 1 || row > get_memory_last_row() + get_screen_rows() || col < 1 ||
        col > get_screen_cols())
        return false;
    std::string keys;
    const int dc = col - get_cursor_col();
    for (int i = 0; i < std::abs(dc); ++i)
        keys += dc > 0 ? "\x1b" "C" : "\x1b" "D";
    const int dr = row - get_cursor_row();
    for (int i = 0; i < std::abs(dr); ++i)
        keys += dr > 0 ? "\x1b" "B" : "\x1b" "A";
    if (!keys.empty())
        term_send(reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int>(keys.size()),
                  false);
    return true;
}

void hp_next_unprotected_field(int* row, int* col) {
    const int start = hp_find_field_start(cell_offset(*row, *col), true);
    if (start < 1)
        return;
    hp_cell_position(start, row, col);
    move_cursor(*row, *col);
}

bool hp_pass_protected_field(int* row, int* col) {
    const int from_row = *row;
    const int from_col = *col;
    hp_next_unprotected_field(row, col);
    const int first = cell_offset(*row, *col);
    if (!is_cell_protected(first))
        return false;
    // The second step starts where the first one left the cursor. When that is where the first
    // began, it asks the same question and gets the same answer.
    const int at_row = std::max(get_cursor_row(), 1);
    const int at_col = std::max(get_cursor_col(), 1);
    if (at_row == from_row && at_col == from_col)
        return true;
    *row = at_row;
    *col = at_col;
    if (cell_offset(at_row, at_col) != first) {
        if (is_cell_protected(cell_offset(at_row, at_col)))
            hp_next_unprotected_field(row, col);
        return true;
    }
    // The first step looked at every cell after the start up to the field start it found and saw
    // none there: the next one lies between that field start and the start, or is that one
    // itself, which the whole search comes round to last. A hostile stream that keeps writing
    // into a protected form would otherwise cost two scans of the screen for every run.
    int r = 0;
    int c = 0;
    hp_cell_position(first, &r, &c);
    step(&r, &c, true);
    int found_row = 0;
    int found_col = 0;
    int next = find_ext_a_in_typing_order_until(r, c, from_row, from_col, hp_mask_field_start,
                                                &found_row, &found_col);
    if (next < 1)
        next = first;
    hp_cell_position(next, row, col);
    move_cursor(*row, *col);
    return true;
}
