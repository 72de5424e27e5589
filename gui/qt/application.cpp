#include "gui/qt/application.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFont>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/session_table.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "settings/window_bridge.h"
#include "display/window_services.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "gui/qt/adv_printer_form.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/keyboard_map_form.h"
#include "gui/qt/indfile_form.h"
#include "gui/qt/small_forms.h"
#include "gui/qt/transfer_forms.h"
#include "gui/qt/forms.h"
#include "gui/qt/gui_hooks.h"
#include "transfer/ascii_transfer.h"
#include "transfer/zmodem.h"
#include "gui/qt/main_window.h"
#include "gui/qt/qt_window_bridge.h"
#include "gui/qt/session_instance.h"
#include "gui/qt/tapdeck.h"
#include "gui/qt/terminal_setup_form.h"
#include "ibm/ibm_field_edit.h"
#include "ibm/ibm_record.h"
#include "ibm/ibm_screen.h"
#include "msl/ehllapi.h"
#include "settings/file_utils.h"
#include "settings/install_dir.h"

namespace {

// ---- Data.

constexpr const char* kWebLaunchOption = "-quenmar";
constexpr const char* kInstallDirOption = "-quenmar-install-dir";
// The longest install folder kept, its "/" included.
constexpr std::size_t kInstallDirMax = 1023;

// The absolute program path that argv[0] points at when it was started by a relative name.
std::string programPath;

// The self-pipe that carries SIGTERM and SIGQUIT to the GUI thread. It wakes whichever event
// loop runs, a message box's too, and before the idle timer has started.
int terminationPipe[2] = {-1, -1};
volatile std::sig_atomic_t mainWindowWatching = 0;

void signalHandler(int signo) {
    const int savedErrno = errno;
    if (signo == SIGQUIT)
        sys_request_quit();
    if (mainWindowWatching && terminationPipe[1] >= 0) {
        const char byte = signo == SIGQUIT ? 'Q' : 'T';
        if (write(terminationPipe[1], &byte, 1) < 0) {
            // The pipe is full: a close is on its way already.
        }
    }
    errno = savedErrno;
}

// How far the start has come, for the toolkit's messages: until the main window shows, its
// warnings explain a start that fails; afterwards only critical and fatal messages are kept.
enum class StartPhase { BeforeToolkit, BeforeWindow, WindowShown };
StartPhase startPhase = StartPhase::BeforeToolkit;

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const bool starting = startPhase != StartPhase::WindowShown;
    const bool kept = type == QtCriticalMsg || type == QtFatalMsg ||
                      (starting && (type == QtWarningMsg || type == QtInfoMsg));
    if (!kept)
        return;
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "melvoro: %s\n", bytes.constData());
    if (type == QtFatalMsg && startPhase == StartPhase::BeforeToolkit) {
        // The application object could not be made (no platform plugin loads): a failed start,
        // not a crash.
        std::fflush(nullptr);
        _exit(START_FAILED_EXIT);
    }
}

// The platform the toolkit will load: the "-platform" argument, else QT_QPA_PLATFORM; empty when
// neither names one.
std::string requestedPlatform(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    return variable ? variable : "";
}

// Whether the start depends on the X server alone: the X11 platform is named, or none is and no
// Wayland compositor is there for the toolkit to choose instead. A list of platforms to try
// ("xcb;offscreen") has a fallback and is left to the toolkit.
bool needsXServer(const std::string& platform) {
    if (platform.empty()) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return !wayland || !*wayland;
    }
    return platform.compare(0, 3, "xcb") == 0 && platform.find(';') == std::string::npos;
}

// Appends a message box's text to a file, one line each, its line ends shown as "\n".
void appendMessageLine(const std::string& path, const char* text) {
    std::string line;
    for (const char* p = text ? text : ""; *p; ++p)
        line += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Test-only: a bridge that writes the message boxes into a file in place of showing them, and
// with a second file named, every message of the status bar into that one.
class MessageLogBridge final : public QtWindowBridge {
public:
    MessageLogBridge(QWidget* window, std::string path, std::string statusPath)
        : QtWindowBridge(window), path_(std::move(path)), statusPath_(std::move(statusPath)) {}

    int message_box(const char* text, const char*, unsigned) override {
        appendMessageLine(path_, text);
        return MB_RESULT_NONE;
    }

    void show_notice(const char* text, const char*) override { appendMessageLine(path_, text); }

    void set_status_label(int field, const char* text, bool enabled) override {
        QtWindowBridge::set_status_label(field, text, enabled);
        // A message is logged when it changes, not each time the bar is drawn again.
        if (field != STATUS_BAR_MESSAGE || statusPath_.empty() || !text || !*text ||
            lastStatus_ == text)
            return;
        lastStatus_ = text;
        appendMessageLine(statusPath_, text);
    }

private:
    std::string path_;
    std::string statusPath_;
    std::string lastStatus_;
};

// Test-only: a bridge that shows the message boxes and writes each one's text into a file as
// it opens.
class OpenMessageLogBridge final : public QtWindowBridge {
public:
    OpenMessageLogBridge(QWidget* window, std::string path)
        : QtWindowBridge(window), path_(std::move(path)) {}

    int message_box(const char* text, const char* title, unsigned flags) override {
        appendMessageLine(path_, text);
        return QtWindowBridge::message_box(text, title, flags);
    }

    void show_notice(const char* text, const char* title) override {
        appendMessageLine(path_, text);
        QtWindowBridge::show_notice(text, title);
    }

private:
    std::string path_;
};

std::unique_ptr<QtWindowBridge> makeBridge(QWidget* window) {
    const char* log = std::getenv(TEST_MESSAGE_LOG_VARIABLE);
    if (log && *log) {
        const char* statusLog = std::getenv(TEST_STATUS_LOG_VARIABLE);
        return std::make_unique<MessageLogBridge>(window, log, statusLog ? statusLog : "");
    }
    const char* openLog = std::getenv(TEST_OPEN_MESSAGE_LOG_VARIABLE);
    if (openLog && *openLog)
        return std::make_unique<OpenMessageLogBridge>(window, openLog);
    return std::make_unique<QtWindowBridge>(window);
}

void useTestSessionKey() {
    const char* text = std::getenv(TEST_SESSION_KEY_VARIABLE);
    if (!text || !*text)
        return;
    char* end = nullptr;
    const long key = std::strtol(text, &end, 0);
    if (*end == 0 && key > 0 && key <= 0x7FFFFFFF)
        shm_set_session_table_key(static_cast<int>(key));
}

void makeArgv0Absolute(char** argv) {
    if (!argv[0] || argv[0][0] == '/')
        return;
    programPath = QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
    if (!programPath.empty())
        argv[0] = programPath.data();
}

void readWebLaunchOptions(int argc, char** argv) {
    if (argc < 2 || strcasecmp(argv[1], kWebLaunchOption) != 0)
        return;
    set_quenmar_mode(true);
    if (argc >= 4 && strcasecmp(argv[2], kInstallDirOption) == 0)
        setInstallDir(argv[3]);
}

// The splash screen of the start. It is over once its time has run out or a message box of the
// start (a load notice) has opened: from then on, showing it does nothing, so that it never
// stays over the window the user goes on to.
class StartSplash : public QSplashScreen {
public:
    StartSplash(const QPixmap& pixmap, Qt::WindowFlags flags) : QSplashScreen(pixmap, flags) {
        qApp->installEventFilter(this);
    }
    void expire() {
        if (!expired_)
            qApp->removeEventFilter(this);
        expired_ = true;
        close();
    }
    void setVisible(bool visible) override {
        if (visible && expired_)
            return;
        QSplashScreen::setVisible(visible);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            expire();
        return false;
    }

private:
    bool expired_ = false;
};

QPixmap splashPixmap() {
    QPixmap pixmap(SPLASH_WIDTH, SPLASH_HEIGHT);
    pixmap.fill(QColor(0x10, 0x28, 0x48));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0xe8, 0xe8, 0xe8));
    QFont title = painter.font();
    title.setPointSize(36);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(pixmap.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, "Melvoro");
    QFont subtitle = painter.font();
    subtitle.setPointSize(12);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.drawText(pixmap.rect().adjusted(0, 80, 0, 0), Qt::AlignCenter,
                     "Host access terminal emulator");
    return pixmap;
}

}  // namespace

void installWindowHooks() {
    installCommandDispatcher();
    installStandardForms();
    installTerminalSetupForm();
    hook::ehllapi_init_color_maps.install(&ehllapi_init_color_maps);
    hook::ehllapi_note_close_request.install(&ehllapi_note_close_request);
    hook::getAdvPrinterSettings.install(&getAdvPrinterSettings);
    installConnectForms();
    installTapdeckForm();
    installKeyboardMapForm();
    installTransferForms();
    installIndfileForm();
    installSmallForms();
    hook::ascii_send_start.install(&ascii_send_start);
    hook::ascii_recv_start.install(&ascii_recv_start);
    hook::ascii_set_send_folder.install(&ascii_set_name_buffer);
    hook::zm_is_active.install(&zm_is_active_current);
    hook::updateForEmulation.install([] {
        if (Melvoro* window = sys_get_main_window())
            window->updateForEmulation();
    });
    hook::host_descriptor_closing.install([](int fd) {
        if (Melvoro* window = sys_get_main_window())
            window->forgetHostDescriptor(fd);
    });
    hook::sys_close_connection_window.install([] {
        if (Melvoro* window = sys_get_main_window())
            window->closeConnectingForm();
    });
    // The 3270 screen's services that the window calls.
    hook::ibm_3270_response_time.install([] { return ibm_no_key_since_reset() ? 1 : 0; });
    hook::ibm_write_position_to_cursor.install(&ibm_write_position_to_cursor);
    hook::ibm_cursor_in_numeric_field.install(&ibm_cursor_in_numeric_field);
    hook::ibm_rescan_screen.install(&ibm_rescan_screen);
    hook::ibm_5250_cursor_in_numeric_field.install(&ibm_5250_cursor_in_numeric_field);
}

long versionCode() { return MELVORO_VERSION_CODE; }

bool runVersionQuery(int argc, char** argv) {
    if (argc != 2 || strcasecmp(argv[1], VERSION_CODE_OPTION) != 0)
        return false;
    std::printf("%08ld\n", versionCode());
    std::fflush(stdout);
    return true;
}

void setInstallDir(const char* folder) {
    if (!get_quenmar_mode() || !folder || !*folder || !directory_exists(folder))
        return;
    std::string dir = folder;
    if (dir.back() != '/')
        dir += '/';
    if (dir.size() > kInstallDirMax)
        return;
    set_install_dir_override(dir.c_str());
}

void installMessageHandler() { qInstallMessageHandler(&messageHandler); }

void toolkitStarted() {
    if (startPhase == StartPhase::BeforeToolkit)
        startPhase = StartPhase::BeforeWindow;
}

void mainWindowShown() { startPhase = StartPhase::WindowShown; }

bool displayAvailable(int argc, char** argv) {
    if (!needsXServer(requestedPlatform(argc, argv)))
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "melvoro: no display: DISPLAY is not set\n");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0) {
        std::fprintf(stderr, "melvoro: cannot open the display \"%s\"\n", display);
        return false;
    }
    return true;
}

void installSignalHandlers() {
    if (terminationPipe[0] < 0 && pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        terminationPipe[0] = terminationPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = &signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGQUIT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Sibling instances of old probed with SIGUSR1 whether an instance is alive.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signo : {SIGUSR1, SIGUSR2, SIGPIPE})
        sigaction(signo, &ignore, nullptr);
}

void watchTerminationSignal() {
    Melvoro* window = sys_get_main_window();
    if (!window || terminationPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [] {
        char bytes[16];
        ssize_t n;
        bool terminate = false;
        while ((n = read(terminationPipe[0], bytes, sizeof bytes)) > 0)
            terminate = terminate || std::memchr(bytes, 'T', static_cast<size_t>(n)) != nullptr;
        // Nobody may be there to answer the exit question (a logout, a shutdown): SIGTERM ends
        // the program as a confirmed exit does, as SIGQUIT (whose handler set the quit flag
        // already). Only an EHLLAPI client that holds the close intercept still decides.
        if (terminate && !sys_get_ehllapi_attached())
            sys_request_quit();
        if (Melvoro* main = sys_get_main_window())
            main->closeOnSignal();
    });
    mainWindowWatching = 1;
}

int applicationStart(int argc, char** argv) {
    makeArgv0Absolute(argv);
    readWebLaunchOptions(argc, argv);
    installMessageHandler();
    installSignalHandlers();
    setProgramArguments(argc, argv);
    useTestSessionKey();
    // The SSH client runs as this program started again with its hidden first argument.
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    set_ssh_child_program(self.constData());

    StartSplash splash(splashPixmap(), Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    Melvoro window;
    std::unique_ptr<QtWindowBridge> bridge = makeBridge(&window);
    set_window_bridge(bridge.get());
    installWindowHooks();
    watchTerminationSignal();
    QTimer::singleShot(SPLASH_TIME_MS, &splash, &StartSplash::expire);

    // Until the application's event loop runs, a message box's loop is the outermost one; a
    // close that comes in it must wait for the box all the same.
    NestedEventProcessing::setMainLoopLevel(0);
    if (!window.init(&splash)) {
        mainWindowWatching = 0;
        set_window_bridge(nullptr);
        return START_FAILED_EXIT;
    }
    NestedEventProcessing::setMainLoopLevel(1);
    mainWindowShown();
    hook::ehllapi_init_color_maps();
    const int status = QApplication::exec();
    mainWindowWatching = 0;
    if (get_quenmar_mode()) {
        // A web page started this instance: it ends here, with nothing more run.
        std::fflush(nullptr);
        _exit(sys_get_exit_code());
    }
    set_window_bridge(nullptr);
    return status;
}
