// libFuzzer target: a telnet host's bytes through the receiver (option negotiation,
// subnegotiations, TN3270E headers and device negotiation, the data between). The first byte
// picks the session: bits 0-1 the emulation class (VT, 3270, 5250, Tandem), bit 2 TN3270E
// allowed, bits 3-4 the terminal model. The rest is what the host sends; the session's answers
// go to the other end of a socket pair and are thrown away. The connection's table (large: it
// holds the receive and subnegotiation buffers) is made once and cleared for each input as a new
// one starts, and the screen is drawn once per input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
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

// The session's transport for this input: the first input's table, made as a connection makes
// it, and for every later one the same table cleared back to how it was made.
SocketTable* kept = nullptr;

SocketTable* fresh_transport(Session* session) {
    if (!kept) {
        if (!session_alloc_transport(session))
            __builtin_trap();
        kept = session->socket_table;
        return kept;
    }
    session_take_emulation(session);
    const SocketOps ops = kept->ops;
    kept->~SocketTable();
    new (kept) SocketTable();
    kept->socket = -1;
    kept->ops = ops;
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
    const ClassPick& p = picks[pick & 3];
    const int model = (pick >> 3) & 3;
    store_term_mode_value(TM_EMULATION_CLASS, p.cls);
    store_term_mode_value(TM_EMULATION_TYPE, p.type);
    store_term_mode_value(p.cls == class_ibm3270 ? 93 : p.cls == class_ibm5250 ? 94 : 91, model);
    set_session_param(session, CP_COMM_TYPE, p.comm);
    set_session_string(session, CS_HOST_NAME, "127.0.0.1");
    session_parse_host_list(session);
    char host[64];
    session_next_host(session, host, sizeof host);
    session_set_current_host(session, host);
    set_session_device_name(session, "");
    SocketTable* table = fresh_transport(session);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) != 0)
        __builtin_trap();
    table->socket = sv[0];
    session_set_connected(session, true);
    session->hosts.retry_stop = 1;
    table->tn3270e_allowed = (pick & 4) != 0;

    // The host's bytes in reads of up to 4 KiB, each worked until the receiver has used it up.
    std::vector<uint8_t> buffer(4096);
    size_t at = 1;
    while (at < size && session->connected && session->socket_table == table) {
        const size_t n = size - at < buffer.size() ? size - at : buffer.size();
        std::memcpy(buffer.data(), data + at, n);
        at += n;
        table->position = 0;
        table->pending_length = static_cast<int>(n);
        for (int calls = 0; calls < 5000 && table->pending_length > 0; ++calls) {
            if (telnet_receive(session, table, buffer.data(), static_cast<int>(n)) < 0)
                break;
            if (!session->connected || session->socket_table != table)
                break;
        }
        char sink[8192];
        while (::recv(sv[1], sink, sizeof sink, 0) > 0) {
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
    ::close(sv[1]);
    return 0;
}
