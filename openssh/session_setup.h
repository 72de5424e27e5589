// The requests that start a session on a confirmed session channel: the pseudo-terminal with
// its type, size and modes, the environment variables the configuration lets through, then the
// shell, command or subsystem; and the window-size changes that follow.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include "openssh/buffer.h"

// What the pseudo-terminal request reports when the input is no terminal and the parent gave no
// size (LINES and COLUMNS in the environment): a size of 0 x 0 is never sent.
constexpr int SESSION_DEFAULT_COLUMNS = 80;
constexpr int SESSION_DEFAULT_ROWS = 24;

void client_session2_setup(int id, int want_tty, int want_subsystem, const char* term,
                           const struct termios* saved_modes, int in_fd, SshBuffer* command, char** environment);
// Appends the encoded terminal modes to the packet being built; `fd` may be -1.
void tty_make_modes(int fd, const struct termios* saved_modes);
void send_window_changes();
// The last whole "<columns> <rows>\n" record waiting on the non-blocking `fd`; false when none
// came since the last call.
bool size_from_records(int fd, struct winsize* out);
// The size to report for `fd`: the terminal's own, else what the parent told last, else what it
// gave at the start, else 80 x 24.
struct winsize session_size(int fd);
