#include "display/local_functions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/keyboard_layouts.h"
#include "settings/platform_services.h"
#include "display/window_layout.h"
#include "engine/cell_metrics.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/road_fixture.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "settings/settings_hooks.h"
#include "support/call_log.h"
#include "support/temp_dir.h"

namespace {


class LocalFunctionTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        install_core_hooks();
        calls.clear();
        hook::sel_remove.override_with([] { note("sel_remove"); });
        hook::sys_on_vscroll.override_with(
            [](int action, int value) { note("vscroll " + std::to_string(action) + " " +
                                             std::to_string(value)); });
        hook::sys_on_hscroll.override_with(
            [](int action, int value) { note("hscroll " + std::to_string(action) + " " +
                                             std::to_string(value)); });
        hook::main_window_command.override_with([](const void*, int command) {
            note("command " + std::to_string(command));
            return 1;
        });
        kbd = get_keyboard();
        kbd_load_default_layout(kbd);
        kbd_reset_key_table(kbd);
    }
    // A key typed with modifiers through the whole key road.
    void type(const char* key, int modifiers) {
        kb_set_modifier_state(kbd, modifiers);
        kb_key_press(kbd, pc_key_number(key), 0, 0, false);
        kb_set_modifier_state(kbd, 0);
    }
    static std::string text_at(int row, int col, int n) { return row_text(row, col, n); }
    KeyboardMap* kbd = nullptr;
};

TEST_F(LocalFunctionTest, ViewKeysPageTheViewThroughTheHistory) {
    History* history = history_object();
    ASSERT_NE(history, nullptr);
    history_set_capacity(history, 1);
    std::string lines;
    for (int i = 1; i <= 60; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    receive(lines);
    ASSERT_EQ(row(1), "line 38");
    const struct {
        int code;
        int back;  // lines of history above the screen's top shown after the code
    } steps[] = {{4365, 1}, {4366, 0}, {4369, 24}, {4365, 25}, {4370, 1}, {4367, 37},
                 {4368, 0}};
    for (const auto& s : steps) {
        calls.clear();
        local_function(s.code);
        EXPECT_EQ(history_lines_back(history), s.back) << s.code;
        EXPECT_EQ(calls, std::vector<std::string>{"sel_remove"}) << s.code;
    }
    // The VT layout puts them on Ctrl with the navigation keys.
    type("pgup", KB_MOD_CTRL);
    EXPECT_EQ(history_lines_back(history), 24);
    type("end", KB_MOD_CTRL);
    EXPECT_EQ(history_lines_back(history), 0);
    // The unscaled view scrolls through its scroll bars instead.
    store_term_mode_on(TM_UNSCALED_SCREEN);
    calls.clear();
    local_function(4370);
    local_function(4363);
    local_function(4364);
    EXPECT_EQ(calls, (std::vector<std::string>{"vscroll 3 0", "hscroll 0 0", "hscroll 1 0"}));
    store_term_mode_off(TM_UNSCALED_SCREEN);
    calls.clear();
    local_function(4363);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(host.sent, "");
}

TEST_F(LocalFunctionTest, CodePageScreenShowsTheFourTables) {
    local_function(4389);
    EXPECT_EQ(text_at(1, 1, 4), " -  ");
    EXPECT_EQ(text_at(1, 5, 4), "HOST");
    EXPECT_EQ(text_at(1, 25, 3), "WIN");
    EXPECT_EQ(text_at(1, 45, 11), "HOST -> WIN");
    EXPECT_EQ(text_at(1, 65, 11), "WIN -> HOST");
    for (int col : {5, 25, 45, 65})
        EXPECT_EQ(text_at(3, col, 16), "0123456789ABCDEF");
    EXPECT_EQ(text_at(9, 4, 4), "4@AB");  // row digit 4, then the bytes 0x40 to 0x42
    for (int col : {26, 46, 66})
        EXPECT_EQ(text_at(9, col, 2), "AB") << col;
    EXPECT_EQ(text_at(22, 1, 6), "HOST: ");
    EXPECT_EQ(text_at(23, 1, 6), "WIN:  ");
    EXPECT_NE(text_at(23, 7, 3), "   ");
    // It continues to the key handler, which sends nothing for it.
    EXPECT_EQ(host.sent, "");

    // With Caps Lock the tables are transposed.
    store_term_mode_on(TM_CAPS_LOCK);
    local_function(4389);
    EXPECT_EQ(text_at(1, 2, 1), "|");
    EXPECT_EQ(text_at(6, 29, 1), "A");  // column 4, row 1
    EXPECT_EQ(text_at(6, 30, 1), "Q");
}

TEST_F(LocalFunctionTest, CharacterSetScreenShowsInternalCodes) {
    type("o", KB_MOD_SHIFT | KB_MOD_CTRL);
    EXPECT_EQ(text_at(1, 5, 5), "MVW_0");
    EXPECT_EQ(text_at(1, 65, 5), "MVW_3");
    EXPECT_EQ(text_at(9, 6, 1), "A");
    for (int panel = 0; panel < 4; ++panel)
        EXPECT_EQ(get_char(cell_offset(9, 6 + 20 * panel)), 0x41 + 256 * panel) << panel;
    EXPECT_EQ(text_at(22, 1, 6), "      ");
}

TEST_F(LocalFunctionTest, NoticesDescribeTheCursorCellAndTheWindow) {
    put_char(cell_offset(1, 1), 'A');
    put_attr(cell_offset(1, 1), 0);
    put_color(cell_offset(1, 1), 0);
    bridge.answers = {1, 1};
    local_function(4608);
    ASSERT_EQ(bridge.messages.size(), 1u);
    const std::string expected =
        "chr (65 41) unicode (41)  attrib (0 0) field (0 0) color:0 font:0\n"
        "attrib source:0 gui:0 cp:";
    EXPECT_EQ(bridge.messages[0].substr(0, expected.size()), expected);

    const int32_t metrics[cell_metrics_count] = {800, 600, 0, 0, 10, 20};
    set_cell_metrics(metrics);
    int width = 10, height = 20;
    sys_fit_font_size(&width, &height);
    local_function(4614);
    ASSERT_EQ(bridge.messages.size(), 2u);
    EXPECT_EQ(bridge.messages[1], "Window: 800x600\n\nSys Font: 10x20\nMvw Font: " +
                                      std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(host.sent, "");
}

TEST_F(LocalFunctionTest, KeyInformationTogglesAndTheKeyGoesOn) {
    EXPECT_FALSE(kbd->show_key_info);
    type("f6", KB_MOD_CTRL | KB_MOD_ALT);
    EXPECT_TRUE(kbd->show_key_info);
    local_function(4613);
    EXPECT_FALSE(kbd->show_key_info);
    EXPECT_EQ(host.sent, "");
    EXPECT_EQ(hook_call_count("record_key"), 2) << "the code reached the dispatch";
}

TEST_F(LocalFunctionTest, HoldScreenKeyAsksForCommand147) {
    type("scroll", 0);
    EXPECT_EQ(calls, std::vector<std::string>{"command 147"});
    EXPECT_EQ(host.sent, "");
}

TEST_F(LocalFunctionTest, NewWindowStartsTheProgramAgain) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string program = dir + "/melvoro";
    ASSERT_TRUE(spit(program, "#!/bin/sh\necho started > \"$PWD/started\"\n"));
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    sys_set_app_paths(dir.c_str(), "melvoro", program.c_str());
    type("f6", KB_MOD_ALT);
    std::string record;
    for (int i = 0; i < 500 && record.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        record = slurp(dir + "/started");
    }
    EXPECT_EQ(record, "started\n");
    EXPECT_EQ(host.sent, "");
    remove_tree(dir);
}

TEST_F(LocalFunctionTest, EachFunctionReachesItsService) {
    const struct {
        int code;
        const char* service;
    } cases[] = {
        {258, "print_screen_or_selection"}, {260, "session_send_break"},
        {415, "switch_to_next_session"},   {416, "switch_to_previous_session"},
        {4356, "record_toggle"},           {4357, "record_play"},
        {4358, "sel_select_all"},          {4359, "sel_clear"},
        {4361, "dg_cycle_cursor_type"},    {4375, "sel_copy_to_clipboard"},
        {4376, "paste_text"},              {4377, "sel_copy_and_clear"},
        {4386, "toggle_auto_print"},       {4612, "dg_set_wrapped_keys"},
        {4616, "sys_toggle_menu_bar"},     {4625, "ibm_local_clear"},
        {4626, "ibm_local_clear_alternate"}, {4632, "ibm_disable_alternate_size"},
        {439, "confirm_exit"},
    };
    // The selection services stand still here: this is about which service a code reaches.
    hook::sel_select_all.override_with([] {});
    hook::sel_clear.override_with([] {});
    hook::sel_copy_to_clipboard.override_with([](int) {});
    hook::sel_copy_and_clear.override_with([](int) {});
    hook::paste_text.override_with([](int, int) {});
    // Withdrawing the 3270 alternate size tells the user in a notice.
    bridge.answers.push_back(1);
    for (const auto& c : cases) {
        hooks_reset_log();
        local_function(c.code);
        EXPECT_EQ(hook_call_count(c.service), 1) << c.code;
    }
    EXPECT_EQ(host.sent, "");

    // Dialog requests: the Terminal Setup dialog, and number 40, which opens nothing.
    bridge.clear();
    local_function(259);
    local_function(261);
    local_function(4385);
    EXPECT_EQ(bridge.count("open_dialog 18"), 1);
    EXPECT_EQ(bridge.count("open_dialog 40"), 2);

    // Code 4384 does nothing at all.
    hooks_reset_log();
    bridge.clear();
    local_function(4384);
    EXPECT_EQ(hook_call_count("record_key"), 0);
    EXPECT_EQ(bridge.count("open_dialog"), 0);
    EXPECT_EQ(host.sent, "");
}

TEST_F(LocalFunctionTest, ClassDependentFunctions) {
    store_term_mode_off(TM_TERMINAL_ONLINE);
    // Classes that print for themselves get the print key in their handler.
    store_term_mode_value(TM_EMULATION_CLASS, class_wyse);
    hooks_reset_log();
    local_function(258);
    EXPECT_EQ(hook_call_count("wyse_key"), 1);
    EXPECT_EQ(hook_call_count("print_screen_or_selection"), 0);
    // The resets are the Tandem and HP handlers' own; elsewhere they go on as keys.
    store_term_mode_value(TM_EMULATION_CLASS, class_tandem);
    local_function(449);
    EXPECT_EQ(hook_call_count("tandem_key"), 1);
    // Hebrew typing: the mode, or the HP emulation's push mode in class 16.
    store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    local_function(313);
    EXPECT_EQ(get_term_mode(TM_HEBREW), 1);
    local_function(380);
    EXPECT_EQ(get_term_mode(TM_HEBREW), 0);
    store_term_mode_value(TM_EMULATION_CLASS, class_hp);
    static int push = -1;
    hook::hp_set_push_mode.override_with([](bool on) { push = on; });
    local_function(379);
    EXPECT_EQ(push, 1);
    EXPECT_EQ(get_term_mode(TM_HEBREW), 0);
    // The class switches.
    store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    local_function(4610);
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), class_ibm5250);
}

}  // namespace
