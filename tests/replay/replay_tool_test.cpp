// The replay tool run as a program: what it prints, and its one-line errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class ReplayToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_tree(dir); }

    // Runs the tool with the arguments and the text on its standard input.
    // With peak_rss_kb, the tool's largest resident size seen while it ran (sampled).
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "",
                long* peak_rss_kb = nullptr) {
        const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
        EXPECT_TRUE(spit(in, input));
        // Closed by the exec: until then the child is a copy of this process, whose resident
        // size is not the tool's.
        int exec_pipe[2];
        EXPECT_EQ(pipe2(exec_pipe, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(exec_pipe[0]);
            if (!freopen(in.c_str(), "rb", stdin) || !freopen(out.c_str(), "wb", stdout) ||
                !freopen(err.c_str(), "wb", stderr))
                _exit(126);
            // A tool that hangs is ended (SIGALRM survives the exec) and fails its case.
            alarm(120);
            std::vector<char*> argv{const_cast<char*>(MELVORO_REPLAY_PATH)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(exec_pipe[1]);
        char byte;
        while (read(exec_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(exec_pipe[0]);
        ToolRun r;
        int status = 0;
        if (peak_rss_kb) {
            *peak_rss_kb = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                *peak_rss_kb = std::max(*peak_rss_kb, rss_kb(pid));
                usleep(20 * 1000);
            }
        } else {
            waitpid(pid, &status, 0);
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    // The resident size of a running process, from /proc (0 when it cannot be read).
    static long rss_kb(pid_t pid) {
        const std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find("VmRSS:");
        return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> v;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            v.push_back(text.substr(start, nl - start));
        return v;
    }

    std::string dir;
};

TEST_F(ReplayToolTest, PrintsTheScreenAfterTheHostData) {
    const ToolRun r = run({"--type", "vt220"}, "hello");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 1u + 24u + 1u);
    EXPECT_EQ(out[0], "cursor 1 6");
    EXPECT_EQ(out[1], "hello");
    EXPECT_EQ(out[2], "");
    EXPECT_EQ(out.back(), "sent \"\"");
}

TEST_F(ReplayToolTest, FileSizeAndOptionalRows) {
    ASSERT_TRUE(spit(dir + "/host.bin", "ab\r\ncd"));
    const ToolRun r = run({"--type", "xterm", "--rows", "3", "--cols", "10", "--attributes",
                       "--line-sizes", dir + "/host.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "cursor 2 3\nab\ncd\n\nattributes\n\n\n\nline-sizes 0 0 0\nsent \"\"\n");
}

TEST_F(ReplayToolTest, ProgramOnAPseudoTerminal) {
    ASSERT_TRUE(spit(dir + "/keys", "wait-quiet 200\ndump first\n"));
    const ToolRun r = run({"--rows", "4", "--cols", "20", "--run", "echo hi there", "--script",
                       dir + "/keys"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "dump first");
    EXPECT_EQ(out[2], "hi there");
}

// A program slower to answer a key than the quiet period (as any is on a loaded machine): the
// dump after the key holds the answer, not the screen before it.
TEST_F(ReplayToolTest, QuietAfterAKeyStartsOnceTheProgramAnswers) {
    ASSERT_TRUE(spit(dir + "/slow.sh", "stty -echo\necho ready\nread line\nsleep 1\n"
                                       "echo answered $line\n"));
    ASSERT_TRUE(spit(dir + "/keys", "wait-quiet 200\nsend go\\r\nwait-quiet 200\ndump after\n"));
    const ToolRun r = run({"--rows", "4", "--cols", "20", "--run", "sh " + dir + "/slow.sh",
                           "--script", dir + "/keys", "--timeout", "60000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("answered go"), std::string::npos) << r.out;
}

// A program that asks for the cursor position many times and never reads the answers: the
// engine's answers fill the terminal's input while the program fills its output, and the tool
// still reads the program to its end.
TEST_F(ReplayToolTest, ProgramThatNeverReadsItsAnswersEndsTheRun) {
    std::string asks;
    for (int i = 0; i < 40000; ++i)
        asks += "\x1b[6n";
    ASSERT_TRUE(spit(dir + "/asks", asks));
    ASSERT_TRUE(spit(dir + "/flood.sh", "stty raw -echo\ncat " + dir + "/asks\necho\necho done\n"));
    const ToolRun r = run({"--rows", "4", "--cols", "20", "--run", "sh " + dir + "/flood.sh",
                           "--timeout", "60000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("done"), std::string::npos) << r.out.substr(0, 400);
}

// A program that puts the screen on hold and then writes without end: the tool reads no more of
// it while the screen is held, as the window does, so what the program writes waits in its
// terminal and the tool's memory stays as it was.
TEST_F(ReplayToolTest, HeldScreenStopsReadingTheProgram) {
    ASSERT_TRUE(spit(dir + "/held.sh", "stty raw -echo\nprintf 'held\\033eC'\n"
                                       "yes 0123456789abcdefghijklmnopqrstuvwxyz | "
                                       "head -c 200000000\n"));
    ASSERT_TRUE(spit(dir + "/keys", "sleep 4000\ndump held\n"));
    long peak_kb = 0;
    const ToolRun r = run({"--type", "wyse50", "--rows", "4", "--cols", "20", "--run",
                           "sh " + dir + "/held.sh", "--script", dir + "/keys", "--timeout",
                           "60000"},
                          "", &peak_kb);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("held"), std::string::npos) << r.out.substr(0, 400);
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 100 * 1024) << "the tool's peak resident size, in kB";
}

TEST_F(ReplayToolTest, ErrorsAreOneLineAndFail) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"an unknown type", {"--type", "vt999"}, "unknown emulation type \"vt999\""},
        {"an unreadable file", {dir + "/missing"}, "cannot read"},
        {"a screen too large", {"--rows", "500"}, "--rows"},
        {"an unknown option", {"--colour"}, "unknown option"},
        {"a setting not known", {"--set", "No-Such-Key=On"}, "--set"},
        {"a setting's value not known", {"--set", "UPS-Set=Code-Page-9999"}, "--set"},
        {"a bad script line", {"--run", "true", "--script", dir + "/bad"}, "unknown command"},
    };
    ASSERT_TRUE(spit(dir + "/bad", "jump 3\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("melvoro-replay: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(ReplayToolTest, Ibm3270RecordsInHex) {
    // A protected field, an input field with "AB" and the cursor behind it; then the host's
    // read modified, which the terminal answers with the field it has.
    const ToolRun r = run({"--type", "3270-Display"},
                          "# the screen\n"
                          "F5 C3 1D 60 C8 C9 1D C1 C1 C2 13 1D 60\n"
                          "F6\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 1u + 24 + 1 + 24 + 1 + 1) << r.out;
    EXPECT_EQ(l[0], "cursor 1 7");
    EXPECT_EQ(l[1], " HI AB");
    EXPECT_EQ(l[25], "fields");
    EXPECT_EQ(l[26], "appaiia" + std::string(73, 'p'));
    EXPECT_EQ(l[50], "sent");
    EXPECT_EQ(l[51], "6040C61140C4C1C2");

    const ToolRun bad = run({"--type", "3270-Display"}, "F5 C\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("line 1: an even count of hex digits is needed"), std::string::npos)
        << bad.err;
}

}  // namespace
