// Scripts driving a real session: a shell behind inetutils telnetd on 127.0.0.1, reached with
// the session's own telnet connection and read back from the screen and from what the shell
// saved of the bytes it received.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "settings/settings_hooks.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_runner.h"
#include "msl/script_vars.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point stop_at;
bool stop_raised = false;

class ScriptTelnetTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The waits of scripts run on the real clock.
        set_clock(nullptr);
        install_core_hooks();
        dir = make_temp_dir();
        login = dir + "/login.sh";
        ASSERT_TRUE(spit(login, "#!/bin/sh\nPS1='READY> ' exec sh\n"));
        ASSERT_EQ(chmod(login.c_str(), 0700), 0);
    }
    void TearDown() override {
        SessionTest::TearDown();
        remove_tree(dir);
    }

    // Runs a script in the process interpreter: its code, with the result in `result`.
    int eval(const std::string& script) {
        ScriptInterp* interp = script_get_interp();
        interp->stop_requested = 0;
        const int code = Tcl_Eval(interp, script.c_str());
        result = interp->result;
        return code;
    }

    // The bytes the shell receives after this, up to a "Z", in hexadecimal: a reader on the
    // far side takes them from its terminal in raw mode.
    std::string received_bytes(const std::string& send_script) {
        const std::string file = dir + "/got";
        const std::string reader = dir + "/reader.sh";
        EXPECT_TRUE(spit(reader,
                         "stty raw -echo\n"
                         "python3 -c 'import os, sys\n"
                         "out = open(sys.argv[1], \"w\")\n"
                         "while True:\n"
                         "    b = os.read(0, 1)\n"
                         "    if not b or b == b\"Z\":\n"
                         "        break\n"
                         "    out.write(\"%02x \" % b[0])\n"
                         "out.close()' \"$1\"\n"
                         "stty sane\n"
                         "echo SAVED\n"));
        EXPECT_EQ(eval("send {sh " + reader + " " + file + "^M}"), SCRIPT_OK) << result;
        EXPECT_TRUE(tick_until([] { return screen().find("reader.sh") != std::string::npos; }))
            << screen();
        // The reader has its terminal in raw mode once it has started.
        EXPECT_EQ(eval("wait 2 seconds"), SCRIPT_OK);
        EXPECT_EQ(eval(send_script), SCRIPT_OK) << result;
        EXPECT_EQ(eval("wait 10 for SAVED"), SCRIPT_OK);
        EXPECT_EQ(result, "1") << screen();
        const std::string got = slurp(file);
        std::remove(file.c_str());
        return got;
    }

    std::string dir;
    std::string login;
    std::string result;
};

TEST_F(ScriptTelnetTest, ScriptsSendWaitAndReadTheScreen) {
    PeerProcess server;
    const int port = start_telnetd(server, login);
    ASSERT_GT(port, 0);
    use_telnet(port);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([] { return screen().find("READY>") != std::string::npos; }, 3000))
        << screen() << server.output();

    EXPECT_EQ(eval("send \"echo h''i^M\""), SCRIPT_OK) << result;
    EXPECT_EQ(eval("wait 5 for \"hi\""), SCRIPT_OK);
    EXPECT_EQ(result, "1");
    ASSERT_TRUE(tick_until([] { return screen().find("\nhi\n") != std::string::npos; }))
        << screen();

    // The echoed line, read back from the screen.
    int echoed = 0;
    for (int r = 1; r <= 24 && !echoed; ++r)
        if (row(r) == "hi")
            echoed = r;
    ASSERT_GT(echoed, 0) << screen();
    EXPECT_EQ(eval("screen-rect " + std::to_string(echoed) + " 1 " + std::to_string(echoed) +
                   " 4"),
              SCRIPT_OK);
    EXPECT_EQ(result, "hi  \n");
    EXPECT_EQ(eval("screen 5 10 5 10"), SCRIPT_ERROR);
    EXPECT_EQ(result, "wrong # args: should be \"screen start-row start-col [ end-row ] end-col\"");

    const auto start = Clock::now();
    EXPECT_EQ(eval("wait 2 seconds"), SCRIPT_OK);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(result, "0");
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 10.0);

    // What the host receives: keys and codes of key lists, and text sent as it is.
    // F1 goes out as the control sequence of the terminal (7-bit or 8-bit).
    const std::string keys = received_bytes("send \"x<f1,0101,x41>yZ\"");
    EXPECT_TRUE(keys.rfind("78 1b ", 0) == 0 || keys.rfind("78 9b ", 0) == 0) << keys;
    EXPECT_GE(keys.size(), 5 * 3u) << keys;
    EXPECT_EQ(keys.substr(keys.size() - 9), "41 41 79 ") << keys;
    EXPECT_EQ(received_bytes("send-as-is \"a^Mb\"; send-as-is Z"), "61 0d 62 ");

    // A stop raised while a script waits ends it at the next round.
    stop_raised = false;
    stop_at = Clock::now() + std::chrono::milliseconds(300);
    hook::sys_display_start_put_text.override_with([] {
        if (!stop_raised && Clock::now() >= stop_at) {
            stop_raised = true;
            script_request_stop();
        }
    });
    hook::sys_display_end_put_text.override_with([] {});
    const auto waiting = Clock::now();
    EXPECT_EQ(eval("wait 30 for never"), SCRIPT_STOPPED);
    const double stopped_after = std::chrono::duration<double>(Clock::now() - waiting).count();
    EXPECT_TRUE(stop_raised);
    EXPECT_LT(stopped_after, 5.0);
    hook::sys_display_start_put_text.clear_override();
    hook::sys_display_end_put_text.clear_override();

    // Closing and opening again (a second server: each serves one connection).
    EXPECT_EQ(eval("session close"), SCRIPT_OK);
    EXPECT_EQ(eval("session active"), SCRIPT_OK);
    EXPECT_EQ(result, "0");
    PeerProcess second;
    const int second_port = start_telnetd(second, login);
    ASSERT_GT(second_port, 0);
    EXPECT_EQ(eval("set telnet-port " + std::to_string(second_port)), SCRIPT_OK) << result;
    EXPECT_EQ(eval("ok = [session open]"), SCRIPT_OK) << result;
    EXPECT_EQ(result, "1");
    EXPECT_EQ(eval("session active"), SCRIPT_OK);
    EXPECT_EQ(result, "1");
}

}  // namespace
