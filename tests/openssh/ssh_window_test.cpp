// The whole client as the window runs it: the connection core starts the program's SSH child on
// its pipes, with the ~/.ssh of the test's home, against Debian's sshd on 127.0.0.1; what the
// window shows is read back from its screen.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/trace.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/history.h"
#include "engine/term_modes.h"
#include "msl/script_recording.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"
#include "transfer/zmodem.h"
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

// ---- A ZMODEM send over the session.

// A send to lrzsz's rz in the host's bash (set -b) while a background job waits for the received
// file to pass 32 KB and then prints a line and ends: its line and the shell's notice of its end
// reach the terminal beside rz's answers in the middle of the send, however fast the path. The
// send goes on and ends with the file whole on the host.
TEST_F(SshWindowTest, AZmodemSendFinishesWholeBesideAJobNoticeOfTheHostsShell) {
    if (find_program("rz").empty())
        GTEST_FAIL() << missing_program_message("rz");
    ScopedEnv keep_agent("SSH_AUTH_SOCK");
    unsetenv("SSH_AUTH_SOCK");
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    write_ssh_config(sshd);
    const std::string here = make_temp_dir();
    std::mt19937 random(7);
    std::string content(2 * 1024 * 1024, '\0');
    for (char& c : content)
        c = static_cast<char>(random() & 0xFF);
    ASSERT_TRUE(spit(here + "/data.bin", content));
    // The transfer's time-outs run on the real clock.
    set_clock(nullptr);
    set_session_param(session, CP_TELNET_PORT, sshd.port());
    set_session_string(session, CS_SSH_USERNAME, test_user().c_str());
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return screen().find("bash-") != std::string::npos; }, 15000))
        << screen() << sshd.log();
    // Typed until the shell runs it: the shell may start after its prompt came.
    for (int attempt = 0; attempt < 3 && screen().find("READY-42") == std::string::npos; ++attempt) {
        ASSERT_GT(session_write_string(session, "echo READY-$((40+2))\r", 0), 0);
        tick_until([&] { return screen().find("READY-42") != std::string::npos; }, 5000);
    }
    ASSERT_NE(screen().find("READY-42"), std::string::npos) << screen();
    // The job notes how much of the file the host had when it spoke (in "seen").
    const char* const command =
        "set -b; (for i in $(seq 2000); do n=$(stat -c %s data.bin 2>/dev/null || echo 0); [ $n -gt 32768 ] "
        "&& break; sleep 0.01; done; echo $n >seen; echo hello) & rz -b -y\r";
    ASSERT_GT(session_write_string(session, command, 0), 0);

    bridge.notices.clear();
    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, (here + "/data.bin").c_str(), false);
    const std::string notice = bridge.notices.empty() ? status_get_message() : bridge.notices.back();
    EXPECT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << "\n" << screen();
    EXPECT_EQ(notice, "End of ZMODEM file transfer");
    EXPECT_TRUE(slurp(sshd.remote_home() + "/data.bin") == content);
    // The job spoke while the file was still on its way.
    const std::string seen_file = sshd.remote_home() + "/seen";
    ASSERT_TRUE(tick_until([&] { return slurp(seen_file).find('\n') != std::string::npos; }, 5000)) << screen();
    const std::string seen = slurp(seen_file);
    EXPECT_LT(std::stoul(seen), content.size()) << seen;
    session_disconnect(session);
    EXPECT_TRUE(tick_until([&] { return !is_session_connected(session); }, 3000));
    remove_tree(here);
}

// ---- What is typed at the client's own prompts stays out of every file the program writes.

// Every regular file under `path`, with its whole path.
void files_under(const std::string& path, std::vector<std::string>* out) {
    DIR* d = opendir(path.c_str());
    if (!d)
        return;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string full = path + "/" + e->d_name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            files_under(full, out);
        else if (S_ISREG(st.st_mode))
            out->push_back(full);
    }
    closedir(d);
}

// The ways a file may hold what was typed: its text as it is, and the byte streams that the
// records of the log formats carry one piece at a time (a key record holds one character, a
// dump record a few bytes, a byte-trace group the bytes of one send), each stream joined up.
std::vector<std::string> readings_of(const std::string& text) {
    std::string keys;
    std::string dumped_sent;
    std::string dumped_received;
    std::string traced_sent;
    std::string traced_received;
    bool in_sent_dump = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        int number = 0;
        unsigned code = 0;
        if (std::sscanf(line.c_str(), "Key : %d %x", &number, &code) == 2) {
            if (code < 0x100)
                keys += static_cast<char>(code);
        } else if (line.rfind("Send: ", 0) == 0 || line.rfind("Recv: ", 0) == 0) {
            in_sent_dump = line[0] == 'S';
        } else if (line.size() >= DUMP_LINE_LENGTH - 2 && line[4] == ':' && line[57] == '|') {
            std::string& stream = in_sent_dump ? dumped_sent : dumped_received;
            for (size_t i = 0; i < DUMP_BYTES_PER_LINE; ++i) {
                unsigned byte = 0;
                if (std::sscanf(line.c_str() + 6 + 3 * i, "%2x", &byte) != 1 || line[6 + 3 * i] == ' ')
                    break;
                stream += static_cast<char>(byte);
            }
        }
    }
    // The byte trace: "(S n)(n)(" or "(R n)(" and then the n bytes and ")".
    for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
        const bool received = text.compare(open, 3, "(R ") == 0;
        int n = 0;
        int used = 0;
        if (std::sscanf(text.c_str() + open, received ? "(R %d)(%n" : "(%d)(%n", &n, &used) != 1 || used == 0 ||
            n <= 0 || open + used + n > text.size())
            continue;
        (received ? traced_received : traced_sent) += text.substr(open + used, n);
    }
    return {text, keys, dumped_sent, dumped_received, traced_sent, traced_received};
}

bool holds(const std::string& file_text, const std::string& what) {
    for (const std::string& reading : readings_of(file_text))
        if (reading.find(what) != std::string::npos)
            return true;
    return false;
}

class SshPromptSecretsTest : public SshWindowTest {
protected:
    void SetUp() override {
        SshWindowTest::SetUp();
        work_ = make_temp_dir();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        // The trace, capture and TCP/IP logs are written to the working folder.
        ASSERT_EQ(chdir(work_.c_str()), 0);
    }
    void TearDown() override {
        SshWindowTest::TearDown();
        if (chdir(old_cwd_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << old_cwd_;
        remove_tree(work_);
    }

    void type(const std::string& text) {
        for (const char c : text)
            kbd_dispatch_tail(static_cast<unsigned char>(c));
        kbd_dispatch_tail(TK_CR);
    }

    std::string work_;
    std::string old_cwd_;
};

// With the trace (and with it the capture file with keys and the TCP/IP log), the byte trace and
// script recording on before the connection, the answer to the client's password, passphrase or
// keyboard-interactive question reaches none of the files written in the run, not even through
// the terminal's own local echo, while a word typed in the session afterwards reaches each of
// them: the readings find typed input where it is recorded. Where the answer was left out, the
// recorded script says so.
TEST_F(SshPromptSecretsTest, AnswersToTheClientsQuestionsReachNoFileTheProgramWrites) {
    const std::string user = test_user();
    struct Case {
        const char* name;
        const char* secret;
        std::vector<std::string> sshd_lines;
        bool password;   // sshd takes the secret as the user's password
        bool key;        // the secret is the passphrase of the user's key
        const char* question;
        bool local_echo;  // the terminal echoes what is typed itself
    };
    const Case cases[] = {
        {"password", "Sec-pass-77", {"PermitRootLogin yes", "PasswordAuthentication yes",
                                     "KbdInteractiveAuthentication no"}, true, false, "'s password:", false},
        {"key passphrase", "Phrase-for-key-31", {"PasswordAuthentication no", "KbdInteractiveAuthentication no"},
         false, true, "Enter passphrase for key", false},
        {"keyboard-interactive answer", "Kbd-answer-52", {"UsePAM yes", "PermitRootLogin yes",
                                                          "KbdInteractiveAuthentication yes",
                                                          "PasswordAuthentication no"}, true, false, "Password:", true},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = work_ + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_EQ(chdir(run.c_str()), 0);
        SshdPeer sshd;
        if (c.password && !sshd.give_user_password(user, c.secret)) {
            skipped += std::string(c.name) + ": " + sshd.why() + "\n";
            continue;
        }
        std::string identity = run + "/no_such_key";
        if (c.key) {
            identity = make_temp_dir() + "/locked_key";
            int status = 0;
            run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '" + std::string(c.secret) + "' -f " + identity +
                            " 2>&1",
                        &status);
            ASSERT_EQ(status, 0);
        }
        ASSERT_TRUE(sshd.start("rsa", c.sshd_lines)) << sshd.why();
        if (c.key)
            sshd.authorize(identity + ".pub");
        write_ssh_config(sshd, "", identity);
        const std::string byte_trace = run + "/bytes.trace";
        ScopedEnv keep_trace_variable(TRACE_FILE_VARIABLE);
        setenv(TRACE_FILE_VARIABLE, byte_trace.c_str(), 1);

        change_term_mode(TM_LOCAL_ECHO, c.local_echo);
        ASSERT_EQ(switch_trace(true), 1);
        ASSERT_EQ(record_toggle(nullptr), 1);
        erase_buffer();
        move_cursor(1, 1);
        set_session_param(session, CP_TELNET_PORT, sshd.port());
        set_session_string(session, CS_SSH_USERNAME, user.c_str());
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return screen().find(c.question) != std::string::npos; }, 15000))
            << screen() << sshd.log();
        type(c.secret);
        ASSERT_TRUE(tick_until([&] { return sshd.log().find("Accepted ") != std::string::npos; }, 15000))
            << screen() << sshd.log();
        // The shell's prompt comes after the session's start: what is typed now goes to the host.
        ASSERT_TRUE(tick_until([&] { return screen().find("bash-") != std::string::npos; }, 15000))
            << screen();
        // Typed until the remote shell runs it: the shell may start after the first line came.
        const std::string mark = run + "/shell_ran";
        for (int attempt = 0; attempt < 3 && access(mark.c_str(), F_OK) != 0; ++attempt) {
            type("echo typed-in-session; touch " + mark);
            tick_until([&] { return access(mark.c_str(), F_OK) == 0; }, 5000);
        }
        ASSERT_EQ(access(mark.c_str(), F_OK), 0) << screen();
        unlink(mark.c_str());
        ASSERT_TRUE(tick_until([&] { return screen().find("\ntyped-in-session") != std::string::npos; }, 5000))
            << screen();
        session_disconnect(session);
        ticks(5);
        switch_trace(false);
        const std::string script = run + "/recorded.msl";
        ASSERT_EQ(record_toggle(script.c_str()), 1);

        std::vector<std::string> files;
        files_under(run, &files);
        files_under(ssh_dir_, &files);
        // Each file that records typed input is there and holds what was typed in the session.
        for (const std::string& recorder : {std::string(TRACE_FILE_NAME), std::string(CAPTURE_FILE_NAME),
                                            std::string(TCPIP_LOG_FILE_NAME), std::string("bytes.trace"),
                                            std::string("recorded.msl")}) {
            const std::string path = run + "/" + recorder;
            ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
            EXPECT_TRUE(holds(slurp(path), "typed-in-session")) << recorder;
        }
        for (const std::string& file : files)
            EXPECT_FALSE(holds(slurp(file), c.secret)) << file << ":\n" << slurp(file);
        EXPECT_NE(slurp(script).find(RECORD_HIDDEN_INPUT_NOTE), std::string::npos) << slurp(script);
        remove_tree(run);
        if (c.key)
            remove_tree(identity.substr(0, identity.rfind('/')));
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

}  // namespace
