// The wait loops of scripts and EHLLAPI: a wait cannot block the one GUI thread, so each loop
// polls the host itself, lets window events run for a moment, pauses briefly, and tests its
// time limit and the script-abort flag on every pass. Acting on the abort flag sets it to the
// quit flag, so a stop request ends one wait while a pending quit ends every wait.
#pragma once

#include <sys/types.h>

// The longest the window's events run after one poll.
constexpr int WAIT_EVENTS_MS = 10;
// The pause between two passes.
constexpr int WAIT_PAUSE_US = 1000;
// Characters a positional wait compares at most.
constexpr int WAIT_TEXT_MAX = 300;

void sys_set_script_abort(int value);
int sys_get_script_abort();

// One poll of the host inside the display bracket, then the window's events; answers 1.
int sys_poll_host();
// 1 unlocked, 0 time-out or abort.
int sys_wait_keyboard_unlock(int seconds);
// 1 ready, 0 time-out or abort.
int sys_wait_host_ready(int seconds);
// 1 when mode 299 went off, 0 on abort; no time limit.
int sys_wait_mode_clear();
// The matched wait-string number of the current session, 0 on time-out or abort; 0 seconds
// waits without limit.
int sys_wait_for_data(int seconds);
// 1 found, 0 time-out, -1 abort. 0 seconds is one pass; a negative number never expires.
int sys_wait_for_string(int seconds, const char* text, int at_position, int row, int col);
// Waits for a child started with child_start while the host is polled and the window keeps
// painting. A stop request or a pending quit ends the wait; the child is then left to finish
// and is reaped from the idle tick. 1 with the wait status in *status (may be null) when the
// child ended, 0 when the wait was stopped (or pid names no child of ours).
int sys_wait_child(pid_t pid, int* status);
