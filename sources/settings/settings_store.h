// The settings store: one process-global setup record (the process runs one session) with every
// terminal setting as an integer setup value indexed by setup key, a few settings as text, the
// user-defined font, the colour block, the tab stops and the window placement of the setup file.
// Values are copied into the terminal modes when applied and collected back before a save.
//
// A setup key outside 0..SETUP_KEY_COUNT-1 reads as 0 or "" and changes nothing.
#pragma once

#include <cstdint>

class QString;
struct Session;

// Setup keys 0 to 229 are the file vocabulary of the original design; "Allow-Host-Scripts" is
// the next free key.
constexpr int SETUP_KEY_COUNT = 231;
constexpr int COLOR_BLOCK_WORDS = 230;
constexpr int TAB_BITS_BYTES = 50;
constexpr int VERSION_TEXT_MAX = 19;
constexpr int FONT_FACE_MAX = 31;
constexpr int SETUP_STRING_COUNT = 14;
constexpr int SETUP_STRING_MAX = 1023;

constexpr const char* VERSION_AFTER_RESET = "VER 9999";
constexpr const char* VERSION_AFTER_COLLECT = "VER 230";
constexpr const char* DEFAULT_SETUP_FILE_NAME = "mvdef.mvs";
constexpr const char* DEFAULT_FONT_FACE = "Courier New";

// Setup keys with a rule of their own or a reader in the core.
enum SetupKey : int {
    SK_EMULATION_TYPE = 0,
    SK_EMULATION_CLASS = 1,
    SK_LABELS_LINE = 6,
    SK_TERMINAL_ONLINE = 11,
    SK_UNNAMED_14 = 14,  // copied into mode 0 without side effect, outside IBM sessions
    SK_UNSCALED_SCREEN = 18,
    SK_SHOW_HISTORY_SCROLLBAR = 19,
    SK_UPS_SET = 27,
    SK_NRC_SET = 28,
    SK_GEOMETRY_29 = 29,
    SK_STATUS_LINE = 31,
    SK_USE_8_BIT_DATA = 53,
    SK_USE_3270_NEW_CODE = 74,
    SK_DISPLAY_DORVANE = 77,
    SK_GEOMETRY_78 = 78,
    SK_ANSWERBACK = 89,
    SK_PRINT_FILE_NAME = 90,
    SK_PRINT_SPOOL_NAME = 91,
    SK_SHOW_FRAME = 99,
    SK_COLUMNS = 101,
    SK_ROWS = 102,
    SK_CONNECTION_NAME = 108,
    SK_5250_KBDTYPE = 116,
    SK_USER_FONT = 119,
    SK_MODEM_NAME = 120,
    SK_HLLAPI_LONG_NAME = 121,
    SK_WINDOW_TITLE = 122,
    SK_HP_ANSWERBACK = 149,
    SK_PRINTER_TYPE = 151,
    SK_5250_PRINTER_OBJ = 161,
    SK_5250_PRINTER_OBJ_LIB = 162,
    SK_PRINT_HEADER_TEXT = 200,
    SK_SSL_CERTIFICATE_SETTINGS = 228,
    SK_SSL_CERTIFICATE_PATH = 229,
    SK_ALLOW_HOST_SCRIPTS = 230,
};

struct UserFont {
    int32_t height;
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strike_out;
    uint8_t char_set;
    uint8_t out_precision;
    uint8_t clip_precision;
    uint8_t quality;
    uint8_t pitch_and_family;
    char face_name[FONT_FACE_MAX + 1];
};

struct SetupRecord {
    int32_t window_x;
    int32_t window_y;
    int32_t window_width;
    int32_t window_height;
    uint8_t window_maximized;
    UserFont user_font;
    int32_t values[SETUP_KEY_COUNT];
    int32_t colors[COLOR_BLOCK_WORDS];
    uint8_t tab_bits[TAB_BITS_BYTES];
    char version[VERSION_TEXT_MAX + 1];
    // The string settings, in the order of the store's string table; reach them through
    // get_setup_string and set_setup_string, which keep their limits.
    char strings[SETUP_STRING_COUNT][SETUP_STRING_MAX + 1];
};

// The record itself, for the setup file reader and writer.
SetupRecord& get_setup_record();

int get_setup_value(int key);
void set_setup_value(int key, int value);
void set_setup_value_on(int key);
void set_setup_value_off(int key);
bool is_setup_value_on(int key);
bool is_setup_value_off(int key);
// Stores 1 when on and the value is not on, 0 when off and the value is on; a 3 stays 3.
void update_setup_value_bool(int key, bool on);

// The text of a string setting; "" for any other key.
const char* get_setup_string(int key);
// Copies the text, cut to the key's byte limit at a character boundary; other keys are ignored.
void set_setup_string(int key, const char* text);
void set_setup_string_qs(int key, const QString& text);
// The byte limit of a string setting; -1 for any other key.
int setup_string_limit(int key);

bool is_setup_modified();
void set_setup_modified(bool flag);
void mark_palette_changed();

const char* get_setup_file_name();
void set_setup_file_name(const char* path);
void set_default_setup_file_name();

Session* get_current_session();
void set_current_session(Session* session);
void release_current_session();

// setup_mode_map: the terminal mode a setup key is copied into; 0 for none.
void init_setup_mode_map();
int setup_key_mode(int key);

bool apply_setup_value(int key);
void apply_each_setup_value();
void apply_all_setup_values();
void collect_setup_values();
void reset_setup_to_defaults();
