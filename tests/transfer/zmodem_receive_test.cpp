// The ZMODEM receiver against scripted senders: where a file the sender names lands, what its
// permissions become, what happens to a file that exists already, text conversion, and a
// command the sender asks us to run.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/clock.h"
#include "settings/host_files.h"
#include "settings/message_box.h"
#include "engine/host_data.h"
#include "settings/settings_store.h"
#include "support/fake_clock.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_fixture.h"

namespace {

constexpr int kOverwriteKey = 221;
constexpr int kOff = 0, kOn = 1, kAsk = 2;
const std::string kAttributes = "5 0 100644";

// The current folder is a fresh HOME and the configuration folder: names the sender chooses land
// in "received" there.
class ZmodemReceiveTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        received = home + "/received";
        ASSERT_EQ(mkdir(received.c_str(), 0700), 0);
        clock.step_per_reading = 50;
        set_clock(&clock);
        set_transfer_link(&link);
        zm_init_context(ctx);
        old_umask = umask(022);
    }
    void TearDown() override {
        umask(old_umask);
        set_transfer_link(nullptr);
        set_clock(nullptr);
        MelvoroHomeTest::TearDown();
    }

    int receive(const std::string& input, const char* name = "") {
        link.input = input;
        link.at = 0;
        link.output.clear();
        return zm_start_receive(ctx, 7, name, false);
    }

    std::string received;
    FakeClock clock;
    ScriptLink link;
    ZmodemTransfer ctx;
    mode_t old_umask = 0;
};

TEST_F(ZmodemReceiveTest, StoresSenderChosenNamesAsPlainNamesHere) {
    ASSERT_EQ(mkdir((home + "/in").c_str(), 0755), 0);
    const struct {
        const char* sent;
        const char* stored;
    } cases[] = {{"../x", "x"}, {"/etc/x", "x"}, {"-", "-"}, {"a/../../b", "b"}};
    for (const auto& c : cases) {
        ASSERT_EQ(receive(scripted_file(c.sent, "hello", kAttributes) + scripted_end(),
                          (home + "/in/").c_str()),
                  1)
            << c.sent << ": " << ctx.last_error;
        EXPECT_EQ(slurp(home + "/in/" + c.stored), "hello") << c.sent;
        EXPECT_FALSE(path_exists(home + "/in/" + std::string(c.stored) + ".part")) << c.sent;
        ASSERT_EQ(::unlink((home + "/in/" + c.stored).c_str()), 0);
    }
    EXPECT_FALSE(path_exists(home + "/x"));
    EXPECT_FALSE(path_exists(home + "/b"));
    // A name that is nothing but folders is refused; the batch goes on with the next file.
    ASSERT_EQ(receive(scripted_file("..", "bad", kAttributes) +
                      scripted_file("good", "fine", kAttributes) + scripted_end()),
              1);
    EXPECT_EQ(slurp(received + "/good"), "fine");
}

// The current folder is the configuration folder: a sender's name that would be one of the
// program's own files is skipped, with or without attributes and when it asks to append, and
// the batch goes on.
TEST_F(ZmodemReceiveTest, NamesOfTheProgramsOwnFilesAreSkipped) {
    const std::string setup = "[Terminal]\n", keys = "key F5 send {x}\n";
    ASSERT_TRUE(spit(home + "/mvdef.mvs", setup));
    ASSERT_TRUE(spit(home + "/mvdef.mvk", keys));
    const char* names[] = {"mvdef.mvs", "../mvdef.mvk", "MVDEF.MVK", "x.msl", "__signon.msl",
                           "mvcomm.ini", "mvdef\x01.mvk", ".profile"};
    const struct {
        const char* road;
        std::string numbers;
        uint8_t management;
    } roads[] = {
        {"attributes", kAttributes, 0}, {"no attributes", "", 0}, {"append", kAttributes, 3}};
    for (const auto& road : roads) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(road.road) + " " + name);
            const std::string offer = zfile_offer(name, road.numbers, 1, road.management) +
                                      bin32_header(ZDATA, {0, 0, 0, 0}) +
                                      subpacket32("hello", 'h') +
                                      bin32_header(ZEOF, {5, 0, 0, 0});
            EXPECT_EQ(receive(offer + scripted_file("good.txt", "fine", kAttributes) +
                              scripted_end()),
                      1)
                << ctx.last_error;
            EXPECT_EQ(slurp(home + "/mvdef.mvs"), setup);
            EXPECT_EQ(slurp(home + "/mvdef.mvk"), keys);
            EXPECT_EQ(slurp(received + "/good.txt"), "fine");
            const std::string plain = host_plain_name(name);
            if (!plain.empty() && plain != "mvdef.mvs" && plain != "mvdef.mvk") {
                EXPECT_FALSE(path_exists(home + "/" + plain));
                EXPECT_FALSE(path_exists(received + "/" + plain));
            }
            ::unlink((received + "/good.txt").c_str());
        }
    }
}

TEST_F(ZmodemReceiveTest, AppliesAtMostTheOrdinaryPermissionBitsLessTheUmask) {
    const struct {
        const char* mode;
        mode_t expected;
    } cases[] = {{"104777", 0755}, {"100600", 0600}, {"102666", 0644}, {"100700", 0700}};
    for (const auto& c : cases) {
        ASSERT_EQ(receive(scripted_file("m.bin", "mode!", std::string("5 0 ") + c.mode) +
                          scripted_end()),
                  1);
        struct stat st {};
        ASSERT_EQ(::stat((received + "/m.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.mode;
        ::unlink((received + "/m.bin").c_str());
    }
}

// An existing file under each "Recv-File-Overwrite" setting; a skipped file lets the batch go on.
TEST_F(ZmodemReceiveTest, AnExistingFileIsReplacedSkippedOrAskedAbout) {
    const struct {
        int setting;
        int answer;  // of the question, 0 when none is shown
        const char* kept;
    } cases[] = {{kOff, 0, "old"}, {kOn, 0, "new"}, {kAsk, IDYES, "new"}, {kAsk, IDNO, "old"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(spit(received + "/exists.txt", "old"));
        ::unlink((received + "/next.txt").c_str());
        set_setup_value(kOverwriteKey, c.setting);
        if (c.answer)
            bridge.answers.push_back(c.answer);
        bridge.calls.clear();
        EXPECT_EQ(receive(scripted_file("exists.txt", "new", "3 0 100644") +
                          scripted_file("next.txt", "next", "4 0 100644") + scripted_end()),
                  1)
            << ctx.last_error;
        EXPECT_EQ(slurp(received + "/exists.txt"), c.kept) << c.setting << " " << c.answer;
        EXPECT_EQ(slurp(received + "/next.txt"), "next") << c.setting;
        EXPECT_EQ(bridge.count("message_box The file \"" + received +
                               "/exists.txt\" already exists.\nDo you want to replace it?|"),
                  c.answer ? 1 : 0);
    }
}

TEST_F(ZmodemReceiveTest, AGivenNameAppliesToTheFirstFileOnly) {
    ASSERT_EQ(receive(scripted_file("one.txt", "first", kAttributes) +
                          scripted_file("two.txt", "second", kAttributes) + scripted_end(),
                      "given.txt"),
              1);
    EXPECT_EQ(slurp(home + "/given.txt"), "first");
    EXPECT_EQ(slurp(received + "/two.txt"), "second");
    EXPECT_FALSE(path_exists(home + "/one.txt"));
}

TEST_F(ZmodemReceiveTest, TextDropsCarriageReturnsAndEndsAtCtrlZ) {
    const std::string text = "a\r\nb\x1aXYZ";
    const std::string input = bin32_header(ZFILE, {0, 0, 0, 2}) +
                              subpacket32(std::string("t.txt\0", 6), 'k') +
                              bin32_header(ZDATA, {0, 0, 0, 0}) + subpacket32(text, 'h') +
                              bin32_header(ZEOF, {8, 0, 0, 0}) + scripted_end();
    ASSERT_EQ(receive(input), 1) << ctx.last_error;
    EXPECT_EQ(slurp(received + "/t.txt"), "a\nb");
}

TEST_F(ZmodemReceiveTest, ACommandFromTheSenderIsAnsweredButNeverRun) {
    const std::string input = bin32_header(ZCOMMAND, {0, 0, 0, 0}) +
                              subpacket32(std::string("touch marker\0", 13), 'k') +
                              scripted_end();
    EXPECT_EQ(receive(input), 1);
    usleep(200000);
    EXPECT_FALSE(path_exists(home + "/marker"));
    EXPECT_NE(link.output.find("**\x18" "B0f"), std::string::npos) << "ZCOMPL answered";
}

// Our ZFIN answers the sender's once; it goes again only when the sender repeats its own. A
// sender that left with its "OO" lost gets no second ZFIN, which would otherwise reach the
// program the host runs next.
TEST_F(ZmodemReceiveTest, TheSendersEndIsAnsweredAgainOnlyWhenItIsRepeated) {
    const std::string fin = hex_header(ZFIN, {0, 0, 0, 0});
    const std::string next_program = hex_header(ZRINIT, {0, 0, 0, 0x23});
    const struct {
        const char* what;
        std::string after_fin;
        int zfins;
    } cases[] = {
        {"OO", "\x11OO", 1},
        {"nothing", "", 1},
        {"the next program", "\x11" + next_program + next_program, 1},
        {"the sender's ZFIN again", fin + "OO", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receive(fin + c.after_fin), 1) << c.what << ": " << ctx.last_error;
        int zfins = 0;
        for (size_t at = link.output.find("**\x18" "B08"); at != std::string::npos;
             at = link.output.find("**\x18" "B08", at + 1))
            ++zfins;
        EXPECT_EQ(zfins, c.zfins) << c.what;
    }
}

// A receive that ends early keeps every byte it took in the part, for a later resume; the
// sender's data still on its way is dropped by the engine until the line is quiet.
TEST_F(ZmodemReceiveTest, AnInterruptedReceiveKeepsAllItTookInThePart) {
    const std::string start = zfile_offer("cut.bin", "100 0 100644") +
                              bin32_header(ZDATA, {0, 0, 0, 0}) + subpacket32("hello", 'i') +
                              subpacket32("world", 'i');
    const struct {
        const char* what;
        std::string end;
    } cases[] = {{"the sender cancels", std::string(10, '\x18')}, {"the line falls silent", ""}};
    for (const auto& c : cases) {
        host_discard_stop();
        EXPECT_EQ(receive(start + c.end), 0) << c.what;
        EXPECT_TRUE(host_discarding()) << c.what;
        host_discard_stop();
        EXPECT_FALSE(path_exists(received + "/cut.bin")) << c.what;
        EXPECT_EQ(slurp(received + "/cut.bin.part"), "helloworld") << c.what;
        ::unlink((received + "/cut.bin.part").c_str());
    }
}

// A part name that something else holds (a planted link, the user's own file) is never used:
// the data go to a part made fresh beside it, and the end names the part only when it holds
// data.
TEST_F(ZmodemReceiveTest, ThePartFileIsMadeFreshAndNamedOnlyWhenItHoldsData) {
    ASSERT_TRUE(spit(home + "/secret", "secret"));
    ASSERT_EQ(symlink("../secret", (received + "/cut.bin.part").c_str()), 0);
    ASSERT_TRUE(spit(received + "/cut.bin.1.part", "the user's"));
    const std::string offer = zfile_offer("cut.bin", "100 0 100644");
    const std::string data = bin32_header(ZDATA, {0, 0, 0, 0}) + subpacket32("hello", 'i');
    const std::string cancel(10, '\x18');
    const struct {
        const char* what;
        std::string input;
        const char* kept;  // the part named at the end; null when none is
    } cases[] = {
        {"nothing received", offer + cancel, nullptr},
        {"data received", offer + data + cancel, "cut.bin.2.part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_discard_stop();
        EXPECT_EQ(receive(c.input), 0);
        host_discard_stop();
        const std::string kept = receive_kept_part_text(ctx.received);
        if (c.kept) {
            EXPECT_NE(kept.find(c.kept), std::string::npos) << kept;
            EXPECT_EQ(slurp(received + "/" + c.kept), "hello");
        } else {
            EXPECT_EQ(kept, "");
            EXPECT_FALSE(path_exists(received + "/cut.bin.2.part"));
        }
        EXPECT_EQ(slurp(home + "/secret"), "secret");
        EXPECT_EQ(slurp(received + "/cut.bin.1.part"), "the user's");
        struct stat st {};
        ASSERT_EQ(lstat((received + "/cut.bin.part").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// A receive whose sender has gone, or never starts, ends naming the cause.
TEST_F(ZmodemReceiveTest, AFailedReceiveNamesItsCause) {
    const struct {
        const char* what;
        std::string input;
        const char* error;
    } cases[] = {
        {"no sender at all", "", "No sender answered within "},
        {"a sender that asks once and falls silent", hex_header(ZRQINIT, {0, 0, 0, 0}),
         "The sender stopped answering"},
    };
    for (const auto& c : cases) {
        host_discard_stop();
        receive(c.input);
        host_discard_stop();
        EXPECT_EQ(std::string(ctx.last_error).rfind(c.error, 0), 0u)
            << c.what << ": " << ctx.last_error;
    }
}

// The file takes received data in large pieces; one the file system refuses, even at the very
// end, fails the receive and leaves nothing under the final name.
TEST_F(ZmodemReceiveTest, AFileTheFileSystemRefusesFailsTheReceive) {
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 16;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result =
        receive(scripted_file("big.bin", std::string(40, 'b'), "40 0 100644") + scripted_end());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_NE(ctx.last_error[0], 0);
    EXPECT_FALSE(path_exists(home + "/big.bin"));
}

TEST_F(ZmodemReceiveTest, ADataPositionThatDoesNotFollowIsAskedForAgain) {
    // The sender first starts at 3 (wrong), then at 0 after our ZRPOS.
    const std::string input = zfile_offer("p.bin", kAttributes) +
                              bin32_header(ZDATA, {3, 0, 0, 0}) + subpacket32("lo", 'h') +
                              bin32_header(ZEOF, {5, 0, 0, 0}) +
                              bin32_header(ZDATA, {0, 0, 0, 0}) + subpacket32("hello", 'h') +
                              bin32_header(ZEOF, {5, 0, 0, 0}) + scripted_end();
    ASSERT_EQ(receive(input), 1) << ctx.last_error;
    EXPECT_EQ(slurp(received + "/p.bin"), "hello");
}

}  // namespace
