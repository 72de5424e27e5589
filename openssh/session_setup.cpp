#include "openssh/session_setup.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/log.h"
#include "openssh/match.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/tty_raw.h"

namespace {

// Terminal-mode opcodes of the pseudo-terminal request.
constexpr uint8_t TTY_OP_END = 0;
constexpr uint8_t TTY_OP_ISPEED = 128;
constexpr uint8_t TTY_OP_OSPEED = 129;
constexpr uint32_t REPORTED_SPEED = 38400;
constexpr int COMMAND_SHOWN_MAX = 900;

// A positive number from the environment, else 0.
int size_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= 0xffff ? static_cast<int>(value) : 0;
}

// The latest size the parent wrote on the descriptor named by MELVORO_SIZE_FD ("<columns>
// <rows>\n" records, each followed by SIGWINCH); the parent that runs the client on pipes tells
// it so when its screen changes. False while it has told nothing.
bool size_from_parent(struct winsize* out) {
    static int fd = -2;
    static int columns = 0;
    static int rows = 0;
    static std::string pending;
    if (fd == -2) {
        fd = size_from_environment("MELVORO_SIZE_FD");
        if (fd <= STDERR_FILENO || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0)
            fd = -1;
        else
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    char chunk[256];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) {
        pending.append(chunk, static_cast<size_t>(n));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            int c = 0;
            int r = 0;
            if (std::sscanf(pending.substr(0, end).c_str(), "%d %d", &c, &r) == 2 && c > 0 && c <= 0xffff && r > 0 &&
                r <= 0xffff) {
                columns = c;
                rows = r;
            }
            pending.erase(0, end + 1);
        }
    }
    if (columns == 0)
        return false;
    *out = winsize{};
    out->ws_col = static_cast<unsigned short>(columns);
    out->ws_row = static_cast<unsigned short>(rows);
    return true;
}

void send_environment(int id, char** environment) {
    const ClientOptions& options = client_options();
    if (options.num_send_env == 0 || environment == nullptr)
        return;
    log_debug1("Sending environment.");
    for (char** entry = environment; *entry != nullptr; entry++) {
        char* copy = xstrcopy(*entry);
        char* equals = std::strchr(copy, '=');
        if (equals == nullptr) {
            xfree_if_set(copy);
            continue;
        }
        *equals = '\0';
        const char* value = equals + 1;
        bool matched = false;
        for (int i = 0; i < options.num_send_env; i++) {
            if (wildcard_match(copy, options.send_env[i])) {
                matched = true;
                break;
            }
        }
        if (matched) {
            log_debug1("Sending env %s = %s", copy, value);
            channel_request_start(id, "env", 0);
            packet_add_cstring(copy);
            packet_add_cstring(value);
            packet_finish();
        } else {
            log_debug3("Ignored env %s", copy);
        }
        xfree_if_set(copy);
    }
}

}  // namespace

struct winsize session_size(int fd) {
    struct winsize size {};
    if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return size;
    if (size_from_parent(&size))
        return size;
    size = winsize{};
    const int columns = size_from_environment("COLUMNS");
    const int rows = size_from_environment("LINES");
    size.ws_col = static_cast<unsigned short>(columns > 0 ? columns : SESSION_DEFAULT_COLUMNS);
    size.ws_row = static_cast<unsigned short>(rows > 0 ? rows : SESSION_DEFAULT_ROWS);
    return size;
}

bool size_from_records(int fd, struct winsize* out) {
    // The slave writes each record whole in one write, so what waits ends with a record.
    char chunk[256];
    std::string text;
    ssize_t n;
    while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    bool found = false;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
        int c = 0;
        int r = 0;
        if (std::sscanf(text.substr(0, end).c_str(), "%d %d", &c, &r) == 2 && c > 0 && c <= 0xffff && r > 0 &&
            r <= 0xffff) {
            *out = winsize{};
            out->ws_col = static_cast<unsigned short>(c);
            out->ws_row = static_cast<unsigned short>(r);
            found = true;
        }
        text.erase(0, end + 1);
    }
    return found;
}

void client_session2_setup(int id, int want_tty, int want_subsystem, const char* term,
                           const struct termios* saved_modes, int in_fd, SshBuffer* command, char** environment) {
    log_debug2("%s: id %d", "client_session2_setup", id);
    SshChannel* c = channel_find_public(id);
    if (c == nullptr)
        ssh_fatal("client_session2_setup: channel %d: unknown channel", id);
    if (want_tty) {
        // A multiplexed session reports its slave's screen, told in its first record.
        struct winsize size {};
        if (c->size_fd < 0 || !size_from_records(c->size_fd, &size))
            size = session_size(in_fd);
        channel_request_start(id, "pty-req", 1);
        expect_channel_request_reply(id, "PTY allocation", 0);
        packet_add_cstring(term != nullptr ? term : "");
        packet_add_u32(size.ws_col);
        packet_add_u32(size.ws_row);
        packet_add_u32(size.ws_xpixel);
        packet_add_u32(size.ws_ypixel);
        tty_make_modes(-1, saved_modes != nullptr ? saved_modes : tty_saved_modes());
        packet_finish();
        c->pty_requested = 1;
    }
    send_environment(id, environment);
    const uint32_t length = command != nullptr ? buffer_length(command) : 0;
    if (length == 0) {
        channel_request_start(id, "shell", 1);
        expect_channel_request_reply(id, "shell", 1);
    } else {
        const int shown = length > COMMAND_SHOWN_MAX ? COMMAND_SHOWN_MAX : static_cast<int>(length);
        const char* text = static_cast<const char*>(buffer_data(command));
        const char* request = want_subsystem ? "subsystem" : "exec";
        log_debug1(want_subsystem ? "Sending subsystem: %.*s" : "Sending command: %.*s", shown, text);
        channel_request_start(id, request, 1);
        expect_channel_request_reply(id, request, 1);
        packet_add_string(text, length);
    }
    packet_finish();
}

void tty_make_modes(int fd, const struct termios* saved_modes) {
    SshBuffer modes;
    buffer_setup(&modes);
    struct termios tio {};
    bool have = false;
    if (saved_modes != nullptr) {
        have = true;
    } else if (fd == -1) {
        log_debug1("tty_make_modes: no fd or tio");
    } else {
        have = tcgetattr(fd, &tio) == 0;
    }
    if (have) {
        // Only the speeds are told, and always as 38400.
        buffer_put_byte(&modes, TTY_OP_OSPEED);
        buffer_put_u32(&modes, REPORTED_SPEED);
        buffer_put_byte(&modes, TTY_OP_ISPEED);
        buffer_put_u32(&modes, REPORTED_SPEED);
    }
    buffer_put_byte(&modes, TTY_OP_END);
    packet_add_string(buffer_data(&modes), buffer_length(&modes));
    buffer_release(&modes);
}

void send_window_changes() {
    for (int id = 0; id < channel_table_size(); id++) {
        SshChannel* c = channel_by_id_quiet(id);
        if (c == nullptr || c->type != SSH_CHANNEL_OPEN || !c->pty_requested)
            continue;
        struct winsize size {};
        if (c->size_fd >= 0) {
            // A multiplexed session changes only with its own slave's screen.
            if (!size_from_records(c->size_fd, &size))
                continue;
        } else if (ioctl(c->read_fd, TIOCGWINSZ, &size) < 0 && !size_from_parent(&size)) {
            continue;
        }
        channel_request_start(id, "window-change", 0);
        packet_add_u32(size.ws_col);
        packet_add_u32(size.ws_row);
        packet_add_u32(size.ws_xpixel);
        packet_add_u32(size.ws_ypixel);
        packet_finish();
    }
}
