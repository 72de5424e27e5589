// The whole engine on a small screen, made for one emulation type by the replay harness: host
// bytes go in through the receive road, the screen comes out as the harness's dump, and the
// bytes sent to the host are collected.
#pragma once

#include <string>

#include "engine/term_modes.h"
#include "replay_harness.h"
#include "support/melvoro_test.h"

class AnsiTest : public MelvoroTest {
protected:
    void TearDown() override {
        if (started_)
            replay_stop();
        MelvoroTest::TearDown();
    }

    // Starts the engine for an Emulation-Type keyword ("vt420-7", "linux", ...), again from
    // scratch when it was started before.
    // The type as the Connect dialog sets it up, or with the setup defaults alone.
    void start(const char* type, int rows = 5, int cols = 10, bool raw_defaults = false) {
        if (started_)
            replay_stop();
        started_ = false;
        ReplayOptions options;
        options.type = replay_type_code(type);
        options.rows = rows;
        options.cols = cols;
        options.raw_defaults = raw_defaults;
        ASSERT_GE(options.type, 0) << type;
        ASSERT_TRUE(replay_start(options, &host_));
        started_ = true;
    }

    void feed(const std::string& bytes) {
        host_.queue(bytes);
        replay_drain(&host_);
    }

    // The cursor line and the screen rows, without the harness's line of sent bytes.
    static std::string screen() {
        std::string dump = replay_dump(DumpOptions{}, "");
        return dump.substr(0, dump.rfind("sent "));
    }

    // What was sent to the host since the last call.
    std::string take_sent() {
        std::string all = host_.sent();
        std::string fresh = all.substr(sent_seen_);
        sent_seen_ = all.size();
        return fresh;
    }

private:
    ReplayHost host_;
    size_t sent_seen_ = 0;
    bool started_ = false;
};
