#include "ibm/ibm_keyboard.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/key_codes.h"
#include "engine/cell_metrics.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_io.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_field_edit.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_record.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "settings/initial_values.h"
#include "settings/menu_commands.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// Key codes of the terminal functions.
enum : int {
    K_PRINT = 258,
    K_F1 = 262,
    K_F24 = 285,
    K_HELP = 286,
    K_UP = 288,
    K_DOWN = 289,
    K_LEFT = 290,
    K_RIGHT = 291,
    K_MINUS = 306,
    K_COMMA = 307,
    K_ENTER = 308,
    K_DECIMAL = 309,
    K_TAB = 310,
    K_BACKSPACE = 311,
    K_INSERT = 317,
    K_ADD = 325,
    K_MULTIPLY = 326,
    K_DIVIDE = 327,
    K_PAUSE = 329,
    K_DELETE = 330,
    K_HOME = 331,
    K_PGUP = 332,
    K_END = 333,
    K_PGDN = 334,
    K_CLEAR = 350,
    K_RESET = 351,
    K_ERASE_EOF = 352,
    K_ERASE_INPUT = 354,
    K_FIELD_MARK = 355,
    K_REVERSE = 357,
    K_CLEAR_PARTITION = 358,
    K_DUP = 359,
    K_AID_88 = 360,
    K_AID_61 = 361,
    K_AID_7F = 362,
    K_SYS_REQ = 363,
    K_ATTN = 364,
    K_PEN_SELECT = 365,
    K_AID_E6 = 366,
    K_AID_E7 = 367,
    K_FAST_UP = 368,
    K_FAST_DOWN = 369,
    K_FAST_LEFT = 370,
    K_FAST_RIGHT = 371,
    K_PA1 = 372,
    K_PA3 = 374,
    K_BACK_TAB = 375,
    K_AUTO_REVERSE = 382,
    K_DELETE_WORD = 383,
    K_NEWLINE = 384,
    K_CURSOR_SELECT = 385,
    K_SELECT_UP = 386,
    K_SELECT_RIGHT = 389,
    K_TEST = 390,
    K_CLOSE = 391,
    K_FIELD_EXIT = 392,
    K_FIELD_PLUS = 393,
    K_FIELD_MINUS = 394,
    K_HEX = 395,
    K_RECORD_BACK = 396,
    K_RECORD = 400,
    K_PLAY = 401,
    K_CURSOR_HOME = 407,
    K_NEXT_WORD = 408,
    K_PREV_WORD = 409,
    K_START_OF_LINE = 410,
    K_END_OF_LINE = 411,
    K_WRAP = 412,
    K_SIMPLE_REVERSE = 413,
};

constexpr int key_code_mask = 0x1FF;
constexpr int key_modifier_mask = 0xFE00;
constexpr int entry_flag_bit = 1 << 16;
constexpr int entry_kind_shift = 17;

// Terminal modes read or changed here.
constexpr int mode_backspace_deletes = 149;
constexpr int mode_typeahead = 167;
constexpr int mode_typeback = 168;
constexpr int mode_character_data = 187;
constexpr int mode_character_answer = 190;
constexpr int mode_automatic_reset = 289;
constexpr int mode_hex_entry = 303;
constexpr int mode_check_field_exit = 354;
constexpr int setup_keep_key_mode = 193;

// AIDs.
constexpr int aid_3270_pf[24] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
                                 0xF9, 0x7A, 0x7B, 0x7C, 0xC1, 0xC2, 0xC3, 0xC4,
                                 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C};
constexpr int aid_5250_f[24] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                                0x39, 0x3A, 0x3B, 0x3C, 0xB1, 0xB2, 0xB3, 0xB4,
                                0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC};
constexpr int aid_enter_3270 = 0x7D;
constexpr int aid_enter_5250 = 0xF1;
constexpr int aid_help = 0xF3;
constexpr int aid_page_up = 0xF4;
constexpr int aid_page_down = 0xF5;
constexpr int aid_record_back = 0xF8;
constexpr int aid_clear_partition = 0x6A;
constexpr int aid_pen_null = 0x7E;

uint32_t* queue = nullptr;
int queue_count = 0;
bool data_in_progress = false;

void reset_keyboard_state() {
    queue_count = 0;
    data_in_progress = false;
}

bool on(int mode) { return is_term_mode_on(mode); }
int rows() { return std::max(1, get_screen_rows()); }
int cols() { return std::max(1, get_screen_cols()); }
bool class_5250() { return get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250; }

bool keyboard_locked() {
    return on(TM_IBM_SYSTEM_WAIT) || on(TM_IBM_RECORD_ASSEMBLING) ||
           on(IBM_MODE_RECORD_ON_SCREEN) || data_in_progress;
}

bool connected() {
    const HostIo* io = host_io();
    return io && io->is_connected();
}

// What a key turned into.
enum class KeyKind { none, character, local, aid, short_read };

struct Classified {
    KeyKind kind = KeyKind::none;
    int value = 0;  // the character, the AID byte or the short-read key
};

Classified classify(int code) {
    const bool c5 = class_5250();
    Classified k;
    if (code >= 1 && code <= 255)
        return {KeyKind::character, code};
    if (code >= K_F1 && code <= K_F24) {
        const int n = code - K_F1;
        return {KeyKind::aid, c5 ? aid_5250_f[n] : aid_3270_pf[n]};
    }
    switch (code) {
        case K_PRINT: return c5 ? Classified{KeyKind::short_read, code} : k;
        case K_HELP: return {KeyKind::aid, aid_help};
        case K_PGUP: return {KeyKind::aid, aid_page_up};
        case K_PGDN: return {KeyKind::aid, aid_page_down};
        case K_ENTER: return {KeyKind::aid, c5 ? aid_enter_5250 : aid_enter_3270};
        case K_RECORD_BACK: return {KeyKind::aid, aid_record_back};
        case K_CLEAR_PARTITION: return {KeyKind::aid, aid_clear_partition};
        case K_AID_88: return {KeyKind::aid, 0x88};
        case K_AID_61: return {KeyKind::aid, 0x61};
        case K_AID_7F: return {KeyKind::aid, 0x7F};
        case K_AID_E6: return {KeyKind::aid, 0xE6};
        case K_AID_E7: return {KeyKind::aid, 0xE7};
        case K_MINUS: return {KeyKind::character, '-'};
        case K_COMMA: return {KeyKind::character, ','};
        case K_DECIMAL: return {KeyKind::character, '.'};
        case K_ADD: return {KeyKind::character, '+'};
        case K_MULTIPLY: return {KeyKind::character, '*'};
        case K_DIVIDE: return {KeyKind::character, '/'};
        case K_CLEAR:
        case K_SYS_REQ:
        case K_ATTN:
        case K_TEST: return {KeyKind::short_read, code};
        default: break;
    }
    if (code >= K_PA1 && code <= K_PA3)
        return {KeyKind::short_read, code};
    if (code >= 256 && code <= 511)
        return {KeyKind::local, code};
    return k;
}

bool refused_in_io_field(int code) {
    if (!class_5250())
        return false;
    switch (code) {
        case K_DELETE: case K_ERASE_EOF: case K_REVERSE: case K_DUP: case K_DELETE_WORD:
        case K_CLOSE: case K_FIELD_EXIT: case K_FIELD_PLUS: case K_FIELD_MINUS:
        case K_SIMPLE_REVERSE:
            break;
        default: return false;
    }
    const int format = ibm_field_format_at(get_write_row(), get_write_col());
    return ibm_input_cell_at(get_write_row(), get_write_col()) &&
           (format & FMT_SHIFT_CODE) == SHIFT_SELECTOR;
}

// One cell in a direction, wrapping around the screen.
void move_cursor_by(int drow, int dcol) {
    int r = get_write_row();
    int c = get_write_col() + dcol;
    if (c < 1) {
        c = cols();
        --r;
    } else if (c > cols()) {
        c = 1;
        ++r;
    }
    r += drow;
    if (r < 1)
        r = rows();
    else if (r > rows())
        r = 1;
    ibm_set_cursor(r, c);
    ibm_set_cursor_key_flag(true);
}

void previous_input_field() {
    const int row = get_write_row();
    const int col = get_write_col();
    if (ibm_is_unformatted()) {
        ibm_set_cursor(1, ibm_first_column());
        return;
    }
    // The first data cell of the field holding the cursor, when it is an input field.
    auto field_start = [](int r, int c, int* sr, int* sc) {
        const int fa = ibm_field_attribute_cell(r, c);
        if (fa < 0)
            return false;
        int ar = 1, ac = 1;
        cell_to_row_col(fa, &ar, &ac);
        ibm_next_position(ar, ac);
        *sr = typing_position().row;
        *sc = typing_position().col;
        return !(get_attr(fa) & FA_PROTECTED);
    };
    int sr = 0, sc = 0;
    const bool in_input = ibm_input_cell_at(row, col) && field_start(row, col, &sr, &sc);
    if (in_input && (sr != row || sc != col)) {
        ibm_set_cursor(sr, sc);
        return;
    }
    int r = row, c = col;
    const int n = rows() * cols();
    const TypingWalk back(false);
    for (int i = 0; i < n; ++i) {
        back.next(&r, &c);
        const int o = cell_offset(r, c);
        if (!ibm_is_input_cell(get_attr(o), get_ext_a(o)))
            continue;
        int br = r, bc = c;
        back.next(&br, &bc);
        const int before = cell_offset(br, bc);
        if (get_ext_a(before) & EXT_A_ATTRIBUTE_CELL) {
            if (r == row && c == col)
                break;
            ibm_set_cursor(r, c);
            return;
        }
    }
}

// The cursor to a format table entry's first data cell.
void go_to_field_data(int offset) {
    int r = 1, c = 1;
    cell_to_row_col(offset, &r, &c);
    if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) {
        ibm_next_position(r, c);
        r = typing_position().row;
        c = typing_position().col;
    }
    ibm_set_cursor(r, c);
    ibm_update_direction_modes();
}

void tab() {
    if (class_5250()) {
        const int here = cell_offset(get_write_row(), get_write_col());
        const int target = format_table_progression_target(here);
        if (target > 0) {
            go_to_field_data(target);
            return;
        }
    }
    ibm_next_input_field();
    ibm_update_direction_modes();
}

void back_tab() {
    if (class_5250()) {
        const int here = cell_offset(get_write_row(), get_write_col());
        const int source = format_table_progression_source(here);
        if (source > 0) {
            go_to_field_data(source);
            return;
        }
    }
    previous_input_field();
    ibm_update_direction_modes();
}

void newline() {
    int row = get_write_row() % rows() + 1;
    const int first = ibm_first_column();
    int r = row;
    int c = first;
    const int n = rows() * cols();
    const TypingWalk walk;
    for (int i = 0; i < n; ++i) {
        const int o = cell_offset(r, c);
        if (ibm_is_input_cell(get_attr(o), get_ext_a(o))) {
            ibm_set_cursor(r, c);
            ibm_update_direction_modes();
            return;
        }
        walk.next(&r, &c);
    }
    ibm_set_cursor(row, first);
}

void start_of_line() {
    int start = get_write_col();
    ibm_field_start_on_row(get_write_row(), get_write_col(), &start);
    ibm_set_cursor(get_write_row(), start);
}

// One cell after the last non-blank of the field on the row, or the field's last cell.
void end_of_field(bool whole_field) {
    const int row = get_write_row();
    int start = get_write_col();
    ibm_field_start_on_row(row, get_write_col(), &start);
    int last_cell = start;
    int after = start;
    for (int c = start; c <= cols(); ++c) {
        const int o = cell_offset(row, c);
        if (!ibm_is_input_cell(get_attr(o), get_ext_a(o)))
            break;
        last_cell = c;
        const int ch = get_char(o);
        if (ch != 0 && ch != kBlankCode)
            after = c + 1;
    }
    if (whole_field)
        after = std::min(after, last_cell);
    ibm_set_cursor(row, std::min(after, cols()));
}

void auto_reverse() {
    toggle_term_mode(TM_AUTO_REVERSE);
    const int before = get_term_mode(TM_RIGHT_TO_LEFT_TYPING);
    const int now = (on(TM_AUTO_REVERSE) ? 1 : 0) ^ (on(TM_RIGHT_TO_LEFT_SCREEN) ? 1 : 0);
    store_term_mode_value(TM_RIGHT_TO_LEFT_TYPING, now);
    if (now != before && !ibm_cursor_key_flag())
        start_of_line();
}

// The local action of a key; answers an AID (auto enter) or 0.
int local_key(int code) {
    if (refused_in_io_field(code)) {
        ibm_operator_error(IBM_ERR_DATA_NOT_ALLOWED);
        return 0;
    }
    const bool cursor_key = code == K_UP || code == K_DOWN || code == K_LEFT ||
                            code == K_RIGHT || (code >= K_FAST_UP && code <= K_FAST_RIGHT);
    if (!cursor_key)
        ibm_set_cursor_key_flag(false);
    switch (code) {
        case K_UP: move_cursor_by(-1, 0); return 0;
        case K_DOWN: move_cursor_by(1, 0); return 0;
        case K_LEFT: move_cursor_by(0, -1); return 0;
        case K_RIGHT: move_cursor_by(0, 1); return 0;
        case K_FAST_UP: case K_FAST_DOWN: case K_FAST_LEFT: case K_FAST_RIGHT:
            for (int i = 0; i < 3; ++i) {
                if (code == K_FAST_UP)
                    move_cursor_by(-1, 0);
                else if (code == K_FAST_DOWN)
                    move_cursor_by(1, 0);
                else
                    move_cursor_by(0, code == K_FAST_LEFT ? -1 : 1);
            }
            return 0;
        case K_TAB: tab(); return 0;
        case K_BACK_TAB: back_tab(); return 0;
        case K_BACKSPACE: return ibm_backspace();
        case K_INSERT: toggle_term_mode(TM_IBM_INSERT); return 0;
        case K_PAUSE: hook::main_window_command(nullptr, CMD_PAUSE_RECORDING); return 0;
        case K_RECORD: hook::main_window_command(nullptr, CMD_SCRIPT_RECORDING); return 0;
        case K_PLAY: hook::main_window_command(nullptr, CMD_PLAY_RECORDING); return 0;
        case K_DELETE: return ibm_delete_char();
        case K_HOME: {
            const int r = get_write_row();
            const int c = get_write_col();
            ibm_home();
            if (class_5250() && r == get_write_row() && c == get_write_col())
                return aid_record_back;
            return 0;
        }
        case K_CURSOR_HOME: ibm_home(); return 0;
        case K_END:
            if (!on(TM_RIGHT_TO_LEFT_TYPING))
                end_of_field(true);
            return 0;
        case K_RESET: ibm_keyboard_reset(); return 0;
        case K_ERASE_EOF: return ibm_erase_eof();
        case K_ERASE_INPUT:
            ibm_erase_input();
            if (class_5250() && (ibm_field_format_at(get_write_row(), get_write_col()) &
                                 FMT_SHIFT_CODE) == SHIFT_SELECTOR)
                ibm_operator_error(IBM_ERR_DATA_NOT_ALLOWED);
            return 0;
        case K_REVERSE: return std::max(0, ibm_reverse());
        case K_DUP: return std::max(0, ibm_dup());
        case K_AUTO_REVERSE: auto_reverse(); return 0;
        case K_DELETE_WORD: return ibm_delete_word();
        case K_NEWLINE: newline(); return 0;
        case K_CLOSE: return ibm_close_field();
        case K_FIELD_EXIT:
        case K_FIELD_PLUS: return std::max(0, ibm_field_exit(code == K_FIELD_PLUS));
        case K_FIELD_MINUS: return std::max(0, ibm_field_minus());
        case K_HEX:
            store_term_mode_value(mode_hex_entry, get_term_mode(mode_hex_entry) == 0 ? 1 : 0);
            return 0;
        case K_NEXT_WORD: return ibm_next_word();
        case K_PREV_WORD: return ibm_prev_word();
        case K_START_OF_LINE: start_of_line(); return 0;
        case K_END_OF_LINE: end_of_field(false); return 0;
        case K_WRAP: toggle_term_mode(TM_WORD_WRAP); return 0;
        case K_SIMPLE_REVERSE: return ibm_toggle_field_direction();
        default: return 0;
    }
}

int hex_digit(int ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// Hexadecimal entry: the first digit (4-F) and then the second; the byte is typed as EBCDIC.
int hex_input(int ch) {
    const int state = get_term_mode(mode_hex_entry);
    const int d = hex_digit(ch);
    if (state == 1) {
        if (d < 4) {
            ibm_operator_error(IBM_ERR_INVALID_HEX);
            return 0;
        }
        store_term_mode_value(mode_hex_entry, d * 16);
        return 0;
    }
    if (d < 0) {
        ibm_operator_error(IBM_ERR_INVALID_HEX);
        return 0;
    }
    store_term_mode_value(mode_hex_entry, get_setup_value(setup_keep_key_mode) != 0 ? 1 : 0);
    const int byte = state + d;
    if (byte == 0xFF) {
        ibm_operator_error(IBM_ERR_INVALID_HEX);
        return 0;
    }
    return ibm_type_character(byte, kKindEbcdic);
}

// Character mode: keys go to the host one byte at a time.
bool character_mode_key(int code, int kind, int* result) {
    uint8_t bytes[2];
    int n = 1;
    if (code >= 1 && code <= 255) {
        const Convert* cv = convert_object();
        bytes[0] = static_cast<uint8_t>(cv ? convert_code(cv, code, kind, kKindHost) : code);
    } else if (code == K_ENTER || code == K_NEWLINE) {
        bytes[0] = '\r';
        bytes[1] = '\n';
        n = 2;
    } else if (code == K_TAB) {
        bytes[0] = 9;
    } else if (code == K_BACKSPACE) {
        bytes[0] = on(mode_backspace_deletes) ? 127 : 8;
    } else if (code == K_DELETE) {
        bytes[0] = 127;
    } else {
        const Classified k = classify(code);
        if (k.kind != KeyKind::character)
            return false;
        bytes[0] = static_cast<uint8_t>(k.value);
    }
    *result = hook::ibm_send_record(bytes, n, 0);
    return true;
}

void next_row_column_one() {
    int row = get_write_row() + 1;
    if (row > rows()) {
        if (on(mode_character_data)) {
            // Scrolls up one row without saving it to the history.
            const int first = cell_offset(1, 1);
            for (int r = 1; r < rows(); ++r)
                for (int c = 1; c <= cols(); ++c)
                    put_char(first + (r - 1) * (cell_offset(2, 1) - first) + c - 1,
                             get_char(cell_offset(r + 1, c)));
            for (int c = 1; c <= cols(); ++c)
                put_char(cell_offset(rows(), c), 0);
            row = rows();
        } else {
            row = 1;
        }
    }
    ibm_set_cursor(row, 1);
}

void send_aid(int aid) {
    ibm_clear_field_exit_pending();
    ibm_set_cursor_key_flag(false);
    reset_term_mode(TM_IBM_INPUT_INHIBITED);
    reset_term_mode(TM_IBM_INSERT);
    ibm_reset_push_count();
    if (!connected())
        return;
    if (class_5250())
        ibm_5250_read_fields(aid);
    else
        ibm_read_modified(aid);
}

void send_short_read(int key) {
    ibm_clear_field_exit_pending();
    ibm_set_cursor_key_flag(false);
    reset_term_mode(TM_IBM_INPUT_INHIBITED);
    reset_term_mode(TM_IBM_INSERT);
    ibm_reset_push_count();
    if (key == K_SYS_REQ && !(class_5250() && ibm_has_sysreq_text()))
        ibm_clear_typeahead();
    if (key == K_ATTN)
        ibm_clear_typeahead();
    if (!connected())
        return;
    if (class_5250())
        ibm_5250_special_key(key);
    else
        ibm_short_read_key(key);
}

// The selector pen on the field of the cursor.
int cursor_select_at_cursor(int code) {
    const int fa = ibm_cursor_field_attribute();
    if (class_5250() || fa < 0 || !ibm_is_protected_detectable(get_attr(fa)))
        return code == K_PEN_SELECT ? aid_enter_3270 : 0;
    int r = 1, c = 1;
    cell_to_row_col(fa, &r, &c);
    ibm_next_position(r, c);
    const int dr = typing_position().row;
    const int dc = typing_position().col;
    const int designator_cell = cell_offset(dr, dc);
    const int designator = get_char(designator_cell);
    auto set_tag = [fa](bool tag) {
        put_attr(fa, tag ? get_attr(fa) | FA_MDT : get_attr(fa) & ~FA_MDT);
    };
    if (designator == '?' || designator == '>') {
        put_char(designator_cell, designator == '?' ? '>' : '?');
        set_tag(designator == '?');
        put_attr(designator_cell, get_attr(designator_cell) & ~FA_MDT);
        return 0;
    }
    if (designator == '&') {
        set_tag(true);
        return aid_enter_3270;
    }
    if (designator == 0 || designator == kBlankCode) {
        set_tag(true);
        return aid_pen_null;
    }
    return 0;
}

}  // namespace

static const ProcessStateReset reset_keyboard{&reset_keyboard_state};
static const EmulatorStepRegistration typeahead_step{step_ibm_type_ahead, &ibm_alloc_typeahead,
                                                     &ibm_free_typeahead};

// ---- Type-ahead queue

bool ibm_alloc_typeahead() {
    delete[] queue;
    queue = new (std::nothrow) uint32_t[IBM_TYPEAHEAD_MAX + 2];
    queue_count = 0;
    return queue != nullptr;
}

void ibm_free_typeahead() {
    delete[] queue;
    queue = nullptr;
    queue_count = 0;
}

void ibm_clear_typeahead() { queue_count = 0; }

int ibm_push_typeahead(int code, int kind) {
    if (!queue || queue_count >= IBM_TYPEAHEAD_MAX)
        return queue_count;
    queue[queue_count++] = (static_cast<uint32_t>(code) & 0xFFFF) |
                           (static_cast<uint32_t>(kind) << entry_kind_shift);
    return queue_count;
}

int ibm_pop_typeahead() {
    if (!queue || queue_count <= 0)
        return -1;
    const uint32_t entry = queue[0];
    --queue_count;
    std::memmove(queue, queue + 1, static_cast<size_t>(queue_count) * sizeof queue[0]);
    return static_cast<int16_t>(entry & 0xFFFF);
}

int ibm_typeahead_count() { return queue_count; }

void ibm_replay_typeahead() {
    if (!queue)
        return;
    int taken = 0;
    while (taken < queue_count && !keyboard_locked()) {
        const uint32_t entry = queue[taken++];
        const int code = static_cast<int>(entry & 0xFFFF);
        const int kind = static_cast<int>((entry & ~static_cast<uint32_t>(entry_flag_bit)) >>
                                          entry_kind_shift);
        // The key is replayed as typed now, not queued again.
        ibm_key(code, kind);
    }
    if (taken == 0)
        return;
    taken = std::min(taken, queue_count);
    queue_count -= taken;
    std::memmove(queue, queue + taken, static_cast<size_t>(queue_count) * sizeof queue[0]);
}

// ---- Host data flag

bool host_data_in_progress() { return data_in_progress; }
void set_host_data_in_progress() { data_in_progress = true; }
void clear_host_data_in_progress() { data_in_progress = false; }
void ibm_set_host_data_in_progress(bool on_flag) { data_in_progress = on_flag; }

// ---- Keys

void ibm_keyboard_reset() {
    const bool c5 = class_5250();
    if (on(IBM_MODE_NON_SNA_WAIT) || (!c5 && !on(TM_IBM_RECORD_ASSEMBLING)) ||
        (c5 && !on(TM_IBM_SYSTEM_WAIT))) {
        data_in_progress = false;
        reset_term_mode(TM_IBM_INPUT_INHIBITED);
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
        reset_term_mode(TM_IBM_INSERT);
    }
    // "3270-Non-SNA-System-Wait" lets RESET end the system lock too; otherwise that setting
    // would change nothing while the lock holds the keyboard.
    if (!c5 && on(IBM_MODE_NON_SNA_WAIT))
        reset_term_mode(TM_IBM_RECORD_ASSEMBLING);
    ibm_clear_typeahead();
}

int ibm_cursor_select(int code) { return cursor_select_at_cursor(code); }

int ibm_key(int code, int kind) {
    code &= 0xFFFF;
    const int base = code & key_code_mask;
    const bool modified = (code & key_modifier_mask) != 0;

    // Lock test.
    const bool intercept = hook::ehllapi_keystroke_intercept_active();
    if (keyboard_locked() || intercept) {
        const bool passes = !intercept && !modified &&
                            (base == K_RESET || base == K_SYS_REQ || base == K_ATTN);
        if (!passes) {
            if (on(mode_typeahead) || intercept) {
                if (!(intercept && hook::ehllapi_intercept_aid_only() &&
                      !hook::ehllapi_is_aid_key(code)))
                    return ibm_push_typeahead(code, kind);
            }
        }
    }
    // Operator-error lock.
    if (on(TM_IBM_INPUT_INHIBITED) && !(base == K_RESET && !modified)) {
        if (!on(mode_automatic_reset))
            return 0;
        ibm_keyboard_reset();
    }

    DisplayBracketScope bracket;
    hook::begin_screen_update();
    if (ibm_5250_error_line() > 0)
        ibm_5250_reset_error_line();
    hook::ehllapi_note_ps_update();
    ibm_note_key_pressed();
    const int field_before = ibm_cursor_field_attribute();
    int key = modified ? 0 : base;
    int result = 0;
    bool sent = false;

    if (key == K_ENTER && class_5250() && on(mode_check_field_exit) &&
        ibm_field_right_adjust_at(get_write_row(), get_write_col()) != 0 &&
        ibm_field_exit_pending_unfilled()) {
        ibm_operator_error(IBM_ERR_INVALID_FIELD_EXIT);
        hook::end_screen_update();
        return 1;
    }
    if (key == K_TEST && !class_5250())
        key = K_SYS_REQ;

    Classified k = key ? classify(key) : Classified{};
    int aid = 0;
    int short_read = 0;
    int character_mode_result = 0;
    if (key && on(mode_character_data) && on(mode_character_answer) &&
        character_mode_key(key, kind, &character_mode_result)) {
        hook::end_screen_update();
        return character_mode_result;
    }
    switch (k.kind) {
        case KeyKind::character: {
            int ch = k.value;
            if (key >= 256)
                kind = kKindPc2;
            if (get_term_mode(mode_hex_entry) != 0) {
                aid = hex_input(ch);
                break;
            }
            ch = kbd_national_char(ch, kind);
            if (on(TM_IBM_INSERT) && on(TM_WORD_WRAP))
                ibm_wrap_reflow();
            if (!(ibm_word_wrap_active() && ibm_wrap_at_row_end(ch, kind)))
                aid = ibm_type_character(ch, kind);
            ibm_clear_stay_flag();
            break;
        }
        case KeyKind::local:
            if (key == K_FIELD_MARK) {
                aid = ibm_type_character(EBCDIC_FIELD_MARK, kKindEbcdic);
                break;
            }
            if (key == K_PEN_SELECT || key == K_CURSOR_SELECT) {
                aid = cursor_select_at_cursor(key);
                break;
            }
            if (key >= K_SELECT_UP && key <= K_SELECT_RIGHT)
                break;
            reset_term_mode(TM_IBM_INPUT_INHIBITED);
            aid = local_key(key);
            break;
        case KeyKind::aid:
            aid = k.value;
            if (key == K_ENTER && ((!class_5250() && ibm_is_sscp_lu_mode()) ||
                                   (on(mode_character_data) && !on(mode_character_answer))))
                next_row_column_one();
            break;
        case KeyKind::short_read:
            if (key == K_CLEAR && !class_5250())
                ibm_local_clear();
            if (key == K_CLEAR && on(mode_character_data))
                break;
            short_read = key;
            break;
        case KeyKind::none: break;
    }
    if (aid > 0) {
        send_aid(aid);
        sent = true;
    } else if (short_read) {
        send_short_read(short_read);
        sent = true;
    }
    // Field change.
    if (ibm_cursor_field_attribute() != field_before) {
        store_term_mode_flag(TM_IBM_NUMERIC_FIELD, ibm_cursor_in_numeric_field());
        ibm_reset_push_count();
        if (on(TM_IBM_FIELD_REVERSE))
            store_term_mode_off(TM_IBM_FIELD_REVERSE);
        ibm_update_direction_modes();
    }
    // Typeback.
    if (on(mode_typeback)) {
        if (sent) {
            reset_term_mode(TM_SCROLL_LOCK);
            sys_set_receive_pending();
        } else {
            set_term_mode(TM_SCROLL_LOCK);
        }
    }
    repaint_screen();
    hook::end_screen_update();
    return result;
}

bool ibm_is_selector_field_code(int format_byte) {
    return (format_byte & FMT_SHIFT_CODE) == SHIFT_SELECTOR;
}

bool ibm_is_detectable_field_at(int x, int y) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if ((cls != CLASS_IBM_3270 && cls != CLASS_IBM_5250) || !on(TM_IBM_SESSION))
        return false;
    int row = 0, col = 0;
    pixel_to_cell(x, y, &row, &col, 0);
    if (row < 1 || row > rows() || col < 1 || col > cols())
        return false;
    if (cls == CLASS_IBM_5250)
        return ibm_is_selector_field_code(ibm_field_format_at(row, col));
    const int fa = ibm_field_attribute_cell(row, col);
    return fa >= 0 && ibm_is_protected_detectable(get_attr(fa));
}

bool ibm_mouse_input_allowed_at_cursor() {
    return !is_ibm_class(get_term_mode(TM_EMULATION_CLASS)) || !keyboard_locked();
}
