// The process entry: the one-shot version query, web-launch mode and its install folder, the
// toolkit's messages, the signals, the splash screen, the main window and the event loop.
//
// Exit status: 0 after a normal end; 1 when the display cannot be opened or the session instance
// cannot start (no free session slot, no emulator, a command line that does not fit); in
// web-launch mode 2 after a failed first automatic connect.
#pragma once

constexpr long MELVORO_VERSION_CODE = 5120400;
constexpr const char* VERSION_CODE_OPTION = "-version-code";
constexpr int START_FAILED_EXIT = 1;

// Splash screen: its size, and how long it stays.
constexpr int SPLASH_WIDTH = 460;
constexpr int SPLASH_HEIGHT = 270;
constexpr int SPLASH_TIME_MS = 2500;

// Test-only: the shared session table's key, so that a test's instances never meet real ones.
constexpr const char* TEST_SESSION_KEY_VARIABLE = "MELVORO_TEST_SESSION_KEY";
// Test-only: message boxes are appended to this file, one text per line with line ends shown as
// "\n", instead of being shown; each is answered as if closed without a button.
constexpr const char* TEST_MESSAGE_LOG_VARIABLE = "MELVORO_TEST_MESSAGE_LOG";
// Test-only, beside the message log: every message of the status bar is appended to this file in
// the same form.
constexpr const char* TEST_STATUS_LOG_VARIABLE = "MELVORO_TEST_STATUS_LOG";
// Test-only: message boxes are shown as usual, and each one's text is appended to this file, in
// the same form, as the box opens.
constexpr const char* TEST_OPEN_MESSAGE_LOG_VARIABLE = "MELVORO_TEST_OPEN_MESSAGE_LOG";

long versionCode();

// "-version-code" as the only argument, in any letter case: prints the version code and answers
// true; nothing else of the program is touched.
bool runVersionQuery(int argc, char** argv);

// Puts the window's functions into the hook slots that the core libraries and the windowing
// side call; the program calls it after install_core_hooks(), once the bridge exists.
void installWindowHooks();

// Runs the program; the application object must exist. Answers the exit status. In web-launch
// mode the process ends here with its web-launch exit status.
int applicationStart(int argc, char** argv);

// The web-launch install folder: only in web-launch mode, and only a folder that exists.
void setInstallDir(const char* folder);

// The toolkit's messages go to standard error: until the main window shows, its warnings too
// (they tell why a start fails); afterwards only critical and fatal ones. Debug output is
// dropped. A fatal message while the application object is being made ends the process with
// START_FAILED_EXIT instead of aborting.
void installMessageHandler();
// Called once the application object exists, and once the main window shows.
void toolkitStarted();
void mainWindowShown();

// Before the application object is made: when the toolkit would need the X server (the X11
// platform is named, or none is and there is no Wayland display), whether it can be reached. When
// it cannot, a line on standard error names the display, or says DISPLAY is not set, and the
// answer is false.
bool displayAvailable(int argc, char** argv);

// SIGTERM closes the main window as its close button does, SIGQUIT asks for the quit; both are
// carried to the GUI thread. Neither waits for an open message box or dialog: it is cancelled.
// SIGUSR1, SIGUSR2 and SIGPIPE are ignored.
void installSignalHandlers();
// From now on a SIGTERM closes the main window (before, it has no effect) and a SIGQUIT closes it
// at once (before, the quit waits for the first idle tick).
void watchTerminationSignal();
