#include "engine/screen_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "screen_fixture.h"
#include "settings/hooks.h"
#include "settings/settings_hooks.h"

namespace {

using GeometryTest = ScreenTest;

int history_lines_shown = 0;
int lines_back_stub() { return history_lines_shown; }

TEST_F(GeometryTest, AddressingTable) {
    struct Case {
        const char* what;
        int got;
        int want;
    };
    EXPECT_EQ(get_page_count(), 6);
    const Case cases[] = {
        {"cell_offset(1,1)", cell_offset(1, 1), 1},
        {"cell_offset(2,1)", cell_offset(2, 1), 201},
        {"cell_offset(24,80)", cell_offset(24, 80), 4680},
        {"local status row", cell_offset(146, 1), 29001},
        {"row_to_line(0)", row_to_line(0), 1000000},
        {"row_to_line(146)", row_to_line(146), 146},
        {"page_first_line(3)", page_first_line(3), 49},
        {"line_first_cell(49)", line_first_cell(49), 9601},
        {"line_last_cell(1)", line_last_cell(1), 80},
        {"page_cell_offset(2,1,1)", page_cell_offset(2, 1, 1), 4801},
        {"page_cell_offset(2,146,1)", page_cell_offset(2, 146, 1), 29001},
        {"page_first_cell(2)", page_first_cell(2), 4801},
        {"page_last_cell(1)", page_last_cell(1), 4680},
        {"cell_line(0)", cell_line(0), 0},
        {"cell_line(4801)", cell_line(4801), 25},
        {"cell_page(0)", cell_page(0), 0},
        {"cell_page(4800)", cell_page(4800), 1},
        {"cell_page(4801)", cell_page(4801), 2},
        {"cell_row(401)", cell_row(401), 3},
        {"row_last_cell(2)", row_last_cell(2), 280},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    int r = 0, c = 0;
    cell_to_row_col(4680, &r, &c);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 80);
    EXPECT_TRUE(cells_same_page(1, 4680));
    EXPECT_TRUE(cells_differ_page(4680, 4801));
    EXPECT_TRUE(is_cell_on_active_page(4680));

    set_active_page(2);
    EXPECT_EQ(get_page_first_line(), 25);
    EXPECT_EQ(cell_offset(1, 1), 4801);
    EXPECT_EQ(cell_offset(146, 1), 29001) << "the local status row is the same on every page";
    EXPECT_EQ(line_to_row(25), 1);

    set_active_page(1);
    use_class(class_dg);
    EXPECT_EQ(cell_offset(146, 1), line_first_cell(25)) << "Data General status row";
}

TEST_F(GeometryTest, HistoryRowsReadTheOneLineBuffer) {
    history_lines_shown = 3;
    hook::lines_back.override_with(&lines_back_stub);
    hook::history_load_line.override_with([](int32_t* codes, uint8_t* attrs, int width) {
        for (int i = 0; i < width; ++i)
            codes[i] = 'h';
        attrs[0] = attr_bold;
    });

    EXPECT_EQ(cell_offset(0, 1), 1000000);
    EXPECT_EQ(hook_call_count("history_next_line"), 2) << "row 0 is the last of 3 shown";
    hooks_reset_log();
    int offset = cell_offset(-1, 5);
    EXPECT_EQ(offset, 1000004);
    EXPECT_EQ(hook_call_count("history_mark_position"), 1);
    EXPECT_EQ(hook_call_count("history_next_line"), 1);
    EXPECT_EQ(get_char(offset), 'h');
    EXPECT_EQ(get_attr(1000000), attr_bold);
    EXPECT_EQ(*get_cell_plane(offset), 'h');
    EXPECT_EQ(get_char(1000000 + history_line_cells), 0) << "past the buffer";
}

TEST_F(GeometryTest, CellOffsetAdvanceStopsAtTheLastCell) {
    move_cursor(1, 78);
    EXPECT_EQ(cell_offset_advance(5), cell_offset(2, 3));
    move_cursor(24, 70);
    EXPECT_EQ(cell_offset_advance(20), cell_offset(24, 80));
    EXPECT_EQ(cell_offset_advance(500), cell_offset(24, 80));
}

TEST_F(GeometryTest, CursorMoves) {
    hooks_reset_log();
    move_cursor(5, 10);
    EXPECT_EQ(get_cursor_row(), 5);
    EXPECT_EQ(get_cursor_col(), 10);
    EXPECT_EQ(hook_call_count("status_refresh_field"), 3);
    EXPECT_EQ(hook_call_count("clear_pending_wrap"), 1);

    hooks_reset_log();
    move_cursor(5, 10);
    EXPECT_EQ(hook_call_count("status_refresh_field"), 0) << "no move, nothing refreshed";
    EXPECT_EQ(hook_call_count("clear_pending_wrap"), 0);

    move_cursor_row(7);
    move_cursor_col(3);
    EXPECT_EQ(get_cursor_row(), 7);
    EXPECT_EQ(get_cursor_col(), 3);

    set_line_size(row_to_line(3), line_double_width);
    move_cursor(3, 60);
    EXPECT_EQ(get_cursor_col(), 40) << "double-width line";
}

TEST_F(GeometryTest, HeldCursorFieldsAreRefreshedOnceWithTheLastPosition) {
    static std::vector<std::string> refreshed;
    refreshed.clear();
    hook::status_refresh_field.override_with([](int field) {
        refreshed.push_back(std::to_string(field) + "@" + std::to_string(get_cursor_row()) + ":" +
                            std::to_string(get_cursor_col()));
    });
    hold_cursor_fields();
    move_cursor(5, 10);
    hold_cursor_fields();
    move_cursor(5, 12);
    release_cursor_fields();
    EXPECT_TRUE(refreshed.empty()) << "still held by the outer hold";
    move_cursor(6, 12);
    release_cursor_fields();
    EXPECT_EQ(refreshed, (std::vector<std::string>{"29@6:12", "1@6:12", "2@6:12"}));

    // Only the fields that a move touched, and nothing without a move.
    refreshed.clear();
    hold_cursor_fields();
    move_cursor(6, 20);
    release_cursor_fields();
    hold_cursor_fields();
    release_cursor_fields();
    release_cursor_fields();  // one release too many is ignored
    EXPECT_EQ(refreshed, (std::vector<std::string>{"29@6:20", "2@6:20"}));
    move_cursor(7, 20);
    EXPECT_EQ(refreshed.size(), 4u) << "not held: refreshed at once";
}

TEST_F(GeometryTest, VerticalCouplingScrollsTheView) {
    store_term_mode_on(36);
    hooks_reset_log();
    move_cursor(30, 1);
    EXPECT_EQ(get_view_top(), 7);
    EXPECT_EQ(hook_call_count("repaint_screen"), 1);
    move_cursor(2, 1);
    EXPECT_EQ(get_view_top(), 2);
}

TEST_F(GeometryTest, SaveAndRestoreCursor) {
    restore_cursor();
    EXPECT_EQ(get_cursor_row(), 1) << "nothing saved yet";

    move_cursor(5, 7);
    cur_attr(attr_bold);
    store_term_mode_on(TM_AUTOWRAP);
    save_cursor();
    move_cursor(1, 1);
    cur_attr(0);
    store_term_mode_off(TM_AUTOWRAP);

    for (int i = 0; i < 2; ++i) {
        restore_cursor();
        EXPECT_EQ(get_cursor_row(), 5);
        EXPECT_EQ(get_cursor_col(), 7);
        EXPECT_EQ(get_cur_attr(), attr_bold);
        EXPECT_TRUE(is_term_mode_on(TM_AUTOWRAP));
        move_cursor(1, 1);
    }
    forget_saved_cursor();
    restore_cursor();
    EXPECT_EQ(get_cursor_row(), 1);
}

TEST_F(GeometryTest, CursorHomeFollowsOriginModeAndView) {
    set_scroll_region(5, 20);
    set_margins(3, 80);
    move_cursor(12, 12);
    store_term_mode_on(TM_ORIGIN);
    cursor_home();
    EXPECT_EQ(get_cursor_row(), 5);
    EXPECT_EQ(get_cursor_col(), 3);
    set_view_top(10);
    cursor_home();
    EXPECT_EQ(get_cursor_row(), 10);
    store_term_mode_off(TM_ORIGIN);
    set_view_top(1);
    cursor_home();
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
}

TEST_F(GeometryTest, SmallSetterRules) {
    int r = 0, c = 0;
    get_page_cursor(11, &r, &c);
    EXPECT_EQ(r, 1);
    set_page_cursor(0, 5, 5);
    set_page_cursor(3, 4, 9);
    get_page_cursor(3, &r, &c);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(c, 9);

    set_memory_row_limit(24);
    set_memory_last_row(0);
    EXPECT_EQ(get_memory_last_row(), 1);
    set_memory_last_row(30);
    EXPECT_EQ(get_memory_last_row(), 24);

    store_term_mode_on(193);
    set_view_top(5);
    set_view_cols(100);
    EXPECT_EQ(get_view_top(), 1) << "view locked";
    EXPECT_EQ(get_view_cols(), 80);
    store_term_mode_off(193);
    set_view_cols(0);
    EXPECT_EQ(get_view_cols(), 80);

    set_view_left_request(9);
    hooks_reset_log();
    sync_view_left(false);
    EXPECT_EQ(get_view_left(), 1);
    sync_view_left(true);
    EXPECT_EQ(get_view_left(), 9);
    EXPECT_EQ(hook_call_count("repaint_screen"), 1);
}

TEST_F(GeometryTest, OutsidePositionsStayOnTheBuffer) {
    move_cursor(999, 999);
    EXPECT_LE(cell_offset(get_cursor_row(), get_cursor_col()), get_cell_count());
    EXPECT_EQ(get_cursor_col(), 200);
    move_cursor(-4, -7);
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);

    set_scroll_region(30, 2);
    EXPECT_EQ(get_scroll_height(), 0);
    set_scroll_region(-3, 9999);
    EXPECT_EQ(get_scroll_top(), 1);
    EXPECT_EQ(get_scroll_bottom(), 144);
    set_margins(-5, 999);
    EXPECT_EQ(get_left_margin(), 1);
    EXPECT_EQ(get_right_margin(), 200);
    set_active_page(99);
    EXPECT_EQ(get_active_page(), 6);
}

TEST_F(GeometryTest, TandemLinesGrowTheCellCount) {
    set_config_lines(200);
    EXPECT_EQ(get_config_lines(), 300) << "never lowered";
    set_config_lines(400);
    EXPECT_EQ(get_config_lines(), 401);
    EXPECT_EQ(get_cell_count(), 403 * 80);
}

}  // namespace

namespace {

struct Line {
    int x1, y1, x2, y2;
};
std::vector<Line> lines;

TEST_F(GeometryTest, CursorRulerFollowsTheCursor) {
    store_term_mode_value(159, 4);
    move_cursor(5, 10);
    update_cursor_ruler();
    EXPECT_EQ(get_ruler_row(), 5);
    EXPECT_EQ(get_ruler_col(), 10);
    EXPECT_FALSE(get_ruler_redraw());

    hooks_reset_log();
    ruler_hit_rect(1, 1, 2, 2);
    EXPECT_FALSE(get_ruler_redraw()) << "rectangle away from both lines";
    ruler_hit_rect(5, 70, 1, 3);
    EXPECT_TRUE(get_ruler_redraw());
    update_cursor_ruler();
    EXPECT_EQ(hook_call_count("repaint_cells"), 3) << "column once, old and new row";

    lines.clear();
    hook::sys_draw_line.override_with([](int x1, int y1, int x2, int y2, int slot) {
        EXPECT_EQ(slot, 70);
        lines.push_back({x1, y1, x2, y2});
    });
    draw_cursor_ruler(5, 1, PixelBox{100, 0, 119, 800}, 10, 80);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].y1, 119) << "row line along the bottom";
    EXPECT_EQ(lines[1].x1, 90) << "column line at column 10";
    store_term_mode_value(159, 6);
    lines.clear();
    draw_cursor_ruler(5, 1, PixelBox{100, 0, 119, 800}, 10, 80);
    EXPECT_EQ(lines.size(), 1u) << "column line only";
}

}  // namespace
