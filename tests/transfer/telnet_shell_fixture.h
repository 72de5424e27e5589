// A session against a telnet host on 127.0.0.1 (the test starts it into server) whose login works
// in a folder of its own, "there", with a local folder, "here", for our side's files; both are
// removed after. A peer program the test needs that is missing fails the test at once.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"

class TelnetShellTest : public SessionTest {
protected:
    explicit TelnetShellTest(std::initializer_list<const char*> programs) : programs_(programs) {}

    void SetUp() override {
        SessionTest::SetUp();
        set_clock(nullptr);
        here = make_temp_dir();
        there = make_temp_dir();
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        for (const char* program : programs_)
            if (find_program(program).empty())
                GTEST_FAIL() << missing_program_message(program);
    }
    void TearDown() override {
        server.stop();
        remove_tree(here);
        remove_tree(there);
        SessionTest::TearDown();
    }

    PeerProcess server;
    std::string here;
    std::string there;

private:
    std::vector<const char*> programs_;
};
