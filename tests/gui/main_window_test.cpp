// The main window in this process (offscreen): its size, the placement it takes when the session
// instance starts, the starts that fail, the window-state handlers, closing and shutting down,
// closes that arrive inside a modal dialog, and the interface language.
#include "gui/qt/main_window.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QSplashScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "comm/aux_devices.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "comm/trace.h"
#include "settings/message_box.h"
#include "display/key_codes.h"
#include "display/window_services.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/forms.h"
#include "gui/qt/function_buttons.h"
#include "gui/qt/message_boxes.h"
#include "gui/qt/qt_window_bridge.h"
#include "gui/qt/session_instance.h"
#include "main_window_fixture.h"
#include "msl/script_runner.h"
#include "modal_guard.h"
#include "settings/connection_params.h"
#include "settings/file_utils.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

// The literal pixel values go with the 1280x1024 desktop that the fixture's hook reports, so they
// do not follow the real screen. Before start() the flag is -1 and nothing is shown; a successful
// start sets it to 0, shows the window and runs the idle timer at 50 ms.
TEST_F(MainWindowTest, NewWindowIs600By400AndTakesTheDefaultPlacementWhenStarted) {
    EXPECT_EQ(window->size(), QSize(600, 400));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(startupFlag(), -1);

    ASSERT_TRUE(start());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1038, 782));
    EXPECT_EQ(window->pos(), QPoint(0, 22));
    EXPECT_EQ(startupFlag(), 0);
    ASSERT_NE(window->idleTimer(), nullptr);
    EXPECT_TRUE(window->idleTimer()->isActive());
    EXPECT_EQ(window->idleTimer()->interval(), 50);
    EXPECT_NE(shm_find_slot_by_pid(getpid()), -1) << "the instance holds a slot";
    EXPECT_TRUE(qt->messages.empty());
}

// One start of the window with the three possible sources of a placement: the session table, the
// command line and mv.cfg.
struct PlacementCase {
    const char* name;
    std::vector<std::string> args;
    bool savedPlacement;  // the last instance left 100,50 800x600 in the table
    // Written as mv.cfg before the start; with nullptr no such file is made.
    const char* geometryFile;
    // The position and size are compared only when maximized is false, so the Maximize row leaves
    // them empty.
    QPoint pos;
    QSize size;
    bool maximized;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// reports; without it the struct would appear as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public MainWindowTest, public testing::WithParamInterface<PlacementCase> {};

// The table and mv.cfg must be filled before start(), because the window is placed during init().
// Attaching here creates the table first, so that there is something to hold the saved rectangle.
TEST_P(PlacementTest, WindowTakesItsPlacement) {
    const PlacementCase& c = GetParam();
    if (c.savedPlacement) {
        ASSERT_EQ(attach_session_table(), 1);
        // The rectangle holds edges, not a size: 900 - 100 gives the width 800 and 650 - 50 the
        // height 600. The window is then expected at (122, 72), 22 pixels right of and below the
        // saved corner, with the size unchanged.
        const PlacementRect saved{100, 50, 900, 650};
        shm_set_window_placement(&saved, false);
    }
    if (c.geometryFile)
        writeConfigFile("mv.cfg", c.geometryFile);
    ASSERT_TRUE(start(c.args));
    EXPECT_EQ(window->isMaximized(), c.maximized);
    if (!c.maximized) {
        EXPECT_EQ(window->pos(), c.pos);
        EXPECT_EQ(window->size(), c.size);
    }
}

// In the last row -x and -y beat "window maximize" from the file: the window is not maximized,
// stands at (5, 6), and takes the default 1038x782 because no option gives a size.
INSTANTIATE_TEST_SUITE_P(
    Placements, PlacementTest,
    testing::Values(
        PlacementCase{"LastInstance", {}, true, nullptr, {122, 72}, {800, 600}, false},
        PlacementCase{"Options", {"-x", "30", "-y", "40", "-width", "500", "-height", "300"},
                      false, nullptr, {30, 40}, {500, 300}, false},
        PlacementCase{"Maximize", {"-max"}, false, nullptr, {}, {}, true},
        PlacementCase{"GeometryFile", {}, false, "window geometry 10 20 640 480\n", {10, 20},
                      {640, 480}, false},
        PlacementCase{"OptionsWinOverTheGeometryFile", {"-x", "5", "-y", "6"}, false,
                      "window maximize\n", {5, 6}, {1038, 782}, false}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// The test claims each slot for its own pid, so init() finds none free. The failed start must also
// undo its attachment: this process is the table's only user, and the segment is expected to be
// gone afterwards.
TEST_F(MainWindowTest, StartWithEverySlotTakenFailsWithNothingAttached) {
    ASSERT_EQ(attach_session_table(), 1);
    for (int slot = 0; slot < SESSION_SLOT_COUNT; ++slot)
        ASSERT_EQ(shm_claim_slot(getpid(), slot, 0), slot);
    // Answers are queued before the call that asks, because the bridge takes them synchronously.
    // One entry allows exactly one box; a second would be reported as a failure by the bridge.
    qt->answers = {IDOK};
    EXPECT_FALSE(start());
    EXPECT_EQ(qt->messages, std::vector<std::string>{MAX_SESSIONS_TEXT});
    EXPECT_EQ(std::string(MAX_SESSIONS_TEXT), "Maximum sessions exceeded !!!\n\nClosing Melvoro");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->idleTimer(), nullptr);
    EXPECT_FALSE(shm_table_is_shared());
    EXPECT_FALSE(segment_exists(key)) << "the only user of the table left it";
}

TEST_F(MainWindowTest, EmulatorThatCannotBeMadeFailsTheStart) {
    // The failure switch outlives the call, so it is put back to -1 right after the start. The
    // check between is an EXPECT, not an ASSERT, so that the reset is reached even when the start
    // unexpectedly succeeds.
    set_emulator_step_failure(step_history);
    qt->answers = {IDOK};
    EXPECT_FALSE(start());
    set_emulator_step_failure(-1);
    EXPECT_EQ(qt->messages,
              std::vector<std::string>{"Not enough memory for a new Melvoro 810 instance."});
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->idleTimer(), nullptr);
    EXPECT_FALSE(shm_table_is_shared());
    EXPECT_FALSE(segment_exists(key));
    EXPECT_EQ(get_current_session(), nullptr);
}

TEST_F(MainWindowTest, CommandLineThatDoesNotFitIsRefused) {
    qt->answers = {IDOK};
    // Joined, this is 8 + 1 + 1100 + 1 + 9 = 1119 characters. CommandLineJoinTest shows the limit:
    // 1023 fit and 1024 do not.
    EXPECT_FALSE(start({"-caption", std::string(1100, 'x'), "setup.mvs"}));
    ASSERT_EQ(qt->messages.size(), 1u);
    EXPECT_EQ(qt->messages[0], COMMAND_LINE_TOO_LONG_TEXT);
    EXPECT_FALSE(segment_exists(key));
}

// Needs no window or session table, hence a plain TEST. joinCommandLine() works on what
// setProgramArguments() was given last and leaves out the program name.
TEST(CommandLineJoinTest, ArgumentsAreJoinedWithQuotesWhereNeeded) {
    struct Case {
        std::vector<std::string> args;
        bool fits;
        std::string line;
    };
    // A space or a tab brings quotes, but an argument that already begins with a quote goes
    // through as it is. The last two rows sit on either side of the limit: 1023 characters fit,
    // while 1020 plus a space plus 3 make 1024 and give false with an empty line.
    const Case cases[] = {
        {{}, true, ""},
        {{"-x", "10"}, true, "-x 10"},
        {{"-setup-file", "my setup.mvs", "next"}, true, "-setup-file \"my setup.mvs\" next"},
        {{"\"already quoted\" rest"}, true, "\"already quoted\" rest"},
        {{"tab\there"}, true, "\"tab\there\""},
        {{std::string(1023, 'a')}, true, std::string(1023, 'a')},
        {{std::string(1020, 'a'), "bcd"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = c.args;
        // The program name goes in before the pointers are taken: inserting into the vector moves
        // its strings, which would leave pointers in argv that no longer match them.
        args.insert(args.begin(), "/usr/bin/melvoro");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        setProgramArguments(static_cast<int>(argv.size()), argv.data());
        char line[COMMAND_LINE_MAX + 1];
        // Filled with a nonzero character, so that the empty lines expected below appear only if
        // joinCommandLine() writes the terminator itself, also when it refuses.
        std::memset(line, 'z', sizeof line);
        EXPECT_EQ(joinCommandLine(line, COMMAND_LINE_MAX), c.fits);
        EXPECT_EQ(std::string(line), c.line);
    }
}

// The placement is read back from the session table, where the next instance finds it. Each change
// is followed by settle(), since the handlers run only once the window system's events have been
// processed.
TEST_F(MainWindowTest, StateHandlersSaveThePlacementForTheNextInstance) {
    ASSERT_TRUE(start());
    window->resize(700, 500);
    window->move(40, 60);
    settle();
    PlacementRect rect{};
    // Starts as true so that the false expected below must have been written by the call.
    bool maximized = true;
    shm_get_window_placement(&rect, &maximized);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 60);
    // The table keeps edges: 40 + 700 = 740 on the right and 60 + 500 = 560 at the bottom.
    EXPECT_EQ(rect.right, 740);
    EXPECT_EQ(rect.bottom, 560);
    EXPECT_FALSE(maximized);

    // Maximizing changes only the flag. If the maximized size were stored as well, a later return
    // to normal would have no smaller size to go back to.
    window->showMaximized();
    settle();
    shm_get_window_placement(&rect, &maximized);
    EXPECT_TRUE(maximized);
    EXPECT_EQ(rect.right, 740) << "the size before maximizing stays";

    window->showNormal();
    settle();
    shm_get_window_placement(&rect, &maximized);
    EXPECT_FALSE(maximized);
}

// One answer to the exit check. When closes is false, everything the shutdown would end must still
// be running.
struct CloseCase {
    const char* name;
    const char* confirmSetting;  // On-Exit-Confirm-Disconnect-Session
    std::deque<int> answers;
    bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public MainWindowTest, public testing::WithParamInterface<CloseCase> {};

// Most checks compare a state with c.closes, so one body covers both outcomes: either the window,
// trace, session and table all go and mv.cfg is written, or none of this happens. After a refusal
// the window is still open, and the fixture's TearDown() requests a quit and closes it.
TEST_P(CloseTest, ConnectedSessionClosesAfterTheExitCheck) {
    const CloseCase& c = GetParam();
    writeConfigFile("mvdef.mvs", std::string("[Terminal Settings]\n") +
                                     "On-Exit-Confirm-Disconnect-Session=" + c.confirmSetting +
                                     "\n");
    ASSERT_TRUE(start());
    // Offline mode makes the session count as connected without a host, which is what brings up
    // the question in the Confirm rows. The setting is global; TearDown() switches it off again.
    session_set_offline_mode(true);
    ASSERT_EQ(start_trace(), 1);
    qt->answers = c.answers;
    window->close();
    settle();
    // An empty list means that no expected question was left out, and the bridge reports any
    // question beyond the list, so together they fix the exact number.
    EXPECT_TRUE(qt->answers.empty()) << "questions asked";
    EXPECT_EQ(window->isClosing(), c.closes);
    EXPECT_EQ(window->isVisible(), !c.closes);
    EXPECT_EQ(get_trace_writer() == nullptr, c.closes) << "the trace ends with the shutdown";
    EXPECT_EQ(get_current_session() == nullptr, c.closes);
    EXPECT_EQ(segment_exists(key), !c.closes) << "the last instance removes the table";
    EXPECT_EQ(file_exists(configFile("mv.cfg").c_str()), c.closes);
    if (c.closes) {
        EXPECT_FALSE(window->idleTimer()->isActive());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExitCheck, CloseTest,
    testing::Values(CloseCase{"CloseSettingAsksNothing", "Close", {}, true},
                    CloseCase{"ConfirmedWithYes", "Confirm", {IDYES}, true},
                    CloseCase{"RefusedWithNo", "Confirm", {IDNO}, false}),
    [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// A setup that was only loaded is unchanged, whatever emulation it picks: the start runs as
// the program's does (its first tick opens the Connect dialog, which the user dismisses
// without a change), then the close asks nothing and the user's file stays as it was written.
struct DismissedConnect {
    const char* name;
    // A plain function pointer, so the rows can be constants; the form it gets is live and has not
    // been run with exec().
    void (*dismiss)(ConnectForm& form);
};

const DismissedConnect kDismissals[] = {
    {"Escape",
     [](ConnectForm& form) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         // sendEvent() delivers the key directly, without the event loop, so the form has handled
         // it by the time the call returns.
         QApplication::sendEvent(&form, &escape);
     }},
    {"CloseButton", [](ConnectForm& form) { form.slotClose(); }},
    {"CloseBox", [](ConnectForm& form) { form.close(); }},
};

// Pairs a setup text with a way to dismiss the dialog, each combination being a start of its own.
class LoadedSetupTest
    : public MainWindowTest,
      public testing::WithParamInterface<std::tuple<const char*, DismissedConnect>> {};

TEST_P(LoadedSetupTest, ClosesWithoutTheSaveQuestion) {
    std::string text = std::get<0>(GetParam());
    // "golden" is a marker, not setup text: it is replaced by the contents of golden.mvs. An
    // ifstream that cannot be opened reads as empty, which the ASSERT turns into a clear failure.
    if (text == "golden") {
        std::ifstream in(std::string(MELVORO_TEST_DATA_DIR) + "/../../settings/data/golden.mvs");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
    }
    writeConfigFile("mvdef.mvs", text);
    installConnectForms();
    // The runner below captures nothing and reaches these as statics. They keep their values from
    // one parameter to the next, so both are set afresh in each run.
    static void (*dismiss)(ConnectForm&);
    static int shown;
    dismiss = std::get<1>(GetParam()).dismiss;
    shown = 0;
    // Stands in for the modal run of the dialog: the form is built on the main window, dismissed
    // at once and destroyed, so nothing waits for a user. It returns 0, where the SaveFile runner
    // in saveBy() returns 1 for an accepted name.
    setFormRunner(FormId::Connect, [](FormRequest&) {
        ++shown;
        ConnectForm form(sys_get_main_window());
        dismiss(form);
        return 0;
    });
    ASSERT_TRUE(start());
    // Ticks are run by hand, at most ten, until the dialog has appeared. The timer may already
    // have fired inside start(), in which case the loop does nothing; the check for exactly 1 also
    // catches a dialog that opens twice.
    for (int i = 0; i < 10 && shown == 0; ++i)
        window->slotIdle();
    settle();
    ASSERT_EQ(shown, 1);
    EXPECT_FALSE(is_setup_modified());
    window->close();
    settle();
    EXPECT_TRUE(window->isClosing());
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
    std::ifstream in(configFile("mvdef.mvs"));
    // Compares the whole contents, so even a save that merely rewrote the same settings in another
    // layout would show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              text);
}

const char* const kLoadedSetups[] = {
    "[Terminal Settings]\nEmulation-Type = wyse60\n",
    "[Terminal Settings]\nEmulation-Type = vt220-7\n",
    "[Terminal Settings]\nEmulation-Type = sco-ansi\n",
    "[Terminal Settings]\nEmulation-Type = 3270-Printer\n",
    "golden",
};

INSTANTIATE_TEST_SUITE_P(
    Emulations, LoadedSetupTest,
    testing::Combine(testing::ValuesIn(kLoadedSetups), testing::ValuesIn(kDismissals)),
    [](const testing::TestParamInfo<LoadedSetupTest::ParamType>& info) {
        // GoogleTest does not take punctuation or line breaks in a test name, so only letters and
        // digits of the value are kept. The + 2 steps over the "=" and the space after it:
        // "vt220-7" dismissed with Escape becomes "vt2207Escape".
        const std::string setup = std::get<0>(info.param);
        std::string name = "GoldenFile";
        if (setup != "golden") {
            name.clear();
            for (std::size_t i = setup.find('=') + 2; i < setup.size(); ++i)
                if (std::isalnum(static_cast<unsigned char>(setup[i])))
                    name += setup[i];
        }
        return name + std::get<1>(info.param).name;
    });

// SIGTERM while the close asks whether to save a changed setup: nobody may be there to answer,
// so the question is cancelled, nothing is saved and the program ends.
TEST_F(MainWindowTest, SignalUnderTheSaveQuestionEndsWithoutSaving) {
    ASSERT_TRUE(start());
    // Marks the setup as changed so that the close asks its question at all.
    set_setup_modified(true);
    const std::string setup = get_setup_file_name();
    // With the old file gone, finding one after the close can only mean that something was saved.
    std::remove(setup.c_str());
    static Melvoro* open_window;
    open_window = window.get();
    // The bridge calls this while the question is open and before it takes the answer, so
    // closeOnSignal() arrives nested inside the window->close() that is still running below.
    qt->on_message = [] {
        sys_request_quit();
        open_window->closeOnSignal();
    };
    qt->answers = {IDCANCEL};  // as the cancelled box answers
    window->close();
    // Cleared as soon as the close returns, so that a later box would not send the signal again.
    qt->on_message = nullptr;
    settle();
    ASSERT_EQ(qt->messages.size(), 1u);
    EXPECT_NE(qt->messages[0].find("Save settings"), std::string::npos) << qt->messages[0];
    EXPECT_TRUE(window->isClosing());
    EXPECT_FALSE(file_exists(setup.c_str()));
}

// A close request that comes while a script loops stops the script; the close then goes on
// with its usual exit check.
TEST_F(MainWindowTest, CloseDuringALoopingScriptStopsItAndThenCloses) {
    // With the setting at Close the exit check asks nothing, which leaves the notice about the
    // script as the only box.
    writeConfigFile("mvdef.mvs",
                    "[Terminal Settings]\nOn-Exit-Confirm-Disconnect-Session=Close\n");
    ASSERT_TRUE(start());
    session_set_offline_mode(true);
    static Melvoro* closing;
    closing = window.get();
    // The script call below does not return by itself, so the close has to be scheduled first. It
    // arrives 200 ms later, through the events processed while the script runs.
    QTimer::singleShot(200, [] { closing->close(); });
    qt->answers = {IDOK};  // the notice that the script was stopped
    EXPECT_EQ(script_run_command("n = 0; while 1 { incr n }", nullptr, nullptr), 0);
    ASSERT_EQ(qt->messages.size(), 1u);
    EXPECT_NE(qt->messages[0].find("has been stopped"), std::string::npos) << qt->messages[0];
    // The stopped script returns before the window has to be closed; the close then goes on from
    // the event loop. The wait is bounded at 200 rounds of 5 ms, about a second plus the events'
    // own time.
    for (int i = 0; i < 200 && !window->isClosing(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    EXPECT_TRUE(window->isClosing());
}

// A round trip: the numbers read from mv.cfg at the start must be written back unchanged at the
// close. A window frame or offset counted on one side only would make the window drift with each
// run.
TEST_F(MainWindowTest, GeometryFileBringsTheWindowBackWhereItWas) {
    const std::string line = "window geometry 45 67 640 480\n";
    writeConfigFile("mv.cfg", line);
    ASSERT_TRUE(start());
    window->close();
    settle();
    ASSERT_TRUE(window->isClosing());
    std::ifstream in(configFile("mv.cfg"));
    std::string written;
    std::getline(in, written);
    // getline() drops the line break, so it is added again; only the first line of the file is
    // compared.
    EXPECT_EQ(written + "\n", line);
}

TEST_F(MainWindowTest, SplashShowsOnlyForTheFirstInstance) {
    for (bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "with another instance");
        if (!alone) {
            // The window of the first round is closed and the process state reset, since the
            // second start has to look like that of a new process.
            closeAndMakeNewWindow();
            ASSERT_EQ(attach_session_table(), 1);
            // The parent's pid belongs to a live process other than this one, so its slot counts
            // as another instance. The -1 leaves the choice of slot to the table.
            ASSERT_GE(shm_claim_slot(getppid(), -1, 0), 0);
        }
        QSplashScreen splash(QPixmap(46, 27));
        std::vector<char*> argv{const_cast<char*>("melvoro")};
        setProgramArguments(1, argv.data());
        // init() is called directly because the fixture's start() passes no splash screen.
        ASSERT_TRUE(window->init(&splash));
        EXPECT_EQ(splash.isVisible(), alone);
        splash.close();
    }
}

TEST_F(MainWindowTest, AnotherInstanceKeepsTheTableAndTheGeometryFileUnwritten) {
    ASSERT_TRUE(start());
    // Another live process holds a slot.
    ASSERT_GE(shm_claim_slot(getppid(), -1, 0), 0);
    // Size 0 and no flags open the existing segment and never create one, so this fails if the
    // start left no table.
    const int id = shmget(key, 0, 0);
    // A second attachment keeps the segment alive and readable after the window has detached, as
    // another instance would. shmat() reports failure as (void*)-1, not as a null pointer.
    void* other = shmat(id, nullptr, 0);
    ASSERT_NE(other, reinterpret_cast<void*>(-1));
    window->close();
    settle();
    EXPECT_TRUE(window->isClosing());
    // Only the last instance writes the geometry file; CloseTest covers the opposite case, where
    // the file appears and the table goes.
    EXPECT_FALSE(file_exists(configFile("mv.cfg").c_str()));
    EXPECT_TRUE(segment_exists(key));
    const auto* table = static_cast<const SessionTable*>(other);
    for (const SessionSlot& slot : table->sessions)
        EXPECT_NE(slot.pid, getpid()) << "the slot is free again";
    shmdt(other);
}

// A dialog that runs modally in its own event loop, as message boxes and dialogs do.
void runModalDialog() {
    QDialog dialog;
    dialog.setModal(true);
    dialog.exec();
}

TEST_F(MainWindowTest, CloseInsideAModalDialogWaitsForTheMainLoop) {
    ASSERT_TRUE(start());
    // Registered before the dialog runs, because exec() blocks; the callback is then called inside
    // the dialog's own event loop.
    answerNextModal([this](QWidget* dialog) {
        // Hidden already, but its exec() has not returned yet.
        static_cast<QDialog*>(dialog)->reject();
        window->close();
        EXPECT_TRUE(window->isClosePending());
        EXPECT_FALSE(window->isClosing()) << "nothing is shut down under the dialog";
        // The dialog's caller may still use the session once exec() returns, so it has to survive
        // until then.
        EXPECT_NE(get_current_session(), nullptr);
    });
    runModalDialog();
    EXPECT_FALSE(window->isClosing());
    // The pending close is carried out by events processed here. The fixture sets the main loop
    // level to 0, so this call, outside any dialog, counts as the main loop. The wait ends after
    // 100 rounds of 5 ms.
    for (int i = 0; i < 100 && !window->isClosing(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    EXPECT_TRUE(window->isClosing());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(get_current_session(), nullptr);
}

TEST_F(MainWindowTest, QuitInsideAModalDialogCancelsTheDialogFirst) {
    ASSERT_TRUE(start());
    answerNextModal([this](QWidget*) {
        sys_request_quit();
        window->close();
        EXPECT_FALSE(window->isClosing());
        // The dialog is left open: the quit cancels it.
    });
    // The callback does not close the dialog, so exec() returns here only because the quit cancels
    // it.
    runModalDialog();
    EXPECT_FALSE(window->isClosing()) << "not before the dialog's caller has gone on";
    for (int i = 0; i < 100 && !window->isClosing(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    EXPECT_TRUE(window->isClosing());
}

TEST_F(MainWindowTest, SignalCloseInsideAMessageBoxCancelsTheBoxFirst) {
    ASSERT_TRUE(start());
    answerNextModal([this](QWidget*) {
        // Unlike the test before, no quit is requested: closeOnSignal() has to cancel the box on
        // its own and leave the usual exit check to follow.
        window->closeOnSignal();
        EXPECT_FALSE(window->isClosing());
        // The box is left open, and it has no Cancel button: the close cancels it all the same.
    });
    // Opens a real box instead of going through the recording bridge. The result is MB_RESULT_NONE
    // rather than IDOK, so the caller can tell a cancelled box from one the user answered.
    EXPECT_EQ(runMessageBox(window.get(), "Unable to connect", "", MB_OK | MB_ICON_CRITICAL),
              MB_RESULT_NONE);
    EXPECT_FALSE(window->isClosing()) << "not before the box's caller has gone on";
    EXPECT_FALSE(sys_get_quit_requested()) << "the exit check still runs";
    for (int i = 0; i < 100 && !window->isClosing(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    EXPECT_TRUE(window->isClosing());
    EXPECT_EQ(get_current_session(), nullptr);
}

TEST_F(MainWindowTest, CatalogueThatCannotBeLoadedKeepsTheLanguage) {
    EXPECT_EQ(window->language(), QString());
    window->setLanguage("de");
    // The language is recorded only after its catalogue has loaded. Were "de" stored here, the
    // second request below could be taken for no change and the catalogue would never be loaded.
    EXPECT_EQ(window->language(), QString()) << "no catalogue yet";
    EXPECT_EQ(QCoreApplication::translate("@default", "Session Closed"), "Session Closed");

    // Now the catalogue is there: asking for the same language again loads it.
    const QString catalogue = QString::fromStdString(home + "/melvoro.de.qm");
    // The fixture makes the home folder the installation folder, which is where the catalogue is
    // looked for.
    ASSERT_TRUE(QFile::copy(MELVORO_TEST_CATALOGUE, catalogue));
    window->setLanguage("de");
    EXPECT_EQ(window->language(), "de");
    EXPECT_EQ(QCoreApplication::translate("@default", "Session Closed"), "Sitzung beendet");

    // English needs no catalogue of its own: with the German one out of force, translate() gives
    // back the source text.
    window->setLanguage("en");
    EXPECT_EQ(window->language(), "en");
    EXPECT_EQ(QCoreApplication::translate("@default", "Session Closed"), "Session Closed");
}


// A configuration folder with the user's companions but no setup file of its own (deleted to get
// the default settings back, or only the companions copied from another machine): the user's
// connections, keys and buttons are in force, and every road that saves the setup keeps them.
struct CompanionFile {
    // One companion of the default setup, with the content the test writes and the lines that must
    // survive a save.
    const char* name;
    const char* text;
    std::vector<const char*> kept;  // lines every save leaves in the file
};

// In order: the main connection, the first and second auxiliary connections, the keys and the
// buttons. The values differ from entry to entry, so a mix-up between them shows. mvdef.mvc must
// stay first, because a later test takes it by index 0.
const CompanionFile kUsersCompanions[] = {
    {"mvdef.mvc",
     "\n[My Host]\ncomm-type = telnet\nhost-name = myhost.example\ntelnet-port = 2323\n",
     {"[My Host]", "host-name = myhost.example", "telnet-port = 2323"}},
    {"mvdef.mvx",
     "\n[Aux Printer]\ncomm-type = com\nbaud-rate = 19200\nserial-device-name = /dev/ttyS7\n",
     {"[Aux Printer]", "baud-rate = 19200", "serial-device-name = /dev/ttyS7"}},
    {"mvdef.mvr",
     "\n[Aux Serial]\ncomm-type = com\nbaud-rate = 38400\nserial-device-name = /dev/ttyS8\n",
     {"[Aux Serial]", "baud-rate = 38400", "serial-device-name = /dev/ttyS8"}},
    {"mvdef.mvk", "key f7 send q\n", {"key f7 send q"}},
    {"mvdef.mvp", "func 1 \"Mine\" {send hello}\n", {"func 1 \"Mine\" {send hello}"}},
};

struct SetupFolderCase {
    const char* name;
    bool danglingSetupLink;  // else there is no mvdef.mvs at all
};

// The values index kSaveRoadNames, so both lists must keep the same order.
enum class SaveRoad { SaveTerminalSetup, SaveAsTheDefaultName, YesAtTheExitQuestion, UnaskedAtExit };
const char* const kSaveRoadNames[] = {"SaveTerminalSetup", "SaveAsTheDefaultName",
                                      "YesAtTheExitQuestion", "UnaskedAtExit"};
constexpr Term_Mode_Type kModeSaveSetupOnExit = 181;  // On-Exit-Save-Terminal-Setup
constexpr Term_Mode_Type kModeAskBeforeSaving = 182;  // On-Exit-Confirm-Save-Terminal-Setup

class CompanionTest : public MainWindowTest {
protected:
    // The user's companions in the configuration folder, and the installation's own beside the
    // installation's (missing) setup, which must not be the ones in force.
    void writeCompanions(bool danglingSetupLink) {
        for (const CompanionFile& f : kUsersCompanions)
            writeConfigFile(f.name, f.text);
        // The installation's files carry other contents, [Shipped] and "send z" against [My Host]
        // and "send q", so the checks can tell which copy was read.
        ASSERT_TRUE(spit(home + "/mvdef.mvc", "\n[Shipped]\ncomm-type = telnet\n"));
        ASSERT_TRUE(spit(home + "/mvdef.mvk", "key f7 send z\n"));
        if (danglingSetupLink)
            ASSERT_EQ(symlink((home + "/gone.mvs").c_str(), configFile("mvdef.mvs").c_str()), 0);
    }

    // Takes one of the roads to a saved setup. The first two leave the window open; the two exit
    // roads close it, so only the files can be examined afterwards.
    void saveBy(SaveRoad road) {
        switch (road) {
            case SaveRoad::SaveTerminalSetup:
                window->slotFileSaveTerminalSetup();
                break;
            case SaveRoad::SaveAsTheDefaultName: {
                // Static because the runner captures nothing; it is assigned again on each call,
                // since the home folder changes from test to test.
                static std::string answer;
                answer = configFile("mvdef.mvs");
                // Plays the user's part in the save dialog: it fills in the default setup's own
                // path and returns 1 to accept it.
                setFormRunner(FormId::SaveFile, [](FormRequest& r) {
                    r.text = QString::fromStdString(answer);
                    return 1;
                });
                window->slotFileSaveAs();
                break;
            }
            case SaveRoad::YesAtTheExitQuestion:
            case SaveRoad::UnaskedAtExit:
                // The exit roads differ only in the question: one leaves it on and queues a Yes,
                // the other turns saving on and asking off, so that an unexpected question fails
                // in the bridge.
                if (road == SaveRoad::YesAtTheExitQuestion) {
                    qt->answers = {IDYES};
                } else {
                    set_term_mode(kModeSaveSetupOnExit);
                    reset_term_mode(kModeAskBeforeSaving);
                }
                // Gives the close something to save; an unchanged setup would be left as it is.
                set_setup_modified(true);
                window->close();
                settle();
                EXPECT_TRUE(window->isClosing());
                break;
        }
    }

    // A key bound with "send q" holds the character itself in the table, so callers compare the
    // result with 'q'.
    static int boundTo(const char* key) {
        return get_keyboard()->current_table[make_key_index(pc_key_number(key), 0)];
    }
    // The index counts from zero while the file counts from one: "func 1" is index 0. Both buffers
    // have room for the longest text and its terminator, though only the label is returned.
    static std::string buttonLabel(int index) {
        char label[FUNC_LABEL_MAX + 1] = "";
        char script[FUNC_SCRIPT_MAX + 1] = "";
        func_button_get(index, label, script);
        return label;
    }
};

class CompanionSaveTest
    : public CompanionTest,
      public testing::WithParamInterface<std::tuple<SetupFolderCase, SaveRoad>> {};

TEST_P(CompanionSaveTest, UsersCompanionsAreInForceAndEverySaveKeepsThem) {
    writeCompanions(std::get<0>(GetParam()).danglingSetupLink);
    ASSERT_TRUE(start());
    // What is in force is checked before the save, as the exit roads end the session. A save that
    // wrote default values over the files would otherwise be hard to tell from a start that never
    // read them.
    Session* session = get_current_session();
    EXPECT_STREQ(get_session_string(session, CS_ENTRY_NAME), "My Host");
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "myhost.example");
    EXPECT_EQ(get_session_param(session, CP_TELNET_PORT), 2323);
    EXPECT_EQ(get_session_param(get_aux1_session(), CP_BAUD_RATE), 19200);
    EXPECT_STREQ(get_session_string(get_aux2_session(), CS_SERIAL_DEVICE_NAME), "/dev/ttyS8");
    EXPECT_EQ(boundTo("f7"), 'q');
    EXPECT_EQ(buttonLabel(0), "Mine");

    saveBy(std::get<1>(GetParam()));
    EXPECT_TRUE(qt->answers.empty()) << "questions asked";
    // Position 0 means that the message begins with the save question; any other box, such as an
    // error from the save, fails here.
    for (const std::string& message : qt->messages)
        EXPECT_EQ(message.find("The terminal setup has changed. Save settings"), 0u) << message;
    for (const CompanionFile& f : kUsersCompanions) {
        const std::string text = slurp(configFile(f.name));
        // The line break belongs to the search, so a kept value cannot match the beginning of a
        // longer one, as 2323 would in 23230.
        for (const char* line : f.kept)
            EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos)
                << f.name << " lost \"" << line << "\":\n" << text;
    }
    EXPECT_TRUE(file_exists(configFile("mvdef.mvs").c_str())) << "the setup itself is saved";
    EXPECT_EQ(slurp(home + "/mvdef.mvk"), "key f7 send z\n") << "the installation's stays";
}

INSTANTIATE_TEST_SUITE_P(
    NoSetupFile, CompanionSaveTest,
    testing::Combine(testing::Values(SetupFolderCase{"NoSetupFile", false},
                                     SetupFolderCase{"SetupFileADanglingLink", true}),
                     testing::Values(SaveRoad::SaveTerminalSetup, SaveRoad::SaveAsTheDefaultName,
                                     SaveRoad::YesAtTheExitQuestion, SaveRoad::UnaskedAtExit)),
    [](const testing::TestParamInfo<CompanionSaveTest::ParamType>& info) {
        // Joins the folder case and the road, for example "NoSetupFileUnaskedAtExit".
        return std::string(std::get<0>(info.param).name) +
               kSaveRoadNames[static_cast<int>(std::get<1>(info.param))];
    });

// The installation's companion serves where the configuration folder has none; the save then
// writes a new file there and leaves the installation's as it was.
TEST_F(CompanionTest, InstallationsCompanionServesOnlyWhereTheFolderHasNone) {
    // The folder gets connections but no keys file, so each companion must be looked up by itself:
    // connections from the folder, keys from the installation.
    writeConfigFile("mvdef.mvc", kUsersCompanions[0].text);
    ASSERT_TRUE(spit(home + "/mvdef.mvc", "\n[Shipped]\ncomm-type = telnet\n"));
    ASSERT_TRUE(spit(home + "/mvdef.mvk", "key f8 send z\n"));
    ASSERT_TRUE(start());
    EXPECT_STREQ(get_session_string(get_current_session(), CS_ENTRY_NAME), "My Host");
    EXPECT_EQ(boundTo("f8"), 'z');

    window->slotFileSaveTerminalSetup();
    EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
    EXPECT_EQ(slurp(home + "/mvdef.mvc"), "\n[Shipped]\ncomm-type = telnet\n");
    EXPECT_EQ(slurp(home + "/mvdef.mvk"), "key f8 send z\n");
    EXPECT_NE(slurp(configFile("mvdef.mvc")).find("[My Host]"), std::string::npos);
    // The binding read from the installation's file is now in the folder's own copy, so the next
    // start finds it there.
    EXPECT_NE(slurp(configFile("mvdef.mvk")).find("key f8 send z\n"), std::string::npos);
}

}  // namespace
