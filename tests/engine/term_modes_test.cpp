#include "engine/term_modes.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "display/status_line.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/rendition.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "screen_fixture.h"
#include "support/call_log.h"
#include "support/melvoro_test.h"

namespace {

// A mode that no side effect and no reset touches specially.
constexpr Term_Mode_Type PLAIN = 250;


class TermModesTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        calls.clear();
        reset_all_modes();
        init_dec_mode_map();
        hooks_reset_log();
    }
};

// The same, on a real screen (ScreenTest's 24 by 80 page with the status lines below the
// buffer) for the requests that move the cursor, the columns or the status line.
class TermModesScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        reset_all_modes();
        init_dec_mode_map();
        use_class(class_vt100);
        hooks_reset_log();
    }
    void TearDown() override {
        destroy_history_object();
        ScreenTest::TearDown();
    }
};

// ---- Values.

TEST_F(TermModesTest, ValueSemanticsOfStoresAndChecks) {
    enum Op { SET, RESET, TOGGLE, CHANGE_ON, CHANGE_OFF, STORE_ON, STORE_OFF, STORE_FLAG, STORE_7 };
    struct Case {
        int before;
        Op op;
        int after;
        int prev;  // the previous value after the operation
    } cases[] = {
        {0, SET, 1, 0},       {3, RESET, 0, 3},      {3, TOGGLE, 0, 3},     {1, TOGGLE, 0, 1},
        {2, TOGGLE, 1, 2},    {-2, TOGGLE, 1, -2},   {-1, TOGGLE, 1, -1},   {2, CHANGE_ON, 1, 2},
        {3, CHANGE_ON, 3, 0}, {1, CHANGE_OFF, 0, 1}, {2, CHANGE_OFF, 2, 0}, {-2, CHANGE_OFF, -2, 0},
        {5, STORE_ON, 1, 5},  {3, STORE_OFF, 0, 3},  {0, STORE_FLAG, 1, 0}, {0, STORE_7, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before << " op " << c.op);
        store_term_mode_value(PLAIN, 0);
        store_term_mode_value(PLAIN, c.before);
        switch (c.op) {
            case SET:
                set_term_mode(PLAIN);
                break;
            case RESET:
                reset_term_mode(PLAIN);
                break;
            case TOGGLE:
                toggle_term_mode(PLAIN);
                break;
            case CHANGE_ON:
                change_term_mode(PLAIN, true);
                break;
            case CHANGE_OFF:
                change_term_mode(PLAIN, false);
                break;
            case STORE_ON:
                store_term_mode_on(PLAIN);
                break;
            case STORE_OFF:
                store_term_mode_off(PLAIN);
                break;
            case STORE_FLAG:
                store_term_mode_flag(PLAIN, true);
                break;
            case STORE_7:
                store_term_mode_value(PLAIN, 7);
                break;
        }
        EXPECT_EQ(get_term_mode(PLAIN), c.after);
        EXPECT_EQ(get_prev_term_mode(PLAIN), c.prev);
    }
}

TEST_F(TermModesTest, OnlyOneAndThreeReadAsOn) {
    for (int value : {-2, -1, 0, 1, 2, 3, 4, 165}) {
        SCOPED_TRACE(value);
        store_term_mode_value(PLAIN, value);
        store_term_mode_value(PLAIN, value);
        bool on = value == 1 || value == 3;
        EXPECT_EQ(is_term_mode_on(PLAIN), on);
        EXPECT_EQ(is_term_mode_off(PLAIN), !on);
        EXPECT_EQ(was_term_mode_on(PLAIN), on);
    }
}

TEST_F(TermModesTest, InitMarksEveryModeNeverSet) {
    init_term_modes();
    for (Term_Mode_Type m : {0, 90, 165, 367}) {
        EXPECT_EQ(get_term_mode(m), TERM_MODE_NEVER_SET);
        EXPECT_EQ(get_prev_term_mode(m), TERM_MODE_NEVER_SET);
    }
}

TEST_F(TermModesTest, ModeNumbersOutsideTheTableChangeNothingAndReadOff) {
    store_term_mode_value(0, 11);
    store_term_mode_value(TERM_MODE_COUNT - 1, 12);
    for (int mode : {-1, -122, TERM_MODE_COUNT, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(mode);
        store_term_mode_value(mode, 9);
        store_term_mode_on(mode);
        set_term_mode_value(mode, 9);
        set_term_mode(mode);
        toggle_term_mode(mode);
        change_term_mode(mode, true);
        esc_set_mode(mode);
        apply_term_mode_change(mode);
        EXPECT_EQ(get_term_mode(mode), 0);
        EXPECT_EQ(get_prev_term_mode(mode), 0);
        EXPECT_FALSE(is_term_mode_on(mode));
        EXPECT_FALSE(was_term_mode_on(mode));
    }
    EXPECT_EQ(get_term_mode(0), 11);
    EXPECT_EQ(get_term_mode(TERM_MODE_COUNT - 1), 12);
}

// ---- Host requests.

TEST_F(TermModesTest, HostModeParametersMapOntoModes) {
    struct Case {
        int prefix;
        std::vector<int> params;
        bool set;
        Term_Mode_Type mode;
        int before;
        int after;
    } cases[] = {
        {'?', {25}, true, 27, 0, 1},  // DECTCEM
        {'?', {25}, false, 27, 1, 0},
        {'?', {1, 7}, true, 53, 0, 1},  // the second of two parameters
        {'?', {1, 7}, true, 55, 0, 1},
        {0, {4}, true, 15, 0, 1},   // IRM
        {0, {12}, true, 65, 1, 0},  // SRM: set turns local echo off
        {0, {12}, false, 65, 0, 1},
        {'?', {67}, true, 39, 1, 0},   // DECBKM inverted as well
        {'?', {109}, true, 74, 0, 1},  // the last DEC parameter of the map
        {'?', {3}, true, 9, 0, 1},     // DECCOLM
        {0, {3}, true, 72, 0, 0},      // CRM is ignored although mapped
        {'>', {25}, true, 27, 0, 0},   // other prefixes are ignored
        {'=', {4}, true, 15, 0, 0},
        {0, {}, true, 27, 0, 0},          // no parameter
        {0, {-1}, true, 55, 0, 0},        // empty parameter names no mode
        {'?', {-1, 25}, true, 27, 0, 1},  // ... and the rest still count
        {'?', {110}, true, 27, 0, 0},     // outside the map
        {'?', {999999}, true, 27, 0, 0},
        {0, {INT_MAX}, true, 27, 0, 0},
        {'?', {34}, true, 76, 0, 0},  // Hebrew-edition modes in the standard edition
        {'?', {2}, true, 90, 2, 2},   // SM ?2 does nothing
        {0, {42}, false, 90, 2, 2},   // RM 42 does nothing
    };
    hook::get_screen_cols.override_with([] { return 80; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "prefix " << c.prefix << " mode " << c.mode);
        store_term_mode_value(c.mode, c.before);
        int count = static_cast<int>(c.params.size());
        if (c.set)
            host_set_modes(c.prefix, c.params.data(), count);
        else
            host_reset_modes(c.prefix, c.params.data(), count);
        EXPECT_EQ(get_term_mode(c.mode), c.after);
    }
}

TEST_F(TermModesTest, HostModeChangesAreMarkedAsComingFromTheHost) {
    static int seen = -5;
    hook::redraw_cursor_for_mode.override_with(
        [](int) { seen = get_term_mode(TM_HOST_MODE_CHANGE); });
    int param = 25;
    host_set_modes('?', &param, 1);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(get_term_mode(TM_HOST_MODE_CHANGE), 0);
}

TEST_F(TermModesTest, HostSwitchesToVt52AndWyse) {
    int p2 = 2;
    store_term_mode_value(TM_EMULATION_CLASS, 2);
    host_reset_modes('?', &p2, 1);
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 0);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), 0);
    int p42 = 42;
    host_set_modes(0, &p42, 1);
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 9);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), 16);
    EXPECT_EQ(hook_call_count("switch_emulation_class"), 2);
}

TEST_F(TermModesScreenTest, HostColumnSwitchHonoursTheColumnLock) {
    // The window's column switch is not part of this case.
    hook::apply_column_count.override_with([] {});
    ASSERT_TRUE(create_history_object());
    history_set_capacity(history_object(), 1);
    put_text(1, 1, "top");
    put_text(24, 1, "bottom");
    move_cursor(5, 17);

    int p = 3;
    store_term_mode_on(TM_LOCK_COLUMNS);
    host_set_modes('?', &p, 1);
    EXPECT_EQ(get_term_mode(TM_COLUMNS_132), 0);
    EXPECT_EQ(get_screen_cols(), 80);
    EXPECT_EQ(get_cursor_row(), 5);
    EXPECT_EQ(get_cursor_col(), 17);
    EXPECT_EQ(row_text(1, 1, 3), "top");
    EXPECT_EQ(history_object()->line_count, 0);
    EXPECT_EQ(hook_call_count("apply_column_count"), 0);

    // Unlocked: the page goes to the history, is erased, and the cursor goes home.
    store_term_mode_off(TM_LOCK_COLUMNS);
    host_set_modes('?', &p, 1);
    EXPECT_EQ(get_term_mode(TM_COLUMNS_132), 1);
    EXPECT_EQ(get_screen_cols(), 132);
    EXPECT_EQ(hook_call_count("apply_column_count"), 1);
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
    EXPECT_EQ(row_text(1, 1, 3), "   ");
    EXPECT_EQ(row_text(24, 1, 6), "      ");
    EXPECT_EQ(history_object()->line_count, 24);
    history_rewind(history_object());
    ASSERT_EQ(history_seek(history_object(), 24), 24);  // the view back over the whole page
    EXPECT_EQ(row_text(-23, 1, 3), "top");
    EXPECT_EQ(row_text(0, 1, 6), "bottom");
}

TEST_F(TermModesTest, HebrewEditionTakesTheDirectionModesAndLockedRepeatIgnoresDecarm) {
    set_hebrew_edition();
    int p34 = 34;
    host_set_modes('?', &p34, 1);
    EXPECT_EQ(get_term_mode(TM_RIGHT_TO_LEFT_SCREEN), 1);

    int p8 = 8;
    store_term_mode_on(TM_LOCK_AUTO_REPEAT);
    host_set_modes('?', &p8, 1);
    EXPECT_EQ(get_term_mode(45), 0);
    store_term_mode_off(TM_LOCK_AUTO_REPEAT);
    host_set_modes('?', &p8, 1);
    EXPECT_EQ(get_term_mode(45), 1);
}

TEST_F(TermModesTest, ModeReportValues) {
    store_term_mode_value(27, 1);
    store_term_mode_value(65, 3);
    EXPECT_EQ(dec_param_mode_value(-25), 1);
    EXPECT_EQ(dec_param_mode_value(12), 3);
    for (int p : {110, -111, 5, 0, -2, INT_MIN, INT_MAX})
        EXPECT_EQ(dec_param_mode_value(p), -1) << p;
    EXPECT_EQ(dec_mode_map_entry(-25), 27);
    EXPECT_EQ(dec_mode_map_entry(INT_MIN), 0);
}

TEST_F(TermModesTest, HostRequestsChangeNothingBeforeTheMapIsFilled) {
    reset_process_state();
    reset_all_modes();
    int p = 25;
    host_set_modes('?', &p, 1);
    EXPECT_EQ(get_term_mode(27), 0);
    EXPECT_EQ(dec_param_mode_value(-25), -1);
}

TEST_F(TermModesTest, EightBitControlRequestsMoveBetweenTheVtClasses) {
    hook::switch_emulation_class.override_with([] {});  // it would set mode 5 for class 3
    struct Case {
        bool set;
        int cls;
        int type;
        int vt100_compatible;
        int new_cls;
        int new_type;
    } cases[] = {
        {true, 2, 4, 0, 3, 5},  {true, 2, 8, 0, 3, 9},  {true, 2, 2, 0, 3, 3},
        {true, 2, 6, 0, 3, 7},  {true, 2, 35, 0, 3, 7}, {true, 0, 0, 0, 0, 0},
        {true, 3, 5, 0, 3, 5},  {true, 2, 4, 1, 2, 4},  {false, 3, 5, 0, 2, 4},
        {false, 3, 9, 0, 2, 8}, {false, 3, 3, 0, 2, 2}, {false, 3, 7, 0, 2, 6},
        {false, 3, 1, 0, 2, 6}, {false, 2, 4, 0, 2, 4}, {false, 3, 5, 1, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << " class " << c.cls << " type " << c.type);
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        store_term_mode_value(TM_EMULATION_TYPE, c.type);
        store_term_mode_value(TM_VT100_COMPATIBLE, c.vt100_compatible);
        if (c.set)
            esc_set_mode(TM_EIGHT_BIT_CONTROLS);
        else
            esc_reset_mode(TM_EIGHT_BIT_CONTROLS);
        EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), c.new_cls);
        EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), c.new_type);
        EXPECT_EQ(get_term_mode(TM_EIGHT_BIT_CONTROLS), 0);
    }
    esc_set_mode(PLAIN);
    EXPECT_EQ(get_term_mode(PLAIN), 0);  // mode 7 is still on from the last case
    store_term_mode_off(TM_VT100_COMPATIBLE);
    esc_set_mode(PLAIN);
    EXPECT_EQ(get_term_mode(PLAIN), 1);
    esc_reset_mode(PLAIN);
    EXPECT_EQ(get_term_mode(PLAIN), 0);
}

TEST_F(TermModesTest, ConformanceLevelSelectsClassTypeAndSoftResets) {
    struct Case {
        int cls;
        int setup_type;
        int prefix;
        std::vector<int> params;
        int new_cls;
        int new_type;
    } cases[] = {
        {2, 6, 0, {61}, 1, 1},       {2, 6, 0, {62}, 3, 7},     {2, 6, 0, {63, 0}, 3, 7},
        {3, 6, 0, {64, 2}, 3, 7},    {3, 6, 0, {65, 1}, 2, 6},  {3, 8, 0, {65, 1}, 2, 8},
        {2, 9, 0, {62, -1}, 3, 9},   {22, 6, 0, {62, 1}, 2, 6}, {0, 6, 0, {62}, 3, 7},
        {2, 6, 0, {61, 1}, 2, 4},    {2, 6, 0, {62, 3}, 2, 4},  {2, 6, 0, {66}, 2, 4},
        {4, 6, 0, {62}, 4, 4},       {2, 6, '?', {62}, 2, 4},   {2, 6, 0, {}, 2, 4},
        {2, 6, 0, {62, 1, 1}, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "class " << c.cls << " level " << (c.params.empty() ? -9 : c.params[0]));
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        store_term_mode_value(TM_EMULATION_TYPE, 4);
        set_setup_value(SK_EMULATION_TYPE, c.setup_type);
        hooks_reset_log();
        host_set_conformance_level(c.prefix, c.params.data(), static_cast<int>(c.params.size()));
        bool changed = c.new_type != 4;
        int cls = changed ? c.new_cls : c.cls;
        EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), cls);
        EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), c.new_type);
        EXPECT_EQ(hook_call_count("escape_reset"), changed ? 1 : 0);
    }
}

TEST_F(TermModesScreenTest, StatusDisplayRequests) {
    const int status_row = host_status_line_buffer_row();
    ASSERT_EQ(status_row, 145);
    struct Case {
        int prefix;
        std::vector<int> params;
        int type;
        bool erased;
    } cases[] = {
        {0, {2}, 2, true},  {0, {1}, 1, false},   {0, {}, 0, false},     {0, {-1}, 0, false},
        {0, {3}, 7, false}, {'?', {1}, 7, false}, {0, {1, 1}, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "params " << c.params.size());
        put_text(status_row - 1, 1, "last buffer line");
        put_text(status_row, 1, "host status");
        put_text(status_row, 75, "right");
        store_term_mode_value(TM_STATUS_LINE_TYPE, 7);
        host_select_status_display_type(c.prefix, c.params.data(),
                                        static_cast<int>(c.params.size()));
        EXPECT_EQ(get_term_mode(TM_STATUS_LINE_TYPE), c.type);
        EXPECT_EQ(row_text(status_row, 1, 11), c.erased ? std::string(11, ' ') : "host status");
        EXPECT_EQ(row_text(status_row, 75, 5), c.erased ? std::string(5, ' ') : "right");
        EXPECT_EQ(row_text(status_row - 1, 1, 16), "last buffer line");
    }
}

TEST_F(TermModesScreenTest, ActiveDisplaySwitchSavesAndRestoresBothCursors) {
    const int status_row = host_status_line_buffer_row();
    move_cursor(5, 17);
    cur_attr(attr_bold);

    int one = 1;
    host_select_active_status_display(0, &one, 1);
    EXPECT_TRUE(is_term_mode_on(TM_CURSOR_ON_STATUS_LINE));
    EXPECT_EQ(get_cursor_row(), status_row);
    EXPECT_EQ(get_cursor_col(), 1);
    EXPECT_EQ(get_cur_attr(), 0);
    move_cursor(status_row, 40);  // the host writes on the status line
    cur_attr(attr_reverse);
    select_active_display(1);  // already there: nothing
    select_active_display(7);  // no such display: nothing
    EXPECT_EQ(get_cursor_row(), status_row);
    EXPECT_EQ(get_cursor_col(), 40);
    host_select_active_status_display(0, nullptr, 0);  // missing parameter: main screen
    EXPECT_TRUE(is_term_mode_off(TM_CURSOR_ON_STATUS_LINE));
    EXPECT_EQ(get_cursor_row(), 5);
    EXPECT_EQ(get_cursor_col(), 17);
    EXPECT_EQ(get_cur_attr(), attr_bold);
    select_active_display(1);  // back where the host left the status line
    EXPECT_EQ(get_cursor_row(), status_row);
    EXPECT_EQ(get_cursor_col(), 40);
    EXPECT_EQ(get_cur_attr(), attr_reverse);

    // A new host-writable line starts over from its first column, without attributes.
    select_active_display(0);
    int two = 2;
    host_select_status_display_type(0, &two, 1);
    select_active_display(1);
    EXPECT_EQ(get_cursor_col(), 1);
    EXPECT_EQ(get_cur_attr(), 0);
}

// ---- Resets.

TEST_F(TermModesTest, ResetAllModesClearsTheFirst358Modes) {
    for (Term_Mode_Type m = 0; m < TERM_MODE_COUNT; ++m)
        store_term_mode_value(m, 7);
    hooks_reset_log();
    reset_all_modes();
    const std::set<int> on = {18, 20, 22, 23, 24, 26, 37};
    for (Term_Mode_Type m = 0; m < TERM_MODE_RESET_COUNT; ++m) {
        int expected = on.count(m) ? 1 : m == 71 ? 2 : m == 165 || m == 184 ? -1 : 0;
        EXPECT_EQ(get_term_mode(m), expected) << m;
    }
    for (Term_Mode_Type m = TERM_MODE_RESET_COUNT; m < TERM_MODE_COUNT; ++m) {
        EXPECT_EQ(get_term_mode(m), 7) << m;
        EXPECT_EQ(get_prev_term_mode(m), -1) << m;
    }
    EXPECT_EQ(hook_call_count("sys_apply_ui_language"), 1);
}

TEST_F(TermModesTest, FullAndSoftResetStoreTheirModes) {
    const std::set<int> on = {27, 18, 26, 13, 22, 23, 24, 21, 20, 37};
    const std::set<int> off = {15, 12, 53, 11, 38, 56, 55, 106, 76, 77, 19, 322, 323, 17};
    const std::set<int> soft_untouched = {322, 323, 37};
    struct Case {
        bool soft;
        int type;
        int autowrap;
    } cases[] = {{false, 11, 0}, {true, 11, 1}, {true, 6, 0}, {true, 28, 0}, {true, 29, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "soft " << c.soft << " type " << c.type);
        for (Term_Mode_Type m = 0; m < TERM_MODE_COUNT; ++m)
            store_term_mode_value(m, 5);
        store_term_mode_value(TM_EMULATION_TYPE, c.type);
        hooks_reset_log();
        if (c.soft)
            soft_reset();
        else
            reset_terminal();
        for (int m : on)
            EXPECT_EQ(get_term_mode(m), c.soft && soft_untouched.count(m) ? 5 : 1) << m;
        for (int m : off) {
            int expected = c.soft && soft_untouched.count(m) ? 5 : m == 53 ? c.autowrap : 0;
            EXPECT_EQ(get_term_mode(m), expected) << m;
        }
        EXPECT_EQ(get_term_mode(TM_AUX_SEND), c.soft ? 0 : 5);
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), c.soft ? 0 : 5);
        EXPECT_EQ(get_term_mode(PLAIN), 5);
        EXPECT_EQ(hook_call_count("go_to_page"), c.soft ? 0 : 1);
        for (const char* name : {"reset_scroll_region", "charset_reset_default", "clear_cur_attr",
                                 "reset_cur_colors", "forget_selected_area", "save_cursor",
                                 "escape_reset", "clear_parameters", "clear_sequence_flags"})
            EXPECT_EQ(hook_call_count(name), 1) << name;
    }
}

TEST_F(TermModesTest, EditModeNeverSetSurvivesTheReset) {
    init_term_modes();
    reset_terminal();
    EXPECT_EQ(get_term_mode(TM_EDIT), TERM_MODE_NEVER_SET);
}

TEST_F(TermModesTest, ForgettingTheEmulationTypeRunsNoSideEffect) {
    store_term_mode_value(TM_EMULATION_CLASS, 2);
    forget_emulation_type();
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), -1);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), -1);
    EXPECT_EQ(hook_call_count("switch_emulation_class"), 0);
}

// ---- Side effects.

TEST_F(TermModesTest, SideEffectsReachTheirTargets) {
    // The AUX port is not opened here: its open is the AUX tests' business.
    hook::aux_enable_read.override_with([](AuxDevice*) { return true; });
    struct Case {
        Term_Mode_Type mode;
        int before;
        int after;
        const char* hook;
        int count;
    } cases[] = {
        {6, 0, 1, "setup_code_tables", 1},
        {27, 1, 0, "redraw_cursor_for_mode", 1},
        {90, 2, 4, "switch_emulation_class", 1},
        {192, 3, 5, "history_set_capacity", 1},
        {286, 0, 10, "restart_inactivity_timer", 1},
        {200, 0, 1, "tandem_enter_block", 1},
        {200, 1, 0, "tandem_enter_conversational", 1},
        {200, 1, 3, "tandem_enter_block", 0},  // still on: no change
        {122, 0, 1, "update_view_menu_texts", 1},
        {77, 0, 1, "updateDirectionIcon", 1},
        {170, 37, 273, "ibm_create_format_table", 1},
        {170, 37, 37, "ibm_create_format_table", 0},
        {264, 0, 1, "ibm_reset_terminal", 1},
        {166, 0, 1, "shm_set_slot_status", 1},
        {139, 1, 3, "ehllapi_note_oia_update", 0},
        {139, 0, 1, "record_wait_system", 1},
        {184, 1, 4, "sys_apply_ui_language", 1},
        {184, 4, 4, "sys_apply_ui_language", 0},
        {98, 1, 0, "reset_side_margins", 1},
        {66, 0, 1, "refresh_screen_whole", 1},
        {66, 1, 3, "refresh_screen_whole", 0},
        {112, 0, 0, "refresh_screen", 1},
        {326, 0, 1, "aux_enable_read", 1},
        {15, 0, 1, "begin_screen_update", 1},
        {15, 1, 1, "begin_screen_update", 0},
        {85, 0, 1, "hp_mode_key_changed", 1},
        {PLAIN, 0, 1, "sys_display_start_put_text", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.before << "->" << c.after);
        store_term_mode_value(c.mode, c.before);
        hooks_reset_log();
        set_term_mode_value(c.mode, c.after);
        EXPECT_EQ(hook_call_count(c.hook), c.count);
        EXPECT_EQ(hook_call_count("sys_display_start_put_text"),
                  hook_call_count("sys_display_end_put_text"));
    }
}

TEST_F(TermModesTest, ModesThatFollowOtherModes) {
    store_term_mode_off(TM_EIGHT_BIT_DATA);
    set_term_mode(TM_USE_NRC);
    EXPECT_EQ(get_term_mode(TM_EIGHT_BIT_DATA), 0);
    reset_term_mode(TM_USE_NRC);
    EXPECT_EQ(get_term_mode(TM_EIGHT_BIT_DATA), 1);
    reset_term_mode(TM_HEBREW_DATA);
    EXPECT_EQ(get_term_mode(TM_EIGHT_BIT_DATA), 0);

    set_term_mode(TM_RIGHT_TO_LEFT_TYPING);
    EXPECT_EQ(get_term_mode(TM_HEBREW), 1);

    store_term_mode_on(TM_HORIZONTAL_COUPLING_ALT);
    set_term_mode(TM_HORIZONTAL_COUPLING);
    EXPECT_EQ(get_term_mode(TM_HORIZONTAL_COUPLING_ALT), 0);

    set_term_mode(TM_HP_MODE_229);
    EXPECT_EQ(get_term_mode(TM_HP_MODE_230), 1);
    set_term_mode(TM_HP_UPPER_CASE);
    EXPECT_EQ(get_term_mode(TM_CAPS_LOCK), 1);

    set_term_mode(TM_SHOW_FRAME);
    set_term_mode(TM_GRAPHICAL_LOOK);
    EXPECT_EQ(get_term_mode(TM_SHOW_FRAME), 0);
    set_term_mode(TM_SHOW_FRAME);
    EXPECT_EQ(get_term_mode(TM_GRAPHICAL_LOOK), 0);
    store_term_mode_on(TM_GRAPHICAL_LOOK);
    set_term_mode(TM_SHOW_FRAME);  // on before and after: the frame was not just turned on
    EXPECT_EQ(get_term_mode(TM_GRAPHICAL_LOOK), 1);
}

TEST_F(TermModesTest, HebrewTypingUpdatesMenusOnlyInTheHebrewEdition) {
    set_term_mode(TM_HEBREW);
    EXPECT_EQ(hook_call_count("sys_set_toggle_checked"), 0);
    EXPECT_EQ(hook_call_count("setup_code_tables"), 0);
    set_hebrew_edition();
    hook::sys_set_toggle_checked.override_with(
        [](int t, bool on) { note("toggle " + std::to_string(t) + " " + std::to_string(on)); });
    hook::sys_check_menu_item.override_with(
        [](int t, bool on) { note("menu " + std::to_string(t) + " " + std::to_string(on)); });
    reset_term_mode(TM_HEBREW);
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle 315 0", "menu 280 0", "toggle 316 1",
                                               "menu 282 1"}));
    EXPECT_EQ(hook_call_count("setup_code_tables"), 1);
}

TEST_F(TermModesTest, KeyboardLockShowsItsMessageOnChange) {
    static std::string message;
    hook::status_set_message.override_with([](const char* m) { message = m; });
    set_term_mode(TM_KEYBOARD_LOCK_MESSAGE);
    EXPECT_EQ(message, "keyboard locked");
    reset_term_mode(TM_KEYBOARD_LOCK_MESSAGE);
    EXPECT_EQ(message, "keyboard unlocked");
    message.clear();
    reset_term_mode(TM_KEYBOARD_LOCK_MESSAGE);
    EXPECT_EQ(message, "");
}

// The printer state: job calls, delimiter modes and the timer, for one change of mode 69.
TEST_F(TermModesTest, PrinterStateChangesOpenAndCloseJobs) {
    hook::open_or_close_print_job.override_with([](bool open) { note(open ? "open" : "close"); });
    hook::set_mode_timer_seconds.override_with([](int s) { note("timer " + std::to_string(s)); });
    struct Case {
        int before;
        int after;
        int armed;      // mode 136
        int seen;       // mode 137
        int delimiter;  // mode 135
        int delay;      // mode 70
        std::vector<std::string> calls;
        int armed_after;
        int seen_after;
    } cases[] = {
        {0, 1, 0, 0, -1, 0, {"timer 0", "open"}, 0, 0},
        {1, 2, 0, 0, 4, 0, {"timer 0", "open"}, 1, 0},  // the same job goes on
        {0, 2, 0, 1, 32, 0, {"timer 0", "open"}, 0, 0},
        {2, 1, 1, 0, 4, 0, {"timer 0", "open"}, 1, 0},
        {2, 0, 1, 0, 4, 0, {"timer 0"}, 1, 0},  // delimiter armed, not seen
        {2, 0, 1, 1, 4, 0, {"timer 0", "close"}, 0, 0},
        {2, 0, 0, 0, 4, 0, {"timer 0", "close"}, 0, 0},
        {1, 0, 0, 0, 4, 5, {"timer 5"}, 0, 0},  // closed later by the idle timer
        {2, 2, 0, 0, 4, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << "->" << c.after);
        calls.clear();
        store_term_mode_value(TM_JOB_DELIMITER_ARMED, c.armed);
        store_term_mode_value(TM_JOB_DELIMITER_SEEN, c.seen);
        store_term_mode_value(TM_JOB_DELIMITER, c.delimiter);
        store_term_mode_value(TM_PRINTER_CLOSE_DELAY, c.delay);
        store_term_mode_value(TM_PRINT_STATE, c.before);
        set_term_mode_value(TM_PRINT_STATE, c.after);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(get_term_mode(TM_JOB_DELIMITER_ARMED), c.armed_after);
        EXPECT_EQ(get_term_mode(TM_JOB_DELIMITER_SEEN), c.seen_after);
    }
    // Switched off while host data are taken in: the idle timer ends the job once printing has
    // been quiet for a second.
    calls.clear();
    store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
    store_term_mode_value(TM_PRINT_STATE, 1);
    hold_print_job_ends(true);
    set_term_mode_value(TM_PRINT_STATE, 0);
    hold_print_job_ends(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"timer 0", "timer 1"}));
}

TEST_F(TermModesTest, AutoPrintMenuFollowsThePrinterState) {
    hook::sys_set_menu_item_text.override_with(
        [](int cmd, const char* t) { note(std::to_string(cmd) + " " + t); });
    hook::sys_set_toggle_checked.override_with(
        [](int t, bool on) { note(std::to_string(t) + " " + (on ? "checked" : "unchecked")); });
    hook::sys_set_toggle_text.override_with(
        [](int t, const char* text) { note(std::to_string(t) + " " + text); });
    set_term_mode_value(TM_PRINT_STATE, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"109 S&top Printing", "319 checked",
                                               "319 Stop Auto Print"}));
    calls.clear();
    printer_controller_on();
    EXPECT_EQ(calls, (std::vector<std::string>{"109 S&top Printing", "319 unchecked",
                                               "319 Start Auto Print"}));
    calls.clear();
    auto_print_off();
    EXPECT_EQ(calls, (std::vector<std::string>{"109 S&tart Auto Print", "319 unchecked",
                                               "319 Start Auto Print"}));
}

// ---- Script names.

TEST(ScriptModeNamesTest, NamesAreUniqueAndNegativeNamesInvertTheirMode) {
    std::set<std::string> names;
    int count = 0;
    for (const ParamTable<char>* e = script_mode_names; e->name; ++e, ++count) {
        EXPECT_TRUE(names.insert(e->name).second) << e->name;
        int mode = e->code < 0 ? -e->code : e->code;
        EXPECT_LT(mode, TERM_MODE_COUNT) << e->name;
    }
    EXPECT_EQ(count, SCRIPT_MODE_NAME_COUNT);
    EXPECT_EQ(_get_param_code("show-toolbar", script_mode_names),
              -_get_param_code("hide-toolbar", script_mode_names));
    EXPECT_EQ(_get_param_code("buttons", script_mode_names), -120);
    EXPECT_EQ(_get_param_code("status-bar", script_mode_names), -121);
}

}  // namespace
