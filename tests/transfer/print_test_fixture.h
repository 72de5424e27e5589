// Printing tests: the engine of the receive-road tests, a temporary folder for print files, a
// fixture printer definition in the escape lookups and a recording auxiliary device. The print
// mode's job switch is the emulations' own, as the program wires it.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/idle_receive.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/road_fixture.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "transfer/print_jobs.h"
#include "transfer/slave_printer.h"
#include "transfer/transfer_hooks.h"

// Terminal modes of the printer settings.
constexpr Term_Mode_Type MODE_USE_FORM_FEED = 61;
constexpr Term_Mode_Type MODE_SPOOLER_RAW = 62;
constexpr Term_Mode_Type MODE_SPOOLER_IS_LP = 63;
constexpr Term_Mode_Type MODE_PRINT_DEVICE = 113;
constexpr Term_Mode_Type MODE_APPEND = 114;
constexpr Term_Mode_Type MODE_CONVERSION = 115;
constexpr Term_Mode_Type MODE_FONT = 266;
constexpr Term_Mode_Type MODE_FONT_SOURCE = 267;
constexpr Term_Mode_Type MODE_CPI_SOURCE = 268;
constexpr Term_Mode_Type MODE_CPI = 269;
constexpr Term_Mode_Type MODE_LPI_SOURCE = 270;
constexpr Term_Mode_Type MODE_LPI = 271;
constexpr Term_Mode_Type MODE_COLS = 272;
constexpr Term_Mode_Type MODE_HOST_COLS = 273;
constexpr Term_Mode_Type MODE_ROWS = 274;
constexpr Term_Mode_Type MODE_HOST_ROWS = 275;
constexpr Term_Mode_Type MODE_TRAY = 276;
constexpr Term_Mode_Type MODE_ORIENTATION = 278;

// The fixture printer definition: PCL-like strings, the font string holding a 00 byte.
struct FixtureDefinition {
    static inline std::vector<int> cpi_asked;
    static inline std::vector<int> lpi_asked;

    static int put(const std::string& s, uint8_t* out, int size) {
        const int n = std::min(static_cast<int>(s.size()), size);
        std::memcpy(out, s.data(), static_cast<size_t>(n));
        return n;
    }
    static std::string named(int index) {
        switch (index) {
            case PRINTER_ESCAPE_PORTRAIT: return "\x1b&l0O";
            case PRINTER_ESCAPE_LANDSCAPE: return "\x1b&l1O";
            case PRINTER_ESCAPE_INIT: return "\x1b" "E";
            case 6: case 7: case 8: case 9: return "\x1b&l" + std::to_string(index - 5) + "H";
            default: return "";
        }
    }
    static std::string font(int f) { return std::string("\x1b(\x00", 3) + std::to_string(f) + "T"; }
    static std::string cpi(int v) { return "\x1b(s" + std::to_string(v / 1000) + "H"; }
    static std::string lpi(int v) { return "\x1b&l" + std::to_string(v / 1000) + "D"; }

    static void install() {
        cpi_asked.clear();
        lpi_asked.clear();
        hook::get_printer_escape.override_with(
            [](int i, uint8_t* out, int size) { return put(named(i), out, size); });
        hook::get_printer_font_escape.override_with(
            [](int f, uint8_t* out, int size) { return put(font(f), out, size); });
        hook::get_cpi_escape.override_with([](int v, uint8_t* out, int size) {
            cpi_asked.push_back(v);
            return put(cpi(v), out, size);
        });
        hook::get_lpi_escape.override_with([](int v, uint8_t* out, int size) {
            lpi_asked.push_back(v);
            return put(lpi(v), out, size);
        });
    }
};

// An auxiliary device that records what it is given.
struct RecordedAuxDevice {
    bool enabled = false;
    int enables = 0;
    std::vector<std::string> writes;
    std::string all() const {
        std::string s;
        for (const std::string& w : writes)
            s += w;
        return s;
    }
};

// The two auxiliary devices, recording.
struct RecordingAux {
    using Device = RecordedAuxDevice;
    static inline Device devices[2];

    static AuxDevice* handle(int i) { return reinterpret_cast<AuxDevice*>(&devices[i]); }
    static Device& of(AuxDevice* d) { return *reinterpret_cast<Device*>(d); }

    static void install() {
        devices[0] = Device();
        devices[1] = Device();
        hook::get_aux_device1.override_with([] { return handle(0); });
        hook::get_aux_device2.override_with([] { return handle(1); });
        hook::aux_enable_write.override_with([](AuxDevice* d) {
            of(d).enabled = true;
            ++of(d).enables;
            return true;
        });
        hook::aux_write_enabled.override_with([](AuxDevice* d) { return of(d).enabled; });
        hook::aux_disable_write.override_with([](AuxDevice* d) { of(d).enabled = false; });
        hook::aux_write.override_with([](AuxDevice* d, const uint8_t* data, int n) {
            of(d).writes.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
            return n;
        });
    }
};

class PrintTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        print_file = dir + "/out.prn";
        set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
        store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_FILE);
        store_term_mode_value(MODE_CONVERSION, PRINT_CONVERSION_NONE);
        store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
        setup_code_tables();
        RecordingAux::install();
    }
    void TearDown() override {
        printer_close_job();
        remove_tree(dir);
        RoadTest::TearDown();
    }

    static void print_text(const std::string& text) {
        printer_write_bytes(reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<int>(text.size()));
    }
    static std::vector<internal_code> codes_of(const std::u16string& text) {
        std::vector<internal_code> codes;
        for (char16_t c : text)
            codes.push_back(unicode_to_internal(c));
        return codes;
    }
    std::string printed() const { return slurp(print_file); }

    std::string dir;
    std::string print_file;
};

// Bytes as hexadecimal pairs, for messages.
inline std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}
