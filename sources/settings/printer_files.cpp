#include "settings/printer_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/process_state.h"
#include "settings/setup_file.h"

namespace {

// ---- Tables.

const ParamTable<char> toolbar_group_table[] = {{"Toolbar Icon Group", 0},
                                                {"Toolbar IBM Display Icon Group", 1},
                                                {"Toolbar IBM Printer Icon Group", 2},
                                                {nullptr, 0}};

const ParamTable<char> toolbar_item_table[] = {
    {"Cut-To-Clipboard", 304},
    {"Copy-To-Clipboard", 305},
    {"Paste-From-Clipboard", 306},
    {"Help-Contents", 309},
    {"Print-Screen", 310},
    {"Auto-Print", 319},
    {"New-Terminal-Window", 311},
    {"Connect-To-Host", 312},
    {"Terminal-Setup", 317},
    {"Keyboard-Mapping", 322},
    {"Hold-Screen", 318},
    {"Record-Script", 323},
    {"Tapdeck", 324},
    {"Phone-Dial", 326},
    {"Change-To-80-Columns", 330},
    {"Change-To-132-Columns", 331},
    {"Change-To-Hebrew", 315},
    {"Change-To-English", 316},
    {"Change-Direction", 332},
    {"Change-To-Hebrew-Old-Code-Page", 335},
    {"Change-To-Hebrew-New-Code-Page", 336},
    {"Change-To-Hebrew-Bulletin-Code-Page", 337},
    {"Separator", 390},
    {nullptr, 0}};

enum EscapeSection { SECTION_ESCAPES = 0, SECTION_FONTS = 1, SECTION_CPI = 2, SECTION_LPI = 3 };

const ParamTable<char> escape_section_table[] = {
    {"Printer Escapes", SECTION_ESCAPES}, {"Printer Fonts", SECTION_FONTS}, {"CPI", SECTION_CPI},
    {"LPI", SECTION_LPI},                 {nullptr, 0}};

const ParamTable<char> escape_name_table[] = {
    {"SBS", 0},       {"SPS", 1},   {"STAB", 2},  {"PORTRAIT", 3}, {"LANDSCAPE", 4},
    {"INIT", 5},      {"TRAY1", 6}, {"TRAY2", 7}, {"TRAY3", 8},    {"TRAY4", 9},
    {nullptr, 0}};

const ParamTable<char> cpi_table[] = {{"5", 5000},   {"10", 10000}, {"12", 12000},
                                      {"15", 15000}, {"17", 17000}, {"20", 20000},
                                      {nullptr, 0}};
const ParamTable<char> lpi_table[] = {{"2", 2000}, {"3", 3000},   {"4", 4000}, {"6", 6000},
                                      {"8", 8000}, {"10", 10000}, {nullptr, 0}};



constexpr int NAMED_ESCAPES = 10;
constexpr int SIZE_ESCAPES = 6;
constexpr int FONT_ESCAPES = 51;
constexpr int kLineMax = 299;

// ---- State.

int toolbar_count[TOOLBAR_GROUPS];
int toolbar_items[TOOLBAR_GROUPS][TOOLBAR_GROUP_MAX];

struct Escape {
    uint8_t bytes[PRINTER_ESCAPE_BYTES];
    int length;
};

Escape named_escapes[NAMED_ESCAPES];
Escape cpi_escapes[SIZE_ESCAPES];
Escape lpi_escapes[SIZE_ESCAPES];
Escape font_escapes[FONT_ESCAPES];

void clear_escapes() {
    std::fill(std::begin(named_escapes), std::end(named_escapes), Escape{});
    std::fill(std::begin(cpi_escapes), std::end(cpi_escapes), Escape{});
    std::fill(std::begin(lpi_escapes), std::end(lpi_escapes), Escape{});
    std::fill(std::begin(font_escapes), std::end(font_escapes), Escape{});
}

void reset_printer_files() {
    std::fill(toolbar_count, toolbar_count + TOOLBAR_GROUPS, 0);
    clear_escapes();
}

const ProcessStateReset reset_state{&reset_printer_files};

// ---- Helpers.

int table_position(const ParamTable<char>* table, int code) {
    for (int i = 0; table[i].name; ++i)
        if (table[i].code == code)
            return i;
    return -1;
}

// The position whose value is the smallest at least the given one; the last when none is.
int rounded_position(const ParamTable<char>* table, int value) {
    int last = 0;
    for (int i = 0; table[i].name; ++i) {
        if (table[i].code >= value)
            return i;
        last = i;
    }
    return last;
}

int copy_escape(const Escape& e, uint8_t* out, int size) {
    if (!out || size <= 0)
        return 0;
    const int n = std::min(e.length, size);
    std::memcpy(out, e.bytes, static_cast<std::size_t>(n));
    return n;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An entry without a string of its own takes the one of the next larger value that has one,
// else that of the nearest smaller one.
void fill_gaps(Escape* table) {
    for (int i = SIZE_ESCAPES - 2; i >= 0; --i)
        if (table[i].length == 0)
            table[i] = table[i + 1];
    for (int i = 1; i < SIZE_ESCAPES; ++i)
        if (table[i].length == 0)
            table[i] = table[i - 1];
}

void store_escape(int section, const std::string& key, const std::string& value) {
    Escape e{};
    e.length = decode_escape_value(value.c_str(), e.bytes, PRINTER_ESCAPE_BYTES);
    int at = -1;
    switch (section) {
        case SECTION_ESCAPES:
            at = _get_param_code(key.c_str(), escape_name_table);
            if (at >= 0)
                named_escapes[at] = e;
            break;
        case SECTION_FONTS: {
            char* end = nullptr;
            const long code = std::strtol(key.c_str(), &end, 10);
            if (key.empty() || *end)
                break;
            at = table_position(printer_font_table, static_cast<int>(code));
            if (at >= 0)
                font_escapes[at] = e;
            break;
        }
        case SECTION_CPI:
        case SECTION_LPI: {
            const ParamTable<char>* table = section == SECTION_CPI ? cpi_table : lpi_table;
            at = table_position(table, _get_param_exact_code(key.c_str(), table));
            if (at >= 0)
                (section == SECTION_CPI ? cpi_escapes : lpi_escapes)[at] = e;
            break;
        }
        default:
            break;
    }
}

}  // namespace

// The printer fonts by name and font code; the misspelt name is the one the files use.
const ParamTable<char> printer_font_table[] = {
    {"OCR-B", 3},                {"Rhetoric", 5},           {"Courier-10", 11},
    {"Prestige-Pica", 12},       {"Artisan-10", 13},        {"Courier-Italic-10", 18},
    {"OCR-A", 19},               {"Pica", 20},              {"Math-Symbol", 30},
    {"Orator-Bold", 38},         {"Gothic-Bold-10", 39},    {"Gothic-Text-10", 40},
    {"Roman-Text-10", 41},       {"Serif-Text-10", 42},     {"Serif-Italic-10", 43},
    {"Katakana", 44},            {"Courier-Bold", 46},      {"Shalom", 50},
    {"Gothic-Text-12", 66},      {"Gothic-Italic-12", 68},  {"Gothic-Bold-12", 69},
    {"Serif-Text-12", 70},       {"Serif-Italic-12", 71},   {"Serif-Bold-12", 72},
    {"Symbol-Scribe-12", 80},    {"Script", 84},            {"Courier-12", 85},
    {"Prestige-Elite", 86},      {"Letter-Gothic-12", 87},  {"Prestige-Elite-Bold", 91},
    {"Letter-Gohtic-Bold", 110}, {"Prestige-Elite-Italic", 112}, {"Boldface-Italic", 155},
    {"Modern", 158},             {"Boldface", 159},         {"Essay", 160},
    {"Essay-Italic", 162},       {"Essay-Bold", 163},       {"Barak", 168},
    {"Essay-Light", 173},        {"Document", 175},         {"Gothic-Text-13", 204},
    {"Prestige-15", 221},        {"Courier-15", 223},       {"Math-Symbol-15", 225},
    {"Serif-Text-15", 229},      {"Gothic-Text-15", 230},   {"Courier-Bold-5", 245},
    {"Courier-17", 252},         {"Courier-Bold-17", 253},  {"Courier-17ss", 254},
    {nullptr, 0}};

// ---- Tool bars.

bool load_toolbar_definition(const char* path) {
    char* text = path ? read_whole_file(path) : nullptr;
    if (!text)
        return false;
    std::fill(toolbar_count, toolbar_count + TOOLBAR_GROUPS, 0);
    ISS<char> lines(text, true);
    char line[kLineMax + 1];
    int group = -1;
    while (lines.get_line(line, sizeof line, true)) {
        if (line[0] == '[') {
            char* end = std::strchr(line + 1, ']');
            if (end)
                *end = 0;
            group = _get_param_code(clean_text(line + 1, kLineMax).c_str(), toolbar_group_table);
            continue;
        }
        const int item = _get_param_code(clean_text(line, kLineMax).c_str(), toolbar_item_table);
        if (item < 0 || group < 0 || toolbar_count[group] >= TOOLBAR_GROUP_MAX)
            continue;
        toolbar_items[group][toolbar_count[group]++] = item;
    }
    return true;
}

int get_toolbar_item_count(int group) {
    return group >= 0 && group < TOOLBAR_GROUPS ? toolbar_count[group] : 0;
}

int get_toolbar_item(int group, int index) {
    if (group < 0 || group >= TOOLBAR_GROUPS || index < 0 || index >= toolbar_count[group])
        return -1;
    return toolbar_items[group][index];
}

// ---- Printer control strings.

int decode_escape_value(const char* text, uint8_t* out, int size) {
    if (!text || !out || size <= 0)
        return 0;
    const int length = static_cast<int>(std::min<std::size_t>(std::strlen(text),
                                                              PRINTER_ESCAPE_VALUE_MAX));
    int count = 0;
    for (int i = 0; i + 2 <= length && count < size; i += 3) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        out[count++] = high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high * 16 + low);
    }
    return count;
}

void load_printer_escape_path(const char* path) {
    clear_escapes();
    char* text = path ? read_whole_file(path) : nullptr;
    if (!text)
        return;
    ISS<char> lines(text, true);
    char line[kLineMax + 1];
    int section = -1;
    while (lines.get_line(line, sizeof line, true)) {
        if (line[0] == '[') {
            char* end = std::strchr(line + 1, ']');
            if (end)
                *end = 0;
            section = _get_param_code(clean_text(line + 1, kLineMax).c_str(), escape_section_table);
            continue;
        }
        char* equals = std::strchr(line, '=');
        if (!equals)
            continue;
        *equals = 0;
        store_escape(section, clean_text(line, kLineMax),
                     clean_text(equals + 1, PRINTER_ESCAPE_VALUE_MAX));
    }
    fill_gaps(cpi_escapes);
    fill_gaps(lpi_escapes);
}

void load_printer_escape_file(const char* name) {
    clear_escapes();
    if (!name)
        return;
    char path[1024];
    if (make_application_file_name(path, "printers", name, "ped"))
        load_printer_escape_path(path);
}

int get_printer_escape(int code, uint8_t* out, int size) {
    return code >= 0 && code < NAMED_ESCAPES ? copy_escape(named_escapes[code], out, size) : 0;
}

int get_printer_font_escape(int font_code, uint8_t* out, int size) {
    const int at = table_position(printer_font_table, font_code);
    return at >= 0 ? copy_escape(font_escapes[at], out, size) : 0;
}

int get_cpi_escape(int cpi, uint8_t* out, int size) {
    return copy_escape(cpi_escapes[rounded_position(cpi_table, cpi)], out, size);
}

int get_lpi_escape(int lpi, uint8_t* out, int size) {
    return copy_escape(lpi_escapes[rounded_position(lpi_table, lpi)], out, size);
}

int round_cpi(int cpi) { return cpi_table[rounded_position(cpi_table, cpi)].code; }

int round_lpi(int lpi) { return lpi_table[rounded_position(lpi_table, lpi)].code; }

int map_printer_cpi(int cpi) { return cpi; }

bool is_cpi_value_name(const char* text) { return _get_param_exact_code(text, cpi_table) >= 0; }
