#include "support/melvoro_test.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "settings/window_bridge.h"
#include "settings/hooks.h"
#include "settings/process_state.h"
#include "support/temp_dir.h"

void MelvoroTest::SetUp() {
    install_core_hooks();
    hooks_reset();
    reset_process_state();
    set_window_bridge(&bridge);
}

void MelvoroTest::TearDown() {
    set_window_bridge(nullptr);
    hooks_reset();
}

void MelvoroTempDirTest::SetUp() {
    MelvoroTest::SetUp();
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
}

void MelvoroTempDirTest::TearDown() {
    remove_tree(dir);
    MelvoroTest::TearDown();
}

void MelvoroHomeTest::SetUp() {
    MelvoroTest::SetUp();
    const char* h = std::getenv("HOME");
    had_home_ = h != nullptr;
    if (h)
        old_home_ = h;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd))
        old_cwd_ = cwd;
    home = make_temp_dir();
    ASSERT_FALSE(home.empty());
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(chdir(home.c_str()), 0);
}

void MelvoroHomeTest::TearDown() {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << old_cwd_;
    if (had_home_)
        setenv("HOME", old_home_.c_str(), 1);
    else
        unsetenv("HOME");
    remove_tree(home);
    MelvoroTest::TearDown();
}
