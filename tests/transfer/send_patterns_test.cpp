// What a send takes for the name it is given, against lrzsz and C-Kermit on a pseudo-terminal,
// by the Send File dialog's road and by the scripts' send-file command: a pattern in another
// folder sends its matches; a pattern in the configuration folder sends nothing, and nothing at
// all reaches the receiver waiting on the host, which then takes the file the user names; a
// file of the configuration folder named exactly goes whole.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "support/pty_peer.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/zmodem.h"

namespace {

constexpr int kPatternSendSeconds = 60;

// The configuration folder's files: a Session List and a recorded script only its owner reads.
const char* const kConfigSessionList = "[Test Host]\nhost-name = 127.0.0.1\nuser-name = alice\n";
const char* const kConfigRecorded = "send \"s3cret\\r\"\n";

enum class SendRoad { dialog, script };

struct PatternSendCase {
    const char* what;
    int protocol;
    SendRoad road;
    // The name as given: "@/" at its start stands for the other folder, "$/" for the
    // configuration folder's full name.
    const char* name;
    // Refused: nothing reaches the receiver; then the file named here (from the configuration
    // folder) goes to the same receiver.
    const char* then;
    // What arrives at the host: its name there and the local file it must equal.
    std::vector<std::pair<const char*, const char*>> arrives;
};

class SendPatternsTest : public SessionTest,
                         public ::testing::WithParamInterface<PatternSendCase> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_clock(nullptr);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        config = make_temp_dir();
        other = make_temp_dir();
        there = make_temp_dir();
        ASSERT_FALSE(config.empty() || other.empty() || there.empty());
        // The program works in its configuration folder: relative names resolve there.
        ASSERT_EQ(chdir(config.c_str()), 0);
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        config_shown = cwd;
        ASSERT_TRUE(spit(config + "/mvcomm.ini", kConfigSessionList));
        ASSERT_TRUE(spit(config + "/recorded.msl", kConfigRecorded));
        ASSERT_EQ(chmod((config + "/recorded.msl").c_str(), 0600), 0);
        ASSERT_TRUE(spit(other + "/a.txt", "alpha\n"));
        ASSERT_TRUE(spit(other + "/b.txt", "bravo\n"));
        for (const char* program : {"rz", "kermit"})
            if (find_program(program).empty())
                GTEST_FAIL() << missing_program_message(program);
    }
    void TearDown() override {
        if (kermit_is_active())
            kermit_abort();
        peer.stop();
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << old_cwd;
        for (const std::string& d : {config, other, there})
            remove_tree(d);
        SessionTest::TearDown();
    }

    void start_receiver(int protocol) {
        std::vector<std::string> argv;
        switch (protocol) {
            case TRANSFER_ZMODEM: argv = {"rz"}; break;
            case TRANSFER_YMODEM: argv = {"rb"}; break;
            case TRANSFER_XMODEM: argv = {"rx", "got"}; break;
            default:
                argv = {"kermit", "-Y", "-i", "-C",
                        "set file names literal, set file collision overwrite, receive, exit"};
        }
        ASSERT_TRUE(peer.start(argv, there, true));
        set_host_io(&peer);
        set_transfer_link(&peer);
        if (protocol == TRANSFER_KERMIT)
            ASSERT_TRUE(peer.wait_for_raw_mode()) << "C-Kermit did not take the line";
    }

    std::string expand(const std::string& name) const {
        if (name.rfind("@/", 0) == 0)
            return other + name.substr(1);
        if (name.rfind("$/", 0) == 0)
            return config + name.substr(1);
        return name;
    }

    // Sends by the road, to its end; the result the road answers.
    int send(int protocol, SendRoad road, const std::string& name) {
        if (road == SendRoad::script) {
            const char* keyword = protocol == TRANSFER_ZMODEM   ? "zmodem"
                                  : protocol == TRANSFER_YMODEM ? "ymodem"
                                  : protocol == TRANSFER_XMODEM ? "xmodem"
                                                                : "kermit";
            ScriptInterp* interp = interp_create(nullptr, nullptr);
            const std::string command = std::string("send-file ") + keyword + " {" + name + "}";
            EXPECT_EQ(Tcl_Eval(interp, command.c_str()), SCRIPT_OK) << interp->result;
            const std::string answer = interp->result;
            interp_delete(interp);
            // The command answers for X/Y/ZMODEM; a Kermit send has ended when it returns.
            if (protocol != TRANSFER_KERMIT)
                return answer == "true" ? 1 : 0;
            return sys_last_transfer_result() ? kermit_last_result() : 0;
        }
        bridge.transfer_answers.push_back({protocol, name, false, ""});
        // The command's own code is not used: the dialog's page decides.
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, nullptr, false);
        if (protocol != TRANSFER_KERMIT || !sys_last_transfer_result())
            return sys_last_transfer_result();
        // Kermit goes on with the host's data.
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(kPatternSendSeconds);
        while (kermit_is_active() && std::chrono::steady_clock::now() < end)
            if (pump_host_data() == 0)
                peer.wait_readable(5);
        EXPECT_FALSE(kermit_is_active());
        return kermit_last_result();
    }

    // The names in the host's folder, sorted.
    std::vector<std::string> host_files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(there.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    PtyPeer peer;
    std::string old_cwd, config, other, there;
    std::string config_shown;  // as the program names it: every link resolved
};

// XMODEM carries no length: a file arrives filled up with Ctrl-Z to a whole 128-byte block.
std::string stored_as_sent(int protocol, const std::string& content) {
    if (protocol != TRANSFER_XMODEM)
        return content;
    return content + std::string((128 - content.size() % 128) % 128, '\x1a');
}

TEST_P(SendPatternsTest, APatternNeverTakesTheConfigurationFolder) {
    const PatternSendCase& c = GetParam();
    start_receiver(c.protocol);
    if (c.then) {
        EXPECT_EQ(send(c.protocol, c.road, expand(c.name)), 0);
        const std::string said = status_get_message();
        EXPECT_NE(said.find("failed"), std::string::npos) << said;
        ASSERT_FALSE(bridge.notices.empty()) << "the whole notice is shown: " << said;
        const std::string notice = bridge.notices.back();
        EXPECT_NE(notice.find(config_shown), std::string::npos) << notice;
        EXPECT_NE(notice.find("choose the files"), std::string::npos) << notice;
        EXPECT_EQ(bridge.count("open_transfer_status"), 0);
        EXPECT_EQ(peer.sent, "") << "nothing reaches the receiver";
        // rx makes its file as it starts: it stays empty.
        for (const std::string& name : host_files())
            EXPECT_EQ(slurp(there + "/" + name), "") << name;
        EXPECT_FALSE(peer.wait_exit(0)) << "the receiver still waits";
        // The receiver then takes the file the user names.
        EXPECT_EQ(send(c.protocol, c.road, expand(c.then)), 1) << status_get_message();
    } else {
        EXPECT_EQ(send(c.protocol, c.road, expand(c.name)), 1) << status_get_message();
    }
    EXPECT_TRUE(peer.wait_exit(20000)) << "the receiver ended";
    std::vector<std::string> expected;
    for (const auto& [at_host, local] : c.arrives) {
        expected.push_back(at_host);
        EXPECT_EQ(slurp(there + "/" + at_host), stored_as_sent(c.protocol, slurp(expand(local))))
            << at_host;
    }
    EXPECT_EQ(host_files(), expected);
}

constexpr SendRoad kDialog = SendRoad::dialog;
constexpr SendRoad kScript = SendRoad::script;

INSTANTIATE_TEST_SUITE_P(
    Roads, SendPatternsTest,
    ::testing::Values(
        PatternSendCase{"ZmodemDialogStar", TRANSFER_ZMODEM, kDialog, "*", "mvcomm.ini",
                        {{"mvcomm.ini", "mvcomm.ini"}}},
        PatternSendCase{"ZmodemScriptStar", TRANSFER_ZMODEM, kScript, "*", "recorded.msl",
                        {{"recorded.msl", "recorded.msl"}}},
        PatternSendCase{"ZmodemScriptFolderNamed", TRANSFER_ZMODEM, kScript, "$/*.msl",
                        "$/recorded.msl", {{"recorded.msl", "recorded.msl"}}},
        PatternSendCase{"ZmodemDialogOtherFolder", TRANSFER_ZMODEM, kDialog, "@/*.txt", nullptr,
                        {{"a.txt", "@/a.txt"}, {"b.txt", "@/b.txt"}}},
        PatternSendCase{"ZmodemScriptOtherFolder", TRANSFER_ZMODEM, kScript, "@/*", nullptr,
                        {{"a.txt", "@/a.txt"}, {"b.txt", "@/b.txt"}}},
        PatternSendCase{"ZmodemScriptName", TRANSFER_ZMODEM, kScript, "recorded.msl", nullptr,
                        {{"recorded.msl", "recorded.msl"}}},
        PatternSendCase{"YmodemDialogStar", TRANSFER_YMODEM, kDialog, "*", "mvcomm.ini",
                        {{"mvcomm.ini", "mvcomm.ini"}}},
        // A YMODEM send takes the first match.
        PatternSendCase{"YmodemScriptOtherFolder", TRANSFER_YMODEM, kScript, "@/*.txt", nullptr,
                        {{"a.txt", "@/a.txt"}}},
        PatternSendCase{"XmodemDialogStar", TRANSFER_XMODEM, kDialog, "*", "mvcomm.ini",
                        {{"got", "mvcomm.ini"}}},
        // An XMODEM receiver takes one file: the first match.
        PatternSendCase{"XmodemScriptOtherFolder", TRANSFER_XMODEM, kScript, "@/*.txt", nullptr,
                        {{"got", "@/a.txt"}}},
        PatternSendCase{"KermitDialogStar", TRANSFER_KERMIT, kDialog, "*", "mvcomm.ini",
                        {{"mvcomm.ini", "mvcomm.ini"}}},
        PatternSendCase{"KermitScriptStar", TRANSFER_KERMIT, kScript, "*", "recorded.msl",
                        {{"recorded.msl", "recorded.msl"}}}),
    [](const ::testing::TestParamInfo<PatternSendCase>& info) { return info.param.what; });

}  // namespace
