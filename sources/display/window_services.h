// Window services of the core: the quit request and the orderly shutdown, this instance's session
// number, the connection-attempt flags, the remembered placement of the main window and its save
// into the shared session table, placing the main window (by the setup file, the command line or
// the window-geometry file), and the system bell. The window itself is reached through the
// window bridge.
#pragma once

#include "settings/settings_store.h"

// The smallest main window that placing gives.
constexpr int WINDOW_MIN_WIDTH = 200;
constexpr int WINDOW_MIN_HEIGHT = 100;
// The longest side of the window's client area when the desktop's size is not known.
constexpr int WINDOW_MAX_SIDE = 8192;

constexpr const char* CANNOT_USE_SESSION_TEXT = "Can't use session %d\n\nClosing Melvoro";

// ---- Quit and shutdown.

// Asks the main window to close at its next idle tick, without the exit check. Safe to call
// from a signal handler. The request is never withdrawn.
void sys_request_quit();
bool sys_get_quit_requested();
// Requests the quit and closes the main window; its close handler then shuts down without asking.
void sys_close_main_window(const void* window);
// The orderly shutdown, run by the main window's close handler once the close is granted:
// scripts, connection, trace and capture, transfers, printing, the session and its slot, the
// window-geometry file (last instance only), the emulator and the drawing objects. Steps that
// find nothing to do are passed over.
void sys_shutdown();

// The exit status in web-launch mode: 0, or 2 after a failed first automatic connect.
void sys_set_exit_code(int code);
int sys_get_exit_code();

// ---- Session number: the slot of this instance in the shared session table; -1 until it is
// chosen ("-session-id") or claimed.

int sys_get_session_index();
void sys_set_session_index(int index);
// Claims the chosen slot (or the first free one) for the process: 1, and the slot becomes the
// session number; 0 after the error box "Can't use session %d" when it cannot be had.
int sys_claim_session_index(int pid);

// ---- Connection attempt flags: started while a connection is being made, active while the
// session's connection runs.

void sys_set_session_started(int value);
int sys_get_session_started();
void sys_set_session_active(int value);
int sys_get_session_active();

// ---- The remembered placement of the main window: the position of its frame and the size of
// its client area, the terms in which the window is placed again, so that a window reopens
// exactly where it was whatever frame the window manager draws. The command line gives the start
// values; the window's move, resize and show handlers keep it up to date.

struct WindowPlacement {
    int x;
    int y;
    int width;
    int height;
    bool maximized;
};

void sys_set_window_position(int x, int y);
void sys_set_window_size(int width, int height);
void sys_set_window_maximized(int flag);
void sys_set_window_rect(int x, int y, int width, int height);
WindowPlacement sys_get_window_placement();
// The window rectangle an EHLLAPI client set last (its maximized flag is always false).
void sys_set_mouse_event_ehllapi(int x, int y, int width, int height);
WindowPlacement sys_get_mouse_event_ehllapi();
// The main window's current frame position, client size and maximized state, as the
// window-geometry file and the setup file record them. Zero without a window.
void sys_get_window_geometry(int* x, int* y, int* width, int* height, int* maximized);
// While the main window is shown (neither minimized nor hidden): stores the remembered placement
// as a rectangle with the maximized flag into the shared session table, from where the next
// instance takes its default placement.
void sys_save_window_placement();

// ---- Placing the main window.

// Shows the main window maximized and notes that the window has been placed.
void window_maximize();
// "-fullscreen" and "-fullscreen2": both show the main window full screen.
void window_show_full_screen(int code);
// "-invisible-graphic-cursor": the pointer over the terminal goes blank (the canvas keeps it
// blank while the invisible-pointer mode is on, also when the window comes later).
void sys_hide_mouse_pointer();
void window_clamp_min_size(const void* window, int* width, int* height);
// Raises a negative position to 0.
void window_fit_to_screen(const void* window, int* top, int* left);
// Whether a window of that client size can be made: above zero each way and no larger than the
// desktop's free area (without a known desktop, WINDOW_MAX_SIDE). The window's image is made at
// that size, so a size from a file, a script or another program is checked here first.
bool window_size_fits(int width, int height);
// Whether a window of that size (already raised to the least size) placed at x, y shows on the
// desktop: some part of it lies in the available area of the screens (without a known desktop,
// 0 to WINDOW_MAX_SIDE each way). Positions from a file, a script or another program are checked
// here, so that no position far off every screen, or one whose sum with the size leaves the
// integers, reaches the window or the saved placement.
bool window_position_fits(int x, int y, int width, int height);
// Maximizes, or moves and resizes the window to the numbers (fitted and clamped) and shows it;
// either way the window counts as placed. A side over WINDOW_MAX_SIDE, or a position off the
// desktop, changes nothing; callers that answer another program or a script check
// window_size_fits and window_position_fits first.
void window_set_geometry(const void* window, int x, int y, int width, int height, int maximize);

// Runs the window-geometry file ("mv.cfg"): its "window geometry X Y WIDTH HEIGHT" and
// "window maximize" lines place the window; other lines are passed over. This reads only the
// placement lines, in place of running the file as a script. False when it cannot be read.
bool run_window_geometry_file(const char* path);

// ---- Services that requests carry out.

// The client size of the main window; 0 without one.
void sys_get_window_size(const void* window, int* width, int* height);
// The keyboard file: the key table goes back to its defaults and the file's text runs as script
// commands. A file that cannot be read, or an empty one, changes nothing.
void sys_open_keyboard_file(const char* name);
// The button-pad file runs as script commands, inside a display bracket; the key table stays.
void sys_open_tapdeck_file(const char* name);
// Code-page conversion of file-transfer data in place, only while "convert transfer data" (mode
// 163) is on; mode 162 chooses the local side: the PC code page when on, else the printer's.
void sys_translate_to_host(char* buffer, int length);
void sys_translate_from_host(char* buffer, int length);
// Mouse reports to the host, while the host has asked for them.
void sys_set_mouse_control(bool on);
// Sends 0x81 and "row;column;typeH". Types 1 and 3 go only with the button pressed; types 2 and
// 4 with the button pressed answer 1 and send nothing. 1 when sent (or so answered), else 0.
int sys_send_mouse_report(int type, int row, int column, int pressed);

// Where the automatic printing that a request starts without a file name goes: 1 (the start
// value) to the printer, 0 to the capture file that the request named.
void sys_set_print_to_printer(int on);
int sys_get_print_to_printer();

// The answerback message as a request reads it: "<CONCEALED>" while the concealed-answerback
// mode is on, else the setup's text. The buffer holds ANSWERBACK_BUFFER_SIZE bytes (a setup
// string and its end).
constexpr int ANSWERBACK_BUFFER_SIZE = SETUP_STRING_MAX + 1;
void sys_get_answerback(char* buffer);

// ---- The bell.

void sys_beep();
// The bell as key click, only while "Enable-Key-Click" is on.
void sys_beep_unless_silent();

// ---- Connections.

// Before a connection and after a disconnect, in every class: the screen goes to the history and
// is left blank with the cursor (and the IBM write position) at 1,1, the IBM terminal reset.
void sys_reset_screen_for_connect();
