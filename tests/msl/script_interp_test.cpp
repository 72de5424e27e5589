#include <gtest/gtest.h>

#include <set>
#include <string>

#include "display/key_codes.h"
#include "engine/term_modes.h"
#include "msl/script_interp.h"
#include "script_fixture.h"

namespace {

using ScriptInterpTest = ScriptTest;

// Each table holds its source's names, every name answering the code of its first entry.
template <typename Entry>
void expect_loaded(const HashTable& table, const Entry* source, int source_count,
                   int (*lookup)(ScriptInterp*, const char*), ScriptInterp* interp) {
    std::set<std::string> names;
    int count = 0;
    for (const Entry* e = source; e->name; ++e, ++count) {
        if (names.insert(e->name).second) {
            EXPECT_EQ(lookup(interp, e->name), static_cast<int>(e->code)) << e->name;
        }
    }
    EXPECT_EQ(count, source_count);
    EXPECT_EQ(table.num_entries, static_cast<int>(names.size()));
}

TEST_F(ScriptInterpTest, KeywordTablesMatchTheirSources) {
    expect_loaded(interp->value_table, value_keywords, 206, &lookup_script_value, interp);
    expect_loaded(interp->mode_table, script_mode_names, 108, &lookup_term_mode_name, interp);
    expect_loaded(interp->pc_key_table, pc_key_names, 136, &lookup_pc_key_name, interp);
    expect_loaded(interp->host_key_table, host_key_names, 239, &lookup_host_key_name, interp);
    EXPECT_EQ(interp->command_table.num_entries, BUILTIN_COMMAND_COUNT);
    for (const char* name : builtin_command_names)
        EXPECT_NE(command_find(interp, name), nullptr) << name;
}

TEST_F(ScriptInterpTest, KeywordLookUps) {
    const struct {
        const char* keyword;
        int kind;
        int value;
    } values[] = {
        {"3600", 9, 4800}, {"2000", 9, 2400}, {"115200", 9, 115200}, {"red", 7, 5},
        {"none", 7, 0},    {"none", 26, 0},   {"none", 106, 0},      {"none", 9, 0},
        {"red", 9, -1},    {"Red", 7, -1},    {"purple", 7, -1},     {"off", 26, 0},
        {"ssh", 30, 2},    {"host-name", 19, 0},
    };
    for (const auto& v : values)
        EXPECT_EQ(lookup_script_value_of_kind(interp, v.keyword, v.kind), v.value)
            << v.keyword << " kind " << v.kind;
    EXPECT_EQ(lookup_script_value(interp, "none"), 103);
    EXPECT_EQ(lookup_script_value(interp, "purple"), 0);
    EXPECT_EQ(lookup_term_mode_name(interp, "show-toolbar"), -122);
    EXPECT_EQ(lookup_term_mode_name(interp, "hide-toolbar"), 122);
    EXPECT_EQ(lookup_term_mode_name(interp, "Hide-Toolbar"), -1);
    EXPECT_EQ(lookup_host_key_name(interp, "lf"), 1130);
    EXPECT_EQ(lookup_pc_key_name(interp, "f1"), 54);
    EXPECT_EQ(lookup_pc_key_name(interp, "nosuch"), -1);
}

int delete_count = 0;
void count_delete(void*) { ++delete_count; }
int answer_one(void*, ScriptInterp* interp, int, char**) {
    result_set(interp, "one", RESULT_STATIC);
    return SCRIPT_OK;
}

TEST_F(ScriptInterpTest, ReplacingOrDeletingACommandRunsItsDeleteProcedure) {
    delete_count = 0;
    command_create(interp, "send", &answer_one, nullptr, &count_delete);
    ASSERT_EQ(eval("send x"), SCRIPT_OK);
    EXPECT_EQ(result(), "one");
    ASSERT_EQ(eval("proc send {args} {append r proc}"), SCRIPT_OK);
    EXPECT_EQ(delete_count, 1);
    ASSERT_EQ(eval("send x"), SCRIPT_OK);
    EXPECT_EQ(result(), "proc");
    EXPECT_EQ(command_delete(interp, "send"), 0);
    EXPECT_EQ(command_delete(interp, "send"), -1);
    ASSERT_EQ(eval("send x"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "invalid command name: \"send\"");
}

TEST_F(ScriptInterpTest, IscommandWithoutANameGivesItsUsage) {
    EXPECT_EQ(eval("iscommand"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "wrong # args: should be \"iscommand command-name\"");
}

TEST_F(ScriptInterpTest, UnknownCommandsGoToUnknownWhenItExists) {
    ASSERT_EQ(eval("proc unknown {args} {lappend r $args}"), SCRIPT_OK);
    ASSERT_EQ(eval("nosuch a {b c}"), SCRIPT_OK);
    EXPECT_EQ(result(), "{nosuch a {b c}}");
}

}  // namespace
