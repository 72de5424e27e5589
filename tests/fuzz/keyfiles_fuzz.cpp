// libFuzzer target: keyboard files and tap-deck (button-pad) files, as the program opens them for
// a VT session, and the saves that write them back. A keyboard file puts the key table back to its
// defaults and then runs, a tap-deck file runs inside a display bracket. Their commands ("key",
// "keycode", "set", "func", "pad", "button") work on the session's keyboard map, key table,
// function buttons and button pad. The first byte picks the file: bit 0 a tap-deck file rather
// than a keyboard file; bits 1-2 the road it is opened by: the script command's request, the file
// menu, the companion of a setup file as the setup loads, or (a keyboard file) the one the
// command line names, run at the start (a tap-deck file: the file menu); bit 3 a save after it
// by the file menu's writer, over the same file: the keyboard file's, or the button writer with
// the definitions the file left. The rest is the file's text, written to the run's temporary
// folder. Every road reads the file through the script file reader (a byte order mark dropped,
// a lone CR a line end, a zero byte refused, a stop noted). The file runs in the program's
// script interpreter without the other outside commands, and whatever would start a program is
// stubbed (no command runs, and the search path names no folder).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "display/display_bracket.h"
#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "display/window_services.h"
#include "fuzz_engine.h"
#include "fuzz_script.h"
#include "fuzz_support.h"
#include "gui/qt/function_buttons.h"
#include "msl/msl_hooks.h"
#include "msl/script_runner.h"
#include "replay_harness.h"
#include "settings/settings_hooks.h"
#include "settings/setup_file.h"

namespace {

int no_program(const char*) { return -1; }

enum class Road { script_command, menu, setup_companion, command_line };

// The extension of the file beside a setup file that the setup's load runs.
const char* companion_extension(bool tapdeck) { return tapdeck ? "mvp" : "mvk"; }

// Opens the file the way the road does.
void open_file(const std::string& folder, const std::string& path, bool tapdeck, Road road) {
    if (road == Road::command_line && tapdeck)
        road = Road::menu;
    switch (road) {
        case Road::script_command:
            if (tapdeck)
                sys_open_tapdeck_file(path.c_str());
            else
                sys_open_keyboard_file(path.c_str());
            return;
        case Road::menu:
            if (tapdeck) {
                sys_display_start_put_text();
                run_saved_script_file(path.c_str(), RELOAD_TAPDECK_FILE);
                sys_display_end_put_text();
            } else {
                kbd_reset_key_table(get_keyboard());
                run_saved_script_file(path.c_str(), RELOAD_KEYBOARD_FILE);
            }
            return;
        case Road::setup_companion:
            run_setup_companion_file((folder + "/fuzz." + SETUP_FILE_EXTENSION).c_str(),
                                     companion_extension(tapdeck));
            return;
        case Road::command_line:
            kbd_set_scan_code_file(path.c_str());
            kbd_run_keyboard_file();
            kbd_set_scan_code_file(nullptr);
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PATH", "/nonexistent", 1);
    fuzz_script_watch_allocations();
    installFunctionButtonHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static ReplayHost host;
    const FuzzRepaintOnce repaint;
    fuzz_engine_of_type(replay_type_code("vt420-7"), &host);
    hook::run_system_command.override_with(&no_program);
    const uint8_t pick = data[0];
    const bool tapdeck = (pick & 0x01) != 0;
    const Road road = static_cast<Road>((pick >> 1) & 3);
    const bool save = (pick & 0x08) != 0;
    ScriptInterp* interp = fuzz_script_restrict(script_get_interp(),
                                                {"key", "keycode", "set", "get", "func", "pad",
                                                 "button"});
    // The buttons and the pad start from the program's defaults, whatever an earlier input left.
    func_clear_all();
    func_load_defaults();
    interp->cmd_count = 0;

    const std::string& folder = fuzz_run_folder();
    const std::string path = folder + "/fuzz." +
                             (road == Road::setup_companion ? companion_extension(tapdeck)
                                                            : (tapdeck ? "tap" : "kbd"));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    open_file(folder, path, tapdeck, road);
    if (save) {
        if (tapdeck)
            func_write_file(path.c_str(), 1);
        else
            kbd_save_keyboard_file(get_keyboard(), path.c_str());
    }
    fuzz_script_done_with_process_interp();
    std::remove(path.c_str());
    replay_drain(&host);
    host.clear();
    return 0;
}
