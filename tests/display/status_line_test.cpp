#include "display/status_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <string>

#include "engine/clock.h"
#include "display/render_fixture.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "support/fake_clock.h"

namespace {

constexpr int mode_hp_insert_wraps = 16;
constexpr int mode_keyboard_wait_clock = 151;
constexpr int mode_aux_print = 327;
constexpr int status_row = 25;  // the row below the 24 rows of the fixture's view

bool connected = false;
std::string toggle_text;

class StatusLineTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        connected = false;
        toggle_text.clear();
        hook::is_session_connected.override_with([](Session*) { return connected; });
        hook::sys_set_toggle_text.override_with(
            [](int, const char* text) { toggle_text = text ? text : ""; });
        set_clock(&clock);
    }
    void TearDown() override {
        set_clock(nullptr);
        RenderTest::TearDown();
    }

    // The status row as the runs drawn on it leave it (codes outside ASCII as '?').
    std::string status_row_text() const {
        std::string row(80, '.');
        for (const auto& run : bridge.runs)
            if (run.row == status_row)
                row.replace(static_cast<size_t>(run.col - 1), run.text.size(), run.text);
        return row;
    }
    // The row with texts placed at their columns over blanks.
    static std::string row_with(std::initializer_list<std::pair<int, const char*>> texts) {
        std::string row(80, ' ');
        for (const auto& t : texts)
            row.replace(static_cast<size_t>(t.first - 1), std::string(t.second).size(), t.second);
        return row;
    }
    int status_runs() const {
        int n = 0;
        for (const auto& run : bridge.runs)
            n += run.row == status_row;
        return n;
    }

    FakeClock clock;
};

// The DEC indicator line of a VT screen: page, cursor position, edit, insert and printer state
// at their columns, reversed on the status row; a refresh that finds nothing changed draws
// nothing, a change draws only its field.
TEST_F(StatusLineTest, DecIndicatorLineShowsItsFieldsAndRedrawsOnlyChanges) {
    store_term_mode_value(TM_STATUS_LINE_TYPE, 1);
    move_cursor(12, 34);
    status_refresh();
    EXPECT_EQ(status_row_text(), row_with({{3, "1"},
                                           {6, "(012,034)"},
                                           {30, "Overstrike"},
                                           {40, "Printer:"},
                                           {49, "None         "}}));
    for (const auto& run : bridge.runs) {
        EXPECT_EQ(run.line_attr, line_status);
        EXPECT_EQ(run.attr, 2);  // the reverse slot
    }
    QDir().mkpath(MELVORO_ARTIFACT_DIR);
    EXPECT_TRUE(bridge.image.copy(0, 24 * kCellHeight, 80 * kCellWidth, kCellHeight)
                    .save(QString(MELVORO_ARTIFACT_DIR) + "/status_line_dec.png"));

    bridge.clear();
    for (int n = 0; n <= 5; ++n)
        status_refresh_field(n);
    EXPECT_EQ(status_runs(), 0) << "an unchanged refresh draws nothing";

    store_term_mode_on(TM_INSERT);
    store_term_mode_on(TM_EDIT);
    store_term_mode_value(TM_PRINT_STATE, 2);
    for (int n = 0; n <= 5; ++n)
        status_refresh_field(n);
    ASSERT_EQ(status_runs(), 3);
    EXPECT_EQ(status_row_text().substr(16, 4), "Edit");
    EXPECT_EQ(status_row_text().substr(29, 10), "Insert    ");
    EXPECT_EQ(status_row_text().substr(48, 13), "Controller   ");

    // A host change redraws the field even though its value is the same.
    bridge.clear();
    status_field_changed_by_host(STATUS_PAGE);
    EXPECT_EQ(status_runs(), 1);
}

// The HP line shows insert-wrap and the keyboard lock; without the indicator line type, or in
// a printer session, the DEC fields draw nothing.
TEST_F(StatusLineTest, DecFieldsFollowTheLineTypeAndTheClass) {
    store_term_mode_value(TM_STATUS_LINE_TYPE, 0);
    status_refresh_field(STATUS_PAGE);
    EXPECT_EQ(status_runs(), 0);

    use_class(class_hp);
    store_term_mode_value(TM_STATUS_LINE_TYPE, 1);
    store_term_mode_on(TM_INSERT);
    store_term_mode_on(mode_hp_insert_wraps);
    store_term_mode_on(TM_KEYBOARD_LOCKED);
    status_refresh_all_fields();
    EXPECT_EQ(status_row_text().substr(29, 8), "Ins Wrap");
    EXPECT_EQ(status_row_text().substr(71, 6), "KB Lck");

    bridge.clear();
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    status_refresh();
    status_field_changed_by_host(STATUS_PAGE);
    status_set_message("not shown");
    EXPECT_TRUE(bridge.calls.empty());
}

// The 3270 operator line: cursor position at the right end, keyboard state with its lock mark
// and colours, connection phase, the keyboard-wait clock and the one-letter indicators.
TEST_F(StatusLineTest, Ibm3270OperatorLine) {
    use_class(class_ibm3270);
    store_term_mode_on(TM_IBM_SESSION);
    // The LU-LU session owns the screen (no "X").
    hook::ibm_is_alternate_size.override_with([] { return false; });
    connected = true;
    move_cursor(3, 7);
    store_term_mode_on(TM_IBM_RECORD_ASSEMBLING);  // keyboard state "Wait"
    store_term_mode_value(TM_CONNECTION_PHASE, 1);
    store_term_mode_on(TM_CAPS_LOCK);
    store_term_mode_on(TM_IBM_INSERT);
    status_refresh();
    const std::string row = status_row_text();
    EXPECT_EQ(row.substr(74, 6), "03/007");
    EXPECT_EQ(row.substr(10, 8), "Wait    ");
    EXPECT_EQ(row[8], '?') << "character 215 as the lock mark";
    EXPECT_EQ(row.substr(0, 3), "MA ");
    EXPECT_EQ(row.substr(16, 10), "      657 ");
    EXPECT_EQ(row[44], 'C');
    EXPECT_EQ(row[59], '^');
    EXPECT_EQ(row[71], '>');
    for (const auto& run : bridge.runs) {
        if (run.row == status_row && run.col == 11) {
            EXPECT_EQ(run.line_attr, line_status | 0x40) << "the wait look";
        }
    }
    bool mark_found = false;
    for (const auto& run : bridge.runs) {
        if (run.row == status_row && run.col == 9) {
            mark_found = true;
            EXPECT_EQ(run.n, 1);
        }
    }
    EXPECT_TRUE(mark_found);

    // 75 seconds of keyboard wait: three blanks, then 1:15.
    store_term_mode_on(mode_keyboard_wait_clock);
    store_term_mode_on(TM_IBM_SYSTEM_WAIT);
    status_start_clock();
    clock.now += 75000;
    bridge.clear();
    status_update_clock();
    EXPECT_EQ(status_get_clock_ms(), 75000);
    EXPECT_EQ(status_row_text().substr(33, 7), "   1:15");
    // System wait is also the keyboard state now.
    status_refresh_field(STATUS_IBM_KEYBOARD);
    EXPECT_EQ(status_row_text().substr(10, 8), "System  ");

    // Host fields are held while a receive pass runs.
    bridge.clear();
    status_disable_host_fields();
    move_cursor(4, 8);
    status_refresh_field(STATUS_CURSOR_ROW);
    EXPECT_EQ(status_runs(), 0);
    status_enable_host_fields();
    status_field_changed_by_host(STATUS_CURSOR_ROW);
    EXPECT_EQ(status_row_text().substr(74, 6), "04/008");
}

// The keyboard lock mark: character 215 in the standard edition; the Kbd Lock look; blanks
// when the keyboard is free.
TEST_F(StatusLineTest, Ibm3270KeyboardStates) {
    use_class(class_ibm3270);
    const struct {
        int mode;
        const char* text;
        int line;
    } cases[] = {
        {TM_IBM_INPUT_INHIBITED, "Kbd Lock", line_status | 0x20},
        {TM_IBM_SYSTEM_WAIT, "System  ", line_status | 0x40},
        {0, "        ", line_status},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        store_term_mode_off(TM_IBM_INPUT_INHIBITED);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
        if (c.mode)
            store_term_mode_on(c.mode);
        bridge.clear();
        status_field_changed_by_host(STATUS_IBM_KEYBOARD);
        ASSERT_EQ(status_runs(), 2);
        EXPECT_EQ(bridge.runs[0].text, c.text);
        EXPECT_EQ(bridge.runs[0].line_attr, c.line);
        EXPECT_EQ(bridge.runs[1].col, 9);
        EXPECT_EQ(bridge.runs[1].text, c.mode ? "?" : " ");
    }
}

// The printer texts of field 5 and the on-line texts of field 35, with AUX printing.
TEST_F(StatusLineTest, PrinterAndOnLineTexts) {
    const struct {
        bool aux_send, aux_print, online;
        int print_mode;
        const char* field5;
        const char* field35;
        bool field35_enabled;
    } cases[] = {
        {false, false, true, 0, "None         ", "On Line", true},
        {false, false, true, 1, "Auto Print   ", "Auto Prt", true},
        {false, false, true, 2, "Controller   ", "Printer", true},
        {false, false, false, 1, "Auto Print   ", "Off Line", false},
        {false, true, true, 1, ">AUX^      ", ">AUX^      ", true},
        {false, true, true, 2, ">AUX       ", ">AUX       ", true},
        {false, true, true, 0, "None         ", "On Line", true},
        {true, false, true, 0, "<AUX       ", "<AUX       ", true},
        {true, false, true, 1, "=AUX^      ", "=AUX^      ", true},
        {true, false, true, 2, "=AUX       ", "=AUX       ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field35);
        store_term_mode_flag(TM_AUX_SEND, c.aux_send);
        store_term_mode_flag(mode_aux_print, c.aux_print);
        store_term_mode_flag(TM_TERMINAL_ONLINE, c.online);
        store_term_mode_value(TM_PRINT_STATE, c.print_mode);
        EXPECT_STREQ(status_printer_state_text(c.print_mode), c.field5);
        status_field_changed_by_host(STATUS_BAR_ONLINE);
        EXPECT_EQ(bridge.status_labels[STATUS_BAR_ONLINE].text, c.field35);
        EXPECT_EQ(bridge.status_labels[STATUS_BAR_ONLINE].enabled, c.field35_enabled);
    }
}

// The status bar: terminal type, cursor position, the greyed indicators, Hold with its
// action text, and the message cut to 99 bytes.
TEST_F(StatusLineTest, StatusBarLabels) {
    store_term_mode_on(TM_AUTOWRAP);
    move_cursor(5, 9);
    status_refresh();
    EXPECT_EQ(bridge.status_labels[STATUS_BAR_TERMINAL].text, emulation_type_label());
    EXPECT_EQ(bridge.status_labels[STATUS_BAR_POSITION].text, "5:9");
    EXPECT_EQ(bridge.status_labels[STATUS_BAR_CAPS].text, "Caps");
    EXPECT_FALSE(bridge.status_labels[STATUS_BAR_CAPS].enabled);
    EXPECT_TRUE(bridge.status_labels[STATUS_BAR_WRAP].enabled);  // autowrap on in the fixture
    EXPECT_FALSE(bridge.status_labels[STATUS_BAR_HOLD].enabled);
    EXPECT_EQ(toggle_text, "Hold Screen");
    EXPECT_EQ(bridge.status_labels.count(STATUS_BAR_LANGUAGE), 0u)
        << "the language field belongs to the Hebrew edition";

    store_term_mode_on(TM_CAPS_LOCK);
    store_term_mode_on(TM_SCROLL_LOCK);
    bridge.clear();
    status_refresh_field(STATUS_BAR_CAPS);
    status_refresh_field(STATUS_BAR_HOLD);
    status_refresh_field(STATUS_BAR_POSITION);  // unchanged
    EXPECT_EQ(bridge.count("status_label"), 2);
    EXPECT_TRUE(bridge.status_labels[STATUS_BAR_CAPS].enabled);
    EXPECT_TRUE(bridge.status_labels[STATUS_BAR_HOLD].enabled);
    EXPECT_EQ(toggle_text, "Release Hold");

    const std::string long_text(150, 'm');
    status_set_message(long_text.c_str());
    EXPECT_EQ(bridge.status_labels[STATUS_BAR_MESSAGE].text, std::string(99, 'm'));
    // A two-byte character that would straddle the limit is left out whole.
    const std::string accented = std::string(98, 'a') + "\xc3\xa9";
    status_set_message(accented.c_str());
    EXPECT_EQ(std::string(status_get_message()), std::string(98, 'a'));
}

// The activity boxes: connection state left, send and receive state right; a change of the
// activity bits redraws them, a repeated one does not.
TEST_F(StatusLineTest, ActivityBoxes) {
    auto box = [&](int x) {
        const QColor c = bridge.status_pictures[STATUS_BAR_ACTIVITY].pixelColor(x, 10);
        return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    };
    const struct {
        bool connected;
        int activity;
        uint32_t left, right;
    } cases[] = {
        {false, 0, STATUS_COLOR_RED, STATUS_COLOR_DARK_GREEN},
        {true, STATUS_ACTIVITY_SENT, STATUS_COLOR_GREEN, STATUS_COLOR_RED},
        {true, STATUS_ACTIVITY_RECEIVING, STATUS_COLOR_GREEN, STATUS_COLOR_GREEN},
        {true, STATUS_ACTIVITY_SENT | STATUS_ACTIVITY_RECEIVING, STATUS_COLOR_GREEN,
         STATUS_COLOR_RED},
    };
    for (const auto& c : cases) {
        connected = c.connected;
        status_set_flag_bit(STATUS_ACTIVITY_SENT | STATUS_ACTIVITY_RECEIVING, 0);
        status_refresh_field(STATUS_BAR_ACTIVITY);
        status_set_flag_bit(c.activity, 1);
        ASSERT_EQ(bridge.status_pictures[STATUS_BAR_ACTIVITY].size(),
                  QSize(STATUS_BOXES_WIDTH, STATUS_BOXES_HEIGHT));
        EXPECT_EQ(box(10), c.left);
        EXPECT_EQ(box(STATUS_BOXES_WIDTH - 10), c.right);
        EXPECT_EQ(bridge.status_pictures[STATUS_BAR_ACTIVITY].pixelColor(20, 10).alpha(), 0)
            << "the bar's own background shows between the boxes";
    }
    bridge.clear();
    status_set_flag_bit(STATUS_ACTIVITY_SENT, 1);  // already set
    EXPECT_EQ(bridge.count("status_picture"), 0);
    status_set_receiving(false);
    EXPECT_EQ(bridge.count("status_picture"), 1);
    EXPECT_EQ(status_get_activity(), STATUS_ACTIVITY_SENT);
}

// Group widths keep their minimums; the bar's order leaves the message the rest of the width.
TEST_F(StatusLineTest, BarLayoutAndGroupWidths) {
    status_set_field_width(901, 10);
    status_set_field_width(903, 50);
    status_set_field_width(904, 75);
    EXPECT_EQ(status_get_field_width(901), 40);
    EXPECT_EQ(status_get_field_width(903), 60);
    EXPECT_EQ(status_get_field_width(904), 75);
    bridge.canvas_width = 800;
    bridge.canvas_height = 600;
    status_layout();
    EXPECT_EQ(status_get_field(27)->x, 0);
    EXPECT_EQ(status_get_field(28)->x, 40);
    EXPECT_EQ(status_get_field(29)->x, 125);
    EXPECT_EQ(status_get_field(32)->x, 180);
    EXPECT_EQ(status_get_field(33)->x, 220);
    EXPECT_EQ(status_get_field(36)->x, 180 + 40 + 75 + 40 + 60);
    EXPECT_EQ(status_get_field(99), nullptr);
}

}  // namespace
