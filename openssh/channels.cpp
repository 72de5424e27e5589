#include "openssh/channels.h"

#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "openssh/compat.h"
#include "openssh/forward.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/ssh_messages.h"

namespace {

constexpr int CHANNELS_FIRST_SLOTS = 10;
constexpr int CHANNELS_GROW = 10;
constexpr int CHANNELS_MAX_SLOTS = 10000;

SshChannel** g_channels = nullptr;
int g_channels_alloc = 0;
int g_channel_max_fd = 0;

ChannelHandler g_pre[SSH_CHANNEL_MAX_TYPE];
ChannelHandler g_post[SSH_CHANNEL_MAX_TYPE];
bool g_handlers_ready = false;

// States of the session's first-data mark.
constexpr int MARK_BEFORE_FIRST_DATA = 1;
constexpr int MARK_UNWRITTEN = 2;
// The session's first bytes came on its error stream: the mark leads them there.
constexpr int MARK_UNWRITTEN_EXTENDED = 3;

// A turn reads as much as one data packet to the peer carries, at least CHAN_READ_MAX and at most
// this: bulk input then leaves in whole packets of the peer's size instead of half ones, which
// halves the turns, system calls and packets a transfer costs on both sides.
constexpr uint32_t CHAN_READ_BULK_MAX = 32768;

const char* const ISTATE_NAMES[] = {"open", "drain", "wait_oclose", "closed"};
const char* const OSTATE_NAMES[] = {"open", "drain", "wait_ieof", "closed"};

bool is_public_type(int type) {
    switch (type) {
    case SSH_CHANNEL_OPENING:
    case SSH_CHANNEL_OPEN:
    case SSH_CHANNEL_X11_OPEN:
    case SSH_CHANNEL_INPUT_DRAINING:
    case SSH_CHANNEL_OUTPUT_DRAINING:
    case SSH_CHANNEL_LARVAL:
    case SSH_CHANNEL_CONNECTING:
    case SSH_CHANNEL_DYNAMIC:
        return true;
    default:
        return false;
    }
}

void raise_max_fd(int fd) {
    if (fd > g_channel_max_fd)
        g_channel_max_fd = fd;
}

void recompute_max_fd() {
    g_channel_max_fd = 0;
    for (int i = 0; i < g_channels_alloc; i++) {
        const SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        for (int fd : {c->read_fd, c->write_fd, c->ext_fd, c->control_fd})
            raise_max_fd(fd);
    }
}

// Closes a descriptor of the channel and forgets it.
int close_channel_fd(int* fd) {
    if (*fd == -1)
        return 0;
    const int closed = *fd;
    const int rc = close(closed);
    *fd = -1;
    if (closed == g_channel_max_fd)
        recompute_max_fd();
    return rc;
}

void set_istate(SshChannel* c, int next) {
    if (c->istate < 0 || c->istate > CHAN_INPUT_CLOSED || next < 0 || next > CHAN_INPUT_CLOSED)
        ssh_fatal("chan_set_istate: bad state %d -> %d", c->istate, next);
    log_debug2("channel %d: input %s -> %s", c->local_id, ISTATE_NAMES[c->istate], ISTATE_NAMES[next]);
    c->istate = next;
}

void set_ostate(SshChannel* c, int next) {
    if (c->ostate < 0 || c->ostate > CHAN_OUTPUT_CLOSED || next < 0 || next > CHAN_OUTPUT_CLOSED)
        ssh_fatal("chan_set_ostate: bad state %d -> %d", c->ostate, next);
    log_debug2("channel %d: output %s -> %s", c->local_id, OSTATE_NAMES[c->ostate], OSTATE_NAMES[next]);
    c->ostate = next;
}

void shutdown_write(SshChannel* c) {
    buffer_reset(&c->output);
    if (c->type == SSH_CHANNEL_LARVAL)
        return;
    log_debug2("channel %d: close_write", c->local_id);
    if (c->socket_fd != -1) {
        if (shutdown(c->socket_fd, SHUT_WR) < 0)
            log_debug2("channel %d: chan_shutdown_write: shutdown() failed for fd%d: %.100s", c->local_id,
                       c->socket_fd, std::strerror(errno));
    } else {
        const int fd = c->write_fd;
        if (close_channel_fd(&c->write_fd) < 0)
            log_info("channel %d: chan_shutdown_write: close() failed for fd%d: %.100s", c->local_id, fd,
                     std::strerror(errno));
    }
}

void shutdown_read(SshChannel* c) {
    if (c->type == SSH_CHANNEL_LARVAL)
        return;
    log_debug2("channel %d: close_read", c->local_id);
    if (c->socket_fd != -1) {
        if (shutdown(c->socket_fd, SHUT_RD) < 0 && errno != ENOTCONN)
            log_error("channel %d: chan_shutdown_read: shutdown() failed for fd%d [i%d o%d]: %.100s", c->local_id,
                      c->socket_fd, c->istate, c->ostate, std::strerror(errno));
    } else {
        const int fd = c->read_fd;
        if (close_channel_fd(&c->read_fd) < 0)
            log_info("channel %d: chan_shutdown_read: close() failed for fd%d: %.100s", c->local_id, fd,
                     std::strerror(errno));
    }
}

void send_eof(SshChannel* c) {
    log_debug2("channel %d: send eof", c->local_id);
    if (c->istate != CHAN_INPUT_WAIT_DRAIN) {
        log_error("channel %d: cannot send eof for istate %d", c->local_id, c->istate);
        return;
    }
    packet_begin(SSH2_MSG_CHANNEL_EOF);
    packet_add_u32(static_cast<uint32_t>(c->peer_id));
    packet_finish();
    c->flags |= CHAN_EOF_SENT;
}

void send_close(SshChannel* c) {
    log_debug2("channel %d: send close", c->local_id);
    if (c->flags & CHAN_CLOSE_SENT) {
        log_error("channel %d: already sent close", c->local_id);
        return;
    }
    packet_begin(SSH2_MSG_CHANNEL_CLOSE);
    packet_add_u32(static_cast<uint32_t>(c->peer_id));
    packet_finish();
    c->flags |= CHAN_CLOSE_SENT;
}

// Extended output still to be written before the output half may close.
bool extended_output_active(const SshChannel* c) {
    return c->ext_use == CHAN_EXTENDED_WRITE && c->ext_fd != -1 &&
           (!(c->flags & (CHAN_EOF_RCVD | CHAN_CLOSE_RCVD)) || buffer_length(&c->extended) > 0);
}

// The session has started: its shell or command was accepted, or it sent data, its end of data
// or its close. The mark goes ahead of whatever the session writes, also when it writes nothing,
// so that a session that ends without output ends as a session. The mark is ours, not the
// peer's: writing it gives the peer no window back.
void mark_session_start(SshChannel* c) {
    if (c->first_data_marker != MARK_BEFORE_FIRST_DATA)
        return;
    c->first_data_marker = MARK_UNWRITTEN;
    buffer_put_byte(&c->output, SESSION_FIRST_DATA_MARK);
}

void peer_eof(SshChannel* c) {
    log_debug2("channel %d: rcvd eof", c->local_id);
    c->flags |= CHAN_EOF_RCVD;
    if (c->ostate == CHAN_OUTPUT_OPEN)
        set_ostate(c, CHAN_OUTPUT_WAIT_DRAIN);
    if (c->ostate == CHAN_OUTPUT_WAIT_DRAIN && buffer_length(&c->output) == 0 && !extended_output_active(c))
        chan_obuf_empty(c);
}

void peer_close(SshChannel* c) {
    log_debug2("channel %d: rcvd close", c->local_id);
    if (c->flags & CHAN_CLOSE_RCVD)
        log_error("channel %d: protocol error: close rcvd twice", c->local_id);
    c->flags |= CHAN_CLOSE_RCVD;
    if (c->type == SSH_CHANNEL_LARVAL) {
        c->ostate = CHAN_OUTPUT_CLOSED;
        c->istate = CHAN_INPUT_CLOSED;
        return;
    }
    switch (c->ostate) {
    case CHAN_OUTPUT_OPEN:
        set_ostate(c, CHAN_OUTPUT_WAIT_DRAIN);
        break;
    default:
        break;
    }
    switch (c->istate) {
    case CHAN_INPUT_OPEN:
        shutdown_read(c);
        set_istate(c, CHAN_INPUT_CLOSED);
        break;
    case CHAN_INPUT_WAIT_DRAIN:
        send_eof(c);
        set_istate(c, CHAN_INPUT_CLOSED);
        break;
    default:
        break;
    }
}

// Whether the channel may be freed; sends CLOSE on the way when `may_send_close`.
bool channel_is_dead(SshChannel* c, bool may_send_close) {
    if (c->type == SSH_CHANNEL_ZOMBIE) {
        log_debug2("channel %d: zombie", c->local_id);
        return true;
    }
    if (c->istate != CHAN_INPUT_CLOSED || c->ostate != CHAN_OUTPUT_CLOSED)
        return false;
    if ((peer_compat_flags & COMPAT_EXT_DATA_AFTER_EOF) && c->ext_use == CHAN_EXTENDED_WRITE && c->ext_fd != -1 &&
        buffer_length(&c->extended) > 0) {
        log_debug2("channel %d: active efd: %d len %d", c->local_id, c->ext_fd,
                   static_cast<int>(buffer_length(&c->extended)));
        return false;
    }
    if (!(c->flags & CHAN_CLOSE_SENT)) {
        if (may_send_close) {
            send_close(c);
        } else if (c->flags & CHAN_CLOSE_RCVD) {
            log_debug2("channel %d: almost dead", c->local_id);
            return true;
        }
    }
    if ((c->flags & CHAN_CLOSE_SENT) && (c->flags & CHAN_CLOSE_RCVD)) {
        log_debug2("channel %d: is dead", c->local_id);
        return true;
    }
    return false;
}

void collect_if_dead(SshChannel* c) {
    if (c->detach_user != nullptr) {
        if (!channel_is_dead(c, c->detach_may_close != 0))
            return;
        log_debug2("channel %d: gc: notify user", c->local_id);
        c->detach_user(c->local_id, nullptr);
        if (c->detach_user != nullptr)
            return;
        log_debug2("channel %d: gc: user detached", c->local_id);
    }
    if (!channel_is_dead(c, true))
        return;
    log_debug2("channel %d: garbage collecting", c->local_id);
    channel_release(c);
}

uint32_t read_size(const SshChannel* c) {
    if (c->peer_max_packet <= CHAN_READ_MAX)
        return CHAN_READ_MAX;
    return c->peer_max_packet < CHAN_READ_BULK_MAX ? c->peer_max_packet : CHAN_READ_BULK_MAX;
}

// Pre-select of an open channel: what it waits for.
void pre_open(SshChannel* c, fd_set* readset, fd_set* writeset) {
    const uint32_t limit = c->peer_window;
    if (c->istate == CHAN_INPUT_OPEN && c->read_fd != -1 && limit > 0 && buffer_length(&c->input) < limit &&
        buffer_can_grow(&c->input, read_size(c)))
        FD_SET(c->read_fd, readset);
    if (c->ostate == CHAN_OUTPUT_OPEN || c->ostate == CHAN_OUTPUT_WAIT_DRAIN) {
        if (buffer_length(&c->output) > 0) {
            if (c->write_fd != -1)
                FD_SET(c->write_fd, writeset);
        } else if (c->ostate == CHAN_OUTPUT_WAIT_DRAIN) {
            if (extended_output_active(c))
                log_debug2("channel %d: obuf_empty delayed efd %d/(%d)", c->local_id, c->ext_fd,
                           static_cast<int>(buffer_length(&c->extended)));
            else
                chan_obuf_empty(c);
        }
    }
    if (!(c->istate == CHAN_INPUT_CLOSED && c->ostate == CHAN_OUTPUT_CLOSED) && c->ext_fd != -1) {
        if (c->ext_use == CHAN_EXTENDED_WRITE && buffer_length(&c->extended) > 0)
            FD_SET(c->ext_fd, writeset);
        else if (c->ext_use == CHAN_EXTENDED_READ && !(c->flags & CHAN_EOF_SENT) &&
                 buffer_length(&c->extended) < c->peer_window)
            FD_SET(c->ext_fd, readset);
    }
    if (c->control_fd != -1 && c->istate == CHAN_INPUT_OPEN && c->ostate == CHAN_OUTPUT_OPEN)
        FD_SET(c->control_fd, readset);
}

void post_read(SshChannel* c, fd_set* readset) {
    const bool ready = c->read_fd != -1 && FD_ISSET(c->read_fd, readset);
    const bool tty_poll = c->read_is_tty && c->detach_may_close;
    if (c->read_fd == -1 || !(ready || tty_poll) || c->istate == CHAN_INPUT_CLOSED)
        return;
    char data[CHAN_READ_BULK_MAX];
    const ssize_t n = read(c->read_fd, data, read_size(c));
    // A terminal is read without waiting for it: nothing there yet is not its end.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        log_debug2("channel %d: read<=0 rfd %d len %d", c->local_id, c->read_fd, static_cast<int>(n));
        if (c->type != SSH_CHANNEL_OPEN) {
            log_debug2("channel %d: not open", c->local_id);
            chan_mark_zombie(c);
        } else {
            chan_read_failed(c);
        }
        return;
    }
    if (c->input_filter != nullptr) {
        if (c->input_filter(c, data, static_cast<int>(n)) == -1) {
            log_debug2("channel %d: filter stops", c->local_id);
            chan_read_failed(c);
        }
    } else if (c->datagram_mode) {
        buffer_put_data(&c->input, data, static_cast<uint32_t>(n));
    } else {
        buffer_add(&c->input, data, static_cast<uint32_t>(n));
    }
}

// Sends an IGNORE as long as an echo would be, so that typing with echo off does not show.
void echo_cover(SshChannel* c, const uint8_t* data, ssize_t written) {
    if (!c->write_is_tty || written < 1 || data[0] == '\r')
        return;
    struct termios tio {};
    if (tcgetattr(c->write_fd, &tio) == 0 && !(tio.c_lflag & ECHO) && (tio.c_lflag & ICANON))
        packet_send_filler(static_cast<uint32_t>(written) + 4);
}

void post_write(SshChannel* c, fd_set* writeset) {
    if (c->write_fd == -1 || !FD_ISSET(c->write_fd, writeset) || buffer_length(&c->output) == 0)
        return;
    uint8_t* to_free = nullptr;
    const uint8_t* data;
    uint32_t length;
    if (c->output_filter != nullptr) {
        uint8_t* piece = c->output_filter(c, &to_free, &length);
        if (piece == nullptr) {
            log_debug2("channel %d: filter stops", c->local_id);
            if (c->type != SSH_CHANNEL_OPEN)
                chan_mark_zombie(c);
            else
                chan_write_failed(c);
            return;
        }
        data = piece;
    } else if (c->datagram_mode) {
        void* block = buffer_get_string(&c->output, &length);
        to_free = static_cast<uint8_t*>(block);
        data = to_free;
    } else {
        data = static_cast<const uint8_t*>(buffer_data(&c->output));
        length = buffer_length(&c->output);
    }
    const ssize_t n = c->first_data_marker == MARK_UNWRITTEN ? write_session_start(c->write_fd, data, length)
                                                              : write(c->write_fd, data, length);
    if (c->datagram_mode) {
        xfree_if_set(to_free);
        if (n >= 0)
            c->consumed += length + 4;
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        xfree_if_set(to_free);
        return;
    }
    if (n <= 0) {
        xfree_if_set(to_free);
        if (c->type != SSH_CHANNEL_OPEN) {
            log_debug2("channel %d: not open", c->local_id);
            chan_mark_zombie(c);
        } else {
            chan_write_failed(c);
        }
        return;
    }
    echo_cover(c, data, n);
    xfree_if_set(to_free);
    buffer_consume(&c->output, static_cast<uint32_t>(n));
    c->consumed += static_cast<uint32_t>(n);
    if (c->first_data_marker == MARK_UNWRITTEN) {
        c->first_data_marker = 0;
        c->consumed--;
        log_session_output_started();
    }
}

void post_extended(SshChannel* c, fd_set* readset, fd_set* writeset) {
    if (c->ext_fd == -1)
        return;
    if (c->ext_use == CHAN_EXTENDED_WRITE) {
        if (!FD_ISSET(c->ext_fd, writeset) || buffer_length(&c->extended) == 0)
            return;
        // The session-start mark waits on the output: nothing of the session goes before it
        // while the output can still take it.
        if (c->first_data_marker == MARK_UNWRITTEN && c->write_fd != -1)
            return;
        const ssize_t n = c->first_data_marker == MARK_UNWRITTEN_EXTENDED
                              ? write_session_start(c->ext_fd, buffer_data(&c->extended), buffer_length(&c->extended))
                              : write(c->ext_fd, buffer_data(&c->extended), buffer_length(&c->extended));
        log_debug2("channel %d: written %d to efd %d", c->local_id, static_cast<int>(n), c->ext_fd);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            log_debug2("channel %d: closing write-efd %d", c->local_id, c->ext_fd);
            close_channel_fd(&c->ext_fd);
            return;
        }
        buffer_consume(&c->extended, static_cast<uint32_t>(n));
        c->consumed += static_cast<uint32_t>(n);
        if (c->first_data_marker == MARK_UNWRITTEN_EXTENDED) {
            c->first_data_marker = 0;
            c->consumed--;
            log_session_output_started();
        }
    } else if (c->ext_use == CHAN_EXTENDED_READ) {
        if (!FD_ISSET(c->ext_fd, readset) && !c->detach_may_close)
            return;
        char data[CHAN_READ_MAX];
        const ssize_t n = read(c->ext_fd, data, sizeof data);
        log_debug2("channel %d: read %d from efd %d", c->local_id, static_cast<int>(n), c->ext_fd);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            log_debug2("channel %d: closing read-efd %d", c->local_id, c->ext_fd);
            close_channel_fd(&c->ext_fd);
            return;
        }
        buffer_add(&c->extended, data, static_cast<uint32_t>(n));
    }
}

void post_control(SshChannel* c, fd_set* readset) {
    if (c->control_fd == -1 || !FD_ISSET(c->control_fd, readset))
        return;
    char data[16];
    const ssize_t n = read(c->control_fd, data, sizeof data);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n > 0)
        ssh_fatal("%s: unexpected data on ctl fd", "channel_handle_ctl");
    log_debug2("channel %d: ctl read<=0", c->local_id);
    if (c->type != SSH_CHANNEL_OPEN) {
        chan_mark_zombie(c);
        return;
    }
    chan_read_failed(c);
    chan_write_failed(c);
}

// Gives the peer back the window that local writes freed, in batches.
void grant_window(SshChannel* c) {
    if (c->type != SSH_CHANNEL_OPEN || (c->flags & (CHAN_CLOSE_SENT | CHAN_CLOSE_RCVD)) || c->consumed == 0)
        return;
    if (c->our_window_max - c->our_window > 3 * c->our_max_packet || c->our_window < c->our_window_max / 2) {
        packet_begin(SSH2_MSG_CHANNEL_WINDOW_ADJUST);
        packet_add_u32(static_cast<uint32_t>(c->peer_id));
        packet_add_u32(c->consumed);
        packet_finish();
        log_debug2("channel %d: window %d sent adjust %d", c->local_id, static_cast<int>(c->our_window),
                   static_cast<int>(c->consumed));
        c->our_window += c->consumed;
        c->consumed = 0;
    }
}

void post_open(SshChannel* c, fd_set* readset, fd_set* writeset) {
    post_read(c, readset);
    post_write(c, writeset);
    post_extended(c, readset, writeset);
    post_control(c, readset);
    grant_window(c);
}

void ensure_handlers() {
    if (g_handlers_ready)
        return;
    g_handlers_ready = true;
    g_pre[SSH_CHANNEL_OPEN] = pre_open;
    g_post[SSH_CHANNEL_OPEN] = post_open;
    forward_fill_channel_handlers(g_pre, g_post, pre_open, post_open);
}

// The channel a message names; an unknown one ends the connection with `complaint`.
SshChannel* addressed_channel(const char* complaint) {
    const int id = static_cast<int>(packet_take_u32());
    SshChannel* c = channel_by_id(id);
    if (c == nullptr)
        packet_disconnect(complaint, id);
    return c;
}

const char* open_failure_text(uint32_t reason) {
    switch (reason) {
    case 1:
        return "administratively prohibited";
    case 2:
        return "connect failed";
    case 3:
        return "unknown channel type";
    case 4:
        return "resource shortage";
    default:
        return "unknown reason";
    }
}

}  // namespace

SshChannel* channel_new(const char* ctype, int type, int read_fd, int write_fd, int ext_fd, uint32_t window,
                        uint32_t maxpacket, int ext_use, const char* peer_label, int nonblock) {
    if (g_channels_alloc == 0) {
        g_channels_alloc = CHANNELS_FIRST_SLOTS;
        g_channels = static_cast<SshChannel**>(xcalloc(g_channels_alloc, sizeof(SshChannel*)));
        log_debug2("channel: expanding %d", g_channels_alloc);
    }
    int found = -1;
    for (int i = 0; i < g_channels_alloc; i++) {
        if (g_channels[i] == nullptr) {
            found = i;
            break;
        }
    }
    if (found == -1) {
        if (g_channels_alloc > CHANNELS_MAX_SLOTS)
            ssh_fatal("channel_new: internal error: channels_alloc %d too big.", g_channels_alloc);
        found = g_channels_alloc;
        g_channels = static_cast<SshChannel**>(
            xrealloc(g_channels, static_cast<size_t>(g_channels_alloc + CHANNELS_GROW), sizeof(SshChannel*)));
        g_channels_alloc += CHANNELS_GROW;
        log_debug2("channel: expanding %d", g_channels_alloc);
        for (int i = found; i < g_channels_alloc; i++)
            g_channels[i] = nullptr;
    }
    SshChannel* c = static_cast<SshChannel*>(xcalloc(1, sizeof(SshChannel)));
    g_channels[found] = c;
    buffer_setup(&c->input);
    buffer_setup(&c->output);
    buffer_setup(&c->extended);
    c->ostate = CHAN_OUTPUT_OPEN;
    c->istate = CHAN_INPUT_OPEN;
    c->flags = 0;
    c->read_fd = c->write_fd = c->ext_fd = c->socket_fd = c->control_fd = c->size_fd = -1;
    channel_attach_fds(c, read_fd, write_fd, ext_fd, ext_use, nonblock, 0);
    c->local_id = found;
    c->type = type;
    c->ctype = xstrcopy(ctype);
    c->our_window = window;
    c->our_window_max = window;
    c->consumed = 0;
    c->our_max_packet = maxpacket;
    c->peer_id = -1;
    c->peer_label = xstrcopy(peer_label != nullptr ? peer_label : "");
    c->first_data_marker =
        peer_label != nullptr && std::strcmp(peer_label, "client-session") == 0 ? MARK_BEFORE_FIRST_DATA : 0;
    log_debug1("channel %d: new [%s]", found, c->peer_label);
    return c;
}

void channel_attach_fds(SshChannel* c, int read_fd, int write_fd, int ext_fd, int ext_use, int nonblock,
                        int is_tty) {
    for (int fd : {read_fd, write_fd, ext_fd})
        raise_max_fd(fd);
    c->read_fd = read_fd;
    c->write_fd = write_fd;
    c->socket_fd = read_fd == write_fd ? read_fd : -1;
    c->ext_fd = ext_fd;
    c->ext_use = ext_use;
    c->control_fd = -1;
    c->read_is_tty = is_tty;
    if (is_tty)
        log_debug2("channel %d: rfd %d isatty", c->local_id, read_fd);
    c->write_is_tty = is_tty || (write_fd != -1 && isatty(write_fd));
    if (nonblock) {
        for (int fd : {read_fd, write_fd, ext_fd})
            if (fd != -1)
                set_nonblock(fd);
    }
}

SshChannel* channel_by_id(int id) {
    if (id < 0 || id >= g_channels_alloc) {
        log_info("channel_by_id: %d: bad id", id);
        return nullptr;
    }
    if (g_channels[id] == nullptr) {
        log_info("channel_by_id: %d: bad id: channel free", id);
        return nullptr;
    }
    return g_channels[id];
}

SshChannel* channel_by_id_quiet(int id) {
    return id >= 0 && id < g_channels_alloc ? g_channels[id] : nullptr;
}

SshChannel* channel_find_public(int id) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr)
        return nullptr;
    if (!is_public_type(c->type)) {
        log_info("Non-public channel %d, type %d.", id, c->type);
        return nullptr;
    }
    return c;
}

void channel_send_open(int id) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr) {
        log_info("channel_send_open: %d: bad id", id);
        return;
    }
    log_debug2("channel %d: send open", id);
    packet_begin(SSH2_MSG_CHANNEL_OPEN);
    packet_add_cstring(c->ctype);
    packet_add_u32(static_cast<uint32_t>(c->local_id));
    packet_add_u32(c->our_window);
    packet_add_u32(c->our_max_packet);
    packet_finish();
}

void channel_request_start(int id, const char* request, int want_reply) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr) {
        log_info("channel_request_start: %d: unknown channel id", id);
        return;
    }
    log_debug2("channel %d: request %s confirm %d", id, request, want_reply);
    packet_begin(SSH2_MSG_CHANNEL_REQUEST);
    packet_add_u32(static_cast<uint32_t>(c->peer_id));
    packet_add_cstring(request);
    packet_add_byte(want_reply ? 1 : 0);
}

void channel_register_expect(int id, ChannelReplyHandler handler, ChannelReplyAbandon abandon, void* context) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr)
        ssh_fatal("channel_register_expect: %d: bad id", id);
    ChannelReply* reply = static_cast<ChannelReply*>(xcalloc(1, sizeof(ChannelReply)));
    reply->handler = handler;
    reply->abandon = abandon;
    reply->context = context;
    ChannelReply** tail = &c->replies;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = reply;
}

void channel_register_open_comfirm(int id, ChannelCallback callback, void* context, ChannelReplyAbandon abandon) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr) {
        log_info("channel_register_open_comfirm: %d: bad id", id);
        return;
    }
    c->open_confirm = callback;
    c->open_confirm_context = context;
    c->open_abandon = abandon;
}

void channel_register_cleanup(int id, ChannelCallback callback, int do_close) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr) {
        log_info("channel_register_cleanup: %d: bad id", id);
        return;
    }
    c->detach_user = callback;
    c->detach_may_close = do_close;
}

void channel_cancel_cleanup(int id) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr) {
        log_info("channel_cancel_cleanup: %d: bad id", id);
        return;
    }
    c->detach_user = nullptr;
    c->detach_may_close = 0;
}

void channel_register_filter(int id, ChannelInputFilter input_filter, ChannelOutputFilter output_filter,
                             ChannelFilterCleanup cleanup, void* context) {
    SshChannel* c = channel_by_id(id);
    if (c == nullptr) {
        log_info("channel_register_filter: %d: bad id", id);
        return;
    }
    c->input_filter = input_filter;
    c->output_filter = output_filter;
    c->filter_cleanup = cleanup;
    c->filter_context = context;
}

void channel_prepare_select(fd_set** readset, fd_set** writeset, int* maxfd, unsigned* allocated, int rekeying) {
    ensure_handlers();
    if (g_channel_max_fd > *maxfd)
        *maxfd = g_channel_max_fd;
    if (*maxfd >= FD_SETSIZE)
        ssh_fatal("channel_prepare_select: max_fd (%d) is too large", *maxfd);
    if (*readset == nullptr) {
        *readset = static_cast<fd_set*>(xcalloc(1, sizeof(fd_set)));
        *writeset = static_cast<fd_set*>(xcalloc(1, sizeof(fd_set)));
        *allocated = sizeof(fd_set);
    }
    FD_ZERO(*readset);
    FD_ZERO(*writeset);
    if (rekeying)
        return;
    for (int i = 0; i < g_channels_alloc; i++) {
        SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        if (c->type > 0 && c->type < SSH_CHANNEL_MAX_TYPE && g_pre[c->type] != nullptr)
            g_pre[c->type](c, *readset, *writeset);
        // The pre-select step may close the last half (output drained after the peer's CLOSE):
        // collected only after the wait, such a channel would wait for an event that never comes.
        collect_if_dead(c);
    }
}

void channel_service_ready(fd_set* readset, fd_set* writeset) {
    ensure_handlers();
    for (int i = 0; i < g_channels_alloc; i++) {
        SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        if (c->skip_this_turn) {
            c->skip_this_turn = 0;
            continue;
        }
        if (c->type > 0 && c->type < SSH_CHANNEL_MAX_TYPE && g_post[c->type] != nullptr)
            g_post[c->type](c, readset, writeset);
        collect_if_dead(c);
    }
}

void channel_produce_output() {
    for (int i = 0; i < g_channels_alloc; i++) {
        SshChannel* c = g_channels[i];
        if (c == nullptr || c->type != SSH_CHANNEL_OPEN)
            continue;
        if (c->flags & (CHAN_CLOSE_SENT | CHAN_CLOSE_RCVD)) {
            log_debug3("channel %d: will not send data after close", c->local_id);
            continue;
        }
        if ((c->istate == CHAN_INPUT_OPEN || c->istate == CHAN_INPUT_WAIT_DRAIN) && buffer_length(&c->input) > 0) {
            if (c->datagram_mode) {
                uint32_t length = 0;
                const void* data = buffer_get_string_ptr(&c->input, &length);
                packet_begin(SSH2_MSG_CHANNEL_DATA);
                packet_add_u32(static_cast<uint32_t>(c->peer_id));
                packet_add_string(data, length);
                packet_finish();
                c->peer_window -= length + 4 > c->peer_window ? c->peer_window : length + 4;
            } else {
                uint32_t length = buffer_length(&c->input);
                if (length > c->peer_window)
                    length = c->peer_window;
                if (length > c->peer_max_packet)
                    length = c->peer_max_packet;
                if (length > 0) {
                    packet_begin(SSH2_MSG_CHANNEL_DATA);
                    packet_add_u32(static_cast<uint32_t>(c->peer_id));
                    packet_add_string(buffer_data(&c->input), length);
                    packet_finish();
                    buffer_consume(&c->input, length);
                    c->peer_window -= length;
                }
            }
        } else if (c->istate == CHAN_INPUT_WAIT_DRAIN) {
            if (c->ext_use == CHAN_EXTENDED_READ && (c->ext_fd != -1 || buffer_length(&c->extended) > 0))
                log_debug2("channel %d: ibuf_empty delayed efd %d/(%d)", c->local_id, c->ext_fd,
                           static_cast<int>(buffer_length(&c->extended)));
            else
                chan_ibuf_empty(c);
        }
        if (c->ext_use == CHAN_EXTENDED_READ && !(c->flags & CHAN_EOF_SENT) && c->peer_window > 0 &&
            buffer_length(&c->extended) > 0) {
            log_debug2("channel %d: rwin %u elen %u euse %d", c->local_id, c->peer_window,
                       buffer_length(&c->extended), c->ext_use);
            uint32_t length = buffer_length(&c->extended);
            if (length > c->peer_window)
                length = c->peer_window;
            if (length > c->peer_max_packet)
                length = c->peer_max_packet;
            packet_begin(SSH2_MSG_CHANNEL_EXTENDED_DATA);
            packet_add_u32(static_cast<uint32_t>(c->peer_id));
            packet_add_u32(SSH2_EXTENDED_DATA_STDERR);
            packet_add_string(buffer_data(&c->extended), length);
            packet_finish();
            buffer_consume(&c->extended, length);
            c->peer_window -= length;
            log_debug2("channel %d: sent ext data %d", c->local_id, static_cast<int>(length));
        }
    }
}

int channel_still_open() {
    for (int i = 0; i < g_channels_alloc; i++) {
        const SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        switch (c->type) {
        case SSH_CHANNEL_X11_LISTENER:
        case SSH_CHANNEL_PORT_LISTENER:
        case SSH_CHANNEL_RPORT_LISTENER:
        case SSH_CHANNEL_CLOSED:
        case SSH_CHANNEL_AUTH_SOCKET:
        case SSH_CHANNEL_DYNAMIC:
        case SSH_CHANNEL_CONNECTING:
        case SSH_CHANNEL_ZOMBIE:
        case SSH_CHANNEL_LARVAL:
            continue;
        case SSH_CHANNEL_OPENING:
        case SSH_CHANNEL_OPEN:
        case SSH_CHANNEL_X11_OPEN:
            return 1;
        case SSH_CHANNEL_INPUT_DRAINING:
        case SSH_CHANNEL_OUTPUT_DRAINING:
            ssh_fatal("cannot happen: OUT_DRAIN");
        default:
            ssh_fatal("channel_still_open: bad channel type %d", c->type);
        }
    }
    return 0;
}

char* channel_open_message() {
    SshBuffer text;
    buffer_setup(&text);
    const char* head = "The following connections are open:\r\n";
    buffer_add(&text, head, static_cast<uint32_t>(std::strlen(head)));
    for (int i = 0; i < g_channels_alloc; i++) {
        const SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        if (c->type <= 0 || c->type >= SSH_CHANNEL_MAX_TYPE)
            ssh_fatal("channel_open_message: bad channel type %d", c->type);
        if (!is_public_type(c->type))
            continue;
        char line[512];
        std::snprintf(line, sizeof line, "  #%d %.300s (t%d r%d i%d/%d o%d/%d fd %d/%d cfd %d)\r\n", c->local_id,
                      c->peer_label, c->type, c->peer_id, c->istate, static_cast<int>(buffer_length(&c->input)),
                      c->ostate, static_cast<int>(buffer_length(&c->output)), c->read_fd, c->write_fd,
                      c->control_fd);
        buffer_add(&text, line, static_cast<uint32_t>(std::strlen(line)));
    }
    buffer_put_byte(&text, 0);
    char* result = xstrcopy(static_cast<const char*>(buffer_data(&text)));
    buffer_release(&text);
    return result;
}

void channel_release(SshChannel* c) {
    int live = 0;
    for (int i = 0; i < g_channels_alloc; i++)
        if (g_channels[i] != nullptr)
            live++;
    log_debug1("channel %d: free: %s, nchannels %u", c->local_id, c->peer_label != nullptr ? c->peer_label : "???",
               live);
    if (log_current_level() >= LOG_LEVEL_DEBUG3) {
        char* status = channel_open_message();
        log_debug3("channel %d: status: %s", c->local_id, status);
        xfree_if_set(status);
    }
    if (c->socket_fd != -1)
        shutdown(c->socket_fd, SHUT_RDWR);
    if (c->control_fd != -1)
        shutdown(c->control_fd, SHUT_RDWR);
    if (c->read_fd == c->write_fd)
        c->write_fd = -1;
    close_channel_fd(&c->read_fd);
    close_channel_fd(&c->write_fd);
    close_channel_fd(&c->ext_fd);
    close_channel_fd(&c->control_fd);
    close_channel_fd(&c->size_fd);
    c->socket_fd = -1;
    buffer_release(&c->input);
    buffer_release(&c->output);
    buffer_release(&c->extended);
    xfree_if_set(c->peer_label);
    xfree_if_set(c->ctype);
    while (c->replies != nullptr) {
        ChannelReply* reply = c->replies;
        c->replies = reply->next;
        if (reply->abandon != nullptr)
            reply->abandon(c, reply->context);
        xfree_if_set(reply);
    }
    if (c->open_abandon != nullptr && c->open_confirm_context != nullptr)
        c->open_abandon(c, c->open_confirm_context);
    if (c->filter_cleanup != nullptr)
        c->filter_cleanup(c->local_id, c->filter_context);
    g_channels[c->local_id] = nullptr;
    xfree_if_set(c);
}

void channel_release_all() {
    for (int i = 0; i < g_channels_alloc; i++)
        if (g_channels[i] != nullptr)
            channel_release(g_channels[i]);
}

void channel_close_listeners() {
    for (int i = 0; i < g_channels_alloc; i++) {
        SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        switch (c->type) {
        case SSH_CHANNEL_AUTH_SOCKET:
        case SSH_CHANNEL_PORT_LISTENER:
        case SSH_CHANNEL_RPORT_LISTENER:
        case SSH_CHANNEL_X11_LISTENER:
            if (c->socket_fd != -1)
                close(c->socket_fd);
            c->socket_fd = -1;
            if (c->read_fd == c->write_fd)
                c->write_fd = -1;
            channel_release(c);
            break;
        default:
            break;
        }
    }
}

void channel_close_all_descriptors() {
    for (int i = 0; i < g_channels_alloc; i++) {
        SshChannel* c = g_channels[i];
        if (c == nullptr)
            continue;
        if (c->read_fd == c->write_fd)
            c->write_fd = -1;
        close_channel_fd(&c->read_fd);
        close_channel_fd(&c->write_fd);
        close_channel_fd(&c->ext_fd);
        close_channel_fd(&c->control_fd);
        close_channel_fd(&c->size_fd);
        c->socket_fd = -1;
    }
}

int channel_table_size() {
    return g_channels_alloc;
}

void channel_on_data(int, uint32_t, void*) {
    SshChannel* c = addressed_channel("Received data for nonexistent channel %d.");
    if (c->type != SSH_CHANNEL_OPEN && c->type != SSH_CHANNEL_X11_OPEN)
        return;
    uint32_t length = 0;
    const void* data = packet_take_string_view(&length);
    if (c->ostate != CHAN_OUTPUT_OPEN) {
        // Nobody writes it out any more, but the peer still gets the window back.
        c->our_window -= length > c->our_window ? c->our_window : length;
        c->consumed += length;
        return;
    }
    if (length > c->our_max_packet)
        log_info("channel %d: rcvd big packet %d, maxpack %d", c->local_id, static_cast<int>(length),
                 static_cast<int>(c->our_max_packet));
    if (length > c->our_window) {
        log_info("channel %d: rcvd too much data %d, win %d", c->local_id, static_cast<int>(length),
                 static_cast<int>(c->our_window));
        return;
    }
    c->our_window -= length;
    packet_check_end();
    mark_session_start(c);
    if (c->datagram_mode)
        buffer_put_data(&c->output, data, length);
    else
        buffer_add(&c->output, data, length);
}

void channel_on_extended_data(int, uint32_t, void*) {
    SshChannel* c = addressed_channel("Received extended_data for bad channel %d.");
    if (c->type != SSH_CHANNEL_OPEN) {
        log_info("channel %d: ext data for non open", c->local_id);
        return;
    }
    if (c->flags & CHAN_EOF_RCVD) {
        if (!(peer_compat_flags & COMPAT_EXT_DATA_AFTER_EOF))
            packet_disconnect("Received extended_data after EOF on channel %d.", c->local_id);
        log_debug1("channel %d: accepting ext data after eof", c->local_id);
    }
    const uint32_t code = packet_take_u32();
    if (c->ext_fd == -1 || c->ext_use != CHAN_EXTENDED_WRITE || code != SSH2_EXTENDED_DATA_STDERR) {
        log_info("channel %d: bad ext data", c->local_id);
        return;
    }
    uint32_t length = 0;
    const void* data = packet_take_string_view(&length);
    packet_check_end();
    if (length > c->our_window) {
        log_info("channel %d: rcvd too much extended_data %d, win %d", c->local_id, static_cast<int>(length),
                 static_cast<int>(c->our_window));
        return;
    }
    log_debug2("channel %d: rcvd ext data %d", c->local_id, static_cast<int>(length));
    c->our_window -= length;
    if (c->first_data_marker == MARK_BEFORE_FIRST_DATA) {
        c->first_data_marker = MARK_UNWRITTEN_EXTENDED;
        buffer_put_byte(&c->extended, SESSION_FIRST_DATA_MARK);
    }
    buffer_add(&c->extended, data, length);
}

void channel_on_eof(int, uint32_t, void*) {
    SshChannel* c = addressed_channel("Received ieof for nonexistent channel %d.");
    packet_check_end();
    mark_session_start(c);
    peer_eof(c);
    if (c->eof_ends_input && c->istate == CHAN_INPUT_OPEN) {
        log_debug1("channel %d: FORCE input drain", c->local_id);
        set_istate(c, CHAN_INPUT_WAIT_DRAIN);
        if (buffer_length(&c->input) == 0)
            chan_ibuf_empty(c);
    }
}

void channel_on_close(int, uint32_t, void*) {
    SshChannel* c = addressed_channel("Received oclose for nonexistent channel %d.");
    packet_check_end();
    mark_session_start(c);
    peer_close(c);
}

void channel_session_started(int id) {
    SshChannel* c = id >= 0 && id < g_channels_alloc ? g_channels[id] : nullptr;
    if (c != nullptr)
        mark_session_start(c);
}

void channel_on_open_confirmation(int, uint32_t, void*) {
    const int id = static_cast<int>(packet_take_u32());
    SshChannel* c = id >= 0 && id < g_channels_alloc ? g_channels[id] : nullptr;
    if (c == nullptr || c->type != SSH_CHANNEL_OPENING)
        packet_disconnect("Received open confirmation for non-opening channel %d.", id);
    c->peer_id = static_cast<int>(packet_take_u32());
    c->type = SSH_CHANNEL_OPEN;
    c->peer_window = packet_take_u32();
    c->peer_max_packet = packet_take_u32();
    if (c->open_confirm != nullptr) {
        log_debug2("callback start");
        void* context = c->open_confirm_context;
        c->open_confirm_context = nullptr;
        c->open_abandon = nullptr;
        c->open_confirm(c->local_id, context);
        log_debug2("callback done");
    }
    log_debug2("channel %d: open confirm rwindow %u rmax %u", c->local_id, c->peer_window, c->peer_max_packet);
}

void channel_on_open_failure(int, uint32_t, void*) {
    const int id = static_cast<int>(packet_take_u32());
    SshChannel* c = id >= 0 && id < g_channels_alloc ? g_channels[id] : nullptr;
    if (c == nullptr || c->type != SSH_CHANNEL_OPENING)
        packet_disconnect("Received open failure for non-opening channel %d.", id);
    const uint32_t reason = packet_take_u32();
    char* message = nullptr;
    if (!(peer_compat_flags & COMPAT_OPEN_FAILURE_BARE)) {
        message = packet_take_string(nullptr);
        xfree_if_set(packet_take_string(nullptr));
    }
    char shown[256];
    visual_encode(shown, sizeof shown, message != nullptr ? message : "", VIS_SAFE | VIS_OCTAL);
    const bool has_text = message != nullptr && message[0] != '\0';
    log_info("channel %d: open failed: %s%s%s", id, open_failure_text(reason), has_text ? ": " : "",
             has_text ? shown : "");
    xfree_if_set(message);
    // Its user learns that it is gone, as when a dead channel is collected: a session the server
    // refuses to open ends the client instead of leaving it waiting for ever.
    if (c->detach_user != nullptr)
        c->detach_user(c->local_id, nullptr);
    channel_release(c);
}

void channel_on_window_adjust(int, uint32_t, void*) {
    const int id = static_cast<int>(packet_take_u32());
    SshChannel* c = id >= 0 && id < g_channels_alloc ? g_channels[id] : nullptr;
    if (c == nullptr) {
        log_info("Received window adjust for non-open channel %d.", id);
        return;
    }
    const uint32_t adjust = packet_take_u32();
    packet_check_end();
    log_debug2("channel %d: rcvd adjust %u", id, adjust);
    // A window past 2^32-1 would wrap and let this client send without limit.
    if (adjust > UINT32_MAX - c->peer_window)
        packet_disconnect("channel %d: adjust %u overflows window %u", id, adjust, c->peer_window);
    c->peer_window += adjust;
}

void channel_input_confirm(int type, uint32_t, void*) {
    keepalive_misses = 0;
    const int id = static_cast<int>(packet_take_u32());
    log_debug2("channel_input_confirm: type %d id %d", type, id);
    SshChannel* c = id >= 0 && id < g_channels_alloc ? g_channels[id] : nullptr;
    if (c == nullptr) {
        log_info("channel_input_success_failure: %d: unknown", id);
        return;
    }
    packet_check_end();
    ChannelReply* reply = c->replies;
    if (reply == nullptr)
        return;
    c->replies = reply->next;
    if (reply->handler != nullptr)
        reply->handler(type, c, reply->context);
    xfree_if_set(reply);
}

void chan_read_failed(SshChannel* c) {
    log_debug2("channel %d: read failed", c->local_id);
    if (c->istate != CHAN_INPUT_OPEN) {
        log_error("channel %d: chan_read_failed for istate %d", c->local_id, c->istate);
        return;
    }
    shutdown_read(c);
    set_istate(c, CHAN_INPUT_WAIT_DRAIN);
}

void chan_ibuf_empty(SshChannel* c) {
    log_debug2("channel %d: ibuf empty", c->local_id);
    if (buffer_length(&c->input) > 0) {
        log_error("channel %d: chan_ibuf_empty for non empty buffer", c->local_id);
        return;
    }
    if (c->istate != CHAN_INPUT_WAIT_DRAIN) {
        log_error("channel %d: chan_ibuf_empty for istate %d", c->local_id, c->istate);
        return;
    }
    if (!(c->flags & CHAN_CLOSE_SENT))
        send_eof(c);
    set_istate(c, CHAN_INPUT_CLOSED);
}

void chan_obuf_empty(SshChannel* c) {
    log_debug2("channel %d: obuf empty", c->local_id);
    if (buffer_length(&c->output) > 0) {
        log_error("channel %d: chan_obuf_empty for non empty buffer", c->local_id);
        return;
    }
    if (c->ostate != CHAN_OUTPUT_WAIT_DRAIN) {
        log_error("channel %d: internal error: obuf_empty for ostate %d", c->local_id, c->ostate);
        return;
    }
    shutdown_write(c);
    set_ostate(c, CHAN_OUTPUT_CLOSED);
}

void chan_write_failed(SshChannel* c) {
    log_debug2("channel %d: write failed", c->local_id);
    if (c->ostate != CHAN_OUTPUT_OPEN && c->ostate != CHAN_OUTPUT_WAIT_DRAIN) {
        log_error("channel %d: chan_write_failed for ostate %d", c->local_id, c->ostate);
        return;
    }
    shutdown_write(c);
    if (std::strcmp(c->ctype, "session") == 0 && c->peer_id != -1) {
        log_debug2("channel %d: send eow", c->local_id);
        packet_begin(SSH2_MSG_CHANNEL_REQUEST);
        packet_add_u32(static_cast<uint32_t>(c->peer_id));
        packet_add_cstring("eow@openssh.com");
        packet_add_byte(0);
        packet_finish();
    }
    set_ostate(c, CHAN_OUTPUT_CLOSED);
}

void chan_mark_zombie(SshChannel* c) {
    c->type = SSH_CHANNEL_ZOMBIE;
}

void chan_peer_eow(SshChannel* c) {
    log_debug2("channel %d: rcvd eow", c->local_id);
    if (c->istate != CHAN_INPUT_OPEN)
        return;
    shutdown_read(c);
    set_istate(c, CHAN_INPUT_CLOSED);
}
