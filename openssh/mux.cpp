#include "openssh/mux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/forward.h"
#include "openssh/log.h"
#include "openssh/match.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/readpass.h"
#include "openssh/session_setup.h"
#include "openssh/ssh_main.h"
#include "openssh/tty_raw.h"

extern char** environ;

namespace {

constexpr int MUX_LISTEN_BACKLOG = 64;
constexpr int ENV_NAME_MAX = 1024;
// Each side of the control conversation waits this long for the other: a socket that does not
// answer is no master of ours, and a slave that stops half-way does not hold the master.
constexpr int MUX_ANSWER_TIMEOUT_S = 15;

struct MuxSessionRequest {
    int want_tty;
    int want_subsystem;
    int want_x11;
    int want_agent;
    struct termios modes;
    int have_modes;
    char* term;
    SshBuffer command;
    char** environment;
};

int g_control_fd = -1;
char* g_created_path = nullptr;
volatile sig_atomic_t g_slave_signal = 0;
volatile sig_atomic_t g_slave_size_changed = 0;
pid_t g_master_pid = 0;

extern "C" void slave_signal(int sig) {
    g_slave_signal = sig;
}

extern "C" void slave_window_change(int) {
    g_slave_size_changed = 1;
}

// Tells the master the slave's screen size on the session's size pipe.
void write_size_record(int fd) {
    if (fd < 0)
        return;
    const struct winsize size = session_size(STDIN_FILENO);
    char record[32];
    const int n = std::snprintf(record, sizeof record, "%u %u\n", static_cast<unsigned>(size.ws_col),
                                static_cast<unsigned>(size.ws_row));
    // One write, so the master never reads half a record; a full pipe drops it.
    if (n > 0 && write(fd, record, static_cast<size_t>(n)) != n)
        log_debug1("mux: size record not written");
}

void free_request(MuxSessionRequest* request) {
    if (request == nullptr)
        return;
    xfree_if_set(request->term);
    buffer_release(&request->command);
    if (request->environment != nullptr) {
        for (char** e = request->environment; *e != nullptr; e++)
            xfree(*e);
        xfree(request->environment);
    }
    xfree(request);
}

// A slave's request whose channel the server refused or that closed before it opened.
void forget_request(SshChannel*, void* request) {
    free_request(static_cast<MuxSessionRequest*>(request));
}

bool peer_euid(int fd, uid_t* euid) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) < 0)
        return false;
    *euid = credentials.uid;
    return true;
}

void forget_control_path() {
    ClientOptions& options = client_options();
    xfree_if_set(options.control_path);
    options.control_path = nullptr;
    options.control_master = 0;
}

// Closes the slave's socket and either ends (check, exit) or falls back to a connection of its own.
void give_up(int sock, int command) {
    close(sock);
    if (command != SSHMUX_COMMAND_OPEN)
        ssh_child_exit(255);
    log_info("Falling back to non-multiplexed connection");
    forget_control_path();
}

// Reads `length` bytes, waiting at most the answer time for each piece; the count read (short
// at the end of the stream, on an error or when the peer stays silent).
size_t read_exact(int fd, void* buffer, size_t length) {
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        struct pollfd wait_for {fd, POLLIN, 0};
        const int ready = poll(&wait_for, 1, MUX_ANSWER_TIMEOUT_S * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            errno = ready == 0 ? ETIMEDOUT : errno;
            return done;
        }
        const ssize_t n = read(fd, bytes + done, length - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EPIPE;
            return done;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

int ssh_msg_send(int fd, uint8_t type, SshBuffer* message) {
    log_debug3("ssh_msg_send: type %u", type);
    uint8_t header[5];
    write_be32(header, buffer_length(message) + 1);
    header[4] = type;
    if (atomic_io(ATOMIC_WRITE, fd, header, sizeof header) != sizeof header ||
        atomic_io(ATOMIC_WRITE, fd, buffer_data(message), buffer_length(message)) != buffer_length(message)) {
        log_error("ssh_msg_send: write");
        return -1;
    }
    return 0;
}

int ssh_msg_recv(int fd, SshBuffer* message) {
    log_debug3("ssh_msg_recv entering");
    uint8_t header[4];
    if (read_exact(fd, header, sizeof header) != sizeof header) {
        if (errno != EPIPE)
            log_error("ssh_msg_recv: read: header");
        return -1;
    }
    const uint32_t length = read_be32(header);
    if (length > MUX_MAX_MESSAGE) {
        log_error("ssh_msg_recv: read: bad msg_len %u", length);
        return -1;
    }
    buffer_reset(message);
    void* space = buffer_append_space(message, length);
    if (read_exact(fd, space, length) != length) {
        log_error("ssh_msg_recv: read: %s", std::strerror(errno));
        return -1;
    }
    return 0;
}

int mm_send_fd(int sock, int fd) {
    char payload = 0;
    struct iovec vector {&payload, 1};
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control{};
    struct msghdr message {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof control.space;
    struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    std::memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
    ssize_t n;
    while ((n = sendmsg(sock, &message, 0)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        log_error("%s: sendmsg(%d): %s", "mm_send_fd", fd, std::strerror(errno));
        return -1;
    }
    if (n != 1) {
        log_error("%s: sendmsg: expected sent 1 got %ld", "mm_send_fd", static_cast<long>(n));
        return -1;
    }
    return 0;
}

int mm_receive_fd(int sock) {
    char payload = 0;
    struct iovec vector {&payload, 1};
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control{};
    struct msghdr message {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof control.space;
    struct pollfd wait_for {sock, POLLIN, 0};
    if (poll(&wait_for, 1, MUX_ANSWER_TIMEOUT_S * 1000) == 0) {
        log_error("%s: recvmsg: %s", "mm_receive_fd", std::strerror(ETIMEDOUT));
        return -1;
    }
    ssize_t n;
    while ((n = recvmsg(sock, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        log_error("%s: recvmsg: %s", "mm_receive_fd", std::strerror(errno));
        return -1;
    }
    if (n != 1) {
        log_error("%s: recvmsg: expected received 1 got %ld", "mm_receive_fd", static_cast<long>(n));
        return -1;
    }
    struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    if (cmsg == nullptr) {
        log_error("%s: no message header", "mm_receive_fd");
        return -1;
    }
    if (cmsg->cmsg_type != SCM_RIGHTS) {
        log_error("%s: expected type %d got %d", "mm_receive_fd", SCM_RIGHTS, cmsg->cmsg_type);
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(cmsg), sizeof fd);
    // Passed descriptors stay open across exec only where a child needs them.
    fcntl(fd, F_SETFD, 0);
    return fd;
}

int env_permitted(const char* entry) {
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr || equals == entry)
        return 0;
    const size_t length = static_cast<size_t>(equals - entry);
    if (length >= ENV_NAME_MAX)
        ssh_fatal("env_permitted: name '%.100s...' too long", entry);
    char name[ENV_NAME_MAX];
    std::memcpy(name, entry, length);
    name[length] = '\0';
    const ClientOptions& options = client_options();
    for (int i = 0; i < options.num_send_env; i++)
        if (wildcard_match(name, options.send_env[i]))
            return 1;
    return 0;
}

void muxserver_listen() {
    ClientOptions& options = client_options();
    if (options.control_path == nullptr || options.control_master == 0)
        return;
    log_debug1("setting up multiplex master socket");
    struct sockaddr_un address {};
    if (std::strlen(options.control_path) > MUX_CONTROL_PATH_MAX)
        ssh_fatal("ControlPath too long");
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", options.control_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        ssh_fatal("%s socket(): %s", "muxserver_listen", std::strerror(errno));
    const mode_t previous = umask(0177);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        umask(previous);
        if (error == EINVAL || error == EADDRINUSE) {
            log_error("ControlSocket %s already exists, disabling multiplexing", options.control_path);
            close(fd);
            forget_control_path();
            return;
        }
        ssh_fatal("%s bind(): %s", "muxserver_listen", std::strerror(error));
    }
    umask(previous);
    g_created_path = xstrcopy(options.control_path);
    if (listen(fd, MUX_LISTEN_BACKLOG) < 0)
        ssh_fatal("%s listen(): %s", "muxserver_listen", std::strerror(errno));
    set_nonblock(fd);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    g_control_fd = fd;
}

int mux_control_socket() {
    return g_control_fd;
}

void muxserver_cleanup() {
    if (g_created_path != nullptr && g_control_fd != -1)
        unlink(g_created_path);
    if (g_control_fd != -1)
        close(g_control_fd);
    g_control_fd = -1;
    xfree_if_set(g_created_path);
    g_created_path = nullptr;
}

int muxserver_accept_control() {
    const char* me = "muxserver_accept_control";
    const int fd = accept(g_control_fd, nullptr, nullptr);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            log_error("%s accept: %s", me, std::strerror(errno));
        return 0;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    uid_t euid = 0;
    if (!peer_euid(fd, &euid)) {
        log_error("%s getpeereid failed: %s", me, std::strerror(errno));
        close(fd);
        return 0;
    }
    if (euid != 0 && euid != getuid()) {
        log_error("control mode uid mismatch: peer euid %u != uid %u", static_cast<unsigned>(euid),
                  static_cast<unsigned>(getuid()));
        close(fd);
        return 0;
    }
    clear_nonblock(fd);

    const ClientOptions& options = client_options();
    SshBuffer m;
    buffer_setup(&m);
    uint8_t version = 0;
    uint32_t command = 0;
    uint32_t flags = 0;
    if (ssh_msg_recv(fd, &m) == -1 || buffer_get_char_ret(&m, &version) != 0 ||
        buffer_get_u32_ret(&m, &command) != 0 || buffer_get_u32_ret(&m, &flags) != 0) {
        log_error("%s: client msg_recv failed", me);
        close(fd);
        buffer_release(&m);
        return 0;
    }
    if (version != SSHMUX_VER) {
        log_error("%s: wrong client version %d", me, version);
        close(fd);
        buffer_release(&m);
        return 0;
    }
    const bool asking = options.control_master == 3 || options.control_master == 4;
    const char* host = client_loop_host();
    int allowed = 1;
    int terminate = 0;
    switch (command) {
    case SSHMUX_COMMAND_OPEN:
        if (asking)
            allowed = prompt_yes_or_empty("Allow shared connection to %s? ", host);
        break;
    case SSHMUX_COMMAND_TERMINATE:
        if (asking)
            allowed = prompt_yes_or_empty("Terminate shared connection to %s? ", host);
        terminate = allowed;
        break;
    case SSHMUX_COMMAND_ALIVE_CHECK:
        break;
    default:
        log_error("Unsupported command %d", static_cast<int>(command));
        close(fd);
        buffer_release(&m);
        return 0;
    }
    buffer_reset(&m);
    buffer_put_u32(&m, static_cast<uint32_t>(allowed));
    buffer_put_u32(&m, static_cast<uint32_t>(getpid()));
    if (ssh_msg_send(fd, SSHMUX_VER, &m) == -1) {
        log_error("%s: client msg_send failed", me);
        close(fd);
        buffer_release(&m);
        return 0;
    }
    if (command != SSHMUX_COMMAND_OPEN) {
        close(fd);
        buffer_release(&m);
        return terminate;
    }
    if (!allowed) {
        log_error("Refused control connection");
        close(fd);
        buffer_release(&m);
        return 0;
    }

    MuxSessionRequest* request = static_cast<MuxSessionRequest*>(xcalloc(1, sizeof(MuxSessionRequest)));
    buffer_setup(&request->command);
    uint32_t escape = 0;
    uint32_t env_count = 0;
    bool ok = ssh_msg_recv(fd, &m) == 0 && buffer_get_char_ret(&m, &version) == 0;
    if (ok && version != SSHMUX_VER) {
        log_error("%s: wrong client version %d", me, version);
        ok = false;
    } else if (!ok) {
        log_error("%s: client msg_recv failed", me);
    }
    request->want_tty = (flags & SSHMUX_FLAG_TTY) != 0;
    request->want_subsystem = (flags & SSHMUX_FLAG_SUBSYS) != 0;
    request->want_x11 = (flags & SSHMUX_FLAG_X11_FWD) != 0;
    request->want_agent = (flags & SSHMUX_FLAG_AGENT_FWD) != 0;
    if (ok) {
        request->term = buffer_get_string_ret(&m, nullptr);
        uint32_t command_length = 0;
        char* command_text = request->term != nullptr && buffer_get_u32_ret(&m, &escape) == 0
                                 ? buffer_get_string_ret(&m, &command_length)
                                 : nullptr;
        ok = command_text != nullptr && buffer_get_u32_ret(&m, &env_count) == 0;
        if (command_text != nullptr) {
            // The slave counts the terminating 0 in; the session gets the text without it.
            const uint32_t text_length = command_length > 0 && command_text[command_length - 1] == '\0'
                                             ? command_length - 1
                                             : command_length;
            buffer_add(&request->command, command_text, text_length);
            xfree(command_text);
        }
        if (!ok)
            log_error("%s: client msg_recv failed", me);
    }
    if (ok) {
        if (env_count > MUX_MAX_ENV_VARS)
            env_count = MUX_MAX_ENV_VARS;
        log_debug3("%s: receiving %d env vars", me, static_cast<int>(env_count));
        request->environment = static_cast<char**>(xcalloc(env_count + 1, sizeof(char*)));
        for (uint32_t i = 0; i < env_count && ok; i++) {
            if (buffer_length(&m) < 4) {
                ok = false;
                break;
            }
            request->environment[i] = buffer_get_string_ret(&m, nullptr);
            ok = request->environment[i] != nullptr;
        }
        if (!ok)
            log_error("%s: client msg_recv failed", me);
    }
    buffer_release(&m);
    if (!ok) {
        free_request(request);
        close(fd);
        return 0;
    }
    log_debug2("%s: accepted tty %d, subsys %d, cmd %s", me, request->want_tty, request->want_subsystem,
               buffer_length(&request->command) > 0 ? "given" : "none");

    int fds[4] = {-1, -1, -1, -1};
    const int fd_count = (flags & SSHMUX_FLAG_SIZE_FD) != 0 ? 4 : 3;
    for (int i = 0; i < fd_count; i++) {
        fds[i] = mm_receive_fd(fd);
        if (fds[i] == -1) {
            log_error("%s: failed to receive fd %d from slave", me, i);
            for (int j = 0; j < i; j++)
                close(fds[j]);
            close(fd);
            free_request(request);
            return 0;
        }
    }
    log_debug2("%s: got fds stdin %d, stdout %d, stderr %d", me, fds[0], fds[1], fds[2]);
    if (request->want_tty) {
        request->have_modes = tcgetattr(fds[0], &request->modes) == 0;
        if (!request->have_modes)
            log_error("%s: tcgetattr: %s", me, std::strerror(errno));
    }

    SshBuffer ack;
    buffer_setup(&ack);
    const int sent = ssh_msg_send(fd, SSHMUX_VER, &ack);
    buffer_release(&ack);
    if (sent == -1) {
        log_error("%s: client msg_send failed", me);
        for (int descriptor : fds)
            if (descriptor >= 0)
                close(descriptor);
        close(fd);
        free_request(request);
        return 0;
    }
    for (int descriptor : fds)
        if (descriptor >= 0 && !isatty(descriptor))
            set_nonblock(descriptor);
    set_nonblock(fd);

    uint32_t window = CHAN_SES_WINDOW_DEFAULT;
    uint32_t packet_max = CHAN_SES_PACKET_DEFAULT;
    if (request->want_tty) {
        window >>= 1;
        packet_max >>= 1;
    }
    SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, fds[0], fds[1], fds[2], window, packet_max,
                                CHAN_EXTENDED_WRITE, "client-session", 0);
    c->control_fd = fd;
    c->size_fd = fds[3];
    if (request->want_tty && escape != 0xffffffffu)
        client_install_escape_filter(c->local_id, static_cast<int>(escape));
    log_debug3("%s: channel_new: %d", me, c->local_id);
    channel_send_open(c->local_id);
    channel_register_open_comfirm(c->local_id, mux_session_confirm, request, forget_request);
    return 0;
}

void mux_session_confirm(int id, void* context) {
    const char* me = "mux_session_confirm";
    MuxSessionRequest* request = static_cast<MuxSessionRequest*>(context);
    if (request == nullptr)
        ssh_fatal("%s: cctx == NULL", me);
    SshChannel* c = channel_by_id(id);
    if (c == nullptr)
        ssh_fatal("%s: no channel for id %d", me, id);
    const ClientOptions& options = client_options();
    const char* display = std::getenv("DISPLAY");
    if (request->want_x11 && options.forward_x11 && display != nullptr && display_name_acceptable(display)) {
        char* proto = nullptr;
        char* data = nullptr;
        x11_get_proto(display, options.xauth_location, options.forward_x11_trusted, &proto, &data);
        log_debug1("Requesting X11 forwarding with authentication spoofing.");
        x11_request_forwarding_with_spoofing(id, display, proto, data);
        forward_allow_server_opens(1, -1);
        xfree_if_set(proto);
        xfree_if_set(data);
    }
    if (request->want_agent && options.forward_agent) {
        log_debug1("Requesting authentication agent forwarding.");
        forward_allow_server_opens(-1, 1);
        channel_request_start(id, "auth-agent-req@openssh.com", 0);
        packet_finish();
    }
    client_session2_setup(id, request->want_tty, request->want_subsystem, request->term,
                          request->have_modes ? &request->modes : nullptr, c->read_fd, &request->command,
                          request->environment);
    free_request(request);
}

void muxclient(const char* path, const MuxClientRequest& request) {
    ClientOptions& options = client_options();
    int command = request.command == 0 ? SSHMUX_COMMAND_OPEN : request.command;
    switch (options.control_master) {
    case 2:
    case 4:
        log_debug1("auto-mux: Trying existing master");
        break;
    case 0:
        break;
    default:
        return;
    }
    struct sockaddr_un address {};
    if (std::strlen(path) > MUX_CONTROL_PATH_MAX)
        ssh_fatal("ControlPath too long");
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0)
        ssh_fatal("%s socket(): %s", "muxclient", std::strerror(errno));
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        close(sock);
        if (command != SSHMUX_COMMAND_OPEN)
            ssh_fatal("Control socket connect(%.100s): %s", path, std::strerror(error));
        if (error == ENOENT)
            log_debug1("Control socket \"%.100s\" does not exist", path);
        else
            log_error("Control socket connect(%.100s): %s", path, std::strerror(error));
        return;
    }
    if (request.stdin_null) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0)
            ssh_fatal("open(/dev/null): %s", std::strerror(errno));
        if (dup2(null_fd, STDIN_FILENO) < 0)
            ssh_fatal("dup2: %s", std::strerror(errno));
        if (null_fd > STDERR_FILENO)
            close(null_fd);
    }
    signal(SIGPIPE, SIG_IGN);

    uint32_t flags = 0;
    if (request.want_tty)
        flags |= SSHMUX_FLAG_TTY | SSHMUX_FLAG_SIZE_FD;
    if (request.want_subsystem)
        flags |= SSHMUX_FLAG_SUBSYS;
    if (options.forward_x11)
        flags |= SSHMUX_FLAG_X11_FWD;
    if (options.forward_agent)
        flags |= SSHMUX_FLAG_AGENT_FWD;
    SshBuffer m;
    buffer_setup(&m);
    buffer_put_u32(&m, static_cast<uint32_t>(command));
    buffer_put_u32(&m, flags);
    if (ssh_msg_send(sock, SSHMUX_VER, &m) == -1) {
        log_error("%s: msg_send", "muxclient");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    uint8_t version = 0;
    if (ssh_msg_recv(sock, &m) == -1) {
        log_error("%s: Did not receive reply from master", "muxclient");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    if (buffer_get_char_ret(&m, &version) != 0 || version != SSHMUX_VER) {
        log_error("%s: Master replied with wrong version", "muxclient");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    uint32_t allowed = 0;
    uint32_t pid = 0;
    if (buffer_get_u32_ret(&m, &allowed) != 0 || buffer_get_u32_ret(&m, &pid) != 0) {
        log_error("%s: bad server reply", "muxclient");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    if (allowed != 1) {
        log_error("Connection to master denied");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    g_master_pid = static_cast<pid_t>(pid);
    switch (command) {
    case SSHMUX_COMMAND_ALIVE_CHECK:
        std::fprintf(stderr, "Master running (pid=%d)\r\n", static_cast<int>(pid));
        std::fflush(stderr);
        ssh_child_exit(0);
    case SSHMUX_COMMAND_TERMINATE:
        std::fprintf(stderr, "Exit request sent.\r\n");
        std::fflush(stderr);
        ssh_child_exit(0);
    case SSHMUX_COMMAND_OPEN:
        break;
    default:
        ssh_fatal("unrecognised muxclient_command %d", command);
    }

    buffer_reset(&m);
    const char* term = std::getenv("TERM");
    buffer_put_cstring(&m, term != nullptr ? term : "");
    buffer_put_u32(&m, options.escape_char == SSH_ESCAPE_NONE ? 0xffffffffu
                                                              : static_cast<uint32_t>(options.escape_char));
    SshBuffer text;
    buffer_setup(&text);
    if (request.command_text != nullptr)
        buffer_add(&text, buffer_data(request.command_text), buffer_length(request.command_text));
    buffer_put_byte(&text, 0);
    buffer_put_data(&m, buffer_data(&text), buffer_length(&text));
    buffer_release(&text);
    uint32_t permitted = 0;
    if (options.num_send_env > 0 && environ != nullptr)
        for (char** e = environ; *e != nullptr; e++)
            permitted += env_permitted(*e) ? 1 : 0;
    buffer_put_u32(&m, permitted);
    if (permitted > 0)
        for (char** e = environ; *e != nullptr; e++)
            if (env_permitted(*e))
                buffer_put_cstring(&m, *e);
    if (ssh_msg_send(sock, SSHMUX_VER, &m) == -1) {
        log_error("%s: msg_send", "muxclient");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    // The session's size goes to the master on a pipe of its own: the master's own size is
    // its own screen's, not this one's.
    int size_pipe[2] = {-1, -1};
    if ((flags & SSHMUX_FLAG_SIZE_FD) != 0 && pipe(size_pipe) != 0)
        ssh_fatal("%s: pipe: %s", "muxclient", std::strerror(errno));
    write_size_record(size_pipe[1]);
    if (mm_send_fd(sock, STDIN_FILENO) == -1 || mm_send_fd(sock, STDOUT_FILENO) == -1 ||
        mm_send_fd(sock, STDERR_FILENO) == -1 || (size_pipe[0] >= 0 && mm_send_fd(sock, size_pipe[0]) == -1)) {
        log_error("%s: send fds failed", "muxclient");
        buffer_release(&m);
        give_up(sock, command);
        return;
    }
    if (size_pipe[0] >= 0) {
        close(size_pipe[0]);
        set_nonblock(size_pipe[1]);
    }
    if (ssh_msg_recv(sock, &m) == -1)
        ssh_fatal("%s: msg_recv", "muxclient");
    if (buffer_get_char_ret(&m, &version) != 0 || version != SSHMUX_VER)
        ssh_fatal("%s: wrong version", "muxclient");
    buffer_release(&m);

    // From here on the master runs the session; this process waits for its end.
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = slave_signal;
        sigaction(sig, &action, nullptr);
    }
    // Without SA_RESTART: a size change interrupts the wait below, which passes it on.
    struct sigaction winch {};
    winch.sa_handler = slave_window_change;
    sigaction(SIGWINCH, &winch, nullptr);
    if (request.want_tty)
        tty_raw_enter();
    uint8_t status_bytes[8];
    size_t have = 0;
    while (g_slave_signal == 0 && have < sizeof status_bytes) {
        const ssize_t n = read(sock, status_bytes + have, sizeof status_bytes - have);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                ssh_fatal("%s: read %s", "muxclient", std::strerror(errno));
            if (g_slave_size_changed != 0) {
                g_slave_size_changed = 0;
                write_size_record(size_pipe[1]);
                if (g_master_pid > 0)
                    kill(g_master_pid, SIGWINCH);
            }
            continue;
        }
        have += static_cast<size_t>(n);
    }
    if (size_pipe[1] >= 0)
        close(size_pipe[1]);
    close(sock);
    tty_raw_leave();
    if (have > 4)
        ssh_fatal("%s: master returned too much data (%d > %lu)", "muxclient", static_cast<int>(have),
                  static_cast<unsigned long>(sizeof(uint32_t)));
    int exit_status;
    if (g_slave_signal != 0) {
        log_debug2("Exiting on signal %d", static_cast<int>(g_slave_signal));
        exit_status = 255;
    } else if (have < 4) {
        log_debug2("Control master terminated unexpectedly");
        exit_status = 255;
    } else {
        uint32_t status = 0;
        std::memcpy(&status, status_bytes, sizeof status);
        exit_status = static_cast<int>(status);
        log_debug2("Received exit status from master %d", exit_status);
    }
    if (request.want_tty && options.log_level != LOG_LEVEL_QUIET) {
        std::fprintf(stderr, "Shared connection to %s closed.\r\n", request.host);
        std::fflush(stderr);
    }
    ssh_child_exit(exit_status);
}
