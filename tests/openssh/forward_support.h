// Helpers of the tests that run the whole client against sshd with forwardings, an agent or a
// shared connection: a private configuration with the user's key, the client's vector, and
// bounded waits for TCP ports on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "transport_support.h"

inline std::string current_user() {
    const struct passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "";
}

// A connected TCP socket to 127.0.0.1:port, tried until `timeout_ms`; -1 when none answers.
inline int connect_loopback(int port, int timeout_ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string data(n, '\0');
    for (char& c : data)
        c = static_cast<char>(generator() & 0xff);
    return data;
}

// Writes `data` to the socket while reading back as many bytes (an echo), each way bounded.
inline std::string echo_through(int fd, const std::string& data, int timeout_ms = 60000) {
    std::thread writer([fd, &data] {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    });
    std::string back;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (back.size() < data.size() && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) != 1)
            continue;
        char chunk[65536];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        back.append(chunk, static_cast<size_t>(n));
    }
    shutdown(fd, SHUT_RDWR);
    writer.join();
    return back;
}

// socat as a TCP echo server on 127.0.0.1.
class EchoPeer {
public:
    bool start() {
        for (int attempt = 0; attempt < 3; attempt++) {
            port_ = LoopbackServer::closed_port();
            if (!process_.start({"socat", "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                                 "EXEC:cat"}))
                return false;
            const int fd = connect_loopback(port_, 5000);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            process_.stop();
        }
        return false;
    }
    int port() const { return port_; }

private:
    PeerProcess process_;
    int port_ = 0;
};

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        known_hosts_ = dir_ + "/known_hosts";
        config_ = dir_ + "/config";
        setenv("TERM", "vt100", 1);
        unsetenv("SSH_AUTH_SOCK");
        unsetenv("DISPLAY");
    }
    void TearDown() override { remove_tree(dir_); }

    // sshd with the user's key trusted both ways; false with the reason in `why`.
    bool start_sshd(SshdPeer& sshd, const std::vector<std::string>& extra, std::string* why,
                    const std::vector<std::string>& config_lines = {}) {
        if (!sshd.start("rsa", extra)) {
            *why = sshd.why();
            return false;
        }
        spit(known_hosts_, "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + slurp(sshd.host_public_key()));
        std::string text = "UserKnownHostsFile " + known_hosts_ +
                           "\nGlobalKnownHostsFile /dev/null\nUserKnownHostsFile2 /dev/null/none\n"
                           "GlobalKnownHostsFile2 /dev/null/none\nIdentityFile " + sshd.user_key() + "\n";
        for (const std::string& line : config_lines)
            text += line + "\n";
        spit(config_, text);
        chmod(config_.c_str(), 0600);
        return true;
    }
    // The client's vector: the options, then the host and the remote command.
    std::vector<std::string> client_argv(SshdPeer& sshd, const std::vector<std::string>& options,
                                    const std::vector<std::string>& command = {}) {
        std::vector<std::string> argv{SSH_CLIENT_DRIVER, "ssh", "-F", config_, "-p", std::to_string(sshd.port()), "-l",
                                      current_user()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("127.0.0.1");
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    std::string dir_;
    std::string known_hosts_;
    std::string config_;
};
