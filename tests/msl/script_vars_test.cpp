#include <gtest/gtest.h>

#include <string>

#include "msl/script_lists.h"
#include "script_fixture.h"

namespace {

using ScriptVarsTest = ScriptTest;

char* rewrite_trace(void*, ScriptInterp* interp, const char* name, const char* element, int) {
    var_set2(interp, name, element, "rewritten", 0);
    return nullptr;
}

char* refuse_trace(void*, ScriptInterp*, const char*, const char*, int) {
    return const_cast<char*>("refused");
}

int unset_calls = 0;
char* count_unsets(void*, ScriptInterp*, const char*, const char*, int flags) {
    if (flags & VAR_TRACE_UNSETS)
        ++unset_calls;
    return const_cast<char*>("ignored");
}

// "trace-unsets name": counts the unsets of a variable of the current frame.
int trace_unsets_cmd(void*, ScriptInterp* interp, int, char** argv) {
    return var_trace_add(interp, argv[1], VAR_TRACE_UNSETS, &count_unsets, nullptr);
}

TEST_F(ScriptVarsTest, Traces) {
    // A write trace that writes its own variable does not run again.
    ASSERT_EQ(var_trace_add(interp, "w", VAR_TRACE_WRITES, &rewrite_trace, nullptr), 0);
    ASSERT_EQ(eval("w = original"), SCRIPT_OK);
    EXPECT_EQ(result(), "rewritten");
    // A read trace that answers a reason fails the read.
    var_trace_add(interp, "r", VAR_TRACE_READS, &refuse_trace, nullptr);
    ASSERT_EQ(eval("r = 1"), SCRIPT_OK);
    EXPECT_EQ(eval("x = $r"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "can't read \"r\": refused");
    // An unset trace's reason does not stop the unset, and the trace runs once.
    unset_calls = 0;
    var_trace_add(interp, "u", VAR_TRACE_UNSETS, &count_unsets, nullptr);
    ASSERT_EQ(eval("u = 1; unset u"), SCRIPT_OK);
    EXPECT_EQ(unset_calls, 1);
    EXPECT_EQ(global("u"), "<unset>");
    // Deleting a procedure's frame runs the unset traces of its locals.
    unset_calls = 0;
    command_create(interp, "trace-unsets", &trace_unsets_cmd, nullptr, nullptr);
    ASSERT_EQ(eval("proc p {} {a = 1; b(1) = 2; trace-unsets a; trace-unsets b}; p"), SCRIPT_OK);
    EXPECT_EQ(unset_calls, 2);
    // Removing a trace.
    var_trace_remove(interp, "r", VAR_TRACE_READS, &refuse_trace, nullptr);
    ASSERT_EQ(eval("x = $r"), SCRIPT_OK);
}

// The "fire once" pattern: a trace's command unsets its variable or deletes its own trace,
// on writes, reads, elements and whole arrays, with and without an error after it. The
// variable ends as the command left it, the trace is gone, and the error (if any) is reported.
TEST_F(ScriptVarsTest, TracesThatUnsetOrDeleteThemselves) {
    const struct {
        const char* script;
        int code;
        const char* result;
        const char* state;  // [list [info exists x] [trace vinfo x]] afterwards
    } cases[] = {
        {"trace variable x w {unset x ;#}; x = 1", SCRIPT_OK, "", "0 {}"},
        {"trace variable x w {unset x; error boom ;#}; x = 1", SCRIPT_ERROR,
         "can't set \"x\": boom", "0 {}"},
        {"proc once {n e o} {uplevel 1 [list trace vdelete $n w once]}; "
         "trace variable x w once; x = 1",
         SCRIPT_OK, "1", "1 {}"},
        {"proc once {n e o} {uplevel 1 [list trace vdelete $n w once]; error bad}; "
         "trace variable x w once; x = 1",
         SCRIPT_ERROR, "can't set \"x\": bad", "1 {}"},
        {"x = 5; trace variable x r {unset x ;#}; y = $x", SCRIPT_ERROR,
         "can't read \"x\": no such variable", "0 {}"},
        {"x = 5; trace variable x r {unset x; error no ;#}; y = $x", SCRIPT_ERROR,
         "can't read \"x\": no", "0 {}"},
        {"proc once {n e o} {uplevel 1 [list trace vdelete $n r once]}; x = 5; "
         "trace variable x r once; y = $x",
         SCRIPT_OK, "5", "1 {}"},
        {"x(1) = 1; trace variable x(1) w {unset x ;#}; x(1) = 2", SCRIPT_OK, "", "0 {}"},
        {"x(1) = 1; trace variable x(1) w {unset x(1); error e ;#}; x(1) = 2", SCRIPT_ERROR,
         "can't set \"x(1)\": e", "1 {}"},
        {"x(1) = 1; trace variable x(1) r {unset x ;#}; y = $x(1)", SCRIPT_ERROR,
         "can't read \"x(1)\": no such variable", "0 {}"},
        {"x(1) = 1; trace variable x w {unset x ;#}; x(2) = 2", SCRIPT_OK, "", "0 {}"},
        {"x(1) = 1; trace variable x w {unset x; error e ;#}; x(2) = 2", SCRIPT_ERROR,
         "can't set \"x(2)\": e", "0 {}"},
        {"x(1) = 1; trace variable x r {unset x ;#}; y = $x(1)", SCRIPT_ERROR,
         "can't read \"x(1)\": no such variable", "0 {}"},
        {"x = 1; trace variable x u {unset x ;#}; unset x", SCRIPT_OK, "", "0 {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(fresh, c.script), c.code) << fresh->result;
        EXPECT_STREQ(fresh->result, c.result);
        ASSERT_EQ(Tcl_Eval(fresh, "list [info exists x] [trace vinfo x]"), SCRIPT_OK);
        EXPECT_STREQ(fresh->result, c.state);
        // The interpreter goes on: the variable can be set again, with no trace left.
        EXPECT_EQ(Tcl_Eval(fresh, "catch {unset x}; x = 2"), SCRIPT_OK) << fresh->result;
        interp_delete(fresh);
    }
}

// append and lappend answer the variable's value itself; a value freed while it is still the
// result (a procedure's local, a variable that is unset or grows) stays readable.
TEST_F(ScriptVarsTest, AppendResultOutlivesItsVariable) {
    const std::string long_text(300, 'q');
    const std::string cases[][2] = {
        {"proc p {} {lappend l a b; lappend l c}; p", "a b c"},
        {"proc p {} {append v " + long_text + "}; x = [p]", long_text},
        {"proc p {} {upvar 1 g h; append h " + long_text + "}; p", long_text},
        {"proc p {} {append v " + long_text + "}; p; p", long_text},
        {"lappend l {a b} c; lappend l {}", "{a b} c {}"},
        {"v = 1; trace variable v w {unset v ;#}; append v " + long_text, ""},
        {"trace variable v w {append v " + long_text + " ;#}; append v x", "x" + long_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(fresh, c[0].c_str()), SCRIPT_OK) << fresh->result;
        EXPECT_EQ(std::string(fresh->result), c[1]);
        interp_delete(fresh);
    }
}

// A value that would outgrow what a variable holds fails the command with a message; the
// variable keeps its value and the interpreter goes on. (A lower limit stands in for 2 GiB.)
TEST_F(ScriptVarsTest, ValueTooLargeIsAnError) {
    interp->value_limit = 4096;
    const char* message = "can't set \"s\": value would be longer than 4096 bytes";
    EXPECT_EQ(eval("s = x; while 1 {append s $s}"), SCRIPT_ERROR);
    EXPECT_EQ(result(), message);
    EXPECT_EQ(global("s").size(), 4096u);
    EXPECT_EQ(eval("s = x; while 1 {lappend s $s}"), SCRIPT_ERROR);
    EXPECT_EQ(result(), message);
    EXPECT_LE(global("s").size(), 4096u);
    EXPECT_EQ(eval("a = [format %3000s x]; s = $a$a"), SCRIPT_ERROR);
    EXPECT_EQ(result(), message);
    // errorInfo that doubles in a loop of caught errors stops growing; nothing fails.
    EXPECT_EQ(eval("i = 0; while {$i < 20} {catch {error $errorInfo$errorInfo}; incr i}; x = ok"),
              SCRIPT_OK)
        << result();
    EXPECT_LE(global("errorInfo").size(), 4096u);
    EXPECT_EQ(eval("append t abc"), SCRIPT_OK);
    EXPECT_EQ(result(), "abc");
}

TEST_F(ScriptVarsTest, ErrorsOfVariableOperations) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"a(1) = 1; a = 2", "can't set \"a\": variable is array"},
        {"s = 1; s(1) = 2", "can't set \"s(1)\": variable isn't array"},
        {"a(1) = 1; upvar 0 a(1) e; unset a; e = 2",
         "can't set \"e\": upvar refers to element in deleted array"},
        {"a(1) = 1; upvar 0 a(1) e; unset a; trace variable e w {#}",
         "can't trace \"e\": upvar refers to element in deleted array"},
        {"s = 1; trace variable s(1) w {#}", "can't trace \"s(1)\": variable isn't array"},
        {"unset nosuch", "can't unset \"nosuch\": no such variable"},
        {"a(1) = 1; unset a(2)", "can't unset \"a(2)\": no such element in array"},
        {"x = 1; proc p {} {x = 2; global x}; p", "variable \"x\" already exists"},
        {"upvar 0 x x", "can't upvar from variable to itself"},
        {"upvar x y", "bad level \"x\""},
        {"upvar #-1 x y", "bad level \"#-1\""},
        {"upvar 1x x y", "expected integer but got \"1x\""},
        {"upvar x", "wrong # args: should be \"upvar ?level? otherVar localVar ?otherVar "
                    "localVar ...?\""},
        {"proc p {} {upvar 1 x y z}; p",
         "wrong # args: should be \"upvar ?level? otherVar localVar ?otherVar localVar ...?\""},
        {"uplevel", "wrong # args: should be \"uplevel ?level? command ?arg ...?\""},
        {"proc p {} {uplevel 1}; p",
         "wrong # args: should be \"uplevel ?level? command ?arg ...?\""},
        {"global", "wrong # args: should be \"global varName ?varName ...?\""},
        {"unset", "wrong # args: should be \"unset varName ?varName ...?\""},
        {"lappend l", "wrong # args: should be \"lappend varName value ?value ...?\""},
        {"array names", "wrong # args: should be \"array option arrayName ?arg ...?\""},
        {"a(1) = 1; array bogus a",
         "bad option \"bogus\": should be anymore, donesearch, names, nextelement, size, or "
         "startsearch"},
        {"a(1) = 1; array n a", "bad option \"n\": should be anymore, donesearch, names, "
                                "nextelement, size, or startsearch"},
        {"a(1) = 1; array size a x", "wrong # args: should be \"array size arrayName\""},
        {"a(1) = 1; array anymore a", "wrong # args: should be \"array anymore arrayName searchId\""},
        {"a(1) = 1; array anymore a t-1-a", "illegal search identifier \"t-1-a\""},
        {"a(1) = 1; array anymore a s-1-b", "search identifier \"s-1-b\" isn't for variable \"a\""},
        {"a(1) = 1; array anymore a s-9-a", "couldn't find search \"s-9-a\""},
        {"a(1) = 1; s = [array startsearch a]; a(2) = 2; array next a $s",
         "couldn't find search \"s-1-a\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(fresh, c.script), SCRIPT_ERROR);
        EXPECT_STREQ(fresh->result, c.message);
        interp_delete(fresh);
    }
}

TEST_F(ScriptVarsTest, ArraysAndLinks) {
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"a(1) = x; a(2) = y; unset a(1) a(2); array size a", "0"},
        {"a(1) = x; a(2) = y; unset a(1); s = [array st a]; array ne a $s", "2"},
        {"a(1) = x; s = [array startsearch a]; t = [array startsearch a]; x = $t", "s-2-a"},
        {"x = 1; upvar 0 x y; upvar 0 x y; append y 2", "12"},
        {"x = 1; z = 5; upvar 0 x y; upvar 0 z y; append y 6", "56"},
        {"proc p {} {uplevel #0 {g = 1}}; p; append g 2", "12"},
        {"uplevel #0 {g = 1}", "1"},
        {"proc p {} {q}; proc q {} {upvar 2 v w; append w !}; v = hi; p", "hi!"},
        {"proc p {} {upvar 1 a(k) e; e = 3}; p; x = $a(k)", "3"},
        {"proc p {} {proc p {} {append r new}; append r old}; p", "old"},
        // Links to variables that were never set, in a frame and in the global table, go
        // with their tables.
        {"proc p {} {upvar 0 u v; upvar 0 w x; append v 1}; p", "1"},
        {"upvar 0 nosuch y; upvar 0 nosuch2 z; x = ok", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(fresh, c.script), SCRIPT_OK) << fresh->result;
        EXPECT_STREQ(fresh->result, c.result);
        interp_delete(fresh);
    }
}

TEST_F(ScriptVarsTest, PrecisionFollowsTclPrecision) {
    char text[PRINT_DOUBLE_SPACE];
    print_double(interp, 1.0 / 3.0, text);
    EXPECT_STREQ(text, "0.333333333333");
    print_double(interp, 3.0, text);
    EXPECT_STREQ(text, "3.0");
    print_double(interp, 1e20, text);
    EXPECT_STREQ(text, "1e+20");
    ASSERT_EQ(eval("tcl_precision = 3"), SCRIPT_OK);
    print_double(interp, 1.0 / 3.0, text);
    EXPECT_STREQ(text, "0.333");
    EXPECT_EQ(eval("tcl_precision = 18"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "can't set \"tcl_precision\": improper value for precision");
    EXPECT_EQ(global("tcl_precision"), "3");
    EXPECT_EQ(eval("tcl_precision = 5x"), SCRIPT_ERROR);
    ASSERT_EQ(eval("unset tcl_precision"), SCRIPT_OK);
    print_double(interp, 1.0 / 3.0, text);
    EXPECT_STREQ(text, "0.333333333333");
    // The trace is in place again after the unset.
    ASSERT_EQ(eval("tcl_precision = 2"), SCRIPT_OK);
    print_double(interp, 2.0 / 3.0, text);
    EXPECT_STREQ(text, "0.67");
}

}  // namespace
