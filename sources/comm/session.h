// The session: the one connection object of the process. It holds the connection parameters,
// the transport of the open connection (a SocketTable for the telnet family and NS/VT, the
// serial port for com), the host list being tried, the device name in use, the state of a
// script's wait for host strings and the three script commands around a connection. Every
// operation dispatches by the communication type; a type without a transport fails to connect
// and answers 0 elsewhere. The session is also the engine's host link (session_host_io).
//
// Connection events that a transport raises while it is read (connect finished, child closed)
// are posted when the read is over, so that their handling never frees a transport that is
// still being read.
#pragma once

#include <cstdint>

#include "settings/connection_params.h"
#include "comm/socket_table.h"
#include "engine/host_io.h"

struct Session;
struct SerialPort;

// Bit of the connect flags: no error boxes while connecting.
constexpr int CONNECT_QUIET = 2;

constexpr int WAIT_STRINGS_MAX = 10;
constexpr int WAIT_STRING_CHARS = 80;
constexpr int WAIT_SCRIPT_MAX = 1023;
// The command a wait that timed out runs when it names a script.
constexpr const char* WAIT_SCRIPT_COMMAND = "result = \"\" ; run %s";
constexpr const char* SIGNON_SCRIPT = "__signon.msl";
constexpr int SIGNON_SCRIPT_MODE = 3;
constexpr int SESSION_DEVICE_NAME_MAX = 103;
constexpr int PENDING_EVENTS_MAX = 4;
// Messages of a connect refused before any attempt.
constexpr const char* CONNECTION_BAD_PORT_TEXT =
    "No connection was made: the connection \"%s\" has the port \"%s\", which is not a number "
    "from 1 to 65535.";
constexpr const char* CONNECTION_NO_HOST_TEXT =
    "No connection was made: the connection \"%s\" names no host.";

// Directions of the capture and log records.
constexpr int DATA_SENT = 0;
constexpr int DATA_RECEIVED = 1;

// Flags of session_write.
enum : int {
    WRITE_END_OF_RECORD = 1,
    WRITE_NO_NUL_AFTER_CR = 2,
    WRITE_NO_IAC_DOUBLING = 4,
    WRITE_SSCP_LU_ON = 8,
    WRITE_SSCP_LU_OFF = 16,
};
// Lengths of session_write on the IBM side that send no data bytes.
constexpr int WRITE_ATTN = -1;
constexpr int WRITE_SYS_REQ = -2;

class SessionLink final : public HostIo {
public:
    int read(uint8_t* buffer, int limit, int* record_mark) override;
    int write(const uint8_t* data, int length) override;
    bool is_connected() const override;
    bool take_status_refresh_request() override;
    bool take_data_mark() override;
    void request_status_refresh() override;
    void match_wait_strings(const uint8_t* data, int length) override;
    bool local_ipv4(uint8_t address[4]) const override;

    Session* session = nullptr;
};

// Why the last connect attempt failed, for its message: the host and port it tried, and the
// system's error number, the resolver's error code, or the connect timer running out.
struct ConnectFailure {
    char host[CONN_HOST_MAX + 1];
    int port;
    int system_error;
    int resolver_error;
    bool timed_out;
    bool no_reserved_port;  // rlogin could not bind a privileged local port
    char tls_failure[256];  // why the TLS handshake failed, worded whole
    char client_failure[256];  // the SSH client's last words before it ended
};

struct Session {
    const void* owner;
    // The transport: one of them, or none.
    SocketTable* socket_table;
    SerialPort* serial_port;
    int slot_index;
    int pool_counter;
    int pool_option;
    int emulation_class;
    int emulation_type;
    int terminal_id;
    int connect_flags;
    int printer_session;
    int reconnect_pending;
    bool connected;
    // A transfer's write is under way: its wait for room keeps reading the host, and a host
    // that takes nothing for the whole wait refuses the write (stalled), not the connection.
    bool transfer_writing;
    bool transfer_write_stalled;
    // The next disconnect leaves the screen as it is: the SSH client's last words before a
    // failed connect stay readable.
    bool keep_screen_on_disconnect;
    int status_refresh;
    void* parked_serial_line;
    // Waiting for host strings.
    int64_t wait_started_ms;
    int wait_count;
    int wait_timeout;
    int wait_limit;
    int wait_result;
    int matching;
    int waiting;
    int restart_list;
    int32_t wait_strings[WAIT_STRINGS_MAX][WAIT_STRING_CHARS + 1];
    int wait_lengths[WAIT_STRINGS_MAX];
    int wait_positions[WAIT_STRINGS_MAX];
    // For each string, the length of its longest proper prefix that is also a suffix of its
    // first n + 1 characters: where a partial match goes on after a mismatch.
    int wait_fallback[WAIT_STRINGS_MAX][WAIT_STRING_CHARS];
    char wait_script[WAIT_SCRIPT_MAX + 1];
    ConnectionParams params;
    int socket_users;
    uint8_t host_address[4];
    HostList hosts;
    char current_host[CONN_HOST_MAX + 1];
    ConnectFailure connect_failure;
    char device_name[SESSION_DEVICE_NAME_MAX + 1];
    char* on_connect_command;
    char* on_disconnect_command;
    char* after_disconnect_command;
    // Socket events (1103 long parameters) raised during a read, posted after it.
    intptr_t pending_events[PENDING_EVENTS_MAX];
    int pending_event_count;
    SessionLink link;
};

// ---- Requests to the owner window.
intptr_t session_post_request(Session* session, int code, intptr_t wparam, intptr_t lparam);
void session_mode_on(Session* session, int mode);
void session_mode_off(Session* session, int mode);
int session_get_mode(Session* session, int mode);
bool session_mode_is_on(Session* session, int mode);
// 1 starts the keep-alive timer after data was sent, 0 stops it.
void session_keepalive_timer(Session* session, int on);
// Queues a socket event (1103 long parameter) to be posted when the current read is over;
// posted at once when no read is running.
void session_queue_event(Session* session, intptr_t lparam);

// ---- Life and state.
Session* session_create(const void* owner, int edition_code, const char* name, int flags);
void session_destroy(Session* session);
// The engine's host link for this session.
HostIo* session_host_io(Session* session);
void set_session_on_connect_command(Session* session, const char* text);
void set_session_on_disconnect_command(Session* session, const char* text);
void set_session_after_disconnect_command(Session* session, const char* text);
bool is_session_connected(Session* session);
void session_set_connected(Session* session, bool flag);
// While set, every session counts as connected and connecting succeeds at once.
void session_set_offline_mode(bool on);
bool session_uses_socket(Session* session);
bool is_serial_session(Session* session);
int session_get_host_index(Session* session);
int session_get_slot_index(Session* session);
void session_set_status_refresh(Session* session, int flag);
int session_status_refresh_pending(Session* session);
// True once after the host marked a flush of its output (a telnet Data Mark) before the bytes
// read since; the mark is cleared by answering it.
bool session_take_data_mark(Session* session);
// The emulation the connection is made for (class, type, terminal model, printer or display),
// taken from the terminal modes; session_alloc_transport takes it first.
void session_take_emulation(Session* session);
int session_alloc_transport(Session* session);
void session_free_transport(Session* session);
const char* session_get_current_host(Session* session);
void session_set_current_host(Session* session, const char* host);
const char* session_get_device_name(Session* session);
// Also refreshes the window title.
void set_session_device_name(Session* session, const char* name);

// ---- Connecting.
// Refuses, with a message unless the flags ask for quiet, a connection whose port is unusable or
// that names no host: no attempt is made and the connecting form is not shown.
int session_connect(Session* session, int flags);
int session_connect_once(Session* session);
int session_reconnect(Session* session, int complete);
void session_disconnect(Session* session);
void session_close_for_reconnect(Session* session, int close_argument);
int session_auto_reconnect(Session* session, int reason);
// The emulator's character state before a connection and after a disconnect.
void session_reset_char_state(Session* session);

// ---- Data.
int session_read(Session* session, char* buffer, int size, int* ignored, int* record);
int session_write(Session* session, const uint8_t* bytes, int length, int flags);
// session_write for a file transfer: the bytes the host sends while the write waits for room are
// kept for the next reads. A stalled host never closes the session: a write it stops taking
// midway counts as taken and its rest goes before the next send's bytes; a write of which it
// takes nothing for the send's time-out (or that finds such a rest still waiting) answers -1,
// none of it sent.
int session_transfer_write(Session* session, const uint8_t* bytes, int length, int flags);
// Waits at most timeout_ms until a session_read may bring bytes; a session that cannot tell
// only pauses briefly.
void session_wait_readable(Session* session, int timeout_ms);
// The descriptor that turns readable when the host's bytes arrive (the socket, the pipe from the
// program that carries the connection, the serial line); -1 when the session has none.
int session_host_descriptor(Session* session);
// True while that descriptor holds bytes nobody has read yet.
bool session_host_bytes_waiting(Session* session);
int session_write_string(Session* session, const char* text, int flags);
int session_write_byte(Session* session, int byte);

// ---- Line signals: 1 when sent, 0 when not connected or not supported by the type.
int session_send_break(Session* session);
int session_send_interrupt(Session* session);
int session_send_abort_output(Session* session);
// The reasons of a TN3270E negative response: a record not carried out (an unknown command, a
// record no session could take), and a buffer address beyond the screen.
constexpr int TN3270E_COMMAND_REJECT = 0;
constexpr int TN3270E_OPERATION_CHECK = 2;
// Tells a TN3270E host how its last record went, when it asked to hear: the negative response
// with its reason, or with -1 the positive response once the record has been worked.
int session_send_record_response(Session* session, int reason);
int session_send_keepalive(Session* session);
int session_send_window_size(Session* session);
int session_begin_binary_transfer(Session* session);
int session_end_binary_transfer(Session* session);
int session_nsvt_signal(Session* session, int value);
int session_set_rts(Session* session, int on);
int session_set_dtr(Session* session, int on);
int session_reconfigure_serial(Session* session);
int session_list_serial_ports(Session* session);
int session_next_serial_port(Session* session, char* buffer);
bool session_ssl_is_active(Session* session);
void session_type_hook(Session* session);

// ---- Waiting for host strings (PC texts, at most WAIT_STRING_CHARS characters each).
void session_set_wait_strings(Session* session, const char (*texts)[256], int count);
void session_set_single_wait_string(Session* session, const char* text);
void session_add_wait_string(Session* session, const char* text);
void session_set_wait_timeout(Session* session, int seconds);
void session_set_wait_script(Session* session, const char* name);
int session_start_wait(Session* session);
void session_cancel_wait(Session* session);
int session_get_wait_result(Session* session);
void session_match_wait_strings(Session* session, const uint8_t* bytes, int length);
