#include "emulations/dg_emulation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "emulations/host_scripts.h"
#include "engine/screen_update.h"
#include "engine/answerback.h"
#include "engine/charsets.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"

namespace {

// ---- Modes this emulation reads or writes beside those of term_modes.h.
constexpr int mode_protect_enable = 13;
constexpr int mode_cursor_blink = 28;
constexpr int mode_newline_42 = 42;
constexpr int mode_43 = 43;
constexpr int mode_immediate_wrap = 54;
constexpr int mode_dg_model = 92;

constexpr int print_controller = 2;
constexpr int class_tvi925 = 12;
constexpr int type_tvi925 = 24;
constexpr int hebrew_edition = 0;

// ---- Wire bytes.
constexpr uint8_t ACK = 0x06;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t RS = 0x1E;
constexpr uint8_t US = 0x1F;

// ---- Geometry of the terminal.
constexpr int dg_rows = 24;
constexpr int dg_max_col = 162;
constexpr int dg_max_param_col = 161;
constexpr int dg_total_lines = 100;
constexpr int dg_line_stride = 162;
constexpr int keep_position = 127;  // DLE: keep the row or the column
constexpr int keep_param = 255;     // RS F P / RS F Y: keep the row or the column
constexpr int script_string_max = 997;

// ---- Parser states (pending sequences) and the commands run after a collection or a string.
enum : int {
    st_string = 300,
    st_collect = 301,
    st_esc_tilde = 302,
    st_esc = 303,
    st_rs = 304,
    st_rs_f = 305,
    st_rs_f_query = 306,
    st_rs_w = 307,
    cmd_ignore_five = 308,
    cmd_scroll_left = 309,
    cmd_scroll_right = 310,
    cmd_charset = 311,
    st_rs_f_u = 312,
    st_rs_f_f = 313,
    cmd_cursor_type = 314,
    cmd_smooth_scroll = 315,
    cmd_margins = 316,
    cmd_alt_margins = 317,
    cmd_show_columns = 318,
    cmd_cursor_address = 319,
    cmd_window = 320,
    cmd_dle_address = 321,
    cmd_run_script_reply = 322,
    cmd_quit = 323,
    cmd_string_ignored = 324,
    cmd_run_script_file = 325,
    cmd_run_script_command = 326,
};

constexpr int collect_capacity = 12;

struct DgState {
    int state = 0;
    int pending_command = 0;
    uint8_t collect[collect_capacity] = {};
    int collect_count = 0;
    int collect_pos = 0;
    bool type_file_found = false;
    int cursor_type = 0;
    int mirror_width = 80;
    bool alt_margins = false;
    int saved_left = 1;
    int saved_right = 80;
    int window_next_row = 1;
    int window_count = 0;
    int current_window = 0;
    // The window number of each screen row, kept here rather than in the line attributes so
    // that every one of the up to 24 windows has a number of its own.
    int window_of_row[dg_rows + 1] = {};
};

DgState st;

void reset_dg_state() { st = DgState{}; }
const ProcessStateReset reset_dg{&reset_dg_state};

bool rtl() { return is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN); }
bool hebrew() { return get_edition_code() == hebrew_edition; }

void send(const uint8_t* bytes, int n) { term_send(bytes, n, true); }
void send_ack() { term_send_char(ACK); }

// ---- States and collectors.

void set_state(int s) {
    st.state = s;
    set_escape_pending();
}

void collect(int command, int count) {
    st.state = st_collect;
    st.pending_command = command;
    st.collect_count = std::clamp(count, 1, collect_capacity);
    st.collect_pos = 0;
    set_escape_pending();
}

void wait_nul(int command) {
    st.state = st_string;
    st.pending_command = command;
    set_escape_pending();
}

// A collected number of k bytes, most significant first, four bits from each.
int param(int k) {
    int value = 0;
    for (int i = 0; i < k && st.collect_pos < collect_capacity; ++i)
        value = value * 16 + (st.collect[st.collect_pos++] & 0x0F);
    return value;
}

int param_byte() { return st.collect_pos < collect_capacity ? st.collect[st.collect_pos++] : 0; }

// ---- Windows and cursor positioning.

int rows_in_layout() { return std::min(dg_rows, get_screen_rows()); }

void select_window(int row) {
    const int w = dg_window_of_row(row);
    if (w == st.current_window)
        return;
    st.current_window = w;
    const int last = rows_in_layout();
    row = std::clamp(row, 1, std::max(1, last));
    int top = row;
    while (top > 1 && dg_window_of_row(top - 1) == w)
        --top;
    int bottom = row;
    while (bottom < last && dg_window_of_row(bottom + 1) == w)
        ++bottom;
    set_scroll_region(top, bottom);
}

int logical_column() {
    const int col = get_cursor_col();
    return rtl() ? st.mirror_width - col + 1 : col;
}

void go_to(int row, int col) {
    move_cursor(row, rtl() ? st.mirror_width - col + 1 : col);
    select_window(get_cursor_row());
}

void window_home() {
    move_cursor(get_scroll_top(), rtl() ? get_right_margin() : get_left_margin());
}

void cursor_up() {
    int row = get_cursor_row() - 1;
    if (row < get_scroll_top())
        row = get_scroll_bottom();
    move_cursor_row(row);
}

void cursor_down() {
    int row = get_cursor_row() + 1;
    if (row > get_scroll_bottom())
        row = get_scroll_top();
    move_cursor_row(row);
}

void cursor_left() {
    const int col = get_cursor_col() - 1;
    if (col >= get_left_margin()) {
        move_cursor_col(col);
        return;
    }
    const int row = get_cursor_row();
    move_cursor(row <= get_scroll_top() ? get_scroll_bottom() : row - 1, get_right_margin());
}

void cursor_right() {
    const int col = get_cursor_col() + 1;
    if (col <= get_right_margin()) {
        move_cursor_col(col);
        return;
    }
    const int row = get_cursor_row();
    if (row < get_scroll_bottom()) {
        move_cursor(row + 1, get_left_margin());
    } else if (is_term_mode_on(TM_PAGE_MODE)) {
        move_cursor(get_scroll_top(), get_left_margin());
    } else {
        move_cursor_col(get_left_margin());
        scroll_region_up(1);
    }
}

void dle_address() {
    const int x = param_byte() & 0x7F;
    const int y = param_byte() & 0x7F;
    int col;
    if (x == keep_position)
        col = logical_column();
    else if (rtl())
        col = std::max(x + st.mirror_width - get_right_margin() + 1, get_left_margin());
    else
        col = std::min(get_left_margin() + x, get_right_margin());
    const int row = y == keep_position ? get_cursor_row()
                                       : std::min(get_scroll_top() + y, get_scroll_bottom());
    go_to(row, col);
}

void cursor_address() {
    int col = param(2) + 1;
    int row = param(2) + 1;
    col = col == keep_param + 1 ? logical_column() : std::min(col, dg_max_col);
    row = row == keep_param + 1 ? get_cursor_row() : std::min(row, dg_rows);
    go_to(std::max(row, 1), std::max(col, 1));
}

void define_window() {
    int n = param(2);
    param(1);
    if (n == 0)
        n = dg_rows;
    if (st.window_next_row + n > dg_rows)
        n = dg_rows + 1 - st.window_next_row;
    for (int r = st.window_next_row; r < st.window_next_row + n; ++r)
        st.window_of_row[r] = st.window_count;
    ++st.window_count;
    st.window_next_row += n;
    if (st.window_next_row <= dg_rows) {
        collect(cmd_window, 3);
        return;
    }
    set_term_mode(TM_HORIZONTAL_COUPLING);
    st.current_window = -1;
    go_to(1, 1);
}

// ---- Margins.

void margins() {
    const int l = param(2);
    const int r = param(2);
    if (l > dg_max_param_col || r > dg_max_param_col || l > r)
        return;
    const int left = l + 1;
    const int right = r + 1;
    st.alt_margins = false;
    st.mirror_width = right;
    int col;
    if (rtl()) {
        set_margins(1, right - left + 1);
        col = right - left + 1;
    } else {
        set_margins(left, right);
        col = left;
    }
    keep_column_in_view(get_left_margin(), get_right_margin());
    move_cursor_col(col);
    reset_term_mode(TM_HORIZONTAL_COUPLING_ALT);
}

void alternate_margins() {
    const int row = param(2) + 1;
    const int l = param(2);
    const int r = param(2);
    if (l > r)
        return;
    if (!st.alt_margins) {
        st.alt_margins = true;
        st.saved_left = get_left_margin();
        st.saved_right = get_right_margin();
    }
    int left, right;
    if (rtl()) {
        left = std::max(st.saved_right - r, st.saved_left);
        right = std::max(st.saved_right - l, st.saved_left);
    } else {
        left = std::min(l + st.saved_left, st.saved_right);
        right = std::min(r + st.saved_left, st.saved_right);
    }
    set_margins(left, right);
    const int col = rtl() ? right : left;
    keep_column_in_view(left, right);
    if (row == keep_param + 1)
        move_cursor_col(col);
    else
        move_cursor(std::min(row, get_scroll_bottom()), col);
    reset_term_mode(TM_HORIZONTAL_COUPLING);
    set_term_mode(TM_HORIZONTAL_COUPLING_ALT);
}

void restore_margins() {
    if (!st.alt_margins)
        return;
    st.alt_margins = false;
    set_margins(st.saved_left, st.saved_right);
    // Turning horizontal scrolling on must leave the alternate-margins mode as it is.
    if (is_term_mode_on(TM_HORIZONTAL_COUPLING_ALT))
        store_term_mode_on(TM_HORIZONTAL_COUPLING);
    keep_column_in_view(st.saved_left, st.saved_right);
}

void show_columns() {
    if (!is_term_mode_on(TM_HORIZONTAL_COUPLING))
        return;
    const int l = param(2);
    const int r = param(2);
    if (l <= dg_max_param_col && r <= dg_max_param_col && l <= r)
        keep_column_in_view(l + 1, r + 1);
}

// ---- Erasing.

// From the cursor to the end of its line (right to left: from the start of the line).
void erase_line_part(int kind) {
    if (rtl())
        erase_kind(kind | erase_flag_backward, cursor_row_first_cell(), cursor_cell_offset());
    else
        erase_kind(kind, cursor_cell_offset(), cursor_row_last_cell());
}

void erase_to_end_of_line() { erase_line_part(erase_kind_first_run); }

void erase_to_end_of_window() {
    erase_line_part(erase_kind_selective);
    if (get_cursor_row() >= get_scroll_bottom())
        return;
    const int kind = rtl() ? erase_kind_selective | erase_flag_backward : erase_kind_selective;
    erase_kind(kind, row_first_cell(get_cursor_row() + 1), scroll_bottom_last_cell());
}

void erase_window() {
    scroll_into_history(get_screen_rows(), 0);
    erase_kind(erase_kind_all, scroll_top_first_cell(), scroll_bottom_last_cell());
    window_home();
    clear_cur_attr();
}

void erase_page() {
    const int page = get_active_page();
    erase_kind(erase_kind_all, page_first_cell(page), page_last_cell(page));
    go_to(1, 1);
    clear_cur_attr();
}

// ---- Right to left (Hebrew edition).

void mirror_margins() {
    const int w = st.mirror_width;
    if (st.alt_margins && w >= st.saved_right) {
        const int old_left = st.saved_left;
        st.saved_left = w - st.saved_right + 1;
        st.saved_right = w - old_left + 1;
    }
    const int left = get_left_margin();
    const int right = get_right_margin();
    set_margins(std::max(1, w - right + 1), std::max(1, w - left + 1));
}

void right_to_left_on() {
    if (rtl())
        return;
    set_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    mirror_margins();
    go_to(get_cursor_row(), get_cursor_col());
}

void right_to_left_off() {
    if (!rtl())
        return;
    mirror_margins();
    go_to(get_cursor_row(), get_cursor_col());
    reset_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
}

// ---- Reports.

void report_cursor_enq() {
    const uint8_t reply[] = {US, static_cast<uint8_t>(get_cursor_col() - get_left_margin()),
                             static_cast<uint8_t>(get_cursor_row() - get_scroll_top())};
    send(reply, sizeof reply);
}

uint8_t low_digit(int v) { return static_cast<uint8_t>((v & 0x0F) + 0x30); }
uint8_t high_digit(int v) { return static_cast<uint8_t>(((v >> 4) & 0x0F) + 0x30); }

void report_cursor_rs() {
    const int x = get_cursor_col() - 1;
    const int y = get_cursor_row() - 1;
    const uint8_t reply[] = {RS,           'o',          '8',          low_digit(x),
                             high_digit(x), low_digit(y), high_digit(y)};
    send(reply, sizeof reply);
}

void report_window() {
    const int h = get_scroll_bottom() - get_scroll_top() + 1;
    const int v = get_right_margin() - get_left_margin() + 1;
    const uint8_t reply[] = {RS,           'o',          '<',           '8', '1', '?', '<',
                             low_digit(h), high_digit(h), low_digit(v), high_digit(v), 'p'};
    send(reply, sizeof reply);
}

struct ModelReply {
    int model;
    char bytes[4];
};

// The last three bytes of the model report by DG-Terminal-ID; any other model answers as d412.
const ModelReply model_replies[] = {
    {0, "A\\y"}, {1, "0[Y"}, {4, "0[Y"}, {3, "A{z"}, {2, "f[Y"}, {5, "f[Y"},
};

void report_model() {
    const int model = get_term_mode(mode_dg_model);
    const char* tail = "f[Y";
    for (const ModelReply& m : model_replies)
        if (m.model == model)
            tail = m.bytes;
    const uint8_t reply[] = {RS, 'o', '#', static_cast<uint8_t>(tail[0]),
                             static_cast<uint8_t>(tail[1]), static_cast<uint8_t>(tail[2])};
    send(reply, sizeof reply);
}

// ---- Columns, character sets and cursor types.

void set_column_count(int cols) {
    if (get_screen_cols() == cols)
        return;
    store_term_mode_flag(TM_COLUMNS_132, cols == 132);
    set_screen_cols(cols);
    apply_column_count();
}

struct CharsetChoice {
    int n;
    Charset_Code code;
};

const CharsetChoice charset_choices[] = {
    {0, 2},  {1, 2},  {2, 63}, {3, 66},  {4, 68},  {5, 74},  {6, 73},
    {7, 71}, {8, 75}, {14, 19}, {16, 5}, {17, 12}, {19, 4},
};

void select_charset() {
    const int n = param(2);
    for (const CharsetChoice& c : charset_choices) {
        if (c.n == n) {
            designate_charset(charset_state().gl, c.code);
            return;
        }
    }
}

struct CursorShape {
    bool visible;
    bool underline;
    bool blink;
};

const CursorShape cursor_shapes[] = {
    {false, false, true},  // hidden
    {true, true, true},    // blinking underline
    {true, false, false},  // steady block
    {true, false, true},   // blinking block
};
constexpr int cursor_type_count = 4;

void printer_controller() {
    set_term_mode_value(TM_PRINT_STATE, print_controller);
    clear_escape_pending();
}

// ---- Host strings of RS w.

// The string behind RS, "w" and the command letter, cut at the length a command takes.
void take_string(char* out, int capacity) {
    const char* text = escape_buffer();
    const int length = escape_length();
    int n = 0;
    for (int i = 3; i < length && text[i] != 0 && n < capacity - 1; ++i)
        out[n++] = text[i];
    out[n] = 0;
}

void run_string_command(int command) {
    char text[script_string_max + 1];
    take_string(text, sizeof text);
    switch (command) {
        case cmd_run_script_reply: {
            host_run_script_file(text);
            // The host waits for this answer whether or not a script ran.
            const uint8_t done[] = {CAN, 'o', 'w', 'B', '0', 0x00};
            send(done, sizeof done);
            break;
        }
        case cmd_quit: hook::host_request_quit(); break;
        case cmd_run_script_file: host_run_script_file(text); break;
        case cmd_run_script_command: host_run_script_command(text); break;
        default: break;
    }
}

// ---- Byte tables.

using Action = void (*)();

struct ByteAction {
    int byte;
    Action action;
};

void run_table(const ByteAction* table, int count, int byte) {
    for (int i = 0; i < count; ++i) {
        if (table[i].byte == byte) {
            table[i].action();
            return;
        }
    }
}

template <int N>
void run_table(const ByteAction (&table)[N], int byte) {
    run_table(table, N, byte);
}

// Outside a sequence: the control bytes. LF and CR never arrive here: the engine takes them.
const ByteAction control_actions[] = {
    {0x01, send_ack},
    {0x02, [] { hebrew() ? right_to_left_off() : attr_reverse_off(); }},
    {0x03, blink_enable_on},
    {0x04, blink_enable_off},
    {0x05, report_cursor_enq},
    {0x07, ctl_bell},
    {0x08, window_home},
    {0x0B, erase_to_end_of_line},
    {0x0C, erase_window},
    {0x0E, attr_blink_on},
    {0x0F, attr_blink_off},
    {0x10, [] { collect(cmd_dle_address, 2); }},
    {0x11, send_ack},
    {0x12, [] { reset_term_mode(TM_PAGE_MODE); }},
    {0x13, [] { set_term_mode(TM_PAGE_MODE); }},
    {0x14, attr_underline_on},
    {0x15, attr_underline_off},
    {0x16, [] { hebrew() ? right_to_left_on() : attr_reverse_on(); }},
    {0x17, cursor_up},
    {0x18, [] { rtl() ? cursor_left() : cursor_right(); }},
    {0x19, [] { rtl() ? cursor_right() : cursor_left(); }},
    {0x1A, cursor_down},
    {0x1B, [] { if (st.type_file_found) set_state(st_esc); }},
    {0x1C, attr_bold_on},
    {0x1D, attr_bold_off},
    {0x1E, [] { set_state(st_rs); }},
};

// After RS.
const ByteAction rs_actions[] = {
    {0x02, [] { if (hebrew()) reset_term_mode(TM_HEBREW); }},
    {0x16, [] { if (hebrew()) set_term_mode(TM_HEBREW); }},
    {'C', report_model},
    {'D', attr_reverse_on},
    {'E', attr_reverse_off},
    {'F', [] { set_state(st_rs_f); }},
    {'H', [] { scroll_region_up(1); }},
    {'I', [] { scroll_region_down(1); }},
    {'J', [] { insert_chars(1); }},
    {'K', [] { delete_chars(1); }},
    {'N', ctl_shift_out},
    {'O', ctl_shift_in},
    {'w', [] { set_state(st_rs_w); }},
};

// After RS F.
const ByteAction rs_f_actions[] = {
    {'?', [] { set_state(st_rs_f_query); }},
    {'@', [] { set_term_mode_value(TM_EMULATION_CLASS, class_dg_alt); }},
    {'A', clear_cur_attr},
    {'B',
     [] {
         st.window_next_row = 1;
         st.window_count = 0;
         collect(cmd_window, 3);
     }},
    {'C', [] { collect(cmd_scroll_left, 2); }},
    {'D', [] { collect(cmd_scroll_right, 2); }},
    {'E', erase_page},
    {'F', erase_to_end_of_window},
    {'G', [] { go_to(1, 1); }},
    {'H', [] { insert_lines_full_width(1); }},
    {'I', [] { delete_lines_full_width(1); }},
    {'J', [] { set_column_count(80); }},
    {'K', [] { set_column_count(132); }},
    {'L', attr_protect_on},
    {'M', attr_protect_off},
    {'N', [] { collect(cmd_ignore_five, 5); }},
    {'P', [] { collect(cmd_cursor_address, 4); }},
    {'Q', [] { collect(cmd_cursor_type, 1); }},
    {'S', [] { collect(cmd_charset, 2); }},
    {'T', [] { collect(cmd_smooth_scroll, 1); }},
    {'U', [] { set_state(st_rs_f_u); }},
    {'V', [] { set_term_mode(mode_protect_enable); }},
    {'W', [] { reset_term_mode(mode_protect_enable); }},
    {'X', [] { collect(cmd_margins, 4); }},
    {'Y', [] { collect(cmd_alt_margins, 6); }},
    {'Z', restore_margins},
    {'[', [] { insert_lines_to_bottom(1); }},
    {'\\', [] { delete_lines_to_bottom(1); }},
    {'^',
     [] {
         set_term_mode(TM_HORIZONTAL_COUPLING);
         keep_column_in_view(get_cursor_col(), get_cursor_col());
     }},
    {'_', [] { collect(cmd_show_columns, 4); }},
    {'`', printer_controller},
    {'b', report_cursor_rs},
    {'f', [] { set_state(st_rs_f_f); }},
    {'t', report_window},
};

// After RS F ?.
const ByteAction rs_f_query_actions[] = {
    {'3', printer_controller},
    {'5', send_ack},
    {'6', send_ack},
};

// After RS w: the commands that take a string up to NUL.
const ByteAction rs_w_actions[] = {
    {'B', [] { wait_nul(cmd_run_script_reply); }},
    {'F', [] { wait_nul(cmd_quit); }},
    {'d', [] { wait_nul(cmd_string_ignored); }},
    {'e', send_answerback},
    {'s', [] { wait_nul(cmd_run_script_file); }},
    {'t', [] { wait_nul(cmd_run_script_command); }},
};

// After RS F U.
const ByteAction rs_f_u_actions[] = {
    {'0', [] { reset_term_mode(TM_EIGHT_BIT_DATA); }},
    {'1', [] { set_term_mode(TM_EIGHT_BIT_DATA); }},
};

void run_command(int command) {
    switch (command) {
        case cmd_ignore_five:
            param(3);
            param(1);
            param(1);
            break;
        case cmd_scroll_left:
            if (is_term_mode_on(TM_HORIZONTAL_COUPLING))
                scroll_region_left(param(2));
            break;
        case cmd_scroll_right:
            if (is_term_mode_on(TM_HORIZONTAL_COUPLING))
                scroll_region_right(param(2));
            break;
        case cmd_charset: select_charset(); break;
        case cmd_cursor_type: {
            const int n = param(1);
            if (n < cursor_type_count)
                dg_set_cursor_type(n);
            break;
        }
        case cmd_smooth_scroll: {
            const int n = param(1);
            change_term_mode(TM_SMOOTH_SCROLL, n == 1 || n == 2);
            break;
        }
        case cmd_margins: margins(); break;
        case cmd_alt_margins: alternate_margins(); break;
        case cmd_show_columns: show_columns(); break;
        case cmd_cursor_address: cursor_address(); break;
        case cmd_window: define_window(); break;
        case cmd_dle_address: dle_address(); break;
        case cmd_run_script_reply:
        case cmd_quit:
        case cmd_string_ignored:
        case cmd_run_script_file:
        case cmd_run_script_command: run_string_command(command); break;
        default: break;
    }
}

// A byte of a pending sequence; the state has been set back to idle.
void state_byte(int state, int byte) {
    switch (state) {
        case st_string:
            if (byte != 0) {
                set_state(st_string);
                return;
            }
            run_command(st.pending_command);
            return;
        case st_collect:
            st.collect[st.collect_pos++] = static_cast<uint8_t>(byte);
            if (st.collect_pos < st.collect_count) {
                st.state = st_collect;
                set_escape_pending();
                return;
            }
            st.collect_pos = 0;
            run_command(st.pending_command);
            return;
        case st_esc_tilde:
            if (byte == '\'') {
                set_term_mode_value(TM_EMULATION_CLASS, class_tvi925);
                set_term_mode_value(TM_EMULATION_TYPE, type_tvi925);
            }
            return;
        case st_esc:
            if (byte == '~')
                set_state(st_esc_tilde);
            return;
        case st_rs: run_table(rs_actions, byte); return;
        case st_rs_f: run_table(rs_f_actions, byte); return;
        case st_rs_f_query: run_table(rs_f_query_actions, byte); return;
        case st_rs_w: run_table(rs_w_actions, byte); return;
        case st_rs_f_u: run_table(rs_f_u_actions, byte); return;
        case st_rs_f_f: return;  // the byte is skipped
        default: return;
    }
}

}  // namespace

void dg_reset() {
    st.state = 0;
    ctl_shift_in();
    store_term_mode_on(mode_newline_42);
    store_term_mode_off(mode_43);
    store_term_mode_on(mode_immediate_wrap);
    store_term_mode_on(TM_AUTOWRAP);
    reset_term_mode(TM_PAGE_MODE);
    set_total_lines(dg_total_lines);
    // A wider screen keeps its rows apart.
    set_line_stride(std::max(dg_line_stride, get_screen_cols()));
    set_default_tabs();
    set_scroll_region(1, get_screen_rows());
    if (get_cursor_row() > get_screen_rows())
        move_cursor_row(get_screen_rows());
    st.type_file_found = file_exists("DG_TYPE.MVW");
}

int dg_pending_lead() { return st.state; }

void dg_host_char(int code, int byte) {
    if (code >= st_string) {
        st.state = 0;
        state_byte(code, byte & 0xFF);
        return;
    }
    if (code >= 0 && code < 32)
        run_table(control_actions, code);
}

void dg_set_cursor_type(int type) {
    if (type < 0 || type >= cursor_type_count)
        return;
    st.cursor_type = type;
    const CursorShape& shape = cursor_shapes[type];
    begin_screen_update();
    store_term_mode_flag(TM_CURSOR_VISIBLE, shape.visible);
    store_term_mode_flag(TM_CURSOR_UNDERLINE, shape.underline);
    store_term_mode_flag(mode_cursor_blink, shape.blink);
    end_screen_update();
}

void dg_cycle_cursor_type() { dg_set_cursor_type((st.cursor_type + 1) % cursor_type_count); }

int dg_cursor_type() { return st.cursor_type; }

int dg_window_of_row(int row) { return row >= 1 && row <= dg_rows ? st.window_of_row[row] : 0; }
