// libFuzzer target: an HP 700/96 session driven from both sides. The first byte picks the
// session: bit 0 the Hebrew edition, bit 1 an NS/VT connection, bit 2 host scripts allowed,
// bit 3 a right-to-left screen, bits 4 and 5 the handshake straps G and H. The rest is a
// stream: 0xFF with two more bytes presses the key of that code (keys run their sequences
// through the parser), 0xFE hands the host bytes so far on as one block and then a block that
// ends with DC1, and any other byte is host data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/key_processing.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

constexpr uint8_t key_marker = 0xFF;
constexpr uint8_t dc1_marker = 0xFE;
constexpr int mode_strap_g = 221;
constexpr int mode_strap_h = 222;
constexpr int comm_type_nsvt = 3;
constexpr int comm_type_telnet = 1;
int comm_type = comm_type_telnet;

void drain(ReplayHost& host, std::string& pending) {
    if (pending.empty())
        return;
    host.queue(pending);
    pending.clear();
    replay_drain(&host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    static ReplayHost host;
    // The engine is kept while the edition stays; the other choices are made for every input.
    comm_type = (pick & 0x02) ? comm_type_nsvt : comm_type_telnet;
    if (!fuzz_engine_reuse(pick & 0x01, &host)) {
        if (pick & 0x01)
            set_hebrew_edition();
        hook::get_session_param.override_with([](int n) { return n == 0 ? comm_type : 0; });
        ReplayOptions options;
        options.type = replay_type_code("hp 700/96");
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        fuzz_engine_started(pick & 0x01);
    }
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, (pick & 0x04) ? 1 : 0);
    change_term_mode(TM_RIGHT_TO_LEFT_SCREEN, (pick & 0x08) != 0);
    change_term_mode(mode_strap_g, (pick & 0x10) != 0);
    change_term_mode(mode_strap_h, (pick & 0x20) != 0);
    std::string pending;
    for (size_t i = 1; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == key_marker && i + 2 < size) {
            drain(host, pending);
            const int code = (data[i + 1] << 8 | data[i + 2]) & 0x0FFF;
            i += 2;
            kbd_dispatch_key(code, kKindPc2);
        } else if (b == dc1_marker) {
            drain(host, pending);
            pending = "\x11";
            drain(host, pending);
        } else {
            pending.push_back(static_cast<char>(b));
        }
    }
    drain(host, pending);
    return 0;
}
