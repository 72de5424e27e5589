// X11 forwarding of the whole client through sshd to an Xvfb display of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "forward_support.h"

namespace {

class X11ForwardingTest : public ClientFixture {
protected:
    void TearDown() override {
        xvfb_.stop();
        ClientFixture::TearDown();
    }
    // Xvfb on a spare display, and a private authority file for xauth; false with `why`.
    bool start_display(std::string* why) {
        if (find_program("Xvfb").empty() || find_program("xauth").empty() || find_program("xdpyinfo").empty()) {
            *why = missing_program_message("Xvfb, xauth and xdpyinfo");
            return false;
        }
        authority_ = dir_ + "/xauthority";
        for (int attempt = 0; attempt < 5; attempt++) {
            display_ = 300 + (getpid() * 7 + attempt * 13) % 600;
            if (access(("/tmp/.X11-unix/X" + std::to_string(display_)).c_str(), F_OK) == 0)
                continue;
            // Like the window tests' X server: local clients are let in, so only the client's own
            // cookie check keeps a remote one without the cookie out.
            if (!xvfb_.start({"Xvfb", ":" + std::to_string(display_), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}))
                break;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display_);
            for (int i = 0; i < 1200 && access(socket.c_str(), F_OK) != 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (access(socket.c_str(), F_OK) == 0)
                return true;
            xvfb_.stop();
        }
        *why = "Xvfb did not start: " + xvfb_.output();
        return false;
    }
    std::vector<std::string> sshd_lines() const {
        return {"X11Forwarding yes", "XAuthLocation /usr/bin/xauth",
                // The remote side's xauth writes here, not into the user's own file.
                "SetEnv XAUTHORITY=" + dir_ + "/remote-xauthority"};
    }

    PeerProcess xvfb_;
    std::string authority_;
    int display_ = 0;
};

// A remote X client reaches the local display through the fake cookie; one without the cookie
// gets nothing.
TEST_F(X11ForwardingTest, RemoteClientsReachTheLocalDisplayOnlyWithTheCookie) {
    std::string why;
    ASSERT_TRUE(start_display(&why)) << why;
    SshdPeer sshd;
    ASSERT_TRUE(start_sshd(sshd, sshd_lines(), &why)) << why;
    setenv("DISPLAY", (":" + std::to_string(display_)).c_str(), 1);
    setenv("XAUTHORITY", authority_.c_str(), 1);
    const ProgramResult result = run_program(client_argv(
        sshd, {"-T", "-X"},
        {"xdpyinfo | grep dimensions; echo; XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 || echo no-cookie-refused"}));
    unsetenv("XAUTHORITY");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("1024x768 pixels"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("no-cookie-refused"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("X11 connection rejected because of wrong authentication."), std::string::npos)
        << result.output;
    EXPECT_TRUE(sshd.log_has("x11-req")) << sshd.log();
}

// A DISPLAY that could run commands runs nothing and is not forwarded.
TEST_F(X11ForwardingTest, ADisplayWithShellTextIsNotForwarded) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, sshd_lines(), &why)) << why;
    const std::string mark = dir_ + "/ran";
    for (const std::string& display : {":0;touch " + mark, ":0$(touch " + mark + ")", ":0`touch " + mark + "`"}) {
        SCOPED_TRACE(display);
        setenv("DISPLAY", display.c_str(), 1);
        const ProgramResult result = run_program(client_argv(sshd, {"-T", "-X"}, {"echo", "D=${DISPLAY:-none}"}));
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("D=none"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("X11 forwarding is not requested: DISPLAY holds characters other than letters, "
                                     "digits and \":/._-\".\r\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(access(mark.c_str(), F_OK), 0);
    }
}

}  // namespace
