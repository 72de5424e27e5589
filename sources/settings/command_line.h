// The command line and the argument file "mvargs.ini": options that set the setup file, the
// initial window geometry, window and session flags and the settings of other parts; the last
// word names a setup file or becomes the start-up argument. Parsing also enters the
// configuration folder, which becomes the current folder, so every relative file name of the
// program lives there. At shutdown this part writes the window-geometry file "mv.cfg".
//
// Options never fail: unknown words are ignored and numbers without digits read as 0. Only
// numbers that would exceed what the program can hold (a "-tandem-lines" count above the
// engine's limit, a "-session-id" outside 1..26) are refused, with a line on standard error.
#pragma once

#include <string>

constexpr const char* OPTIONS_FILE_NAME = "mvargs.ini";
constexpr const char* WINDOW_GEOMETRY_FILE = "mv.cfg";
constexpr const char* CONFIG_FOLDER_NAME = "MelvoroConfigFolder";
constexpr const char* CONFIG_DIR_VARIABLE = "MELVORO_CONFIG_DIR";
// A text that begins with this marker carries no options and no last word.
constexpr const char* COMMAND_LINE_MARKER = "MVCL ";
// Texts of the options that keep one (bytes, terminator not counted).
constexpr int OPTION_TEXT_MAX = 299;

// Menu-bar modes.
constexpr int MENU_BAR_HIDDEN = 0;
constexpr int MENU_BAR_SHOWN = 3;

struct InitialGeometry {
    int x;
    int y;
    int width;
    int height;
    bool maximized;
};

// Parses in place (the text is cut into words).
void parse_command_line(char* text);
// Reads the file, turns every byte 0 to 31 into a blank and parses it; nothing when it cannot
// be read.
void read_options_file(const char* path);

// During the first setup load only: applies the hide options and makes the window full screen
// or maximized; true when it did the latter.
bool apply_command_line_window_options();
// At the first session setup: the dialog-saving and invisible-cursor modes, and the caption as
// the session's name.
void apply_command_line_session_options();
// Saves the stopped recording to the file given with "-on-stop-recording" and runs the program
// given with it; false when the option was not given.
bool run_on_stop_recording_command();

// The configuration folder, absolute: the folder entered when the command line was parsed, even
// when the current folder changed since; before that, the current folder.
std::string get_configuration_folder();

// Whether the command line or a setup file placed the window ("mv.cfg" is run only when not).
bool is_window_geometry_applied();
void set_window_geometry_applied();

// Writes "mv.cfg" with the main window's placement, unless another instance is still alive.
void write_window_geometry_file();

InitialGeometry get_initial_window_geometry();
// 0 none, 1 wyse, 2 igel.
int get_oem_code();
int get_menu_bar_mode();
bool is_menu_bar_always_hidden();

// The desktop's available area, from the primary screen; nothing is stored without a screen.
void desktop_available_size_of_screen(int* width, int* height);
// The available area of all screens together (left, top, right, bottom), where a window may be
// placed; nothing is stored without a screen.
void desktop_available_extent(int* left, int* top, int* right, int* bottom);
