// X/Y/ZMODEM against lrzsz on a pseudo-terminal: receiving from sz, sb and sx at the options a
// host may choose, sending to rz, rb and rx, a line that spoils or drops bytes, a cut line and a
// resume, the user's abort, and the headers lrzsz puts on the wire.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "display/display_hooks.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "support/pty_peer.h"
#include "support/session_fixture.h"
#include "transfer/peer_files.h"
#include "support/temp_dir.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_fixture.h"

namespace {

const std::vector<TestFile>& zmodem_test_files() {
    static const std::vector<TestFile> files = {
        {"empty.bin", ""},
        {"one.bin", "\x18"},
        {"random.bin", random_bytes(1 << 20, 39)},
        {"with blanks.txt", "a name with blanks\r\n\x11\x13\x18\x7F\xFF end"},
    };
    return files;
}

// XMODEM carries no length: a file arrives filled up with Ctrl-Z to a whole 128-byte block.
std::string as_xmodem_stores(const std::string& content) {
    return content + std::string((128 - content.size() % 128) % 128, '\x1a');
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const std::string kCancel = std::string(10, '\x18') + std::string(10, '\b') + "\r\n";

class ZmodemPeerTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_clock(nullptr);
        here = make_temp_dir();
        there = make_temp_dir();
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        if (find_program("sz").empty())
            GTEST_FAIL() << missing_program_message("sz");
    }
    void TearDown() override {
        peer.stop();
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        remove_tree(here);
        remove_tree(there);
        SessionTest::TearDown();
    }

    void start_peer(std::vector<std::string> argv) {
        ASSERT_TRUE(peer.start(std::move(argv), there, true));
        set_host_io(&peer);
        set_transfer_link(&peer);
    }

    // Runs our side through the front end, as the Send File and Receive File commands do.
    int transfer(int protocol, const std::string& name, bool receive) {
        sys_start_file_transfer(nullptr, protocol, name.c_str(), receive);
        return sys_last_transfer_result();
    }

    int peer_exit() {
        int status = -1;
        if (!peer.wait_exit(30000, &status))
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    void put_files_there() {
        for (const TestFile& f : zmodem_test_files())
            ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    }

    PtyPeer peer;
    std::string here;
    std::string there;
};

// ---- Receiving.

struct ReceiveCase {
    const char* what;
    std::vector<std::string> argv;  // the files are appended
    int protocol;
};

class ZmodemPeerReceiveTest : public ZmodemPeerTest,
                              public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ZmodemPeerReceiveTest, ReceivesEveryFileFromLrzsz) {
    put_files_there();
    std::vector<std::string> argv = GetParam().argv;
    for (const TestFile& f : zmodem_test_files())
        argv.push_back(f.name);
    start_peer(argv);
    EXPECT_EQ(transfer(GetParam().protocol, here + "/", true), 1)
        << status_get_message() << " " << zm_context().last_error;
    EXPECT_EQ(peer_exit(), 0);
    for (const TestFile& f : zmodem_test_files()) {
        EXPECT_TRUE(slurp(here + "/" + f.name) == f.content) << f.name;
        EXPECT_FALSE(path_exists(here + "/" + f.name + ".part")) << f.name;
    }
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_FILE_NAME], "with blanks.txt");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_FILE_COUNT], "4");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BYTES],
              std::to_string(zmodem_test_files()[3].content.size()));
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_SIZE],
              std::to_string(zmodem_test_files()[3].content.size()));
    // The window is told a few times a second, and at each file's start and end: at least once
    // for every file with data.
    EXPECT_GE(bridge.count("transfer_field 18"), 3) << "the byte count moved as data came";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, ZmodemPeerReceiveTest,
    ::testing::Values(ReceiveCase{"Default", {"sz"}, TRANSFER_ZMODEM},
                      ReceiveCase{"EscapeAll", {"sz", "-e"}, TRANSFER_ZMODEM},
                      ReceiveCase{"Crc16", {"sz", "-o"}, TRANSFER_ZMODEM},
                      ReceiveCase{"Window", {"sz", "-w", "4096"}, TRANSFER_ZMODEM},
                      ReceiveCase{"ShortFrames", {"sz", "-L", "256", "-l", "1024"},
                                  TRANSFER_ZMODEM},
                      ReceiveCase{"Ymodem", {"sb"}, TRANSFER_YMODEM},
                      // Subpackets of up to 8 KB, longer than the reader takes: each is asked
                      // for again, and sz steps back to shorter ones.
                      ReceiveCase{"EightKSubpackets", {"sz", "-8"}, TRANSFER_ZMODEM}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.what; });

// XMODEM both ways, one file a run: sx to our receive under a given name, and our send to rx.
class ZmodemPeerXmodemTest : public ZmodemPeerTest,
                             public ::testing::WithParamInterface<size_t> {
protected:
    const TestFile& file() const { return zmodem_test_files().at(GetParam()); }
};

TEST_P(ZmodemPeerXmodemTest, ReceivesFromSxUnderTheGivenName) {
    const TestFile& f = file();
    ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    start_peer({"sx", f.name});
    const std::string got = here + "/got " + f.name;
    EXPECT_EQ(transfer(TRANSFER_XMODEM, got, true), 1) << zm_context().last_error;
    EXPECT_EQ(peer_exit(), 0);
    EXPECT_TRUE(slurp(got) == as_xmodem_stores(f.content));
}

// lrzsz's rx clears its output as it exits, right after the ACK of the EOT, so that ACK is
// sometimes lost; the send still ends as a success. rx also clears its input after each ACK, and
// a block that came before that is lost: it goes again soon, never after a whole time-out.
TEST_P(ZmodemPeerXmodemTest, SendsToRx) {
    const TestFile& f = file();
    ASSERT_TRUE(spit(here + "/" + f.name, f.content));
    const std::string got = "got " + f.name;
    start_peer({"rx", got});
    EXPECT_EQ(transfer(TRANSFER_XMODEM, here + "/" + f.name, false), 1)
        << zm_context().last_error;
    EXPECT_EQ(zm_context().blocks_sent_again_after_timeout, 0);
    EXPECT_EQ(peer_exit(), 0);
    EXPECT_TRUE(slurp(there + "/" + got) == as_xmodem_stores(f.content));
}

std::string xmodem_case_name(const ::testing::TestParamInfo<size_t>& info) {
    const char* const names[] = {"Empty", "OneByte", "OneMiBRandom", "NameWithBlanks"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Files, ZmodemPeerXmodemTest, ::testing::Range(size_t(0), size_t(4)),
                         xmodem_case_name);

TEST_F(ZmodemPeerTest, ReceivesTextWithCarriageReturnsDroppedUpToCtrlZ) {
    ASSERT_TRUE(spit(there + "/t.txt", "line one\nline two\n"));
    start_peer({"sz", "-a", "t.txt"});
    EXPECT_EQ(transfer(TRANSFER_ZMODEM, here + "/", true), 1) << zm_context().last_error;
    EXPECT_EQ(peer_exit(), 0);
    EXPECT_EQ(slurp(here + "/t.txt"), "line one\nline two\n");
}

TEST_F(ZmodemPeerTest, AnAbsolutePathFromTheSenderLandsInTheReceiveFolder) {
    ASSERT_TRUE(spit(there + "/abs.bin", "absolute"));
    start_peer({"sz", "-f", there + "/abs.bin"});
    EXPECT_EQ(transfer(TRANSFER_ZMODEM, here + "/", true), 1) << zm_context().last_error;
    EXPECT_EQ(peer_exit(), 0);
    EXPECT_EQ(slurp(here + "/abs.bin"), "absolute");
}

TEST_F(ZmodemPeerTest, ACommandFromSzIsNeverRun) {
    start_peer({"sz", "-c", "touch " + there + "/marker"});
    transfer(TRANSFER_ZMODEM, here + "/", true);
    peer_exit();
    usleep(300000);
    EXPECT_FALSE(path_exists(there + "/marker"));
}

// ---- Sending.

struct SendCase {
    const char* what;
    std::vector<std::string> argv;
    int protocol;
    bool one_by_one;  // a YMODEM send takes one file at a time
};

class ZmodemPeerSendTest : public ZmodemPeerTest,
                           public ::testing::WithParamInterface<SendCase> {};

TEST_P(ZmodemPeerSendTest, SendsEveryFileToLrzsz) {
    for (const TestFile& f : zmodem_test_files())
        ASSERT_TRUE(spit(here + "/" + f.name, f.content));
    if (GetParam().one_by_one) {
        for (const TestFile& f : zmodem_test_files()) {
            start_peer(GetParam().argv);
            EXPECT_EQ(transfer(GetParam().protocol, here + "/" + f.name, false), 1)
                << f.name << ": " << zm_context().last_error;
            EXPECT_EQ(peer_exit(), 0) << f.name;
            EXPECT_EQ(zm_context().blocks_sent_again_after_timeout, 0) << f.name;
            EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BYTES],
                      std::to_string(f.content.size()));
        }
    } else {
        start_peer(GetParam().argv);
        EXPECT_EQ(transfer(GetParam().protocol, here + "/*", false), 1)
            << zm_context().last_error;
        EXPECT_EQ(peer_exit(), 0);
    }
    for (const TestFile& f : zmodem_test_files())
        EXPECT_TRUE(slurp(there + "/" + f.name) == f.content) << f.name;
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_SIZE],
              bridge.transfer_fields[TRANSFER_FIELD_BYTES]);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, ZmodemPeerSendTest,
    ::testing::Values(SendCase{"Default", {"rz"}, TRANSFER_ZMODEM, false},
                      SendCase{"EscapeAll", {"rz", "-e"}, TRANSFER_ZMODEM, false},
                      SendCase{"Ymodem", {"rb"}, TRANSFER_YMODEM, true}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.what; });

// ---- A poor line.

TEST_F(ZmodemPeerTest, SpoiltAndDroppedBytesAreSentAgain) {
    const TestFile& f = zmodem_test_files()[2];
    for (int direction = 0; direction < 2; ++direction) {
        const bool receive = direction == 0;
        ::unlink((here + "/" + f.name).c_str());
        ::unlink((there + "/" + f.name).c_str());
        ASSERT_TRUE(spit((receive ? there : here) + "/" + f.name, f.content));
        std::vector<PtyPeer::Fault>& faults = receive ? peer.from_peer : peer.to_peer;
        faults = {{PtyPeer::Fault::change, 200000},
                  {PtyPeer::Fault::drop, 500000, 7},
                  {PtyPeer::Fault::change, 800001}};
        if (receive)
            peer.to_peer.clear();
        else
            peer.from_peer.clear();
        if (receive)
            start_peer({"sz", f.name});
        else
            start_peer({"rz"});
        EXPECT_EQ(transfer(TRANSFER_ZMODEM, receive ? here + "/" : here + "/" + f.name, receive),
                  1)
            << zm_context().last_error;
        EXPECT_EQ(peer_exit(), 0) << direction;
        EXPECT_TRUE(slurp((receive ? here : there) + "/" + f.name) == f.content) << direction;
        if (receive) {
            EXPECT_GE(count_of(peer.sent, "**\x18" "B09"), 3) << "ZRPOS asked for the data again";
        } else {
            EXPECT_GT(zm_context().last_sync_pos, 0) << "a ZRPOS was served";
        }
        peer.stop();
        peer.from_peer.clear();
        peer.to_peer.clear();
    }
}

TEST_F(ZmodemPeerTest, ACutLineKeepsThePartAndSzResumesFromIt) {
    const TestFile& f = zmodem_test_files()[2];
    ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    peer.from_peer = {{PtyPeer::Fault::cut, 400000}};
    start_peer({"sz", f.name});
    EXPECT_EQ(transfer(TRANSFER_ZMODEM, here + "/", true), 0);
    EXPECT_NE(peer_exit(), 0);
    EXPECT_FALSE(path_exists(here + "/" + f.name)) << "nothing under the final name";
    ASSERT_TRUE(path_exists(here + "/" + f.name + ".part"));
    // Too long for the status line, the notice is shown whole as well.
    ASSERT_FALSE(bridge.notices.empty()) << status_get_message();
    const std::string notice = bridge.notices.back();
    EXPECT_EQ(notice.rfind(status_get_message(), 0), 0u) << notice;
    EXPECT_NE(notice.find("failed"), std::string::npos) << notice;
    EXPECT_NE(notice.find("The sender stopped answering during \"random.bin\""),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("random.bin.part"), std::string::npos) << notice;
    peer.stop();

    peer.from_peer.clear();
    const long long before = peer.bytes_from_peer();
    start_peer({"sz", "-r", f.name});
    EXPECT_EQ(transfer(TRANSFER_ZMODEM, here + "/", true), 1) << zm_context().last_error;
    EXPECT_EQ(peer_exit(), 0);
    EXPECT_TRUE(slurp(here + "/" + f.name) == f.content);
    EXPECT_FALSE(path_exists(here + "/" + f.name + ".part"));
    EXPECT_LT(peer.bytes_from_peer() - before, static_cast<long long>(f.content.size()) - 300000)
        << "the resume did not send the whole file again";
}

// ---- The user's abort.

TEST_F(ZmodemPeerTest, AnAbortDuringSzSendsOneCancelAndSzFails) {
    const TestFile& f = zmodem_test_files()[2];
    ASSERT_TRUE(spit(there + "/" + f.name, f.content));
    start_peer({"sz", f.name});
    // The status window's close, seen while the engine lets the window handle its events.
    hook::sys_get_quit_requested.override_with([] {
        if (zm_context().bytes_transferred > 100000)
            sys_abort_transfer();
        return false;
    });
    EXPECT_EQ(transfer(TRANSFER_ZMODEM, here + "/", true), 0);
    EXPECT_EQ(count_of(peer.sent, kCancel), 1);
    EXPECT_NE(peer_exit(), 0);
    EXPECT_NE(std::string(status_get_message()).find("Transfer cancelled"), std::string::npos)
        << status_get_message();
}

// After a cancelled receive the sender's data still on its way is dropped, and the shell's text
// that follows the sender's end reaches the screen without a key typed, and nothing of the file
// does: a binary file and a text file whose every line names itself.
TEST_F(ZmodemPeerTest, ACancelledReceiveLeavesTheShellsNextLinesOnTheScreen) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "FILE-LINE " + std::to_string(i) + " of the text being sent\n";
    const struct {
        const char* name;
        std::string content;
    } files[] = {{"random.bin", zmodem_test_files()[2].content}, {"lines.txt", text}};
    hook::sys_get_quit_requested.override_with([] {
        if (zm_context().bytes_transferred > 100000)
            sys_abort_transfer();
        return false;
    });
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(spit(there + "/" + f.name, f.content));
        erase_buffer();
        move_cursor(1, 1);
        // A terminal as a login's: sz makes it raw and puts it back, the shell's lines end in
        // CR LF.
        ASSERT_TRUE(peer.start({"sh", "-c",
                                std::string("sz ") + f.name +
                                    "; echo after-sz-rc=$?; printf 'next-prompt$ '; exec sleep 30"},
                               there, false));
        set_host_io(&peer);
        set_transfer_link(&peer);
        EXPECT_EQ(transfer(TRANSFER_ZMODEM, here + "/", true), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen().find("next-prompt$") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            poll_host();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(host_discarding());
        std::vector<std::string> rows;
        for (int r = 1; r <= get_screen_rows(); ++r)
            if (!row(r).empty())
                rows.push_back(row(r));
        // sz stops after a whole subpacket, or (its buffered data given up) inside one, which
        // leaves no mark of where its data ends: the shell's line goes with the data then.
        ASSERT_FALSE(rows.empty()) << screen();
        EXPECT_EQ(rows.back(), "next-prompt$") << screen();
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            EXPECT_TRUE(i == 0 && rows[i].rfind("after-sz-rc=", 0) == 0) << screen();
        peer.stop();
    }
}

// ---- lrzsz's own headers.

TEST_F(ZmodemPeerTest, HeadersFromLrzszDecode) {
    struct Case {
        std::vector<std::string> argv;
        int type;
    } cases[] = {{{"sz", "x.bin"}, ZRQINIT}, {{"rz"}, ZRINIT}};
    ASSERT_TRUE(spit(there + "/x.bin", "x"));
    for (const Case& c : cases) {
        peer.stop();
        start_peer(c.argv);
        std::string captured;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (captured.find("\r\x8a") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            uint8_t buffer[256];
            int mark = 0;
            const int n = peer.read(buffer, sizeof buffer, &mark);
            if (n > 0)
                captured.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
            else
                peer.wait_readable(20);
        }
        ScriptLink link;
        link.input = captured;
        set_transfer_link(&link);
        ZmodemTransfer ctx;
        zm_init_context(ctx);
        ctx.receive_timeout = 100;
        EXPECT_EQ(zm_read_header(ctx, ctx.rx_header), c.type) << c.argv[0];
        if (c.type == ZRINIT) {
            EXPECT_EQ(ctx.rx_header[3] & 0x21, 0x21) << "full duplex and CRC-32";
        }
    }
}

}  // namespace
