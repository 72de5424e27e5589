// Programs the emulator starts for the user or a host: fork, then exec at once from an argument
// vector (never a shell). A program that cannot start ends its child with status 127 and its
// error number reaches the starter through a close-on-exec pipe. Programs nobody waits for are
// reaped by process id from the idle tick (a process-wide SIGCHLD handler would take the SSH
// child's status); a program that is waited for is waited for in short steps while the window
// keeps painting.
#pragma once

#include <sys/types.h>

// Exit status of a child whose program could not be started.
constexpr int CHILD_START_FAILED_STATUS = 127;
// Most argument words a command line gives a program; further words are dropped.
constexpr int CHILD_ARGS_MAX = 49;

// Starts argv[0] (searched on PATH) with argv, NULL-terminated. Standard input and output stay
// the emulator's, standard error is /dev/null. Answers the process id, or -1 with the error
// number in *error (also the exec failure of the child, which is then already reaped).
pid_t child_start(const char* const* argv, int* error);
// Remembers a started child for reaping from the idle tick.
void child_reap_later(pid_t pid);
// Reaps every remembered child that has ended; answers how many are still running.
int child_reap_tick();
// Waits for the child in short steps, letting the event loop run between them, until it ends
// or stop answers true. Answers true with the wait status in *status when it ended; a child
// left on a stop is remembered for reaping.
bool child_wait(pid_t pid, bool (*stop)(), int* status);
