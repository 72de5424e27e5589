// The function-button bar, the Tapdeck and the custom tool bar on the real main window
// (offscreen).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "engine/term_modes.h"
#include "gui/qt/forms.h"
#include "gui/qt/function_button_bar.h"
#include "gui/qt/function_buttons.h"
#include "gui/qt/tapdeck.h"
#include "gui/qt/widgets.h"
#include "main_window_fixture.h"
#include "settings/menu_commands.h"

namespace {

constexpr int kModelHp = 30;
constexpr Term_Mode_Type kModeTapdeckShown = 124;

std::vector<std::string> ran;

// The script runner's stand-in: records each command; the built-in definitions define the
// twelve buttons as the script language would.
int recordCommand(const char* text, void*, void*) {
    const std::string command = text ? text : "";
    if (command == func_default_definitions()) {
        for (int n = 1; n <= 12; ++n)
            func_button_set(n - 1, ("F" + std::to_string(n)).c_str(),
                            ("send <f" + std::to_string(n) + ">").c_str());
        return 1;
    }
    ran.push_back(command);
    return 1;
}

void mousePress(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF at(3, 3);
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button,
                      modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

// Runs the window's events until the condition holds; false after 5 s.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class FunctionButtonBarTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ran.clear();
        hook::script_run_command.override_with(&recordCommand);
    }

    void switchModel(int code) {
        store_term_mode_value(TM_EMULATION_TYPE, code);
        window->updateForEmulation();
    }

    std::vector<std::string> buttonTexts() const {
        std::vector<std::string> texts;
        for (BottomToolButton* b : window->functionButtons())
            texts.push_back(b->text().toStdString());
        return texts;
    }

    int visibleCells() const {
        int shown = 0;
        for (int r = 0; r < TAPDECK_ROWS; ++r)
            for (int c = 0; c < TAPDECK_COLS; ++c)
                shown += !window->tapdeck()->button(r, c)->isHidden();
        return shown;
    }
};

TEST_F(FunctionButtonBarTest, DefaultBarRunsTheButtonScripts) {
    ASSERT_TRUE(start());
    std::vector<std::string> labels;
    for (int i = 1; i <= 12; ++i)
        labels.push_back("F" + std::to_string(i));
    EXPECT_EQ(buttonTexts(), labels);

    mousePress(window->functionButtons()[2], Qt::LeftButton);
    EXPECT_EQ(ran, std::vector<std::string>{"send <f3>"});
    func_button_set(2, "Three", "send three");
    EXPECT_EQ(buttonTexts()[2], "Three");
    mousePress(window->functionButtons()[2], Qt::LeftButton);
    EXPECT_EQ(ran, (std::vector<std::string>{"send <f3>", "send three"}));

    // A changed count rebuilds the bar with the store's labels.
    func_set_rows(4);
    window->updateForEmulation();
    EXPECT_EQ(buttonTexts(), (std::vector<std::string>{"F1", "F2", "Three", "F4"}));
}

TEST_F(FunctionButtonBarTest, RightClickEditsTheButtonThroughTheForm) {
    ASSERT_TRUE(start());
    func_button_set(0, "Old", "send old");
    static std::vector<std::string> asked;
    asked.clear();
    setFormRunner(FormId::FunctionButton, [](FormRequest& r) {
        asked.push_back(std::string(r.caption) + "|" + r.text.toStdString() + "|" +
                        r.script.toStdString());
        r.text = QString(40, QLatin1Char('n'));
        r.script = "send new";
        return 1;
    });
    mousePress(window->functionButtons()[0], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(asked, std::vector<std::string>{"Function Button|Old|send old"});
    EXPECT_EQ(buttonTexts()[0], std::string(30, 'n'));
    EXPECT_EQ(func_is_changed(), 1);
    EXPECT_TRUE(ran.empty());
    func_button_run(0);
    EXPECT_EQ(ran, std::vector<std::string>{"send new"});
}

TEST_F(FunctionButtonBarTest, HpBarSendsFunctionKeysAndShowsTwoLineLabels) {
    ASSERT_TRUE(start());
    switchModel(kModelHp);
    ASSERT_EQ(window->functionButtons().size(), 8u);
    EXPECT_EQ(window->functionButtonBar()->font().pointSize(), 12);
    EXPECT_TRUE(window->functionButtonBar()->font().bold());

    static int forms = 0;
    forms = 0;
    setFormRunner(FormId::FunctionButton, [](FormRequest&) {
        ++forms;
        return 0;
    });
    func_button_set(2, "own", "send own");
    mousePress(window->functionButtons()[2], Qt::RightButton);
    EXPECT_EQ(forms, 0);
    mousePress(window->functionButtons()[2], Qt::LeftButton);
    EXPECT_EQ(ran, std::vector<std::string>{"send <f3>"});

    const std::pair<const char*, const char*> labels[] = {
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGH\nIJKLMNOP"},
        {"Short", "Short   \n        "},
    };
    for (const auto& [label, shown] : labels) {
        func_button_set(1, label, "");
        EXPECT_EQ(buttonTexts()[1], shown);
    }
    func_button_set(9, "beyond", "");  // only the eight soft keys are shown
    EXPECT_EQ(window->functionButtons().size(), 8u);
}

TEST_F(FunctionButtonBarTest, SoftkeyScaleSizesFontsAndButtons) {
    ASSERT_TRUE(start({"-softkey-scale", "200", "-menu-font", "Serif", "7", "-app-font",
                       "Serif", "37"}));
    EXPECT_EQ(buttonBarFont().pointSize(), 18);
    EXPECT_EQ(hpButtonBarFont().pointSize(), 24);
    ASSERT_FALSE(window->functionButtons().empty());
    EXPECT_EQ(window->functionButtons()[0]->height(), 42);
    EXPECT_NE(window->menuFont().family(), "Serif");
    EXPECT_NE(QApplication::font().pointSize(), 37);

    for (int ignored : {49, 401}) {
        window->setSoftkeyScale(ignored);
        EXPECT_EQ(softkeyScale(), 200) << ignored;
    }
    window->setSoftkeyScale(75);
    EXPECT_EQ(buttonBarFont().pointSize(), 6);
    EXPECT_EQ(hpButtonBarFont().pointSize(), 9);
    window->setMenuFont("Serif", 8);
    EXPECT_EQ(window->menuFont().pointSize(), 8);
}

// ---- Tapdeck.

TEST_F(FunctionButtonBarTest, TapdeckShowsTheStoreRowsAndColumns) {
    ASSERT_TRUE(start());
    tapdeck_cell_set(0, 1, "Two", "send two");
    window->showTapdeck();
    Tapdeck* pad = window->tapdeck();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->windowTitle(), "Tap Deck");
    EXPECT_EQ(visibleCells(), 36);
    EXPECT_EQ(pad->button(0, 1)->text(), "Two");
    tapdeck_cell_set(0, 1, "Again", "send again");
    EXPECT_EQ(pad->button(0, 1)->text(), "Again");

    mousePress(pad->button(0, 1), Qt::LeftButton);
    EXPECT_EQ(ran, std::vector<std::string>{"send again"});

    // A right click edits the cell, under HP as well.
    switchModel(kModelHp);
    static std::vector<std::string> asked;
    asked.clear();
    setFormRunner(FormId::FunctionButton, [](FormRequest& r) {
        asked.push_back(std::string(r.caption) + "|" + r.text.toStdString());
        r.text = "Edited";
        r.script = "send edited";
        return 1;
    });
    mousePress(pad->button(0, 1), Qt::RightButton);
    EXPECT_EQ(asked, std::vector<std::string>{"Tap Deck Button|Again"});
    EXPECT_EQ(pad->button(0, 1)->text(), "Edited");
    EXPECT_EQ(func_is_changed(), 1);

    const std::pair<int, int> rows[] = {{12, 40}, {0, 40}, {2, 8}};
    for (const auto& [asked, shown] : rows) {
        tapdeck_set_rows(asked);
        EXPECT_EQ(visibleCells(), shown) << asked;
    }
    EXPECT_EQ(pad->minimumSize(), QSize(4 * 20, 2 * 15));
    EXPECT_TRUE(is_term_mode_on(kModeTapdeckShown)) << "a re-layout keeps the window shown";
}

TEST_F(FunctionButtonBarTest, ShowAndHideKeepModeMenuAndToolButtonInStep) {
    ASSERT_TRUE(start());
    QAction* item = window->commandAction(CMD_TOGGLE_TAPDECK);
    QAction* tool = window->toggleAction(TOGGLE_TAPDECK);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(tool, nullptr);
    for (int round = 0; round < 2; ++round) {
        window->showTapdeck();
        EXPECT_TRUE(window->tapdeck()->isVisible());
        EXPECT_TRUE(is_term_mode_on(kModeTapdeckShown));
        EXPECT_EQ(item->text(), "Hide &Tap Deck");
        EXPECT_TRUE(tool->isChecked());
        window->hideTapdeck();
        EXPECT_FALSE(is_term_mode_on(kModeTapdeckShown));
        EXPECT_EQ(item->text(), "Show &Tap Deck");
        EXPECT_FALSE(tool->isChecked());
    }
    hook::main_window_command(nullptr, CMD_TOGGLE_TAPDECK);
    EXPECT_TRUE(window->tapdeck()->isVisible());
    hook::main_window_command(nullptr, CMD_TOGGLE_TAPDECK);
    EXPECT_FALSE(window->tapdeck()->isVisible());
}

TEST_F(FunctionButtonBarTest, TapdeckStoresHandMovesButNotTheScriptsOwn) {
    ASSERT_TRUE(start());
    window->showTapdeck();
    Tapdeck* pad = window->tapdeck();
    ASSERT_TRUE(waitFor([pad] { return pad->placed(); }));

    pad->move(500, 300);
    EXPECT_EQ(tapdeck_get_x(), 400) << "stored only once the timer expires";
    ASSERT_TRUE(waitFor([] { return tapdeck_get_x() == 500; }));
    EXPECT_EQ(tapdeck_get_y(), 300);
    EXPECT_EQ(tapdeck_get_width(), pad->width());

    // The script's move: the next expiry stores nothing, a later one does.
    tapdeck_set_pos(20, 30);
    EXPECT_FALSE(pad->placed());
    pad->move(40, 50);
    ASSERT_TRUE(waitFor([pad] { return pad->placed(); }));
    EXPECT_EQ(tapdeck_get_x(), 20);
    EXPECT_EQ(tapdeck_get_y(), 30);
    pad->move(60, 70);
    ASSERT_TRUE(waitFor([] { return tapdeck_get_x() == 60; }));
    EXPECT_EQ(tapdeck_get_y(), 70);

    tapdeck_set_size(200, 180);
    EXPECT_EQ(pad->size(), QSize(200, 180));
    EXPECT_EQ(tapdeck_get_width(), 200);
}

TEST_F(FunctionButtonBarTest, SetupDialogShowsAndSetsRowsAndColumns) {
    ASSERT_TRUE(start());
    window->showTapdeck();
    TapdeckSetup setup(window.get());
    EXPECT_EQ(setup.windowTitle(), "Tap Deck Setup");
    EXPECT_EQ(setup.size(), QSize(300, 140));
    EXPECT_EQ(setup.rowsCombo()->currentText(), "9");
    EXPECT_EQ(setup.columnsCombo()->currentText(), "4");
    EXPECT_EQ(setup.rowsCombo()->count(), 10);
    setup.rowsCombo()->setCurrentIndex(9);
    setup.columnsCombo()->setCurrentIndex(9);
    setup.slotAccept();
    EXPECT_EQ(setup.result(), QDialog::Accepted);
    EXPECT_EQ(visibleCells(), 100);
}

// ---- The tool bar of "toolbar.ini".

// The main window reads the tool-bar file of the current folder when it is built: a window made
// after the file was written starts with its items.
class ToolbarFileTest : public MainWindowTest {
protected:
    std::vector<std::string> startWith(const char* file, bool web) {
        set_window_bridge(&bridge);
        qt.reset();
        window.reset();
        std::ofstream("toolbar.ini") << file;
        window = std::make_unique<Melvoro>();
        qt = std::make_unique<TestBridge>(window.get());
        set_window_bridge(qt.get());
        if (web)
            qt->answers = {IDOK};
        EXPECT_TRUE(start(web ? std::vector<std::string>{"-quenmar"} : std::vector<std::string>{}));
        std::vector<std::string> texts;
        for (QAction* a : window->toolBar()->actions())
            texts.push_back(a->text().isEmpty() ? "|" : a->text().toStdString());
        return texts;
    }
};

TEST_F(ToolbarFileTest, ListedItemsAndSeparatorsMakeTheToolBar) {
    EXPECT_EQ(startWith("[Toolbar Icon Group]\nCut-To-Clipboard\nSeparator\nCopy-To-Clipboard\n",
                        false),
              (std::vector<std::string>{"|", "Cut To Clipboard", "|", "Copy To Clipboard"}));
}

TEST_F(ToolbarFileTest, NewTerminalWindowIsLeftOutInWebLaunchMode) {
    EXPECT_EQ(startWith("[Toolbar Icon Group]\nNew-Terminal-Window\nConnect-To-Host\n", true),
              (std::vector<std::string>{"|", "Connect"}));
}

}  // namespace
