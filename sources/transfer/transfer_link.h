// The one door through which the transfer engines reach the host: a raw write, whether the link
// is up, and the switch into binary mode and back. Kermit and the text transfer get their
// received bytes on the host-data road (interpret_host_data), before the emulation sees them;
// the X/Y/ZMODEM engine, which holds the host poll while it runs, reads them here itself.
// The current session stands behind the door unless a test installs its own link.
#pragma once

#include <cstdint>
#include <utility>

class TransferLink {
public:
    virtual ~TransferLink() = default;
    // Sends the bytes as they are (no CR padding); answers the count taken, or -1. While it
    // waits for room the host's bytes are kept for read_host, and a host that stops taking the
    // bytes fails the write (-1 for the first one of which nothing goes), never the session.
    virtual int write(const uint8_t* data, int length) = 0;
    // Sends the bytes as typed text: the connection's own line-end handling applies.
    virtual int write_typed(const uint8_t* data, int length) { return write(data, length); }
    virtual bool connected() = 0;
    // Reads what the host sent, as the host-data road would: the count, 0 when nothing is
    // waiting, below 0 once the link is lost. The host link in use answers unless overridden.
    virtual int read_host(uint8_t* buffer, int limit);
    // True once when the host flushed its output (a telnet Data Mark) before the bytes of the
    // last read_host: the program that was talking to us has reset its terminal, which a peer
    // program does as it ends.
    bool take_host_flush() { return std::exchange(host_flushed_, false); }
    // The link itself holds data on its way to the host far beyond what the host's program has
    // read (a network connection's buffers at both ends): a sender bounds what it has
    // unacknowledged, or a receiver that quits leaves all of it to the host's shell.
    virtual bool holds_data_in_flight() { return false; }
    // Waits until the host's bytes may be read, at most timeout_ms. A link that has nothing to
    // wait on only pauses briefly, so that its reader looks again soon.
    virtual void wait_readable(int timeout_ms);
    // Asks the connection to carry 8-bit data unchanged from now on.
    virtual void begin_binary() = 0;
    // Undoes what begin_binary asked of the connection (the end of every transfer); a link with
    // no such mode has nothing to undo.
    virtual void end_binary() {}

protected:
    bool host_flushed_ = false;
};

// The installed link; never null.
TransferLink& transfer_link();
// Installs a link (null puts the current session back). The caller keeps ownership.
void set_transfer_link(TransferLink* link);
