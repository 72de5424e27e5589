/*
 * Checks the two parallel key tables, default and current, that turn a key and a shift state into
 * a code. A key index packs both numbers into one value, and the tests drive it through direct
 * calls, hook calls and window messages, then look at the current table to see what changed. They
 * also cover the key name lists, the script strings that hang on table entries, the scan code map,
 * and Num Lock standing in for Alt. The refusal test compares against zeros, so it needs a fixture
 * that leaves the current table empty.
 */
#include "display/key_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "settings/settings_hooks.h"
#include "support/keyboard_fixture.h"

namespace {

using KeyTableTest = KeyboardTest;

TEST_F(KeyTableTest, KeyIndexAddressesRowKeyPlus141TimesState) {
    struct Case {
        int index;
        int key;
        int state;
    };
    // The index is the state times 0x200 plus the key number, so 0x600 + 27 is state 3, key 27.
    // Only three bits of state count: in 0x1000 + 0x200 + 5 the 0x1000 is dropped and state 1
    // remains.
    const Case cases[] = {
        {0x600 + 27, 27, 3},      // Shift+Ctrl+"a"
        {0xE00 + 140, 140, 7},    // the last row
        {0x1000 + 0x200 + 5, 5, 1},  // bits above the state are not part of it
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        int key = -1, state = -1;
        uint16_t* entry = kbd_decode_key_index(kbd, c.index, &key, &state);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(state, c.state);
        ASSERT_NE(entry, nullptr);
        // The table holds 141 rows for one state before the next begins: key 27 with state 3 is
        // row 27 + 141 * 3 = 450.
        EXPECT_EQ(entry - kbd->current_table, c.key + 141 * c.state);
        EXPECT_TRUE(kbd_set_key_code(kbd, c.index, 300 + c.key));
        EXPECT_EQ(kbd_get_key_code(kbd, c.state, c.key), 300 + c.key);
    }
    EXPECT_EQ(make_key_index(27, 3), 0x600 + 27);
}

TEST_F(KeyTableTest, KeysOutsideTheTablesAreRefusedOnEveryPath) {
    // All zeros, which is what the current table must still hold at the end. The hook and message
    // calls below give no result to check, so this comparison is their only test.
    const uint16_t before[KEY_TABLE_SIZE] = {};
    for (int index : {141, 200, 255, 0xE00 + 255, 0xFFFF, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(kbd_decode_key_index(kbd, index, nullptr, nullptr), nullptr);
        EXPECT_FALSE(kbd_set_key_code(kbd, index, 99));
        EXPECT_FALSE(kbd_reset_key(kbd, index));
        EXPECT_EQ(kbd_set_key_script_command(kbd, index, "x"), 0);
        hook::kbd_set_key_code(index, 99);
        hook::kbd_reset_key(index);
        hook::kbd_set_key_script_file(index, "f");
        sys_send_message(nullptr, SM_MAP_KEY, index, 99);
        sys_send_message(nullptr, SM_RESET_KEY, index, 0);
    }
    // Row 141 belongs to key 0 with state 1 (0 + 141 * 1), so key number 141 must not be taken as
    // a row of state 0.
    EXPECT_EQ(kbd_get_key_code(kbd, 0, 141), 0);
    EXPECT_EQ(std::memcmp(kbd->current_table, before, sizeof before), 0);
}

TEST_F(KeyTableTest, NameTablesKeepTheirStoredOrder) {
    int n = 0;
    while (pc_key_names[n].name)
        ++n;
    EXPECT_EQ(n, 136);
    n = 0;
    while (host_key_names[n].name)
        ++n;
    EXPECT_EQ(n, 239);
    // The first and some landmarks of the stored order.
    EXPECT_STREQ(pc_key_names[0].name, "esc");
    EXPECT_STREQ(pc_key_names[36].name, "help");
    EXPECT_STREQ(pc_key_names[41].name, "`");
    EXPECT_STREQ(pc_key_names[118].name, "decimal");
    EXPECT_STREQ(pc_key_names[119].name, "numpad0");
    EXPECT_STREQ(pc_key_names[135].name, "ce");
    EXPECT_STREQ(host_key_names[0].name, "space");
    EXPECT_STREQ(host_key_names[HOST_KEY_NAME_COUNT - 1].name, "pseudo-alt");
    // A number's first name is the one written.
    const struct {
        int code;
        const char* name;
    } host_names[] = {{296, "numpad0"}, {314, "cr"}, {317, "insert"}, {330, "del"},
                      {333, "end"},     {266, "f5"}, {306, "minus"},  {0, "null"},
                      {383, "delete-word"}, {389, "select-right"}};
    for (const auto& h : host_names)
        EXPECT_STREQ(host_key_name(h.code), h.name) << h.code;
    EXPECT_STREQ(pc_key_name(68), "f15");
    EXPECT_STREQ(pc_key_name(69), "f16");
    EXPECT_EQ(pc_key_name(121), nullptr);
    // Lookup ignores case, and a number may have several names: 68 answers to "help" here but is
    // written as "f15" above.
    EXPECT_EQ(pc_key_number("HELP"), 68);
    EXPECT_EQ(pc_key_number("Lk-Oem3"), 140);
    EXPECT_EQ(host_key_code("PF24"), 285);
    // 1130 is 0x400 + 106, the Ctrl bit with the letter "j", so a name can stand for a key with
    // its modifier.
    EXPECT_EQ(host_key_code("lf"), 1130);
    EXPECT_EQ(host_key_code("nosuchkey"), -1);
}

TEST_F(KeyTableTest, ScriptStringsAreOwnedAndFreedWithTheirEntries) {
    const int index = make_key_index(54, 1);
    char buffer[64];
    ASSERT_EQ(kbd_set_key_script_command(kbd, index, "send hello"), TK_SCRIPT_COMMAND);
    kbd_get_key_string(kbd, index, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "send hello");
    ASSERT_EQ(kbd_set_key_script_file(kbd, index, "run.msl"), TK_SCRIPT_FILE);
    // The size counts the terminating zero, so 4 leaves room for three characters.
    kbd_get_key_string(kbd, index, buffer, 4);
    EXPECT_STREQ(buffer, "run");  // cut to the buffer
    // A plain code takes the place of the script entry, and the string goes with it: the next read
    // gives an empty text.
    EXPECT_TRUE(kbd_set_key_code(kbd, index, TK_F1));
    kbd_get_key_string(kbd, index, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(kbd_get_key_code(kbd, 1, 54), TK_F1);
}

TEST_F(KeyTableTest, ResetKeyAndResetTableRestoreTheDefaults) {
    kbd->default_table[key_table_row(27, 0)] = 'a';
    kbd->default_table[key_table_row(97, 0)] = TK_UP;
    hook::kbd_set_key_code(make_key_index(27, 0), 'b');
    EXPECT_EQ(kbd_get_key_code(kbd, 0, 27), 'b');
    hook::kbd_reset_key(make_key_index(27, 0));
    EXPECT_EQ(kbd_get_key_code(kbd, 0, 27), 'a');

    hook::kbd_reset_key_table();
    EXPECT_EQ(std::memcmp(kbd->current_table, kbd->default_table, sizeof kbd->current_table), 0);
    EXPECT_TRUE(kbd->strings_owned);
    // This key has no default with state 2, so the second table reset must leave both the code 0
    // and no string pointer behind.
    hook::kbd_set_key_script_command(make_key_index(97, 2), "beep");
    EXPECT_EQ(kbd_get_key_code(kbd, 2, 97), TK_SCRIPT_COMMAND);
    hook::kbd_reset_key_table();  // frees the command the key got in between
    EXPECT_EQ(kbd_key_string(kbd, 2, 97), nullptr);
    EXPECT_EQ(kbd_get_key_code(kbd, 2, 97), 0);
    EXPECT_EQ(kbd_get_key_code(kbd, 0, 97), TK_UP);
}

TEST_F(KeyTableTest, ScanMapFollowsTheKeyboardType) {
    const int pairs[][2] = {{2, 2}, {13, 13}, {14, 81}, {28, 84}, {30, 27}, {53, 51},
                            {57, 52}, {86, 38}, {143, 82}, {184, 90}, {55, 0}, {1, 53},
                            {41, 1}};
    for (const auto& p : pairs)
        EXPECT_EQ(kbd_get_scan_map_value(kbd, p[0]), p[1]) << p[0];
    // The default type reaches the scan map through the keyboard reset, so both calls are needed
    // before the map is read.
    kbd_set_default_keyboard_type(9);
    kbd_reset_keyboard(kbd);
    EXPECT_EQ(kbd_get_scan_map_value(kbd, 1), 139);
    EXPECT_EQ(kbd_get_scan_map_value(kbd, 41), 140);
    EXPECT_TRUE(kbd_set_scan_map_entry_script(kbd, 30, "null"));
    EXPECT_EQ(kbd_get_scan_map_value(kbd, 30), 0);
    kbd_restore_scan_map_entry(kbd, 30);
    EXPECT_EQ(kbd_get_scan_map_value(kbd, 30), 27);
    kbd_set_scan_map_entry(kbd, 512, 5);  // outside the map: ignored
    EXPECT_EQ(kbd_get_scan_map_value(kbd, 512), 0);
}

TEST_F(KeyTableTest, PseudoAltNumLockCountsAsAltOnlyWhenMapped) {
    kb_set_numlock_held(kbd, true);
    EXPECT_FALSE(kb_is_modifier_down(kbd, KB_ALT));
    // Only the code in the table makes a held Num Lock count as Alt. The first check, with the
    // same key held and no mapping, must fail for that reason.
    kbd_set_key_code(kbd, make_key_index(101, 0), TK_PSEUDO_ALT);
    EXPECT_TRUE(kb_is_modifier_down(kbd, KB_ALT));
    kb_set_numlock_held(kbd, false);
    EXPECT_FALSE(kb_is_modifier_down(kbd, KB_ALT));
    kb_set_modifier_state(kbd, KB_MOD_CTRL_ALT);
    EXPECT_TRUE(kb_is_modifier_down(kbd, KB_ALT));
    EXPECT_TRUE(kb_is_modifier_down(kbd, KB_CTRL));
    EXPECT_FALSE(kb_is_modifier_down(kbd, KB_SHIFT));
}

}  // namespace
