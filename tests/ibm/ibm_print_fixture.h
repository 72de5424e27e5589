// IBM sessions whose printer writes to a file in a temporary folder: the printed bytes are
// compared whole with bytes written by hand.
#pragma once

#include <string>

#include "engine/char_code.h"
#include "engine/term_modes.h"
#include "ibm/ibm_printer.h"
#include "ibm5250_fixture.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "transfer/print_jobs.h"

namespace print_modes {
constexpr int USE_FORM_FEED = 61;
constexpr int PRINT_DEVICE = 113;
constexpr int CONVERSION = 115;
// A display session prints what the host sends through the print-screen conversion.
constexpr int SCREEN_CONVERSION = 116;
constexpr int PRINTER_COLS = 272;
constexpr int HOST_COLS = 273;
constexpr int PRINTER_ROWS = 274;
constexpr int HOST_ROWS = 275;
constexpr int ORIENTATION = 278;
constexpr int END_OF_MEDIUM = 280;
constexpr int PRINT_DEVICE_FILE = 3;
}  // namespace print_modes

class IbmPrintTest : public Ibm5250Test {
protected:
    void SetUp() override {
        Ibm5250Test::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        print_file = dir + "/out.prn";
    }
    void TearDown() override {
        printer_close_job();
        remove_tree(dir);
        Ibm5250Test::TearDown();
    }

    // A session of the type, printing to the file with no conversion, no form feed at the end
    // of a job and no host sizes unless a test asks.
    void start_printer(const char* type) {
        if (std::string(type).find("5250") != std::string::npos)
            start_5250(type);
        else
            start(type);
        set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
        store_term_mode_value(print_modes::PRINT_DEVICE, print_modes::PRINT_DEVICE_FILE);
        store_term_mode_value(print_modes::CONVERSION, 0);
        store_term_mode_value(print_modes::SCREEN_CONVERSION, 0);
        store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
        store_term_mode_value(print_modes::USE_FORM_FEED, 0);
        store_term_mode_value(print_modes::HOST_COLS, 0);
        store_term_mode_value(print_modes::HOST_ROWS, 0);
        ibm_transparent_reset();
        take_sent();
    }

    // What the job printed, once it has ended.
    std::string printed() {
        ibm_printer_end_job();
        printer_close_job();
        return slurp(print_file);
    }

    // PC text as EBCDIC hex for host records.
    static std::string ebcdic_text(const std::string& text) {
        std::string out;
        const Convert* cv = convert_object();
        for (unsigned char c : text) {
            const int b = cv ? pc_byte_to_ebcdic(cv, c) : c;
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X ", b & 0xFF);
            out += pair;
        }
        return out;
    }

    std::string dir;
    std::string print_file;
};
