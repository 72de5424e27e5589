// Connections carried by a child process on two pipes: the SSH client (here a stand-in program
// that speaks its marks) and an external telnet program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "closed_sessions.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "emulations/emulations_hooks.h"
#include "engine/term_modes.h"
#include "settings/settings_hooks.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"

namespace {

class ChildConnectionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        sessions_closed = 0;
        hook::sys_on_session_closed.override_with(&count_session_closed);
        hook::terminal_type_name.override_with(&vt100_name);
        set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
        set_session_param(session, CP_TELNET_PORT, 2222);
    }

    void use_ssh(const char* host) {
        set_ssh_child_program(SSH_STAND_IN);
        set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSH);
        set_session_string(session, CS_HOST_NAME, host);
    }

    int unable_messages() const {
        int n = 0;
        for (const std::string& m : bridge.messages)
            n += m.rfind("Unable to connect to host \"", 0) == 0;
        return n;
    }

    // Connects the SSH stand-in that writes `output` ("\x1f" parts it into separate writes) to
    // a blank screen; whether the screen's first rows come to be `rows`.
    bool replay_shows(const std::string& output, const std::vector<std::string>& rows) {
        ScopedEnv restore("MELVORO_STAND_IN_OUTPUT");
        setenv("MELVORO_STAND_IN_OUTPUT", output.c_str(), 1);
        use_ssh("replay");
        erase_buffer();
        move_cursor(1, 1);
        if (session_connect(session, 0) != 1)
            return false;
        return tick_until(
            [&] {
                for (size_t r = 0; r < rows.size(); ++r)
                    if (row(static_cast<int>(r) + 1) != rows[r])
                        return false;
                return true;
            },
            2000);
    }

    void type(const char* text) {
        session_write(session, reinterpret_cast<const uint8_t*>(text),
                      static_cast<int>(std::strlen(text)), 0);
    }
};

TEST_F(ChildConnectionTest, SshChildGetsItsArgumentsAndEndsAsAClosedConnection) {
    use_ssh("session-host");
    set_session_param(session, CP_SSH_CIPHER, 3);
    set_session_param(session, CP_SSH_ENABLE_COMPRESSION, 1);
    set_session_string(session, CS_SSH_USERNAME, "bob");
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return row(1) == "password:"; }));
    // The marker is cut out of the screen data and kept.
    EXPECT_EQ(std::string(get_child_marker_text()),
              "ssh -2 -c aes -C -l bob -p 2222 -t -t session-host TERM=vt100 COLUMNS=80 LINES=24");
    EXPECT_TRUE(session->hosts.retry_stop);
    EXPECT_EQ(unable_messages(), 0);

    type("secret\n");
    ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }));
    ticks(20);
    EXPECT_EQ(sessions_closed, 1);
    EXPECT_NE(screen().find("Session Closed (0)"), std::string::npos) << screen();
    EXPECT_EQ(unable_messages(), 0);
}

// At the SSH port the child gets no port, so the user's configuration chooses it; any other
// port of the connection (the telnet port included) is passed.
TEST_F(ChildConnectionTest, TheSshChildGetsThePortOnlyWhenItIsNotTheSshPort) {
    struct Case {
        int port;
        const char* arguments;
    };
    const Case cases[] = {
        {22, "ssh -2 -t -t port-host TERM=vt100 COLUMNS=80 LINES=24"},
        {2222, "ssh -2 -p 2222 -t -t port-host TERM=vt100 COLUMNS=80 LINES=24"},
        {23, "ssh -2 -p 23 -t -t port-host TERM=vt100 COLUMNS=80 LINES=24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        use_ssh("port-host");
        set_session_param(session, CP_SSH_CIPHER, 0);
        set_session_param(session, CP_TELNET_PORT, c.port);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return row(1) == "password:"; })) << screen();
        EXPECT_EQ(std::string(get_child_marker_text()), c.arguments);
        session_disconnect(session);
        erase_buffer();
        move_cursor(1, 1);
        ticks(5);
    }
}

TEST_F(ChildConnectionTest, ChildEndingBeforeTypingIsAFailedConnect) {
    struct Case {
        const char* name;
        bool external;
    };
    for (const Case c : {Case{"ssh client", false}, Case{"external program", true}}) {
        SCOPED_TRACE(c.name);
        bridge.messages.clear();
        bridge.answers.assign(2, 1);
        sessions_closed = 0;
        if (c.external) {
            set_ssh_child_program(nullptr);
            set_session_param(session, CP_SECURITY_TYPE, SECURITY_NONE);
            set_system_telnet_program(SSH_STAND_IN);
            set_session_string(session, CS_HOST_NAME, "quit-early");
        } else {
            use_ssh("quit-early");
        }
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }));
        ticks(20);
        EXPECT_EQ(unable_messages(), 1);
        EXPECT_EQ(sessions_closed, 0);
        set_system_telnet_program(nullptr);
    }
}

// What the SSH child says before it ends (a refused host key, a configuration it cannot honour)
// stays on the screen for the user to read, whether or not an answer was typed first.
TEST_F(ChildConnectionTest, WhatTheSshChildSaysBeforeItEndsStaysOnTheScreen) {
    for (const char* host : {"warn-and-quit", "ask-then-warn"}) {
        SCOPED_TRACE(host);
        bridge.messages.clear();
        bridge.answers.assign(2, 1);
        use_ssh(host);
        ASSERT_EQ(session_connect(session, 0), 1);
        if (host[0] == 'a') {
            ASSERT_TRUE(tick_until([&] { return row(1) == "login as:"; })) << screen();
            type("\n");
        }
        ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }));
        ticks(20);
        const std::string shown = screen();
        for (const char* line : {"@ WARNING: CHANGED @", "The fingerprint is", "ab:cd:ef.",
                                 "Offending key in /k/known_hosts:2", "Host key verification failed."})
            EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
        // The failed connect's box says why, in the client's last words.
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_EQ(bridge.messages[0], std::string("Unable to connect to host \"") + host + "\".\nHost " + host +
                                          ", port 2222: Host key verification failed.");
    }
}

// Only the SSH child's own text before the session-start mark carries its "#...#" markers, and
// there it doubles every "#" it shows; after the mark every host byte reaches the screen as sent,
// whether nothing or something has been typed, and whichever reads the bytes arrive in ("\x1f"
// parts the output into separate writes).
TEST_F(ChildConnectionTest, HostOutputAfterTheSessionStartMarkKeepsEveryHash) {
    struct Case {
        const char* name;
        const char* output;
        std::vector<std::string> rows;
        const char* marker;
    };
    const Case cases[] = {
        {"kernel line of the message of the day", "#127.0.0.1#\x02Linux host 6.1.0 #1 SMP PREEMPT_DYNAMIC\r\n",
         {"Linux host 6.1.0 #1 SMP PREEMPT_DYNAMIC"}, "127.0.0.1"},
        {"root prompt after the mark in a read of its own", "#127.0.0.1#\x1f\x02\x1froot@host:~# ",
         {"root@host:~#"}, "127.0.0.1"},
        {"hashes in a line, the mark in the same read", "\x02" "a#b#c\r\nd#e\r\n", {"a#b#c", "d#e"}, ""},
        {"banner framed with hashes before the mark",
         "##########\r\n## Banner ##\r\n##########\r\n\x02#1 after\r\n",
         {"#####", "# Banner #", "#####", "#1 after"}, ""},
        {"a doubled hash split over two reads", "Banner ## one\r\nBanner #\x1f# two\r\n\x02",
         {"Banner # one", "Banner # two"}, ""},
        {"a marker split over two reads", "#127.0\x1f.0.1#first\r\n#\x1f" "10.0.0.2#\x02#\r\n",
         {"first", "#"}, "10.0.0.2"},
        {"a lone hash held at a read's end before the mark", "held\x1f#\x1f\x02shell # ",
         {"held#shell #"}, ""},
        // A command's 0x02 comes behind a "#": text, not the mark, whichever read it comes in.
        {"a command's start-mark byte before the mark", "gateway#\x01 ## 1\r\nnext\r\n\x02" "after # 2\r\n",
         {"gateway # 1", "next", "after # 2"}, ""},
        {"a command's start-mark byte split over two reads", "a#\x1f\x01" "b\r\n\x02" "c#\r\n", {"ab", "c#"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(replay_shows(c.output, c.rows)) << screen();
        EXPECT_EQ(std::string(get_child_marker_text()), c.marker);
        session_disconnect(session);
        ticks(5);
    }
}

// The SSH child's own messages wrap at the screen's edge whatever the wrap setting, so none is
// cut at column 80; from the session-start mark on, the host's text follows the setting again,
// also when the mark and the host's first line come in one read.
TEST_F(ChildConnectionTest, TheSshChildsLongMessagesAreShownWhole) {
    const std::string key_message =
        "Key /home/user/.ssh/id_rsa_for_the_department_servers skipped: the OpenSSH private key format is not "
        "supported by this client; convert it with: ssh-keygen -p -m PEM -f /home/user/.ssh/id_rsa";
    const std::string offending = "Offending key in /home/user/.ssh/known_hosts.department-servers.example:17";
    const std::string host_line(100, 'h');
    struct Case {
        const char* name;
        bool wrap;
        std::string output;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"wrap off, the child's messages alone", false, key_message + "\r\n" + offending + "\r\n",
         {key_message.substr(0, 80), key_message.substr(80, 80), key_message.substr(160), offending}},
        {"wrap off, the host's line after the mark in the same read", false,
         key_message + "\r\n\x02" + host_line + "\r\nnext",
         {key_message.substr(0, 80), key_message.substr(80, 80), key_message.substr(160),
          host_line.substr(0, 80), "next"}},
        {"wrap on", true, key_message + "\r\n\x02" + host_line + "\r\n",
         {key_message.substr(0, 80), key_message.substr(80, 80), key_message.substr(160), host_line.substr(0, 80),
          host_line.substr(80)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change_term_mode(TM_AUTOWRAP, c.wrap);
        EXPECT_TRUE(replay_shows(c.output, c.rows)) << screen();
        session_disconnect(session);
        ticks(5);
        // The setting is the user's again.
        EXPECT_EQ(is_term_mode_on(TM_AUTOWRAP), c.wrap);
    }
}

// The SSH child learns the screen's size whenever it changes, once for each change.
TEST_F(ChildConnectionTest, TheScreensNewSizeReachesTheSshChild) {
    static int cols;
    static int rows;
    cols = 80;
    rows = 24;
    hook::get_screen_cols.override_with([] { return cols; });
    hook::get_screen_rows.override_with([] { return rows; });
    use_ssh("size-reader");
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return screen().find("ready") != std::string::npos; })) << screen();
    EXPECT_EQ(std::string(get_child_marker_text()), "size-fd 3");
    struct Case {
        int cols;
        int rows;
        const char* seen;
    };
    const Case cases[] = {
        {132, 24, "size=132 24"}, {132, 36, "size=132 36"}, {132, 36, "size="}, {80, 25, "size=80 25"}};
    int line = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        cols = c.cols;
        rows = c.rows;
        session_send_window_size(session);
        type("\n");
        ASSERT_TRUE(tick_until([&] { return row(line) == c.seen; })) << screen();
        line++;
    }
}

TEST_F(ChildConnectionTest, HostThatLooksLikeAnOptionIsRefused) {
    bridge.answers.push_back(1);
    use_ssh("-oProxyCommand=false");
    EXPECT_EQ(session_connect(session, 0), 0);
    EXPECT_EQ(unable_messages(), 1);
    EXPECT_EQ(std::string(get_child_marker_text()), "");
}

TEST_F(ChildConnectionTest, ExternalProgramGetsHostAndPort) {
    set_system_telnet_program(SSH_STAND_IN);
    set_system_telnet_port(0);
    set_session_string(session, CS_HOST_NAME, "somehost");
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return row(1) == "password:"; }));
    EXPECT_EQ(std::string(get_child_marker_text()), "-8 somehost 2222 TERM=vt100");
    // The parser's host-query reply reads the same text.
    EXPECT_EQ(std::string(hook::get_child_marker_text()), "-8 somehost 2222 TERM=vt100");
}

}  // namespace
