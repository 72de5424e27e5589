// The Connect dialog as the main window runs it on a fresh configuration folder (the setup at
// its defaults, no connection file yet): a saved entry that names no terminal type is shown,
// saved and connected with the session's own type, and saving the setup makes up no type for
// the connection file.
#include <sys/stat.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/term_modes.h"
#include "gui/qt/connect_form.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "settings/command_line.h"
#include "settings/settings_store.h"
#include "setup_form_helpers.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

constexpr int kVt420_7 = 6;  // the setup's default Emulation-Type

class ConnectFormWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        config = home + "/config";
        ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
        setenv(CONFIG_DIR_VARIABLE, config.c_str(), 1);
        installConnectForms();
    }

    // Starts the window; its first ticks open the Connect dialog, which answer acts on.
    void startWithConnectDialog(const std::function<void(ConnectForm*)>& answer) {
        answerNextModal([answer](QWidget* dialog) {
            auto* form = qobject_cast<ConnectForm*>(dialog);
            ASSERT_NE(form, nullptr);
            answer(form);
            if (form->isVisible())
                form->reject();
        });
        ASSERT_TRUE(start());
        for (int i = 0; i < 10 && pendingModalAnswers() > 0; ++i)
            window->slotIdle();
        settle();
        ASSERT_EQ(pendingModalAnswers(), 0) << "the Connect dialog did not open";
    }

    static std::string shownType(ConnectForm* form) {
        return child<QComboBox>(form, "CBTerminalType")->currentText().toStdString();
    }
    static std::string shownId(ConnectForm* form) {
        return child<QComboBox>(form, "CBTerminalID")->currentText().toStdString();
    }

    std::string configText(const char* name) const { return slurp(config + "/" + name); }

    ScopedEnv keepConfigFolder{CONFIG_DIR_VARIABLE};
    std::string config;
};

TEST_F(ConnectFormWindowTest, EntryWithoutTerminalTypeKeepsTheSessionsTypeOnEveryRoad) {
    LoopbackServer host;
    ASSERT_GT(host.port(), 0);
    ASSERT_TRUE(spit(config + "/" + SAVED_CONNECTIONS_FILE,
                     "[NoType]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = " +
                         std::to_string(host.port()) + "\n"));
    startWithConnectDialog([this](ConnectForm* f) {
        const std::string ownId = shownId(f);
        EXPECT_EQ(shownType(f), "VT 420-7");
        child<QListWidget>(f, "LBSessionList")->setCurrentRow(0);
        EXPECT_EQ(shownType(f), "VT 420-7");
        EXPECT_EQ(shownId(f), ownId);

        child<QPushButton>(f, "PBModify")->click();
        answerNextModal([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("LESessionName")->setText("Copy");
            dialog->findChild<QPushButton*>("PBOk")->click();
        });
        child<QPushButton>(f, "PBSaveAs")->click();
        const std::string list = configText(SAVED_CONNECTIONS_FILE);
        EXPECT_NE(list.find("[Copy]"), std::string::npos) << list;
        EXPECT_EQ(list.find("terminal-type"), std::string::npos) << list;
        EXPECT_EQ(list.find("terminal-model"), std::string::npos) << list;

        child<QPushButton>(f, "PBConnect")->click();
    });
    EXPECT_TRUE(host.accept_peer()) << "Connect connects to the entry";
    EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), kVt420_7);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), kVt420_7);

    window->slotFileSaveTerminalSetup();
    const std::string connection = configText("mvdef.mvc");
    EXPECT_NE(connection.find("[NoType]"), std::string::npos) << connection;
    EXPECT_EQ(connection.find("terminal-type"), std::string::npos) << connection;
    EXPECT_EQ(connection.find("terminal-model"), std::string::npos) << connection;
    EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
}

// Saving the setup writes the connection as it is: with no terminal type chosen, none.
struct ConnectionFileCase {
    const char* name;
    const char* file;  // null: there is none
};

void PrintTo(const ConnectionFileCase& c, std::ostream* os) { *os << c.name; }

class SavedSetupTest : public ConnectFormWindowTest,
                       public testing::WithParamInterface<ConnectionFileCase> {};

TEST_P(SavedSetupTest, SaveTerminalSetupWritesNoTerminalTypeNobodyChose) {
    const char* file = GetParam().file;
    // The connection file is read beside the setup file it belongs to (a default one).
    if (file) {
        ASSERT_TRUE(spit(config + "/mvdef.mvs", "[Terminal Settings]\n"));
        ASSERT_TRUE(spit(config + "/mvdef.mvc", file));
    }
    startWithConnectDialog([](ConnectForm* f) { child<QPushButton>(f, "PBClose")->click(); });
    window->slotFileSaveTerminalSetup();
    const std::string connection = configText("mvdef.mvc");
    EXPECT_FALSE(connection.empty());
    EXPECT_EQ(connection.find("terminal-type"), std::string::npos) << connection;
    EXPECT_EQ(connection.find("terminal-model"), std::string::npos) << connection;
    if (file)
        EXPECT_EQ(connection.find(file), 0u) << connection;
    EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), kVt420_7);
    EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
}

INSTANTIATE_TEST_SUITE_P(
    FreshFolder, SavedSetupTest,
    testing::Values(ConnectionFileCase{"NoConnectionFile", nullptr},
                    ConnectionFileCase{"ConnectionFileWithoutAType",
                                       "# mine\n[Here]\ncomm-type = telnet\nhost-name = h\n"}),
    [](const testing::TestParamInfo<ConnectionFileCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
