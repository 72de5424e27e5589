// The process entry: the one-shot version query, web-launch mode and its install folder, the
// toolkit's messages, the signals, the splash screen, the main window and the event loop.
//
// Exit status: 0 after a normal end; 1 when the session instance cannot start (no free session
// slot, no emulator, a command line that does not fit); in web-launch mode 2 after a failed
// first automatic connect.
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

long versionCode();

// "-version-code" as the only argument, in any letter case: prints the version code and answers
// true; nothing else of the program is touched.
bool runVersionQuery(int argc, char** argv);

// Runs the program; the application object must exist. Answers the exit status. In web-launch
// mode the process ends here with its web-launch exit status.
int applicationStart(int argc, char** argv);

// The web-launch install folder: only in web-launch mode, and only a folder that exists.
void setInstallDir(const char* folder);

// Debug and warning output of the toolkit is dropped; critical and fatal messages go to standard
// error.
void installMessageHandler();

// SIGTERM closes the main window as its close button does, SIGQUIT asks for the quit; both are
// carried to the GUI thread. SIGUSR1, SIGUSR2 and SIGPIPE are ignored.
void installSignalHandlers();
// From now on a SIGTERM closes the main window (before, it has no effect).
void watchTerminationSignal();
