// The main window's menus, tool bar and status-bar model name on the real window.
#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "display/status_line.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/menu_table.h"
#include "gui/qt/widgets.h"
#include "main_window_fixture.h"
#include "settings/menu_commands.h"

namespace {

// Command numbers caught by recordMenuCommand, newest last. It sits at file level because the hook
// takes a plain function. listMenus() empties it before each trigger, so whatever it holds
// afterwards belongs to that one item.
std::vector<int> posted;

// Stands in for the window's command hook while listMenus() runs: the number is noted and the
// command itself is not carried out. It returns 1, the value the tests below also expect from the
// real hook for a bar command.
int recordMenuCommand(const void*, int command) {
    posted.push_back(command);
    return 1;
}

// An item as the user sees it: menu, text, command number, shortcut and the number it posts
// (0 when it runs a window command of its own that posts nothing here). when: ' ' always,
// 'n' not in web-launch mode, 'h' only in the Hebrew edition, 'x' not in the Hebrew edition.
struct Item {
    char menu;
    // Compared letter for letter, including the & that marks the mnemonic. The auto-print row is
    // the exception: it is written without one, because describe() strips it from the real item.
    const char* text;
    // 0 for the two tap deck file items, which carry no number. An action without data also gives
    // 0 from toInt(), so both sides agree.
    int id;
    // In the form QKeySequence::toString() gives, and empty for an item without a shortcut.
    const char* shortcut;
    // -1 marks the items listMenus() does not trigger (Exit, Disconnect and Hide Menu). It is the
    // value listMenus() starts each item with, so the two must stay the same.
    int posts;
    char when;
};

// Within one menu letter the rows must stand in the order the menu shows them, since the lists are
// compared element by element. The order of the letter groups does not matter, as expected() picks
// the rows out by letter.
const Item kItems[] = {
    {'F', "&New Terminal Setup", 100, "", 0, 'n'},
    {'F', "&Open Terminal Setup...", 101, "", 0, 'n'},
    {'F', "&Save Terminal Setup", 102, "", 0, ' '},
    {'F', "Save Terminal Setup &As...", 103, "", 0, 'n'},
    {'F', "Open Keyboard File...", 115, "", 0, 'n'},
    {'F', "Save Keyboard File...", 116, "", 0, ' '},
    {'F', "Open Tap Deck File...", 0, "", 0, 'n'},
    {'F', "Save Tap Deck File...", 0, "", 0, ' '},
    {'F', "&Print Screen", 106, "", 106, ' '},
    {'F', "P&rint Setup...", 108, "", 0, ' '},
    {'F', "Start Auto Print", 109, "", 109, ' '},
    {'F', "Close Print &Queue", 99, "", 99, ' '},
    {'F', "&Form Feed", 110, "", 110, ' '},
    {'F', "&Line Feed", 111, "", 111, ' '},
    {'F', "New Terminal &Window", 112, "", 112, 'n'},
    {'F', "E&xit", 114, "", -1, ' '},
    {'E', "&Select Screen", 121, "", 121, ' '},
    {'E', "C&lear Screen", 122, "", 122, ' '},
    {'E', "&Reverse Screen", 123, "Ctrl+Shift+D", 123, 'h'},
    {'E', "Clear History", 136, "", 136, ' '},
    {'E', "&Copy", 124, "Ctrl+Shift+C", 124, ' '},
    {'E', "&Paste", 125, "Ctrl+Shift+V", 125, ' '},
    {'E', "C&ut", 134, "Ctrl+Shift+X", 134, ' '},
    {'E', "Copy To &File...", 130, "", 0, ' '},
    {'E', "&Automatic Copy", 131, "", 131, ' '},
    {'E', "Copy Right to Left", 132, "", 132, 'h'},
    {'T', "&Setup...", 142, "", 0, ' '},
    {'T', "&Melvoro Fonts", 144, "", 0, ' '},
    {'T', "System &Fonts...", 143, "", 0, ' '},
    {'T', "&Reset", 145, "", 145, ' '},
    {'T', "&On Line", 148, "", 148, ' '},
    {'T', "&Hold Screen", 147, "", 147, ' '},
    {'T', "English", 282, "", 282, ' '},
    {'T', "German", 284, "", 284, 'x'},
    {'T', "French", 283, "", 283, 'x'},
    {'T', "Italian", 287, "", 287, 'x'},
    {'T', "Spanish", 288, "", 288, 'x'},
    {'T', "Hebrew", 280, "", 280, 'h'},
    {'C', "&Connect...", 151, "", 0, ' '},
    {'C', "&Modify Connection...", 153, "", 153, ' '},
    {'C', "&Disconnect...", 155, "", -1, ' '},
    {'C', "Rese&t Communication", 163, "", 163, ' '},
    {'C', "&SSL Setup...", 150, "", 150, 'n'},
    {'C', "&Receive File...", 217, "", 217, ' '},
    {'C', "&Send File...", 207, "", 207, ' '},
    {'U', "&Break", 158, "", 158, ' '},
    {'U', "&Serial Printer Port: Modify Connection...", 169, "", 169, ' '},
    {'U', "&AUX: Modify Connection...", 170, "", 0, ' '},
    {'O', "&Keyboard Map...", 171, "", 0, ' '},
    {'O', "T&ap Deck Setup...", 172, "", 0, ' '},
    {'O', "Start &Trace", 173, "", 173, ' '},
    {'O', "Hide &Menu", 91, "", -1, ' '},
    {'O', "Hide Too&l Bar", 178, "", 178, ' '},
    {'O', "Hide &Buttons", 176, "", 176, ' '},
    {'O', "Hide &Status Bar", 177, "", 177, ' '},
    {'O', "Show &Tap Deck", 179, "", 0, ' '},
    {'S', "&Run Script...", 190, "", 0, ' '},
    {'S', "Script &Command...", 195, "", 0, ' '},
    {'S', "S&top Script", 191, "", 191, ' '},
    {'S', "&Start Script Recording", 193, "Ctrl+Shift+R", 193, ' '},
    {'S', "&Pause Script Recording", 194, "", 194, ' '},
    {'S', "&Activate Recorded Script", 196, "Ctrl+Shift+P", 196, ' '},
    {'S', "S&ave Recorded Script...", 197, "", 0, ' '},
    {'H', "&Contents...", 221, "", 221, ' '},
    {'H', "&About Melvoro Sarvella...", 222, "", 0, ' '},
};

// The position of a letter is the CommandMenu value of its menu: listMenus() casts the same index
// to CommandMenu that it uses here. A change in the order of that enum needs the same change here,
// and the loops over 8 menus count these letters.
const char kMenuLetters[] = "FETCOSHU";

// Turns a real action into one comparable line, for example "E|&Copy|124|Ctrl+Shift+C|124".
// expected() builds its lines in the same format, so a change to the fields or the separator has
// to be made in both places.
std::string describe(char menu, const QAction* a, int posts) {
    // The print state's start-up retitles the auto-print item, before or after a rebuild.
    const std::string text = a->data().toInt() == CMD_AUTO_PRINT
                                 ? QString(a->text()).remove('&').toStdString()
                                 : a->text().toStdString();
    return std::string(1, menu) + "|" + text + "|" +
           std::to_string(a->data().toInt()) + "|" + a->shortcut().toString().toStdString() +
           "|" + std::to_string(posts);
}

class MenusTest : public MainWindowTest {
protected:
    // The base fixture comes first. Two tests also call TearDown() and SetUp() themselves to get a
    // fresh start in mid-test, so this must work more than once in one test.
    void SetUp() override {
        MainWindowTest::SetUp();
        posted.clear();
    }

    // The menus' items in order, each triggered once (separators and the submenu's own item
    // left out); items that would close the window or hide the menu bar are not triggered.
    std::vector<std::string> listMenus() {
        // From here to clear_override() a triggered item only leaves its number in posted. Without
        // this the real commands would run and change the very menus being listed.
        hook::main_window_command.override_with(&recordMenuCommand);
        // The items are listed as the start shows them: the Tapdeck item would show its window
        // and change its own text.
        hook::showTapdeck.override_with([] {});
        std::vector<std::string> lines;
        for (int m = 0; m < 8; ++m) {
            // The index doubles as the CommandMenu value. A menu the window does not have comes
            // back as null and adds no lines, so its items would show up as missing in the
            // comparison.
            QMenu* menu = window->menu(static_cast<CommandMenu>(m));
            if (!menu)
                continue;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || a->menu())
                    continue;
                // Stays -1 for an item that is skipped below, which tells "not triggered" apart
                // from "triggered but posted nothing" (0).
                int posts = -1;
                const int id = a->data().toInt();
                if (id != CMD_EXIT && id != CMD_DISCONNECT && id != CMD_HIDE_MENU) {
                    posted.clear();
                    // QAction::trigger() does nothing on a disabled action. Without this, an item
                    // that starts disabled, such as a language without a catalogue, would be
                    // listed with 0 instead of its number.
                    a->setEnabled(true);
                    a->trigger();
                    // The last number counts if an item posts more than one. An item that opens
                    // its own window leaves posted empty and gives 0.
                    posts = posted.empty() ? 0 : posted.back();
                }
                // The text is read after the trigger, so an item that retitles itself when
                // triggered would be listed with its new text.
                lines.push_back(describe(kMenuLetters[m], a, posts));
            }
        }
        // Both overrides are dropped by hand before returning, so that commands sent later in the
        // same test reach the real hooks again.
        hook::main_window_command.clear_override();
        hook::showTapdeck.clear_override();
        return lines;
    }

    // The lines listMenus() should return for one kind of start. The outer loop sets the menu
    // order and the inner one keeps the table order. For example, "French" ('x') is left out when
    // hebrew is true, "Hebrew" ('h') when it is false, and "E&xit" (' ') is always kept.
    static std::vector<std::string> expected(bool web, bool hebrew) {
        std::vector<std::string> lines;
        for (int m = 0; m < 8; ++m)
            for (const Item& item : kItems) {
                if (item.menu != kMenuLetters[m] || (item.when == 'n' && web) ||
                    (item.when == 'h' && !hebrew) || (item.when == 'x' && hebrew))
                    continue;
                std::string text = item.text;
                // The About item is the only row whose text, rather than its presence, depends on
                // the web-launch mode.
                if (item.id == CMD_ABOUT && web)
                    text = "&About Melvoro Quenmar Dravik";
                lines.push_back(std::string(1, item.menu) + "|" + text + "|" +
                                std::to_string(item.id) + "|" + item.shortcut + "|" +
                                std::to_string(item.posts));
            }
        return lines;
    }

    // The tool bar's actions from first to last, with each action that has no text, such as a
    // separator, given as "|". Gaps are therefore compared along with the buttons.
    std::vector<std::string> toolTexts() const {
        std::vector<std::string> texts;
        for (QAction* a : window->toolBar()->actions())
            texts.push_back(a->text().isEmpty() ? "|" : a->text().toStdString());
        return texts;
    }

    // The code is stored first because updateForEmulation() takes no argument: the new model can
    // reach it only through the stored mode value.
    void switchModel(int code) {
        store_term_mode_value(TM_EMULATION_TYPE, code);
        window->updateForEmulation();
    }
};

// One way to start the program. The two flags must describe what args bring about, because they
// alone choose the rows expected() returns.
struct StartCase {
    const char* name;
    std::vector<std::string> args;
    bool web;
    bool hebrew;
};

TEST_F(MenusTest, EveryStartShowsItsItemsInOrderWithTheirNumbers) {
    const StartCase cases[] = {
        {"normal", {}, false, false},
        {"web launch", {"-quenmar"}, true, false},
        {"Hebrew edition", {"-hebrew"}, false, true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp() once, so each round takes the old fixture
        // down before building a new one. The last round is left standing for the framework's own
        // TearDown().
        TearDown();
        SetUp();
        // A web-launch start connects at once and reports that there is no connection.
        qt->answers = {IDOK};
        ASSERT_TRUE(start(c.args));
        const std::vector<std::string> want = expected(c.web, c.hebrew);
        const std::vector<std::string> got = listMenus();
        // Comparing whole vectors catches a missing, extra or misplaced item as well as a wrong
        // field.
        EXPECT_EQ(got, want);
        // No menu without a title: the application-role menu is left out.
        for (QAction* a : window->menuBar()->actions())
            EXPECT_FALSE(a->text().isEmpty());
    }
}

// Checks the tables against each other without starting the window: every numbered item must be
// unique, belong to the same menu in the command map, and lie in the command range.
TEST_F(MenusTest, MenuTableCommandMapAndConstantsAgree) {
    std::set<int> ids;
    for (int i = 0; i < menu_item_count; ++i) {
        const MenuItemEntry& item = menu_item_table[i];
        // Entries without a text or a number have nothing to look up in the command map. They
        // would also clash with each other in the duplicate check.
        if (!item.text || !item.id)
            continue;
        SCOPED_TRACE(item.text);
        // insert() reports false in second when the number is already in the set, so a number used
        // twice fails at its second item.
        EXPECT_TRUE(ids.insert(item.id).second) << "one item per number";
        EXPECT_EQ(command_menu(item.id), item.menu);
        // An item either posts nothing or posts its own number, never that of another item.
        EXPECT_TRUE(item.posts == 0 || item.posts == item.id);
        // The Hide Menu number is the one exception allowed to lie outside CMD_FIRST to CMD_LAST.
        EXPECT_TRUE(item.id == CMD_HIDE_MENU || (item.id >= CMD_FIRST && item.id <= CMD_LAST));
    }
    // The map has no count: an entry with command 0 ends it, so that entry must stay last.
    for (const CommandMenuEntry* e = command_menu_table; e->command; ++e)
        EXPECT_NE(e->menu, MENU_NONE) << e->command;
    for (int i = 0; i < tool_button_count; ++i) {
        // A toggle of 0 means that the button is tied to no toggle, so there is nothing to check.
        if (tool_button_table[i].toggle) {
            EXPECT_TRUE(is_tool_toggle(tool_button_table[i].toggle))
                << tool_button_table[i].text;
        }
    }
    for (const LanguageCommand& pair : language_command_table) {
        // These three languages have a command but no menu item, so the map must give MENU_NONE
        // for them. A language newly added to the menu has to leave this list.
        if (pair.command == CMD_LANGUAGE_3 || pair.command == CMD_LANGUAGE_6 ||
            pair.command == CMD_LANGUAGE_7)
            EXPECT_EQ(command_menu(pair.command), MENU_NONE) << pair.command;
        else
            EXPECT_EQ(command_menu(pair.command), MENU_TERMINAL) << pair.command;
    }
    // The names the core uses for the numbers it sets.
    EXPECT_EQ(CMD_PRINT_MENU, 109);
    EXPECT_EQ(CMD_CONNECT_DIALOG, 151);
    EXPECT_EQ(TOGGLE_HOLD_SCREEN, 318);
    EXPECT_EQ(TOGGLE_80_COLUMNS, 330);
    EXPECT_EQ(TOGGLE_3270_CODE_BULLETIN, 337);
}

// Goes through the hooks the core calls and reads the result from the window's actions. Commands
// and toggles are looked up separately, through commandAction() and toggleAction().
TEST_F(MenusTest, CoreChecksEnablesAndRetitlesItemsByNumber) {
    ASSERT_TRUE(start());
    QAction* copy = window->commandAction(CMD_AUTOMATIC_COPY);
    ASSERT_NE(copy, nullptr);
    hook::sys_check_menu_item(CMD_AUTOMATIC_COPY, true);
    EXPECT_TRUE(copy->isChecked());
    hook::sys_enable_menu_item(CMD_AUTOMATIC_COPY, false);
    EXPECT_FALSE(copy->isEnabled());
    hook::sys_set_menu_item_text(CMD_TRACE, "Stop &Trace");
    EXPECT_EQ(window->commandAction(CMD_TRACE)->text(), "Stop &Trace");
    // A number without an item changes nothing, and nothing shows a check for it.
    hook::sys_check_menu_item(CMD_LANGUAGE_3, true);
    EXPECT_EQ(window->commandAction(CMD_LANGUAGE_3), nullptr);
    for (QAction* a : window->menu(MENU_TERMINAL)->actions())
        EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
    hook::sys_set_toggle_checked(TOGGLE_HOLD_SCREEN, true);
    EXPECT_TRUE(window->toggleAction(TOGGLE_HOLD_SCREEN)->isChecked());
    hook::sys_set_toggle_text(TOGGLE_TAPDECK, "Hide Tap Deck");
    EXPECT_EQ(window->toggleAction(TOGGLE_TAPDECK)->text(), "Hide Tap Deck");
    // A removed item stays away after a rebuild.
    hook::removeMenuItem(CMD_BREAK);
    // Rebuilds the menus. The removed Break item must not return, while Reset Communication is
    // still found, which shows that the rebuild left the other items in place.
    window->setQuenmarMenus();
    EXPECT_EQ(window->commandAction(CMD_BREAK), nullptr);
    EXPECT_NE(window->commandAction(CMD_RESET_COMMUNICATION), nullptr);
}

// Follows the stored mode through the sequence 1, 0, 3. In modes 1 and 0 the bar is hidden, in 3
// and 7 it is shown.
TEST_F(MenusTest, MenuBarModesHideStoreAndToggle) {
    ASSERT_TRUE(start());
    QMenuBar* bar = window->menuBar();
    EXPECT_TRUE(bar->isVisible());
    hook::sys_set_menu_bar_mode(1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->menuBarMode(), 1);
    // From mode 1 the first toggle goes to 0, which is also hidden, so nothing changes on screen.
    // Only the second toggle, from 0 to 3, shows the bar.
    hook::sys_toggle_menu_bar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->menuBarMode(), 0);
    hook::sys_toggle_menu_bar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window->menuBarMode(), 3);
    hook::sys_set_menu_bar_mode(7);
    EXPECT_TRUE(bar->isVisible());
    // The Options item asks the same way.
    window->commandAction(CMD_HIDE_MENU)->trigger();
    EXPECT_FALSE(bar->isVisible());
}

// Options > Hide Menu leaves the way back in sight: the status bar names the key, the key brings
// the menu back, and then the hint goes.
TEST_F(MenusTest, HiddenMenuSaysHowItComesBack) {
    ASSERT_TRUE(start());
    QMenuBar* bar = window->menuBar();
    // The status-bar field that carries the hint. It is fetched before the menu is hidden and read
    // again after the key to see that the hint has gone.
    QLabel* message = window->statusLabel(STATUS_BAR_MESSAGE);
    ASSERT_NE(message, nullptr);
    window->commandAction(CMD_HIDE_MENU)->trigger();
    ASSERT_FALSE(bar->isVisible());
    EXPECT_TRUE(message->text().contains("Shift+Ctrl+/")) << message->text().toStdString();
    // The key as the window gets it: Shift makes the slash a question mark.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Question, Qt::ShiftModifier | Qt::ControlModifier);
        // sendEvent() delivers the event before it returns, so the bar and the message can be
        // checked straight away without running the event loop.
        QCoreApplication::sendEvent(window.get(), &key);
    }
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(message->text(), "");
}

// With the status bar hidden, Hide Menu still says how the menu comes back (in a box, as the
// status bar cannot), and the key brings it back; with the status bar shown no box comes.
TEST_F(MenusTest, HiddenMenuSaysHowItComesBackWithTheStatusBarHidden) {
    ASSERT_TRUE(start());
    QMenuBar* bar = window->menuBar();
    // The hidden case comes first. Its round ends by sending the status-bar command again, so the
    // second round starts with the status bar shown.
    for (bool statusHidden : {true, false}) {
        SCOPED_TRACE(statusHidden ? "status bar hidden" : "status bar shown");
        if (statusHidden) {
            EXPECT_EQ(hook::main_window_command(nullptr, CMD_HIDE_STATUS_BAR), 1);
            ASSERT_TRUE(window->statusBar()->isHidden());
        }
        qt->messages.clear();
        // One answer is queued for the box expected with the status bar hidden, and none for the
        // other round, where no box should ask for one.
        qt->answers.assign(statusHidden ? 1 : 0, IDOK);
        window->commandAction(CMD_HIDE_MENU)->trigger();
        ASSERT_FALSE(bar->isVisible());
        ASSERT_EQ(qt->messages.size(), statusHidden ? 1u : 0u);
        if (statusHidden)
            EXPECT_NE(qt->messages[0].find("Shift+Ctrl+/ shows it again"), std::string::npos)
                << qt->messages[0];
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Question, Qt::ShiftModifier | Qt::ControlModifier);
            QCoreApplication::sendEvent(window.get(), &key);
        }
        EXPECT_TRUE(bar->isVisible());
        // The command flips the status bar, so the same number that hid it above shows it again
        // for the next round.
        if (statusHidden)
            EXPECT_EQ(hook::main_window_command(nullptr, CMD_HIDE_STATUS_BAR), 1);
    }
}

TEST_F(MenusTest, AlwaysHiddenMenuBarNeverShows) {
    ASSERT_TRUE(start({"-always-no-menu"}));
    EXPECT_FALSE(window->menuBar()->isVisible());
    // With this option the window has no File menu at all, so callers of menu() must be ready for
    // null.
    EXPECT_EQ(window->menu(MENU_FILE), nullptr);
    // Neither asking for mode 3 nor toggling takes effect here: the stored mode stays 0, where a
    // normal start would go to 3.
    hook::sys_set_menu_bar_mode(3);
    hook::sys_toggle_menu_bar();
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_EQ(window->menuBarMode(), 0);
}

TEST_F(MenusTest, BarCommandsHideTheirBarsAndFlipTheirTexts) {
    ASSERT_TRUE(start());
    struct Bar {
        int command;
        QWidget* bar;
        // Each text names what the item will do next: "Hide ..." while the bar is visible and
        // "Show ..." once it is hidden.
        const char* shown;
        const char* hidden;
    };
    const Bar bars[] = {
        {CMD_HIDE_BUTTONS, window->functionButtonBar(), "Hide &Buttons", "Show &Buttons"},
        {CMD_HIDE_STATUS_BAR, window->statusBar(), "Hide &Status Bar", "Show &Status Bar"},
        {CMD_HIDE_TOOL_BAR, window->toolBar(), "Hide Too&l Bar", "Show Too&l Bar"},
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.command);
        QAction* item = window->commandAction(b.command);
        EXPECT_EQ(item->text(), b.shown);
        // The bar is hidden through the command hook and brought back through the menu item, so
        // both ways in are covered. Each bar is visible again before the next one is tried.
        EXPECT_EQ(hook::main_window_command(nullptr, b.command), 1);
        EXPECT_FALSE(b.bar->isVisible());
        EXPECT_EQ(item->text(), b.hidden);
        item->trigger();
        EXPECT_TRUE(b.bar->isVisible());
        EXPECT_EQ(item->text(), b.shown);
    }
}

TEST_F(MenusTest, DefaultToolBarLayoutsFollowTheModel) {
    ASSERT_TRUE(start());
    // The layout of the model a plain start comes up with. It has Hold Screen and the two column
    // buttons, which the 3270 display layout lacks, but no Cut button, which that layout has.
    const std::vector<std::string> other = {
        "|", "Hold Screen", "|", "New Terminal Window", "|", "Connect", "|",
        "Copy To Clipboard", "Paste From Clipboard", "|", "Print Screen", "Start Auto Print", "|",
        "Start Script Recording", "|", "Change To 80 Columns", "Change To 132 Columns", "|",
        "Terminal Setup", "Keyboard Mapping", "Show Tap Deck", "|", "Help Contents"};
    EXPECT_EQ(toolTexts(), other);
    switchModel(18);  // RB3270Display
    const std::vector<std::string> display = {
        "|", "New Terminal Window", "|", "Connect", "|", "Cut To Clipboard",
        "Copy To Clipboard", "Paste From Clipboard", "|", "Print Screen", "Start Auto Print", "|",
        "Start Script Recording", "|", "Terminal Setup", "Keyboard Mapping", "Show Tap Deck", "|",
        "Help Contents"};
    EXPECT_EQ(toolTexts(), display);
    switchModel(21);  // RB5250Printer
    // The printer model keeps only the window, connection, setup and help buttons.
    const std::vector<std::string> printer = {"|", "New Terminal Window", "|", "Connect",
                                              "|", "Terminal Setup", "|", "Help Contents"};
    EXPECT_EQ(toolTexts(), printer);
    // The menu item's text now has a mnemonic that the kItems row does not have. This difference
    // is why describe() removes the & from this item.
    EXPECT_EQ(window->commandAction(CMD_AUTO_PRINT)->text(), "S&tart Auto Print");
}

TEST_F(MenusTest, CustomToolBarListTakesItsCodesAndGaps) {
    // Only group 0 has entries. The 4 must match the length of codes below, since the index is
    // used there without a check.
    hook::get_toolbar_item_count.override_with([](int group) { return group == 0 ? 4 : 0; });
    hook::get_toolbar_item.override_with([](int, int i) {
        // 304 gives Cut, 390 a gap and 305 Copy, while 999 matches no button and adds nothing.
        // Together with the leading gap, four codes therefore make four entries.
        const int codes[] = {304, 390, 305, 999};
        return codes[i];
    });
    // The web-launch start reports that there is no connection, and this answers its box.
    qt->answers = {IDOK};
    ASSERT_TRUE(start({"-quenmar"}));
    EXPECT_EQ(toolTexts(), (std::vector<std::string>{"|", "Cut To Clipboard", "|",
                                                     "Copy To Clipboard"}));
}

TEST_F(MenusTest, ModelChangeRebuildsTheToolBarOnlyAcrossKinds) {
    ASSERT_TRUE(start());
    switchModel(2);  // RB220_7
    EXPECT_EQ(window->statusLabel(STATUS_BAR_TERMINAL)->text(), "VT 220-7");
    // These are pointers, so an equal list later means that the very same actions are still there,
    // not merely a layout that looks alike.
    const QList<QAction*> before = window->toolBar()->actions();
    // The menu's Cut item is held across the model changes: it is hidden for the VT models here
    // and shown for the 3270 display, without being fetched again.
    QAction* cut = window->commandAction(CMD_CUT);
    EXPECT_FALSE(cut->isVisible());
    switchModel(4);  // RB320_7: the same layout stays
    EXPECT_EQ(window->toolBar()->actions(), before);
    EXPECT_EQ(window->statusLabel(STATUS_BAR_TERMINAL)->text(), "VT 320-7");
    switchModel(18);  // RB3270Display
    // A move to another kind of model builds new actions, so a tool-bar action pointer should not
    // be kept across such a change.
    EXPECT_NE(window->toolBar()->actions(), before);
    EXPECT_TRUE(cut->isVisible());
    EXPECT_EQ(window->statusLabel(STATUS_BAR_TERMINAL)->text(), "3270 Display");
}

TEST_F(MenusTest, ConnectButtonFollowsTheConnection) {
    ASSERT_TRUE(start());
    ToolAction* connect = window->toolAction(TOOL_CONNECT);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(), "Connect");
    // Offline mode is enough to make the button offer "Disconnect", so no real connection is
    // needed. The text is checked after updateConnectAction() has run.
    session_set_offline_mode(true);
    hook::updateConnectAction();
    EXPECT_EQ(connect->text(), "Disconnect");
}

}  // namespace

namespace {

TEST_F(MenusTest, InstalledCatalogueEnablesItsLanguageAndSwitchesTheMenus) {
    ASSERT_TRUE(start());
    // Without its catalogue a language stays in the menu but disabled. German is checked for
    // visibility next for the same reason.
    EXPECT_FALSE(window->commandAction(CMD_FRENCH)->isEnabled()) << "no catalogue installed";
    EXPECT_TRUE(window->commandAction(CMD_GERMAN)->isVisible());
    TearDown();
    SetUp();
    const QString catalogue = QString::fromStdString(home + "/melvoro.fr.qm");
    // The catalogue is put in place before start(), and French is expected to be enabled right
    // after it. QFile::copy() gives false if the target already exists, which would stop the test
    // here.
    ASSERT_TRUE(QFile::copy(MELVORO_FRENCH_CATALOGUE, catalogue));
    ASSERT_TRUE(start());
    QAction* french = window->commandAction(CMD_FRENCH);
    ASSERT_TRUE(french->isEnabled());
    // A catalogue enables its own language only: the French file leaves German disabled.
    EXPECT_FALSE(window->commandAction(CMD_GERMAN)->isEnabled());
    french->trigger();
    EXPECT_EQ(window->language(), "fr");
    EXPECT_EQ(window->menu(MENU_FILE)->title(), "&Fichier");
    EXPECT_EQ(window->menu(MENU_EDIT)->title(), QString::fromUtf8("É&dition"));
    EXPECT_EQ(window->commandAction(CMD_EXIT)->text(), "&Quitter");
    EXPECT_TRUE(window->commandAction(CMD_FRENCH)->isChecked());
    // Switching back to English restores the built-in titles and moves the check mark, so only one
    // of the two languages is checked at a time.
    window->commandAction(CMD_ENGLISH)->trigger();
    EXPECT_EQ(window->menu(MENU_FILE)->title(), "&File");
    EXPECT_TRUE(window->commandAction(CMD_ENGLISH)->isChecked());
    EXPECT_FALSE(window->commandAction(CMD_FRENCH)->isChecked());
}

}  // namespace
