// A TCP listener on 127.0.0.1 for connection tests: one peer at a time, every wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

class LoopbackServer {
public:
    // Listens on a free port (receive_buffer and send_buffer > 0 set the accepted socket's
    // buffers).
    explicit LoopbackServer(int receive_buffer = 0, int send_buffer = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (send_buffer > 0)
            setsockopt(listener_, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), n) == 0 &&
            ::listen(listener_, 4) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~LoopbackServer() {
        close_peer();
        if (listener_ >= 0)
            ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }

    // A port on which nothing listens (a listener opened and closed again).
    static int closed_port() {
        LoopbackServer s;
        const int p = s.port();
        return p;
    }

    bool accept_peer(int timeout_ms = 5000) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1)
            return false;
        sockaddr_in from{};
        socklen_t n = sizeof from;
        peer_ = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &n, SOCK_CLOEXEC);
        peer_port_ = ntohs(from.sin_port);
        return peer_ >= 0;
    }
    int peer_port() const { return peer_port_; }

    bool send_text(const std::string& text) {
        return ::send(peer_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // Reads until count bytes came, the peer closed or the time ran out.
    std::string receive(size_t count, int timeout_ms = 5000) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    // Sends back what it reads, each piece whole before it reads again, as a host whose shell
    // echoes its input; until count bytes went back, the peer closed or the time ran out.
    // Answers the count sent back.
    size_t echo(size_t count, int timeout_ms = 5000) {
        size_t echoed = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buffer[65536];
        while (echoed < count && std::chrono::steady_clock::now() < end) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (ssize_t sent = 0; sent < n;) {
                pollfd q{peer_, POLLOUT, 0};
                if (std::chrono::steady_clock::now() >= end)
                    return echoed;
                if (::poll(&q, 1, 20) != 1)
                    continue;
                const ssize_t m = ::send(peer_, buffer + sent, static_cast<size_t>(n - sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (m < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    return echoed;
                if (m > 0) {
                    sent += m;
                    echoed += static_cast<size_t>(m);
                }
            }
        }
        return echoed;
    }
    // One byte of TCP urgent data, as rlogin servers send their control bytes.
    bool send_urgent(char byte) { return ::send(peer_, &byte, 1, MSG_OOB | MSG_NOSIGNAL) == 1; }

    // True once a read saw the peer close (or reset) the connection.
    bool peer_closed(int timeout_ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!closed_ && std::chrono::steady_clock::now() < end)
            receive(1 << 20, 20);
        return closed_;
    }

    void close_peer() {
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = -1;
    }
    // Closes with a reset: the peer's next read fails with ECONNRESET.
    void reset_peer() {
        linger l{1, 0};
        setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close_peer();
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
    int peer_port_ = 0;
    bool closed_ = false;
};
