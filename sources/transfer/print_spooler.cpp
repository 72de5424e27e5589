// The print spooler: "lp" or "lpr" runs as a child process with the job on its standard input.
// The child is started from an argument vector (never through a shell, so the printer name
// cannot become a command), and the pipe is close-on-exec, so that no other child started while
// the job is open (an SSH client, a browser) keeps its write end and holds the spooler open.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/translation.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/settings_store.h"
#include "transfer/slave_printer.h"

extern char** environ;

namespace {

constexpr Term_Mode_Type TM_SPOOLER_RAW = 62;
constexpr Term_Mode_Type TM_SPOOLER_IS_LP = 63;
constexpr int MESSAGE_SIZE = 300;

std::string spooler_message(const char* format, const std::string& program, const char* detail) {
    char text[MESSAGE_SIZE];
    std::snprintf(text, sizeof text, trToBuffer(format), program.c_str(), detail);
    return text;
}

// The spooler's exit status, as a short text; empty when it ended well.
std::string exit_problem(int status) {
    char text[64] = "";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        std::snprintf(text, sizeof text, "%d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "signal %d", WTERMSIG(status));
    return text;
}

}  // namespace

TextPrintManagerSlavePrinter::~TextPrintManagerSlavePrinter() { close(); }

void TextPrintManagerSlavePrinter::open() {
    if (running)
        return;
    _safe_strncpy(printer_name, get_setup_string(SK_PRINT_SPOOL_NAME));
    const bool lp = is_term_mode_on(TM_SPOOLER_IS_LP);
    program_ = lp ? "lp" : "lpr";
    std::string raw_option = "-o";
    std::string raw_value = "raw";
    std::string name_option = lp ? "-d" : "-P";
    char* argv[6] = {program_.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    int argc = 1;
    if (is_term_mode_on(TM_SPOOLER_RAW)) {
        argv[argc++] = raw_option.data();
        argv[argc++] = raw_value.data();
    }
    if (printer_name[0]) {
        argv[argc++] = name_option.data();
        argv[argc++] = printer_name;
    }

    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        set_failure(spooler_message("Print spooler failed: %s could not be started (%s)", program_,
                                    std::strerror(errno)));
        pipe_fds[0] = pipe_fds[1] = -1;
        return;
    }
    // Writes into a pipe whose reader has gone fail with EPIPE instead of ending the program;
    // the child gets the default action back.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int error = posix_spawnp(&child, program_.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipe_fds[0]);
    pipe_fds[0] = -1;
    if (error != 0) {
        ::close(pipe_fds[1]);
        pipe_fds[1] = -1;
        set_failure(spooler_message("Print spooler failed: %s could not be started (%s)", program_,
                                    std::strerror(error)));
        return;
    }
    pid = child;
    running = true;
}

bool TextPrintManagerSlavePrinter::write_bytes(const uint8_t* data, int length) {
    if (!running)
        return true;
    while (length > 0) {
        const ssize_t n = ::write(pipe_fds[1], data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // The spooler's own exit status says more than the broken pipe; close() reports it
            // when it has one.
            close();
            set_failure(spooler_message("Print spooler failed: cannot write to %s (%s)", program_,
                                        std::strerror(error)));
            return false;
        }
        data += n;
        length -= static_cast<int>(n);
    }
    return true;
}

void TextPrintManagerSlavePrinter::close() {
    if (!running)
        return;
    if (pipe_fds[1] >= 0)
        ::close(pipe_fds[1]);
    pipe_fds[1] = -1;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid) {
        const std::string problem = exit_problem(status);
        if (!problem.empty())
            set_failure(spooler_message("Print spooler failed: %s exited with status %s", program_,
                                        problem.c_str()));
    }
    clear_state();
}

void TextPrintManagerSlavePrinter::clear_state() {
    running = false;
    pid = 0;
}
