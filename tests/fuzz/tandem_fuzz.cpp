// libFuzzer target: host bytes through the engine in the Tandem 6530 class. The first byte picks
// the session: bit 0 a telnet connection, bit 1 block mode (SOH B), bit 2 the protected submode
// (ESC W and an unlock), bit 3 keys: the data is then split at each 0xFF byte, the odd pieces
// being keys pressed one byte at a time. The rest is the host data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/key_processing.h"
#include "emulations/tandem.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/process_state.h"

namespace {

bool telnet = false;

// Keys come as a byte each: below 0x80 a character, otherwise a function key from 256 on with
// the modifier of bits 5 and 6.
void press(uint8_t b) {
    if (b < 0x80) {
        kbd_dispatch_key(b, kKindPc2);
        return;
    }
    const int modifier = ((b >> 5) & 3) == 0 ? 0 : 0x100 << ((b >> 5) & 3);
    kbd_dispatch_key((256 + (b & 0x1F) * 7) % 512 | modifier, kKindPc2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    static ReplayHost host;
    // One engine for every input: the connection kind is read through the hook each time.
    telnet = (pick & 0x01) != 0;
    if (!fuzz_engine_reuse(0, &host)) {
        hook::get_session_param.override_with([](int n) { return n == 0 && telnet ? 1 : 0; });
        ReplayOptions options;
        options.type = replay_type_code("tandem 6530");
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        fuzz_engine_started(0);
    }
    tandem_refresh_telnet_flag();
    if (pick & 0x02)
        host.queue("\x01" "B  ");
    if (pick & 0x04)
        host.queue("\x1bW\x1b" "b");
    replay_drain(&host);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!(pick & 0x08)) {
        host.queue(rest);
        replay_drain(&host);
    } else {
        bool keys = false;
        size_t from = 0;
        while (from <= rest.size()) {
            size_t to = rest.find('\xff', from);
            if (to == std::string::npos)
                to = rest.size();
            const std::string piece = rest.substr(from, to - from);
            if (keys) {
                for (char c : piece)
                    press(static_cast<uint8_t>(c));
            } else {
                host.queue(piece);
                replay_drain(&host);
            }
            keys = !keys;
            from = to + 1;
        }
    }
    return 0;
}
