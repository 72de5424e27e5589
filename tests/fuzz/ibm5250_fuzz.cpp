// libFuzzer target: 5250 host records through the receive road. The first byte picks the
// session: bit 0 a printer, bit 1 an alternate size from the setup (the next two bytes, rows
// and columns), bit 2 a start with the keyboard locked, bit 3 the Hebrew edition (screens the
// host asks to be right to left). The rest is records with their headers,
// separated by the pair FF EF; a segment that starts with FE holds key codes instead, two bytes
// each, typed between the records. After them the terminal answers with the reads and the
// special keys and shows an operator error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine_hooks.h"
#include "display/display_hooks.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "ibm/ibm_5250.h"
#include "replay_harness.h"
#include "settings/initial_values.h"
#include "comm/comm_hooks.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// A segment that starts with this byte holds key codes instead of a record.
constexpr uint8_t key_segment = 0xFE;

constexpr int mode_alternate_enabled = 174;
constexpr int setup_alternate_rows = 94;
constexpr int setup_alternate_cols = 95;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    static ReplayHost host;
    const FuzzRepaintOnce repaint;
    const uint8_t pick = data[0];
    const int type = replay_type_code((pick & 0x01) ? "5250-Printer" : "5250-Display");
    // The engine is kept while the type and the edition stay.
    const int key = type * 2 + ((pick & 0x08) != 0);
    static FuzzStartValues started({mode_alternate_enabled},
                                   {setup_alternate_rows, setup_alternate_cols});
    started.put_back();
    const bool kept = fuzz_engine_reuse(key, &host);
    if (!kept) {
        if (pick & 0x08)
            set_hebrew_edition();
        ReplayOptions options;
        options.type = type;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        fuzz_engine_started(key);
        started.take();
    }
    if (pick & 0x02) {
        store_term_mode_on(mode_alternate_enabled);
        set_setup_value(setup_alternate_rows, data[1]);
        set_setup_value(setup_alternate_cols, data[2]);
    }
    // The screen as a connection starts it: the kept engine's reset made it already, unless the
    // input asks for the alternate size.
    if (!kept || (pick & 0x02))
        hook::sys_reset_screen_for_connect();
    if (pick & 0x04)
        hook::ibm_reset_terminal(1);
    const FuzzHotSpotsOnce hot_spots;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    size_t from = 0;
    while (from <= rest.size()) {
        const size_t mark = rest.find("\xFF\xEF", from);
        const size_t end = mark == std::string::npos ? rest.size() : mark;
        if (end > from && static_cast<uint8_t>(rest[from]) == key_segment) {
            // Keys between the records: two bytes each, high byte first.
            for (size_t k = from + 1; k + 1 < end; k += 2)
                hook::ibm_key((static_cast<uint8_t>(rest[k]) << 8) | static_cast<uint8_t>(rest[k + 1]),
                              2, 0);
        } else if (end > from) {
            host.queue_record(rest.substr(from, end - from));
            replay_drain(&host);
        }
        if (mark == std::string::npos)
            break;
        from = mark + 2;
    }
    replay_drain(&host);
    ibm_5250_read_fields(0xF1);
    ibm_5250_read_fields(0);
    ibm_5250_read_screen();
    ibm_5250_save_screen();
    ibm_5250_special_key(KEY5250_CLEAR);
    ibm_5250_special_key(KEY5250_ATTN);
    ibm_5250_operator_error(data[1] % 32);
    ibm_5250_reset_error_line();
    // What the input queued and sent goes with it: memory left from one input to the next makes
    // the fuzzer run the input again to look for a leak.
    host.clear();
    return 0;
}
