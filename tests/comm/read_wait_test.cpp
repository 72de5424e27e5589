// Waiting for the host's bytes on a connected session: the wait ends as soon as the host sends,
// lasts the time asked on a quiet connection, and ends at once once the host has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/session.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

class ReadWaitTest : public SessionTest {
protected:
    // A telnet session on a loopback peer, read until nothing is waiting.
    bool connect(LoopbackServer& server) {
        use_telnet(server.port());
        if (session_connect(session, 0) != 1 || !server.accept_peer() ||
            !tick_until([&] { return session->hosts.retry_stop != 0; }))
            return false;
        char buffer[256];
        while (session_read(session, buffer, sizeof buffer, nullptr, nullptr) > 0) {
        }
        return true;
    }

    // Milliseconds one wait of timeout_ms lasted.
    int64_t timed_wait(int timeout_ms) {
        const auto start = SteadyClock::now();
        session_wait_readable(session, timeout_ms);
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
            .count();
    }

    std::string read_all() {
        std::string got;
        char buffer[256];
        int n;
        while ((n = session_read(session, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    }
};

TEST_F(ReadWaitTest, EndsWhenTheHostSendsAndOtherwiseLastsTheTimeAsked) {
    LoopbackServer server;
    ASSERT_TRUE(connect(server));

    // A quiet connection: the wait lasts (about) the time asked.
    const int64_t quiet = timed_wait(300);
    EXPECT_GE(quiet, 250);
    EXPECT_LT(quiet, 5000);

    // The host sends while the session waits: the wait ends with the bytes, long before its end.
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.send_text("abc");
    });
    const int64_t woken = timed_wait(20000);
    host.join();
    EXPECT_LT(woken, 10000);
    EXPECT_EQ(read_all(), "abc");

    // Bytes already waiting: no wait at all.
    ASSERT_TRUE(server.send_text("def"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(timed_wait(20000), 10000);
    EXPECT_EQ(read_all(), "def");
}

TEST_F(ReadWaitTest, EndsAtOnceWhenTheHostHasGoneOrThereIsNoConnection) {
    // No connection: only a brief pause.
    EXPECT_LT(timed_wait(20000), 10000);

    LoopbackServer server;
    ASSERT_TRUE(connect(server));
    server.close_peer();
    EXPECT_LT(timed_wait(20000), 10000);
}

}  // namespace
