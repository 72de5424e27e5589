// libFuzzer target: the readers of the files a user may be handed (shared or downloaded), and the
// saves that merge the program's keys into such a file: the first byte picks the kind (5 to 14 as
// they are, any other byte by its remainder modulo 5), the rest is the file's bytes, written to a
// file of the run's temporary folder and read from there.
//   0 setup file, 1 connection file, 2 printer control-string file (as the source and then as
//   the target table), 3 printer definition (escape) file, 4 toolbar definition file, 5 keyboard
//   locale file as given, 6 keyboard locale file filled with zeros to its full size (a locale
//   file is read only whole), each then looked up for every key, 7 the options file (the
//   command line's words), 8 the window-geometry file, 9 a certificate (a PEM text or DER bytes)
//   as the certificate folder's file compared with a peer's and as a certificate to show, 10 the
//   saved connections list, each entry then found by its name and copied out.
//   The saves, each merging into the file as the user left it: 11 a setup file read and saved
//   back, 12 a connection file read and saved back, 13 the saved connections list (the current
//   folder's file) read, saved whole, an entry stored under a new name and the first deleted,
//   14 a keyboard file saved over with the keyboard's own lines.
// The options may enter other folders: the home and configuration folders are the run's
// temporary folder, and the working folder is put back after each input.
// A keyboard file is a script, which the program hands to the script interpreter as it stands:
// the keyfiles target covers that reader.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include <fstream>
#include <string>

#include "comm/tls.h"
#include "display/key_codes.h"
#include "display/window_services.h"
#include "display/keyboard_files.h"
#include "settings/command_line.h"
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

// Reads a locale file through the keyboard, as a locale picked in the setup is read, and then
// translates every key in every shift state through the table it gave.
void read_locale(const uint8_t* data, size_t size, bool whole) {
    static const std::string folder = [] {
        const std::string f = fuzz_run_folder() + "/" + KBD_LOCALE_FOLDER;
        mkdir(f.c_str(), 0700);
        return f;
    }();
    static KeyboardMap keyboard{};
    constexpr const char* name = "Fuzz (Test)";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (whole)
        bytes.resize(KBD_LOCALE_FILE_SIZE);
    std::ofstream(folder + "/" + kbd_locale_file_name(name), std::ios::binary | std::ios::trunc)
        << bytes;
    std::strcpy(keyboard.locale_name, name);
    set_install_dir_override(fuzz_run_folder().c_str());
    kbd_read_locale_file(&keyboard);
    set_install_dir_override(nullptr);
    for (int caps = 0; caps < 2; ++caps)
        for (int state = 0; state < 8; ++state)
            for (int scan = 0; scan < 256; ++scan) {
                int ch = 0;
                bool dead = false;
                kbd_scan_translate_key(&keyboard, scan, state, caps, &ch, &dead);
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const std::string working_folder = [] {
        install_core_hooks();
        setenv("HOME", fuzz_run_folder().c_str(), 1);
        setenv(CONFIG_DIR_VARIABLE, fuzz_run_folder().c_str(), 1);
        char here[4096];
        return std::string(getcwd(here, sizeof here) ? here : fuzz_run_folder().c_str());
    }();
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] >= 5 && data[0] <= 14 ? data[0] : data[0] % 5) {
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
        case 5:
        case 6:
            read_locale(body, length, data[0] == 6);
            break;
        case 7:
            read_options_file(write_file(OPTIONS_FILE_NAME, body, length).c_str());
            if (chdir(working_folder.c_str()) != 0)
                __builtin_trap();
            break;
        case 8:
            run_window_geometry_file(write_file(WINDOW_GEOMETRY_FILE, body, length).c_str());
            break;
        case 10: {
            std::string text(reinterpret_cast<const char*>(body), length);
            ConnectionList* list = parse_connection_list(text.data());
            for (int i = 0; i < connection_list_count(list); ++i) {
                char name[256];
                connection_list_get_name(list, i, name);
                connection_list_find(list, name);
                ConnectionParams record{};
                connection_list_copy_to_session(list, &record, i);
            }
            free_connection_list(list);
            break;
        }
        case 9: {
            // A peer's certificate of one byte: the file is read and converted whatever it holds.
            static CertificateBuffer peer{};
            peer.length = 1;
            const std::string path = write_file("host.pem", body, length);
            certificate_file_matches(path.c_str(), &peer, "127.0.0.1", 992);
            CertificateBuffer certificate{};
            certificate.length = static_cast<int32_t>(
                std::min(length, static_cast<size_t>(CERTIFICATE_BUFFER_SIZE)));
            std::memcpy(certificate.data, body, static_cast<size_t>(certificate.length));
            if (ssl_call_pem_to_der(&certificate)) {
                CertificateInfo info{};
                if (ssl_call_parse_certificate(&certificate, &info)) {
                    ssl_call_verify_signed_by(&certificate, &certificate);
                    // The file's own certificate as the peer's: its names are checked too.
                    for (const char* host : {"127.0.0.1", "::1", "host.example"})
                        certificate_file_matches(path.c_str(), &certificate, host, 992);
                }
            }
            break;
        }
        case 11: {
            SetupRecord record{};
            const std::string path = write_file("fuzz.mvs", body, length);
            read_setup_file(path.c_str(), record);
            write_setup_file(path.c_str(), record);
            break;
        }
        case 12: {
            ConnectionParams record{};
            const std::string path = write_file("fuzz.mvc", body, length);
            read_connection_file(&record, path.c_str());
            write_connection_file(&record, path.c_str());
            break;
        }
        case 13: {
            // The list is the current folder's file.
            if (chdir(fuzz_run_folder().c_str()) != 0)
                __builtin_trap();
            write_file(SAVED_CONNECTIONS_FILE, body, length);
            ConnectionList* list = load_connection_list();
            if (list) {
                save_connection_list(list);
                if (connection_list_count(list) > 0) {
                    ConnectionParams record{};
                    connection_list_copy_to_session(list, &record, 0);
                    connection_list_store(list, &record, "Fuzz (stored)");
                    connection_list_delete(list, 0);
                }
                free_connection_list(list);
            }
            if (chdir(working_folder.c_str()) != 0)
                __builtin_trap();
            break;
        }
        case 14: {
            static KeyboardMap keyboard{};
            kbd_save_keyboard_file(&keyboard, write_file("fuzz.kbd", body, length).c_str());
            break;
        }
        default:
            load_toolbar_definition(write_file("fuzz.tbr", body, length).c_str());
            break;
    }
    return 0;
}
