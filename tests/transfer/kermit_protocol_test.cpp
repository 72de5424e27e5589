// The Kermit protocol against a scripted host: sliding windows, names chosen by the host, the
// overwrite rule, errors, the abort, the time-out and the script requests.
#include "transfer/kermit.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "settings/host_files.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "settings/settings_store.h"
#include "support/fake_host_io.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "transfer/kermit_host.h"

namespace {

constexpr int SETUP_RECV_FILE_OVERWRITE = 221;

// A host name as it arrives: "#A" is the prefixed form of the control byte 01.
std::string name_of(const char* sent) {
    std::string name = sent;
    const size_t at = name.find("#A");
    if (at != std::string::npos)
        name.replace(at, 2, "\x01");
    return name;
}

// The host's Send-Init: prefixes, check type, and with a window the capabilities.
std::string host_init(int check = 1, int window = 0) {
    std::string s = "~* @-#Y";
    s += static_cast<char>('0' + check);
    s += '~';
    if (window > 0) {
        s += static_cast<char>(kermit_tochar(8 | 4 | 2));
        s += static_cast<char>(kermit_tochar(window));
        s += "K*";  // 95 * 43 + 10 = 4095
    }
    return s;
}

class KermitProtocolTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        set_transfer_link(&link);
        set_host_io(&host);
    }
    void TearDown() override {
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        remove_tree(dir);
        SessionTest::TearDown();
    }

    void receive(const std::string& name) {
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, name.c_str(), true);
        ASSERT_TRUE(kermit_is_active());
    }
    // The packets sent since the last call.
    std::string answers() {
        const std::string s = summary(parse_packets(link.bytes));
        link.bytes.clear();
        return s;
    }
    // A whole one-file exchange up to the file header, with the host's name.
    void start_file(const std::string& host_name, int window = 0, const std::string& folder = "") {
        receive((folder.empty() ? dir : folder) + "/*");
        feed(host_packet('S', 0, host_init(1, window)));
        feed(host_packet('F', 1, host_name));
    }

    // A send waiting for its answer, in each state it waits in: the host's text, a damaged
    // answer or nothing may come in place of the answer.
    struct Road {
        const char* state;
        int answers;   // of our packets (Send-Init first) before the wait
        bool timeout;  // our last packet goes again first
        char waiting;  // the packet that waits for its answer
        char next;     // what its answer sends next (0: the send ends well)
    };
    static constexpr Road kRoads[] = {
        {"Send-Init sent again", 0, true, 'S', 'F'},
        {"file header", 1, false, 'F', 'D'},
        {"data", 3, false, 'D', 'D'},
        {"data sent again", 4, true, 'D', 'D'},
        {"end of file", 6, false, 'Z', 'B'},
        {"break", 7, false, 'B', 0},
    };
    // Starts a send of lines a shell would run if a packet reached it, and brings it to the
    // road's wait; the waiting packet's sequence number.
    int wait_on(const Road& road) {
        std::string content;
        for (int i = 0; i < 20; ++i)
            content += "x;touch F-" + std::to_string(i) + ";x\n";
        EXPECT_TRUE(spit(dir + "/out.txt", content));
        erase_buffer();
        move_cursor(1, 1);
        bridge.notices.clear();
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/out.txt").c_str(), false);
        // The greeting of the host's Kermit while the first Send-Init waits is no answer.
        host.queue("Return to your local Kermit and give a SEND command.\r\n");
        pump_host_data();
        for (int seq = 0; seq < road.answers; ++seq)
            feed(host_packet('Y', seq, seq == 0 ? host_init() : ""));
        if (road.timeout) {
            clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000;
            kermit_check_timeout();
        }
        EXPECT_TRUE(kermit_is_active());
        const auto sent = parse_packets(link.bytes);
        link.bytes.clear();
        if (sent.empty()) {
            ADD_FAILURE() << "nothing was sent";
            return -1;
        }
        EXPECT_EQ(sent.back().type, road.waiting);
        return sent.back().seq;
    }
    static std::string answer_to(const Road& road, int seq) {
        return host_packet('Y', seq, road.waiting == 'S' ? host_init() : "");
    }
    std::string notice() const {
        return bridge.notices.empty() ? status_get_message() : bridge.notices.back();
    }
    // The answer to the packet waiting on road comes: the send goes on with the next packet (or
    // ends well after the last), and is then stopped for the next case.
    void answer_and_expect_the_next(const Road& road, int seq) {
        feed(answer_to(road, seq));
        const auto sent = parse_packets(link.bytes);
        link.bytes.clear();
        if (road.next == 0) {
            EXPECT_FALSE(kermit_is_active());
            EXPECT_EQ(kermit_last_result(), 1) << notice();
            return;
        }
        ASSERT_EQ(sent.size(), 1u) << summary(sent);
        EXPECT_EQ(sent[0].type, road.next);
        kermit_abort();
        link.bytes.clear();
    }

    RecordingLink link;
    FakeHostIo host;
    std::string dir;
};

TEST_F(KermitProtocolTest, WindowedReceiveRepeatsLostAcksAndRefusesAnEndAfterAGap) {
    start_file("w.bin", 4);
    EXPECT_EQ(answers(), "Y0 Y1");
    feed(host_packet('D', 2, "aa"));
    feed(host_packet('D', 3, "bb"));
    feed(host_packet('D', 5, "dd"));  // 4 is lost
    EXPECT_EQ(answers(), "Y2 Y3 Y5 N4");
    feed(host_packet('Z', 6, ""));
    EXPECT_EQ(answers(), "N4") << "an end after a gap is refused";
    EXPECT_FALSE(path_exists(dir + "/w.bin"));
    feed(host_packet('D', 2, "aa"));
    EXPECT_EQ(answers(), "Y2") << "a packet of the previous window is acknowledged again";
    feed(host_packet('D', 9, "zz"));
    EXPECT_EQ(answers(), "") << "a packet a window ahead gets no answer";
    feed(host_packet('D', 4, "cc"));
    feed(host_packet('Z', 6, ""));
    feed(host_packet('B', 7, ""));
    EXPECT_EQ(answers(), "Y4 Y6 Y7");
    EXPECT_FALSE(kermit_is_active());
    EXPECT_EQ(slurp(dir + "/w.bin"), "aabbccdd");
    EXPECT_FALSE(path_exists(dir + "/w.bin.part"));
    EXPECT_EQ(kermit_last_result(), 1);
    EXPECT_EQ(std::string(status_get_message()), "End of KERMIT file transfer: received in " + dir);
}

TEST_F(KermitProtocolTest, TheAnswerToSendInitAgreesAtMostSixPacketsInAWindow) {
    const struct {
        int check, window;
        const char* answer;  // from QBIN on: QBIN, CHKT, REPT, CAPAS, WINDO, MAXLX1, MAXLX2
    } cases[] = {{3, 30, "Y3~.&~~"}, {3, 4, "Y3~.$~~"}, {2, 6, "Y2~.&~~"}, {1, 0, "Y1~"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        receive(dir + "/*");
        std::string init = host_init(c.check, c.window);
        init[6] = '&';  // the host's own 8th-bit prefix
        feed(host_packet('S', 0, init));
        const auto sent = parse_packets(link.bytes);
        link.bytes.clear();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, 'Y');
        EXPECT_EQ(sent[0].data.substr(6), c.answer);
        // The answer itself went with the 1-character check; the next packet uses the agreed one.
        feed(host_packet('F', 1, "f", c.check));
        EXPECT_EQ(answers(), "Y1");
        sys_abort_transfer();
        link.bytes.clear();
    }
}

TEST_F(KermitProtocolTest, NamesChosenByTheHostLandAsPlainNamesInTheReceiveFolder) {
    const struct {
        const char* host_name;
        const char* stored;
    } cases[] = {
        {"../x", "x"}, {"/abs/y", "y"}, {"-", "-"}, {"a\\b\\z", "z"}, {"sp ace", "sp ace"},
    };
    // The receive folder lies inside the test's own folder, so nothing else can stand beside it.
    const std::string inbox = dir + "/in";
    ASSERT_EQ(::mkdir(inbox.c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host_name);
        start_file(c.host_name, 0, inbox);
        feed(host_packet('D', 2, "data"));
        feed(host_packet('Z', 3, ""));
        feed(host_packet('B', 4, ""));
        EXPECT_EQ(answers(), "Y0 Y1 Y2 Y3 Y4");
        EXPECT_EQ(slurp(inbox + "/" + c.stored), "data");
    }
    EXPECT_FALSE(path_exists(dir + "/x"));
    // A name the user typed stays as typed.
    receive(dir + "/typed.txt");
    feed(host_packet('S', 0, host_init()));
    feed(host_packet('F', 1, "../other"));
    feed(host_packet('D', 2, "t"));
    feed(host_packet('Z', 3, ""));
    feed(host_packet('B', 4, ""));
    EXPECT_EQ(slurp(dir + "/typed.txt"), "t");
}

// A file that may not come is passed over: its attributes are refused, its data answered with
// "X" (stop this file), its discarding end taken, and the batch goes on. The end names it with
// its reason and never says a success.
class KermitSkipTest : public KermitProtocolTest {
protected:
    // The rest of a one-file exchange after the file header: data, a discarding end, the end of
    // the batch. Answers our replies, with the data of each.
    std::string skipped_rest() {
        feed(host_packet('A', 2, "1!5"));
        feed(host_packet('D', 3, "NEW"));
        feed(host_packet('Z', 4, "D"));
        feed(host_packet('B', 5, ""));
        std::string s;
        for (const SentPacket& p : parse_packets(link.bytes))
            s += (s.empty() ? "" : " ") + std::string(1, p.type) + std::to_string(p.seq) + p.data;
        link.bytes.clear();
        return s;
    }
};

TEST_F(KermitSkipTest, NamesOfTheProgramsOwnFilesArePassedOver) {
    const std::string setup = "[Terminal]\n", keys = "key F5 send {x}\n";
    ASSERT_TRUE(spit(dir + "/mvdef.mvs", setup));
    ASSERT_TRUE(spit(dir + "/mvdef.mvk", keys));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"mvdef.mvs", "own"}, {"../mvdef.mvk", "own"}, {"MVDEF.MVK", "own"},
        {"x.msl", "own"}, {"__signon.msl", "own"}, {"mv.cfg", "own"},
        {"mvdef#A.mvk" /* a control byte, prefixed */, "control character"},
        {".profile", "hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_file(c.name);
        EXPECT_EQ(answers(), "Y0 Y1");
        EXPECT_EQ(skipped_rest(), "Y2N Y3X Y4 Y5");
        EXPECT_FALSE(kermit_is_active());
        EXPECT_EQ(kermit_last_result(), 1);
        EXPECT_EQ(slurp(dir + "/mvdef.mvs"), setup);
        EXPECT_EQ(slurp(dir + "/mvdef.mvk"), keys);
        const std::string notice = status_get_message();
        EXPECT_EQ(notice.find("End of"), std::string::npos) << notice;
        EXPECT_NE(notice.find("did not arrive"), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        const std::string plain = host_plain_name(name_of(c.name));
        if (plain != "mvdef.mvs" && plain != "mvdef.mvk") {
            EXPECT_FALSE(path_exists(dir + "/" + plain));
            EXPECT_FALSE(path_exists(dir + "/" + plain + ".part"));
        }
    }
}

TEST_F(KermitSkipTest, AnExistingFileFollowsTheOverwriteSetting) {
    const struct {
        const char* name;
        int rule;
        int answer;  // to the question, when asked
        bool replaced;
    } cases[] = {{"off", 0, 0, false}, {"on", 1, 0, true}, {"ask yes", 2, IDYES, true},
                 {"ask no", 2, IDNO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(spit(dir + "/f", "OLD"));
        ASSERT_EQ(chmod((dir + "/f").c_str(), 0640), 0);
        set_setup_value(SETUP_RECV_FILE_OVERWRITE, c.rule);
        if (c.rule == 2)
            bridge.answers.push_back(c.answer);
        start_file("f");
        if (c.replaced) {
            feed(host_packet('D', 2, "NEW"));
            feed(host_packet('Z', 3, ""));
            feed(host_packet('B', 4, ""));
            EXPECT_EQ(answers(), "Y0 Y1 Y2 Y3 Y4");
            EXPECT_EQ(slurp(dir + "/f"), "NEW");
        } else {
            EXPECT_EQ(answers(), "Y0 Y1");
            EXPECT_EQ(skipped_rest(), "Y2N Y3X Y4 Y5");
            EXPECT_FALSE(kermit_is_active());
            EXPECT_EQ(slurp(dir + "/f"), "OLD");
            EXPECT_FALSE(path_exists(dir + "/f.part"));
            const std::string notice = status_get_message();
            EXPECT_NE(notice.find("\"f\" (the file exists)"), std::string::npos) << notice;
        }
        struct stat st {};
        ASSERT_EQ(stat((dir + "/f").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the modes of a file that was there are kept";
    }
}

TEST_F(KermitSkipTest, AFolderThatCannotBeWrittenPassesTheFileOver) {
    bridge.answers.push_back(IDOK);  // the end notice names the folder: too long for the line
    receive(dir + "/missing/*");
    feed(host_packet('S', 0, host_init()));
    feed(host_packet('F', 1, "f"));
    EXPECT_EQ(answers(), "Y0 Y1");
    EXPECT_EQ(skipped_rest(), "Y2N Y3X Y4 Y5");
    EXPECT_FALSE(kermit_is_active());
    ASSERT_EQ(bridge.messages.size(), 1u);
    const std::string notice = bridge.messages[0];
    EXPECT_NE(notice.find("\"f\" (the receive folder \"" + dir +
                          "/missing/\" cannot be used (No such file or directory))"),
              std::string::npos)
        << notice;
}

TEST_F(KermitProtocolTest, AnErrorFromTheHostShowsItsText) {
    bridge.answers.push_back(IDOK);
    receive(dir + "/*");
    feed(host_packet('S', 0, host_init()));
    feed(host_packet('E', 1, "No such file"));
    EXPECT_FALSE(kermit_is_active());
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0],
              "Kermit file transfer failed with the following host error message:\n\n\"No such "
              "file\"");
    EXPECT_EQ(bridge.count("close_transfer_status"), 1);
    EXPECT_EQ(kermit_last_result(), 0);
}

TEST_F(KermitProtocolTest, ClosingTheStatusWindowSendsErrorAndKeepsThePart) {
    start_file("f");
    feed(host_packet('D', 2, "part"));
    answers();
    sys_abort_transfer();
    EXPECT_EQ(answers(), "E0");
    EXPECT_FALSE(kermit_is_active());
    EXPECT_EQ(slurp(dir + "/f.part"), "part");
    EXPECT_FALSE(path_exists(dir + "/f"));
    const std::string notice = status_get_message();
    EXPECT_NE(notice.find("KERMIT file transfer failed"), std::string::npos) << notice;
    EXPECT_NE(notice.find("f.part"), std::string::npos) << notice;
}

// A file the file system refuses (the limit of a file's size here, as a full disk would), and a
// final name another file took meanwhile: the end names the file, the system's reason and the
// part that stays, whole and private.
TEST_F(KermitProtocolTest, AFileThatCannotBeWrittenOrFinishedIsNamedWithTheReason) {
    const struct {
        const char* name;
        bool full;  // the file system takes no more than 16 bytes
        std::string reason;
    } cases[] = {
        {"big.bin", true, "Can not write the file \"%s\": File too large"},
        {"late.bin", false,
         "Can not finish the file \"%s\": it cannot take its name: File exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        bridge.notices.clear();
        start_file(c.name);
        struct rlimit old_limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        small.rlim_cur = 16;
        if (c.full)
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        feed(host_packet('D', 2, std::string(40, 'k')));
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
        if (!c.full) {
            ASSERT_TRUE(spit(path, "came meanwhile"));
            feed(host_packet('Z', 3, ""));
        }
        EXPECT_FALSE(kermit_is_active());
        std::string reason = c.reason;
        reason.replace(reason.find("%s"), 2, path);
        const std::string notice = bridge.notices.empty() ? status_get_message()
                                                          : bridge.notices.back();
        EXPECT_EQ(notice, "KERMIT file transfer failed: " + reason +
                              "; the part received is kept as \"" + c.name + ".part\"");
        struct stat st {};
        ASSERT_EQ(stat((path + ".part").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(slurp(path + ".part"), std::string(c.full ? 16 : 40, 'k'));
    }
}

TEST_F(KermitProtocolTest, ASilentHostEndsTheTransferAfterTheRetryLimit) {
    start_file("f");
    feed(host_packet('D', 2, "abc"));
    answers();
    int checks = 0;
    while (kermit_is_active() && checks < 100) {
        clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000;
        kermit_check_timeout();
        ++checks;
    }
    EXPECT_EQ(checks, KERMIT_RETRY_LIMIT + 1);
    const std::string sent = answers();
    EXPECT_EQ(sent.substr(sent.size() - 2), "E0") << sent;
    EXPECT_EQ(sent.substr(0, 3), "N3 ") << "the missing packet is asked for again";
    EXPECT_NE(std::string(status_get_message()).find("Timed out"), std::string::npos);
    EXPECT_FALSE(path_exists(dir + "/f"));
    EXPECT_EQ(slurp(dir + "/f.part"), "abc");
    // A send's end names its file.
    ASSERT_TRUE(spit(dir + "/up.txt", "up"));
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/up.txt").c_str(), false);
    for (checks = 0; kermit_is_active() && checks < 100; ++checks) {
        clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000;
        kermit_check_timeout();
    }
    EXPECT_EQ(std::string(status_get_message()), "KERMIT file transfer failed: Timed out sending "
                                                  "\"up.txt\": the host does not answer");
    // Nothing happens before a whole time-out has passed.
    start_file("g");
    answers();
    clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000 - 1;
    kermit_check_timeout();
    EXPECT_EQ(answers(), "");
}

// The receiver is there: a job notice, a background job's line or a wall line comes before its
// answer, whole or cut into reads, with or without a line end before the answer. The text
// reaches the screen and the send goes on; no time-out later takes it for a gone receiver.
TEST_F(KermitProtocolTest, TheHostsTextBeforeAnAnswerReachesTheScreenAndTheSendGoesOn) {
    const struct {
        const char* what;
        std::vector<std::string> reads;  // the text, then the answer comes in the last read
        const char* shown;
    } texts[] = {
        {"job notice", {"\r\n[1]+  Done                    sleep 1\r\n"}, "[1]+  Done"},
        {"a job's line", {"hello\n"}, "hello"},
        {"cut into reads", {"Broadcast message from ", "root (pts/1)\r\n"},
         "Broadcast message from root (pts/1)"},
        {"the answer on its heels", {"hello"}, "hello"},
    };
    // What the watchers of the host's data (a script's) are offered: each byte once, also when
    // the text's start was held back from an earlier read.
    static std::string watched;
    hook::sys_host_data_hook.override_with(
        [](const char* data, int length) { watched.append(data, static_cast<size_t>(length)); });
    for (const auto& road : kRoads) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(road.state) + " / " + t.what);
            const int seq = wait_on(road);
            watched.clear();
            for (size_t r = 0; r + 1 < t.reads.size(); ++r) {
                host.queue(t.reads[r]);
                pump_host_data();
            }
            clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000 / 2;
            host.queue(t.reads.back() + answer_to(road, seq));
            pump_host_data();
            EXPECT_NE(screen().find(t.shown), std::string::npos) << screen();
            std::string all;
            for (const auto& r : t.reads)
                all += r;
            EXPECT_EQ(watched, all + answer_to(road, seq));
            const auto sent = parse_packets(link.bytes);
            link.bytes.clear();
            if (road.next == 0) {
                EXPECT_TRUE(sent.empty()) << summary(sent);
                EXPECT_FALSE(kermit_is_active());
                EXPECT_EQ(kermit_last_result(), 1) << notice();
                continue;
            }
            ASSERT_EQ(sent.size(), 1u) << summary(sent);
            EXPECT_EQ(sent[0].type, road.next);
            EXPECT_EQ(sent[0].seq, (seq + 1) % 64);
            // The text was no reason to end: the next wait is an ordinary one.
            clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000;
            kermit_check_timeout();
            EXPECT_TRUE(kermit_is_active()) << notice();
            EXPECT_EQ(summary(parse_packets(link.bytes)),
                      std::string(1, road.next) + std::to_string((seq + 1) % 64));
            link.bytes.clear();
            kermit_abort();
            link.bytes.clear();
        }
    }
}

// Line noise spoils an answer's MARK (it turns into another byte, or is lost): the rest of the
// answer comes whole, with the host's Kermit there. Ours goes again at once, as for any damaged
// answer, and the send goes on with the answer to it.
TEST_F(KermitProtocolTest, AnAnswerWhoseMarkTheLineSpoiledSendsOursAgain) {
    const struct {
        const char* what;
        std::string (*spoil)(std::string answer);
    } damages[] = {
        {"MARK turned into A", [](std::string a) { a[0] = 'A'; return a; }},
        {"MARK turned into !", [](std::string a) { a[0] = '!'; return a; }},
        {"MARK lost", [](std::string a) { return a.substr(1); }},
    };
    for (const auto& road : kRoads) {
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(road.state) + " / " + d.what);
            const int seq = wait_on(road);
            host.queue(d.spoil(answer_to(road, seq)));
            pump_host_data();
            EXPECT_TRUE(kermit_is_active()) << notice();
            EXPECT_EQ(summary(parse_packets(link.bytes)),
                      std::string(1, road.waiting) + std::to_string(seq));
            link.bytes.clear();
            ASSERT_NO_FATAL_FAILURE(answer_and_expect_the_next(road, seq));
        }
        // The answer lost whole, a byte of noise in its place: no text, ours goes again at its
        // time-out.
        {
            SCOPED_TRACE(std::string(road.state) + " / noise");
            const int seq = wait_on(road);
            host.queue("x\r");
            pump_host_data();
            EXPECT_EQ(link.bytes, "");
            clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000;
            kermit_check_timeout();
            EXPECT_TRUE(kermit_is_active()) << notice();
            EXPECT_EQ(answers(), std::string(1, road.waiting) + std::to_string(seq));
            kermit_abort();
            link.bytes.clear();
        }
        // A burst spoils the answer past telling (its MARK and its type): it reads as text, and
        // nothing goes where a shell could be. The receiver's own time-out sends its answer
        // again a little after ours has passed, and the send goes on with it.
        SCOPED_TRACE(std::string(road.state) + " / burst");
        const int seq = wait_on(road);
        std::string burst = answer_to(road, seq);
        burst[0] = 'x';
        burst[3] = 'Z';
        host.queue(burst);
        pump_host_data();
        clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000 + KERMIT_TEXT_GRACE_S * 1000 / 2;
        kermit_check_timeout();
        EXPECT_EQ(link.bytes, "");
        ASSERT_TRUE(kermit_is_active()) << notice();
        ASSERT_NO_FATAL_FAILURE(answer_and_expect_the_next(road, seq));
    }
}

// A send whose host Kermit has gone (killed, its terminal left to the shell): the shell's own
// text comes where an answer should, and no answer follows it. Every packet sent after it would
// be a command line for the shell, so none goes, not even at our packet's own time-out; the send
// ends once the answer's time (and the grace for a receiver's own time-out) has passed since the
// text, names the file, and the text is the screen's. Text that could be the start of an answer
// whose MARK the line spoiled ("$ ") is held until then.
TEST_F(KermitProtocolTest, ASendStopsWhereTheHostsOwnTextComesInPlaceOfAnAnswer) {
    const char* const texts[] = {"Killed\r\n$ ", "$ "};
    const int64_t limit = KERMIT_LOCAL_TIMEOUT_S * 1000;
    for (const auto& road : kRoads) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(road.state) + " / " + text);
            wait_on(road);
            clock.now += limit / 2;
            host.queue(text);
            pump_host_data();
            // Our packet's own time-out passes: it does not go again.
            clock.now += limit / 2;
            kermit_check_timeout();
            clock.now += limit / 2 + KERMIT_TEXT_GRACE_S * 1000 - 1;
            kermit_check_timeout();
            EXPECT_TRUE(kermit_is_active());
            clock.now += 1;
            kermit_check_timeout();
            EXPECT_FALSE(kermit_is_active());
            EXPECT_EQ(kermit_last_result(), 0);
            EXPECT_EQ(link.bytes, "") << "a packet went to the shell";
            EXPECT_EQ(notice(), "KERMIT file transfer failed: The receiver of \"out.txt\" has "
                                "ended: the host answers with its own text");
            clock.now += 1000;
            pump_host_data();
            EXPECT_FALSE(host_discarding());
            EXPECT_NE(screen().find("$"), std::string::npos) << screen();
            for (int checks = 0; checks < KERMIT_RETRY_LIMIT + 2; ++checks) {
                clock.now += limit;
                kermit_check_timeout();
            }
            EXPECT_EQ(link.bytes, "") << "a packet went to the shell after the end";
        }
    }
}

// Binary mode is asked for the exchange and given back at its end, however it ends (after a
// failure once the host's packets still on their way are over).
TEST_F(KermitProtocolTest, EveryEndGivesTheLineBackItsMode) {
    bridge.answers.assign(8, IDOK);
    ASSERT_TRUE(spit(dir + "/out.txt", "data"));
    const struct {
        const char* what;
        std::function<void()> run;
        int result;
    } cases[] = {
        {"a whole receive",
         [&] {
             start_file("in.txt");
             feed(host_packet('D', 2, "data"));
             feed(host_packet('Z', 3, ""));
             feed(host_packet('B', 4, ""));
         },
         1},
        {"a whole send",
         [&] {
             sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/out.txt").c_str(), false);
             for (int seq = 0; seq < 5 && kermit_is_active(); ++seq)
                 feed(host_packet('Y', seq, seq == 0 ? host_init() : ""));
         },
         1},
        {"the host's error", [&] { start_file("in.txt"); feed(host_packet('E', 2, "No")); }, 0},
        {"the user's cancel", [&] { start_file("in.txt"); sys_abort_transfer(); }, 0},
        {"a silent host",
         [&] {
             start_file("in.txt");
             for (int checks = 0; kermit_is_active() && checks < 100; ++checks) {
                 clock.now += KERMIT_LOCAL_TIMEOUT_S * 1000;
                 kermit_check_timeout();
             }
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link.binary_begins = link.binary_ends = 0;
        c.run();
        EXPECT_FALSE(kermit_is_active());
        EXPECT_EQ(kermit_last_result(), c.result);
        // After a failure, once the host's packets on their way have been dropped.
        clock.now += 1000;
        pump_host_data();
        EXPECT_FALSE(host_discarding());
        EXPECT_EQ(link.binary_begins, 1);
        EXPECT_EQ(link.binary_ends, 1);
        ::unlink((dir + "/in.txt").c_str());
        ::unlink((dir + "/in.txt.part").c_str());
    }
}

TEST_F(KermitProtocolTest, TheSenderSendsShortPacketsOneAtATime) {
    std::string content;
    for (int i = 0; i < 300; ++i)
        content += static_cast<char>(i * 7);
    ASSERT_TRUE(spit(dir + "/out.bin", content));
    set_term_mode_value(TM_EIGHT_BIT_DATA, 0);
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/out.bin").c_str(), false);
    auto sent = parse_packets(link.bytes);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 'S');
    EXPECT_EQ(sent[0].data, "~* @-#&1~") << "our Send-Init offers no capabilities";
    link.bytes.clear();
    // The host offers long packets and windows; our "S" did not, so neither is used.
    feed(host_packet('Y', 0, host_init(1, 4)));
    sent = parse_packets(link.bytes);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 'F');
    EXPECT_EQ(sent[0].data, "out.bin");
    std::string received;
    KermitPrefixes prefixes;
    prefixes.qbin = '&';
    prefixes.rept = '~';
    for (int seq = 1; seq < 64 && kermit_is_active(); ++seq) {
        link.bytes.clear();
        // An answer to an older packet moves nothing.
        feed(host_packet('Y', seq - 1, ""));
        EXPECT_EQ(link.bytes, "");
        feed(host_packet('Y', seq, ""));
        EXPECT_LE(link.bytes.size(), 94u + 3u) << "a short packet: MARK, LEN, 94 bytes, EOL";
        sent = parse_packets(link.bytes);
        if (sent.empty())
            break;
        if (sent[0].type == 'D') {
            uint8_t out[KERMIT_DECODE_BUFFER];
            const int n = kermit_decode_data(prefixes,
                                             reinterpret_cast<const uint8_t*>(sent[0].data.data()),
                                             static_cast<int>(sent[0].data.size()), out, nullptr,
                                             nullptr);
            received.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
        }
    }
    EXPECT_FALSE(kermit_is_active());
    EXPECT_EQ(received, content);
    EXPECT_EQ(kermit_last_result(), 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BYTES], "300");
}

// The status window hears of the bytes at the file's start and end, and between them at most
// every 100 ms: painting it for each short packet held every packet up by a frame of the display.
TEST_F(KermitProtocolTest, TheSendersProgressIsShownAtMostEveryTenthOfASecond) {
    std::string content;
    for (int i = 0; i < 40 * 90; ++i)
        content += static_cast<char>('A' + i * 7 % 26);
    ASSERT_TRUE(spit(dir + "/out.txt", content));
    const std::string bytes_field = "transfer_field " + std::to_string(TRANSFER_FIELD_BYTES) + " ";
    for (const int step_ms : {0, 100}) {
        SCOPED_TRACE(step_ms);
        const int before = bridge.count(bytes_field);
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/out.txt").c_str(), false);
        link.bytes.clear();
        feed(host_packet('Y', 0, host_init()));
        int data_packets = 0;
        for (int seq = 1; kermit_is_active() && seq < 64; ++seq) {
            const auto sent = parse_packets(link.bytes);
            link.bytes.clear();
            ASSERT_EQ(sent.size(), 1u);
            data_packets += sent[0].type == 'D';
            clock.now += step_ms;
            feed(host_packet('Y', seq, ""));
        }
        EXPECT_EQ(kermit_last_result(), 1);
        EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BYTES], std::to_string(content.size()));
        ASSERT_GE(data_packets, 38);
        const int shown = bridge.count(bytes_field) - before;
        if (step_ms == 0)
            EXPECT_LE(shown, 2) << "the first packet and the end";
        else
            EXPECT_GE(shown, data_packets) << "every packet, once a tenth of a second has passed";
    }
}

TEST_F(KermitProtocolTest, AnEmptyFileGoesAsInitHeaderEndAndBreak) {
    ASSERT_TRUE(spit(dir + "/empty", ""));
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/empty").c_str(), false);
    for (int seq = 0; seq < 4; ++seq)
        feed(host_packet('Y', seq, seq == 0 ? host_init() : ""));
    EXPECT_EQ(answers(), "S0 F1 Z2 B3");
    EXPECT_FALSE(kermit_is_active());
    EXPECT_EQ(kermit_last_result(), 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BLOCK], "1");
}

TEST_F(KermitProtocolTest, ANakOfTheNextPacketCountsAsAnAnswer) {
    ASSERT_TRUE(spit(dir + "/f", "abc"));
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (dir + "/f").c_str(), false);
    feed(host_packet('Y', 0, host_init()));
    answers();
    feed(host_packet('N', 1, ""));
    EXPECT_EQ(answers(), "F1") << "a NAK of our packet sends it again";
    feed(host_packet('N', 2, ""));
    EXPECT_EQ(answers(), "D2") << "a NAK of the next one says ours arrived";
}

// ---- Script requests.

TEST_F(KermitProtocolTest, AScriptRequestReturnsTheRealResultOfTheTransfer) {
    // A host that never answers: the request still returns, with failure.
    clock.step_per_reading = 250;
    const std::string name = dir + "/*";
    EXPECT_EQ(sys_send_message(nullptr, SM_RECEIVE_FILE, TRANSFER_KERMIT,
                               reinterpret_cast<intptr_t>(name.c_str())),
              0);
    EXPECT_FALSE(kermit_is_active());
    EXPECT_NE(answers().find('E'), std::string::npos);
    clock.step_per_reading = 0;

    // The X/Y/ZMODEM codes answer what their engine answers.
    for (int result : {1, 0}) {
        static int engine_result;
        engine_result = result;
        hook::zm_start_send.override_with([](int, const char*) { return engine_result; });
        hook::zm_start_receive.override_with([](int, const char*, int) { return engine_result; });
        for (int protocol : {TRANSFER_XMODEM, TRANSFER_YMODEM, TRANSFER_ZMODEM}) {
            EXPECT_EQ(sys_send_message(nullptr, SM_SEND_FILE, protocol,
                                       reinterpret_cast<intptr_t>("f")),
                      result);
            EXPECT_EQ(sys_send_message(nullptr, SM_RECEIVE_FILE, protocol,
                                       reinterpret_cast<intptr_t>("f")),
                      result);
        }
    }
}

TEST_F(KermitProtocolTest, HostBytesAfterTheLastPacketReachTheScreen) {
    receive(dir + "/*");
    feed(host_packet('S', 0, host_init()));
    host.queue(host_packet('B', 1, "") + "\nhello");
    for (int i = 0; i < 5 && !host.replies.empty(); ++i)
        pump_host_data();
    EXPECT_FALSE(kermit_is_active());
    EXPECT_NE(screen().find("hello"), std::string::npos) << screen();
}

}  // namespace
