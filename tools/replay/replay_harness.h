// A headless engine for the replay tool and for tests: the engine made for one emulation type
// and screen size, host data fed from memory or from a program on a pseudo-terminal, and the
// screen written out as text.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/host_io.h"

struct ReplayOptions {
    int type = 6;  // Emulation-Type code (vt420-7)
    int rows = 24;
    int cols = 80;
    bool utf8 = false;
    // Whether the type starts with the setup defaults only. Otherwise it gets what the Connect
    // dialog gives a user who picks it: the autowrap and character set of its class (the Wyse,
    // TVI, ADDS, Hazeltine and SCO types wrap and read code page 437).
    bool raw_defaults = false;
    // Further setup values, {setup key, value}, set over the defaults before the engine starts.
    std::vector<std::pair<int, int>> setup_values;
};

// Limits of the screen the harness makes.
constexpr int REPLAY_MAX_ROWS = 72;
constexpr int REPLAY_MAX_COLS = 200;

// The Emulation-Type code of a keyword of the setup files ("vt220-7", "xterm", ...), ignoring
// case; a VT keyword without its "-7" or "-8" ("vt220") names the 7-bit model. -1 when none.
int replay_type_code(const char* name);
// The keyword of a code; "" for none.
const char* replay_type_name(int code);
// A setup file's "Name=Value" line of the [Terminal Settings] section (an on/off, number or
// keyword value) as {setup key, value}; false when the name or the value is not known there.
bool replay_setup_value(const std::string& line, std::pair<int, int>* out);

// The host side: bytes queued for the engine to read, and the bytes it sent. With a descriptor
// the sent bytes are also written to it (the pseudo-terminal of a program).
class ReplayHost final : public HostIo {
public:
    int read(uint8_t* buffer, int limit, int* record_mark) override;
    int write(const uint8_t* data, int length) override;
    bool is_connected() const override { return true; }

    void queue(const std::string& bytes) { pending_.append(bytes); }
    // Empties the queues and forgets what was sent.
    void clear() {
        records_.clear();
        sent_records_.clear();
        pending_.clear();
        pos_ = 0;
        sent_.clear();
    }
    // A whole record, handed out with its end-of-record mark (the IBM types).
    void queue_record(const std::string& bytes) { records_.push_back(bytes); }
    bool has_pending() const { return pos_ < pending_.size() || !records_.empty(); }
    const std::string& sent() const { return sent_; }
    // The program's terminal, made non-blocking: what goes to it is written without waiting, the
    // rest kept (up to replay_output_limit bytes, beyond that dropped) for flush_output.
    void set_output_fd(int fd);
    // Bytes for the program that are no answer of the engine (typed keys).
    void send_to_program(const std::string& bytes);
    // Writes what the program's terminal takes now of the kept bytes.
    void flush_output();
    bool has_output() const { return !out_.empty(); }
    // The records the IBM emulation sent, each whole.
    void add_sent_record(const std::string& bytes) { sent_records_.push_back(bytes); }
    const std::vector<std::string>& sent_records() const { return sent_records_; }

private:
    std::deque<std::string> records_;
    std::vector<std::string> sent_records_;
    std::string pending_;
    size_t pos_ = 0;
    std::string sent_;
    std::string out_;
    int fd_ = -1;
};

// The most bytes kept for a program that does not read its terminal.
constexpr size_t replay_output_limit = 64 * 1024;

// Whether the type is one of the IBM 3270 types (records, EBCDIC, fields).
bool replay_type_is_3270(int type);
// The IBM 3270 screen: "cursor ROW COL", the screen rows (nulls and attribute cells as blanks),
// "fields" with a row of field marks per screen row (a attribute cell, then for data cells p
// protected, i input, n input numeric, h intensified protected, x non-display, "." unformatted
// or no field), then "sent" with each record sent, in hex, one a line.
std::string replay_dump_3270(const ReplayHost& host);
// The field-mark row of one screen row.
std::string field_map_row(int row);

// Makes the engine; false when it cannot be made.
bool replay_start(const ReplayOptions& options, ReplayHost* host);
// Takes the engine down; a print job still open is closed, as when a session ends.
void replay_stop();
// For many short runs in one process (the fuzz targets): the engine replay_start made, with the
// host's link, stays as it is and only its parser, modes and screen are reset, as a terminal reset
// does, for the next run with host (the same options); the 3270 and 5250 types are reset as at
// their start and cleared as between two connections. Much faster than a new start.
void replay_reset_terminal(ReplayHost* host);
// Runs receive passes until the host's queue is empty.
void replay_drain(ReplayHost* host);

struct DumpOptions {
    bool attributes = false;
    bool line_sizes = false;
};
// "cursor ROW COL", then one line per screen row (trailing blanks dropped, line-drawing cells as
// box-drawing characters, controls as the glyphs the window draws for them, or else as their
// control pictures), then optionally "attributes"
// with a row of attribute letters per screen row and "line-sizes" with the size of each row,
// then "sent" with the bytes sent to the host in C escapes.
std::string replay_dump(const DumpOptions& options, const std::string& sent);
// A fresh engine of the type (an Emulation-Type code) fed the reads one pass each, then stopped:
// the dump with attributes and line sizes, and the replies it sent. "" when it cannot start.
std::string replay_dump_after_reads(int type, const std::vector<std::string>& reads);
// The attribute letter of a cell: "." plain, else the first of r reverse, b bold, u underline,
// k blink, i invisible, p protected that it has, in capitals when it has more than one.
char attribute_letter(int attr);
// Bytes as a C string literal.
std::string escape_bytes(const std::string& bytes);
