#include "display/selection.h"

#include <gtest/gtest.h>

#include <string>

#include "display/copy_paste.h"
#include "display/mouse_fixture.h"
#include "engine/history.h"
#include "engine/term_modes.h"

namespace {

class SelectionTest : public MouseTest {
protected:
    void SetUp() override {
        MouseTest::SetUp();
        put_text(1, 1, "top line");
        put_text(2, 1, "abcdefghij");
        put_text(3, 1, "middle row");
        put_text(4, 1, "xyz tail");
    }
    std::string copied() {
        sel_copy_to_clipboard(1);
        return clipboard();
    }
};

TEST_F(SelectionTest, DragsSelectTheShapeTheirModifiersAndTheSessionAsk) {
    struct Case {
        const char* name;
        bool ibm;
        int modifiers;
        int row1, col1, row2, col2;
        const char* text;
    };
    const Case cases[] = {
        {"stream in reading order", false, 0, 2, 5, 4, 3, "efghij\nmiddle row\nxy"},
        {"blank tail takes the row", false, 0, 2, 5, 4, 40, "efghij\nmiddle row\nxyz tail"},
        {"upwards", false, 0, 4, 3, 2, 5, "efghij\nmiddle row\nxy"},
        {"ctrl rectangle", false, KB_MOD_CTRL, 2, 2, 4, 4, "bcd\nidd\nyz\n"},
        {"shift lines", false, KB_MOD_SHIFT, 2, 5, 3, 2, "abcdefghij\nmiddle row\n"},
        {"ibm plain rectangle", true, 0, 2, 2, 4, 4, "bcd\nidd\nyz\n"},
        {"ibm ctrl stream", true, KB_MOD_CTRL, 2, 5, 4, 3, "efghij\nmiddle row\nxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_class(c.ibm ? class_ibm3270 : class_vt220_7bit);
        store_term_mode_value(TM_IBM_SESSION, c.ibm ? 1 : 0);
        modifiers(c.modifiers);
        drag(c.row1, c.col1, c.row2, c.col2);
        modifiers(0);
        EXPECT_EQ(copied(), c.text);
        sel_remove();
    }
}

TEST_F(SelectionTest, SelectedCellsCarryTheMarkUntilTheSelectionGoes) {
    drag(2, 5, 4, 3);
    EXPECT_FALSE(selected(2, 4));
    EXPECT_TRUE(selected(2, 5));
    EXPECT_TRUE(selected(3, 80));
    EXPECT_TRUE(selected(4, 2));
    EXPECT_FALSE(selected(4, 3));
    sel_remove();
    for (int col : {5, 80})
        EXPECT_FALSE(selected(3, col));
    EXPECT_FALSE(selection_state().exists);
}

TEST_F(SelectionTest, ADragStepRepaintsOnlyTheCellsThatChange) {
    press(2, 5);
    move(2, 8);
    struct Step {
        int col;
        int cells;  // cells drawn by the step
    };
    const Step steps[] = {{10, 2}, {7, 3}, {7, 0}, {6, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.col);
        bridge.clear();
        move(2, s.col);
        EXPECT_EQ(bridge.cells_drawn(), s.cells);
    }
    release(2, 6);
    EXPECT_EQ(copied(), "e");
}

TEST_F(SelectionTest, DraggingAboveTheWindowScrollsThroughTheHistoryOneRowPerTenthSecond) {
    History* history = history_object();
    ASSERT_NE(history, nullptr);
    history_set_capacity(history, 1);
    std::string lines;
    for (int i = 1; i <= 74; ++i)
        lines += "line " + std::to_string(i) + (i < 74 ? "\r\n" : "");
    receive(lines);
    ASSERT_EQ(row(1), "line 51");
    ASSERT_EQ(history->line_count, 50);

    press(2, 1);
    const int above = -kCellHeight / 4;
    mouse_move_event(x_of(3), above);
    EXPECT_EQ(history_lines_back(history), 1);
    // Moves outside the text rows within the same tenth of a second do not scroll again.
    mouse_move_event(x_of(3), above);
    EXPECT_TRUE(sel_autoscroll_tick());
    EXPECT_EQ(history_lines_back(history), 1);
    clock.now = 100;
    sel_autoscroll_tick();
    EXPECT_EQ(history_lines_back(history), 2);
    clock.now = 350;
    sel_autoscroll_tick();
    EXPECT_EQ(history_lines_back(history), 4);

    mouse_left_release(x_of(3), above);
    EXPECT_FALSE(sel_autoscroll_tick());
    EXPECT_EQ(copied(), "ne 47\nline 48\nline 49\nline 50\nline 51\n");
    // Copying left the view where it was.
    EXPECT_EQ(history_lines_back(history), 4);
}

TEST_F(SelectionTest, SelectAllCopiesTheScreenToTheSelectionAndWithAutomaticCopyTheClipboard) {
    sel_select_all();
    EXPECT_TRUE(selected(24, 80));
    EXPECT_EQ(clipboard(), "untouched");
    store_term_mode_value(static_cast<Term_Mode_Type>(118), 1);
    sel_select_all();
    std::string expected = "top line\nabcdefghij\nmiddle row\nxyz tail\n";
    for (int r = 5; r <= 24; ++r)
        expected += "\n";
    EXPECT_EQ(clipboard(), expected);
}

TEST_F(SelectionTest, ClearScreenDropsTheSelectionAndHomesTheCursor) {
    drag(2, 5, 4, 3);
    move_cursor(5, 5);
    clear_screen();
    EXPECT_FALSE(selection_state().exists);
    EXPECT_EQ(row(2), "");
    EXPECT_FALSE(selected(3, 1));
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
}

}  // namespace
