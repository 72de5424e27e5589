#include "engine/color_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display_bracket.h"
#include "display/render_fixture.h"
#include "engine/rendition.h"
#include "engine/screen_planes.h"
#include "settings/settings_store.h"

namespace {

// The colour block as the table holds it now.
std::vector<int32_t> block_now() {
    std::vector<int32_t> b;
    for (int s = 0; s < COLOR_SLOT_COUNT; ++s) {
        b.push_back(color_get_fg_index(s));
        b.push_back(color_get_bg_index(s));
    }
    for (int i = 0; i < COLOR_PALETTE_SIZE; ++i)
        b.push_back(static_cast<int32_t>(color_palette_rgb(i)));
    return b;
}

}  // namespace

class ColorTableTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The setup loader hands the loaded colours over as the saved copy.
        int32_t* saved = get_setup_record().colors;
        color_load_defaults(saved);
        color_set_saved_copy(saved);
        set_setup_modified(false);
        hooks_reset_log();
    }
};

using ColorTableDefaults = MelvoroTest;

TEST_F(ColorTableDefaults, FreshTableAndItsNames) {
    EXPECT_EQ(color_slot_bg_rgb_default(0), 0xFF0000u);  // no table yet
    color_create_objects();
    EXPECT_EQ(color_slot_bg_rgb_default(0), 0x800000u);
    // VT "Normal" is cyan on dark blue, "Bold" yellow on dark blue; slot 74 light grey on black.
    EXPECT_EQ(color_slot_fg_rgb(0), 0xFFFF00u);
    EXPECT_EQ(color_slot_fg_rgb(8), 0x00FFFFu);
    EXPECT_EQ(color_slot_fg_rgb(SLOT_DEFAULT_ANSI), 0xC0C0C0u);
    EXPECT_EQ(color_slot_bg_rgb(SLOT_DEFAULT_ANSI), 0x000000u);
    EXPECT_EQ(color_normal_attr_byte(), 0x02);
    EXPECT_EQ(color_attr_rgb(PAL_DARK_RED, true), 0x0000FFu);  // bold brightens
    EXPECT_EQ(color_attr_rgb_high(0xC0, false), 0x008000u);
    // The 64-colour map starts as the identity.
    EXPECT_EQ(color_slot_rgb(3), 0xFF0000u);
    color_set_attr_map_entry(3, 63 + 64);  // only the low six bits count
    EXPECT_EQ(color_slot_rgb(3), 0xFFFFFFu);

    EXPECT_STREQ(_get_param_string(74, color_attr_names_for_class(6)), "Default ANSI color");
    EXPECT_STREQ(_get_param_string(16, color_attr_names_for_class(18)), "F0 - Neutral Background");
    EXPECT_STREQ(_get_param_string(0x3E, color_attr_names_for_class(21)), "3E - Blue/Underscore");
    EXPECT_STREQ(_get_param_string(73, color_attr_names_for_class(20)), "Dorvane Edit Box");
    EXPECT_EQ(_get_param_string(74, color_attr_names_for_class(19)), nullptr);
}

// "Auto" picks the mode by class; some classes never take host colours.
TEST_F(ColorTableTest, EffectiveModeByClass) {
    struct Case {
        int cls, colors, mode;
    } cases[] = {
        {class_linux, 3, 2}, {class_vt220_8bit, 3, 1}, {class_wyse, 3, 0},
        {class_vt100, 2, 2}, {class_ibm3270, 2, 0},   {class_tandem, 1, 0},
    };
    for (const Case& c : cases) {
        use_class(c.cls);
        store_term_mode_value(33, c.colors);
        EXPECT_EQ(color_effective_mode(), c.mode) << c.cls << " " << c.colors;
    }
}

// Slot 74 holds the screen's normal colours: changing it recolours and repaints every cell
// without an explicit colour; changing another slot repaints nothing.
TEST_F(ColorTableTest, NormalColoursRecolourCellsWithoutExplicitColour) {
    use_class(class_xterm);  // host colours: cells show their colour bytes
    int explicit_cell = cell_offset(1, 2);
    fill_color(cell_offset(1, 1), 4, color_normal_attr_byte());
    put_attr(explicit_cell, attr_explicit_color);
    put_color(explicit_cell, 0x1F);

    color_set_slot(5, PAL_RED, PAL_BLUE);
    EXPECT_EQ(hook_call_count("repaint_screen"), 0);

    color_set_slot(SLOT_DEFAULT_ANSI, PAL_GREEN, PAL_DARK_BLUE);
    EXPECT_EQ(hook_call_count("repaint_screen"), 1);
    EXPECT_EQ(get_color(cell_offset(1, 1)), 0x8D);
    EXPECT_EQ(get_color(cell_offset(3, 4)), 0x8D);
    EXPECT_EQ(get_color(explicit_cell), 0x1F);
    EXPECT_EQ(get_cur_color(), 0x8D);  // the drawing colours follow
    EXPECT_EQ(cell_pixel(1, 1, 4, 8), rgb_of(0x800000));  // blank on the new background
    EXPECT_EQ(cell_pixel(1, 2, 4, 8), rgb_of(0x808080));  // its own background, index 1
}

// The script request marks the setup changed and refreshes only when a colour really changes.
TEST_F(ColorTableTest, SlotRequestMarksOnlyRealChanges) {
    color_set_slot_request(0, color_get_fg_index(0), color_get_bg_index(0));
    EXPECT_FALSE(is_setup_modified());
    EXPECT_EQ(hook_call_count("refresh_screen"), 0);
    EXPECT_FALSE(color_table_changed());

    color_set_slot_request(0, PAL_WHITE, PAL_BLACK);
    EXPECT_TRUE(is_setup_modified());
    EXPECT_EQ(hook_call_count("refresh_screen"), 1);
    EXPECT_EQ(get_setup_record().colors[COLOR_BLOCK_FG + 0], PAL_WHITE);  // saved at once
    EXPECT_FALSE(color_table_changed());
}

// Slots outside 0..74 and indexes outside 0..15 from a script change nothing.
TEST_F(ColorTableTest, OutOfRangeSlotsAndIndexesChangeNothing) {
    std::vector<int32_t> before = block_now();
    struct Case {
        int slot, index;
    } cases[] = {{-1, 1}, {75, 1}, {1000, 1}, {3, -1}, {3, 16}, {3, 99}};
    for (const Case& c : cases) {
        color_set_slot_request(c.slot, c.index, c.index);
        color_set_fg_index(c.slot, c.index);
        color_set_bg_index(c.slot, c.index);
        color_set_slot(c.slot, c.index, c.index);
    }
    EXPECT_EQ(block_now(), before);
    EXPECT_FALSE(is_setup_modified());
    EXPECT_EQ(hook_call_count("refresh_screen"), 0);
    EXPECT_EQ(color_get_fg_index(75), 0);
    EXPECT_EQ(color_palette_rgb(16), 0u);
    EXPECT_EQ(color_slot_rgb(64), 0u);
}

// The dialog's accept keeps a change and marks it; cancel puts the saved colours back.
TEST_F(ColorTableTest, DialogAcceptAndCancel) {
    color_set_slot(8, PAL_RED, PAL_BLACK);
    EXPECT_TRUE(color_table_changed());
    color_dialog_cancel();
    EXPECT_EQ(color_get_fg_index(8), PAL_YELLOW);
    EXPECT_FALSE(is_setup_modified());

    color_set_slot(8, PAL_RED, PAL_BLACK);
    color_dialog_accept();
    EXPECT_TRUE(is_setup_modified());
    EXPECT_FALSE(color_table_changed());
    color_dialog_cancel();
    EXPECT_EQ(color_get_fg_index(8), PAL_RED);
}

// The screen background and the margins by emulation type and look.
TEST_F(ColorTableTest, ScreenBackgroundAndEdge) {
    EXPECT_EQ(color_screen_background(), color_slot_bg_rgb(0));
    store_term_mode_value(TM_REVERSE_SCREEN, 1);
    EXPECT_EQ(color_screen_background(), color_slot_fg_rgb(0));
    store_term_mode_value(TM_REVERSE_SCREEN, 0);

    store_term_mode_value(TM_EMULATION_TYPE, 18);  // 3270 display
    EXPECT_EQ(color_screen_background(), color_slot_bg_rgb(SLOT_FRAME));
    EXPECT_EQ(color_screen_edge(), color_slot_bg_rgb(66));
    store_term_mode_value(TM_GRAPHICAL_LOOK, 1);
    EXPECT_EQ(color_screen_background(), color_slot_bg_rgb(SLOT_DORVANE_BACKGROUND));
    EXPECT_EQ(color_screen_edge(), color_slot_bg_rgb(SLOT_DORVANE_BACKGROUND));
    store_term_mode_value(TM_IBM_PRINTER_SESSION, 1);
    EXPECT_EQ(color_screen_background(), 0xC0C0C0u);
    EXPECT_EQ(color_screen_edge(), 0xC0C0C0u);
    store_term_mode_value(TM_IBM_PRINTER_SESSION, 0);
    store_term_mode_value(TM_GRAPHICAL_LOOK, 0);

    store_term_mode_value(TM_EMULATION_TYPE, 17);  // the 64-colour terminal
    color_set_host_selection(HOST_SCREEN_COLOR, 5);
    color_set_host_selection(HOST_TEXT_BACKGROUND, 12);
    color_set_host_selection(HOST_TEXT_BACKGROUND, 64);  // out of range: kept
    EXPECT_EQ(color_screen_background(), color_default_64[5]);
    EXPECT_EQ(color_screen_edge(), color_default_64[12]);
}

// The reset of the settings turns blink and underline on and puts the colours back.
TEST_F(ColorTableTest, ResetDefaultsTurnsBlinkAndUnderlineOn) {
    color_set_slot(0, PAL_RED, PAL_RED);
    color_set_host_selection(HOST_SCREEN_COLOR, 4);
    set_setup_value(49, 0);
    set_setup_value(50, 0);
    set_setup_value(88, 2);
    color_reset_defaults();
    EXPECT_EQ(get_setup_value(49), 1);
    EXPECT_EQ(get_setup_value(50), 1);
    EXPECT_EQ(get_setup_value(88), 3);
    EXPECT_EQ(color_get_fg_index(0), PAL_CYAN);
    EXPECT_EQ(color_get_host_selection(HOST_SCREEN_COLOR), -1);
}
