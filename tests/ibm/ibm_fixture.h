// The whole engine as a 3270 display on a plain TN3270 link (the host owns the screen), made by
// the replay harness: host records go in through the receive road, each whole, and every record
// the terminal sends back is kept whole.
#pragma once

#include <string>
#include <vector>

#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm_bytes.h"
#include "replay_harness.h"
#include "support/melvoro_test.h"

class Ibm3270Test : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        start();
    }
    void TearDown() override {
        if (started_)
            replay_stop();
        MelvoroTest::TearDown();
    }

    void start(const char* type = "3270-Display") {
        if (started_)
            replay_stop();
        started_ = false;
        ReplayOptions options;
        options.type = replay_type_code(type);
        ASSERT_GE(options.type, 0) << type;
        ASSERT_TRUE(replay_start(options, &host_));
        started_ = true;
    }

    // Bytes from hex digits; blanks are ignored.
    static std::string hex(const std::string& digits) { return ibm_bytes::hex(digits); }
    static std::string to_hex(const std::string& bytes) { return ibm_bytes::to_hex(bytes); }

    // One host record, in hex.
    void record(const std::string& digits) { record_bytes(hex(digits)); }
    void record_bytes(const std::string& bytes) {
        host_.queue_record(bytes);
        replay_drain(&host_);
    }

    // The records sent since the last call, in hex.
    std::vector<std::string> take_sent() {
        std::vector<std::string> fresh;
        const auto& all = host_.sent_records();
        for (size_t i = seen_; i < all.size(); ++i)
            fresh.push_back(to_hex(all[i]));
        seen_ = all.size();
        return fresh;
    }

    // A screen row's text (nulls and attribute cells as blanks), trailing blanks dropped.
    static std::string row(int r) {
        std::string text;
        for (int c = 1; c <= get_screen_cols(); ++c) {
            const int code = get_char(cell_offset(r, c)) & 0xFFF;
            text.push_back(code >= 0x21 && code < 0x7F ? static_cast<char>(code) : ' ');
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    static std::string size() {
        return std::to_string(get_screen_rows()) + "x" + std::to_string(get_screen_cols());
    }
    static std::string cursor() {
        return std::to_string(get_cursor_row()) + "," + std::to_string(get_cursor_col());
    }
    static bool keyboard_locked() { return is_term_mode_on(TM_IBM_SYSTEM_WAIT); }

    ReplayHost host_;

private:
    size_t seen_ = 0;
    bool started_ = false;
};
