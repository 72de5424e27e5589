// The rlogin handshake as a capturing server on 127.0.0.1 sees it: from a reserved port, with
// the local user's real name.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "closed_sessions.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "engine/host_data.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

namespace {

constexpr uid_t NOBODY = 65534;

bool alice(char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "alice");
    return true;
}

// Becomes an ordinary user that may still bind reserved ports.
bool become_nobody_keeping_bind_service() {
    if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    return syscall(SYS_capset, &header, data) == 0;
}

std::string handshake(const std::string& local, const std::string& remote) {
    return std::string(1, '\0') + local + '\0' + remote + '\0' + "vt100/9600" + '\0';
}

class RloginTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        hook::terminal_type_name.override_with(&vt100_name);
        set_session_param(session, CP_COMM_TYPE, COMM_RLOGIN);
        set_session_param(session, CP_RLOGIN_PORT, server.port());
        set_session_string(session, CS_HOST_NAME, "127.0.0.1");
        set_session_string(session, CS_USER_NAME, "remoteuser");
    }

    // Connects and waits until the handshake went out; false when a reserved port could not be
    // had.
    bool connect_and_establish() {
        if (!session_connect(session, CONNECT_QUIET))
            return false;
        return tick_until([&] { return session->hosts.retry_stop != 0; });
    }

    // Reads the client's handshake up to its terminal type and speed.
    bool read_handshake() {
        const std::string end = std::string("vt100/9600") + '\0';
        std::string got;
        for (int i = 0; i < 100 && got.find(end) == std::string::npos; ++i)
            got += server.receive(1, 100);
        return got.find(end) != std::string::npos;
    }

    LoopbackServer server;
};

TEST_F(RloginTest, SendsTheRealLocalUserFromAReservedPort) {
    if (geteuid() != 0) {
        // Without root the test process itself is the ordinary user.
        if (!connect_and_establish())
            GTEST_SKIP() << "no reserved port can be bound here";
        ASSERT_TRUE(server.accept_peer());
        const passwd* pw = getpwuid(geteuid());
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(server.receive(handshake(pw->pw_name, "remoteuser").size()),
                  handshake(pw->pw_name, "remoteuser"));
        EXPECT_GE(server.peer_port(), 513);
        EXPECT_LE(server.peer_port(), 1023);
        return;
    }
    // As root, the client runs in a child that dropped to "nobody" but kept the right to bind
    // reserved ports.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!become_nobody_keeping_bind_service())
            _exit(2);
        _exit(connect_and_establish() ? 0 : 3);
    }
    ASSERT_TRUE(server.accept_peer());
    const std::string expected = handshake("nobody", "remoteuser");
    EXPECT_EQ(server.receive(expected.size()), expected);
    EXPECT_GE(server.peer_port(), 513);
    EXPECT_LE(server.peer_port(), 1023);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RloginTest, LocalNameComesFromTheUserLookup) {
    set_local_user_lookup(&alice);
    if (!connect_and_establish())
        GTEST_SKIP() << "no reserved port can be bound here";
    ASSERT_TRUE(server.accept_peer());
    const std::string expected = handshake("alice", "remoteuser");
    EXPECT_EQ(server.receive(expected.size()), expected);
}

// After the handshake rlogin is 8-bit clean both ways: bytes that telnet would take as commands
// reach the screen as they came, and a typed 0xFF goes out once.
TEST_F(RloginTest, BytesPassUnchangedBothWays) {
    if (!connect_and_establish())
        GTEST_SKIP() << "no reserved port can be bound here";
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(read_handshake());
    const std::string host =
        "a\xff\xff" "b\xff\xfd\x18" "c\xff\xfa\x18\x01\xff\xf0" "d!\r\n";
    ASSERT_TRUE(server.send_text(std::string(1, '\0') + host));
    ASSERT_TRUE(tick_until([] { return row(1).find("d!") != std::string::npos; })) << screen();
    const std::string shown = screen();

    // The same bytes put straight into the engine draw the same screen.
    erase_buffer();
    move_cursor(1, 1);
    std::string copy = host;
    process_host_data(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int>(copy.size()),
                      class_vt100);
    EXPECT_EQ(shown, screen());

    const uint8_t typed[] = {'y', 0xFF, 'z'};
    ASSERT_EQ(session_write(session, typed, sizeof typed, 0), 3);
    EXPECT_EQ(server.receive(3), "y\xffz");
}

// The server's urgent 0x80 asks for the window size: FF FF 's' 's' with the rows, columns and
// two zero pixel sizes, and again after each change of size.
TEST_F(RloginTest, WindowSizeGoesOutWhenAskedAndOnEveryChange) {
    set_session_param(session, CP_SET_WINDOW_SIZE, 1);
    if (!connect_and_establish())
        GTEST_SKIP() << "no reserved port can be bound here";
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(read_handshake());
    ASSERT_TRUE(server.send_text(std::string(1, '\0')));
    ASSERT_TRUE(server.send_urgent('\x80'));
    std::string got;
    ASSERT_TRUE(tick_until([&] {
        got += server.receive(12, 5);
        return got.size() >= 12;
    })) << got.size();
    EXPECT_EQ(got, std::string("\xff\xffss\x00\x18\x00\x50\x00\x00\x00\x00", 12));

    set_screen_cols(132);
    ASSERT_EQ(session_send_window_size(session), 1);
    EXPECT_EQ(server.receive(12), std::string("\xff\xffss\x00\x18\x00\x84\x00\x00\x00\x00", 12));
}

// An ordinary user cannot bind the reserved port rlogin servers want: the failure says so.
TEST_F(RloginTest, WithoutAReservedPortTheFailureSaysWhy) {
    auto connect_says_why = [this] {
        if (session_connect(session, CONNECT_QUIET) != 0)
            return false;
        return connect_failure_text(session, "127.0.0.1").find(CONNECT_NO_RESERVED_PORT) !=
               std::string::npos;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(connect_says_why()) << connect_failure_text(session, "127.0.0.1");
        return;
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            setresuid(NOBODY, NOBODY, NOBODY) != 0)
            _exit(2);
        _exit(connect_says_why() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LocalUserTest, DefaultIsTheEffectiveUsersLoginName) {
    char name[64];
    ASSERT_TRUE(local_user_name(name, sizeof name));
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::string(name), pw->pw_name);
}

}  // namespace
