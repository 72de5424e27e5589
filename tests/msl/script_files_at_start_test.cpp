// Files the program writes and reads back at start as scripts: the keyboard file beside the
// setup file and the window-geometry file; and keys bound to a command or a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/session.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/keyboard_files.h"
#include "display/keyboard_layouts.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "msl/script_interp.h"
#include "msl/script_runner.h"
#include "msl/script_vars.h"
#include "settings/command_line.h"
#include "settings/hooks.h"
#include "settings/install_dir.h"
#include "settings/message_box.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

constexpr int S0 = 0, SH = 1, CT = 2, CA = 6;

class ScriptFilesAtStartTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        install_core_hooks();
        set_install_dir_override((home + "/").c_str());
        ASSERT_TRUE(kbd_create_keyboard());
        kbd = get_keyboard();
        store_term_mode_value(TM_EMULATION_CLASS, class_xterm);
        kbd_load_default_layout(kbd);
        kbd_reset_key_table(kbd);
    }
    void TearDown() override {
        release_current_session();
        kbd_free_keyboard();
        set_install_dir_override(nullptr);
        MelvoroHomeTest::TearDown();
    }
    static int index(const char* key, int state) {
        return make_key_index(pc_key_number(key), state);
    }
    std::vector<std::string> table() const {
        std::vector<std::string> rows;
        for (int row = 0; row < KEY_TABLE_SIZE; ++row)
            rows.push_back(std::to_string(kbd->current_table[row]) + " " +
                           (kbd->current_strings[row] ? kbd->current_strings[row] : ""));
        return rows;
    }
    static std::string var(const char* name) {
        const char* value = var_get(script_get_interp(), name, VAR_GLOBAL_ONLY);
        return value ? value : "<unset>";
    }
    KeyboardMap* kbd = nullptr;
};

TEST_F(ScriptFilesAtStartTest, KeyboardFileReadsBackThroughTheSetupLoad) {
    // The setup chooses the emulation, and with it the default keys the file is written against.
    const std::string setup = home + "/site.mvs";
    ASSERT_TRUE(spit(setup, "[Terminal Settings]\n"));
    set_setup_file_name(setup.c_str());
    init_session_setup("start", 0);

    kbd_set_key_code(kbd, index("[", S0), host_key_code("pf1"));
    kbd_set_key_code(kbd, index("[", SH), 1);
    kbd_set_key_code(kbd, index("a", CT), 0x400 | '[');
    kbd_set_key_code(kbd, index("b", S0), '$');
    kbd_set_key_code(kbd, index(";", S0), '}');
    kbd_set_key_code(kbd, index("\\", CT), 0x200 | host_key_code("f13"));
    kbd_set_key_code(kbd, index("e", S0), 0xE9);
    kbd_set_key_code(kbd, index("c", S0), 0);    // null
    kbd_set_key_code(kbd, index("d", S0), 440);  // nop
    kbd_set_key_script_command(kbd, index("f1", S0), "ring-bell; x = {a}");
    kbd_set_key_script_command(kbd, index("f2", S0), "send {");  // braces that do not pair
    kbd_set_key_script_command(kbd, index("f3", S0), "send \"}\"");
    kbd_set_key_script_file(kbd, index("f4", CA), "my file.msl");
    kbd_set_key_code(kbd, index("h", S0), 'x');
    kbd_reset_key(kbd, index("h", S0));  // back to its default
    const std::vector<std::string> written = table();

    ASSERT_TRUE(kbd_save_keyboard_file_in(kbd, setup.c_str(), KEYBOARD_FILE_EXTENSION));
    kbd_reset_key_table(kbd);
    ASSERT_NE(table(), written);

    init_session_setup("start", 0);
    EXPECT_EQ(bridge.messages, std::vector<std::string>{}) << slurp(home + "/site.mvk");
    const std::vector<std::string> read = table();
    ASSERT_EQ(read.size(), written.size());
    for (size_t row = 0; row < read.size(); ++row)
        EXPECT_EQ(read[row], written[row]) << "row " << row << "\n" << slurp(home + "/site.mvk");
}

// Keyboard files as editors leave them, and one with a typo. A save with nothing changed keeps
// every line; a file that stops at start is not saved over and the save says so. A change the
// user then makes (to a file that loads) is in force after a restart and kept by the next save.
struct KeyboardFileAtStartCase {
    const char* name;
    std::string file;
    std::string mended;  // the file once the user has mended it; empty: it loads as it is
};

void PrintTo(const KeyboardFileAtStartCase& c, std::ostream* os) { *os << c.name; }

// The lines of a text, whatever ends them; blank ones left out.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

// Every line of want is in text (the key lines of a file go together, where the first stood).
testing::AssertionResult holds_lines(const std::string& text, const std::string& want) {
    const std::vector<std::string> lines = text_lines(text);
    for (const std::string& line : text_lines(want))
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            return testing::AssertionFailure() << "lost: " << line << "\n" << text;
    return testing::AssertionSuccess();
}

class KeyboardFileAtStartTest : public ScriptFilesAtStartTest,
                                public testing::WithParamInterface<KeyboardFileAtStartCase> {
protected:
    int code(const char* key) const { return kbd_get_key_code(kbd, 0, pc_key_number(key)); }
    // The keyboard file's part of a setup save.
    bool save(const std::string& setup) {
        return kbd_save_keyboard_file_in(kbd, setup.c_str(), KEYBOARD_FILE_EXTENSION);
    }
};

const KeyboardFileAtStartCase kKeyboardFilesAtStart[] = {
    {"ByteOrderMark",
     "\xEF\xBB\xBFset keyboard-locale \"English (United States)\"\n# my keys\nkey f7 send q\n"
     "# after the first\nkey f8 send r\n",
     ""},
    {"LoneCarriageReturn", "# my keys\nkey f7 send q\rkey f8 send r\n# the end\n", ""},
    {"CarriageReturnsOnly", "# my keys\rkey f7 send q\r# after the first\rkey f8 send r\r", ""},
    {"TypoOnLineTwo", "# my keys\nkye f7 send q\n# after the typo\nkey f8 send r\n",
     "# my keys\nkey f7 send q\n# after the typo\nkey f8 send r\n"},
};

TEST_P(KeyboardFileAtStartTest, SaveKeepsEveryLineAndTheUsersChangeOutlivesARestart) {
    const KeyboardFileAtStartCase& c = GetParam();
    const std::string setup = home + "/site.mvs";
    const std::string keys = home + "/site.mvk";
    ASSERT_TRUE(spit(setup, "[Terminal Settings]\n"));
    ASSERT_TRUE(spit(keys, c.file));
    set_setup_file_name(setup.c_str());
    const bool stops = !c.mended.empty();
    if (stops)
        bridge.answers = {IDOK};
    init_session_setup("start", 0);
    if (stops) {
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_NE(bridge.messages[0].find("(file \"" + keys + "\" line 2)"), std::string::npos)
            << bridge.messages[0];
    } else {
        EXPECT_EQ(bridge.messages, std::vector<std::string>{});
        EXPECT_EQ(code("f7"), 'q');
        EXPECT_EQ(code("f8"), 'r') << "the line after the first is in force";
    }

    // The save with nothing changed: every line stays; one that stopped is left as it is.
    bridge.messages.clear();
    bridge.answers = {IDOK};
    set_setup_modified(false);
    EXPECT_EQ(save(setup), !stops);
    EXPECT_TRUE(holds_lines(slurp(keys), c.file));
    // The mark stays in front, and the lines the save adds end as the file's own do.
    EXPECT_EQ(slurp(keys).compare(0, 3, "\xEF\xBB\xBF") == 0,
              c.file.compare(0, 3, "\xEF\xBB\xBF") == 0);
    EXPECT_EQ(slurp(keys).find('\n') == std::string::npos,
              c.file.find('\n') == std::string::npos);
    if (stops) {
        EXPECT_EQ(slurp(keys), c.file);
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_EQ(bridge.messages[0],
                  "Unable to save " + keys +
                      ": it could not be loaded (it stopped at line 2: invalid command name: "
                      "\"kye\"), so it is not saved over until it is loaded again (" +
                      RELOAD_KEYBOARD_FILE + ").");
        EXPECT_TRUE(is_setup_modified());
        // The keyboard menu's own save names the file to the same end.
        bridge.answers = {IDOK};
        EXPECT_FALSE(kbd_save_keyboard_file(kbd, keys.c_str()));
        EXPECT_EQ(slurp(keys), c.file);
        ASSERT_TRUE(spit(keys, c.mended));
    } else {
        EXPECT_EQ(bridge.messages, std::vector<std::string>{});
    }
    bridge.answers.clear();
    bridge.messages.clear();

    // The user's change, a restart and a second save.
    kbd_reset_key_table(kbd);
    init_session_setup("start", 0);
    EXPECT_EQ(bridge.messages, std::vector<std::string>{});
    ASSERT_EQ(code("f8"), 'r');
    kbd_set_key_code(kbd, index("f9", S0), 'z');
    ASSERT_TRUE(save(setup));
    const std::string saved = slurp(keys);
    kbd_reset_key_table(kbd);
    init_session_setup("start", 0);
    EXPECT_EQ(bridge.messages, std::vector<std::string>{}) << saved;
    EXPECT_EQ(code("f9"), 'z') << saved;
    EXPECT_EQ(code("f8"), 'r') << saved;
    ASSERT_TRUE(save(setup));
    EXPECT_EQ(slurp(keys), saved) << "the second save writes the same";
    EXPECT_TRUE(holds_lines(saved, stops ? c.mended : c.file));
    EXPECT_TRUE(holds_lines(saved, "key f9 send z"));
    const std::string locale = "set keyboard-locale";
    EXPECT_EQ(saved.find(locale), saved.rfind(locale)) << "one locale line\n" << saved;
}

INSTANTIATE_TEST_SUITE_P(EditedFiles, KeyboardFileAtStartTest,
                         testing::ValuesIn(kKeyboardFilesAtStart),
                         [](const testing::TestParamInfo<KeyboardFileAtStartCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScriptFilesAtStartTest, KeysRunTheirCommandAndFile) {
    ASSERT_TRUE(spit(home + "/my file.msl", "from_file = \"$pc\"\n"));
    ASSERT_EQ(script_run_command("key f5 do {from_key = 1}\nkey f6 run {my file.msl}", nullptr,
                                 nullptr),
              1);
    kbd_process_key(kbd, pc_key_number("f5"), 0, 0, false);
    kbd_process_key(kbd, pc_key_number("f6"), 0, 0, false);
    EXPECT_EQ(var("from_key"), "1");
    EXPECT_EQ(var("from_file"), "0");
    EXPECT_EQ(bridge.messages, std::vector<std::string>{});
}

// The geometry file written at shutdown places the window again when it is run at start.
TEST_F(ScriptFilesAtStartTest, WindowGeometryFileWrittenAtShutdownPlacesTheWindow) {
    bridge.state = WindowState{true, true, false, false, 12, 34, 560, 420};
    write_window_geometry_file();
    ASSERT_EQ(slurp(home + "/" + WINDOW_GEOMETRY_FILE), "window geometry 12 34 560 420\n");
    bridge.calls.clear();
    ASSERT_EQ(script_run_file(WINDOW_GEOMETRY_FILE, 3, nullptr, nullptr), 1);
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"place_window 12 34 560 420"});

    bridge.state.maximized = true;
    write_window_geometry_file();
    bridge.calls.clear();
    ASSERT_EQ(script_run_file(WINDOW_GEOMETRY_FILE, 3, nullptr, nullptr), 1);
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"show_maximized"});
}

}  // namespace
