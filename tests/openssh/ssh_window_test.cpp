// The whole client as the window runs it: the connection core starts the program's SSH child on
// its pipes, with the ~/.ssh of the test's home, against Debian's sshd on 127.0.0.1; what the
// window shows is read back from its screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "comm/connection_core.h"
#include "comm/session.h"
#include "engine/history.h"
#include "engine/term_modes.h"
#include "support/session_fixture.h"
#include "transport_support.h"

namespace {

class SshWindowTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        ssh_dir_ = std::string(home) + "/.ssh";
        mkdir(ssh_dir_.c_str(), 0700);
        set_ssh_child_program(MELVORO_PROGRAM);
        set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
        set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSH);
        set_session_string(session, CS_HOST_NAME, "127.0.0.1");
    }
    void TearDown() override {
        session_disconnect(session);
        set_ssh_child_program(nullptr);
        remove_tree(ssh_dir_);
        SessionTest::TearDown();
    }

    // ~/.ssh/config: the host trusted in a known_hosts of its own, the server's user key (or the
    // key given), and the lines given.
    void write_ssh_config(SshdPeer& sshd, const std::string& lines = "", const std::string& identity = "") {
        const std::string known = ssh_dir_ + "/known_hosts";
        spit(known, "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + slurp(sshd.host_public_key()));
        spit(ssh_dir_ + "/config", lines + "Host *\n  UserKnownHostsFile " + known +
                                       "\n  GlobalKnownHostsFile /dev/null\n  IdentityFile " +
                                       (identity.empty() ? sshd.user_key() : identity) + "\n");
        chmod((ssh_dir_ + "/config").c_str(), 0600);
    }

    // Whether the screen holds `lines` as whole rows, one under the other.
    static bool rows_shown(const std::vector<std::string>& lines) {
        for (int first = 1; first + static_cast<int>(lines.size()) - 1 <= get_screen_rows(); ++first) {
            bool all = true;
            for (size_t i = 0; i < lines.size() && all; ++i)
                all = row(first + static_cast<int>(i)) == lines[i];
            if (all)
                return true;
        }
        return false;
    }

    std::string ssh_dir_;
};

// Text with "#" shows as sent: the server's, before the session (a banner) and in it (the kernel
// line of the message of the day, a root prompt, a word with hashes), on a key login that types
// nothing and on one whose login name is typed; and that of the programs the client runs before
// the session, a jump host's framed banner that OpenSSH's ssh as the proxy command prints and a
// local command's output and error.
TEST_F(SshWindowTest, HostOutputWithHashesShowsAsSent) {
    SshdPeer sshd;
    const std::string dir = make_temp_dir();
    spit(dir + "/banner", "############\n# Welcome #\n############\n");
    const std::vector<std::string> sshd_lines = {
        "Banner " + dir + "/banner",
        "ForceCommand printf 'Linux host 6.1.0 #1 SMP PREEMPT_DYNAMIC\\n'; echo 'a#b#c'; printf 'root@host:~# '; "
        "exec cat"};
    ASSERT_TRUE(sshd.start("rsa", sshd_lines)) << sshd.why();
    SshdPeer jump;
    spit(dir + "/jump_banner", "##################\n# Jump host ## 2 #\n##################\n");
    ASSERT_TRUE(jump.start("rsa", {"Banner " + dir + "/jump_banner"})) << jump.why();
    spit(dir + "/jump_known_hosts", "[127.0.0.1]:" + std::to_string(jump.port()) + " " + slurp(jump.host_public_key()));
    const std::string proxy = "ProxyCommand ssh -F /dev/null -o BatchMode=yes -o UserKnownHostsFile=" + dir +
                              "/jump_known_hosts -o GlobalKnownHostsFile=/dev/null -o IdentitiesOnly=yes -o "
                              "IdentityFile=" + jump.user_key() + " -p " + std::to_string(jump.port()) + " -l " +
                              test_user() + " -W %h:%p 127.0.0.1\n";
    const std::string local =
        "PermitLocalCommand yes\nLocalCommand printf '## local ##\\n# out #\\n'; printf '#err# 3\\n' >&2\n";
    set_session_param(session, CP_TELNET_PORT, sshd.port());
    const std::vector<std::string> expected = {"Linux host 6.1.0 #1 SMP PREEMPT_DYNAMIC", "a#b#c", "root@host:~#"};
    const std::vector<std::string> banner = {"############", "# Welcome #", "############"};
    struct Case {
        const char* name;
        bool name_given;
        std::string config;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"user name in the connection", true, "", {}},
        {"login name typed", false, "", {}},
        {"through a jump host with a framed banner", true, proxy,
         {"##################", "# Jump host ## 2 #", "##################"}},
        {"a local command printing hashes", true, local, {"## local ##", "# out #", "#err# 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_ssh_config(sshd, c.config);
        erase_buffer();
        move_cursor(1, 1);
        set_session_string(session, CS_SSH_USERNAME, c.name_given ? test_user().c_str() : "");
        ASSERT_EQ(session_connect(session, 0), 1);
        if (!c.name_given) {
            ASSERT_TRUE(tick_until([&] { return screen().find("login as") != std::string::npos; }, 15000))
                << screen();
            const char enter[] = "\r";
            session_write(session, reinterpret_cast<const uint8_t*>(enter), 1, 0);
        }
        EXPECT_TRUE(tick_until([&] { return rows_shown(expected); }, 15000)) << screen();
        EXPECT_TRUE(rows_shown(banner)) << screen();
        if (!c.rows.empty())
            EXPECT_TRUE(rows_shown(c.rows)) << screen();
        session_disconnect(session);
        ticks(5);
    }
    remove_tree(dir);
}

// A key login to a host that ends the session before any key is pressed (a report account) is a
// session that closed: its output stays, above the closing text, and no failed connect is told.
TEST_F(SshWindowTest, AHostThatEndsTheSessionBeforeAnyKeyClosesIt) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa", {"ForceCommand printf 'REPORT 1\\nREPORT 2 done\\n'"})) << sshd.why();
    write_ssh_config(sshd);
    ASSERT_TRUE(create_history_object());
    history_set_capacity(history_object(), 1);
    set_session_param(session, CP_TELNET_PORT, sshd.port());
    set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return screen().find("Session Closed (0)") != std::string::npos; }, 15000))
        << screen();
    ticks(20);
    EXPECT_FALSE(is_session_connected(session));
    for (const std::string& m : bridge.messages)
        ADD_FAILURE() << "message box: " << m;
    // The output went above the screen, into the history.
    History* h = history_object();
    history_rewind(h);
    const int kept = history_seek(h, h->line_count);
    history_mark_position(h);
    std::string above;
    for (int i = 0; i < kept; ++i) {
        std::vector<int32_t> codes(get_screen_cols());
        std::vector<uint8_t> attrs(get_screen_cols());
        history_load_line(h, codes.data(), attrs.data(), get_screen_cols());
        std::string line(codes.begin(), codes.end());
        above += line.erase(line.find_last_not_of(' ') + 1) + "\n";
    }
    EXPECT_NE(above.find("REPORT 1\nREPORT 2 done\n"), std::string::npos) << above << "--\n" << screen();
}

// A client that ends before its session says why, and the failed connect's box gives that reason
// on its second line.
TEST_F(SshWindowTest, AFailedConnectSaysWhyInTheClientsWords) {
    const std::string dir = make_temp_dir();
    run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + dir + "/stranger 2>&1");
    struct Case {
        const char* name;
        const char* host_key_type;
        std::vector<std::string> sshd_lines;
        std::string identity;
        std::string reason;
    };
    const Case cases[] = {
        {"no common host-key type", "ed25519", {}, "",
         "Unable to negotiate a host key algorithm: the server offers ssh-ed25519"},
        {"a refused key", "rsa", {"AuthenticationMethods publickey"}, dir + "/stranger", "Permission denied (publickey)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshdPeer sshd;
        ASSERT_TRUE(sshd.start(c.host_key_type, c.sshd_lines)) << sshd.why();
        write_ssh_config(sshd, "", c.identity);
        set_session_param(session, CP_TELNET_PORT, sshd.port());
        set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
        bridge.messages.clear();
        bridge.answers.assign(1, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return !bridge.messages.empty(); }, 15000)) << screen();
        const std::string& box = bridge.messages[0];
        const std::string second = "\nHost 127.0.0.1, port " + std::to_string(sshd.port()) + ": " + c.reason;
        EXPECT_NE(box.find(second), std::string::npos) << box;
        EXPECT_EQ(box.rfind("Unable to connect to host \"127.0.0.1\".", 0), 0u) << box;
        EXPECT_NE(screen().find(c.reason), std::string::npos) << screen();
        session_disconnect(session);
        ticks(5);
    }
    remove_tree(dir);
}

// A 0x02 that a command the client runs prints before the session (a proxy command on its error
// stream, a local command) is text, not the session's start: a login refused after it, or a
// session the host refuses to open, is a failed connect that gives the client's reason, and the
// commands' lines show as sent, each at the start of its row.
TEST_F(SshWindowTest, AStartMarkByteInACommandsOutputDoesNotStartTheSession) {
    const std::string dir = make_temp_dir();
    run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + dir + "/stranger 2>&1");
    spit(dir + "/proxy.sh", "printf 'gateway\\002 # 1\\ngateway 2\\n' >&2\nexec socat - TCP:127.0.0.1:$1\n");
    struct Case {
        const char* name;
        std::vector<std::string> sshd_lines;
        std::string config;
        std::string identity;
        std::string reason;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"a proxy command, then a refused key", {"AuthenticationMethods publickey"},
         "ProxyCommand /bin/sh " + dir + "/proxy.sh %p\n", dir + "/stranger", "Permission denied (publickey)",
         {"gateway # 1", "gateway 2"}},
        {"a local command, then a session the host does not open", {"MaxSessions 0"},
         "PermitLocalCommand yes\nLocalCommand printf 'local\\002 # 1\\nlocal 2\\n'\n", "",
         "channel 0: open failed", {"local # 1", "local 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshdPeer sshd;
        ASSERT_TRUE(sshd.start("rsa", c.sshd_lines)) << sshd.why();
        write_ssh_config(sshd, c.config, c.identity);
        erase_buffer();
        move_cursor(1, 1);
        set_session_param(session, CP_TELNET_PORT, sshd.port());
        set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
        bridge.messages.clear();
        bridge.answers.assign(1, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return !bridge.messages.empty(); }, 15000)) << screen();
        const std::string& box = bridge.messages[0];
        EXPECT_EQ(box.rfind("Unable to connect to host \"127.0.0.1\".", 0), 0u) << box;
        EXPECT_NE(box.find("\nHost 127.0.0.1, port " + std::to_string(sshd.port()) + ": "), std::string::npos)
            << box;
        EXPECT_NE(box.find(c.reason), std::string::npos) << box;
        EXPECT_TRUE(rows_shown(c.rows)) << screen();
        EXPECT_EQ(screen().find("Session Closed"), std::string::npos) << screen();
        session_disconnect(session);
        ticks(5);
    }
    remove_tree(dir);
}

// A session that ends without a byte of output (a command that exits at once, a shell killed at
// once) reached its start: it is a closed session, and no failed connect is told.
TEST_F(SshWindowTest, ASessionThatEndsWithoutOutputIsAClosedSession) {
    const char* commands[] = {"exit 0", "kill -9 $$"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        SshdPeer sshd;
        ASSERT_TRUE(sshd.start("rsa", {std::string("ForceCommand ") + command})) << sshd.why();
        write_ssh_config(sshd);
        erase_buffer();
        move_cursor(1, 1);
        set_session_param(session, CP_TELNET_PORT, sshd.port());
        set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
        bridge.messages.clear();
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return screen().find("Session Closed (") != std::string::npos; }, 15000))
            << screen() << testing::PrintToString(bridge.messages);
        ticks(20);
        EXPECT_FALSE(is_session_connected(session));
        for (const std::string& m : bridge.messages)
            ADD_FAILURE() << "message box: " << m;
        session_disconnect(session);
        ticks(5);
    }
}

// A proxy command that fails before the server speaks: the box gives the proxy's own last words,
// every time, however its output and its end race the client's reading.
TEST_F(SshWindowTest, AFailingProxyCommandsWordsAreTheReasonEveryTime) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    write_ssh_config(sshd, "ProxyCommand sh -c 'echo \"gateway refused\" >&2; exit 1'\n");
    set_session_param(session, CP_TELNET_PORT, sshd.port());
    set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE(run);
        erase_buffer();
        move_cursor(1, 1);
        bridge.messages.clear();
        bridge.answers.assign(1, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return !bridge.messages.empty(); }, 15000)) << screen();
        const std::string& box = bridge.messages[0];
        EXPECT_EQ(box.rfind("Unable to connect to host \"127.0.0.1\".", 0), 0u) << box;
        EXPECT_NE(box.find("gateway refused"), std::string::npos) << box;
        EXPECT_TRUE(rows_shown({"gateway refused"})) << screen();
        session_disconnect(session);
        ticks(5);
    }
}

// At 80 columns with wrap off, the client's longest message (a key file it cannot read, under a
// long path) is read back whole from the screen, and the session still starts.
TEST_F(SshWindowTest, TheClientsLongMessagesAreReadBackWhole) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa", {"ForceCommand printf 'SESSION-READY\\n'; exec cat"})) << sshd.why();
    const std::string dir = make_temp_dir();
    const std::string long_key = dir + "/id_rsa_for_the_department_servers_in_the_new_format";
    run_command("ssh-keygen -q -t rsa -b 2048 -N '' -f " + long_key + " 2>&1");
    write_ssh_config(sshd, "IdentityFile " + long_key + "\n");
    set_session_param(session, CP_TELNET_PORT, sshd.port());
    set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
    change_term_mode(TM_AUTOWRAP, false);
    ASSERT_EQ(session_connect(session, 0), 1);
    EXPECT_TRUE(tick_until([&] { return rows_shown({"SESSION-READY"}); }, 15000)) << screen();
    // The rows as one text: a full row goes on in the next one.
    std::string text;
    for (int r = 1; r <= get_screen_rows(); ++r) {
        const std::string line = row(r);
        text += line;
        if (static_cast<int>(line.size()) < get_screen_cols())
            text += "\n";
    }
    const std::string message = "Key " + long_key +
                                " skipped: the OpenSSH private key format (BEGIN OPENSSH PRIVATE KEY; \"ssh-keygen -p "
                                "-m PEM\" converts it) is not supported by this client.";
    EXPECT_NE(text.find(message + "\n"), std::string::npos) << screen();
    EXPECT_FALSE(is_term_mode_on(TM_AUTOWRAP));
    remove_tree(dir);
}

}  // namespace
