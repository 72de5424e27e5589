// libFuzzer target: an HP host's NS/VT messages read through the session (headers, read
// requests, writes with their carriage control, control messages, messages that lie about
// their lengths). The first byte picks how the bytes arrive: its low four bits give the size of
// each piece the host sends (1 to 16 times 64 bytes), and with bit 4 the terminal types a line
// after each piece, so that held input meets the host's read requests. The rest is what the
// host sends; the terminal's messages go to the other end of a socket pair and are thrown away.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "display/display_hooks.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/settings_store.h"

namespace {

// The engine and the session are made once; each input gets a fresh transport.
Session* start_once() {
    static Session* session = [] {
        ReplayOptions options;
        options.type = replay_type_code("hp 700/96");
        static ReplayHost host;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        hook::set_wait_timer_seconds.override_with([](int) {});
        Session* s = session_create(nullptr, 1, "", 0);
        if (!s)
            __builtin_trap();
        set_current_session(s);
        return s;
    }();
    return session;
}

void drain(int fd) {
    char sink[8192];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Session* session = start_once();
    set_session_param(session, CP_COMM_TYPE, COMM_NSVT);
    if (!session_alloc_transport(session))
        __builtin_trap();
    SocketTable* table = session->socket_table;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) != 0)
        __builtin_trap();
    table->socket = sv[0];
    table->nsvt_control_count = 1;
    session_set_connected(session, true);
    session->hosts.retry_stop = 1;
    const size_t piece = 64 * (1 + (data[0] & 0x0F));
    const bool typing = (data[0] & 0x10) != 0;
    char buffer[8192];
    for (size_t at = 1; at < size && session->connected && session->socket_table == table;) {
        const size_t n = size - at < piece ? size - at : piece;
        if (::send(sv[1], data + at, n, 0) != static_cast<ssize_t>(n))
            break;
        at += n;
        for (int reads = 0; reads < 64; ++reads) {
            int record = 0;
            if (session_read(session, buffer, sizeof buffer, nullptr, &record) <= 0)
                break;
            if (!session->connected || session->socket_table != table)
                break;
        }
        if (typing && session->connected && session->socket_table == table)
            session_write(session, reinterpret_cast<const uint8_t*>("ls -l\r"), 6, 0);
        drain(sv[1]);
    }
    if (session->connected)
        session_disconnect(session);
    ::close(sv[1]);
    return 0;
}
