// A 3270 session over TN3270E against a scripted host on 127.0.0.1: the host negotiates the
// device type and functions, binds at 27 x 132, writes, unbinds; ATTN and SYS REQ reach it as
// telnet signals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_record.h"
#include "ibm/ibm_screen.h"
#include "ibm_bytes.h"
#include "screen_text.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"
#include "tn3270e_records.h"
#include "tshark_capture.h"

namespace {

using ibm_bytes::hex;
using ibm_bytes::to_hex;

class Tn3270ePeer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_term_mode_value(TM_EMULATION_CLASS, class_ibm3270);
        ASSERT_TRUE(is_term_mode_on(TM_IBM_SESSION));
    }

    // Reads from the client until the text arrives (or the time runs out).
    std::string read_until(const std::string& end) {
        std::string got;
        for (int i = 0; i < 200 && got.find(end) == std::string::npos; ++i) {
            ticks(1);
            got += server.receive(1, 20);
        }
        if (!got.empty())
            frames.push_back({'O', got});
        return got;
    }

    // Sends bytes as the host and keeps them as a frame of the capture.
    bool host_sends(const std::string& data) {
        frames.push_back({'I', data});
        return server.send_text(data);
    }

    // Connects and runs the negotiation up to the agreed functions.
    void negotiate() {
        use_telnet(server.port());
        set_session_param(session, CP_COMM_TYPE, COMM_TN3270);
        set_session_param(session, CP_USE_TN3270E, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(server.accept_peer());
        ASSERT_TRUE(host_sends(bytes({0xFF, 0xFD, 0x28})));
        ASSERT_NE(read_until(bytes({0xFF, 0xFB, 0x28})).find(bytes({0xFF, 0xFB, 0x28})),
                  std::string::npos);
        ASSERT_TRUE(host_sends(bytes({0xFF, 0xFA, 0x28, 0x08, 0x02}) + IAC_SE));
        const std::string request = read_until(IAC_SE);
        ASSERT_NE(request.find(bytes({0xFF, 0xFA, 0x28, 0x02, 0x07})), std::string::npos);
        ASSERT_TRUE(host_sends(bytes({0xFF, 0xFA, 0x28, 0x02, 0x04}) + "IBM-3278-5-E" +
                                     bytes({0x01}) + "LU1" + IAC_SE));
        const std::string functions = read_until(IAC_SE);
        const size_t at = functions.find(bytes({0xFF, 0xFA, 0x28, 0x03, 0x07}));
        ASSERT_NE(at, std::string::npos);
        const std::string list = functions.substr(at + 5, functions.find(IAC_SE, at) - at - 5);
        ASSERT_TRUE(host_sends(bytes({0xFF, 0xFA, 0x28, 0x03, 0x04}) + list + IAC_SE));
        ASSERT_TRUE(tick_until([] { return is_term_mode_on(264); }));
    }

    LoopbackServer server;
    // Both directions of the conversation, in order, for a decoder.
    std::vector<std::pair<char, std::string>> frames;
};

TEST_F(Tn3270ePeer, BindWriteSignalsAndUnbind) {
    negotiate();
    // After the agreement the screen belongs to the SSCP-LU session.
    ASSERT_TRUE(tick_until([] { return ibm_is_sscp_lu_mode(); }));

    // BIND with 27 rows and 132 columns in bytes 20 and 21.
    std::string bind(24, '\0');
    bind[0] = '\x31';
    bind[20] = 27;
    bind[21] = static_cast<char>(132);
    ASSERT_TRUE(server.send_text(tn_record(3, bind)));
    ASSERT_TRUE(tick_until([] { return !ibm_is_sscp_lu_mode(); }));
    ASSERT_TRUE(server.send_text(tn_record(0, bytes({0x7E, 0xC3, 0xC8, 0xC9}))));
    ASSERT_TRUE(tick_until([&] { return screen_row(1) == "HI"; }));
    EXPECT_EQ(get_screen_rows(), 27);
    EXPECT_EQ(get_screen_cols(), 132);

    // ATTN interrupts the process, SYS REQ aborts output.
    ibm_short_read_key(IBM_KEY_ATTN);
    EXPECT_NE(read_until(bytes({0xFF, 0xF4})).find(bytes({0xFF, 0xF4})), std::string::npos);
    ibm_short_read_key(IBM_KEY_SYS_REQ);
    EXPECT_NE(read_until(bytes({0xFF, 0xF5})).find(bytes({0xFF, 0xF5})), std::string::npos);

    // UNBIND erases to 24 x 80.
    ASSERT_TRUE(server.send_text(tn_record(4, bytes({0x01}))));
    ASSERT_TRUE(tick_until([] { return get_screen_cols() == 80; }));
    EXPECT_EQ(get_screen_rows(), 24);

    session_disconnect(session);
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
    EXPECT_EQ(screen_row(1), "");
}

// The response a host asks for follows what became of its record, and goes out once the record
// has been worked: a buffer address beyond the screen ends the write there and gets the negative
// response (operation check) under ERROR-RESPONSE and ALWAYS-RESPONSE alike; a record that is
// not carried out at all (an unknown command, a structured field that cannot be worked, a write
// without its WCC, 3270 data while no LU-LU session is bound) gets the negative response
// (command reject) and leaves the screen as it was, and so does a structured field cut short at
// the record's end (the structured fields before it are worked); a good write, an empty record
// included, gets the positive response under ALWAYS-RESPONSE only. A BIND, an UNBIND, NVT data and
// records of unknown types get none, whatever their response flag. Nothing else reaches the
// host.
TEST_F(Tn3270ePeer, ResponsesFollowWhatBecameOfTheRecord) {
    negotiate();
    ASSERT_TRUE(tick_until([] { return ibm_is_sscp_lu_mode(); }));
    server.receive(1 << 16, 20);
    constexpr int error_response = 1;
    constexpr int always_response = 2;
    constexpr int scs_data = 1;
    constexpr int bind_image = 3;
    constexpr int unbind = 4;
    constexpr int nvt_data = 5;
    std::string bind(24, '\0');
    bind[0] = '\x31';
    const std::string bind_hex = to_hex(bind);
    auto positive = [](int sequence) { return bytes({2, 0, 0, 0, sequence, 0, 0xFF, 0xEF}); };
    auto negative = [](int sequence, int reason) {
        return bytes({2, 0, 1, 0, sequence, reason, 0xFF, 0xEF});
    };
    constexpr int command_reject = 0;
    constexpr int operation_check = 2;
    struct Case {
        const char* what;
        int flag;
        int sequence;
        std::string data;      // the record's data, in hex
        std::string response;  // empty: none
        const char* row_1;
        int type = 0;  // 3270 data unless named
    } cases[] = {
        {"always response, record before the BIND", always_response, 1, "F5 C3 C1 C2 C3",
         negative(1, command_reject), ""},
        {"BIND with the response flag", always_response, 2, bind_hex, "", "", bind_image},
        // Erase/write "A", then SBA to 2048 of 1920 cells and "B".
        {"error response, write beyond the screen", error_response, 5, "F5 C3 C1 11 60 40 C2",
         negative(5, operation_check), "A"},
        {"always response, write beyond the screen", always_response, 6, "F5 C3 C4 11 60 40 C2",
         negative(6, operation_check), "D"},
        {"error response, good write", error_response, 7, "F5 C3 C5", "", "E"},
        {"always response, good write", always_response, 8, "F5 C3 C6 C7", positive(8), "FG"},
        {"no response asked, write beyond the screen", 0, 9, "F5 C3 C8 11 60 40 C2", "", "H"},
        {"always response, write", always_response, 10, "F1 C3 11 40 40 C9", positive(10), "I"},
        {"always response, unknown command", always_response, 12, "99",
         negative(12, command_reject), "I"},
        {"error response, unknown command", error_response, 13, "99 C1",
         negative(13, command_reject), "I"},
        {"always response, structured field of length 2", always_response, 14, "F3 00 02",
         negative(14, command_reject), "I"},
        {"always response, unknown structured field", always_response, 15, "F3 00 03 7F",
         negative(15, command_reject), "I"},
        {"always response, erase/reset naming partition 5", always_response, 16,
         "F3 00 04 03 05", negative(16, command_reject), "I"},
        {"always response, read partition of partition 5", always_response, 17,
         "F3 00 05 01 05 02", negative(17, command_reject), "I"},
        {"always response, erase/write without its WCC", always_response, 18, "F5",
         negative(18, command_reject), "I"},
        {"always response, empty record", always_response, 19, "", positive(19), "I"},
        {"always response, SCS data on a display", always_response, 25, "F5 C3 C1",
         negative(25, command_reject), "I", scs_data},
        // A structured field whose length runs past the record's end is not worked; one that
        // leaves a byte too few for the next length ends the record in a reject after it.
        {"always response, outbound 3270 data longer than the record", always_response, 26,
         "F3 00 10 40 00 F1 C3 C1", negative(26, command_reject), "I"},
        {"always response, erase/reset longer than the record", always_response, 27,
         "F3 00 10 03 00 00", negative(27, command_reject), "I"},
        {"always response, erase/reset and one byte after it", always_response, 28,
         "F3 00 04 03 00 05", negative(28, command_reject), ""},
        {"always response, erase/reset and a length without its identifier", always_response,
         29, "F3 00 04 03 00 00", negative(29, command_reject), ""},
        {"UNBIND with the response flag", always_response, 20, "01", "", "", unbind},
        {"always response, record after the UNBIND", always_response, 21, "F5 C3 C1 C2 C3",
         negative(21, command_reject), ""},
        {"NVT data with the response flag", always_response, 22, "", "", "", nvt_data},
        {"unknown data type with the response flag", always_response, 23, "C1", "", "", 0x63},
        {"BIND again, with the response flag", always_response, 24, bind_hex, "", "",
         bind_image},
    };
    std::string expected;
    std::string received;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.send_text(bytes({c.type, 0, c.flag, 0, c.sequence}) + hex(c.data) +
                                     IAC_EOR));
        ASSERT_TRUE(tick_until([&] { return screen_row(1) == c.row_1; })) << screen_row(1);
        expected += c.response;
        if (!c.response.empty())
            received += read_until(c.response);
        EXPECT_EQ(screen_row(24), "");
    }
    // Whatever else was on its way has arrived by the time the host has heard of a last record.
    ASSERT_TRUE(server.send_text(bytes({0, 0, always_response, 0, 40}) + hex("F1 C3") + IAC_EOR));
    const std::string last = positive(40);
    received += read_until(last);
    EXPECT_EQ(to_hex(received), to_hex(expected + last));
}

// Before the BIND the screen belongs to the SSCP-LU session: typed text goes to the host as
// SSCP-LU data on Enter, and the host's answer shows; tshark reads the logon as SSCP-LU data.
TEST_F(Tn3270ePeer, SscpLuLogonIsSentOnEnterAndTheAnswerShows) {
    negotiate();
    ASSERT_TRUE(tick_until([] { return ibm_is_sscp_lu_mode(); }));
    // The host's logon screen, "ENTER:", as SSCP-LU data; the user types on the next row.
    ASSERT_TRUE(host_sends(tn_record(7, hex("C5 D5 E3 C5 D9 7A 15"))));
    ASSERT_TRUE(tick_until([] { return screen_row(1) == "ENTER:"; })) << screen_row(1);
    ASSERT_EQ(ibm_type_string(2, 1, "LOGON APPLID(X)", 15), 15);
    const std::string earlier = server.receive(1 << 16, 20);
    if (!earlier.empty())
        frames.push_back({'O', earlier});
    ibm_read_modified(AID_ENTER);
    const std::string logon = hex("D3 D6 C7 D6 D5 40 C1 D7 D7 D3 C9 C4 4D E7 5D");
    const std::string sent = read_until(IAC_EOR);
    ASSERT_NE(sent.find(IAC_EOR), std::string::npos) << to_hex(sent);
    EXPECT_EQ(sent.substr(0, 1), bytes({0x07})) << to_hex(sent);
    EXPECT_NE(sent.find(logon), std::string::npos) << to_hex(sent);

    ASSERT_TRUE(host_sends(tn_record(7, hex("D6 D2"))));
    ASSERT_TRUE(tick_until([] {
        for (int r = 1; r <= get_screen_rows(); ++r)
            if (screen_row(r).find("OK") != std::string::npos)
                return true;
        return false;
    }));

    // A standard decoder reads the conversation as TN3270E and the logon as SSCP-LU data.
    ASSERT_TRUE(tshark_capture::have("tshark") && tshark_capture::have("text2pcap"))
        << "tshark and text2pcap are needed (tools/ensure_deps.sh installs them)";
    const tshark_capture::Decoded d = tshark_capture::decode(frames);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.errors, "");
    const size_t logon_at = d.text.find("TN3270E Header Data: LOGON APPLID(X)\n");
    ASSERT_NE(logon_at, std::string::npos) << d.text;
    const size_t type_at = d.text.rfind("TN3270E Data Type: ", logon_at);
    ASSERT_NE(type_at, std::string::npos) << d.text;
    EXPECT_EQ(d.text.substr(type_at, d.text.find('\n', type_at) - type_at),
              "TN3270E Data Type: SSCP_LU_DATA (0x07)");
}

}  // namespace
