// libFuzzer target: the SSH client's relay of what the commands it runs write to the screen (a
// proxy command's standard error, a jump host's banner among it, a local command's output,
// ssh-keysign's errors) before the session starts, between the client's own lines and markers.
// The input is a sequence of records, each a kind byte, a two-byte big-endian length and that
// many bytes: kind 0 (modulo 3) is what a command writes to the client's relay pipe in one write,
// after which the client shows what has come so far (as it does before the session and at its
// end), 1 a line the client logs itself and 2 a marker it writes (their bytes turned into the
// printable characters its own text is made of). Standard error, the screen's pipe, is a pipe of
// the harness while an input runs, and what comes out on it must be the records in their order,
// with every "#" of the commands' text and of the client's lines doubled (the screen takes a lone
// "#" for the start of a marker) and the markers as they are. The process never starts a session
// (the client's text after that goes out as it is, and nothing in a client puts that back), so
// every input is read as text before it.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "openssh/log.h"

namespace {

int g_report_fd = -1;
int g_screen[2] = {-1, -1};

// The screen's pipe holds the whole of what one input shows: the relay waits for room rather
// than lose text, and nothing reads the pipe while the input runs.
constexpr int SCREEN_PIPE_SIZE = 1 << 20;
constexpr size_t LONGEST_SHOWN = 512 * 1024;

// What the relay shows of a command's text: every "#" doubled, and the session-start mark's byte
// as "#" and its stand-in, so that nothing printed can start the session.
std::string doubled(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == static_cast<char>(SESSION_FIRST_DATA_MARK)) {
            out += '#';
            out += static_cast<char>(SESSION_MARK_IN_TEXT);
            continue;
        }
        if (c == '#')
            out += '#';
        out += c;
    }
    return out;
}

// The client's own text: printable characters without the backslash its encoding would escape.
std::string own_text(const uint8_t* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n && i < 200; ++i) {
        const char c = static_cast<char>(0x20 + bytes[i] % 0x5F);
        text += c == '\\' ? '#' : c;
    }
    return text;
}

std::string read_screen() {
    std::string shown;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(g_screen[0], chunk, sizeof chunk);
        if (n <= 0)
            return shown;
        shown.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_setup("ssh", LOG_LEVEL_ERROR, LOG_FACILITY_USER, 1);
    g_report_fd = dup(STDERR_FILENO);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_report_fd)));
    if (pipe2(g_screen, O_CLOEXEC) != 0)
        __builtin_trap();
    fcntl(g_screen[0], F_SETPIPE_SZ, SCREEN_PIPE_SIZE);
    fcntl(g_screen[0], F_SETFL, fcntl(g_screen[0], F_GETFL) | O_NONBLOCK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int relay = command_output_descriptor();
    if (relay < 0)
        __builtin_trap();
    const int pipe_room = fcntl(g_screen[0], F_GETPIPE_SZ);
    std::string expected;
    dup2(g_screen[1], STDERR_FILENO);
    size_t at = 0;
    while (at + 3 <= size) {
        const int kind = data[at] % 3;
        size_t length = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        const uint8_t* bytes = data + at;
        at += length;
        std::string shown;
        if (kind == 0)
            shown = doubled(std::string(reinterpret_cast<const char*>(bytes), length));
        else if (kind == 1)
            shown = doubled(own_text(bytes, length)) + "\r\n";
        else
            shown = "#" + own_text(bytes, length) + "#\r\n";
        // The relay's pipe takes at most its own room in one write without a reader; the screen's
        // pipe all that one input shows.
        if ((kind == 0 && length > 60000) || expected.size() + shown.size() > LONGEST_SHOWN ||
            expected.size() + shown.size() > static_cast<size_t>(pipe_room))
            break;
        expected += shown;
        if (kind == 0) {
            if (length > 0 && write(relay, bytes, length) != static_cast<ssize_t>(length))
                __builtin_trap();
            command_output_flush();
        } else if (kind == 1) {
            log_error("%s", own_text(bytes, length).c_str());
        } else {
            log_marker(own_text(bytes, length).c_str());
        }
    }
    // What is still on its way comes out before the screen is read.
    command_output_flush();
    dup2(g_report_fd, STDERR_FILENO);
    const std::string shown = read_screen();
    if (shown != expected) {
        std::fprintf(stderr, "the screen got %zu bytes, %zu expected\n", shown.size(),
                     expected.size());
        __builtin_trap();
    }
    return 0;
}
