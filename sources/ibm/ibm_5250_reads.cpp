// Inbound 5250 records, the message line with its operator errors, and the system request.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "settings/translation.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/host_buffers.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

// Pairs an operator error number with its English text; the text is passed through trToBuffer only
// when it is shown.
struct OperatorError {
    int code;
    const char* text;
};

// The numbers have gaps (6, 8 and 9 are absent, for example), so the table is searched by code and
// must not be indexed by it.
constexpr OperatorError OPERATOR_ERRORS[] = {
    {4, "Keyboard data not allowed in field"},
    {5, "Cursor in protected area"},
    {7, "Mandatory enter input field"},
    {10, "Only digits allowed"},
    {11, "Signed numeric field last character"},
    {12, "Input field full"},
    {16, "Not a numeric field"},
    {18, "Field exit key required"},
    {19, "Dup key not permitted in field"},
    {20, "Invalid field exit key pressed"},
    {21, "Mandatory enter input field empty"},
    {23, "Invalid HEX mode character"},
    {24, "Numeric only field"},
};

constexpr int ERROR_MANDATORY_ENTER = 7;
constexpr int DISPLAY_ATTRIBUTE_ERROR = 0x28;
constexpr int SYSREQ_TEXT_MAX = 32;
constexpr int SYSREQ_PROMPT_MAX = 30;
constexpr int OP_PUT_GET = 3;
constexpr int OP_SAVE_SCREEN = 4;
constexpr int OP_READ_IMMEDIATE = 6;
constexpr int OP_READ_SCREEN = 8;
constexpr int CONNECTION_SAVE_EXTRA_FIRST = 19;
constexpr int CONNECTION_SAVE_EXTRA_LAST = 20;

// State kept between calls: whether the message line shows an error, and a system request text
// waiting for the SysReq key. The extra byte in sysreq holds the terminator after 32 characters.
struct Reads5250 {
    bool error_active = false;
    char sysreq[SYSREQ_TEXT_MAX + 1] = {};
    bool sysreq_pending = false;
};

Reads5250 r5;

void reset_reads_state() { r5 = Reads5250{}; }

bool on(int mode) { return is_term_mode_on(mode); }
// The floor of 1 here and in cols() matters because cell indexes are divided by the width; a
// screen without a size yet must not lead to a division by zero.
int rows() { return std::max(1, get_screen_rows()); }
int cols() { return std::max(1, get_screen_cols()); }

void lock_keyboard() { set_term_mode(TM_IBM_SYSTEM_WAIT); }

// Code 0 is answered before any conversion, so a null cell stays 0 and put_field can tell it from
// a blank. Without a converter every other character becomes 0x40, the EBCDIC blank.
int to_ebcdic(int code) {
    const Convert* cv = convert_object();
    if (code == 0)
        return 0;
    return cv ? internal_to_ebcdic_byte(cv, code) : 0x40;
}

void put(std::string* r, int byte) { r->push_back(static_cast<char>(byte & 0xFF)); }

// The cursor row and column of a record (the column mirrored on a reversed screen).
void put_cursor(std::string* r) {
    // Columns are 1-based: on a reversed 80-column screen column 1 is sent as 80 and column 80 as
    // 1.
    int col = get_cursor_col();
    if (on(IBM_MODE_SCREEN_REVERSED))
        col = cols() - col + 1;
    put(r, get_cursor_row());
    put(r, col);
}

// The cells of the screen by 0-based index in the host's layout: row by row, each row right to
// left on a reversed screen. The width and the direction are read once for a whole walk.
class HostLayout {
public:
    int cell_at(int index) const {
        // With 80 columns, index 85 gives row 2, column 6; on a reversed screen the same index
        // addresses column 75 of that row.
        const int col = index % cols_ + 1;
        return cell_offset(index / cols_ + 1, reversed_ ? cols_ - col + 1 : col);
    }

private:
    const int cols_ = cols();
    const bool reversed_ = on(IBM_MODE_SCREEN_REVERSED);
};

bool class_5250() { return get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250; }

// One field's data: the cells from the first data cell up to the next attribute cell (or the
// screen's end).
struct FieldData {
    // The position of the first data cell, 1-based and in the host's layout, so a reversed screen
    // needs no further mirroring.
    int start_row = 0;
    int start_col = 0;
    std::vector<int> bytes;  // EBCDIC, 0 for a null that is kept back
};

// The last cell of a signed numeric field is its sign position and is not sent as a character. A
// minus there is folded into the digit before it, so F1 F2 60 ("12-") becomes F1 D2; without a
// minus the cell is simply dropped.
void signed_numeric(FieldData* f) {
    if (f->bytes.empty())
        return;
    const bool minus = f->bytes.back() == 0x60;  // '-'
    f->bytes.pop_back();
    if (!minus || f->bytes.empty())
        return;
    int& last = f->bytes.back();
    // Digits 1 to 9 move from zone F to zone D, F5 becoming D5. A zero, and whatever else is not
    // such a digit, becomes D0.
    last = last >= 0xF1 && last <= 0xF9 ? last - 0x20 : 0xD0;
}

// A field's SBA and data; nulls before a character go as blanks, or as nulls when keep_nulls,
// and trailing nulls are left out.
void put_field(std::string* r, const FieldData& f, bool keep_nulls) {
    put(r, 0x11);
    put(r, f.start_row);
    put(r, f.start_col);
    // Nulls are only counted until a character follows. C1 0 0 C2 0 goes out as C1 40 40 C2, or as
    // C1 00 00 C2 with keep_nulls; the last null is still pending when the loop ends and is
    // dropped.
    int nulls = 0;
    for (int b : f.bytes) {
        if (b == 0) {
            ++nulls;
            continue;
        }
        for (; nulls > 0; --nulls)
            put(r, keep_nulls ? 0x00 : 0x40);
        put(r, b);
    }
}

}  // namespace

static const ProcessStateReset reset_reads{&reset_reads_state};

// ---- Records

std::string ibm_5250_header(int flags, int operation) {
    std::string r;
    // The two leading bytes are placeholders that ibm_5250_send overwrites with the record length.
    // The flags land at index 7 and the operation at index 9; ibm_5250_special_key also sets index
    // 8 directly.
    const int bytes[] = {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x04, flags, 0x00, operation};
    for (int b : bytes)
        put(&r, b);
    return r;
}

// Writes the length into the caller's record, then copies the record piece by piece into the
// shared host buffer and hands each piece on. Nothing is sent when the record cannot hold its two
// length bytes or there is no buffer.
void ibm_5250_send(std::string* record) {
    uint8_t* buf = get_host_buffer_text();
    if (!record || record->size() < 2 || !buf)
        return;
    // The length is big-endian and counts its own two bytes: a record of 300 bytes starts with 01
    // 2C.
    const size_t total = std::min<size_t>(record->size(), 0xFFFF);
    (*record)[0] = static_cast<char>((total >> 8) & 0xFF);
    (*record)[1] = static_cast<char>(total & 0xFF);
    // With a buffer of 100 bytes, a record of 250 goes out as 100, 100 and 50, and only the last
    // piece carries the end-of-record flag. The floor of 1 keeps the loop advancing.
    const size_t piece = static_cast<size_t>(std::max(1, host_buffer_size()));
    for (size_t from = 0; from < record->size(); from += piece) {
        const size_t n = std::min(piece, record->size() - from);
        std::memcpy(buf, record->data() + from, n);
        const bool last = from + n >= record->size();
        hook::ibm_send_record(buf, static_cast<int>(n), last ? IBM_SEND_END_OF_RECORD : 0);
    }
}

// Answers a read with the cursor, the AID and the field data. An aid of 0 marks the host's
// immediate read; any other value is the key the operator pressed.
void ibm_5250_read_fields(int aid) {
    std::string r = ibm_5250_header(0, aid ? OP_PUT_GET : OP_READ_IMMEDIATE);
    put_cursor(&r);
    put(&r, aid);
    // The mode follows the screen's direction while the record is built, and each way out of this
    // method has to put the saved value back.
    const int saved_76 = get_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, on(IBM_MODE_SCREEN_REVERSED) ? 1 : 0);
    // For a key flagged this way the record ends after the AID: no field data is collected and the
    // mandatory check is not made.
    if (aid != 0 && ibm_5250_command_key_flag(aid)) {
        lock_keyboard();
        ibm_5250_send(&r);
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_76);
        return;
    }
    // A whole read takes the input fields whether changed or not; otherwise only fields with the
    // modified tag are sent. Keeping nulls applies only to the second kind.
    const bool whole = ibm_5250_read_input() || aid == 0;
    const bool keep_nulls = !whole && ibm_5250_read_alternate();
    bool modified = false;
    int mandatory = -1;
    const int n = rows() * cols();
    const HostLayout layout;
    for (int i = 0; i < n; ++i) {
        const int offset = layout.cell_at(i);
        if (!(get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL))
            continue;
        const int attr = get_attr(offset);
        const int format = get_color(offset);
        const bool bypass = attr & A5_BYPASS;
        const bool mdt = attr & A5_MDT;
        if (mdt)
            modified = true;
        // Only the first untouched mandatory field is remembered, as that is where the cursor
        // goes. A field already modified, a bypass field or a selector field does not count.
        if (!mdt && !bypass && (format & FMT_MANDATORY_ENTER) &&
            (format & FMT_SHIFT_CODE) != SHIFT_SELECTOR && mandatory < 0)
            mandatory = offset;
        // A whole read leaves out bypass fields unless they were modified at creation. A read by
        // modified tag sends bypass fields too when they carry the tag.
        const bool send =
            whole ? !bypass || (get_ext_a(offset) & X5_MODIFIED_AT_CREATION) : mdt;
        // An attribute in the screen's last cell has no data cell after it, so it sends nothing.
        if (!send || i + 1 >= n)
            continue;
        FieldData f;
        // The attribute is at 0-based index i and its data starts one cell later. With 80 columns
        // an attribute at index 79 gives row 2, column 1.
        f.start_row = (i + 1) / cols() + 1;
        f.start_col = (i + 1) % cols() + 1;
        // An input field sends exactly its cells; what the host wrote after it is not its data.
        const int length = ibm_5250_field_cells(offset);
        // A negative length means the field has no cell count of its own, so it runs to the next
        // attribute cell or the screen's end.
        const int end = length < 0 ? n : std::min(n, i + 1 + length);
        for (int k = i + 1; k < end; ++k) {
            const int o = layout.cell_at(k);
            if (get_ext_a(o) & EXT_A_ATTRIBUTE_CELL)
                break;
            // The order of the tests matters: 0E and 0F must pass unconverted before a whole read
            // turns the remaining codes below 0x20 into blanks. As that includes nulls, a whole
            // read sends a field's trailing nulls as blanks, while a read by modified tag lets
            // put_field drop them.
            const int ch = get_char(o);
            int byte;
            if (ch == IBM_ATTRIBUTE_CHAR)
                byte = bypass ? ibm_5250_attribute_byte(get_attr(o), get_ext_a(o)) : 0x40;
            else if (ch == 0x0E || ch == 0x0F)
                byte = ch;
            else if (whole && ch < 0x20)
                byte = 0x40;
            else
                byte = to_ebcdic(ch);
            f.bytes.push_back(byte);
        }
        // This has to wait until all cells are collected, because the sign stands in the last one.
        if ((format & FMT_SHIFT_CODE) == SHIFT_SIGNED_NUMERIC)
            signed_numeric(&f);
        put_field(&r, f, keep_nulls);
    }
    // Mandatory entry is the operator's check at an attention key; a host's read is answered.
    if (aid != 0 && modified && mandatory >= 0) {
        // The record built so far is abandoned: nothing is sent and the keyboard is not locked, so
        // the operator can fill in the field. The check needs at least one modified field; an
        // untouched screen passes.
        int row = 0;
        int col = 0;
        cell_to_row_col(mandatory, &row, &col);
        ibm_next_position(row, col);
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_76);
        ibm_set_cursor(typing_position().row, typing_position().col);
        ibm_5250_operator_error(ERROR_MANDATORY_ENTER);
        return;
    }
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_76);
    lock_keyboard();
    ibm_5250_send(&r);
}

// Sends one byte for each cell in the host's layout, with neither cursor nor AID: a 24 x 80 screen
// gives 1920 bytes after the header. Nulls stay 0, and an attribute is encoded again as its
// display byte.
void ibm_5250_read_screen() {
    std::string r = ibm_5250_header(0, OP_READ_SCREEN);
    const int n = rows() * cols();
    const HostLayout layout;
    for (int i = 0; i < n; ++i) {
        const int offset = layout.cell_at(i);
        const int ch = get_char(offset);
        put(&r, ch == IBM_ATTRIBUTE_CHAR
                    ? ibm_5250_attribute_byte(get_attr(offset), get_ext_a(offset))
                    : to_ebcdic(ch));
    }
    lock_keyboard();
    ibm_5250_send(&r);
}

// Builds a record that can be played back to restore the screen, so the order of its parts
// matters: size, saved header, field orders, cursors, then the cells.
void ibm_5250_save_screen() {
    std::string r = ibm_5250_header(0, OP_SAVE_SCREEN);
    const int type = hook::ibm_connection_type();
    if (type >= CONNECTION_SAVE_EXTRA_FIRST && type <= CONNECTION_SAVE_EXTRA_LAST)
        r.append("\x06\x00\x00\x00\x00\x00", 6);
    put(&r, 0x04);
    // Any screen but 24 x 80 is restored at the alternate size it was made with.
    put(&r, rows() == 24 && cols() == 80 ? 0x12 : 0x14);
    const std::string& header = ibm_5250_saved_header();
    put(&r, 0x01);
    // The count is a single byte, so it only matches the header that follows while that is at most
    // 255 bytes long.
    put(&r, static_cast<int>(header.size()));
    r += header;
    r += ibm_5250_field_orders();
    // The cursor, unless it stands off the screen (on the message line): a restore refuses a
    // position it cannot place.
    if (get_cursor_row() >= 1 && get_cursor_row() <= rows() && get_cursor_col() >= 1 &&
        get_cursor_col() <= cols()) {
        put(&r, 0x14);
        put(&r, get_cursor_row());
        put(&r, get_cursor_col());
    }
    // The host's insert cursor, after the header that clears it on the way back.
    if (ibm_5250_home_row() > 0 && ibm_5250_home_col() > 0) {
        put(&r, 0x13);
        put(&r, ibm_5250_home_row());
        put(&r, ibm_5250_home_col());
    }
    // The cells from the first on.
    r.append("\x11\x01\x01", 3);
    const int n = rows() * cols();
    const HostLayout layout;
    for (int i = 0; i < n; ++i) {
        const int o = layout.cell_at(i);
        const int ch = get_char(o);
        if (get_ext_a(o) & EXT_A_ATTRIBUTE_CELL) {
            // A field attribute takes six bytes: the marker 03, its character and the four
            // attribute planes, so that a restore gets back tags and formats as well as the look.
            // Other cells take one byte.
            put(&r, 0x03);
            put(&r, ch == IBM_ATTRIBUTE_CHAR ? 0x40 : to_ebcdic(ch));
            put(&r, get_attr(o));
            put(&r, get_ext_a(o));
            put(&r, get_color(o));
            put(&r, get_ext_b(o));
        } else if (ch == IBM_ATTRIBUTE_CHAR) {
            put(&r, ibm_5250_attribute_byte(get_attr(o), get_ext_a(o)));
        } else {
            put(&r, to_ebcdic(ch));
        }
    }
    lock_keyboard();
    ibm_5250_send(&r);
}

// Sends the records of keys that carry no field data. Print, Clear and Test lock the keyboard
// first; system request and attention leave it as it is, and an unknown key sends nothing.
void ibm_5250_special_key(int key) {
    std::string r;
    switch (key) {
        case KEY5250_PRINT:
        case KEY5250_CLEAR:
            r = ibm_5250_header(0, OP_PUT_GET);
            if (key == KEY5250_PRINT)
                r[8] = static_cast<char>(0x80);
            put_cursor(&r);
            put(&r, key == KEY5250_PRINT ? 0xF6 : 0xBD);
            lock_keyboard();
            break;
        case KEY5250_SYS_REQ: {
            char text[SYSREQ_TEXT_MAX + 1] = {};
            // A text stored beforehand is used up first, and only without one is the operator
            // asked. Cancelling the prompt sends nothing.
            if (!ibm_take_sysreq_text(text, sizeof text)) {
                char line[SYSREQ_TEXT_MAX + 1] = {};
                const std::string title = trToBuffer("System Request");
                const std::string prompt = trToBuffer("System Request Parameters");
                if (!hook::askInputLine(nullptr, title.c_str(), prompt.c_str(), line,
                                        SYSREQ_PROMPT_MAX))
                    return;
                line[SYSREQ_PROMPT_MAX] = 0;
                // Both arrays have the same size, so the terminator set at index 30 is copied
                // along and the loop below stops there at the latest.
                std::memcpy(text, line, sizeof line);
            }
            r = ibm_5250_header(0x04, 0);
            const Convert* cv = convert_object();
            for (const char* p = text; *p; ++p)
                put(&r, cv ? pc_byte_to_ebcdic(cv, static_cast<unsigned char>(*p)) : 0x40);
            break;
        }
        case KEY5250_ATTN: r = ibm_5250_header(0x40, 0); break;
        case KEY5250_TEST:
            r = ibm_5250_header(0x02, 0);
            lock_keyboard();
            break;
        default: return;
    }
    ibm_5250_send(&r);
}

// ---- Message line

const char* ibm_5250_operator_error_text(int code) {
    for (const OperatorError& e : OPERATOR_ERRORS)
        if (e.code == code)
            return e.text;
    return nullptr;
}

// Marks the error as active and empties the message row to null cells with the bypass attribute.
// It moves the write position, which ibm_5250_operator_error saves and restores around the call.
void ibm_5250_show_error_line() {
    r5.error_active = true;
    set_term_mode(TM_IBM_INPUT_INHIBITED);
    const int row = ibm_5250_message_row();
    set_write_position(row, 1);
    const int first = cell_offset(row, 1);
    // The message row can lie below the last screen row, so the planes must be known to hold it
    // before its cells are written.
    if (!offsets_in_planes(first, cols()))
        return;
    for (int c = 0; c < cols(); ++c) {
        put_char(first + c, 0);
        put_attr(first + c, A5_BYPASS);
        put_ext_a(first + c, 0);
        put_color(first + c, 0);
        put_ext_b(first + c, 0);
    }
}

// Input is inhibited before any check, so it applies even when no message can be shown for the
// emulation or the code.
void ibm_5250_operator_error(int code) {
    set_term_mode(TM_IBM_INPUT_INHIBITED);
    if (!class_5250())
        return;
    const char* message = ibm_5250_operator_error_text(code);
    if (!message)
        return;
    const int saved_76 = get_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    // Right-to-left is switched off while the row is written, as the message is laid out from
    // column 1 to the right.
    store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
    const int saved_row = get_write_row();
    const int saved_col = get_write_col();
    ibm_5250_show_error_line();
    const std::string text_message = trToBuffer(message);
    char text[128];
    // Code 7 shows as "0007 = Mandatory enter input field"; a longer translation is cut at 127
    // characters.
    std::snprintf(text, sizeof text, "%04d = %s", code, text_message.c_str());
    const int row = ibm_5250_message_row();
    const Convert* cv = convert_object();
    int col = 1;
    // Writes one display attribute into the next column and steps past it; the attribute takes up
    // a cell of its own.
    auto attribute = [&](int byte) {
        const int o = cell_offset(row, col++);
        int attr = A5_BYPASS;
        int ext_a = 0;
        ibm_5250_decode_attribute(byte, &attr, &ext_a);
        put_attr(o, attr);
        put_ext_a(o, ext_a);
        put_char(o, IBM_ATTRIBUTE_CHAR);
    };
    attribute(DISPLAY_ATTRIBUTE_ERROR);
    // The loop stops one column early to leave room for the closing attribute: with 80 columns the
    // text gets columns 2 to 79 and the attribute column 80 at the latest.
    for (const char* p = text; *p && col < cols(); ++p) {
        const int byte = static_cast<unsigned char>(*p);
        put_char(cell_offset(row, col++), cv ? static_cast<int>(pc_byte_to_internal(cv, byte)) : byte);
    }
    if (col <= cols())
        attribute(DISPLAY_ATTRIBUTE_ERROR);
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_76);
    set_write_position(saved_row, saved_col);
    hook::sys_display_start_put_text();
    hook::begin_screen_update();
    ibm_scan_fields();
    // A message row below the screen is repainted by way of the total line count instead of its
    // own row number.
    if (row > rows())
        repaint_cells(get_total_lines() - 1, 1, 1, cols(), true);
    else
        repaint_cells(row, 1, 1, cols(), true);
    hook::end_screen_update();
    hook::sys_display_end_put_text();
}

// Gives the message row while an error is active in a 5250 session, otherwise -1.
int ibm_5250_error_line() {
    return class_5250() && r5.error_active ? ibm_5250_message_row() : -1;
}

// Takes the active error off the message line; a second call does nothing. The input-inhibited
// mode set along with the error is not cleared here.
void ibm_5250_reset_error_line() {
    if (!r5.error_active)
        return;
    r5.error_active = false;
    const int row = ibm_5250_message_row();
    hook::sys_display_start_put_text();
    hook::begin_screen_update();
    if (row > rows()) {
        // The row below the screen is shown only while it is active.
        const int first = cell_offset(row, 1);
        if (offsets_in_planes(first, cols()))
            for (int c = 0; c < cols(); ++c) {
                put_char(first + c, 0);
                put_attr(first + c, A5_BYPASS);
                put_ext_a(first + c, 0);
            }
        repaint_cells(get_total_lines() - 1, 1, 1, cols(), true);
    } else {
        repaint_cells(row, 1, 1, cols(), true);
    }
    ibm_scan_fields();
    hook::end_screen_update();
    hook::sys_display_end_put_text();
}

// ---- System request text

void ibm_set_sysreq_text(const char* text) {
    if (!text)
        return;
    std::snprintf(r5.sysreq, sizeof r5.sysreq, "%s", text);
    r5.sysreq_pending = true;
}

bool ibm_take_sysreq_text(char* buffer, int size) {
    if (!r5.sysreq_pending || !buffer || size < 1)
        return false;
    // The copy comes before the clearing, which empties the source. The text is handed out once,
    // and what does not fit in the caller's buffer is lost.
    std::snprintf(buffer, static_cast<size_t>(size), "%s", r5.sysreq);
    ibm_5250_clear_sysreq_text();
    return true;
}

bool ibm_has_sysreq_text() { return r5.sysreq_pending; }

void ibm_5250_clear_sysreq_text() {
    r5.sysreq_pending = false;
    r5.sysreq[0] = 0;
}
