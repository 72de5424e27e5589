#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

using HistoryTest = ScriptTest;

struct Outcome {
    const char* script;
    int code;
    const char* result;
};

// Each script runs in a fresh interpreter that has recorded the events "a b c" and "d e f".
TEST_F(HistoryTest, EventsWordsAndErrors) {
    const std::vector<Outcome> cases = {
        {"history event", 0, "a b c"},
        {"history event -1", 0, "a b c"},
        {"history event 2", 0, "d e f"},
        {"history event d*", 0, "d e f"},
        {"history event a", 0, "a b c"},
        {"history event 3", 1, "event \"3\" hasn't occurred yet"},
        {"history event 0", 1, "event \"0\" is too far in the past"},
        {"history event -2", 1, "event \"-2\" is too far in the past"},
        {"history event zz", 1, "no event matches \"zz\""},
        {"history nextid", 0, "3"},
        {"history words 1-$", 0, "b c"},
        {"history words $ 2", 0, "f"},
        {"history words 0-1 2", 0, "d e"},
        {"history words {[ce]}", 0, "c"},
        // A ";" after a word, or alone, is a word of its own.
        {"history add {set a 1; set b 2}; history words 0-$ 3", 0, "set a 1 ; set b 2"},
        {"history add {a;b}; history words 1 3", 0, ";"},
        {"history add {a ;b}; history words 1-$ 3", 0, "; b"},
        {"history add {a; ;}; history words $ 3", 0, ";"},
        {"history words 5", 1, "word selector \"5\" specified non-existent words"},
        {"history words z*", 1, "word selector \"z*\" specified non-existent words"},
        {"history words 2-1", 1, "bad word selector \"2-1\":  should be num-num or pattern"},
        {"history words 1x", 1, "bad word selector \"1x\":  should be num-num or pattern"},
        {"history keep 1001", 1, "illegal keep count \"1001\""},
        {"history keep 0", 1, "illegal keep count \"0\""},
        {"history keep x", 1, "illegal keep count \"x\""},
        {"history keep 1; list [history event 2] [catch {history event 1} m] $m", 0,
         "{d e f} 1 {event \"1\" is too far in the past}"},
        {"history", 0, "     1  a b c\n     2  d e f"},
        {"history info 1", 0, "     2  d e f"},
        {"history add {x\ny}; history info 1", 0, "     3  x\n\ty"},
        {"history add {  }; history nextid", 0, "3"},
        {"history add {list 1} exec", 0, "1"},
        {"history add {list 1} e", 0, "1"},
        {"history add {list 1} bogus", 1, "bad argument \"bogus\": should be \"exec\""},
        {"history change {list 9}; history event 2", 0, "list 9"},
        {"history change {list 7} 1; history redo 1", 0, "7"},
        {"history add {list a b}; history add x; history substitute b q", 0, "a q"},
        {"history add {list a b}; history add x; history substitute z q", 1, "\"z\" doesn't appear in event"},
        {"history bogus", 1,
         "bad option \"bogus\": must be add, change, event, info, keep, nextid, redo, "
         "substitute, or words"},
        {"history add", 1, "wrong # args: should be \"history add event ?exec?\""},
        {"history nextid x", 1, "wrong # args: should be \"history nextid\""},
    };
    for (const Outcome& c : cases) {
        ScriptInterp* fresh = interp_create(nullptr, nullptr);
        ASSERT_EQ(Tcl_Eval(fresh, "history add {a b c}; history add {d e f}"), SCRIPT_OK);
        int code = Tcl_Eval(fresh, c.script);
        EXPECT_EQ(code, c.code) << c.script << "\n -> " << fresh->result;
        EXPECT_STREQ(fresh->result, c.result) << c.script;
        interp_delete(fresh);
    }
}

TEST_F(HistoryTest, KeepHoldsTheNewestEvents) {
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(eval("history add {event " + std::to_string(i) + "}"), SCRIPT_OK);
    ASSERT_EQ(eval("history keep 5"), SCRIPT_OK) << result();
    ASSERT_EQ(eval("history info"), SCRIPT_OK);
    EXPECT_EQ(result(),
              "     4  event 4\n     5  event 5\n     6  event 6\n     7  event 7\n     8  event 8");
    EXPECT_EQ(eval("history event 3"), SCRIPT_ERROR);
    // The ring goes on from there, and grows again with the older events kept.
    ASSERT_EQ(eval("history add {event 9}; history keep 30; history add {event 10}"), SCRIPT_OK);
    ASSERT_EQ(eval("history info 3"), SCRIPT_OK);
    EXPECT_EQ(result(), "     8  event 8\n     9  event 9\n    10  event 10");
    // More than the ring ever held: the slots with no event are left out.
    ASSERT_EQ(eval("history info 30"), SCRIPT_OK);
    EXPECT_EQ(result().rfind("     5  event 5\n", 0), 0u) << result();
}

// An event that runs "redo" or "substitute" is kept with the command that really ran.
TEST_F(HistoryTest, RedoAndSubstituteReviseTheRunningEvent) {
    ASSERT_EQ(eval("history add {list x y}"), SCRIPT_OK);
    ASSERT_EQ(eval("history add {history redo; list z} exec"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "z");
    ASSERT_EQ(eval("history event 2"), SCRIPT_OK);
    EXPECT_EQ(result(), "list x y; list z");
    ASSERT_EQ(eval("history add {history substitute x q 1} exec"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "q y");
    ASSERT_EQ(eval("history event 3"), SCRIPT_OK);
    EXPECT_EQ(result(), "list q y");
    // "change" without an event replaces the running event and drops its revisions.
    ASSERT_EQ(eval("history add {history redo 1; history change {list c}} exec"), SCRIPT_OK);
    ASSERT_EQ(eval("history event 4"), SCRIPT_OK);
    EXPECT_EQ(result(), "list c");
    // "event" and "words" in brackets leave their text in place of the brackets.
    ASSERT_EQ(eval("history add {list [history event 1] [history words 1 1] z} exec"),
              SCRIPT_OK);
    EXPECT_EQ(result(), "{list x y} x z");
    ASSERT_EQ(eval("history event 5"), SCRIPT_OK);
    EXPECT_EQ(result(), "list {list x y} x z");
    // Outside an event nothing is revised.
    ASSERT_EQ(eval("history redo 1"), SCRIPT_OK);
    ASSERT_EQ(eval("history info 1"), SCRIPT_OK);
    EXPECT_EQ(result(), "     5  list {list x y} x z");
}

}  // namespace
