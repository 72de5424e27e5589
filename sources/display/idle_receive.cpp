#include "display/idle_receive.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/clock.h"
#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "comm/socket_table.h"
#include "display/cell_render.h"
#include "display/dispatcher.h"
#include "settings/message_box.h"
#include "display/display_hooks.h"
#include "settings/translation.h"
#include "display/wait_loops.h"
#include "display/window_services.h"
#include "settings/window_bridge.h"
#include "engine/screen_update.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/child_process.h"
#include "settings/file_utils.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "unicode/unicode.h"

namespace {

// Terminal modes of the idle machinery.
constexpr Term_Mode_Type TM_BLINKING_CURSOR = 28;
constexpr Term_Mode_Type TM_CURSOR_HIDDEN_HALF = 29;
constexpr Term_Mode_Type TM_EXIT_ON_TERMINATION = 108;
constexpr Term_Mode_Type TM_AUTO_RECONNECT = 179;
constexpr Term_Mode_Type TM_OPEN_CONNECTION_TYPE = 180;
constexpr Term_Mode_Type TM_SAVE_ON_INACTIVITY = 181;
constexpr int OPEN_CONNECT = 1;
constexpr int OPEN_DIALOG = 2;
constexpr int WEB_LAUNCH_FAILED_EXIT = 2;
constexpr int RECONNECT_REASON = 308;
// Bit of the connect flags (the host index) that asks for another round after a failure.
constexpr int RETRY_ROUND_BIT = 2;
constexpr int POLL_EVENTS_MS = 0;

struct IdleTimerState {
    int64_t started_ms = 0;
    int limit_ms = 0;
};

struct IdleState {
    int data_pending = 0;
    int first_tick = 1;
    void* parked_serial_line = nullptr;
    bool slow_poll_started = false;
    int64_t slow_poll_ms = 0;
    int blink_phase = 0;
    int exit_guard = 0;
    IdleTimerState timers[IDLE_TIMER_COUNT];
    std::string startup_argument;
    int tick_counter = 0;
    int nesting = 0;
    bool drain_wanted = false;
    // The last receive pass took bytes from the host, or found its connect made.
    bool pass_took_data = false;
    // The connect was found made during the current receive pass.
    bool connected_in_pass = false;
};

IdleState st;

void reset_idle_state() { st = IdleState(); }

struct Bracket {
    Bracket() { hook::sys_display_start_put_text(); }
    ~Bracket() { hook::sys_display_end_put_text(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
};

bool web_launch() { return hook::get_quenmar_mode(); }

// After a failed attempt: the next hosts of the list, until one connects or the list ends.
// Answers whether a host connected; *attempted tells whether any was tried.
bool connect_next_host(Session* session, bool* attempted) {
    *attempted = false;
    while (!session_hosts_exhausted(session)) {
        const int before = session->hosts.index;
        *attempted = true;
        if (session_connect_once(session))
            return true;
        if (session->hosts.index == before)
            break;
    }
    return false;
}

// The start-up connection comes from the setup's connection file: when that file gave none and
// nothing else named a host, the user hears what was wrong with the file instead of a connect
// to no host.
bool refuse_start_connection(Session* session) {
    const char* problem = setup_connection_file_problem();
    if (!problem || get_session_string(session, CS_HOST_NAME)[0] ||
        get_session_param(session, CP_COMM_TYPE) == COMM_COM)
        return false;
    error_box(problem);
    return true;
}

void connect_ended(const void* window) { sys_send_message(window, SM_CONNECT_ENDED, 0, 0); }

void connect_finished(const void* window, Session* session, int error) {
    if (error) {
        const int index = session_get_host_index(session);
        session_disconnect(session);
        hook::refresh_session_status(session);
        set_term_mode_value(TM_CONNECTION_PHASE, 0);
        connect_ended(window);
        bool attempted = false;
        if (connect_next_host(session, &attempted)) {
            hook::after_connect(1);
            return;
        }
        hook::sys_close_connection_window();
        // A host that was tried and failed has shown its message already.
        if (!attempted)
            session_reconnect(session, 0);
        if (is_term_mode_on(TM_AUTO_RECONNECT) && (index & RETRY_ROUND_BIT)) {
            session_connect(session, index);
            hook::refresh_session_status(session);
        }
        if (web_launch())
            hook::sys_request_quit();
        return;
    }
    st.connected_in_pass = true;
    set_session_host_retry_stop(session, 1);
    const int r = session_reconnect(session, 1);
    if (r == 2)
        return;
    // Made (TLS handshake included) or failed: either way the attempt is over.
    hook::sys_close_connection_window();
    if (r == 3)
        return;
    hook::refresh_session_status(session);
    set_term_mode_value(TM_CONNECTION_PHASE, 0);
    connect_ended(window);
    if (web_launch())
        hook::sys_request_quit();
}

void refresh_if_connected(Session* session) {
    if (is_session_connected(session))
        hook::refresh_session_status(session);
}

void show_closing_text(intptr_t reason) {
    if (const char* message = get_reconnect_message()) {
        emulate_host_data(reinterpret_cast<const uint8_t*>(message),
                          static_cast<int>(std::strlen(message)));
        return;
    }
    char text[SESSION_CLOSED_SIZE];
    const int n =
        std::snprintf(text, sizeof text, trToBuffer(SESSION_CLOSED_TEXT), static_cast<long>(reason));
    put_null_terminator(text, sizeof text, n);
    emulate_host_data(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

bool timer_expired(const IdleTimerState& t) {
    return t.limit_ms != 0 && clock_now_ms() - t.started_ms > t.limit_ms;
}

void cursor_blink_redraw(bool hide) {
    Bracket bracket;
    if (hide)
        set_term_mode(TM_CURSOR_HIDDEN_HALF);
    else
        reset_term_mode(TM_CURSOR_HIDDEN_HALF);
    begin_screen_update();
    end_screen_update();
}

}  // namespace

static const ProcessStateReset reset_idle{&reset_idle_state};

// ---- State.

void sys_set_receive_pending() { st.data_pending = 1; }

void sys_set_data_pending(int pending) { st.data_pending = pending; }

int sys_get_data_pending() { return st.data_pending; }

int sys_get_restart_flag() { return st.first_tick; }

void set_startup_argument(const char* text) { st.startup_argument = text ? text : ""; }

const char* get_startup_argument() { return st.startup_argument.c_str(); }

void sys_set_parked_serial_line(void* line) { st.parked_serial_line = line; }

void* sys_get_parked_serial_line() { return st.parked_serial_line; }

void sys_set_ehllapi_attached(int value) { st.exit_guard = value; }

int sys_get_ehllapi_attached() { return st.exit_guard; }

void set_idle_timer(int timer, int limit_ms) {
    if (timer < 0 || timer >= IDLE_TIMER_COUNT)
        return;
    st.timers[timer].limit_ms = limit_ms > 0 ? limit_ms : 0;
    if (limit_ms > 0)
        st.timers[timer].started_ms = clock_now_ms();
}

int get_idle_timer_limit(int timer) {
    return timer >= 0 && timer < IDLE_TIMER_COUNT ? st.timers[timer].limit_ms : 0;
}

void set_mode_timer_seconds(int seconds) {
    constexpr int MAX_SECONDS = 3600;
    set_idle_timer(IDLE_TIMER_PRINTER_IDLE, std::clamp(seconds, 0, MAX_SECONDS) * 1000);
}

namespace {

// Limits beyond what a millisecond count in an int holds are cut to the longest it holds.
int limit_ms(long long units, long long ms_per_unit) {
    if (units <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(units * ms_per_unit, INT_MAX));
}

}  // namespace

void set_wait_timer_seconds(int seconds) { set_idle_timer(IDLE_TIMER_BREAK, limit_ms(seconds, 1000)); }

void start_keepalive_timer(bool on) {
    const int seconds = on ? get_session_param(get_current_session(), CP_KEEP_ALIVE_TIMEOUT) : 0;
    set_idle_timer(IDLE_TIMER_KEEPALIVE, limit_ms(seconds, 1000));
}

void restart_inactivity_timer() {
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION))
        return;
    set_idle_timer(IDLE_TIMER_INACTIVITY, limit_ms(get_term_mode(TM_INACTIVITY_TIMEOUT), 60000));
}

int sys_run_startup_script(const char* text) {
    if (!text || !text[0] || text[0] == '-')
        return 0;
    hook::script_run_file(text, 3, nullptr, nullptr);
    return 1;
}

// ---- The tick.

IdleNestingGuard::IdleNestingGuard() { ++st.nesting; }

IdleNestingGuard::~IdleNestingGuard() { --st.nesting; }

bool IdleNestingGuard::active() { return st.nesting > 0; }

void idle_tick_once() {
    const bool nested = IdleNestingGuard::active();
    IdleNestingGuard guard;
    idle_tick_watch(nested);
    idle_take_sibling_request();
    idle_tick_serve(nested);
}

void idle_tick_watch(bool nested) {
    hook::status_update_clock();
    WindowBridge& bridge = window_bridge();
    if (bridge.connect_timed_out()) {
        note_connect_timed_out(get_current_session());
        bridge.stop_connect_timer();
        bridge.post_connect_event();
    }
    // The failure event disconnects and may try the next host: never under a poll or a command.
    if (!nested && bridge.take_connect_event())
        sys_send_message(nullptr, SM_SOCKET_EVENT, 0, SOCKET_EVENT_CONNECT_FAILED);
}

int idle_take_sibling_request() {
    const int slot = sys_get_session_index();
    const int flag = shm_get_request_flag(slot);
    if (flag == REQUEST_NONE)
        return REQUEST_NONE;
    shm_clear_request_flag(slot);
    // Other values are only cleared.
    return flag == REQUEST_BRING_FORWARD ? REQUEST_BRING_FORWARD : REQUEST_NONE;
}

void idle_tick_serve(bool nested) {
    if (!nested) {
        hook::ehllapi_serve_next();
        if (is_session_connected(get_current_session()))
            sys_send_message(nullptr, SM_SOCKET_EVENT, 0, SOCKET_EVENT_READABLE);
    }
    if (++st.tick_counter >= SLOW_TICK_EVERY) {
        st.tick_counter = 0;
        sys_on_focus_change();
        hook::kermit_check_timeout();
    }
    if (!nested)
        sys_idle_receive();
}

bool idle_drain_wanted() { return st.drain_wanted; }

int idle_host_descriptor() { return session_host_descriptor(get_current_session()); }

bool idle_host_readable() {
    if (IdleNestingGuard::active())
        return false;
    IdleNestingGuard guard;
    if (!st.parked_serial_line)
        st.data_pending = 1;
    sys_idle_receive();
    return st.pass_took_data;
}

bool idle_drain_tick() {
    if (IdleNestingGuard::active())
        return false;
    IdleNestingGuard guard;
    sys_idle_receive();
    return idle_drain_wanted();
}

int sys_idle_receive() {
    st.drain_wanted = false;
    st.pass_took_data = false;
    child_reap_tick();
    if (get_term_mode(TM_EMULATION_CLASS) == class_ibm3270)
        hook::indfile_check_timeout();
    if (is_term_mode_on(TM_SCROLL_LOCK))
        return 0;
    Session* session = get_current_session();
    if (st.first_tick) {
        st.first_tick = 0;
        // A web page can name the start-up argument: in web-launch mode it is never run.
        const bool ran = !web_launch() && sys_run_startup_script(get_startup_argument());
        if (!ran && !is_session_connected(session)) {
            const int open = get_term_mode(TM_OPEN_CONNECTION_TYPE);
            if (web_launch() || open == OPEN_CONNECT) {
                if (!refuse_start_connection(session)) {
                    session_connect(session, 0);
                    hook::after_connect(0);
                }
                if (web_launch() && !is_session_connected(session)) {
                    hook::sys_set_exit_code(WEB_LAUNCH_FAILED_EXIT);
                    hook::sys_request_quit();
                }
            } else {
                // Without a connect at start, a connection file that is there but unusable
                // would otherwise go unnoticed until the user connects.
                if (const char* unusable = setup_connection_file_unusable())
                    error_box(unusable);
                if (open == OPEN_DIALOG)
                    hook::slotCommunicationConnect();
            }
        }
    }
    if (st.parked_serial_line)
        st.data_pending = 1;
    bool allowed = true;
    if (get_session_param(session, CP_COMM_TYPE) == SLOW_POLL_COMM_TYPE) {
        const int64_t now = clock_now_ms();
        if (!st.slow_poll_started || now - st.slow_poll_ms > SLOW_POLL_INTERVAL_MS) {
            st.slow_poll_started = true;
            st.slow_poll_ms = now;
        } else {
            allowed = false;
        }
    }
    if (!st.data_pending)
        return 0;
    if (!allowed)
        return 1;
    {
        Bracket bracket;
        st.connected_in_pass = false;
        st.data_pending = poll_host();
        // The pass that finds the connect made reads nothing: the host's first bytes are still
        // waiting, so it counts as a pass that took some and the watch goes on for them. So does
        // a pass that emptied the descriptor without bringing data (a TLS record that carries
        // none, such as the session tickets after the handshake, or the first part of a
        // record): the next bytes wake it again, and nothing left in it can keep it awake.
        // Only bytes held back in the descriptor wait for the tick.
        st.pass_took_data = st.data_pending != 0 || st.connected_in_pass ||
                            !session_host_bytes_waiting(get_current_session());
        st.drain_wanted = st.data_pending && host_drain_cut_short();
    }
    window_bridge().process_events(POLL_EVENTS_MS);
    return st.data_pending != 0;
}

void sys_on_focus_change() {
    hook::sel_autoscroll_tick();
    const bool active = window_bridge().is_window_active();
    if (st.blink_phase == 1) {
        if (is_term_mode_on(TM_BLINKING_CURSOR) && active)
            cursor_blink_redraw(true);
        st.blink_phase = 0;
    } else {
        display_toggle_blink_phase();
        if (is_term_mode_on(TM_CURSOR_HIDDEN_HALF))
            cursor_blink_redraw(false);
        st.blink_phase = 1;
    }
    Session* session = get_current_session();
    // One break per arming: a timer left running would send one every slow tick.
    if (timer_expired(st.timers[IDLE_TIMER_BREAK])) {
        st.timers[IDLE_TIMER_BREAK].limit_ms = 0;
        session_send_break(session);
    }
    if (timer_expired(st.timers[IDLE_TIMER_KEEPALIVE]))
        session_send_keepalive(session);
    if (timer_expired(st.timers[IDLE_TIMER_PRINTER_IDLE])) {
        st.timers[IDLE_TIMER_PRINTER_IDLE].limit_ms = 0;
        hook::open_or_close_print_job(false);
    }
    if (timer_expired(st.timers[IDLE_TIMER_INACTIVITY]) &&
        !(st.exit_guard && is_session_connected(session))) {
        if (is_setup_modified() && is_term_mode_on(TM_SAVE_ON_INACTIVITY) &&
            may_save_setup_unasked()) {
            // Nobody has been at the window for the whole time-out: nothing the save tells may
            // hold the quit (a refused file is said without waiting and stays as it is).
            UnattendedScope nobody_there;
            hook::save_setup_file(get_setup_file_name());
        }
        hook::sys_request_quit();
    }
}

void sys_on_focus_in() {
    if (is_term_mode_on(TM_CURSOR_HIDDEN_HALF))
        cursor_blink_redraw(false);
    st.blink_phase = 1;
}

// ---- Connection messages.

void sys_on_socket_event(const void* window, intptr_t, intptr_t lparam) {
    const int event = static_cast<int>(lparam & 0xFFFF);
    const int error = static_cast<int>((lparam >> 16) & 0xFFFF);
    Session* session = get_current_session();
    switch (event) {
        case SOCKET_EVENT_READABLE:
            if (!st.parked_serial_line)
                st.data_pending = 1;
            break;
        case SOCKET_EVENT_CLOSED:
            hook::sys_close_connection_window();
            if (is_session_connected(session))
                sys_send_message(window, SM_SESSION_CLOSED, 0, 1);
            break;
        case SOCKET_EVENT_CONNECTED:
            // Only while an attempt is under way.
            if (is_session_connected(session))
                connect_finished(window, session, error);
            break;
        default: break;
    }
}

void sys_on_session_closed(const void* window, intptr_t reason, intptr_t close_argument) {
    Session* session = get_current_session();
    session_set_status_refresh(session, 1);
    session_close_for_reconnect(session, static_cast<int>(close_argument));
    bool attempted = false;
    if (connect_next_host(session, &attempted)) {
        hook::after_connect(1);
        return;
    }
    if (web_launch() && reason == 0) {
        hook::sys_close_main_window(window);
        return;
    }
    if (is_term_mode_on(TM_EXIT_ON_TERMINATION) && reason == 0 && hook::confirm_exit()) {
        hook::sys_close_main_window(window);
        return;
    }
    Bracket bracket;
    if (is_session_connected(session))
        return;
    overstrike_end();
    for (Term_Mode_Type mode : {Term_Mode_Type{TM_RIGHT_TO_LEFT_SCREEN},
                                Term_Mode_Type{TM_SCREEN_DIRECTION}, Term_Mode_Type{TM_HEBREW},
                                Term_Mode_Type{TM_PAGE_MODE}})
        reset_term_mode(mode);
    hook::refresh_session_status(session);
    reset_term_mode(TM_PAGE_MODE);
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    hook::ibm_reset_terminal(0);
    erase_buffer();
    hook::repaint_screen();
    hook::ibm_end_of_record();
    move_cursor(1, 1);
    if (is_session_param_on(session, CP_R2L_SCREEN) && !is_term_mode_on(TM_IBM_PRINTER_SESSION))
        hook::reverse_screen_direction();
    if (cls == class_ibm3270 || cls == class_ibm5250) {
        const bool pool = session && session->hosts.pool;
        if (!pool)
            sys_wait_for_string(1, nullptr, 0, 0, 0);
        if (is_term_mode_on(TM_IBM_PRINTER_SESSION) || get_term_mode(TM_CONNECTION_PHASE) == 0) {
            if ((is_term_mode_on(TM_AUTO_RECONNECT) || pool) &&
                session_auto_reconnect(session, RECONNECT_REASON))
                refresh_if_connected(session);
        }
        set_term_mode_value(TM_CONNECTION_PHASE, 0);
        return;
    }
    if (is_term_mode_on(TM_AUTO_RECONNECT)) {
        if (session_auto_reconnect(session, RECONNECT_REASON))
            refresh_if_connected(session);
        return;
    }
    show_closing_text(reason);
}
