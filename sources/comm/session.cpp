/*
 * Runs a session's connection from connect to disconnect and sends its traffic to the transport
 * its communication type calls for: the socket family, NS/VT or a serial line. Connecting tries
 * the hosts in turn; each attempt allocates a transport and frees it again on failure, and network
 * connections finish through session_reconnect. A loss on a socket table is reported once, whether
 * a read or a send found it, by a flag on that table. Socket events raised during a read wait
 * until the outermost read is over. The wait-string matcher keeps its progress between calls, so a
 * text split over several reads is still found.
 */
#include "comm/session.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "engine/clock.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/serial_port.h"
#include "engine/sys_messages.h"
#include "settings/translation.h"
#include "settings/message_box.h"
#include "settings/window_bridge.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_buffers.h"
#include "engine/rendition.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "unicode/unicode.h"

namespace {

constexpr Term_Mode_Type TM_TRACE = 101;
constexpr Term_Mode_Type TM_TERMINAL_ID_VT = 91;
constexpr Term_Mode_Type TM_TERMINAL_ID_DG = 92;
constexpr Term_Mode_Type TM_TERMINAL_ID_3270 = 93;
constexpr Term_Mode_Type TM_TERMINAL_ID_5250 = 94;
// The status line's send/receive indicator.
constexpr int STATUS_ACTIVITY_BIT = 1;
// Close reasons for which an automatic reconnect is made.
constexpr int RECONNECT_REASON_A = 308;
constexpr int RECONNECT_REASON_B = 314;
// Marks a wait without an end. The matcher tests for this value before it looks at the clock.
constexpr int NO_WAIT_LIMIT = INT_MAX;

// Holds for the whole process. While it is on, every existing session counts as connected and
// connecting succeeds without a transport, so code behind is_session_connected must still test the
// transport pointer.
bool offline_mode = false;
// Reads under way: socket events raised meanwhile wait until the outermost one is over.
int read_depth = 0;

void reset_session_module() {
    offline_mode = false;
    read_depth = 0;
}

int comm_type(Session* session) { return get_session_param(session, CP_COMM_TYPE); }

// NS/VT is left out although it also works on a socket table: it has its own connect, read and
// write calls. Places that mean any network connection test for both.
bool is_socket_family(int type) {
    return type == COMM_TELNET || type == COMM_RLOGIN || type == COMM_TN3270 ||
           type == COMM_TN5250;
}

// A connection that cannot be tried: an unusable port, or a network connection without a host.
// Says so unless the flags ask for quiet; true when refused.
bool refuse_unusable_connection(Session* session, int flags) {
    // Offline, no connection is tried, so a missing host or a bad port does not matter.
    if (offline_mode)
        return false;
    const ConnectionParams* params = &session->params;
    const char* name = params->entry_name[0] ? params->entry_name : params->host_name;
    std::string text;
    const int type = comm_type(session);
    if (const char* port = connection_bad_port(params))
        text = trFillIn(CONNECTION_BAD_PORT_TEXT, name, port);
    else if ((is_socket_family(type) || type == COMM_NSVT) && !params->host_name[0])
        text = trFillIn(CONNECTION_NO_HOST_TEXT, name, "");
    if (text.empty())
        return false;
    // Quiet suppresses only the box. The connection is refused either way.
    if (!(flags & CONNECT_QUIET))
        session_error_box(session, text.c_str());
    return true;
}

// The copy comes from mem_alloc and belongs to the caller. Null answers both a null text and a
// failed allocation, so a command slot may end up empty.
char* copy_text(const char* text) {
    if (!text)
        return nullptr;
    const int n = static_cast<int>(std::strlen(text));
    char* copy = static_cast<char*>(mem_alloc(n + 1));
    if (copy)
        std::memcpy(copy, text, static_cast<size_t>(n) + 1);
    return copy;
}

// The old string is freed before the new one is copied, so text must not point into the slot's
// present string.
void set_command(char** slot, const char* text) {
    mem_free_and_null(slot);
    *slot = copy_text(text);
}

void run_command(const char* text) {
    if (text && text[0])
        hook::script_run_command(text, nullptr, nullptr);
}

void run_signon_script() {
    if (regular_file_exists(SIGNON_SCRIPT))
        hook::script_run_file(SIGNON_SCRIPT, SIGNON_SCRIPT_MODE, nullptr, nullptr);
}

void post_pending_events(Session* session) {
    while (session->pending_event_count > 0) {
        // The event is taken off the queue before it is sent. Handling it may read again and come
        // back to this loop, which would otherwise send the same event twice. With three waiting,
        // two move to the front and the first goes out.
        const intptr_t event = session->pending_events[0];
        --session->pending_event_count;
        std::memmove(session->pending_events, session->pending_events + 1,
                     sizeof(intptr_t) * static_cast<size_t>(session->pending_event_count));
        hook::sys_send_message(session->owner, SM_SOCKET_EVENT, 0, event);
    }
}

// A send that failed lost the connection: the window hears of it once.
void report_send_failure(Session* session, SocketTable* table) {
    // The call may have freed the table, so the pointer is compared with the session's present one
    // before anything in it is read.
    if (!table || session->socket_table != table || !table->send_error || table->loss_reported)
        return;
    // Marked before the message goes out, so a read or send made while the window handles it finds
    // the loss already reported.
    table->loss_reported = true;
    hook::sys_send_message(session->owner, SM_SESSION_CLOSED, table->send_error, 1);
}

// After a call that may send on the socket table: reports a loss it caused.
template <typename F>
int socket_call(Session* session, F call) {
    // The table is fetched once, before the call, so that report_send_failure can tell whether the
    // session still has the same one afterwards.
    SocketTable* table = session->socket_table;
    const int r = call(table);
    report_send_failure(session, table);
    return r;
}

// The longest proper prefix of the first n + 1 characters that is also their suffix, for each
// n: a mismatch goes on from there instead of starting over.
void build_fallback(const int32_t* s, int length, int* fallback) {
    if (length < 1)
        return;
    fallback[0] = 0;
    int k = 0;
    // For "abab" the table becomes 0, 0, 1, 2: after the full text, its last two characters are
    // also its first two. k is the length of the prefix matched so far, and a mismatch shortens it
    // through the entries already filled in.
    for (int i = 1; i < length; ++i) {
        while (k > 0 && s[i] != s[k])
            k = fallback[k - 1];
        if (s[i] == s[k])
            ++k;
        fallback[i] = k;
    }
}

// Before the emulator exists there are no code tables: bytes stand for themselves.
int32_t host_code(int byte) {
    const Convert* cv = convert_object();
    return cv ? host_byte_to_internal(cv, byte) : byte;
}

// Stores the text in the engine's character codes, the form host_code gives received bytes, so the
// two can be compared directly. The index must be below WAIT_STRINGS_MAX; callers see to that.
// Null is stored as an empty string, which never matches.
void store_wait_string(Session* session, int index, const char* text) {
    int32_t* codes = session->wait_strings[index];
    if (!text)
        text = "";
    int n = 0;
    if (const Convert* cv = convert_object()) {
        n = pc_string_to_internal(cv, text, codes, WAIT_STRING_CHARS + 1);
    } else {
        // The cast to unsigned char gives bytes above 127 the same positive value that host_code
        // answers without tables. The loop stops early enough to leave a place for the closing 0.
        for (; n < WAIT_STRING_CHARS && text[n]; ++n)
            codes[n] = static_cast<unsigned char>(text[n]);
    }
    codes[n] = 0;
    session->wait_lengths[index] = n;
    session->wait_positions[index] = 0;
    build_fallback(codes, n, session->wait_fallback[index]);
}

// matching says that incoming bytes are compared, and it ends at a hit or a time-out. waiting says
// that a wait is open, and it stays set until session_cancel_wait so that the result can be
// fetched. restart_list makes the next added string begin a new list.
void start_matching(Session* session) {
    session->waiting = 1;
    session->matching = 1;
    session->restart_list = 1;
    session->wait_result = 0;
    for (int& p : session->wait_positions)
        p = 0;
}

}  // namespace

static const ProcessStateReset reset_session_state{&reset_session_module};

// ---- Requests.

intptr_t session_post_request(Session* session, int code, intptr_t wparam, intptr_t lparam) {
    return hook::sys_send_message(session ? session->owner : nullptr, static_cast<SysMessageCode>(code),
                            wparam, lparam);
}

void session_mode_on(Session* session, int mode) {
    session_post_request(session, SM_SET_MODE, mode, 0);
}

void session_mode_off(Session* session, int mode) {
    session_post_request(session, SM_RESET_MODE, mode, 0);
}

int session_get_mode(Session* session, int mode) {
    return static_cast<int>(session_post_request(session, SM_GET_MODE_VALUE, mode, 0));
}

bool session_mode_is_on(Session* session, int mode) {
    return session_post_request(session, SM_IS_MODE_ON, mode, 0) != 0;
}

void session_keepalive_timer(Session* session, int on) {
    session_post_request(session, SM_SET_KEEPALIVE_TIMER, on, 0);
}

// Sent straight away when no read is running, otherwise kept for the end of the outermost read. An
// event that finds the queue full is dropped.
void session_queue_event(Session* session, intptr_t lparam) {
    if (!session)
        return;
    if (read_depth == 0) {
        hook::sys_send_message(session->owner, SM_SOCKET_EVENT, 0, lparam);
        return;
    }
    if (session->pending_event_count < PENDING_EVENTS_MAX)
        session->pending_events[session->pending_event_count++] = lparam;
}

// ---- Life and state.

Session* session_create(const void* owner, int, const char*, int) {
    auto* session = new (std::nothrow) Session();
    if (!session)
        return nullptr;
    session->owner = owner;
    session->slot_index = hook::sys_get_session_index();
    session->restart_list = 1;
    session->wait_limit = NO_WAIT_LIMIT;
    session->hosts.index = -1;
    session->hosts.device_index = -1;
    // The link is part of the session and refers back to it, so the pointer session_host_io gives
    // out is good only as long as the session lives.
    session->link.session = session;
    set_default_session_params(&session->params);
    // No connection has named a terminal type yet: the session's own emulation stands.
    session->params.params[CP_TERMINAL_TYPE] = TERMINAL_TYPE_NOT_GIVEN;
    return session;
}

void session_destroy(Session* session) {
    if (!session)
        return;
    // The engine may still hold this session's link. It has to be detached before the delete, or
    // the engine would read and write through freed memory.
    if (host_io() == &session->link)
        set_host_io(nullptr);
    // Releases the transport without running the disconnect commands or telling the window. Where
    // those are wanted, session_disconnect has to come first.
    session_free_transport(session);
    mem_free_and_null(&session->on_connect_command);
    mem_free_and_null(&session->on_disconnect_command);
    mem_free_and_null(&session->after_disconnect_command);
    delete session;
}

HostIo* session_host_io(Session* session) { return session ? &session->link : nullptr; }

void set_session_on_connect_command(Session* session, const char* text) {
    if (session)
        set_command(&session->on_connect_command, text);
}

void set_session_on_disconnect_command(Session* session, const char* text) {
    if (session)
        set_command(&session->on_disconnect_command, text);
}

void set_session_after_disconnect_command(Session* session, const char* text) {
    if (session)
        set_command(&session->after_disconnect_command, text);
}

// A null session is never connected, not even offline.
bool is_session_connected(Session* session) {
    if (!session)
        return false;
    return offline_mode || session->connected;
}

void session_set_connected(Session* session, bool flag) {
    if (session)
        session->connected = flag;
}

void session_set_offline_mode(bool on) { offline_mode = on; }

bool session_uses_socket(Session* session) {
    const int type = comm_type(session);
    return is_session_connected(session) && (is_socket_family(type) || type == COMM_NSVT);
}

bool is_serial_session(Session* session) { return session && comm_type(session) == COMM_COM; }

// The answer is the flags given to the last session_connect, not a position in the host list.
int session_get_host_index(Session* session) { return session ? session->connect_flags : 0; }

int session_get_slot_index(Session* session) { return session ? session->slot_index : 0; }

void session_set_status_refresh(Session* session, int flag) {
    if (session)
        session->status_refresh = flag;
}

int session_status_refresh_pending(Session* session) {
    return session ? session->status_refresh : 0;
}

// Reading the mark also clears it, so each mark is answered once. No session or no socket table
// counts as no mark.
bool session_take_data_mark(Session* session) {
    return session && session->socket_table &&
           std::exchange(session->socket_table->data_mark_seen, false);
}

// Copies the emulation's identity into the session at the moment a transport is allocated. The
// terminal id comes from a different mode for each family; a class without a branch here uses the
// VT one.
void session_take_emulation(Session* session) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    session->emulation_class = cls;
    session->emulation_type = get_term_mode(TM_EMULATION_TYPE);
    Term_Mode_Type id_mode = TM_TERMINAL_ID_VT;
    if (cls == class_ibm3270)
        id_mode = TM_TERMINAL_ID_3270;
    else if (cls == class_ibm5250)
        id_mode = TM_TERMINAL_ID_5250;
    else if (cls == class_dg || cls == class_dg_alt)
        id_mode = TM_TERMINAL_ID_DG;
    session->terminal_id = get_term_mode(id_mode);
    session->printer_session = is_term_mode_on(TM_IBM_PRINTER_SESSION) ? 1 : 0;
}

// Fills the one transport pointer that fits the type: a socket table for the network types, a
// serial port for a com line. A type that is neither gets 0, so session_connect_once goes no
// further with it.
int session_alloc_transport(Session* session) {
    if (!session || session->connected)
        return 0;
    session_take_emulation(session);
    const int type = comm_type(session);
    if (is_socket_family(type) || type == COMM_NSVT) {
        session->socket_table = new_socket_table(session);
        // NS/VT shares the table with the telnet family; this flag is what tells the two apart in
        // code that sees only the table.
        if (session->socket_table)
            session->socket_table->nsvt = type == COMM_NSVT;
        return session->socket_table ? 1 : 0;
    }
    if (type == COMM_COM) {
        session->serial_port = hook::serial_alloc();
        if (!session->serial_port)
            return 0;
        // The serial line kept open between connections moves into the session.
        session->parked_serial_line = hook::sys_get_parked_serial_line();
        // Cleared there so that the parked line has a single holder. session_free_transport hands
        // it back.
        hook::sys_set_parked_serial_line(nullptr);
        return 1;
    }
    return 0;
}

void session_free_transport(Session* session) {
    if (!session)
        return;
    if (SocketTable* table = session->socket_table) {
        // The session lets go of the table before it is freed, so code that runs during the
        // release finds no transport instead of a half-released one.
        session->socket_table = nullptr;
        free_socket_table(table);
        delete_socket_table(table);
    }
    if (SerialPort* port = session->serial_port) {
        session->serial_port = nullptr;
        hook::serial_free(session, port);
        hook::sys_set_parked_serial_line(session->parked_serial_line);
        session->parked_serial_line = nullptr;
    }
}

const char* session_get_current_host(Session* session) {
    return session ? session->current_host : "";
}

void session_set_current_host(Session* session, const char* host) {
    if (session)
        _safe_strncpy(session->current_host, host);
}

const char* session_get_device_name(Session* session) {
    return session ? session->device_name : "";
}

void set_session_device_name(Session* session, const char* name) {
    if (!session)
        return;
    _safe_strncpy(session->device_name, name);
    hook::update_session_title(session);
}

// ---- Connecting.

void session_reset_char_state(Session* session) {
    // Runs before a connection and after one ends, so that attributes, shift state and code tables
    // set by one host do not colour the text of the next.
    hook::script_clear_context();
    clear_cur_attr();
    clear_cur_ext_a();
    clear_cur_ext_b();
    // The code tables belong to the convert object, which does not exist before the emulator does.
    if (convert_object())
        setup_code_tables();
    ctl_shift_in();
    session_keepalive_timer(session, 0);
}

// Answers 1 once an attempt has been started. A network connection may still have to complete
// through session_reconnect, yet the on-connect command runs here. A failed attempt moves on to
// the next host until the list is used up.
int session_connect(Session* session, int flags) {
    if (!session)
        return 0;
    if (refuse_unusable_connection(session, flags))
        return 0;
    if (get_term_mode(TM_EMULATION_CLASS) == class_hp)
        hook::hp_show_softkeys();
    session_reset_host_list(session);
    const int type = comm_type(session);
    if (is_socket_family(type) || type == COMM_NSVT) {
        window_bridge().show_connecting_form();
        session->hosts.retry_stop = 0;
        session_parse_host_list(session);
    }
    // Kept in the session because session_connect_once passes them to the transport and
    // session_auto_reconnect connects with them again.
    session->connect_flags = flags;
    for (;;) {
        const int host_before = session->hosts.index;
        if (session_connect_once(session))
            break;
        // Whatever made it fail, the attempt is over and so is its "Connecting to" window.
        // An attempt that failed before it took a host (a refused connect, a session already
        // connected) would fail the same way again.
        if (session_hosts_exhausted(session) || session->hosts.index == host_before) {
            // Only the network types opened the connecting window above, so only they close it.
            if (is_socket_family(type) || type == COMM_NSVT)
                hook::sys_close_connection_window();
            return 0;
        }
    }
    run_command(session->on_connect_command);
    return 1;
}

// Makes one attempt with the current host. The checks come before the screen and character state
// are reset, so a refused attempt leaves the display as it was.
int session_connect_once(Session* session) {
    if (offline_mode)
        return 1;
    if (!session)
        return 0;
    // Whoever asked for the connection has been told already (session_connect).
    if (connection_bad_port(&session->params))
        return 0;
    // Any answer other than 0 forbids the connection.
    if (session_post_request(session, SM_CHECK_CONNECT_ALLOWED, 0, 0))
        return 0;
    if (session->connected || !session_alloc_transport(session))
        return 0;
    session_reset_char_state(session);
    hook::sys_reset_screen_for_connect();
    set_session_device_name(session, "");
    // Paired with SM_CONNECT_ENDED, which is sent whether or not the transport opened, so the
    // window is never left in the connecting state by this attempt.
    session_post_request(session, SM_CONNECT_STARTED, 0, 0);
    int r = 0;
    const int type = comm_type(session);
    if (is_socket_family(type))
        r = connect_telnet_family(session, session->socket_table, session->owner,
                                  session->connect_flags);
    else if (type == COMM_COM)
        r = hook::serial_open(session, session->serial_port, session->connect_flags);
    else if (type == COMM_NSVT)
        r = hook::nsvt_connect(session, session->socket_table, session->owner,
                               session->connect_flags);
    session_post_request(session, SM_CONNECT_ENDED, 0, 0);
    if (r) {
        session->connected = true;
        // A serial line is ready now; a socket or child connection is not yet, and runs the
        // sign-on script when it completes (session_reconnect), so that it runs once.
        if (type == COMM_COM)
            run_signon_script();
    } else {
        // session_alloc_transport overwrites the pointer without looking at it, so a transport
        // left here would be lost when the next host is tried.
        session_free_transport(session);
    }
    hook::refresh_session_status(session);
    return r ? 1 : 0;
}

// Carries a network connection further with connect_telnet_complete. Answer 2 is passed on with
// nothing changed, 3 means connected, and any other answer is a failure. 4 is also the answer when
// there is no session, when the type is not a network one, or when complete is 1 and the session
// is not connected.
int session_reconnect(Session* session, int complete) {
    if (!session || (complete == 1 && !session->connected))
        return 4;
    const int type = comm_type(session);
    int r = 4;
    if (is_socket_family(type) || type == COMM_NSVT)
        r = connect_telnet_complete(session, session->socket_table, complete);
    if (r == 2)
        return 2;
    if (r == 3) {
        session_post_request(session, SM_CONNECT_ENDED, 0, 0);
        session->connected = true;
        run_signon_script();
        return 3;
    }
    // With complete 0 a failure is only handed back: the transport and the connected flag stay as
    // they are. Any other value tears the connection down below.
    if (complete == 0)
        return r;
    session_post_request(session, SM_CONNECT_ENDED, 0, 0);
    session_free_transport(session);
    session->connected = false;
    hook::refresh_session_status(session);
    return r;
}

void session_disconnect(Session* session) {
    // These three steps stop whatever feeds or taps the line, and they run even when there is no
    // session or no connection.
    set_data_hook(nullptr, nullptr);
    hook::ascii_send_stop();
    reset_term_mode(TM_AUX_SEND);
    if (!session || !session->connected)
        return;
    if (session->on_disconnect_command) {
        char* command = session->on_disconnect_command;
        // The slot is emptied while the command runs, so a command that disconnects does not start
        // itself again. If it installed a new command, that one stays and the old text is freed;
        // otherwise the old text goes back for the next connection.
        session->on_disconnect_command = nullptr;
        run_command(command);
        if (session->on_disconnect_command)
            mem_free_and_null(&command);
        else
            session->on_disconnect_command = command;
        // The command disconnected the session itself, and that inner call has already done the
        // rest.
        if (!session->connected)
            return;
    }
    session_keepalive_timer(session, 0);
    const int type = comm_type(session);
    if (is_socket_family(type))
        disconnect_telnet_family(session, session->socket_table);
    else if (type == COMM_COM)
        hook::serial_close(session, session->serial_port);
    else if (type == COMM_NSVT)
        hook::nsvt_disconnect(session, session->socket_table);
    session_free_transport(session);
    session->connected = false;
    // The request to keep the screen holds for one disconnect and is cleared right after it.
    if (!session->keep_screen_on_disconnect)
        hook::sys_reset_screen_for_connect();
    session->keep_screen_on_disconnect = false;
    hook::refresh_session_status(session);
    session->current_host[0] = 0;
    // Runs with the transport gone and the session no longer connected, unlike the on-disconnect
    // command, which can still write to the host.
    run_command(session->after_disconnect_command);
    session_reset_char_state(session);
    auto_print_off();
    hook::printer_close_job();
}

void session_close_for_reconnect(Session* session, int close_argument) {
    // Only the lowest bit of the argument asks for this: 1 and 3 close, 2 does nothing.
    if (!session || !(close_argument & 1) || !session->connected)
        return;
    session_disconnect(session);
    // Tested again because the after-disconnect command may have connected already, and then no
    // reconnect is due.
    if (!session->connected)
        session->reconnect_pending = 1;
}

// Connects again after session_close_for_reconnect has marked the session. Answers 1 when an
// attempt was made, whether or not it succeeded.
int session_auto_reconnect(Session* session, int reason) {
    if (!session || session->connected)
        return 0;
    const int type = comm_type(session);
    // The types are tested as ranges, so the order of the constants matters: a new type placed
    // between two ends would reconnect as well.
    const bool reconnects = type == COMM_TELNET || (type >= COMM_NSVT && type <= COMM_SUPERLAT) ||
                            (type >= COMM_TN3270 && type <= COMM_NWSAA_TCPIP) ||
                            (type >= COMM_TN5250 && type <= COMM_WINAPPC);
    // Only the low 16 bits carry the reason: 65844 is 65536 + 308 and counts as 308.
    const int low = reason & 0xFFFF;
    if (!reconnects || !session->reconnect_pending ||
        (low != RECONNECT_REASON_A && low != RECONNECT_REASON_B))
        return 0;
    // Cleared before connecting, so one marked close leads to one attempt at most.
    session->reconnect_pending = 0;
    session_connect(session, session->connect_flags);
    return 1;
}

// ---- Data.

int session_read(Session* session, char* buffer, int size, int*, int* record) {
    // The record mark is optional for the caller but not for the transports, so a local one stands
    // in. It is 0 on every path that reads nothing.
    int ignored_record = 0;
    if (!record)
        record = &ignored_record;
    *record = 0;
    if (!is_session_connected(session) || !buffer)
        return 0;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    SocketTable* table = session->socket_table;
    // While this is above 0, session_queue_event holds events back. The transport can run code
    // that reads again, hence a count and not a flag: an inner read ending takes it from 2 to 1
    // and posts nothing.
    ++read_depth;
    int n = 0;
    const int type = comm_type(session);
    if (is_socket_family(type) && table)
        n = receive_from_host(session, table, bytes, size, record);
    else if (type == COMM_COM && session->serial_port)
        n = hook::serial_read(session, session->serial_port, bytes, size);
    else if (type == COMM_NSVT && table)
        n = hook::nsvt_read(session, table, bytes, size, record);
    --read_depth;
    if (n > 0 && is_term_mode_on(TM_TRACE))
        hook::capture_data(bytes, n, DATA_RECEIVED);
    // The activity bit is 0 after something was received and 1 after something was sent, so a read
    // that found nothing leaves it alone. An error code also counts as something here.
    if (n != 0)
        hook::status_set_flag_bit(STATUS_ACTIVITY_BIT, 0);
    // A lost connection is reported once, whichever way it was found first.
    if (n < 0 && n >= HOST_READ_LAST_ERROR && table && session->socket_table == table) {
        if (table->loss_reported)
            n = 0;
        else
            table->loss_reported = true;
    }
    if (read_depth == 0)
        post_pending_events(session);
    return n;
}

// Gives -1 when nothing can be polled, which includes an offline session without a transport.
int session_host_descriptor(Session* session) {
    if (!is_session_connected(session))
        return -1;
    const int type = comm_type(session);
    if ((is_socket_family(type) || type == COMM_NSVT) && session->socket_table)
        return host_data_descriptor(session->socket_table);
    if (type == COMM_COM && session->serial_port)
        return session->serial_port->fd;
    return -1;
}

bool session_host_bytes_waiting(Session* session) {
    const int fd = session_host_descriptor(session);
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    // Answers at once. A hang-up without waiting data does not count as bytes waiting.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void session_wait_readable(Session* session, int timeout_ms) {
    if (timeout_ms > 0 && is_session_connected(session)) {
        const int type = comm_type(session);
        // When this wait answers false, the code falls through to the short pause instead of
        // returning at once.
        if (is_socket_family(type) && wait_for_host_data(session->socket_table, timeout_ms))
            return;
        if (type == COMM_COM && session->serial_port && session->serial_port->fd >= 0) {
            pollfd p{session->serial_port->fd, POLLIN, 0};
            ::poll(&p, 1, timeout_ms);
            return;
        }
    }
    // A sleep of 10 microseconds, so that a caller's loop gives up the processor even with no
    // time-out or with a type that is not waited on here, such as NS/VT.
    const timespec pause{0, 10000};
    nanosleep(&pause, nullptr);
}

int session_write(Session* session, const uint8_t* bytes, int length, int flags) {
    if (!is_session_connected(session))
        return 0;
    // The trace records what was handed over, before the transport has said how much of it was
    // taken.
    if (length > 0 && bytes && is_term_mode_on(TM_TRACE))
        hook::capture_data(bytes, length, DATA_SENT);
    if (length > 0)
        hook::status_set_flag_bit(STATUS_ACTIVITY_BIT, 1);
    const int type = comm_type(session);
    int r = 0;
    if (is_socket_family(type) && session->socket_table)
        r = socket_call(session, [&](SocketTable* t) {
            return hook::telnet_send(session, t, bytes, length, flags);
        });
    else if (type == COMM_COM && session->serial_port)
        r = hook::serial_write(session, session->serial_port, bytes, length);
    else if (type == COMM_NSVT && session->socket_table)
        r = socket_call(session, [&](SocketTable* t) {
            return hook::nsvt_session_write(session, t, bytes, length);
        });
    // Errors become 0, so the result can be used as a count. A caller cannot tell an error from
    // nothing sent; session_transfer_write uses a separate flag for a stalled write.
    return r < 0 ? 0 : r;
}

int session_transfer_write(Session* session, const uint8_t* bytes, int length, int flags) {
    // Answers -1 when the write stalled, which session_write alone would show as a count. The
    // transport sees transfer_writing during the call, and transfer_write_stalled carries the
    // stall back.
    if (!session)
        return -1;
    // A write from window events run inside a waiting one is refused by the connection anyway;
    // it leaves the outer write's mode as it found it.
    const bool outer = !session->transfer_writing;
    // Only the outermost call clears the stall flag and ends the mode. An inner one doing so would
    // hide a stall from the write around it.
    if (outer) {
        session->transfer_writing = true;
        session->transfer_write_stalled = false;
    }
    const int r = session_write(session, bytes, length, flags);
    const bool stalled = session->transfer_write_stalled;
    if (outer)
        session->transfer_writing = false;
    return stalled ? -1 : r;
}

int session_write_string(Session* session, const char* text, int flags) {
    if (!text)
        return 0;
    return session_write(session, reinterpret_cast<const uint8_t*>(text),
                         static_cast<int>(std::strlen(text)), flags);
}

int session_write_byte(Session* session, int byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    return session_write(session, &b, 1, 0) == 1 ? 1 : 0;
}

// ---- Line signals.

int session_send_break(Session* session) {
    // Stops a running text send first, even when the session turns out not to be connected.
    hook::ascii_send_stop();
    if (!is_session_connected(session))
        return 0;
    const int type = comm_type(session);
    // Of the socket family only plain telnet has a break here. Rlogin, TN3270 and TN5250 sessions
    // fall through to 0.
    if (type == COMM_TELNET && session->socket_table)
        return socket_call(session,
                           [&](SocketTable* t) { return hook::telnet_send_break(session, t); });
    if (type == COMM_COM && session->serial_port)
        return hook::serial_send_break(session, session->serial_port);
    if (type == COMM_NSVT && session->socket_table)
        return socket_call(session,
                           [&](SocketTable* t) { return hook::nsvt_send_break(session, t); });
    return 0;
}

int session_send_interrupt(Session* session) {
    if (!is_session_connected(session) || !is_telnet_family_type(comm_type(session)) ||
        !session->socket_table)
        return 0;
    return socket_call(session,
                       [&](SocketTable* t) { return hook::telnet_send_interrupt(session, t); });
}

int session_send_abort_output(Session* session) {
    if (!is_session_connected(session) || !is_telnet_family_type(comm_type(session)) ||
        !session->socket_table)
        return 0;
    return socket_call(session,
                       [&](SocketTable* t) { return hook::telnet_send_abort_output(session, t); });
}

int session_send_record_response(Session* session, int reason) {
    if (!is_session_connected(session) || !is_telnet_family_type(comm_type(session)) ||
        !session->socket_table)
        return 0;
    return socket_call(session, [&](SocketTable* t) {
        return hook::telnet_send_record_response(session, t, reason);
    });
}

int session_send_keepalive(Session* session) {
    if (!is_session_connected(session) || !is_socket_family(comm_type(session)) ||
        !session->socket_table || get_session_param(session, CP_SECURITY_TYPE) == SECURITY_SSH)
        return 0;
    return socket_call(session, [&](SocketTable* t) { return hook::telnet_send_nop(session, t); });
}

int session_send_window_size(Session* session) {
    if (!is_session_connected(session))
        return 0;
    // Asked before the socket table is looked at, because an SSH session's size goes to its child
    // program and not through the table.
    if (get_session_param(session, CP_SECURITY_TYPE) == SECURITY_SSH) {
        const intptr_t rows = session_post_request(session, SM_GET_ROWS, 0, 0);
        const intptr_t columns = session_post_request(session, SM_GET_COLS, 0, 0);
        child_tell_window_size(static_cast<int>(columns), static_cast<int>(rows));
        // Not a failure: the child has been told, and 0 only says that nothing was sent on the
        // socket table.
        return 0;
    }
    if (!session->socket_table)
        return 0;
    if (comm_type(session) == COMM_RLOGIN)
        return socket_call(session,
                           [&](SocketTable* t) { return rlogin_send_window_size(session, t); });
    if (comm_type(session) != COMM_TELNET)
        return 0;
    return socket_call(session, [&](SocketTable* t) {
        hook::telnet_send_naws(session, t);
        return 1;
    });
}

int session_begin_binary_transfer(Session* session) {
    if (!is_session_connected(session) || comm_type(session) != COMM_TELNET ||
        !session->socket_table)
        return 0;
    return socket_call(session, [&](SocketTable* t) {
        hook::telnet_begin_binary(session, t);
        // The telnet call gives no result, so 1 says that the request was made, not that the host
        // agreed to it.
        return 1;
    });
}

int session_end_binary_transfer(Session* session) {
    if (!is_session_connected(session) || comm_type(session) != COMM_TELNET ||
        !session->socket_table)
        return 0;
    return socket_call(session, [&](SocketTable* t) {
        hook::telnet_end_binary(session, t);
        return 1;
    });
}

int session_nsvt_signal(Session* session, int value) {
    if (!is_session_connected(session) || comm_type(session) != COMM_NSVT ||
        !session->socket_table)
        return 0;
    return socket_call(session, [&](SocketTable* t) {
        return hook::nsvt_send_control(session, t, value);
    });
}

int session_set_rts(Session* session, int on) {
    if (!is_session_connected(session) || !is_serial_session(session) || !session->serial_port)
        return 0;
    return hook::serial_set_rts(session, session->serial_port, on);
}

int session_set_dtr(Session* session, int on) {
    if (!is_session_connected(session) || !is_serial_session(session) || !session->serial_port)
        return 0;
    return hook::serial_set_dtr(session, session->serial_port, on);
}

int session_reconfigure_serial(Session* session) {
    // Being connected is not asked for, because serial_reconfigure itself turns down a port that
    // is not open.
    if (!is_serial_session(session) || !session->serial_port)
        return 0;
    return hook::serial_reconfigure(session, session->serial_port);
}

int session_list_serial_ports(Session* session) {
    // The session must hold a serial port object, but its device need not be open: listing only
    // fills the name table in that object.
    if (!is_serial_session(session) || !session->serial_port)
        return 0;
    return hook::serial_enumerate_ports(session->serial_port);
}

int session_next_serial_port(Session* session, char* buffer) {
    if (!is_serial_session(session) || !session->serial_port)
        return 0;
    return hook::serial_next_port(session->serial_port, buffer);
}

bool session_ssl_is_active(Session* session) {
    return session_uses_socket(session) && session->socket_table &&
           session->socket_table->tls != nullptr;
}

void session_type_hook(Session*) {}

// ---- Waiting for host strings.

void session_set_wait_strings(Session* session, const char (*texts)[256], int count) {
    if (!session || !texts)
        return;
    // The count comes from the caller and is brought into 0 to WAIT_STRINGS_MAX, since the strings
    // go into fixed arrays.
    if (count > WAIT_STRINGS_MAX)
        count = WAIT_STRINGS_MAX;
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; ++i)
        store_wait_string(session, i, texts[i]);
    session->wait_count = count;
    start_matching(session);
    // This way of waiting starts at once and has no time limit; a time-out set earlier is
    // forgotten. Strings given one by one through session_add_wait_string wait for
    // session_start_wait instead.
    session->wait_limit = NO_WAIT_LIMIT;
    session->wait_timeout = 0;
}

void session_set_single_wait_string(Session* session, const char* text) {
    // Unlike session_set_wait_strings, this leaves a wait that is already open alone.
    if (!session || session->waiting)
        return;
    store_wait_string(session, 0, text);
    session->wait_count = 1;
    start_matching(session);
    session->wait_limit = NO_WAIT_LIMIT;
    session->wait_timeout = 0;
}

void session_add_wait_string(Session* session, const char* text) {
    if (!is_session_connected(session) || session->waiting)
        return;
    // The first string added after a wait has started or ended begins a new list, and later ones
    // join it. Nothing is cleared when the wait ends, so the old strings stay until then.
    if (session->restart_list) {
        session->wait_count = 0;
        session->restart_list = 0;
    }
    // A string that finds the list full is left out without notice.
    if (session->wait_count < WAIT_STRINGS_MAX)
        store_wait_string(session, session->wait_count++, text);
}

void session_set_wait_timeout(Session* session, int seconds) {
    // Kept in seconds; session_start_wait turns it into the limit. Zero and negative values mean
    // no limit.
    if (is_session_connected(session) && !session->waiting)
        session->wait_timeout = seconds < 0 ? 0 : seconds;
}

void session_set_wait_script(Session* session, const char* name) {
    if (is_session_connected(session) && !session->waiting)
        _safe_strncpy(session->wait_script, name ? name : "");
}

int session_start_wait(Session* session) {
    if (!is_session_connected(session) || session->waiting)
        return -1;
    start_matching(session);
    session->wait_started_ms = clock_now_ms();
    const int seconds = session->wait_timeout;
    // 30 seconds give 30000. INT_MAX / 1000 is 2147483, so from that many seconds on the product
    // would come too near the end of an int or past it, and the wait runs without a limit instead.
    session->wait_limit =
        seconds > 0 && seconds < NO_WAIT_LIMIT / 1000 ? seconds * 1000 : NO_WAIT_LIMIT;
    return hook::sys_wait_for_data(seconds);
}

void session_cancel_wait(Session* session) {
    if (!is_session_connected(session))
        return;
    // Clearing waiting is what lets strings, time-out and script be set again; while a wait is
    // open those calls do nothing.
    session->waiting = 0;
    session->matching = 0;
    session->wait_result = 0;
    session->restart_list = 1;
    session->wait_count = 0;
}

int session_get_wait_result(Session* session) {
    // The result counts from 1: the first string found gives 1, and 0 means no hit yet or no open
    // wait.
    return session && session->waiting ? session->wait_result : 0;
}

void session_match_wait_strings(Session* session, const uint8_t* bytes, int length) {
    // Compares received bytes with all wait strings side by side and stops at the first one
    // completed. Progress stays in wait_positions between calls.
    if (!session || !session->matching)
        return;
    // The limit is looked at only when this is called, and before the bytes are, so a string
    // arriving after the limit no longer counts. A call without bytes still serves to notice the
    // time-out. The result stays 0, which tells a time-out from a hit.
    if (session->wait_limit != NO_WAIT_LIMIT &&
        clock_now_ms() - session->wait_started_ms >= session->wait_limit) {
        session->matching = 0;
        session->restart_list = 1;
        if (session->wait_script[0]) {
            char command[WAIT_SCRIPT_MAX + 32];
            const int n = std::snprintf(command, sizeof command, WAIT_SCRIPT_COMMAND,
                                        session->wait_script);
            put_null_terminator(command, sizeof command, n);
            // The command text lives on this stack frame, so the receiver has to use or copy it
            // before the call returns.
            session_post_request(session, SM_RUN_SCRIPT_COMMAND, 0,
                                 reinterpret_cast<intptr_t>(command));
        }
        return;
    }
    if (session->wait_count == 0 || !bytes || length <= 0)
        return;
    for (int b = 0; b < length; ++b) {
        const int32_t code = host_code(bytes[b]);
        // Strings are tried in list order for each byte, so when two end on the same byte the
        // earlier one wins.
        for (int i = 0; i < session->wait_count; ++i) {
            const int len = session->wait_lengths[i];
            // An empty string has no end to reach and would otherwise match before anything was
            // received.
            if (len == 0)
                continue;
            const int32_t* s = session->wait_strings[i];
            int p = session->wait_positions[i];
            // Falls back to a shorter prefix that still fits. With "aab" and the input "aaab", the
            // third a fails against b at position 2, falls back to 1, matches there and gives 2
            // again; the b then completes the string.
            while (p > 0 && s[p] != code)
                p = session->wait_fallback[i][p - 1];
            if (s[p] == code)
                ++p;
            // The rest of the received bytes is not compared. Other strings may be left part way
            // through, and start_matching sets them all back before the next wait.
            if (p == len) {
                session->wait_positions[i] = 0;
                session->matching = 0;
                session->restart_list = 1;
                if (session->waiting)
                    session->wait_result = i + 1;
                return;
            }
            session->wait_positions[i] = p;
        }
    }
}

// ---- The engine's host link.

int SessionLink::read(uint8_t* buffer, int limit, int* record_mark) {
    return session_read(session, reinterpret_cast<char*>(buffer), limit, nullptr, record_mark);
}

int SessionLink::write(const uint8_t* data, int length) {
    return session_write(session, data, length, 0);
}

bool SessionLink::is_connected() const { return is_session_connected(session); }

bool SessionLink::take_data_mark() { return session_take_data_mark(session); }

bool SessionLink::take_status_refresh_request() {
    if (!session_status_refresh_pending(session))
        return false;
    // Taking the request clears it, so several requests made before the engine asks lead to one
    // refresh.
    session_set_status_refresh(session, 0);
    return true;
}

void SessionLink::request_status_refresh() { session_set_status_refresh(session, 1); }

void SessionLink::match_wait_strings(const uint8_t* data, int length) {
    session_match_wait_strings(session, data, length);
}

// Fills address only when it answers true. The four bytes stay in network order, so address[0] is
// the first number of the dotted form. A connection over IPv6 answers false.
bool SessionLink::local_ipv4(uint8_t address[4]) const {
    if (!session || !session->socket_table || session->socket_table->socket < 0)
        return false;
    sockaddr_in local{};
    socklen_t n = sizeof local;
    SocketTable* t = session->socket_table;
    // Asked through the table's own operations and not the system call directly, so it goes the
    // same way as the table's other socket work.
    if (t->ops.getsockname(t->socket, reinterpret_cast<sockaddr*>(&local), &n) != 0 ||
        local.sin_family != AF_INET)
        return false;
    std::memcpy(address, &local.sin_addr.s_addr, 4);
    return true;
}
