// The whole client against Debian's sshd as the emulator runs it: the argument vector of the
// connection core, the login-name prompt, the mark before the first session byte, the remote
// shell on a pseudo-terminal, the escape character on the user's input, the ends of a session
// and the exit status.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.h"
#include "transport_support.h"

namespace {

const char* const PASSWORD = "Melvoro-Session-17";

// What the client's closing and escape lines look like with '~' as the escape character.
const char* const HELP_TEXT =
    "~?\r\nSupported escape sequences:\r\n"
    "  ~.  - terminate connection (and any multiplexed sessions)\r\n"
    "  ~B  - send a BREAK to the remote system\r\n"
    "  ~C  - open a command line\r\n"
    "  ~R  - Request rekey (SSH protocol 2 only)\r\n"
    "  ~^Z - suspend ssh\r\n"
    "  ~#  - list forwarded connections\r\n"
    "  ~&  - background ssh (when waiting for connections to terminate)\r\n"
    "  ~?  - this message\r\n"
    "  ~~  - send the escape character by typing it twice\r\n"
    "(Note that escapes are only recognized immediately after newline.)\r\n";

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        known_hosts_ = dir_ + "/known_hosts";
        config_ = dir_ + "/config";
        setenv("TERM", "vt100", 1);
        unsetenv("COLUMNS");
        unsetenv("LINES");
    }
    void TearDown() override { remove_tree(dir_); }

    // The configuration the tests pass with -F: private known hosts and the given key.
    void write_config(const std::string& identity, const std::vector<std::string>& extra = {}) {
        std::string text = "UserKnownHostsFile " + known_hosts_ +
                           "\nGlobalKnownHostsFile /dev/null\nUserKnownHostsFile2 /dev/null/none\n"
                           "GlobalKnownHostsFile2 /dev/null/none\nIdentityFile " +
                           (identity.empty() ? dir_ + "/no_such_key" : identity) + "\n";
        for (const std::string& line : extra)
            text += line + "\n";
        spit(config_, text);
        chmod(config_.c_str(), 0600);
    }
    void trust(SshdPeer& sshd) {
        spit(known_hosts_, "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + slurp(sshd.host_public_key()));
    }
    // The connection core's vector (with -F for a private configuration) after `program`.
    std::vector<std::string> emulator_vector(SshdPeer& sshd, const std::vector<std::string>& program,
                                             const std::vector<std::string>& cipher = {}) {
        std::vector<std::string> argv = program;
        for (const std::string& word : {std::string("ssh"), std::string("-F"), config_, std::string("-2")})
            argv.push_back(word);
        argv.insert(argv.end(), cipher.begin(), cipher.end());
        for (const std::string& word : {std::string("-p"), std::to_string(sshd.port()), std::string("-t"),
                                        std::string("-t"), std::string("127.0.0.1")})
            argv.push_back(word);
        return argv;
    }
    // Logs in with the key (the host already trusted) and waits for the remote shell.
    bool open_shell(ClientHarness& client, SshdPeer& sshd, const std::vector<std::string>& cipher = {}) {
        if (!client.start(emulator_vector(sshd, {SSH_CLIENT_DRIVER}, cipher)))
            return false;
        if (!client.expect("login as (" + test_user() + "): "))
            return false;
        client.answer("\r");
        if (!client.expect("\x02"))
            return false;
        client.answer("echo READY-$((40+2))\r");
        return client.expect("READY-42");
    }
    std::string start_sshd_with_key(SshdPeer& sshd, const std::vector<std::string>& extra = {}) {
        if (!sshd.start("rsa", extra))
            return "";
        trust(sshd);
        const std::string key = sshd.user_key();
        write_config(key);
        return key;
    }

    std::string dir_;
    std::string known_hosts_;
    std::string config_;
};

// The login with a password as a user meets it behind the emulator, through the pipe harness
// and once through the program's own binary with its hidden argument.
TEST_F(SessionTest, TheEmulatorsVectorLogsInAndRunsTheShellOnAVt100) {
    const std::vector<std::vector<std::string>> programs = {
        {SSH_CLIENT_DRIVER}, {MELVORO_PROGRAM, "-melvoro-ssh-client-child"}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.front());
        SshdPeer sshd;
        if (!sshd.give_user_password(test_user(), PASSWORD))
            GTEST_SKIP() << sshd.why();
        ASSERT_TRUE(sshd.start("rsa", {"PermitRootLogin yes", "PasswordAuthentication yes",
                                       "KbdInteractiveAuthentication no"}))
            << sshd.why();
        write_config("");
        unlink(known_hosts_.c_str());
        ClientHarness client;
        ASSERT_TRUE(client.start(emulator_vector(sshd, program, {"-c", "3des"})));
        const std::string prompt = "login as (" + test_user() + "): ";
        ASSERT_TRUE(client.expect(prompt)) << client.output();
        client.answer("\r");
        ASSERT_TRUE(client.expect("(yes/no)? ")) << client.output();
        client.answer("yes\r");
        ASSERT_TRUE(client.expect("password: ")) << client.output();
        client.answer(std::string(PASSWORD) + "\r");
        ASSERT_TRUE(client.expect("\x02")) << client.output();
        client.answer("echo T=$TERM; stty size\r");
        ASSERT_TRUE(client.expect("T=vt100\r\n24 80\r\n")) << client.output();
        client.answer("exit 3\r");
        EXPECT_EQ(client.wait_exit(), 3) << client.output();

        const std::string& out = client.output();
        const size_t marker = out.find("#127.0.0.1#");
        const size_t login = out.find(prompt);
        const size_t question = out.find("The authenticity of host");
        ASSERT_NE(marker, std::string::npos) << out;
        EXPECT_LT(marker, login) << out;
        EXPECT_LT(login, question) << out;
        EXPECT_EQ(count_of(out, prompt), 1u) << out;
        EXPECT_EQ(count_of(out, "\x02"), 1u) << out;
        EXPECT_LT(out.find("password: "), out.find('\x02')) << out;
        EXPECT_EQ(out.find(PASSWORD), std::string::npos) << out;
        EXPECT_EQ(count_of(out, "Connection to 127.0.0.1 closed.\r\n"), 1u) << out;
        EXPECT_TRUE(sshd.log_has("Accepted password for " + test_user())) << sshd.log();
        EXPECT_TRUE(sshd.log_has("req pty-req")) << sshd.log();
        EXPECT_TRUE(sshd.log_has("req shell")) << sshd.log();
        EXPECT_TRUE(sshd.log_has("cipher: aes128-ctr")) << sshd.log();
    }
}

// The usual setup: the agent holds the key of an identity file. Logged in by that key or, when
// the server does not take it, by password, the session runs its shell.
TEST_F(SessionTest, AnAgentHoldingAnIdentityFilesKeyLeavesTheSessionRunning) {
    ScopedEnv keep_socket("SSH_AUTH_SOCK");
    RealAgent agent;
    ASSERT_TRUE(agent.start(dir_ + "/agent.sock"));
    setenv("SSH_AUTH_SOCK", (dir_ + "/agent.sock").c_str(), 1);
    const std::string key = dir_ + "/id_rsa";
    run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + key + " 2>&1");
    ASSERT_TRUE(agent.add(key));
    for (const bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "key" : "password");
        SshdPeer sshd;
        if (!sshd.give_user_password(test_user(), PASSWORD))
            GTEST_SKIP() << sshd.why();
        ASSERT_TRUE(sshd.start("rsa", {"PermitRootLogin yes", "PasswordAuthentication yes",
                                       "KbdInteractiveAuthentication no"}))
            << sshd.why();
        trust(sshd);
        if (by_key)
            sshd.authorize(key + ".pub");
        write_config(key);
        ClientHarness client;
        ASSERT_TRUE(client.start(emulator_vector(sshd, {SSH_CLIENT_DRIVER})));
        ASSERT_TRUE(client.expect("login as (" + test_user() + "): ")) << client.output();
        client.answer("\r");
        if (!by_key) {
            ASSERT_TRUE(client.expect("password: ", 20000)) << client.output();
            client.answer(std::string(PASSWORD) + "\r");
        }
        ASSERT_TRUE(client.expect("\x02", 20000)) << client.output();
        client.answer("echo AGENT-$((40+2))\r");
        EXPECT_TRUE(client.expect("AGENT-42", 30000)) << client.output();
        client.answer("exit 9\r");
        EXPECT_EQ(client.wait_exit(30000), 9) << client.output();
        EXPECT_TRUE(sshd.log_has(by_key ? "Accepted publickey" : "Accepted password")) << sshd.log();
        EXPECT_EQ(client.output().find("AddressSanitizer"), std::string::npos) << client.output();
    }
}

// A terminal whose Enter sends CR LF: each question takes one answer and the LF of the Enter
// before it does not answer the next one.
TEST_F(SessionTest, AnEnterOfCrLfAnswersEachQuestionOnce) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    unlink(known_hosts_.c_str());
    ClientHarness client;
    ASSERT_TRUE(client.start(emulator_vector(sshd, {SSH_CLIENT_DRIVER})));
    ASSERT_TRUE(client.expect("login as (" + test_user() + "): ")) << client.output();
    client.answer("\r\n");
    ASSERT_TRUE(client.expect("(yes/no)? ")) << client.output();
    client.answer("yes\r\n");
    ASSERT_TRUE(client.expect("\x02")) << client.output();
    client.answer("exit 2\r");
    EXPECT_EQ(client.wait_exit(), 2) << client.output();
    EXPECT_EQ(client.output().find("Please type"), std::string::npos) << client.output();
    EXPECT_NE(slurp(known_hosts_).find("[127.0.0.1]:" + std::to_string(sshd.port())), std::string::npos);
}

TEST_F(SessionTest, TheConfigurationChoosesTheVariablesSentToTheServer) {
    ScopedEnv keep_lang("LANG");
    ScopedEnv keep_mark("LC_MELVORO_MARK");
    setenv("LANG", "C", 1);
    setenv("LC_MELVORO_MARK", "sent-42", 1);
    struct Case {
        std::vector<std::string> client_lines;
        const char* shown;
    };
    const Case cases[] = {
        {{"SendEnv LANG LC_*"}, "[sent-42][C]"},
        {{"SendEnv LC_MELVORO_*"}, "[sent-42][]"},
        {{}, "[][]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        SshdPeer sshd;
        ASSERT_FALSE(start_sshd_with_key(sshd, {"AcceptEnv LANG LC_*"}).empty()) << sshd.why();
        write_config(sshd.user_key(), c.client_lines);
        ClientHarness client;
        ASSERT_TRUE(open_shell(client, sshd)) << client.output();
        client.answer("echo \"[$LC_MELVORO_MARK][$LANG]\"\r");
        EXPECT_TRUE(client.expect(std::string(c.shown) + "\r\n")) << client.output();
        client.answer("exit\r");
        EXPECT_EQ(client.wait_exit(), 0) << client.output();
    }
}

// Neither side of these tests depends on the home of the user who runs them: the client's home
// (taken from the user database) is the test process's own, and the remote shell starts in the
// server's own home without reading any start-up file, not even one put there.
TEST_F(SessionTest, NeitherSideUsesTheRealHome) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    for (const char* file : {"/.bashrc", "/.profile", "/.bash_profile", "/.bash_login"})
        ASSERT_TRUE(spit(sshd.remote_home() + file, "echo STARTUP-FILE-READ\n"));
    const char* local_home = std::getenv("HOME");
    ASSERT_NE(local_home, nullptr);
    write_config(sshd.user_key(), {"PermitLocalCommand yes", "LocalCommand echo LOCAL-HOME=%d"});
    ClientHarness client;
    ASSERT_TRUE(open_shell(client, sshd)) << client.output();
    client.answer("echo \"REMOTE-HOME=$HOME\"; pwd\r");
    EXPECT_TRUE(client.expect("REMOTE-HOME=" + sshd.remote_home() + "\r\n" + sshd.remote_home() + "\r\n"))
        << client.output();
    client.answer("exit\r");
    EXPECT_EQ(client.wait_exit(), 0) << client.output();
    EXPECT_NE(client.output().find("LOCAL-HOME=" + std::string(local_home)), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("STARTUP-FILE-READ"), std::string::npos) << client.output();
}

// On a real terminal (at 9600 baud here) the server's pseudo-terminal gets the terminal's size
// and the speed 38400.
TEST_F(SessionTest, ARealTerminalGivesItsSizeAndTheSpeed38400) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    ClientHarness client;
    ASSERT_TRUE(client.start_on_terminal(emulator_vector(sshd, {SSH_CLIENT_DRIVER}), 30, 100, B9600));
    ASSERT_TRUE(client.expect("login as (" + test_user() + "): ")) << client.output();
    client.answer("\r");
    ASSERT_TRUE(client.expect("\x02")) << client.output();
    client.answer("stty -a | head -n 1\r");
    EXPECT_TRUE(client.expect("speed 38400 baud; rows 30; columns 100;")) << client.output();
    client.answer("exit 7\r");
    EXPECT_EQ(client.wait_exit(), 7) << client.output();
    EXPECT_TRUE(sshd.log_has("req pty-req")) << sshd.log();
}

// On pipes the client learns the screen's new size from its parent: a record on the descriptor
// that MELVORO_SIZE_FD names, then SIGWINCH. The server's pseudo-terminal follows.
TEST_F(SessionTest, SizeChangesFromTheParentReachTheRemotePseudoTerminal) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    int size_pipe[2];
    ASSERT_EQ(pipe(size_pipe), 0);
    fcntl(size_pipe[1], F_SETFD, FD_CLOEXEC);
    ScopedEnv keep_fd("MELVORO_SIZE_FD");
    setenv("MELVORO_SIZE_FD", std::to_string(size_pipe[0]).c_str(), 1);
    ClientHarness client;
    const bool opened = open_shell(client, sshd);
    close(size_pipe[0]);
    ASSERT_TRUE(opened) << client.output();
    client.answer("stty size\r");
    ASSERT_TRUE(client.expect("24 80\r\n")) << client.output();
    struct Case {
        const char* record;
        const char* shown;
    };
    const Case cases[] = {{"132 24\n", "24 132\r\n"}, {"132 36\n", "36 132\r\n"}, {"80 25\n", "25 80\r\n"}};
    size_t changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(tell_size(client, sshd, size_pipe[1], c.record, ++changes)) << sshd.log();
        client.answer("stty size\r");
        EXPECT_TRUE(client.expect(c.shown)) << client.output();
    }
    close(size_pipe[1]);
    client.answer("exit\r");
    EXPECT_EQ(client.wait_exit(30000), 0) << client.output();
}

TEST_F(SessionTest, TheCipherSettingIsTheFirstPreference) {
    struct Case {
        std::vector<std::string> cipher;
        std::vector<std::string> sshd_lines;
        const char* chosen;
        const char* client_says;
    };
    const Case cases[] = {
        {{"-c", "3des"}, {"Ciphers +3des-cbc"}, "cipher: 3des-cbc", ""},
        {{"-c", "3des"}, {}, "cipher: aes128-ctr", ""},
        {{"-c", "aes"}, {"Ciphers aes256-cbc,aes128-ctr"}, "cipher: aes128-ctr", ""},
        {{"-c", "aes"}, {"Ciphers aes256-cbc"}, "cipher: aes256-cbc", ""},
        {{"-c", "des"}, {}, "cipher: aes128-ctr", "No valid ciphers for protocol version 2 given, using defaults."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher.back() + " " + (c.sshd_lines.empty() ? "" : c.sshd_lines.front()));
        SshdPeer sshd;
        ASSERT_FALSE(start_sshd_with_key(sshd, c.sshd_lines).empty()) << sshd.why();
        ClientHarness client;
        ASSERT_TRUE(open_shell(client, sshd, c.cipher)) << client.output();
        client.answer("exit\r");
        EXPECT_EQ(client.wait_exit(), 0) << client.output();
        EXPECT_TRUE(sshd.log_has(c.chosen)) << sshd.log();
        EXPECT_NE(client.output().find(c.client_says), std::string::npos) << client.output();
    }
}

TEST_F(SessionTest, EscapeSequencesActOnlyAfterALineEnd) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    ClientHarness client;
    ASSERT_TRUE(open_shell(client, sshd)) << client.output();
    // Not after another character: the shell gets "a~." as typed.
    client.answer("echo a~.b | tr a-z A-Z\r");
    ASSERT_TRUE(client.expect("A~.B\r\n")) << client.output();
    // Doubled after a line end: one escape character; with a byte of no meaning: both. Each
    // line for "read" is typed once the command runs (it says so first): typed ahead, the line
    // could go to the shell's line editor instead.
    for (const auto& [typed, read] : {std::pair<std::string, std::string>{"~~x\r", "[~x]"}, {"~ay\r", "[~ay]"}}) {
        const size_t from = client.output().size();
        client.answer("echo READING-$((1+1)); read v; echo \"[$v]\"\r");
        ASSERT_TRUE(client.expect_after("READING-2\r\n", from)) << client.output();
        client.answer(typed);
        ASSERT_TRUE(client.expect_after(read, from)) << client.output();
    }
    // The help text.
    client.answer("~?");
    ASSERT_TRUE(client.expect(HELP_TEXT)) << client.output();
    // A break reaches the server as a request.
    client.answer("~B");
    EXPECT_TRUE(client.expect("~B\r\n")) << client.output();
    EXPECT_TRUE(sshd.log_has("req break")) << sshd.log();
    // The command line: an unknown command.
    client.answer("~C");
    ASSERT_TRUE(client.expect("ssh> ")) << client.output();
    client.answer("x\r");
    EXPECT_TRUE(client.expect("Invalid command.\r\n")) << client.output();
    // Suspending or backgrounding would leave the emulator with a frozen or orphaned client.
    client.answer("\r~\x1a");
    EXPECT_TRUE(client.expect("~^Z escape not available when input is not a terminal\r\n")) << client.output();
    client.answer("\r~&");
    EXPECT_TRUE(client.expect("~& escape not available when input is not a terminal\r\n")) << client.output();
    // The session still works.
    client.answer("\recho STILL-$((1+1))\r");
    EXPECT_TRUE(client.expect("STILL-2")) << client.output();
    client.answer("exit 5\r");
    EXPECT_EQ(client.wait_exit(), 5) << client.output();
}

// The command line's -KR cancels a remote forward asked for in the configuration, and says why
// when there is none to cancel.
TEST_F(SessionTest, TheCommandLineCancelsARemoteForward) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    // The forward's target takes no connection: a channel the probes open ends at once.
    const int port = LoopbackServer::closed_port();
    const int target = LoopbackServer::closed_port();
    write_config(sshd.user_key(),
                 {"RemoteForward " + std::to_string(port) + " 127.0.0.1:" + std::to_string(target)});
    ClientHarness client;
    ASSERT_TRUE(open_shell(client, sshd)) << client.output();
    // The server listens for the forward.
    auto connects = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    };
    ASSERT_TRUE(sshd.log_has("tcpip-forward listen localhost port " + std::to_string(port))) << sshd.log();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!connects() && std::chrono::steady_clock::now() < end)
        client.expect(std::string("\x01no such text\x01"), 50);
    ASSERT_TRUE(connects()) << sshd.log();
    struct Case {
        std::string command;
        std::string says;
    };
    const Case cases[] = {
        {"-KR " + std::to_string(port + 1),
         "No remote forward of port " + std::to_string(port + 1) + " was asked for; nothing to cancel.\r\n"},
        {"-KR 127.0.0.2:" + std::to_string(port),
         "No remote forward of port " + std::to_string(port) + " on 127.0.0.2 was asked for; nothing to cancel.\r\n"},
        {"-KR " + std::to_string(port), "Canceled forwarding of remote port " + std::to_string(port) + ".\r\n"},
        {"-KR " + std::to_string(port),
         "No remote forward of port " + std::to_string(port) + " was asked for; nothing to cancel.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const size_t from = client.output().size();
        client.answer("\r~C");
        ASSERT_TRUE(client.expect_after("ssh> ", from)) << client.output();
        client.answer(c.command + "\r");
        EXPECT_TRUE(client.expect_after(c.says, from)) << client.output();
    }
    EXPECT_TRUE(sshd.log_has("cancel-tcpip-forward")) << sshd.log();
    EXPECT_FALSE(connects());
    client.answer("\recho STILL-$((2+2))\r");
    EXPECT_TRUE(client.expect("STILL-4")) << client.output();
    client.answer("exit\r");
    EXPECT_EQ(client.wait_exit(30000), 0) << client.output();
}

// A remote forward asked for on the command line waits for the server's answer: a refusal is
// a warning, as for the configuration's RemoteForward, and the session goes on either way.
TEST_F(SessionTest, TheCommandLineSaysWhetherTheServerTookARemoteForward) {
    struct Case {
        const char* name;
        std::vector<std::string> sshd_lines;
        const char* says;  // followed by the port
    };
    const Case cases[] = {
        {"the server listens", {}, "Forwarding remote port "},
        {"the server refuses", {"AllowTcpForwarding local"}, "Warning: remote port forwarding failed for listen port "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshdPeer sshd;
        ASSERT_FALSE(start_sshd_with_key(sshd, c.sshd_lines).empty()) << sshd.why();
        ClientHarness client;
        ASSERT_TRUE(open_shell(client, sshd)) << client.output();
        const int port = LoopbackServer::closed_port();
        const size_t from = client.output().size();
        client.answer("\r~C");
        ASSERT_TRUE(client.expect_after("ssh> ", from)) << client.output();
        client.answer("-R " + std::to_string(port) + ":127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) +
                      "\r");
        EXPECT_TRUE(client.expect_after(c.says + std::to_string(port), from, 30000)) << client.output();
        EXPECT_EQ(client.output().find("Forwarding port.", from), std::string::npos) << client.output();
        client.answer("\recho STILL-$((2+2))\r");
        EXPECT_TRUE(client.expect("STILL-4")) << client.output();
        client.answer("exit\r");
        EXPECT_EQ(client.wait_exit(30000), 0) << client.output();
    }
}

TEST_F(SessionTest, TildeDotAsTheFirstInputEndsTheSession) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    ClientHarness client;
    ASSERT_TRUE(client.start(emulator_vector(sshd, {SSH_CLIENT_DRIVER})));
    ASSERT_TRUE(client.expect("login as (")) << client.output();
    client.answer("\r");
    ASSERT_TRUE(client.expect("\x02")) << client.output();
    client.answer("~.");
    EXPECT_EQ(client.wait_exit(), 255) << client.output();
    EXPECT_NE(client.output().find("~.\r\n"), std::string::npos) << client.output();
    EXPECT_NE(client.output().find("Connection to 127.0.0.1 closed.\r\n"), std::string::npos) << client.output();
}

TEST_F(SessionTest, ClosedInputSendsOneEofAndOutputGoesOnUntilTheServerCloses) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    ClientHarness client;
    ASSERT_TRUE(open_shell(client, sshd)) << client.output();
    client.answer("sleep 1; echo AFTER-$((6*7)); exit 4\r");
    client.close_input();
    EXPECT_EQ(client.wait_exit(), 4) << client.output();
    EXPECT_NE(client.output().find("AFTER-42"), std::string::npos) << client.output();
    EXPECT_EQ(count_of(sshd.log(), "channel 0: rcvd eof"), 1u) << sshd.log();
}

TEST_F(SessionTest, TheEndsOfASession) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    {
        SCOPED_TRACE("the server's side of the connection killed");
        ClientHarness client;
        ASSERT_TRUE(open_shell(client, sshd)) << client.output();
        client.answer("kill -9 $PPID\r");
        EXPECT_EQ(client.wait_exit(), 255) << client.output();
        const std::string& out = client.output();
        const size_t remote = out.find("Connection to 127.0.0.1 closed by remote host.\r\n");
        const size_t closed = out.find("Connection to 127.0.0.1 closed.\r\n");
        ASSERT_NE(remote, std::string::npos) << out;
        ASSERT_NE(closed, std::string::npos) << out;
        EXPECT_LT(remote, closed) << out;
    }
    {
        SCOPED_TRACE("SIGTERM");
        ClientHarness client;
        ASSERT_TRUE(open_shell(client, sshd)) << client.output();
        ASSERT_GT(client.pid(), 0);
        kill(client.pid(), SIGTERM);
        EXPECT_EQ(client.wait_exit(), 255) << client.output();
        EXPECT_NE(client.output().find("Killed by signal 15.\r\n"), std::string::npos) << client.output();
    }
}

TEST_F(SessionTest, AServerThatStopsAnsweringTimesOut) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd).empty()) << sshd.why();
    write_config(sshd.user_key(), {"ServerAliveInterval 1"});
    ClientHarness client;
    ASSERT_TRUE(open_shell(client, sshd)) << client.output();
    // The server is stopped once its process number has reached the test: stopped at once, it
    // could keep back the very line that names it.
    client.answer("echo \"SERVER=$PPID=STOPPING\"; read go; kill -STOP $PPID\r");
    ASSERT_TRUE(client.expect("=STOPPING\r\n")) << client.output();
    client.answer("\r");
    const auto stopped = std::chrono::steady_clock::now();
    const int status = client.wait_exit(120000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    // The stopped server process goes with the test.
    const std::string& out = client.output();
    const size_t at = out.rfind("SERVER=", out.find("=STOPPING\r\n"));
    const long server = at == std::string::npos ? 0 : std::strtol(out.c_str() + at + 7, nullptr, 10);
    if (server > 1)
        kill(static_cast<pid_t>(server), SIGKILL);
    EXPECT_EQ(status, 255) << out;
    EXPECT_NE(out.find("Timeout, server not responding.\r\n"), std::string::npos) << out;
    // Three unanswered keep-alives a second apart: a few seconds, however loaded the machine
    // (without them the client would wait on the silent connection for good).
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 60.0);
}

// Without a pseudo-terminal the session's first bytes may come on its error stream: the mark
// before the first session byte leads them, whichever stream they come on, so the window takes
// them as the host's (a "#" included).
TEST_F(SessionTest, TheMarkLeadsTheSessionsFirstBytesOnEitherStream) {
    struct Case {
        const char* name;
        const char* command;
        const char* first;
    };
    const Case cases[] = {
        {"error stream first", "ForceCommand echo 'e#1' >&2; sleep 0.2; echo 'o#2'", "e#1"},
        {"output first", "ForceCommand echo 'o#2'; sleep 0.2; echo 'e#1' >&2", "o#2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshdPeer sshd;
        ASSERT_FALSE(start_sshd_with_key(sshd, {"PermitTTY no", c.command}).empty()) << sshd.why();
        ClientHarness client;
        ASSERT_TRUE(client.start(emulator_vector(sshd, {SSH_CLIENT_DRIVER})));
        ASSERT_TRUE(client.expect("login as (")) << client.output();
        client.answer("\r");
        EXPECT_EQ(client.wait_exit(), 0) << client.output();
        const std::string& out = client.output();
        const size_t mark = out.find('\x02');
        ASSERT_NE(mark, std::string::npos) << out;
        EXPECT_EQ(count_of(out, "\x02"), 1u) << out;
        EXPECT_EQ(out.find(c.first), mark + 1) << out;
        EXPECT_GT(out.find(std::string(c.first) == "e#1" ? "o#2" : "e#1"), mark) << out;
    }
}

TEST_F(SessionTest, ARefusedPseudoTerminalStillRunsTheShell) {
    SshdPeer sshd;
    ASSERT_FALSE(start_sshd_with_key(sshd, {"PermitTTY no"}).empty()) << sshd.why();
    ClientHarness client;
    ASSERT_TRUE(client.start(emulator_vector(sshd, {SSH_CLIENT_DRIVER})));
    ASSERT_TRUE(client.expect("login as (")) << client.output();
    client.answer("\r");
    ASSERT_TRUE(client.expect("PTY allocation request failed on channel 0\r\n")) << client.output();
    client.answer("echo SHELL-$((2+3))\n");
    EXPECT_TRUE(client.expect("SHELL-5")) << client.output();
    client.answer("exit 6\n");
    EXPECT_EQ(client.wait_exit(), 6) << client.output();
}

}  // namespace
