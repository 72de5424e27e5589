// The transfer engines' writes to the host through the current session. A host that echoes what
// it is sent (a shell at its prompt, once the receiver has quit) reads again only once its echo
// has been taken: a write that waits for room must keep reading, and hand what it read on in
// order. A host that takes nothing at all ends the transfer's write, never the session.
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "display/display_hooks.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "transfer/transfer_link.h"

namespace {

int sessions_closed = 0;

void count_session_closed(const void* window, intptr_t reason, intptr_t argument) {
    ++sessions_closed;
    sys_on_session_closed(window, reason, argument);
}

// Letters only: no byte of them means anything to telnet or to the child's output filter.
std::string letters(size_t size) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return s;
}

// Reads what the host sent through the link until count bytes came or the time ran out.
std::string read_through_link(size_t count, int timeout_ms = 20000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t buffer[8192];
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        const int n = transfer_link().read_host(buffer, sizeof buffer);
        if (n < 0)
            break;
        if (n == 0)
            transfer_link().wait_readable(20);
        got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return got;
}

class TransferLinkTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        sessions_closed = 0;
        hook::sys_on_session_closed.override_with(&count_session_closed);
    }

    // A telnet connection whose buffers hold little each way.
    void connect_telnet(LoopbackServer& server) {
        use_telnet(server.port());
        ASSERT_EQ(session_connect(session, 0), 1);
        const int size = kBufferBytes;
        const int fd = session->socket_table->socket;
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
        ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
        ASSERT_TRUE(server.accept_peer());
        ASSERT_TRUE(tick_until([&] { return session->hosts.retry_stop != 0; }));
    }

    static constexpr int kBufferBytes = 4096;

    // The data as one write of the link; what the write answered.
    static int write_through_link(const std::string& data) {
        return transfer_link().write(reinterpret_cast<const uint8_t*>(data.data()),
                                     static_cast<int>(data.size()));
    }
};

// Each road a session carries: a telnet connection, and the pipes of a program that carries
// it (as the SSH client does), here one that echoes.
enum class Road { telnet_socket, program_pipes };

class EchoingHostTest : public TransferLinkTest, public ::testing::WithParamInterface<Road> {};

TEST_P(EchoingHostTest, WriteGoesWholeAndTheEchoArrivesInOrder) {
    // Far more than the buffers (and the pipes) on the way hold.
    const std::string data = letters(512 << 10);
    LoopbackServer server(kBufferBytes, kBufferBytes);
    std::thread host;
    size_t echoed = 0;
    std::string folder;
    if (GetParam() == Road::telnet_socket) {
        ASSERT_NO_FATAL_FAILURE(connect_telnet(server));
        host = std::thread([&] { echoed = server.echo(data.size(), 60000); });
    } else {
        folder = make_temp_dir();
        ASSERT_FALSE(folder.empty());
        const std::string program = folder + "/echo-host";
        ASSERT_TRUE(spit(program, "#!/bin/sh\nexec cat\n"));
        ASSERT_EQ(chmod(program.c_str(), 0700), 0);
        set_system_telnet_program(program.c_str());
        set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
        set_session_string(session, CS_HOST_NAME, "echo");
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return is_session_connected(session); }));
    }
    // Without a reader, a write stuck for the send's whole limit of real steps fails.
    clock.step_per_reading = 10;
    const int written = write_through_link(data);
    clock.step_per_reading = 0;
    const std::string echo = read_through_link(data.size());
    if (host.joinable())
        host.join();
    if (GetParam() == Road::program_pipes) {
        set_system_telnet_program(nullptr);
        session_disconnect(session);
        remove_tree(folder);
    } else {
        EXPECT_EQ(echoed, data.size());
    }
    EXPECT_EQ(written, static_cast<int>(data.size()));
    EXPECT_EQ(sessions_closed, 0);
    ASSERT_EQ(echo.size(), data.size());
    EXPECT_TRUE(echo == data) << "the echo came out of order";
}

INSTANTIATE_TEST_SUITE_P(Roads, EchoingHostTest,
                         ::testing::Values(Road::telnet_socket, Road::program_pipes),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return info.param == Road::telnet_socket ? "TelnetSocket"
                                                                      : "ProgramPipes";
                         });

// A host that stops reading: the session stays, and the host gets every byte once, in order.
// The write it stops taking midway counts as taken and its rest goes whole before the next send;
// the next write, whose turn never comes, fails and is refused whole.
TEST_F(TransferLinkTest, HostThatStopsTakingFailsTheWriteNotTheSession) {
    LoopbackServer server(kBufferBytes, kBufferBytes);
    ASSERT_NO_FATAL_FAILURE(connect_telnet(server));
    const std::string data = letters(2 << 20);
    clock.step_per_reading = 500;
    EXPECT_EQ(write_through_link(data), static_cast<int>(data.size()));
    EXPECT_EQ(write_through_link("refused"), -1);
    EXPECT_TRUE(is_session_connected(session));
    EXPECT_EQ(sessions_closed, 0);

    // The host reads again; the user types. A refused write would show amid the bytes.
    clock.step_per_reading = 0;
    const std::string typed = "typed\r";
    std::string got;
    std::thread host([&] { got = server.receive(data.size() + typed.size(), 20000); });
    const int sent = session_write_string(session, typed.c_str(), WRITE_NO_NUL_AFTER_CR);
    host.join();
    EXPECT_EQ(sent, static_cast<int>(typed.size()));
    EXPECT_TRUE(got == data + typed) << got.size() << " bytes arrived";
    EXPECT_TRUE(is_session_connected(session));
    EXPECT_EQ(sessions_closed, 0);
}

}  // namespace
