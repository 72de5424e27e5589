#include "gui/qt/command_dispatcher.h"

#include <string>

#include "comm/comm_hooks.h"
#include "comm/connection_params.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/message_box.h"
#include "display/translation.h"
#include "display/window_services.h"
#include "engine/engine_hooks.h"
#include "gui/qt/gui_hooks.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "settings/utf8_cut.h"

namespace {

// ---- Data.

// Terminal modes of the exit check and the after-connect step.
constexpr int kModeEmulationClass = 90;
constexpr int kModeCloseSessionOnExit = 109;
constexpr int kModeScreenRefresh = 112;
constexpr int kModeSaveSetupOnExit = 181;
constexpr int kModeAskBeforeSaving = 182;

constexpr int kClassDataGeneral = 4;
constexpr int kSerialFlowParameter = CP_FLOW_CONTROL;
constexpr int kScriptFileMode = 3;

// The session title's share of the question, in bytes.
constexpr std::size_t kTitleCapacity = 100;
constexpr int kQuestionMax = 199;

bool modeOn(int mode) {
    const int value = hook::get_term_mode(mode);
    return value == 1 || value == 3;
}

// The text with its first "%s" replaced by value, cut between characters to max bytes. Nothing
// else in the text (which may come from a catalogue) is taken as a format.
std::string fillIn(const char* format, const char* value, int max) {
    std::string text = format ? format : "";
    const std::string::size_type at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value ? value : "");
    text.resize(static_cast<std::size_t>(utf8_cut(text.c_str(), max)));
    return text;
}

bool askToCloseActiveSession(Session* session) {
    char title[kTitleCapacity + 1];
    build_session_title(session, title, sizeof title);
    const std::string question = fillIn(trToBuffer(SESSION_ACTIVE_EXIT_TEXT), title, kQuestionMax);
    return ask_yes_no_stop(question.c_str()) == IDYES;
}

// 1 allow, 0 refuse.
int askToSaveSetup() {
    const std::string question =
        fillIn(trToBuffer(SAVE_SETUP_ON_EXIT_TEXT), get_setup_file_name(), kQuestionMax);
    switch (ask_yes_no(question.c_str(), true)) {
        case IDYES:
            save_setup_file(get_setup_file_name());
            return 1;
        case IDNO:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int main_window_command(const void* window, int command) {
    // Ticks that run under a command's boxes and dialogs leave the host alone.
    IdleNestingGuard guard;
    hook::restart_inactivity_timer();
    switch (command) {
        case MENU_COMMAND_EXIT:
            if (!confirm_exit())
                return 0;
            sys_close_main_window(window);
            return 1;
        default:
            return 1;
    }
}

int confirm_exit() {
    Session* session = get_current_session();
    const bool connected = is_session_connected(session);
    if (sys_get_ehllapi_attached() && connected) {
        hook::ehllapi_note_close_request(1);
        return 0;
    }
    if (sys_get_session_started()) {
        if (ask_yes_no_stop(trToBuffer(CONNECTING_EXIT_TEXT)) == IDYES)
            session_type_hook(session);
        return 0;
    }
    if (!modeOn(kModeCloseSessionOnExit) && hook::ibm_3270_response_time() == 0 && connected &&
        !askToCloseActiveSession(session))
        return 0;
    if (!is_setup_modified())
        return 1;
    if (modeOn(kModeAskBeforeSaving))
        return askToSaveSetup();
    if (modeOn(kModeSaveSetupOnExit) && may_save_setup_unasked())
        save_setup_file(get_setup_file_name());
    return 1;
}

void after_connect(int load_setup) {
    Session* session = get_current_session();
    hook::reset_term_mode(kModeScreenRefresh);
    if (!is_session_connected(session))
        return;
    hook::record_connection_preamble();
    serial_line_after_connect();
    const char* phone = get_session_string(session, CS_PHONE_NUMBER);
    if (get_session_param(session, CP_COMM_TYPE) == COMM_COM && phone && *phone) {
        const std::string dial = "ATDT" + std::string(phone) + "\r";
        session_write_string(session, dial.c_str(), 0);
    }
    const char* setup = get_session_string(session, CS_TERMINAL_SETUP_FILE);
    if (load_setup && setup && *setup) {
        hook::sys_display_start_put_text();
        load_setup_file(setup, LOAD_SETUP_NO_CONNECTIONS);
        hook::sys_display_end_put_text();
    }
    const char* login = get_session_string(session, CS_LOGIN_COMMAND_FILE);
    if (login && *login) {
        const std::string quoted = "\"" + std::string(login) + "\"";
        hook::script_run_file(quoted.c_str(), kScriptFileMode, nullptr, nullptr);
    }
}

void serial_line_after_connect() {
    Session* session = get_current_session();
    if (!is_session_connected(session) || get_session_param(session, CP_COMM_TYPE) != COMM_COM ||
        get_session_param(session, kSerialFlowParameter) != 1)
        return;
    const bool notDataGeneral = hook::get_term_mode(kModeEmulationClass) != kClassDataGeneral;
    hook::session_serial_flow_hook(session, notDataGeneral);
}

void installCommandDispatcher() {
    hook::main_window_command.install(&main_window_command);
    hook::confirm_exit.install(&confirm_exit);
    hook::after_connect.install(&after_connect);
    hook::serial_line_after_connect.install(&serial_line_after_connect);
}
