// Print jobs: one job at a time, idle, requested or open. Host print data, the local print
// functions and printed files go through the write helpers below; the first data of a requested
// job create the printer that the print device chooses and send the printer's set-up strings.
// The page rules (line width, page length, header lines, pitch, spacing, orientation) live here
// too, for the text printers and the IBM printer sessions.
#pragma once

#include <cstdint>

#include "engine/char_code.h"

enum PrintJobState : int {
    PRINT_JOB_IDLE = 0,
    PRINT_JOB_REQUESTED = 1,
    PRINT_JOB_OPEN = 2,
};

// Answers of printer_print_file.
constexpr int PRINT_FILE_OK = 0;
constexpr int PRINT_FILE_CANNOT_OPEN = 8;
constexpr int PRINT_FILE_BUSY = 13;
// printer_print_file reads and writes the file in blocks of this size.
constexpr int PRINT_FILE_BLOCK = 8192;
// Longest line a text printer is given, and the longest text the string helpers hand over in
// one piece.
constexpr int PRINTER_MAX_LINE = 260;
constexpr int PRINTER_MAX_HEADER_LINES = 30;

// Print devices ("Print-Device").
enum PrintDevice : int {
    PRINT_DEVICE_NONE = 0,
    PRINT_DEVICE_SPOOLER = 1,
    PRINT_DEVICE_DEVICE = 2,
    PRINT_DEVICE_FILE = 3,
    PRINT_DEVICE_SERIAL = 4,
    PRINT_DEVICE_AUX = 8,
};

// Printer definition escapes by index.
enum PrinterEscape : int {
    PRINTER_ESCAPE_PORTRAIT = 3,
    PRINTER_ESCAPE_LANDSCAPE = 4,
    PRINTER_ESCAPE_INIT = 5,
    PRINTER_ESCAPE_TRAY1 = 6,
};

// ---- Job control.
int print_job_state();
// Idle becomes requested; answers the state.
int printer_request_job();
// At the first data of a requested job: chooses and opens the printer and sends its set-up.
void printer_open_on_first_data();
// A form feed when the text job's last data did not end in one and "Use-Form-Feed" is on, then
// printer_close_job.
void printer_end_job();
// Destroys the printer (finishing its output) and makes the job idle.
void printer_close_job();
// One whole job of the codes, without an end-of-job form feed; while a job is requested or open
// the codes go into it and it stays open.
void printer_print_block(const internal_code* codes, int count);
// Prints a file as one job: PRINT_FILE_BUSY while a print mode is on, PRINT_FILE_CANNOT_OPEN
// when the file cannot be read, else PRINT_FILE_OK.
int printer_print_file(const char* path);
// Extra lines reserved on each page, kept within 0..30.
void printer_set_header_lines(int n);
int printer_header_lines();
// The printer's output failed (the write gate calls this): the user hears it once per job and
// the job writes nothing more.
void printer_output_failed();

// ---- Write helpers; each opens a requested job first.
void printer_write_bytes(const uint8_t* data, int length);
void printer_write_string(const uint8_t* data, int length);
void printer_write_wchars(const internal_code* codes, int count);
void printer_write_wstring(const internal_code* codes, int count);
// Flushes a pending right-to-left line first.
void printer_write_text(const internal_code* codes, int count);
void printer_write_crlf();
void printer_write_lf();
void printer_write_cr();
void printer_write_ff();
// A line of characters; in a Hebrew 3270 printer session with a right-to-left screen the line
// is collected and comes out reversed and right-aligned when it ends.
void printer_print_line(const internal_code* codes, int count);
void printer_print_wstring(const internal_code* codes, int count);

// ---- Page and settings queries.
int printer_data_conversion();
bool printer_is_text_mode();
bool printer_sends_control_strings();
int printer_effective_font();
int printer_effective_cpi();
int printer_effective_lpi();
bool printer_is_landscape();
int printer_line_width();
int printer_page_length();
bool printer_aux_mode_on();
// The current printer sends its pitch and spacing strings again (new host page settings).
void printer_restart_page();
// The pitch and line-spacing strings of a text printer's page set-up.
void printer_send_page_strings();
// The first entry of the printer pitch (or spacing) table at least the value, else the last.
int round_print_cpi(int cpi);
int round_print_lpi(int lpi);
