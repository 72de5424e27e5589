#include "emulations/hp_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "emulations/hp_memory.h"
#include "emulations/hp_modes.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "hp_session_fixture.h"
#include "support/terminfo.h"
#include "setting_numbers.h"

namespace {

constexpr int key_roll_down = 398;
constexpr int key_roll_up = 399;
constexpr int key_newline = 384;
constexpr int key_set_tab = 451;
constexpr int key_clear_tab = 452;
constexpr int key_numpad_tab = 453;
constexpr int key_hard_reset = 450;
constexpr int mode_pad_tab = 232;
constexpr int mode_tab_blanks = 226;
constexpr int mode_lock_at_end = 250;

const std::string strap_a_on = "\x1b&s1A";
const std::string strap_b_on = "\x1b&s1B";

class HpKeyboardTest : public HpSessionTest {};

TEST_F(HpKeyboardTest, LockedKeyboardRefusesEveryKeyButSoftReset) {
    host("\x1b" "c");
    const int refused[] = {'x', TK_UP, TK_F1, TK_ENTER, TK_CR, key_hard_reset | TK_MOD_SHIFT,
                           'c' | TK_MOD_CTRL};
    for (int code : refused) {
        bells() = 0;
        EXPECT_EQ(escape_bytes(press(code)), "\"\"") << code;
        EXPECT_EQ(bells(), 1) << code;
    }
    EXPECT_EQ(cursor(), "1,1");
    press(TK_SOFT_RESET | TK_MOD_SHIFT);
    EXPECT_FALSE(is_term_mode_on(TM_KEYBOARD_LOCKED));
    EXPECT_EQ(press('x'), "x");
}

TEST_F(HpKeyboardTest, CharacterModeKeysSendOrActOnTheScreen) {
    struct Case {
        const char* what;
        std::string setup;  // host bytes first
        int code;
        std::string sent;
        std::string cursor;  // after the key, from 5,5
    } cases[] = {
        {"up acts locally with strap A off", "", TK_UP, "", "4,5"},
        {"up is sent with strap A on", strap_a_on, TK_UP, "\x1b" "A", "5,5"},
        {"Shift+clear-line is sent under strap A", strap_a_on, key_clear_line | TK_MOD_SHIFT,
         "\x1b" "G\x1b" "K", "5,5"},
        {"Shift+clear-line acts locally without it", "", key_clear_line | TK_MOD_SHIFT, "",
         "5,1"},
        {"strap B makes the space bar the cursor-right sequence", strap_a_on + strap_b_on, ' ',
         "\x1b" "C", "5,5"},
        {"strap B alone moves the cursor right", strap_b_on, ' ', "", "5,6"},
        {"a space is a space without strap B", "", ' ', " ", "5,5"},
        {"Ctrl+c sends ETX", "", 'c' | TK_MOD_CTRL, "\x03", "5,5"},
        {"Ctrl with a capital sends nothing", "", 'C' | TK_MOD_CTRL, "", "5,5"},
        {"Alt sends nothing", "", 'x' | TK_MOD_ALT, "", "5,5"},
        {"a numeric-pad digit is the digit", "", TK_NUMPAD0 + 7, "7", "5,5"},
        {"the numeric-pad divide key is a slash", "", TK_DIVIDE, "/", "5,5"},
        {"the cr key sends CR", "", TK_CR, "\r", "5,5"},
        {"backspace sends BS", "", TK_BACKSPACE, "\b", "5,5"},
        {"Shift+reset sends NUL", "", 351 | TK_MOD_SHIFT, std::string(1, '\0'), "5,5"},
        {"home is local only", strap_a_on, TK_HOME, "", "5,1"},
        {"insert-char is ESC Q", strap_a_on, TK_INSERT_CHAR, "\x1b" "Q", "5,5"},
        {"f9 does nothing", strap_a_on, TK_F1 + 8, "", "5,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_session();
        host(c.setup + "\x1b&a4r4C");
        EXPECT_EQ(escape_bytes(press(c.code)), escape_bytes(c.sent));
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(HpKeyboardTest, CtrlYAndBreakOnNsvtSignalTheHostAndSendNothing) {
    use_nsvt();
    EXPECT_EQ(press('y' | TK_MOD_CTRL), "");
    EXPECT_EQ(press(TK_BREAK | TK_MOD_CTRL), "");
    EXPECT_EQ(nsvt_signals(), (std::vector<int>{1, 0}));

    // Elsewhere Ctrl+y is the control byte and nothing is signalled.
    comm_type() = 1;
    EXPECT_EQ(press('y' | TK_MOD_CTRL), "\x19");
    EXPECT_EQ(nsvt_signals().size(), 2u);
}

TEST_F(HpKeyboardTest, NumericPadTabFollowsItsMode) {
    struct Case {
        int mode;
        std::string sent;
    } cases[] = {
        {0, ""},  // ESC I acts locally with strap A off
        {1, "\r"},
        {2, "line" + std::string(76, ' ') + "\r"},  // Enter sends the cursor line
        {3, std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        start_session();
        host("line\x1b&a0r0C");
        set_term_mode_value(mode_pad_tab, c.mode);
        EXPECT_EQ(escape_bytes(press(key_numpad_tab)), escape_bytes(c.sent));
    }
}

TEST_F(HpKeyboardTest, TabBlanksFillTheDistanceToTheNextStopAndRingWithoutOne) {
    host("\x1b&k1B\x1b&s1D");  // block page mode
    store_term_mode_on(mode_tab_blanks);
    set_tab_stop(9, 1);
    host("\x1b&a0r2C");
    EXPECT_EQ(press(TK_TAB), std::string(6, ' '));
    EXPECT_EQ(press(key_numpad_tab), std::string(6, ' '));
    host("\x1b&a0r10C");
    bells() = 0;
    EXPECT_EQ(press(TK_TAB), "");
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(press(TK_BACK_TAB), "  ");  // back to the stop at 9
}

TEST_F(HpKeyboardTest, BlockModeShowsTypedTextAndSendsItOnlyWithEnter) {
    host("\x1b&k1B");
    EXPECT_EQ(type("ab"), "");
    EXPECT_EQ(row_text(1), "ab");
    EXPECT_EQ(cursor(), "1,3");
    const std::string sent = press(TK_ENTER);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.substr(0, 3), "ab ");
    EXPECT_EQ(sent.back(), '\x1e');
}

TEST_F(HpKeyboardTest, EndOfMemoryLockRefusesTypingWithMemoryFull) {
    store_term_mode_on(mode_memory_lock);
    store_term_mode_on(mode_lock_at_end);
    host("\x1b&a22r0C");
    bridge.answers.push_back(1);
    EXPECT_EQ(press('x'), "");
    EXPECT_EQ(bridge.messages, (std::vector<std::string>{"Memory full"}));
    EXPECT_NE(std::find(bridge.calls.begin(), bridge.calls.end(),
                        "message_box Memory full|Warning|0x1"),
              bridge.calls.end());
    EXPECT_TRUE(hp_memory_full());
    host("\x1b&a5r0C");
    EXPECT_EQ(press('x'), "x");
}

// ---- Agreement with the terminfo description of the HP 700/92.

const std::map<std::string, int>& hp_capability_keys() {
    static const std::map<std::string, int> keys = {
        {"kbs", TK_BACKSPACE},
        {"kclr", TK_CLEAR_SCREEN},
        {"ked", TK_CLEAR_SCREEN},
        {"kel", key_clear_line},
        {"kcub1", TK_LEFT},
        {"kcud1", TK_DOWN},
        {"kcuf1", TK_RIGHT},
        {"kcuu1", TK_UP},
        {"kdch1", TK_DELETE_CHAR},
        {"kdl1", TK_DELETE_LINE},
        {"kich1", TK_INSERT_CHAR},
        {"krmir", TK_INSERT_CHAR},
        {"kil1", key_newline},
        {"kind", key_roll_up},
        {"kri", key_roll_down},
        {"knp", TK_NEXT},
        {"kpp", TK_PREV},
        {"khome", TK_HOME | TK_MOD_CTRL},
        {"kll", TK_HOME | TK_MOD_SHIFT},
        {"khts", key_set_tab},
        {"kctab", key_clear_tab},
        {"ktbc", key_clear_tab | TK_MOD_SHIFT},
        {"kf1", TK_F1},
        {"kf2", TK_F1 + 1},
        {"kf3", TK_F1 + 2},
        {"kf4", TK_F1 + 3},
        {"kf5", TK_F1 + 4},
        {"kf6", TK_F1 + 5},
        {"kf7", TK_F1 + 6},
        {"kf8", TK_F1 + 7},
    };
    return keys;
}

constexpr const char* transmit_key =
    "the default user keys are Transmit keys, which end their string with CR";
const TerminfoDifference hp_expected_differences[] = {
    {"krmir", "one insert-char key: it sends ESC R only while insert mode is on"},
    {"khts", "the HP keyboard has no set-tab key"},
    {"kctab", "the HP keyboard has no clear-tab key"},
    {"ktbc", "the HP keyboard has no clear-all-tabs key"},
    {"kf1", transmit_key}, {"kf2", transmit_key}, {"kf3", transmit_key},
    {"kf4", transmit_key}, {"kf5", transmit_key}, {"kf6", transmit_key},
    {"kf7", transmit_key}, {"kf8", transmit_key},
};

TEST_F(HpKeyboardTest, KeysAgreeWithTheTerminfoEntry) {
    bool ok = false;
    const auto caps = terminfo_strings("hp70092", &ok);
    ASSERT_TRUE(ok && !caps.empty())
        << "infocmp hp70092 failed: install the Debian packages ncurses-bin and ncurses-term";
    ASSERT_EQ(caps.count("smkx"), 1u);
    std::set<std::string> expected;
    for (const TerminfoDifference& d : hp_expected_differences)
        expected.insert(d.capability);
    std::set<std::string> seen;
    for (const auto& [cap, want] : caps) {
        if (cap[0] != 'k')
            continue;
        SCOPED_TRACE(cap);
        const auto key = hp_capability_keys().find(cap);
        ASSERT_NE(key, hp_capability_keys().end()) << cap << " has no key in the test's map";
        // Each key in a fresh session whose keys transmit (smkx) and whose soft keys are shown.
        start_session();
        host(caps.at("smkx"));
        hp_show_softkeys();
        const std::string got = press(key->second);
        if (got == want) {
            EXPECT_EQ(expected.count(cap), 0u) << cap << " agrees now: drop its row";
            continue;
        }
        seen.insert(cap);
        EXPECT_EQ(expected.count(cap), 1u)
            << cap << ": terminfo " << escape_bytes(want) << ", we send " << escape_bytes(got);
    }
    for (const std::string& cap : expected)
        EXPECT_EQ(seen.count(cap), 1u) << cap << " is listed as a difference but was not seen";
}

}  // namespace
