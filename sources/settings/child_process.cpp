/*
 * Starts programs with fork and exec and collects their exit status. child_start gives back the id
 * of a running child, which the caller must hand to child_wait or child_reap_later, or it stays a
 * zombie after it ends. Both child_reap_later and a stopped child_wait add to one shared list,
 * which child_reap_tick works through without blocking.
 */
#include "settings/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

std::vector<pid_t> unreaped;

void reset_children() { unreaped.clear(); }

// The child: /dev/null as standard error, then the program; nothing here may allocate or
// return, and every failure reports its errno to the parent.
[[noreturn]] void run_child(const char* const* argv, int report) {
    int err = 0;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
        err = errno;
    } else {
        execvp(argv[0], const_cast<char* const*>(argv));
        err = errno;
    }
    ssize_t ignored = write(report, &err, sizeof err);
    (void)ignored;
    _exit(CHILD_START_FAILED_STATUS);
}

}  // namespace

static const ProcessStateReset reset_child_list{&reset_children};

pid_t child_start(const char* const* argv, int* error) {
    int ignored_error = 0;
    if (!error)
        error = &ignored_error;
    *error = 0;
    if (!argv || !argv[0] || !argv[0][0]) {
        *error = ENOENT;
        return -1;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        run_child(argv, pipe_fds[1]);
    }
    // The parent must close its write end before reading; otherwise the pipe would never reach its
    // end and the read would hang after a successful exec.
    close(pipe_fds[1]);
    if (pid < 0) {
        *error = errno;
        close(pipe_fds[0]);
        return -1;
    }
    // The pipe closes on a successful exec: nothing to read means the program runs.
    int child_error = 0;
    ssize_t n;
    do {
        n = read(pipe_fds[0], &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    close(pipe_fds[0]);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        // The child is already on its way out after reporting, so this blocking wait is short.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        *error = child_error ? child_error : ENOEXEC;
        return -1;
    }
    return pid;
}

void child_reap_later(pid_t pid) {
    if (pid > 0)
        unreaped.push_back(pid);
}

int child_reap_tick() {
    for (size_t i = 0; i < unreaped.size();) {
        const pid_t r = waitpid(unreaped[i], nullptr, WNOHANG);
        // ECHILD means the status was already taken elsewhere; the id is dropped, or it would be
        // polled forever. After an erase the index stays, since the next id has moved into its
        // place.
        if (r == unreaped[i] || (r < 0 && errno == ECHILD))
            unreaped.erase(unreaped.begin() + static_cast<long>(i));
        else
            ++i;
    }
    return static_cast<int>(unreaped.size());
}

bool child_wait(pid_t pid, bool (*stop)(), int* status) {
    int ignored = 0;
    if (!status)
        status = &ignored;
    if (pid <= 0)
        return false;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (stop && stop()) {
            child_reap_later(pid);
            return false;
        }
        // Keeps the window alive during the wait; the sleep after it keeps the loop from using a
        // whole processor.
        process_pending_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
