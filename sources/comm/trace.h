// Trace and capture: while tracing is on (terminal mode 101) the trace file "trace.log" gets a
// readable account of what the emulation did with each received character, the capture file
// "capture.log" hex dumps of the data stream with key records, and the TCP/IP log "tcpip.log"
// hex dumps of every socket read and write. All three lie in the working folder and hold
// whatever was typed to the host, a host's passwords included: they are created readable by the
// owner only and never through a symbolic link. What answers the SSH client's own questions is
// never in them. The log writers open and close their file for every record and skip a record
// they cannot write.
#pragma once

#include <cstdint>

#include "settings/ini_file.h"

constexpr const char* TRACE_FILE_NAME = "trace.log";
constexpr const char* CAPTURE_FILE_NAME = "capture.log";
constexpr const char* TCPIP_LOG_FILE_NAME = "tcpip.log";
constexpr int TRACE_LINE_MAX = 200;
// Bytes shown on one line of a hex dump, and the length of that line with its CR LF.
constexpr int DUMP_BYTES_PER_LINE = 16;
constexpr int DUMP_LINE_LENGTH = 77;

// The trace writer: at most one per process, made by start_trace.
class MVTrace {
public:
    MVTrace() = default;
    virtual ~MVTrace();
    MVTrace(const MVTrace&) = delete;
    MVTrace& operator=(const MVTrace&) = delete;

    bool open();
    void close();
    void write(const char* text);
    // At most TRACE_LINE_MAX characters of text (no more than length); nothing when length < 0.
    void write_line(const char* text, int length);
    void print_line(const char* text);
    // The entry of one received character: text[0] is the byte (an empty text is NUL), and for
    // ESC, DCS and CSI the rest of text is the sequence collected after it.
    void write_host_char(const char* text, int row, int column);

private:
    char line_[TRACE_LINE_MAX + 1] = "";
    MvwOutputHdFile file_;
};

const char* get_trace_file_name();
const char* get_capture_file_name();
const char* get_tcpip_log_file_name();

// 1 when the trace file opened (terminal mode 101 is then on); 0 otherwise, with no writer left.
int start_trace();
void stop_trace();
MVTrace* get_trace_writer();
void trace_write(const char* text);
// Traces one received character at the cursor, when tracing.
void trace_host_char(const char* text);

int start_capture_file();
// Does nothing and answers 0 while the log is on already.
int start_tcpip_log();
void stop_tcpip_log();
void show_capture_end();
void enable_capture_send();
bool is_capture_send_on();
bool is_tcpip_log_on();
bool is_capture_keys_on();
void clear_capture_keys();
void toggle_capture_keys();

// A data record in the capture file when tracing, for received data or with send capture.
void capture_data(const uint8_t* bytes, int count, int received);
// A data record in the TCP/IP log while it is on.
void tcpip_log_data(const uint8_t* bytes, int count, int received);
void tcpip_log_message(const char* text);
// A key record (16-bit key code: 0x100 a key number rather than a character, 0x200 Shift,
// 0x400 Ctrl, 0x800 Alt) while key capture is on.
void capture_key(int key_code, int key_number);
void capture_key_data(const char* text);

int trace_hooks_init();
void trace_hooks_start();
void trace_hooks_end();

// The main window's trace command: switching on starts the trace, the TCP/IP log and the
// capture with sent data and keys; switching off stops them. 1 when the trace is on after it.
int switch_trace(bool on);

// The time of day of the records (hours, minutes, seconds, hundredths); tests install their
// own, null puts the system's back.
using TimeOfDaySource = void (*)(int* hours, int* minutes, int* seconds, int* hundredths);
void set_time_of_day_source(TimeOfDaySource source);
