// The channel layer against a scripted peer through the packet layer's plain mode: the peer's
// messages are fed in as the connection would deliver them, and what the client sends back is
// read from the other end of a socket pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/dispatch.h"
#include "openssh/forward.h"
#include "openssh/log.h"
#include "openssh/packet.h"
#include "openssh/ssh_messages.h"
#include "ssh_test_util.h"

namespace {

// The peer's own number for a channel. It differs from the local number 0 that the first channel
// gets, so a message sent with the wrong one of the two fails a comparison.
constexpr uint32_t PEER_ID = 5;

// Builds a payload without its packet framing, which deliver() adds on the way in and sent()
// strips on the way out, so both directions compare in the same form.
std::string message(int type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + body;
}

// Plays the peer and the local user at once. A test feeds peer messages with deliver(), lets the
// client work with turn(), and then looks at sent() for the wire and local_output() for the user's
// side. Handlers run inside deliver(), but descriptors are read and written only in turn(), so
// data can be seen waiting in a channel between the two.
class ChannelsTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        fresh_wire();
        fresh_pipes();
        // deliver() depends on these handlers, as it only dispatches what has been fed in.
        client_install_session_handlers();
    }
    void TearDown() override {
        // Channels go first and close the pipe ends they were given. The loop then closes just the
        // ends the test kept, skipping those already set to -1.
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
            // Reset at once, so that a failure before the new pair exists does not leave an old
            // number for TearDown to close a second time.
            fd = -1;
        }
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, wire_), 0);
        // The peer's end must not block, because sent() reads until nothing is left while the
        // client still holds the other end.
        fcntl(wire_[0], F_SETFL, O_NONBLOCK);
        // One socket serves as both the input and the output of the connection.
        packet_set_connection(wire_[1], wire_[1]);
    }
    // New local pipes for the next channel (a freed channel closed its ends of the last ones).
    void fresh_pipes() {
        // Only the test's ends are closed here. The other two were handed to a channel, and
        // closing them again could hit a descriptor that has since been reused.
        for (int* fd : {&local_in_[1], &local_out_[0]}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        ASSERT_EQ(pipe(local_in_), 0);
        ASSERT_EQ(pipe(local_out_), 0);
        // Lets local_output() stop at an empty pipe although the channel still holds the writing
        // end.
        fcntl(local_out_[0], F_SETFL, O_NONBLOCK);
    }

    // A session channel confirmed by the peer with the given window.
    SshChannel* open_channel(uint32_t window, uint32_t max_packet, uint32_t peer_window = 65536,
                             const char* label = "client-session", bool with_pipes = true) {
        // The channel takes over the reading end of one pipe and the writing end of the other.
        // Without pipes both are -1, and what arrives stays in the channel's output buffer.
        SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, with_pipes ? local_in_[0] : -1,
                                    with_pipes ? local_out_[1] : -1, -1, window, max_packet, CHAN_EXTENDED_IGNORE,
                                    label, 1);
        // The confirmation carries the client's number, the peer's number, the peer's window and
        // its largest packet. Until it has been delivered the channel is still opening.
        deliver(message(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION,
                        u32(static_cast<uint32_t>(c->local_id)) + u32(PEER_ID) + u32(peer_window) + u32(32768)));
        return c;
    }
    // Hands the peer's message to the client and runs its handlers.
    void deliver(const std::string& payload) {
        const std::string packet = plain_packet(payload);
        packet_feed_input(packet.data(), static_cast<uint32_t>(packet.size()));
        // Nonblocking, so it comes back once the fed messages are handled instead of waiting on
        // the socket for more.
        dispatch_loop(DISPATCH_NONBLOCK, nullptr, nullptr);
    }
    // One turn of the session loop's channel work: select, service, produce.
    void turn() {
        // Both sets start as null and are allocated by channel_prepare_select, which is why they
        // are freed at the end of the turn.
        fd_set* readset = nullptr;
        fd_set* writeset = nullptr;
        int max_fd = wire_[1];
        unsigned allocated = 0;
        channel_prepare_select(&readset, &writeset, &max_fd, &allocated, 0);
        // A zero timeout only polls, so a turn with nothing to do returns at once.
        timeval zero{0, 0};
        select(max_fd + 1, readset, writeset, nullptr, &zero);
        channel_service_ready(readset, writeset);
        // Has to follow the servicing, which fills the channels' input buffers; this step turns
        // them into messages to the peer.
        channel_produce_output();
        xfree(readset);
        xfree(writeset);
    }
    // Every message the client has sent since the last call (payloads, first byte the type).
    std::vector<std::string> sent() {
        // Queued packets must reach the socket before the read below, or they would show up only
        // in a later call.
        packet_flush_wait();
        char chunk[65536];
        ssize_t n;
        while ((n = read(wire_[0], chunk, sizeof chunk)) > 0)
            wire_text_.append(chunk, static_cast<size_t>(n));
        std::vector<std::string> messages;
        while (wire_text_.size() >= 4) {
            // A packet is a four-byte big-endian length, one padding count, the payload and the
            // padding. The length does not count itself.
            const uint32_t length = (static_cast<uint8_t>(wire_text_[0]) << 24) |
                                    (static_cast<uint8_t>(wire_text_[1]) << 16) |
                                    (static_cast<uint8_t>(wire_text_[2]) << 8) | static_cast<uint8_t>(wire_text_[3]);
            // An incomplete packet stays in wire_text_ and is completed by the next call.
            if (wire_text_.size() < 4 + length)
                break;
            const uint8_t padding = static_cast<uint8_t>(wire_text_[4]);
            // With length 12 and padding 6 the payload is 12 - 1 - 6 = 5 bytes, starting after the
            // five header bytes; the whole packet takes 16.
            messages.push_back(wire_text_.substr(5, length - 1 - padding));
            wire_text_.erase(0, 4 + length);
        }
        return messages;
    }
    // Drains the pipe, so each call returns only what was written since the one before. The loop
    // ends on an empty pipe as well as on a closed one.
    std::string local_output() {
        std::string text;
        char chunk[65536];
        ssize_t n;
        while ((n = read(local_out_[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }
    // Keeps the order of sending and drops the other types, for tests that care about one kind of
    // message among several.
    static std::vector<std::string> of_type(const std::vector<std::string>& messages, int type) {
        std::vector<std::string> found;
        for (const std::string& m : messages)
            if (!m.empty() && static_cast<uint8_t>(m[0]) == type)
                found.push_back(m);
        return found;
    }

    // End 0 is the peer's, read by sent(); end 1 is the client's connection.
    int wire_[2] = {-1, -1};
    // The test types into end 1 and the channel reads end 0.
    int local_in_[2] = {-1, -1};
    // The channel writes to end 1 and the test reads end 0.
    int local_out_[2] = {-1, -1};
    // Bytes read from the wire that do not yet form a whole packet.
    std::string wire_text_;
};

TEST_F(ChannelsTest, DataBeyondTheWindowIsDroppedAndTheSessionMarkComesOnce) {
    // A window of 100 is small enough to overrun with one message of 150 bytes.
    SshChannel* c = open_channel(100, 200);
    ASSERT_EQ(c->type, SSH_CHANNEL_OPEN);
    const std::string too_much = capture_stderr([&] {
        deliver(message(SSH2_MSG_CHANNEL_DATA, u32(0) + ssh_string(std::string(150, 'x'))));
    });
    EXPECT_EQ(too_much, "channel 0: rcvd too much data 150, win 100\r\n");
    EXPECT_EQ(buffer_length(&c->output), 0u);
    // Refused data costs no window, so the two small messages that follow are still accepted.
    EXPECT_EQ(c->our_window, 100u);
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(0) + ssh_string("first")));
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(0) + ssh_string("second")));
    turn();
    // The mark is a single byte 2 ahead of the first data. The literal is split because the f of
    // "first" would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(local_output(), "\x02" "firstsecond");
    // 5 and 6 bytes were received. The mark was added locally and takes nothing from the peer's
    // window.
    EXPECT_EQ(c->our_window, 100u - 11u);

    // Only the session's channel carries the mark.
    SshChannel* other = open_channel(100, 200, 65536, "direct-tcpip", false);
    deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(other->local_id)) + ssh_string("plain")));
    // This channel has no pipes, so its data can be inspected in the output buffer without a turn.
    EXPECT_EQ(std::string(static_cast<char*>(buffer_data(&other->output)), buffer_length(&other->output)), "plain");
}

TEST_F(ChannelsTest, WindowSpaceIsGrantedBackInBatches) {
    struct Case {
        uint32_t window;
        uint32_t max_packet;
        uint32_t written;
        bool adjust;
    };
    // Each pair sits on either side of one limit. Three packets of 16384 are 49152, and only one
    // byte more brings an adjustment. With a window of 65536, writing 32768 leaves exactly half,
    // while 32769 leaves 32767. Three packets of 32768 would exceed that whole window, so there
    // only the second rule can apply.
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
        // Throws away what opening the channel sent, so that the later call sees this case's
        // messages alone.
        sent();
        for (uint32_t done = 0; done < k.written;) {
            // Split to respect the channel's packet limit: 49153 bytes go as three full packets
            // and one of a single byte.
            const uint32_t n = std::min<uint32_t>(k.written - done, k.max_packet);
            deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(id)) + ssh_string(std::string(n, 'd'))));
            done += n;
        }
        // One turn writes the whole backlog, so at most one adjustment is due for all of it.
        turn();
        // The session mark is written too, but only what the peer sent is given back.
        EXPECT_EQ(local_output().size(), k.written + 1);
        const std::vector<std::string> adjusts = of_type(sent(), SSH2_MSG_CHANNEL_WINDOW_ADJUST);
        if (k.adjust) {
            ASSERT_EQ(adjusts.size(), 1u);
            EXPECT_EQ(adjusts[0], message(SSH2_MSG_CHANNEL_WINDOW_ADJUST, u32(PEER_ID) + u32(k.written)));
            // The count of bytes owed to the peer starts again from zero once it has been granted.
            EXPECT_EQ(c->consumed, 0u);
        } else {
            EXPECT_TRUE(adjusts.empty());
        }
        // Closes the channel's pipe ends before the next case makes new pipes.
        channel_release(c);
    }
}

TEST_F(ChannelsTest, AnOpenFailureIsLoggedWithItsReasonAndFreesTheChannel) {
    struct Case {
        uint32_t reason;
        std::string description;
        std::string logged;
    };
    // The reason number picks the text, and the peer's description is added after a colon only
    // when it is not empty. A number without a text of its own, here 9, is logged as unknown.
    const Case cases[] = {
        {1, "", "channel 0: open failed: administratively prohibited\r\n"},
        {2, "no route", "channel 0: open failed: connect failed: no route\r\n"},
        {3, "what", "channel 0: open failed: unknown channel type: what\r\n"},
        {4, "", "channel 0: open failed: resource shortage\r\n"},
        {9, "x", "channel 0: open failed: unknown reason: x\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reason);
        // Receives number 0 in each round, because the failure has freed the channel of the round
        // before. The payload and the expected log rely on that.
        channel_new("session", SSH_CHANNEL_OPENING, -1, -1, -1, 1024, 512, CHAN_EXTENDED_IGNORE, "test", 0);
        const std::string logged = capture_stderr([&] {
            deliver(message(SSH2_MSG_CHANNEL_OPEN_FAILURE, u32(0) + u32(k.reason) + ssh_string(k.description) +
                                                               ssh_string("")));
        });
        EXPECT_EQ(logged, k.logged);
        // The quiet lookup is used because finding nothing is the expected result.
        EXPECT_EQ(channel_by_id_quiet(0), nullptr);
    }
}

// What waits for a channel's open confirmation (a shared connection's session request) goes
// to the confirmation when it comes, and is given back once on every road where the channel goes
// without it; an ASan build reports what none of them frees.
TEST_F(ChannelsTest, AContextWaitingForTheOpenIsGivenBackWhenTheChannelGoesFirst) {
    // Counts calls instead of storing flags, so that a callback run twice is noticed too.
    struct Outcome {
        int confirmed = 0;
        int abandoned = 0;
    };
    struct Case {
        const char* road;
        std::function<void()> end;
        Outcome expected;
    };
    const Case cases[] = {
        {"confirmation", [&] { deliver(message(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(0) + u32(5) + u32(1024) + u32(512))); },
         {1, 0}},
        {"open failure",
         [&] { deliver(message(SSH2_MSG_CHANNEL_OPEN_FAILURE, u32(0) + u32(1) + ssh_string("") + ssh_string(""))); },
         {0, 1}},
        {"released unopened", [] { channel_release(channel_by_id_quiet(0)); }, {0, 1}},
        {"all released", [] { channel_release_all(); }, {0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.road);
        // The callbacks are lambdas without captures, passed with a separate context pointer, so
        // they cannot reach a local variable. A static one is visible to them and is cleared for
        // each round.
        static Outcome outcome;
        outcome = {};
        channel_new("session", SSH_CHANNEL_OPENING, -1, -1, -1, 1024, 512, CHAN_EXTENDED_IGNORE, "test", 0);
        // The string on the heap belongs to whichever callback runs. Both delete it, so exactly
        // one of them has to be called.
        channel_register_open_comfirm(
            0,
            [](int, void* context) {
                outcome.confirmed++;
                delete static_cast<std::string*>(context);
            },
            new std::string("waiting request"),
            [](SshChannel*, void* context) {
                outcome.abandoned++;
                delete static_cast<std::string*>(context);
            });
        // Keeps the log line of the open failure off the test's output.
        capture_stderr(k.end);
        // Runs after every road, even when the channel is already gone. A context that was kept
        // after its callback would be handed back again here and raise a count.
        channel_release_all();
        EXPECT_EQ(outcome.confirmed, k.expected.confirmed);
        EXPECT_EQ(outcome.abandoned, k.expected.abandoned);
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
        // No turn follows before the EOF or CLOSE, so the text is still buffered when the channel
        // is told to end and must be written out first.
        deliver(message(SSH2_MSG_CHANNEL_DATA, u32(static_cast<uint32_t>(id)) + ssh_string("last words")));
        // Sent back to back: a CLOSE alone does not free the channel yet, so an EOF right after it
        // still finds its channel. For a missing channel the client would disconnect.
        for (int type : k.peer_sends)
            deliver(message(type, u32(static_cast<uint32_t>(id))));
        // Looks the channel up by number each time, because the pointer is no longer valid once a
        // turn has freed it.
        for (int i = 0; i < 3 && channel_by_id_quiet(id) != nullptr; i++)
            turn();
        EXPECT_EQ(channel_by_id_quiet(id), nullptr);
        EXPECT_EQ(local_output(), "\x02" "last words");
        // The client answers with one CLOSE of its own, whichever order the peer chose.
        EXPECT_EQ(of_type(sent(), SSH2_MSG_CHANNEL_CLOSE).size(), 1u);
        EXPECT_EQ(channel_still_open(), 0);
    }
}

TEST_F(ChannelsTest, TheLocalEndOfInputSendsOneEofOnceTheInputIsSent) {
    SshChannel* c = open_channel(65536, 16384);
    sent();
    ASSERT_EQ(write(local_in_[1], "typed", 5), 5);
    // Closing the writing end is what the channel sees as the end of input. The member is then set
    // to -1 so that TearDown does not close it again.
    close(local_in_[1]);
    local_in_[1] = -1;
    // More turns than the data needs, which gives a repeated EOF the chance to show up.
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
    // The EOF ends one direction only; the peer may go on sending.
    EXPECT_EQ(local_output(), "\x02" "more");
}

// Bulk input leaves in packets as large as the peer takes (up to 32 KiB), never larger.
TEST_F(ChannelsTest, ATurnReadsWhatOnePacketToThePeerCarries) {
    struct Case {
        uint32_t peer_max_packet;
        uint32_t first_packet;
    };
    // The last case offers 1 MiB packets, and the client still stops at its own 32768.
    const Case cases[] = {{8192, 8192}, {16384, 16384}, {32768, 32768}, {1048576, 32768}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.peer_max_packet);
        fresh_pipes();
        // Opened by hand because open_channel() has a fixed packet size for the peer.
        SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, local_in_[0], local_out_[1], -1, 65536, 16384,
                                    CHAN_EXTENDED_IGNORE, "client-session", 1);
        // A window of 4 MiB is far above the input, so the packet size is the only limit at work.
        deliver(message(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(static_cast<uint32_t>(c->local_id)) + u32(PEER_ID) +
                                                                u32(4194304) + u32(k.peer_max_packet)));
        sent();
        // More than the largest packet expected, so each case leaves a rest behind, yet little
        // enough for a pipe of the usual 64 KiB to take without blocking.
        const std::string input(40000, 'u');
        ASSERT_EQ(write(local_in_[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        turn();
        const std::vector<std::string> data = of_type(sent(), SSH2_MSG_CHANNEL_DATA);
        // One turn yields one packet, not a series of them, even with input left.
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
    // The last case adds 17 to 4294967280, which is 4294967297 and so beyond the 4294967295 that
    // 32 bits can hold. The other three name channel 7, which was not opened.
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
        // The channel is opened inside the child, so the parent's table stays empty and each child
        // gets number 0, as the payload expects. The disconnect also ends the socket the parent
        // shares, hence a new wire for each case.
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
    // 0xfffffff0 plus 15 is exactly the largest 32-bit value.
    EXPECT_EQ(c->peer_window, 0xffffffffu);
}

// An exit status that comes without its value (or with part of it) says nothing: the request is
// refused without a word on the screen, and the session goes on.
TEST_F(ChannelsTest, AnExitStatusWithoutItsValueIsRefusedQuietly) {
    SshChannel* c = open_channel(65536, 16384);
    sent();
    const std::string id = u32(static_cast<uint32_t>(c->local_id));
    // The status is a four-byte number, so the cases are no bytes at all and half of it.
    for (const std::string& value : {std::string(), std::string(2, '\0')}) {
        SCOPED_TRACE(value.size());
        const std::string said = capture_stderr([&] {
            // The byte 1 after the request's name asks for a reply, which makes the refusal
            // visible on the wire.
            deliver(message(SSH2_MSG_CHANNEL_REQUEST, id + ssh_string("exit-status") + std::string(1, '\1') + value));
        });
        EXPECT_EQ(said, "");
        const std::vector<std::string> replies = sent();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], message(SSH2_MSG_CHANNEL_FAILURE, u32(PEER_ID)));
    }
    deliver(message(SSH2_MSG_CHANNEL_DATA, id + ssh_string("after")));
    turn();
    EXPECT_EQ(local_output(), "\x02" "after");
}

TEST_F(ChannelsTest, GlobalRequestsWantingAReplyAreRefused) {
    sent();
    // The final byte 0 says that no reply is wanted, so the client must stay silent even though it
    // does not serve the request.
    deliver(message(SSH2_MSG_GLOBAL_REQUEST, ssh_string("hostkeys-00@openssh.com") + std::string(1, '\0')));
    EXPECT_TRUE(sent().empty());
    deliver(message(SSH2_MSG_GLOBAL_REQUEST, ssh_string("keepalive@openssh.com") + std::string(1, '\1')));
    const std::vector<std::string> replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    // The refusal is the type byte alone; a global request belongs to no channel, so no number is
    // given.
    EXPECT_EQ(replies[0], std::string(1, static_cast<char>(SSH2_MSG_REQUEST_FAILURE)));
}

// Opens the session did not ask for are refused as administratively prohibited, the X11 and
// agent ones with a warning on the screen.
TEST_F(ChannelsTest, ChannelsTheServerOpensUnaskedAreRefused) {
    struct Case {
        const char* ctype;
        std::string rest;
        const char* warning;
    };
    // The rest holds what a channel type adds after the common fields, such as the addresses and
    // ports of a forwarded connection.
    const Case cases[] = {
        {"x11", ssh_string("127.0.0.1") + u32(4000),
         "Warning: ssh server tried X11 forwarding.\r\n"
         "Warning: this is probably a break-in attempt by a malicious server.\r\n"},
        {"auth-agent@openssh.com", "",
         "Warning: ssh server tried agent forwarding.\r\n"
         "Warning: this is probably a break-in attempt by a malicious server.\r\n"},
        {"forwarded-tcpip", ssh_string("127.0.0.1") + u32(4711) + ssh_string("127.0.0.1") + u32(5000),
         "WARNING: Server requests forwarding for unknown listen_port 4711\r\n"},
        {"session", "", ""},
    };
    // Set explicitly, since the permission outlives a single message. The first argument is the
    // one for X11, which the cookie test turns on.
    forward_allow_server_opens(0, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ctype);
        sent();
        const std::string shown = capture_stderr([&] {
            // After the type come the peer's number 9, its window and its packet limit, then the
            // part belonging to the type.
            deliver(message(SSH2_MSG_CHANNEL_OPEN, ssh_string(k.ctype) + u32(9) + u32(1024) + u32(512) + k.rest));
        });
        EXPECT_EQ(shown, k.warning);
        const std::vector<std::string> replies = sent();
        ASSERT_EQ(replies.size(), 1u);
        // Addressed to the peer's number 9, with reason 1 for administratively prohibited, a fixed
        // text and an empty language tag.
        EXPECT_EQ(replies[0], message(SSH2_MSG_CHANNEL_OPEN_FAILURE,
                                      u32(9) + u32(1) + ssh_string("open failed") + ssh_string("")));
    }
}

// A dynamic forward reads the SOCKS request, answers it and only then opens "direct-tcpip".
TEST_F(ChannelsTest, SocksRequestsOpenDirectChannelsToTheirTarget) {
    struct Case {
        const char* name;
        std::vector<std::string> requests;  // sent one after the other
        std::string replies;                // what the SOCKS client reads
        std::string target;                 // host and port of the open; empty: none
        bool closed;                        // the listener's connection ends without more
    };
    const std::string v4 = std::string("\x04\x01\x00\x50\x0a\x00\x00\x01", 8) + "fred" + std::string(1, '\0');
    // Version 5 offering one method, number 0, which means no authentication.
    const std::string v5_greeting("\x05\x01\x00", 3);
    // Address type 3 is a name with its length in front, 0x0b = 11 for example.org, followed by
    // port 0x01bb = 443.
    const std::string v5_name = std::string("\x05\x01\x00\x03\x0b", 5) + "example.org" + std::string("\x01\xbb", 2);
    const std::string v5_ipv4("\x05\x01\x00\x01\x7f\x00\x00\x01\x1f\x90", 10);
    // A request may arrive in pieces or, as in the IPv4 case, together with the greeting in one
    // write; both must give the same result. The last three cases are refused without a reply: no
    // usable method, a command other than connect, and text that is not SOCKS at all.
    const Case cases[] = {
        {"socks4", {v4}, std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8),
         ssh_string("10.0.0.1") + u32(80), false},
        {"socks4 in pieces", {v4.substr(0, 5), v4.substr(5)}, std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8),
         ssh_string("10.0.0.1") + u32(80), false},
        {"socks5 name", {v5_greeting, v5_name},
         std::string("\x05\x00", 2) + std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10),
         ssh_string("example.org") + u32(443), false},
        {"socks5 ipv4", {v5_greeting + v5_ipv4},
         std::string("\x05\x00", 2) + std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10),
         ssh_string("127.0.0.1") + u32(8080), false},
        {"socks5 without method 0", {std::string("\x05\x01\x02", 3)}, "", "", true},
        {"socks4 bind", {std::string("\x04\x02\x00\x50\x0a\x00\x00\x01\x00", 9)}, "", "", true},
        {"neither", {std::string("GET / HTTP/1.0\r\n\r\n")}, "", "", true},
    };
    // Port 0 lets the system pick a free one, which getsockname reports below.
    ASSERT_EQ(setup_local_forward("127.0.0.1", 0, "socks", 0, 0), 1);
    SshChannel* listener = nullptr;
    // The setup call returns no channel, so the listener is searched for by its type.
    for (int i = 0; i < channel_table_size() && listener == nullptr; i++)
        if (channel_by_id_quiet(i) != nullptr && channel_by_id_quiet(i)->type == SSH_CHANNEL_PORT_LISTENER)
            listener = channel_by_id_quiet(i);
    ASSERT_NE(listener, nullptr);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener->socket_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sent();
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        // Succeeds before the client has accepted anything, because the kernel completes
        // connections to a listening socket by itself.
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string replies;
        std::vector<std::string> opens;
        bool closed = false;
        for (const std::string& request : k.requests) {
            ASSERT_EQ(write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
            for (int i = 0; i < 6; i++) {
                // A poll without descriptors is a plain 20 ms pause. Accepting, reading and
                // answering take several turns, and the loopback connection needs a moment between
                // them.
                poll(nullptr, 0, 20);
                turn();
            }
            char chunk[256];
            ssize_t n;
            fcntl(client, F_SETFL, O_NONBLOCK);
            while ((n = read(client, chunk, sizeof chunk)) > 0)
                replies.append(chunk, static_cast<size_t>(n));
            // A result of 0 means that the connection was closed, while -1 only means that nothing
            // more is there yet.
            closed = closed || n == 0;
            for (const std::string& m : of_type(sent(), SSH2_MSG_CHANNEL_OPEN)) {
                opens.push_back(m);
                // The server takes the channel: only now does the SOCKS client hear that.
                const size_t at = 1 + 4 + std::string("direct-tcpip").size();
                // The client's own channel number follows the type byte, the four-byte length and
                // the 12 letters of the channel type, which makes it start at offset 17.
                const uint32_t local = (static_cast<uint8_t>(m[at]) << 24) | (static_cast<uint8_t>(m[at + 1]) << 16) |
                                       (static_cast<uint8_t>(m[at + 2]) << 8) | static_cast<uint8_t>(m[at + 3]);
                deliver(message(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(local) + u32(PEER_ID) + u32(65536) + u32(32768)));
                for (int i = 0; i < 4; i++)
                    turn();
                // Collects the reply that the confirmation released, behind the method answer
                // already read for SOCKS5.
                while ((n = read(client, chunk, sizeof chunk)) > 0)
                    replies.append(chunk, static_cast<size_t>(n));
            }
        }
        EXPECT_EQ(replies, k.replies);
        EXPECT_EQ(closed, k.closed);
        if (k.target.empty()) {
            EXPECT_TRUE(opens.empty());
        } else {
            ASSERT_EQ(opens.size(), 1u);
            const std::string head = message(SSH2_MSG_CHANNEL_OPEN, ssh_string("direct-tcpip"));
            EXPECT_EQ(opens[0].substr(0, head.size()), head);
            // After the local id, window and packet size: the target and the originator.
            EXPECT_EQ(opens[0].substr(head.size() + 12, k.target.size()), k.target);
            // The originator is the SOCKS client itself, which connected over loopback.
            EXPECT_NE(opens[0].find(ssh_string("127.0.0.1"), head.size() + 12 + k.target.size()), std::string::npos);
        }
        // The turns after the close let the client notice it, and the sent() at the start of the
        // next case drops whatever this caused.
        close(client);
        for (int i = 0; i < 3; i++)
            turn();
    }
}

// The X11 client's first packet must carry the fake cookie the server was given; then the real
// cookie goes to the X server in its place, else not one byte reaches the X server.
TEST_F(ChannelsTest, X11ConnectionsPassOnlyWithTheFakeCookie) {
    // A stand-in X server on a display number of this test's own.
    const unsigned display = 7000 + static_cast<unsigned>(getpid() % 2000);
    // The result is ignored because the directory usually exists already.
    mkdir("/tmp/.X11-unix", 01777);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    // A socket file left by an earlier process with the same display number would make bind fail.
    unlink(path.c_str());
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    const std::string display_name = ":" + std::to_string(display) + ".0";
    setenv("DISPLAY", display_name.c_str(), 1);

    SshChannel* session = open_channel(65536, 16384);
    sent();
    const std::string real_hex = "00112233445566778899aabbccddeeff";
    // The client is given the real cookie but must show the server a made-up one, which the test
    // then picks out of the request.
    x11_request_forwarding_with_spoofing(session->local_id, display_name.c_str(), "MIT-MAGIC-COOKIE-1",
                                         real_hex.c_str());
    const std::vector<std::string> requests = of_type(sent(), SSH2_MSG_CHANNEL_REQUEST);
    ASSERT_EQ(requests.size(), 1u);
    // The two zero bytes are the flags for wanting a reply and for a single connection only.
    const std::string head = message(SSH2_MSG_CHANNEL_REQUEST, u32(PEER_ID) + ssh_string("x11-req")) +
                             std::string(2, '\0') + ssh_string("MIT-MAGIC-COOKIE-1");
    // Must hold, because the cookie is cut out by its offset behind this head.
    ASSERT_EQ(requests[0].substr(0, head.size()), head);
    // Skips the four-byte length. 32 hex digits are the 16 bytes of a cookie.
    const std::string fake_hex = requests[0].substr(head.size() + 4, 32);
    // Rebuilding the tail from the extracted cookie proves that its length is right and that only
    // the screen number follows, 0 from the display name.
    EXPECT_EQ(requests[0].substr(head.size()), ssh_string(fake_hex) + u32(0));
    EXPECT_NE(fake_hex, real_hex);
    EXPECT_EQ(fake_hex.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto setup_packet = [](const std::vector<uint8_t>& cookie) {
        // Letter l for little-endian, then protocol 11.0, a name of 0x12 = 18 bytes and a cookie
        // of 0x10 = 16 bytes. The explicit length 12 keeps the zero bytes.
        std::string p("l\0\x0b\0\0\0\x12\0\x10\0\0\0", 12);
        // The name is padded to a multiple of four, 18 to 20. The 16 bytes of the cookie need no
        // padding.
        p += std::string("MIT-MAGIC-COOKIE-1") + std::string(2, '\0');
        p += std::string(cookie.begin(), cookie.end());
        return p;
    };
    struct Case {
        const char* name;
        std::string packet;
        std::string reaches;  // what the X server reads
    };
    std::vector<uint8_t> wrong = from_hex(fake_hex);
    // A single changed bit is enough to be refused.
    wrong[3] ^= 1;
    // The trailing text shows that data behind the first packet passes unchanged after a match,
    // and that it is held back along with the packet otherwise. In the last case the cookie is
    // right, but X is not a known byte order.
    const Case cases[] = {
        {"fake cookie", setup_packet(from_hex(fake_hex)) + "more", setup_packet(from_hex(real_hex)) + "more"},
        {"wrong cookie", setup_packet(wrong) + "more", ""},
        {"bad byte order", "X" + setup_packet(from_hex(fake_hex)).substr(1), ""},
    };
    forward_allow_server_opens(1, 0);
    uint32_t remote = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sent();
        deliver(message(SSH2_MSG_CHANNEL_OPEN,
                        ssh_string("x11") + u32(remote) + u32(65536) + u32(16384) + ssh_string("127.0.0.1") + u32(6010)));
        const std::vector<std::string> confirms = of_type(sent(), SSH2_MSG_CHANNEL_OPEN_CONFIRMATION);
        ASSERT_EQ(confirms.size(), 1u);
        // Bytes 1 to 4 repeat the peer's number, so the client's own one starts at offset 5.
        const uint32_t local = (static_cast<uint8_t>(confirms[0][5]) << 24) | (static_cast<uint8_t>(confirms[0][6]) << 16) |
                               (static_cast<uint8_t>(confirms[0][7]) << 8) | static_cast<uint8_t>(confirms[0][8]);
        // The client has already connected to the X server when it confirms the open, so this does
        // not wait. The cookie is checked only later, when the first data arrive.
        const int x = accept(server, nullptr, nullptr);
        ASSERT_GE(x, 0);
        // The refusals are reported on the screen, which is not what this test compares.
        capture_stderr([&] {
            deliver(message(SSH2_MSG_CHANNEL_DATA, u32(local) + ssh_string(k.packet)));
            for (int i = 0; i < 4; i++)
                turn();
        });
        fcntl(x, F_SETFL, O_NONBLOCK);
        std::string seen;
        char chunk[256];
        ssize_t n;
        while ((n = read(x, chunk, sizeof chunk)) > 0)
            seen.append(chunk, static_cast<size_t>(n));
        EXPECT_EQ(seen, k.reaches);
        if (k.reaches.empty()) {
            // Rejected: the X server's connection is ended and the server told so.
            EXPECT_EQ(n, 0);
            // Without this message the server would keep its side of the refused connection
            // waiting.
            EXPECT_FALSE(of_type(sent(), SSH2_MSG_CHANNEL_EOF).empty());
        }
        close(x);
        // Looked up again by number, since the turns may already have freed a refused channel.
        SshChannel* c = channel_by_id_quiet(static_cast<int>(local));
        if (c != nullptr)
            channel_release(c);
        remote++;
    }
    // The cookies, the permission and DISPLAY belong to the whole process, so they are cleared for
    // the tests that run afterwards.
    x11_forget_spoofing();
    forward_allow_server_opens(0, 0);
    close(server);
    unlink(path.c_str());
    unsetenv("DISPLAY");
}

}  // namespace
