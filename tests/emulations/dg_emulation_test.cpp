#include "emulations/dg_emulation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "display/window_services.h"
#include "engine/emulator.h"
#include "engine/rendition.h"
#include "engine/screen_planes.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "setting_numbers.h"

namespace {

constexpr int mode_dg_model = 92;
constexpr int class_tvi925 = 12;
constexpr int type_tvi925 = 24;

const std::string RS = "\x1e";
const std::string RSF = "\x1e" "F";
const std::string DLE = "\x10";

// RS F P with a column and a row, each as two parameter bytes of four bits.
std::string rs_f_p(int col, int row) {
    auto two = [](int v) { return std::string{char(0x30 + (v >> 4)), char(0x30 + (v & 15))}; };
    return RSF + "P" + two(col) + two(row);
}

// n one-row windows: RS F B and n definitions of one row.
std::string one_row_windows(int n) {
    std::string bytes = RSF + "B";
    for (int i = 0; i < n; ++i)
        bytes += "010";
    return bytes;
}

class DgTest : public AnsiTest {
protected:
    // The state a DG host sees and sets, as key=value words.
    static std::map<std::string, std::string> state() {
        std::map<std::string, std::string> s;
        s["cursor"] = std::to_string(get_cursor_row()) + "," + std::to_string(get_cursor_col());
        s["region"] = std::to_string(get_scroll_top()) + "-" + std::to_string(get_scroll_bottom());
        s["margins"] =
            std::to_string(get_left_margin()) + "-" + std::to_string(get_right_margin());
        std::string windows;
        int run_start = 1;
        for (int r = 2; r <= 25; ++r) {
            if (r == 25 || dg_window_of_row(r) != dg_window_of_row(run_start)) {
                if (!windows.empty())
                    windows += "/";
                windows += std::to_string(dg_window_of_row(run_start)) + "x" +
                           std::to_string(r - run_start);
                run_start = r;
            }
        }
        s["windows"] = windows;
        s["hscroll"] = is_term_mode_on(TM_HORIZONTAL_COUPLING) ? "1" : "0";
        s["type"] = std::to_string(dg_cursor_type());
        s["shape"] = std::string(is_term_mode_on(TM_CURSOR_VISIBLE) ? "v" : "-") +
                     (is_term_mode_on(TM_CURSOR_UNDERLINE) ? "u" : "-") +
                     (is_term_mode_on(mode_cursor_blink) ? "b" : "-");
        s["rtl"] = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN) ? "1" : "0";
        s["reverse"] = (get_cur_attr() & attr_reverse) ? "1" : "0";
        return s;
    }

    // Compares only the words the expectation names.
    static void expect_state(const std::string& expected) {
        const auto actual = state();
        std::istringstream words(expected);
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            ASSERT_NE(eq, std::string::npos) << word;
            const std::string key = word.substr(0, eq);
            ASSERT_EQ(actual.count(key), 1u) << key;
            EXPECT_EQ(actual.at(key), word.substr(eq + 1)) << key;
        }
    }
};

struct EdgeCase {
    const char* what;
    int cols;
    int model;  // DG-Terminal-ID, -1 to keep the default
    bool hebrew_edition;
    std::string before;
    std::string bytes;
    const char* state;
    std::string sent;
};

TEST_F(DgTest, SequencesMoveWindowsReportAndSwitchAsTheTerminalDoes) {
    const std::string three_windows = RSF + "B" + "080" + "080" + "080";
    const std::vector<EdgeCase> cases = {
        {"RS F P \"050:\" goes to row 11 column 6 and takes that row's window", 80, -1, false,
         three_windows, RSF + "P050:", "cursor=11,6 region=9-16", ""},
        {"RS F P with \"??\" for the column keeps the column", 80, -1, false, rs_f_p(29, 1),
         RSF + "P??04", "cursor=5,30 region=1-24", ""},
        {"DLE 0x7F 0x03 keeps the column and goes to the window's fourth row", 80, -1, false,
         three_windows + rs_f_p(6, 9), DLE + "\x7f\x03", "cursor=12,7 region=9-16", ""},
        {"DLE addresses the window from its top and stops at its bottom", 80, -1, false,
         three_windows + rs_f_p(0, 9), DLE + "\x05\x30", "cursor=16,6 region=9-16", ""},
        {"RS F B with two 12-row definitions makes two windows and homes", 80, -1, false,
         rs_f_p(20, 20), RSF + "B0<00<0", "cursor=1,1 region=1-12 windows=0x12/1x12 hscroll=1",
         ""},
        {"RS F B with a 30-row definition makes one 24-row window", 80, -1, false, "",
         RSF + "B1>0", "cursor=1,1 region=1-24 windows=0x24", ""},
        {"with 24 one-row windows row 17 is a region of its own", 80, -1, false,
         one_row_windows(24), rs_f_p(0, 16), "cursor=17,1 region=17-17", ""},
        {"with 24 one-row windows row 1 is a region of its own", 80, -1, false,
         one_row_windows(24) + rs_f_p(0, 16), rs_f_p(0, 0), "cursor=1,1 region=1-1", ""},
        {"RS F Q \"5\" changes nothing", 80, -1, false, RSF + "Q2", RSF + "Q5",
         "type=2 shape=v--", ""},
        {"RS F Q \"3\" gives a blinking block", 80, -1, false, "", RSF + "Q3", "type=3 shape=v-b",
         ""},
        {"RS F Q \"0\" hides the cursor", 80, -1, false, "", RSF + "Q0", "type=0 shape=--b", ""},
        {"ENQ answers the column and row from the margin and the window top", 80, -1, false,
         rs_f_p(9, 2), "\x05", "cursor=3,10", "\x1f\x09\x02"},
        {"RS F b answers the cursor in nibbles, low first", 132, -1, false, rs_f_p(99, 19),
         RSF + "b", "cursor=20,100", RS + "o83631"},
        {"RS F t answers the window's height and width", 80, -1, false, three_windows,
         RSF + "t", "region=1-8", RS + "o<81?<8005p"},
        {"RS C answers the d210 model", 80, 0, false, "", RS + "C", "", RS + "o#A\\y"},
        {"RS C answers the d211 model", 80, 1, false, "", RS + "C", "", RS + "o#0[Y"},
        {"RS C answers the d411 as the d211", 80, 4, false, "", RS + "C", "", RS + "o#0[Y"},
        {"RS C answers the d410 model", 80, 3, false, "", RS + "C", "", RS + "o#A{z"},
        {"RS C answers the d212 model", 80, 2, false, "", RS + "C", "", RS + "o#f[Y"},
        {"RS C answers the d412 model", 80, 5, false, "", RS + "C", "", RS + "o#f[Y"},
        {"SYN turns reverse video on outside the Hebrew edition", 80, -1, false, "", "\x16",
         "rtl=0 reverse=1", ""},
        {"STX turns reverse video off outside the Hebrew edition", 80, -1, false, "\x16", "\x02",
         "rtl=0 reverse=0", ""},
        {"SYN turns right to left on in the Hebrew edition", 80, -1, true, "", "\x16",
         "rtl=1 reverse=0 cursor=1,80", ""},
        {"STX turns right to left off in the Hebrew edition", 80, -1, true, "\x16", "\x02",
         "rtl=0 reverse=0 cursor=1,1", ""},
        {"SOH and DC1 answer ACK", 80, -1, false, "", "\x01\x11", "", "\x06\x06"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hebrew_edition)
            set_hebrew_edition();
        start("dg", 24, c.cols);
        if (c.model >= 0)
            store_term_mode_value(mode_dg_model, c.model);
        feed(c.before);
        take_sent();
        feed(c.bytes);
        expect_state(c.state);
        EXPECT_EQ(escape_bytes(take_sent()), escape_bytes(c.sent));
        MelvoroTest::TearDown();
        MelvoroTest::SetUp();
    }
}

TEST_F(DgTest, ControlBytesEditTheScreen) {
    start("dg", 5, 10);
    feed("abcdefghij" + rs_f_p(0, 1) + "KLMNOPQRST" + rs_f_p(3, 0) + "\x0b");
    EXPECT_EQ(screen(), "cursor 1 4\nabc\nKLMNOPQRST\n\n\n\n");
    feed(RSF + "F");  // to the end of the window
    EXPECT_EQ(screen(), "cursor 1 4\nabc\n\n\n\n\n");
    feed("\x08" "x\x18\x18y\x19\x19\x19z");  // home, right, left
    EXPECT_EQ(screen(), "cursor 1 3\nxzcy\n\n\n\n\n");
    feed(rs_f_p(2, 0) + "\x17Q" + "\x1aR");  // up and down wrap around the window
    EXPECT_EQ(screen(), "cursor 1 5\nxzcR\n\n\n\n  Q\n");
    feed("\x0c");  // erase the window
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n\n\n");
}

TEST_F(DgTest, CursorRightAtTheWindowEndScrollsOrWrapsInPageMode) {
    start("dg", 3, 4);
    feed("top" + rs_f_p(3, 2) + "\x18" "x");
    EXPECT_EQ(screen(), "cursor 3 2\n\n\nx\n");
    feed("\x13" + rs_f_p(3, 2) + "\x18" "y");
    EXPECT_EQ(screen(), "cursor 1 2\ny\n\nx\n");
}

TEST_F(DgTest, MarginsAndAlternateMarginsBoundTheCursor) {
    start("dg", 24, 80);
    feed(RSF + "X" + "0:" + "1>");  // margins at columns 11 to 31
    expect_state("margins=11-31 cursor=1,11");
    feed(DLE + std::string("\x7e\x02"));  // a column past the right margin stops there
    expect_state("cursor=3,31");
    feed(RSF + "Y" + "04" + "02" + "05");  // alternate margins 2..5 within them, row 5
    expect_state("margins=13-16 cursor=5,13");
    feed(RSF + "Z");
    expect_state("margins=11-31");
    feed(RSF + "X" + "20" + "10");  // left beyond right: nothing
    expect_state("margins=11-31");
}

TEST_F(DgTest, EscTildeQuoteSwitchesToTvi925OnlyWithTheMarkerFile) {
    const std::string folder = make_temp_dir();
    ASSERT_FALSE(folder.empty());
    char old_cwd[PATH_MAX];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);

    start("dg", 5, 10);
    feed("\x1b~'");
    EXPECT_EQ(screen(), "cursor 1 3\n~'\n\n\n\n\n");
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), class_dg);

    // The file counts only from the next reset on.
    ASSERT_TRUE(spit(folder + "/DG_TYPE.MVW", ""));
    feed("\x1b~'");
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), class_dg);

    start("dg", 5, 10);
    feed("\x1b~'");
    EXPECT_EQ(screen(), "cursor 1 1\n\n\n\n\n\n");
    EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), class_tvi925);
    EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), type_tvi925);

    EXPECT_EQ(chdir(old_cwd), 0);
    remove_tree(folder);
}

std::vector<std::string> runs;
int exit_checks = 0;
int exit_answer = 0;

class DgHostRequestTest : public DgTest {
protected:
    void SetUp() override {
        DgTest::SetUp();
        runs.clear();
        exit_checks = 0;
        hook::script_run_command.override_with([](const char* text, void*, void*) {
            runs.push_back(std::string("command ") + text);
            return 1;
        });
        hook::script_run_file.override_with([](const char* name, int mode, void*, void*) {
            runs.push_back("file " + std::to_string(mode) + " " + name);
            return 1;
        });
        hook::confirm_exit.override_with([] {
            ++exit_checks;
            return exit_answer;
        });
    }
};

TEST_F(DgHostRequestTest, HostScriptsRunOnlyWhenAllowedAndTheReplyAlwaysGoesOut) {
    const std::string bytes = RS + "wtsend \"x\"" + '\0' + RS + "wsa.msl" + '\0' + RS +
                              "wBb.msl" + '\0' + "ok";
    const std::string done("\x18owB0\x00", 6);
    start("dg", 5, 10);
    ASSERT_FALSE(is_setup_value_on(SK_ALLOW_HOST_SCRIPTS));
    feed(bytes);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(screen(), "cursor 1 3\nok\n\n\n\n\n");
    EXPECT_EQ(escape_bytes(take_sent()), escape_bytes(done));

    start("dg", 5, 10);
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, 1);
    feed(bytes);
    EXPECT_EQ(runs, (std::vector<std::string>{"command send \"x\"", "file 3 a.msl",
                                              "file 3 b.msl"}));
    EXPECT_EQ(screen(), "cursor 1 3\nok\n\n\n\n\n");
    EXPECT_EQ(escape_bytes(take_sent()), escape_bytes(done));
}

TEST_F(DgHostRequestTest, AnOverlongHostStringIsCutAndTheRestStaysOnTheWire) {
    start("dg", 5, 10);
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, 1);
    feed(RS + "wt" + std::string(1500, 'a') + '\0' + "ok");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].size(), std::string("command ").size() + 900);
    EXPECT_LE(runs[0].size(), std::string("command ").size() + 997);
    EXPECT_EQ(screen(), "cursor 1 3\nok\n\n\n\n\n");
}

TEST_F(DgHostRequestTest, QuitRequestRunsTheExitCheckAndARefusalKeepsTheSession) {
    start("dg", 5, 10);
    exit_answer = 0;
    feed(RS + "wFbye" + '\0' + "ok");
    EXPECT_EQ(exit_checks, 1);
    EXPECT_FALSE(sys_get_quit_requested());
    EXPECT_EQ(screen(), "cursor 1 3\nok\n\n\n\n\n");

    exit_answer = 1;
    feed(RS + "wF" + '\0');
    EXPECT_EQ(exit_checks, 2);
    EXPECT_TRUE(sys_get_quit_requested());
}

TEST_F(DgHostRequestTest, AnswerbackRequestSendsTheAnswerback) {
    start("dg", 5, 10);
    set_setup_string(SK_ANSWERBACK, "dg-here");
    feed(RS + "we");
    EXPECT_EQ(take_sent(), "dg-here");
}

}  // namespace
