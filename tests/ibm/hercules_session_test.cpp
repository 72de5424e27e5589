// A 3270 session against Hercules on 127.0.0.1: its console device shows a logo screen with
// protected, intensified and input fields over plain TN3270, and a read modified that the test
// sends reaches it as Enter with the cursor address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm_bytes.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_printer.h"
#include "ibm/ibm_screen.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

namespace {

std::string screen_text(int r) {
    std::string text;
    for (int c = 1; c <= get_screen_cols(); ++c) {
        const int code = get_char(cell_offset(r, c)) & 0xFFF;
        text.push_back(code > 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class HerculesSession : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        if (find_program("hercules").empty())
            FAIL() << missing_program_message("hercules");
        set_term_mode_value(TM_EMULATION_CLASS, class_ibm3270);
        set_term_mode_value(TM_EMULATION_TYPE, 18);  // the 3270 display, model 3278-2
        ASSERT_TRUE(is_term_mode_on(TM_IBM_SESSION));

        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        port = LoopbackServer::closed_port();
        ASSERT_TRUE(spit(dir + "/hercules.cnf",
                         "CPUSERIAL 000611\nCPUMODEL 3090\nMAINSIZE 16\nXPNDSIZE 0\nNUMCPU 1\n"
                         "ARCHMODE S/370\nCNSLPORT 127.0.0.1:" +
                             std::to_string(port) + "\n0010 3270\n0011 3287\n"));
        ASSERT_TRUE(spit(dir + "/logo.txt",
                         "@SBA 2,10\n@SF HP\nWELCOME TO THE TEST\n@SBA 4,2\n@SF P\nNAME:\n"
                         "@SF I\nDATA\n@SBA 4,30\n@SF P\nEND\n"));
        // Hercules reads commands from its standard input and ends when it closes, so the
        // pipe the peer process holds stays open for the whole test.
        ASSERT_TRUE(hercules.start({"hercules", "-d", "-f", dir + "/hercules.cnf", "-b",
                                    dir + "/logo.txt"}));
        ASSERT_TRUE(hercules.wait_for_output("HHCTE003I", 30000)) << hercules.output();
    }

    void TearDown() override {
        hercules.stop();
        if (!dir.empty())
            remove_tree(dir);
        SessionTest::TearDown();
    }

    std::string dir;
    PeerProcess hercules;
    int port = 0;
};

// Connects to the console port of 127.0.0.1 and answers the socket; -1 on failure.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

using ibm_bytes::to_hex;

// The session talks to Hercules through a relay that keeps what the session sent.
TEST_F(HerculesSession, LogoFieldsAndEnterReachTheConsole) {
    LoopbackServer relay;
    use_telnet(relay.port());
    set_session_param(session, CP_COMM_TYPE, COMM_TN3270);
    set_session_param(session, CP_USE_TN3270E, 0);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(relay.accept_peer());
    const int console = connect_to(port);
    ASSERT_GE(console, 0);
    std::string sent;
    const auto pump = [&] {
        const std::string up = relay.receive(1 << 16, 2);
        sent += up;
        if (!up.empty())
            ::send(console, up.data(), up.size(), MSG_NOSIGNAL);
        char buffer[65536];
        const ssize_t n = ::recv(console, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            relay.send_text(std::string(buffer, static_cast<size_t>(n)));
    };
    const auto shown = [&](const std::string& text) {
        return [&, text] {
            pump();
            return screen_text(3).find(text) != std::string::npos;
        };
    };
    EXPECT_TRUE(tick_until(shown("WELCOME"), 3000)) << hercules.output();
    EXPECT_TRUE(hercules.wait_for_output("HHCTE009I", 10000)) << hercules.output();
    EXPECT_EQ(get_screen_rows(), 24);
    EXPECT_EQ(get_screen_cols(), 80);
    EXPECT_EQ(screen_text(3), "           WELCOME TO THE TEST");
    EXPECT_EQ(screen_text(5), "   NAME: DATA                  END");

    // Protected and intensified, protected, and the input field between.
    const struct {
        int row;
        int col;
        int attribute;
    } fields[] = {{3, 12, FA_PROTECTED | FA_INTENSIFIED},
                  {5, 4, FA_PROTECTED},
                  {5, 10, 0},
                  {5, 32, FA_PROTECTED}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.col);
        EXPECT_EQ(get_attr(cell_offset(f.row, f.col)) & (FA_PROTECTED | FA_INTENSIFIED),
                  f.attribute);
    }
    EXPECT_FALSE(is_term_mode_on(TM_IBM_SYSTEM_WAIT));

    // Enter with the cursor in the input field: the AID, the cursor's address, end of record.
    ibm_set_cursor(5, 11);
    sent.clear();
    ibm_read_modified(AID_ENTER);
    ASSERT_TRUE(tick_until(
        [&] {
            pump();
            return sent.find("\xFF\xEF") != std::string::npos;
        },
        3000));
    EXPECT_EQ(to_hex(sent), "7D C5 4A FF EF");

    // The host ends the connection: the session notices and the screen starts over (after the
    // second's pause an IBM session takes then, on a clock that moves with every reading).
    clock.step_per_reading = 10;
    ::close(console);
    relay.close_peer();
    ASSERT_TRUE(tick_until([&] { return !is_session_connected(session); }, 3000));
    EXPECT_EQ(screen_text(3), "");
}

// A printer session (IBM-3287-1 over plain TN3270) takes the 3287 device; with nothing to print
// no job starts.
TEST_F(HerculesSession, PrinterSessionTakesThe3287Device) {
    set_term_mode_value(TM_EMULATION_TYPE, 19);
    set_term_mode(TM_IBM_PRINTER_SESSION);
    ASSERT_TRUE(is_term_mode_on(TM_IBM_PRINTER_SESSION));
    use_telnet(port);
    set_session_param(session, CP_COMM_TYPE, COMM_TN3270);
    set_session_param(session, CP_USE_TN3270E, 0);
    ASSERT_EQ(session_connect(session, 0), 1);
    EXPECT_TRUE(tick_until([&] { return hercules.output().find("HHCTE009I") != std::string::npos; },
                           10000))
        << hercules.output();
    const std::string out = hercules.output();
    const size_t at = out.find("HHCTE009I");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(out.substr(at, out.find('\n', at) - at).find("3287"), std::string::npos) << out;
    ticks(20);
    EXPECT_FALSE(ibm_printer_is_active());
    session_disconnect(session);
}

}  // namespace
