#include "ibm/ibm_5250.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "comm/socket_table.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/charsets.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/screen_text.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_field_edit.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_printer.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// Command states: the command being executed.
enum : int {
    STATE_NONE = 0,
    STATE_WTD = 0x11,
    STATE_RESTORE = 0x12,
    STATE_RESTORE_WIDE = 0x14,
    STATE_ERROR_CODE = 0x21,
};

// Orders below 0x40.
enum : int {
    ORD_SOH = 0x01,
    ORD_RA = 0x02,
    ORD_RESTORE_CELL = 0x03,
    ORD_ESC = 0x04,
    ORD_SKIP_13 = 0x0E,
    ORD_TD = 0x10,
    ORD_SBA = 0x11,
    ORD_WEA = 0x12,
    ORD_IC = 0x13,
    ORD_MC = 0x14,
    ORD_WDSF = 0x15,
    ORD_SF = 0x1D,
};

// Record header.
constexpr int HEADER_LENGTH = 10;
constexpr int OP_NONE = 0;
constexpr int OP_INVITE = 1;
constexpr int OP_OUTPUT_ONLY = 2;
constexpr int OP_RESTORE = 5;
constexpr int OP_READ_RESERVED = 7;
constexpr int OP_CANCEL_INVITE = 10;
constexpr int OP_MESSAGE_ON = 11;
constexpr int OP_MESSAGE_OFF = 12;
// The bytes of a cut order kept for the rest of its record.
constexpr int SAVED_BYTES_MAX = 16;
// Negative responses (the sense data behind an inbound header with the error flag) for a record
// that is refused: the data stream ended inside an order, an order's row or column lies off the
// screen, data that a restore cannot place.
constexpr uint32_t NEGATIVE_PREMATURE_END = 0x10050121;
constexpr uint32_t NEGATIVE_BAD_ADDRESS = 0x10050122;
constexpr uint32_t NEGATIVE_BAD_RESTORE_DATA = 0x10050127;
constexpr int INBOUND_ERROR_FLAG = 0x80;
constexpr int COMMAND_KEYS = 24;
constexpr int FORMAT_TABLE_LAST = FORMAT_TABLE_ENTRIES - 1;

constexpr int IBM_MODE_TYPING_REVERSED = 78;
constexpr int IBM_MODE_REPLY_SENT = 140;

struct State5250 {
    int command = STATE_NONE;
    bool unlock_at_end = false;
    bool home_at_end = false;
    bool skip_13 = false;
    bool read_input = false;
    bool read_alternate = false;  // the pending read sends nulls as nulls (read MDT alternate)
    bool in_record = false;
    bool first_print_job = true;
    bool invite_ended = false;  // a printer invite ended the record in its header
    std::string header;  // the last start-of-header's bytes
    int message_row = 0;  // 0: the row after the last screen row
    bool command_keys[COMMAND_KEYS] = {};
    int home_row = 0;
    int home_col = 0;
    // Hebrew edition: the last start of header asked for a right-to-left screen (shown mirrored
    // between records) or for right-to-left typing.
    bool reverse_request = false;
    bool rtl_request = false;
    // Bytes of an order cut off at the end of a block of a record that outgrew the buffer.
    uint8_t saved[SAVED_BYTES_MAX] = {};
    int saved_count = 0;
    bool continuing = false;
    // A restore in this record was refused: the rest of the record, in any block, is dropped.
    bool refused = false;
    FormatTableEntry table[FORMAT_TABLE_ENTRIES] = {};
    int table_count = 0;
    // The length of every input field, by the host's place of its attribute cell (-1: none).
    // The table has room for 255 fields; a screen holds more, and each keeps its length.
    std::vector<int> field_lengths;
};

State5250 s5;

void reset_5250_state() { s5 = State5250{}; }

IbmState& st() { return ibm_state(); }
bool on(int mode) { return is_term_mode_on(mode); }
bool hebrew_edition() { return get_edition_code() == 0; }
bool printer_session() { return on(TM_IBM_PRINTER_SESSION); }
int rows() { return std::max(1, get_screen_rows()); }
int cols() { return std::max(1, get_screen_cols()); }
int cells() { return rows() * cols(); }
int first_cell() { return cell_offset(1, 1); }
// The cell of a 0-based index row by row, and the index of a position.
int cell_at(int index) {
    const int width = cols();
    return cell_offset(index / width + 1, index % width + 1);
}
int index_of(int row, int col) { return (row - 1) * cols() + col - 1; }

// Operand bytes after the order byte at pos that the record still holds.
int operands_left() { return st().end - st().pos - 1; }
int operand(int k) { return st().rec[st().pos + k]; }

bool in_write_states() {
    return s5.command == STATE_WTD || s5.command == STATE_RESTORE ||
           s5.command == STATE_RESTORE_WIDE;
}
bool in_restore_states() {
    return s5.command == STATE_RESTORE || s5.command == STATE_RESTORE_WIDE;
}

void lock_keyboard() { set_term_mode(TM_IBM_SYSTEM_WAIT); }

void reset_rendition() {
    clear_cur_attr();
    cur_color(0);
    clear_cur_ext_a();
    clear_cur_ext_b();
}

// The last row that host data write into: the message line while write error code runs.
bool on_message_line() { return get_write_row() > rows(); }

// Moves the write position one cell on: row by row with a wrap to the top; on the message line
// it stops at the last column.
void advance() {
    int row = get_write_row();
    int col = get_write_col() + 1;
    if (col > cols()) {
        if (row > rows()) {
            col = cols();
        } else {
            col = 1;
            row = row >= rows() ? 1 : row + 1;
        }
    }
    set_write_position(row, col);
}

int write_offset() { return cell_offset(get_write_row(), get_write_col()); }

void set_field_length(int address, int length) {
    if (address < 0 || address >= cells())
        return;
    if (s5.field_lengths.size() != static_cast<size_t>(cells()))
        s5.field_lengths.assign(static_cast<size_t>(cells()), -1);
    s5.field_lengths[static_cast<size_t>(address)] = length;
}

// An input field's extent: its length by its attribute cell's place and its format table entry.
// A 256th field has no room in the table (nor a progression), but keeps its length.
void define_field(int offset, int length, int progression) {
    set_field_length(index_of(get_write_row(), get_write_col()), length);
    if (!format_table_add_entry())
        return;
    format_table_set_extent(offset, length);
    if (progression >= 0)
        format_table_set_progression(progression);
}

void write_code(int code) {
    const int offset = write_offset();
    put_char(offset, code);
    put_ext_a(offset, get_ext_a(offset) & ~EXT_A_ATTRIBUTE_CELL);
    advance();
}

void write_ebcdic(int byte) {
    const Convert* cv = convert_object();
    write_code(byte == 0 ? 0 : cv ? static_cast<int>(ebcdic_to_internal(cv, byte)) : byte);
}

void write_ebcdic_text(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        write_ebcdic(bytes[i]);
}

// Every cell of the screen (and the message line) to nulls without attributes.
void erase_row(int row) {
    const int first = cell_offset(row, 1);
    if (!offsets_in_planes(first, cols()))
        return;
    for (int c = 0; c < cols(); ++c) {
        put_char(first + c, 0);
        put_attr(first + c, A5_BYPASS);
        put_ext_a(first + c, 0);
        put_color(first + c, 0);
        put_ext_b(first + c, 0);
        put_ext_c(first + c, 0);
    }
}

void clear_command_keys() { std::fill(std::begin(s5.command_keys), std::end(s5.command_keys), false); }

// The clear-format-table effect on the screen: no fields, every cell bypass without MDT.
void remove_fields() {
    format_table_clear();
    clear_command_keys();
    // A row at a time, in the planes themselves where the row lies in them: a host may start a
    // new format table with every header of a record.
    const int width = cols();
    for (int r = 1; r <= rows(); ++r) {
        const int first = cell_offset(r, 1);
        if (!cells_in_planes(first, width)) {
            for (int o = first; o < first + width; ++o) {
                put_ext_a(o, get_ext_a(o) & ~EXT_A_ATTRIBUTE_CELL);
                put_attr(o, (get_attr(o) | A5_BYPASS) & ~A5_MDT);
            }
            continue;
        }
        uint8_t* ext_a = get_ext_plane_a() + first;
        uint8_t* attrs = get_attr_plane(first);
        for (int i = 0; i < width; ++i) {
            ext_a[i] = static_cast<uint8_t>(ext_a[i] & ~EXT_A_ATTRIBUTE_CELL);
            attrs[i] = static_cast<uint8_t>((attrs[i] | A5_BYPASS) & ~A5_MDT);
        }
    }
}

// Row and column operands of SBA, IC and MC; false when outside the screen. Column 0 is the
// last cell of the previous row.
bool position_operands(int* row, int* col) {
    int r = operand(1);
    int c = operand(2);
    if (r < 1 || r > rows() || c > cols())
        return false;
    if (c == 0) {
        if (r == 1)
            return false;
        --r;
        c = cols();
    }
    *row = r;
    *col = c;
    return true;
}

// ---- Control characters of write to display and the reads.

void apply_cc1(int cc1) {
    if (cc1 > 0x1F)
        lock_keyboard();
    const int action = (cc1 >> 5) & 0x07;
    if (action < 2)
        return;
    const bool reset_all = action == 3 || action == 7;
    const bool reset_non_bypass = action == 2 || action == 5 || action == 6;
    const bool null_all = action == 5 || action == 7;
    const bool null_modified = action == 4 || action == 6;
    int r = 1;
    int c = 1;
    if (ibm_find_attribute_cell(&r, &c) < 0)
        return;
    const int n = cells();
    const int start_index = index_of(r, c);
    bool bypass = true;
    bool mdt = false;
    int field_end = n;  // the step after the field's last cell
    for (int k = 0; k < n; ++k) {
        const int offset = cell_at((start_index + k) % n);
        // The cells after a field's length belong to no field, whatever follows them.
        if (k == field_end)
            bypass = true;
        if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) {
            bypass = get_attr(offset) & A5_BYPASS;
            mdt = get_attr(offset) & A5_MDT;
            const int length = ibm_5250_field_cells(offset);
            field_end = length < 0 ? n : k + 1 + length;
        } else if (!bypass && (null_all || (null_modified && mdt))) {
            put_char(offset, 0);
        }
        if (reset_all || (reset_non_bypass && !bypass))
            put_attr(offset, get_attr(offset) & ~A5_MDT);
    }
}

void apply_cc2(int cc2) {
    if (cc2 & 0x08) {
        s5.unlock_at_end = true;
        if (!(cc2 & 0x40))
            s5.home_at_end = true;
    }
    if ((cc2 & 0x04) && on(TM_WARNING_BELL))
        hook::sys_beep();
}

// CC1 and CC2 after a command; false when they have not both arrived.
bool control_characters() {
    if (ibm_available() < 2)
        return false;
    const int cc1 = ibm_next_byte();
    const int cc2 = ibm_next_byte();
    apply_cc1(cc1);
    apply_cc2(cc2);
    return true;
}

// ---- Orders. Each answers false when its operands have not all arrived; the reader then
// stands on the order byte again.

bool order_soh() {
    if (operands_left() < 1)
        return false;
    const int n = operand(1);
    if (operands_left() < 1 + n)
        return false;
    const uint8_t* bytes = st().rec + st().pos + 2;
    st().pos += 2 + n;
    if (!in_write_states())
        return true;
    remove_fields();
    ibm_clear_pending_cursor();
    s5.home_row = 0;
    s5.home_col = 0;
    s5.header.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    s5.message_row = 0;
    if (n > 3 && bytes[3] > 0 && bytes[3] < rows())
        s5.message_row = bytes[3];
    if (hebrew_edition()) {
        s5.rtl_request = n > 0 && (bytes[0] & 0x80);
        s5.reverse_request = n > 0 && (bytes[0] & 0x20);
    }
    if (n >= 7) {
        for (int bit = 0; bit < 8; ++bit) {
            s5.command_keys[bit] = bytes[6] & (1 << bit);
            s5.command_keys[8 + bit] = bytes[5] & (1 << bit);
            s5.command_keys[16 + bit] = bytes[4] & (1 << bit);
        }
    }
    return true;
}

bool order_ra() {
    if (operands_left() < 3)
        return false;
    int row = operand(1);
    int col = operand(2);
    int byte = operand(3);
    st().pos += 4;
    if (row <= 0 || col <= 0)
        return true;
    if (byte == 0x01 || byte == 0x02)
        byte = 0;
    row = std::min(row, rows());
    col = std::min(col, cols());
    if (on(TM_RIGHT_TO_LEFT_SCREEN))
        col = cols() - col + 1;
    const Convert* cv = convert_object();
    const int code = byte == 0 ? 0 : cv ? static_cast<int>(ebcdic_to_internal(cv, byte)) : byte;
    const int target = cell_offset(row, col);
    const int message = on_message_line();
    for (int k = 0; k < cells(); ++k) {
        const int offset = write_offset();
        put_char(offset, code);
        put_ext_a(offset, get_ext_a(offset) & ~EXT_A_ATTRIBUTE_CELL);
        advance();
        if (offset == target || (message && get_write_col() == cols()))
            break;
    }
    return true;
}

bool order_restore_cell() {
    if (!in_restore_states()) {
        // Erase to address: row, column, a length of 2 to 5 and the attribute types.
        if (operands_left() < 3)
            return false;
        const int n = std::clamp(operand(3), 1, 5);
        if (operands_left() < 2 + n)
            return false;
        st().pos += 3 + n;
        return true;
    }
    if (operands_left() < 5)
        return false;
    IbmCell cell;
    const Convert* cv = convert_object();
    const int byte = operand(1);
    cell.ch = byte == 0x40 ? IBM_ATTRIBUTE_CHAR
                           : byte == 0 ? 0 : cv ? static_cast<int>(ebcdic_to_internal(cv, byte))
                                                : byte;
    cell.attr = static_cast<uint8_t>(operand(2));
    cell.ext_a = static_cast<uint8_t>(operand(3));
    cell.color = static_cast<uint8_t>(operand(4));
    cell.ext_b = static_cast<uint8_t>(operand(5));
    st().pos += 6;
    const int offset = write_offset();
    const int address = index_of(get_write_row(), get_write_col());
    ibm_cell_store(&cell, offset);
    advance();
    // The data cells of a field whose extent came back take its attribute byte, as its start of
    // field gave it to them: the field scan judges a 5250 cell by its own bypass bit.
    const int length = (cell.ext_a & EXT_A_ATTRIBUTE_CELL) ? ibm_5250_field_cells(offset) : -1;
    const int data = std::min(length, cells() - address - 1);
    for (int i = 1; i <= data; ++i)
        put_attr(cell_at(address + i), cell.attr);
    return true;
}

bool order_td() {
    if (operands_left() < 2)
        return false;
    const int n = (operand(1) << 8) | operand(2);
    if (operands_left() < 2 + n)
        return false;
    const int from = st().pos + 3;
    st().pos += 3 + n;
    for (int k = 0; k < n; ++k)
        write_ebcdic(st().rec[from + k]);
    return true;
}

bool order_position(int order) {
    if (operands_left() < 2)
        return false;
    int row = 0;
    int col = 0;
    const bool valid = position_operands(&row, &col);
    st().pos += 3;
    if (!valid)
        return true;
    switch (order) {
        case ORD_SBA: set_write_position(row, col); break;
        case ORD_IC:
            s5.home_row = row;
            s5.home_col = col;
            break;
        default: ibm_set_pending_cursor(row, col); break;
    }
    return true;
}

bool order_wdsf() {
    if (!in_write_states()) {
        ++st().pos;
        return true;
    }
    if (operands_left() < 2)
        return false;
    const int n = (operand(1) << 8) | operand(2);
    if (n < 2) {
        st().pos += 3;
        return true;
    }
    if (operands_left() < n)
        return false;
    st().pos += 1 + n;
    return true;
}

// The field format words and the attribute of a start of field.
struct FieldFormat {
    IbmCell cell{0, 0, 0, 0, 0};
    bool input = false;
    int progression = -1;
};

void field_format_word(int ffw1, int ffw2, FieldFormat* f) {
    IbmCell& c = f->cell;
    f->input = true;
    if (ffw1 & 0x20)
        c.attr |= A5_BYPASS;
    if (ffw1 & 0x10)
        c.color |= FMT_DUP_ENABLE;
    if (ffw1 & 0x08) {
        c.attr |= A5_MDT;
        c.ext_a |= X5_MODIFIED_AT_CREATION;
    }
    const int shift = ffw1 & FMT_SHIFT_CODE;
    c.color = static_cast<uint8_t>(c.color | shift);
    if (ffw2 & 0x80)
        c.color |= FMT_AUTO_ENTER;
    if (ffw2 & 0x40)
        c.color |= FMT_FIELD_EXIT_REQUIRED;
    if (ffw2 & 0x20)
        c.color |= FMT_MONOCASE;
    if (ffw2 & 0x08)
        c.color |= FMT_MANDATORY_ENTER;
    switch (ffw2 & 0x07) {
        case 5: c.ext_a |= 0x08; break;
        case 6: c.ext_a |= 0x10; break;
        case 7: c.ext_a |= 0x20; break;
        default:
            if (shift == SHIFT_SIGNED_NUMERIC)
                c.ext_a |= 0x10;
            break;
    }
}

// A saved screen gives each field its extent back, its cells follow as they were; an entry
// without a format word holds the number of a field that was rolled away.
void restore_field(const FieldFormat& f, int length) {
    if (f.input)
        define_field(write_offset(), length, f.progression);
    else
        format_table_add_entry();
}

bool order_sf() {
    FieldFormat f;
    int k = 1;
    // Field format and control words, then the attribute and the 2-byte length.
    for (;;) {
        if (operands_left() < k)
            return false;
        const int b = operand(k);
        if (b & 0x80) {
            if (operands_left() < k + 1)
                return false;
            if (b == 0x88)
                f.progression = operand(k + 1);
            k += 2;
        } else if (b & 0x40) {
            if (operands_left() < k + 1)
                return false;
            field_format_word(b, operand(k + 1), &f);
            k += 2;
        } else {
            break;
        }
    }
    if (operands_left() < k + 2)
        return false;
    const int attribute = operand(k);
    const int length = (operand(k + 1) << 8) | operand(k + 2);
    st().pos += k + 3;
    // A field without a format word is an output field: the cursor skips it and no read sends it.
    if (!f.input)
        f.cell.attr = static_cast<uint8_t>(f.cell.attr | A5_BYPASS);
    if (in_restore_states()) {
        restore_field(f, length);
        return true;
    }
    if (s5.command != STATE_WTD || on_message_line())
        return true;
    s5.home_at_end = true;
    int attr = f.cell.attr;
    int ext_a = f.cell.ext_a;
    ibm_5250_decode_attribute(attribute, &attr, &ext_a);
    f.cell.attr = static_cast<uint8_t>(attr);
    f.cell.ext_a = static_cast<uint8_t>(ext_a);

    const int offset = write_offset();
    const int address = index_of(get_write_row(), get_write_col());
    if (f.input)
        define_field(offset, length, f.progression);
    ibm_write_attribute_cell(offset, &f.cell);
    // The data cells take the field's attribute byte (stamp), up to the screen's end.
    const int data = std::min(length, cells() - address - 1);
    for (int i = 1; i <= data; ++i)
        put_attr(cell_at(address + i), f.cell.attr);
    // The end-of-field cell, unless it lies beyond the screen.
    if (address + length + 1 < cells()) {
        const int end = cell_at(address + length + 1);
        if (!(get_ext_a(end) & EXT_A_ATTRIBUTE_CELL)) {
            IbmCell cell{A5_BYPASS, EXT_A_ATTRIBUTE_CELL, 0, 0, IBM_ATTRIBUTE_CHAR};
            ibm_cell_store(&cell, end);
        }
    }
    return true;
}

void display_attribute(int byte) {
    const int offset = write_offset();
    int attr = get_attr(offset);
    int ext_a = get_ext_a(offset);
    // The end of the field before it stays its end: a display attribute written there keeps
    // the cell a protected boundary, so the field does not run on into what follows.
    const bool field_end = (ext_a & EXT_A_ATTRIBUTE_CELL) && (attr & A5_BYPASS);
    ibm_5250_decode_attribute(byte, &attr, &ext_a);
    if (field_end) {
        attr |= A5_BYPASS;
        ext_a |= EXT_A_ATTRIBUTE_CELL;
    } else {
        ext_a &= ~EXT_A_ATTRIBUTE_CELL;
    }
    put_attr(offset, attr);
    put_ext_a(offset, ext_a);
    put_char(offset, IBM_ATTRIBUTE_CHAR);
    advance();
}

// A printer control or SCS sequence for the printer session; answers the bytes taken.
void printer_control() {
    const int n = hook::ibm_printer_scs(st().rec + st().pos, st().end - st().pos);
    st().pos += std::clamp(n, 1, st().end - st().pos);
}

// ---- Commands.

// The fields of rows top..bottom go with their attribute cells when the rows move by n (down
// when positive): the extents of the rows that roll out of the range are gone (their table
// entries hold no cells), the rows rolled in have none. Table entries keep their numbers, so
// progressions still name the same fields.
void roll_fields(int top, int bottom, int n) {
    const int width = cols();
    auto target_row = [&](int row) {
        const int to = row + n;
        return row < top || row > bottom ? row : to >= top && to <= bottom ? to : 0;
    };
    if (s5.field_lengths.size() == static_cast<size_t>(cells())) {
        std::vector<int> moved = s5.field_lengths;
        std::fill(moved.begin() + (top - 1) * width, moved.begin() + bottom * width, -1);
        for (int row = top; row <= bottom; ++row) {
            const int to = target_row(row);
            if (to > 0)
                std::copy_n(s5.field_lengths.begin() + (row - 1) * width, width,
                            moved.begin() + (to - 1) * width);
        }
        s5.field_lengths = std::move(moved);
    }
    for (int i = 1; i <= s5.table_count; ++i) {
        FormatTableEntry& e = s5.table[i];
        if (e.start <= 0)
            continue;
        int row = 1;
        int col = 1;
        cell_to_row_col(e.start - 1, &row, &col);
        const int to = target_row(row);
        if (to > 0)
            e.start = cell_offset(to, col) + 1;
        else
            e = FormatTableEntry{0, 0, 0};
    }
}

void roll() {
    if (ibm_available() < 3)
        return;
    const int a = ibm_next_byte();
    const int top = ibm_next_byte();
    const int bottom = ibm_next_byte();
    const int n = a & 0x0F;
    if (top < 1 || bottom < 1 || top > rows() || bottom > rows() || bottom < top ||
        bottom - top < n || n == 0)
        return;
    if (a & 0x80)
        shift_rows_down(top, bottom - top + 1, n);
    else
        shift_rows_up(top, bottom - top + 1, n);
    roll_fields(top, bottom, (a & 0x80) ? n : -n);
}

// Why the restore stream from the reader's position (up to the record's end or the next
// command) cannot be placed whole on a screen of rows x cols, as its negative response; 0 when
// every order in it is one the restore carries out. The orders it would skip (a position off the
// screen, an order a restore does not take) would leave what follows them on other cells.
uint32_t restore_stream_fault(int rows, int cols) {
    const IbmState& s = st();
    const uint8_t* rec = s.rec;
    const int end = s.end;
    // Row and column as SBA, IC and MC take them (column 0: the last cell of the row before).
    auto on_screen = [&](int row, int col) {
        return row >= 1 && row <= rows && col <= cols && !(row == 1 && col == 0);
    };
    for (int p = s.pos; p < end;) {
        const int b = rec[p];
        const int left = end - p - 1;  // operand bytes the record still holds
        int length = 1;
        switch (b) {
            case ORD_ESC: return 0;  // the next command: the restore's stream ends here
            case ORD_SOH:
                length = left < 1 ? 2 : 2 + rec[p + 1];
                break;
            case ORD_RA:
                length = 4;
                if (left >= 3 && (rec[p + 1] < 1 || rec[p + 1] > rows || rec[p + 2] < 1 ||
                                  rec[p + 2] > cols))
                    return NEGATIVE_BAD_ADDRESS;
                break;
            case ORD_RESTORE_CELL: length = 6; break;
            case ORD_TD: length = left < 2 ? 3 : 3 + ((rec[p + 1] << 8) | rec[p + 2]); break;
            case ORD_SBA:
            case ORD_IC:
            case ORD_MC:
                length = 3;
                if (left >= 2 && !on_screen(rec[p + 1], rec[p + 2]))
                    return NEGATIVE_BAD_ADDRESS;
                break;
            case ORD_SF: {
                // Format and control words, then the attribute and the 2-byte length.
                int k = 1;
                while (k <= left && (rec[p + k] & 0xC0))
                    k += 2;
                length = k + 3;
                break;
            }
            case 0x00:
            case 0x05:
            case 0x1C:
            case 0x1E:
            case 0x1F: break;
            default:
                if (b >= 0x20)
                    break;  // a character or a display attribute
                return NEGATIVE_BAD_RESTORE_DATA;
        }
        if (length - 1 > left)
            // A block cut because the record outgrew the buffer goes on in the next one.
            return ibm_record_was_cut() ? 0 : NEGATIVE_PREMATURE_END;
        p += length;
    }
    return 0;
}

// Refuses the record: its negative response goes to the host, and nothing more of it is
// carried out. The screen and the keyboard stay as they were.
void refuse_record(uint32_t code) {
    std::string r = ibm_5250_header(INBOUND_ERROR_FLAG, OP_NONE);
    for (int shift = 24; shift >= 0; shift -= 8)
        r.push_back(static_cast<char>((code >> shift) & 0xFF));
    ibm_5250_send(&r);
    s5.refused = true;
    s5.command = STATE_NONE;
    st().pos = st().end;
}

void alternate_size(int* rows, int* cols, bool* fits);

void restore_command(bool wide) {
    if (!printer_session()) {
        int r = 24;
        int c = 80;
        if (wide) {
            bool fits = true;
            alternate_size(&r, &c, &fits);
        }
        if (const uint32_t fault = restore_stream_fault(r, c)) {
            refuse_record(fault);
            return;
        }
    }
    s5.unlock_at_end = true;
    if (wide)
        ibm_5250_clear_unit_alternate();
    else
        ibm_5250_clear_unit(24, 80);
    s5.command = wide ? STATE_RESTORE_WIDE : STATE_RESTORE;
}

// Runs the command after an escape; false when its operands have not all arrived.
bool command(int code) {
    s5.command = code;
    switch (code) {
        case 0x02: ibm_5250_save_screen(); return true;
        case 0x11:
            if (!control_characters())
                return false;
            store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, on(IBM_MODE_SCREEN_REVERSED) ? 1 : 0);
            return true;
        case 0x12: restore_command(false); return true;
        case 0x14: restore_command(true); return true;
        case 0x20: ibm_5250_clear_unit_alternate(); return true;
        case 0x21: ibm_5250_begin_error_line(); return true;
        case 0x23:
            if (ibm_available() < 3)
                return false;
            roll();
            return true;
        case 0x40: ibm_5250_clear_unit(24, 80); return true;
        case 0x42:
        case 0x52:
        case 0x82:
            // The reads that wait for an attention key: the last one in the record decides what
            // the key sends.
            if (!control_characters())
                return false;
            s5.read_input = code == 0x42;
            s5.read_alternate = code == 0x82;
            return true;
        case 0x50:
            lock_keyboard();
            remove_fields();
            return true;
        case 0x62: ibm_5250_read_screen(); return true;
        case 0x72: ibm_5250_read_fields(0); return true;
        case 0x83: ibm_5250_read_fields(0xF1); return true;
        case 0xF3: ibm_5250_structured_fields(); return true;
        default: return true;
    }
}

bool order_escape() {
    if (operands_left() < 1)
        return false;
    const int at = st().pos;
    s5.command = STATE_NONE;
    s5.skip_13 = false;
    store_term_mode_on(IBM_MODE_RECORD_ON_SCREEN);
    st().pos += 2;
    if (!command(st().rec[at + 1])) {
        st().pos = at;
        return false;
    }
    return true;
}

bool order(int b) {
    const bool display = !printer_session();
    switch (b) {
        case 0x00:
            ++st().pos;
            if (display)
                write_code(0);
            return true;
        case ORD_SOH: return order_soh();
        case ORD_RA: return order_ra();
        case ORD_RESTORE_CELL: return order_restore_cell();
        case ORD_ESC: return order_escape();
        case 0x05:
            ++st().pos;
            write_ebcdic(0x05);
            return true;
        case 0x06:
        case 0x0C:
        case 0x0D:
        case 0x16:
            if (display)
                ++st().pos;
            else
                printer_control();
            return true;
        case ORD_SKIP_13:
            if (s5.skip_13) {
                if (operands_left() < 13)
                    return false;
                st().pos += 14;
            } else {
                ++st().pos;
            }
            return true;
        case ORD_TD: return order_td();
        case ORD_SBA:
        case ORD_IC:
        case ORD_MC: return order_position(b);
        case ORD_WEA:
            // Write extended attribute: an attribute type and its value.
            if (operands_left() < 2)
                return false;
            st().pos += 3;
            return true;
        case ORD_WDSF: return order_wdsf();
        case ORD_SF: return order_sf();
        case 0x1C:
        case 0x1E:
        case 0x1F:
            ++st().pos;
            if (display)
                write_code(0);
            return true;
        default:
            if (b >= 0x20) {
                if (!display) {
                    if (b == 0x25 || b == 0x2B || b == 0x34)
                        printer_control();
                    else
                        ++st().pos;
                    return true;
                }
                ++st().pos;
                if (in_write_states() || s5.command == STATE_ERROR_CODE)
                    display_attribute(b);
                return true;
            }
            ++st().pos;
            return true;
    }
}

// The 5250 order loop over the reader's bytes; answers the index up to which it consumed.
int order_loop() {
    IbmState& s = st();
    if (s5.refused)
        return s.end;
    while (s.pos < s.end) {
        const int b = s.rec[s.pos];
        if (b >= 0x40 && printer_session()) {
            // A printer session prints its text at the print position.
            int n = 1;
            while (s.pos + n < s.end && s.rec[s.pos + n] >= 0x40)
                ++n;
            put_text(s.rec, s.pos, n, false);
            s.pos += n;
            continue;
        }
        if (b >= 0x40 && ibm_transparent_filtering()) {
            // Text between a transparent-print header and trailer goes to the printer.
            int n = 1;
            while (s.pos + n < s.end && s.rec[s.pos + n] >= 0x40)
                ++n;
            ibm_transparent_text(s.rec + s.pos, n, &write_ebcdic_text);
            s.pos += n;
            continue;
        }
        if (b >= 0x40) {
            ++s.pos;
            write_ebcdic(b);
            continue;
        }
        const int at = s.pos;
        if (!order(b)) {
            s.pos = at;
            return at;
        }
    }
    return s.end;
}

// Runs the order loop over the reader; keeps the tail of a record cut by the receive buffer.
void run_orders(const uint8_t* data, int length) {
    const int consumed = std::clamp(order_loop(), 0, st().end);
    (void)data;
    (void)length;
    if (!ibm_record_was_cut())
        return;
    const int tail = std::min(st().end - consumed, SAVED_BYTES_MAX);
    if (tail > 0)
        std::memcpy(s5.saved, st().rec + consumed, static_cast<size_t>(tail));
    s5.saved_count = std::max(0, tail);
    s5.continuing = true;
}

void begin_reader(const uint8_t* data, int length) {
    IbmState& s = st();
    s.rec = data;
    s.length = length;
    s.pos = 0;
    s.end = length;
    s.sf_end = length;
    s.sf_pending = false;
}

// Turns the screen between the host's layout and its right-to-left display: every row (the
// message line too) is mirrored, and the cursor and the write position keep their cells.
void mirror_screen() {
    mirror_screen_rows();
    const int c = cols();
    move_cursor(get_cursor_row(), c - std::clamp(get_cursor_col(), 1, c) + 1);
    set_write_position(get_write_row(), c - std::clamp(get_write_col(), 1, c) + 1);
}

void send_header_only(int operation) {
    std::string r = ibm_5250_header(0, operation);
    ibm_5250_send(&r);
}

}  // namespace

static const ProcessStateReset reset_5250{&reset_5250_state};

// ---- Format table

int format_table_count() { return s5.table_count; }

const FormatTableEntry* format_table_entry(int number) {
    if (number < 0 || number > s5.table_count)
        return nullptr;
    return &s5.table[number];
}

void format_table_clear() {
    s5.table_count = 0;
    s5.field_lengths.clear();
}

void format_table_reset() {
    format_table_clear();
    s5.table[0] = FormatTableEntry{0, 0, 0};
}

bool format_table_add_entry() {
    if (s5.table_count >= FORMAT_TABLE_LAST)
        return false;
    ++s5.table_count;
    s5.table[s5.table_count] = FormatTableEntry{0, 0, 0};
    return true;
}

void format_table_set_extent(int offset, int length) {
    s5.table[s5.table_count].start = offset + 1;
    s5.table[s5.table_count].length = length;
}

void format_table_set_progression(int number) { s5.table[s5.table_count].progression = number; }

namespace {
bool entry_holds(const FormatTableEntry& e, int offset) {
    return offset >= e.start && offset < e.start + e.length;
}

// A cell's place, row by row from 0, in the host's layout: the table's offsets are the host's,
// and a mirrored screen shows each row the other way round.
int host_index(int offset) {
    int row = 1;
    int col = 1;
    cell_to_row_col(offset, &row, &col);
    if (on(IBM_MODE_SCREEN_REVERSED))
        col = cols() - col + 1;
    return index_of(row, col);
}

// The screen cell at a place in the host's layout.
int screen_cell(int index) {
    const int col = index % cols() + 1;
    return cell_offset(index / cols() + 1, on(IBM_MODE_SCREEN_REVERSED) ? cols() - col + 1 : col);
}
}  // namespace

int ibm_5250_field_cells(int attribute_offset) {
    if (attribute_offset < 0)
        return -1;
    // A later start of field at the same place replaced an earlier one.
    const int attribute = host_index(attribute_offset);
    if (attribute < 0 || static_cast<size_t>(attribute) >= s5.field_lengths.size())
        return -1;
    return s5.field_lengths[static_cast<size_t>(attribute)];
}

bool ibm_5250_beyond_field(int attribute_offset, int offset) {
    return Ibm5250FieldLookup().beyond(attribute_offset, offset);
}

int ibm_5250_field_attribute(int offset) { return Ibm5250FieldLookup().attribute(offset); }

bool ibm_5250_outside_field(int offset) { return Ibm5250FieldLookup().outside(offset); }

int Ibm5250FieldLookup::attribute(int offset) {
    const int index = host_index(offset);
    if (high_ >= 0 && index >= low_ && index <= high_)
        return found_;
    // Down to the part searched before, when the cell lies after it; else down to the start.
    const int stop = high_ >= 0 && index > high_ ? high_ : -1;
    for (int i = index; i > stop; --i) {
        const int o = screen_cell(i);
        if (get_ext_a(o) & EXT_A_ATTRIBUTE_CELL) {
            low_ = i;
            high_ = index;
            found_ = o;
            return found_;
        }
    }
    if (stop < 0) {
        low_ = 0;
        found_ = -1;
    }
    high_ = index;
    return found_;
}

int Ibm5250FieldLookup::cells(int attribute_offset) {
    if (attribute_offset != length_of_) {
        length_of_ = attribute_offset;
        length_ = ibm_5250_field_cells(attribute_offset);
    }
    return length_;
}

bool Ibm5250FieldLookup::beyond(int attribute_offset, int offset) {
    const int length = cells(attribute_offset);
    if (length < 0)
        return false;
    const int distance = host_index(offset) - host_index(attribute_offset);
    return distance < 1 || distance > length;
}

bool Ibm5250FieldLookup::outside(int offset) {
    const int fa = attribute(offset);
    return fa >= 0 && fa != offset && beyond(fa, offset);
}

std::string ibm_5250_field_orders() {
    std::string orders;
    std::vector<int> defined(s5.field_lengths.size(), -1);
    auto define = [&](int index, int length, int progression) {
        const int width = cols();
        orders.push_back(static_cast<char>(ORD_SBA));
        orders.push_back(static_cast<char>(index / width + 1));
        orders.push_back(static_cast<char>(index % width + 1));
        orders.push_back(static_cast<char>(ORD_SF));
        if (progression > 0) {
            orders.push_back(static_cast<char>(0x88));
            orders.push_back(static_cast<char>(progression));
        }
        // A format word makes it an input field; the saved cells carry its real attributes.
        orders.append("\x40\x00\x20", 3);
        orders.push_back(static_cast<char>((length >> 8) & 0xFF));
        orders.push_back(static_cast<char>(length & 0xFF));
        if (index >= 0 && static_cast<size_t>(index) < defined.size())
            defined[static_cast<size_t>(index)] = length;
    };
    // The table in the host's order, so that progressions keep naming the same entries.
    for (int i = 1; i <= s5.table_count; ++i) {
        const FormatTableEntry& e = s5.table[i];
        if (e.start > 0)
            define(host_index(e.start - 1), e.length, e.progression);
        else
            orders.append("\x1D\x20\x00\x00", 4);
    }
    // The fields past the table's room, and places a later start of field gave a new length.
    for (size_t a = 0; a < s5.field_lengths.size(); ++a) {
        const int length = s5.field_lengths[a];
        if (length >= 0 && defined[a] != length)
            define(static_cast<int>(a), length, 0);
    }
    return orders;
}

int format_table_progression_target(int offset) {
    for (int i = 1; i <= s5.table_count; ++i) {
        if (!entry_holds(s5.table[i], offset))
            continue;
        const int p = s5.table[i].progression;
        return p >= 1 && p <= s5.table_count ? s5.table[p].start : 0;
    }
    return 0;
}

int format_table_progression_source(int offset) {
    for (int i = 1; i <= s5.table_count; ++i) {
        const int p = s5.table[i].progression;
        if (p >= 1 && p <= s5.table_count && entry_holds(s5.table[p], offset))
            return s5.table[i].start;
    }
    return 0;
}

// ---- Attribute bytes

int ibm_5250_attribute_byte(int attr, int ext_a) {
    int byte = 0x20;
    if (attr & 0x04)
        byte |= 0x01;
    if (attr & 0x10)
        byte |= 0x02;
    if (attr & 0x08)
        byte |= 0x04;
    if (attr & 0x02)
        byte |= 0x08;
    if (ext_a & 0x01)
        byte |= 0x10;
    return byte;
}

void ibm_5250_decode_attribute(int byte, int* attr, int* ext_a) {
    *attr &= ~0x1E;
    *ext_a &= ~0x03;
    if (byte & 0x01)
        *attr |= 0x04;
    if (byte & 0x02)
        *attr |= 0x10;
    if (byte & 0x04)
        *attr |= 0x08;
    if (byte & 0x08)
        *attr |= 0x02;
    if (byte & 0x10)
        *ext_a |= 0x01;
    const int low = byte & 0x1F;
    if (low == 0x0A || low == 0x0B || low == 0x0E)
        *ext_a |= 0x02;
}

// ---- Records

int ibm_5250_record(const uint8_t* data, int length) {
    if (!data || length <= 0)
        return 0;
    s5.read_input = false;
    s5.read_alternate = false;
    // The host writes and reads its own layout: a screen shown right to left goes back to it
    // until the end of the record.
    if (on(IBM_MODE_SCREEN_REVERSED)) {
        mirror_screen();
        store_term_mode_off(IBM_MODE_SCREEN_REVERSED);
        store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
    }
    if (s5.continuing) {
        // The rest of a record that outgrew the receive buffer, behind the bytes of the order
        // that the previous block cut off.
        std::vector<uint8_t> joined(s5.saved, s5.saved + s5.saved_count);
        joined.insert(joined.end(), data, data + length);
        s5.continuing = false;
        s5.saved_count = 0;
        begin_reader(joined.data(), static_cast<int>(joined.size()));
        run_orders(joined.data(), static_cast<int>(joined.size()));
        begin_reader(data, 0);
        return length;
    }
    s5.refused = false;
    begin_reader(data, length);
    if (!ibm_5250_record_header()) {
        begin_reader(data, 0);
        return 0;
    }
    run_orders(data, length);
    begin_reader(data, 0);
    return length;
}

bool ibm_5250_record_header() {
    IbmState& s = st();
    if (s.end - s.pos < HEADER_LENGTH)
        return false;
    store_term_mode_off(IBM_MODE_TYPING_REVERSED);
    s5.in_record = true;
    s5.skip_13 = !printer_session();
    const int record_length = (s.rec[s.pos] << 8) | s.rec[s.pos + 1];
    if (ibm_5250_startup_response(s.rec + s.pos, s.end - s.pos)) {
        s.pos = s.end;
        return true;
    }
    const int variable = s.rec[s.pos + 6];
    const int flags = s.rec[s.pos + 7];
    const int op = s.rec[s.pos + 9];
    s.pos += HEADER_LENGTH;
    if (variable >= 5)
        ibm_skip_bytes(variable - 4);
    if (record_length <= 9)
        return true;
    if (op == OP_MESSAGE_ON) {
        if (!on(TM_5250_MESSAGE_WAITING) && on(TM_WARNING_BELL))
            hook::sys_beep();
        set_term_mode(TM_5250_MESSAGE_WAITING);
    } else if (op == OP_MESSAGE_OFF) {
        reset_term_mode(TM_5250_MESSAGE_WAITING);
    }
    switch (op) {
        case OP_NONE: s.pos = s.end; break;
        case OP_INVITE:
            if (printer_session()) {
                static const uint8_t answer[] = {0x00, 0x0A, 0x12, 0xA0, 0x01,
                                                 0x02, 0x04, 0x00, 0x00, 0x01};
                std::string r(reinterpret_cast<const char*>(answer), sizeof answer);
                ibm_5250_send(&r);
                if (flags != 0x08) {
                    s5.in_record = false;
                    s5.invite_ended = true;
                }
                if (flags == 0x10 || (flags == 0x18 && s5.first_print_job)) {
                    s5.first_print_job = false;
                    hook::ibm_printer_start_job();
                }
            }
            break;
        case OP_OUTPUT_ONLY:
        case OP_RESTORE:
        case OP_CANCEL_INVITE:
        case OP_MESSAGE_ON:
        case OP_MESSAGE_OFF:
            if (is_telnet_family_type(hook::ibm_connection_type()) && op != OP_CANCEL_INVITE)
                break;
            lock_keyboard();
            send_header_only(op);
            break;
        case OP_READ_RESERVED: ibm_5250_read_fields(0xF1); break;
        default: break;
    }
    return true;
}

// ---- Clear unit

void ibm_5250_clear_unit(int r, int c) {
    lock_keyboard();
    format_table_clear();
    hook::scroll_into_history(get_screen_rows(), 0);
    reset_rendition();
    ibm_apply_screen_size(r, c);
    s5.message_row = 0;
    ibm_erase_screen();
    // No cell is an input cell until a field is defined (the field scan judges 5250 cells by
    // their own bypass bit).
    fill_attr_rect(1, 1, rows(), cols(), A5_BYPASS);
    erase_row(rows() + 1);
    s5.reverse_request = false;
    store_term_mode_off(IBM_MODE_SCREEN_REVERSED);
    store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
    IbmCell origin{A5_BYPASS, 0, 0, 0, get_char(first_cell())};
    ibm_cell_store(&origin, first_cell());
    set_write_position(1, 1);
    ibm_clear_pending_cursor();
    s5.home_row = 0;
    s5.home_col = 0;
    s5.home_at_end = true;
    clear_command_keys();
}

namespace {
// The size a clear unit alternate gives the screen; fits is false when the setup's alternate
// size does not fit and 27 x 132 is used instead.
void alternate_size(int* rows, int* cols, bool* fits) {
    *rows = 27;
    *cols = 132;
    *fits = true;
    if (on(IBM_MODE_ALTERNATE_ENABLED)) {
        const int ar = get_setup_value(IBM_SETUP_ALTERNATE_ROWS);
        const int ac = get_setup_value(IBM_SETUP_ALTERNATE_COLS);
        if (ibm_size_fits(ar, ac)) {
            *rows = ar;
            *cols = ac;
        } else {
            *fits = false;
        }
    }
}
}  // namespace

void ibm_5250_clear_unit_alternate() {
    int r = 27;
    int c = 132;
    bool fits = true;
    alternate_size(&r, &c, &fits);
    if (!fits)
        hook::status_set_message("The alternate screen size does not fit; 27 x 132 is used");
    ibm_5250_clear_unit(r, c);
}

// ---- State for the reads

bool ibm_5250_command_key_flag(int aid) {
    int key = -1;
    if (aid >= 0x31 && aid <= 0x3C)
        key = aid - 0x31;
    else if (aid >= 0xB1 && aid <= 0xBC)
        key = 12 + aid - 0xB1;
    return key >= 0 && s5.command_keys[key];
}

bool ibm_5250_read_input() { return s5.read_input; }
bool ibm_5250_read_alternate() { return s5.read_alternate; }

int ibm_5250_message_row() { return s5.message_row > 0 ? s5.message_row : rows() + 1; }

const std::string& ibm_5250_saved_header() { return s5.header; }

bool ibm_5250_rtl_request() { return s5.rtl_request; }

int ibm_5250_home_row() { return s5.home_row; }
int ibm_5250_home_col() { return s5.home_col; }

void ibm_5250_begin_error_line() {
    s5.unlock_at_end = true;
    s5.command = STATE_ERROR_CODE;
    ibm_5250_show_error_line();
}

// ---- End of record and reset

void ibm_5250_end_of_record() {
    IbmState& s = st();
    s5.in_record = false;
    if (s5.invite_ended) {
        s5.invite_ended = false;
        s.new_record = true;
        s5.command = STATE_NONE;
        return;
    }
    store_term_mode_flag(IBM_MODE_REPLY_SENT, s.reply_sent);
    s.reply_sent = false;
    if (s5.unlock_at_end) {
        s5.unlock_at_end = false;
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
    }
    if (hook::ibm_pc_command_check())
        return;
    store_term_mode_off(IBM_MODE_RECORD_ON_SCREEN);
    if (!on(TM_IBM_SESSION) || printer_session()) {
        s.new_record = true;
        s5.command = STATE_NONE;
        return;
    }
    // The screen the host asked to be right to left is shown mirrored until the next record
    // (a reset that ends like a record finds it mirrored already).
    if (hebrew_edition() && s5.reverse_request && !on(IBM_MODE_SCREEN_REVERSED)) {
        mirror_screen();
        store_term_mode_on(IBM_MODE_SCREEN_REVERSED);
        store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    }
    const bool reversed = on(IBM_MODE_SCREEN_REVERSED);
    ibm_scan_fields();
    int row;
    int col;
    if (ibm_pending_cursor(&row, &col) && !on(IBM_MODE_CHARACTER)) {
        row = std::clamp(row, 1, rows());
        col = std::clamp(col, 1, cols());
        // The host placed it in its own layout.
        if (reversed)
            col = cols() - col + 1;
        if (get_ext_a(cell_offset(row, col)) & EXT_A_ATTRIBUTE_CELL) {
            ibm_next_position(row, col);
            row = typing_position().row;
            col = typing_position().col;
        }
        move_cursor(row, col);
    } else if (!ibm_pending_cursor(&row, &col) && s5.home_at_end) {
        ibm_home();
    }
    ibm_clear_pending_cursor();
    s5.home_at_end = false;
    ibm_write_position_to_cursor();
    if (!ibm_is_unformatted())
        hook::ibm_hot_spot_scan();
    repaint_screen();
    if (ibm_5250_error_line() > rows())
        repaint_cells(get_total_lines() - 1, 1, 1, cols(), true);
    s.new_record = true;
    s5.command = STATE_NONE;
    if (ibm_5250_write_field_is_rtl()) {
        store_term_mode_on(IBM_MODE_TYPING_REVERSED);
        ibm_to_field_start_on_row();
    } else {
        store_term_mode_off(IBM_MODE_TYPING_REVERSED);
    }
    ibm_update_direction_modes();
    ibm_check_positioned_headers();
    reset_rendition();
}

void ibm_5250_reset_terminal() {
    s5.home_row = 0;
    s5.home_col = 0;
    s5.unlock_at_end = false;
    s5.home_at_end = false;
    s5.in_record = false;
    s5.invite_ended = false;
    s5.command = STATE_NONE;
    s5.continuing = false;
    s5.refused = false;
    s5.saved_count = 0;
    s5.first_print_job = true;
    s5.rtl_request = false;
    clear_command_keys();
    ibm_5250_clear_sysreq_text();
    if (get_term_mode(TM_EMULATION_CLASS) != CLASS_IBM_5250 || !on(TM_IBM_SESSION))
        return;
    IbmCell origin{A5_BYPASS, 0, 0, 0, get_char(first_cell())};
    ibm_cell_store_attributes(&origin, first_cell());
    st().new_record = true;
    store_term_mode_off(TM_5250_MESSAGE_WAITING);
}

// ---- Write structured field

void ibm_5250_structured_fields() {
    IbmState& s = st();
    while (s.end - s.pos >= 4) {
        const int length = (s.rec[s.pos] << 8) | s.rec[s.pos + 1];
        const int cls = s.rec[s.pos + 2];
        const int type = s.rec[s.pos + 3];
        if (length < 4) {
            s.pos = s.end;
            return;
        }
        s.pos += std::min(length, s.end - s.pos);
        if (cls != 0xD9)
            continue;
        if (type == 0x70)
            ibm_5250_send_query_reply();
        else
            s5.command = STATE_WTD;
    }
    s.pos = s.end;
}
