// PC commands a 5250 host asks for (the start-PC-command function): the hidden marker screen
// that names the command, the session's policy (never, run, or ask the user first), the ENTER
// that answers the host, and the runner that takes a command line as a script file ("#name"),
// a script command ("$text") or a program with its arguments, never through a shell.
#pragma once

// "PC-Command" policies (terminal mode 324).
enum PcCommandPolicy : int {
    PC_COMMAND_NEVER = 0,
    PC_COMMAND_RUN = 1,
    PC_COMMAND_ASK = 2,
};

// Characters of the command line the marker screen holds.
constexpr int PC_COMMAND_LINE_MAX = 123;
// The caption of the box that asks the user.
constexpr const char* PC_COMMAND_CAPTION = "STRPCCMD";
// What run_pc_command answers when nothing ran (an empty line, no words, no permission).
constexpr int PC_COMMAND_NOT_RUN = -1;

// Recognises the marker screen after a 5250 record: runs the command as the policy allows and
// answers the host with ENTER. True when the screen was the marker (the rest of the
// end-of-record processing is then skipped).
bool ibm_pc_command_check();
// Applies the policy to a command line from the host, then runs it.
int ibm_start_pc_command(const char* text, bool wait, const void* owner);
// Runs a command line. A program's exit status when waited for (127 when it could not be
// started), 0 when it was started without waiting or ran as a script, PC_COMMAND_NOT_RUN when
// nothing ran.
int run_pc_command(const char* text, int wait);
// Splits a command line into words in place: white space separates them, a word that begins
// with "{" runs to the next "}" and one that begins with '"' to the next '"', without them. At
// most max words; answers their count.
int split_pc_command(char* line, char** words, int max);
