#include "emulations/ibm3151.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "display/key_codes.h"
#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulation_resets.h"
#include "emulations/print_actions.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// Modes of this emulation.
constexpr int mode_13 = 13;
constexpr int mode_newline_return = 41;
constexpr int mode_cr_feeds_line = 315;
constexpr int mode_print_keys_send = 316;
constexpr int mode_317 = 317;
constexpr int mode_send_as_send_line = 318;
constexpr int mode_enter_as_send = 319;

constexpr int setup_national_set = 27;
constexpr Charset_Code set_2 = CS_ASCII;
constexpr Charset_Code set_13 = CS_IBM3151_GRAPHICS;

constexpr int byte_esc = 0x1B;
constexpr int byte_cr = '\r';
constexpr int byte_dc2 = 18;
constexpr int byte_dc4 = 20;
constexpr int byte_dle = 16;

// The codes of the ESC table.
enum Code : int {
    code_home = 183,
    code_next_line = 184,
    code_index = 185,
    code_reverse_index = 186,
    code_set_tab = 187,
    code_clear_tab = 188,
    code_clear_all_tabs = 189,
    code_back_tab = 190,
    code_g0 = 191,
    code_g1 = 192,
    code_print_keys_send_on = 193,
    code_print_keys_send_off = 194,
    code_mode_317_on = 195,
    code_mode_317_off = 196,
    code_nothing_colon = 197,
    code_nothing_semicolon = 198,
    code_nothing_s = 199,
    code_nothing_z = 200,
    code_address = 201,
    code_address_long = 202,
    code_clear_page_and_tabs = 203,
    code_clear_page_and_tabs_2 = 204,
    code_clear_page = 205,
    code_screen_size = 206,
    code_program_edit_key = 207,
    code_reset_edit_key = 208,
    code_reset_edit_keys = 209,
    code_program_function_key = 210,
    code_reset_function_key = 211,
    code_reset_function_keys = 212,
    code_line_single = 215,
    code_line_double_width = 216,
    code_line_kind2 = 217,
    code_line_kind6 = 218,
    code_line_kind3 = 219,
    code_line_kind7 = 220,
    code_ignored_space_9 = 221,
    code_status_space = 222,
    code_keys_9 = 223,
    code_status_excl = 224,
    code_wrap_9 = 225,
    code_status_dq = 226,
    code_send_9 = 227,
    code_status_hash = 228,
    code_ignored_dollar_9 = 229,
    code_status_dollar = 230,
    code_ignored_percent_9 = 231,
    code_status_percent = 232,
    code_ignored_amp_9 = 233,
    code_status_amp = 234,
    code_erase_page_end = 235,
    code_erase_line_end = 236,
    code_attributes = 237,
};

const SeqCodeEntry esc_table[] = {
    {"A", SEQ_VT52_UP},
    {"B", SEQ_VT52_DOWN},
    {"C", SEQ_VT52_RIGHT},
    {"D", SEQ_VT52_LEFT},
    {"H", code_home},
    {"M", code_next_line},
    {" M", code_index},
    {"!M", code_reverse_index},
    {"!L", code_clear_page_and_tabs},
    {"L", code_clear_page_and_tabs_2},
    {"K", code_clear_page},
    {"J", code_erase_page_end},
    {"I", code_erase_line_end},
    {"0", code_set_tab},
    {"1", code_clear_tab},
    {" 1", code_clear_all_tabs},
    {"2", code_back_tab},
    {"Y", code_address},
    {"X", code_address},
    {"y", code_address_long},
    {"Z", code_nothing_z},
    {":", code_nothing_colon},
    {";", code_nothing_semicolon},
    {"!S", code_nothing_s},
    {"*4", code_line_single},
    {"+4", code_line_double_width},
    {",4", code_line_kind2},
    {"-4", code_line_kind6},
    {".4", code_line_kind3},
    {"/4", code_line_kind7},
    {"<", code_g0},
    {">", code_g1},
    {"):", code_print_keys_send_on},
    {");", code_print_keys_send_off},
    {"(:", code_mode_317_on},
    {"(;", code_mode_317_off},
    {"4", code_attributes},
    {" r", code_screen_size},
    {" 9", code_ignored_space_9},
    {"$9", code_ignored_dollar_9},
    {"%9", code_ignored_percent_9},
    {"&9", code_ignored_amp_9},
    {"!9", code_keys_9},
    {"\"9", code_wrap_9},
    {"#9", code_send_9},
    {" 7", code_status_space},
    {"!7", code_status_excl},
    {"\"7", code_status_dq},
    {"#7", code_status_hash},
    {"$7", code_status_dollar},
    {"%7", code_status_percent},
    {"&7", code_status_amp},
    {"+=", code_program_edit_key},
    {"!=", code_program_function_key},
    {"s", code_reset_edit_key},
    {"t", code_reset_function_key},
    {" s", code_reset_edit_keys},
    {" t", code_reset_function_keys},
    // The terminal's own editing keys send these, and hosts use them to edit the screen.
    {"N", SEQ_IBM3151_INSERT_LINE},
    {"O", SEQ_IBM3151_DELETE_LINE},
    {"P", SEQ_IBM3151_INSERT_CHAR},
    {"Q", SEQ_IBM3151_DELETE_CHAR},
    {nullptr, 0},
};

// What runs when a collection ends.
enum Handler : int {
    handler_dle_argument = 775,
    handler_address = 776,
    handler_address_long = 777,
    handler_g0 = 778,
    handler_g1 = 779,
    handler_attributes = 780,
    handler_screen_size = 781,
    handler_screen_size_data = 782,
    handler_ignore = 783,
    handler_keys_9 = 784,
    handler_wrap_9 = 785,
    handler_send_9 = 786,
    handler_reset_edit_key = 787,
    handler_reset_function_key = 788,
    handler_insert_char = 789,
};

constexpr int arg_capacity_max = 15;

// ---- Key banks

constexpr int key_text_size = 64;
constexpr int edit_key_count = 51;
constexpr int function_key_count = 36;

struct KeyName {
    const char* name;
    int code;
};

const KeyName edit_key_names[edit_key_count] = {
    {"!", TK_BACKSPACE}, {"\"", TK_TAB},    {"#", TK_CR},      {"$", 348},
    {"%", TK_INSERT},    {"&", TK_DEL},     {"'", TK_LEFT},    {"(", TK_HOME},
    {")", TK_BACK_TAB},  {"*", TK_UP},      {"+", TK_DOWN},    {",", TK_CLEAR_SCREEN},
    {"-", 352},          {".", TK_RIGHT},   {"/", TK_PRINT},   {"0", 454},
    {"1", TK_HOLD},
    // With Shift.
    {"2", 823}, {"3", 803}, {"4", 822}, {"5", 860}, {"6", 829}, {"7", 842}, {"8", 802},
    {"9", 843}, {":", 887}, {";", 800}, {"<", 801}, {"=", 862}, {">", 864}, {"?", 803},
    {" !", 770}, {" \"", 966}, {" #", 769},
    // With Ctrl.
    {" $", 1335}, {" %", 1334}, {" &", 1338}, {" '", 1372}, {" (", 1341}, {" )", 1354},
    {" *", 1314}, {" +", 1355}, {" ,", 1399}, {" -", 1312}, {" .", 1313}, {" /", 1374},
    {" 0", 1376}, {" 1", 1315}, {" 2", 1282}, {" 3", 1478}, {" 4", 1281},
};

// f1-f12, then with Shift, then with Shift and Ctrl.
constexpr int function_key_codes[3] = {TK_F1, TK_F1 + TK_MOD_SHIFT, TK_F1 + TK_MOD_SHIFT_CTRL};

int function_key_code(int index) { return function_key_codes[index / 12] + index % 12; }

// The name of a function key in key strings ("!" on) and in ESC t ("A" on); the last five of
// each run are SP and a byte.
std::string function_key_name(int index, bool reset_form) {
    const int first = reset_form ? 'A' : '!';
    const int single = 31;
    if (index < single)
        return std::string(1, static_cast<char>(first + index));
    return std::string(1, ' ') + static_cast<char>(first + index - single);
}

struct KeyDefault {
    int code;
    const char* text;
};

const KeyDefault edit_key_defaults[] = {
    {TK_CR, "\r"}, {TK_ENTER, "\r"},
    {296, "0"}, {297, "1"}, {298, "2"}, {299, "3"}, {300, "4"},
    {301, "5"}, {302, "6"}, {303, "7"}, {304, "8"}, {305, "9"},
    {TK_COMMA, ","}, {TK_DECIMAL, "."}, {TK_DIVIDE, "/"}, {TK_MULTIPLY, "*"},
    {TK_MINUS, "-"}, {TK_ADD, "+"}, {335, "\x1b"}, {384, "\n"},
    {TK_UP, "\x1b" "A"}, {TK_DOWN, "\x1b" "B"}, {TK_RIGHT, "\x1b" "C"}, {TK_LEFT, "\x1b" "D"},
    {TK_HOME, "\x1b" "H"}, {TK_TAB, "\t"}, {TK_BACK_TAB, "\x1b" "2"},
    {415, "\x1b\"A"}, {TK_CLEAR_SCREEN, "\x1b" "L\r"}, {352, "\x1b" "I"}, {337, "\x1b" "J"},
    {354, "\x1b" "K"}, {TK_INSERT, "\x1b" "P \b"}, {TK_DEL, "\x1b" "Q"},
    {TK_INSERT_LINE, "\x1b" "N"}, {TK_DELETE_LINE, "\x1b" "O"},
    {454, "\x1b" "U\r"}, {455, "\x1b" "V\r"}, {TK_PRINT, "\x1b" "W\r"}, {770, "\x1b W\r"},
    {456, "\x1b!8\r"}, {457, "\x1b 8\r"}, {348, "\x1b" "8\r"}, {359, "\x1b!8\r"},
    {TK_PA1, "\x1b!m\r"}, {373, "\x1b!n\r"}, {TK_PA3, "\x1b!o\r"},
    {1120, "\x1e"}, {1075, "\x1b"}, {1076, "\x1c"}, {1077, "\x1d"}, {1078, "\x1e"},
    {1079, "\x1f"}, {1080, "\x7f"}, {1115, "\x1b"}, {1117, "\x1d"}, {1116, "\x1c"},
    {1071, "\x1f"}, {1118, "\x1e"}, {1119, "\x1f"}, {62, ">"}, {60, "<"},
};

const char* edit_key_default(int code) {
    for (const KeyDefault& d : edit_key_defaults)
        if (d.code == code)
            return d.text;
    return nullptr;
}

std::string function_key_default(int index) {
    std::string text = "\x1b";
    if (index >= 12)
        text += index >= 24 ? '"' : '!';
    text += static_cast<char>('a' + index % 12);
    text += '\r';
    return text;
}

struct KeyBanks {
    char edit[edit_key_count][key_text_size] = {};
    char function[edit_key_count][key_text_size] = {};
};

// ---- State

struct Ibm3151State {
    int state = 0;
    int handler = 0;
    int capacity = 0;
    char args[arg_capacity_max + 1] = {};
    int count = 0;
    std::unique_ptr<KeyBanks> banks;
};

Ibm3151State st;

void reset_state() { st = Ibm3151State{}; }

const ProcessStateReset reset_ibm3151{&reset_state};

bool on(int mode) { return is_term_mode_on(mode); }

// ---- Collectors

void begin_collect(int collector, int handler, int capacity) {
    st.state = collector;
    st.handler = handler;
    st.capacity = std::min(std::max(capacity, 1), arg_capacity_max);
    st.count = 0;
    st.args[0] = 0;
    set_escape_pending();
}

bool collection_done(int collector, int byte) {
    if (st.count >= st.capacity)
        return true;
    if (collector == IBM3151_COLLECT_TO_LETTER)
        return (byte & 0x40) != 0;
    if (collector == IBM3151_COLLECT_TO_NONBLANK)
        return byte != ' ';
    return false;
}

// Argument n (from 0), 0 when fewer were collected.
int arg(int n) { return n < st.count ? static_cast<unsigned char>(st.args[n]) : 0; }

// ---- Actions

void clear_page() {
    erase_kind(erase_kind_all, page_first_cell(get_active_page()),
               page_last_cell(get_active_page()));
    cursor_home();
    clear_cur_attr();
}

// A cursor-address byte: its value above 31, at least 1 and at most limit.
int address_value(int b, int limit) {
    b &= 0x7F;
    return b <= 32 ? 1 : std::min(b - 31, limit);
}

void cursor_address() {
    move_cursor(address_value(arg(0), get_screen_rows()), address_value(arg(1), get_screen_cols()));
}

void cursor_address_long() {
    const int high = arg(0) & 0x1F;
    const int low = arg(1) & 0x1F;
    const int row = (high == 0 && low == 0) ? 1 : (((arg(0) << 5) & 0x3FF) | low) + 1;
    const int col = (arg(2) & 0x1F) * 32 + (arg(3) & 0x1F) + 1;
    move_cursor(std::min(row, get_screen_rows()), std::min(col, get_screen_cols()));
}

void select_attributes() {
    const int a = arg(0);
    if ((a & 0x60) == 0 || (a & 0x60) == 0x60)
        return;
    int bits = 0;
    if (a & 0x01)
        bits |= 0x02;
    if (a & 0x02)
        bits |= 0x04;
    if (a & 0x04)
        bits |= 0x01;
    if (a & 0x08)
        bits |= 0x08;
    if (a & 0x10)
        bits |= 0x10;
    const int mode = st.count > 1 ? arg(1) & 0x1F : 0;
    const int current = get_cur_attr();
    const int high = current & ~0x1F;
    switch (mode) {
        case 0: cur_attr(high | bits); break;
        case 1: cur_attr(current | bits); break;
        case 2: cur_attr(high | (current & bits)); break;
        default: break;
    }
}

void screen_size_follow_up() {
    switch (arg(0)) {
        case '!': begin_collect(IBM3151_COLLECT_FIXED, handler_screen_size_data, 5); break;
        case '"': begin_collect(IBM3151_COLLECT_FIXED, handler_ignore, 10); break;
        case '#': begin_collect(IBM3151_COLLECT_FIXED, handler_ignore, 15); break;
        default: break;
    }
}

void screen_size_data() {
    int rows = 0;
    switch (arg(2)) {
        case '8': rows = 24; break;
        case '9': rows = 25; break;
        case 'J': rows = 42; break;
        case 'K': rows = 43; break;
        default: return;
    }
    int cols = 0;
    if (arg(3) == '"' && arg(4) == 'P')
        cols = 80;
    else if (arg(3) == '$' && arg(4) == 'D')
        cols = 132;
    else
        return;
    // The buffer must hold the new page.
    if (rows > get_buffer_lines() || cols > get_line_stride())
        return;
    bool changed = false;
    if (rows != get_screen_rows()) {
        set_screen_rows(rows);
        set_view_rows(rows);
        set_scroll_region(1, rows);
        if (get_cursor_row() > rows)
            move_cursor_row(rows);
        changed = true;
    }
    if (cols != get_screen_cols()) {
        set_screen_cols(cols);
        changed = true;
    }
    if (changed)
        apply_column_count();
}

void insert_char_argument() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    insert_chars(1);
    const int b = arg(0) & 0x7F;
    const uint8_t byte = static_cast<uint8_t>(b < 0x20 || b == 0x7F ? ' ' : b);
    write_cells(row, col, &byte, 1);
    hook::repaint_cells(row, col, 1, 1, false);
    if (col < get_screen_cols())
        move_cursor_col(col + 1);
}

void run_handler(int handler) {
    switch (handler) {
        case handler_dle_argument:
            if (arg(0) == byte_dc2)
                set_term_mode_value(TM_PRINT_STATE, 2);
            else if (arg(0) == byte_dc4)
                set_term_mode_value(TM_PRINT_STATE, 0);
            break;
        case handler_address: cursor_address(); break;
        case handler_address_long: cursor_address_long(); break;
        case handler_g0: designate_charset(0, arg(0) == 'A' ? set_13 : set_2); break;
        case handler_g1:
            if (arg(0) == '@')
                designate_charset(1, set_2);
            else if (arg(0) == 'A')
                designate_charset(1, set_13);
            else if (arg(0) >= 'B' && arg(0) <= 'D')
                designate_charset(1, get_setup_value(setup_national_set));
            break;
        case handler_attributes: select_attributes(); break;
        case handler_screen_size: screen_size_follow_up(); break;
        case handler_screen_size_data: screen_size_data(); break;
        case handler_keys_9:
            change_term_mode(mode_enter_as_send, (arg(0) & 0x02) == 0);
            if (st.count > 1)
                change_term_mode(mode_newline_return, (arg(1) & 0x02) == 0);
            break;
        case handler_wrap_9:
            change_term_mode(TM_AUTOWRAP, (arg(0) & 0x04) != 0);
            change_term_mode(mode_cr_feeds_line, (arg(0) & 0x02) != 0);
            change_term_mode(mode_newline_return, (arg(0) & 0x01) != 0);
            break;
        case handler_send_9: change_term_mode(mode_send_as_send_line, (arg(0) & 0x08) != 0); break;
        case handler_reset_edit_key:
        case handler_reset_function_key: {
            const bool edit = handler == handler_reset_edit_key;
            if (!st.banks)
                break;
            const std::string name(st.args, static_cast<size_t>(st.count));
            for (int i = 0; i < (edit ? edit_key_count : function_key_count); ++i) {
                const bool match = edit ? name == edit_key_names[i].name
                                        : name == function_key_name(i, true);
                if (match)
                    (edit ? st.banks->edit : st.banks->function)[i][0] = 0;
            }
            break;
        }
        case handler_insert_char: insert_char_argument(); break;
        default: break;
    }
}

// ---- Status replies: ESC, the query's intermediate, "7", the data, CR. They go out like the
// ANSI reports: never echoed, and nothing while offline (echoed, a reply would be its own query).
void send_status(char intermediate, const std::string& data) {
    std::string reply = {static_cast<char>(byte_esc), intermediate, '7'};
    reply += data;
    reply += static_cast<char>(byte_cr);
    term_send_no_echo(reinterpret_cast<const uint8_t*>(reply.data()),
                      static_cast<int>(reply.size()), true);
}

void status_reply(int code) {
    switch (code) {
        case code_status_space: send_status(' ', "A"); break;
        case code_status_excl:
            send_status('!', std::string(1, on(mode_enter_as_send) ? '(' : ' ') +
                                 (on(mode_newline_return) ? 'H' : 'J'));
            break;
        case code_status_dq: {
            int b = 0x20 + 8;
            if (on(TM_AUTOWRAP))
                b += 4;
            if (on(mode_cr_feeds_line))
                b += 2;
            if (on(mode_newline_return))
                b += 1;
            send_status('"', std::string(1, static_cast<char>(b)) + 'L');
            break;
        }
        case code_status_hash: send_status('#', on(mode_send_as_send_line) ? "L" : "D"); break;
        case code_status_dollar: send_status('$', ".3!D"); break;
        case code_status_percent: send_status('%', ".# @"); break;
        case code_status_amp: send_status('&', "  @"); break;
        default: break;
    }
}

// ---- Keys

void ensure_banks() {
    if (!st.banks)
        st.banks = std::make_unique<KeyBanks>();
}

void store_text(char* slot, const char* text, int length) {
    const int n = std::min(length, key_text_size - 1);
    std::memcpy(slot, text, static_cast<size_t>(std::max(n, 0)));
    slot[std::max(n, 0)] = 0;
}

const char* programmed_text(int code) {
    if (!st.banks)
        return "";
    const int number = code & TK_BASE_MASK;
    if (number >= TK_F1 && number <= TK_F12) {
        for (int i = 0; i < function_key_count; ++i)
            if (function_key_code(i) == code && st.banks->function[i][0])
                return st.banks->function[i];
        return "";
    }
    for (int i = 0; i < edit_key_count; ++i)
        if (edit_key_names[i].code == code && st.banks->edit[i][0])
            return st.banks->edit[i];
    return "";
}

void send_text(const std::string& text) { term_send_string(text.c_str(), false); }

void send_byte(int b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    term_send(&byte, 1, false);
}

void character_key(int number, int modifiers, int shift) {
    const int del = 0x7F;
    const int bs = 0x08;
    if (modifiers == TK_MOD_CTRL) {
        if (number == TK_BACKSPACE)
            send_byte(on(TM_BACKSPACE_DELETE) ? bs : del);
        else if (number == '2')
            send_byte(0);
        else if (number >= 'a' && number <= 'z')
            send_byte(number - 'a' + 1);
        return;
    }
    if (modifiers != 0)
        return;
    if (number == TK_BACKSPACE) {
        send_byte(on(TM_BACKSPACE_DELETE) ? del : bs);
        return;
    }
    if (number > 0 && number < 256)
        send_byte(kbd_national_char(number, shift));
}

}  // namespace

// ---- Host bytes

void ibm3151_host_char(int state_or_byte, int byte) {
    if (state_or_byte >= IBM3151_COLLECT_FIXED && state_or_byte <= IBM3151_COLLECT_TO_NONBLANK) {
        if (st.state != state_or_byte)
            return;
        clear_escape_pending();
        if (st.count < arg_capacity_max)
            st.args[st.count++] = static_cast<char>(byte);
        if (!collection_done(state_or_byte, byte & 0xFF)) {
            set_escape_pending();
            return;
        }
        st.args[st.count] = 0;
        st.state = 0;
        run_handler(st.handler);
        return;
    }
    switch (state_or_byte) {
        case 7: ctl_bell(); break;
        case 8: ctl_backspace(); break;
        case 9: ctl_tab(); break;
        case 10:
        case 11:
        case 12: ctl_linefeed(); break;
        case 13:
            ctl_carriage_return();
            if (on(mode_cr_feeds_line))
                ctl_index();
            break;
        case 14:
            ctl_shift_out();
            clear_escape_pending();
            break;
        case 15:
            ctl_shift_in();
            clear_escape_pending();
            break;
        // The argument byte of DLE is the whole sequence: nothing is held after it.
        case byte_dle: begin_collect(IBM3151_COLLECT_FIXED, handler_dle_argument, 1); break;
        case byte_esc: ansi_host_char(byte_esc); break;
        default: break;
    }
}

int ibm3151_pending_lead() { return st.state; }

int ibm3151_arg_length() { return st.count; }

const SeqCodeEntry* ibm3151_esc_table() { return esc_table; }

void ibm3151_esc_action(int code) {
    switch (code) {
        case code_home: cursor_home(); break;
        case code_next_line: ctl_next_line(); break;
        case code_index: ctl_index(); break;
        case code_reverse_index: ctl_reverse_index(); break;
        case code_clear_page_and_tabs:
        case code_clear_page_and_tabs_2:
            clear_page();
            clear_all_tabs();
            break;
        case code_clear_page: clear_page(); break;
        case code_erase_page_end:
            erase_kind(erase_kind_all, cursor_cell_offset(), page_last_cell(get_active_page()));
            break;
        case code_erase_line_end:
            erase_kind(erase_kind_all, cursor_cell_offset(), cursor_row_last_cell());
            break;
        case code_set_tab: ctl_set_tab(); break;
        case code_clear_tab: ctl_clear_tab(); break;
        case code_clear_all_tabs: clear_all_tabs(); break;
        case code_back_tab: ctl_back_tab(); break;
        case code_address: begin_collect(IBM3151_COLLECT_FIXED, handler_address, 2); break;
        case code_address_long:
            begin_collect(IBM3151_COLLECT_FIXED, handler_address_long, 4);
            break;
        case code_line_single: line_size_single(); break;
        case code_line_double_width: line_size_double_width(); break;
        case code_line_kind2: line_size_kind2(); break;
        case code_line_kind6: line_size_kind6(); break;
        case code_line_kind3: line_size_kind3(); break;
        case code_line_kind7: line_size_kind7(); break;
        case code_g0: begin_collect(IBM3151_COLLECT_FIXED, handler_g0, 1); break;
        case code_g1: begin_collect(IBM3151_COLLECT_FIXED, handler_g1, 1); break;
        case code_print_keys_send_on: set_term_mode(mode_print_keys_send); break;
        case code_print_keys_send_off: reset_term_mode(mode_print_keys_send); break;
        case code_mode_317_on: set_term_mode(mode_317); break;
        case code_mode_317_off: reset_term_mode(mode_317); break;
        case code_attributes:
            begin_collect(IBM3151_COLLECT_TO_LETTER, handler_attributes, 2);
            break;
        case code_screen_size: begin_collect(IBM3151_COLLECT_FIXED, handler_screen_size, 1); break;
        case code_ignored_space_9:
        case code_ignored_dollar_9:
        case code_ignored_percent_9:
        case code_ignored_amp_9:
            begin_collect(IBM3151_COLLECT_TO_LETTER, handler_ignore, 7);
            break;
        case code_keys_9: begin_collect(IBM3151_COLLECT_TO_LETTER, handler_keys_9, 7); break;
        case code_wrap_9: begin_collect(IBM3151_COLLECT_TO_LETTER, handler_wrap_9, 7); break;
        case code_send_9: begin_collect(IBM3151_COLLECT_TO_LETTER, handler_send_9, 7); break;
        case code_status_space:
        case code_status_excl:
        case code_status_dq:
        case code_status_hash:
        case code_status_dollar:
        case code_status_percent:
        case code_status_amp: status_reply(code); break;
        case code_program_edit_key: seq_begin_string(STRING_IBM3151_EDIT_KEYS, false); break;
        case code_program_function_key:
            seq_begin_string(STRING_IBM3151_FUNCTION_KEYS, false);
            break;
        case code_reset_edit_key:
            begin_collect(IBM3151_COLLECT_TO_NONBLANK, handler_reset_edit_key, 2);
            break;
        case code_reset_function_key:
            begin_collect(IBM3151_COLLECT_TO_NONBLANK, handler_reset_function_key, 2);
            break;
        case code_reset_edit_keys:
            if (st.banks)
                for (auto& text : st.banks->edit)
                    text[0] = 0;
            break;
        case code_reset_function_keys:
            if (st.banks)
                for (auto& text : st.banks->function)
                    text[0] = 0;
            break;
        case SEQ_IBM3151_INSERT_LINE: insert_lines(1); break;
        case SEQ_IBM3151_DELETE_LINE: delete_lines(1); break;
        case SEQ_IBM3151_INSERT_CHAR:
            begin_collect(IBM3151_COLLECT_FIXED, handler_insert_char, 1);
            break;
        case SEQ_IBM3151_DELETE_CHAR: delete_chars(1); break;
        default: break;
    }
}

void ibm3151_store_key_string(int kind, const char* text, int length) {
    if (!text || length < 1)
        return;
    const int name_length = (text[0] == ' ' && length >= 2) ? 2 : 1;
    const std::string name(text, static_cast<size_t>(name_length));
    const char* key_text = text + name_length;
    const int key_length = length - name_length;
    if (kind == STRING_IBM3151_EDIT_KEYS) {
        for (int i = 0; i < edit_key_count; ++i) {
            if (name != edit_key_names[i].name)
                continue;
            const char* def = edit_key_default(edit_key_names[i].code);
            if (def && std::string(key_text, static_cast<size_t>(key_length)) == def) {
                if (st.banks)
                    st.banks->edit[i][0] = 0;
                return;
            }
            ensure_banks();
            store_text(st.banks->edit[i], key_text, key_length);
            return;
        }
        return;
    }
    if (kind != STRING_IBM3151_FUNCTION_KEYS)
        return;
    for (int i = 0; i < function_key_count; ++i) {
        if (name != function_key_name(i, false))
            continue;
        ensure_banks();
        store_text(st.banks->function[i], key_text, key_length);
        return;
    }
}

const char* ibm3151_programmed_key(int code) { return programmed_text(code); }

void ibm3151_key(int code, int shift) {
    int key = code;
    const int modifiers = code & ~TK_BASE_MASK;
    const int number = code & TK_BASE_MASK;
    if (number > 256) {
        auto with = [&](int base) { return modifiers | base; };
        if (number == TK_ENTER && on(mode_enter_as_send))
            key = with(348);
        const int n = key & TK_BASE_MASK;
        if (n == 348 && on(mode_send_as_send_line))
            key = with(456);
        else if (n == 456 && on(mode_send_as_send_line))
            key = with(348);
        const int print_key = key & TK_BASE_MASK;
        if ((print_key == TK_PRINT || print_key == 454 || print_key == 455) &&
            (!on(mode_print_keys_send) || !on(TM_TERMINAL_ONLINE))) {
            if (print_key == TK_PRINT)
                print_screen_or_selection();
            else if (print_key == 454)
                print_cursor_line();
            return;
        }
    }
    const char* programmed = programmed_text(key);
    if (*programmed) {
        term_send_string(programmed, false);
        return;
    }
    const int key_number = key & TK_BASE_MASK;
    if (key_number >= TK_F1 && key_number <= TK_F12) {
        for (int i = 0; i < function_key_count; ++i)
            if (function_key_code(i) == key) {
                send_text(function_key_default(i));
                return;
            }
    } else if (const char* def = edit_key_default(key)) {
        send_text(def);
        return;
    }
    character_key(key & TK_BASE_MASK, key & ~TK_BASE_MASK, shift);
}

void ibm3151_reset() {
    vt_reset();
    st.state = 0;
    st.count = 0;
    clear_escape_pending();
    ctl_shift_in();
    reset_term_mode(mode_13);
    store_term_mode_on(mode_cr_feeds_line);
    store_term_mode_off(mode_print_keys_send);
    store_term_mode_off(mode_317);
    reset_term_mode(TM_PAGE_MODE);
    set_term_mode(TM_PAGE_COUPLING);
    charset_reset_default();
}
