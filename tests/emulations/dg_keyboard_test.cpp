#include "emulations/dg_keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "ansi_fixture.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "engine/char_code.h"
#include "engine/term_modes.h"
#include "support/terminfo.h"

namespace {

constexpr int TK_EOP = 337;
constexpr int TK_EOL = 338;
constexpr int TK_C1 = 339;

class DgKeyboardTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        start("dg");
    }
    std::string press(int key_value) {
        take_sent();
        dg_key(key_value, kKindPc2);
        return take_sent();
    }
};

// ---- Agreement with the terminfo descriptions of the DG terminals.

// The key value of each key capability: kf1-kf15 plain, kf16-kf30 with Shift, kf31-kf45 with
// Ctrl, kf46-kf60 with Ctrl and Shift.
const std::map<std::string, int>& dg_capability_keys() {
    static const std::map<std::string, int> keys = [] {
        std::map<std::string, int> m = {
            {"kcuu1", TK_UP},
            {"kcud1", TK_DOWN},
            {"kcuf1", TK_RIGHT},
            {"kcub1", TK_LEFT},
            {"kLFT", TK_LEFT | TK_MOD_SHIFT},
            {"kRIT", TK_RIGHT | TK_MOD_SHIFT},
            {"khome", TK_HOME},
            {"kHOM", TK_HOME | TK_MOD_SHIFT},
            {"ka1", TK_C1},
            {"ka3", TK_C1 + 1},
            {"kc1", TK_C1 + 2},
            {"kc3", TK_C1 + 3},
            {"kclr", TK_EOP},
            {"kel", TK_EOL},
        };
        const int shifts[] = {0, TK_MOD_SHIFT, TK_MOD_CTRL, TK_MOD_SHIFT_CTRL};
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < 15; ++i)
                m["kf" + std::to_string(s * 15 + i + 1)] = (TK_F1 + i) | shifts[s];
        return m;
    }();
    return keys;
}

// Where the DG keyboard and the terminfo descriptions part ways, and why.
const TerminfoDifference dg_expected_differences[] = {
    {"kHOM",
     "the DG key table gives Home (BS) no Shift form, so Shift+Home sends nothing; terminfo's "
     "kHOM is RS BS"},
};

TEST_F(DgKeyboardTest, KeysAgreeWithTheTerminfoEntries) {
    std::set<std::string> expected;
    for (const TerminfoDifference& d : dg_expected_differences)
        expected.insert(d.capability);
    std::set<std::string> seen;
    for (const char* entry : {"d211-dg", "dgkeys+15", "d210-dg", "d410-dg", "d412-dg"}) {
        SCOPED_TRACE(entry);
        bool ok = false;
        const auto caps = terminfo_strings(entry, &ok);
        ASSERT_TRUE(ok && !caps.empty())
            << "infocmp " << entry << " failed: install the Debian packages ncurses-bin and "
            << "ncurses-term";
        for (const auto& [cap, want] : caps) {
            if (cap[0] != 'k')
                continue;
            const auto key = dg_capability_keys().find(cap);
            ASSERT_NE(key, dg_capability_keys().end()) << cap << " has no key in the test's map";
            const std::string got = press(key->second);
            if (got == want) {
                EXPECT_EQ(expected.count(cap), 0u) << cap << " agrees now: drop its row";
                continue;
            }
            seen.insert(cap);
            EXPECT_EQ(expected.count(cap), 1u)
                << cap << ": terminfo " << escape_bytes(want) << ", we send "
                << escape_bytes(got);
        }
    }
    for (const std::string& cap : expected)
        EXPECT_EQ(seen.count(cap), 1u) << cap << " is listed as a difference but was not seen";
}

struct KeyCase {
    const char* what;
    int key;
    std::string bytes;
};

TEST_F(DgKeyboardTest, KeysSendTheirBytesInEachShiftState) {
    const KeyCase cases[] = {
        {"PF1 is F1", TK_PF1, "\x1eq"},
        {"PF4 with Ctrl is Ctrl+F4", TK_PF4 | TK_MOD_CTRL, "\x1e" "4"},
        {"keypad 1 is C1", TK_NUMPAD0 + 1, "\x1e\\"},
        {"keypad 4 with Shift is Shift+C4", (TK_NUMPAD0 + 4) | TK_MOD_SHIFT, "\x1e["},
        {"Shift+F15 sends the grave accent", TK_F15 | TK_MOD_SHIFT, "\x1e`"},
        {"Ctrl+Shift+F15 sends a blank", TK_F15 | TK_MOD_SHIFT_CTRL, "\x1e "},
        {"Ctrl+Shift with an arrow sends nothing", TK_UP | TK_MOD_SHIFT_CTRL, ""},
        {"backspace sends DEL", TK_BACKSPACE, "\x7f"},
        {"keypad Enter sends LF", TK_ENTER, "\n"},
        {"Ctrl+a sends SOH", 'a' | TK_MOD_CTRL, "\x01"},
        {"Ctrl+A sends nothing", 'A' | TK_MOD_CTRL, ""},
        {"Ctrl+[ sends ESC", '[' | TK_MOD_CTRL, "\x1b"},
        {"Ctrl+backslash sends FS", '\\' | TK_MOD_CTRL, "\x1c"},
        {"Shift with a character sends nothing", 'a' | TK_MOD_SHIFT, ""},
        {"Alt sends nothing", 'a' | TK_MOD_ALT, ""},
        {"Alt with a function key sends nothing", TK_F1 | TK_MOD_ALT, ""},
        {"a key the DG keyboard lacks sends nothing", TK_PGUP, ""},
        {"a character is itself", 'x', "x"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(escape_bytes(press(c.key)), escape_bytes(c.bytes)) << c.what;
}

TEST_F(DgKeyboardTest, RightToLeftSwapsTheHorizontalArrows) {
    store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    EXPECT_EQ(press(TK_LEFT), "\x18");
    EXPECT_EQ(press(TK_RIGHT), "\x19");
}

TEST_F(DgKeyboardTest, WrappedKeysFrameCharactersAndEndWithTwoRsD) {
    dg_set_wrapped_keys(true);
    EXPECT_EQ(take_sent(), "") << "switching on sends nothing";
    EXPECT_TRUE(dg_wrapped_keys());
    EXPECT_EQ(press('a'), "\x1ew" "a\x19");
    EXPECT_EQ(press(27), "\x1b") << "ESC goes alone";
    EXPECT_EQ(press(TK_F1), "\x1eq") << "function keys are not framed";
    EXPECT_EQ(press('a' | TK_MOD_CTRL), "\x01");
    dg_set_wrapped_keys(false);
    EXPECT_EQ(take_sent(), "\x1e" "d\x1e" "d");
    EXPECT_EQ(press('a'), "a");
    dg_set_wrapped_keys(false);
    EXPECT_EQ(take_sent(), "") << "switching off while off sends nothing";
}

TEST_F(DgKeyboardTest, TheKeyDispatcherHandsDgKeysToTheDgKeyboard) {
    take_sent();
    kbd_dispatch_key(TK_F1 | TK_MOD_SHIFT, kKindPc2);
    EXPECT_EQ(take_sent(), "\x1e" "a");
}

}  // namespace
