#include "emulations/hp_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "emulations/hp_common.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_link.h"
#include "emulations/hp_memory.h"
#include "emulations/hp_modes.h"
#include "emulations/hp_transmit.h"
#include "engine/controls.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/line_edit.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/emulator.h"
#include "settings/process_state.h"

namespace {

constexpr int ESC = 0x1B;

// The states; 0 is idle.
enum State : int {
    st_idle = 0,
    st_esc = 300,
    st_paren = 301,
    st_paren_8 = 302,
    st_rparen = 303,
    st_amp = 304,
    st_amp_a = 305,
    st_amp_d = 306,
    st_amp_d_secure = 307,
    st_amp_f = 308,
    st_amp_f_m = 309,
    st_amp_f_m_choice = 310,
    st_amp_f_m_number = 311,
    st_amp_f_p_number = 312,
    st_amp_f_p_match = 313,
    st_amp_k = 317,
    st_amp_k_letter = 318,
    st_amp_k_j = 319,
    st_amp_o = 320,
    st_amp_p = 321,
    st_amp_p_number = 322,
    st_amp_q_group = 323,
    st_amp_q_e = 324,
    st_amp_q_page = 325,
    st_amp_q_value = 326,
    st_amp_s = 327,
    st_amp_s_letter = 328,
    st_amp_v = 329,
    st_amp_w = 330,
    st_amp_k_second_digit = 341,
    st_amp_w_number = 340,
    st_amp_x = 342,
    st_amp_x_letter = 343,
    st_star = 346,
    st_star_d = 347,
    st_star_d_digit = 348,
    st_star_s = 350,
    st_star_y = 351,
    st_amp_f_text = 352,
    st_amp_j = 353,
    st_amp_j_message = 354,
    st_signed = 356,
    st_relabs = 357,
    st_text = 359,
    st_unsigned = 360,
    st_match = 361,
    st_bytes = 362,
    st_deferred_block = 363,
    st_deferred_primary = 364,
    st_deferred_secondary = 365,
    st_esc_hash = 366,
};

// A number's digits are taken while the value stays below this bound; further digits are
// counted only, so no value can overflow.
constexpr int value_digit_bound = 100000000;

// Connection type of NS/VT, which never waits for a byte after a status request.
constexpr int comm_type_nsvt = 3;
constexpr int session_param_comm_type = 0;

// Colour pairs of ESC & v (foreground in the low nibble, background in the high one).
constexpr int colour_pairs[8] = {0x03, 0x05, 0x0D, 0x0F, 0x09, 0x07, 0x0B, 0xF0};

// Device flags of ESC & p.
constexpr int device_printer = 1;
constexpr int device_display = 2;
constexpr int print_state_transparent = 2;
constexpr int transparent_print_max = 256;

// Paths of ESC & w after the "w".
struct WPath {
    const char* bytes;
    int action;
};
enum WAction : int { w_cols_132 = 1, w_cols_80, w_keys_on, w_keys_off };
constexpr WPath w_paths[] = {
    {"6f132X", w_cols_132}, {"6f80X", w_cols_80}, {"13F", w_keys_on}, {"12F", w_keys_off}};

struct Parser {
    int state = st_idle;
    int next = 0;
    int final_byte = 0;
    int value = 0;
    int sign = 0;
    int count = 0;
    int capacity = 0;
    int end_byte = 0;
    char text[HP_TEXT_CAPACITY + 1] = {};
    char match[16] = {};
    int match_length = 0;
    int selector = -1;
    // ESC & a
    int param_number = 1;
    int first_final = 0;
    HpAddress address;
    // ESC & q
    int group = 0;
    int page = 0;
    // ESC & p
    int device_flags = 0;
    int default_device_flags = device_printer;
    bool armed = false;
    int print_count = -1;
    int print_end = -1;
    // ESC & f
    int key_attribute = 0;
    int key = 1;
    int label_length = 0;
    int string_length = 1;
    bool given[4] = {};
    bool fields_in_use = false;
    bool first_key_param = true;
    // ESC & j L
    int message_left = 0;
    // ESC & w
    char w_path[8] = {};
    int w_length = 0;
    // ESC * d
    int d_digit = 0;
};
Parser p;

void reset_parser() { p = Parser{}; }

bool on(int mode) { return hp_on(mode); }

// Hands a byte back to the engine as one received byte; an ESC starts a new sequence.
void pass_back(int byte) {
    if (byte == ESC) {
        hp_set_state(st_esc);
        return;
    }
    emulate_host_char(byte);
}

bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_lower(int b) { return b >= 'a' && b <= 'z'; }
bool is_upper(int b) { return b >= 'A' && b <= 'Z'; }
int to_upper(int b) { return is_lower(b) ? b - 0x20 : b; }

void add_digit(int b) {
    if (p.value < value_digit_bound)
        p.value = p.value * 10 + (b - '0');
    ++p.count;
}

void finish(int b) {
    p.final_byte = b;
    p.state = st_idle;
    hp_run_state(p.next, 0);
}

// ---- Replies

// Three digits, right-aligned with zeros; 1000 and more as 000.
std::string three_digits(int v) {
    if (v < 0 || v >= 1000)
        v = 0;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", v);
    return buf;
}

void send_reply(int kind, std::string text, bool terminator) {
    // Room for the terminator's bytes.
    char buffer[64] = {};
    const int n = static_cast<int>(std::min(text.size(), sizeof buffer - 4));
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    int length = n;
    if (terminator)
        length = hp_link().reply_terminator(buffer, n, false, true);
    hp_link().send_with_handshake(kind, buffer, length);
}

bool replies_at_once() {
    return on(TM_HP_BLOCK) || hook::get_session_param(session_param_comm_type) == comm_type_nsvt;
}

// ---- ESC & a

void amp_a_number() {
    const int f = p.final_byte;
    const int lower = std::tolower(f);
    // A letter without a number, and a refused axis, are passed over.
    bool take = p.count > 0;
    if (take && p.param_number >= 2) {
        const int first = std::tolower(p.first_final);
        if ((first == 'c' && lower == 'c') ||
            ((first == 'r' || first == 'y') && (lower == 'r' || lower == 'y')))
            take = false;
    }
    if (take && lower == 'y' && p.sign != 0)
        take = false;
    if (take) {
        switch (lower) {
            case 'c':
                p.address.col = p.value;
                p.address.col_kind = p.sign != 0 ? hp_col_relative : hp_col_absolute;
                break;
            case 'r':
                p.address.row = p.value;
                p.address.row_kind = p.sign != 0 ? hp_row_relative : hp_row_absolute;
                break;
            case 'y':
                p.address.row = p.value;
                p.address.row_kind = hp_row_screen;
                break;
            default:
                if (f == 'D' && (p.value == 1 || p.value == 2)) {
                    hp_link().set_reverse_entry(p.value == 2);
                    hp_link().set_push_mode(p.value == 2);
                }
                return;
        }
        if (p.param_number == 1)
            p.first_final = f;
    }
    if (lower != 'c' && lower != 'r' && lower != 'y')
        return;
    if (is_lower(f)) {
        ++p.param_number;
        hp_param_relabs(st_amp_a);
    } else if (p.address.row_kind != hp_row_none || p.address.col_kind != hp_col_none) {
        hp_cursor_address(p.address);
    }
}

// ---- ESC & f

void amp_f_reset() {
    p.key_attribute = 0;
    p.key = 1;
    p.label_length = 0;
    p.string_length = 1;
    std::fill(std::begin(p.given), std::end(p.given), false);
    p.fields_in_use = false;
    p.first_key_param = true;
}

void amp_f_define() {
    const char* text = hp_param_text_buffer();
    const int n = static_cast<int>(std::strlen(text));
    const int label_n = std::min(n, p.label_length);
    const std::string label(text, static_cast<size_t>(label_n));
    const std::string string(text + label_n, static_cast<size_t>(n - label_n));
    hp_link().define_user_key(p.key, p.key_attribute, label, string);
}

void amp_f_text() {
    const int capacity =
        p.string_length >= 1 ? p.label_length + p.string_length : p.label_length;
    if (capacity <= 0) {
        p.text[0] = 0;
        amp_f_define();
        return;
    }
    hp_param_text(st_amp_f_text, 0, capacity);
}

bool amp_f_field(int letter, int v) {
    switch (letter) {
        case 'a':
            if (!p.given[0])
                p.key_attribute = v >= 0 && v <= 3 ? v : 0;
            p.given[0] = true;
            return true;
        case 'k':
            if (!p.given[1])
                p.key = v >= 1 && v <= 8 ? v : 1;
            p.given[1] = true;
            return true;
        case 'd':
            if (!p.given[2])
                p.label_length = std::clamp(v, 0, HP_LABEL_CAPACITY);
            p.given[2] = true;
            return true;
        case 'l':
            if (!p.given[3])
                p.string_length = v < -1 ? 0 : std::min(v, HP_KEY_STRING_CAPACITY);
            p.given[3] = true;
            return true;
        default: return false;
    }
}

void amp_f_number() {
    const int f = p.final_byte;
    const int v = p.value;
    const bool first = p.first_key_param;
    p.first_key_param = false;
    if (first && p.count == 0) {
        if (f == 'R')
            set_term_mode_value(hp_mode_pad_tab, 0);
        return;
    }
    if (f == ESC && !p.fields_in_use) {
        pass_back(f);
        return;
    }
    const int letter = std::tolower(f);
    if (amp_f_field(letter, v)) {
        p.fields_in_use = true;
        if (is_lower(f))
            hp_param_signed(st_amp_f);
        else
            amp_f_text();
        return;
    }
    if (p.fields_in_use) {
        if (is_lower(f))
            hp_param_signed(st_amp_f);
        else
            amp_f_text();
        return;
    }
    switch (f) {
        case 'E':
            if (v != -1)
                hp_softkey_press(v, true);
            break;
        case 'M':
            if (v == 1)
                hp_param_match(st_amp_f_m, "149P<", 5);
            break;
        case 'P':
            if (v == 211)
                hp_param_match(st_amp_f_p_match, "<!", 2);
            break;
        default:
            if (is_lower(f))
                hp_param_signed(st_amp_f);
            break;
    }
}

// ---- ESC & k, ESC & s, ESC & x

void amp_k_letter(int b) {
    const int d = p.selector;
    const int letter = to_upper(b);
    if (b == ESC) {
        pass_back(b);
        return;
    }
    if (d == 2 || (d == 1 && letter == 'S')) {
        if (is_lower(b))
            hp_set_state(st_amp_k);
        return;
    }
    switch (letter) {
        case 'A': hp_set_mode_by_digit(hp_mode_auto_line_feed, d); break;
        case 'B':
            if (d == 0)
                hp_link().leave_block_mode();
            else if (d == 1)
                hp_link().enter_block_mode();
            break;
        case 'C': hp_set_mode_by_digit(hp_mode_upper_case, d); break;
        case 'D': hp_set_mode_by_digit(TM_WARNING_BELL, d); break;
        case 'I': hp_set_mode_by_digit(hp_mode_k_i, d); break;
        case 'J':
            if (d == 0 || d == 1)
                set_term_mode_value(hp_mode_214, d == 0 ? 60 : 50);
            break;
        case 'L': hp_set_mode_by_digit(TM_LOCAL_ECHO, d); break;
        case 'M': hp_set_mode_by_digit(TM_HP_MODE_229, d); break;
        case 'N': hp_set_mode_by_digit(hp_mode_strap_b, d); break;
        case 'P': hp_set_mode_by_digit(hp_mode_caps_typed, d); break;
        case 'Q': hp_set_mode_by_digit(hp_mode_key_click, d); break;
        case 'R': hp_set_mode_by_digit(TM_TERMINAL_ONLINE, d); break;
        case '[': hp_set_mode_by_digit(TM_SMOOTH_SCROLL, d); break;
        case '\\':
            if (d == 0) {
                set_term_mode_value(TM_EMULATION_CLASS, 16);
            } else if (d == 1) {
                hp_link().leave_block_mode();
                set_term_mode_value(TM_EMULATION_CLASS, 0);
            }
            return;
        case ']': hp_set_mode_by_digit(hp_mode_key_442, d); break;
        default: break;
    }
    if (is_lower(b))
        hp_set_state(st_amp_k);
}

void amp_s_letter(int b) {
    const int d = p.selector;
    switch (to_upper(b)) {
        case 'A': hp_set_mode_by_digit(hp_mode_strap_a, d); break;
        case 'B': hp_set_mode_by_digit(hp_mode_strap_b, d); break;
        case 'C':
            hp_set_mode_by_digit(TM_AUTOWRAP, 1 - d);
            hp_set_mode_by_digit(hp_mode_autowrap_2, 1 - d);
            break;
        case 'D': hp_set_mode_by_digit(hp_mode_strap_d, d); break;
        case 'G': hp_set_mode_by_digit(hp_mode_strap_g, d); break;
        case 'H': hp_set_mode_by_digit(hp_mode_strap_h, d); break;
        case 'Z': hp_set_mode_by_digit(hp_mode_strip_c1, d); break;
        default:
            if (b == ESC)
                pass_back(b);
            return;
    }
    if (is_lower(b))
        hp_set_state(st_amp_s);
}

// ---- ESC & p

void amp_p_letter(int b) {
    const int n = p.selector;
    switch (b) {
        case 'd':
        case 'D':
            if (n == 4)
                p.device_flags |= device_printer;
            else if (n == 3)
                p.device_flags |= device_display;
            if (b == 'D')
                p.default_device_flags = p.device_flags;
            break;
        case 'p':
            if (n >= 0 && n <= 127)
                p.print_end = n;
            break;
        case 'C':
            if (p.print_end >= 0 && n == 20)
                p.armed = true;
            else
                p.print_end = -1;
            break;
        case 'W':
            if (n <= 0) {
                p.print_count = transparent_print_max;
                p.print_end = '\n';
            } else {
                p.print_count = std::min(n, transparent_print_max);
                p.print_end = -1;
            }
            p.armed = true;
            break;
        default: break;
    }
    p.selector = -1;
    if (is_lower(b)) {
        hp_set_state(st_amp_p);
        return;
    }
    if (p.device_flags == 0)
        p.device_flags = p.default_device_flags;
    if (p.armed && (p.device_flags & device_printer))
        set_term_mode_value(TM_PRINT_STATE, print_state_transparent);
    p.armed = false;
}

// ---- ESC & w

void amp_w_byte(int b) {
    if (b == ESC && (p.w_length == 0 || (p.w_length == 2 && p.w_path[0] == '6'))) {
        pass_back(b);
        return;
    }
    if (p.w_length == 0 && b == '5') {
        hp_param_unsigned(st_amp_w_number);
        return;
    }
    if (p.w_length >= static_cast<int>(sizeof p.w_path) - 1)
        return;
    p.w_path[p.w_length++] = static_cast<char>(b);
    p.w_path[p.w_length] = 0;
    for (const WPath& path : w_paths) {
        if (std::strcmp(path.bytes, p.w_path) == 0) {
            switch (path.action) {
                case w_cols_132: hp_set_columns(132); break;
                case w_cols_80: hp_set_columns(80); break;
                case w_keys_on: set_term_mode(hp_mode_wide_keys); break;
                case w_keys_off: reset_term_mode(hp_mode_wide_keys); break;
                default: break;
            }
            return;
        }
    }
    for (const WPath& path : w_paths) {
        if (std::strncmp(path.bytes, p.w_path, static_cast<size_t>(p.w_length)) == 0) {
            hp_set_state(st_amp_w);
            return;
        }
    }
}

// ---- ESC & j

void amp_j_number() {
    const int v = p.value;
    switch (p.final_byte) {
        case '@': hp_hide_button_bar(); break;
        case 'A':
            hp_softkeys_on();
            hp_link().show_menu(3, true);
            break;
        case 'B':
            hp_softkeys_on();
            hp_link().show_menu(0, true);
            break;
        case 'C': hp_softkeys_on(); break;
        case 'D': hp_link().set_echo_mode('0' + std::clamp(v, 0, 3)); break;
        case 'L':
            hp_message_begin(v);
            if (v >= 1) {
                p.message_left = std::min(v, HP_MESSAGE_CAPACITY);
                hp_set_state(st_amp_j_message);
            } else {
                hp_message_line_show();
            }
            break;
        case 'R': set_term_mode(hp_mode_softkey_menus); break;
        case 'S': reset_term_mode(hp_mode_softkey_menus); break;
        case ESC: pass_back(ESC); break;
        default: break;
    }
}

// ---- ESC * s

void star_s_number() {
    if (p.final_byte != '^') {
        if (p.final_byte == ESC)
            pass_back(ESC);
        return;
    }
    const int n = p.value;
    switch (n) {
        case -4:
        case -3: hp_send_status_word("B  "); break;
        case -2: hp_send_status_word("A "); break;
        case -1: hp_send_status_word("C   "); break;
        case 0:
        case 1: hp_send_terminal_id(); break;
        case 12345: hp_send_status_word("MVW-56789"); break;
        case 12347: hp_send_status_word("Melvoro-8.1"); break;
        default: break;
    }
}

// ---- ESC f

void disconnect_request() {
    Session* session = hook::get_current_session();
    if (hook::sys_get_session_active() || !hook::is_session_connected(session)) {
        notice_box(trToBuffer("Not Connected"));
        return;
    }
    if (ask_yes_no_stop(trToBuffer("Do you want to close session?")) != 6)
        return;
    hook::session_disconnect(session);
    if (!hook::is_session_connected(session))
        reset_term_mode(TM_PAGE_MODE);
}

// ---- Controls and ESC

void control(int b) {
    switch (b) {
        case 0x07: ctl_bell(); break;
        case 0x08:
            ctl_backspace();
            if (on(TM_HP_MODE_230) || on(TM_HP_MODE_229) ||
                (on(TM_BACKSPACE_DELETE) && on(hp_mode_format) && on(TM_HP_BLOCK))) {
                hp_delete_char(false);
                line_edit_backspace(1);
            }
            break;
        case 0x09: hp_tab(); break;
        case 0x0A: hp_cursor_down(); break;
        case 0x0B: hp_cursor_up(); break;
        case 0x0C: hp_cursor_forward_wrap(); break;
        case 0x0D: hp_link().transmit(); break;
        case 0x0E:
            hp_apply_enhancement(0, cursor_cell_offset(), false, hp_charset_set_alternate);
            break;
        case 0x0F:
            hp_apply_enhancement(0, cursor_cell_offset(), false, hp_charset_clear_alternate);
            break;
        case ESC: hp_set_state(st_esc); break;
        default: break;
    }
}

void deferred_or_now(int state, void (*action)()) {
    if (replies_at_once())
        action();
    else
        hp_set_state(state);
}

void after_esc(int b) {
    const bool format = on(hp_mode_format);
    if (b >= 'p' && b <= 'w') {
        hp_link().set_key_string(b - 'p' + 1, std::string("\x1b") + static_cast<char>(b));
        return;
    }
    switch (b) {
        case ESC: pass_back(b); break;
        case '#': hp_set_state(st_esc_hash); break;
        case '%':
            if (!format)
                hp_mark_protected_start();
            break;
        case '&': hp_set_state(st_amp); break;
        case '(': hp_set_state(st_paren); break;
        case ')': hp_set_state(st_rparen); break;
        case '*': hp_set_state(st_star); break;
        case '+':
            set_term_mode(hp_mode_vertical_coupling);
            set_screen_rows(HP_SCREEN_ROWS);
            move_cursor_row(std::min(28, last_buffer_row()));
            break;
        case '1':
            if (!format)
                ctl_set_tab();
            break;
        case '2':
            if (!format)
                ctl_clear_tab();
            break;
        case '3':
            if (!format)
                clear_all_tabs();
            break;
        case '4':
            if (on(TM_RIGHT_TO_LEFT_SCREEN))
                set_right_margin(get_cursor_col());
            else
                set_left_margin(get_cursor_col());
            break;
        case '5':
            if (on(TM_RIGHT_TO_LEFT_SCREEN))
                set_left_margin(get_cursor_col());
            else
                set_right_margin(get_cursor_col());
            break;
        case '9': set_margins(1, get_screen_cols()); break;
        case '@': {
            HpScreenChange change;
            hook::sys_wait_host_ready(1);
            break;
        }
        case 'A': hp_cursor_up(); break;
        case 'B': hp_cursor_down(); break;
        case 'C': hp_cursor_forward_wrap(); break;
        case 'D': hp_cursor_back_wrap(); break;
        case 'E': hp_hard_reset(); break;
        case 'F': hp_home_down(); break;
        case 'G': hp_cursor_to_left_margin(); break;
        case 'H':
        case 'h': hp_home_up(); break;
        case 'I': hp_tab(); break;
        case 'i': hp_back_tab(); break;
        case 'J': hp_clear_to_end_of_memory(); break;
        case 'K': hp_clear_to_end_of_line(); break;
        case 'L': hp_insert_line(); break;
        case 'M': hp_delete_line(); break;
        case 'O': hp_delete_char(true); break;
        case 'P': hp_delete_char(false); break;
        case 'Q': hp_insert_char_on(); break;
        case 'R': hp_insert_char_off(); break;
        case 'S': hp_roll_up(false, 1); break;
        case 'T': hp_roll_down(1); break;
        case 'U': hp_next_page(); break;
        case 'V': hp_previous_page(); break;
        case 'W': hp_format_mode_on(); break;
        case 'X': hp_format_mode_off(); break;
        case 'Y': set_term_mode(TM_SHOW_CONTROLS); break;
        case 'Z': reset_term_mode(TM_SHOW_CONTROLS); break;
        case '[':
            if (!format)
                hp_mark_unprotected_start();
            break;
        case ']':
            if (!format)
                hp_mark_field_end();
            break;
        case '{':
            if (!format)
                hp_mark_transmit_only_start();
            break;
        case '^': deferred_or_now(st_deferred_primary, &hp_send_primary_status); break;
        case '~': deferred_or_now(st_deferred_secondary, &hp_send_secondary_status); break;
        case 'd':
            deferred_or_now(st_deferred_block, [] { hp_link().transmit_block(); });
            break;
        case '`': hp_send_cursor_screen(); break;
        case 'a': hp_send_cursor_absolute(); break;
        case 'b':
            reset_term_mode(TM_KEYBOARD_LOCKED);
            reset_term_mode(hp_mode_handshake);
            break;
        case 'c': set_term_mode(TM_KEYBOARD_LOCKED); break;
        case 'f': disconnect_request(); break;
        case 'g': hp_soft_reset(); break;
        case 'j': hp_user_key_screen_on(); break;
        case 'k': hp_user_key_screen_off(); break;
        case 'l': hp_memory_lock_on(); break;
        case 'm': hp_memory_lock_off(); break;
        default: break;
    }
}

void after_amp(int b) {
    switch (b) {
        case 'a':
            p.param_number = 1;
            p.first_final = 0;
            p.address = HpAddress{};
            hp_param_relabs(st_amp_a);
            break;
        case 'd': hp_set_state(st_amp_d); break;
        case 'f':
            amp_f_reset();
            hp_param_signed(st_amp_f);
            break;
        case 'j': hp_param_signed(st_amp_j); break;
        case 'k': hp_set_state(st_amp_k); break;
        case 'o': hp_set_state(st_amp_o); break;
        case 'p':
            p.selector = -1;
            p.print_count = -1;
            p.print_end = -1;
            p.device_flags = 0;
            hp_set_state(st_amp_p);
            break;
        case 'q': hp_param_unsigned(st_amp_q_group); break;
        case 's': hp_set_state(st_amp_s); break;
        case 'v': hp_param_unsigned(st_amp_v); break;
        case 'w':
            p.w_length = 0;
            p.w_path[0] = 0;
            hp_set_state(st_amp_w);
            break;
        case 'x': hp_set_state(st_amp_x); break;
        case ESC: pass_back(b); break;
        default: break;
    }
}

void enhancement(int b, bool security) {
    if (!on(hp_mode_format))
        hp_apply_enhancement(b, cursor_cell_offset(), security, hp_charset_none);
}

}  // namespace

static const ProcessStateReset reset_hp_parser{&reset_parser};
// A new emulator starts between sequences, whatever the last session's host left open.
static const EmulatorStepRegistration hp_parser_step{step_hp_parser,
                                                     [] {
                                                         reset_parser();
                                                         return true;
                                                     },
                                                     &reset_parser};

// ---- Entry and state control

void hp_host_char(int byte) {
    hp_flush_memory();
    hp_set_dc1_received(false);
    clear_escape_pending();
    byte &= 0xFF;
    // The host's DC1 releases what waits for it, once its byte has been taken as any other.
    const bool dc1 = byte == 0x11;
    if (!on(TM_EIGHT_BIT_DATA) || (on(hp_mode_strip_c1) && byte >= 0x80 && byte <= 0x9F))
        byte &= 0x7F;
    if (p.state != st_idle) {
        escape_append(byte);
        hp_run_state(p.state, byte);
    } else {
        escape_reset();
        seq_end_string();
        escape_append(byte);
        hp_run_state(byte, 0);
    }
    // A collector that waits for more keeps the engine handing it every byte.
    if (p.state != st_idle)
        set_escape_pending();
    if (dc1)
        hp_dc1_trigger();
}

void hp_set_state(int state) {
    p.state = state;
    set_escape_pending();
}

void hp_clear_state() { p.state = st_idle; }

int hp_parser_state() { return p.state; }

bool hp_key_definition_erases() { return p.string_length == -1; }

void hp_param_signed(int next) {
    p.next = next;
    p.value = 0;
    p.count = 0;
    p.sign = 1;
    hp_set_state(st_signed);
}

void hp_param_relabs(int next) {
    p.next = next;
    p.value = 0;
    p.count = 0;
    p.sign = 0;
    hp_set_state(st_relabs);
}

void hp_param_unsigned(int next) {
    p.next = next;
    p.value = 0;
    p.count = 0;
    hp_set_state(st_unsigned);
}

void hp_param_text(int next, int end_byte, int capacity) {
    p.next = next;
    p.end_byte = end_byte;
    p.capacity = std::clamp(capacity, 1, HP_TEXT_CAPACITY);
    p.count = 0;
    p.text[0] = 0;
    hp_set_state(st_text);
}

void hp_param_bytes(int next, int count) {
    p.next = next;
    p.capacity = std::clamp(count, 1, HP_TEXT_CAPACITY);
    p.count = 0;
    hp_set_state(st_bytes);
}

void hp_param_match(int next, const char* string, int length) {
    p.next = next;
    p.match_length = std::clamp(length, 0, static_cast<int>(sizeof p.match) - 1);
    std::memcpy(p.match, string, static_cast<size_t>(p.match_length));
    p.count = 0;
    hp_set_state(st_match);
}

int hp_param_value() { return p.value; }
int hp_param_final() { return p.final_byte; }
int hp_param_sign() { return p.sign; }
int hp_param_count() { return p.count; }
int hp_param_next_byte() {
    if (p.count < 0 || p.count >= HP_TEXT_CAPACITY)
        return 0;
    return static_cast<uint8_t>(p.text[p.count++]);
}
const char* hp_param_text_buffer() { return p.text; }

int hp_transparent_print_count() { return p.print_count; }
int hp_transparent_print_end() { return p.print_end; }

void hp_set_transparent_print(int count, int end_byte) {
    p.print_count = count;
    p.print_end = end_byte;
}

void hp_run_state(int state, int b) {
    // Collectors keep their state until their parameter is complete.
    switch (state) {
        case st_signed:
            if (is_digit(b)) {
                add_digit(b);
            } else if (b == '-' && p.count == 0) {
                p.sign = -1;
            } else {
                p.value *= p.sign;
                finish(b);
            }
            return;
        case st_relabs:
            if (b == ' ') {
            } else if (is_digit(b)) {
                add_digit(b);
            } else if (p.count == 0 && b == '-') {
                p.sign = -1;
            } else if (p.count == 0 && b == '+') {
                p.sign = 1;
            } else {
                if (p.sign == -1)
                    p.value = -p.value;
                finish(b);
            }
            return;
        case st_unsigned:
            if (is_digit(b)) {
                if (p.value < value_digit_bound)
                    p.value = p.value * 10 + (b - '0');
            } else {
                finish(b);
            }
            return;
        case st_text:
            if (b == p.end_byte) {
                p.text[p.count] = 0;
                finish(b);
                return;
            }
            p.text[p.count++] = static_cast<char>(b);
            if (p.count >= p.capacity) {
                p.text[p.count] = 0;
                finish(b);
            }
            return;
        case st_match:
            if (p.count >= p.match_length || p.match[p.count] != static_cast<char>(b)) {
                p.state = st_idle;
                return;
            }
            if (++p.count >= p.match_length) {
                p.state = st_idle;
                hp_run_state(p.next, 0);
            }
            return;
        case st_bytes:
            p.text[p.count++] = static_cast<char>(b);
            if (p.count >= p.capacity) {
                p.text[p.count] = 0;
                p.count = 0;
                p.state = st_idle;
                hp_run_state(p.next, 0);
            }
            return;
        default: break;
    }
    p.state = st_idle;
    if (state < st_esc) {
        control(state);
        return;
    }
    switch (state) {
        case st_esc: after_esc(b); break;
        case st_esc_hash:
            hp_link().show_menu(b - '0', true);
            break;
        case st_paren:
            if (b == '8')
                hp_set_state(st_paren_8);
            else if (b == ESC)
                pass_back(b);
            break;
        case st_paren_8: break;
        case st_rparen:
            if (b == ESC)
                pass_back(b);
            break;
        case st_amp: after_amp(b); break;
        case st_amp_a: amp_a_number(); break;
        case st_amp_d:
            if (b == ' ')
                hp_set_state(st_amp_d);
            else if (b == 'S')
                enhancement('@', true);
            else if (b == 's')
                hp_set_state(st_amp_d_secure);
            else if (b == ESC)
                pass_back(b);
            else
                enhancement(b, false);
            break;
        case st_amp_d_secure: enhancement(b, true); break;
        case st_amp_f: amp_f_number(); break;
        case st_amp_f_text: amp_f_define(); break;
        case st_amp_f_m: hp_set_state(st_amp_f_m_choice); break;
        case st_amp_f_m_choice:
            if (b == '!')
                hp_param_signed(st_amp_f_m_number);
            else if (b == '>')
                reset_term_mode(hp_mode_return_is_enter);
            else if (b == ESC)
                pass_back(b);
            break;
        case st_amp_f_m_number:
            if (p.final_byte == '>' && p.value == 149)
                reset_term_mode(hp_mode_return_is_enter);
            else if (p.final_byte == '>' && p.value == 154)
                set_term_mode(hp_mode_return_is_enter);
            break;
        case st_amp_f_p_match: hp_param_signed(st_amp_f_p_number); break;
        case st_amp_f_p_number:
            if (p.final_byte != '>')
                break;
            if (p.value == 149)
                set_term_mode_value(hp_mode_pad_tab, 1);
            else if (p.value == 150 || p.value == 211)
                set_term_mode_value(hp_mode_pad_tab, 0);
            else if (p.value == 154)
                set_term_mode_value(hp_mode_pad_tab, 2);
            break;
        case st_amp_j: amp_j_number(); break;
        case st_amp_j_message:
            hp_message_byte(b);
            if (--p.message_left > 0)
                hp_set_state(st_amp_j_message);
            else
                hp_message_line_show();
            break;
        case st_amp_k:
            if (b == '0' || b == '1' || b == '2') {
                p.selector = b - '0';
                hp_set_state(st_amp_k_letter);
            } else if (b == '5' || b == '6' || b == '7') {
                p.selector = b - '0';
                hp_set_state(st_amp_k_second_digit);
            }
            break;
        case st_amp_k_second_digit:
            if ((p.selector == 7 && b == '2') || (p.selector != 7 && b == '0'))
                hp_set_state(st_amp_k_j);
            break;
        case st_amp_k_j:
            if (b == 'J')
                set_term_mode_value(hp_mode_214,
                                    p.selector == 5 ? 50 : p.selector == 6 ? 60 : 72);
            break;
        case st_amp_k_letter: amp_k_letter(b); break;
        case st_amp_o: break;
        case st_amp_p:
        case st_amp_p_number:
            if (is_digit(b)) {
                const int n = p.selector < 0 ? 0 : p.selector;
                p.selector = n < value_digit_bound ? n * 10 + (b - '0') : n;
                hp_set_state(st_amp_p_number);
            } else if (is_lower(b) || is_upper(b)) {
                amp_p_letter(b);
            } else if (b == ESC) {
                if (state == st_amp_p)
                    hp_set_state(st_amp_p);
                else
                    pass_back(b);
            }
            break;
        case st_amp_q_group:
            if (p.final_byte == 't') {
                p.group = p.value;
                hp_set_state(st_amp_q_e);
            }
            break;
        case st_amp_q_e:
            if (b == 'e')
                hp_param_unsigned(st_amp_q_page);
            else
                pass_back(b);
            break;
        case st_amp_q_page:
            if (p.final_byte == '{') {
                p.page = p.value;
                hp_param_unsigned(st_amp_q_value);
            } else {
                pass_back(p.final_byte);
            }
            break;
        case st_amp_q_value:
            hp_configure(p.group, p.page, p.value, p.final_byte);
            if (p.final_byte == ESC)
                pass_back(ESC);
            break;
        case st_amp_s:
            if (b == '0' || b == '1') {
                p.selector = b - '0';
                hp_set_state(st_amp_s_letter);
            }
            break;
        case st_amp_s_letter: amp_s_letter(b); break;
        case st_amp_v:
            if (p.final_byte == 'S') {
                if (!on(hp_mode_format)) {
                    cur_color(colour_pairs[p.value & 7]);
                    hp_apply_enhancement('0', cursor_cell_offset(), false, hp_charset_none);
                }
            } else if (is_lower(p.final_byte)) {
                hp_param_unsigned(st_amp_v);
            } else if (p.final_byte == ESC) {
                pass_back(ESC);
            }
            break;
        case st_amp_w: amp_w_byte(b); break;
        case st_amp_w_number: break;
        case st_amp_x:
            if (b == '0' || b == '1') {
                p.selector = b - '0';
                hp_set_state(st_amp_x_letter);
            }
            break;
        case st_amp_x_letter:
            if (b == 'K')
                set_term_mode_value(hp_mode_push_off, p.selector);
            else if (b == ESC)
                pass_back(b);
            break;
        case st_star:
            if (b == 'd')
                hp_set_state(st_star_d);
            else if (b == 's')
                hp_param_relabs(st_star_s);
            else if (b == 'y')
                hp_set_state(st_star_y);
            else if (b == ESC)
                pass_back(b);
            break;
        case st_star_d:
            if (b == 'Q') {
                set_term_mode(TM_CURSOR_VISIBLE);
            } else if (b == 'R') {
                reset_term_mode(TM_CURSOR_VISIBLE);
            } else if (b == '0' || b == '1') {
                p.d_digit = b - '0';
                hp_set_state(st_star_d_digit);
            } else if (b == ESC) {
                pass_back(b);
            }
            break;
        case st_star_d_digit:
            if (b == 'E') {
                enhancement(p.d_digit ? 'B' : '@', false);
                if (p.d_digit)
                    set_term_mode(hp_mode_inverse_screen);
                else
                    reset_term_mode(hp_mode_inverse_screen);
            } else if (b == 'Q') {
                if (p.d_digit)
                    reset_term_mode(TM_CURSOR_UNDERLINE);
                else
                    set_term_mode(TM_CURSOR_UNDERLINE);
                set_term_mode(TM_CURSOR_VISIBLE);
            } else if (b == ESC) {
                pass_back(b);
            }
            break;
        case st_star_s: star_s_number(); break;
        case st_star_y:
            if (b == '^')
                hp_send_status_word("D    ");
            else if (b == ESC)
                pass_back(b);
            break;
        case st_deferred_block: hp_link().transmit_block(); break;
        case st_deferred_primary: hp_send_primary_status(); break;
        case st_deferred_secondary: hp_send_secondary_status(); break;
        default: break;
    }
}

// ---- Replies

void hp_send_primary_status() {
    const int b1 = 0x30 + (on(TM_SHOW_CONTROLS) ? 1 : 0) + (on(hp_mode_strap_b) ? 2 : 0) +
                   (on(TM_AUTOWRAP) ? 0 : 4) + (on(hp_mode_strap_d) ? 8 : 0);
    const int b2 = 0x30 + (on(hp_mode_strap_g) ? 4 : 0) + (on(hp_mode_strap_h) ? 8 : 0);
    const int b3 = 0x38 + (on(TM_CAPS_LOCK) ? 1 : 0) + (on(TM_HP_BLOCK) ? 2 : 0) +
                   (on(hp_mode_auto_line_feed) ? 4 : 0);
    std::string reply = "\x1b\\?";
    reply += static_cast<char>(b1);
    reply += static_cast<char>(b2);
    reply += static_cast<char>(b3);
    reply += "000";
    send_reply(hp_kind_primary_status, reply, true);
}

void hp_send_secondary_status() {
    const int b = 0x30 + (on(hp_mode_lock_above) ? 1 : 0) + (on(hp_mode_memory_lock) ? 2 : 0) +
                  (hp_memory_full() ? 4 : 0);
    std::string reply = "\x1b|050000";
    reply += static_cast<char>(b);
    send_reply(hp_kind_secondary_status, reply, true);
}

void hp_send_cursor_absolute() {
    const int col = std::min(get_cursor_col(), get_screen_cols());
    const int row = std::min(get_cursor_row(), std::max(get_memory_last_row(), 1));
    send_reply(hp_kind_cursor_report,
               "\x1b&a" + three_digits(col - 1) + "c" + three_digits(row - 1) + "R\r", false);
}

void hp_send_cursor_screen() {
    // A cursor outside the window reports the nearest window row.
    const int view_row =
        std::clamp(get_cursor_row() - get_view_top(), 0, std::max(0, get_view_rows() - 1));
    const int view_col = std::max(0, get_cursor_col() - get_view_left());
    send_reply(hp_kind_cursor_report,
               "\x1b&a" + three_digits(view_col) + "c" + three_digits(view_row) + "Y\r", false);
}

void hp_send_terminal_id() {
    send_reply(hp_kind_terminal_id, get_term_mode(hp_mode_terminal_id) == 1 ? "70096" : "70092",
               true);
}

void hp_send_status_word(const char* word) { send_reply(hp_kind_other_reply, word, true); }
