// The function-button store: its limits, the bar's layout and clicks, the default definitions
// and the definition files read back by tclsh, and the buttons' swap around the HP emulation.
#include "gui/qt/function_buttons.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/status_line.h"
#include "engine/cell_metrics.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/ini_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"
#include "support/peer_process.h"

namespace {

constexpr Term_Mode_Type kModeFuncModifyDisable = 131;

std::vector<std::string> buttonCommands;

int recordButtonCommand(const char* text, void*, void*) {
    buttonCommands.emplace_back(text ? text : "");
    return 1;
}

std::string label(int index) {
    char l[FUNC_LABEL_MAX + 1];
    char s[FUNC_SCRIPT_MAX + 1];
    func_button_get(index, l, s);
    return l;
}

std::string script(int index) {
    char l[FUNC_LABEL_MAX + 1];
    char s[FUNC_SCRIPT_MAX + 1];
    func_button_get(index, l, s);
    return s;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void setCanvasWidth(int width) {
    int32_t metrics[cell_metrics_count] = {};
    metrics[metric_grid_width] = width;
    metrics[metric_grid_left] = 1;
    set_cell_metrics(metrics);
}

class FunctionButtonsTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        buttonCommands.clear();
        hook::script_run_command.override_with(&recordButtonCommand);
        store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    }
};

// ---- Limits.

TEST_F(FunctionButtonsTest, CountsIndexesAndLengthsStayInTheirLimits) {
    const std::pair<int, int> counts[] = {{30, 24}, {0, 1}, {-3, 1}, {24, 24}, {7, 7}};
    for (const auto& [asked, kept] : counts) {
        func_set_rows(asked);
        EXPECT_EQ(func_get_count(), kept) << asked;
    }

    func_button_set(23, "last", "send x");
    func_button_set(24, "past", "send y");
    func_button_set(-1, "before", "send z");
    EXPECT_EQ(label(23), "last");
    char untouched[FUNC_LABEL_MAX + 1] = "keep";
    func_button_get(24, untouched, nullptr);
    EXPECT_STREQ(untouched, "keep");

    tapdeck_cell_set(10, 0, "row eleven", "x");
    tapdeck_cell_set(0, 10, "column eleven", "x");
    char cell[FUNC_LABEL_MAX + 1] = "old";
    tapdeck_cell_get(10, 0, cell, nullptr);
    EXPECT_STREQ(cell, "");

    struct Cut {
        std::string label;
        std::string script;
        std::string keptLabel;
        std::string keptScript;
    };
    std::string eAcute40;
    for (int i = 0; i < 40; ++i)
        eAcute40 += "\xC3\xA9";
    const Cut cuts[] = {
        {std::string(40, 'L'), "s", std::string(30, 'L'), "s"},
        {eAcute40, "s", eAcute40.substr(0, 30), "s"},  // fifteen whole characters
        {"l", std::string(1000, 'S'), "l", std::string(900, 'S')},
        {"l", std::string(899, 'S') + "\xC3\xA9", "l", std::string(899, 'S')},
    };
    for (const Cut& c : cuts) {
        func_button_set(0, c.label.c_str(), c.script.c_str());
        EXPECT_EQ(label(0), c.keptLabel);
        EXPECT_EQ(script(0), c.keptScript);
        tapdeck_cell_set(2, 3, c.label.c_str(), c.script.c_str());
        char l[FUNC_LABEL_MAX + 1];
        char s[FUNC_SCRIPT_MAX + 1];
        tapdeck_cell_get(2, 3, l, s);
        EXPECT_EQ(std::string(l), c.keptLabel);
        EXPECT_EQ(std::string(s), c.keptScript);
    }

    const std::pair<int, int> padRows[] = {{12, 10}, {0, 10}, {-1, 10}, {3, 3}};
    for (const auto& [asked, kept] : padRows) {
        tapdeck_set_rows(asked);
        EXPECT_EQ(tapdeck_get_rows(), kept) << asked;
    }
}

// ---- The bar.

TEST_F(FunctionButtonsTest, ButtonsShareTheWidthAndTheLastReachesTheEnd) {
    struct Case {
        int width;
        int count;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {959, 12, std::vector<int>(12, 80)},
        {100, 7, {15, 15, 14, 14, 14, 14, 15}},
        {10, 3, {4, 3, 4}},
        {50, 1, {51}},
    };
    for (const Case& c : cases) {
        int starts[FUNC_BUTTON_COUNT];
        int widths[FUNC_BUTTON_COUNT];
        func_layout(c.width, c.count, starts, widths);
        EXPECT_EQ(std::vector<int>(widths, widths + c.count), c.widths) << c.width;
        for (int j = 1; j < c.count; ++j)
            EXPECT_EQ(starts[j], starts[j - 1] + widths[j - 1]);
        EXPECT_EQ(starts[c.count - 1] + widths[c.count - 1], c.width + 1);
    }
}

TEST_F(FunctionButtonsTest, ClickRunsTheScriptOfTheButtonUnderIt) {
    func_set_rows(7);
    for (int i = 0; i < 7; ++i)
        func_button_set(i, ("B" + std::to_string(i + 1)).c_str(),
                        ("send <f" + std::to_string(i + 1) + ">").c_str());
    func_button_set(6, "empty", "");
    setCanvasWidth(100);  // W = 100
    func_bar_redraw();
    const std::pair<int, std::vector<std::string>> clicks[] = {
        {0, {"send <f1>"}},  {14, {"send <f1>"}}, {15, {"send <f2>"}},
        {43, {"send <f3>"}}, {44, {"send <f4>"}}, {86, {}}, {500, {}},
    };
    for (const auto& [x, expected] : clicks) {
        buttonCommands.clear();
        func_button_hit(x);
        EXPECT_EQ(buttonCommands, expected) << x;
    }
}

TEST_F(FunctionButtonsTest, EditAsksForLabelAndScriptUnlessDisabled) {
    func_set_rows(2);
    setCanvasWidth(100);
    func_bar_redraw();
    static std::vector<std::string> asked;
    asked.clear();
    hook::askInputLine.override_with(
        [](const void*, const char* caption, const char* prompt, char* result, int max) {
            asked.push_back(std::string(caption) + "|" + prompt + "|" + std::to_string(max));
            std::snprintf(result, static_cast<std::size_t>(max) + 1, "%s",
                          max == FUNC_LABEL_MAX ? "Mine" : "send mine");
            return 1;
        });

    store_term_mode_on(kModeFuncModifyDisable);
    func_button_edit(10);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(hook_call_count("status_set_message"), 1);

    store_term_mode_off(kModeFuncModifyDisable);
    func_button_edit(400);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(func_is_changed(), 0);

    func_button_edit(60);
    EXPECT_EQ(asked, (std::vector<std::string>{"Function Button|Enter Function Description|30",
                                               "Function Button|Enter Script Commands|900"}));
    EXPECT_EQ(label(1), "Mine");
    EXPECT_EQ(script(1), "send mine");
    EXPECT_EQ(func_is_changed(), 1);
    EXPECT_TRUE(is_setup_modified());
}

// ---- Files read back by tclsh.

// Sources a definition file in tclsh with func, pad and set as stubs that print each call's
// words in hex, one call a line; the words come back decoded.
std::vector<std::vector<std::string>> sourceWithTclsh(const std::string& dir,
                                                      const std::string& file) {
    const std::string driver = dir + "/driver.tcl";
    std::ofstream(driver) << "proc emit {args} {\n"
                             "  foreach a $args {\n"
                             "    puts -nonewline \"x[binary encode hex [encoding convertto utf-8 $a]] \"\n"
                             "  }\n"
                             "  puts {}\n"
                             "}\n"
                             "proc func {n l s} { emit func $n $l $s }\n"
                             "proc pad {r c l s} { emit pad $r $c $l $s }\n"
                             "rename set __set\n"
                             "proc set {args} { emit set {*}$args }\n"
                             "source -encoding utf-8 [lindex $argv 0]\n";
    const std::string command = "cd '" + dir + "' && timeout 60 tclsh8.6 driver.tcl '" + file +
                                "' 2>&1";
    std::vector<std::vector<std::string>> calls;
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return calls;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string hex;
        std::vector<std::string> call;
        while (words >> hex) {
            std::string word;
            for (size_t i = 1; i + 1 < hex.size(); i += 2)
                word += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            call.push_back(word);
        }
        if (hex.empty() && call.empty())
            continue;
        calls.push_back(call);
    }
    return calls;
}

class DefinitionFilesTest : public FunctionButtonsTest {
protected:
    void SetUp() override {
        FunctionButtonsTest::SetUp();
        if (find_program("tclsh8.6").empty())
            GTEST_FAIL() << missing_program_message("tclsh8.6");
    }
};

TEST_F(DefinitionFilesTest, DefaultDefinitionsAreTheBuiltInLines) {
    std::vector<std::string> lines = {"set func-rows 12"};
    for (int n = 1; n <= 12; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "func %2d \"F%d\"%s{send <f%d>}", n, n,
                      n < 10 ? "  " : " ", n);
        lines.push_back(line);
    }
    lines.push_back("set pad-rows 9");
    lines.push_back("set pad-cols 4");
    for (int n = 1; n <= 24; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "pad %d %d \"F%d\"%s{send <f%d>}", (n - 1) / 4 + 1,
                      (n - 1) % 4 + 1, n, n < 10 ? "  " : " ", n);
        lines.push_back(line);
    }
    const char* named[][2] = {{"Attn", "system-attn"},  {"Clear", "clear-screen"},
                              {"DUP", "dup"},           {"Enter", "enter"},
                              {"EOF", "erase-eof"},     {"Input", "erase-input"},
                              {"FM", "field-mark"},     {"Insert", "insert"},
                              {"PA1", "pa1"},           {"PA2", "pa2"},
                              {"Sysrq", "system-request"}, {"Reset", "reset"}};
    for (int i = 0; i < 12; ++i) {
        const std::string quoted = std::string("\"") + named[i][0] + "\"";
        char line[80];
        std::snprintf(line, sizeof line, "pad %d %d %-8s {send <%s>}", 7 + i / 4, i % 4 + 1,
                      quoted.c_str(), named[i][1]);
        lines.push_back(line);
    }
    lines.push_back("set pad-pos 400 200");
    lines.push_back("set pad-size 150 250");
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(func_default_definitions(), expected);

    func_load_defaults();
    EXPECT_EQ(buttonCommands, std::vector<std::string>{expected});

    const std::string path = dir + "/defaults.tcl";
    std::ofstream(path) << func_default_definitions();
    const auto calls = sourceWithTclsh(dir, path);
    ASSERT_EQ(calls.size(), lines.size());
    EXPECT_EQ(calls[12], (std::vector<std::string>{"func", "12", "F12", "send <f12>"}));
    EXPECT_EQ(calls[49], (std::vector<std::string>{"pad", "9", "3", "Sysrq",
                                                   "send <system-request>"}));
}

TEST_F(DefinitionFilesTest, WrittenFileGivesBackEveryLabelAndScript) {
    struct Definition {
        const char* label;
        const char* script;
    };
    const Definition buttons[] = {
        {"F1", "send <f1>"},
        {"say \"hi\"", "send {a}"},
        {"{open", "send \"x\""},
        {"close}", "puts $x; set y [expr 1]"},
        {"$HOME", "if {1} {"},          // an unbalanced brace in the script
        {"[exec touch x]", "}"},
        {"back\\slash", "line1\nline2\\"},
        {"caf\xC3\xA9", ""},
        {"", "only script"},
    };
    const int count = static_cast<int>(sizeof buttons / sizeof buttons[0]);
    for (int i = 0; i < count; ++i)
        func_button_set(i, buttons[i].label, buttons[i].script);
    tapdeck_cell_set(9, 9, "pad \"[x]\"", "send {unbalanced");
    tapdeck_set_pos(12, 34);
    tapdeck_set_size(300, 200);
    func_set_rows(9);

    const std::string path = dir + "/saved.mvp";
    ASSERT_EQ(func_write_file(path.c_str(), 1), 1);
    const std::string text = readFile(path);
    // Definitions with nothing to quote keep the form old files have.
    EXPECT_NE(text.find("func 1 \"F1\" {send <f1>}\n"), std::string::npos) << text;

    const auto calls = sourceWithTclsh(dir, path);
    struct stat st;
    EXPECT_NE(stat((dir + "/x").c_str(), &st), 0) << "a label ran as a command";
    std::vector<std::vector<std::string>> expected = {{"set", "func-cols", "9"}};
    for (int i = 0; i < count; ++i)
        expected.push_back({"func", std::to_string(i + 1), buttons[i].label, buttons[i].script});
    expected.push_back({"set", "pad-rows", "9"});
    expected.push_back({"set", "pad-cols", "4"});
    expected.push_back({"pad", "10", "10", "pad \"[x]\"", "send {unbalanced"});
    expected.push_back({"set", "pad-size", "300", "200"});
    expected.push_back({"set", "pad-pos", "12", "34"});
    EXPECT_EQ(calls, expected) << text;
}

TEST_F(DefinitionFilesTest, EmptyStoreStillWritesTheSettingsAndHpWritesEveryButton) {
    const std::string path = dir + "/empty.pad";
    ASSERT_EQ(func_write_file(path.c_str(), 1), 1);
    EXPECT_EQ(readFile(path),
              "set func-cols 12\n\n\nset pad-rows 9\nset pad-cols 4\n\n\n"
              "set pad-size 150 250\nset pad-pos 400 200\n\n");

    store_term_mode_value(TM_EMULATION_CLASS, class_hp);
    func_button_set(2, "f3", "send <f3>");
    ASSERT_EQ(func_write_file(path.c_str(), 1), 1);
    const auto calls = sourceWithTclsh(dir, path);
    int funcs = 0;
    for (const auto& call : calls)
        funcs += call.at(0) == "func";
    EXPECT_EQ(funcs, 24);
    EXPECT_EQ(calls.at(3), (std::vector<std::string>{"func", "3", "f3", "send <f3>"}));
}

// ---- Writing.

size_t failingWrite(const void*, size_t, size_t, FILE*) { return 0; }

TEST_F(FunctionButtonsTest, FailedWriteKeepsTheOldFileAndTheChangedFlag) {
    const std::string path = dir + "/kept.mvp";
    std::ofstream(path) << "old definitions\n";
    func_button_set(0, "new", "send new");
    func_set_changed(1);

    bridge.answers = {1};
    FileWriteFn previous = set_file_write_function(&failingWrite);
    EXPECT_EQ(func_write_file(path.c_str(), 0), 0);
    set_file_write_function(previous);
    EXPECT_EQ(readFile(path), "old definitions\n");
    EXPECT_EQ(func_is_changed(), 1);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find(path), std::string::npos) << bridge.messages[0];

    EXPECT_EQ(func_write_file(path.c_str(), 0), 1);
    EXPECT_NE(readFile(path).find("func 1 \"new\" {send new}"), std::string::npos);
    EXPECT_EQ(func_is_changed(), 0);

    // Unchanged and not forced: nothing is written.
    std::ofstream(path) << "untouched\n";
    EXPECT_EQ(func_write_file(path.c_str(), 0), 1);
    EXPECT_EQ(readFile(path), "untouched\n");
}

// ---- The HP swap.

// The HP emulation's soft keys as the emulation puts them on the bar.
void showHpSoftkeys() {
    func_set_rows(8);
    for (int i = 0; i < 8; ++i)
        func_button_set(i, ("hp" + std::to_string(i + 1)).c_str(), "");
}

class HpSwapTest : public FunctionButtonsTest {
protected:
    void SetUp() override {
        FunctionButtonsTest::SetUp();
        hook::hp_show_softkeys.override_with(&showHpSoftkeys);
        set_setup_file_name((dir + "/session.mvs").c_str());
    }

    // The user's own buttons, count 5.
    static void defineUserButtons(const char* prefix) {
        func_set_rows(5);
        for (int i = 0; i < 5; ++i)
            func_button_set(i, (prefix + std::to_string(i + 1)).c_str(),
                            ("send " + std::string(prefix)).c_str());
    }

    static void switchClass(int to) {
        const int from = get_term_mode(TM_EMULATION_CLASS);
        store_term_mode_value(TM_EMULATION_CLASS, to);
        func_load_for_emulation(to, from);
    }
};

TEST_F(HpSwapTest, UserButtonsComeBackAfterHpAlsoFromVt52) {
    for (int first : {class_vt52, class_vt100}) {
        store_term_mode_value(TM_EMULATION_CLASS, first);
        defineUserButtons("u");
        switchClass(class_hp);
        EXPECT_EQ(label(0), "hp1");
        EXPECT_EQ(func_get_count(), 8);
        switchClass(class_vt100);
        EXPECT_EQ(func_get_count(), 5) << first;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(label(i), "u" + std::to_string(i + 1)) << first;
        EXPECT_EQ(label(5), "") << "no soft-key label stays behind";
    }
    // The first class applied at start sets nothing aside.
    EXPECT_EQ(func_load_for_emulation(class_hp, -1), 0);
}

TEST_F(HpSwapTest, EnteringHpWithoutChangesWritesNothing) {
    defineUserButtons("u");
    switchClass(class_hp);
    func_save_for_setup();
    struct stat st;
    EXPECT_NE(stat("mvfbuf.ini", &st), 0);
    EXPECT_NE(stat((dir + "/session.mvp").c_str(), &st), 0);
    EXPECT_EQ(hook_call_count("hp_show_softkeys"), 1);

    // Changed buttons set aside by HP are what saving the setup under HP keeps.
    switchClass(class_vt100);
    func_set_changed(1);
    switchClass(class_hp);
    func_save_for_setup();
    const std::string saved = readFile(dir + "/session.mvp");
    EXPECT_NE(saved.find("func 1 \"u1\" {send u}"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("hp1"), std::string::npos) << saved;
}

// The definitions are the program's lines of a button file and are written anew; every other
// line (a comment, a command of the user's, a block) stays where it is, save after save,
// whichever writer writes the file. A script over several lines stays one definition.
TEST_F(HpSwapTest, EveryWriterKeepsTheUsersLinesOfTheFile) {
    const std::string path = dir + "/session.mvp";
    const std::string users = "# mine\nstatus-message \"hi\"\nif {1} {\n  func 9 \"x\" {y}\n}\n";
    const struct {
        const char* name;
        void (*write)(const std::string& path);
    } writers[] = {
        {"Save Tap Deck File", [](const std::string& p) { func_write_file(p.c_str(), 1); }},
        {"setup save", [](const std::string& p) {
             func_save_beside_setup((p.substr(0, p.size() - 3) + "mvs").c_str(), "mvp", 1);
         }},
        {"setup save under HP", [](const std::string&) {
             func_set_changed(1);
             switchClass(class_hp);
             func_save_for_setup();
             switchClass(class_vt100);
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        std::ofstream(path) << users << "set func-cols 12\n\nfunc 1 \"A\" {send a\nsend b}\n\n"
                            << "set pad-rows 3\n# end\n";
        func_button_set(0, "B", "send b\nsend c");
        func_button_set(1, "C", "send \r");
        w.write(path);
        const std::string saved = readFile(path);
        EXPECT_EQ(saved.compare(0, users.size(), users), 0) << saved;
        EXPECT_NE(saved.find("\n# end\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("func 1 \"B\" {send b\nsend c}\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("func 2 \"C\" send\\ \\r\n"), std::string::npos)
            << "a CR would end its line when the file is read\n" << saved;
        EXPECT_EQ(saved.find("\"A\""), std::string::npos) << saved;
        EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
        w.write(path);
        EXPECT_EQ(readFile(path), saved) << "the next save writes the same";
    }
}

// Two instances that share the configuration folder each get their own buttons back, whatever
// order they enter and leave HP in.
TEST_F(HpSwapTest, InstancesSharingTheFolderKeepTheirOwnButtons) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const auto step = [](int fd) {
        char c = 0;
        return read(fd, &c, 1) == 1;
    };
    const auto signal = [](int fd) { return write(fd, "s", 1) == 1; };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other instance: enters HP after the first one did, leaves before it.
        bool ok = step(toChild[0]);
        defineUserButtons("b");
        func_set_changed(1);
        switchClass(class_hp);
        ok = ok && signal(toParent[1]) && step(toChild[0]);
        switchClass(class_vt100);
        ok = ok && label(0) == "b1" && func_get_count() == 5;
        signal(toParent[1]);
        _exit(ok ? 0 : 1);
    }
    defineUserButtons("a");
    func_set_changed(1);
    switchClass(class_hp);
    ASSERT_TRUE(signal(toChild[1]) && step(toParent[0]));
    ASSERT_TRUE(signal(toChild[1]) && step(toParent[0]));
    switchClass(class_vt100);
    EXPECT_EQ(label(0), "a1");
    EXPECT_EQ(func_get_count(), 5);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
    EXPECT_EQ(chdir(cwd), 0);
}

}  // namespace
