#include "emulations/emulation_resets.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ansi_fixture.h"
#include "engine/screen_geometry.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "support/scoped_env.h"

namespace {

constexpr int mode_newline_42 = 42;
constexpr int mode_43 = 43;
constexpr int mode_immediate_wrap = 54;
constexpr int mode_ignore_controls = 343;

class EmulationResetsTest : public AnsiTest {};

TEST_F(EmulationResetsTest, ClassResetsSetRowsAndModes) {
    struct Case {
        const char* name;
        const char* type;
        int rows;
        bool mv_24_lines;
        void (*reset)();
        int rows_after;
        int cursor_row_after;
        bool wrap_54, mode_43, status_line, ignore_controls;
    } cases[] = {
        {"VT", "vt420-7", 24, false, &vt_reset, 24, 10, false, false, false, false},
        {"SCO ANSI grows to 24 rows", "sco-ansi", 20, false, &sco_ansi_reset, 24, 10, true, true,
         false, false},
        {"SCO ANSI keeps 30 rows and the cursor row", "sco-ansi", 30, false, &sco_ansi_reset, 30,
         10, true, true, false, false},
        {"AT386 grows to 25 rows", "at386", 24, false, &at386_reset, 25, 10, true, true, false,
         false},
        {"AT386 stays at 24 rows with MV_24_LINES", "at386", 24, true, &at386_reset, 24, 10, true,
         true, false, false},
        {"Siemens has the host-writable status line", "siemens", 24, false, &siemens_reset, 24,
         10, false, true, true, true},
    };
    ScopedEnv mv_24_lines("MV_24_LINES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mv_24_lines)
            setenv("MV_24_LINES", "", 1);
        else
            unsetenv("MV_24_LINES");
        start(c.type, c.rows, 80);
        move_cursor(10, 5);
        store_term_mode_on(mode_newline_42);
        store_term_mode_on(TM_PAGE_MODE);
        clear_all_tabs();
        c.reset();
        EXPECT_EQ(get_screen_rows(), c.rows_after);
        EXPECT_EQ(get_scroll_bottom(), c.rows_after);
        EXPECT_EQ(get_cursor_row(), c.cursor_row_after);
        EXPECT_EQ(is_term_mode_on(mode_immediate_wrap), c.wrap_54);
        EXPECT_EQ(is_term_mode_on(mode_43), c.mode_43);
        EXPECT_FALSE(is_term_mode_on(mode_newline_42));
        EXPECT_EQ(get_term_mode(TM_STATUS_LINE_TYPE) == 2, c.status_line);
        EXPECT_EQ(is_term_mode_on(mode_ignore_controls), c.ignore_controls);
        EXPECT_EQ(next_tab_stop(1), 9);
        if (c.reset != &vt_reset) {
            EXPECT_FALSE(is_term_mode_on(TM_PAGE_MODE));
        }
    }
}

TEST_F(EmulationResetsTest, VtResetBringsACursorBelowThePageBack) {
    start("vt420-7", 24, 80);
    move_cursor(30, 1);
    vt_reset();
    EXPECT_EQ(get_cursor_row(), 24);
    EXPECT_EQ(get_line_stride(), 200);
}

TEST_F(EmulationResetsTest, SaveAndRestoreCursorBelongToTheScoClasses) {
    start("vt420-7");
    feed("\x1b[2;3H\x1b[s\x1b[4;4H\x1b[u*");
    EXPECT_EQ(screen(), "cursor 4 5\n\n\n\n   *\n\n") << "CSI s without margin mode does nothing";
    start("sco-ansi");
    feed("\x1b[2;3H\x1b[s\x1b[4;4H\x1b[u*");
    EXPECT_EQ(screen(), "cursor 2 4\n\n  *\n\n\n\n");
}

}  // namespace
