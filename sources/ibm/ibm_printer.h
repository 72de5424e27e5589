// IBM printer sessions: the print position and print job of a 3270 (SCS or LU3) or 5250
// printer session, the printer forms of the 3270 orders, the SCS page-format sequences, the
// 5250 print controls, the TN3270 printer acknowledgement and the portrait/landscape choice.
// Also the transparent printing of a display session: host text between a configured header
// and trailer goes to the printer as hexadecimal pairs instead of the screen, and a header
// bound to a screen position names a host script to run.
#pragma once

#include <cstdint>

// Most tab stops the SCS horizontal format keeps; further ones are ignored.
constexpr int IBM_PRINTER_TAB_STOPS_MAX = 127;
// Transparent-print headers and trailers: at most this many, each at most this long.
constexpr int IBM_TRANSPARENT_STRINGS_MAX = 4;
constexpr int IBM_TRANSPARENT_STRING_LENGTH = 10;
// What a display shows when host text between a header and trailer is not hexadecimal pairs.
constexpr const char* IBM_TRANSPARENT_ERROR_TEXT = " *** TRANSPARENT ERROR *** ";
// The acknowledgement a plain TN3270 printer sends after every host record.
constexpr uint8_t IBM_PRINTER_ACK[] = {0x01, 0x6C, 0xD9, 0x02, 0x00};

// Page format and orientation as the host's SCS sequences left them.
struct IbmPageFormat {
    int page_width;   // 1/1440 inch
    int page_depth;   // 1/1440 inch
    int char_width;   // 1/1440 inch
    int line_height;  // 1/1440 inch
    int host_cols;    // 0 = not given
    int host_rows;    // 0 = not given
    int cpi;          // characters per inch x 1000
    int lpi;          // lines per inch x 1000
    int orientation;  // 0 portrait, 1 rotated, 2, 3 (the default)
};
const IbmPageFormat& ibm_printer_page_format();

// ---- Print position (1-based).
int ibm_get_print_line();
void ibm_set_print_line(int line);
void ibm_advance_print_line(int n);
int ibm_get_print_column();
void ibm_set_print_column(int column);
void ibm_advance_print_column(int n);
void ibm_add_printed_chars(int n);

// ---- Jobs.
// Starts a job when none is active (the previous printer job is ended first).
void ibm_printer_start_job();
void ibm_printer_end_job();
// ibm_printer_end_job in a printer session only (the connection's end-of-job event).
void ibm_printer_flush();
// Orientation 3 and every page and format value 0.
void ibm_printer_reset_state();
bool ibm_printer_is_active();
int ibm_printer_bytes_received();
void ibm_printer_clear_bytes_received();
// The tab stops in force, 0-terminated.
const int* ibm_printer_tab_stops();

// ---- 3270 printer data.
// The WCC of a write in a printer session.
void ibm_printer_wcc(int wcc);
// An order byte at the reader's position in a printer session: 1 done, 0 when its operands are
// cut off, -1 when the display handling applies.
int ibm_printer_order(int code);
// A whole record while "Slave-Printer-Data-Conversion" is "Host": the printer gets it unchanged.
// Answers whether it was taken.
bool ibm_printer_host_record(const uint8_t* bytes, int count);
// Bytes the host sends to the printer unchanged.
int ibm_printer_transparent(const uint8_t* bytes, int count);
// An SCS sequence (0x2B, 0x34) or 5250 print control at bytes; answers the bytes it takes.
int ibm_printer_scs(const uint8_t* bytes, int count);
// After every host record of a printer session: the record's length is counted, a plain
// TN3270 link gets its acknowledgement (after the job ends when the host asked for it).
void ibm_printer_end_of_record(int record_length);
// The Hebrew edition's 3270 printer takes the text bytes 0xDA, 0xDB and 0xDC as densities (10,
// 12 and 17 characters per inch; 80, 96 and 132 columns with "Printer-Use-Host-Cols").
constexpr bool ibm_printer_is_density(int byte) { return byte >= 0xDA && byte <= 0xDC; }
// Whether the text of the record being read may hold density bytes.
bool ibm_printer_reads_densities();
void ibm_printer_density(int byte);
// One character the engine writes in a printer session: the outputs for the printer (line
// kind); answers their count.
int ibm_printer_char(int code, int32_t* outputs, int* kind);

// ---- Orientation.
bool ibm_printer_use_landscape();
bool ibm_5250_printer_use_landscape();

// ---- Transparent printing in display sessions.
void ibm_add_transparent_header(const char* text);
void ibm_add_transparent_trailer(const char* text);
void ibm_add_transparent_header_at(int row, int column, const char* text);
// Forgets every header and trailer and any transparent text under way.
void ibm_transparent_reset();
// Whether host text must pass ibm_transparent_text before it reaches the screen.
bool ibm_transparent_filtering();
// Writes host text (EBCDIC) to the screen at the write position.
using IbmTextWriter = void (*)(const uint8_t* bytes, int count);
// Host text (EBCDIC) of a display record: what is not taken for the printer is written to the
// screen with the writer (the 3270 text writer when none is given).
void ibm_transparent_text(const uint8_t* bytes, int count, IbmTextWriter write = nullptr);
// The headers bound to a screen position, checked at the end of a display record.
void ibm_check_positioned_headers();
