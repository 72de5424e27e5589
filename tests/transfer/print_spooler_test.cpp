// Printing through the print spooler, with fake "lp" and "lpr" programs first on PATH that
// write their arguments and their standard input to files and exit with a chosen status. No
// real spooler is ever reached.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "display/idle_receive.h"
#include "settings/message_box.h"
#include "support/scoped_env.h"
#include "print_test_fixture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class PrintSpoolerTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        const std::string script =
            "#!/bin/sh\n"
            "name=$(basename \"$0\")\n"
            "printf '%s\\n' \"$name\" \"$@\" > \"$FAKE_SPOOL_DIR/$name.args\"\n"
            "cat > \"$FAKE_SPOOL_DIR/$name.job\"\n"
            "exit ${FAKE_SPOOL_STATUS:-0}\n";
        for (const char* program : {"lp", "lpr"}) {
            const std::string path = bin + "/" + program;
            ASSERT_TRUE(spit(path, script));
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        }
        setenv("PATH", (bin + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str(), 1);
        setenv("FAKE_SPOOL_DIR", dir.c_str(), 1);
        unsetenv("FAKE_SPOOL_STATUS");
        store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_SPOOLER);
    }

    std::string args(const char* program) const { return slurp(dir + "/" + program + ".args"); }
    std::string job(const char* program) const { return slurp(dir + "/" + program + ".job"); }

    const char* old_path = std::getenv("PATH");
    ScopedEnv path_env{"PATH"};
    ScopedEnv dir_env{"FAKE_SPOOL_DIR"};
    ScopedEnv status_env{"FAKE_SPOOL_STATUS"};
    std::string bin;
};

TEST_F(PrintSpoolerTest, TheSpoolerGetsItsArgumentsAndTheJobBytes) {
    const std::string long_name(50, 'q');
    struct Case {
        const char* program;
        bool lp;
        bool raw;
        std::string name;
        std::string expected_args;
    };
    const Case cases[] = {
        {"lp", true, false, "", "lp\n"},
        {"lpr", false, true, "queue1", "lpr\n-o\nraw\n-P\nqueue1\n"},
        {"lp", true, true, long_name, "lp\n-o\nraw\n-d\n" + long_name + "\n"},
        {"lpr", false, false, "a b;rm -rf x", "lpr\n-P\na b;rm -rf x\n"},
    };
    const std::string bytes("\x1b" "E page\r\n\x00\xff\f", 12);
    for (const Case& c : cases) {
        store_term_mode_value(MODE_SPOOLER_IS_LP, c.lp ? 1 : 0);
        store_term_mode_value(MODE_SPOOLER_RAW, c.raw ? 1 : 0);
        set_setup_string(SK_PRINT_SPOOL_NAME, c.name.c_str());
        printer_request_job();
        print_text(bytes);
        printer_close_job();
        EXPECT_EQ(args(c.program), c.expected_args) << c.program << " " << c.name;
        EXPECT_EQ(hex(job(c.program)), hex(bytes)) << c.program;
    }
    EXPECT_TRUE(bridge.messages.empty());
}

TEST_F(PrintSpoolerTest, ASpoolerThatCannotRunOrFailsIsSaidOnce) {
    store_term_mode_value(MODE_SPOOLER_IS_LP, 1);
    // No "lp" on PATH.
    const std::string empty = dir + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    setenv("PATH", empty.c_str(), 1);
    bridge.answers = {IDOK};
    printer_request_job();
    print_text("one");
    print_text("two");
    printer_end_job();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("lp"), std::string::npos) << bridge.messages[0];
    EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);

    // A job that prints, then "lp" that fails: that job's end tells its status.
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    printer_request_job();
    print_text("between");
    printer_end_job();
    setenv("FAKE_SPOOL_STATUS", "1", 1);
    bridge.messages.clear();
    bridge.answers = {IDOK};
    printer_request_job();
    print_text("three");
    print_text(std::string(200000, 'x'));
    printer_end_job();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("status 1"), std::string::npos) << bridge.messages[0];

    // The session goes on: the next job prints.
    unsetenv("FAKE_SPOOL_STATUS");
    bridge.messages.clear();
    printer_request_job();
    print_text("four");
    printer_end_job();
    EXPECT_EQ(job("lp"), "four");
    EXPECT_TRUE(bridge.messages.empty());
}

// A Wyse or TeleVideo host turns the printer controller on and off for every piece it prints,
// and each piece is a job of its own with a spooler of its own.
TEST_F(PrintSpoolerTest, AFailingSpoolerIsSaidOnceUntilAPrintSucceeds) {
    store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
    auto controller_print = [](const std::string& text) {
        set_term_mode_value(TM_PRINT_STATE, 2);
        print_text(text);
        set_term_mode_value(TM_PRINT_STATE, 0);
    };
    bridge.answers = {IDOK, IDOK, IDOK, IDOK};
    setenv("FAKE_SPOOL_STATUS", "127", 1);
    for (int i = 0; i < 3; ++i)
        controller_print("piece " + std::to_string(i) + "\r\n");
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("lpr"), std::string::npos) << bridge.messages[0];
    EXPECT_NE(bridge.messages[0].find("status 127"), std::string::npos) << bridge.messages[0];
    EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);

    unsetenv("FAKE_SPOOL_STATUS");
    controller_print("good\r\n");
    EXPECT_EQ(job("lpr"), "good\r\n");
    EXPECT_EQ(bridge.messages.size(), 1u);

    // Failing again after a print that worked is news again.
    setenv("FAKE_SPOOL_STATUS", "127", 1);
    controller_print("bad\r\n");
    controller_print("bad\r\n");
    EXPECT_EQ(bridge.messages.size(), 2u);
}

TEST_F(PrintSpoolerTest, AChildStartedDuringTheJobDoesNotHoldTheSpoolerOpen) {
    printer_request_job();
    print_text("data");
    ASSERT_TRUE(printer_is_open());
    // A child that inherits every descriptor not marked close-on-exec, as an SSH client would.
    pid_t sleeper = 0;
    char sleep_name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_name, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    // Should the spooler never see the end of its input, the watchdog ends it after a while, so
    // that the close returns and the case fails on its time.
    auto* spooler = dynamic_cast<TextPrintManagerSlavePrinter*>(current_slave_printer());
    ASSERT_NE(spooler, nullptr);
    const pid_t spooler_pid = spooler->pid;
    std::atomic<bool> closed{false};
    std::thread watchdog([&] {
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        while (!closed && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!closed)
            kill(spooler_pid, SIGKILL);
    });
    const auto start = Clock::now();
    printer_close_job();
    const auto took = Clock::now() - start;
    closed = true;
    watchdog.join();
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(job("lpr"), "data");
}

TEST_F(PrintSpoolerTest, AutoPrintStartsTheSpoolerAtTheFirstDataAndEndsAfterTheCloseDelay) {
    store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 2);
    set_term_mode_value(TM_PRINT_STATE, 1);
    EXPECT_EQ(print_job_state(), PRINT_JOB_REQUESTED);
    EXPECT_FALSE(printer_is_open());
    EXPECT_EQ(args("lpr"), "");

    print_text("line\r\n");
    ASSERT_TRUE(printer_is_open());
    set_term_mode_value(TM_PRINT_STATE, 0);
    const auto off = Clock::now();
    EXPECT_EQ(print_job_state(), PRINT_JOB_OPEN);
    const auto limit = off + std::chrono::seconds(10);
    while (print_job_state() != PRINT_JOB_IDLE && Clock::now() < limit) {
        sys_on_focus_change();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto took = Clock::now() - off;
    ASSERT_EQ(print_job_state(), PRINT_JOB_IDLE);
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    EXPECT_EQ(job("lpr"), "line\r\n");
}

}  // namespace
