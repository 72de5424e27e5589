// What the transfer benches over a socat pseudo-terminal pair share: the engine's end of the
// pair, the peer programs started in a folder, the pair itself and the random file they move.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/host_io.h"
#include "transfer/transfer_link.h"

namespace pty_bench {

using Clock = std::chrono::steady_clock;

// The engine's end of the pair: its host link and its transfer link.
class Line final : public HostIo, public TransferLink {
public:
    explicit Line(const std::string& path) {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Line() override {
        if (fd >= 0)
            ::close(fd);
    }
    int read(uint8_t* buffer, int limit, int* mark) override {
        *mark = RECORD_MARK_NONE;
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(limit));
        return n > 0 ? static_cast<int>(n) : 0;
    }
    int write(const uint8_t* data, int length) override {
        int done = 0;
        while (done < length) {
            const ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
            if (n > 0) {
                done += static_cast<int>(n);
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
        return length;
    }
    bool is_connected() const override { return fd >= 0; }
    bool connected() override { return fd >= 0; }
    void wait_readable(int timeout_ms) override {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, timeout_ms);
    }
    // Reads and drops what a peer of an earlier run left on the line, until it is quiet.
    void drain(int quiet_ms = 300) {
        uint8_t buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, quiet_ms) > 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    void begin_binary() override {}
    int fd = -1;
};

// Runs argv in folder; its standard input and output are the pty at line (empty: /dev/null).
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& folder,
                   const std::string& line = "") {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        const int tty = line.empty() ? null : ::open(line.c_str(), O_RDWR | O_NOCTTY);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// True when the program ended with status 0 within the seconds; killed otherwise.
inline bool wait_exit(pid_t pid, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return true;
            if (WIFEXITED(status))
                std::fprintf(stderr, "process %d exited with %d\n", pid, WEXITSTATUS(status));
            else
                std::fprintf(stderr, "process %d ended by signal %d\n", pid, WTERMSIG(status));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fprintf(stderr, "process %d still ran after %d s\n", pid, seconds);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A work folder with the sub-folders named, "src/data.bin" of random bytes, and a socat pty
// pair linked as "a" (the engine's end) and "b" (the peer's); all gone again with the object.
class Bench {
public:
    Bench(const char* name, int mib, unsigned seed, const std::vector<std::string>& folders) {
        std::string pattern = std::string("/tmp/melvoro-") + name + "-bench-XXXXXX";
        dir = mkdtemp(pattern.data());
        ::mkdir((dir + "/src").c_str(), 0700);
        for (const std::string& sub : folders)
            ::mkdir((dir + "/" + sub).c_str(), 0700);
        data.assign(static_cast<size_t>(mib) << 20, '\0');
        std::mt19937 gen(seed);
        for (char& c : data)
            c = static_cast<char>(gen() & 0xFF);
        std::ofstream(dir + "/src/data.bin", std::ios::binary) << data;
        a = dir + "/a";
        b = dir + "/b";
        socat_ = spawn({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, dir);
        for (int i = 0; i < 500 && (access(a.c_str(), F_OK) || access(b.c_str(), F_OK)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Bench() {
        kill(socat_, SIGTERM);
        waitpid(socat_, nullptr, 0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // True when the file in the sub-folder equals the one sent.
    bool arrived(const std::string& sub) const {
        return slurp(dir + "/" + sub + "/data.bin") == data;
    }

    std::string dir;
    std::string data;
    std::string a;
    std::string b;

private:
    pid_t socat_ = -1;
};

// One line of the result: both rates and theirs over ours (above 1: ours is faster). A run that
// failed is passed as a negative time.
inline void report(const char* what, const char* peer, double mib, double ours, double theirs) {
    std::printf("%-34s ours %7.2f MB/s   %s %7.2f MB/s   ratio %.2f\n", what,
                ours > 0 ? mib / ours : 0.0, peer, theirs > 0 ? mib / theirs : 0.0,
                ours > 0 && theirs > 0 ? theirs / ours : 0.0);
}

}  // namespace pty_bench
