// The idle receive: host data are pulled, not pushed. The main window's 50 ms tick (or
// idle_tick_once, without a window) watches the connect time-out, serves the requests of sibling
// instances and EHLLAPI clients, keeps the socket events going while a session is connected,
// runs the slow tick (sys_on_focus_change) every tenth time and polls the host
// (sys_idle_receive) when data may be waiting; the first poll makes the start-up connection.
// This file also handles the two connection messages: 1103 (socket event) and 1101 (connection
// closed), and keeps the four idle timers that the engine arms.
#pragma once

#include <cstdint>

// The idle timers, served by the slow tick once their time is up.
enum IdleTimer : int {
    IDLE_TIMER_BREAK = 0,
    IDLE_TIMER_KEEPALIVE = 1,
    IDLE_TIMER_PRINTER_IDLE = 2,
    IDLE_TIMER_INACTIVITY = 3,
    IDLE_TIMER_COUNT = 4,
};

// The slow tick runs on every tick after this many.
constexpr int SLOW_TICK_EVERY = 10;
// Communication type 19 is polled at most once in this many milliseconds (and a little more).
constexpr int SLOW_POLL_COMM_TYPE = 19;
constexpr int SLOW_POLL_INTERVAL_MS = 99;

// Socket events: the long parameter of 1103 holds the event in its low word and an error in its
// high word.
constexpr intptr_t SOCKET_EVENT_READABLE = 1;
constexpr intptr_t SOCKET_EVENT_CONNECTED = 16;
constexpr intptr_t SOCKET_EVENT_CLOSED = 32;
constexpr intptr_t SOCKET_EVENT_CONNECT_FAILED = 0x10010;

// Shown when the host closed a character-cell session (formatted into SESSION_CLOSED_SIZE).
constexpr const char* SESSION_CLOSED_TEXT =
    "\n\r\n\nSession Closed (%ld)\n\r\nHit ENTER To Restart Session\n\r\n";
constexpr int SESSION_CLOSED_SIZE = 100;

// One tick of the main window's idle timer without the window: idle_tick_watch,
// idle_take_sibling_request (its answer dropped) and idle_tick_serve, as one nesting level.
void idle_tick_once();

// The steps of a tick, in the order the tick runs them.
// The keyboard-wait clock, the connect time-out and, outside nested ticks, the connect-failure
// event that a time-out or a refused connect asked for.
void idle_tick_watch(bool nested);
// This instance's request flag in the shared session table, read and cleared: REQUEST_BRING_FORWARD
// when a sibling instance asks that the window be brought forward, else REQUEST_NONE.
int idle_take_sibling_request();
// Outside nested ticks: one EHLLAPI request and the data-readable event; then the ten-tick
// services on every tenth tick; then, outside nested ticks, the host poll.
void idle_tick_serve(bool nested);

// Between two ticks of a burst of host output: while the last pass stopped on its time slice
// with data still coming, idle_drain_wanted() is true and the window runs idle_drain_tick() as
// soon as its own events have been served, instead of waiting for the next tick. A drain tick
// only receives and paints; the tick keeps serving timers, requests and the connection.
bool idle_drain_wanted();
// Answers idle_drain_wanted() after the pass (false when nested, so nothing is repeated).
bool idle_drain_tick();

// Between ticks, as soon as the host's bytes arrive: the window watches the descriptor that
// idle_host_descriptor() names (-1: none) and calls idle_host_readable() when it turns readable.
// That runs the same receive pass as the tick (it only receives and paints), so an echo, an
// answer to a report request or a transfer's acknowledgement is taken in at once. It answers
// whether the pass took bytes in; when it did not (the pass is held back: a nested tick, scroll
// lock, a transfer engine that reads the host itself), the window stops watching until its next
// tick, so that a readable descriptor nobody reads does not wake it again and again.
int idle_host_descriptor();
bool idle_host_readable();

// A tick that runs while a guard lives is a nested one: it keeps the clocks, the time-out and
// the quit check, but does not read the host, serve EHLLAPI or post socket events. The tick
// itself and the main window's commands hold one, so that a message box or dialog opened under
// them (whose event loop runs the tick again) never re-enters the host-data parser.
class IdleNestingGuard {
public:
    IdleNestingGuard();
    ~IdleNestingGuard();
    IdleNestingGuard(const IdleNestingGuard&) = delete;
    IdleNestingGuard& operator=(const IdleNestingGuard&) = delete;
    // True while any guard lives.
    static bool active();
};

// 1 when data was pending (or polling was held back), else 0.
int sys_idle_receive();
// The slow tick: blinking and the idle timers.
void sys_on_focus_change();
void sys_on_focus_in();
void sys_set_receive_pending();
void sys_set_data_pending(int pending);
int sys_get_data_pending();
// 1 until the first idle poll has run.
int sys_get_restart_flag();
// Runs the text as a script file; 0 when it is empty or begins with "-".
int sys_run_startup_script(const char* text);
void set_startup_argument(const char* text);
const char* get_startup_argument();
// The serial line kept while the port stays open between connections; while it is set, every
// tick counts as data pending.
void sys_set_parked_serial_line(void* line);
void* sys_get_parked_serial_line();
// The exit guard: set while an EHLLAPI client is attached (and by request 3994).
void sys_set_ehllapi_attached(int value);
int sys_get_ehllapi_attached();

// Arms an idle timer: its time stamp restarts and its limit becomes limit_ms; 0 stops it.
void set_idle_timer(int timer, int limit_ms);
int get_idle_timer_limit(int timer);
// The printer idle timer in whole seconds (at most an hour); 0 stops it.
void set_mode_timer_seconds(int seconds);
// The break timer in whole seconds; 0 stops it. It fires once.
void set_wait_timer_seconds(int seconds);
// With on and a keep-alive time-out in the session's connection parameters, arms the keep-alive
// timer with it; otherwise stops it.
void start_keepalive_timer(bool on);
// Restarts the inactivity timer from the Inactivity setting (minutes; 0 stops it). An IBM
// printer session has no user to wait for: its timer is left alone.
void restart_inactivity_timer();

void sys_on_socket_event(const void* window, intptr_t wparam, intptr_t lparam);
void sys_on_session_closed(const void* window, intptr_t reason, intptr_t close_argument);
