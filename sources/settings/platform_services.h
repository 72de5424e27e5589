// Platform services: the program's own paths, starting another instance of the program for a
// new terminal window, opening the user's guide, and the entry points that this platform
// answers with a constant or leaves empty.
#pragma once

#include <QString>

#include <cstdint>

// The longest path kept (bytes, terminator not counted).
constexpr int APP_PATH_MAX = 1023;

// The user's guide, kept in the installation folder.
constexpr const char* USERS_GUIDE_FILE = "Melvoro_Sarvella_Users_Guide.pdf";
constexpr const char* USERS_GUIDE_NOTICE =
    "The User's Guide is located within the Melvoro Installation directory.";

// Stores the folder current at start, the program's name as started and its file path. When any
// of them is null or longer than APP_PATH_MAX, all three are left empty: a cut path would name
// another file.
void sys_set_app_paths(const char* start_folder, const char* program_name,
                       const char* program_path);
const char* sys_get_start_folder();
const char* sys_get_program_name();
const char* sys_get_program_path();

// The installation folder, ending in "/".
QString sys_get_app_folder();

// "New Terminal Window": starts the program file again, without arguments, in the folder that
// was current at start, as a process of its own that this one never waits for. A program path
// that names a link starts the link's target. True when the process was started; false, with
// nothing started, when the path names no executable file.
bool sys_start_new_instance();

// Opens the user's guide of the installation folder with the program BROWSER names, else
// xdg-open, given the guide's path as its one argument (no shell). Without the guide or either
// program, the notice USERS_GUIDE_NOTICE is shown. The page is not used by this opener.
void sys_open_help_document(const char* page);
void sys_open_script_help();
void sys_open_help_index();

// ---- Constant answers and empty entry points of this platform.
int sys_init();
int sys_init_hook();
void sys_term();
void sys_term_hook();
intptr_t sys_get_instance_handle();
// The window handle that every sys_send_message caller passes: always null here.
const void* sys_get_window_handle();
const void* sys_get_help_window();
int sys_is_dbcs_system();
int sys_status_line_hidden();
int sys_get_status_line_rows();
int sys_release_paint_context();
void sys_invalidate_rect(int left, int top, int width, int height);
int sys_get_os_version();
int sys_default_font_index();
void sys_noop_command_hook(const char* program);
void sys_command_hook();
void sys_stop_hook();
void sys_start_hook();
void sys_start_hook2();
void sys_session_start_hook();
int sys_mode_change_hook(int mode);
void sys_funcbar_hook(int x, int top, int width, int height, const char* label, int state);
void sys_funcbar_hook2();
void sys_hotspot_idle_hook();
void sys_host_data_hook(const char* data, int length);
void sys_shutdown_hook();
