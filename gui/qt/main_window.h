// The program's one main window. It holds the menu bar, the tool bar, the terminal canvas as its
// central widget, the status bar and the function-button bar at the bottom; it drives the
// session from its 50 ms idle tick, keeps the remembered placement up to date as it is moved,
// resized and shown, and turns its closing into the orderly shutdown of the session.
//
// A close that arrives while a modal dialog or a wait of ours runs inside the event loop (a
// signal, a quit request of a script) is put off until control is back at the main event loop:
// the shutdown frees what the code below that dialog or wait still uses.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "engine/clock.h"
#include "gui/qt/paced_call.h"
#include "settings/menu_commands.h"

class BottomToolButton;
class ConnectingForm;
class Tapdeck;
class PopupMenu;
class QAction;
class QDialog;
class QLabel;
class QMenu;
class ToolAction;
struct MenuItemEntry;
struct TransferRequest;
class QEvent;
class QImage;
class QInputMethodEvent;
class QKeyEvent;
class QPrinter;
class QScrollBar;
class QSocketNotifier;
class QSplashScreen;
class QTimer;
class QToolBar;
class QTranslator;
class StatusBarLabel;
class TerminalWindow;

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
    // Hidden, the menu bar leaves no item to bring it back: the status bar (a box, when the
    // status bar is hidden too) names the key that does (the local function of Shift+Ctrl+/ in
    // the default keyboard).
    static constexpr const char* kMenuHiddenHint =
        "The menu bar is hidden: Shift+Ctrl+/ shows it again.";

    Melvoro();
    ~Melvoro() override;

    // Starts the session instance, shows the window and starts the idle timer. False when the
    // instance could not start: the reason has been shown, nothing is left attached, the window
    // stays hidden and no idle tick runs.
    bool init(QSplashScreen* splash);

    // Lays the window out for the current emulation.
    void updateForEmulation();
    void createFunctionButtonBar();
    // The function buttons for the emulation: 8 two-line soft keys under HP, else the store's
    // count; rebuilt only when one of the two changed (or on the first layout).
    void rebuildFunctionButtons();
    // The store's new label for a button: two lines of 8 under HP (buttons 1 to 8 only).
    void setFunctionButtonText(int index, const QString& label);
    const std::vector<BottomToolButton*>& functionButtons() const { return functionButtons_; }
    // The command-line appearance options; values out of range are ignored.
    void setSoftkeyScale(int percent);
    void setMenuFont(const QString& family, int size);
    void setAppFont(const QString& family, int size);
    QFont menuFont() const { return menuFont_; }
    // The Tapdeck, created on first show and kept; null before.
    Tapdeck* tapdeck() const { return tapdeck_; }
    void showTapdeck();
    void hideTapdeck();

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
    // The terminal canvas and its scroll bars.
    TerminalWindow* terminalWidget() const { return terminal_; }
    QScrollBar* verticalScrollBar() const { return vbar_; }
    QScrollBar* horizontalScrollBar() const { return hbar_; }
    QTimer* idleTimer() const { return idleTimer_; }
    // The watch on the descriptor that brings the host's bytes: every tick follows the session
    // to its current descriptor (and arms the watch again after a wake that took nothing); a
    // descriptor about to be closed is dropped at once. -1 while none is watched.
    void watchHostData();
    void forgetHostDescriptor(int fd);
    int watchedHostDescriptor() const { return hostFd_; }
    // Set once the close has been granted; the idle tick does nothing more.
    bool isClosing() const { return closing_; }
    // False while a menu is open or the menu bar has the keyboard: the keys are theirs then,
    // and none of them reaches the host.
    bool keyboardIsTheTerminals() const;
    // True while a close waits for the end of a modal dialog or a wait.
    bool isClosePending() const { return closePending_; }
    // The close of a termination signal: as the close button's, but when it has to wait, the
    // running script is stopped and the open dialogs and message boxes are cancelled instead of
    // waiting for the user. The exit check runs unless a quit has been requested.
    void closeOnSignal();

    // ---- Status bar: one label per status field, null for a field without one.
    StatusBarLabel* statusLabel(int field) const;
    void setStatusLabel(int field, const QString& text, bool enabled);
    // Pictures are set at most once per idle interval: the last one asked for is shown.
    void setStatusPicture(int field, const QImage& picture);

    // ---- Connect timer, run by the connection layer while a non-blocking connect is pending;
    // the tick fails the attempt once it has been pending for more than 21000 ms.
    void startConnectTimer();
    void stopConnectTimer();
    int isConnectPending() const;
    int connectTimedOut() const;
    // Asks the next tick to report a failed connect.
    void postConnectEvent();
    // Whether a failed connect was asked for; the request is cleared.
    bool takeConnectEvent();

    // ---- The connecting window (one at most).
    void showConnectingForm();
    void closeConnectingForm();
    ConnectingForm* connectingForm() const;

    // ---- Keyboard.
    // Stores the shift state of the toolkit's modifiers in the keyboard record; answers whether
    // the keypad modifier is set.
    bool setModifiers(Qt::KeyboardModifiers modifiers);
    // A scroll action of the vertical (true) or horizontal bar: scroll code and bar value.
    void scrollAction(bool vertical, int code, int value);

    // ---- Menus, tool bar and status bar (menus.cpp). Items are reached by their command
    // numbers, tool buttons by their toggle ids; null when not created.
    QMenu* menu(CommandMenu which) const;
    QAction* commandAction(int command) const;
    QAction* toggleAction(int toggle) const;
    ToolAction* toolAction(int item) const;
    // Builds the menus (nothing while the menu bar is always hidden).
    void createMenu();
    // Rebuilds the menu items on the first layout and after setQuenmarMenus.
    void refreshMenus();
    // The forced rebuild of menus and tool bar (web-launch mode, language).
    void setQuenmarMenus();
    void resetToolbarFlags();
    // The tool bar for the current terminal model: a custom list of the tool-bar file, or one of
    // the three default layouts.
    void buildToolBar();
    void updateConnectAction();
    void updateDirectionIcon();
    void showModelNameInStatusBar(const QString& model);
    void showTapdeckShownState();
    void showTapdeckHiddenState();
    // Menu-bar mode: 0 hide, 1 minimize, 2 remove (all hidden), 3 show.
    void setMenuBarMode(int mode);
    int menuBarMode() const { return menuBarMode_; }
    void toggleMenuBar();
    // Takes the command's item out of its menu for good.
    void removeCommandItem(int command);

    // ---- The commands that do more than post a number (window_commands.cpp).
    void slotFileNewTerminalSetup();
    void slotFileOpenTerminalSetup();
    void slotFileSaveTerminalSetup();
    void slotFileSaveAs();
    void slotOpenKeyboardFile();
    void slotSaveKeyboardFile();
    void slotOpenTapdeckFile();
    void slotSaveTapdeckFile();
    void slotPrintScreen();
    void slotFilePrintSetup();
    void slotFileQuit();
    void slotEditCopyToFile();
    void slotEditCopy();
    void slotEditCut();
    void slotEditPaste();
    void slotStartAutoPrint();
    void slotNewTerminalWindow();
    void slotHelpContents();
    bool slotTerminalSetup();
    void slotShowTerminalSetup();
    void slotTerminalMelvoroFonts();
    void slotTerminalSystemFonts();
    void slotTerminalHoldButtonScreen();
    void slotTerminalEnglish();
    void slotTerminalHebrew();
    void slotChangeDirection();
    void slotHebrewOldCode();
    void slotHebrewNewCode();
    void slotHebrewBulletinCode();
    void slotCommunicationConnect();
    void slotCommunicationDisconnect();
    void slotCommunicationModifyAuxConnection();
    void slotCommunicationReceieveFile();
    void slotCommunicationSendFile();
    void slotCommunicationUtilitiesDial();
    void slotCommunicationUtilitiesSetDTR();
    void slotCommunicationUtilitiesClearDTR();
    void slotCommunicationUtilitiesSetRTS();
    void slotCommunicationUtilitiesClearRTS();
    void slotOptionsKeyboardMap();
    void slotOptionsTapdeckSetup();
    void slotOptionsHideMenu();
    void slotHideMenu();
    void slotShowMenu();
    void slotOptionsHideButtons();
    void slotOptionsHideStatusBar();
    void slotOptionsHideToolBar();
    void slotOptionsToggleTapdeck();
    void slotScriptRunScript();
    void slotScriptScriptCommand();
    void slotScriptSaveRecordedScript();
    void slotScriptRecord();
    void slotHelpAbout();
    void slotColEighty();
    void slotColOneThirty();
    // Runs the print dialog when forced or not done yet; never while a job paints. Answers
    // whether the printer has been set up.
    bool printerSetup(bool force);
    // The printer for a job when no dialog may be asked: the one chosen before, else the setup's
    // printer or the system's default; false when there is none to use or it is busy.
    bool printerWithoutDialog();
    void usePrinterOfTheSetup();
    bool askReceiveFile(TransferRequest& request);
    bool askSendFile(TransferRequest& request);
    // The File Transfer Status window, one at most. Closing it here hides it and deletes it
    // later, so that a close that comes from inside its own close handling is safe.
    void openTransferStatus(const char* title, const char* type);
    void closeTransferStatus();
    QDialog* transferStatus() const;
    void setTransferField(int field, const QString& text);

public slots:
    // One tick of the idle timer.
    void slotIdle();
    // A pass of host data between ticks while a burst is still coming.
    void slotDrain();
    // A pass of host data as soon as the host's descriptor turns readable.
    void slotHostReadable();

    // The scroll bars' slots: thumb moves by value, line and page steps by action.
    void valueChangedV(int value);
    void sliderMovedV(int value);
    void nextLineV();
    void prevLineV();
    void nextPageV();
    void prevPageV();
    void valueChangedH(int value);
    void sliderMovedH(int value);
    void nextLineH();
    void prevLineH();
    void nextPageH();
    void prevPageH();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Tab and Backtab are terminal keys, never a focus move.
    bool focusNextPrevChild(bool next) override;

private:
    friend class TerminalWindow;

    void savePlacementAfterStart();
    void deferClose();
    void retryDeferredClose();
    void createCanvas();
    void buildStatusBar();
    void showEditionLabels();
    void bringForward();
    // Queues slotDrain behind the window's pending events while the receive road asks for it.
    void queueDrain();
    // Sets the status bar pictures asked for since the last time (setStatusPicture).
    void showStatusPictures();
    // The common preparation of a key event; false when the event is dropped.
    bool keyEvent(QKeyEvent* event, int& key, int& count, bool& keypad, int& character,
                  char& character8);
    void takeLockStates(const QKeyEvent* event, int key);
    // The bars' line and page actions, as line and page steps of the terminal.
    void barAction(bool vertical, int action);
    void buildMenuItems();
    void addMenuItem(const MenuItemEntry& item, bool web, bool hebrew);
    void initToolbuttons();
    void addToolButton(int item);
    void addToolGap();
    void buildDefaultLayout(int group);
    void switchColumns(int columns);
    void setHebrewCodePage(int page);
    bool saveChangedSetupFirst();

    QString modelName_;
    std::map<int, PopupMenu*> menus_;
    std::map<int, QAction*> commandActions_;
    std::map<int, ToolAction*> toolActions_;
    int lastCustomGroup_ = -1;
    bool layoutShown_[3] = {false, false, false};
    int menuBarMode_ = 3;
    bool printerSetUp_ = false;
    QPointer<QDialog> transferStatus_;
    QString language_;
    QTranslator* translator_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    QToolBar* toolBar_ = nullptr;
    QToolBar* functionButtonBar_ = nullptr;
    std::vector<BottomToolButton*> functionButtons_;
    bool functionBarHp_ = false;
    QFont menuFont_;
    Tapdeck* tapdeck_ = nullptr;
    TerminalWindow* terminal_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    std::map<int, StatusBarLabel*> statusLabels_;
    // Status bar pictures not shown yet, and the last one shown of each field.
    std::map<int, QImage> pendingPictures_;
    std::map<int, QImage> shownPictures_;
    PacedCall showPictures_;
    QTimer* idleTimer_ = nullptr;
    bool drainQueued_ = false;
    QSocketNotifier* hostNotifier_ = nullptr;
    int hostFd_ = -1;
    ConnectTimer connectTimer_;
    QPointer<ConnectingForm> connectingForm_;
    bool closing_ = false;
    bool inCloseEvent_ = false;
    bool closePending_ = false;
    // The window's start is running: a close that comes while it processes events (a signal,
    // the close button) waits until the start is complete.
    bool starting_ = false;
    // Set by closeOnSignal until the close is granted or refused.
    bool cancelDialogs_ = false;
    // Set once Escape has come through the canvas's filter: the event the toolkit then delivers
    // to the window is dropped, so Escape is handled once.
    int escapeDelivered_ = 0;
};

// The re-layout flag: set by a menu rebuild and by the connect and setup dialogs; an accepted
// Terminal Setup then lays the window out again.
bool relayoutFlag();
void setRelayoutFlag();
// The one-line input: the window's caption and the prompt above the line, at most maxLength
// characters. 1 with the line in result (maxLength + 1 bytes); 0 when cancelled, with result as
// it was. The caption comes first, as the core's input-line request passes them. While the
// program runs unattended (see UnattendedScope) nothing opens and the answer is 0.
int askInputLine(const void* owner, const char* caption, const char* prompt, char* result,
                 int maxLength);
// The same input for a password: the typed characters are not shown. 1 with the line in
// result; 0 when cancelled or unattended, with result emptied.
int askPasswordLine(const char* caption, const char* prompt, char* result, int maxLength);
// Installs the window's menu services in the core's hooks.
void installMenuHooks();

// The main window from its construction on; null before and after.
Melvoro* sys_get_main_window();
void sys_set_main_window(Melvoro* window);
