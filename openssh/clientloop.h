// The interactive session: data moved between the client's standard descriptors and the
// connection until the session ends, the escape character on the user's input, keep-alive
// probes, rekeying, and the connection-level messages the server sends during the session.
#pragma once

#include <cstdint>

#include "openssh/buffer.h"

struct SshChannel;

using GlobalConfirmFn = void (*)(int type, uint32_t sequence_number, void* context);

// The host as given to the client (for the closing lines) and whether a shell or command runs.
void client_loop_configure(const char* host, int no_shell);

int ssh_session_loop(int have_pty, int escape_char, int session_channel);

// The host the session was started for.
const char* client_loop_host();
// Watches the user's input on channel `id` for the escape character.
void client_install_escape_filter(int id, int escape_char);

void client_register_global_confirm(GlobalConfirmFn callback, void* context);
void expect_channel_request_reply(int id, const char* label, int close_on_failure);
int session_escape_filter(SshChannel* channel, char* data, int length);
// Runs the escape processing over one block of the user's input; the bytes appended to
// `to_server`, or -1 when standard input is to be read no more.
int handle_escape_sequences(SshChannel* channel, SshBuffer* to_server, SshBuffer* local_out, SshBuffer* local_err,
                            const char* data, int length);

// Installs the handlers of the session's messages (channels, global requests, rekeying).
void client_install_session_handlers();

void client_input_global_request(int type, uint32_t sequence_number, void* context);
void handle_global_request_reply(int type, uint32_t sequence_number, void* context);
void client_input_channel_req(int type, uint32_t sequence_number, void* context);
void report_channel_request_reply(int type, SshChannel* channel, void* context);

// The escape help text for a session of its own (not a multiplexed one), every %c the escape.
extern const char* const ESCAPE_HELP_TEXT;
