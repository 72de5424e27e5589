// The start of the session instance: registering it in the shared session table, reading the
// argument file and the command line, creating and starting the emulator, loading the setup,
// placing the window and filling every menu state. No connection is opened here: the first idle
// tick connects when the setup asks for it.
#pragma once

#include <string>
#include <vector>

class Melvoro;
class QSplashScreen;

// The joined command line holds at most this many characters.
constexpr int COMMAND_LINE_MAX = 1023;

constexpr const char* MAX_SESSIONS_TEXT = "Maximum sessions exceeded !!!\n\nClosing Melvoro";
constexpr const char* NO_MEMORY_TEXT = "Not enough memory for a new Melvoro 810 instance.";
constexpr const char* COMMAND_LINE_TOO_LONG_TEXT =
    "The command line is longer than 1023 characters.\n\nClosing Melvoro";

// The program's arguments as it was started, the program name first.
void setProgramArguments(int argc, char** argv);
const std::vector<std::string>& programArguments();

// Records the application paths, then joins the arguments after the program name into one line
// of at most capacity characters: an argument holding a blank or a tab that does not begin with
// a double quote is put in double quotes, and one blank separates two arguments. False, with the
// buffer empty, when the line does not fit: a cut line would name another file.
bool joinCommandLine(char* buffer, int capacity);

// True when the instance started. On failure the reason has been shown, the emulator is gone
// again and the session table detached.
bool startSessionInstance(Melvoro* window, QSplashScreen* splash);
