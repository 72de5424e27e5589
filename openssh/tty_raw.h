// Raw mode of the terminal on the client's standard input, entered for the session and left
// before the client ends. Behind the emulator standard input is a pipe: nothing happens.
#pragma once

#include <termios.h>

void tty_raw_enter();
void tty_raw_leave();
// The settings saved when raw mode was entered, or null outside raw mode.
const struct termios* tty_saved_modes();
