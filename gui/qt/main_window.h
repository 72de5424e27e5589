// The program's one main window. It holds the menu bar, the tool bar, the terminal canvas as its
// central widget, the status bar and the function-button bar at the bottom; it drives the
// session from its 50 ms idle tick, keeps the remembered placement up to date as it is moved,
// resized and shown, and turns its closing into the orderly shutdown of the session.
//
// A close that arrives while a modal dialog or a wait of ours runs inside the event loop (a
// signal, a quit request of a script) is put off until control is back at the main event loop:
// the shutdown frees what the code below that dialog or wait still uses.
#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class QEvent;
class QPrinter;
class QSplashScreen;
class QTimer;
class QToolBar;
class QTranslator;

// The start-up flag: -1 until the session instance has started, then 0. While it is not 0 the
// window's state handlers record the placement but do not save it.
int startupFlag();
void setStartupFlag(int value);

// Marks event processing that runs inside our own code (a wait that lets window events through)
// for as long as the object lives.
class NestedEventProcessing {
public:
    NestedEventProcessing();
    ~NestedEventProcessing();
    NestedEventProcessing(const NestedEventProcessing&) = delete;
    NestedEventProcessing& operator=(const NestedEventProcessing&) = delete;
    // True while events run inside the event loop of a modal dialog, a message box or a menu, or
    // inside such a wait.
    static bool active();
    // The nesting level of the main event loop: 1 under the application's event loop (the
    // default); 0 where the caller processes events itself, as tests do.
    static void setMainLoopLevel(int level);
};

class Melvoro : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 600;
    static constexpr int kInitialHeight = 400;
    static constexpr int kIdleIntervalMs = 50;

    Melvoro();
    ~Melvoro() override;

    // Starts the session instance, shows the window and starts the idle timer. False when the
    // instance could not start: the reason has been shown, nothing is left attached, the window
    // stays hidden and no idle tick runs.
    bool init(QSplashScreen* splash);

    // Lays the window out for the current emulation.
    void updateForEmulation();
    void createFunctionButtonBar();

    // The language of the user interface ("en", "de", ...). Loading a catalogue that is missing
    // or empty keeps the language in use.
    void setLanguage(const QString& code);
    // The catalogue "melvoro.<code>.qm" of the installation folder (none for "en"); false, with
    // the old catalogue left in place, when it cannot be loaded.
    bool loadTranslation(const QString& code);
    void deleteTranslator();
    QString language() const { return language_; }

    QPrinter* printer() const { return printer_.get(); }
    QToolBar* toolBar() const { return toolBar_; }
    QToolBar* functionButtonBar() const { return functionButtonBar_; }
    // Where the terminal canvas goes.
    QWidget* terminalWidget() const { return terminal_; }
    QTimer* idleTimer() const { return idleTimer_; }
    // Set once the close has been granted; the idle tick does nothing more.
    bool isClosing() const { return closing_; }
    // True while a close waits for the end of a modal dialog or a wait.
    bool isClosePending() const { return closePending_; }

public slots:
    // One tick of the idle timer.
    void slotIdle();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void savePlacementAfterStart();
    void deferClose();
    void retryDeferredClose();

    QString modelName_;
    QString language_;
    QTranslator* translator_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    QToolBar* toolBar_ = nullptr;
    QToolBar* functionButtonBar_ = nullptr;
    QWidget* terminal_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    bool closing_ = false;
    bool inCloseEvent_ = false;
    bool closePending_ = false;
};

// The main window from its construction on; null before and after.
Melvoro* sys_get_main_window();
void sys_set_main_window(Melvoro* window);
