#include "openssh/tty_raw.h"

#include <unistd.h>

#include <cstdio>

namespace {

struct termios g_saved;
bool g_in_raw_mode = false;

}  // namespace

void tty_raw_enter() {
    struct termios tio {};
    if (tcgetattr(STDIN_FILENO, &tio) < 0)
        return;
    g_saved = tio;
    tio.c_iflag |= IGNPAR;
    tio.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF);
    tio.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &tio) < 0)
        std::perror("tcsetattr");
    else
        g_in_raw_mode = true;
}

void tty_raw_leave() {
    if (!g_in_raw_mode)
        return;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved) < 0)
        std::perror("tcsetattr");
    else
        g_in_raw_mode = false;
}

const struct termios* tty_saved_modes() {
    return g_in_raw_mode ? &g_saved : nullptr;
}
