/*
 * Keeps one connection's settings as numbers and fixed-size texts in a ConnectionParams record and
 * moves them between that record and the key lines of an INI section. Reading looks each key up in
 * the keyword table and lets store_value convert the value; writing goes through SectionWriter,
 * and the communication type decides which keys appear. Numeric codes index the params array
 * directly, while string codes are resolved to a place in the record through string_fields. The
 * session overloads fetch the session's record and forward to the record versions. Notes about
 * unusable values travel through two file-level pointers set for the length of one read, so reads
 * on two threads at once would mix them up.
 */
#include "settings/connection_params.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "settings/settings_hooks.h"
#include "settings/file_utils.h"
#include "settings/portability.h"
#include "settings/utf8_cut.h"
#include "unicode/unicode.h"

// ---- Keyword tables.

const ParamTable<char> connection_keyword_table[] = {
    {"host-name", CS_HOST_NAME},
    {"real-host-name", CS_REAL_HOST_NAME},
    {"system-name", CS_HOST_NAME},
    {"tn5250-host-name", CS_HOST_NAME},
    {"terminal-id", CS_TERMINAL_ID},
    {"node-name", CS_NODE_NAME},
    {"lu-name", CS_LU_NAME},
    {"lu-alias", CS_LU_ALIAS},
    {"device-name", CS_DEVICE_NAME},
    {"serial-device-name", CS_SERIAL_DEVICE_NAME},
    {"message-queue", CS_MESSAGE_QUEUE},
    {"message-library", CS_MESSAGE_LIBRARY},
    {"service-name", CS_SERVICE_NAME},
    {"user-name", CS_USER_NAME},
    {"appc-username", CS_USER_NAME},
    {"password", CS_PASSWORD},
    {"appc-password", CS_PASSWORD},
    {"server-name", CS_SERVER_NAME},
    {"backup-server", CS_BACKUP_SERVER},
    {"phone-number", CS_PHONE_NUMBER},
    {"login-command-file", CS_LOGIN_COMMAND_FILE},
    {"terminal-setup-file", CS_TERMINAL_SETUP_FILE},
    {"comm-type", CP_COMM_TYPE},
    {"baud-rate", CP_BAUD_RATE},
    {"parity", CP_PARITY},
    {"stop-bits", CP_STOP_BITS},
    {"flow-control", CP_FLOW_CONTROL},
    {"port-number", CP_PORT_NUMBER},
    {"session-number", CP_SESSION_NUMBER},
    {"telnet-port", CP_TELNET_PORT},
    {"tn5250-port", CP_TELNET_PORT},
    {"rlogin-port", CP_RLOGIN_PORT},
    {"lu-associated", CP_LU_ASSOCIATED},
    {"lu-category", CP_LU_CATEGORY},
    {"use-tn3270e-protocol", CP_USE_TN3270E},
    {"security-type", CP_SECURITY_TYPE},
    {"ssl-type", CP_SSL_TYPE},
    {"ssh-type", CP_SSH_TYPE},
    {"ssh-show-info", CP_SSH_SHOW_INFO},
    {"ssh-show-login-dialog", CP_SSH_SHOW_LOGIN_DIALOG},
    {"ssh-cipher", CP_SSH_CIPHER},
    {"ssh-enable-compression", CP_SSH_ENABLE_COMPRESSION},
    {"ssh-enable-x11", CP_SSH_ENABLE_X11},
    {"ssh-attempt-tis", CP_SSH_ATTEMPT_TIS},
    {"ssh-allow-agent", CP_SSH_ALLOW_AGENT},
    {"ssh-username", CS_SSH_USERNAME},
    {"ssh-key-file", CS_SSH_KEY_FILE},
    {"ssh-keyboard-interactive", CP_SSH_KEYBOARD_INTERACTIVE},
    {"kerb-type", CP_KERB_TYPE},
    {"kerb-name", CS_KERB_NAME},
    {"kerb-realm", CS_KERB_REALM},
    {"kerb-userId", CS_KERB_USER_ID},
    {"kerb-importCred", CP_KERB_IMPORT_CRED},
    {"kerb-forward-ticket", CP_KERB_FORWARD_TICKET},
    {"r2l-screen", CP_R2L_SCREEN},
    {"auto-signon", CP_AUTO_SIGNON},
    {"use-available-lu", CP_USE_AVAILABLE_LU},
    {"terminal-type", CP_TERMINAL_TYPE},
    {"terminal-model", CP_TERMINAL_MODEL},
    {"set-window-size", CP_SET_WINDOW_SIZE},
    {"keep-alive-timeout", CP_KEEP_ALIVE_TIMEOUT},
    {"binary-mode", CP_BINARY_MODE},
    {"check-parity", CP_CHECK_PARITY},
    {"enable-ssl", CP_ENABLE_SSL},
    {"enable-ssh", CP_ENABLE_SSH},
    {"show-certificate", CP_SHOW_CERTIFICATE},
    {"show-ssh-info", CP_SHOW_SSH_INFO},
    {"show-ssh-login-dialog", CP_SHOW_SSH_LOGIN_DIALOG},
    {nullptr, 0},
};

// Several words share a code, for example "nwsaa" with "nwsaa-ipx" and "ns-router" with "appc".
// The record keeps the number alone, so the spelling a file used is not remembered.
const ParamTable<char> comm_type_table[] = {
    {"telnet", COMM_TELNET},     {"com", COMM_COM},
    {"nsvt", COMM_NSVT},         {"bapi", COMM_BAPI},
    {"cterm", COMM_CTERM},       {"lat", COMM_LAT},
    {"rlogin", COMM_RLOGIN},     {"superlat", COMM_SUPERLAT},
    {"tn3270", COMM_TN3270},     {"mssna", COMM_MSSNA},
    {"nwsaa-ipx", COMM_NWSAA_IPX}, {"nwsaa-tcpip", COMM_NWSAA_TCPIP},
    {"nwsaa", COMM_NWSAA_IPX},   {"tn5250", COMM_TN5250},
    {"tn5250-gateway", COMM_TN5250}, {"appc", COMM_APPC},
    {"ns-router", COMM_APPC},    {"winappc", COMM_WINAPPC},
    {nullptr, 0},
};

// Also serves store_value for each key without a case of its own, so a switch in a file may be
// spelled in any of these six ways.
const ParamTable<char> boolean_table[] = {
    {"true", 1}, {"false", 0}, {"on", 1}, {"off", 0}, {"0", 0}, {"1", 1}, {nullptr, 0},
};

// "3600" and "2000" are speeds of old files; they read as the next speed up. The speeds above
// 115200 are those the serial line layer can set.
const ParamTable<char> baud_rate_table[] = {
    {"4000000", 4000000}, {"3500000", 3500000}, {"3000000", 3000000}, {"2500000", 2500000},
    {"2000000", 2000000}, {"1500000", 1500000}, {"1152000", 1152000}, {"1000000", 1000000},
    {"921600", 921600},   {"576000", 576000},   {"500000", 500000},   {"460800", 460800},
    {"230400", 230400},   {"115200", 115200}, {"57600", 57600}, {"38400", 38400}, {"28800", 28800},
    {"19200", 19200},   {"14400", 14400}, {"9600", 9600},   {"7200", 7200},
    {"4800", 4800},     {"3600", 4800},   {"2400", 2400},   {"2000", 2400},
    {"1800", 1800},     {"1200", 1200},   {"600", 600},     {"300", 300},
    {"200", 200},       {"150", 150},       {"134", 134},     {"110", 110},     {"75", 75},
    {"50", 50},         {nullptr, 0},
};

// Codes 0 to 4 are 8 data bits and 5 to 9 are 7 data bits, with the parities in the same order:
// "8/odd" is 2, so "7/odd" is 5 + 2 = 7.
const ParamTable<char> parity_table[] = {
    {"8/none", 0}, {"8/even", 1}, {"8/odd", 2}, {"8/space", 3}, {"8/mark", 4},
    {"7/none", 5}, {"7/even", 6}, {"7/odd", 7}, {"7/space", 8}, {"7/mark", 9},
    {nullptr, 0},
};

const ParamTable<char> flow_control_table[] = {
    {"none", 0}, {"xonxoff", 1}, {"hardware", 2}, {nullptr, 0},
};

const ParamTable<char> lu_category_table[] = {
    {"public", 0}, {"pooled", 1}, {"dedicated", 2}, {nullptr, 0},
};

const ParamTable<char> security_type_table[] = {
    {"unsecured", SECURITY_NONE}, {"ssl", SECURITY_SSL}, {"ssh", SECURITY_SSH},
    {"kerberos", SECURITY_KERBEROS}, {nullptr, 0},
};

// Only the stored keyword: every value negotiates current TLS.
const ParamTable<char> ssl_type_table[] = {
    {"ssl2", 0}, {"ssl3", 1}, {"tls1", 2}, {nullptr, 0},
};

// The code starts at 1, which lets store_value treat 0 and "not found" alike and fall back to this
// one entry.
const ParamTable<char> ssh_type_table[] = {{"ssh2", 1}, {nullptr, 0}};

// Codes start at 1 here too; an unknown cipher word is stored as 1, the same value
// set_default_session_params gives.
const ParamTable<char> ssh_cipher_table[] = {
    {"3DES", 1}, {"Blowfish", 2}, {"AES", 3}, {"DES", 4}, {nullptr, 0},
};

const ParamTable<char> kerb_type_table[] = {{"kerb4", 0}, {"kerb5", 1}, {nullptr, 0}};

// The numbers are what the record holds and what terminal_model_table switches on. They do not
// follow the order of the list ("adds-vp-a2" is 33 but "bbs-ansi" is 27), so a new entry needs an
// unused number, not the next position.
const ParamTable<char> terminal_type_table[] = {
    {"vt52", 0},          {"vt100", 1},         {"vt220-7", 2},      {"vt220-8", 3},
    {"vt320-7", 4},       {"vt320-8", 5},       {"vt420-7", 6},      {"vt420-8", 7},
    {"vt525-7", 8},       {"vt525-8", 9},       {"dg", 10},          {"sco-ansi", 11},
    {"at386", 12},        {"aixterm", 13},      {"wyse50", 14},      {"wyse50+", 15},
    {"wyse60", 16},       {"wyse370", 17},      {"3270 display", 18}, {"3270 printer", 19},
    {"5250 display", 20}, {"5250 printer", 21}, {"tvi910+", 22},     {"tvi920", 23},
    {"tvi925", 24},       {"tvi950", 25},       {"tvi955", 26},      {"adds-vp-a2", 33},
    {"hz1500", 34},       {"bbs-ansi", 27},     {"linux", 31},       {"xterm", 35},
    {"ibm-3151", 32},     {"siemens", 28},      {"tandem 6530", 29}, {"hp 700/96", 30},
    {nullptr, 0},
};

namespace {

// Model numbers start again at 0 in each model table, so a stored model means something only
// together with the terminal type: 3 is "d410" here but "3278-5 (27x132)" in the 3270 table.
const ParamTable<char> dg_model_table[] = {
    {"d210", 0}, {"d211", 1}, {"d212", 2}, {"d410", 3}, {"d411", 4}, {"d412", 5}, {nullptr, 0},
};

const ParamTable<char> ibm3270_model_table[] = {
    {"3278-2 (24x80)", 0},    {"3278-3 (32x80)", 1},    {"3278-4 (43x80)", 2},
    {"3278-5 (27x132)", 3},   {"3278-2-e (24x80)", 4},  {"3278-3-e (32x80)", 5},
    {"3278-4-e (43x80)", 6},  {"3278-5-e (27x132)", 7}, {"3279-2-e (24x80)", 8},
    {"3279-3-e (32x80)", 9},  {"3279-4-e (43x80)", 10}, {"3279-5-e (27x132)", 11},
    {nullptr, 0},
};

const ParamTable<char> ibm5250_model_table[] = {
    {"3477-fc", 0}, {"3179-2", 1},  {"3180-2", 2},  {"3196-a1", 3},
    {"3477-fg", 4}, {"3486-ba", 5}, {"3487-ha", 6}, {"3487-hc", 7},
    {"5251-11", 8}, {"5291-1", 9},  {"5292-2", 10}, {nullptr, 0},
};

const ParamTable<char> hp_model_table[] = {{"hp 700/92", 0}, {"hp 700/96", 1}, {nullptr, 0}};

const ParamTable<char> ibm3151_model_table[] = {
    {"ibm3151-11", 0}, {"ibm3151-31", 1}, {nullptr, 0},
};

// Also the fallback for terminal types without a model table of their own, including a record that
// names no type.
const ParamTable<char> vt_model_table[] = {
    {"vt100", 0}, {"vt101", 1}, {"vt102", 2}, {"vt220", 3}, {"vt320", 4},
    {"vt420", 5}, {"vt510", 6}, {"vt520", 7}, {"vt525", 8}, {"mv525", 9},
    {nullptr, 0},
};

// Where each string code keeps its text.
struct StringField {
    // One of the CS_ codes; find_field searches by it, so a code may appear once at most to have
    // an effect.
    int code;
    // Byte distance from the start of ConnectionParams, which lets one routine read and write
    // every listed text.
    std::size_t offset;
    // Bytes of text the field can hold, with the terminator not counted; the array itself is one
    // byte longer.
    int capacity;
};

// Takes offset and size from the member itself, so changing an array length in the record needs no
// edit here. The member must be a char array: for a pointer, sizeof would give the pointer's size.
#define MV_FIELD(code, member)                    \
    {                                             \
        code, offsetof(ConnectionParams, member), \
            static_cast<int>(sizeof(ConnectionParams::member) - 1) \
    }

// A string code missing from this table has no storage: setting it does nothing, reading it gives
// "" and its capacity is 0. The keywords "kerb-name", "kerb-realm" and "kerb-userId" lead to such
// codes.
const StringField string_fields[] = {
    MV_FIELD(CS_ENTRY_NAME, entry_name),
    MV_FIELD(CS_HOST_NAME, host_name),
    MV_FIELD(CS_REAL_HOST_NAME, real_host_name),
    MV_FIELD(CS_NODE_NAME, node_name),
    MV_FIELD(CS_SERVICE_NAME, service_name),
    MV_FIELD(CS_USER_NAME, user_name),
    MV_FIELD(CS_PASSWORD, password),
    MV_FIELD(CS_SERVER_NAME, server_name),
    MV_FIELD(CS_BACKUP_SERVER, backup_server),
    MV_FIELD(CS_PHONE_NUMBER, phone_number),
    MV_FIELD(CS_LOGIN_COMMAND_FILE, login_command_file),
    MV_FIELD(CS_TERMINAL_SETUP_FILE, terminal_setup_file),
    MV_FIELD(CS_LU_NAME, lu_name),
    MV_FIELD(CS_LU_ALIAS, lu_alias),
    MV_FIELD(CS_DEVICE_NAME, device_name),
    MV_FIELD(CS_SERIAL_DEVICE_NAME, serial_device_name),
    MV_FIELD(CS_MESSAGE_QUEUE, message_queue),
    MV_FIELD(CS_MESSAGE_LIBRARY, message_library),
    MV_FIELD(CS_TERMINAL_ID, terminal_id),
    MV_FIELD(CS_SSH_USERNAME, ssh_username),
    MV_FIELD(CS_SSH_KEY_FILE, ssh_key_file),
    MV_FIELD(CS_SSH_EXTRA, ssh_extra),
};

#undef MV_FIELD

// Defaults; a parameter or string missing here keeps its value.
struct ParamDefault {
    int index;
    int value;
};

// The serial port number, the terminal type and the terminal model are not listed, so a reset to
// defaults leaves them as they were. The values are in stored form: stop bits 0 means one stop
// bit.
const ParamDefault param_defaults[] = {
    {CP_COMM_TYPE, COMM_TELNET},
    {CP_BAUD_RATE, 9600},
    {CP_PARITY, 0},
    {CP_STOP_BITS, 0},
    {CP_FLOW_CONTROL, 1},
    {CP_SESSION_NUMBER, 0},
    {CP_TELNET_PORT, DEFAULT_TELNET_PORT},
    {CP_RLOGIN_PORT, DEFAULT_RLOGIN_PORT},
    {CP_LU_ASSOCIATED, 0},
    {CP_LU_CATEGORY, 0},
    {CP_USE_TN3270E, 1},
    {CP_AUTO_SIGNON, 0},
    {CP_USE_AVAILABLE_LU, 0},
    {CP_SET_WINDOW_SIZE, 1},
    {CP_SECURITY_TYPE, SECURITY_NONE},
    {CP_SSL_TYPE, 2},
    {CP_SSH_TYPE, 1},
    {CP_SSH_SHOW_INFO, 0},
    {CP_SSH_SHOW_LOGIN_DIALOG, 0},
    {CP_SSH_CIPHER, 1},
    {CP_SSH_ENABLE_COMPRESSION, 0},
    {CP_SSH_ENABLE_X11, 0},
    {CP_SSH_ATTEMPT_TIS, 0},
    {CP_SSH_ALLOW_AGENT, 0},
    {CP_SSH_KEYBOARD_INTERACTIVE, 0},
    {CP_KERB_TYPE, 1},
    {CP_KERB_IMPORT_CRED, 1},
    {CP_KERB_FORWARD_TICKET, 1},
    {CP_R2L_SCREEN, 0},
    {CP_KEEP_ALIVE_TIMEOUT, 0},
    {CP_BINARY_MODE, 0},
    {CP_CHECK_PARITY, 0},
};

struct StringDefault {
    int code;
    const char* value;
};

// The user name, the real host name, the server and backup server and the extra SSH text are not
// listed and therefore survive a reset.
const StringDefault string_defaults[] = {
    {CS_ENTRY_NAME, ""},         {CS_HOST_NAME, ""},          {CS_NODE_NAME, ""},
    {CS_SERVICE_NAME, ""},       {CS_PASSWORD, ""},           {CS_PHONE_NUMBER, ""},
    {CS_LOGIN_COMMAND_FILE, ""}, {CS_TERMINAL_SETUP_FILE, ""}, {CS_LU_NAME, ""},
    {CS_LU_ALIAS, ""},           {CS_DEVICE_NAME, ""},        {CS_SERIAL_DEVICE_NAME, ""},
    {CS_MESSAGE_QUEUE, "QSYSOPR"}, {CS_MESSAGE_LIBRARY, "*LIBL"}, {CS_TERMINAL_ID, ""},
    {CS_SSH_USERNAME, ""},       {CS_SSH_KEY_FILE, ""},
};

// The one-byte constant of the password scrambling. Files written with one value read back
// only with the same value.
constexpr unsigned char PASSWORD_SCRAMBLE_KEY = 0x4D;
// Serves twice: it marks the framed form of a stored password and is the starting value of the
// scrambling chain. Changing it would make existing files unreadable on both counts.
constexpr char SCRAMBLE_HEAD = 'Z';
// Closes the framed form, so that blanks at the end of the scrambled bytes stay inside the value.
// Reading removes the last character without comparing it.
constexpr char SCRAMBLE_TAIL = 'y';
// A terminal-model text this long or longer is taken as empty.
constexpr std::size_t MODEL_TEXT_MAX = 100;
// Highest port number accepted from a file; 1 to 128 is kept as 0 to 127.
constexpr int SERIAL_PORT_MAX = 128;
// Highest session number accepted from a file; 1 to 4 is kept as 0 to 3.
constexpr int SESSION_NUMBER_MAX = 4;

// Returns an entry of the static table, so the pointer stays valid for the whole run, or null for
// a code without a field. Callers must test for null before using field_text.
const StringField* find_field(int code) {
    for (const StringField& f : string_fields)
        if (f.code == code)
            return &f;
    return nullptr;
}

// Goes by byte offset, so both pointers must be non-null and the field must come from
// string_fields.
char* field_text(ConnectionParams* record, const StringField* f) {
    return reinterpret_cast<char*>(record) + f->offset;
}

const char* field_text(const ConnectionParams* record, const StringField* f) {
    return reinterpret_cast<const char*>(record) + f->offset;
}

// Guards the params array. String codes go through find_field instead and must not be used as an
// index.
bool index_ok(int index) { return index >= 0 && index < CONNECTION_PARAM_COUNT; }

// A decimal number of the whole text (an optional sign, then digits), within int.
bool parse_int(const char* text, int* out) {
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Refuses an empty text, a lone sign and leading blanks; out is left untouched on every
    // failure.
    if (*p < '0' || *p > '9')
        return false;
    // A wider type than int, so that the number can pass the int limit by a digit and still be
    // compared correctly.
    long long n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
        // Stops inside the loop, before a long row of digits could overflow n. The limit is one
        // above INT_MAX because the sign is applied later: with a 32-bit int, "-2147483648" must
        // get through here.
        if (n > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    n = negative ? -n : n;
    // Catches the one value the loop let through for the negative case: "2147483648" without a
    // minus sign is refused here.
    if (n > INT_MAX || n < INT_MIN)
        return false;
    *out = static_cast<int>(n);
    return true;
}

// The scrambled byte k (from 1) of n: the position value keeps its low five bits.
unsigned char scramble_mask(std::size_t n, std::size_t k) {
    // Because k runs from 1 to n, n + 3 - k is at least 3 and cannot wrap below zero. For a text
    // of 3 bytes the position values are 5, 4, 3; for 40 bytes the first is 42, cut to 10. As n
    // takes part, a stored value that lost a byte no longer decodes.
    return static_cast<unsigned char>(((n + 3 - k) & 0x1F) ^ PASSWORD_SCRAMBLE_KEY);
}

// The scrambled bytes of a clear text, without the framing characters.
std::string scramble_bytes(const char* clear) {
    // Each byte is combined with the scrambled byte before it and with its mask. The text "A" has
    // n = 1: 0x41 ^ 0x5A ('Z') ^ 0x4E gives 0x55, so the result is "U" and the framed form is
    // "ZUy".
    std::size_t n = std::strlen(clear);
    std::string out(n, '\0');
    unsigned char prev = static_cast<unsigned char>(SCRAMBLE_HEAD);
    for (std::size_t k = 1; k <= n; ++k) {
        unsigned char c = static_cast<unsigned char>(clear[k - 1]);
        unsigned char s = static_cast<unsigned char>(c ^ prev ^ scramble_mask(n, k));
        out[k - 1] = static_cast<char>(s);
        // The chain runs over scrambled bytes, not clear ones; unscramble_bytes relies on this,
        // since those are the bytes it has at hand.
        prev = s;
    }
    return out;
}

// Undoes scramble_bytes by applying the same XOR again. The preceding scrambled byte comes from
// the input, never from the output, so the bytes could be handled in any order; byte 1 uses the
// head character instead.
std::string unscramble_bytes(const std::string& scrambled) {
    std::size_t n = scrambled.size();
    std::string clear(n, '\0');
    // k is unsigned and counts down to 0, where the test ends the loop; an empty input never
    // enters it.
    for (std::size_t k = n; k >= 1; --k) {
        unsigned char s = static_cast<unsigned char>(scrambled[k - 1]);
        unsigned char prev = k == 1 ? static_cast<unsigned char>(SCRAMBLE_HEAD)
                                    : static_cast<unsigned char>(scrambled[k - 2]);
        clear[k - 1] = static_cast<char>(s ^ prev ^ scramble_mask(n, k));
    }
    return clear;
}

// A value as it may go into a key line: up to its first line end, which would start a line of
// its own in the file.
std::string line_safe(const char* text) {
    // A null text counts as empty. "abc\r\nport=1" is written as "abc", so a value cannot add a
    // key or a section header to the file.
    std::string s = text ? text : "";
    std::string::size_type end = s.find_first_of("\r\n");
    if (end != std::string::npos)
        s.erase(end);
    return s;
}

// Writes the steps of one section, remembering whether every write went through.
class SectionWriter {
public:
    // Keeps both pointers without owning or testing them, so the callers check for null first. The
    // record is not copied: a change made to it while the section is being written shows in the
    // keys that follow.
    SectionWriter(MvwOutputIniFile<char>* ini, const ConnectionParams* record)
        : ini_(ini), rec_(record) {}

    void text(const char* key, int code) {
        // The write stands to the left of && so that it still runs after an earlier one failed;
        // with ok_ first, one failure would drop the remaining keys. The other writing methods
        // keep the same order.
        ok_ = ini_->write_key(key, line_safe(get_session_string(rec_, code)).c_str()) && ok_;
    }
    void keyword(const char* key, int index, const ParamTable<char>* table) {
        ok_ = write_param_keyword(ini_, key, rec_->params[index], table) && ok_;
    }
    void boolean(const char* key, int index) { keyword(key, index, boolean_table); }
    // A boolean written only while on.
    void when_on(const char* key, int index) {
        if (rec_->params[index])
            ok_ = ini_->write_key(key, "true") && ok_;
    }
    // Uses the same rule for numbers; port and keep_alive end up here.
    void number(const char* key, long value) { ok_ = ini_->write_int(key, value) && ok_; }
    void port(const char* key, int index, int usual) {
        // An unusable port goes back as it was read, so that the file keeps refusing it.
        const char* bad =
            index == CP_RLOGIN_PORT ? rec_->bad_rlogin_port : rec_->bad_telnet_port;
        // A kept bad text wins over the number, because the parameter then merely holds the usual
        // port. A port equal to the usual one is left out, and read_connection_section puts it
        // back by starting from that value.
        if (*bad)
            ok_ = ini_->write_key(key, bad) && ok_;
        else if (rec_->params[index] != usual)
            number(key, rec_->params[index]);
    }
    void keep_alive() {
        // A timeout of 0 is left out; reading starts from 0, so the missing key gives the same
        // result.
        if (rec_->params[CP_KEEP_ALIVE_TIMEOUT] > 0)
            number("keep-alive-timeout", rec_->params[CP_KEEP_ALIVE_TIMEOUT]);
    }
    void password() { ok_ = write_password_key(ini_, "password", rec_->password) && ok_; }
    void security() { ok_ = write_security_keys(ini_, rec_) && ok_; }
    // Takes in the result of a write made outside this class, such as the section header.
    void fail_if(bool failed) { ok_ = !failed && ok_; }
    bool ok() const { return ok_; }
    int param(int index) const { return rec_->params[index]; }

private:
    MvwOutputIniFile<char>* ini_;
    const ConnectionParams* rec_;
    bool ok_ = true;
};

// The keys of one communication type; false for a type whose section ends after its type.
bool write_type_keys(SectionWriter& w, ConnectionParams* rec) {
    // Writes just the settings the type uses. Values the record holds for another type do not
    // reach the file, so they are gone after a save and a fresh load. The key names must exist in
    // connection_keyword_table, or the reader would ignore them.
    switch (rec->params[CP_COMM_TYPE]) {
        case COMM_TELNET:
            w.text("host-name", CS_HOST_NAME);
            w.port("telnet-port", CP_TELNET_PORT, DEFAULT_TELNET_PORT);
            w.text("terminal-id", CS_TERMINAL_ID);
            // The service name belongs to a telnet section only for the Tandem terminal; for other
            // terminals it is left out.
            if (w.param(CP_TERMINAL_TYPE) == TERMINAL_TYPE_TANDEM)
                w.text("service-name", CS_SERVICE_NAME);
            w.boolean("set-window-size", CP_SET_WINDOW_SIZE);
            w.security();
            w.keep_alive();
            w.when_on("binary-mode", CP_BINARY_MODE);
            w.when_on("check-parity", CP_CHECK_PARITY);
            return true;
        case COMM_COM:
            w.keyword("baud-rate", CP_BAUD_RATE, baud_rate_table);
            w.keyword("parity", CP_PARITY, parity_table);
            // The record keeps the count less one, so 0 is written as 1 and anything else as 2;
            // store_value subtracts the one again.
            w.number("stop-bits", w.param(CP_STOP_BITS) ? 2 : 1);
            // The Tandem terminal runs without flow control on a serial line.
            if (w.param(CP_TERMINAL_TYPE) == TERMINAL_TYPE_TANDEM)
                rec->params[CP_FLOW_CONTROL] = 0;
            // Must come after the change above: the writer looks at the same record, so a Tandem
            // terminal gets "none" here. The change stays in the caller's record after the save,
            // which is why this function takes it non-const.
            w.keyword("flow-control", CP_FLOW_CONTROL, flow_control_table);
            w.text("serial-device-name", CS_SERIAL_DEVICE_NAME);
            w.text("phone-number", CS_PHONE_NUMBER);
            return true;
        case COMM_NSVT:
            w.text("host-name", CS_HOST_NAME);
            w.text("service-name", CS_SERVICE_NAME);
            return true;
        case COMM_LAT:
        case COMM_SUPERLAT:
            w.text("service-name", CS_SERVICE_NAME);
            w.password();
            return true;
        case COMM_CTERM:
            w.text("node-name", CS_NODE_NAME);
            return true;
        case COMM_BAPI:
            w.text("host-name", CS_HOST_NAME);
            return true;
        case COMM_RLOGIN:
            w.text("host-name", CS_HOST_NAME);
            w.text("user-name", CS_USER_NAME);
            w.port("rlogin-port", CP_RLOGIN_PORT, DEFAULT_RLOGIN_PORT);
            w.text("terminal-id", CS_TERMINAL_ID);
            w.boolean("set-window-size", CP_SET_WINDOW_SIZE);
            return true;
        case COMM_TN3270:
            w.text("host-name", CS_HOST_NAME);
            w.port("telnet-port", CP_TELNET_PORT, DEFAULT_TELNET_PORT);
            w.boolean("use-tn3270e-protocol", CP_USE_TN3270E);
            w.security();
            w.keep_alive();
            w.boolean("r2l-screen", CP_R2L_SCREEN);
            w.text("lu-name", CS_LU_NAME);
            // Tying a printer to an LU concerns the 3270 printer alone, so a display session gets
            // no such key.
            if (w.param(CP_TERMINAL_TYPE) == TERMINAL_TYPE_3270_PRINTER)
                w.boolean("lu-associated", CP_LU_ASSOCIATED);
            return true;
        case COMM_MSSNA:
            w.text("lu-name", CS_LU_NAME);
            w.when_on("use-available-lu", CP_USE_AVAILABLE_LU);
            w.boolean("r2l-screen", CP_R2L_SCREEN);
            return true;
        // Both types write the same keys; the "comm-type" line written earlier is what tells them
        // apart.
        case COMM_NWSAA_IPX:
        case COMM_NWSAA_TCPIP:
            w.text("server-name", CS_SERVER_NAME);
            w.text("backup-server", CS_BACKUP_SERVER);
            w.text("user-name", CS_USER_NAME);
            w.text("service-name", CS_SERVICE_NAME);
            w.keyword("lu-category", CP_LU_CATEGORY, lu_category_table);
            w.text("lu-name", CS_LU_NAME);
            return true;
        case COMM_TN5250:
            w.text("host-name", CS_HOST_NAME);
            w.port("telnet-port", CP_TELNET_PORT, DEFAULT_TELNET_PORT);
            w.text("device-name", CS_DEVICE_NAME);
            w.text("message-queue", CS_MESSAGE_QUEUE);
            w.text("message-library", CS_MESSAGE_LIBRARY);
            w.when_on("auto-signon", CP_AUTO_SIGNON);
            w.text("user-name", CS_USER_NAME);
            w.password();
            w.security();
            w.keep_alive();
            return true;
        case COMM_APPC:
            // "system-name" is a second keyword for the host-name field, so the host text of the
            // record is written under another key and reads back into the same place.
            w.text("system-name", CS_HOST_NAME);
            w.text("device-name", CS_DEVICE_NAME);
            w.when_on("auto-signon", CP_AUTO_SIGNON);
            w.text("message-queue", CS_MESSAGE_QUEUE);
            w.text("message-library", CS_MESSAGE_LIBRARY);
            return true;
        case COMM_WINAPPC:
            w.text("system-name", CS_HOST_NAME);
            w.text("lu-alias", CS_LU_ALIAS);
            w.text("device-name", CS_DEVICE_NAME);
            w.text("message-queue", CS_MESSAGE_QUEUE);
            w.text("message-library", CS_MESSAGE_LIBRARY);
            w.when_on("auto-signon", CP_AUTO_SIGNON);
            w.text("user-name", CS_USER_NAME);
            w.password();
            return true;
        // The caller takes false as "write nothing further", so such a section consists of its
        // header and its "comm-type" line. A new type needs a case here for its keys and its
        // terminal settings to be saved.
        default:
            return false;
    }
}

// Any index other than the rlogin port gets the telnet slot, so callers pass one of the two port
// indexes.
char* bad_port_slot(ConnectionParams* rec, int index) {
    return index == CP_RLOGIN_PORT ? rec->bad_rlogin_port : rec->bad_telnet_port;
}

// A port that is no number from 1 to TCP_PORT_MAX is kept as text, so that a connect can name
// it and refuse, and a save writes it back as it was; the parameter keeps the usual port. An
// empty value gives no port: the usual one applies.
void store_port(ConnectionParams* rec, int index, const char* value, int usual) {
    int n = 0;
    char* bad = bad_port_slot(rec, index);
    // Cleared first, so that a later good line in the same section replaces an earlier bad one.
    bad[0] = 0;
    if (parse_int(value, &n) && n > 0 && n <= TCP_PORT_MAX) {
        rec->params[index] = n;
        return;
    }
    // With "70000" the parameter gets the usual port and the slot gets "70000"; with an empty
    // value the slot stays empty and nothing is refused later.
    rec->params[index] = usual;
    if (*value)
        utf8_copy_cut(bad, value, CONN_BAD_PORT_MAX);
}

// Stores a numbered choice read as 1..max, kept as 0..max-1; anything else leaves it.
void store_one_based(ConnectionParams* rec, int index, const char* value, int max) {
    // For max 128, "1" is stored as 0 and "128" as 127, while "0", "129" and "com1" leave the
    // parameter alone.
    int n = 0;
    if (parse_int(value, &n) && n >= 1 && n <= max)
        rec->params[index] = n - 1;
}

// Where the section being read notes values it cannot use; null when nobody asked.
UnusableValues* unusable_values = nullptr;
// Points at the key inside the text being read, so it is valid only as long as that text. It must
// be set before store_value runs with unusable_values set, because the line number is computed
// from it.
const char* unusable_key = "";

std::string line_of_unusable_key() {
    const std::size_t at = static_cast<std::size_t>(unusable_key - unusable_values->file_start);
    const auto line = std::upper_bound(unusable_values->line_starts.begin(),
                                       unusable_values->line_starts.end(), at);
    return "line " + std::to_string(line - unusable_values->line_starts.begin()) + ": ";
}

void store_keyword(ConnectionParams* rec, int index, const char* value,
                   const ParamTable<char>* table) {
    // -1 means the word is not in the table: the parameter keeps its earlier value, and the line
    // is noted when a caller asked for notes.
    int code = read_param_keyword(value, table);
    if (code != -1)
        rec->params[index] = code;
    else if (unusable_values)
        unusable_values->lines.push_back(line_of_unusable_key() + unusable_key + " = " + value);
}

// Stores a text value into its field; answers the length of the text the file gave (for a
// password the clear text), -1 when nothing was stored.
long store_text(ConnectionParams* rec, int code, const char* value) {
    if (code != CS_PASSWORD) {
        // The field may receive less than the whole text, but the full length is returned;
        // store_value compares it with the capacity to see that a text was cut.
        set_session_string(rec, code, value);
        return static_cast<long>(std::strlen(value));
    }
    // The clear text is never longer than its stored form, and lives only as long as needed.
    std::string clear(std::strlen(value) + 1, '\0');
    // Stays -1 when the stored form cannot be read; the password field then keeps what it had and
    // no cut is reported.
    long given = -1;
    if (unscramble_password(value, &clear[0], clear.size())) {
        given = static_cast<long>(std::strlen(clear.c_str()));
        set_session_string(rec, CS_PASSWORD, clear.c_str());
    }
    // Overwrites the clear password before the string gives its memory back.
    std::fill(clear.begin(), clear.end(), '\0');
    return given;
}

// Stores one key line's value by the key's code. model remembers a terminal-model text.
void store_value(ConnectionParams* rec, int code, const char* value, std::string* model,
                 bool* model_seen) {
    // Numeric codes lie below CS_ENTRY_NAME and string codes from it upwards. A new numeric code
    // has to stay below it, or its value would be handled as text.
    if (code >= CS_ENTRY_NAME) {
        const long given = store_text(rec, code, value);
        const int capacity = session_string_capacity(code);
        // A text that does not fit keeps its start; the user is told, and a save keeps the line.
        if (unusable_values && capacity > 0 && given > capacity)
            unusable_values->cut.push_back(line_of_unusable_key() + unusable_key + " has " +
                                           std::to_string(given) + " bytes, its field holds " +
                                           std::to_string(capacity));
        return;
    }
    int n = 0;
    switch (code) {
        case CP_COMM_TYPE:
            store_keyword(rec, code, value, comm_type_table);
            break;
        case CP_BAUD_RATE:
            // Any other number is kept, so that opening the line names the speed it refuses
            // instead of running at the default one.
            if (read_param_keyword(value, baud_rate_table) == -1 && parse_int(value, &n) && n > 0)
                rec->params[code] = n;
            else
                store_keyword(rec, code, value, baud_rate_table);
            break;
        case CP_PARITY:
            store_keyword(rec, code, value, parity_table);
            break;
        case CP_FLOW_CONTROL:
            store_keyword(rec, code, value, flow_control_table);
            break;
        case CP_LU_CATEGORY:
            store_keyword(rec, code, value, lu_category_table);
            break;
        case CP_TERMINAL_TYPE:
            store_keyword(rec, code, value, terminal_type_table);
            break;
        case CP_SECURITY_TYPE:
            store_keyword(rec, code, value, security_type_table);
            break;
        case CP_SSL_TYPE:
            store_keyword(rec, code, value, ssl_type_table);
            break;
        case CP_SSH_TYPE:
        // Unlike the keyword cases, an unknown word does not keep the old value and is not noted;
        // the parameter becomes 1.
        case CP_SSH_CIPHER: {
            int c = read_param_keyword(value, code == CP_SSH_TYPE ? ssh_type_table
                                                                  : ssh_cipher_table);
            rec->params[code] = c > 0 ? c : 1;
            break;
        }
        case CP_STOP_BITS:
            // "1" is stored as 0 and "2" as 1; other values leave the parameter unchanged.
            if (parse_int(value, &n) && (n == 1 || n == 2))
                rec->params[code] = n - 1;
            break;
        case CP_PORT_NUMBER:
            store_one_based(rec, code, value, SERIAL_PORT_MAX);
            break;
        case CP_SESSION_NUMBER:
            store_one_based(rec, code, value, SESSION_NUMBER_MAX);
            break;
        case CP_TELNET_PORT:
            store_port(rec, code, value, DEFAULT_TELNET_PORT);
            break;
        case CP_RLOGIN_PORT:
            store_port(rec, code, value, DEFAULT_RLOGIN_PORT);
            break;
        case CP_KEEP_ALIVE_TIMEOUT:
            // Zero, negative numbers and text that is no number all become 0, the value for which
            // no key is written.
            rec->params[code] = parse_int(value, &n) && n > 0 ? n : 0;
            break;
        case CP_ENABLE_SSL:
        case CP_ENABLE_SSH:
            // Acts only while no security type is set, so an earlier "security-type" or the first
            // of two enable keys wins, while a later "security-type" still replaces it. The test
            // is for "not 0": a word missing from the table gives -1 and counts as on.
            if (rec->params[CP_SECURITY_TYPE] == SECURITY_NONE &&
                _get_param_code(value, boolean_table) != 0)
                rec->params[CP_SECURITY_TYPE] = code == CP_ENABLE_SSL ? SECURITY_SSL : SECURITY_SSH;
            break;
        // The text is only remembered here, because its number depends on the terminal type and
        // that key may come later in the section. The caller converts it once the lines are read.
        case CP_TERMINAL_MODEL:
            *model = std::strlen(value) < MODEL_TEXT_MAX ? value : "";
            *model_seen = true;
            break;
        // These keys are known but change nothing. Without this case they would reach the boolean
        // default, where "kerb5" would be noted as unusable.
        case CP_KERB_TYPE:
        case CP_KERB_IMPORT_CRED:
        case CP_KERB_FORWARD_TICKET:
            break;
        // Every code without a case is read as a switch, so a new parameter that is not true or
        // false needs its own case.
        default:
            store_keyword(rec, code, value, boolean_table);
            break;
    }
}

// True for an empty text as well.
bool blanks_only(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t')
            return false;
    return true;
}

}  // namespace

// The case numbers are the codes of terminal_type_table and have to change with it. The result is
// never null, so callers use it directly, even with a type of -1. Reading and writing must both
// choose the table through here, or a model would read back as another one.
const ParamTable<char>* terminal_model_table(int terminal_type) {
    switch (terminal_type) {
        case 10:
            return dg_model_table;
        case 18:
        case 19:
            return ibm3270_model_table;
        case 20:
        case 21:
            return ibm5250_model_table;
        case 30:
            return hp_model_table;
        case 32:
            return ibm3151_model_table;
        default:
            return vt_model_table;
    }
}

// A null session gives a null record, which the record functions accept; that is why the session
// overloads need no test of their own.
ConnectionParams* session_connection_params(Session* session) {
    return session ? hook::session_connection_params(session) : nullptr;
}

// ---- Accessors on the record.

int get_session_param(const ConnectionParams* record, int index) {
    // A missing record or an index out of range reads as 0, which a caller cannot tell from a
    // stored 0.
    return record && index_ok(index) ? record->params[index] : 0;
}

void set_session_param(ConnectionParams* record, int index, int value) {
    if (!record || !index_ok(index))
        return;
    // Stores any value as given, with no check against the tables or the port range.
    record->params[index] = value;
    // A port set from here on replaces the unusable one a file gave.
    if (index == CP_TELNET_PORT)
        record->bad_telnet_port[0] = 0;
    else if (index == CP_RLOGIN_PORT)
        record->bad_rlogin_port[0] = 0;
}

// Looks just at the port the current communication type connects with, so a bad rlogin port does
// not trouble a telnet session. The result points into the record and changes with it; null means
// there is nothing to refuse.
const char* connection_bad_port(const ConnectionParams* record) {
    if (!record)
        return nullptr;
    const char* bad = nullptr;
    switch (record->params[CP_COMM_TYPE]) {
        case COMM_TELNET:
        case COMM_TN3270:
        case COMM_TN5250:
            bad = record->bad_telnet_port;
            break;
        case COMM_RLOGIN:
            bad = record->bad_rlogin_port;
            break;
        default:
            return nullptr;
    }
    return *bad ? bad : nullptr;
}

bool is_session_param_on(const ConnectionParams* record, int index) {
    // Any value but 0 counts as on, negative ones included.
    return get_session_param(record, index) != 0;
}

bool is_session_param_off(const ConnectionParams* record, int index) {
    return !is_session_param_on(record, index);
}

void set_session_param_on(ConnectionParams* record, int index) {
    set_session_param(record, index, 1);
}

void set_session_param_off(ConnectionParams* record, int index) {
    set_session_param(record, index, 0);
}

// Writes only when the on or off state really changes: a parameter holding 3 keeps its 3 when flag
// is true, where set_session_param_on would make it 1.
void update_session_param_bool(ConnectionParams* record, int index, bool flag) {
    if (!record || !index_ok(index))
        return;
    if (flag && record->params[index] == 0)
        record->params[index] = 1;
    else if (!flag && record->params[index] != 0)
        record->params[index] = 0;
}

// Never returns null: a missing record or a code without a field gives "". Otherwise the pointer
// leads into the record, so the text changes with the next store to that field.
const char* get_session_string(const ConnectionParams* record, int code) {
    const StringField* f = find_field(code);
    return record && f ? field_text(record, f) : "";
}

int set_session_string(ConnectionParams* record, int code, const char* text) {
    const StringField* f = find_field(code);
    if (!record || !f)
        return 0;
    const char* src = text ? text : "";
    char* field = field_text(record, f);
    // The size passed is the whole array, capacity plus one for the terminator. The returned n is
    // where the clearing below starts.
    std::size_t n = utf8_copy(field, static_cast<std::size_t>(f->capacity) + 1, src,
                              std::strlen(src));
    // The rest of the field is cleared: no tail of an older value (a longer password) stays.
    std::memset(field + n, 0, static_cast<std::size_t>(f->capacity) + 1 - n);
    // This is the field's capacity, not the length stored, so a caller can compare it with its
    // text to see whether that was cut. 0 means nothing was stored.
    return f->capacity;
}

int set_session_string_qs(ConnectionParams* record, int code, const QString& text) {
    // The bytes are held in a local variable so that they outlive the call that copies them. The
    // conversion uses Qt's local 8-bit encoding.
    QByteArray bytes = text.toLocal8Bit();
    return set_session_string(record, code, bytes.constData());
}

void copy_session_string(const ConnectionParams* record, int code, char* buffer,
                         std::size_t size) {
    const char* text = get_session_string(record, code);
    // An unknown code or missing record copies the empty text.
    utf8_copy(buffer, size, text, std::strlen(text));
}

int session_string_capacity(int code) {
    const StringField* f = find_field(code);
    // Callers read 0 as "this code has no field" and then skip the length check or the comparison.
    return f ? f->capacity : 0;
}

// ---- The same on a session.

int get_session_param(Session* session, int index) {
    return get_session_param(session_connection_params(session), index);
}

void set_session_param(Session* session, int index, int value) {
    set_session_param(session_connection_params(session), index, value);
}

bool is_session_param_on(Session* session, int index) {
    return is_session_param_on(session_connection_params(session), index);
}

bool is_session_param_off(Session* session, int index) {
    return is_session_param_off(session_connection_params(session), index);
}

void set_session_param_on(Session* session, int index) {
    set_session_param_on(session_connection_params(session), index);
}

void set_session_param_off(Session* session, int index) {
    set_session_param_off(session_connection_params(session), index);
}

void update_session_param_bool(Session* session, int index, bool flag) {
    update_session_param_bool(session_connection_params(session), index, flag);
}

const char* get_session_string(Session* session, int code) {
    return get_session_string(session_connection_params(session), code);
}

int set_session_string(Session* session, int code, const char* text) {
    return set_session_string(session_connection_params(session), code, text);
}

int set_session_string_qs(Session* session, int code, const QString& text) {
    return set_session_string_qs(session_connection_params(session), code, text);
}

void copy_session_string(Session* session, int code, char* buffer, std::size_t size) {
    copy_session_string(session_connection_params(session), code, buffer, size);
}

void set_default_session_params(ConnectionParams* record) {
    if (!record)
        return;
    // Writes the array directly rather than through set_session_param, which is why the two bad
    // port texts have to be cleared separately at the end.
    for (const ParamDefault& d : param_defaults)
        record->params[d.index] = d.value;
    for (const StringDefault& d : string_defaults)
        set_session_string(record, d.code, d.value);
    record->bad_telnet_port[0] = 0;
    record->bad_rlogin_port[0] = 0;
}

void set_default_session_params(Session* session) {
    ConnectionParams* record = session_connection_params(session);
    if (!record)
        return;
    set_default_session_params(record);
    // A session has device negotiation state besides its record, so the reset goes through here;
    // the record overload alone would leave that state as it was.
    hook::session_reset_device_negotiation(session);
}

// ---- Sections.

bool write_connection_section(MvwOutputIniFile<char>* ini, ConnectionParams* record) {
    // The record is not const because write_type_keys may switch its flow control off. Returns
    // true only when the header and all keys were written; after a failed write the remaining keys
    // are still tried.
    if (!ini || !record)
        return false;
    // configparser and similar readers take "[]" for no section at all; a blank name reads
    // back as no name.
    std::string name = line_safe(record->entry_name);
    SectionWriter w(ini, record);
    // A blank stands in for a missing name, and ini_find_next_section turns a name of blanks back
    // into an empty one, so a nameless entry survives saving and loading.
    w.fail_if(!ini->write_section(name.empty() ? " " : name.c_str()));
    w.keyword("comm-type", CP_COMM_TYPE, comm_type_table);
    if (write_type_keys(w, record)) {
        // A saved entry that named no terminal type still names none.
        if (record->params[CP_TERMINAL_TYPE] >= 0) {
            w.keyword("terminal-type", CP_TERMINAL_TYPE, terminal_type_table);
            w.keyword("terminal-model", CP_TERMINAL_MODEL,
                      terminal_model_table(record->params[CP_TERMINAL_TYPE]));
        }
        // These two texts come with each type that has keys of its own, whether or not a terminal
        // type is set.
        w.text("login-command-file", CS_LOGIN_COMMAND_FILE);
        w.text("terminal-setup-file", CS_TERMINAL_SETUP_FILE);
    }
    return w.ok();
}

bool write_security_keys(MvwOutputIniFile<char>* ini, const ConnectionParams* record) {
    if (!ini || !record)
        return false;
    // Uses a writer of its own; the result is merged into the section's result by
    // SectionWriter::security.
    SectionWriter w(ini, record);
    w.keyword("security-type", CP_SECURITY_TYPE, security_type_table);
    // Writes just the details of the chosen kind. SSH settings held in a record set to "ssl" are
    // therefore not saved.
    switch (record->params[CP_SECURITY_TYPE]) {
        case SECURITY_SSL:
            w.keyword("ssl-type", CP_SSL_TYPE, ssl_type_table);
            break;
        case SECURITY_SSH:
            w.keyword("ssh-type", CP_SSH_TYPE, ssh_type_table);
            w.boolean("ssh-show-info", CP_SSH_SHOW_INFO);
            w.boolean("ssh-show-login-dialog", CP_SSH_SHOW_LOGIN_DIALOG);
            w.keyword("ssh-cipher", CP_SSH_CIPHER, ssh_cipher_table);
            w.boolean("ssh-enable-compression", CP_SSH_ENABLE_COMPRESSION);
            w.boolean("ssh-enable-x11", CP_SSH_ENABLE_X11);
            w.boolean("ssh-attempt-tis", CP_SSH_ATTEMPT_TIS);
            w.boolean("ssh-allow-agent", CP_SSH_ALLOW_AGENT);
            w.boolean("ssh-keyboard-interactive", CP_SSH_KEYBOARD_INTERACTIVE);
            w.text("ssh-key-file", CS_SSH_KEY_FILE);
            w.text("ssh-username", CS_SSH_USERNAME);
            break;
        case SECURITY_KERBEROS:
            w.keyword("kerb-type", CP_KERB_TYPE, kerb_type_table);
            break;
        default:
            break;
    }
    return w.ok();
}

bool write_password_key(MvwOutputIniFile<char>* ini, const char* key, const char* password) {
    if (!ini)
        return false;
    // Hexadecimal takes two bytes per clear byte, plus the mark and the terminator.
    char stored[2 * CONN_PASSWORD_MAX + 4];
    // The key is written only when the stored form fits; a failure leaves the line out and returns
    // false. For n bytes the hexadecimal form needs 2n + 2 and the framed form n + 3, both within
    // the buffer up to CONN_PASSWORD_MAX.
    bool ok = stored_password_value(password ? password : "", stored, sizeof stored) &&
              ini->write_key(key, stored);
    // The scrambled form can be turned back into the password, so it is cleared from the stack as
    // well.
    std::memset(stored, 0, sizeof stored);
    return ok;
}

UnusableValues::UnusableValues(const char* text) : file_start(text), line_starts(1, 0) {
    for (const char* p = text; p && *p; ++p)
        if (*p == '\n')
            line_starts.push_back(static_cast<std::size_t>(p + 1 - text));
}

char* read_connection_section(char* text, ConnectionParams* record, UnusableValues* unusable) {
    // Notes need a text that lies in the file the line starts were taken from. If that cannot
    // hold, the section is read without setting up notes.
    if (!text || !unusable || !unusable->file_start || text < unusable->file_start)
        return read_connection_section(text, record);
    unusable_values = unusable;
    char* next = read_connection_section(text, record);
    // Taken back at once, so that a later read does not add notes to an object that may no longer
    // exist.
    unusable_values = nullptr;
    return next;
}

// Cuts the text in place, so it must be writable. Returns the position of the next section's "["
// for the caller to go on from, or null when the text ends first.
char* read_connection_section(char* text, ConnectionParams* record) {
    if (!record)
        return nullptr;
    // The writer leaves out the usual ports, a zero timeout and switched-off binary and parity
    // checks, so a missing key has to mean these values. Other fields, such as the host name, keep
    // what the record held; callers wanting a fresh record set the defaults first.
    record->params[CP_TELNET_PORT] = DEFAULT_TELNET_PORT;
    record->params[CP_RLOGIN_PORT] = DEFAULT_RLOGIN_PORT;
    record->bad_telnet_port[0] = 0;
    record->bad_rlogin_port[0] = 0;
    record->params[CP_SET_WINDOW_SIZE] = 1;
    record->params[CP_KEEP_ALIVE_TIMEOUT] = 0;
    record->params[CP_BINARY_MODE] = 0;
    record->params[CP_CHECK_PARITY] = 0;
    record->params[CP_SSH_TYPE] = 1;
    record->params[CP_SSH_CIPHER] = 1;

    std::string model;
    bool model_seen = false;
    char* next_section = nullptr;
    for (char* line = text; line && *line;) {
        char* p = skip_blanks(line);
        // Tested before the line is split, so the next header is still whole when the caller gets
        // it.
        if (*p == '[') {
            next_section = p;
            break;
        }
        char* next = split_line(line);
        char* key_end = find_key_end(p);
        char* eq = skip_blanks(key_end);
        // A line without a key or without "=" is skipped. The "=" must be checked before the key
        // is ended: in "parity=8/even" the key ends right at the "=", and the zero byte overwrites
        // it.
        if (key_end != p && *eq == '=') {
            *key_end = 0;
            char* value = skip_blanks(eq + 1);
            *find_value_end(value) = 0;
            int code = _get_param_code(static_cast<const char*>(p), connection_keyword_table);
            // Set before the value is stored, because a note made there takes both the line number
            // and the key name from it.
            unusable_key = p;
            if (code != -1)
                store_value(record, code, value, &model, &model_seen);
        }
        line = next;
    }
    // Now the terminal type is final, whichever key came first: "d410" followed by terminal type
    // "dg" gives 3. A model text not in the table stores -1 instead of keeping the old number.
    if (model_seen) {
        int code = read_param_keyword(model.c_str(),
                                      terminal_model_table(record->params[CP_TERMINAL_TYPE]));
        record->params[CP_TERMINAL_MODEL] = code;
    }
    // Still null when no further header was met.
    return next_section;
}

bool connection_line_reads_as(const ConnectionParams* record, const std::string& key,
                              const std::string& file_value, const std::string* written_value) {
    // A key missing from the table has no meaning to compare, so the answer is false.
    const int code = _get_param_code(key.c_str(), connection_keyword_table);
    if (!record || code == -1)
        return false;
    if (written_value) {
        // The written value says what the record holds; the line reads as it when both give
        // the field the same text.
        if (code < CS_ENTRY_NAME || session_string_capacity(code) == 0)
            return false;
        // Both values go through store_text into empty records, so the same cutting and
        // unscrambling apply to each. Two stored forms of one password, framed and hexadecimal,
        // thus compare as equal.
        ConnectionParams from_file{};
        ConnectionParams written{};
        store_text(&from_file, code, file_value.c_str());
        store_text(&written, code, written_value->c_str());
        const bool same = std::strcmp(get_session_string(&from_file, code),
                                      get_session_string(&written, code)) == 0;
        // Password fields hold clear text.
        std::memset(&from_file, 0, sizeof from_file);
        std::memset(&written, 0, sizeof written);
        return same;
    }
    // A line the writer leaves out reads as the record when reading it into the record changes
    // nothing.
    ConnectionParams read;
    // Copied as raw bytes because memcmp compares raw bytes further down; a plain assignment need
    // not carry over padding between members and could make equal records look different.
    std::memcpy(&read, record, sizeof read);
    // enable-ssl and enable-ssh turned on name a security type, which they set only where none
    // is set yet: the line says that type.
    if ((code == CP_ENABLE_SSL || code == CP_ENABLE_SSH) &&
        _get_param_code(file_value.c_str(), boolean_table) != 0)
        read.params[CP_SECURITY_TYPE] = SECURITY_NONE;
    std::string model;
    bool model_seen = false;
    // A value the reader refuses was told to the user as replaced by the next save.
    UnusableValues refused(file_value.c_str());
    // This function borrows the two file-level pointers and gives them back afterwards, so that
    // notes of a read under way are not lost.
    UnusableValues* const reading = unusable_values;
    const char* const reading_key = unusable_key;
    unusable_values = &refused;
    // Has to point into the text refused was built from, because line_of_unusable_key subtracts
    // file_start from it.
    unusable_key = refused.file_start;
    store_value(&read, code, file_value.c_str(), &model, &model_seen);
    unusable_values = reading;
    unusable_key = reading_key;
    // Repeats the closing step of read_connection_section, since store_value only remembers the
    // model text.
    if (model_seen)
        read.params[CP_TERMINAL_MODEL] = read_param_keyword(
            model.c_str(), terminal_model_table(read.params[CP_TERMINAL_TYPE]));
    // The record may be unchanged just because the reader refused the value, so an empty list of
    // refusals is required too. Texts that were merely cut are listed elsewhere and do not count
    // as refused.
    const bool same = refused.lines.empty() && std::memcmp(&read, record, sizeof read) == 0;
    // The copy includes the clear password.
    std::memset(&read, 0, sizeof read);
    return same;
}

// Finds the next header at or after text, copies its name and returns the start of the line after
// it. Returns null, with an empty name, when there is none. The text is not changed.
const char* ini_find_next_section(const char* text, char* name, std::size_t size) {
    if (name && size)
        name[0] = 0;
    for (const char* line = text; line && *line;) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* end = p + std::strcspn(p, "\r\n");
        const char* next = end;
        // Accepts "\r\n", "\n" and a lone "\r" as one line end.
        if (*next == '\r')
            ++next;
        if (*next == '\n')
            ++next;
        if (*p == '[') {
            ++p;
            // The search is limited to this line; without a "]" the name runs to the line's end,
            // so "[office" gives "office".
            const char* close = static_cast<const char*>(std::memchr(p, ']', end - p));
            std::string found(p, close ? close : end);
            // Matches the single blank that write_connection_section puts in place of an empty
            // name.
            if (blanks_only(found.c_str()))
                found.clear();
            utf8_copy(name, size, found.data(), found.size());
            return next;
        }
        line = next;
    }
    return nullptr;
}

char* ini_find_next_section(char* text, char* name, std::size_t size) {
    // Removing const is allowed here because the result points into the text the caller passed as
    // writable.
    return const_cast<char*>(ini_find_next_section(static_cast<const char*>(text), name, size));
}

void session_params_from_text(ConnectionParams* record, const char* text) {
    if (!record)
        return;
    // The text is a section body without a header, so there is no name to take and an old one must
    // not remain.
    record->entry_name[0] = 0;
    // Reading cuts its text in place, so it works on a copy; the values are copied into the
    // record, and the copy can go when this returns. An empty string still gives a valid pointer
    // to its terminator.
    std::string copy = text ? text : "";
    read_connection_section(&copy[0], record);
}

void session_params_from_text(Session* session, const char* text) {
    session_params_from_text(session_connection_params(session), text);
}

void session_params_from_ini_text(ConnectionParams* record, const char* text) {
    if (!record || !text)
        return;
    std::string copy = text;
    char name[CONN_ENTRY_NAME_MAX + 1];
    // Takes the first section and nothing after it, since the reader stops at the next header.
    // Without a header the record is left entirely as it was, name included.
    char* body = ini_find_next_section(&copy[0], name, sizeof name);
    if (!body)
        return;
    set_session_string(record, CS_ENTRY_NAME, name);
    read_connection_section(body, record);
}

void session_params_from_ini_text(Session* session, const char* text) {
    session_params_from_ini_text(session_connection_params(session), text);
}

// ---- Passwords.

bool scramble_password(const char* clear, char* output, std::size_t size) {
    if (!output || size == 0)
        return false;
    std::string s = scramble_bytes(clear ? clear : "");
    // The three extra bytes are head, tail and terminator, so a password of 8 bytes needs a buffer
    // of 11. If it does not fit, the output becomes empty instead of holding a cut value that
    // would decode to something else.
    if (s.size() + 3 > size) {
        output[0] = 0;
        return false;
    }
    output[0] = SCRAMBLE_HEAD;
    std::memcpy(output + 1, s.data(), s.size());
    output[s.size() + 1] = SCRAMBLE_TAIL;
    output[s.size() + 2] = 0;
    std::fill(s.begin(), s.end(), '\0');
    return true;
}

bool unscramble_password(const char* stored, char* output, std::size_t size) {
    // Every failure returns before output is written, so the caller's buffer then still has its
    // earlier content.
    if (!stored || !output || size == 0)
        return false;
    std::string scrambled;
    std::size_t len = std::strlen(stored);
    if (stored[0] == SCRAMBLE_HEAD) {
        // The middle is taken without head and tail; the head alone, or head and tail with nothing
        // between, gives an empty password.
        if (len >= 2)
            scrambled.assign(stored + 1, len - 2);
    } else if (stored[0] == PASSWORD_HEX_MARK) {
        // The digits must come in pairs, which also keeps the second digit read in the loop inside
        // the text.
        if ((len - 1) % 2 != 0)
            return false;
        for (std::size_t i = 1; i < len; i += 2) {
            int hi = hex_digit_value(static_cast<unsigned char>(stored[i]));
            int lo = hex_digit_value(static_cast<unsigned char>(stored[i + 1]));
            if (hi < 0 || lo < 0)
                return false;
            // Two digits make one byte: "4F" is 4 * 16 + 15 = 79.
            scrambled.push_back(static_cast<char>(hi * 16 + lo));
        }
    } else {
        // Neither form was recognised, which includes an empty text. A password typed into the
        // file in clear is refused here, and store_text then leaves the field alone.
        return false;
    }
    std::string clear = unscramble_bytes(scrambled);
    // A zero byte can only come from a damaged value; the text ends there.
    utf8_copy(output, size, clear.c_str(), std::strlen(clear.c_str()));
    std::fill(clear.begin(), clear.end(), '\0');
    std::fill(scrambled.begin(), scrambled.end(), '\0');
    return true;
}

// Chooses between the two forms unscramble_password understands: framed when the scrambled bytes
// are printable ASCII, otherwise the mark followed by hexadecimal digits. The first character
// tells the reader which one it has.
bool stored_password_value(const char* clear, char* output, std::size_t size) {
    if (!output || size == 0)
        return false;
    std::string s = scramble_bytes(clear ? clear : "");
    // The scrambled bytes are tested, not the clear ones: an ordinary password can scramble into
    // control bytes such as a line end, which would break the key line.
    bool printable = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            printable = false;
    bool ok;
    if (printable) {
        // Scrambles the text again from the start; it gives the same bytes, as the result depends
        // on nothing but the text.
        ok = scramble_password(clear, output, size);
    } else if (2 * s.size() + 2 > size) {
        output[0] = 0;
        ok = false;
    } else {
        // High digit first, in the order unscramble_password joins them; byte 79 becomes "4F".
        static const char digits[] = "0123456789ABCDEF";
        char* p = output;
        *p++ = PASSWORD_HEX_MARK;
        for (char c : s) {
            *p++ = digits[static_cast<unsigned char>(c) >> 4];
            *p++ = digits[static_cast<unsigned char>(c) & 0x0F];
        }
        *p = 0;
        ok = true;
    }
    std::fill(s.begin(), s.end(), '\0');
    return ok;
}
