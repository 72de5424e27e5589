// The telnet protocol against a scripted peer: the peer's bytes go through the receiver, and
// what the session answers is read from the peer's end of a socket pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/telnet.h"
#include "engine/code_pages.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/session_fixture.h"
#include "telnet_bytes.h"

namespace {

std::string sb(int option, const std::string& body) {
    return iac({TELNET_SB, option}) + body + iac({TELNET_SE});
}
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}
// A NEW-ENVIRON user variable as it goes on the wire.
std::string uservar(const std::string& name, const std::string& value) {
    return "\x03" + name + "\x01" + value;
}

std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        out += (c >= 32 && c < 127 ? std::string(1, static_cast<char>(c))
                                   : "<" + std::to_string(c) + ">");
    return out;
}

class TelnetTest : public SessionTest {
protected:
    void TearDown() override {
        close_table();
        SessionTest::TearDown();
    }

    // A telnet connection on one end of a socket pair, the peer on the other.
    void open_table(int cls, int type = 35, int model = 0) {
        close_table();
        store_term_mode_value(TM_EMULATION_CLASS, cls);
        store_term_mode_value(TM_EMULATION_TYPE, type);
        // The terminal id modes of the VT, 3270 and 5250 families.
        store_term_mode_value(cls == class_ibm3270 ? 93 : cls == class_ibm5250 ? 94 : 91, model);
        set_session_param(session, CP_COMM_TYPE,
                          cls == class_ibm3270   ? COMM_TN3270
                          : cls == class_ibm5250 ? COMM_TN5250
                                                 : COMM_TELNET);
        set_session_string(session, CS_HOST_NAME, "127.0.0.1");
        session_parse_host_list(session);
        char host[64];
        session_next_host(session, host, sizeof host);
        session_set_current_host(session, host);
        set_session_device_name(session, "");
        ASSERT_TRUE(session_alloc_transport(session));
        table = session->socket_table;
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv), 0);
        table->socket = sv[0];
        peer = sv[1];
        session_set_connected(session, true);
        session->hosts.retry_stop = 1;
    }

    void close_table() {
        if (session && session->connected)
            session_disconnect(session);
        table = nullptr;
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }

    // What the session sent to the peer since the last look.
    std::string answers() {
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    }

    // Runs the peer's bytes through the receiver, one call per record; the results of the
    // calls, and the data kept.
    std::vector<int> feed(const std::string& input, std::string* data = nullptr) {
        std::vector<int> results;
        if (!table || session->socket_table != table) {
            ADD_FAILURE() << "the connection has ended";
            return results;
        }
        std::memcpy(buffer, input.data(), input.size());
        table->pending_length = static_cast<int>(input.size());
        do {
            const int r = telnet_receive(session, table, buffer, static_cast<int>(input.size()));
            results.push_back(r);
            if (data && r > 0)
                data->append(reinterpret_cast<char*>(buffer), static_cast<size_t>(r));
            if (!session->connected || session->socket_table != table)
                break;
        } while (table->pending_length > 0 && results.size() < 20);
        return results;
    }

    SocketTable* table = nullptr;
    int peer = -1;
    uint8_t buffer[4096] = {};
};

// ---- Option negotiation.

TEST_F(TelnetTest, OptionAnswersFollowStateChangesOnly) {
    struct Case {
        const char* what;
        int cls;
        bool tn3270e_allowed;
        std::string input;
        std::string first;   // answer to the input
        std::string second;  // answer when the same input comes again
    };
    const int vt = class_vt100;
    const int ibm = class_ibm3270;
    const int tandem = class_tandem;
    const std::string naws = sb(OPT_NAWS, bytes({0, 80, 0, 24}));
    const Case cases[] = {
        {"WILL BINARY", vt, false, iac({TELNET_WILL, OPT_BINARY}), iac({TELNET_DO, OPT_BINARY}),
         ""},
        {"WILL ECHO", vt, false, iac({TELNET_WILL, OPT_ECHO}), iac({TELNET_DO, OPT_ECHO}), ""},
        {"WILL SGA", vt, false, iac({TELNET_WILL, OPT_SGA}), iac({TELNET_DO, OPT_SGA}), ""},
        {"WILL TIMING-MARK", vt, false, iac({TELNET_WILL, OPT_TIMING_MARK}), "", ""},
        {"WILL EOR", vt, false, iac({TELNET_WILL, OPT_EOR}), iac({TELNET_DO, OPT_EOR}), ""},
        {"WILL TN3270E", ibm, true, iac({TELNET_WILL, OPT_TN3270E}), iac({TELNET_DO, OPT_TN3270E}),
         ""},
        {"WILL TN3270E, not allowed", ibm, false, iac({TELNET_WILL, OPT_TN3270E}),
         iac({TELNET_DONT, OPT_TN3270E}), iac({TELNET_DONT, OPT_TN3270E})},
        {"WILL unknown", vt, false, iac({TELNET_WILL, 99}), iac({TELNET_DONT, 99}),
         iac({TELNET_DONT, 99})},
        {"WONT BINARY, never on", vt, false, iac({TELNET_WONT, OPT_BINARY}), "", ""},
        {"WILL then WONT ECHO", vt, false,
         iac({TELNET_WILL, OPT_ECHO}) + iac({TELNET_WONT, OPT_ECHO}),
         iac({TELNET_DO, OPT_ECHO}) + iac({TELNET_DONT, OPT_ECHO}),
         iac({TELNET_DO, OPT_ECHO}) + iac({TELNET_DONT, OPT_ECHO})},
        {"WONT LINEMODE", vt, false, iac({TELNET_WONT, OPT_LINEMODE}), "", ""},
        {"DO BINARY", vt, false, iac({TELNET_DO, OPT_BINARY}), iac({TELNET_WILL, OPT_BINARY}), ""},
        {"DO ECHO", vt, false, iac({TELNET_DO, OPT_ECHO}), iac({TELNET_WONT, OPT_ECHO}),
         iac({TELNET_WONT, OPT_ECHO})},
        {"DO SGA", vt, false, iac({TELNET_DO, OPT_SGA}), iac({TELNET_WILL, OPT_SGA}), ""},
        {"DO TTYPE", vt, false, iac({TELNET_DO, OPT_TTYPE}), iac({TELNET_WILL, OPT_TTYPE}), ""},
        {"DO EOR", vt, false, iac({TELNET_DO, OPT_EOR}), iac({TELNET_WILL, OPT_EOR}), ""},
        {"DO NAWS", vt, false, iac({TELNET_DO, OPT_NAWS}), iac({TELNET_WILL, OPT_NAWS}) + naws, ""},
        {"DO NAWS in an IBM class", ibm, false, iac({TELNET_DO, OPT_NAWS}),
         iac({TELNET_WONT, OPT_NAWS}), iac({TELNET_WONT, OPT_NAWS})},
        // Line mode is refused, every time it is asked for, and no mode is ever sent.
        {"DO LINEMODE", vt, false, iac({TELNET_DO, OPT_LINEMODE}),
         iac({TELNET_WONT, OPT_LINEMODE}), iac({TELNET_WONT, OPT_LINEMODE})},
        {"DO then DONT LINEMODE", vt, false,
         iac({TELNET_DO, OPT_LINEMODE}) + iac({TELNET_DONT, OPT_LINEMODE}),
         iac({TELNET_WONT, OPT_LINEMODE}), iac({TELNET_WONT, OPT_LINEMODE})},
        // The Tandem host's private line-mode form follows its own agreement.
        {"DO LINEMODE, Tandem", tandem, false, iac({TELNET_DO, OPT_LINEMODE}),
         iac({TELNET_WILL, OPT_LINEMODE}) + sb(OPT_LINEMODE, bytes({1, 1})), ""},
        {"DO then DONT LINEMODE, Tandem", tandem, false,
         iac({TELNET_DO, OPT_LINEMODE}) + iac({TELNET_DONT, OPT_LINEMODE}),
         iac({TELNET_WILL, OPT_LINEMODE}) + sb(OPT_LINEMODE, bytes({1, 1})) +
             iac({TELNET_WONT, OPT_LINEMODE}),
         iac({TELNET_WILL, OPT_LINEMODE}) + sb(OPT_LINEMODE, bytes({1, 1})) +
             iac({TELNET_WONT, OPT_LINEMODE})},
        {"DONT LINEMODE, never agreed", vt, false, iac({TELNET_DONT, OPT_LINEMODE}), "", ""},
        {"DO NEW-ENVIRON in 5250", class_ibm5250, false, iac({TELNET_DO, OPT_NEW_ENVIRON}),
         iac({TELNET_WILL, OPT_NEW_ENVIRON}), ""},
        {"DO NEW-ENVIRON elsewhere", vt, false, iac({TELNET_DO, OPT_NEW_ENVIRON}),
         iac({TELNET_WONT, OPT_NEW_ENVIRON}), iac({TELNET_WONT, OPT_NEW_ENVIRON})},
        {"DO TN3270E", ibm, true, iac({TELNET_DO, OPT_TN3270E}), iac({TELNET_WILL, OPT_TN3270E}),
         ""},
        {"DO TN3270E, not allowed", ibm, false, iac({TELNET_DO, OPT_TN3270E}),
         iac({TELNET_WONT, OPT_TN3270E}), iac({TELNET_WONT, OPT_TN3270E})},
        {"DO 111", vt, false, iac({TELNET_DO, OPT_DEVICE_KIND}),
         iac({TELNET_WILL, OPT_DEVICE_KIND}), ""},
        {"DO unknown", vt, false, iac({TELNET_DO, 77}), iac({TELNET_WONT, 77}),
         iac({TELNET_WONT, 77})},
        {"DO then DONT BINARY", vt, false,
         iac({TELNET_DO, OPT_BINARY}) + iac({TELNET_DONT, OPT_BINARY}),
         iac({TELNET_WILL, OPT_BINARY}) + iac({TELNET_WONT, OPT_BINARY}),
         iac({TELNET_WILL, OPT_BINARY}) + iac({TELNET_WONT, OPT_BINARY})},
        {"DONT ECHO", vt, false, iac({TELNET_DONT, OPT_ECHO}), "", ""},
        {"DONT NAWS", vt, false, iac({TELNET_DONT, OPT_NAWS}), "", ""},
        {"DONT TN3270E, never on", ibm, true, iac({TELNET_DONT, OPT_TN3270E}), "", ""},
        {"DO then DONT TN3270E", ibm, true,
         iac({TELNET_DO, OPT_TN3270E}) + iac({TELNET_DONT, OPT_TN3270E}),
         iac({TELNET_WILL, OPT_TN3270E}) + iac({TELNET_WONT, OPT_TN3270E}),
         iac({TELNET_WILL, OPT_TN3270E}) + iac({TELNET_WONT, OPT_TN3270E})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_table(c.cls);
        table->tn3270e_allowed = c.tn3270e_allowed;
        table->window_size_wanted = c.cls == vt;
        EXPECT_EQ(feed(c.input), std::vector<int>{0});
        EXPECT_EQ(shown(answers()), shown(c.first));
        EXPECT_EQ(feed(c.input), std::vector<int>{0});
        EXPECT_EQ(shown(answers()), shown(c.second));
    }
}

std::vector<std::string> writes;
void record_write(const uint8_t* data, int n, int received) {
    if (!received)
        writes.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
}

// An agreement and what it allows go out in one write, the agreement first: a host that acts
// on the agreement finds the rest with it.
TEST_F(TelnetTest, AgreementAndItsSubnegotiationGoInOneWrite) {
    struct Case {
        const char* what;
        int option;
        int cols;
        int rows;
        std::string sent;
    };
    const Case cases[] = {
        {"window size", OPT_NAWS, 100, 30,
         iac({TELNET_WILL, OPT_NAWS}) + sb(OPT_NAWS, bytes({0, 100, 0, 30}))},
        {"window size holding IAC bytes", OPT_NAWS, 255, 511,
         iac({TELNET_WILL, OPT_NAWS}) + sb(OPT_NAWS, bytes({0, 255, 255, 1, 255, 255}))},
    };
    hook::tcpip_log_data.override_with(&record_write);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static int cols;
        static int rows;
        cols = c.cols;
        rows = c.rows;
        hook::get_screen_cols.override_with([] { return cols; });
        hook::get_screen_rows.override_with([] { return rows; });
        open_table(class_vt100);
        table->window_size_wanted = true;
        writes.clear();
        feed(iac({TELNET_DO, c.option}));
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(shown(writes[0]), shown(c.sent));
        EXPECT_EQ(shown(answers()), shown(c.sent));
    }
}

TEST_F(TelnetTest, EchoAndTn3270eChangeTheirModes) {
    open_table(class_vt100);
    store_term_mode_on(199);
    feed(iac({TELNET_WILL, OPT_ECHO}));
    EXPECT_FALSE(is_term_mode_on(199));
    EXPECT_TRUE(table->character_mode);
    feed(iac({TELNET_WONT, OPT_ECHO}));
    EXPECT_TRUE(is_term_mode_on(199));

    open_table(class_ibm3270, 18);
    table->tn3270e_allowed = true;
    feed(iac({TELNET_DO, OPT_TN3270E}));
    EXPECT_TRUE(table->tn3270e_active && table->binary_send && table->binary_receive);
    EXPECT_TRUE(is_term_mode_on(TM_IBM_RESET_KIND));
    feed(iac({TELNET_DONT, OPT_TN3270E}));
    EXPECT_FALSE(table->tn3270e_active || table->binary_send || table->expect_headers);
    EXPECT_FALSE(is_term_mode_on(TM_IBM_RESET_KIND));
}

// ---- Subnegotiations.

TEST_F(TelnetTest, TerminalTypeAndDeviceKindAnswers) {
    const std::string send_ttype = sb(OPT_TTYPE, bytes({1}));
    open_table(class_vt100, 35);
    feed(send_ttype);
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TTYPE, std::string(1, '\0') + "xterm")));

    // A configured name goes out with its IAC doubled.
    table->terminal_override = true;
    std::strcpy(table->terminal_override_text, "my\xffterm");
    feed(send_ttype);
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TTYPE, std::string(1, '\0') + "my\xff\xffterm")));

    // A 3270 session names its device after the type.
    open_table(class_ibm3270, 18, 4);
    table->device_3270_set = true;
    std::strcpy(table->device_name, "LU1");
    feed(send_ttype);
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TTYPE, std::string(1, '\0') + "IBM-3278-2-E@LU1")));
    EXPECT_STREQ(session_get_device_name(session), "LU1");

    // The private option 111: display or printer and the device name in ten places.
    open_table(class_ibm5250, 20);
    set_session_string(session, CS_DEVICE_NAME, "LU42");
    feed(sb(OPT_DEVICE_KIND, bytes({1})));
    EXPECT_EQ(shown(answers()),
              shown(iac({TELNET_EOR}) + "DISPLAY LU42      " + iac({TELNET_EOR})));
}

TEST_F(TelnetTest, NewEnvironAnswersEscapeTheirValues) {
    const std::string send = sb(OPT_NEW_ENVIRON, bytes({1}));
    // A display: the device name holds bytes that read as NEW-ENVIRON words and as IAC.
    open_table(class_ibm5250, 20, 1);
    table->device_5250_set = true;
    std::strcpy(table->device_name, "D\x01V\x02\xff");
    set_setup_string(SK_5250_KBDTYPE, "USB");
    store_term_mode_value(TM_5250_CODE_PAGE, 37);
    store_term_mode_value(186, -1);
    feed(send);
    const std::string display =
        sb(OPT_NEW_ENVIRON,
           std::string(1, '\0') + uservar("DEVNAME", "D\x02\x01V\x02\x02\xff\xff") +
               uservar("IBMSENDCONFREC", "YES") + uservar("KBDTYPE", "USB") +
               uservar("CODEPAGE", "37") + uservar("CHARSET", std::to_string(map_ccsid_code(37))));
    EXPECT_EQ(shown(answers()), shown(display));

    // A printer with host print transform.
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    open_table(class_ibm5250, 21);
    HostPrintTransformInfo& info = table->print_info;
    std::strcpy(info.model, "WSCST");
    info.font = 11;
    info.form_feed = 'A';
    std::strcpy(info.customizing_object, " myobj");
    std::strcpy(info.library, "lib1 ");
    info.drawer1 = 1;
    info.drawer2 = 2;
    info.envelope_hopper = 3;
    info.host_print_transform = 1;
    info.code_page_899 = 1;
    hook::printer_model_entry.override_with([](int key, uint8_t* out, int size) -> int {
        static const char* const texts[] = {"", "TRAY1", "TRAY2", "ENV"};
        const char* text = key >= 1 && key <= 3 ? texts[key] : "";
        const int n = std::min(static_cast<int>(std::strlen(text)), size);
        std::memcpy(out, text, static_cast<size_t>(n));
        return n;
    });
    set_session_string(session, CS_MESSAGE_QUEUE, "  prtq ");
    feed(send);
    const std::string printer =
        sb(OPT_NEW_ENVIRON, std::string(1, '\0') + uservar("DEVNAME", "") +
                                uservar("IBMSENDCONFREC", "YES") + uservar("IBMMSGQNAME", "PRTQ") +
                                uservar("IBMMSGQLIB", "*LIBL") + uservar("IBMFONT", "011") +
                                uservar("IBMBUFFERSIZE", "768") + uservar("IBMTRANSFORM", "1") +
                                uservar("IBMMFRTYPMDL", "*WSCST") + uservar("IBMPPRSRC1", "TRAY1") +
                                uservar("IBMPPRSRC2", "TRAY2") + uservar("IBMENVELOPE", "ENV") +
                                uservar("IBMASCII899", "1") + uservar("IBMWSCSTNAME", "MYOBJ") +
                                uservar("IBMWSCSTLIB", "LIB1"));
    EXPECT_EQ(shown(answers()), shown(printer));

    // Without the transform the form feed goes as one byte, and the code page follows.
    info.host_print_transform = 0;
    feed(send);
    const std::string plain = answers();
    EXPECT_NE(plain.find(uservar("IBMFORMFEED", "A")), std::string::npos) << shown(plain);
    EXPECT_NE(plain.find(uservar("CODEPAGE", "37")), std::string::npos) << shown(plain);
    EXPECT_EQ(plain.find("KBDTYPE"), std::string::npos) << shown(plain);
    EXPECT_NE(plain.find(uservar("IBMTRANSFORM", "0")), std::string::npos) << shown(plain);
}

TEST_F(TelnetTest, PrinterStartUpSendsThePaperCodeBytesWhole) {
    // A 5250 printer with host print transform announces its drawers and envelope hopper by the
    // paper table's code bytes: "Default" is 02 00 and "None" FF FF, which NEW-ENVIRON escapes
    // and telnet doubles.
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    open_table(class_ibm5250, 21);
    HostPrintTransformInfo& info = table->print_info;
    std::strcpy(info.model, "HP4");
    info.drawer1 = 0;
    info.drawer2 = 8;
    info.envelope_hopper = 1;
    info.host_print_transform = 1;
    feed(sb(OPT_NEW_ENVIRON, bytes({1})));
    const std::string sent = answers();
    EXPECT_NE(sent.find(uservar("IBMPPRSRC1", std::string("\x02\x02\x02\x00", 4))),
              std::string::npos)
        << shown(sent);
    EXPECT_NE(sent.find(uservar("IBMPPRSRC2", "\x04")), std::string::npos) << shown(sent);
    EXPECT_NE(sent.find(uservar("IBMENVELOPE", "\xff\xff\xff\xff")), std::string::npos)
        << shown(sent);
}

TEST_F(TelnetTest, Tn3270eDeviceTypeAndFunctions) {
    open_table(class_ibm3270, 18);
    table->tn3270e_allowed = true;
    table->device_3270_set = true;
    std::strcpy(table->device_name, "LU1");
    feed(iac({TELNET_DO, OPT_TN3270E}));
    EXPECT_EQ(shown(answers()), shown(iac({TELNET_WILL, OPT_TN3270E})));

    feed(sb(OPT_TN3270E, bytes({8, 2})));
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TN3270E, bytes({2, 7}) + "IBM-3278-2\x01LU1")));
    EXPECT_EQ(get_term_mode(TM_CONNECTION_PHASE), 1);

    // The device the host connected us to; its IAC byte came doubled.
    feed(sb(OPT_TN3270E, bytes({2, 4}) + "IBM-3278-2\x01LU" + iac({TELNET_IAC}) + "9"));
    EXPECT_STREQ(session_get_device_name(session),
                 "LU\xff"
                 "9");
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TN3270E, bytes({3, 7, 0, 2, 4}))));

    // The host asks for fewer functions: they are agreed as asked.
    feed(sb(OPT_TN3270E, bytes({3, 7, 0, 2})));
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TN3270E, bytes({3, 4, 0, 2}))));
    EXPECT_TRUE(table->expect_headers && table->send_headers && table->header_pending);
    EXPECT_EQ(hook_call_count("ibm_erase_to_default_size"), 0);

    // Functions without BIND-IMAGE: the screen goes to its default size.
    feed(sb(OPT_TN3270E, bytes({3, 4, 2, 4})));
    EXPECT_EQ(hook_call_count("ibm_erase_to_default_size"), 1);

    // A printer session offers the printer functions and associates its device.
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    open_table(class_ibm3270, 19);
    set_session_param(session, CP_LU_ASSOCIATED, 1);
    table->device_3270_set = true;
    std::strcpy(table->device_name, "LU7");
    feed(sb(OPT_TN3270E, bytes({8, 2})));
    EXPECT_EQ(shown(answers()),
              shown(sb(OPT_TN3270E, bytes({2, 7}) + "IBM-3287-1" + std::string(1, '\0') + "LU7")));
    feed(sb(OPT_TN3270E, bytes({2, 4}) + "IBM-3287-1"));
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TN3270E, bytes({3, 7, 3, 1, 0, 2, 4}))));
}

TEST_F(TelnetTest, RejectedDeviceIsReportedWhenNoneIsLeft) {
    struct Case {
        int reason;
        const char* message;
    };
    const Case cases[] = {
        {3, "Invalid device name \"LU1\""},
        {4, "Invalid device type \"IBM-3278-2\""},
        {1, "Device \"LU1\" in use"},
        {9, "Error connecting to device type \"IBM-3278-2 @ LU1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        open_table(class_ibm3270, 18);
        table->device_3270_set = true;
        std::strcpy(table->device_name, "LU1");
        feed(sb(OPT_TN3270E, bytes({8, 2})));
        answers();
        bridge.messages.clear();
        bridge.answers.assign(1, 1);
        feed(sb(OPT_TN3270E, bytes({2, 6, 5, c.reason})));
        EXPECT_TRUE(table->device_rejected);
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_NE(bridge.messages[0].find(c.message), std::string::npos) << bridge.messages[0];
        EXPECT_EQ(answers(), "");
    }
}

TEST_F(TelnetTest, TandemLineModeFormCarriesRawBytes) {
    open_table(class_tandem, 29);
    // The first ten bytes may hold 255 unescaped; the eleventh IAC ends the form.
    feed(sb(OPT_LINEMODE, bytes({4, 8, 24, 25, 13, 255, 5, 160, 0})));
    EXPECT_TRUE(is_term_mode_on(TM_LINE_EDIT_NO_ECHO));
    EXPECT_EQ(table->subneg_length, 10);
    EXPECT_EQ(table->subneg[6], 255);
    EXPECT_EQ(answers(), "");
}

// ---- Data and records.

TEST_F(TelnetTest, DataBytesLoseTheirTelnetEncoding) {
    open_table(class_vt100);
    std::string data;
    // IAC IAC is one 255, IAC ESC an ESC; IAC NOP and other commands go.
    feed("a" + iac({TELNET_IAC}) + "b" + iac({27}) + "c" + iac({TELNET_NOP}) + "d" +
             iac({TELNET_GA}),
         &data);
    EXPECT_EQ(shown(data), shown("a\xff"
                                 "b\x1b"
                                 "cd"));

    // Runs of text between them move up over what went, whole.
    data.clear();
    feed("ab" + iac({TELNET_IAC}) + "cdefgh\r" + std::string(1, '\0') + "ij\rk" +
             iac({TELNET_NOP}) + "lmnop\r",
         &data);
    EXPECT_EQ(shown(data), shown("ab\xff"
                                 "cdefgh\rij\rklmnop\r"));

    // A NUL after CR goes, even when the CR ended the previous buffer; not in binary mode.
    data.clear();
    feed("x\r", &data);
    feed(std::string(1, '\0') + "y", &data);
    EXPECT_EQ(shown(data), shown("x\ry"));
    table->binary_receive = true;
    data.clear();
    feed(std::string("\r\0z", 3), &data);
    EXPECT_EQ(shown(data), shown(std::string("\r\0z", 3)));

    // An IAC at the end of a buffer takes effect with the next one.
    data.clear();
    feed("p" + std::string(1, static_cast<char>(TELNET_IAC)), &data);
    feed(bytes({TELNET_IAC}) + "q", &data);
    EXPECT_EQ(shown(data), shown("p\xffq"));

    // Abort-output: the data before it first, then the printer event.
    data.clear();
    EXPECT_EQ(feed("ab" + iac({TELNET_AO}) + "c", &data),
              (std::vector<int>{2, HOST_EVENT_PRINTER_FLUSH, 1}));
    EXPECT_EQ(data, "abc");

    // A Data Mark ends the read with the data before it; the data after it comes marked.
    data.clear();
    table->data_mark_seen = false;
    EXPECT_EQ(feed("ab" + iac({TELNET_DM}) + "c\n", &data), (std::vector<int>{2, 2}));
    EXPECT_TRUE(table->data_mark_seen);
    EXPECT_EQ(data, "abc\n");

    // A subnegotiation longer than its buffer is cut, and still answered.
    feed(sb(OPT_TTYPE, bytes({1}) + std::string(500, 'x')));
    EXPECT_EQ(table->subneg_length, SUBNEG_BUFFER_SIZE);
    EXPECT_EQ(shown(answers()), shown(sb(OPT_TTYPE, std::string(1, '\0') + "xterm")));
}

class Tn3270eRecordTest : public TelnetTest {
protected:
    void SetUp() override {
        TelnetTest::SetUp();
        open_table(class_ibm3270, 18);
        table->tn3270e_allowed = true;
        feed(iac({TELNET_DO, OPT_TN3270E}) + sb(OPT_TN3270E, bytes({3, 4, 0, 2, 4})));
        answers();
    }

    // A record: its header (a sequence byte of 255 doubled), the data as given, the mark.
    static std::string record(int type, int response, int sequence, const std::string& data) {
        std::string r = bytes({type, 0, response});
        for (int b : {sequence >> 8, sequence & 0xFF}) {
            r += static_cast<char>(b);
            if (b == TELNET_IAC)
                r += static_cast<char>(b);
        }
        return r + data + iac({TELNET_EOR});
    }
    // A BIND image of n bytes with the default size in its bytes 20 and 21.
    static std::string bind(int n, int rows, int cols) {
        std::string b(static_cast<size_t>(n), '\x01');
        if (n > 21) {
            b[20] = static_cast<char>(rows);
            b[21] = static_cast<char>(cols);
        }
        return b;
    }
};

TEST_F(Tn3270eRecordTest, RecordsComeOneAtATimeAndResponsesAreSent) {
    // Before the BIND no session takes 3270 data: the record is dropped and, as the host asked,
    // rejected at once. The BIND itself is answered by nothing.
    EXPECT_EQ(feed(record(0, 1, 3, "AB")), (std::vector<int>{0}));
    EXPECT_EQ(shown(answers()), shown(bytes({2, 0, 1, 0, 3, 0}) + iac({TELNET_EOR})));
    EXPECT_EQ(feed(record(3, 2, 4, bind(22, 24, 80))),
              std::vector<int>{HOST_EVENT_ERASE_DEFAULT});
    EXPECT_EQ(shown(answers()), "");

    EXPECT_EQ(feed(record(0, 0, 1, "AB") + record(0, 2, 255, "C" + iac({TELNET_IAC}))),
              (std::vector<int>{2, 2}));
    EXPECT_TRUE(table->record_complete);
    EXPECT_EQ(buffer[0], 'C');
    EXPECT_EQ(buffer[1], 0xFF);
    // The response waits until the record has been worked; the positive one carries the
    // record's sequence number, 255 doubled, and goes out once.
    EXPECT_EQ(shown(answers()), "");
    EXPECT_EQ(telnet_send_record_response(session, table, -1), 1);
    EXPECT_EQ(shown(answers()), shown(bytes({2, 0, 0, 0, 255, 255, 0}) + iac({TELNET_EOR})));
    EXPECT_EQ(telnet_send_record_response(session, table, -1), 0);
    // A record that failed gets the negative response with its reason, and no positive one.
    EXPECT_EQ(feed(record(0, 2, 4, "D")), (std::vector<int>{1}));
    EXPECT_EQ(telnet_send_record_response(session, table, 2), 1);
    EXPECT_EQ(telnet_send_record_response(session, table, -1), 0);
    EXPECT_EQ(shown(answers()), shown(bytes({2, 0, 1, 0, 4, 2}) + iac({TELNET_EOR})));

    // Records of other kinds are dropped; an SSCP-LU record is kept and switches the mode.
    EXPECT_EQ(feed(record(6, 0, 2, "zz") + record(7, 0, 3, "S")), (std::vector<int>{0, 1}));
    EXPECT_TRUE(table->sscp_lu_mode);
}

TEST_F(Tn3270eRecordTest, BindGivesItsSizeOnlyWhenItHoldsIt) {
    struct Case {
        const char* what;
        bool printer;
        std::string bind;
        int result;
    };
    const Case cases[] = {
        {"large display screen", false, bind(22, 43, 80), HOST_EVENT_ERASE_TO_SIZE},
        {"standard display screen", false, bind(22, 24, 80), HOST_EVENT_ERASE_DEFAULT},
        {"printer", true, bind(30, 24, 132), HOST_EVENT_ERASE_TO_SIZE},
        {"short BIND", false, bind(21, 0, 0), HOST_EVENT_ERASE_DEFAULT},
        {"empty BIND", false, "", HOST_EVENT_ERASE_DEFAULT},
        {"no columns", false, bind(22, 43, 0), HOST_EVENT_ERASE_DEFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->printer_session = c.printer ? 1 : 0;
        std::string short_bind = c.bind;
        if (c.bind.size() == 21)
            short_bind[20] = 43;  // a row count without its column count
        EXPECT_EQ(feed(record(3, 0, 1, short_bind)), std::vector<int>{c.result});
        if (c.result == HOST_EVENT_ERASE_TO_SIZE) {
            EXPECT_EQ(buffer[0], static_cast<uint8_t>(c.bind[20]));
            EXPECT_EQ(buffer[1], static_cast<uint8_t>(c.bind[21]));
        }
    }
    session->printer_session = 0;
    EXPECT_EQ(feed(record(4, 0, 1, "")), std::vector<int>{HOST_EVENT_ERASE_ALTERNATE});
    EXPECT_EQ(feed(bytes({8, 0, 0, 0, 1}) + iac({TELNET_EOR})),
              (std::vector<int>{HOST_EVENT_PRINTER_FLUSH, 0}));

    // The end mark of a BIND begins the next buffer: the size goes over bytes not yet worked,
    // which the next call still sees.
    const std::string whole = record(3, 0, 1, bind(22, 50, 90));
    std::string data;
    feed(whole.substr(0, whole.size() - 1), &data);
    EXPECT_EQ(feed(whole.substr(whole.size() - 1) + record(0, 0, 2, "Q"), &data),
              (std::vector<int>{HOST_EVENT_ERASE_TO_SIZE, 1}));
    EXPECT_EQ(data, "Q");
}

// ---- Sending.

TEST_F(TelnetTest, SenderEncodesAsTheConnectionAsks) {
    struct Case {
        const char* what;
        bool binary;
        bool headers;
        int flags;
        std::string input;
        std::string sent;
    };
    const Case cases[] = {
        {"text", false, false, 0, "a\rb\xff", std::string("a\r\0b\xff\xff", 6)},
        {"no NUL", false, false, WRITE_NO_NUL_AFTER_CR, "a\r", "a\r"},
        {"no doubling", false, false, WRITE_NO_IAC_DOUBLING, "\xff\x01", "\xff\x01"},
        {"binary", true, false, 0, "a\r\xff", "a\r\xff\xff"},
        {"end of record", false, false, WRITE_END_OF_RECORD, "\r", "\r" + iac({TELNET_EOR})},
        {"TN3270E record", true, true, WRITE_END_OF_RECORD, "\x7d",
         bytes({0, 0, 0, 0, 0}) + "\x7d" + iac({TELNET_EOR})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_table(class_vt100);
        table->binary_send = c.binary;
        table->send_headers = c.headers;
        telnet_send(session, table, reinterpret_cast<const uint8_t*>(c.input.data()),
                    static_cast<int>(c.input.size()), c.flags);
        EXPECT_EQ(shown(answers()), shown(c.sent));
    }
    // The sequence number counts records; an SSCP-LU record has data type 7.
    table->tn3270e_sequence = 255;
    EXPECT_EQ(telnet_send(session, table, nullptr, 0, WRITE_SSCP_LU_ON), 0);
    EXPECT_EQ(answers(), "");
    telnet_send(session, table, nullptr, WRITE_ATTN, WRITE_END_OF_RECORD);
    EXPECT_EQ(shown(answers()), shown(bytes({7, 0, 0, 0, 255, 255}) + iac({TELNET_EOR})));
    EXPECT_EQ(table->tn3270e_sequence, 256);

    // Window size, line signals and binary transfers.
    table->window_size_disabled = false;
    telnet_send_naws(session, table);
    EXPECT_EQ(shown(answers()), shown(sb(OPT_NAWS, bytes({0, 80, 0, 24}))));
    EXPECT_EQ(telnet_send_break(session, table), 1);
    EXPECT_EQ(telnet_send_interrupt(session, table), 1);
    EXPECT_EQ(shown(answers()), shown(iac({TELNET_BRK}) + iac({TELNET_IP})));
    table->binary_send = false;
    table->binary_receive = false;
    telnet_begin_binary(session, table);
    // Until the host agrees, what it sends is in its old encoding: a NUL after CR goes.
    EXPECT_TRUE(table->binary_send);
    std::string data;
    feed(std::string("a\r\0b", 4), &data);
    EXPECT_EQ(shown(data), shown("a\rb"));
    // The host's agreement is taken without a further answer.
    feed(iac({TELNET_DO, OPT_BINARY}) + iac({TELNET_WILL, OPT_BINARY}));
    data.clear();
    feed(std::string("a\r\0b", 4), &data);
    EXPECT_EQ(shown(data), shown(std::string("a\r\0b", 4)));
    telnet_end_binary(session, table);
    EXPECT_EQ(shown(answers()),
              shown(iac({TELNET_WILL, OPT_BINARY}) + iac({TELNET_DO, OPT_BINARY}) +
                    iac({TELNET_DONT, OPT_BINARY}) + iac({TELNET_WONT, OPT_BINARY})));
}

TEST_F(TelnetTest, TerminalTypeNames) {
    struct Case {
        int type;
        int model;
        const char* override_text;
        const char* name;
    };
    const Case cases[] = {
        {18, 4, "", "IBM-3278-2-E"}, {18, 99, "", "IBM-3278-2"},  {18, 1, "mine", "IBM-3278-3"},
        {19, 0, "", "IBM-3287-1"},   {20, 0, "", "IBM-3477-FC"},  {20, 10, "", "IBM-5292-2"},
        {21, 0, "", "IBM-3812-1"},   {29, 0, "mine", "TN6530-8"}, {35, 0, "mine", "mine"},
        {35, 0, "", "xterm"},        {0, 0, "", "vt52"},          {27, 0, "", "ansi"},
        {5, 9, "", "mv525"},         {5, 3, "", "vt220"},         {5, -1, "", "vt220"},
        {1, 0, "", "vt100"},         {24, 0, "", "tvi925"},       {30, 0, "", "HP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_term_mode_value(TM_EMULATION_TYPE, c.type);
        session->terminal_id = c.model;
        EXPECT_STREQ(terminal_type_name(session, c.override_text), c.name);
    }
}

}  // namespace
