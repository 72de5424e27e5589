#include "settings/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "comm/session_table.h"
#include "display/key_codes.h"
#include "engine/char_code.h"
#include "engine/engine_services.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/call_log.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {


bool called(const std::string& text) {
    for (const std::string& c : calls)
        if (c == text)
            return true;
    return false;
}

std::string cwd() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Every case parses with a temporary HOME (parsing enters the configuration folder there) and
// with the calls into other parts recorded.
class CommandLineTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        const char* named = std::getenv(CONFIG_DIR_VARIABLE);
        had_named_ = named != nullptr;
        if (named)
            old_named_ = named;
        unsetenv(CONFIG_DIR_VARIABLE);
        calls.clear();
        hook::sys_get_desktop_available_size.override_with([](int* w, int* h) {
            *w = 1280;
            *h = 800;
        });
        hook::set_startup_argument.override_with(
            [](const char* text) { note(std::string("startup ") + text); });
        hook::sys_set_session_index.override_with(
            [](int n) { note("session index " + std::to_string(n)); });
        hook::kbd_set_scan_code_file.override_with(
            [](const char* f) { note(std::string("scan file ") + f); });
        hook::set_system_telnet_program.override_with(
            [](const char* p) { note(std::string("telnet program ") + p); });
        hook::set_system_telnet_port.override_with(
            [](int n) { note("telnet port " + std::to_string(n)); });
        hook::setSoftkeyScale.override_with([](int n) { note("softkey " + std::to_string(n)); });
        hook::setMenuFont.override_with([](const char* f, int n) {
            note(std::string("menu font ") + f + " " + std::to_string(n));
        });
        hook::setAppFont.override_with([](const char* f, int n) {
            note(std::string("app font ") + f + " " + std::to_string(n));
        });
        hook::window_show_full_screen.override_with(
            [](int n) { note("full screen " + std::to_string(n)); });
        hook::window_maximize.override_with([] { note("maximize"); });
        hook::shm_set_slot_name.override_with(
            [](int slot, const char* name) { note("slot " + std::to_string(slot) + " " + name); });
    }

    void TearDown() override {
        if (had_named_)
            setenv(CONFIG_DIR_VARIABLE, old_named_.c_str(), 1);
        else
            unsetenv(CONFIG_DIR_VARIABLE);
        MelvoroHomeTest::TearDown();
    }

    void parse(std::string text) {
        calls.clear();
        parse_command_line(&text[0]);
    }

private:
    bool had_named_ = false;
    std::string old_named_;
};

TEST_F(CommandLineTest, EveryOptionHasItsEffect) {
    const std::string install = getInstallDir();
    struct Case {
        const char* line;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"-no-menu", [] { EXPECT_EQ(get_menu_bar_mode(), MENU_BAR_HIDDEN); }},
        {"-NO-MENU-BAR", [] { EXPECT_EQ(get_menu_bar_mode(), MENU_BAR_HIDDEN); }},
        {"-always-no-menu", [] { EXPECT_TRUE(is_menu_bar_always_hidden()); }},
        {"-always-no-menu-bar", [] { EXPECT_TRUE(is_menu_bar_always_hidden()); }},
        {"-no-toolbar -no-button-bar -no-status",
         [] {
             EXPECT_FALSE(apply_command_line_window_options());
             EXPECT_EQ(get_setup_value(67), 1);
             EXPECT_EQ(get_setup_value(65), 1);
             EXPECT_EQ(get_setup_value(66), 1);
         }},
        {"-no-tool-bar -no-buttons -no-status-bar",
         [] {
             apply_command_line_window_options();
             EXPECT_EQ(get_setup_value(67) + get_setup_value(65) + get_setup_value(66), 3);
         }},
        {"-max",
         [] {
             EXPECT_TRUE(get_initial_window_geometry().maximized);
             EXPECT_TRUE(is_window_geometry_applied());
             EXPECT_TRUE(apply_command_line_window_options());
             EXPECT_TRUE(called("maximize"));
         }},
        {"-maximize", [] { EXPECT_TRUE(get_initial_window_geometry().maximized); }},
        {"-fullscreen",
         [] {
             EXPECT_TRUE(apply_command_line_window_options());
             EXPECT_TRUE(called("full screen 1"));
             EXPECT_TRUE(is_window_geometry_applied());
         }},
        {"-fullscreen2",
         [] {
             apply_command_line_window_options();
             EXPECT_TRUE(called("full screen 2"));
             EXPECT_FALSE(called("maximize"));
         }},
        {"-disable-close-window-button -terminal name",
         [] { EXPECT_TRUE(called("startup name")); }},
        {"-quenmar -quenmar",
         [] {
             EXPECT_TRUE(get_quenmar_mode());
             EXPECT_EQ(hook_call_count("setQuenmarMenus"), 1);
             EXPECT_EQ(hook_call_count("resetToolbarFlags"), 1);
         }},
        {"-maple-122-ibm-keyboard", [] { EXPECT_EQ(kbd_default_keyboard_type(), 4); }},
        {"-igel-122-ibm-keyboard", [] { EXPECT_EQ(kbd_default_keyboard_type(), 3); }},
        {"-save-dialogs-on-exit -invisible-graphic-cursor",
         [] {
             EXPECT_EQ(hook_call_count("sys_hide_mouse_pointer"), 1);
             apply_command_line_session_options();
             EXPECT_TRUE(is_term_mode_on(301));
             EXPECT_TRUE(is_term_mode_on(302));
         }},
        {"-session-manager", [] { EXPECT_TRUE(get_session_manager_mode()); }},
        {"-od", [] { EXPECT_EQ(hook_call_count("set_history_option"), 1); }},
        {"-aux-recv-end-print",
         [] { EXPECT_EQ(hook_call_count("wyse_set_aux_recv_end_print"), 1); }},
        {"-hebrew", [] { EXPECT_EQ(get_edition_code(), 0); }},
        {"-system-telnet -system-telnet-use-port",
         [] {
             EXPECT_TRUE(called("telnet program telnet"));
             EXPECT_TRUE(called("telnet port 0"));
         }},
        {"-system-telnet-path /opt/bin/tn -system-telnet-port 2323",
         [] {
             EXPECT_TRUE(called("telnet program /opt/bin/tn"));
             EXPECT_TRUE(called("telnet port 2323"));
         }},
        {"-max -use-pound-instead-of-dollar", [] { EXPECT_EQ(ascii_table()[36], 163); }},
        {"-keyboard maple-122 next",
         [install] {
             EXPECT_TRUE(called("scan file " + install + "scancodes.maple-122"));
             EXPECT_EQ(kbd_default_keyboard_type(), 4);
             EXPECT_TRUE(called("startup next")) << "a named keyboard takes no file word";
         }},
        {"-keyboard IBM myscan",
         [install] {
             EXPECT_TRUE(called("scan file " + install + "myscan.IBM"));
             EXPECT_EQ(kbd_default_keyboard_type(), 5);
         }},
        {"-keyboard siemens",
         [] {
             EXPECT_EQ(kbd_default_keyboard_type(), 10);
             EXPECT_EQ(hook_call_count("kbd_set_scan_code_file"), 0);
         }},
        {"-keyboard bogus rest",
         [] {
             EXPECT_EQ(kbd_default_keyboard_type(), 0);
             EXPECT_TRUE(called("startup rest"));
         }},
        {"-oem wyse", [] { EXPECT_EQ(get_oem_code(), 1); }},
        {"-oem IGEL", [] { EXPECT_EQ(get_oem_code(), 2); }},
        {"-oem acme", [] { EXPECT_EQ(get_oem_code(), 0); }},
        {"-softkey-scale 150", [] { EXPECT_TRUE(called("softkey 150")); }},
        {"-menu-font \"DejaVu Sans\" 14", [] { EXPECT_TRUE(called("menu font DejaVu Sans 14")); }},
        {"-app-font Sans x", [] { EXPECT_TRUE(called("app font Sans 0")); }},
        {"-setup-file-name other.mvs", [] { EXPECT_STREQ(get_setup_file_name(), "other.mvs"); }},
        {"-setup-file \"a b.mvs\"", [] { EXPECT_STREQ(get_setup_file_name(), "a b.mvs"); }},
        {"-tandem-lines 250", [] { EXPECT_EQ(get_config_lines(), 300); }},
        {"-tandem-lines 400", [] { EXPECT_EQ(get_config_lines(), 401); }},
        {"-session-id 3", [] { EXPECT_TRUE(called("session index 2")); }},
        {"-session-id 26", [] { EXPECT_TRUE(called("session index 25")); }},
        {"-x 10 -y -5 -width 300 -height abc",
         [] {
             InitialGeometry g = get_initial_window_geometry();
             EXPECT_EQ(g.x, 10);
             EXPECT_EQ(g.y, -5);
             EXPECT_EQ(g.width, 300);
             EXPECT_EQ(g.height, 0);
             EXPECT_TRUE(is_window_geometry_applied());
         }},
        {"-x 99999999999999", [] { EXPECT_EQ(get_initial_window_geometry().x, INT_MAX); }},
        {"-caption \"Payroll host\"",
         [] {
             apply_command_line_session_options();
             EXPECT_TRUE(called("slot 0 Payroll host"));
             EXPECT_EQ(hook_call_count("update_session_title"), 1);
         }},
        {"-on-stop-recording recorder out.msl",
         [] {
             hook::record_toggle.override_with([](const char* file) {
                 note(std::string("record ") + file);
                 return 1;
             });
             hook::run_pc_command.override_with([](const char* text, int wait) {
                 note(std::string("run ") + text + " " + std::to_string(wait));
                 return 1;
             });
             calls.clear();
             EXPECT_TRUE(run_on_stop_recording_command());
             EXPECT_EQ(calls,
                       (std::vector<std::string>{"record out.msl", "run recorder out.msl 0"}));
         }},
        {"-on-stop-recording recorder \"my scripts/out.msl\"",
         [] {
             hook::record_toggle.override_with([](const char*) { return 1; });
             hook::run_pc_command.override_with([](const char* text, int) {
                 note(std::string("run ") + text);
                 return 1;
             });
             calls.clear();
             EXPECT_TRUE(run_on_stop_recording_command());
             EXPECT_EQ(calls, (std::vector<std::string>{"run recorder {my scripts/out.msl}"}));
         }},
        {"-quenmar-install-dir /srv/app start", [] { EXPECT_TRUE(called("startup start")); }},
        {"-webhelp topic start", [] { EXPECT_TRUE(called("startup start")); }},
        {"-bogus -x 7", [] { EXPECT_EQ(get_initial_window_geometry().x, 7); }},
        {"-x 7 -caption",
         [] {
             EXPECT_EQ(get_initial_window_geometry().x, 7);
             apply_command_line_session_options();
             EXPECT_FALSE(called("slot 0 "));
             EXPECT_TRUE(called("startup ")) << "a missing value ends the options";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_process_state();
        hooks_reset_log();
        parse(c.line);
        c.check();
    }
}

TEST_F(CommandLineTest, OutOfRangeCountsAreRefusedOnStandardError) {
    const struct {
        const char* line;
        const char* option;
    } cases[] = {
        {"-tandem-lines 99999", "-tandem-lines 99999"},
        {"-session-id 27", "-session-id 27"},
        {"-session-id 0", "-session-id 0"},
        {"-session-id -4", "-session-id -4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStderr();
        parse(c.line);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.option), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(get_config_lines(), 300);
    EXPECT_EQ(hook_call_count("sys_set_session_index"), 0);
}

TEST_F(CommandLineTest, PoundSignOnlyWhenNoWordFollows) {
    parse("-use-pound-instead-of-dollar -max");
    EXPECT_EQ(ascii_table()[36], '$');
}

TEST_F(CommandLineTest, LastWordIsASetupFileOrTheStartupArgument) {
    parse("");  // enters the configuration folder, where the names below are looked for
    ASSERT_TRUE(spit("my setup.mvs", "\n"));
    ASSERT_TRUE(spit("plain.mvs", "\n"));
    ASSERT_TRUE(spit("upper.MVS", "\n"));
    const struct {
        const char* line;
        const char* setup;
        const char* startup;  // null: not set
    } cases[] = {
        {"-max", "mvdef.mvs", ""},
        {"plain.mvs", "plain.mvs", nullptr},
        {"upper.MVS", "upper.MVS", nullptr},
        {"PLAIN.MVS", "mvdef.mvs", "PLAIN.MVS"},
        {"missing.mvs", "mvdef.mvs", "missing.mvs"},
        {"-max \"my setup.mvs\"", "my setup.mvs", nullptr},
        {"my setup.mvs", "my setup.mvs", nullptr},
        {"-x 1 run this script", "mvdef.mvs", "run this script"},
        {"MVCL plain.mvs", "mvdef.mvs", nullptr},
        {"   ", "mvdef.mvs", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        set_setup_file_name("before");
        parse(c.line);
        EXPECT_STREQ(get_setup_file_name(), c.setup);
        if (c.startup)
            EXPECT_EQ(calls, std::vector<std::string>{std::string("startup ") + c.startup});
        else
            EXPECT_TRUE(calls.empty());
    }
}

TEST_F(CommandLineTest, ArgumentFileIsParsedFirstWithControlBytesAsBlanks) {
    const char args[] = "-no-menu\r\n-caption\t\"From file\"\n-setup-file x.mvs\n\0-od";
    ASSERT_TRUE(spit(home + "/mvargs.ini", std::string(args, sizeof args - 1)));
    read_options_file((home + "/mvargs.ini").c_str());
    EXPECT_STREQ(get_setup_file_name(), "x.mvs");
    EXPECT_EQ(hook_call_count("set_history_option"), 1) << "a zero byte is a blank too";
    parse("-x 5");
    // Flags add up; the setup file and geometry are those of the last parse.
    EXPECT_EQ(get_menu_bar_mode(), MENU_BAR_HIDDEN);
    EXPECT_STREQ(get_setup_file_name(), "mvdef.mvs");
    apply_command_line_session_options();
    EXPECT_TRUE(called("slot 0 From file"));

    calls.clear();
    read_options_file((home + "/absent.ini").c_str());
    EXPECT_TRUE(calls.empty());
}

TEST_F(CommandLineTest, InitialGeometryFollowsTheDesktopAndTheSavedPlacement) {
    const struct {
        int width, height, expect_width, expect_height;
    } cases[] = {
        {1280, 800, 1038, 558}, {1279, 800, 1103, 624}, {1024, 768, 848, 592},
        {1023, 768, 913, 658},  {800, 600, 690, 490},   {799, 600, 755, 556},
    };
    static int desktop[2];
    hook::sys_get_desktop_available_size.override_with([](int* w, int* h) {
        *w = desktop[0];
        *h = desktop[1];
    });
    hook::sys_set_window_size.override_with(
        [](int w, int h) { note("size " + std::to_string(w) + " " + std::to_string(h)); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        desktop[0] = c.width;
        desktop[1] = c.height;
        parse("");
        InitialGeometry g = get_initial_window_geometry();
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 22);
        EXPECT_EQ(g.width, c.expect_width);
        EXPECT_EQ(g.height, c.expect_height);
        EXPECT_FALSE(g.maximized);
        EXPECT_TRUE(called("size " + std::to_string(c.expect_width) + " " +
                           std::to_string(c.expect_height)));
    }

    // A placement saved in the session table: the new window opens 22 pixels further on.
    shm_set_session_table_key(0x4D560000 | (getpid() & 0xFFFF));
    attach_session_table();
    PlacementRect saved{100, 50, 900, 650};
    shm_set_window_placement(&saved, false);
    parse("");
    InitialGeometry g = get_initial_window_geometry();
    EXPECT_EQ(g.x, 122);
    EXPECT_EQ(g.y, 72);
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    // Any program of the user may write the table: a placement no window can have is passed
    // over, and nothing is computed from it.
    for (const PlacementRect& bad : {PlacementRect{INT_MAX - 10, 50, INT_MAX, 650},
                                     PlacementRect{-5, 50, INT_MAX, 650},
                                     PlacementRect{100, INT_MIN, 900, 650},
                                     PlacementRect{900, 50, 100, 650}}) {
        SCOPED_TRACE(std::to_string(bad.left) + " " + std::to_string(bad.top));
        shm_set_window_placement(&bad, false);
        parse("");
        g = get_initial_window_geometry();
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 22);
    }
    detach_session_table();
}

TEST_F(CommandLineTest, ConfigurationFolderIsMadeInHomeAndTheVariableWins) {
    parse("-x 1");
    const std::string made = home + "/MelvoroConfigFolder";
    EXPECT_TRUE(directory_exists(made.c_str()));
    EXPECT_EQ(cwd(), made);

    const std::string named = home + "/elsewhere";
    ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
    setenv(CONFIG_DIR_VARIABLE, named.c_str(), 1);
    parse("");
    EXPECT_EQ(cwd(), named);

    // -working-dir moves on from the configuration folder.
    ASSERT_EQ(mkdir((named + "/work").c_str(), 0700), 0);
    parse("-working-dir work");
    EXPECT_EQ(cwd(), named + "/work");
}

TEST_F(CommandLineTest, FolderThatCannotBeEnteredIsReportedOnce) {
    setenv(CONFIG_DIR_VARIABLE, "/nonexistent/melvoro-config", 1);
    bridge.answers = {1};
    testing::internal::CaptureStderr();
    parse("");
    parse("");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(bridge.messages.size(), 1u);
    const std::string& shown = bridge.messages[0];
    EXPECT_NE(shown.find("Cannot use the configuration folder /nonexistent/melvoro-config"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(home + "/MelvoroConfigFolder"), std::string::npos) << shown;
    EXPECT_NE(err.find("/nonexistent/melvoro-config"), std::string::npos);
    EXPECT_EQ(cwd(), home + "/MelvoroConfigFolder") << "the home folder is used instead";
}

TEST_F(CommandLineTest, GeometryFileHoldsOneLineUnlessAnotherInstanceLives) {
    static int maximized;
    hook::sys_get_window_geometry.override_with([](int* x, int* y, int* w, int* h, int* m) {
        *x = 10;
        *y = 20;
        *w = 640;
        *h = 480;
        *m = maximized;
    });
    maximized = 0;
    write_window_geometry_file();
    EXPECT_EQ(slurp("mv.cfg"), "window geometry 10 20 640 480\n");
    maximized = 1;
    write_window_geometry_file();
    EXPECT_EQ(slurp("mv.cfg"), "window maximize\n");

    hook::signal_all_sessions.override_with([] { return 1; });
    maximized = 0;
    write_window_geometry_file();
    EXPECT_EQ(slurp("mv.cfg"), "window maximize\n") << "another instance is alive";
}

}  // namespace
