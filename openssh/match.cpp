#include "openssh/match.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "openssh/log.h"

namespace {

constexpr unsigned MATCH_PATTERN_SIZE = 1024;
constexpr int MAX_SERVER_NAMES = 40;
constexpr const char* UNKNOWN_ADDRESS = "UNKNOWN";

int g_connection_in = -1;
int g_connection_out = -1;
char* g_remote_address = nullptr;

// An IPv4 address mapped into IPv6 becomes the plain IPv4 address.
void normalise_mapped_ipv4(struct sockaddr_storage* address, socklen_t* length) {
    if (address->ss_family != AF_INET6)
        return;
    const sockaddr_in6* a6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
        return;
    log_debug3("Normalising mapped IPv4 in IPv6 address");
    sockaddr_in a4 {};
    a4.sin_family = AF_INET;
    a4.sin_port = a6->sin6_port;
    std::memcpy(&a4.sin_addr, &a6->sin6_addr.s6_addr[12], sizeof a4.sin_addr);
    std::memset(address, 0, sizeof *address);
    std::memcpy(address, &a4, sizeof a4);
    *length = sizeof a4;
}

bool connection_is_on_socket() {
    if (g_connection_in < 0 || g_connection_in != g_connection_out)
        return false;
    struct sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    return getpeername(g_connection_in, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

}  // namespace

// '*' takes any run of characters, '?' any one. On a mismatch only the last star seen takes one
// more character: whatever an earlier star could take instead, the last one can take as well, so
// the work stays within the text's length times the pattern's (trying every split of every star
// took exponential time on patterns of many stars).
int wildcard_match(const char* text, const char* pattern) {
    const char* after_star = nullptr;  // the pattern after the last star seen
    const char* star_end = nullptr;    // where that star's run of text ends for now
    while (*text != '\0') {
        if (*pattern == '*') {
            after_star = ++pattern;
            star_end = text;
        } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (after_star) {
            pattern = after_star;
            text = ++star_end;
        } else {
            return 0;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

int wildcard_match_list(const char* text, const char* patterns, unsigned length, int lower) {
    int got_positive = 0;
    unsigned i = 0;
    while (i < length) {
        bool negated = false;
        if (patterns[i] == '!') {
            negated = true;
            i++;
        }
        char sub[MATCH_PATTERN_SIZE];
        unsigned n = 0;
        for (; i < length && patterns[i] != ','; i++, n++) {
            if (n >= MATCH_PATTERN_SIZE - 2)
                return 0;
            const unsigned char c = static_cast<unsigned char>(patterns[i]);
            sub[n] = static_cast<char>(lower && std::isupper(c) ? std::tolower(c) : c);
        }
        sub[n] = '\0';
        if (i < length)
            i++;  // the comma
        if (wildcard_match(text, sub)) {
            if (negated)
                return -1;
            got_positive = 1;
        }
    }
    return got_positive;
}

int host_pattern_match(const char* host, const char* patterns, unsigned length) {
    return wildcard_match_list(host, patterns, length, 1);
}

char* first_common_name(const char* client, const char* server, unsigned* next_out) {
    char* server_copy = xstrcopy(server);
    char* names[MAX_SERVER_NAMES];
    int name_count = 0;
    for (char* p = server_copy; name_count < MAX_SERVER_NAMES;) {
        char* comma = std::strchr(p, ',');
        if (comma != nullptr)
            *comma = '\0';
        if (*p == '\0')
            break;
        names[name_count++] = p;
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    const size_t client_length = std::strlen(client);
    size_t start = 0;
    char* found = nullptr;
    while (start < client_length && found == nullptr) {
        const char* comma = std::strchr(client + start, ',');
        const size_t end = comma != nullptr ? static_cast<size_t>(comma - client) : client_length;
        const size_t name_length = end - start;
        for (int i = 0; i < name_count; i++) {
            if (std::strlen(names[i]) == name_length &&
                std::memcmp(names[i], client + start, name_length) == 0) {
                found = xstrcopy(names[i]);
                break;
            }
        }
        start = end < client_length ? end + 1 : client_length;
    }
    if (next_out != nullptr)
        *next_out = static_cast<unsigned>(found != nullptr ? start : client_length);
    xfree(server_copy);
    return found;
}

char* get_socket_address(int sock, int remote, int name_flags) {
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    const int result = remote ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                              : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (result == -1)
        return nullptr;
    normalise_mapped_ipv4(&address, &length);
    char name[NI_MAXHOST];
    const int status = getnameinfo(reinterpret_cast<sockaddr*>(&address), length, name, sizeof name,
                                   nullptr, 0, name_flags);
    if (status != 0) {
        log_error("get_socket_address: getnameinfo %d failed: %s", name_flags, gai_strerror(status));
        return nullptr;
    }
    return xstrcopy(name);
}

char* get_peer_address_text(int sock) {
    char* text = get_socket_address(sock, 1, NI_NUMERICHOST);
    return text != nullptr ? text : xstrcopy(UNKNOWN_ADDRESS);
}

char* get_local_host_name(int sock) {
    return get_socket_address(sock, 0, NI_NAMEREQD);
}

void remote_address_set_connection(int in_fd, int out_fd) {
    g_connection_in = in_fd;
    g_connection_out = out_fd;
    // A new connection has its own peer.
    if (g_remote_address != nullptr)
        xfree(g_remote_address);
    g_remote_address = nullptr;
}

const char* get_remote_address_cached() {
    if (g_remote_address != nullptr)
        return g_remote_address;
    if (!connection_is_on_socket()) {
        g_remote_address = xstrcopy(UNKNOWN_ADDRESS);
        return g_remote_address;
    }
    g_remote_address = get_socket_address(g_connection_in, 1, NI_NUMERICHOST);
    if (g_remote_address == nullptr)
        ssh_child_exit(255);
    return g_remote_address;
}

int get_sock_port(int sock, int local) {
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (local) {
        if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == -1) {
            log_error("getsockname failed: %.100s", std::strerror(errno));
            return 0;
        }
    } else if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == -1) {
        log_debug1("getpeername failed: %.100s", std::strerror(errno));
        return -1;
    }
    normalise_mapped_ipv4(&address, &length);
    char service[NI_MAXSERV];
    const int status = getnameinfo(reinterpret_cast<sockaddr*>(&address), length, nullptr, 0,
                                   service, sizeof service, NI_NUMERICSERV);
    if (status != 0)
        ssh_fatal("get_sock_port: getnameinfo NI_NUMERICSERV failed: %s", gai_strerror(status));
    return std::atoi(service);
}

int get_peer_port(int sock) {
    return get_sock_port(sock, 0);
}
