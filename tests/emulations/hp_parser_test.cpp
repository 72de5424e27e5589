#include "emulations/hp_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "display/display_hooks.h"
#include "engine/engine_hooks.h"
#include "hp_fixture.h"
#include "setting_numbers.h"

namespace {

constexpr int mode_strap_h = 222;

class HpParserTest : public HpTest {};

TEST_F(HpParserTest, CursorAddressingByMemoryRowWindowRowAndRelativeSteps) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* cursor;
    } cases[] = {
        {"memory row and column", "\x1b&a5r10C", "6,11"},
        {"relative column", "\x1b&a4r4C\x1b&a+3C", "5,8"},
        {"relative row", "\x1b&a4r4C\x1b&a+2R", "7,5"},
        {"negative relative column", "\x1b&a4r4C\x1b&a-2C", "5,3"},
        {"window row", "\x1b&a3y4C", "4,5"},
        {"a second row axis is refused", "\x1b&a2r3y4C", "3,5"},
        {"a signed window row is refused", "\x1b&a4r4C\x1b&a+3Y", "5,5"},
        {"letters without numbers do nothing", "\x1b&a4r4C\x1b&arC", "5,5"},
        {"columns are kept on the screen", "\x1b&a0r999C", "1,80"},
        {"rows are kept within memory", "\x1b&a99999r0C", "144,1"},
        {"huge numbers do not overflow", "\x1b&a99999999999999r0C", "144,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        feed(c.bytes);
        EXPECT_EQ(cursor(), c.cursor);
        EXPECT_EQ(row_text(get_cursor_row()), "");
        EXPECT_EQ(hp_parser_state(), 0);
    }
}

TEST_F(HpParserTest, RepliesByteForByteWithTheirHandshakeKinds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;
        int kind;
    } cases[] = {
        // Autowrap on, strap H on (the reset's values), block mode on: the status bytes.
        {"primary status", "\x1b^", "\x1b\\?08:000\r", 0},
        {"secondary status with memory lock", "\x1bl\x1b~", "\x1b|0500002\r", 1},
        {"cursor in memory", "\x1b&a5r10C\x1b" "a", "\x1b&a010c005R\r", 3},
        {"cursor in the window", "\x1b&a30r2C\x1b`", "\x1b&a002c023Y\r", 3},
        {"terminal identity", "\x1b*s1^", "70096\r", 7},
        {"identity for 0 too", "\x1b*s0^", "70096\r", 7},
        {"status word -1", "\x1b*s-1^", "C   \r", 6},
        {"status word -2", "\x1b*s-2^", "A \r", 6},
        {"status word -4", "\x1b*s-4^", "B  \r", 6},
        {"program name", "\x1b*s12347^", "Melvoro-8.1\r", 6},
        {"serial number", "\x1b*s12345^", "MVW-56789\r", 6},
        {"device status", "\x1b*y^", "D    \r", 6},
        {"ESC ESC acts as one ESC", "\x1b\x1b^", "\x1b\\?08:000\r", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        link.enter_block_mode();
        store_term_mode_value(mode_terminal_id, 1);
        link.replies.clear();
        feed(c.bytes);
        ASSERT_EQ(link.replies.size(), 1u);
        EXPECT_EQ(link.replies[0].bytes, c.reply);
        EXPECT_EQ(link.replies[0].kind, c.kind);
    }
}

TEST_F(HpParserTest, TerminalIdentityFollowsTheModel) {
    store_term_mode_value(mode_terminal_id, 0);
    feed("\x1b*s1^");
    store_term_mode_value(mode_terminal_id, 1);
    feed("\x1b*s1^");
    ASSERT_EQ(link.replies.size(), 2u);
    EXPECT_EQ(link.replies[0].bytes, "70092\r");
    EXPECT_EQ(link.replies[1].bytes, "70096\r");
    EXPECT_EQ(link.terminator_requests, 2);
    // Through the built-in link the reply reaches the host, with LF under auto line feed, once
    // the host's DC1 asks for it (the straps' default).
    set_hp_link(nullptr);
    take_sent();
    feed("\x1b&k1A\x1b*s1^");
    EXPECT_EQ(take_sent(), "");
    feed("\x11");
    EXPECT_EQ(take_sent(), "70096\r\n");
}

TEST_F(HpParserTest, StatusRequestOutsideBlockModeWaitsForOneMoreByte) {
    feed("\x1b^");
    EXPECT_TRUE(link.replies.empty());
    EXPECT_NE(hp_parser_state(), 0);
    feed("x");
    ASSERT_EQ(link.replies.size(), 1u);
    EXPECT_EQ(link.replies[0].bytes, "\x1b\\?088000\r");
    // The byte that released the reply is consumed.
    EXPECT_EQ(row_text(1), "");
    feed("\x1b\x1b~");
    EXPECT_EQ(link.replies.size(), 1u);
    feed("\r");
    ASSERT_EQ(link.replies.size(), 2u);
    EXPECT_EQ(link.replies[1].bytes, "\x1b|0500000\r");
}

TEST_F(HpParserTest, StatusBytesFollowTheStraps) {
    // Autowrap off, strap G on, strap H off, auto line feed on, display functions on.
    feed("\x1b&s1C\x1b&s1G\x1b&s0H\x1b&k1A");
    store_term_mode_on(TM_SHOW_CONTROLS);
    link.enter_block_mode();
    hp_send_primary_status();
    ASSERT_EQ(link.replies.size(), 1u);
    EXPECT_EQ(link.replies[0].bytes, "\x1b\\?54>000\r\n");
    EXPECT_FALSE(is_term_mode_on(mode_strap_h));
}

TEST_F(HpParserTest, UserKeyDefinitionsSplitLabelAndStringWithinTheirBounds) {
    feed("\x1b&f2k5d3LABCDEFGH");
    ASSERT_EQ(link.keys.size(), 1u);
    EXPECT_EQ(link.keys[0].key, 2);
    EXPECT_EQ(link.keys[0].label, "ABCDE");
    EXPECT_EQ(link.keys[0].string, "FGH");
    EXPECT_EQ(row_text(1), "");

    // Lengths beyond the bounds keep 16 label and 80 string bytes; the rest is text again.
    feed("\x1b&f1k1a99d999L" + std::string(96, 'k') + "tail");
    ASSERT_EQ(link.keys.size(), 2u);
    EXPECT_EQ(link.keys[1].key, 1);
    EXPECT_EQ(link.keys[1].attribute, 1);
    EXPECT_EQ(link.keys[1].label, std::string(16, 'k'));
    EXPECT_EQ(link.keys[1].string, std::string(80, 'k'));
    EXPECT_EQ(row_text(1), "tail");

    // Out-of-range key and attribute take their defaults; a label alone has no string.
    feed("\x1b&f9k7a2d-1LXY");
    ASSERT_EQ(link.keys.size(), 3u);
    EXPECT_EQ(link.keys[2].key, 1);
    EXPECT_EQ(link.keys[2].attribute, 0);
    EXPECT_EQ(link.keys[2].label, "XY");
    EXPECT_EQ(link.keys[2].string, "");
}

TEST_F(HpParserTest, HostPressOfASoftKeyIsMarkedAsTheHosts) {
    feed("\x1b&f3E\x1b&f-1E");
    ASSERT_EQ(link.presses.size(), 1u);
    EXPECT_EQ(link.presses[0], -3);
}

std::string message_label;
int message_rows = -1;

TEST_F(HpParserTest, MessageLineKeepsAtMost160BytesWithControlsAsBlanks) {
    hook::func_button_set.override_with(
        [](int, int, const char* label, const char*) { message_label = label ? label : ""; });
    hook::func_set_rows.override_with([](int rows) { message_rows = rows; });
    feed("\x1b&j5Lab\x01" "d");
    EXPECT_NE(hp_parser_state(), 0);
    EXPECT_EQ(message_label, "");
    feed("e");
    EXPECT_EQ(message_label, "ab de");
    EXPECT_EQ(message_rows, 1);

    feed("\x1b&j200L" + std::string(200, 'm'));
    EXPECT_EQ(message_label, std::string(160, 'm'));
    EXPECT_EQ(hp_parser_state(), 0);
    EXPECT_EQ(row_text(1), std::string(40, 'm'));
}

TEST_F(HpParserTest, KeyboardAndStrapSwitches) {
    struct Case {
        const char* name;
        std::string bytes;
        int mode;
        int value;
    } cases[] = {
        {"auto line feed", "\x1b&k1A", 42, 1},
        {"upper case", "\x1b&k1C", 213, 1},
        {"lower-case letters chain pairs", "\x1b&k1c0a1L", 65, 1},
        {"50 Hz", "\x1b&k5" "0J", 214, 50},
        {"72 rows", "\x1b&k7" "2J", 214, 72},
        {"strap B", "\x1b&s1B", 219, 1},
        {"strap C clears wrap", "\x1b&s1C", 53, 0},
        {"page mode strap", "\x1b&s1D", 220, 1},
        {"push typing off", "\x1b&x1K", 252, 1},
        {"configuration: auto line feed", "\x1b&q4te1{1A", 42, 1},
        {"configuration: return as enter", "\x1b&q8te1{1R", 224, 1},
        {"configuration of an unknown group changes nothing", "\x1b&q9te1{1R", 224, 0},
        {"soft-key menus off", "\x1b&jS", 253, 0},
        {"keyboard lock", "\x1b" "c", 38, 1},
        {"display functions", "\x1bY", 72, 1},
        {"number pad tab sends Return", "\x1b&f211P<!149>", 232, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        feed(c.bytes);
        EXPECT_EQ(get_term_mode(c.mode), c.value);
        EXPECT_EQ(row_text(1), "");
        EXPECT_EQ(hp_parser_state(), 0);
    }
}

TEST_F(HpParserTest, LeavingForVt52AndStaying) {
    feed("\x1b&k0\\");
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 16);
    feed("\x1b&k1\\");
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 0);
}

TEST_F(HpParserTest, FieldSeparatorAndBlockTerminatorFallBackAbove127) {
    feed("\x1b&q4te2{200F\x1b&q4te2{29R");
    EXPECT_EQ(hp_field_separator(), 31);
    EXPECT_EQ(hp_block_terminator(), 29);
    feed("\x1b&q4te2{30F\x1b&q4te2{300R");
    EXPECT_EQ(hp_field_separator(), 30);
    EXPECT_EQ(hp_block_terminator(), 30);
}

TEST_F(HpParserTest, TransparentPrintCountAndEndByteForThePrinter) {
    feed("\x1b&p4d13p20C");
    EXPECT_EQ(hp_transparent_print_end(), 13);
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 2);
    store_term_mode_value(TM_PRINT_STATE, 0);
    feed("\x1b&p4d999W");
    EXPECT_EQ(hp_transparent_print_count(), 256);
    EXPECT_EQ(hp_transparent_print_end(), -1);
    store_term_mode_value(TM_PRINT_STATE, 0);
    // Without the printer among the devices nothing is armed.
    feed("\x1b&p3D\x1b&p0W");
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
    EXPECT_EQ(hp_transparent_print_end(), '\n');
}

TEST_F(HpParserTest, MemoryLockIsReportedInSecondaryStatus) {
    link.enter_block_mode();
    feed("\x1b&a4r0C\x1bl\x1b~\x1bm\x1b~");
    ASSERT_EQ(link.replies.size(), 2u);
    EXPECT_EQ(link.replies[0].bytes, "\x1b|0500003\r");
    EXPECT_EQ(link.replies[1].bytes, "\x1b|0500000\r");
    EXPECT_FALSE(is_term_mode_on(mode_memory_lock));
}

}  // namespace
