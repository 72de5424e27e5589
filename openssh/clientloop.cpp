#include "openssh/clientloop.h"

#include <signal.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "openssh/channels.h"
#include "openssh/compat.h"
#include "openssh/dispatch.h"
#include "openssh/forward.h"
#include "openssh/kex.h"
#include "openssh/mux.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/readpass.h"
#include "openssh/session_setup.h"
#include "openssh/ssh_main.h"
#include "openssh/tty_raw.h"
#include "openssh/tty_raw.h"
#include "openssh/ssh_messages.h"
#include "openssh/sshconnect.h"

const char* const ESCAPE_HELP_TEXT =
    "%c?\r\nSupported escape sequences:\r\n"
    "  %c.  - terminate connection (and any multiplexed sessions)\r\n"
    "  %cB  - send a BREAK to the remote system\r\n"
    "  %cC  - open a command line\r\n"
    "  %cR  - Request rekey (SSH protocol 2 only)\r\n"
    "  %c^Z - suspend ssh\r\n"
    "  %c#  - list forwarded connections\r\n"
    "  %c&  - background ssh (when waiting for connections to terminate)\r\n"
    "  %c?  - this message\r\n"
    "  %c%c  - send the escape character by typing it twice\r\n"
    "(Note that escapes are only recognized immediately after newline.)\r\n";

namespace {

constexpr int CONNECTION_READ_MAX = 8192;
constexpr uint32_t BREAK_LENGTH_MS = 1000;
constexpr int CTRL_Z = 26;

const char* const MUX_ESCAPE_HELP_TEXT =
    "%c?\r\nSupported escape sequences:\r\n"
    "  %c.  - terminate session\r\n"
    "  %cB  - send a BREAK to the remote system\r\n"
    "  %cC  - open a command line\r\n"
    "  %cR  - Request rekey (SSH protocol 2 only)\r\n"
    "  %c#  - list forwarded connections\r\n"
    "  %c?  - this message\r\n"
    "  %c%c  - send the escape character by typing it twice\r\n"
    "(Note that escapes are only recognized immediately after newline.)\r\n";

struct EscapeFilterState {
    int escape_pending;
    int escape_char;
};

struct ChannelReplyExpectation {
    char* label;
    int close_on_failure;
};

struct GlobalReplyExpectation {
    GlobalConfirmFn callback;
    void* context;
    int ref_count;
    GlobalReplyExpectation* next;
};

volatile int g_quit_pending = 0;  // also the dispatcher's stop flag
volatile sig_atomic_t g_received_signal = 0;
volatile sig_atomic_t g_received_window_change = 0;
int g_session_closed = 0;
int g_need_rekeying = 0;
int g_exit_status = -1;
int g_session_ident = -1;
int g_escape_pending = 0;
int g_last_was_cr = 1;
int g_escape_char = '~';
int g_connection_in = -1;
int g_connection_out = -1;
char* g_host = nullptr;
int g_no_shell = 0;
SshBuffer g_stdin_buffer;
SshBuffer g_stdout_buffer;
SshBuffer g_stderr_buffer;
GlobalReplyExpectation* g_global_replies = nullptr;

void quit() {
    g_quit_pending = 1;
}

bool quitting() {
    return g_quit_pending != 0;
}

extern "C" void signal_handler(int sig) {
    g_received_signal = sig;
    g_quit_pending = 1;
}

extern "C" void window_change_handler(int) {
    g_received_window_change = 1;
}

void append_text(SshBuffer* buffer, const char* text) {
    buffer_add(buffer, text, static_cast<uint32_t>(std::strlen(text)));
}

void append_format(SshBuffer* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(SshBuffer* buffer, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    append_text(buffer, text);
}

bool is_mux_client(const SshChannel* c) {
    return c != nullptr && c->control_fd != -1 && c->ext_use == CHAN_EXTENDED_WRITE;
}

bool input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

void client_channel_closed(int id, void*) {
    channel_cancel_cleanup(id);
    g_session_closed = 1;
    tty_raw_leave();
}

void free_escape_filter(int, void* context) {
    xfree_if_set(context);
}

// Writes the whole buffer to `fd`, waiting while the descriptor is full.
void drain_to(SshBuffer* buffer, int fd, const char* complaint) {
    while (buffer_length(buffer) > 0) {
        const size_t n = atomic_io(ATOMIC_WRITE, fd, buffer_data(buffer), buffer_length(buffer));
        if (n < 1) {
            log_error("%s", complaint);
            buffer_reset(buffer);
            return;
        }
        buffer_consume(buffer, static_cast<uint32_t>(n));
    }
}

// The server's answer to a cancelled remote forward.
void remote_cancel_replied(int type, uint32_t, void* context) {
    const int port = static_cast<int>(reinterpret_cast<intptr_t>(context));
    if (type == SSH2_MSG_REQUEST_SUCCESS)
        log_info("Canceled forwarding of remote port %d.", port);
    else
        log_info("The server did not cancel the forwarding of remote port %d.", port);
}

// The server's answer to a remote forward asked for on the command line.
void remote_forward_replied_to_command(int type, uint32_t, void* context) {
    const int port = static_cast<int>(reinterpret_cast<intptr_t>(context));
    if (type == SSH2_MSG_REQUEST_SUCCESS)
        log_info("Forwarding remote port %d.", port);
    else
        log_info("Warning: remote port forwarding failed for listen port %d", port);
}

void process_cmdline() {
    tty_raw_leave();
    const SshSignalHandler previous = set_signal_handler(SIGINT, SIG_IGN);
    char* line = prompt_passphrase("\r\nssh> ", RP_ECHO);
    const ClientOptions& options = client_options();
    char* s = line;
    while (std::isspace(static_cast<unsigned char>(*s)))
        s++;
    if (*s == '-')
        s++;
    bool cancel = false;
    bool local = false;
    bool remote = false;
    if (*s == '\0') {
        // nothing asked
    } else if (*s == '!' && options.permit_local_command) {
        s++;
        run_local_command(s);
    } else if (*s == '?' || *s == 'h' || *s == 'H') {
        log_info("Commands:");
        log_info("      -L[bind_address:]port:host:hostport    Request local forward");
        log_info("      -R[bind_address:]port:host:hostport    Request remote forward");
        log_info("      -KR[bind_address:]port                 Cancel remote forward");
        if (options.permit_local_command)
            log_info("      !args                                  Execute local command");
    } else {
        if (*s == 'K') {
            cancel = true;
            s++;
        }
        if (*s == 'L') {
            local = true;
        } else if (*s == 'R') {
            remote = true;
        } else {
            log_info("Invalid command.");
        }
        if (local && cancel) {
            log_info("Not supported.");
        } else if (local || remote) {
            s++;
            while (std::isspace(static_cast<unsigned char>(*s)))
                s++;
            if (cancel) {
                char* cursor = s;
                char* first = split_host_port(&cursor);
                const int port = cursor != nullptr ? parse_port(cursor) : parse_port(first != nullptr ? first : "");
                if (port <= 0) {
                    log_info("Bad forwarding close port");
                } else {
                    char* address = cursor != nullptr && first != nullptr ? strip_host_brackets(first) : nullptr;
                    if (channel_request_rforward_cancel(address, port) != 0)
                        log_info("No remote forward of port %d%s%s was asked for; nothing to cancel.", port,
                                 address != nullptr ? " on " : "", address != nullptr ? address : "");
                    else
                        client_register_global_confirm(remote_cancel_replied,
                                                       reinterpret_cast<void*>(static_cast<intptr_t>(port)));
                }
            } else {
                ForwardSpec forward {};
                if (!parse_forward_spec(&forward, s)) {
                    log_info("Bad forwarding specification.");
                } else {
                    if (local) {
                        const bool done = setup_local_forward(forward.listen_host, forward.listen_port,
                                                              forward.connect_host, forward.connect_port,
                                                              options.gateway_ports) != 0;
                        log_info(done ? "Forwarding port." : "Port forwarding failed.");
                    } else if (channel_request_remote_forwarding(forward.listen_host, forward.listen_port,
                                                                 forward.connect_host, forward.connect_port) != 0) {
                        log_info("Port forwarding failed.");
                    } else {
                        // Whether the server listens is known from its answer.
                        client_register_global_confirm(
                            remote_forward_replied_to_command,
                            reinterpret_cast<void*>(static_cast<intptr_t>(forward.listen_port)));
                    }
                }
                xfree_if_set(forward.listen_host);
                xfree_if_set(forward.connect_host);
            }
        }
    }
    set_signal_handler(SIGINT, previous);
    tty_raw_enter();
    if (line != nullptr) {
        std::memset(line, 0, std::strlen(line));
        xfree_if_set(line);
    }
}

// The escape followed by Ctrl-Z or '&' where they cannot work: a multiplexed session, or an
// input that is no terminal (nothing would continue a stopped client behind the emulator, and
// a background client would keep the emulator's pipes).
bool escape_not_available(SshChannel* c, SshBuffer* local_err, int escape, int ch) {
    const char* shown = ch == CTRL_Z ? "^Z" : "&";
    if (is_mux_client(c)) {
        append_format(local_err, "%c%s escape not available to multiplexed sessions\r\n", escape, shown);
        return true;
    }
    if (!input_is_terminal()) {
        append_format(local_err, "%c%s escape not available when input is not a terminal\r\n", escape, shown);
        return true;
    }
    return false;
}

void send_break(int id) {
    channel_request_start(id, "break", 0);
    packet_add_u32(BREAK_LENGTH_MS);
    packet_finish();
}

}  // namespace

void client_loop_configure(const char* host, int no_shell) {
    xfree_if_set(g_host);
    g_host = xstrcopy(host != nullptr ? host : "");
    g_no_shell = no_shell;
}

const char* client_loop_host() {
    return g_host != nullptr ? g_host : "";
}

void client_install_escape_filter(int id, int escape_char) {
    EscapeFilterState* state = static_cast<EscapeFilterState*>(xcalloc(1, sizeof(EscapeFilterState)));
    state->escape_pending = 0;
    state->escape_char = escape_char;
    channel_register_filter(id, session_escape_filter, nullptr, free_escape_filter, state);
}

void client_register_global_confirm(GlobalConfirmFn callback, void* context) {
    GlobalReplyExpectation* last = g_global_replies;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    if (last != nullptr && last->callback == callback && last->context == context) {
        if (++last->ref_count >= 2147483647)
            ssh_fatal("%s: last_gc->ref_count = %d", "client_register_global_confirm", last->ref_count);
        return;
    }
    GlobalReplyExpectation* entry = static_cast<GlobalReplyExpectation*>(xcalloc(1, sizeof *entry));
    entry->callback = callback;
    entry->context = context;
    entry->ref_count = 1;
    if (last == nullptr)
        g_global_replies = entry;
    else
        last->next = entry;
}

void handle_global_request_reply(int type, uint32_t sequence_number, void*) {
    GlobalReplyExpectation* entry = g_global_replies;
    if (entry == nullptr)
        return;
    if (entry->callback != nullptr)
        entry->callback(type, sequence_number, entry->context);
    if (--entry->ref_count <= 0) {
        g_global_replies = entry->next;
        xfree_if_set(entry);
    }
    keepalive_misses = 0;
}

void client_input_global_request(int, uint32_t, void*) {
    char* rtype = packet_take_string(nullptr);
    const int want_reply = packet_take_byte();
    log_debug1("client_input_global_request: rtype %s want_reply %d", rtype, want_reply);
    if (want_reply) {
        packet_begin(SSH2_MSG_REQUEST_FAILURE);
        packet_finish();
        packet_flush_wait();
    }
    xfree_if_set(rtype);
}

void client_input_channel_req(int, uint32_t, void*) {
    const int id = static_cast<int>(packet_take_u32());
    char* rtype = packet_take_string(nullptr);
    const int reply = packet_take_byte();
    log_debug1("client_input_channel_req: channel %d rtype %s reply %d", id, rtype, reply);
    int success = 0;
    SshChannel* c = nullptr;
    if (id == -1) {
        log_error("client_input_channel_req: request for channel -1");
    } else if ((c = channel_find_public(id)) == nullptr) {
        log_error("client_input_channel_req: channel %d: unknown channel", id);
    } else if (std::strcmp(rtype, "eow@openssh.com") == 0) {
        packet_check_end();
        chan_peer_eow(c);
    } else if (std::strcmp(rtype, "exit-status") == 0 && packet_bytes_left() < 4) {
        // A status without its value says nothing: the request is refused and the session goes on
        // to its close.
        log_debug1("client_input_channel_req: channel %d: exit-status without a status", id);
    } else if (std::strcmp(rtype, "exit-status") == 0) {
        const uint32_t status = packet_take_u32();
        if (id == g_session_ident) {
            success = 1;
            g_exit_status = static_cast<int>(status);
        } else if (c->control_fd != -1) {
            success = 1;
            atomic_io(ATOMIC_WRITE, c->control_fd, const_cast<uint32_t*>(&status), sizeof status);
        } else {
            log_error("client_input_channel_req: unexpected channel %d", id);
        }
        packet_check_end();
    }
    if (reply) {
        packet_begin(success ? SSH2_MSG_CHANNEL_SUCCESS : SSH2_MSG_CHANNEL_FAILURE);
        packet_add_u32(c != nullptr ? static_cast<uint32_t>(c->peer_id) : static_cast<uint32_t>(id));
        packet_finish();
    }
    xfree_if_set(rtype);
}

void expect_channel_request_reply(int id, const char* label, int close_on_failure) {
    ChannelReplyExpectation* expectation =
        static_cast<ChannelReplyExpectation*>(xcalloc(1, sizeof(ChannelReplyExpectation)));
    expectation->label = xstrcopy(label);
    expectation->close_on_failure = close_on_failure;
    channel_register_expect(id, report_channel_request_reply,
                            [](SshChannel*, void* context) {
                                ChannelReplyExpectation* e = static_cast<ChannelReplyExpectation*>(context);
                                xfree_if_set(e->label);
                                xfree_if_set(e);
                            },
                            expectation);
}

void report_channel_request_reply(int type, SshChannel* c, void* context) {
    ChannelReplyExpectation* e = static_cast<ChannelReplyExpectation*>(context);
    if (type == SSH2_MSG_CHANNEL_SUCCESS) {
        log_debug2("%s request accepted on channel %d", e->label, c->local_id);
        if (e->close_on_failure && c->local_id == g_session_ident)
            channel_session_started(c->local_id);
    } else if (type == SSH2_MSG_CHANNEL_FAILURE) {
        char message[256];
        if (is_mux_client(c) && log_current_level() >= LOG_LEVEL_ERROR)
            std::snprintf(message, sizeof message, "%s request failed\r\n", e->label);
        else
            std::snprintf(message, sizeof message, "%s request failed on channel %d", e->label, c->local_id);
        if (e->close_on_failure && c->local_id == g_session_ident)
            ssh_fatal("%s", message);
        if (is_mux_client(c))
            append_text(&c->extended, message);
        else
            log_error("%s", message);
        if (e->close_on_failure) {
            chan_read_failed(c);
            chan_write_failed(c);
        }
    }
    xfree_if_set(e->label);
    xfree_if_set(e);
}

int session_escape_filter(SshChannel* c, char* data, int length) {
    if (c->ext_use != CHAN_EXTENDED_WRITE)
        return 0;
    return handle_escape_sequences(c, &c->input, &c->output, &c->extended, data, length);
}

int handle_escape_sequences(SshChannel* c, SshBuffer* to_server, SshBuffer* local_out, SshBuffer* local_err,
                            const char* data, int length) {
    EscapeFilterState* state = c != nullptr ? static_cast<EscapeFilterState*>(c->filter_context) : nullptr;
    int* pending = state != nullptr ? &state->escape_pending : &g_escape_pending;
    const int escape = state != nullptr ? state->escape_char : g_escape_char;
    int added = 0;
    for (int i = 0; i < length; i++) {
        const int ch = static_cast<unsigned char>(data[i]);
        if (*pending) {
            *pending = 0;
            switch (ch) {
            case '.':
                append_format(local_err, "%c.\r\n", escape);
                if (is_mux_client(c)) {
                    chan_read_failed(c);
                    chan_write_failed(c);
                    return 0;
                }
                quit();
                return -1;
            case 'B':
                append_format(local_err, "%cB\r\n", escape);
                send_break(g_session_ident);
                continue;
            case 'R':
                if (peer_compat_flags & COMPAT_NO_REKEY)
                    log_info("Server does not support re-keying");
                else
                    g_need_rekeying = 1;
                continue;
            case CTRL_Z:
                if (escape_not_available(c, local_err, escape, ch))
                    continue;
                append_format(local_err, "%c^Z [suspend ssh]\r\n", escape);
                drain_to(local_out, STDOUT_FILENO, "Write failed flushing stdout buffer.");
                drain_to(local_err, STDERR_FILENO, "Write failed flushing stderr buffer.");
                tty_raw_leave();
                kill(getpid(), SIGTSTP);
                g_received_window_change = 1;
                tty_raw_enter();
                continue;
            case '&':
                if (escape_not_available(c, local_err, escape, ch))
                    continue;
                tty_raw_leave();
                channel_close_listeners();
                append_format(local_err, "%c& [backgrounded]\n", escape);
                {
                    const pid_t pid = fork();
                    if (pid < 0) {
                        log_error("fork: %.100s", std::strerror(errno));
                        continue;
                    }
                    if (pid != 0)
                        ssh_child_exit(0);
                }
                buffer_put_byte(to_server, 4);
                return -1;
            case '?': {
                char help[1024];
                if (is_mux_client(c))
                    std::snprintf(help, sizeof help, MUX_ESCAPE_HELP_TEXT, escape, escape, escape, escape, escape,
                                  escape, escape, escape, escape);
                else
                    std::snprintf(help, sizeof help, ESCAPE_HELP_TEXT, escape, escape, escape, escape, escape,
                                  escape, escape, escape, escape, escape, escape);
                append_text(local_err, help);
                continue;
            }
            case '#': {
                append_format(local_err, "%c#\r\n", escape);
                char* listing = channel_open_message();
                append_text(local_err, listing);
                xfree_if_set(listing);
                continue;
            }
            case 'C':
                process_cmdline();
                continue;
            default:
                if (ch != escape) {
                    buffer_put_byte(to_server, static_cast<uint8_t>(escape));
                    added++;
                }
                break;
            }
        } else if (g_last_was_cr && ch == escape) {
            *pending = 1;
            continue;
        }
        g_last_was_cr = ch == '\r' || ch == '\n';
        buffer_put_byte(to_server, static_cast<uint8_t>(ch));
        added++;
    }
    return added;
}

void client_install_session_handlers() {
    dispatch_fill(dispatch_protocol_error);
    kex_install_handlers();
    dispatch_set_handler(SSH2_MSG_GLOBAL_REQUEST, client_input_global_request);
    dispatch_set_handler(SSH2_MSG_REQUEST_SUCCESS, handle_global_request_reply);
    dispatch_set_handler(SSH2_MSG_REQUEST_FAILURE, handle_global_request_reply);
    dispatch_set_handler(SSH2_MSG_CHANNEL_OPEN, client_input_channel_open);
    dispatch_set_handler(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, channel_on_open_confirmation);
    dispatch_set_handler(SSH2_MSG_CHANNEL_OPEN_FAILURE, channel_on_open_failure);
    dispatch_set_handler(SSH2_MSG_CHANNEL_WINDOW_ADJUST, channel_on_window_adjust);
    dispatch_set_handler(SSH2_MSG_CHANNEL_DATA, channel_on_data);
    dispatch_set_handler(SSH2_MSG_CHANNEL_EXTENDED_DATA, channel_on_extended_data);
    dispatch_set_handler(SSH2_MSG_CHANNEL_EOF, channel_on_eof);
    dispatch_set_handler(SSH2_MSG_CHANNEL_CLOSE, channel_on_close);
    dispatch_set_handler(SSH2_MSG_CHANNEL_REQUEST, client_input_channel_req);
    dispatch_set_handler(SSH2_MSG_CHANNEL_SUCCESS, channel_input_confirm);
    dispatch_set_handler(SSH2_MSG_CHANNEL_FAILURE, channel_input_confirm);
}

int ssh_session_loop(int have_pty, int escape_char, int session_channel) {
    log_debug1("Entering interactive session.");
    struct timeval start_tv {};
    gettimeofday(&start_tv, nullptr);
    const double start_time = start_tv.tv_sec + start_tv.tv_usec / 1e6;
    g_escape_pending = 0;
    g_last_was_cr = 1;
    g_exit_status = -1;
    g_connection_in = packet_input_fd();
    g_connection_out = packet_output_fd();
    int max_fd = g_connection_in > g_connection_out ? g_connection_in : g_connection_out;
    g_quit_pending = 0;
    g_session_closed = 0;
    g_received_signal = 0;
    g_escape_char = escape_char;
    buffer_setup(&g_stdin_buffer);
    buffer_setup(&g_stdout_buffer);
    buffer_setup(&g_stderr_buffer);
    client_install_session_handlers();

    // The loop's signals wait while it works and arrive only inside the wait, so that a signal
    // between the last check and the wait cannot be missed.
    sigset_t loop_signals;
    sigemptyset(&loop_signals);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            set_signal_handler(sig, signal_handler);
            sigaddset(&loop_signals, sig);
        }
    }
    set_signal_handler(SIGWINCH, window_change_handler);
    sigaddset(&loop_signals, SIGWINCH);
    sigset_t wait_mask;
    sigprocmask(SIG_BLOCK, &loop_signals, &wait_mask);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGWINCH})
        if (sigismember(&loop_signals, sig))
            sigdelset(&wait_mask, sig);

    if (have_pty)
        tty_raw_enter();
    g_session_ident = session_channel;
    if (escape_char != SSH_ESCAPE_NONE && session_channel != -1)
        client_install_escape_filter(session_channel, escape_char);
    if (session_channel != -1)
        channel_register_cleanup(session_channel, client_channel_closed, 0);

    fd_set* readset = nullptr;
    fd_set* writeset = nullptr;
    unsigned allocated = 0;
    const ClientOptions& options = client_options();
    while (!quitting()) {
        dispatch_loop(DISPATCH_NONBLOCK, &g_quit_pending, ssh_kex());
        if (quitting())
            break;
        if (g_session_closed && !channel_still_open())
            break;
        KexState* kex = ssh_kex();
        const int rekeying = kex != nullptr && !kex->done;
        if (rekeying) {
            log_debug1("rekeying in progress");
        } else {
            if (packet_output_has_room())
                channel_produce_output();
            if (g_received_window_change) {
                g_received_window_change = 0;
                log_debug2("client_check_window_change: changed");
                send_window_changes();
            }
            if (quitting())
                break;
        }

        // Wait for something to do.
        int wait_max = max_fd;
        channel_prepare_select(&readset, &writeset, &wait_max, &allocated, rekeying);
        bool nothing_left = g_session_closed && !channel_still_open() && !packet_output_pending();
        if (!nothing_left) {
            FD_SET(g_connection_in, readset);
            const int control = mux_control_socket();
            if (control != -1) {
                FD_SET(control, readset);
                if (control > wait_max)
                    wait_max = control;
            }
            if (packet_output_pending())
                FD_SET(g_connection_out, writeset);
            struct timespec timeout {};
            struct timespec* timeout_p = nullptr;
            if (options.server_alive_interval > 0) {
                timeout.tv_sec = options.server_alive_interval;
                timeout_p = &timeout;
            }
            const int ready = pselect(wait_max + 1, readset, writeset, nullptr, timeout_p, &wait_mask);
            if (ready == 0) {
                FD_ZERO(readset);
                FD_ZERO(writeset);
                if (++keepalive_misses > options.server_alive_count_max) {
                    log_info("Timeout, server not responding.");
                    ssh_child_exit(255);
                }
                packet_begin(SSH2_MSG_GLOBAL_REQUEST);
                packet_add_cstring("keepalive@openssh.com");
                packet_add_byte(1);
                packet_finish();
                client_register_global_confirm(nullptr, nullptr);
            } else if (ready < 0) {
                FD_ZERO(readset);
                FD_ZERO(writeset);
                if (errno != EINTR) {
                    append_format(&g_stderr_buffer, "select: %s\r\n", std::strerror(errno));
                    quit();
                }
            }
        }
        if (quitting())
            break;
        const int control = mux_control_socket();
        if (control != -1 && FD_ISSET(control, readset) && muxserver_accept_control())
            quit();
        if (!rekeying) {
            channel_service_ready(readset, writeset);
            if (g_need_rekeying || packet_rekey_due()) {
                log_debug1("need rekeying");
                KexState* current = ssh_kex();
                if (current != nullptr) {
                    current->done = 0;
                    kex_send_kexinit(current);
                }
                g_need_rekeying = 0;
            }
        }
        if (FD_ISSET(g_connection_in, readset)) {
            char buf[CONNECTION_READ_MAX];
            const ssize_t n = read(g_connection_in, buf, sizeof buf);
            if (n == 0) {
                append_format(&g_stderr_buffer, "Connection to %.300s closed by remote host.\r\n", g_host);
                quit();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK) {
                append_format(&g_stderr_buffer, "Read from remote host %.300s: %.100s\r\n", g_host,
                              std::strerror(errno));
                quit();
            } else if (n > 0) {
                packet_feed_input(buf, static_cast<uint32_t>(n));
            }
        }
        if (quitting())
            break;
        if (FD_ISSET(g_connection_out, writeset))
            packet_flush_poll();
    }
    xfree_if_set(readset);
    xfree_if_set(writeset);
    sigprocmask(SIG_SETMASK, &wait_mask, nullptr);
    signal(SIGWINCH, SIG_DFL);

    // What the session still held for the screen is shown rather than lost.
    SshChannel* session = session_channel != -1 ? channel_by_id_quiet(session_channel) : nullptr;
    if (session != nullptr) {
        buffer_add(&g_stdout_buffer, buffer_data(&session->output), buffer_length(&session->output));
        buffer_add(&g_stderr_buffer, buffer_data(&session->extended), buffer_length(&session->extended));
        buffer_reset(&session->output);
        buffer_reset(&session->extended);
    }
    channel_release_all();
    if (have_pty)
        tty_raw_leave();
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (!isatty(fd))
            clear_nonblock(fd);
    if (g_no_shell && g_received_signal == SIGTERM) {
        g_received_signal = 0;
        g_exit_status = 0;
    }
    if (g_received_signal != 0)
        ssh_fatal("Killed by signal %d.", static_cast<int>(g_received_signal));
    // A session the server never opened did not close: the reason it gave stays the last line.
    if (have_pty && options.log_level != LOG_LEVEL_QUIET && log_session_output_is_started())
        append_format(&g_stderr_buffer, "Connection to %.64s closed.\r\n", g_host);
    drain_to(&g_stdout_buffer, STDOUT_FILENO, "Write failed flushing stdout buffer.");
    drain_to(&g_stderr_buffer, STDERR_FILENO, "Write failed flushing stderr buffer.");
    buffer_release(&g_stdin_buffer);
    buffer_release(&g_stdout_buffer);
    buffer_release(&g_stderr_buffer);

    struct timeval end_tv {};
    gettimeofday(&end_tv, nullptr);
    const double elapsed = end_tv.tv_sec + end_tv.tv_usec / 1e6 - start_time;
    uint64_t sent = 0;
    uint64_t received = 0;
    packet_direction_counters(MODE_OUT, nullptr, nullptr, nullptr, &sent);
    packet_direction_counters(MODE_IN, nullptr, nullptr, nullptr, &received);
    log_verbose("Transferred: sent %llu, received %llu bytes, in %.1f seconds",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received), elapsed);
    if (elapsed > 0)
        log_verbose("Bytes per second: sent %.1f, received %.1f", sent / elapsed, received / elapsed);
    log_debug1("Exit status %d", g_exit_status);
    return g_exit_status;
}
