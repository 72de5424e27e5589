#include "emulations/hp_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "emulations/hp_modes.h"
#include "engine/term_modes.h"
#include "hp_fixture.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "setting_numbers.h"

namespace {

constexpr int mode_lock_above = 251;
constexpr int setup_key_terminal_online = 11;

class HpMemoryTest : public HpTest {};

TEST_F(HpMemoryTest, GeometryOfDisplayMemory) {
    EXPECT_EQ(get_buffer_lines(), 190);
    EXPECT_EQ(get_line_stride(), 132);
    EXPECT_EQ(get_memory_row_limit(), 144);
    EXPECT_EQ(hp_memory_row_limit(190, 24), 144);
    EXPECT_EQ(hp_memory_row_limit(190, 20), 160);
    EXPECT_EQ(get_view_top(), 1);
}

TEST_F(HpMemoryTest, LineFeedOnTheLastWindowRowRollsAndKeepsTheWindowRow) {
    fill_rows(1, 30);
    feed("\x1bH\x1b&a23y0C");
    ASSERT_EQ(get_view_top(), 1);
    ASSERT_EQ(window_row(), 24);
    feed("\n");
    EXPECT_EQ(get_view_top(), 2);
    EXPECT_EQ(window_row(), 24);
    EXPECT_EQ(get_cursor_row(), 25);
    EXPECT_TRUE(hp_memory_scrolled());
    EXPECT_EQ(row_text(25), "row 25");
}

TEST_F(HpMemoryTest, LineFeedAtTheRowLimitDropsTheFirstMemoryRow) {
    fill_rows(1, 3);
    feed("\x1b&a143r0Clast");
    ASSERT_EQ(get_cursor_row(), 144);
    feed("\n");
    EXPECT_EQ(get_cursor_row(), 144);
    EXPECT_EQ(row_text(1), "row 2");
    EXPECT_EQ(row_text(2), "row 3");
    EXPECT_EQ(row_text(143), "last");
    EXPECT_EQ(row_text(144), "");
}

TEST_F(HpMemoryTest, RowsLockedAboveTheCursorStayWhileMemoryRollsUnderThem) {
    fill_rows(1, 30);
    feed("\x1bH\x1b&a4y0C\x1bl");
    ASSERT_TRUE(is_term_mode_on(mode_memory_lock));
    ASSERT_TRUE(is_term_mode_on(mode_lock_above));
    ASSERT_EQ(get_locked_rows(), 4);
    feed("\x1bS");
    const int top = get_view_top();
    EXPECT_EQ(top, 2);
    for (int w = 1; w <= 4; ++w)
        EXPECT_EQ(row_text(top + w - 1), "row " + std::to_string(w)) << "window row " << w;
    EXPECT_EQ(row_text(top + 4), "row 6");
    EXPECT_EQ(row_text(top + 23), "row 25");
    EXPECT_EQ(window_row(), 5);
    // Rolling back down brings the memory order back.
    feed("\x1bT");
    EXPECT_EQ(get_view_top(), 1);
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(row_text(r), "row " + std::to_string(r));
}

TEST_F(HpMemoryTest, PagesAndRollsMoveTheWindow) {
    struct Case {
        const char* name;
        std::string bytes;
        int view_top;
        const char* cursor;
    } cases[] = {
        {"next page", "\x1bU", 25, "25,1"},
        {"next page twice", "\x1bU\x1bU", 49, "49,1"},
        {"next page then previous page", "\x1bU\x1bV", 1, "1,1"},
        {"next page stops at the last memory row", "\x1bU\x1bU\x1bU\x1bU", 60, "60,1"},
        {"roll up keeps the cursor's memory row", "\x1b&a3r5C\x1bS\x1bS", 3, "6,6"},
        {"roll down at the top does nothing", "\x1b&a3r5C\x1bT", 1, "4,6"},
        {"home up rolls back to the top", "\x1bU\x1b&a2y3C\x1bH", 1, "1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        fill_rows(1, 60);
        feed("\x1bH");
        feed(c.bytes);
        EXPECT_EQ(get_view_top(), c.view_top);
        EXPECT_EQ(cursor(), c.cursor);
    }
}

TEST_F(HpMemoryTest, LineAndCharacterEdits) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* row1;
        const char* row2;
        const char* row3;
    } cases[] = {
        {"delete character stays on its line", "\x1b&a0r0C\x1bP", "ow 1", "row 2", "row 3"},
        {"insert line", "\x1b&a1r0C\x1bL", "row 1", "", "row 2"},
        {"delete line", "\x1b&a0r3C\x1bM", "row 2", "row 3", ""},
        {"clear to the end of the line", "\x1b&a1r2C\x1bK", "row 1", "ro", "row 3"},
        {"clear to the end of memory", "\x1b&a1r2C\x1bJ", "row 1", "ro", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hp 700/96", 24, 80);
        fill_rows(1, 3);
        feed(c.bytes);
        EXPECT_EQ(row_text(1), c.row1);
        EXPECT_EQ(row_text(2), c.row2);
        EXPECT_EQ(row_text(3), c.row3);
    }
}

TEST_F(HpMemoryTest, DeleteCharacterWithWrapPullsUpTheNextLinesFirstCharacter) {
    fill_rows(1, 2);
    feed("\x1b&a0r79C\x1bO");
    EXPECT_EQ(row_text(1), "row 1" + std::string(74, ' ') + "r");
    EXPECT_EQ(row_text(2), "ow 2");
    EXPECT_EQ(cursor(), "1,80");
}

TEST_F(HpMemoryTest, ColumnSwitchClearsMemoryAndHomes) {
    fill_rows(1, 30);
    feed("\x1b&w6f132X");
    EXPECT_EQ(get_screen_cols(), 132);
    EXPECT_EQ(cursor(), "1,1");
    for (int r = 1; r <= 30; ++r)
        EXPECT_EQ(row_text(r), "") << r;
    feed("\x1b&w6f80X");
    EXPECT_EQ(get_screen_cols(), 80);
}

TEST_F(HpMemoryTest, SwitchIntoTheClassSetsEveryModeOfTheResetTable) {
    start("vt220", 24, 80);
    for (const HpResetMode* e = hp_reset_modes(); e->mode >= 0; ++e)
        store_term_mode_value(e->mode, e->value == 0 ? 1 : 0);
    store_term_mode_on(TM_HP_UPPER_CASE);
    set_term_mode_value(TM_EMULATION_CLASS, 16);
    ASSERT_EQ(get_term_mode(TM_EMULATION_CLASS), 16);
    for (const HpResetMode* e = hp_reset_modes(); e->mode >= 0; ++e)
        EXPECT_EQ(get_term_mode(e->mode), e->value) << "mode " << e->mode;
    EXPECT_TRUE(is_term_mode_on(TM_CAPS_LOCK));
    EXPECT_EQ(get_memory_row_limit(), 144);
    EXPECT_EQ(get_locked_rows(), 0);
}

TEST_F(HpMemoryTest, SoftResetKeepsTheOnlineStateInTheSetup) {
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        start("hp 700/96", 24, 80);
        store_term_mode_flag(TM_TERMINAL_ONLINE, online);
        set_setup_value(setup_key_terminal_online, 85);
        hp_soft_reset();
        EXPECT_EQ(is_term_mode_on(TM_TERMINAL_ONLINE), online);
        EXPECT_EQ(get_setup_value(setup_key_terminal_online), online ? 1 : 0);
        EXPECT_EQ(is_setup_value_on(setup_key_terminal_online), online);
    }
    // Through the host's ESC g as well, and into a saved setup.
    start("hp 700/96", 24, 80);
    feed("\x1bg");
    EXPECT_TRUE(is_setup_value_on(setup_key_terminal_online));
    const std::string path = testing::TempDir() + "hp_soft_reset.mvs";
    ASSERT_TRUE(save_setup_file(path.c_str()));
    std::ifstream in(path);
    std::string line, online;
    while (std::getline(in, line))
        if (line.rfind("Terminal-Online", 0) == 0)
            for (char c : line)
                if (c != ' ')
                    online.push_back(c);
    std::remove(path.c_str());
    EXPECT_EQ(online, "Terminal-Online=On");
}

}  // namespace

namespace {

TEST_F(HpMemoryTest, LongOutputPastTheRowLimitKeepsTheLastRowsInOrder) {
    // One block and many small blocks give the same memory; a request in the middle of a block
    // sees memory as it stands at that point.
    for (size_t block : {size_t{0}, size_t{7}}) {
        SCOPED_TRACE(block ? "small blocks" : "one block");
        start("hp 700/96", 24, 80);
        link.replies.clear();
        std::string bytes;
        for (int i = 1; i <= 400; ++i)
            bytes += "line " + std::to_string(i) + "\r\n";
        bytes += "\x1b" "a";
        for (int i = 401; i <= 430; ++i)
            bytes += "line " + std::to_string(i) + "\r\n";
        if (block == 0) {
            feed(bytes);
        } else {
            for (size_t at = 0; at < bytes.size(); at += block)
                feed(bytes.substr(at, block));
        }
        ASSERT_EQ(link.replies.size(), 1u);
        EXPECT_EQ(link.replies[0].bytes, "\x1b&a000c143R\r");
        EXPECT_EQ(get_cursor_row(), 144);
        EXPECT_EQ(get_view_top(), 121);
        EXPECT_EQ(get_memory_last_row(), 144);
        for (int r = 1; r <= 143; ++r)
            ASSERT_EQ(row_text(r), "line " + std::to_string(287 + r)) << r;
        EXPECT_EQ(row_text(144), "");
        for (int r = 145; r <= get_buffer_lines(); ++r)
            ASSERT_EQ(row_text(r), "") << r;
    }
}

}  // namespace
