/*
 * Builds the tabbed modal dialog where a terminal model and its settings are chosen, and
 * rearranges it whenever another model is picked. A click on a model radio runs a class handler,
 * which first calls updateRB to refill the ID box and put shared items back to a base state, then
 * picks a page layout, then applies its own adjustments; the later steps rely on the earlier ones.
 * Pages and groups are moved or hidden rather than rebuilt, so the member pointers stay usable
 * across layouts. Closing goes through slotAccept or slotReject into finish, where finished_
 * blocks a second pass. The name of the page last open outlives the dialog in a file-level
 * variable.
 */
#include "gui/qt/terminal_setup_form.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <algorithm>

#include "display/display_bracket.h"
#include "settings/platform_services.h"
#include "engine/color_table.h"
#include "engine/engine_services.h"
#include "gui/qt/forms.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// The page the dialog last closed on.
QString rememberedPage;

void resetRememberedPage() { rememberedPage.clear(); }

// Hands the reset function over during static initialisation. rememberedPage is defined above it
// in the same file, so it is already constructed by then; keep that order.
const ProcessStateReset resetTerminalSetupPage{&resetRememberedPage};

// The page titles in the order of the full layout.
constexpr const char* kEmulation = "Emulation";
constexpr const char* kGeneral = "General";
constexpr const char* kDisplay = "Display";
constexpr const char* kKeyboard = "Keyboard";
constexpr const char* kPrinter = "Printer";
constexpr const char* kTab = "Tab";
constexpr const char* kColors = "Colors";
constexpr const char* kPreferences = "Preferences";

// The order in which a remembered page name is looked for.
constexpr const char* kRememberedOrder[] = {kEmulation, kPrinter, kGeneral,     kDisplay,
                                            kKeyboard,  kColors,  kPreferences, kTab};

// The groups in the order Tab visits them on whichever page they stand.
constexpr const char* kTabGroupOrder[] = {
    "GBVtTerminals",    "GBIbmTerminals",   "GBGeneralTerminals", "GBAnsiTerminals",
    "GBAsciiTerminals", "GBGeneralLeft",    "GBGeneralRight",     "GBCursorKeys",
    "GBKeypad",         "GBCursorCoupling", "GBStatusLine",       "GBIbmGeneral",
    "GBDisplayOptions", "GBCursorRuler",    "GBCursor",           "GBCtrlCharacters",
    "GBGui",            "GBAppearance",     "GBHllapi",           "GBCodePage",
    "GBAlternateSize",  "GBDimensions",     "GBScrolling",        "GBSoftFonts",
    "GBKeyboard",       "GBAnswerback",     "GBPrintDevice",      "GBPrinterOptions",
    "GBPrintTarget",    "GBPrintConversion", "GBAdvancedPrinting", "GBTabStops",
    "GBColorOptions",   "GBSelectAttribute", "GBFileOpen",         "GBWindowTitle",
    "GBHistory",        "GBOnExit",         "GBOnSessionExit",
};

// Where the layouts put the groups that move between the General and Display pages.
const QPoint kRulerPlace{198, 5};
const QPoint kCursorPlace{332, 5};
// "Melvoro GUI" sits alone in its 50 pixel high box on the Display page, but near the bottom of
// the 185 high Appearance box, hence two places for one check box.
const QPoint kGuiOnDisplay{10, 16};
const QPoint kGuiInAppearance{10, 153};
// Both places fill a gap of one row: 71 lies between the items at 46 and 96 in the IBM group, 40
// between those at 15 and 65 in the display options.
const QPoint kUnscaledInIbmGeneral{10, 71};
const QPoint kUnscaledOnDisplay{10, 40};

// The model radios by group: object name, text, model code, and the class handler a click runs.
struct ModelButton {
    const char* name;
    const char* text;
    // A string made by SLOT(), resolved by name when the button is connected. A misspelt or
    // removed handler therefore still compiles and shows up at run time as a radio that does
    // nothing.
    const char* slot;
};

const ModelButton kVtButtons[] = {
    {"RBVT52", "VT 52", SLOT(fRB_VT())},       {"RBVT100", "VT 100", SLOT(fRB_VT())},
    {"RB220_7", "VT 220-7", SLOT(fRB_VT())},   {"RB220_8", "VT 220-8", SLOT(fRB_VT())},
    {"RB320_7", "VT 320-7", SLOT(fRB_VT())},   {"RB320_8", "VT 320-8", SLOT(fRB_VT())},
    {"RB420_7", "VT 420-7", SLOT(fRB_VT())},   {"RB420_8", "VT 420-8", SLOT(fRB_VT())},
    {"RB525_7", "VT 525-7", SLOT(fRB_VT())},   {"RB525_8", "VT 525-8", SLOT(fRB_VT())},
};
const ModelButton kGeneralButtons[] = {
    {"RBTandem", "TANDEM 6530", SLOT(fRB_GENERAL())}, {"RBHp", "HP 700", SLOT(fRB_GENERAL())},
    {"RBDg", "DG", SLOT(fRB_GENERAL())},
    {"RBSiemens", "SIEMENS 97801", SLOT(fRB_GENERAL())},
    {"RB3151", "IBM 3151", SLOT(fRB_GENERAL())},
};
// WYSE 370 stands among the ANSI terminals but a click lays the dialog out as a VT.
const ModelButton kAnsiButtons[] = {
    {"RBScoAnsi", "SCO-ANSI", SLOT(fRB_ANSI())}, {"RBBbsAnsi", "BBS-ANSI", SLOT(fRB_ANSI())},
    {"RBAt386", "AT386", SLOT(fRB_ANSI())},      {"RBAixTerm", "AIXTERM", SLOT(fRB_ANSI())},
    {"RBLinux", "LINUX", SLOT(fRB_ANSI())},      {"RBXTerm", "XTERM", SLOT(fRB_ANSI())},
    {"RBWyse370", "WYSE 370", SLOT(fRB_VT())},
};
const ModelButton kAsciiButtons[] = {
    {"RBWyse50", "WYSE 50", SLOT(fRB_ASCII())},    {"RBWyse50p", "WYSE 50+", SLOT(fRB_ASCII())},
    {"RBWyse60", "WYSE 60", SLOT(fRB_ASCII())},    {"RBTvi910P", "TVI 910+", SLOT(fRB_ASCII())},
    {"RBTvi920", "TVI 920", SLOT(fRB_ASCII())},    {"RBTvi925", "TVI 925", SLOT(fRB_ASCII())},
    {"RBTvi950", "TVI 950", SLOT(fRB_ASCII())},    {"RBTvi955", "TVI 955", SLOT(fRB_ASCII())},
    {"RBAdds", "ADDS VP A2", SLOT(fRB_ASCII())},   {"RBHz1500", "HZ 1500", SLOT(fRB_ASCII())},
};

// One value per handler that can lay out the dialog. Several models share a class, while the four
// IBM models have one each because their pages and keyboard items differ.
enum class ModelClass { Vt, Ansi, General, Ascii, Display3270, Printer3270, Display5250, Printer5250 };

// Maps a model code to its class; a code without a case of its own, known or not, falls to Vt. For
// example 18 gives Display3270 and 99 gives Vt. The IBM codes 18 to 21 are also tested directly in
// fill_CBTerminalID and showIbmGroups, so a change to them must be made there too.
ModelClass classOfModel(int model) {
    switch (model) {
        case 10: case 28: case 29: case 30: case 32: return ModelClass::General;
        case 11: case 12: case 13: case 17: case 27: case 31: case 35: return ModelClass::Ansi;
        case 14: case 15: case 16: case 22: case 23: case 24: case 25: case 26: case 33: case 34:
            return ModelClass::Ascii;
        case 18: return ModelClass::Display3270;
        case 19: return ModelClass::Printer3270;
        case 20: return ModelClass::Display5250;
        case 21: return ModelClass::Printer5250;
        default: return ModelClass::Vt;
    }
}

// Sets the object name and hands the same pointer back with its own type, so a widget can be
// created, named and stored in one expression. The names matter: groups and buttons are later
// found by them with findChild.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The rectangle is taken by value, so each call starts its column afresh at the caller's position.
// With a step of 28, ten buttons starting at 20 end at 20 + 9 * 28 + 22 = 294, which fits the 305
// high boxes.
void placeButtons(ButtonGroup* group, GroupBox* box, QRect rect, const ModelButton* first,
                  const ModelButton* last, QObject* receiver) {
    for (const ModelButton* b = first; b != last; ++b)
        new NamedRadioButton(group, box, rect, QPoint(0, 28), b->name, b->text, receiver, b->slot);
}

// Moves a group onto a page (or into a group) at a place and shows it.
void moveTo(QWidget* widget, QWidget* parent, QPoint place) {
    // A widget already under the right parent is just moved, which avoids a needless reparenting;
    // Qt hides a widget when its parent changes.
    if (widget->parentWidget() != parent)
        reparentAndShow(widget, parent, place);
    else
        widget->move(place);
    // Applies to both branches, so moving a widget also undoes an earlier hide(). Code that wants
    // it hidden must hide it after the last moveTo.
    widget->show();
}

}  // namespace

QString terminalSetupRememberedPage() { return rememberedPage; }

// Creates the eight pages, then the bottom buttons, then selects the remembered page, and loads
// the settings last. Loading needs the widgets of all pages, and constructing_ stays set until it
// is over so that updateRB can tell loading from a user's change.
TerminalSetupForm::TerminalSetupForm(QWidget* parent)
    : ModalDialog(parent, QSize(600, 440), "Terminal Setup") {
    setObjectName(QStringLiteral("TerminalSetupForm"));
    tabs_ = named(new TabWidget(this, QRect(5, 5, 590, 395)), "TWTerminalSetup");
    // Connected before the pages exist, so adding the first page can already send the signal.
    // slotTabChanged copes with that by returning while defaults_ is still null.
    connect(tabs_, &QTabWidget::currentChanged, this, qOverload<int>(&TerminalSetupForm::slotTabChanged));

    emulation_ = addTabPage(tabs_, kEmulation);
    buildEmulationPage(emulation_);
    general_ = addTabPage(tabs_, kGeneral);
    buildGeneralPage(general_);
    display_ = addTabPage(tabs_, kDisplay);
    buildDisplayPage(display_);
    keyboard_ = addTabPage(tabs_, kKeyboard);
    buildKeyboardPage(keyboard_);
    printer_ = addTabPage(tabs_, kPrinter);
    buildPrinterPage(printer_);
    tab_ = addTabPage(tabs_, kTab);
    buildTabPage(tab_);
    colors_ = addTabPage(tabs_, kColors);
    buildColorsPage(colors_);
    preferences_ = addTabPage(tabs_, kPreferences);
    buildPreferencesPage(preferences_);
    // Disabling the page disables its child widgets with it, while its tab keeps its place; the
    // page indexes used by the layouts stay the same in this mode.
    if (get_quenmar_mode())
        preferences_->setEnabled(false);

    named(new PushButton(this, QRect(150, 408, 70, 22), "OK", this, SLOT(slotAccept()), true),
          "PBOk");
    named(new PushButton(this, QRect(235, 408, 70, 22), "Cancel", this, SLOT(slotReject())),
          "PBCancel");
    // Kept in a member, unlike the other three buttons, because slotTabChanged enables and
    // disables it as pages change.
    defaults_ = named(new PushButton(this, QRect(320, 408, 70, 22), "Defaults", this,
                                     SLOT(slotSetDefaults())),
                      "PBDefaults");
    named(new PushButton(this, QRect(405, 408, 70, 22), "Help", this, SLOT(slotHelp())),
          "PBHelp");

    // On the General page the IBM groups cover the same area as the character-cell groups: both
    // sets have a box at (5, 5). One set has to be hidden, and the layout functions swap them
    // later. The two cursor groups start hidden as well and reappear through moveTo.
    for (QWidget* group : {static_cast<QWidget*>(ibmGeneral_), static_cast<QWidget*>(cursorRuler_),
                           static_cast<QWidget*>(cursor_), static_cast<QWidget*>(appearance_),
                           static_cast<QWidget*>(hllapi_), static_cast<QWidget*>(codePage_),
                           static_cast<QWidget*>(alternateSize_)})
        group->hide();

    // Looks the groups up once, while they are children of the form, and keeps the pointers in
    // visiting order. A name with no matching widget is skipped, so a misspelling in the list
    // silently leaves that group out of the Tab order.
    for (const char* name : kTabGroupOrder)
        if (auto* group = findChild<QWidget*>(QLatin1String(name)))
            tabGroups_.append(group);
    // Tells orderTabs to read the keyboard group column by column. The left items start at x = 10
    // or 125 and the right ones at 290, so a split at 280 separates them.
    findChild<QWidget*>(QStringLiteral("GBKeyboard"))->setProperty("columnAt", 280);

    // Without a match the current page stays as it is. This runs while the full set of pages is in
    // place, before loading can take pages out for the stored model.
    for (const char* name : kRememberedOrder) {
        if (rememberedPage == QLatin1String(name)) {
            setCurrentTabPage(tabs_, page(name));
            break;
        }
    }

    // The shorter reset that precedes loading.
    answerbackGroup_->show();
    showResponseTime_->show();
    bsDeletes_->hide();
    autoReset_->hide();
    nonSnaWait_->hide();
    bsSendsDelete_->show();
    marginBell_->show();
    localEcho_->show();
    vtKeyboard_->show();
    lockNumeric_->hide();
    typeAhead_->hide();

    // Has to come after the resets above, since loading may change the visibility they set, and
    // before constructing_ is cleared.
    loadTerminalSetupForm(this);
    // Called by hand because the signals sent while the pages were being added came before
    // defaults_ existed, and loading need not change the page again.
    slotTabChanged(tabs_->currentIndex());
    // From here on a change of model counts as the user's and sets the relayout flag.
    constructing_ = false;
}

// Searches the member pointers rather than the tab widget, so it also finds a page that the
// current layout has taken out. The title constants serve as object names here. An unknown name
// gives null.
TabPage* TerminalSetupForm::page(const char* name) const {
    for (TabPage* p : {emulation_, general_, display_, keyboard_, printer_, tab_, colors_,
                       preferences_})
        if (p && p->objectName() == QLatin1String(name))
            return p;
    return nullptr;
}

// ---- Pages.

void TerminalSetupForm::buildEmulationPage(TabPage* page) {
    // One button group spans the five boxes. Radio buttons exclude each other on their own only
    // within one parent, so without the shared group a model could be checked in each box at once.
    models_ = new ButtonGroup(this);
    auto* vt = named(new GroupBox(page, QRect(5, 5, 120, 305), "VT Terminals"), "GBVtTerminals");
    placeButtons(models_, vt, QRect(12, 20, 100, 22), std::begin(kVtButtons), std::end(kVtButtons),
                 this);
    auto* ibm = named(new GroupBox(page, QRect(130, 5, 260, 75), "IBM Terminals"),
                      "GBIbmTerminals");
    QRect rect(12, 20, 115, 22);
    new NamedRadioButton(models_, ibm, rect, QPoint(0, 28), "RB3270Display", "3270 Display", this,
                         SLOT(fRB3270Display()));
    new NamedRadioButton(models_, ibm, rect, QPoint(0, 28), "RB3270Printer", "3270 Printer", this,
                         SLOT(fRB3270Printer()));
    // Starts the second column of the IBM box: the displays and printers of the 5250 stand at x =
    // 135, beside those of the 3270 at x = 12.
    rect = QRect(135, 20, 115, 22);
    new NamedRadioButton(models_, ibm, rect, QPoint(0, 28), "RB5250Display", "5250 Display", this,
                         SLOT(fRB5250Display()));
    new NamedRadioButton(models_, ibm, rect, QPoint(0, 28), "RB5250Printer", "5250 Printer", this,
                         SLOT(fRB5250Printer()));
    auto* general = named(new GroupBox(page, QRect(130, 85, 128, 165), "General Terminals"),
                          "GBGeneralTerminals");
    placeButtons(models_, general, QRect(12, 20, 110, 22), std::begin(kGeneralButtons),
                 std::end(kGeneralButtons), this);
    auto* ansi = named(new GroupBox(page, QRect(262, 85, 128, 220), "ANSI Terminals"),
                       "GBAnsiTerminals");
    placeButtons(models_, ansi, QRect(12, 20, 110, 22), std::begin(kAnsiButtons),
                 std::end(kAnsiButtons), this);
    auto* ascii = named(new GroupBox(page, QRect(395, 5, 180, 305), "ASCII Terminals"),
                        "GBAsciiTerminals");
    placeButtons(models_, ascii, QRect(12, 20, 150, 22), std::begin(kAsciiButtons),
                 std::end(kAsciiButtons), this);
}

// Puts two alternative sets of groups on one page, in overlapping places. showCharacterCellGroups
// and showIbmGroups decide which set is seen; a group added here must be listed in both of them,
// or it will stay visible over the other set.
void TerminalSetupForm::buildGeneralPage(TabPage* page) {
    // Character-cell content.
    genLeft_ = named(new GroupBox(page, QRect(5, 5, 300, 150), nullptr), "GBGeneralLeft");
    new Label(genLeft_, QRect(10, 18, 100, 20), "Terminal ID");
    terminalId_ = named(new ComboBoxWithTable(genLeft_, QRect(115, 18, 175, 20)), "CBTerminalID");
    nrcLabel_ = new Label(genLeft_, QRect(10, 50, 100, 20), "NRC Set");
    nrcSet_ = named(new ComboBoxWithTable(genLeft_, QRect(115, 50, 175, 20)), "CBNrcSet");
    upsLabel_ = new Label(genLeft_, QRect(10, 82, 100, 20), "UPS Set");
    // The slot reads eightBitData_ and other items that are created further down. Nothing may
    // change the choice in this box until those exist.
    upsSet_ = named(new ComboBoxWithTable(genLeft_, QRect(115, 82, 175, 20), this,
                                          SLOT(slotUpdate8bitDialogItems())),
                    "CBUpsSet");
    controlsLabel_ = new Label(genLeft_, QRect(10, 114, 100, 20), "8 Bit Controls");
    controlsLabel_->setEnabled(false);
    eightBitControls_ =
        named(new ComboBoxWithTable(genLeft_, QRect(115, 114, 115, 20)), "CB8BitControls");
    utf8_ = named(new CheckBox(genLeft_, QRect(235, 114, 60, 20), "UTF-8", nullptr, nullptr),
                  "CHKUtf8");

    genRight_ = named(new GroupBox(page, QRect(310, 5, 265, 150), nullptr), "GBGeneralRight");
    online_ = named(new CheckBox(genRight_, QRect(10, 15, 240, 20), "Online", nullptr, nullptr),
                    "CHKOnline");
    newLine_ = named(new CheckBox(genRight_, QRect(10, 40, 240, 20), "New Line", nullptr, nullptr),
                     "CHKNewLine");
    crCrlf_ = named(new CheckBox(genRight_, QRect(10, 65, 240, 20), "CR->CRLF", nullptr, nullptr),
                    "CHKCrCrlf");
    eightBitData_ = named(new CheckBox(genRight_, QRect(10, 90, 240, 20),
                                       "Use 8 Bit Data Characters", this,
                                       SLOT(slotUpdate8bitDialogItems())),
                          "CHK8BitData");
    udkLocked_ = named(new CheckBox(genRight_, QRect(10, 115, 240, 20), "User Defined Keys Locked",
                                    nullptr, nullptr),
                       "CHKUdkLocked");

    cursorKeys_ = named(new GroupBox(page, QRect(5, 165, 135, 80), "Cursor Keys"), "GBCursorKeys");
    QRect rect(10, 20, 115, 22);
    cursorNormal_ = named(new RadioButton(cursorKeys_, rect, QPoint(0, 26), "Normal", nullptr,
                                          nullptr),
                          "RBCursorNormal");
    cursorApplication_ = named(new RadioButton(cursorKeys_, rect, QPoint(0, 26), "Application",
                                               nullptr, nullptr),
                               "RBCursorApplication");
    keypad_ = named(new GroupBox(page, QRect(145, 165, 135, 105), "Keypad"), "GBKeypad");
    rect = QRect(10, 20, 115, 22);
    keypadNumeric_ =
        named(new RadioButton(keypad_, rect, QPoint(0, 26), "Numeric", nullptr, nullptr),
              "RBKeypadNumeric");
    keypadApplication_ =
        named(new RadioButton(keypad_, rect, QPoint(0, 26), "Application", nullptr, nullptr),
              "RBKeypadApplication");
    useNumlock_ = named(new CheckBox(keypad_, QRect(10, 74, 115, 22), "use Numlock", nullptr,
                                     nullptr),
                        "CHKUseNumlock");
    coupling_ = named(new GroupBox(page, QRect(285, 165, 135, 80), "Cursor coupling"),
                      "GBCursorCoupling");
    verticalCoupling_ = named(new CheckBox(coupling_, QRect(10, 20, 115, 22), "Vertical", nullptr,
                                           nullptr),
                              "CHKVerticalCoupling");
    pageCoupling_ = named(new CheckBox(coupling_, QRect(10, 46, 115, 22), "Page", nullptr, nullptr),
                          "CHKPageCoupling");
    statusGroup_ = named(new GroupBox(page, QRect(425, 165, 150, 80), "Status Line"),
                         "GBStatusLine");
    statusLine_ = named(new ComboBoxWithTable(statusGroup_, QRect(10, 22, 130, 20)),
                        "CBStatusLine");
    labelsLine_ = named(new CheckBox(statusGroup_, QRect(10, 50, 130, 22), "Labels Line", nullptr,
                                     nullptr),
                        "CHKLabelsLine");

    // IBM content; the cursor groups and "Melvoro GUI" join it from the Display page.
    ibmGeneral_ = named(new GroupBox(page, QRect(5, 5, 188, 185), "General"), "GBIbmGeneral");
    new Label(ibmGeneral_, QRect(10, 20, 25, 20), "ID");
    ibmId_ = named(new ComboBoxWithTable(ibmGeneral_, QRect(38, 20, 142, 20)), "CBIbmID");
    showResponseTime_ = named(new CheckBox(ibmGeneral_, QRect(10, 46, 170, 22),
                                           "Show Response Time", nullptr, nullptr),
                              "CHKShowResponseTime");
    dollar5B_ = named(new CheckBox(ibmGeneral_, QRect(10, 96, 170, 22), "$ = 5B", nullptr, nullptr),
                      "CHKDollar5B");
    appearance_ = named(new GroupBox(page, QRect(457, 5, 118, 185), "Appearance"), "GBAppearance");
    hllapi_ = named(new GroupBox(page, QRect(5, 195, 188, 85), "HLLAPI Names"), "GBHllapi");
    new Label(hllapi_, QRect(10, 22, 50, 20), "Short");
    hllapiShort_ = named(new LineEdit(hllapi_, QRect(65, 22, 40, 20), 2, nullptr, nullptr, nullptr),
                         "LEHllapiShort");
    // The short name is shown but cannot be typed: the field is both read-only and disabled.
    hllapiShort_->setReadOnly(true);
    hllapiShort_->setEnabled(false);
    new Label(hllapi_, QRect(10, 52, 50, 20), "Long");
    // The length comes from the setting itself, so the field follows if the setting's limit
    // changes.
    hllapiLong_ = named(new LineEdit(hllapi_, QRect(65, 52, 110, 20), setup_string_limit(SK_HLLAPI_LONG_NAME),
                                     nullptr, nullptr, nullptr),
                        "LEHllapiLong");
    codePage_ = named(new GroupBox(page, QRect(198, 195, 230, 85), "Code Page"), "GBCodePage");
    new Label(codePage_, QRect(10, 22, 40, 20), "Host");
    host3270_ = named(new ComboBoxWithTable(codePage_, QRect(55, 22, 165, 20)), "CBHost3270");
    // Lies exactly on top of the 3270 host box. showIbmGroups shows one of the two according to
    // the model, and each keeps its own list and choice meanwhile.
    host5250_ = named(new ComboBoxWithTable(codePage_, QRect(55, 22, 165, 20)), "CBHost5250");
    new Label(codePage_, QRect(10, 52, 40, 20), "PC");
    pcCodePage_ = named(new ComboBoxWithTable(codePage_, QRect(55, 52, 165, 20)), "CBPcCodePage");
    alternateSize_ = named(new GroupBox(page, QRect(433, 195, 142, 110), "Alternate Size"),
                           "GBAlternateSize");
    alternateEnable_ = named(new CheckBox(alternateSize_, QRect(10, 20, 120, 22), "Enable", nullptr,
                                          nullptr),
                             "CHKAltEnable");
    new Label(alternateSize_, QRect(10, 50, 40, 20), "Rows");
    alternateRows_ = named(new LineEdit(alternateSize_, QRect(55, 50, 70, 20), 10, nullptr, nullptr,
                                        nullptr),
                           "LEAltRows");
    new Label(alternateSize_, QRect(10, 78, 40, 20), "Cols");
    alternateCols_ = named(new LineEdit(alternateSize_, QRect(55, 78, 70, 20), 10, nullptr, nullptr,
                                        nullptr),
                           "LEAltCols");
}

// Some items created here are only guests of this page: the ruler and cursor groups, "Unscaled
// Screen" and "Melvoro GUI" move to the General page for the IBM displays and come back for other
// models.
void TerminalSetupForm::buildDisplayPage(TabPage* page) {
    displayOptions_ = named(new GroupBox(page, QRect(5, 5, 188, 130), nullptr), "GBDisplayOptions");
    reverseColors_ = named(new CheckBox(displayOptions_, QRect(10, 15, 170, 22),
                                        "Reverse Display Colors", nullptr, nullptr),
                           "CHKReverseColors");
    // Created at the same constant that slotHideShow later moves it back to, so returning from an
    // IBM layout restores the original spot.
    unscaled_ = named(new CheckBox(displayOptions_, QRect(kUnscaledOnDisplay, QSize(170, 22)),
                                   "Unscaled Screen", this, SLOT(slotCheckUnscaledScreen1())),
                      "CHKUnscaled");
    autowrap_ = named(new CheckBox(displayOptions_, QRect(10, 65, 170, 22), "Autowrap Characters",
                                   nullptr, nullptr),
                      "CHKAutowrap");
    historyScrollBar_ = named(new CheckBox(displayOptions_, QRect(10, 90, 170, 22),
                                           "History Scroll Bar", this,
                                           SLOT(slotCheckUnscaledScreen2())),
                              "CHKHistoryScrollBar");

    cursorRuler_ = named(new GroupBox(page, QRect(kRulerPlace, QSize(128, 130)), "Cursor Ruler"),
                         "GBCursorRuler");
    QRect rect(10, 18, 110, 22);
    rulerCrosshair_ = named(new RadioButton(cursorRuler_, rect, QPoint(0, 25), "Crosshair", nullptr,
                                            nullptr),
                            "RBRulerCrosshair");
    rulerHorizontal_ = named(new RadioButton(cursorRuler_, rect, QPoint(0, 25), "Horizontal",
                                             nullptr, nullptr),
                             "RBRulerHorizontal");
    rulerVertical_ = named(new RadioButton(cursorRuler_, rect, QPoint(0, 25), "Vertical", nullptr,
                                           nullptr),
                           "RBRulerVertical");
    rulerVisible_ = named(new CheckBox(cursorRuler_, QRect(10, 98, 110, 22), "Visible", nullptr,
                                       nullptr),
                          "CHKRulerVisible");

    cursor_ = named(new GroupBox(page, QRect(kCursorPlace, QSize(120, 132)), "Cursor"), "GBCursor");
    rect = QRect(10, 16, 100, 22);
    cursorBlock_ = named(new RadioButton(cursor_, rect, QPoint(0, 22), "Block", nullptr, nullptr),
                         "RBCursorBlock");
    cursorUnderline_ = named(new RadioButton(cursor_, rect, QPoint(0, 22), "Underline", nullptr,
                                             nullptr),
                             "RBCursorUnderline");
    insChange_ = named(new CheckBox(cursor_, QRect(10, 60, 100, 22), "Ins Change", nullptr,
                                    nullptr),
                       "CHKInsChange");
    cursorBlinks_ = named(new CheckBox(cursor_, QRect(10, 82, 100, 22), "Blinks", nullptr, nullptr),
                          "CHKCursorBlinks");
    cursorVisible_ = named(new CheckBox(cursor_, QRect(10, 104, 100, 22), "Visible", nullptr,
                                        nullptr),
                           "CHKCursorVisible");

    auto* ctrl = named(new GroupBox(page, QRect(457, 5, 118, 75), "Ctrl Characters"),
                       "GBCtrlCharacters");
    rect = QRect(10, 18, 100, 22);
    ctrlInterpret_ = named(new RadioButton(ctrl, rect, QPoint(0, 25), "Interpret", nullptr,
                                           nullptr),
                           "RBCtrlInterpret");
    ctrlDisplay_ = named(new RadioButton(ctrl, rect, QPoint(0, 25), "Display", nullptr, nullptr),
                         "RBCtrlDisplay");
    guiGroup_ = named(new GroupBox(page, QRect(457, 85, 118, 50), nullptr), "GBGui");
    melvoroGui_ = named(new CheckBox(guiGroup_, QRect(kGuiOnDisplay, QSize(100, 22)), "Melvoro GUI",
                                     nullptr, nullptr),
                        "CHKMelvoroGui");

    auto* dimensions = named(new GroupBox(page, QRect(5, 145, 300, 140), "Dimensions"),
                             "GBDimensions");
    rect = QRect(10, 18, 110, 22);
    columns80_ = named(new RadioButton(dimensions, rect, QPoint(0, 25), "80 Columns", nullptr,
                                       nullptr),
                       "RB80Columns");
    columns132_ = named(new RadioButton(dimensions, rect, QPoint(0, 25), "132 Columns", nullptr,
                                        nullptr),
                        "RB132Columns");
    columnsOther_ = named(new RadioButton(dimensions, rect, QPoint(0, 25), "Other", nullptr,
                                          nullptr),
                          "RBOtherColumns");
    otherColumns_ = named(new LineEdit(dimensions, QRect(125, 68, 60, 20), 10, nullptr, nullptr,
                                       nullptr),
                          "LEOtherColumns");
    new Label(dimensions, QRect(10, 96, 110, 20), "Lines Per Screen");
    linesPerScreen_ = named(new ComboBox(dimensions, QRect(125, 96, 60, 20), true, nullptr,
                                         nullptr),
                            "CBLinesPerScreen");
    for (const char* lines : {"24", "25", "30", "36", "42", "48", "54", "60", "66", "72", "80", "88"})
        linesPerScreen_->addItem(QString::fromLatin1(lines));
    // lineEdit() exists only on an editable combo box, so this line depends on the box being
    // created as one. The user may type a count other than the twelve offered, up to four
    // characters long.
    linesPerScreen_->lineEdit()->setMaxLength(4);
    limitFontSize_ = named(new CheckBox(dimensions, QRect(10, 116, 170, 22), "Limit Font Size",
                                        nullptr, nullptr),
                           "CHKLimitFontSize");

    auto* scrolling = named(new GroupBox(page, QRect(310, 145, 265, 85), "Scrolling"),
                            "GBScrolling");
    rect = QRect(10, 18, 100, 22);
    // Both radios run the same slot, because the scroll speed applies to jump scrolling alone and
    // has to follow a change in either direction.
    smooth_ = named(new RadioButton(scrolling, rect, QPoint(0, 25), "Smooth", this,
                                    SLOT(slotUpdateScrollingItems())),
                    "RBSmooth");
    jump_ = named(new RadioButton(scrolling, rect, QPoint(0, 25), "Jump", this,
                                  SLOT(slotUpdateScrollingItems())),
                  "RBJump");
    speedLabel_ = new Label(scrolling, QRect(120, 18, 135, 20), "Jump Scroll Speed");
    scrollSpeed_ = named(new ComboBoxWithTable(scrolling, QRect(120, 45, 100, 20)),
                         "CBScrollSpeed");
    auto* soft = named(new GroupBox(page, QRect(310, 235, 265, 50), nullptr), "GBSoftFonts");
    softFonts_ = named(new CheckBox(soft, QRect(10, 16, 240, 22), "Enable Soft Fonts", nullptr,
                                    nullptr),
                       "CHKSoftFonts");
}

// Four places hold two check boxes each, at (10, 44), (10, 119), (10, 144) and (290, 44).
// slotHideShow shows the character-cell item of each pair, and setKeyboardItemsFor3270 switches to
// the IBM one where it applies. Showing both would draw one over the other.
void TerminalSetupForm::buildKeyboardPage(TabPage* page) {
    auto* keys = named(new GroupBox(page, QRect(5, 5, 570, 200), nullptr), "GBKeyboard");
    new Label(keys, QRect(10, 16, 110, 20), "Capslock Mode");
    capslock_ = named(new ComboBoxWithTable(keys, QRect(125, 16, 130, 20)), "CBCapslock");
    const QSize box(250, 22);
    // Of each pair sharing a place the model shows one.
    bsSendsDelete_ = named(new CheckBox(keys, QRect(QPoint(10, 44), box),
                                        "Backspace Key Sends Delete", nullptr, nullptr),
                           "CHKBsSendsDelete");
    bsDeletes_ = named(new CheckBox(keys, QRect(QPoint(10, 44), box), "Backspace Deletes", nullptr,
                                    nullptr),
                       "CHKBsDeletes");
    autoRepeat_ = named(new CheckBox(keys, QRect(QPoint(10, 69), box), "Auto Repeat", nullptr,
                                     nullptr),
                        "CHKAutoRepeat");
    keyClick_ = named(new CheckBox(keys, QRect(QPoint(10, 94), box), "Key Click", nullptr, nullptr),
                      "CHKKeyClick");
    warningBell_ = named(new CheckBox(keys, QRect(QPoint(10, 119), box), "Warning Bell", nullptr,
                                      nullptr),
                         "CHKWarningBell");
    lockNumeric_ = named(new CheckBox(keys, QRect(QPoint(10, 119), box), "Lock &Numeric Fields",
                                      nullptr, nullptr),
                         "CHKLockNumeric");
    marginBell_ = named(new CheckBox(keys, QRect(QPoint(10, 144), box), "Margin Bell", nullptr,
                                     nullptr),
                        "CHKMarginBell");
    typeAhead_ = named(new CheckBox(keys, QRect(QPoint(10, 144), box), "Type Ahead", nullptr,
                                    nullptr),
                       "CHKTypeAhead");
    autoReset_ = named(new CheckBox(keys, QRect(QPoint(10, 169), box), "Automatic Reset Key",
                                    nullptr, nullptr),
                       "CHKAutoReset");
    numpadComma_ = named(new CheckBox(keys, QRect(QPoint(290, 16), box),
                                      "Numpad Decimal Sends Comma", nullptr, nullptr),
                         "CHKNumpadComma");
    localEcho_ = named(new CheckBox(keys, QRect(QPoint(290, 44), box), "Local Echo", nullptr,
                                    nullptr),
                       "CHKLocalEcho");
    // Shares its place with "Local Echo". For a 5250 display both are hidden and the place stays
    // empty.
    nonSnaWait_ = named(new CheckBox(keys, QRect(QPoint(290, 44), box), "Non SNA System Wait",
                                     nullptr, nullptr),
                        "CHKNonSnaWait");
    vtKeyboard_ = named(new CheckBox(keys, QRect(QPoint(290, 69), box), "Use VT Keyboard Mode",
                                     nullptr, nullptr),
                        "CHKVtKeyboard");

    answerbackGroup_ = named(new GroupBox(page, QRect(5, 210, 570, 80), nullptr), "GBAnswerback");
    new Label(answerbackGroup_, QRect(10, 18, 130, 20), "Answerback Message");
    // Limited by the capacity of the setting. That limit is applied again, in UTF-8 bytes, when
    // the text is concealed, because characters outside ASCII take more than one byte.
    answerback_ = named(new LineEdit(answerbackGroup_, QRect(145, 18, 255, 20),
                                     setup_string_limit(SK_ANSWERBACK), nullptr, nullptr, nullptr),
                        "LEAnswerback");
    named(new PushButton(answerbackGroup_, QRect(415, 18, 60, 20), "&Clear", this,
                         SLOT(slotClearMsgTxt())),
          "PBClear");
    conceal_ = named(new PushButton(answerbackGroup_, QRect(490, 18, 65, 20), "Co&nceal", this,
                                    SLOT(slotConcealMsgTxt())),
                     "PBConceal");
    autoAnswerback_ = named(new CheckBox(answerbackGroup_, QRect(10, 48, 200, 22),
                                         "Auto Answerback", nullptr, nullptr),
                            "CHKAutoAnswerback");
}

void TerminalSetupForm::buildPreferencesPage(TabPage* page) {
    auto* open = named(new GroupBox(page, QRect(5, 5, 280, 100), "On Terminal Setup File Open"),
                       "GBFileOpen");
    QRect rect(10, 20, 260, 22);
    autoConnect_ = named(new RadioButton(open, rect, QPoint(0, 26), "Auto Connect", nullptr,
                                         nullptr),
                         "RBAutoConnect");
    showConnect_ = named(new RadioButton(open, rect, QPoint(0, 26), "Show Connect Dialog Box",
                                         nullptr, nullptr),
                         "RBShowConnect");
    doNotConnect_ = named(new RadioButton(open, rect, QPoint(0, 26), "Do not Connect", nullptr,
                                          nullptr),
                          "RBDoNotConnect");
    auto* title = named(new GroupBox(page, QRect(5, 110, 280, 55), "Window Title"),
                        "GBWindowTitle");
    // One character more than the setting keeps: the title is only shown, so it is cut to fit.
    windowTitle_ = named(new LineEdit(title, QRect(10, 22, 260, 20), 100, nullptr, nullptr,
                                      nullptr),
                         "LEWindowTitle");
    auto* history = named(new GroupBox(page, QRect(5, 170, 280, 60), "History Buffer"),
                          "GBHistory");
    new Label(history, QRect(10, 24, 120, 20), "History Buffer Size");
    historySize_ = named(new ComboBoxWithTable(history, QRect(135, 24, 135, 20)), "CBHistorySize");

    auto* exit = named(new GroupBox(page, QRect(290, 5, 285, 160), "On Melvoro Exit"), "GBOnExit");
    // Excludes "Confirm Save" below: checking one clears the other through their slots, while both
    // may be off. Check boxes are used instead of radios because radios would not allow that.
    saveSetup_ = named(new CheckBox(exit, QRect(10, 20, 265, 22), "Save Terminal Setup", this,
                                    SLOT(slotSaveTerminal())),
                       "CHKSaveSetup");
    confirmSave_ = named(new CheckBox(exit, QRect(10, 45, 265, 22), "Confirm Save", this,
                                      SLOT(slotConfirmSave())),
                         "CHKConfirmSave");
    saveWindowSize_ = named(new CheckBox(exit, QRect(10, 70, 265, 22),
                                         "Save Window Size &  Position", nullptr, nullptr),
                            "CHKSaveWindowSize");
    // The ampersand of this text is a word, not a mnemonic.
    saveWindowSize_->setText(saveWindowSize_->text().replace(QLatin1String("&  "),
                                                             QLatin1String("&&  ")));
    confirmDisconnect_ = named(new CheckBox(exit, QRect(10, 95, 265, 22),
                                            "Confirm Disconnect Session", nullptr, nullptr),
                               "CHKConfirmDisconnect");
    new Label(exit, QRect(10, 125, 200, 20), "Inactivity Timeout [Minutes]");
    inactivity_ = named(new LineEdit(exit, QRect(215, 125, 50, 20), 3, nullptr, nullptr, nullptr),
                        "LEInactivity");
    auto* session = named(new GroupBox(page, QRect(290, 170, 285, 75), "On Session Exit"),
                          "GBOnSessionExit");
    // The same kind of pair as the two save options: reconnecting and exiting after a session
    // cannot both be chosen, but neither is required.
    autoReconnect_ = named(new CheckBox(session, QRect(10, 20, 265, 22), "Auto ReConnect", this,
                                        SLOT(slotAutoReconnect())),
                           "CHKAutoReconnect");
    autoExit_ = named(new CheckBox(session, QRect(10, 45, 265, 22), "Auto Exit Melvoro", this,
                                   SLOT(slotAutoExit())),
                      "CHKAutoExit");
}

// ---- Page layouts.

void TerminalSetupForm::insertPage(int index, TabPage* page) {
    // Keeps the converted name in a local variable, since constData() points into it and must stay
    // valid until insertTabPage returns.
    const QByteArray name = page->objectName().toLatin1();
    insertTabPage(tabs_, index, page, name.constData());
}

// Restores the full layout from whichever layout was there before. None of the layouts removes
// Emulation, General, Printer or Preferences, so the insert positions can be fixed numbers,
// provided missing pages go in from left to right.
void TerminalSetupForm::NoHide() {
    if (!pagePresent(display_))
        insertPage(2, display_);
    // True after a printer layout. With Display back, the pages are Emulation, General, Display,
    // Printer, Preferences; Keyboard goes in at 3, which pushes Printer to 4, then Tab at 5 and
    // Colors at 6, ahead of Preferences.
    if (!pagePresent(keyboard_) && !pagePresent(colors_)) {
        insertPage(3, keyboard_);
        insertPage(5, tab_);
        insertPage(6, colors_);
    } else if (!pagePresent(tab_)) {
        // Keyboard and Colors are in place here, as after an ANSI or 3270 display model. Inserting
        // at 5 puts Tab between Printer at 4 and Colors, which moves to 6.
        insertPage(5, tab_);
    }
    showCharacterCellGroups();
    orderTabs();
}

// The layout without the Tab page, for the ANSI, ASCII and general models. Tab is taken out first
// so that the positions below count pages without it.
void TerminalSetupForm::TabsHide() {
    removeTabPage(tabs_, tab_);
    if (!pagePresent(display_)) {
        insertPage(2, display_);
        // Nested inside the test for Display because the printer layout, which removes Keyboard
        // and Colors, removes Display too. Colors goes in at 5 rather than 6, as Tab is absent.
        if (!pagePresent(keyboard_) && !pagePresent(colors_)) {
            insertPage(3, keyboard_);
            insertPage(5, colors_);
        }
    }
    showCharacterCellGroups();
    orderTabs();
}

// The layout of the IBM displays. Their display items appear on the General page instead, so the
// Display page goes. Keyboard then belongs at 2 and, with Printer at 3, Colors at 4.
void TerminalSetupForm::DisHide() {
    removeTabPage(tabs_, display_);
    removeTabPage(tabs_, tab_);
    if (!pagePresent(keyboard_) && !pagePresent(colors_)) {
        insertPage(2, keyboard_);
        insertPage(4, colors_);
    }
    showIbmGroups(false);
    orderTabs();
}

// The layout of the IBM printers keeps just Emulation, General, Printer and Preferences. It runs
// regardless of which pages are present, so a page may be asked to go when it is already out.
void TerminalSetupForm::PrnHide() {
    for (TabPage* p : {display_, keyboard_, colors_, tab_})
        removeTabPage(tabs_, p);
    showIbmGroups(true);
    orderTabs();
}

namespace {

// Reading order inside a group: line by line (widgets whose centres lie within a few pixels share
// a line), left to right; a group split into columns at splitX reads column by column.
void sortByPlace(QList<QWidget*>& widgets, int splitX) {
    // A splitX of 0 puts everything in one column. That is also what a group without the
    // "columnAt" property gives, since toInt() of an unset property is 0.
    const auto column = [splitX](const QWidget* w) { return splitX > 0 && w->x() >= splitX; };
    std::stable_sort(widgets.begin(), widgets.end(), [&](const QWidget* a, const QWidget* b) {
        // The two stand in different columns, so the one on the left comes first whatever its
        // height on the page.
        if (column(a) != column(b))
            return column(b);
        const int ca = a->geometry().center().y();
        const int cb = b->geometry().center().y();
        // Boxes of different heights on one row have slightly different centres. With centres at
        // 77 and 78 the two count as one line and x decides; a difference of 6 or more makes them
        // separate lines. Items that share a place compare equal and keep their order, as the sort
        // is stable.
        if (ca + 5 < cb || cb + 5 < ca)
            return ca < cb;
        return a->x() < b->x();
    });
}

}  // namespace

// The layouts move groups between pages, so Tab follows the groups in the order they are seen
// on any page and, inside each, the places of the widgets, rather than the order in which the
// widgets were made.
void TerminalSetupForm::orderTabs() {
    // Carries the last linked widget across group borders, so the separate groups become one
    // continuous chain. The first widget found has no predecessor and simply starts it.
    QWidget* previous = nullptr;
    for (QWidget* group : tabGroups_) {
        // Children are read afresh on each call, so a check box moved into another group is
        // visited there. For that reason the layouts call this function last, after the moves.
        QList<QWidget*> items = group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        sortByPlace(items, group->property("columnAt").toInt());
        for (QWidget* item : items) {
            // Leaves out labels and other widgets that Tab cannot reach. Hidden widgets are still
            // linked; Qt passes over them when the user presses Tab, so one chain serves both
            // items of a shared place.
            if (!(item->focusPolicy() & Qt::TabFocus))
                continue;
            if (previous)
                QWidget::setTabOrder(previous, item);
            previous = item;
        }
    }
    // The bottom buttons belong to the form rather than a group, so they are linked by name and
    // close the chain in their order from left to right.
    for (const char* name : {"PBOk", "PBCancel", "PBDefaults", "PBHelp"}) {
        auto* button = findChild<QWidget*>(QLatin1String(name));
        if (previous && button)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
}

// Undoes showIbmGroups for either kind of IBM model. "Unscaled Screen" is missing here because
// slotHideShow, which ran earlier in the same click, has already moved it back to the Display
// page.
void TerminalSetupForm::showCharacterCellGroups() {
    for (QWidget* g : {static_cast<QWidget*>(ibmGeneral_), static_cast<QWidget*>(appearance_),
                       static_cast<QWidget*>(hllapi_), static_cast<QWidget*>(codePage_),
                       static_cast<QWidget*>(alternateSize_)})
        g->hide();
    for (QWidget* g : {genLeft_, genRight_, cursorKeys_, keypad_, coupling_, statusGroup_})
        g->show();
    moveTo(cursorRuler_, display_, kRulerPlace);
    moveTo(cursor_, display_, kCursorPlace);
    moveTo(melvoroGui_, guiGroup_, kGuiOnDisplay);
}

// Shows the IBM set of the General page, with fewer groups for printers. The model is read from
// the radios, so the new radio must already be checked when this runs.
void TerminalSetupForm::showIbmGroups(bool printer) {
    for (QWidget* g : {genLeft_, genRight_, cursorKeys_, keypad_, coupling_, statusGroup_})
        g->hide();
    ibmGeneral_->show();
    codePage_->show();
    const int model = checkedModel();
    // Edition code 0 is what makes "$ = 5B" appear, and then just for the 3270 models. For the
    // 5250 models it is hidden in any edition.
    const bool hebrew = get_edition_code() == 0;
    const bool is3270 = model == 18 || model == 19;
    host3270_->setVisible(is3270);
    host5250_->setVisible(!is3270);
    dollar5B_->setVisible(is3270 && hebrew);
    if (printer) {
        // slotHideShow has just shown these two for the new model, so they are hidden again here.
        // The reset at the next change of model brings them back.
        showResponseTime_->hide();
        unscaled_->hide();
        for (QWidget* g : {appearance_, hllapi_, alternateSize_})
            g->hide();
        // The cursor groups go back to the Display page, which the printers do not show.
        moveTo(cursorRuler_, display_, kRulerPlace);
        moveTo(cursor_, display_, kCursorPlace);
        moveTo(melvoroGui_, guiGroup_, kGuiOnDisplay);
        return;
    }
    // In a display layout the top row fits without overlap: General ends at 193, the ruler stands
    // from 198 to 326, the cursor group from 332 to 452, and Appearance starts at 457.
    for (QWidget* g : {appearance_, hllapi_, alternateSize_})
        g->show();
    moveTo(cursorRuler_, general_, kRulerPlace);
    moveTo(cursor_, general_, kCursorPlace);
    // Moves the check box out of its group because the Display page is gone. It keeps its checked
    // state and its slot while it changes parents.
    moveTo(unscaled_, ibmGeneral_, kUnscaledInIbmGeneral);
    moveTo(melvoroGui_, appearance_, kGuiInAppearance);
}

// ---- Model radios.

int TerminalSetupForm::checkedModel() const { return terminalModelFromRadios(this); }

// The IBM models 18 to 21 use the ID box of the IBM group, the other models that of the left
// General group. Just the box in view is refilled; the other keeps its former content.
void TerminalSetupForm::fill_CBTerminalID(int model, int terminalId) {
    const ParamTable<char>* table = nullptr;
    get_terminal_id_info(model, &table, nullptr);
    if (model >= 18 && model <= 21)
        ibmId_->fill(table, terminalId);
    else
        terminalId_->fill(table, terminalId);
}

// The common first step of the class handlers. It has to run before their own adjustments, since
// slotHideShow and adaptPrinterAndColorsToModel would otherwise overwrite them.
void TerminalSetupForm::updateRB() {
    const int model = checkedModel();
    // The ID comes from the settings under a key that depends on the model. An ID picked for the
    // previous model in this dialog is therefore not carried over.
    fill_CBTerminalID(model, get_setup_value(terminalIdSetupKey(model)));
    // Loading checks the stored model; only a change asks the main window for a new layout.
    if (!constructing_)
        setRelayoutFlag();
    slotHideShow();
    adaptPrinterAndColorsToModel();
}

// Puts the items that vary with the model back to the character-cell state, whichever model was
// shown before. Handlers can then state just their differences instead of undoing each other's
// changes.
void TerminalSetupForm::slotHideShow() {
    moveTo(unscaled_, displayOptions_, kUnscaledOnDisplay);
    showResponseTime_->show();
    answerbackGroup_->show();
    for (QWidget* w : {bsDeletes_, lockNumeric_, typeAhead_, autoReset_, nonSnaWait_})
        w->hide();
    for (QWidget* w : {bsSendsDelete_, warningBell_, marginBell_, localEcho_, vtKeyboard_})
        w->show();
    // Switched off here for the models in general; fRB_VT turns the cursor keys and keypad on
    // again, and fRB_ASCII the labels line.
    cursorKeys_->setEnabled(false);
    keypad_->setEnabled(false);
    labelsLine_->setEnabled(false);
    // Runs after the base state is set, so what it decides for the current model is not undone by
    // the lines above.
    updateTerminalSetupVisibility(this);
}

// Turns the keyboard page over to the IBM displays. For a 3270 "Lock Numeric Fields" takes the
// place of "Warning Bell" and "Non SNA System Wait" that of "Local Echo"; for a 5250 the warning
// bell stays. slotHideShow reverses this at the next model change.
void TerminalSetupForm::setKeyboardItemsFor3270(bool is3270) {
    answerbackGroup_->hide();
    bsSendsDelete_->hide();
    bsDeletes_->show();
    warningBell_->setVisible(!is3270);
    lockNumeric_->setVisible(is3270);
    marginBell_->hide();
    typeAhead_->show();
    autoReset_->show();
    localEcho_->hide();
    nonSnaWait_->setVisible(is3270);
    vtKeyboard_->hide();
}

void TerminalSetupForm::fRB_VT() {
    updateRB();
    NoHide();
    // Comes after updateRB, which disables both groups by way of slotHideShow; in the opposite
    // order they would end up disabled.
    cursorKeys_->setEnabled(true);
    keypad_->setEnabled(true);
}

void TerminalSetupForm::fRB_ANSI() {
    updateRB();
    TabsHide();
    // Placed after updateRB so that the colour page has already been adapted to the model when
    // this item is shown.
    ansi8Colors_->show();
}

void TerminalSetupForm::fRB_GENERAL() {
    updateRB();
    TabsHide();
}

void TerminalSetupForm::fRB_ASCII() {
    updateRB();
    TabsHide();
    labelsLine_->setEnabled(true);
}

// The keyboard items are switched last: updateRB shows the character-cell ones, and switching
// earlier would be undone.
void TerminalSetupForm::fRB3270Display() {
    updateRB();
    DisHide();
    setKeyboardItemsFor3270(true);
}

// Takes the same pages as the 3270 display but differs in the keyboard items and on the colour
// page, where the column separator item is shown and the colour mode hidden.
void TerminalSetupForm::fRB5250Display() {
    updateRB();
    DisHide();
    setKeyboardItemsFor3270(false);
    colorMode_->hide();
    columnSeparator_->show();
}

void TerminalSetupForm::fRB3270Printer() {
    updateRB();
    PrnHide();
}

void TerminalSetupForm::fRB5250Printer() {
    updateRB();
    PrnHide();
}

// Runs the layout of a model without a click. The argument just picks the handler; the handler
// reads the model from the radios, so the radio of the same model must be checked first, or the
// layout and the ID list would belong to different models.
void TerminalSetupForm::runClassHandler(int model, bool loading) {
    if (model == 17 && loading) {
        fRB_ANSI();
        return;
    }
    switch (classOfModel(model)) {
        case ModelClass::Vt: fRB_VT(); break;
        case ModelClass::Ansi: fRB_ANSI(); break;
        case ModelClass::General: fRB_GENERAL(); break;
        case ModelClass::Ascii: fRB_ASCII(); break;
        case ModelClass::Display3270: fRB3270Display(); break;
        case ModelClass::Printer3270: fRB3270Printer(); break;
        case ModelClass::Display5250: fRB5250Display(); break;
        case ModelClass::Printer5250: fRB5250Printer(); break;
    }
}

// ---- Items that follow other items.

void TerminalSetupForm::slotUpdate8bitDialogItems() {
    const bool eightBit = eightBitData_->isChecked();
    nrcLabel_->setEnabled(!eightBit);
    nrcSet_->setEnabled(!eightBit);
    upsLabel_->setEnabled(eightBit);
    upsSet_->setEnabled(eightBit);
    utf8_->setEnabled(eightBit);
    // 8-bit controls exist only beside the PC code pages.
    const bool controls = eightBit && upsSet_->currentCode() > 32;
    controlsLabel_->setEnabled(controls);
    eightBitControls_->setEnabled(controls);
}

void TerminalSetupForm::slotUpdateScrollingItems() {
    const bool jump = jump_->isChecked();
    speedLabel_->setEnabled(jump);
    scrollSpeed_->setEnabled(jump);
}

// Unscaled screen and history scroll bar exclude each other. Clearing the other box cannot start a
// loop, because its slot acts just when that box is checked. Unchecking this one leaves the other
// alone, so both may be off.
void TerminalSetupForm::slotCheckUnscaledScreen1() {
    if (unscaled_->isChecked())
        historyScrollBar_->setChecked(false);
}

void TerminalSetupForm::slotCheckUnscaledScreen2() {
    if (historyScrollBar_->isChecked())
        unscaled_->setChecked(false);
}

void TerminalSetupForm::slotSaveTerminal() {
    if (saveSetup_->isChecked())
        confirmSave_->setChecked(false);
}

void TerminalSetupForm::slotConfirmSave() {
    if (confirmSave_->isChecked())
        saveSetup_->setChecked(false);
}

void TerminalSetupForm::slotAutoReconnect() {
    if (autoReconnect_->isChecked())
        autoExit_->setChecked(false);
}

void TerminalSetupForm::slotAutoExit() {
    if (autoExit_->isChecked())
        autoReconnect_->setChecked(false);
}

// Replaces the visible message with a placeholder and keeps the real text aside. While concealed_
// is set, the message has to be taken from concealedText_, since the field holds "<Concealed>".
void TerminalSetupForm::slotConcealMsgTxt() {
    // The hidden copy is what the setting can hold, cut between characters.
    QString text = answerback_->text();
    QByteArray bytes = text.toUtf8();
    const int limit = setup_string_limit(SK_ANSWERBACK);
    while (bytes.size() > limit) {
        // Removes one whole character per round: two units if the text ends in a surrogate pair,
        // else one. With a limit of 5, "abcdé" takes 6 bytes, so "é" goes and 4 bytes remain.
        // Cutting the bytes directly could leave half a character.
        text.chop(text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? 2 : 1);
        bytes = text.toUtf8();
    }
    concealedText_ = bytes;
    answerback_->setText(::tr("<Concealed>"));
    answerback_->setEnabled(false);
    // Prevents a second click, which would store the placeholder as the message.
    conceal_->setEnabled(false);
    concealed_ = true;
}

// Leaves the concealed state by discarding the message, not by revealing it. Field and button are
// enabled again, so a new text can be typed and concealed.
void TerminalSetupForm::slotClearMsgTxt() {
    answerback_->clear();
    answerback_->setEnabled(true);
    conceal_->setEnabled(true);
    concealed_ = false;
    concealedText_.clear();
}

// Selects the first entry whose text matches exactly, including case. Without a match, or with a
// null or empty box, the current choice stays and nothing is reported.
void TerminalSetupForm::slotSetCurrentComboItem(QComboBox* box, const QString& text) {
    if (!box || box->count() == 0)
        return;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text) {
            box->setCurrentIndex(i);
            return;
        }
    }
}

// ---- Pages and closing.

void TerminalSetupForm::slotTabChanged(int index) { slotTabChanged(tabs_->widget(index)); }

void TerminalSetupForm::slotTabChanged(QWidget* page) {
    if (!defaults_)
        return;
    // The defaults act only on the colours.
    defaults_->setEnabled(page != nullptr && page == colors_);
}

void TerminalSetupForm::slotHelp() { sys_open_help_index(); }

// The common end of OK and Cancel, so the page is remembered in both cases. finished_ is set
// before done() so that a close event or another click arriving meanwhile finds the work
// completed.
void TerminalSetupForm::finish(int result) {
    if (QWidget* current = tabs_->currentWidget())
        rememberedPage = current->objectName();
    finished_ = true;
    done(result);
}

void TerminalSetupForm::slotAccept() {
    if (finished_)
        return;
    // A false result keeps the dialog open with the user's entries; the tab stops are not stored
    // and the columns not applied in that case.
    if (!storeTerminalSetupForm(this))
        return;
    storeTerminalTabs(this);
    // The column count is applied between the start and end calls, and the end call must follow on
    // this path before the dialog closes. slotReject uses the same bracket.
    sys_display_start_put_text();
    hook::apply_column_count();
    sys_display_end_put_text();
    finish(Accepted);
}

void TerminalSetupForm::slotReject() {
    if (finished_)
        return;
    // Cancelling has work of its own to do, so Escape and the window's close button lead here too
    // rather than straight to the reject() of QDialog.
    color_dialog_cancel();
    sys_display_start_put_text();
    hook::apply_column_count();
    sys_display_end_put_text();
    finish(Rejected);
}

// Replaces the key handling of QDialog, whose Escape would call reject() and bypass slotReject.
// Keys that the focused widget uses itself do not arrive here.
void TerminalSetupForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: slotAccept(); break;
        case Qt::Key_Escape: slotReject(); break;
        default: break;
    }
    // No key goes on to the default handling.
    event->accept();
}

// Closing by the window frame counts as Cancel, because the result of a running dialog is Rejected
// until done() sets another.
void TerminalSetupForm::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        if (result() == Accepted)
            slotAccept();
        else
            slotReject();
    }
    // finished_ is still false if slotAccept could not store the settings. The event is then
    // ignored and the dialog stays open.
    if (finished_)
        event->accept();
    else
        event->ignore();
}

// Registers the function that shows the dialog. The form lives on the stack for one run, so each
// opening builds it anew from the settings, and just the remembered page carries over. The runner
// returns 1 for OK and 0 for Cancel.
void installTerminalSetupForm() {
    setFormRunner(FormId::TerminalSetup, [](FormRequest&) {
        TerminalSetupForm form(sys_get_main_window());
        return form.exec() == QDialog::Accepted ? 1 : 0;
    });
}
