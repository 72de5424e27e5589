// Connection parameters: the record every session carries (communication type, host or device,
// serial line, security, the terminal that goes with the connection), its defaults, the
// keyword vocabulary of connection sections, and the section writer and reader. A connection is
// stored as one ini section: the entry name in square brackets, then "key = value" lines.
//
// Integers are reached by parameter number (0 to 39), strings by a code character (")" to ">").
// Every accessor comes in two forms: on a record, and on a Session, whose record is found
// through session_connection_params. A null session or record reads as 0, false or "" and
// changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/param_table.h"

class QString;
struct Session;

constexpr int CONNECTION_PARAM_COUNT = 40;

// Parameter numbers.
enum ConnParam : int {
    CP_COMM_TYPE = 0,
    CP_BAUD_RATE = 1,
    CP_PARITY = 2,
    CP_STOP_BITS = 3,
    CP_FLOW_CONTROL = 4,
    CP_PORT_NUMBER = 5,
    CP_SESSION_NUMBER = 6,
    CP_TELNET_PORT = 7,
    CP_RLOGIN_PORT = 8,
    CP_LU_ASSOCIATED = 9,
    CP_LU_CATEGORY = 10,
    CP_USE_TN3270E = 11,
    CP_AUTO_SIGNON = 12,
    CP_USE_AVAILABLE_LU = 13,
    CP_TERMINAL_TYPE = 14,
    CP_TERMINAL_MODEL = 15,
    CP_SET_WINDOW_SIZE = 16,
    CP_SECURITY_TYPE = 17,
    CP_SSL_TYPE = 18,
    CP_SSH_TYPE = 19,
    CP_SSH_SHOW_INFO = 20,
    CP_SSH_SHOW_LOGIN_DIALOG = 21,
    CP_SSH_CIPHER = 22,
    CP_SSH_ENABLE_COMPRESSION = 23,
    CP_SSH_ENABLE_X11 = 24,
    CP_SSH_ATTEMPT_TIS = 25,
    CP_SSH_ALLOW_AGENT = 26,
    CP_SSH_KEYBOARD_INTERACTIVE = 27,
    CP_KERB_TYPE = 28,
    CP_KERB_IMPORT_CRED = 29,
    CP_KERB_FORWARD_TICKET = 30,
    CP_R2L_SCREEN = 31,
    CP_KEEP_ALIVE_TIMEOUT = 32,
    CP_BINARY_MODE = 33,
    CP_CHECK_PARITY = 34,
    CP_ENABLE_SSL = 35,
    CP_ENABLE_SSH = 36,
    CP_SHOW_CERTIFICATE = 37,
    CP_SHOW_SSH_INFO = 38,
    CP_SHOW_SSH_LOGIN_DIALOG = 39,
};

// String codes: the code character, which is also the keyword table's code for the field.
enum ConnString : int {
    CS_ENTRY_NAME = ')',
    CS_HOST_NAME = '*',
    CS_REAL_HOST_NAME = '+',
    CS_NODE_NAME = ',',
    CS_SERVICE_NAME = '-',
    CS_USER_NAME = '.',
    CS_PASSWORD = '/',
    CS_SERVER_NAME = '0',
    CS_BACKUP_SERVER = '1',
    CS_PHONE_NUMBER = '2',
    CS_LOGIN_COMMAND_FILE = '3',
    CS_TERMINAL_SETUP_FILE = '4',
    CS_LU_NAME = '5',
    CS_LU_ALIAS = '6',
    CS_DEVICE_NAME = '7',
    CS_SERIAL_DEVICE_NAME = '8',
    CS_MESSAGE_QUEUE = '9',
    CS_MESSAGE_LIBRARY = ':',
    CS_TERMINAL_ID = ';',
    CS_SSH_USERNAME = '<',
    CS_SSH_KEY_FILE = '=',
    CS_SSH_EXTRA = '>',
    // Kerberos keywords without a field: storing does nothing, reading gives "".
    CS_KERB_USER_ID = '?',
    CS_KERB_NAME = '@',
    CS_KERB_REALM = 'A',
};

// Communication types. Only telnet, com, nsvt, rlogin, tn3270 and tn5250 can connect; the others
// are kept and written back.
enum CommType : int {
    COMM_TELNET = 1,
    COMM_COM = 2,
    COMM_NSVT = 3,
    COMM_LAT = 4,
    COMM_CTERM = 5,
    COMM_BAPI = 6,
    COMM_RLOGIN = 7,
    COMM_SUPERLAT = 8,
    COMM_TN3270 = 12,
    COMM_MSSNA = 13,
    COMM_NWSAA_IPX = 14,
    COMM_NWSAA_TCPIP = 15,
    COMM_TN5250 = 18,
    COMM_APPC = 19,
    COMM_WINAPPC = 20,
};

enum SecurityType : int {
    SECURITY_NONE = 0,
    SECURITY_SSL = 1,
    SECURITY_SSH = 2,
    SECURITY_KERBEROS = 3,
};

// Terminal types that change what a section holds.
constexpr int TERMINAL_TYPE_3270_PRINTER = 19;
constexpr int TERMINAL_TYPE_TANDEM = 29;
// The terminal type of a connection that names none (a section without the key, a session no
// type was ever chosen for): it is not written, and the session keeps its own emulation.
constexpr int32_t TERMINAL_TYPE_NOT_GIVEN = -1;

constexpr int DEFAULT_TELNET_PORT = 23;
constexpr int DEFAULT_RLOGIN_PORT = 513;

// Field capacities in bytes, terminator not counted.
constexpr int CONN_ENTRY_NAME_MAX = 100;
constexpr int CONN_HOST_MAX = 300;
constexpr int CONN_NAME50_MAX = 50;
constexpr int CONN_NAME100_MAX = 100;
constexpr int CONN_DEVICE_MAX = 10;
constexpr int CONN_PATH_MAX = 1023;
constexpr int CONN_KEY_FILE_MAX = 260;
constexpr int CONN_PASSWORD_MAX = 50;
// How much of an unusable port value a record keeps to show and write back.
constexpr int CONN_BAD_PORT_MAX = 31;
constexpr int TCP_PORT_MAX = 65535;

// One flat record, copied whole between a session and a saved connection. The password is
// held in clear text here; files hold it scrambled.
struct ConnectionParams {
    int32_t params[CONNECTION_PARAM_COUNT];
    char entry_name[CONN_ENTRY_NAME_MAX + 1];
    char host_name[CONN_HOST_MAX + 1];
    char real_host_name[CONN_HOST_MAX + 1];
    char terminal_id[CONN_NAME50_MAX + 1];
    char lu_name[CONN_NAME100_MAX + 1];
    char node_name[CONN_NAME50_MAX + 1];
    char service_name[CONN_NAME50_MAX + 1];
    char user_name[CONN_NAME100_MAX + 1];
    char password[CONN_PASSWORD_MAX + 1];
    char server_name[CONN_NAME50_MAX + 1];
    char backup_server[CONN_NAME50_MAX + 1];
    char phone_number[CONN_NAME50_MAX + 1];
    char lu_alias[CONN_NAME100_MAX + 1];
    char device_name[CONN_DEVICE_MAX + 1];
    char serial_device_name[CONN_NAME50_MAX + 1];
    char message_queue[CONN_DEVICE_MAX + 1];
    char message_library[CONN_DEVICE_MAX + 1];
    char login_command_file[CONN_PATH_MAX + 1];
    char terminal_setup_file[CONN_PATH_MAX + 1];
    char ssh_username[CONN_NAME50_MAX + 1];
    char ssh_extra[CONN_NAME50_MAX + 1];
    char ssh_key_file[CONN_KEY_FILE_MAX + 1];
    // A port value read from a file that is no number from 1 to TCP_PORT_MAX, as it was written;
    // empty when the port is usable. The integer parameter holds the usual port meanwhile, and
    // the connection is refused until a usable port is set.
    char bad_telnet_port[CONN_BAD_PORT_MAX + 1];
    char bad_rlogin_port[CONN_BAD_PORT_MAX + 1];
};

// ---- Keyword tables. The first name of a code is the one written.
extern const ParamTable<char> connection_keyword_table[];
extern const ParamTable<char> comm_type_table[];
extern const ParamTable<char> boolean_table[];
extern const ParamTable<char> baud_rate_table[];
extern const ParamTable<char> parity_table[];
extern const ParamTable<char> flow_control_table[];
extern const ParamTable<char> lu_category_table[];
extern const ParamTable<char> security_type_table[];
extern const ParamTable<char> ssl_type_table[];
extern const ParamTable<char> ssh_type_table[];
extern const ParamTable<char> ssh_cipher_table[];
extern const ParamTable<char> kerb_type_table[];
extern const ParamTable<char> terminal_type_table[];
// The model table that goes with a terminal type.
const ParamTable<char>* terminal_model_table(int terminal_type);

// ---- The session's record. The Session type keeps one ConnectionParams; this answers it
// (null for a null session).
ConnectionParams* session_connection_params(Session* session);

// ---- Accessors.
int get_session_param(const ConnectionParams* record, int index);
void set_session_param(ConnectionParams* record, int index, int value);
bool is_session_param_on(const ConnectionParams* record, int index);
bool is_session_param_off(const ConnectionParams* record, int index);
void set_session_param_on(ConnectionParams* record, int index);
void set_session_param_off(ConnectionParams* record, int index);
// Stores 1 when flag is set and the parameter is 0, 0 when flag is clear and it is not 0.
void update_session_param_bool(ConnectionParams* record, int index, bool flag);
// The field of a code; "" for a code without a field.
const char* get_session_string(const ConnectionParams* record, int code);
// Copies text, cut to the field's capacity between characters, and answers the capacity; 0,
// with nothing stored, for a code without a field.
int set_session_string(ConnectionParams* record, int code, const char* text);
int set_session_string_qs(ConnectionParams* record, int code, const QString& text);
// Copies the field into buffer (size bytes), cut between characters when it does not fit.
void copy_session_string(const ConnectionParams* record, int code, char* buffer,
                         std::size_t size);
// The capacity of a code's field; 0 for a code without a field.
int session_string_capacity(int code);

int get_session_param(Session* session, int index);
void set_session_param(Session* session, int index, int value);
bool is_session_param_on(Session* session, int index);
bool is_session_param_off(Session* session, int index);
void set_session_param_on(Session* session, int index);
void set_session_param_off(Session* session, int index);
void update_session_param_bool(Session* session, int index, bool flag);
const char* get_session_string(Session* session, int code);
int set_session_string(Session* session, int code, const char* text);
int set_session_string_qs(Session* session, int code, const QString& text);
void copy_session_string(Session* session, int code, char* buffer, std::size_t size);

template <std::size_t N>
inline void copy_session_string(Session* session, int code, char (&buffer)[N]) {
    copy_session_string(session, code, buffer, N);
}

// The defaults of every parameter and string that has one; the others keep their values. The
// session form also forgets the device name the host negotiated.
void set_default_session_params(ConnectionParams* record);
void set_default_session_params(Session* session);

// ---- Sections.

// Writes one section: an empty line, "[name]", then the keys the communication type carries.
// For a com connection with the Tandem terminal type the flow control is set to none first. True
// when every write went through.
// The port value that makes the record unusable for its communication type as it was read
// (telnet-port for telnet, tn3270 and tn5250, rlogin-port for rlogin); null when the port is
// usable or the type uses none.
const char* connection_bad_port(const ConnectionParams* record);

bool write_connection_section(MvwOutputIniFile<char>* ini, ConnectionParams* record);
bool write_security_keys(MvwOutputIniFile<char>* ini, const ConnectionParams* record);
bool write_password_key(MvwOutputIniFile<char>* ini, const char* key, const char* password);

// Reads key lines into the record up to the next section line, ending each line in place.
// Answers the "[" that starts the next section, or null at the end of the text.
char* read_connection_section(char* text, ConnectionParams* record);
// The keyword values of a file that its sections could not take, with their lines: made from
// the file's text before any section of it is read (the reader ends lines in place).
struct UnusableValues {
    explicit UnusableValues(const char* text);
    const char* file_start;
    std::vector<std::size_t> line_starts;
    std::vector<std::string> lines;  // "line N: key = value"
    // Texts longer than their fields, which hold their start: "line N: key has L bytes, its
    // field holds C" (never the value: it may be a password).
    std::vector<std::string> cut;
};
// The same, adding a line to unusable for each keyword key whose value names nothing its table
// knows (the record keeps the value it had).
char* read_connection_section(char* text, ConnectionParams* record, UnusableValues* unusable);
// Whether a key line whose value is file_value reads as what the record holds. For a key the
// writer puts out, written_value is its value, and a text longer than its field reads as it
// while the record holds its start unchanged; for a key the writer leaves out (written_value
// null), reading the line into the record changes nothing (a key the reader ignores always
// reads so). Never for a value the reader refuses. A save leaves such a line as the user wrote
// it.
bool connection_line_reads_as(const ConnectionParams* record, const std::string& key,
                              const std::string& file_value, const std::string* written_value);
// Finds the next line whose first non-blank character is "[" and copies the name after it, up
// to "]" or the line end, cut to size - 1 bytes between characters. Answers the text after that
// line, or null when there is none.
const char* ini_find_next_section(const char* text, char* name, std::size_t size);
char* ini_find_next_section(char* text, char* name, std::size_t size);

// Reads a copy of a section's key lines, after clearing the entry name.
void session_params_from_text(ConnectionParams* record, const char* text);
void session_params_from_text(Session* session, const char* text);
// The same after the first section line, whose name becomes the entry name.
void session_params_from_ini_text(ConnectionParams* record, const char* text);
void session_params_from_ini_text(Session* session, const char* text);

// ---- Password scrambling: a reversible scrambling of stored passwords, not encryption.

// The scrambled form of a clear text of n bytes: "Z", n scrambled bytes, "y". Answers false,
// with output empty, when it does not fit into size bytes.
bool scramble_password(const char* clear, char* output, std::size_t size);
// The clear text of a stored value into output (size bytes), cut between characters when it
// does not fit. Answers false, with output untouched, when the value is in neither stored form
// (it starts with neither "Z" nor PASSWORD_HEX_MARK). "Z" alone, shorter than its two framing
// characters, gives "".
bool unscramble_password(const char* stored, char* output, std::size_t size);

// The value written for a password: the scrambled form when every byte of it is a printable
// ASCII character, else the same scrambled bytes in hexadecimal after PASSWORD_HEX_MARK, so that
// no line end, zero or control byte reaches the file.
constexpr char PASSWORD_HEX_MARK = 'H';
bool stored_password_value(const char* clear, char* output, std::size_t size);
