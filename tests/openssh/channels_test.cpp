// The channel layer against a scripted peer through the packet layer's plain mode: the peer's
// messages are fed in as the connection would deliver them, and what the client sends back is
// read from the other end of a socket pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/dispatch.h"
#include "openssh/log.h"
#include "openssh/packet.h"
#include "openssh/ssh_messages.h"
#include "ssh_test_util.h"

namespace {

constexpr uint32_t PEER_ID = 5;

std::string message(int type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + body;
}

class ChannelsTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        fresh_wire();
        fresh_pipes();
        client_install_session_handlers();
    }
    void TearDown() override {
        channel_release_all();
        for (int fd : {wire_[0], wire_[1], local_in_[1], local_out_[0]})
            if (fd >= 0)
                close(fd);
    }

    // A new connection (one that ended is shut down for every process that shares it).
    void fresh_wire() {
        for (int& fd : wire_) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, wire_), 0);
        fcntl(wire_[0], F_SETFL, O_NONBLOCK);
        packet_set_connection(wire_[1], wire_[1]);
    }
    // New local pipes for the next channel (a freed channel closed its ends of the last ones).
    void fresh_pipes() {
        for (int* fd : {&local_in_[1], &local_out_[0]}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        ASSERT_EQ(pipe(local_in_), 0);
        ASSERT_EQ(pipe(local_out_), 0);
        fcntl(local_out_[0], F_SETFL, O_NONBLOCK);
    }

    // A session channel confirmed by the peer with the given window.
    SshChannel* open_channel(uint32_t window, uint32_t max_packet, uint32_t peer_window = 65536,
                             const char* label = "client-session", bool with_pipes = true) {
        SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, with_pipes ? local_in_[0] : -1,
                                    with_pipes ? local_out_[1] : -1, -1, window, max_packet, CHAN_EXTENDED_IGNORE,
                                    label, 1);
        deliver(message(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION,
                        u32(static_cast<uint32_t>(c->local_id)) + u32(PEER_ID) + u32(peer_window) + u32(32768)));
        return c;
    }
    // Hands the peer's message to the client and runs its handlers.
    void deliver(const std::string& payload) {
        const std::string packet = plain_packet(payload);
        packet_feed_input(packet.data(), static_cast<uint32_t>(packet.size()));
        dispatch_loop(DISPATCH_NONBLOCK, nullptr, nullptr);
    }
    // One turn of the session loop's channel work: select, service, produce.
    void turn() {
        fd_set* readset = nullptr;
        fd_set* writeset = nullptr;
        int max_fd = wire_[1];
        unsigned allocated = 0;
        channel_prepare_select(&readset, &writeset, &max_fd, &allocated, 0);
        timeval zero{0, 0};
        select(max_fd + 1, readset, writeset, nullptr, &zero);
        channel_service_ready(readset, writeset);
        channel_produce_output();
        xfree(readset);
        xfree(writeset);
    }
    // Every message the client has sent since the last call (payloads, first byte the type).
    std::vector<std::string> sent() {
        packet_flush_wait();
        char chunk[65536];
        ssize_t n;
        while ((n = read(wire_[0], chunk, sizeof chunk)) > 0)
            wire_text_.append(chunk, static_cast<size_t>(n));
        std::vector<std::string> messages;
        while (wire_text_.size() >= 4) {
            const uint32_t length = (static_cast<uint8_t>(wire_text_[0]) << 24) |
                                    (static_cast<uint8_t>(wire_text_[1]) << 16) |
                                    (static_cast<uint8_t>(wire_text_[2]) << 8) | static_cast<uint8_t>(wire_text_[3]);
            if (wire_text_.size() < 4 + length)
                break;
            const uint8_t padding = static_cast<uint8_t>(wire_text_[4]);
            messages.push_back(wire_text_.substr(5, length - 1 - padding));
            wire_text_.erase(0, 4 + length);
        }
        return messages;
    }
    std::string local_output() {
        std::string text;
        char chunk[65536];
        ssize_t n;
        while ((n = read(local_out_[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }
    static std::vector<std::string> of_type(const std::vector<std::string>& messages, int type) {
        std::vector<std::string> found;
        for (const std::string& m : messages)
            if (!m.empty() && static_cast<uint8_t>(m[0]) == type)
                found.push_back(m);
        return found;
    }

    int wire_[2] = {-1, -1};
    int local_in_[2] = {-1, -1};
    int local_out_[2] = {-1, -1};
    std::string wire_text_;
};

TEST_F(ChannelsTest, DataBeyondTheWindowIsDroppedAndTheSessionMarkComesOnce) {
    SshChannel* c = open_channel(100, 200);
    ASSERT_EQ(c->type, SSH_CHANNEL_OPEN);
    const std::string too_much = capture_stderr([&] {
        deliver(message(SSH2_MSG_CHANNEL_DATA, u32(0) + ssh_string(std::string(150, 'x'))));
    });
    EXPECT_EQ(too_much, "channel 0: rcvd too much data 150, win 100\r\n");
    EXPECT_EQ(buffer_length(&c->output), 0u);
    EXPECT_EQ(c->our_window, 100u);
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(0) + ssh_string("first")));
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(0) + ssh_string("second")));
    turn();
    EXPECT_EQ(local_output(), "\x02" "firstsecond");
    EXPECT_EQ(c->our_window, 100u - 11u);

    // Only the session's channel carries the mark.
    SshChannel* other = open_channel(100, 200, 65536, "direct-tcpip", false);
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(other->local_id)) + ssh_string("plain")));
    EXPECT_EQ(std::string(static_cast<char*>(buffer_data(&other->output)), buffer_length(&other->output)), "plain");
}

TEST_F(ChannelsTest, WindowSpaceIsGrantedBackInBatches) {
    struct Case {
        uint32_t window;
        uint32_t max_packet;
        uint32_t written;
        bool adjust;
    };
    const Case cases[] = {
        // The window still open to the peer has fallen by more than three packets.
        {1048576, 16384, 49152, false},
        {1048576, 16384, 49153, true},
        // ... or below half of the window.
        {65536, 32768, 32768, false},
        {65536, 32768, 32769, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.window) + " " + std::to_string(k.written));
        fresh_pipes();
        SshChannel* c = open_channel(k.window, k.max_packet);
        const int id = c->local_id;
        sent();
        for (uint32_t done = 0; done < k.written;) {
            const uint32_t n = std::min<uint32_t>(k.written - done, k.max_packet);
            deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(id)) + ssh_string(std::string(n, 'd'))));
            done += n;
        }
        turn();
        // The session mark is written too, but only what the peer sent is given back.
        EXPECT_EQ(local_output().size(), k.written + 1);
        const std::vector<std::string> adjusts = of_type(sent(), SSH2_MSG_CHANNEL_WINDOW_ADJUST);
        if (k.adjust) {
            ASSERT_EQ(adjusts.size(), 1u);
            EXPECT_EQ(adjusts[0], message(SSH2_MSG_CHANNEL_WINDOW_ADJUST, u32(PEER_ID) + u32(k.written)));
            EXPECT_EQ(c->consumed, 0u);
        } else {
            EXPECT_TRUE(adjusts.empty());
        }
        channel_release(c);
    }
}

TEST_F(ChannelsTest, AnOpenFailureIsLoggedWithItsReasonAndFreesTheChannel) {
    struct Case {
        uint32_t reason;
        std::string description;
        std::string logged;
    };
    const Case cases[] = {
        {1, "", "channel 0: open failed: administratively prohibited\r\n"},
        {2, "no route", "channel 0: open failed: connect failed: no route\r\n"},
        {3, "what", "channel 0: open failed: unknown channel type: what\r\n"},
        {4, "", "channel 0: open failed: resource shortage\r\n"},
        {9, "x", "channel 0: open failed: unknown reason: x\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reason);
        channel_new("session", SSH_CHANNEL_OPENING, -1, -1, -1, 1024, 512, CHAN_EXTENDED_IGNORE, "test", 0);
        const std::string logged = capture_stderr([&] {
            deliver(message(SSH2_MSG_CHANNEL_OPEN_FAILURE, u32(0) + u32(k.reason) + ssh_string(k.description) +
                                                               ssh_string("")));
        });
        EXPECT_EQ(logged, k.logged);
        EXPECT_EQ(channel_by_id_quiet(0), nullptr);
    }
}

TEST_F(ChannelsTest, EofAndCloseInEitherOrderFreeTheChannel) {
    struct Case {
        const char* name;
        std::vector<int> peer_sends;
    };
    const Case cases[] = {
        {"eof then close", {SSH2_MSG_CHANNEL_EOF, SSH2_MSG_CHANNEL_CLOSE}},
        {"close then eof", {SSH2_MSG_CHANNEL_CLOSE, SSH2_MSG_CHANNEL_EOF}},
        {"close alone", {SSH2_MSG_CHANNEL_CLOSE}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh_pipes();
        SshChannel* c = open_channel(65536, 16384);
        const int id = c->local_id;
        sent();
        deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(id)) + ssh_string("last words")));
        for (int type : k.peer_sends)
            deliver(message(type, u32(static_cast<uint32_t>(id))));
        for (int i = 0; i < 3 && channel_by_id_quiet(id) != nullptr; i++)
            turn();
        EXPECT_EQ(channel_by_id_quiet(id), nullptr);
        EXPECT_EQ(local_output(), "\x02" "last words");
        EXPECT_EQ(of_type(sent(), SSH2_MSG_CHANNEL_CLOSE).size(), 1u);
        EXPECT_EQ(channel_still_open(), 0);
    }
}

TEST_F(ChannelsTest, TheLocalEndOfInputSendsOneEofOnceTheInputIsSent) {
    SshChannel* c = open_channel(65536, 16384);
    sent();
    ASSERT_EQ(write(local_in_[1], "typed", 5), 5);
    close(local_in_[1]);
    local_in_[1] = -1;
    for (int i = 0; i < 4; i++)
        turn();
    const std::vector<std::string> messages = sent();
    const std::vector<std::string> data = of_type(messages, SSH2_MSG_CHANNEL_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0], message(SSH2_MSG_CHANNEL_DATA, u32(PEER_ID) + ssh_string("typed")));
    EXPECT_EQ(of_type(messages, SSH2_MSG_CHANNEL_EOF).size(), 1u);
    // Output still flows after the EOF.
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(c->local_id)) + ssh_string("more")));
    turn();
    EXPECT_EQ(local_output(), "\x02" "more");
}

// Bulk input leaves in packets as large as the peer takes (up to 32 KiB), never larger.
TEST_F(ChannelsTest, ATurnReadsWhatOnePacketToThePeerCarries) {
    struct Case {
        uint32_t peer_max_packet;
        uint32_t first_packet;
    };
    const Case cases[] = {{8192, 8192}, {16384, 16384}, {32768, 32768}, {1048576, 32768}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.peer_max_packet);
        fresh_pipes();
        SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, local_in_[0], local_out_[1], -1, 65536, 16384,
                                    CHAN_EXTENDED_IGNORE, "client-session", 1);
        deliver(message(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(static_cast<uint32_t>(c->local_id)) + u32(PEER_ID) +
                                                                u32(4194304) + u32(k.peer_max_packet)));
        sent();
        const std::string input(40000, 'u');
        ASSERT_EQ(write(local_in_[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        turn();
        const std::vector<std::string> data = of_type(sent(), SSH2_MSG_CHANNEL_DATA);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0], message(SSH2_MSG_CHANNEL_DATA, u32(PEER_ID) + ssh_string(input.substr(0, k.first_packet))));
        channel_release(c);
    }
}

TEST_F(ChannelsTest, MisaddressedDataAndAnOverflowingWindowEndTheConnection) {
    struct Case {
        const char* name;
        std::string payload;
        std::string said;
    };
    const Case cases[] = {
        {"data", message(SSH2_MSG_CHANNEL_DATA, u32(7) + ssh_string("x")),
         "Disconnecting: Received data for nonexistent channel 7."},
        {"eof", message(SSH2_MSG_CHANNEL_EOF, u32(7)), "Disconnecting: Received ieof for nonexistent channel 7."},
        {"close", message(SSH2_MSG_CHANNEL_CLOSE, u32(7)),
         "Disconnecting: Received oclose for nonexistent channel 7."},
        {"adjust past 2^32-1", message(SSH2_MSG_CHANNEL_WINDOW_ADJUST, u32(0) + u32(0x11)),
         "Disconnecting: channel 0: adjust 17 overflows window 4294967280"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh_wire();
        EXPECT_EXIT(
            {
                open_channel(65536, 16384, 0xfffffff0u);
                deliver(k.payload);
            },
            ::testing::ExitedWithCode(255), k.said);
    }
    // Up to 2^32-1 is fine.
    fresh_wire();
    SshChannel* c = open_channel(65536, 16384, 0xfffffff0u);
    deliver(message(SSH2_MSG_CHANNEL_WINDOW_ADJUST, u32(static_cast<uint32_t>(c->local_id)) + u32(0xf)));
    EXPECT_EQ(c->peer_window, 0xffffffffu);
}

TEST_F(ChannelsTest, GlobalRequestsWantingAReplyAreRefused) {
    sent();
    deliver(message(SSH2_MSG_GLOBAL_REQUEST, ssh_string("hostkeys-00@openssh.com") + std::string(1, '\0')));
    EXPECT_TRUE(sent().empty());
    deliver(message(SSH2_MSG_GLOBAL_REQUEST, ssh_string("keepalive@openssh.com") + std::string(1, '\1')));
    const std::vector<std::string> replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], std::string(1, static_cast<char>(SSH2_MSG_REQUEST_FAILURE)));
}

TEST_F(ChannelsTest, ChannelsTheServerOpensAreRefused) {
    sent();
    deliver(message(SSH2_MSG_CHANNEL_OPEN, ssh_string("x11") + u32(9) + u32(1024) + u32(512)));
    const std::vector<std::string> replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].substr(0, 9), message(SSH2_MSG_CHANNEL_OPEN_FAILURE, u32(9) + u32(1)));
}

}  // namespace
