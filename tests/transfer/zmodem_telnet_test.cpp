// ZMODEM end to end over a telnet session: inetutils telnetd on 127.0.0.1 runs a login that
// sends a file with sz and then takes one with rz, and every byte value, 0xFF and CR included,
// comes through both ways.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "comm/session.h"
#include "display/transfer_front_end.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"
#include "transfer/zmodem.h"

namespace {

class ZmodemTelnetTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_clock(nullptr);
        here = make_temp_dir();
        there = make_temp_dir();
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        for (const char* program : {"sz", "rz"})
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
};

TEST_F(ZmodemTelnetTest, EveryByteValueArrivesBothWays) {
    std::string payload;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            payload.push_back(static_cast<char>(b));
    payload += "\r\n\r\xFF\xFF\r";
    ASSERT_TRUE(spit(there + "/payload.bin", payload));
    ASSERT_TRUE(spit(here + "/back.bin", payload));
    const std::string login = there + "/login.sh";
    ASSERT_TRUE(spit(login, "#!/bin/sh\ncd '" + there +
                                "' || exit 1\n"
                                "sz -b payload.bin || exit 1\n"
                                "exec rz -b -y\n"));
    ASSERT_EQ(chmod(login.c_str(), 0700), 0);
    const int port = start_telnetd(server, login);
    ASSERT_GT(port, 0) << server.output();

    use_telnet(port);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(tick_until([&] { return is_session_connected(session); }, 3000));

    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, (here + "/").c_str(), true);
    ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << server.output();
    EXPECT_TRUE(slurp(here + "/payload.bin") == payload);

    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, (here + "/back.bin").c_str(), false);
    ASSERT_EQ(sys_last_transfer_result(), 1) << zm_context().last_error << server.output();
    EXPECT_TRUE(slurp(there + "/back.bin") == payload);
}

}  // namespace
