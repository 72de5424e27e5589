// The Terminal Setup dialog offscreen: what each widget stores, the layouts of the models, the
// rules between widgets, and the keyboard.
#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/window_services.h"
#include "engine/engine_services.h"
#include "engine/screen_geometry.h"
#include "engine/terminal_ids.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/terminal_setup_form.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"
#include "settings/setup_file.h"
#include "setup_form_helpers.h"
#include "support/melvoro_test.h"

namespace {

// Reads the tab labels from left to right, so a comparison with the result checks which pages
// exist and their order. A disabled tab would still be counted: a page that a model does not offer
// has to be absent from the tab bar for these comparisons to hold.
QStringList pageTitles(const TerminalSetupForm& form) {
    QStringList titles;
    for (int i = 0; i < form.tabs()->count(); ++i)
        titles << form.tabs()->tabText(i);
    return titles;
}

// The page a widget stands on; "" when on none.
QString pageOf(const QWidget* widget) {
    // The search starts at the widget itself, so a page passed in gives its own name, and the
    // nearest enclosing page wins. A null widget skips the loop and gives the empty string.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const TabPage*>(w))
            return w->objectName();
    return QString();
}

// True when the widget exists, the page exists, the widget stands on that page, and nothing
// between the two hides it. isVisibleTo() is asked instead of isVisible() because the layout tests
// do not show the dialog: isVisible() would be false there for every widget, while isVisibleTo()
// tells whether the widget would appear once the page does.
bool shownOn(TerminalSetupForm& form, const char* name, const char* page) {
    auto* widget = child<QWidget>(&form, name);
    auto* onPage = form.page(page);
    return widget && onPage && pageOf(widget) == page && widget->isVisibleTo(onPage);
}

// Adds the size of the screen buffer to the shared fixture. TEST_F bodies are members of classes
// derived from this one, so they can call the protected helper directly.
class TerminalSetupTest : public SetupDialogTest {
protected:
    // Divides the buffer's cells by the cells of one line, which gives its number of whole lines.
    // The tests need it because the dialog limits the rows per screen to two fewer than this
    // number.
    static int bufferLines() { return get_cell_count() / get_line_stride(); }
};

// ---- What every widget stores.

enum class Act { Toggle, Choose, Pick, Text, EditText };

// One setting as it should be after OK. A non-null text makes the test compare strings and ignore
// value; otherwise the number is compared. A null line leaves the expected setup file as it was,
// while the store is still checked.
struct Stored {
    int key;             // -1: nothing more to check
    int value;           // for a text setting: unused
    const char* text;    // a text setting's value, else null
    const char* line;    // the setup file's line; null for a value the file does not hold
};

// One row: the widget, how to operate it, and up to two settings that this changes. Pick reads
// code, Text and EditText read text, and Toggle and Choose need neither. The second setting is for
// a rule that moves a partner too: checking CHKUnscaled sets 18 to 1 and also clears 19.
struct WidgetCase {
    const char* widget;
    Act act;
    int code;
    const char* text;
    Stored first;
    Stored second;
};

// The negative key makes the checking loop skip the entry. RBOtherColumns has it in both places,
// because the result of that choice is checked by the next row, where LEOtherColumns stores 100 in
// setting 101.
constexpr Stored kNone{-1, 0, nullptr, nullptr};

// From the defaults (VT 420-7), each row changes one widget; later rows may undo what a rule
// between widgets did in an earlier one.
const WidgetCase kWidgetCases[] = {
    // General page.
    {"CBNrcSet", Act::Pick, 66, nullptr, {28, 66, nullptr, "NRC-Set = French"}, kNone},
    {"CBUpsSet", Act::Pick, 39, nullptr, {27, 39, nullptr, "UPS-Set = Code-Page-850"}, kNone},
    {"CB8BitControls", Act::Pick, 1, nullptr, {124, 1, nullptr, "PC-CP-8bit-Controls = Enabled"},
     kNone},
    {"CHKUtf8", Act::Toggle, 0, nullptr, {189, 1, nullptr, "UTF-8 = On"}, kNone},
    {"CHKOnline", Act::Toggle, 0, nullptr, {11, 0, nullptr, "Terminal-Online = Off"}, kNone},
    {"CHKNewLine", Act::Toggle, 0, nullptr, {13, 1, nullptr, "Terminal-New-Line = On"}, kNone},
    {"CHKCrCrlf", Act::Toggle, 0, nullptr, {215, 1, nullptr, "Display-CR-as-CRLF = On"}, kNone},
    {"CHK8BitData", Act::Toggle, 0, nullptr,
     {53, 0, nullptr, "Use-8-Bit-Data-Characters = Off"}, kNone},
    {"CHKUdkLocked", Act::Toggle, 0, nullptr, {12, 1, nullptr, "Terminal-UDF-Locked = On"},
     kNone},
    {"RBCursorApplication", Act::Choose, 0, nullptr,
     {7, 1, nullptr, "Application-Cursor-Keys = Application"}, kNone},
    {"RBKeypadApplication", Act::Choose, 0, nullptr,
     {8, 1, nullptr, "Application-Keypad = Application"}, kNone},
    {"CHKUseNumlock", Act::Toggle, 0, nullptr, {9, 1, nullptr, "Keypad-Use-Numlock = On"}, kNone},
    {"CHKVerticalCoupling", Act::Toggle, 0, nullptr, {24, 1, nullptr, "Vertical-Coupling = On"},
     kNone},
    {"CHKPageCoupling", Act::Toggle, 0, nullptr, {25, 0, nullptr, "Page-Coupling = Off"}, kNone},
    {"CBStatusLine", Act::Pick, 2, nullptr, {31, 2, nullptr, "Status-Line = Host-Writable"},
     kNone},
    {"CHKLabelsLine", Act::Toggle, 0, nullptr, {6, 1, nullptr, "Labels-Line = On"}, kNone},
    {"CBTerminalID", Act::Pick, 5, nullptr, {2, 5, nullptr, "Terminal-ID = vt420"}, kNone},
    {"CHKShowResponseTime", Act::Toggle, 0, nullptr, {84, 1, nullptr, "Show-Response-Time = On"},
     kNone},
    {"LEHllapiLong", Act::Text, 0, "SESS1", {121, 0, "SESS1", "HLLAPI-Long-Name = SESS1"}, kNone},
    {"CBHost3270", Act::Pick, 273, nullptr, {110, 273, nullptr, "3270-Character-Set = 273"},
     kNone},
    {"CBHost5250", Act::Pick, 500, nullptr, {114, 500, nullptr, "5250-Code-Page = 500"}, kNone},
    {"CBPcCodePage", Act::Pick, 39, nullptr, {123, 39, nullptr, "PC-Code-Page = Code-Page-850"},
     kNone},
    {"CHKAltEnable", Act::Toggle, 0, nullptr, {93, 1, nullptr, "Enable-Alternate-Size = On"},
     kNone},
    {"LEAltRows", Act::Text, 0, "32", {94, 32, nullptr, "Alternate-Rows-Per-Screen = 32"}, kNone},
    {"LEAltCols", Act::Text, 0, "x", {95, 0, nullptr, "Alternate-Columns-Per-Screen = 0"}, kNone},
    // Display page.
    {"CHKReverseColors", Act::Toggle, 0, nullptr, {17, 1, nullptr, "Reverse-Display-Colors = On"},
     kNone},
    {"CHKUnscaled", Act::Toggle, 0, nullptr, {18, 1, nullptr, "Unscaled-Screen = On"},
     {19, 0, nullptr, "Show-History-Scrollbar = Off"}},
    {"CHKAutowrap", Act::Toggle, 0, nullptr, {16, 1, nullptr, "Autowrap-Characters = On"}, kNone},
    {"RBRulerVertical", Act::Choose, 0, nullptr, {83, 2, nullptr, "Cursor-Ruler-Type = Vertical-Off"},
     kNone},
    {"CHKRulerVisible", Act::Toggle, 0, nullptr, {83, 6, nullptr, "Cursor-Ruler-Type = Vertical"},
     kNone},
    {"RBCursorUnderline", Act::Choose, 0, nullptr, {21, 1, nullptr, "Underline-Cursor = On"},
     kNone},
    {"CHKInsChange", Act::Toggle, 0, nullptr, {185, 1, nullptr, "Change-Insert-Cursor = On"},
     kNone},
    {"CHKCursorBlinks", Act::Toggle, 0, nullptr, {22, 0, nullptr, "Blink-Cursor = Off"}, kNone},
    {"CHKCursorVisible", Act::Toggle, 0, nullptr, {23, 0, nullptr, "Visible-Cursor = Off"}, kNone},
    {"RBCtrlDisplay", Act::Choose, 0, nullptr, {26, 1, nullptr, "Show-Control-Codes = On"}, kNone},
    {"CHKMelvoroGui", Act::Toggle, 0, nullptr, {77, 1, nullptr, "Display-Dorvane = On"}, kNone},
    {"RBOtherColumns", Act::Choose, 0, nullptr, kNone, kNone},
    {"LEOtherColumns", Act::Text, 0, "100", {101, 100, nullptr, "Columns-Per-Screen = 100"},
     kNone},
    {"CBLinesPerScreen", Act::EditText, 0, "36", {102, 36, nullptr, "Rows-Per-Screen = 36"},
     kNone},
    {"CHKLimitFontSize", Act::Toggle, 0, nullptr, {192, 0, nullptr, "Limit-Font-Size = Off"},
     kNone},
    {"CBScrollSpeed", Act::Pick, 5, nullptr, {30, 5, nullptr, "Scroll-Speed = 8"}, kNone},
    {"RBSmooth", Act::Choose, 0, nullptr, {15, 1, nullptr, "Smooth-Scroll = On"}, kNone},
    {"CHKSoftFonts", Act::Toggle, 0, nullptr, {96, 0, nullptr, "Enable-Soft-Fonts = Off"}, kNone},
    // Keyboard page.
    {"CBCapslock", Act::Pick, 2, nullptr, {80, 2, nullptr, nullptr}, kNone},
    {"CHKBsSendsDelete", Act::Toggle, 0, nullptr, {32, 1, nullptr, "Backspace-Sends-Delete = On"},
     kNone},
    {"CHKBsDeletes", Act::Toggle, 0, nullptr, {118, 1, nullptr, "Backspace-Deletes = On"}, kNone},
    {"CHKAutoRepeat", Act::Toggle, 0, nullptr, {38, 0, nullptr, "Auto-Repeat-Characters = Off"},
     kNone},
    {"CHKKeyClick", Act::Toggle, 0, nullptr, {39, 1, nullptr, "Key-Click = On"}, kNone},
    {"CHKWarningBell", Act::Toggle, 0, nullptr, {43, 0, nullptr, "Warning-Bell = Off"}, kNone},
    {"CHKLockNumeric", Act::Toggle, 0, nullptr, {82, 0, nullptr, "Lock-3270-Numeric-Fields = Off"},
     kNone},
    {"CHKMarginBell", Act::Toggle, 0, nullptr, {42, 0, nullptr, "Margin-Bell = Off"}, kNone},
    {"CHKTypeAhead", Act::Toggle, 0, nullptr, {98, 0, nullptr, "Enable-Typeahead = Off"}, kNone},
    {"CHKAutoReset", Act::Toggle, 0, nullptr, {180, 1, nullptr, "Automatic-Reset-Key = On"},
     kNone},
    {"CHKNumpadComma", Act::Toggle, 0, nullptr,
     {150, 1, nullptr, "Numpad-Decimal-Sends-Comma = On"}, kNone},
    {"CHKLocalEcho", Act::Toggle, 0, nullptr, {41, 1, nullptr, "Local-Echo = On"}, kNone},
    {"CHKNonSnaWait", Act::Toggle, 0, nullptr, {172, 1, nullptr, "3270-Non-SNA-System-Wait = On"},
     kNone},
    {"CHKVtKeyboard", Act::Toggle, 0, nullptr, {72, 1, nullptr, "VT-Keyboard-Type = On"}, kNone},
    {"LEAnswerback", Act::Text, 0, "hello", {89, 0, "hello", "Answerback-Message = hello"},
     kNone},
    {"CHKAutoAnswerback", Act::Toggle, 0, nullptr, {44, 1, nullptr, "Auto-Answerback = On"},
     kNone},
    // Printer page.
    {"CBPrintDevice", Act::Pick, 3, nullptr, {68, 3, nullptr, "Print-Device = File"}, kNone},
    {"CHKUseFormFeed", Act::Toggle, 0, nullptr, {58, 0, nullptr, "Use-Form-Feed = Off"}, kNone},
    {"CHKLfCrlf", Act::Toggle, 0, nullptr, {57, 1, nullptr, "Print-LF-as-CRLF = On"}, kNone},
    {"CHKGraphicsAsText", Act::Toggle, 0, nullptr, {70, 1, nullptr, "Print-Graphics-As-Text = On"},
     kNone},
    {"CBPrintProgram", Act::Pick, 1, nullptr, {60, 1, nullptr, "lp-program = lp"}, kNone},
    {"CHKBypassFilter", Act::Toggle, 0, nullptr,
     {59, 0, nullptr, "Disable-System-Printer-Filter = Off"}, kNone},
    {"LEPrintFileName", Act::Text, 0, "/tmp/host.prn",
     {90, 0, "/tmp/host.prn", "Print-File-Name = /tmp/host.prn"}, kNone},
    {"RBAppend", Act::Choose, 0, nullptr, {69, 1, nullptr, "Print-File-Append = Append"}, kNone},
    {"CBScreenConversion", Act::Pick, 4, nullptr,
     {56, 4, nullptr, "Print-Screen-Data-Conversion = Host"}, kNone},
    {"CBSlaveConversion", Act::Pick, 5, nullptr,
     {55, 5, nullptr, "Slave-Printer-Data-Conversion = UTF-8"}, kNone},
    {"CBJobDelimiter", Act::Pick, 13, nullptr, {73, 13, nullptr, "Slave-Printer-Job-Delimiter = 13"},
     kNone},
    {"CBCloseDelay", Act::Pick, 3, nullptr, {61, 3, nullptr, "printer-close-delay = 3"}, kNone},
    // Preferences page.
    {"RBAutoConnect", Act::Choose, 0, nullptr,
     {104, 1, nullptr, "File-Open-Connection-Type = Auto-Connect"}, kNone},
    {"LEWindowTitle", Act::Text, 0, "My Host", {122, 0, "My Host", "Window-Title = My Host"},
     kNone},
    {"CBHistorySize", Act::Pick, 8, nullptr, {117, 8, nullptr, "History-Buffer-Size = 1000K"},
     kNone},
    {"CHKSaveSetup", Act::Toggle, 0, nullptr, {105, 1, nullptr, "On-Exit-Save-Terminal-Setup = On"},
     {106, 0, nullptr, "On-Exit-Confirm-Save-Terminal-Setup = Off"}},
    {"CHKConfirmDisconnect", Act::Toggle, 0, nullptr,
     {52, 1, nullptr, "On-Exit-Confirm-Disconnect-Session = Close"}, kNone},
    {"LEInactivity", Act::Text, 0, "15", {178, 15, nullptr, "Exit-Emulation-Timeout = 15"},
     kNone},
    {"CHKAutoReconnect", Act::Toggle, 0, nullptr, {103, 1, nullptr, "Auto-Reconnect = On"}, kNone},
    {"CHKAutoExit", Act::Toggle, 0, nullptr, {51, 1, nullptr, "Exit-On-Session-Termination = On"},
     {103, 0, nullptr, "Auto-Reconnect = Off"}},
};

// Operates one widget as its row says. It works on the live form, so the rules between widgets run
// as a side effect and can alter widgets that other rows have already set.
void change(TerminalSetupForm& form, const WidgetCase& c) {
    switch (c.act) {
        case Act::Toggle: toggle(child<QAbstractButton>(&form, c.widget)); break;
        case Act::Choose: choose(child<QAbstractButton>(&form, c.widget)); break;
        // The number is the code of an entry and not its position in the list: 273 for CBHost3270
        // is the code that ends up in setting 110.
        case Act::Pick: pick(child<ComboBoxWithTable>(&form, c.widget), c.code); break;
        case Act::Text: child<QLineEdit>(&form, c.widget)->setText(QString::fromUtf8(c.text)); break;
        case Act::EditText:
            child<QComboBox>(&form, c.widget)->setEditText(QString::fromUtf8(c.text));
            break;
    }
}

// Runs the rows in table order, and that order is part of the expectation: CHKAutoReconnect is
// switched on first, then CHKAutoExit switches it off again, so setting 103 ends at 0. Toggle rows
// flip whatever state they find, so the form must be new and the store at its defaults.
void changeEveryWidget(TerminalSetupForm& form) {
    for (const WidgetCase& c : kWidgetCases)
        change(form, c);
}

// Builds the expected setup file by putting the line of each changed setting into the file saved
// beforehand, then compares whole files. A setting that changes without being named in the table
// therefore fails the test as well, not just one that keeps its old value.
TEST_F(TerminalSetupTest, EveryWidgetReachesItsSettingAndTheSetupFile) {
    // The table asks for 36 rows per screen, and the dialog allows at most the buffer's lines less
    // two, so 38 is the smallest buffer in which 36 is stored unchanged.
    ASSERT_GE(bufferLines(), 38);
    const std::string before = saved("before");
    {
        TerminalSetupForm form(nullptr);
        changeEveryWidget(form);
        form.slotAccept();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    // Later rows win over earlier ones for the same setting.
    std::map<int, Stored> finalValues;
    // Starts from the file of the untouched defaults. Lines that no row mentions stay in the
    // expectation and must come out of the second save unchanged.
    std::string expected = before;
    for (const WidgetCase& c : kWidgetCases) {
        for (const Stored& s : {c.first, c.second}) {
            // Skips kNone, which most rows have in second place.
            if (s.key < 0)
                continue;
            // A later row overwrites an earlier one with the same key. Setting 83 first gets 2
            // from RBRulerVertical and then 6 from CHKRulerVisible; 6 is what gets compared.
            finalValues[s.key] = s;
            // Setting 80, changed by CBCapslock, has no line. The store must hold 2, but the file
            // must show no difference for it.
            if (s.line) {
                expected = withLine(expected, s.line);
                // An empty result counts as a failure to place the line. Stopping here names the
                // line at fault, where going on would end in one large mismatch between two files.
                ASSERT_FALSE(expected.empty()) << s.line;
            }
        }
    }
    // OK hands the terminal the ruler's stops, which end at column 132.
    expected = withLine(expected, "Tab-Stops = 9,17,25,33,41,49,57,65,73,81,89,97,105,113,121,129,");
    ASSERT_FALSE(expected.empty());
    // Checks the store key by key before the files are compared. The trace adds the number of the
    // setting to a failure, which the macros alone would not show.
    for (const auto& [key, s] : finalValues) {
        SCOPED_TRACE(key);
        // The text pointer selects the getter: a text setting such as 121 is read as a string, and
        // the 0 in its value field means nothing.
        if (s.text)
            EXPECT_STREQ(get_setup_string(key), s.text);
        else
            EXPECT_EQ(get_setup_value(key), s.value);
    }
    EXPECT_EQ(saved("after"), expected);
}

TEST_F(TerminalSetupTest, EveryModelRadioStoresItsEmulationType) {
    // The table ends at the entry whose name is null. Since the loop reads the product's own
    // table, an emulation type added there is tested too, and it needs a radio whose object name
    // is what terminalModelName() returns for its code.
    for (const ParamTable<char>* e = emulation_type_table; e->name; ++e) {
        SCOPED_TRACE(e->name);
        // A new dialog for each type, over the store that the previous OK left behind. From the
        // second round on it therefore opens with the model stored just before.
        TerminalSetupForm form(nullptr);
        // Kept in a variable because constData() points into the byte array, which has to live
        // until the lookup by name is done.
        const QByteArray radio = terminalModelName(e->code).toLatin1();
        choose(child<QAbstractButton>(&form, radio.constData()));
        // Checked before OK, so a wrong link between radio and code shows up here, apart from any
        // error in storing it.
        EXPECT_EQ(terminalModelFromRadios(&form), e->code);
        form.slotAccept();
        EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), e->code);
        const std::string file = saved("model");
        // The line breaks on both sides make this a match of the whole line. Without the trailing
        // one, a name that is the beginning of a longer name would be accepted by mistake.
        EXPECT_NE(file.find(std::string("\nEmulation-Type = ") + e->name + "\n"), std::string::npos);
    }
}

// Cancel, Escape and the close box after every widget has changed leave the store as it was.
TEST_F(TerminalSetupTest, LeavingWithoutOkStoresNothing) {
    const std::string before = saved("before");
    // A copy and not a reference, so it keeps the values from before the dialogs and gives the
    // later comparisons something fixed to compare with.
    const SetupRecord stored = get_setup_record();
    // Three ways out of the dialog: a click on the button, a key event, and closing the window.
    // Each runs on its own form, because the first one already ends the dialog.
    const std::function<void(TerminalSetupForm&)> leaves[] = {
        [](TerminalSetupForm& form) { child<QPushButton>(&form, "PBCancel")->click(); },
        [](TerminalSetupForm& form) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // The key goes to a check box inside the dialog and not to the dialog itself. The box
            // has no use for Escape, so the event must travel up the parents until the dialog
            // takes it, as it does when a user presses the key with the focus on a page.
            QApplication::sendEvent(child<QWidget>(&form, "CHKOnline"), &escape);
        },
        [](TerminalSetupForm& form) { form.close(); },
    };
    for (const auto& leave : leaves) {
        TerminalSetupForm form(nullptr);
        // The dialog has to be visible first; otherwise the check after leaving that it is no
        // longer visible would pass without proving anything.
        form.show();
        changeEveryWidget(form);
        leave(form);
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(form.isVisible());
        // Compares the store inside the loop, so that a failure belongs to one way of leaving and
        // does not carry over into the next round unnoticed.
        EXPECT_TRUE(storeUnchangedFrom(stored));
    }
    // Saves again under the same name. The first text is held in memory, so overwriting that file
    // does not disturb the comparison.
    EXPECT_EQ(saved("before"), before);
}

// A stored code that its list does not offer survives OK unless the user picks an entry.
TEST_F(TerminalSetupTest, UnofferedCodesSurviveOk) {
    // The pairs are setting and value. The lists for the history size, the scroll speed and the
    // caps lock key have no entry for 42, 77 and 9.
    arrange({{117, 42}, {30, 77}, {80, 9}});
    {
        TerminalSetupForm form(nullptr);
        // With nothing to match 42, the list stands on its first entry. What it displays is thus
        // not what is stored, and OK must not write the displayed entry back.
        EXPECT_EQ(child<ComboBoxWithTable>(&form, "CBHistorySize")->currentIndex(), 0);
        form.slotAccept();
    }
    EXPECT_EQ(get_setup_value(117), 42);
    EXPECT_EQ(get_setup_value(30), 77);
    EXPECT_EQ(get_setup_value(80), 9);
    {
        TerminalSetupForm form(nullptr);
        // The setting is still 42 here, so the list again starts on its first entry. This time the
        // entry with code 0 is picked deliberately, and that must replace the 42.
        pick(child<ComboBoxWithTable>(&form, "CBHistorySize"), 0);
        form.slotAccept();
    }
    EXPECT_EQ(get_setup_value(117), 0);
}

// One list serves several models, and the model chosen at OK decides which setting gets the code.
// CBTerminalID with code 2 goes to setting 2 for RBVT100 but to setting 47 for RBDg; CBIbmID goes
// to 3 or 4.
TEST_F(TerminalSetupTest, TerminalIdGoesToTheSettingOfTheModel) {
    const struct {
        const char* radio;
        const char* list;
        int code;
        int key;
    } cases[] = {
        {"RBVT100", "CBTerminalID", 2, 2},     {"RBDg", "CBTerminalID", 2, 47},
        {"RBHp", "CBTerminalID", 0, 5},        {"RB3151", "CBTerminalID", 1, 218},
        {"RB3270Display", "CBIbmID", 3, 3},   {"RB5250Display", "CBIbmID", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        TerminalSetupForm form(nullptr);
        choose(child<QAbstractButton>(&form, c.radio));
        pick(child<ComboBoxWithTable>(&form, c.list), c.code);
        form.slotAccept();
        EXPECT_EQ(get_setup_value(c.key), c.code);
    }
}

// ---- Layouts of the models.

TEST_F(TerminalSetupTest, ModelOutsideTheListOpensOnVt420WithEightPages) {
    // Type 40 has no radio of its own in the dialog. The form then falls back to RB420_7 and lays
    // out its pages to match, so that a radio is checked and the layout agrees with it.
    arrange({{SK_EMULATION_TYPE, 40}});
    TerminalSetupForm form(nullptr);
    EXPECT_TRUE(child<QAbstractButton>(&form, "RB420_7")->isChecked());
    EXPECT_EQ(pageTitles(form), QStringList({"Emulation", "General", "Display", "Keyboard",
                                             "Printer", "Tab", "Colors", "Preferences"}));
    EXPECT_EQ(form.windowTitle(), QString("Terminal Setup"));
    EXPECT_EQ(form.size(), QSize(600, 440));
}

// Walks a single form through five models, so every step after the first starts from the layout
// its predecessor left. This shows that groups also move back: GBCursorRuler stands on Display for
// RB220_7, on General for RB3270Display, and on Display again for RBVT100.
TEST_F(TerminalSetupTest, ModelWalkLaysOutPagesAndGroups) {
    const QStringList all{"Emulation", "General", "Display", "Keyboard",
                          "Printer",   "Tab",     "Colors",  "Preferences"};
    // A widget together with the page it must be found on; needed because the same group can stand
    // on different pages for different models.
    struct Place {
        const char* widget;
        const char* page;
    };
    // What one model must look like. The pages are in tab order, the shown widgets must be on the
    // named page, and the hidden ones must be hidden themselves. The flag covers both GBCursorKeys
    // and GBKeypad.
    const struct {
        const char* radio;
        QStringList pages;
        std::vector<Place> shown;
        std::vector<const char*> hidden;
        bool cursorKeysEnabled;
    } steps[] = {
        {"RB220_7",
         all,
         {{"GBGeneralLeft", "General"}, {"GBStatusLine", "General"}, {"GBCursorRuler", "Display"},
          {"GBCursor", "Display"}, {"CHKMelvoroGui", "Display"}, {"CHKUnscaled", "Display"},
          {"GBAnswerback", "Keyboard"}, {"CHKLocalEcho", "Keyboard"}},
         {"GBIbmGeneral", "GBAppearance", "GBHllapi", "GBCodePage", "GBAlternateSize",
          "CHKNonSnaWait", "CHKBsDeletes"},
         true},
        {"RBScoAnsi",
         {"Emulation", "General", "Display", "Keyboard", "Printer", "Colors", "Preferences"},
         {{"GBGeneralLeft", "General"}, {"GBCursor", "Display"}, {"GBCursorRuler", "Display"}},
         {"GBIbmGeneral", "GBCodePage"},
         false},
        {"RB3270Display",
         {"Emulation", "General", "Keyboard", "Printer", "Colors", "Preferences"},
         {{"GBIbmGeneral", "General"}, {"GBAppearance", "General"}, {"GBHllapi", "General"},
          {"GBCodePage", "General"}, {"GBAlternateSize", "General"}, {"GBCursorRuler", "General"},
          {"GBCursor", "General"}, {"CHKUnscaled", "General"}, {"CHKMelvoroGui", "General"},
          {"CBHost3270", "General"}, {"CHKNonSnaWait", "Keyboard"}, {"CHKLockNumeric", "Keyboard"},
          {"CHKBsDeletes", "Keyboard"}},
         {"GBGeneralLeft", "GBGeneralRight", "GBCursorKeys", "GBKeypad", "GBCursorCoupling",
          "GBStatusLine", "CBHost5250", "GBAnswerback", "CHKLocalEcho", "CHKWarningBell",
          "CHKDollar5B"},
         false},
        {"RB5250Printer",
         {"Emulation", "General", "Printer", "Preferences"},
         {{"GBIbmGeneral", "General"}, {"GBCodePage", "General"}, {"CBHost5250", "General"}},
         {"CHKShowResponseTime", "GBAppearance", "GBHllapi", "GBAlternateSize", "CBHost3270",
          "GBGeneralLeft", "GBStatusLine"},
         false},
        {"RBVT100",
         all,
         {{"GBGeneralLeft", "General"}, {"GBCursorRuler", "Display"}, {"GBCursor", "Display"},
          {"CHKUnscaled", "Display"}, {"GBAnswerback", "Keyboard"}, {"CHKLocalEcho", "Keyboard"}},
         {"GBIbmGeneral", "GBHllapi", "CHKNonSnaWait"},
         true},
    };
    // Created once, outside the loop. A new form for each step would test the layouts but not the
    // changes from one to the next.
    TerminalSetupForm form(nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.radio);
        choose(child<QAbstractButton>(&form, step.radio));
        EXPECT_EQ(pageTitles(form), step.pages);
        for (const Place& p : step.shown)
            EXPECT_TRUE(shownOn(form, p.widget, p.page)) << p.widget << " on " << p.page;
        // isHidden() looks at the widget's own state. A widget that is out of sight just because
        // its page is not in front, or because the dialog is not shown, does not pass for hidden.
        for (const char* name : step.hidden)
            EXPECT_TRUE(child<QWidget>(&form, name)->isHidden()) << name;
        // The enabled state is checked separately from visibility: for RB3270Display both groups
        // are hidden and must be disabled as well.
        EXPECT_EQ(child<QWidget>(&form, "GBCursorKeys")->isEnabled(), step.cursorKeysEnabled);
        EXPECT_EQ(child<QWidget>(&form, "GBKeypad")->isEnabled(), step.cursorKeysEnabled);
    }
}

// WYSE 370 stands among the ANSI terminals: a click lays it out as a VT, a loaded setup as ANSI.
TEST_F(TerminalSetupTest, Wyse370ClickedAndLoadedDiffer) {
    {
        TerminalSetupForm form(nullptr);
        choose(child<QAbstractButton>(&form, "RBWyse370"));
        EXPECT_EQ(pageTitles(form).size(), 8);
        EXPECT_TRUE(child<QWidget>(&form, "GBCursorKeys")->isEnabled());
        EXPECT_TRUE(child<QWidget>(&form, "GBKeypad")->isEnabled());
    }
    // Type 17 is the code of RBWyse370, as the check of the radio below confirms. The form above
    // was dropped without OK, so the store changes here and not through the click.
    arrange({{SK_EMULATION_TYPE, 17}});
    TerminalSetupForm form(nullptr);
    EXPECT_TRUE(child<QAbstractButton>(&form, "RBWyse370")->isChecked());
    // The loaded layout has seven pages; the one missing compared with the clicked layout is Tab,
    // and the two key groups are disabled.
    EXPECT_FALSE(pageTitles(form).contains("Tab"));
    EXPECT_EQ(pageTitles(form).size(), 7);
    EXPECT_FALSE(child<QWidget>(&form, "GBCursorKeys")->isEnabled());
    EXPECT_FALSE(child<QWidget>(&form, "GBKeypad")->isEnabled());
}

TEST_F(TerminalSetupTest, PageClosedOnReopensAndDefaultsOnlyOnColors) {
    {
        TerminalSetupForm form(nullptr);
        auto* defaults = child<QPushButton>(&form, "PBDefaults");
        // Brings each page to the front in turn. The Defaults button has to follow every page
        // change, in both directions: enabled on arriving at Colors and disabled again on leaving
        // it.
        for (int i = 0; i < form.tabs()->count(); ++i) {
            form.tabs()->setCurrentIndex(i);
            EXPECT_EQ(defaults->isEnabled(), form.tabs()->tabText(i) == "Colors")
                << form.tabs()->tabText(i).toStdString();
        }
        // Going back to Colors is needed because the loop ends on the last page, and the page in
        // front when the dialog closes is the one remembered.
        setCurrentTabPage(form.tabs(), form.page("Colors"));
        // Cancel discards the settings but still remembers the page, so the page is not part of
        // what leaving without OK throws away.
        form.slotReject();
    }
    EXPECT_EQ(terminalSetupRememberedPage(), QString("Colors"));
    {
        TerminalSetupForm form(nullptr);
        EXPECT_EQ(form.tabs()->currentWidget(), form.page("Colors"));
        // The button must be right from the moment the dialog opens. No page change by the user
        // has happened yet that could have enabled it.
        EXPECT_TRUE(child<QPushButton>(&form, "PBDefaults")->isEnabled());
        setCurrentTabPage(form.tabs(), form.page("Keyboard"));
        // OK remembers the page as well. This leaves Keyboard as the remembered page for the last
        // part of the test.
        form.slotAccept();
    }
    // A remembered page that the model does not show leaves the dialog on a page it does show.
    arrange({{SK_EMULATION_TYPE, 19}});
    TerminalSetupForm form(nullptr);
    // Type 19 has no Keyboard page. Which page is in front instead is left open; the index check
    // just demands that there is one, since a tab widget without a current page reports -1.
    EXPECT_NE(form.tabs()->currentWidget(), form.page("Keyboard"));
    EXPECT_GE(form.tabs()->currentIndex(), 0);
}

// ---- Rules between widgets.

TEST_F(TerminalSetupTest, ModelChangeAdjustsCharacterSetAutowrapAndLines) {
    // Starts on model 2 with character set 22, autowrap off and 24 lines. These are also the
    // values expected after the last step, so the walk has to end where it began.
    arrange({{SK_EMULATION_TYPE, 2}, {27, 22}, {16, 0}, {102, 24}});
    TerminalSetupForm form(nullptr);
    auto* ups = child<ComboBoxWithTable>(&form, "CBUpsSet");
    auto* autowrap = child<QCheckBox>(&form, "CHKAutowrap");
    auto* lines = child<QComboBox>(&form, "CBLinesPerScreen");
    // The steps run on one form and depend on their order. Going to RBScoAnsi changes the three
    // widgets to 33, on and 25; RBBbsAnsi must leave them alone; RB220_7 must bring 22, off and 24
    // back.
    const struct {
        const char* radio;
        int ups;
        bool autowrap;
        const char* lines;
    } steps[] = {
        {"RBScoAnsi", 33, true, "25"},
        {"RBBbsAnsi", 33, true, "25"},  // the same kind of model: nothing changes
        {"RB220_7", 22, false, "24"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.radio);
        choose(child<QAbstractButton>(&form, s.radio));
        EXPECT_EQ(ups->currentCode(), s.ups);
        EXPECT_EQ(autowrap->isChecked(), s.autowrap);
        EXPECT_EQ(lines->currentText(), QString(s.lines));
    }
}

TEST_F(TerminalSetupTest, EightBitItemsFollowTheDataBitsAndTheCharacterSet) {
    // With eight data bits the character set decides about the controls list: 22 disables it and
    // 39 enables it. With seven data bits the national set becomes available, while the character
    // set, UTF-8 and the controls are disabled.
    const struct {
        bool eightBit;
        int ups;
        bool controls;
        bool nrc;
    } cases[] = {
        {true, 22, false, false},
        {true, 39, true, false},
        {false, 39, false, true},
    };
    TerminalSetupForm form(nullptr);
    auto* data = child<QCheckBox>(&form, "CHK8BitData");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ups);
        // Clicks just when the state differs, because a second click would undo the first. The box
        // stays checked for the second case and is cleared for the third.
        if (data->isChecked() != c.eightBit)
            data->click();
        pick(child<ComboBoxWithTable>(&form, "CBUpsSet"), c.ups);
        EXPECT_EQ(child<QWidget>(&form, "CB8BitControls")->isEnabled(), c.controls);
        EXPECT_EQ(child<QWidget>(&form, "CBNrcSet")->isEnabled(), c.nrc);
        EXPECT_EQ(child<QWidget>(&form, "CBUpsSet")->isEnabled(), c.eightBit);
        EXPECT_EQ(child<QWidget>(&form, "CHKUtf8")->isEnabled(), c.eightBit);
    }
}

TEST_F(TerminalSetupTest, ColumnsAndLinesAreClamped) {
    // Both limits, text that is not a number, and a plain value. 250 columns become 200 and 500
    // lines become the buffer's lines less two; "ab" and "x" count as 0 and are raised to 1. The
    // last case must stay last, because the checks after the loop read what it stored.
    const struct {
        const char* columns;
        const char* lines;
        int storedColumns;
        int storedLines;
    } cases[] = {
        {"0", "0", 1, 1},
        {"250", "500", 200, bufferLines() - 2},
        {"ab", "x", 1, 1},
        {"100", "30", 100, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        TerminalSetupForm form(nullptr);
        // Selects the free number of columns, so that the text in LEOtherColumns is what OK
        // stores.
        choose(child<QAbstractButton>(&form, "RBOtherColumns"));
        child<QLineEdit>(&form, "LEOtherColumns")->setText(c.columns);
        child<QComboBox>(&form, "CBLinesPerScreen")->setEditText(c.lines);
        form.slotAccept();
        EXPECT_EQ(get_setup_value(101), c.storedColumns);
        EXPECT_EQ(get_setup_value(102), c.storedLines);
    }
    // Opens on the 100 columns stored by the last case. The dialog has to select the radio for
    // other widths by itself and put the number into the field.
    TerminalSetupForm form(nullptr);
    EXPECT_TRUE(child<QAbstractButton>(&form, "RBOtherColumns")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&form, "LEOtherColumns")->text(), QString("100"));
    // The limits on length are wide enough for the out-of-range texts used above, so those numbers
    // reach the check at OK uncut.
    EXPECT_EQ(child<QLineEdit>(&form, "LEOtherColumns")->maxLength(), 10);
    EXPECT_EQ(child<QComboBox>(&form, "CBLinesPerScreen")->lineEdit()->maxLength(), 4);
}

TEST_F(TerminalSetupTest, CursorRulerShowsItsTypeAndVisibility) {
    // The stored number is a type plus 4 when the ruler is visible. 6 is 4 + 2, a visible vertical
    // ruler; 5 is 4 + 1, a visible horizontal one; 3 is a crosshair that is switched off. 0 has no
    // type and is shown as a crosshair, also switched off.
    const struct {
        int stored;
        const char* radio;
        bool visible;
    } cases[] = {{6, "RBRulerVertical", true}, {3, "RBRulerCrosshair", false},
                 {5, "RBRulerHorizontal", true}, {0, "RBRulerCrosshair", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        arrange({{83, c.stored}});
        TerminalSetupForm form(nullptr);
        EXPECT_TRUE(child<QAbstractButton>(&form, c.radio)->isChecked());
        EXPECT_EQ(child<QAbstractButton>(&form, "CHKRulerVisible")->isChecked(), c.visible);
    }
}

// Of each pair at most one box can be checked through the dialog.
TEST_F(TerminalSetupTest, ExclusivePairs) {
    // The partners are equals: whichever box is checked last wins and clears the other. Both may
    // be off at the same time, which is how each round begins.
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {{"CHKUnscaled", "CHKHistoryScrollBar"},
                 {"CHKSaveSetup", "CHKConfirmSave"},
                 {"CHKAutoReconnect", "CHKAutoExit"}};
    TerminalSetupForm form(nullptr);
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.first);
        auto* first = child<QCheckBox>(&form, p.first);
        auto* second = child<QCheckBox>(&form, p.second);
        // Clears both boxes first, as the defaults do not start every pair empty: the table above
        // shows CHKHistoryScrollBar being switched off from its default.
        first->setChecked(false);
        second->setChecked(false);
        first->click();
        // Clicking the second box while the first is checked must clear the first. The click after
        // these checks tries the opposite direction, since a rule linked one way would pass half
        // of the test.
        second->click();
        EXPECT_FALSE(first->isChecked());
        EXPECT_TRUE(second->isChecked());
        first->click();
        EXPECT_TRUE(first->isChecked());
        EXPECT_FALSE(second->isChecked());
    }
}

// The speed list follows the pair of scroll radios at once, without waiting for OK. Going back to
// RBJump shows that the list is released again and not just locked once.
TEST_F(TerminalSetupTest, SmoothScrollDisablesTheSpeed) {
    TerminalSetupForm form(nullptr);
    auto* speed = child<QWidget>(&form, "CBScrollSpeed");
    choose(child<QAbstractButton>(&form, "RBSmooth"));
    EXPECT_FALSE(speed->isEnabled());
    choose(child<QAbstractButton>(&form, "RBJump"));
    EXPECT_TRUE(speed->isEnabled());
}

TEST_F(TerminalSetupTest, ConcealedAnswerbackSurvivesOkAndClearUnlocksIt) {
    // Setting 89 holds the answerback text and setting 45 tells whether it is concealed. Both are
    // in place before the dialog opens, because the form reads them when it is built.
    set_setup_string(89, "secret");
    arrange({{45, 1}});
    {
        TerminalSetupForm form(nullptr);
        auto* field = child<QLineEdit>(&form, "LEAnswerback");
        // The field shows a placeholder instead of the message. OK must therefore leave setting 89
        // alone: storing the field's text would replace the real message with "<Concealed>".
        EXPECT_EQ(field->text(), QString("<Concealed>"));
        EXPECT_FALSE(field->isEnabled());
        EXPECT_FALSE(child<QWidget>(&form, "PBConceal")->isEnabled());
        form.slotAccept();
    }
    EXPECT_STREQ(get_setup_string(89), "secret");
    EXPECT_EQ(get_setup_value(45), 1);
    // The file still holds the message in clear: only its owner may read it.
    saved("concealed");
    // The word struct is required, because stat is also the name of the function called on the
    // next line.
    struct stat info {};
    ASSERT_EQ(stat((home + "/concealed.mvs").c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode holds too. 0600
    // means read and write for the owner and nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        TerminalSetupForm form(nullptr);
        // Clear empties the field, enables it and makes Conceal available again. It does not bring
        // back the old text, so a concealed message can be replaced here but not read.
        child<QPushButton>(&form, "PBClear")->click();
        auto* field = child<QLineEdit>(&form, "LEAnswerback");
        EXPECT_EQ(field->text(), QString());
        EXPECT_TRUE(field->isEnabled());
        EXPECT_TRUE(child<QWidget>(&form, "PBConceal")->isEnabled());
        field->setText("plain");
        form.slotAccept();
    }
    EXPECT_STREQ(get_setup_string(89), "plain");
    // The flag must go back to 0 together with the new text; otherwise the next dialog would
    // conceal a message that was entered openly.
    EXPECT_EQ(get_setup_value(45), 0);
    {
        TerminalSetupForm form(nullptr);
        child<QLineEdit>(&form, "LEAnswerback")->setText("hidden again");
        // Conceals in the same dialog in which the text was typed. OK must store the typed text
        // and not what the field displays after the click, and it must set the flag.
        child<QPushButton>(&form, "PBConceal")->click();
        form.slotAccept();
    }
    EXPECT_STREQ(get_setup_string(89), "hidden again");
    EXPECT_EQ(get_setup_value(45), 1);
}

TEST_F(TerminalSetupTest, HpKeepsItsOwnAnswerbackAndTerminalId) {
    // The two answerbacks get different texts, so reading or writing the wrong one of settings 89
    // and 149 cannot go unnoticed.
    set_setup_string(89, "vt-msg");
    set_setup_string(149, "hp-msg");
    arrange({{SK_EMULATION_TYPE, 30}, {5, 1}});
    {
        TerminalSetupForm form(nullptr);
        auto* field = child<QLineEdit>(&form, "LEAnswerback");
        // With an HP model the field is filled from setting 149 and the list from setting 5, where
        // code 1 is the entry "HP 700/96".
        EXPECT_EQ(field->text(), QString("hp-msg"));
        EXPECT_EQ(child<ComboBoxWithTable>(&form, "CBTerminalID")->currentText(),
                  QString("HP 700/96"));
        field->setText("hp-new");
        pick(child<ComboBoxWithTable>(&form, "CBTerminalID"), 0);
        form.slotAccept();
    }
    EXPECT_STREQ(get_setup_string(149), "hp-new");
    // The other answerback must stay untouched. The field is shared by both settings, so writing
    // it to both would be an easy mistake.
    EXPECT_STREQ(get_setup_string(89), "vt-msg");
    EXPECT_EQ(get_setup_value(5), 0);
    const std::string file = saved("hp");
    EXPECT_NE(file.find("\nHP-Answerback-Message = hp-new\n"), std::string::npos);
    EXPECT_NE(file.find("\nHP-Terminal-ID = HP 700/92\n"), std::string::npos);

    // Switched to VT 100 in the same dialog, the field's text is the VT answerback.
    TerminalSetupForm form(nullptr);
    choose(child<QAbstractButton>(&form, "RBVT100"));
    form.slotAccept();
    // The store still had the HP model, so the field was filled with "hp-new". Changing the model
    // does not reload it, and the model selected at OK decides the target, so the same text now
    // lands in setting 89.
    EXPECT_STREQ(get_setup_string(89), "hp-new");
}

TEST_F(TerminalSetupTest, StoredValuesShownAndStoredByTheirOwnRules) {
    // Values whose display is not a direct copy. Setting 52 is inverted, so 0 shows a checked box;
    // 82 is above 1 but still shows as checked; 104 has no radio for 5; and 0 in 110 shows as
    // English (USA).
    arrange({{52, 0}, {82, 2}, {104, 5}, {110, 0}});
    {
        TerminalSetupForm form(nullptr);
        EXPECT_TRUE(child<QAbstractButton>(&form, "CHKConfirmDisconnect")->isChecked());
        EXPECT_TRUE(child<QAbstractButton>(&form, "CHKLockNumeric")->isChecked());
        EXPECT_TRUE(child<QAbstractButton>(&form, "RBDoNotConnect")->isChecked());
        EXPECT_EQ(child<ComboBoxWithTable>(&form, "CBHost3270")->currentText(),
                  QString("English (USA)"));
        EXPECT_EQ(child<ComboBoxWithTable>(&form, "CBStatusLine")->itemText(2),
                  QString("Host Writable"));
        EXPECT_EQ(child<ComboBoxWithTable>(&form, "CB8BitControls")->itemText(2),
                  QString("0x9B Enabled"));
        // Three characters limit the timeout to 999.
        EXPECT_EQ(child<QLineEdit>(&form, "LEInactivity")->maxLength(), 3);
        // text() returns the label as written. Qt reads a single ampersand as the mark of a
        // shortcut key, so the label needs two of them to draw one.
        EXPECT_EQ(child<QAbstractButton>(&form, "CHKSaveWindowSize")->text(),
                  QString("Save Window Size &&  Position"));
        // An empty field must not keep the old timeout or block OK; it is stored as 0.
        child<QLineEdit>(&form, "LEInactivity")->setText("");
        form.slotAccept();
    }
    // OK writes 52 back as 0 because the box was not touched. 82 becomes 1, since a check box
    // knows just two states, and 104 becomes 0, the value of the radio shown in place of the
    // unknown 5.
    EXPECT_EQ(get_setup_value(52), 0);
    EXPECT_EQ(get_setup_value(82), 1);
    EXPECT_EQ(get_setup_value(104), 0);
    EXPECT_EQ(get_setup_value(178), 0);
    {
        TerminalSetupForm form(nullptr);
        // Unchecks the box, which by the inverted rule stores 1.
        toggle(child<QAbstractButton>(&form, "CHKConfirmDisconnect"));
        form.slotAccept();
    }
    EXPECT_EQ(get_setup_value(52), 1);
}

TEST_F(TerminalSetupTest, ShortHllapiNameIsTheSessionLetter) {
    // Set before the form is built, since that is when the field gets its letter. The count starts
    // at A for 0, so index 2 gives C.
    sys_set_session_index(2);
    TerminalSetupForm form(nullptr);
    auto* name = child<QLineEdit>(&form, "LEHllapiShort");
    EXPECT_EQ(name->text(), QString("C"));
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_FALSE(name->isEnabled());
}

// A text whose UTF-8 form does not fit its setting is refused at OK; the dialog stays and
// stores nothing. A title, only shown, is cut between characters.
TEST_F(TerminalSetupTest, TextsThatDoNotFitAreRefused) {
    // Both texts are short in characters but long in bytes: five characters of two bytes make 10,
    // and eleven characters of three bytes make 33. A limit on the characters typed would let them
    // through. The last column is the label that the message must contain, so that the user knows
    // which field to shorten.
    const struct {
        const char* field;
        const char* text;
        const char* named;
    } cases[] = {
        {"LEHllapiLong", "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84", "\"Long\""},
        {"LEAnswerback", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
                         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
         "\"Answerback Message\""},
    };
    const SetupRecord stored = get_setup_record();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The bridge keeps its messages from one case to the next. Emptying it lets the count of
        // one below refer to this case alone.
        bridge.messages.clear();
        bridge.answers = {1};
        TerminalSetupForm form(nullptr);
        form.show();
        // A valid change next to the text that does not fit. It must not be stored either, which
        // means that the texts have to be checked before the first setting is written.
        toggle(child<QAbstractButton>(&form, "CHKOnline"));
        child<QLineEdit>(&form, c.field)->setText(QString::fromUtf8(c.text));
        form.slotAccept();
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_NE(bridge.messages[0].find(c.named), std::string::npos) << bridge.messages[0];
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(storeUnchangedFrom(stored));
        // The refused dialog is still open and has to be closed explicitly before the next case.
        form.slotReject();
    }
    TerminalSetupForm form(nullptr);
    // Eight bytes are accepted, where the ten bytes of the first case were refused.
    child<QLineEdit>(&form, "LEHllapiLong")->setText("ABCDEFGH");
    QString title;
    // Fifty characters of two bytes each make 100 bytes, more than the title setting holds.
    for (int i = 0; i < 50; ++i)
        title += QString::fromUtf8("\xc3\xa9");
    child<QLineEdit>(&form, "LEWindowTitle")->setText(title);
    form.slotAccept();
    EXPECT_STREQ(get_setup_string(121), "ABCDEFGH");
    // 98 bytes are 49 whole characters. A cut in the middle of a character would leave an odd
    // number of bytes and an invalid last character.
    EXPECT_EQ(std::strlen(get_setup_string(122)), 98u);
}

TEST_F(TerminalSetupTest, WebLaunchLocksPreferences) {
    // Set before the form is built, because the widgets are expected to be locked from the start.
    set_quenmar_mode(true);
    TerminalSetupForm form(nullptr);
    // A sample of different kinds of widgets on the Preferences page. They are disabled, but the
    // page itself stays, so the user can still see the values.
    for (const char* name : {"RBAutoConnect", "LEWindowTitle", "CBHistorySize", "CHKSaveSetup",
                             "LEInactivity", "CHKAutoExit"})
        EXPECT_FALSE(child<QWidget>(&form, name)->isEnabled()) << name;
    EXPECT_TRUE(pageTitles(form).contains("Preferences"));
    // The mode is global and outlives this test, so it must be reset. The checks above are EXPECT
    // and not ASSERT, which means that a failure among them does not return before this line.
    set_quenmar_mode(false);
}

}  // namespace

namespace {

// The names of the widgets that Tab reaches from the tab bar until it comes back to it.
QStringList tabWalk(TerminalSetupForm& form, const char* page) {
    // The page must be in front before the walk starts, as Tab goes from the bar to the widgets of
    // the current page.
    setCurrentTabPage(form.tabs(), form.page(page));
    form.tabs()->tabBar()->setFocus();
    QStringList seen;
    // The bound ends the walk if the focus gets caught in a circle that does not include the tab
    // bar. It lies well above the longest expected list.
    for (int i = 0; i < 60; ++i) {
        press(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // Checked before the name is added, so the tab bar itself is not in the result. Losing the
        // focus altogether also ends the walk.
        if (!focus || focus == form.tabs()->tabBar())
            break;
        seen << focus->objectName();
    }
    return seen;
}

TEST_F(TerminalSetupTest, TabVisitsEachPageInVisualOrder) {
    // The buttons below the pages are the last stops before the focus returns to the tab bar,
    // whatever page is in front.
    const QStringList buttons{"PBOk", "PBCancel", "PBHelp"};
    // A group of radios is one stop, and the radio listed need not be the checked one: on
    // Emulation the walk reaches RBVT52 while RB420_7 is chosen. Disabled and hidden widgets are
    // left out, such as LEHllapiShort and CBHost5250 on the 3270 General page. A new widget must
    // be entered where it stands on the page.
    const struct {
        const char* radio;
        const char* page;
        QStringList widgets;
    } cases[] = {
        {"RB420_7", "Emulation", {"RBVT52"}},
        {"RB420_7", "General",
         {"CBTerminalID", "CBUpsSet", "CHKUtf8", "CHKOnline", "CHKNewLine", "CHKCrCrlf",
          "CHK8BitData", "CHKUdkLocked", "RBCursorNormal", "RBKeypadNumeric", "CHKUseNumlock",
          "CHKVerticalCoupling", "CHKPageCoupling", "CBStatusLine"}},
        {"RB420_7", "Display",
         {"CHKReverseColors", "CHKUnscaled", "CHKAutowrap", "CHKHistoryScrollBar",
          "RBRulerCrosshair", "CHKRulerVisible", "RBCursorBlock", "CHKInsChange",
          "CHKCursorBlinks", "CHKCursorVisible", "RBCtrlInterpret", "CHKMelvoroGui",
          "RB80Columns", "LEOtherColumns", "CBLinesPerScreen", "CHKLimitFontSize", "RBSmooth",
          "CBScrollSpeed", "CHKSoftFonts"}},
        {"RB420_7", "Keyboard",
         {"CBCapslock", "CHKBsSendsDelete", "CHKAutoRepeat", "CHKKeyClick", "CHKWarningBell",
          "CHKMarginBell", "CHKNumpadComma", "CHKLocalEcho", "CHKVtKeyboard", "LEAnswerback",
          "PBClear", "PBConceal", "CHKAutoAnswerback"}},
        {"RB420_7", "Printer",
         {"CBPrintDevice", "CHKUseFormFeed", "CHKLfCrlf", "CHKGraphicsAsText", "CBPrintProgram",
          "CHKBypassFilter", "CBScreenConversion", "CBSlaveConversion", "CBJobDelimiter",
          "CBCloseDelay", "PBAdvancedPrinting"}},
        {"RB420_7", "Tab", {"PBSetEvery", "LETabInterval", "PBClearAll"}},
        {"RB420_7", "Preferences",
         {"RBAutoConnect", "LEWindowTitle", "CBHistorySize", "CHKSaveSetup", "CHKConfirmSave",
          "CHKSaveWindowSize", "CHKConfirmDisconnect", "LEInactivity", "CHKAutoReconnect",
          "CHKAutoExit"}},
        {"RB3270Display", "General",
         {"CBIbmID", "CHKShowResponseTime", "CHKUnscaled", "RBRulerCrosshair", "CHKRulerVisible",
          "RBCursorBlock", "CHKInsChange", "CHKCursorBlinks", "CHKCursorVisible",
          "CHKMelvoroGui", "LEHllapiLong", "CBHost3270", "CBPcCodePage", "CHKAltEnable",
          "LEAltRows", "LEAltCols"}},
        {"RB3270Display", "Keyboard",
         {"CBCapslock", "CHKBsDeletes", "CHKAutoRepeat", "CHKKeyClick", "CHKLockNumeric",
          "CHKTypeAhead", "CHKAutoReset", "CHKNumpadComma", "CHKNonSnaWait"}},
    };
    TerminalSetupForm form(nullptr);
    form.show();
    // Keyboard focus needs an active window. The activation arrives as an event, so the events are
    // processed before the first key is pressed.
    form.activateWindow();
    QApplication::processEvents();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.radio) + " " + c.page);
        // The form is shared by all cases, so the tab order must also be right after the model has
        // changed and groups have moved to another page.
        choose(child<QAbstractButton>(&form, c.radio));
        EXPECT_EQ(tabWalk(form, c.page), c.widgets + buttons);
    }
}

TEST_F(TerminalSetupTest, KeysChangePagesMoveInGroupsAcceptAndCancel) {
    TerminalSetupForm form(nullptr);
    form.show();
    form.activateWindow();
    QApplication::processEvents();

    // Ctrl+Tab and Ctrl+Shift+Tab from inside a page.
    setCurrentTabPage(form.tabs(), form.page("General"));
    // The focus is put on a widget inside the page, because Ctrl+Tab is easy to get right on the
    // tab bar but must also work when a child receives the key.
    child<QWidget>(&form, "CHKOnline")->setFocus();
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.tabs()->currentWidget(), form.page("Display"));
    // Qt reports Tab with Shift held as the separate key Backtab, so that key is sent, with both
    // modifiers.
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.tabs()->currentWidget(), form.page("General"));

    // Arrows move within a group of radios and check the one they reach.
    setCurrentTabPage(form.tabs(), form.page("Preferences"));
    auto* show = child<QAbstractButton>(&form, "RBShowConnect");
    show->setFocus();
    // Moves the focus and the check mark together, without Space. Up then has to return to the
    // first radio and check it again.
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString("RBDoNotConnect"));
    EXPECT_TRUE(child<QAbstractButton>(&form, "RBDoNotConnect")->isChecked());
    press(Qt::Key_Up);
    EXPECT_TRUE(show->isChecked());

    // A letter on a button does nothing.
    child<QWidget>(&form, "PBOk")->setFocus();
    // The letter must neither press the focused button nor reach the radios of the models. The
    // dialog stays open, and the model is still 6, the one it opened with.
    press(Qt::Key_A);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(terminalModelFromRadios(&form), 6);

    // Return accepts from a widget that does not take it.
    for (const char* name : {"LEWindowTitle", "CBHistorySize", "CHKSaveSetup"}) {
        SCOPED_TRACE(name);
        // Return closes the dialog, so each widget needs a new one. The outer form stays open
        // meanwhile, which is why every new dialog has to be activated to receive the key.
        TerminalSetupForm again(nullptr);
        again.show();
        again.activateWindow();
        QApplication::processEvents();
        setCurrentTabPage(again.tabs(), again.page("Preferences"));
        child<QWidget>(&again, name)->setFocus();
        press(Qt::Key_Return);
        EXPECT_EQ(again.result(), QDialog::Accepted);
        EXPECT_FALSE(again.isVisible());
    }
    // Closes the outer dialog by rejecting it, so that the radios moved above are not stored.
    form.slotReject();
}

}  // namespace
