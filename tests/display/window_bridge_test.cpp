/*
 * Opens main window dialogs by number and checks that each request answers 1 and reaches the
 * window bridge as one logged call.
 */
#include "settings/window_bridge.h"
#include "support/melvoro_test.h"

namespace {

using WindowBridgeTest = MelvoroTest;

TEST_F(WindowBridgeTest, DialogsByNumberAlwaysAnswerOne) {
    EXPECT_EQ(openMainWindowDialog(nullptr, DLG_TERMINAL_SETUP), 1);
    EXPECT_EQ(openMainWindowDialog(nullptr, 26), 1);
    ASSERT_EQ(bridge.calls.size(), 2u);
    EXPECT_EQ(bridge.calls[0], "open_dialog 18");
    EXPECT_EQ(bridge.calls[1], "open_dialog 26");
}

}  // namespace
