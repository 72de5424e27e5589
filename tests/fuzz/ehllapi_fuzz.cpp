// libFuzzer target: EHLLAPI requests, as any local program may write them into the shared
// session table, run by the server against a session with text on its screen. The first byte
// picks the session: bit 0 a 3270 display with fields, else a VT220 with three lines of text.
// The rest is requests, each a two-byte function number, a two-byte length and a two-byte
// position (both little-endian and signed, as a client may write anything there), a count n and
// n bytes of the data string. Waits end at once (the program is quitting) and keys that would run
// a menu command run nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/display_hooks.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "msl/ehllapi.h"
#include "replay_harness.h"

namespace {

// Erase/write: a protected field, an unprotected one with text, another protected one.
const char screen_3270[] =
    "\xf5\xc3\x11\xc1\x50\x1d\x60\xc8\xc5\xd3\xd3\xd6\x11\xc1\x5f\x1d\x40\xe3\xc5\xe7\xe3"
    "\x11\xc2\x60\x1d\xe0\xd5\xd6\xe3\xc5";

EhllapiRequest request;

int16_t signed16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static ReplayHost host;
    const bool ibm = (data[0] & 1) != 0;
    if (!fuzz_engine_reuse(ibm ? 1 : 0, &host)) {
        ReplayOptions options;
        options.type = replay_type_code(ibm ? "3270-Display" : "vt220");
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        hook::sys_get_quit_requested.override_with([] { return true; });
        hook::sys_wait_for_string.override_with([](int, const char*, int, int, int) { return 0; });
        hook::run_local_function.override_with([](int) {});
        hook::confirm_exit.override_with([] { return 0; });
        ehllapi_init_color_maps();
        // The 3270 screen comes from a record, which only a new engine takes as it should.
        if (!ibm)
            fuzz_engine_started(0);
    }
    if (ibm) {
        host.queue_record(std::string(screen_3270, sizeof screen_3270 - 1));
        replay_drain(&host);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    } else {
        host.queue("first row text\r\nsecond row, second word\r\nthird");
        replay_drain(&host);
    }
    ehllapi_reset_system();
    size_t at = 1;
    while (at + 7 <= size) {
        request = EhllapiRequest{};
        request.function = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        request.length = signed16(data + at + 2);
        request.position = signed16(data + at + 4);
        const size_t n = data[at + 6] < size - at - 7 ? data[at + 6] : size - at - 7;
        std::memcpy(request.data, data + at + 7, n);
        at += 7 + n;
        ehllapi_run(&request);
        // Whatever the host was sent goes nowhere.
        host.clear();
    }
    return 0;
}
