// The connection core: moves bytes between a SocketTable and the host over a non-blocking TCP
// socket, or over two pipes to a child process (the SSH client, or an external telnet program
// chosen on the command line). Nothing here blocks: the socket and the child's output are
// polled by the receive pass of the idle tick, and a send that finds no room waits in short
// steps, letting window events run, and gives up after SEND_TIMEOUT_MS.
//
// Children are started by fork and an immediate exec. The SSH client is the program's own
// binary run with SSH_CHILD_ARGUMENT first, followed by the client's arguments ("ssh", "-2",
// ...). The child marks its output: text between two "#" before anything was typed is the
// child marker text, not screen data; the first 0x02 marks the start of the session.
#pragma once

#include <cstdint>

struct Session;
struct SocketTable;

// A send that can write nothing for this long fails; the connection counts as lost.
constexpr int SEND_TIMEOUT_MS = 10000;
// How long one step of that wait lasts.
constexpr int SEND_WAIT_STEP_MS = 10;

// The hidden first argument that runs the program as the SSH client.
constexpr const char* SSH_CHILD_ARGUMENT = "-melvoro-ssh-client-child";
// The SSH child reads the screen's size changes on this descriptor, which this variable names.
constexpr int SSH_SIZE_FD = 3;
constexpr const char* SSH_SIZE_FD_VARIABLE = "MELVORO_SIZE_FD";
// Connection failures of the security choice; a connection is never made in clear text when
// TLS, SSH or Kerberos was asked for.
constexpr const char* SSH_NOT_FOR_THIS_CONNECTION =
    "Unable to connect to host \"%s\".\nSSH is not available for this kind of connection.";
constexpr const char* SSH_CLIENT_MISSING =
    "Unable to connect to host \"%s\".\nThe SSH client is not available.";
constexpr const char* KERBEROS_NOT_SUPPORTED =
    "Unable to connect to host \"%s\".\nKerberos is not supported.";
constexpr const char* DISCONNECT_CODE_FILE = "DISCONN.COD";
constexpr const char* TRACE_FILE_VARIABLE = "MV_TRACE_FILE";

int open_connection(Session* session, SocketTable* table, const void* owner, const char* host,
                    int port, int message);
int connection_established(Session* session, SocketTable* table, const char* host);
// Answers the bytes written (all of them), or -1 when the send failed; then the table's
// send_error holds the error number.
int send_to_host(Session* session, SocketTable* table, const uint8_t* bytes, int length);
int receive_from_host(Session* session, SocketTable* table, uint8_t* buffer, int size,
                      int* record);
int close_connection(Session* session, SocketTable* table);
// rlogin's window-size message with the session's rows and columns, once the server has asked
// for it and the connection wants the size sent; 1 when it went out.
int rlogin_send_window_size(Session* session, SocketTable* table);
// Waits at most timeout_ms until the socket or the child's output has bytes to read. False,
// without waiting, when a read may bring bytes that the descriptor does not show (bytes already
// taken but not worked through, or held by the TLS layer) or there is nothing to wait on.
bool wait_for_host_data(SocketTable* table, int timeout_ms);
// The descriptor that turns readable when the host's bytes arrive on the table's connection (its
// socket, or the pipe from the program that carries it); -1 when there is none.
int host_data_descriptor(const SocketTable* table);
const char* get_child_marker_text();
// Whether what goes over the table now answers the SSH client's own questions (the login name,
// the host-key question, passwords, pass phrases, the server's keyboard-interactive questions),
// that is whether its session has not started yet. Such input never reaches a trace, a log or
// a recording: the child alone knows which of its questions hide the answer, so all of them do.
bool is_ssh_question_input(const SocketTable* table);
// The same for the current session's connection, for the recorders of keys and sent data.
bool is_typed_input_secret();
// Tells the SSH child the screen's size when it differs from what the child was last told; the
// client sends it on to the server's pseudo-terminal.
void child_tell_window_size(int columns, int rows);

// The text (a format with the host for %s) that refuses the table's security choice, or null
// when the connection may be made.
const char* connection_refusal(Session* session, SocketTable* table);

// ---- The external telnet program: the program name (null: none is used), and the port passed
// after the host: -1 none, 0 the connection's port, above 0 that port.
void set_system_telnet_program(const char* name);
void set_system_telnet_port(int port);
bool system_telnet_in_use();

// ---- The SSH client's executable; without one, SSH connections are refused.
void set_ssh_child_program(const char* path);

// ---- The local user name sent by rlogin: the effective user's login name. Tests may give
// another lookup (null puts the system's back).
using LocalUserLookup = bool (*)(char* buffer, int size);
void set_local_user_lookup(LocalUserLookup lookup);
bool local_user_name(char* buffer, int size);
