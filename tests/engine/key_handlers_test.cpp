/*
 * Checks the bytes that key presses send to the host under several terminal classes, from
 * hand-written tables and from terminfo descriptions. A test calls use() to choose the class,
 * emulation type and modes, then press(), which runs one key code through kbd_dispatch_key and
 * returns what arrived in host.sent. The setup has to come first, because the same key gives
 * different bytes under different classes and modes, and those settings persist from one press to
 * the next. The last test reads its expected strings from terminfo and checks them against a list
 * of accepted differences, in both directions.
 */
#include "display/vt_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "engine/char_code.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "road_fixture.h"
#include "settings/hooks.h"
#include "settings/settings_store.h"
#include "support/terminfo.h"

namespace {

constexpr int mode_vt52 = 8;
constexpr int mode_newline = 41;
constexpr int mode_margin_bell = 51;
constexpr int mode_app_cursor = 55;
constexpr int mode_app_keypad = 56;
constexpr int mode_wyse_vt100 = 285;
constexpr int setup_keypad_numlock = 9;
constexpr int type_wyse370 = 17;
constexpr int type_linux = 31;
constexpr int type_xterm = 35;

// C and S prepend the one-byte controls 0x9B and 0x8F, the 8-bit forms of ESC [ and ESC O; E
// prepends a plain ESC, so 7-bit rows spell out the bracket or the O themselves. Up is thus C("A")
// in 8-bit form and E("[A") in 7-bit form. Passing the tail separately also matters to the
// language: in a single literal "\x9bA" the A would be read as another hex digit of the escape.
const std::string C(const std::string& tail) { return "\x9b" + tail; }
const std::string S(const std::string& tail) { return "\x8f" + tail; }
const std::string E(const std::string& tail) { return "\x1b" + tail; }

class KeyHandlerTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        set_setup_value(SK_EMULATION_TYPE, 0);
    }
    // The bytes one key sends through the dispatcher of the class.
    std::string press(int code) {
        // Emptied before the dispatch, so the result holds this key's bytes alone, and an empty
        // string means that the key sent nothing.
        host.sent.clear();
        kbd_dispatch_key(code, kKindPc2);
        return host.sent;
    }
    // Modes are written after the class and type, so for the eight modes listed here the caller's
    // choice stands whatever selecting the class did to them.
    void use(int cls, int type, std::initializer_list<int> modes_on) {
        use_class(cls);
        set_setup_value(SK_EMULATION_TYPE, type);
        const int all[] = {mode_vt52,       int(TM_VT100_COMPATIBLE), mode_newline,
                           mode_margin_bell, mode_app_cursor,         mode_app_keypad,
                           mode_wyse_vt100, int(TM_BACKSPACE_DELETE)};
        // Everything listed is switched off before the wanted modes go on, so a row with {} does
        // not inherit modes from the row before it. A mode outside the list, such as mode_hold,
        // keeps its value across calls; add a mode here when a new row depends on it.
        for (int m : all)
            store_term_mode_off(m);
        for (int m : modes_on)
            store_term_mode_on(m);
    }
};

// The modes member only refers to the braced list in its row. That storage lives as long as the
// local array the rows initialise, so copying rows into something that outlives the array would
// leave modes dangling.
struct HandlerCase {
    const char* what;
    int cls;
    int type;
    std::initializer_list<int> modes;
    int code;
    std::string bytes;
};

// Rows are grouped by keyboard family. Function key rows write F6 as TK_F1 + 5, relying on
// consecutive codes, and modifiers are ORed into the key code. An expected NUL is written
// std::string(1, '\0'), because the literal "\0" would convert to an empty string and so mean that
// nothing was sent.
TEST_F(KeyHandlerTest, EachClassSendsItsKeyboardsBytes) {
    const int vt7 = class_vt220_7bit, vt8 = class_vt220_8bit;
    const HandlerCase cases[] = {
        // Cursor keys.
        {"vt up, 8-bit", vt8, 0, {}, TK_UP, C("A")},
        {"vt up, 7-bit", vt7, 0, {}, TK_UP, E("[A")},
        {"vt left, application cursor, 8-bit", vt8, 0, {mode_app_cursor}, TK_LEFT, S("D")},
        {"vt left, application cursor, 7-bit", vt7, 0, {mode_app_cursor}, TK_LEFT, E("OD")},
        {"vt52 up", vt7, 0, {mode_vt52}, TK_UP, E("A")},
        {"vt52 f12 is backspace", vt7, 0, {mode_vt52}, TK_F12, "\b"},
        {"vt52 find sends nothing", vt7, 0, {mode_vt52}, TK_FIND, ""},
        // Editing keys.
        {"vt find", vt8, 0, {}, TK_FIND, C("1~")},
        {"vt next, 7-bit", vt7, 0, {}, TK_NEXT, E("[6~")},
        {"vt insert in vt100 mode", vt7, 0, {TM_VT100_COMPATIBLE}, TK_INSERT, E("[@")},
        {"vt home", vt8, 0, {}, TK_HOME, C("H")},
        {"vt end is a line feed", vt8, 0, {}, TK_END, "\n"},
        {"vt backspace", vt8, 0, {}, TK_BACKSPACE, "\b"},
        {"vt backspace-delete", vt8, 0, {TM_BACKSPACE_DELETE}, TK_BACKSPACE, "\x7f"},
        {"vt ctrl backspace is the other one", vt8, 0, {}, TK_MOD_CTRL | TK_BACKSPACE, "\x7f"},
        {"vt cr with newline mode", vt8, 0, {mode_newline}, TK_CR, "\r\n"},
        // Keypad.
        {"vt numeric 5", vt8, 0, {}, TK_NUMPAD0 + 5, "5"},
        {"vt numeric enter, newline", vt8, 0, {mode_newline}, TK_ENTER, "\r\n"},
        {"vt numeric enter, newline, vt52", vt7, 0, {mode_newline, mode_vt52}, TK_ENTER, "\r"},
        {"vt application 5, 8-bit", vt8, 0, {mode_app_keypad}, TK_NUMPAD0 + 5, S("u")},
        {"vt application enter, 7-bit", vt7, 0, {mode_app_keypad}, TK_ENTER, E("OM")},
        {"vt application comma", vt8, 0, {mode_app_keypad}, TK_COMMA, S("l")},
        {"vt52 application minus", vt7, 0, {mode_app_keypad, mode_vt52}, TK_MINUS, E("?m")},
        {"vt pf1", vt8, 0, {}, TK_PF1, S("P")},
        {"vt52 pf4", vt7, 0, {mode_vt52}, TK_PF4, E("S")},
        // Function keys.
        {"vt f1, 8-bit", vt8, 0, {}, TK_F1, C("11~")},
        {"vt f6, 7-bit", vt7, 0, {}, TK_F1 + 5, E("[17~")},
        {"vt f20, 8-bit", vt8, 0, {}, TK_F20, C("34~")},
        {"vt help is f15", vt8, 0, {}, TK_HELP, C("28~")},
        {"vt shift f6 without a udk", vt8, 0, {}, TK_MOD_SHIFT | (TK_F1 + 5), C("17;2~")},
        {"vt shift f20, 7-bit", vt7, 0, {}, TK_MOD_SHIFT | TK_F20, E("[34;2~")},
        {"wyse370 f1", vt8, type_wyse370, {}, TK_F1, E("OP")},
        {"wyse370 f5", vt8, type_wyse370, {}, TK_F5, E("[M")},
        {"wyse vt100 f3", vt7, 0, {TM_VT100_COMPATIBLE, mode_wyse_vt100}, TK_F1 + 2, E("[2i")},
        {"wyse vt100 shift f4", vt7, 0, {TM_VT100_COMPATIBLE, mode_wyse_vt100},
         TK_MOD_SHIFT | (TK_F1 + 3), E("[L")},
        {"vt print sends nothing", vt8, 0, {}, TK_PRINT, ""},
        // Characters.
        {"vt ctrl a", vt8, 0, {}, TK_MOD_CTRL | 'a', "\x01"},
        {"vt ctrl 2 is NUL", vt8, 0, {}, TK_MOD_CTRL | '2', std::string(1, '\0')},
        {"vt ctrl 8 is DEL", vt8, 0, {}, TK_MOD_CTRL | '8', "\x7f"},
        {"vt ctrl ! has none", vt8, 0, {}, TK_MOD_CTRL | '!', ""},
        {"vt alt sends nothing", vt8, 0, {}, TK_MOD_ALT | 'a', ""},
        // ANSI family.
        {"sco f1", class_sco_ansi, 0, {}, TK_F1, E("[M")},
        {"sco shift f12", class_sco_ansi, 0, {}, TK_MOD_SHIFT | TK_F12, E("[j")},
        {"sco ctrl f1", class_sco_ansi, 0, {}, TK_MOD_CTRL | TK_F1, E("[k")},
        {"sco shift ctrl f3", class_sco_ansi, 0, {}, TK_MOD_SHIFT_CTRL | (TK_F1 + 2), E("[y")},
        {"sco shift ctrl home is NUL", class_sco_ansi, 0, {}, TK_MOD_SHIFT_CTRL | TK_HOME,
         std::string(1, '\0')},
        {"sco pgup", class_sco_ansi, 0, {}, TK_PGUP, E("[I")},
        {"sco up", class_sco_ansi, 0, {}, TK_UP, E("[A")},
        {"sco f13 sends nothing", class_sco_ansi, 0, {}, TK_F13, ""},
        {"linux f1", class_linux, type_linux, {}, TK_F1, E("[[A")},
        {"linux f6", class_linux, type_linux, {}, TK_F1 + 5, E("[17~")},
        {"linux ctrl f6", class_linux, type_linux, {}, TK_MOD_CTRL | (TK_F1 + 5), E("[17;5~")},
        {"linux home", class_linux, type_linux, {}, TK_HOME, E("[1~")},
        {"xterm up", class_xterm, type_xterm, {}, TK_UP, E("OA")},
        {"ansi back-tab", class_xterm, type_xterm, {}, TK_BACK_TAB, E("[Z")},
        // AT386.
        {"at386 f1", class_at386, 0, {}, TK_F1, E("OP")},
        {"at386 f12", class_at386, 0, {}, TK_F12, E("OA")},
        {"at386 pgup sends nothing", class_at386, 0, {}, TK_PGUP, ""},
        {"at386 keypad add", class_at386, 0, {}, TK_ADD, "+"},
        // Siemens 97801.
        {"siemens f1", class_siemens, 0, {}, TK_F1, E("@")},
        {"siemens shift f22", class_siemens, 0, {}, TK_MOD_SHIFT | TK_F22, E("Y")},
        {"siemens double zero", class_siemens, 0, {}, TK_DOUBLE_ZERO, "00"},
        {"siemens shift left", class_siemens, 0, {}, TK_MOD_SHIFT | TK_LEFT, E("9")},
        {"siemens 420 shifted", class_siemens, 0, {}, TK_MOD_SHIFT | TK_SIEMENS_420, E("5")},
        {"siemens end", class_siemens, 0, {}, TK_END, "\x04"},
        {"siemens ctrl backspace", class_siemens, 0, {}, TK_MOD_CTRL | TK_BACKSPACE, ""},
    };
    // use() runs again for each row, so rows can be reordered or added without regard to their
    // neighbours. The trace puts the row's label into a failure message, as the expectation itself
    // shows only bytes.
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.cls, c.type, c.modes);
        EXPECT_EQ(press(c.code), c.bytes);
    }
}

// The definition is written as hex pairs: 58 59 5A are the bytes of X, Y and Z. Shift+F6 then
// sends those three bytes in place of its usual CSI 17;2~, while Shift+F7, which was given no
// definition, still sends its ordinary shifted sequence.
TEST_F(KeyHandlerTest, ShiftedFunctionKeysSendTheirUserDefinedString) {
    use(class_vt220_8bit, 0, {});
    receive("\x1bP1;1|17/58595A\x1b\\");  // the host defines F6 (key 17) as "XYZ"
    EXPECT_EQ(press(TK_MOD_SHIFT | (TK_F1 + 5)), "XYZ");
    EXPECT_EQ(press(TK_MOD_SHIFT | (TK_F1 + 6)), C("18;2~"));
}

// With the application keypad on, keypad 5 would send SS3 u. The setup value together with the
// NumLock bit turns it back into the digit.
TEST_F(KeyHandlerTest, NumLockOverridesTheApplicationKeypadWhenTheSetupSaysSo) {
    use(class_vt220_8bit, 0, {mode_app_keypad});
    set_setup_value(setup_keypad_numlock, 1);
    kb_set_modifier_state(get_keyboard(), KB_LOCK_NUM);
    EXPECT_EQ(press(TK_NUMPAD0 + 5), "5");
    // Clearing the lock alone brings SS3 u back, which shows that the override left the
    // application keypad mode itself switched on.
    kb_set_modifier_state(get_keyboard(), 0);
    EXPECT_EQ(press(TK_NUMPAD0 + 5), S("u"));
}

// Beep counts accumulate over the whole test, because press() empties host.sent but not the hook
// log. The count must therefore reach 1 at the first 'A' and stay there: Backspace is not a
// printable byte, and column 71 is one short of the bell column.
TEST_F(KeyHandlerTest, MarginBellRingsForAPrintableByteInTheBellColumn) {
    use(class_vt220_8bit, 0, {mode_margin_bell});
    move_cursor(1, 72);
    EXPECT_EQ(press('A'), "A");
    EXPECT_EQ(hook_call_count("sys_beep"), 1);
    EXPECT_EQ(press(TK_BACKSPACE), "\b");
    EXPECT_EQ(hook_call_count("sys_beep"), 1);
    move_cursor(1, 71);
    press('A');
    EXPECT_EQ(hook_call_count("sys_beep"), 1);
}

// The function returns the length written, and the strings are built from that length instead of a
// terminator. The third argument appears in the sequence plus one: 5 gives ";6", while 0 leaves
// the parameter out. CSI 38~ is 4 bytes and CSI 11;6~ is 6. Help gets length 0 here, although the
// dispatcher sends CSI 28~ for it in the table above.
TEST_F(KeyHandlerTest, FormatUdkSequenceCoversOnlyTheFunctionKeys) {
    char buffer[16];
    // ASSERT rather than EXPECT, since the next line reads as many bytes from the buffer as this
    // length promises.
    ASSERT_EQ(kbd_format_udk_sequence(buffer, TK_F24, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), C("38~"));
    ASSERT_EQ(kbd_format_udk_sequence(buffer, TK_F1, 5), 6);
    EXPECT_EQ(std::string(buffer, 6), C("11;6~"));
    EXPECT_EQ(kbd_format_udk_sequence(buffer, TK_HELP, 0), 0);
}

// ---- The AIX keyboard.

constexpr int type_aixterm = 13;
// Not among the modes that use() resets, so a test that switches it on must also switch it off.
constexpr int mode_hold = 75;

// Builds ESC [ nnn q with the number padded to three digits: aix(1) is ESC [001q and aix(48) is
// ESC [048q. That is six characters and a terminator, which fits the eight-byte buffer.
std::string aix(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "\x1b[%03dq", number);
    return text;
}

struct AixCase {
    int code;
    std::string bytes;
};

// The expected numbers follow the key and its modifier together, so one key can mix forms: Up
// alone sends ESC [A, but Shift+Up sends key number 161. An empty string is a real expectation
// here, stating that the combination sends nothing. Ctrl+S and Ctrl+Q have their own test, because
// they change mode_hold, and use() would not undo that for the rows after them.
TEST_F(KeyHandlerTest, AixKeyboardSendsItsKeyNumbersAndControlBytes) {
    const int shift = TK_MOD_SHIFT, ctrl = TK_MOD_CTRL, alt = TK_MOD_ALT;
    std::vector<AixCase> cases = {
        // Function keys: 1-12 plain, 13-24 Shift, 25-36 Ctrl, 37-48 Alt.
        {TK_F1, aix(1)}, {TK_F12, aix(12)}, {shift | TK_F1, aix(13)}, {ctrl | TK_F1, aix(25)},
        {alt | TK_F12, aix(48)}, {TK_PRINT, aix(209)}, {alt | TK_PRINT, aix(212)},
        // Cursor and editing keys.
        {TK_UP, E("[A")}, {shift | TK_UP, aix(161)}, {alt | TK_DOWN, aix(166)},
        {ctrl | TK_LEFT, aix(159)}, {TK_RIGHT, E("[C")}, {TK_HOME, E("[H")},
        {ctrl | TK_HOME, aix(144)}, {TK_END, aix(146)}, {TK_PGUP, aix(150)},
        {shift | TK_PGDN, aix(155)}, {TK_INSERT, aix(139)}, {alt | TK_INSERT, aix(141)},
        {TK_DEL, E("[P")}, {ctrl | TK_DEL, aix(142)}, {alt | TK_DEL, E("[M")},
        {TK_SCROLL, aix(213)}, {TK_PAUSE, aix(217)}, {ctrl | TK_PAUSE, "\x7f"},
        {alt | 335, aix(22)}, {335, ""},
        // Keypad.
        {TK_NUMPAD0 + 7, "7"}, {shift | (TK_NUMPAD0 + 7), "7"}, {ctrl | TK_NUMPAD0, aix(178)},
        {ctrl | (TK_NUMPAD0 + 9), aix(190)}, {alt | (TK_NUMPAD0 + 1), ""},
        {TK_MINUS, "-"}, {alt | TK_MINUS, aix(199)}, {TK_ENTER, aix(114)},
        {shift | TK_ENTER, "\n"}, {alt | TK_ENTER, aix(100)}, {ctrl | TK_DECIMAL, aix(196)},
        {alt | TK_DECIMAL, ""}, {ctrl | TK_ADD, aix(200)}, {alt | TK_MULTIPLY, aix(188)},
        {ctrl | TK_DIVIDE, aix(179)}, {alt | TK_DIVIDE, ""},
        // Tab, return and backspace.
        {TK_TAB, "\t"}, {ctrl | TK_TAB, aix(72)}, {TK_CR, "\r"}, {ctrl | TK_CR, "\n"},
        {alt | TK_CR, aix(100)}, {shift | TK_BACKSPACE, "\x7f"}, {alt | TK_BACKSPACE, aix(71)},
        // Characters.
        {'a', "a"}, {shift | 'A', "A"}, {shift | 0xE9, ""}, {ctrl | 'a', "\x01"},
        {ctrl | 'x', "\x18"}, {ctrl | 'y', "\x19"}, {ctrl | 'z', "\x1a"},
        {ctrl | '2', std::string(1, '\0')}, {ctrl | '6', "\x1e"}, {ctrl | '0', aix(56)},
        {ctrl | '1', aix(49)}, {ctrl | '9', aix(55)}, {ctrl | '[', "\x1b"},
        {ctrl | '\\', "\x1c"}, {ctrl | ']', "\x1d"}, {ctrl | '_', "\x1f"}, {ctrl | '!', ""},
        {alt | '1', ""},
        // Keys the AIX keyboard does not have, and modifier pairs it does not send.
        {shift | TK_F13, ""}, {TK_FIND, ""}, {TK_MOD_SHIFT_CTRL | TK_F1, ""},
        {TK_MOD_SHIFT_CTRL | 'a', ""},
    };
    const char alt_letters[] = "abcdefghijklmnopqrstuvwxyz";
    // Indexed by letter, although the numbers run along the rows of a QWERTY keyboard: q to p are
    // 74 to 83, a to l are 87 to 95, and z to m are 101 to 107. So 'a' at index 0 is 87 and 'z' at
    // index 25 is 101. The order must stay in step with alt_letters.
    const int alt_numbers[] = {87, 105, 103, 89, 76, 90, 91, 92, 81, 93, 94, 95, 107,
                               106, 82, 83, 74, 77, 88, 78, 80, 104, 75, 102, 79, 101};
    // Stops at 26 because alt_letters also holds its terminating NUL, which has no number to pair
    // with.
    for (int i = 0; i < 26; ++i)
        cases.push_back({alt | alt_letters[i], aix(alt_numbers[i])});
    for (const AixCase& c : cases) {
        // These rows carry no label, so the key code in hex, modifier bits included, identifies
        // the failing one.
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.code);
        use(class_aixterm, type_aixterm, {});
        EXPECT_EQ(press(c.code), c.bytes);
    }
}

// The empty results show that the keyboard handler consumes both keys itself. The order matters:
// Ctrl+Q can only be seen to release the screen after Ctrl+S has set the mode.
TEST_F(KeyHandlerTest, AixCtrlSAndCtrlQHoldAndReleaseTheScreenWithoutSending) {
    use(class_aixterm, type_aixterm, {});
    EXPECT_EQ(press(TK_MOD_CTRL | 's'), "");
    EXPECT_TRUE(is_term_mode_on(mode_hold));
    EXPECT_EQ(press(TK_MOD_CTRL | 'q'), "");
    EXPECT_FALSE(is_term_mode_on(mode_hold));
}

// The setting changes plain Backspace from BS to DEL. With the setting off, Ctrl+Backspace sends
// DEL, the opposite of the plain key. Shift+Backspace sends DEL either way: the table above covers
// it with the setting off, and the last line here with it on.
TEST_F(KeyHandlerTest, AixBackspaceFollowsTheBackspaceDeleteSetting) {
    use(class_aixterm, type_aixterm, {});
    EXPECT_EQ(press(TK_BACKSPACE), "\b");
    EXPECT_EQ(press(TK_MOD_CTRL | TK_BACKSPACE), "\x7f");
    use(class_aixterm, type_aixterm, {TM_BACKSPACE_DELETE});
    EXPECT_EQ(press(TK_BACKSPACE), "\x7f");
    EXPECT_EQ(press(TK_MOD_SHIFT | TK_BACKSPACE), "\x7f");
}

// ---- Agreement with the terminfo descriptions of the real terminals.

const std::map<std::string, int>& capability_codes() {
    // Built once and returned by reference, so separate calls see the same map. The comparison
    // test needs this, as it checks an iterator from one call against end() from another.
    static const std::map<std::string, int> codes = [] {
        std::map<std::string, int> m = {
            {"kcuu1", TK_UP},       {"kcud1", TK_DOWN},     {"kcuf1", TK_RIGHT},
            {"kcub1", TK_LEFT},     {"kbs", TK_BACKSPACE},  {"kdch1", TK_DEL},
            {"kich1", TK_INSERT},   {"khome", TK_HOME},     {"kend", TK_END},
            {"kpp", TK_PGUP},       {"knp", TK_PGDN},       {"kfnd", TK_FIND},
            {"kslt", TK_SELECT},    {"khlp", TK_HELP},      {"krdo", TK_DO},
            {"kent", TK_ENTER},     {"kcbt", TK_BACK_TAB},  {"ka1", TK_NUMPAD0 + 7},
            {"ka3", TK_NUMPAD0 + 9}, {"kb2", TK_NUMPAD0 + 5}, {"kc1", TK_NUMPAD0 + 1},
            {"kc3", TK_NUMPAD0 + 3}, {"ka2", TK_NUMPAD0 + 8}, {"kb1", TK_NUMPAD0 + 4},
            {"kb3", TK_NUMPAD0 + 6}, {"kc2", TK_NUMPAD0 + 2}, {"kp5", TK_NUMPAD0 + 5},
            {"kpADD", TK_ADD},      {"kpCMA", TK_COMMA},    {"kpDIV", TK_DIVIDE},
            {"kpDOT", TK_DECIMAL},  {"kpMUL", TK_MULTIPLY}, {"kpSUB", TK_MINUS},
            {"kpZRO", TK_NUMPAD0},
        };
        // Needs consecutive function key codes: kf1 becomes TK_F1 and kf20 becomes TK_F1 + 19.
        for (int i = 1; i <= 20; ++i)
            m["kf" + std::to_string(i)] = TK_F1 + i - 1;
        return m;
    }();
    return codes;
}

// One terminfo entry and the class and emulation type to compare with it. own_codes is a borrowed
// pointer; null means that the common table alone applies.
struct Entry {
    const char* name;
    int cls;
    int type;
    // Capabilities this entry gives to other keys than the common table does.
    const std::map<std::string, int>* own_codes = nullptr;
};

// aixterm numbers Shift+F1-F12 kf13-kf24 and Ctrl+F1-F12 kf25-kf36, and names some Ctrl and
// Shift forms of the editing keys.
const std::map<std::string, int>& aixterm_codes() {
    static const std::map<std::string, int> codes = [] {
        std::map<std::string, int> m = {
            {"kclr", TK_MOD_CTRL | TK_HOME},   {"ked", TK_MOD_CTRL | TK_END},
            {"kel", TK_MOD_CTRL | TK_DEL},     {"kil1", TK_MOD_CTRL | TK_INSERT},
            {"kind", TK_MOD_SHIFT | TK_PGUP},  {"kri", TK_MOD_SHIFT | TK_PGDN},
        };
        // The remainder restarts at F1 for each modifier: 13 gives Shift+F1, 24 gives Shift+F12,
        // 25 gives Ctrl+F1 and 36 gives Ctrl+F12. For kf13 to kf20 this replaces the plain F13 to
        // F20 of the common table.
        for (int i = 13; i <= 36; ++i)
            m["kf" + std::to_string(i)] =
                (i <= 24 ? TK_MOD_SHIFT : TK_MOD_CTRL) | (TK_F1 + (i - 1) % 12);
        return m;
    }();
    return codes;
}

// The entry and capability form the lookup key, such as "vt220/kf1". The reason is for the reader;
// the test does not use it.
struct ExpectedDifference {
    const char* entry;
    const char* capability;
    const char* reason;
};

// Where our keyboard and the terminfo description part ways, and why.
const ExpectedDifference kExpectedDifferences[] = {
#include "key_terminfo_differences.inc"
};

// Fails in three situations: a mismatch that is not listed, a listed row whose strings now agree,
// and a listed row that no comparison reached. The list of differences therefore has to match the
// actual behaviour exactly.
TEST_F(KeyHandlerTest, KeysAgreeWithTheTerminfoEntries) {
    const Entry entries[] = {
        {"vt220", class_vt220_7bit, 0}, {"vt320", class_vt220_7bit, 0},
        {"xterm", class_xterm, type_xterm}, {"linux", class_linux, type_linux},
        {"at386", class_at386, 0},      {"scoansi", class_sco_ansi, 0},
        {"aixterm", class_aixterm, type_aixterm, &aixterm_codes()},
    };
    std::set<std::string> expected;
    for (const ExpectedDifference& d : kExpectedDifferences)
        expected.insert(std::string(d.entry) + "/" + d.capability);
    std::set<std::string> seen;
    for (const Entry& e : entries) {
        bool ok = false;
        // An entry that can't be read, or has no strings, ends the test here; otherwise its loop
        // would run zero times and compare nothing.
        const auto caps = terminfo_strings(e.name, &ok);
        ASSERT_TRUE(ok && !caps.empty())
            << "infocmp " << e.name
            << " failed: install the Debian packages ncurses-bin and ncurses-term";
        // smkx switches the keypad and cursor keys to their application forms.
        const auto smkx = caps.find("smkx");
        // Terminfo gives key strings as sent after smkx, so the keyboard has to be put in the same
        // state. ESC = asks for the application keypad and ESC [?1h for application cursor keys;
        // each is looked for separately because an entry may use one without the other.
        const bool keypad_transmit = smkx != caps.end() && smkx->second.find("\x1b=") != std::string::npos;
        const bool cursor_app = smkx != caps.end() && smkx->second.find("\x1b[?1h") != std::string::npos;
        for (const auto& [cap, want] : caps) {
            // The entry's own table wins over the common one, and capabilities found in neither
            // are skipped. The end() check sits in the else branch because code may by then point
            // into the other map, and iterators of different maps must not be compared.
            auto code = capability_codes().find(cap);
            if (e.own_codes && e.own_codes->count(cap))
                code = e.own_codes->find(cap);
            else if (code == capability_codes().end())
                continue;
            // Has to come before the two modes below, since it switches both of them off.
            use(e.cls, e.type, {});
            if (keypad_transmit)
                store_term_mode_on(mode_app_keypad);
            if (cursor_app)
                store_term_mode_on(mode_app_cursor);
            const std::string got = press(code->second);
            const std::string key = std::string(e.name) + "/" + cap;
            // An agreeing key is not added to seen, so an outdated row in the list is reported
            // here and again by the final loop.
            if (got == want) {
                EXPECT_EQ(expected.count(key), 0u) << key << " agrees now: drop its row";
                continue;
            }
            seen.insert(key);
            EXPECT_EQ(expected.count(key), 1u)
                << key << ": terminfo " << testing::PrintToString(want) << ", we send "
                << testing::PrintToString(got);
        }
    }
    // Catches rows that would otherwise go unnoticed, for example one with a misspelled entry name
    // or with a capability that neither table maps to a key.
    for (const std::string& key : expected)
        EXPECT_EQ(seen.count(key), 1u) << key << " is listed as a difference but was not compared";
}

}  // namespace
