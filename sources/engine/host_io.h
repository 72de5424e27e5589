// The engine's link to the host: where received bytes come from and sent bytes go. The session
// of the connection layer implements it; tests and the replay tool use in-memory ones. The
// engine never owns the object it is given.
#pragma once

#include <cstdint>

// Results of HostIo::read besides a count of bytes.
enum : int {
    HOST_READ_NOTHING = 0,
    // IBM events: the screen returns to its alternate size, is erased to its default size, the
    // printer is flushed, the screen is erased to the size in the first two bytes (rows,
    // columns) of the buffer.
    HOST_EVENT_ERASE_ALTERNATE = -19901,
    HOST_EVENT_ERASE_DEFAULT = -19902,
    HOST_EVENT_PRINTER_FLUSH = -19904,
    HOST_EVENT_ERASE_TO_SIZE = -19906,
    // Every result from -1 down to this one is a lost or failed transport: -1 - errno.
    HOST_READ_LAST_ERROR = -19899,
};

// Record marks beside a read: none, end of record, end of a record of the second or third
// kind (telnet NVT or text records), end of record followed by a printer flush.
enum : int {
    RECORD_MARK_NONE = 0,
    RECORD_MARK_END = 1,
    RECORD_MARK_KIND2 = 2,
    RECORD_MARK_KIND3 = 3,
    RECORD_MARK_END_FLUSH = 4,
};

class HostIo {
public:
    virtual ~HostIo() = default;

    // Reads at most limit bytes into buffer. Answers the count, 0 when nothing is waiting (also
    // a transport that merely has no data yet, such as an SSH pipe that would block), an IBM
    // event code, or -1 - errno once the transport is lost. *record_mark is set to a
    // RECORD_MARK_ value.
    virtual int read(uint8_t* buffer, int limit, int* record_mark) = 0;
    // Writes the bytes; answers the count written (the send path does not look at it).
    virtual int write(const uint8_t* data, int length) = 0;
    virtual bool is_connected() const = 0;

    // True once when the connection wants the status line refreshed after a read that brought
    // nothing; the request is cleared by answering it.
    virtual bool take_status_refresh_request() { return false; }
    // True once when the host marked a flush of its output (a telnet Data Mark) before the
    // bytes of the last read: what it sent before the flush ended there.
    virtual bool take_data_mark() { return false; }
    // Called at the end of every receive pass.
    virtual void request_status_refresh() {}
    // The bytes of the last read of a pass, for the session's wait-for-strings matching.
    virtual void match_wait_strings(const uint8_t* /*data*/, int /*length*/) {}
    // The local IPv4 address of the connection, first byte first; false when there is none.
    virtual bool local_ipv4(uint8_t /*address*/[4]) const { return false; }
};

// The host link in use; null when there is none (nothing is read, nothing is written).
HostIo* host_io();
void set_host_io(HostIo* io);

// Writes to the host link; answers the count written, 0 without a link.
int host_io_write(const uint8_t* data, int length);
