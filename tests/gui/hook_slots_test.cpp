// The program's wiring as it starts: install_core_hooks() and then the window's installers. Every
// hook slot that is still empty afterwards is printed; a slot left empty fails the test unless
// the list below says why nothing can fill it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gui/qt/application.h"
#include "settings/hooks.h"

namespace {

// Slots that stay empty on purpose, each with the reason.
const std::map<std::string, std::string> EmptyOnPurpose = {
    {"noop_key_hook", "the key dispatcher's call after a function key; it does nothing"},
    {"kbd_lock_mode_hook", "a Num, Caps or Scroll Lock mode change; nothing acts on it"},
    {"sys_term_mode_hook", "a cursor blink-rate change; nothing acts on it"},
    {"sys_host_data_hook", "every received block passes it; nothing acts on it"},
    {"version_code_zero", "always 0 here, the empty slot's answer: the emulation choice runs"},
    {"menu_command_hook", "menu commands 297 to 301 and 304, which no module answers"},
    {"wyse370_control", "the Wyse 370's CSI ... w controls: consumed, their effect unknown"},
    {"set_history_option", "\"-od\": a history option whose effect is unknown"},
    {"script_clear_context", "the scripts keep no per-session context to clear"},
    {"ibm_host_printer_font", "the host's SCS data names no font of the printer font table"},
};

TEST(HookSlotsTest, EverySlotHasAFunctionOrAReason) {
    install_core_hooks();
    installWindowHooks();
    const std::vector<std::string> empty = hooks_without_function();
    std::printf("hook slots without an installed function: %zu\n", empty.size());
    std::vector<std::string> unexplained;
    for (const std::string& name : empty) {
        const auto reason = EmptyOnPurpose.find(name);
        std::printf("  %-40s %s\n", name.c_str(),
                    reason != EmptyOnPurpose.end() ? reason->second.c_str() : "(no reason)");
        if (reason == EmptyOnPurpose.end())
            unexplained.push_back(name);
    }
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " slots are empty without a reason";
    // A reason kept for a slot that has a function now is stale.
    for (const auto& [name, reason] : EmptyOnPurpose)
        EXPECT_TRUE(std::find(empty.begin(), empty.end(), name) != empty.end())
            << name << " has a function now; drop it from the list";
}

}  // namespace
