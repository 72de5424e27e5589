// The script runner: run lines with their arguments and switches, the file look-up, the
// messages of failed and stopped runs, nested runs and the host's script strings.
#include "msl/script_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "engine/engine_hooks.h"
#include "display/window_services.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_vars.h"
#include "settings/hooks.h"
#include "settings/install_dir.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

class ScriptRunnerTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        install_core_hooks();
    }
    void TearDown() override {
        set_install_dir_override(nullptr);
        MelvoroHomeTest::TearDown();
    }

    static std::string var(const char* name) {
        const char* value = var_get(script_get_interp(), name, VAR_GLOBAL_ONLY);
        return value ? value : "<unset>";
    }
    void write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(spit(home + "/" + name, text));
    }
    // Expects exactly these message-box texts since the last call, and answers them.
    void expect_boxes(const std::vector<std::string>& texts) {
        EXPECT_EQ(bridge.messages, texts);
        bridge.messages.clear();
    }
};

constexpr const char* SHOW_ARGUMENTS =
    "seen = \"$p0|$p1|$p2|$pc|$argc|$argv(0)|$argv(2)\"\n";

TEST_F(ScriptRunnerTest, RunLineHandsItsWordsToTheFile) {
    write("t.msl", SHOW_ARGUMENTS);
    ASSERT_EQ(script_run_file("t.msl a \"b c\" /Name=x", 0, nullptr, nullptr), 1);
    EXPECT_EQ(var("seen"), "t.msl|a|b c|2|2|t.msl|b c");
    EXPECT_EQ(var("name"), "x") << "switch names are lower-cased";
    expect_boxes({});

    // Single quotes group as double quotes do; two quotes in a row give an empty word.
    ASSERT_EQ(script_run_file("'t.msl' '' 'd e'", 0, nullptr, nullptr), 1);
    EXPECT_EQ(var("seen"), "t.msl||d e|2|2|t.msl|d e");
}

// Nothing in a switch value is evaluated: it is stored as given.
TEST_F(ScriptRunnerTest, SwitchValuesAreStoredAsGiven) {
    write("t.msl", "");
    struct Case {
        const char* line;
        const char* variable;
        const char* value;
    } cases[] = {
        {"t.msl \"/v=[iscommand set]\"", "v", "<unset>"},  // a quoted word is no switch
        {"t.msl /v=\"[iscommand set]\"", "v", "[iscommand set]"},
        {"t.msl /w=$p0", "w", "$p0"},
        {"t.msl /Path=\"a b\"", "path", "a b"},
        {"t.msl /q=it''s''", "q", "it\"s\""},
        {"t.msl /my_var-2=1", "my_var-2", "1"},
    };
    for (const Case& c : cases) {
        script_delete_interp();
        EXPECT_EQ(script_run_file(c.line, 0, nullptr, nullptr), 1) << c.line;
        EXPECT_EQ(var(c.variable), c.value) << c.line;
    }
    // A name with other characters makes an ordinary word, such as a path.
    write("u.msl", SHOW_ARGUMENTS);
    ASSERT_EQ(script_run_file("u.msl /tmp/a=b /=x y", 0, nullptr, nullptr), 1);
    EXPECT_EQ(var("seen"), "u.msl|/tmp/a=b|x|3|3|u.msl|x");
    expect_boxes({});
}

TEST_F(ScriptRunnerTest, FileIsLookedForInTheInstallationFolder) {
    const std::string install = home + "/install";
    ASSERT_EQ(mkdir(install.c_str(), 0700), 0);
    ASSERT_TRUE(spit(install + "/only-there.msl", "where = install\n"));
    set_install_dir_override(install.c_str());
    ASSERT_EQ(script_run_file("only-there.msl", 0, nullptr, nullptr), 1);
    EXPECT_EQ(var("where"), "install");

    bridge.answers = {1};
    EXPECT_EQ(script_run_file("nope.msl", 0, nullptr, nullptr), 0);
    expect_boxes({"couldn't open file \"nope.msl\": No such file or directory"});
}

// A zero byte in a file would end the script early as if it were complete: nothing runs, and the
// message names the file and where the byte is.
TEST_F(ScriptRunnerTest, FileWithAZeroByteIsRefused) {
    write("z.msl", std::string("before = 1\n\0after = 1\n", 22));
    bridge.answers = {1};
    EXPECT_EQ(script_run_file("z.msl", 0, nullptr, nullptr), 0);
    expect_boxes({"couldn't run file \"z.msl\": it holds a zero byte at offset 11"});
    EXPECT_EQ(var("before"), "<unset>");
    EXPECT_EQ(var("after"), "<unset>");
    // From a running script, "run" fails with the same message.
    ScriptInterp* interp = script_get_interp();
    EXPECT_EQ(Tcl_Eval(interp, "run z.msl"), SCRIPT_ERROR);
    EXPECT_STREQ(interp->result, "couldn't run file \"z.msl\": it holds a zero byte at offset 11");
}

TEST_F(ScriptRunnerTest, FailedCommandsShowTheirMessage) {
    struct Case {
        const char* command;
        const char* box;
    } cases[] = {
        {"no-such-command 1", "invalid command name: \"no-such-command\""},
        {"error {}", "Syntax Error !"},
        {"run", "wrong # args: should be \"run fileName\""},
    };
    for (const Case& c : cases) {
        bridge.answers = {1};
        EXPECT_EQ(script_run_command(c.command, nullptr, nullptr), 0) << c.command;
        expect_boxes({c.box});
    }
    // Files show the interpreter's result as it is, and the file and line of the error (the
    // innermost file of nested runs).
    write("bad.msl", "error {}\n");
    write("four.msl", "a = 1\nb = 2\n\nundefined_command_foo\n");
    write("outer.msl", "x = 1\nrun four.msl\n");
    const std::string four = "invalid command name: \"undefined_command_foo\"\n"
                             "(file \"four.msl\" line 4)";
    const struct {
        bool file;
        const char* text;
        std::string box;
    } files[] = {
        {true, "bad.msl", "(file \"bad.msl\" line 1)"},
        {true, "four.msl", four},
        {true, "outer.msl", four},
        {false, "run four.msl", four},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        bridge.answers = {1};
        EXPECT_EQ(f.file ? script_run_file(f.text, 0, nullptr, nullptr)
                         : script_run_command(f.text, nullptr, nullptr),
                  0);
        expect_boxes({f.box});
    }
    bridge.answers = {1};
    EXPECT_EQ(script_run_file("   ", 0, nullptr, nullptr), 0);
    expect_boxes({"wrong # args: should be \"run fileName\""});
}

// A script file is read as the setup and connection files are: a leading byte order mark is no
// text, and a CR that no LF follows ends its line, also for the line an error names. Why a run
// stopped is kept for the file's next save to tell.
TEST_F(ScriptRunnerTest, ByteOrderMarkAndLoneCarriageReturnsReadAsInTheOtherFiles) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" "a = 1\nb = 2\nno-such-command\n"},
        {"lone CR", "a = 1\rb = 2\r\nno-such-command\n"},
        {"CRs only", "a = 1\rb = 2\rno-such-command\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(script_run_command("a = 0; b = 0", nullptr, nullptr), 1);
        write("t.msl", c.text);
        bridge.answers = {1};
        EXPECT_EQ(script_run_file("t.msl", 0, nullptr, nullptr), 0);
        expect_boxes({"invalid command name: \"no-such-command\"\n(file \"t.msl\" line 3)"});
        EXPECT_EQ(var("a"), "1");
        EXPECT_EQ(var("b"), "2");
        EXPECT_EQ(script_last_file_failure(),
                  "stopped at line 3: invalid command name: \"no-such-command\"");
    }
    write("four.msl", "a = 1\nb = 2\n\nundefined_command_foo\n");
    write("outer.msl", "x = 1\nrun four.msl\n");
    bridge.answers = {1};
    EXPECT_EQ(script_run_file("outer.msl", 0, nullptr, nullptr), 0);
    bridge.messages.clear();
    EXPECT_EQ(script_last_file_failure(),
              "stopped at line 4 of \"four.msl\": invalid command name: \"undefined_command_foo\"");
    write("t.msl", "\xEF\xBB\xBF" "a = 5\r");
    EXPECT_EQ(script_run_file("t.msl", 0, nullptr, nullptr), 1);
    EXPECT_EQ(script_last_file_failure(), "");
}

// The place of an error is the one the runner adds to the error trail, also when the failed
// command holds such text itself, which the trail quotes: whole, or cut before its line.
TEST_F(ScriptRunnerTest, PlaceOfAnErrorIsTheRunnersNotTheCommandsText) {
    for (const char* command : {"set x 1(file \" line \\rfeed\" ",
                                "set x 1(file \"other.msl\" line 9)", "set x 1(file \""}) {
        SCOPED_TRACE(command);
        write("quote.msl", std::string("a = 1\n") + command + "\n");
        bridge.answers = {1};
        EXPECT_EQ(script_run_file("quote.msl", 0, nullptr, nullptr), 0);
        ASSERT_EQ(bridge.messages.size(), 1u);
        const std::string& box = bridge.messages[0];
        const std::string place = "\n(file \"quote.msl\" line 2)";
        ASSERT_GT(box.size(), place.size());
        EXPECT_EQ(box.substr(box.size() - place.size()), place);
        const std::string message = box.substr(0, box.size() - place.size());
        EXPECT_EQ(script_last_file_failure(), "stopped at line 2: " + message);
        bridge.messages.clear();
    }
}

TEST_F(ScriptRunnerTest, ResultsReachTheCallerAndReturnEndsAFile) {
    write("r.msl", "return done\nreached = yes\n");
    std::string got;
    const ScriptResultCallback keep = [](const char* result, void* user) {
        *static_cast<std::string*>(user) = result;
    };
    EXPECT_EQ(script_run_file("r.msl", 0, keep, &got), 1);
    EXPECT_EQ(got, "done");
    EXPECT_EQ(var("reached"), "<unset>");

    char buffer[4];
    EXPECT_EQ(script_run_command_to_buffer("format %d 123456", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "123");
    expect_boxes({});
}

TEST_F(ScriptRunnerTest, NestedRunKeepsTheOuterArguments) {
    write("inner.msl", "inner = \"$pc $p1\"\n");
    write("outer.msl", "run inner.msl x y z\nseen = \"$pc|$argc|$p1|$p2|$argv(1)\"\n");
    ASSERT_EQ(script_run_file("outer.msl A B", 0, nullptr, nullptr), 1);
    EXPECT_EQ(var("inner"), "3 x");
    EXPECT_EQ(var("seen"), "2|2|A|B|A");
}

// A stop from the window (here: raised while the bell rings) ends the run with a notice; the
// next run is not affected. After a quit request nothing is shown.
TEST_F(ScriptRunnerTest, StoppedRunsAreNoticedUnlessTheProgramQuits) {
    hook::sys_beep.override_with([] { script_request_stop(); });
    write("s.msl", "ring-bell\nafter = yes\n");
    bridge.answers = {1, 1};
    EXPECT_EQ(script_run_command("ring-bell; after = yes", nullptr, nullptr), 0);
    EXPECT_EQ(script_run_file("s.msl 1", 0, nullptr, nullptr), 0);
    expect_boxes({"The script command : \n ring-bell; after = yes \n has been stopped",
                  "The script file : \n s.msl 1 \n has been stopped"});
    EXPECT_EQ(var("after"), "<unset>");
    hook::sys_beep.clear_override();
    EXPECT_EQ(script_run_command("after = yes", nullptr, nullptr), 1);

    hook::sys_beep.override_with([] {
        sys_request_quit();
        script_request_stop();
    });
    EXPECT_EQ(script_run_file("s.msl", 0, nullptr, nullptr), 0);
    EXPECT_EQ(script_run_command("no-such-command", nullptr, nullptr), 0);
    expect_boxes({});
}

// A script that never ends by itself lets the window's events run now and then, so that the
// user's Stop Script reaches it and the run ends soon after: every construct that repeats, a
// runaway recursion, a sort that calls a command for each comparison, and a single match that
// takes long. A stop seen after a legacy line ends the script quietly.
TEST_F(ScriptRunnerTest, EndlessLoopsEndOnStopScript) {
    const struct {
        const char* script;
        bool noticed;
    } loops[] = {
        {"n = 0; while 1 { incr n }", true},
        {"for {n = 0} 1 {} { incr n }", true},
        {"while 1 { wait 1 seconds }", true},
        {"n = 0\n$top:\nincr n\ngoto top", true},
        {"$top:\ngoto top", true},
        {"n = 0\n$top:\nincr n\ngoto: top", false},
        {"n = 0; time {incr n} 2000000000", true},
        {"time {} 2000000000", true},
        {"l = 0; while 1 { foreach x $l { lappend l $x } }", true},
        {"p = a; while {[string length $p] < 200000} {append p $p}; string match *${p}b $p$p",
         true},
        {"t = a; while {[string length $t] < 1000000} {append t $t}; regexp {a*a*c} $t", true},
        // Each level calls itself twice: the nesting limit only turns each branch into an error.
        {"proc r {} { catch r; catch r }; r", true},
        {"l = a; while {[llength $l] < 300000} {l = [concat $l $l]}; "
         "lsort -command {string compare} $l",
         true},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.script);
        int turns = 0;
        // Measured from the stop, not from the start: building a large value before the loop
        // takes what the machine gives it, while the stop must be seen soon after it is asked.
        std::chrono::steady_clock::time_point stopped;
        bridge.on_process_events = [&turns, &stopped] {
            if (++turns == 3) {
                stopped = std::chrono::steady_clock::now();
                script_request_stop();
            }
        };
        bridge.answers = {1};
        EXPECT_EQ(script_run_command(loop.script, nullptr, nullptr), loop.noticed ? 0 : 1);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
        EXPECT_GE(turns, 3);
        if (loop.noticed)
            expect_boxes(
                {std::string("The script command : \n ") + loop.script + " \n has been stopped"});
        else
            expect_boxes({});
    }
    bridge.on_process_events = nullptr;
}

// A keyboard, Tapdeck or code-page file beside a setup file runs as the file it is: an error in
// it names the file and the line, and key names are taken as users write them.
TEST_F(ScriptRunnerTest, SetupCompanionFileErrorsNameFileAndLine) {
    const struct {
        const char* extension;
        const char* text;
        std::string box;
    } cases[] = {
        {"mvk", "key F5 send F6\nkey F55 send F6\n", "unknown key name \"F55\""},
        {"mvk", "key f1 send no-such-key\n", "unknown key name \"no-such-key\""},
        {"mvp", "\npad 11 1 L x\n", "wrong # args: should be \"pad row col description {commands}\""},
        {"cpi", "a = 1\n\nno-such-command\n", "invalid command name: \"no-such-command\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = home + "/site." + c.extension;
        write(std::string("site.") + c.extension, c.text);
        const int line = static_cast<int>(std::count(c.text, c.text + std::strlen(c.text), '\n'));
        bridge.answers = {1};
        EXPECT_TRUE(run_setup_companion_file((home + "/site.mvs").c_str(), c.extension));
        expect_boxes({c.box + "\n(file \"" + file + "\" line " + std::to_string(line) + ")"});
        std::remove(file.c_str());
    }
}

// The interpreter taken away by a shutdown while its script waits is freed when the run ends.
TEST_F(ScriptRunnerTest, ShutdownInsideARunFreesTheInterpreterAfterIt) {
    hook::sys_beep.override_with([] {
        sys_request_quit();
        script_request_stop();
        script_delete_interp();
    });
    EXPECT_EQ(script_run_command("ring-bell; x = 1", nullptr, nullptr), 0);
    expect_boxes({});
    hook::sys_beep.clear_override();
}

TEST_F(ScriptRunnerTest, RunLineOfTooManyWordsIsRefused) {
    write("t.msl", "ran = yes\n");
    std::string line = "t.msl";
    for (int i = 0; i < RUN_LINE_MAX_ARGUMENTS; ++i)
        line += " w";
    ASSERT_EQ(script_run_file(line.c_str(), 0, nullptr, nullptr), 1);
    EXPECT_EQ(var("argc"), "98");
    script_delete_interp();

    for (int extra : {1, 22}) {
        std::string longer = line;
        for (int i = 0; i < extra; ++i)
            longer += " w";
        bridge.answers = {1};
        EXPECT_EQ(script_run_file(longer.c_str(), 0, nullptr, nullptr), 0);
        expect_boxes({"too many arguments for script file"});
        EXPECT_EQ(var("ran"), "<unset>");
    }
}

// Host strings that name scripts pass the setup's gate here, whichever emulation read them.
TEST_F(ScriptRunnerTest, HostScriptStringsRunOnlyWhenAllowed) {
    write("h.msl", "ring-bell\n");
    ASSERT_FALSE(is_setup_value_on(SK_ALLOW_HOST_SCRIPTS));
    host_string_run_script_command("ring-bell");
    host_string_run_script_file("h.msl");
    EXPECT_EQ(hook_call_count("sys_beep"), 0);

    set_setup_value(SK_ALLOW_HOST_SCRIPTS, 1);
    host_string_run_script_command("ring-bell");
    EXPECT_EQ(hook_call_count("sys_beep"), 1);
    host_string_run_script_file("h.msl");
    EXPECT_EQ(hook_call_count("sys_beep"), 2);
    expect_boxes({});
}

}  // namespace
