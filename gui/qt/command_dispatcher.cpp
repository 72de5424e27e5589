/*
 * Carries out the numbered commands of the main window and keeps menu texts, check marks and
 * enabled states in step with the terminal modes. main_window_command is the entry: a switch sends
 * the number to a window slot, a dialog, a helper here or a core hook. The terminal modes are the
 * main shared state, so a command changes a mode first and then calls the update function that
 * reads it back. confirm_exit and after_connect hold the ordered steps around closing and
 * connecting. installCommandDispatcher puts these functions into the hook slots through which
 * other code calls them.
 */
#include "gui/qt/command_dispatcher.h"

#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/local_functions.h"
#include "settings/file_utils.h"
#include "settings/message_box.h"
#include "display/copy_paste.h"
#include "display/mouse_actions.h"
#include "display/selection.h"
#include "settings/translation.h"
#include "display/window_services.h"
#include "emulations/emulations_hooks.h"
#include "emulations/print_actions.h"
#include "engine/engine_hooks.h"
#include "gui/qt/gui_hooks.h"
#include "msl/msl_hooks.h"
#include "msl/script_recording.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/process_state.h"
#include "settings/setup_file.h"
#include "settings/utf8_cut.h"
#include "comm/trace.h"
#include "display/display_bracket.h"
#include "settings/platform_services.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "engine/screen_update.h"
#include "engine/repaint.h"
#include "engine/screen_text.h"
#include "engine/term_modes.h"
#include "gui/qt/forms.h"
#include "gui/qt/function_buttons.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "gui/qt/widgets.h"
#include "settings/initial_values.h"

#include <QAction>
#include <cstdlib>

namespace {

// ---- Data.

// Terminal modes of the exit check and the after-connect step.
constexpr int kModeEmulationClass = 90;
constexpr int kModeCloseSessionOnExit = 109;
constexpr int kModeScreenRefresh = 112;
constexpr int kModeSaveSetupOnExit = 181;
constexpr int kModeAskBeforeSaving = 182;

// Values of mode 90 that change what a command does; kHebrewEdition below belongs to another scale
// and is compared with get_edition_code().
constexpr int kClassDataGeneral = 4;
constexpr int kClass3270 = 10;
constexpr int kClass5250 = 11;
constexpr int kHebrewEdition = 0;

constexpr Term_Mode_Type kModeHoldScreen = 75;
constexpr Term_Mode_Type kModeRightToLeftScreen = 76;
constexpr Term_Mode_Type kModeScreenDirection = 77;
constexpr Term_Mode_Type kModeRightToLeftTyping = 78;
constexpr Term_Mode_Type kModeCopyRightToLeft = 79;
constexpr Term_Mode_Type kModeSmartCopy = 80;
constexpr Term_Mode_Type kModeCopyCheck129 = 81;
constexpr Term_Mode_Type kModeOnline = 85;
constexpr Term_Mode_Type kModePrintFormFeed = 61;
constexpr Term_Mode_Type kModeTrace = 101;
constexpr Term_Mode_Type kModeAsciiReceive = 102;
constexpr Term_Mode_Type kModeAsciiSend = 103;
constexpr Term_Mode_Type kModeRecording = 104;
constexpr Term_Mode_Type kModeRecordingPaused = 105;
constexpr Term_Mode_Type kModeConnectionState = 106;
constexpr Term_Mode_Type kModeAutomaticCopy = 118;
constexpr Term_Mode_Type kModeHideButtons = 120;
constexpr Term_Mode_Type kModeHideStatusBar = 121;
constexpr Term_Mode_Type kModeHideToolBar = 122;
constexpr Term_Mode_Type kModeTapdeckShown = 124;
constexpr Term_Mode_Type kModeIbmPrinterSession = 166;
constexpr Term_Mode_Type kModeLanguage = 184;

// A menu item number, not a mode: update_edit_menu_checks gives this item its check mark from mode
// 81.
constexpr int kCheckCommand129 = 129;

// Notices and questions of the commands.
constexpr const char* kAlreadyConnected = "Already Connected";
constexpr const char* kNotConnected = "Not Connected";
constexpr const char* kCanNotModify = "Can Not Modify Current Connection";
constexpr const char* kCanNotReset = "Can Not Reset Current Connection";
constexpr const char* kCloseSession = "Do you want to close session?";
constexpr const char* kEndOfTransfer = "End of %s file transfer";
constexpr const char* kNo5250Transfer =
    "No file transfer capability is available when using Melvoro 5250 emulation";
constexpr const char* kNoTraceFile = "Can not open trace file";
constexpr const char* kNoCaptureFile = "Can not open capture file";
constexpr const char* kReceiveWhileSending = "Can not receive while sending a file";
constexpr const char* kSendWhileReceiving = "Can not send while receiving a file";
constexpr const char* kAlreadySending = "Already sending an ascii file";
constexpr const char* kCanNotOpenFile = "Can not open file";
constexpr const char* kSaveSetupText = "The terminal setup has changed. Save settings (file %s)?";
constexpr const char* kEhllapiHoldsText =
    "An EHLLAPI client holds this session; it has been asked to release it.";
constexpr const char* kEhllapiCloseAnywayText =
    "An EHLLAPI client still holds this session. Close anyway?";

// Whether the close request has been passed to the EHLLAPI client since it attached.
bool closeRequestNoted = false;
// The check mark of command 302; nothing else reads it.
bool command302Flag = false;
bool captureOn = false;

// Puts the static flags back to their initial values. A new static flag in this namespace needs a
// line here too, or it would outlive a reset of the process state.
void resetDispatcherState() {
    closeRequestNoted = false;
    command302Flag = false;
    captureOn = false;
}

const ProcessStateReset resetCommandDispatcher{&resetDispatcherState};

// May answer null, so callers test the result before they use the window.
Melvoro* mainWindow() { return sys_get_main_window(); }

// Takes the untranslated text: the translation happens here, so a caller must not pass one that is
// already translated.
void notice(const char* text) { notice_box(trToBuffer(text)); }

bool connectedNow() { return is_session_connected(get_current_session()); }

int emulationClass() { return hook::get_term_mode(kModeEmulationClass); }

// Runs fn between the start and end calls of a display update. A return inside fn leaves only fn,
// so the closing call still follows and the two stay paired.
template <typename Fn>
void bracketed(Fn fn) {
    sys_display_start_put_text();
    fn();
    sys_display_end_put_text();
}

// For modes that belong to the setup: the mark makes confirm_exit and askToSaveChangedSetup see a
// change to save. Commands 'hold screen', 'on line' and 'pause recording' call toggle_term_mode
// directly and leave the mark alone.
void toggleModeAndMark(Term_Mode_Type mode) {
    toggle_term_mode(mode);
    set_setup_modified(true);
}

constexpr int kSerialFlowParameter = CP_FLOW_CONTROL;
constexpr int kScriptFileMode = 3;

// The session title's share of the question, in bytes.
constexpr std::size_t kTitleCapacity = 100;
// Limit in bytes for a filled-in question or status text, not counting the terminating zero.
constexpr int kQuestionMax = 199;

// A mode counts as on for the values 1 and 3 only. With the value 2 this answers false, while the
// plain non-zero tests used for modes such as 101 and 102 would answer true, so the two kinds of
// test cannot be exchanged.
bool modeOn(int mode) {
    const int value = hook::get_term_mode(mode);
    return value == 1 || value == 3;
}

// The text with its first "%s" replaced by value, cut between characters to max bytes. Nothing
// else in the text (which may come from a catalogue) is taken as a format.
std::string fillIn(const char* format, const char* value, int max) {
    std::string text = format ? format : "";
    // Only the first "%s" is looked for, and the inserted value is not searched again, so a file
    // name or title that contains "%s" stays as it is. For "End of %s file transfer" and "ASCII"
    // the place is 7, and the 23 bytes become 26.
    const std::string::size_type at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value ? value : "");
    // The cut comes after the replacement, so max limits the whole text: a long value can push the
    // end of the sentence out.
    text.resize(static_cast<std::size_t>(utf8_cut(text.c_str(), max)));
    return text;
}

// Answers true only for Yes; a box closed in some other way keeps the session.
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
            // A failed save has said so; the window stays with its changes.
            return save_setup_file(get_setup_file_name()) ? 1 : 0;
        case IDNO:
            // No allows the exit and leaves the file as it is; the changes are given up with the
            // window.
            return 1;
        // Cancel, or a box closed without a button, refuses the exit.
        default:
            return 0;
    }
}


// Command 100 and the setup commands of the window: 1 when the command may go on (nothing to
// save, saved, or No), 0 on Cancel or when the save failed.
int askToSaveChangedSetup() {
    // With no change there is no question, and the caller goes straight on.
    if (!is_setup_modified())
        return 1;
    const std::string question =
        fillIn(trToBuffer(kSaveSetupText), get_setup_file_name(), kQuestionMax);
    switch (ask_yes_no(question.c_str(), true)) {
        case IDYES:
            return save_setup_file(get_setup_file_name()) ? 1 : 0;
        case IDNO:
            return 1;
        default:
            return 0;
    }
}

// Mode 101 decides the direction. Starting opens the trace, then the TCP/IP log, then the capture
// file; the trace and the capture must both start, the log may fail. The menu text is refreshed
// last on both successful paths, because it is read from the mode.
void toggleTrace() {
    if (hook::get_term_mode(kModeTrace)) {
        stop_trace();
        show_capture_end();
        clear_capture_keys();
        update_trace_menu_text();
        return;
    }
    if (!start_trace()) {
        notice(kNoTraceFile);
        return;
    }
    enable_capture_send();
    // A log that does not start is closed again and the trace goes on without it.
    if (!start_tcpip_log())
        stop_tcpip_log();
    // The capture keys are switched by a toggle, so their state is tested first; an unconditional
    // call would turn them off when they were already on.
    if (start_capture_file()) {
        if (!is_capture_keys_on())
            toggle_capture_keys();
        update_trace_menu_text();
        return;
    }
    // Nothing is left open when the capture cannot start.
    stop_trace();
    stop_tcpip_log();
    if (!captureOn)
        notice(kNoCaptureFile);
}

// The mode must change before the refresh, since update_view_menu_texts reads it to choose the
// text and to hide or show the bar.
void toggleBar(Term_Mode_Type mode) {
    toggleModeAndMark(mode);
    update_view_menu_texts();
    refresh_window();
}

void endOfTextTransfer() {
    status_set_message(fillIn(trToBuffer(kEndOfTransfer), "ASCII", kQuestionMax).c_str());
}

// Refuses when a session is active or connected. The dialog's answer is not needed: after_connect
// tests the connection itself and does almost nothing when the user cancelled or the connect
// failed.
void connectWithDialog() {
    if (hook::sys_get_session_active() || connectedNow()) {
        notice(kAlreadyConnected);
        return;
    }
    openMainWindowDialog(nullptr, 26);
    after_connect(1);
}

// Only a connected serial session can be modified. After an accepted dialog the flow-control step
// runs again, as it does after a connect, because the line's parameters may have changed.
void modifyConnection() {
    Session* session = get_current_session();
    if (!is_session_connected(session)) {
        notice(kNotConnected);
    } else if (!is_serial_session(session)) {
        notice(kCanNotModify);
    } else if (openMainWindowDialog(nullptr, DLG_MODIFY_CONNECTION)) {
        serial_line_after_connect();
    }
}

// The session-active flag refuses here as "Not Connected" and in connectWithDialog as "Already
// Connected", so neither command acts while it is set.
void disconnectAsked() {
    Session* session = get_current_session();
    if (hook::sys_get_session_active() || !is_session_connected(session)) {
        notice(kNotConnected);
        return;
    }
    if (ask_yes_no_stop(trToBuffer(kCloseSession)) != IDYES)
        return;
    session_disconnect(session);
    // The connection is tested again after the disconnect: the close is recorded and mode 106
    // reset only when the session has really gone.
    if (!is_session_connected(session)) {
        hook::record_session_close();
        hook::reset_term_mode(kModeConnectionState);
    }
}

// Closes a serial line and opens it again with the same session object. Other kinds of session are
// refused before anything is closed, so they keep their connection.
void resetCommunication() {
    Session* session = get_current_session();
    if (!is_session_connected(session)) {
        notice(kNotConnected);
        return;
    }
    if (!is_serial_session(session)) {
        notice(kCanNotReset);
        return;
    }
    session_disconnect(session);
    session_connect(session, 0);
    // The reopened line needs its flow-control step again; when it does not come back, mode 106 is
    // reset so that it no longer stands for a connection.
    if (is_session_connected(session))
        serial_line_after_connect();
    else
        hook::reset_term_mode(kModeConnectionState);
}

// Commands 159 to 162.
void lineSignal(int command) {
    Session* session = get_current_session();
    if (!is_session_connected(session)) {
        notice(kNotConnected);
        return;
    }
    // The command number carries both the line and the level. CMD_CLEAR_DTR takes the first branch
    // and passes 0; CMD_SET_RTS takes the second and passes 1. A number other than these four
    // would be treated as clearing RTS.
    if (command == CMD_SET_DTR || command == CMD_CLEAR_DTR)
        session_set_dtr(session, command == CMD_SET_DTR ? 1 : 0);
    else
        session_set_rts(session, command == CMD_SET_RTS ? 1 : 0);
}

// Sets the flag that CMD_PRINT_SCREEN clears, so the last print command decides its value. Mode
// 61, when not zero, is passed on as true to the call that fetches the text.
void printSelection() {
    selection_state().print_selection = true;
    const std::vector<int32_t> text = hook::sel_get_text(hook::get_term_mode(kModePrintFormFeed) != 0);
    // An empty selection prints nothing, and no block of length 0 reaches the printer.
    if (!text.empty())
        hook::printer_print_block(text.data(), static_cast<int>(text.size()));
}

// Commands 207 and 217 outside an ASCII receive: false when the class allows no transfer.
bool transferClassAllows() {
    // Class 5250 tells the user why nothing happens, class 3270 refuses silently, and the other
    // classes may transfer.
    switch (emulationClass()) {
        case kClass5250:
            error_box(trToBuffer(kNo5250Transfer));
            return false;
        case kClass3270:
            return false;
        default:
            return true;
    }
}

// One command for both directions: a running receive is stopped without a question, otherwise the
// user is asked for a file and a receive starts.
void receiveAsciiToggle(const void* window) {
    if (hook::get_term_mode(kModeAsciiReceive)) {
        stop_ascii_receive();
        return;
    }
    const char* name = sys_start_file_transfer(window, TRANSFER_ASCII, nullptr, true);
    if (!name)
        return;
    // The name is copied at once, so that the calls that follow cannot change it under the
    // receive.
    const std::string file = name;
    // The protocol is read back after the file prompt because it need not be the one passed in:
    // ASCII was asked for, and binary is accepted as well. Another protocol starts nothing here.
    const int protocol = sys_get_transfer_protocol();
    if (protocol == TRANSFER_ASCII || protocol == TRANSFER_BINARY)
        ascii_receive_file(file.c_str(), 1, 0, protocol == TRANSFER_BINARY ? 1 : 0);
}

// Does not mark the setup as changed; of the language commands only CMD_LANGUAGE_3 adds that
// itself.
void setLanguage(int language) {
    hook::set_term_mode_value(kModeLanguage, language);
}

void setTerminalLanguage(int command) {
    switch (command) {
        case CMD_HEBREW_TYPING:
            hook::kbd_set_hebrew_mode(1);
            break;
        case CMD_LANGUAGE_3:
            setLanguage(3);
            set_setup_modified(true);
            break;
        case CMD_ENGLISH:
            // In the Hebrew edition English means leaving the Hebrew keyboard mode, and mode 184
            // stays as it is. In other editions it selects language 1.
            if (get_edition_code() == kHebrewEdition)
                hook::kbd_set_hebrew_mode(0);
            else
                setLanguage(1);
            break;
        // Relies on the command numbers running on without a gap and in the order of the
        // languages: command 286 gives 286 - 283 + 4 = 7. A number below 283 that reached this
        // branch would give a language below 4.
        default:
            // 283 French .. 289 Greek: languages 4 .. 10.
            setLanguage(command - CMD_FRENCH + 4);
            break;
    }
}

// Does nothing while there is no main window, so a command that arrives early or late is dropped
// quietly.
void runWindowSlot(void (Melvoro::*slot)()) {
    if (Melvoro* w = mainWindow())
        (w->*slot)();
}

}  // namespace

// Answers 1 for a command that was handled, and also for an unknown number; 0 is kept for an exit
// that confirm_exit refused. The window argument is passed on to the dialogs, file prompts and the
// close call.
int main_window_command(const void* window, int command) {
    // Ticks that run under a command's boxes and dialogs leave the host alone.
    IdleNestingGuard guard;
    // Runs before the switch, so every command counts as activity, even one that then does nothing
    // or is refused.
    hook::restart_inactivity_timer();
    switch (command) {
        case CMD_CLOSE_PRINT_QUEUE: hook::printer_close_job(); break;
        case CMD_NEW_SETUP:
            // The defaults overwrite the current setup, so a changed one is offered for saving
            // first; Cancel or a failed save leaves everything as it was.
            if (askToSaveChangedSetup())
                bracketed([] { reset_setup_to_defaults(); });
            break;
        case CMD_OPEN_SETUP: runWindowSlot(&Melvoro::slotFileOpenTerminalSetup); break;
        case CMD_SAVE_SETUP: save_setup_file(get_setup_file_name()); break;
        case CMD_SAVE_SETUP_AS: runWindowSlot(&Melvoro::slotFileSaveAs); break;
        case CMD_PRINT_SCREEN:
            // Must be set before the call, which prints the screen or the selection; an earlier
            // CMD_PRINT_SELECTION has left the flag true.
            selection_state().print_selection = false;
            hook::print_screen_or_selection();
            break;
        case CMD_PRINT_SELECTION: printSelection(); break;
        case CMD_PRINT_SETUP: runWindowSlot(&Melvoro::slotFilePrintSetup); break;
        case CMD_AUTO_PRINT: hook::toggle_auto_print(); break;
        case CMD_FORM_FEED: hook::print_form_feed(); break;
        case CMD_LINE_FEED: hook::print_line_feed(); break;
        case CMD_NEW_WINDOW: sys_start_new_instance(); break;
        case CMD_EXIT:
            // All questions are asked before the window is closed. On a refusal nothing is closed
            // and the caller sees 0.
            if (!confirm_exit())
                return 0;
            sys_close_main_window(window);
            return 1;
        case CMD_OPEN_KEYBOARD_FILE: runWindowSlot(&Melvoro::slotOpenKeyboardFile); break;
        case CMD_SAVE_KEYBOARD_FILE: runWindowSlot(&Melvoro::slotSaveKeyboardFile); break;
        case CMD_DIALOG_59: openMainWindowDialog(window, 59); break;
        case CMD_SELECT_SCREEN: bracketed([] { hook::sel_select_all(); }); break;
        case CMD_CLEAR_SCREEN: bracketed([] { hook::clear_screen(); }); break;
        case CMD_REVERSE_SCREEN: reverse_screen_direction(); break;
        case CMD_COPY: hook::sel_copy_to_clipboard(1); break;
        case CMD_PASTE: hook::paste_text(0, 1); break;
        case CMD_COPY_TO_FILE: runWindowSlot(&Melvoro::slotEditCopyToFile); break;
        case CMD_AUTOMATIC_COPY:
        case CMD_COPY_RIGHT_TO_LEFT:
        case CMD_SMART_COPY:
            toggleModeAndMark(command == CMD_AUTOMATIC_COPY     ? kModeAutomaticCopy
                              : command == CMD_COPY_RIGHT_TO_LEFT ? kModeCopyRightToLeft
                                                                  : kModeSmartCopy);
            update_edit_menu_checks();
            break;
        case CMD_CUT: hook::sel_copy_and_clear(1); break;
        // The bracket is empty on purpose: the start and end calls are the whole command.
        case CMD_UPDATE_SCREEN: bracketed([] {}); break;
        case CMD_CLEAR_HISTORY:
            bracketed([] {
                // The selection drag is ended and the view scrolled before the history is reset,
                // so that neither is still at work on lines that are about to go.
                hook::sel_end_drag();
                sys_scroll_to(7, 0);
                hook::history_reset();
            });
            break;
        case CMD_MULTI_SHEET_PASTE: hook::paste_text(1, 1); break;
        case CMD_TERMINAL_SETUP: openMainWindowDialog(window, DLG_TERMINAL_SETUP); break;
        case CMD_SYSTEM_FONTS: runWindowSlot(&Melvoro::slotTerminalSystemFonts); break;
        case CMD_MELVORO_FONTS: runWindowSlot(&Melvoro::slotTerminalMelvoroFonts); break;
        case CMD_RESET_TERMINAL:
            bracketed([] {
                // The setup file is loaded after the reset so that its values win over the reset
                // ones, and the screen is drawn once both are done.
                reset_terminal();
                load_setup_file(get_setup_file_name(), 1);
                refresh_screen();
            });
            break;
        case CMD_HOLD_SCREEN:
            // The command is ignored while hook::zm_is_active() answers true.
            if (!hook::zm_is_active())
                toggle_term_mode(kModeHoldScreen);
            break;
        case CMD_ON_LINE: toggle_term_mode(kModeOnline); break;
        case CMD_SSL_SETUP: openMainWindowDialog(window, DLG_SSL_SETUP); break;
        case CMD_CONNECT_DIALOG: runWindowSlot(&Melvoro::slotCommunicationConnect); break;
        case CMD_CONNECT: connectWithDialog(); break;
        case CMD_MODIFY_CONNECTION: modifyConnection(); break;
        case CMD_DISCONNECT: disconnectAsked(); break;
        case CMD_BREAK:
            if (connectedNow())
                session_send_break(get_current_session());
            else
                notice(kNotConnected);
            break;
        case CMD_SET_DTR:
        case CMD_CLEAR_DTR:
        case CMD_SET_RTS:
        case CMD_CLEAR_RTS: lineSignal(command); break;
        case CMD_RESET_COMMUNICATION: resetCommunication(); break;
        case CMD_PRINTER_CONNECTION: openMainWindowDialog(window, DLG_PRINTER_CONNECTION); break;
        case CMD_AUX_CONNECTION: openMainWindowDialog(window, DLG_AUX_CONNECTION); break;
        case CMD_KEYBOARD_MAP: openMainWindowDialog(window, DLG_KEYBOARD_MAP); break;
        case CMD_TAPDECK_SETUP: openMainWindowDialog(window, 45); break;
        case CMD_TRACE: toggleTrace(); break;
        case CMD_HIDE_BUTTONS: toggleBar(kModeHideButtons); break;
        case CMD_HIDE_STATUS_BAR: toggleBar(kModeHideStatusBar); break;
        case CMD_HIDE_TOOL_BAR: toggleBar(kModeHideToolBar); break;
        case CMD_TOGGLE_TAPDECK:
            toggleModeAndMark(kModeTapdeckShown);
            update_view_menu_texts();
            // Reads the mode after the toggle above, so the value is the new one: non-zero now
            // means the tapdeck has just been switched on.
            if (hook::get_term_mode(kModeTapdeckShown))
                hook::showTapdeck();
            else
                hook::hideTapdeck();
            break;
        case CMD_RUN_SCRIPT: runWindowSlot(&Melvoro::slotScriptRunScript); break;
        case CMD_STOP_SCRIPT: hook::script_request_stop(); break;
        case CMD_SCRIPT_RECORDING: hook::record_toggle(nullptr); break;
        case CMD_PAUSE_RECORDING:
            toggle_term_mode(kModeRecordingPaused);
            update_script_recording_menu();
            break;
        case CMD_SCRIPT_COMMAND: openMainWindowDialog(window, DLG_SCRIPT_COMMAND); break;
        case CMD_PLAY_RECORDING:
            // A recording still running is ended first, because record_toggle stops it in that
            // state; without the test the same call would start a new one.
            if (hook::get_term_mode(kModeRecording))
                hook::record_toggle(nullptr);
            hook::record_play();
            break;
        case CMD_SAVE_RECORDING: runWindowSlot(&Melvoro::slotScriptSaveRecordedScript); break;
        case CMD_DIALOG_19: openMainWindowDialog(window, 19); break;
        case CMD_SEND_ASCII:
            send_file_by_protocol(window, TRANSFER_ASCII);
            endOfTextTransfer();
            break;
        case CMD_SEND_KERMIT: send_file_by_protocol(window, TRANSFER_KERMIT); break;
        case CMD_SEND_XMODEM: send_file_by_protocol(window, TRANSFER_XMODEM); break;
        case CMD_SEND_YMODEM: send_file_by_protocol(window, TRANSFER_YMODEM); break;
        case CMD_SEND_ZMODEM: send_file_by_protocol(window, TRANSFER_ZMODEM); break;
        case CMD_SEND_INDFILE:
        case CMD_RECEIVE_INDFILE: {
            const int receive = command == CMD_RECEIVE_INDFILE ? 1 : 0;
            FormRequest request;
            request.receive = receive;
            // The form is asked first, and the transfer starts only when it was accepted. The same
            // receive value goes to both, so they agree on the direction.
            if (runForm(FormId::IndFile, request))
                sys_start_indfile_transfer(window, receive, 1);
            break;
        }
        case CMD_SEND_FILE:
            if (transferClassAllows())
                send_file_by_protocol(window, TRANSFER_ASCII);
            break;
        case CMD_RECEIVE_ASCII:
            receive_file_by_protocol(window, TRANSFER_ASCII);
            endOfTextTransfer();
            break;
        case CMD_RECEIVE_KERMIT: receive_file_by_protocol(window, TRANSFER_KERMIT); break;
        case CMD_RECEIVE_XMODEM: receive_file_by_protocol(window, TRANSFER_XMODEM); break;
        case CMD_RECEIVE_YMODEM: receive_file_by_protocol(window, TRANSFER_YMODEM); break;
        case CMD_RECEIVE_ZMODEM: receive_file_by_protocol(window, TRANSFER_ZMODEM); break;
        case CMD_RECEIVE_FILE:
            // The running receive is tested before the emulation class, so it can be stopped even
            // when the class has since become one that allows no transfer. The menu item reads
            // "Stop ..." in that state.
            if (hook::get_term_mode(kModeAsciiReceive))
                stop_ascii_receive();
            else if (transferClassAllows())
                receive_file_by_protocol(window, TRANSFER_ASCII);
            break;
        case CMD_HELP_CONTENTS: sys_open_help_index(); break;
        case CMD_ABOUT: openMainWindowDialog(window, DLG_ABOUT); break;
        case CMD_SCRIPT_HELP: sys_open_script_help(); break;
        case CMD_SEND_ASCII_FILE: {
            const char* name = sys_start_file_transfer(window, TRANSFER_ASCII, nullptr, false);
            if (!name)
                break;
            const std::string file = name;
            const int protocol = sys_get_transfer_protocol();
            if (protocol == TRANSFER_ASCII || protocol == TRANSFER_BINARY)
                ascii_send_file(file.c_str(), protocol == TRANSFER_BINARY ? 1 : 0);
            break;
        }
        case CMD_RECEIVE_ASCII_FILE: receiveAsciiToggle(window); break;
        case CMD_HEBREW_TYPING:
        case CMD_LANGUAGE_3:
        case CMD_ENGLISH:
        case CMD_FRENCH:
        case CMD_GERMAN:
        case CMD_LANGUAGE_6:
        case CMD_LANGUAGE_7:
        case CMD_ITALIAN:
        case CMD_SPANISH:
        case CMD_GREEK: setTerminalLanguage(command); break;
        case CMD_HOOK_297:
        case CMD_HOOK_298:
        case CMD_HOOK_299:
        case CMD_HOOK_300:
        case CMD_HOOK_301:
        case CMD_HOOK_304:
            // Nothing installs these; 301 stops here like the others.
            hook::menu_command_hook(window, command);
            break;
        case CMD_CHECK_302:
            // The flag is flipped first, so the check mark shows the new state.
            command302Flag = !command302Flag;
            hook::sys_check_menu_item(CMD_CHECK_302, command302Flag);
            break;
        default:
            // 117, 118 and 192 (file prompts that have no answer here), 218 to 220 and 224
            // (external programs) and 234 do nothing, as every number without an action.
            break;
    }
    return 1;
}

// Answers 1 when the window may close and 0 when it must stay. The session is settled first: an
// EHLLAPI client, a connect under way, then a live connection. Only after that comes the changed
// setup, so a user who keeps the session is not asked about saving.
int confirm_exit() {
    Session* session = get_current_session();
    const bool connected = is_session_connected(session);
    if (sys_get_ehllapi_attached() && connected) {
        // The client decides; the user is told, and may close anyway when asked again. The
        // notice waits for nobody: the client, and every other, is served while it stands, so
        // that it can release the session at once.
        if (!closeRequestNoted) {
            // Set before the notice goes up: a second close request that arrives while the notice
            // stands then gets the question instead of another notice. The first request is
            // refused in any case.
            closeRequestNoted = true;
            hook::ehllapi_note_close_request(1);
            notice_without_wait(trToBuffer(kEhllapiHoldsText));
            return 0;
        }
        // The client is told again on every further request, whatever the user then answers.
        hook::ehllapi_note_close_request(1);
        if (ask_yes_no_stop(trToBuffer(kEhllapiCloseAnywayText)) != IDYES)
            return 0;
    } else {
        // With no client, or no connection, the count starts afresh, so a client that attaches
        // later gets its own first notice.
        closeRequestNoted = false;
        // While a connect is under way the window stays for now whatever the answer; Yes also
        // calls session_type_hook for the session.
        if (sys_get_session_started()) {
            if (ask_yes_no_stop(trToBuffer(CONNECTING_EXIT_TEXT)) == IDYES)
                session_type_hook(session);
            return 0;
        }
        // The question comes only when all three hold: mode 109 is not on, the response time is 0
        // and the session is connected. With mode 109 at 1 a live session is closed without
        // asking; with 2 it counts as off and the user is asked.
        if (!modeOn(kModeCloseSessionOnExit) && hook::ibm_3270_response_time() == 0 &&
            connected && !askToCloseActiveSession(session))
            return 0;
    }
    if (!is_setup_modified())
        return 1;
    // Asking goes before saving unasked, so with modes 181 and 182 both on the user still gets the
    // question.
    if (modeOn(kModeAskBeforeSaving))
        return askToSaveSetup();
    if (modeOn(kModeSaveSetupOnExit) && may_save_setup_unasked()) {
        if (save_setup_file(get_setup_file_name()))
            return 1;
        // The failed save has said why. A file that is refused stays refused (a keyboard file
        // that stopped at start, a full disk), so the user decides whether to leave without it
        // rather than finding the window that never closes.
        return askToSaveSetup();
    }
    // Reached with a changed setup when neither mode applies, or when unasked saving is not
    // allowed: the window closes and the changes are not saved.
    return 1;
}

// The steps after a connect, in a fixed order: preamble for the recording, serial line, dialling,
// setup file, login script. With load_setup 0 the session's setup file is left out and the rest
// still runs.
void after_connect(int load_setup) {
    Session* session = get_current_session();
    // Stands before the connection test, so mode 112 is reset after a failed or cancelled connect
    // too.
    hook::reset_term_mode(kModeScreenRefresh);
    if (!is_session_connected(session))
        return;
    hook::record_connection_preamble();
    serial_line_after_connect();
    const char* phone = get_session_string(session, CS_PHONE_NUMBER);
    // Dialling is for serial sessions with a phone number. "ATDT" is the modem command for tone
    // dialling, and the carriage return ends it: the number 555 sends the 8 bytes "ATDT555\r".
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
    // The login script comes after the setup file, so it runs with the terminal already set up for
    // this session.
    const char* login = get_session_string(session, CS_LOGIN_COMMAND_FILE);
    if (login && *login) {
        // The name goes on as one word of a run line, so it is quoted first. When no such word can
        // be made the result is empty and the script is not run.
        const std::string quoted = run_line_word(login);
        if (!quoted.empty())
            hook::script_run_file(quoted.c_str(), kScriptFileMode, nullptr, nullptr);
    }
}

// Does nothing unless the session is connected, is of type COMM_COM and has the flow parameter 1,
// so callers need not test the kind of session first.
void serial_line_after_connect() {
    Session* session = get_current_session();
    if (!is_session_connected(session) || get_session_param(session, CP_COMM_TYPE) != COMM_COM ||
        get_session_param(session, kSerialFlowParameter) != 1)
        return;
    // True for every emulation class but 4. The function that installCommandDispatcher puts into
    // this hook ignores the value.
    const bool notDataGeneral = hook::get_term_mode(kModeEmulationClass) != kClassDataGeneral;
    hook::session_serial_flow_hook(session, notDataGeneral);
}

// ---- Menu-state refreshers.

void update_connect_menu() {
    const bool connected = connectedNow();
    hook::sys_enable_menu_item(CMD_NEW_SETUP, !connected);
    hook::sys_enable_menu_item(CMD_OPEN_SETUP, !connected);
    if (hook::get_term_mode(kModeIbmPrinterSession))
        refresh_screen();
}

// The text follows the value of mode 102: 1 is a text receive, 2 a binary one, and other values
// give the normal item. Call it after the mode has changed.
void update_receive_menu_text() {
    const int state = hook::get_term_mode(kModeAsciiReceive);
    const char* text = state == 1   ? "Stop &Receiving Ascii File"
                       : state == 2 ? "Stop &Receiving Binary File"
                                    : "&Receive File...";
    hook::sys_set_menu_item_text(CMD_RECEIVE_FILE, text);
}

void update_trace_menu_text() {
    hook::sys_set_menu_item_text(CMD_TRACE,
                                 hook::get_term_mode(kModeTrace) ? "Stop &Trace" : "Start &Trace");
}

void update_view_menu_texts() {
    // These three modes say that a bar is hidden, so the text offers the opposite: with mode 120
    // at 1 the bar is hidden and the item reads "Show &Buttons".
    const bool buttons = modeOn(kModeHideButtons);
    const bool status = modeOn(kModeHideStatusBar);
    const bool tools = modeOn(kModeHideToolBar);
    hook::sys_set_menu_item_text(CMD_HIDE_BUTTONS, buttons ? "Show &Buttons" : "Hide &Buttons");
    hook::sys_set_menu_item_text(CMD_HIDE_STATUS_BAR,
                                 status ? "Show &Status Bar" : "Hide &Status Bar");
    hook::sys_set_menu_item_text(CMD_HIDE_TOOL_BAR, tools ? "Show Too&l Bar" : "Hide Too&l Bar");
    // The bars need the window; the menu texts are set without it as well.
    if (Melvoro* w = mainWindow()) {
        // A printer session hides the button bar too, while the menu text keeps following mode 120
        // alone.
        setButtonBarHidden(w, buttons || modeOn(kModeIbmPrinterSession));
        setStatusBarHidden(w, status);
        setToolBarHidden(w, tools);
    }
    // This mode has the opposite sense of the three above: on means shown, so on gives "Hide &Tap
    // Deck".
    const bool tapdeck = modeOn(kModeTapdeckShown);
    hook::sys_set_menu_item_text(CMD_TOGGLE_TAPDECK, tapdeck ? "Hide &Tap Deck" : "Show &Tap Deck");
    hook::sys_set_toggle_checked(TOGGLE_TAPDECK, tapdeck);
    hook::sys_set_toggle_text(TOGGLE_TAPDECK, tapdeck ? "Hide Tap Deck" : "Show Tap Deck");
}

// Mode 104 decides whether the item offers to start or stop, and mode 105 matters only while a
// recording runs. In a menu text "&" marks the access key and the part after the tab is the
// shortcut; the toggle's text carries neither.
void update_script_recording_menu() {
    if (hook::get_term_mode(kModeRecording)) {
        hook::sys_set_menu_item_text(CMD_SCRIPT_RECORDING,
                                     trToBuffer("&Stop Script Recording\tCtrl+Alt+F9"));
        hook::sys_set_toggle_text(TOGGLE_SCRIPT_RECORDING, trToBuffer("Stop Script Recording"));
        hook::sys_enable_menu_item(CMD_PAUSE_RECORDING, true);
        const bool paused = hook::get_term_mode(kModeRecordingPaused) != 0;
        hook::sys_set_menu_item_text(
            CMD_PAUSE_RECORDING,
            trToBuffer(paused ? "Continue Script Recording" : "&Pause Script Recording"));
        status_set_message(paused ? "Script Recording Paused" : "Script Recording Continued");
        return;
    }
    hook::sys_set_menu_item_text(CMD_SCRIPT_RECORDING,
                                 trToBuffer("&Start Script Recording\tCtrl+Alt+F9"));
    hook::sys_set_toggle_text(TOGGLE_SCRIPT_RECORDING, trToBuffer("Start Script Recording"));
    // The text goes back to "Pause" as well as being disabled, because a recording stopped while
    // paused would otherwise leave "Continue" standing.
    hook::sys_set_menu_item_text(CMD_PAUSE_RECORDING, trToBuffer("&Pause Script Recording"));
    hook::sys_enable_menu_item(CMD_PAUSE_RECORDING, false);
}

// The two right-to-left copy items get their marks in the Hebrew edition only.
void update_edit_menu_checks() {
    if (get_edition_code() == kHebrewEdition) {
        hook::sys_check_menu_item(CMD_COPY_RIGHT_TO_LEFT, modeOn(kModeCopyRightToLeft));
        hook::sys_check_menu_item(CMD_SMART_COPY, modeOn(kModeSmartCopy));
    }
    hook::sys_check_menu_item(CMD_AUTOMATIC_COPY, modeOn(kModeAutomaticCopy));
    hook::sys_check_menu_item(kCheckCommand129, modeOn(kModeCopyCheck129));
}

// Brings the whole menu into line with the current modes, for callers that do not know which of
// them changed. The status line is refreshed last.
void update_all_menu_states() {
    update_connect_menu();
    update_trace_menu_text();
    update_receive_menu_text();
    update_view_menu_texts();
    update_script_recording_menu();
    update_edit_menu_checks();
    update_connection_menu_state(get_current_session());
    hook::sys_update_font_menu();
    status_refresh();
}

// Mirrors the screen. The two pairs of calls are nested: the display bracket is outermost, the
// screen update closes inside it, and the repaint follows that close but still lies within the
// bracket. For classes 3270 and 5250 the direction modes and the cursor's field are worked out
// again too.
void reverse_screen_direction() {
    sys_display_start_put_text();
    begin_screen_update();
    reverse_screen();
    const int cls = emulationClass();
    if (cls == kClass3270 || cls == kClass5250) {
        hook::ibm_write_position_to_cursor();
        // Both old values are read before either mode changes, since everything below is derived
        // from them.
        const bool rtlScreenWasOff = !modeOn(kModeRightToLeftScreen);
        const bool directionWasOn = modeOn(kModeScreenDirection);
        change_term_mode(kModeScreenDirection, !directionWasOn);
        // Mode 76 first takes the new screen direction, and the field test and the rescan run with
        // that value; its final value follows after the rescan.
        store_term_mode_flag(kModeRightToLeftScreen, !directionWasOn);
        const bool numeric = cls == kClass3270 ? hook::ibm_cursor_in_numeric_field()
                                               : hook::ibm_5250_cursor_in_numeric_field();
        // Typing goes right to left only outside a numeric field and when mode 76 was off. With 76
        // and 77 both off and an ordinary field, 77, 78 and 76 all end on; in a numeric field 77
        // ends on, but 78 and 76 end off.
        const bool typing = numeric ? false : rtlScreenWasOff;
        change_term_mode(kModeRightToLeftTyping, typing);
        hook::ibm_rescan_screen();
        change_term_mode(kModeRightToLeftScreen, typing);
    }
    end_screen_update();
    repaint_screen();
    sys_display_end_put_text();
}

// Sending and receiving exclude each other: a running send is reported as an error, a receive
// already running is left alone without a message. The values a and b are passed on unchanged.
void ascii_receive_file(const char* name, int a, int b, int binary) {
    if (hook::get_term_mode(kModeAsciiSend)) {
        error_box(trToBuffer(kReceiveWhileSending));
        return;
    }
    if (hook::get_term_mode(kModeAsciiReceive))
        return;
    // On success the menu item turns into "Stop ..."; on failure the notice names the file, as in:
    // Can not open file "a.txt".
    if (hook::ascii_recv_start(name, a, b, binary)) {
        update_receive_menu_text();
        return;
    }
    notice_box(trFillIn("%s \"%s\"", trToBuffer(kCanNotOpenFile), name).c_str());
}

// Refuses with a message of its own while a receive or another send runs, so two text transfers
// never overlap through this function.
void ascii_send_file(const char* name, int binary) {
    if (hook::get_term_mode(kModeAsciiReceive)) {
        error_box(trToBuffer(kSendWhileReceiving));
        return;
    }
    if (hook::get_term_mode(kModeAsciiSend)) {
        error_box(trToBuffer(kAlreadySending));
        return;
    }
    if (!hook::ascii_send_start(name, binary))
        notice_box(trFillIn("%s \"%s\"", trToBuffer(kCanNotOpenFile), name).c_str());
}

// May be called at any time: without a running receive it does nothing. The menu text is refreshed
// after the stop because it is read from mode 102.
void stop_ascii_receive() {
    if (!hook::get_term_mode(kModeAsciiReceive))
        return;
    hook::ascii_recv_stop();
    update_receive_menu_text();
}

// The protocol passed in is only what the file prompt starts with; the one read back afterwards
// decides. ASCII and binary are sent from here, and for the others nothing more is done.
void send_file_by_protocol(const void* window, int protocol) {
    const char* name = sys_start_file_transfer(window, protocol, nullptr, false);
    if (!name)
        return;
    const std::string file = name;
    const int chosen = sys_get_transfer_protocol();
    if (chosen == TRANSFER_ASCII || chosen == TRANSFER_BINARY)
        ascii_send_file(file.c_str(), chosen == TRANSFER_BINARY ? 1 : 0);
}

// The mirror of send_file_by_protocol: the last argument, true, asks for a receive. A null name
// means that there is nothing to receive, and the function returns.
void receive_file_by_protocol(const void* window, int protocol) {
    const char* name = sys_start_file_transfer(window, protocol, nullptr, true);
    if (!name)
        return;
    const std::string file = name;
    const int chosen = sys_get_transfer_protocol();
    if (chosen == TRANSFER_ASCII || chosen == TRANSFER_BINARY)
        ascii_receive_file(file.c_str(), 1, 0, chosen == TRANSFER_BINARY ? 1 : 0);
}

// A command exists when the window has an action for it with a text; without a window, or with an
// empty text, the answer is false.
bool menu_command_exists(int command) {
    Melvoro* w = mainWindow();
    QAction* action = w ? w->commandAction(command) : nullptr;
    return action && !action->text().isEmpty();
}

bool is_capture_on() { return captureOn; }

void clear_capture_on() { captureOn = false; }

// Fills the hook slots. Some functions here reach others through their hooks, after_connect for
// one, so a function installed later in such a slot replaces the step there too, while direct
// calls keep going to this code.
void installCommandDispatcher() {
    hook::main_window_command.install(&main_window_command);
    hook::menu_command_exists.install(&menu_command_exists);
    // The canvas's mouse.
    hook::mouse_left_press.install(&mouse_left_press);
    hook::mouse_right_press.install(&mouse_right_press);
    hook::mouse_left_release.install(&mouse_left_release);
    hook::mouse_right_release.install(&mouse_right_release);
    hook::mouse_left_double_click.install(&mouse_left_double_click);
    hook::mouse_right_double_click.install(&mouse_right_double_click);
    hook::mouse_move_event.install(&mouse_move_event);
    hook::sel_copy_to_file.install(&sel_copy_to_file);
    hook::confirm_exit.install(&confirm_exit);
    hook::after_connect.install(&after_connect);
    hook::record_connection_preamble.install(&record_connection_preamble);
    hook::serial_line_after_connect.install(&serial_line_after_connect);
    // The line's flow control is set when it opens; nothing more is needed after the connect.
    hook::session_serial_flow_hook.install([](Session*, bool) {});
    hook::update_connect_menu.install(&update_connect_menu);
    hook::update_script_recording_menu.install(&update_script_recording_menu);
    hook::update_all_menu_states.install(&update_all_menu_states);
    hook::update_view_menu_texts.install(&update_view_menu_texts);
    hook::reverse_screen_direction.install(&reverse_screen_direction);
    hook::ascii_send_file.install(&ascii_send_file);
    hook::ascii_receive_file.install(&ascii_receive_file);
    hook::stop_ascii_receive.install(&stop_ascii_receive);
    hook::clear_capture_on.install(&clear_capture_on);
    hook::askInputLine.install(&askInputLine);
    hook::print_form_feed.install(&print_form_feed);
    hook::print_line_feed.install(&print_line_feed);
    hook::update_edit_menu_checks.install(&update_edit_menu_checks);
    // A small adapter: the hook passes an int, and any value but 0 turns the Hebrew keyboard on.
    hook::kbd_set_hebrew_mode.install([](int on) { kbd_set_hebrew_keyboard(on != 0); });
    installMenuHooks();
    installFunctionButtonHooks();
}
