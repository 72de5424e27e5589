#include "gui/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QPixmap>
#include <QPrinter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include "comm/session_table.h"
#include "display/idle_receive.h"
#include "display/platform_services.h"
#include "display/wait_loops.h"
#include "display/window_services.h"
#include "engine/term_modes.h"
#include "engine/terminal_ids.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/session_instance.h"
#include "settings/hooks.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// ---- Data.

// Terminal modes the window reads.
constexpr int kModeHideButtons = 120;
constexpr int kModeIbmPrinterSession = 166;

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
int nestedProcessing = 0;
int mainLoopLevel = kApplicationLoopLevel;
Melvoro* mainWindow = nullptr;

void resetWindowState() {
    startup = -1;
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

Melvoro::Melvoro() : QMainWindow(nullptr) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    printer_ = createPrinter();
    init_setup_mode_map();
    init_term_modes();
    setWindowIcon(QPixmap(kWindowIcon));
    // The menus, the tool bar's actions and the status bar's fields are added by their builders.
    deleteTranslator();
    toolBar_ = new QToolBar(this);
    toolBar_->toggleViewAction()->setVisible(false);
    toolBar_->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    statusBar();
    createFunctionButtonBar();
    // The terminal canvas takes this place.
    terminal_ = new QWidget(this);
    terminal_->setObjectName("terminalCanvas");
    setCentralWidget(terminal_);
    resize(kInitialWidth, kInitialHeight);
    updateForEmulation();
    setUpdatesEnabled(false);
    setUpdatesEnabled(true);
    sys_set_main_window(this);
}

Melvoro::~Melvoro() {
    if (idleTimer_)
        idleTimer_->stop();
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
}

bool Melvoro::init(QSplashScreen* splash) {
    if (!startSessionInstance(this, splash))
        return false;
    setStartupFlag(0);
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
    hook::refreshMenus();
    modelName_ = currentTerminalModelName();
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
        close();
        return;
    }
    // Host data, the connect time-out and the slow timers.
    idle_tick_once();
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
    // deciding; that second close has nothing to add.
    if (inCloseEvent_) {
        event->ignore();
        return;
    }
    if (NestedEventProcessing::active()) {
        event->ignore();
        deferClose();
        return;
    }
    inCloseEvent_ = true;
    const bool granted = sys_get_quit_requested() ||
                         main_window_command(nullptr, MENU_COMMAND_EXIT) != 0;
    inCloseEvent_ = false;
    if (!granted) {
        event->ignore();
        return;
    }
    closing_ = true;
    if (idleTimer_)
        idleTimer_->stop();
    sys_shutdown();
    detach_session_table();
    event->accept();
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
    if (NestedEventProcessing::active()) {
        // A quit does not wait for the user: the running script stops, and the open dialogs are
        // cancelled one by one until the main event loop is reached.
        if (sys_get_quit_requested()) {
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
        }
        QTimer::singleShot(kDeferredCloseRetryMs, this, &Melvoro::retryDeferredClose);
        return;
    }
    closePending_ = false;
    close();
}
