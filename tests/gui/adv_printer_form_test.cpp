// The Advanced Printing Setup dialog offscreen: which widgets the choices leave enabled, the
// lists of a 5250 printer and of other models, what every widget stores, the printer model kept
// by its own name, the keyboard, and the record a 5250 printer session announces to its host.
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm/socket_table.h"
#include "engine/terminal_ids.h"
#include "gui/qt/adv_printer_form.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "setup_form_helpers.h"
#include "support/melvoro_test.h"
#include "transfer/printer_tables.h"

namespace {

// The form built with this type offers the host entries and the transform box; the tests use
// "RBVT100" for a model without them.
constexpr const char* k5250 = "RB5250Printer";

using AdvPrinterTest = SetupDialogTest;

QStringList items(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Acts as a user's choice. Setting the index from code does not emit activated, so the signal is
// sent by hand. A missing description ends this helper alone, not the test that called it, since
// ASSERT_GE just returns from the function it stands in.
void pickModel(AdvPrinterDialogForm& form, const char* description) {
    auto* model = child<QComboBox>(&form, "CBPrinterModel");
    const int row = model->findText(QString::fromLatin1(description));
    ASSERT_GE(row, 0) << description;
    model->setCurrentIndex(row);
    emit model->activated(row);
}

// ---- Enabling.

TEST_F(AdvPrinterTest, ChoicesEnableTheWidgetsTheyUse) {
    // One state of the form and the widgets to check in it. A widget named in neither list is not
    // checked for that case.
    struct Case {
        const char* model;
        bool transform;
        const char* printer;
        // Codes of the source boxes, not row numbers. 1 is "User Defined", which lets the value
        // box beside it be used; with 0, 3 or 4 the cases expect that box off unless the transform
        // decides otherwise.
        int fontSource, cpiSource, lpiSource;
        // True checks the box, and the number field it governs is then expected off.
        bool ignoreCols, ignoreRows;
        std::vector<const char*> on;
        std::vector<const char*> off;
    };
    // The last two cases differ in the model: with the transform on, "Other Printer" opens the
    // custom object and library fields, while "HP LaserJet 4" keeps them off. With the transform
    // on, CBFont stays on whatever its source, as sources 0 and 2 show, while CBCpi and CBLpi go
    // off even when theirs is 1.
    const Case cases[] = {
        {"RBVT100", false, "HP LaserJet 4", 1, 1, 1, false, false,
         {"CBFont", "CBCpi", "CBLpi", "CBFontSource", "CBCpiSource", "CBOrientation",
          "LEPrinterCols", "LEPrinterRows", "CBPageSize", "CBPrinterModel"},
         {"CHKHostPrintTransform", "CBFormFeed", "LBLFormFeed", "LECustomObject",
          "LECustomLibrary", "CBDrawer1", "CBDrawer2", "CBEnvelope", "CHKCodePage899"}},
        {"RBVT100", false, "HP LaserJet 4", 0, 3, 4, true, true,
         {"CBFontSource", "CBCpiSource", "CBLpiSource"},
         {"CBFont", "CBCpi", "CBLpi", "LEPrinterCols", "LBLCols", "LEPrinterRows", "LBLRows"}},
        {k5250, false, "Other Printer", 1, 1, 0, false, true,
         {"CHKHostPrintTransform", "CBFormFeed", "LBLFormFeed", "CBFont", "CBCpi", "CBOrientation",
          "LEPrinterCols"},
         {"CBLpi", "LEPrinterRows", "LECustomObject", "LECustomLibrary", "CBDrawer1",
          "CHKCodePage899"}},
        {k5250, true, "Other Printer", 0, 1, 1, false, false,
         {"CHKHostPrintTransform", "CBFont", "LECustomObject", "LBLCustomObject",
          "LECustomLibrary", "LBLLibrary", "CBDrawer1", "CBDrawer2", "CBEnvelope",
          "CHKCodePage899"},
         {"CBFormFeed", "LBLFormFeed", "CBFontSource", "CBCpiSource", "CBLpiSource", "CBCpi",
          "CBLpi", "LBLCpi", "LBLLpi", "CBOrientation", "LBLOrientation"}},
        {k5250, true, "HP LaserJet 4", 2, 2, 2, false, false,
         {"CBDrawer1", "CBDrawer2", "CBEnvelope", "CHKCodePage899", "CBFont"},
         {"LECustomObject", "LECustomLibrary", "CBCpi", "CBLpi", "CBFormFeed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.transform ? " transform " : " ") + c.printer);
        AdvPrinterDialogForm form(nullptr, c.model);
        pickModel(form, c.printer);
        auto* transform = child<QAbstractButton>(&form, "CHKHostPrintTransform");
        // Toggled only on a difference. For "RBVT100" the box is expected disabled, so it has to
        // be unchecked already when the form opens.
        if (transform->isChecked() != c.transform)
            toggle(transform);
        // The sources are picked after the transform is set, so the checks below also show that a
        // later pick does not open a box the transform keeps off: in the fourth case CBCpi stays
        // off though its source is picked as 1.
        pick(child<ComboBoxWithTable>(&form, "CBFontSource"), c.fontSource);
        pick(child<ComboBoxWithTable>(&form, "CBCpiSource"), c.cpiSource);
        pick(child<ComboBoxWithTable>(&form, "CBLpiSource"), c.lpiSource);
        for (const auto& [name, on] : {std::pair{"CHKIgnoreCols", c.ignoreCols},
                                       std::pair{"CHKIgnoreRows", c.ignoreRows}}) {
            auto* box = child<QAbstractButton>(&form, name);
            // A click flips the state, so it is sent only when the box does not yet have the
            // wanted one.
            if (box->isChecked() != on)
                box->click();
        }
        for (const char* name : c.on)
            EXPECT_TRUE(child<QWidget>(&form, name)->isEnabled()) << name;
        for (const char* name : c.off)
            EXPECT_FALSE(child<QWidget>(&form, name)->isEnabled()) << name;
    }
}

// Another model's lists lack the host's entries and a stored host value shows "Ignore"; it is
// kept unless the user picks an entry.
TEST_F(AdvPrinterTest, OtherModelsOfferNoHostValues) {
    // 173 is the orientation, 164 and 166 are the CPI and LPI sources and 160 is the host print
    // transform. The other model has no row for 3 in 173 or for 2 in 164, the host value; 1 in 166
    // is "User Defined", which it does have, so that one is shown by its text.
    set_setup_value(173, 3);
    set_setup_value(164, 2);
    set_setup_value(166, 1);
    set_setup_value(160, 1);
    {
        AdvPrinterDialogForm form(nullptr, "RBVT100");
        EXPECT_EQ(form.windowTitle(), QString("Advanced Printing Setup"));
        EXPECT_EQ(form.size(), QSize(500, 525));
        EXPECT_EQ(items(child<QComboBox>(&form, "CBOrientation")),
                  QStringList({"Ignore", "Portrait", "Landscape"}));
        EXPECT_EQ(items(child<QComboBox>(&form, "CBCpiSource")),
                  QStringList({"User Defined", "Ignore", "Auto", "Auto (Printer Sizes)"}));
        EXPECT_EQ(items(child<QComboBox>(&form, "CBFontSource")),
                  QStringList({"User Defined", "Ignore"}));
        EXPECT_EQ(child<QComboBox>(&form, "CBOrientation")->currentText(), QString("Ignore"));
        EXPECT_EQ(child<QComboBox>(&form, "CBCpiSource")->currentText(), QString("Ignore"));
        // The stored source is not "User Defined", so the value box is off even though the list
        // can only show "Ignore" for it.
        EXPECT_FALSE(child<QWidget>(&form, "CBCpi")->isEnabled());
        EXPECT_EQ(child<QComboBox>(&form, "CBLpiSource")->currentText(), QString("User Defined"));
        EXPECT_FALSE(child<QAbstractButton>(&form, "CHKHostPrintTransform")->isChecked());
        for (const char* name : {"CHKIgnoreCols", "CHKIgnoreRows"})
            EXPECT_EQ(child<QAbstractButton>(&form, name)->text(), QString("Ignore")) << name;
        // Accepted without a pick: the "Ignore" on screen must not be written over the stored 3
        // and 2.
        form.slotAccept();
    }
    EXPECT_EQ(get_setup_value(173), 3);
    EXPECT_EQ(get_setup_value(164), 2);
    EXPECT_EQ(get_setup_value(160), 1) << "a setting the dialog does not offer stays";
    {
        AdvPrinterDialogForm form(nullptr, "RBVT100");
        // "Ignore" is the text already shown, yet picking it counts as a choice: code 0 now
        // replaces the stored 3. What is stored thus depends on the pick and not on whether the
        // visible row changed.
        pick(child<ComboBoxWithTable>(&form, "CBOrientation"), 0);
        form.slotAccept();
    }
    EXPECT_EQ(get_setup_value(173), 0);

    // The same store opened as a 5250 printer. 164 still holds 2 and 160 still holds 1, so the
    // host value and the checked transform, hidden from the other model, show up again.
    AdvPrinterDialogForm form(nullptr, k5250);
    EXPECT_EQ(items(child<QComboBox>(&form, "CBOrientation")),
              QStringList({"Host", "Auto", "Ignore", "Portrait", "Landscape"}));
    EXPECT_EQ(items(child<QComboBox>(&form, "CBCpiSource")),
              QStringList({"User Defined", "Use Host Value", "Ignore", "Auto",
                           "Auto (Printer Sizes)"}));
    EXPECT_EQ(child<QComboBox>(&form, "CBCpiSource")->currentText(), QString("Use Host Value"));
    EXPECT_TRUE(child<QAbstractButton>(&form, "CHKHostPrintTransform")->isChecked());
    for (const char* name : {"CHKIgnoreCols", "CHKIgnoreRows"})
        EXPECT_EQ(child<QAbstractButton>(&form, name)->text(), QString("Use Host Value")) << name;
}

TEST_F(AdvPrinterTest, ListsShowTheirTexts) {
    AdvPrinterDialogForm form(nullptr, k5250);
    auto* model = child<QComboBox>(&form, "CBPrinterModel");
    // Ties the list to the printer table, whose row numbers the last test of this file walks
    // through. "Other Printer" has to stay the last row and the Compaq model row 0, which is also
    // the row shown for an unknown name.
    EXPECT_EQ(model->count(), PRINTER_TYPE_COUNT);
    EXPECT_EQ(model->itemText(0), QString("Compaq PageMark 15 HP Mode"));
    EXPECT_EQ(model->itemText(PRINTER_TYPE_COUNT - 1), QString("Other Printer"));
    EXPECT_EQ(model->maxVisibleItems(), 20);
    auto* font = child<QComboBox>(&form, "CBFont");
    EXPECT_EQ(font->count(), 51);
    EXPECT_EQ(font->itemText(0), QString("3 OCR-B"));
    EXPECT_EQ(font->itemText(50), QString("254 Courier-17ss"));
    EXPECT_EQ(items(child<QComboBox>(&form, "CBFormFeed")),
              QStringList({"Autocut", "Continuous", "Cut"}));
    EXPECT_EQ(items(child<QComboBox>(&form, "CBCpi")), QStringList({"5", "10", "12", "15", "17", "20"}));
    EXPECT_EQ(items(child<QComboBox>(&form, "CBLpi")), QStringList({"2", "3", "4", "6", "8", "10"}));
    const QStringList pages = items(child<QComboBox>(&form, "CBPageSize"));
    // Stops here on a wrong count, because first() may not be called on an empty list.
    ASSERT_EQ(pages.size(), 8);
    EXPECT_EQ(pages.first(), QString("Letter (8.5 x 11 inches)"));
    EXPECT_EQ(items(child<QComboBox>(&form, "CBDrawer1")).size(), 10);
    EXPECT_EQ(items(child<QComboBox>(&form, "CBEnvelope")).last(), QString("None"));
    // The limit counts characters, not bytes, so ten letters of two bytes each can still be typed;
    // the check when the dialog is accepted has to catch those.
    EXPECT_EQ(child<QLineEdit>(&form, "LECustomObject")->maxLength(), 10);
}

// ---- Storing.

struct Change {
    // Names the row in failure messages; the action finds its widget by itself.
    const char* widget;
    std::function<void(AdvPrinterDialogForm&)> act;
    int key;
    // Compared only when text is null. In the rows with a text it is a mere filler.
    int value;
    const char* text;
    // The line expected in the saved setup file. It may differ from the stored number: 17000 in
    // setting 163 is written as "Printer-CPI = 17".
    const char* line;
};

// All changes are made on one form, accepted once, and then checked in the store and in the saved
// file. The form ends with the transform on and "HP LaserJet 4" chosen, a state in which the
// custom object fields and several other boxes are disabled, so the test also shows that the
// values of disabled widgets are stored.
TEST_F(AdvPrinterTest, EveryWidgetReachesItsSettingAndTheSetupFile) {
    const std::string before = saved("before");
    // These three helpers return the action for a table row. The inner lambda copies the pointers,
    // which stay valid after the helper returns because they point to string literals.
    const auto pickIn = [](const char* name, int code) {
        return [name, code](AdvPrinterDialogForm& f) { pick(child<ComboBoxWithTable>(&f, name), code); };
    };
    const auto typeIn = [](const char* name, const char* text) {
        return [name, text](AdvPrinterDialogForm& f) { child<QLineEdit>(&f, name)->setText(text); };
    };
    // The result depends on the value the form opens with: CHKIgnoreCols is expected to go to 0
    // and CHKCodePage899 to 1, so a changed default breaks these rows.
    const auto clickOn = [](const char* name) {
        return [name](AdvPrinterDialogForm& f) { toggle(child<QAbstractButton>(&f, name)); };
    };
    // Rows act in this order on the same form. LEPrinterRows gets "6x" to show that text which is
    // not wholly a number is stored as 0, not as 6.
    const Change changes[] = {
        {"CBPrinterModel", [](AdvPrinterDialogForm& f) { pickModel(f, "HP LaserJet 4"); }, 151, 0,
         "HP LaserJet 4", "Printer-Type = HP LaserJet 4"},
        {"CBFontSource", pickIn("CBFontSource", 2), 154, 2, nullptr, "Printer-Use-Host-Font = Host"},
        {"CBFont", pickIn("CBFont", 85), 152, 85, nullptr, "Printer-Font = 85"},
        {"CBCpiSource", pickIn("CBCpiSource", 3), 164, 3, nullptr,
         "Printer-Use-Host-CPI = Fit-Any"},
        {"CBCpi", pickIn("CBCpi", 17000), 163, 17000, nullptr, "Printer-CPI = 17"},
        {"LEPrinterCols", typeIn("LEPrinterCols", "132"), 167, 132, nullptr, "Printer-Cols = 132"},
        {"CHKIgnoreCols", clickOn("CHKIgnoreCols"), 168, 0, nullptr, "Printer-Use-Host-Cols = Off"},
        {"CBLpiSource", pickIn("CBLpiSource", 4), 166, 4, nullptr,
         "Printer-Use-Host-LPI = Fit-Predefined"},
        {"CBLpi", pickIn("CBLpi", 8000), 165, 8000, nullptr, "Printer-LPI = 8"},
        {"LEPrinterRows", typeIn("LEPrinterRows", "6x"), 169, 0, nullptr, "Printer-Rows = 0"},
        {"CHKIgnoreRows", clickOn("CHKIgnoreRows"), 170, 0, nullptr,
         "Printer-Use-Host-Rows = Off"},
        {"CBPageSize", pickIn("CBPageSize", 3), 211, 3, nullptr, "Paper-Size = Letter"},
        {"CBFormFeed", pickIn("CBFormFeed", 85), 159, 85, nullptr, "Printer-FF = CUT"},
        {"CBOrientation", pickIn("CBOrientation", 2), 173, 2, nullptr,
         "Page-Orientation = Landscape"},
        {"CHKHostPrintTransform", clickOn("CHKHostPrintTransform"), 160, 1, nullptr,
         "5250-Printer-Host-Print-Transform = On"},
        {"LECustomObject", typeIn("LECustomObject", "MYOBJ"), 161, 0, "MYOBJ",
         "5250-Printer-Custom-Obj = MYOBJ"},
        {"LECustomLibrary", typeIn("LECustomLibrary", "MYLIB"), 162, 0, "MYLIB",
         "5250-Printer-Custom-Obj-Lib = MYLIB"},
        {"CBDrawer1", pickIn("CBDrawer1", 4), 155, 4, nullptr, "Printer-Drawer-1 = Legal"},
        {"CBDrawer2", pickIn("CBDrawer2", 1), 156, 1, nullptr, "Printer-Drawer-2 = None"},
        {"CBEnvelope", pickIn("CBEnvelope", 18), 157, 18, nullptr,
         "Printer-Envelope-Hopper = Number-10"},
        {"CHKCodePage899", clickOn("CHKCodePage899"), 158, 1, nullptr,
         "Printer-Supports-CP899 = On"},
    };
    {
        AdvPrinterDialogForm form(nullptr, k5250);
        for (const Change& c : changes)
            c.act(form);
        child<QPushButton>(&form, "PBOk")->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // Starts from the file saved before the dialog and puts in one expected line per change.
    // Comparing the whole text at the end shows that each change arrived and that no other line
    // moved or changed.
    std::string expected = before;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.widget);
        if (c.text)
            EXPECT_STREQ(get_setup_string(c.key), c.text);
        else
            EXPECT_EQ(get_setup_value(c.key), c.value);
        if (c.line) {
            expected = withLine(expected, c.line);
            // An empty result means the line could not be placed, so the test stops before it
            // compares against nothing.
            ASSERT_FALSE(expected.empty()) << c.line;
        }
    }
    EXPECT_EQ(saved("after"), expected);
}

TEST_F(AdvPrinterTest, LeavingWithoutOkStoresNothing) {
    const std::string before = saved("before");
    const SetupRecord stored = get_setup_record();
    // The three ways out: the Cancel button, Escape and closing the window. Escape is pressed with
    // the focus in a combo box, so it has to get from there to the dialog.
    const std::function<void(AdvPrinterDialogForm&)> leaves[] = {
        [](AdvPrinterDialogForm& f) { child<QPushButton>(&f, "PBCancel")->click(); },
        [](AdvPrinterDialogForm& f) {
            f.findChild<QWidget*>("CBPageSize")->setFocus();
            press(Qt::Key_Escape);
        },
        [](AdvPrinterDialogForm& f) { f.close(); },
    };
    for (const auto& leave : leaves) {
        AdvPrinterDialogForm form(nullptr, k5250);
        form.show();
        // The key press in the second way out needs an active window with a focus widget, so the
        // pending show and activation events are handled first.
        form.activateWindow();
        QApplication::processEvents();
        // The model and the transform are changed first, as together they bring the custom object
        // field into use; the form then holds several changes that must be lost.
        pickModel(form, "Other Printer");
        toggle(child<QAbstractButton>(&form, "CHKHostPrintTransform"));
        pick(child<ComboBoxWithTable>(&form, "CBFont"), 252);
        child<QLineEdit>(&form, "LECustomObject")->setText("CHANGED");
        leave(form);
        // Rejected is also the result a new dialog starts with, so this check alone proves little;
        // the next one shows that the dialog really closed.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(storeUnchangedFrom(stored));
    }
    // Saved again once the forms are destroyed, so a write made while a form goes away would show
    // here.
    EXPECT_EQ(saved("before"), before);
}

// The model is stored by its own name; one held in other letters selects its row and stays as
// it is unless the user picks a model, and one that no model has stays too.
TEST_F(AdvPrinterTest, PrinterTypeIsKeptUnlessAModelIsPicked) {
    // The first two names differ from the table in letter case alone and still find their row. The
    // third matches nothing and shows row 0.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"hp laserjet 4", "HP LaserJet 4"},
        {"OTHER PRINTER", "Other Printer"},
        {"No Such Printer", "Compaq PageMark 15 HP Mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        set_setup_string(SK_PRINTER_TYPE, c.stored);
        {
            AdvPrinterDialogForm form(nullptr, k5250);
            EXPECT_EQ(child<QComboBox>(&form, "CBPrinterModel")->currentText(), QString(c.shown));
            form.slotAccept();
        }
        EXPECT_STREQ(get_setup_string(SK_PRINTER_TYPE), c.stored);
    }
    // The store still holds "No Such Printer" from the last turn of the loop. Picking a model is
    // what replaces it, with the spelling of the table.
    AdvPrinterDialogForm form(nullptr, "RBVT100");
    pickModel(form, "Other Printer");
    form.slotAccept();
    EXPECT_STREQ(get_setup_string(SK_PRINTER_TYPE), "Other Printer");
}

TEST_F(AdvPrinterTest, NamesThatDoNotFitAreRefused) {
    const SetupRecord stored = get_setup_record();
    for (const char* field : {"LECustomObject", "LECustomLibrary"}) {
        SCOPED_TRACE(field);
        // The bridge outlives one turn of the loop. Without the clear, the second field would
        // count the first one's message too.
        bridge.messages.clear();
        bridge.answers = {1};
        AdvPrinterDialogForm form(nullptr, k5250);
        form.show();
        // Ten characters of two bytes each: more than the 15 bytes the setting keeps.
        child<QLineEdit>(&form, field)->setText(QString::fromUtf8(
            "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84"));
        child<QPushButton>(&form, "PBOk")->click();
        // Exactly one message, and the dialog stays open with nothing stored, so the user can
        // correct the name.
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(storeUnchangedFrom(stored));
        form.reject();
    }
}

// ---- Keyboard.

TEST_F(AdvPrinterTest, TabVisitsTheWidgetsInVisualOrderAndReturnAccepts) {
    // With the transform off, the custom object, drawer, envelope and code page widgets are
    // disabled, and Tab has to skip them.
    set_setup_value(160, 0);
    AdvPrinterDialogForm form(nullptr, k5250);
    form.show();
    form.activateWindow();
    QApplication::processEvents();
    child<QWidget>(&form, "CBPrinterModel")->setFocus();
    QStringList seen{"CBPrinterModel"};
    // The bound ends the loop if the focus never comes back to the first widget. 40 is more than
    // the 24 names listed below, so a full round fits.
    for (int i = 0; i < 40; ++i) {
        press(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->objectName() == "CBPrinterModel")
            break;
        seen << focus->objectName();
    }
    // The names stand in visual order and the disabled ones are dropped, so the comparison checks
    // the order as well as which widgets are reached.
    const QStringList enabled = [&form] {
        QStringList names;
        for (const char* name :
             {"CBPrinterModel", "CBFontSource", "CBFont", "CBCpiSource", "CBCpi", "LEPrinterCols",
              "CHKIgnoreCols", "CBLpiSource", "CBLpi", "LEPrinterRows", "CHKIgnoreRows",
              "CBPageSize", "CBFormFeed", "CBOrientation", "CHKHostPrintTransform",
              "LECustomObject", "LECustomLibrary", "CBDrawer1", "CBDrawer2", "CBEnvelope",
              "CHKCodePage899", "PBOk", "PBCancel", "PBHelp"})
            if (form.findChild<QWidget*>(name)->isEnabled())
                names << name;
        return names;
    }();
    EXPECT_EQ(seen, enabled);
    child<QWidget>(&form, "CBPageSize")->setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
}

// ---- The record of a 5250 printer session.

TEST_F(AdvPrinterTest, SettingsRecordNamesTheModelsTransformCode) {
    // Letter case does not matter when the name is looked up, and an unknown or empty name gives
    // the code of the first row.
    const struct {
        const char* type;
        const char* code;
    } cases[] = {
        {"Compaq PageMark 15 HP Mode", "CPQPM15"},
        {"other printer", "WSCST"},
        {"No Such Printer", "CPQPM15"},
        {"", "CPQPM15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        set_setup_string(SK_PRINTER_TYPE, c.type);
        HostPrintTransformInfo info;
        // The record starts full of 'x' rather than zeros, so a string left without its terminator
        // or a field that is never written does not pass by chance.
        std::memset(&info, 'x', sizeof info);
        getAdvPrinterSettings(&info);
        EXPECT_STREQ(info.model, c.code);
    }
    // Every row's code fits its field with its terminator.
    for (int row = 0; row < PRINTER_TYPE_COUNT; ++row) {
        set_setup_string(SK_PRINTER_TYPE, PrinterTypeTable[row].description);
        HostPrintTransformInfo info;
        std::memset(&info, 'x', sizeof info);
        getAdvPrinterSettings(&info);
        // strnlen stays inside the field and returns its full size when there is no terminator.
        // The test then stops here, before the string comparison could read past the field.
        ASSERT_LT(strnlen(info.model, sizeof info.model), sizeof info.model) << row;
        EXPECT_STREQ(info.model, PrinterTypeTable[row].host_transform) << row;
    }

    set_setup_string(SK_PRINTER_TYPE, "HP LaserJet 4");
    // Fifteen characters, the most the setting keeps and more than the ten the dialog lets a user
    // type, so the record has to carry a longer name whole.
    set_setup_string(SK_5250_PRINTER_OBJ, "OBJECT123456789");
    set_setup_string(SK_5250_PRINTER_OBJ_LIB, "*LIBL");
    for (const auto& [key, value] : std::map<int, int>{
             {152, 85}, {159, 67}, {155, 8}, {156, 1}, {157, 16}, {160, 1}, {158, 0}})
        set_setup_value(key, value);
    HostPrintTransformInfo info;
    std::memset(&info, 'x', sizeof info);
    getAdvPrinterSettings(&info);
    EXPECT_EQ(info.font, 85);
    EXPECT_EQ(info.form_feed, 67);
    EXPECT_STREQ(info.customizing_object, "OBJECT123456789");
    EXPECT_STREQ(info.library, "*LIBL");
    EXPECT_EQ(info.drawer1, 8);
    EXPECT_EQ(info.drawer2, 1);
    EXPECT_EQ(info.envelope_hopper, 16);
    EXPECT_EQ(info.host_print_transform, 1);
    // Zero differs from the 'x' filling, so this also shows that the field was written.
    EXPECT_EQ(info.code_page_899, 0);
}

}  // namespace
