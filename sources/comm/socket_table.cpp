/*
 * Carries a telnet, TN3270 or TN5250 connect from the saved host text to an open connection, and
 * turns a failed attempt into a message. The host text is parsed into offsets kept in the session;
 * each connect then takes the next host, fills the socket table with the device name, terminal id
 * and TLS choices, and opens the connection. A host that fails while others remain yields no
 * message, so the caller can try again with the next one. While the device name is being
 * negotiated, a refused name leads to the next pool number or the next listed device. The note
 * functions record why an attempt failed, and the failure text is built from that record. The
 * socket calls go through a table of function pointers that each new socket table copies.
 */
#include "comm/socket_table.h"

#include "comm/tls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/clock.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "engine/sys_messages.h"
#include "settings/message_box.h"
#include "settings/settings_hooks.h"
#include "settings/translation.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"
#include "unicode/unicode.h"

namespace {

// Terminal modes the connect and disconnect steps change.
constexpr Term_Mode_Type TM_LOCAL_ECHO_LINE = 199;
constexpr Term_Mode_Type TM_LINE_EDIT_ECHO = 263;
// These limits count characters without the terminator, so the buffers below are declared one byte
// larger.
constexpr int DEVICE_3270_MAX = 100;
constexpr int DEVICE_5250_MAX = 10;
constexpr int EXPRESSION_MAX = 100;
constexpr int DEVICE_SUFFIX_MAX = 15;
constexpr int POOL_NAME_MAX = 10;
constexpr int RLOGIN_FLAG_TYPE = COMM_RLOGIN;

// errno is a macro and has no function address, so the table needs this wrapper.
int system_last_error() { return errno; }

// Resolves to the first IPv4 address. The result is 0 or an EAI_ code; a lookup that succeeds
// without an IPv4 entry gives EAI_NONAME. On failure the address bytes are left untouched.
int system_resolve(const char* host, uint8_t address[4]) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0)
        return r;
    int result = EAI_NONAME;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            std::memcpy(address, &in->sin_addr.s_addr, 4);
            result = 0;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

uint32_t system_inet_addr(const char* text) { return ::inet_addr(text); }

// ioctl is variadic; the wrapper gives it a fixed signature that fits a function pointer.
int system_ioctl(int fd, unsigned long request, int* argument) {
    return ::ioctl(fd, request, argument);
}

ssize_t system_send(int fd, const void* data, size_t length, int flags) {
    // A peer that went away must fail the send, not raise SIGPIPE.
    return ::send(fd, data, length, flags | MSG_NOSIGNAL);
}

// The byte order functions may be macros on some systems, so wrappers supply real addresses for
// the table.
uint32_t system_htonl(uint32_t v) { return htonl(v); }
uint16_t system_htons(uint16_t v) { return htons(v); }
uint32_t system_ntohl(uint32_t v) { return ntohl(v); }
uint16_t system_ntohs(uint16_t v) { return ntohs(v); }

// The entries are matched to the fields of SocketOps by position alone: a field inserted or moved
// there needs the same change here.
const SocketOps system_ops = {
    &system_last_error, &::getsockname, &system_resolve, &system_inet_addr, &::socket,
    &::shutdown,        &::bind,        &::connect,      &system_ioctl,     &::recv,
    &system_send,       &::close,       &::setsockopt,   &::getsockopt,     &::poll,
    &system_htonl,      &system_htons,  &system_ntohl,   &system_ntohs,
};

// new_socket_table copies this by value, so a replacement made through socket_ops_for_new_tables
// reaches tables created afterwards and leaves existing ones as they are.
SocketOps ops_for_new_tables = system_ops;

void reset_socket_ops_state() { ops_for_new_tables = system_ops; }

bool is_separator(char c) { return c == '\t' || c == ' ' || c == ',' || c == ';'; }

// The offsets in the host list point into this text. When the setting changes, the list has to be
// parsed again before another host or device is taken from it.
const char* host_string(Session* session) { return get_session_string(session, CS_HOST_NAME); }

bool quiet(Session* session) { return (session->connect_flags & CONNECT_QUIET) != 0; }

// The host name a failure message shows: in web-launch mode "localhost" stands for the real
// host name the page gave.
const char* shown_host(Session* session, const char* host) {
    if (hook::get_quenmar_mode() && std::strcmp(host, "localhost") == 0)
        return get_session_string(session, CS_REAL_HOST_NAME);
    return host;
}

// The format must take one string when second is nullptr and two otherwise. A quiet connect still
// has its connection window closed but shows no box.
void show_failure(Session* session, const char* format, const char* first, const char* second) {
    // The attempt is over: its "Connecting to" window goes before the message comes.
    hook::sys_close_connection_window();
    if (quiet(session))
        return;
    char text[1024];
    const int n = second ? std::snprintf(text, sizeof text, trToBuffer(format), first, second)
                         : std::snprintf(text, sizeof text, trToBuffer(format), first);
    put_null_terminator(text, sizeof text, n);
    session_error_box(session, text);
}

void show_connect_failure(Session* session, const char* shown) {
    hook::sys_close_connection_window();
    if (quiet(session))
        return;
    session_error_box(session, connect_failure_text(session, shown).c_str());
}

std::string formatted(const char* format, const char* text) {
    char buffer[1024];
    const int n = std::snprintf(buffer, sizeof buffer, trToBuffer(format), text);
    put_null_terminator(buffer, sizeof buffer, n);
    return buffer;
}

// The capacity leaves out the terminator, so dst needs capacity + 1 bytes; callers with a buffer
// size pass size - 1.
void copy_cut(char* dst, int capacity, const char* src, int length) {
    const int n = length < capacity ? length : capacity;
    std::memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = 0;
}

}  // namespace

static const ProcessStateReset reset_socket_ops{&reset_socket_ops_state};

const SocketOps& system_socket_ops() { return system_ops; }

SocketOps& socket_ops_for_new_tables() { return ops_for_new_tables; }

// ---- The record.

SocketTable* new_socket_table(Session* session) {
    auto* table = new (std::nothrow) SocketTable();
    if (!table)
        return nullptr;
    // -1 means no descriptor; 0 would be a valid one.
    table->socket = -1;
    table->ops = ops_for_new_tables;
    // A failed install does not fail the creation of the table. It leaves ssl_calls.installed
    // false, and connect_telnet_family refuses the TLS connect on finding that.
    if (get_session_param(session, CP_SECURITY_TYPE) == SECURITY_SSL)
        install_ssl_socket_calls(&table->ssl_calls);
    return table;
}

// Gives up the TLS calls and nothing else; the memory stays valid until delete_socket_table.
// Setting MV_DONT_FREE_WINSOCK to any value, even an empty one, skips this step.
void free_socket_table(SocketTable* table) {
    if (table && !std::getenv("MV_DONT_FREE_WINSOCK"))
        uninstall_ssl_socket_calls(&table->ssl_calls);
}

// Frees the record and the trace it owns, or defers that while send_depth shows a send still using
// the table. After the call the caller must not touch the table in either case.
void delete_socket_table(SocketTable* table) {
    if (!table)
        return;
    if (table->send_depth > 0) {
        // A send is waiting for room further up the stack; it frees the table when it returns.
        table->release_pending = true;
        return;
    }
    delete table->trace;
    delete table;
}

int install_ssl_socket_calls(SslCallTable* calls) {
    if (!calls)
        return 0;
    if (calls->installed)
        return 1;
    // Set before the initialisation so that the failure path gets past the guard in
    // uninstall_ssl_socket_calls and runs the cleanup, which also clears the flag again.
    calls->installed = true;
    if (!hook::ssl_call_init()) {
        uninstall_ssl_socket_calls(calls);
        return 0;
    }
    return 1;
}

// The flag lets the cleanup run once per install; a second call does nothing.
void uninstall_ssl_socket_calls(SslCallTable* calls) {
    if (!calls || !calls->installed)
        return;
    hook::ssl_call_cleanup();
    calls->installed = false;
}

bool is_telnet_family_type(int type) {
    return type == COMM_TELNET || type == COMM_TN3270 || type == COMM_TN5250;
}

// ---- The host list.

void session_reset_host_list(Session* session) {
    // Puts the list in the state before the first host: with count 0 and index -1 both exhausted
    // tests hold. This is also what clears a retry stop; parsing leaves that flag alone.
    if (!session)
        return;
    session->hosts.count = 0;
    session->hosts.index = -1;
    session->hosts.device_index = -1;
    session->hosts.retry_stop = 0;
}

// Splits the host text into entries of a host and an optional device list in parentheses, storing
// offsets and lengths instead of copies. "alpha (LU1,LU2) beta" gives host 0 at offset 0, length
// 5, with devices at 7 and 11, length 3 each, and host 1 at offset 16, length 4, without devices.
void session_parse_host_list(Session* session) {
    if (!session)
        return;
    HostList& list = session->hosts;
    list.count = 0;
    list.index = -1;
    list.device_index = -1;
    for (int& n : list.device_count)
        n = 0;
    const char* text = host_string(session);
    const int length = static_cast<int>(std::strlen(text));
    int i = 0;
    while (list.count < HOST_LIST_MAX) {
        while (i < length && is_separator(text[i]))
            ++i;
        if (i >= length)
            break;
        const int h = list.count;
        list.host_offset[h] = i;
        while (i < length && text[i] != '(' && !is_separator(text[i]))
            ++i;
        list.host_length[h] = i - list.host_offset[h];
        // Separators may stand between a host and its parenthesis, so a device list belongs to the
        // host before it even after a space.
        while (i < length && is_separator(text[i]))
            ++i;
        if (i < length && text[i] == '(') {
            ++i;
            for (;;) {
                while (i < length && is_separator(text[i]))
                    ++i;
                // A list without its closing parenthesis ends with the text, and the devices read
                // so far are kept.
                if (i >= length)
                    break;
                if (text[i] == ')') {
                    ++i;
                    break;
                }
                const int start = i;
                while (i < length && text[i] != ')' && !is_separator(text[i]))
                    ++i;
                // Devices beyond HOST_DEVICES_MAX are still scanned, so that parsing resumes after
                // the parenthesis, but they are not stored.
                const int d = list.device_count[h];
                if (d < HOST_DEVICES_MAX) {
                    list.device_offset[h][d] = start;
                    list.device_length[h][d] = i - start;
                    list.device_count[h] = d + 1;
                }
            }
        }
        // An entry that is only a device list names no host and is skipped.
        if (list.host_length[h] > 0)
            ++list.count;
        else
            list.device_count[h] = 0;
        // One entry is enough for an expression, since the step below stretches it over the whole
        // text.
        if (text[0] == '=')
            break;
    }
    // '=' is no separator, so entry 0 starts at offset 0 and setting its length covers the full
    // expression, including blanks, commas and parentheses that the loop took for syntax.
    if (text[0] == '=' && list.count > 0) {
        // The whole text is one expression.
        list.host_length[0] = length;
        list.device_count[0] = 0;
        list.count = 1;
    }
}

// index is the host in use, -1 before the first. With two hosts, index 0 leaves one more (1 >= 2
// is false) and index 1 leaves none. A retry stop ends the list early.
bool session_hosts_exhausted(Session* session) {
    return !session || session->hosts.retry_stop || session->hosts.index + 1 >= session->hosts.count;
}

// Looks at the devices of the current host, so it answers true until session_next_host has chosen
// one. A host given as an expression therefore has no listed devices.
bool session_devices_exhausted(Session* session) {
    if (!session)
        return true;
    const HostList& list = session->hosts;
    if (list.index < 0 || list.index >= list.count)
        return true;
    return list.device_index + 1 >= list.device_count[list.index];
}

// Advances to the next host and copies its name, cut to size - 1 characters. Returns 0 without
// moving when the list is exhausted or the buffer is unusable.
int session_next_host(Session* session, char* buffer, int size) {
    if (session_hosts_exhausted(session) || !buffer || size < 1)
        return 0;
    HostList& list = session->hosts;
    ++list.index;
    copy_cut(buffer, size - 1, host_string(session) + list.host_offset[list.index],
             list.host_length[list.index]);
    // The new host's devices start from the first; an index kept from the previous host would skip
    // some of them.
    list.device_index = -1;
    return 1;
}

int session_next_device(Session* session, char* buffer, int size) {
    if (session_devices_exhausted(session) || !buffer || size < 1)
        return 0;
    HostList& list = session->hosts;
    ++list.device_index;
    const int h = list.index;
    const int d = list.device_index;
    char name[EXPRESSION_MAX + 1];
    copy_cut(name, EXPRESSION_MAX, host_string(session) + list.device_offset[h][d],
             list.device_length[h][d]);
    // The caller receives the name with its environment variable resolved, and must not expand it
    // a second time.
    expand_device_variable(name);
    _safe_strncpy(buffer, name, size - 1);
    return 1;
}

// A nonzero flag makes session_hosts_exhausted true whatever hosts remain, so the current failure
// is treated as the last one.
void set_session_host_retry_stop(Session* session, int flag) {
    if (session)
        session->hosts.retry_stop = flag;
}

// ---- Names.

void expand_host_expression(const char* text, char* output, int capacity) {
    // output must hold capacity + 1 bytes, because the terminator may go to output[capacity].
    if (!output || capacity < 0)
        return;
    if (!text) {
        output[0] = 0;
        return;
    }
    // Text after '=' is run as a script command and its result becomes the value. If the command
    // fails, the text itself is used: "=myhost" then gives "myhost".
    if (text[0] == '=') {
        if (hook::script_run_command_to_buffer(text + 1, output, capacity)) {
            output[capacity] = 0;
            return;
        }
        _safe_strncpy(output, text + 1, capacity);
        return;
    }
    _safe_strncpy(output, text, capacity);
}

void trim_upper_name(char* text) {
    if (!text)
        return;
    char* start = text;
    while (*start && std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    size_t n = std::strlen(start);
    while (n > 0 && std::isspace(static_cast<unsigned char>(start[n - 1])))
        --n;
    // Source and target overlap when leading blanks are dropped, which memmove allows and memcpy
    // does not.
    std::memmove(text, start, n);
    text[n] = 0;
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// Resolves "$NAME|suffix" in place from the environment, then trims and upper-cases. With LU set
// to "pool", "$LU|07" becomes "POOL07"; an unset variable leaves just the suffix. The buffer must
// hold DEVICE_3270_MAX + 1 bytes, since the result can be longer than the text it replaces.
void expand_device_variable(char* name) {
    if (!name)
        return;
    if (name[0] == '$') {
        char suffix[DEVICE_SUFFIX_MAX + 1] = "";
        if (char* bar = std::strchr(name, '|')) {
            _safe_strncpy(suffix, bar + 1);
            *bar = 0;
        }
        const int cls = get_term_mode(TM_EMULATION_CLASS);
        if (cls != class_ibm3270 && cls != class_ibm5250)
            return;
        // The limit covers value and suffix together, and the value goes first: on 5250, a
        // 9-character value leaves room for one character of the suffix.
        const int limit = cls == class_ibm3270 ? DEVICE_3270_MAX : DEVICE_5250_MAX;
        const char* value = std::getenv(name + 1);
        char expanded[DEVICE_3270_MAX + 1];
        _safe_strncpy(expanded, value ? value : "", limit);
        const size_t used = std::strlen(expanded);
        _safe_strncpy(expanded + used, suffix, limit - static_cast<int>(used));
        std::strcpy(name, expanded);
    }
    trim_upper_name(name);
}

// Replaces a trailing run of '*', '+' or '-', with an optional highest number after it, by a
// number. "LU**" gives LU01, LU02 and so on up to LU99; "LU*20" gives LU01 to LU20. Returns 1 when
// the number comes from the session's counter, and 0 when it comes from the slot index or the name
// has no pattern.
int apply_device_pool_pattern(Session* session, char* name) {
    if (!session || !name)
        return 0;
    const int length = static_cast<int>(std::strlen(name));
    if (length < 2)
        return 0;
    int digits_start = length;
    while (digits_start > 1 && std::isdigit(static_cast<unsigned char>(name[digits_start - 1])))
        --digits_start;
    // A bound of zero, such as "00", counts as no bound.
    const int n = digits_start < length ? std::atoi(name + digits_start) : 0;
    const int pattern_at = digits_start - 1;
    const char pattern = name[pattern_at];
    if (pattern != '*' && pattern != '+' && pattern != '-')
        return 0;
    int field = pattern_at;
    // The run stops at index 1, so the first character of the name is not drawn into a longer
    // field: "***" keeps its first '*' and numbers the other two.
    while (field - 1 >= 1 && name[field - 1] == pattern)
        --field;
    int width = pattern_at - field + 1;
    int limit = 9;
    if (width >= 2) {
        limit = 1;
        // The second condition stops the growth before an int could overflow; wide fields share
        // the limit 99999999.
        for (int i = 0; i < width && limit < 100000000; ++i)
            limit *= 10;
        limit -= 1;
    } else {
        field = pattern_at;
        width = 1;
    }
    // An explicit bound sets the width too: "LU*20" pads to two digits though the field is one
    // character wide.
    if (n > 0) {
        limit = n;
        width = length - digits_start;
    }
    int number;
    bool counting;
    if (pattern == '*' || n > 0) {
        // The counter advances on each call, even past the limit. The capped number then repeats
        // the previous name, which is how select_device_name sees that the pool is used up.
        const int counter = session->pool_counter++;
        // '-' counts from 0 and the others from 1, so "LU-20" starts at LU00 while "LU+20" starts
        // at LU01.
        number = pattern == '-' ? counter : counter + 1;
        if (number > limit)
            number = limit;
        counting = true;
    } else {
        // Without a bound, '+' and '-' follow the instance's slot: slot 0 gives LU1 for "LU+" and
        // LU0 for "LU-". Repeated calls give the same name, so there is nothing to count through.
        number = pattern == '+' ? session->slot_index + 1 : session->slot_index;
        counting = false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, number);
    // The number replaces the field and ends the name; the room left is what the name had.
    const int room = EXPRESSION_MAX - field;
    _safe_strncpy(name + field, text, room < 0 ? 0 : room);
    if (std::strlen(name) > POOL_NAME_MAX)
        name[POOL_NAME_MAX] = 0;
    // connect_telnet_family reads this flag to decide whether the counter survives into the next
    // connect.
    session->hosts.pool = counting ? 1 : 0;
    return counting ? 1 : 0;
}

// Chooses the next device name to offer and returns 1 once it is stored in the session. When the
// names of the current host run out it disconnects, reports that unless the connect is quiet, and
// returns 0.
int select_device_name(Session* session, SocketTable* table, int option) {
    if (!session || !table)
        return 0;
    // A different option starts a new round of offers: with the remembered name and the counter
    // cleared, names offered before may be offered again.
    if (option != session->pool_option) {
        session->pool_option = option;
        set_session_device_name(session, "");
        session->pool_counter = 0;
    }
    const int limit = session->emulation_class == class_ibm3270 ? DEVICE_3270_MAX
                                                                : DEVICE_5250_MAX;
    bool counting = false;
    for (;;) {
        char name[EXPRESSION_MAX + 1];
        // The pattern is expanded in a copy, so table->device_name keeps it for the next call.
        _safe_strncpy(name, table->device_name, limit);
        counting = apply_device_pool_pattern(session, name) != 0;
        // A name equal to the last one offered means that this entry has nothing new. With "LU*2"
        // the calls give LU1 and LU2; the third is capped to LU2 again and moves on to the next
        // device of the host.
        if (std::strcmp(name, session_get_device_name(session)) != 0) {
            set_session_device_name(session, name);
            return 1;
        }
        session->pool_counter = 0;
        char next[EXPRESSION_MAX + 1];
        if (!session_next_device(session, next, sizeof next))
            break;
        _safe_strncpy(table->device_name, next);
    }
    char host[CONN_HOST_MAX + 1];
    char device[DEVICE_PATTERN_MAX + 1];
    // Host, device and flags are copied before the disconnect, so the message does not depend on
    // what session_disconnect leaves in the session and the table.
    _safe_strncpy(host, session_get_current_host(session));
    _safe_strncpy(device, table->device_name);
    const int flags = session->connect_flags;
    session_disconnect(session);
    if (!(flags & CONNECT_QUIET)) {
        char text[1024];
        const int n = std::snprintf(text, sizeof text, trToBuffer(counting ? UNABLE_POOL
                                                                           : UNABLE_DEVICE),
                                    host, device);
        put_null_terminator(text, sizeof text, n);
        session_error_box(session, text);
    }
    return 0;
}

// ---- Why a connect failed.

void note_connect_attempt(Session* session, const char* host, int port) {
    if (!session)
        return;
    // Clears the causes left by the previous host, so the message describes the latest attempt.
    // The noted host also enables the second line in connect_failure_text.
    session->connect_failure = ConnectFailure{};
    _safe_strncpy(session->connect_failure.host, host ? host : "");
    session->connect_failure.port = port;
}

void note_connect_system_error(Session* session, int error) {
    // Zero means no error and must not erase one noted earlier.
    if (session && error)
        session->connect_failure.system_error = error;
}

void note_connect_resolver_error(Session* session, int code) {
    if (!session || !code)
        return;
    // The resolver's "system error" is an error number.
    if (code == EAI_SYSTEM)
        note_connect_system_error(session, errno);
    else
        session->connect_failure.resolver_error = code;
}

void note_connect_timed_out(Session* session) {
    if (!session)
        return;
    session->connect_failure.timed_out = true;
    // The peer took the connection but never answered the client hello.
    const SocketTable* table = session->socket_table;
    if (!table || !(table->handshake_pending || table->handshake_in_progress))
        return;
    char text[128];
    const int n = std::snprintf(text, sizeof text, trToBuffer(CONNECT_TLS_NO_ANSWER),
                                CONNECT_TIMEOUT_MS / 1000);
    put_null_terminator(text, sizeof text, n);
    // Both the timeout and this text are now recorded; connect_failure_reason looks at the TLS
    // text first, so the more exact cause is shown.
    note_connect_tls_failure(session, text);
}

void note_connect_no_reserved_port(Session* session) {
    if (session)
        session->connect_failure.no_reserved_port = true;
}

void note_connect_tls_failure(Session* session, const char* reason) {
    if (session && reason)
        _safe_strncpy(session->connect_failure.tls_failure, reason);
}

void note_connect_client_failure(Session* session, const char* words) {
    if (session && words)
        _safe_strncpy(session->connect_failure.client_failure, words);
}

// Several causes can be recorded for one attempt; the first match in this order is reported. An
// empty string means that no cause was noted.
std::string connect_failure_reason(const Session* session) {
    if (!session)
        return {};
    const ConnectFailure& f = session->connect_failure;
    if (f.tls_failure[0])
        return f.tls_failure;
    if (f.client_failure[0])
        return f.client_failure;
    if (f.no_reserved_port)
        return trToBuffer(CONNECT_NO_RESERVED_PORT);
    if (f.timed_out) {
        char text[128];
        const int n = std::snprintf(text, sizeof text, trToBuffer(CONNECT_NO_ANSWER),
                                    CONNECT_TIMEOUT_MS / 1000);
        put_null_terminator(text, sizeof text, n);
        return text;
    }
    if (f.resolver_error) {
        // A name that does not exist is told apart from a lookup that could not be carried out.
        // EAI_NODATA is missing on some systems, hence the conditional.
        const bool not_found = f.resolver_error == EAI_NONAME || f.resolver_error == EAI_FAIL
#ifdef EAI_NODATA
                               || f.resolver_error == EAI_NODATA
#endif
            ;
        return formatted(not_found ? CONNECT_NAME_NOT_FOUND : CONNECT_NAME_LOOKUP_FAILED,
                         gai_strerror(f.resolver_error));
    }
    if (f.system_error)
        return std::strerror(f.system_error);
    return {};
}

// shown is the host name meant for the user, while the second line gives the host and port
// actually tried; the two differ when shown_host substitutes the real name. Without a noted
// attempt the first line stands alone.
std::string connect_failure_text(const Session* session, const char* shown) {
    std::string text = formatted(UNABLE_TO_CONNECT, shown ? shown : "");
    if (!session || !session->connect_failure.host[0])
        return text;
    const ConnectFailure& f = session->connect_failure;
    const std::string reason = connect_failure_reason(session);
    char line[1024];
    const int n = reason.empty()
                      ? std::snprintf(line, sizeof line, trToBuffer(CONNECT_TRIED_AT), f.host, f.port)
                      : std::snprintf(line, sizeof line, trToBuffer(CONNECT_FAILED_AT), f.host,
                                      f.port, reason.c_str());
    put_null_terminator(line, sizeof line, n);
    return text + ".\n" + line;
}

// ---- Connect and disconnect.

int connect_telnet_family(Session* session, SocketTable* table, const void* owner, int flags) {
    // Starts a connect to the next host and returns the nonzero result of open_connection, or 0 on
    // failure. Failure with hosts still left is silent, and the caller can call again; after the
    // last host the phase is reset and the failure shown.
    if (!session || !table)
        return 0;
    session->connect_flags = flags;
    char host[CONN_HOST_MAX + 1];
    const char* hosts = host_string(session);
    // An expression is evaluated anew on each connect. Emptying the list makes it count as
    // exhausted, so a failure is reported at once instead of waiting for further hosts.
    if (hosts[0] == '=') {
        expand_host_expression(hosts, host, EXPRESSION_MAX);
        session_reset_host_list(session);
    } else if (!session_next_host(session, host, sizeof host)) {
        return 0;
    }
    char device[EXPRESSION_MAX + 1] = "";
    {
        char entry[EXPRESSION_MAX + 1];
        if (session_next_device(session, entry, sizeof entry))
            expand_host_expression(entry, device, EXPRESSION_MAX);
    }
    session_set_current_host(session, host);

    char terminal_id[CONN_NAME50_MAX + 1];
    copy_session_string(session, CS_TERMINAL_ID, terminal_id);
    // Trailing blanks go first, so an id made up of blanks counts as no override.
    for (size_t n = std::strlen(terminal_id); n > 0 && terminal_id[n - 1] == ' '; --n)
        terminal_id[n - 1] = 0;
    if (terminal_id[0]) {
        expand_host_expression(terminal_id, table->terminal_override_text, EXPRESSION_MAX);
        table->terminal_override = true;
    } else {
        table->terminal_override_text[0] = 0;
        table->terminal_override = false;
    }

    table->device_3270_set = false;
    table->device_5250_set = false;
    table->window_size_wanted = false;
    // After a counting pool the counter is kept, so a connect that follows LU03 goes on with LU04.
    if (!session->hosts.pool)
        session->pool_counter = 0;
    // With no remembered name, select_device_name accepts the first name even if it equals the one
    // from the last connection.
    set_session_device_name(session, "");
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (cls == class_ibm3270 || cls == class_ibm5250) {
        const bool is3270 = cls == class_ibm3270;
        const int limit = is3270 ? DEVICE_3270_MAX : DEVICE_5250_MAX;
        char name[EXPRESSION_MAX + 1];
        // A device listed with the host wins over the one in the settings. It was already expanded
        // by session_next_device, whereas the configured name still has to be.
        if (device[0]) {
            _safe_strncpy(name, device, limit);
        } else {
            expand_host_expression(get_session_string(session, is3270 ? CS_LU_NAME
                                                                      : CS_DEVICE_NAME),
                                   name, limit);
            expand_device_variable(name);
        }
        if (name[0]) {
            _safe_strncpy(table->device_name, name);
            if (is3270)
                table->device_3270_set = true;
            else
                table->device_5250_set = true;
        }
    } else {
        table->window_size_wanted = is_session_param_on(session, CP_SET_WINDOW_SIZE);
    }

    table->tn3270e_allowed = is_session_param_on(session, CP_USE_TN3270E);
    table->security_type = get_session_param(session, CP_SECURITY_TYPE);
    table->rlogin = get_session_param(session, CP_COMM_TYPE) == RLOGIN_FLAG_TYPE;
    table->rlogin_window_asked = false;
    const char* refusal = nullptr;
    if (table->security_type == SECURITY_SSL) {
        // The calls are installed when the table is created, so this also refuses a table made
        // before TLS was chosen in the settings.
        if (table->ssl_calls.installed) {
            table->tls_method = get_session_param(session, CP_SSL_TYPE);
            const int policy = get_setup_value(SK_SSL_CERTIFICATE_SETTINGS);
            table->cert_folder_only = policy == CERT_POLICY_CHECK_PATH;
            // Saving a certificate includes asking about it, so CERT_POLICY_ALLOW_SAVE turns on
            // both flags.
            table->cert_ask_user = policy == CERT_POLICY_DISPLAY_UNKNOWN || policy == CERT_POLICY_ALLOW_SAVE;
            table->cert_allow_save = policy == CERT_POLICY_ALLOW_SAVE;
            // Cleared before the connection opens: note_connect_timed_out reads these flags, and
            // old values would blame TLS for a plain timeout.
            table->handshake_in_progress = false;
            table->handshake_pending = false;
        } else {
            refusal = TLS_NOT_AVAILABLE;
        }
    } else {
        refusal = connection_refusal(session, table);
    }
    if (refusal) {
        // The same choice would fail on every further host: the connect ends here.
        set_session_host_retry_stop(session, 1);
        session_post_request(session, SM_SET_CONNECTION_PHASE, 0, 0);
        show_failure(session, refusal, shown_host(session, host), nullptr);
        return 0;
    }

    const int port = get_session_param(session, CP_TELNET_PORT);
    reset_term_mode(TM_LOCAL_ECHO_LINE);
    const int r = open_connection(session, table, owner, host, port, SM_SESSION_CLOSED);
    if (r)
        return r;
    if (!session_hosts_exhausted(session))
        return 0;
    session_post_request(session, SM_SET_CONNECTION_PHASE, 0, 0);
    show_connect_failure(session, shown_host(session, host));
    return 0;
}

// Finishes a connect that open_connection began; complete is 1 when the socket connected. A result
// of 4 means failure, and a message comes from here only when no host is left to try.
int connect_telnet_complete(Session* session, SocketTable* table, int complete) {
    if (!session)
        return 4;
    if (complete == 1) {
        const int r = connection_established(session, table, host_string(session));
        if (r == SSL_STEP_REFUSED) {
            // The refusal has been shown; the connect ends without a second message.
            session_post_request(session, SM_SET_CONNECTION_PHASE, 0, 0);
            return 4;
        }
        // A 4 from connection_established falls through to the same handling as a socket that did
        // not connect.
        if (r != 4)
            return r;
    }
    session_post_request(session, SM_SET_CONNECTION_PHASE, 0, 0);
    if (!session_hosts_exhausted(session))
        return 4;
    show_connect_failure(session, shown_host(session, host_string(session)));
    return 4;
}

// Returns the terminal to its unconnected modes and closes the connection. The session must not be
// null. The screen reset is posted as a request, and is left out when the session keeps its
// screen.
void disconnect_telnet_family(Session* session, SocketTable* table) {
    reset_term_mode(TM_LOCAL_ECHO_LINE);
    if (!session->keep_screen_on_disconnect)
        session_post_request(session, SM_RESET_TERMINAL, 0, 0);
    // The braces make the elements one type, which the deduction of the list in a range-for
    // requires.
    for (Term_Mode_Type mode : {Term_Mode_Type{TM_LINE_EDIT}, Term_Mode_Type{TM_KEYBOARD_LOCKED},
                                Term_Mode_Type{TM_LINE_EDIT_LINE}, TM_LINE_EDIT_ECHO})
        reset_term_mode(mode);
    close_connection(session, table);
}
