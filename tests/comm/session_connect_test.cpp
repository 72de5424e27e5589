// Connecting over a host list to listeners on 127.0.0.1, moving bytes both ways, and the ways
// a connect fails. Names that do not resolve, unreachable networks and connects that never
// complete are made by replacing socket operations; nothing leaves 127.0.0.1.
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "closed_sessions.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

namespace {

// The socket replacements below are plain functions with no access to the fixture, so they record
// what happened in these two globals. The values outlive a test, which is why SetUp clears them.
std::vector<std::string> resolved;
int connects = 0;

// Answers like a lookup that finds nothing: it notes the name it was asked for and leaves the four
// address bytes unset.
int no_such_name(const char* host, uint8_t[4]) {
    resolved.push_back(host);
    return EAI_NONAME;
}

uint32_t never_dotted(const char*) { return INADDR_NONE; }

// Fails within the call itself, so connects counts the hosts that got as far as a connect.
int unreachable(int, const sockaddr*, socklen_t) {
    ++connects;
    errno = ENETUNREACH;
    return -1;
}

// Counts, then makes the real connect. The count comes first so that errno is still the one
// ::connect left.
int counted_connect(int fd, const sockaddr* a, socklen_t n) {
    ++connects;
    return ::connect(fd, a, n);
}

// A connect that is issued and then never completes.
int hanging_connect(int, const sockaddr*, socklen_t) {
    // EINPROGRESS is the normal answer of a non-blocking connect that has been started, so the
    // caller goes on to wait instead of giving up.
    ++connects;
    errno = EINPROGRESS;
    return -1;
}

// A poll result of 0 means that no descriptor became ready, so a waiting connect stays waiting.
int never_ready(pollfd*, nfds_t, int) { return 0; }

class SessionConnectTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        resolved.clear();
        connects = 0;
        sessions_closed = 0;
        hook::sys_on_session_closed.override_with(&count_session_closed);
    }

    // A nonzero retry_stop marks a connect that has completed. is_session_connected cannot tell
    // this, because it is already true while the connect is still waiting for its answer.
    bool established() { return session->hosts.retry_stop != 0; }

    // Counts the messages that begin with the usual first sentence. rfind with position 0 matches
    // at the start only, so other messages, such as "Already Connected", are left out.
    int unable_messages() const {
        int n = 0;
        for (const std::string& m : bridge.messages)
            if (m.rfind("Unable to connect to host \"", 0) == 0)
                ++n;
        return n;
    }
};

TEST_F(SessionConnectTest, ConnectsMovesBytesBothWaysAndDisconnects) {
    LoopbackServer server;
    use_telnet(server.port(), "127.0.0.1");
    // The connect is reported as begun, and the session counts as connected, before the server has
    // accepted anything. The ticks further down complete it.
    ASSERT_EQ(session_connect(session, 0), 1);
    EXPECT_TRUE(is_session_connected(session));
    EXPECT_EQ(bridge.count("show_connecting_form"), 1);
    EXPECT_EQ(bridge.count("start_connect_timer"), 1);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(tick_until([&] { return established(); }));
    EXPECT_EQ(get_term_mode(TM_CONNECTION_PHASE), 3);

    ASSERT_TRUE(server.send_text("hello\r\nworld"));
    // CR LF puts "world" on row 2. Waiting for the later row means that row 1 is complete by the
    // time it is checked.
    ASSERT_TRUE(tick_until([&] { return row(2) == "world"; }));
    EXPECT_EQ(row(1), "hello");

    // An IAC byte goes out doubled; the count is what went on the wire.
    const std::string typed = "ls\xff";
    // Three bytes are typed, 'l', 's' and 0xff; doubling the last makes four on the wire, so the
    // result is 4 and not 3.
    EXPECT_EQ(session_write(session, reinterpret_cast<const uint8_t*>(typed.data()), 3, 0), 4);
    EXPECT_EQ(server.receive(4), "ls\xff\xff");

    session_disconnect(session);
    EXPECT_FALSE(is_session_connected(session));
    EXPECT_EQ(session->socket_table, nullptr);
    EXPECT_TRUE(server.peer_closed());
    EXPECT_EQ(unable_messages(), 0);
    // A disconnect that the program itself asks for is not reported through sys_on_session_closed.
    EXPECT_EQ(sessions_closed, 0);
}

TEST_F(SessionConnectTest, HostThatDoesNotResolveFallsToTheNext) {
    LoopbackServer server;
    // Only the first host is made undotted. The second still goes through the real inet_addr and
    // needs no resolver.
    socket_ops_for_new_tables().inet_addr = [](const char* text) -> uint32_t {
        return std::string(text) == "nowhere.invalid" ? INADDR_NONE : ::inet_addr(text);
    };
    socket_ops_for_new_tables().resolve = &no_such_name;
    use_telnet(server.port(), "nowhere.invalid 127.0.0.1");
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(tick_until([&] { return established(); }));
    EXPECT_EQ(std::string(session_get_current_host(session)), "127.0.0.1");
    // One name was looked up, once: the dotted address never reached no_such_name.
    EXPECT_EQ(resolved, std::vector<std::string>{"nowhere.invalid"});
    EXPECT_EQ(unable_messages(), 0);
}

// One way for both hosts of a two-host list to fail, with the exact number of connects and lookups
// it must cause. arrange is a plain function pointer, so its lambdas capture nothing and work on
// globals.
struct FailureCase {
    const char* name;
    void (*arrange)();
    int connects;
    size_t resolved;
};

// With two hosts, a failure at connect gives 2 connects, and a failure at lookup gives 2 lookups
// and no connect. The refused and unreachable cases expect 0 lookups because resolved is filled by
// no_such_name alone, which they do not install.
const FailureCase failure_cases[] = {
    {"refused loopback port", [] { socket_ops_for_new_tables().connect = &counted_connect; }, 2,
     0},
    {"name that does not resolve",
     [] {
         socket_ops_for_new_tables().inet_addr = &never_dotted;
         socket_ops_for_new_tables().resolve = &no_such_name;
     },
     0, 2},
    {"unreachable network", [] { socket_ops_for_new_tables().connect = &unreachable; }, 2, 0},
};

TEST_F(SessionConnectTest, EveryHostFailingShowsOneMessageAfterTheLastHost) {
    for (const FailureCase& c : failure_cases) {
        SCOPED_TRACE(c.name);
        // Puts the system's operations back first, so that a replacement from the case before does
        // not carry over.
        socket_ops_for_new_tables() = system_socket_ops();
        bridge.messages.clear();
        // More answers are queued than the one message expected, so a surplus message shows up in
        // the count below.
        bridge.answers.assign(4, 1);
        resolved.clear();
        connects = 0;
        c.arrange();
        use_telnet(LoopbackServer::closed_port(), "127.0.0.1 localhost");
        // The result is not checked, since it depends on whether the last failure comes within the
        // call or on a later tick.
        session_connect(session, 0);
        // A refused connect may be issued first and fail on a later tick.
        tick_until([&] { return !is_session_connected(session); }, 2000);
        EXPECT_FALSE(is_session_connected(session));
        EXPECT_EQ(unable_messages(), 1);
        EXPECT_EQ(connects, c.connects);
        EXPECT_EQ(resolved.size(), c.resolved);
        // Each failed attempt must have given back its use of the socket code, or the count would
        // grow from case to case.
        EXPECT_EQ(session->socket_users, 0);
    }
}

// A listener on 127.0.0.1 whose queue of waiting connections is full: the system drops a
// further connect's request, and the connect is never answered.
class FullListener {
public:
    // Binds to port 0, so the system picks a free port, and reads the choice back into the same
    // address, which the filler then connects to. If a step fails, port_ stays 0, and the test
    // checks for that.
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The order matters: the port is known only after bind, and the filler's connect needs a
        // listener that is already listening.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            ::listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // A queue of length 0 holds one connection that nobody accepts.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&a), n);
    }
    ~FullListener() {
        ::close(filler_);
        ::close(listener_);
    }
    // The object owns two descriptors, and a copy would close them a second time.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// Each way a connect fails names its host, its port and the reason in the words of the system,
// after the usual first sentence; and the "Connecting to" window does not outlive the attempt.
TEST_F(SessionConnectTest, FailedConnectSaysWhyAndClosesTheConnectingWindow) {
    // Must live to the end of the test: closing the listener would let the system refuse the
    // connect instead of leaving it unanswered.
    FullListener never_answers;
    ASSERT_GT(never_answers.port(), 0);
    // One failure and the reason expected in its message. needs_the_timer marks the case that ends
    // only when the clock passes the limit; the others end by themselves.
    struct Case {
        const char* what;
        const char* host;
        int port;
        void (*arrange)();
        std::string reason;
        bool needs_the_timer;
    };
    // Asked for once, so that the port used for the connect and the port in the expected message
    // are the same.
    const int closed = LoopbackServer::closed_port();
    const Case cases[] = {
        {"refused port", "127.0.0.1", closed, [] {}, std::strerror(ECONNREFUSED), false},
        {"name that does not resolve", "nosuchhost.invalid", 23,
         [] { socket_ops_for_new_tables().resolve = &no_such_name; },
         std::string("host name not found (") + gai_strerror(EAI_NONAME) + ")", false},
        {"unreachable network", "127.0.0.1", 23,
         [] { socket_ops_for_new_tables().connect = &unreachable; },
         std::strerror(ENETUNREACH), false},
        {"listener that never accepts", "127.0.0.1", never_answers.port(), [] {},
         "no answer within 21 seconds", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        socket_ops_for_new_tables() = system_socket_ops();
        c.arrange();
        bridge.messages.clear();
        bridge.answers.assign(4, 1);
        bridge.calls.clear();
        // The limit is measured from the start of the connect, so each case starts its clock at 0.
        clock.now = 0;
        use_telnet(c.port, c.host);
        session_connect(session, 0);
        EXPECT_EQ(bridge.count("show_connecting_form"), 1);
        if (c.needs_the_timer) {
            // Ticks at time 0 must leave the attempt waiting with its window open. If the session
            // has ended here, the listener's queue was not full and the case proves nothing.
            ticks(5);
            ASSERT_TRUE(is_session_connected(session)) << "the connect was answered";
            EXPECT_TRUE(bridge.connecting_form_open);
            // One millisecond past 21 seconds; at 21000 exactly the attempt would still be
            // waiting.
            clock.now = 21001;
        }
        ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }, 2000));
        ASSERT_EQ(bridge.messages.size(), 1u);
        const std::string expected = std::string("Unable to connect to host \"") + c.host +
                                     "\".\nHost " + c.host + ", port " + std::to_string(c.port) +
                                     ": " + c.reason + ".";
        EXPECT_EQ(bridge.messages[0], expected);
        EXPECT_FALSE(bridge.connecting_form_open);
    }
}

TEST_F(SessionConnectTest, QuietConnectShowsNoMessage) {
    socket_ops_for_new_tables().connect = &unreachable;
    use_telnet(23, "127.0.0.1");
    // The replaced connect fails within the call, so the result is already 0 and no tick is
    // needed.
    EXPECT_EQ(session_connect(session, CONNECT_QUIET), 0);
    EXPECT_TRUE(bridge.messages.empty());
}

TEST_F(SessionConnectTest, ConnectThatNeverCompletesFailsAtTheFirstTickPastTheLimit) {
    socket_ops_for_new_tables().connect = &hanging_connect;
    // Needed along with hanging_connect: no connect was really started on the socket, so the
    // system's poll could report it ready and end the wait early.
    socket_ops_for_new_tables().poll = &never_ready;
    bridge.answers.push_back(1);
    use_telnet(23, "127.0.0.1");
    ASSERT_EQ(session_connect(session, 0), 1);
    // Exactly at the limit the attempt is still alive; the single tick at 21001 ends it.
    clock.now = 21000;
    ticks(3);
    EXPECT_TRUE(is_session_connected(session));
    EXPECT_EQ(unable_messages(), 0);
    clock.now = 21001;
    idle_tick_once();
    EXPECT_FALSE(is_session_connected(session));
    EXPECT_EQ(unable_messages(), 1);
    // Running out of time ends the only host's attempt, and it is not tried again.
    EXPECT_EQ(connects, 1);
    // Later ticks must find nothing left to fail, or the message would appear again.
    ticks(20);
    EXPECT_EQ(unable_messages(), 1);
}

TEST_F(SessionConnectTest, HostThatWaitsForTheClientStaysConnectedPastTheConnectTime) {
    // The listener accepts and says nothing until it is spoken to.
    LoopbackServer server;
    use_telnet(server.port());
    ASSERT_EQ(session_connect(session, 0), 1);
    EXPECT_TRUE(bridge.connecting_form_open);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(tick_until([&] { return established(); }));
    EXPECT_FALSE(bridge.connecting_form_open);
    EXPECT_FALSE(bridge.is_connect_pending());

    // Forty seconds of silence, a tick every half second.
    for (int t = 0; t <= 40000; t += 500) {
        // The tick at 21500 is the first past the connect limit. The session survives it only if
        // completing the connect also ended the limit.
        clock.now = t;
        idle_tick_once();
    }
    ASSERT_TRUE(is_session_connected(session));
    EXPECT_EQ(unable_messages(), 0);
    EXPECT_EQ(sessions_closed, 0);

    // The text has 13 characters and no 0xff byte, so the count on the wire equals its length.
    ASSERT_EQ(session_write_string(session, "anyone there?", 0), 13);
    // The text is searched for, not compared, because telnet negotiation bytes may stand around it
    // in the stream.
    const std::string got = server.receive(1 << 16, 1000);
    EXPECT_NE(got.find("anyone there?"), std::string::npos) << got;
    EXPECT_FALSE(server.peer_closed(100));
}

TEST_F(SessionConnectTest, AttemptRefusedBeforeTakingAHostIsNotRepeated) {
    // Connected already: the connect request is refused once ("Already Connected"), not once
    // for every host of the list.
    LoopbackServer server;
    use_telnet(server.port(), "127.0.0.1 127.0.0.1 127.0.0.1");
    ASSERT_EQ(session_connect(session, 0), 1);
    bridge.answers.assign(5, 1);
    EXPECT_EQ(session_connect(session, 0), 0);
    int already = 0;
    // The comparison binds tighter than +=, so each matching message adds 1. Trying the refused
    // request again for further hosts would push the count above 1.
    for (const std::string& m : bridge.messages)
        already += m == "Already Connected";
    EXPECT_EQ(already, 1);
}

TEST_F(SessionConnectTest, SecurityThatCannotBeHonouredRefusesTheConnect) {
    struct Case {
        int security;
        int comm_type;
        const char* expected;
    };
    const Case cases[] = {
        {SECURITY_SSL, COMM_TELNET, "TLS could not be started."},
        {SECURITY_SSH, COMM_TELNET, "The SSH client is not available."},
        {SECURITY_SSH, COMM_RLOGIN, "SSH is not available for this kind of connection."},
        {SECURITY_SSH, COMM_TN3270, "SSH is not available for this kind of connection."},
        {SECURITY_KERBEROS, COMM_TELNET, "Kerberos is not supported."},
    };
    // A TLS layer that cannot make its context.
    hook::ssl_call_init.override_with([] { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        bridge.messages.clear();
        bridge.answers.assign(2, 1);
        connects = 0;
        // The real connect stays behind the counter, so an attempt that slips through is counted
        // and ends at a port where nobody listens.
        socket_ops_for_new_tables().connect = &counted_connect;
        use_telnet(LoopbackServer::closed_port(), "127.0.0.1 localhost");
        // Set after use_telnet, so that the case's own kind of connection and security are the
        // ones in force.
        set_session_param(session, CP_COMM_TYPE, c.comm_type);
        set_session_param(session, CP_SECURITY_TYPE, c.security);
        // The emulation class has to match the kind of connection: 3270 for TN3270, a VT class for
        // the rest.
        store_term_mode_value(TM_EMULATION_CLASS,
                              c.comm_type == COMM_TN3270 ? class_ibm3270 : class_vt100);
        EXPECT_EQ(session_connect(session, 0), 0);
        EXPECT_EQ(connects, 0);
        // The list has two hosts, yet one message is shown: the refusal comes before a host is
        // taken.
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_NE(bridge.messages[0].find(c.expected), std::string::npos) << bridge.messages[0];
    }
}

// ---- The host list and device names.

class HostListTest : public MelvoroTest {};
class DevicePoolTest : public MelvoroTest {};
class DeviceNameTest : public MelvoroTest {};

TEST_F(HostListTest, ParsesHostsAndDeviceLists) {
    struct Case {
        const char* text;
        std::vector<std::string> hosts;
        std::vector<int> devices;
    };
    // Comma, semicolon and blank all separate hosts. Eleven device names are cut to 10, a device
    // list with no host before it is dropped, a leading '=' keeps the whole text as one host, and
    // blanks alone give no host.
    const Case cases[] = {
        {"alpha, beta;gamma", {"alpha", "beta", "gamma"}, {0, 0, 0}},
        {"hostA(LU1 LU2) hostB", {"hostA", "hostB"}, {2, 0}},
        {"h(a,b,c,d,e,f,g,h,i,j,k)", {"h"}, {10}},
        {"(LU1) real", {"real"}, {0}},
        {"=expr with blanks", {"=expr with blanks"}, {0}},
        {"  ", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Session* s = session_create(nullptr, 1, "", 0);
        set_session_string(s, CS_HOST_NAME, c.text);
        session_parse_host_list(s);
        ASSERT_EQ(s->hosts.count, static_cast<int>(c.hosts.size()));
        char name[CONN_HOST_MAX + 1];
        for (size_t i = 0; i < c.hosts.size(); ++i) {
            ASSERT_EQ(session_next_host(s, name, sizeof name), 1);
            EXPECT_EQ(std::string(name), c.hosts[i]);
            // device_count runs parallel to the hosts, so for "hostA(LU1 LU2) hostB" it holds 2
            // and then 0.
            EXPECT_EQ(s->hosts.device_count[i], c.devices[i]);
        }
        EXPECT_EQ(session_next_host(s, name, sizeof name), 0);
        session_destroy(s);
    }
}

TEST_F(HostListTest, TwentyFirstHostIsIgnored) {
    std::string text;
    for (int i = 1; i <= 21; ++i)
        text += "h" + std::to_string(i) + " ";
    Session* s = session_create(nullptr, 1, "", 0);
    set_session_string(s, CS_HOST_NAME, text.c_str());
    session_parse_host_list(s);
    EXPECT_EQ(s->hosts.count, HOST_LIST_MAX);
    session_destroy(s);
}

TEST_F(DevicePoolTest, PatternsCountOrUseTheSlot) {
    struct Case {
        const char* pattern;
        int slot;
        std::vector<std::string> names;
        bool counting;
    };
    // Each '*' is one digit of a counter, so "LU**" starts at LU01. Digits after the star set the
    // last number and the width: "LU*05" ends at LU05 and repeats it. With slot 4, '+' gives 5 and
    // '-' gives 4. The long name is cut to 10 characters, which leaves no room for its digits.
    const Case cases[] = {
        {"LU*", 0, {"LU1", "LU2", "LU3"}, true},
        {"LU**", 0, {"LU01", "LU02"}, true},
        {"LU*05", 0, {"LU01", "LU02", "LU03", "LU04", "LU05", "LU05"}, true},
        {"LU+", 4, {"LU5", "LU5"}, false},
        {"LU-", 4, {"LU4"}, false},
        {"PLAIN", 0, {"PLAIN"}, false},
        {"VERYLONGNAME***", 0, {"VERYLONGNA"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Session* s = session_create(nullptr, 1, "", 0);
        s->slot_index = c.slot;
        // All names of a case come from one session, because the counter must carry on between
        // calls. The pattern is copied afresh each time, since the call overwrites it with the
        // name.
        for (const std::string& expected : c.names) {
            char name[101];
            std::snprintf(name, sizeof name, "%s", c.pattern);
            EXPECT_EQ(apply_device_pool_pattern(s, name), c.counting ? 1 : 0);
            EXPECT_EQ(std::string(name), expected);
        }
        session_destroy(s);
    }
}

TEST_F(DevicePoolTest, PoolStopsAtItsLimit) {
    Session* s = session_create(nullptr, 1, "", 0);
    std::string last;
    // One star allows one digit, so calls 1 to 9 give LU1 to LU9 and calls 10 to 12 repeat LU9.
    for (int i = 0; i < 12; ++i) {
        char name[101] = "LU*";
        apply_device_pool_pattern(s, name);
        last = name;
    }
    EXPECT_EQ(last, "LU9");
    session_destroy(s);
}

TEST_F(DeviceNameTest, VariablesAndCase) {
    // The blanks around the value and its small letters are there to show trimming and the change
    // to capitals. The second variable is removed in case the environment happens to have it.
    setenv("MELVORO_TEST_TERMID", "  ab12 ", 1);
    unsetenv("MELVORO_TEST_UNSET");
    struct Case {
        int cls;
        const char* name;
        const char* expected;
    };
    // The 3270 and 5250 classes put the variable's value in place of its name, and an unset one
    // adds nothing. For a VT class the name stays as written and the part from the bar on is gone.
    // Every result is trimmed and in capitals.
    const Case cases[] = {
        {class_ibm3270, "$MELVORO_TEST_TERMID|x", "AB12 X"},
        {class_ibm3270, "$MELVORO_TEST_UNSET|X", "X"},
        {class_ibm5250, "$MELVORO_TEST_TERMID|suffix-long", "AB12 SUF"},
        {class_vt100, "$MELVORO_TEST_TERMID|x", "$MELVORO_TEST_TERMID"},
        {class_vt100, "  lu1 ", "LU1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        char name[101];
        std::snprintf(name, sizeof name, "%s", c.name);
        expand_device_variable(name);
        EXPECT_EQ(std::string(name), c.expected);
    }
}

}  // namespace
