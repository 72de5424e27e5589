// A session against a telnet host on 127.0.0.1 (the test starts it into server) whose login works
// in a folder of its own, "there", with a local folder, "here", for our side's files; both are
// removed after. A peer program the test needs that is missing fails the test at once.
#pragma once

#include <sys/stat.h>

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

    // Starts a host whose every login runs an interactive shell ("sh" or "bash") at the prompt
    // "$ " in "there", with nothing from the machine user's start-up files; answers its port, 0
    // when it could not start.
    int start_shell_login(const std::string& shell_name) {
        const std::string home = there + "/home";
        const std::string settings =
            "HOME='" + home + "' ENV= INPUTRC=/dev/null HISTFILE=/dev/null PS1='$ ' ";
        const std::string shell =
            shell_name == "sh" ? "exec /bin/sh -i" : "exec bash --norc --noprofile -i";
        const std::string login = there + "/login.sh";
        if (mkdir(home.c_str(), 0700) != 0 ||
            !spit(login, "#!/bin/sh\ncd '" + there + "' || exit 1\n" + settings + shell + "\n") ||
            chmod(login.c_str(), 0700) != 0)
            return 0;
        return start_telnetd(server, login, true);
    }

    PeerProcess server;
    std::string here;
    std::string there;

private:
    std::vector<const char*> programs_;
};
