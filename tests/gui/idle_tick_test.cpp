// The main window's idle tick (offscreen, the tick run by the test): the order of its work, the
// ten-tick services, sibling and EHLLAPI requests, the connect time-out on a test clock, the
// connecting window, quit requests, and ticks that run inside a command or a poll.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "engine/engine_hooks.h"
#include "engine/host_io.h"
#include "engine/term_modes.h"
#include "gui/qt/application.h"
#include "gui/qt/connecting_form.h"
#include "gui/qt/widgets.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "settings/settings_store.h"
#include "support/fake_clock.h"
#include "support/loopback_server.h"

namespace {

// What a tick did, in order.
std::vector<std::string> work;

// A host link whose reads are the tick's polls.
class PolledHost final : public HostIo {
public:
    int read(uint8_t*, int, int* mark) override {
        *mark = RECORD_MARK_NONE;
        work.push_back("poll");
        return 0;
    }
    int write(const uint8_t*, int length) override { return length; }
    bool is_connected() const override { return true; }
};

class IdleTickTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        set_clock(&clock);
        ASSERT_TRUE(start());
        window->idleTimer()->stop();
        set_host_io(&host);
        work.clear();
        hook::status_update_clock.override_with([] { work.push_back("clock"); });
        hook::sel_autoscroll_tick.override_with([] {
            work.push_back("ten-tick");
            return false;
        });
        hook::ehllapi_serve_next.override_with([] {
            const int block = shm_find_hllapi_request();
            if (block < 0)
                return;
            work.push_back("ehllapi " + std::to_string(block));
            shm_clear_request_target(block);
        });
        hook::sys_on_socket_event.override_with([](const void* w, intptr_t wp, intptr_t lp) {
            work.push_back(lp == SOCKET_EVENT_READABLE ? "readable" : "connect failed");
            if (lp == SOCKET_EVENT_READABLE)
                sys_on_socket_event(w, wp, lp);
        });
    }
    void TearDown() override {
        set_host_io(nullptr);
        set_clock(nullptr);
        MainWindowTest::TearDown();
    }
    // Ticks until the ten-tick services have just run, so that counting starts afresh.
    void alignTenTick() {
        for (int i = 0; i < 10; ++i) {
            work.clear();
            window->slotIdle();
            if (!work.empty() && std::find(work.begin(), work.end(), "ten-tick") != work.end())
                break;
        }
        work.clear();
    }

    FakeClock clock;
    PolledHost host;
};

TEST_F(IdleTickTest, TickWorksInItsOrder) {
    session_set_offline_mode(true);
    alignTenTick();
    for (int i = 0; i < 9; ++i)
        window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "ten-tick"), 0);
    window->startConnectTimer();
    clock.now += 21001;
    ASSERT_EQ(shm_get_slot_pid(sys_get_session_index()), getpid());
    shm_set_request_target(3, getpid());
    work.clear();
    window->slotIdle();
    EXPECT_EQ(work, (std::vector<std::string>{"clock", "connect failed", "ehllapi 3", "readable",
                                              "ten-tick", "poll"}));
    EXPECT_EQ(shm_get_request_target(3), 0) << "the request block is served once";
    work.clear();
    window->slotIdle();
    EXPECT_EQ(work, (std::vector<std::string>{"clock", "readable", "poll"}));
}

TEST_F(IdleTickTest, TenTickServicesRunOnEveryTenthTick) {
    alignTenTick();
    std::vector<int> ticks;
    for (int tick = 1; tick <= 30; ++tick) {
        work.clear();
        window->slotIdle();
        if (std::count(work.begin(), work.end(), "ten-tick"))
            ticks.push_back(tick);
    }
    EXPECT_EQ(ticks, (std::vector<int>{10, 20, 30}));
}

// Two EHLLAPI requests are served on two ticks; a sibling's request flag is cleared whatever
// its value.
TEST_F(IdleTickTest, RequestsOfOtherProcessesAreServedOneATick) {
    shm_set_request_target(1, getpid());
    shm_set_request_target(4, getpid());
    shm_set_request_target(5, getpid() + 1);
    const int slot = sys_get_session_index();
    shm_set_request_flag(slot, 2);
    for (int i = 0; i < 3; ++i)
        window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "ehllapi 1"), 1);
    EXPECT_EQ(std::count(work.begin(), work.end(), "ehllapi 4"), 1);
    EXPECT_EQ(std::count(work.begin(), work.end(), "ehllapi 5"), 0) << "another process's block";
    EXPECT_EQ(shm_get_request_target(5), getpid() + 1);
    EXPECT_EQ(shm_get_request_flag(slot), 0);

    window->showMinimized();
    settle();
    shm_set_request_flag(slot, 1);
    window->slotIdle();
    EXPECT_EQ(shm_get_request_flag(slot), 0);
    EXPECT_FALSE(window->isMinimized()) << "brought forward";
}

TEST_F(IdleTickTest, PendingConnectFailsAtTheFirstTickPast21Seconds) {
    window->startConnectTimer();
    EXPECT_EQ(window->isConnectPending(), 1);
    clock.now += 21000;
    window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "connect failed"), 0);
    EXPECT_EQ(window->isConnectPending(), 1);
    clock.now += 1;
    window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "connect failed"), 1);
    EXPECT_EQ(window->isConnectPending(), 0);
    window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "connect failed"), 1) << "exactly once";

    // A refused connect asks the next tick for the same event.
    window->postConnectEvent();
    window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "connect failed"), 2);
}

TEST_F(IdleTickTest, ConnectingWindowCountsAndCancelDisconnects) {
    Session* session = get_current_session();
    set_session_string(session, CS_HOST_NAME, "alpha.example");
    window->showConnectingForm();
    ConnectingForm* form = window->connectingForm();
    ASSERT_NE(form, nullptr);
    window->showConnectingForm();
    EXPECT_EQ(window->connectingForm(), form) << "one at most";
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Connecting to alpha.example");
    EXPECT_EQ(form->size(), QSize(300, 100));
    EXPECT_TRUE(form->cancelButton()->isDefault());
    ASSERT_NE(form->tickTimer(), nullptr);
    EXPECT_EQ(form->tickTimer()->interval(), 1000);
    EXPECT_EQ(form->timeText(), "");
    form->slotShowTime();
    EXPECT_EQ(form->timeText(), "Connection time: 00:01");
    form->slotShowTime();
    EXPECT_EQ(form->timeText(), "Connection time: 00:02");
    for (int i = 2; i < 3600; ++i)
        form->slotShowTime();
    EXPECT_EQ(form->timeText(), "Connection time: 00:00") << "hours are not shown";

    for (const bool byCloseButton : {false, true}) {
        SCOPED_TRACE(byCloseButton ? "close button" : "Cancel");
        if (byCloseButton) {
            window->showConnectingForm();
            form = window->connectingForm();
        }
        session_set_connected(session, true);
        set_term_mode_value(142, 2);
        sys_set_session_active(1);
        if (byCloseButton)
            form->close();
        else
            form->cancelButton()->click();
        EXPECT_FALSE(is_session_connected(session));
        EXPECT_EQ(get_term_mode(142), 0);
        EXPECT_EQ(sys_get_session_active(), 0);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(form->tickTimer(), nullptr);
        window->closeConnectingForm();
        EXPECT_EQ(window->connectingForm(), nullptr);
        settle();
    }
}

TEST_F(IdleTickTest, QuitSignalClosesTheWindowAtTheNextTick) {
    installSignalHandlers();
    std::raise(SIGQUIT);
    EXPECT_FALSE(window->isClosing());
    window->slotIdle();
    EXPECT_TRUE(window->isClosing());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(get_current_session(), nullptr) << "shut down";
    EXPECT_TRUE(qt->messages.empty()) << "no exit check";
    work.clear();
    window->slotIdle();
    EXPECT_TRUE(work.empty()) << "nothing more after the close";
}

// Under a modal dialog the quit waits for the dialog, which it cancels, and then closes.
TEST_F(IdleTickTest, QuitSignalUnderAModalDialogClosesOnceItHasEnded) {
    installSignalHandlers();
    answerNextModal([this](QWidget*) {
        std::raise(SIGQUIT);
        window->slotIdle();
        EXPECT_FALSE(window->isClosing()) << "nothing is shut down under the dialog";
        EXPECT_NE(get_current_session(), nullptr);
    });
    QDialog dialog;
    dialog.setModal(true);
    dialog.exec();
    for (int i = 0; i < 100 && !window->isClosing(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    EXPECT_TRUE(window->isClosing());
}

// A tick that runs inside a command (or inside another tick's poll) keeps the clock and the
// time-out but leaves the host, EHLLAPI and the connect-failure event to the outer tick.
TEST_F(IdleTickTest, NestedTickLeavesTheHostAlone) {
    session_set_offline_mode(true);
    window->slotIdle();
    window->startConnectTimer();
    clock.now += 21001;
    shm_set_request_target(2, getpid());
    work.clear();
    {
        IdleNestingGuard command;
        window->slotIdle();
    }
    EXPECT_EQ(std::count(work.begin(), work.end(), "clock"), 1);
    EXPECT_EQ(std::count(work.begin(), work.end(), "poll"), 0);
    EXPECT_EQ(std::count(work.begin(), work.end(), "readable"), 0);
    EXPECT_EQ(std::count(work.begin(), work.end(), "ehllapi 2"), 0);
    EXPECT_EQ(std::count(work.begin(), work.end(), "connect failed"), 0);
    EXPECT_EQ(window->isConnectPending(), 0) << "the time-out is seen";
    work.clear();
    window->slotIdle();
    EXPECT_EQ(std::count(work.begin(), work.end(), "connect failed"), 1) << "reported outside";
    EXPECT_EQ(std::count(work.begin(), work.end(), "ehllapi 2"), 1);
    EXPECT_EQ(std::count(work.begin(), work.end(), "poll"), 1);

    // A message box of a command runs the tick in its event loop.
    static Melvoro* shown;
    shown = window.get();
    hook::restart_inactivity_timer.override_with([] {
        work.clear();
        shown->slotIdle();
    });
    main_window_command(nullptr, 100);
    EXPECT_EQ(std::count(work.begin(), work.end(), "clock"), 1);
    EXPECT_EQ(std::count(work.begin(), work.end(), "poll"), 0);
}

// A close that arrives while a tick is working (the host ended the session and the setup says
// to close) waits until the tick is done.
TEST_F(IdleTickTest, CloseDuringATickWaitsForItsEnd) {
    static Melvoro* shown;
    static bool closed;
    shown = window.get();
    closed = false;
    hook::sel_autoscroll_tick.override_with([] {
        sys_close_main_window(shown);
        closed = true;
        EXPECT_FALSE(shown->isClosing());
        EXPECT_NE(get_current_session(), nullptr);
        return false;
    });
    for (int i = 0; i < 10 && !closed; ++i)
        window->slotIdle();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(window->isClosing());
    EXPECT_TRUE(window->isClosePending());
    for (int i = 0; i < 100 && !window->isClosing(); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    EXPECT_TRUE(window->isClosing());
    EXPECT_EQ(get_current_session(), nullptr);
}

// A telnet session of the window to a host on 127.0.0.1: what the host sends is taken in as
// soon as it arrives, not on the next tick.
class HostWakeTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The window's own hooks: the connection layer tells it of a descriptor it closes.
        installWindowHooks();
        writeConfigFile("mvdef.mvs", "[Terminal Settings]\n"
                                     "File-Open-Connection-Type=Do-Not-Connect\n"
                                     "On-Exit-Confirm-Disconnect-Session=Close\n");
        ASSERT_TRUE(start());
        session = get_current_session();
        ASSERT_NE(session, nullptr);
        set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
        set_session_param(session, CP_TELNET_PORT, server.port());
        set_session_string(session, CS_HOST_NAME, "127.0.0.1");
    }
    // Connects with the ticks running.
    void connect() {
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(runUntil([&] { return server.accept_peer(0); }));
        ASSERT_TRUE(runUntil([&] { return window->watchedHostDescriptor() >= 0; }));
        // The client's own negotiation is not what the test looks for.
        runUntil([&] { return !server.receive(1 << 16, 1).empty(); }, 500);
    }
    // Runs the window's events (the idle timer's ticks among them, while it runs) until done()
    // or the time is up.
    static bool runUntil(const std::function<bool()>& done, int limit_ms = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > limit_ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            usleep(200);
        }
        return true;
    }
    // The host's report request and the terminal's answer to it, with the ticks stopped.
    std::string reportAnswer() {
        EXPECT_TRUE(server.send_text("\x1b[6n"));
        std::string answer;
        runUntil([&] {
            answer += server.receive(1, 1);
            const size_t start = answer.find("\x1b[");
            return start != std::string::npos && answer.find('R', start) != std::string::npos;
        });
        return answer;
    }

    LoopbackServer server;
    Session* session = nullptr;
};

TEST_F(HostWakeTest, ReportRequestIsAnsweredWithoutATick) {
    connect();
    window->idleTimer()->stop();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NE(reportAnswer().find("\x1b[1;1R"), std::string::npos);
    }
}

// A pass that cannot take the bytes in (scroll lock holds the screen) leaves them waiting and the
// window idle; once the lock is off, the next tick's pass and the wakes after it take them.
TEST_F(HostWakeTest, HeldBackBytesWaitForTheTick) {
    connect();
    window->idleTimer()->stop();
    set_term_mode(TM_SCROLL_LOCK);
    ASSERT_TRUE(server.send_text("held"));
    runUntil([] { return false; }, 300);
    EXPECT_TRUE(server.receive(1, 1).empty());
    reset_term_mode(TM_SCROLL_LOCK);
    window->slotIdle();
    EXPECT_NE(reportAnswer().find("\x1b[1;5R"), std::string::npos);
}

// A host that speaks as soon as it accepts: the wake that finds the connect made leaves the
// host's first bytes in the socket, and the watch goes on for them instead of waiting a tick.
TEST_F(HostWakeTest, TheHostsFirstBytesAreTakenInWithoutATick) {
    window->idleTimer()->stop();
    ASSERT_EQ(session_connect(session, 0), 1);
    window->watchHostData();
    ASSERT_GE(window->watchedHostDescriptor(), 0);
    ASSERT_TRUE(runUntil([&] { return server.accept_peer(0); }));
    EXPECT_NE(reportAnswer().find("\x1b[1;1R"), std::string::npos);
}

// The descriptor is no longer watched once the session has closed it, before any tick.
TEST_F(HostWakeTest, DisconnectEndsTheWatch) {
    connect();
    window->idleTimer()->stop();
    session_disconnect(session);
    EXPECT_EQ(window->watchedHostDescriptor(), -1);
    runUntil([] { return false; }, 100);
}

}  // namespace
