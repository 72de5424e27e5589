#include "display/vt_keys.h"

#include <cstdio>
#include <cstring>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"

namespace {

constexpr Term_Mode_Type TM_VT52 = 8;
constexpr Term_Mode_Type TM_NEWLINE_RETURN = 41;
constexpr Term_Mode_Type TM_MARGIN_BELL = 51;
constexpr Term_Mode_Type TM_APPLICATION_CURSOR = 55;
constexpr Term_Mode_Type TM_APPLICATION_KEYPAD = 56;
constexpr Term_Mode_Type TM_WYSE_VT100_PERSONALITY = 285;
constexpr int SK_KEYPAD_USE_NUMLOCK = 9;
constexpr int EMULATION_WYSE370 = 17;
constexpr int EMULATION_LINUX = 31;
constexpr int EMULATION_XTERM = 35;
constexpr int PRINT_STATE_CONTROLLER = 2;
constexpr int MARGIN_BELL_DISTANCE = 8;

constexpr char ESC = 0x1B;
constexpr char CSI = static_cast<char>(0x9B);
constexpr char SS3 = static_cast<char>(0x8F);
constexpr char BS = 0x08;
constexpr char DEL = 0x7F;

// DEC key numbers of "f1" to "f24".
constexpr int kVtFunctionKeyNumbers[24] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24,
                                           25, 26, 28, 29, 31, 32, 33, 34, 35, 36, 37, 38};

// Final letters of the SCO console's function keys, unshifted, Shift, Ctrl and Shift+Ctrl.
constexpr char kScoFunctionFinals[4][13] = {"MNOPQRSTUVWX", "YZabcdefghij", "klmnopqrstuv",
                                            "wxyz@[\\]^_'{"};

// Siemens 97801 function keys "f1" to "f22": the byte after ESC, unshifted and with Shift.
constexpr unsigned char kSiemensFunctionKeys[2][22] = {
    {64, 65, 66, 67, 68, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 48, 95, 100, 84, 86, 88},
    {32, 59, 34, 35, 36, 37, 38, 39, 60, 61, 42, 43, 44, 45, 46, 47, 49, 50, 51, 85, 87, 89},
};

// Set while a handler runs whose terminal never sends C1 controls.
bool seven_bit_keyboard = false;

void send_bytes(const char* data, int length) {
    if (!seven_bit_keyboard) {
        term_send(reinterpret_cast<const uint8_t*>(data), length, false);
        return;
    }
    char buffer[128];
    int n = 0;
    for (int i = 0; i < length && n + 2 <= static_cast<int>(sizeof buffer); ++i) {
        const auto b = static_cast<uint8_t>(data[i]);
        if (b >= 0x80 && b <= 0x9F) {
            buffer[n++] = ESC;
            buffer[n++] = static_cast<char>(b - 64);
        } else {
            buffer[n++] = data[i];
        }
    }
    term_send(reinterpret_cast<const uint8_t*>(buffer), n, false);
}

struct SevenBitKeyboard {
    SevenBitKeyboard() { seven_bit_keyboard = true; }
    ~SevenBitKeyboard() { seven_bit_keyboard = false; }
};

void send_text(const char* text) { send_bytes(text, static_cast<int>(std::strlen(text))); }

// A lead byte (ESC, CSI or SS3) followed by text.
void send_led(char lead, const char* tail) {
    char buffer[16];
    buffer[0] = lead;
    const int n = static_cast<int>(std::strlen(tail));
    std::memcpy(buffer + 1, tail, static_cast<size_t>(n));
    send_bytes(buffer, n + 1);
}

void send_byte(int byte) {
    const char b = static_cast<char>(byte);
    send_bytes(&b, 1);
}

void send_led_char(char lead, char last) {
    const char buffer[2] = {lead, last};
    send_bytes(buffer, 2);
}

// A plain character key: the national remap and the host code page, one byte.
void send_character(int c, int kind) {
    if (c == 0)
        return;
    const uint8_t byte = static_cast<uint8_t>(kbd_national_char(c, kind));
    term_send(&byte, 1, is_national_upss());
}

// The control character of Ctrl with a character, or -1 when it has none.
int ctrl_character(int c) {
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 1;
    switch (c) {
        case '/': case '7': case '_': return 0x1F;
        case '2': return 0x00;
        case '3': case '[': return 0x1B;
        case '4': case '\\': return 0x1C;
        case '5': case ']': return 0x1D;
        case '6': case '^': case '`': return 0x1E;
        case '8': return 0x7F;
        default: return -1;
    }
}

void send_ctrl_character(int c) {
    const int b = ctrl_character(c);
    if (b >= 0)
        send_byte(b);
}

bool backspace_sends_delete() { return is_term_mode_on(TM_BACKSPACE_DELETE); }
void send_backspace() { send_byte(backspace_sends_delete() ? DEL : BS); }
void send_ctrl_backspace() { send_byte(backspace_sends_delete() ? BS : DEL); }

bool is_function_key(int base, int last) { return base >= TK_F1 && base <= last; }
bool is_keypad_code(int base) {
    return (base >= TK_NUMPAD0 && base <= TK_NUMPAD9) || base == TK_MINUS || base == TK_COMMA ||
           base == TK_ENTER || base == TK_DECIMAL;
}

// The numeric keypad's characters shared by the ANSI, AT386 and Siemens handlers; false when
// base is not a keypad code.
bool send_numeric_keypad(int base) {
    if (base >= TK_NUMPAD0 && base <= TK_NUMPAD9) {
        send_byte('0' + base - TK_NUMPAD0);
        return true;
    }
    switch (base) {
        case TK_MINUS: send_byte('-'); return true;
        case TK_COMMA: send_byte(','); return true;
        case TK_ENTER: send_byte('\r'); return true;
        case TK_DECIMAL: send_byte('.'); return true;
        case TK_ADD: send_byte('+'); return true;
        case TK_MULTIPLY: send_byte('*'); return true;
        case TK_DIVIDE: send_byte('/'); return true;
        default: return false;
    }
}

char arrow_letter(int base) {
    switch (base) {
        case TK_UP: return 'A';
        case TK_DOWN: return 'B';
        case TK_RIGHT: return 'C';
        case TK_LEFT: return 'D';
        default: return 0;
    }
}

void send_cr_maybe_lf(bool with_lf) { send_text(with_lf ? "\r\n" : "\r"); }

void send_udk_format(int base, int modifier) {
    char buffer[16];
    const int n = kbd_format_udk_sequence(buffer, base, modifier);
    if (n > 0)
        send_bytes(buffer, n);
}

// ---- VT helpers.

bool vt52() { return is_term_mode_on(TM_VT52); }
bool wyse_vt100_personality() {
    return is_term_mode_on(TM_VT100_COMPATIBLE) && is_term_mode_on(TM_WYSE_VT100_PERSONALITY);
}
bool vt_application_keypad() {
    if (!is_term_mode_on(TM_APPLICATION_KEYPAD))
        return false;
    return !(is_setup_value_on(SK_KEYPAD_USE_NUMLOCK) &&
             kb_is_lock_on(get_keyboard(), PC_KEY_NUMLOCK));
}

// A character key of the VT family, with the margin bell before a printable byte that lands in
// the bell column.
void vt_send_character(int c, int kind) {
    if (c == 0)
        return;
    if (is_term_mode_on(TM_MARGIN_BELL) && c != DEL && c != BS) {
        const int bell_col = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN)
                                 ? MARGIN_BELL_DISTANCE
                                 : get_screen_cols() - MARGIN_BELL_DISTANCE;
        if (get_cursor_col() == bell_col)
            hook::sys_beep();
    }
    send_character(c, kind);
}

void vt_wyse_print_key() {
    send_led(CSI, get_term_mode(TM_PRINT_STATE) == PRINT_STATE_CONTROLLER ? "?4i" : "?5i");
}

void vt_function_key(int base) {
    const int n = base - TK_F1 + 1;
    if (vt52() && n >= 11 && n <= 13) {
        static const char kVt52[] = {ESC, BS, '\n'};
        send_byte(kVt52[n - 11]);
        return;
    }
    if (get_setup_value(SK_EMULATION_TYPE) == EMULATION_WYSE370 && !vt52() && n <= 5) {
        if (n <= 4)
            send_led_char(ESC, 'O'), send_byte('P' + n - 1);
        else
            send_text("\x1b[M");
        return;
    }
    if (wyse_vt100_personality() && n <= 5) {
        switch (n) {
            case 1: vt_wyse_print_key(); break;
            case 2: send_led(CSI, "?3i"); break;
            case 3: send_led(CSI, "2i"); break;
            case 4: send_led(CSI, "@"); break;
            default: send_led(CSI, "2M"); break;
        }
        return;
    }
    send_udk_format(base, 0);
}

void vt_keypad(int base) {
    static const char kAppFinals[] = "pqrstuvwxy";
    char final = 0;
    if (base >= TK_NUMPAD0 && base <= TK_NUMPAD9)
        final = kAppFinals[base - TK_NUMPAD0];
    else if (base == TK_MINUS)
        final = 'm';
    else if (base == TK_COMMA || base == TK_MULTIPLY)
        final = 'l';
    else if (base == TK_ENTER)
        final = 'M';
    else if (base == TK_DECIMAL)
        final = 'n';
    if (vt_application_keypad()) {
        if (vt52())
            send_led_char(ESC, '?'), send_byte(final);
        else
            send_led_char(SS3, final);
        return;
    }
    if (base >= TK_NUMPAD0 && base <= TK_NUMPAD9)
        send_byte('0' + base - TK_NUMPAD0);
    else if (base == TK_MINUS)
        send_byte('-');
    else if (base == TK_COMMA)
        send_byte(',');
    else if (base == TK_ENTER)
        send_cr_maybe_lf(is_term_mode_on(TM_NEWLINE_RETURN) && !vt52());
    else if (base == TK_DECIMAL)
        send_byte('.');
    else if (base == TK_MULTIPLY)
        send_byte('*');
}

void vt_unmodified(int base, int kind) {
    if (base < 256) {
        vt_send_character(base, kind);
        return;
    }
    if (is_function_key(base, TK_F24)) {
        vt_function_key(base);
        return;
    }
    if (const char a = arrow_letter(base)) {
        if (vt52())
            send_led_char(ESC, a);
        else
            send_led_char(is_term_mode_on(TM_APPLICATION_CURSOR) ? SS3 : CSI, a);
        return;
    }
    if (base >= TK_PF1 && base <= TK_PF4) {
        send_led_char(vt52() ? ESC : SS3, static_cast<char>('P' + base - TK_PF1));
        return;
    }
    if (is_keypad_code(base) || base == TK_MULTIPLY) {
        vt_keypad(base);
        return;
    }
    switch (base) {
        case TK_TAB: send_byte('\t'); break;
        case TK_BACKSPACE: send_backspace(); break;
        case TK_CR: send_cr_maybe_lf(is_term_mode_on(TM_NEWLINE_RETURN)); break;
        case TK_FIND: case TK_INSERT: case TK_REMOVE: case TK_SELECT: case TK_PREV:
        case TK_NEXT: {
            if (vt52())
                break;
            if (base == TK_INSERT && is_term_mode_on(TM_VT100_COMPATIBLE)) {
                send_led(CSI, "@");
                break;
            }
            static const int kOrder[] = {TK_FIND, TK_INSERT, TK_REMOVE, TK_SELECT, TK_PREV, TK_NEXT};
            for (int i = 0; i < 6; ++i)
                if (kOrder[i] == base) {
                    const char tail[3] = {static_cast<char>('1' + i), '~', '\0'};
                    send_led(CSI, tail);
                }
            break;
        }
        case TK_ADD: send_byte('+'); break;
        case TK_DIVIDE: send_byte('/'); break;
        case TK_DEL: send_byte(DEL); break;
        case TK_HOME: send_led(CSI, "H"); break;
        case TK_PGUP: send_led(CSI, "V"); break;
        case TK_PGDN: send_led(CSI, "U"); break;
        case TK_END: send_byte('\n'); break;
        default: break;
    }
}

void vt_shifted(int base, int kind) {
    if (!is_function_key(base, TK_F24))
        return;
    const int n = base - TK_F1 + 1;
    if (wyse_vt100_personality() && n <= 16) {
        static const char* const kWyseShifted[] = {nullptr, "?1i", "0i", "L",   "K",   "31~",
                                                   "32~",   "33~", "34~", "35~", "1~",  "2~",
                                                   "3~",    "4~",  "5~",  "6~"};
        if (n == 1)
            send_led(CSI, get_term_mode(TM_PRINT_STATE) == PRINT_STATE_CONTROLLER ? "4i" : "5i");
        else
            send_led(CSI, kWyseShifted[n - 1]);
        return;
    }
    char udk[512];
    const int length = hook::kbd_udk_get(base, udk);
    if (length == 1) {
        vt_send_character(static_cast<uint8_t>(udk[0]), kind);
        return;
    }
    if (length > 0 && length <= static_cast<int>(sizeof udk)) {
        send_bytes(udk, length);
        return;
    }
    send_udk_format(base, 1);
}

}  // namespace

int kbd_format_udk_sequence(char* buffer, int code, int modifier) {
    if (!buffer || code < TK_F1 || code > TK_F24)
        return 0;
    const int number = kVtFunctionKeyNumbers[code - TK_F1];
    int n;
    if (modifier != 0)
        n = std::snprintf(buffer, 16, "%c%d;%d~", CSI, number, modifier + 1);
    else
        n = std::snprintf(buffer, 16, "%c%d~", CSI, number);
    return n > 0 && n < 16 ? n : 0;
}

void kbd_key_vt(int code, int kind) {
    if (code < 0 || code > 0xFFF)
        return;
    const int modifier = code & TK_MOD_MASK;
    int base = code & TK_BASE_MASK;
    if (base == TK_HELP)
        base = TK_F15;
    else if (base == TK_DO)
        base = TK_F16;
    switch (modifier) {
        case 0:
            vt_unmodified(base, kind);
            break;
        case TK_MOD_SHIFT:
            vt_shifted(base, kind);
            break;
        case TK_MOD_CTRL:
            if (base < 256) {
                if (base == 'y' || base == 'z')
                    hook::ascii_send_stop();
                send_ctrl_character(base);
            } else if (base == TK_BACKSPACE) {
                send_ctrl_backspace();
            }
            break;
        default:
            break;
    }
}

void kbd_key_class6(int code, int kind) {
    if (code < 0 || code > 0xFFF)
        return;
    const int modifier = code & TK_MOD_MASK;
    const int base = code & TK_BASE_MASK;
    const int type = get_setup_value(SK_EMULATION_TYPE);
    const bool linux_console = type == EMULATION_LINUX;
    const bool xterm = type == EMULATION_XTERM;
    const bool fkey12 = is_function_key(base, TK_F12);
    // The SCO, linux and xterm keyboards send ESC [ and ESC O whatever the host's 8-bit mode.
    SevenBitKeyboard seven_bit;

    // The function keys F1-F12 under every modifier but Alt.
    auto function_key = [&](int column) {
        if (linux_console) {
            if (column == 0 && base <= TK_F5)
                send_text("\x1b[["), send_byte('A' + base - TK_F1);
            else
                send_udk_format(base, column == 0 ? 0 : column == 1 ? 1 : column == 2 ? 4 : 5);
        } else {
            send_text("\x1b["), send_byte(kScoFunctionFinals[column][base - TK_F1]);
        }
    };

    switch (modifier) {
        case 0:
            if (base < 256) {
                send_character(base, kind);
                return;
            }
            if (base <= TK_F10 && base >= TK_F1) {
                const char* programmed = hook::kbd_get_answerback_string(base - TK_F1);
                if (programmed && *programmed) {
                    term_send(reinterpret_cast<const uint8_t*>(programmed),
                              static_cast<int>(std::strlen(programmed)), false);
                    return;
                }
            }
            if (fkey12) {
                function_key(0);
                return;
            }
            if (const char a = arrow_letter(base)) {
                send_led_char(xterm ? SS3 : CSI, a);
                return;
            }
            if (base >= TK_PF1 && base <= TK_PF4) {
                send_led_char(SS3, static_cast<char>('P' + base - TK_PF1));
                return;
            }
            if (send_numeric_keypad(base))
                return;
            switch (base) {
                case TK_TAB: send_byte('\t'); break;
                case TK_CR: send_byte('\r'); break;
                case TK_BACKSPACE: send_backspace(); break;
                case TK_INSERT: send_text(linux_console ? "\x1b[2~" : "\x1b[L"); break;
                case TK_DEL: send_text(linux_console ? "\x1b[3~" : "\x7f"); break;
                case TK_HOME: send_text(linux_console ? "\x1b[1~" : "\x1b[H"); break;
                case TK_PGUP: send_text(linux_console ? "\x1b[5~" : "\x1b[I"); break;
                case TK_END: send_text(linux_console ? "\x1b[4~" : "\x1b[F"); break;
                case TK_PGDN: send_text(linux_console ? "\x1b[6~" : "\x1b[G"); break;
                case TK_BACK_TAB: send_text("\x1b[Z"); break;
                default: break;
            }
            return;
        case TK_MOD_SHIFT:
            if (fkey12)
                function_key(1);
            return;
        case TK_MOD_CTRL:
            if (base < 256)
                send_ctrl_character(base);
            else if (fkey12)
                function_key(2);
            else if (base == TK_BACKSPACE)
                send_ctrl_backspace();
            return;
        case TK_MOD_SHIFT_CTRL:
            // The SCO console sends NUL for the keys it has no Shift+Ctrl code for.
            if (base < 256)
                send_byte(base);
            else if (fkey12)
                function_key(3);
            else
                send_byte(0);
            return;
        default:
            return;
    }
}

void kbd_key_class8(int code, int kind) {
    if (code < 0 || code > 0xFFF)
        return;
    const int modifier = code & TK_MOD_MASK;
    const int base = code & TK_BASE_MASK;
    if (modifier == TK_MOD_CTRL) {
        if (base < 256)
            send_ctrl_character(base);
        return;
    }
    if (modifier != 0)
        return;
    if (base < 256) {
        send_character(base, kind);
        return;
    }
    if (is_function_key(base, TK_F12)) {
        send_led_char(ESC, 'O');
        send_byte(base == TK_F12 ? 'A' : 'P' + base - TK_F1);
        return;
    }
    if (const char a = arrow_letter(base)) {
        send_text("\x1b["), send_byte(a);
        return;
    }
    if (send_numeric_keypad(base))
        return;
    switch (base) {
        case TK_HOME: send_text("\x1b[H"); break;
        case TK_TAB: send_byte('\t'); break;
        case TK_CR: send_byte('\r'); break;
        case TK_BACKSPACE: send_backspace(); break;
        case TK_DEL: send_byte(DEL); break;
        default: break;
    }
}

void kbd_key_class14(int code, int kind) {
    if (code < 0 || code > 0xFFF)
        return;
    const int modifier = code & TK_MOD_MASK;
    const int base = code & TK_BASE_MASK;
    if (modifier == TK_MOD_CTRL) {
        if (base < 256)
            send_ctrl_character(base);
        return;
    }
    if (modifier != 0 && modifier != TK_MOD_SHIFT)
        return;
    const bool shift = modifier == TK_MOD_SHIFT;
    if (base < 256) {
        if (!shift)
            send_character(base, kind);
        return;
    }
    if (base >= TK_F1 && base <= TK_F22) {
        send_led_char(ESC, static_cast<char>(kSiemensFunctionKeys[shift ? 1 : 0][base - TK_F1]));
        return;
    }
    if (base >= TK_LOWER_F18 && base <= TK_LOWER_F22) {
        static const char kLower[] = "678lZ";
        send_led_char(ESC, kLower[base - TK_LOWER_F18]);
        return;
    }
    // Keys that send the same with and without Shift.
    switch (base) {
        case TK_PRINT: send_text("\x1bg"); return;
        case TK_HELP: send_text("\x1b>"); return;
        case TK_UP: send_text("\x1b[A"); return;
        case TK_DOWN: send_text("\x1b[B"); return;
        case TK_COMPOSE: send_text("\x1bz"); return;
        case TK_INSERT_CHAR: send_text("\x1b[@"); return;
        case TK_INSERT_LINE: send_text("\x1b[L"); return;
        case TK_DELETE_CHAR: send_text("\x1b[P"); return;
        case TK_DELETE_LINE: send_text("\x1b[M"); return;
        case TK_BACK_TAB: send_text("\x1b[Z"); return;
        case TK_DELETE_WORD: send_text("\x1bp"); return;
        case TK_INSERT_WORD: send_text("\x1bo"); return;
        case TK_CE: send_text("\x1b^"); return;
        case TK_SIEMENS_419: send_text("\x1bm"); return;
        case TK_SIEMENS_420: send_text(shift ? "\x1b" "5" : "\x1b" "4"); return;
        case TK_DOUBLE_ZERO: send_text("00"); return;
        case TK_ENDEMARKE: send_text("\x1b]"); return;
        case TK_SCROLL_UP: send_text("\x1b[S"); return;
        case TK_SCROLL_DOWN: send_text("\x1b[T"); return;
        case TK_RIGHT: send_text(shift ? "\x1b:" : "\x1b[C"); return;
        case TK_LEFT: send_text(shift ? "\x1b" "9" : "\x1b[D"); return;
        case TK_TAB: send_text(shift ? "\x1b[Z" : "\t"); return;
        default: break;
    }
    if (shift)
        return;
    if (send_numeric_keypad(base))
        return;
    switch (base) {
        case TK_BACKSPACE: send_backspace(); break;
        case TK_CR: send_byte('\r'); break;
        case TK_SCROLL: send_text("\x1b" "7"); break;
        case TK_PAUSE: send_text("\x1b" "8"); break;
        case TK_DEL: send_byte(DEL); break;
        case TK_HOME: send_text("\x1b[H"); break;
        case TK_END: send_byte(0x04); break;
        case TK_LINE_FEED: case TK_MENU: send_byte('\n'); break;
        case TK_ROW_LEFT: send_text("\x1bq"); break;
        case TK_ROW_RIGHT: send_text("\x1b~"); break;
        case TK_PAGE_END: send_text("\x1b!"); break;
        case TK_K3: send_text("\x1bl"); break;
        case TK_SPECIAL_PRINT: send_text("\x1b" "6"); break;
        case TK_SIEMENS_NUMLOCK: send_text("\x1bZ"); break;
        default: break;
    }
}
