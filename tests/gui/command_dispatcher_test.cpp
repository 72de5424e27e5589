// The exit check, the exit command and the step after a connection attempt.
#include "gui/qt/command_dispatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "display/window_services.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_hooks.h"
#include "settings/file_utils.h"
#include "settings/hooks.h"
#include "settings/menu_commands.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"
#include "support/serial_pair.h"
#include "transfer/kermit.h"

namespace {

// These modes are set and reset directly by number. None of them is 0, which the tables below use
// for no mode.
constexpr Term_Mode_Type kModeCloseSessionOnExit = 109;
constexpr Term_Mode_Type kModeScreenRefresh = 112;
constexpr Term_Mode_Type kModeSaveSetupOnExit = 181;
constexpr Term_Mode_Type kModeAskBeforeSaving = 182;
constexpr Term_Mode_Type kModeAsciiReceive = 102;
constexpr Term_Mode_Type kModeAsciiSend = 103;

// Runs the dispatcher against a session without a host. The offline mode stands in for a
// connection, overridden hooks record what would go to the serial line or the script engine, and
// the bridge supplies the answers to message boxes and keeps their texts. A test arranges the
// state, queues the answers, makes the call and then compares the result with the boxes shown, so
// answers must be queued before the call that asks.
class CommandDispatcherTest : public MelvoroHomeTest {
protected:
    // The session is made current because calls such as confirm_exit() take no session. The setup
    // file name is relative, and the tests look for the file under the same relative name.
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        installCommandDispatcher();
        session = session_create(nullptr, 1, "", 0);
        ASSERT_NE(session, nullptr);
        set_current_session(session);
        set_setup_file_name("exit.mvs");
    }

    // The serial port is cleared before the session is released, because one test points it at a
    // plain int that must not be handled as a real port.
    void TearDown() override {
        session_set_offline_mode(false);
        session->serial_port = nullptr;
        release_current_session();
        MelvoroHomeTest::TearDown();
    }

    Session* session = nullptr;
};

// One row of the exit check: arrange puts the state in place, answers are given to the boxes in
// order, and allowed is the expected result of confirm_exit(). A null question means that no box
// may appear at all; saved tells whether the setup file must exist afterwards.
struct ExitCase {
    const char* name;
    std::function<void()> arrange;
    std::deque<int> answers;
    int allowed;
    const char* question;  // the start of the one question asked, or null
    bool saved;
};

TEST_F(CommandDispatcherTest, ExitCheckAsksWhatTheStateNeeds) {
    const auto connected = [] { session_set_offline_mode(true); };
    // Returns a function that runs later, when its row is reached, so the mode is captured by
    // value. With mode 0 the setup is changed but neither saving mode is on, which is the "never
    // save" row.
    const auto modified = [](Term_Mode_Type mode) {
        return [mode] {
            set_setup_modified(true);
            if (mode)
                set_term_mode(mode);
        };
    };
    const ExitCase cases[] = {
        {"nothing to ask", [] {}, {}, 1, nullptr, false},
        // The client is told and the user gets a notice that waits for nobody (no question).
        {"client attached", [&] { connected(); sys_set_ehllapi_attached(1); }, {}, 0, nullptr,
         false},
        {"connecting, stop", [] { sys_set_session_started(1); }, {IDYES}, 0,
         "Can not exit, while connecting to host.\nStop operation?", false},
        {"connected, close it", connected, {IDYES}, 1, "Session ", false},
        {"connected, keep it", connected, {IDNO}, 0, "Session ", false},
        {"connected, closes on exit", [&] { connected(); set_term_mode(kModeCloseSessionOnExit); },
         {}, 1, nullptr, false},
        {"connected, 3270 response pending",
         [&] {
             connected();
             // The override lasts until hooks_reset() at the start of the next row.
             hook::ibm_3270_response_time.override_with([] { return 7; });
         },
         {}, 1, nullptr, false},
        {"changed, save", modified(kModeAskBeforeSaving), {IDYES}, 1,
         "The terminal setup has changed. Save settings (file exit.mvs) before closing?", true},
        {"changed, do not save", modified(kModeAskBeforeSaving), {IDNO}, 1,
         "The terminal setup has changed.", false},
        {"changed, cancel", modified(kModeAskBeforeSaving), {IDCANCEL}, 0,
         "The terminal setup has changed.", false},
        {"changed, save without asking", modified(kModeSaveSetupOnExit), {}, 1, nullptr, true},
        {"changed, never save", modified(0), {}, 1, nullptr, false},
    };
    // Every row starts from the same state: no connection, no client, nothing modified, the three
    // modes off and no setup file. hooks_reset() has to come before arrange(), which may override
    // a hook itself, and the file is removed so that a save by an earlier row can not pass for one
    // by this row.
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        session_set_offline_mode(false);
        sys_set_ehllapi_attached(0);
        sys_set_session_started(0);
        set_setup_modified(false);
        for (Term_Mode_Type mode :
             {kModeCloseSessionOnExit, kModeSaveSetupOnExit, kModeAskBeforeSaving})
            reset_term_mode(mode);
        hooks_reset();
        unlink("exit.mvs");
        bridge.messages.clear();
        c.arrange();
        bridge.answers = c.answers;
        EXPECT_EQ(confirm_exit(), c.allowed);
        if (c.question) {
            ASSERT_EQ(bridge.messages.size(), 1u);
            // rfind with position 0 matches at the start only, so the table needs just the
            // beginning of a question.
            EXPECT_EQ(bridge.messages[0].rfind(c.question, 0), 0u) << bridge.messages[0];
        } else {
            EXPECT_TRUE(bridge.messages.empty());
        }
        EXPECT_EQ(file_exists("exit.mvs"), c.saved);
    }
    // The count starts again at each hooks_reset(), so this is the count of the last row, which
    // has no client attached.
    EXPECT_EQ(hook_call_count("ehllapi_note_close_request"), 0);
    session_set_offline_mode(true);
    sys_set_ehllapi_attached(1);
    confirm_exit();
    EXPECT_EQ(hook_call_count("ehllapi_note_close_request"), 1) << "the client hears of it";
}

// A save on exit that cannot be done (here the setup's name is a folder) is told, and the exit
// question lets the user leave without it: the window never becomes one that cannot be closed.
TEST_F(CommandDispatcherTest, AnUnaskedExitSaveThatFailsAsksWhetherToLeaveWithoutIt) {
    // A folder under the setup's name can not be opened for writing, so each save fails without
    // any hook being replaced.
    ASSERT_EQ(mkdir("exit.mvs", 0700), 0);
    const struct {
        int answer;
        int allowed;
    } rows[] = {{IDNO, 1}, {IDCANCEL, 0}, {IDYES, 0}};
    // No leaves without saving and Cancel stays. Yes tries the save once more, fails again and
    // stays, which is why only that row shows a third box.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // Set anew for each row, so that a row does not depend on how the one before it ended.
        set_setup_modified(true);
        set_term_mode(kModeSaveSetupOnExit);
        bridge.messages.clear();
        // The failure's box, the question, and on Yes the second failure's box.
        bridge.answers = {IDOK, row.answer, IDOK};
        EXPECT_EQ(confirm_exit(), row.allowed);
        // Stops the test before the second message is read if there is none.
        ASSERT_GE(bridge.messages.size(), 2u);
        EXPECT_NE(bridge.messages[0].find("exit.mvs"), std::string::npos) << bridge.messages[0];
        EXPECT_EQ(bridge.messages[1].rfind("The terminal setup has changed.", 0), 0u)
            << bridge.messages[1];
        EXPECT_EQ(bridge.messages.size(), row.answer == IDYES ? 3u : 2u);
        EXPECT_TRUE(is_setup_modified()) << "nothing was saved";
    }
    reset_term_mode(kModeSaveSetupOnExit);
    set_setup_modified(false);
    rmdir("exit.mvs");
}

// The command returns 0 when the exit check refuses and 1 when it goes through, and only then are
// the window closed and the quit flag set. Both are checked after each answer.
TEST_F(CommandDispatcherTest, ExitCommandClosesTheWindowOnlyWhenAllowed) {
    session_set_offline_mode(true);
    bridge.answers = {IDNO};
    EXPECT_EQ(main_window_command(nullptr, MENU_COMMAND_EXIT), 0);
    EXPECT_EQ(bridge.count("close_main_window"), 0);
    EXPECT_FALSE(sys_get_quit_requested());

    bridge.answers = {IDYES};
    EXPECT_EQ(main_window_command(nullptr, MENU_COMMAND_EXIT), 1);
    EXPECT_EQ(bridge.count("close_main_window"), 1);
    EXPECT_TRUE(sys_get_quit_requested());

    // Other commands report 1 as well, so the return value alone does not mean an exit; the count
    // of closed windows must stay at 1.
    for (int command : {104, 113, 233, 303})
        EXPECT_EQ(main_window_command(nullptr, command), 1) << command;
    EXPECT_EQ(bridge.count("close_main_window"), 1);
}

// A global, because the recording function is a plain function and can not capture a test's
// variables.
std::string written;

// Returns the full length, so the caller takes all bytes as written and has no rest to send again.
int record_serial_write(Session*, SerialPort*, const uint8_t* bytes, int length) {
    written.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return length;
}

std::string script_file;

// Joins name and mode into one string, so a single comparison checks both, including any quotes
// around the name.
int record_script_file(const char* name, int mode, void*, void*) {
    script_file = std::string(name) + " mode " + std::to_string(mode);
    return 1;
}

TEST_F(CommandDispatcherTest, AfterConnectDialsAndRunsTheLoginScript) {
    hook::serial_write.override_with(&record_serial_write);
    hook::script_run_file.override_with(&record_script_file);
    // Only the address matters: it makes the port pointer non-null, and the overridden write never
    // looks at it. Nothing may read or write through this pointer.
    static int port;
    session->serial_port = reinterpret_cast<SerialPort*>(&port);
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_string(session, CS_PHONE_NUMBER, "555 0100");
    set_session_string(session, CS_LOGIN_COMMAND_FILE, "my login.msl");

    // Not connected: only the refresh mode goes.
    set_term_mode(kModeScreenRefresh);
    after_connect(1);
    EXPECT_FALSE(is_term_mode_on(kModeScreenRefresh));
    EXPECT_EQ(written, "");
    EXPECT_EQ(script_file, "");

    session_set_offline_mode(true);
    after_connect(0);
    // The dial command is ATDT, the number with its space kept, and a carriage return.
    EXPECT_EQ(written, "ATDT555 0100\r");
    // The script name contains a space and is handed on in quotes, so it stays one name.
    EXPECT_EQ(script_file, "\"my login.msl\" mode 3");
    EXPECT_EQ(hook_call_count("record_connection_preamble"), 1);
}

// The same dialling over a linked pair of serial devices, with no hook in the way: what the
// session writes at the near end is read at the far end. Without the tools for the pair the test
// is skipped.
TEST_F(CommandDispatcherTest, ConnectionWithPhoneNumberDialsOnTheSerialLine) {
    if (!SerialPair::unavailable_reason().empty())
        GTEST_SKIP() << SerialPair::unavailable_reason();
    SerialPair pair;
    ASSERT_TRUE(pair.start()) << "socat did not link the serial pair";
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_param(session, CP_BAUD_RATE, 9600);
    set_session_string(session, CS_SERIAL_DEVICE_NAME, pair.near_name().c_str());
    set_session_string(session, CS_PHONE_NUMBER, "5551234");
    ASSERT_EQ(session_connect(session, 0), 1);
    after_connect(0);
    // ATDT, seven digits and the carriage return make 12 characters. The further read must come
    // back empty, which shows that the number is dialled only once.
    EXPECT_EQ(pair.far_read(12), "ATDT5551234\r");
    EXPECT_EQ(pair.far_read(1, 200), "");
    session_disconnect(session);
}

// Three closes in a row on one session: the first gives a notice and refuses, the second asks and
// is refused by No, the third asks and is let through by Yes. The order matters, since the check
// remembers that the client has already been told.
TEST_F(CommandDispatcherTest, ClientHoldingTheSessionIsToldThenTheUserMayCloseAnyway) {
    session_set_offline_mode(true);
    sys_set_ehllapi_attached(1);
    // The first close is told without a box that waits: the client is served meanwhile.
    EXPECT_EQ(confirm_exit(), 0);
    EXPECT_TRUE(bridge.messages.empty());
    ASSERT_EQ(bridge.notices.size(), 1u);
    EXPECT_EQ(bridge.notices[0].rfind("An EHLLAPI client holds this session", 0), 0u);
    // A second close while the client still holds it asks; No keeps the window.
    bridge.answers = {IDNO};
    EXPECT_EQ(confirm_exit(), 0);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0].find("Close anyway?") != std::string::npos, true);
    bridge.answers = {IDYES};
    EXPECT_EQ(confirm_exit(), 1);
    // The client hears of each of the three attempts, also of the one that ends the session.
    EXPECT_EQ(hook_call_count("ehllapi_note_close_request"), 3);
    sys_set_ehllapi_attached(0);
}

std::string sent_as_keys;

TEST_F(CommandDispatcherTest, ScriptMenuStartsPausesAndPlaysARecording) {
    install_core_hooks();
    installCommandDispatcher();
    // The override comes after both installations, so neither of them can put another function in
    // its place.
    hook::send_text_as_keys.override_with(
        [](const char* text, int n) { sent_as_keys.append(text, static_cast<size_t>(n)); });
    main_window_command(nullptr, CMD_SCRIPT_RECORDING);
    EXPECT_STREQ(status_get_message(), "Script Recording Started");
    hook::record_key('a');
    // The same command pauses and continues, depending on the state. The key b falls into the
    // pause and is dropped, so of a, b and c the recording holds "ac".
    main_window_command(nullptr, CMD_PAUSE_RECORDING);
    EXPECT_STREQ(status_get_message(), "Script Recording Paused");
    hook::record_key('b');
    main_window_command(nullptr, CMD_PAUSE_RECORDING);
    EXPECT_STREQ(status_get_message(), "Script Recording Continued");
    hook::record_key('c');
    // Activate Recorded Script stops the recording and plays what it holds.
    main_window_command(nullptr, CMD_PLAY_RECORDING);
    EXPECT_FALSE(is_term_mode_on(static_cast<Term_Mode_Type>(104)));
    EXPECT_EQ(sent_as_keys, "ac");
    EXPECT_TRUE(bridge.messages.empty());
}

// Every box a transfer or capture that cannot start shows, each with its own whole text: a
// translated word and the name it goes with are never both in the one shared text buffer.
TEST_F(CommandDispatcherTest, TransferAndCaptureFailureBoxesShowTheirWholeText) {
    const std::string missing = home + "/missing.txt";
    // A single name of 300 characters, more than the 255 bytes a Linux file name may have.
    const std::string long_name = home + "/" + std::string(300, 'n');
    // Both sends that meet a running transfer name the missing file, yet expect the text about the
    // transfer: the running mode is checked before the file is opened.
    const struct {
        const char* what;
        Term_Mode_Type running;  // a mode that is on first, 0 for none
        std::function<void()> start;
        std::string box;
    } cases[] = {
        {"a capture into no file", 0, [] { ascii_receive_file("*", 0, 0, 0); },
         "Can not open file \"*\""},
        {"a capture into a folder", 0, [&] { ascii_receive_file(home.c_str(), 0, 0, 1); },
         "Can not open file \"" + home + "\""},
        {"a text send of a missing file", 0, [&] { ascii_send_file(missing.c_str(), 0); },
         "Can not open file \"" + missing + "\""},
        {"a capture while sending", kModeAsciiSend, [] { ascii_receive_file("in.txt", 0, 0, 0); },
         "Can not receive while sending a file"},
        {"a text send while capturing", kModeAsciiReceive,
         [&] { ascii_send_file(missing.c_str(), 0); }, "Can not send while receiving a file"},
        {"a text send while sending", kModeAsciiSend, [&] { ascii_send_file(missing.c_str(), 0); },
         "Already sending an ascii file"},
        {"a Kermit send of a missing file", 0, [&] { kermit_send_file(missing.c_str()); },
         "Can not open the file \"" + missing + "\": No such file or directory"},
        {"a ZMODEM send of a name too long", 0,
         [&] { sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, long_name.c_str(), false); },
         "The file name is too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both modes are cleared first, because a row may have left its own one on and the next
        // row would then be refused for the wrong reason.
        reset_term_mode(kModeAsciiSend);
        reset_term_mode(kModeAsciiReceive);
        if (c.running)
            set_term_mode(c.running);
        bridge.messages.clear();
        bridge.answers.assign(1, IDOK);
        c.start();
        // Exactly one box per failure, and below its whole text is compared, so a name or word
        // overwritten in a shared buffer would show.
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_EQ(bridge.messages[0], c.box);
    }
    reset_term_mode(kModeAsciiSend);
    reset_term_mode(kModeAsciiReceive);
}

}  // namespace
