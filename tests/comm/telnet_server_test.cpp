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
#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/telnet.h"
#include "engine/screen_geometry.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"
#include "telnet_bytes.h"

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

// The text the host sent since the given point: telnet commands, control sequences and NUL
// bytes left out.
std::string host_text(size_t from) {
    std::string text;
    const std::string& in = received_bytes;
    for (size_t i = from; i < in.size(); ++i) {
        const auto b = static_cast<uint8_t>(in[i]);
        if (b == 0)
            continue;
        if (b == 0x1b && i + 1 < in.size() && in[i + 1] == '[') {
            for (i += 2; i < in.size() && (in[i] < 0x40 || in[i] > 0x7e); ++i) {
            }
            continue;
        }
        if (b != TELNET_IAC) {
            text += in[i];
            continue;
        }
        const auto c = i + 1 < in.size() ? static_cast<uint8_t>(in[i + 1]) : 0;
        if (c == TELNET_IAC) {
            text += in[i];
            ++i;
        } else if (c == TELNET_SB) {
            const size_t end = in.find(iac({TELNET_SE}), i);
            i = end == std::string::npos ? in.size() : end + 1;
        } else {
            i += c >= TELNET_WILL ? 2 : 1;
        }
    }
    return text;
}

// Interactive shells logging in through telnetd, each connection a fresh login: what is typed
// is echoed and runs, Ctrl+C interrupts, the terminal sends signals, and the shell has the
// window's size. The session takes host data in as soon as it arrives.
TEST_F(TelnetServerTest, InteractiveLoginsTakeKeysSignalsAndTheWindowSize) {
    set_screen_rows(30);
    set_screen_cols(100);
    set_view_rows(30);
    set_view_cols(100);
    set_scroll_region(1, 30);
    set_margins(1, 100);
    struct Login {
        const char* what;
        const char* before_shell;
        const char* shell;
    };
    const Login logins[] = {
        {"bash -i at once", "", "bash --norc --noprofile -i"},
        {"bash -i after 2 s", "sleep 2\n", "bash --norc --noprofile -i"},
        {"sh -i", "", "/bin/sh -i"},
    };
    constexpr int CONNECTIONS = 10;
    const std::string prompt = "LOGIN> ";

    // Waits until the host's text since `from` holds `text`, taking host data in as it comes.
    auto host_shows = [&](const std::string& text, size_t from, int bound_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (host_text(from).find(text) != std::string::npos)
                return true;
            if (!session->socket_table || !wait_for_host_data(session->socket_table, 5))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            idle_tick_once();
        }
        return host_text(from).find(text) != std::string::npos;
    };
    auto type = [&](const char* keys) { session_write_string(session, keys, 0); };

    for (const Login& l : logins) {
        SCOPED_TRACE(l.what);
        const std::string login = dir + "/login.sh";
        // The shells read no startup file of the user's.
        ASSERT_TRUE(spit(login, std::string("#!/bin/sh\n") + l.before_shell +
                                    "export HOME='" + dir +
                                    "' PS1='" + prompt +
                                    "' INPUTRC=/dev/null HISTFILE=/dev/null\n"
                                    "unset ENV\n"
                                    "exec " + l.shell + "\n"));
        ASSERT_EQ(chmod(login.c_str(), 0700), 0);
        PeerProcess server;
        const int port = start_telnetd(server, login, true);
        ASSERT_GT(port, 0) << server.output();
        use_telnet(port);
        set_session_param(session, CP_SET_WINDOW_SIZE, 1);
        for (int n = 1; n <= CONNECTIONS; ++n) {
            SCOPED_TRACE("connection " + std::to_string(n));
            received_bytes.clear();
            sent_bytes.clear();
            ASSERT_EQ(session_connect(session, 0), 1);
            ASSERT_TRUE(host_shows(prompt, 0)) << host_text(0) << server.output();

            size_t mark = received_bytes.size();
            type("stty size\r");
            ASSERT_TRUE(host_shows("30 100\r\n" + prompt, mark)) << host_text(mark);

            mark = received_bytes.size();
            type("echo hi\r");
            ASSERT_TRUE(host_shows("hi\r\n" + prompt, mark)) << host_text(mark);
            EXPECT_NE(host_text(mark).find("echo hi"), std::string::npos) << host_text(mark);

            mark = received_bytes.size();
            type("stty -a\r");
            ASSERT_TRUE(host_shows("\n" + prompt, mark)) << host_text(mark);
            const std::string modes = host_text(mark);
            EXPECT_TRUE(modes.find("\nisig ") != std::string::npos ||
                        modes.find(" isig ") != std::string::npos)
                << modes;
            EXPECT_EQ(modes.find("-isig"), std::string::npos) << modes;

            mark = received_bytes.size();
            // The program says when it runs in the foreground: an interrupt that came while
            // the shell was still starting it would leave it running.
            type("sh -c 'echo RUN''NING; exec sleep 30'\r");
            ASSERT_TRUE(host_shows("RUNNING\r\n", mark)) << host_text(mark);
            mark = received_bytes.size();
            const auto interrupted = std::chrono::steady_clock::now();
            type("\x03");
            ASSERT_TRUE(host_shows(prompt, mark)) << host_text(mark);
            EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(1));
            // The server's flush mark after the interrupt is a telnet command, not a character.
            EXPECT_EQ(host_text(mark).find('\xf2'), std::string::npos) << dump(host_text(mark));

            session_disconnect(session);
        }
    }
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

// The server's second round as inetutils telnetd sends it, line mode among the rest: line mode
// is refused, asked again it is refused again, and no line-mode subnegotiation ever goes out.
TEST_F(TelnetPeerTest, LineModeIsRefused) {
    ASSERT_TRUE(server.send_text(iac({TELNET_WILL, OPT_SGA}) + iac({TELNET_DO, OPT_ECHO}) +
                                 iac({TELNET_DO, OPT_LINEMODE}) + iac({TELNET_DO, OPT_NAWS}) +
                                 iac({TELNET_WILL, 5}) + iac({TELNET_DO, 33})));
    ASSERT_TRUE(peer_reads(iac({TELNET_SE}))) << dump(got);
    ASSERT_TRUE(server.send_text(iac({TELNET_DO, OPT_LINEMODE}) + "end\r\n"));
    ASSERT_TRUE(tick_until([&] { return screen().find("end") != std::string::npos; }))
        << screen();
    got += server.receive(1 << 16, 50);

    std::vector<std::tuple<int, int>> line_mode;
    for (const auto& t : option_commands(got))
        if (std::get<1>(t) == OPT_LINEMODE)
            line_mode.push_back(t);
    const std::vector<std::tuple<int, int>> refusals(2, std::make_tuple(TELNET_WONT, OPT_LINEMODE));
    EXPECT_EQ(line_mode, refusals) << dump(got);
    EXPECT_EQ(got.find(iac({TELNET_SB, OPT_LINEMODE})), std::string::npos) << dump(got);
    // The other answers of the round are there as before.
    EXPECT_NE(got.find(iac({TELNET_DO, OPT_SGA})), std::string::npos) << dump(got);
    EXPECT_NE(got.find(iac({TELNET_WONT, OPT_ECHO})), std::string::npos) << dump(got);
    EXPECT_NE(got.find(iac({TELNET_WILL, OPT_NAWS})), std::string::npos) << dump(got);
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
