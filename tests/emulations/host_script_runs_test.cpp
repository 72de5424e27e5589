// Host strings that name a script reach the script runner through the ANSI parser: only with
// host scripts allowed, once each, and never when cut short or given parameters.
#include <gtest/gtest.h>

#include <string>

#include "ansi_fixture.h"
#include "settings/hooks.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace {

class HostScriptRunsTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        dir = make_temp_dir();
        ASSERT_TRUE(spit(dir + "/bell.msl", "ring-bell\n"));
    }
    void TearDown() override {
        AnsiTest::TearDown();
        remove_tree(dir);
    }
    // Feeds the bytes and answers how often the bell rang.
    int bells_of(const std::string& bytes) {
        hooks_reset_log();
        feed(bytes);
        return hook_call_count("sys_beep");
    }
    std::string dir;
};

TEST_F(HostScriptRunsTest, ScriptStringsRunOnceWhenAllowedAndNeverOtherwise) {
    const std::string command = "\x1bP$tring-bell\x1b\\";
    const std::string file = "\x1bP$s" + dir + "/bell.msl\x1b\\";
    start("vt420-7");
    ASSERT_FALSE(is_setup_value_on(SK_ALLOW_HOST_SCRIPTS));
    EXPECT_EQ(bells_of(command), 0);
    EXPECT_EQ(bells_of(file), 0);
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n\n\n");

    set_setup_value(SK_ALLOW_HOST_SCRIPTS, 1);
    EXPECT_EQ(bells_of(command), 1);
    EXPECT_EQ(bells_of(file), 1);
    EXPECT_EQ(bells_of("\x1bP1$tring-bell\x1b\\"), 0) << "parameters";
    EXPECT_EQ(bells_of("\x1bP$s" + dir + "/bell.msl;x\x1b\\"), 0) << "ended by a semicolon";
    EXPECT_EQ(bells_of("\x1bP?$s" + dir + "/bell.msl\x1b\\"), 0) << "a private prefix";
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n\n\n");
}

}  // namespace
