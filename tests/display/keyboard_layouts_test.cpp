/*
 * Checks the default key layout of each emulation class, how the keyboard type alters it, and
 * finally the bytes that pressed keys send. The layout tests store a class and a type, load the
 * layout, and compare chosen cells of the default table with rows of key, state and code. Host
 * keys are mostly written by name and looked up, while local functions appear as plain numbers.
 * The last test goes further and presses keys on a connected session, comparing the output with
 * the system's terminal descriptions.
 */
#include "display/keyboard_layouts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/key_codes.h"
#include "display/key_processing.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/road_fixture.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"
#include "support/terminfo.h"
#include "support/keyboard_fixture.h"
#include "shift_states.h"

namespace {

// Expected on the character keys wherever the table leaves the choice of character to the window
// instead of fixing a code.
constexpr int CHAR = 458;

// A code by its host-key name; the names keep the expectations independent of the tables.
int c(const char* name) {
    // An unknown name gives -1 and fails here, naming the culprit. The test goes on, so a
    // misspelled name shows up as its own failure next to the row that used it.
    const int code = host_key_code(name);
    EXPECT_GE(code, 0) << name;
    return code;
}
// Modifiers are bits above the key code and combine by OR: Ctrl with "a" is 0x400 | 0x61 = 0x461,
// and 0x600 is simply the Shift and Ctrl bits together.
int Sh(int code) { return 0x200 | code; }
int Ct(int code) { return 0x400 | code; }
int ShCt(int code) { return 0x600 | code; }
int Al(int code) { return 0x800 | code; }
// "f<n>" as a key name and as a code.
std::string f(int n) { return "f" + std::to_string(n); }
// Looked up by name like the others, so fc(5) is the code of "f5". An n without such a name fails
// inside c().
int fc(int n) { return c(f(n).c_str()); }

struct Row {
    std::string key;  // a key name, or "#n" for a key without one
    // The same shift state number that key_table_row() takes to pick the part of the table.
    int state;
    int code;
};

class LayoutTest : public KeyboardTest {
protected:
    // The class and the type are both stored before the layout is loaded, since the loaded table
    // depends on them. Passing no type means type 0, which also clears a type left by an earlier
    // load in the same test.
    void load(int cls, int type = 0) {
        store_term_mode_value(TM_EMULATION_CLASS, cls);
        kbd_set_keyboard_type(kbd, type);
        kbd_load_default_layout(kbd);
    }
    static int key_of(const std::string& name) {
        // "#121" gives key 121. A lone "#" has nothing after it and is looked up as a name.
        const int key = name[0] == '#' && name.size() > 1 ? std::atoi(name.c_str() + 1)
                                                          : pc_key_number(name.c_str());
        EXPECT_GE(key, 0) << name;
        return key;
    }
    int at(const std::string& key, int state) const {
        // Reads the default table only. Loading a layout fills that one, and the current table
        // follows when it is reset.
        return kbd->default_table[key_table_row(key_of(key), state)];
    }
    void expect(const std::vector<Row>& rows) const {
        // Goes through all the rows even after a mismatch, so one run shows the full extent of a
        // layout change.
        for (const Row& r : rows)
            EXPECT_EQ(at(r.key, r.state), r.code) << "key " << r.key << ", state " << r.state;
    }
};

// Every row of the standard base that the VT classes show as it is.
std::vector<Row> vt_base_rows() {
    // A code of 0 is a claim too: the key must have nothing in that state. Such rows catch a code
    // left over from another layout.
    std::vector<Row> rows = {
        {"space", S0, CHAR}, {"space", SH, ' '}, {"space", CT, c("jump")},
        {"space", SC, c("jump-back")}, {"space", AL, 4096},
        {"esc", S0, 27},
        {"f1", AL, 4372}, {"f4", AL, c("exit-emulator")}, {"f6", AL, 4355}, {"f8", AL, c("lang")},
        {"f9", AL, 4357}, {"f10", AL, 4358}, {"f11", AL, 4359},
        {"f5", CA, 4608}, {"f6", CA, 4613}, {"f7", CA, 4614}, {"f9", CA, 4356},
        {"f9", SCA, 4631}, {"f10", SCA, 4609}, {"f11", SCA, 4610}, {"f12", SCA, 4611},
        {"print", S0, c("print")}, {"scroll", S0, c("hold")}, {"pause", S0, 4361},
        {"print", CT, c("print")}, {"scroll", CT, c("print")}, {"pause", CT, c("break")},
        {"print", AL, 0}, {"scroll", AL, 4386}, {"pause", AL, 0},
        {"backspace", S0, c("backspace")}, {"tab", S0, c("tab")},
        {"backspace", SH, c("backspace")}, {"tab", SH, c("tab")},
        {"backspace", CT, Ct(c("backspace"))}, {"tab", CT, 0},
        {"capslock", S0, 321}, {"capslock", SH, 321},
        {"return", S0, c("cr")}, {"return", CT, c("newline")}, {"return", AL, c("enter")},
        {"insert", S0, c("insert")}, {"home", S0, c("find")}, {"pgup", S0, c("prev")},
        {"delete", S0, c("remove")}, {"end", S0, c("select")}, {"pgdn", S0, c("next")},
        {"insert", SH, 4376}, {"home", SH, 0}, {"pgdn", SH, 0},
        {"insert", CT, 4375}, {"home", CT, 4367}, {"pgup", CT, 4369}, {"delete", CT, 0},
        {"end", CT, 4368}, {"pgdn", CT, 4370},
        {"insert", AL, 0}, {"home", AL, c("ruler")}, {"pgup", AL, c("jump")},
        {"pgdn", AL, c("jump-back")},
        {"up", S0, c("up")}, {"left", S0, c("left")}, {"down", S0, c("down")},
        {"right", S0, c("right")},
        {"up", CT, 4365}, {"left", CT, 4363}, {"down", CT, 4366}, {"right", CT, 4364},
        {"numlock", S0, c("pf1")}, {"numlock", SH, 336}, {"numlock", CT, c("break")},
        {"numlock", SC, 336}, {"numlock", AL, 336},
        {"divide", S0, c("pf3")}, {"multiply", S0, c("pf4")}, {"subtract", S0, c("minus")},
        {"divide", SH, c("divide")}, {"multiply", SH, c("multiply")},
        {"subtract", SH, c("minus")},
        {"add", S0, c("comma")}, {"add", SH, c("add")}, {"add", CT, ','},
        {"add", AL, c("minus")},
        {"enter", S0, c("enter")}, {"enter", CT, c("newline")},
        {"decimal", S0, c("decimal")}, {"decimal", SH, c("decimal")},
        {"decimal", CT, c("decimal")}, {"decimal", SC, c("decimal")},
        {"separator", S0, c("minus")},
        {"lcompose", S0, c("compose")}, {"rcompose", S0, c("compose")},
        {"#121", S0, c("pf2")}, {"#121", SH, '='},
        {"lk-esc", S0, '`'}, {"lk-oem3", S0, '<'}, {"lk-esc", SH, '~'}, {"lk-oem3", SH, '>'},
    };
    // Ctrl moves a function key up by ten, so F1 becomes f11 and F12 becomes f22. The fifth and
    // sixth are the exceptions and give "help" and "do" in place of f15 and f16.
    const int ctrl_f[12] = {fc(11), fc(12), fc(13), fc(14), c("help"), c("do"),
                            fc(17), fc(18), fc(19), fc(20), fc(21), fc(22)};
    for (int n = 1; n <= 12; ++n) {
        rows.push_back({f(n), S0, fc(n)});
        rows.push_back({f(n), SH, Sh(fc(n))});
        rows.push_back({f(n), CT, ctrl_f[n - 1]});
        rows.push_back({f(n), SC, Sh(ctrl_f[n - 1])});
    }
    for (int n = 13; n <= 24; ++n) {
        rows.push_back({f(n), S0, fc(n)});
        rows.push_back({f(n), SH, Sh(fc(n))});
    }
    // The keypad digits send their own keypad codes when pressed alone and the plain character
    // with the listed modifiers: for numpad7 that is "7", as '0' + 7.
    for (int d = 0; d <= 9; ++d) {
        const std::string pad = "numpad" + std::to_string(d);
        rows.push_back({pad, S0, c(pad.c_str())});
        for (int state : {SH, CT, SC})
            rows.push_back({pad, state, '0' + d});
    }
    // The character keys: the window's character, except with Ctrl.
    const std::string ctrl_chars = "abcdefghijklmnopqrstuvwxyz`2345678[]\\/";
    struct ShiftCtrl {
        char ch;
        int code;
    };
    // Shift+Ctrl combinations with a code of their own. None of these characters lies between "a"
    // and "j", so they never collide with the general rule for those letters in the loop below.
    const ShiftCtrl shift_ctrl[] = {
        {'q', 4389}, {'w', 4390}, {'r', 4356}, {'t', 4628}, {'y', 4613}, {'o', 4391},
        {'p', 4357}, {'s', 4627}, {'k', 4629}, {'z', 4608}, {'x', 4614}, {'v', 4374},
        {'m', 4630}, {'/', 4616}, {'4', 128}, {'u', 128}, {'6', Ct('^')}, {'-', Ct('_')},
    };
    for (int key = 1; key <= 51; ++key) {
        // Each number from 1 to 51 must have a name, because building a string from a null pointer
        // is undefined.
        const std::string name = pc_key_name(key);
        for (int state : {S0, SH, AL, SA, CA})
            rows.push_back({name, state, CHAR});
        // Only names of one character count as characters here. A longer name such as "less" gives
        // 0 and so expects no code with Ctrl.
        const char ch = name.size() == 1 ? name[0] : 0;
        int ctrl = 0;
        if (ch && ctrl_chars.find(ch) != std::string::npos)
            ctrl = Ct(ch);
        else if (ch == '-')
            ctrl = '-';
        rows.push_back({name, CT, ctrl});
        // "a" to "j" carry both modifier bits, so "a" is 0x600 | 0x61 = 0x661. Other keys start at
        // 0 and get a code only from the table above.
        int both = ch >= 'a' && ch <= 'j' ? ShCt(ch) : 0;
        for (const ShiftCtrl& s : shift_ctrl)
            if (ch == s.ch)
                both = s.code;
        rows.push_back({name, SC, both});
        rows.push_back({name, SCA, ch == '1' ? 4625 : ch == '2' ? 4626 : 0});
    }
    return rows;
}

TEST_F(LayoutTest, VtClassesGiveEveryRowOfTheStandardBase) {
    // These four share one layout. A change meant for one of them breaks this test until the rows
    // are split by class.
    for (int cls : {class_vt52, class_vt100, class_vt220_7bit, class_vt220_8bit}) {
        SCOPED_TRACE(cls);
        load(cls);
        expect(vt_base_rows());
    }
}

TEST_F(LayoutTest, PcStyleClassesUseThePcEditingKeys) {
    for (int cls : {class_wyse370, class_sco_ansi, class_aixterm, class_at386, class_bbs_ansi,
                    class_linux, class_xterm}) {
        SCOPED_TRACE(cls);
        load(cls);
        // The rows that hold for all seven classes. Keys that differ between them are added
        // further down, depending on the class.
        std::vector<Row> rows = {
            {"insert", S0, c("insert")}, {"home", S0, c("home")}, {"pgup", S0, c("pgup")},
            {"delete", S0, c("del")}, {"end", S0, c("end")}, {"pgdn", S0, c("pgdn")},
            {"numlock", S0, 336}, {"divide", S0, c("divide")}, {"multiply", S0, c("multiply")},
            {"add", S0, c("add")}, {"#121", S0, '='},
            {"esc", SH, Sh(27)},
            {"home", SH, Sh(c("home"))}, {"pgup", SH, Sh(c("pgup"))}, {"delete", SH, Sh(c("del"))},
            {"end", SH, Sh(c("end"))}, {"pgdn", SH, Sh(c("pgdn"))},
            {"up", SH, Sh(c("up"))}, {"left", SH, Sh(c("left"))}, {"down", SH, Sh(c("down"))},
            {"right", SH, Sh(c("right"))},
            {"divide", SH, Sh(c("divide"))}, {"multiply", SH, Sh(c("multiply"))},
            {"subtract", SH, Sh(c("minus"))}, {"add", SH, Sh(c("add"))},
        };
        // Here Ctrl keeps the function key and adds its bit, where the VT layout moves to another
        // key: Ctrl+F1 is 0x400 with f1, not f11. The last two states both expect the Alt bit
        // alone.
        for (int n = 1; n <= 12; ++n) {
            rows.push_back({f(n), CT, Ct(fc(n))});
            rows.push_back({f(n), SC, ShCt(fc(n))});
            rows.push_back({f(n), CA, Al(fc(n))});
            rows.push_back({f(n), SCA, Al(fc(n))});
        }
        // One class keeps the keypad codes. In the others the keypad acts as cursor and editing
        // keys, so numpad7 sends "home", and numpad5, which has no such meaning, has no code.
        const bool keypad_moves = cls != class_wyse370;
        const struct {
            const char* key;
            const char* code;
        } pad[] = {{"numpad7", "home"}, {"numpad8", "up"},    {"numpad9", "pgup"},
                   {"numpad4", "left"}, {"numpad6", "right"}, {"numpad1", "end"},
                   {"numpad2", "down"}, {"numpad3", "pgdn"},  {"numpad0", "insert"},
                   {"decimal", "del"}};
        for (const auto& p : pad)
            rows.push_back({p.key, S0, keypad_moves ? c(p.code) : c(p.key)});
        rows.push_back({"numpad5", S0, keypad_moves ? 0 : c("numpad5")});
        const bool back_tab = cls == class_sco_ansi || cls == class_bbs_ansi;
        rows.push_back({"tab", SH, back_tab ? c("back-tab") : c("tab")});
        // Two of the classes don't give the function keys an Alt form. There F4 with Alt keeps the
        // local function that closes the emulator, as in the VT layout.
        const bool alt_f = cls != class_sco_ansi && cls != class_bbs_ansi;
        for (int n = 1; n <= 12; ++n)
            if (alt_f)
                rows.push_back({f(n), AL, Al(fc(n))});
        if (!alt_f)
            rows.push_back({"f4", AL, c("exit-emulator")});
        expect(rows);
    }
}

TEST_F(LayoutTest, DataGeneralClasses) {
    for (int cls : {class_dg, class_dg_alt}) {
        SCOPED_TRACE(cls);
        load(cls);
        std::vector<Row> rows = {
            {"return", S0, c("enter")}, {"insert", S0, c("c1")}, {"pgup", S0, c("c2")},
            {"delete", S0, c("c3")}, {"pgdn", S0, c("c4")}, {"end", S0, Ct('a')},
            {"esc", SH, 30}, {"end", SH, Sh(c("eol"))},
        };
        // Unlike the VT layout, the keypad gives plain digit characters even without a modifier.
        for (int d = 0; d <= 9; ++d)
            rows.push_back({"numpad" + std::to_string(d), S0, '0' + d});
        // The digits 1 to 5 stand in for f11 to f15 with both modifier bits, so "3" gives 0x600
        // with f13.
        for (int n = 1; n <= 5; ++n)
            rows.push_back({std::to_string(n), SCA, ShCt(fc(10 + n))});
        expect(rows);
    }
}

TEST_F(LayoutTest, WyseFamilyClasses) {
    for (int cls : {class_wyse, class_tvi, class_adds, class_hazeltine}) {
        SCOPED_TRACE(cls);
        load(cls);
        // F5 and F6 give f15 and f16 with Ctrl here, where the VT layout has "help" and "do".
        // Those two sit on F11 and F12 instead.
        expect({
            {"delete", S0, c("delete-char")}, {"numpad7", S0, c("home")},
            {"numpad3", S0, c("pgdn")}, {"decimal", S0, c("del")},
            {"numlock", SH, c("insert-line")}, {"divide", SH, c("delete-line")},
            {"multiply", SH, c("clear-screen")}, {"subtract", SH, c("send")},
            {"numlock", AL, c("insert-char")}, {"divide", AL, c("delete-char")},
            {"multiply", AL, c("clear-line")}, {"subtract", AL, c("replace")},
            {"f5", CT, fc(15)}, {"f6", CT, fc(16)}, {"f11", CT, c("help")}, {"f12", CT, c("do")},
        });
    }
}

TEST_F(LayoutTest, Ibm3270ClassByKeyboardType) {
    load(class_ibm3270);
    std::vector<Row> rows = {
        {"esc", S0, c("clear-screen")}, {"pause", S0, c("reset")}, {"lctrl", S0, c("reset")},
        {"return", S0, c("enter")}, {"rctrl", S0, c("enter")}, {"pgup", S0, c("pa1")},
        {"pgdn", S0, c("pa2")}, {"end", S0, c("erase-eof")}, {"scroll", S0, 0},
        {"divide", S0, '/'}, {"multiply", S0, '*'}, {"subtract", S0, '-'}, {"add", S0, '+'},
        {"esc", SH, c("system-request")}, {"insert", SH, c("dup")},
        {"home", SH, c("cursor-home")}, {"pgup", SH, c("pa3")}, {"end", SH, c("erase-field")},
        {"left", SH, c("fast-left")}, {"right", SH, c("fast-right")},
        {"x", CT, 4377}, {"c", CT, 4375}, {"v", CT, 4376}, {"delete", CT, c("delete-word")},
        {"f1", AL, c("system-attn")}, {"f3", AL, c("cursor-select")}, {"f7", AL, c("hex")},
        {"insert", AL, c("pa1")}, {"home", AL, c("pa2")}, {"pgup", AL, c("pa3")},
        {"end", AL, c("erase-input")}, {"pgdn", AL, c("ruler")},
        {"q", SCA, 4632},
    };
    // Shift reaches the second dozen of function keys, so Shift+F1 is f13 and Shift+F12 is f24.
    // With Ctrl the same keys are expected to be empty.
    for (int n = 1; n <= 12; ++n) {
        rows.push_back({f(n), SH, fc(12 + n)});
        rows.push_back({f(n), CT, 0});
    }
    expect(rows);
    // The 122-key keyboards put the IBM functions on their own keys and free "esc" and the
    // keypad operators.
    for (int type : {2, 3, 4, 5}) {
        // These are the four types that the type test further down expects in keyboard family 1.
        SCOPED_TRACE(type);
        load(class_ibm3270, type);
        expect({{"f25", S0, c("system-attn")}, {"f30", S0, c("clear-screen")},
                {"f35", S0, c("pa1")}, {"esc", S0, 0}, {"divide", S0, '/'}, {"add", S0, '+'}});
    }
}

TEST_F(LayoutTest, Ibm5250ClassByKeyboardType) {
    load(class_ibm5250);
    std::vector<Row> rows = {
        {"esc", S0, c("system-attn")}, {"scroll", S0, c("help")},
        {"pause", S0, c("clear-screen")}, {"lctrl", S0, c("reset")}, {"rctrl", S0, c("newline")},
        {"end", S0, c("erase-eof")}, {"divide", S0, c("close")},
        {"subtract", S0, c("field-minus")}, {"add", S0, c("field-plus")},
        {"esc", SH, c("system-request")}, {"return", SH, c("newline")},
        {"subtract", CT, c("enter")}, {"add", CT, c("enter")},
        {"f1", AL, c("system-request")}, {"f2", AL, c("system-attn")}, {"f3", AL, c("help")},
        {"f4", AL, c("clear-screen")}, {"f5", AL, c("test")}, {"pgup", CA, c("jump")},
    };
    for (int n = 1; n <= 12; ++n)
        rows.push_back({f(n), SH, fc(12 + n)});
    expect(rows);

    load(class_ibm5250, 2);
    expect({{"f25", S0, c("system-attn")}, {"f29", S0, c("setup")}, {"f35", S0, c("back-tab")},
            {"esc", S0, 0}, {"divide", S0, '/'}, {"subtract", S0, '-'}, {"add", S0, '+'}});
    // With this type Return leaves the field, and the right Ctrl key, which is "newline" under
    // type 0, takes over sending "enter".
    load(class_ibm5250, KEYBOARD_TYPE_5250_TERMINAL);
    expect({{"return", S0, c("field-exit")}, {"rctrl", S0, c("enter")}});
    // This type clears the Alt functions of F1 to F5 that the rows of type 0 above expect.
    load(class_ibm5250, KEYBOARD_TYPE_AFFIRMATIVE_101);
    expect({{"f1", AL, 0}, {"f2", AL, 0}, {"f3", AL, 0}, {"f4", AL, 0}, {"f5", AL, 0}});
    // The types change the IBM classes only.
    load(class_vt100, 2);
    expect({{"esc", S0, 27}, {"f25", S0, 0}});
}

TEST_F(LayoutTest, SiemensClassAndItsOwnKeyboard) {
    load(class_siemens);
    std::vector<Row> rows = {
        {"insert", S0, c("insert-char")}, {"pgup", S0, c("scroll-up")},
        {"pgdn", S0, c("scroll-down")}, {"end", S0, c("page-end")},
        {"f1", AL, 420}, {"f2", AL, c("print")}, {"f3", AL, c("help")}, {"f5", AL, 419},
        {"f12", AL, c("compose")}, {"insert", AL, c("insert-line")}, {"add", AL, c("ce")},
        {"numpad0", AL, c("double-zero")},
    };
    // The names run twelve ahead of the key: F6 gives "lower-f18" and F10 gives "lower-f22".
    for (int n = 6; n <= 10; ++n)
        rows.push_back({f(n), AL, c(("lower-f" + std::to_string(12 + n)).c_str())});
    for (int n = 1; n <= 10; ++n)
        rows.push_back({f(n), SC, ShCt(fc(12 + n))});
    expect(rows);
    // Num Lock keeps its VT meaning on an ordinary keyboard. The next load changes it to
    // "siemens-numlock", so the pair shows that the keyboard type makes the difference and not the
    // class.
    EXPECT_EQ(at("numlock", S0), c("pf1"));

    load(class_siemens, KEYBOARD_TYPE_SIEMENS);
    // Keys written with "#" are given by number because they have no entry in the name list.
    expect({{"numlock", S0, c("siemens-numlock")}, {"f25", S0, 420},
            {"f33", S0, c("special-print")}, {"f35", S0, c("k3")}, {"#133", S0, 419},
            {"#134", S0, c("end")}, {"#135", S0, c("help")}, {"#137", S0, c("menu")},
            {"#138", S0, c("endemarke")}});
}

TEST_F(LayoutTest, TandemHpAndIbm3151Classes) {
    // Each load replaces the layout before it, so the three classes can share one test without a
    // reset between them.
    load(class_tandem);
    expect({{"pause", S0, c("soft-reset")}, {"pause", SH, c("hard-reset")},
            {"f7", CT, c("set-tab")}, {"f8", CT, c("clear-tab")}, {"f9", CT, c("eol")},
            {"f12", CT, c("print")}, {"up", CT, c("roll-up")}, {"down", CT, c("roll-down")},
            {"f1", AL, fc(13)}, {"f2", AL, fc(14)}, {"f3", AL, fc(15)}, {"f4", AL, fc(16)},
            {"f8", SCA, 4615}});

    load(class_hp);
    std::vector<Row> hp = {
        {"f9", S0, c("menu")}, {"esc", SH, Sh(c("hard-reset"))},
        {"scroll", SH, Sh(c("soft-reset"))}, {"pause", CT, Ct(c("break"))},
        {"numlock", CT, Ct(c("break"))},
    };
    // Only the unmodified function keys have codes in this class: 24 keys in four states make 96
    // cells that must be empty.
    for (int n = 1; n <= 24; ++n)
        for (int state : {SH, CT, SC, AL})
            hp.push_back({f(n), state, 0});
    expect(hp);

    load(class_ibm3151);
    expect({{"scroll", S0, c("print-line")}, {"pause", S0, c("hold")}, {"rctrl", S0, c("send")},
            {"pgup", S0, c("clear-screen")}, {"end", S0, c("back-tab")},
            {"pgdn", S0, c("erase-eof")}, {"multiply", S0, c("send-line")},
            {"scroll", CT, c("print-msg")}, {"multiply", CT, c("send-msg")},
            {"numpad1", CT, c("pa1")}, {"numpad2", CT, c("pa2")}, {"numpad3", CT, c("pa3")}});
}

TEST_F(LayoutTest, HebrewEditionGivesUsCharactersAndItsOwnKeys) {
    // The edition is set before the load, because the rows below come about only when the layout
    // is built for it.
    set_hebrew_edition();
    load(class_vt100);
    // The two strings run side by side: the character at a position in the second is what the key
    // at that position in the first gives with Shift, such as "`" and "~". They must stay the same
    // length, since one index reads both.
    const std::string plain = "`1234567890-=qwertyuiop[]\\asdfghjkl;'";
    const std::string shifted = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"";
    std::vector<Row> rows;
    for (size_t i = 0; i < plain.size(); ++i) {
        const std::string name(1, plain[i]);
        rows.push_back({name, S0, static_cast<unsigned char>(plain[i])});
        rows.push_back({name, SH, static_cast<unsigned char>(shifted[i])});
    }
    for (int key = 1; key <= 51; ++key)
        for (int state : {SA, CA})
            rows.push_back({pc_key_name(key), state, 0});
    const std::vector<Row> own = {
        {"z", S0, 'z'}, {"/", SH, '?'}, {",", SH, '<'}, {".", SH, '>'},
        {"oem8", S0, '$'}, {"oem8", SH, '?'}, {"less", S0, '<'}, {"less", SH, '>'},
        {"lcompose", S0, c("eng")}, {"rcompose", S0, c("heb")},
        {"lctrl", SH, 378}, {"rctrl", SH, 377}, {"lalt", SH, c("eng")}, {"ralt", SH, c("heb")},
        {"lshift", CT, 378}, {"rshift", CT, 377}, {"lcompose", CT, c("lang")},
        {"lshift", AL, c("eng")}, {"rshift", AL, c("heb")},
        {"1", AL, fc(11)}, {"4", AL, fc(14)}, {"5", AL, c("help")}, {"6", AL, c("do")},
        {"7", AL, fc(17)}, {"0", AL, fc(20)},
        {"r", AL, c("ruler")}, {"d", AL, c("reverse-screen")}, {"l", AL, c("lang")},
        {"z", AL, 4608}, {"x", AL, c("exit-emulator")}, {"f12", AL, c("reverse-screen")},
        {"q", AL, 4096}, {"e", AL, 4096}, {"t", AL, 4096}, {"o", AL, 4096}, {"s", AL, 4096},
        {"f", AL, 4096}, {"h", AL, 4096}, {"c", AL, 4096}, {"m", AL, 4096},
        {"a", AL, 0}, {"a", CT, Ct('a')},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    expect(rows);
}

TEST_F(LayoutTest, KeyboardTypesSetFamilyFunctionKeysAndScanCodes) {
    // One family for each type from 0 upward: types 2 to 5 belong to family 1, 7 to 9 to family 2
    // and 10 to family 3. The loop reads this list up to KEYBOARD_TYPE_MAX, so a new type needs
    // its entry here.
    const int families[] = {0, 0, 1, 1, 1, 1, 0, 2, 2, 2, 3};
    for (int type = 0; type <= KEYBOARD_TYPE_MAX; ++type) {
        kbd_set_keyboard_type(kbd, type);
        EXPECT_EQ(kbd->keyboard_type, type);
        EXPECT_EQ(kbd->keyboard_family, families[type]) << type;
        EXPECT_EQ(kbd->scan_map[1], type == 9 ? 139 : 53) << type;
        EXPECT_EQ(kbd->scan_map[41], type == 9 ? 140 : 1) << type;
    }
    // A number past the last type must not be stored. The type stays at 10, where the loop above
    // ended.
    kbd_set_keyboard_type(kbd, 11);
    EXPECT_EQ(kbd->keyboard_type, 10);

    // The LK450 set, in both tables.
    std::memset(kbd->current_table, 0, sizeof kbd->current_table);
    std::memset(kbd->default_table, 0, sizeof kbd->default_table);
    // Both tables were just cleared, so whatever the rows below find was put there by setting the
    // type alone, with no layout loaded in between.
    kbd_set_keyboard_type(kbd, 8);
    std::vector<Row> lk = {
        {"f1", S0, c("hold")}, {"f2", S0, c("print")}, {"f3", S0, c("setup")},
        {"f4", S0, c("dial")}, {"f5", S0, c("break")}, {"f13", S0, fc(13)}, {"f14", S0, fc(14)},
        {"f15", S0, c("help")}, {"f16", S0, c("do")}, {"print", S0, fc(18)},
        {"scroll", S0, fc(19)}, {"pause", S0, fc(20)}, {"f4", SH, 4385},
        {"print", SH, Sh(fc(18))}, {"scroll", SH, Sh(fc(19))}, {"pause", SH, Sh(fc(20))},
    };
    for (int n = 17; n <= 24; ++n)
        lk.push_back({f(n), S0, fc(n)});
    for (int n = 13; n <= 24; ++n)
        lk.push_back({f(n), SH, Sh(fc(n))});
    // Ctrl counts up by ten without exception here, so F5 gives f15, unlike the VT layout, where
    // that key gives "help".
    for (int n = 1; n <= 10; ++n)
        lk.push_back({f(n), CT, fc(10 + n)});
    expect(lk);
    // The helper above reads the default table. This loop repeats the rows for the current one,
    // since a change of type takes effect on the keys in use as well.
    for (const Row& r : lk)
        EXPECT_EQ(kbd->current_table[key_table_row(key_of(r.key), r.state)], r.code) << r.key;

    // The PC set.
    kbd_set_keyboard_type(kbd, 0);
    std::vector<Row> pc = {{"scroll", S0, c("hold")}, {"print", S0, c("print")},
                           {"pause", S0, 4361},      {"print", SH, 0},
                           {"scroll", SH, 0},        {"pause", SH, 0}};
    for (int n = 1; n <= 5; ++n)
        pc.push_back({f(n), S0, fc(n)});
    expect(pc);

    // A DEC keyboard keeps its set across class changes outside the IBM classes; so does the
    // LK450 setting of the terminal.
    load(class_xterm, 9);
    EXPECT_EQ(at("f1", S0), c("hold"));
    load(class_ibm3270, 9);
    EXPECT_EQ(at("f1", S0), fc(1));
    load(class_vt100, 0);
    EXPECT_EQ(at("f1", S0), fc(1));
    store_term_mode_on(133);
    load(class_vt100, 0);
    EXPECT_EQ(at("f1", S0), c("hold"));
}

TEST_F(LayoutTest, HebrewFunctionKeySetsAddTheirPunctuation) {
    set_hebrew_edition();
    std::memset(kbd->current_table, 0, sizeof kbd->current_table);
    // The set is written into the table passed in. The second call works on the same table, and
    // its rows are checked in another state, so the two sets don't hide each other.
    kbd_set_pc_function_keys(kbd, kbd->current_table);
    EXPECT_EQ(kbd->current_table[key_table_row(46, SH)], '<');
    EXPECT_EQ(kbd->current_table[key_table_row(47, SH)], '>');
    kbd_set_lk450_function_keys(kbd, kbd->current_table);
    EXPECT_EQ(kbd->current_table[key_table_row(46, S0)], ',');
    EXPECT_EQ(kbd->current_table[key_table_row(47, S0)], '.');
}

}  // namespace

// ---- The physical keys against the terminfo descriptions of the terminals.

namespace {

std::string terminfo_capability(const char* entry, const char* capability) {
    bool ok = false;
    const auto caps = terminfo_strings(entry, &ok);
    const auto found = caps.find(capability);
    // A capability that the entry lacks gives an empty string, which the test below takes as
    // nothing to compare.
    return found == caps.end() ? "" : found->second;
}

class PhysicalKeyTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        install_core_hooks();
        // Every session counts as connected, so a key press is handled as typing to a host.
        hook::is_session_connected.override_with([](Session*) { return true; });
        kbd = get_keyboard();
    }
    void use(int cls, int type) {
        store_term_mode_value(TM_EMULATION_CLASS, cls);
        set_setup_value(SK_EMULATION_TYPE, type);
        kbd_load_default_layout(kbd);
        // The layout load fills the default table. The reset copies it to the current one, so a
        // key press uses the layout of the class just chosen.
        kbd_reset_key_table(kbd);
    }
    std::string press(const char* key, int modifiers) {
        // Emptied first, so that the result is what this one key sent. The modifiers are set back
        // afterwards, or the next press would still carry them.
        host.sent.clear();
        kb_set_modifier_state(kbd, modifiers);
        kb_key_press(kbd, pc_key_number(key), 0, 0, false);
        kb_set_modifier_state(kbd, 0);
        return host.sent;
    }
    KeyboardMap* kbd = nullptr;
};

// The PC keys of a host's terminal description, and where this keyboard deliberately sends
// something else (the key handlers' own differences are listed with their tests).
TEST_F(PhysicalKeyTest, EditingAndCursorKeysSendWhatTheTerminalDescriptionsSay) {
    // The capability names are those of terminfo. Back-tab is the only one that needs a modifier,
    // because the keyboard has no separate key for it.
    const struct {
        const char* capability;
        const char* key;
        int modifiers;
    } keys[] = {
        {"kcuu1", "up", 0},     {"kcud1", "down", 0},  {"kcub1", "left", 0},
        {"kcuf1", "right", 0},  {"khome", "home", 0},  {"kend", "end", 0},
        {"kpp", "pgup", 0},     {"knp", "pgdn", 0},    {"kich1", "insert", 0},
        {"kdch1", "delete", 0}, {"kcbt", "tab", KB_MOD_SHIFT},
        {"kf6", "f6", 0},       {"kf10", "f10", 0},
    };
    const struct {
        const char* entry;
        int cls;
        int type;
        // Capabilities this keyboard answers differently, with the reason.
        std::vector<std::pair<std::string, std::string>> differences;
    } terminals[] = {
        {"vt320", class_vt220_7bit, 0, {}},
        {"linux", class_linux, 31,
         {{"kcbt", "Shift+Tab sends Tab; the console's ESC Tab is not on this keyboard"}}},
        {"scoansi", class_sco_ansi, 0, {}},
        {"at386", class_at386, 0,
         {{"kend", "the AT386 keyboard handler sends only Home of the editing keys"},
          {"kpp", "the AT386 keyboard handler sends only Home of the editing keys"},
          {"knp", "the AT386 keyboard handler sends only Home of the editing keys"},
          {"kich1", "the AT386 keyboard handler sends only Home of the editing keys"},
          {"kdch1", "the AT386 keyboard handler sends DEL for Delete"},
          {"kcbt", "Shift+Tab sends Tab; the AT386 back-tab (GS) is not on this keyboard"}}},
    };
    // Counts the differences written down and those really met. With the rows above both must come
    // to 7, one for "linux" and six for "at386".
    size_t listed = 0;
    size_t compared = 0;
    for (const auto& t : terminals) {
        listed += t.differences.size();
        use(t.cls, t.type);
        // The descriptions give the keys as they are in keypad-transmit mode.
        if (terminfo_capability(t.entry, "smkx").find("\x1b[?1h") != std::string::npos)
            store_term_mode_on(55);
        for (const auto& k : keys) {
            const std::string want = terminfo_capability(t.entry, k.capability);
            // A description without this capability has nothing to compare with. If the capability
            // is a listed difference, it is not counted either, and the totals at the end
            // disagree.
            if (want.empty())
                continue;
            const std::string got = press(k.key, k.modifiers);
            // Becomes true when any pair of this terminal names the capability. Such a key must
            // then differ, so a difference that has since gone away fails the test and its row
            // can't go stale.
            bool expected_difference = false;
            for (const auto& d : t.differences)
                expected_difference = expected_difference || d.first == k.capability;
            compared += expected_difference ? 1 : 0;
            if (expected_difference)
                EXPECT_NE(got, want) << t.entry << "/" << k.capability << " agrees now";
            else
                EXPECT_EQ(got, want) << t.entry << "/" << k.capability;
        }
    }
    EXPECT_EQ(compared, listed) << "a listed difference was not compared: drop its row";
}

}  // namespace
