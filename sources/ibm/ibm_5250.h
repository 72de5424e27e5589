// The 5250 emulation: records of the 5250 data stream behind their 10-byte TN5250 header (the
// escape commands and the write-to-display orders), the format table of the fields the host
// defined, the inbound records (field data, read screen, save screen, the special keys), the
// message line with its operator errors, and the TN5250E start-up response and query reply.
// The screen is the presentation space of ibm_screen.h; the 5250 attribute plane holds 0x01 MDT,
// 0x02 blink, 0x04 reverse, 0x08 underscore, 0x10 high intensity and 0x20 bypass, the colour
// plane the field format byte.
#pragma once

#include <cstdint>
#include <string>

// Field format byte (colour plane).
constexpr int FMT_SHIFT_CODE = 0x07;
constexpr int FMT_MANDATORY_ENTER = 0x08;
constexpr int FMT_AUTO_ENTER = 0x10;
constexpr int FMT_DUP_ENABLE = 0x20;
constexpr int FMT_MONOCASE = 0x40;
constexpr int FMT_FIELD_EXIT_REQUIRED = 0x80;
constexpr int SHIFT_SELECTOR = 6;
constexpr int SHIFT_SIGNED_NUMERIC = 7;
// 5250 attribute plane and extra plane A.
constexpr int A5_MDT = 0x01;
constexpr int A5_BYPASS = 0x20;
constexpr int X5_MODIFIED_AT_CREATION = 0x04;

// Key codes of the special keys.
enum : int {
    KEY5250_PRINT = 258,
    KEY5250_CLEAR = 350,
    KEY5250_SYS_REQ = 363,
    KEY5250_ATTN = 364,
    KEY5250_TEST = 390,
};

// The format table: entries 1 .. count, each the first data cell, the length and the entry the
// cursor moves to from the field (0 none).
constexpr int FORMAT_TABLE_ENTRIES = 256;
struct FormatTableEntry {
    int32_t start;
    int32_t length;
    int32_t progression;
};
int format_table_count();
const FormatTableEntry* format_table_entry(int number);
void format_table_clear();
void format_table_reset();
// Adds an entry; false when the table is full.
bool format_table_add_entry();
void format_table_set_extent(int offset, int length);
void format_table_set_progression(int number);
int format_table_progression_target(int offset);
int format_table_progression_source(int offset);
// A field is exactly as long as its start of field said, whatever the host writes after it:
// the table's length of the field whose attribute cell is there (-1 when the table has none),
// whether a cell lies past the end of (or before) that field, and whether a cell lies past the
// end of the field it follows. Offsets are screen offsets. The field's attribute cell is the
// nearest one before the cell in the host's layout, whatever the typing direction (-1: none).
int ibm_5250_field_attribute(int offset);
int ibm_5250_field_cells(int attribute_offset);
bool ibm_5250_beyond_field(int attribute_offset, int offset);
bool ibm_5250_outside_field(int offset);
// Set-buffer-address and start-of-field orders that give every input field of the screen its
// extent again (length, format table entry, progression) when a restore stream brings them back.
std::string ibm_5250_field_orders();

// The same answers for a walk that asks them of many cells while no attribute cell is made or
// removed: the search for a cell's attribute cell stops where an earlier search of the walk
// began, and a field's length is looked up once. A search per cell made a walk over a large
// screen take the square of its cells.
class Ibm5250FieldLookup {
public:
    int attribute(int offset);
    int cells(int attribute_offset);
    bool beyond(int attribute_offset, int offset);
    bool outside(int offset);

private:
    // Host places low_ to high_ were searched: the attribute cell nearest each of them is the one
    // at low_ (found_), or there is none (found_ -1, low_ 0). Nothing searched while high_ < 0.
    int low_ = 0;
    int high_ = -1;
    int found_ = -1;
    int length_of_ = -1;
    int length_ = -1;
};

// 5250 attribute bytes (0x20-0x3F) and the planes.
int ibm_5250_attribute_byte(int attr, int ext_a);
void ibm_5250_decode_attribute(int byte, int* attr, int* ext_a);

// A record from the receive road; answers the bytes consumed.
int ibm_5250_record(const uint8_t* data, int length);
bool ibm_5250_record_header();
// What ends a 5250 record: keyboard, field scan, cursor, repaint.
void ibm_5250_end_of_record();
// The 5250 parts of the terminal reset.
void ibm_5250_reset_terminal();
void ibm_5250_clear_unit(int rows, int cols);
void ibm_5250_clear_unit_alternate();

// The host's state that the reads use.
bool ibm_5250_command_key_flag(int aid);
bool ibm_5250_read_input();
// The pending read is a read MDT alternate: nulls inside a field are sent as nulls.
bool ibm_5250_read_alternate();
int ibm_5250_message_row();
const std::string& ibm_5250_saved_header();
// Hebrew edition: whether the last start of header asked for right-to-left typing.
bool ibm_5250_rtl_request();
int ibm_5250_home_row();
int ibm_5250_home_col();

// Inbound records.
void ibm_5250_read_fields(int aid);
void ibm_5250_read_screen();
void ibm_5250_save_screen();
void ibm_5250_special_key(int key);
// Sends a whole inbound record (its length is filled in here), in pieces of the output buffer
// when it is longer; the bytes of the first 10 are the header.
void ibm_5250_send(std::string* record);
// The 10-byte inbound header with the flags byte and the operation code.
std::string ibm_5250_header(int flags, int operation);

// The message line and the operator errors.
void ibm_5250_operator_error(int code);
// The message-line row while it is active (class 11), else -1.
int ibm_5250_error_line();
void ibm_5250_reset_error_line();
// Starts writing host data into the message line (write error code).
void ibm_5250_begin_error_line();
// Activates the message line and erases it; the write position goes to its first cell.
void ibm_5250_show_error_line();
const char* ibm_5250_operator_error_text(int code);

// The system request text a key carries.
void ibm_set_sysreq_text(const char* text);
bool ibm_take_sysreq_text(char* buffer, int size);
bool ibm_has_sysreq_text();
void ibm_5250_clear_sysreq_text();

// TN5250E start-up response, device type and query reply.
bool ibm_5250_startup_response(const uint8_t* record, int length);
const char* ibm_5250_device_type();
bool ibm_5250_wide_capable();
void ibm_5250_send_query_reply();
std::string ibm_5250_build_query_reply();
// The structured fields of a write-structured-field command from the reader's position.
void ibm_5250_structured_fields();
// The meaning of a start-up response code; "" for an unknown code.
const char* ibm_5250_response_text(const char* code);
