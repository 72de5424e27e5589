#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "msl/msl_hooks.h"
#include "msl/script_convert.h"
#include "msl/script_lists.h"
#include "script_fixture.h"

namespace {

using ScriptListsTest = ScriptTest;

std::vector<std::string> split(ScriptInterp* interp, const std::string& list) {
    int argc = 0;
    char** argv = nullptr;
    EXPECT_EQ(Tcl_SplitList(interp, list.c_str(), &argc, &argv), 0) << interp->result;
    std::vector<std::string> out(argv, argv + argc);
    std::free(argv);
    return out;
}

TEST_F(ScriptListsTest, MergedListsSplitBackToTheirElements) {
    const std::vector<std::vector<std::string>> cases = {
        {"a b", "", "c"},
        {"a\\", "{a}\\", "{", "}", "a{", "}a{", "\"q\"", "$x", "[y]", "a;b"},
        {"tab\there", "new\nline", "{{nested} list}", "a\\nb", " lead", "trail "},
    };
    for (const auto& texts : cases) {
        std::vector<char*> argv;
        for (const std::string& t : texts)
            argv.push_back(const_cast<char*>(t.c_str()));
        char* list = list_merge(static_cast<int>(argv.size()), argv.data(), VALUE_LIMIT);
        EXPECT_EQ(split(interp, list), texts) << list;
        std::free(list);
    }
    char* argv[] = {const_cast<char*>("a b"), const_cast<char*>(""), const_cast<char*>("c")};
    char* list = list_merge(3, argv, VALUE_LIMIT);
    EXPECT_STREQ(list, "{a b} {} c");
    std::free(list);
    char* trailing[] = {const_cast<char*>("a\\")};
    list = list_merge(1, trailing, VALUE_LIMIT);
    EXPECT_STREQ(list, "a\\\\");
    std::free(list);
}

// Every list command gives back the elements that "list" put in, also an element that ends in
// blanks escaped by backslashes (a fixed-width screen row holding an unbalanced brace).
TEST_F(ScriptListsTest, ElementsComeBackAsPutIn) {
    const char* elements[] = {
        "if (x) {  ", "}  ", "{ ", "  {", "a\\ ", "x\\\\  ", "\\", "{a} }\t", "b\n ", "plain",
    };
    // Each reads the element back from a list that holds it last ($l) or first ($m).
    const char* readers[] = {
        "lindex $l 1",
        "lindex [lrange $l 1 end] 0",
        "lindex [lrange $l 0 end] 1",
        "lindex [lrange $m 0 0] 0",
        "lindex [concat $l] 1",
        "lindex [concat $m {}] 0",
        "lindex [concat {} $l] 1",
        "lindex [eval list $l] 1",
        "lindex [eval list $m] 0",
        "lindex [uplevel #0 list $l] 1",
        "lindex [lreplace $l 0 0] 0",
        "lindex [linsert $l 0 z] 2",
    };
    for (const char* element : elements) {
        ASSERT_TRUE(var_set(interp, "e", element, 0));
        ASSERT_EQ(eval("l = [list a $e]; m = [list $e b]"), SCRIPT_OK) << result();
        for (const char* reader : readers) {
            SCOPED_TRACE(std::string(reader) + " of \"" + element + "\"");
            ASSERT_EQ(eval(reader), SCRIPT_OK) << result();
            EXPECT_EQ(result(), element);
        }
    }
}

// "lindex" and "llength" read a variable's list as it was when their word was read, whatever
// the later words or a trace do to the variable, and a list changed in its place is read anew.
TEST_F(ScriptListsTest, ListReadersSeeTheListAsItWasWhenTheirWordWasRead) {
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"l = {a b c}; lindex $l [l = {x y z}; list 1]", "b"},
        {"l = {a b c}; lindex $l [unset l; list 2]", "c"},
        {"l = {a b c}; lindex $l [append l { d}; list 3]", ""},
        {"l = {a b c}; llength $l; append l { d}; llength $l", "4"},
        {"l = {a b c}; lindex $l 1; lappend l e; lindex $l 3", "e"},
        {"l = {a b c}; lindex $l 0; l = {x y}; lindex $l 0", "x"},
        {"a(k) = {p q}; lindex $a(k) 1", "q"},
        {"proc t {n e o} {global l; l = {x y z}}; l = {a b c}; trace variable i r t; i = 1; "
         "lindex $l $i",
         "b"},
        {"proc lindex {l i} {return <$l>}; l = {a b}; lindex $l 0", "<a b>"},
        {"l = {a b}; llength $l", "2"},
        {"l = {a {b c} d}; for {i = 0} {$i < [llength $l]} {incr i} {append r [lindex $l $i]|}; "
         "string range $r 0 end",
         "a|b c|d|"},
    };
    for (const auto& c : cases) {
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(fresh, c.script), SCRIPT_OK) << c.script << "\n" << fresh->result;
        EXPECT_STREQ(fresh->result, c.result) << c.script;
        interp_delete(fresh);
    }
}

TEST_F(ScriptListsTest, ListIndexes) {
    const struct {
        const char* text;
        int32_t index;
    } cases[] = {{"", LIST_INDEX_END}, {"e", LIST_INDEX_END}, {"en", LIST_INDEX_END},
                 {"end", LIST_INDEX_END}, {"-3", 0}, {"7", 7}, {"0x10", 16}};
    for (const auto& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(list_index_arg(interp, c.text, &index), 0) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
    int32_t index = 0;
    EXPECT_EQ(list_index_arg(interp, "ends", &index), 1);
    EXPECT_EQ(result(), "bad index \"ends\": must be integer or \"end\"");
}

// Only the last star is ever taken back, and successive stars are one: long runs of stars
// neither exhaust the stack nor take exponential time.
TEST_F(ScriptListsTest, GlobMatching) {
    const std::string stars300k(300000, '*');
    const std::string stars50(50, '*');
    const std::string a40(40, 'a');
    std::string star_a50;
    for (int i = 0; i < 50; ++i)
        star_a50 += "*a";
    const struct {
        std::string text;
        std::string pattern;
        int match;
    } cases[] = {
        {"b", "[a-c]", 1},    {"b", "[c-a]", 1},   {"d", "[a-c]", 0},   {"*", "\\*", 1},
        {"a", "\\*", 0},      {"abc", "a*", 1},    {"abc", "*c", 1},    {"abc", "a?c", 1},
        {"ac", "a?c", 0},     {"a", "[abc", 0},    {"", "*", 1},        {"abc", "ABC", 0},
        {"x[y", "x\\[y", 1},  {"axxbxxc", "a*b*c", 1}, {"axxbyy", "a*b*c", 0},
        {"aXa", "*a*a", 1},   {"ab", "?*?", 1},    {"a", "?*?", 0},     {"", "**", 1},
        {"a*", "*\\*", 1},    {"ab", "*\\*", 0},   {"ab", "*[", 0},     {"zzbx", "*[a-c]x", 1},
        {"a", "*\\", 0},      {"abab", "*ab", 1},  {"abac", "*ab", 0},
        {"abc", stars300k, 1},        {"abc", stars300k + "c", 1},
        {"abc", stars300k + "b", 0},  {a40, "******b", 0},
        {a40, stars50 + "b", 0},      {a40, stars50 + "a", 1},
        {a40, star_a50 + "b", 0},     {a40 + "b", "*a*a*a*b", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " ~ " + c.pattern.substr(0, 60));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(string_match(c.text.c_str(), c.pattern.c_str()), c.match);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
}

// The limit holds for the joined text, not for the words as given.
TEST_F(ScriptListsTest, ConcatTrimsAndDropsEmptyWords) {
    char* argv[] = {const_cast<char*>("  a b "), const_cast<char*>(" "),
                    const_cast<char*>("\tc\n")};
    char* text = concat_words(3, argv, 5);
    EXPECT_STREQ(text, "a b c");
    std::free(text);
    EXPECT_EQ(concat_words(3, argv, 4), nullptr);
}

TEST_F(ScriptListsTest, ResultSpaceHoldsTwoHundredCharacters) {
    std::string text(200, 'x');
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    EXPECT_EQ(interp->result, interp->result_space);
    text += 'y';
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    EXPECT_NE(interp->result, interp->result_space);
    EXPECT_EQ(result(), text);
    result_append(interp, "a", "b", nullptr);
    result_append_element(interp, "c d");
    EXPECT_EQ(result(), text + "ab {c d}");
    DynString ds;
    dstring_init(&ds);
    for (int i = 0; i < 100; ++i)
        dstring_append_element(&ds, "e f");
    dstring_to_result(interp, &ds);
    EXPECT_EQ(result().size(), 100u * 5u + 99u);
}

TEST_F(ScriptListsTest, IntegerTextsAsPrintfWritesThem) {
    for (const long long value :
         {0LL, 7LL, -7LL, 10LL, 1000000000LL, -2147483648LL, 2147483647LL,
          std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()}) {
        char text[INT_TEXT_SPACE];
        EXPECT_EQ(std::string(format_int(value, text)), std::to_string(value));
        result_set_int(interp, value);
        EXPECT_EQ(result(), std::to_string(value));
    }
}

TEST_F(ScriptListsTest, ArgumentConverters) {
    const struct {
        const char* text;
        int code;
        int32_t value;
    } ints[] = {
        {"12", 0, 12},          {" 0x1f ", 0, 31},       {"-010", 0, -8},
        {"  ", 0, 0},           {"-", 0, 0},             {"+7", 0, 7},
        {"99999999999", 0, 2147483647}, {"-99999999999", 0, -2147483647},
        {"", 1, 0},             {"12abc", 1, 0},         {"1.5", 1, 0},
        // Short decimal numbers are read without strtol: its answers at the edges of that.
        {"0", 0, 0},            {"7", 0, 7},             {" 42 ", 0, 42},
        {"123456789", 0, 123456789}, {"1234567890", 0, 1234567890}, {"-0", 0, 0},
        {"012", 0, 10},         {"0x10", 0, 16},         {"0X10", 0, 16},
        {"08", 1, 0},           {"9x", 1, 0},            {"12 3", 1, 0},
    };
    for (const auto& c : ints) {
        result_reset(interp);
        int32_t value = 0;
        EXPECT_EQ(parse_int(interp, c.text, &value), c.code) << c.text;
        if (c.code == 0)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(result(), std::string("expected integer but got \"") + c.text + "\"");
    }
    const struct {
        const char* text;
        int code;
        int value;
    } booleans[] = {
        {"0", 0, 0},    {"1", 0, 1},    {"y", 0, 1},     {"YES", 0, 1},  {"n", 0, 0},
        {"t", 0, 1},    {"FaL", 0, 0},  {"on", 0, 1},    {"of", 0, 0},   {"off", 0, 0},
        {"o", 1, 0},    {"oz", 1, 0},   {"2", 1, 0},     {"", 1, 0},     {"truely", 1, 0},
    };
    for (const auto& c : booleans) {
        result_reset(interp);
        int value = -1;
        EXPECT_EQ(parse_boolean(interp, c.text, &value), c.code) << c.text;
        if (c.code == 0)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(result(), std::string("expected boolean value but got \"") + c.text + "\"");
    }
    double d = 0;
    EXPECT_EQ(parse_double(interp, " 2.5 ", &d), 0);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(parse_double(interp, "  ", &d), 0);
    EXPECT_EQ(d, 0.0);
    result_reset(interp);
    EXPECT_EQ(parse_double(interp, "2.5x", &d), 1);
    EXPECT_EQ(result(), "expected floating-point number but got \"2.5x\"");
}

int compiled = 0;
int freed = 0;
void* fake_compile(const char* pattern, const char** error) {
    if (std::string(pattern) == "(") {
        *error = "parentheses () not balanced";
        return nullptr;
    }
    ++compiled;
    return new std::string(pattern);
}
int fake_exec(void* regexp, const char* text, const char**) {
    return std::string(text).find(*static_cast<std::string*>(regexp)) != std::string::npos;
}
void fake_free(void* regexp) {
    ++freed;
    delete static_cast<std::string*>(regexp);
}

TEST_F(ScriptListsTest, RegexpCacheKeepsFiveRecentPatterns) {
    compiled = freed = 0;
    hook::regexp_engine_compile.override_with(&fake_compile);
    hook::regexp_engine_exec.override_with(&fake_exec);
    hook::regexp_engine_free.override_with(&fake_free);
    for (const char* p : {"a", "b", "c", "d", "e"})
        EXPECT_EQ(regexp_match(interp, "abcde", p), 1);
    EXPECT_EQ(compiled, 5);
    EXPECT_EQ(regexp_match(interp, "xyz", "a"), 0);  // a hit moves "a" to the front
    EXPECT_EQ(compiled, 5);
    EXPECT_EQ(regexp_match(interp, "f", "f"), 1);  // evicts "b", the least recently used
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(regexp_match(interp, "a", "a"), 1);
    EXPECT_EQ(compiled, 6);
    EXPECT_EQ(regexp_match(interp, "b", "b"), 1);
    EXPECT_EQ(compiled, 7);
    EXPECT_EQ(regexp_match(interp, "x", "("), -1);
    EXPECT_EQ(result(), "couldn't compile regular expression pattern: parentheses () not balanced");
}

}  // namespace
