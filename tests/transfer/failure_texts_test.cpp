// The words a failed transfer ends with, against scripted peers: each names the file it is about
// and the reason the system or the peer gave, in the user's words, on the send and the receive
// side of every protocol.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "display/display_hooks.h"
#include "display/status_line.h"
#include "engine/clock.h"
#include "engine/host_data.h"
#include "settings/message_box.h"
#include "support/fake_clock.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_fixture.h"

namespace {

constexpr int kXmodem = 0, kYmodem = 2, kZmodem = 7;

// What the receive's reads do between two pieces of the sender's data.
std::function<void()> between_reads;

bool run_between_reads() {
    if (between_reads)
        between_reads();
    return false;
}

// The current folder is a fresh HOME and the configuration folder: names the sender chooses land
// in "received" there.
class FailureTextsTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        received = home + "/received";
        ASSERT_EQ(mkdir(received.c_str(), 0700), 0);
        clock.step_per_reading = 50;
        set_clock(&clock);
        set_transfer_link(&link);
        zm_init_context(ctx);
        hook::sys_get_quit_requested.override_with(&run_between_reads);
    }
    void TearDown() override {
        between_reads = nullptr;
        host_discard_stop();
        set_transfer_link(nullptr);
        set_clock(nullptr);
        MelvoroHomeTest::TearDown();
    }

    // The reason a ZMODEM, YMODEM or XMODEM receive or send ended with.
    std::string receive(int protocol, const std::string& input, const std::string& name = "") {
        script(input);
        zm_start_receive(ctx, protocol, name.c_str(), false);
        host_discard_stop();
        return ctx.last_error;
    }
    std::string send(int protocol, const std::string& input, const std::string& path) {
        script(input);
        zm_start_send(ctx, protocol, path.c_str());
        host_discard_stop();
        return ctx.last_error;
    }
    void script(const std::string& input) {
        link.input = input;
        link.at = 0;
        link.output.clear();
        link.piece = 64;
    }

    std::string received;
    FakeClock clock;
    ScriptLink link;
    ZmodemTransfer ctx;
};

// A file the file system refuses (the limit of a file's size here, as a full disk would) and a
// final name another file took meanwhile: the file is named with the system's words, and the
// part that stays is named too.
TEST_F(FailureTextsTest, AReceiveThatCannotWriteOrFinishItsFileSaysWhy) {
    const std::string big(40, 'b');
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string written =
        receive(kZmodem, scripted_file("big.bin", big, "40 0 100644") + scripted_end());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(written, "Can not write the file \"big.bin\": File too large");
    ::unlink((received + "/big.bin.part").c_str());

    static std::string part, final_name;
    part = received + "/late.bin.part";
    final_name = received + "/late.bin";
    between_reads = [] {
        if (path_exists(part) && !path_exists(final_name))
            spit(final_name, "came meanwhile");
    };
    EXPECT_EQ(receive(kZmodem, scripted_file("late.bin", "hello", "5 0 100644") + scripted_end()),
              "Can not finish the file \"late.bin\": it cannot take its name: File exists");
    EXPECT_EQ(slurp(final_name), "came meanwhile");
    EXPECT_EQ(slurp(part), "hello");
}

// Each failure names its file and its reason.
TEST_F(FailureTextsTest, EveryFailureNamesItsFileAndItsReason) {
    ASSERT_TRUE(spit(home + "/up.bin", "a file to send"));
    ASSERT_EQ(mkdir((home + "/folder").c_str(), 0700), 0);
    const std::string missing = home + "/missing.bin";
    const std::string no_such = "\": No such file or directory";
    const std::string zrinit = hex_header(ZRINIT, {0, 0, 0, 0x23});
    const std::string zfile_then_silence =
        zfile_offer("cut.bin", "100 0 100644") + bin32_header(ZDATA, {0, 0, 0, 0}) +
        subpacket32("hello", 'i');
    // A YMODEM file's header block, then its first data block, then nothing.
    std::string header = std::string("cut.bin") + '\0' + "100 0 100644";
    header.resize(128, '\0');
    const std::string first(1024, 'd');
    const auto block = [](uint8_t kind, int number, const std::string& data) {
        std::string b;
        b += static_cast<char>(kind);
        b += static_cast<char>(number);
        b += static_cast<char>(255 - number);
        b += data;
        const uint16_t crc =
            zm_crc16(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
        b += static_cast<char>(crc >> 8);
        b += static_cast<char>(crc & 0xFF);
        return b;
    };
    const std::string cancel(10, '\x18');
    const struct {
        const char* what;
        std::function<std::string()> run;
        std::string text;
    } cases[] = {
        {"ZMODEM send of a missing file", [&] { return send(kZmodem, zrinit, missing); },
         "Can not open the file \"" + missing + no_such},
        {"YMODEM send of a missing file", [&] { return send(kYmodem, "C", missing); },
         "Can not open the file \"" + missing + no_such},
        {"XMODEM send of a missing file", [&] { return send(kXmodem, "C", missing); },
         "Can not open the file \"" + missing + no_such},
        {"ZMODEM send of a folder", [&] { return send(kZmodem, zrinit, home + "/folder"); },
         "Can not send \"" + home + "/folder\": Is a directory"},
        {"YMODEM send of a pattern no file matches",
         [&] { return send(kYmodem, "C", home + "/*.none"); },
         "No file matches \"" + home + "/*.none\""},
        {"YMODEM send nobody receives", [&] { return send(kYmodem, "", home + "/up.bin"); },
         "The receiver did not start: \"up.bin\" was not sent"},
        {"ZMODEM send nobody receives", [&] { return send(kZmodem, "", home + "/up.bin"); },
         "The receiver did not start: \"up.bin\" was not sent"},
        {"XMODEM send the receiver cancels at once",
         [&] { return send(kXmodem, "\x18\x18", home + "/up.bin"); },
         "The receiver cancelled before \"up.bin\" was sent"},
        {"ZMODEM receive whose sender falls silent in a file",
         [&] { return receive(kZmodem, zfile_then_silence); },
         "The sender stopped answering during \"cut.bin\""},
        {"ZMODEM receive whose sender cancels in a file",
         [&] { return receive(kZmodem, zfile_then_silence + cancel); },
         "The sender cancelled \"cut.bin\""},
        {"YMODEM receive whose sender falls silent in a file",
         [&] { return receive(kYmodem, block(0x01, 0, header) + block(0x02, 1, first)); },
         "The sender stopped answering during \"cut.bin\""},
        {"YMODEM receive whose sender cancels in a file",
         [&] { return receive(kYmodem, block(0x01, 0, header) + block(0x02, 1, first) + cancel); },
         "The sender cancelled \"cut.bin\""},
        // A shell with no sender behind it echoes our own headers: no sender ever answered.
        {"ZMODEM receive with only our echo", [&] { return receive(kZmodem, zrinit + zrinit); },
         "No sender answered within "},
        {"XMODEM receive with no sender", [&] { return receive(kXmodem, "", home + "/x.bin"); },
         "No sender answered within "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zm_init_context(ctx);
        const std::string text = c.run();
        if (c.text.back() == ' ')
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        else
            EXPECT_EQ(text, c.text);
        ::unlink((received + "/cut.bin.part").c_str());
        ::unlink((home + "/x.bin.part").c_str());
    }
}

// A Kermit send of a file that cannot be opened says so in its box and its end notice.
TEST_F(FailureTextsTest, AKermitSendOfAFileThatCannotBeOpenedSaysWhy) {
    ASSERT_EQ(mkdir((home + "/folder").c_str(), 0700), 0);
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {home + "/missing.txt",
         "Can not open the file \"" + home + "/missing.txt\": No such file or directory"},
        {home + "/folder", "Can not open the file \"" + home + "/folder\": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bridge.messages.clear();
        bridge.notices.clear();
        bridge.answers.assign(1, IDOK);
        EXPECT_EQ(kermit_send_file(c.path.c_str()), 0);
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_EQ(bridge.messages[0], c.text);
        const std::string notice = "KERMIT file transfer failed: " + c.text;
        EXPECT_EQ(bridge.notices.empty() ? status_get_message() : bridge.notices.back(), notice);
    }
}

}  // namespace
