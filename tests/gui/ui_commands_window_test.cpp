// The script commands that talk to the user, run on the real main window with its real message
// boxes and dialogs answered by the test: the box answers, the password field, the menu bar,
// menu commands, the clipboard, the environment, and a waited-for program that leaves the
// window running.
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "gui/qt/qt_window_bridge.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"

namespace {

std::vector<int> commandIds;

class UiCommandsWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        commandIds.clear();
        ASSERT_TRUE(start());
        // Real message boxes, not the fixture's listed answers.
        real = std::make_unique<QtWindowBridge>(window.get());
        set_window_bridge(real.get());
        interp = interp_create(nullptr, window.get());
    }
    void TearDown() override {
        interp_delete(interp);
        set_window_bridge(qt.get());
        real.reset();
        EXPECT_EQ(pendingModalAnswers(), 0);
        MainWindowTest::TearDown();
    }
    int eval(const std::string& script) { return Tcl_Eval(interp, script.c_str()); }
    std::string result() const { return interp->result; }

    static void press(QMessageBox::StandardButton which) {
        answerNextModal([which](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QString("hi"));
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box->button(which)->click();
        });
    }

    std::unique_ptr<QtWindowBridge> real;
    ScriptInterp* interp = nullptr;
};

TEST_F(UiCommandsWindowTest, AskBoxAnswersOneForYesAndZeroForNo) {
    press(QMessageBox::Yes);
    ASSERT_EQ(eval("message hi ask"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "1");
    press(QMessageBox::No);
    ASSERT_EQ(eval("message hi ask"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "0");
    // No box at all for a title without its word: the guard fails any box that opens.
    EXPECT_EQ(eval("message hi title"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "wrong # args: should be \"message message [title name] ?arg arg ...?\"");
}

TEST_F(UiCommandsWindowTest, EachBoxKindShowsItsOwnIconAndButtons) {
    const struct {
        const char* script;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    } cases[] = {
        {"message hi", QMessageBox::Warning, QMessageBox::Ok},
        {"message hi warning", QMessageBox::Warning, QMessageBox::Ok},
        {"message hi info", QMessageBox::Information, QMessageBox::Ok},
        {"message hi error", QMessageBox::Critical, QMessageBox::Ok},
        {"message hi question", QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel},
    };
    for (const auto& c : cases) {
        answerNextModal([&c](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), c.icon) << c.script;
            EXPECT_EQ(box->standardButtons(), c.buttons) << c.script;
            box->button(QMessageBox::Ok)->click();
        });
        ASSERT_EQ(eval(c.script), SCRIPT_OK) << result();
        EXPECT_EQ(result(), "1") << c.script;
    }
}

TEST_F(UiCommandsWindowTest, PasswordFieldHidesWhatIsTyped) {
    answerNextModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QString("Sign on"));
        auto* line = dialog->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        line->insert("pa ss[1]");
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_EQ(eval("p = [input-password {Password:} {Sign on}]"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "pa ss[1]");
    answerNextModal([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>()->insert("never");
        static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_EQ(eval("input-password {Password:}"), SCRIPT_OK);
    EXPECT_EQ(result(), "");
}

TEST_F(UiCommandsWindowTest, MenuBarHidesAndComesBack) {
    QMenuBar* bar = window->menuBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(eval("menu hide"), SCRIPT_OK);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->menuBarMode(), 0);
    ASSERT_EQ(eval("menu restore"), SCRIPT_OK);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window->menuBarMode(), 3);
    ASSERT_EQ(eval("menu minimize"), SCRIPT_OK);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->menuBarMode(), 1);
}

TEST_F(UiCommandsWindowTest, MenuItemReachesTheWindowsCommand) {
    hook::main_window_command.override_with([](const void*, int command) {
        commandIds.push_back(command);
        return 1;
    });
    ASSERT_EQ(eval("activate-menu-item clearscreen; activate-menu-item ClearScreen"), SCRIPT_OK)
        << result();
    EXPECT_EQ(commandIds, (std::vector<int>{122, 122}));
}

TEST_F(UiCommandsWindowTest, ClipboardRoundTrip) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_EQ(eval("copy-to-clipboard {from the script}"), SCRIPT_OK) << result();
    EXPECT_EQ(clipboard->text(), QString("from the script"));
    clipboard->setText("from the desktop");
    ASSERT_EQ(eval("copy-from-clipboard"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "from the desktop");
}

TEST_F(UiCommandsWindowTest, GetenvSeesPathAndLowerCaseNames) {
    ASSERT_EQ(eval("getenv path"), SCRIPT_OK);
    EXPECT_EQ(result(), std::getenv("PATH"));
    setenv("melvoro_window_lower", "lower value", 1);
    ASSERT_EQ(eval("getenv melvoro_window_lower"), SCRIPT_OK);
    EXPECT_EQ(result(), "lower value");
    unsetenv("melvoro_window_lower");
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(UiCommandsWindowTest, WaitedForProgramLeavesTheWindowRunning) {
    // The program ends with 3 once the window has gone on ticking and painting during the
    // wait (its timer then leaves a mark file), and with 9 if that never happens.
    const std::string mark = home + "/window-ran";
    int ticks = 0;
    PaintCounter counter;
    window->installEventFilter(&counter);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Something on the window changes all the time, as host output would change it.
        window->update();
        if (ticks >= 5 && counter.paints >= 2) {
            if (FILE* f = std::fopen(mark.c_str(), "w"))
                std::fclose(f);
        }
    });
    timer.start(20);
    const std::string script = "exec -wait sh -c {i=0; while [ ! -e '" + mark +
                               "' ]; do i=$((i+1)); [ $i -gt 400 ] && exit 9; sleep 0.05; "
                               "done; exit 3}";
    ASSERT_EQ(eval(script), SCRIPT_OK) << result();
    timer.stop();
    window->removeEventFilter(&counter);
    EXPECT_EQ(result(), "3") << ticks << " ticks, " << counter.paints << " paints";
}

}  // namespace
