// A Kermit send to C-Kermit at a bash prompt over a telnet session, with what a live host adds
// on the way: its terminal's other text (a job notice, a background job's line) and line noise
// that spoils the MARK of an answer. The receiver is alive throughout: every file arrives whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/session.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "support/peer_process.h"
#include "support/telnet_peer.h"
#include "transfer/kermit.h"
#include "transfer/peer_files.h"
#include "transfer/telnet_shell_fixture.h"

namespace kermit_telnet {

// A TCP relay on 127.0.0.1 to the telnet server that spoils the MARK (SOH) of chosen packets on
// their way from the host: the nth MARK outside the telnet commands becomes the byte given, or
// is dropped (0).
class MarkSpoilingRelay {
public:
    struct Spoil {
        int nth;
        uint8_t into;
    };
    MarkSpoilingRelay(int server_port, std::vector<Spoil> spoils)
        : server_port_(server_port), spoils_(std::move(spoils)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), n) == 0 &&
            ::listen(listener_, 1) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~MarkSpoilingRelay() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    int spoiled() const { return spoiled_; }

private:
    void run() {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 50) == 0) {
        }
        if (stop_)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(server_port_));
        if (client >= 0 && server >= 0 &&
            ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            relay(client, server);
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
    void relay(int client, int server) {
        uint8_t in[16384];
        std::string out;
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = ::read(client, in, sizeof in);
                if (n <= 0 || !write_all(server, in, static_cast<size_t>(n)))
                    return;
            }
            if (p[1].revents) {
                const ssize_t n = ::read(server, in, sizeof in);
                if (n <= 0)
                    return;
                out.clear();
                for (ssize_t i = 0; i < n; ++i)
                    take(in[i], &out);
                if (!write_all(client, reinterpret_cast<const uint8_t*>(out.data()), out.size()))
                    return;
            }
        }
    }
    // One byte from the host; a SOH that is a telnet command's option byte is no MARK.
    void take(uint8_t b, std::string* out) {
        const bool option = telnet_ == 2;
        telnet_ = telnet_ == 1 && b >= 0xFB && b <= 0xFE ? 2 : (b == 0xFF && telnet_ != 1 ? 1 : 0);
        if (b == 0x01 && !option) {
            ++marks_;
            for (const Spoil& s : spoils_)
                if (s.nth == marks_) {
                    ++spoiled_;
                    if (s.into)
                        out->push_back(static_cast<char>(s.into));
                    return;
                }
        }
        out->push_back(static_cast<char>(b));
    }
    static bool write_all(int fd, const uint8_t* data, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, data, n);
            if (w <= 0)
                return false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int server_port_;
    std::vector<Spoil> spoils_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> spoiled_{0};
    int marks_ = 0;
    int telnet_ = 0;  // 1 after IAC, 2 after IAC and a negotiation verb
};

// The receiver has taken its terminal (echo and line editing off): what is sent now is its.
bool has_taken_its_terminal(int pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    const bool raw = fd >= 0 && tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
    if (fd >= 0)
        ::close(fd);
    return raw;
}

class KermitTelnetTest : public TelnetShellTest {
protected:
    KermitTelnetTest() : TelnetShellTest({"kermit", "bash"}) {}

    // Connects to port, types the line at the prompt with C-Kermit's receive at its end, and
    // waits until C-Kermit has taken its terminal.
    void start_receiver(int port, const std::string& before) {
        use_telnet(port);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return screen().find('$') != std::string::npos; }, 5000))
            << screen();
        const std::string line = before + "sh -c 'echo $$ >pid; exec kermit -Y -i -r'\r";
        ASSERT_GT(session_write_string(session, line.c_str(), 0), 0);
        ASSERT_TRUE(tick_until(
            [&] {
                const int pid = std::atoi(slurp(there + "/pid").c_str());
                return pid > 1 && has_taken_its_terminal(pid);
            },
            10000))
            << screen();
    }

    // Sends the file; true once the send has ended.
    bool send(const std::string& path, const std::function<void()>& each_tick = nullptr) {
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, path.c_str(), false);
        return tick_until(
            [&] {
                if (each_tick)
                    each_tick();
                return !kermit_is_active();
            },
            60000);
    }
};

// Lines that a background job started at the prompt puts on the receiver's terminal once the
// file has begun to arrive there: bash's notice of the job's end (set -b tells it at once) and
// the job's own line. The text reaches the screen while the send goes on.
TEST_F(KermitTelnetTest, TheHostsOtherTextDuringASendReachesTheScreenAndTheFileArrivesWhole) {
    const std::string once_arriving =
        "until [ \"$(stat -c %s data.bin 2>/dev/null || echo 0)\" -ge 32768 ]; do sleep 0.05; "
        "done";
    const struct {
        const char* what;
        std::string before;  // typed before the receiver's command
        const char* text;    // what the host's terminal shows meanwhile
    } rows[] = {
        {"job notice", "set -b; (" + once_arriving + ") & ", "Done"},
        {"background echo", "(" + once_arriving + "; echo hello-from-a-job) & ",
         "hello-from-a-job"},
    };
    const std::string content = random_bytes(256 << 10, 137);
    ASSERT_TRUE(spit(here + "/data.bin", content));
    const int port = start_shell_login("bash");
    ASSERT_GT(port, 0) << server.output();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ::unlink((there + "/data.bin").c_str());
        ::unlink((there + "/pid").c_str());
        erase_buffer();
        move_cursor(1, 1);
        ASSERT_NO_FATAL_FAILURE(start_receiver(port, row.before));
        bridge.notices.clear();
        bool text_while_sending = false;
        ASSERT_TRUE(send(here + "/data.bin", [&] {
            if (kermit_is_active() && screen().find(row.text) != std::string::npos)
                text_while_sending = true;
        }));
        const std::string notice =
            bridge.notices.empty() ? status_get_message() : bridge.notices.back();
        EXPECT_EQ(kermit_last_result(), 1) << notice;
        EXPECT_EQ(notice, "End of KERMIT file transfer");
        EXPECT_TRUE(text_while_sending) << screen();
        ASSERT_TRUE(tick_until([&] { return slurp(there + "/data.bin").size() == content.size(); },
                               10000));
        EXPECT_TRUE(slurp(there + "/data.bin") == content);
        session_disconnect(session);
        ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }, 3000));
    }
}

// Noise on the line spoils the MARK of three of the receiver's answers: it turns into "A", into
// "!", and it is lost. Each answer is tried again and the file arrives whole.
TEST_F(KermitTelnetTest, AnswersWhoseMarkTheLineSpoiledAreTriedAgain) {
    const std::string content = random_bytes(256 << 10, 1137);
    ASSERT_TRUE(spit(here + "/data.bin", content));
    const int port = start_shell_login("bash");
    ASSERT_GT(port, 0) << server.output();
    MarkSpoilingRelay relay(port, {{100, 'A'}, {400, '!'}, {700, 0}});
    ASSERT_GT(relay.port(), 0);
    ASSERT_NO_FATAL_FAILURE(start_receiver(relay.port(), ""));
    ASSERT_TRUE(send(here + "/data.bin"));
    const std::string notice =
        bridge.notices.empty() ? status_get_message() : bridge.notices.back();
    EXPECT_EQ(kermit_last_result(), 1) << notice;
    EXPECT_EQ(notice, "End of KERMIT file transfer");
    EXPECT_EQ(relay.spoiled(), 3);
    ASSERT_TRUE(
        tick_until([&] { return slurp(there + "/data.bin").size() == content.size(); }, 10000));
    EXPECT_TRUE(slurp(there + "/data.bin") == content);
}

}  // namespace kermit_telnet
