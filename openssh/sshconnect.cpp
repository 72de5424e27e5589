#include "openssh/sshconnect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <initializer_list>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "openssh/compat.h"
#include "openssh/dispatch.h"
#include "openssh/dns.h"
#include "openssh/hostfile.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/readpass.h"
#include "openssh/ssh_messages.h"

pid_t proxy_command_pid = 0;

namespace {

constexpr size_t IDENT_LINE = 256;
constexpr size_t IDENT_TOTAL_LIMIT = 65536;
constexpr int SSH2_MAJOR = 2;
constexpr int SSH2_MINOR = 0;

char* g_client_version = nullptr;
char* g_server_version = nullptr;
char* g_kex_host = nullptr;
struct sockaddr_storage g_kex_address;
bool g_kex_address_known = false;
KexState* g_kex = nullptr;
bool g_risky_features_disabled = false;

void replace_text(char*& field, const char* value) {
    if (field != nullptr)
        xfree(field);
    field = value != nullptr ? xstrcopy(value) : nullptr;
}

int connect_proxy(const char* host, uint16_t port, const char* proxy_command) {
    log_debug2("ssh_connect: needpriv %d", 0);
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0')
        shell = "/bin/sh";
    char port_text[8];
    std::snprintf(port_text, sizeof port_text, "%hu", port);
    char* command = nullptr;
    xasprintf(&command, "exec %s", proxy_command);
    char* expanded = percent_expand(command, "h", host, "p", port_text, static_cast<char*>(nullptr));
    xfree(command);
    int to_proxy[2];
    int from_proxy[2];
    if (pipe(to_proxy) < 0 || pipe(from_proxy) < 0)
        ssh_fatal("Could not create pipes to communicate with the proxy: %.100s", std::strerror(errno));
    log_debug1("Executing proxy command: %.500s", expanded);
    // What the proxy says (a jump host's banner, its errors) is shown as the client's own text.
    const int proxy_err = command_output_descriptor();
    const pid_t pid = fork();
    if (pid == 0) {
        command_output_attach(proxy_err, false);
        close(to_proxy[1]);
        if (to_proxy[0] != 0) {
            if (dup2(to_proxy[0], 0) < 0)
                std::perror("dup2 stdin");
            close(to_proxy[0]);
        }
        close(from_proxy[0]);
        if (from_proxy[1] != 1) {
            if (dup2(from_proxy[1], 1) < 0)
                std::perror("dup2 stdout");
            close(from_proxy[1]);
        }
        char* argv[] = {const_cast<char*>(shell), const_cast<char*>("-c"), expanded, nullptr};
        execv(shell, argv);
        std::perror(shell);
        _exit(1);
    }
    if (pid < 0)
        ssh_fatal("fork failed: %.100s", std::strerror(errno));
    proxy_command_pid = pid;
    close(to_proxy[0]);
    close(from_proxy[1]);
    xfree(expanded);
    packet_set_connection(from_proxy[0], to_proxy[1]);
    packet_set_io_timeout(client_options().server_alive_interval, client_options().server_alive_count_max);
    return 0;
}

// Connects with a bounded wait when a time-out is given; 0 or -1 with errno set.
int timed_connect(int sock, const struct sockaddr* address, socklen_t length, int* timeout_ms) {
    if (timeout_ms == nullptr || *timeout_ms <= 0)
        return connect(sock, address, length);
    struct timeval start;
    gettimeofday(&start, nullptr);
    set_nonblock(sock);
    if (connect(sock, address, length) == 0) {
        clear_nonblock(sock);
        return 0;
    }
    if (errno != EINPROGRESS)
        return -1;
    int remaining = *timeout_ms;
    for (;;) {
        pollfd p{sock, POLLOUT, 0};
        const int n = poll(&p, 1, remaining);
        if (n == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (n < 0) {
            if (errno == EINTR) {
                remaining = *timeout_ms;
                subtract_elapsed_ms(&start, &remaining);
                if (remaining <= 0) {
                    errno = ETIMEDOUT;
                    return -1;
                }
                continue;
            }
            log_debug1("select: %s", std::strerror(errno));
            return -1;
        }
        break;
    }
    int error = 0;
    socklen_t error_length = sizeof error;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &error_length) < 0) {
        log_debug1("getsockopt: %s", std::strerror(errno));
        return -1;
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    clear_nonblock(sock);
    subtract_elapsed_ms(&start, timeout_ms);
    if (*timeout_ms <= 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    return 0;
}

int make_socket(const struct addrinfo* ai, int needpriv) {
    if (needpriv) {
        int port = 1023;
        const int sock = rresvport_af(&port, ai->ai_family);
        if (sock < 0) {
            log_error("rresvport: af=%d %.100s", ai->ai_family, std::strerror(errno));
            return -1;
        }
        log_debug1("Allocated local port %d.", port);
        return sock;
    }
    const int sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock < 0) {
        log_error("socket: %.100s", std::strerror(errno));
        return -1;
    }
    const char* bind_address = client_options().bind_address;
    if (bind_address == nullptr)
        return sock;
    struct addrinfo hints {};
    hints.ai_family = ai->ai_family;
    hints.ai_socktype = ai->ai_socktype;
    hints.ai_protocol = ai->ai_protocol;
    hints.ai_flags = AI_PASSIVE;
    struct addrinfo* result = nullptr;
    const int gai = getaddrinfo(bind_address, nullptr, &hints, &result);
    if (gai != 0) {
        log_error("getaddrinfo: %s: %s", bind_address, gai_strerror(gai));
        close(sock);
        return -1;
    }
    if (bind(sock, result->ai_addr, result->ai_addrlen) < 0) {
        log_error("bind: %s: %s", bind_address, std::strerror(errno));
        close(sock);
        freeaddrinfo(result);
        return -1;
    }
    freeaddrinfo(result);
    return sock;
}

// The local address line that the terminal side reads; the receiver expects an IPv4 address.
void report_local_address(int sock) {
    struct sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) < 0 || local.ss_family != AF_INET)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(&local)->sin_addr);
    char address[16];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    log_marker(address);
}

bool g_dns_match = false;

void warn_changed_key(const SshKey* host_key) {
    const char* type = key_type_label(host_key);
    char* fingerprint = key_fingerprint_shown(host_key);
    log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
    log_error("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @");
    log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
    log_error("IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!");
    log_error("Someone could be eavesdropping on you right now (man-in-the-middle attack)!");
    log_error("It is also possible that the %s host key has just been changed.", type);
    log_error("The fingerprint for the %s key sent by the remote host is\n%s.", type, fingerprint);
    log_error("Please contact your system administrator.");
    xfree(fingerprint);
}

// After a changed host key the features a man in the middle could abuse go off for good:
// user authentication does not turn them back on.
void disable_risky_features() {
    ClientOptions& options = client_options();
    bool disabled = false;
    if (options.password_authentication) {
        log_error("Password authentication is disabled to avoid man-in-the-middle attacks.");
        options.password_authentication = 0;
        disabled = true;
    }
    if (options.kbd_interactive_authentication) {
        log_error("Keyboard-interactive authentication is disabled to avoid man-in-the-middle attacks.");
        options.kbd_interactive_authentication = 0;
        options.challenge_response_authentication = 0;
        disabled = true;
    }
    if (options.challenge_response_authentication) {
        log_error("Challenge/response authentication is disabled to avoid man-in-the-middle attacks.");
        options.challenge_response_authentication = 0;
        disabled = true;
    }
    if (options.forward_agent) {
        log_error("Agent forwarding is disabled to avoid man-in-the-middle attacks.");
        options.forward_agent = 0;
        disabled = true;
    }
    if (options.forward_x11) {
        log_error("X11 forwarding is disabled to avoid man-in-the-middle attacks.");
        options.forward_x11 = 0;
        disabled = true;
    }
    if (options.num_local_forwards > 0 || options.num_remote_forwards > 0) {
        log_error("Port forwarding is disabled to avoid man-in-the-middle attacks.");
        options.num_local_forwards = 0;
        options.num_remote_forwards = 0;
        disabled = true;
    }
    if (options.tun_open > 0) {
        log_error("Tunnel forwarding is disabled to avoid man-in-the-middle attacks.");
        options.tun_open = 0;
        disabled = true;
    }
    g_risky_features_disabled = true;
    if (disabled && options.exit_on_forward_failure == 1)
        ssh_fatal("Error: forwarding disabled due to host key check failure");
}

// Keys of other types already known for the host: each found is shown; true when any was.
// A host that the known-hosts files know only by keys this client cannot check (ed25519 or
// ecdsa) is not a new host: the user is warned, with every such line and the fingerprint of
// the key presented now, before any question. True when there was such a line.
bool show_uncheckable_keys(const char* host_text, const char* type, const char* fingerprint) {
    const ClientOptions& options = client_options();
    bool any = false;
    for (const char* name : {options.user_hostfile, options.user_hostfile2, options.system_hostfile,
                             options.system_hostfile2}) {
        if (name == nullptr)
            continue;
        char* file = tilde_expand_filename(name, getuid());
        for (const UncheckableHostKey& entry : uncheckable_host_keys(file, host_text)) {
            if (!any)
                log_error("WARNING: %s is already known by keys this client cannot check:", host_text);
            log_error("  %s:%d: %s key %s", file, entry.line, entry.type.c_str(), entry.fingerprint.c_str());
            any = true;
        }
        xfree(file);
    }
    if (any) {
        log_error("The %s key the host presents now has the fingerprint %s.", type, fingerprint);
        log_error("Compare it with the fingerprints the host's administrator publishes before you accept it.");
    }
    return any;
}

bool show_other_keys(const char* host_text, const SshKey* key) {
    const ClientOptions& options = client_options();
    bool any = false;
    for (int type : {KEY_RSA1, KEY_RSA, KEY_DSA}) {
        if (type == key->type)
            continue;
        char* files[4] = {
            type != KEY_RSA1 ? tilde_expand_filename(options.user_hostfile2, getuid()) : nullptr,
            type != KEY_RSA1 ? tilde_expand_filename(options.system_hostfile2, getuid()) : nullptr,
            tilde_expand_filename(options.user_hostfile, getuid()),
            tilde_expand_filename(options.system_hostfile, getuid()),
        };
        bool found_here = false;
        for (char* file : files) {
            if (file == nullptr || found_here)
                continue;
            SshKey* found = nullptr;
            int line = 0;
            if (check_host_in_hostfile(file, host_text, nullptr, type, &found, &line) == HOST_FOUND) {
                char* fingerprint = key_fingerprint_shown(found);
                char* art = key_fingerprint_ex(found, FP_MD5, FP_RANDOMART);
                log_info("WARNING: %s key found for host %s\nin %s:%d\n%s key fingerprint %s.\n%s\n",
                         key_type_label(found), host_text, file, line, key_type_label(found), fingerprint, art);
                xfree(fingerprint);
                xfree(art);
                found_here = true;
                any = true;
            }
            if (found != nullptr)
                key_free(found);
        }
        if (!found_here)
            log_debug2("no key of type %d for host %s", type, host_text);
        for (char* file : files)
            if (file != nullptr)
                xfree(file);
    }
    return any;
}


// How long a proxy command that closed the connection is given to end and say why.
constexpr int PROXY_END_WAIT_MS = 3000;
constexpr int PROXY_END_STEP_MS = 10;

// The connection ended before the server spoke. When a proxy command carries it, the proxy's last
// words say why: it is given time to end, all it wrote is shown, and the client ends with them.
void end_for_the_proxy_command() {
    if (proxy_command_pid <= 1)
        return;
    for (int waited = 0; waited < PROXY_END_WAIT_MS; waited += PROXY_END_STEP_MS) {
        int status = 0;
        const pid_t r = waitpid(proxy_command_pid, &status, WNOHANG);
        if (r == proxy_command_pid || (r < 0 && errno != EINTR)) {
            proxy_command_pid = 0;
            break;
        }
        poll(nullptr, 0, PROXY_END_STEP_MS);
    }
    char words[256];
    if (command_output_last_words(words, sizeof words))
        ssh_fatal("Connection closed by the proxy command: %s", words);
}

}  // namespace

int ssh_connect(const char* host, struct sockaddr_storage* address_out, uint16_t port, int family,
                int connection_attempts, int* timeout_ms, int want_keepalive, int needpriv,
                const char* proxy_command) {
    if (proxy_command != nullptr)
        return connect_proxy(host, port, proxy_command);
    log_debug2("ssh_connect: needpriv %d", needpriv);
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%u", port);
    struct addrinfo hints {};
    hints.ai_family = family == 2 ? AF_INET : family == 30 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    const int gai = getaddrinfo(host, port_text, &hints, &list);
    if (gai != 0) {
        char* name = ssh_progname_copy();
        ssh_fatal("%s: Could not resolve hostname %.100s: %s", name, host, gai_strerror(gai));
    }
    int sock = -1;
    int last_error = ECONNREFUSED;
    for (int attempt = 0; attempt < connection_attempts && sock < 0; attempt++) {
        if (attempt > 0) {
            sleep(1);
            log_debug1("Trying again...");
        }
        for (struct addrinfo* ai = list; ai != nullptr && sock < 0; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
                continue;
            char numeric[NI_MAXHOST];
            char service[NI_MAXSERV];
            if (getnameinfo(ai->ai_addr, ai->ai_addrlen, numeric, sizeof numeric, service, sizeof service,
                            NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
                log_error("ssh_connect: getnameinfo failed");
                continue;
            }
            log_debug1("Connecting to %.200s [%.100s] port %s.", host, numeric, service);
            const int candidate = make_socket(ai, needpriv);
            if (candidate < 0) {
                last_error = errno;
                continue;
            }
            if (timed_connect(candidate, ai->ai_addr, ai->ai_addrlen, timeout_ms) == 0) {
                std::memcpy(address_out, ai->ai_addr, ai->ai_addrlen);
                report_local_address(candidate);
                sock = candidate;
                break;
            }
            last_error = errno;
            log_debug1("connect to address %s port %s: %s", numeric, service, std::strerror(errno));
            close(candidate);
        }
    }
    freeaddrinfo(list);
    if (sock < 0) {
        log_error("ssh: connect to host %s port %s: %s", host, port_text, std::strerror(last_error));
        return -1;
    }
    log_debug1("Connection established.");
    if (want_keepalive) {
        const int on = 1;
        if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0)
            log_error("setsockopt SO_KEEPALIVE: %.100s", std::strerror(errno));
    }
    packet_set_connection(sock, sock);
    packet_set_io_timeout(client_options().server_alive_interval, client_options().server_alive_count_max);
    return 0;
}

void ssh_login_to_server(SshKey** host_keys, const char* host, struct sockaddr* address, struct passwd* pw,
                         int timeout_ms) {
    const char* local_user = pw != nullptr ? pw->pw_name : "";
    const char* server_user = client_options().user;
    char* lowered = xstrcopy(host);
    for (char* c = lowered; *c != '\0'; c++)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    ssh_exchange_identification(timeout_ms);
    packet_make_nonblocking();
    client_kex_setup(lowered, address);
    ssh_userauth2(local_user, server_user, lowered, host_keys);
    xfree(lowered);
}

void ssh_exchange_identification(int timeout_ms) {
    const int in = packet_input_fd();
    const int out = packet_output_fd();
    char line[IDENT_LINE];
    size_t total = 0;
    struct timeval start;
    gettimeofday(&start, nullptr);
    // A line longer than the buffer comes in parts; only a line's first part may be the
    // identification.
    bool continuation = false;
    for (;;) {
        size_t used = 0;
        for (;;) {
            if (timeout_ms > 0) {
                int remaining = timeout_ms;
                subtract_elapsed_ms(&start, &remaining);
                if (remaining <= 0)
                    ssh_fatal("Connection timed out during banner exchange");
                pollfd p{in, POLLIN, 0};
                const int n = poll(&p, 1, remaining);
                if (n == 0)
                    ssh_fatal("Connection timed out during banner exchange");
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    ssh_fatal("ssh_exchange_identification: select: %s", std::strerror(errno));
                }
            }
            char c;
            const ssize_t got = read(in, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0) {
                end_for_the_proxy_command();
                ssh_fatal("ssh_exchange_identification: Connection closed by remote host");
            }
            if (got < 0)
                ssh_fatal("ssh_exchange_identification: read: %.100s", std::strerror(errno));
            if (c == '\n') {
                line[used++] = '\n';
                break;
            }
            if (c != '\r' && ++total > IDENT_TOTAL_LIMIT)
                ssh_fatal("ssh_exchange_identification: No banner received");
            line[used++] = c == '\r' ? '\n' : c;
            if (used >= IDENT_LINE - 1)
                break;
        }
        line[used] = '\0';
        const bool part_of_a_line = continuation;
        const bool whole = used > 0 && line[used - 1] == '\n';
        continuation = !whole;
        if (!part_of_a_line && std::strncmp(line, "SSH-", 4) == 0) {
            if (!whole)
                ssh_fatal("The server's identification line is too long (over %d bytes): it is not an SSH server "
                          "this client can talk to.",
                          static_cast<int>(IDENT_LINE - 1));
            break;
        }
        cut_at_line_end(line);
        log_debug1("ssh_exchange_identification: %s", line);
    }
    int major = 0;
    int minor = 0;
    char software[IDENT_LINE];
    if (std::sscanf(line, "SSH-%d.%d-%255[^\n]\n", &major, &minor, software) != 3)
        ssh_fatal("Bad remote protocol version identification: '%.100s'", line);
    log_debug1("Remote protocol version %d.%d, remote software version %.100s", major, minor, software);
    compat_match_peer(software);
    const int preference = client_options().protocol != 0 ? client_options().protocol : PROTOCOL_SSH2;
    const bool ssh2_allowed = (preference & PROTOCOL_SSH2) != 0;
    // Only SSH-2 is spoken: a 1.99 server offers it too, every other 1.x server does not.
    const bool ssh2 = ssh2_allowed && (major == 2 || (major == 1 && minor == 99 &&
                                                     (preference & PROTOCOL_SSH1_PREFERRED) == 0));
    if (!ssh2)
        ssh_fatal("Protocol major versions differ: %d vs. %d", ssh2_allowed ? 2 : 1, major);
    compat_set_protocol20();
    char ours[IDENT_LINE];
    std::snprintf(ours, sizeof ours, "SSH-%d.%d-%.100s%s", SSH2_MAJOR, SSH2_MINOR, SSH_CLIENT_SOFTWARE_VERSION,
                  "\r\n");
    const size_t length = std::strlen(ours);
    if (atomic_io(ATOMIC_WRITE, out, ours, length) != length)
        ssh_fatal("write: %.100s", std::strerror(errno));
    cut_at_line_end(ours);
    cut_at_line_end(line);
    replace_text(g_client_version, ours);
    replace_text(g_server_version, line);
    log_debug1("Local version string %.100s", g_client_version);
}

void client_kex_setup(const char* host, struct sockaddr* address) {
    replace_text(g_kex_host, host);
    g_kex_address_known = address != nullptr;
    if (address != nullptr)
        std::memcpy(&g_kex_address, address,
                    address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    const ClientOptions& options = client_options();
    char* proposal[PROPOSAL_MAX];
    for (int i = 0; i < PROPOSAL_MAX; i++)
        proposal[i] = xstrcopy(KEX_DEFAULT_PROPOSAL[i]);
    auto replace = [&](int index, const char* value) {
        xfree(proposal[index]);
        proposal[index] = xstrcopy(value);
    };
    if (options.ciphers != nullptr) {
        replace(PROPOSAL_ENC_ALGS_CTOS, options.ciphers);
        replace(PROPOSAL_ENC_ALGS_STOC, options.ciphers);
    }
    for (int index : {PROPOSAL_ENC_ALGS_CTOS, PROPOSAL_ENC_ALGS_STOC}) {
        char* filtered = compat_filter_ciphers(proposal[index]);
        if (filtered != proposal[index]) {
            xfree(proposal[index]);
            proposal[index] = filtered;
        }
    }
    const char* compression = options.compression == 1 ? "zlib@openssh.com,zlib,none" : "none,zlib@openssh.com,zlib";
    replace(PROPOSAL_COMP_ALGS_CTOS, compression);
    replace(PROPOSAL_COMP_ALGS_STOC, compression);
    if (options.macs != nullptr) {
        replace(PROPOSAL_MAC_ALGS_CTOS, options.macs);
        replace(PROPOSAL_MAC_ALGS_STOC, options.macs);
    }
    if (options.hostkeyalgorithms != nullptr)
        replace(PROPOSAL_SERVER_HOST_KEY_ALGS, options.hostkeyalgorithms);
    if (options.kex_algorithms != nullptr)
        replace(PROPOSAL_KEX_ALGS, (std::string(options.kex_algorithms) + ",ext-info-c").c_str());
    if (options.rekey_limit > 0)
        packet_set_rekey_bytes(static_cast<uint32_t>(options.rekey_limit));
    kex_free(g_kex);
    g_kex = kex_start(proposal);
    for (char* text : proposal)
        xfree(text);
    g_kex->kex[KEX_DH_GROUP1_SHA1] = kexdh_client;
    g_kex->kex[KEX_DH_GROUP14_SHA1] = kexdh_client;
    g_kex->kex[KEX_DH_GEX_SHA1] = kexgex_client;
    g_kex->kex[KEX_DH_GEX_SHA256] = kexgex_client;
    g_kex->client_version_string = xstrcopy(g_client_version != nullptr ? g_client_version : "");
    g_kex->server_version_string = xstrcopy(g_server_version != nullptr ? g_server_version : "");
    g_kex->verify_host_key = verify_host_key_callback;
    dispatch_loop(DISPATCH_BLOCK, &g_kex->done, g_kex);
    log_debug1("session id kept (%u bytes)", g_kex->session_id_len);
}

int verify_host_key_callback(SshKey* host_key) {
    if (verify_host_key(g_kex_host, g_kex_address_known ? reinterpret_cast<sockaddr*>(&g_kex_address) : nullptr,
                        host_key) == -1)
        ssh_fatal("Host key verification failed.");
    return 0;
}

KexState* ssh_kex() {
    return g_kex;
}

void set_ssh_kex(KexState* kex) {
    g_kex = kex;
}

const char* ssh_client_version_string() {
    return g_client_version;
}

const char* ssh_server_version_string() {
    return g_server_version;
}

int ask_yes_no(const char* prompt) {
    if (client_options().batch_mode == 1)
        return 0;
    const char* question = prompt;
    for (;;) {
        char* answer = prompt_passphrase(question, RP_ECHO | RP_ALLOW_EOF);
        // No answer at all (the input ended) is a refusal.
        if (answer == nullptr)
            return 0;
        int result = -1;
        if (answer[0] == '\0' || answer[0] == '\n' || strncasecmp(answer, "no", 2) == 0)
            result = 0;
        else if (strcasecmp(answer, "yes") == 0)
            result = 1;
        xfree(answer);
        if (result != -1)
            return result;
        question = "Please type 'yes' or 'no': ";
    }
}

int check_host_key(const char* host, struct sockaddr* address, uint16_t port, SshKey* host_key, int mode,
                   const char* user_hostfile, const char* system_hostfile) {
    ClientOptions& options = client_options();
    const char* type = key_type_label(host_key);
    bool local = false;
    if (address != nullptr && address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<sockaddr_in*>(address);
        local = (ntohl(in4->sin_addr.s_addr) >> 24) == IN_LOOPBACKNET;
    } else if (address != nullptr && address->sa_family == AF_INET6) {
        local = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(address)->sin6_addr);
    }
    if (options.no_host_authentication_for_localhost == 1 && local && options.host_key_alias == nullptr) {
        log_debug1("Forcing accepting of host key for loopback/localhost.");
        return 0;
    }
    char* ip = nullptr;
    if (options.proxy_command != nullptr || address == nullptr) {
        ip = xstrcopy("<no hostip for proxy command>");
    } else {
        char numeric[NI_MAXHOST];
        const socklen_t length = address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (getnameinfo(address, length, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) != 0)
            ssh_fatal("check_host_key: getnameinfo failed");
        ip = put_host_port(numeric, port);
    }
    int check_ip = options.check_host_ip == 1;
    if (local || std::strcmp(host, ip) == 0 || options.proxy_command != nullptr)
        check_ip = 0;
    char* host_text = nullptr;
    if (options.host_key_alias != nullptr) {
        log_debug1("using hostkeyalias: %s", options.host_key_alias);
        host_text = xstrcopy(options.host_key_alias);
    } else {
        host_text = put_host_port(host, port);
    }
    // A key marked revoked is refused whatever else the files say about it.
    for (const char* file : {user_hostfile, system_hostfile}) {
        int revoked_line = 0;
        if (mode == HOSTKEY_READ_ONLY_QUIET || !host_key_revoked(file, host_text, host_key, &revoked_line))
            continue;
        char* shown = key_fingerprint_shown(host_key);
        log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
        log_error("@         WARNING: THE HOST KEY HAS BEEN REVOKED!         @");
        log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
        log_error("The %s host key sent by %s is marked as revoked: someone may be", type, host_text);
        log_error("using a stolen key to pose as this host.");
        log_error("The fingerprint of the revoked %s key is\n%s.", type, shown);
        log_error("Revoked key in %s:%d", file, revoked_line);
        log_error("%s host key for %.200s is revoked; the connection is refused.", type, host);
        xfree(shown);
        xfree(ip);
        xfree(host_text);
        return -1;
    }
    SshKey* host_found = nullptr;
    int host_line = 0;
    const char* host_file = user_hostfile;
    HostStatus host_status = check_host_in_hostfile(user_hostfile, host_text, host_key, 0, &host_found, &host_line);
    if (host_status == HOST_NEW) {
        host_file = system_hostfile;
        host_status = check_host_in_hostfile(system_hostfile, host_text, host_key, 0, &host_found, &host_line);
    }
    HostStatus ip_status = HOST_NEW;
    SshKey* ip_found = nullptr;
    int ip_line = 0;
    const char* ip_file = user_hostfile;
    bool disagree = false;
    if (check_ip) {
        ip_status = check_host_in_hostfile(user_hostfile, ip, host_key, 0, &ip_found, &ip_line);
        if (ip_status == HOST_NEW) {
            ip_file = system_hostfile;
            ip_status = check_host_in_hostfile(system_hostfile, ip, host_key, 0, &ip_found, &ip_line);
        }
        if (host_status == HOST_CHANGED &&
            (ip_status != HOST_CHANGED || (ip_found != nullptr && host_found != nullptr &&
                                           !key_equal(ip_found, host_found))))
            disagree = true;
    }
    const bool read_only = mode != HOSTKEY_READ_WRITE;
    int result = 0;
    char* fingerprint = key_fingerprint_shown(host_key);
    switch (host_status) {
    case HOST_OK:
        log_debug1("Host '%.200s' is known and matches the %s host key.", host_text, type);
        log_debug1("Found key in %s:%d", host_file, host_line);
        if (check_ip && ip_status == HOST_NEW) {
            if (read_only) {
                log_info("%s host key for IP address '%.128s' not in list of known hosts.", type, ip);
            } else if (!add_host_to_hostfile(user_hostfile, ip, host_key, options.hash_known_hosts == 1)) {
                log_info("Failed to add the %s host key for IP address '%.128s' to the list of known hosts (%.30s).",
                         type, ip, user_hostfile);
            } else {
                log_info("Warning: Permanently added the %s host key for IP address '%.128s' to the list of known "
                         "hosts.",
                         type, ip);
            }
        } else if (options.visual_host_key == 1) {
            char* art = key_fingerprint_ex(host_key, FP_MD5, FP_RANDOMART);
            log_info("Host key fingerprint is %s\n%s\n", fingerprint, art);
            xfree(art);
        }
        break;
    case HOST_NEW: {
        if (options.host_key_alias == nullptr && port != 0 && port != 22) {
            log_debug1("checking without port identifier");
            if (check_host_key(host, address, 0, host_key, HOSTKEY_READ_ONLY_QUIET, user_hostfile,
                               system_hostfile) == 0) {
                log_debug1("found matching key w/out port");
                break;
            }
        }
        if (read_only) {
            result = -1;
            break;
        }
        const bool uncheckable = show_uncheckable_keys(host_text, type, fingerprint);
        if (options.strict_host_key_checking == 1) {
            log_error("No %s host key is known for %.200s and you have requested strict checking.", type,
                      host_text);
            result = -1;
            break;
        }
        if (options.strict_host_key_checking == 2) {
            const bool other_types = show_other_keys(host_text, host_key) || uncheckable;
            char* art = options.visual_host_key == 1 ? key_fingerprint_ex(host_key, FP_MD5, FP_RANDOMART) : nullptr;
            char* question = nullptr;
            xasprintf(&question,
                      "The authenticity of host '%.200s (%s)' can't be established%s\n%s key fingerprint is %s.%s%s\n"
                      "%sAre you sure you want to continue connecting (yes/no)? ",
                      host_text, ip, other_types ? "\nbut keys of different type are already known for this host." : ".",
                      type, fingerprint, art != nullptr ? "\n" : "", art != nullptr ? art : "",
                      options.verify_host_key_dns == 1 || options.verify_host_key_dns == 2
                          ? (g_dns_match ? "Matching host key fingerprint found in DNS.\n"
                                         : "No matching host key fingerprint found in DNS.\n")
                          : "");
            if (art != nullptr)
                xfree(art);
            const int yes = ask_yes_no(question);
            xfree(question);
            if (!yes) {
                result = -1;
                break;
            }
        }
        char* added_text = nullptr;
        bool added = false;
        if (check_ip && ip_status == HOST_NEW) {
            if (options.hash_known_hosts == 1) {
                added = add_host_to_hostfile(user_hostfile, host_text, host_key, 1) &&
                        add_host_to_hostfile(user_hostfile, ip, host_key, 1);
            } else {
                char* both = nullptr;
                xasprintf(&both, "%s,%s", host_text, ip);
                added = add_host_to_hostfile(user_hostfile, both, host_key, 0);
                xfree(both);
            }
            xasprintf(&added_text, "%s,%s", host_text, ip);
        } else {
            added = add_host_to_hostfile(user_hostfile, host_text, host_key, options.hash_known_hosts == 1);
            added_text = xstrcopy(host_text);
        }
        // The warning always shows: a new key is never taken silently.
        if (!added)
            log_info("Failed to add the host to the list of known hosts (%.500s).", user_hostfile);
        else
            log_info("Warning: Permanently added '%.200s' (%s) to the list of known hosts.", added_text, type);
        xfree(added_text);
        break;
    }
    case HOST_CHANGED:
        if (mode == HOSTKEY_READ_ONLY_QUIET) {
            result = -1;
            break;
        }
        if (disagree) {
            const char* ip_state = ip_status == HOST_NEW  ? "is unknown"
                                   : ip_status == HOST_OK ? "is unchanged"
                                                          : "has a different value";
            log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
            log_error("@       WARNING: POSSIBLE DNS SPOOFING DETECTED!          @");
            log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
            log_error("The %s host key for %s has changed,", type, host);
            log_error("and the key for the corresponding IP address %s", ip);
            log_error("%s. This could either mean that", ip_state);
            log_error("DNS SPOOFING is happening or the IP address for the host");
            log_error("and its host key have changed at the same time.");
            if (ip_status != HOST_NEW)
                log_error("Offending key for IP in %s:%d", ip_file, ip_line);
        }
        warn_changed_key(host_key);
        log_error("Add correct host key in %.100s to get rid of this message.", user_hostfile);
        log_error("Offending key in %s:%d", host_file, host_line);
        if (options.strict_host_key_checking != 0) {
            log_error("%s host key for %.200s has changed and you have requested strict checking.", type, host);
            result = -1;
            break;
        }
        disable_risky_features();
        break;
    case HOST_FOUND:
        break;
    }
    if (result == 0 && check_ip && host_status != HOST_CHANGED && ip_status == HOST_CHANGED) {
        char* message = nullptr;
        xasprintf(&message,
                  "Warning: the %s host key for '%.200s' differs from the key for the IP address '%.128s'\n"
                  "Offending key for IP in %s:%d",
                  type, host, ip, ip_file, ip_line);
        if (host_status == HOST_OK) {
            char* longer = nullptr;
            xasprintf(&longer, "%s\nMatching host key in %s:%d", message, host_file, host_line);
            xfree(message);
            message = longer;
        }
        if (options.strict_host_key_checking == 1) {
            log_info("%s", message);
            log_error("Exiting, you have requested strict checking.");
            result = -1;
        } else if (options.strict_host_key_checking == 2) {
            char* question = nullptr;
            xasprintf(&question, "%s\nAre you sure you want to continue connecting (yes/no)? ", message);
            if (!ask_yes_no(question))
                result = -1;
            xfree(question);
        } else {
            log_info("%s", message);
        }
        xfree(message);
    }
    xfree(fingerprint);
    xfree(ip);
    xfree(host_text);
    if (host_found != nullptr)
        key_free(host_found);
    if (ip_found != nullptr)
        key_free(ip_found);
    return result;
}

int verify_host_key(const char* host, struct sockaddr* address, SshKey* host_key) {
    ClientOptions& options = client_options();
    g_dns_match = false;
    if (options.verify_host_key_dns == 1 || options.verify_host_key_dns == 2) {
        int flags = 0;
        if (verify_host_key_dns(host, address, host_key, &flags) == 0 && (flags & DNS_VERIFY_FOUND)) {
            if (options.verify_host_key_dns == 1 && (flags & DNS_VERIFY_MATCH) && (flags & DNS_VERIFY_SECURE))
                return 0;
            if (flags & DNS_VERIFY_MATCH) {
                g_dns_match = true;
            } else {
                warn_changed_key(host_key);
                log_error("Update the SSHFP RR in DNS with the new host key to get rid of this message.");
            }
        }
    }
    uint16_t port = options.port > 0 ? static_cast<uint16_t>(options.port) : 0;
    if (port == 0 && address != nullptr) {
        if (address->sa_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in*>(address)->sin_port);
        else if (address->sa_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6*>(address)->sin6_port);
    }
    if (port == 0)
        port = 22;
    char* user_file2 = tilde_expand_filename(options.user_hostfile2, getuid());
    char* system_file2 = tilde_expand_filename(options.system_hostfile2, getuid());
    const bool have_older = access(user_file2, F_OK) == 0 || access(system_file2, F_OK) == 0;
    if (have_older && check_host_key(host, address, port, host_key, HOSTKEY_READ_ONLY, user_file2, system_file2) == 0) {
        xfree(user_file2);
        xfree(system_file2);
        return 0;
    }
    xfree(user_file2);
    xfree(system_file2);
    char* user_file = tilde_expand_filename(options.user_hostfile, getuid());
    char* system_file = tilde_expand_filename(options.system_hostfile, getuid());
    const int result = check_host_key(host, address, port, host_key, HOSTKEY_READ_WRITE, user_file, system_file);
    xfree(user_file);
    xfree(system_file);
    return result;
}

bool host_key_disabled_risky_features() {
    return g_risky_features_disabled;
}
