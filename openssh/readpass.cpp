#include "openssh/readpass.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "openssh/log.h"

namespace {

constexpr size_t ANSWER_BUFFER = 1024;
constexpr int BACKSPACE = 8;
constexpr int DELETE = 127;

// The descriptor whose last answer ended at a carriage return, else -1. A terminal that sends
// CR LF for Enter leaves the LF behind; it belongs to that Enter, not to the next question.
int g_answer_ended_at_cr = -1;

void write_all(int fd, const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                pollfd waiter{fd, POLLOUT, 0};
                poll(&waiter, 1, 1000);
            }
            continue;
        }
        if (n <= 0)
            return;
        p += n;
        length -= static_cast<size_t>(n);
    }
}

// One byte: 1, or 0 at end of input or on a read error (no answer then).
int read_byte(int fd, unsigned char* out) {
    for (;;) {
        const ssize_t n = read(fd, out, 1);
        if (n == 1)
            return 1;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd waiter{fd, POLLIN, 0};
            if (poll(&waiter, 1, -1) < 0 && errno != EINTR)
                return 0;
            continue;
        }
        return 0;
    }
}

}  // namespace

char* prompt_passphrase_on(int in_fd, int out_fd, const char* prompt, int flags) {
    write_screen_text(out_fd, prompt, std::strlen(prompt));
    char buffer[ANSWER_BUFFER];
    size_t used = 0;
    bool ended = false;
    bool first = true;
    const bool after_cr = g_answer_ended_at_cr == in_fd;
    g_answer_ended_at_cr = -1;
    for (;;) {
        unsigned char c = 0;
        if (read_byte(in_fd, &c) == 0) {
            ended = true;
            break;
        }
        const bool rest_of_last_enter = first && after_cr && c == '\n';
        first = false;
        if (rest_of_last_enter)
            continue;
        if (c == BACKSPACE || c == DELETE) {
            if (used > 0) {
                used--;
                if (flags & RP_ECHO) {
                    const char erase = BACKSPACE;
                    write_all(out_fd, &erase, 1);
                }
            }
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (c == '\r')
                g_answer_ended_at_cr = in_fd;
            break;
        }
        if ((c & 0x7f) < 32)
            continue;
        if (used < PROMPT_ANSWER_MAX) {
            buffer[used++] = static_cast<char>(c);
            // The echo is shown like the prompt: a "#" typed before the session is doubled.
            if (flags & RP_ECHO)
                write_screen_text(out_fd, reinterpret_cast<const char*>(&c), 1);
        }
    }
    write_all(out_fd, "\n\r", 2);
    buffer[used] = '\0';
    char* answer = nullptr;
    if (!ended || !(flags & RP_ALLOW_EOF))
        answer = xstrcopy(buffer);
    std::memset(buffer, 'x', sizeof buffer);
    return answer;
}

char* prompt_passphrase(const char* prompt, int flags) {
    return prompt_passphrase_on(0, 1, prompt, flags);
}

int prompt_yes_or_empty(const char* format, ...) {
    char prompt[ANSWER_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(prompt, sizeof prompt, format, args);
    va_end(args);
    char* answer = prompt_passphrase(prompt, RP_ALLOW_EOF | RP_USE_ASKPASS);
    if (answer == nullptr)
        return 0;
    const int yes = answer[0] == '\0' || answer[0] == '\n' || strcasecmp(answer, "yes") == 0;
    std::memset(answer, 0, std::strlen(answer));
    xfree(answer);
    return yes;
}
