// A program run as a test peer (a telnet server, a TLS server): started with its standard
// input on a pipe and its standard output and error on another, every wait bounded, and
// stopped (terminated, then killed) and reaped when the object goes. Peers listen on
// 127.0.0.1 only; the test gives them the port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// The program's path: a name with "/" as it is when it is executable, else the first match on
// PATH or in the system folders; empty when it is missing.
inline std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/local/sbin";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find(':', start);
        const std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::string();
}

// The message of a failed test when a peer program is missing.
inline std::string missing_program_message(const std::string& name) {
    return "The test peer \"" + name +
           "\" is not installed; tools/ensure_deps.sh installs the packages the tests need.";
}

class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    // Starts argv (argv[0] found by find_program), with extra "NAME=value" entries added to the
    // environment; false when the program is missing or cannot be started.
    bool start(std::vector<std::string> argv, const std::vector<std::string>& environment = {}) {
        const std::string program = find_program(argv.at(0));
        if (program.empty())
            return false;
        argv[0] = program;
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env_copy = environment;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (std::string& e : env_copy)
                putenv(e.data());
            execv(args[0], args.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
        return pid_ > 0;
    }

    // Reads the peer's output until it holds text or the time is up.
    bool wait_for_output(const std::string& text, int timeout_ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (output_text_.find(text) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            read_some(20);
        }
    }
    // The output read so far (after a last look).
    const std::string& output() {
        read_some(0);
        return output_text_;
    }

    bool write_input(const std::string& text) {
        return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    pid_t pid() const { return pid_; }

    bool running() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void stop() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
        if (output_ >= 0)
            ::close(output_);
        output_ = -1;
    }

private:
    void read_some(int timeout_ms) {
        if (output_ < 0)
            return;
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1)
            return;
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0)
            output_text_.append(buffer, static_cast<size_t>(n));
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string output_text_;
};
