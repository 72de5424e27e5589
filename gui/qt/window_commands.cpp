// The main window's commands that do more than post a number: the setup, keyboard, Tap Deck,
// copy-to-file and script files, printer setup, terminal setup and fonts, connect and
// disconnect, the transfer commands and the File Transfer Status window, and the one-line input.
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QTimer>

#include <algorithm>

#include "comm/session.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "display/transfer_front_end.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "emulations/ansi_actions.h"
#include "engine/engine_hooks.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/dialogs.h"
#include "gui/qt/forms.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "gui/qt/terminal_window.h"
#include "gui/qt/transfer_forms.h"
#include "settings/message_box.h"
#include "comm/comm_hooks.h"
#include "gui/qt/widgets.h"
#include "settings/file_utils.h"
#include "settings/initial_values.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "msl/script_recording.h"
#include "settings/setup_file.h"

namespace {

// ---- Data.

constexpr const char* kSetupFilter = "Terminal Setup Files";
constexpr const char* kSetupPattern = "*.mvs";
constexpr const char* kKeyboardFilter = "Keyboard Files";
constexpr const char* kKeyboardPattern = "*.kbd";
constexpr const char* kTapdeckFilter = "Tap Deck Files";
constexpr const char* kTapdeckPattern = "*.pad";
constexpr const char* kScriptFilter = "Script Files";
constexpr const char* kScriptPattern = "*.msl";
constexpr const char* kAllFilter = "All Files";
constexpr const char* kAllPattern = "*";

constexpr const char* kProductTitle = "Melvoro Sarvella";
constexpr const char* kDisconnectQuestion = "Do you want to close this session?";
constexpr const char* kNo5250Transfer =
    "No file transfer capability is available when using Melvoro 5250 emulation";

constexpr int kScriptFileMode = 3;
constexpr int kSetupPrinterName = 91;
constexpr Term_Mode_Type kModeSaveAfterDialogs = 301;
constexpr Term_Mode_Type kModeTapdeckShown = 124;
constexpr Term_Mode_Type kModeHebrewCodePage = TM_3270_NEW_CODE;
constexpr Term_Mode_Type kModeEmulationClass = TM_EMULATION_CLASS;
constexpr int kClassDataGeneral = 4;

// Asks for a file; empty when cancelled.
std::string chooseFile(FormId id, const char* caption, const char* filter, const char* pattern) {
    // The form writes its answer into the request, so the chosen path comes back in request.text.
    // The filter's name is translated here, its pattern is not. The path is handed on in the local
    // 8-bit encoding, and callers need test only for an empty string, which covers both a
    // cancelled form and an empty entry.
    FormRequest request;
    request.caption = caption;
    request.filterName = tr(filter);
    request.filterPattern = pattern;
    if (!runForm(id, request) || request.text.isEmpty())
        return std::string();
    return request.text.toLocal8Bit().toStdString();
}

bool saveAfterDialogsWanted() { return is_term_mode_on(kModeSaveAfterDialogs); }

// Writes over the current setup file without a question, and only when both hold: the mode asks
// for saving after dialogs and the setup has changed. An unchanged setup causes no write.
void saveSetupIfWanted() {
    if (saveAfterDialogsWanted() && is_setup_modified())
        save_setup_file(get_setup_file_name());
}

// The path is first turned into a single word of a run line, and an empty word means that nothing
// is run.
void runQuotedScript(const std::string& path) {
    const std::string word = run_line_word(path.c_str());
    if (!word.empty())
        hook::script_run_file(word.c_str(), kScriptFileMode, nullptr, nullptr);
}

// An empty result means that no name could be formed, and callers then write nothing. They keep an
// empty path away from this function, so that a cancelled choice cannot turn into a file named by
// the extension alone.
std::string withExtension(const std::string& path, const char* extension) {
    char named[4096];
    if (!add_default_extension(path.c_str(), named, extension))
        return std::string();
    return named;
}

}  // namespace

// ---- The one-line input.

class InputLineForm : public ModalDialog {
public:
    // The group box is the parent of the line, so it has to be initialized first, which the order
    // of the members at the end of the class ensures. The line's rectangle therefore counts from
    // the group box, not from the dialog. Corners are inclusive: (10,10) to (319,59) is 310 by 50
    // pixels.
    explicit InputLineForm(QWidget* parent)
        : ModalDialog(parent, QSize(324, 105), nullptr),
          group(new QGroupBox(this)),
          line(new QLineEdit(group)) {
        group->setGeometry(QRect(QPoint(10, 10), QPoint(319, 59)));
        line->setGeometry(QRect(QPoint(10, 20), QPoint(299, 41)));
        auto* cancel = new QPushButton(::tr("Cancel"), this);
        cancel->setGeometry(QRect(QPoint(170, 70), QPoint(230, 99)));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        auto* ok = new QPushButton(::tr("OK"), this);
        ok->setGeometry(QRect(QPoint(90, 70), QPoint(150, 99)));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }

    void setup(const char* prompt, const char* caption, int maxLength) {
        setTitle(caption);
        group->setTitle(::tr(prompt));
        // This limit counts UTF-16 units, while the callers' buffers count bytes. With maxLength
        // 10 a user can type ten Hebrew letters, which take 20 bytes in UTF-8; the buffer of 11
        // bytes then receives five of them and the terminator.
        line->setMaxLength(maxLength);
    }

    QGroupBox* group;
    QLineEdit* line;
};

// Every one-line question (the System Request's text, the print header, a script's input and
// password lines, a function button's label) passes here. With nobody at the screen it is
// answered as cancelled: the box would hold every other client of the EHLLAPI server.
int askInputLine(const void*, const char* caption, const char* prompt, char* result,
                 int maxLength) {
    Melvoro* window = sys_get_main_window();
    // Each path that returns 0 leaves the result buffer as the caller passed it, so its content
    // counts only after a return of 1. The password question below differs: it empties the buffer
    // first.
    if (!result || maxLength < 0 || window_unattended())
        return 0;
    InputLineForm form(window);
    form.setObjectName("InputLineForm");
    form.setup(prompt, caption, maxLength);
    if (form.exec() != QDialog::Accepted)
        return 0;
    // The buffer holds maxLength bytes and the terminator; a longer UTF-8 form is cut between
    // characters.
    qstringToBuffer(result, static_cast<std::size_t>(maxLength) + 1, form.line->text());
    return 1;
}

int askPasswordLine(const char* caption, const char* prompt, char* result, int maxLength) {
    if (!result || maxLength < 0)
        return 0;
    // Emptied before the unattended test and the dialog, so that a refused or cancelled question
    // leaves an empty password rather than old buffer content. This needs room for one byte even
    // when maxLength is 0.
    result[0] = 0;
    if (window_unattended())
        return 0;
    InputLineForm form(sys_get_main_window());
    form.setObjectName("InputPasswordForm");
    form.setup(prompt, caption, maxLength);
    form.line->setEchoMode(QLineEdit::Password);
    if (form.exec() != QDialog::Accepted)
        return 0;
    qstringToBuffer(result, static_cast<std::size_t>(maxLength) + 1, form.line->text());
    // The dialog's own copy of the text goes with it; the line is cleared first.
    form.line->clear();
    return 1;
}

// ---- Setup files.

bool Melvoro::saveChangedSetupFirst() {
    // True tells the caller that it may go on and replace the settings. An unchanged setup gives
    // true without a question, Yes gives the outcome of the save, No gives true with the changes
    // unsaved, and any other answer gives false.
    if (!is_setup_modified())
        return true;
    const std::string question = trFillIn(
        "The terminal setup has changed. Save settings (file %s)?", get_setup_file_name(), "");
    switch (ask_yes_no(question.c_str(), true)) {
        case IDYES:
            // A failed save has shown its message; nothing that would lose the changes follows.
            return save_setup_file(get_setup_file_name());
        case IDNO:
            return true;
        default:
            return false;
    }
}

// The question has to come before the reset, because afterwards the changed settings are no longer
// there to be saved. Menus and window are brought up to date last, since they follow the new
// settings.
void Melvoro::slotFileNewTerminalSetup() {
    if (!saveChangedSetupFirst())
        return;
    reset_setup_to_defaults();
    refreshMenus();
    updateForEmulation();
}

void Melvoro::slotFileOpenTerminalSetup() {
    // The changes are dealt with before the file is chosen. A user who answers Yes and then
    // cancels the file choice has therefore saved the current setup and keeps working with it.
    if (!saveChangedSetupFirst())
        return;
    const std::string path = chooseFile(FormId::OpenFile, "Open File", kSetupFilter, kSetupPattern);
    if (path.empty())
        return;
    load_setup_file(path.c_str(), 0);
    // The repaint runs between the start and end calls of the display bracket. The two calls
    // belong together, so an early return added between them would leave the bracket open.
    sys_display_start_put_text();
    refresh_screen();
    sys_display_end_put_text();
    refreshMenus();
    updateForEmulation();
}

void Melvoro::slotFileSaveTerminalSetup() { save_setup_file(get_setup_file_name()); }

void Melvoro::slotFileSaveAs() {
    const std::string path =
        chooseFile(FormId::SaveFile, "Save File As", kSetupFilter, kSetupPattern);
    if (!path.empty())
        save_setup_file(path.c_str());
}

// ---- Keyboard and Tap Deck files.

void Melvoro::slotOpenKeyboardFile() {
    const std::string path =
        chooseFile(FormId::OpenFile, "Open Keyboard File", kKeyboardFilter, kKeyboardPattern);
    // Both tests must precede the reset of the key table: a cancelled choice or a name that does
    // not exist then leaves the present keyboard mapping untouched.
    if (path.empty() || !file_exists(path.c_str()))
        return;
    // The file runs on a table that was just reset, so keys it does not mention do not keep
    // assignments from the mapping used before.
    kbd_reset_key_table(get_keyboard());
    // A file the save menu may write again: one that stops is not saved over.
    run_saved_script_file(path.c_str(), RELOAD_KEYBOARD_FILE);
}

void Melvoro::slotSaveKeyboardFile() {
    const std::string path =
        chooseFile(FormId::SaveFile, "Save Keyboard File", kKeyboardFilter, kKeyboardPattern);
    const std::string named = path.empty() ? path : withExtension(path, ".kbd");
    if (!named.empty())
        kbd_save_keyboard_file(get_keyboard(), named.c_str());
}

void Melvoro::slotOpenTapdeckFile() {
    const std::string path =
        chooseFile(FormId::OpenFile, "Open Tap Deck File", kTapdeckFilter, kTapdeckPattern);
    if (path.empty() || !file_exists(path.c_str()))
        return;
    // The bracket spans the whole run of the file, so what the script draws falls inside one
    // display update. Unlike the keyboard file, nothing is reset here beforehand.
    sys_display_start_put_text();
    run_saved_script_file(path.c_str(), RELOAD_TAPDECK_FILE);
    sys_display_end_put_text();
}

void Melvoro::slotSaveTapdeckFile() {
    const std::string path =
        chooseFile(FormId::SaveFile, "Save Tap Deck File", kTapdeckFilter, kTapdeckPattern);
    const std::string named = path.empty() ? path : withExtension(path, "pad");
    if (!named.empty())
        hook::func_write_file(named.c_str(), 1);
}

void Melvoro::slotEditCopyToFile() {
    const std::string path = chooseFile(FormId::SaveFile, "Copy To File", kAllFilter, kAllPattern);
    if (!path.empty())
        hook::sel_copy_to_file(path.c_str());
}

// ---- Printing.

void Melvoro::slotPrintScreen() {
    // Ignored while the printer is being painted on, so a second print cannot start in the middle
    // of a running one. Without a printer object nothing can be painting, and the command goes
    // out.
    if (!printer_ || !printer_->paintingActive())
        hook::main_window_command(nullptr, CMD_PRINT_SCREEN);
}

void Melvoro::slotFilePrintSetup() { printerSetup(true); }

// True means that a printer dialog has been accepted at some time, not necessarily this one:
// cancelling a forced dialog after an earlier accepted one still returns true. While a print is
// running the answer is false and no dialog appears. Without force, one accepted dialog is enough
// for later calls.
bool Melvoro::printerSetup(bool force) {
    if (printer_ && printer_->paintingActive())
        return false;
    if (!force && printerSetUp_)
        return true;
    usePrinterOfTheSetup();
    FormRequest request;
    // The form only borrows the printer, which printer_ goes on owning. The call before this one
    // is what makes a printer object available to lend.
    request.printer = printer_.get();
    if (runForm(FormId::PrintDialog, request)) {
        const QString chosen = printer_->printerName();
        // The setup counts as changed only when the name differs from the stored one, so accepting
        // the dialog with the same printer does not lead to a question about saving later.
        if (chosen != QString::fromUtf8(get_setup_string(kSetupPrinterName))) {
            set_setup_string_qs(kSetupPrinterName, chosen);
            set_setup_modified(true);
        }
        printerSetUp_ = true;
    }
    return printerSetUp_;
}

// The counterpart of printerSetup for printing without asking. It leaves printerSetUp_ alone, so a
// later printerSetup(false) still shows its dialog if none was accepted before. The result is
// false while a print is running or when no valid printer can be had.
bool Melvoro::printerWithoutDialog() {
    if (printer_ && printer_->paintingActive())
        return false;
    if (printerSetUp_ && printer_)
        return true;
    usePrinterOfTheSetup();
    return printer_ && printer_->isValid();
}

// The printer the setup names, else the one chosen before, else the system's default.
void Melvoro::usePrinterOfTheSetup() {
    // The name is applied only to a printer object that already exists and carries another name.
    // Validity is tested after that, so a printer that the new name has made invalid is replaced
    // as well.
    const char* name = get_setup_string(kSetupPrinterName);
    if (printer_ && name && *name && printer_->printerName() != QString::fromUtf8(name))
        printer_->setPrinterName(QString::fromUtf8(name));
    if (!printer_ || !printer_->isValid())
        printer_ = createPrinter();
}

void Melvoro::slotStartAutoPrint() { hook::main_window_command(nullptr, CMD_AUTO_PRINT); }

// ---- Posting slots of the tool bar.

void Melvoro::slotFileQuit() { close(); }
void Melvoro::slotEditCopy() { hook::main_window_command(nullptr, CMD_COPY); }
void Melvoro::slotEditCut() { hook::main_window_command(nullptr, CMD_CUT); }
void Melvoro::slotEditPaste() { hook::main_window_command(nullptr, CMD_PASTE); }
void Melvoro::slotNewTerminalWindow() { hook::main_window_command(nullptr, CMD_NEW_WINDOW); }
void Melvoro::slotHelpContents() { hook::main_window_command(nullptr, CMD_HELP_CONTENTS); }
void Melvoro::slotTerminalHoldButtonScreen() { hook::main_window_command(nullptr, CMD_HOLD_SCREEN); }
void Melvoro::slotTerminalEnglish() { hook::main_window_command(nullptr, CMD_ENGLISH); }
void Melvoro::slotTerminalHebrew() { hook::main_window_command(nullptr, CMD_HEBREW_TYPING); }
void Melvoro::slotChangeDirection() { hook::main_window_command(nullptr, CMD_REVERSE_SCREEN); }
void Melvoro::slotScriptRecord() { hook::main_window_command(nullptr, CMD_SCRIPT_RECORDING); }
void Melvoro::slotHelpAbout() {
    FormRequest request;
    runForm(FormId::About, request);
}
void Melvoro::slotCommunicationUtilitiesDial() {}

void Melvoro::setHebrewCodePage(int page) {
    // Choosing the page already in use must return here, or it would mark the setup as changed and
    // repaint the screen for nothing. The three slots below pass 0, 1 and 2.
    if (get_term_mode(kModeHebrewCodePage) == page)
        return;
    set_setup_modified(true);
    sys_display_start_put_text();
    set_term_mode_value(kModeHebrewCodePage, page);
    repaint_screen();
    sys_display_end_put_text();
}
void Melvoro::slotHebrewOldCode() { setHebrewCodePage(0); }
void Melvoro::slotHebrewNewCode() { setHebrewCodePage(1); }
void Melvoro::slotHebrewBulletinCode() { setHebrewCodePage(2); }

// ---- Terminal setup and fonts.

bool Melvoro::slotTerminalSetup() {
    FormRequest request;
    return runForm(FormId::TerminalSetup, request) == 1;
}

void Melvoro::slotShowTerminalSetup() {
    // A cancelled dialog skips everything below, including the save. After an accepted one the
    // window is laid out again only if the relayout flag is set, because most of that work is not
    // needed for a plain repaint.
    if (!slotTerminalSetup())
        return;
    if (terminal_)
        terminal_->update();
    saveSetupIfWanted();
    if (relayoutFlag())
        updateForEmulation();
}

void Melvoro::slotTerminalMelvoroFonts() {
    sys_display_start_put_text();
    sys_use_fixed_font_size();
    refresh_window();
    set_setup_modified(true);
    sys_display_end_put_text();
}

namespace {

// The row of the font dialog's style list for the font's weight and slant. The dialog picks its
// row by the style's name, and a font without one falls on another row (an oblique one). The
// database's italic() does not count an oblique style as slanted: the style's own font does.
QString databaseStyle(const QFont& font) {
    const QString family = font.family();
    // The style actually drawn wins if the family lists it by name. Otherwise the first style
    // matching in both slant and boldness is taken. For an upright bold font and the list Book,
    // Bold Oblique, Bold, the first fails on boldness, the second on slant, and Bold is returned.
    // The size 12 serves only to build a font to inspect. No match gives an empty string.
    const QStringList styles = QFontDatabase::styles(family);
    const QString drawn = QFontInfo(font).styleName();
    if (styles.contains(drawn))
        return drawn;
    for (const QString& style : styles) {
        const QFont face = QFontDatabase::font(family, style, 12);
        if ((face.style() != QFont::StyleNormal) == font.italic() &&
            QFontDatabase::bold(family, style) == font.bold())
            return style;
    }
    return QString();
}

// The face, style and size the screen is drawn with. A chosen font is known by its point size;
// the screen's own font is sized in pixels to its cell, and its nearest point size is offered.
QFont screenFontForDialog() {
    // Three sources are tried in turn: the user's chosen font if that mode is on and it has a face
    // and a size, then the font the screen is drawn with, and last the stored face name, possibly
    // empty, with the unscaled point size.
    QFont font;
    const UserFont* chosen = sys_get_font_spec();
    const FontTable* shown = sys_get_display_font();
    const auto* screen = shown ? static_cast<const QFont*>(shown->fonts[0][0]) : nullptr;
    if (sys_get_user_font_mode() && chosen && chosen->face_name[0] && chosen->height != 0) {
        font = QFont(QString::fromUtf8(chosen->face_name));
        // The height may carry either sign, and only its amount counts as points: -12 and 12 both
        // give a 12 point font.
        font.setPointSize(std::abs(chosen->height));
        font.setBold(chosen->weight >= 700);
        font.setItalic(chosen->italic != 0);
    } else if (screen) {
        const QFontInfo drawn(*screen);
        font = QFont(drawn.family());
        // Rounded to whole points and never below 1, because Qt accepts only positive point sizes:
        // 11.6 becomes 12, and 0.3 would round to 0 but becomes 1.
        font.setPointSize(std::max(1, qRound(drawn.pointSizeF())));
        font.setBold(drawn.bold());
        font.setItalic(drawn.italic());
    } else {
        font = QFont(QString::fromUtf8(chosen ? chosen->face_name : ""));
        font.setPointSize(std::max(1, get_unscaled_point_size()));
    }
    // The style is looked up last, since the search depends on the family, boldness and slant set
    // above. When nothing matches, the font keeps those and gets no style name.
    const QString style = databaseStyle(font);
    if (!style.isEmpty())
        font.setStyleName(style);
    return font;
}

// Compares the properties that slotTerminalSystemFonts passes on: family, point size, boldness and
// slant. Upper and lower case in the family name make no difference, and the style name is not
// compared.
bool sameFontChoice(const QFont& a, const QFont& b) {
    return a.family().compare(b.family(), Qt::CaseInsensitive) == 0 &&
           a.pointSize() == b.pointSize() && a.bold() == b.bold() && a.italic() == b.italic();
}

}  // namespace

void Melvoro::slotTerminalSystemFonts() {
    FormRequest request;
    request.font = screenFontForDialog();
    const QFont offered = request.font;
    // OK on the font offered changes nothing: the screen stays drawn as it is.
    if (!runForm(FormId::FontDialog, request) || sameFontChoice(request.font, offered))
        return;
    // A size in pixels (a font the dialog was not asked for) counts by its point size too.
    const int points = request.font.pointSize() > 0 ? request.font.pointSize()
                                                    : QFontInfo(request.font).pointSize();
    // A font sized in pixels reports a point size of -1, which is why the size was then taken from
    // QFontInfo above. The lower bound of 1 is applied here and again for the height below, so
    // both always agree.
    set_unscaled_point_size(std::max(1, points));
    const QByteArray face = request.font.family().toUtf8();
    // The face has to be set before the font specification is copied below, because the copy's
    // size, weight and slant are overwritten there but its face name is not.
    sys_set_font_face(face.constData());
    // The chosen face at the chosen size; the cell is measured from it.
    UserFont font = *sys_get_font_spec();
    font.height = std::max(1, points);
    font.width = 0;
    // Reduced to two weights that screenFontForDialog reads back with its limit of 700, so a bold
    // choice is offered as bold the next time.
    font.weight = request.font.bold() ? 700 : 400;
    font.italic = request.font.italic() ? 1 : 0;
    sys_display_start_put_text();
    sys_set_scaled_font_spec(&font);
    refresh_window();
    set_setup_modified(true);
    sys_display_end_put_text();
}

// ---- Connection.

void Melvoro::slotCommunicationConnect() {
    Session* session = get_current_session();
    // One command serves both directions: with a session connected it asks about disconnecting,
    // otherwise it shows the connect form. The window is brought to the front at the end in either
    // case, also after a cancelled form.
    if (is_session_connected(session)) {
        slotCommunicationDisconnect();
    } else {
        FormRequest request;
        if (runForm(FormId::Connect, request) == 1) {
            updateForEmulation();
            setRelayoutFlag();
            // Saved before the connection is started, so the settings just entered are on disk
            // whatever becomes of the connection. Unlike saveSetupIfWanted, this does not ask
            // whether the setup has changed.
            if (saveAfterDialogsWanted())
                save_setup_file(get_setup_file_name());
            session_connect(session, 0);
            after_connect(1);
        }
    }
    activateWindow();
    raise();
}

void Melvoro::slotCommunicationDisconnect() {
    QMessageBox box(QMessageBox::Critical, ::tr(kProductTitle), ::tr(kDisconnectQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter answers Yes and Escape, or closing the box, answers No, so dismissing the question
    // keeps the session.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        disconnectFromHost();
}

void Melvoro::slotCommunicationModifyAuxConnection() {
    FormRequest request;
    request.device = 2;
    runForm(FormId::ModifySerial, request);
}

// The line-signal items are on no menu; they go through the commands, which check the
// connection.
void Melvoro::slotCommunicationUtilitiesSetDTR() { hook::main_window_command(nullptr, CMD_SET_DTR); }
void Melvoro::slotCommunicationUtilitiesClearDTR() { hook::main_window_command(nullptr, CMD_CLEAR_DTR); }
void Melvoro::slotCommunicationUtilitiesSetRTS() { hook::main_window_command(nullptr, CMD_SET_RTS); }
void Melvoro::slotCommunicationUtilitiesClearRTS() { hook::main_window_command(nullptr, CMD_CLEAR_RTS); }

// ---- File transfer.

namespace {

void transferByModel(bool receive) {
    // The model name decides the way. The 3270 models get their own form, and the transfer starts
    // only if it is accepted; the 5250 models get a message and no transfer; all others go through
    // the general send and receive commands.
    const QString model = currentTerminalModelName();
    if (model == QLatin1String("RB3270Display") || model == QLatin1String("RB3270Printer")) {
        FormRequest request;
        request.receive = receive ? 1 : 0;
        if (runForm(FormId::IndFile, request) == 1)
            sys_start_indfile_transfer(nullptr, receive ? 1 : 0, 1);
        return;
    }
    if (model == QLatin1String("RB5250Display") || model == QLatin1String("RB5250Printer")) {
        QMessageBox::critical(sys_get_main_window(), kProductTitle, kNo5250Transfer);
        return;
    }
    hook::main_window_command(nullptr, receive ? CMD_RECEIVE_FILE : CMD_SEND_FILE);
}

}  // namespace

void Melvoro::slotCommunicationReceieveFile() { transferByModel(true); }

void Melvoro::slotCommunicationSendFile() { transferByModel(false); }

bool Melvoro::askReceiveFile(TransferRequest& request) {
    FormRequest form;
    // The form works on the caller's request through this pointer, so the answers reach the caller
    // directly and the local FormRequest can be dropped. The caller's object has to live until
    // runForm returns.
    form.transfer = &request;
    form.receive = 1;
    return runForm(FormId::ReceiveFile, form) == 1;
}

bool Melvoro::askSendFile(TransferRequest& request) {
    FormRequest form;
    form.transfer = &request;
    return runForm(FormId::SendFile, form) == 1;
}

void Melvoro::openTransferStatus(const char* title, const char* type) {
    // A second window replaces the first, which goes without aborting anything.
    closeTransferStatus();
    auto* status = new FileTransferStatus(this, QString::fromUtf8(title ? title : ""),
                                          QString::fromUtf8(type ? type : ""));
    transferStatus_ = status;
    status->show();
}

void Melvoro::closeTransferStatus() {
    if (!transferStatus_)
        return;
    // The member is cleared before the window is hidden, so code that runs during hiding already
    // finds no status window. deleteLater leaves the deletion to the event loop, which also allows
    // closing from within one of the dialog's own slots.
    QDialog* status = transferStatus_;
    transferStatus_ = nullptr;
    status->hide();
    status->deleteLater();
}

QDialog* Melvoro::transferStatus() const { return transferStatus_; }

void Melvoro::setTransferField(int field, const QString& text) {
    // Fields that arrive after the window has gone are dropped. The cast relies on
    // openTransferStatus storing nothing but a FileTransferStatus in this member; a dialog of
    // another class there would break it.
    if (transferStatus_)
        static_cast<FileTransferStatus*>(transferStatus_.data())->setField(field, text);
}

// ---- Options and scripts.

void Melvoro::slotOptionsKeyboardMap() {
    // The idle timer rests while the keyboard map is open and starts again with its full interval
    // afterwards, however the form was left. An early return between the two would leave it
    // stopped.
    if (idleTimer_)
        idleTimer_->stop();
    FormRequest request;
    runForm(FormId::KeyboardMap, request);
    if (idleTimer_)
        idleTimer_->start(kIdleIntervalMs);
    saveSetupIfWanted();
}

void Melvoro::slotOptionsTapdeckSetup() {
    FormRequest request;
    runForm(FormId::TapdeckSetup, request);
}

void Melvoro::slotOptionsHideMenu() {
    hook::sys_set_menu_bar_mode(0);
    // The request may leave the menu bar in place, and then no hint is due. isHidden() tells
    // whether the bar itself was hidden; isVisible() would also report false for a bar whose
    // window is not shown.
    if (!menuBar()->isHidden())
        return;
    hook::status_set_message(trToBuffer(kMenuHiddenHint));
    // With the status bar hidden as well the hint would go unseen, and nothing on the window
    // would lead back to the menu: it is said in a box instead.
    if (statusBar()->isHidden())
        notice_box(trToBuffer(kMenuHiddenHint));
}

void Melvoro::slotOptionsHideButtons() {
    sys_display_start_put_text();
    hook::main_window_command(nullptr, CMD_HIDE_BUTTONS);
    sys_display_end_put_text();
}

void Melvoro::slotOptionsHideStatusBar() {
    sys_display_start_put_text();
    hook::main_window_command(nullptr, CMD_HIDE_STATUS_BAR);
    sys_display_end_put_text();
}

void Melvoro::slotOptionsHideToolBar() {
    sys_display_start_put_text();
    hook::main_window_command(nullptr, CMD_HIDE_TOOL_BAR);
    sys_display_end_put_text();
}

void Melvoro::slotOptionsToggleTapdeck() {
    if (is_term_mode_on(kModeTapdeckShown))
        hook::hideTapdeck();
    else
        hook::showTapdeck();
}

void Melvoro::slotScriptRunScript() {
    const std::string path = chooseFile(FormId::OpenFile, "Run Script", kScriptFilter, kScriptPattern);
    if (!path.empty())
        runQuotedScript(path);
}

void Melvoro::slotScriptScriptCommand() {
    FormRequest request;
    if (runForm(FormId::ScriptCommand, request) != 1)
        return;
    // The bytes are kept in a local variable because the pointer passed on is valid only as long
    // as they exist.
    const QByteArray command = request.text.toUtf8();
    hook::script_run_command(command.constData(), nullptr, nullptr);
}

void Melvoro::slotScriptSaveRecordedScript() { record_save_asked(); }

// ---- Columns.

void Melvoro::switchColumns(int columns) {
    if (get_screen_cols() == columns)
        return;
    // Margins that span the full width follow the new width; narrower ones stay as they are. This
    // must run before set_screen_cols, as the test compares with the old width. Going from 132 to
    // 80 with margins 1 to 132 and the cursor in column 100, the cursor moves to 80 and the
    // margins become 1 to 80. Margins 10 to 70 would be left alone.
    if (get_term_mode(kModeEmulationClass) == kClassDataGeneral && get_left_margin() == 1 &&
        get_right_margin() == get_screen_cols()) {
        if (get_cursor_col() > columns)
            move_cursor_col(columns);
        set_margins(1, columns);
    }
    set_setup_modified(true);
    // Any width other than 80 turns the 132 column mode on, which fits the two slots below, the
    // callers here. The mode is only stored at this point; the width itself changes with the two
    // calls that follow, first the count and then its application.
    if (columns == 80)
        store_term_mode_off(TM_COLUMNS_132);
    else
        store_term_mode_on(TM_COLUMNS_132);
    set_screen_cols(columns);
    apply_column_count();
}

void Melvoro::slotColEighty() { switchColumns(80); }

void Melvoro::slotColOneThirty() { switchColumns(132); }
