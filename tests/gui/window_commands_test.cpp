// The main window's commands carried out on the real window, with recording stand-ins for the
// modules behind them and scripted forms.
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/trace.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/key_codes.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "engine/cell_metrics.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "gui/qt/forms.h"
#include "gui/qt/function_buttons.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/gui_services.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "msl/script_runner.h"
#include "settings/file_utils.h"
#include "settings/initial_values.h"
#include "settings/menu_commands.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/call_log.h"
#include "support/temp_dir.h"

namespace {

// A setup string that a reset to the defaults empties.
constexpr int kSetupPrinterName = 91;

std::vector<int> postedCommands;

void call(const std::string& line) { calls.push_back(line); }

class WindowCommandsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        calls.clear();
        postedCommands.clear();
        hook::zm_start_send.override_with([](int p, const char* f) {
            call("zm_send " + std::to_string(p) + " " + f);
            return 1;
        });
        hook::zm_start_receive.override_with([](int p, const char* f, int) {
            call("zm_receive " + std::to_string(p) + " " + f);
            return 1;
        });
        hook::kermit_send_file.override_with([](const char* f) {
            call(std::string("kermit_send ") + f);
            return 1;
        });
        hook::kermit_receive_file.override_with([](const char* f) {
            call(std::string("kermit_receive ") + f);
            return 1;
        });
        hook::ascii_send_start.override_with([](const char* f, int binary) {
            call("ascii_send " + std::string(f) + " " + std::to_string(binary));
            return 1;
        });
        hook::ascii_recv_start.override_with([](const char* f, int, int, int binary) {
            call("ascii_receive " + std::string(f) + " " + std::to_string(binary));
            return 1;
        });
    }

    // The send and receive forms answer with this protocol and file.
    static void chooseTransfer(int protocol) {
        static int chosen;
        chosen = protocol;
        const FormRunner run = [](FormRequest& r) {
            r.transfer->protocol = chosen;
            std::snprintf(r.transfer->file, sizeof r.transfer->file, "%s", "file.dat");
            return 1;
        };
        setFormRunner(FormId::SendFile, run);
        setFormRunner(FormId::ReceiveFile, run);
    }

    // The file forms answer this path and count how often they are asked.
    void answerFiles(const std::string& path) {
        static std::string answer;
        answer = path;
        fileDialogs = 0;
        const FormRunner run = [this](FormRequest& r) {
            ++fileDialogs;
            r.text = QString::fromStdString(answer);
            return answer.empty() ? 0 : 1;
        };
        setFormRunner(FormId::OpenFile, run);
        setFormRunner(FormId::SaveFile, run);
    }

    int fileDialogs = 0;
};

// ---- Fonts.

// System Fonts starts on the font the screen is drawn with; the face and the size chosen draw
// the screen: its cell is as wide as the font's digits and, unscaled, as high as its lines.
TEST_F(WindowCommandsTest, SystemFontsStartsOnTheScreensFontAndDrawsAtTheChosenSize) {
    ASSERT_TRUE(start());
    static QFont offered;
    setFormRunner(FormId::FontDialog, [](FormRequest& r) {
        offered = r.font;
        r.font = QFont("DejaVu Sans Mono", 16);
        return 1;
    });
    QFont chosen("DejaVu Sans Mono", 16);
    const QFontMetrics fm(chosen);
    const int digit = fm.horizontalAdvance(QStringLiteral("1234567890")) / 10;
    for (const bool unscaled : {false, true}) {
        SCOPED_TRACE(unscaled ? "unscaled" : "scaled");
        store_term_mode_value(TM_UNSCALED_SCREEN, unscaled ? 1 : 0);
        sys_force_recompute_layout();
        const auto* screen = static_cast<const QFont*>(sys_get_display_font()->fonts[0][0]);
        ASSERT_NE(screen, nullptr);
        const QFontInfo drawn(*screen);
        window->slotTerminalSystemFonts();
        EXPECT_EQ(QFontInfo(offered).family(), drawn.family());
        EXPECT_EQ(QFontInfo(offered).pointSize(), drawn.pointSize());
        EXPECT_EQ(get_unscaled_point_size(), 16);
        EXPECT_STREQ(sys_get_font_spec()->face_name, "DejaVu Sans Mono");
        EXPECT_EQ(get_cell_width(), digit);
        if (unscaled) {
            EXPECT_EQ(get_cell_height(), fm.height());
            screen = static_cast<const QFont*>(sys_get_display_font()->fonts[0][0]);
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(QFontInfo(*screen).family(), "DejaVu Sans Mono");
            EXPECT_EQ(QFontInfo(*screen).pointSize(), 16);
        }
    }
}

// The real font dialog: it opens on the face, style and size the screen is drawn with; OK on
// them changes nothing; a size chosen there sets the cell's width and its height, and every
// column stays inside the window; opened again, it offers the size just chosen.
TEST_F(WindowCommandsTest, SystemFontsDialogOpensOnTheDrawnFontAndOkKeepsTheScreen) {
    ASSERT_TRUE(start());
    installStandardForms();
    sys_force_recompute_layout();
    const auto* screen = static_cast<const QFont*>(sys_get_display_font()->fonts[0][0]);
    ASSERT_NE(screen, nullptr);
    const QFontInfo drawn(*screen);
    const auto allColumnsShown = [] {
        EXPECT_GE(get_cell_metric(metric_grid_left), 0);
        EXPECT_LE(get_cell_metric(metric_grid_right), get_cell_metric(metric_window_width));
        EXPECT_EQ(get_view_cols(), get_screen_cols());
    };
    struct Case {
        const char* what;
        int pick;  // the point size picked in the dialog; 0: OK as it opened
    };
    const Case cases[] = {{"OK as opened", 0}, {"size 10", 10}, {"OK as opened again", 0}};
    int shownSize = qRound(drawn.pointSizeF());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = get_cell_width();
        const int height = get_cell_height();
        QFont offered;
        answerNextModal([&](QWidget* dialog) {
            auto* fonts = qobject_cast<QFontDialog*>(dialog);
            ASSERT_NE(fonts, nullptr);
            offered = fonts->currentFont();
            if (c.pick) {
                QFont picked = offered;
                picked.setPointSize(c.pick);
                fonts->setCurrentFont(picked);
            }
            fonts->accept();
        });
        window->slotTerminalSystemFonts();
        EXPECT_EQ(offered.family(), drawn.family());
        EXPECT_EQ(offered.italic(), drawn.italic()) << offered.styleName().toStdString();
        EXPECT_EQ(offered.bold(), drawn.bold()) << offered.styleName().toStdString();
        EXPECT_EQ(offered.pointSize(), shownSize);
        sys_force_recompute_layout();
        if (c.pick) {
            QFont chosen(drawn.family());
            chosen.setPointSize(c.pick);
            const QFontMetrics fm(chosen);
            EXPECT_EQ(get_cell_width(), fm.horizontalAdvance(QStringLiteral("1234567890")) / 10);
            EXPECT_EQ(get_cell_height(), fm.height());
            shownSize = c.pick;
        } else {
            EXPECT_EQ(get_cell_width(), width);
            EXPECT_EQ(get_cell_height(), height);
        }
        allColumnsShown();
    }
}

// ---- Numbers without an action.

TEST_F(WindowCommandsTest, NumbersWithoutActionAnswerOneAndChangeNothing) {
    ASSERT_TRUE(start());
    const std::set<int> acting = {
        99,  100, 101, 102, 103, 106, 107, 108, 109, 110, 111, 112, 114, 115, 116, 119, 121,
        122, 123, 124, 125, 130, 131, 132, 133, 134, 135, 136, 139, 142, 143, 144, 145, 147,
        148, 150, 151, 152, 153, 155, 158, 159, 160, 161, 162, 163, 169, 170, 171, 172, 173,
        176, 177, 178, 179, 190, 191, 193, 194, 195, 196, 197, 200, 201, 202, 203, 204, 205,
        206, 207, 211, 212, 213, 214, 215, 216, 217, 221, 222, 225, 231, 232, 280, 281, 282,
        283, 284, 285, 286, 287, 288, 289, 297, 298, 299, 300, 301, 302, 304};
    std::vector<int> before(TERM_MODE_COUNT);
    for (int m = 0; m < TERM_MODE_COUNT; ++m)
        before[m] = get_term_mode(m);
    hooks_reset_log();
    for (int n = CMD_FIRST; n <= CMD_LAST; ++n) {
        if (acting.count(n))
            continue;
        SCOPED_TRACE(n);
        EXPECT_EQ(main_window_command(nullptr, n), 1);
    }
    for (int m = 0; m < TERM_MODE_COUNT; ++m)
        EXPECT_EQ(get_term_mode(m), before[m]) << "mode " << m;
    EXPECT_TRUE(qt->messages.empty());
    EXPECT_FALSE(is_setup_modified());
    EXPECT_EQ(hook_call_count("script_run_file"), 0);
    EXPECT_EQ(hook_call_count("menu_command_hook"), 0);
}

TEST_F(WindowCommandsTest, ExitAnswersZeroWhileConnecting) {
    ASSERT_TRUE(start());
    sys_set_session_started(1);
    qt->answers = {IDNO};
    EXPECT_EQ(main_window_command(nullptr, CMD_EXIT), 0);
    EXPECT_TRUE(window->isVisible());
    sys_set_session_started(0);
}

// ---- Commands that hand over to another module.

struct HandOver {
    int command;
    const char* hook;  // the slot that must run once
};

TEST_F(WindowCommandsTest, CommandsReachTheirModules) {
    ASSERT_TRUE(start());
    const HandOver cases[] = {
        {99, "printer_close_job"},   {106, "print_screen_or_selection"},
        {109, "toggle_auto_print"},  {110, "print_form_feed"},
        {111, "print_line_feed"},    {121, "sel_select_all"},
        {122, "clear_screen"},       {124, "sel_copy_to_clipboard"},
        {125, "paste_text"},         {134, "sel_copy_and_clear"},
        {136, "history_reset"},      {191, "script_request_stop"},
        {193, "record_toggle"},      {196, "record_play"},
        {280, "kbd_set_hebrew_mode"}, {297, "menu_command_hook"},
        {301, "menu_command_hook"},  {304, "menu_command_hook"},
    };
    for (const HandOver& c : cases) {
        SCOPED_TRACE(c.command);
        hooks_reset_log();
        EXPECT_EQ(main_window_command(nullptr, c.command), 1);
        EXPECT_EQ(hook_call_count(c.hook), 1);
    }
    // 301 stops after its hook: no transfer dialog follows.
    EXPECT_EQ(hook_call_count("ascii_recv_stop"), 0);
    EXPECT_TRUE(qt->messages.empty());
    // 302 toggles its check mark; 281 .. 289 set the interface language.
    main_window_command(nullptr, CMD_CHECK_302);
    EXPECT_EQ(hook_call_count("sys_check_menu_item"), 1);
    main_window_command(nullptr, CMD_FRENCH);
    EXPECT_EQ(get_term_mode(TM_UI_LANGUAGE), 4);
    main_window_command(nullptr, CMD_GREEK);
    EXPECT_EQ(get_term_mode(TM_UI_LANGUAGE), 10);
    main_window_command(nullptr, CMD_ENGLISH);
    EXPECT_EQ(get_term_mode(TM_UI_LANGUAGE), 1);
}

TEST_F(WindowCommandsTest, ConnectionCommandsNeedAConnection) {
    ASSERT_TRUE(start());
    for (int command : {153, 155, 158, 159, 160, 161, 162, 163}) {
        SCOPED_TRACE(command);
        qt->messages.clear();
        qt->answers = {IDOK};
        main_window_command(nullptr, command);
        ASSERT_EQ(qt->messages.size(), 1u);
        EXPECT_EQ(qt->messages[0], "Not Connected");
    }
    session_set_offline_mode(true);
    qt->messages.clear();
    qt->answers = {IDOK};
    main_window_command(nullptr, CMD_CONNECT);
    EXPECT_EQ(qt->messages, std::vector<std::string>{"Already Connected"});
    qt->messages.clear();
    qt->answers = {IDOK};
    main_window_command(nullptr, CMD_MODIFY_CONNECTION);
    EXPECT_EQ(qt->messages, std::vector<std::string>{"Can Not Modify Current Connection"});
}

TEST_F(WindowCommandsTest, DialogNumbersRunTheirRegisteredForms) {
    ASSERT_TRUE(start());
    static std::vector<std::string> ran;
    ran.clear();
    setMainWindowDialog(DLG_SSL_SETUP, [] { ran.push_back("ssl"); });
    setMainWindowDialog(DLG_PRINTER_CONNECTION, [] { ran.push_back("printer port"); });
    setFormRunner(FormId::TerminalSetup, [](FormRequest&) {
        ran.push_back("terminal setup");
        return 0;
    });
    setFormRunner(FormId::KeyboardMap, [](FormRequest&) {
        ran.push_back("keyboard map");
        return 0;
    });
    setFormRunner(FormId::About, [](FormRequest&) {
        ran.push_back("about");
        return 0;
    });
    setFormRunner(FormId::ModifySerial, [](FormRequest& r) {
        ran.push_back("serial " + std::to_string(r.device));
        return 0;
    });
    setFormRunner(FormId::ScriptCommand, [](FormRequest& r) {
        ran.push_back("script command");
        r.text = "send {a b}";
        return 1;
    });
    // The start ran the built-in button definitions; only the commands' own scripts count here.
    const int startScripts = hook_call_count("script_run_command");
    for (int command : {142, 150, 169, 170, 171, 195, 222})
        main_window_command(nullptr, command);
    EXPECT_EQ(ran, (std::vector<std::string>{"terminal setup", "ssl", "printer port", "serial 2",
                                             "keyboard map", "script command", "about"}));
    EXPECT_EQ(hook_call_count("script_run_command") - startScripts, 1);
    // The idle tick runs again after the keyboard map.
    EXPECT_TRUE(window->idleTimer()->isActive());
}

// ---- Trace and files.

TEST_F(WindowCommandsTest, TraceCommandStartsAndStopsTheOwnerOnlyFiles) {
    ASSERT_TRUE(start());
    QAction* item = window->commandAction(CMD_TRACE);
    main_window_command(nullptr, CMD_TRACE);
    EXPECT_EQ(item->text(), "Stop &Trace");
    for (const char* name :
         {get_trace_file_name(), get_capture_file_name(), get_tcpip_log_file_name()}) {
        struct stat info {};
        ASSERT_EQ(stat(name, &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    main_window_command(nullptr, CMD_TRACE);
    EXPECT_EQ(item->text(), "Start &Trace");
    EXPECT_EQ(get_term_mode(101), 0);
}

TEST_F(WindowCommandsTest, TraceThatCannotOpenSaysSoAndLeavesNothingOpen) {
    ASSERT_TRUE(start());
    // A folder where the trace file would go: no one can open it as a file.
    ASSERT_EQ(mkdir(get_trace_file_name(), 0700), 0);
    qt->answers = {IDOK};
    main_window_command(nullptr, CMD_TRACE);
    EXPECT_EQ(qt->messages, std::vector<std::string>{"Can not open trace file"});
    EXPECT_EQ(get_term_mode(101), 0);
    EXPECT_FALSE(is_tcpip_log_on());
    EXPECT_FALSE(file_exists(get_capture_file_name()));
    EXPECT_EQ(window->commandAction(CMD_TRACE)->text(), "Start &Trace");
}

TEST_F(WindowCommandsTest, SavedFilesGetTheirExtensions) {
    ASSERT_TRUE(start());
    answerFiles(home + "/x");
    window->slotSaveKeyboardFile();
    EXPECT_TRUE(file_exists((home + "/x.kbd").c_str()));
    static std::string written;
    hook::func_write_file.override_with([](const char* name, int) {
        written = name;
        return 1;
    });
    answerFiles(home + "/y.");
    window->slotSaveTapdeckFile();
    EXPECT_EQ(written, home + "/y.pad");
    // A script chosen to run reaches the runner as one quoted word.
    static std::string ran;
    hook::script_run_file.override_with([](const char* text, int, void*, void*) {
        ran = text;
        return 1;
    });
    answerFiles("/tmp/my script [x].msl");
    window->slotScriptRunScript();
    EXPECT_EQ(ran, "\"/tmp/my script [x].msl\"");
}

TEST_F(WindowCommandsTest, ChangedSetupCancelledOpensNoFileDialog) {
    ASSERT_TRUE(start());
    answerFiles(home + "/other.mvs");
    set_setup_modified(true);
    qt->answers = {IDCANCEL};
    window->slotFileOpenTerminalSetup();
    EXPECT_EQ(fileDialogs, 0);
    EXPECT_EQ(qt->messages.size(), 1u);
    EXPECT_TRUE(is_setup_modified());
}

TEST_F(WindowCommandsTest, FailedSetupSaveKeepsWindowAndSettings) {
    ASSERT_TRUE(start());
    set_setup_file_name((home + "/no/such/folder/setup.mvs").c_str());
    set_term_mode(182);
    set_setup_modified(true);
    set_setup_string(kSetupPrinterName, "kept printer");
    // Exit, Yes: the save fails (its message), the window stays.
    qt->answers = {IDYES, IDOK, IDOK, IDOK};
    EXPECT_EQ(main_window_command(nullptr, CMD_EXIT), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isClosing());
    // New Terminal Setup, Yes: nothing is reset.
    qt->answers = {IDYES, IDOK, IDOK, IDOK};
    main_window_command(nullptr, CMD_NEW_SETUP);
    EXPECT_STREQ(get_setup_string(kSetupPrinterName), "kept printer");
    EXPECT_TRUE(is_setup_modified());
    qt->answers = {IDYES, IDOK, IDOK, IDOK};
    window->slotFileNewTerminalSetup();
    EXPECT_STREQ(get_setup_string(kSetupPrinterName), "kept printer");
    // The same with a save that works resets it.
    set_setup_file_name((home + "/setup.mvs").c_str());
    qt->answers = {IDYES};
    main_window_command(nullptr, CMD_NEW_SETUP);
    EXPECT_STRNE(get_setup_string(kSetupPrinterName), "kept printer");
    reset_term_mode(182);
    set_setup_modified(false);
}

// ---- Files of script lines beside the setup.

class SetupScriptFilesTest : public WindowCommandsTest {
protected:
    // A row of the tables: a file's text and what it is named by.
    struct NamedText {
        const char* name;
        std::string text;
    };

    // Starts the program in this process, or closes the window and starts it again, on the
    // same folder; the message boxes of the start get these answers.
    void restart(std::deque<int> answers = {}) {
        if (window->isVisible())
            closeAndMakeNewWindow();
        qt->answers = std::move(answers);
        ASSERT_TRUE(start());
    }
    // A setup that opens no connection, in the configuration folder.
    void writeSetup() {
        writeConfigFile("mvdef.mvs",
                        "[Terminal Settings]\nFile-Open-Connection-Type=Do-Not-Connect\n");
    }
    static std::string buttonLabel(int index) {
        char label[FUNC_LABEL_MAX + 1];
        char script[FUNC_SCRIPT_MAX + 1];
        func_button_get(index, label, script);
        return label;
    }
    static bool holds(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // Every line of want, whatever ends it, is in text.
    static testing::AssertionResult holdsEveryLine(const std::string& text,
                                                   const std::string& want) {
        std::string line;
        for (char c : want + "\n") {
            if (c != '\n' && c != '\r') {
                line += c;
            } else if (!line.empty()) {
                if (!holds(text, line))
                    return testing::AssertionFailure() << "lost \"" << line << "\":\n" << text;
                line.clear();
            }
        }
        return testing::AssertionSuccess();
    }
};

// The button and Tapdeck file holds a comment and a command of the user's own: the setup's save
// and Save Tap Deck File onto that file write only the definitions anew and keep every other
// line, and the changed buttons are in force at the next start.
TEST_F(SetupScriptFilesTest, ButtonFileKeepsTheUsersLinesAndTheChangeOutlivesARestart) {
    writeSetup();
    const std::string users = "# my buttons\nstatus-message \"hello\"\n";
    writeConfigFile("mvdef.mvp", users + "set func-cols 12\nfunc 1 \"Log\" {send log}\n"
                                         "# the pad\nset pad-rows 9\n");
    const std::string path = configFile("mvdef.mvp");
    restart();
    ASSERT_EQ(buttonLabel(0), "Log");

    func_button_set(1, "Two", "send two");
    func_set_changed(1);
    window->slotFileSaveTerminalSetup();
    const std::string saved = slurp(path);
    EXPECT_EQ(saved.compare(0, users.size(), users), 0) << saved;
    EXPECT_TRUE(holds(saved, "\n# the pad\n")) << saved;
    EXPECT_TRUE(holds(saved, "func 1 \"Log\" {send log}\nfunc 2 \"Two\" {send two}\n")) << saved;
    window->slotFileSaveTerminalSetup();
    EXPECT_EQ(slurp(path), saved) << "a save with nothing changed writes the same";

    func_button_set(2, "Three", "send three");
    answerFiles(path);
    window->slotSaveTapdeckFile();
    const std::string tapdeck = slurp(path);
    EXPECT_EQ(tapdeck.compare(0, users.size(), users), 0) << tapdeck;
    EXPECT_TRUE(holds(tapdeck, "\n# the pad\n")) << tapdeck;
    EXPECT_TRUE(holds(tapdeck, "func 3 \"Three\" {send three}\n")) << tapdeck;
    EXPECT_EQ(std::count(tapdeck.begin(), tapdeck.end(), '\n'),
              std::count(saved.begin(), saved.end(), '\n'))
        << "the third button's line is another, and no blank line comes on top\n" << tapdeck;

    restart();
    EXPECT_EQ(buttonLabel(0), "Log");
    EXPECT_EQ(buttonLabel(1), "Two");
    EXPECT_EQ(buttonLabel(2), "Three");
    EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
}

// Keyboard files as editors leave them: every line is in force at start and stays through Save
// Terminal Setup, and a key the user changes is in force after a restart and kept by the next
// save.
TEST_F(SetupScriptFilesTest, EditedKeyboardFileKeepsItsLinesThroughSavesAndARestart) {
    const NamedText files[] = {
        {"byte order mark", "\xEF\xBB\xBF# my keys\nkey f7 send q\n# next\nkey f8 send r\n"},
        {"lone CR", "# my keys\nkey f7 send q\rkey f8 send r\n# next\n"},
        {"CRs only", "# my keys\rkey f7 send q\r# next\rkey f8 send r\r"},
    };
    const auto code = [](const char* key) {
        return kbd_get_key_code(get_keyboard(), 0, pc_key_number(key));
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        writeSetup();
        writeConfigFile("mvdef.mvk", f.text);
        const std::string path = configFile("mvdef.mvk");
        restart();
        EXPECT_EQ(code("f8"), 'r') << "the line after the first is in force";
        window->slotFileSaveTerminalSetup();
        const std::string saved = slurp(path);
        for (const char* line : {"# my keys", "key f7 send q", "# next", "key f8 send r"})
            EXPECT_TRUE(holds(saved, line)) << saved;
        EXPECT_EQ(saved.find('\n') == std::string::npos, f.text.find('\n') == std::string::npos);

        kbd_set_key_code(get_keyboard(), make_key_index(pc_key_number("f9"), 0), 'z');
        set_setup_modified(true);
        window->slotFileSaveTerminalSetup();
        restart();
        EXPECT_EQ(code("f9"), 'z');
        EXPECT_EQ(code("f8"), 'r');
        const std::string changed = slurp(path);
        set_setup_modified(true);
        window->slotFileSaveTerminalSetup();
        EXPECT_EQ(slurp(path), changed) << "the second save writes the same";
        EXPECT_TRUE(holds(changed, "key f9 send z")) << changed;
        EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
    }
}

// Definitions as users write them in the keyboard and button files: a block over several lines
// (LF and CR LF), a comment after the definition, a comment line of the user's between two. A
// save with nothing changed writes the same bytes; a hand edit of the definition is in force
// after a restart and kept byte for byte; a change made in the program replaces the definition
// where it stands, so that the file holds one, the change, in force after a restart.
TEST_F(SetupScriptFilesTest, UsersDefinitionsStayAsWrittenAndAChangeReplacesThemInPlace) {
    struct Row {
        const char* name;
        const char* file;
        std::string text;  // the keyboard file; in the button file, what stands for button 1
        std::string from, to;          // the hand edit
        std::string before, after;     // what key f5 or button 1 holds before and after it
        std::string definition;        // how the file's definition of it begins
    };
    const std::string block = "{\n    send \"a\"\n    send <enter>\n}";
    const std::string held = "\n    send \"a\"\n    send <enter>\n";
    const auto edited = [](std::string text) {
        return text.replace(text.find("\"a\""), 3, "\"b\"");
    };
    const Row rows[] = {
        {"key block", "mvdef.mvk", "# my keys\nkey f5 do " + block + "\n# between\nkey f7 send q\n",
         "\"a\"", "\"b\"", held, edited(held), "key f5 "},
        {"key with a comment after it", "mvdef.mvk",
         "key f5 send q ;# my key\n# between\nkey f7 send r\n", "send q", "send w", "113", "119",
         "key f5 "},
        {"func block", "mvdef.mvp", "func 1 \"Alpha\" " + block + "\n# between\n", "\"a\"",
         "\"b\"", "Alpha|" + held, "Alpha|" + edited(held), "func 1 "},
        {"func with a comment after it", "mvdef.mvp",
         "func 1 \"Alpha\" {send a} ;# my login button\n# between\n", "send a", "send b",
         "Alpha|send a", "Alpha|send b", "func 1 "},
    };
    const auto crlf = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.insert(at, "\r");
        return text;
    };
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const auto save = [this] {
        set_setup_modified(true);
        window->slotFileSaveTerminalSetup();
    };
    for (const Row& row : rows) {
        for (const bool crLf : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (crLf ? ", CR LF" : ", LF"));
            const bool keys = std::string(row.file) == "mvdef.mvk";
            const auto probe = [&]() -> std::string {
                if (keys) {
                    const int index = make_key_index(pc_key_number("f5"), 0);
                    const char* text = get_keyboard()->current_strings[index];
                    return text ? text : std::to_string(kbd_get_key_code(get_keyboard(), 0,
                                                                         pc_key_number("f5")));
                }
                char label[FUNC_LABEL_MAX + 1];
                char script[FUNC_SCRIPT_MAX + 1];
                func_button_get(0, label, script);
                return std::string(label) + "|" + script;
            };
            const auto convert = [&](const std::string& text) { return crLf ? crlf(text) : text; };
            writeSetup();
            std::remove(configFile("mvdef.mvk").c_str());
            std::remove(configFile("mvdef.mvp").c_str());
            const std::string path = configFile(row.file);
            std::string text = row.text;
            if (!keys) {
                // The button file as the program writes it, with button 1 as the user wrote it.
                restart();
                save();
                text = replace(slurp(path), "func 1 \"F1\" {send <f1>}\n", row.text);
                ASSERT_NE(text.find(row.text), std::string::npos) << slurp(path);
            }
            text = convert(text);
            writeConfigFile(row.file, text);
            restart();
            EXPECT_EQ(probe(), convert(row.before));
            save();
            EXPECT_EQ(slurp(path), text) << "a save with nothing changed writes the same bytes";
            // The file menu's own save onto it, the same.
            answerFiles(path);
            if (keys)
                window->slotSaveKeyboardFile();
            else
                window->slotSaveTapdeckFile();
            EXPECT_EQ(slurp(path), text);

            const std::string mended = replace(text, row.from, row.to);
            writeConfigFile(row.file, mended);
            restart();
            EXPECT_EQ(probe(), convert(row.after)) << "the hand edit is in force";
            save();
            EXPECT_EQ(slurp(path), mended);

            if (keys)
                kbd_set_key_code(get_keyboard(), make_key_index(pc_key_number("f5"), 0), 'z');
            else
                func_button_set(0, "Changed", "send c");
            func_set_changed(1);
            save();
            const std::string changed = slurp(path);
            restart();
            EXPECT_EQ(probe(), keys ? "122" : "Changed|send c") << changed;
            const std::size_t first = changed.find(row.definition);
            EXPECT_EQ(first, changed.rfind(row.definition)) << "one definition\n" << changed;
            EXPECT_LT(first, changed.find("# between"))
                << "in the place of the user's\n" << changed;
            save();
            EXPECT_EQ(slurp(path), changed) << "the next save writes the same";
            EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
        }
    }
}

// A button or keyboard file that stops at start is not saved over by any save: its lines after
// the fault never came in force, so they are not in what a save would write. Each save says why.
TEST_F(SetupScriptFilesTest, FileThatStoppedAtStartIsNotSavedOverAndTheSaveSaysSo) {
    const NamedText files[] = {
        {"mvdef.mvp", "# mine\nfunc 1 \"Log\" {send log}\nfnuc 2 \"Two\" {send two}\n"
                      "func 3 \"Three\" {send three}\n"},
        {"mvdef.mvk", "# mine\nkey f7 send q\nkye f8 send r\nkey f9 send s\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        writeSetup();
        std::remove(configFile("mvdef.mvp").c_str());
        std::remove(configFile("mvdef.mvk").c_str());
        writeConfigFile(f.name, f.text);
        // The program names the files of the configuration folder by their short names.
        const std::string path = configFile(f.name);
        const std::string named = f.name;
        restart({IDOK});
        ASSERT_EQ(qt->messages.size(), 1u);
        EXPECT_TRUE(holds(qt->messages[0], "(file \"" + named + "\" line 3)")) << qt->messages[0];
        const std::string refused = ": it could not be loaded (it stopped at line 3: invalid "
                                    "command name: \"";

        // Save Terminal Setup, Save As under its own name and the exit question's Yes.
        for (int road = 0; road < 3; ++road) {
            SCOPED_TRACE(road);
            qt->messages.clear();
            qt->answers = {IDYES, IDOK};
            set_term_mode(182);
            set_setup_modified(true);
            if (road == 0) {
                window->slotFileSaveTerminalSetup();
            } else if (road == 1) {
                answerFiles(configFile("mvdef.mvs"));
                window->slotFileSaveAs();
            } else {
                EXPECT_EQ(main_window_command(nullptr, CMD_EXIT), 0);
            }
            reset_term_mode(182);
            EXPECT_EQ(slurp(path), f.text);
            ASSERT_FALSE(qt->messages.empty());
            EXPECT_TRUE(holds(qt->messages.back(),
                              "Unable to save " + (road == 1 ? path : named) + refused))
                << qt->messages.back();
            EXPECT_TRUE(is_setup_modified());
        }
        // The file menu's own save onto it, and onto a copy that the file menu opened.
        const bool buttons = std::string(f.name) == "mvdef.mvp";
        const std::string copy = home + (buttons ? "/copy.pad" : "/copy.kbd");
        ASSERT_TRUE(spit(copy, f.text));
        for (const std::string& target : {path, copy}) {
            SCOPED_TRACE(target);
            qt->messages.clear();
            qt->answers = {IDOK, IDOK};
            answerFiles(target);
            if (target == copy) {
                if (buttons)
                    window->slotOpenTapdeckFile();
                else
                    window->slotOpenKeyboardFile();
            }
            if (buttons)
                window->slotSaveTapdeckFile();
            else
                window->slotSaveKeyboardFile();
            EXPECT_EQ(slurp(target), f.text);
            ASSERT_FALSE(qt->messages.empty());
            EXPECT_TRUE(holds(qt->messages.back(), "Unable to save " + target + refused))
                << qt->messages.back();
        }
        set_setup_modified(false);
    }
}

// A file that stopped at start and that the user then mends on disk (an editor writing a new
// file in its place) is still one the program never ran: Save Terminal Setup, the exit
// question's Yes and the unasked save at exit leave every line of the mended file and say how to
// load it. Loading it again with the file menu lifts the refusal, and the next save keeps it.
TEST_F(SetupScriptFilesTest, FileMendedWhileTheProgramRunsStaysRefusedUntilLoadedAgain) {
    struct Row {
        const char* name;
        std::string broken;
        std::string mended;
        const char* how;
    };
    const Row rows[] = {
        {"mvdef.mvk", "# mine\nkey f7 send q\nkye f8 send r\nkey f9 send s\n",
         "# mine\nkey f7 send q\nkey f8 send r\nkey f9 send s\n", RELOAD_KEYBOARD_FILE},
        {"mvdef.mvp",
         "# mine\nfunc 1 \"Log\" {send log}\nfnuc 2 \"Two\" {send two}\n"
         "func 3 \"Three\" {send three}\n",
         "# mine\nfunc 1 \"Log\" {send log}\nfunc 2 \"Two\" {send two}\n"
         "func 3 \"Three\" {send three}\n",
         RELOAD_TAPDECK_FILE},
        {"mvdef.mvc", "host-name = myhost.example\ntelnet-port = 2323\n",
         "[My Host]\nhost-name = myhost.example\ntelnet-port = 2323\n", RELOAD_CONNECTION_FILE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeSetup();
        for (const char* other : {"mvdef.mvk", "mvdef.mvp", "mvdef.mvc"})
            std::remove(configFile(other).c_str());
        writeConfigFile(r.name, r.broken);
        const std::string path = configFile(r.name);
        restart({IDOK, IDOK, IDOK});
        ASSERT_FALSE(qt->messages.empty());
        qt->answers.clear();

        ASSERT_TRUE(spit(path + ".new", r.mended));
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        enum Road { SaveTerminalSetup, SaveAsItsOwnName, YesAtTheExitQuestion, UnaskedAtExit };
        for (Road road :
             {SaveTerminalSetup, SaveAsItsOwnName, YesAtTheExitQuestion, UnaskedAtExit}) {
            SCOPED_TRACE(road);
            qt->messages.clear();
            set_setup_modified(true);
            if (road == SaveTerminalSetup) {
                qt->answers = {IDOK};
                window->slotFileSaveTerminalSetup();
            } else if (road == SaveAsItsOwnName) {
                qt->answers = {IDOK};
                answerFiles(configFile("mvdef.mvs"));
                window->slotFileSaveAs();
            } else {
                // The unasked save that fails asks whether to leave without it: Cancel stays.
                qt->answers = road == YesAtTheExitQuestion ? std::deque<int>{IDYES, IDOK}
                                                           : std::deque<int>{IDOK, IDCANCEL};
                if (road == YesAtTheExitQuestion)
                    set_term_mode(182);
                else
                    set_term_mode(181);
                EXPECT_EQ(main_window_command(nullptr, CMD_EXIT), 0);
                reset_term_mode(181);
                reset_term_mode(182);
            }
            EXPECT_TRUE(qt->answers.empty());
            EXPECT_EQ(slurp(path), r.mended);
            const auto refusal =
                std::find_if(qt->messages.begin(), qt->messages.end(), [&r](const std::string& m) {
                    return holds(m, std::string(r.name) + ": it could not be loaded");
                });
            ASSERT_NE(refusal, qt->messages.end());
            EXPECT_TRUE(holds(*refusal, "so it is not saved over until it is loaded again (" +
                                            std::string(r.how) + ")"))
                << *refusal;
        }

        // Loaded again from the file menu: in force, and written from now on.
        qt->messages.clear();
        set_setup_modified(false);
        answerFiles(std::string(r.name) == "mvdef.mvc" ? configFile("mvdef.mvs") : path);
        if (std::string(r.name) == "mvdef.mvk") {
            window->slotOpenKeyboardFile();
            EXPECT_EQ(kbd_get_key_code(get_keyboard(), 0, pc_key_number("f9")), 's');
        } else if (std::string(r.name) == "mvdef.mvp") {
            window->slotOpenTapdeckFile();
            EXPECT_EQ(buttonLabel(2), "Three");
        } else {
            window->slotFileOpenTerminalSetup();
            EXPECT_STREQ(get_session_string(get_current_session(), CS_HOST_NAME),
                         "myhost.example");
        }
        set_setup_modified(true);
        window->slotFileSaveTerminalSetup();
        EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
        EXPECT_TRUE(holdsEveryLine(slurp(path), r.mended));
        EXPECT_FALSE(is_setup_modified());
    }
}

// With a keyboard file that stopped at start, the inactivity time-out's save leaves it as it is
// and the program quits without a box to wait on: the refusal stands beside the window.
TEST_F(SetupScriptFilesTest, InactivityQuitDoesNotWaitOnARefusedKeyboardFile) {
    writeSetup();
    const std::string broken = "# mine\nkye f8 send r\n";
    writeConfigFile("mvdef.mvk", broken);
    restart({IDOK});
    ASSERT_EQ(qt->messages.size(), 1u);
    qt->messages.clear();

    set_term_mode(181);  // save the setup at the inactivity time-out
    set_setup_modified(true);
    set_idle_timer(IDLE_TIMER_INACTIVITY, 1);
    for (int i = 0; i < 1000 && !window->isClosing(); ++i) {
        window->slotIdle();
        QCoreApplication::processEvents();
        usleep(1000);
    }
    EXPECT_TRUE(window->isClosing());
    EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
    EXPECT_EQ(slurp(configFile("mvdef.mvk")), broken);
    int told = 0;
    for (const QMessageBox* box : window->findChildren<QMessageBox*>())
        told += holds(box->text().toStdString(), "mvdef.mvk: it could not be loaded");
    EXPECT_EQ(told, 1);
}

// Every road that loads a keyboard or button file reads it alike: the file menu and the script
// commands "open-keyboard-file" and "open-tap-deck-file" give the same keys or buttons and the
// same message naming the file and line; the next save keeps every line of a file that loaded,
// and leaves one that stopped as it is.
TEST_F(SetupScriptFilesTest, ScriptCommandsReadKeyboardAndButtonFilesAsTheMenuDoes) {
    struct Row {
        const char* name;
        const char* file;  // the companion read
        std::string text;
        bool stops;
    };
    const Row rows[] = {
        {"keys with a byte order mark", "mvdef.mvk",
         "\xEF\xBB\xBF# my keys\nkey f7 send q\n# next\nkey f8 send r\n", false},
        {"keys with a lone CR", "mvdef.mvk", "# my keys\nkey f7 send q\rkey f8 send r\n# next\n",
         false},
        {"keys with CRs only", "mvdef.mvk", "# my keys\rkey f7 send q\r# next\rkey f8 send r\r",
         false},
        {"keys with a typo on line 2", "mvdef.mvk",
         "# my keys\nkye f7 send q\n# next\nkey f8 send r\n", true},
        {"buttons with a byte order mark", "mvdef.mvp",
         "\xEF\xBB\xBF# mine\nfunc 1 \"One\" {send one}\n# next\nfunc 2 \"Two\" {send two}\n",
         false},
        {"buttons with a lone CR", "mvdef.mvp",
         "# mine\nfunc 1 \"One\" {send one}\rfunc 2 \"Two\" {send two}\n# next\n", false},
        {"buttons with CRs only", "mvdef.mvp",
         "# mine\rfunc 1 \"One\" {send one}\r# next\rfunc 2 \"Two\" {send two}\r", false},
        {"buttons with a typo on line 2", "mvdef.mvp",
         "# mine\nfnuc 1 \"One\" {send one}\n# next\nfunc 2 \"Two\" {send two}\n", true},
    };
    // What the file put in force: the whole key table, or every button.
    const auto inForce = [](bool keys) {
        std::vector<std::string> state;
        if (keys) {
            const KeyboardMap* kbd = get_keyboard();
            for (int i = 0; i < KEY_TABLE_SIZE; ++i)
                state.push_back(std::to_string(kbd->current_table[i]) + " " +
                                (kbd->current_strings[i] ? kbd->current_strings[i] : ""));
        } else {
            for (int i = 0; i < FUNC_BUTTON_COUNT; ++i) {
                char label[FUNC_LABEL_MAX + 1] = "";
                char script[FUNC_SCRIPT_MAX + 1] = "";
                func_button_get(i, label, script);
                state.push_back(std::string(label) + "|" + script);
            }
        }
        return state;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const bool keys = std::string(r.file) == "mvdef.mvk";
        const std::string path = configFile(r.file);
        std::vector<std::string> byMenu;
        std::vector<std::string> menuMessages;
        for (bool menu : {true, false}) {
            SCOPED_TRACE(menu ? "file menu" : "script command");
            writeSetup();
            std::remove(configFile("mvdef.mvk").c_str());
            std::remove(configFile("mvdef.mvp").c_str());
            restart();
            writeConfigFile(r.file, r.text);
            qt->messages.clear();
            qt->answers = {IDOK};
            if (menu) {
                answerFiles(path);
                if (keys)
                    window->slotOpenKeyboardFile();
                else
                    window->slotOpenTapdeckFile();
            } else {
                const std::string command =
                    std::string(keys ? "open-keyboard-file" : "open-tap-deck-file") + " {" +
                    path + "}";
                EXPECT_EQ(script_run_command(command.c_str(), nullptr, nullptr), 1);
            }
            EXPECT_EQ(qt->answers.empty(), r.stops);
            if (r.stops) {
                ASSERT_EQ(qt->messages.size(), 1u);
                EXPECT_TRUE(holds(qt->messages[0], "(file \"" + path + "\" line 2)"))
                    << qt->messages[0];
            } else {
                EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
                if (keys)
                    EXPECT_EQ(kbd_get_key_code(get_keyboard(), 0, pc_key_number("f8")), 'r');
                else
                    EXPECT_EQ(buttonLabel(1), "Two");
            }
            if (menu) {
                byMenu = inForce(keys);
                menuMessages = qt->messages;
            } else {
                EXPECT_TRUE(inForce(keys) == byMenu) << "the same keys or buttons";
                EXPECT_EQ(qt->messages, menuMessages);
            }

            qt->messages.clear();
            qt->answers = {IDOK};
            set_setup_modified(true);
            window->slotFileSaveTerminalSetup();
            const std::string saved = slurp(path);
            if (r.stops) {
                EXPECT_EQ(saved, r.text);
                ASSERT_EQ(qt->messages.size(), 1u);
                EXPECT_TRUE(holds(qt->messages[0], "Unable to save " + std::string(r.file) +
                                                       ": it could not be loaded"))
                    << qt->messages[0];
            } else {
                EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
                EXPECT_TRUE(holdsEveryLine(saved, r.text));
            }
            qt->answers.clear();
            set_setup_modified(false);
        }
    }
}

// ---- One-line input.

TEST_F(WindowCommandsTest, InputLineKeepsItsLimitAndItsBufferOnCancel) {
    ASSERT_TRUE(start());
    char line[31];
    answerNextModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Caption");
        EXPECT_EQ(dialog->findChild<QGroupBox*>()->title(), "Prompt");
        auto* edit = dialog->findChild<QLineEdit*>();
        edit->insert(QString(40, QChar('a')));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(askInputLine(nullptr, "Caption", "Prompt", line, 30), 1);
    EXPECT_EQ(std::string(line), std::string(30, 'a'));
    std::strcpy(line, "kept");
    answerNextModal([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>()->insert("other");
        static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_EQ(askInputLine(nullptr, "Caption", "Prompt", line, 30), 0);
    EXPECT_STREQ(line, "kept");
}

// ---- Transfers.

TEST_F(WindowCommandsTest, TransferCommandsStartTheChosenProtocolOnce) {
    ASSERT_TRUE(start());
    struct Case {
        int command;
        int chosen;
        const char* engine;
    };
    const Case cases[] = {
        {202, 5, "kermit_send file.dat"},    {203, 0, "zm_send 0 file.dat"},
        {204, 2, "zm_send 2 file.dat"},      {205, 7, "zm_send 7 file.dat"},
        {212, 5, "kermit_receive file.dat"}, {213, 0, "zm_receive 0 file.dat"},
        {214, 2, "zm_receive 2 file.dat"},   {215, 7, "zm_receive 7 file.dat"},
        {231, 6, "ascii_send file.dat 0"},   {231, 9, "ascii_send file.dat 1"},
        {232, 6, "ascii_receive file.dat 0"}, {232, 9, "ascii_receive file.dat 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        calls.clear();
        chooseTransfer(c.chosen);
        main_window_command(nullptr, c.command);
        EXPECT_EQ(calls, std::vector<std::string>{c.engine});
        if (sys_transfer_running())
            sys_end_transfer_notice();
        store_term_mode_value(102, 0);
    }
    EXPECT_TRUE(qt->messages.empty());
    // The text transfers from the menu end with their notice.
    chooseTransfer(6);
    main_window_command(nullptr, CMD_SEND_ASCII);
    EXPECT_STREQ(status_get_message(), "End of ASCII file transfer");
    store_term_mode_value(102, 0);
    main_window_command(nullptr, CMD_RECEIVE_ASCII);
    EXPECT_STREQ(status_get_message(), "End of ASCII file transfer");
}

TEST_F(WindowCommandsTest, SendAndReceiveFollowTheEmulationClass) {
    ASSERT_TRUE(start());
    chooseTransfer(7);
    store_term_mode_value(TM_EMULATION_CLASS, 11);
    for (int command : {CMD_SEND_FILE, CMD_RECEIVE_FILE}) {
        qt->messages.clear();
        qt->answers = {IDOK};
        main_window_command(nullptr, command);
        EXPECT_EQ(qt->messages, std::vector<std::string>{
                                    "No file transfer capability is available when using "
                                    "Melvoro 5250 emulation"});
    }
    store_term_mode_value(TM_EMULATION_CLASS, 10);
    main_window_command(nullptr, CMD_SEND_FILE);
    main_window_command(nullptr, CMD_RECEIVE_FILE);
    EXPECT_TRUE(calls.empty());
    // A running text receive is stopped, in any class.
    store_term_mode_value(102, 1);
    main_window_command(nullptr, CMD_RECEIVE_FILE);
    EXPECT_EQ(hook_call_count("ascii_recv_stop"), 1);
    EXPECT_TRUE(calls.empty());
    store_term_mode_value(102, 0);
}

TEST_F(WindowCommandsTest, ReceiveFileItemFollowsTheModel) {
    ASSERT_TRUE(start());
    static int indfileForms;
    indfileForms = 0;
    setFormRunner(FormId::IndFile, [](FormRequest& r) {
        indfileForms += r.receive;
        return 0;
    });
    hook::main_window_command.override_with([](const void*, int command) {
        postedCommands.push_back(command);
        return 1;
    });
    store_term_mode_value(TM_EMULATION_TYPE, 18);  // RB3270Display
    window->slotCommunicationReceieveFile();
    EXPECT_EQ(indfileForms, 1);
    EXPECT_TRUE(postedCommands.empty());
    store_term_mode_value(TM_EMULATION_TYPE, 2);  // RB220_7
    window->slotCommunicationReceieveFile();
    window->slotCommunicationSendFile();
    EXPECT_EQ(postedCommands, (std::vector<int>{CMD_RECEIVE_FILE, CMD_SEND_FILE}));
    EXPECT_EQ(indfileForms, 1);
}

TEST_F(WindowCommandsTest, TransferStatusWindowShowsTheProgress) {
    ASSERT_TRUE(start());
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "/tmp/in.dat", true);
    ASSERT_NE(window->transferStatus(), nullptr);
    EXPECT_TRUE(window->transferStatus()->isVisible());
    sys_update_transfer_progress(nullptr, "/tmp/in.dat", 2, 200, 50, 0, 1);
    auto* percent = window->transferStatus()->findChild<QLabel*>("field20");
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->text(), "25%");
    sys_end_transfer_notice();
    EXPECT_EQ(window->transferStatus(), nullptr);
}

// ---- Printer setup.

TEST_F(WindowCommandsTest, PrinterSetupAsksOnceUnlessForcedAndKeepsTheName) {
    ASSERT_TRUE(start());
    static int dialogs;
    dialogs = 0;
    setFormRunner(FormId::PrintDialog, [](FormRequest& r) {
        ++dialogs;
        return r.printer ? 1 : 0;
    });
    EXPECT_TRUE(window->printerSetup(false));
    EXPECT_TRUE(window->printerSetup(false));
    EXPECT_EQ(dialogs, 1);
    main_window_command(nullptr, CMD_PRINT_SETUP);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(QString::fromUtf8(get_setup_string(kSetupPrinterName)), window->printer()->printerName());
}

}  // namespace

namespace {

struct ModeToggle {
    int command;
    int mode;
    int item;  // the item whose check mark follows, or 0
};

TEST_F(WindowCommandsTest, ModeCommandsToggleTheirModes) {
    ASSERT_TRUE(start({"-hebrew"}));
    const ModeToggle cases[] = {
        {CMD_AUTOMATIC_COPY, 118, CMD_AUTOMATIC_COPY},
        {CMD_COPY_RIGHT_TO_LEFT, 79, CMD_COPY_RIGHT_TO_LEFT},
        {CMD_SMART_COPY, 80, 0},
        {CMD_HOLD_SCREEN, 75, CMD_HOLD_SCREEN},
        {CMD_ON_LINE, 85, 0},
    };
    for (const ModeToggle& c : cases) {
        SCOPED_TRACE(c.command);
        const bool was = is_term_mode_on(c.mode);
        main_window_command(nullptr, c.command);
        EXPECT_NE(is_term_mode_on(c.mode), was);
        if (c.item) {
            EXPECT_EQ(window->commandAction(c.item)->isChecked(), !was);
        }
        main_window_command(nullptr, c.command);
        EXPECT_EQ(is_term_mode_on(c.mode), was);
    }
    // Hold Screen leaves the hold to a running X/Y/ZMODEM transfer.
    hook::zm_is_active.override_with([] { return true; });
    const bool held = is_term_mode_on(75);
    main_window_command(nullptr, CMD_HOLD_SCREEN);
    EXPECT_EQ(is_term_mode_on(75), held);
    // Pausing a recording retitles its item.
    store_term_mode_value(104, 1);
    main_window_command(nullptr, CMD_PAUSE_RECORDING);
    EXPECT_EQ(window->commandAction(CMD_PAUSE_RECORDING)->text(), "Continue Script Recording");
    EXPECT_STREQ(status_get_message(), "Script Recording Paused");
    store_term_mode_value(104, 0);
    // The Tap Deck command shows it and retitles its item and button.
    main_window_command(nullptr, CMD_TOGGLE_TAPDECK);
    EXPECT_EQ(hook_call_count("showTapdeck"), 1);
    EXPECT_EQ(window->commandAction(CMD_TOGGLE_TAPDECK)->text(), "Hide &Tap Deck");
    EXPECT_TRUE(window->toggleAction(TOGGLE_TAPDECK)->isChecked());
    // 281 sets language 3, which has no item to check.
    set_setup_modified(false);
    main_window_command(nullptr, CMD_LANGUAGE_3);
    EXPECT_EQ(get_term_mode(TM_UI_LANGUAGE), 3);
    EXPECT_TRUE(is_setup_modified());
    // The Hebrew edition's English item switches the typing mode, not the language.
    hooks_reset_log();
    main_window_command(nullptr, CMD_ENGLISH);
    EXPECT_EQ(hook_call_count("kbd_set_hebrew_mode"), 1);
    EXPECT_EQ(get_term_mode(TM_UI_LANGUAGE), 3);
}

TEST_F(WindowCommandsTest, ReverseScreenTurnsTheIbmFieldDirection) {
    ASSERT_TRUE(start());
    store_term_mode_value(TM_EMULATION_CLASS, 10);
    const bool direction = is_term_mode_on(77);
    main_window_command(nullptr, CMD_REVERSE_SCREEN);
    EXPECT_NE(is_term_mode_on(77), direction);
    EXPECT_EQ(hook_call_count("ibm_rescan_screen"), 1);
    EXPECT_EQ(hook_call_count("ibm_cursor_in_numeric_field"), 1);
    store_term_mode_value(TM_EMULATION_CLASS, 0);
}

}  // namespace
