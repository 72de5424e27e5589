#include "emulations/hp_transmit.h"

#include <algorithm>
#include <cstdint>

#include "display/display_hooks.h"
#include "emulations/hp_common.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_link.h"
#include "emulations/hp_memory.h"
#include "emulations/hp_modes.h"
#include "emulations/hp_push.h"
#include "emulations/hp_softkeys.h"
#include "engine/char_code.h"
#include "engine/controls.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/typing_order.h"
#include "engine/emulator.h"
#include "settings/process_state.h"

namespace {

constexpr char CR = 0x0D;
constexpr char LF = 0x0A;
constexpr char SO = 0x0E;
constexpr char SI = 0x0F;
constexpr char DC2 = 0x12;
constexpr char RS = 0x1E;
constexpr int comm_type_nsvt = 3;
constexpr int session_param_comm_type = 0;

// Handshake by strap row (2 x strap G + strap H) and column (chosen by the kind).
constexpr int strap_table[4][4] = {
    {1, 2, 0, 0},
    {1, 0, 0, 0},
    {2, 2, 2, 0},
    {0, 0, 0, 0},
};

struct TransmitState {
    std::string pending;
    int handshake = 0;
    bool dc1_received = false;
    bool dc2_owed = false;
};
TransmitState t;

void reset_transmit_state() { t = TransmitState{}; }

bool nsvt() { return hook::get_session_param(session_param_comm_type) == comm_type_nsvt; }
bool block() { return hp_on(TM_HP_BLOCK); }
bool page_mode() { return hp_on(hp_mode_strap_d); }
bool format() { return hp_on(hp_mode_format); }
bool line_modes() { return hp_on(TM_HP_MODE_229) || hp_on(TM_HP_MODE_230); }

void send_now(const char* bytes, int length) {
    term_send(reinterpret_cast<const uint8_t*>(bytes), length, true);
}

void send_dc2() { send_now(&DC2, 1); }

void flush_pending() {
    std::string bytes;
    bytes.swap(t.pending);
    t.dc1_received = false;
    if (!bytes.empty())
        send_now(bytes.data(), static_cast<int>(bytes.size()));
}

void add_line_end(std::string& out) {
    out += CR;
    if (hp_on(hp_mode_newline_return))
        out += LF;
}

int host_byte(int cell) {
    const int code = get_char(cell) & kInternalCharMask;
    if (const Convert* cv = convert_object())
        return internal_to_host_byte(cv, code);
    return code & 0xFF;
}

bool blank_cell(int cell) {
    const int code = get_char(cell) & kInternalCharMask;
    return code == 0 || code == ' ';
}

// The delimiters that tell the host where fields, enhancements and the alternate set change.
struct Delimiters {
    int enhancement = '@';
    bool alternate = false;

    void before(std::string& out, int cell) {
        const int flags = get_ext_a(cell);
        if (flags & hp_flag_unprotected_start)
            out += "\x1b[";
        else if (flags & hp_flag_protected_start)
            out += "\x1b(";
        else if (flags & hp_flag_transmit_only_start)
            out += "\x1b{";
        else if (flags & hp_flag_field_end)
            out += "\x1b]";
        if (flags & hp_flag_run_start) {
            const int e = 0x40 + (get_attr(cell) & 0x0F);
            if (e != enhancement) {
                out += "\x1b&d";
                out += static_cast<char>(e);
                enhancement = e;
            }
        }
        const bool alt = (get_char(cell) & kSoftFontBit) != 0;
        if (alt != alternate) {
            if (alt) {
                out += "\x1b)B";
                out += SO;
            } else {
                out += SI;
            }
            alternate = alt;
        }
    }
};

std::string collect_line_modes() {
    const int row = get_cursor_row();
    int start = hp_typed_start();
    if (start < 1)
        start = cell_offset(row, get_left_margin());
    int last = 0;
    for (int c = 1; c <= get_screen_cols(); ++c)
        if (get_ext_a(cell_offset(row, c)) & hp_flag_occupied)
            last = c;
    const int end = cell_offset(row, std::min(std::max(last + 1, 1), get_screen_cols()));
    std::string out;
    for (int o = start; o <= end; ++o)
        out += static_cast<char>(host_byte(o));
    add_line_end(out);
    if (!hp_on(TM_HP_MODE_229))
        reset_term_mode(TM_HP_MODE_230);
    return out;
}

void home_if_asked(bool home_first) {
    if (home_first && (hp_on(hp_mode_strap_h) || nsvt()))
        hp_home(false);
}

}  // namespace

static const ProcessStateReset reset_hp_transmit{&reset_transmit_state};
// What waits for the host's DC1 belongs to one session: a new emulator has nothing waiting.
static const EmulatorStepRegistration hp_transmit_step{step_hp_transmit,
                                                       [] {
                                                           reset_transmit_state();
                                                           return true;
                                                       },
                                                       &reset_transmit_state};

// ---- Handshake

int hp_handshake_for(int kind) {
    int column = 0;
    switch (kind) {
        case hp_kind_user_keys: column = block() && !page_mode() ? 1 : 0; break;
        case hp_kind_block: column = block() ? 1 : 2; break;
        case hp_kind_keyboard: column = 3; break;
        default: column = 0; break;
    }
    const int row = (hp_on(hp_mode_strap_g) ? 2 : 0) + (hp_on(hp_mode_strap_h) ? 1 : 0);
    return strap_table[row][column];
}

void hp_select_handshake(int kind) { t.handshake = hp_handshake_for(kind); }
int hp_current_handshake() { return t.handshake; }

void hp_send_with_handshake(const char* bytes, int length) {
    if (!bytes || length < 0)
        return;
    if (t.handshake == 0 || nsvt()) {
        send_now(bytes, length);
        t.dc2_owed = false;
        return;
    }
    // What does not fit beside the bytes already waiting is dropped, and the user hears it.
    const int room = HP_PENDING_CAPACITY - static_cast<int>(t.pending.size());
    if (length > room) {
        ctl_bell();
        length = std::max(room, 0);
    }
    t.pending.append(bytes, static_cast<size_t>(length));
    if (t.handshake == 2) {
        if (t.dc1_received) {
            send_dc2();
            t.dc1_received = false;
        } else {
            t.dc2_owed = true;
        }
    } else if (t.dc1_received) {
        flush_pending();
    }
}

void hp_dc1_trigger() {
    reset_term_mode(hp_mode_handshake);
    if (t.dc2_owed) {
        send_dc2();
        t.dc1_received = false;
        t.dc2_owed = false;
    } else if (!t.pending.empty()) {
        flush_pending();
    } else {
        t.dc1_received = true;
    }
}

int hp_reply_terminator(char* buffer, int length, bool drop_separator, bool cr) {
    if (drop_separator && length > 0 &&
        static_cast<unsigned char>(buffer[length - 1]) == hp_field_separator())
        --length;
    if (block() && page_mode()) {
        buffer[length++] = static_cast<char>(hp_block_terminator());
    } else if (cr) {
        buffer[length++] = CR;
        if (hp_on(hp_mode_auto_line_feed))
            buffer[length++] = LF;
    }
    hp_select_handshake(hp_kind_other_reply);
    return length;
}

bool hp_dc1_received() { return t.dc1_received; }
void hp_set_dc1_received(bool received) { t.dc1_received = received; }
const std::string& hp_pending_bytes() { return t.pending; }

void hp_clear_pending() {
    t.pending.clear();
    t.dc2_owed = false;
    t.handshake = 0;
}

void hp_clear_handshake_flags() {
    t.dc2_owed = false;
    t.dc1_received = false;
}

// ---- Block mode

void hp_enter_block_mode() {
    if (!block()) {
        set_term_mode(TM_KEYBOARD_LOCKED);
        store_term_mode_on(TM_HP_BLOCK);
        for (int row = 1; row <= get_scroll_bottom(); ++row)
            set_line_size(row_to_line(row), line_single);
        set_active_page(1);
        if (!format())
            clear_all_tabs();
        reset_term_mode(TM_KEYBOARD_LOCKED);
        set_memory_last_row(HP_SCREEN_ROWS);
        move_cursor(1, 1);
    }
    hp_user_key_screen_forget();
}

void hp_leave_block_mode() {
    if (format())
        reset_term_mode(hp_mode_format);
    if (block()) {
        reset_term_mode(TM_HP_BLOCK);
        hp_reset_memory_view();
        move_cursor(1, 1);
        if (!format())
            clear_all_tabs();
    }
    hp_user_key_screen_forget();
}

// ---- Collection

std::string hp_collect_line(bool home_first) {
    hp_flush_memory();
    if (line_modes())
        return collect_line_modes();
    home_if_asked(home_first);
    const bool fmt = format();
    const int separator = hp_field_separator();
    std::string out;
    Delimiters delimiters;
    int row = get_cursor_row();
    int col = get_cursor_col();
    const int start = cell_offset(row, col);
    int o = start;
    bool in_field = false;
    bool collected = false;
    const int limit = std::max(1, get_screen_rows()) * std::max(1, get_screen_cols());
    for (int i = 0; i < limit; ++i) {
        if (!fmt) {
            delimiters.before(out, o);
            out += static_cast<char>(host_byte(o));
            collected = true;
        } else {
            const int flags = get_ext_a(o);
            if (i == 0 && !is_cell_protected(o)) {
                in_field = (flags & hp_flag_field_end) == 0;
                if (in_field) {
                    out += static_cast<char>(host_byte(o));
                    collected = true;
                }
            } else if (in_field && (flags & (hp_mask_any_field_start | hp_flag_field_end))) {
                out += static_cast<char>(separator);
                in_field = (flags & hp_mask_any_field_start) != 0;
                if (in_field)
                    out += static_cast<char>(host_byte(o));
            } else if (flags & hp_mask_any_field_start) {
                in_field = true;
                out += static_cast<char>(host_byte(o));
                collected = true;
            } else if (in_field) {
                out += static_cast<char>(host_byte(o));
            }
        }
        o = ibm_next_position(row, col);
        const TypingPosition& next = typing_position();
        row = next.row;
        col = next.col;
        if (o == start)
            break;
        if (next.wrapped) {
            if (row > std::max(get_memory_last_row(), 1) || row == 1)
                break;
            if (!fmt) {
                if (!block() && !page_mode())
                    break;
                if (hp_on(hp_mode_newline_return))
                    out += LF;
            }
        }
    }
    if (!fmt && !block() && !page_mode()) {
        add_line_end(out);
    } else if (collected) {
        if (fmt && !out.empty() && static_cast<unsigned char>(out.back()) == separator)
            out.pop_back();
        out += static_cast<char>(hp_block_terminator());
    } else {
        if (!fmt)
            add_line_end(out);
        out += static_cast<char>(hp_block_terminator());
    }
    return out;
}

std::string hp_collect_page(bool home_first) {
    hp_flush_memory();
    HpScreenChange change;
    const int start_row = get_cursor_row();
    const int start_col = get_cursor_col();
    home_if_asked(home_first);
    const bool fmt = format();
    const int width = std::max(1, get_screen_cols());
    const int last_row = std::max(1, std::min(get_memory_last_row(), get_screen_rows()));
    std::string out;
    Delimiters delimiters;
    bool in_run = false;
    bool any_run = false;
    int row = get_cursor_row();
    int col = std::clamp(get_cursor_col(), 1, width);
    const int start = cell_offset(row, col);
    for (bool first = true; row <= last_row; first = false, col = 1) {
        if (!first && (row == 1 || cell_offset(row, col) == start))
            break;
        if (!fmt) {
            int end = width;
            while (end >= col && blank_cell(cell_offset(row, end)))
                --end;
            for (int c = col; c <= end; ++c) {
                delimiters.before(out, cell_offset(row, c));
                out += static_cast<char>(host_byte(cell_offset(row, c)));
            }
            out += "\r\n";
        } else {
            for (int c = col; c <= width; ++c) {
                const int o = cell_offset(row, c);
                if (is_cell_protected(o)) {
                    in_run = false;
                    continue;
                }
                if ((!in_run && any_run) ||
                    (in_run && (get_ext_a(o) & hp_flag_unprotected_start)))
                    out += static_cast<char>(hp_field_separator());
                in_run = true;
                any_run = true;
                out += static_cast<char>(host_byte(o));
            }
        }
        ++row;
    }
    // Room for the terminator's bytes.
    out.append(3, '\0');
    const int n = hp_reply_terminator(out.data(), static_cast<int>(out.size()) - 3, true, true);
    out.resize(static_cast<size_t>(n));
    move_cursor(start_row, start_col);
    return out;
}

// ---- Transmissions

void hp_transmit() {
    if (hp_on(TM_SCREEN_DIRECTION) || (!format() && overstrike_active())) {
        hp_set_push_mode(false);
        if (hp_on(TM_SCREEN_DIRECTION))
            hook::reverse_screen_direction();
    }
    if (hp_user_key_screen_shown())
        return;
    std::string text;
    {
        HpScreenChange change;
        const bool in_line_modes = line_modes();
        text = block() && page_mode() ? hp_collect_page(true) : hp_collect_line(true);
        if (in_line_modes) {
            const int typed = hp_typed_start();
            if (typed > 0) {
                int r = 0;
                int c = 0;
                hp_cell_position(typed, &r, &c);
                move_cursor(r, c);
            } else {
                move_cursor(get_cursor_row(), 1);
            }
        }
    }
    const int length = static_cast<int>(text.size());
    if (t.dc1_received || hp_handshake_for(hp_kind_block) == 0) {
        hp_select_handshake(hp_kind_block);
        hp_send_with_handshake(text.data(), length);
        if (!block() && !hp_on(TM_TERMINAL_ONLINE))
            ctl_carriage_return();
    } else if (!block()) {
        if (!hp_on(TM_TERMINAL_ONLINE))
            ctl_carriage_return();
    } else if (nsvt()) {
        hp_select_handshake(hp_kind_block);
        hp_send_with_handshake(text.data(), length);
    }
    if (!hp_on(TM_SCREEN_DIRECTION) && hp_on(TM_RIGHT_TO_LEFT_SCREEN) && !hp_link().reverse_entry())
        hp_set_push_mode(false);
}

void hp_transmit_block() {
    std::string text;
    if (hp_user_key_screen_shown()) {
        if (!block()) {
            const int key = (get_cursor_row() + 1) / 2;
            if (key >= 1 && key < 9)
                text = hp_softkey_definition_line(key);
            else
                text = "\x1e\r\n";
        } else {
            for (int key = 1; key <= 8; ++key)
                text += hp_softkey_definition_line(key);
            text += RS;
        }
        hp_select_handshake(hp_kind_user_keys);
    } else {
        if (block() && page_mode()) {
            if (nsvt())
                hp_home_up();
            text = hp_collect_page(false);
        } else {
            text = hp_collect_line(false);
        }
        if (text.empty())
            return;
        hp_select_handshake(hp_kind_block);
    }
    hp_send_with_handshake(text.data(), static_cast<int>(text.size()));
}

void hp_enter_key() {
    hp_select_handshake(hp_kind_block);
    hp_softkeys_on();
    hp_transmit();
}

void hp_return_key_local() {
    HpScreenChange change;
    hp_softkeys_on();
    if (hp_on(hp_mode_return_is_enter)) {
        hp_enter_key();
        return;
    }
    if (format()) {
        const int cell = cursor_cell_offset();
        const int start = (get_ext_a(cell) & hp_mask_any_field_start)
                              ? cell
                              : hp_find_field_start(cell, false);
        if (start > 0) {
            int r = 0;
            int c = 0;
            hp_cell_position(start, &r, &c);
            move_cursor(r, c);
        }
    } else if (!(block() && page_mode())) {
        hp_enter_key();
    } else {
        move_cursor(get_cursor_row(),
                    hp_on(TM_RIGHT_TO_LEFT_SCREEN) ? get_screen_cols() : 1);
    }
    if (overstrike_active())
        hp_push_end(false);
}
