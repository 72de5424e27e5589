/*
 * Carries out 3270 records from the host, turning commands, orders and EBCDIC text into changes of
 * the screen planes, the cursor and the keyboard lock. Each record enters through
 * ibm_data_stream_input, which points the shared IbmState at its bytes; a command comes first,
 * then the order loop or the structured field loop takes the rest. All steps read and advance the
 * same position, and an order that lacks operands leaves it on its order byte. Errors are only
 * noted while the record runs and reported to the host afterwards. A record cut by the receive
 * buffer keeps its unread tail for the next call, while 5250 records go to their own handler.
 */
#include "ibm/ibm_data_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_buffers.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_printer.h"
#include "ibm/indfile_transfer.h"
#include "ibm/ibm_query.h"
#include "ibm/ibm_state.h"
#include "settings/process_state.h"

namespace {

// Whether the record buffer holds the rest of a record that outgrew the receive buffer, behind
// a 0 byte that stands in for its command.
bool continuing = false;

void reset_reader_state() { continuing = false; }

IbmState& st() { return ibm_state(); }

bool on(int mode) { return is_term_mode_on(mode); }
bool printer_session() { return on(TM_IBM_PRINTER_SESSION); }

// Operand bytes after the order byte at pos that the record still holds.
int operands_left() { return st().end - st().pos - 1; }

// Writes host bytes at the write position (put_text converts them from EBCDIC).
void put_bytes(const uint8_t* bytes, int n) { put_text(bytes, 0, n, false); }

void put_byte(int byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    put_bytes(&b, 1);
}

// The alternate character set applies to this one byte only; leaving it on would convert the text
// that follows with the wrong table.
void put_graphic_escape(int byte) {
    Convert* cv = convert_object();
    if (cv)
        set_ebcdic_alternate(cv, true);
    put_byte(byte);
    if (cv)
        set_ebcdic_alternate(cv, false);
}

int cell_count() { return std::max(1, get_screen_rows()) * std::max(1, get_screen_cols()); }

// Walks from the write position in typing order to the buffer address stop (exclusive), calling
// visit for each cell. A stop equal to the start covers the whole screen; a stop beyond the
// screen ends the walk at the screen's end. The write position becomes the stop.
template <typename Visit>
void walk_to_address(int stop, Visit visit) {
    const int cells = cell_count();
    const bool beyond = stop >= cells;
    int stop_row = 0;
    int stop_col = 0;
    if (!beyond)
        ibm_address_to_position(stop, &stop_row, &stop_col);
    int row = get_write_row();
    int col = get_write_col();
    const TypingWalk walk;
    // The cell count bounds the walk, and skipping the stop test on the first cell is what lets a
    // stop equal to the start cover the whole screen instead of nothing.
    for (int n = 0; n < cells; ++n) {
        if (n > 0 && row == stop_row && col == stop_col)
            break;
        visit(cell_offset(row, col));
        const int last_row = row;
        const bool wrapped = walk.next(&row, &col);
        // A wrap that leads to a smaller row means the walk passed the last cell; an ordinary line
        // change goes to a larger row.
        if (beyond && wrapped && row < last_row)
            break;
    }
    if (beyond) {
        stop_row = 1;
        stop_col = ibm_first_column();
    }
    set_write_position(stop_row, stop_col);
}

// A plain write leaves the cells alone and only resets the current attributes and character set,
// so that nothing set by an earlier record colours this one. The cursor position is passed on as
// the pending place.
void write_command() {
    clear_cur_attr();
    cur_color(0);
    clear_cur_ext_a();
    clear_cur_ext_b();
    charset_reset_ibm();
    if (Convert* cv = convert_object())
        set_ebcdic_alternate(cv, false);
    ibm_set_pending_place(get_cursor_row(), get_cursor_col());
    store_term_mode_on(IBM_MODE_RECORD_ON_SCREEN);
}

// The record is not carried out any further; the host hears of it once it is done.
int reject_record() {
    st().command_rejected = true;
    // With the position at the end, ibm_available gives 0 and the loops stop by themselves. The 0
    // returned lets callers pass the failure straight on.
    st().pos = st().end;
    return 0;
}

// A write-type command: its action, then the WCC. Without its WCC the command is rejected and
// the screen stays as it was (0).
int write_type(int number, void (*action)()) {
    // A second write command in the same record is skipped without an error, and its WCC is not
    // read.
    if (st().command != IBM_CMD_NONE || st().write_done)
        return 1;
    // The test must come before the action: an erase write without its WCC would otherwise clear
    // the screen and then be rejected.
    if (ibm_available() < 1)
        return reject_record();
    st().command = number;
    st().write_done = true;
    // The action runs before the WCC, so the modified tags are reset and the keyboard is released
    // on the screen as the command left it.
    action();
    ibm_process_wcc();
    return 1;
}

// A read-type command or erase all unprotected: its action, then a WCC when a byte follows.
int read_type(int number, void (*action)()) {
    // Unlike the write commands, these may be the last byte of a record, so a missing WCC is no
    // error.
    if (st().command != IBM_CMD_NONE)
        return 1;
    st().command = number;
    action();
    if (ibm_available() >= 1)
        ibm_process_wcc();
    return 1;
}

// Most commands have two codes with the same effect, such as 0x01 and 0xF1 for write. The answer
// is 0 only when the command was rejected.
int run_command(int code) {
    switch (code) {
        case 0x01:
        case 0xF1: return write_type(IBM_CMD_WRITE, &write_command);
        case 0x05:
        case 0xF5: return write_type(IBM_CMD_ERASE_WRITE, [] { ibm_erase_write(false); });
        case 0x0D:
        case 0x7E:
            return write_type(IBM_CMD_ERASE_WRITE_ALTERNATE, [] { ibm_erase_write(true); });
        case 0x0F:
        case 0x6F: return read_type(IBM_CMD_ERASE_ALL_UNPROTECTED, &ibm_erase_all_unprotected);
        case 0x02:
        case 0xF2:
            return read_type(IBM_CMD_READ_BUFFER, [] { ibm_read_buffer(st().last_aid); });
        case 0x06:
        case 0xF6: return read_type(IBM_CMD_READ_MODIFIED, &ibm_read_modified_command);
        case 0x0E:
        case 0x6E:
            return read_type(IBM_CMD_READ_MODIFIED_ALL, [] { ibm_read_modified(st().last_aid); });
        case 0x11:
        // Nothing is carried out yet: the mode makes ibm_data_stream_input run the structured
        // field loop instead of the order loop.
        case 0xF3: st().sf_mode = true; return 1;
        default: return reject_record();
    }
}

// Tells the host of a record that was not carried out, or only in part.
void report_record_errors() {
    IbmState& s = st();
    // A rejected command outranks an address error, so the host gets at most one signal for a
    // record. Both marks are then cleared for the next one.
    if (s.command_rejected)
        hook::ibm_send_signal(IBM_SIGNAL_COMMAND_REJECT);
    else if (s.address_error)
        hook::ibm_send_signal(IBM_SIGNAL_DATA_ERROR);
    s.command_rejected = false;
    s.address_error = false;
}

int ibm_3270_command() {
    if (ibm_available() < 1)
        return 0;
    // The flag tells a later PT order whether something was written since the command, so it has
    // to start out false.
    st().output_flag = false;
    // In this mode the first byte is data, so it is left unread for the loop that follows.
    if (printer_session() && on(IBM_MODE_PRINTER_HOST_DATA))
        return 1;
    return run_command(ibm_next_byte());
}

// ---- Orders. Each answers false when its operands are not all in the record; the reader then
// stands on the order byte again.

// A buffer address beyond the screen ends the write there: the rest of the record is not
// written, and the host hears of the error once the record is done.
bool beyond_screen(int address) {
    // Addresses are 0-based: on a 24 x 80 screen 1919 is the last cell and 1920 is already beyond.
    if (address < cell_count())
        return false;
    st().address_error = true;
    st().pos = st().end;
    return true;
}

bool order_sba() {
    if (operands_left() < 2)
        return false;
    const int address = ibm_decode_buffer_address(st().rec[st().pos + 1], st().rec[st().pos + 2]);
    // The order byte and two address bytes are used up before the address is judged, so a bad
    // address counts as a complete order and not as one cut off.
    st().pos += 3;
    if (beyond_screen(address))
        return true;
    // An undecodable address (-1) leaves the write position where it was, and the record goes on.
    if (address >= 0) {
        int row;
        int col;
        ibm_address_to_position(address, &row, &col);
        set_write_position(row, col);
    }
    return true;
}

bool order_ra() {
    if (operands_left() < 3)
        return false;
    // The character may be preceded by a graphic escape, which makes the order five bytes long
    // instead of four. Three operands must be present before this byte can be looked at.
    const bool escaped = st().rec[st().pos + 3] == ORDER_GE;
    if (escaped && operands_left() < 4)
        return false;
    const int address = ibm_decode_buffer_address(st().rec[st().pos + 1], st().rec[st().pos + 2]);
    const int byte = st().rec[st().pos + (escaped ? 4 : 3)];
    st().pos += escaped ? 5 : 4;
    if (address < 0 || beyond_screen(address))
        return true;
    const Convert* cv = convert_object();
    IbmCell cell;
    ibm_cell_from_current(&cell);
    // The character is converted once and then stored with the current attributes in each cell up
    // to the stop address. Without a converter the cells become nulls.
    cell.ch = !cv ? 0 : escaped ? ebcdic_alt_to_internal(cv, byte) : ebcdic_to_internal(cv, byte);
    walk_to_address(address, [&](int offset) { ibm_cell_store(&cell, offset); });
    return true;
}

bool order_eua() {
    if (operands_left() < 2)
        return false;
    const int address = ibm_decode_buffer_address(st().rec[st().pos + 1], st().rec[st().pos + 2]);
    st().pos += 3;
    if (address < 0 || beyond_screen(address))
        return true;
    // The walk may start in the middle of a field, so the protection of the field around the write
    // position applies until an attribute cell is met. Without a field the cells count as
    // unprotected.
    const int field = ibm_field_attribute_cell(get_write_row(), get_write_col());
    bool unprotected = field < 0 || !(get_attr(field) & FA_PROTECTED);
    walk_to_address(address, [&](int offset) {
        // Attribute cells switch the protection for the cells after them and are themselves kept;
        // only unprotected data cells become nulls.
        if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL)
            unprotected = !(get_attr(offset) & FA_PROTECTED);
        else if (unprotected)
            put_char(offset, 0);
    });
    return true;
}

// SFE and MF: a count and that many (type, value) pairs.
bool order_pairs(int order) {
    if (operands_left() < 1)
        return false;
    // The count has to be read before the full length can be checked: two pairs need five operand
    // bytes, and with the order byte the position moves by six.
    const int count = st().rec[st().pos + 1];
    if (operands_left() < 1 + 2 * count)
        return false;
    const uint8_t* pairs = st().rec + st().pos + 2;
    st().pos += 2 + 2 * count;
    const int offset = cell_offset(get_write_row(), get_write_col());
    IbmCell cell;
    // SFE builds a new attribute from a cleared cell, while MF changes the one already there. MF
    // on a cell without a field attribute uses up its operands and changes nothing.
    if (order == ORDER_SFE) {
        ibm_cell_clear(&cell);
    } else {
        ibm_cell_load(&cell, offset);
        if (cell.ch != IBM_ATTRIBUTE_CHAR)
            return true;
    }
    for (int i = 0; i < count; ++i)
        ibm_apply_attribute_pair(order, pairs[2 * i], pairs[2 * i + 1], &cell);
    ibm_write_attribute_cell(offset, &cell);
    return true;
}

bool order_sf() {
    if (operands_left() < 1)
        return false;
    IbmCell cell;
    ibm_cell_clear(&cell);
    // SF is handled as a single pair of type 0xC0, so the field attribute byte is treated exactly
    // as in SFE.
    ibm_apply_attribute_pair(ORDER_SF, 0xC0, st().rec[st().pos + 1], &cell);
    st().pos += 2;
    ibm_write_attribute_cell(cell_offset(get_write_row(), get_write_col()), &cell);
    return true;
}

// Changes the attributes for the text that follows, not a cell on the screen: the current
// attributes are loaded, altered and stored back.
bool order_sa() {
    if (operands_left() < 2)
        return false;
    IbmCell cell;
    ibm_cell_from_current(&cell);
    ibm_apply_attribute_pair(ORDER_SA, st().rec[st().pos + 1], st().rec[st().pos + 2], &cell);
    st().pos += 3;
    // The own-attributes bit has to agree with ext_b, which records the attributes set explicitly;
    // once the last of them is gone, the bit goes too.
    if (cell.ext_b)
        cell.ext_a = static_cast<uint8_t>(cell.ext_a | EXT_A_OWN_ATTRIBUTES);
    else
        cell.ext_a = static_cast<uint8_t>(cell.ext_a & ~EXT_A_OWN_ATTRIBUTES);
    ibm_cell_to_current(&cell);
    return true;
}

bool order_pt() {
    ++st().pos;
    const int row = get_write_row();
    const int col = get_write_col();
    // Tabbing erases the rest of the field only after text or another order in this record; a PT
    // directly after the command just moves on.
    if (st().output_flag)
        ibm_erase_field_rest_quietly(row, col);
    int next_row;
    int next_col;
    ibm_next_input_position_in_record(row, col, &next_row, &next_col);
    set_write_position(next_row, next_col);
    return true;
}

bool order_transparent() {
    if (operands_left() < 1)
        return false;
    // The count covers the data only, so a count of 10 moves the position by 12. The bytes are
    // handed to the printer without EBCDIC conversion.
    const int n = st().rec[st().pos + 1];
    if (operands_left() < 1 + n)
        return false;
    hook::ibm_printer_transparent(st().rec + st().pos + 2, n);
    st().pos += 2 + n;
    return true;
}

void sscp_new_line() {
    int row = get_write_row() + 1;
    // A new line on the last row goes on at row 1; the screen does not scroll.
    if (row > get_screen_rows())
        row = 1;
    set_write_position(row, ibm_first_column());
}

bool order(int code) {
    const bool sscp = st().sscp_lu;
    if (printer_session() && !sscp) {
        // The printer gets the first say. Its answer is negative for a code it leaves to the
        // switch below, 0 for an order that is cut off and positive when it is done.
        const int done = ibm_printer_order(code);
        if (done >= 0)
            return done > 0;
    }
    switch (code) {
        case ORDER_PT: return order_pt();
        case ORDER_GE:
            if (operands_left() < 1)
                return false;
            put_graphic_escape(st().rec[st().pos + 1]);
            st().pos += 2;
            return true;
        // In SSCP data the format controls act at once, here by erasing the screen and homing the
        // write position. In other data they are put into a cell like a character.
        case ORDER_FF:
            ++st().pos;
            if (!sscp) {
                put_byte(code);
            } else {
                clear_cur_attr();
                cur_color(0);
                clear_cur_ext_a();
                clear_cur_ext_b();
                ibm_erase_screen();
                set_write_position(1, 1);
                ibm_set_pending_cursor(1, 1);
            }
            return true;
        case ORDER_CR:
            ++st().pos;
            if (sscp)
                set_write_position(get_write_row(), ibm_first_column());
            else
                put_byte(code);
            return true;
        case ORDER_NL:
            ++st().pos;
            if (sscp)
                sscp_new_line();
            else
                put_byte(code);
            return true;
        case ORDER_EM:
            ++st().pos;
            if (!sscp)
                put_byte(code);
            return true;
        case ORDER_SO:
        // Shift out and shift in are skipped without taking up a cell.
        case ORDER_SI: ++st().pos; return true;
        case ORDER_SBA: return order_sba();
        case ORDER_EUA: return order_eua();
        case ORDER_IC:
            ++st().pos;
            // The cursor is only noted here and not moved, since the rest of the record may still
            // write elsewhere.
            ibm_set_pending_cursor(get_write_row(), get_write_col());
            return true;
        case ORDER_DUP:
        case ORDER_FM:
            ++st().pos;
            put_byte(code);
            return true;
        case ORDER_SF: return order_sf();
        case ORDER_ESC:
            ++st().pos;
            put_byte(0x1B);
            return true;
        case ORDER_SA: return order_sa();
        case ORDER_SFE:
        case ORDER_MF: return order_pairs(code);
        case ORDER_TRANSPARENT: return order_transparent();
        case ORDER_RA: return order_ra();
        case ORDER_SCS:
            if (printer_session()) {
                const int n = hook::ibm_printer_scs(st().rec + st().pos, st().end - st().pos);
                // At least one byte is used up, so that an answer of 0 cannot stall the order
                // loop, and at most what the record still holds.
                st().pos += std::max(1, std::min(n, st().end - st().pos));
                return true;
            }
            [[fallthrough]];
        default:
            ++st().pos;
            // An unknown code still takes up one position, as a null on the screen or a blank on
            // the printer, so the text after it keeps its place.
            put_byte(printer_session() ? 0x40 : 0x00);
            return true;
    }
}

}  // namespace

static const ProcessStateReset reset_reader{&reset_reader_state};

// ---- Buffer addresses

int ibm_address_code(int value) {
    value &= 0x3F;
    const bool high = (value >= 0x01 && value <= 0x09) || (value >= 0x11 && value <= 0x19) ||
                      (value >= 0x22 && value <= 0x29) || (value >= 0x30 && value <= 0x39);
    return (high ? 0xC0 : 0x40) | value;
}

// The top two bits of the first byte choose the form: 01 and 11 mean twelve bits, six in each
// byte, and 00 means fourteen bits. So C1 50 is 80 and 07 80 is 1920; the remaining pattern gives
// -1.
int ibm_decode_buffer_address(int b1, int b2) {
    switch (b1 & 0xC0) {
        case 0x40:
        case 0xC0: return ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        case 0x00: return ((b1 & 0x3F) << 8) | (b2 & 0xFF);
        default: return -1;
    }
}

int ibm_encode_buffer_address(uint8_t* buffer, int index, int offset) {
    // Twelve bits reach 4095, and larger offsets need the fourteen-bit form: 80 is written as C1
    // 50 and 4096 as 10 00. The buffer must have room for two bytes at index.
    if (offset > 4095) {
        buffer[index] = static_cast<uint8_t>((offset >> 8) & 0x3F);
        buffer[index + 1] = static_cast<uint8_t>(offset & 0xFF);
    } else {
        buffer[index] = static_cast<uint8_t>(ibm_address_code(offset >> 6));
        buffer[index + 1] = static_cast<uint8_t>(ibm_address_code(offset & 0x3F));
    }
    return index + 2;
}

// ---- Reader

int ibm_next_byte() {
    // The 0 at the end of a record looks like a real 0 byte, so callers that must tell them apart
    // ask ibm_available first.
    if (st().pos >= st().end)
        return 0;
    return st().rec[st().pos++];
}

int ibm_available() { return std::max(0, st().end - st().pos); }

// Clamped, so that a negative or oversized count can move the position neither back nor past the
// end.
void ibm_skip_bytes(int n) { st().pos += std::clamp(n, 0, ibm_available()); }

void ibm_set_output_flag(int value) { st().output_flag = value != 0; }

// Accepts only the three write commands and erase all unprotected, each by one code; anything else
// rejects the whole record.
bool ibm_run_outbound_command(int code) {
    switch (code) {
        case 0xF1:
        case 0xF5:
        case 0x7E:
        case 0x6F: return run_command(code) != 0;
        default: reject_record(); return false;
    }
}

void ibm_reject_record() { reject_record(); }

// ---- Entry

int ibm_data_stream_notify(const uint8_t* /*block*/, int /*length*/, bool character_mode) {
    if (character_mode) {
        hook::clear_escape_pending();
        // The screen is cleared only at the first character-mode block after record data, because
        // the mark is dropped right below.
        if (st().pending_reset) {
            fill_rect_current(1, 1, get_screen_rows(), get_screen_cols(), blank_code);
            set_write_position(1, 1);
            move_cursor(1, 1);
            ibm_clear_pending_cursor();
        }
        st().pending_reset = false;
        return 0;
    }
    st().pending_reset = true;
    // Runs once for each new record, as the mark is cleared here; further blocks of the same
    // record do not start another print job.
    if (st().new_record && get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_3270) {
        if (printer_session())
            hook::ibm_printer_start_job();
        st().new_record = false;
        if (st().sscp_lu)
            hook::clear_escape_pending();
    }
    return 0;
}

int ibm_data_stream_input(const uint8_t* data, int length) {
    if (!data || length < 0)
        return 0;
    IbmState& s = st();
    // The state borrows the caller's bytes without copying them, so they must stay valid until
    // this call returns.
    s.rec = data;
    s.length = length;
    s.pos = 0;
    s.end = length;
    s.sf_end = length;
    s.sf_pending = false;
    if (get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250) {
        s.new_record = false;
        return hook::ibm_5250_record(data, length);
    }
    IndFileTransfer::noteHostRecord();
    if (printer_session() && ibm_printer_host_record(data, length)) {
        s.new_record = false;
        return length;
    }
    if (continuing) {
        // The 0 byte in front of the rest of a record that outgrew the receive buffer.
        continuing = false;
        // Skipping the leading 0 goes straight on with the orders: the command was carried out
        // with the first part and must not run again.
        if (length > 0 && data[0] == 0)
            s.pos = 1;
    } else if (!s.sscp_lu && !ibm_3270_command()) {
        // An empty or rejected record ends here with 0, after the host has been told of a
        // rejection.
        s.new_record = false;
        report_record_errors();
        return 0;
    }
    s.new_record = false;
    if (s.sf_mode) {
        ibm_structured_field_loop();
        report_record_errors();
        return length;
    }
    const int consumed = std::clamp(ibm_order_loop(), 0, length);
    report_record_errors();
    // Only a record cut because it outgrew the receive buffer goes on in the next block; an
    // order that a complete record leaves cut off is dropped.
    uint8_t* keep = record_buffer();
    // If 900 of 1000 bytes were used, the other 100 go behind a 0 byte, the fill length becomes
    // 101 and the next call starts at position 1.
    if (ibm_record_was_cut() && keep) {
        const int tail = std::min(length - consumed, RECORD_BUFFER_SIZE - 1);
        // The data may overlap the buffer it is moved to, hence memmove. The 0 byte is written
        // only afterwards, as it could otherwise overwrite data not yet moved.
        if (tail > 0)
            std::memmove(keep + 1, data + consumed, static_cast<size_t>(tail));
        keep[0] = 0;
        set_record_fill_length(tail + 1);
        continuing = true;
    }
    return length;
}

// ---- WCC and commands

void ibm_process_wcc() {
    const int wcc = ibm_next_byte();
    if (printer_session()) {
        ibm_printer_wcc(wcc);
        return;
    }
    if (wcc & WCC_RESET_MDT)
        ibm_reset_modified_tags();
    if (wcc & WCC_KEYBOARD_RESTORE) {
        // The host's keyboard restore always unlocks the keyboard.
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
        // Together with the unlock, the last key is forgotten, so a later read command no longer
        // reports it.
        st().last_aid = IBM_AID_NONE;
        st().inbound_invalid = true;
    }
    if (wcc & WCC_ALARM)
        hook::sys_beep();
}

void ibm_apply_attribute_pair(int order, int type, int value, IbmCell* cell) {
    const bool sa = order == ORDER_SA;
    switch (type) {
        case 0x00:
            // Only SA with value 0 resets all extended attributes and the character set; in the
            // other orders this type has no effect.
            if (sa && value == 0) {
                cell->ext_b = 0;
                cell->ext_a = static_cast<uint8_t>(cell->ext_a & ~EXT_A_OWN_ATTRIBUTES);
                if (Convert* cv = convert_object())
                    set_ebcdic_alternate(cv, false);
            }
            break;
        case 0x41: {
            int h;
            switch (value) {
                case 0x00:
                case 0xF0: h = 0; break;
                case 0xF1: h = 1; break;
                case 0xF2: h = 2; break;
                case 0xF4: h = 3; break;
                default: return;
            }
            cell->ext_a = static_cast<uint8_t>((cell->ext_a & ~EXT_A_HIGHLIGHT) | h);
            // ext_b records that a highlight was given explicitly, apart from which one: F0 sets
            // the bit with highlight 0, while 00 clears both.
            cell->ext_b = static_cast<uint8_t>(value ? cell->ext_b | EXT_B_HIGHLIGHT
                                                     : cell->ext_b & ~EXT_B_HIGHLIGHT);
            break;
        }
        case 0x42:
        case 0x45: {
            // Colours are 0 or F0 and above; other values leave the cell as it is. The low digit
            // goes into the lower half of color for the foreground and the upper half for the
            // background, so F2 on F4 gives 0x42.
            if (value != 0 && value < 0xF0)
                return;
            const bool fg = type == 0x42;
            const int nibble = value & 0x0F;
            cell->color = static_cast<uint8_t>(fg ? (cell->color & 0xF0) | nibble
                                                  : (cell->color & 0x0F) | (nibble << 4));
            const int bit = fg ? EXT_B_FOREGROUND : EXT_B_BACKGROUND;
            cell->ext_b = static_cast<uint8_t>(value ? cell->ext_b | bit : cell->ext_b & ~bit);
            break;
        }
        case 0x43:
            // The character set is a state of the converter and not of the cell, so it affects the
            // bytes converted from here on.
            if (Convert* cv = convert_object())
                set_ebcdic_alternate(cv, value == 0xF1);
            break;
        case 0x46:
            if (value == 0x00 || value == 0xF0 || value == 0xF1)
                cell->ext_a = static_cast<uint8_t>(cell->ext_a | EXT_A_TRANSPARENT);
            else if (value == 0xFF)
                cell->ext_a = static_cast<uint8_t>(cell->ext_a & ~EXT_A_TRANSPARENT);
            else
                return;
            cell->ext_b = static_cast<uint8_t>(value ? cell->ext_b | EXT_B_TRANSPARENCY
                                                     : cell->ext_b & ~EXT_B_TRANSPARENCY);
            break;
        case 0xC0:
            if (!sa)
                cell->attr = static_cast<uint8_t>(value & ~0x40);
            break;
        case 0xC1:
            if (!sa)
                cell->ext_a = static_cast<uint8_t>((cell->ext_a & ~EXT_A_VALIDATION) |
                                                   ((value & 0x07) << 3));
            break;
        default: break;
    }
}

void ibm_erase_write(bool alternate) {
    // The old screen has to go into the history first, before the size change and the erase below
    // destroy it.
    hook::scroll_into_history(get_screen_rows(), 0);
    clear_cur_attr();
    cur_color(0);
    clear_cur_ext_a();
    clear_cur_ext_b();
    int rows = 24;
    int cols = 80;
    // Without the alternate command the size goes back to 24 x 80, unless an explicit size is set,
    // which then applies to both forms.
    if (alternate || ibm_has_explicit_size())
        ibm_get_alternate_size(&rows, &cols);
    ibm_apply_screen_size(rows, cols);
    ibm_erase_screen();
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, on(IBM_MODE_SCREEN_REVERSED) ? 1 : 0);
    const int col = ibm_first_column();
    set_write_position(1, col);
    ibm_set_pending_cursor(1, col);
    store_term_mode_on(IBM_MODE_RECORD_ON_SCREEN);
}

// Empties the unprotected cells, unlocks the keyboard and forgets the last key. A cursor position
// reported by the erase is kept as the pending cursor, while the write position goes to the first
// row.
void ibm_erase_all_unprotected() {
    int row = 0;
    int col = 0;
    if (ibm_erase_unprotected_cells(&row, &col))
        ibm_set_pending_cursor(row, col);
    reset_term_mode(TM_IBM_SYSTEM_WAIT);
    st().last_aid = IBM_AID_NONE;
    set_write_position(1, ibm_first_column());
    move_cursor(1, ibm_first_column());
}

// Gives the position up to which the record was used: its end, or the order byte of an order that
// was cut off, from where the caller may keep the rest.
int ibm_order_loop() {
    IbmState& s = st();
    while (s.pos < s.end) {
        if (s.sf_pending) {
            s.sf_pending = false;
            if (!ibm_dispatch_structured_field())
                return s.pos;
            continue;
        }
        const int b = s.rec[s.pos];
        // Bytes from 0x40 up are text and those below are orders. Text is gathered into the
        // longest possible run and written in one call; a density code for the printer ends the
        // run.
        if (b >= 0x40) {
            const bool densities = ibm_printer_reads_densities();
            if (densities && ibm_printer_is_density(b)) {
                ibm_printer_density(b);
                ++s.pos;
                continue;
            }
            int n = 1;
            while (s.pos + n < s.end && s.rec[s.pos + n] >= 0x40 &&
                   !(densities && ibm_printer_is_density(s.rec[s.pos + n])))
                ++n;
            if (ibm_transparent_filtering())
                ibm_transparent_text(s.rec + s.pos, n);
            else
                put_text(s.rec, s.pos, n, false);
            s.pos += n;
            store_term_mode_on(IBM_MODE_OUTPUT_WRITTEN);
            s.output_flag = true;
            continue;
        }
        const int at = s.pos;
        if (!order(b)) {
            // The position goes back to the order byte in case the order had already moved it, so
            // the next part of the record can start the order afresh.
            s.pos = at;
            return at;
        }
        s.output_flag = true;
    }
    return s.end;
}
