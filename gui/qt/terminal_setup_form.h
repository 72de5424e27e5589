// The Terminal Setup dialog: one tabbed dialog over the terminal settings of the session. The
// Emulation page chooses the terminal model, and the model decides which pages and groups the
// other pages show. Values move between the widgets and the settings store only through the
// exchange functions at the end of this header: loaded when the dialog is built, stored on OK.
//
// Every widget carries an object name, by which the main window, tests and later pages find it.
#pragma once

#include <QString>

#include "gui/qt/dialogs.h"
#include "gui/qt/table_widgets.h"
#include "gui/qt/widgets.h"

class ColorFrame;
class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class TabLabel;
class TarminalTabs;

class TerminalSetupForm : public ModalDialog {
    Q_OBJECT
public:
    explicit TerminalSetupForm(QWidget* parent);

    QTabWidget* tabs() const { return tabs_; }
    // The page of that untranslated title, whether the tab widget holds it or not.
    TabPage* page(const char* name) const;
    // True while the constructor runs (values are being loaded).
    bool constructing() const { return constructing_; }
    // The model of the last layout, against which a model change is measured.
    int lastModel() const { return lastModel_; }
    void setLastModel(int model) { lastModel_ = model; }

public slots:
    void DisHide();
    void PrnHide();
    void TabsHide();
    void NoHide();
    void slotConcealMsgTxt();
    void slotClearMsgTxt();
    void slotCheckUnscaledScreen1();
    void slotCheckUnscaledScreen2();
    void slotSaveTerminal();
    void slotConfirmSave();
    void slotAutoExit();
    void slotAutoReconnect();
    void slotAccept();
    void slotReject();
    void slotHelp();
    void slotUpdate8bitDialogItems();
    void slotUpdateScrollingItems();
    void fill_CBTerminalID(int model, int terminalId);
    void updateRB();
    void fRB3270Display();
    void fRB5250Display();
    void fRB3270Printer();
    void fRB5250Printer();
    void fRB_VT();
    void fRB_ANSI();
    void fRB_ASCII();
    void fRB_GENERAL();
    void slotHideShow();
    void slotTabChanged(int index);
    void slotTabChanged(QWidget* page);
    // Printer page.
    void slotCbPrintDeviceChanged();
    void slotSerialPortDetails();
    void slotAdPrintShow();
    // Tab page.
    void slotClearAll();
    void slotSetEvery();
    // Colors page. The three attribute-list fillers are one behaviour under the names the
    // model handlers use.
    void slotSetColorAttrib();
    void slotSetIBM3270ColorAttrib();
    void slotSetIBM5250ColorAttrib();
    void slotShowPreview();
    void slotColorPreview();
    void slot_update_screen_from_color_setup_dialog();
    void slotSetDefaults();
    // Makes the first item whose text equals text current; a box that is null or empty, or
    // that has no such item, is left as it was. Needs no dialog.
    static void slotSetCurrentComboItem(QComboBox* box, const QString& text);

    // A swatch pressed (withEvent) or only selected: a press gives the current attribute the
    // swatch's colour at once; either way the swatch becomes the selected one of its kind.
    void swatchPress(ColorFrame* swatch, bool withEvent);
    TarminalTabs* ruler() const { return ruler_; }

    // Closing by the window's close box counts as Cancel.
    void reject() override { slotReject(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend void loadTerminalSetupForm(TerminalSetupForm* form);
    friend bool storeTerminalSetupForm(TerminalSetupForm* form);
    friend int terminalModelFromRadios(const TerminalSetupForm* form);
    friend void updateTerminalSetupVisibility(TerminalSetupForm* form);
    friend void loadTerminalTabs(TerminalSetupForm* form);
    friend void storeTerminalTabs(TerminalSetupForm* form);

    void buildEmulationPage(TabPage* page);
    void buildGeneralPage(TabPage* page);
    void buildDisplayPage(TabPage* page);
    void buildKeyboardPage(TabPage* page);
    void buildPreferencesPage(TabPage* page);
    void buildPrinterPage(TabPage* page);
    void buildTabPage(TabPage* page);
    void buildColorsPage(TabPage* page);
    // What the printer and colour pages offer for the checked model's class.
    void adaptPrinterAndColorsToModel();
    void refreshTerminal();
    // Runs the layout handler of a model's class; loading tells WYSE 370 to use its ANSI one.
    void runClassHandler(int model, bool loading);
    // The groups the character-cell layouts show on the General page, and the moves back to the
    // Display page.
    void showCharacterCellGroups();
    void showIbmGroups(bool printer);
    void setKeyboardItemsFor3270(bool is3270);
    bool pagePresent(TabPage* page) const { return tabs_->indexOf(page) >= 0; }
    void insertPage(int index, TabPage* page);
    void orderTabs();
    void finish(int result);
    int checkedModel() const;

    TabWidget* tabs_ = nullptr;
    TabPage* emulation_ = nullptr;
    TabPage* general_ = nullptr;
    TabPage* display_ = nullptr;
    TabPage* keyboard_ = nullptr;
    TabPage* printer_ = nullptr;
    TabPage* tab_ = nullptr;
    TabPage* colors_ = nullptr;
    TabPage* preferences_ = nullptr;
    PushButton* defaults_ = nullptr;
    ButtonGroup* models_ = nullptr;

    // General page, character-cell content.
    GroupBox* genLeft_ = nullptr;
    GroupBox* genRight_ = nullptr;
    GroupBox* cursorKeys_ = nullptr;
    GroupBox* keypad_ = nullptr;
    GroupBox* coupling_ = nullptr;
    GroupBox* statusGroup_ = nullptr;
    ComboBoxWithTable* terminalId_ = nullptr;
    Label* nrcLabel_ = nullptr;
    ComboBoxWithTable* nrcSet_ = nullptr;
    Label* upsLabel_ = nullptr;
    ComboBoxWithTable* upsSet_ = nullptr;
    Label* controlsLabel_ = nullptr;
    ComboBoxWithTable* eightBitControls_ = nullptr;
    CheckBox* utf8_ = nullptr;
    CheckBox* online_ = nullptr;
    CheckBox* newLine_ = nullptr;
    CheckBox* crCrlf_ = nullptr;
    CheckBox* eightBitData_ = nullptr;
    CheckBox* udkLocked_ = nullptr;
    RadioButton* cursorNormal_ = nullptr;
    RadioButton* cursorApplication_ = nullptr;
    RadioButton* keypadNumeric_ = nullptr;
    RadioButton* keypadApplication_ = nullptr;
    CheckBox* useNumlock_ = nullptr;
    CheckBox* verticalCoupling_ = nullptr;
    CheckBox* pageCoupling_ = nullptr;
    ComboBoxWithTable* statusLine_ = nullptr;
    CheckBox* labelsLine_ = nullptr;

    // General page, IBM content.
    GroupBox* ibmGeneral_ = nullptr;
    GroupBox* appearance_ = nullptr;
    GroupBox* hllapi_ = nullptr;
    GroupBox* codePage_ = nullptr;
    GroupBox* alternateSize_ = nullptr;
    ComboBoxWithTable* ibmId_ = nullptr;
    CheckBox* showResponseTime_ = nullptr;
    CheckBox* dollar5B_ = nullptr;
    LineEdit* hllapiShort_ = nullptr;
    LineEdit* hllapiLong_ = nullptr;
    ComboBoxWithTable* host3270_ = nullptr;
    ComboBoxWithTable* host5250_ = nullptr;
    ComboBoxWithTable* pcCodePage_ = nullptr;
    CheckBox* alternateEnable_ = nullptr;
    LineEdit* alternateRows_ = nullptr;
    LineEdit* alternateCols_ = nullptr;

    // Display page.
    GroupBox* displayOptions_ = nullptr;
    GroupBox* cursorRuler_ = nullptr;
    GroupBox* cursor_ = nullptr;
    GroupBox* guiGroup_ = nullptr;
    CheckBox* reverseColors_ = nullptr;
    CheckBox* unscaled_ = nullptr;
    CheckBox* autowrap_ = nullptr;
    CheckBox* historyScrollBar_ = nullptr;
    RadioButton* rulerCrosshair_ = nullptr;
    RadioButton* rulerHorizontal_ = nullptr;
    RadioButton* rulerVertical_ = nullptr;
    CheckBox* rulerVisible_ = nullptr;
    RadioButton* cursorBlock_ = nullptr;
    RadioButton* cursorUnderline_ = nullptr;
    CheckBox* insChange_ = nullptr;
    CheckBox* cursorBlinks_ = nullptr;
    CheckBox* cursorVisible_ = nullptr;
    RadioButton* ctrlInterpret_ = nullptr;
    RadioButton* ctrlDisplay_ = nullptr;
    CheckBox* melvoroGui_ = nullptr;
    RadioButton* columns80_ = nullptr;
    RadioButton* columns132_ = nullptr;
    RadioButton* columnsOther_ = nullptr;
    LineEdit* otherColumns_ = nullptr;
    ComboBox* linesPerScreen_ = nullptr;
    CheckBox* limitFontSize_ = nullptr;
    RadioButton* smooth_ = nullptr;
    RadioButton* jump_ = nullptr;
    Label* speedLabel_ = nullptr;
    ComboBoxWithTable* scrollSpeed_ = nullptr;
    CheckBox* softFonts_ = nullptr;

    // Keyboard page.
    ComboBoxWithTable* capslock_ = nullptr;
    CheckBox* bsSendsDelete_ = nullptr;
    CheckBox* bsDeletes_ = nullptr;
    CheckBox* autoRepeat_ = nullptr;
    CheckBox* keyClick_ = nullptr;
    CheckBox* warningBell_ = nullptr;
    CheckBox* lockNumeric_ = nullptr;
    CheckBox* marginBell_ = nullptr;
    CheckBox* typeAhead_ = nullptr;
    CheckBox* autoReset_ = nullptr;
    CheckBox* numpadComma_ = nullptr;
    CheckBox* localEcho_ = nullptr;
    CheckBox* nonSnaWait_ = nullptr;
    CheckBox* vtKeyboard_ = nullptr;
    GroupBox* answerbackGroup_ = nullptr;
    LineEdit* answerback_ = nullptr;
    PushButton* conceal_ = nullptr;
    CheckBox* autoAnswerback_ = nullptr;
    bool concealed_ = false;
    QByteArray concealedText_;

    // Preferences page.
    RadioButton* autoConnect_ = nullptr;
    RadioButton* showConnect_ = nullptr;
    RadioButton* doNotConnect_ = nullptr;
    LineEdit* windowTitle_ = nullptr;
    ComboBoxWithTable* historySize_ = nullptr;
    CheckBox* saveSetup_ = nullptr;
    CheckBox* confirmSave_ = nullptr;
    CheckBox* saveWindowSize_ = nullptr;
    CheckBox* confirmDisconnect_ = nullptr;
    LineEdit* inactivity_ = nullptr;
    CheckBox* autoReconnect_ = nullptr;
    CheckBox* autoExit_ = nullptr;

    // Printer page.
    ComboBoxWithTable* printDevice_ = nullptr;
    PushButton* details_ = nullptr;
    CheckBox* useFormFeed_ = nullptr;
    CheckBox* lfCrlf_ = nullptr;
    CheckBox* graphicsAsText_ = nullptr;
    ComboBoxWithTable* printProgram_ = nullptr;
    CheckBox* bypassFilter_ = nullptr;
    Label* deviceNameLabel_ = nullptr;
    LineEdit* printFileName_ = nullptr;
    Label* fileCreationLabel_ = nullptr;
    RadioButton* append_ = nullptr;
    RadioButton* overwrite_ = nullptr;
    Label* screenConversionLabel_ = nullptr;
    ComboBoxWithTable* screenConversion_ = nullptr;
    Label* slaveConversionLabel_ = nullptr;
    ComboBoxWithTable* slaveConversion_ = nullptr;
    Label* delimiterLabel_ = nullptr;
    ComboBoxWithTable* jobDelimiter_ = nullptr;
    ComboBoxWithTable* closeDelay_ = nullptr;

    // Tab page.
    LineEdit* tabInterval_ = nullptr;
    TarminalTabs* ruler_ = nullptr;

    // Colors page.
    QLabel* sample_ = nullptr;
    CheckBox* enableUnderline_ = nullptr;
    CheckBox* enableBlink_ = nullptr;
    CheckBox* colorFrame_ = nullptr;
    CheckBox* ansi8Colors_ = nullptr;
    ComboBoxWithTable* colorMode_ = nullptr;
    CheckBox* columnSeparator_ = nullptr;
    ListBoxWithTable* attributes_ = nullptr;
    GroupBox* textColors_ = nullptr;
    GroupBox* backgroundColors_ = nullptr;
    QFrame* textSelection_ = nullptr;
    QFrame* backgroundSelection_ = nullptr;
    ColorFrame* selectedText_ = nullptr;
    ColorFrame* selectedBackground_ = nullptr;
    ColorFrame* textSwatches_[16] = {};
    ColorFrame* backgroundSwatches_[16] = {};

    // Every group of every page, in the order Tab visits them.
    QList<QWidget*> tabGroups_;
    int lastModel_ = 6;
    bool constructing_ = true;
    bool finished_ = false;
};

// ---- The exchange between the dialog and the settings store.

// The model of the checked model radio; 6 (VT 420-7) when none is checked.
int terminalModelFromRadios(const TerminalSetupForm* form);
// Brings the store up to date from the terminal, checks the stored model's radio, runs its
// layout and fills every page.
void loadTerminalSetupForm(TerminalSetupForm* form);
// Checks the texts first: one that does not fit its setting is refused with a message naming the
// field, and nothing is stored (false). Otherwise writes every page, the model first, and applies
// the values to the terminal.
bool storeTerminalSetupForm(TerminalSetupForm* form);
// On a change of model: the character set, autowrap and lines per screen that the new model
// expects. Does nothing while the dialog is being built.
void updateTerminalSetupVisibility(TerminalSetupForm* form);

// The ruler's markers from the engine's tab stops, and back: OK clears every stop first, so only
// the columns the ruler shows keep theirs.
void loadTerminalTabs(TerminalSetupForm* form);
void storeTerminalTabs(TerminalSetupForm* form);

// The colour modes of the Colors page.
const ParamTable<char>* colorModeList();

// The setup key that holds the terminal ID of a model.
int terminalIdSetupKey(int model);
// The page the dialog closed on, opened first next time; "" before the first closing.
QString terminalSetupRememberedPage();
// Runs the dialog modally as the main window's Terminal Setup form.
void installTerminalSetupForm();
