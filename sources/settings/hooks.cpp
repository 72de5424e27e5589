/*
 * Constructors of the hook slots enter pointers in one shared list, which the other functions
 * walk; counters and functions stay in the slots.
 */
#include "settings/hooks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

std::vector<HookBase*>& slots() {
    // Built on first use, since global slots in other source files may register before this file's
    // own globals would be initialised.
    static std::vector<HookBase*> all;
    return all;
}

}  // namespace

namespace hook_detail {

void register_slot(HookBase* slot) { slots().push_back(slot); }

}  // namespace hook_detail

int hook_call_count(const char* name) {
    uint64_t total = 0;
    for (const HookBase* slot : slots())
        if (std::strcmp(slot->name(), name) == 0)
            total += slot->calls();
    // Slots sharing a name are summed; a larger total stops at INT_MAX.
    return total > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(total);
}

void hooks_reset_log() {
    for (HookBase* slot : slots())
        slot->reset_calls();
}

void hooks_reset() {
    for (HookBase* slot : slots())
        slot->clear_override();
    hooks_reset_log();
}

std::vector<std::string> hooks_without_function() {
    std::vector<std::string> names;
    for (const HookBase* slot : slots())
        if (!slot->has_installed())
            names.emplace_back(slot->name());
    std::sort(names.begin(), names.end());
    // unique drops only adjacent equals, hence the sort first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
