// A whole engine (24 by 80, VT class, online) with the process's Session as its host link and
// as the current session, on a fake clock; for the tests of the connection layer and the idle
// machinery. The host data goes through the whole receive road, the ANSI parser included.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "comm/session.h"
#include "display/idle_receive.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_io.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "support/fake_clock.h"
#include "support/melvoro_test.h"

class SessionTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        set_clock(&clock);
        store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
        set_total_lines(146);
        set_line_stride(200);
        set_screen_cols(80);
        set_screen_rows(24);
        set_active_page(1);
        set_display_page(1);
        set_view_top(1);
        set_view_left(1);
        set_view_rows(24);
        set_view_cols(80);
        set_scroll_region(1, 24);
        set_margins(1, 80);
        ASSERT_TRUE(create_emulator());
        erase_buffer();
        move_cursor(1, 1);
        store_term_mode_on(TM_TERMINAL_ONLINE);
        session = session_create(nullptr, 1, "", 0);
        ASSERT_NE(session, nullptr);
        set_current_session(session);
        set_host_io(session_host_io(session));
    }

    void TearDown() override {
        session_disconnect(session);
        release_current_session();
        destroy_emulator();
        set_clock(nullptr);
        MelvoroTest::TearDown();
    }

    // A telnet connection to 127.0.0.1 (or the host list given) at that port.
    void use_telnet(int port, const char* hosts = "127.0.0.1") {
        set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
        set_session_param(session, CP_TELNET_PORT, port);
        set_session_string(session, CS_HOST_NAME, hosts);
    }

    // Runs idle ticks, a few real milliseconds apart, until done() or the tick limit.
    bool tick_until(const std::function<bool()>& done, int ticks = 500) {
        for (int i = 0; i < ticks; ++i) {
            if (done())
                return true;
            idle_tick_once();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            idle_tick_once();
    }

    // A screen row without its trailing blanks.
    static std::string row(int r) {
        std::string s;
        for (int c = 1; c <= get_screen_cols(); ++c)
            s += static_cast<char>(get_char(cell_offset(r, c)));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    static std::string screen() {
        std::string s;
        for (int r = 1; r <= get_screen_rows(); ++r)
            s += row(r) + "\n";
        return s;
    }

    FakeClock clock;
    Session* session = nullptr;
};
