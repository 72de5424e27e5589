/*
 * Keeps the current setup in one record of numbers, strings, colours, tabs and a font, and moves
 * it to and from the running terminal. Applying walks the setup keys, writes each differing value
 * to its terminal mode or through a hook, and gathers marks that decide on one closing refresh;
 * collecting reads the live state back into the record. A reset fills the record and the modes
 * with defaults and then applies them. The emulation type has to be applied before the keys that
 * depend on the emulation class, because it derives the class and stores it in the record. The
 * record, the key-to-mode map, the change flags, the file name and the current session are shared
 * by all these functions.
 */
#include "settings/settings_store.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string>

#include "settings/tab_stops.h"
#include "settings/term_mode_table.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/setup_keys.h"
#include "settings/utf8_cut.h"
#include "unicode/unicode.h"

namespace {

// ---- Data.

// The terminal mode of every setup key that has one; the one statement of this mapping.
struct SetupModePair {
    int key;
    Term_Mode_Type mode;
};

// A key that is missing here gets mode 0, which means it has no mode: apply_general and
// collect_setup_values then leave it alone and its value lives in the record only. Each key must
// be below SETUP_KEY_COUNT, since it indexes the map directly.
const SetupModePair setup_mode_pairs[] = {
    {0, 165},   {1, 90},    {2, 91},    {3, 93},    {4, 94},    {5, 207},   {6, 321},   {7, 55},
    {8, 56},    {10, 57},   {11, 85},   {12, 68},   {13, 41},   {15, 67},   {16, 53},   {17, 66},
    {18, 86},   {19, 87},   {20, 88},   {21, 30},   {22, 28},   {23, 27},   {24, 36},   {25, 37},
    {26, 72},   {27, 178},  {30, 95},   {31, 2},    {32, 39},   {33, 345},  {34, 346},  {35, 347},
    {36, 348},  {37, 349},  {38, 45},   {39, 49},   {41, 65},   {42, 51},   {43, 52},   {44, 96},
    {45, 97},   {46, 100},  {47, 92},   {48, 89},   {49, 31},   {50, 32},   {51, 108},  {52, 109},
    {53, 6},    {54, 110},  {55, 115},  {56, 116},  {57, 60},   {58, 61},   {59, 62},   {60, 63},
    {61, 70},   {62, 79},   {63, 80},   {64, 118},  {65, 120},  {66, 121},  {67, 122},  {68, 113},
    {69, 114},  {70, 64},   {71, 132},  {72, 133},  {73, 135},  {74, 146},  {75, 147},  {76, 124},
    {77, 153},  {78, 156},  {80, 158},  {81, 288},  {82, 145},  {83, 159},  {84, 151},  {85, 161},
    {86, 162},  {87, 163},  {88, 33},   {93, 174},  {96, 175},  {98, 167},  {99, 169},  {103, 179},
    {104, 180}, {105, 181}, {106, 182}, {107, 183}, {109, 184}, {110, 170}, {111, 171}, {112, 172},
    {113, 173}, {114, 185}, {115, 186}, {117, 192}, {118, 149}, {119, 194}, {123, 197}, {124, 198},
    {125, 218}, {126, 219}, {127, 221}, {128, 224}, {129, 228}, {130, 240}, {131, 241}, {132, 243},
    {133, 222}, {134, 227}, {135, 216}, {136, 214}, {138, 231}, {139, 226}, {140, 232}, {141, 220},
    {142, 239}, {143, 215}, {144, 244}, {145, 245}, {146, 246}, {147, 249}, {148, 254}, {150, 265},
    {152, 266}, {154, 267}, {163, 269}, {164, 268}, {165, 271}, {166, 270}, {167, 272}, {168, 273},
    {169, 274}, {170, 275}, {171, 276}, {172, 277}, {173, 278}, {174, 280}, {175, 281}, {176, 283},
    {177, 284}, {178, 286}, {179, 287}, {180, 289}, {181, 290}, {182, 292}, {183, 293}, {184, 294},
    {185, 295}, {186, 296}, {187, 297}, {188, 298}, {195, 81},  {196, 332}, {197, 333}, {198, 331},
    {199, 82},  {201, 304}, {202, 305}, {203, 306}, {204, 307}, {205, 308}, {206, 309}, {212, 311},
    {213, 312}, {215, 329}, {219, 318}, {220, 319}, {221, 337}, {222, 340}, {223, 341}, {225, 350},
};

// The string settings and the bytes each keeps.
struct SetupStringSlot {
    int key;
    // Counts bytes, not characters, and must not exceed SETUP_STRING_MAX, the room that
    // set_setup_string has in its buffer before the closing zero.
    int limit;
};

// The position of a row is also the index of its text in setup_record.strings, so the order here
// decides where each string is stored.
const SetupStringSlot setup_string_slots[SETUP_STRING_COUNT] = {
    {SK_ANSWERBACK, 30},
    {SK_HP_ANSWERBACK, 30},
    {SK_PRINT_FILE_NAME, 129},
    {SK_CONNECTION_NAME, 50},
    {SK_MODEM_NAME, 49},
    {SK_HLLAPI_LONG_NAME, 8},
    {SK_WINDOW_TITLE, 99},
    {SK_PRINTER_TYPE, 63},
    {SK_5250_PRINTER_OBJ, 15},
    {SK_5250_PRINTER_OBJ_LIB, 15},
    {SK_PRINT_SPOOL_NAME, 50},
    {SK_PRINT_HEADER_TEXT, 50},
    {SK_SSL_CERTIFICATE_PATH, 1023},
    {SK_5250_KBDTYPE, 3},
};

// Defaults of the keys that have no name in the setup file.
struct UnnamedDefault {
    int key;
    int value;
};

// Written after the defaults of the key table, so a key listed in both ends up with the value
// given here. The emulation class is provisional, because applying the emulation type replaces it.
const UnnamedDefault unnamed_defaults[] = {
    {SK_EMULATION_CLASS, 2},
    {14, 0},
    {20, 0},
    {29, 0},
    {71, 0},
    {78, 0},
    {80, 1},
    {176, 8},
    {216, 0},
    {217, 0},
    {224, 1},
};

// Terminal modes that a reset to defaults sets. The host's PC-command policy (324) asks the user
// before a host runs anything on this machine.
enum class ModeAction { On, Off, Value };

struct DefaultMode {
    Term_Mode_Type mode;
    ModeAction action;
    // Read for ModeAction::Value alone; the rows with On or Off carry a 0 that nothing uses.
    int value;
};

const DefaultMode default_modes[] = {
    {48, ModeAction::On, 0},     {102, ModeAction::Value, 0},  {117, ModeAction::Value, -1},
    {168, ModeAction::Off, 0},   {282, ModeAction::Value, 46}, {320, ModeAction::Off, 0},
    {324, ModeAction::Value, 2}, {325, ModeAction::Value, 1},  {326, ModeAction::Off, 0},
    {328, ModeAction::Value, 2}, {331, ModeAction::On, 0},     {334, ModeAction::On, 0},
    {335, ModeAction::On, 0},    {336, ModeAction::On, 0},     {338, ModeAction::On, 0},
    {339, ModeAction::Off, 0},   {343, ModeAction::Off, 0},    {344, ModeAction::Off, 0},
    {351, ModeAction::On, 0},    {352, ModeAction::Off, 0},    {354, ModeAction::On, 0},
};

// The Emulation-Type codes in order: the emulation class each selects and whether it is an IBM
// printer session. Codes outside the table select the 7-bit VT class.
struct TypeClass {
    int emulation_class;
    bool printer;
};

// The type code is the index, so rows must not be moved or dropped. For example, codes 18 and 19
// both select class 10, but 19 is the printer session; codes 29 and 30 select classes 15 and 16,
// and the last code is 35.
const TypeClass type_classes[] = {
    {0, false},  {1, false},  {2, false},  {3, false},  {2, false},  {3, false},
    {2, false},  {3, false},  {2, false},  {3, false},  {4, false},  {6, false},
    {8, false},  {7, false},  {9, false},  {9, false},  {9, false},  {22, false},
    {10, false}, {10, true},  {11, false}, {11, true},  {12, false}, {12, false},
    {12, false}, {12, false}, {12, false}, {13, false}, {14, false}, {15, false},
    {16, false}, {17, false}, {18, false}, {19, false}, {20, false}, {21, false},
};
constexpr int TYPE_CLASS_COUNT = sizeof type_classes / sizeof type_classes[0];
constexpr int DEFAULT_VT_CLASS = 2;

// The widest screen the cell buffer holds.
constexpr int MAX_SCREEN_COLS = 200;

// What apply_all_setup_values refreshes after the values changed.
enum RefreshMark : unsigned {
    // Not a repaint step: it makes apply_all_setup_values send the emulation class from the record
    // to its terminal mode once the key loop is done.
    MARK_CLASS = 1u << 0,
    MARK_REPAINT = 1u << 1,
    MARK_WINDOW = 1u << 2,
    MARK_GEOMETRY = 1u << 3,
    MARK_STATUS_LINE = 1u << 4,
};

SetupRecord setup_record;
// The -1 in the first element means that the map is not built yet; the other elements start at 0.
// init_setup_mode_map tests and replaces that element.
Term_Mode_Type setup_mode_map[SETUP_KEY_COUNT] = {-1};
bool setup_changed = false;
// Set by mark_palette_changed and consumed by the next apply_all_setup_values, which turns it into
// a geometry refresh.
bool palette_changed = false;
std::string setup_file_name;
Session* current_session = nullptr;

bool key_in_range(int key) { return key >= 0 && key < SETUP_KEY_COUNT; }

int string_slot(int key) {
    for (int i = 0; i < SETUP_STRING_COUNT; ++i)
        if (setup_string_slots[i].key == key)
            return i;
    return -1;
}

// Both 1 and 3 count as on, while 0, 2 and any other number count as off.
bool value_is_on(int value) { return value == 1 || value == 3; }

TypeClass class_of_type(int type) {
    if (type >= 0 && type < TYPE_CLASS_COUNT)
        return type_classes[type];
    return {DEFAULT_VT_CLASS, false};
}

bool apply_general(int key, int value);
bool apply_emulation_type(int value);
bool apply_columns(int value);
bool apply_rows(int value);
bool apply_user_font(int key, int value);
unsigned marks_of_key(int key);
void refresh_unscaled_screen();
void reset_store_state();

// Hands reset_store_state to the process-state reset, so the file-level variables above can be put
// back to their starting values together.
const ProcessStateReset reset_store{&reset_store_state};

}  // namespace

// ---- Values.

SetupRecord& get_setup_record() { return setup_record; }

// An unknown key reads as 0 and therefore also as off in is_setup_value_on.
int get_setup_value(int key) { return key_in_range(key) ? setup_record.values[key] : 0; }

// Changes the record alone. The terminal follows when the key is applied, and the modified flag is
// not raised here.
void set_setup_value(int key, int value) {
    if (key_in_range(key))
        setup_record.values[key] = value;
}

void set_setup_value_on(int key) { set_setup_value(key, 1); }

void set_setup_value_off(int key) { set_setup_value(key, 0); }

bool is_setup_value_on(int key) { return value_is_on(get_setup_value(key)); }

bool is_setup_value_off(int key) { return !is_setup_value_on(key); }

// Writes only when the on/off meaning changes, so finer values survive: a 3 stays 3 when switched
// on again and a 2 stays 2 when switched off, whereas a 2 switched on becomes 1.
void update_setup_value_bool(int key, bool on) {
    if (on && is_setup_value_off(key))
        set_setup_value(key, 1);
    else if (!on && is_setup_value_on(key))
        set_setup_value(key, 0);
}

// Returns a pointer into the record, not a copy, so the text changes with the next
// set_setup_string for this key or with a reset. A key without a string slot gives an empty
// string, never null.
const char* get_setup_string(int key) {
    int slot = string_slot(key);
    return slot < 0 ? "" : setup_record.strings[slot];
}

void set_setup_string(int key, const char* text) {
    int slot = string_slot(key);
    if (slot < 0)
        return;
    // The text is cut into a local buffer first, so the title test below compares the new text, as
    // it will be kept, with the old one still in the record. A title that differs only past its 99
    // bytes therefore renames nothing.
    char cut[SETUP_STRING_MAX + 1];
    utf8_copy_cut(cut, text, setup_string_slots[slot].limit);
    char* stored = setup_record.strings[slot];
    // The window title also names this instance in the shared session table. Without a session
    // there is no slot of ours to rename.
    if (key == SK_WINDOW_TITLE && std::strcmp(cut, stored) != 0 && current_session) {
        hook::shm_set_slot_name(hook::session_get_slot_index(current_session), cut);
        hook::update_session_title(current_session);
    }
    std::memcpy(stored, cut, sizeof cut);
}

void set_setup_string_qs(int key, const QString& text) {
    // The byte array needs a name here because constData points into it and must stay valid during
    // the call.
    QByteArray bytes = text.toLocal8Bit();
    set_setup_string(key, bytes.constData());
}

int setup_string_limit(int key) {
    int slot = string_slot(key);
    return slot < 0 ? -1 : setup_string_slots[slot].limit;
}

bool is_setup_modified() {
    if (setup_changed)
        return true;
    // Class 16 with its soft-key menu locked counts as modified whatever the flag says, so
    // set_setup_modified(false) does not guarantee a false result here.
    return get_term_mode(TM_EMULATION_CLASS) == 16 && hook::hp_softkey_menu_locked();
}

void set_setup_modified(bool flag) { setup_changed = flag; }

void mark_palette_changed() { palette_changed = true; }

const char* get_setup_file_name() { return setup_file_name.c_str(); }

// A null path clears the name.
void set_setup_file_name(const char* path) { setup_file_name = path ? path : ""; }

void set_default_setup_file_name() { setup_file_name = DEFAULT_SETUP_FILE_NAME; }

Session* get_current_session() { return current_session; }

void set_current_session(Session* session) { current_session = session; }

void release_current_session() {
    if (!current_session)
        return;
    // The slot index comes from the session, so the slot is cleared before the session is
    // destroyed. The pointer is nulled last, which makes a second call do nothing.
    hook::shm_clear_slot(hook::session_get_slot_index(current_session));
    hook::session_destroy(current_session);
    current_session = nullptr;
}

// ---- Applying and collecting.

void init_setup_mode_map() {
    // Only the first call builds the map. Filling it with 0 removes the -1 mark, so later calls
    // return here until reset_store_state puts the mark back.
    if (setup_mode_map[0] != -1)
        return;
    for (Term_Mode_Type& mode : setup_mode_map)
        mode = 0;
    for (const SetupModePair& pair : setup_mode_pairs)
        setup_mode_map[pair.key] = pair.mode;
}

int setup_key_mode(int key) {
    init_setup_mode_map();
    return key_in_range(key) ? setup_mode_map[key] : 0;
}

// Pushes one value from the record to the terminal and returns true when that changed something,
// which apply_all_setup_values uses to choose its refresh. Keys with side effects or conditions
// have their own case; the rest go through apply_general. An unknown key returns false.
bool apply_setup_value(int key) {
    if (!key_in_range(key))
        return false;
    int value = get_setup_value(key);
    int mode = setup_key_mode(key);
    switch (key) {
        case SK_EMULATION_TYPE:
            return apply_emulation_type(value);
        case SK_EMULATION_CLASS:
            // The class reaches mode 90 only at the end of apply_all_setup_values.
            return false;
        case SK_LABELS_LINE:
            // Only the Wyse-family terminals have a labels line.
            if (!hook::is_wyse_family_class(get_setup_value(SK_EMULATION_CLASS)))
                value = 0;
            // Only the local value was forced to 0; the record keeps the user's choice for a later
            // switch to a Wyse-family type.
            return apply_general(key, value);
        case SK_UNNAMED_14:
            if (is_term_mode_on(TM_IBM_SESSION) || value == get_term_mode(mode))
                return false;
            store_term_mode_value(mode, value);
            return true;
        case SK_UPS_SET:
            // For edition code 0 the value is first mapped by upss_group; other editions pass it
            // on unchanged.
            if (get_edition_code() == 0)
                return hook::set_upss_code(hook::upss_group(value));
            return hook::set_upss_code(value);
        case SK_NRC_SET:
            if (hook::charset_get_national_set() == value)
                return false;
            hook::charset_set_national_set(value);
            return true;
        case SK_USE_8_BIT_DATA: {
            bool changed = apply_general(key, value);
            // The character sets are reset only after the mode holds its new value, and not at all
            // when the mode was already right.
            if (changed)
                hook::charset_reset_default();
            return changed;
        }
        case SK_COLUMNS:
            return apply_columns(value);
        case SK_ROWS:
            return apply_rows(value);
        case SK_USER_FONT:
            return apply_user_font(key, value);
        default:
            return apply_general(key, value);
    }
}

// Applies the values without any closing refresh and without raising the modified flag. The type
// goes first because the labels line, columns and rows read the class that it stores in the
// record.
void apply_each_setup_value() {
    apply_setup_value(SK_EMULATION_TYPE);
    for (int key = 2; key < SETUP_KEY_COUNT; ++key)
        apply_setup_value(key);
    apply_setup_value(SK_EMULATION_CLASS);
}

// Applies every key, then does the costly screen work once. Values that already match the terminal
// add no marks, so applying an unchanged setup causes no repaint unless the palette was marked as
// changed.
void apply_all_setup_values() {
    hook::set_term_mode_value(TM_UPS_SET, get_setup_value(SK_UPS_SET));
    unsigned marks = 0;
    for (int key = 0; key < SETUP_KEY_COUNT; ++key) {
        if (key == SK_EMULATION_CLASS || !apply_setup_value(key))
            continue;
        setup_changed = true;
        marks |= marks_of_key(key);
        if (key == SK_TERMINAL_ONLINE) {
            hook::sys_display_start_put_text();
            hook::status_refresh_field(35);
            hook::sys_display_end_put_text();
        } else if (key == SK_UNSCALED_SCREEN) {
            refresh_unscaled_screen();
        } else if (key == SK_SHOW_HISTORY_SCROLLBAR) {
            hook::sys_init_vscroll();
        } else if (key == SK_UPS_SET) {
            hook::sys_set_repaint_all();
        }
    }
    // The loop skips the class key, so the mode still has its earlier class up to this point. Type
    // 10, for instance, has put class 4 into the record, and this line passes the 4 on.
    if (marks & MARK_CLASS)
        hook::set_term_mode_value(TM_EMULATION_CLASS, get_setup_value(SK_EMULATION_CLASS));
    if (is_term_mode_on(TM_IBM_SESSION)) {
        hook::set_term_mode(54);
        hook::set_term_mode(TM_AUTOWRAP);
        hook::set_term_mode(TM_PAGE_MODE);
    }
    if (palette_changed) {
        palette_changed = false;
        marks |= MARK_GEOMETRY;
    }
    // Only the strongest refresh runs. A new type together with new columns gives marks 1 + 2 + 8
    // = 11, and the geometry branch alone is taken; a new status line by itself gives 16 and
    // reaches the last branch.
    if (marks && !hook::is_screen_frozen()) {
        hook::sys_display_start_put_text();
        if (marks & MARK_GEOMETRY) {
            hook::apply_column_count();
        } else if (marks & MARK_WINDOW) {
            hook::refresh_window();
        } else if (marks & MARK_REPAINT) {
            hook::repaint_screen();
            hook::status_refresh();
        } else if (marks & MARK_STATUS_LINE) {
            hook::status_refresh();
        }
        hook::sys_display_end_put_text();
    }
    hook::setup_code_tables();
    int row = hook::printer_lookup_keyword(get_setup_string(SK_PRINTER_TYPE));
    // A negative row means that the printer type is not known, and the escape file is then left as
    // it is.
    if (row >= 0)
        hook::load_printer_escape_file(hook::printer_model_escape_name(row));
}

// The counterpart of applying: brings the record up to date with the live terminal. It neither
// reads nor changes the modified flag.
void collect_setup_values() {
    _safe_strncpy(setup_record.version, VERSION_AFTER_COLLECT);
    for (int key = 0; key < SETUP_KEY_COUNT; ++key) {
        int mode = setup_key_mode(key);
        switch (key) {
            // The mode may hold the 0 that apply_setup_value forced for a class without a labels
            // line; reading it back would lose the user's choice.
            case SK_LABELS_LINE:
                break;
            case SK_UPS_SET:
                set_setup_value(key, hook::charset_get_upss());
                break;
            case SK_NRC_SET:
                set_setup_value(key, hook::charset_get_national_set());
                break;
            case SK_COLUMNS:
                set_setup_value(key, hook::get_screen_cols());
                break;
            case SK_ROWS: {
                int cls = get_term_mode(TM_EMULATION_CLASS);
                set_setup_value(
                    key, cls == 15 || cls == 16 ? hook::get_view_rows() : hook::get_screen_rows());
                break;
            }
            case SK_USER_FONT:
                set_setup_value(key, get_term_mode(mode));
                hook::sys_get_font_spec_copy(&setup_record.user_font);
                setup_record.user_font.face_name[FONT_FACE_MAX] = 0;
                break;
            default:
                // Keys without a mode have no live value to read, so the record keeps what it
                // holds.
                if (mode)
                    set_setup_value(key, get_term_mode(mode));
                break;
        }
    }
}

// Rebuilds record and terminal from defaults. The order matters: the record is zeroed before
// anything is written to it, the modes, font and tabs are set before the values are applied, and
// the flag is cleared at the very end.
void reset_setup_to_defaults() {
    std::memset(&setup_record, 0, sizeof setup_record);
    hook::color_load_defaults(setup_record.colors);
    hook::forget_emulation_type();
    _safe_strncpy(setup_record.version, VERSION_AFTER_RESET);

    const int edition = get_edition_code();
    const int oem = hook::get_oem_code();
    // The table ends at the entry whose name is null. With a session open, a default window title
    // that is not empty also renames the session's slot, because the old title was just zeroed.
    for (const SetupKeyEntry* e = setup_key_table; e->name; ++e) {
        if (e->type == SETUP_TEXT)
            set_setup_string(e->key, setup_key_default_text(*e, edition));
        else
            set_setup_value(e->key, setup_key_default_value(*e, edition, oem));
    }
    for (const UnnamedDefault& d : unnamed_defaults)
        set_setup_value(d.key, d.value);
    for (const DefaultMode& d : default_modes) {
        if (d.action == ModeAction::On)
            hook::set_term_mode(d.mode);
        else if (d.action == ModeAction::Off)
            hook::reset_term_mode(d.mode);
        else
            hook::set_term_mode_value(d.mode, d.value);
    }
    hook::color_reset_defaults();
    hook::reset_screen_geometry();

    UserFont font{};
    _safe_strncpy(font.face_name, DEFAULT_FONT_FACE);
    hook::sys_use_fixed_font_size();
    hook::sys_set_font_spec(&font);
    setup_record.user_font = font;

    set_default_tabs();
    hook::kbd_reset_key_table();
    // The record takes its tab bits from the live tab stops, so the default stops must be in place
    // first.
    tabs_to_bits(setup_record.tab_bits);

    apply_all_setup_values();
    set_default_setup_file_name();
    // Applying the defaults raises the flag for each value that differed, so it is cleared after
    // that call; otherwise a fresh setup would count as modified.
    setup_changed = false;
}

namespace {

// ---- Helpers.

bool apply_general(int key, int value) {
    int mode = setup_key_mode(key);
    if (mode == 0 || value == get_term_mode(mode))
        return false;
    hook::set_term_mode_value(mode, value);
    return true;
}

bool apply_emulation_type(int value) {
    // The old type is read before the mode is overwritten, since the return value depends on it.
    // The printer mode and the class in the record are written even when the type stays the same,
    // so both agree with the type afterwards.
    int old_type = get_term_mode(TM_EMULATION_TYPE);
    TypeClass tc = class_of_type(value);
    hook::set_term_mode_value(TM_EMULATION_TYPE, value);
    hook::change_term_mode(TM_IBM_PRINTER_SESSION, tc.printer);
    set_setup_value(SK_EMULATION_CLASS, tc.emulation_class);
    return value != old_type;
}

bool apply_columns(int value) {
    // Widths are held to 1..200, so 0 becomes 1 and 250 becomes 200. The record keeps the
    // requested number until collect_setup_values reads the real width back.
    int cols = value < 1 ? 1 : value > MAX_SCREEN_COLS ? MAX_SCREEN_COLS : value;
    if (is_term_mode_on(TM_IBM_SESSION) || cols == hook::get_screen_cols())
        return false;
    // This must run before set_screen_cols, as it compares the right margin with the old width.
    // Going from 80 to 132 columns turns margins 1..80 into 1..132, while margins 10..70 are left
    // alone.
    if (get_setup_value(SK_EMULATION_CLASS) == 4 && hook::get_left_margin() == 1 &&
        hook::get_right_margin() == hook::get_screen_cols()) {
        // Data General margins that span the line keep spanning it.
        if (hook::get_cursor_col() > cols)
            hook::move_cursor_col(cols);
        hook::set_margins(1, cols);
    }
    hook::set_screen_cols(cols);
    return true;
}

bool apply_rows(int value) {
    int type = get_setup_value(SK_EMULATION_TYPE);
    if (is_term_mode_on(TM_IBM_SESSION) || type == 29 || type == 30 || value <= 0)
        return false;
    // A page never holds more rows than the screen buffer has lines.
    int buffer_lines = hook::get_buffer_lines();
    if (buffer_lines > 0 && value > buffer_lines)
        value = buffer_lines;
    if (value == hook::get_screen_rows())
        return false;
    if (is_term_mode_off(TM_CURSOR_ON_STATUS_LINE)) {
        int row = hook::get_cursor_row();
        // Keeps the cursor's line on a shrinking page. With the cursor on row 40 and 24 new rows,
        // the text scrolls up by 16 and the cursor moves to row 24, before the view and the screen
        // take the new size.
        if (row > value) {
            hook::scroll_region_up_plain(row - value);
            hook::move_cursor_row(value);
        }
    }
    hook::set_view_rows(value);
    if (get_setup_value(SK_EMULATION_CLASS) != 16)
        hook::set_screen_rows(value);
    hook::set_scroll_bottom(value);
    hook::reset_scroll_region();
    return true;
}

bool apply_user_font(int key, int value) {
    int mode = setup_key_mode(key);
    // The font goes out on every call, even when the mode is unchanged; the return value speaks
    // only of the mode.
    hook::sys_set_font_spec(&setup_record.user_font);
    if (value == get_term_mode(mode))
        return false;
    hook::set_term_mode_value(mode, value);
    if (is_term_mode_on(mode))
        hook::sys_use_scaled_font();
    else
        hook::sys_use_fixed_font_size();
    return true;
}

// Maps a changed key to the refresh it needs. A key that falls to the default still marks the
// setup as modified but repaints nothing by itself.
unsigned marks_of_key(int key) {
    switch (key) {
        case SK_EMULATION_TYPE:
            return MARK_CLASS | MARK_REPAINT;
        case SK_LABELS_LINE:
            return MARK_CLASS | MARK_WINDOW;
        case SK_UNSCALED_SCREEN:
        case SK_SHOW_HISTORY_SCROLLBAR:
        case SK_UPS_SET:
        case SK_GEOMETRY_29:
        case SK_DISPLAY_DORVANE:
        case SK_GEOMETRY_78:
        case SK_SHOW_FRAME:
        case SK_COLUMNS:
        case SK_ROWS:
            return MARK_GEOMETRY;
        case SK_STATUS_LINE:
            return MARK_STATUS_LINE;
        case SK_USE_3270_NEW_CODE:
            return MARK_REPAINT;
        case SK_USER_FONT:
            return MARK_WINDOW;
        default:
            return 0;
    }
}

void refresh_unscaled_screen() {
    bool unscaled = is_term_mode_on(TM_UNSCALED_SCREEN);
    // A scaled view shows the whole screen height again, except for class 15, which keeps its own
    // view rows.
    if (!unscaled && get_term_mode(TM_EMULATION_CLASS) != 15)
        hook::set_view_rows(hook::get_screen_rows());
    hook::sel_remove();
    hook::history_rewind();
    if (unscaled) {
        hook::sys_set_vscroll_pos(0);
        hook::sys_set_hscroll_pos(0);
    } else {
        hook::sys_init_vscroll();
    }
    // The view origin counts from 1, whereas the scroll bar positions above count from 0; both
    // stand for the top left corner.
    hook::set_view_left(1);
    hook::set_view_top(1);
}

void reset_store_state() {
    std::memset(&setup_record, 0, sizeof setup_record);
    // Restores the "not built" mark, so the next setup_key_mode call fills the map again.
    setup_mode_map[0] = -1;
    for (int key = 1; key < SETUP_KEY_COUNT; ++key)
        setup_mode_map[key] = 0;
    setup_changed = false;
    palette_changed = false;
    setup_file_name.clear();
    // Only the pointer is dropped here; release_current_session is the function that clears the
    // slot and destroys the session.
    current_session = nullptr;
}

}  // namespace
