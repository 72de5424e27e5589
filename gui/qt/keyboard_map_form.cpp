#include "gui/qt/keyboard_map_form.h"

#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "display/keymap_editor.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "gui/qt/forms.h"
#include "gui/qt/initial_fonts.h"
#include "gui/qt/keyboard_map_pictures.h"
#include "gui/qt/main_window.h"
#include "gui/qt/terminal_setup_form.h"
#include "settings/file_utils.h"
#include "settings/install_dir.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

constexpr int CODE_SHIFT = 322;
constexpr int CODE_CTRL = 323;
constexpr int CODE_ALT = 324;

const QColor kKeyGrey(192, 192, 192);
const QColor kKeyWhite(255, 255, 255);
const QColor kKeyYellow(255, 255, 0);

// Where the pictures' keys lie inside their frames.
constexpr QPoint kTerminalKeyOffset(12, 46);
constexpr QPoint kPcKeyOffset(10, 40);

KeyBoardMapDialogForm* openDialog = nullptr;

PcKeyboardPicture* model() { return kbmap_pc_picture(); }
TermKeyboardPicture* terminal() { return kbmap_term_picture(); }

bool validPcIndex(int index) {
    const PcKeyboardPicture* m = model();
    if (!m || index < 1 || index >= KBMAP_PICTURE_KEYS)
        return false;
    for (int i = 1; i <= index; ++i)
        if (m->keys[i].width <= 0)
            return false;
    return true;
}

int pcScanCode(int index) { return validPcIndex(index) ? model()->keys[index].scan : 0; }

QString captionText(int code, int scan, bool* dead) {
    std::u16string text;
    const bool isDead = kbmap_code_caption(model(), code, &text, scan);
    if (dead)
        *dead = isDead;
    return QString::fromStdU16String(text);
}

KeyArrow arrowOf(int code) {
    switch (code) {
        case TK_UP: return KeyArrow::Up;
        case TK_DOWN: return KeyArrow::Down;
        case TK_LEFT: return KeyArrow::Left;
        case TK_RIGHT: return KeyArrow::Right;
        default: return KeyArrow::None;
    }
}

// A caption as a button shows it: never empty (an empty button would shrink its text line), and
// an ampersand doubled so that it is not taken for a mnemonic.
QString buttonText(QString text) {
    if (text.isEmpty())
        return QStringLiteral(" ");
    if (text == QLatin1String("&"))
        return QStringLiteral("&&");
    return text;
}

QIcon arrowIcon(KeyArrow arrow) {
    switch (arrow) {
        case KeyArrow::Up: return QIcon(QPixmap(kArrowUpXpm));
        case KeyArrow::Down: return QIcon(QPixmap(kArrowDownXpm));
        case KeyArrow::Left: return QIcon(QPixmap(kArrowLeftXpm));
        case KeyArrow::Right: return QIcon(QPixmap(kArrowRightXpm));
        case KeyArrow::None: break;
    }
    return QIcon();
}

void showCaption(QPushButton* button, const KeyCaption& caption) {
    if (caption.arrow != KeyArrow::None) {
        const QIcon icon = arrowIcon(caption.arrow);
        button->setIcon(icon);
        button->setIconSize(icon.availableSizes().value(0, QSize(11, 11)));
        button->setText(QString());
        return;
    }
    button->setIcon(QIcon());
    QFont font(InitialFonts::helveticaFaceName());
    // The shown length counts a doubled ampersand once.
    font.setPointSize(keyCaptionPointSize(QString(caption.text).replace("&&", "&")));
    button->setFont(font);
    button->setText(caption.text);
}

// The key buttons' common set-up.
void makeKeyButton(QPushButton* button, const QRect& rect) {
    button->setGeometry(rect);
    if (KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current()) {
        if (dialog->keyStyle())
            button->setStyle(dialog->keyStyle());
        button->setPalette(dialog->keyPalette());
    }
    button->setFocusPolicy(Qt::NoFocus);
    button->setMouseTracking(true);
    button->setCheckable(true);
}

QPalette withButtonColour(QPalette palette, const QColor& colour) {
    palette.setColor(QPalette::All, QPalette::Button, colour);
    palette.setColor(QPalette::All, QPalette::Light, colour);
    return palette;
}

// Runs a drag of an empty text from button; answers the action it ended with.
Qt::DropAction runDrag(QWidget* button, Qt::DropActions actions) {
    auto* drag = new QDrag(button);
    auto* data = new QMimeData;
    data->setText(QString());
    drag->setMimeData(data);
    return drag->exec(actions);
}

}  // namespace

// ---- Editing decisions.

int keyDragCode(KeySide side, int index) {
    if (side == KeySide::Terminal)
        return kbmap_term_key_code_at(terminal(), index);
    return kbmap_pc_key_mapping(model(), index);
}

bool pcKeyIsDeadKey(int index) {
    if (!validPcIndex(index))
        return false;
    const int code = kbmap_pc_key_mapping(model(), index);
    if (code != TK_UNTRANSLATED)
        return false;
    bool dead = false;
    captionText(code, pcScanCode(index), &dead);
    return dead;
}

bool pcKeyTakesDrop(int index, int code) {
    return validPcIndex(index) && kbmap_is_assignable_key_code(code) && !pcKeyIsDeadKey(index);
}

bool trashBinOpensFor(int code) { return kbmap_is_assignable_code(code); }

bool dropOnPcKey(KeySide side, int source, int target) {
    if (side == KeySide::Pc && source == target)
        return false;
    const int code = keyDragCode(side, source);
    if (!pcKeyTakesDrop(target, code))
        return false;
    // A terminal key hands no script text; the model reads one only from a PC source.
    return kbmap_assign_key(model(), target, side == KeySide::Pc ? source : 0, code);
}

void finishPcKeyDrag(int source, bool taken, Qt::DropAction action) {
    if (taken && action == Qt::MoveAction)
        kbmap_reset_key(model(), source);
}

bool dragKeyOnto(KeySide side, int source, int target, Qt::DropAction action) {
    bool taken = false;
    if (target == kTrashBinTarget) {
        taken = side == KeySide::Pc && validPcIndex(source) &&
                trashBinOpensFor(keyDragCode(side, source));
        action = Qt::MoveAction;  // the bin always takes a move
    } else {
        taken = dropOnPcKey(side, source, target);
    }
    if (side == KeySide::Pc)
        finishPcKeyDrag(source, taken, action);
    return taken;
}

PcKeyMenuState pcKeyMenuState(int index) {
    const int code = kbmap_pc_key_mapping(model(), index);
    const PcKeyboardPicture* m = model();
    return {kbmap_is_assignable_code(code), kbmap_is_assignable_key_code(code),
            m != nullptr && m->paste_armed != 0};
}

bool terminalKeyCopyEnabled(int index) {
    return kbmap_is_assignable_key_code(kbmap_term_key_code_at(terminal(), index));
}

void copyTerminalKey(int index) { kbmap_copy_key(0, index, false); }

void copyPcKey(int index) {
    if (validPcIndex(index))
        kbmap_copy_key(index, 0, false);
}

void cutPcKey(int index) {
    if (validPcIndex(index))
        kbmap_copy_key(index, 0, true);
}

bool pastePcKey(int index) { return kbmap_assign_pending(model(), index); }

// ---- Captions.

KeyCaption terminalKeyCaption(int index) {
    KeyCaption caption;
    caption.colour = kKeyGrey;
    const int code = kbmap_term_key_code_at(terminal(), index);
    caption.arrow = arrowOf(code);
    if (caption.arrow == KeyArrow::None)
        caption.text = buttonText(captionText(code, 0, nullptr));
    return caption;
}

KeyCaption pcKeyCaption(int index) {
    KeyCaption caption;
    caption.colour = kKeyGrey;
    const int code = kbmap_pc_key_mapping(model(), index);
    caption.arrow = arrowOf(code);
    if (caption.arrow != KeyArrow::None)
        return caption;
    QString text = captionText(code, pcScanCode(index), &caption.dead);
    if (code == TK_UNTRANSLATED)
        caption.colour = caption.dead ? kKeyYellow : kKeyWhite;
    const PcKeyboardPicture* m = model();
    if (code == CODE_ALT && m && m->altgr && index == m->special[KBMAP_RIGHT_ALT])
        text = QStringLiteral("AltGr");
    caption.text = buttonText(text);
    return caption;
}

int keyCaptionPointSize(const QString& text) {
    if (text.size() <= 1)
        return 12;
    return text.size() <= 3 ? 10 : 9;
}

bool isContextClick(const QMouseEvent* event) {
    if (!event)
        return false;
    return event->button() == Qt::RightButton ||
           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
}

// ---- Terminal keys.

TerminalPB::TerminalPB(QWidget* frame, const QRect& rect) : QPushButton(frame) {
    makeKeyButton(this, rect);
    menu_ = new PopupMenu(this);
    copy_ = newAction(menu_, "Copy", this, SLOT(slotCopy()));
}

void TerminalPB::refreshCaption() { showCaption(this, terminalKeyCaption(index_)); }

void TerminalPB::updateMenu() { copy_->setEnabled(terminalKeyCopyEnabled(index_)); }

void TerminalPB::slotCopy() { copyTerminalKey(index_); }

void TerminalPB::mousePressEvent(QMouseEvent* event) {
    KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current();
    if (event->button() != Qt::LeftButton || isContextClick(event) || !dialog)
        return;
    if (!modifier_)
        setChecked(true);
    dialog->setDropTargets(keyDragCode(KeySide::Terminal, index_));
    dialog->terminalDragSource = this;
    runDrag(this, Qt::CopyAction);
    // The drag may have ended with the dialog.
    if (KeyBoardMapDialogForm::current() != dialog)
        return;
    if (modifier_ && dialog->terminalDragSource == this) {
        setChecked(!isChecked());
        emit clicked(isChecked());
    }
    dialog->endDrag();
}

void TerminalPB::mouseReleaseEvent(QMouseEvent* event) {
    if (!isContextClick(event))
        return;
    updateMenu();
    menu_->exec(event->globalPosition().toPoint());
}

void TerminalPB::mouseMoveEvent(QMouseEvent*) {
    if (KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current())
        dialog->showTerminalKeyInfo(this);
}

void TerminalPB::dropEvent(QDropEvent*) {}

// ---- PC keys.

PcPB::PcPB(QWidget* frame, const QRect& rect) : QPushButton(frame) {
    makeKeyButton(this, rect);
    menu_ = new PopupMenu(this);
    script_ = newAction(menu_, "Enter Script Commands...", this, SLOT(slotShowScriptCommand()));
    menu_->addSeparator();
    cut_ = newAction(menu_, "Cut", this, SLOT(slotCut()));
    copy_ = newAction(menu_, "Copy", this, SLOT(slotCopy()));
    paste_ = newAction(menu_, "Paste", this, SLOT(slotPaste()));
}

void PcPB::refreshCaption() {
    const KeyCaption caption = pcKeyCaption(index_);
    dead_ = caption.dead;
    colour_ = caption.colour;
    showCaption(this, caption);
    const KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current();
    setPalette(withButtonColour(dialog ? dialog->keyPalette() : palette(), colour_));
}

void PcPB::updateMenu() {
    const PcKeyMenuState state = pcKeyMenuState(index_);
    script_->setEnabled(true);
    cut_->setEnabled(state.cut);
    copy_->setEnabled(state.copy);
    paste_->setEnabled(state.paste);
}

void PcPB::slotShowScriptCommand() {
    PcKeyboardPicture* m = model();
    if (!m || !validPcIndex(index_))
        return;
    ScriptButtonDialog dialog(KeyBoardMapDialogForm::current());
    std::string text;
    const KeyIndex key = kbmap_get_key_text(m, index_, &text);
    dialog.line()->setText(QString::fromStdString(text));
    dialog.line()->setFocus();
    if (dialog.exec() != QDialog::Accepted || key == 0)
        return;
    const QByteArray bytes = dialog.line()->text().toUtf8();
    kbd_set_key_script_command(get_keyboard(), key, bytes.constData());
    refreshCaption();
}

void PcPB::slotCopy() { copyPcKey(index_); }

void PcPB::slotPaste() {
    pastePcKey(index_);
    refreshCaption();
}

void PcPB::slotCut() {
    cutPcKey(index_);
    refreshCaption();
}

void PcPB::mousePressEvent(QMouseEvent* event) {
    KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current();
    if (event->button() != Qt::LeftButton || isContextClick(event) || !dialog)
        return;
    if (!modifier_)
        setChecked(true);
    const int code = keyDragCode(KeySide::Pc, index_);
    dialog->setDropTargets(code);
    setAcceptDrops(false);
    if (trashBinOpensFor(code))
        dialog->trashBin()->showOpen();
    dialog->pcDragSource = this;
    const Qt::DropAction action = runDrag(this, Qt::CopyAction | Qt::MoveAction);
    if (KeyBoardMapDialogForm::current() != dialog)
        return;
    const bool taken = dialog->pcDragSource != this;
    if (!taken && modifier_) {
        setChecked(!isChecked());
        emit clicked(isChecked());
    } else if (taken) {
        finishPcKeyDrag(index_, true, action);
        refreshCaption();
    }
    dialog->endDrag();
    dialog->trashBin()->showClosed();
}

void PcPB::mouseReleaseEvent(QMouseEvent* event) {
    if (!isContextClick(event))
        return;
    updateMenu();
    menu_->exec(event->globalPosition().toPoint());
}

void PcPB::mouseMoveEvent(QMouseEvent*) {
    if (KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current())
        dialog->showKeyInfo(kbmap_key_index_with_state(model(), index_),
                            kbmap_pc_key_mapping(model(), index_), scan_);
}

void PcPB::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void PcPB::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void PcPB::dropEvent(QDropEvent* event) {
    KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current();
    if (!dialog)
        return;
    bool taken = false;
    if (dialog->terminalDragSource)
        taken = dropOnPcKey(KeySide::Terminal, dialog->terminalDragSource->index(), index_);
    else if (dialog->pcDragSource)
        taken = dropOnPcKey(KeySide::Pc, dialog->pcDragSource->index(), index_);
    else
        return;  // a drag from outside the dialog
    refreshCaption();
    if (!taken) {
        // Refused: the source must not take this for a move and reset itself.
        event->ignore();
        return;
    }
    dialog->endDrag();
    event->acceptProposedAction();
}

// ---- Trash bin and frames.

TrashBin::TrashBin(QWidget* dialog, QPoint point) : QLabel(dialog) {
    setGeometry(point.x() - 2, point.y() + 2, 36, 36);
    setLineWidth(2);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setMouseTracking(true);
    showClosed();
}

void TrashBin::showClosed() {
    open_ = false;
    setPixmap(QPixmap(kBinClosedXpm));
    setAcceptDrops(false);
}

void TrashBin::showOpen() {
    open_ = true;
    setPixmap(QPixmap(kBinOpenXpm));
    setAcceptDrops(true);
}

void TrashBin::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TrashBin::dropEvent(QDropEvent* event) {
    if (KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current())
        dialog->endDrag();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

QnsFrame::QnsFrame(QWidget* dialog, const QRect& rect) : QFrame(dialog) {
    setGeometry(rect);
    setMouseTracking(true);
}

void QnsFrame::mouseMoveEvent(QMouseEvent*) {
    if (KeyBoardMapDialogForm* dialog = KeyBoardMapDialogForm::current()) {
        dialog->terminalInfo()->setText(QString());
        dialog->pcInfo()->setText(QString());
    }
}

// ---- The dialog.

KeyBoardMapDialogForm* KeyBoardMapDialogForm::current() { return openDialog; }

KeyBoardMapDialogForm::KeyBoardMapDialogForm(QWidget* parent)
    : ModalDialog(parent, QSize(670, 460), "Keyboard Mapping") {
    setObjectName("KeyBoardMapDialogForm");
    keyPalette_ = palette();
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } roles[] = {
        {QPalette::Button, QColor(192, 192, 192)},     {QPalette::WindowText, QColor(0, 0, 0)},
        {QPalette::Dark, QColor(128, 128, 128)},       {QPalette::Light, QColor(224, 224, 224)},
        {QPalette::Midlight, QColor(255, 255, 255)},   {QPalette::Shadow, QColor(192, 192, 192)},
        {QPalette::ButtonText, QColor(0, 0, 0)},
    };
    for (const auto& r : roles)
        keyPalette_.setColor(QPalette::All, r.role, r.colour);
    keyStyle_ = InitialFonts::windowsStyle();

    kbmap_create();
    openDialog = this;
    terminalDragSource = nullptr;
    pcDragSource = nullptr;
    openingLocale_ = kbd_locale_name(get_keyboard());

    QFont titleFont(InitialFonts::helveticaFaceName(), 12, QFont::Bold);
    terminalFrame_ = new QnsFrame(this, QRect(15, 15, 640, 200));
    terminalFrame_->setFrameShape(QFrame::WinPanel);
    terminalFrame_->setFrameShadow(QFrame::Sunken);
    title_ = new Label(terminalFrame_, QRect(12, 10, 300, 24), "");
    title_->setFont(titleFont);

    pcFrame_ = new QnsFrame(this, QRect(15, 230, 640, 190));
    pcFrame_->setFrameShape(QFrame::WinPanel);
    pcFrame_->setFrameShadow(QFrame::Sunken);
    pcTitle_ = new Label(pcFrame_, QRect(10, 8, 150, 24), "Mac Keyboard");
    // Shown as this platform's keyboard; the translation key stays the same.
    pcTitle_->setText(pcTitle_->text().replace(QLatin1String("Mac"), QLatin1String("PC")));
    pcTitle_->setFont(titleFont);
    buildLocaleBox(pcFrame_);

    terminalKeyLabel_ = new Label(this, QRect(15, 430, 80, 20), "Terminal Key");
    terminalInfo_ = new QLabel(this);
    terminalInfo_->setGeometry(95, 428, 150, 24);
    terminalInfo_->setFrameShape(QFrame::Box);
    terminalInfo_->setFrameShadow(QFrame::Sunken);
    pcKeyLabel_ = new Label(this, QRect(265, 430, 55, 20), "PC Key");
    pcInfo_ = new QLabel(this);
    pcInfo_->setGeometry(320, 428, 200, 24);
    pcInfo_->setFrameShape(QFrame::Box);
    pcInfo_->setFrameShadow(QFrame::Sunken);
    trashBin_ = new TrashBin(this, QPoint(564, 420));

    ok_ = new PushButton(terminalFrame_, QRect(330, 10, 66, 22), "OK", this, SLOT(slotAccept()),
                         true);
    cancel_ = new PushButton(terminalFrame_, QRect(405, 10, 66, 22), "Cancel", this,
                             SLOT(slotReject()));
    defaults_ = new PushButton(terminalFrame_, QRect(480, 10, 66, 22), "&Defaults", this,
                               SLOT(slotSetDefaults()));
    help_ = new PushButton(terminalFrame_, QRect(555, 10, 66, 22), "&Help", this,
                           SLOT(slotHelp()));
    for (PushButton* button : {ok_, cancel_, defaults_, help_}) {
        button->setAutoDefault(false);
        button->installEventFilter(this);
    }
    ok_->setObjectName("OK");
    cancel_->setObjectName("Cancel");
    defaults_->setObjectName("Defaults");
    help_->setObjectName("Help");

    slotConfigureKeyboards();

    if (localeBox_)
        connectSignal(localeBox_, SIGNAL(activated(int)), SLOT(slotcobLang(int)));
}

KeyBoardMapDialogForm::~KeyBoardMapDialogForm() {
    finish(false);
    // The buttons go before the dialog stops being the open one: their destruction may still
    // reach it.
    terminalKeys_.clear();
    pcKeys_.clear();
    if (openDialog == this)
        openDialog = nullptr;
}

void KeyBoardMapDialogForm::buildLocaleBox(QWidget* frame) {
    FileFinder finder;
    bool found = finder.find_first(QString::fromUtf8(getInstallDir()),
                                   QString::fromLatin1(KBD_LOCALE_FOLDER), "*.kbl");
    if (!found)
        return;
    localeBox_ = new ComboBox(frame, QRect(170, 10, 220, 22), false, nullptr, nullptr);
    localeBox_->setObjectName("CBLocale");
    localeBox_->addText(KBD_DEFAULT_LOCALE);
    for (; found; found = finder.find_next()) {
        QString name = finder.file_name();
        name.chop(4);
        name.replace('_', ' ').replace('-', '(').replace('~', ')').replace('^', ',');
        if (name != QLatin1String(KBD_DEFAULT_LOCALE))
            localeBox_->addItem(name);
    }
    TerminalSetupForm::slotSetCurrentComboItem(
        localeBox_, QString::fromUtf8(kbd_locale_name(get_keyboard())));
}

PcPB* KeyBoardMapDialogForm::pcModifier(int which) const {
    switch (which) {
        case KBMAP_CAPS_LOCK: return pcCaps_;
        case KBMAP_LEFT_SHIFT: return pcLeftShift_;
        case KBMAP_RIGHT_SHIFT: return pcRightShift_;
        case KBMAP_LEFT_CTRL: return pcLeftCtrl_;
        case KBMAP_RIGHT_CTRL: return pcRightCtrl_;
        case KBMAP_LEFT_ALT: return pcLeftAlt_;
        case KBMAP_RIGHT_ALT: return pcRightAlt_;
        default: return nullptr;
    }
}

TerminalPB* KeyBoardMapDialogForm::terminalModifier(int code, bool right) const {
    switch (code) {
        case CODE_SHIFT: return right ? terminalRightShift_ : terminalLeftShift_;
        case CODE_CTRL: return right ? terminalRightCtrl_ : terminalLeftCtrl_;
        case CODE_ALT: return right ? terminalRightAlt_ : terminalLeftAlt_;
        default: return nullptr;
    }
}

void KeyBoardMapDialogForm::slotConfigureKeyboards() {
    char title[128];
    kbmap_keyboard_title(title, sizeof title);
    title_->setText(QString::fromUtf8(title));

    terminalLeftShift_ = terminalRightShift_ = nullptr;
    terminalLeftCtrl_ = terminalRightCtrl_ = nullptr;
    terminalLeftAlt_ = terminalRightAlt_ = nullptr;
    terminalKeys_.clear();
    if (const TermKeyboardPicture* t = terminal()) {
        for (int i = 1; i < KBMAP_PICTURE_KEYS && t->keys[i].width > 0; ++i) {
            const TermPictureKey& k = t->keys[i];
            auto* key = new TerminalPB(terminalFrame_, QRect(QPoint(k.x, k.y) + kTerminalKeyOffset,
                                                            QSize(k.width, k.height)));
            terminalKeys_.append(key);
            key->setIndex(i);
            TerminalPB** left = nullptr;
            TerminalPB** right = nullptr;
            switch (kbmap_term_key_code_at(t, i)) {
                case CODE_SHIFT: left = &terminalLeftShift_, right = &terminalRightShift_; break;
                case CODE_CTRL: left = &terminalLeftCtrl_, right = &terminalRightCtrl_; break;
                case CODE_ALT: left = &terminalLeftAlt_, right = &terminalRightAlt_; break;
                default: break;
            }
            if (left) {
                (*left ? *right : *left) = key;
                key->setModifier(true);
            }
            key->show();
        }
    }

    pcCaps_ = pcLeftShift_ = pcRightShift_ = nullptr;
    pcLeftCtrl_ = pcRightCtrl_ = pcLeftAlt_ = pcRightAlt_ = nullptr;
    pcKeys_.clear();
    if (const PcKeyboardPicture* m = model()) {
        for (int i = 1; i < KBMAP_PICTURE_KEYS && m->keys[i].width > 0; ++i) {
            const PcPictureKey& k = m->keys[i];
            auto* key = new PcPB(pcFrame_, QRect(QPoint(k.x, k.y) + kPcKeyOffset,
                                                 QSize(k.width, k.height)));
            pcKeys_.append(key);
            key->setIndex(i);
            key->setScanCode(k.scan);
            key->setKeyNumber(kbmap_pc_key_number(m, i));
            PcPB** member = nullptr;
            switch (key->keyNumber()) {
                case PC_KEY_CAPSLOCK: member = &pcCaps_; break;
                case PC_KEY_LSHIFT: member = &pcLeftShift_; break;
                case PC_KEY_RSHIFT: member = &pcRightShift_; break;
                case PC_KEY_LCTRL: member = &pcLeftCtrl_; break;
                case PC_KEY_RCTRL: member = &pcRightCtrl_; break;
                case PC_KEY_LALT: member = &pcLeftAlt_; break;
                case PC_KEY_RALT: member = &pcRightAlt_; break;
                default: break;
            }
            if (member) {
                *member = key;
                key->setModifier(true);
            }
            key->show();
        }
    }
    connectModifierKeys();
    refreshTerminalKeys();
    refreshPcKeys();
}

void KeyBoardMapDialogForm::connectModifierKeys() {
    const struct {
        QAbstractButton* key;
        const char* slot;
    } modifiers[] = {
        {terminalLeftShift_, SLOT(slotTerminalLeftShiftPressed())},
        {terminalRightShift_, SLOT(slotTerminalRightShiftPressed())},
        {terminalLeftCtrl_, SLOT(slotTerminalLeftCtrlPressed())},
        {terminalRightCtrl_, SLOT(slotTerminalRightCtrlPressed())},
        {terminalLeftAlt_, SLOT(slotTerminalLeftAltPressed())},
        {terminalRightAlt_, SLOT(slotTerminalRightAltPressed())},
        {pcCaps_, SLOT(slotPcCapsPressed())},
        {pcLeftShift_, SLOT(slotPcLeftShiftPressed())},
        {pcRightShift_, SLOT(slotPcRightShiftPressed())},
        {pcLeftCtrl_, SLOT(slotPcLeftCtrlPressed())},
        {pcRightCtrl_, SLOT(slotPcRightCtrlPressed())},
        {pcLeftAlt_, SLOT(slotPcLeftAltPressed())},
        {pcRightAlt_, SLOT(slotPcRightAltPressed())},
    };
    for (const auto& m : modifiers)
        if (m.key)
            connectSignal(m.key, SIGNAL(clicked()), m.slot);
}

void KeyBoardMapDialogForm::refreshTerminalKeys() {
    for (int i = 0; i < terminalKeys_.size(); ++i)
        terminalKeys_[i]->refreshCaption();
}

void KeyBoardMapDialogForm::refreshPcKeys() {
    for (int i = 0; i < pcKeys_.size(); ++i)
        pcKeys_[i]->refreshCaption();
}

void KeyBoardMapDialogForm::terminalModifierPressed(TerminalPB* key, TerminalPB* partner) {
    if (!key)
        return;
    const bool on = key->isChecked();
    kbmap_on_term_key_pressed(terminal(), key->index(), on ? 1 : 0);
    if (partner) {
        partner->setChecked(on);
        kbmap_select_term_key(terminal(), partner->index(), on ? 1 : 0);
    }
    refreshTerminalKeys();
}

void KeyBoardMapDialogForm::pcModifierPressed(PcPB* key, PcPB* partner) {
    if (!key)
        return;
    const bool on = key->isChecked();
    kbmap_on_pc_key_pressed(model(), key->index(), on ? 1 : 0);
    if (partner) {
        partner->setChecked(on);
        kbmap_select_pc_key(model(), partner->index(), on ? 1 : 0);
    }
    refreshPcKeys();
}

void KeyBoardMapDialogForm::slotTerminalLeftShiftPressed() {
    terminalModifierPressed(terminalLeftShift_, terminalRightShift_);
}
void KeyBoardMapDialogForm::slotTerminalRightShiftPressed() {
    terminalModifierPressed(terminalRightShift_, terminalLeftShift_);
}
void KeyBoardMapDialogForm::slotTerminalLeftCtrlPressed() {
    terminalModifierPressed(terminalLeftCtrl_, terminalRightCtrl_);
}
void KeyBoardMapDialogForm::slotTerminalRightCtrlPressed() {
    terminalModifierPressed(terminalRightCtrl_, terminalLeftCtrl_);
}
void KeyBoardMapDialogForm::slotTerminalLeftAltPressed() {
    terminalModifierPressed(terminalLeftAlt_, terminalRightAlt_);
}
void KeyBoardMapDialogForm::slotTerminalRightAltPressed() {
    terminalModifierPressed(terminalRightAlt_, terminalLeftAlt_);
}
void KeyBoardMapDialogForm::slotPcCapsPressed() { pcModifierPressed(pcCaps_, nullptr); }
void KeyBoardMapDialogForm::slotPcLeftShiftPressed() {
    pcModifierPressed(pcLeftShift_, pcRightShift_);
}
void KeyBoardMapDialogForm::slotPcRightShiftPressed() {
    pcModifierPressed(pcRightShift_, pcLeftShift_);
}
void KeyBoardMapDialogForm::slotPcLeftCtrlPressed() {
    pcModifierPressed(pcLeftCtrl_, pcRightCtrl_);
}
void KeyBoardMapDialogForm::slotPcRightCtrlPressed() {
    pcModifierPressed(pcRightCtrl_, pcLeftCtrl_);
}
void KeyBoardMapDialogForm::slotPcLeftAltPressed() {
    const bool altGr = model() && model()->altgr;
    pcModifierPressed(pcLeftAlt_, altGr ? nullptr : pcRightAlt_);
}
void KeyBoardMapDialogForm::slotPcRightAltPressed() {
    const bool altGr = model() && model()->altgr;
    pcModifierPressed(pcRightAlt_, altGr ? nullptr : pcLeftAlt_);
}

void KeyBoardMapDialogForm::slotcobLang(int index) {
    if (!localeBox_ || index < 0 || index >= localeBox_->count())
        return;
    const QByteArray name = localeBox_->itemText(index).toUtf8();
    kbd_set_locale(get_keyboard(), name.constData());
    kbmap_update_scan_codes(model());
    if (pcLeftAlt_)
        pcLeftAlt_->setChecked(kbmap_pc_key_flag(model(), pcLeftAlt_->index()) != 0);
    if (pcRightAlt_)
        pcRightAlt_->setChecked(kbmap_pc_key_flag(model(), pcRightAlt_->index()) != 0);
    TerminalSetupForm::slotSetCurrentComboItem(
        localeBox_, QString::fromUtf8(kbd_locale_name(get_keyboard())));
    refreshPcKeys();
}

void KeyBoardMapDialogForm::slotSetDefaults() {
    char title[256] = "";
    hook::build_product_title(title, 0);
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(title),
                    ::tr("Reset Keyboard map to defaults?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setIconPixmap(QPixmap(kQuestionXpm));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Ok)
        return;
    kbd_reset_key_table(get_keyboard());
    refreshPcKeys();
}

void KeyBoardMapDialogForm::slotHelp() { sys_open_help_index(); }

void KeyBoardMapDialogForm::slotAccept() {
    if (finished_)
        return;
    // A locale chosen here is saved with the keyboard file, so it is a change as well.
    if (kbmap_has_changes(model()) || openingLocale_ != kbd_locale_name(get_keyboard()))
        set_setup_modified(true);
    finish(true);
    accept();
}

void KeyBoardMapDialogForm::slotReject() { close(); }

void KeyBoardMapDialogForm::reject() {
    finish(false);
    ModalDialog::reject();
}

void KeyBoardMapDialogForm::closeEvent(QCloseEvent* event) {
    reject();
    event->accept();
}

void KeyBoardMapDialogForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    // Nothing else: in particular Return does not press "OK".
    event->accept();
}

bool KeyBoardMapDialogForm::eventFilter(QObject* watched, QEvent* event) {
    // A push button with the focus would take Return for a click.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return ModalDialog::eventFilter(watched, event);
}

void KeyBoardMapDialogForm::showKeyInfo(int keyIndex, int code, int scan) {
    pcInfo_->setText(QString::fromStdString(kbmap_modifier_caption(keyIndex)));
    QString text;
    switch (code) {
        case TK_UP: text = ::tr("Up"); break;
        case TK_DOWN: text = ::tr("Down"); break;
        case TK_LEFT: text = ::tr("Left"); break;
        case TK_RIGHT: text = ::tr("Right"); break;
        default: {
            bool dead = false;
            text = captionText(code, scan, &dead);
            if (code == TK_UNTRANSLATED)
                text = ::tr("OS") + (dead ? ::tr("-dead") : QString()) + QStringLiteral(": ") +
                       text;
            break;
        }
    }
    terminalInfo_->setText(text);
}

void KeyBoardMapDialogForm::showTerminalKeyInfo(const TerminalPB* key) {
    const int code = key ? kbmap_term_key_code_at(terminal(), key->index()) : 0;
    if (code == 0) {
        showKeyInfo(0, 0, 0);
        return;
    }
    int pcKey = 0, state = 0;
    const int keyIndex =
        kbmap_find_mapping(model(), code, &pcKey, &state) ? make_key_index(pcKey, state) : 0;
    showKeyInfo(keyIndex, code, 0);
}

void KeyBoardMapDialogForm::setDropTargets(int code) {
    for (int i = 0; i < pcKeys_.size(); ++i)
        pcKeys_[i]->setAcceptDrops(pcKeyTakesDrop(pcKeys_[i]->index(), code));
}

void KeyBoardMapDialogForm::endDrag() {
    if (terminalDragSource) {
        if (!terminalDragSource->isModifier())
            terminalDragSource->setChecked(false);
        terminalDragSource = nullptr;
    }
    if (pcDragSource) {
        if (!pcDragSource->isModifier())
            pcDragSource->setChecked(false);
        pcDragSource = nullptr;
    }
}

void KeyBoardMapDialogForm::finish(bool keep) {
    if (finished_)
        return;
    finished_ = true;
    if (!keep) {
        // The locale first: reading its file renews the scan map, whose entries the model's undo
        // then puts back.
        kbd_set_locale(get_keyboard(), openingLocale_.c_str());
    }
    kbmap_close(!keep);
}

// ---- The "PC Button" dialog.

ScriptButtonDialog::ScriptButtonDialog(QWidget* parent)
    : ModalDialog(parent, QSize(219, 115), "PC Button") {
    setObjectName("ScriptButtonDialog");
    group_ = new GroupBox(this, QRect(10, 10, 200, 60), "Script Commands");
    line_ = new LineEdit(group_, QRect(10, 20, 180, 22), kPcKeyScriptCapacity, "", nullptr,
                         nullptr);
    ok_ = new PushButton(this, QRect(30, 80, 70, 30), "&OK", this, SLOT(accept()));
    cancel_ = new PushButton(this, QRect(120, 80, 70, 30), "&Cancel", this, SLOT(reject()));
    ok_->setObjectName("OK");
    cancel_->setObjectName("Cancel");
    for (PushButton* button : {ok_, cancel_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void ScriptButtonDialog::accept() {
    if (line_->text().toUtf8().size() > kPcKeyScriptCapacity) {
        const QByteArray text =
            ::tr("The script command is too long: at most %1 bytes fit.")
                .arg(kPcKeyScriptCapacity)
                .toUtf8();
        message_box_titled(this, text.constData(), MB_OK | MB_ICON_WARNING);
        line_->setFocus();
        return;
    }
    ModalDialog::accept();
}

void ScriptButtonDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape: reject(); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: accept(); break;
        default: break;
    }
    event->accept();
}

void installKeyboardMapForm() {
    setFormRunner(FormId::KeyboardMap, [](FormRequest&) {
        KeyBoardMapDialogForm form(sys_get_main_window());
        return form.exec() == QDialog::Accepted ? 1 : 0;
    });
}
