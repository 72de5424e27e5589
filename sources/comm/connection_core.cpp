#include "comm/connection_core.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/tls.h"
#include "engine/sys_messages.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "engine/emulator.h"
#include "engine/host_data.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "unicode/unicode.h"

extern char** environ;

namespace {

// A line feed implies a carriage return (the SSH child's own messages end lines with a bare
// line feed).
constexpr Term_Mode_Type TM_NEWLINE = 44;
constexpr int CHILD_MARKER_MAX = 255;
constexpr int RLOGIN_REMOTE_PORT = 513;
constexpr int SSH_DEFAULT_PORT = 22;
constexpr int RESERVED_PORT_HIGH = 1023;
constexpr int RESERVED_PORT_LOW = 513;
constexpr uint8_t SESSION_START_MARK = 0x02;
// Before the session the SSH child writes a 0x02 of the text it shows (a command's output) as
// "#" and this byte, so that it is not the mark.
constexpr uint8_t START_MARK_IN_TEXT = 0x01;
constexpr char MARKER = '#';
constexpr uint8_t IAC = 255;
// Socket events (the long parameter of 1103): the low word is the event, the high word the
// error.
constexpr intptr_t EVENT_CONNECTED = 16;
constexpr intptr_t EVENT_CLOSED = 32;

enum class ChildKind { none, ssh, external };

// The one child of the process and what its output has shown so far.
struct ChildState {
    bool child_mode = false;
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    // The SSH client learns the screen's new size here ("<columns> <rows>\n", then SIGWINCH).
    int size_pipe[2] = {-1, -1};
    int told_columns = 0;
    int told_rows = 0;
    pid_t pid = 0;
    bool ssh = false;
    bool output_seen = false;
    bool typed = false;
    bool start_mark_seen = false;
    bool inside_marker = false;
    // The SSH child's output ended in a "#" whose meaning the next byte gives.
    bool hash_pending = false;
    // The host's bytes read with the session-start mark, given out by the next read once the
    // screen has left the modes of the child's own text.
    std::string after_mark;
    bool leave_child_modes_pending = false;
    // The wrap setting the child's own text set aside (it always wraps, so no message is cut).
    bool wrap_set_aside = false;
    bool wrap_was_on = false;
    char marker[CHILD_MARKER_MAX + 1] = "";
    int marker_length = 0;
    // The SSH child's own text as shown, its line being written and the last one ended: a
    // client that ends before its session said why there.
    std::string own_line;
    std::string own_last_line;
    // The external telnet program.
    std::string telnet_program;
    bool telnet_in_use = false;
    int telnet_port = -1;
    // The SSH client's executable.
    std::string ssh_program;
};

ChildState child;
LocalUserLookup user_lookup = nullptr;

void close_fd(int& fd) {
    if (fd >= 0) {
        hook::host_descriptor_closing(fd);
        ::close(fd);
    }
    fd = -1;
}

// The child's own text: a line feed also returns the carriage, and the SSH child's long
// messages wrap at the screen's edge whatever the wrap setting.
void enter_child_text_modes() {
    set_term_mode(TM_NEWLINE);
    if (child.ssh && !child.wrap_set_aside) {
        child.wrap_was_on = is_term_mode_on(TM_AUTOWRAP);
        child.wrap_set_aside = true;
        set_term_mode(TM_AUTOWRAP);
    }
}

void leave_child_text_modes() {
    reset_term_mode(TM_NEWLINE);
    if (child.wrap_set_aside) {
        change_term_mode(TM_AUTOWRAP, child.wrap_was_on);
        child.wrap_set_aside = false;
    }
    child.leave_child_modes_pending = false;
}

void clear_child_output_flags() {
    child.after_mark.clear();
    child.output_seen = false;
    child.typed = false;
    child.start_mark_seen = false;
    child.inside_marker = false;
    child.hash_pending = false;
    child.own_line.clear();
    child.own_last_line.clear();
}

// Ends the child: killed when it still runs, always reaped, its pipes closed.
void end_child() {
    if (child.pid > 0) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == 0) {
            kill(child.pid, SIGKILL);
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    child.pid = 0;
    for (int* fd : {&child.in_pipe[0], &child.in_pipe[1], &child.out_pipe[0], &child.out_pipe[1],
                    &child.size_pipe[0], &child.size_pipe[1]})
        close_fd(*fd);
    child.told_columns = 0;
    child.told_rows = 0;
}

void reset_child_state() {
    end_child();
    child = ChildState();
    user_lookup = nullptr;
}

bool system_user_name(char* buffer, int size) {
    const passwd* pw = getpwuid(geteuid());
    if (!pw || !pw->pw_name)
        return false;
    _safe_strncpy(buffer, pw->pw_name, size - 1);
    return true;
}

void trace_text(SocketTable* table, const char* format, int value) {
    if (!table->trace || !table->trace->is_open())
        return;
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    table->trace->puts(text);
}

void trace_bytes(SocketTable* table, const char* format, const uint8_t* bytes, int n,
                 bool masked) {
    if (!table->trace || !table->trace->is_open())
        return;
    trace_text(table, format, n);
    if (masked) {
        for (int i = 0; i < n; ++i)
            table->trace->putc('*');
    } else {
        table->trace->write(bytes, n);
    }
    table->trace->puts(")");
}

bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int rlogin_port_of(Session* session) {
    const int port = get_session_param(session, CP_RLOGIN_PORT);
    return port > 0 ? port : RLOGIN_REMOTE_PORT;
}

ChildKind child_kind(Session* session, SocketTable* table) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (table->security_type == SECURITY_SSH && !table->rlogin && cls != class_ibm3270 &&
        cls != class_ibm5250)
        return ChildKind::ssh;
    if (child.telnet_in_use && is_telnet_family_type(get_session_param(session, CP_COMM_TYPE)))
        return ChildKind::external;
    if (child.telnet_in_use && table->rlogin)
        return ChildKind::external;
    return ChildKind::none;
}

// The argument vector of the child, built before the fork: the child may only exec.
std::vector<std::string> child_arguments(Session* session, ChildKind kind, const char* host,
                                         int port) {
    const std::string port_text = std::to_string(port);
    std::vector<std::string> args;
    if (kind == ChildKind::external) {
        args = {child.telnet_program, "-8", host};
        if (child.telnet_port == 0)
            args.push_back(port_text);
        else if (child.telnet_port > 0)
            args.push_back(std::to_string(child.telnet_port));
        return args;
    }
    args = {child.ssh_program, SSH_CHILD_ARGUMENT, "ssh", "-2"};
    static const char* const ciphers[] = {nullptr, "3des", "blowfish", "aes", "des"};
    const int cipher = get_session_param(session, CP_SSH_CIPHER);
    if (cipher >= 1 && cipher <= 4) {
        args.push_back("-c");
        args.push_back(ciphers[cipher]);
    }
    if (is_session_param_on(session, CP_SSH_ENABLE_COMPRESSION))
        args.push_back("-C");
    if (is_session_param_on(session, CP_SSH_ENABLE_X11))
        args.push_back("-X");
    if (is_session_param_on(session, CP_SSH_ALLOW_AGENT))
        args.push_back("-A");
    const char* user = get_session_string(session, CS_SSH_USERNAME);
    if (user[0]) {
        args.push_back("-l");
        args.push_back(user);
    }
    // At the SSH port the client's configuration chooses the port ("Port" in ~/.ssh/config);
    // any other port is the connection's own.
    if (port != SSH_DEFAULT_PORT) {
        args.push_back("-p");
        args.push_back(port_text);
    }
    for (const char* a : {"-t", "-t", host})
        args.push_back(a);
    return args;
}

// The environment of the child: ours with TERM set to the terminal-type name.
std::vector<std::string> child_environment(Session* session, SocketTable* table) {
    std::vector<std::string> env;
    const char* term = hook::terminal_type_name(
        session, table->terminal_override ? table->terminal_override_text : "");
    for (char** e = environ; e && *e; ++e) {
        if (term && term[0] && std::strncmp(*e, "TERM=", 5) == 0)
            continue;
        // The screen's size is told below; the program's own would be stale.
        if (std::strncmp(*e, "COLUMNS=", 8) == 0 || std::strncmp(*e, "LINES=", 6) == 0)
            continue;
        env.emplace_back(*e);
    }
    if (term && term[0])
        env.push_back(std::string("TERM=") + term);
    // The SSH client's pseudo-terminal request carries the screen's size, as telnet's NAWS does.
    const intptr_t cols = session_post_request(session, SM_GET_COLS, 0, 0);
    const intptr_t rows = session_post_request(session, SM_GET_ROWS, 0, 0);
    if (cols > 0 && cols <= 0xFFFF && rows > 0 && rows <= 0xFFFF) {
        env.push_back("COLUMNS=" + std::to_string(cols));
        env.push_back("LINES=" + std::to_string(rows));
    }
    return env;
}

// Opens the byte trace named by MV_TRACE_FILE once per connection. A child's prompts arrive
// before its connection counts as made, so a child opens the trace when it starts.
void open_byte_trace(SocketTable* table) {
    const char* trace_name = std::getenv(TRACE_FILE_VARIABLE);
    if (!trace_name || !trace_name[0]) {
        delete table->trace;
        table->trace = nullptr;
        return;
    }
    if (table->trace)
        return;
    table->trace = new MvwOutputHdFile();
    // The trace holds everything sent, passwords included: readable by the owner only.
    if (!table->trace->open_private_stream(trace_name, false)) {
        delete table->trace;
        table->trace = nullptr;
    }
}

int start_child(Session* session, SocketTable* table, ChildKind kind, const char* host, int port) {
    // A host that begins with "-" would be read as an option of the program.
    if (host[0] == '-')
        return 0;
    std::vector<std::string> args = child_arguments(session, kind, host, port);
    std::vector<std::string> env = child_environment(session, table);
    if (kind == ChildKind::ssh) {
        env.push_back(std::string(SSH_SIZE_FD_VARIABLE) + "=" + std::to_string(SSH_SIZE_FD));
        if (pipe2(child.size_pipe, O_CLOEXEC) != 0) {
            std::fputs("Error: pipe\n", stdout);
            return 0;
        }
        child.told_columns = static_cast<int>(session_post_request(session, SM_GET_COLS, 0, 0));
        child.told_rows = static_cast<int>(session_post_request(session, SM_GET_ROWS, 0, 0));
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    if (pipe2(child.in_pipe, O_CLOEXEC) != 0) {
        std::fputs("Error: pipe_in\n", stdout);
        end_child();
        return 0;
    }
    if (pipe2(child.out_pipe, O_CLOEXEC) != 0) {
        std::fputs("Error: pipe\n", stdout);
        end_child();
        return 0;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fputs("Error: fork\n", stdout);
        end_child();
        return 0;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the parent may run other threads.
        if (dup2(child.in_pipe[0], 0) < 0 || dup2(child.out_pipe[1], 1) < 0 ||
            dup2(child.out_pipe[1], 2) < 0) {
            static const char failed[] = "Error Output: dup2\n";
            ssize_t ignored = write(1, failed, sizeof failed - 1);
            (void)ignored;
            _exit(0);
        }
        // The size pipe's read end as SSH_SIZE_FD, kept open across the exec.
        if (child.size_pipe[0] >= 0) {
            if (child.size_pipe[0] == SSH_SIZE_FD)
                fcntl(SSH_SIZE_FD, F_SETFD, 0);
            else if (dup2(child.size_pipe[0], SSH_SIZE_FD) < 0)
                _exit(0);
        }
        if (kind == ChildKind::external)
            execvpe(argv[0], argv.data(), envp.data());
        else
            execve(argv[0], argv.data(), envp.data());
        _exit(0);
    }
    // The child's ends belong to the child: with them closed here, its end shows as the end of
    // its output.
    close_fd(child.in_pipe[0]);
    close_fd(child.out_pipe[1]);
    close_fd(child.size_pipe[0]);
    if (child.size_pipe[1] >= 0)
        set_nonblocking(child.size_pipe[1]);
    set_nonblocking(child.out_pipe[0]);
    // Writes to the child wait in bounded steps like socket sends.
    set_nonblocking(child.in_pipe[1]);
    child.pid = pid;
    child.ssh = kind == ChildKind::ssh;
    child.child_mode = true;
    clear_child_output_flags();
    child.marker[0] = 0;
    child.marker_length = 0;
    table->binary_send = true;
    table->binary_receive = true;
    table->receive_state = 0;
    table->child_carried = true;
    open_byte_trace(table);
    return 1;
}

// Why the SSH child ended before its session, in its own words: its last line shown.
std::string ssh_child_last_words() {
    std::string words = child.own_line.find_first_not_of(' ') != std::string::npos ? child.own_line
                                                                                  : child.own_last_line;
    while (!words.empty() && (words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    const size_t first = words.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : words.substr(first);
}

// The child has ended (or closed its output). An SSH client whose session began has a session
// that closed, whether or not anything was typed (a key login to a host that ends the session
// at once); one that ends before its session began (a refused host key, a failed login, a
// configuration it cannot honour) failed to connect whatever was typed to its questions: its
// last words stay on the screen and say why. The external program's connection closed when
// something was typed to it.
void child_ended(Session* session) {
    end_child();
    child.child_mode = false;
    if (child.ssh ? child.start_mark_seen : child.typed) {
        session_queue_event(session, EVENT_CLOSED);
    } else {
        session->keep_screen_on_disconnect = child.ssh && child.output_seen;
        if (child.ssh)
            note_connect_client_failure(session, ssh_child_last_words().c_str());
        window_bridge().post_connect_event();
    }
    clear_child_output_flags();
    leave_child_text_modes();
}

bool child_has_ended() {
    if (child.pid <= 0)
        return true;
    int status = 0;
    const pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
        child.pid = 0;
        return true;
    }
    return r < 0;
}

// The session-start mark ends the SSH child's own part of the output; the screen leaves the
// modes of the child's text before the host's first byte.
void take_session_start_mark() {
    child.leave_child_modes_pending = true;
    child.start_mark_seen = true;
    child.inside_marker = false;
    child.hash_pending = false;
}

// Follows the lines of the SSH child's own text as the screen shows them.
void note_own_text(const std::string& shown) {
    constexpr size_t OWN_LINE_MAX = 255;
    for (const char c : shown) {
        if (c == '\r' || c == '\n') {
            if (child.own_line.find_first_not_of(' ') != std::string::npos)
                child.own_last_line = child.own_line;
            child.own_line.clear();
        } else if (c == '\b') {
            if (!child.own_line.empty())
                child.own_line.pop_back();
        } else if (static_cast<uint8_t>(c) >= 0x20 && child.own_line.size() < OWN_LINE_MAX) {
            child.own_line += c;
        }
    }
}

// The SSH child's output: before the session-start mark the text is the child's own, where
// "#...#" is a marker (cut out and kept while nothing has been typed), "##" a "#" of the text
// shown (the child doubles every "#" it writes before the session) and "#" with
// START_MARK_IN_TEXT a 0x02 of the text (a command the client ran printed it). After the mark
// every byte is the host's and reaches the screen as sent. Answers the bytes left; the result
// may be one byte longer than n (a "#" held from the previous read), so the caller leaves that
// room.
int filter_ssh_child_output(uint8_t* buffer, int n) {
    if (child.start_mark_seen)
        return n;
    std::string out;
    int i = 0;
    for (; i < n && !child.start_mark_seen; ++i) {
        const uint8_t b = buffer[i];
        if (b == START_MARK_IN_TEXT && child.hash_pending) {
            child.hash_pending = false;
            out += static_cast<char>(SESSION_START_MARK);
            continue;
        }
        if (b == SESSION_START_MARK) {
            if (child.hash_pending)
                out += static_cast<char>(MARKER);
            take_session_start_mark();
            out += '\0';
            // The host's bytes wait for the next read, which changes the modes first.
            child.after_mark.assign(reinterpret_cast<const char*>(buffer + i + 1),
                                    static_cast<size_t>(n - i - 1));
            std::memcpy(buffer, out.data(), out.size());
            return static_cast<int>(out.size());
        }
        if (child.hash_pending) {
            child.hash_pending = false;
            if (b == MARKER) {
                out += static_cast<char>(MARKER);
                continue;
            }
            if (child.typed) {
                // After an answer a lone "#" is shown as it came.
                out += static_cast<char>(MARKER);
            } else {
                child.inside_marker = true;
                child.marker_length = 0;
                child.marker[0] = 0;
            }
        }
        if (child.inside_marker) {
            if (b == MARKER) {
                child.inside_marker = false;
            } else if (child.marker_length < CHILD_MARKER_MAX) {
                child.marker[child.marker_length++] = static_cast<char>(b);
                child.marker[child.marker_length] = 0;
            }
            continue;
        }
        if (b == MARKER) {
            child.hash_pending = true;
            continue;
        }
        out += static_cast<char>(b);
    }
    note_own_text(out);
    const int rest = n - i;
    std::memmove(buffer + out.size(), buffer + i, static_cast<size_t>(rest));
    std::memcpy(buffer, out.data(), out.size());
    return static_cast<int>(out.size()) + rest;
}

// The external telnet program's output: "#...#" markers are cut out until something is typed,
// and its first 0x02 is a NUL.
int filter_external_child_output(uint8_t* buffer, int n) {
    int out = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b = buffer[i];
        if (child.output_seen && !child.typed) {
            if (b == MARKER) {
                child.inside_marker = !child.inside_marker;
                if (child.inside_marker) {
                    child.marker_length = 0;
                    child.marker[0] = 0;
                }
                continue;
            }
            if (child.inside_marker) {
                if (child.marker_length < CHILD_MARKER_MAX) {
                    child.marker[child.marker_length++] = static_cast<char>(b);
                    child.marker[child.marker_length] = 0;
                }
                continue;
            }
        }
        if (!child.start_mark_seen && b == SESSION_START_MARK) {
            b = 0;
            reset_term_mode(TM_NEWLINE);
            child.start_mark_seen = true;
        }
        buffer[out++] = b;
    }
    return out;
}

// The most host bytes a waiting send holds for the receive road.
constexpr size_t HELD_INPUT_MOST = 8 << 20;

// Where a transfer's send that waits for room reads the host: the socket, or the pipe from the
// program that carries the connection; -1 where a read may not be made between the writes (TLS
// records, NS/VT messages).
int held_input_descriptor(const SocketTable* table) {
    if (table->tls || table->nsvt)
        return -1;
    if (table->child_carried)
        return child.child_mode && child.pid > 0 ? child.out_pipe[0] : -1;
    return table->socket;
}

// Takes what the host has sent, as far as the bound allows; false once no more is to be taken
// during this send (the bound is reached, or the host ended its output). An end or an error is
// left where it is: the receive road finds it after the held bytes.
bool hold_host_input(SocketTable* table, int fd) {
    uint8_t chunk[16384];
    while (table->held_input.size() < HELD_INPUT_MOST) {
        const ssize_t n = table->child_carried ? ::read(fd, chunk, sizeof chunk)
                                               : table->ops.recv(fd, chunk, sizeof chunk, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            const int e = table->child_carried ? errno : table->ops.last_error();
            return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
        }
        table->held_input.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
    return false;
}

// Hands on held host bytes in place of a read.
int take_held_input(SocketTable* table, uint8_t* buffer, int size) {
    const size_t n = std::min(table->held_input.size(), static_cast<size_t>(size));
    std::memcpy(buffer, table->held_input.data(), n);
    table->held_input.erase(0, n);
    return static_cast<int>(n);
}

// Waits for room to write on fd: one step of at most SEND_WAIT_STEP_MS, then window events run.
// False once the send has waited SEND_TIMEOUT_MS. While *reading, the host's bytes are taken
// meanwhile (a transfer's send: a host that echoes the data stops reading once its own output
// finds no room, and would never make room for ours); *reading turns false once no more is to
// be taken.
bool wait_for_room(SocketTable* table, int fd, const Stopwatch& waited, bool* reading) {
    if (waited.elapsed_ms() >= SEND_TIMEOUT_MS)
        return false;
    const int in = *reading ? held_input_descriptor(table) : -1;
    pollfd p[2] = {{fd, POLLOUT, 0}, {in, POLLIN, 0}};
    nfds_t count = 1;
    if (in == fd)
        p[0].events |= POLLIN;
    else if (in >= 0)
        count = 2;
    table->ops.poll(p, count, SEND_WAIT_STEP_MS);
    if (in >= 0)
        *reading = hold_host_input(table, in);
    // The receive road stays out: a send can be running inside it.
    const bool was_busy = host_poll_busy();
    set_host_poll_busy(true);
    window_bridge().process_events(SEND_WAIT_STEP_MS);
    set_host_poll_busy(was_busy);
    return true;
}

// One write of a send: the count written, 0 when there is no room, -1 on an error (errno set).
ssize_t write_some(SocketTable* table, const uint8_t* bytes, int n) {
    if (table->child_carried) {
        const ssize_t r = ::write(child.in_pipe[1], bytes, static_cast<size_t>(n));
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        return r;
    }
    const ssize_t r = table->ops.send(table->socket, bytes, static_cast<size_t>(n), 0);
    if (r >= 0)
        return r;
    const int e = table->ops.last_error();
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == EINTR)
        return 0;
    errno = e;
    return -1;
}

int send_fd(SocketTable* table) {
    return table->child_carried ? child.in_pipe[1] : table->socket;
}

}  // namespace

static const ProcessStateReset reset_connection_core{&reset_child_state};

const char* get_child_marker_text() { return child.marker; }

bool is_ssh_question_input(const SocketTable* table) {
    return table && table->child_carried && table->security_type == SECURITY_SSH &&
           !child.start_mark_seen;
}

bool is_typed_input_secret() {
    const Session* session = get_current_session();
    return session && is_ssh_question_input(session->socket_table);
}

void child_tell_window_size(int columns, int rows) {
    if (child.pid <= 0 || child.size_pipe[1] < 0 || columns <= 0 || columns > 0xFFFF || rows <= 0 ||
        rows > 0xFFFF)
        return;
    if (columns == child.told_columns && rows == child.told_rows)
        return;
    const std::string record = std::to_string(columns) + " " + std::to_string(rows) + "\n";
    // A full pipe drops the record: the client reads what is there whenever it is signalled.
    if (::write(child.size_pipe[1], record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        return;
    child.told_columns = columns;
    child.told_rows = rows;
    kill(child.pid, SIGWINCH);
}

void set_system_telnet_program(const char* name) {
    child.telnet_in_use = name && name[0];
    child.telnet_program = child.telnet_in_use ? name : "";
}

void set_system_telnet_port(int port) { child.telnet_port = port < 0 ? -1 : port; }

bool system_telnet_in_use() { return child.telnet_in_use; }

void set_ssh_child_program(const char* path) { child.ssh_program = path ? path : ""; }

void set_local_user_lookup(LocalUserLookup lookup) { user_lookup = lookup; }

bool local_user_name(char* buffer, int size) {
    if (!buffer || size < 1)
        return false;
    buffer[0] = 0;
    return user_lookup ? user_lookup(buffer, size) : system_user_name(buffer, size);
}

const char* connection_refusal(Session* session, SocketTable* table) {
    if (!table)
        return nullptr;
    if (table->security_type == SECURITY_KERBEROS)
        return KERBEROS_NOT_SUPPORTED;
    if (table->security_type != SECURITY_SSH)
        return nullptr;
    if (child_kind(session, table) != ChildKind::ssh)
        return SSH_NOT_FOR_THIS_CONNECTION;
    if (child.ssh_program.empty())
        return SSH_CLIENT_MISSING;
    return nullptr;
}

// ---- Open and close.

int open_connection(Session* session, SocketTable* table, const void* owner, const char* host,
                    int port, int message) {
    if (!session || !table || !host)
        return 0;
    reset_term_mode(TM_NEWLINE);
    session_post_request(session, SM_SET_CONNECTION_PHASE, 1, 0);
    if (table->tls) {
        hook::ssl_call_free(table->tls);
        table->tls = nullptr;
    }
    table->window_size_disabled = true;
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (cls == class_ibm5250 && is_term_mode_on(TM_IBM_PRINTER_SESSION))
        session_post_request(session, SM_ADVANCED_PRINTER, 0,
                             reinterpret_cast<intptr_t>(&table->print_info));
    table->first_receive_pending = !table->tn3270e_allowed;
    table->send_error = 0;
    table->loss_reported = false;
    table->connect_failure_seen = false;
    ++session->socket_users;
    child.child_mode = false;
    note_connect_attempt(session, host, table->rlogin ? rlogin_port_of(session) : port);

    if (connection_refusal(session, table)) {
        --session->socket_users;
        return 0;
    }
    const ChildKind kind = child_kind(session, table);
    if (kind != ChildKind::none) {
        if (!start_child(session, table, kind, host, port)) {
            --session->socket_users;
            return 0;
        }
        table->owner = owner;
        table->message = message;
        session_post_request(session, SM_SET_CONNECTION_PHASE, 2, 0);
        return 1;
    }

    const SocketOps& ops = table->ops;
    uint32_t address = ops.inet_addr(host);
    if (address == INADDR_NONE) {
        uint8_t bytes[4];
        if (const int code = ops.resolve(host, bytes)) {
            note_connect_resolver_error(session, code);
            --session->socket_users;
            return 0;
        }
        std::memcpy(&address, bytes, 4);
    }
    std::memcpy(session->host_address, &address, 4);
    table->receive_state = RECEIVE_STATE_CONNECTING;
    table->socket = ops.socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (table->socket < 0) {
        note_connect_system_error(session, ops.last_error());
        --session->socket_users;
        return 0;
    }
    // Keys and negotiation answers are small writes that must not wait for the host's
    // acknowledgement of the previous one: a host that starts its login on our answers would
    // otherwise read a window size that is still on its way.
    const int no_delay = 1;
    setsockopt(table->socket, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    // A telnet server marks a flush of its output (after Ctrl+C, or a program on the host that
    // ended and cleared its terminal) with IAC DM sent as urgent data. Kept in line, the DM ends
    // its IAC as the telnet receiver expects; taken out of line, the IAC would vanish or swallow
    // the next byte of the host's output. rlogin's urgent bytes are its control bytes, read apart
    // from the data.
    if (!table->rlogin) {
        const int inline_urgent = 1;
        setsockopt(table->socket, SOL_SOCKET, SO_OOBINLINE, &inline_urgent, sizeof inline_urgent);
    }
    auto fail = [&]() {
        note_connect_system_error(session, ops.last_error());
        hook::host_descriptor_closing(table->socket);
        ops.close(table->socket);
        table->socket = -1;
        --session->socket_users;
        return 0;
    };
    if (table->rlogin) {
        port = rlogin_port_of(session);
        // rlogin servers trust only clients on a reserved port.
        bool bound = false;
        for (int local = RESERVED_PORT_HIGH; local >= RESERVED_PORT_LOW && !bound; --local) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = ops.host_to_net16(static_cast<uint16_t>(local));
            a.sin_addr.s_addr = INADDR_ANY;
            if (ops.bind(table->socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                bound = true;
            else if (ops.last_error() != EADDRINUSE)
                break;
        }
        if (!bound) {
            const int error = ops.last_error();
            if (error == EACCES || error == EPERM)
                note_connect_no_reserved_port(session);
            return fail();
        }
    }
    session_post_request(session, SM_SET_CONNECTION_PHASE, 2, 0);
    int on = 1;
    ops.ioctl(table->socket, FIONBIO, &on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ops.host_to_net16(static_cast<uint16_t>(port));
    std::memcpy(&to.sin_addr.s_addr, session->host_address, 4);
    const int r = ops.connect(table->socket, reinterpret_cast<sockaddr*>(&to), sizeof to);
    table->receive_state = 0;
    table->owner = owner;
    table->message = message;
    if (r == 0 || ops.last_error() == EAGAIN || ops.last_error() == EINPROGRESS) {
        session_post_request(session, SM_SET_CONNECTION_PHASE, 2, 0);
        window_bridge().start_connect_timer();
        return 1;
    }
    return fail();
}

int connection_established(Session* session, SocketTable* table, const char*) {
    if (!session || !table)
        return 4;
    // A TLS connection goes on only once the TLS layer has established it and its certificate
    // was accepted; the layer closes it otherwise.
    if (table->security_type == SECURITY_SSL) {
        const int r = ssl_connection_step(session, table);
        if (r != 0)
            return r;
    } else {
        // The TCP connection is made: a host that waits for the client to speak first is not
        // a connect that timed out.
        window_bridge().stop_connect_timer();
    }
    session_post_request(session, SM_SET_CONNECTION_PHASE, 3, 0);
    if (table->nsvt) {
        table->binary_receive = true;
        table->binary_send = true;
    }
    const char* term = hook::terminal_type_name(
        session, table->terminal_override ? table->terminal_override_text : "");
    if (!term)
        term = "";
    if (table->rlogin) {
        // NUL, local user, remote user and terminal/speed, each ended by a NUL.
        std::string hello(1, '\0');
        char user[256];
        local_user_name(user, sizeof user);
        hello += user;
        hello += '\0';
        hello += get_session_string(session, CS_USER_NAME);
        hello += '\0';
        hello += term;
        hello += "/9600";
        hello += '\0';
        hook::telnet_send(session, table, reinterpret_cast<const uint8_t*>(hello.data()),
                          static_cast<int>(hello.size()), 0);
        table->binary_receive = true;
    } else if (!table->nsvt && get_term_mode(TM_EMULATION_CLASS) == class_tandem) {
        static const uint8_t opening[] = {IAC, 253, 3, IAC, 251, 24, IAC, 251, 31, IAC, 251, 34};
        hook::telnet_send(session, table, opening, sizeof opening, WRITE_NO_IAC_DOUBLING);
    }
    open_byte_trace(table);
    return 3;
}

int rlogin_send_window_size(Session* session, SocketTable* table) {
    if (!session || !table || !table->rlogin || !table->rlogin_window_asked ||
        !table->window_size_wanted)
        return 0;
    auto clamp16 = [](intptr_t v) { return static_cast<int>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    const int rows = clamp16(session_post_request(session, SM_GET_ROWS, 0, 0));
    const int cols = clamp16(session_post_request(session, SM_GET_COLS, 0, 0));
    if (rows == 0 || cols == 0)
        return 0;
    // FF FF 's' 's', then rows, columns and the two pixel sizes (none), 16 bits each, high byte
    // first.
    const uint8_t message[12] = {0xFF, 0xFF, 's', 's',
                                 static_cast<uint8_t>(rows >> 8), static_cast<uint8_t>(rows),
                                 static_cast<uint8_t>(cols >> 8), static_cast<uint8_t>(cols),
                                 0, 0, 0, 0};
    return send_to_host(session, table, message, sizeof message) == sizeof message ? 1 : 0;
}

int close_connection(Session* session, SocketTable* table) {
    reset_term_mode(TM_NEWLINE);
    if (!table)
        return 0;
    if (table->trace) {
        delete table->trace;
        table->trace = nullptr;
    }
    if (table->child_carried) {
        end_child();
        child.child_mode = false;
        clear_child_output_flags();
        leave_child_text_modes();
    } else if (table->socket >= 0) {
        const SocketOps& ops = table->ops;
        linger l{1, 0};
        ops.setsockopt(table->socket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        if (table->tls) {
            hook::ssl_call_free(table->tls);
            table->tls = nullptr;
        }
        if (!std::getenv("MV_DONT_SHUTDOWN"))
            ops.shutdown(table->socket, SHUT_RDWR);
        hook::host_descriptor_closing(table->socket);
        ops.close(table->socket);
        table->socket = -1;
    }
    if (session && !std::getenv("MV_DONT_CLEANUP") && session->socket_users > 0)
        --session->socket_users;
    return 0;
}

// ---- Sending.

namespace {

// How a write of all the bytes ended.
enum class Written { whole, stalled, failed };

// Writes the bytes whole, waiting for room; *sent counts what went. A transfer's write that finds
// no room for the whole wait has stalled; any other such write, and a write that fails, fail
// the connection (send_error set), as does a connection closed while the write waited.
Written write_whole(Session* session, SocketTable* table, const uint8_t* bytes, int length,
                    int* sent) {
    const bool secret = is_ssh_question_input(table);
    bool reading = session->transfer_writing;
    Stopwatch waited;
    *sent = 0;
    while (*sent < length) {
        const int fd = send_fd(table);
        if (fd < 0 || table->release_pending)
            return Written::failed;
        const ssize_t n = write_some(table, bytes + *sent, length - *sent);
        if (n < 0) {
            table->send_error = errno ? errno : EIO;
            trace_text(table, "(%d)", table->send_error);
            return Written::failed;
        }
        if (n == 0) {
            if (wait_for_room(table, fd, waited, &reading))
                continue;
            if (session->transfer_writing)
                return Written::stalled;
            table->send_error = ETIMEDOUT;
            trace_text(table, "(%d)", table->send_error);
            return Written::failed;
        }
        if (table->child_carried && child.output_seen)
            child.typed = true;
        if (!secret)
            hook::tcpip_log_data(bytes + *sent, static_cast<int>(n), DATA_SENT);
        trace_bytes(table, "(%d)(", bytes + *sent, static_cast<int>(n), secret);
        *sent += static_cast<int>(n);
        waited.restart();
    }
    return Written::whole;
}

// Writes the rest of a stalled transfer's send, then the bytes. A send of which some went has
// been taken: the rest of it is kept for the next send, so that no send is cut or goes twice. A
// send of which nothing went (its turn never came, or the host took nothing) is refused whole.
Written write_after_unsent(Session* session, SocketTable* table, const uint8_t* bytes,
                           int length) {
    int sent = 0;
    if (!table->unsent.empty()) {
        std::string earlier;
        earlier.swap(table->unsent);
        const Written w =
            write_whole(session, table, reinterpret_cast<const uint8_t*>(earlier.data()),
                        static_cast<int>(earlier.size()), &sent);
        if (w == Written::stalled)
            table->unsent.assign(earlier, static_cast<size_t>(sent), std::string::npos);
        if (w != Written::whole)
            return w;
    }
    const Written w = write_whole(session, table, bytes, length, &sent);
    if (w != Written::stalled || sent == 0)
        return w;
    table->unsent.assign(reinterpret_cast<const char*>(bytes) + sent,
                         static_cast<size_t>(length - sent));
    return Written::whole;
}

}  // namespace

int send_to_host(Session* session, SocketTable* table, const uint8_t* bytes, int length) {
    if (!session || !table)
        return -1;
    if (table->holding_replies && length > 0) {
        table->held_replies.append(reinterpret_cast<const char*>(bytes),
                                   static_cast<size_t>(length));
        return length;
    }
    trace_text(table, "(S %d)", length);
    if (table->send_depth > 0) {
        // Window events that ran while a send waited for room want to send too; their bytes
        // would land inside the waiting ones. They are refused (and not counted as sent).
        return 0;
    }
    if (table->send_error)
        return -1;
    ++table->send_depth;
    const Written w = write_after_unsent(session, table, bytes, length);
    if (w == Written::stalled)
        session->transfer_write_stalled = true;
    --table->send_depth;
    if (table->release_pending && table->send_depth == 0) {
        table->release_pending = false;
        delete_socket_table(table);
        return -1;
    }
    if (w != Written::whole)
        return -1;
    session_keepalive_timer(session, 1);
    return length;
}

// ---- Receiving.

namespace {

// Steps after a read: the telnet receiver, the record indicator, the device-rejected event.
void send_held_replies(Session* session, SocketTable* table) {
    table->holding_replies = false;
    if (table->held_replies.empty())
        return;
    std::string replies;
    replies.swap(table->held_replies);
    send_to_host(session, table, reinterpret_cast<const uint8_t*>(replies.data()),
                 static_cast<int>(replies.size()));
}

int process_received(Session* session, SocketTable* table, uint8_t* buffer, int size, int count,
                     int* record) {
    if (count >= 1 && !table->nsvt) {
        if (table->child_carried && table->security_type == SECURITY_SSH) {
            table->pending_length = 0;
            table->position = 0;
        } else {
            if (count < size)
                buffer[count] = 0;
            table->holding_replies = true;
            count = hook::telnet_receive(session, table, buffer, count);
            // The table is gone with a connection closed meanwhile, and its answers with it.
            if (!is_session_connected(session) || session->socket_table != table)
                return 0;
            send_held_replies(session, table);
            if (!is_session_connected(session))
                return 0;
            if (table->record_complete) {
                if (record)
                    *record = table->nvt_record ? (table->character_mode ? 3 : 2) : 1;
            } else if (count >= 1 && !table->tn3270e_active && !table->binary_send && record) {
                if (!session->printer_session)
                    *record = table->character_mode ? 3 : 2;
                else if (get_term_mode(TM_EMULATION_CLASS) == class_ibm5250)
                    *record = 3;
            }
            if (count >= 1)
                session->hosts.pool = 0;
        }
    }
    if (table->device_rejected) {
        table->device_rejected = false;
        if (get_term_mode(TM_EMULATION_CLASS) == class_ibm3270)
            return -23;
    }
    return count;
}

// rlogin servers send their control bytes as TCP urgent data, out of the stream. The only one
// a client answers is 0x80: the server wants the window size, now and after every change.
constexpr uint8_t RLOGIN_WINDOW_REQUEST = 0x80;

void take_rlogin_urgent_byte(Session* session, SocketTable* table) {
    pollfd p{table->socket, POLLPRI, 0};
    if (table->ops.poll(&p, 1, 0) != 1 || !(p.revents & POLLPRI))
        return;
    uint8_t control = 0;
    if (table->ops.recv(table->socket, &control, 1, MSG_OOB) != 1)
        return;
    if ((control & RLOGIN_WINDOW_REQUEST) && !table->rlogin_window_asked) {
        table->rlogin_window_asked = true;
        rlogin_send_window_size(session, table);
    }
}

// The state of a non-blocking connect: 0 still connecting, 1 connected, -1 failed (with the
// error number in *error).
int connect_state(SocketTable* table, int* error) {
    *error = 0;
    pollfd p{table->socket, POLLOUT, 0};
    const int r = table->ops.poll(&p, 1, 0);
    if (r == 0 || (r < 0 && table->ops.last_error() == EINTR))
        return 0;
    if (r < 0) {
        *error = table->ops.last_error();
        return -1;
    }
    socklen_t length = sizeof *error;
    if (table->ops.getsockopt(table->socket, SOL_SOCKET, SO_ERROR, error, &length) != 0) {
        *error = table->ops.last_error();
        return -1;
    }
    return *error == 0 ? 1 : -1;
}

int read_child(Session* session, SocketTable* table, uint8_t* buffer, int size) {
    if (child.leave_child_modes_pending)
        leave_child_text_modes();
    if (!child.after_mark.empty()) {
        const int n = std::min(size, static_cast<int>(child.after_mark.size()));
        std::memcpy(buffer, child.after_mark.data(), static_cast<size_t>(n));
        child.after_mark.erase(0, static_cast<size_t>(n));
        return n;
    }
    // Room for a "#" the SSH child's filter held from the previous read.
    const bool keep_room = child.ssh && !child.start_mark_seen && size > 1;
    const int room = keep_room ? size - 1 : size;
    const ssize_t n = table->held_input.empty()
                          ? ::read(child.out_pipe[0], buffer, static_cast<size_t>(room))
                          : take_held_input(table, buffer, room);
    if (n < 0) {
        if (child_has_ended())
            child_ended(session);
        return 0;
    }
    if (n == 0) {
        // End of the output: the child is gone (or has shut its output, which ends it too).
        child_ended(session);
        return 0;
    }
    if (!child.output_seen) {
        child.output_seen = true;
        session_queue_event(session, EVENT_CONNECTED);
        enter_child_text_modes();
    }
    if (child.ssh)
        return filter_ssh_child_output(buffer, static_cast<int>(n));
    return filter_external_child_output(buffer, static_cast<int>(n));
}

}  // namespace

int host_data_descriptor(const SocketTable* table) {
    if (!table)
        return -1;
    if (table->child_carried)
        return child.child_mode && child.pid > 0 ? child.out_pipe[0] : -1;
    return table->socket;
}

bool wait_for_host_data(SocketTable* table, int timeout_ms) {
    if (!table || table->pending_length > 0 || !table->held_input.empty() || table->tls ||
        table->nsvt)
        return false;
    pollfd p{-1, POLLIN, 0};
    if (table->child_carried) {
        if (!child.child_mode || child.pid <= 0 || child.out_pipe[0] < 0)
            return false;
        p.fd = child.out_pipe[0];
        ::poll(&p, 1, timeout_ms);
        return true;
    }
    if (table->socket < 0)
        return false;
    p.fd = table->socket;
    table->ops.poll(&p, 1, timeout_ms);
    return true;
}

int receive_from_host(Session* session, SocketTable* table, uint8_t* buffer, int size,
                      int* record) {
    if (record)
        *record = 0;
    if (!session || !table || !buffer)
        return 0;
    if (table->first_receive_pending) {
        table->first_receive_pending = false;
        if (get_term_mode(TM_EMULATION_CLASS) == class_ibm3270)
            return HOST_EVENT_ERASE_DEFAULT;
    }
    if (size <= 0)
        return 0;
    if (table->pending_length > 0)
        return process_received(session, table, buffer, size, table->pending_length, record);

    const bool via_child = table->child_carried;
    const bool ssh_child = via_child && table->security_type == SECURITY_SSH;
    if (!ssh_child && !session->hosts.retry_stop) {
        // The connect has not been finished yet.
        if (via_child) {
            // The external program has no socket to wait for.
            session_queue_event(session, EVENT_CONNECTED);
            return 0;
        }
        if (table->connect_failure_seen)
            return 0;
        int error = 0;
        const int state = connect_state(table, &error);
        if (state == 0)
            return 0;
        if (state < 0) {
            note_connect_system_error(session, error ? error : EIO);
            table->connect_failure_seen = true;
            window_bridge().stop_connect_timer();
            window_bridge().post_connect_event();
            return 0;
        }
        session_queue_event(session, EVENT_CONNECTED);
        return 0;
    }
    if (session->hosts.retry_stop && table->handshake_pending) {
        session_queue_event(session, EVENT_CONNECTED);
        return 0;
    }

    if (table->rlogin && !via_child)
        take_rlogin_urgent_byte(session, table);
    int count;
    if (via_child) {
        // A child that has ended has been reported; nothing more is read.
        if (!child.child_mode || child.pid <= 0)
            return 0;
        count = read_child(session, table, buffer, size);
    } else if (!table->held_input.empty()) {
        count = take_held_input(table, buffer, size);
    } else {
        count = static_cast<int>(table->ops.recv(table->socket, buffer, static_cast<size_t>(size), 0));
    }
    if (count >= 1) {
        if (window_bridge().is_connect_pending()) {
            window_bridge().stop_connect_timer();
            if (!session->hosts.retry_stop)
                session_queue_event(session, EVENT_CONNECTED);
        }
        hook::tcpip_log_data(buffer, count, DATA_RECEIVED);
        trace_bytes(table, "(R %d)(", buffer, count, false);
    }
    if (!table->nsvt)
        table->pending_length = count < 1 ? 0 : count;
    if (!via_child && count <= 0) {
        if (count == 0)
            return -1;  // the peer closed the connection
        const int e = table->ops.last_error();
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == ENOBUFS ||
            e == ENOTCONN || e == EINTR)
            return 0;
        if (regular_file_exists(DISCONNECT_CODE_FILE)) {
            char text[64];
            std::snprintf(text, sizeof text, trToBuffer("Disconnect code: %d"), e);
            comm_notice_box(session, text);
        }
        return -1 - e;
    }
    return process_received(session, table, buffer, size, count, record);
}
