// A send whose receiver quits mid-file, against the real programs over a telnet session with a
// shell behind them: lrzsz's rz and rb, and C-Kermit. The file is a list of commands, each of
// which makes a file of its own in a private folder, alone or inside shell syntax. The receiver
// is stopped with SIGINT (it sends its cancel and gives the terminal back to the shell) or
// SIGKILL (it sends nothing and leaves the terminal raw). Whatever the sender still had on its
// way reaches the shell; the folder shows how much of it ran: with ZMODEM, whose data comes with
// every control byte escaped, none before the user's next key; with the others never more than
// the window the sender keeps unacknowledged.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/kermit_host.h"
#include "transfer/telnet_shell_fixture.h"
#include "transfer/zmodem.h"

namespace receiver_quits {

constexpr int kLines = 20000;
// The receiver is stopped once this much of the file is in its file on the host.
constexpr long kStopAt = 48 * 1024;
constexpr int kMostLinesForTheShell = 400;
// The lines of the file: a command alone, and inside syntax that runs it wherever a line cut
// by the receiver's end begins.
const char* const kLineForms[] = {"touch t/%06d", "x;touch t/%06d;x", "$(touch t/%06d)"};
const char* const kShellLineNotice = "The host's command line may hold the rest of the data";

// The file of lines of the form; the bytes of one line with its line end.
std::string line_file(const char* form, int* line_bytes) {
    std::string text;
    char line[32];
    for (int i = 0; i < kLines; ++i) {
        *line_bytes = std::snprintf(line, sizeof line, form, i) + 1;
        text += line;
        text += '\n';
    }
    return text;
}

// The numbers of the files the shell made in folder (names that are not a number count as -1).
std::vector<int> made_files(const std::string& folder) {
    std::vector<int> out;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        char* end = nullptr;
        const long n = std::strtol(name.c_str(), &end, 10);
        // A line cut by the receiver's end can run on into what follows it; such a name is a
        // line that reached the shell but shows no place in the file.
        const bool number = name.size() == 6 && end && *end == 0 && n < kLines;
        if (!number)
            std::printf("  a cut line made \"%s\"\n", name.c_str());
        out.push_back(number ? static_cast<int>(n) : -1);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// The terminal of a process on the host: its standard input, opened without taking it over.
int open_terminal_of(int pid) {
    return ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                  O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// The receiver has taken its terminal (echo and line editing off): what is sent now is its.
bool has_taken_its_terminal(int pid) {
    const int fd = open_terminal_of(pid);
    termios t{};
    const bool raw = fd >= 0 && tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
    if (fd >= 0)
        ::close(fd);
    return raw;
}

// The shell waits for input with nothing left to read on its terminal and no command running.
bool shell_is_idle(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = slurp(proc + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S')
        return false;
    if (!slurp(proc + "/task/" + std::to_string(pid) + "/children").empty())
        return false;
    const int fd = open_terminal_of(pid);
    int waiting = -1;
    if (fd >= 0) {
        ::ioctl(fd, FIONREAD, &waiting);
        ::close(fd);
    }
    return waiting == 0;
}

// The parent of a process.
int parent_of(int pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos ? -1 : std::atoi(stat.c_str() + paren + 4);
}

long file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The receiver's process, once the host has named it, and the signal it gets once enough of
// the file has arrived there.
std::string pid_file;
std::string received_file;
int stop_signal = 0;
bool stopped = false;

void stop_receiver_when_due() {
    if (stopped || file_size(received_file) < kStopAt)
        return;
    const int pid = std::atoi(slurp(pid_file).c_str());
    if (pid > 1) {
        ::kill(pid, stop_signal);
        stopped = true;
    }
}

struct Road {
    const char* shell;     // sh or bash
    const char* name;
    int protocol;
    const char* receiver;  // typed at the prompt; the receiver's file is named lines.txt
    // The most bytes of file data the sender has unacknowledged, of which lines may run; 0:
    // the data comes escaped, no line of it runs, and the road is tried with every form of line.
    int window;
};

const Road kRoads[] = {
    {"sh", "zmodem", TRANSFER_ZMODEM, "rz -b -y", 0},
    {"bash", "zmodem", TRANSFER_ZMODEM, "rz -b -y", 0},
    {"sh", "ymodem", TRANSFER_YMODEM, "rb -b -y", 1024},
    {"bash", "ymodem", TRANSFER_YMODEM, "rb -b -y", 1024},
    {"sh", "kermit", TRANSFER_KERMIT, "kermit -Y -i -r", 1024},
    {"bash", "kermit", TRANSFER_KERMIT, "kermit -Y -i -r", 1024},
};

// A telnet host whose login runs an interactive shell (sh or bash) in "there", and a receiver
// started at the shell's prompt.
class ShellReceiverTest : public TelnetShellTest {
protected:
    using TelnetShellTest::TelnetShellTest;

    // Starts the host; *port is where it listens.
    void start_shell_host(const std::string& shell_name, int* port) {
        *port = start_shell_login(shell_name);
        ASSERT_GT(*port, 0) << server.output();
    }

    // Connects, types the receiver's command at the prompt to run it in folder (its process id
    // goes to pid_file there), and waits until it has taken its terminal. *shell_pid is the
    // shell's process.
    void start_receiver(int port, const std::string& folder, const std::string& receiver,
                        int* shell_pid) {
        use_telnet(port);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return screen().find('$') != std::string::npos; }, 5000))
            << screen();
        const std::string command =
            "cd '" + folder + "' && sh -c 'echo $$ >pid; exec " + receiver + "'\r";
        ASSERT_GT(session_write_string(session, command.c_str(), 0), 0);
        int pid = 0;
        ASSERT_TRUE(tick_until(
            [&] {
                pid = std::atoi(slurp(pid_file).c_str());
                return pid > 1 && has_taken_its_terminal(pid);
            },
            10000))
            << screen();
        *shell_pid = parent_of(pid);
        ASSERT_GT(*shell_pid, 1);
    }

    // Whatever reached the shell has run once it waits for input with none left on its
    // terminal, and stays so a while (the server may still be passing the last of it on). bash's
    // line editor takes long over the hundreds of kilobytes of one line that a killed receiver
    // leaves it, the longer the busier the machine.
    void wait_until_idle(int shell_pid) {
        int idle_checks = 0;
        ASSERT_TRUE(tick_until(
            [&] {
                idle_checks = shell_is_idle(shell_pid) ? idle_checks + 1 : 0;
                return idle_checks >= 100;
            },
            60000))
            << screen();
    }
};

class ReceiverQuitsTest : public ShellReceiverTest, public ::testing::WithParamInterface<Road> {
protected:
    ReceiverQuitsTest() : ShellReceiverTest({"rz", "rb", "kermit", "bash"}) {}
    void SetUp() override {
        ShellReceiverTest::SetUp();
        if (HasFatalFailure())
            return;
        hook::sys_get_quit_requested.override_with([] {
            stop_receiver_when_due();
            return false;
        });
    }
};

TEST_P(ReceiverQuitsTest, TheShellGetsNoMoreThanTheWindowInFlight) {
    const Road& road = GetParam();
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(start_shell_host(road.shell, &port));
    // Each form of line with each signal.
    std::vector<std::pair<const char*, int>> rows;
    const size_t forms = road.window == 0 ? std::size(kLineForms) : 1;
    for (size_t form = 0; form < forms; ++form)
        for (const int sig : {SIGINT, SIGKILL})
            rows.emplace_back(kLineForms[form], sig);
    int row = 0;
    for (const auto& [form, sig] : rows) {
        const std::string tag = std::string(road.shell) + "-" + road.name + "-" +
                                (sig == SIGINT ? "int" : "kill") + " \"" + form + "\"";
        SCOPED_TRACE(tag);
        int line_bytes = 0;
        ASSERT_TRUE(spit(here + "/lines.txt", line_file(form, &line_bytes)));
        const std::string folder = there + "/row" + std::to_string(++row);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/t").c_str(), 0700), 0);
        pid_file = folder + "/pid";
        received_file = folder + "/lines.txt";
        stop_signal = sig;
        stopped = false;
        int shell_pid = 0;
        ASSERT_NO_FATAL_FAILURE(start_receiver(port, folder, road.receiver, &shell_pid));
        const std::string path = here + "/lines.txt";
        bridge.notices.clear();
        sys_start_file_transfer(nullptr, road.protocol, path.c_str(), false);
        // A Kermit send goes on with the host's data; the others have ended here.
        ASSERT_TRUE(tick_until(
            [&] {
                stop_receiver_when_due();
                return !kermit_is_active();
            },
            100000));
        EXPECT_TRUE(stopped) << "the receiver was never stopped";
        // The end notice; one too long for the status line is shown whole as well.
        const std::string notice =
            bridge.notices.empty() ? status_get_message() : bridge.notices.back();
        const int result = road.protocol == TRANSFER_KERMIT ? kermit_last_result()
                                                             : sys_last_transfer_result();
        if (result == 1) {
            // A receiver that passes over the signal (C-Kermit takes no SIGINT while it
            // receives) has the whole file.
            EXPECT_EQ(sig, SIGINT) << notice;
            EXPECT_EQ(file_size(received_file), file_size(path));
        } else {
            if (sig == SIGINT)
                EXPECT_NE(notice.find("receiver cancelled"), std::string::npos) << notice;
            if (road.window == 0)
                EXPECT_NE(notice.find(kShellLineNotice), std::string::npos) << notice;
        }
        // What the sender had on its way is all in the shell once it is idle.
        ASSERT_TRUE(tick_until([&] { return !host_discarding(); }, 30000));
        ASSERT_NO_FATAL_FAILURE(wait_until_idle(shell_pid));
        const std::vector<int> made = made_files(folder + "/t");
        std::printf("%s: %zu lines of the file reached the shell (%s)\n", tag.c_str(), made.size(),
                    notice.c_str());
        if (road.window == 0)
            EXPECT_TRUE(made.empty()) << "lines of the file ran before a key was pressed";
        EXPECT_LE(static_cast<int>(made.size()), kMostLinesForTheShell);
        // The lines that came through are of one window: they lie that close together.
        const auto first = std::upper_bound(made.begin(), made.end(), -1);
        if (first != made.end()) {
            const int span = (made.back() - *first + 1) * line_bytes;
            EXPECT_LE(span, road.window + 2 * line_bytes)
                << "lines " << *first << " to " << made.back();
        }
        // The session outlives the receiver. bash gives its terminal back as it was, whichever
        // way the receiver ended: the user clears the line, and what is typed next runs.
        ASSERT_TRUE(is_session_connected(session)) << notice;
        if (std::string(road.shell) == "bash") {
            ASSERT_GT(session_write_string(session, "\x03", 0), 0);
            ASSERT_NO_FATAL_FAILURE(wait_until_idle(shell_pid));
            ASSERT_GT(session_write_string(session, "touch typed\r", 0), 0);
            EXPECT_TRUE(tick_until([&] { return path_exists(folder + "/typed"); }, 10000))
                << screen();
            ASSERT_NO_FATAL_FAILURE(wait_until_idle(shell_pid));
            EXPECT_EQ(made_files(folder + "/t").size(), made.size())
                << "lines of the file ran with the typed command";
        }
        session_disconnect(session);
        ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }, 3000));
        erase_buffer();
        move_cursor(1, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ReceiverQuitsTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name) + "_" + info.param.shell;
                         });

}  // namespace receiver_quits

namespace kermit_killed {

using namespace receiver_quits;

// Lines with shell syntax that Kermit does not quote: each resent packet that reached a shell
// as a command line would run the commands between the semicolons.
std::string syntax_line_file() {
    std::string text;
    for (int i = 0; i < kLines; ++i)
        text += "x;touch F-" + std::to_string(i) + ";x\n";
    return text;
}

// The names of the files the shell's commands made in folder.
std::vector<std::string> made_by_the_shell(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("F-", 0) == 0)
            out.emplace_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// What the session wrote to the host.
std::string written;

class KermitReceiverKilledTest : public ShellReceiverTest,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    KermitReceiverKilledTest() : ShellReceiverTest({"kermit", "bash"}) {}
};

// The host's Kermit killed mid-file: its shell's text is the first thing that comes where an
// answer should. The send ends there, names its file, and nothing of the file runs on the host
// after its end.
TEST_P(KermitReceiverKilledTest, TheSendEndsAtTheShellsTextAndNothingOfTheFileRunsAfter) {
    const std::string shell_name = GetParam();
    ASSERT_TRUE(spit(here + "/lines.txt", syntax_line_file()));
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(start_shell_host(shell_name, &port));
    pid_file = there + "/pid";
    received_file = there + "/lines.txt";
    stop_signal = SIGKILL;
    stopped = false;
    int shell_pid = 0;
    ASSERT_NO_FATAL_FAILURE(start_receiver(port, there, "kermit -Y -i -r", &shell_pid));
    written.clear();
    hook::tcpip_log_data.override_with([](const uint8_t* data, int length, int direction) {
        if (direction == DATA_SENT)
            written.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    });
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (here + "/lines.txt").c_str(), false);
    ASSERT_TRUE(tick_until(
        [&] {
            stop_receiver_when_due();
            return !kermit_is_active();
        },
        100000));
    ASSERT_TRUE(stopped) << "the receiver was never stopped";
    const std::vector<std::string> made_at_the_end = made_by_the_shell(there);
    const std::vector<SentPacket> sent = parse_packets(written);
    ASSERT_FALSE(sent.empty());
    const std::string notice = bridge.notices.empty() ? status_get_message() : bridge.notices.back();
    EXPECT_EQ(notice, "KERMIT file transfer failed: The receiver of \"lines.txt\" has ended: the "
                      "host answers with its own text");
    ASSERT_NO_FATAL_FAILURE(wait_until_idle(shell_pid));
    const std::vector<std::string> made = made_by_the_shell(there);
    std::printf("%s: %zu commands of the file ran before the end, %zu after\n", shell_name.c_str(),
                made_at_the_end.size(), made.size() - made_at_the_end.size());
    // Sent before the host's Kermit was killed, the last packet may still have been in its
    // terminal, unread: the shell reads it as its next line (bash at once, dash at the next line
    // end). Nothing else of the file runs.
    const SentPacket& last = sent.back();
    EXPECT_EQ(last.type, 'D') << "a packet went after the data: " << summary(sent);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent[sent.size() - 2].seq, last.seq) << "the last packet went again";
    for (const std::string& name : made)
        if (!std::binary_search(made_at_the_end.begin(), made_at_the_end.end(), name))
            EXPECT_NE(last.data.find("touch " + name + ";"), std::string::npos)
                << name << " is not of the last packet " << last.data;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\r'),
              static_cast<long>(sent.size()))
        << "every line end that went is a packet's";
}

INSTANTIATE_TEST_SUITE_P(Shells, KermitReceiverKilledTest, ::testing::Values("sh", "bash"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace kermit_killed
