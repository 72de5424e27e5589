// libFuzzer target: host bytes through the engine of one ANSI-family emulation type, of the
// IBM 3151 whose escapes that parser runs, or of the HP 700/92-96. The first byte picks the type
// (and UTF-8 with its top bit); the rest is the host data.
// With bit 0x40 of the first byte the data arrive in printer-controller mode instead, for one of
// the classes with a transparent-print collector (its low five bits pick the type), and with bit
// 0x20 as well a printer control-string table is loaded. The printer is a sink in every run.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "emulations/ansi_parser.h"
#include "fuzz_engine.h"
#include "fuzz_support.h"
#include "engine/controls.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "transfer/printer_control_strings.h"

namespace {

const char* const ansi_family_types[] = {
    "vt52",    "vt100",    "vt220-7", "vt220-8", "vt320-7", "vt320-8", "vt420-7",
    "vt420-8", "vt525-7",  "vt525-8", "sco-ansi", "at386",  "aixterm", "wyse370",
    "bbs-ansi", "linux",   "xterm",   "siemens", "ibm-3151",
    "hp 700/96",
};
constexpr size_t type_count = sizeof ansi_family_types / sizeof ansi_family_types[0];
constexpr uint8_t utf8_flag = 0x80;
constexpr uint8_t printer_flag = 0x40;
constexpr uint8_t table_flag = 0x20;

const char* const printer_types[] = {
    "vt52",   "vt100",      "vt220-8", "vt420-7",    "sco-ansi",    "linux",
    "xterm",  "dg",         "wyse50",  "wyse60",     "tvi950",      "adds-vp-a2",
    "hz1500", "tandem 6530", "ibm-3151", "hp 700/96",
};
constexpr size_t printer_type_count = sizeof printer_types / sizeof printer_types[0];

// A folder with a control-string file, made once.
const char* table_folder() {
    static std::string folder = [] {
        const std::string name = fuzz_temp_folder();
        if (name.empty())
            return name;
        std::ofstream(std::string(name) + "/source.prt")
            << "bold=<27>[1m reset=<27>E pcl=<27>(s3B long=<27>[1;2;3;4;5;6;7;8m\n";
        std::ofstream(std::string(name) + "/target.prt") << "bold=<27>(s3B reset=<27>E<27>(s0p12H\n";
        return name;
    }();
    return folder.c_str();
}

void sink_bytes(const uint8_t*, int) {}
void sink_codes(const int32_t*, int) {}
void no_job(bool) {}

// Host data that print (media copy, printer controller) print into nothing.
void sink_printer() {
    hook::printer_write_bytes.override_with(&sink_bytes);
    hook::printer_print_line.override_with(&sink_codes);
    hook::open_or_close_print_job.override_with(&no_job);
}

void enter_printer_controller(bool with_table) {
    if (with_table) {
        set_install_dir_override(table_folder());
        prt_load_file("source.prt", 1);
        prt_load_file("target.prt", 0);
        set_install_dir_override(nullptr);
    }
    set_term_mode_value(TM_PRINT_STATE, 2);
    ctl_shift_in();
    clear_escape_pending();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static ReplayHost host;
    const bool printer = (data[0] & printer_flag) != 0;
    const char* type = printer ? printer_types[(data[0] & 0x1F) % printer_type_count]
                               : ansi_family_types[(data[0] & ~utf8_flag) % type_count];
    // The engine is kept while the type and the character encoding stay.
    const int key = replay_type_code(type) * 2 + ((data[0] & utf8_flag) != 0);
    if (!fuzz_engine_reuse(key, &host)) {
        ReplayOptions options;
        options.type = replay_type_code(type);
        options.utf8 = (data[0] & utf8_flag) != 0;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        fuzz_engine_started(key);
    }
    sink_printer();
    prt_clear_strings();
    if (printer)
        enter_printer_controller((data[0] & table_flag) != 0);
    host.queue(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    replay_drain(&host);
    return 0;
}
