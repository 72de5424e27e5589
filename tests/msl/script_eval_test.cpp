#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "display/window_services.h"
#include "msl/msl_hooks.h"
#include "msl/script_parse.h"
#include "msl/script_runner.h"
#include "script_fixture.h"
#include "support/temp_dir.h"

namespace {

using ScriptEvalTest = ScriptTest;

std::string nested_brackets(int depth) {
    std::string script = "iscommand ";
    for (int i = 0; i < depth; ++i)
        script += "[iscommand ";
    script += "x";
    script += std::string(static_cast<size_t>(depth), ']');
    return script;
}

// Records the deepest nesting level and the stack address there.
int deepest_level = 0;
uintptr_t stack_at_level_1 = 0;
uintptr_t stack_at_deepest = 0;
int probe_cmd(void*, ScriptInterp* interp, int, char**) {
    char here = 0;
    uintptr_t address = reinterpret_cast<uintptr_t>(&here);
    if (interp->nesting_level == 1)
        stack_at_level_1 = address;
    if (interp->nesting_level > deepest_level) {
        deepest_level = interp->nesting_level;
        stack_at_deepest = address;
    }
    return SCRIPT_OK;
}

TEST_F(ScriptEvalTest, ThousandLevelsRunAndTheNextFails) {
    command_create(interp, "probe", &probe_cmd, nullptr, nullptr);
    deepest_level = 0;
    ASSERT_EQ(eval("probe"), SCRIPT_OK);
    ASSERT_EQ(eval(nested_brackets(999)), SCRIPT_OK) << result();
    EXPECT_EQ(interp->nesting_level, 0);
    std::string probe_deep = "probe;";
    for (int i = 0; i < 999; ++i)
        probe_deep += "iscommand [";
    probe_deep += "probe";
    probe_deep += std::string(999, ']');
    ASSERT_EQ(eval(probe_deep), SCRIPT_OK) << result();
    EXPECT_EQ(deepest_level, 1000);
    std::printf("stack per nesting level: %ld bytes\n",
                static_cast<long>((stack_at_level_1 - stack_at_deepest) / 999));

    EXPECT_EQ(eval(nested_brackets(1000)), SCRIPT_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
    EXPECT_EQ(interp->nesting_level, 0);
    EXPECT_EQ(eval("proc p {} {p}; p"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "too many nested calls to Tcl_Eval (infinite loop?)");
}

// Runs the work on a thread with a stack of the given size.
void on_stack(size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    const auto run = [](void* data) -> void* {
        (*static_cast<const std::function<void()>*>(data))();
        return nullptr;
    };
    const bool started =
        pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
    EXPECT_TRUE(started);
    if (started)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

int eval_on_stack(ScriptInterp* interp, const std::string& script, size_t stack_size) {
    int code = -1;
    on_stack(stack_size, [&] { code = Tcl_Eval(interp, script.c_str()); });
    return code;
}

// The stacks a deep descent is tried on. On 64 MB the nesting limit ends it in every build. A
// main thread has 8 MB, where the sanitized build's frames, several times the release build's,
// may reach the end of the stack before the limit: the room left must end the descent then, with
// the same message.
constexpr size_t stack_sizes[] = {size_t{64} << 20, size_t{8} << 20};

class DeepNestingTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        install_core_hooks();
        interp = interp_create(nullptr, nullptr);
    }
    void TearDown() override {
        interp_delete(interp);
        MelvoroTempDirTest::TearDown();
    }

    ScriptInterp* interp = nullptr;
};

// A body nested 100 000 deep, a hundred times the nesting limit and megabytes of text, in each
// construct that evaluates a body. The limit ends the descent, and no level copies the text below
// it again: copying it at each level would copy about a thousand times the script.
TEST_F(DeepNestingTest, TheLimitEndsADescentFarPastItWithoutCopyingEachLevel) {
    constexpr int depth = 100000;
    const char* const limit = "too many nested calls to Tcl_Eval (infinite loop?)";
    const struct {
        const char* before;
        const char* opener;
        const char* closer;
        const char* after;
        int code;
        const char* result;
    } cases[] = {
        {"", "catch {", "}", "", SCRIPT_OK, "0"},
        {"", "eval {", "}", "", SCRIPT_ERROR, limit},
        {"", "uplevel 0 {", "}", "", SCRIPT_ERROR, limit},
        {"", "if 1 {", "}", "", SCRIPT_ERROR, limit},
        {"", "if 0 {} else {", "}", "", SCRIPT_ERROR, limit},
        {"", "while 1 {", "; break}", "", SCRIPT_ERROR, limit},
        {"", "for {} 1 {} {", "; break}", "", SCRIPT_ERROR, limit},
        {"", "foreach v a {", "}", "", SCRIPT_ERROR, limit},
        {"", "switch a a {", "}", "", SCRIPT_ERROR, limit},
        {"", "time {", "}", "", SCRIPT_ERROR, limit},
        {"proc p {} {", "eval {", "}", "}; p", SCRIPT_ERROR, limit},
        {"", "list [", "]", "", SCRIPT_ERROR, limit},
        {"", "expr {[", "]}", "", SCRIPT_ERROR, limit},
        {"", "eval {[eval {", "}]}", "", SCRIPT_ERROR, limit},
        {"", "goto in\n$in:\neval {", "}", "", SCRIPT_ERROR, limit},
        {"", "Goto: in\n$in:\neval {", "}", "", SCRIPT_ERROR, limit},
        // An array index that reads an element of an array, closed or not, in a command's word
        // and in an expression; brackets inside quotes.
        {"set a(", "$a(", ")", ")", SCRIPT_ERROR, limit},
        {"set a(", "$a(", "", "", SCRIPT_ERROR, limit},
        {"expr {", "$a(", ")", "}", SCRIPT_ERROR, limit},
        {"expr {", "$a(", "", "}", SCRIPT_ERROR, limit},
        {"set a \"", "[list \"", "\"]", "\"", SCRIPT_ERROR, limit},
        {"expr {\"", "[list \"", "\"]", "\"}", SCRIPT_ERROR, limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.opener + "..." + c.closer + c.after);
        std::string nest;
        for (int i = 0; i < depth; ++i)
            nest += c.opener;
        nest += "incr n";
        for (int i = 0; i < depth; ++i)
            nest += c.closer;
        const std::string script = c.before + nest + c.after;
        for (const size_t stack_size : stack_sizes) {
            SCOPED_TRACE(stack_size);
            const unsigned long long copied = parse_braces_copied();
            EXPECT_EQ(eval_on_stack(interp, script, stack_size), c.code);
            EXPECT_STREQ(interp->result, c.result);
            EXPECT_LT(parse_braces_copied() - copied, 3 * script.size());
            EXPECT_EQ(interp->nesting_level, 0);
            EXPECT_EQ(Tcl_Eval(interp, "list [info exists n] after"), SCRIPT_OK);
            EXPECT_STREQ(interp->result, "0 after");
        }
    }

    // A script file read by "run", and a script in a variable whose braced words hold
    // backslash-newlines (which a copy turns into blanks, once for the levels below).
    for (const char* opener : {"eval {", "eval {\\\n    "}) {
        std::string nest;
        for (int i = 0; i < depth; ++i)
            nest += opener;
        nest += "incr n" + std::string(depth, '}');
        ASSERT_TRUE(spit(dir + "/deep.msl", nest));
        ASSERT_TRUE(var_set(interp, "deep", nest.c_str(), 0));
        const std::string scripts[] = {"catch {run " + dir + "/deep.msl} m; format %s $m",
                                       "catch $deep m; format %s $m"};
        for (const std::string& script : scripts) {
            SCOPED_TRACE(opener + script);
            for (const size_t stack_size : stack_sizes) {
                SCOPED_TRACE(stack_size);
                const unsigned long long copied = parse_braces_copied();
                EXPECT_EQ(eval_on_stack(interp, script, stack_size), SCRIPT_OK);
                EXPECT_STREQ(interp->result, limit);
                EXPECT_LT(parse_braces_copied() - copied, 3 * nest.size());
                EXPECT_EQ(interp->nesting_level, 0);
            }
        }
    }

    // A keyboard file runs in the program's interpreter, which shows a failure's message and
    // goes on.
    for (const char* closer : {")", ""}) {
        std::string nest = "set a(";
        for (int i = 0; i < depth; ++i)
            nest += "$a(";
        nest += "incr n";
        for (int i = 0; i <= depth; ++i)
            nest += closer;
        const std::string path = dir + "/deep.kbd";
        ASSERT_TRUE(spit(path, nest));
        for (const size_t stack_size : stack_sizes) {
            SCOPED_TRACE(std::string("keyboard file closed by \"") + closer + "\"");
            bridge.answers = {1};
            on_stack(stack_size, [&] { sys_open_keyboard_file(path.c_str()); });
            // The script reader names the file and line of the failure.
            EXPECT_EQ(bridge.messages, std::vector<std::string>{std::string(limit) +
                                                                "\n(file \"" + path +
                                                                "\" line 1)"});
            bridge.messages.clear();
            ScriptInterp* program = script_get_interp();
            EXPECT_EQ(program->nesting_level, 0);
            EXPECT_EQ(Tcl_Eval(program, "list [info exists n] after"), SCRIPT_OK);
            EXPECT_STREQ(program->result, "0 after");
        }
    }
}

// With the nesting limit out of reach, the room left on the stack ends a descent on each road
// that counts levels, whatever size the build's frames are: a thread with a small stack gets the
// nesting message instead of a crash, and the interpreter goes on.
TEST_F(DeepNestingTest, TheStackEndsADescentTheLimitWouldNot) {
    constexpr int depth = 100000;
    interp->nesting_limit = 4 * depth;
    const auto nest = [](const char* before, const char* opener, const char* closer,
                         const char* after) {
        std::string text = before;
        for (int i = 0; i < depth; ++i)
            text += opener;
        text += "incr n";
        for (int i = 0; i < depth; ++i)
            text += closer;
        return text + after;
    };
    const std::string scripts[] = {
        nest("", "list [", "]", ""),
        nest("set a \"", "[list \"", "\"]", "\""),
        nest("set a(", "$a(", ")", ")"),
        nest("expr {", "(", ")", "}"),
        nest("", "if {[", "]} {}", ""),
        "proc p {} {p}; p",
    };
    constexpr size_t small_stack = size_t{1} << 20;
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script.substr(0, 40));
        EXPECT_EQ(eval_on_stack(interp, script, small_stack), SCRIPT_ERROR);
        EXPECT_STREQ(interp->result, "too many nested calls to Tcl_Eval (infinite loop?)");
        EXPECT_EQ(interp->nesting_level, 0);
        EXPECT_EQ(eval_on_stack(interp, "list [info exists n] after", small_stack), SCRIPT_OK);
        EXPECT_STREQ(interp->result, "0 after");
    }
}

int stop_cmd(void*, ScriptInterp* interp, int, char**) {
    interp->stop_requested = 1;
    result_set(interp, "stopping", RESULT_STATIC);
    return SCRIPT_OK;
}

// Evaluates its argument as a nested script and reports the nesting level after it.
int nested_eval_cmd(void*, ScriptInterp* interp, int, char** argv) {
    int before = interp->nesting_level;
    int code = Tcl_Eval(interp, argv[1]);
    EXPECT_EQ(interp->nesting_level, before);
    return code;
}

TEST_F(ScriptEvalTest, AStopRaisedByACommandEndsEveryLevelWithCodeFive) {
    command_create(interp, "stop", &stop_cmd, nullptr, nullptr);
    command_create(interp, "nested", &nested_eval_cmd, nullptr, nullptr);
    // Nothing after the stop writes a "z".
    const char* scripts[] = {
        "append r a; stop; append r z",
        "proc p {} {global r; append r a; stop; append r z}\nproc q {} {p; append r z}\nq; append r z",
        "nested {append r a; nested {stop; append r z}; append r z}; append r z",
        "append r a [stop] b; append r z",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        interp->stop_requested = 0;
        ASSERT_EQ(eval("r = {}"), SCRIPT_OK);
        EXPECT_EQ(eval(script), SCRIPT_STOPPED);
        EXPECT_EQ(result(), "");
        EXPECT_EQ(interp->nesting_level, 0);
        EXPECT_EQ(global("r").find('z'), std::string::npos) << global("r");
        EXPECT_EQ(global("r")[0], 'a');
    }
}

TEST_F(ScriptEvalTest, EdgeCasesOfEvaluation) {
    // A keyword line has its ":" within 80 characters; one longer than that is ignored.
    const std::string keyword_at_limit = "append r " + std::string(71, 'k') + ":";
    const std::string past_limit = "append r " + std::string(72, 'k') + ":";
    const std::string past_limit_value = std::string(72, 'k') + ":";
    const struct {
        const char* script;
        int code;
        const char* result;
    } cases[] = {
        {"goto down\nappend r no\n    $down:\nappend r yes", SCRIPT_OK, "yes"},
        {"goto Down\n$down:\nappend r yes", SCRIPT_ERROR, "invalid goto label: \"Down\""},
        {"goto nowhere", SCRIPT_ERROR, "invalid goto label: \"nowhere\""},
        {"goto a b", SCRIPT_ERROR, "invalid command name: \"goto\""},
        {"GOTO: DOWN\nappend r no\n$down:\nappend r yes", SCRIPT_OK, "yes"},
        {"goto: a b", SCRIPT_ERROR, "invalid goto label: \"a\""},
        {"n = 0\n$top:\nappend n 1\nWait For: x\nGoto: top2\n$top2:\nappend n 2", SCRIPT_OK,
         "012"},
        {"proc x {args} {append r called}\nx = 5", SCRIPT_OK, "5"},
        {"proc x {args} {append r called}\nx = 5 6", SCRIPT_OK, "called"},
        {"# a comment \\\nappend r no\nappend r yes", SCRIPT_OK, "yes"},
        {"append r a #b", SCRIPT_OK, "a#b"},
        {"Transfer Mode: binary", SCRIPT_OK, "Invalid command"},
        {"send user: hello\nappend r after", SCRIPT_OK, "after"},
        {"x = [goto: nowhere\n]", SCRIPT_ERROR, "invalid goto label: \"nowhere\""},
        // Jumps inside a body reach its braced words out of the order of the text.
        {"r = {}\neval {goto b\n$a:\nappend r [eval {list {x {y}}}]\ngoto c\n$b:\n"
         "append r [eval {list {p {q}}}]\ngoto a\n$c:\nappend r !}",
         SCRIPT_OK, "{p {q}}{x {y}}!"},
        // Which lines are keyword or label lines.
        {"append r ab:", SCRIPT_OK, "Invalid command"},
        {"append r a b c:", SCRIPT_OK, "abc:"},
        {"append r a1:", SCRIPT_OK, "a1:"},
        {"append r a $b:", SCRIPT_ERROR, "can't read \"b\": no such variable"},
        {"$a1:\nappend r x", SCRIPT_OK, "x"},
        {"$1a:\nappend r x", SCRIPT_OK, "x"},
        {"$1:\nappend r x", SCRIPT_ERROR, "can't read \"1\": no such variable"},
        {keyword_at_limit.c_str(), SCRIPT_OK, ""},
        {past_limit.c_str(), SCRIPT_OK, past_limit_value.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(fresh, c.script), c.code);
        EXPECT_STREQ(fresh->result, c.result);
        interp_delete(fresh);
    }
}

TEST_F(ScriptEvalTest, ALegacyLoopRunsUntilStopped) {
    // The jump counts as a command; a stop seen right after a legacy line ends the script
    // quietly.
    interp->command_limit = 200;
    EXPECT_EQ(eval("$top:\nappend n x\nBaud Rate: 9600\nGOTO: TOP"), SCRIPT_OK);
    EXPECT_EQ(interp->stop_requested, 1);
    EXPECT_EQ(global("n").size(), 100u);
    interp->stop_requested = 0;
    interp->cmd_count = 0;
    EXPECT_EQ(eval("$top:\nappend n x\ngoto top"), SCRIPT_STOPPED);
}

TEST_F(ScriptEvalTest, ErrorTrailOfThreeLevelsCutsLongCommands) {
    std::string a(160, 'a');
    std::string b(160, 'b');
    std::string c(160, 'c');
    ASSERT_EQ(eval("proc inner {args} {unset nosuch" + c + "}\nproc middle {args} {inner " + b +
                   "}"),
              SCRIPT_OK);
    ASSERT_EQ(eval("append r 1\nmiddle " + a), SCRIPT_ERROR);
    std::string unset_text = "unset nosuch" + c;
    std::string expected = "can't unset \"nosuch" + c + "\": no such variable" +
                           "\n    while executing\n\"" + unset_text.substr(0, 150) + " ...\"" +
                           "\n    (procedure \"inner\" line 1)" +
                           "\n    invoked from within\n\"" + ("inner " + b).substr(0, 150) +
                           " ...\"" + "\n    (procedure \"middle\" line 1)" +
                           "\n    invoked from within\n\"" + ("middle " + a).substr(0, 150) +
                           " ...\"";
    EXPECT_EQ(global("errorInfo"), expected);
    EXPECT_EQ(global("errorCode"), "NONE");
    EXPECT_EQ(interp->error_line, 2);
}

int code_cmd(void*, ScriptInterp*, int, char** argv) { return std::atoi(argv[1]); }

TEST_F(ScriptEvalTest, CodesReachingTheOutermostLevel) {
    command_create(interp, "code", &code_cmd, nullptr, nullptr);
    const struct {
        const char* script;
        int code;
        const char* result;
    } cases[] = {
        {"code 2", SCRIPT_OK, ""},
        {"code 3", SCRIPT_ERROR, "invoked \"break\" outside of a loop"},
        {"code 4", SCRIPT_ERROR, "invoked \"continue\" outside of a loop"},
        {"code 7", SCRIPT_ERROR, "command returned bad code: 7"},
        {"code -1", SCRIPT_ERROR, "command returned bad code: -1"},
        {"proc p {} {code 3}; p", SCRIPT_ERROR, "invoked \"break\" outside of a loop"},
        {"proc p {} {code 2; append r no}; p", SCRIPT_OK, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(eval(c.script), c.code);
        EXPECT_EQ(result(), c.result);
    }
}

bool watched_deleted = false;
void mark_deleted(void*) { watched_deleted = true; }
int delete_interp_cmd(void*, ScriptInterp* interp, int, char**) {
    interp_delete(interp);
    EXPECT_FALSE(watched_deleted);
    return SCRIPT_OK;
}

TEST_F(ScriptEvalTest, AnInterpreterDeletedInsideACommandIsFreedWhenTheOutermostEvalReturns) {
    watched_deleted = false;
    command_create(interp, "watched", &code_cmd, nullptr, &mark_deleted);
    command_create(interp, "delete-me", &delete_interp_cmd, nullptr, nullptr);
    ASSERT_EQ(eval("proc p {} {delete-me; append x 1; lappend y [append z 2]}"), SCRIPT_OK);
    EXPECT_EQ(eval("p; append after 3"), SCRIPT_OK);
    EXPECT_TRUE(watched_deleted);
    interp = nullptr;  // freed by the evaluation
}

}  // namespace

namespace {

std::string chained;
int chain_code = 0;
int record_chain(ScriptInterp*, int argc, char** argv) {
    chained.clear();
    for (int i = 0; i < argc; ++i)
        chained += std::string(i ? " " : "") + argv[i];
    return chain_code;
}

TEST_F(ScriptEvalTest, AChainLineRunsTheFileAndEndsTheScript) {
    hook::script_eval_file.override_with(&record_chain);
    chain_code = SCRIPT_OK;
    EXPECT_EQ(eval("append r a\nChain: Next.msl\nappend r b"), SCRIPT_OK);
    EXPECT_EQ(chained, "run Next.msl") << "the file name keeps its case";
    EXPECT_EQ(global("r"), "a");
    // Inside a procedure the stop it leaves behind ends the enclosing levels too.
    interp->stop_requested = 0;
    EXPECT_EQ(eval("proc p {} {chain: other\nappend r c}\np; append r d"), SCRIPT_STOPPED);
    EXPECT_EQ(chained, "run other");
    EXPECT_EQ(global("r"), "a");
    // A chain line without a single word is ignored.
    interp->stop_requested = 0;
    chained.clear();
    EXPECT_EQ(eval("chain: a b\nappend r e"), SCRIPT_OK);
    EXPECT_EQ(chained, "");
    EXPECT_EQ(global("r"), "ae");
}

TEST_F(ScriptEvalTest, ACaseLineReadsItsVariableAndGoesOn) {
    EXPECT_EQ(eval("case: $nosuch\nappend r a"), SCRIPT_OK);
    EXPECT_EQ(result(), "a");
    EXPECT_EQ(eval("v = 1\ncase: $V\ncase: $v\nappend r b"), SCRIPT_OK);
    EXPECT_EQ(result(), "ab");
}

}  // namespace
