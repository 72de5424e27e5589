// libFuzzer target: host bytes through the engine in the Wyse 50/50+/60, TVI, ADDS and
// Hazeltine classes. The first byte picks the session: its low four bits the type, bit 4 attribute
// cells, bit 5 host scripts allowed, bit 6 132 columns, bit 7 protect mode. The rest is the host
// data. When the host puts the screen on hold, the bytes after the control wait; the hold is then
// released, as the Hold Screen key does, as often as the host holds again, and the kept bytes are
// read before the rest. No input leaves the session held for the next one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/host_data.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

const char* const family_types[] = {
    "wyse50", "wyse50+", "wyse60", "tvi910+", "tvi920", "tvi925", "tvi950", "tvi955",
    "adds-vp-a2", "hz1500",
};
constexpr size_t type_count = sizeof family_types / sizeof family_types[0];
constexpr int mode_protect = 13;
constexpr int mode_attribute_cells = 310;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    static ReplayHost host;
    // The engine is kept while the type and the width stay; the rest is set for every input.
    const int key = pick & 0x4F;
    if (!fuzz_engine_reuse(key, &host)) {
        ReplayOptions options;
        options.type = replay_type_code(family_types[(pick & 0x0F) % type_count]);
        options.cols = (pick & 0x40) ? 132 : 80;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        fuzz_engine_started(key);
    }
    store_term_mode_flag(mode_attribute_cells, (pick & 0x10) != 0);
    store_term_mode_flag(mode_protect, (pick & 0x80) != 0);
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, (pick & 0x20) ? 1 : 0);
    host.queue(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    replay_drain(&host);
    // Each release reads at least one byte before the host can hold again, so the input's length
    // bounds the releases.
    for (size_t releases = 0; is_term_mode_on(TM_SCROLL_LOCK); ++releases) {
        if (releases > size)
            __builtin_trap();
        reset_term_mode(TM_SCROLL_LOCK);
        while (!is_term_mode_on(TM_SCROLL_LOCK) && poll_host()) {
        }
    }
    return 0;
}
