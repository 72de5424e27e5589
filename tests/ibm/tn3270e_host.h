// A scripted TN3270E host on 127.0.0.1 for whole-session tests of a 3270 display: the host
// agrees the device type and functions, binds at 24 x 80 and then trades 3270 records with the
// terminal over the socket. Records the host sends get the TN3270E header and the telnet
// escapes; records the terminal sends come back without either.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm_bytes.h"
#include "screen_text.h"
#include "ibm/ibm_screen.h"
#include "settings/settings_store.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"

class Tn3270eHostTest : public SessionTest {
protected:
    static constexpr int type_3270_display = 18;
    // Loops of ticks a wait for the terminal may take (each polls the socket up to 20 ms).
    static constexpr int wait_loops = 1000;

    void SetUp() override {
        SessionTest::SetUp();
        // A new setup of a 3270 display, as the program loads one.
        reset_setup_to_defaults();
        set_setup_value(SK_EMULATION_TYPE, type_3270_display);
        start_emulator();
        apply_all_setup_values();
        store_term_mode_on(TM_TERMINAL_ONLINE);
        ASSERT_EQ(get_term_mode(TM_EMULATION_CLASS), class_ibm3270);
        ASSERT_TRUE(is_term_mode_on(TM_IBM_SESSION));
    }
    void TearDown() override {
        session_disconnect(session);
        SessionTest::TearDown();
    }

    static std::string bytes(std::initializer_list<int> list) {
        std::string s;
        for (int b : list)
            s.push_back(static_cast<char>(b));
        return s;
    }
    // Bytes from hex digits; blanks are ignored.
    static std::string hex(const std::string& digits) { return ibm_bytes::hex(digits); }
    static std::string to_hex(const std::string& data) { return ibm_bytes::to_hex(data); }

    // Connects, agrees TN3270E with the device type and the functions the terminal asks for,
    // and binds the LU-LU session.
    void connect_and_bind(const char* device_type = "IBM-3278-2-E") {
        use_telnet(server.port());
        set_session_param(session, CP_COMM_TYPE, COMM_TN3270);
        set_session_param(session, CP_USE_TN3270E, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(server.accept_peer());
        const std::string iac_se = bytes({0xFF, 0xF0});
        ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFD, 0x28})));
        ASSERT_NE(read_until(bytes({0xFF, 0xFB, 0x28})).find(bytes({0xFF, 0xFB, 0x28})),
                  std::string::npos);
        ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFA, 0x28, 0x08, 0x02}) + iac_se));
        ASSERT_NE(read_until(iac_se).find(bytes({0xFF, 0xFA, 0x28, 0x02, 0x07})),
                  std::string::npos);
        ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFA, 0x28, 0x02, 0x04}) + device_type +
                                     bytes({0x01}) + "LU1" + iac_se));
        const std::string functions = read_until(iac_se);
        const size_t at = functions.find(bytes({0xFF, 0xFA, 0x28, 0x03, 0x07}));
        ASSERT_NE(at, std::string::npos);
        const size_t end = functions.find(iac_se, at);
        const std::string list = functions.substr(at + 5, end - at - 5);
        pending_ = functions.substr(end + 2);
        ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFA, 0x28, 0x03, 0x04}) + list + iac_se));
        ASSERT_TRUE(tick_until([] { return is_term_mode_on(264); }));
        std::string bind(24, '\0');
        bind[0] = '\x31';
        bind[20] = 24;
        bind[21] = 80;
        ASSERT_TRUE(send_record(bind, 3));
        ASSERT_TRUE(tick_until([] { return !ibm_is_sscp_lu_mode(); }));
    }

    // One host record of the data type (0 3270 data, 3 BIND).
    bool send_record(const std::string& data, int data_type = 0) {
        std::string wire = bytes({data_type, 0, 0, 0, 1});
        for (char c : data) {
            wire.push_back(c);
            if (static_cast<unsigned char>(c) == 0xFF)
                wire.push_back(c);
        }
        return server.send_text(wire + bytes({0xFF, 0xEF}));
    }

    // The terminal's next n records (ticking the session until they came, or the wait ran out),
    // in hex without their TN3270E header.
    std::vector<std::string> take_records(size_t n = 1) {
        for (int i = 0; i < wait_loops && records_.size() < n; ++i)
            pump();
        return take_ready(n);
    }
    // The records that come within a number of ticks (none are expected).
    std::vector<std::string> records_within(int loops) {
        for (int i = 0; i < loops; ++i)
            pump();
        return take_ready(records_.size());
    }

    LoopbackServer server;

private:
    std::string read_until(const std::string& end) {
        std::string got;
        for (int i = 0; i < wait_loops && got.find(end) == std::string::npos; ++i) {
            ticks(1);
            got += server.receive(1, 20);
        }
        return got;
    }

    // One tick, then whatever the terminal sent, split into records.
    void pump() {
        ticks(1);
        pending_ += server.receive(1, 20);
        size_t i = 0;
        while (i < pending_.size()) {
            const unsigned char b = static_cast<unsigned char>(pending_[i]);
            if (b != 0xFF) {
                current_.push_back(pending_[i++]);
                continue;
            }
            if (i + 1 >= pending_.size())
                break;
            const unsigned char verb = static_cast<unsigned char>(pending_[i + 1]);
            if (verb == 0xFF) {
                current_.push_back(pending_[i]);
                i += 2;
            } else if (verb == 0xEF) {
                records_.push_back(current_.size() >= 5 ? current_.substr(5) : std::string());
                current_.clear();
                i += 2;
            } else if (verb == 0xFA) {
                const size_t se = pending_.find(bytes({0xFF, 0xF0}), i + 2);
                if (se == std::string::npos)
                    break;
                i = se + 2;
            } else if (verb >= 0xFB) {
                if (i + 2 >= pending_.size())
                    break;
                i += 3;
            } else {
                i += 2;
            }
        }
        pending_.erase(0, i);
    }

    std::vector<std::string> take_ready(size_t n) {
        std::vector<std::string> out;
        while (out.size() < n && !records_.empty()) {
            out.push_back(to_hex(records_.front()));
            records_.erase(records_.begin());
        }
        return out;
    }

    std::string pending_;
    std::string current_;
    std::vector<std::string> records_;
};
