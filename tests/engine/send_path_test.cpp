/*
 * Checks the way out from the terminal: which bytes reach the host, which are shown locally, and
 * how they are rewritten before sending. A test sets modes, sends bytes, then compares what the
 * fake host collected with what the screen shows. Answerback messages take the same route after
 * their placeholders and escapes are expanded. The collected bytes accumulate, so tests that loop
 * over cases clear them each time.
 */
#include "engine/send_path.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/answerback.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "road_fixture.h"
#include "settings/settings_store.h"

namespace {

// A second echo mode, separate from TM_LOCAL_ECHO; either one is enough to show sent bytes.
constexpr int mode_hp_echo = 199;

class SendTest : public RoadTest {
protected:
    // Takes the length from the string and not from a terminator, so a zero byte would be sent as
    // well.
    static void send(const std::string& bytes, bool raw = false) {
        term_send(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                  raw);
    }
};

TEST_F(SendTest, OnlineStateAndLocalEchoDecideWhereBytesGo) {
    struct Case {
        const char* what;
        bool online;
        int echo_mode;  // 0 none, else the mode switched on
        std::string sent;
        std::string shown;
    };
    const Case cases[] = {
        {"offline: shown, nothing sent", false, 0, "", "a"},
        {"offline with local echo: the same", false, TM_LOCAL_ECHO, "", "a"},
        {"online: sent, not shown", true, 0, "a", ""},
        {"online with local echo: sent and shown", true, TM_LOCAL_ECHO, "a", "a"},
        {"online with the HP echo: sent and shown", true, mode_hp_echo, "a", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        erase_buffer();
        move_cursor(1, 1);
        host.sent.clear();
        store_term_mode_flag(TM_TERMINAL_ONLINE, c.online);
        // Both echo modes are cleared first, so a case sees only the one it names. Offline, the
        // byte must appear once even with local echo on, not twice.
        store_term_mode_off(TM_LOCAL_ECHO);
        store_term_mode_off(mode_hp_echo);
        if (c.echo_mode)
            store_term_mode_on(c.echo_mode);
        send("a");
        EXPECT_EQ(host.sent, c.sent);
        EXPECT_EQ(row(1), c.shown);
    }
}

TEST_F(SendTest, EchoRunsTheBytesThroughTheInterpreter) {
    store_term_mode_on(TM_LOCAL_ECHO);
    // The echoed carriage return and line feed act as controls, which puts "cd" at the start of
    // row 2 while the host gets the bytes unchanged.
    send("ab\r\ncd");
    EXPECT_EQ(host.sent, "ab\r\ncd");
    EXPECT_EQ(row(1), "ab");
    EXPECT_EQ(row(2), "cd");
}

TEST_F(SendTest, NoEchoFormSendsOnlyWhileOnlineAndKeepsTheEchoModes) {
    store_term_mode_on(TM_LOCAL_ECHO);
    const uint8_t a = 'a';
    term_send_no_echo(&a, 1, true);
    EXPECT_EQ(host.sent, "a");
    EXPECT_EQ(row(1), "");
    EXPECT_TRUE(is_term_mode_on(TM_LOCAL_ECHO));
    // Offline, this form drops the byte altogether, whereas term_send would show it. The collected
    // text still holds the "a" from the first call.
    store_term_mode_off(TM_TERMINAL_ONLINE);
    term_send_no_echo(&a, 1, true);
    EXPECT_EQ(host.sent, "a");
    EXPECT_EQ(row(1), "");
}

TEST_F(SendTest, C1ControlsTakeTheSevenBitFormInSevenBitModes) {
    struct Case {
        const char* what;
        int cls;
        bool vt100_mode;
        bool raw;
        std::string sent;
    };
    // The seven-bit form is ESC followed by the byte minus 0x40: 0x9b becomes ESC [ and 0x84
    // becomes ESC D. A raw send skips this step.
    const Case cases[] = {
        {"class 2", class_vt220_7bit, false, false, "\x1b[A\x1b" "D"},
        {"class 3", class_vt220_8bit, false, false, "\x9b" "A\x84"},
        {"class 3 in VT100 mode", class_vt220_8bit, true, false, "\x1b[A\x1b" "D"},
        {"class 2, raw", class_vt220_7bit, false, true, "\x9b" "A\x84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.sent.clear();
        use_class(c.cls);
        store_term_mode_flag(TM_VT100_COMPATIBLE, c.vt100_mode);
        // The literal is split because a hex escape would otherwise swallow the "A" as another
        // digit.
        send("\x9b" "A\x84", c.raw);
        EXPECT_EQ(host.sent, c.sent);
    }
}

TEST_F(SendTest, Utf8DataIsEncodedOnTheWayOut) {
    store_term_mode_on(TM_EIGHT_BIT_DATA);
    setup_code_tables();
    convert_object()->utf8_data = true;
    // The byte is looked up through the conversion tables, so the test need not assume its host
    // code. It must be at least 0x80, since a lower byte would encode as itself and prove nothing.
    const int e_acute = internal_to_host_byte(convert_object(), unicode_to_internal(0xE9));
    ASSERT_GE(e_acute, 0x80);
    // Raw keeps 0x9b from being turned into its seven-bit form, leaving UTF-8 encoding as the only
    // change: U+00E9 gives C3 A9 and 0x9b gives C2 9B.
    send(std::string("a") + static_cast<char>(e_acute) + "\x9b", true);
    EXPECT_EQ(host.sent, "a\xC3\xA9\xC2\x9B");
}

TEST_F(SendTest, SelfAnsweringEchoIsBounded) {
    // A parser that answers every byte it receives: with local echo each answer is received
    // again.
    hook::ansi_host_char.override_with([](int b) { term_send_char(b); });
    store_term_mode_on(TM_LOCAL_ECHO);
    send("\x05");
    // At least the first byte and one answer must go out; the upper limit shows that the send,
    // echo and answer loop stops by itself.
    EXPECT_GE(host.sent.size(), 2u);
    EXPECT_LE(host.sent.size(), 16u);
}

TEST_F(SendTest, AnswerbackIsExpandedByItsOwnRulesOnly) {
    struct Case {
        const char* what;
        const char* message;
        std::string sent;
    };
    // A numeric or %c placeholder uses up the next address byte, whatever its format: "%i %u %X
    // %o" prints 10, 1, 2 and then 255 in octal. After four bytes, further placeholders stay as
    // text, as do forms it does not know, such as %5d.
    const Case cases[] = {
        {"the address bytes in order", "%d.%d.%d.%d", "10.1.2.255"},
        {"decimal, upper-case hex and octal", "%i %u %X %o", "10 1 2 377"},
        {"lower-case hex", "%x", "a"},
        {"%c gives the byte", "<%c%c>", "<\x0a\x01>"},
        {"a fifth placeholder stays", "%d%d%d%d%d", "1012255%d"},
        {"%% is one %", "100%%", "100%"},
        {"%s and %n stay as they are", "%s%n%5d", "%s%n%5d"},
        {"quotes, brackets and $ are plain text", "\"x\" [exec rm] $env(HOME) {y}",
         "\"x\" [exec rm] $env(HOME) {y}"},
        {"backslash escapes are decoded", "a\\r\\n\\x41\\101\\t\\q\\", "a\r\nAA\tq\\"},
        {"an empty message sends nothing", "", ""},
    };
    host.ip[0] = 10;
    host.ip[1] = 1;
    host.ip[2] = 2;
    host.ip[3] = 255;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.sent.clear();
        set_setup_string(SK_ANSWERBACK, c.message);
        send_answerback();
        EXPECT_EQ(host.sent, c.sent);
    }
}

TEST_F(SendTest, AnswerbackWithoutAHostLinkIsTheMessageAsItStands) {
    // With no link there is no address to insert, so %d stays, but the backslash escape is still
    // decoded to "!".
    set_host_io(nullptr);
    store_term_mode_off(TM_TERMINAL_ONLINE);  // shown locally, as offline output is
    set_setup_string(SK_ANSWERBACK, "id %d\\x21");
    send_answerback();
    EXPECT_EQ(row(1), "id %d!");
}

TEST(BackslashEscapes, FollowTheScriptLanguage) {
    struct Case {
        const char* text;
        int value;
        int length;
    };
    // The length counts the backslash. Hex takes every digit but keeps the low byte, so \x141
    // gives 0x41 and length 5; octal stops after three digits, so \1010 leaves its last 0 unread.
    // A backslash before a newline also consumes the blanks that follow and yields one space.
    const Case cases[] = {
        {"\\a", 7, 2},       {"\\v", 11, 2},     {"\\x41", 'A', 4},  {"\\x141", 'A', 5},
        {"\\xg", 'x', 2},    {"\\101", 'A', 4},  {"\\1010", 'A', 4}, {"\\9", 9, 2},
        {"\\\n  x", ' ', 4}, {"\\", '\\', 1},    {"\\$", '$', 2},    {"\\[", '[', 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int length = 0;
        EXPECT_EQ(decode_backslash_escape(c.text, &length), c.value);
        EXPECT_EQ(length, c.length);
    }
}

}  // namespace
