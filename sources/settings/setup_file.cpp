/*
 * Reads and writes the sectioned text file that holds a terminal's setup, and carries out the
 * steps around a load, a save and the first setup of a session. On a load, lines pass through
 * SetupReader into the shared setup record, which is then copied into the terminal modes before
 * the companion files named after the setup are run or read. On a save, the modes are collected
 * back into the record, SetupWriter puts the sections together in memory, and save_ini_file merges
 * them into the file. Reader, writer and the ownership check share the same name tables, so a key
 * has to be known to all of them. File-level variables remember between calls whether the current
 * file failed to load and which connection message is pending.
 */
#include "settings/setup_file.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/saved_connections.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "settings/translation.h"
#include "settings/tab_stops.h"
#include "settings/term_mode_table.h"
#include "settings/color_block.h"
#include "settings/indfile_settings.h"
#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/ini_merge.h"
#include "settings/initial_values.h"
#include "settings/install_dir.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"
#include "settings/utf8_cut.h"
#include "settings/window_bridge.h"

// ---- Data.

const ParamTable<char> setup_section_table[] = {
    {"General Settings", SECTION_GENERAL}, {"Terminal Settings", SECTION_TERMINAL},
    {"User Defined Font", SECTION_FONT},   {"Colors", SECTION_COLORS},
    {"Color Palette", SECTION_PALETTE},    {"3270 IND$FILE", SECTION_INDFILE},
    {nullptr, 0}};

// A code is an offset into both the foreground and the background part of the colour block:
// "F1-Blue" is 17, so its pair sits at COLOR_BLOCK_FG + 17 and COLOR_BLOCK_BG + 17. The codes 39,
// 47, 55 and 63 have no name, so those slots are neither read nor written. The order of the rows
// is the order in which write_colors puts them into the file.
const ParamTable<char> color_slot_name_table[] = {
    {"Normal", 0},
    {"Blink", 1},
    {"Reverse", 2},
    {"Reverse-Blink", 3},
    {"Underline", 4},
    {"Underline-Blink", 5},
    {"Underline-Reverse", 6},
    {"Underline-Reverse-Blink", 7},
    {"Bold", 8},
    {"Bold-Blink", 9},
    {"Bold-Reverse", 10},
    {"Bold-Reverse-Blink", 11},
    {"Bold-Underline", 12},
    {"Bold-Underline-Blink", 13},
    {"Bold-Underline-Reverse", 14},
    {"Bold-Underline-Reverse-Blink", 15},
    {"Unprotocol-Normal", 64},
    {"Unprotocol-Intensed", 65},
    {"Protected-Normal", 66},
    {"Protected-Intensed", 67},
    {"F0-Neutral-BG", 16},
    {"F1-Blue", 17},
    {"F2-Red", 18},
    {"F3-Pink", 19},
    {"F4-Green", 20},
    {"F5-Turquoise", 21},
    {"F6-Yellow", 22},
    {"F7-Neutral-FG", 23},
    {"F8-Black", 24},
    {"F9-Deep-Blue", 25},
    {"FA-Orange", 26},
    {"FB-Purple", 27},
    {"FC-Pale-Green", 28},
    {"FD-Pale-Turquoise", 29},
    {"FE-Gray", 30},
    {"FF-White", 31},
    {"20-Green", 32},
    {"21-Green-Reverse", 33},
    {"22-White", 34},
    {"23-White-Reverse", 35},
    {"24-Green-Underscore", 36},
    {"25-Green-Underscore-Reverse", 37},
    {"26-White-Underscore", 38},
    {"28-Red", 40},
    {"29-Red-Reverse", 41},
    {"2A-Red-Blink", 42},
    {"2B-Red-Blink-Reverse", 43},
    {"2C-Red-Underscore", 44},
    {"2D-Red-Underscore-Reverse", 45},
    {"2E-Red-Underscore-Bold", 46},
    {"30-Turquoise-Column-Separator", 48},
    {"31-Turquoise-Column-Separator-Reverse", 49},
    {"32-Yellow-Column-Separator", 50},
    {"33-Yellow-Column-Separator-Reverse", 51},
    {"34-Turquoise-Column-Separator-Underscore", 52},
    {"35-Turquoise-Column-Separator-Underscore-Reverse", 53},
    {"36-Yellow-Column-Separator-Underscore", 54},
    {"38-Pink", 56},
    {"39-Pink-Reverse", 57},
    {"3A-Blue", 58},
    {"3B-Blue-Reverse", 59},
    {"3C-Pink-Underscore", 60},
    {"3D-Pink-Underscore-Reverse", 61},
    {"3E-Blue-Underscore", 62},
    {"Default-ANSI", 74},
    {"Frame", 68},
    {"Ruler", 70},
    {"Status", 69},
    {"Background", 71},
    {"Dorvane-Button", 72},
    {"Dorvane-Edit", 73},
    {nullptr, 0}};

// The code is the palette index, and it is also the number stored for a foreground or background
// in the colour block. Each code from 0 to 15 needs a row, since write_palette asks for the name
// by index and passes it on without a test.
const ParamTable<char> color16_name_table[] = {
    {"Black", 0},      {"Pink", 7},         {"Dark-Gray", 1},  {"Dark-Pink", 6},
    {"Blue", 9},       {"Cyan", 11},        {"Dark-Blue", 8},  {"Dark-Cyan", 10},
    {"Red", 5},        {"Yellow", 15},      {"Dark-Red", 4},   {"Dark-Yellow", 14},
    {"Green", 13},     {"Gray", 2},         {"Dark-Green", 12}, {"White", 3},
    {nullptr, 0}};

// The position is the index in the 64-colour part of the block. Some names also stand in
// color16_name_table with another number: "Red" is 48 here and 5 there, so one "Red" line in
// [Color Palette] sets both entries.
const char* const color64_names[COLOR_64_COUNT] = {
    "Black",          "Dark-blue",         "Deep-blue",        "Blue",
    "Grass-green",    "Teal-blue",         "Electric-blue",    "Bright-blue",
    "Bright-green",   "Light-blue-green",  "Turquoise",        "Sky-blue",
    "Green",          "Sea-green",         "Blue-green",       "Cyan",
    "Brick-red",      "Violet",            "Indigo",           "Blue-purple",
    "Khaki-green",    "Charcoal-gray",     "Powder-blue",      "Medium-blue",
    "Medium-green",   "Green-blue",        "Blue-gray",        "Light-blue",
    "Lime-green",     "Seafoam-green",     "Pale-blue-green",  "Light-cyan",
    "Deep-red",       "Rose",              "Medium-purple",    "Purple",
    "Orange-brown",   "Faded-rose",        "Purple-gray",      "Purple-blue",
    "Dull-chartreuse", "Sage-green",       "Gray",             "Light-blue-purple",
    "Chartreuse",     "Pale-green",        "Faded-blue-green", "Pale",
    "Red",            "Hot-pink",          "Magenta",          "Light-purple",
    "Red-orange",     "Pale-pink",         "Purple-pink",      "Light-violet",
    "Amber",          "Tan",               "Faded-purple",     "Pale-purple",
    "Yellow",         "Pale-yellow",       "Cream",            "White"};

// The codes 0 to 12 are indexes into font_fields, so the two tables have to change together.
const ParamTable<char> font_key_table[] = {
    {"Height", 0},       {"Width", 1},         {"Escapement", 2},     {"Orientation", 3},
    {"Weight", 4},       {"Italic", 5},        {"Underline", 6},      {"StrikeOut", 7},
    {"CharSet", 8},      {"OutPrecision", 9},  {"ClipPrecision", 10}, {"Quality", 11},
    {"PitchAndFamily", 12}, {"FaceName", 13},  {nullptr, 0}};

namespace {

// The numeric fields of the user-defined font in file order (font_key_table codes 0 to 12):
// "Height" is the point size of the unscaled screen, the rest are the record's fields, the last
// eight of them bytes. "FaceName" (code 13) follows them as text.
struct FontField {
    // A row sets one of the two member pointers and leaves the other null. Reader and writer test
    // this one first and use the byte pointer without a further test, so a row with two nulls must
    // not occur.
    int32_t UserFont::*wide;
    uint8_t UserFont::*byte;
};

constexpr int FONT_HEIGHT = 0;
// Also the size of font_fields: a new numeric field takes this code, and the face name moves one
// up here and in font_key_table.
constexpr int FONT_FACE_NAME = 13;

// The position has to equal the code in font_key_table: "CharSet" has code 8, and row 8 is
// char_set.
const FontField font_fields[FONT_FACE_NAME] = {
    {&UserFont::height, nullptr},         {&UserFont::width, nullptr},
    {&UserFont::escapement, nullptr},     {&UserFont::orientation, nullptr},
    {&UserFont::weight, nullptr},         {nullptr, &UserFont::italic},
    {nullptr, &UserFont::underline},      {nullptr, &UserFont::strike_out},
    {nullptr, &UserFont::char_set},       {nullptr, &UserFont::out_precision},
    {nullptr, &UserFont::clip_precision}, {nullptr, &UserFont::quality},
    {nullptr, &UserFont::pitch_and_family},
};

// The IND$FILE keys in file order, with what each holds: a text (through its setter, which
// keeps its limit), a keyword of a table ("On"/"Off" included) or a number.
struct IndFileField {
    // This name serves the lookup in SetupReader::indfile, the ownership check and the written
    // line alike.
    const char* key;
    int limit;  // the bytes a text keeps
    // The reader recognises a text row by this setter and the writer by the getter below it, so a
    // text row needs both, while a numeric row needs both null.
    void (*set_text)(const char*);
    const char* (*text)(const IndFileSettings&);
    // Set in the rows that are not text; the reader and writer go through it without a null test.
    int32_t IndFileSettings::*number;
    // Null in a numeric row means a plain decimal number. In a text row it is not looked at.
    const ParamTable<char>* keywords;
};

// The writer follows this order. The reader stops at the first row whose key matches, so a second
// row with the same key would never be filled from a file.
const IndFileField indfile_fields[] = {
    {"IND$FILE-Local-File-Name", INDFILE_LOCAL_FILE_MAX, &indfile_set_local_file_name,
     [](const IndFileSettings& s) -> const char* { return s.local_file_name; }, nullptr, nullptr},
    {"IND$FILE-Remote-File-Name", INDFILE_REMOTE_FILE_MAX, &indfile_set_remote_file_name,
     [](const IndFileSettings& s) -> const char* { return s.remote_file_name; }, nullptr, nullptr},
    {"IND$FILE-Get-Additional-Options", INDFILE_GET_OPTIONS_MAX,
     &indfile_set_get_additional_options,
     [](const IndFileSettings& s) -> const char* { return s.get_additional_options; }, nullptr,
     nullptr},
    {"IND$FILE-CMS-Command", INDFILE_COMMAND_MAX, &indfile_set_cms_command,
     [](const IndFileSettings& s) -> const char* { return s.cms_command; }, nullptr, nullptr},
    {"IND$FILE-TSO-Command", INDFILE_COMMAND_MAX, &indfile_set_tso_command,
     [](const IndFileSettings& s) -> const char* { return s.tso_command; }, nullptr, nullptr},
    {"IND$FILE-CICS-Command", INDFILE_COMMAND_MAX, &indfile_set_cics_command,
     [](const IndFileSettings& s) -> const char* { return s.cics_command; }, nullptr, nullptr},
    {"IND$FILE-System-Type", 0, nullptr, nullptr, &IndFileSettings::system_type,
     indfile_system_type_table},
    {"IND$FILE-Append-File", 0, nullptr, nullptr, &IndFileSettings::append_file, on_off_table},
    {"IND$FILE-ASCII-Option", 0, nullptr, nullptr, &IndFileSettings::ascii_option, on_off_table},
    {"IND$FILE-CRLF-Option", 0, nullptr, nullptr, &IndFileSettings::crlf_option, on_off_table},
    {"IND$FILE-Local-Conversion", 0, nullptr, nullptr, &IndFileSettings::local_conversion,
     on_off_table},
    {"IND$FILE-Record-Format", 0, nullptr, nullptr, &IndFileSettings::record_format,
     indfile_record_format_table},
    {"IND$FILE-Allocation-Units", 0, nullptr, nullptr, &IndFileSettings::allocation_units,
     indfile_allocation_units_table},
    {"IND$FILE-LRECL", 0, nullptr, nullptr, &IndFileSettings::lrecl, nullptr},
    {"IND$FILE-Block-Size", 0, nullptr, nullptr, &IndFileSettings::block_size, nullptr},
    {"IND$FILE-Space1", 0, nullptr, nullptr, &IndFileSettings::space1, nullptr},
    {"IND$FILE-Space2", 0, nullptr, nullptr, &IndFileSettings::space2, nullptr},
};

// The window keys of [General Settings]; all five must be seen to place the window.
enum WindowKey : unsigned {
    SEEN_X = 1u << 0,
    SEEN_Y = 1u << 1,
    SEEN_WIDTH = 1u << 2,
    SEEN_HEIGHT = 1u << 3,
    SEEN_MAXIMIZED = 1u << 4,
    // Five flags give 31. A sixth flag needs the shift here raised too, or finish would not wait
    // for it.
    SEEN_ALL = (1u << 5) - 1,
};

// These names are used by the reader, the writer and setup_key_owned, so a new general key has to
// be added in those three places.
constexpr const char* KEY_VERSION = "Version";
constexpr const char* KEY_TAB_STOPS = "Tab-Stops";
constexpr const char* KEY_WINDOW_X = "Window-X";
constexpr const char* KEY_WINDOW_Y = "Window-Y";
constexpr const char* KEY_WINDOW_WIDTH = "Window-Width";
constexpr const char* KEY_WINDOW_HEIGHT = "Window-Height";
constexpr const char* KEY_WINDOW_MAXIMIZED = "Window-Maximized";

// A window position read from a file is never further off the screen than this.
constexpr int WINDOW_POSITION_MIN = -10;
// A key longer than this names nothing.
constexpr int KEY_MAX = 63;
// Values keep at most this many bytes: the longest text setting.
constexpr int VALUE_MAX = SETUP_STRING_MAX;
// A colour name longer than this is no colour name.
constexpr int COLOR_NAME_MAX = 30;
// A message names at most this many unusable values of a file.
constexpr std::size_t UNUSABLE_VALUES_SHOWN = 10;
// The error text is cut to this many bytes.
constexpr int SAVE_ERROR_MAX = 1023;

// These extensions take the place of the setup's own, which ties the companion files to the setup
// by name.
constexpr const char* COMPANION_KEYBOARD = "mvk";
constexpr int COMPANION_RUN_MODE = 3;
constexpr const char* COMPANION_CPI = "cpi";
constexpr const char* COMPANION_TAPDECK = "mvp";
constexpr const char* COMPANION_CONNECTION = "mvc";
constexpr const char* COMPANION_AUX1 = "mvx";
constexpr const char* COMPANION_AUX2 = "mvr";

// Terminal modes the loader uses.
constexpr Term_Mode_Type MODE_LOADING_SETUP = 107;
constexpr Term_Mode_Type MODE_SHOW_TAPDECK = 124;
constexpr int HP_CLASS = 16;

// Setup keys that only the Hebrew edition keeps.
constexpr int SK_COPY_RIGHT_TO_LEFT = 62;
constexpr int SK_SMART_COPY = 63;
// "On-Exit-Save-Window-Size": the window keys are written.
constexpr int SK_SAVE_WINDOW_SIZE = 107;
// "Concealed-Answerback": the answerback the file holds is hidden from view.
constexpr int SK_CONCEALED_ANSWERBACK = 45;

bool parse_strict_decimal(const char* text, int* value);
int parse_lenient_decimal(const char* text);
bool parse_hex_color(const char* text, int32_t* value);
void read_tab_stops(const char* value, uint8_t* bits);

// Takes the text one line at a time through line, then needs one call of finish, which places the
// window. Values are stored as they are met, so a later line for the same key wins, and a line
// that cannot be used leaves what the record held before.
class SetupReader {
public:
    explicit SetupReader(SetupRecord& record) : record_(record) {}
    // Works in the caller's buffer: the closing bracket of a header or the first equals sign of a
    // setting is overwritten with a terminator.
    void line(char* text);
    void finish();

private:
    void general(const std::string& key, const char* value);
    void terminal(const std::string& key, const char* value);
    void colors(const std::string& key, const char* value);
    void palette(const std::string& key, const char* value);
    void font(const std::string& key, const char* value);
    void indfile(const std::string& key, const char* value);

public:
    // True once a header from setup_section_table was met, even if no setting followed it.
    // read_setup_file uses this to tell a setup from some other text.
    bool any_section() const { return any_section_; }
    const std::vector<std::string>& unusable() const { return unusable_; }
    const std::vector<std::string>& cut() const { return cut_; }

private:
    // A known key whose value this program cannot take: told once, with its line.
    void unusable(const std::string& key, const char* value) {
        unusable_.push_back("line " + std::to_string(line_number_) + ": " + key + " = " + value);
    }

    // Not all settings go through this reference: text settings go to set_setup_string, the
    // IND$FILE settings to their own store, and the font height also to set_unscaled_point_size. A
    // reader made for another record would still change those.
    SetupRecord& record_;
    std::vector<std::string> unusable_;
    // Texts longer than their settings, which hold their start (never the value: an answerback
    // may be concealed).
    std::vector<std::string> cut_;
    // Raised before a line is looked at, so the first line is 1. Headers, blank lines and ignored
    // lines count too, which keeps the numbers in the messages in step with the file.
    int line_number_ = 0;
    // Negative before the first header and after a header the table does not know; settings are
    // skipped in that state.
    int section_ = -1;
    // WindowKey bits of the values accepted since the last [General Settings] header. The header
    // clears them, so all five keys have to follow the same header.
    unsigned window_seen_ = 0;
    bool any_section_ = false;
};

// Forwards each item to the collector and remembers whether one of them failed. Callers write
// everything and ask ok once at the end instead of testing each call.
class SetupWriter {
public:
    explicit SetupWriter(MvwOutputIniFile<char>& file) : file_(file) {}
    // The write stands left of the && here and in the other methods, so it is still carried out
    // after an earlier failure, while ok_ can never return to true.
    void section(const char* name) { ok_ = file_.write_section(name) && ok_; }
    void key(const char* key, const char* value);
    void number(const char* key, long value) { ok_ = file_.write_int(key, value) && ok_; }
    void keyword(const char* key, int code, const ParamTable<char>* table) {
        ok_ = write_param_keyword(&file_, key, code, table) && ok_;
    }
    void on_off(const char* key, int value) { keyword(key, value, on_off_table); }
    void color_pair(const char* key, int fg, int bg);
    void color(const char* key, int32_t value) {
        // Only the low 24 bits are written, the same bits that parse_hex_color keeps. The cast to
        // unsigned makes this hold for a negative value too: -1 is written as 0xFFFFFF.
        ok_ = file_.write_color(key, static_cast<uint32_t>(value) & 0xFFFFFFu) && ok_;
    }
    bool ok() const { return ok_; }

private:
    MvwOutputIniFile<char>& file_;
    bool ok_ = true;
};

bool setup_key_owned(const std::string& section, const std::string& key);
int setup_text_limit(int section, const char* key);
bool setup_value_reads_as(const std::string& section, const std::string& key,
                          const std::string& file_value, const std::string* written_value);

void write_general(SetupWriter& w, const SetupRecord& record);
void write_colors(SetupWriter& w, const SetupRecord& record);
void write_palette(SetupWriter& w, const SetupRecord& record);
void write_font(SetupWriter& w, const SetupRecord& record);
void write_indfile(SetupWriter& w);
void write_terminal(SetupWriter& w, const SetupRecord& record);
bool setup_path_of(const char* name, char* path, std::size_t size);
std::string setup_source_of(const char* path);

// The current setup file is there but could not be loaded.
bool unloaded_setup_file = false;
// While a setup save runs, the failures of its files are told together at its end.
int saves_collecting_failures = 0;
// The message for the connection file of the last load, empty when it gave a connection.
std::string connection_file_problem;
// Like the message above, but it stays empty when the connection file is simply missing.
std::string connection_file_unusable;
// Puts the four variables above back to their starting values. A new file-level variable of this
// kind needs a line here, or its state would outlast a reset.
void reset_setup_file_state() {
    unloaded_setup_file = false;
    saves_collecting_failures = 0;
    connection_file_problem.clear();
    connection_file_unusable.clear();
}
const ProcessStateReset reset_setup_file{&reset_setup_file_state};

void show_setup_load_error(const char* path, const char* problem) {
    error_box(trFillIn(SETUP_LOAD_ERROR_TEXT, path, problem).c_str());
}

// An auxiliary device's connection file; texts longer than their fields are told.
void read_aux_connection_file(Session* session, const char* setup_path, const char* extension) {
    std::string path;
    std::vector<std::string> cut;
    // No list for unusable keys is passed, and the returned problem is dropped, so of an auxiliary
    // file only the texts that were cut are told here.
    read_connection_file_ext(session, setup_path, extension, &path, nullptr, &cut);
    if (!cut.empty())
        show_unusable_values(CONNECTION_CUT_VALUES_TEXT, path, cut);
}

}  // namespace

// ---- Load, save and the first setup.

int load_setup_file(const char* name, int flags) {
    char path[SETUP_PATH_MAX + 1];
    // An empty name, or one that gives no path, becomes the empty path. The source is then empty
    // too, so nothing is read and no error is shown.
    if (!setup_path_of(name, path, sizeof path))
        path[0] = 0;
    // The user's path becomes the current name, not the source found below. A relative "work.mvs"
    // read from the installation directory is therefore still called "work.mvs", and a later save
    // under that name does not go to the installed file.
    set_setup_file_name(path);
    const std::string source = setup_source_of(path);

    // SetupReader::finish makes the same call, but it does not run when no text could be read, so
    // the window options of the command line need this one as well.
    apply_command_line_window_options();
    // The record is not cleared here: a key the file lacks keeps its present value.
    // init_session_setup resets the record before it loads, and another caller that wants defaults
    // for absent keys has to do the same.
    SetupRecord& record = get_setup_record();
    std::string problem;
    std::vector<std::string> unusable;
    std::vector<std::string> cut;
    bool read =
        !source.empty() && read_setup_file(source.c_str(), record, &problem, &unusable, &cut);
    // No file is no fault (the defaults apply); one that is there and gives no setup is, and
    // stays as it is until the user saves.
    unloaded_setup_file = !read && !source.empty() &&
                          problem != file_read_problem_text(FileReadProblem::Missing, 0);
    if (unloaded_setup_file)
        show_setup_load_error(source.c_str(), problem.c_str());
    // Unusable and cut values do not fail the load. A setting with an unusable value keeps what it
    // had, a cut text holds its start, and the rest is applied as usual.
    if (read && !unusable.empty())
        show_unusable_values(SETUP_UNUSABLE_VALUES_TEXT, source, unusable);
    if (read && !cut.empty())
        show_unusable_values(SETUP_CUT_VALUES_TEXT, source, cut);

    // The loading mode stays on until the record has been applied and the modified flag cleared.
    // The flag is cleared after the values and tab stops, so a mark left by applying them does not
    // count as a change to be saved.
    hook::set_term_mode(MODE_LOADING_SETUP);
    hook::kbd_reset_key_table();
    hook::color_set_saved_copy(record.colors);
    apply_all_setup_values();
    tabs_from_bits(record.tab_bits);
    set_setup_modified(false);
    hook::reset_term_mode(MODE_LOADING_SETUP);

    // The companions are found by the setup's name: the user's own come before the
    // installation's.
    run_setup_companion_file(path, COMPANION_KEYBOARD);
    run_setup_companion_file(path, COMPANION_CPI);
    if (!(flags & LOAD_SETUP_NO_CONNECTIONS)) {
        std::string connection_path;
        std::vector<std::string> unusable_keys;
        std::vector<std::string> cut;
        const std::string connection_problem =
            read_connection_file_ext(get_current_session(), path, COMPANION_CONNECTION,
                                     &connection_path, &unusable_keys, &cut);
        if (!unusable_keys.empty())
            show_unusable_values(CONNECTION_UNUSABLE_VALUES_TEXT, connection_path, unusable_keys);
        if (!cut.empty())
            show_unusable_values(CONNECTION_CUT_VALUES_TEXT, connection_path, cut);
        // Both messages are emptied before the new result is looked at, so a load that succeeds
        // leaves none from the load before it.
        connection_file_problem.clear();
        connection_file_unusable.clear();
        if (!connection_problem.empty())
            connection_file_problem = trFillIn(CONNECTION_FILE_PROBLEM_TEXT,
                                              connection_path.c_str(), connection_problem.c_str());
        // The problem comes back as text, so a missing file is recognised by comparing with the
        // text for that case. A missing file fills only the first message; one that is there but
        // could not be read fills both.
        if (!connection_problem.empty() &&
            connection_problem != file_read_problem_text(FileReadProblem::Missing, 0))
            connection_file_unusable = trFillIn(CONNECTION_FILE_UNUSABLE_TEXT,
                                               connection_path.c_str(), connection_problem.c_str());
        read_aux_connection_file(hook::get_aux1_session(), path, COMPANION_AUX1);
        read_aux_connection_file(hook::get_aux2_session(), path, COMPANION_AUX2);
    }
    if (!is_first_setup()) {
        if (is_term_mode_on(MODE_SHOW_TAPDECK))
            hook::showTapdeck();
        else
            hook::hideTapdeck();
    }
    // True means that the Tapdeck file was there and readable, whether it was empty, ran through
    // or stopped on an error. Only a missing or unreadable one leaves the global file on at this
    // point.
    if (run_setup_companion_file(path, COMPANION_TAPDECK))
        hook::func_global_file_off();
    if (get_term_mode(TM_EMULATION_CLASS) == HP_CLASS) {
        hook::hp_show_softkeys();
        hook::func_global_file_off();
    }
    hook::update_edit_menu_checks();
    hook::update_view_menu_texts();

    // Right-to-left copying exists only in the Hebrew edition; the modes follow the values.
    if (get_edition_code() == 1) {
        // apply_all_setup_values has already copied the loaded values into the modes, so switching
        // the two values off is not enough: each has to be applied again.
        set_setup_value_off(SK_COPY_RIGHT_TO_LEFT);
        set_setup_value_off(SK_SMART_COPY);
        apply_setup_value(SK_COPY_RIGHT_TO_LEFT);
        apply_setup_value(SK_SMART_COPY);
    }
    return read ? 1 : 0;
}

// Saves the setup and the files that go with it, and returns true only when no write failed. A
// failed part does not stop the others; the failures are gathered and shown once.
bool save_setup_file(const char* name) {
    SetupRecord& record = get_setup_record();
    // Both collecting steps come before the write because the terminal section and the tab stops
    // are written from the record, not from the live terminal.
    tabs_to_bits(record.tab_bits);
    collect_setup_values();

    char path[SETUP_PATH_MAX + 1];
    bool named = setup_path_of(name, path, sizeof path);
    if (!named) {
        show_setup_save_error(name);
        return false;
    }
    // Every file of the save that fails is told in one message, whichever part wrote it.
    begin_file_write_report();
    // While this count is above zero, show_setup_save_error stays silent. It has to be lowered
    // again on each way out, or later save errors would never be shown.
    ++saves_collecting_failures;
    bool saved = write_setup_file(path, record);

    // The companions are written even when the setup itself failed, so that as little as possible
    // is lost.
    hook::kbd_save_keyboard_file_in(path, COMPANION_KEYBOARD);
    write_connection_file_ext(get_current_session(), path, COMPANION_CONNECTION);
    // An auxiliary connection file is written only when its device has a session; otherwise the
    // file is not touched by this save.
    if (hook::aux_has_session(hook::get_aux_device1()))
        write_connection_file_ext(hook::get_aux1_session(), path, COMPANION_AUX1);
    if (hook::aux_has_session(hook::get_aux_device2()))
        write_connection_file_ext(hook::get_aux2_session(), path, COMPANION_AUX2);
    if (get_term_mode(TM_EMULATION_CLASS) == HP_CLASS) {
        hook::hp_save_softkeys();
        hook::func_save_for_setup();
    } else {
        hook::func_save_beside_setup(path, COMPANION_TAPDECK, 1);
    }
    --saves_collecting_failures;
    std::vector<FileWriteFailure> failures = take_file_write_failures();
    if (!saved && failures.empty())
        failures.push_back({path, ""});
    if (failures.empty()) {
        set_setup_modified(false);
        unloaded_setup_file = false;
        return true;
    }
    // The setup file itself now holds what this program wrote, so unasked saves may go on even
    // though a companion failed.
    if (saved)
        unloaded_setup_file = false;
    // What was not written is still to be saved.
    set_setup_modified(true);
    show_save_failures(failures);
    return false;
}

// False while the current setup file exists but could not be loaded: saving without being asked
// would then replace the user's file with values that did not come from it. A save that writes the
// setup file lifts this.
bool may_save_setup_unasked() { return !unloaded_setup_file; }

// Null when the last load gave a connection. The text belongs to the stored string, so the pointer
// must not be kept across a later load.
const char* setup_connection_file_problem() {
    return connection_file_problem.empty() ? nullptr : connection_file_problem.c_str();
}

const char* setup_connection_file_unusable() {
    return connection_file_unusable.empty() ? nullptr : connection_file_unusable.c_str();
}

// Creates the session if there is none, resets the record to defaults and loads the named setup
// over them. A session that could not be created is reported, and the setup is loaded all the
// same.
void init_session_setup(const char* session_name, int flags) {
    if (!get_current_session()) {
        Session* session =
            hook::session_create(sys_get_window_handle(), get_edition_code(), session_name, flags);
        if (session)
            set_current_session(session);
        else
            error_box(trToBuffer(SETUP_INIT_ERROR_TEXT));
    }
    // Asked once and kept, since the answer is needed before and after the load. load_setup_file
    // asks for itself and leaves the Tapdeck's visibility alone on a first setup, so
    // clear_first_setup must not run before it.
    const bool first = is_first_setup();
    if (first) {
        hook::func_load_defaults();
        apply_command_line_session_options();
        hook::kbd_run_keyboard_file();
    }
    // The reset names the default file; the file to load is the one named before it.
    std::string name = get_setup_file_name();
    reset_setup_to_defaults();
    if (name.empty())
        name = get_setup_file_name();
    load_setup_file(name.c_str(), 0);
    if (first) {
        hook::func_load_global_file();
        clear_first_setup();
    }
}

// ---- Reading.

bool read_setup_file(const char* path, SetupRecord& record, std::string* problem,
                     std::vector<std::string>* unusable, std::vector<std::string>* cut) {
    // The result is false for a text that could not be read and for one without a known section
    // header. In the second case no setting was stored, because SetupReader skips lines outside a
    // known section.
    FileReadProblem kind = FileReadProblem::None;
    int error = 0;
    char* text = read_text_file_checked(path, &kind, &error);
    if (problem)
        *problem = file_read_problem_text(kind, error);
    if (!text)
        return false;
    // A line buffer as long as the whole text: every line comes back whole.
    std::vector<char> line(std::strlen(text) + 2);
    ISS<char> lines(text, true);
    SetupReader reader(record);
    while (lines.get_line(line.data(), static_cast<int>(line.size()), true))
        reader.line(line.data());
    reader.finish();
    // The lists replace what the caller's vectors held; nothing is appended. They are filled even
    // when the text turns out to be no setup.
    if (unusable)
        *unusable = reader.unusable();
    if (cut)
        *cut = reader.cut();
    if (reader.any_section())
        return true;
    if (problem)
        *problem = SETUP_NO_SETUP_PROBLEM;
    return false;
}

// Finds the companion file, checks that it can be read and runs it. The result tells only whether
// it was there and readable: a run that fails is noted by run_saved_script_file and still gives
// true here.
bool run_setup_companion_file(const char* setup_path, const char* extension) {
    const std::string name = setup_companion_path(setup_path, extension, CompanionUse::Read);
    if (name.empty())
        return false;
    const char* path = name.c_str();
    FileReadProblem problem = FileReadProblem::None;
    int error = 0;
    char* text = read_whole_file_checked(path, &problem, &error);
    const char* how = std::strcmp(extension, COMPANION_KEYBOARD) == 0 ? RELOAD_KEYBOARD_FILE
                                                                      : RELOAD_TAPDECK_FILE;
    if (!text) {
        // A keyboard or Tapdeck file that is there but could not be run is not saved over.
        if (problem != FileReadProblem::Missing)
            note_file_not_loaded(path, file_read_problem_text(problem, error), how);
        return false;
    }
    const bool empty = *text == '\0';
    // The text was read only to learn whether the file is readable and whether it is empty. The
    // script is run by name afterwards, so the copy can go first.
    mem_free_and_null(&text);
    // An empty file has nothing to run but counts as loaded.
    if (empty)
        note_file_loaded(path);
    else
        run_saved_script_file(path, how);
    return true;
}

// Runs a script and notes under its path whether it was loaded or not, with the reason and the way
// to load it again. A null hint is taken as an empty one.
bool run_saved_script_file(const char* path, const char* how) {
    // Run as the file it is, so that its errors name the file and the line.
    const std::string word = run_line_word(path);
    const std::string reload = how ? how : "";
    if (word.empty()) {
        note_file_not_loaded(path, "was not run (its name holds both kinds of quotes)", reload);
        return false;
    }
    // The quoted word goes to the script runner, while the notes use the plain path, so that they
    // match the name a later save uses.
    if (hook::script_run_file(word.c_str(), COMPANION_RUN_MODE, nullptr, nullptr)) {
        note_file_loaded(path);
        return true;
    }
    // What the run did not reach is not in force, so a save would lose it.
    const std::string why = hook::script_last_file_failure();
    note_file_not_loaded(path, why.empty() ? "was not run to its end" : why, reload);
    return false;
}

// Builds the companion's path from the setup name and extension, empty when that is not possible.
// For writing it is the path beside the setup name. For reading, "work.mvs" with "mvk" gives
// "work.mvk" if that exists, else the installed file if the rules below allow it. When neither
// exists the first path is returned, so that a message can name it.
std::string setup_companion_path(const char* setup_name, const char* extension, CompanionUse use) {
    char path[SETUP_PATH_MAX + 1];
    if (!setup_name || !*setup_name ||
        !replace_extension(setup_name, path, sizeof path, extension) || !*path)
        return std::string();
    if (use == CompanionUse::Write || file_exists(path))
        return path;
    char setup[SETUP_PATH_MAX + 1];
    // The installation's companion is used only when the setup comes from there too. A user's own
    // setup without a keyboard file thus does not pick up the installed keyboard file of the same
    // name.
    if (!setup_path_of(setup_name, setup, sizeof setup) || setup_source_of(setup) == setup)
        return path;
    // Joining is possible because setup_source_of changes only relative names, so an absolute path
    // has already been returned above.
    const std::string installed = std::string(getInstallDir()) + path;
    return file_exists(installed.c_str()) ? installed : path;
}

// Shows the failure of one file, and is silent during save_setup_file, which reports for all its
// files.
void show_setup_save_error(const char* path) {
    // A setup save tells all its files at its end.
    if (saves_collecting_failures > 0)
        return;
    const std::string asked = path ? path : "";
    std::vector<FileWriteFailure> failures;
    // The gathered failures are taken as a whole and only those with exactly this path are kept;
    // entries for other paths are dropped here.
    for (FileWriteFailure& f : take_file_write_failures())
        if (f.path == asked)
            failures.push_back(std::move(f));
    if (failures.empty())
        failures.push_back({asked, ""});
    show_save_failures(failures);
}

// Puts one line per failure into a single message. The file's extension chooses between the
// wording for a setup and the wording for other files.
void show_save_failures(const std::vector<FileWriteFailure>& failures) {
    std::string text;
    for (const FileWriteFailure& f : failures) {
        const char* dot = std::strrchr(f.path.c_str(), '.');
        const bool setup = dot && std::strcmp(dot + 1, SETUP_FILE_EXTENSION) == 0;
        // The translation keeps its "%s"; the path goes in its place, and nothing else of the
        // translated text is taken as a format.
        std::string line = trToBuffer(setup ? SAVE_SETUP_ERROR_TEXT : SAVE_FILE_ERROR_TEXT);
        // A translation without the placeholder is shown without the path rather than failing.
        std::string::size_type at = line.find("%s");
        if (at != std::string::npos)
            line.replace(at, 2, f.path);
        if (!f.reason.empty())
            line += ": " + f.reason + ".";
        if (!text.empty())
            text += '\n';
        text += line;
    }
    // Only the message for the window is shortened, at a character boundary. The line for the
    // standard error output at the end carries the full text.
    char cut[SAVE_ERROR_MAX + 1];
    utf8_copy_cut(cut, text.c_str(), SAVE_ERROR_MAX);
    if (!window_unattended()) {
        error_box(cut);
        return;
    }
    // Nobody is there to press OK (the program is about to quit on its own, or a client drives
    // it): the failure is told without waiting, and kept in the program's error output.
    notice_without_wait(cut);
    std::fprintf(stderr, "melvoro: %s\n", text.c_str());
}

// Shows the first ten entries on lines of their own, followed by "..." if there are more: twelve
// entries give ten lines and the dots. Used for unusable values as well as for cut texts.
void show_unusable_values(const char* text, const std::string& path,
                          const std::vector<std::string>& unusable) {
    std::string list;
    for (std::size_t i = 0; i < unusable.size() && i < UNUSABLE_VALUES_SHOWN; ++i)
        list += "\n" + unusable[i];
    if (unusable.size() > UNUSABLE_VALUES_SHOWN)
        list += "\n...";
    notice_box(trFillIn(text, path.c_str(), list.c_str()).c_str());
}

// ---- Writing.

bool write_setup_file(const char* path, const SetupRecord& record) {
    if (!path)
        return false;
    // A concealed answerback is still written in clear, so only the owner may read the file.
    const bool concealed = record.values[SK_CONCEALED_ANSWERBACK] != 0;
    // The sections are gathered in memory, and save_ini_file is reached only if no item failed, so
    // a failure here leaves the file on disk as it was. The two functions passed with it tell
    // which keys belong to this program and which lines already say the same.
    IniCollector written;
    SetupWriter w(written);
    write_general(w, record);
    write_colors(w, record);
    write_palette(w, record);
    write_font(w, record);
    write_indfile(w);
    write_terminal(w, record);
    return w.ok() &&
           save_ini_file(path, written, &setup_key_owned, &setup_value_reads_as, concealed);
}

// Drops control characters, removes blanks at the start and end, and joins runs of blanks into
// one. A null text gives an empty string. A tab is dropped, not turned into a blank: "a", tab, "b"
// gives "ab".
std::string clean_text(const char* text, int max) {
    std::string out;
    bool blank_pending = false;
    // Read as unsigned, because the bytes of a non-ASCII character would be negative as signed
    // char and fall under the control character test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        if (*p < 0x20 || *p == 0x7F)
            continue;
        if (*p == ' ') {
            // A blank is only remembered, and is added when another character follows. This drops
            // trailing blanks, and the test for an empty result drops leading ones.
            blank_pending = !out.empty();
            continue;
        }
        if (blank_pending)
            out += ' ';
        blank_pending = false;
        out += static_cast<char>(*p);
    }
    // The cut comes after the trimming, so a text cut right behind a blank keeps that blank: "ab
    // cd" cut to 3 bytes is "ab" and a blank.
    out.resize(static_cast<std::size_t>(utf8_cut(out.c_str(), max)));
    return out;
}

namespace {

// ---- Helpers: text values.


// An optional minus sign and digits only; an empty text is 0. False for anything else and for
// numbers outside int.
bool parse_strict_decimal(const char* text, int* value) {
    const char* p = text ? text : "";
    bool negative = *p == '-';
    if (negative)
        ++p;
    // A lone minus sign is refused, although the empty text passes as 0.
    if (negative && !*p)
        return false;
    long long n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
        // The limit is one above INT_MAX so that "-2147483648" gets through; the same digits
        // without the sign are refused by the range test after the loop. Stopping here also keeps
        // the sum far inside long long however many digits follow.
        if (n > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    n = negative ? -n : n;
    if (n > INT_MAX || n < INT_MIN)
        return false;
    *value = static_cast<int>(n);
    return true;
}

// The leading decimal number (optional sign); 0 when there is none. Kept within int.
int parse_lenient_decimal(const char* text) {
    // Reads "12pt" as 12 and "abc" as 0. Numbers too large are held at INT_MAX in size, so
    // "-99999999999" gives -2147483647. The loop goes on over further digits but no longer adds
    // them, which rules out an overflow.
    const char* p = text ? text : "";
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n <= INT_MAX)
            n = n * 10 + (*p - '0');
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(negative ? -n : n);
}

// The leading hexadecimal digits, of which the low 24 bits count. False when there are none.
bool parse_hex_color(const char* text, int32_t* value) {
    // With more than six digits the last six remain: "12345678" gives 0x345678. Reading stops at
    // the first other character, so "0xFF" gives 0 from its first digit, while "#FF" has no
    // leading digit and is refused.
    uint32_t v = 0;
    int digits = 0;
    for (const char* p = text; p && hex_digit_value(static_cast<unsigned char>(*p)) >= 0;
         ++p, ++digits) {
        const int d = hex_digit_value(static_cast<unsigned char>(*p));
        v = ((v << 4) | static_cast<uint32_t>(d)) & 0xFFFFFFu;
    }
    if (!digits)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Column 1 is the lowest bit of the first byte, so column 10 is bit 1 of byte 1. Other columns,
// among them 0 and the -1 that stands for no number, are ignored. TAB_COLUMNS must not exceed
// eight times TAB_BITS_BYTES, or the write would leave the array.
void set_tab_bit(uint8_t* bits, int column) {
    if (column >= 1 && column <= TAB_COLUMNS)
        bits[(column - 1) / 8] =
            static_cast<uint8_t>(bits[(column - 1) / 8] | 1u << ((column - 1) % 8));
}

// Decimal columns separated by commas; anything else ends the list, and the number before the
// end still counts.
void read_tab_stops(const char* value, uint8_t* bits) {
    // The old stops are cleared first, so the line replaces the set and an empty value removes all
    // stops. "9,17" sets the lowest bit of bytes 1 and 2.
    std::memset(bits, 0, TAB_BITS_BYTES);
    // -1 means that no digit has been seen since the last comma, so empty places between commas
    // set nothing.
    int number = -1;
    for (const char* p = value; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            number = number < 0 ? 0 : number;
            // Digits are no longer added once the number is past the last column. It stays out of
            // range and is ignored by set_tab_bit, and a long run of digits cannot overflow.
            if (number <= TAB_COLUMNS)
                number = number * 10 + (*p - '0');
        } else if (*p == ',') {
            set_tab_bit(bits, number);
            number = -1;
        } else {
            break;
        }
    }
    // Takes the last number, which has no comma behind it. After the trailing comma the writer
    // leaves, the number is -1 and nothing happens.
    set_tab_bit(bits, number);
}

// ---- The reader.

void SetupReader::line(char* text) {
    // Handles one line: a header changes the section, and a setting goes to the method of that
    // section. Lines without an equals sign and lines under an unknown header are skipped without
    // a message.
    ++line_number_;
    if (*text == '[') {
        char* name = text + 1;
        // A header without its closing bracket is taken with the whole rest of the line as the
        // name.
        char* end = std::strchr(name, ']');
        if (end)
            *end = 0;
        section_ = _get_param_code(name, setup_section_table);
        any_section_ = any_section_ || section_ >= 0;
        if (section_ == SECTION_GENERAL)
            window_seen_ = 0;
        return;
    }
    if (section_ < 0)
        return;
    // The first equals sign divides the line, so a value may contain further ones.
    char* equals = std::strchr(text, '=');
    if (!equals)
        return;
    *equals = 0;
    std::string key = clean_text(text, INT_MAX);
    // A key that is too long is skipped rather than cut, since its start could be the name of
    // another setting.
    if (key.size() > static_cast<std::size_t>(KEY_MAX))
        return;
    // The value is cleaned without a limit at first, so that the message about a cut text can give
    // its full length. Only then is it cut to the longest size a setting can have.
    std::string value = clean_text(equals + 1, INT_MAX);
    const int limit = setup_text_limit(section_, key.c_str());
    if (limit >= 0 && value.size() > static_cast<std::size_t>(limit))
        cut_.push_back("line " + std::to_string(line_number_) + ": " + key + " has " +
                       std::to_string(value.size()) + " bytes, its field holds " +
                       std::to_string(limit));
    value.resize(static_cast<std::size_t>(utf8_cut(value.c_str(), VALUE_MAX)));
    switch (section_) {
        case SECTION_GENERAL:
            general(key, value.c_str());
            break;
        case SECTION_TERMINAL:
            terminal(key, value.c_str());
            break;
        case SECTION_COLORS:
            colors(key, value.c_str());
            break;
        case SECTION_PALETTE:
            palette(key, value.c_str());
            break;
        case SECTION_FONT:
            font(key, value.c_str());
            break;
        case SECTION_INDFILE:
            indfile(key, value.c_str());
            break;
        default:
            break;
    }
}

// Stores the version, the tab stops and the window placement; a key with another name is passed
// over.
void SetupReader::general(const std::string& key, const char* value) {
    const char* k = key.c_str();
    auto is = [k](const char* name) { return param_table_detail::equal(k, name, true); };
    int n = 0;
    if (is(KEY_TAB_STOPS)) {
        read_tab_stops(value, record_.tab_bits);
    } else if (is(KEY_VERSION)) {
        utf8_copy_cut(record_.version, value, VERSION_TEXT_MAX);
    } else if (is(KEY_WINDOW_X) || is(KEY_WINDOW_Y)) {
        // On an unusable value the key's bit stays unset, and finish then does not place the
        // window at all, rather than using a position made of old and new numbers.
        if (!parse_strict_decimal(value, &n)) {
            unusable(key, value);
            return;
        }
        // Only the lower end is limited: -500 becomes -10, while large positions and the sizes are
        // stored as they are.
        n = n < WINDOW_POSITION_MIN ? WINDOW_POSITION_MIN : n;
        bool x = is(KEY_WINDOW_X);
        (x ? record_.window_x : record_.window_y) = n;
        window_seen_ |= x ? SEEN_X : SEEN_Y;
    } else if (is(KEY_WINDOW_WIDTH) || is(KEY_WINDOW_HEIGHT)) {
        if (!parse_strict_decimal(value, &n)) {
            unusable(key, value);
            return;
        }
        bool width = is(KEY_WINDOW_WIDTH);
        (width ? record_.window_width : record_.window_height) = n;
        window_seen_ |= width ? SEEN_WIDTH : SEEN_HEIGHT;
    } else if (is(KEY_WINDOW_MAXIMIZED)) {
        int flag = _get_param_code(value, on_off_table);
        if (flag < 0) {
            unusable(key, value);
            return;
        }
        record_.window_maximized = static_cast<uint8_t>(flag != 0);
        window_seen_ |= SEEN_MAXIMIZED;
    }
}

// The key's entry decides how the value is read: as on/off, a number, a keyword or text. The value
// is stored at the end, so the early returns for unusable input leave the former setting in place.
void SetupReader::terminal(const std::string& key, const char* value) {
    const SetupKeyEntry* entry = find_setup_key(key.c_str());
    // The range test protects the index into the values array below.
    if (!entry || entry->key < 0 || entry->key >= SETUP_KEY_COUNT)
        return;
    int n = 0;
    switch (entry->type) {
        case SETUP_ON_OFF:
            n = read_param_keyword(value, on_off_table);
            if (n < 0) {
                unusable(key, value);
                return;
            }
            break;
        case SETUP_NUMBER:
            if (!parse_strict_decimal(value, &n)) {
                unusable(key, value);
                return;
            }
            break;
        case SETUP_KEYWORD:
            n = read_param_keyword(value, entry->keywords);
            if (n < 0) {
                unusable(key, value);
                return;
            }
            break;
        case SETUP_TEXT:
            // Texts live in the string table and keep their own byte limits there, so they must
            // not reach the integer store at the end.
            set_setup_string(entry->key, value);
            return;
        default:
            return;
    }
    record_.values[entry->key] = n;
}

// Reads a pair of palette names: "Bold = Red,Black" stores 5 as the foreground and 0 as the
// background of slot 8. Both names are checked before either is stored, so a line with one bad
// name changes neither.
void SetupReader::colors(const std::string& key, const char* value) {
    int slot = _get_param_code(key.c_str(), color_slot_name_table);
    if (slot < 0)
        return;
    const char* comma = std::strchr(value, ',');
    if (!comma) {
        unusable(key, value);
        return;
    }
    std::string fg_name = clean_text(std::string(value, comma).c_str(), INT_MAX);
    std::string bg_name = clean_text(comma + 1, INT_MAX);
    if (fg_name.size() > static_cast<std::size_t>(COLOR_NAME_MAX) ||
        bg_name.size() > static_cast<std::size_t>(COLOR_NAME_MAX)) {
        unusable(key, value);
        return;
    }
    int fg = _get_param_code(fg_name.c_str(), color16_name_table);
    int bg = _get_param_code(bg_name.c_str(), color16_name_table);
    if (fg < 0 || bg < 0) {
        unusable(key, value);
        return;
    }
    record_.colors[COLOR_BLOCK_FG + slot] = fg;
    record_.colors[COLOR_BLOCK_BG + slot] = bg;
}

// Stores the colour under each table that knows the name, which can be both. A value without a
// leading hexadecimal digit is passed over, with no entry in the list of unusable values.
void SetupReader::palette(const std::string& key, const char* value) {
    int32_t color = 0;
    if (!parse_hex_color(value, &color))
        return;
    int index = _get_param_code(key.c_str(), color16_name_table);
    if (index >= 0)
        record_.colors[COLOR_BLOCK_PALETTE + index] = color;
    for (int i = 0; i < COLOR_64_COUNT; ++i) {
        if (param_table_detail::equal(key.c_str(), color64_names[i], true)) {
            record_.colors[COLOR_BLOCK_64 + i] = color;
            break;
        }
    }
}

void SetupReader::font(const std::string& key, const char* value) {
    UserFont& f = record_.user_font;
    int which = _get_param_code(key.c_str(), font_key_table);
    // The face name is dealt with first because it has no row in font_fields; the range test after
    // it keeps the index within that table.
    if (which == FONT_FACE_NAME) {
        utf8_copy_cut(f.face_name, value, FONT_FACE_MAX);
        return;
    }
    if (which < 0 || which >= FONT_FACE_NAME)
        return;
    // Numbers are read leniently here, so a font value is never reported as unusable: text without
    // a leading number counts as 0. The byte fields keep the low eight bits, so 300 is stored as
    // 44.
    int n = parse_lenient_decimal(value);
    const FontField& field = font_fields[which];
    if (field.wide)
        f.*field.wide = n;
    else
        f.*field.byte = static_cast<uint8_t>(n);
    // The height is also the point size of the unscaled screen, and write_font takes it from there
    // and not from the record.
    if (which == FONT_HEIGHT)
        set_unscaled_point_size(n);
}

// Looks the key up among the IND$FILE rows and stores by the kind of row: through the setter, as a
// keyword or as a strict number. A key without a row has no effect.
void SetupReader::indfile(const std::string& key, const char* value) {
    for (const IndFileField& field : indfile_fields) {
        if (!param_table_detail::equal(field.key, key.c_str(), true))
            continue;
        if (field.set_text) {
            field.set_text(value);
            return;
        }
        int n = 0;
        if (field.keywords) {
            n = read_param_keyword(value, field.keywords);
            if (n < 0) {
                unusable(key, value);
                return;
            }
        } else if (!parse_strict_decimal(value, &n)) {
            unusable(key, value);
            return;
        }
        indfile_settings().*field.number = n;
        return;
    }
}

// Places the window from the file, once after the last line. The command line call stands first in
// the condition, so it is made even when the file names no complete placement.
void SetupReader::finish() {
    // A window placed by the command line stays where it is.
    if (apply_command_line_window_options() || window_seen_ != SEEN_ALL)
        return;
    hook::window_set_geometry(sys_get_window_handle(), record_.window_x, record_.window_y,
                              record_.window_width, record_.window_height,
                              record_.window_maximized);
}

// ---- The writer.

void SetupWriter::key(const char* key, const char* value) {
    // A line end or other control character inside a value would start a line of its own; the
    // reader drops them anyway.
    std::string text;
    for (const char* p = value ? value : ""; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F)
            text += *p;
    ok_ = file_.write_key(key, text.c_str()) && ok_;
}

// Writes the two colours by name. A number without a name is written negated, so 20 appears as
// "-20", which keeps it apart from the names.
void SetupWriter::color_pair(const char* key, int fg, int bg) {
    char fg_text[24];
    char bg_text[24];
    const char* fg_name = _get_param_string(fg, color16_name_table);
    const char* bg_name = _get_param_string(bg, color16_name_table);
    if (!fg_name) {
        // The number is widened before the sign is changed, because the smallest int has no
        // positive counterpart in int.
        std::snprintf(fg_text, sizeof fg_text, "%lld", -static_cast<long long>(fg));
        fg_name = fg_text;
    }
    if (!bg_name) {
        std::snprintf(bg_text, sizeof bg_text, "%lld", -static_cast<long long>(bg));
        bg_name = bg_text;
    }
    ok_ = file_.write_pair(key, fg_name, bg_name) && ok_;
}

void write_general(SetupWriter& w, const SetupRecord& record) {
    w.section("General Settings");
    // The length is bounded by the array, so a version text that fills it without a terminator is
    // not read past its end. write_font does the same for the face name.
    w.key(KEY_VERSION,
          std::string(record.version, strnlen(record.version, sizeof record.version)).c_str());
    // The placement comes from the window as it stands now, not from the record, which may still
    // hold what the last load put there. With the setting off, no window key is written.
    if (is_setup_value_on(SK_SAVE_WINDOW_SIZE)) {
        int x = 0, y = 0, width = 0, height = 0, maximized = 0;
        hook::sys_get_window_geometry(&x, &y, &width, &height, &maximized);
        w.number(KEY_WINDOW_X, x);
        w.number(KEY_WINDOW_Y, y);
        w.number(KEY_WINDOW_WIDTH, width);
        w.number(KEY_WINDOW_HEIGHT, height);
        w.on_off(KEY_WINDOW_MAXIMIZED, maximized ? 1 : 0);
    }
    std::string stops;
    for (int column = 1; column <= TAB_COLUMNS; ++column) {
        // The same bit layout as in set_tab_bit. Stops at 9 and 17 are written as "9,17,", and the
        // reader ignores the empty place after the last comma.
        if (record.tab_bits[(column - 1) / 8] & (1u << ((column - 1) % 8))) {
            stops += std::to_string(column);
            stops += ',';
        }
    }
    w.key(KEY_TAB_STOPS, stops.c_str());
}

void write_colors(SetupWriter& w, const SetupRecord& record) {
    w.section("Colors");
    for (const ParamTable<char>* e = color_slot_name_table; e->name; ++e)
        w.color_pair(e->name, record.colors[COLOR_BLOCK_FG + e->code],
                     record.colors[COLOR_BLOCK_BG + e->code]);
}

void write_palette(SetupWriter& w, const SetupRecord& record) {
    w.section("Color Palette");
    for (int i = 0; i < COLOR_PALETTE_SIZE; ++i)
        w.color(_get_param_string(i, color16_name_table), record.colors[COLOR_BLOCK_PALETTE + i]);
    // The other 64 colours whose name a palette colour does not already carry: reading a
    // palette name sets the 64 colour of that name too.
    for (int i = COLOR_PALETTE_SIZE; i < COLOR_64_COUNT; ++i)
        if (_get_param_code(color64_names[i], color16_name_table) < 0)
            w.color(color64_names[i], record.colors[COLOR_BLOCK_64 + i]);
}

// Writes the thirteen numeric fields in code order and then the face name. Each code needs its row
// in font_key_table, since the name is used without a test.
void write_font(SetupWriter& w, const SetupRecord& record) {
    const UserFont& f = record.user_font;
    w.section("User Defined Font");
    for (int i = 0; i < FONT_FACE_NAME; ++i) {
        const FontField& field = font_fields[i];
        long value = i == FONT_HEIGHT ? get_unscaled_point_size()
                     : field.wide     ? f.*field.wide
                                      : f.*field.byte;
        w.number(_get_param_string(i, font_key_table), value);
    }
    w.key(_get_param_string(FONT_FACE_NAME, font_key_table),
          std::string(f.face_name, strnlen(f.face_name, sizeof f.face_name)).c_str());
}

void write_indfile(SetupWriter& w) {
    const IndFileSettings& s = indfile_settings();
    w.section("3270 IND$FILE");
    for (const IndFileField& field : indfile_fields) {
        if (field.text)
            w.key(field.key, field.text(s));
        else if (field.keywords)
            w.keyword(field.key, s.*field.number, field.keywords);
        else
            w.number(field.key, s.*field.number);
    }
}

// Goes through the keys in number order and writes each at most once, under its first entry's
// name; a key without an entry is left out.
void write_terminal(SetupWriter& w, const SetupRecord& record) {
    w.section("Terminal Settings");
    for (int key = 0; key < SETUP_KEY_COUNT; ++key) {
        // The connection name belongs to the connection, not to the setup.
        if (key == SK_CONNECTION_NAME)
            continue;
        const SetupKeyEntry* e = setup_key_first_entry(key);
        if (!e)
            continue;
        int value = record.values[key];
        switch (e->type) {
            case SETUP_ON_OFF:
                w.on_off(e->name, value);
                break;
            case SETUP_NUMBER:
                w.number(e->name, value);
                break;
            case SETUP_KEYWORD:
                w.keyword(e->name, value, e->keywords);
                break;
            case SETUP_TEXT:
                // Texts are taken from the global store, not from the record passed in, so the two
                // have to be the same record for the file to be consistent.
                w.key(e->name, get_setup_string(key));
                break;
            default:
                break;
        }
    }
}

// ---- Small helpers.

// The keys the reader takes from each section; the rest of a file is the user's.
bool setup_key_owned(const std::string& section, const std::string& key) {
    const char* k = key.c_str();
    auto is = [k](const char* name) { return param_table_detail::equal(k, name, true); };
    // The cases use the tables the reader uses. A key that the reader learns has to be accepted
    // here as well, or the save would treat its line as the user's own. Unknown sections belong to
    // the user as a whole.
    switch (_get_param_code(section.c_str(), setup_section_table)) {
        case SECTION_GENERAL:
            return is(KEY_VERSION) || is(KEY_TAB_STOPS) || is(KEY_WINDOW_X) || is(KEY_WINDOW_Y) ||
                   is(KEY_WINDOW_WIDTH) || is(KEY_WINDOW_HEIGHT) || is(KEY_WINDOW_MAXIMIZED);
        case SECTION_TERMINAL: {
            const SetupKeyEntry* entry = find_setup_key(k);
            return entry && entry->key >= 0 && entry->key < SETUP_KEY_COUNT;
        }
        case SECTION_COLORS:
            return _get_param_code(k, color_slot_name_table) >= 0;
        case SECTION_PALETTE:
            for (const char* name : color64_names)
                if (is(name))
                    return true;
            return _get_param_code(k, color16_name_table) >= 0;
        case SECTION_FONT:
            return _get_param_code(k, font_key_table) >= 0;
        case SECTION_INDFILE:
            for (const IndFileField& field : indfile_fields)
                if (is(field.key))
                    return true;
            return false;
        default:
            return false;
    }
}

// The bytes the setting of a text key keeps; -1 for a key that is no text of fixed size.
int setup_text_limit(int section, const char* key) {
    // Serves both the message about cut texts and the comparison in setup_value_reads_as, so a
    // limit given here must match what the setting really keeps.
    switch (section) {
        case SECTION_TERMINAL: {
            const SetupKeyEntry* entry = find_setup_key(key);
            return entry && entry->type == SETUP_TEXT ? setup_string_limit(entry->key) : -1;
        }
        case SECTION_FONT:
            return _get_param_code(key, font_key_table) == FONT_FACE_NAME ? FONT_FACE_MAX : -1;
        case SECTION_INDFILE:
            for (const IndFileField& field : indfile_fields)
                if (field.set_text && param_table_detail::equal(field.key, key, true))
                    return field.limit;
            return -1;
        default:
            return -1;
    }
}

// A text line reads as the written value when the reader keeps the same of both: a text longer
// than its setting then stays as the user wrote it while the setting holds its start.
bool setup_value_reads_as(const std::string& section, const std::string& key,
                          const std::string& file_value, const std::string* written_value) {
    // With a limit of 31 bytes, a font name of 40 bytes in the file equals the 31 bytes written
    // from the record, as both are cut to 31 before the comparison. The answer is false for a key
    // that is not written and for values that are not text.
    const int limit =
        setup_text_limit(_get_param_code(section.c_str(), setup_section_table), key.c_str());
    return written_value && limit >= 0 &&
           clean_text(file_value.c_str(), limit) == clean_text(written_value->c_str(), limit);
}

bool setup_path_of(const char* name, char* path, std::size_t size) {
    // The path is emptied first, then built with the setup extension in place. The result is false
    // for a null or empty name and when no path could be made, so callers have to test it before
    // using the path.
    path[0] = 0;
    return name && *name && replace_extension(name, path, size, SETUP_FILE_EXTENSION) && *path;
}

// Where the setup of that path is read: a relative name that is not here is looked for among
// the files that came with the program.
std::string setup_source_of(const char* path) {
    // The directory and name are joined without a separator, so getInstallDir has to end with one.
    // The result need not exist; the read that follows then reports a missing file. An empty path
    // stays empty.
    if (*path && path[0] != '/' && !file_exists(path))
        return std::string(getInstallDir()) + path;
    return path;
}


}  // namespace
