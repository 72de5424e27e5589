// The idle tick without a window: connection events, the closing of a session by its host, the
// slow tick and its timers, the first tick's start-up connection and the pacing of polls.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "settings/message_box.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "support/fake_host_io.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "settings/setup_file.h"

namespace {

int readable_events = 0;
void count_socket_event(const void* window, intptr_t wparam, intptr_t lparam) {
    if (lparam == SOCKET_EVENT_READABLE)
        ++readable_events;
    sys_on_socket_event(window, wparam, lparam);
}

class CountingHost final : public HostIo {
public:
    int read(uint8_t*, int, int* record_mark) override {
        *record_mark = 0;
        ++reads;
        return 0;
    }
    int write(const uint8_t*, int length) override { return length; }
    bool is_connected() const override { return true; }
    int reads = 0;
};

class IdleReceiveTest : public SessionTest {};

TEST_F(IdleReceiveTest, HostClosingAVtSessionShowsTheClosingText) {
    LoopbackServer server;
    use_telnet(server.port());
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(server.send_text("old screen text"));
    ASSERT_TRUE(tick_until([&] { return row(1) == "old screen text"; }));

    server.reset_peer();
    ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }));
    // The host reset the connection: Linux's number for it is shown.
    const std::string expected = "Session Closed (" + std::to_string(ECONNRESET) + ")";
    EXPECT_EQ(screen().find("old screen text"), std::string::npos) << screen();
    int line = 0;
    for (int r = 1; r <= 24 && !line; ++r)
        if (row(r) == expected)
            line = r;
    ASSERT_NE(line, 0) << screen();
    // "\n\r\n" leaves one empty line between the two.
    EXPECT_EQ(row(line + 1), "");
    EXPECT_EQ(row(line + 2), "Hit ENTER To Restart Session");
}

TEST_F(IdleReceiveTest, DataReadableIsPostedOnlyWhileConnected) {
    hook::sys_on_socket_event.override_with(&count_socket_event);
    readable_events = 0;
    ticks(5);
    EXPECT_EQ(readable_events, 0);
    session_set_connected(session, true);
    ticks(5);
    EXPECT_EQ(readable_events, 5);
    session_set_connected(session, false);
}

TEST_F(IdleReceiveTest, SlowTickRunsOnEveryTenthTick) {
    ticks(9);
    EXPECT_EQ(hook_call_count("sel_autoscroll_tick"), 0);
    ticks(1);
    EXPECT_EQ(hook_call_count("sel_autoscroll_tick"), 1);
    ticks(10);
    EXPECT_EQ(hook_call_count("sel_autoscroll_tick"), 2);
}

TEST_F(IdleReceiveTest, IdleTimersFireAfterTheirLimit) {
    set_idle_timer(IDLE_TIMER_INACTIVITY, 1000);
    set_idle_timer(IDLE_TIMER_PRINTER_IDLE, 500);
    clock.now = 1000;
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 0);
    EXPECT_EQ(hook_call_count("open_or_close_print_job"), 1);
    EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_PRINTER_IDLE), 0);
    clock.now = 1001;
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 1);
    EXPECT_EQ(hook_call_count("open_or_close_print_job"), 1);

    // An attached EHLLAPI client keeps a connected session open.
    hooks_reset_log();
    sys_set_ehllapi_attached(1);
    session_set_connected(session, true);
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 0);
    session_set_connected(session, false);
}

TEST_F(IdleReceiveTest, InactivityTimerCountsTheSettingsMinutesAndQuitsPastThem) {
    store_term_mode_value(TM_INACTIVITY_TIMEOUT, 15);
    hook::restart_inactivity_timer();
    EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_INACTIVITY), 900000);
    clock.now = 900000;
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 0);
    clock.now = 900001;
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 1);

    // A printer session has nobody at the keyboard: its timer is left as it was.
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    store_term_mode_value(TM_INACTIVITY_TIMEOUT, 1);
    hook::restart_inactivity_timer();
    EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_INACTIVITY), 900000);
    store_term_mode_off(TM_IBM_PRINTER_SESSION);
    store_term_mode_value(TM_INACTIVITY_TIMEOUT, 0);
    hook::restart_inactivity_timer();
    EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_INACTIVITY), 0);
    // A setting beyond what the millisecond count holds does not wrap to a short time.
    store_term_mode_value(TM_INACTIVITY_TIMEOUT, 9999);
    hook::restart_inactivity_timer();
    EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_INACTIVITY), 9999 * 60000);
}

TEST_F(IdleReceiveTest, KeepAliveTimerTakesTheSessionsTimeOutAndStaysOffWithoutOne) {
    const struct {
        int timeout_s;
        bool on;
        int limit_ms;
    } cases[] = {{0, true, 0}, {30, true, 30000}, {30, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout_s);
        set_session_param(session, CP_KEEP_ALIVE_TIMEOUT, c.timeout_s);
        hook::start_keepalive_timer(c.on);
        EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_KEEPALIVE), c.limit_ms);
    }
}

TEST_F(IdleReceiveTest, BreakTimerFiresOnceAfterItsSeconds) {
    // Every break begins by stopping an ASCII send; that call counts the breaks.
    hook::set_wait_timer_seconds(3);
    EXPECT_EQ(get_idle_timer_limit(IDLE_TIMER_BREAK), 3000);
    clock.now = 3000;
    ticks(10);
    EXPECT_EQ(hook_call_count("ascii_send_stop"), 0);
    clock.now = 3001;
    ticks(10);
    EXPECT_EQ(hook_call_count("ascii_send_stop"), 1);
    clock.now = 60000;
    ticks(30);
    EXPECT_EQ(hook_call_count("ascii_send_stop"), 1);

    hook::set_wait_timer_seconds(3);
    hook::set_wait_timer_seconds(0);
    clock.now = 120000;
    ticks(10);
    EXPECT_EQ(hook_call_count("ascii_send_stop"), 1);
}

class FirstTickTest : public SessionTest {
protected:
    // The first tick with File-Open-Connection-Type open_type and a start-up argument, on a
    // connection type that has no transport; then two more ticks.
    void run_first_ticks(int open_type, const char* argument) {
        // Only whether the start-up script is asked for is looked at.
        hook::script_run_file.override_with([](const char*, int, void*, void*) { return 1; });
        set_session_param(session, CP_COMM_TYPE, COMM_LAT);
        store_term_mode_value(180, open_type);
        set_startup_argument(argument);
        ticks(3);
        EXPECT_EQ(sys_get_restart_flag(), 0);
    }
};

TEST_F(FirstTickTest, OpensTheConnectDialogOnce) {
    run_first_ticks(2, "");
    EXPECT_EQ(hook_call_count("slotCommunicationConnect"), 1);
    EXPECT_EQ(hook_call_count("after_connect"), 0);
}

TEST_F(FirstTickTest, ArgumentThatLooksLikeAnOptionIsNotRunAndTheConnectHappens) {
    run_first_ticks(1, "-x");
    EXPECT_EQ(hook_call_count("script_run_file"), 0);
    EXPECT_EQ(hook_call_count("after_connect"), 1);
}

TEST_F(FirstTickTest, StartUpScriptRunsInsteadOfTheConnect) {
    run_first_ticks(1, "startup.msl");
    EXPECT_EQ(hook_call_count("script_run_file"), 1);
    EXPECT_EQ(hook_call_count("after_connect"), 0);
}

TEST_F(IdleReceiveTest, WebLaunchNeverRunsTheStartUpArgumentAndQuitsWhenTheConnectFails) {
    set_quenmar_mode(true);  // started from a web page
    set_session_param(session, CP_COMM_TYPE, COMM_LAT);
    set_startup_argument("evil.msl");
    ticks(1);
    EXPECT_EQ(hook_call_count("script_run_file"), 0);
    EXPECT_EQ(hook_call_count("sys_set_exit_code"), 1);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 1);
}

TEST_F(IdleReceiveTest, HeldScreenIsNotPolled) {
    CountingHost host;
    set_host_io(&host);
    sys_set_receive_pending();
    store_term_mode_on(TM_SCROLL_LOCK);
    EXPECT_EQ(sys_idle_receive(), 0);
    EXPECT_EQ(host.reads, 0);
    store_term_mode_off(TM_SCROLL_LOCK);
    sys_set_receive_pending();
    sys_idle_receive();
    EXPECT_EQ(host.reads, 1);
    set_host_io(nullptr);
}

TEST_F(IdleReceiveTest, SlowCommunicationTypeIsPolledEveryOtherTick) {
    CountingHost host;
    set_host_io(&host);
    set_session_param(session, CP_COMM_TYPE, SLOW_POLL_COMM_TYPE);
    sys_idle_receive();  // the first tick
    for (int i = 1; i <= 6; ++i) {
        clock.now = 50 * i;
        sys_set_receive_pending();
        const int answer = sys_idle_receive();
        EXPECT_EQ(answer, i % 2 == 1 ? 1 : 0) << "tick " << i;
    }
    EXPECT_EQ(host.reads, 3);
    set_host_io(nullptr);
}

TEST_F(IdleReceiveTest, BurstCutByTheTimeSliceGoesOnInDrainTicks) {
    FakeHostIo host;
    for (int i = 0; i < 30; ++i)
        host.queue("0123456789");
    set_host_io(&host);
    sys_idle_receive();  // the first tick
    host.read_clock = &clock;
    host.read_ms = 8;
    store_term_mode_value(95, 0);  // scroll speed Unlimited, the setup's default
    sys_set_receive_pending();
    EXPECT_EQ(sys_idle_receive(), 1);
    ASSERT_FALSE(host.replies.empty());
    EXPECT_TRUE(idle_drain_wanted());
    {
        // A dialog's event loop runs no drain tick.
        IdleNestingGuard dialog;
        const size_t left = host.replies.size();
        EXPECT_FALSE(idle_drain_tick());
        EXPECT_EQ(host.replies.size(), left);
    }
    for (int ticks = 0; idle_drain_wanted() && ticks < 30; ++ticks)
        idle_drain_tick();
    EXPECT_TRUE(host.replies.empty());
    EXPECT_FALSE(idle_drain_wanted());
    // Smooth scroll keeps one line a tick and never asks for drain ticks.
    store_term_mode_on(TM_SMOOTH_SCROLL);
    host.queue(std::string(500, 'x'));
    sys_set_receive_pending();
    EXPECT_EQ(sys_idle_receive(), 1);
    EXPECT_FALSE(idle_drain_wanted());
    EXPECT_FALSE(host.replies.empty());
    set_host_io(nullptr);
}

// ---- Auto-Connect from the setup's connection file.

// How the connection file beside the setup file is made for one case.
enum class FileKind { Text, Missing, Folder, SymlinkLoop, NoPermission };

struct StartCase {
    const char* name;
    FileKind kind;
    // The file's text; "PORT" stands for the listening test server's port.
    const char* text;
    // The one message expected, "FILE" standing for the connection file's name; null when the
    // connection is made.
    const char* message;
};

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

class AutoConnectFileTest : public SessionTest, public ::testing::WithParamInterface<StartCase> {
protected:
    void TearDown() override {
        SessionTest::TearDown();
        if (!dir.empty())
            remove_tree(dir);
    }
    // Makes the case's connection file beside the setup file; "PORT" in its text becomes port.
    void makeConnectionFile(const StartCase& c, const std::string& file, const std::string& port) {
        switch (c.kind) {
            case FileKind::Text:
                ASSERT_TRUE(spit(file, replaced(c.text, "PORT", port)));
                break;
            case FileKind::Missing:
                break;
            case FileKind::Folder:
                ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
                break;
            case FileKind::SymlinkLoop:
                ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0);
                break;
            case FileKind::NoPermission:
                ASSERT_TRUE(spit(file, "[My Host]\nhost-name = 127.0.0.1\n"));
                ASSERT_EQ(chmod(file.c_str(), 0), 0);
                break;
        }
    }
    std::string dir;
};

TEST_P(AutoConnectFileTest, BadConnectionFileIsNamedAndNothingConnects) {
    const StartCase& c = GetParam();
    if (c.kind == FileKind::NoPermission && geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission; the symbolic-link loop case "
                        "covers an unreadable file";
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    LoopbackServer server;
    const std::string file = dir + "/mvdef.mvc";
    ASSERT_TRUE(spit(dir + "/mvdef.mvs",
                     "[Terminal Settings]\nFile-Open-Connection-Type = Auto-Connect\n"));
    makeConnectionFile(c, file, std::to_string(server.port()));
    if (HasFatalFailure())
        return;
    store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    load_setup_file((dir + "/mvdef.mvs").c_str(), 0);
    ASSERT_EQ(get_term_mode(180), 1) << "the setup asks for Auto-Connect";
    bridge.answers = {IDOK};
    ticks(3);

    if (!c.message) {
        EXPECT_TRUE(server.accept_peer()) << "the same start connects to a usable file";
        EXPECT_TRUE(bridge.messages.empty());
        return;
    }
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], replaced(c.message, "FILE", file));
    EXPECT_EQ(bridge.count("show_connecting_form"), 0) << "no connecting form";
    EXPECT_FALSE(is_session_connected(session));
    EXPECT_EQ(session->socket_table, nullptr) << "no connection was tried";
    EXPECT_FALSE(server.accept_peer(100));
}

// Without Auto-Connect the start tells only of a connection file that is there but unusable;
// the connection itself is not looked at until the user connects.
TEST_P(AutoConnectFileTest, WithoutAutoConnectAnUnusableFileIsNamedAtStart) {
    const StartCase& c = GetParam();
    if (c.kind == FileKind::NoPermission && geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/mvdef.mvc";
    ASSERT_TRUE(spit(dir + "/mvdef.mvs", "[Terminal Settings]\nLocal-Echo = On\n"));
    makeConnectionFile(c, file, "23");
    if (HasFatalFailure())
        return;
    store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    load_setup_file((dir + "/mvdef.mvs").c_str(), 0);
    bridge.answers = {IDOK};
    ticks(3);
    const std::string file_problem = "No connection was made: the connection file \"FILE\" ";
    if (c.message && c.kind != FileKind::Missing &&
        std::string(c.message).rfind(file_problem, 0) == 0) {
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_EQ(bridge.messages[0], "The connection file \"" + file + "\" " +
                                          std::string(c.message).substr(file_problem.size()));
    } else {
        EXPECT_TRUE(bridge.messages.empty()) << bridge.messages.front();
    }
    EXPECT_FALSE(is_session_connected(session));
}

const StartCase start_cases[] = {
    {"usable", FileKind::Text,
     "[My Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = PORT\n", nullptr},
    {"port_zero", FileKind::Text,
     "[My Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = 0\n",
     "No connection was made: the connection \"My Host\" has the port \"0\", which is not a "
     "number from 1 to 65535."},
    {"port_negative", FileKind::Text,
     "[My Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = -1\n",
     "No connection was made: the connection \"My Host\" has the port \"-1\", which is not a "
     "number from 1 to 65535."},
    {"port_too_large", FileKind::Text,
     "[My Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = 99999\n",
     "No connection was made: the connection \"My Host\" has the port \"99999\", which is not a "
     "number from 1 to 65535."},
    {"port_not_a_number", FileKind::Text,
     "[My Host]\ncomm-type = telnet\nhost-name = 127.0.0.1\ntelnet-port = abc\n",
     "No connection was made: the connection \"My Host\" has the port \"abc\", which is not a "
     "number from 1 to 65535."},
    {"rlogin_port_zero", FileKind::Text,
     "[Other]\ncomm-type = rlogin\nhost-name = 127.0.0.1\nrlogin-port = 0\n",
     "No connection was made: the connection \"Other\" has the port \"0\", which is not a "
     "number from 1 to 65535."},
    {"empty", FileKind::Text, "",
     "No connection was made: the connection file \"FILE\" is empty."},
    {"garbage", FileKind::Text, "\x01\x7f garbage, not a connection\nmore = of it\n",
     "No connection was made: the connection file \"FILE\" holds no connection section."},
    {"no_host", FileKind::Text, "[My Host]\ncomm-type = telnet\n",
     "No connection was made: the connection \"My Host\" names no host."},
    {"missing", FileKind::Missing, nullptr,
     "No connection was made: the connection file \"FILE\" does not exist."},
    {"folder", FileKind::Folder, nullptr,
     "No connection was made: the connection file \"FILE\" is a folder."},
    {"unreadable_link_loop", FileKind::SymlinkLoop, nullptr,
     "No connection was made: the connection file \"FILE\" cannot be read (Too many levels of "
     "symbolic links)."},
    {"unreadable_no_permission", FileKind::NoPermission, nullptr,
     "No connection was made: the connection file \"FILE\" cannot be read (Permission "
     "denied)."},
};

INSTANTIATE_TEST_SUITE_P(Files, AutoConnectFileTest, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

// The inactivity time-out saves a changed setup on its way out, but never over a setup file that
// could not be loaded; the user's own save still writes it.
TEST_F(IdleReceiveTest, InactivityQuitLeavesASetupFileThatDidNotLoad) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/mvdef.mvs";
    const std::string garbage = "\x01\x02 no setup here\nLocal-Echo = On\n";
    ASSERT_TRUE(spit(path, garbage));
    bridge.answers = {IDOK};
    load_setup_file(path.c_str(), 0);
    ASSERT_EQ(bridge.messages.size(), 1u);

    set_setup_modified(true);
    store_term_mode_on(181);  // save the setup at the inactivity time-out
    set_idle_timer(IDLE_TIMER_INACTIVITY, 1000);
    clock.now = 1001;
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 1);
    EXPECT_EQ(slurp(path), garbage) << "the file is as it was";
    EXPECT_TRUE(is_setup_modified());

    EXPECT_TRUE(save_setup_file(path.c_str()));
    EXPECT_NE(slurp(path).find("[Terminal Settings]"), std::string::npos);
    remove_tree(dir);
}

// A keyboard file that stopped at its load is refused by the inactivity time-out's save too, but
// nobody is there to read a box: the refusal is told without waiting and the program quits; the
// file stays as it was. The same save asked by the user says it in a box.
TEST_F(IdleReceiveTest, InactivityQuitTellsARefusedFileWithoutWaiting) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/site.mvs";
    const std::string keys = dir + "/site.mvk";
    const std::string broken = "# mine\nkye f8 send r\n";
    ASSERT_TRUE(spit(path, "[Terminal Settings]\n"));
    ASSERT_TRUE(spit(keys, broken));
    bridge.answers = {IDOK};
    load_setup_file(path.c_str(), 0);
    ASSERT_EQ(bridge.messages.size(), 1u);
    bridge.messages.clear();

    set_setup_modified(true);
    store_term_mode_on(181);  // save the setup at the inactivity time-out
    set_idle_timer(IDLE_TIMER_INACTIVITY, 1000);
    clock.now = 1001;
    ticks(10);
    EXPECT_EQ(hook_call_count("sys_request_quit"), 1);
    EXPECT_EQ(bridge.messages, std::vector<std::string>{}) << "no box waits for a person";
    ASSERT_EQ(bridge.notices.size(), 1u);
    EXPECT_EQ(bridge.notices[0].find("Unable to save " + keys + ": it could not be loaded (it "
                                     "stopped at line 2"),
              0u)
        << bridge.notices[0];
    EXPECT_NE(bridge.notices[0].find(RELOAD_KEYBOARD_FILE), std::string::npos)
        << bridge.notices[0];
    EXPECT_EQ(slurp(keys), broken);
    EXPECT_NE(slurp(path).find("[Terminal Settings]"), std::string::npos);

    bridge.answers = {IDOK};
    EXPECT_FALSE(save_setup_file(path.c_str()));
    EXPECT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.notices.size(), 1u);
    EXPECT_EQ(slurp(keys), broken);
    remove_tree(dir);
}

}  // namespace
