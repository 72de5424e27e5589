// A 5250 display over TN5250E against a scripted host on 127.0.0.1 (data/tn5250_peer.py): the
// host checks the terminal type, the device name in NEW-ENVIRON, BINARY and EOR, sends a
// start-up response, a sign-on screen and a query, and receives the query reply and the field
// data of ENTER; tshark then reads both directions as TN5250. In its command mode the host sends
// the screens a test gives it and hands back what the keys typed in the session send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_record.h"
#include "ibm/ibm_state.h"
#include "settings/settings_store.h"
#include "screen_text.h"
#include "support/peer_process.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "tshark_capture.h"
#include "setting_numbers.h"

namespace {

constexpr int key_field_exit = 392;
constexpr int key_field_plus = 393;
constexpr int key_field_minus = 394;
constexpr int key_tab = 310;
constexpr int key_home = 331;
// Loops of ticks a wait for the host may take (each polls the socket); generous for a loaded
// machine.
constexpr int host_wait_ticks = 10000;

// Whether a key typed now is taken at once: the host holds no lock, no record is being put on the
// screen and no operator error waits for RESET.
bool keyboard_unlocked() {
    return !is_term_mode_on(TM_IBM_SYSTEM_WAIT) && !is_term_mode_on(TM_IBM_RECORD_ASSEMBLING) &&
           !is_term_mode_on(IBM_MODE_RECORD_ON_SCREEN) &&
           !is_term_mode_on(TM_IBM_INPUT_INHIBITED) && !host_data_in_progress();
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
        // A new setup of a 5250 display, as the program loads one.
        reset_setup_to_defaults();
        set_setup_value(SK_EMULATION_TYPE, type_5250_display);
        start_emulator();
        apply_all_setup_values();
        store_term_mode_on(TM_TERMINAL_ONLINE);
        ASSERT_EQ(get_term_mode(TM_EMULATION_CLASS), class_ibm5250);
        ASSERT_TRUE(is_term_mode_on(TM_IBM_SESSION));
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (!dir.empty())
            remove_tree(dir);
        SessionTest::TearDown();
    }

    // Connects to the scripted host, which expects that terminal type; with commands, the host
    // takes its screens from the test.
    void connect(PeerProcess& peer, int terminal_id, const char* expected_type,
                 bool commands = false) {
        set_setup_value(setup_terminal_id, terminal_id);
        store_term_mode_value(mode_terminal_id_5250, terminal_id);
        const std::string script = std::string(MELVORO_TEST_DATA_DIR) + "/tn5250_peer.py";
        std::vector<std::string> argv = {"python3", script, expected_type, "MYDEV",
                                         dir + "/dump.txt"};
        if (commands)
            argv.push_back("--commands");
        // The host's own deadline allows for the many screens of a long table.
        ASSERT_TRUE(peer.start(argv, {"PEER_SECONDS=300"})) << missing_program_message("python3");
        ASSERT_TRUE(peer.wait_for_output("\n", 10000)) << peer.output();
        const std::string out = peer.output();
        ASSERT_EQ(out.rfind("PORT ", 0), 0u) << out;
        use_telnet(std::stoi(out.substr(5)));
        set_session_param(session, CP_COMM_TYPE, COMM_TN5250);
        set_session_string(session, CS_DEVICE_NAME, "MYDEV");
        ASSERT_EQ(session_connect(session, 0), 1);
    }

    // Connects in the host's command mode and waits until the host is ready for screens.
    void connect_for_commands(PeerProcess& peer) {
        connect(peer, 1, "IBM-3179-2", true);
        ASSERT_TRUE(tick_until(
            [&] { return peer.output().find("READY\n") != std::string::npos; }, host_wait_ticks))
            << peer.output();
    }

    // Sends a host record (the body in hex behind its header).
    static bool host_sends(PeerProcess& peer, const std::string& body) {
        char head[24];
        std::snprintf(head, sizeof head, "%04X12A0000004000003",
                      10 + static_cast<unsigned>(body.size() / 2));
        return peer.write_input("SEND " + std::string(head) + body + "\n");
    }

    // The next record the terminal sends, as the host received it.
    std::string next_record(PeerProcess& peer) {
        ++records;
        const std::string waited = "WAITED " + std::to_string(records) + "\n";
        if (!peer.write_input("WAIT " + std::to_string(records) + "\n") ||
            !tick_until([&] { return peer.output().find(waited) != std::string::npos; },
                        host_wait_ticks))
            return "no record: " + peer.output();
        const std::string out = peer.output();
        const size_t line = out.rfind("RECORD ", out.find(waited));
        if (line == std::string::npos)
            return "no record: " + out;
        return out.substr(line + 7, out.find('\n', line) - line - 7);
    }

    // A record of the terminal: the header with its operation, then the body.
    static std::string terminal_record(int operation, const std::string& body) {
        char head[24];
        std::snprintf(head, sizeof head, "%04X12A00000040000%02X",
                      10 + static_cast<unsigned>(body.size() / 2), operation);
        return head + body;
    }

    // The cursor's row and column as a record gives them, in hex.
    static std::string cursor_hex() {
        char cursor[8];
        std::snprintf(cursor, sizeof cursor, "%02X%02X", get_cursor_row(), get_cursor_col());
        return cursor;
    }

    std::string dir;
    int records = 0;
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

// An input field of five cells followed at once by an attribute, an output field, plain text or
// a null: the keys keep to the field's cells (typing past its end wraps back to its start,
// Field+ fills or clears only the field), a host's Read Immediate and the ENTER that answers
// its read of the modified fields send only the field's text, and what follows the field
// stays. The keys are typed in the live session once the host's screen has unlocked the
// keyboard.
TEST_F(Tn5250Peer, FieldKeepsItsLengthWhateverFollowsIt) {
    struct Case {
        const char* what;
        const char* format;  // the input field's format word
        const char* after;   // written at row 3 column 15, right after the field's last cell
        const char* keys;    // digits, and '+' for Field+
        const char* shown;   // row 3 after the keys
        const char* field;   // the field in ENTER's record: its address, then its text
        const char* whole;   // its text in Read Immediate's record, nulls sent as blanks
    } cases[] = {
        {"a display attribute and a label", "4000", "22D3C1C2C5D3", "12+",
         "         12    LABEL", "11030AF1F2", "F1F2404040"},
        {"an output field holding the label", "4000", "1D200005D3C1C2C5D3", "12+",
         "         12    LABEL", "11030AF1F2", "F1F2404040"},
        {"a display attribute, zero-filled field", "4005", "22D3C1C2C5D3", "12+",
         "         00012 LABEL", "11030AF0F0F0F1F2", "F0F0F0F1F2"},
        {"an output field, blank-filled field", "4006", "1D200005D3C1C2C5D3", "12+",
         "            12 LABEL", "11030A404040F1F2", "404040F1F2"},
        {"plain text, typed past the end", "4000", "D3C1C2C5D3", "1234567",
         "         67345LABEL", "11030AF6F7F3F4F5", "F6F7F3F4F5"},
        {"plain text, Field+", "4000", "D3C1C2C5D3", "12+", "         12   LABEL",
         "11030AF1F2", "F1F2404040"},
        {"plain text, zero-filled field", "4005", "D3C1C2C5D3", "12+",
         "         00012LABEL", "11030AF0F0F0F1F2", "F0F0F0F1F2"},
        {"a null, typed past the end", "4000", "00D3C1C2C5D3", "1234567",
         "         67345 LABEL", "11030AF6F7F3F4F5", "F6F7F3F4F5"},
        {"a null, Field+", "4000", "00D3C1C2C5D3", "12+", "         12    LABEL",
         "11030AF1F2", "F1F2404040"},
        {"a null, zero-filled field", "4005", "00D3C1C2C5D3", "12+",
         "         00012 LABEL", "11030AF0F0F0F1F2", "F0F0F0F1F2"},
    };
    PeerProcess peer;
    connect_for_commands(peer);
    auto send = [&](const std::string& body) { return host_sends(peer, body); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clear unit; write to display, unlocking the keyboard; the field's attribute at row 3
        // column 9, its five cells at columns 10 to 14; then what follows it at once.
        ASSERT_TRUE(send(std::string("0440041100181103091D") + c.format + "200005" + "11030F" +
                         c.after));
        // The new screen, blank in the field, and the keyboard free. The last case's row still
        // holds its typed text until this screen has cleared it.
        const bool label_at_once = std::string(c.after).rfind("D3", 0) == 0;
        const std::string label = std::string(label_at_once ? 14 : 15, ' ') + "LABEL";
        ASSERT_TRUE(tick_until(
            [&] {
                return screen_row(3) == label && get_cursor_row() == 3 &&
                       get_cursor_col() == 10 && keyboard_unlocked();
            },
            host_wait_ticks))
            << screen_row(3) << "\n" << peer.output();

        for (const char* k = c.keys; *k; ++k)
            hook::ibm_key(*k == '+' ? key_field_plus : *k, 2, 0);
        EXPECT_EQ(screen_row(3), c.shown);
        const int row = get_cursor_row();
        const int col = get_cursor_col();
        char cursor[8];
        std::snprintf(cursor, sizeof cursor, "%02X%02X", row, col);

        // Read Immediate: every input field, whatever its tag; then the host unlocks again.
        ASSERT_TRUE(send("0472"));
        EXPECT_EQ(next_record(peer), terminal_record(6, std::string(cursor) + "0011030A" + c.whole));
        ASSERT_TRUE(send("04110008"));
        ASSERT_TRUE(tick_until(keyboard_unlocked, host_wait_ticks));

        // ENTER answers the read of the modified fields, and holds the keyboard until the host
        // answers.
        hook::ibm_key(key_enter, 2, 0);
        EXPECT_FALSE(keyboard_unlocked());
        std::snprintf(cursor, sizeof cursor, "%02X%02X", get_cursor_row(), get_cursor_col());
        EXPECT_EQ(next_record(peer), terminal_record(3, std::string(cursor) + "F1" + c.field));
        EXPECT_EQ(screen_row(3), c.shown);
    }
    ASSERT_TRUE(peer.write_input("END\n"));
    EXPECT_TRUE(peer.wait_for_output("DONE", 10000)) << peer.output();
}

// A right-adjusted field of 20 cells whose first cell is row 3 column 71 goes on at the start
// of row 4. Field+, Field- and Field Exit adjust the whole field, over the row's end, and the
// host receives the number the operator typed: the zeros or blanks in front of it, and in a
// signed numeric field the sign in the zone of the last digit (the sign position itself is not
// sent).
TEST_F(Tn5250Peer, RightAdjustedFieldOverARowEndSendsTheNumberTyped) {
    const std::string zeros_17 = "F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0";
    const std::string blanks_17 = "4040404040404040404040404040404040";
    struct Case {
        const char* what;
        const char* format;  // the field's format word
        const char* keys;    // digits, '+' Field+, '-' Field-, 'x' Field Exit
        const char* row_3;   // from column 71
        const char* row_4;
        std::string data;  // the field's data in ENTER's record and in Read Immediate's
    } cases[] = {
        {"zero fill, Field+", "4005", "12+", "0000000000", "0000000012",
         zeros_17 + "F0F1F2"},
        {"zero fill, Field Exit", "4005", "12x", "0000000000", "0000000012",
         zeros_17 + "F0F1F2"},
        {"zero fill, twelve digits reaching into row 4", "4005", "123456789012+",
         "0000000012", "3456789012", "F0F0F0F0F0F0F0F0F1F2F3F4F5F6F7F8F9F0F1F2"},
        {"signed numeric, zero fill, Field-", "4705", "12-", "0000000000", "000000012-",
         zeros_17 + "F1D2"},
        {"signed numeric, zero fill, Field+", "4705", "12+", "0000000000", "000000012",
         zeros_17 + "F1F2"},
        {"signed numeric, blank fill, Field-", "4700", "12-", "", "       12-",
         blanks_17 + "F1D2"},
    };
    PeerProcess peer;
    connect_for_commands(peer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clear unit; write to display, unlocking the keyboard; the field's attribute at row 3
        // column 70, 20 cells long.
        ASSERT_TRUE(host_sends(peer, std::string("0440041100181103461D") + c.format + "200014"));
        ASSERT_TRUE(tick_until(
            [&] {
                return screen_row(3).empty() && screen_row(4).empty() && get_cursor_row() == 3 &&
                       get_cursor_col() == 71 && keyboard_unlocked();
            },
            host_wait_ticks))
            << screen_row(3) << "\n" << peer.output();

        for (const char* k = c.keys; *k; ++k) {
            const int key = *k == '+'   ? key_field_plus
                            : *k == '-' ? key_field_minus
                            : *k == 'x' ? key_field_exit
                                        : *k;
            hook::ibm_key(key, 2, 0);
        }
        const std::string row_3 = screen_row(3);
        EXPECT_EQ(row_3.size() > 70 ? row_3.substr(70) : row_3, c.row_3);
        EXPECT_EQ(screen_row(4), c.row_4);

        // Read Immediate, then ENTER answering the read of the modified fields.
        ASSERT_TRUE(host_sends(peer, "0472"));
        EXPECT_EQ(next_record(peer), terminal_record(6, cursor_hex() + "00110347" + c.data));
        ASSERT_TRUE(host_sends(peer, "04110008"));
        ASSERT_TRUE(tick_until(keyboard_unlocked, host_wait_ticks));
        hook::ibm_key(key_enter, 2, 0);
        EXPECT_EQ(next_record(peer), terminal_record(3, cursor_hex() + "F1110347" + c.data));
    }
    ASSERT_TRUE(peer.write_input("END\n"));
    EXPECT_TRUE(peer.wait_for_output("DONE", 10000)) << peer.output();
}

// A screen the host rebuilds behaves as the screen it wrote: after a Save Screen and the Restore
// Screen of its bytes (with another screen, of either size, in between), after a write to
// display onto the restored screen, and after a roll that moves the fields' rows, the keys keep
// to each field's length, its format and its cursor progression, and Read Immediate and ENTER
// send what they send from the screen as first written (at the row the roll took it to).
TEST_F(Tn5250Peer, RebuiltScreenKeepsEveryFieldAsWritten) {
    struct Screen {
        const char* what;
        // The field at column 9 of row RR (format words, attribute, length) and what follows it,
        // in hex: host text right after its last cell.
        const char* field;
        const char* keys;  // digits and letters, '+' Field+, '-' Field-, 't' TAB, 'h' HOME
        // The screen names an insert cursor: an address, which a roll does not move.
        bool insert_cursor = false;
    } screens[] = {
        {"five cells followed by a label", "1D4000200005" "11RR0F" "D3C1C2C5D3", "1234567"},
        {"signed numeric", "1D4700200005" "11RR0F" "D3C1C2C5D3", "12-"},
        {"right-adjusted, zero fill", "1D4005200005" "11RR0F" "D3C1C2C5D3", "12+"},
        // Modified from its start: ENTER sends it untouched.
        {"modified from its start", "1D4800200005" "11RR0F" "D3C1C2C5D3", ""},
        // Three fields; the first one's progression names the third.
        {"a cursor progression",
         "1D8803400020000511RR14" "1D400020000311RR32" "1D400020000311RR36" "D3C1C2C5D3",
         "1234t5"},
        // A second field two rows down, and the insert cursor inside it: after a TAB to the
        // first field, HOME goes back there, and the character typed goes into that field.
        {"an insert cursor in a later field",
         "1D4000200005" "11R209" "1D4000200005" "13R20C" "11RR0F" "D3C1C2C5D3", "thQ", true},
    };
    auto screen_at = [](const Screen& s, int row) {
        std::string body = std::string("04400411001811RR09") + s.field;
        for (const auto& [mark, at_row] : {std::pair<const char*, int>{"RR", row}, {"R2", row + 2}}) {
            char at[4];
            std::snprintf(at, sizeof at, "%02X", at_row);
            for (size_t p = 0; (p = body.find(mark, p)) != std::string::npos;)
                body.replace(p, 2, at);
        }
        return body;
    };
    // Another screen: a field of its own and text, on the row of the first one too.
    const std::string other = "04110018" "110A05" "1D4000200003" "C8C5D3D7" "110301" "E7E7E7";
    struct Road {
        const char* what;
        int row;              // where the screen is first written
        std::string between;  // what the host sends between a save and its restore
        std::string after;    // what the host sends after the restore, or instead of it
    } roads[] = {
        {"save and restore, a 24 x 80 screen between", 3, "0440" + other, ""},
        {"save and restore, a 27 x 132 screen between", 3, "0420" + other, ""},
        {"save, restore, then write to display", 3, "0440" + other, "04110018" "111401C5D5C4"},
        {"roll down a row", 2, "", "0423810107" "04110018"},
        {"roll up a row", 4, "", "0423010309" "04110018"},
    };
    PeerProcess peer;
    connect_for_commands(peer);
    constexpr int row = 3;
    auto shows = [&](const std::string& text) {
        return tick_until([&] { return screen_row(row) == text && keyboard_unlocked(); },
                          host_wait_ticks);
    };
    // Types the keys, then answers Read Immediate and ENTER: the row shown, the cursor and both
    // records.
    auto use = [&](const char* keys) {
        for (const char* k = keys; *k; ++k) {
            const int key = *k == '+'   ? key_field_plus
                            : *k == '-' ? key_field_minus
                            : *k == 't' ? key_tab
                            : *k == 'h' ? key_home
                                        : *k;
            hook::ibm_key(key, 2, 0);
        }
        std::vector<std::string> seen = {screen_row(row), cursor_hex()};
        if (!host_sends(peer, "0472"))
            return seen;
        seen.push_back(next_record(peer));
        if (!host_sends(peer, "04110008") || !tick_until(keyboard_unlocked, host_wait_ticks))
            return seen;
        hook::ibm_key(key_enter, 2, 0);
        seen.push_back(next_record(peer));
        return seen;
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.what);
        // The screen as first written at the row, and what the keys do there.
        ASSERT_TRUE(host_sends(peer, screen_at(s, row)));
        ASSERT_TRUE(tick_until(
            [&] {
                return screen_row(row).find("LABEL") != std::string::npos && keyboard_unlocked();
            },
            host_wait_ticks))
            << peer.output();
        const std::string written = screen_row(row);
        const std::vector<std::string> expected = use(s.keys);
        for (const Road& r : roads) {
            if (s.insert_cursor && r.between.empty())
                continue;
            SCOPED_TRACE(r.what);
            ASSERT_TRUE(host_sends(peer, screen_at(s, r.row)));
            if (!r.between.empty()) {
                ASSERT_TRUE(shows(written)) << screen_row(row) << "\n" << peer.output();
                ASSERT_TRUE(host_sends(peer, "0402"));
                const std::string saved = next_record(peer);
                ASSERT_EQ(saved.substr(4, 16), terminal_record(4, "").substr(4)) << saved;
                ASSERT_TRUE(host_sends(peer, r.between));
                ASSERT_TRUE(shows("XXX")) << screen_row(row) << "\n" << peer.output();
                ASSERT_TRUE(host_sends(peer, saved.substr(20)));
            }
            if (!r.after.empty())
                ASSERT_TRUE(host_sends(peer, r.after));
            ASSERT_TRUE(shows(written)) << screen_row(row) << "\n" << peer.output();
            EXPECT_EQ(use(s.keys), expected);
        }
    }
    ASSERT_TRUE(peer.write_input("END\n"));
    EXPECT_TRUE(peer.wait_for_output("DONE", 10000)) << peer.output();
}

// A restore record the terminal cannot place whole (a position off the screen, an order a
// restore does not carry out, a record that ends inside an order) is refused with its negative
// response, and the screen shown stays as it was: typing into its field and ENTER send only what
// was typed, not the cells of a half-restored screen. A well-formed record is placed.
TEST_F(Tn5250Peer, ARestoreThatCannotBePlacedWholeIsRefused) {
    // The screen shown: "XXX" on row 3 and a field of three cells at row 10 column 6.
    const std::string shown = "04400411001811" "0A05" "1D4000200003" "110301" "E7E7E7";
    // Restore records: the header, a field at row 3 (an SBA the cases alter) and a second one,
    // the cursor, and "RESTORED" from row 3 column 20.
    auto restore = [](const std::string& first_field_address, const std::string& extra,
                      const char* command = "0412") {
        return command + std::string("0100" "11") + first_field_address + "1D4000200005" +
               "11050A" "1D4000200004" + extra + "140310" "110314" "D9C5E2E3D6D9C5C4";
    };
    const struct {
        const char* what;
        std::string record;
        const char* response;  // the negative response code, "" when placed
    } cases[] = {
        {"a well-formed record", restore("0309", ""), ""},
        {"a field address below the screen", restore("1909", ""), "10050122"},
        {"a field address right of the screen", restore("0351", ""), "10050122"},
        {"a field address in row 0", restore("0009", ""), "10050122"},
        {"an insert cursor off the screen", restore("0309", "13FF01"), "10050122"},
        {"a repeat to address off the screen", restore("0309", "021A0140"), "10050122"},
        {"a write extended attribute, which a restore skips", restore("0309", "120120"),
         "10050127"},
        {"a control byte a restore skips", restore("0309", "0F"), "10050127"},
        {"a record that ends inside a restore cell", restore("0309", "") + "03C1", "10050121"},
        // The wide restore's screen is 27 x 132.
        {"a wide record, a field at row 25 column 100",
         restore("0309", "111964" "1D4000200003", "0414"), ""},
        {"a wide record, a field below its rows", restore("1C09", "", "0414"), "10050122"},
    };
    PeerProcess peer;
    connect_for_commands(peer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host_sends(peer, shown));
        ASSERT_TRUE(tick_until([&] { return screen_row(3) == "XXX" && keyboard_unlocked(); },
                               host_wait_ticks))
            << screen_row(3) << "\n" << peer.output();
        ASSERT_TRUE(host_sends(peer, c.record));
        if (*c.response == 0) {
            const std::string restored = std::string(19, ' ') + "RESTORED";
            ASSERT_TRUE(tick_until(
                [&] { return screen_row(3) == restored && keyboard_unlocked(); }, host_wait_ticks))
                << screen_row(3);
            continue;
        }
        const std::string refused = next_record(peer);
        EXPECT_EQ(refused.substr(4), "12A0000004800000" + std::string(c.response)) << refused;
        ASSERT_TRUE(tick_until(keyboard_unlocked, host_wait_ticks));
        EXPECT_EQ(screen_row(3), "XXX");
        // The field of the screen shown takes the keys; ENTER sends it alone.
        ibm_set_cursor(10, 6);
        for (const char* k = "AB"; *k; ++k)
            hook::ibm_key(*k, 2, 0);
        hook::ibm_key(key_enter, 2, 0);
        EXPECT_EQ(next_record(peer), terminal_record(3, "0A08" "F1" "110A06" "C1C2"));
    }
    ASSERT_TRUE(peer.write_input("END\n"));
    EXPECT_TRUE(peer.wait_for_output("DONE", 10000)) << peer.output();
}

// A format of 260 input fields of three cells, each followed at once by three cells of host
// text over its end cell: the fields past the 255th keep their length as the first ones do.
// Typing past the end of field 259 goes on in field 260 and leaves the text between them, and
// Read Immediate sends each field's three cells.
TEST_F(Tn5250Peer, EveryFieldOfALargeFormatKeepsItsLength) {
    constexpr int fields = 260;
    constexpr int stride = 7;  // attribute, three cells, three cells of text
    auto address = [](int index) {
        char at[8];
        std::snprintf(at, sizeof at, "%02X%02X", index / 80 + 1, index % 80 + 1);
        return std::string(at);
    };
    std::string format = "044004110018";
    std::string whole;
    for (int i = 0; i < fields; ++i) {
        // The field's attribute, then "ABC" from its end cell on.
        format += "11" + address(i * stride) + "1D4000200003" + "11" +
                  address(i * stride + 4) + "C1C2C3";
        whole += "11" + address(i * stride + 1) + "404040";
    }
    PeerProcess peer;
    connect_for_commands(peer);
    ASSERT_TRUE(host_sends(peer, format));
    ASSERT_TRUE(tick_until(
        [&] { return screen_row(1).rfind("    ABC    ABC", 0) == 0 && keyboard_unlocked(); },
        host_wait_ticks))
        << screen_row(1) << "\n" << peer.output();

    // Field 259 begins at index 258 * 7 + 1; its text follows three cells on.
    const int first = 258 * stride + 1;
    const int row = first / 80 + 1;
    const int col = first % 80 + 1;
    ibm_set_cursor(row, col);
    for (const char* k = "12345"; *k; ++k)
        hook::ibm_key(*k, 2, 0);
    auto cells = [](int index, int n) {
        std::string text;
        for (int i = index; i < index + n; ++i) {
            const int code = get_char(cell_offset(i / 80 + 1, i % 80 + 1));
            text.push_back(code > 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
        }
        return text;
    };
    EXPECT_EQ(cells(first, 6), "123ABC");
    EXPECT_EQ(cells(first + stride, 6), "45 ABC");

    ASSERT_TRUE(host_sends(peer, "0472"));
    std::string expected = whole;
    const size_t at_259 = static_cast<size_t>(258) * 12 + 6;
    expected.replace(at_259, 6, "F1F2F3");
    expected.replace(at_259 + 12, 6, "F4F540");
    EXPECT_EQ(next_record(peer), terminal_record(6, cursor_hex() + "00" + expected));
    ASSERT_TRUE(peer.write_input("END\n"));
    EXPECT_TRUE(peer.wait_for_output("DONE", 10000)) << peer.output();
}

}  // namespace
