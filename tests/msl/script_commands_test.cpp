#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "display/wait_loops.h"
#include "msl/script_commands.h"
#include "script_fixture.h"

namespace {

using ScriptCommandsTest = ScriptTest;

TEST_F(ScriptCommandsTest, ListAndControlOutcomes) {
    expect_outcomes({
        {"x = {  }; incr x", 0, "1"},
        {"x = -; incr x", 0, "1"},
        {"x = 0x10; incr x", 0, "17"},
        {"x = 012; incr x", 0, "11"},
        {"x = 2147483647; incr x 2; list $x", 0, "-2147483647"},
        {"x = 1; incr x 1.5", 1, "expected integer but got \"1.5\""},
        {"incr nosuch", 1, "can't read \"nosuch\": no such variable"},
        {"incr", 1, "wrong # args: should be \"incr varName ?increment?\""},
        {"if ox {list a}", 1, "expected boolean value but got \"ox\""},
        {"if Y {list a}", 0, "a"},
        {"if tRuE {list a}", 0, "a"},
        {"if of {list a}", 0, ""},
        {"if 0 {list a} {list b}", 0, "b"},
        {"if 0 {list a}", 0, ""},
        {"if 1 then", 1, "wrong # args: no script following \"then\" argument"},
        {"if", 1, "wrong # args: no expression after \"if\" argument"},
        {"if 0 {list a} elseif", 1, "wrong # args: no expression after \"elseif\" argument"},
        {"if 0 {list a} else", 1, "wrong # args: no script following \"else\" argument"},
        {"if 0 a elseif 1 then {list c} else {list d}", 0, "c"},
        {"lindex {a b d} -1", 0, ""},
        {"lindex {a b d} 5", 0, ""},
        {"lindex {a {b d} e} 1", 0, "b d"},
        {"lindex {a b\\ c} 1", 0, "b c"},
        {"lindex \"a {b c\" 1", 1, "unmatched open brace in list"},
        {"llength {a b }", 0, "2"},
        {"llength {a {} b}", 0, "3"},
        {"llength {}", 0, "0"},
        {"lrange {a b d e} 1 e", 0, "b d e"},
        {"lrange {a b d} 2 1", 0, ""},
        {"lrange {a b d} 1 x", 1, "expected integer or \"end\" but got \"x\""},
        {"lrange {a {b c}  d} 0 1", 0, "a {b c}"},
        {"lreplace {a b d} 1 1", 0, "a d"},
        {"lreplace {a b d} 0 end x", 0, "x"},
        {"lreplace {a {b} d} 1 1 {x y}", 0, "a {x y} d"},
        {"lreplace {} 0 0 x", 1, "list doesn't contain element 0"},
        {"lreplace {a b} 2 1", 1, "first index must not be greater than second"},
        {"lreplace {a b} 5 5", 1, "list doesn't contain element 5"},
        {"lreplace {a b} 0 x", 1, "bad index \"x\": must be integer or \"end\""},
        {"linsert {a b} 0 x", 0, "x a b"},
        {"linsert {a b} 9 x y", 0, "a b x y"},
        {"linsert {a {b c} d} 2 x", 0, "a {b c} x d"},
        {"lsearch {a b d} b", 0, "1"},
        {"lsearch -exact {a* b} a*", 0, "0"},
        {"lsearch -glob {xa yb} y*", 0, "1"},
        {"lsearch {{x y} z} {x y}", 0, "0"},
        {"lsearch {\"p q\" r} r", 0, "1"},
        {"lsearch -exact {a\\ b c} {a b}", 0, "0"},
        {"lsearch -ex {a} a", 1, "bad search mode \"-ex\": must be -exact, -glob, or -regexp"},
        {"lsearch -regexp {a b} b", 0, "1"},
        {"lsearch -regexp {ab cd} {^c.$}", 0, "1"},
        {"lsearch -regexp {ab cd} {a**}", 1,
         "couldn't compile regular expression pattern: nested *?+"},
        {"lsort -int {10 9 100}", 0, "9 10 100"},
        {"lsort {10 9 100}", 0, "10 100 9"},
        {"lsort -i {b a}", 1,
         "bad switch \"-i\": must be -ascii, -integer, -real, -increasing -decreasing, or "
         "-command"},
        {"lsort -command cmp", 1, "\"-command\" must be followed by comparison command"},
        {"lsort -real -decr {1 2.5 -3}", 0, "2.5 1 -3"},
        {"list", 1, "wrong # args: should be \"list arg ?arg ...?\""},
        {"join {a {b c} d} /", 0, "a/b c/d"},
        {"info c", 1,
         "bad option \"c\": should be args, body, cmdcount, commands, complete, default, "
         "exists, globals, level, library, locals, patchlevel, procs, script, tclversion, or "
         "vars"},
        {"info com", 1,
         "bad option \"com\": should be args, body, cmdcount, commands, complete, default, "
         "exists, globals, level, library, locals, patchlevel, procs, script, tclversion, or "
         "vars"},
        {"lsort [info comm l*]", 0,
         "lappend lindex linsert list llength lock-columns lrange lreplace lsearch lsort"},
        {"info args nosuch", 1, "\"nosuch\" isn't a procedure"},
        {"proc p {a} {}; info default p b v", 1, "procedure \"p\" doesn't have an argument \"b\""},
        {"info level 1", 1, "bad level \"1\""},
        {"proc p {} {info level -1}; proc q {x} {p}; q 5", 0, "q 5"},
        {"proc p {} {l = 1; upvar g h; info locals}; p", 0, "l"},
        {"info patchlevel", 0, "102"},
        {"info tclversion", 0, "7.0"},
        {"proc p {} {}; proc q {} {}; lsort [info procs]", 0, "p q"},
        {"info level 0 0", 1, "wrong # args: should be \"info level [number]\""},
    });
}

TEST_F(ScriptCommandsTest, CommandCountsEveryCommand) {
    EXPECT_EQ(eval("info cm"), 0);
    std::string before = result();
    EXPECT_EQ(eval("list a; list b; info cmdcount"), 0);
    EXPECT_EQ(std::stoi(result()), std::stoi(before) + 3);
}

TEST_F(ScriptCommandsTest, StringSplitSwitchScanRenameReturnTraceOutcomes) {
    expect_outcomes({
        {"string compare a b", 0, "-1"},
        {"string compare b a", 0, "1"},
        {"string first {} abc", 0, "-1"},
        {"string last a banana", 0, "5"},
        {"string index abc 3", 0, ""},
        {"string range abcdef 2 en", 0, "cdef"},
        {"string range abc -5 99", 0, "abc"},
        {"string r abc 0 1", 0, "ab"},
        {"string re abc", 0, "cba"},
        {"string tri abc", 1,
         "bad option \"tri\": should be compare, first, index, last, length, match, range, "
         "tolower, toupper, trim, trimleft, or trimright"},
        {"string trimleft xxaxx x", 0, "axx"},
        {"string trim {  a  }", 0, "a"},
        {"string trim aaa a", 0, ""},
        {"string range abc 1 x", 1, "expected integer or \"end\" but got \"x\""},
        {"string match {a[b-d]?} ace", 0, "1"},
        {"string tolower \"A\\xc9Z\"", 0, "a\xc9z"},
        {"string trim", 1, "wrong # args: should be \"string option arg ?arg ...?\""},
        {"string trimleft a b c", 1, "wrong # args: should be \"string trimleft string ?chars?\""},
        {"string length", 1, "wrong # args: should be \"string option arg ?arg ...?\""},
        {"string index abc", 1, "wrong # args: should be \"string index string charIndex\""},
        {"split a,b,,d, ,", 0, "a b {} d {}"},
        {"split xyz {}", 0, "x y z"},
        {"split {}", 0, ""},
        {"n = 0; m = 0; switch a {a {incr n} default {incr m}}; list $n $m", 0, "1 0"},
        {"switch a* {a* {list x}}", 0, "x"},
        {"switch -glob ab {a* {list x}}", 0, "x"},
        {"switch b a - b - d {list x}", 0, "x"},
        {"switch z a x b", 1, "extra switch pattern with no body"},
        {"switch a a -", 1, "no body specified for pattern \"a\""},
        {"switch -regexp a a {list x}", 0, "x"},
        {"switch -regexp abc {^b {list 1} b {list 2}}", 0, "2"},
        {"switch -regexp abc {(x {list 1}}", 1,
         "couldn't compile regular expression pattern: unmatched ()"},
        {"switch -fast a a x", 1, "bad option \"-fast\": should be -exact, -glob, -regexp, or --"},
        {"switch a {}", 0, ""},
        {"switch a", 1,
         "wrong # args: should be \"switch ?switches? string pattern body ... ?default body?\""},
        {"list [scan {12 ab 3.5} {%d %s %f} i s f] $i $s $f", 0, "3 12 ab 3.5"},
        {"i = keep; list [scan {} %d i] $i", 0, "-1 keep"},
        {"scan 12 {%5c} ch", 1, "field width may not be specified in %c conversion"},
        {"list [scan A %c ch] $ch", 0, "1 65"},
        {"list [scan {7 x} {%d %d} a b] $a [info exists b]", 0, "1 7 0"},
        {"list [scan 4000000000 %u u] $u", 0, "1 4000000000"},
        {"scan {ab]cd} {%[]ab]} t; string range $t 0 end", 0, "ab]"},
        {"scan 1 %d", 1, "different numbers of variable names and field specifiers"},
        {"scan 1 %q v", 1, "bad scan conversion character \"q\""},
        {"scan 1 %n v", 1, "bad scan conversion character \"n\""},
        {"scan 1 {%[a} v", 1, "unmatched [ in format string"},
        {"rename foo {}", 1, "can't delete \"foo\": command doesn't exist"},
        {"rename foo bar", 1, "can't rename \"foo\":  command doesn't exist"},
        {"proc a {} {}; rename a list", 1, "can't rename to \"list\": command already exists"},
        {"proc a {} {list A}; rename a b; list [b] [iscommand a]", 0, "A 0"},
        {"rename list l; l a b", 0, "a b"},
        {"rename list l; list", 1, "invalid command name: \"list\""},
        {"return -code 2x", 1,
         "bad completion code \"2x\": must be ok, error, return, break, continue, or an "
         "integer"},
        {"return -level 1", 1, "bad option \"-level: must be -code, -errorcode, or -errorinfo"},
        {"return -code", 0, "-code"},
        {"proc p {} {return -code 3}; catch p", 0, "3"},
        {"proc p {} {return -code continue}; catch p", 0, "4"},
        {"proc p {} {return -code 7 x}; catch p", 0, "7"},
        {"trace variable v x cmd", 1, "bad operations \"x\": should be one or more of rwu"},
        {"trace variable v {} cmd", 1, "bad operations \"\": should be one or more of rwu"},
        {"trace variable v wr cmd; trace vinfo v", 0, "{rw cmd}"},
        {"trace variable v u a; trace variable v w b; trace vinfo v", 0, "{w b} {u a}"},
        {"trace variable v r a; trace vdelete v r a; trace vinfo v", 0, ""},
        {"trace", 1, "too few args: should be \"trace option [arg arg ...]\""},
        {"trace a v r x", 1, "bad option \"a\": should be variable, vdelete, or vinfo"},
        {"trace v v r x", 1, "bad option \"v\": should be variable, vdelete, or vinfo"},
        {"proc t {args} {error no}; trace variable v w t; v = 1", 1,
         "can't set \"v\": no"},
        {"proc t {n e o} {global seen; seen = $n.$e.$o}; trace variable a(k) w t; a(k) = 1; list $seen",
         0, "a.k.w"},
    });
}

TEST_F(ScriptCommandsTest, ControlEvaluationAndFormatOutcomes) {
    expect_outcomes({
        {"case abc in {a* {list x} default {list y}}", 0, "x"},
        {"case zzz {a* {list x} default {list y}}", 0, "y"},
        {"case default {a* {list x} default {list y}}", 0, "y"},
        {"case b {a b} {list ab} c {list c}", 0, "ab"},
        {"case q x", 1, "extra case pattern with no body"},
        {"case q a x b", 1, "extra case pattern with no body"},
        {"case q in {}", 0, ""},
        {"list [catch {error oops} m] $m", 0, "1 oops"},
        {"catch {break}", 0, "3"},
        {"catch {list ok} v; list $v", 0, "ok"},
        {"a(x) = 1; catch {list ok} a", 1, "couldn't save command result in variable"},
        {"concat { a } {} {b c}", 0, "a b c"},
        {"catch {error msg info} m; list $m $errorInfo", 0, "msg info"},
        {"eval list a {b c}", 0, "a b c"},
        {"r = {}; for {i = 0} {$i < 5} {incr i} {if {$i == 1} continue; lappend r $i}; list $r",
         0, "{0 2 3 4}"},
        {"i = 0; for {} {1} {incr i; if {$i > 3} break} {}; list $i", 0, "4"},
        {"for {} {[error t]} {} {}", 1, "t"},
        {"foreach x {a b c} {if {$x == \"b\"} break}; list $x", 0, "b"},
        {"foreach {x y} {1 2} {}; list ${x y}", 0, "2"},
        {"a(x) = 1; foreach a {1} {}", 1, "couldn't set loop variable"},
        {"foreach x \"a {b c\" {}", 1, "unmatched open brace in list"},
        {"proc p {} {foreach x {1 2} {return $x}}; p", 0, "1"},
        {"while {0} {}", 0, ""},
        {"break x", 1, "wrong # args: should be \"break\""},
        {"continue x", 1, "wrong # args: should be \"continue\""},
        {"format %5.2f 3.14159", 0, " 3.14"},
        {"format {%2$s %1$s} a b", 0, "b a"},
        {"format {%s %1$s} a", 1, "cannot mix \"%\" and \"%n$\" conversion specifiers"},
        {"format {%1$s %s} a", 1, "cannot mix \"%\" and \"%n$\" conversion specifiers"},
        {"format %d x", 1, "expected integer but got \"x\""},
        {"format %f x", 1, "expected floating-point number but got \"x\""},
        {"format {%0$s} a", 1, "\"%n$\" argument index out of range"},
        {"format {%2$s} a", 1, "\"%n$\" argument index out of range"},
        {"format {%d %d} 1", 1, "not enough arguments for all format specifiers"},
        {"format %5", 1, "format string ended in middle of field specifier"},
        {"format %-", 1, "format string ended in middle of field specifier"},
        {"format %y 1", 1, "bad field specifier \"y\""},
        {"format %*d x 1", 1, "expected integer but got \"x\""},
        {"format %hd 65537", 0, "1"},
        {"format %ld|%i 5 6", 0, "5|6"},
        {"format %u -1", 0, "4294967295"},
        {"format %c 256", 0, std::string(1, '\0').c_str()},
    });
}

// Every command that matches glob patterns answers at once with long runs of stars.
TEST_F(ScriptCommandsTest, GlobUsersAnswerAtOnceWithLongRunsOfStars) {
    ASSERT_TRUE(var_set(interp, "a40", std::string(40, 'a').c_str(), 0));
    ASSERT_TRUE(var_set(interp, "stars50", std::string(50, '*').c_str(), 0));
    ASSERT_TRUE(var_set(interp, "stars300k", std::string(300000, '*').c_str(), 0));
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"string match ${stars300k}c abc", "1"},
        {"string match ${stars50}b $a40", "0"},
        {"lsearch -glob [list x $a40] ${stars50}b", "-1"},
        {"lsearch -glob {x ab} ${stars300k}b", "1"},
        {"switch -glob $a40 ${stars50}b {list no} default {list yes}", "yes"},
        {"case $a40 in ${stars50}b {list no} default {list yes}", "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(eval(c.script), SCRIPT_OK) << result();
        EXPECT_EQ(result(), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
}

// A list or result that would pass the value limit, whatever command makes it, is an error the
// script can catch, and the interpreter goes on. The limit is lowered here so that the values
// stay small.
TEST_F(ScriptCommandsTest, ListsAndResultsPastTheValueLimitAreCatchableErrors) {
    const char* too_long = "value would be longer than 1000 bytes";
    const struct {
        const char* script;
        std::string message;
    } cases[] = {
        {"list $braces", too_long},
        {"list $half $half", too_long},
        {"lsort $escaped", too_long},
        {"lappend l $braces", std::string("can't set \"l\": ") + too_long},
        {"proc p args {}; p $half $half", too_long},
        {"a($half) = 1; a($half$half) = 2; array names a", too_long},
        {"join {a b c} $braces", too_long},
        // Commands that join their words; each joined text alone, or the short answer of
        // evaluating it, would pass unnoticed.
        {"concat $braces $braces", too_long},
        {"concat $half $half $half", too_long},
        {"eval format %.1s $braces$braces", too_long},
        {"uplevel 0 format %.1s $braces$braces", too_long},
        {"expr [format %0600d 0] + [format %0600d 0]", too_long},
        {"format %s%s $braces $braces", too_long},
        {"append s $half $half $half", std::string("can't set \"s\": ") + too_long},
        {"linsert {} 0 $half $half $half", too_long},
        {"lreplace {a b} 0 0 $half $half $half", too_long},
        {"history add {string length xx}\n"
         "history substitute x $braces [expr {[history nextid] - 1}]",
         too_long},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        interp->value_limit = 1000;
        // 600 closing braces quote to 1200 characters; 400 to 800, twice over the limit.
        ASSERT_TRUE(var_set(interp, "braces", std::string(600, '}').c_str(), 0));
        ASSERT_TRUE(var_set(interp, "half", std::string(400, '}').c_str(), 0));
        // 190 elements "a\ b" that come back braced: 950 characters in, 1139 out.
        std::string escaped;
        for (int i = 0; i < 190; ++i)
            escaped += "a\\ b ";
        ASSERT_TRUE(var_set(interp, "escaped", escaped.c_str(), 0));
        ASSERT_EQ(eval(std::string("list [catch {") + c.script + "} m] $m"), SCRIPT_OK);
        EXPECT_EQ(result(), "1 {" + c.message + "}");
        EXPECT_EQ(eval("llength [list $half]"), SCRIPT_OK) << result();
        EXPECT_EQ(result(), "1");
    }
}

// The size of a growing result or text: doubled, never past the limit, and refused (-1) where
// the bytes would not fit, at the int boundaries of the lengths.
TEST_F(ScriptCommandsTest, GrownBufferSizesStayWithinTheLimit) {
    constexpr long long G = 1LL << 30;
    const struct {
        long long used, extra, limit, size;
    } cases[] = {
        {0, 10, 1000, 200},
        {100, 100, 1000, 402},
        {400, 400, 1000, 1001},
        {500, 500, 1000, 1001},
        {500, 501, 1000, -1},
        {0, G, VALUE_LIMIT, VALUE_LIMIT + 1},
        {G, G - 2, VALUE_LIMIT, VALUE_LIMIT + 1},
        {G, G - 1, VALUE_LIMIT, -1},
        {G, G, VALUE_LIMIT, -1},
        {2 * G - 2, 0, VALUE_LIMIT, VALUE_LIMIT + 1},
        {2 * G - 2, 1, VALUE_LIMIT, -1},
        {0, 2 * G, VALUE_LIMIT, -1},
        {10, -1, 1000, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grown_buffer_size(c.used, c.extra, c.limit), c.size)
            << c.used << " + " << c.extra << " within " << c.limit;
}

// Every piece of "format" gets the room its text needs, however wide.
TEST_F(ScriptCommandsTest, FormatGivesWideFieldsWhole) {
    const struct {
        const char* script;
        std::string expected;
    } cases[] = {
        {"format %500s x", std::string(499, ' ') + "x"},
        {"format %-500s| x", "x" + std::string(499, ' ') + "|"},
        {"format %50c 65", std::string(49, ' ') + "A"},
        {"format %400f 1.5", std::string(400 - 8, ' ') + "1.500000"},
        {"format %.300f 0.5", "0." + std::string("5") + std::string(299, '0')},
        {"format {%1$300d} 7", std::string(299, ' ') + "7"},
        {"format %*s 600 y", std::string(599, ' ') + "y"},
        {"format %s%s [format %300s a] [format %300s b]",
         std::string(299, ' ') + "a" + std::string(299, ' ') + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(c.script), 0) << c.script << " -> " << result();
        EXPECT_EQ(result(), c.expected) << c.script;
    }
    // A field whose room cannot be had fails with a message instead of a short or lost text.
    for (const char* script : {"format %2147483647d 1", "format %.2147483647f 1",
                               "format %*d 2147483647 1", "format %99999999999s x"}) {
        EXPECT_EQ(eval(script), 1) << script;
        EXPECT_EQ(result(), "formatted field is too large") << script;
    }
}

TEST_F(ScriptCommandsTest, ScanTakesAtMostTwentyFields) {
    std::string twenty = "scan {";
    std::string format;
    std::string names;
    for (int i = 0; i < 20; ++i) {
        twenty += std::to_string(i) + " ";
        format += "%d ";
        names += " v" + std::to_string(i);
    }
    EXPECT_EQ(eval(twenty + "} {" + format + "}" + names), 0) << result();
    EXPECT_EQ(result(), "20");
    EXPECT_EQ(global("v19"), "19");
    EXPECT_EQ(eval(twenty + "1} {" + format + "%d}" + names + " v20"), 1);
    EXPECT_EQ(result(), "too many fields to scan");
    // Text fields have room for the whole input, whatever the width says.
    std::string long_text(5000, 'q');
    EXPECT_EQ(eval("scan " + long_text + " %9999s t"), 0);
    EXPECT_EQ(global("t"), long_text);
}

TEST_F(ScriptCommandsTest, SortComparisonCommand) {
    expect_outcomes({
        {"proc c {a b} {list text}; lsort -command c {b a}", 1,
         "comparison command returned non-numeric result"},
        {"proc c {a b} {list {}}; lsort -command c {b a}", 1,
         "comparison command returned non-numeric result"},
        {"proc c {a b} {return -code break}; catch {lsort -command c {b a}}", 0, "3"},
        {"proc c {a b} {expr {$b - $a}}; lsort -command c {1 3 2}", 0, "3 2 1"},
        {"proc c {a b} {list 0x10}; lsort -command c {b a}", 0, "b a"},
        {"lsort -integer {3 x 1}", 1, "expected integer but got \"x\""},
    });
    EXPECT_EQ(eval("proc c {a b} {error nope}; lsort -command c {b a}"), 1);
    EXPECT_NE(global("errorInfo").find("(user-defined comparison command)"), std::string::npos);
    EXPECT_EQ(eval("lsort -real {1 x}"), 1);
    EXPECT_NE(global("errorInfo").find("(converting list element from string to real)"),
              std::string::npos);
    // A comparison that answers at random still gives back every element once.
    EXPECT_EQ(eval("seed = 1\n"
                   "proc c {a b} {global seed; seed = [expr {($seed * 1103515245 + 12345) & "
                   "0x7fffffff}]; expr {$seed % 3 - 1}}\n"
                   "l = {}; for {i = 0} {$i < 300} {incr i} {lappend l $i}\n"
                   "lsort -integer [lsort -command c $l]"),
              0);
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += (i ? " " : "") + std::to_string(i);
    EXPECT_EQ(result(), expected);
}

TEST_F(ScriptCommandsTest, ErrorTrailsOfTheLoopsAndArms) {
    const struct {
        const char* script;
        const char* trail;
    } cases[] = {
        {"for {error a} {1} {} {}", "\n    (\"for\" initial command)"},
        {"for {} {1} {error b} {}", "\n    (\"for\" loop-end command)"},
        {"for {} {1} {} {\nerror c}", "\n    (\"for\" body line 2)"},
        {"while 1 {\n\nerror d}", "\n    (\"while\" body line 3)"},
        {"foreach x {1} {error e}", "\n    (\"foreach\" body line 1)"},
        {"eval {list a\nerror f}", "\n    (\"eval\" body line 2)"},
        {"switch a a {error g}", "\n    (\"a\" arm line 1)"},
        {"case abc {a* {error h}}", "\n    (\"a*\" arm line 1)"},
        {"x = 1.5; incr x", "\n    (reading value of variable to increment)"},
        {"x = 1; incr x y", "\n    (reading increment)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(c.script), 1) << c.script;
        EXPECT_NE(global("errorInfo").find(c.trail), std::string::npos)
            << c.script << "\n" << global("errorInfo");
    }
    // "error" with its own trail starts errorInfo with it and adds no line for itself.
    EXPECT_EQ(eval("error msg {my trail}"), 1);
    EXPECT_EQ(global("errorInfo"), "my trail");
    EXPECT_EQ(eval("error msg {} {A B}"), 1);
    EXPECT_EQ(global("errorCode"), "A B");
}

// A loop whose body runs no command ends when a stop arrives from elsewhere.
TEST_F(ScriptCommandsTest, EmptyLoopsEndWithCodeFiveWhenStopped) {
    const struct {
        const char* script;
        bool script_abort;  // raise the display bridge's flag instead of the stop flag
    } cases[] = {
        {"while 1 {}", false},
        {"while 1 {}", true},
        {"for {} 1 {} {}", false},
    };
    for (const auto& c : cases) {
        ScriptInterp* loop = interp_create(nullptr, nullptr);
        std::thread timer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.script_abort)
                sys_set_script_abort(1);
            else
                loop->stop_requested = 1;
        });
        int code = Tcl_Eval(loop, c.script);
        timer.join();
        EXPECT_EQ(code, 5) << c.script;
        EXPECT_STREQ(loop->result, "") << c.script;
        interp_delete(loop);
        sys_set_script_abort(0);
    }
}

TEST_F(ScriptCommandsTest, CatchOfAStopLeavesTheFlagSet) {
    ScriptInterp* inner = interp;
    std::thread timer([inner] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        inner->stop_requested = 1;
    });
    int code = eval("r = none; r = [catch {while 1 {list x}}]; after = reached");
    timer.join();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(global("r"), "5");
    EXPECT_EQ(global("after"), "<unset>");
}

}  // namespace
