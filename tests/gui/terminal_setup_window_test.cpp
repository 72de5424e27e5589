// The Terminal Setup dialog run from the main window: OK changes the running terminal at once,
// the setup file is saved when the session asks for saves after dialogs, and a new window title
// names the window and this instance's entry of the shared session table.
#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "comm/session_table.h"
#include "settings/window_bridge.h"
#include "display/window_services.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/terminal_setup_form.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "settings/settings_store.h"

namespace {

class TerminalSetupWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installTerminalSetupForm();
    }

    // Runs the window's Terminal Setup command; change is done to the open dialog, then OK.
    void runSetup(const std::function<void(TerminalSetupForm&)>& change) {
        answerNextModal([change](QWidget* dialog) {
            auto* form = qobject_cast<TerminalSetupForm*>(dialog);
            ASSERT_NE(form, nullptr);
            change(*form);
            form->slotAccept();
        });
        runMainWindowDialog(DLG_TERMINAL_SETUP);
        EXPECT_EQ(pendingModalAnswers(), 0);
    }

    static void chooseModel(TerminalSetupForm& form, const char* radio) {
        auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(radio));
        ASSERT_NE(button, nullptr);
        button->click();
    }
};

TEST_F(TerminalSetupWindowTest, ModelChangeReachesTheScreenAndTheSavedSetup) {
    ASSERT_TRUE(start());
    runSetup([](TerminalSetupForm& form) { chooseModel(form, "RB220_7"); });
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), 2);
    EXPECT_EQ(get_screen_rows(), 24);

    set_term_mode(static_cast<Term_Mode_Type>(301));  // save after dialogs
    const std::string file = std::string(get_setup_file_name());
    std::remove(file.c_str());
    runSetup([](TerminalSetupForm& form) { chooseModel(form, "RBScoAnsi"); });
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), 11);
    EXPECT_EQ(get_screen_rows(), 25);
    std::ifstream saved(file);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nEmulation-Type = sco-ansi\n"), std::string::npos) << file;
    EXPECT_NE(text.find("\nRows-Per-Screen = 25\n"), std::string::npos);
    EXPECT_FALSE(is_setup_modified());
}

TEST_F(TerminalSetupWindowTest, NewWindowTitleNamesTheWindowAndTheSessionEntry) {
    ASSERT_TRUE(start());
    runSetup([](TerminalSetupForm& form) {
        form.findChild<QLineEdit*>("LEWindowTitle")->setText("Payroll host");
    });
    EXPECT_TRUE(window->windowTitle().contains("Payroll host")) << window->windowTitle().toStdString();
    char name[128] = {};
    shm_get_slot_name(sys_get_session_index(), name);
    EXPECT_STREQ(name, "Payroll host");
}

}  // namespace
