#include "emulations/tandem.h"
#include "emulations/tandem_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "emulations/print_actions.h"
#include "engine/screen_update.h"
#include "emulations/transparent_print.h"
#include "engine/char_code.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/line_edit.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "settings/file_utils.h"
#include "settings/host_files.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// ---- Modes read or written here beside those of tandem.h and term_modes.h.
constexpr int mode_strip_high_bit = 4;
constexpr int mode_cursor_blink = 28;
constexpr int mode_key_click = 49;
constexpr int mode_margin_bell = 51;
constexpr int mode_print_device = 113;
constexpr int mode_repaint_pending = 152;
constexpr int print_device_file = 3;
constexpr int print_controller = 2;
constexpr int status_line_shown = 2;

// ---- Wire bytes.
constexpr int SOH = 1;
constexpr int STX = 2;
constexpr int ETX = 3;
constexpr int EOT = 4;
constexpr int ACK = 6;
constexpr int CR = 13;
constexpr int DC1 = 17;
constexpr int ESC = 27;
constexpr int DEL = 127;
constexpr int CTRL_Y = 25;
constexpr int IAC = 255;
constexpr int WILL = 251;
constexpr int WONT = 252;
constexpr int LINEMODE = 34;

constexpr int comm_type_telnet = 1;
constexpr int session_param_comm_type = 0;

// ---- Parser states. A collector (301, 303) runs the continuation state when it is complete.
enum State : int {
    st_ground = 0,
    st_escape = 300,
    st_collect_to = 301,
    st_collect_count = 303,
    st_erase_range = 304,
    st_position_cursor = 305,
    st_write_position = 306,
    st_function_key = 307,
    st_extended_field = 308,
    st_field = 309,
    st_video_start = 311,
    st_show_page = 312,
    st_write_page = 313,
    st_page_count = 314,
    st_extended_field_3 = 315,
    st_read_range = 316,
    st_read_modified_range = 317,
    st_minus = 319,
    st_stx = 320,
    st_etx = 321,
    st_eot = 322,
    st_soh = 323,
    st_soh_2 = 324,
    st_soh_3 = 325,
    st_video_range = 326,
    st_return_count = 327,
    st_return_string = 328,
    st_status_message = 329,
    st_configuration = 330,
    st_repeat = 331,
    st_blanks = 332,
    st_printer = 333,
    st_printer_end = 334,
    st_printer_file = 335,
    st_ignore = 336,
};

constexpr int arg_capacity = 200;
constexpr int return_string_max = 8;
constexpr int printer_name_max = 1024;

struct Tandem {
    int state = 0;
    int continuation = 0;
    int terminator = 0;
    int pos = 0;
    int capacity = 0;
    uint8_t args[arg_capacity + 1] = {};
    int soh_kind = 0;
    uint8_t return_string[return_string_max] = {};
    int return_length = 0;
    // Block-mode read data waiting for the host.
    std::string pending;
    int pending_length = 0;
    int send_offset = 0;
    int counter = 32;
    bool reply_sent = false;
    bool telnet = false;
    // The printer hand-over: a name being collected, the print destination it replaced.
    bool name_pending = false;
    bool handover = false;
    bool saved = false;
    int saved_device = 0;
    std::string saved_name;
    std::string printer_name;
    // A field start was written since the screen was last cleared.
    bool fields = false;
};

Tandem t;

void reset_state() { t = Tandem{}; }

const ProcessStateReset reset_tandem{&reset_state};

using namespace tandem_screen;

// Wire positions are the value plus 31, counts the value plus 32.
int wire_row(int b) { return std::clamp((b & 0x7F) - 31, 1, rows()); }
int wire_col(int b) { return std::clamp((b & 0x7F) - 31, 1, cols()); }

void want(int state) {
    t.state = state;
    set_escape_pending();
}

void collect(int state, int terminator, int capacity, int continuation) {
    t.pos = 0;
    t.terminator = terminator;
    t.capacity = std::clamp(capacity, 1, arg_capacity);
    t.continuation = continuation;
    t.args[0] = 0;
    want(state);
}

void collect_count(int count, int continuation) {
    collect(st_collect_count, 0, count, continuation);
}

void collect_to(int terminator, int capacity, int continuation) {
    collect(st_collect_to, terminator, capacity, continuation);
}

// Bytes written straight to the connection, unchanged (telnet commands, acknowledgements).
void write_unchanged(const uint8_t* bytes, int length) {
    hook::session_write_unchanged(bytes, length);
}

void send_reply(const std::string& bytes) {
    term_send_no_echo(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()), true);
}

void repaint() { repaint_screen(); }

void place(int row, int col) {
    move_cursor(std::clamp(row, 1, rows()), std::clamp(col, 1, cols()));
}

void set_write(int row, int col) {
    set_write_position(std::clamp(row, 1, rows()), std::clamp(col, 1, cols()));
}

int offset_of(int row, int col) { return cell_offset(row, col); }

bool is_field_cell(int offset) { return (get_ext_a(offset) & TANDEM_EXT_FIELD) != 0; }

// Steps (row, col) one cell on in typing order.
void step(int* row, int* col) {
    ibm_next_position(*row, *col);
    *row = typing_position().row;
    *col = typing_position().col;
}

void step_back(int* row, int* col) {
    ibm_prev_position(*row, *col);
    *row = typing_position().row;
    *col = typing_position().col;
}

int cell_total() { return rows() * cols(); }

// The field attribute cell at or before the position, searching backwards with a wrap; false
// when the screen has none.
bool field_attribute_cell(int row, int col, int* frow, int* fcol) {
    return find_ext_a_in_typing_order(row, col, false, TANDEM_EXT_FIELD, frow, fcol) > 0;
}

// A cell's place in typing order from the first cell of the screen.
int typing_index(int row, int col) {
    const int along = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN) ? cols() - col : col - 1;
    return (row - 1) * cols() + along;
}

// The cells in typing order from (row, col) up to (found_row, found_col), forward or backward,
// with the wrap at the screen's end: 0 for the cell itself.
int typing_distance(int row, int col, int found_row, int found_col, bool forward) {
    const int d = typing_index(found_row, found_col) - typing_index(row, col);
    return ((forward ? d : -d) % cell_total() + cell_total()) % cell_total();
}

// Calls visit(row, col) for each field attribute cell among the `count` cells in typing order
// from (row, col) on, forward or backward, until it answers true; answers whether one did. The
// plane is searched for the cells, so a screen with few fields costs a scan or two.
template <typename Visit>
bool visit_field_cells(int row, int col, int count, bool forward, Visit visit) {
    while (count > 0) {
        int fr = 0, fc = 0;
        if (find_ext_a_in_typing_order(row, col, forward, TANDEM_EXT_FIELD, &fr, &fc) < 0)
            return false;
        const int d = typing_distance(row, col, fr, fc, forward);
        if (d >= count)
            return false;
        if (visit(fr, fc))
            return true;
        count -= d + 1;
        row = fr;
        col = fc;
        if (forward)
            step(&row, &col);
        else
            step_back(&row, &col);
    }
    return false;
}

// The first data cell of the field whose attribute cell is at (fr, fc): false when the field
// is protected or holds no data cell.
bool unprotected_field_start(int fr, int fc, int* dr, int* dc) {
    if (get_attr(offset_of(fr, fc)) & attr_protected)
        return false;
    *dr = fr;
    *dc = fc;
    step(dr, dc);
    return !is_field_cell(offset_of(*dr, *dc));
}

// The first data cell of the next unprotected field after the position; false when none.
bool next_unprotected_field(int row, int col, int* nrow, int* ncol) {
    int r = row, c = col;
    step(&r, &c);
    return visit_field_cells(r, c, cell_total(), true, [&](int fr, int fc) {
        int dr = 0, dc = 0;
        if (!unprotected_field_start(fr, fc, &dr, &dc))
            return false;
        *nrow = dr;
        *ncol = dc;
        return true;
    });
}

// The first data cell of the unprotected field before the position (of the field that holds it
// when the position lies after that field's first cell); false when none.
bool previous_unprotected_field(int row, int col, int* prow, int* pcol) {
    int r = row, c = col;
    step_back(&r, &c);
    return visit_field_cells(r, c, cell_total(), false, [&](int fr, int fc) {
        int dr = 0, dc = 0;
        if (!unprotected_field_start(fr, fc, &dr, &dc))
            return false;
        if (dr == row && dc == col)
            return false;  // the field of the position itself, already at its first cell
        *prow = dr;
        *pcol = dc;
        return true;
    });
}

void raise_last_row(int row) {
    const int limit = std::max(1, get_memory_row_limit());
    set_memory_last_row(std::min(std::max(get_memory_last_row(), row), limit));
}

// ---- Field starts and video attributes.

void mark_field_start(int offset, int attr, int ext, int code) {
    put_attr(offset, attr);
    put_ext_a(offset, ext);
    put_char(offset, code);
    t.fields = true;
    tandem_field_bounds(offset, 0);
}

// A field start at the write position (block mode) or the cursor: the attribute is made current,
// a blank goes through the text writer, then the cell takes the start's planes.
void start_field(int attr, int ext, int code) {
    const bool at_write = block();
    const int row = at_write ? get_write_row() : get_cursor_row();
    const int col = at_write ? get_write_col() : get_cursor_col();
    const int offset = offset_of(row, col);
    cur_attr(attr);
    const uint8_t blank = ' ';
    put_text(&blank, 0, 1, false);
    mark_field_start(offset, attr, ext, code);
}

// The first of the codes from index `from` up to `to` that is a video attribute start; `to` when
// none is. Starts are rare and the runs long (to the end of display memory): sixteen codes are
// looked at a step, in a loop without an early exit that the compiler makes a vector compare.
int first_video_start(const int32_t* code, int from, int to) {
    constexpr int block = 16;
    int i = from;
    for (; i + block <= to; i += block) {
        int found = 0;
        for (int k = 0; k < block; ++k)
            found |= code[i + k] == TANDEM_VIDEO_CODE ? 1 : 0;
        if (found)
            break;
    }
    for (; i < to; ++i)
        if (code[i] == TANDEM_VIDEO_CODE)
            return i;
    return to;
}

// Calls visit(offset) for each cell of the screen in typing order from the first cell, until it
// answers false. Left to right the order is row by row, and the cells of a row lie side by side
// in the planes; a right-to-left screen takes the typing-order steps.
template <typename Visit>
void walk_screen(Visit visit) {
    if (is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN)) {
        int r = 1, c = 1;
        for (int n = 0; n < cell_total(); ++n) {
            if (!visit(offset_of(r, c)))
                return;
            step(&r, &c);
        }
        return;
    }
    for (int r = 1; r <= rows(); ++r) {
        const int first = offset_of(r, 1);
        for (int o = first; o < first + cols(); ++o)
            if (!visit(o))
                return;
    }
}

// From (1,1) up to the first field start, the rendition bits give way to the video attribute.
void apply_video_range(int video) {
    const int bits = tandem_video_attribute(video);
    auto visit = [bits](int o) {
        if (tandem_is_field_start(o))
            return false;
        put_attr(o, (get_attr(o) & ~0x9F) | bits);
        return true;
    };
    if (is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN)) {
        walk_screen(visit);
        return;
    }
    // Left to right the cells of a row lie side by side: the row up to its first start is
    // changed in one loop.
    for (int r = 1; r <= rows(); ++r) {
        const int first = offset_of(r, 1);
        const int n = cols();
        if (!cells_in_planes(first, n)) {
            for (int o = first; o < first + n; ++o)
                if (!visit(o))
                    return;
            continue;
        }
        const int32_t* const code = get_cell_plane(first);
        const uint8_t* const ext = get_ext_plane_a() + first;
        uint8_t* const attr = get_attr_plane(first);
        const int k = first_video_start(code, 0, first_byte_with(ext, 0, n, TANDEM_EXT_FIELD));
        for (int i = 0; i < k; ++i)
            attr[i] = static_cast<uint8_t>((attr[i] & ~0x9F) | bits);
        if (k < n)
            return;
    }
}

void clear_planes() {
    erase_rect(1, 1, rows(), cols());
    t.fields = false;
}

void all_lines_size(int size) {
    for (int r = 1; r <= rows(); ++r)
        set_line_size(cell_line(offset_of(r, 1)), size);
}

// ---- Cursor actions.

void cursor_up() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (block()) {
        place(row > 1 ? row - 1 : rows(), col);
        if (tandem_is_protected(get_cursor_row(), col)) {
            const int before_row = get_cursor_row();
            tandem_back_tab();
            if (get_cursor_row() == before_row && get_cursor_col() == col)
                place(row, col);
        }
        return;
    }
    if (row > 1) {
        place(row - 1, col);
    } else if (get_view_top() > 1) {
        set_view_top(get_view_top() - 1);
        repaint();
    }
}

void backspace() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (block()) {
        if (row == 1 && col == 1) {
            place(rows(), cols());
            return;
        }
        int r = row, c = col - 1;
        if (c < 1) {
            c = cols();
            r = row > 1 ? row - 1 : rows();
        }
        if (protected_mode() && tandem_is_protected(r, c)) {
            tandem_back_tab();
            return;
        }
        place(r, c);
        return;
    }
    if (row == 1 && col == 1)
        return;
    if (!on(TM_LINE_EDIT)) {
        if (col > 1)
            place(row, col - 1);
        return;
    }
    if (line_edit_backspace(1) && !on(TM_LINE_EDIT_LINE) && !on(TM_LINE_EDIT_NO_ECHO) &&
        col > 1) {
        place(row, col - 1);
        put_char(offset_of(row, col - 1), ' ');
        repaint_range(row, col - 1, row, col - 1);
    }
}

void home_down() {
    if (!block()) {
        place(std::clamp(get_memory_last_row(), 1, rows()), 1);
        hook::sys_update_vscroll_range();
        return;
    }
    const int last = std::min(rows(), std::max(1, get_view_rows()));
    if (protected_mode()) {
        place(last, cols());
        tandem_back_tab();
    } else {
        place(last, 1);
    }
}

// The cells from the position up to the end of its line, or in protected mode up to the cell
// before the next field start; 0 on a protected cell.
int edit_span(int row, int col) {
    if (protected_mode()) {
        if (tandem_is_protected(row, col))
            return 0;
        int n = 0;
        for (int c = col; c <= cols() && !tandem_is_field_start(offset_of(row, c)); ++c)
            ++n;
        return n;
    }
    return cols() - col + 1;
}

void mark_modified(int row, int col, int from, int n) {
    for (int i = 0; i < n; ++i) {
        const int o = offset_of(row, from + i);
        put_ext_a(o, get_ext_a(o) | TANDEM_EXT_MODIFIED);
    }
    int fr = 0, fc = 0;
    if (field_attribute_cell(row, col, &fr, &fc)) {
        const int o = offset_of(fr, fc);
        put_ext_a(o, get_ext_a(o) | TANDEM_EXT_MODIFIED);
    }
}

void insert_character() {
    if (!block())
        return;
    if (on(TM_INSERT)) {
        reset_term_mode(TM_INSERT);
        return;
    }
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    const int n = edit_span(row, col);
    if (n < 1)
        return;
    const int o = offset_of(row, col);
    if (n > 1)
        move_cells(o, o + 1, n - 1);
    put_char(o, ' ');
    mark_modified(row, col, col, n);
    repaint_range(row, col, row, col + n - 1);
}

void delete_character() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    const int n = edit_span(row, col);
    if (n < 1)
        return;
    const int o = offset_of(row, col);
    if (n > 1)
        move_cells(o + 1, o, n - 1);
    put_char(o + n - 1, ' ');
    mark_modified(row, col, col, n);
    repaint_range(row, col, row, col + n - 1);
}

void blank_cells(int row, int col, int n) { fill_chars(offset_of(row, col), n, ' '); }

// Blanks the n codes at code but for video attribute starts. Most cells of an input field are
// blank already: a block of sixteen, or the cells after the last block, that are all blank are
// only read; the others are blanked in a plain loop that runs a vector of cells at a time.
void blank_except_video_starts(int32_t* code, int n) {
    auto blank = [code](int from, int to) {
        for (int i = from; i < to; ++i)
            code[i] = code[i] == TANDEM_VIDEO_CODE ? TANDEM_VIDEO_CODE : ' ';
    };
    constexpr uint64_t two_blanks = (uint64_t{' '} << 32) | ' ';
    constexpr int block = 16;
    int i = 0;
    for (; i + block <= n; i += block) {
        uint64_t differ = 0;
        for (int k = 0; k < block; k += 2) {
            uint64_t pair;
            std::memcpy(&pair, code + i + k, sizeof pair);
            differ |= pair ^ two_blanks;
        }
        if (differ != 0)
            blank(i, i + block);
    }
    uint32_t tail_differ = 0;
    for (int k = i; k < n; ++k)
        tail_differ |= static_cast<uint32_t>(code[k]) ^ uint32_t{' '};
    if (tail_differ != 0)
        blank(i, n);
}

void erase_to_end_of_page() {
    const int row = block() ? get_write_row() : get_cursor_row();
    const int col = block() ? get_write_col() : get_cursor_col();
    if (!block())
        set_memory_last_row(row);
    if (protected_mode()) {
        // One pass: the field that holds the start is looked up once, and each field attribute
        // cell on the way starts the next field.
        int fr = 0, fc = 0;
        bool guarded = field_attribute_cell(row, col, &fr, &fc) &&
                       (get_attr(offset_of(fr, fc)) & attr_protected) != 0;
        auto erase_cell = [&guarded](int o) {
            if (is_field_cell(o))
                guarded = (get_attr(o) & attr_protected) != 0;
            else if (!guarded && get_char(o) != TANDEM_VIDEO_CODE)
                put_char(o, ' ');
        };
        if (is_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN)) {
            // Typing order left to right is reading order: the rest of the row, then the rows
            // below, each from one field attribute cell to the next.
            auto erase_run = [&](int first, int n) {
                if (!cells_in_planes(first, n)) {
                    for (int o = first; o < first + n; ++o)
                        erase_cell(o);
                    return;
                }
                int32_t* const code = get_cell_plane(first);
                const uint8_t* const ext = get_ext_plane_a() + first;
                const uint8_t* const attr = get_attr_plane(first);
                for (int i = 0; i < n;) {
                    const int end = first_byte_with(ext, i, n, TANDEM_EXT_FIELD);
                    if (!guarded)
                        blank_except_video_starts(code + i, end - i);
                    if (end == n)
                        break;
                    guarded = (attr[end] & attr_protected) != 0;
                    i = end + 1;
                }
            };
            // Rows one line stride apart with no cells between them (the usual page) are one
            // run to the end of the page.
            const int first = offset_of(row, col);
            const int last = offset_of(rows(), cols());
            if (get_line_stride() == cols() &&
                last - offset_of(row, 1) == (rows() - row + 1) * cols() - 1) {
                erase_run(first, last - first + 1);
            } else {
                for (int r = row; r <= rows(); ++r) {
                    const int from = r == row ? col : 1;
                    erase_run(offset_of(r, from), cols() - from + 1);
                }
            }
        } else {
            int r = row, c = col;
            for (int n = 0; n < cell_total(); ++n) {
                erase_cell(offset_of(r, c));
                if (r == rows() && c == cols())
                    break;
                step(&r, &c);
            }
        }
    } else {
        blank_cells(row, col, cols() - col + 1);
        for (int r = row + 1; r <= rows(); ++r)
            blank_cells(r, 1, cols());
    }
    repaint();
}

void erase_to_end_of_line() {
    const int row = block() ? get_write_row() : get_cursor_row();
    const int col = block() ? get_write_col() : get_cursor_col();
    if (protected_mode()) {
        if (tandem_is_field_start(offset_of(row, col)))
            return;
        // Left to right, on the usual page, the cells up to the next start are one run.
        const int first = offset_of(row, col);
        const int length = (rows() - row) * cols() + cols() - col + 1;
        if (is_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN) && row >= 1 && row <= rows() && col >= 1 &&
            col <= cols() && get_line_stride() == cols() &&
            offset_of(rows(), cols()) - first == length - 1 && cells_in_planes(first, length)) {
            const int field =
                first_byte_with(get_ext_plane_a() + first, 0, length, TANDEM_EXT_FIELD);
            fill_chars(first, first_video_start(get_cell_plane(first), 0, field), ' ');
            repaint();
            return;
        }
        int r = row, c = col;
        for (int n = 0; n < cell_total(); ++n) {
            const int o = offset_of(r, c);
            if (tandem_is_field_start(o))
                break;
            put_char(o, ' ');
            if (r == rows() && c == cols())
                break;
            step(&r, &c);
        }
    } else {
        blank_cells(row, col, cols() - col + 1);
    }
    repaint();
}

void erase_range(int r1, int c1, int r2, int c2) {
    int r = r1, c = c1;
    for (int n = 0; n < cell_total(); ++n) {
        const int o = offset_of(r, c);
        put_char(o, ' ');
        put_attr(o, 0);
        put_ext_a(o, 0);
        if (r == r2 && c == c2)
            break;
        step(&r, &c);
    }
}

// ---- Block transmission.

void send_packet() {
    if (t.pending_length <= 0) {
        const uint8_t eot = EOT;
        term_send_no_echo(&eot, 1, true);
        return;
    }
    const int n = std::min(TANDEM_PACKET_DATA, t.pending_length - t.send_offset);
    std::string packet;
    packet.reserve(static_cast<size_t>(n) + 4);
    packet.push_back(static_cast<char>(STX));
    packet.push_back(static_cast<char>(t.counter));
    t.counter = (t.counter + 1) & 0xFF;
    packet.append(t.pending, static_cast<size_t>(t.send_offset), static_cast<size_t>(n));
    packet.push_back(static_cast<char>(ETX));
    uint8_t check = 0;
    for (size_t i = 1; i < packet.size(); ++i)
        check ^= static_cast<uint8_t>(packet[i]);
    packet.push_back(static_cast<char>(check));
    t.send_offset += n;
    if (t.send_offset >= t.pending_length)
        t.pending_length = 0;
    send_reply(packet);
}

// The pending data from its start, unframed.
void send_pending_unframed() {
    if (t.pending_length <= 0)
        return;
    send_reply(t.pending.substr(0, static_cast<size_t>(t.pending_length)));
    t.pending_length = 0;
}

void host_ack() {
    if (t.telnet)
        send_pending_unframed();
    else
        send_packet();
}

void transmit(const std::string& data) {
    if (data.empty())
        return;
    t.reply_sent = true;
    if (t.telnet) {
        send_reply(data + static_cast<char>(EOT));
        return;
    }
    t.pending = data;
    t.pending_length = static_cast<int>(data.size());
    t.send_offset = 0;
    t.counter = 32;
    send_packet();
}

int host_byte(const Convert* cv, int offset) {
    const int code = get_char(offset);
    if (code == TANDEM_VIDEO_CODE)
        return ' ';
    int b = internal_to_host_byte(cv, code & kInternalCharMask);
    if (b < 32 && b != CR && b != '\n')
        b = ' ';
    return b & 0xFF;
}

void trim(std::string* s, size_t from) {
    while (s->size() > from && s->back() == ' ')
        s->pop_back();
}

std::string read_unformatted(int r1, int c1, int r2, int c2) {
    const Convert* const cv = convert_object();
    std::string data;
    for (int r = r1; r <= r2; ++r) {
        const size_t start = data.size();
        const int last = r == r2 ? c2 : cols();
        if (last >= c1) {
            // The cells of a row lie side by side.
            data.resize(start + static_cast<size_t>(last - c1 + 1));
            const int first = offset_of(r, c1);
            char* const out = &data[start];
            for (int i = 0; i <= last - c1; ++i)
                out[i] = static_cast<char>(host_byte(cv, first + i));
        }
        trim(&data, start);
        data.push_back(static_cast<char>(CR));
    }
    return data;
}

std::string read_formatted(int r1, int c1, int r2, int c2, bool all, bool include_protected) {
    const Convert* const cv = convert_object();
    std::string data;
    int r = r1, c = c1;
    if (r == 1 && c == 1)
        step(&r, &c);
    const int end = offset_of(r2, c2);
    for (int n = 0; n < cell_total(); ++n) {
        const int o = offset_of(r, c);
        if (is_field_cell(o)) {
            const bool qualifies = (all || (get_ext_a(o) & TANDEM_EXT_MODIFIED)) &&
                                   (include_protected || !(get_attr(o) & attr_protected));
            int dr = r, dc = c;
            bool at_end = r == rows() && c == cols();
            if (!at_end)
                step(&dr, &dc);
            if (qualifies && !at_end) {
                data.push_back(static_cast<char>(DC1));
                data.push_back(static_cast<char>(dr + 31));
                data.push_back(static_cast<char>(dc + 31));
                const size_t start = data.size();
                for (;;) {
                    const int d = offset_of(dr, dc);
                    if (is_field_cell(d))
                        break;
                    data.push_back(static_cast<char>(host_byte(cv, d)));
                    if (dr == rows() && dc == cols()) {
                        at_end = true;
                        break;
                    }
                    step(&dr, &dc);
                }
                trim(&data, start);
            }
            if (at_end)
                break;
        }
        if (o == end || (r == rows() && c == cols()))
            break;
        step(&r, &c);
    }
    return data;
}

void read_screen(int r1, int c1, int r2, int c2, bool all, bool include_protected) {
    if (!block())
        return;
    transmit(on(TANDEM_MODE_PROTECTED) ? read_formatted(r1, c1, r2, c2, all, include_protected)
                                       : read_unformatted(r1, c1, r2, c2));
}

void read_whole_screen(bool all) {
    const int last_row = std::min(rows(), std::max(1, get_view_rows()));
    const int last_col = std::min(cols(), std::max(1, get_view_cols()));
    read_screen(1, 1, last_row, last_col, all, false);
}

// ---- Reports.

std::string cursor_fields() {
    std::string s;
    s.push_back(static_cast<char>(get_cursor_row() + 31));
    s.push_back(static_cast<char>(get_cursor_col() + 31));
    return s;
}

std::string block_end() { return std::string("\x03\0", 2); }

void send_cursor_report() {
    std::string s = "\x01_";
    s.push_back(block() ? static_cast<char>(get_active_page() + 32) : '!');
    s += cursor_fields();
    s += block() ? block_end() : std::string("\r");
    send_reply(s);
    t.reply_sent = true;
}

void send_identification() {
    if (block())
        send_reply(std::string("\x01?AFCJ^@\x03\0", 10));
    else
        send_reply("\x01?AFC\r");
}

void send_firmware() { send_reply("\x01#G51TOG51\r"); }

void send_status_report() {
    std::string items = "A 0B72C 1D 0E 0F 0G 0H15I 3J 0K 0L 1M 0N 0O 0P 0S 0T 0U 1V 1W 0X 7e 3f 1i 0h11";
    auto set = [&](char letter, char value) {
        for (size_t i = 0; i + 2 < items.size(); i += 3)
            if (items[i] == letter)
                items[i + 2] = value;
    };
    set('A', static_cast<char>('0' + (on(mode_cursor_blink) ? 1 : 0) +
                               (on(TM_CURSOR_UNDERLINE) ? 0 : 2)));
    set('C', on(mode_margin_bell) ? '1' : '0');
    set('D', on(mode_key_click) ? '1' : '0');
    set('E', get_term_mode(TM_STATUS_LINE_TYPE) == 0 ? '0' : '1');
    set('G', block() ? '2' : '0');
    set('M', on(TANDEM_MODE_RETURN_AS_KEY) ? '1' : '0');
    std::string s = "\x01!" + items;
    s += block() ? block_end() : std::string("\r");
    send_reply(s);
}

void function_key_to_block(int code) {
    std::string s(1, static_cast<char>(SOH));
    if (block())
        s.push_back(static_cast<char>(get_display_page() + 31));
    s.push_back(static_cast<char>(code));
    s += cursor_fields();
    s.push_back(static_cast<char>(ETX));
    s.push_back('0');
    if (t.pending_length <= 0) {
        t.pending.clear();
        t.send_offset = 0;
    }
    t.pending.resize(static_cast<size_t>(std::max(t.pending_length, 0)));
    t.pending += s;
    t.pending_length = static_cast<int>(t.pending.size());
}

// ESC v: items of a letter and one or two digits, up to the CR.
void configure(const uint8_t* text) {
    ScreenChange change;
    for (const uint8_t* p = text; *p && *p != CR;) {
        const int letter = *p++;
        if (*p < '0' || *p > '9')
            continue;
        int n = *p++ - '0';
        if (*p >= '0' && *p <= '9')
            n = n * 10 + (*p++ - '0');
        switch (letter) {
            case 'A':
                store_term_mode_flag(TM_CURSOR_UNDERLINE, n == 0 || n == 1);
                store_term_mode_flag(mode_cursor_blink, n != 0 && n != 2);
                redraw_cursor_for_mode(TM_CURSOR_UNDERLINE);
                break;
            case 'C': change_term_mode(mode_margin_bell, n >= 1); break;
            case 'D': change_term_mode(mode_key_click, n >= 1); break;
            case 'E': set_term_mode_value(TM_STATUS_LINE_TYPE, n > 0 ? status_line_shown : 0); break;
            case 'G':
                if ((n != 0) != block()) {
                    reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
                    if (n != 0)
                        tandem_enter_block();
                    else
                        tandem_enter_conversational();
                    reset_term_mode(TANDEM_MODE_204);
                    tandem_spread_field_attributes();
                    repaint();
                }
                break;
            case 'M':
                if (n == 0 || n == 1)
                    change_term_mode(TANDEM_MODE_RETURN_AS_KEY, n == 1);
                break;
            default: break;
        }
    }
}

// ---- The local status line.

int status_row() { return get_total_lines(); }

void write_status_text() {
    const char* text = tandem_status_text();
    const int row = status_row();
    for (int i = 0; i < 8 && 70 + i <= cols(); ++i)
        put_char(offset_of(row, 70 + i), static_cast<unsigned char>(text[i]));
    if (78 <= cols())
        put_char(offset_of(row, 78), 0);
}

void status_message(const uint8_t* text, int length) {
    const int row = status_row();
    const int last = cols();
    for (int c = 1; c <= std::min(65, last); ++c) {
        const int o = offset_of(row, c);
        put_attr(o, get_attr(o) & ~0x9F);
    }
    for (int c = 2; c <= std::min(67, last); ++c)
        put_char(offset_of(row, c), ' ');
    int attr = 0;
    int col = 4;
    int i = 0;
    for (; i < length && col <= last; ++i) {
        int code = ' ';
        if (text[i] == ESC) {
            if (i + 2 < length + 1 && i + 1 < length && text[i + 1] == '6' && i + 2 < length) {
                attr = tandem_video_attribute(text[i + 2]);
                i += 2;
            } else {
                break;
            }
        } else {
            code = host_byte_to_internal(convert_object(), text[i]);
        }
        const int o = offset_of(row, col);
        put_char(o, code);
        put_attr(o, attr);
        if (col < last)
            put_attr(offset_of(row, col + 1), attr);
        ++col;
    }
    // An ESC other than ESC 6 ends the message; what follows it is host data again.
    if (i < length && text[i] == ESC) {
        std::vector<uint8_t> rest(text + i, text + length);
        rest.push_back(CR);
        write_status_text();
        hook::status_refresh();
        emulate_received_data(rest.data(), static_cast<int>(rest.size()));
        return;
    }
    write_status_text();
    hook::status_refresh();
}

// ---- The printer hand-over.

// A printer name from the host becomes a plain file in the print folder, never one of the
// program's own files; a refused name is said on the status line and prints to "tandem.prn".
std::string print_file_for(const std::string& host_name) {
    const size_t limit =
        static_cast<size_t>(std::max(0, setup_string_limit(SK_PRINT_FILE_NAME) - 1));
    std::string refusal;
    const std::string path = host_print_path(host_name, get_setup_string(SK_PRINT_FILE_NAME),
                                             "tandem.prn", limit, &refusal);
    if (!refusal.empty())
        hook::status_set_message(refusal.c_str());
    return path;
}

void append_name(int b) {
    const int limit = std::min(printer_name_max, std::max(1, setup_string_limit(SK_PRINT_FILE_NAME)));
    if (static_cast<int>(t.printer_name.size()) < limit)
        t.printer_name.push_back(static_cast<char>(b));
}

void start_printer_controller() {
    set_term_mode_value(TM_JOB_DELIMITER, CTRL_Y);
    set_term_mode_value(TM_PRINT_STATE, print_controller);
}

void printer_byte(int b) {
    switch (t.terminator) {
        case '6':
            if (block())
                return;
            if (b == '1') {
                want(st_printer);
            } else if (b == 'P' || b == 'L') {
                t.name_pending = false;
                t.handover = true;
                t.terminator = '4';
                want(st_printer);
            } else {
                append_name(b);
                t.name_pending = true;
                t.handover = false;
                t.terminator = ':';
                want(st_printer);
            }
            return;
        case '4':
            if (!t.handover || b == EOT)
                return;
            if (std::strchr("PRTNLw12 \r", b) || b == 0)
                want(st_printer);
            return;
        case ':':
            if (!t.name_pending || b == EOT)
                return;
            if (b == 'w') {
                if (!t.printer_name.empty())
                    t.printer_name.pop_back();
            } else if (b != CR && b != '\n' && b != 0) {
                append_name(b);
            }
            want(st_printer);
            return;
        default:
            if (b == '6') {
                t.terminator = '6';
                want(st_printer);
            } else if (b == '7') {
                want(t.handover || block() ? st_printer_end : st_printer_file);
            }
            return;
    }
}

void printer_end_byte(int b) {
    if (block()) {
        if (b == '0') {
            want(st_printer_end);
        } else if (b == EOT) {
            t.name_pending = false;
            t.handover = false;
            t.terminator = 0;
            start_printer_controller();
        }
        return;
    }
    if (!t.handover)
        return;
    if (b == '1')
        want(st_printer_end);
    else if (b == EOT)
        start_printer_controller();
}

void printer_file_byte(int b) {
    if (b != '1')
        return;
    const std::string path = print_file_for(t.printer_name);
    if (!path.empty()) {
        tandem_save_print_destination(get_term_mode(mode_print_device),
                                      get_setup_string(SK_PRINT_FILE_NAME));
        set_term_mode_value(mode_print_device, print_device_file);
        set_setup_string(SK_PRINT_FILE_NAME, path.c_str());
        set_host_named_print_file(path);
    }
    start_printer_controller();
    t.printer_name.clear();
}

// ---- Escape sequences.

void disconnect_request() {
    Session* session = hook::get_current_session();
    if (hook::sys_get_session_active() || !hook::is_session_connected(session)) {
        notice_box(trToBuffer("Not Connected"));
        return;
    }
    if (message_box(nullptr, trToBuffer("Do you want to close session?"), "", MB_YES_NO) != 6)
        return;
    hook::session_disconnect(session);
    if (!hook::is_session_connected(session)) {
        hook::record_session_close();
        reset_term_mode(TM_PAGE_MODE);
    }
}

void escape_action(int b) {
    switch (b) {
        case '!': toggle_term_mode(TM_LINE_EDIT); break;
        case '#': toggle_term_mode(TM_EDIT); break;
        case '%': {
            ScreenChange change;
            if (block()) {
                tandem_enter_conversational();
            } else {
                tandem_enter_block();
            }
            reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
            if (on(TANDEM_MODE_204))
                reset_term_mode(TANDEM_MODE_204);
            tandem_spread_field_attributes();
            repaint();
            if (block())
                escape_action('W');
            break;
        }
        case '-': want(st_minus); break;
        case '0': print_screen_or_selection(); break;
        case '1':
        case '2':
            if (!on(TANDEM_MODE_PROTECTED))
                set_tab_stop(block() ? get_write_col() : get_cursor_col(), b == '1' ? 1 : 0);
            break;
        case '3':
            if (!on(TANDEM_MODE_PROTECTED))
                clear_all_tabs();
            break;
        case '6': want(st_video_start); break;
        case '7': want(st_video_range); break;
        case '8': line_size_double_width(); break;
        case '9': line_size_single(); break;
        case ':': want(st_write_page); break;
        case ';': want(st_show_page); break;
        case '<': read_whole_screen(true); break;
        case '=':
        case 'Q': collect_count(4, st_read_range); break;
        case '>':
            if (block())
                for (int r = 1; r <= rows(); ++r)
                    for (int c = 1; c <= cols(); ++c) {
                        const int o = offset_of(r, c);
                        put_ext_a(o, get_ext_a(o) & ~TANDEM_EXT_MODIFIED);
                    }
            break;
        case '?': send_status_report(); break;
        case '@': hook::sys_wait_host_ready(1); break;
        case 'A': cursor_up(); break;
        case 'C': tandem_cursor_right(); break;
        case 'F': home_down(); break;
        case 'H':
            place(1, 1);
            if (tandem_is_protected(1, 1))
                tandem_horizontal_tab();
            break;
        case 'I':
            if (block()) {
                collect_count(4, st_erase_range);
            } else {
                ScreenChange change;
                clear_planes();
                set_memory_last_row(1);
                place(1, 1);
                repaint();
            }
            break;
        case 'J': erase_to_end_of_page(); break;
        case 'K': erase_to_end_of_line(); break;
        case 'L':
        case 'M':
            if (!block())
                break;
            if (b == 'L') {
                insert_lines_at(get_write_row(), 1);
                raise_last_row(get_memory_last_row() + 1);
            } else {
                delete_lines_at(get_write_row(), 1);
            }
            if (tandem_is_protected(get_cursor_row(), get_cursor_col()))
                tandem_horizontal_tab();
            break;
        case 'N':
            if (block())
                set_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
            break;
        case 'O': insert_character(); break;
        case 'P': delete_character(); break;
        case 'S':
            if (!block() && get_view_top() + get_view_rows() <= get_memory_last_row()) {
                set_view_top(get_view_top() + 1);
                repaint();
            }
            break;
        case 'T':
            if (!block() && get_view_top() > 1) {
                set_view_top(get_view_top() - 1);
                repaint();
            }
            break;
        case 'U':
        case 'V':
            if (!block()) {
                const int height = std::max(1, get_view_rows());
                const int top = std::max(1, get_view_top());
                const int target =
                    b == 'U' ? std::max(top, std::min(top + height,
                                                      get_memory_last_row() - height + 1))
                             : std::max(1, top - height);
                if (target != top) {
                    set_view_top(target);
                    place(get_cursor_row() + target - top, get_cursor_col());
                    repaint();
                }
            }
            break;
        case 'W':
            if (block()) {
                ScreenChange change;
                store_term_mode_on(TANDEM_MODE_PROTECTED);
                clear_planes();
                place(1, 1);
                set_write(1, 1);
                apply_video_range(0x20);
                set_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
                set_term_mode(TM_KEYBOARD_LOCKED);
                reset_term_mode(TM_INSERT);
                repaint();
            }
            break;
        case 'X':
            if (block()) {
                ScreenChange change;
                reset_term_mode(TANDEM_MODE_PROTECTED);
                tandem_spread_field_attributes();
                place(1, 1);
                repaint();
                reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
                reset_term_mode(mode_repaint_pending);
            }
            break;
        case '[':
            if (block())
                collect_count(3, st_extended_field_3);
            else
                collect_count(2, st_extended_field);
            break;
        case ']': collect_count(4, st_read_modified_range); break;
        case '^': send_identification(); break;
        case '_': send_firmware(); break;
        case 'a': send_cursor_report(); break;
        case 'b': {
            ScreenChange change;
            reset_term_mode(TM_KEYBOARD_LOCKED);
            tandem_spread_field_attributes();
            if (protected_mode() && tandem_is_protected(get_cursor_row(), get_cursor_col()))
                tandem_horizontal_tab();
            repaint();
            break;
        }
        case 'c':
            set_term_mode(TM_KEYBOARD_LOCKED);
            tandem_show_status();
            break;
        case 'd': want(st_function_key); break;
        case 'f': disconnect_request(); break;
        case 'i':
            if (block())
                tandem_back_tab();
            break;
        case 'o': collect_to(CR, arg_capacity, st_status_message); break;
        case 'p': want(st_page_count); break;
        case 'q':
            if (block()) {
                ScreenChange change;
                clear_planes();
                place(1, 1);
                tandem_spread_field_attributes();
                all_lines_size(0);
                repaint();
                reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
            }
            break;
        case 't': {
            ScreenChange change;
            clear_planes();
            place(1, 1);
            all_lines_size(1);
            repaint();
            break;
        }
        case 'u': want(st_return_count); break;
        case 'v': collect_to(CR, arg_capacity, st_configuration); break;
        case DEL:
            t.terminator = 0;
            want(st_printer);
            break;
        default: break;
    }
}

// A complete collection: the continuation reads the argument bytes front to back.
void continuation(int state) {
    const uint8_t* a = t.args;
    switch (state) {
        case st_position_cursor: place(wire_row(a[0]), wire_col(a[1])); break;
        case st_write_position: set_write(wire_row(a[0]), wire_col(a[1])); break;
        case st_repeat: {
            const int n = std::max(0, (a[0] & 0x7F) - 32);
            const std::vector<uint8_t> bytes(static_cast<size_t>(n), a[1]);
            if (n > 0)
                emulate_received_data(bytes.data(), n);
            break;
        }
        case st_field:
            if (block()) {
                set_write(wire_row(a[0]), wire_col(a[1]));
                const int attr = ((a[2] & 0x04) ? attr_protected : 0) | ((a[2] & 0x08) ? 0x08 : 0);
                start_field(attr, TANDEM_EXT_FIELD, ' ');
            }
            break;
        case st_extended_field:
        case st_extended_field_3:
            if (block()) {
                const int attr = tandem_video_attribute(a[0] & 0x7F) |
                                 ((a[1] & 0x20) ? attr_protected : 0);
                const int ext = TANDEM_EXT_FIELD | ((a[1] & 0x10) ? TANDEM_EXT_NO_SKIP : 0) |
                                ((a[1] & 0x01) ? TANDEM_EXT_MODIFIED : 0);
                start_field(attr, ext, ' ');
            } else if (a[0] == '!' && a[1] == 'p') {
                ctl_bell();
                reset_term_mode(TM_KEYBOARD_LOCKED);
                reset_term_mode(TM_INSERT);
            }
            break;
        case st_erase_range: {
            if (!block())
                break;
            int r1 = wire_row(a[0]), c1 = wire_col(a[1]);
            int r2 = wire_row(a[2]), c2 = wire_col(a[3]);
            if (offset_of(r2, c2) < offset_of(r1, c1))
                break;
            ScreenChange change;
            erase_range(r1, c1, r2, c2);
            if (on(TANDEM_MODE_PROTECTED)) {
                tandem_spread_field_attributes();
                cur_attr(get_attr(write_cell_offset()));
            }
            repaint();
            break;
        }
        case st_read_range:
        case st_read_modified_range: {
            int r1 = wire_row(a[0]), c1 = wire_col(a[1]);
            int r2 = wire_row(a[2]), c2 = wire_col(a[3]);
            if (offset_of(r2, c2) < offset_of(r1, c1))
                break;
            read_screen(r1, c1, r2, c2, state == st_read_range, true);
            break;
        }
        case st_return_string:
            if (!block()) {
                t.return_length = std::min(t.pos, return_string_max);
                std::memcpy(t.return_string, a, static_cast<size_t>(t.return_length));
            }
            break;
        case st_status_message: status_message(a, t.pos); break;
        case st_configuration: configure(a); break;
        default: break;
    }
}

void finish_collection() {
    t.args[std::min(t.pos, arg_capacity)] = 0;
    t.state = st_ground;
    continuation(t.continuation);
}

void soh_end(int kind) {
    const bool to_block = kind == 'B';
    if (to_block == block())
        return;
    ScreenChange change;
    reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
    if (to_block)
        tandem_enter_block();
    else
        tandem_enter_conversational();
    reset_term_mode(TANDEM_MODE_204);
    tandem_spread_field_attributes();
    repaint();
}

void run_state(int b) {
    const int state = t.state;
    t.state = st_ground;
    switch (state) {
        case st_escape: escape_action(b); break;
        case st_collect_to:
            if (b == t.terminator) {
                finish_collection();
                break;
            }
            t.args[t.pos++] = static_cast<uint8_t>(b);
            if (t.pos >= t.capacity)
                finish_collection();
            else
                want(st_collect_to);
            break;
        case st_collect_count:
            t.args[t.pos++] = static_cast<uint8_t>(b);
            if (t.pos >= t.capacity)
                finish_collection();
            else
                want(st_collect_count);
            break;
        case st_stx: t.reply_sent = false; break;
        case st_etx:
            if (!t.telnet && !t.reply_sent) {
                const uint8_t ack = ACK;
                write_unchanged(&ack, 1);
            }
            t.reply_sent = false;
            break;
        case st_eot:
            if (b == EOT) {
                want(st_eot);
            } else if (b != DEL) {
                const uint8_t byte = static_cast<uint8_t>(b);
                emulate_received_data(&byte, 1);
            }
            break;
        case st_soh:
            if (b == CR)
                break;
            if (b == 'B' || b == 'C') {
                t.soh_kind = b;
                want(st_soh_2);
            } else {
                collect_to(CR, cols(), st_ignore);
            }
            break;
        case st_soh_2: want(st_soh_3); break;
        case st_soh_3: soh_end(t.soh_kind); break;
        case st_minus:
            if (b == 'J')
                read_whole_screen(false);
            else if (b == 'z')
                hook::host_request_quit();
            break;
        case st_video_start:
            start_field(tandem_video_attribute(b), 0, TANDEM_VIDEO_CODE);
            break;
        case st_video_range: {
            ScreenChange change;
            apply_video_range(b);
            repaint();
            place(1, 1);
            break;
        }
        case st_write_page: {
            const int page = b - 32;
            if (block() && b > ' ' && page != get_active_page() && page <= get_page_count())
                set_active_page(page);
            break;
        }
        case st_show_page: {
            if (b <= ' ')
                break;
            const int page = b - 32;
            if (page <= (block() ? get_page_count() : 1))
                go_to_page(page);
            break;
        }
        case st_page_count:
            if (block()) {
                const int most = std::max(1, get_buffer_lines() / rows());
                set_page_count(std::clamp(b - '0', 1, most));
            }
            break;
        case st_function_key: function_key_to_block(b); break;
        case st_return_count:
            if (b == ' ') {
                want(st_return_count);
            } else if (b > ' ') {
                collect_count(std::min(b - 32, arg_capacity), st_return_string);
            }
            break;
        case st_repeat: break;
        case st_blanks: {
            const int n = std::max(0, (b & 0x7F) - 32);
            const std::vector<uint8_t> blanks(static_cast<size_t>(n), ' ');
            if (n > 0)
                emulate_received_data(blanks.data(), n);
            break;
        }
        case st_printer: printer_byte(b); break;
        case st_printer_end: printer_end_byte(b); break;
        case st_printer_file: printer_file_byte(b); break;
        default: break;
    }
}

void ground(int b) {
    switch (b) {
        case SOH:
            t.reply_sent = false;
            want(st_soh);
            break;
        case STX: want(st_stx); break;
        case ETX: want(st_etx); break;
        case EOT: want(st_eot); break;
        case 5: send_pending_unframed(); break;
        case ACK: host_ack(); break;
        case 7: ctl_bell(); break;
        case 8: backspace(); break;
        case 9: tandem_horizontal_tab(); break;
        case 10: tandem_new_line(); break;
        case 11: cursor_up(); break;
        case 12: tandem_cursor_right(); break;
        case CR:
            tandem_return_action(0);
            tandem_horizontal_tab();
            break;
        case DC1: collect_count(2, st_write_position); break;
        case 18: collect_count(2, st_repeat); break;
        case 19: collect_count(2, st_position_cursor); break;
        case 20: want(st_blanks); break;
        case ESC: want(st_escape); break;
        case 28: collect_count(3, st_field); break;
        case 29: collect_count(2, st_extended_field); break;
        default: break;
    }
}

}  // namespace

// ---- Host data.

void tandem_host_char(int byte) {
    clear_escape_pending();
    if (is_term_mode_off(TM_EIGHT_BIT_DATA) || on(mode_strip_high_bit))
        byte &= 0x7F;
    byte &= 0xFF;
    if (t.state != st_ground) {
        // EOT inside a sequence's arguments is the host's block end, not an argument; only the
        // printer hand-over takes it as its own end.
        if (byte == EOT && t.state != st_printer && t.state != st_printer_end) {
            set_escape_pending();
            return;
        }
        escape_append(byte);
        run_state(byte);
        return;
    }
    escape_reset();
    if (seq_in_string())
        seq_end_string();
    escape_append(byte);
    ground(byte);
}

bool tandem_sequence_pending() { return t.state != st_ground; }

void tandem_parser_to_ground() {
    t.state = st_ground;
    clear_escape_pending();
}

// ---- Fields.

bool tandem_field_flag() { return t.fields; }

bool tandem_is_field_start(int offset) {
    return is_field_cell(offset) || get_char(offset) == TANDEM_VIDEO_CODE;
}

void tandem_field_bounds(int offset, int from_previous) {
    if (offset < 1)
        return;
    const int source = from_previous && offset > 1 ? offset - 1 : offset;
    const int attr = get_attr(source);
    const int skip = get_ext_a(source) & TANDEM_EXT_NO_SKIP;
    int r = 1, c = 1;
    cell_to_row_col(offset, &r, &c);
    if (r < 1 || r > rows())
        return;
    const int first_row = r;
    const int first_col = c;
    if (!from_previous) {
        if (r == rows() && c == cols())
            return;
        if (++c > cols()) {
            c = 1;
            ++r;
        }
    }
    // The n cells of the planes at first take the field's attribute and no-skip bit, up to the
    // next field or video attribute start among them: answers how many did.
    auto spread = [attr, skip](int first, int n, int skip_start) {
        const int32_t* const code = get_cell_plane(first);
        uint8_t* const attrs = get_attr_plane(first);
        uint8_t* const ext = get_ext_plane_a() + first;
        const int field = first_byte_with(ext, skip_start, n, TANDEM_EXT_FIELD);
        const int k = first_video_start(code, skip_start, field);
        std::memset(attrs, attr, static_cast<size_t>(k));
        for (int i = 0; i < k; ++i)
            ext[i] = static_cast<uint8_t>((ext[i] & ~TANDEM_EXT_NO_SKIP) | skip);
        return k;
    };
    int last_row = r;
    // Rows one line stride apart with no cells between them (the usual page) are one run to the
    // end of the page.
    const int run_first = offset_of(r, c);
    const int run_length = (rows() - r) * cols() + cols() - c + 1;
    if (get_line_stride() == cols() && offset_of(rows(), cols()) - run_first == run_length - 1 &&
        cells_in_planes(run_first, run_length)) {
        const int k = spread(run_first, run_length, r == first_row && c == first_col ? 1 : 0);
        if (k > 0)
            last_row = r + (c - 1 + k - 1) / cols();
        repaint_range(first_row, 1, last_row, cols());
        return;
    }
    for (; r <= rows(); ++r, c = 1) {
        const int first = offset_of(r, c);
        const int n = cols() - c + 1;
        // The start cell itself does not end the field it starts.
        const int skip_start = r == first_row && c == first_col ? 1 : 0;
        if (!cells_in_planes(first, n)) {
            for (int k = 0; k < n; ++k) {
                const int o = first + k;
                if (k >= skip_start && tandem_is_field_start(o))
                    goto done;
                put_attr(o, attr);
                put_ext_a(o, (get_ext_a(o) & ~TANDEM_EXT_NO_SKIP) | skip);
                last_row = r;
            }
            continue;
        }
        // The cells up to the next field or video attribute start in the row.
        const int k = spread(first, n, skip_start);
        if (k > 0)
            last_row = r;
        if (k < n)
            goto done;
    }
done:
    repaint_range(first_row, 1, last_row, cols());
}

void tandem_spread_field_attributes() {
    // A screen without field starts has nothing to spread.
    if (t.fields) {
        bool seen = false;
        int attr = 0, skip = 0;
        auto visit = [&](int o) {
            if (tandem_is_field_start(o)) {
                seen = true;
                attr = get_attr(o);
                skip = get_ext_a(o) & TANDEM_EXT_NO_SKIP;
            } else if (seen) {
                put_attr(o, attr);
                put_ext_a(o, (get_ext_a(o) & ~TANDEM_EXT_NO_SKIP) | skip);
            }
            return true;
        };
        if (is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN)) {
            walk_screen(visit);
        } else {
            // Left to right each row is taken a run at a time, from one start to the next.
            for (int r = 1; r <= rows(); ++r) {
                const int first = offset_of(r, 1);
                const int n = cols();
                if (!cells_in_planes(first, n)) {
                    for (int o = first; o < first + n; ++o)
                        visit(o);
                    continue;
                }
                const int32_t* const code = get_cell_plane(first);
                uint8_t* const attrs = get_attr_plane(first);
                uint8_t* const ext = get_ext_plane_a() + first;
                for (int i = 0; i < n;) {
                    const int k =
                        first_video_start(code, i, first_byte_with(ext, i, n, TANDEM_EXT_FIELD));
                    if (seen && k > i) {
                        std::memset(attrs + i, attr, static_cast<size_t>(k - i));
                        for (int j = i; j < k; ++j)
                            ext[j] = static_cast<uint8_t>((ext[j] & ~TANDEM_EXT_NO_SKIP) | skip);
                    }
                    if (k == n)
                        break;
                    seen = true;
                    attr = attrs[k];
                    skip = ext[k] & TANDEM_EXT_NO_SKIP;
                    i = k + 1;
                }
            }
        }
    }
    if (protected_mode() && tandem_is_protected(get_cursor_row(), get_cursor_col()))
        tandem_horizontal_tab();
}

bool tandem_is_protected(int row, int col) {
    if (is_term_mode_off(TANDEM_MODE_PROTECTED))
        return false;
    if (row < 1 || row > rows() || col < 1 || col > cols())
        return false;
    int fr = 0, fc = 0;
    if (!field_attribute_cell(row, col, &fr, &fc))
        return false;
    if (fr == row && fc == col)
        return true;
    return (get_attr(offset_of(fr, fc)) & attr_protected) != 0;
}

int tandem_video_attribute(int video) {
    int bits = 0;
    if (video & 0x01)
        bits |= 0x08;
    if (video & 0x02)
        bits |= 0x01;
    if (video & 0x04)
        bits |= 0x02;
    if (video & 0x08)
        bits |= 0x10;
    if (video & 0x10)
        bits |= 0x04;
    return bits;
}

// ---- Cursor actions.

void tandem_new_line() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (block()) {
        place(row < rows() ? row + 1 : 1, col);
        if (tandem_is_protected(get_cursor_row(), col)) {
            const int r = get_cursor_row();
            tandem_horizontal_tab();
            if (get_cursor_row() == r && get_cursor_col() == col)
                place(row, col);
        }
    } else {
        if (row < rows()) {
            place(row + 1, col);
        } else {
            scroll_region_up(1);
        }
        hook::sys_update_vscroll_range();
    }
    raise_last_row(get_cursor_row());
}

void tandem_horizontal_tab() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (protected_mode()) {
        int r = 0, c = 0;
        if (next_unprotected_field(row, col, &r, &c)) {
            const int wr = get_write_row(), wc = get_write_col();
            place(r, c);
            set_write_position(wr, wc);
        }
        raise_last_row(get_cursor_row());
        return;
    }
    const int stop = next_tab_stop(col);
    if (stop > 0 && stop <= cols()) {
        place(row, stop);
    } else if (block()) {
        place(row < rows() ? row + 1 : 1, 1);
    } else {
        tandem_new_line();
        place(get_cursor_row(), 1);
    }
    raise_last_row(get_cursor_row());
}

void tandem_back_tab() {
    if (!block())
        return;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (on(TANDEM_MODE_PROTECTED)) {
        int r = 0, c = 0;
        if (previous_unprotected_field(row, col, &r, &c)) {
            const int wr = get_write_row(), wc = get_write_col();
            place(r, c);
            set_write_position(wr, wc);
        }
        return;
    }
    if (col >= 2) {
        const int stop = previous_tab_stop(col);
        place(row, stop >= 1 ? stop : 1);
        return;
    }
    const int prev_row = row > 1 ? row - 1 : rows();
    const int stop = previous_tab_stop(cols() + 1);
    place(prev_row, stop >= 1 && stop <= cols() ? stop : 1);
}

void tandem_cursor_right() {
    int row = get_cursor_row();
    int col = get_cursor_col() + 1;
    if (col > cols()) {
        col = 1;
        if (row < rows()) {
            ++row;
        } else if (block()) {
            row = 1;
        } else {
            scroll_region_up(1);
        }
    }
    place(row, col);
    if (tandem_is_protected(row, col))
        tandem_horizontal_tab();
}

void tandem_track_last_line() { raise_last_row(get_cursor_row()); }

// ---- Modes and status.

const char* tandem_status_text() {
    if (on(TM_KEYBOARD_LOCKED))
        return "KBD LOCK";
    if (block())
        return on(TM_INSERT) ? "BLOCK I " : "BLOCK   ";
    return on(TM_INSERT) ? "CONV I  " : "CONV    ";
}

void tandem_show_status() {
    ScreenChange change;
    write_status_text();
    hook::status_refresh();
}

void tandem_enter_conversational() {
    ScreenChange change;
    set_screen_rows(std::max(1, get_buffer_lines()));
    reset_scroll_region();
    set_margins(1, cols());
    set_active_page(1);
    set_display_page(1);
    set_memory_last_row(1);
    store_term_mode_off(TM_TANDEM_BLOCK);
    store_term_mode_off(TANDEM_MODE_PROTECTED);
    clear_all_tabs();
    apply_video_range(0x20);
    reset_term_mode(TM_PAGE_MODE);
    set_write_position(1, 1);
    move_cursor(1, 1);
    clear_planes();
    reset_term_mode(TM_KEYBOARD_LOCKED);
    reset_term_mode(TM_INSERT);
    reset_term_mode(TM_CURSOR_UNDERLINE);
    if (t.telnet) {
        const uint8_t will[] = {IAC, WILL, LINEMODE};
        write_unchanged(will, 3);
    } else {
        const uint8_t ack = ACK;
        write_unchanged(&ack, 1);
    }
    set_term_mode_value(TM_STATUS_LINE_TYPE, status_line_shown);
    clear_planes();
    move_cursor(1, 1);
    reset_term_mode(TM_LINE_EDIT);
    tandem_show_status();
}

void tandem_enter_block() {
    ScreenChange change;
    set_screen_rows(std::min(24, std::max(1, get_buffer_lines())));
    reset_scroll_region();
    set_margins(1, cols());
    set_active_page(1);
    set_display_page(1);
    set_memory_row_limit(std::max(get_memory_row_limit(), rows()));
    set_memory_last_row(rows());
    set_term_mode(TM_KEYBOARD_LOCKED);
    store_term_mode_on(TM_TANDEM_BLOCK);
    store_term_mode_off(TANDEM_MODE_PROTECTED);
    store_term_mode_off(TM_LINE_EDIT_LINE);
    reset_term_mode(TM_LINE_EDIT_NO_ECHO);
    all_lines_size(0);
    set_write_position(1, 1);
    move_cursor(1, 1);
    clear_all_tabs();
    set_term_mode(TM_EDIT);
    reset_term_mode(TM_INSERT);
    apply_video_range(0x20);
    if (t.telnet) {
        const uint8_t wont[] = {IAC, WONT, LINEMODE};
        write_unchanged(wont, 3);
    } else {
        const uint8_t ack = ACK;
        write_unchanged(&ack, 1);
    }
    set_term_mode(TM_PAGE_MODE);
    reset_term_mode(TM_KEYBOARD_LOCKED);
    set_term_mode_value(TM_STATUS_LINE_TYPE, status_line_shown);
    clear_planes();
    move_cursor(1, 1);
    tandem_show_status();
    reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
}

void tandem_refresh_telnet_flag() {
    t.telnet = hook::get_session_param(session_param_comm_type) == comm_type_telnet;
}

void tandem_return_to_conversational() {
    ScreenChange change;
    store_term_mode_off(TM_TANDEM_BLOCK);
    store_term_mode_off(TM_LINE_EDIT);
    store_term_mode_off(TM_LINE_EDIT_LINE);
    store_term_mode_off(TANDEM_MODE_SERVICE_NAME_SENT);
    reset_term_mode(TM_KEYBOARD_LOCKED);
    tandem_refresh_telnet_flag();
    tandem_enter_conversational();
    clear_planes();
    move_cursor(1, 1);
    repaint();
    set_memory_last_row(1);
}

void tandem_show_state() {
    char text[400];
    std::snprintf(text, sizeof text,
                  "Conv: %d,\n\t\tHalf Duplex: %d,\n\t\tLinemode: %d,\n\t\tInvisible %d,\n\t\t"
                  "Disable Display Output %d,\n\t\tService Name Pending %d,\n\t\tService Name "
                  "Sent %d,\n\t\tBlock: %d,\n\t\tProtected: %d,\n",
                  block() ? 0 : 1, on(TANDEM_MODE_HALF_DUPLEX) ? 1 : 0, on(TM_LINE_EDIT) ? 1 : 0,
                  on(TM_LINE_EDIT_NO_ECHO) ? 1 : 0, on(TM_LINE_EDIT_LINE) ? 1 : 0,
                  on(TANDEM_MODE_SERVICE_NAME_PENDING) ? 1 : 0,
                  on(TANDEM_MODE_SERVICE_NAME_SENT) ? 1 : 0, block() ? 1 : 0,
                  on(TANDEM_MODE_PROTECTED) ? 1 : 0);
    notice_box(text);
}

void tandem_host_eot_enq() { reset_term_mode(TANDEM_MODE_206); }

void tandem_reset() {
    ScreenChange change;
    hook::history_reset();
    set_line_stride(80);
    set_buffer_lines(get_config_lines());
    set_screen_cols(80);
    reset_scroll_region();
    set_margins(1, 80);
    set_page_count(1);
    set_active_page(1);
    set_display_page(1);
    set_view_rows(std::min(24, std::max(1, get_view_rows())));
    set_view_cols(std::min(80, std::max(1, get_view_cols())));
    for (int m : {42, 43, 9, 65, 200, 201, 202})
        store_term_mode_off(m);
    for (int m : {53, 54, 36, 37})
        store_term_mode_on(m);
    reset_term_mode(TM_KEYBOARD_LOCKED);
    reset_term_mode(TM_PAGE_MODE);
    reset_term_mode(TM_CURSOR_UNDERLINE);
    set_term_mode_value(TM_STATUS_LINE_TYPE, status_line_shown);
    reset_term_mode(TANDEM_MODE_EDIT_KEYS_TO_HOST);
    reset_term_mode(TANDEM_MODE_204);
    clear_all_tabs();
    const bool telnet = t.telnet;
    reset_state();
    t.telnet = telnet;
    tandem_refresh_telnet_flag();
    tandem_enter_conversational();
    move_cursor(1, 1);
    tandem_spread_field_attributes();
    repaint();
    set_memory_last_row(1);
    set_memory_row_limit(rows());
}

void tandem_reset_with_disconnect() {
    Session* session = hook::get_current_session();
    if (!hook::sys_get_session_active() && hook::is_session_connected(session)) {
        hook::session_disconnect(session);
        if (!hook::is_session_connected(session)) {
            hook::record_session_close();
            reset_term_mode(TM_PAGE_MODE);
        }
    }
    tandem_reset();
}

std::string tandem_return_string() {
    if (t.return_length <= 0)
        return "\r";
    return std::string(reinterpret_cast<const char*>(t.return_string),
                       static_cast<size_t>(t.return_length));
}

bool tandem_reply_sent() { return t.reply_sent; }

int tandem_printer_end_check(int byte) {
    if ((byte & 0x7F) != CTRL_Y || t.state != st_ground)
        return 0;
    t.state = st_ground;
    escape_reset();
    if (seq_in_string())
        seq_end_string();
    clear_escape_pending();
    set_term_mode_value(TM_PRINT_STATE, 0);
    tandem_restore_print_destination();
    return 3;
}
