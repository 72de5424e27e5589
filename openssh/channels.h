// The channels of the one SSH-2 connection: the table of channels, the descriptors each one
// watches, data moved within the peer's window and packet limits, window space granted back,
// the messages addressed to a channel, and the open/close state machine that frees a channel
// once both sides have closed it.
#pragma once

#include <sys/select.h>

#include <cstdint>

#include "openssh/buffer.h"

// Kinds and states of a channel; the numbers order the handler tables.
enum ChannelType {
    SSH_CHANNEL_X11_LISTENER = 1,
    SSH_CHANNEL_PORT_LISTENER = 2,
    SSH_CHANNEL_OPENING = 3,
    SSH_CHANNEL_OPEN = 4,
    SSH_CHANNEL_CLOSED = 5,
    SSH_CHANNEL_AUTH_SOCKET = 6,
    SSH_CHANNEL_X11_OPEN = 7,
    SSH_CHANNEL_INPUT_DRAINING = 8,
    SSH_CHANNEL_OUTPUT_DRAINING = 9,
    SSH_CHANNEL_LARVAL = 10,
    SSH_CHANNEL_RPORT_LISTENER = 11,
    SSH_CHANNEL_CONNECTING = 12,
    SSH_CHANNEL_DYNAMIC = 13,
    SSH_CHANNEL_ZOMBIE = 14,
    SSH_CHANNEL_MAX_TYPE = 15
};

// States of each half.
constexpr int CHAN_INPUT_OPEN = 0;
constexpr int CHAN_INPUT_WAIT_DRAIN = 1;
constexpr int CHAN_INPUT_WAIT_OCLOSE = 2;
constexpr int CHAN_INPUT_CLOSED = 3;
constexpr int CHAN_OUTPUT_OPEN = 0;
constexpr int CHAN_OUTPUT_WAIT_DRAIN = 1;
constexpr int CHAN_OUTPUT_WAIT_IEOF = 2;
constexpr int CHAN_OUTPUT_CLOSED = 3;

constexpr int CHAN_CLOSE_SENT = 0x01;
constexpr int CHAN_CLOSE_RCVD = 0x02;
constexpr int CHAN_EOF_SENT = 0x04;
constexpr int CHAN_EOF_RCVD = 0x08;

constexpr int CHAN_EXTENDED_IGNORE = 0;
constexpr int CHAN_EXTENDED_READ = 1;
constexpr int CHAN_EXTENDED_WRITE = 2;

// Windows and largest packets the creators of channels offer.
constexpr uint32_t CHAN_SES_WINDOW_DEFAULT = 2097152;
constexpr uint32_t CHAN_SES_PACKET_DEFAULT = 32768;
constexpr uint32_t CHAN_TCP_WINDOW_DEFAULT = 2097152;
constexpr uint32_t CHAN_TCP_PACKET_DEFAULT = 32768;
constexpr uint32_t CHAN_X11_WINDOW_DEFAULT = 2097152;
constexpr uint32_t CHAN_X11_PACKET_DEFAULT = 16384;

// The most a channel reads from one descriptor in one turn.
constexpr uint32_t CHAN_READ_MAX = 16384;

struct SshChannel;

using ChannelCallback = void (*)(int id, void* context);
using ChannelReplyHandler = void (*)(int type, SshChannel* channel, void* context);
using ChannelReplyAbandon = void (*)(SshChannel* channel, void* context);
using ChannelInputFilter = int (*)(SshChannel* channel, char* data, int length);
// The next piece of output to write: its bytes and length; *to_free (when set) is freed after
// the write. Null stops writing.
using ChannelOutputFilter = uint8_t* (*)(SshChannel* channel, uint8_t** to_free, uint32_t* length);
using ChannelFilterCleanup = void (*)(int id, void* context);

struct ChannelReply {
    ChannelReplyHandler handler;
    ChannelReplyAbandon abandon;
    void* context;
    ChannelReply* next;
};

struct SshChannel {
    int type;
    int local_id;
    int peer_id;
    int istate;
    int ostate;
    int flags;
    int read_fd;
    int write_fd;
    int ext_fd;
    int socket_fd;
    int control_fd;
    // A multiplexed session's size source: "<columns> <rows>\n" records its slave writes.
    int size_fd;
    int read_is_tty;
    int write_is_tty;
    int pty_requested;
    int eof_ends_input;
    int skip_this_turn;
    SshBuffer input;
    SshBuffer output;
    SshBuffer extended;
    char forward_host[256];
    int listen_port;
    int target_port;
    char* peer_label;
    uint32_t peer_window;
    uint32_t peer_max_packet;
    uint32_t our_window;
    uint32_t our_window_max;
    uint32_t consumed;
    uint32_t our_max_packet;
    int ext_use;
    int single_connection;
    char* ctype;
    ChannelCallback open_confirm;
    void* open_confirm_context;
    // Frees the context when the channel goes without its confirmation (refused, closed).
    ChannelReplyAbandon open_abandon;
    ChannelCallback detach_user;
    int detach_may_close;
    ChannelReply* replies;
    ChannelInputFilter input_filter;
    ChannelOutputFilter output_filter;
    ChannelFilterCleanup filter_cleanup;
    void* filter_context;
    int datagram_mode;
    int first_data_marker;
};

SshChannel* channel_new(const char* ctype, int type, int read_fd, int write_fd, int ext_fd, uint32_t window,
                        uint32_t maxpacket, int ext_use, const char* peer_label, int nonblock);
void channel_attach_fds(SshChannel* channel, int read_fd, int write_fd, int ext_fd, int ext_use, int nonblock,
                        int is_tty);
SshChannel* channel_by_id(int id);
SshChannel* channel_find_public(int id);
// The channel in slot `id`, or null without a word (for walks over the table).
SshChannel* channel_by_id_quiet(int id);
void channel_send_open(int id);
void channel_request_start(int id, const char* request, int want_reply);
// The server accepted the session's shell or command on channel id: the session-start mark goes
// out now, ahead of any output.
void channel_session_started(int id);
void channel_register_expect(int id, ChannelReplyHandler handler, ChannelReplyAbandon abandon, void* context);
// The callback takes `context` when the server confirms the open; `abandon` (may be null) gets it
// when the channel goes first.
void channel_register_open_comfirm(int id, ChannelCallback callback, void* context, ChannelReplyAbandon abandon);
void channel_register_cleanup(int id, ChannelCallback callback, int do_close);
void channel_cancel_cleanup(int id);
void channel_register_filter(int id, ChannelInputFilter input_filter, ChannelOutputFilter output_filter,
                             ChannelFilterCleanup cleanup, void* context);

// Grows the sets to the highest descriptor (`*maxfd` raised to the channels' highest), clears
// them and, outside a key exchange, lets every channel add what it waits for.
void channel_prepare_select(fd_set** readset, fd_set** writeset, int* maxfd, unsigned* allocated, int rekeying);
void channel_service_ready(fd_set* readset, fd_set* writeset);
void channel_produce_output();
int channel_still_open();
// A new text listing the open channels (the caller frees it).
char* channel_open_message();
void channel_release(SshChannel* channel);
void channel_release_all();
void channel_close_listeners();
void channel_close_all_descriptors();
// The number of channels in the table, free slots included.
int channel_table_size();

void channel_on_data(int type, uint32_t sequence_number, void* context);
void channel_on_extended_data(int type, uint32_t sequence_number, void* context);
void channel_on_eof(int type, uint32_t sequence_number, void* context);
void channel_on_close(int type, uint32_t sequence_number, void* context);
void channel_on_open_confirmation(int type, uint32_t sequence_number, void* context);
void channel_on_open_failure(int type, uint32_t sequence_number, void* context);
void channel_on_window_adjust(int type, uint32_t sequence_number, void* context);
void channel_input_confirm(int type, uint32_t sequence_number, void* context);

void chan_read_failed(SshChannel* channel);
void chan_write_failed(SshChannel* channel);
void chan_ibuf_empty(SshChannel* channel);
void chan_obuf_empty(SshChannel* channel);
void chan_mark_zombie(SshChannel* channel);
void chan_peer_eow(SshChannel* channel);
