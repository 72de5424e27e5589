#include "gui/qt/main_window.h"
#include "settings/window_bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>
#include <QPrinter>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QThread>
#include <QScopeGuard>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <cstdint>

#include "comm/session_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "settings/platform_services.h"
#include "display/status_line.h"
#include "display/wait_loops.h"
#include "display/window_layout.h"
#include "display/window_services.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/repaint.h"
#include "engine/term_modes.h"
#include "engine/terminal_ids.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/connecting_form.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/key_table.h"
#include "gui/qt/serial_form.h"
#include "gui/qt/session_instance.h"
#include "gui/qt/tapdeck.h"
#include "gui/qt/terminal_window.h"
#include "gui/qt/widgets.h"
#include "gui/qt/dialogs.h"
#include "msl/ehllapi.h"
#include "msl/script_runner.h"
#include "settings/initial_values.h"
#include "settings/printer_files.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// ---- Data.

// Terminal modes the window reads.
constexpr int kModeHideButtons = 120;
constexpr int kModeIbmPrinterSession = 166;
constexpr int kModeKeyboardLocked = 339;

// The labels of the status bar, left to right: the status field each shows, its width (0: the
// rest of the bar) and whether only the Hebrew edition shows it.
struct StatusLabelPlace {
    int field;
    int width;
    bool hebrewOnly;
};
constexpr StatusLabelPlace kStatusLabels[] = {
    {STATUS_BAR_ACTIVITY, 40, false}, {STATUS_BAR_TERMINAL, 100, false},
    {STATUS_BAR_POSITION, 50, false}, {STATUS_BAR_LANGUAGE, 50, true},
    {STATUS_BAR_CAPS, 50, false},     {STATUS_BAR_WRAP, 50, false},
    {STATUS_BAR_HOLD, 50, false},     {STATUS_BAR_ONLINE, 60, false},
    {STATUS_BAR_MESSAGE, 0, false},
};
constexpr int kStatusBarMinimumWidth = 100;
constexpr int kHebrewEdition = 0;

// The lock bits of an X11 key event's state: Caps Lock, and Num Lock on its usual modifier.
constexpr quint32 kX11LockMask = 1u << 1;
constexpr quint32 kX11NumLockMask = 1u << 4;

// How soon a close that waits for a dialog or a wait looks again.
constexpr int kDeferredCloseRetryMs = 50;

// The window icon: a small terminal, 16 by 14 pixels in 6 colours.
const char* const kWindowIcon[] = {
    "16 14 6 1",
    "  c None",
    ". c #202020",
    "b c #102848",
    "g c #38c838",
    "w c #c8c8c8",
    "d c #686868",
    "wwwwwwwwwwwwwwww",
    "w..............w",
    "w.bbbbbbbbbbbb.w",
    "w.bggggbbbbbbb.w",
    "w.bbbbbbbbbbbb.w",
    "w.bgggggggbbbb.w",
    "w.bbbbbbbbbbbb.w",
    "w.bgggbbbbbbbb.w",
    "w.bbbbbbbbbbbb.w",
    "w..............w",
    "wwwwwwwwwwwwwwww",
    "     dddddd     ",
    "   dddddddddd   ",
    "                ",
};

constexpr int kApplicationLoopLevel = 1;

int startup = -1;
bool relayout = false;
int nestedProcessing = 0;
int mainLoopLevel = kApplicationLoopLevel;
Melvoro* mainWindow = nullptr;

void resetWindowState() {
    startup = -1;
    relayout = false;
    nestedProcessing = 0;
    mainLoopLevel = kApplicationLoopLevel;
}

const ProcessStateReset resetMainWindow{&resetWindowState};

bool modeOn(int mode) {
    const int value = hook::get_term_mode(mode);
    return value == 1 || value == 3;
}

}  // namespace

int startupFlag() { return startup; }

bool relayoutFlag() { return relayout; }

void setRelayoutFlag() { relayout = true; }

void setStartupFlag(int value) { startup = value; }

NestedEventProcessing::NestedEventProcessing() { ++nestedProcessing; }

NestedEventProcessing::~NestedEventProcessing() { --nestedProcessing; }

bool NestedEventProcessing::active() {
    // A dialog's loop counts until its exec() has returned, not only while the dialog shows.
    return nestedProcessing > 0 || QThread::currentThread()->loopLevel() > mainLoopLevel;
}

void NestedEventProcessing::setMainLoopLevel(int level) { mainLoopLevel = level; }

Melvoro* sys_get_main_window() { return mainWindow; }

void sys_set_main_window(Melvoro* window) { mainWindow = window; }

// ---- Construction.

Melvoro::Melvoro()
    : QMainWindow(nullptr), showPictures_(kIdleIntervalMs, [this] { showStatusPictures(); }) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    printer_ = createPrinter();
    init_setup_mode_map();
    init_term_modes();
    setWindowIcon(QPixmap(kWindowIcon));
    // The menus, the tool bar's actions and the status bar's fields are added by their builders.
    deleteTranslator();
    menuFont_ = menuBar()->font();
    keepLoneAltFromMenuBar(menuBar());
    load_toolbar_definition(TOOLBAR_FILE);
    toolBar_ = new QToolBar(this);
    toolBar_->toggleViewAction()->setVisible(false);
    toolBar_->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    buildStatusBar();
    createFunctionButtonBar();
    createCanvas();
    resize(kInitialWidth, kInitialHeight);
    updateForEmulation();
    setMainWindowDialog(DLG_TERMINAL_SETUP, [this] { slotShowTerminalSetup(); });
    setMainWindowDialog(DLG_KEYBOARD_MAP, [this] { slotOptionsKeyboardMap(); });
    setMainWindowDialog(DLG_ABOUT, [this] { slotHelpAbout(); });
    setMainWindowDialog(DLG_SCRIPT_COMMAND, [this] { slotScriptScriptCommand(); });
    setMainWindowDialog(DLG_AUX_CONNECTION, [this] { slotCommunicationModifyAuxConnection(); });
    setMainWindowDialog(DLG_MODIFY_CONNECTION, [] { runSerialForm(0); });
    setMainWindowDialog(DLG_PRINTER_CONNECTION, [] { runSerialForm(1); });
    setMainWindowDialog(DLG_SSL_SETUP, [this] { runSslSetupDialog(this); });
    setUpdatesEnabled(false);
    setUpdatesEnabled(true);
    sys_set_main_window(this);
}

Melvoro::~Melvoro() {
    if (idleTimer_)
        idleTimer_->stop();
    // The Tapdeck goes first: hiding it reports to this window, which is not to be told then.
    if (tapdeck_) {
        tapdeck_->forgetMainWindow();
        delete tapdeck_;
        tapdeck_ = nullptr;
    }
    deleteTranslator();
    if (mainWindow == this)
        sys_set_main_window(nullptr);
}

void Melvoro::createFunctionButtonBar() {
    functionButtonBar_ = new QToolBar(this);
    functionButtonBar_->setObjectName(kFunctionButtonBarName);
    functionButtonBar_->setFocusPolicy(Qt::NoFocus);
    functionButtonBar_->setMovable(false);
    functionButtonBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    functionButtonBar_->toggleViewAction()->setVisible(false);
    addToolBar(Qt::BottomToolBarArea, functionButtonBar_);
    rebuildFunctionButtons();
}

void Melvoro::createCanvas() {
    terminal_ = new TerminalWindow(this);
    vbar_ = new QScrollBar(Qt::Vertical, terminal_);
    hbar_ = new QScrollBar(Qt::Horizontal, terminal_);
    for (QScrollBar* bar : {vbar_, hbar_}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->resize(bar->sizeHint());
        bar->hide();
    }
    connect(vbar_, &QScrollBar::valueChanged, this, &Melvoro::valueChangedV);
    connect(vbar_, &QScrollBar::sliderMoved, this, &Melvoro::sliderMovedV);
    vbar_->setRange(0, 0);
    hbar_->setRange(0, SCROLL_BAR_SCALE);
    connect(hbar_, &QScrollBar::valueChanged, this, &Melvoro::valueChangedH);
    connect(hbar_, &QScrollBar::sliderMoved, this, &Melvoro::sliderMovedH);
    connect(vbar_, &QScrollBar::actionTriggered, this, [this](int a) { barAction(true, a); });
    connect(hbar_, &QScrollBar::actionTriggered, this, [this](int a) { barAction(false, a); });
    sys_set_status_height(hbar_->sizeHint().height());
}

void Melvoro::buildStatusBar() {
    for (const StatusLabelPlace& label : kStatusLabels)
        statusLabels_[label.field] = new StatusBarLabel(statusBar(), label.width);
    statusBar()->setMinimumWidth(kStatusBarMinimumWidth);
    showEditionLabels();
}

// The edition is known once the command line has been read.
void Melvoro::showEditionLabels() {
    const bool hebrew = get_edition_code() == kHebrewEdition;
    for (const StatusLabelPlace& label : kStatusLabels)
        if (label.hebrewOnly)
            statusLabels_[label.field]->setVisible(hebrew);
}

bool Melvoro::init(QSplashScreen* splash) {
    starting_ = true;
    const auto started = qScopeGuard([this] { starting_ = false; });
    if (!startSessionInstance(this, splash))
        return false;
    showEditionLabels();
    setStartupFlag(0);
    // The first layout: the command line has said which edition and mode the menus are for.
    modelName_.clear();
    for (bool& shown : layoutShown_)
        shown = false;
    // A custom tool bar built with the window is built again now that web-launch mode is known.
    lastCustomGroup_ = -1;
    updateForEmulation();
    if (sys_get_window_placement().maximized)
        showMaximized();
    else
        show();
    activateWindow();
    raise();
    idleTimer_ = new QTimer(this);
    connect(idleTimer_, &QTimer::timeout, this, &Melvoro::slotIdle);
    idleTimer_->start(kIdleIntervalMs);
    return true;
}

// ---- Layout.

void Melvoro::updateForEmulation() {
    const QString model = currentTerminalModelName();
    refreshMenus();
    buildToolBar();
    const bool ibmDisplay =
        model == QLatin1String("RB3270Display") || model == QLatin1String("RB5250Display");
    setActionVisible(this, commandAction(CMD_CUT), ibmDisplay);
    showModelNameInStatusBar(model);
    rebuildFunctionButtons();
    modelName_ = model;
    setButtonBarHidden(this, modeOn(kModeHideButtons) || modeOn(kModeIbmPrinterSession));
}

// ---- Language.

void Melvoro::setLanguage(const QString& code) {
    if (code == language_)
        return;
    if (!loadTranslation(code))
        return;
    language_ = code;
    hook::setQuenmarMenus();
}

bool Melvoro::loadTranslation(const QString& code) {
    QTranslator* loaded = nullptr;
    if (code != QLatin1String("en")) {
        loaded = new QTranslator;
        const QString file = sys_get_app_folder() + "melvoro." + code + ".qm";
        if (!loaded->load(file) || loaded->isEmpty()) {
            delete loaded;
            return false;
        }
    }
    deleteTranslator();
    translator_ = loaded;
    if (translator_)
        QCoreApplication::installTranslator(translator_);
    build_setup_option_lists();
    return true;
}

void Melvoro::deleteTranslator() {
    if (!translator_)
        return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
    translator_ = nullptr;
}

// ---- The idle tick.

void Melvoro::slotIdle() {
    if (closing_)
        return;
    if (sys_get_quit_requested()) {
        // The close handler shuts down without the exit check; under a dialog or a tick it
        // waits until control is back at the main event loop.
        sys_close_main_window(this);
        return;
    }
    const bool nested = IdleNestingGuard::active();
    IdleNestingGuard guard;
    idle_tick_watch(nested);
    if (closing_)
        return;
    if (idle_take_sibling_request() == REQUEST_BRING_FORWARD)
        bringForward();
    idle_tick_serve(nested);
    if (closing_)
        return;
    watchHostData();
    if (!nested)
        queueDrain();
}

void Melvoro::watchHostData() {
    const int fd = idle_host_descriptor();
    if (fd != hostFd_) {
        forgetHostDescriptor(hostFd_);
        if (fd < 0)
            return;
        hostFd_ = fd;
        hostNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(hostNotifier_, &QSocketNotifier::activated, this, &Melvoro::slotHostReadable);
        return;
    }
    if (hostNotifier_)
        hostNotifier_->setEnabled(true);
}

void Melvoro::forgetHostDescriptor(int fd) {
    if (fd < 0 || fd != hostFd_)
        return;
    hostFd_ = -1;
    if (hostNotifier_) {
        // Not deleted at once: this may run inside the notifier's own signal.
        hostNotifier_->setEnabled(false);
        hostNotifier_->deleteLater();
        hostNotifier_ = nullptr;
    }
}

void Melvoro::slotHostReadable() {
    // Off while the pass runs: events that the pass lets through must not run it again.
    QSocketNotifier* notifier = hostNotifier_;
    if (!notifier)
        return;
    notifier->setEnabled(false);
    // A close that waits for the main loop goes first: passes back to back would keep it
    // waiting for as long as the host sends (the next tick watches the host again).
    if (closing_ || closePending_ || sys_get_quit_requested())
        return;
    const bool took = idle_host_readable();
    if (closing_)
        return;
    // A pass that took nothing was held back (or the line is gone): the next tick looks again.
    if (took && notifier == hostNotifier_ && idle_host_descriptor() == hostFd_)
        notifier->setEnabled(true);
    queueDrain();
}

void Melvoro::queueDrain() {
    if (drainQueued_ || !idle_drain_wanted())
        return;
    drainQueued_ = true;
    QTimer::singleShot(0, this, &Melvoro::slotDrain);
}

void Melvoro::slotDrain() {
    drainQueued_ = false;
    if (closing_ || closePending_ || sys_get_quit_requested())
        return;
    if (idle_drain_tick())
        queueDrain();
}

void Melvoro::bringForward() {
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    activateWindow();
    raise();
}

// ---- Connect timer and connecting window.

void Melvoro::startConnectTimer() { connectTimer_.start(); }

void Melvoro::stopConnectTimer() { connectTimer_.stop(); }

int Melvoro::isConnectPending() const { return connectTimer_.is_pending() ? 1 : 0; }

int Melvoro::connectTimedOut() const { return connectTimer_.timed_out() ? 1 : 0; }

void Melvoro::postConnectEvent() { connectTimer_.post_event(); }

bool Melvoro::takeConnectEvent() { return connectTimer_.take_event(); }

ConnectingForm* Melvoro::connectingForm() const { return connectingForm_; }

void Melvoro::showConnectingForm() {
    if (connectingForm_)
        return;
    connectingForm_ = new ConnectingForm(this);
    connectingForm_->show();
}

void Melvoro::closeConnectingForm() {
    if (!connectingForm_)
        return;
    ConnectingForm* form = connectingForm_;
    connectingForm_ = nullptr;
    form->closeDialog();
    // Not at once: this may run inside the form's own Cancel.
    form->deleteLater();
}

// ---- Status bar.

StatusBarLabel* Melvoro::statusLabel(int field) const {
    const auto it = statusLabels_.find(field);
    return it == statusLabels_.end() ? nullptr : it->second;
}

void Melvoro::setStatusLabel(int field, const QString& text, bool enabled) {
    if (StatusBarLabel* label = statusLabel(field)) {
        label->setText(text);
        label->setEnabled(enabled);
    }
}

// A pass over the host's data lights the activity lamp and puts it out again, and every packet
// sent lights the other one; each new picture lays out and repaints the status bar, which waits
// for the display server. So the pictures change at most once per idle interval (the last one
// asked for), and one equal to what is shown is not set again.
void Melvoro::setStatusPicture(int field, const QImage& picture) {
    if (!statusLabel(field))
        return;
    pendingPictures_[field] = picture;
    showPictures_.request();
}

void Melvoro::showStatusPictures() {
    for (const auto& [field, picture] : pendingPictures_) {
        StatusBarLabel* label = statusLabel(field);
        QImage& shown = shownPictures_[field];
        if (!label || (!label->pixmap().isNull() && shown == picture))
            continue;
        shown = picture;
        label->setPixmap(QPixmap::fromImage(picture));
    }
    pendingPictures_.clear();
}

// ---- Scroll bars.

void Melvoro::scrollAction(bool vertical, int code, int value) {
    sys_display_start_put_text();
    if (vertical && is_term_mode_on(TM_UNSCALED_SCREEN)) {
        sys_on_vscroll(code, value);
    } else if (vertical) {
        hook::sel_end_drag();
        sys_scroll_to(code, value);
    } else {
        sys_on_hscroll(code, value);
    }
    refresh_screen();
    sys_display_end_put_text();
}

void Melvoro::barAction(bool vertical, int action) {
    QScrollBar* bar = vertical ? vbar_ : hbar_;
    int code = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = SCROLL_LINE_UP; break;
        case QAbstractSlider::SliderSingleStepAdd: code = SCROLL_LINE_DOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SCROLL_PAGE_UP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SCROLL_PAGE_DOWN; break;
        default: return;
    }
    // A step of the bar's own would be one ten-thousandth of the range: the terminal moves by
    // its lines and pages instead, and sets the bar to where that took the view.
    bar->setSliderPosition(bar->value());
    scrollAction(vertical, code, 0);
}

void Melvoro::valueChangedV(int value) { scrollAction(true, SCROLL_THUMB_POSITION, value); }
void Melvoro::sliderMovedV(int value) { scrollAction(true, SCROLL_THUMB_TRACK, value); }
void Melvoro::nextLineV() { scrollAction(true, SCROLL_LINE_DOWN, 0); }
void Melvoro::prevLineV() { scrollAction(true, SCROLL_LINE_UP, 0); }
void Melvoro::nextPageV() { scrollAction(true, SCROLL_PAGE_DOWN, 0); }
void Melvoro::prevPageV() { scrollAction(true, SCROLL_PAGE_UP, 0); }
// The horizontal bar moves the view only from its slider and its steps.
void Melvoro::valueChangedH(int) {}
void Melvoro::sliderMovedH(int value) { scrollAction(false, SCROLL_THUMB_TRACK, value); }
void Melvoro::nextLineH() { scrollAction(false, SCROLL_LINE_DOWN, 0); }
void Melvoro::prevLineH() { scrollAction(false, SCROLL_LINE_UP, 0); }
void Melvoro::nextPageH() { scrollAction(false, SCROLL_PAGE_DOWN, 0); }
void Melvoro::prevPageH() { scrollAction(false, SCROLL_PAGE_UP, 0); }

// ---- Keyboard.

bool Melvoro::setModifiers(Qt::KeyboardModifiers modifiers) {
    return setKeyboardModifiers(get_keyboard(), modifiers);
}

bool Melvoro::focusNextPrevChild(bool) { return false; }

bool Melvoro::keyboardIsTheTerminals() const {
    // An open menu takes every key; a key it does not use goes on to the menu bar and from there,
    // unused again, to this window. The same holds while the menu bar has the keyboard.
    if (QApplication::activePopupWidget())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return !focus || focus == this || focus->window() != this;
}

bool Melvoro::keyEvent(QKeyEvent* event, int& key, int& count, bool& keypad, int& character,
                       char& character8) {
    if (closing_ || is_term_mode_on(kModeKeyboardLocked) || !get_keyboard())
        return false;
    keypad = setModifiers(event->modifiers());
    key = event->key();
    if (key == Qt::Key_Escape && escapeDelivered_)
        return false;
    count = event->count();
    if (count <= 0)
        return false;
    // Key presses the toolkit compressed into one event count once.
    count = 1;
    character = keyEventChar(event);
    character8 = character ? static_cast<char>(convert_code(convert_object(), character,
                                                           kKindUnicode, kKindPc))
                           : 0;
    return true;
}

// The toolkit does not tell the lock states. On X11 the key event's own state holds them (as
// they were before the event); elsewhere the keyboard record keeps them, toggled by the lock keys.
void Melvoro::takeLockStates(const QKeyEvent* event, int key) {
    KeyboardMap* kbd = get_keyboard();
    int locks = kbd->modifiers & (KB_LOCK_CAPS | KB_LOCK_NUM);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const quint32 state = event->nativeModifiers();
        locks = ((state & kX11LockMask) ? KB_LOCK_CAPS : 0) |
                ((state & kX11NumLockMask) ? KB_LOCK_NUM : 0);
    }
    if (key == Qt::Key_CapsLock)
        locks ^= KB_LOCK_CAPS;
    else if (key == Qt::Key_NumLock)
        locks ^= KB_LOCK_NUM;
    kbd->modifiers = (kbd->modifiers & ~(KB_LOCK_CAPS | KB_LOCK_NUM)) | locks;
}

void Melvoro::keyPressEvent(QKeyEvent* event) {
    QMainWindow::keyPressEvent(event);
    hook::restart_inactivity_timer();
    int key = 0;
    int count = 0;
    bool keypad = false;
    int character = 0;
    char character8 = 0;
    if (!keyEvent(event, key, count, keypad, character, character8))
        return;
    event->accept();
    // Characters outside Latin-1 have no 8-bit code: they are sent in the session's encoding.
    const QList<uint> typed = event->text().toUcs4();
    const int unicode = typed.isEmpty() ? 0 : static_cast<int>(typed.first());
    if ((key > 0xFF && key <= 0xFEFF) || unicode > 0xFF)
        character8 = 0;
    KeyboardMap* kbd = get_keyboard();
    if (!event->isAutoRepeat())
        takeLockStates(event, key);
    kb_sync_lock_mode(kbd, PC_KEY_CAPSLOCK);
    kb_sync_lock_mode(kbd, PC_KEY_NUMLOCK);
    const int pc = toPcKey(kbd, key, keypad);
    const auto byte = static_cast<uint8_t>(character8);
    if (kbd->show_key_info)
        kbd_show_key_info(kbd, key, keypad, 0, byte, character, pc);
    const bool repeat = event->isAutoRepeat();
    sys_display_start_put_text();
    if (pc != 0)
        kb_key_press(kbd, pc, 0, byte, repeat);
    else
        kbd->char_pending = true;
    if (byte != 0)
        kb_char_input(kbd, byte, repeat);
    else if (unicode > 0xFF)
        kb_unicode_input(kbd, unicode, repeat);
    sys_display_end_put_text();
}

void Melvoro::keyReleaseEvent(QKeyEvent* event) {
    QMainWindow::keyReleaseEvent(event);
    int key = 0;
    int count = 0;
    bool keypad = false;
    int character = 0;
    char character8 = 0;
    if (!keyEvent(event, key, count, keypad, character, character8))
        return;
    event->accept();
    KeyboardMap* kbd = get_keyboard();
    const int pc = toPcKey(kbd, key, keypad);
    const auto byte = static_cast<uint8_t>(character8);
    if (pc == 0 && byte == 0)
        return;
    // Num Lock's release too is a release: its press has acted already (on the VT keypad it is
    // PF1, which one press sends once).
    sys_display_start_put_text();
    kb_key_release(kbd, pc, 0, byte, event->isAutoRepeat());
    sys_display_end_put_text();
}

void Melvoro::inputMethodEvent(QInputMethodEvent* event) {
    QMainWindow::inputMethodEvent(event);
    setStatusLabel(STATUS_BAR_MESSAGE, event->preeditString(), true);
    const QString committed = event->commitString();
    KeyboardMap* kbd = get_keyboard();
    if (committed.isEmpty() || !kbd || closing_)
        return;
    sys_display_start_put_text();
    kbd->char_pending = true;
    // Only the first character of a committed text is used.
    const int unicode = static_cast<int>(committed.toUcs4().first());
    if (unicode > 0xFF) {
        kb_unicode_input(kbd, unicode, false);
    } else {
        const int byte = convert_code(convert_object(), unicode, kKindUnicode, kKindPc);
        kb_char_input(kbd, static_cast<uint8_t>(byte), false);
    }
    sys_display_end_put_text();
}

// ---- Window state.

void Melvoro::savePlacementAfterStart() {
    if (startupFlag() == 0)
        sys_save_window_placement();
}

void Melvoro::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isMaximized()) {
        sys_set_window_maximized(1);
    } else {
        sys_set_window_maximized(0);
        sys_set_window_size(width(), height());
    }
    savePlacementAfterStart();
}

void Melvoro::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isMaximized()) {
        sys_set_window_maximized(1);
    } else {
        sys_set_window_maximized(0);
        sys_set_window_position(x(), y());
    }
    savePlacementAfterStart();
}

void Melvoro::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!isMinimized())
        sys_set_window_maximized(isMaximized() ? 1 : 0);
    savePlacementAfterStart();
}

void Melvoro::focusInEvent(QFocusEvent* event) {
    QMainWindow::focusInEvent(event);
    if (event->gotFocus())
        savePlacementAfterStart();
}

void Melvoro::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        savePlacementAfterStart();
}

// ---- Closing.

void Melvoro::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The exit command closes the window once it has been granted, while this close is still
    // deciding; that second close has nothing to add. A signal that comes while the close asks
    // its questions does not wait for an answer: they are cancelled, and the close goes on.
    if (inCloseEvent_) {
        event->ignore();
        if (sys_get_quit_requested() || cancelDialogs_)
            deferClose();
        return;
    }
    if (starting_ || NestedEventProcessing::active() || IdleNestingGuard::active()) {
        event->ignore();
        deferClose();
        return;
    }
    inCloseEvent_ = true;
    const bool granted = sys_get_quit_requested() ||
                         main_window_command(nullptr, MENU_COMMAND_EXIT) != 0 ||
                         sys_get_quit_requested();
    inCloseEvent_ = false;
    if (!granted) {
        cancelDialogs_ = false;
        event->ignore();
        return;
    }
    closing_ = true;
    if (idleTimer_)
        idleTimer_->stop();
    // Clients still waiting hear that their wait ended, while this instance holds its slot.
    ehllapi_end_waits();
    sys_shutdown();
    detach_session_table();
    event->accept();
}

void Melvoro::closeOnSignal() {
    cancelDialogs_ = true;
    close();
}

void Melvoro::deferClose() {
    if (closePending_)
        return;
    closePending_ = true;
    QTimer::singleShot(0, this, &Melvoro::retryDeferredClose);
}

void Melvoro::retryDeferredClose() {
    if (closing_) {
        closePending_ = false;
        return;
    }
    if (starting_ || inCloseEvent_ || NestedEventProcessing::active() ||
        IdleNestingGuard::active()) {
        // A quit or a signal does not wait for the user: the running script stops, and the open
        // dialogs are cancelled one by one until the main event loop is reached.
        if (sys_get_quit_requested() || cancelDialogs_) {
            hook::script_request_stop();
            sys_set_script_abort(1);
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            } else if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        } else if (script_is_running()) {
            // The running script stops first; the close then asks its usual question.
            hook::script_request_stop();
        }
        QTimer::singleShot(kDeferredCloseRetryMs, this, &Melvoro::retryDeferredClose);
        return;
    }
    closePending_ = false;
    close();
}
