/*
 * Feeds escape sequences to an emulated terminal and checks what they program into the keyboard:
 * user-defined keys, macros, answerback strings and the lock key style. A test picks an emulation
 * with start(), sends host data with feed(), and reads the result from the keyboard's own state,
 * from the bytes sent back or from the screen. The screen checks also show that definition text is
 * consumed and not printed. State builds up within a test, so later expectations depend on the
 * feeds before them.
 */
#include "display/user_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/keyboard_layouts.h"
#include "emulations/ansi_fixture.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/temp_dir.h"

namespace {

// Key codes run on without a gap, but the key numbers in a definition do not: 17 to 21 reach F6 to
// F6 + 4, while 23 and 24 reach F11 and F12, which are F6 + 5 and F6 + 6.
constexpr int F6 = 267;
constexpr int F11 = 272;
constexpr int F12 = 273;
constexpr int mode_udk_locked = 68;
constexpr int mode_lock_key_style = 158;

// The string is built from the returned length and not from a terminator, so control bytes
// survive. A key without a definition gives an empty string.
std::string udk(int code) {
    char buffer[UDK_POOL_SIZE];
    const int n = kbd_udk_get(code, buffer);
    return std::string(buffer, static_cast<size_t>(n));
}

class UserKeysTest : public AnsiTest {
protected:
    // The bytes a key sends through the key handler of the class.
    std::string press(int code) {
        // Drops replies left over from earlier feeds, so that the result holds this key's bytes
        // alone.
        take_sent();
        kbd_dispatch_key(code, kKindPc2);
        return take_sent();
    }
};

TEST_F(UserKeysTest, DecUdkDefinesKeysAndLocksThem) {
    start("vt420-7", 3, 20);
    feed("\x1bP0;1|17/4142\x1b\\");
    EXPECT_EQ(udk(F6), "AB");
    EXPECT_EQ(get_term_mode(mode_udk_locked), 0);
    EXPECT_EQ(press(0x200 | F6), "AB");
    // The next key has no definition and falls back to its ordinary sequence.
    EXPECT_EQ(press(0x200 | (F6 + 1)), "\x1b[18;2~");

    // Pl missing counts as 0: two keys defined, then the keys lock; Pc 1 keeps "f6".
    feed("\x1bP1|23/41;24/42\x1b\\");
    EXPECT_EQ(udk(F11), "A");
    EXPECT_EQ(udk(F12), "B");
    EXPECT_EQ(udk(F6), "AB");
    EXPECT_EQ(get_term_mode(mode_udk_locked), 1);
    feed("\x1bP0;1|17/43\x1b\\");
    EXPECT_EQ(udk(F6), "AB");
    // No definition text ever reaches the screen.
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n");
}

TEST_F(UserKeysTest, DecUdkRefusesBadHeadersAndKeepsThePoolConsistent) {
    start("vt420-7", 3, 20);
    // The four headers fail in turn on Pc 2, on Pl 2, on a third parameter and on a private "?"
    // mark. Each carries a valid body, so a key that gets defined points to the header check.
    for (const char* header : {"\x1bP2|17/41\x1b\\", "\x1bP0;2|17/41\x1b\\",
                               "\x1bP0;1;0|17/41\x1b\\", "\x1bP?0;1|17/41\x1b\\"}) {
        feed(header);
        EXPECT_EQ(udk(F6), "") << header + 1;
    }
    // Key number 16 defines nothing and its 47 is dropped, while the definitions after it still
    // land on their keys. In 4G48 the first pair is skipped and 48 gives "H"; 123 splits into 12
    // and a lone 3.
    feed("\x1bP0;1|17/4142;18/434445;19/46;16/47;20/4G48;21/123\x1b\\");
    EXPECT_EQ(udk(F6), "AB");
    EXPECT_EQ(udk(F6 + 1), "CDE");
    EXPECT_EQ(udk(F6 + 2), "F");
    EXPECT_EQ(udk(F6 + 3), "H") << "a pair that is not hexadecimal is skipped";
    EXPECT_EQ(udk(F6 + 4), std::string("\x12\x03", 2)) << "a last single digit stands alone";
    // Redefining the middle key keeps the others whole.
    feed("\x1bP1;1|18/5859\x1b\\");
    // "XY" is one byte shorter than "CDE", so a stale offset would show in the keys stored behind
    // it.
    EXPECT_EQ(udk(F6), "AB");
    EXPECT_EQ(udk(F6 + 1), "XY");
    EXPECT_EQ(udk(F6 + 2), "F");
    EXPECT_EQ(udk(F6 + 4), std::string("\x12\x03", 2));
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n");

    // A full pool drops the rest of a definition.
    std::string big = "\x1bP0;1|17/";
    for (int i = 0; i < 300; ++i)
        big += "41";
    // Pc 0 clears the other keys first, which leaves the whole pool to F6; of the 300 decoded
    // bytes it keeps as many as the pool holds.
    feed(big + "\x1b\\");
    EXPECT_EQ(udk(F6).size(), static_cast<size_t>(UDK_POOL_SIZE));
    // In VT100 mode the keys cannot be programmed.
    store_term_mode_on(TM_VT100_COMPATIBLE);
    feed("\x1bP0;1|17/41\x1b\\");
    // The unchanged size shows that the refused definition did not even carry out the clearing its
    // Pc 0 asks for.
    EXPECT_EQ(udk(F6).size(), static_cast<size_t>(UDK_POOL_SIZE));
}

TEST_F(UserKeysTest, MacrosAreStoredPlayedAndBounded) {
    start("vt420-7", 3, 20);
    feed("\x1b[?62n");
    // Free space is reported in units of 16 bytes, rounded down: 1000 / 16 gives 62.
    EXPECT_EQ(take_sent(), "\x1b[62*{") << "no macro store yet";

    // Macro number 64 is out of range and is refused before a store is created.
    feed("\x1bP64;0;0!zAB\x1b\\");
    EXPECT_EQ(kbd_macro_store_object(), nullptr);
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n");

    // The third parameter 1 means hexadecimal text: 41 is "A", and the single 4 left over is
    // stored as byte 04.
    feed("\x1bP1;0;1!z414\x1b\\");
    MacroStore* store = kbd_macro_store_object();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->lengths[1], 2);
    EXPECT_EQ(store->pool[store->offsets[1]], 0x41);
    EXPECT_EQ(store->pool[store->offsets[1] + 1], 0x04);
    feed("\x1b[1*z");
    EXPECT_EQ(screen(), "cursor 1 2\nA\n\n\n");

    // A text macro of 64 bytes leaves 934 free: 58 units of 16.
    feed("\x1bP3;0;0!z" + std::string(64, 'm') + "\x1b\\");
    feed("\x1b[?62n");
    EXPECT_EQ(take_sent(), "\x1b[58*{");

    // A macro that invokes itself plays once.
    feed("\x1bP2;0;1!z1B5B322A7A58\x1b\\");
    feed("\x1b[2*z");
    EXPECT_EQ(screen(), "cursor 1 3\nAX\n\n\n");

    // One that does not fit in the free space is dropped whole.
    feed("\x1bP4;0;0!z" + std::string(950, 'Z') + "\x1b\\");
    EXPECT_EQ(store->lengths[4], 0);
    // The macros kept so far take 2, 64 and 6 bytes, which leaves 928, too few for the 950 just
    // sent.
    EXPECT_EQ(kbd_macro_free_space(store), 1000 - 2 - 64 - 6);
    // A digit that is not hexadecimal stores nothing.
    feed("\x1bP5;0;1!z41G2\x1b\\");
    EXPECT_EQ(store->lengths[5], 0);
    // Pdt 1 clears every slot.
    feed("\x1bP6;1;0!zq\x1b\\");
    // The clearing comes before the new macro is stored, so the one-byte "q" survives it and 999
    // bytes stay free.
    EXPECT_EQ(store->lengths[1], 0);
    EXPECT_EQ(store->lengths[6], 1);
    EXPECT_EQ(kbd_macro_free_space(store), 999);
}

TEST_F(UserKeysTest, ProgrammableStringsAreCutAndLastForTheSessionOnly) {
    start("sco-ansi", 3, 20);
    // The digit after ESC Q picks the string, and the quotes enclose its text.
    feed("\x1bQ0'hello'");
    ASSERT_NE(kbd_get_answerback_string(0), nullptr);
    EXPECT_STREQ(kbd_get_answerback_string(0), "hello");
    EXPECT_EQ(kbd_get_answerback_string(1), nullptr);
    EXPECT_EQ(kbd_get_answerback_string(10), nullptr);
    EXPECT_EQ(press(262), "hello");
    // Code 263 goes with string 1, which is not set yet, so the key sends its default sequence.
    EXPECT_EQ(press(263), "\x1b[N");

    const std::string longer(80, 'x');
    feed("\x1bQ1'" + longer + "'");
    EXPECT_EQ(std::string(kbd_get_answerback_string(1)), std::string(50, 'x'));
    // The setter takes the slot as a digit character, the getter as a number: '2' is read back
    // with 2.
    kbd_set_answerback_string('2', longer.c_str());
    EXPECT_EQ(std::string(kbd_get_answerback_string(2)), std::string(50, 'x'));
    kbd_set_answerback_string('A', "no");
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n");

    // The host's strings are not setup values: the answerback and the saved setup keep none.
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/site.mvs";
    ASSERT_TRUE(save_setup_file(path.c_str()));
    const std::string saved = slurp(path);
    // An empty file would pass the search for "hello" without proving anything.
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(saved.find("hello"), std::string::npos);
    EXPECT_STREQ(get_setup_string(SK_ANSWERBACK), "Melvoro");
    remove_tree(dir);
}

TEST_F(UserKeysTest, ResetForgetsKeysAndMacros) {
    start("vt420-7", 3, 20);
    feed("\x1bP0;1|17/41\x1b\\\x1bP1;0;0!zq\x1b\\");
    ASSERT_EQ(udk(F6), "A");
    reset_terminal_state();
    EXPECT_EQ(udk(F6), "");
    // The reset empties the macro slots but keeps the store object itself.
    ASSERT_NE(kbd_macro_store_object(), nullptr);
    EXPECT_EQ(kbd_macro_store_object()->lengths[1], 0);
    EXPECT_EQ(get_term_mode(mode_udk_locked), 0);
}

TEST_F(UserKeysTest, LockKeyStyleAndUserKeyFeature) {
    start("vt420-7", 3, 20);
    // The cases run in order on one terminal: a missing parameter counts as 1, and 3 gives 0, so
    // the 1 after it is a visible change.
    const struct {
        const char* sequence;
        int style;
    } cases[] = {{"\x1b[2 v", 2}, {"\x1b[ v", 1}, {"\x1b[3 v", 0}, {"\x1b[1 v", 1},
                 {"\x1b[9 v", 1}};
    for (const auto& c : cases) {
        feed(c.sequence);
        EXPECT_EQ(get_term_mode(mode_lock_key_style), c.style) << c.sequence + 1;
    }
    // The device attributes list user-defined keys with a DEC keyboard or the LK450 keys.
    store_term_mode_value(TM_EMULATION_CLASS, class_vt220_7bit);
    EXPECT_FALSE(kbd_udk_is_active(get_keyboard()));
    kbd_set_keyboard_type(get_keyboard(), 7);
    EXPECT_TRUE(kbd_udk_is_active(get_keyboard()));
    // With the type back at 0, mode 133 has to activate the keys by itself.
    kbd_set_keyboard_type(get_keyboard(), 0);
    store_term_mode_on(133);
    EXPECT_TRUE(kbd_udk_is_active(get_keyboard()));
    // Mode 133 is still on here, so it is the emulation class that rules the keys out.
    store_term_mode_value(TM_EMULATION_CLASS, class_wyse);
    EXPECT_FALSE(kbd_udk_is_active(get_keyboard()));
}

}  // namespace
