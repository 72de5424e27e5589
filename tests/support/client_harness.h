// A client program run as the connection core runs the SSH child: its standard input on one
// pipe, its standard output and standard error together on another. The test plays the user:
// it waits for texts and answers them, every wait bounded, and takes the exit status at the end.
// The program is killed when the harness goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

class ClientHarness {
public:
    ClientHarness() = default;
    ClientHarness(const ClientHarness&) = delete;
    ClientHarness& operator=(const ClientHarness&) = delete;
    ~ClientHarness() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_pipes();
    }

    // Starts argv[0] (a path) with the arguments; false when it cannot be started.
    bool start(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (std::string& a : copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        started_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            execv(args[0], args.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        return pid_ > 0;
    }

    // Starts the program with a pseudo-terminal of the given size and line speed as its standard
    // input, output and error (its controlling terminal), as a user's terminal would run it.
    bool start_on_terminal(const std::vector<std::string>& argv, unsigned short rows, unsigned short columns,
                           speed_t speed) {
        struct winsize size {};
        size.ws_row = rows;
        size.ws_col = columns;
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
            return false;
        struct termios modes {};
        if (tcgetattr(slave, &modes) == 0) {
            cfsetospeed(&modes, speed);
            cfsetispeed(&modes, speed);
            tcsetattr(slave, TCSANOW, &modes);
        }
        fcntl(master, F_SETFD, FD_CLOEXEC);
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (std::string& a : copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        started_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2)
                ::close(slave);
            execv(args[0], args.data());
            _exit(127);
        }
        ::close(slave);
        input_ = master;
        output_ = dup(master);
        return pid_ > 0;
    }

    // Waits until the output holds `text`; false at the time limit or when the program ended.
    // The limit is far above what a loaded machine takes: it only bounds a failing test.
    bool expect(const std::string& text, int timeout_ms = 60000) {
        return expect_after(text, 0, timeout_ms);
    }
    // expect for text that begins at or after offset from of the output.
    bool expect_after(const std::string& text, size_t from, int timeout_ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output_text_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end || !read_some(end))
                return output_text_.find(text, from) != std::string::npos;
        }
        return true;
    }

    bool answer(const std::string& text) {
        return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Ends the program's input, as a closed session does.
    void close_input() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

    // Reads the output to its end and takes the exit status; -1 when the program was killed at
    // the time limit or by a signal.
    int wait_exit(int timeout_ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end && read_some(end)) {
        }
        if (pid_ <= 0)
            return status_;
        if (std::chrono::steady_clock::now() >= end)
            kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        close_pipes();
        return status_;
    }

    const std::string& output() const { return output_text_; }
    // The running program's process id (0 once it has been waited for).
    pid_t pid() const { return pid_ > 0 ? pid_ : 0; }
    // From the start to the end of wait_exit.
    double seconds() const { return seconds_; }

private:
    // One read within the limit; false at the end of the output or the limit.
    bool read_some(std::chrono::steady_clock::time_point end) {
        if (output_ < 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, std::min(left, 200)) != 1)
            return true;
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        output_text_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    void close_pipes() {
        if (input_ >= 0)
            ::close(input_);
        if (output_ >= 0)
            ::close(output_);
        input_ = output_ = -1;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = -1;
    double seconds_ = 0;
    std::string output_text_;
    std::chrono::steady_clock::time_point started_;
};
