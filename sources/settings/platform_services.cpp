#include "settings/platform_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/message_box.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"

namespace {

constexpr int PLATFORM_OS_VERSION = 7;
constexpr int NO_FONT_INDEX = -1;
constexpr const char* DESKTOP_OPENER = "xdg-open";

struct AppPaths {
    std::string start_folder;
    std::string program_name;
    std::string program_path;
};
AppPaths app_paths;

void reset_app_paths() { app_paths = AppPaths(); }

const ProcessStateReset reset_app_paths_state{&reset_app_paths};

bool fits(const char* path) { return path && std::strlen(path) <= APP_PATH_MAX; }

bool is_executable_file(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The executable file a program name stands for: itself when it holds a "/", else the first
// match along PATH. Empty when there is none.
std::string find_program(const char* name) {
    if (!name || !*name)
        return std::string();
    if (std::strchr(name, '/'))
        return is_executable_file(name) ? std::string(name) : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::string::size_type start = 0;
    while (start <= dirs.size()) {
        std::string::size_type end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_executable_file(candidate))
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// Starts program with at most one argument in a process that this one never waits for: the
// middle child exits at once and is reaped here, the grandchild runs on in a session of its
// own. Everything is prepared before fork; after it only async-signal-safe calls run. True when
// the program's process was made.
bool spawn_detached(const std::string& program, const char* argument, const char* folder) {
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument),
                          nullptr};
    pid_t middle = fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        pid_t child = fork();
        if (child == 0) {
            setsid();
            if (folder && *folder && chdir(folder) != 0) {
                // Stays in the current folder: the program still starts.
            }
            // The session's sockets and pipes are no business of the new process.
            close_range(3, ~0u, 0);
            execv(argv[0], argv);
            _exit(127);
        }
        _exit(child < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void sys_set_app_paths(const char* start_folder, const char* program_name,
                       const char* program_path) {
    if (!fits(start_folder) || !fits(program_name) || !fits(program_path)) {
        reset_app_paths();
        return;
    }
    app_paths.start_folder = start_folder;
    app_paths.program_name = program_name;
    app_paths.program_path = program_path;
}

const char* sys_get_start_folder() { return app_paths.start_folder.c_str(); }

const char* sys_get_program_name() { return app_paths.program_name.c_str(); }

const char* sys_get_program_path() { return app_paths.program_path.c_str(); }

QString sys_get_app_folder() { return QString::fromLocal8Bit(getInstallDir()); }

bool sys_start_new_instance() {
    const std::string& path = app_paths.program_path;
    if (path.empty())
        return false;
    // realpath makes the path absolute and follows links to the file they name.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved) || !is_executable_file(resolved))
        return false;
    return spawn_detached(resolved, nullptr, app_paths.start_folder.c_str());
}

void sys_open_help_document(const char*) {
    std::string guide = std::string(getInstallDir()) + USERS_GUIDE_FILE;
    struct stat st;
    bool have_guide = ::stat(guide.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string viewer = find_program(std::getenv("BROWSER"));
    if (viewer.empty())
        viewer = find_program(DESKTOP_OPENER);
    if (!have_guide || viewer.empty() || !spawn_detached(viewer, guide.c_str(), nullptr))
        notice_box(USERS_GUIDE_NOTICE);
}

void sys_open_script_help() { sys_open_help_document("MSL_Online.htm"); }

void sys_open_help_index() { sys_open_help_document("Index.htm"); }

// ---- Constant answers and empty entry points.

int sys_init() { return 1; }
int sys_init_hook() { return 1; }
void sys_term() {}
void sys_term_hook() {}
intptr_t sys_get_instance_handle() { return 0; }
const void* sys_get_window_handle() { return nullptr; }
const void* sys_get_help_window() { return nullptr; }
int sys_is_dbcs_system() { return 0; }
int sys_status_line_hidden() { return 0; }
int sys_get_status_line_rows() { return 0; }
int sys_release_paint_context() { return 0; }
void sys_invalidate_rect(int, int, int, int) {}
int sys_get_os_version() { return PLATFORM_OS_VERSION; }
int sys_default_font_index() { return NO_FONT_INDEX; }
void sys_noop_command_hook(const char*) {}
void sys_command_hook() {}
void sys_stop_hook() {}
void sys_start_hook() {}
void sys_start_hook2() {}
void sys_session_start_hook() {}
int sys_mode_change_hook(int) { return 0; }
void sys_funcbar_hook(int, int, int, int, const char*, int) {}
void sys_funcbar_hook2() {}
void sys_hotspot_idle_hook() {}
void sys_host_data_hook(const char*, int) {}
void sys_shutdown_hook() {}
