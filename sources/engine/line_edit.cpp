#include "engine/line_edit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/screen_update.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

// Local editing without showing the line (the host echoes it).
constexpr int mode_line_edit_no_echo = 260;

struct LineEdit {
    char* buffer = nullptr;
    int length = 0;
    int position = 0;
    int limit = 0;
    bool echo = false;
    bool pending = false;
};
LineEdit le;

void reset_line_edit_state() {
    mem_free_and_null(&le.buffer);
    le = LineEdit{};
}

// Shows all bytes of the line but the last (its line end) at the cursor.
void show_line(const char* text, int n) {
    if (n < 2)
        return;
    hook::sys_display_start_put_text();
    begin_screen_update();
    put_text(reinterpret_cast<const uint8_t*>(text), 0, n - 1, false);
    flush_pending_scroll();
    end_screen_update();
    hook::sys_display_end_put_text();
}

void new_line_to_column_1() {
    hook::tandem_new_line();
    move_cursor_col(1);
}

}  // namespace

static const ProcessStateReset reset_line_edit{&reset_line_edit_state};
static const EmulatorStepRegistration line_edit_step{step_line_edit_buffer, &line_edit_alloc,
                                                     &line_edit_free};

bool line_edit_alloc() {
    if (!le.buffer)
        le.buffer = static_cast<char*>(mem_alloc_zeroed(LINE_EDIT_SIZE));
    return le.buffer != nullptr;
}

void line_edit_free() {
    mem_free_and_null(&le.buffer);
    le.length = 0;
    le.position = 0;
}

void line_edit_clear() {
    le.length = 0;
    le.position = 0;
    le.limit = 0;
}

void line_edit_set_limit(int n) { le.limit = std::clamp(n, 0, LINE_EDIT_SIZE); }

int line_edit_insert(const char* bytes, int n) {
    if (!le.buffer || !bytes || n < 1)
        return 0;
    int taken;
    if (is_term_mode_on(TM_INSERT)) {
        taken = std::min(n, LINE_EDIT_SIZE - le.length);
        std::memmove(le.buffer + le.position + taken, le.buffer + le.position,
                     static_cast<size_t>(le.length - le.position));
        std::memcpy(le.buffer + le.position, bytes, static_cast<size_t>(taken));
        le.length += taken;
        le.position += taken;
    } else {
        taken = std::min(n, LINE_EDIT_SIZE - le.position);
        std::memcpy(le.buffer + le.position, bytes, static_cast<size_t>(taken));
        le.position += taken;
        le.length = std::max(le.length, le.position);
    }
    // A full line refuses the rest of the typing, as the terminal's own buffer would.
    if (taken < n)
        hook::sys_beep();
    if (le.limit > 0 && le.length >= le.limit)
        line_edit_flush();
    return taken;
}

void line_edit_set_position(int n) { le.position = std::clamp(n, 0, le.length); }

bool line_edit_backspace(int n) {
    if (!le.buffer || n < 1 || le.position == 0)
        return false;
    const int k = std::min(n, le.position);
    std::memmove(le.buffer + le.position - k, le.buffer + le.position,
                 static_cast<size_t>(le.length - le.position));
    le.position -= k;
    le.length -= k;
    return true;
}

void line_edit_delete_at(int n) {
    if (!le.buffer || n < 1)
        return;
    const int after = le.length - le.position;
    if (n >= after) {
        le.length = le.position;
        return;
    }
    std::memmove(le.buffer + le.position, le.buffer + le.position + n,
                 static_cast<size_t>(after - n));
    le.length -= n;
}

void line_edit_flush() {
    if (le.buffer && le.length > 0) {
        // Sending may come back here through the echo; the line is emptied first.
        std::string line(le.buffer, static_cast<size_t>(le.length));
        le.length = 0;
        le.position = 0;
        term_send(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()),
                  true);
    }
    le.position = 0;
}

void line_edit_set_echo_flag() { le.echo = true; }
void line_edit_clear_echo_flag() { le.echo = false; }
bool line_edit_echo_flag() { return le.echo; }
void line_edit_set_pending() { le.pending = true; }
void line_edit_clear_pending() { le.pending = false; }
bool line_edit_pending() { return le.pending; }
int line_edit_length() { return le.length; }
int line_edit_position() { return le.position; }
const char* line_edit_text() { return le.buffer; }

void line_edit_poll() {
    if (le.buffer && le.length > 0) {
        const bool show = !is_term_mode_on(mode_line_edit_no_echo);
        if (show)
            show_line(le.buffer, le.length);
        if (le.echo) {
            if (show)
                new_line_to_column_1();
            line_edit_flush();
            le.echo = false;
        }
    }
    le.pending = false;
}

void line_edit_echo_string(const char* text) {
    if (!text)
        return;
    const int n = static_cast<int>(std::strlen(text));
    if (n < 2)
        return;
    if (!is_term_mode_on(mode_line_edit_no_echo)) {
        show_line(text, n);
        hook::sys_display_start_put_text();
        new_line_to_column_1();
        flush_pending_scroll();
        hook::sys_display_end_put_text();
    }
    term_send(reinterpret_cast<const uint8_t*>(text), n, true);
}
