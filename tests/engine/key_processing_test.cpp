/*
 * Drives the keyboard at the level of key numbers, presses and releases, and checks what comes out
 * as host bytes, screen echo, lock modes or a menu command. The helpers set the modifier state
 * first and then send the events, because the handlers read that state while a key is processed.
 * Compose state lives in the shared keyboard map and lasts from key to key, so tests that leave a
 * compose open have to finish or cancel it.
 */
#include "display/key_processing.h"

#include <gtest/gtest.h>

#include <string>

#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "road_fixture.h"
#include "settings/hooks.h"
#include "settings/settings_store.h"

namespace {

// Key numbers, not characters. SetUp places 'a' and 'e' in the rows of these keys for the
// unmodified state.
constexpr int key_a = 27;
constexpr int key_e = 16;
// Global because the lambda that replaces the menu hook captures nothing and reports the command
// here. SetUp clears it for each test.
int last_menu_command = 0;

class KeyProcessingTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        install_core_hooks();
        kbd = get_keyboard();
        // A fatal failure here keeps the writes below from going through a null pointer, and
        // GoogleTest then skips the test body.
        ASSERT_NE(kbd, nullptr);
        kbd->current_table[key_table_row(key_a, 0)] = 'a';
        kbd->current_table[key_table_row(key_e, 0)] = 'e';
        last_menu_command = 0;
    }
    // One key typed: press and release with the modifier set given.
    void type(int key, int character, int modifiers = 0) {
        // The state stays set after the call; a later type() without modifiers puts it back to 0.
        kb_set_modifier_state(kbd, modifiers);
        kb_key_press(kbd, key, 0, character, false);
        kb_key_release(kbd, key, 0, character, false);
    }
    // Leaves Alt held down, so that callers can look at the result before the release and decide
    // themselves when to let go.
    void alt_compose(std::initializer_list<int> keypad_keys) {
        kb_set_modifier_state(kbd, KB_MOD_ALT);
        kb_key_press(kbd, PC_KEY_LALT, 0, 0, false);
        for (int k : keypad_keys) {
            kb_key_press(kbd, k, 0, 0, false);
            kb_key_release(kbd, k, 0, 0, false);
        }
    }
    KeyboardMap* kbd = nullptr;
};

// The digits form a decimal character code: 6 5 and 0 6 5 both give 65, 'A'. A first digit of 0 to
// 2 may start a three-digit code, so 1 2 stays open, while 256 does not fit a byte.
TEST_F(KeyProcessingTest, NumericComposeFollowsTheDigitCountRule) {
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
        std::string sent;
    };
    const Case cases[] = {
        {"a first digit above 2 completes after two: 6 5", {PC_KEY_NUMPAD6, PC_KEY_NUMPAD5}, "A"},
        {"three digits: 0 6 5", {PC_KEY_NUMPAD0, PC_KEY_NUMPAD6, PC_KEY_NUMPAD5}, "A"},
        {"256 is not sent", {PC_KEY_NUMPAD2, PC_KEY_NUMPAD5, PC_KEY_NUMPAD6}, ""},
        {"two digits from 0-2 wait for a third", {PC_KEY_NUMPAD1, PC_KEY_NUMPAD2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.sent.clear();
        alt_compose(c.keys);
        // Checked while Alt is still down, so it is the digit count that completed the code and
        // not the release.
        EXPECT_EQ(host.sent, c.sent);
        kb_set_modifier_state(kbd, 0);
        kb_key_release(kbd, PC_KEY_LALT, 0, 0, false);
        // Drops digits still waiting, as after 1 2, so that they can't join the digits of another
        // row.
        kbd_cancel_compose(kbd);
    }
}

// A single 9 is still waiting for its second digit, so only the Alt release can complete it. The
// second round yields code 9, a tab; had the first 9 been kept, the two would have made 99, 'c'.
TEST_F(KeyProcessingTest, AltReleaseCompletesComposeOnlyWhenAsked) {
    alt_compose({PC_KEY_NUMPAD9});
    kb_set_modifier_state(kbd, 0);
    kb_key_release(kbd, PC_KEY_LALT, 0, 0, false);
    EXPECT_EQ(host.sent, "");
    hook::kbd_set_use_alt_key_up(true);
    alt_compose({PC_KEY_NUMPAD9});
    kb_set_modifier_state(kbd, 0);
    kb_key_release(kbd, PC_KEY_LALT, 0, 0, false);
    EXPECT_EQ(host.sent, "\t");
}

// The first key is held back silently, and the second sends one byte for the pair, 0xE6 (230), and
// ends compose. The lookup returns 0 when a pair has no result.
TEST_F(KeyProcessingTest, CharacterComposeMatchesPairsInEitherOrder) {
    for (const auto& order : {std::pair<int, int>{key_a, key_e}, {key_e, key_a}}) {
        host.sent.clear();
        local_function(TK_COMPOSE);
        EXPECT_TRUE(kbd->char_compose);
        const int first = order.first == key_a ? 'a' : 'e';
        type(order.first, first);
        EXPECT_EQ(host.sent, "");
        type(order.second, first == 'a' ? 'e' : 'a');
        EXPECT_EQ(host.sent, "\xe6");
        EXPECT_FALSE(kbd->char_compose);
    }
    EXPECT_EQ(kbd_compose_lookup('e', 'a'), 230);
    EXPECT_EQ(kbd_compose_lookup(168, 'A'), 196);
    EXPECT_EQ(kbd_compose_lookup('A', 168), 196);
    EXPECT_EQ(kbd_compose_lookup(69, 79), 679);  // an internal code beyond Latin-1
    EXPECT_EQ(kbd_compose_lookup('q', 'q'), 0);
    // A pair without a result sends nothing and ends compose.
    host.sent.clear();
    local_function(TK_COMPOSE);
    type(key_a, 'q');
    type(key_a, 'q');
    EXPECT_EQ(host.sent, "");
    EXPECT_FALSE(kbd->char_compose);
}

TEST_F(KeyProcessingTest, LockStatesReachTheirModes) {
    const struct {
        int key;
        int bit;
        int mode;
    } locks[] = {{PC_KEY_CAPSLOCK, KB_LOCK_CAPS, TM_CAPS_LOCK},
                 {PC_KEY_NUMLOCK, KB_LOCK_NUM, TM_NUM_LOCK},
                 {PC_KEY_SCROLL, KB_LOCK_SCROLL, TM_SCROLL_LOCK}};
    // Each lock is synchronised both set and cleared, so a mode that merely stayed at one value
    // would fail.
    for (const auto& l : locks) {
        SCOPED_TRACE(l.key);
        kb_set_modifier_state(kbd, l.bit);
        kb_sync_lock_mode(kbd, l.key);
        EXPECT_EQ(get_term_mode(l.mode), 1);
        kb_set_modifier_state(kbd, 0);
        kb_sync_lock_mode(kbd, l.key);
        EXPECT_EQ(get_term_mode(l.mode), 0);
    }
}

TEST_F(KeyProcessingTest, OfflineKeysEchoAndOnlineKeysWithoutAConnectionAskToConnect) {
    hook::main_window_command.override_with([](const void*, int command) {
        last_menu_command = command;
        return 1;
    });
    // Offline, the character goes to the screen and no command is issued. Online without a
    // connection the same key issues the command instead, and row 1 still holds a single "a", so
    // nothing was echoed the second time.
    store_term_mode_off(TM_TERMINAL_ONLINE);
    type(key_a, 'a');
    EXPECT_EQ(host.sent, "");
    EXPECT_EQ(row(1), "a");
    EXPECT_EQ(last_menu_command, 0);

    store_term_mode_on(TM_TERMINAL_ONLINE);
    type(key_a, 'a');
    EXPECT_EQ(last_menu_command, 151);
    EXPECT_EQ(host.sent, "");
    EXPECT_EQ(row(1), "a");
    EXPECT_EQ(hook_call_count("kbd_dispatch_key"), 0);
}

TEST_F(KeyProcessingTest, KeypadFollowsNumLockInTheVtLayoutWhenTheSetupSaysSo) {
    set_setup_value(9, 1);  // Keypad-Use-Numlock
    // Without a connected session an online key would end in the connect request, as in the test
    // above, and send nothing.
    hook::is_session_connected.override_with([](Session*) { return true; });
    type(PC_KEY_NUMPAD8, 0);
    EXPECT_EQ(host.sent, "\x1b[A");
    host.sent.clear();
    type(PC_KEY_NUMPAD8, 0, KB_LOCK_NUM);
    EXPECT_EQ(host.sent, "8");
}

TEST_F(KeyProcessingTest, CtrlPauseLooksUpTheScrollKey) {
    hook::is_session_connected.override_with([](Session*) { return true; });
    // Only the Scroll key's Ctrl entry is filled in, with Ctrl+A, so receiving 0x01 shows that
    // Pause was looked up there.
    kbd->current_table[key_table_row(PC_KEY_SCROLL, SHIFT_STATE_CTRL)] = TK_MOD_CTRL | 'a';
    type(PC_KEY_PAUSE, 0, KB_MOD_CTRL);
    EXPECT_EQ(host.sent, "\x01");
}

}  // namespace
