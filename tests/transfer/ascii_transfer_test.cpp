// The text transfer: files typed to the host and captured from it.
#include "transfer/ascii_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "support/fake_host_io.h"
#include "support/pty_peer.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr Term_Mode_Type kModeReceive = 102;
constexpr Term_Mode_Type kModeSend = 103;

class AsciiTransferTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        set_host_io(&host);
        link.io = &host;
        set_transfer_link(&link);
    }
    void TearDown() override {
        ascii_send_stop();
        ascii_recv_stop();
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        remove_tree(dir);
        SessionTest::TearDown();
    }
    void pump_all() {
        for (int i = 0; i < 20 && !host.replies.empty(); ++i)
            pump_host_data();
    }

    // The fake host is also the transfer link: what the send types lands in host.sent.
    class Host final : public TransferLink {
    public:
        int write(const uint8_t* data, int length) override { return io->write(data, length); }
        bool connected() override { return true; }
        void begin_binary() override {}
        FakeHostIo* io;
    };
    FakeHostIo host;
    Host link;
    std::string dir;
};

TEST_F(AsciiTransferTest, AnUndisplayedTextReceiveEndsAtCtrlZAndTheRestIsShown) {
    const std::string file = dir + "/in.txt";
    ASSERT_EQ(ascii_recv_start(file.c_str(), 0, 0, 0), 1);
    EXPECT_EQ(get_term_mode(kModeReceive), 1);
    host.queue("abc\x1a" "def");
    pump_all();
    EXPECT_EQ(slurp(file), "abc");
    EXPECT_EQ(get_term_mode(kModeReceive), 0) << "the receive stopped";
    EXPECT_EQ(row(1), "def");
}

TEST_F(AsciiTransferTest, ADisplayedBinaryReceiveKeepsEveryBlock) {
    const std::string file = dir + "/in.bin";
    ASSERT_TRUE(spit(file, "old:"));
    ASSERT_EQ(ascii_recv_start(file.c_str(), 1, 1, 1), 1);
    EXPECT_EQ(get_term_mode(kModeReceive), 2);
    host.queue("one\x1a");
    host.queue("two\r\n");
    host.queue(std::string("\0three", 6));
    pump_all();
    EXPECT_EQ(slurp(file), "old:one\x1atwo\r\n" + std::string("\0three", 6));
    EXPECT_EQ(get_term_mode(kModeReceive), 2) << "a binary receive never stops by itself";
    EXPECT_NE(screen().find("one"), std::string::npos) << "and the data are shown";
    EXPECT_STREQ(status_get_message(), ("Recv: " + file + ": 15 Bytes").c_str());
}

// A capture needs the name of a file: the dialog's "*", a folder or nothing start no receive
// and make no file; a link in place of the file is not followed.
TEST_F(AsciiTransferTest, ACaptureWithoutAFileNameOrThroughALinkStartsNothing) {
    ASSERT_TRUE(spit(dir + "/target", "kept"));
    ASSERT_EQ(symlink("target", (dir + "/link").c_str()), 0);
    const std::vector<std::string> names = {"*", "", dir + "/*", dir + "/", dir, dir + "/link"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (int binary : {0, 1}) {
            EXPECT_EQ(ascii_recv_start(name.c_str(), 1, 0, binary), 0);
            EXPECT_LE(get_term_mode(kModeReceive), 0) << "no receive runs";
            if (name != dir + "/link") {
                EXPECT_NE(std::string(status_get_message()).find("type the name"),
                          std::string::npos);
            }
        }
    }
    EXPECT_FALSE(path_exists("*"));
    EXPECT_FALSE(path_exists(dir + "/*"));
    EXPECT_EQ(slurp(dir + "/target"), "kept");
}

TEST_F(AsciiTransferTest, AWriteErrorStopsTheReceiveAndNamesTheFile) {
    ASSERT_EQ(ascii_recv_start("/dev/full", 0, 0, 1), 1);
    host.queue("data");
    pump_all();
    EXPECT_EQ(get_term_mode(kModeReceive), 0);
    EXPECT_STREQ(status_get_message(),
                 "Can not write the file \"/dev/full\": No space left on device");
}

TEST_F(AsciiTransferTest, SerialPacingFollowsBaudAndStopBits) {
    const struct {
        int baud, stop_bits, interval;
    } cases[] = {{9600, 0, 208}, {9600, 1, 229}, {0, 0, 208}, {115200, 0, 17}};
    for (const auto& c : cases)
        EXPECT_EQ(ascii_send_interval_ms(true, c.baud, c.stop_bits), c.interval) << c.baud;
    EXPECT_EQ(ascii_send_interval_ms(false, 9600, 0), 1);

    // On a serial session the second block waits for the interval.
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_param(session, CP_BAUD_RATE, 9600);
    set_session_param(session, CP_STOP_BITS, 1);
    const std::string file = dir + "/out.bin";
    ASSERT_TRUE(spit(file, std::string(500, 'x')));
    ASSERT_EQ(ascii_send_start(file.c_str(), 1), 1);
    EXPECT_TRUE(is_term_mode_on(kModeSend));
    clock.now += 229;
    ascii_send_pump();
    EXPECT_EQ(host.sent.size(), 200u);
    clock.now += 228;
    ascii_send_pump();
    EXPECT_EQ(host.sent.size(), 200u);
    clock.now += 1;
    ascii_send_pump();
    EXPECT_EQ(host.sent.size(), 400u);
    clock.now += 229;
    ascii_send_pump();
    EXPECT_EQ(host.sent, std::string(500, 'x'));
    EXPECT_FALSE(is_term_mode_on(kModeSend)) << "the send ends with the file";
}

// A pass sends as many blocks as the intervals since the last one allow (a 50 ms tick holds
// three at 115200 baud), at most 64 at once; the File Transfer Status window shows the progress
// until the send ends.
TEST_F(AsciiTransferTest, EachPassSendsTheBlocksItsIntervalsAllowAndShowsProgress) {
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_param(session, CP_BAUD_RATE, 115200);
    set_session_param(session, CP_STOP_BITS, 0);
    const std::string file = dir + "/out.bin";
    ASSERT_TRUE(spit(file, std::string(20000, 'b')));
    ASSERT_EQ(ascii_send_start(file.c_str(), 1), 1);
    EXPECT_EQ(bridge.count("open_transfer_status BINARY: Send File|Binary"), 1);
    clock.now += 51;
    ascii_send_pump();
    EXPECT_EQ(host.sent.size(), 600u);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BYTES], "600");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_SIZE], "20000");
    clock.now += 60000;
    ascii_send_pump();
    EXPECT_EQ(host.sent.size(), 600u + 64 * 200);
    clock.now += 60000;
    ascii_send_pump();
    EXPECT_EQ(host.sent, std::string(20000, 'b'));
    EXPECT_FALSE(is_term_mode_on(kModeSend));
    EXPECT_EQ(bridge.count("close_transfer_status"), 1);
    EXPECT_FALSE(bridge.transfer_status_open);
}

TEST_F(AsciiTransferTest, AFileThatShrinksWhileSentStopsWithItsName) {
    const std::string file = dir + "/short.txt";
    ASSERT_TRUE(spit(file, std::string(1000, 'y')));
    ASSERT_EQ(ascii_send_start(file.c_str(), 1), 1);
    ASSERT_EQ(::truncate(file.c_str(), 100), 0);
    for (int i = 0; i < 10; ++i) {
        clock.now += 10;
        ascii_send_pump();
    }
    EXPECT_FALSE(is_term_mode_on(kModeSend));
    EXPECT_EQ(host.sent.size(), 100u);
    EXPECT_EQ(std::string(status_get_message()),
              "Can not read the file \"" + file + "\": it became shorter while it was sent");
}

TEST_F(AsciiTransferTest, ATextSendToACookedCatGivesTheSameFile) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + " of the text file\n";
    text += "\n\nlast line, CR LF ends\r\n";
    const std::string source = dir + "/source.txt";
    ASSERT_TRUE(spit(source, text));
    PtyPeer peer;
    ASSERT_TRUE(peer.start({"sh", "-c", "stty -echo; exec cat > out.txt"}, dir))
        << missing_program_message("sh");
    set_host_io(&peer);
    set_transfer_link(&peer);
    // cat reads once the shell has run stty.
    ASSERT_TRUE(peer.wait_for_echo_off());
    ASSERT_EQ(ascii_send_start(source.c_str(), 0), 1);
    for (int i = 0; i < 10000 && is_term_mode_on(kModeSend); ++i) {
        clock.now += 1;
        pump_host_data();
    }
    EXPECT_FALSE(is_term_mode_on(kModeSend));
    peer.type("\x04");
    ASSERT_TRUE(peer.wait_exit(20000));
    std::string expected = text;
    expected.replace(expected.size() - 2, 2, "\n");  // the line discipline makes CR a LF
    EXPECT_EQ(slurp(dir + "/out.txt"), expected);
}

}  // namespace
