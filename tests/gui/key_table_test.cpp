#include "gui/qt/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/display_bracket.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "engine/engine_hooks.h"
#include "engine/road_fixture.h"

namespace {

struct Expected {
    int key;
    int pc;
    int keypad_pc;
};

// The key table as the keyboard of a US PC lays it out, written out row by row.
std::vector<Expected> expected_rows() {
    std::vector<Expected> rows = {
        {Qt::Key_A, 27, 27},  {Qt::Key_B, 43, 43},  {Qt::Key_C, 41, 41},  {Qt::Key_D, 29, 29},
        {Qt::Key_E, 16, 16},  {Qt::Key_F, 30, 30},  {Qt::Key_G, 31, 31},  {Qt::Key_H, 32, 32},
        {Qt::Key_I, 21, 21},  {Qt::Key_J, 33, 33},  {Qt::Key_K, 34, 34},  {Qt::Key_L, 35, 35},
        {Qt::Key_M, 45, 45},  {Qt::Key_N, 44, 44},  {Qt::Key_O, 22, 22},  {Qt::Key_P, 23, 23},
        {Qt::Key_Q, 14, 14},  {Qt::Key_R, 17, 17},  {Qt::Key_S, 28, 28},  {Qt::Key_T, 18, 18},
        {Qt::Key_U, 20, 20},  {Qt::Key_V, 42, 42},  {Qt::Key_W, 15, 15},  {Qt::Key_X, 40, 40},
        {Qt::Key_Y, 19, 19},  {Qt::Key_Z, 39, 39},
        {Qt::Key_0, 11, 116}, {Qt::Key_1, 2, 112},  {Qt::Key_2, 3, 113},  {Qt::Key_3, 4, 114},
        {Qt::Key_4, 5, 109},  {Qt::Key_5, 6, 110},  {Qt::Key_6, 7, 111},  {Qt::Key_7, 8, 105},
        {Qt::Key_8, 9, 106},  {Qt::Key_9, 10, 107},
        {Qt::Key_Exclam, 2, 2}, {Qt::Key_At, 3, 3}, {Qt::Key_NumberSign, 4, 4},
        {Qt::Key_Dollar, 5, 5}, {Qt::Key_Percent, 6, 6}, {Qt::Key_AsciiCircum, 7, 7},
        {Qt::Key_Ampersand, 8, 8}, {Qt::Key_ParenLeft, 10, 10}, {Qt::Key_ParenRight, 11, 11},
        {Qt::Key_Underscore, 12, 12}, {Qt::Key_QuoteDbl, 37, 37}, {Qt::Key_Question, 51, 51},
        {Qt::Key_AsciiTilde, 1, 1},
        {Qt::Key_Colon, 0, 0}, {Qt::Key_Less, 0, 0}, {Qt::Key_Greater, 0, 0},
        {Qt::Key_BraceLeft, 0, 0}, {Qt::Key_Bar, 0, 0}, {Qt::Key_BraceRight, 0, 0},
        {Qt::Key_Space, 52, 52}, {Qt::Key_Apostrophe, 37, 37}, {Qt::Key_Asterisk, 9, 103},
        {Qt::Key_Plus, 13, 108}, {Qt::Key_Comma, 46, 117}, {Qt::Key_Minus, 12, 104},
        {Qt::Key_Period, 47, 117}, {Qt::Key_Slash, 51, 102}, {Qt::Key_Semicolon, 36, 36},
        {Qt::Key_Equal, 13, 121}, {Qt::Key_BracketLeft, 24, 24}, {Qt::Key_Backslash, 26, 26},
        {Qt::Key_BracketRight, 25, 25}, {Qt::Key_QuoteLeft, 1, 1},
        {Qt::Key_Escape, 53, 53}, {Qt::Key_Tab, 82, 82}, {Qt::Key_Backtab, 82, 82},
        {Qt::Key_Backspace, 81, 81}, {Qt::Key_Return, 84, 84}, {Qt::Key_Enter, 115, 115},
        {Qt::Key_Insert, 91, 116}, {Qt::Key_Delete, 94, 117}, {Qt::Key_Home, 92, 105},
        {Qt::Key_End, 95, 112}, {Qt::Key_PageUp, 93, 107}, {Qt::Key_PageDown, 96, 114},
        {Qt::Key_Left, 98, 98}, {Qt::Key_Up, 97, 97}, {Qt::Key_Right, 100, 100},
        {Qt::Key_Down, 99, 99}, {Qt::Key_Pause, 80, 80}, {Qt::Key_Print, 78, 78},
        {Qt::Key_SysReq, 78, 78}, {Qt::Key_Shift, 85, 85}, {Qt::Key_Control, 87, 87},
        {Qt::Key_Meta, 138, 138}, {Qt::Key_Alt, 89, 89}, {Qt::Key_Menu, 89, 89},
        {Qt::Key_CapsLock, 83, 83}, {Qt::Key_NumLock, 101, 101}, {Qt::Key_ScrollLock, 79, 79},
        {Qt::Key_Help, 91, 91},
        // Keys without a PC key.
        {Qt::Key_Super_L, 0, 0}, {Qt::Key_AltGr, 0, 0}, {Qt::Key_Eacute, 0, 0},
        {Qt::Key_unknown, 0, 0}, {0x0416 /* a Cyrillic letter */, 0, 0},
    };
    for (int i = 0; i < 12; ++i)
        rows.push_back({Qt::Key_F1 + i, 54 + i, 54 + i});
    for (int i = 0; i < 12; ++i)
        rows.push_back({Qt::Key_F13 + i, 66 + i, 66 + i});
    for (int i = 0; i < 11; ++i)
        rows.push_back({Qt::Key_F25 + i, 122 + i, 122 + i});
    return rows;
}

}  // namespace

// Every key with and without the keypad flag, and the flag handed back unchanged.
TEST(KeyTableTest, EveryToolkitKeyMapsToItsPcKey) {
    std::set<int> listed;
    for (const Expected& e : expected_rows()) {
        listed.insert(e.key);
        for (bool flag : {false, true}) {
            bool keypad = flag;
            EXPECT_EQ(toPcKey(nullptr, e.key, keypad), flag ? e.keypad_pc : e.pc)
                << "key 0x" << std::hex << e.key << (flag ? " with the keypad flag" : "");
            EXPECT_EQ(keypad, flag);
        }
    }
    // The table of the code holds no row that the list above leaves out.
    for (int i = 0; i < pcKeyRowCount; ++i)
        if (pcKeyRows[i].toolkitKey != Qt::Key_Clear) {
            EXPECT_EQ(listed.count(pcKeyRows[i].toolkitKey), 1u)
                << "unlisted key 0x" << std::hex << pcKeyRows[i].toolkitKey;
        }
}

// Keypad 5 with Num Lock off arrives as Clear: it is keypad 5, with the keypad flag.
TEST(KeyTableTest, ClearIsKeypadFive) {
    for (bool flag : {false, true}) {
        bool keypad = flag;
        EXPECT_EQ(toPcKey(nullptr, Qt::Key_Clear, keypad), PC_KEY_NUMPAD5);
        EXPECT_TRUE(keypad);
    }
    EXPECT_STREQ(pc_key_name(PC_KEY_NUMPAD5), "numpad5");
}

// Shift, the Control key and Alt set their bits; Super (Qt's Meta) sets none; the keypad
// modifier is answered apart; the lock states in the record stay.
TEST(KeyTableTest, ModifiersBecomeTheShiftState) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        int state;
        bool keypad;
    } cases[] = {
        {Qt::NoModifier, 0, false},
        {Qt::ShiftModifier, KB_MOD_SHIFT, false},
        {Qt::ControlModifier, KB_MOD_CTRL, false},
        {Qt::AltModifier, KB_MOD_ALT, false},
        {Qt::MetaModifier, 0, false},
        {Qt::KeypadModifier, 0, true},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier,
         KB_MOD_SHIFT | KB_MOD_CTRL | KB_MOD_ALT, false},
        {Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier, KB_MOD_CTRL, true},
    };
    KeyboardMap* kbd = new KeyboardMap{};
    for (const auto& c : cases) {
        kbd->modifiers = KB_LOCK_CAPS | KB_MOD_ALT;
        EXPECT_EQ(shiftStateOf(c.modifiers), c.state);
        EXPECT_EQ(setKeyboardModifiers(kbd, c.modifiers), c.keypad);
        EXPECT_EQ(kbd->modifiers, KB_LOCK_CAPS | c.state);
        EXPECT_EQ(kb_is_modifier_down(kbd, KB_CTRL), (c.state & KB_MOD_CTRL) != 0);
    }
    delete kbd;
}

namespace {

// A key as the window hands it to the keyboard code: modifiers first, then the PC key press
// and the character inside one display bracket, then the release.
class KeyEntryTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        kbd = get_keyboard();
        ASSERT_NE(kbd, nullptr);
        hook::is_session_connected.override_with([](Session*) { return true; });
        // The default PC layout: letters send their character, Ctrl+letter the Ctrl code.
        for (int letter = 'a'; letter <= 'z'; ++letter) {
            bool keypad = false;
            const int pc = toPcKey(kbd, Qt::Key_A + (letter - 'a'), keypad);
            kbd->current_table[key_table_row(pc, 0)] = TK_UNTRANSLATED;
            kbd->current_table[key_table_row(pc, SHIFT_STATE_CTRL)] = TK_MOD_CTRL | letter;
        }
    }
    void key(int toolkit_key, Qt::KeyboardModifiers modifiers, char text) {
        for (bool press : {true, false}) {
            bool keypad = setKeyboardModifiers(kbd, modifiers);
            const int pc = toPcKey(kbd, toolkit_key, keypad);
            sys_display_start_put_text();
            if (press) {
                if (pc != 0)
                    kb_key_press(kbd, pc, 0, static_cast<uint8_t>(text), false);
                else
                    kbd->char_pending = true;
                if (text)
                    kb_char_input(kbd, static_cast<uint8_t>(text), false);
            } else if (pc != 0 || text) {
                kb_key_release(kbd, pc, 0, static_cast<uint8_t>(text), false);
            }
            sys_display_end_put_text();
        }
    }
    KeyboardMap* kbd = nullptr;
};

// Ctrl+C, Ctrl+V and Ctrl+X are the terminal's control characters, not the clipboard's
// shortcuts; the same letters with Super, or alone, send the letter.
TEST_F(KeyEntryTest, ControlLettersReachTheHostAsControlCharacters) {
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        char text;
        const char* sent;
    } cases[] = {
        {Qt::Key_C, Qt::ControlModifier, '\x03', "\x03"},
        {Qt::Key_V, Qt::ControlModifier, '\x16', "\x16"},
        {Qt::Key_X, Qt::ControlModifier, '\x18', "\x18"},
        // Without a text from the toolkit the Ctrl state alone picks the control character.
        {Qt::Key_C, Qt::ControlModifier, 0, "\x03"},
        {Qt::Key_C, Qt::NoModifier, 'c', "c"},
        {Qt::Key_C, Qt::MetaModifier, 'c', "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        host.sent.clear();
        key(c.key, c.modifiers, c.text);
        EXPECT_EQ(host.sent, c.sent);
    }
}

}  // namespace
