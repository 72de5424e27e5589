// A ZMODEM or YMODEM send to lrzsz's receivers over a telnet session, where the receiver stays
// alive to the end but the path or the host's terminal is not quiet: a job's notice, a
// background job's lines or the receiver's own progress on the terminal beside its answers; a
// path that takes the data far slower than the sender writes it and holds megabytes on the way;
// a path that spoils a bit now and then. Each send ends only when its receiver has the file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/session.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"
#include "transfer/telnet_shell_fixture.h"
#include "transfer/zmodem.h"

namespace send_beside_host_text {

const std::string kBench = std::string(MELVORO_TEST_DATA_DIR) + "/../../../bench";

std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random() & 0xFF);
    return out;
}

bool same_file(const std::string& path, const std::string& content) {
    return slurp(path) == content;
}

// A telnet host whose login runs an interactive shell (sh or bash), and the send to the
// receiver typed at its prompt.
class HostShellTest : public TelnetShellTest {
protected:
    HostShellTest() : TelnetShellTest({"sz", "rz", "rb", "bash", "python3"}) {}

    // Connects to port and types the host's command at the prompt.
    void connect_and_type(int port, const std::string& command) {
        use_telnet(port);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return screen().find('$') != std::string::npos; }, 5000))
            << screen();
        ASSERT_GT(session_write_string(session, (command + "\r").c_str(), 0), 0);
    }

    // Sends path with the protocol; the notice at its end.
    std::string send(int protocol, const std::string& path) {
        bridge.notices.clear();
        sys_start_file_transfer(nullptr, protocol, path.c_str(), false);
        return bridge.notices.empty() ? status_get_message() : bridge.notices.back();
    }

    void disconnect() {
        session_disconnect(session);
        ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }, 3000));
    }
};

struct TextRow {
    const char* tag;
    const char* shell;
    int protocol;
    const char* command;  // typed at the host's prompt; the receiver writes data.bin in "there"
};

// The host's text comes while the receiver takes the data: once (a finished job's notice, a
// background job's line) or all along (a line every 50 ms; rz's progress on its terminal).
const TextRow kTextRows[] = {
    {"zmodem_job_notice", "bash", TRANSFER_ZMODEM, "set -b; sleep 0.3 & rz -b -y"},
    {"zmodem_background_echo", "sh", TRANSFER_ZMODEM, "(sleep 0.3; echo hello) & rz -b -y"},
    {"zmodem_line_every_50ms", "bash", TRANSFER_ZMODEM,
     "(while [ ! -e stop ]; do echo tick; sleep 0.05; done) & rz -b -y; touch stop"},
    {"zmodem_receiver_progress", "sh", TRANSFER_ZMODEM, "rz -vv -b -y"},
    {"ymodem_job_notice", "bash", TRANSFER_YMODEM, "set -b; sleep 0.3 & rb -b -y"},
    {"ymodem_background_echo", "sh", TRANSFER_YMODEM, "(sleep 0.3; echo hello) & rb -b -y"},
    {"ymodem_line_every_50ms", "bash", TRANSFER_YMODEM,
     "(while [ ! -e stop ]; do echo tick; sleep 0.05; done) & rb -b -y; touch stop"},
};

void PrintTo(const TextRow& row, std::ostream* out) { *out << row.tag; }

class HostTextTest : public HostShellTest, public ::testing::WithParamInterface<TextRow> {};

TEST_P(HostTextTest, TheSendFinishesWholeBesideTheHostsText) {
    const TextRow& row = GetParam();
    // A YMODEM block lost to rb's clearing of its input while text is on the terminal goes
    // again only when rb asks for it (a copy sent early could reach a shell): a smaller file.
    const size_t size = row.protocol == TRANSFER_ZMODEM ? 4 * 1024 * 1024 : 1024 * 1024;
    const std::string content = random_bytes(size, 7);
    ASSERT_TRUE(spit(here + "/data.bin", content));
    const int port = start_shell_login(row.shell);
    ASSERT_GT(port, 0) << server.output();
    ASSERT_NO_FATAL_FAILURE(connect_and_type(port, row.command));
    const auto started = std::chrono::steady_clock::now();
    const std::string notice = send(row.protocol, here + "/data.bin");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::printf("%s: %lld ms: %s\n", row.tag, static_cast<long long>(ms), notice.c_str());
    EXPECT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << "\n" << screen();
    const char* name = row.protocol == TRANSFER_ZMODEM ? "ZMODEM" : "YMODEM";
    EXPECT_EQ(notice, std::string("End of ") + name + " file transfer");
    EXPECT_TRUE(same_file(there + "/data.bin", content));
    disconnect();
}

INSTANTIATE_TEST_SUITE_P(Rows, HostTextTest, ::testing::ValuesIn(kTextRows),
                         [](const ::testing::TestParamInfo<TextRow>& info) {
                             return std::string(info.param.tag);
                         });

// The proxy of the bench (bench/delay_proxy.py) between our side and the telnet host.
class ProxyTest : public HostShellTest {
protected:
    // Starts it in front of port with the extra arguments; its port, or 0.
    int start_proxy(int port, const std::vector<std::string>& extra) {
        const std::string port_file = here + "/proxy_port";
        ::unlink(port_file.c_str());
        std::vector<std::string> argv{"python3", kBench + "/delay_proxy.py", "--to",
                                      std::to_string(port), "--delay", "0", "--port-file",
                                      port_file, "--lifetime", "900"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!proxy.start(argv))
            return 0;
        for (int i = 0; i < 1000 && slurp(port_file).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::atoi(slurp(port_file).c_str());
    }
    void TearDown() override {
        proxy.stop();
        HostShellTest::TearDown();
    }

    PeerProcess proxy;
};

// A path that passes the host-bound bytes at 2 MB/s, or 1 MB/s, and holds up to 8 MB: the
// sender is done writing long before the receiver has the data, and waits for its answer to the
// end of the file with megabytes still on their way, at the slower rate for longer than the
// answer's time-out. The receiver's answers along the way tell that it still takes them.
TEST_F(ProxyTest, ASendOverASlowPathThatHoldsMegabytesEndsWhole) {
    const std::string content = random_bytes(20 * 1024 * 1024, 11);
    ASSERT_TRUE(spit(here + "/data.bin", content));
    const int host_port = start_shell_login("sh");
    ASSERT_GT(host_port, 0) << server.output();
    for (const char* rate : {"2000000", "1000000"}) {
        SCOPED_TRACE(std::string(rate) + " bytes a second");
        const int port = start_proxy(host_port, {"--rate", rate});
        ASSERT_GT(port, 0) << proxy.output();
        ::unlink((there + "/data.bin").c_str());
        ASSERT_NO_FATAL_FAILURE(connect_and_type(port, "rz -b -y"));
        const std::string notice = send(TRANSFER_ZMODEM, here + "/data.bin");
        EXPECT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error;
        EXPECT_EQ(notice, "End of ZMODEM file transfer");
        EXPECT_TRUE(same_file(there + "/data.bin", content));
        ASSERT_NO_FATAL_FAILURE(disconnect());
        proxy.stop();
    }
}

// One low bit flipped in about every megabyte toward the host. The receiver asks for the spoiled
// data again, and repeats its ask while the rest of the old stream still reaches it: those are
// no repeats of the data sent again. Our send ends whole in at least as many runs as lrzsz's sz
// on the same path (run through the bench's telnet joiner). A flipped bit can also turn a data
// byte into the telnet server's command byte (IAC), and the command it then makes of the next
// byte may interrupt the receiver: such a run fails for either sender.
TEST_F(ProxyTest, ASendOverANoisyPathRecoversAsOftenAsSz) {
    constexpr int kRuns = 4;
    const std::string content = random_bytes(8 * 1024 * 1024, 13);
    ASSERT_TRUE(spit(here + "/data.bin", content));
    const int host_port = start_shell_login("sh");
    ASSERT_GT(host_port, 0) << server.output();
    const int port = start_proxy(host_port, {"--flip-every", "1048576", "--seed", "5"});
    ASSERT_GT(port, 0) << proxy.output();
    const std::string received = there + "/data.bin";
    int ours = 0;
    int theirs = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ::unlink(received.c_str());
        ASSERT_NO_FATAL_FAILURE(connect_and_type(port, "rz -b -y"));
        const std::string notice = send(TRANSFER_ZMODEM, here + "/data.bin");
        const bool whole = sys_last_transfer_result() == 1 && same_file(received, content);
        ours += whole ? 1 : 0;
        std::printf("ours, run %d: %s\n", run, notice.c_str());
        ASSERT_NO_FATAL_FAILURE(disconnect());

        ::unlink(received.c_str());
        PeerProcess sz;
        ASSERT_TRUE(sz.start({"sh", "-c",
                              "cd '" + here + "' && exec python3 '" + kBench +
                                  "/telnet_run.py' --port " + std::to_string(port) +
                                  " --prompt '$ ' --command 'rz -b -y' --timeout 30 -- sz -b "
                                  "data.bin"}));
        for (int i = 0; i < 4000 && sz.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The host's rz may still be closing its file as the session ends.
        bool sz_whole = false;
        for (int i = 0; i < 300 && !(sz_whole = same_file(received, content)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        theirs += sz_whole ? 1 : 0;
        const std::string said = sz.output();
        std::printf("sz, run %d: %s\n", run,
                    sz_whole ? "whole" : said.substr(said.size() > 300 ? said.size() - 300 : 0).c_str());
    }
    std::printf("whole of %d runs: ours %d, sz %d\n", kRuns, ours, theirs);
    EXPECT_GE(ours, theirs);
}

}  // namespace send_beside_host_text
