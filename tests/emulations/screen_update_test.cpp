#include "engine/screen_update.h"

#include <gtest/gtest.h>

#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "support/melvoro_test.h"

namespace {

class ScreenUpdateTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        set_total_lines(146);
        set_screen_rows(24);
        set_active_page(1);
        set_display_page(1);
        set_view_top(1);
        set_view_left(1);
        store_term_mode_on(TM_CURSOR_VISIBLE);
    }
    static int cursor_draws() { return hook_call_count("sys_update_cursor_rect"); }
};

TEST_F(ScreenUpdateTest, NestedBracketsEraseOnceAndRedrawOnce) {
    begin_screen_update();
    end_screen_update();
    EXPECT_TRUE(is_cursor_drawn());
    hooks_reset_log();

    begin_screen_update();
    begin_screen_update();
    begin_screen_update();
    EXPECT_EQ(cursor_draws(), 1) << "erased once";
    EXPECT_FALSE(is_cursor_drawn());
    EXPECT_EQ(screen_update_depth(), 3);
    end_screen_update();
    end_screen_update();
    EXPECT_EQ(cursor_draws(), 1);
    end_screen_update();
    EXPECT_EQ(cursor_draws(), 2) << "redrawn by the third end";
    EXPECT_TRUE(is_cursor_drawn());
    EXPECT_EQ(screen_update_depth(), 0);
}

TEST_F(ScreenUpdateTest, CursorIsNotDrawnWhenHiddenOrOffThePage) {
    struct Case {
        const char* what;
        int mode;
        bool on;
    };
    const Case cases[] = {
        {"cursor invisible", TM_CURSOR_VISIBLE, false},
        {"cursor suppressed", 29, true},
        {"printer session", TM_IBM_PRINTER_SESSION, true},
    };
    for (const Case& c : cases) {
        store_term_mode_flag(c.mode, c.on);
        hooks_reset_log();
        begin_screen_update();
        end_screen_update();
        EXPECT_EQ(cursor_draws(), 0) << c.what;
        store_term_mode_flag(c.mode, !c.on);
    }
    set_display_page(2);
    set_cursor_drawn(false);
    hooks_reset_log();
    begin_screen_update();
    end_screen_update();
    EXPECT_EQ(cursor_draws(), 0) << "another page is shown";
    set_display_page(1);
    set_view_top(5);
    begin_screen_update();
    end_screen_update();
    EXPECT_EQ(cursor_draws(), 0) << "cursor above the view";
}

TEST_F(ScreenUpdateTest, FrozenScreenIgnoresTheBracket) {
    set_screen_frozen(true);
    begin_screen_update();
    EXPECT_EQ(screen_update_depth(), 0);
    end_screen_update();
    EXPECT_EQ(cursor_draws(), 0);
}

TEST_F(ScreenUpdateTest, RedrawForModeErasesInOldShapeAndDrawsInNew) {
    begin_screen_update();
    end_screen_update();
    store_term_mode_on(TM_CURSOR_UNDERLINE);
    int shape_at_erase = -1;
    static int* seen = nullptr;
    seen = &shape_at_erase;
    hook::sys_update_cursor_rect.override_with([](int, int, int, int) {
        if (*seen < 0)
            *seen = get_term_mode(TM_CURSOR_UNDERLINE);
    });
    hooks_reset_log();
    redraw_cursor_for_mode(TM_CURSOR_UNDERLINE);
    EXPECT_EQ(shape_at_erase, 0) << "erased in the old shape";
    EXPECT_EQ(get_term_mode(TM_CURSOR_UNDERLINE), 1);
    EXPECT_EQ(cursor_draws(), 2);
    EXPECT_EQ(hook_call_count("sys_display_start_put_text"), 1);
}

}  // namespace
