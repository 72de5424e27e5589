#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/charsets.h"
#include "engine/engine_hooks.h"
#include "engine/screen_fixture.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/settings_hooks.h"
#include "support/call_log.h"
#include "settings/setup_keys.h"

namespace {

// The settings store keeps a session only as a pointer and asks the hooks about it: the test's
// session is an address the slot hook knows.
unsigned char session_storage[1];
Session* const test_session = reinterpret_cast<Session*>(session_storage);
constexpr int test_session_slot = 4;


// The store runs on ScreenTest's screen: 24 rows of 80 columns in a buffer of 144 lines.
class SettingsStoreTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        calls.clear();
        reset_all_modes();
        init_setup_mode_map();
        hooks_reset_log();
    }
};

// ---- Defaults.

// Generated over the whole key table: after the reset every named key holds its default, except
// "Enable-Blink" (49) and "Enable-Underline" (50), which the colour reset that follows the key
// defaults turns on.
TEST_F(SettingsStoreTest, ResetGivesEveryNamedKeyItsDefault) {
    set_setup_modified(true);
    reset_setup_to_defaults();
    for (const SetupKeyEntry* e = setup_key_table; e->name; ++e) {
        SCOPED_TRACE(e->name);
        if (e->type == SETUP_TEXT)
            EXPECT_STREQ(get_setup_string(e->key), e->default_text);
        else if (e->key == 49 || e->key == 50)
            EXPECT_EQ(get_setup_value(e->key), 1);
        else
            EXPECT_EQ(get_setup_value(e->key), setup_key_default_value(*e, 1, 0));
    }
    EXPECT_EQ(get_term_mode(31), 1);  // blink enabled
    EXPECT_EQ(get_term_mode(32), 1);  // underline enabled
    EXPECT_EQ(get_setup_value(88), 3);  // "Colors": Auto
    EXPECT_FALSE(is_setup_modified());
}

TEST_F(SettingsStoreTest, ResetValuesAsNumbers) {
    reset_setup_to_defaults();
    struct Case {
        int key;
        int value;
    } cases[] = {
        {SK_EMULATION_TYPE, 6},
        {SK_EMULATION_CLASS, 2},
        {2, 3},
        {SK_NRC_SET, 62},
        {SK_UPS_SET, 30},
        {123, 22},
        {114, 37},
        {110, 37},
        {163, 10000},
        {165, 6000},
        {73, -1},
        {117, 3},
        {211, 8},
        {65, 0},
        {19, 1},
        {83, 0},
        {SK_SSL_CERTIFICATE_SETTINGS, 2},
        {SK_ALLOW_HOST_SCRIPTS, 0},
        {14, 0},
        {80, 1},
        {176, 8},
        {224, 1},
        {SK_COLUMNS, 80},
        {SK_ROWS, 24},
        {221, 2},
        {159, 65},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_setup_value(c.key), c.value) << c.key;
    EXPECT_STREQ(get_setup_string(SK_ANSWERBACK), "Melvoro");
    EXPECT_STREQ(get_setup_string(SK_PRINTER_TYPE), "Other Printer");
    EXPECT_STREQ(get_setup_string(SK_SSL_CERTIFICATE_PATH), "./certificates/");
    EXPECT_STREQ(get_setup_string(SK_5250_PRINTER_OBJ_LIB), "*LIBL");

    const SetupRecord& record = get_setup_record();
    EXPECT_STREQ(record.version, "VER 9999");
    EXPECT_STREQ(record.user_font.face_name, "Courier New");
    EXPECT_EQ(record.user_font.height, 0);
    EXPECT_STREQ(get_setup_file_name(), "mvdef.mvs");
    EXPECT_EQ(record.tab_bits[0], 0x00);
    EXPECT_EQ(record.tab_bits[1], 0x01);
    EXPECT_EQ(record.tab_bits[24], 0x01);
    EXPECT_EQ(record.tab_bits[25], 0x00);
    EXPECT_EQ(next_tab_stop(1), 9);

    // Modes the reset sets, and modes the values were applied to.
    EXPECT_EQ(get_term_mode(TM_PC_COMMAND_POLICY), 2);
    EXPECT_EQ(get_term_mode(117), -1);
    EXPECT_EQ(get_term_mode(282), 46);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), 6);
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 2);
    EXPECT_EQ(get_term_mode(TM_TERMINAL_ONLINE), 1);
    EXPECT_EQ(hook_call_count("switch_emulation_class"), 1);
}

TEST_F(SettingsStoreTest, EditionAndOemChangeTheirDefaults) {
    set_hebrew_edition();
    hook::get_oem_code.override_with([] { return 1; });
    reset_setup_to_defaults();
    EXPECT_EQ(get_setup_value(SK_UPS_SET), 19);
    EXPECT_EQ(get_setup_value(123), 19);
    EXPECT_EQ(get_setup_value(SK_SHOW_HISTORY_SCROLLBAR), 0);
}

// ---- Applying values.

TEST_F(SettingsStoreTest, EmulationTypeSelectsClassAndPrinterFlag) {
    struct Row {
        int first;
        int last;
        int cls;  // -1: the class is the type less 14, for the types 27 to 35
        bool printer;
    } rows[] = {
        {0, 0, 0, false},    {1, 1, 1, false},    {2, 2, 2, false},    {3, 3, 3, false},
        {4, 4, 2, false},    {5, 5, 3, false},    {6, 6, 2, false},    {7, 7, 3, false},
        {8, 8, 2, false},    {9, 9, 3, false},    {10, 10, 4, false},  {11, 11, 6, false},
        {12, 12, 8, false},  {13, 13, 7, false},  {14, 16, 9, false},  {17, 17, 22, false},
        {18, 18, 10, false}, {19, 19, 10, true},  {20, 20, 11, false}, {21, 21, 11, true},
        {22, 26, 12, false}, {27, 35, -1, false}, {36, 40, 2, false},  {INT_MAX, INT_MAX, 2, false},
        {-5, -5, 2, false},
    };
    for (const Row& r : rows) {
        for (int type = r.first; type >= r.first && type <= r.last; ++type) {
            SCOPED_TRACE(type);
            store_term_mode_value(TM_EMULATION_TYPE, type == 0 ? 1 : 0);
            set_setup_value(SK_EMULATION_TYPE, type);
            EXPECT_TRUE(apply_setup_value(SK_EMULATION_TYPE));
            EXPECT_FALSE(apply_setup_value(SK_EMULATION_TYPE));  // no change the second time
            EXPECT_EQ(get_setup_value(SK_EMULATION_CLASS), r.cls == -1 ? type - 14 : r.cls);
            EXPECT_EQ(is_term_mode_on(TM_IBM_PRINTER_SESSION), r.printer);
            EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), type);
            if (type == INT_MAX)
                break;
        }
    }
    EXPECT_EQ(hook_call_count("switch_emulation_class"), 0);
}

TEST_F(SettingsStoreTest, ColumnCountIsClamped) {
    struct Case {
        int value;
        bool applied;
        int cols;
    } cases[] = {{132, true, 132}, {132, false, 132}, {500, true, 200},   {0, true, 1},
                 {-3, false, 1},   {80, true, 80},    {INT_MIN, true, 1}, {INT_MAX, true, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        set_setup_value(SK_COLUMNS, c.value);
        EXPECT_EQ(apply_setup_value(SK_COLUMNS), c.applied);
        EXPECT_EQ(get_screen_cols(), c.cols);
    }
    store_term_mode_on(TM_IBM_SESSION);
    set_setup_value(SK_COLUMNS, 100);
    EXPECT_FALSE(apply_setup_value(SK_COLUMNS));
    EXPECT_EQ(get_screen_cols(), 200);
}

TEST_F(SettingsStoreTest, DataGeneralMarginsSpanningTheLineFollowTheWidth) {
    set_setup_value(SK_EMULATION_CLASS, 4);
    move_cursor(3, 70);
    set_setup_value(SK_COLUMNS, 60);
    EXPECT_TRUE(apply_setup_value(SK_COLUMNS));
    EXPECT_EQ(get_cursor_row(), 3);
    EXPECT_EQ(get_cursor_col(), 60);
    EXPECT_EQ(get_left_margin(), 1);
    EXPECT_EQ(get_right_margin(), 60);
    set_margins(1, 50);  // no longer spanning: kept
    set_setup_value(SK_COLUMNS, 80);
    EXPECT_TRUE(apply_setup_value(SK_COLUMNS));
    EXPECT_EQ(get_right_margin(), 50);
    EXPECT_EQ(get_screen_cols(), 80);
}

TEST_F(SettingsStoreTest, RowCountRules) {
    struct Case {
        int type;
        int cls;
        int value;
        int cursor_row;
        bool applied;
        int rows;
        int view_rows;
        int cursor_row_after;  // the cursor's line scrolls up with it when the page shrinks
    } cases[] = {
        {6, 2, 30, 1, true, 30, 30, 1},
        {6, 2, 20, 24, true, 20, 20, 20},
        {6, 2, 20, 12, true, 20, 20, 12},
        {6, 2, 24, 24, false, 24, 24, 24},
        {6, 2, 0, 1, false, 24, 24, 1},
        {6, 2, -7, 1, false, 24, 24, 1},
        {29, 15, 30, 1, false, 24, 24, 1},
        {30, 16, 30, 1, false, 24, 24, 1},
        {6, 16, 30, 1, true, 24, 30, 1},       // class 16 keeps its screen rows
        {6, 2, 100000, 1, true, 144, 144, 1},  // no more rows than buffer lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " rows " << c.value);
        set_screen_rows(24);
        set_view_rows(24);
        set_scroll_region(1, 24);
        erase_buffer();
        put_text(1, 1, "first line");
        put_text(c.cursor_row, 20, "cursor line");
        move_cursor(c.cursor_row, 5);
        set_setup_value(SK_EMULATION_TYPE, c.type);
        set_setup_value(SK_EMULATION_CLASS, c.cls);
        set_setup_value(SK_ROWS, c.value);
        EXPECT_EQ(apply_setup_value(SK_ROWS), c.applied);
        EXPECT_EQ(get_screen_rows(), c.rows);
        EXPECT_EQ(get_view_rows(), c.view_rows);
        EXPECT_EQ(get_cursor_row(), c.cursor_row_after);
        EXPECT_EQ(get_cursor_col(), 5);
        EXPECT_EQ(row_text(c.cursor_row_after, 20, 11), "cursor line");
        const int shift = c.cursor_row - c.cursor_row_after;
        EXPECT_EQ(row_text(1, 1, 10), shift == 0 ? "first line" : std::string(10, ' '));
        if (c.applied && c.cls != 16) {
            EXPECT_EQ(get_scroll_top(), 1);
            EXPECT_EQ(get_scroll_bottom(), c.rows);
        }
    }
}

TEST_F(SettingsStoreTest, ApplyCopiesValuesIntoModesAndCollectCopiesThemBack) {
    set_setup_value(16, 1);  // Autowrap-Characters
    EXPECT_TRUE(apply_setup_value(16));
    EXPECT_EQ(get_term_mode(TM_AUTOWRAP), 1);
    EXPECT_FALSE(apply_setup_value(16));
    set_setup_value(9, 1);  // Keypad-Use-Numlock has no mode
    EXPECT_FALSE(apply_setup_value(9));

    // Labels-Line counts only in the Wyse family.
    set_setup_value(SK_LABELS_LINE, 1);
    set_setup_value(SK_EMULATION_CLASS, 2);
    EXPECT_FALSE(apply_setup_value(SK_LABELS_LINE));
    EXPECT_EQ(get_term_mode(321), 0);
    set_setup_value(SK_EMULATION_CLASS, 9);
    EXPECT_TRUE(apply_setup_value(SK_LABELS_LINE));
    EXPECT_EQ(get_term_mode(321), 1);

    // The national set goes to the character-set state.
    charset_set_national_set(62);
    set_setup_value(SK_NRC_SET, 68);
    EXPECT_TRUE(apply_setup_value(SK_NRC_SET));
    EXPECT_EQ(charset_get_national_set(), 68);
    EXPECT_FALSE(apply_setup_value(SK_NRC_SET));

    store_term_mode_off(TM_AUTOWRAP);
    store_term_mode_value(TM_EMULATION_CLASS, 15);
    charset_set_national_set(70);
    set_screen_cols(132);
    set_view_rows(30);
    collect_setup_values();
    EXPECT_EQ(get_setup_value(16), 0);
    EXPECT_EQ(get_setup_value(SK_LABELS_LINE), 1);  // left alone
    EXPECT_EQ(get_setup_value(SK_NRC_SET), 70);
    EXPECT_EQ(get_setup_value(SK_COLUMNS), 132);
    EXPECT_EQ(get_setup_value(SK_ROWS), 30);
    EXPECT_EQ(get_setup_value(9), 1);  // no mode: kept
    EXPECT_STREQ(get_setup_record().version, "VER 230");
}

TEST_F(SettingsStoreTest, ApplyAllSwitchesTheClassAndRefreshesOnce) {
    hook::switch_emulation_class.override_with([] {});  // its own mode changes are not counted
    reset_setup_to_defaults();
    hook::printer_lookup_keyword.override_with(
        [](const char* t) { return std::string(t) == "Laser" ? 3 : -1; });
    hook::printer_model_escape_name.override_with([](int row) { return row == 3 ? "laser" : ""; });
    hook::load_printer_escape_file.override_with(
        [](const char* n) { note(std::string("ped ") + n); });
    hooks_reset_log();

    set_setup_value(SK_EMULATION_TYPE, 20);  // 5250 display
    set_setup_string(SK_PRINTER_TYPE, "Laser");
    apply_all_setup_values();
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), 11);
    EXPECT_EQ(hook_call_count("switch_emulation_class"), 1);
    EXPECT_TRUE(is_setup_modified());
    EXPECT_EQ(hook_call_count("repaint_screen"), 1);
    EXPECT_EQ(hook_call_count("apply_column_count"), 0);
    EXPECT_EQ(hook_call_count("setup_code_tables"), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"ped laser"}));

    // The class switch marks an IBM session, which keeps autowrap and page mode on.
    store_term_mode_on(TM_IBM_SESSION);
    set_setup_value(SK_COLUMNS, 100);
    hook::is_screen_frozen.override_with([] { return true; });
    hooks_reset_log();
    apply_all_setup_values();
    EXPECT_EQ(get_term_mode(TM_AUTOWRAP), 1);
    EXPECT_EQ(get_term_mode(TM_PAGE_MODE), 1);
    EXPECT_EQ(hook_call_count("switch_emulation_class"), 0);
    EXPECT_EQ(hook_call_count("sys_display_start_put_text"), 0);  // frozen: no refresh
}

TEST_F(SettingsStoreTest, GeometryRefreshWinsOverTheOthers) {
    reset_setup_to_defaults();
    hooks_reset_log();
    set_setup_value(SK_EMULATION_TYPE, 11);
    set_setup_value(SK_COLUMNS, 132);
    mark_palette_changed();
    apply_all_setup_values();
    EXPECT_EQ(hook_call_count("apply_column_count"), 1);
    EXPECT_EQ(hook_call_count("repaint_screen"), 0);
    EXPECT_EQ(hook_call_count("sys_display_start_put_text"),
              hook_call_count("sys_display_end_put_text"));
    hooks_reset_log();
    mark_palette_changed();
    apply_all_setup_values();  // nothing changed but the palette
    EXPECT_EQ(hook_call_count("apply_column_count"), 1);
    hooks_reset_log();
    apply_all_setup_values();
    EXPECT_EQ(hook_call_count("apply_column_count"), 0);
}

// ---- Strings.

TEST_F(SettingsStoreTest, StringSettingsKeepTheirByteLimits) {
    struct Case {
        int key;
        int limit;
    } cases[] = {{89, 30},  {149, 30}, {90, 129}, {108, 50}, {120, 49}, {121, 8},    {122, 99},
                 {151, 63}, {161, 15}, {162, 15}, {91, 50},  {200, 50}, {229, 1023}, {116, 3}};
    const std::string long_text(2000, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(setup_string_limit(c.key), c.limit);
        set_setup_string(c.key, long_text.c_str());
        EXPECT_EQ(std::strlen(get_setup_string(c.key)), static_cast<size_t>(c.limit));
        set_setup_string(c.key, nullptr);
        EXPECT_STREQ(get_setup_string(c.key), "");
    }
    for (int key : {5, 0, -1, 230, 231, INT_MAX}) {
        set_setup_string(key, "text");
        EXPECT_STREQ(get_setup_string(key), "") << key;
        EXPECT_EQ(setup_string_limit(key), -1);
    }
}

TEST_F(SettingsStoreTest, StringsAreCutAtCharacterBoundaries) {
    struct Case {
        int key;
        const char* text;
        const char* kept;
    } cases[] = {
        {121, "abcdefghi", "abcdefgh"},
        {121, "abcdefg\xC3\xA9", "abcdefg"},        // e-acute would straddle the limit
        {121, "abcdef\xC3\xA9", "abcdef\xC3\xA9"},  // ... or fit exactly
        {116, "a\xE2\x82\xAC", "a"},                // euro sign: 3 bytes
        {116, "\xE2\x82\xAC!", "\xE2\x82\xAC"},
        {116, "ab\xF0\x9F\x98\x80", "ab"},  // 4-byte character
    };
    for (const Case& c : cases) {
        set_setup_string(c.key, c.text);
        EXPECT_STREQ(get_setup_string(c.key), c.kept) << c.text;
    }
    set_setup_string_qs(121, QString::fromUtf8("\xC3\xA9t\xC3\xA9 2024!"));
    EXPECT_STREQ(get_setup_string(121), "\xC3\xA9t\xC3\xA9 20");
}

TEST_F(SettingsStoreTest, WindowTitleRenamesTheSessionSlotWhenItChanges) {
    hook::session_get_slot_index.override_with(
        [](Session* s) { return s == test_session ? test_session_slot : 0; });
    hook::shm_set_slot_name.override_with(
        [](int slot, const char* n) { note("slot " + std::to_string(slot) + " " + n); });
    hook::update_session_title.override_with([](Session*) { note("title"); });
    set_setup_string(SK_WINDOW_TITLE, "Host A");  // no session yet: no slot of ours
    EXPECT_TRUE(calls.empty());

    set_current_session(test_session);
    set_setup_string(SK_WINDOW_TITLE, "Host A");
    EXPECT_TRUE(calls.empty());
    set_setup_string(SK_WINDOW_TITLE, "Host B");
    EXPECT_EQ(calls, (std::vector<std::string>{"slot 4 Host B", "title"}));
    EXPECT_STREQ(get_setup_string(SK_WINDOW_TITLE), "Host B");

    calls.clear();
    hook::shm_clear_slot.override_with([](int slot) { note("clear " + std::to_string(slot)); });
    hook::session_destroy.override_with([](Session*) { note("destroy"); });
    release_current_session();
    EXPECT_EQ(calls, (std::vector<std::string>{"clear 4", "destroy"}));
    EXPECT_EQ(get_current_session(), nullptr);
    release_current_session();
    EXPECT_EQ(calls.size(), 2u);
}

// ---- Flags and keys out of range.

TEST_F(SettingsStoreTest, BooleanValuesKeepTheirLock) {
    struct Case {
        int before;
        bool on;
        int after;
    } cases[] = {{3, true, 3},  {1, true, 1},  {2, true, 1},   {0, true, 1},
                 {3, false, 0}, {2, false, 2}, {-2, false, -2}};
    for (const Case& c : cases) {
        set_setup_value(40, c.before);
        update_setup_value_bool(40, c.on);
        EXPECT_EQ(get_setup_value(40), c.after) << c.before << " " << c.on;
    }
    set_setup_value_on(40);
    EXPECT_TRUE(is_setup_value_on(40));
    set_setup_value_off(40);
    EXPECT_TRUE(is_setup_value_off(40));
}

TEST_F(SettingsStoreTest, HpSoftKeyMenuCountsAsAChange) {
    set_setup_modified(false);
    hook::hp_softkey_menu_locked.override_with([] { return true; });
    EXPECT_FALSE(is_setup_modified());
    store_term_mode_value(TM_EMULATION_CLASS, 16);
    EXPECT_TRUE(is_setup_modified());
}

TEST_F(SettingsStoreTest, KeysOutsideTheStoreChangeNothing) {
    reset_setup_to_defaults();
    SetupRecord before;
    std::memcpy(&before, &get_setup_record(), sizeof before);
    for (int key : {-1, SETUP_KEY_COUNT, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(key);
        set_setup_value(key, 77);
        set_setup_value_on(key);
        update_setup_value_bool(key, true);
        EXPECT_EQ(get_setup_value(key), 0);
        EXPECT_FALSE(is_setup_value_on(key));
        EXPECT_FALSE(apply_setup_value(key));
        EXPECT_EQ(setup_key_mode(key), 0);
    }
    EXPECT_EQ(std::memcmp(&before, &get_setup_record(), sizeof before), 0);
}

}  // namespace
