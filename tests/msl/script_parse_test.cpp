/*
 * Checks how script text is split into commands, words and list elements, mainly through the exact
 * error text, result or count that comes back. Whole scripts go through the fixture's eval and are
 * judged by result(), global() and the interpreter's nesting level. List splitting, backslash
 * decoding and the completeness check are also called directly on C strings, so their limits show
 * without a command around them. Oversized and deeply nested inputs repeat the small cases at a
 * scale where fixed buffers or recursion would give out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "msl/script_lists.h"
#include "msl/script_parse.h"
#include "script_fixture.h"

namespace {

using ScriptParseTest = ScriptTest;

// Text that wrongly follows a closed element is quoted in the message for at most 20 characters:
// of the 26 letters after "c" only a to t appear, while a lone d is shown whole.
TEST_F(ScriptParseTest, BadInputGivesTheExactMessage) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"x = {a b", "missing close-brace"},
        {"x = {a {b}", "missing close-brace"},
        {"x = \"a b", "missing \""},
        {"x = [append y a", "missing close-bracket"},
        {"x = [append y [append z a]", "missing close-bracket"},
        {"x = ${a", "missing close-brace for variable name"},
        {"a(1) = 1; x = $a(1", "missing )"},
        {"a(1) = 1; x = $a([append i 1)", "missing close-bracket"},
        {"x = {a}b", "extra characters after close-brace"},
        {"x = \"a\"b", "extra characters after close-quote"},
        {"proc p {{a} b {c}d} {}", "list element in braces followed by \"d\" instead of space"},
        {"proc p {a {b} \"c\"abcdefghijklmnopqrstuvwxyz x} {}",
         "list element in quotes followed by \"abcdefghijklmnopqrst\" instead of space"},
        {"proc p {a {b} {c} \"d} {}", "unmatched open quote in list"},
        {"proc p {a \\{b} {}", "unmatched open brace in list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(eval(c.script), SCRIPT_ERROR);
        EXPECT_EQ(result(), c.message);
        // A failed parse must leave every nested evaluation it entered, also when the error arises
        // inside an inner bracket; a leftover level would carry over into the next case.
        EXPECT_EQ(interp->nesting_level, 0);
    }
    // An error inside a quoted word names the command up to where parsing stopped.
    EXPECT_EQ(eval("x = \"a $nosuch b\""), SCRIPT_ERROR);
    // The trail quotes the command only up to the end of $nosuch, where the read failed, and puts
    // three dots for the rest.
    EXPECT_EQ(global("errorInfo"), "can't read \"nosuch\": no such variable\n"
                                   "    while executing\n\"x = \"a $nosuch...\"");
    EXPECT_EQ(eval("a(1) = 1; x = $a(1"), SCRIPT_ERROR);
    // Only a part of the trail is looked for, since other lines surround the note about the array
    // index.
    EXPECT_NE(global("errorInfo").find("\n    (parsing index for array \"a\")"),
              std::string::npos)
        << global("errorInfo");
}

TEST_F(ScriptParseTest, MalformedListsGiveTheExactMessage) {
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"a {b c", "unmatched open brace in list"},
        {"a \"b c", "unmatched open quote in list"},
        {"{a}bcdefghijklmnopqrstuvwxyz rest",
         "list element in braces followed by \"bcdefghijklmnopqrstu\" instead of space"},
        {"\"a\"x y", "list element in quotes followed by \"x\" instead of space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        int argc = 0;
        char** argv = nullptr;
        // Every list here is malformed, so argc and argv are never read after the call.
        EXPECT_EQ(Tcl_SplitList(interp, c.list, &argc, &argv), 1);
        EXPECT_EQ(result(), c.message);
    }
}

TEST_F(ScriptParseTest, LongCommandsParseAsShortOnesDo) {
    std::string words;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string w = "w" + std::to_string(i);
        words += " " + w;
        // Each word in the command has a space before it, but the expected list has spaces only
        // between words, hence the test for the first round.
        expected += (i ? " " : "") + w;
    }
    ASSERT_EQ(eval("lappend l" + words), SCRIPT_OK);
    EXPECT_EQ(result(), expected);

    std::string big;
    for (int i = 0; i < 10240; ++i)
        big += static_cast<char>('a' + i % 26);
    ASSERT_EQ(eval("x = " + big), SCRIPT_OK);
    EXPECT_EQ(result(), big);
    // The same 10240 letters come braced, quoted and bare, and all three forms must give equal
    // elements: 3 * 10240 letters and 2 spaces.
    ASSERT_EQ(eval("lappend m {" + big + "} \"" + big + "\" " + big), SCRIPT_OK);
    EXPECT_EQ(result(), big + " " + big + " " + big);
    // 40 words of 300 bytes each, with substitutions among them.
    std::string many;
    std::string want;
    for (int i = 0; i < 40; ++i) {
        // Every word appends to a variable of its own, z0 to z39, so each substitution yields
        // exactly 300 letters; one shared name would grow from word to word.
        many += " [append z" + std::to_string(i) + " " + big.substr(0, 300) + "]";
        want += (i ? " " : "") + big.substr(0, 300);
    }
    ASSERT_EQ(eval("lappend n" + many), SCRIPT_OK);
    EXPECT_EQ(result(), want);
}

// The count includes the backslash. Octal takes at most three digits, so \1011 gives A and leaves
// the last 1. Hex takes all digits that follow and keeps the low byte: \x4142 uses 6 characters
// and gives 0x42, B.
TEST_F(ScriptParseTest, BackslashSequences) {
    const struct {
        const char* text;
        char c;
        int count;
    } cases[] = {
        {"\\101", 'A', 4},  {"\\1011", 'A', 4}, {"\\x41", 'A', 4}, {"\\x4142", 'B', 6},
        {"\\9", '\t', 2},   {"\\xg", 'x', 2},   {"\\", '\\', 1},   {"\\n", '\n', 2},
        {"\\\n   a", ' ', 5}, {"\\{", '{', 2},  {"\\777", '\xFF', 4},
    };
    for (const auto& c : cases) {
        int count = 0;
        EXPECT_EQ(backslash_char(c.text, &count), c.c) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
    // 2 characters of prefix, 100 f and a final 1 make 103 consumed; the low byte of that number
    // is 0xF1.
    std::string long_hex = "\\x" + std::string(100, 'f') + "1";
    int count = 0;
    EXPECT_EQ(backslash_char(long_hex.c_str(), &count), '\xF1');
    EXPECT_EQ(count, 103);
}

TEST_F(ScriptParseTest, CommandCompleteness) {
    const struct {
        const char* text;
        int complete;
    } cases[] = {
        {"a b", 1},       {"a {b", 0},          {"a {b}", 1},       {"a \"b", 0},
        {"a \"b\"", 1},   {"a [b", 0},          {"a [b c]", 1},     {"a \"[b\"", 0},
        {"a {\\}}", 1},   {"a b;c {d\ne}", 1},  {"", 1},            {"a [b {c]", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_complete(c.text), c.complete) << c.text;

    // Brackets nested far deeper than any evaluation may go are only scanned, to their end.
    constexpr int depth = 1000000;
    // Builds "[b "[b ... c]"]" with a quote and a bracket opened at each level, so the scan has to
    // remember which of the two closes next.
    std::string quoted = "a ";
    for (int i = 0; i < depth; ++i)
        quoted += "\"[b ";
    quoted += "c";
    for (int i = 0; i < depth; ++i)
        quoted += "]\"";
    EXPECT_EQ(command_complete(quoted.c_str()), 1);
    // Without its last character the text lacks the outermost closing quote, a single missing mark
    // after a million matched levels.
    quoted.pop_back();
    EXPECT_EQ(command_complete(quoted.c_str()), 0);
    const std::string bare = "a " + std::string(depth, '[') + "b" + std::string(depth, ']');
    EXPECT_EQ(command_complete(bare.c_str()), 1);
    EXPECT_EQ(command_complete(bare.substr(0, bare.size() - 1).c_str()), 0);
}

}  // namespace
