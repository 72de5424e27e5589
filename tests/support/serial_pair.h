// A serial line for tests: socat joins two pseudo-terminals and links them in /dev under names
// unique to this process, so that a com session opens the near end by its serial-device-name and
// the test plays the far end. Linking in /dev needs root (the CI machine runs as root); elsewhere
// available() is false and the test skips itself. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/peer_process.h"

class SerialPair {
public:
    SerialPair() {
        static int made = 0;
        const std::string stem = "ttyMV" + std::to_string(getpid()) + "x" + std::to_string(++made);
        near_ = stem + "a";
        far_ = stem + "b";
    }
    SerialPair(const SerialPair&) = delete;
    SerialPair& operator=(const SerialPair&) = delete;
    ~SerialPair() { stop(); }

    // Why the pair cannot be made here; empty when it can.
    static std::string unavailable_reason() {
        if (geteuid() != 0)
            return "serial pairs are linked in /dev, which needs root";
        if (find_program("socat").empty())
            return missing_program_message("socat");
        return std::string();
    }

    // Starts socat and opens the far end (raw); false when the links did not appear in time.
    bool start() {
        if (!unavailable_reason().empty())
            return false;
        if (!socat_.start({"socat", "-d", "-d", "pty,raw,echo=0,link=" + near_path(),
                           "pty,raw,echo=0,link=" + far_path()}))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!exists(near_path()) || !exists(far_path()) ||
               socat_.output().find("starting data transfer loop") == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end || !socat_.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        far_fd_ = ::open(far_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (far_fd_ < 0)
            return false;
        termios t{};
        tcgetattr(far_fd_, &t);
        cfmakeraw(&t);
        tcsetattr(far_fd_, TCSANOW, &t);
        return true;
    }

    // Ends socat at once, as a cable pulled out.
    void kill_line() { socat_.stop(); }

    void stop() {
        if (far_fd_ >= 0)
            ::close(far_fd_);
        far_fd_ = -1;
        socat_.stop();
        ::unlink(near_path().c_str());
        ::unlink(far_path().c_str());
    }

    // The serial-device-name of the near end, and the paths of both ends.
    const std::string& near_name() const { return near_; }
    std::string near_path() const { return "/dev/" + near_; }
    std::string far_path() const { return "/dev/" + far_; }

    bool far_write(const std::string& bytes) {
        return far_fd_ >= 0 &&
               ::write(far_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Reads from the far end until `count` bytes came or the time is up.
    std::string far_read(size_t count, int timeout_ms = 5000) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < count && far_fd_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{far_fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(far_fd_, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // `stty -F <near end> <arguments>` and its output.
    std::string stty(const std::string& arguments) const {
        const std::string command = "stty -F " + near_path() + " " + arguments + " 2>&1";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p))
                out += buffer;
            pclose(p);
        }
        return out;
    }

private:
    static bool exists(const std::string& path) {
        struct stat s{};
        return ::stat(path.c_str(), &s) == 0;
    }

    PeerProcess socat_;
    std::string near_;
    std::string far_;
    int far_fd_ = -1;
};

// In a test of a fixture with a use_pair() that links its session to the pair: skips the test
// where no pair can be made, and fails it when the link does not come up.
#define SKIP_WITHOUT_PAIR()                                              \
    do {                                                                 \
        if (!SerialPair::unavailable_reason().empty())                   \
            GTEST_SKIP() << SerialPair::unavailable_reason();            \
        ASSERT_TRUE(use_pair()) << "socat did not link the serial pair"; \
    } while (0)
