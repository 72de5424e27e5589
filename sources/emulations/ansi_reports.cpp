/*
 * Builds the answers the emulation sends back to the host: device attributes, status, modes,
 * settings, tab stops, checksums and colours. A request handler checks its parameters and the
 * terminal class, then calls report_begin, the report_add functions and report_send, in that
 * order. All of them work on one static Reply, so a report must be finished before the next one
 * begins. Items are only collected at first; report_send turns them into bytes in an Output and
 * sends them in one piece. A reply that outgrows a limit is dropped whole, never sent cut short.
 */
#include "emulations/ansi_reports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/charset_designations.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/host_io.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

// Terminal modes read here beside those of term_modes.h.
constexpr int mode_terminal_id = 91;
constexpr int mode_trace = 101;
constexpr int mode_udk_locked = 68;
constexpr int mode_soft_fonts = 175;
constexpr int emulation_type_linux = 31;

// Indexed by the reply kind, so the order must match the kinds from report_esc to report_fs: ESC,
// CSI, DCS and FS.
constexpr uint8_t introducers[] = {0x1B, 0x9B, 0x90, 0x1C};
constexpr uint8_t byte_st = 0x9C;

// The file whose first eight letters or digits are the firmware text of the secondary device
// attributes, and the text that stands for the session's IPv4 address.
constexpr char firmware_file[] = "FIRMWARE.COD";
constexpr int firmware_length = 8;
constexpr char firmware_address_marker[] = "IPIPIPIP";

constexpr int final_text_max = 32;

enum ItemType { item_number, item_byte, item_text };

// One piece of a reply. Text lies in the arena and is named by offset rather than by pointer, so
// it stays valid when a whole Reply is assigned. The separator belongs to the item it follows,
// which lets one reply mix items with different separators or none.
struct Item {
    ItemType type;
    int value;   // number or byte
    int offset;  // text in the arena
    int length;
    int separator;  // 0 for none
};

// The report under construction. While final_position is -1 the final text goes out behind all
// items; otherwise it goes out in front of the item with that index.
struct Reply {
    int kind = report_csi;
    int intro = 0;
    char final_text[final_text_max + 1] = {};
    int final_position = -1;
    int separator = ';';
    Item items[report_max_items];
    int item_count = 0;
    char arena[report_max_bytes];
    int arena_used = 0;
    // An item did not fit: the reply is not sent.
    bool overflow = false;
};

Reply reply;

void reset_reply() { reply = Reply{}; }

const ProcessStateReset reset_reports{&reset_reply};

// The assembled reply.
struct Output {
    uint8_t bytes[report_max_bytes];
    int length = 0;
    // Needed beside the flag in Reply: items that fit the arena can still exceed report_max_bytes
    // once introducer, separators, final text and terminator are added.
    bool overflow = false;
    bool last_is_separator = false;

    // A piece that does not fit is left out completely and marks the output as overflowed. An
    // empty piece changes nothing, so a separator written before it can still be taken back.
    void put(const void* data, int n) {
        if (n <= 0)
            return;
        if (length + n > report_max_bytes) {
            overflow = true;
            return;
        }
        std::memcpy(bytes + length, data, static_cast<size_t>(n));
        length += n;
        last_is_separator = false;
    }
    void put_byte(int b) {
        const uint8_t c = static_cast<uint8_t>(b);
        put(&c, 1);
    }
    void put_separator(int c) {
        put_byte(c);
        // Must follow put_byte, which clears the flag through put.
        last_is_separator = true;
    }
    // Removes the separator only if it was the last byte written, so the list does not end in one
    // before the final text or the terminator. Calling it twice takes back one byte at most.
    void take_back_separator() {
        if (last_is_separator && length > 0)
            --length;
        last_is_separator = false;
    }
};

bool on(int mode) { return is_term_mode_on(mode); }
int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

// Reserves the next item with the separator in force now; a later report_set_separator does not
// change it. Answers null when the reply is full, and the overflow flag then keeps report_send
// from sending a shortened list.
Item* add_item(ItemType type) {
    if (reply.item_count >= report_max_items) {
        reply.overflow = true;
        return nullptr;
    }
    Item* item = &reply.items[reply.item_count++];
    *item = Item{type, 0, 0, 0, reply.separator};
    return item;
}

// The classes that answer the host's device-attribute and status requests.
bool answers_requests(int cls) { return is_vt_class(cls); }
// The linux and xterm classes answer the plain status requests and primary attributes too,
// or shells and editors that ask for them wait for their time-outs.
bool answers_basic_requests(int cls) {
    return is_vt_class(cls) || cls == class_linux || cls == class_xterm;
}

// The attribute list for a terminal id, without the introducer, "?" and "c". Ids 3 and 4 name
// feature 7 only while soft fonts are on. Null for ids outside 0 to 9 leaves the choice to
// report_primary_da.
const char* primary_da_text(int id) {
    const bool soft_fonts = on(mode_soft_fonts);
    switch (id) {
        case 0: return "1;2";
        case 1: return "1;0";
        case 2: return "6";
        case 3: return soft_fonts ? "62;1;2;6;7;8;9" : "62;1;2;6;8;9";
        case 4: return soft_fonts ? "63;1;2;6;7;8;9" : "63;1;2;6;8;9";
        case 5: return "64;1;2;6;7;8;9;15;18;19;21";
        case 6:
        case 7: return "65;1;2;6;7;8;9;15;18;19;21;42;44;46";
        case 8: return "65;1;2;6;7;8;9;15;18;19;21;22;23;42;44;46";
        case 9: return "63;1;2;3;4;6;7;8;9;13;15;16;18;19";
        default: return nullptr;
    }
}

void report_secondary_da() {
    char firmware[firmware_length + 1] = {};
    report_begin(report_csi, '>', "c");
    if (read_alnum_file(firmware_file, firmware, firmware_length)) {
        report_add_number(61);
        report_add_byte('A');
        if (std::strcmp(firmware, firmware_address_marker) == 0) {
            uint8_t address[4] = {0, 0, 0, 0};
            if (HostIo* io = host_io())
                io->local_ipv4(address);
            char text[16];
            std::snprintf(text, sizeof text, "Q0%02X%02X%02X", address[1], address[2],
                          address[3]);
            report_add_string(text);
        } else {
            report_add_string(firmware);
        }
    } else {
        const int id = get_term_mode(mode_terminal_id);
        // Without the firmware file the reply has three numbers; for terminal id 3 with no active
        // user-defined keys it is CSI > 41;20;1 c.
        report_add_number(id >= 6 && id <= 8 ? 64 : id == 9 ? 19 : 41);
        report_add_number(20);
        report_add_number(hook::kbd_udk_is_active() ? 0 : 1);
    }
    report_send();
}

// The rendition byte of the cursor information report.
// The cursor as the host addresses it: under origin mode rows count from the top of the scroll
// region and columns from the left margin, as CUP places them, so that a reported position
// addresses the same cell again.
int reported_row() {
    // With origin mode on and the scroll region starting at row 5, a cursor in row 7 is reported
    // as row 3. A cursor above the region would give zero or less, so the result is held at 1.
    const int row = get_cursor_row();
    return on(TM_ORIGIN) ? std::max(row - get_scroll_top() + 1, 1) : row;
}

int reported_col() {
    const int col = get_cursor_col();
    return on(TM_ORIGIN) ? std::max(col - get_left_margin() + 1, 1) : col;
}

// Starts from 0x40 so that the byte is always a printable character rather than a control: bold
// and reverse together give 0x49, the letter "I".
int rendition_byte(int attr) {
    int value = 0x40;
    if (attr & attr_bold)
        value |= 1;
    if (attr & attr_underline)
        value |= 2;
    if (attr & attr_blink)
        value |= 4;
    if (attr & attr_reverse)
        value |= 8;
    if (attr & attr_invisible)
        value |= 0x10;
    return value;
}

// Sends the cursor position, page, rendition and character sets as DCS 1$u followed by the values.
// The row and column are the absolute ones, not those of reported_row; the origin mode bit in
// flags goes out with them.
void report_cursor_information() {
    const int attr = get_attr(cursor_cell_offset());
    const charset_state_record& sets = charset_state();
    int flags = 0x40;
    if (on(TM_ORIGIN))
        flags |= 1;
    if (sets.gl == 2)
        flags |= 2;
    else if (sets.gl == 3)
        flags |= 4;
    if (on(TM_AUTOWRAP))
        flags |= 8;
    // Bit g is set when set Gg has 96 characters, so 96-character sets in G2 and G3 give 0x4C, the
    // letter "L". The names of the four sets are joined in the order G0 to G3, and strncat stops
    // at the end of the buffer.
    int sizes = 0x40;
    char designations[4 * 4 + 1] = {};
    for (int g = 0; g < 4; ++g) {
        if (charset_size_of_g(g) == 96)
            sizes |= 1 << g;
        std::strncat(designations, charset_name_of(charset_of_g(g)),
                     sizeof designations - std::strlen(designations) - 1);
    }
    report_begin(report_dcs, 0, "1$u");
    // The separator is ";" already; the call is needed because it also places the final text,
    // which puts "1$u" in front of the values.
    report_set_separator(';');
    report_add_number(get_cursor_row());
    report_add_number(get_cursor_col());
    report_add_number(get_active_page());
    report_add_byte(rendition_byte(attr));
    report_add_byte(attr & attr_selected ? 'A' : '@');
    report_add_byte(flags);
    report_add_number(sets.gl);
    report_add_number(sets.gr);
    report_add_byte(sizes);
    report_add_string(designations);
    report_send();
}

// Stops at 9 and 17 give DCS 2$u9/17 ST. The walk starts from column 0, so a stop in column 1 can
// be found, and ends when next_tab_stop answers 0 or less. With no stops only "2$u" goes out,
// because report_send appends a final text it has not placed.
void report_tab_stops() {
    report_begin(report_dcs, 0, "2$u");
    report_set_separator('/');
    for (int col = next_tab_stop(0); col > 0; col = next_tab_stop(col))
        report_add_number(col);
    report_send();
}

// The values of the setting requests.
void add_attribute_values(int attr) {
    // The leading 0 resets the rendition, so the list describes it completely when the host sends
    // it back: bold and reverse give 0;1;7, and no attribute gives 0 alone.
    report_add_number(0);
    if (attr & attr_bold)
        report_add_number(1);
    if (attr & attr_underline)
        report_add_number(4);
    if (attr & attr_blink)
        report_add_number(5);
    if (attr & attr_reverse)
        report_add_number(7);
    if (attr & attr_invisible)
        report_add_number(8);
}

// Adds each byte of the buffer as a decimal number. An empty buffer adds nothing, so the reply
// then has no values between its "$r?" and the name.
void add_buffer_values(int (*buffer)(const uint8_t**)) {
    const uint8_t* bytes = nullptr;
    const int n = buffer(&bytes);
    for (int i = 0; i < n; ++i)
        report_add_number(bytes[i]);
}

// One setting the host may ask for. The name is both what the request must begin with and the
// final text of the reply; values adds the items between them and must neither begin nor send a
// report.
struct SettingRequest {
    const char* name;
    bool question;  // the reply carries "?" after "$r"
    void (*values)();
};

// The first entry whose name begins the request wins. No name here begins another, so the order is
// free now, but a longer name that starts with an existing one would have to stand before it.
const SettingRequest setting_requests[] = {
    {"}", false, [] { add_attribute_values(get_protect_mask()); }},
    {"$}", false, [] { report_add_number(on(TM_CURSOR_ON_STATUS_LINE) ? 1 : 0); }},
    {"\"q", false, [] { report_add_number(get_cur_attr() & attr_protected ? 1 : 0); }},
    {"\"p", false,
     [] {
         if (on(TM_VT100_COMPATIBLE)) {
             report_add_number(61);
             return;
         }
         // With 8-bit controls the value is 63 alone; with 7-bit controls it is 63;1.
         report_add_number(63);
         if (!on(TM_EIGHT_BIT_CONTROLS))
             report_add_number(1);
     }},
    {"$|", false, [] { report_add_number(get_screen_cols()); }},
    {"t", false, [] { report_add_number(get_screen_rows()); }},
    {"$~", false, [] { report_add_number(get_term_mode(TM_STATUS_LINE_TYPE)); }},
    {"r", false,
     [] {
         report_add_number(get_scroll_top());
         report_add_number(get_scroll_bottom());
     }},
    {"|", true, [] { add_buffer_values(&reply_buffer_b); }},
    {"'s", true, [] { add_buffer_values(&reply_buffer_a); }},
    {"m", false, [] { add_attribute_values(get_cur_attr()); }},
    {"s", false,
     [] {
         report_add_number(get_left_margin());
         report_add_number(get_right_margin());
     }},
    {"*x", false, [] { report_add_number(1); }},
    {"*|", false, [] { report_add_number(get_screen_rows()); }},
    {"+q", false, [] { report_add_number(1); }},
    {"*}", false, [] { report_add_number(1); }},
};

}  // namespace

// ---- The reply builder

void report_begin(int kind, int intro_byte, const char* final_text) {
    // Drops whatever an unfinished report left behind, including its overflow flag and a changed
    // separator.
    reset_reply();
    // The kind is used as an index into introducers, so a value out of range becomes CSI.
    reply.kind = kind >= report_esc && kind <= report_fs ? kind : report_csi;
    reply.intro = intro_byte & 0xFF;
    std::snprintf(reply.final_text, sizeof reply.final_text, "%s", final_text ? final_text : "");
    // snprintf has cut the text to the buffer by now; the flag keeps such a reply from being sent
    // with the wrong ending.
    if (final_text && std::strlen(final_text) > final_text_max)
        reply.overflow = true;
}

void report_add_number(int n) {
    if (Item* item = add_item(item_number))
        item->value = n;
}

void report_add_byte(int b) {
    if (Item* item = add_item(item_byte))
        item->value = b & 0xFF;
}

void report_add_string(const char* text) {
    report_add_bytes(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

// Copies the text into the arena, so the caller's buffer may go away before report_send. Null or a
// negative length adds nothing, while length 0 adds an empty item that still takes a slot and a
// separator.
void report_add_bytes(const char* text, int length) {
    if (!text || length < 0)
        return;
    if (reply.arena_used + length > report_max_bytes) {
        reply.overflow = true;
        return;
    }
    if (Item* item = add_item(item_text)) {
        std::memcpy(reply.arena + reply.arena_used, text, static_cast<size_t>(length));
        item->offset = reply.arena_used;
        item->length = length;
        reply.arena_used += length;
    }
}

// Sets the separator for the items added from here on and fixes the place of the final text:
// behind the items so far and before the next one. A second call moves that place.
void report_set_separator(int c) {
    reply.separator = c & 0xFF;
    reply.final_position = reply.item_count;
}

// Lets the next item follow the last one directly, as the values behind "1$r" must.
void report_drop_last_separator() {
    if (reply.item_count > 0)
        reply.items[reply.item_count - 1].separator = 0;
}

// Writes introducer, intro byte, items with their separators, final text and, for DCS, the string
// terminator. The reply is not cleared, so another call without report_begin would send the same
// report again.
void report_send() {
    if (reply.overflow)
        return;
    Output out;
    // Under a PC code page the reply goes out raw, so that its text keeps its bytes; the
    // introducer and the string terminator still take the 7-bit form a 7-bit class sends.
    const bool raw = is_national_upss();
    const bool seven_bit = raw && (emulation_class() == class_vt220_7bit ||
                                   is_term_mode_on(TM_VT100_COMPATIBLE));
    const int introducer = introducers[reply.kind];
    if (seven_bit && introducer >= 0x80) {
        out.put_byte(0x1B);
        // The 7-bit form of a C1 control is ESC and the code less 0x40: 0x9B becomes ESC [ and
        // 0x90 becomes ESC P. ESC and FS lie below 0x80 and stay single bytes.
        out.put_byte(introducer - 0x40);
    } else {
        out.put_byte(introducer);
    }
    if (reply.intro)
        out.put_byte(reply.intro);
    const int final_length = static_cast<int>(std::strlen(reply.final_text));
    bool final_placed = false;
    for (int i = 0; i < reply.item_count; ++i) {
        const Item& item = reply.items[i];
        // The separator of the item before is taken back first, so the final text follows its
        // value directly.
        if (i == reply.final_position) {
            out.take_back_separator();
            out.put(reply.final_text, final_length);
            final_placed = true;
        }
        switch (item.type) {
            case item_number: {
                char digits[16];
                const int n = std::snprintf(digits, sizeof digits, "%d", item.value);
                out.put(digits, n);
                break;
            }
            case item_byte: out.put_byte(item.value); break;
            case item_text: out.put(reply.arena + item.offset, item.length); break;
        }
        if (item.separator)
            out.put_separator(item.separator);
    }
    out.take_back_separator();
    // Reached when no place was set, or when no item was added after it was set, as with an empty
    // tab stop list.
    if (!final_placed)
        out.put(reply.final_text, final_length);
    if (reply.kind == report_dcs) {
        if (seven_bit) {
            out.put_byte(0x1B);
            out.put_byte(byte_st - 0x40);
        } else {
            out.put_byte(byte_st);
        }
    }
    if (out.overflow)
        return;
    term_send_no_echo(out.bytes, out.length, raw);
    if (is_term_mode_on(mode_trace)) {
        hook::trace_write("Report ==>");
        std::string text(reinterpret_cast<const char*>(out.bytes), static_cast<size_t>(out.length));
        hook::trace_write(text.c_str());
    }
}

// ---- Device attributes and identification

void csi_device_attributes() {
    const int cls = emulation_class();
    if (!answers_basic_requests(cls))
        return;
    const bool secondary = seq_prefix() == '>';
    // Only the plain request and the one with ">" are answered; any other prefix belongs to a
    // different request.
    if (!seq_has_no_prefix() && !secondary)
        return;
    // Makes a request without parameters equal to one with parameter 0. Any greater parameter is
    // ignored below.
    if (seq_param_count() == 0)
        seq_push_param(0);
    if (seq_param_count() != 1 || seq_param_at(1) > 0)
        return;
    if (!secondary)
        report_primary_da();
    else if (answers_requests(cls))
        report_secondary_da();
}

// Also answers the VT52 identify request in VT100 compatible mode. The class can override the
// terminal id: a VT100 class with an id other than 1 or 2 says 1;2, and linux says 6 whatever the
// id. An xterm class falls back to 1;2 only when the id has no text; other classes then send
// nothing.
void report_primary_da() {
    const int cls = emulation_class();
    const int id = get_term_mode(mode_terminal_id);
    const char* text = primary_da_text(id);
    if (cls == class_vt100 && id != 1 && id != 2)
        text = "1;2";
    if (get_term_mode(TM_EMULATION_TYPE) == emulation_type_linux || cls == class_linux)
        text = "6";
    if (!text && cls == class_xterm)
        text = "1;2";
    if (!text)
        return;
    report_begin(report_csi, '?', "c");
    report_add_string(text);
    report_send();
}

void vt52_identify() {
    if (is_term_mode_on(8)) {
        report_begin(report_esc, 0, "/Z");
        report_send();
    } else if (on(TM_VT100_COMPATIBLE)) {
        report_primary_da();
    }
}

// ---- Device status

void csi_device_status_report() {
    const int cls = emulation_class();
    const bool question = seq_prefix_is_question();
    if ((!seq_has_no_prefix() && !question) || seq_param_count() < 1)
        return;
    const int request = seq_param_at(1);
    if (!answers_requests(cls)) {
        // The linux and xterm classes answer only the plain status and cursor requests.
        if (!answers_basic_requests(cls) || question || (request != 5 && request != 6))
            return;
    }
    if (!question) {
        if (request == 5) {
            report_begin(report_csi, 0, "n");
            report_add_number(0);
            report_send();
        } else if (request == 6) {
            // A cursor in row 3, column 10 gives CSI 3;10 R. The form with "?" below adds the page
            // as a third number.
            report_begin(report_csi, 0, "R");
            report_add_number(reported_row());
            report_add_number(reported_col());
            report_send();
        }
        return;
    }
    switch (request) {
        case 6:
            report_begin(report_csi, '?', "R");
            report_add_number(reported_row());
            report_add_number(reported_col());
            report_add_number(get_active_page());
            break;
        case 15:
            report_begin(report_csi, '?', "n");
            report_add_number(10);
            break;
        case 25:
            report_begin(report_csi, '?', "n");
            report_add_number(on(mode_udk_locked) ? 21 : 20);
            break;
        case 26:
            report_begin(report_csi, '?', "n");
            report_add_number(27);
            report_add_number(1);
            if (!on(TM_VT100_COMPATIBLE))
                report_add_number(0);
            break;
        case 53:
        case 55:
            report_begin(report_csi, '?', "n");
            report_add_number(53);
            break;
        case 56:
            report_begin(report_csi, '?', "n");
            report_add_number(57);
            report_add_number(0);
            break;
        case 62: {
            // Free bytes of the macro store in units of 16; 62 before any macro was defined.
            const int free_space =
                hook::kbd_macro_free_space.is_set() ? hook::kbd_macro_free_space() : -1;
            report_begin(report_csi, 0, "*{");
            // 480 free bytes give CSI 30*{. A negative count, also used when the hook is not set,
            // stands for a store not yet in use.
            report_add_number(free_space < 0 ? 62 : free_space / 16);
            break;
        }
        case 63: {
            // The memory checksum report echoes the request id; there are no macros to sum.
            const int id = seq_param_count() >= 2 && seq_param_at(2) >= 0 ? seq_param_at(2) : 1;
            report_begin(report_dcs, 0, "!~0000");
            report_add_number(id);
            break;
        }
        case 75:
            report_begin(report_csi, '?', "n");
            report_add_number(70);
            break;
        case 85:
            report_begin(report_csi, '?', "n");
            report_add_number(87);
            break;
        // Must return rather than break: the static reply still holds the previous report, and
        // report_send would send that again.
        default: return;
    }
    report_send();
}

// ---- Mode, state and extent requests

void csi_request_mode() {
    const bool question = seq_prefix_is_question();
    if (on(TM_VT100_COMPATIBLE) || (!seq_has_no_prefix() && !question) ||
        seq_param_count() != 1 || seq_param_at(1) < 0)
        return;
    const int ps = seq_param_at(1);
    // Modes with the "?" prefix are looked up under their negated number, so that ? 7 and plain 7
    // stay different modes.
    const int value = dec_param_mode_value(question ? -ps : ps);
    int pm;
    // Translates the mode value into the code of the reply: 0 unknown, 1 set, 2 reset, 3
    // permanently set, 4 permanently reset. For private mode 7 when it is on, the reply is CSI ?
    // 7;1$y.
    switch (value) {
        case -1: pm = 0; break;
        case 0: pm = 2; break;
        case 1: pm = 1; break;
        case 2: pm = 4; break;
        case 3: pm = 3; break;
        default: pm = value; break;
    }
    report_begin(report_csi, question ? '?' : 0, "$y");
    report_add_number(ps);
    report_add_number(pm);
    report_send();
}

// Both replies consist of the final text alone, without items. Request 1 must come with exactly
// one parameter, while request 2 may have a second, which is not read.
void csi_request_terminal_state() {
    if (on(TM_VT100_COMPATIBLE) || !seq_has_no_prefix() || seq_param_count() < 1)
        return;
    const int ps = seq_param_at(1);
    if (ps == 1 && seq_param_count() == 1)
        report_begin(report_dcs, 0, "1$s");
    else if (ps == 2 && seq_param_count() <= 2)
        report_begin(report_dcs, 0, "2$s");
    else
        return;
    report_send();
}

void csi_request_presentation_state() {
    if (on(TM_VT100_COMPATIBLE) || !seq_one_param())
        return;
    if (seq_param_at(1) == 1)
        report_cursor_information();
    else if (seq_param_at(1) == 2)
        report_tab_stops();
}

void csi_request_displayed_extent() {
    if (on(TM_VT100_COMPATIBLE) || !seq_no_params())
        return;
    report_begin(report_csi, 0, "\"w");
    // The host tells the five values apart by position only: rows, columns, left column, top row,
    // page.
    report_add_number(get_view_rows());
    report_add_number(get_view_cols());
    report_add_number(get_view_left());
    report_add_number(get_view_top());
    report_add_number(get_active_page());
    report_send();
}

void csi_request_upss() {
    if (on(TM_VT100_COMPATIBLE) || !seq_no_params())
        return;
    const int upss = charset_get_upss();
    char text[16];
    std::snprintf(text, sizeof text, "%c!U%s", charset_size(upss) == 96 ? '1' : '0',
                  charset_final_of(upss));
    report_begin(report_dcs, 0, "");
    report_add_string(text);
    report_send();
}

// ---- The rectangle checksum
//
// Each cell of the rectangle counts its character and its rendition: the character as its
// Latin-1 value (internal codes below 256, which is the byte the host sent for ASCII and the
// Latin-1 right half) or, for other characters such as line drawing, its Unicode value; a blank
// or erased cell counts 0x20. Underline adds 0x10, reverse 0x20, blink 0x40 and bold 0x80. The
// checksum is the negated sum, kept to 16 bits, as the VT420 reports it; the reply carries it as
// four upper-case hexadecimal digits.

int rect_checksum(int page, int top, int left, int bottom, int right) {
    top = std::max(top, 1);
    left = std::max(left, 1);
    bottom = std::min(bottom, get_screen_rows());
    right = std::min(right, get_screen_cols());
    unsigned sum = 0;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            const int offset = page_cell_offset(page, r, c);
            const int code = get_char(offset) & kInternalCharMask;
            sum += static_cast<unsigned>(code < 256 ? code : internal_to_unicode(code));
            const int attr = get_attr(offset);
            if (attr & attr_underline)
                sum += 0x10;
            if (attr & attr_reverse)
                sum += 0x20;
            if (attr & attr_blink)
                sum += 0x40;
            if (attr & attr_bold)
                sum += 0x80;
        }
    }
    // A single plain "A" sums to 0x41 and gives 0xFFBF; in bold it sums to 0xC1 and gives 0xFF3F.
    // Unsigned arithmetic keeps the negation well defined.
    return static_cast<int>((0u - sum) & 0xFFFFu);
}

void csi_request_checksum() {
    if (on(TM_VT100_COMPATIBLE) || !seq_has_no_prefix())
        return;
    const int id = std::max(seq_param_at(1), 0);
    const int pages = std::max(get_page_count(), 1);
    // Clamped to the existing pages, since the page goes into the cell offset: with three pages,
    // page 9 reads page 3 and page 0 reads page 1.
    const int page = std::min(std::max(seq_param_at(2), 1), pages);
    const int top = std::max(seq_param_at(3), 1);
    const int left = std::max(seq_param_at(4), 1);
    int bottom = seq_param_at(5);
    int right = seq_param_at(6);
    // A missing or zero lower right corner means the edge of the screen, so a request without
    // coordinates covers the whole page.
    if (bottom < 1)
        bottom = get_screen_rows();
    if (right < 1)
        right = get_screen_cols();
    char text[16];
    std::snprintf(text, sizeof text, "!~%04X", rect_checksum(page, top, left, bottom, right));
    // The checksum is part of the final text, so the id added next comes out in front of it: id 1
    // with sum FFBF gives DCS 1!~FFBF ST.
    report_begin(report_dcs, 0, text);
    report_add_number(id);
    report_send();
}

// ---- Colours

int color_param_index(int palette_index) {
    for (int i = 0; i < 16; ++i)
        if (pc_color_to_palette[i] == palette_index)
            return i;
    return 16;
}

void csi_report_colors() {
    const int color = get_cur_color();
    char text[16];
    // The low four bits of the colour go first, the next four second, with a space between them
    // and a line feed as the final text.
    std::snprintf(text, sizeof text, "%d %d", color_param_index(color & 0x0F),
                  color_param_index((color >> 4) & 0x0F));
    report_begin(report_esc, 0, "\n");
    report_add_string(text);
    report_send();
}

// ---- Setting requests

void dcs_request_setting() {
    if (on(TM_VT100_COMPATIBLE))
        seq_skip_string();
    else
        seq_begin_string(STRING_SETTING_REQUEST, false);
}

void dcs_setting_request_reply(const char* text, int length) {
    // A string cut off at ";" is not a whole request and gets no answer, not even the refusal
    // below.
    if (!seq_string_complete() || !text || length < 0)
        return;
    const SettingRequest* found = nullptr;
    for (const SettingRequest& r : setting_requests) {
        const size_t n = std::strlen(r.name);
        if (static_cast<size_t>(length) >= n && std::strncmp(text, r.name, n) == 0) {
            found = &r;
            break;
        }
    }
    if (!found) {
        report_begin(report_dcs, 0, "0$r");
        report_send();
        return;
    }
    // Only the name from the table goes back, never the host's own text.
    report_begin(report_dcs, 0, found->name);
    report_add_string(found->question ? "1$r?" : "1$r");
    // Without this the first value would be parted from the prefix, as in 1$r;1;24r. With it, a
    // scroll region of rows 1 to 24 is reported as DCS 1$r1;24r ST, the name following as the
    // final text.
    report_drop_last_separator();
    found->values();
    report_send();
}
