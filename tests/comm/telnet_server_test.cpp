// Against a real telnet server on 127.0.0.1 (inetutils telnetd, started through socat for one
// connection, with a login program that prints what the server learnt of the terminal).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/telnet.h"
#include "engine/screen_geometry.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"

namespace {

std::string sent_bytes;
std::string received_bytes;
// Each write of the connection on its own.
std::vector<std::string> sent_writes;

void record_data(const uint8_t* bytes, int n, int received) {
    (received ? received_bytes : sent_bytes)
        .append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    if (!received)
        sent_writes.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

std::string iac(std::initializer_list<int> bytes) {
    std::string s(1, static_cast<char>(TELNET_IAC));
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The option commands (WILL, WONT, DO, DONT) in a telnet byte stream, in order.
std::vector<std::tuple<int, int>> option_commands(const std::string& stream) {
    std::vector<std::tuple<int, int>> found;
    for (size_t i = 0; i + 2 < stream.size(); ++i) {
        const auto b = static_cast<uint8_t>(stream[i]);
        const auto c = static_cast<uint8_t>(stream[i + 1]);
        if (b == TELNET_IAC && c == TELNET_IAC) {
            ++i;
        } else if (b == TELNET_IAC && c >= TELNET_WILL && c <= TELNET_DONT) {
            found.emplace_back(c, static_cast<uint8_t>(stream[i + 2]));
            i += 2;
        }
    }
    return found;
}

std::string dump(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        out += std::to_string(c) + " ";
    return out;
}

class TelnetServerTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        dir = make_temp_dir();
        sent_bytes.clear();
        received_bytes.clear();
        sent_writes.clear();
        hook::tcpip_log_data.override_with(&record_data);
    }
    void TearDown() override {
        SessionTest::TearDown();
        remove_tree(dir);
    }

    std::string dir;
};

// The first connection already gives the server the session's own window size. The login may
// start before the server has asked for the size, so it waits (bounded) until the terminal has
// one and prints what it is: ours, not a default.
TEST_F(TelnetServerTest, LoginReadsTheWindowSizeOnTheFirstConnection) {
    set_screen_rows(30);
    set_screen_cols(100);
    set_view_rows(30);
    set_view_cols(100);
    set_scroll_region(1, 30);
    set_margins(1, 100);
    const std::string login = dir + "/login.sh";
    ASSERT_TRUE(spit(login,
                     "#!/bin/sh\n"
                     "i=0\n"
                     "while [ \"$(stty size)\" = \"0 0\" ] && [ $i -lt 600 ]; do\n"
                     "  sleep 0.1; i=$((i+1))\n"
                     "done\n"
                     "echo \"SIZE=$(stty size)\"\n"
                     "sleep 30\n"));
    ASSERT_EQ(chmod(login.c_str(), 0700), 0);
    PeerProcess server;
    const int port = start_telnetd(server, login);
    ASSERT_GT(port, 0) << server.output();

    use_telnet(port);
    set_session_param(session, CP_SET_WINDOW_SIZE, 1);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return screen().find("SIZE=") != std::string::npos; }, 60000))
        << screen() << server.output();
    EXPECT_NE(screen().find("SIZE=30 100\n"), std::string::npos) << screen();
}

// A scripted host on a loopback socket: what the session answers to its option requests.
class TelnetPeerTest : public TelnetServerTest {
protected:
    void SetUp() override {
        TelnetServerTest::SetUp();
        use_telnet(server.port());
        set_session_param(session, CP_SET_WINDOW_SIZE, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(server.accept_peer());
        ASSERT_TRUE(tick_until([&] { return session->hosts.retry_stop != 0; }));
    }

    // Runs idle ticks while the peer reads, until what it read holds text.
    bool peer_reads(const std::string& text) {
        return tick_until([&] {
            got += server.receive(1 << 16, 1);
            return got.find(text) != std::string::npos;
        });
    }

    LoopbackServer server;
    std::string got;
};

TEST_F(TelnetPeerTest, WindowSizeGoesOutWithItsAgreement) {
    const std::string answer =
        iac({TELNET_WILL, OPT_NAWS}) + iac({TELNET_SB, OPT_NAWS, 0, 80, 0, 24}) + iac({TELNET_SE});
    ASSERT_TRUE(server.send_text(iac({TELNET_DO, OPT_NAWS})));
    ASSERT_TRUE(peer_reads(iac({TELNET_SE}))) << dump(got);
    EXPECT_EQ(dump(got), dump(answer));
    // One write carried both.
    const std::vector<std::string> expected{answer};
    EXPECT_EQ(sent_writes, expected);
}

TEST_F(TelnetPeerTest, LineModeIsAgreedBeforeItsModeIsSent) {
    const std::string will = iac({TELNET_WILL, OPT_LINEMODE});
    const std::string mode = iac({TELNET_SB, OPT_LINEMODE});
    const std::string wont = iac({TELNET_WONT, OPT_LINEMODE});
    ASSERT_TRUE(server.send_text(iac({TELNET_DO, OPT_LINEMODE})));
    ASSERT_TRUE(peer_reads(mode)) << dump(got);
    ASSERT_NE(got.find(will), std::string::npos) << dump(got);
    EXPECT_LT(got.find(will), got.find(mode)) << dump(got);

    // Once the host has turned line mode off, nothing more of it is sent: a second refusal is
    // not answered and no mode follows.
    ASSERT_TRUE(server.send_text(iac({TELNET_DONT, OPT_LINEMODE})));
    ASSERT_TRUE(peer_reads(wont)) << dump(got);
    ASSERT_TRUE(server.send_text(iac({TELNET_DONT, OPT_LINEMODE}) + "end\r\n"));
    ASSERT_TRUE(tick_until([&] { return screen().find("end") != std::string::npos; }))
        << screen();
    got += server.receive(1 << 16, 50);
    const std::string after = got.substr(got.find(wont));
    EXPECT_EQ(after.find(mode), std::string::npos) << dump(got);
    EXPECT_EQ(after.find(will), std::string::npos) << dump(got);
}

TEST_F(TelnetServerTest, ServerSeesTheNegotiatedTerminalTypeAndSize) {
    for (const char* program : {"socat", "telnetd"})
        ASSERT_FALSE(find_program(program).empty()) << missing_program_message(program);
    const std::string login = dir + "/login.sh";
    // The window size reaches the terminal when the server has worked our answer, which may be
    // after the program started; the program stays until the test has read it.
    ASSERT_TRUE(spit(login,
                     "#!/bin/sh\n"
                     "i=0\n"
                     "while [ \"$(stty size)\" = \"0 0\" ] && [ $i -lt 600 ]; do\n"
                     "  sleep 0.1; i=$((i+1))\n"
                     "done\n"
                     "echo \"TERM=$TERM\"\n"
                     "echo \"SIZE=$(stty size)\"\n"
                     "sleep 30\n"));
    ASSERT_EQ(chmod(login.c_str(), 0700), 0);

    const int port = LoopbackServer::closed_port();
    PeerProcess server;
    ASSERT_TRUE(server.start({"socat", "-d", "-d",
                              "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                              "EXEC:" + find_program("telnetd") + " -h -E " + login + ",nofork"},
                             telnet_peer_environment(login)));
    ASSERT_TRUE(server.wait_for_output("listening on", 60000)) << server.output();

    store_term_mode_value(TM_EMULATION_TYPE, 35);  // xterm
    use_telnet(port);
    set_session_param(session, CP_SET_WINDOW_SIZE, 1);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return screen().find("SIZE=") != std::string::npos; }, 60000))
        << screen() << server.output() << dump(received_bytes) << "\n"
        << dump(sent_bytes);

    EXPECT_NE(screen().find("TERM=xterm\n"), std::string::npos) << screen();
    EXPECT_NE(screen().find("SIZE=24 80\n"), std::string::npos) << screen();

    // The server asked for the terminal type and the window size, and offered echo.
    const auto asked = option_commands(received_bytes);
    auto has = [](const std::vector<std::tuple<int, int>>& list, int command, int option) {
        for (const auto& t : list)
            if (t == std::make_tuple(command, option))
                return true;
        return false;
    };
    EXPECT_TRUE(has(asked, TELNET_DO, OPT_TTYPE));
    EXPECT_TRUE(has(asked, TELNET_DO, OPT_NAWS));
    EXPECT_TRUE(has(asked, TELNET_WILL, OPT_ECHO));

    // Each of our answers changes an option's state: none is given twice.
    std::map<std::tuple<int, int>, int> answers;
    for (const auto& t : option_commands(sent_bytes))
        ++answers[t];
    EXPECT_FALSE(answers.empty());
    for (const auto& [command, count] : answers)
        EXPECT_EQ(count, 1) << "command " << std::get<0>(command) << " option "
                            << std::get<1>(command);
    EXPECT_EQ(answers[std::make_tuple(TELNET_WILL, OPT_TTYPE)], 1);
    EXPECT_EQ(answers[std::make_tuple(TELNET_WILL, OPT_NAWS)], 1);
    EXPECT_EQ(answers[std::make_tuple(TELNET_DO, OPT_ECHO)], 1);
}

}  // namespace
