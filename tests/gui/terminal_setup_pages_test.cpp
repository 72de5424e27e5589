// The Printer, Tab and Colors pages of the Terminal Setup dialog offscreen: the printer device's
// fields, the job delimiter, the serial port dialogs behind "Details", the tab-stop ruler and its
// exchange with the engine, and the colour attribute lists and swatches.
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/color_table.h"
#include "engine/engine_services.h"
#include "settings/tab_stops.h"
#include "engine/terminal_ids.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/terminal_setup_form.h"
#include "gui/qt/terminal_setup_widgets.h"
#include "modal_guard.h"
#include "settings/settings_store.h"
#include "setup_form_helpers.h"
#include "support/melvoro_test.h"

namespace {

class TerminalSetupPagesTest : public SetupDialogTest {
protected:
    void SetUp() override {
        SetupDialogTest::SetUp();
        color_create_objects();
    }
};

void click(QWidget* widget, Qt::MouseButton button) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// ---- Printer page.

TEST_F(TerminalSetupPagesTest, PrintDeviceEnablesItsFields) {
    const struct {
        int device;
        bool details, name, creation;
        const char* label;
    } cases[] = {
        {0, false, false, false, nullptr},      {1, false, false, false, nullptr},
        {2, false, true, false, "Device Name"}, {3, false, true, true, "File Name"},
        {4, true, false, false, nullptr},       {8, true, false, false, nullptr},
    };
    TerminalSetupForm form(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        pick(child<ComboBoxWithTable>(&form, "CBPrintDevice"), c.device);
        EXPECT_EQ(child<QWidget>(&form, "PBDetails")->isEnabled(), c.details);
        EXPECT_EQ(child<QWidget>(&form, "LEPrintFileName")->isEnabled(), c.name);
        EXPECT_EQ(child<QWidget>(&form, "LBLDeviceName")->isEnabled(), c.name);
        for (const char* name : {"LBLFileCreation", "RBAppend", "RBOverwrite"})
            EXPECT_EQ(child<QWidget>(&form, name)->isEnabled(), c.creation) << name;
        if (c.label) {
            EXPECT_EQ(child<QLabel>(&form, "LBLDeviceName")->text(), QString(c.label));
        }
    }
}

TEST_F(TerminalSetupPagesTest, NewSetupShowsLpt1UntilANameIsStored) {
    {
        TerminalSetupForm form(nullptr);
        EXPECT_EQ(child<QLineEdit>(&form, "LEPrintFileName")->text(), QString("lpt1"));
    }
    set_setup_string(SK_PRINT_FILE_NAME, "/var/spool/host.txt");
    TerminalSetupForm form(nullptr);
    EXPECT_EQ(child<QLineEdit>(&form, "LEPrintFileName")->text(), QString("/var/spool/host.txt"));
}

// Item i + 1 is the byte i; "None" stores -1; a stored value the list lacks shows "None" and is
// kept unless the user picks an entry.
TEST_F(TerminalSetupPagesTest, JobDelimiterShowsTheByteAndNoneStoresMinusOne) {
    const struct {
        int stored;
        const char* shown;
        int picked;  // -2: pick nothing
        int after;
    } cases[] = {
        {13, "0x0D", -2, 13}, {0, "0x00", -2, 0},  {31, "0x1F", -2, 31},
        {40, "None", -2, 40}, {-1, "None", -2, -1}, {13, "0x0D", -1, -1},
        {40, "None", 27, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        arrange({{73, c.stored}});
        TerminalSetupForm form(nullptr);
        auto* list = child<ComboBoxWithTable>(&form, "CBJobDelimiter");
        EXPECT_EQ(list->count(), 33);
        EXPECT_EQ(list->currentText(), QString(c.shown));
        if (c.picked != -2)
            pick(list, c.picked);
        form.slotAccept();
        EXPECT_EQ(get_setup_value(73), c.after);
    }
}

// The IBM printers print no screens and the IBM displays have no slave printer; the job
// delimiter belongs to the character-cell printers.
TEST_F(TerminalSetupPagesTest, ModelClassDisablesTheConversionsItCannotUse) {
    const struct {
        const char* radio;
        bool screen, slave, delimiter;
    } cases[] = {
        {"RB5250Printer", false, true, false}, {"RB3270Printer", false, true, false},
        {"RB3270Display", true, false, false}, {"RB5250Display", true, false, false},
        {"RBVT100", true, true, true},         {"RBWyse50", true, true, true},
    };
    TerminalSetupForm form(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        choose(child<QAbstractButton>(&form, c.radio));
        EXPECT_EQ(child<QWidget>(&form, "CBScreenConversion")->isEnabled(), c.screen);
        EXPECT_EQ(child<QWidget>(&form, "CBSlaveConversion")->isEnabled(), c.slave);
        EXPECT_EQ(child<QWidget>(&form, "CBJobDelimiter")->isEnabled(), c.delimiter);
    }
}

// "Details" opens the serial line dialog of the printer port for "Serial" and of the AUX device
// for "AUX"; the Terminal Setup dialog stays open.
TEST_F(TerminalSetupPagesTest, DetailsOpensTheSerialDialogOfThePort) {
    installConnectForms();
    const struct {
        int device;
        const char* prefix;
    } cases[] = {{4, "Serial Printer Port: "}, {8, "AUX: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        TerminalSetupForm form(nullptr);
        form.show();
        pick(child<ComboBoxWithTable>(&form, "CBPrintDevice"), c.device);
        QString title;
        answerNextModal([&title](QWidget* dialog) {
            title = dialog->windowTitle();
            QMetaObject::invokeMethod(dialog, "reject");
        });
        child<QPushButton>(&form, "PBDetails")->click();
        EXPECT_EQ(pendingModalAnswers(), 0);
        EXPECT_TRUE(title.startsWith(QString(c.prefix))) << title.toStdString();
        EXPECT_TRUE(form.isVisible());
        form.slotReject();
    }
}

// "Advanced Printing" opens the dialog for the model the radios select now; what its OK stores
// stays when the Terminal Setup dialog is then cancelled.
TEST_F(TerminalSetupPagesTest, AdvancedPrintingServesTheChosenModelAndKeepsItsValues) {
    TerminalSetupForm form(nullptr);
    form.show();
    choose(child<QAbstractButton>(&form, "RB5250Printer"));
    QString ignoreText;
    answerNextModal([&ignoreText](QWidget* dialog) {
        ignoreText = child<QAbstractButton>(dialog, "CHKIgnoreCols")->text();
        pick(child<ComboBoxWithTable>(dialog, "CBCpi"), 15000);
        child<QPushButton>(dialog, "PBOk")->click();
    });
    child<QPushButton>(&form, "PBAdvancedPrinting")->click();
    EXPECT_EQ(pendingModalAnswers(), 0);
    EXPECT_EQ(ignoreText, QString("Use Host Value"));
    EXPECT_TRUE(form.isVisible());
    form.slotReject();
    collect_setup_values();
    EXPECT_EQ(get_setup_value(163), 15000);
}

TEST_F(TerminalSetupPagesTest, PrintFileNameThatDoesNotFitIsRefused) {
    const SetupRecord stored = get_setup_record();
    bridge.answers = {1};
    TerminalSetupForm form(nullptr);
    form.show();
    pick(child<ComboBoxWithTable>(&form, "CBPrintDevice"), 2);
    QString name;
    for (int i = 0; i < 70; ++i)
        name += QString::fromUtf8("\xc3\xa9");  // 140 bytes
    child<QLineEdit>(&form, "LEPrintFileName")->setText(name);
    form.slotAccept();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("\"Device Name\""), std::string::npos) << bridge.messages[0];
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(storeUnchangedFrom(stored));
    form.slotReject();
}

// ---- Tab page.

std::vector<int> markedColumns(TerminalSetupForm& form) {
    std::vector<int> columns;
    for (int k = 0; k < TarminalTabs::kColumns; ++k)
        if (form.ruler()->marker(k)->isStop())
            columns.push_back(k + 1);
    return columns;
}

std::vector<int> engineStops() {
    std::vector<int> columns;
    for (int column = 1; column <= TAB_COLUMNS; ++column)
        if (is_tab_stop(column))
            columns.push_back(column);
    return columns;
}

TEST_F(TerminalSetupPagesTest, SetEveryMarksEveryNthColumnUpTo132) {
    std::vector<int> every8;
    for (int column = 9; column <= 129; column += 8)
        every8.push_back(column);
    const struct {
        const char* interval;
        std::vector<int> columns;
    } cases[] = {
        {"8", every8},  {"131", {132}}, {"132", {}}, {"0", {}},
        {"-3", {}},     {"", {}},       {"x", {}},   {"66", {67}},
    };
    TerminalSetupForm form(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        form.ruler()->marker(2)->setStop(true);
        child<QLineEdit>(&form, "LETabInterval")->setText(c.interval);
        child<QPushButton>(&form, "PBSetEvery")->click();
        EXPECT_EQ(markedColumns(form), c.columns);
    }
    EXPECT_EQ(every8.size(), 16u);
    child<QPushButton>(&form, "PBClearAll")->click();
    EXPECT_TRUE(markedColumns(form).empty());
}

TEST_F(TerminalSetupPagesTest, LeftClickTogglesAMarkerAndOtherButtonsDoNot) {
    TerminalSetupForm form(nullptr);
    form.show();
    child<QPushButton>(&form, "PBClearAll")->click();
    TabLabel* marker = form.ruler()->marker(9);
    click(marker, Qt::LeftButton);
    EXPECT_EQ(marker->text(), QString("T"));
    click(marker, Qt::RightButton);
    click(marker, Qt::MiddleButton);
    EXPECT_EQ(markedColumns(form), std::vector<int>({10}));
    click(marker, Qt::LeftButton);
    EXPECT_TRUE(markedColumns(form).empty());
    // The numbers above take no clicks.
    click(form.ruler()->viewport(), Qt::LeftButton);
    EXPECT_TRUE(form.ruler()->textCursor().selectedText().isEmpty());
    form.slotReject();
}

// Only the columns the ruler shows come back after OK; Cancel leaves the engine's stops alone.
TEST_F(TerminalSetupPagesTest, RulerLoadsAndStoresTheEnginesStops) {
    clear_all_tabs();
    set_tab_stop(5, 1);
    set_tab_stop(140, 1);
    {
        TerminalSetupForm form(nullptr);
        EXPECT_EQ(markedColumns(form), std::vector<int>({5}));
        click(form.ruler()->marker(0), Qt::LeftButton);
        click(form.ruler()->marker(131), Qt::LeftButton);
        form.slotReject();
    }
    EXPECT_EQ(engineStops(), std::vector<int>({5, 140}));
    {
        TerminalSetupForm form(nullptr);
        form.slotAccept();
    }
    EXPECT_EQ(engineStops(), std::vector<int>({5}));
    {
        TerminalSetupForm form(nullptr);
        child<QLineEdit>(&form, "LETabInterval")->setText("40");
        child<QPushButton>(&form, "PBSetEvery")->click();
        form.slotAccept();
    }
    EXPECT_EQ(engineStops(), std::vector<int>({41, 81, 121}));
}

TEST_F(TerminalSetupPagesTest, MarkersScrollWithTheColumnNumbers) {
    TerminalSetupForm form(nullptr);
    form.show();
    setCurrentTabPage(form.tabs(), form.page("Tab"));
    QApplication::processEvents();
    TarminalTabs* ruler = form.ruler();
    QScrollBar* bar = ruler->horizontalScrollBar();
    ASSERT_GE(bar->maximum(), 40);
    std::vector<int> before;
    for (int k = 0; k < TarminalTabs::kColumns; ++k)
        before.push_back(ruler->marker(k)->x());
    EXPECT_EQ(before[1] - before[0], ruler->columnWidth());
    EXPECT_EQ(ruler->marker(0)->y(), TarminalTabs::kMarkerTop);
    bar->setValue(40);
    for (int k = 0; k < TarminalTabs::kColumns; ++k)
        ASSERT_EQ(ruler->marker(k)->x(), before[static_cast<std::size_t>(k)] - 40) << k;
    bar->setValue(0);
    for (int k = 0; k < TarminalTabs::kColumns; ++k)
        ASSERT_EQ(ruler->marker(k)->x(), before[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(ruler->marker(0)->y(), TarminalTabs::kMarkerTop);
    form.slotReject();
}

TEST_F(TerminalSetupPagesTest, RulerShowsTensAndUnitsOfEachColumn) {
    const QStringList lines = TarminalTabs::rulerText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 132);
    EXPECT_EQ(lines[1].size(), 132);
    EXPECT_EQ(lines[0].mid(0, 20), QString("         1         2"));
    EXPECT_EQ(lines[0].mid(99, 1), QString("0"));
    EXPECT_EQ(lines[0].mid(129, 1), QString("3"));
    EXPECT_EQ(lines[1].mid(0, 12), QString("123456789012"));
    EXPECT_EQ(lines[1].right(2), QString("12"));
}

// ---- Colors page.

QListWidget* attributeList(TerminalSetupForm& form) {
    return child<QListWidget>(&form, "LBAttributes");
}

void selectSlot(TerminalSetupForm& form, int slot) {
    ASSERT_TRUE(child<ListBoxWithTable>(&form, "LBAttributes")->setCurrentCode(slot)) << slot;
}

TEST_F(TerminalSetupPagesTest, AttributeListFollowsTheModel) {
    const struct {
        const char* radio;
        int count;
        const char* first;
        const char* last;
        int lastSlot;
    } cases[] = {
        {"RBVT100", 19, "Normal", "Cursor Ruler", 70},
        {"RB3270Display", 26, "Unprotected / Normal", "Melvoro GUI Edit Box", 73},
        {"RB5250Display", 34, "20 - Green", "Melvoro GUI Edit Box", 73},
        {"RBScoAnsi", 19, "Normal", "Cursor Ruler", 70},
    };
    TerminalSetupForm form(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        choose(child<QAbstractButton>(&form, c.radio));
        QListWidget* list = attributeList(form);
        ASSERT_EQ(list->count(), c.count);
        EXPECT_EQ(list->item(0)->text(), QString(c.first));
        EXPECT_EQ(list->item(c.count - 1)->text(), QString(c.last));
        EXPECT_EQ(list->currentRow(), 0);
        auto* table = child<ListBoxWithTable>(&form, "LBAttributes");
        ASSERT_TRUE(table->setCurrentCode(c.lastSlot));
        EXPECT_EQ(list->currentRow(), c.count - 1);
    }
}

TEST_F(TerminalSetupPagesTest, ColourOptionsShownByModel) {
    const struct {
        const char* radio;
        bool ansi8, mode, separator;
    } cases[] = {
        {"RBScoAnsi", true, true, false},  {"RBVT100", false, true, false},
        {"RB5250Display", false, false, true}, {"RB3270Display", false, true, false},
    };
    TerminalSetupForm form(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        choose(child<QAbstractButton>(&form, c.radio));
        EXPECT_EQ(!child<QWidget>(&form, "CHKAnsi8Colors")->isHidden(), c.ansi8);
        EXPECT_EQ(!child<QWidget>(&form, "CBColorMode")->isHidden(), c.mode);
        EXPECT_EQ(!child<QWidget>(&form, "CHKColumnSeparator")->isHidden(), c.separator);
    }
    auto* mode = child<ComboBoxWithTable>(&form, "CBColorMode");
    ASSERT_EQ(mode->count(), 4);
    EXPECT_EQ(mode->itemText(2), QString("ANSI Colors "));
}

// "Frame" has no text colour and the cursor ruler no background; the selection frames sit one
// pixel around the swatches of the slot's colours.
TEST_F(TerminalSetupPagesTest, SlotSelectsItsSwatchesAndDisablesWhatItLacks) {
    TerminalSetupForm form(nullptr);
    auto* text = child<QWidget>(&form, "GBTextColors");
    auto* background = child<QWidget>(&form, "GBBackgroundColors");
    const struct {
        int slot;
        bool textOn, backgroundOn;
    } cases[] = {{SLOT_FRAME, false, true}, {SLOT_CURSOR_RULER, true, false}, {8, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        selectSlot(form, c.slot);
        EXPECT_EQ(text->isEnabled(), c.textOn);
        EXPECT_EQ(background->isEnabled(), c.backgroundOn);
    }
    color_set_fg_index(4, 12);
    selectSlot(form, 4);
    auto* swatch = child<QWidget>(&form, "TextColor12");
    EXPECT_EQ(swatch->geometry(), QRect(10, 170, 21, 30));
    QFrame* frame = nullptr;
    for (QFrame* f : text->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (f->frameShape() == QFrame::Box)
            frame = f;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), QRect(9, 169, 23, 32));
    form.slotReject();
}

// The Colors page by keyboard: its options and the attribute list in visual order, then the
// buttons, "Defaults" among them.
TEST_F(TerminalSetupPagesTest, TabWalksTheColorsPageInVisualOrder) {
    TerminalSetupForm form(nullptr);
    form.show();
    form.activateWindow();
    setCurrentTabPage(form.tabs(), form.page("Colors"));
    QApplication::processEvents();
    form.tabs()->tabBar()->setFocus();
    QStringList seen;
    for (int i = 0; i < 20; ++i) {
        press(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == form.tabs()->tabBar())
            break;
        seen << focus->objectName();
    }
    EXPECT_EQ(seen, QStringList({"CHKEnableUnderline", "CHKEnableBlink", "CBColorMode",
                                 "CHKColorFrame", "LBAttributes", "PBOk", "PBCancel",
                                 "PBDefaults", "PBHelp"}));
    // Arrows move through the attributes, and Return accepts.
    child<QWidget>(&form, "LBAttributes")->setFocus();
    press(Qt::Key_Down);
    EXPECT_EQ(attributeList(form)->currentRow(), 1);
    press(Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// A swatch click without a current attribute changes no colour but still selects the swatch.
TEST_F(TerminalSetupPagesTest, SwatchWithoutAttributeOnlySelects) {
    TerminalSetupForm form(nullptr);
    form.show();
    setCurrentTabPage(form.tabs(), form.page("Colors"));
    attributeList(form)->setCurrentRow(-1);
    int32_t before[COLOR_SLOT_COUNT];
    for (int slot = 0; slot < COLOR_SLOT_COUNT; ++slot)
        before[slot] = color_get_fg_index(slot);
    click(child<QWidget>(&form, "TextColor7"), Qt::LeftButton);
    for (int slot = 0; slot < COLOR_SLOT_COUNT; ++slot)
        EXPECT_EQ(color_get_fg_index(slot), before[slot]) << slot;
    QFrame* frame = nullptr;
    for (QFrame* f : child<QWidget>(&form, "GBTextColors")
                         ->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (f->frameShape() == QFrame::Box)
            frame = f;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), QRect(99, 69, 23, 32));
    form.slotReject();
}

}  // namespace
