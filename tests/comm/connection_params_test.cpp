/*
 * Checks how a connection record gets its defaults, how its fields are read and set, and how it
 * travels to and from the text of an ini section. Most tests start from a zeroed record with the
 * defaults, change some fields, write the section into a string and read that string into a fresh
 * default record, so a key left out of the text must come back from the defaults. Round trips are
 * judged on the raw bytes of the record. The session forms of the same calls run on hooks that
 * find the record, or fail to. The last tests cover stored passwords and port values that cannot
 * be used.
 */
#include "settings/connection_params.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/hooks.h"
#include "settings/settings_hooks.h"
#include "support/melvoro_test.h"

namespace {

// An ini writer into memory, in the file format of the ini file class.
class TextIni : public MvwOutputIniFile<char> {
public:
    // The line end in front of the bracket means that a written section starts with an empty line,
    // so whole-section comparisons have to begin with "\n[".
    bool write_section(const char* name) override {
        text += std::string("\n[") + name + "]\n";
        return true;
    }
    // Reports success without fail, so write_connection_section is not seen here with a writer
    // that refuses a key.
    bool write_key(const char* key, const char* value) override {
        text += std::string(key) + " = " + value + "\n";
        return true;
    }
    // Grows with each call and is not cleared, so a second section written to the same object
    // would follow the first. section_of takes a new writer for that reason.
    std::string text;
};

// Zeroing comes first because the defaults leave some parameters and strings as they were, and
// because same() compares raw bytes. Without it two default records could differ in fields nobody
// set.
ConnectionParams defaults() {
    ConnectionParams r;
    std::memset(&r, 0, sizeof r);
    set_default_session_params(&r);
    return r;
}

// Takes the record by value, since the writer may correct the record it is given, as with the flow
// control of a tandem terminal. The caller's copy stays as it was and can serve as the expected
// result.
std::string section_of(ConnectionParams r) {
    TextIni ini;
    EXPECT_TRUE(write_connection_section(&ini, &r));
    return ini.text;
}

// The record a section gives when read into a record with the defaults.
ConnectionParams read_back(const std::string& text) {
    // Keys missing from the text keep these values, so a section may leave out what equals a
    // default and still read back whole.
    ConnectionParams r = defaults();
    session_params_from_ini_text(&r, text.c_str());
    return r;
}

// Stricter than comparing values: padding and the bytes behind a string's terminator count too. It
// works because records start zeroed, and it needs a string setter that leaves nothing of a longer
// old value behind the new one.
bool same(const ConnectionParams& a, const ConnectionParams& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Names the fields in which two records differ.
std::string differences(const ConnectionParams& a, const ConnectionParams& b) {
    // An empty result although same() said no means that the records differ outside the two
    // tables, or in bytes behind a string's end.
    std::string out;
    for (int i = 0; i < CONNECTION_PARAM_COUNT; ++i)
        if (a.params[i] != b.params[i])
            out += "param " + std::to_string(i) + ": " + std::to_string(a.params[i]) + " vs " +
                   std::to_string(b.params[i]) + "\n";
    // String codes are consecutive characters, so the loop can count through them and print the
    // code as a letter. A code without a field reads as "" in both records and adds nothing.
    for (int code = CS_ENTRY_NAME; code <= CS_SSH_EXTRA; ++code)
        if (std::strcmp(get_session_string(&a, code), get_session_string(&b, code)) != 0)
            out += std::string("string ") + char(code) + ": " + get_session_string(&a, code) +
                   " vs " + get_session_string(&b, code) + "\n";
    return out;
}

using ConnectionParamsTest = MelvoroTest;

TEST_F(ConnectionParamsTest, DefaultsOfBothTables) {
    ConnectionParams r;
    // With zeroes in the record, a parameter the defaults skip would look like one they set to 0.
    // The fill makes a skipped one show up as 0x5A5A5A5A.
    std::memset(&r, 0x5A, sizeof r);
    // The strings need real values, as the fill leaves them without a terminator. After the
    // defaults have run, "kept" marks the strings they did not touch.
    for (int code = CS_ENTRY_NAME; code <= CS_SSH_EXTRA; ++code)
        set_session_string(&r, code, "kept");
    set_default_session_params(&r);

    const int k = 0x5A5A5A5A;  // "not set": the value stays
    // Ten parameters to a row, in index order: the 23 in slot 7 is the telnet port. Slots 5, 14,
    // 15 and 35 to 39 are the ones the defaults leave alone, so a caller with an uninitialised
    // record would find garbage there.
    const int expected[CONNECTION_PARAM_COUNT] = {
        1, 9600, 0, 0, 1, k, 0, 23, 513, 0,  // 0-9
        0, 1,    0, 0, k, k, 1, 0,  2,   1,  // 10-19
        0, 0,    1, 0, 0, 0, 0, 0,  1,   1,  // 20-29
        1, 0,    0, 0, 0, k, k, k,  k,   k,  // 30-39
    };
    for (int i = 0; i < CONNECTION_PARAM_COUNT; ++i)
        EXPECT_EQ(r.params[i], expected[i]) << "parameter " << i;

    // Five strings survive: real host name, user name, server name, backup server and the extra
    // ssh text. Note that the password is emptied while the user name stays.
    struct StringCase {
        int code;
        const char* value;
    } strings[] = {
        {CS_ENTRY_NAME, ""},          {CS_HOST_NAME, ""},          {CS_REAL_HOST_NAME, "kept"},
        {CS_NODE_NAME, ""},           {CS_SERVICE_NAME, ""},       {CS_USER_NAME, "kept"},
        {CS_PASSWORD, ""},            {CS_SERVER_NAME, "kept"},    {CS_BACKUP_SERVER, "kept"},
        {CS_PHONE_NUMBER, ""},        {CS_LOGIN_COMMAND_FILE, ""}, {CS_TERMINAL_SETUP_FILE, ""},
        {CS_LU_NAME, ""},             {CS_LU_ALIAS, ""},           {CS_DEVICE_NAME, ""},
        {CS_SERIAL_DEVICE_NAME, ""},  {CS_MESSAGE_QUEUE, "QSYSOPR"}, {CS_MESSAGE_LIBRARY, "*LIBL"},
        {CS_TERMINAL_ID, ""},         {CS_SSH_USERNAME, ""},       {CS_SSH_KEY_FILE, ""},
        {CS_SSH_EXTRA, "kept"},
    };
    for (const StringCase& c : strings)
        EXPECT_STREQ(get_session_string(&r, c.code), c.value) << "code " << char(c.code);
}

TEST_F(ConnectionParamsTest, AccessorsKeepToTheirFields) {
    ConnectionParams r = defaults();
    ConnectionParams before = r;
    // One step below and one step above the valid indexes. Such a write is dropped and such a read
    // gives 0, so callers get no sign of a wrong index.
    set_session_param(&r, -1, 5);
    set_session_param(&r, CONNECTION_PARAM_COUNT, 5);
    EXPECT_TRUE(same(r, before));
    EXPECT_EQ(get_session_param(&r, CONNECTION_PARAM_COUNT), 0);

    // Codes without a field (the Kerberos keywords, anything else) store nothing and read "".
    for (int code : {int(CS_KERB_USER_ID), int(CS_KERB_NAME), int(CS_KERB_REALM), int('('),
                     int('B'), 0}) {
        // A result of 0 means that the code has no field. For a code with one, the result is the
        // size limit of the field, whatever the length of the value.
        EXPECT_EQ(set_session_string(&r, code, "x"), 0);
        EXPECT_STREQ(get_session_string(&r, code), "");
    }
    EXPECT_TRUE(same(r, before));

    // A long value is cut to the field, between characters.
    const char* six_e_acute = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    // Six two-byte characters are 12 bytes and the field takes 10, so five of them fit exactly.
    EXPECT_EQ(set_session_string(&r, CS_DEVICE_NAME, six_e_acute), CONN_DEVICE_MAX);
    EXPECT_STREQ(r.device_name, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // Nine plain bytes leave room for one more, but the last character needs three. It is dropped
    // whole and 9 bytes are stored, yet the result is still the limit of 10.
    EXPECT_EQ(set_session_string(&r, CS_MESSAGE_QUEUE, "Q23456789\xE2\x82\xAC"), CONN_DEVICE_MAX);
    EXPECT_STREQ(r.message_queue, "Q23456789");
    // The library still has its default, so the overlong queue name did not run into it.
    EXPECT_STREQ(r.message_library, "*LIBL");
    set_session_string_qs(&r, CS_HOST_NAME, QString::fromUtf8("h\xC3\xB6st"));
    EXPECT_STREQ(r.host_name, "h\xC3\xB6st");
    // Room for three bytes and the terminator: "h" and the two-byte letter fill it exactly, and
    // "st" is lost. A buffer one byte smaller could not take the letter at all.
    char small[4];
    copy_session_string(&r, CS_HOST_NAME, small, sizeof small);
    EXPECT_STREQ(small, "h\xC3\xB6");

    update_session_param_bool(&r, CP_BINARY_MODE, true);
    EXPECT_EQ(r.params[CP_BINARY_MODE], 1);
    // Any value but 0 counts as on, so setting "true" on a 3 must not turn it into 1. The update
    // stores something only where on and off change places.
    r.params[CP_BINARY_MODE] = 3;
    update_session_param_bool(&r, CP_BINARY_MODE, true);
    EXPECT_EQ(r.params[CP_BINARY_MODE], 3);
    update_session_param_bool(&r, CP_BINARY_MODE, false);
    EXPECT_EQ(r.params[CP_BINARY_MODE], 0);
}

// Its address is passed off as a Session pointer in the test below. That works as long as the
// calls reach the record through the lookup hook and use nothing else of the session.
ConnectionParams session_record;

TEST_F(ConnectionParamsTest, SessionFormsUseTheSessionRecordAndNullIsNeutral) {
    // The "session" here is only a record: nothing else of a session may be touched.
    hook::session_reset_device_negotiation.override_with([](Session*) {});
    // A session whose record cannot be found reads as null.
    hook::session_connection_params.override_with([](Session*) -> ConnectionParams* {
        return nullptr;
    });
    Session* session = reinterpret_cast<Session*>(&session_record);
    std::memset(&session_record, 0, sizeof session_record);
    // Both rounds must end alike: a null session, and a session for which the lookup gives null.
    // Reads give 0 or "", a parameter therefore counts as off, and writes do nothing.
    for (Session* s : {static_cast<Session*>(nullptr), session}) {
        EXPECT_EQ(get_session_param(s, CP_COMM_TYPE), 0);
        EXPECT_FALSE(is_session_param_on(s, CP_COMM_TYPE));
        EXPECT_TRUE(is_session_param_off(s, CP_COMM_TYPE));
        EXPECT_STREQ(get_session_string(s, CS_HOST_NAME), "");
        EXPECT_EQ(set_session_string(s, CS_HOST_NAME, "h"), 0);
        set_session_param_on(s, CP_BINARY_MODE);
        set_default_session_params(s);
    }
    // The record is still zeroed and the device negotiation was not reset, so filling in the
    // defaults stopped as soon as no record was found.
    EXPECT_EQ(session_record.params[CP_COMM_TYPE], 0);
    EXPECT_EQ(hook_call_count("session_reset_device_negotiation"), 0);

    hook::session_connection_params.override_with(
        [](Session* s) { return reinterpret_cast<ConnectionParams*>(s); });
    // Now that the lookup succeeds, the same call fills the record and resets the device
    // negotiation exactly once. The hook installed at the top replaces the real reset, but its
    // calls are still counted.
    set_default_session_params(session);
    EXPECT_EQ(get_session_param(session, CP_TELNET_PORT), 23);
    EXPECT_EQ(hook_call_count("session_reset_device_negotiation"), 1);
    EXPECT_EQ(set_session_string(session, CS_HOST_NAME, "host"), CONN_HOST_MAX);
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "host");
    // This form expects a header and takes the entry name from it.
    session_params_from_ini_text(session, "[saved]\ncomm-type = rlogin\n");
    EXPECT_STREQ(session_record.entry_name, "saved");
    EXPECT_EQ(get_session_param(session, CP_COMM_TYPE), COMM_RLOGIN);
    // This form takes bare key lines. With no header there is no name, and the "saved" left by the
    // call before must be cleared.
    session_params_from_text(session, "telnet-port = 2323\n");
    EXPECT_STREQ(session_record.entry_name, "");
    EXPECT_EQ(get_session_param(session, CP_TELNET_PORT), 2323);
}

TEST_F(ConnectionParamsTest, KeywordTableHoldsEveryConnectionKeyword) {
    int count = 0;
    // A null name ends the table. A code is either a parameter index or a string code, and the two
    // ranges must stay apart for a keyword to reach the right kind of field. The string range
    // starts at the host name because the entry name comes from the section header, not from a
    // key.
    for (const ParamTable<char>* e = connection_keyword_table; e->name; ++e) {
        ++count;
        EXPECT_TRUE((e->code >= 0 && e->code < CONNECTION_PARAM_COUNT) ||
                    (e->code >= CS_HOST_NAME && e->code <= CS_KERB_REALM))
            << e->name;
    }
    // A fixed total, so adding or removing a keyword has to be matched here.
    EXPECT_EQ(count, 68);
    int types = 0;
    for (const ParamTable<char>* e = terminal_type_table; e->name; ++e)
        ++types;
    EXPECT_EQ(types, 36);
}

// A record of type t with every key its section writes set away from the defaults.
ConnectionParams record_of_type(int type) {
    // Fields that the section of this type does not carry must stay at their defaults. Setting one
    // would make the round trip fail, since the writer leaves it out and the reader puts the
    // default back.
    ConnectionParams r = defaults();
    set_session_string(&r, CS_ENTRY_NAME, "Entry name");
    r.params[CP_COMM_TYPE] = type;
    set_session_string(&r, CS_LOGIN_COMMAND_FILE, "/home/u/login.msl");
    set_session_string(&r, CS_TERMINAL_SETUP_FILE, "setups/x.mvs");
    switch (type) {
        case COMM_TELNET:
            set_session_string(&r, CS_HOST_NAME, "host.example.com");
            r.params[CP_TELNET_PORT] = 2323;
            set_session_string(&r, CS_TERMINAL_ID, "vt220");
            r.params[CP_TERMINAL_TYPE] = TERMINAL_TYPE_TANDEM;
            r.params[CP_TERMINAL_MODEL] = 4;
            set_session_string(&r, CS_SERVICE_NAME, "tacl");
            r.params[CP_SET_WINDOW_SIZE] = 0;
            r.params[CP_SECURITY_TYPE] = SECURITY_SSH;
            r.params[CP_SSH_SHOW_INFO] = 1;
            r.params[CP_SSH_SHOW_LOGIN_DIALOG] = 1;
            r.params[CP_SSH_CIPHER] = 3;
            r.params[CP_SSH_ENABLE_COMPRESSION] = 1;
            r.params[CP_SSH_ENABLE_X11] = 1;
            r.params[CP_SSH_ATTEMPT_TIS] = 1;
            r.params[CP_SSH_ALLOW_AGENT] = 1;
            r.params[CP_SSH_KEYBOARD_INTERACTIVE] = 1;
            set_session_string(&r, CS_SSH_KEY_FILE, "/home/u/.ssh/id_ed25519");
            set_session_string(&r, CS_SSH_USERNAME, "alice");
            r.params[CP_KEEP_ALIVE_TIMEOUT] = 30;
            r.params[CP_BINARY_MODE] = 1;
            r.params[CP_CHECK_PARITY] = 1;
            break;
        case COMM_COM:
            r.params[CP_BAUD_RATE] = 19200;
            r.params[CP_PARITY] = 6;
            r.params[CP_STOP_BITS] = 1;
            r.params[CP_FLOW_CONTROL] = 2;
            set_session_string(&r, CS_SERIAL_DEVICE_NAME, "/dev/ttyUSB0");
            set_session_string(&r, CS_PHONE_NUMBER, "555 0100");
            r.params[CP_TERMINAL_TYPE] = 14;
            r.params[CP_TERMINAL_MODEL] = 2;
            break;
        case COMM_NSVT:
            set_session_string(&r, CS_HOST_NAME, "hp3000");
            set_session_string(&r, CS_SERVICE_NAME, "nsvt service");
            // Both numbers are looked up in name tables: type 30 is written as "hp 700/96", and
            // model 0 of that type as "hp 700/92".
            r.params[CP_TERMINAL_TYPE] = 30;
            r.params[CP_TERMINAL_MODEL] = 0;
            break;
        case COMM_RLOGIN:
            set_session_string(&r, CS_HOST_NAME, "unix.example.com");
            set_session_string(&r, CS_USER_NAME, "bob");
            r.params[CP_RLOGIN_PORT] = 1513;
            set_session_string(&r, CS_TERMINAL_ID, "xterm");
            r.params[CP_SET_WINDOW_SIZE] = 0;
            r.params[CP_TERMINAL_TYPE] = 35;
            r.params[CP_TERMINAL_MODEL] = 9;
            break;
        case COMM_TN3270:
            set_session_string(&r, CS_HOST_NAME, "mainframe");
            r.params[CP_TELNET_PORT] = 992;
            r.params[CP_USE_TN3270E] = 0;
            r.params[CP_SECURITY_TYPE] = SECURITY_SSL;
            r.params[CP_SSL_TYPE] = 1;
            r.params[CP_KEEP_ALIVE_TIMEOUT] = 60;
            r.params[CP_R2L_SCREEN] = 1;
            set_session_string(&r, CS_LU_NAME, "LU0001");
            r.params[CP_TERMINAL_TYPE] = TERMINAL_TYPE_3270_PRINTER;
            r.params[CP_TERMINAL_MODEL] = 11;
            r.params[CP_LU_ASSOCIATED] = 1;
            break;
        case COMM_TN5250:
            set_session_string(&r, CS_HOST_NAME, "as400");
            // tn5250 has no port field of its own: it shares the telnet one, and the reader also
            // accepts the key tn5250-port for it.
            r.params[CP_TELNET_PORT] = 8023;
            set_session_string(&r, CS_DEVICE_NAME, "QPADEV01");
            set_session_string(&r, CS_MESSAGE_QUEUE, "MYQ");
            set_session_string(&r, CS_MESSAGE_LIBRARY, "MYLIB");
            r.params[CP_AUTO_SIGNON] = 1;
            set_session_string(&r, CS_USER_NAME, "QUSER");
            // The blank and the two-byte letter make the stored form carry more than plain letters
            // and digits.
            set_session_string(&r, CS_PASSWORD, "s3cret pass\xC3\xA9");
            r.params[CP_KEEP_ALIVE_TIMEOUT] = 15;
            r.params[CP_TERMINAL_TYPE] = 20;
            r.params[CP_TERMINAL_MODEL] = 10;
            break;
        default:
            break;
    }
    return r;
}

TEST_F(ConnectionParamsTest, EachTransportTypeReadsBackWhatItWrote) {
    // The trace names the type in a failure, and the message prints the section text with the
    // differing fields, as a byte comparison alone would not tell which key was lost.
    for (int type : {COMM_TELNET, COMM_COM, COMM_NSVT, COMM_RLOGIN, COMM_TN3270, COMM_TN5250}) {
        SCOPED_TRACE(type);
        ConnectionParams written = record_of_type(type);
        std::string text = section_of(written);
        ConnectionParams read = read_back(text);
        EXPECT_TRUE(same(read, written)) << text << differences(read, written);
    }
    // The section of each type carries the keys its connection needs, and only those.
    EXPECT_EQ(section_of(record_of_type(COMM_NSVT)),
              "\n[Entry name]\ncomm-type = nsvt\nhost-name = hp3000\nservice-name = nsvt service\n"
              "terminal-type = hp 700/96\nterminal-model = hp 700/92\n"
              "login-command-file = /home/u/login.msl\nterminal-setup-file = setups/x.mvs\n");
}

TEST_F(ConnectionParamsTest, SecurityVariantsReadBack) {
    struct Case {
        int type, security;
    } cases[] = {{COMM_TELNET, SECURITY_NONE}, {COMM_TELNET, SECURITY_SSL},
                 {COMM_TN3270, SECURITY_SSH},  {COMM_TN5250, SECURITY_SSL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.security);
        ConnectionParams r = record_of_type(c.type);
        // The ssh keys are written only when the security type is ssh. For the other kinds the ssh
        // fields go back to their defaults, or the values from record_of_type would be missing
        // after the read.
        if (c.security != SECURITY_SSH) {
            ConnectionParams d = defaults();
            for (int i = CP_SSH_TYPE; i <= CP_SSH_KEYBOARD_INTERACTIVE; ++i)
                r.params[i] = d.params[i];
            set_session_string(&r, CS_SSH_KEY_FILE, "");
            set_session_string(&r, CS_SSH_USERNAME, "");
        }
        // ssl-type is written only for ssl; elsewhere it keeps the default.
        r.params[CP_SECURITY_TYPE] = c.security;
        // The default ssl type is 2. Using 0 for ssl proves that the key was really written and
        // read, because a lost key would come back as 2.
        r.params[CP_SSL_TYPE] = c.security == SECURITY_SSL ? 0 : 2;
        ConnectionParams read = read_back(section_of(r));
        EXPECT_TRUE(same(read, r)) << differences(read, r);
    }
}

// One run of the section reader: the name appears in failures, the text is a body without its
// header, and the check looks at the record afterwards.
struct EdgeCase {
    const char* name;
    const char* text;  // a section body; the record starts with the defaults
    std::function<void(const ConnectionParams&)> check;
};

TEST_F(ConnectionParamsTest, SectionReaderEdgeCases) {
    const EdgeCase cases[] = {
        {"keys ignore letter case", "HOST-NAME = big\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.host_name, "big"); }},
        {"no blanks around =", "host-name=tight\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.host_name, "tight"); }},
        {"tabs around =", "  host-name\t=\ttabbed\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.host_name, "tabbed"); }},
        {"no = is ignored", "host-name value\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.host_name, ""); }},
        {"unknown key", "no-such-key = 1\nhost-name = h\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.host_name, "h"); }},
        {"gateway name", "comm-type = tn5250-gateway\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_COMM_TYPE], COMM_TN5250); }},
        {"nwsaa", "comm-type = NWSAA\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_COMM_TYPE], COMM_NWSAA_IPX); }},
        {"baud 3600", "baud-rate = 3600\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_BAUD_RATE], 4800); }},
        {"negated code", "comm-type = -9\nterminal-type = -40\n",
         [](const ConnectionParams& r) {
             // A minus sign marks a raw number in place of a name, so -9 is stored as 9. This is
             // the reading side of what the writer does for a value that has no name.
             EXPECT_EQ(r.params[CP_COMM_TYPE], 9);
             EXPECT_EQ(r.params[CP_TERMINAL_TYPE], 40);
         }},
        {"unknown name keeps the value", "comm-type = carrier-pigeon\nparity = 9/odd\n",
         [](const ConnectionParams& r) {
             // Neither text is in its table nor a negated number, so both parameters stay at their
             // defaults instead of becoming 0.
             EXPECT_EQ(r.params[CP_COMM_TYPE], COMM_TELNET);
             EXPECT_EQ(r.params[CP_PARITY], 0);
         }},
        {"port 0", "telnet-port = 0\nrlogin-port = x\n",
         [](const ConnectionParams& r) {
             // The parameter keeps a usable port when the text is not one. The refused text is
             // remembered separately, which the last test looks at.
             EXPECT_EQ(r.params[CP_TELNET_PORT], 23);
             EXPECT_EQ(r.params[CP_RLOGIN_PORT], 513);
         }},
        {"port beyond TCP", "tn5250-port = 70000\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_TELNET_PORT], 23); }},
        {"stop bits 3 ignored, 2 kept", "stop-bits = 3\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_STOP_BITS], 0); }},
        {"stop bits 2", "stop-bits = 2\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_STOP_BITS], 1); }},
        {"serial port 129 ignored", "port-number = 129\nsession-number = 5\n",
         [](const ConnectionParams& r) {
             // Both numbers are too high and are ignored. The serial port therefore still has the
             // 0x11 that the loop below put there, not a default.
             EXPECT_EQ(r.params[CP_PORT_NUMBER], 0x11);
             EXPECT_EQ(r.params[CP_SESSION_NUMBER], 0);
         }},
        {"serial port 1", "port-number = 1\nsession-number = 4\n",
         [](const ConnectionParams& r) {
             // The text counts from 1 and the record from 0, so port 1 is stored as 0 and session
             // 4 as 3.
             EXPECT_EQ(r.params[CP_PORT_NUMBER], 0);
             EXPECT_EQ(r.params[CP_SESSION_NUMBER], 3);
         }},
        {"ssh keeps ssh", "security-type = ssh\nenable-ssl = true\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_SECURITY_TYPE], SECURITY_SSH); }},
        {"enable-ssl on", "enable-ssl = on\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_SECURITY_TYPE], SECURITY_SSL); }},
        {"enable-ssl off", "enable-ssl = off\nenable-ssh = 0\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_SECURITY_TYPE], SECURITY_NONE); }},
        {"enable-ssh", "enable-ssh = yes please\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_SECURITY_TYPE], SECURITY_SSH); }},
        {"model before type", "terminal-model = 3279-2-e (24x80)\nterminal-type = 3270 display\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_TERMINAL_MODEL], 8); }},
        {"model missing from its table", "terminal-type = dg\nterminal-model = vt100\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_TERMINAL_MODEL], -1); }},
        {"binary-mode reset first", "binary-mode = false\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_BINARY_MODE], 0); }},
        {"reader resets", "\n",
         [](const ConnectionParams& r) {
             // The section holds no key at all, yet these five lose the values set by the loop
             // below. The reader resets them itself before it looks at any line.
             EXPECT_EQ(r.params[CP_BINARY_MODE], 0);
             EXPECT_EQ(r.params[CP_CHECK_PARITY], 0);
             EXPECT_EQ(r.params[CP_KEEP_ALIVE_TIMEOUT], 0);
             EXPECT_EQ(r.params[CP_SSH_CIPHER], 1);
             EXPECT_EQ(r.params[CP_SET_WINDOW_SIZE], 1);
         }},
        {"ssh cipher fallbacks", "ssh-cipher = rot13\nssh-type = -0\n",
         [](const ConnectionParams& r) {
             // An unknown cipher gives 1, not the 3 the record had before the read. The negated 0
             // does not end up as type 0 either: the type is 1.
             EXPECT_EQ(r.params[CP_SSH_CIPHER], 1);
             EXPECT_EQ(r.params[CP_SSH_TYPE], 1);
         }},
        {"keep-alive negative", "keep-alive-timeout = -5\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_KEEP_ALIVE_TIMEOUT], 0); }},
        {"trailing spaces dropped, tab kept", "host-name = spaced   \nuser-name = tabbed\t\n",
         [](const ConnectionParams& r) {
             // Only blanks are trimmed at the end of a value. A tab there belongs to it, although
             // tabs around the equals sign are skipped.
             EXPECT_STREQ(r.host_name, "spaced");
             EXPECT_STREQ(r.user_name, "tabbed\t");
         }},
        {"CR LF and CR line ends", "host-name = a\r\nuser-name = b\rnode-name = c",
         [](const ConnectionParams& r) {
             // Three ways to end a line in one text, and a last line with no ending, which must
             // still be read.
             EXPECT_STREQ(r.host_name, "a");
             EXPECT_STREQ(r.user_name, "b");
             EXPECT_STREQ(r.node_name, "c");
         }},
        {"long value cut to the field", "device-name = ABCDEFGHIJKLMNOP\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.device_name, "ABCDEFGHIJ"); }},
        {"kerberos keys ignored", "kerb-type = kerb4\nkerb-name = k\nkerb-userId = u\n",
         [](const ConnectionParams& r) { EXPECT_EQ(r.params[CP_KERB_TYPE], 1); }},
        {"section ends at the next one", "host-name = first\n  [next]\nhost-name = second\n",
         [](const ConnectionParams& r) { EXPECT_STREQ(r.host_name, "first"); }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Six parameters are moved off their defaults before the read. Five of them show that the
        // reader resets them, since otherwise a default could not be told from a reset. The sixth,
        // the serial port, is not reset and shows that a refused value changes nothing.
        ConnectionParams r = defaults();
        r.params[CP_BINARY_MODE] = 1;
        r.params[CP_CHECK_PARITY] = 1;
        r.params[CP_KEEP_ALIVE_TIMEOUT] = 9;
        r.params[CP_SSH_CIPHER] = 3;
        r.params[CP_SET_WINDOW_SIZE] = 0;
        r.params[CP_PORT_NUMBER] = 0x11;
        // The reader wants a writable buffer, so the literal is copied into a string that lives
        // until the checks on the returned pointer are done.
        std::string text = c.text;
        char* next = read_connection_section(&text[0], &r);
        c.check(r);
        if (std::strstr(c.text, "[next]")) {
            ASSERT_NE(next, nullptr);
            // Searching backwards from position 0 is a "starts with" test. The result points at
            // the bracket itself, past the blanks that indent the header; null means that the text
            // ended without another section.
            EXPECT_EQ(std::string(next).rfind("[next]\n", 0), 0u);
        } else {
            EXPECT_EQ(next, nullptr);
        }
    }
}

TEST_F(ConnectionParamsTest, SectionWriterEdgeCases) {
    ConnectionParams r = defaults();
    r.params[CP_COMM_TYPE] = COMM_TN5250;
    // The port is still 23 and automatic signon was never turned on, so neither key is written.
    // Reading over the defaults restores both.
    std::string text = section_of(r);
    EXPECT_NE(text.find("comm-type = tn5250\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("telnet-port"), std::string::npos) << text;
    EXPECT_EQ(text.find("auto-signon"), std::string::npos) << text;

    r.params[CP_COMM_TYPE] = COMM_NWSAA_IPX;
    EXPECT_NE(section_of(r).find("comm-type = nwsaa-ipx\n"), std::string::npos);

    // A value missing from its table is written negated and reads back as that value.
    r.params[CP_COMM_TYPE] = 9;
    text = section_of(r);
    // Type 9 has no name, so it is written as -9 and no connection keys follow. The empty entry
    // name becomes a single blank between the brackets and reads back as empty.
    EXPECT_EQ(text, "\n[ ]\ncomm-type = -9\n");
    EXPECT_EQ(read_back(text).params[CP_COMM_TYPE], 9);
    EXPECT_STREQ(read_back(text).entry_name, "");

    r = defaults();
    r.params[CP_COMM_TYPE] = COMM_COM;
    r.params[CP_BAUD_RATE] = 4800;
    // Stored as 1 but written as "2": the text gives the number of stop bits, the record a code.
    r.params[CP_STOP_BITS] = 1;
    r.params[CP_TERMINAL_TYPE] = TERMINAL_TYPE_TANDEM;
    r.params[CP_FLOW_CONTROL] = 2;
    text = section_of(r);
    EXPECT_NE(text.find("baud-rate = 4800\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stop-bits = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("flow-control = none\n"), std::string::npos) << text;
    // section_of hides what the writer does to its argument, so this copy is passed directly. For
    // a tandem terminal on a serial line, flow control 2 is not just written as none but set to 0
    // in the record. The first call also shows that a null writer is accepted.
    ConnectionParams tandem = r;
    write_connection_section(nullptr, &tandem);
    TextIni ini;
    write_connection_section(&ini, &tandem);
    EXPECT_EQ(tandem.params[CP_FLOW_CONTROL], 0);

    // A lat section keeps its service name, password and terminal keys; the host is not written.
    r = defaults();
    r.params[CP_COMM_TYPE] = COMM_LAT;
    set_session_string(&r, CS_SERVICE_NAME, "LATSVC");
    set_session_string(&r, CS_PASSWORD, "latpw");
    set_session_string(&r, CS_HOST_NAME, "not written");
    r.params[CP_TERMINAL_TYPE] = 5;
    r.params[CP_TERMINAL_MODEL] = 4;
    text = section_of(r);
    ConnectionParams lat = read_back(text);
    EXPECT_STREQ(lat.service_name, "LATSVC");
    EXPECT_STREQ(lat.password, "latpw");
    EXPECT_STREQ(lat.host_name, "");
    EXPECT_EQ(lat.params[CP_TERMINAL_TYPE], 5);
    EXPECT_EQ(lat.params[CP_TERMINAL_MODEL], 4);
    EXPECT_EQ(text.find("latpw"), std::string::npos) << "a password in clear: " << text;

    // Line ends inside values cannot start lines of their own.
    r = defaults();
    // Written as it stands, the tail would be read as a new header, and the tail of the host as a
    // password key with a valid empty value. Neither appears in the text, so a value ends at its
    // first line end.
    set_session_string(&r, CS_ENTRY_NAME, "name\n[evil]");
    set_session_string(&r, CS_HOST_NAME, "host\r\npassword = Zy");
    text = section_of(r);
    EXPECT_EQ(text.find("evil"), std::string::npos) << text;
    EXPECT_EQ(text.find("password"), std::string::npos) << text;
}

// ---- Passwords.

TEST_F(ConnectionParamsTest, ScrambledPasswordsReadBack) {
    for (const char* clear : {"", "a", "abc", "correct horse battery staple", "p\xC3\xA4ss"}) {
        SCOPED_TRACE(clear);
        char scrambled[64];
        ASSERT_TRUE(scramble_password(clear, scrambled, sizeof scrambled));
        size_t n = std::strlen(clear);
        // The form is a Z, one character for each byte of the password, and a y, so "abc" takes 5
        // characters. Bytes count, not letters: the last password has four letters but five bytes
        // and takes 7.
        EXPECT_EQ(std::strlen(scrambled), n + 2);
        EXPECT_EQ(scrambled[0], 'Z');
        EXPECT_EQ(scrambled[n + 1], 'y');
        char back[64] = "stale";
        ASSERT_TRUE(unscramble_password(scrambled, back, sizeof back));
        EXPECT_STREQ(back, clear);
    }
    char out[16] = "stale";
    ASSERT_TRUE(scramble_password("", out, sizeof out));
    EXPECT_STREQ(out, "Zy");
    // Sixteen characters need 16 + 2 and a terminator, 19 bytes in a buffer of 16. The call fails
    // and empties the buffer, so no partial password is left in it.
    EXPECT_FALSE(scramble_password("0123456789abcdef", out, sizeof out));
    EXPECT_STREQ(out, "");

    // A lone Z or H counts as an empty password, even without the closing y. "H0" and "HXY" are
    // refused, as is text with neither mark, and a refusal leaves the buffer alone, unlike a
    // failed scramble.
    struct Case {
        const char* stored;
        bool read;
        const char* clear;
    } cases[] = {
        {"Zy", true, ""}, {"Z", true, ""}, {"plain", false, "stale"}, {"", false, "stale"},
        {"H0", false, "stale"}, {"HXY", false, "stale"}, {"H", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        char buffer[16] = "stale";
        EXPECT_EQ(unscramble_password(c.stored, buffer, sizeof buffer), c.read);
        EXPECT_STREQ(buffer, c.clear);
    }
}

TEST_F(ConnectionParamsTest, StoredPasswordsAreSafeInAKeyLine) {
    // Every stored form is printable ASCII without line ends, and reads back.
    int hex_forms = 0;
    for (int i = 0; i < 200; ++i) {
        // The number varies the bytes, and two of three passwords end in a two-byte letter: 0
        // gives "pw0 x", while 1 gives "pw7919" and the letter.
        std::string clear = "pw" + std::to_string(i * 7919) + (i % 3 ? "\xC3\xA9" : " x");
        // Sized for the longer stored form: two characters for each byte of the password, with
        // room for the mark and the terminator.
        char stored[2 * CONN_PASSWORD_MAX + 4];
        ASSERT_TRUE(stored_password_value(clear.c_str(), stored, sizeof stored));
        for (const char* p = stored; *p; ++p)
            ASSERT_TRUE(*p >= 0x20 && *p <= 0x7E) << clear;
        hex_forms += stored[0] == PASSWORD_HEX_MARK;
        EXPECT_EQ(stored[0] == 'Z' || stored[0] == PASSWORD_HEX_MARK, true);
        char back[CONN_PASSWORD_MAX + 1];
        ASSERT_TRUE(unscramble_password(stored, back, sizeof back));
        EXPECT_EQ(back, clear);
    }
    // Without at least one password in the hex form, the loop would have tested the Z form alone.
    EXPECT_GT(hex_forms, 0);

    // The password of a section reads back through the section reader.
    ConnectionParams r = record_of_type(COMM_TN5250);
    std::string text = section_of(r);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_STREQ(read_back(text).password, r.password);
    // A value in neither stored form leaves the password as it was.
    ConnectionParams kept = defaults();
    set_session_string(&kept, CS_PASSWORD, "before");
    // The text starts with neither mark, so it cannot be decoded, and the reader keeps the old
    // password rather than taking the text as it is.
    std::string line = "password = clear text\n";
    read_connection_section(&line[0], &kept);
    EXPECT_STREQ(kept.password, "before");
}

TEST_F(ConnectionParamsTest, UnusablePortIsKeptForTheConnectToRefuseAndWrittenBackAsRead) {
    // Separates the two results of a read: the port that ends up in the parameter, and the refused
    // text that connection_bad_port gives back.
    struct Case {
        const char* type;
        const char* key;
        int index;
        const char* value;
        const char* bad;  // null: the port is usable
        int stored;
    };
    // 65535 is the highest usable port and 65536 the first refused. An empty value counts as no
    // port given, so it leaves the default without a complaint.
    const Case cases[] = {
        {"telnet", "telnet-port", CP_TELNET_PORT, "0", "0", 23},
        {"telnet", "telnet-port", CP_TELNET_PORT, "-1", "-1", 23},
        {"tn3270", "telnet-port", CP_TELNET_PORT, "99999", "99999", 23},
        {"tn5250", "tn5250-port", CP_TELNET_PORT, "abc", "abc", 23},
        {"rlogin", "rlogin-port", CP_RLOGIN_PORT, "65536", "65536", 513},
        {"telnet", "telnet-port", CP_TELNET_PORT, "65535", nullptr, 65535},
        {"telnet", "telnet-port", CP_TELNET_PORT, "", nullptr, 23},
        // A type that connects through the other port is not held up by this one.
        {"rlogin", "telnet-port", CP_TELNET_PORT, "0", nullptr, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.key + " = " + c.value);
        ConnectionParams r = defaults();
        std::string text = std::string("comm-type = ") + c.type + "\nhost-name = h\n" + c.key +
                           " = " + c.value + "\n";
        read_connection_section(&text[0], &r);
        // A refused port does not reach the parameter, which shows the default. Code that looks at
        // the parameter alone would miss the refusal and has to ask connection_bad_port.
        EXPECT_EQ(r.params[c.index], c.stored);
        if (!c.bad) {
            EXPECT_EQ(connection_bad_port(&r), nullptr);
            continue;
        }
        ASSERT_NE(connection_bad_port(&r), nullptr);
        EXPECT_STREQ(connection_bad_port(&r), c.bad);
        // The writer uses telnet-port for tn5250 too, so "tn5250-port = abc" comes back as
        // "telnet-port = abc". Writing the default here would silently replace what the user had
        // in the file.
        EXPECT_NE(section_of(r).find(std::string(c.key == std::string("tn5250-port")
                                                     ? "telnet-port"
                                                     : c.key) +
                                     " = " + c.value + "\n"),
                  std::string::npos)
            << "written back as it was read: " << section_of(r);
        // A section read again starts afresh; a port set by the user replaces the bad one.
        ConnectionParams again = r;
        std::string good = std::string("comm-type = ") + c.type + "\n";
        read_connection_section(&good[0], &again);
        EXPECT_EQ(connection_bad_port(&again), nullptr);
        // Setting the port through the accessor also drops the remembered text. Assigning to the
        // params array directly would not go through that step.
        set_session_param(&r, c.index, 2323);
        EXPECT_EQ(connection_bad_port(&r), nullptr);
    }
}

}  // namespace
