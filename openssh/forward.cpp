#include "openssh/forward.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "openssh/authfd.h"
#include "openssh/channels.h"
#include "openssh/compat.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/ssh_messages.h"

namespace {

struct RemoteForwardEntry {
    char* target_host;  // null: a free entry
    uint16_t target_port;
    uint16_t listen_port;
    char* listen_address;  // as the forward was asked for: a cancel names the same
};

struct ConnectState {
    char* host;
    int port;
    struct addrinfo* addresses;
    struct addrinfo* next;
};

int g_address_family = AF_UNSPEC;
RemoteForwardEntry g_remote_forwards[SSH_MAX_REMOTE_FORWARDS];
int g_remote_forward_count = 0;
int g_x11_allowed = 0;
int g_agent_allowed = 0;

// The SOCKS5 greeting has been answered on a dynamic channel.
constexpr int CHAN_SOCKS5_AUTHENTICATED = 0x1000;
constexpr int SOCKS4_USER_MAX = 1024;
constexpr int SOCKS5_NOAUTH = 0;
constexpr uint8_t SOCKS5_IPV4 = 1;
constexpr uint8_t SOCKS5_DOMAIN = 3;
constexpr uint8_t SOCKS5_IPV6 = 4;
constexpr uint8_t SOCKS_CONNECT = 1;
constexpr int LISTEN_BACKLOG = 128;

void send_open_failure(uint32_t remote_id, uint32_t reason, const char* text) {
    packet_begin(SSH2_MSG_CHANNEL_OPEN_FAILURE);
    packet_add_u32(remote_id);
    packet_add_u32(reason);
    if (!(peer_compat_flags & COMPAT_OPEN_FAILURE_BARE)) {
        packet_add_cstring(text);
        packet_add_cstring("");
    }
    packet_finish();
}

void send_open_confirmation(const SshChannel* c) {
    packet_begin(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION);
    packet_add_u32(static_cast<uint32_t>(c->peer_id));
    packet_add_u32(static_cast<uint32_t>(c->local_id));
    packet_add_u32(c->our_window);
    packet_add_u32(c->our_max_packet);
    packet_finish();
}

// The peer's address and port of a connected socket, as numbers.
void peer_address(int fd, char* host, size_t host_size, int* port) {
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    std::snprintf(host, host_size, "UNKNOWN");
    *port = 65535;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return;
    if (address.ss_family == AF_UNIX) {
        std::snprintf(host, host_size, "UNKNOWN");
        *port = 65535;
        return;
    }
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, static_cast<socklen_t>(host_size), service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0)
        *port = std::atoi(service);
}

// Announces an accepted (or SOCKS-decoded) connection to the server as a channel of `rtype`.
void announce_port_open(SshChannel* c, const char* rtype) {
    char origin[NI_MAXHOST];
    int origin_port = 0;
    peer_address(c->socket_fd, origin, sizeof origin, &origin_port);
    char label[1024];
    std::snprintf(label, sizeof label, "%s: listening port %d for %.100s port %d, connect from %.200s port %d", rtype,
                  c->listen_port, c->forward_host, c->target_port, origin, origin_port);
    xfree_if_set(c->peer_label);
    c->peer_label = xstrcopy(label);
    packet_begin(SSH2_MSG_CHANNEL_OPEN);
    packet_add_cstring(rtype);
    packet_add_u32(static_cast<uint32_t>(c->local_id));
    packet_add_u32(c->our_window_max);
    packet_add_u32(c->our_max_packet);
    if (std::strcmp(rtype, "direct-tcpip") == 0) {
        packet_add_cstring(c->forward_host);
        packet_add_u32(static_cast<uint32_t>(c->target_port));
    } else {
        packet_add_cstring(c->forward_host);
        packet_add_u32(static_cast<uint32_t>(c->listen_port));
    }
    packet_add_cstring(origin);
    packet_add_u32(static_cast<uint32_t>(origin_port));
    packet_finish();
}

void pre_listener(SshChannel* c, fd_set* readset, fd_set*) {
    if (c->socket_fd != -1)
        FD_SET(c->socket_fd, readset);
}

void post_port_listener(SshChannel* c, fd_set* readset, fd_set*) {
    if (c->socket_fd == -1 || !FD_ISSET(c->socket_fd, readset))
        return;
    log_debug1("Connection to port %d forwarding to %.100s port %d requested.", c->listen_port, c->forward_host,
               c->target_port);
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    const int fd = accept(c->socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (fd < 0) {
        log_error("accept: %.100s", std::strerror(errno));
        return;
    }
    set_tcp_nodelay(fd);
    const bool dynamic = c->target_port == 0;
    const int type = dynamic ? SSH_CHANNEL_DYNAMIC : SSH_CHANNEL_OPENING;
    SshChannel* n = channel_new(dynamic ? "dynamic-tcpip" : "direct-tcpip", type, fd, fd, -1, c->our_window_max,
                                c->our_max_packet, 0, c->type == SSH_CHANNEL_RPORT_LISTENER ? "forwarded-tcpip"
                                                                                             : "direct-tcpip",
                                1);
    n->listen_port = c->listen_port;
    n->target_port = c->target_port;
    std::snprintf(n->forward_host, sizeof n->forward_host, "%s", c->forward_host);
    if (dynamic)
        n->skip_this_turn = 1;
    else
        announce_port_open(n, c->type == SSH_CHANNEL_RPORT_LISTENER ? "forwarded-tcpip" : "direct-tcpip");
}

// SOCKS4: version, command, port, IPv4 address, user name and 0. 1 decoded, 0 more needed, -1 bad.
int decode_socks4(SshChannel* c) {
    log_debug2("channel %d: decode socks4", c->local_id);
    const uint8_t* p = static_cast<const uint8_t*>(buffer_data(&c->input));
    const uint32_t have = buffer_length(&c->input);
    if (have < 9)
        return 0;
    uint32_t end = 8;
    while (end < have && p[end] != 0) {
        if (end - 8 >= SOCKS4_USER_MAX) {
            log_debug1("channel %d: decode socks4: too long", c->local_id);
            return -1;
        }
        end++;
    }
    if (end >= have) {
        if (end - 8 >= SOCKS4_USER_MAX) {
            log_debug1("channel %d: decode socks4: too long", c->local_id);
            return -1;
        }
        return 0;
    }
    const int command = p[1];
    const int port = read_be16(p + 2);
    char host[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, p + 4, host, sizeof host);
    buffer_consume(&c->input, end + 1);
    std::snprintf(c->forward_host, sizeof c->forward_host, "%s", host);
    c->target_port = port;
    log_debug2("channel %d: dynamic request: socks4 host %s port %u command %u", c->local_id, c->forward_host, port,
               command);
    if (command != SOCKS_CONNECT) {
        log_debug1("channel %d: cannot handle: socks4 cn %d", c->local_id, command);
        return -1;
    }
    const uint8_t reply[8] = {0, 90, 0, 0, 0, 0, 0, 0};
    buffer_add(&c->output, reply, sizeof reply);
    return 1;
}

int decode_socks5(SshChannel* c, fd_set* writeset) {
    log_debug2("channel %d: decode socks5", c->local_id);
    const uint8_t* p = static_cast<const uint8_t*>(buffer_data(&c->input));
    const uint32_t have = buffer_length(&c->input);
    if (p[0] != 5)
        return -1;
    if (!(c->flags & CHAN_SOCKS5_AUTHENTICATED)) {
        const uint32_t methods = p[1];
        if (have < 2 + methods)
            return 0;
        bool found = false;
        for (uint32_t i = 0; i < methods; i++)
            found = found || p[2 + i] == SOCKS5_NOAUTH;
        if (!found) {
            log_debug1("channel %d: method SSH_SOCKS5_NOAUTH not found", c->local_id);
            return -1;
        }
        buffer_consume(&c->input, 2 + methods);
        const uint8_t reply[2] = {5, SOCKS5_NOAUTH};
        buffer_add(&c->output, reply, sizeof reply);
        FD_SET(c->socket_fd, writeset);
        c->flags |= CHAN_SOCKS5_AUTHENTICATED;
        log_debug2("channel %d: socks5 auth done", c->local_id);
        return 0;
    }
    log_debug2("channel %d: socks5 post auth", c->local_id);
    if (have < 5)
        return 0;
    if (p[0] != 5 || p[1] != SOCKS_CONNECT || p[2] != 0) {
        log_debug1("channel %d: only socks5 connect supported", c->local_id);
        return -1;
    }
    uint32_t address_length;
    uint32_t address_at = 4;
    switch (p[3]) {
    case SOCKS5_IPV4:
        address_length = 4;
        break;
    case SOCKS5_DOMAIN:
        address_length = p[4];
        address_at = 5;
        break;
    case SOCKS5_IPV6:
        address_length = 16;
        break;
    default:
        log_debug2("channel %d: bad socks5 atyp %d", c->local_id, p[3]);
        return -1;
    }
    if (have < address_at + address_length + 2)
        return 0;
    char host[256];
    if (p[3] == SOCKS5_DOMAIN) {
        std::memcpy(host, p + address_at, address_length);
        host[address_length] = '\0';
    } else {
        inet_ntop(p[3] == SOCKS5_IPV4 ? AF_INET : AF_INET6, p + address_at, host, sizeof host);
    }
    const int port = read_be16(p + address_at + address_length);
    buffer_consume(&c->input, address_at + address_length + 2);
    std::snprintf(c->forward_host, sizeof c->forward_host, "%s", host);
    c->target_port = port;
    log_debug2("channel %d: dynamic request: socks5 host %s port %u command %u", c->local_id, c->forward_host, port,
               SOCKS_CONNECT);
    const uint8_t reply[10] = {5, 0, 0, SOCKS5_IPV4, 0, 0, 0, 0, 0, 0};
    buffer_add(&c->output, reply, sizeof reply);
    return 1;
}

void pre_dynamic(SshChannel* c, fd_set* readset, fd_set* writeset) {
    const uint32_t have = buffer_length(&c->input);
    log_debug2("channel %d: pre_dynamic: have %d", c->local_id, static_cast<int>(have));
    int result;
    if (have < 3) {
        result = 0;
    } else {
        const uint8_t version = static_cast<const uint8_t*>(buffer_data(&c->input))[0];
        result = version == 4 ? decode_socks4(c) : version == 5 ? decode_socks5(c, writeset) : -1;
    }
    if (result < 0) {
        chan_mark_zombie(c);
    } else if (result == 0) {
        log_debug2("channel %d: pre_dynamic: need more", c->local_id);
        FD_SET(c->socket_fd, readset);
        if (buffer_length(&c->output) > 0)
            FD_SET(c->socket_fd, writeset);
    } else {
        c->type = SSH_CHANNEL_OPENING;
        announce_port_open(c, "direct-tcpip");
    }
}

// Reads the SOCKS request and writes the SOCKS replies; nothing goes to the server yet.
void post_dynamic(SshChannel* c, fd_set* readset, fd_set* writeset) {
    if (c->socket_fd == -1)
        return;
    if (FD_ISSET(c->socket_fd, readset)) {
        char data[CHAN_READ_MAX];
        const ssize_t n = read(c->socket_fd, data, sizeof data);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            chan_mark_zombie(c);
            return;
        }
        if (n > 0)
            buffer_add(&c->input, data, static_cast<uint32_t>(n));
    }
    if (FD_ISSET(c->socket_fd, writeset) && buffer_length(&c->output) > 0) {
        const ssize_t n = write(c->socket_fd, buffer_data(&c->output), buffer_length(&c->output));
        if (n > 0)
            buffer_consume(&c->output, static_cast<uint32_t>(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            chan_mark_zombie(c);
    }
}

void free_connect_state(int, void* context) {
    ConnectState* state = static_cast<ConnectState*>(context);
    if (state == nullptr)
        return;
    if (state->addresses != nullptr)
        freeaddrinfo(state->addresses);
    xfree_if_set(state->host);
    xfree(state);
}

// Starts a non-blocking connect to the next address; the socket or -1 when none is left.
int connect_next(ConnectState* state) {
    for (; state->next != nullptr; state->next = state->next->ai_next) {
        struct addrinfo* ai = state->next;
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
            continue;
        char numeric[NI_MAXHOST];
        char service[NI_MAXSERV];
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, numeric, sizeof numeric, service, sizeof service,
                        NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
            log_error("connect_next: getnameinfo failed");
            continue;
        }
        const int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) {
            if (ai->ai_next == nullptr)
                log_error("socket: %.100s", std::strerror(errno));
            else
                log_verbose("socket: %.100s", std::strerror(errno));
            continue;
        }
        if (set_nonblock(fd) == -1)
            ssh_fatal("%s: set_nonblock(%d)", "connect_next", fd);
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) < 0 && errno != EINPROGRESS) {
            log_debug1("connect_next: host %.100s ([%.100s]:%s): %.100s", state->host, numeric, service,
                       std::strerror(errno));
            close(fd);
            continue;
        }
        log_debug1("connect_next: host %.100s ([%.100s]:%s) in progress, fd=%d", state->host, numeric, service, fd);
        state->next = ai->ai_next;
        set_tcp_nodelay(fd);
        return fd;
    }
    return -1;
}

void pre_connecting(SshChannel* c, fd_set*, fd_set* writeset) {
    if (c->socket_fd != -1)
        FD_SET(c->socket_fd, writeset);
}

void post_connecting(SshChannel* c, fd_set*, fd_set* writeset) {
    if (c->socket_fd == -1 || !FD_ISSET(c->socket_fd, writeset))
        return;
    ConnectState* state = static_cast<ConnectState*>(c->filter_context);
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(c->socket_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        error = errno;
        log_error("getsockopt SO_ERROR failed");
    }
    if (error == 0) {
        log_debug1("channel %d: connected to %s port %d", c->local_id, state->host, state->port);
        free_connect_state(c->local_id, state);
        c->filter_cleanup = nullptr;
        c->filter_context = nullptr;
        c->type = SSH_CHANNEL_OPEN;
        send_open_confirmation(c);
        return;
    }
    log_debug1("channel %d: connection failed: %s", c->local_id, std::strerror(error));
    const int next = connect_next(state);
    if (next != -1) {
        close(c->socket_fd);
        c->read_fd = c->write_fd = c->socket_fd = next;
        return;
    }
    log_error("connect_to %.100s port %d: failed.", state->host, state->port);
    send_open_failure(static_cast<uint32_t>(c->peer_id), SSH2_OPEN_CONNECT_FAILED, std::strerror(error));
    free_connect_state(c->local_id, state);
    c->filter_cleanup = nullptr;
    c->filter_context = nullptr;
    chan_mark_zombie(c);
}

}  // namespace

// The first-packet check of X11 channels (x11_forward.cpp); an accepted channel goes on as open.
void x11_pre_open(SshChannel* c, fd_set* readset, fd_set* writeset);
ChannelHandler g_x11_next_pre_handler = nullptr;

void forward_fill_channel_handlers(ChannelHandler* pre, ChannelHandler* post, ChannelHandler pre_open,
                                   ChannelHandler post_open) {
    pre[SSH_CHANNEL_PORT_LISTENER] = pre_listener;
    post[SSH_CHANNEL_PORT_LISTENER] = post_port_listener;
    pre[SSH_CHANNEL_RPORT_LISTENER] = pre_listener;
    post[SSH_CHANNEL_RPORT_LISTENER] = post_port_listener;
    pre[SSH_CHANNEL_DYNAMIC] = pre_dynamic;
    post[SSH_CHANNEL_DYNAMIC] = post_dynamic;
    pre[SSH_CHANNEL_CONNECTING] = pre_connecting;
    post[SSH_CHANNEL_CONNECTING] = post_connecting;
    pre[SSH_CHANNEL_X11_OPEN] = x11_pre_open;
    post[SSH_CHANNEL_X11_OPEN] = post_open;
    g_x11_next_pre_handler = pre_open;
}

void channel_set_address_family(int family) {
    g_address_family = family;
}

int setup_local_forward(const char* listen_host, int listen_port, const char* target_host, int target_port,
                        int gateway_ports) {
    return channel_setup_fwd_listener(SSH_CHANNEL_PORT_LISTENER, listen_host, listen_port, target_host,
                                      target_port, gateway_ports);
}

int channel_setup_fwd_listener(int type, const char* listen_addr, int listen_port, const char* target_host,
                               int target_port, int gateway_ports) {
    const bool is_local = type == SSH_CHANNEL_PORT_LISTENER;
    const char* name = type == SSH_CHANNEL_RPORT_LISTENER ? listen_addr : target_host;
    if (name == nullptr) {
        log_error("No forward host name.");
        return 0;
    }
    if (std::strlen(name) > 255) {
        log_error("Forward host name too long.");
        return 0;
    }
    int wildcard = 0;
    const char* address = nullptr;
    if (listen_addr == nullptr) {
        wildcard = gateway_ports;
    } else if (gateway_ports || is_local) {
        if (((peer_compat_flags & COMPAT_OLD_FORWARD_ADDRESS) && std::strcmp(listen_addr, "0.0.0.0") == 0 &&
             !is_local) ||
            listen_addr[0] == '\0' || std::strcmp(listen_addr, "*") == 0 || (!is_local && gateway_ports == 1))
            wildcard = 1;
        else if (std::strcmp(listen_addr, "localhost") != 0)
            address = listen_addr;
    }
    log_debug3("channel_setup_fwd_listener: type %d wildcard %d addr %s", type, wildcard,
               address != nullptr ? address : "NULL");
    struct addrinfo hints {};
    hints.ai_family = g_address_family;
    hints.ai_flags = wildcard ? AI_PASSIVE : 0;
    hints.ai_socktype = SOCK_STREAM;
    char port_text[NI_MAXSERV];
    std::snprintf(port_text, sizeof port_text, "%d", listen_port);
    struct addrinfo* addresses = nullptr;
    const int rc = getaddrinfo(address, port_text, &hints, &addresses);
    if (rc != 0) {
        if (address == nullptr)
            packet_disconnect("getaddrinfo: fatal error: %s", address_error_text(rc));
        log_error("channel_setup_fwd_listener: getaddrinfo(%.64s): %s", address, address_error_text(rc));
        return 0;
    }
    int created = 0;
    for (struct addrinfo* ai = addresses; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
            continue;
        char numeric[NI_MAXHOST];
        char service[NI_MAXSERV];
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, numeric, sizeof numeric, service, sizeof service,
                        NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
            log_error("channel_setup_fwd_listener: getnameinfo failed");
            continue;
        }
        const int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) {
            log_verbose("socket: %.100s", std::strerror(errno));
            continue;
        }
        const int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1)
            log_error("setsockopt SO_REUSEADDR fd %d: %s", fd, std::strerror(errno));
        // Both families on one port: the IPv6 socket takes IPv6 only.
        if (ai->ai_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        log_debug1("Local forwarding listening on %s port %s.", numeric, service);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
            if (ai->ai_next != nullptr)
                log_verbose("bind: %.100s", std::strerror(errno));
            else
                log_error("bind: %.100s", std::strerror(errno));
            close(fd);
            continue;
        }
        if (listen(fd, LISTEN_BACKLOG) < 0) {
            log_error("listen: %.100s", std::strerror(errno));
            close(fd);
            continue;
        }
        SshChannel* c = channel_new("port listener", type, fd, fd, -1, CHAN_TCP_WINDOW_DEFAULT,
                                    CHAN_TCP_PACKET_DEFAULT, 0, "port listener", 1);
        std::snprintf(c->forward_host, sizeof c->forward_host, "%s", name);
        c->target_port = target_port;
        c->listen_port = listen_port;
        created = 1;
    }
    freeaddrinfo(addresses);
    if (!created)
        log_error("channel_setup_fwd_listener: cannot listen to port: %d", listen_port);
    return created;
}

int channel_request_remote_forwarding(const char* listen_host, int listen_port, const char* target_host,
                                      int target_port) {
    if (g_remote_forward_count >= SSH_MAX_REMOTE_FORWARDS)
        ssh_fatal("channel_request_remote_forwarding: too many forwards");
    const bool numeric = (peer_compat_flags & COMPAT_NUMERIC_REMOTE_FORWARD) != 0;
    const char* address;
    if (listen_host == nullptr)
        address = numeric ? "127.0.0.1" : "localhost";
    else if (listen_host[0] == '\0' || std::strcmp(listen_host, "*") == 0)
        address = numeric ? "0.0.0.0" : "";
    else
        address = listen_host;
    packet_begin(SSH2_MSG_GLOBAL_REQUEST);
    packet_add_cstring("tcpip-forward");
    packet_add_byte(1);
    packet_add_cstring(address);
    packet_add_u32(static_cast<uint32_t>(listen_port));
    packet_finish();
    packet_flush_wait();
    for (RemoteForwardEntry& entry : g_remote_forwards) {
        if (entry.target_host == nullptr) {
            entry.target_host = xstrcopy(target_host);
            entry.target_port = static_cast<uint16_t>(target_port);
            entry.listen_port = static_cast<uint16_t>(listen_port);
            entry.listen_address = xstrcopy(address);
            break;
        }
    }
    g_remote_forward_count++;
    return 0;
}

int channel_request_rforward_cancel(const char* host, int port) {
    for (RemoteForwardEntry& entry : g_remote_forwards) {
        if (entry.target_host == nullptr || entry.listen_port != port)
            continue;
        // Without an address the forward's own is meant; the server knows it by that name.
        const char* address = entry.listen_address != nullptr ? entry.listen_address : "";
        if (host != nullptr && std::strcmp(host, address) != 0 &&
            !(std::strcmp(host, "*") == 0 && (address[0] == '\0' || std::strcmp(address, "0.0.0.0") == 0)))
            continue;
        packet_begin(SSH2_MSG_GLOBAL_REQUEST);
        packet_add_cstring("cancel-tcpip-forward");
        packet_add_byte(1);
        packet_add_cstring(address);
        packet_add_u32(static_cast<uint32_t>(port));
        packet_finish();
        xfree(entry.target_host);
        xfree_if_set(entry.listen_address);
        entry = RemoteForwardEntry{};
        if (g_remote_forward_count > 0)
            g_remote_forward_count--;
        return 0;
    }
    log_debug1("%s: requested forward not found", "channel_request_rforward_cancel");
    return -1;
}

void forward_reset_remote_entries() {
    for (RemoteForwardEntry& entry : g_remote_forwards) {
        xfree_if_set(entry.target_host);
        xfree_if_set(entry.listen_address);
        entry = RemoteForwardEntry{};
    }
    g_remote_forward_count = 0;
}

void forward_allow_server_opens(int x11, int agent) {
    if (x11 != -1)
        g_x11_allowed = x11;
    if (agent != -1)
        g_agent_allowed = agent;
}

SshChannel* connect_to(const char* host, int port, const char* ctype, const char* peer_label) {
    struct addrinfo hints {};
    hints.ai_family = g_address_family;
    hints.ai_socktype = SOCK_STREAM;
    char port_text[NI_MAXSERV];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    ConnectState* state = static_cast<ConnectState*>(xcalloc(1, sizeof(ConnectState)));
    const int rc = getaddrinfo(host, port_text, &hints, &state->addresses);
    if (rc != 0) {
        log_error("connect_to %.100s: unknown host (%s)", host, address_error_text(rc));
        xfree(state);
        return nullptr;
    }
    state->host = xstrcopy(host);
    state->port = port;
    state->next = state->addresses;
    const int fd = connect_next(state);
    if (fd == -1) {
        log_error("connect to %.100s port %d failed: %s", host, port, std::strerror(errno));
        free_connect_state(-1, state);
        return nullptr;
    }
    SshChannel* c = channel_new(ctype, SSH_CHANNEL_CONNECTING, fd, fd, -1, CHAN_TCP_WINDOW_DEFAULT,
                                CHAN_TCP_PACKET_DEFAULT, 0, peer_label, 1);
    c->filter_cleanup = free_connect_state;
    c->filter_context = state;
    return c;
}

void client_input_channel_open(int, uint32_t, void*) {
    char* ctype = packet_take_string(nullptr);
    const uint32_t remote_id = packet_take_u32();
    const uint32_t remote_window = packet_take_u32();
    const uint32_t remote_max_packet = packet_take_u32();
    log_debug1("client_input_channel_open: ctype %s rchan %d win %d max %d", ctype, static_cast<int>(remote_id),
               static_cast<int>(remote_window), static_cast<int>(remote_max_packet));
    SshChannel* c = nullptr;
    if (std::strcmp(ctype, "forwarded-tcpip") == 0) {
        char* listen_address = packet_take_string(nullptr);
        const int listen_port = static_cast<int>(packet_take_u32());
        char* origin = packet_take_string(nullptr);
        const int origin_port = static_cast<int>(packet_take_u32());
        packet_check_end();
        char shown_listen[256];
        char shown_origin[256];
        visual_encode(shown_listen, sizeof shown_listen, listen_address, VIS_SAFE | VIS_OCTAL);
        visual_encode(shown_origin, sizeof shown_origin, origin, VIS_SAFE | VIS_OCTAL);
        log_debug1("client_request_forwarded_tcpip: listen %s port %d, originator %s port %d", shown_listen,
                   listen_port, shown_origin, origin_port);
        const RemoteForwardEntry* found = nullptr;
        for (const RemoteForwardEntry& entry : g_remote_forwards)
            if (entry.target_host != nullptr && entry.listen_port == listen_port) {
                found = &entry;
                break;
            }
        if (found == nullptr)
            log_error("WARNING: Server requests forwarding for unknown listen_port %d", listen_port);
        else
            c = connect_to(found->target_host, found->target_port, "forwarded-tcpip", shown_origin);
        xfree(listen_address);
        xfree(origin);
    } else if (std::strcmp(ctype, "x11") == 0) {
        if (!g_x11_allowed) {
            log_error("Warning: ssh server tried X11 forwarding.");
            log_error("Warning: this is probably a break-in attempt by a malicious server.");
        } else {
            char* origin = packet_take_string(nullptr);
            int origin_port = 0;
            if (peer_compat_flags & COMPAT_X11_NO_ORIGIN_PORT)
                log_debug2("buggy server: x11 request w/o originator_port");
            else
                origin_port = static_cast<int>(packet_take_u32());
            packet_check_end();
            char shown[256];
            visual_encode(shown, sizeof shown, origin, VIS_SAFE | VIS_OCTAL);
            log_debug1("client_request_x11: request from %s %d", shown, origin_port);
            xfree(origin);
            const int fd = connect_local_display();
            if (fd >= 0) {
                c = channel_new("x11", SSH_CHANNEL_X11_OPEN, fd, fd, -1, CHAN_X11_WINDOW_DEFAULT,
                                CHAN_X11_PACKET_DEFAULT, 0, "x11", 1);
                c->eof_ends_input = 1;
            }
        }
    } else if (std::strcmp(ctype, "auth-agent@openssh.com") == 0) {
        if (!g_agent_allowed) {
            log_error("Warning: ssh server tried agent forwarding.");
            log_error("Warning: this is probably a break-in attempt by a malicious server.");
        } else {
            const int fd = agent_socket_connect();
            if (fd >= 0) {
                c = channel_new("authentication agent connection", SSH_CHANNEL_OPEN, fd, fd, -1, 65536, 32768, 0,
                                "authentication agent connection", 1);
                c->eof_ends_input = 1;
            }
        }
    }
    if (c == nullptr) {
        log_debug1("failure %s", ctype);
        send_open_failure(remote_id, SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED, "open failed");
    } else {
        log_debug1("confirm %s", ctype);
        c->peer_id = static_cast<int>(remote_id);
        c->peer_window = remote_window;
        c->peer_max_packet = remote_max_packet;
        if (c->type != SSH_CHANNEL_CONNECTING)
            send_open_confirmation(c);
    }
    xfree(ctype);
}
