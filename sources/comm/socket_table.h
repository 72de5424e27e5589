// The transport record of the telnet family (telnet, rlogin, tn3270, tn5250) and NS/VT: the
// socket and the table of socket operations every socket call goes through (so that TLS can
// slide under it and tests can stand in for the network), the negotiation, TLS and NS/VT state
// that the protocol code keeps per connection, and the connect and disconnect steps of the
// telnet family: the host list of the session, host expressions, device names and device pools.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "settings/ini_file.h"

struct Session;

// ---- Socket operations. The process starts with the system's; tests replace single entries
// of socket_ops_for_new_tables() to simulate names that do not resolve, unreachable networks or
// connects that never complete. A table copies them when it is made.
struct SocketOps {
    // The error number of the last failed operation.
    int (*last_error)();
    int (*getsockname)(int fd, sockaddr* address, socklen_t* length);
    // The first IPv4 address of a host name, in network order: 0, or the resolver's error code
    // (EAI_NONAME and its kin) when the name does not resolve.
    int (*resolve)(const char* host, uint8_t address[4]);
    // A dotted IPv4 text in network order; INADDR_NONE when it is no such text.
    uint32_t (*inet_addr)(const char* text);
    int (*socket)(int domain, int type, int protocol);
    int (*shutdown)(int fd, int how);
    int (*bind)(int fd, const sockaddr* address, socklen_t length);
    int (*connect)(int fd, const sockaddr* address, socklen_t length);
    int (*ioctl)(int fd, unsigned long request, int* argument);
    ssize_t (*recv)(int fd, void* buffer, size_t length, int flags);
    ssize_t (*send)(int fd, const void* data, size_t length, int flags);
    int (*close)(int fd);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
    // Readiness of the socket: how a pending connect is seen to complete, and how a send waits
    // for room.
    int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
    uint32_t (*host_to_net32)(uint32_t value);
    uint16_t (*host_to_net16)(uint16_t value);
    uint32_t (*net_to_host32)(uint32_t value);
    uint16_t (*net_to_host16)(uint16_t value);
};

const SocketOps& system_socket_ops();
SocketOps& socket_ops_for_new_tables();

// The TLS calls a table uses; the TLS layer fills them when it is installed.
struct SslCallTable {
    bool installed;
};

// The advanced 5250 printer settings that request 4007 fills when a printer session connects.
// Each text holds at most 15 bytes and its terminator.
struct HostPrintTransformInfo {
    char model[16];
    int32_t font;
    int32_t form_feed;
    char customizing_object[16];
    char library[16];
    int32_t drawer1;
    int32_t drawer2;
    int32_t envelope_hopper;
    int32_t host_print_transform;
    int32_t code_page_899;
};

constexpr int SUBNEG_BUFFER_SIZE = 200;
constexpr int DEVICE_PATTERN_MAX = 201;
constexpr int TERMINAL_OVERRIDE_MAX = 100;
// Room for an incomplete NS/VT message (their length field has 16 bits) with the messages
// after it.
constexpr int NSVT_INPUT_SIZE = 2 * 65536;
constexpr int NSVT_OUTPUT_SIZE = 2000;
// The receive state while a socket connect is being made.
constexpr int RECEIVE_STATE_CONNECTING = 100;

struct SocketTable {
    // Socket and telnet receiver.
    int socket;
    uint8_t subneg[SUBNEG_BUFFER_SIZE];
    int subneg_length;
    int receive_state;
    int subneg_state;
    // Option flags.
    bool remote_echo;
    bool host_sga;
    bool our_sga;
    bool tn3270e_active;
    bool binary_send;
    bool binary_receive;
    // The byte trace named by MV_TRACE_FILE.
    MvwOutputHdFile* trace;
    // Connection flags.
    bool device_rejected;
    bool first_receive_pending;
    bool window_size_wanted;
    bool window_size_disabled;
    bool telnet_started;
    bool first_data_seen;
    bool cr_seen;
    // The connection is carried by the child process, not the socket.
    bool child_carried;
    // Position in the received buffer that the telnet receiver works through.
    int pending_length;
    int position;
    // TN3270E state.
    bool header_pending;
    bool record_complete;
    uint8_t header[5];
    int header_count;
    // The response the host asked for with the last complete record: its flag (0 none) and
    // sequence number, and whether a positive response waits until the record has been worked.
    uint8_t response_flag;
    uint8_t response_sequence[2];
    bool response_owed;
    int data_type;
    bool discard_record;
    bool send_headers;
    bool expect_headers;
    bool sscp_lu_mode;
    bool nvt_record;
    // With BIND-IMAGE agreed, 3270 and SCS data are the LU-LU session's: from the agreement to
    // the BIND, and after an UNBIND, no session takes them.
    bool bind_image_agreed;
    bool lu_bound;
    int bind_rows;
    int bind_cols;
    // Security.
    bool tn3270e_allowed;
    int security_type;
    void* tls;
    int tls_method;
    bool cert_ask_user;
    bool cert_folder_only;
    bool cert_allow_save;
    bool handshake_in_progress;
    bool handshake_pending;
    SslCallTable ssl_calls;
    // Where connection-closed messages go.
    const void* owner;
    int message;
    // Device names.
    bool device_3270_set;
    bool device_5250_set;
    char device_name[DEVICE_PATTERN_MAX + 1];
    bool terminal_override;
    char terminal_override_text[TERMINAL_OVERRIDE_MAX + 1];
    HostPrintTransformInfo print_info;
    // Line flags.
    bool character_mode;
    bool transfer_binary_send;
    bool transfer_binary_receive;
    // A transfer asked the host to send binary and the host has not answered yet: what it sends
    // until its agreement is still in its old encoding.
    bool binary_receive_asked;
    // The host marked a flush of its output (a Data Mark) before the bytes read since.
    bool data_mark_seen;
    uint16_t tn3270e_sequence;
    bool rlogin;
    // The rlogin server asked for the window size (its urgent 0x80): the size goes out now and
    // again on every change.
    bool rlogin_window_asked;
    bool nsvt;
    // NS/VT state.
    bool nsvt_batching;
    int nsvt_session_id;
    int nsvt_control_count;
    bool nsvt_break_sent;
    bool nsvt_ready;
    int nsvt_input_length;
    uint8_t nsvt_input[NSVT_INPUT_SIZE];
    uint8_t nsvt_output[NSVT_OUTPUT_SIZE];
    int nsvt_output_fill;
    int nsvt_text_length;
    int nsvt_line_limit;
    // The user has been told that the held input is full; told again once the host has read.
    bool nsvt_full_told;
    // Set once a loss of this connection has been reported (one connection-closed message).
    bool loss_reported;
    // The error number of the send that failed; 0 while none has.
    int send_error;
    // Sends under way (a send that waits for room lets window events run, which may close the
    // connection) and a release asked for meanwhile, which the outermost send carries out.
    int send_depth;
    bool release_pending;
    // The host's bytes read while a transfer's send waited for room: a host can stop reading
    // until its own output has been taken. The receive road hands them on before it reads the
    // connection again.
    std::string held_input;
    // The rest of a transfer's send that the host stopped taking midway: it goes before the
    // bytes of the next send, so that the host never gets a cut send or a byte twice.
    std::string unsent;
    // While the telnet layer reads a block from the host, its answers are kept here and leave
    // together once the block is read: a server that starts the login when its questions are
    // answered finds every answer (the window size with the terminal type) in one read, also
    // where TLS or a relay would pass each write on by itself.
    bool holding_replies;
    std::string held_replies;
    // A failed connect has been handed to the idle tick.
    bool connect_failure_seen;
    SocketOps ops;
    // Telnet options agreed beyond the flags above: each is answered only when its state
    // changes, so that a peer that acknowledges acknowledgements cannot start a loop.
    bool host_eor;
    bool our_eor;
    bool our_ttype;
    bool our_naws;
    bool our_linemode;
    bool our_new_environ;
    bool our_option_111;
    bool host_tn3270e;
    // A byte of the received buffer that the size of a BIND was written over; the next call of
    // the telnet receiver puts it back.
    bool bind_byte_saved;
    uint8_t bind_saved_byte;
};

// ---- The host list of a session: hosts separated by blanks, tabs, "," or ";", each with an
// optional list of device names in parentheses, e.g. "hostA(LU1 LU2) hostB".
constexpr int HOST_LIST_MAX = 20;
constexpr int HOST_DEVICES_MAX = 10;

struct HostList {
    int count;
    int index;  // -1 before the first
    int device_count[HOST_LIST_MAX];
    int device_index;  // -1 before the first
    int host_offset[HOST_LIST_MAX];
    int host_length[HOST_LIST_MAX];
    int device_offset[HOST_LIST_MAX][HOST_DEVICES_MAX];
    int device_length[HOST_LIST_MAX][HOST_DEVICES_MAX];
    int retry_stop;
    int pool;
};

// Texts of the failed connect.
constexpr const char* UNABLE_TO_CONNECT = "Unable to connect to host \"%s\"";
// The second line of a failed connect's message: the host and port tried, and why.
constexpr const char* CONNECT_FAILED_AT = "Host %s, port %d: %s.";
constexpr const char* CONNECT_TRIED_AT = "Host %s, port %d.";
constexpr const char* CONNECT_NAME_NOT_FOUND = "host name not found (%s)";
constexpr const char* CONNECT_NAME_LOOKUP_FAILED = "host name lookup failed (%s)";
constexpr const char* CONNECT_NO_ANSWER = "no answer within %d seconds";
constexpr const char* CONNECT_TLS_NO_ANSWER = "the TLS handshake got no answer within %d seconds";
constexpr const char* CONNECT_NO_RESERVED_PORT =
    "rlogin needs a privileged local port (run Melvoro as root or with CAP_NET_BIND_SERVICE)";
constexpr const char* UNABLE_POOL =
    "Unable to connect to host \"%s\".\nNo available devices for pool \"%s\".";
constexpr const char* UNABLE_DEVICE = "Unable to connect to host \"%s\" using device name \"%s\".";
// A TLS connection whose TLS layer cannot be started is refused, never made in clear text.
constexpr const char* TLS_NOT_AVAILABLE =
    "Unable to connect to host \"%s\".\nTLS could not be started.";

SocketTable* new_socket_table(Session* session);
// Ends what the table holds beside its memory (the TLS calls); the memory itself goes with
// session_free_transport.
void free_socket_table(SocketTable* table);
void delete_socket_table(SocketTable* table);
int install_ssl_socket_calls(SslCallTable* calls);
void uninstall_ssl_socket_calls(SslCallTable* calls);

// The record of a connect attempt (Session::connect_failure): started for each host tried,
// completed by the cause when the attempt fails.
void note_connect_attempt(Session* session, const char* host, int port);
void note_connect_system_error(Session* session, int error);
void note_connect_resolver_error(Session* session, int code);
void note_connect_timed_out(Session* session);
void note_connect_no_reserved_port(Session* session);
void note_connect_tls_failure(Session* session, const char* reason);
void note_connect_client_failure(Session* session, const char* words);
// The reason of the recorded failure as the system words it; empty when none was recorded.
std::string connect_failure_reason(const Session* session);
// The failed connect's message: "Unable to connect to host" with the host shown, then the host
// and port tried and the reason.
std::string connect_failure_text(const Session* session, const char* shown);

int connect_telnet_family(Session* session, SocketTable* table, const void* owner, int flags);
int connect_telnet_complete(Session* session, SocketTable* table, int complete);
void disconnect_telnet_family(Session* session, SocketTable* table);

void session_parse_host_list(Session* session);
// The next host name (or device name of the current host) into buffer of size bytes; 1 when
// there was one.
int session_next_host(Session* session, char* buffer, int size);
int session_next_device(Session* session, char* buffer, int size);
bool session_hosts_exhausted(Session* session);
bool session_devices_exhausted(Session* session);
void set_session_host_retry_stop(Session* session, int flag);
void session_reset_host_list(Session* session);

int select_device_name(Session* session, SocketTable* table, int option);
// name holds at most 100 characters and room for 101 bytes.
int apply_device_pool_pattern(Session* session, char* name);
void expand_host_expression(const char* text, char* output, int capacity);
// name holds room for 101 bytes.
void expand_device_variable(char* name);
void trim_upper_name(char* text);
bool is_telnet_family_type(int type);
