// The wait loops of scripts: each polls the host, and ends on its condition, its time limit or
// the script-abort flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "display/display_hooks.h"
#include "display/wait_loops.h"
#include "support/session_fixture.h"

namespace {

constexpr Term_Mode_Type TM_WAIT_KEYBOARD = 195;
constexpr Term_Mode_Type TM_HOST_READY = 141;
constexpr Term_Mode_Type TM_WAIT_299 = 299;

// Host data handed out a read at a time, with a hook on every read.
class ScriptedHost final : public HostIo {
public:
    // The read is counted before the hook runs, so the hook sees 1 on the first read. Text that
    // the hook puts in pending is handed out by that same read.
    int read(uint8_t* buffer, int limit, int* record_mark) override {
        *record_mark = 0;
        ++reads;
        if (on_read)
            on_read(reads);
        // At most limit bytes leave pending and the rest stay for later reads. With nothing
        // pending the read returns 0, which stands for a host that is silent but still connected.
        const int n = std::min(limit, static_cast<int>(pending.size()));
        std::memcpy(buffer, pending.data(), static_cast<size_t>(n));
        pending.erase(0, static_cast<size_t>(n));
        return n;
    }
    int write(const uint8_t*, int length) override { return length; }
    bool is_connected() const override { return true; }
    // Hands the bytes on to the current session's matcher, so the waits under test run against the
    // real matching code.
    void match_wait_strings(const uint8_t* data, int length) override {
        session_match_wait_strings(get_current_session(), data, length);
    }

    std::string pending;
    int reads = 0;
    std::function<void(int)> on_read;
};

bool quit_requested() { return true; }

class WaitLoopsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_host_io(&host);
        session_set_connected(session, true);
        sys_set_receive_pending();
    }
    void TearDown() override {
        session_set_connected(session, false);
        // The host is a member of the fixture and is destroyed after this, so the pointer to it
        // must be cleared here.
        set_host_io(nullptr);
        SessionTest::TearDown();
    }

    ScriptedHost host;
};

// The second 'a' breaks a match begun at the first one, yet it starts the match that succeeds. A
// matcher that dropped it on the mismatch would miss "ab".
TEST_F(WaitLoopsTest, WaitForDataFindsAbInAab) {
    session_add_wait_string(session, "ab");
    host.pending = "aab";
    EXPECT_EQ(session_start_wait(session), 1);
    EXPECT_EQ(session->waiting, 0);
}

TEST_F(WaitLoopsTest, WaitsEndAtTheirTimeLimit) {
    // Time moves on with the readings of the test clock, so the limits of 2 run out without real
    // waiting.
    clock.step_per_reading = 100;
    struct Case {
        const char* name;
        std::function<int()> wait;
        int expected;
    };
    const Case cases[] = {
        {"data", [] { return sys_wait_for_data(2); }, 0},
        {"string", [] { return sys_wait_for_string(2, "never", 0, 0, 0); }, 0},
        {"keyboard", [] { return sys_wait_keyboard_unlock(2); }, 0},
        {"host ready", [] { return sys_wait_host_ready(2); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.reads = 0;
        EXPECT_EQ(c.wait(), c.expected);
        // More than one read shows that the loop went on polling and did not give up after its
        // first pass.
        EXPECT_GT(host.reads, 1);
        EXPECT_EQ(session->waiting, 0);
    }
}

TEST_F(WaitLoopsTest, WaitForStringWithZeroSecondsIsOnePass) {
    EXPECT_EQ(sys_wait_for_string(0, "absent", 0, 0, 0), 0);
    EXPECT_EQ(host.reads, 1);
    EXPECT_EQ(session->waiting, 0);
}

TEST_F(WaitLoopsTest, NegativeTimeLimitWaitsUntilFound) {
    clock.step_per_reading = 1000;
    // The text arrives during read 40 and is found in that pass, so the count is exactly 40. The
    // large clock step would end the wait long before if -1 were taken as a limit.
    host.on_read = [&](int n) {
        if (n == 40)
            host.pending = "...found";
    };
    EXPECT_EQ(sys_wait_for_string(-1, "found", 0, 0, 0), 1);
    EXPECT_EQ(host.reads, 40);
}

TEST_F(WaitLoopsTest, PositionalWaitComparesTheScreen) {
    // The cursor is put where the wait will look, so the host's text lands at row 3, column 5.
    move_cursor(3, 5);
    host.pending = "HELLO";
    EXPECT_EQ(sys_wait_for_string(5, "HELLO", 1, 3, 5), 1);
    // A text that would run past the right edge compares nothing: only time can end it.
    clock.step_per_reading = 100;
    // Five letters from column 77 would end in column 81.
    EXPECT_EQ(sys_wait_for_string(1, "HELLO", 1, 24, 77), 0);
}

TEST_F(WaitLoopsTest, KeyboardWaitWithoutLimitEndsWhenTheHostUnlocks) {
    clock.step_per_reading = 1000;
    // The modes change inside read 5, and the wait notices in the same pass.
    host.on_read = [](int n) {
        if (n == 5) {
            reset_term_mode(TM_WAIT_KEYBOARD);
            set_term_mode(TM_HOST_READY);
            set_term_mode_value(TM_CONNECTION_PHASE, 0);
        }
    };
    EXPECT_EQ(sys_wait_keyboard_unlock(0), 1);
    EXPECT_EQ(host.reads, 5);
}

TEST_F(WaitLoopsTest, StopRequestEndsOneWaitAndAPendingQuitEndsAll) {
    session_add_wait_string(session, "prompt");
    sys_set_script_abort(1);
    EXPECT_EQ(session_start_wait(session), 0);
    // The wait that ends on the flag also clears it, so the flag has to be set again for the next
    // wait.
    EXPECT_EQ(sys_get_script_abort(), 0);
    EXPECT_EQ(session->waiting, 0);

    sys_set_script_abort(1);
    EXPECT_EQ(sys_wait_mode_clear(), 0);
    EXPECT_EQ(sys_get_script_abort(), 0);
    EXPECT_TRUE(is_term_mode_on(TM_WAIT_299));

    // With a quit pending the flag stays at 1 after a wait has ended on it. The keyboard wait
    // below therefore ends after one read, though nobody sets the flag again.
    hook::sys_get_quit_requested.override_with(&quit_requested);
    sys_set_script_abort(1);
    EXPECT_EQ(sys_wait_for_string(-1, "x", 0, 0, 0), -1);
    EXPECT_EQ(sys_get_script_abort(), 1);
    EXPECT_EQ(session->waiting, 0);
    host.reads = 0;
    EXPECT_EQ(sys_wait_keyboard_unlock(0), 0);
    EXPECT_EQ(host.reads, 1);
}

}  // namespace
