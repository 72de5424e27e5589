/*
 * Writes the diagnostic logs of a terminal session: a trace file held open by one MVTrace object,
 * and the capture and TCP/IP logs, whose records are built as whole strings and appended with an
 * open and close of their own. switch_trace fixes the order: the trace comes first because its
 * success sets terminal mode 101, which the capture functions test before they write. The writer,
 * the on/off flags and the clock share one static TraceState, and a process reset puts it back to
 * its initial values. Data and key records for the capture file pass a secrecy test first, which
 * replaces a run of hidden input by a single note.
 */
#include "comm/trace.h"

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// Set by start_trace once its file is open and cleared by stop_trace. Data and key capture both
// depend on it, while the TCP/IP log has a flag of its own.
constexpr Term_Mode_Type TM_TRACE_ACTIVE = 101;

constexpr const char* CAPTURE_HEADER = "Melvoro CAPTURE file version 6\r\n";
constexpr const char* TCPIP_LOG_HEADER = "Melvoro CAPTURE - IP version 6\r\n";
constexpr const char* HEADER_RULE = "================================\r\n\r\n";
constexpr const char* WITH_SEND = " with send";
constexpr const char* WITH_KEYS = " with keys";
constexpr const char* STOP_CAPTURE_KEYS = " stop capture keys";
constexpr const char* TCPIP_LOG_END = "tcpip.log end";
constexpr const char* CAPTURE_END = "capture file  end";
constexpr const char* CANNOT_OPEN_TRACE = "Can not open trace file";
constexpr const char* CANNOT_OPEN_CAPTURE = "Can not open capture file";
constexpr const char* UNKNOWN_KEY = "**UNKNOWN**";
// Stands, once for each run of them, for the keys and sent data that answered the SSH client's
// own questions: neither the text nor its length is recorded.
constexpr const char* HIDDEN_KEYS = "Key : hidden, typed at a question of the SSH client\r\n";
constexpr const char* HIDDEN_SEND = "Send: hidden, typed at a question of the SSH client\r\n";

// A trace entry is padded to this width before the cursor position, with at least 3 blanks.
constexpr int TRACE_ENTRY_WIDTH = 30;
// The entry's leading line feed counts towards the width: "\n<1b:ESC>" has 9 characters and gets
// 21 blanks. From 28 characters on, the minimum of 3 keeps the position apart from the text.
constexpr int TRACE_ENTRY_MIN_PAD = 3;
// Columns of a dump line.
constexpr int DUMP_HEX_COLUMN = 6;
// Byte i of a line has its hex digits at 6 + 3 * i and its character at 58 + i. The sixteenth byte
// thus fills columns 51 and 52 and column 73, which leaves 57 and 74 free for the bars and 75 and
// 76 for CR LF.
constexpr int DUMP_BAR_LEFT = 57;
constexpr int DUMP_TEXT_COLUMN = 58;
constexpr int DUMP_BAR_RIGHT = 74;

// Key codes.
constexpr int KEY_IS_FUNCTION = 0x100;
// Covers the bits above Alt too, so a code with 0x1000 set matches no row of MODIFIER_TEXTS.
constexpr int KEY_MODIFIER_MASK = 0xFE00;
// Keeps the 0x100 flag together with the low byte, so the number given to host_key_name runs from
// 0x100 to 0x1FF.
constexpr int KEY_FUNCTION_MASK = 0x1FF;
constexpr int KEY_NUMBER_PADDING = 39;

struct ModifierText {
    int part;
    const char* text;
};
// A row must equal the whole modifier part, not just share a bit with it. A part without a row
// leaves the plain "|".
constexpr ModifierText MODIFIER_TEXTS[] = {
    {0x200, "|SHIFT + "},
    {0x400, "|CTRL + "},
    {0x600, "|SHIFT + CTRL + "},
    {0x800, "|ALT + "},
    {0xA00, "|SHIFT + ALT + "},
    {0xC00, "|CTRL + ALT "},
    {0xE00, "|SHIFT + CTRL + ALT + "},
};
// Key codes whose modifier part is one of these are not recorded.
constexpr int UNRECORDED_PARTS[] = {0x1000, 0x1200};

constexpr const char* C0_NAMES[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};
// Names of 132 to 159; none for 152 to 154.
constexpr int C1_FIRST_NAMED = 132;
// Indexed by the byte minus 132. A null name makes the trace show the hex value alone.
constexpr const char* C1_NAMES[28] = {
    "IND",   "NEL",   "SSA",   "ESA", "HTS", "HTJ", "VTS", "PLD", "PLU", "RI",
    "SS2",   "SS3",   "DCS",   "PU1", "PU2", "STS", "CCH", "MW",  "SPA", "EPA",
    nullptr, nullptr, nullptr, "CSI", "ST",  "OSC", "PM",  "APC",
};
constexpr uint8_t BYTE_ESC = 27;
constexpr uint8_t BYTE_DCS = 144;
constexpr uint8_t BYTE_CSI = 155;

void system_time_of_day(int* hours, int* minutes, int* seconds, int* hundredths) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    *hours = local.tm_hour;
    *minutes = local.tm_min;
    *seconds = local.tm_sec;
    *hundredths = static_cast<int>(now.tv_nsec / 10000000);
}

struct TraceState {
    // Owned here, and non-null only between a successful start_trace and the next stop or reset.
    MVTrace* writer = nullptr;
    bool tcpip_log_on = false;
    bool capture_send = false;
    bool capture_keys = false;
    // The last key record, and the last sent-data record, stood for hidden input.
    bool keys_hidden = false;
    // Kept apart from keys_hidden because one typed answer can reach both capture_key and
    // capture_data, and each kind of record writes its own note.
    bool send_hidden = false;
    // Never null, since set_time_of_day_source turns null into the system clock; time_text calls
    // it without a test.
    TimeOfDaySource time_source = &system_time_of_day;
};

TraceState st;

// The delete has to come first: the assignment overwrites the pointer with null, and the open file
// would be lost with it.
void reset_trace_state() {
    delete st.writer;
    st = TraceState();
}

// Gives null for bytes without a name: 32 to 126, 128 to 131, 152 to 154, and 161 upwards.
const char* byte_name(uint8_t b) {
    if (b < 32)
        return C0_NAMES[b];
    if (b == 127)
        return "DEL";
    if (b >= C1_FIRST_NAMED && b < C1_FIRST_NAMED + 28)
        return C1_NAMES[b - C1_FIRST_NAMED];
    if (b == 160)
        return "HOLD";
    return nullptr;
}

// The format must take four ints in the order hours, minutes, seconds, hundredths. The result is
// cut at 63 characters.
std::string time_text(const char* format) {
    int h = 0;
    int m = 0;
    int s = 0;
    int c = 0;
    st.time_source(&h, &m, &s, &c);
    char text[64];
    std::snprintf(text, sizeof text, format, h, m, s, c);
    return text;
}

void status(const std::string& text) { hook::status_set_message(text.c_str()); }

// A short write counts as a failure, the same as an error.
bool write_whole(MvwOutputHdFile& file, const std::string& text) {
    return file.write(text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
}

// A log file starts with its header; false when it cannot be created.
bool create_log(const char* path, const char* first_line) {
    MvwOutputHdFile file;
    if (!file.open_private_stream(path, false))
        return false;
    const bool ok = write_whole(file, std::string(first_line) + HEADER_RULE);
    // The close stands first in the condition so that it also runs after a failed write; either
    // failure makes the whole creation fail.
    return file.close() == 0 && ok;
}

void append_record(const char* path, const std::string& record) {
    MvwOutputHdFile file;
    if (!file.open_private_stream(path, true))
        return;
    write_whole(file, record);
    file.close();
}

// Received bytes of an IBM session with a binary connection are EBCDIC.
bool bytes_are_ebcdic() {
    if (!is_term_mode_on(TM_IBM_SESSION))
        return false;
    Session* session = get_current_session();
    return session && session->socket_table && session->socket_table->binary_send;
}

// EBCDIC codes below 64 are controls and become dots before any conversion. A converted byte still
// goes through the control test below, since a code page may map it to a control. ESC shows as
// '^', and bytes from 127 up are passed on unchanged.
char shown_char(uint8_t b, bool ebcdic) {
    if (ebcdic) {
        if (b < 64 || b == 66 || !convert_object())
            return '.';
        b = static_cast<uint8_t>(ebcdic_to_pc_byte(convert_object(), b));
    }
    if (b < 32)
        return b == BYTE_ESC ? '^' : '.';
    return static_cast<char>(b);
}

std::string data_record(const uint8_t* bytes, int count, bool received) {
    // Asked once per record, so all lines of one dump use the same code, for sent data as well as
    // received.
    const bool ebcdic = bytes_are_ebcdic();
    char text[32];
    std::snprintf(text, sizeof text, received ? "Recv: %05d\r\n" : "Send: %05d\r\n", count);
    std::string record = text;
    record += time_text("%02d:%02d:%02d.%02d\r\n");
    for (int start = 0; start < count; start += DUMP_BYTES_PER_LINE) {
        std::string line(DUMP_LINE_LENGTH, ' ');
        // The offset keeps its four digits in blocks beyond 64 KiB.
        std::snprintf(text, sizeof text, "%04X: ", start & 0xFFFF);
        // The offset text has exactly six characters, so the line keeps its length and the fixed
        // columns after it stay valid.
        line.replace(0, 6, text);
        const int n = std::min(DUMP_BYTES_PER_LINE, count - start);
        for (int i = 0; i < n; ++i) {
            const uint8_t b = bytes[start + i];
            std::snprintf(text, sizeof text, "%02X", b);
            line.replace(static_cast<size_t>(DUMP_HEX_COLUMN + 3 * i), 2, text);
            line[static_cast<size_t>(DUMP_TEXT_COLUMN + i)] = shown_char(b, ebcdic);
        }
        line[DUMP_BAR_LEFT] = '|';
        line[DUMP_BAR_RIGHT] = '|';
        line[DUMP_LINE_LENGTH - 2] = '\r';
        line[DUMP_LINE_LENGTH - 1] = '\n';
        record += line;
    }
    record += "\r\n";
    return record;
}

// Reads the flag at the time of the call, so capture_send must be set before the status text is
// made.
std::string with_send(const char* name) {
    return std::string(name) + (st.capture_send ? WITH_SEND : "");
}

// Whether a record of typed input is to be left out: it answers the SSH client's own questions.
// The first record of such a run says so (with its time) in place of what was typed.
bool leave_out_typed(bool* noted, const char* note) {
    // Callers check first that their kind of capture is on, because this function itself writes to
    // the capture file. The first record that is not secret clears the flag, so a later hidden run
    // gets a new note.
    if (!is_typed_input_secret()) {
        *noted = false;
        return false;
    }
    if (!*noted)
        append_record(get_capture_file_name(),
                      note + time_text("%02d:%02d:%02d.%02d\r\n\r\n"));
    *noted = true;
    return true;
}

}  // namespace

static const ProcessStateReset reset_trace{&reset_trace_state};

// ---- The trace writer.

MVTrace::~MVTrace() { close(); }

bool MVTrace::open() { return file_.open_private_stream(get_trace_file_name(), false); }

void MVTrace::close() { file_.close(); }

void MVTrace::write(const char* text) {
    if (text)
        file_.puts(text);
}

// The text need not end in a zero within length, because strnlen stops at the limit. A length of
// 500 is cut to 200, which leaves the last byte of line_ for the terminator. No line feed is
// added, unlike print_line.
void MVTrace::write_line(const char* text, int length) {
    if (!text || length < 0)
        return;
    const int n =
        static_cast<int>(strnlen(text, static_cast<size_t>(std::min(length, TRACE_LINE_MAX))));
    std::memcpy(line_, text, static_cast<size_t>(n));
    line_[n] = 0;
    file_.puts(line_);
}

void MVTrace::print_line(const char* text) {
    write(text);
    file_.puts("\n");
}

// The entry starts with a line feed and ends in "==> ", so whatever is written next continues on
// the same line. A null text is shown as NUL.
void MVTrace::write_host_char(const char* text, int row, int column) {
    const uint8_t b = text ? static_cast<uint8_t>(text[0]) : 0;
    char part[64];
    const char* name = byte_name(b);
    // Without a name the second format ignores the surplus argument, so the null pointer is never
    // read.
    std::snprintf(part, sizeof part, name ? "\n<%02x:%s>" : "\n<%02x>", b, name);
    std::string entry = part;
    if ((b == BYTE_ESC || b == BYTE_DCS || b == BYTE_CSI) && text && text[0])
        entry += text + 1;
    const int pad =
        std::max(TRACE_ENTRY_WIDTH - static_cast<int>(entry.size()), TRACE_ENTRY_MIN_PAD);
    entry.append(static_cast<size_t>(pad), ' ');
    std::snprintf(part, sizeof part, "(%2d:%2d) ==> ", row, column);
    entry += part;
    file_.puts(entry.c_str());
}

const char* get_trace_file_name() { return TRACE_FILE_NAME; }
const char* get_capture_file_name() { return CAPTURE_FILE_NAME; }
const char* get_tcpip_log_file_name() { return TCPIP_LOG_FILE_NAME; }

int start_trace() {
    if (!st.writer)
        st.writer = new MVTrace();
    // The mode is set only after the file has opened. On failure the writer is removed, so
    // trace_write and trace_host_char do nothing.
    if (!st.writer->open()) {
        delete st.writer;
        st.writer = nullptr;
        return 0;
    }
    set_term_mode(TM_TRACE_ACTIVE);
    return 1;
}

// Deleting the writer closes its file through the destructor, and pointers obtained from
// get_trace_writer become invalid. Calling this with no trace running is harmless.
void stop_trace() {
    delete st.writer;
    st.writer = nullptr;
    reset_term_mode(TM_TRACE_ACTIVE);
}

MVTrace* get_trace_writer() { return st.writer; }

void trace_write(const char* text) {
    if (st.writer)
        st.writer->write(text);
}

// The position is read at the moment of the call, so the caller decides whether it is the one
// before or after the character moves the cursor.
void trace_host_char(const char* text) {
    if (st.writer)
        st.writer->write_host_char(text, get_cursor_row(), get_cursor_col());
}

// ---- Capture and TCP/IP log.

int start_capture_file() {
    if (!create_log(get_capture_file_name(), CAPTURE_HEADER))
        return 0;
    status(with_send(get_capture_file_name()));
    return 1;
}

int start_tcpip_log() {
    // The flag is tested before create_log, which would otherwise start the file of a running log
    // afresh.
    if (st.tcpip_log_on || !create_log(get_tcpip_log_file_name(), TCPIP_LOG_HEADER))
        return 0;
    st.tcpip_log_on = true;
    status(with_send(get_tcpip_log_file_name()));
    return 1;
}

void stop_tcpip_log() {
    st.tcpip_log_on = false;
    status(TCPIP_LOG_END);
}

void show_capture_end() { status(CAPTURE_END); }

void enable_capture_send() { st.capture_send = true; }
bool is_capture_send_on() { return st.capture_send; }
bool is_tcpip_log_on() { return st.tcpip_log_on; }
bool is_capture_keys_on() { return st.capture_keys; }
void clear_capture_keys() { st.capture_keys = false; }

void toggle_capture_keys() {
    if (!is_term_mode_on(TM_TRACE_ACTIVE))
        return;
    const bool keys = !st.capture_keys;
    st.capture_keys = keys;
    st.capture_send = keys;
    status(with_send(get_capture_file_name()) + (keys ? WITH_KEYS : STOP_CAPTURE_KEYS));
}

// Received data needs just the trace to be on; sent data needs capture_send as well.
void capture_data(const uint8_t* bytes, int count, int received) {
    if (!bytes || count <= 0 || !is_term_mode_on(TM_TRACE_ACTIVE) ||
        (!received && !st.capture_send))
        return;
    // Received records do not touch send_hidden, so a host reply in the middle of a hidden run
    // causes no second note.
    if (!received && leave_out_typed(&st.send_hidden, HIDDEN_SEND))
        return;
    append_record(get_capture_file_name(), data_record(bytes, count, received != 0));
}

void tcpip_log_data(const uint8_t* bytes, int count, int received) {
    if (!bytes || count <= 0 || !st.tcpip_log_on)
        return;
    append_record(get_tcpip_log_file_name(), data_record(bytes, count, received != 0));
}

void tcpip_log_message(const char* text) {
    if (!st.tcpip_log_on)
        return;
    append_record(get_tcpip_log_file_name(),
                  std::string("\r\nMessage: ") + (text ? text : "") + "\r\n");
}

// For code 0x0241 the part is 0x200 and bit 0x100 is clear: the record reads 0241 00577, then 39
// blanks, "|SHIFT + ", the character 'A' and a closing bar. With bit 0x100 set, the name from
// host_key_name takes the character's place.
void capture_key(int key_code, int key_number) {
    if (!st.capture_keys || !is_term_mode_on(TM_TRACE_ACTIVE))
        return;
    // Limits the code to 16 bits, which keeps it within four hex and five decimal digits.
    key_code &= 0xFFFF;
    const int part = key_code & KEY_MODIFIER_MASK;
    // These keys leave before the secrecy test, so they neither write a note nor end a hidden run.
    for (int unrecorded : UNRECORDED_PARTS)
        if (part == unrecorded)
            return;
    if (leave_out_typed(&st.keys_hidden, HIDDEN_KEYS))
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Key : %d %04X %05d", key_number, key_code, key_code);
    std::string record = text;
    record.append(KEY_NUMBER_PADDING, ' ');
    const char* modifiers = "|";
    for (const ModifierText& m : MODIFIER_TEXTS)
        if (m.part == part)
            modifiers = m.text;
    record += modifiers;
    if (!(key_code & KEY_IS_FUNCTION)) {
        record += static_cast<char>(key_code & 0xFF);
        record += "|\r\n";
    } else {
        const char* name = hook::host_key_name(key_code & KEY_FUNCTION_MASK);
        record += name ? std::string("VTK_") + name : std::string(UNKNOWN_KEY);
        record += "|\r\n";
    }
    record += time_text("%02d:%02d:%02d.%02d=======\r\n\r\n");
    append_record(get_capture_file_name(), record);
}

// Hidden input is dropped without a note, as capture_key writes the one for the run.
void capture_key_data(const char* text) {
    // The key's description names its character.
    if (!st.capture_keys || !is_term_mode_on(TM_TRACE_ACTIVE) || is_typed_input_secret())
        return;
    append_record(get_capture_file_name(), std::string("Key Data: ") + (text ? text : "") + "\r\n");
}

int trace_hooks_init() { return 1; }
void trace_hooks_start() {}
void trace_hooks_end() {}

int switch_trace(bool on) {
    if (!on) {
        stop_trace();
        // The TCP/IP log records everything sent; it does not go on once tracing is off.
        if (st.tcpip_log_on)
            stop_tcpip_log();
        // Shown after the TCP/IP log has set its own end text, so this is the message that
        // remains. capture_send stays set, but mode 101 is off and holds capture_data back.
        show_capture_end();
        clear_capture_keys();
        return 0;
    }
    if (!start_trace()) {
        status(CANNOT_OPEN_TRACE);
        return 0;
    }
    // Comes before the two starts because their status texts name sent data.
    enable_capture_send();
    // A TCP/IP log that does not start fails nothing else: the trace and the capture go on without
    // it.
    if (!start_tcpip_log())
        stop_tcpip_log();
    if (!start_capture_file()) {
        stop_trace();
        status(CANNOT_OPEN_CAPTURE);
        return 0;
    }
    // The test is needed because the call is a toggle: with keys already on, it would switch off
    // both keys and sent data.
    if (!is_capture_keys_on())
        toggle_capture_keys();
    return 1;
}

void set_time_of_day_source(TimeOfDaySource source) {
    st.time_source = source ? source : &system_time_of_day;
}
