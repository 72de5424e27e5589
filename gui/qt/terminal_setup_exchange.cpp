// The values of the Terminal Setup dialog to and from the settings store.
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

#include "engine/color_table.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "display/window_layout.h"
#include "display/window_services.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/terminal_setup_form.h"
#include "gui/qt/terminal_setup_widgets.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"

namespace {

// Setup keys of the dialog's settings.
enum : int {
    kTerminalId = 2,
    k3270TerminalId = 3,
    k5250TerminalId = 4,
    kHpTerminalId = 5,
    kLabelsLine = 6,
    kApplicationCursorKeys = 7,
    kApplicationKeypad = 8,
    kKeypadUseNumlock = 9,
    kTerminalOnline = 11,
    kUdkLocked = 12,
    kNewLine = 13,
    kSmoothScroll = 15,
    kEnableBlink = 49,
    kEnableUnderline = 50,
    kSlaveConversion = 55,
    kScreenConversion = 56,
    kPrintLfAsCrlf = 57,
    kUseFormFeed = 58,
    kBypassPrintFilter = 59,
    kLpProgram = 60,
    kPrinterCloseDelay = 61,
    kPrintDevice = 68,
    kPrintFileAppend = 69,
    kPrintGraphicsAsText = 70,
    kJobDelimiter = 73,
    kColorMode = 88,
    kShowColumnMark = 175,
    kUseFrameColor = 212,
    kAnsi8Colors = 213,
    kAutowrap = 16,
    kReverseColors = 17,
    kUnscaledScreen = 18,
    kHistoryScrollbar = 19,
    kUnderlineCursor = 21,
    kBlinkCursor = 22,
    kVisibleCursor = 23,
    kVerticalCoupling = 24,
    kPageCoupling = 25,
    kShowControlCodes = 26,
    kUpsSet = 27,
    kNrcSet = 28,
    kScrollSpeed = 30,
    kStatusLine = 31,
    kBackspaceSendsDelete = 32,
    kAutoRepeat = 38,
    kKeyClick = 39,
    kLocalEcho = 41,
    kMarginBell = 42,
    kWarningBell = 43,
    kAutoAnswerback = 44,
    kConcealedAnswerback = 45,
    kDgTerminalId = 47,
    kExitOnSessionEnd = 51,
    kConfirmDisconnectInverted = 52,
    kUse8BitData = 53,
    kVtKeyboard = 72,
    kUse3270NewCode = 74,
    kHebrewDollar5B = 75,
    kDisplayGui = 77,
    kCapslockMode = 80,
    kLockNumericFields = 82,
    kCursorRuler = 83,
    kShowResponseTime = 84,
    kAnswerback = 89,
    kAlternateEnable = 93,
    kAlternateRows = 94,
    kAlternateCols = 95,
    kSoftFonts = 96,
    kTypeAhead = 98,
    kColumns = 101,
    kRows = 102,
    kAutoReconnect = 103,
    kFileOpenConnection = 104,
    kOnExitSave = 105,
    kOnExitConfirmSave = 106,
    kOnExitSaveWindowSize = 107,
    k3270CharacterSet = 110,
    k5250CodePage = 114,
    kHistoryBufferSize = 117,
    kBackspaceDeletes = 118,
    kHllapiLongName = 121,
    kWindowTitle = 122,
    kPcCodePage = 123,
    kEightBitControls = 124,
    kHpAnswerback = 149,
    kNumpadComma = 150,
    kNonSnaWait = 172,
    kInactivityTimeout = 178,
    kAutomaticReset = 180,
    kChangeInsertCursor = 185,
    kUtf8 = 189,
    kLimitFontSize = 192,
    kCrAsCrlf = 215,
    kIbm3151TerminalId = 218,
};

constexpr int kHpModel = 30;
// Host character sets of 3270 sessions; a stored 0 or less means the first US one.
constexpr int kDefault3270CharacterSet = 37;
constexpr int kColumnsMin = 1;
constexpr int kColumnsMax = 200;

const ParamTable<char> kHost3270[] = {
    {"Cyrillic", 880},   {"Danish", 277},    {"English (UK)", 285},
    {"English (USA)", 37}, {"Finnish", 278}, {"French", 297},
    {"German", 273},     {"Greek", 423},     {"Icelandic", 871},
    {"Italian", 280},    {"Spanish", 284},   {"Swiss", 500},
    {"Turkish", 1026},   {"Latin-1/Open System", 1047},
    {"274", 274},        {"870", 870},       {"875", 875},
    {"924", 924},        {"1025", 1025},     {"1112", 1112},
    {"1122", 1122},      {"1123", 1123},     {"1140", 1140},
    {"1141", 1141},      {"1142", 1142},     {"1143", 1143},
    {"1144", 1144},      {"1145", 1145},     {"1146", 1146},
    {"1147", 1147},      {"1148", 1148},     {"1149", 1149},
    {"1153", 1153},      {"1154", 1154},     {"1155", 1155},
    {"1156", 1156},      {"1157", 1157},     {"1158", 1158},
    {"1166", 1166},      {nullptr, 0},
};
const ParamTable<char> kHost3270Hebrew[] = {
    {"Old Code", 0}, {"New Code", 1}, {"Bulletin Code", 2}, {nullptr, 0}};
const ParamTable<char> kScrollSpeeds[] = {
    {"Unlimited", 0}, {"Page", 1}, {"1", 2},  {"2", 3},   {"4", 4}, {"8", 5},
    {"16", 6},        {"32", 7},   {"64", 8}, {"128", 9}, {nullptr, 0}};
const ParamTable<char> kCapslockModes[] = {
    {"Caps (Unix)", 1}, {"Shift", 2}, {"Reverse (Win)", 0}, {nullptr, 0}};
const ParamTable<char> kHistorySizes[] = {
    {"0", 0},          {"50K", 1},           {"100K", 2},          {"200K", 3},
    {"300K", 4},       {"400K", 5},          {"500K", 6},          {"750K", 7},
    {"1000K  (1.0MB)", 8}, {"2500K  (2.5MB)", 9}, {"5000K  (5.0MB)", 10}, {nullptr, 0}};

const ParamTable<char> kPrintPrograms[] = {{"lp", 1}, {"lpr", 0}, {nullptr, 0}};
const ParamTable<char> kCloseDelays[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                         {"4", 4}, {"5", 5}, {nullptr, 0}};
constexpr int kDeviceName = 2;

// "None" (-1), then the control bytes 0 to 31 as "0x%02X".
const ParamTable<char>* jobDelimiters() {
    static char names[32][5];
    static ParamTable<char> table[34];
    if (!table[0].name) {
        table[0] = {"None", -1};
        for (int byte = 0; byte < 32; ++byte) {
            std::snprintf(names[byte], sizeof names[byte], "0x%02X", byte);
            table[byte + 1] = {names[byte], byte};
        }
        table[33] = {nullptr, 0};
    }
    return table;
}

bool hebrewEdition() { return get_edition_code() == 0; }

void loadCheck(QAbstractButton* box, int key) { box->setChecked(is_setup_value_on(key)); }

void storeCheck(const QAbstractButton* box, int key) {
    update_setup_value_bool(key, box->isChecked());
}

// A decimal number; 0 for a text that is none.
int numberOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString settingText(int key) { return QString::fromUtf8(get_setup_string(key)); }

// The message when a text does not fit its setting; false then.
bool fits(const QString& text, int key, const char* field) {
    if (text.toUtf8().size() <= setup_string_limit(key))
        return true;
    const QString message = ::tr("The text of \"%1\" is too long: at most %2 bytes fit.")
                                .arg(::tr(field))
                                .arg(setup_string_limit(key));
    notice_box(message.toUtf8().constData());
    return false;
}

}  // namespace

int terminalIdSetupKey(int model) {
    switch (model) {
        case 10: return kDgTerminalId;
        case 18: case 19: return k3270TerminalId;
        case 20: case 21: return k5250TerminalId;
        case kHpModel: return kHpTerminalId;
        case 32: return kIbm3151TerminalId;
        default: return kTerminalId;
    }
}

int terminalModelFromRadios(const TerminalSetupForm* form) {
    const QAbstractButton* checked = form->models_->checkedButton();
    if (!checked)
        return 6;
    const QByteArray name = checked->objectName().toLatin1();
    const int code = _get_param_exact_code(name.constData(), terminalModelTable);
    return code < 0 ? 6 : code;
}

void loadTerminalSetupForm(TerminalSetupForm* f) {
    collect_setup_values();
    const int stored = get_setup_value(SK_EMULATION_TYPE);
    f->lastModel_ = stored;
    const int model = stored < 0 || stored > 35 ? 6 : stored;
    const QByteArray radio = terminalModelName(model).toLatin1();
    if (auto* button = f->findChild<QAbstractButton*>(QString::fromLatin1(radio)))
        button->setChecked(true);
    f->runClassHandler(model, true);

    // General page.
    f->nrcSet_->fill(setup_option_list(options_national_sets), get_setup_value(kNrcSet));
    f->upsSet_->fill(setup_option_list(options_charsets), get_setup_value(kUpsSet));
    f->eightBitControls_->fill(setup_option_list(options_8bit_controls),
                               get_setup_value(kEightBitControls));
    loadCheck(f->utf8_, kUtf8);
    loadCheck(f->online_, kTerminalOnline);
    loadCheck(f->newLine_, kNewLine);
    loadCheck(f->crCrlf_, kCrAsCrlf);
    loadCheck(f->eightBitData_, kUse8BitData);
    loadCheck(f->udkLocked_, kUdkLocked);
    (is_setup_value_on(kApplicationCursorKeys) ? f->cursorApplication_ : f->cursorNormal_)
        ->setChecked(true);
    (is_setup_value_on(kApplicationKeypad) ? f->keypadApplication_ : f->keypadNumeric_)
        ->setChecked(true);
    loadCheck(f->useNumlock_, kKeypadUseNumlock);
    loadCheck(f->verticalCoupling_, kVerticalCoupling);
    loadCheck(f->pageCoupling_, kPageCoupling);
    f->statusLine_->fill(setup_option_list(options_status_line), get_setup_value(kStatusLine));
    loadCheck(f->labelsLine_, kLabelsLine);
    const ParamTable<char>* ids = nullptr;
    get_terminal_id_info(model, &ids, nullptr);
    // The stored ID, not the one the model would offer, so that an ID the list lacks is kept.
    const int id = get_setup_value(terminalIdSetupKey(model));
    f->terminalId_->fill(ids, id);
    f->ibmId_->fill(ids, id);
    loadCheck(f->showResponseTime_, kShowResponseTime);
    const int slot = sys_get_session_index();
    f->hllapiShort_->setText(slot >= 0 && slot < 26 ? QString(QChar('A' + slot)) : QString());
    f->hllapiLong_->setText(settingText(kHllapiLongName));
    if (hebrewEdition()) {
        loadCheck(f->dollar5B_, kHebrewDollar5B);
        f->host3270_->fill(kHost3270Hebrew, get_setup_value(kUse3270NewCode));
    } else {
        const int set = get_setup_value(k3270CharacterSet);
        f->host3270_->fill(kHost3270, set <= 0 ? kDefault3270CharacterSet : set);
    }
    f->host5250_->fill(setup_option_list(options_host_ccsid), get_setup_value(k5250CodePage));
    f->pcCodePage_->fill(setup_option_list(options_charsets), get_setup_value(kPcCodePage));
    loadCheck(f->alternateEnable_, kAlternateEnable);
    f->alternateRows_->setInt(get_setup_value(kAlternateRows));
    f->alternateCols_->setInt(get_setup_value(kAlternateCols));

    // Display page.
    const int ruler = get_setup_value(kCursorRuler);
    f->rulerVisible_->setChecked((ruler & 4) != 0);
    if (ruler == 2 || ruler == 6)
        f->rulerVertical_->setChecked(true);
    else if (ruler == 1 || ruler == 5)
        f->rulerHorizontal_->setChecked(true);
    else
        f->rulerCrosshair_->setChecked(true);
    (is_setup_value_on(kUnderlineCursor) ? f->cursorUnderline_ : f->cursorBlock_)
        ->setChecked(true);
    loadCheck(f->insChange_, kChangeInsertCursor);
    loadCheck(f->cursorBlinks_, kBlinkCursor);
    loadCheck(f->cursorVisible_, kVisibleCursor);
    loadCheck(f->melvoroGui_, SK_DISPLAY_DORVANE);
    loadCheck(f->reverseColors_, kReverseColors);
    loadCheck(f->unscaled_, kUnscaledScreen);
    loadCheck(f->autowrap_, kAutowrap);
    loadCheck(f->historyScrollBar_, kHistoryScrollbar);
    (is_setup_value_on(kShowControlCodes) ? f->ctrlDisplay_ : f->ctrlInterpret_)->setChecked(true);
    const int columns = get_setup_value(kColumns);
    (columns == 80 ? f->columns80_ : columns == 132 ? f->columns132_ : f->columnsOther_)
        ->setChecked(true);
    f->otherColumns_->setInt(columns);
    f->linesPerScreen_->setInt(get_setup_value(kRows));
    loadCheck(f->limitFontSize_, kLimitFontSize);
    (is_setup_value_on(kSmoothScroll) ? f->smooth_ : f->jump_)->setChecked(true);
    f->scrollSpeed_->fill(kScrollSpeeds, get_setup_value(kScrollSpeed));
    loadCheck(f->softFonts_, kSoftFonts);

    // Keyboard page.
    f->capslock_->fill(kCapslockModes, get_setup_value(kCapslockMode));
    loadCheck(f->bsSendsDelete_, kBackspaceSendsDelete);
    loadCheck(f->bsDeletes_, kBackspaceDeletes);
    loadCheck(f->autoRepeat_, kAutoRepeat);
    loadCheck(f->keyClick_, kKeyClick);
    loadCheck(f->warningBell_, kWarningBell);
    f->lockNumeric_->setChecked(get_setup_value(kLockNumericFields) != 0);
    loadCheck(f->marginBell_, kMarginBell);
    loadCheck(f->typeAhead_, kTypeAhead);
    loadCheck(f->autoReset_, kAutomaticReset);
    loadCheck(f->numpadComma_, kNumpadComma);
    loadCheck(f->localEcho_, kLocalEcho);
    loadCheck(f->nonSnaWait_, kNonSnaWait);
    loadCheck(f->vtKeyboard_, kVtKeyboard);
    f->answerback_->setText(settingText(model == kHpModel ? kHpAnswerback : kAnswerback));
    if (is_setup_value_on(kConcealedAnswerback))
        f->slotConcealMsgTxt();
    loadCheck(f->autoAnswerback_, kAutoAnswerback);

    // Printer page.
    f->printDevice_->fill(setup_option_list(options_print_destination),
                          get_setup_value(kPrintDevice));
    loadCheck(f->useFormFeed_, kUseFormFeed);
    f->printProgram_->fill(kPrintPrograms, get_setup_value(kLpProgram));
    loadCheck(f->bypassFilter_, kBypassPrintFilter);
    loadCheck(f->lfCrlf_, kPrintLfAsCrlf);
    loadCheck(f->graphicsAsText_, kPrintGraphicsAsText);
    // A new setup keeps the field's first text until a name is stored.
    if (*get_setup_string(SK_PRINT_FILE_NAME))
        f->printFileName_->setText(settingText(SK_PRINT_FILE_NAME));
    (is_setup_value_on(kPrintFileAppend) ? f->append_ : f->overwrite_)->setChecked(true);
    f->screenConversion_->fill(setup_option_list(options_print_conversion),
                               get_setup_value(kScreenConversion));
    f->slaveConversion_->fill(setup_option_list(options_print_conversion),
                              get_setup_value(kSlaveConversion));
    f->jobDelimiter_->fill(jobDelimiters(), get_setup_value(kJobDelimiter));
    f->closeDelay_->fill(kCloseDelays, get_setup_value(kPrinterCloseDelay));

    // Colors page; the attribute list follows the model.
    loadCheck(f->enableUnderline_, kEnableUnderline);
    loadCheck(f->enableBlink_, kEnableBlink);
    f->colorMode_->fill(colorModeList(), get_setup_value(kColorMode));
    loadCheck(f->colorFrame_, kUseFrameColor);
    loadCheck(f->ansi8Colors_, kAnsi8Colors);
    loadCheck(f->columnSeparator_, kShowColumnMark);

    loadTerminalTabs(f);

    // Preferences page.
    const int open = get_setup_value(kFileOpenConnection);
    (open == 1 ? f->autoConnect_ : open == 2 ? f->showConnect_ : f->doNotConnect_)
        ->setChecked(true);
    f->windowTitle_->setText(settingText(kWindowTitle));
    f->historySize_->fill(kHistorySizes, get_setup_value(kHistoryBufferSize));
    loadCheck(f->saveSetup_, kOnExitSave);
    loadCheck(f->confirmSave_, kOnExitConfirmSave);
    loadCheck(f->saveWindowSize_, kOnExitSaveWindowSize);
    f->confirmDisconnect_->setChecked(is_setup_value_off(kConfirmDisconnectInverted));
    f->inactivity_->setInt(get_setup_value(kInactivityTimeout));
    loadCheck(f->autoReconnect_, kAutoReconnect);
    loadCheck(f->autoExit_, kExitOnSessionEnd);

    f->slotUpdate8bitDialogItems();
    f->slotUpdateScrollingItems();
    f->slotCbPrintDeviceChanged();
}

bool storeTerminalSetupForm(TerminalSetupForm* f) {
    const int model = terminalModelFromRadios(f);
    const QString answerback = f->answerback_->text();
    if (!fits(f->hllapiLong_->text(), kHllapiLongName, "Long") ||
        (!f->concealed_ && !fits(answerback, kAnswerback, "Answerback Message")) ||
        !fits(f->printFileName_->text(), SK_PRINT_FILE_NAME,
              f->printDevice_->currentCode() == kDeviceName ? "Device Name" : "File Name"))
        return false;

    set_setup_value(SK_EMULATION_TYPE, model);

    // General page.
    set_setup_value(kNrcSet, f->nrcSet_->codeToStore());
    set_setup_value(kUpsSet, f->upsSet_->codeToStore());
    set_setup_value(kEightBitControls, f->eightBitControls_->codeToStore());
    storeCheck(f->utf8_, kUtf8);
    storeCheck(f->online_, kTerminalOnline);
    storeCheck(f->newLine_, kNewLine);
    storeCheck(f->crCrlf_, kCrAsCrlf);
    storeCheck(f->eightBitData_, kUse8BitData);
    storeCheck(f->udkLocked_, kUdkLocked);
    storeCheck(f->cursorApplication_, kApplicationCursorKeys);
    storeCheck(f->keypadApplication_, kApplicationKeypad);
    storeCheck(f->useNumlock_, kKeypadUseNumlock);
    storeCheck(f->verticalCoupling_, kVerticalCoupling);
    storeCheck(f->pageCoupling_, kPageCoupling);
    set_setup_value(kStatusLine, f->statusLine_->codeToStore());
    storeCheck(f->labelsLine_, kLabelsLine);
    const ComboBoxWithTable* ids = model >= 18 && model <= 21 ? f->ibmId_ : f->terminalId_;
    set_setup_value(terminalIdSetupKey(model), ids->codeToStore());
    storeCheck(f->showResponseTime_, kShowResponseTime);
    set_setup_string_qs(kHllapiLongName, f->hllapiLong_->text());
    if (hebrewEdition()) {
        storeCheck(f->dollar5B_, kHebrewDollar5B);
        const int code = f->host3270_->codeToStore();
        set_setup_value(kUse3270NewCode, code);
        if (get_term_mode(TM_3270_NEW_CODE) != code) {
            sys_set_scrollbar_mode(code);
            set_setup_modified(true);
        }
    } else {
        set_setup_value(k3270CharacterSet, f->host3270_->codeToStore());
    }
    set_setup_value(k5250CodePage, f->host5250_->codeToStore());
    set_setup_value(kPcCodePage, f->pcCodePage_->codeToStore());
    storeCheck(f->alternateEnable_, kAlternateEnable);
    set_setup_value(kAlternateRows, numberOf(f->alternateRows_->text()));
    set_setup_value(kAlternateCols, numberOf(f->alternateCols_->text()));

    // Display page.
    const int ruler = f->rulerVertical_->isChecked() ? 2 : f->rulerHorizontal_->isChecked() ? 1 : 0;
    set_setup_value(kCursorRuler, ruler + (f->rulerVisible_->isChecked() ? 4 : 0));
    storeCheck(f->cursorUnderline_, kUnderlineCursor);
    storeCheck(f->insChange_, kChangeInsertCursor);
    storeCheck(f->cursorBlinks_, kBlinkCursor);
    storeCheck(f->cursorVisible_, kVisibleCursor);
    storeCheck(f->melvoroGui_, SK_DISPLAY_DORVANE);
    storeCheck(f->reverseColors_, kReverseColors);
    storeCheck(f->unscaled_, kUnscaledScreen);
    storeCheck(f->autowrap_, kAutowrap);
    storeCheck(f->historyScrollBar_, kHistoryScrollbar);
    storeCheck(f->ctrlDisplay_, kShowControlCodes);
    int columns = 80;
    if (f->columns132_->isChecked())
        columns = 132;
    else if (!f->columns80_->isChecked())
        columns = std::clamp(numberOf(f->otherColumns_->text()), kColumnsMin, kColumnsMax);
    set_setup_value(kColumns, columns);
    const int stride = get_line_stride();
    const int bufferLines = stride > 0 ? get_cell_count() / stride : 0;
    set_setup_value(kRows, std::clamp(numberOf(f->linesPerScreen_->currentText()), 1,
                                      std::max(1, bufferLines - 2)));
    storeCheck(f->limitFontSize_, kLimitFontSize);
    storeCheck(f->smooth_, kSmoothScroll);
    set_setup_value(kScrollSpeed, f->scrollSpeed_->codeToStore());
    storeCheck(f->softFonts_, kSoftFonts);

    // Keyboard page.
    set_setup_value(kCapslockMode, f->capslock_->codeToStore());
    storeCheck(f->bsSendsDelete_, kBackspaceSendsDelete);
    storeCheck(f->bsDeletes_, kBackspaceDeletes);
    storeCheck(f->autoRepeat_, kAutoRepeat);
    storeCheck(f->keyClick_, kKeyClick);
    storeCheck(f->warningBell_, kWarningBell);
    set_setup_value(kLockNumericFields, f->lockNumeric_->isChecked() ? 1 : 0);
    storeCheck(f->marginBell_, kMarginBell);
    storeCheck(f->typeAhead_, kTypeAhead);
    storeCheck(f->autoReset_, kAutomaticReset);
    storeCheck(f->numpadComma_, kNumpadComma);
    storeCheck(f->localEcho_, kLocalEcho);
    storeCheck(f->nonSnaWait_, kNonSnaWait);
    storeCheck(f->vtKeyboard_, kVtKeyboard);
    set_setup_value(kConcealedAnswerback, f->concealed_ ? 1 : 0);
    const int messageKey = model == kHpModel ? kHpAnswerback : kAnswerback;
    if (f->concealed_)
        set_setup_string(messageKey, f->concealedText_.constData());
    else
        set_setup_string_qs(messageKey, answerback);
    storeCheck(f->autoAnswerback_, kAutoAnswerback);

    // Printer page.
    set_setup_value(kPrintDevice, f->printDevice_->codeToStore());
    storeCheck(f->useFormFeed_, kUseFormFeed);
    set_setup_value(kLpProgram, f->printProgram_->codeToStore());
    storeCheck(f->bypassFilter_, kBypassPrintFilter);
    storeCheck(f->lfCrlf_, kPrintLfAsCrlf);
    storeCheck(f->graphicsAsText_, kPrintGraphicsAsText);
    set_setup_string_qs(SK_PRINT_FILE_NAME, f->printFileName_->text());
    storeCheck(f->append_, kPrintFileAppend);
    set_setup_value(kScreenConversion, f->screenConversion_->codeToStore());
    set_setup_value(kSlaveConversion, f->slaveConversion_->codeToStore());
    set_setup_value(kJobDelimiter, f->jobDelimiter_->codeToStore());
    set_setup_value(kPrinterCloseDelay, f->closeDelay_->codeToStore());

    // Colors page: the options, then the colours edited live.
    storeCheck(f->enableUnderline_, kEnableUnderline);
    storeCheck(f->enableBlink_, kEnableBlink);
    set_setup_value(kColorMode, f->colorMode_->codeToStore());
    storeCheck(f->colorFrame_, kUseFrameColor);
    storeCheck(f->ansi8Colors_, kAnsi8Colors);
    storeCheck(f->columnSeparator_, kShowColumnMark);
    color_dialog_accept();

    // Preferences page.
    set_setup_value(kFileOpenConnection,
                    f->autoConnect_->isChecked() ? 1 : f->showConnect_->isChecked() ? 2 : 0);
    set_setup_string_qs(kWindowTitle, f->windowTitle_->text());
    set_setup_value(kHistoryBufferSize, f->historySize_->codeToStore());
    storeCheck(f->saveSetup_, kOnExitSave);
    storeCheck(f->confirmSave_, kOnExitConfirmSave);
    storeCheck(f->saveWindowSize_, kOnExitSaveWindowSize);
    update_setup_value_bool(kConfirmDisconnectInverted, !f->confirmDisconnect_->isChecked());
    set_setup_value(kInactivityTimeout, numberOf(f->inactivity_->text()));
    storeCheck(f->autoReconnect_, kAutoReconnect);
    storeCheck(f->autoExit_, kExitOnSessionEnd);

    apply_all_setup_values();
    return true;
}

void updateTerminalSetupVisibility(TerminalSetupForm* f) {
    if (f->constructing_)
        return;
    const int model = terminalModelFromRadios(f);
    int set = f->upsSet_->codeToStore();
    int autowrap = f->autowrap_->isChecked() ? 1 : 0;
    int rows = numberOf(f->linesPerScreen_->currentText());
    if (compare_emulation_types(model, f->lastModel_, &set, &autowrap, &rows)) {
        if (set != f->upsSet_->codeToStore())
            f->upsSet_->fill(setup_option_list(options_charsets), set);
        f->autowrap_->setChecked(autowrap != 0);
        f->linesPerScreen_->setInt(rows);
        f->slotUpdate8bitDialogItems();
    }
    f->lastModel_ = model;
}

void loadTerminalTabs(TerminalSetupForm* f) {
    f->slotClearAll();
    for (int column = 1; column <= TarminalTabs::kColumns; ++column)
        if (is_tab_stop(column))
            f->ruler_->marker(column - 1)->setStop(true);
}

void storeTerminalTabs(TerminalSetupForm* f) {
    clear_all_tabs();
    for (int column = 1; column <= TarminalTabs::kColumns; ++column)
        set_tab_stop(column, f->ruler_->marker(column - 1)->isStop() ? 1 : 0);
}
