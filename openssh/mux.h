// Shared connections: a first client (the master) listens on a Unix-domain control socket and
// runs the sessions of later clients (slaves) as further channels of its own connection. Each
// control message is a uint32 length, the protocol version byte 2 and the body.
#pragma once

#include <cstdint>

#include "openssh/buffer.h"

struct SshChannel;

constexpr int SSHMUX_VER = 2;
constexpr int SSHMUX_COMMAND_OPEN = 1;
constexpr int SSHMUX_COMMAND_ALIVE_CHECK = 2;
constexpr int SSHMUX_COMMAND_TERMINATE = 3;

constexpr uint32_t SSHMUX_FLAG_TTY = 1;
constexpr uint32_t SSHMUX_FLAG_SUBSYS = 2;
constexpr uint32_t SSHMUX_FLAG_X11_FWD = 4;
constexpr uint32_t SSHMUX_FLAG_AGENT_FWD = 8;
// A fourth descriptor follows the three: the read end of a pipe on which the slave writes its
// screen's size ("<columns> <rows>\n"), first at once, then at every change.
constexpr uint32_t SSHMUX_FLAG_SIZE_FD = 16;

// The largest control message and the most environment entries a master takes from a slave.
constexpr uint32_t MUX_MAX_MESSAGE = 262144;
constexpr uint32_t MUX_MAX_ENV_VARS = 4096;
// The longest control path a socket address holds.
constexpr int MUX_CONTROL_PATH_MAX = 103;

// What a slave asks the master for.
struct MuxClientRequest {
    int command;  // 0 or 1 open a session, 2 check, 3 ask the master to exit
    int want_tty;
    int want_subsystem;
    int stdin_null;
    const char* host;  // for the closing line
    const SshBuffer* command_text;
};

void muxserver_listen();
// The master's control socket, or -1.
int mux_control_socket();
// 1 when the master should end.
int muxserver_accept_control();
void mux_session_confirm(int id, void* request);
// Returns only when multiplexing is not used: the caller then connects by itself.
void muxclient(const char* path, const MuxClientRequest& request);
int env_permitted(const char* entry);

int ssh_msg_send(int fd, uint8_t type, SshBuffer* message);
int ssh_msg_recv(int fd, SshBuffer* message);
int mm_send_fd(int sock, int fd);
int mm_receive_fd(int sock);

// Stops listening and removes the control socket file when this process made it (never
// another program's).
void muxserver_cleanup();
