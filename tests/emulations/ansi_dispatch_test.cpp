/*
 * Checks that complete sequences end in the right action, seen through its effects: script hooks
 * called, modes and colours changed, replies sent, text shown. The fixture replaces the two script
 * hooks with recorders that append to one shared list, so no script is run. Each test starts its
 * own engine before feeding bytes.
 */
#include "emulations/ansi_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "emulations/emulations_hooks.h"
#include "engine/rendition.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"

namespace {

constexpr int mode_lock_numpad = 57;

// Shared by the hook lambdas and the tests; it outlives a test, so SetUp empties it.
std::vector<std::string> scripts;

class AnsiDispatchTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        scripts.clear();
        hook::host_string_run_script_command.override_with(
            [](const char* text) { scripts.push_back(std::string("command ") + text); });
        hook::host_string_run_script_file.override_with(
            [](const char* text) { scripts.push_back(std::string("file ") + text); });
    }
};

// Host script strings run only when the user allowed host scripts; either way they are
// consumed whole and nothing of them reaches the screen.
TEST_F(AnsiDispatchTest, HostScriptStringsRunOnlyWhenAllowed) {
    // Four strings and then plain text. Even when scripts are allowed only the first two run: the
    // third carries a parameter before its $t, and the file name of the fourth contains a
    // semicolon.
    const std::string bytes =
        "\x1bP$tsend \"x\"; exec \"y\"\x1b\\\x1bP$sfile.msl\x1b\\\x1bP1$tdrop\x1b\\"
        "\x1bP$sa;b\x1b\\ok";
    start("vt420-7");
    ASSERT_FALSE(is_setup_value_on(SK_ALLOW_HOST_SCRIPTS));
    feed(bytes);
    EXPECT_TRUE(scripts.empty());
    EXPECT_EQ(screen(), "cursor 1 3\nok\n\n\n\n\n");

    // A fresh engine is needed for the same expected screen, with ok at the top left.
    start("vt420-7");
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, 1);
    feed(bytes);
    EXPECT_EQ(scripts,
              (std::vector<std::string>{"command send \"x\"; exec \"y\"", "file file.msl"}));
    EXPECT_EQ(screen(), "cursor 1 3\nok\n\n\n\n\n");
}

TEST_F(AnsiDispatchTest, EscapeSequencesReachTheirActions) {
    start("vt420-7");
    feed("\x1b[?3h");
    ASSERT_TRUE(is_term_mode_on(TM_COLUMNS_132));
    feed("\x1b" "c");
    EXPECT_FALSE(is_term_mode_on(TM_COLUMNS_132)) << "ESC c leaves 132 columns";

    feed("\x1b=");
    EXPECT_TRUE(is_term_mode_on(mode_application_keypad));
    store_term_mode_on(mode_lock_numpad);
    feed("\x1b>");
    EXPECT_TRUE(is_term_mode_on(mode_application_keypad)) << "the numeric keypad is locked";

    // The foreground lands in the low four bits and the background above them, both translated
    // through the palette table; the report further down gives the host's own numbers, 3 and 1.
    feed("\x1b[=3F\x1b[=1G");
    EXPECT_EQ(get_cur_color() & 0x0F, pc_color_to_palette[3]);
    EXPECT_EQ(get_cur_color() >> 4, pc_color_to_palette[1]);
    feed("\x1b[=M");
    EXPECT_EQ(take_sent(), "\x1b" "3 1\n");
}

TEST_F(AnsiDispatchTest, ColourNumberStringsSetTheColourAndTheNextByteIsShown) {
    start("sco-ansi");
    // Exactly two digits are taken, 12, so the x after them is text.
    feed("\x1b\x02" "A12x");
    EXPECT_EQ(get_cur_color() & 0x0F, pc_color_to_palette[12]);
    EXPECT_EQ(screen(), "cursor 1 2\nx\n\n\n\n\n");
}

TEST_F(AnsiDispatchTest, VtFiftyTwoTableAndLeavingVtFiftyTwo) {
    // Addresses are characters offset by 31: the percent sign (37) asks for row 6 and the
    // parenthesis (40) for column 9. After cd on row 4, ESC A goes up to row 3 and ESC D back to
    // column 9.
    start("vt52");
    // The address is kept on the page: row 6 of five rows is the last.
    feed("\x1bY%(ab\x1bY#(cd\x1b" "A\x1b" "D\x1bK\x1b<");
    EXPECT_EQ(screen(), "cursor 3 9\n\n\n\n        cd\n        ab\n");
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 1);
}

}  // namespace
