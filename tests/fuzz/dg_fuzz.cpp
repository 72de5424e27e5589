// libFuzzer target: host bytes through the engine in the Data General classes. The first byte
// picks the session: bit 0 class 5 (entered with RS F @) rather than 4, bits 1-3 the model,
// bit 4 the Hebrew edition, bit 5 host scripts allowed, bit 6 132 columns. The rest is the host
// data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

constexpr int mode_dg_model = 92;
constexpr int model_count = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    static ReplayHost host;
    // The engine is kept while the edition and the width stay; the rest is set for every input.
    const int key = pick & 0x50;
    if (!fuzz_engine_reuse(key, &host)) {
        if (pick & 0x10)
            set_hebrew_edition();
        ReplayOptions options;
        options.type = replay_type_code("dg");
        options.cols = (pick & 0x40) ? 132 : 80;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        fuzz_engine_started(key);
    }
    store_term_mode_value(mode_dg_model, ((pick >> 1) & 7) % model_count);
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, (pick & 0x20) ? 1 : 0);
    if (pick & 0x01)
        host.queue("\x1e" "F@");
    host.queue(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    replay_drain(&host);
    return 0;
}
