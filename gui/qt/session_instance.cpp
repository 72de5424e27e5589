#include "gui/qt/session_instance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSplashScreen>

#include <climits>
#include <cstring>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "display/cell_render.h"
#include "display/display_bracket.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "display/status_line.h"
#include "settings/translation.h"
#include "display/window_layout.h"
#include "display/window_services.h"
#include "emulations/ansi_actions.h"
#include "engine/screen_update.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_io.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "engine/terminal_ids.h"
#include "gui/qt/gui_hooks.h"
#include "msl/msl_hooks.h"
#include "gui/qt/main_window.h"
#include "settings/indfile_settings.h"
#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "transfer/printer_control_strings.h"

namespace {

// ---- Data.

// Terminal modes read at the start.
constexpr Term_Mode_Type kModeTapdeckShown = 124;

// The menu command whose check mark follows the online mode.
constexpr int kMenuCommandOnline = CMD_ON_LINE;
// The tool-bar mode the window starts with.
constexpr int kToolbarModeAtStart = 3;

constexpr std::size_t kPathSize = 1024;

std::vector<std::string> arguments;

void resetArguments() { arguments.clear(); }

const ProcessStateReset resetProgramArguments{&resetArguments};

bool needsQuotes(const std::string& argument) {
    return !argument.empty() && argument[0] != '"' &&
           argument.find_first_of(" \t") != std::string::npos;
}

void recordApplicationPaths() {
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder))
        folder[0] = 0;
    const std::string name = arguments.empty() ? std::string() : arguments[0];
    const QByteArray path = QCoreApplication::instance()
                                ? QCoreApplication::applicationFilePath().toLocal8Bit()
                                : QByteArray(name.c_str());
    sys_set_app_paths(folder, name.c_str(), path.constData());
}

// Every step of the start that failed ends here: what was made goes again.
bool giveUp(bool emulatorMade) {
    if (emulatorMade) {
        destroy_emulator();
        display_free_pens();
    }
    set_screen_frozen(false);
    sys_free_color_objects();
    detach_session_table();
    return false;
}

void placeByGeometryFile() {
    // The file holds script lines; the first start has none yet. Without a script runner its
    // placement lines are read here.
    if (!file_exists(WINDOW_GEOMETRY_FILE))
        return;
    if (hook::script_run_file.is_set())
        hook::script_run_file(WINDOW_GEOMETRY_FILE, 3, nullptr, nullptr);
    else
        run_window_geometry_file(WINDOW_GEOMETRY_FILE);
}

// The first layout of the window, in one display bracket.
void layOutFirstTime(Session* session) {
    sys_display_start_put_text();
    sys_set_repaint_all();
    sys_recompute_layout(sys_get_window_handle());
    sys_set_vscroll_pos(0);
    sys_set_hscroll_pos(0);
    sys_layout_scroll_bars(sys_get_window_handle());
    set_screen_frozen(false);
    sync_column_mode();
    end_screen_update();
    update_connection_menu_state(session);
    hook::update_edit_menu_checks();
    hook::update_view_menu_texts();
    hook::update_script_recording_menu();
    refresh_screen();
    status_refresh();
    session_set_status_refresh(session, 0);
    sys_display_end_put_text();
}

}  // namespace

void setProgramArguments(int argc, char** argv) {
    arguments.clear();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        arguments.emplace_back(argv[i]);
}

const std::vector<std::string>& programArguments() { return arguments; }

bool joinCommandLine(char* buffer, int capacity) {
    recordApplicationPaths();
    if (!buffer)
        return false;
    buffer[0] = 0;
    if (arguments.size() < 2 || capacity <= 0)
        return true;
    std::string line;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1)
            line += ' ';
        if (needsQuotes(arguments[i]))
            line += '"' + arguments[i] + '"';
        else
            line += arguments[i];
    }
    if (line.size() > static_cast<std::size_t>(capacity))
        return false;
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return true;
}

bool startSessionInstance(Melvoro* window, QSplashScreen* splash) {
    sys_create_color_objects();
    attach_session_table();
    if (!has_free_session_slot()) {
        error_box(trToBuffer(MAX_SESSIONS_TEXT));
        return giveUp(false);
    }
    set_screen_frozen(true);
    hook::ascii_set_send_folder("");

    char line[COMMAND_LINE_MAX + 1];
    if (!joinCommandLine(line, COMMAND_LINE_MAX)) {
        error_box(trToBuffer(COMMAND_LINE_TOO_LONG_TEXT));
        return giveUp(false);
    }
    char optionsFile[kPathSize];
    if (make_application_file_name(optionsFile, nullptr, OPTIONS_FILE_NAME, nullptr))
        read_options_file(optionsFile);
    parse_command_line(line);
    const InitialGeometry geometry = get_initial_window_geometry();
    // A position off every screen (a command line's -x 99999999999) leaves the window where the
    // window system puts it.
    int width = geometry.width;
    int height = geometry.height;
    window_clamp_min_size(nullptr, &width, &height);
    if (window_position_fits(geometry.x, geometry.y, width, height))
        window->move(geometry.x, geometry.y);
    window->resize(geometry.width, geometry.height);

    if (!create_emulator()) {
        error_box(NO_MEMORY_TEXT);
        return giveUp(true);
    }
    indfile_set_defaults();
    prt_clear_strings();
    display_create_pens();
    reset_page_cursors();
    if (!sys_claim_session_index(static_cast<int>(getpid())))
        return giveUp(true);
    hook::sys_set_toolbar_mode(kToolbarModeAtStart);
    start_emulator();
    init_session_setup("", 0);
    // The engine reads and writes the host through the session.
    set_host_io(session_host_io(get_current_session()));

    if (!is_window_geometry_applied() && regular_file_exists(WINDOW_GEOMETRY_FILE))
        placeByGeometryFile();
    if (!is_window_geometry_applied()) {
        // The placement saved by the last instance may be a maximized one.
        if (geometry.maximized)
            window->showMaximized();
        else
            window->show();
    }
    Session* session = get_current_session();
    update_session_title(session);
    report_session_table_refusal();
    hook::sys_check_menu_item(kMenuCommandOnline, is_term_mode_on(TM_TERMINAL_ONLINE));
    hook::sys_update_font_menu();
    hook::sys_update_view_menu();
    if (splash && signal_all_sessions() == 1)
        splash->show();
    layOutFirstTime(session);
    build_setup_option_lists();
    hook::update_all_menu_states();
    if (is_term_mode_on(kModeTapdeckShown))
        hook::showTapdeck();
    return true;
}
