// A peer that stops reading: the send waits for room in short steps, letting window events run,
// and fails after its limit; the connection counts as lost exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "closed_sessions.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

namespace {

class SendLimitTest : public SessionTest {};

TEST_F(SendLimitTest, SendToAPeerThatStopsReadingFailsOnceAfterTheLimit) {
    hook::sys_on_session_closed.override_with(&count_session_closed);
    LoopbackServer server(4096);
    use_telnet(server.port());
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(tick_until([&] { return session->hosts.retry_stop != 0; }));

    // From here every reading of the clock is half a second later: the limit comes after a
    // few dozen steps of real time.
    clock.step_per_reading = 500;
    const std::vector<uint8_t> data(32 << 20, 'x');
    const int sent = session_write(session, data.data(), static_cast<int>(data.size()), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_GT(bridge.events_processed, 0);
    EXPECT_EQ(sessions_closed, 1);
    EXPECT_EQ(closed_reason, ETIMEDOUT);
    EXPECT_FALSE(is_session_connected(session));

    ticks(30);
    EXPECT_EQ(sessions_closed, 1);
    // Fewer bytes arrived than were offered: none of it was reported as sent.
    EXPECT_LT(server.receive(data.size(), 2000).size(), data.size());
}

TEST_F(SendLimitTest, SendThatFindsRoomAgainGoesOnWhole) {
    LoopbackServer server(4096);
    use_telnet(server.port());
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(tick_until([&] { return session->hosts.retry_stop != 0; }));
    // The peer reads everything while the sender waits for room.
    const std::vector<uint8_t> data(4 << 20, 'y');
    std::string got;
    std::thread reader([&] { got = server.receive(data.size(), 20000); });
    const int sent = session_write(session, data.data(), static_cast<int>(data.size()), 0);
    reader.join();
    EXPECT_EQ(sent, static_cast<int>(data.size()));
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(is_session_connected(session));
}

}  // namespace
