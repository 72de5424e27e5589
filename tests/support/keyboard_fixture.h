#pragma once

#include <gtest/gtest.h>

#include "display/key_codes.h"
#include "settings/hooks.h"
#include "support/melvoro_test.h"

// A test with the core hooks in place and the keyboard made; `kbd` is that keyboard.
class KeyboardTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        install_core_hooks();
        ASSERT_TRUE(kbd_create_keyboard());
        kbd = get_keyboard();
    }
    void TearDown() override {
        kbd_free_keyboard();
        MelvoroTest::TearDown();
    }
    KeyboardMap* kbd = nullptr;
};
