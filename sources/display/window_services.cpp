#include "display/window_services.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "comm/trace.h"
#include "display/cell_render.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "display/wait_loops.h"
#include "settings/window_bridge.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_io.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"

namespace {

// ---- Data.

constexpr int SK_ENABLE_KEY_CLICK = 40;
constexpr Term_Mode_Type TM_LOCAL_IS_PC = 162;
constexpr Term_Mode_Type TM_CONVERT_TRANSFER_DATA = 163;
constexpr Term_Mode_Type TM_CONCEALED_ANSWERBACK = 97;
constexpr const char* CONCEALED_ANSWERBACK_TEXT = "<CONCEALED>";
constexpr int MOUSE_REPORT_INTRODUCER = 0x81;
// A session slot number no instance has chosen: the first free one is claimed.
constexpr int ANY_SESSION = -1;

// The window-geometry file's two commands.
constexpr const char* GEOMETRY_COMMAND = "window geometry";
constexpr const char* MAXIMIZE_COMMAND = "window maximize";

struct WindowServices {
    int session_index = ANY_SESSION;
    int session_started = 0;
    int session_active = 0;
    int exit_code = 0;
    bool mouse_control = false;
    // Automatic printing goes to the printer (set) or to a capture file (clear).
    bool print_to_printer = true;
    WindowPlacement placement{};
    WindowPlacement ehllapi_rect{};
};

WindowServices ws;

// Written by the signal handler, read by the idle tick and the wait loops.
volatile std::sig_atomic_t quit_requested = 0;

void reset_window_services() {
    ws = WindowServices();
    quit_requested = 0;
}

const ProcessStateReset reset_services{&reset_window_services};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool starts_with_word(const char* text, const char* word, const char** rest) {
    const std::size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0 || (text[n] && !is_blank(text[n])))
        return false;
    *rest = text + n;
    return true;
}

// Four whole decimal numbers and nothing else.
bool read_four_numbers(const char* text, int numbers[4]) {
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        while (is_blank(*p))
            ++p;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < -100000 || n > 100000)
            return false;
        numbers[i] = static_cast<int>(n);
        p = end;
    }
    while (is_blank(*p))
        ++p;
    return *p == 0;
}

}  // namespace

// ---- Quit and shutdown.

void sys_request_quit() { quit_requested = 1; }

bool sys_get_quit_requested() { return quit_requested != 0; }

void sys_close_main_window(const void*) {
    quit_requested = 1;
    window_bridge().close_main_window();
}

void sys_shutdown() {
    quit_requested = 1;
    hook::script_request_stop();
    hook::script_delete_interp();
    sys_set_script_abort(1);
    session_disconnect(get_current_session());
    trace_hooks_end();
    // The TCP/IP log ends with the trace.
    switch_trace(false);
    hook::ascii_recv_stop();
    hook::ascii_send_stop();
    hook::clear_capture_on();
    hook::printer_end_job();
    sys_free_glyph_caches();
    set_host_io(nullptr);
    release_current_session();
    write_window_geometry_file();
    stop_emulator();
    hook::prt_free_strings();
    display_free_pens();
    sys_free_color_objects();
}

void sys_set_exit_code(int code) { ws.exit_code = code; }

int sys_get_exit_code() { return ws.exit_code; }

// ---- Session number.

int sys_get_session_index() { return ws.session_index; }

void sys_set_session_index(int index) { ws.session_index = index; }

int sys_claim_session_index(int pid) {
    const int status = is_term_mode_on(TM_IBM_PRINTER_SESSION) ? 1 : 0;
    const int slot = shm_claim_slot(pid, ws.session_index, status);
    if (slot < 0) {
        char text[64];
        std::snprintf(text, sizeof text, CANNOT_USE_SESSION_TEXT, ws.session_index + 1);
        error_box(text);
        return 0;
    }
    ws.session_index = slot;
    return 1;
}

// ---- Connection attempt flags.

void sys_set_session_started(int value) { ws.session_started = value; }

int sys_get_session_started() { return ws.session_started; }

void sys_set_session_active(int value) { ws.session_active = value; }

int sys_get_session_active() { return ws.session_active; }

// ---- The remembered placement.

void sys_set_window_position(int x, int y) {
    ws.placement.x = x;
    ws.placement.y = y;
}

void sys_set_window_size(int width, int height) {
    ws.placement.width = width;
    ws.placement.height = height;
}

void sys_set_window_maximized(int flag) { ws.placement.maximized = flag != 0; }

void sys_set_window_rect(int x, int y, int width, int height) {
    ws.placement.x = x;
    ws.placement.y = y;
    ws.placement.width = width;
    ws.placement.height = height;
}

WindowPlacement sys_get_window_placement() { return ws.placement; }

void sys_set_mouse_event_ehllapi(int x, int y, int width, int height) {
    ws.ehllapi_rect = WindowPlacement{x, y, width, height, false};
}

WindowPlacement sys_get_mouse_event_ehllapi() { return ws.ehllapi_rect; }

void sys_get_window_geometry(int* x, int* y, int* width, int* height, int* maximized) {
    const WindowState state = window_bridge().window_state();
    if (x)
        *x = state.x;
    if (y)
        *y = state.y;
    if (width)
        *width = state.width;
    if (height)
        *height = state.height;
    if (maximized)
        *maximized = state.maximized ? 1 : 0;
}

void sys_save_window_placement() {
    const WindowState state = window_bridge().window_state();
    if (!state.exists || !state.visible || state.minimized)
        return;
    const WindowPlacement& p = ws.placement;
    // The next instance opens where this one is: a placement no window can have is not saved.
    if (p.width <= 0 || p.height <= 0 || p.width > WINDOW_MAX_SIDE || p.height > WINDOW_MAX_SIDE ||
        !window_position_fits(p.x, p.y, p.width, p.height))
        return;
    const PlacementRect rect{p.x, p.y, p.x + p.width, p.y + p.height};
    shm_set_window_placement(&rect, p.maximized);
}

// ---- Placing the main window.

void window_maximize() {
    window_bridge().show_window_maximized();
    set_window_geometry_applied();
}

void window_show_full_screen(int) {
    window_bridge().show_window_full_screen();
    set_window_geometry_applied();
}

void sys_hide_mouse_pointer() { window_bridge().hide_mouse_pointer(); }

void window_clamp_min_size(const void*, int* width, int* height) {
    if (*width < WINDOW_MIN_WIDTH)
        *width = WINDOW_MIN_WIDTH;
    if (*height < WINDOW_MIN_HEIGHT)
        *height = WINDOW_MIN_HEIGHT;
}

void window_fit_to_screen(const void*, int* top, int* left) {
    if (*left < 0)
        *left = 0;
    if (*top < 0)
        *top = 0;
}

bool window_size_fits(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    int desktop_width = 0;
    int desktop_height = 0;
    hook::sys_get_desktop_available_size(&desktop_width, &desktop_height);
    const int max_width = desktop_width > 0 ? desktop_width : WINDOW_MAX_SIDE;
    const int max_height = desktop_height > 0 ? desktop_height : WINDOW_MAX_SIDE;
    return width <= max_width && height <= max_height;
}

bool window_position_fits(int x, int y, int width, int height) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    hook::sys_get_desktop_extent(&left, &top, &right, &bottom);
    if (right <= left || bottom <= top) {
        left = top = 0;
        right = bottom = WINDOW_MAX_SIDE;
    }
    // Wide enough that no sum of two integers wraps.
    const long long x0 = x;
    const long long y0 = y;
    return x0 < right && y0 < bottom && x0 + width > left && y0 + height > top;
}

void window_set_geometry(const void* window, int x, int y, int width, int height, int maximize) {
    if (maximize) {
        window_maximize();
        return;
    }
    // Too small is raised to the least size below. A size no window image can take is refused;
    // one larger than this desktop (a window saved across two monitors) is kept, as the window
    // system fits it.
    if (width > WINDOW_MAX_SIDE || height > WINDOW_MAX_SIDE)
        return;
    window_clamp_min_size(window, &width, &height);
    if (!window_position_fits(x, y, width, height))
        return;
    int top = y;
    int left = x;
    window_fit_to_screen(window, &top, &left);
    window_bridge().place_window(left, top, width, height);
    set_window_geometry_applied();
}

bool run_window_geometry_file(const char* path) {
    char* text = path ? read_whole_file(path) : nullptr;
    if (!text)
        return false;
    char* next = text;
    while (next) {
        char* line = next;
        next = std::strchr(line, '\n');
        if (next)
            *next++ = 0;
        while (is_blank(*line))
            ++line;
        const char* rest = nullptr;
        int n[4];
        if (starts_with_word(line, GEOMETRY_COMMAND, &rest) && read_four_numbers(rest, n))
            window_set_geometry(nullptr, n[0], n[1], n[2], n[3], 0);
        else if (starts_with_word(line, MAXIMIZE_COMMAND, &rest))
            window_maximize();
    }
    mem_free_and_null(&text);
    return true;
}

// ---- Services that requests carry out.

void sys_get_window_size(const void*, int* width, int* height) {
    const WindowState state = window_bridge().window_state();
    if (width)
        *width = state.width;
    if (height)
        *height = state.height;
}

namespace {

// Whether the file can be read and holds anything: one that cannot or does not changes nothing.
bool has_text(const char* name) {
    int size = 0;
    char* text = name ? read_whole_file(name, &size) : nullptr;
    mem_free_and_null(&text);
    return size > 0;
}

}  // namespace

// The script commands read the file as the start and the file menu do, through the script
// reader: a byte order mark and lone CRs read as there, a stop names the file and its line, and
// a file that stops is not saved over.
void sys_open_keyboard_file(const char* name) {
    if (!has_text(name))
        return;
    hook::kbd_reset_key_table();
    run_saved_script_file(name, RELOAD_KEYBOARD_FILE);
}

void sys_open_tapdeck_file(const char* name) {
    hook::sys_display_start_put_text();
    if (has_text(name))
        run_saved_script_file(name, RELOAD_TAPDECK_FILE);
    hook::sys_display_end_put_text();
}

void sys_translate_to_host(char* buffer, int length) {
    const Convert* cv = convert_object();
    if (!buffer || !cv || !is_term_mode_on(TM_CONVERT_TRANSFER_DATA))
        return;
    const bool pc = is_term_mode_on(TM_LOCAL_IS_PC);
    for (int i = 0; i < length; ++i) {
        const int byte = static_cast<unsigned char>(buffer[i]);
        const internal_code code =
            pc ? pc_byte_to_internal(cv, byte) : printer_byte_to_internal(cv, byte);
        buffer[i] = static_cast<char>(internal_to_host_byte(cv, code));
    }
}

void sys_translate_from_host(char* buffer, int length) {
    const Convert* cv = convert_object();
    if (!buffer || !cv || !is_term_mode_on(TM_CONVERT_TRANSFER_DATA))
        return;
    const bool pc = is_term_mode_on(TM_LOCAL_IS_PC);
    for (int i = 0; i < length; ++i) {
        const internal_code code =
            received_byte_to_internal(cv, static_cast<unsigned char>(buffer[i]));
        buffer[i] = static_cast<char>(pc ? internal_to_pc_byte(cv, code)
                                         : internal_to_printer_byte(cv, code));
    }
}

void sys_set_mouse_control(bool on) { ws.mouse_control = on; }

void sys_set_print_to_printer(int on) { ws.print_to_printer = on != 0; }
int sys_get_print_to_printer() { return ws.print_to_printer ? 1 : 0; }

void sys_get_answerback(char* buffer) {
    if (!buffer)
        return;
    const char* text = is_term_mode_on(TM_CONCEALED_ANSWERBACK) ? CONCEALED_ANSWERBACK_TEXT
                                                                : get_setup_string(SK_ANSWERBACK);
    // Not padded: the caller's buffer may be no longer than the text needs.
    const std::size_t length = text ? std::strlen(text) : 0;
    const std::size_t n = std::min(length, static_cast<std::size_t>(ANSWERBACK_BUFFER_SIZE - 1));
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

int sys_send_mouse_report(int type, int row, int column, int pressed) {
    if (!ws.mouse_control)
        return 0;
    if ((type == 1 || type == 3) && !pressed)
        return 0;
    if ((type == 2 || type == 4) && pressed)
        return 1;
    char report[64];
    const int n = std::snprintf(report, sizeof report, "%c%d;%d;%dH", MOUSE_REPORT_INTRODUCER, row,
                                column, type);
    if (n <= 0 || n >= static_cast<int>(sizeof report))
        return 0;
    session_write(get_current_session(), reinterpret_cast<const uint8_t*>(report), n, 0);
    return 1;
}

// ---- The bell.

void sys_beep() { window_bridge().beep(); }

void sys_beep_unless_silent() {
    if (is_setup_value_on(SK_ENABLE_KEY_CLICK))
        sys_beep();
}

// ---- Connections

void sys_reset_screen_for_connect() {
    scroll_into_history(get_screen_rows(), 0);
    hook::ibm_clear_mouse_regions();
    sys_display_start_put_text();
    set_active_page(1);
    set_view_top(1);
    set_view_left(1);
    move_cursor(1, 1);
    set_write_position(1, 1);
    hook::ibm_reset_terminal(0);
    erase_buffer();
    repaint_screen();
    hook::ibm_end_of_record();
    store_term_mode_value(TM_CONNECTION_PHASE, 0);
    sys_display_end_put_text();
    hook::ibm_printer_reset_state();
}
