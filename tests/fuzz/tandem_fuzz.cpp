// libFuzzer target: host bytes through the engine in the Tandem 6530 class. The first byte picks
// the session: bit 0 a telnet connection, bit 1 block mode (SOH B), bit 2 the protected submode
// (ESC W and an unlock), bit 3 keys: the data is then split at each 0xFF byte, the odd pieces
// being keys pressed one byte at a time. The rest is the host data.
//
// The target runs in a configuration folder of its own that holds the program's files; a host
// may name its printer after any of them, and after each input they must be as they were.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

#include "display/key_processing.h"
#include "emulations/tandem.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "fuzz_support.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/process_state.h"

namespace {

bool telnet = false;

// The program's own files, as a user's configuration folder holds them.
const struct {
    const char* name;
    const char* content;
} own_files[] = {
    {"mvdef.mvs", "[Terminal]\nEmulation-Type = tandem 6530\n"},
    {"mvdef.mvk", "key F5 send {date}\n"},
    {"mvdef.mvp", "pad 1 {Save} {send x}\n"},
    {"__signon.msl", "send {user}\n"},
    {"mv.cfg", "window maximize\n"},
    {"mvcomm.ini", "[Connections]\n"},
    {"mvfunc.ini", "button 1 {A} {send a}\n"},
};

std::string read_all(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Enters a fresh configuration folder with the program's files in it.
void enter_configuration_folder() {
    const std::string& folder = fuzz_run_folder();
    if (chdir(folder.c_str()) != 0)
        __builtin_trap();
    for (const auto& own : own_files) {
        FILE* f = std::fopen(own.name, "wb");
        if (!f || std::fputs(own.content, f) < 0 || std::fclose(f) != 0)
            __builtin_trap();
    }
}

// Stops the run when any of the program's files changed; empties the host's print folder so
// that the names the inputs choose do not pile up.
void check_own_files() {
    for (const auto& own : own_files)
        if (read_all(own.name) != own.content)
            __builtin_trap();
    if (DIR* prints = opendir("host-print")) {
        while (const dirent* entry = readdir(prints))
            if (entry->d_name[0] != '.')
                unlinkat(dirfd(prints), entry->d_name, 0);
        closedir(prints);
    }
}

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
    static const bool entered = (enter_configuration_folder(), true);
    (void)entered;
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
    check_own_files();
    return 0;
}
