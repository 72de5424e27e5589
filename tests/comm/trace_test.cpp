// Trace and capture files in a temporary working folder, on a fixed time of day.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/trace.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr Term_Mode_Type TM_TRACE_ACTIVE = 101;

std::vector<std::string> statuses;

void fixed_time(int* h, int* m, int* s, int* c) {
    *h = 12;
    *m = 34;
    *s = 56;
    *c = 7;
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

int permissions_of(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

const std::string CAPTURE_START =
    "Melvoro CAPTURE file version 6\r\n================================\r\n\r\n";
const std::string TCPIP_START =
    "Melvoro CAPTURE - IP version 6\r\n================================\r\n\r\n";

class TraceTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        statuses.clear();
        set_time_of_day_source(&fixed_time);
        hook::status_set_message.override_with([](const char* t) { statuses.emplace_back(t); });
    }
};

TEST_F(TraceTest, DataRecordsAreHexDumpsOfSixteenBytesALine) {
    ASSERT_EQ(start_trace(), 1);
    ASSERT_EQ(start_capture_file(), 1);
    const uint8_t block[] = {0x41, 0x42, 0x1B, 0x01, 0x20, 0x7E, 0x7F, 0x80, 0xFF,
                             0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x0D};
    capture_data(block, sizeof block, 1);
    // Sent data only with send capture.
    capture_data(block, 3, 0);
    enable_capture_send();
    capture_data(block, 3, 0);

    const std::string expected =
        CAPTURE_START + "Recv: 00017\r\n12:34:56.07\r\n" +
        "0000: 41 42 1B 01 20 7E 7F 80 FF 30 31 32 33 34 35 36    |AB^. ~\x7f\x80\xff" +
        "0123456|\r\n" + "0010: 0D" + blanks(49) + "|." + blanks(15) + "|\r\n" + "\r\n" +
        "Send: 00003\r\n12:34:56.07\r\n" + "0000: 41 42 1B" + blanks(43) + "|AB^" + blanks(13) +
        "|\r\n\r\n";
    EXPECT_EQ(slurp(CAPTURE_FILE_NAME), expected);
    EXPECT_EQ(statuses, std::vector<std::string>{"capture.log"});

    // Without tracing nothing is recorded.
    stop_trace();
    capture_data(block, 3, 1);
    EXPECT_EQ(slurp(CAPTURE_FILE_NAME), expected);
}

// An engine with its code tables, in a temporary working folder.
class IbmCaptureTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        old_cwd = here;
        dir = make_temp_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        set_time_of_day_source(&fixed_time);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        remove_tree(dir);
        SessionTest::TearDown();
    }
    std::string old_cwd;
    std::string dir;
};

TEST_F(IbmCaptureTest, BytesOfAnIbmBinaryConnectionShowAsEbcdic) {
    set_session_param(session, CP_COMM_TYPE, COMM_TN3270);
    ASSERT_TRUE(session_alloc_transport(session));
    store_term_mode_on(TM_IBM_SESSION);
    load_ebcdic_tables(37, false);
    ASSERT_EQ(start_trace(), 1);
    ASSERT_EQ(start_capture_file(), 1);
    const uint8_t block[] = {0xC1, 0x40, 0x42, 0x05, 0xF1};
    capture_data(block, sizeof block, 1);
    // Only once the connection sends binary.
    session->socket_table->binary_send = true;
    capture_data(block, sizeof block, 1);
    const std::string text = slurp(CAPTURE_FILE_NAME);
    EXPECT_NE(text.find("|\xc1@B.\xf1" + blanks(11) + "|"), std::string::npos) << text;
    EXPECT_NE(text.find("|A ..1" + blanks(11) + "|"), std::string::npos) << text;
    stop_trace();
    session_free_transport(session);
}

TEST_F(TraceTest, KeyRecords) {
    ASSERT_EQ(start_trace(), 1);
    ASSERT_EQ(start_capture_file(), 1);
    // Keys are recorded only with key capture on.
    capture_key(0x41, 30);
    toggle_capture_keys();
    ASSERT_TRUE(is_capture_keys_on());
    hook::host_key_name.override_with(
        [](int code) -> const char* { return code == 0x105 ? "F1" : nullptr; });
    capture_key(0x41, 30);
    capture_key(0x200 | 0x41, 30);
    capture_key(0xC00 | 0x100 | 0x05, 59);
    capture_key(0x100 | 0x7F, 99);
    capture_key(0x1000 | 0x41, 30);
    capture_key(0x1200 | 0x41, 30);
    capture_key_data("echo hi");
    const std::string time = "12:34:56.07=======\r\n\r\n";
    const std::string expected = CAPTURE_START + "Key : 30 0041 00065" + blanks(39) + "|A|\r\n" +
                                 time + "Key : 30 0241 00577" + blanks(39) + "|SHIFT + A|\r\n" +
                                 time + "Key : 59 0D05 03333" + blanks(39) +
                                 "|CTRL + ALT VTK_F1|\r\n" + time + "Key : 99 017F 00383" +
                                 blanks(39) + "|**UNKNOWN**|\r\n" + time + "Key Data: echo hi\r\n";
    EXPECT_EQ(slurp(CAPTURE_FILE_NAME), expected);
    EXPECT_EQ(statuses.back(), "capture.log with send with keys");
    toggle_capture_keys();
    EXPECT_EQ(statuses.back(), "capture.log stop capture keys");
    EXPECT_FALSE(is_capture_send_on());
}

TEST_F(TraceTest, TcpipLogRecordsDataAndMessagesWhileOn) {
    const uint8_t bytes[] = {'o', 'k'};
    tcpip_log_data(bytes, 2, 1);
    EXPECT_NE(access(TCPIP_LOG_FILE_NAME, F_OK), 0);
    ASSERT_EQ(start_tcpip_log(), 1);
    EXPECT_EQ(start_tcpip_log(), 0);
    tcpip_log_data(bytes, 2, 0);
    tcpip_log_message("closed");
    stop_tcpip_log();
    tcpip_log_data(bytes, 2, 1);
    tcpip_log_message("late");
    EXPECT_EQ(slurp(TCPIP_LOG_FILE_NAME),
              TCPIP_START + "Send: 00002\r\n12:34:56.07\r\n0000: 6F 6B" + blanks(46) + "|ok" +
                  blanks(14) + "|\r\n\r\n" + "\r\nMessage: closed\r\n");
    EXPECT_EQ(statuses, (std::vector<std::string>{"tcpip.log", "tcpip.log end"}));
}

TEST_F(TraceTest, TraceEntriesNameTheCharacterAndTheCursor) {
    ASSERT_EQ(start_trace(), 1);
    ASSERT_TRUE(is_term_mode_on(TM_TRACE_ACTIVE));
    MVTrace* trace = get_trace_writer();
    ASSERT_NE(trace, nullptr);
    trace->write_host_char("\x1b[1m", 3, 7);
    trace->write_host_char("A", 1, 12);
    trace->write_host_char(
        "\x9b"
        "2J",
        10, 80);
    trace->write_host_char("", 24, 1);
    trace->write_host_char("\x99", 2, 2);
    trace->write_host_char(("\x1b" + std::string(40, 'x')).c_str(), 1, 1);
    trace->print_line("did");
    trace->write_line(std::string(300, 'y').c_str(), 300);
    trace->write_line("never", -1);
    trace_write("!");
    stop_trace();
    EXPECT_FALSE(is_term_mode_on(TM_TRACE_ACTIVE));
    EXPECT_EQ(get_trace_writer(), nullptr);
    EXPECT_EQ(slurp(TRACE_FILE_NAME), "\n<1b:ESC>[1m" + blanks(18) + "( 3: 7) ==> " + "\n<41>" +
                                          blanks(25) + "( 1:12) ==> " + "\n<9b:CSI>2J" +
                                          blanks(19) + "(10:80) ==> " + "\n<00:NUL>" + blanks(21) +
                                          "(24: 1) ==> " + "\n<99>" + blanks(25) + "( 2: 2) ==> " +
                                          "\n<1b:ESC>" + std::string(40, 'x') + blanks(3) +
                                          "( 1: 1) ==> " + "did\n" + std::string(200, 'y') + "!");
}

TEST_F(TraceTest, FilesAreOwnerOnlyAndNeverFollowLinks) {
    umask(022);
    ASSERT_EQ(start_trace(), 1);
    ASSERT_EQ(start_capture_file(), 1);
    ASSERT_EQ(start_tcpip_log(), 1);
    for (const char* name : {TRACE_FILE_NAME, CAPTURE_FILE_NAME, TCPIP_LOG_FILE_NAME})
        EXPECT_EQ(permissions_of(name), 0600) << name;
    stop_trace();
    stop_tcpip_log();

    // A link planted at a log's name: neither starting nor appending writes through it.
    ASSERT_TRUE(spit("target.txt", "keep"));
    for (const char* name : {CAPTURE_FILE_NAME, TCPIP_LOG_FILE_NAME, TRACE_FILE_NAME}) {
        ASSERT_EQ(unlink(name), 0);
        ASSERT_EQ(symlink("target.txt", name), 0);
    }
    EXPECT_EQ(start_trace(), 0);
    EXPECT_EQ(start_capture_file(), 0);
    EXPECT_EQ(start_tcpip_log(), 0);
    store_term_mode_on(TM_TRACE_ACTIVE);
    const uint8_t bytes[] = {'x'};
    capture_data(bytes, 1, 1);
    EXPECT_EQ(slurp("target.txt"), "keep");
}

TEST_F(TraceTest, TraceThatCannotBeCreatedLeavesNothingBehind) {
    // A folder of that name: creating the file fails, whoever runs the test.
    ASSERT_EQ(mkdir(TRACE_FILE_NAME, 0700), 0);
    const int before = open_descriptors();
    EXPECT_EQ(start_trace(), 0);
    EXPECT_FALSE(is_term_mode_on(TM_TRACE_ACTIVE));
    EXPECT_EQ(get_trace_writer(), nullptr);
    EXPECT_EQ(open_descriptors(), before);

    EXPECT_EQ(switch_trace(true), 0);
    EXPECT_EQ(statuses.back(), "Can not open trace file");
    EXPECT_FALSE(is_term_mode_on(TM_TRACE_ACTIVE));
}

TEST_F(TraceTest, TraceCommandSwitchesEverythingOnAndOff) {
    EXPECT_EQ(switch_trace(true), 1);
    EXPECT_TRUE(is_term_mode_on(TM_TRACE_ACTIVE));
    EXPECT_TRUE(is_capture_keys_on());
    EXPECT_TRUE(is_tcpip_log_on());
    EXPECT_EQ(statuses, (std::vector<std::string>{"tcpip.log with send", "capture.log with send",
                                                  "capture.log with send with keys"}));
    EXPECT_EQ(slurp(CAPTURE_FILE_NAME), CAPTURE_START);
    EXPECT_EQ(switch_trace(false), 0);
    EXPECT_FALSE(is_term_mode_on(TM_TRACE_ACTIVE));
    EXPECT_FALSE(is_capture_keys_on());
    // The TCP/IP log ends with the trace, not only the next time it is switched on.
    EXPECT_FALSE(is_tcpip_log_on());
    EXPECT_EQ(statuses.back(), "capture file  end");
    EXPECT_EQ(switch_trace(true), 1);
    EXPECT_TRUE(is_tcpip_log_on());
    switch_trace(false);

    // A capture file that cannot be made ends the trace again.
    ASSERT_EQ(unlink(CAPTURE_FILE_NAME), 0);
    ASSERT_EQ(mkdir(CAPTURE_FILE_NAME, 0700), 0);
    EXPECT_EQ(switch_trace(true), 0);
    EXPECT_EQ(statuses.back(), "Can not open capture file");
    EXPECT_FALSE(is_term_mode_on(TM_TRACE_ACTIVE));
}

}  // namespace
