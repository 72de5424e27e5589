#include "settings/hooks.h"

#include <gtest/gtest.h>

#include "settings/process_state.h"
#include "support/melvoro_test.h"

namespace {

Hook<int(int)> twice_hook{"twice_hook"};
Hook<void(int)> note_hook{"note_hook"};

int stored = 0;
int twice(int v) { return 2 * v; }
int thrice(int v) { return 3 * v; }
void store(int v) { stored = v; }

int counter = 0;
void reset_counter() { counter = 0; }
const ProcessStateReset counter_reset{&reset_counter};

using HookTest = MelvoroTest;

TEST_F(HookTest, EmptyHookAnswersNeutralValueAndIsCounted) {
    EXPECT_FALSE(twice_hook.is_set());
    EXPECT_EQ(twice_hook(21), 0);
    note_hook(5);
    EXPECT_EQ(hook_call_count("twice_hook"), 1);
    EXPECT_EQ(hook_call_count("note_hook"), 1);
    EXPECT_EQ(hook_call_count("never_called"), 0);
}

TEST_F(HookTest, InstalledFunctionRunsAndOverrideWinsUntilReset) {
    twice_hook.install(&twice);
    note_hook.install(&store);
    EXPECT_EQ(twice_hook(21), 42);
    note_hook(7);
    EXPECT_EQ(stored, 7);

    twice_hook.override_with(&thrice);
    EXPECT_EQ(twice_hook(2), 6);
    hooks_reset();
    EXPECT_EQ(twice_hook(2), 4);
    EXPECT_EQ(hook_call_count("twice_hook"), 1);
}

TEST_F(HookTest, ProcessStateResetRunsRegisteredResetters) {
    counter = 9;
    reset_process_state();
    EXPECT_EQ(counter, 0);
}

TEST_F(HookTest, FixtureInstallsRecordingBridge) {
    bridge.answers.push_back(4);
    EXPECT_EQ(window_bridge().message_box("Text", "Title", 0x21), 4);
    window_bridge().set_window_title("Melvoro");
    ASSERT_EQ(bridge.calls.size(), 2u);
    EXPECT_EQ(bridge.calls[0], "message_box Text|Title|0x21");
    EXPECT_EQ(bridge.calls[1], "title Melvoro");
}

}  // namespace
