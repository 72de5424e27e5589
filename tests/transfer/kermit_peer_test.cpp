// Kermit against C-Kermit on a pseudo-terminal: receives at the settings a host may choose,
// sends, GET from a server, a script's request, and a line that spoils bytes on the way.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "display/dispatcher.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "support/pty_peer.h"
#include "support/session_fixture.h"
#include "transfer/peer_files.h"
#include "support/temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/kermit_host.h"

namespace {

constexpr int kTransferSeconds = 90;

// The test files: empty, one byte, 1 MiB of random bytes, and a name with blanks.
const std::vector<TestFile>& kermit_test_files() {
    static const std::vector<TestFile> files = {
        {"empty.bin", ""},
        {"one.bin", "\x8D"},
        {"random.bin", random_bytes(1 << 20, 38)},
        {"with blanks.txt", "a name with blanks\n\x01\x7F\xFF end"},
    };
    return files;
}

class KermitPeerTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Real time: the peer runs at its own pace and our time-outs must not fire early.
        set_clock(nullptr);
        here = make_temp_dir();
        there = make_temp_dir();
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        if (find_program("kermit").empty())
            GTEST_FAIL() << missing_program_message("kermit");
    }
    void TearDown() override {
        if (kermit_is_active())
            kermit_abort();
        peer.stop();
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        remove_tree(here);
        remove_tree(there);
        SessionTest::TearDown();
    }

    // Starts C-Kermit in the peer's folder: the settings, then the command, then it exits.
    void start_peer(const std::string& settings, const std::string& command) {
        std::string commands =
            "log packets packets.log, set file names literal, set file collision overwrite, ";
        if (!settings.empty())
            commands += settings + ", ";
        commands += command + ", exit";
        ASSERT_TRUE(peer.start({"kermit", "-Y", "-i", "-C", commands}, there, true));
        set_host_io(&peer);
        set_transfer_link(&peer);
        ASSERT_TRUE(peer.wait_for_raw_mode()) << "C-Kermit did not take the line";
    }

    // Runs the host-data road until the transfer has ended.
    bool run_transfer() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kTransferSeconds);
        while (kermit_is_active() && std::chrono::steady_clock::now() < end)
            if (pump_host_data() == 0)
                peer.wait_readable(5);
        return !kermit_is_active();
    }

    // The NAK packets we sent.
    int our_naks() {
        int n = 0;
        for (const SentPacket& p : parse_packets(peer.sent))
            n += p.type == 'N';
        return n;
    }
    // The NAK packets C-Kermit's packet log says it received ("r-..-..-^A", LEN, SEQ, TYPE).
    int naks_in_peer_log() {
        const std::string log = slurp(there + "/packets.log");
        int n = 0;
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos)
                end = log.size();
            const std::string line = log.substr(at, end - at);
            const size_t mark = line.find("^A");
            if (line.rfind("r-", 0) == 0 && mark != std::string::npos && mark + 4 < line.size())
                n += line[mark + 4] == 'N';
            at = end + 1;
        }
        return n;
    }

    PtyPeer peer;
    std::string here;   // our folder
    std::string there;  // C-Kermit's folder
};

// Every file in one batch from C-Kermit, at one of the settings a host may choose.
class KermitPeerReceiveTest : public KermitPeerTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(KermitPeerReceiveTest, ReceivesEveryFileFromCKermit) {
    for (const TestFile& f : kermit_test_files())
        ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    std::string action = "msend";
    for (const TestFile& f : kermit_test_files())
        action += " {" + f.name + "}";
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (here + "/*").c_str(), true);
    start_peer(GetParam(), action);
    ASSERT_TRUE(run_transfer());
    EXPECT_EQ(kermit_last_result(), 1) << status_get_message();
    EXPECT_TRUE(peer.wait_exit(20000));
    for (const TestFile& f : kermit_test_files())
        EXPECT_TRUE(slurp(here + "/" + f.name) == f.content) << f.name;
    EXPECT_EQ(our_naks(), 0);
    EXPECT_EQ(naks_in_peer_log(), 0);
    EXPECT_GT(bridge.count("transfer_field 18"), 2) << "the byte count was shown";
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_FILE_NAME], "with blanks.txt");
}

INSTANTIATE_TEST_SUITE_P(Settings, KermitPeerReceiveTest,
                         ::testing::Values("set block-check 1", "set block-check 2",
                                           "set block-check 3", "set window 4",
                                           "set window 30", "set receive packet-length 94",
                                           "set receive packet-length 4000", "set parity even",
                                           "set repeat counts off"));

// One file to a C-Kermit receiver.
class KermitPeerSendTest : public KermitPeerTest, public ::testing::WithParamInterface<int> {};

TEST_P(KermitPeerSendTest, SendsTheFileToCKermit) {
    const TestFile& f = kermit_test_files()[static_cast<size_t>(GetParam())];
    ASSERT_TRUE(spit(here + "/" + f.name, f.content));
    start_peer("", "receive");
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (here + "/" + f.name).c_str(), false);
    ASSERT_TRUE(run_transfer());
    EXPECT_EQ(kermit_last_result(), 1) << status_get_message();
    EXPECT_TRUE(peer.wait_exit(20000));
    EXPECT_TRUE(slurp(there + "/" + f.name) == f.content);
    EXPECT_EQ(naks_in_peer_log(), 0);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BYTES], std::to_string(f.content.size()));
}

INSTANTIATE_TEST_SUITE_P(Files, KermitPeerSendTest, ::testing::Values(0, 1, 2, 3));

TEST_F(KermitPeerTest, GetsAFileFromACKermitServer) {
    const TestFile& f = kermit_test_files()[2];
    ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    start_peer("set window 4", "server");
    bridge.transfer_answers.push_back({TRANSFER_KERMIT, here + "/got.bin", true, f.name});
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, nullptr, true);
    ASSERT_TRUE(run_transfer());
    EXPECT_EQ(kermit_last_result(), 1) << status_get_message();
    EXPECT_TRUE(slurp(here + "/got.bin") == f.content);
    EXPECT_EQ(our_naks(), 0);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_SIZE], std::to_string(f.content.size()));
}

TEST_F(KermitPeerTest, AScriptSendReturnsOnlyAfterTheTransferEnded) {
    const TestFile& f = kermit_test_files()[3];
    ASSERT_TRUE(spit(here + "/" + f.name, f.content));
    start_peer("", "receive");
    const std::string path = here + "/" + f.name;
    EXPECT_EQ(sys_send_message(nullptr, SM_SEND_FILE, TRANSFER_KERMIT,
                               reinterpret_cast<intptr_t>(path.c_str())),
              1);
    EXPECT_FALSE(kermit_is_active());
    EXPECT_TRUE(peer.wait_exit(20000));
    EXPECT_TRUE(slurp(there + "/" + f.name) == f.content);

    // A host error (the server has no such file) answers failure.
    start_peer("", "server");
    bridge.answers.push_back(1);
    bridge.transfer_answers.push_back({TRANSFER_KERMIT, here + "/none", true, "no-such-file"});
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, nullptr, true);
    ASSERT_TRUE(run_transfer());
    EXPECT_EQ(kermit_last_result(), 0);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("host error message"), std::string::npos);
}

TEST_F(KermitPeerTest, SpoiledAndLostBytesEndInResendsAndTheSameFile) {
    const TestFile& f = kermit_test_files()[2];
    ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    using Fault = PtyPeer::Fault;
    peer.from_peer = {{Fault::change, 5000}, {Fault::drop, 90000, 40}, {Fault::change, 300000}};
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (here + "/*").c_str(), true);
    start_peer("set window 4", "send " + f.name);
    ASSERT_TRUE(run_transfer());
    EXPECT_EQ(kermit_last_result(), 1) << status_get_message();
    EXPECT_TRUE(slurp(here + "/" + f.name) == f.content);
    EXPECT_GE(our_naks(), 3) << "each spoiled packet was asked for again";
}

}  // namespace

