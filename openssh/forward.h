// Streams carried through the connection besides the session: local, dynamic (SOCKS4/SOCKS5)
// and remote TCP forwards, the channels the server opens back (forwarded TCP, X11, the agent),
// X11 forwarding with a fake cookie, and tun/tap tunnels.
#pragma once

#include <sys/select.h>

#include <cstdint>

struct SshChannel;

using ChannelHandler = void (*)(SshChannel* channel, fd_set* readset, fd_set* writeset);

// The most remote forwards one client asks for.
constexpr int SSH_MAX_REMOTE_FORWARDS = 100;

// Tunnel modes and the unit numbers with a meaning of their own.
constexpr int SSH_TUNMODE_NO = 0;
constexpr int SSH_TUNMODE_POINTOPOINT = 1;
constexpr int SSH_TUNMODE_ETHERNET = 2;
constexpr int SSH_TUNID_ANY = 0x7fffffff;
constexpr int SSH_TUNID_ERR = SSH_TUNID_ANY - 1;
constexpr int SSH_TUNID_MAX = SSH_TUNID_ANY - 2;

// The pre- and post-select handlers of the forwarding channel types, filled into the channel
// layer's tables.
void forward_fill_channel_handlers(ChannelHandler* pre, ChannelHandler* post, ChannelHandler pre_open,
                                   ChannelHandler post_open);

void channel_set_address_family(int family);
int setup_local_forward(const char* listen_host, int listen_port, const char* target_host, int target_port,
                        int gateway_ports);
int channel_setup_fwd_listener(int type, const char* listen_addr, int listen_port, const char* target_host,
                               int target_port, int gateway_ports);
int channel_request_remote_forwarding(const char* listen_host, int listen_port, const char* target_host,
                                      int target_port);
// Asks the server to stop the remote forward of `port` (on `host`, or the address the forward
// was asked for when null), wanting a reply; -1 when no such forward was asked for.
int channel_request_rforward_cancel(const char* host, int port);
// Forgets every recorded remote forward (a test starts each client afresh).
void forward_reset_remote_entries();

// Whether the server may open X11 or agent channels (the session asked for them); -1 keeps one
// as it is.
void forward_allow_server_opens(int x11, int agent);
void client_input_channel_open(int type, uint32_t sequence_number, void* context);
SshChannel* connect_to(const char* host, int port, const char* ctype, const char* peer_label);

// Letters, digits and ":/._-" only: anything else in DISPLAY is not forwarded.
bool display_name_acceptable(const char* display);
void x11_get_proto(const char* display, const char* xauth_path, int trusted, char** proto_out, char** data_out);
void x11_request_forwarding_with_spoofing(int channel_id, const char* display, const char* proto, const char* data);
int connect_local_display();
// Forgets the forwarded display and its cookies.
void x11_forget_spoofing();

int request_tunnel_forwarding(int mode, int local_unit, int remote_unit);
// Opens tun or tap `unit` (SSH_TUNID_ANY: the first free one); the descriptor or -1, with the
// interface's name in `name_out` (at least 16 bytes).
int sys_tun_open(int unit, int mode, char* name_out);
int tunnel_input_filter(SshChannel* channel, char* data, int length);
uint8_t* tunnel_output_filter(SshChannel* channel, uint8_t** to_free, uint32_t* length);
