// A 5250 display over TN5250E against a scripted host on 127.0.0.1 (data/tn5250_peer.py): the
// host checks the terminal type, the device name in NEW-ENVIRON, BINARY and EOR, sends a
// start-up response, a sign-on screen and a query, and receives the query reply and the field
// data of ENTER; tshark then reads both directions as TN5250.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_record.h"
#include "settings/settings_store.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "tshark_capture.h"

namespace {

constexpr int type_5250_display = 20;
constexpr int setup_terminal_id = 4;
constexpr Term_Mode_Type mode_terminal_id_5250 = static_cast<Term_Mode_Type>(94);

// A screen row with nulls and attribute cells as blanks, trailing blanks dropped.
std::string screen_row(int r) {
    std::string text;
    for (int c = 1; c <= get_screen_cols(); ++c) {
        const int code = get_char(cell_offset(r, c)) & 0xFFF;
        text.push_back(code > 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The frames of a text2pcap dump, read back.
std::vector<std::pair<char, std::string>> read_dump(const std::string& text) {
    std::vector<std::pair<char, std::string>> frames;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line == "I" || line == "O") {
            frames.push_back({line[0], std::string()});
        } else if (!frames.empty() && line.size() > 8) {
            for (size_t i = 8; i + 1 < line.size(); i += 3)
                frames.back().second.push_back(
                    static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
    }
    return frames;
}

class Tn5250Peer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_setup_value(SK_EMULATION_TYPE, type_5250_display);
        set_term_mode_value(TM_EMULATION_TYPE, type_5250_display);
        set_term_mode_value(TM_EMULATION_CLASS, class_ibm5250);
        ASSERT_TRUE(is_term_mode_on(TM_IBM_SESSION));
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty())
            remove_tree(dir);
        SessionTest::TearDown();
    }

    // Connects to the scripted host, which expects that terminal type.
    void connect(PeerProcess& peer, int terminal_id, const char* expected_type) {
        set_setup_value(setup_terminal_id, terminal_id);
        store_term_mode_value(mode_terminal_id_5250, terminal_id);
        const std::string script = std::string(MELVORO_TEST_DATA_DIR) + "/tn5250_peer.py";
        ASSERT_TRUE(peer.start({"python3", script, expected_type, "MYDEV", dir + "/dump.txt"}))
            << missing_program_message("python3");
        ASSERT_TRUE(peer.wait_for_output("\n", 10000)) << peer.output();
        const std::string out = peer.output();
        ASSERT_EQ(out.rfind("PORT ", 0), 0u) << out;
        use_telnet(std::stoi(out.substr(5)));
        set_session_param(session, CP_COMM_TYPE, COMM_TN5250);
        set_session_string(session, CS_DEVICE_NAME, "MYDEV");
        ASSERT_EQ(session_connect(session, 0), 1);
    }

    std::string dir;
};

TEST_F(Tn5250Peer, SignOnScreenQueryReplyAndEnterAgainstAScriptedHost) {
    struct Case {
        int terminal_id;
        const char* type;
        const char* device_type;  // in the query reply, EBCDIC hex
    } cases[] = {
        {1, "IBM-3179-2", "F3F1F7F9F0F0F2"},
        {0, "IBM-3477-FC", "F3F4F7F740C6C3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PeerProcess peer;
        connect(peer, c.terminal_id, c.type);
        // The start-up response names the device; the screen and the query follow.
        ASSERT_TRUE(tick_until([] { return screen_row(6).find("User") != std::string::npos; }))
            << peer.output();
        EXPECT_EQ(std::string(session_get_device_name(session)), "QPADEV01");
        EXPECT_NE(bridge.calls.end(), std::find_if(bridge.calls.begin(), bridge.calls.end(),
                                                   [](const std::string& call) {
                                                       return call.find("[QPADEV01]") !=
                                                              std::string::npos;
                                                   }));
        EXPECT_EQ(screen_row(1), "                                   Sign On");
        EXPECT_EQ(get_cursor_row(), 6);
        EXPECT_EQ(get_cursor_col(), 53);

        ibm_type_string(6, 53, "QSECOFR", 7);
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
        ibm_5250_read_fields(0xF1);
        ASSERT_TRUE(peer.wait_for_output("DONE", 10000)) << peer.output();
        const std::string out = peer.output();
        const size_t reply = out.find("RECORD 0047");
        ASSERT_NE(reply, std::string::npos) << out;
        EXPECT_EQ(out.substr(reply + 7 + 80, 14), c.device_type);
        EXPECT_NE(out.find("RECORD 001712A0000004000003063CF1110635D8E2C5C3D6C6D9"),
                  std::string::npos)
            << out;
        session_disconnect(session);
        peer.stop();

        // The capture of both directions as tshark reads it.
        ASSERT_TRUE(tshark_capture::have("tshark") && tshark_capture::have("text2pcap"));
        const std::string dump = slurp(dir + "/dump.txt");
        ASSERT_FALSE(dump.empty());
        const tshark_capture::Decoded d = tshark_capture::decode(read_dump(dump));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.errors, "");
        EXPECT_NE(d.text.find("TN5250 Protocol"), std::string::npos);
        EXPECT_NE(d.text.find("Write Structured Field"), std::string::npos);
    }
}

}  // namespace
