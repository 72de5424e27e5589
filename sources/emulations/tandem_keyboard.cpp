// The Tandem 6530 keyboard: function-key messages to the host, local editing performed by
// feeding the emulation's own parser, typed characters echoed locally in block mode and Linemode,
// and the Return key's actions.
#include <algorithm>
#include <string>

#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "emulations/print_actions.h"
#include "engine/screen_update.h"
#include "emulations/tandem.h"
#include "emulations/tandem_screen.h"
#include "engine/char_code.h"
#include "engine/controls.h"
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
#include "settings/settings_hooks.h"

namespace {

constexpr int mode_rtl_screen = 76;
constexpr int mode_rtl_typing = 78;

constexpr int SOH = 1;
constexpr int ETX = 3;
constexpr int ESC = 27;
constexpr int CR = 13;

// Keys by their script names.
enum Key : int {
    // Key codes start above 255, which leaves 1 to 255 for typed characters, and stay below 0x200,
    // because tandem_key takes the low nine bits as the key and the rest as the modifier.
    k_print = 258,
    k_break = 260,
    // F1 to F16 must stay consecutive, since the message code is computed from the distance to
    // k_f1.
    k_f1 = 262,
    k_f16 = 277,
    k_f17 = 278,
    k_up = 288,
    k_down = 289,
    k_left = 290,
    k_right = 291,
    k_pf2 = 293,
    k_pf3 = 294,
    k_pf4 = 295,
    k_kp0 = 296,
    k_kp1 = 297,
    k_kp2 = 298,
    k_kp3 = 299,
    k_kp4 = 300,
    k_kp5 = 301,
    k_kp6 = 302,
    k_kp7 = 303,
    k_kp8 = 304,
    k_kp9 = 305,
    k_kpminus = 306,
    k_kpcomma = 307,
    k_enter = 308,
    k_decimal = 309,
    k_tab = 310,
    k_backspace = 311,
    k_return = 314,
    k_prev = 319,
    k_next = 320,
    k_add = 325,
    k_multiply = 326,
    k_divide = 327,
    k_delete = 330,
    k_home = 331,
    k_pgup = 332,
    k_end = 333,
    k_pgdn = 334,
    k_eop = 337,
    k_eol = 338,
    k_insert_char = 343,
    k_insert_line = 344,
    k_delete_char = 345,
    k_delete_line = 346,
    k_back_tab = 375,
    k_roll_down = 398,
    k_roll_up = 399,
    k_menu = 443,
    k_soft_reset = 449,
    k_hard_reset = 450,
    k_set_tab = 451,
    k_clear_tab = 452,
    k_numpad_tab = 453,
};

constexpr int mod_none = 0;
constexpr int mod_shift = 0x200;
constexpr int mod_ctrl = 0x400;
constexpr int mod_alt = 0x800;

using namespace tandem_screen;

// The length comes from the string's size, so a zero byte inside a message is sent too.
void send(const std::string& bytes) {
    tandem_send_bytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()));
}

// A sequence performed on the screen as if the host had sent it.
void local(const char* sequence) {
    // The sequence is measured as a C string, so it cannot contain a zero byte.
    const std::string s(sequence);
    emulate_host_data(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
}

// Bypasses the engine's interpreter and gives one control byte directly to the emulation's own
// handler; nothing goes to the host from here.
void local_control(int byte) {
    ScreenChange change;
    tandem_host_char(byte);
}

// Positions count from 1 and out-of-range values stop at the nearest edge: on a 24 by 80 screen,
// row 0 and column 81 become row 1 and column 80.
void place(int row, int col) {
    move_cursor(std::clamp(row, 1, rows()), std::clamp(col, 1, cols()));
}

// The typed byte on the screen, through the engine's interpreter, with the looks of the cell
// it lands on.
void echo(int byte, int source) {
    // In block mode the write position is separate from the cursor. Typing borrows it for the
    // cursor's cell, and the saved place is put back after the character is written.
    const int saved_row = get_write_row();
    const int saved_col = get_write_col();
    if (block())
        set_write_position(get_cursor_row(), get_cursor_col());
    const int cell = cursor_cell_offset();
    int ext = get_ext_a(cell);
    // In protected mode a protected cell or a field attribute cell refuses the character, so
    // nothing is drawn and no modified bit is set.
    if (protected_mode()) {
        if (tandem_is_protected(get_cursor_row(), get_cursor_col()) ||
            (ext & TANDEM_EXT_FIELD))
            return;
        ext |= TANDEM_EXT_MODIFIED;
        put_ext_a(cell, ext);
        // Walks backwards, wrapping from row 1, column 1 to the last cell of the screen, and marks
        // the field's attribute cell as modified besides the typed cell. Coming back to the cursor
        // ends the walk, so a screen without any field start cannot loop forever.
        for (int r = get_cursor_row(), c = get_cursor_col();;) {
            // The field's attribute cell: the nearest one before the cell.
            if (--c < 1) {
                c = cols();
                r = r > 1 ? r - 1 : rows();
            }
            const int o = cell_offset(r, c);
            if (get_ext_a(o) & TANDEM_EXT_FIELD) {
                put_ext_a(o, get_ext_a(o) | TANDEM_EXT_MODIFIED);
                break;
            }
            if (r == get_cursor_row() && c == get_cursor_col())
                break;
        }
    }
    // Read from the typed cell before the cursor moves on, because the skip decision below is made
    // when the cursor already stands on the next cell.
    const bool no_skip = (ext & TANDEM_EXT_NO_SKIP) != 0;
    {
        begin_screen_update();
        cur_attr(get_attr(cell));
        // The field bit is left out of the current rendition, otherwise the written character
        // would itself become a field start.
        cur_ext_a(ext & ~TANDEM_EXT_FIELD);
        cur_color(get_color(cell));
        store_term_mode_value(mode_rtl_screen, get_term_mode(mode_rtl_typing));
        uint8_t b = static_cast<uint8_t>(byte);
        // Only bytes from sources 1 and 2 are converted to the host's character set; others are
        // written as they came.
        if (source == 1 || source == 2)
            b = static_cast<uint8_t>(pc_byte_to_host_byte(convert_object(), b));
        interpret_host_batch(&b, 0, 1);
        flush_pending_scroll();
        end_screen_update();
    }
    if (!block())
        return;
    // The cursor follows the write position the interpreter left behind. If that is the attribute
    // cell of the next field, the cursor steps on, unless the field just typed in has the no-skip
    // bit.
    place(get_write_row(), get_write_col());
    if (protected_mode() && (get_ext_a(cursor_cell_offset()) & TANDEM_EXT_FIELD) && !no_skip)
        tandem_cursor_right();
    set_write_position(saved_row, saved_col);
}

// Block mode and Linemode draw the character locally and send nothing here; otherwise the byte
// goes to the host without being drawn here.
void typed(int byte, int source) {
    if (block() || on(TM_LINE_EDIT)) {
        ScreenChange change;
        int shown = byte;
        if (on(TM_LINE_EDIT)) {
            const char c = static_cast<char>(byte);
            // The editor always receives the real byte, while the screen may get a blank: with
            // echo off, 'A' is stored as 'A' but shown as a space. Codes below '!' are passed to
            // the echo unchanged.
            line_edit_insert(&c, 1);
            if ((on(TM_LINE_EDIT_NO_ECHO) || on(TM_LINE_EDIT_LINE)) && byte >= '!')
                shown = ' ';
        }
        echo(shown, source);
        return;
    }
    cur_attr(get_attr(cursor_cell_offset()));
    if (on(TANDEM_MODE_HALF_DUPLEX)) {
        // The translations share one buffer: the caption is copied out before the text.
        const std::string caption = trToBuffer("Warning!");
        message_box(nullptr, trToBuffer("Half duplex submode is not supported in this version"),
                    caption.c_str(), MB_OK_CANCEL);
        return;
    }
    const uint8_t b = static_cast<uint8_t>(byte);
    term_send(&b, 1, false);
    tandem_track_last_line();
}

// The CR is inserted before the flush, so it leaves as the end of the same line.
void line_send_cr() {
    const char cr = CR;
    line_edit_insert(&cr, 1);
    line_edit_flush();
}

}  // namespace

// In block mode Return only moves the cursor. In character mode it sends the configured return
// string, and in Linemode it completes the edited line.
void tandem_return_action(int mod) {
    ScreenChange change;
    if (mod == mod_none) {
        if (block()) {
            const int row = get_cursor_row();
            // Return on the last row wraps to row 1. In protected mode the tab then carries the
            // cursor on from column 1, which may not be open to typing.
            place(row < rows() ? row + 1 : 1, 1);
            if (on(TANDEM_MODE_PROTECTED))
                tandem_horizontal_tab();
            return;
        }
        if (!on(TM_LINE_EDIT)) {
            const std::string s = tandem_return_string();
            const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
            term_send_no_echo(bytes, static_cast<int>(s.size()), false);
            // In half duplex the sent bytes are also run through the emulation, so the screen
            // shows their effect.
            if (on(TANDEM_MODE_HALF_DUPLEX))
                emulate_host_data(bytes, static_cast<int>(s.size()));
            return;
        }
        // While this mode is on, one Return is put into the editor without a flush. The echo flag
        // then makes further Returns do nothing until it is cleared.
        if (on(TM_LINE_EDIT_LINE)) {
            if (!line_edit_echo_flag()) {
                const char cr = CR;
                line_edit_insert(&cr, 1);
                line_edit_set_echo_flag();
            }
            return;
        }
        line_send_cr();
        if (!on(TM_LINE_EDIT_NO_ECHO)) {
            tandem_new_line();
            place(get_cursor_row(), 1);
        }
        // Set after the line has been sent, so the next Return takes the waiting branch above and
        // typed characters are shown as blanks.
        if (on(TM_TERMINAL_ONLINE))
            set_term_mode(TM_LINE_EDIT_LINE);
        return;
    }
    if (mod == mod_shift) {
        place(get_cursor_row(), 1);
        if (protected_mode())
            tandem_horizontal_tab();
        else if (on(TM_LINE_EDIT))
            line_send_cr();
        return;
    }
    if (mod == mod_ctrl && !protected_mode()) {
        const int row = get_cursor_row();
        // Stays 0 for a blank row, which puts the cursor in column 1. Text ending in column 12
        // gives column 13, and a full row of 80 stays at 80.
        int last = 0;
        for (int c = 1; c <= cols(); ++c)
            if ((get_char(cell_offset(row, c)) & kInternalCharMask) > 32)
                last = c;
        place(row, std::min(last + 1, cols()));
    }
}

namespace {

// Blanks from the cursor to the next tab stop (to the first stop of the next row when the row
// has none before its last column).
void conversational_tab() {
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    int target_row = row;
    // With the cursor in column 5 and a stop at 9, four blanks are sent and the cursor goes to 9.
    // With no stop before the last column, column 77 of 80 gives 80 - 77 + 1 = 4 blanks, filling
    // the row. The cursor then goes to the first stop of the next row, or of row 1 from the last
    // row.
    int target_col = next_tab_stop(col);
    int blanks = 0;
    if (target_col > 0 && target_col < cols()) {
        blanks = target_col - col;
    } else {
        target_row = row < rows() ? row + 1 : 1;
        const int first = next_tab_stop(0);
        target_col = first > 0 && first <= cols() ? first : 1;
        blanks = cols() - col + 1;
    }
    const std::string spaces(static_cast<size_t>(std::max(blanks, 0)), ' ');
    if (on(TM_LINE_EDIT)) {
        for (char c : spaces)
            line_edit_insert(&c, 1);
        line_edit_flush();
    } else {
        term_send(reinterpret_cast<const uint8_t*>(spaces.data()),
                  static_cast<int>(spaces.size()), false);
    }
    ScreenChange change;
    place(target_row, target_col);
}

// Ctrl+Home: after the last character on the screen.
void after_last_character() {
    ScreenChange change;
    // Searches from the bottom right upwards. A last_row of 0 means nothing was found yet, and it
    // also keeps the outer loop running.
    int last_row = 0, last_col = 0;
    for (int r = rows(); r >= 1 && !last_row; --r)
        for (int c = cols(); c >= 1; --c) {
            const int o = cell_offset(r, c);
            // Blanks, field attribute cells and protected text do not count, so the search finds
            // the last text the user could have typed.
            if ((get_char(o) & kInternalCharMask) > 32 && !(get_ext_a(o) & TANDEM_EXT_FIELD) &&
                !tandem_is_protected(r, c)) {
                last_row = r;
                last_col = c;
                break;
            }
        }
    if (!last_row) {
        place(1, 1);
    } else if (last_col < cols()) {
        place(last_row, last_col + 1);
    } else if (last_row < rows()) {
        // After a full row the cursor goes to the start of the next one. On the last row,
        // conversational mode scrolls up to make room, while block mode leaves the cursor where it
        // is.
        place(last_row + 1, 1);
    } else if (!block()) {
        scroll_region_up(1);
        place(rows(), 1);
    }
    if (protected_mode() && tandem_is_protected(get_cursor_row(), get_cursor_col()))
        tandem_horizontal_tab();
    hook::sys_update_vscroll_range();
}

// Besides lifting the lock, this drops a half-collected sequence, so the bytes that follow are not
// taken as its remainder, and it ends insert mode.
void unlock_keyboard() {
    ctl_bell();
    reset_term_mode(TM_KEYBOARD_LOCKED);
    tandem_parser_to_ground();
    reset_term_mode(TM_INSERT);
}

void key_plain(int k, int source) {
    if (k >= k_f1 && k <= k_f16) {
        // F1 gives '@', F3 gives 'B' and F16 gives 'O'.
        tandem_send_function_key('@' + (k - k_f1));
        return;
    }
    switch (k) {
        case k_print: print_screen_or_selection(); return;
        case k_kp5:
        case k_menu: return;
        case k_break:
        case k_soft_reset: unlock_keyboard(); return;
        case k_f17: tandem_send_function_key('V'); return;
        case k_up:
        case k_kp8: local_control(11); return;
        case k_down:
        case k_kp2: local_control(10); return;
        case k_left:
        case k_kp4:
        case k_backspace: local_control(8); return;
        case k_right:
        case k_kp6: local_control(12); return;
        case k_pf2:
        case k_divide: typed('/', source); return;
        case k_pf3:
        case k_multiply: typed('*', source); return;
        case k_pf4:
        case k_kpminus: typed('-', source); return;
        case k_kpcomma:
        case k_add: typed('+', source); return;
        case k_kp0:
        case k_insert_char:
            if (block())
                local("\x1bO");
            return;
        case k_kp1:
        // The literal is split because F is a hexadecimal digit and would otherwise be read as
        // part of the \x escape. The same holds for the other split literals here.
        case k_end: local("\x1b" "F"); return;
        case k_kp3:
        case k_next:
            if (block())
                tandem_send_function_key('R');
            else
                local("\x1bU");
            return;
        case k_kp7:
        case k_home: local("\x1bH"); return;
        case k_kp9:
        case k_prev:
            if (block())
                tandem_send_function_key('S');
            else
                local("\x1bV");
            return;
        case k_decimal:
        // These two keys delete only in block mode, whereas k_delete below does so in both modes.
        case k_delete_char:
            if (block())
                local("\x1bP");
            return;
        case k_delete: local("\x1bP"); return;
        case k_enter: tandem_return_action(mod_none); return;
        case k_return:
            // Return then sends the same code as F17 instead of moving the cursor.
            if (block() && on(TANDEM_MODE_RETURN_AS_KEY))
                tandem_send_function_key('V');
            else
                tandem_return_action(mod_none);
            return;
        case k_tab:
            if (block())
                local_control(9);
            else
                conversational_tab();
            return;
        case k_numpad_tab:
            if (block())
                local_control(9);
            else
                typed(CR, source);
            return;
        case k_eop: local("\x1bJ"); return;
        case k_eol: local("\x1bK"); return;
        case k_insert_line:
        case k_delete_line:
            if (!block())
                return;
            // The host is told about the line edit when it asked for edit keys or when the page is
            // protected; only otherwise is the line changed locally.
            if (on(TANDEM_MODE_EDIT_KEYS_TO_HOST) || on(TANDEM_MODE_PROTECTED))
                tandem_send_function_key(k == k_insert_line ? 'T' : 't');
            else
                local(k == k_insert_line ? "\x1bL" : "\x1bM");
            return;
        case k_back_tab: local("\x1bi"); return;
        case k_roll_down:
            if (block())
                tandem_send_function_key('Q');
            else
                local("\x1bT");
            return;
        case k_roll_up:
            if (block())
                tandem_send_function_key('P');
            else
                local("\x1bS");
            return;
        case k_hard_reset: tandem_reset_with_disconnect(); return;
        case k_set_tab: local("\x1b" "1"); return;
        case k_clear_tab: local("\x1b" "2"); return;
        default: break;
    }
    // Remaining codes from 1 to 255 are typed characters. ESC is left out here and is typed with
    // Shift or as Ctrl+[.
    if (k > 0 && k < 256 && k != ESC)
        typed(kbd_national_char(k, source), source);
}

void key_shift(int k, int source) {
    if (k >= k_f1 && k <= k_f16) {
        // The shifted keys use codes from 0x60, so Shift+F1 gives '`' and Shift+F3 gives 'b'.
        tandem_send_function_key(0x60 + (k - k_f1));
        return;
    }
    switch (k) {
        case k_up:
        case k_down:
        case k_left:
        case k_right: key_plain(k, source); return;
        case k_enter:
        case k_return: tandem_return_action(mod_shift); return;
        case k_tab: local("\x1bi"); return;
        case k_backspace: local_control(8); return;
        case k_delete: local("\x1bW"); return;
        case k_home: local("\x1b" "F"); return;
        case k_end: local("\x1bY"); return;
        case k_insert_char:
            // This key only turns insert mode on; unlock_keyboard turns it off again.
            if ((block() || on(TM_LINE_EDIT)) && !on(TM_INSERT))
                set_term_mode(TM_INSERT);
            return;
        case ESC: typed(ESC, source); return;
        default: return;
    }
}

void key_ctrl(int k, int source) {
    switch (k) {
        // Sent through send, so Linemode text goes out first and block mode locks the keyboard
        // afterwards.
        case k_left: send("\x01" "D\r"); return;
        case k_right: send("\x01" "E\r"); return;
        case k_enter:
        case k_return: tandem_return_action(mod_ctrl); return;
        case k_home: after_last_character(); return;
        case k_pgup: hook::status_refresh(); return;
        case k_pgdn: hook::status_refresh(); return;
        case k_clear_tab: local("\x1b" "3"); return;
        case '[': typed(ESC, source); return;
        case '\\': typed(28, source); return;
        case ']': send("\x1d"); return;
        // Handled before the letter range below, so Ctrl+S reaches the host at once, even in block
        // mode, instead of being typed.
        case 's': send("\x13"); return;
        default: break;
    }
    if (k == 'Y' || k == 'y') {
        if (block())
            return;
        // The text appears only on the local screen; the host receives just the byte 25.
        local("EOF!\r\n");
        const uint8_t em = 25;
        term_send(&em, 1, false);
        return;
    }
    // Maps a letter to its control code: 'c' is 99, so 99 - 96 = 3.
    if (k >= 'a' && k <= 'z' && !block())
        typed(k - 96, source);
}

}  // namespace

void tandem_send_bytes(const uint8_t* data, int length) {
    // Flushing first keeps the order: text already typed into the line editor reaches the host
    // before these bytes.
    if (on(TM_LINE_EDIT))
        line_edit_flush();
    term_send(data, length, false);
    if (block())
        set_term_mode(TM_KEYBOARD_LOCKED);
}

// Row and column are sent as printable bytes with 31 added, so position 1 becomes a space. F1 at
// row 5, column 10 gives 01 40 24 29 0D in conversational mode. In block mode on page 1 it gives
// 01 40 21 24 29 03 00, where the page has 32 added.
void tandem_send_function_key(int code) {
    std::string s(1, static_cast<char>(SOH));
    s.push_back(static_cast<char>(code));
    if (block())
        s.push_back(static_cast<char>(get_display_page() + 32));
    s.push_back(static_cast<char>(get_cursor_row() + 31));
    s.push_back(static_cast<char>(get_cursor_col() + 31));
    if (block()) {
        s.push_back(static_cast<char>(ETX));
        s.push_back('\0');
    } else {
        s.push_back(static_cast<char>(CR));
    }
    send(s);
}

void tandem_key(int key, int source) {
    // For 0x306 the modifier is 0x200 and the key 0x106, which is Shift+F1. The modifier is
    // compared as a whole, so combinations such as 0x600 match no case and are ignored.
    const int mod = key & ~0x1FF;
    const int k = key & 0x1FF;
    switch (mod) {
        case mod_none: key_plain(k, source); break;
        case mod_shift: key_shift(k, source); break;
        case mod_ctrl: key_ctrl(k, source); break;
        case mod_alt:
            if (k == k_left)
                send("\x01" "F\r");
            else if (k == k_right)
                send("\x01G\r");
            break;
        default: break;
    }
}
