#include "ibm/ibm_inbound.h"

#include <algorithm>

#include "engine/char_code.h"
#include "engine/host_buffers.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "settings/settings_store.h"

namespace {

// Connection types of the SNA gateways, which carry ATTN and SYS REQ themselves.
constexpr int connection_gateway_first = 13;
constexpr int connection_gateway_last = 15;
// Room kept free at the end of the buffer before a read-buffer reply is sent in pieces.
constexpr int read_buffer_margin = 50;
// Room for one cell of a read-modified reply (SBA and address, or a character with its escape).
constexpr int read_modified_margin = 4;

IbmState& st() { return ibm_state(); }

bool on(int mode) { return is_term_mode_on(mode); }

// The reply being built in the engine's output buffer; full pieces go out without the
// end-of-record mark.
struct Reply {
    uint8_t* buf = get_host_buffer_text();
    int cap = host_buffer_size();
    int n = 0;
    bool pieces = false;

    void put(int byte) {
        if (buf && n < cap)
            buf[n++] = static_cast<uint8_t>(byte);
    }
    void address(int offset) {
        if (buf && n + 2 <= cap)
            n = ibm_encode_buffer_address(buf, n, offset);
    }
    void flush_when_within(int margin) {
        if (!buf || n < cap - margin)
            return;
        hook::ibm_send_record(buf, n, 0);
        n = 0;
        pieces = true;
    }
};

void put_character(Reply* r, int ch) {
    const Convert* cv = convert_object();
    if (ch & IBM_GRAPHIC_ESCAPE_BIT) {
        r->put(ORDER_GE);
        r->put(cv ? internal_to_special_ebcdic(cv, ch) : 0x40);
    } else {
        r->put(cv ? internal_to_ebcdic_byte(cv, ch) : 0x40);
    }
}

void typing_order_from_screen_direction() {
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, on(IBM_MODE_SCREEN_REVERSED) ? 1 : 0);
}

void lock_keyboard() { set_term_mode(TM_IBM_SYSTEM_WAIT); }

void finish(Reply* r) {
    st().last_inbound_in_pieces = r->pieces;
    ibm_send_inbound(r->n);
}

int highlight_value(int ext_a) {
    static const int values[4] = {0x00, 0xF1, 0xF2, 0xF4};
    return values[ext_a & EXT_A_HIGHLIGHT];
}

// The character attributes of a cell in the order a reply lists them.
struct CharAttributes {
    int highlight;
    int foreground;
    int background;
    int transparency;
    int charset;
};

CharAttributes char_attributes(int offset) {
    const int ext_a = get_ext_a(offset);
    const int ext_b = get_ext_b(offset);
    const int color = get_color(offset);
    CharAttributes a;
    a.highlight = highlight_value(ext_a);
    a.foreground = (ext_b & EXT_B_FOREGROUND) ? 0xF0 | (color & 0x0F) : 0x00;
    a.background = (ext_b & EXT_B_BACKGROUND) ? 0xF0 | ((color >> 4) & 0x0F) : 0x00;
    a.transparency = (ext_a & EXT_A_TRANSPARENT) ? 0xF0 : 0xFF;
    a.charset = (get_char(offset) & IBM_GRAPHIC_ESCAPE_BIT) ? 0xF1 : 0x00;
    return a;
}

void put_field_attribute(Reply* r, int offset) {
    const int attr = get_attr(offset);
    if (st().reply_mode == 0) {
        r->put(ORDER_SF);
        r->put(ibm_address_code(attr));
        return;
    }
    const int start = r->n;
    r->put(ORDER_SFE);
    r->put(0);
    int pairs = 0;
    auto pair = [&](int type, int value) {
        r->put(type);
        r->put(value);
        ++pairs;
    };
    if (st().attribute_types_requested)
        pair(0xC0, ibm_address_code(attr));
    const int validation = (get_ext_a(offset) & EXT_A_VALIDATION) >> 3;
    if (st().attribute_types_requested && validation)
        pair(0xC1, validation);
    const int ext_b = get_ext_b(offset);
    const CharAttributes a = char_attributes(offset);
    if (ext_b & EXT_B_HIGHLIGHT)
        pair(0x41, a.highlight);
    if (ext_b & EXT_B_FOREGROUND)
        pair(0x42, a.foreground);
    if (ext_b & EXT_B_BACKGROUND)
        pair(0x45, a.background);
    if (ext_b & EXT_B_TRANSPARENCY)
        pair(0x46, a.transparency);
    if (pairs < 2) {
        r->n = start;
        r->put(ORDER_SF);
        r->put(ibm_address_code(attr));
        return;
    }
    if (r->buf && start + 1 < r->cap)
        r->buf[start + 1] = static_cast<uint8_t>(pairs);
}

}  // namespace

int ibm_cursor_address() {
    return ibm_position_to_address(get_cursor_row(), get_cursor_col());
}

void ibm_send_inbound(int length) {
    uint8_t* buf = get_host_buffer_text();
    if (!buf)
        return;
    length = std::clamp(length, 0, host_buffer_size());
    hook::ibm_send_record(buf, length, IBM_SEND_END_OF_RECORD);
    st().last_inbound_length = length;
}

void ibm_read_modified(int aid) {
    const bool process_nulls = get_setup_value(IBM_SETUP_PROCESS_NULLS) != 0;
    const bool character = on(IBM_MODE_CHARACTER);
    const bool sscp = st().sscp_lu;
    st().last_aid = aid;
    st().inbound_invalid = false;
    typing_order_from_screen_direction();

    Reply r;
    if (!sscp && !character) {
        r.put(aid);
        r.address(ibm_cursor_address());
    }
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    int row = 1;
    int col = ibm_first_column();
    const bool formatted = ibm_find_attribute_cell(&row, &col) >= 0;
    bool modified = !formatted && !sscp && !character;
    int nulls = 0;
    const TypingWalk walk;
    for (int n = 0; n < rows * cols; ++n) {
        // The data cells of a field that is not modified send nothing: on to the next field.
        if ((aid == AID_SELECTOR_PEN || (!modified && !sscp)) &&
            !(get_ext_a(cell_offset(row, col)) & EXT_A_ATTRIBUTE_CELL)) {
            const int steps = ibm_steps_to_attribute_cell(&row, &col);
            n += steps;
            if (steps < 0 || n >= rows * cols)
                break;
        }
        const int offset = cell_offset(row, col);
        if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) {
            modified = get_attr(offset) & FA_MDT;
            nulls = 0;
            if (modified) {
                ibm_next_position(row, col);
                r.put(ORDER_SBA);
                r.address(ibm_position_to_address(typing_position().row, typing_position().col));
            }
        } else if (aid != AID_SELECTOR_PEN) {
            const int ch = get_char(offset);
            if (ch == 0) {
                ++nulls;
            } else if (modified || (sscp && (get_attr(offset) & FA_MDT))) {
                // Typed SSCP-LU text goes once: the next Enter sends only what is typed anew.
                if (sscp)
                    put_attr(offset, get_attr(offset) & ~FA_MDT);
                if (character) {
                    r.put(ch & 0xFF);
                } else {
                    for (; process_nulls && nulls > 0; --nulls) {
                        r.put(0x40);
                        r.flush_when_within(read_modified_margin);
                    }
                    put_character(&r, ch);
                }
                nulls = 0;
            }
        }
        r.flush_when_within(read_modified_margin);
        walk.next(&row, &col);
    }
    if (character) {
        r.put(0x0D);
        r.put(0x0A);
        lock_keyboard();
        if (r.buf)
            hook::ibm_send_record(r.buf, r.n, IBM_SEND_CHARACTER_MODE);
        st().last_inbound_length = r.n;
        st().last_inbound_in_pieces = r.pieces;
        st().inbound_invalid = true;
        return;
    }
    if (sscp && r.n == 0 && !r.pieces) {
        const int type = hook::ibm_connection_type();
        if (type != 14 && type != 15)
            return;
        r.put(0x00);
    }
    lock_keyboard();
    finish(&r);
}

void ibm_read_modified_command() {
    if (st().inbound_invalid || st().last_inbound_in_pieces) {
        // A reply that went out in pieces is built again: the buffer holds only its last piece.
        ibm_read_modified(st().last_aid);
        return;
    }
    ibm_send_inbound(st().last_inbound_length);
}

void ibm_read_buffer(int aid) {
    if (aid != AID_NO_AID)
        st().inbound_invalid = false;
    typing_order_from_screen_direction();
    Reply r;
    r.put(aid);
    r.address(ibm_cursor_address());
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    const bool rtl = on(IBM_MODE_SCREEN_REVERSED);
    const bool character_reply = st().reply_mode == 2 && st().attribute_types_requested;
    CharAttributes sent{0x00, 0x00, 0x00, 0xFF, 0x00};
    for (int row = 1; row <= rows; ++row) {
        for (int k = 0; k < cols; ++k) {
            const int offset = cell_offset(row, rtl ? cols - k : k + 1);
            if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) {
                put_field_attribute(&r, offset);
                sent = CharAttributes{0x00, 0x00, 0x00, 0xFF, 0x00};
            } else {
                if (character_reply) {
                    const CharAttributes a = char_attributes(offset);
                    const int types[5] = {0x41, 0x42, 0x45, 0x46, 0x43};
                    const int now[5] = {a.highlight, a.foreground, a.background, a.transparency,
                                        a.charset};
                    int* last[5] = {&sent.highlight, &sent.foreground, &sent.background,
                                    &sent.transparency, &sent.charset};
                    for (int t = 0; t < 5; ++t) {
                        if (now[t] == *last[t])
                            continue;
                        r.put(ORDER_SA);
                        r.put(types[t]);
                        r.put(now[t]);
                        *last[t] = now[t];
                    }
                }
                const int ch = get_char(offset);
                if (ch == 0)
                    r.put(0x00);
                else
                    put_character(&r, ch);
            }
            r.flush_when_within(read_buffer_margin);
        }
    }
    st().reply_sent = true;
    store_term_mode_on(TM_IBM_RECORD_ASSEMBLING);
    finish(&r);
}

void ibm_short_read_key(int key) {
    st().inbound_invalid = false;
    const bool sscp = st().sscp_lu;
    const int type = hook::ibm_connection_type();
    const bool gateway = type >= connection_gateway_first && type <= connection_gateway_last;
    switch (key) {
        case IBM_KEY_CLEAR:
        case IBM_KEY_PA1:
        case IBM_KEY_PA2:
        case IBM_KEY_PA3: {
            if (sscp) {
                if (key == IBM_KEY_CLEAR)
                    repaint_screen();
                return;
            }
            const int aid = key == IBM_KEY_CLEAR ? AID_CLEAR
                            : key == IBM_KEY_PA1 ? AID_PA1
                            : key == IBM_KEY_PA2 ? AID_PA2
                                                 : AID_PA3;
            st().last_aid = aid;
            lock_keyboard();
            uint8_t* buf = get_host_buffer_text();
            if (!buf)
                return;
            buf[0] = static_cast<uint8_t>(aid);
            st().last_inbound_in_pieces = false;
            ibm_send_inbound(1);
            return;
        }
        case IBM_KEY_ATTN:
            if (sscp)
                return;
            if (gateway)
                hook::ibm_send_signal(IBM_SIGNAL_ATTN);
            else if (on(IBM_MODE_TN3270E))
                hook::ibm_send_signal(IBM_SIGNAL_INTERRUPT);
            else
                hook::ibm_send_signal(IBM_SIGNAL_BREAK);
            return;
        case IBM_KEY_SYS_REQ:
            if (gateway) {
                const bool accepted = hook::ibm_send_signal(IBM_SIGNAL_SYS_REQ) != 0;
                if (type == 13 ? sscp : accepted)
                    ibm_erase_to_default_size();
                else
                    ibm_enter_sscp_lu_mode(false);
                repaint_screen();
            } else if (on(IBM_MODE_TN3270E)) {
                hook::ibm_send_signal(IBM_SIGNAL_ABORT_OUTPUT);
                ibm_enter_sscp_lu_mode(false);
                repaint_screen();
            }
            return;
        default: return;
    }
}
