// libFuzzer target: the readers of the files a user may be handed (shared or downloaded): the
// first byte picks the kind, the rest is the file's bytes, written to a file of the run's
// temporary folder and read from there.
//   0 setup file, 1 connection file, 2 printer control-string file (as the source and then as
//   the target table), 3 printer definition (escape) file, 4 toolbar definition file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "settings/connection_params.h"
#include "settings/saved_connections.h"
#include "fuzz_support.h"
#include "settings/hooks.h"
#include "settings/install_dir.h"
#include "settings/printer_files.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "transfer/printer_control_strings.h"

namespace {

std::string write_file(const char* name, const uint8_t* data, size_t size) {
    const std::string path = fuzz_run_folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const bool ready = [] {
        install_core_hooks();
        return true;
    }();
    (void)ready;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
        case 0: {
            SetupRecord record{};
            std::string problem;
            read_setup_file(write_file("fuzz.mvs", body, length).c_str(), record, &problem);
            break;
        }
        case 1: {
            ConnectionParams record{};
            read_connection_file(&record, write_file("fuzz.mvc", body, length).c_str());
            break;
        }
        case 2:
            write_file("fuzz.prt", body, length);
            set_install_dir_override(fuzz_run_folder().c_str());
            prt_load_file("fuzz.prt", 1);
            prt_load_file("fuzz.prt", 0);
            set_install_dir_override(nullptr);
            prt_clear_strings();
            break;
        case 3:
            load_printer_escape_path(write_file("fuzz.pdf", body, length).c_str());
            break;
        default:
            load_toolbar_definition(write_file("fuzz.tbr", body, length).c_str());
            break;
    }
    return 0;
}
