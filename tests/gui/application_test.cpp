// The program as a process: the built melvoro started as a child with a fresh HOME, its own
// session-table key and its message boxes written to a file; every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/connection_core.h"
#include "comm/session_table.h"
#include "settings/message_box.h"
#include "gui/qt/application.h"
#include "support/ipc_objects.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int test_key() { return 0x4D590000 | (getpid() & 0xFFFF); }

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The program as a child process, its standard output and error collected.
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }

    // environment: "NAME=value" entries that replace or add to this process's; a "NAME" alone
    // removes the variable.
    bool start(std::vector<std::string> args, const std::vector<std::string>& environment) {
        args.insert(args.begin(), MELVORO_PROGRAM);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& own : environment)
                replaced |= own == name || own.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced)
                env.push_back(entry);
        }
        for (const std::string& own : environment)
            if (own.find('=') != std::string::npos)
                env.push_back(own);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
        fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
        return pid_ > 0;
    }

    pid_t pid() const { return pid_; }

    // The exit status (128 + signal number when a signal ended it), or -1 when it has not
    // ended in time.
    int wait(int timeout_ms) {
        int status = 0;
        const bool ended = wait_for(
            [&] {
                read_output();
                return waitpid(pid_, &status, WNOHANG) == pid_;
            },
            timeout_ms);
        if (!ended)
            return -1;
        pid_ = -1;
        read_output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    const std::string& output() {
        read_output();
        return text_;
    }

private:
    void read_output() {
        char buffer[4096];
        ssize_t n;
        while (output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, static_cast<std::size_t>(n));
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        key = test_key();
        remove_ipc(key);
        home = make_temp_dir();
        ASSERT_FALSE(home.empty());
        shm_set_session_table_key(key);
    }

    void TearDown() override {
        detach_session_table();
        shm_set_session_table_key(0);
        remove_ipc(key);
        remove_tree(home);
    }

    std::vector<std::string> environment() const {
        char key_text[32];
        std::snprintf(key_text, sizeof key_text, "%d", key);
        return {"HOME=" + home,
                std::string(TEST_SESSION_KEY_VARIABLE) + "=" + key_text,
                std::string(TEST_MESSAGE_LOG_VARIABLE) + "=" + home + "/messages.log",
                "MELVORO_CONFIG_DIR=",
                "QT_QPA_PLATFORM=offscreen"};
    }

    std::string configFile(const char* name) const {
        return home + "/MelvoroConfigFolder/" + name;
    }

    // Waits until the child holds its slot: its session instance has started.
    bool started(const Program& program) {
        return wait_for([&] { return shm_find_slot_by_pid(program.pid()) >= 0; }, 60000);
    }

    int key = 0;
    std::string home;
};

TEST_F(ApplicationTest, VersionQueryPrintsTheCodeAndTouchesNothing) {
    for (const char* option : {"-version-code", "-VERSION-Code"}) {
        SCOPED_TRACE(option);
        Program program;
        ASSERT_TRUE(program.start({option}, environment()));
        EXPECT_EQ(program.wait(30000), 0);
        EXPECT_EQ(program.output(), "05120400\n");
        EXPECT_FALSE(segment_exists(key));
        EXPECT_FALSE(lock_exists(key));
    }
}

TEST_F(ApplicationTest, SshChildRunsBeforeTheToolkitAndEndsWithAMessage) {
    std::vector<std::string> env = environment();
    // A toolkit started here would fail on this platform name before anything else.
    env.back() = "QT_QPA_PLATFORM=no-such-platform";
    // A port on 127.0.0.1 that is bound but not listening: the client's connect is refused.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    Program program;
    ASSERT_TRUE(program.start(
        {SSH_CHILD_ARGUMENT, "ssh", "-2", "-t", "-t", "-p", port, "127.0.0.1"}, env));
    EXPECT_EQ(program.wait(30000), 255);
    close(blocker);
    const std::string refused = "connect to host 127.0.0.1 port " + port + ": Connection refused";
    EXPECT_NE(program.output().find(refused), std::string::npos) << program.output();
    EXPECT_FALSE(segment_exists(key));
}

TEST_F(ApplicationTest, StartWithEverySlotTakenShowsTheRefusalAndExitsWithOne) {
    ASSERT_EQ(attach_session_table(), 1);
    for (int slot = 0; slot < SESSION_SLOT_COUNT; ++slot)
        ASSERT_EQ(shm_claim_slot(getpid(), slot, 0), slot);
    Program program;
    ASSERT_TRUE(program.start({}, environment()));
    EXPECT_EQ(program.wait(60000), 1) << program.output();
    EXPECT_EQ(slurp(home + "/messages.log"),
              "Maximum sessions exceeded !!!\\n\\nClosing Melvoro\n");
}

struct SignalCase {
    const char* name;
    int signo;
};

class CloseSignalTest : public ApplicationTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(CloseSignalTest, LastInstanceShutsDownWritesTheGeometryFileAndRemovesTheTable) {
    ASSERT_EQ(attach_session_table(), 1);
    Program program;
    ASSERT_TRUE(program.start({"-x", "10", "-y", "30", "-width", "640", "-height", "480"},
                              environment()));
    ASSERT_TRUE(started(program)) << program.output();
    detach_session_table();
    // The old probe for a live instance leaves it alone.
    kill(program.pid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(program.running());

    kill(program.pid(), GetParam().signo);
    EXPECT_EQ(program.wait(60000), 0) << program.output();
    EXPECT_EQ(slurp(configFile("mv.cfg")).rfind("window geometry ", 0), 0u)
        << slurp(configFile("mv.cfg"));
    EXPECT_FALSE(segment_exists(key));
    EXPECT_FALSE(lock_exists(key));
    EXPECT_EQ(slurp(home + "/messages.log"), "") << "no question";
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignalTest,
                         testing::Values(SignalCase{"Terminate", SIGTERM},
                                         SignalCase{"Quit", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return info.param.name;
                         });

// A script that runs on (here the start-up file mv.cfg) gives the window its turns, so that
// SIGTERM ends the program while it runs: a loop through a label back to itself, and a recursion
// whose every level calls itself twice, where the nesting limit only turns each branch into a
// caught error.
struct RunawayScript {
    const char* name;
    const char* script;
};

class TerminateDuringARunawayScriptTest : public ApplicationTest,
                                          public testing::WithParamInterface<RunawayScript> {};

TEST_P(TerminateDuringARunawayScriptTest, EndsTheProgram) {
    const std::string marker = home + "/looping";
    ASSERT_EQ(mkdir((home + "/MelvoroConfigFolder").c_str(), 0700), 0);
    std::ofstream(configFile("mv.cfg"))
        << "f = [open " << marker << " w]\nclose $f\n" << GetParam().script;
    Program program;
    ASSERT_TRUE(program.start({}, environment()));
    ASSERT_TRUE(wait_for([&] { return access(marker.c_str(), F_OK) == 0; }, 60000))
        << program.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(program.running()) << "the script runs on";
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(60000), 0) << program.output();
    EXPECT_FALSE(segment_exists(key));
}

INSTANTIATE_TEST_SUITE_P(Scripts, TerminateDuringARunawayScriptTest,
                         testing::Values(RunawayScript{"LabelLoop",
                                                       "n = 0\n$top:\nincr n\ngoto top\n"},
                                         RunawayScript{"Recursion",
                                                       "proc r {} { catch r; catch r }\nr\n"}),
                         [](const testing::TestParamInfo<RunawayScript>& info) {
                             return info.param.name;
                         });

// A message box that is open when the signal comes is cancelled: the program ends as it does
// without one. Boxes are shown for real, and each one's text is logged as it opens.
class SignalUnderMessageBoxTest : public CloseSignalTest {
protected:
    std::vector<std::string> boxEnvironment() const {
        std::vector<std::string> env = environment();
        for (std::string& entry : env) {
            if (entry.rfind(std::string(TEST_MESSAGE_LOG_VARIABLE) + "=", 0) == 0)
                entry = std::string(TEST_OPEN_MESSAGE_LOG_VARIABLE) + "=" + openLog();
            else if (entry.rfind("MELVORO_CONFIG_DIR=", 0) == 0)
                entry = "MELVORO_CONFIG_DIR=" + home + "/config";
        }
        return env;
    }

    std::string openLog() const { return home + "/open-messages.log"; }

    // A configuration that connects at start by telnet to 127.0.0.1 on the port and closes
    // without asking (or, with ask, with the default question before a connected session
    // closes).
    void writeConfig(int port, bool ask = false) const {
        ASSERT_EQ(mkdir((home + "/config").c_str(), 0700), 0);
        std::ofstream(home + "/config/mvdef.mvs")
            << "[Terminal Settings]\nFile-Open-Connection-Type=Auto-Connect\n"
            << (ask ? "" : "On-Exit-Confirm-Disconnect-Session=Close\n");
        std::ofstream(home + "/config/mvdef.mvc")
            << "[Test Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = " << port
            << "\n";
    }

    // Sends the signal once a box with the text has opened; answers the exit status.
    int signalUnderBox(Program& program, const std::string& text) {
        const bool shown = wait_for(
            [&] { return slurp(openLog()).find(text) != std::string::npos; }, 60000);
        EXPECT_TRUE(shown) << program.output();
        if (!shown)
            return -1;
        EXPECT_TRUE(program.running());
        kill(program.pid(), GetParam().signo);
        return program.wait(30000);
    }
};

TEST_P(SignalUnderMessageBoxTest, ConnectErrorBoxIsCancelledAndTheSessionCloses) {
    // A port on 127.0.0.1 that is bound but not listening: the connect is refused.
    const int refuser = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(refuser, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(refuser, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(refuser, reinterpret_cast<sockaddr*>(&address), &length), 0);
    writeConfig(ntohs(address.sin_port));

    Program program;
    ASSERT_TRUE(program.start({}, boxEnvironment()));
    EXPECT_EQ(signalUnderBox(program, "Unable to connect"), 0) << program.output();
    close(refuser);
    EXPECT_FALSE(segment_exists(key));
    EXPECT_FALSE(lock_exists(key));
}

// A connected session would have the close ask whether to disconnect; nobody may be there to
// answer a signal, so it asks nothing and the program ends as after a confirmed exit.
TEST_P(SignalUnderMessageBoxTest, ConnectedSessionEndsWithoutTheExitQuestion) {
    LoopbackServer host;
    ASSERT_GT(host.port(), 0);
    writeConfig(host.port(), true);
    Program program;
    ASSERT_TRUE(program.start({}, boxEnvironment()));
    ASSERT_TRUE(host.accept_peer(60000)) << program.output();
    // The client answers a telnet option once its session takes in host data.
    ASSERT_TRUE(host.send_text("\xff\xfd\x18"));
    std::string answer;
    const bool answered = wait_for(
        [&] {
            answer += host.receive(1, 100);
            return answer.find("\xff\xfb\x18") != std::string::npos;
        },
        60000);
    ASSERT_TRUE(answered) << program.output();
    kill(program.pid(), GetParam().signo);
    EXPECT_EQ(program.wait(30000), 0) << program.output();
    EXPECT_EQ(slurp(openLog()), "") << "no question";
    EXPECT_FALSE(segment_exists(key));
}

TEST_P(SignalUnderMessageBoxTest, RefusalAtStartIsCancelledAndTheStartFails) {
    ASSERT_EQ(attach_session_table(), 1);
    for (int slot = 0; slot < SESSION_SLOT_COUNT; ++slot)
        ASSERT_EQ(shm_claim_slot(getpid(), slot, 0), slot);
    Program program;
    ASSERT_TRUE(program.start({}, boxEnvironment()));
    EXPECT_EQ(signalUnderBox(program, "Maximum sessions exceeded"), 1) << program.output();
    EXPECT_EQ(shm_find_slot_by_pid(getpid()), 0) << "the slots of others stay";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalUnderMessageBoxTest,
                         testing::Values(SignalCase{"Terminate", SIGTERM},
                                         SignalCase{"Quit", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return info.param.name;
                         });

// A display number that no X server serves here: neither its socket file nor its abstract
// socket exists.
std::string unusedDisplay() {
    const std::string sockets = slurp("/proc/net/unix");
    for (int n = 97; n < 400; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(socket.c_str(), F_OK) != 0 && sockets.find(socket + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
    return "";
}

TEST_F(ApplicationTest, StartWithoutAReachableDisplayNamesItAndExitsWithOne) {
    const std::string display = unusedDisplay();
    ASSERT_FALSE(display.empty());
    const struct {
        std::vector<std::string> environment;
        std::string line;
    } cases[] = {
        {{"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"},
         "melvoro: no display: DISPLAY is not set\n"},
        {{"DISPLAY=", "QT_QPA_PLATFORM=xcb"}, "melvoro: no display: DISPLAY is not set\n"},
        {{"DISPLAY=" + display, "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"},
         "melvoro: cannot open the display \"" + display + "\"\n"},
        {{"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"},
         "melvoro: cannot open the display \"" + display + "\"\n"},
        // A platform that cannot be loaded at all: the toolkit's own reason is shown.
        {{"QT_QPA_PLATFORM=no-such-platform"}, "melvoro: This application failed to start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> env = environment();
        env.pop_back();  // the offscreen platform
        env.insert(env.end(), c.environment.begin(), c.environment.end());
        Program program;
        ASSERT_TRUE(program.start({}, env));
        EXPECT_EQ(program.wait(30000), 1) << program.output();
        EXPECT_NE(program.output().find(c.line), std::string::npos) << program.output();
        EXPECT_FALSE(segment_exists(key));
    }
}

TEST_F(ApplicationTest, InstanceThatIsNotTheLastFreesItsSlotOnly) {
    ASSERT_EQ(attach_session_table(), 1);
    ASSERT_GE(shm_claim_slot(getpid(), -1, 0), 0);
    Program program;
    ASSERT_TRUE(program.start({}, environment()));
    ASSERT_TRUE(started(program)) << program.output();
    const pid_t child = program.pid();
    kill(child, SIGTERM);
    EXPECT_EQ(program.wait(60000), 0) << program.output();
    EXPECT_EQ(shm_find_slot_by_pid(child), -1);
    EXPECT_NE(shm_find_slot_by_pid(getpid()), -1);
    EXPECT_TRUE(segment_exists(key));
    EXPECT_EQ(access(configFile("mv.cfg").c_str(), F_OK), -1) << "another instance lives";
}

// The connection core starts this program as its SSH client. The peer on 127.0.0.1 gives a
// server's identification, takes the client's and hangs up: the link speaks SSH from its first
// byte, so nothing of the session goes in clear text, and the connect that never finishes ends
// in one message.
class SshThroughProgramTest : public SessionTest {
protected:
    void TearDown() override {
        set_ssh_child_program(nullptr);
        SessionTest::TearDown();
    }
};

TEST_F(SshThroughProgramTest, ConnectFailsWithAMessage) {
    LoopbackServer server;
    ASSERT_GT(server.port(), 0);
    set_ssh_child_program(MELVORO_PROGRAM);
    set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
    set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSH);
    set_session_param(session, CP_TELNET_PORT, server.port());
    set_session_string(session, CS_HOST_NAME, "127.0.0.1");
    // With a user name the client asks nothing before it connects.
    set_session_string(session, CS_SSH_USERNAME, "user");
    bridge.answers = {IDOK};
    ASSERT_EQ(session_connect(session, 0), 1);

    ASSERT_TRUE(tick_until([&] { return server.accept_peer(0); }, 5000)) << screen();
    // The client answers the server's identification with its own.
    ASSERT_TRUE(server.send_text("SSH-2.0-Peer\r\n"));
    std::string first_line;
    const auto line_read = [&] {
        first_line += server.receive(1, 20);
        return first_line.find('\n') != std::string::npos;
    };
    ASSERT_TRUE(tick_until(line_read, 5000)) << first_line << "\n" << screen();
    server.close_peer();
    EXPECT_EQ(first_line.rfind("SSH-2.0-", 0), 0u) << first_line;

    EXPECT_TRUE(tick_until([&] { return !is_session_connected(session); }, 5000));
    ticks(20);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0].rfind("Unable to connect to host \"127.0.0.1\"", 0), 0u)
        << bridge.messages[0];
}

}  // namespace
