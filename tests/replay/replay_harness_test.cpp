#include "replay_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/char_code.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"

namespace {

class ReplayHarnessTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        options.rows = 2;
        options.cols = 6;
        ASSERT_TRUE(replay_start(options, &host));
    }
    void TearDown() override {
        replay_stop();
        MelvoroTest::TearDown();
    }
    ReplayOptions options;
    ReplayHost host;
};

TEST_F(ReplayHarnessTest, DumpShowsLineDrawingAttributesSizesAndReplies) {
    host.queue("ab\r\n");
    replay_drain(&host);
    put_char(cell_offset(2, 1), unicode_to_internal(0x250C));  // a box corner
    put_char(cell_offset(2, 2), unicode_to_internal(0x2500));
    put_char(cell_offset(2, 3), 7);
    put_attr(cell_offset(1, 2), attr_reverse);
    put_attr(cell_offset(1, 3), attr_bold | attr_underline);
    set_line_size(row_to_line(2), line_double_width);
    EXPECT_EQ(replay_dump(DumpOptions{true, true}, "\x1b[?1;2c\r"),
              "cursor 2 1\n"
              "ab\n"
              "\u250C\u2500\u2407\n"
              "attributes\n"
              ".rB\n"
              "\n"
              "line-sizes 0 1\n"
              "sent \"\\x1b[?1;2c\\r\"\n");
}

TEST_F(ReplayHarnessTest, ACharacterTheLastSessionLeftOpenDoesNotReachTheNext) {
    options.utf8 = true;
    replay_stop();
    ASSERT_TRUE(replay_start(options, &host));
    host.queue("ab\xc3");
    replay_drain(&host);
    replay_stop();
    ASSERT_TRUE(replay_start(options, &host));
    host.queue("x");
    replay_drain(&host);
    EXPECT_EQ(replay_dump(DumpOptions{}, ""), "cursor 1 2\nx\n\nsent \"\"\n");
}

// A Wyse 50+ keeps a cursor for each page; a new session starts them all at home, as the program
// does, so the same stream draws the same screen and sends the same page.
TEST_F(ReplayHarnessTest, PageCursorsTheLastSessionLeftDoNotReachTheNext) {
    options.type = replay_type_code("wyse50+");
    options.rows = 24;
    options.cols = 80;
    // To page 5, back to page 4, send its page up to the cursor, type there, and leave it.
    const std::string stream = "\x1b-46{\x1bK\x1b" "7s\x1bK";
    std::string dumps[2];
    for (std::string& dump : dumps) {
        replay_stop();
        host.clear();
        ASSERT_TRUE(replay_start(options, &host));
        host.queue(stream);
        replay_drain(&host);
        dump = replay_dump(DumpOptions{}, host.sent());
    }
    EXPECT_EQ(dumps[1], dumps[0]);
}

class ReplayStartTest : public MelvoroTest {
protected:
    void TearDown() override {
        replay_stop();
        MelvoroTest::TearDown();
    }
    ReplayHost host;
};

// A user who picks one of these types in the Connect dialog gets autowrap and code page 437.
TEST_F(ReplayStartTest, TypesStartWithTheConnectDialogsClassDefaults) {
    constexpr int setup_key_autowrap = 16;
    constexpr int code_page_437 = 33;
    struct Case {
        const char* type;
        bool raw_defaults;
        bool wraps;
        bool code_page;
    };
    const Case cases[] = {
        {"tvi955", false, true, true},  {"wyse60", false, true, true},
        {"hz1500", false, true, false}, {"adds-vp-a2", false, true, false},
        {"sco-ansi", false, true, true}, {"vt220-7", false, false, false},
        {"tvi955", true, false, false},
    };
    for (const Case& c : cases) {
        ReplayOptions options;
        options.type = replay_type_code(c.type);
        options.raw_defaults = c.raw_defaults;
        ASSERT_TRUE(replay_start(options, &host)) << c.type;
        EXPECT_EQ(get_setup_value(setup_key_autowrap) != 0, c.wraps) << c.type;
        EXPECT_EQ(is_term_mode_on(TM_AUTOWRAP), c.wraps) << c.type;
        EXPECT_EQ(get_setup_value(SK_UPS_SET) == code_page_437, c.code_page) << c.type;
        EXPECT_EQ(get_screen_rows(), 24) << c.type;
        replay_stop();
    }
}

// The HP keeps more rows in display memory than the window shows; the dump is the window.
TEST_F(ReplayStartTest, HpDumpShowsTheRowsOfTheWindow) {
    ReplayOptions options;
    options.type = replay_type_code("hp 700/96");
    ASSERT_TRUE(replay_start(options, &host));
    std::string lines;
    for (int i = 1; i <= 40; ++i)
        lines += "L" + std::to_string(i) + "\r\n";
    host.queue(lines);
    replay_drain(&host);
    const std::string dump = replay_dump(DumpOptions{}, "");
    EXPECT_EQ(dump.substr(0, dump.find('\n', dump.find('\n') + 1)), "cursor 24 1\nL18") << dump;
    EXPECT_NE(dump.find("L40\n\nsent"), std::string::npos) << dump;
}

TEST(ReplayTypes, KeywordsOfTheSetupFiles) {
    EXPECT_EQ(replay_type_code("vt220"), replay_type_code("VT220-7"));
    EXPECT_EQ(replay_type_code("vt220-8"), 3);
    EXPECT_EQ(replay_type_code("xterm"), 35);
    EXPECT_EQ(replay_type_code("vt999"), -1);
    EXPECT_EQ(replay_type_code(""), -1);
    EXPECT_STREQ(replay_type_name(35), "xterm");
}

}  // namespace
