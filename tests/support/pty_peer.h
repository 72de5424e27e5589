// A program run as a test peer on a pseudo-terminal (a Kermit, "cat" in cooked mode), seen by
// the engine both as its host link (HostIo: what the program writes) and as the transfer link
// (what the engines send). Between the two sits a relay that can spoil the stream either way at
// given byte offsets: change a byte, drop bytes, or cut the line for good. Every wait is bounded;
// the program is killed and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/host_io.h"
#include "support/peer_process.h"
#include "transfer/transfer_link.h"

class PtyPeer final : public HostIo, public TransferLink {
public:
    // What the relay does to the stream of one direction at a byte offset of that stream.
    struct Fault {
        enum Kind { change, drop, cut } kind;
        long long offset;
        int count = 1;  // bytes dropped
    };
    std::vector<Fault> from_peer;  // on the bytes the program writes
    std::vector<Fault> to_peer;    // on the bytes the engines send

    PtyPeer() = default;
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    ~PtyPeer() override { stop(); }

    // Starts argv in folder on a new pseudo-terminal; false when the program is missing.
    bool start(std::vector<std::string> argv, const std::string& folder, bool raw = false) {
        const std::string program = find_program(argv.at(0));
        if (program.empty())
            return false;
        argv[0] = program;
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return false;
        const std::string slave = ptsname(master_);
        if (raw) {
            termios t{};
            const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
            tcgetattr(s, &t);
            cfmakeraw(&t);
            tcsetattr(s, TCSANOW, &t);
            ::close(s);
        }
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int s = ::open(slave.c_str(), O_RDWR);
            if (s < 0)
                _exit(126);
            ioctl_controlling(s);
            dup2(s, 0);
            dup2(s, 1);
            dup2(s, 2);
            if (s > 2)
                ::close(s);
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            execv(args[0], args.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        return pid_ > 0;
    }

    // Waits until the program has switched echo off on its terminal (a Kermit ready to talk).
    bool wait_for_raw_mode(int timeout_ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            termios t{};
            if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ECHO) && !(t.c_lflag & ICANON))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits until the program has switched echo off, its line discipline still cooked.
    bool wait_for_echo_off(int timeout_ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            termios t{};
            if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ECHO))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits for the program to end; false when it has not within the time.
    bool wait_exit(int timeout_ms, int* status = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (pid_ > 0) {
            int s = 0;
            if (waitpid(pid_, &s, WNOHANG) == pid_) {
                pid_ = -1;
                if (status)
                    *status = s;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Waits up to timeout_ms for the program's output.
    void wait_readable(int timeout_ms) override {
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, timeout_ms);
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // Writes straight to the program, past the relay (a test's own keystrokes).
    void type(const std::string& text) {
        put(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    }

    // ---- HostIo: the program's output, through the relay.
    int read(uint8_t* buffer, int limit, int* record_mark) override {
        *record_mark = RECORD_MARK_NONE;
        if (master_ < 0 || limit <= 0)
            return 0;
        const ssize_t n = ::read(master_, buffer, static_cast<size_t>(limit));
        if (n <= 0)
            return 0;
        return relay(from_peer, &in_offset_, buffer, static_cast<int>(n));
    }
    int write(const uint8_t* data, int length) override {
        std::vector<uint8_t> copy(data, data + length);
        sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        const int n = relay(to_peer, &out_offset_, copy.data(), length);
        put(copy.data(), n);
        return length;
    }
    bool is_connected() const override { return master_ >= 0; }

    // ---- TransferLink.
    bool connected() override { return master_ >= 0; }
    void begin_binary() override { ++binary_requests; }

    // Bytes the program wrote, counted before the relay spoilt any.
    long long bytes_from_peer() const { return in_offset_; }

    // Everything the engines sent, before the relay.
    std::string sent;
    int binary_requests = 0;

private:
    static void ioctl_controlling(int fd) {
#ifdef TIOCSCTTY
        ::ioctl(fd, TIOCSCTTY, 0);
#endif
    }

    // Applies the faults to the bytes at *offset of the stream; answers the count left.
    static int relay(std::vector<Fault>& faults, long long* offset, uint8_t* bytes, int n) {
        int out = 0;
        for (int i = 0; i < n; ++i) {
            const long long at = *offset + i;
            bool keep = true;
            for (const Fault& f : faults) {
                if (f.kind == Fault::cut && at >= f.offset)
                    keep = false;
                else if (f.kind == Fault::drop && at >= f.offset && at < f.offset + f.count)
                    keep = false;
                else if (f.kind == Fault::change && at == f.offset)
                    bytes[i] = static_cast<uint8_t>(bytes[i] ^ 0x01);
            }
            if (keep)
                bytes[out++] = bytes[i];
        }
        *offset += n;
        return out;
    }

    void put(const uint8_t* data, int length) {
        int done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done < length && master_ >= 0 && std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::write(master_, data + done, static_cast<size_t>(length - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            // The program has not read its input yet.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }

    int master_ = -1;
    pid_t pid_ = -1;
    long long in_offset_ = 0;
    long long out_offset_ = 0;
};
