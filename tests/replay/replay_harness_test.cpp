#include "replay_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/char_code.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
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

TEST(ReplayTypes, KeywordsOfTheSetupFiles) {
    EXPECT_EQ(replay_type_code("vt220"), replay_type_code("VT220-7"));
    EXPECT_EQ(replay_type_code("vt220-8"), 3);
    EXPECT_EQ(replay_type_code("xterm"), 35);
    EXPECT_EQ(replay_type_code("vt999"), -1);
    EXPECT_EQ(replay_type_code(""), -1);
    EXPECT_STREQ(replay_type_name(35), "xterm");
}

}  // namespace
