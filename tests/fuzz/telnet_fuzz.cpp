// libFuzzer target: a telnet host's bytes through the receiver (option negotiation,
// subnegotiations, TN3270E headers and device negotiation, the data between). The first byte picks
// the session: bits 0-1 the emulation class (VT, 3270, 5250, Tandem), bit 2 TN3270E allowed, bits
// 3-4 the terminal model, bit 5 an rlogin connection instead (the VT class), bit 6 the window size
// offered to the host (telnet's NAWS, rlogin's size message), bit 7 a screen that finds each
// TN3270E record it works in error (an operation check); in a telnet VT or Tandem session, which
// has no TN3270E records, bit 7 runs a file transfer instead: the next two bytes are how many of
// the host's bytes come before the transfer asks for binary mode in both directions and how many
// come while it runs (the host's answers to that request among them), and the mode is given
// back after those, the host's answers to that following. The rest is what the host sends; the
// session's answers are thrown away as they are sent, as by a host that reads at once whatever
// comes (a socket pair's buffer would fill with a few hundred short answers, and each send would
// then wait for room until it timed out). An rlogin host's pieces are read from the socket as a
// connection reads them, the first byte of each sent as urgent data (its control byte). The
// connection's table (large: it holds the receive and subnegotiation buffers) is made once and
// cleared for each input as a new one starts, and the screen is drawn once per input. The host's
// data never reaches the screen here, so a disconnect keeps the screen as it is instead of clearing
// and redrawing it (twice) for every input; the connection's own state is reset as by any
// disconnect. A record that asked for a response gets it as from the screen once the record has
// been worked.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "settings/connection_params.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/telnet.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "replay_harness.h"
#include "settings/settings_store.h"

namespace {

// The emulation types: VT420, 3270 display, 5250 display, Tandem 6530.
struct ClassPick {
    int cls;
    int type;
    int comm;
};

// The engine and the session are made once; each input gets a fresh transport.
Session* start_once() {
    static Session* session = [] {
        ReplayOptions options;
        options.type = replay_type_code("vt420-7");
        static ReplayHost host;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        Session* s = session_create(nullptr, 1, "", 0);
        if (!s)
            __builtin_trap();
        set_current_session(s);
        return s;
    }();
    return session;
}

// The rlogin host's control byte waiting as urgent data; -1 when none. The table's socket calls
// offer it as the socket would.
int urgent_byte = -1;

int poll_with_urgent(pollfd* fds, nfds_t count, int timeout_ms) {
    if (count == 1 && (fds->events & POLLPRI) && urgent_byte >= 0) {
        fds->revents = POLLPRI;
        return 1;
    }
    return ::poll(fds, count, timeout_ms);
}

ssize_t send_anything(int, const void*, size_t length, int) {
    return static_cast<ssize_t>(length);
}

ssize_t recv_with_urgent(int fd, void* buffer, size_t length, int flags) {
    if (!(flags & MSG_OOB))
        return ::recv(fd, buffer, length, flags);
    if (urgent_byte < 0 || length < 1) {
        errno = EINVAL;
        return -1;
    }
    *static_cast<uint8_t*>(buffer) = static_cast<uint8_t>(urgent_byte);
    urgent_byte = -1;
    return 1;
}

// The session's transport for this input: the first input's table, made as a connection makes
// it, and for every later one the same table cleared back to how it was made.
SocketTable* kept = nullptr;
SocketOps made_ops;

SocketTable* fresh_transport(Session* session) {
    if (!kept) {
        if (!session_alloc_transport(session))
            __builtin_trap();
        kept = session->socket_table;
        made_ops = kept->ops;
        return kept;
    }
    session_take_emulation(session);
    kept->~SocketTable();
    new (kept) SocketTable();
    kept->socket = -1;
    kept->ops = made_ops;
    session->socket_table = kept;
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Session* session = start_once();
    const FuzzRepaintOnce repaint;
    static const ClassPick picks[] = {
        {class_vt100, 35, COMM_TELNET},
        {class_ibm3270, 18, COMM_TN3270},
        {class_ibm5250, 20, COMM_TN5250},
        {class_tandem, TERMINAL_TYPE_TANDEM, COMM_TELNET},
    };
    const uint8_t pick = data[0];
    const bool rlogin = (pick & 0x20) != 0;
    const ClassPick& p = picks[rlogin ? 0 : pick & 3];
    const bool tn3270e_class = p.cls == class_ibm3270;
    const bool record_error = tn3270e_class && (pick & 0x80) != 0;
    bool transfer = !rlogin && !tn3270e_class && p.cls != class_ibm5250 && (pick & 0x80) != 0;
    const int model = (pick >> 3) & 3;
    store_term_mode_value(TM_EMULATION_CLASS, p.cls);
    store_term_mode_value(TM_EMULATION_TYPE, p.type);
    store_term_mode_value(p.cls == class_ibm3270 ? 93 : p.cls == class_ibm5250 ? 94 : 91, model);
    set_session_param(session, CP_COMM_TYPE, rlogin ? COMM_RLOGIN : p.comm);
    set_session_string(session, CS_HOST_NAME, "127.0.0.1");
    // The host list starts over as for any connect: the last input stopped its retries.
    session_reset_host_list(session);
    session_parse_host_list(session);
    char host[64];
    if (!session_next_host(session, host, sizeof host))
        __builtin_trap();
    session_set_current_host(session, host);
    set_session_device_name(session, "");
    // Whichever side ends the connection (the harness at the end of the input, or the host's
    // bytes), the disconnect leaves the screen alone. session_disconnect clears the flag.
    session->keep_screen_on_disconnect = true;
    SocketTable* table = fresh_transport(session);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) != 0)
        __builtin_trap();
    table->socket = sv[0];
    session_set_connected(session, true);
    session->hosts.retry_stop = 1;
    table->tn3270e_allowed = (pick & 4) != 0;
    table->rlogin = rlogin;
    table->window_size_wanted = (pick & 0x40) != 0;
    table->ops.send = send_anything;
    if (rlogin) {
        table->ops.poll = poll_with_urgent;
        table->ops.recv = recv_with_urgent;
    }

    // The host's bytes in reads of up to 4 KiB, each worked until the receiver has used it up. A
    // transfer's start and end fall between two reads.
    static std::vector<uint8_t> buffer(4096);
    size_t at = 1;
    size_t transfer_begins = size;
    size_t transfer_ends = size;
    if (transfer) {
        at = size < 3 ? size : 3;
        transfer_begins = std::min(size, at + (size > 1 ? data[1] : 0));
        transfer_ends = std::min(size, transfer_begins + (size > 2 ? data[2] : 0));
    }
    bool transfer_running = false;
    while (session->connected && session->socket_table == table) {
        if (transfer && at == transfer_begins && !transfer_running) {
            transfer_running = true;
            session_begin_binary_transfer(session);
            continue;
        }
        if (transfer_running && at == transfer_ends) {
            transfer_running = false;
            transfer = false;
            session_end_binary_transfer(session);
            continue;
        }
        if (at >= size)
            break;
        const size_t stop = at < transfer_begins ? transfer_begins
                            : at < transfer_ends ? transfer_ends
                                                 : size;
        const size_t n = stop - at < buffer.size() ? stop - at : buffer.size();
        if (rlogin) {
            urgent_byte = data[at];
            if (n > 1 && ::send(sv[1], data + at + 1, n - 1, 0) != static_cast<ssize_t>(n - 1))
                __builtin_trap();
            at += n;
            int record = 0;
            receive_from_host(session, table, buffer.data(), static_cast<int>(buffer.size()),
                              &record);
            urgent_byte = -1;
        } else {
            std::memcpy(buffer.data(), data + at, n);
            at += n;
            table->position = 0;
            table->pending_length = static_cast<int>(n);
            for (int calls = 0; calls < 5000 && table->pending_length > 0; ++calls) {
                if (telnet_receive(session, table, buffer.data(), static_cast<int>(n)) < 0)
                    break;
                if (!session->connected || session->socket_table != table)
                    break;
                if (table->response_owed) {
                    session_send_record_response(session, record_error ? TN3270E_OPERATION_CHECK
                                                                       : -1);
                    if (!session->connected || session->socket_table != table)
                        break;
                }
            }
        }
    }
    // The session disconnects as from any connection, but the table stays for the next input
    // (closed here: the socket, and a trace or TLS layer the input may have started). A table
    // the session let go itself (the host's bytes ended the connection) is gone.
    if (session->socket_table == table) {
        close_connection(session, table);
        session->socket_table = nullptr;
    } else {
        kept = nullptr;
    }
    if (session->connected)
        session_disconnect(session);
    session->keep_screen_on_disconnect = false;
    store_term_mode_value(TM_CONNECTION_PHASE, 0);
    ::close(sv[1]);
    return 0;
}
