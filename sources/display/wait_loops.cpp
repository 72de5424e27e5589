#include "display/wait_loops.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/clock.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "settings/window_bridge.h"
#include "engine/char_code.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/child_process.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// Terminal modes the loops wait on.
constexpr Term_Mode_Type TM_WAIT_KEYBOARD = 195;
constexpr Term_Mode_Type TM_HOST_READY = 141;
constexpr Term_Mode_Type TM_WAIT_299 = 299;
constexpr int64_t NO_LIMIT_MS = INT_MAX;

int script_abort = 0;

void reset_wait_state() { script_abort = 0; }

struct Bracket {
    Bracket() { hook::sys_display_start_put_text(); }
    ~Bracket() { hook::sys_display_end_put_text(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
};

// The abort test: when the flag is set it takes the quit flag's value (so a stop request ends
// this wait only, while a pending quit ends every wait) and the loop ends.
bool aborted() {
    if (!script_abort)
        return false;
    script_abort = hook::sys_get_quit_requested() ? 1 : 0;
    return true;
}

void pause_between_passes() { usleep(WAIT_PAUSE_US); }

bool limit_reached(const Stopwatch& watch, int64_t limit_ms) {
    return watch.elapsed_ms() >= limit_ms;
}

int64_t limit_of(int seconds) { return static_cast<int64_t>(seconds) * 1000; }

// The loop shared by the keyboard and host waits.
int wait_for_condition(int seconds, bool (*condition)()) {
    const Stopwatch watch;
    const int64_t limit = limit_of(seconds);
    for (;;) {
        if (condition())
            return 1;
        sys_poll_host();
        if (seconds > 0 && limit_reached(watch, limit))
            return 0;
        if (aborted())
            return 0;
        pause_between_passes();
    }
}

bool keyboard_unlocked() {
    return is_term_mode_off(TM_WAIT_KEYBOARD) && is_term_mode_on(TM_HOST_READY) &&
           get_term_mode(TM_CONNECTION_PHASE) == 0;
}

bool host_ready() {
    return is_term_mode_off(TM_IBM_SYSTEM_WAIT) && is_term_mode_off(TM_IBM_RECORD_ASSEMBLING) &&
           is_term_mode_on(TM_HOST_READY) && get_term_mode(TM_CONNECTION_PHASE) == 0;
}

// One step of a child wait: the host is polled and the window's events run, then the abort test.
bool child_wait_ends() {
    sys_poll_host();
    return aborted() || hook::sys_get_quit_requested();
}

bool text_on_screen(int offset, const int32_t* codes, int n) {
    for (int i = 0; i < n; ++i)
        if (get_char(offset + i) != codes[i])
            return false;
    return true;
}

}  // namespace

static const ProcessStateReset reset_wait{&reset_wait_state};

void sys_set_script_abort(int value) { script_abort = value; }

int sys_get_script_abort() { return script_abort; }

int sys_poll_host() {
    {
        Bracket bracket;
        sys_set_data_pending(poll_host());
    }
    window_bridge().process_events(WAIT_EVENTS_MS);
    return 1;
}

int sys_wait_keyboard_unlock(int seconds) {
    set_term_mode(TM_WAIT_KEYBOARD);
    return wait_for_condition(seconds, &keyboard_unlocked);
}

int sys_wait_host_ready(int seconds) { return wait_for_condition(seconds, &host_ready); }

int sys_wait_mode_clear() {
    set_term_mode(TM_WAIT_299);
    while (is_term_mode_on(TM_WAIT_299)) {
        sys_poll_host();
        if (aborted())
            return 0;
        pause_between_passes();
    }
    return 1;
}

int sys_wait_for_data(int seconds) {
    Session* session = get_current_session();
    const Stopwatch watch;
    const int64_t limit = seconds == 0 ? NO_LIMIT_MS : limit_of(seconds);
    int result = 0;
    for (;;) {
        sys_poll_host();
        result = session_get_wait_result(session);
        if (result != 0)
            break;
        if (limit_reached(watch, limit))
            break;
        if (aborted()) {
            session_cancel_wait(session);
            return 0;
        }
        pause_between_passes();
    }
    session_cancel_wait(session);
    return result;
}

int sys_wait_for_string(int seconds, const char* text, int at_position, int row, int col) {
    Session* session = get_current_session();
    const int length = text ? static_cast<int>(std::strlen(text)) : 0;
    bool positional = false;
    int offset = 0;
    int32_t codes[WAIT_TEXT_MAX + 1];
    int count = 0;
    if (at_position && text && row > 0 && col > 0 && row <= get_screen_rows() &&
        col <= get_screen_cols() && col + length - 1 <= get_screen_cols()) {
        positional = true;
        offset = cell_offset(row, col);
        if (const Convert* cv = convert_object()) {
            count = pc_string_to_internal(cv, text, codes, WAIT_TEXT_MAX + 1);
        } else {
            for (; count < WAIT_TEXT_MAX && text[count]; ++count)
                codes[count] = static_cast<unsigned char>(text[count]);
        }
    }
    const bool single_string = !positional && text && !at_position;
    if (single_string)
        session_set_single_wait_string(session, text);
    const Stopwatch watch;
    const int64_t limit = limit_of(seconds);
    for (;;) {
        sys_poll_host();
        if (positional && text_on_screen(offset, codes, count))
            return 1;
        if (single_string && session_get_wait_result(session) != 0) {
            session_cancel_wait(session);
            return 1;
        }
        if (seconds >= 0 && limit_reached(watch, limit)) {
            if (single_string)
                session_cancel_wait(session);
            return 0;
        }
        if (aborted()) {
            // The string must not stay armed for the next wait.
            if (single_string)
                session_cancel_wait(session);
            return -1;
        }
        pause_between_passes();
    }
}

int sys_wait_child(pid_t pid, int* status) {
    int ignored = 0;
    if (!status)
        status = &ignored;
    return child_wait(pid, &child_wait_ends, status) ? 1 : 0;
}
