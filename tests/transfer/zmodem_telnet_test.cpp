// ZMODEM end to end over a telnet session: inetutils telnetd on 127.0.0.1 runs a login that
// sends a file with sz and then takes one with rz, and every byte value, 0xFF and CR included,
// comes through both ways; every transfer, however it ends, gives the line back its mode, and
// the host's output after the peer program has ended reaches the screen.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "settings/message_box.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"
#include "transfer/telnet_shell_fixture.h"
#include "transfer/zmodem.h"

namespace {

// The rows of a report the host printed after a transfer: the output-processing mode it found,
// then two lines, each on a row of its own from column 1.
void expect_report_rows(const std::string& screen, const std::string& first,
                        const std::string& second) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string r; std::getline(in, r);)
        rows.push_back(r);
    size_t at = 0;
    while (at < rows.size() && rows[at].find(second) == std::string::npos)
        ++at;
    ASSERT_GE(at, 2u) << screen;
    EXPECT_EQ(rows[at - 2], "opost") << screen;
    EXPECT_EQ(rows[at - 1], first) << screen;
    EXPECT_EQ(rows[at], second) << screen;
}

class ZmodemTelnetTest : public TelnetShellTest {
protected:
    ZmodemTelnetTest() : TelnetShellTest({"sz", "rz"}) {}

    // A session at the prompt of a shell without line editing (dash), in "there".
    void connect_to_sh() {
        const std::string login = there + "/login.sh";
        ASSERT_TRUE(spit(login, "#!/bin/sh\ncd '" + there + "' || exit 1\n"
                                "PS1='sh-ready$ ' exec /bin/sh -i\n"));
        ASSERT_EQ(chmod(login.c_str(), 0700), 0);
        const int port = start_telnetd(server, login);
        ASSERT_GT(port, 0) << server.output();
        use_telnet(port);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return screen().find("sh-ready$") != std::string::npos; },
                               10000))
            << screen();
    }
};

TEST_F(ZmodemTelnetTest, EveryByteValueArrivesBothWays) {
    std::string payload;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            payload.push_back(static_cast<char>(b));
    payload += "\r\n\r\xFF\xFF\r";
    ASSERT_TRUE(spit(there + "/payload.bin", payload));
    ASSERT_TRUE(spit(here + "/back.bin", payload));
    const std::string login = there + "/login.sh";
    ASSERT_TRUE(spit(login, "#!/bin/sh\ncd '" + there +
                                "' || exit 1\n"
                                "sz -b payload.bin || exit 1\n"
                                "exec rz -b -y\n"));
    ASSERT_EQ(chmod(login.c_str(), 0700), 0);
    const int port = start_telnetd(server, login);
    ASSERT_GT(port, 0) << server.output();

    use_telnet(port);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return is_session_connected(session); }, 3000));

    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, (here + "/").c_str(), true);
    ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << server.output();
    EXPECT_TRUE(slurp(here + "/payload.bin") == payload);

    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, (here + "/back.bin").c_str(), false);
    ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << server.output();
    EXPECT_TRUE(slurp(there + "/back.bin") == payload);
}

// What the session wrote to the socket, a write at a time, from the TCP/IP trace point.
std::vector<std::string> socket_writes;
// The user's cancel comes once this many bytes have gone either way (-1 never).
int64_t cancel_after = -1;

// Writes of exactly IAC, the command and the binary option.
int binary_option_writes(const std::vector<std::string>& writes, char command) {
    const std::string what = {'\xff', command, '\0'};
    int n = 0;
    for (const std::string& w : writes)
        n += w == what ? 1 : 0;
    return n;
}

// A transfer started by a script right after its host command, ending well, cancelled by the
// user, passing a file over or failing here: each that heard its peer asks for binary mode and
// gives back at its end what it asked for (DONT BINARY, and WONT BINARY unless the host had
// asked for our binary itself), so that the host's pty processes its output again and the host's
// next lines keep their carriage returns; one that never heard its peer asks nothing.
TEST_F(ZmodemTelnetTest, EveryTransferGivesBackTheBinaryModeItAskedFor) {
    std::string text;
    for (int i = 0; text.size() < 3000000; ++i)
        text += "line " + std::to_string(i) + " of a text file that is long enough\n";
    ASSERT_TRUE(spit(there + "/small.txt", "a small text\n"));
    ASSERT_TRUE(spit(there + "/big.txt", text));
    ASSERT_TRUE(spit(here + "/up.txt", "a small text going up\n"));
    ASSERT_TRUE(spit(here + "/big-up.txt", text));
    // Each line typed names a step and its command; once the transfer is over, a line ending
    // in "go" asks for the report: the pty's output processing, then two lines. Lines before it
    // (the ends of a cancel that reached the shell) are passed over.
    const std::string login = there + "/login.sh";
    ASSERT_TRUE(spit(login, "#!/bin/sh\ncd '" + there +
                                "' || exit 1\n"
                                "while read name command; do\n"
                                "  eval \"$command\"\n"
                                "  while read go; do case $go in *go) break ;; esac; done\n"
                                "  stty -a | tr ' ;' '\\n\\n' | grep -x -- '-\\{0,1\\}opost'\n"
                                "  printf '%s-first\\n%s-second\\n' \"$name\" \"$name\"\n"
                                "done\n"));
    ASSERT_EQ(chmod(login.c_str(), 0700), 0);
    const int port = start_telnetd(server, login);
    ASSERT_GT(port, 0) << server.output();
    socket_writes.clear();
    hook::tcpip_log_data.override_with([](const uint8_t* data, int length, int direction) {
        if (direction == DATA_SENT)
            socket_writes.emplace_back(reinterpret_cast<const char*>(data),
                                       static_cast<size_t>(length));
    });
    hook::sys_get_quit_requested.override_with(
        [] { return cancel_after >= 0 && zm_context().bytes_transferred > cancel_after; });

    use_telnet(port);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return is_session_connected(session); }, 3000));

    const struct {
        const char* name;
        std::string command;
        bool receive;
        std::string file;
        int64_t cancel_after;
        int result;
        bool heard = true;  // the peer program spoke: binary mode is asked for
    } cases[] = {
        {"zr", "sz -b small.txt", true, "", -1, 1},
        {"zrc", "sz -b big.txt", true, "", 100000, 0},
        // A file that cannot be made here is passed over (the sender goes on and ends well), or
        // is not here to send.
        {"zrf", "sz -b small.txt", true, "missing/", -1, 1},
        {"zs", "rz -b -y", false, "up.txt", -1, 1},
        {"zsc", "rz -b -y", false, "big-up.txt", 100000, 0},
        {"zsf", "rz -b -y", false, "missing.txt", -1, 0, false},
    };
    int transfers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = std::string(c.name) + " " + c.command + "\r";
        ASSERT_GT(session_write_string(session, line.c_str(), 0), 0);
        cancel_after = c.cancel_after;
        const std::string path = here + "/" + c.file;
        bridge.answers.assign(1, IDOK);  // the end notice naming a missing folder is a box
        sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, path.c_str(), c.receive);
        bridge.answers.clear();
        cancel_after = -1;
        transfers += c.heard ? 1 : 0;
        EXPECT_EQ(sys_last_transfer_result(), c.result) << zm_context().last_error;
        // Binary mode goes back once the peer program has gone (after a cancel, once its data
        // still on its way has been dropped).
        ASSERT_TRUE(tick_until(
            [&] {
                return binary_option_writes(socket_writes, '\xfe') == transfers &&
                       !host_discarding();
            },
            5000));
        EXPECT_EQ(binary_option_writes(socket_writes, '\xfd'), transfers) << "DO BINARY";
        EXPECT_EQ(binary_option_writes(socket_writes, '\xfe'), transfers) << "DONT BINARY";
        EXPECT_EQ(binary_option_writes(socket_writes, '\xfc'),
                  binary_option_writes(socket_writes, '\xfb'))
            << "WONT BINARY for each WILL BINARY";
        ASSERT_GT(session_write_string(session, "go\r", 0), 0);
        const std::string second = std::string(c.name) + "-second";
        ASSERT_TRUE(tick_until([&] { return screen().find(second) != std::string::npos; }, 5000))
            << screen();
        expect_report_rows(screen(), std::string(c.name) + "-first", second);
        erase_buffer();
        move_cursor(1, 1);
    }
}

// A transfer started the moment its host command is typed (as a login script does), against an
// interactive shell that saves its terminal's modes before each command line and puts them back
// after: the binary request must not reach the host before the peer program has saved the modes
// it found, or the program puts back modes without output processing, which the shell then keeps.
// After every run, each way and for each block protocol, the host's pty still processes its
// output, and both lines of a two-line command start at the first column.
TEST_F(ZmodemTelnetTest, ATransferStartedWithItsCommandLeavesTheHostsTerminalAsFound) {
    if (find_program("bash").empty())
        GTEST_FAIL() << missing_program_message("bash");
    ASSERT_TRUE(spit(there + "/small.bin", "a small file\n"));
    ASSERT_TRUE(spit(here + "/up.bin", "a small file going up\n"));
    const std::string login = there + "/login.sh";
    ASSERT_TRUE(spit(login, "#!/bin/sh\ncd '" + there + "' || exit 1\n"
                            "HOME='" + there + "' INPUTRC=/dev/null HISTFILE=/dev/null PS1='$ ' "
                            "exec bash --norc --noprofile -i\n"));
    ASSERT_EQ(chmod(login.c_str(), 0700), 0);
    const int port = start_telnetd(server, login);
    ASSERT_GT(port, 0) << server.output();
    socket_writes.clear();
    hook::tcpip_log_data.override_with([](const uint8_t* data, int length, int direction) {
        if (direction == DATA_SENT)
            socket_writes.emplace_back(reinterpret_cast<const char*>(data),
                                       static_cast<size_t>(length));
    });
    use_telnet(port);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return screen().find('$') != std::string::npos; }, 10000))
        << screen();

    const struct {
        const char* tag;
        int protocol;
        bool receive;
        const char* command;  // the host's side
        std::string name;     // ours
        int runs;
    } roads[] = {
        {"zr", TRANSFER_ZMODEM, true, "sz -b small.bin\r", here + "/", 20},
        {"zs", TRANSFER_ZMODEM, false, "rz -b -y\r", here + "/up.bin", 20},
        {"yr", TRANSFER_YMODEM, true, "sb small.bin\r", here + "/", 3},
        {"ys", TRANSFER_YMODEM, false, "rb -y\r", here + "/up.bin", 3},
        {"xr", TRANSFER_XMODEM, true, "sx small.bin\r", here + "/small.bin", 3},
        {"xs", TRANSFER_XMODEM, false, "rx -y up-x.bin\r", here + "/up.bin", 3},
    };
    int transfers = 0;
    for (const auto& road : roads) {
        for (int run = 0; run < road.runs; ++run) {
            const std::string tag = road.tag + std::to_string(run);
            SCOPED_TRACE(tag);
            ASSERT_GT(session_write_string(session, road.command, 0), 0);
            sys_start_file_transfer(nullptr, road.protocol, road.name.c_str(), road.receive);
            ++transfers;
            ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << screen();
            ASSERT_TRUE(tick_until(
                [&] { return binary_option_writes(socket_writes, '\xfe') == transfers; }, 5000));
            if (road.receive)
                ::unlink((here + "/small.bin").c_str());
            erase_buffer();
            move_cursor(1, 1);
            const std::string report =
                "stty -a | tr ' ;' '\\n\\n' | grep -x -- '-\\{0,1\\}opost'; "
                "printf '%s-one\\n%s-two\\n' " + tag + " " + tag + "\r";
            ASSERT_GT(session_write_string(session, report.c_str(), 0), 0);
            const std::string second = tag + "-two";
            ASSERT_TRUE(tick_until([&] { return screen().find(second) != std::string::npos; },
                                   5000))
                << screen();
            expect_report_rows(screen(), tag + "-one", second);
            erase_buffer();
            move_cursor(1, 1);
        }
    }
}

// lrzsz's rb asks for its start a second after it starts and then only every eleven seconds: a
// user who starts the send a few seconds after typing rb has missed the first ask (it went to
// the screen). The send waits for the next one, however late in the re-ask period it starts.
TEST_F(ZmodemTelnetTest, AYmodemSendStartedSecondsAfterItsReceiverStillFindsIt) {
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content.push_back(static_cast<char>(i * 7 + i / 256));
    ASSERT_TRUE(spit(here + "/up.bin", content));
    ASSERT_NO_FATAL_FAILURE(connect_to_sh());

    for (const int delay_s : {2, 5, 13}) {
        SCOPED_TRACE(std::to_string(delay_s) + " s after rb");
        ::unlink((there + "/up.bin").c_str());
        erase_buffer();
        move_cursor(1, 1);
        ASSERT_GT(session_write_string(session, "rb -b -y\r", 0), 0);
        const auto typed = std::chrono::steady_clock::now();
        ASSERT_TRUE(tick_until(
            [&] { return screen().find("waiting to receive") != std::string::npos; }, 5000))
            << screen();
        // The user's delay before the send, deliberately on the real clock.
        const auto start_at = typed + std::chrono::seconds(delay_s);
        ASSERT_TRUE(tick_until([&] { return std::chrono::steady_clock::now() >= start_at; },
                               delay_s * 1000));
        sys_start_file_transfer(nullptr, TRANSFER_YMODEM, (here + "/up.bin").c_str(), false);
        ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << screen();
        EXPECT_TRUE(slurp(there + "/up.bin") == content);
        ASSERT_TRUE(tick_until(
            [&] { return screen().find("sh-ready$") != std::string::npos; }, 5000))
            << screen();
    }
}

// A shell without line editing (dash) writes its prompt the moment the transfer program exits,
// often in the same read as the program's last answer or while the engine still waits for one:
// after each X/YMODEM road, each way, the prompt that follows the end is on the screen.
struct BlockRoad {
    const char* tag;
    int protocol;
    bool receive;
    const char* command;  // the host's side
    const char* name;     // ours, in the local folder
};

class BlockPromptTest : public ZmodemTelnetTest, public ::testing::WithParamInterface<BlockRoad> {};

TEST_P(BlockPromptTest, TheShellsPromptAfterABlockTransferReachesTheScreen) {
    const BlockRoad& road = GetParam();
    ASSERT_TRUE(spit(there + "/small.bin", "a small file\n"));
    ASSERT_TRUE(spit(here + "/up.bin", "a small file going up\n"));
    ASSERT_NO_FATAL_FAILURE(connect_to_sh());

    const std::string name = here + road.name;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(road.tag + std::string(" run ") + std::to_string(run));
        erase_buffer();
        move_cursor(1, 1);
        ASSERT_GT(session_write_string(session, road.command, 0), 0);
        sys_start_file_transfer(nullptr, road.protocol, name.c_str(), road.receive);
        ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << screen();
        EXPECT_TRUE(tick_until(
            [&] { return screen().find("sh-ready$") != std::string::npos; }, 2500))
            << screen();
        if (road.receive)
            ::unlink((here + "/small.bin").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BlockPromptTest,
    ::testing::Values(BlockRoad{"ymodem_send", TRANSFER_YMODEM, false, "rb -b -y\r", "/up.bin"},
                      BlockRoad{"ymodem_receive", TRANSFER_YMODEM, true, "sb small.bin\r", "/"},
                      BlockRoad{"xmodem_send", TRANSFER_XMODEM, false, "rx -b -y up-x.bin\r",
                                "/up.bin"},
                      BlockRoad{"xmodem_receive", TRANSFER_XMODEM, true, "sx small.bin\r",
                                "/small.bin"}),
    [](const ::testing::TestParamInfo<BlockRoad>& info) { return std::string(info.param.tag); });

}  // namespace
