// libFuzzer target: keyboard files and tap-deck (button-pad) files, as the program opens them for
// a VT session: a keyboard file puts the key table back to its defaults and then runs, a tap-deck
// file runs inside a display bracket. Their commands ("key", "keycode", "set", "func", "pad",
// "button") work on the session's keyboard map, key table, function buttons and button pad. The
// first byte picks the file: bit 0 a tap-deck file rather than a keyboard file. The rest is the
// file's text, written to the run's temporary folder. The program's file reader reads it, and it
// runs in an interpreter without the other outside commands; whatever would start a program is
// stubbed (no command runs, and the search path names no folder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "display/window_services.h"
#include "fuzz_engine.h"
#include "fuzz_script.h"
#include "fuzz_support.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_runner.h"
#include "msl/msl_hooks.h"
#include "replay_harness.h"
#include "settings/settings_hooks.h"

namespace {

// The file of the run: the program's file runner reads it (byte order mark, lone CRs, zero
// bytes) into the fuzz interpreter.
std::string run_path;

int run_file_in_fuzz_interpreter(const char*, int, void*, void*) {
    ScriptInterp* interp =
        fuzz_script_interp({"key", "keycode", "set", "get", "func", "pad", "button"});
    char* words[] = {const_cast<char*>("run"), run_path.data(), nullptr};
    const int code = script_eval_file(interp, run_path.c_str(), 2, words);
    fuzz_script_done(interp);
    return code == SCRIPT_OK ? 1 : 0;
}

int no_program(const char*) { return -1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PATH", "/nonexistent", 1);
    fuzz_script_watch_allocations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static ReplayHost host;
    const FuzzRepaintOnce repaint;
    fuzz_engine_of_type(replay_type_code("vt420-7"), &host);
    hook::script_run_file.override_with(&run_file_in_fuzz_interpreter);
    hook::run_system_command.override_with(&no_program);
    const bool tapdeck = (data[0] & 0x01) != 0;
    run_path = fuzz_run_folder() + (tapdeck ? "/fuzz.tap" : "/fuzz.kbd");
    const std::string& path = run_path;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (tapdeck)
        sys_open_tapdeck_file(path.c_str());
    else
        sys_open_keyboard_file(path.c_str());
    replay_drain(&host);
    host.clear();
    return 0;
}
