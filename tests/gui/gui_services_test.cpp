#include <QKeyEvent>
#include <QMainWindow>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "settings/window_bridge.h"
#include "emulations/emulations_hooks.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/qt_window_bridge.h"
#include "gui/qt/widgets.h"
#include "settings/settings_hooks.h"
#include "support/call_log.h"
#include "support/melvoro_test.h"

namespace {

class MainWindowDialogTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        set_window_bridge(&qtBridge_);
    }

    std::vector<unsigned> opened;
    QMainWindow window_;
    QtWindowBridge qtBridge_{&window_};
};

TEST_F(MainWindowDialogTest, AnswersOneWhetherOrNotADialogRuns) {
    for (unsigned id : {18u, 31u, 33u, 73u})
        setMainWindowDialog(id, [this, id] { opened.push_back(id); });
    setMainWindowDialog(26, [this] { opened.push_back(26); });  // not a dialog number: ignored

    const struct {
        unsigned id;
        bool webLaunchMode;
        bool runs;
    } cases[] = {
        {26, false, false}, {40, false, false}, {18, false, true}, {18, true, true},
        {31, false, true},  {31, true, false},  {33, true, false}, {73, true, true},
        {24, false, false},  // a dialog number the main window gave no function for
    };
    for (const auto& c : cases) {
        opened.clear();
        set_quenmar_mode(c.webLaunchMode);
        EXPECT_EQ(openMainWindowDialog(nullptr, c.id), 1) << c.id;
        EXPECT_EQ(opened, c.runs ? std::vector<unsigned>{c.id} : std::vector<unsigned>{})
            << c.id << (c.webLaunchMode ? " in web-launch mode" : "");
    }
}

using TerminalModelTest = MelvoroTest;

TEST_F(TerminalModelTest, EveryEmulationTypeHasOneRadioName) {
    std::set<QString> names;
    for (int code = 0; code <= 35; ++code) {
        const QString name = terminalModelName(code);
        EXPECT_TRUE(name.startsWith("RB")) << code;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 36u);
    EXPECT_EQ(terminalModelName(36), QString());
    EXPECT_EQ(terminalModelName(-1), QString());

    store_term_mode_value(TM_EMULATION_TYPE, 30);
    EXPECT_EQ(currentTerminalModelName(), QString("RBHp"));
    store_term_mode_value(TM_EMULATION_TYPE, 2);
    EXPECT_EQ(currentTerminalModelName(), QString("RB220_7"));
}

QStringList items(const QComboBox& combo) {
    QStringList all;
    for (int i = 0; i < combo.count(); ++i)
        all << combo.itemText(i);
    return all;
}

TEST(ComboFillersTest, NumberCombo) {
    ComboBox combo(nullptr, QRect(), false, nullptr, nullptr);
    fillNumberCombo(&combo, 5, 1, 10);
    EXPECT_EQ(items(combo), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(combo.currentText(), QString("5"));

    fillNumberCombo(&combo, 5, 5, 4);
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(combo.currentIndex(), -1);

    fillNumberCombo(&combo, 40, 24, 36);  // a value the list lacks selects nothing
    EXPECT_EQ(combo.count(), 13);
    EXPECT_EQ(combo.currentIndex(), -1);
}

TEST(ComboFillersTest, NameTableComboSelectsTheLastExactMatch) {
    const NameTableEntry printers[] = {
        {"Generic", 1, 0}, {"Laser", 2, 0}, {"laser", 3, 0}, {"Laser", 4, 0}, {nullptr, 0, 0},
    };
    ComboBox combo(nullptr, QRect(), false, nullptr, nullptr);
    const struct {
        const char* selected;
        int current;
    } cases[] = {{"Laser", 3}, {"laser", 2}, {"Generic", 0}, {"Dot Matrix", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        fillComboFromNameTable(&combo, printers, c.selected);
        EXPECT_EQ(combo.count(), 4);
        EXPECT_EQ(combo.currentIndex(), c.current) << (c.selected ? c.selected : "(null)");
    }

    const char* const sizes[] = {"Small", "Large", nullptr};
    combo.fillTranslated(sizes, 1);
    EXPECT_EQ(items(combo), QStringList({"Small", "Large"}));
    EXPECT_EQ(combo.currentIndex(), 1);
    combo.addTranslatedList(sizes, 3);
    EXPECT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.currentIndex(), 3);
}

// The calls disconnectFromHost makes, in order.
bool connected = false;
int emulationClass = 0;
bool printerSession = false;

class DisconnectTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        calls.clear();
        connected = false;
        emulationClass = 1;
        printerSession = false;
        hook::is_session_connected.override_with([](Session*) { return connected; });
        hook::get_term_mode.override_with([](int mode) {
            return mode == 90 ? emulationClass : mode == 166 ? int{printerSession} : 0;
        });
        hook::session_disconnect.override_with([](Session*) { calls.push_back("disconnect"); });
        hook::sys_request_quit.override_with([] { calls.push_back("quit"); });
        hook::record_session_close.override_with([] { calls.push_back("record close"); });
        hook::refresh_session_status.override_with(
            [](Session*) { calls.push_back("refresh status"); });
        hook::reset_term_mode.override_with(
            [](int m) { calls.push_back("reset " + std::to_string(m)); });
        hook::set_term_mode_value.override_with([](int m, int v) {
            calls.push_back("set " + std::to_string(m) + "=" + std::to_string(v));
        });
        hook::sys_display_start_put_text.override_with([] { calls.push_back("("); });
        hook::sys_display_end_put_text.override_with([] { calls.push_back(")"); });
        hook::ibm_reset_terminal.override_with([](int) { calls.push_back("ibm reset"); });
        hook::erase_buffer.override_with([] { calls.push_back("erase"); });
        hook::repaint_screen.override_with([] { calls.push_back("repaint"); });
        hook::ibm_end_of_record.override_with([] { calls.push_back("end of record"); });
        hook::move_cursor.override_with([](int r, int c) {
            calls.push_back("cursor " + std::to_string(r) + "," + std::to_string(c));
        });
        hook::refresh_screen.override_with([] { calls.push_back("refresh screen"); });
    }
};

TEST_F(DisconnectTest, SessionThatStaysConnectedKeepsScreenAndModes) {
    connected = true;
    emulationClass = 10;
    disconnectFromHost();
    EXPECT_EQ(calls, std::vector<std::string>{"disconnect"});
}

TEST_F(DisconnectTest, WebLaunchModeQuitsInstead) {
    set_quenmar_mode(true);
    emulationClass = 10;
    disconnectFromHost();
    EXPECT_EQ(calls, (std::vector<std::string>{"disconnect", "quit"}));
}

TEST_F(DisconnectTest, ResetsTheSessionAndAnIbmScreen) {
    const std::vector<std::string> common = {"disconnect", "record close", "refresh status",
                                             "reset 106"};
    const std::vector<std::string> ibmScreen = {
        "(", "ibm reset", "erase", "repaint", "end of record", ")", "cursor 1,1", "set 142=0"};
    const std::vector<std::string> printerRefresh = {"(", "refresh screen", ")"};
    const struct {
        int emulationClass;
        bool printer;
        bool ibm;
    } cases[] = {{1, false, false}, {16, true, false}, {10, false, true}, {11, true, true}};
    for (const auto& c : cases) {
        calls.clear();
        emulationClass = c.emulationClass;
        printerSession = c.printer;
        disconnectFromHost();
        std::vector<std::string> expected = common;
        if (c.ibm)
            expected.insert(expected.end(), ibmScreen.begin(), ibmScreen.end());
        if (c.ibm && c.printer)
            expected.insert(expected.end(), printerRefresh.begin(), printerRefresh.end());
        EXPECT_EQ(calls, expected) << "class " << c.emulationClass;
    }
}

TEST(MainWindowBarsTest, EachBarFollowsItsFlag) {
    QMainWindow window;
    auto* tools = window.addToolBar("Tools");
    auto* buttons = new QWidget(&window);
    buttons->setObjectName(kFunctionButtonBarName);
    QStatusBar* status = window.statusBar();
    for (bool hidden : {true, false}) {
        setButtonBarHidden(&window, hidden);
        setStatusBarHidden(&window, hidden);
        setToolBarHidden(&window, hidden);
        EXPECT_EQ(buttons->isHidden(), hidden);
        EXPECT_EQ(status->isHidden(), hidden);
        EXPECT_EQ(tools->isHidden(), hidden);
    }
}

TEST(GuiServicesTest, PrinterAndKeyCharacters) {
    std::unique_ptr<QPrinter> printer = createPrinter();
    EXPECT_EQ(printer->creator(), QString("Melvoro"));
    EXPECT_GT(printer->resolution(), QPrinter(QPrinter::ScreenResolution).resolution());

    const struct {
        QString text;
        unsigned short unit;
    } keys[] = {
        {QString(), 0},
        {"a", 'a'},
        {QString::fromUtf8("\xC3\xA9"), 0xE9},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), 0xD83D},  // the first half of a surrogate pair
    };
    for (const auto& k : keys) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, k.text);
        EXPECT_EQ(keyEventChar(&event), k.unit);
    }
}

}  // namespace
