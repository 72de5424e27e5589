// Where files a real sender names land, against lrzsz sz and C-Kermit on a pseudo-terminal, with
// a fresh configuration folder that is also the current folder (as at the program's start): the
// default "*", a typed name in another folder, a receive folder that is the configuration
// folder; what the management options of a sender may do to a file that is there already; names
// in UTF-8, of 253 bytes, refused, or met by a folder or a link; and a sender's "ca.pem" that must
// never become a trusted certificate.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/tls.h"
#include "display/display_hooks.h"
#include "display/window_services.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "engine/host_io.h"
#include "settings/command_line.h"
#include "settings/message_box.h"
#include "settings/settings_store.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/pty_peer.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "comm/test_certificates.h"
#include "transfer/kermit.h"
#include "transfer/zmodem.h"

namespace {

constexpr int kReceiveOverwriteKey = 221;
constexpr int kRuleOff = 0, kRuleAsk = 2;
constexpr int kReceiveSeconds = 60;

enum class PeerSender { sz, sb, kermit };

// What a test does while a receive runs, answering whether the user stops it: for ZMODEM from the
// engine's check for the user's stop, for Kermit from the loop that hands it the host's bytes.
std::function<bool()> during_receive;

bool run_during_receive() { return during_receive && during_receive(); }

// The host link Kermit reads on the host-data road: what the test does runs before every read,
// so between any two packets.
class WatchedLink final : public HostIo {
public:
    explicit WatchedLink(HostIo& inner) : inner_(inner) {}
    int read(uint8_t* buffer, int limit, int* record_mark) override {
        run_during_receive();
        return inner_.read(buffer, limit, record_mark);
    }
    int write(const uint8_t* data, int length) override { return inner_.write(data, length); }
    bool is_connected() const override { return inner_.is_connected(); }

private:
    HostIo& inner_;
};

const char* sender_label(PeerSender s) {
    return s == PeerSender::sz ? "sz" : s == PeerSender::sb ? "sb" : "kermit";
}

mode_t mode_bits_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> entries_of(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class ReceiveFoldersTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_clock(nullptr);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        there = dir + "/there";
        config = dir + "/config";
        elsewhere = dir + "/elsewhere";
        for (const std::string& f : {there, config, elsewhere})
            ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
        ASSERT_TRUE(spit(config + "/mvdef.mvs", "[Terminal]\n"));
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        // The program's start: the configuration folder is taken and becomes the current one.
        setenv("HOME", dir.c_str(), 1);
        setenv(CONFIG_DIR_VARIABLE, config.c_str(), 1);
        parse_command_line(nullptr);
        ASSERT_EQ(chdir(config.c_str()), 0);
        config_before = entries_of(config);
        // The certificate folder is the configuration folder.
        set_setup_string(SK_SSL_CERTIFICATE_PATH, "");
        if (find_program("sz").empty())
            GTEST_FAIL() << missing_program_message("sz");
        if (find_program("kermit").empty())
            GTEST_FAIL() << missing_program_message("kermit");
    }
    void TearDown() override {
        during_receive = nullptr;
        if (kermit_is_active())
            kermit_abort();
        peer.stop();
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        if (chdir(old_cwd) != 0)
            ADD_FAILURE() << "cannot return to " << old_cwd;
        remove_tree(dir);
        SessionTest::TearDown();
    }

    void put_there(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            ASSERT_TRUE(spit(there + "/" + name, "from the sender: " + name));
    }

    // One receive from the sender of the names, under the receive name given; false when it
    // did not end in time.
    bool receive(PeerSender sender, const std::vector<std::string>& names, const std::string& requested,
                 const std::vector<std::string>& options = {}) {
        peer.stop();
        bridge.notices.clear();
        if (sender != PeerSender::kermit) {
            std::vector<std::string> argv = {sender == PeerSender::sz ? "sz" : "sb"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), names.begin(), names.end());
            if (!peer.start(argv, there, true))
                return false;
            set_host_io(&peer);
            set_transfer_link(&peer);
            hook::sys_get_quit_requested.override_with(&run_during_receive);
            sys_start_file_transfer(nullptr,
                                    sender == PeerSender::sz ? TRANSFER_ZMODEM : TRANSFER_YMODEM,
                                    requested.c_str(), true);
            int status = 0;
            peer.wait_exit(20000, &status);
            return true;
        }
        std::string command = "set file names literal, set file collision overwrite, msend";
        for (const std::string& name : names)
            command += " {" + name + "}";
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, requested.c_str(), true);
        if (!peer.start({"kermit", "-Y", "-i", "-C", command + ", exit"}, there, true))
            return false;
        WatchedLink watched(peer);
        set_host_io(&watched);
        set_transfer_link(&peer);
        if (!peer.wait_for_raw_mode())
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kReceiveSeconds);
        while (kermit_is_active() && std::chrono::steady_clock::now() < end)
            if (pump_host_data() == 0)
                peer.wait_readable(5);
        set_host_io(&peer);
        peer.wait_exit(20000);
        return !kermit_is_active();
    }

    // The whole end notice: the status line, or the box that shows a list too long for it, or
    // the notice that shows a failure too long for it.
    std::string end_notice() const {
        std::string text = status_get_message();
        for (const std::string& m : bridge.messages)
            text += "\n" + m;
        for (const std::string& m : bridge.notices)
            text += "\n" + m;
        return text;
    }

    // Nothing but "received" was added to the configuration folder.
    void expect_configuration_folder_untouched() {
        std::set<std::string> now = entries_of(config);
        now.erase("received");
        EXPECT_EQ(now, config_before);
    }

    PtyPeer peer;
    std::string dir, there, config, elsewhere;
    std::set<std::string> config_before;
    char old_cwd[PATH_MAX] = {};
    ScopedEnv keep_home{"HOME"};
    ScopedEnv keep_config{CONFIG_DIR_VARIABLE};
};

// ---- Where files land.

TEST_F(ReceiveFoldersTest, EveryFileLandsWhereTheReceiveNameSaysAndNoneInTheConfigurationFolder) {
    const std::vector<std::string> batch = {"one.txt", "two.txt", "three.txt"};
    put_there(batch);
    struct Case {
        const char* what;
        std::string requested;
        std::vector<std::string> landed;  // where each file of the batch is
    };
    const std::string received = config + "/received/";
    const Case cases[] = {
        {"the default", "*", {received + "one.txt", received + "two.txt", received + "three.txt"}},
        {"a typed name in another folder",
         elsewhere + "/mine.txt",
         {elsewhere + "/mine.txt", elsewhere + "/two.txt", elsewhere + "/three.txt"}},
        {"the configuration folder", config + "/",
         {received + "one.txt", received + "two.txt", received + "three.txt"}},
        {"the current folder", "./*",
         {received + "one.txt", received + "two.txt", received + "three.txt"}},
        {"another folder by its name", elsewhere,
         {elsewhere + "/one.txt", elsewhere + "/two.txt", elsewhere + "/three.txt"}},
    };
    for (PeerSender sender : {PeerSender::sz, PeerSender::sb, PeerSender::kermit}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sender_label(sender)) + ": " + c.what);
            bridge.messages.clear();
            ASSERT_TRUE(receive(sender, batch, c.requested));
            const std::string notice = end_notice();
            EXPECT_EQ(notice.rfind("End of", 0), 0u) << notice;
            for (size_t i = 0; i < batch.size(); ++i) {
                EXPECT_EQ(slurp(c.landed[i]), "from the sender: " + batch[i]) << c.landed[i];
                const std::string folder = c.landed[i].substr(0, c.landed[i].rfind('/'));
                EXPECT_NE(notice.find("received in " + folder), std::string::npos) << notice;
                ::unlink(c.landed[i].c_str());
            }
            expect_configuration_folder_untouched();
            EXPECT_EQ(mode_bits_of(config + "/received"), 0700u);
        }
    }
}

// The default receive stores a sender's "ca.pem" among the received files, never in the
// certificate folder: a TLS connect to a host whose certificate it signed is still asked about.
TEST_F(ReceiveFoldersTest, ASendersCertificateNeverBecomesTrusted) {
    if (find_program("openssl").empty())
        GTEST_FAIL() << missing_program_message("openssl");
    CertificateMaker maker(there);
    CertificatePlan ca{"PeerSender's CA"};
    ca.ca = true;
    ASSERT_TRUE(maker.make("ca", ca));
    ASSERT_TRUE(maker.make("host", CertificatePlan{"127.0.0.1", "IP:127.0.0.1", "ca"}));
    for (PeerSender sender : {PeerSender::sz, PeerSender::kermit}) {
        SCOPED_TRACE(sender_label(sender));
        ASSERT_TRUE(receive(sender, {"ca.pem"}, "*"));
        EXPECT_EQ(slurp(config + "/received/ca.pem"), slurp(there + "/ca.pem"));
        EXPECT_FALSE(path_exists(config + "/ca.pem"));
        ::unlink((config + "/received/ca.pem").c_str());
    }
    ASSERT_TRUE(spit(config + "/received/ca.pem", slurp(there + "/ca.pem")));
    peer.stop();
    set_transfer_link(nullptr);
    set_host_io(session_host_io(session));

    const int port = LoopbackServer::closed_port();
    PeerProcess server;
    ASSERT_TRUE(server.start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                              "-cert", maker.certificate_path("host"), "-key",
                              maker.key_path("host")}) &&
                server.wait_for_output("ACCEPT"))
        << server.output();
    static int asked = 0;
    asked = 0;
    hook::sys_run_dialog_request.override_with([](void*) {
        ++asked;
        return 0;
    });
    bridge.answers.assign(1, IDOK);
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_DISPLAY_UNKNOWN);
    use_telnet(port);
    set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
    session_connect(session, 0);
    tick_until([&] { return asked > 0 || !session->connected; }, 5000);
    EXPECT_EQ(asked, 1) << "the host's certificate was asked about";
    session_disconnect(session);
}

// The folder is opened once for the batch: "received" replaced by a link to another folder
// after the first file has landed takes nothing, and every file goes on into the folder that
// was opened.
TEST_F(ReceiveFoldersTest, AFolderSwappedInDuringABatchIsNeverWritten) {
    const std::vector<std::string> batch = {"one.txt", "two.txt", "three.txt", "four.txt"};
    put_there(batch);
    static std::string received, moved, target;
    received = config + "/received";
    moved = dir + "/moved";
    target = dir + "/target";
    static bool swapped;
    during_receive = [] {
        if (!swapped && path_exists(received + "/one.txt"))
            swapped = rename(received.c_str(), moved.c_str()) == 0 &&
                      symlink(target.c_str(), received.c_str()) == 0;
        return false;
    };
    for (PeerSender sender : {PeerSender::sz, PeerSender::kermit}) {
        SCOPED_TRACE(sender_label(sender));
        swapped = false;
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        ASSERT_TRUE(receive(sender, batch, "*"));
        EXPECT_TRUE(swapped) << "the folder was replaced between two files";
        EXPECT_EQ(entries_of(target), std::set<std::string>{}) << "nothing went through the link";
        // The notice names where the files are now, not the link that took the folder's name.
        char real_moved[PATH_MAX];
        ASSERT_NE(realpath(moved.c_str(), real_moved), nullptr);
        const std::string notice = end_notice();
        EXPECT_NE(notice.find("received in " + std::string(real_moved)), std::string::npos)
            << notice;
        EXPECT_EQ(notice.find("received in " + received), std::string::npos) << notice;
        for (const std::string& name : batch)
            EXPECT_EQ(slurp(moved + "/" + name), "from the sender: " + name) << name;
        remove_tree(moved);
        remove_tree(target);
        ASSERT_EQ(::unlink(received.c_str()), 0);
    }
}

// A "received" folder of the user's that others may write is made private before a file goes
// in; one that cannot be used is named with the reason, and so is a receive folder that is
// missing.
TEST_F(ReceiveFoldersTest, AReceiveFolderOthersMayWriteIsMadePrivateOrRefusedWithTheReason) {
    put_there({"one.txt"});
    static std::string received;
    received = config + "/received";
    static mode_t mode_at_landing;
    during_receive = [] {
        if (!mode_at_landing && path_exists(received + "/one.txt"))
            mode_at_landing = mode_bits_of(received);
        return false;
    };
    for (PeerSender sender : {PeerSender::sz, PeerSender::kermit}) {
        SCOPED_TRACE(sender_label(sender));
        ASSERT_EQ(mkdir(received.c_str(), 0700), 0);
        ASSERT_EQ(chmod(received.c_str(), 0777), 0);
        mode_at_landing = 0;
        ASSERT_TRUE(receive(sender, {"one.txt"}, "*"));
        EXPECT_EQ(slurp(received + "/one.txt"), "from the sender: one.txt") << end_notice();
        EXPECT_EQ(mode_at_landing, 0700u);
        EXPECT_EQ(mode_bits_of(received), 0700u);
        remove_tree(received);
    }
    during_receive = nullptr;

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string requested;
        std::string reason;
    };
    const Case cases[] = {
        {"a link", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), received.c_str()), 0); }, "*",
         "the receive folder \"received\" cannot be used (it is a link)"},
        {"a file", [&] { ASSERT_TRUE(spit(received, "a file")); }, "*",
         "the receive folder \"received\" cannot be used (it is not a folder)"},
        {"another user's",
         [&] {
             ASSERT_EQ(mkdir(received.c_str(), 0700), 0);
             if (geteuid() == 0)
                 ASSERT_EQ(chown(received.c_str(), 4321, 4321), 0);
         },
         "*", "the receive folder \"received\" cannot be used (it belongs to another user)"},
        {"a missing folder", [] {}, elsewhere + "/missing/",
         "the receive folder \"" + elsewhere + "/missing/\" cannot be used (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && geteuid() != 0)
            continue;  // only the administrator can give a folder away
        c.arrange();
        bridge.messages.clear();
        bridge.answers.assign(1, IDOK);  // the box that shows a notice too long for the line
        ASSERT_TRUE(receive(PeerSender::sz, {"one.txt"}, c.requested));
        const std::string notice = end_notice();
        EXPECT_NE(notice.find("\"one.txt\" (" + c.reason + ")"), std::string::npos) << notice;
        EXPECT_EQ(entries_of(elsewhere), std::set<std::string>{});
        ::unlink(received.c_str());
        ::rmdir(received.c_str());
    }
}

// ---- A file that is there already.

// The user's file and a part file of the user's under the name the sender uses: under Ask
// answered No and under Off, whatever the sender's management option, neither changes in bytes
// or modes and the end names the file that did not come. With no file of the name, the file
// arrives beside the user's part file, which stays as it was.
TEST_F(ReceiveFoldersTest, AnExistingFileAndAUsersPartFileStayAsTheyWere) {
    put_there({"notes.txt"});
    struct Road {
        const char* what;
        PeerSender sender;
        std::vector<std::string> options;
    };
    const Road roads[] = {
        {"none", PeerSender::sz, {}},
        {"clobber", PeerSender::sz, {"-y"}},
        {"append", PeerSender::sz, {"-+"}},
        {"append binary", PeerSender::sz, {"-+", "-b"}},
        {"resume", PeerSender::sz, {"-r"}},
        {"ymodem", PeerSender::sb, {}},
        {"kermit", PeerSender::kermit, {}},
    };
    const std::string mine = elsewhere + "/notes.txt", part = elsewhere + "/notes.txt.part";
    for (const Road& road : roads) {
        for (int rule : {kRuleAsk, kRuleOff}) {
            SCOPED_TRACE(std::string(road.what) + (rule == kRuleAsk ? " ask no" : " off"));
            ASSERT_TRUE(spit(mine, "the user's notes\n"));
            ASSERT_EQ(chmod(mine.c_str(), 0600), 0);
            ASSERT_TRUE(spit(part, "the user's own part file\n"));
            ASSERT_EQ(chmod(part.c_str(), 0640), 0);
            set_setup_value(kReceiveOverwriteKey, rule);
            bridge.answers.clear();
            bridge.messages.clear();
            if (rule == kRuleAsk)
                bridge.answers.push_back(IDNO);
            ASSERT_TRUE(receive(road.sender, {"notes.txt"}, elsewhere + "/", road.options));
            EXPECT_EQ(slurp(mine), "the user's notes\n");
            EXPECT_EQ(mode_bits_of(mine), 0600u);
            EXPECT_EQ(slurp(part), "the user's own part file\n");
            EXPECT_EQ(mode_bits_of(part), 0640u);
            const std::string notice = end_notice();
            EXPECT_EQ(notice.find("End of"), std::string::npos) << notice;
            EXPECT_NE(notice.find("\"notes.txt\" (the file exists)"), std::string::npos) << notice;
            EXPECT_EQ(entries_of(elsewhere), (std::set<std::string>{"notes.txt", "notes.txt.part"}));
        }
        SCOPED_TRACE(std::string(road.what) + " no file of the name");
        ::unlink(mine.c_str());
        set_setup_value(kReceiveOverwriteKey, kRuleAsk);
        ASSERT_TRUE(receive(road.sender, {"notes.txt"}, elsewhere + "/", road.options));
        EXPECT_EQ(slurp(mine), "from the sender: notes.txt") << end_notice();
        EXPECT_EQ(slurp(part), "the user's own part file\n");
        EXPECT_EQ(mode_bits_of(part), 0640u);
        EXPECT_EQ(entries_of(elsewhere), (std::set<std::string>{"notes.txt", "notes.txt.part"}));
    }
}

// A part kept for one file belongs to it alone: a later file whose part would take the same
// name (beside a user's part file, or a long name cut alike) neither resumes nor removes it,
// whether sent plainly or to be resumed, and the kept part still resumes its own file.
TEST_F(ReceiveFoldersTest, AKeptPartIsResumedOrRemovedOnlyForItsOwnFile) {
    const auto bytes_of = [](int seed, size_t size) {
        std::string data(size, '\0');
        uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        return data;
    };
    const std::string prefix(250, 'p');
    struct Case {
        const char* what;
        std::string first, second;
        bool users_part;     // a part file of the user's holds the first name's usual part name
        std::string kept;    // where the first file's part is kept
    };
    const Case cases[] = {
        {"beside a user's part", "big.bin", "big.bin.1", true, "big.bin.1.part"},
        {"255-byte names", prefix + "aaaaa", prefix + "bbbbb", false, prefix + ".part"},
        {"251-byte names", prefix + "a", prefix + "b", false, prefix + ".part"},
    };
    const std::string inbox = elsewhere + "/";
    const std::string first_bytes = bytes_of(1, 700000), second_bytes = bytes_of(2, 500000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(spit(there + "/" + c.first, first_bytes));
        ASSERT_TRUE(spit(there + "/" + c.second, second_bytes));
        if (c.users_part)
            ASSERT_TRUE(spit(inbox + c.first + ".part", "the user's own part file\n"));
        // The line is cut for good; the user gives up once nothing more can come.
        static PtyPeer* cut_peer;
        static long long cut_at;
        cut_peer = &peer;
        cut_at = peer.bytes_from_peer() + 300000;
        peer.from_peer = {{PtyPeer::Fault::cut, cut_at}};
        during_receive = [] { return cut_peer->bytes_from_peer() >= cut_at; };
        ASSERT_TRUE(receive(PeerSender::sz, {c.first}, inbox));
        during_receive = nullptr;
        peer.stop();
        peer.from_peer.clear();
        const std::string kept = slurp(inbox + c.kept);
        ASSERT_GT(kept.size(), 0u) << end_notice();
        ASSERT_EQ(kept, first_bytes.substr(0, kept.size()));
        EXPECT_NE(end_notice().find("kept as"), std::string::npos) << end_notice();

        for (bool resume : {false, true}) {
            SCOPED_TRACE(resume ? "resume" : "plain");
            ASSERT_TRUE(receive(PeerSender::sz, {c.second}, inbox,
                                resume ? std::vector<std::string>{"-r"} : std::vector<std::string>{}));
            const std::string notice = end_notice();
            EXPECT_EQ(notice.rfind("End of", 0), 0u) << notice;
            EXPECT_TRUE(slurp(inbox + c.second) == second_bytes) << "the second file is the host's";
            EXPECT_TRUE(slurp(inbox + c.kept) == kept) << "the first file's part is untouched";
            ::unlink((inbox + c.second).c_str());
        }
        ASSERT_TRUE(receive(PeerSender::sz, {c.first}, inbox, {"-r"}));
        EXPECT_TRUE(slurp(inbox + c.first) == first_bytes) << end_notice();
        EXPECT_FALSE(path_exists(inbox + c.kept));
        if (c.users_part)
            EXPECT_EQ(slurp(inbox + c.first + ".part"), "the user's own part file\n");
        remove_tree(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    }
}

// A file whose final name is taken by another file while it comes in cannot take that name: the
// notice names the file and the reason, and the part that stays keeps what made it a part of
// ours for that file (its mark and private modes), so that a ZMODEM resume continues it later
// and any protocol's next receive of the file replaces it.
TEST_F(ReceiveFoldersTest, APartThatCannotTakeItsNameKeepsItsMarkAndResumes) {
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919) >> 5);
    ASSERT_TRUE(spit(there + "/late.bin", data));
    const std::string inbox = elsewhere + "/";
    static std::string part, final_name;
    part = inbox + "late.bin.part";
    final_name = inbox + "late.bin";
    for (PeerSender sender : {PeerSender::sz, PeerSender::sb, PeerSender::kermit}) {
        SCOPED_TRACE(sender_label(sender));
        during_receive = [] {
            if (path_exists(part) && !path_exists(final_name))
                spit(final_name, "came meanwhile");
            return false;
        };
        ASSERT_TRUE(receive(sender, {"late.bin"}, inbox));
        during_receive = nullptr;
        const std::string notice = end_notice();
        EXPECT_NE(notice.find("Can not finish the file \"" +
                              std::string(sender == PeerSender::kermit ? final_name : "late.bin") +
                              "\": it cannot take its name: File exists"),
                  std::string::npos)
            << notice;
        EXPECT_NE(notice.find("kept as \"late.bin.part\""), std::string::npos) << notice;
        EXPECT_EQ(slurp(final_name), "came meanwhile");
        EXPECT_TRUE(slurp(part) == data);
        EXPECT_EQ(mode_bits_of(part), 0600u);
        char mark[300];
        const ssize_t n = getxattr(part.c_str(), "user.melvoro.part", mark, sizeof mark);
        if (n >= 0 || errno != ENOTSUP)
            EXPECT_EQ(std::string(mark, n > 0 ? static_cast<size_t>(n) : 0), "late.bin");

        // The other file goes; the next receive takes the part, a ZMODEM resume from where it
        // ends.
        ASSERT_EQ(::unlink(final_name.c_str()), 0);
        const long long before = peer.bytes_from_peer();
        ASSERT_TRUE(receive(sender, {"late.bin"}, inbox,
                            sender == PeerSender::sz ? std::vector<std::string>{"-r"}
                                                     : std::vector<std::string>{}));
        EXPECT_EQ(end_notice().rfind("End of", 0), 0u) << end_notice();
        EXPECT_TRUE(slurp(final_name) == data);
        EXPECT_EQ(entries_of(elsewhere), std::set<std::string>{"late.bin"});
        if (sender == PeerSender::sz)
            EXPECT_LT(peer.bytes_from_peer() - before, 100000) << "resumed, not sent again";
        remove_tree(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    }
}

// ---- Names.

// Each file of a batch arrives or is named at the end with its reason; the batch goes on.
TEST_F(ReceiveFoldersTest, EveryNameArrivesOrIsNamedWithItsReason) {
    const std::string long_name = std::string(249, 'n') + ".txt";
    ASSERT_EQ(long_name.size(), 253u);
    struct Case {
        std::string name;
        const char* reason;  // null: it arrives under its name
        bool ymodem = true;  // also sent by YMODEM, whose 128-byte header holds no longer name
    };
    const Case cases[] = {
        {"\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt", nullptr},
        {"r\xc3\xa9sum\xc3\xa9.txt", nullptr},
        {"r\xc3\xa8sum\xc3\xa8.txt", nullptr},
        {long_name, nullptr, false},
        {"taken", "a folder holds its name"},
        {"linked", "a link holds its name"},
        {"x.msl", "refused: a file of the program's own kind"},
        {".hidden", "refused: a hidden file"},
        {"last.txt", nullptr},
    };
    const std::string inbox = elsewhere + "/";
    for (PeerSender sender : {PeerSender::sz, PeerSender::sb, PeerSender::kermit}) {
        SCOPED_TRACE(sender_label(sender));
        std::vector<std::string> names;
        for (const Case& c : cases)
            if (c.ymodem || sender != PeerSender::sb)
                names.push_back(c.name);
        put_there(names);
        ASSERT_EQ(mkdir((inbox + "taken").c_str(), 0700), 0);
        ASSERT_EQ(symlink("../there/x.msl", (inbox + "linked").c_str()), 0);
        bridge.messages.clear();
        bridge.answers.assign(1, IDOK);  // the box that lists what did not arrive
        ASSERT_TRUE(receive(sender, names, inbox));
        const std::string notice = end_notice();
        EXPECT_EQ(notice.find("End of"), std::string::npos) << notice;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name.substr(0, 20));
            if (!c.ymodem && sender == PeerSender::sb)
                continue;
            if (!c.reason) {
                EXPECT_EQ(slurp(inbox + c.name), "from the sender: " + c.name);
            } else {
                EXPECT_NE(notice.find("\"" + c.name + "\" (" + c.reason + ")"), std::string::npos)
                    << notice;
            }
        }
        EXPECT_EQ(mode_bits_of(inbox + "taken"), 0700u);
        EXPECT_EQ(slurp(there + "/x.msl"), "from the sender: x.msl") << "the link was not followed";
        remove_tree(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    }
}

// XMODEM carries no name: a receive without a typed name says so and starts nothing.
TEST_F(ReceiveFoldersTest, XmodemWithoutATypedNameSaysWhyAndStartsNothing) {
    put_there({"x.bin"});
    ASSERT_TRUE(peer.start({"sx", "x.bin"}, there, true));
    set_host_io(&peer);
    set_transfer_link(&peer);
    for (const char* requested : {"*", "", "./"}) {
        SCOPED_TRACE(requested);
        sys_start_file_transfer(nullptr, TRANSFER_XMODEM, requested, true);
        EXPECT_EQ(sys_last_transfer_result(), 0);
        const std::string notice = status_get_message();
        EXPECT_NE(notice.find("carries no file name"), std::string::npos) << notice;
    }
    EXPECT_TRUE(peer.sent.empty()) << "nothing went to the sender";
    expect_configuration_folder_untouched();

    // A typed name of a file that is there follows the overwrite setting.
    const std::string mine = elsewhere + "/x.bin";
    ASSERT_TRUE(spit(mine, "the user's"));
    ASSERT_EQ(chmod(mine.c_str(), 0640), 0);
    set_setup_value(kReceiveOverwriteKey, kRuleOff);
    sys_start_file_transfer(nullptr, TRANSFER_XMODEM, mine.c_str(), true);
    EXPECT_EQ(slurp(mine), "the user's");
    EXPECT_EQ(mode_bits_of(mine), 0640u);
    const std::string notice = status_get_message();
    EXPECT_NE(notice.find("\"x.bin\" (the file exists)"), std::string::npos) << notice;
    EXPECT_EQ(entries_of(elsewhere), std::set<std::string>{"x.bin"});
}

}  // namespace
