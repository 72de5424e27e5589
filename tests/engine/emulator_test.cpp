/*
 * Exercises the emulator as a whole: what a switch of emulation class keeps, clears and sets, how
 * a chosen terminal type reaches the setup and the modes, and how creation and destruction behave
 * when a step fails. Most tests write mode or setup values, run one engine call, then read back
 * modes, geometry and the hook log. That log adds up over a test, so it is cleared just before the
 * action whose calls are counted. EmulatorLifeTest stands apart from EmulatorTest because it has
 * to create and destroy the emulator itself.
 */
#include "engine/emulator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "screen_fixture.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"

namespace {

// The emulator made whole, on the VT layout of ScreenTest.
class EmulatorTest : public ScreenTest {
protected:
    // The base fixture goes first and the emulator is built on it. If creation fails, the ASSERT
    // keeps the test body from running, but TearDown still runs, so destroy_emulator also has to
    // cope with a half-made emulator.
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(create_emulator());
    }
    // Takes things down in the reverse order of SetUp, while the base fixture is still in place.
    void TearDown() override {
        destroy_emulator();
        ScreenTest::TearDown();
    }

    // Puts the geometry back to 146 buffer lines of 200 cells with 80 by 24 on screen. Loops over
    // classes need this before each case, because a switch into an IBM class leaves a line stride
    // of 80 behind.
    static void vt_layout() {
        set_total_lines(146);
        set_line_stride(200);
        set_screen_cols(80);
        set_screen_rows(24);
        set_view_rows(24);
        set_view_cols(80);
    }

    // Runs the switch from class o to class n as a change of mode 90 would.
    static void switch_classes(int o, int n) {
        // The switch takes no arguments, so both classes must reach it through the mode store.
        // Storing the old class first and the new one second is what gives it the pair to compare;
        // with the order reversed it would run the opposite switch.
        store_term_mode_value(TM_EMULATION_CLASS, o);
        store_term_mode_value(TM_EMULATION_CLASS, n);
        switch_emulation_class();
    }
};

// Each row of the table is one pair of classes with the three decisions the switch takes for it.
// For {1, 9, true, true, false} the history is reset once, the key table is reset once, "keep" is
// gone from row 3 and GL still reads 3.
TEST_F(EmulatorTest, ClassSwitchDecisions) {
    struct Case {
        int from;
        int to;
        // True when both the history and the text on the screen are dropped.
        bool clear;
        bool keys;
        // True when GL does not survive the switch.
        bool charsets_reset;
    };
    // The decisions depend on the pair, not just on the new class: 9 to 12 keeps everything, while
    // 1 to 9 clears. Equal classes are no shortcut either, since 7 to 7 resets the character sets
    // and 22 to 22 clears everything. An old class of -1 means none was set, and counts as a full
    // change.
    const Case cases[] = {
        {2, 1, false, false, true},   {1, 9, true, true, false},   {9, 12, false, false, false},
        {20, 19, false, false, false}, {1, 7, false, true, true},  {7, 7, false, false, true},
        {6, 17, false, false, true},  {21, 8, false, false, true}, {1, 6, false, true, true},
        {14, 1, false, true, true},   {7, 1, false, true, true},   {22, 1, true, true, true},
        {1, 22, true, true, true},    {22, 22, true, true, true},  {4, 5, false, false, true},
        {1, 4, true, true, true},     {1, 14, false, true, true},  {14, 14, false, false, true},
        {9, 14, true, true, true},    {10, 11, true, true, true},  {10, 10, false, false, true},
        {1, 15, true, true, true},    {15, 15, false, false, true}, {16, 16, false, false, true},
        {18, 18, false, false, true}, {16, 18, true, true, true},  {-1, 1, true, true, true},
        {1, 23, false, false, true},  {4, 1, true, true, true},    {6, 7, false, true, true},
    };
    // What the switch itself keeps or clears; the class resets of the emulations clear the
    // screen on their own and are left out here.
    hook::hp_reset.override_with([] {});
    hook::wyse_reset.override_with([] {});
    hook::tandem_reset.override_with([] {});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.from << " -> " << c.to);
        // An earlier case may have left another geometry, so every case starts again from the VT
        // one.
        vt_layout();
        // A Data General screen has the DG buffer geometry its class reset gives it.
        if (c.from == class_dg || c.from == class_dg_alt) {
            set_total_lines(100);
            set_line_stride(162);
        }
        // Erasing comes after the geometry is final and before the text is written, so a "keep"
        // left by an earlier case cannot be mistaken for one that survived this switch.
        erase_buffer();
        put_text(3, 1, "keep");
        // The 3 is only a marker: any reset of the character sets shows up as GL no longer being
        // 3.
        charset_state().gl = 3;
        hooks_reset_log();
        switch_classes(c.from, c.to);
        EXPECT_EQ(hook_call_count("history_reset"), c.clear ? 1 : 0);
        EXPECT_EQ(hook_call_count("kbd_reset_key_table"), c.keys ? 1 : 0);
        // The default layout is loaded exactly once on every switch, even for 9 to 12, where
        // nothing else is reset.
        EXPECT_EQ(hook_call_count("kbd_load_default_layout_wrap"), 1);
        EXPECT_EQ(charset_state().gl == 3, !c.charsets_reset);
        // After a switch into an IBM class the stride is 80 instead of 200, so row 3 no longer
        // names the cells that put_text filled and comparing the text would prove nothing.
        if (!is_ibm_class(c.to)) {
            EXPECT_EQ(row_text(3, 1, 4) == "keep", !c.clear);
        }
        EXPECT_EQ(is_term_mode_on(TM_IBM_SESSION), is_ibm_class(c.to));
    }
}

// Checks the mode values that each new class leaves behind. All cases come from class 2, and the
// row for class 2 itself shows that a switch to the same class sets the modes as well.
TEST_F(EmulatorTest, ModesOfTheNewClass) {
    struct Case {
        int cls;
        int vt100;  // mode 7
        int vt52;   // mode 8
        int c1;     // mode 5
        int keep8;  // mode 4
        int seven_bit;  // mode 291
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0, 1}, {1, 1, 0, 0, 0, 1},  {22, 1, 0, 0, 0, 0}, {2, 0, 0, 0, 1, 0},
        {3, 0, 0, 1, 1, 0}, {4, 0, 0, 1, 0, 0},  {7, 1, 0, 0, 1, 0},  {9, 0, 0, 0, 1, 0},
        {14, 0, 0, 0, 1, 0}, {16, 0, 0, 0, 0, 0}, {18, 0, 0, 0, 0, 0}, {21, 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.cls);
        vt_layout();
        // Mode 291 is turned on beforehand so that a 0 in the last column proves the switch
        // cleared it. A 1, as for classes 0 and 1, does not tell whether the switch kept the mode
        // or set it.
        store_term_mode_on(291);
        switch_classes(2, c.cls);
        EXPECT_EQ(get_term_mode(TM_VT100_COMPATIBLE), c.vt100);
        EXPECT_EQ(get_term_mode(8), c.vt52);
        EXPECT_EQ(get_term_mode(TM_EIGHT_BIT_CONTROLS), c.c1);
        EXPECT_EQ(get_term_mode(4), c.keep8);
        EXPECT_EQ(get_term_mode(291), c.seven_bit);
    }
    // The loop above has already switched to class 4 once, so the log is emptied before the
    // session parameter calls are counted.
    hooks_reset_log();
    switch_classes(2, 4);
    EXPECT_EQ(hook_call_count("set_session_param"), 1) << "DG line parameter while offline";
    EXPECT_TRUE(is_term_mode_on(111));
}

// The screen starts at 36 by 132 with the cursor at row 30, column 100. Both lie outside 24 by 80,
// so every size and position checked below must come from the switch.
TEST_F(EmulatorTest, SwitchIntoIbmLeavesA24By80Screen) {
    set_screen_rows(36);
    set_screen_cols(132);
    set_view_rows(36);
    set_view_cols(132);
    move_cursor(30, 100);
    hooks_reset_log();
    switch_classes(1, class_ibm3270);
    EXPECT_EQ(get_screen_rows(), 24);
    EXPECT_EQ(get_screen_cols(), 80);
    // The stride equals the column count, so the rows lie end to end with no spare cells between
    // them.
    EXPECT_EQ(get_line_stride(), 80);
    EXPECT_EQ(get_view_rows(), 24);
    EXPECT_EQ(get_view_cols(), 80);
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
    EXPECT_EQ(get_cur_color(), 0);
    EXPECT_EQ(hook_call_count("updateForEmulation"), 1);
    EXPECT_EQ(hook_call_count("ibm_reset"), 1);
}

// A frozen screen holds back only the drawing: the modes of the new class must be in place all the
// same.
TEST_F(EmulatorTest, FrozenScreenSwitchSetsModesButDrawsNothing) {
    set_screen_frozen(true);
    hooks_reset_log();
    switch_classes(9, 1);
    EXPECT_TRUE(is_term_mode_on(TM_VT100_COMPATIBLE));
    EXPECT_EQ(hook_call_count("refresh_window"), 0);
    EXPECT_EQ(hook_call_count("sys_update_cursor_rect"), 0);

    // The same switch is repeated unfrozen as a counter-check. The log is not cleared in between,
    // but the frozen switch left the count at 0, so the single refresh belongs to this one.
    set_screen_frozen(false);
    switch_classes(9, 1);
    EXPECT_EQ(hook_call_count("refresh_window"), 1);
}

TEST_F(EmulatorTest, StartForgetsTheClassSoTheSetupRunsAFullSwitch) {
    // A known class and a saved cursor are set up first, so that there is something for the start
    // to forget.
    store_term_mode_value(TM_EMULATION_CLASS, 1);
    save_cursor();
    hooks_reset_log();
    start_emulator();
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), -1);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), -1);
    EXPECT_FALSE(has_saved_cursor());
    EXPECT_EQ(hook_call_count("reset_vt_parser_state"), 1);
    EXPECT_EQ(hook_call_count("func_clear_all"), 1);
    EXPECT_EQ(hook_call_count("kbd_reset_udk"), 1);

    hooks_reset_log();
    // Unlike the store_ call, set_term_mode_value also carries out the switch, which is why the
    // hooks are counted without a call to switch_emulation_class. The old class is -1 here, the
    // pair {-1, 1} of ClassSwitchDecisions, so the history is reset too.
    set_term_mode_value(TM_EMULATION_CLASS, 1);
    EXPECT_EQ(hook_call_count("refreshMenus"), 1) << "the first class is applied in full";
    EXPECT_EQ(hook_call_count("history_reset"), 1);
}

// compare_emulation_types reads and rewrites the character set, autowrap and row count through its
// pointers, and returns whether it changed any of them. Going from type 1 to type 11 turns 22, 0,
// 24 into 33, 1, 25 and returns true.
TEST_F(EmulatorTest, CompareEmulationTypes) {
    struct Case {
        int to;
        int from;
        int set;
        int autowrap;
        int rows;
        bool changed;
        int want_set;
        int want_autowrap;
        int want_rows;
    };
    // The new type comes first in each row, as in the call. In {1, 14, 52, 1, 24, ...} the set
    // lies just outside 33..51 and stays, yet the result is true because autowrap alone drops from
    // 1 to 0.
    const Case cases[] = {
        {1, 1, 22, 0, 24, false, 22, 0, 24},
        {11, 1, 22, 0, 24, true, 33, 1, 25},   // vt100 -> sco-ansi
        {1, 11, 33, 1, 25, true, 22, 0, 24},   // and back
        {12, 11, 33, 1, 25, false, 33, 1, 25},  // both 25-line PC types
        {3, 2, 19, 0, 24, false, 19, 0, 24},
        {14, 1, 51, 1, 24, false, 51, 1, 24},  // a PC page stays when entering
        {1, 14, 52, 1, 24, true, 52, 0, 24},   // only pages 33..51 fall back
        {27, 31, 22, 1, 30, false, 22, 1, 30},  // rows above 25 stay
        {0, 11, 40, 0, 25, true, 22, 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // The call writes through pointers, so it gets copies and the const table stays as it is.
        int set = c.set, autowrap = c.autowrap, rows = c.rows;
        EXPECT_EQ(compare_emulation_types(c.to, c.from, &set, &autowrap, &rows), c.changed);
        EXPECT_EQ(set, c.want_set);
        EXPECT_EQ(autowrap, c.want_autowrap);
        EXPECT_EQ(rows, c.want_rows);
    }
    set_hebrew_edition();
    // Autowrap and rows already hold what type 11 asked for in the table above, so the true result
    // comes from the set, which becomes 47 in this edition instead of 33.
    int set = 22, autowrap = 1, rows = 25;
    EXPECT_TRUE(compare_emulation_types(11, 2, &set, &autowrap, &rows));
    EXPECT_EQ(set, 47);
}

// These live at file level because the hook lambdas capture nothing. A test can then change the
// answer between two calls without installing the hook again.
int chosen_type = 0;
int chosen_id = 0;

TEST_F(EmulatorTest, ApplyEmulationChoiceStoresTheIdOfItsFamily) {
    // Session parameter 14 answers with the type; any other number answers with the terminal id.
    hook::get_session_param.override_with([](int n) { return n == 14 ? chosen_type : chosen_id; });
    reset_setup_to_defaults();
    set_setup_value(SK_EMULATION_TYPE, 1);
    set_setup_value(SK_ROWS, 24);

    chosen_type = 11;  // vt100 -> sco-ansi raises 24 rows to 25
    chosen_id = 0;
    apply_emulation_choice();
    EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), 11);
    EXPECT_EQ(get_setup_value(SK_ROWS), 25);
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), class_sco_ansi);

    chosen_type = 1;  // and back
    apply_emulation_choice();
    EXPECT_EQ(get_setup_value(SK_ROWS), 24);

    // Type 18 keeps its id in setup value 3 and type 10 below keeps its id in value 47, so each
    // family has a slot of its own.
    chosen_type = 18;
    chosen_id = 5;
    apply_emulation_choice();
    EXPECT_EQ(get_setup_value(3), 5) << "3270 terminal id";
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), class_ibm3270);
    EXPECT_TRUE(is_term_mode_on(TM_IBM_SESSION));

    // Coming straight from the 3270 type, this choice also shows that leaving the IBM class turns
    // the session mode off again.
    chosen_type = 10;
    chosen_id = 2;
    apply_emulation_choice();
    EXPECT_EQ(get_setup_value(47), 2) << "DG terminal id";
    EXPECT_FALSE(is_term_mode_on(TM_IBM_SESSION));
}

// A type with a single id of its own (the dialog offers it as id 0) stores no id: choosing it
// again as it was loaded leaves the shared ids and the setup unchanged.
TEST_F(EmulatorTest, ApplyEmulationChoiceOfASingleIdTypeChangesNoId) {
    hook::get_session_param.override_with([](int n) { return n == 14 ? chosen_type : chosen_id; });
    for (const int type : {0, 11, 16, 19, 21, 22}) {
        SCOPED_TRACE(type);
        reset_setup_to_defaults();
        set_setup_value(SK_EMULATION_TYPE, type);
        // The type must be in effect before the choice is made, otherwise the choice would be a
        // real change of type. The modified flag is cleared afterwards so that loading the values
        // cannot be taken for a change made by the choice.
        apply_all_setup_values();
        set_setup_modified(false);
        const int vt = get_setup_value(2), ibm3270 = get_setup_value(3),
                  ibm5250 = get_setup_value(4);
        chosen_type = type;
        chosen_id = 0;
        apply_emulation_choice();
        EXPECT_EQ(get_setup_value(2), vt);
        EXPECT_EQ(get_setup_value(3), ibm3270);
        EXPECT_EQ(get_setup_value(4), ibm5250);
        EXPECT_FALSE(is_setup_modified());
    }
}

// A connection that names no terminal type (-1) keeps whatever the session runs: its type, its
// id, its IBM session mode and the unchanged setup.
TEST_F(EmulatorTest, ApplyEmulationChoiceWithoutATypeKeepsTheSessionsOwn) {
    hook::get_session_param.override_with([](int n) { return n == 14 ? chosen_type : chosen_id; });
    // Only 18 is an IBM type, so the session mode is tested both on and off.
    for (const int type : {6, 18, 35}) {
        SCOPED_TRACE(type);
        reset_setup_to_defaults();
        chosen_type = type;  // what the session runs, chosen earlier
        chosen_id = 1;
        apply_emulation_choice();
        set_setup_modified(false);
        const int vt = get_setup_value(2), ibm3270 = get_setup_value(3);
        const bool ibm = is_term_mode_on(TM_IBM_SESSION);
        ASSERT_EQ(ibm, type == 18);
        // The id offered is now 0 while the session runs with 1. If it were stored despite the
        // missing type, the id slots read above would show it.
        chosen_type = -1;
        chosen_id = 0;
        apply_emulation_choice();
        EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), type);
        EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), type);
        EXPECT_EQ(get_setup_value(2), vt);
        EXPECT_EQ(get_setup_value(3), ibm3270);
        EXPECT_EQ(is_term_mode_on(TM_IBM_SESSION), ibm);
        EXPECT_FALSE(is_setup_modified());
    }
}

// The type-to-class mapping exists in the settings store and in emulation_class_of_type. This
// holds the two equal for types 0 to 37, so a change to one needs the same change in the other.
TEST_F(EmulatorTest, ClassOfTypeAgreesWithTheSettingsStore) {
    for (int type = 0; type <= 37; ++type) {
        set_setup_value(SK_EMULATION_TYPE, type);
        apply_setup_value(SK_EMULATION_TYPE);
        EXPECT_EQ(get_setup_value(SK_EMULATION_CLASS), emulation_class_of_type(type)) << type;
    }
}

TEST_F(EmulatorTest, PredicatesAndLabel) {
    // The range includes -1, the value for no class, for which every predicate must answer false,
    // and emulation_class_count itself.
    for (int cls = -1; cls <= emulation_class_count; ++cls) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(is_vt_class(cls), (cls >= 0 && cls <= 3) || cls == 22);
        EXPECT_EQ(is_vt2xx_class(cls), cls == 2 || cls == 3 || cls == 22);
        EXPECT_EQ(is_pc_ansi_class(cls),
                  cls == 6 || cls == 7 || cls == 8 || cls == 13 || cls == 17 || cls == 21);
        EXPECT_EQ(is_ibm_class(cls), cls == 10 || cls == 11);
        EXPECT_EQ(is_wyse_family_class(cls), cls == 9 || cls == 12 || cls == 19 || cls == 20);
        EXPECT_EQ(is_wyse_class(cls), cls == 9);
    }
    EXPECT_TRUE(is_ibm_type_code(21));
    EXPECT_FALSE(is_ibm_type_code(22));

    store_term_mode_value(TM_EMULATION_TYPE, 35);
    EXPECT_STREQ(emulation_type_label(), "xterm");
    store_term_mode_value(TM_EMULATION_TYPE, 1);
    // With mode 285 on, type 1 is labelled as a WY100 instead of by its own name.
    store_term_mode_on(285);
    EXPECT_STREQ(emulation_type_label(), "WY100");
    // An unknown type gives an empty string and not a null pointer; EXPECT_STREQ tells the two
    // apart.
    store_term_mode_value(TM_EMULATION_TYPE, 99);
    EXPECT_STREQ(emulation_type_label(), "");
}

using EmulatorLifeTest = MelvoroTest;

// Compares presence exactly, so a plane left over fails the test just as a missing one does.
bool planes_present(bool cell, bool attr, bool color) {
    return (get_cell_plane(0) != nullptr) == cell && (get_attr_plane(0) != nullptr) == attr &&
           (get_color_plane() != nullptr) == color;
}

// A failed create_emulator returns false but leaves the parts made before the failing step in
// place; destroy_emulator is what releases them. The flags in each row tell which of those parts
// must exist at that point.
TEST_F(EmulatorLifeTest, FailureAtEachStepFailsCleanly) {
    struct Case {
        int step;
        bool cell;
        bool attr;
        bool ext_c;
        bool color;
        bool convert;
    };
    // The rows follow the order of creation. When step_color_plane fails, for example, the cell,
    // attribute and extension planes are there, but the colour plane and the convert object are
    // not.
    const Case cases[] = {
        {step_cell_plane, false, false, false, false, false},
        {step_attr_planes, true, false, false, false, false},
        {step_ext_plane_c, true, true, false, false, false},
        {step_ext_plane_a, true, true, true, false, false},
        {step_ext_plane_b, true, true, true, false, false},
        {step_color_plane, true, true, true, false, false},
        {step_charset_state, true, true, true, true, false},
        {step_convert, true, true, true, true, false},
        {step_code_tables, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        set_emulator_step_failure(c.step);
        EXPECT_FALSE(create_emulator());
        EXPECT_TRUE(planes_present(c.cell, c.attr, c.color));
        EXPECT_EQ(get_ext_plane_c() != nullptr, c.ext_c);
        EXPECT_EQ(convert_object() != nullptr, c.convert);
        destroy_emulator();
        EXPECT_TRUE(planes_present(false, false, false));
        EXPECT_EQ(get_ext_plane_a(), nullptr);
        EXPECT_EQ(get_ext_plane_b(), nullptr);
        EXPECT_EQ(get_ext_plane_c(), nullptr);
        EXPECT_EQ(convert_object(), nullptr);
    }
    // -1 names no step, so creation must now succeed in spite of all the failed rounds before it.
    set_emulator_step_failure(-1);
    ASSERT_TRUE(create_emulator());
    EXPECT_TRUE(planes_present(true, true, true));
    EXPECT_NE(convert_object(), nullptr);
    destroy_emulator();
    // The second call finds nothing left to release and must leave everything absent.
    destroy_emulator();
    EXPECT_TRUE(planes_present(false, false, false));
}

}  // namespace
