#include "emulations/hp_keyboard.h"

#include <string>

#include "display/key_codes.h"
#include "settings/message_box.h"
#include "emulations/emulations_hooks.h"
#include "emulations/hp_common.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_memory.h"
#include "emulations/hp_modes.h"
#include "emulations/hp_parser.h"
#include "emulations/hp_push.h"
#include "emulations/hp_softkeys.h"
#include "emulations/hp_transmit.h"
#include "engine/controls.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/line_edit.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "settings/initial_values.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr int comm_type_nsvt = 3;
constexpr int session_param_comm_type = 0;
constexpr int hebrew_edition = 0;
// Modes that refuse every key but soft reset.
constexpr int mode_keys_refused = 152;

// Keys of the HP keyboard beside those named in key_codes.h.
enum HpKey : int {
    key_f8 = TK_F1 + 7,
    key_f9 = TK_F1 + 8,
    key_f15 = TK_F1 + 14,
    key_caps_lock = 321,
    key_eop = 337,
    key_eol = 338,
    key_clear_line = 349,
    key_reset = 351,
    key_newline = 384,
    key_roll_down = 398,
    key_roll_up = 399,
    key_enter_441 = 441,
    key_enter_442 = 442,
    key_user = 444,
    key_system = 445,
    key_left_enter = 446,
    key_right_enter = 447,
    key_modes = 448,
    key_hard_reset = 450,
    key_numpad_tab = 453,
};

// What a key produces: nothing more, an escape sequence that acts like the host's, a control
// that runs locally in the local modes, or plain bytes.
struct KeyOut {
    enum Kind { none, sequence, local_control, plain } kind = none;
    std::string bytes;
};

KeyOut seq(const char* s) { return {KeyOut::sequence, s}; }
KeyOut local(char c) { return {KeyOut::local_control, std::string(1, c)}; }
KeyOut plain(char c) { return {KeyOut::plain, std::string(1, c)}; }

// Unmodified keys that act like a host sequence.
constexpr struct {
    int key;
    const char* sequence;
} sequence_keys[] = {
    {TK_UP, "\x1b" "A"},          {TK_DOWN, "\x1b" "B"},         {TK_LEFT, "\x1b" "D"},
    {TK_RIGHT, "\x1b" "C"},       {TK_PREV, "\x1b" "V"},         {TK_NEXT, "\x1b" "U"},
    {key_roll_up, "\x1b" "S"},    {key_roll_down, "\x1b" "T"},   {TK_DELETE_CHAR, "\x1b" "P"},
    {TK_DELETE_LINE, "\x1b" "M"}, {key_clear_line, "\x1b" "K"},  {TK_CLEAR_SCREEN, "\x1b" "J"},
    {key_newline, "\x1b" "L"},
};

// Numeric-pad keys and the characters they type (not passed through the national set).
constexpr struct {
    int key;
    char c;
} pad_keys[] = {
    {TK_MINUS, '-'}, {TK_COMMA, ','}, {TK_DECIMAL, '.'},
    {TK_ADD, '+'},   {TK_MULTIPLY, '*'}, {TK_DIVIDE, '/'},
};

bool nsvt() { return hook::get_session_param(session_param_comm_type) == comm_type_nsvt; }
bool character_mode() {
    return !hp_on(TM_HP_MODE_229) && !hp_on(TM_HP_MODE_230) && !hp_on(hp_mode_strap_d) &&
           !hp_on(TM_HP_BLOCK);
}
bool pushing() { return overstrike_active(); }

int pad_char(int key) {
    if (key >= TK_NUMPAD0 && key <= TK_NUMPAD9)
        return '0' + key - TK_NUMPAD0;
    for (const auto& p : pad_keys)
        if (p.key == key)
            return p.c;
    return 0;
}

bool starts_push(int key) { return (key >= 'A' && key <= 'Z') || pad_char(key) != 0; }

// One key byte straight into the parser, as a local run.
void local_host_char(int b) {
    const bool dc1 = hp_dc1_received();
    hp_host_char(b);
    hp_set_dc1_received(dc1);
}

void run_local(const std::string& bytes) {
    hp_run_local(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

void send(const std::string& bytes) {
    term_send(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
              true);
}

KeyOut shift_key(int key) {
    switch (key) {
        case TK_UP: return seq("\x1b" "S");
        case TK_DOWN: return seq("\x1b" "T");
        case TK_HOME: return seq("\x1b" "F");
        case key_clear_line: return seq("\x1b" "G\x1b" "K");
        case TK_CLEAR_SCREEN: return seq("\x1b" "h\x1b" "J");
        case key_reset: return plain(0);
        case TK_SOFT_RESET: hp_soft_reset(); return {};
        case key_hard_reset: hp_hard_reset(); return {};
        default: return {};
    }
}

KeyOut ctrl_key(int key) {
    switch (key) {
        case TK_END: return seq("\x1b" "F");
        case key_reset: return plain(0);
        case TK_HOME: return seq("\x1b" "h");
        default: break;
    }
    if (nsvt() && (key == 'y' || key == TK_BREAK)) {
        hook::nsvt_signal(key == 'y' ? 1 : 0);
        return {};
    }
    if (key >= 'a' && key <= 'z')
        return plain(static_cast<char>(key - 0x60));
    return {};
}

// Push typing may start or end before the key itself acts.
void push_before_key(int key) {
    if (key == TK_PF1)
        return;
    const bool rtl = hp_on(TM_RIGHT_TO_LEFT_SCREEN);
    if (starts_push(key) || (rtl && hp_on(TM_CAPS_LOCK) && character_mode())) {
        if (rtl && !pushing() && get_edition_code() == hebrew_edition)
            hp_push_begin_auto();
    } else if (hp_reverse_entry_flag() && key != TK_BACKSPACE) {
        hp_push_end(true);
    }
}

KeyOut character(int ch, int pc_key) {
    if (ch == 0)
        return {};
    if (ch == ESC) {
        if (hp_on(TM_HP_BLOCK) || hp_on(hp_mode_format))
            local_host_char(ESC);
        else
            send(std::string(1, static_cast<char>(ESC)));
        return {};
    }
    if (hp_parser_state() != 0)
        return plain(static_cast<char>(ch));
    const int b = kbd_national_char(ch, pc_key) & 0xFF;
    if (hp_on(hp_mode_memory_lock) && hp_on(hp_mode_lock_at_end) &&
        get_cursor_row() + 1 >= get_screen_rows()) {
        message_box(nullptr, "Memory full", "Warning", MB_OK_CANCEL);
        hp_set_memory_full(true);
        return {};
    }
    if (hp_on(hp_mode_strap_b) && b == ' ')
        return seq("\x1b" "C");
    if (pushing() && !hp_on(hp_mode_push_off)) {
        hp_push_char(b);
        return {};
    }
    if (get_cursor_row() >= get_memory_last_row() && hp_typed_start() == 0)
        hp_mark_typed_start(cursor_cell_offset());
    return plain(static_cast<char>(b));
}

void show_menu_key(int menu) {
    if (!hp_on(hp_mode_softkey_menus))
        return;
    if (menu == menu_user_keys)
        hp_softkeys_on();
    hp_softkey_set().showMenu(menu, true);
}

// The cr key; numpad-tab under mode 232 = 1 acts the same without showing the soft keys again.
KeyOut return_key(bool show_softkeys) {
    if (!character_mode()) {
        hp_return_key_local();
        return {};
    }
    if (pushing())
        hp_push_end(true);
    if (show_softkeys)
        hp_softkeys_on();
    return local(static_cast<char>(CR));
}

KeyOut plain_key(int key, int pc_key) {
    for (const auto& s : sequence_keys)
        if (s.key == key)
            return seq(s.sequence);
    if (key >= TK_F1 && key <= key_f15) {
        if (pushing()) {
            if (!(nsvt() && hp_on(TM_HEBREW)))
                return {};
            hp_push_end(false);
            hp_set_push_mode(false);
        }
        if (key <= key_f8)
            hp_softkey_press(key - TK_F1 + 1, false);
        return {};
    }
    if (const int c = pad_char(key)) {
        if (pushing() && !hp_on(hp_mode_push_off)) {
            hp_push_char(c);
            return {};
        }
        return plain(static_cast<char>(c));
    }
    switch (key) {
        case TK_INSERT_CHAR: return seq(hp_on(TM_INSERT) ? "\x1b" "R" : "\x1b" "Q");
        case TK_BACK_TAB:
            if (hp_on(hp_mode_tab_blanks)) {
                hp_tab_blanks(false);
                return {};
            }
            return seq("\x1b" "i");
        case TK_TAB:
            if (character_mode())
                return local('\t');
            if (hp_on(hp_mode_tab_blanks)) {
                // The tab key goes forward, so its blanks fill the distance to the next stop.
                hp_tab_blanks(true);
                return {};
            }
            run_local("\x1b" "I");
            return {};
        case key_numpad_tab:
            switch (get_term_mode(hp_mode_pad_tab)) {
                case 0:
                    if (hp_on(hp_mode_tab_blanks)) {
                        hp_tab_blanks(true);
                        return {};
                    }
                    return seq("\x1b" "I");
                case 1: return return_key(false);
                case 2: hp_enter_key(); return {};
                default: return plain(0);
            }
        case TK_BACKSPACE:
            if (pushing()) {
                hp_push_backspace();
                return {};
            }
            return local('\b');
        case TK_CR: return return_key(true);
        case TK_ENTER:
        case key_enter_441: hp_enter_key(); return {};
        case key_enter_442:
            if (hp_on(hp_mode_key_442)) {
                send("\x1b&P");
                if (pushing())
                    hp_push_end(false);
            } else {
                hp_enter_key();
            }
            return {};
        case key_caps_lock: return plain(0);
        case TK_HOME: {
            HpScreenChange change;
            const bool right = hp_on(TM_RIGHT_TO_LEFT_SCREEN) && !pushing();
            move_cursor(get_cursor_row(), right ? get_right_margin() : 1);
            return {};
        }
        case TK_END: {
            HpScreenChange change;
            int row = 0;
            int col = 0;
            hp_cell_position(hp_text_end(), &row, &col);
            if (row >= 1)
                move_cursor(row, col);
            return {};
        }
        case key_eop: return local('\f');
        case key_eol: return local('\v');
        case key_user: show_menu_key(menu_user_keys); return {};
        case key_system: show_menu_key(menu_system); return {};
        case key_modes: show_menu_key(menu_modes); return {};
        case key_left_enter: hp_left_enter(); return {};
        case key_right_enter: hp_right_enter(); return {};
        default: break;
    }
    if (key < 0x100)
        return character(key, pc_key);
    return {};
}

// Block, format and line modes: the key acts on the screen.
void act_locally(const KeyOut& out) {
    if (out.kind != KeyOut::plain) {
        run_local(out.bytes);
        return;
    }
    HpScreenChange change;
    const int b = static_cast<uint8_t>(out.bytes[0]);
    const bool line_modes = hp_on(TM_HP_MODE_230) || hp_on(TM_HP_MODE_229);
    if (hp_on(hp_mode_format) || line_modes || hp_on(TM_HP_BLOCK)) {
        if (b == ESC || hook::in_escape_or_program() || hp_parser_state() != 0) {
            local_host_char(b);
        } else {
            if (line_modes)
                line_edit_insert(out.bytes.data(), 1);
            hp_type_char(b);
        }
    } else {
        cur_attr(get_attr(cursor_cell_offset()));
    }
}

// Character mode: the bytes go to the host; sequences only under strap A.
void send_in_character_mode(const KeyOut& out) {
    if (out.kind == KeyOut::sequence) {
        if (!hp_on(hp_mode_strap_a)) {
            run_local(out.bytes);
            return;
        }
        send(out.bytes);
        if (hp_on(hp_mode_line_buffer_echo) && hp_on(hp_mode_format))
            run_local(out.bytes);
        return;
    }
    send(out.bytes);
    if (static_cast<uint8_t>(out.bytes.back()) == CR && !hp_on(hp_mode_format) && nsvt() &&
        hp_on(hp_mode_line_buffer_echo))
        run_local("\n");
    if (hp_on(hp_mode_format) && hp_on(hp_mode_line_buffer_echo))
        act_locally(out);
}

}  // namespace

void hp_key(int code, int pc_key) {
    code &= 0xFFFF;
    const int key = code & TK_BASE_MASK;
    if (key != TK_SOFT_RESET && (hp_on(mode_keys_refused) || hp_on(TM_KEYBOARD_LOCKED) ||
                                 hp_on(TM_IBM_INPUT_INHIBITED))) {
        ctl_bell();
        return;
    }
    hp_select_handshake(hp_kind_keyboard);
    KeyOut out;
    const int modifiers = code & ~TK_BASE_MASK;
    if (modifiers == TK_MOD_SHIFT) {
        out = shift_key(key);
    } else if (modifiers == TK_MOD_CTRL) {
        out = ctrl_key(key);
    } else if (modifiers == 0) {
        push_before_key(key);
        out = plain_key(key, pc_key);
    }
    if (out.kind == KeyOut::none || out.bytes.empty())
        return;
    if (character_mode())
        send_in_character_mode(out);
    else
        act_locally(out);
}

void hp_run_local(const uint8_t* bytes, int n) {
    const bool dc1 = hp_dc1_received();
    emulate_host_data(bytes, n);
    hp_set_dc1_received(dc1);
}

void hp_tab_blanks(bool forward) {
    const int col = get_cursor_col();
    int distance = 0;
    if (forward) {
        const int stop = next_tab_stop(col);
        if (stop >= 1 && stop < get_right_margin())
            distance = stop - col;
    } else {
        const int stop = previous_tab_stop(col);
        if (stop >= 1 && stop > get_left_margin())
            distance = col - stop;
    }
    if (distance < 1) {
        ctl_bell();
        return;
    }
    send(std::string(static_cast<size_t>(distance), ' '));
}
