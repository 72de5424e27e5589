// The road from a host name to a keyed SSH-2 connection: the TCP connection or proxy command,
// the exchange of identification lines, the key-exchange proposal and the host-key check.
#pragma once

#include <pwd.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

#include "openssh/kex.h"
#include "openssh/key.h"

// The client's identification: software version and line end are part of the key exchange.
constexpr const char* SSH_CLIENT_SOFTWARE_VERSION = "OpenSSH_5.1";

extern pid_t proxy_command_pid;

int ssh_connect(const char* host, struct sockaddr_storage* address_out, uint16_t port, int family,
                int connection_attempts, int* timeout_ms, int want_keepalive, int needpriv,
                const char* proxy_command);
void ssh_login_to_server(SshKey** host_keys, const char* host, struct sockaddr* address, struct passwd* pw,
                         int timeout_ms);
void ssh_exchange_identification(int timeout_ms);
void client_kex_setup(const char* host, struct sockaddr* address);
int verify_host_key_callback(SshKey* host_key);

// The connection's key-exchange state once connected (null before).
KexState* ssh_kex();
// Test seam: makes kex the key exchange state the later steps use (its session id), as a
// finished exchange leaves it; the caller keeps and frees it.
void set_ssh_kex(KexState* kex);
const char* ssh_client_version_string();
const char* ssh_server_version_string();

// Modes of check_host_key: read-write, read-only (a new key is refused), and read-only without a
// word on a changed key (the look-up without the port).
constexpr int HOSTKEY_READ_WRITE = 0;
constexpr int HOSTKEY_READ_ONLY = 1;
constexpr int HOSTKEY_READ_ONLY_QUIET = 2;

// Whether the server's host key belongs to the host: 0 accepted, -1 refused.
int verify_host_key(const char* host, struct sockaddr* address, SshKey* host_key);
int check_host_key(const char* host, struct sockaddr* address, uint16_t port, SshKey* host_key, int mode,
                   const char* user_hostfile, const char* system_hostfile);
// The yes/no question; 1 yes. Only "yes" (any case) as the whole answer agrees; no answer refuses.
int ask_yes_no(const char* prompt);
// True once a changed host key switched password and keyboard-interactive logins off.
bool host_key_disabled_risky_features();

// User authentication: returns when the server accepted the user; every failure ends the client.
void ssh_userauth2(const char* local_user, const char* server_user, const char* host, SshKey** host_keys);
