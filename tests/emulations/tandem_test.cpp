// The Tandem 6530 as a whole session: host bytes in through the receive road, keys through the
// key dispatcher, and what reaches the outside recorded: the screen with its local status row,
// the bytes the host got, the message boxes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "display/key_codes.h"
#include "display/display_hooks.h"
#include "display/key_processing.h"
#include "emulations/tandem.h"
#include "emulations/transparent_print.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "settings/settings_store.h"
#include "settings/host_files.h"
#include "support/temp_dir.h"
#include "transfer/print_jobs.h"
#include "setting_numbers.h"

namespace {

constexpr int mode_key_click = 49;
constexpr int mode_margin_bell = 51;

class TandemTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        connection_type() = 0;
        start("tandem 6530", 24, 80);
        hook::get_session_param.override_with(
            [](int n) { return n == 0 ? connection_type() : 0; });
        tandem_refresh_telnet_flag();
        // The harness erases the whole buffer after the class switch showed the status text.
        tandem_show_status();
        take_sent();
    }

    static int& connection_type() {
        static int type = 0;
        return type;
    }
    void use_telnet() {
        connection_type() = 1;
        tandem_refresh_telnet_flag();
    }

    // Host bytes in; answers what the terminal sent back.
    std::string host(const std::string& bytes) {
        take_sent();
        feed(bytes);
        return take_sent();
    }
    std::string press(int key) {
        take_sent();
        kbd_dispatch_key(key, kKindPc2);
        return take_sent();
    }
    std::string type(const std::string& text) {
        take_sent();
        for (char c : text)
            kbd_dispatch_key(static_cast<unsigned char>(c), kKindPc2);
        return take_sent();
    }
    // Block mode from the host (SOH B and two bytes); the acknowledgement is taken.
    void enter_block() {
        host(std::string("\x01" "B  ", 4));
        ASSERT_TRUE(is_term_mode_on(TM_TANDEM_BLOCK));
    }

    static std::string cells(int row, int from, int to) {
        std::string text;
        for (int c = from; c <= to; ++c) {
            const int code = get_char(cell_offset(row, c));
            text.push_back(code >= 32 && code < 127 ? static_cast<char>(code)
                                                    : (code == 0 ? '_' : '?'));
        }
        return text;
    }
    static std::string row_text(int row) {
        std::string text = cells(row, 1, get_screen_cols());
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    static int status_row() { return get_total_lines(); }
    static std::string cursor() {
        return std::to_string(get_cursor_row()) + "," + std::to_string(get_cursor_col());
    }
    static std::string at(int row, int col) {
        std::string s;
        s.push_back(static_cast<char>(row + 31));
        s.push_back(static_cast<char>(col + 31));
        return s;
    }
};

// ---- The parser

TEST_F(TandemTest, CursorAddressIsClampedToTheScreen) {
    struct Case {
        const char* bytes;
        const char* cursor;
    } cases[] = {
        {"\x13 }", "1,80"},      // row byte below the first row, column past the last
        {"\x13$)", "5,10"},      // value + 31
        {"\x13$)\x0b", "4,10"},  // a host VT moves up
        {"\x13  \x0b", "1,1"},   // and stays on the first row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escape_bytes(c.bytes));
        host(c.bytes);
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(TandemTest, RangeArgumentsKeepCollectingThroughEot) {
    enter_block();
    host("\x13" + at(3, 3));
    host("\x1b=" + at(1, 1) + "\x04");
    EXPECT_TRUE(tandem_sequence_pending());
    // The third argument byte is an argument, not text.
    host("!");
    EXPECT_TRUE(tandem_sequence_pending());
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(cursor(), "3,3");
    // The fourth completes the read of the blank range (1,1) to (2,2): two empty rows.
    const std::string sent = host("\x21");
    EXPECT_FALSE(tandem_sequence_pending());
    EXPECT_EQ(sent, std::string("\x02 \r\r\x03") + static_cast<char>(' ' ^ 3));
}

TEST_F(TandemTest, ReturnSendsTheStringTheHostDefined) {
    EXPECT_EQ(press(TK_CR), "\r");
    host("\x1bu#AB\r");
    EXPECT_EQ(press(TK_CR), "AB\r");
    // A new definition replaces the old.
    host("\x1bu#XY\r");
    EXPECT_EQ(press(TK_CR), "XY\r");
}

TEST_F(TandemTest, StatusLineMessageTakesItsVideoAttributeAndStopsAtTheRowEnd) {
    host("\x1boab\x1b" "6$cd\r");
    const int row = status_row();
    EXPECT_EQ(cells(row, 1, 9), "   ab cd ");
    // '$' is the reverse video bit; the attribute's own cell is a blank that carries it.
    for (int col : {4, 5})
        EXPECT_EQ(get_attr(cell_offset(row, col)) & 0x1F, 0) << col;
    for (int col : {6, 7, 8})
        EXPECT_EQ(get_attr(cell_offset(row, col)) & 0x1F, attr_reverse) << col;
    EXPECT_EQ(cells(row, 70, 77), "CONV    ");

    const int host_row = row - 1;
    const std::string host_line_before = cells(host_row, 1, get_screen_cols());
    host("\x1bo" + std::string(200, 'x') + "\r");
    EXPECT_EQ(cells(row, 4, 69), std::string(66, 'x'));
    // The mode text is written again over the message; nothing goes past the row.
    EXPECT_EQ(cells(row, 70, 77), "CONV    ");
    EXPECT_EQ(cells(row, 79, 80), "xx");
    EXPECT_EQ(cells(host_row, 1, get_screen_cols()), host_line_before);
    EXPECT_FALSE(tandem_sequence_pending());
}

TEST_F(TandemTest, HostRequestToQuitRunsTheExitCheck) {
    struct Case {
        int allowed;
        bool quits;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        static int allowed;
        static int quits;
        allowed = c.allowed;
        quits = 0;
        hook::confirm_exit.override_with([] { return allowed; });
        hook::sys_request_quit.override_with([] { ++quits; });
        host("\x1b-z");
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        // The session goes on when the check refuses.
        EXPECT_EQ(host("\x1b_"), "\x01#G51TOG51\r");
    }
}

TEST_F(TandemTest, BreakKeyDropsAPendingSequenceAndUnlocks) {
    host("\x1b=" + at(1, 1));
    set_term_mode(TM_KEYBOARD_LOCKED);
    ASSERT_TRUE(tandem_sequence_pending());
    press(TK_BREAK);
    EXPECT_FALSE(tandem_sequence_pending());
    EXPECT_FALSE(is_term_mode_on(TM_KEYBOARD_LOCKED));
    host("ok");
    EXPECT_EQ(row_text(1), "ok");
}

// ---- Block transmission

TEST_F(TandemTest, LongReadTravelsInCountedCheckedPackets) {
    enter_block();
    // 24 rows of 24 characters: 600 bytes with the CR after each row.
    std::string expected;
    for (int r = 1; r <= 24; ++r) {
        const std::string text(24, static_cast<char>('a' + r - 1));
        host("\x11" + at(r, 1) + text);
        expected += text + "\r";
    }
    ASSERT_EQ(expected.size(), 600u);
    std::vector<std::string> packets;
    packets.push_back(host("\x1b<"));
    packets.push_back(host("\x06"));
    packets.push_back(host("\x06"));
    const size_t sizes[] = {252, 252, 96};
    std::string data;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("packet " + std::to_string(i + 1));
        const std::string& p = packets[static_cast<size_t>(i)];
        ASSERT_EQ(p.size(), sizes[i] + 4);
        EXPECT_EQ(p[0], '\x02');
        EXPECT_EQ(p[1], static_cast<char>(32 + i));
        EXPECT_EQ(p[p.size() - 2], '\x03');
        uint8_t check = 0;
        for (size_t k = 1; k + 1 < p.size(); ++k)
            check ^= static_cast<uint8_t>(p[k]);
        EXPECT_EQ(static_cast<uint8_t>(p.back()), check);
        data += p.substr(2, sizes[i]);
    }
    EXPECT_EQ(data, expected);
    EXPECT_EQ(host("\x06"), "\x04");

    // ENQ sends the whole read again, unframed.
    host("\x1b<");
    EXPECT_EQ(host("\x05"), expected);
    EXPECT_EQ(host("\x05"), "");
}

TEST_F(TandemTest, TelnetReadGoesAtOnceWithEot) {
    use_telnet();
    enter_block();
    host("\x11" + at(2, 3) + "hello");
    EXPECT_EQ(host("\x1b<"), "\r  hello\r" + std::string(22, '\r') + "\x04");
}

TEST_F(TandemTest, HostBlockIsAcknowledgedUnlessAReplyWentOut) {
    EXPECT_EQ(host("\x02" "0text\x03k"), "\x06");
    EXPECT_EQ(host("\x1b" "a"), "\x01_!" + at(1, 5) + "\r");
    // The ETX and check byte right after the report are the host's answer to it.
    EXPECT_EQ(host("\x03k"), "");
    EXPECT_EQ(host("\x03k"), "\x06");
    use_telnet();
    EXPECT_EQ(host("\x02" "0x\x03k"), "");
}

TEST_F(TandemTest, ReportsByteForByte) {
    store_term_mode_on(mode_cursor_blink);
    store_term_mode_off(TM_CURSOR_UNDERLINE);
    store_term_mode_on(mode_margin_bell);
    store_term_mode_off(mode_key_click);
    const std::string status_items =
        "A 3B72C 1D 0E 1F 0G 0H15I 3J 0K 0L 1M 0N 0O 0P 0S 0T 0U 1V 1W 0X 7e 3f 1i 0h11";
    host("\x13" + at(5, 10));
    EXPECT_EQ(host("\x1b^"), "\x01?AFC\r");
    EXPECT_EQ(host("\x1b_"), "\x01#G51TOG51\r");
    EXPECT_EQ(host("\x1b" "a"), "\x01_!$)\r");
    const std::string conversational = host("\x1b?");
    EXPECT_EQ(conversational, "\x01!" + status_items + "\r");
    EXPECT_EQ(conversational.size(), 81u);

    enter_block();
    host("\x13" + at(5, 10));
    EXPECT_EQ(host("\x1b^"), std::string("\x01?AFCJ^@\x03\0", 10));
    EXPECT_EQ(host("\x1b" "a"), std::string("\x01_!$)\x03\0", 7));
    std::string block_items = status_items;
    block_items[block_items.find('G') + 2] = '2';
    const std::string block = host("\x1b?");
    EXPECT_EQ(block, "\x01!" + block_items + std::string("\x03\0", 2));
    EXPECT_EQ(block.size(), 82u);
}

TEST_F(TandemTest, BlockModeSetFromOutsideIsAcknowledged) {
    struct Case {
        bool telnet;
        const char* enter;
        const char* leave;
    } cases[] = {{false, "\x06", "\x06"}, {true, "\xff\xfc\x22", "\xff\xfb\x22"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.telnet ? "telnet" : "serial");
        if (c.telnet)
            use_telnet();
        take_sent();
        set_term_mode(TM_TANDEM_BLOCK);
        EXPECT_EQ(take_sent(), c.enter);
        EXPECT_EQ(get_screen_rows(), 24);
        EXPECT_EQ(cells(status_row(), 70, 77), "BLOCK   ");
        reset_term_mode(TM_TANDEM_BLOCK);
        EXPECT_EQ(take_sent(), c.leave);
        EXPECT_EQ(cells(status_row(), 70, 77), "CONV    ");
    }
}

TEST_F(TandemTest, ConfigurationSetsCursorBellAndStatusLine) {
    store_term_mode_on(TM_CURSOR_UNDERLINE);
    store_term_mode_off(mode_cursor_blink);
    store_term_mode_off(mode_margin_bell);
    host("\x1bvA3C1E0\r");
    EXPECT_TRUE(is_term_mode_on(mode_cursor_blink));
    EXPECT_FALSE(is_term_mode_on(TM_CURSOR_UNDERLINE));
    EXPECT_TRUE(is_term_mode_on(mode_margin_bell));
    EXPECT_EQ(get_term_mode(TM_STATUS_LINE_TYPE), 0);
}

// ---- A protected block screen

class TandemFieldsTest : public TandemTest {
protected:
    // Row 1: a protected label, an input field on 11-19, a protected field, an input field on
    // 31-39 (its no-skip bit as asked), then protected to the end of the screen.
    void make_form(bool no_skip = false) {
        enter_block();
        host("\x1bW\x1b" "b");
        // The data byte of an extended field: 0x10 no automatic skip, 0x20 would protect it.
        const std::string skip_data = no_skip ? "P" : "@";
        host("\x1c" + at(1, 1) + "$Name:");
        host("\x1c" + at(1, 10) + " ");
        host("\x1c" + at(1, 20) + "$");
        host("\x11" + at(1, 30) + "\x1d" "@" + skip_data);
        host("\x1c" + at(1, 40) + "$");
        ASSERT_TRUE(is_term_mode_on(TANDEM_MODE_PROTECTED));
        ASSERT_FALSE(is_term_mode_on(TM_KEYBOARD_LOCKED));
    }
    void place(int row, int col) { host("\x13" + at(row, col)); }
};

TEST_F(TandemFieldsTest, ProtectionFollowsTheFieldAttributeCells) {
    make_form();
    struct Case {
        int col;
        bool is_protected;
    } cases[] = {{1, true}, {3, true}, {10, true}, {11, false}, {19, false},
                 {20, true}, {30, true}, {31, false}, {45, true}};
    for (const Case& c : cases)
        EXPECT_EQ(tandem_is_protected(1, c.col), c.is_protected) << c.col;
}

TEST_F(TandemFieldsTest, EraseToTheEndOfThePageClearsOnlyInputFields) {
    make_form();
    host("\x11" + at(1, 11) + "abcdefghi");
    host("\x11" + at(1, 21) + "kept");
    host("\x11" + at(1, 31) + "ABCDEFGHI");
    host("\x11" + at(1, 15) + "\x1bJ");
    EXPECT_EQ(row_text(1), " Name:    abcd      kept");
    // From a protected cell: the protected cells stay, the input fields after it are cleared.
    host("\x11" + at(1, 11) + "abcdefghi");
    host("\x11" + at(1, 3) + "\x1bJ");
    EXPECT_EQ(row_text(1), " Name:              kept");
}

// A page of fields over several rows: cells before the first field start, a protected label,
// an input field running on into the next row, a protected field running on into the third
// row, and an input field to the end of the page with a video attribute start inside it.
TEST_F(TandemFieldsTest, EraseToTheEndOfThePageFollowsTheFieldsAcrossRows) {
    const std::string form = "\x1c" + at(1, 5) + "$Head:" + "\x1c" + at(1, 12) + " " + "\x1c" +
                             at(2, 40) + "$Mid" + "\x1c" + at(3, 20) + " " + "\x11" + at(3, 50) +
                             "\x1b" "6$";
    const std::string text = "\x11" + at(1, 1) + "ab" + "\x11" + at(1, 13) + "abcdefghij" +
                             "\x11" + at(2, 1) + "klmnop" + "\x11" + at(2, 45) + "UVW" +
                             "\x11" + at(3, 1) + "pq" + "\x11" + at(3, 21) + "0123456789" +
                             "\x11" + at(3, 51) + "xyz" + "\x11" + at(24, 70) + "end";
    const std::string row2 = "klmnop" + std::string(33, ' ') + " Mid UVW";
    const std::string row2_erased = std::string(39, ' ') + " Mid UVW";
    const std::string row3_erased = "pq" + std::string(47, ' ') + "?";
    struct Case {
        int row, col;
        std::string row1, row2, row3, row24;
    } cases[] = {
        // Inside the input field of row 1: the rest of it and of every input field after it.
        {1, 16, "ab   Head:  abc", row2_erased, row3_erased, ""},
        // On a field start: that field's protection holds from its own cell.
        {1, 5, "ab   Head:", row2_erased, row3_erased, ""},
        {1, 12, "ab   Head:", row2_erased, row3_erased, ""},
        // Before the first field start: the last field of the page (an input field) holds.
        {1, 2, "a    Head:", row2_erased, row3_erased, ""},
        // Inside the protected field that runs on from row 2: nothing of it is erased.
        {3, 1, "ab   Head:  abcdefghij", row2, row3_erased, ""},
        {2, 42, "ab   Head:  abcdefghij", row2, row3_erased, ""},
        // After the video attribute start, which stays and leaves the field's protection alone.
        {3, 52, "ab   Head:  abcdefghij", row2, "pq" + std::string(18, ' ') + "0123456789" +
                                                     std::string(19, ' ') + "?x",
         ""},
        // On the last row: up to the end of the page only.
        {24, 71, "ab   Head:  abcdefghij", row2, "pq" + std::string(18, ' ') + "0123456789" +
                                                      std::string(19, ' ') + "?xyz",
         std::string(69, ' ') + "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        host(std::string("\x01" "C  ", 4) + "\x1bI");
        enter_block();
        host("\x1bW" + form + text);
        host("\x11" + at(c.row, c.col) + "\x1bJ");
        EXPECT_EQ(row_text(1), c.row1);
        EXPECT_EQ(row_text(2), c.row2);
        EXPECT_EQ(row_text(3), c.row3);
        EXPECT_EQ(row_text(24), c.row24);
        EXPECT_EQ(row_text(4), "");
    }
}

// A video attribute start carries its rendition, and clears the no-skip mark, up to the next
// field or video attribute start, or to the end of the page.
TEST_F(TandemFieldsTest, VideoAttributeStartsCarryTheirRenditionToTheNextStart) {
    make_form(true);
    const int reverse = 0x02;
    const int underline = 0x04;
    auto attr_at = [](int row, int col) { return get_attr(cell_offset(row, col)) & 0x1F; };
    auto no_skip_at = [](int row, int col) {
        return (get_ext_a(cell_offset(row, col)) & TANDEM_EXT_NO_SKIP) != 0;
    };
    ASSERT_TRUE(no_skip_at(1, 36));
    // Inside the no-skip input field: up to the field start on column 40.
    host("\x11" + at(1, 35) + "\x1b" "6$");
    EXPECT_EQ(attr_at(1, 34), 0);
    EXPECT_TRUE(no_skip_at(1, 34));
    for (int col : {35, 36, 39}) {
        EXPECT_EQ(attr_at(1, col), reverse) << col;
        EXPECT_FALSE(no_skip_at(1, col)) << col;
    }
    EXPECT_EQ(attr_at(1, 41), 0);
    // In the protected area after the last field: to the end of the page.
    host("\x11" + at(3, 10) + "\x1b" "6$");
    EXPECT_EQ(attr_at(3, 9), 0);
    EXPECT_EQ(attr_at(3, 10), reverse);
    EXPECT_EQ(attr_at(24, 80), reverse);
    // A start before it stops at it.
    host("\x11" + at(2, 70) + "\x1b" "60");
    EXPECT_EQ(attr_at(2, 69), 0);
    EXPECT_EQ(attr_at(2, 70), underline);
    EXPECT_EQ(attr_at(3, 9), underline);
    EXPECT_EQ(attr_at(3, 10), reverse);
    EXPECT_EQ(attr_at(12, 1), reverse);
    // A start at the last cell of the page changes that cell only.
    host("\x11" + at(24, 80) + "\x1b" "60");
    EXPECT_EQ(attr_at(24, 79), reverse);
    EXPECT_EQ(attr_at(24, 80), underline);
}

TEST_F(TandemFieldsTest, BackspaceFromAFieldStartGoesToThePreviousInputField) {
    make_form();
    place(1, 31);
    press(TK_BACKSPACE);
    EXPECT_EQ(cursor(), "1,11");
    place(1, 15);
    press(TK_BACKSPACE);
    EXPECT_EQ(cursor(), "1,14");
}

TEST_F(TandemFieldsTest, TypingIntoAProtectedCellChangesNothing) {
    make_form();
    place(1, 3);
    EXPECT_EQ(type("Z"), "");
    EXPECT_EQ(row_text(1).substr(0, 6), " Name:");
    EXPECT_EQ(cursor(), "1,3");
}

TEST_F(TandemFieldsTest, FillingAFieldSkipsToTheNextUnlessItsNoSkipBitIsSet) {
    struct Case {
        bool no_skip;
        const char* cursor;
    } cases[] = {{false, "1,11"}, {true, "1,40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no_skip ? "no skip" : "skip");
        start("tandem 6530", 24, 80);
        make_form(c.no_skip);
        place(1, 31);
        type("123456789");
        EXPECT_EQ(cells(1, 31, 39), "123456789");
        EXPECT_EQ(cursor(), c.cursor);
        // The typed field reads back as modified.
        EXPECT_EQ(host("\x1b-J"), std::string("\x02 \x11") + at(1, 31) + "123456789\x03" +
                                      static_cast<char>(' ' ^ 0x11 ^ (1 + 31) ^ (31 + 31) ^
                                                        '1' ^ '2' ^ '3' ^ '4' ^ '5' ^ '6' ^
                                                        '7' ^ '8' ^ '9' ^ 3));
    }
}

// ---- Keys

TEST_F(TandemTest, FunctionKeyMessagesCarryTheCursorAndInBlockModeLock) {
    host("\x13" + at(5, 10));
    EXPECT_EQ(press(TK_F1), "\x01@$)\r");
    enter_block();
    host("\x13" + at(5, 10));
    EXPECT_EQ(press(TK_F1), std::string("\x01@!$)\x03\0", 7));
    EXPECT_TRUE(is_term_mode_on(TM_KEYBOARD_LOCKED));
    EXPECT_EQ(cells(status_row(), 70, 77), "KBD LOCK");
}

TEST_F(TandemTest, StatusTextFollowsTheModes) {
    struct Case {
        bool block;
        bool insert;
        bool locked;
        const char* text;
    } cases[] = {
        {false, false, false, "CONV    "}, {false, true, false, "CONV I  "},
        {true, false, false, "BLOCK   "}, {true, true, false, "BLOCK I "},
        {true, true, true, "KBD LOCK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        change_term_mode(TM_TANDEM_BLOCK, c.block);
        change_term_mode(TM_INSERT, c.insert);
        change_term_mode(TM_KEYBOARD_LOCKED, c.locked);
        EXPECT_EQ(cells(status_row(), 70, 77), c.text);
    }
}

TEST_F(TandemTest, EscapeKeySendsOnlyWithShift) {
    EXPECT_EQ(press(27), "");
    EXPECT_EQ(press(27 | TK_MOD_SHIFT), "\x1b");
}

TEST_F(TandemTest, HalfDuplexTypingWarnsAndSendsNothing) {
    EXPECT_EQ(type("a"), "a");
    store_term_mode_on(TANDEM_MODE_HALF_DUPLEX);
    bridge.answers.push_back(1);
    EXPECT_EQ(type("b"), "");
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("Half duplex submode is not supported in this version"),
              std::string::npos);
    // Text and caption each keep their own words.
    EXPECT_EQ(std::count_if(bridge.calls.begin(), bridge.calls.end(),
                            [](const std::string& call) {
                                return call.rfind("message_box Half duplex", 0) == 0 &&
                                       call.find("|Warning!|") != std::string::npos;
                            }),
              1);
}

// ---- The printer hand-over

TEST_F(TandemTest, HostPrinterNameStaysInThePrintFolderAndCtrlYGivesItBack) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string configured = dir + "/printer.out";
    struct Case {
        std::string name;
        std::string file;
    } cases[] = {
        {"report.txt", dir + "/report.txt"},
        {"../../x", dir + "/x"},
        {std::string(2000, 'n'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        set_setup_string(SK_PRINT_FILE_NAME, configured.c_str());
        store_term_mode_value(mode_print_device, 1);
        host("\x1b\x7f" "6" + c.name + "\x04");
        host("\x1b\x7f" "71");
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 2);
        EXPECT_EQ(get_term_mode(mode_print_device), 3);
        const std::string file = get_setup_string(SK_PRINT_FILE_NAME);
        if (!c.file.empty()) {
            EXPECT_EQ(file, c.file);
        } else {
            EXPECT_EQ(file.rfind(dir + "/nnn", 0), 0u) << file;
            EXPECT_LE(static_cast<int>(file.size()), setup_string_limit(SK_PRINT_FILE_NAME));
        }
        EXPECT_EQ(collect_escape(class_tandem, 'a'), COLLECT_PRINT);
        EXPECT_EQ(collect_escape(class_tandem, 25), COLLECT_HANDLED);
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
        EXPECT_EQ(get_term_mode(mode_print_device), 1);
        EXPECT_EQ(std::string(get_setup_string(SK_PRINT_FILE_NAME)), configured);
    }
    remove_tree(dir);
}

// The configured print file's folder holds the user's documents: a host printer name that is
// one of them leaves it byte for byte and prints to the next free name, said once; a name of no
// existing file prints under that name, and a file made for the host's printing is used again.
TEST_F(TandemTest, HostPrinterNamesNeverChangeTheUsersDocuments) {
    const std::string docs = make_temp_dir();
    ASSERT_FALSE(docs.empty());
    const std::string thesis = "chapter one\n", letter = "dear sir\n", old_print = "kept\n";
    ASSERT_TRUE(spit(docs + "/thesis.txt", thesis));
    ASSERT_TRUE(spit(docs + "/letter.txt", letter));
    ASSERT_TRUE(spit(docs + "/letter.txt.1", letter));
    ASSERT_TRUE(spit(docs + "/print.txt", old_print));
    ASSERT_EQ(chmod((docs + "/letter.txt").c_str(), 0600), 0);
    static std::vector<std::string> said;
    hook::status_set_message.override_with(
        [](const char* text) { said.push_back(text ? text : ""); });
    struct Case {
        const char* name;
        const char* lands;  // the file that gets the print
        bool append;        // the print file setting appends
        bool told;          // the move is said on the status line
    } cases[] = {
        {"thesis.txt", "thesis.txt.1", false, true},
        {"thesis.txt", "thesis.txt.1", false, false},  // the file made for it, said once
        {"letter.txt", "letter.txt.2", true, true},
        {"print.txt", "print.txt.1", false, true},
        {"fresh.txt", "fresh.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        set_setup_string(SK_PRINT_FILE_NAME, (docs + "/print.txt").c_str());
        store_term_mode_value(mode_print_device, 1);
        if (c.append)
            store_term_mode_value(mode_print_file_append, 1);
        else
            store_term_mode_value(mode_print_file_append, 0);
        host("\x1b\x7f" "6" + std::string(c.name) + "\x04");
        host("\x1b\x7f" "71");
        host("PRINTED\r\n\x19");
        printer_close_job();
        EXPECT_EQ(slurp(docs + "/thesis.txt"), thesis);
        EXPECT_EQ(slurp(docs + "/letter.txt"), letter);
        EXPECT_EQ(slurp(docs + "/letter.txt.1"), letter);
        EXPECT_EQ(slurp(docs + "/print.txt"), old_print);
        EXPECT_NE(slurp(docs + "/" + c.lands).find("PRINTED"), std::string::npos);
        const bool told = std::any_of(said.begin(), said.end(), [&](const std::string& text) {
            return text.find(c.lands) != std::string::npos;
        });
        EXPECT_EQ(told, c.told);
    }
    struct stat st {};
    ASSERT_EQ(stat((docs + "/letter.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    remove_tree(docs);
}

// A host that names its printer after one of the program's own files (or plants a link to
// one) prints into "host-print" in the configuration folder; the files there stay as they were.
TEST_F(TandemTest, HostPrinterNamesNeverReachTheProgramsOwnFiles) {
    const std::string config = make_temp_dir();
    ASSERT_FALSE(config.empty());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(config.c_str()), 0);
    const std::string setup = "[Terminal]\nEmulation-Type = tandem 6530\n";
    const std::string keys = "key F5 send {date}\n";
    ASSERT_TRUE(spit(config + "/mvdef.mvs", setup));
    ASSERT_TRUE(spit(config + "/mvdef.mvk", keys));
    const std::string prints = config + "/host-print/";
    static std::vector<std::string> said;
    hook::status_set_message.override_with(
        [](const char* text) { said.push_back(text ? text : ""); });
    struct Case {
        std::string name;
        const char* lands;  // the file in "host-print" that gets the data
        const char* said;   // the refusal shows the name so; null when none is said
    } cases[] = {
        {"mvdef.mvs", "tandem.prn", "mvdef.mvs"},
        {"../mvdef.mvk", "tandem.prn", "../mvdef.mvk"},
        {"mvdef.mvk", "tandem.prn", "mvdef.mvk"},
        {"x.msl", "tandem.prn", "x.msl"},
        {"MVDEF.MVS", "tandem.prn", "MVDEF.MVS"},
        {"\x1b[2Jmvdef\x01.mvs", "tandem.prn", "?[2Jmvdef?.mvs"},
        {".bashrc", "tandem.prn", ".bashrc"},
        {"planted.txt", "tandem.prn", "planted.txt"},
        {"re\x07port.txt", "tandem.prn", "re?port.txt"},
        {"report.txt", "report.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        if (c.name == "planted.txt") {
            ASSERT_EQ(mkdir(prints.c_str(), 0700) == 0 || errno == EEXIST, true);
            ASSERT_EQ(symlink("../mvdef.mvs", (prints + c.name).c_str()), 0);
        }
        set_setup_string(SK_PRINT_FILE_NAME, "");
        store_term_mode_value(mode_print_device, 1);
        host("\x1b\x7f" "6" + c.name + "\x04");
        host("\x1b\x7f" "71");
        host("PRINTED " + c.name + "\r\n\x19");
        printer_close_job();
        EXPECT_EQ(slurp(config + "/mvdef.mvs"), setup);
        EXPECT_EQ(slurp(config + "/mvdef.mvk"), keys);
        EXPECT_NE(slurp(prints + c.lands).find("PRINTED"), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat(prints.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        if (c.said) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("refused"), std::string::npos) << said[0];
            EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty());
        }
        std::remove((prints + c.lands).c_str());
    }
    // A refused name is said once, not at every job.
    said.clear();
    host("\x1b\x7f" "6mvdef.mvs\x04");
    host("\x1b\x7f" "71");
    host("again\x19");
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(chdir(here), 0);
    remove_tree(config);
}

}  // namespace
