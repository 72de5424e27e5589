#include "display/key_codes.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "display/keyboard_layouts.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "unicode/unicode.h"

// Stored order matters: the first entry of a number is the name written into files.
const KeyName pc_key_names[PC_KEY_NAME_COUNT + 1] = {
    {"esc", 53},        {"f1", 54},          {"f2", 55},          {"f3", 56},
    {"f4", 57},         {"f5", 58},          {"f6", 59},          {"f7", 60},
    {"f8", 61},         {"f9", 62},          {"f10", 63},         {"f11", 64},
    {"f12", 65},        {"f13", 66},         {"f14", 67},         {"f15", 68},
    {"f16", 69},        {"f17", 70},         {"f18", 71},         {"f19", 72},
    {"f20", 73},        {"f21", 74},         {"f22", 75},         {"f23", 76},
    {"f24", 77},        {"f25", 122},        {"f26", 123},        {"f27", 124},
    {"f28", 125},       {"f29", 126},        {"f30", 127},        {"f31", 128},
    {"f32", 129},       {"f33", 130},        {"f34", 131},        {"f35", 132},
    {"help", 68},       {"do", 69},          {"print", 78},       {"scroll", 79},
    {"pause", 80},      {"`", 1},            {"1", 2},            {"2", 3},
    {"3", 4},           {"4", 5},            {"5", 6},            {"6", 7},
    {"7", 8},           {"8", 9},            {"9", 10},           {"0", 11},
    {"-", 12},          {"=", 13},           {"backspace", 81},   {"tab", 82},
    {"q", 14},          {"w", 15},           {"e", 16},           {"r", 17},
    {"t", 18},          {"y", 19},           {"u", 20},           {"i", 21},
    {"o", 22},          {"p", 23},           {"[", 24},           {"]", 25},
    {"\\", 26},         {"capslock", 83},    {"a", 27},           {"s", 28},
    {"d", 29},          {"f", 30},           {"g", 31},           {"h", 32},
    {"j", 33},          {"k", 34},           {"l", 35},           {";", 36},
    {"'", 37},          {"return", 84},      {"z", 39},           {"x", 40},
    {"c", 41},          {"v", 42},           {"b", 43},           {"n", 44},
    {"m", 45},          {",", 46},           {".", 47},           {"/", 51},
    {"space", 52},      {"insert", 91},      {"home", 92},        {"pgup", 93},
    {"delete", 94},     {"end", 95},         {"pgdn", 96},        {"up", 97},
    {"left", 98},       {"down", 99},        {"right", 100},      {"numlock", 101},
    {"divide", 102},    {"multiply", 103},   {"subtract", 104},   {"numpad7", 105},
    {"numpad8", 106},   {"numpad9", 107},    {"add", 108},        {"numpad4", 109},
    {"numpad5", 110},   {"numpad6", 111},    {"numpad1", 112},    {"numpad2", 113},
    {"numpad3", 114},   {"enter", 115},      {"decimal", 117},    {"numpad0", 116},
    {"separator", 118}, {"ralt", 90},        {"lalt", 89},        {"rctrl", 88},
    {"lctrl", 87},      {"rshift", 86},      {"lshift", 85},      {"lcompose", 119},
    {"rcompose", 120},  {"oem8", 38},        {"less", 48},        {"lk-esc", 139},
    {"lk-oem3", 140},   {"abnt1", 49},       {"abnt2", 50},       {"ce", 136},
    {nullptr, 0},
};

const KeyName host_key_names[HOST_KEY_NAME_COUNT + 1] = {
    {"space", 32}, {"numpad0", 296}, {"numpad1", 297}, {"numpad2", 298}, {"numpad3", 299},
    {"numpad4", 300}, {"numpad5", 301}, {"numpad6", 302}, {"numpad7", 303}, {"numpad8", 304},
    {"numpad9", 305}, {"comma", 307}, {"minus", 306}, {"enter", 308}, {"kp0", 296}, {"kp1", 297},
    {"kp2", 298}, {"kp3", 299}, {"kp4", 300}, {"kp5", 301}, {"kp6", 302}, {"kp7", 303},
    {"kp8", 304}, {"kp9", 305}, {"kpcomma", 307}, {"kpminus", 306}, {"kpenter", 308}, {"esc", 27},
    {"escape", 27}, {"null", 0}, {"tab", 310}, {"backspace", 311}, {"cr", 314}, {"lf", 1130},
    {"lf", 1132}, {"ret", 314}, {"return", 314}, {"newline", 384}, {"pf1", 292}, {"pf2", 293},
    {"pf3", 294}, {"pf4", 295}, {"c1", 339}, {"c2", 340}, {"c3", 341}, {"c4", 342}, {"f1", 262},
    {"f2", 263}, {"f3", 264}, {"f4", 265}, {"f5", 266}, {"f6", 267}, {"f7", 268}, {"f8", 269},
    {"f9", 270}, {"f10", 271}, {"f11", 272}, {"f12", 273}, {"f13", 274}, {"f14", 275},
    {"f15", 276}, {"f16", 277}, {"f17", 278}, {"f18", 279}, {"f19", 280}, {"f20", 281},
    {"f21", 282}, {"f22", 283}, {"f23", 284}, {"f24", 285}, {"pf5", 266}, {"pf6", 267},
    {"pf7", 268}, {"pf8", 269}, {"pf9", 270}, {"pf10", 271}, {"pf11", 272}, {"pf12", 273},
    {"pf13", 274}, {"pf14", 275}, {"pf15", 276}, {"pf16", 277}, {"pf17", 278}, {"pf18", 279},
    {"pf19", 280}, {"pf20", 281}, {"pf21", 282}, {"pf22", 283}, {"pf23", 284}, {"pf24", 285},
    {"help", 286}, {"compose", 312}, {"setup", 259}, {"dial", 261}, {"print", 258},
    {"print-msg", 455}, {"print-line", 454}, {"do", 287}, {"find", 315}, {"select", 316},
    {"insert", 317}, {"inserthere", 317}, {"remove", 318}, {"prev", 319}, {"next", 320},
    {"home", 331}, {"cursor-home", 407}, {"pgup", 332}, {"del", 330}, {"delete", 330},
    {"end", 333}, {"end-of-field", 333}, {"pgdn", 334}, {"up", 288}, {"left", 290}, {"down", 289},
    {"right", 291}, {"divide", 327}, {"multiply", 326}, {"subtract", 306}, {"add", 325},
    {"decimal", 309}, {"scroll", 328}, {"eop", 337}, {"eol", 338}, {"hold", 257}, {"break", 260},
    {"lang", 313}, {"heb", 379}, {"eng", 380}, {"none", 0}, {"insert-char", 343},
    {"insert-line", 344}, {"delete-char", 345}, {"delete-line", 346}, {"replace", 347},
    {"send", 348}, {"send-msg", 457}, {"send-line", 456}, {"clear-line", 349},
    {"clear-screen", 350}, {"reset", 351}, {"erase-eof", 352}, {"erase-field", 353},
    {"erase-input", 354}, {"field-mark", 355}, {"field-lang", 356}, {"clear-partition", 358},
    {"dup", 359}, {"system-request", 363}, {"system-attn", 364}, {"fast-up", 368},
    {"fast-down", 369}, {"fast-left", 370}, {"fast-right", 371}, {"word-left", 370},
    {"word-right", 371}, {"pa1", 372}, {"pa2", 373}, {"pa3", 374}, {"back-tab", 375},
    {"reverse-screen", 376}, {"reverse", 357}, {"simple-reverse", 413}, {"push", 381},
    {"auto-reverse", 382}, {"delete-word", 383}, {"close", 391}, {"test", 390},
    {"field-minus", 394}, {"prev-field", 394}, {"field-plus", 393}, {"next-field", 393},
    {"field-advance", 393}, {"field-exit", 392}, {"cursor-select", 385}, {"hex", 395},
    {"record-back", 396}, {"roll-down", 398}, {"roll-up", 399}, {"prev-word", 409},
    {"next-word", 408}, {"delete-word", 383}, {"start-of-line", 410}, {"end-of-line", 411},
    {"wrap", 412}, {"record", 400}, {"pause", 329}, {"play", 401}, {"macro-edit", 406},
    {"macro-record", 402}, {"macro-play", 405}, {"macro-pause", 403}, {"macro-quit", 404},
    {"menu", 443}, {"system", 445}, {"user", 444}, {"left-enter", 446}, {"right-enter", 447},
    {"numpad-tab", 453}, {"set-tab", 451}, {"clear-tab", 452}, {"great", 62}, {"less", 60},
    {"soft-reset", 449}, {"hard-reset", 450}, {"modes", 448}, {"ibm-normal-screen", 4625},
    {"ibm-alternate-screen", 4626}, {"exit-emulator", 439}, {"ruler", 414}, {"jump", 415},
    {"jump-back", 416}, {"select-up", 386}, {"select-down", 387}, {"select-left", 388},
    {"select-right", 389}, {"line-feed", 417}, {"insert-word", 421}, {"double-zero", 422},
    {"endemarke", 423}, {"lower-f18", 424}, {"lower-f19", 425}, {"lower-f20", 426},
    {"lower-f21", 427}, {"lower-f22", 428}, {"row-left", 429}, {"row-right", 430},
    {"page-end", 431}, {"k1", 432}, {"k2", 433}, {"k3", 434}, {"ce", 418}, {"special-print", 435},
    {"siemens-numlock", 436}, {"scroll-up", 437}, {"scroll-down", 438}, {"nop", 440},
    {"pseudo-alt", 324},
    {nullptr, 0},
};

namespace {

constexpr Term_Mode_Type TM_LOCK_KEY_STYLE = 158;
constexpr Term_Mode_Type TM_NRC_LOOKUP = 291;
constexpr int NRC_GREEK = 78;
constexpr int SCAN_ESC = 1;
constexpr int SCAN_GRAVE = 41;

// The Greek NRC keyboard: "w" has no letter of its own and sends NUL.
constexpr char kGreekRemap[26] = {'a', 'b', 'w', 'd', 'e', 'u', 'c', 'g', 'i', 'n', 'j', 'k', 'l',
                                  'm', 'o', 'p', '|', 'q', 'r', 's', 'h', 'x', '\0', 'v', 't', 'f'};

struct ScanRange {
    int first_scan;
    int last_scan;
    int first_key;
};
// Scan codes 1 and 41 are filled in by keyboard type (kbd_get_scan_map_entry).
constexpr ScanRange kDefaultScanRanges[] = {
    {2, 13, 2},    {14, 14, 81},  {15, 15, 82},   {16, 27, 14},   {28, 28, 84},  {29, 29, 87},
    {30, 40, 27},  {42, 42, 85},  {43, 43, 26},   {44, 52, 39},   {53, 53, 51},  {54, 54, 86},
    {56, 56, 89},  {57, 57, 52},  {58, 58, 83},   {86, 86, 38},   {115, 115, 49}, {126, 126, 50},
    {143, 143, 82}, {157, 157, 88}, {184, 184, 90},
};

int32_t default_scan_map[KBD_SCAN_MAP_SIZE];
bool scan_map_built = false;

KeyboardMap* keyboard = nullptr;
char* programmable_strings = nullptr;
int default_keyboard_type = 0;

void free_keyboard_state() {
    kbd_free_keyboard();
    default_keyboard_type = 0;
}
const ProcessStateReset reset_keyboard{&free_keyboard_state};
// The record lives as long as the emulator.
const EmulatorStepRegistration keyboard_step{step_keyboard_record, &kbd_create_keyboard,
                                             &kbd_free_keyboard};

bool is_script_code(int code) { return code == TK_SCRIPT_COMMAND || code == TK_SCRIPT_FILE; }

// The row of a KeyIndex, or -1 when its key lies outside the tables.
int index_row(KeyIndex index) {
    const int key = index & 0xFF;
    const int state = (index >> KEY_INDEX_STATE_SHIFT) & 7;
    if (index < 0 || key > KEY_NUMBER_MAX)
        return -1;
    return key_table_row(key, state);
}

int lookup_name(const KeyName* table, const char* name) {
    if (!name)
        return -1;
    for (const KeyName* e = table; e->name; ++e)
        if (strcasecmp(e->name, name) == 0)
            return e->code;
    return -1;
}

const char* lookup_code(const KeyName* table, int code) {
    for (const KeyName* e = table; e->name; ++e)
        if (e->code == code)
            return e->name;
    return nullptr;
}

}  // namespace

const char* pc_key_name(int key) { return lookup_code(pc_key_names, key); }
const char* host_key_name(int code) { return lookup_code(host_key_names, code); }
int pc_key_number(const char* name) { return lookup_name(pc_key_names, name); }
int host_key_code(const char* name) { return lookup_name(host_key_names, name); }

// ---- Record life.

bool kbd_create_keyboard() {
    kbd_free_keyboard();
    programmable_strings = static_cast<char*>(
        std::calloc(KBD_PROG_STRING_COUNT * KBD_PROG_STRING_SIZE, 1));
    if (!programmable_strings)
        return false;
    auto* kbd = static_cast<KeyboardMap*>(std::calloc(1, sizeof(KeyboardMap)));
    if (!kbd) {
        std::free(programmable_strings);
        programmable_strings = nullptr;
        return false;
    }
    kbd_init_keyboard(kbd);
    keyboard = kbd;
    return true;
}

void kbd_init_keyboard(KeyboardMap* kbd) {
    kbd_set_default_locale(kbd);
    kbd_reset_keyboard(kbd);
}

void kbd_reset_keyboard(KeyboardMap* kbd) {
    if (!kbd)
        return;
    kbd->keyboard_type = default_keyboard_type;
    kbd_set_keyboard_type(kbd, default_keyboard_type);
    kbd_copy_scan_map(kbd);
    kbd->numeric_compose = false;
    kbd->numeric_count = 0;
    kbd->numeric_value = 0;
    kbd->char_compose = false;
    kbd->compose_chars[0] = kbd->compose_chars[1] = 0;
    kbd->compose_count = 0;
    std::memset(kbd->current_table, 0, sizeof kbd->current_table);
    std::memset(kbd->default_table, 0, sizeof kbd->default_table);
    // Cleared without freeing, as the reset of a record whose strings another owner released.
    std::memset(kbd->current_strings, 0, sizeof kbd->current_strings);
    std::memset(kbd->default_strings, 0, sizeof kbd->default_strings);
    kbd->strings_owned = false;
    kbd->repeat_right_ctrl = kbd->repeat_left_ctrl = false;
    kbd->repeat_right_alt = kbd->repeat_left_alt = false;
    kbd->input_suspended = false;
    kbd->reserved = false;
    kbd->shift_alone = kbd->alt_alone = false;
    kbd->alt_up_completes_compose = false;
    kbd->show_key_info = false;
}

void kbd_free_keyboard() {
    std::free(programmable_strings);
    programmable_strings = nullptr;
    if (!keyboard)
        return;
    for (int i = 0; i < KEY_TABLE_SIZE; ++i) {
        std::free(keyboard->current_strings[i]);
        if (keyboard->default_strings[i] != keyboard->current_strings[i])
            std::free(keyboard->default_strings[i]);
    }
    std::free(keyboard);
    keyboard = nullptr;
}

void kbd_set_default_keyboard_type(int type) { default_keyboard_type = type; }
int kbd_default_keyboard_type() { return default_keyboard_type; }
KeyboardMap* get_keyboard() { return keyboard; }
char* kbd_programmable_strings() { return programmable_strings; }

// ---- Key table access.

uint16_t* kbd_decode_key_index(KeyboardMap* kbd, KeyIndex index, int* key, int* state) {
    if (key)
        *key = index & 0xFF;
    if (state)
        *state = (index >> KEY_INDEX_STATE_SHIFT) & 7;
    const int row = index_row(index);
    if (!kbd || row < 0)
        return nullptr;
    return &kbd->current_table[row];
}

int kbd_get_key_code(const KeyboardMap* kbd, int state, int key) {
    if (!kbd || key < 0 || key > KEY_NUMBER_MAX || state < 0 || state > 7)
        return 0;
    return kbd->current_table[key_table_row(key, state)];
}

void kbd_free_key_string(KeyboardMap* kbd, int row) {
    if (!kbd || row < 0 || row >= KEY_TABLE_SIZE)
        return;
    if (is_script_code(kbd->current_table[row]) || kbd->current_strings[row]) {
        std::free(kbd->current_strings[row]);
        kbd->current_strings[row] = nullptr;
    }
}

bool kbd_set_key_code(KeyboardMap* kbd, KeyIndex index, int code) {
    const int row = index_row(index);
    if (!kbd || row < 0)
        return false;
    kbd_free_key_string(kbd, row);
    kbd->current_table[row] = static_cast<uint16_t>(code);
    return true;
}

bool kbd_reset_key(KeyboardMap* kbd, KeyIndex index) {
    const int row = index_row(index);
    if (!kbd || row < 0)
        return false;
    kbd_free_key_string(kbd, row);
    kbd->current_table[row] = kbd->default_table[row];
    return true;
}

int kbd_set_key_string(KeyboardMap* kbd, KeyIndex index, int type, const char* text) {
    const int row = index_row(index);
    if (!kbd || row < 0 || !text || !is_script_code(type))
        return 0;
    // The copy is made before the old text goes, so a failed allocation loses nothing.
    char* copy = strdup(text);
    if (!copy)
        return 0;
    kbd_free_key_string(kbd, row);
    kbd->current_table[row] = static_cast<uint16_t>(type);
    kbd->current_strings[row] = copy;
    return type;
}

int kbd_set_key_script_file(KeyboardMap* kbd, KeyIndex index, const char* text) {
    return kbd_set_key_string(kbd, index, TK_SCRIPT_FILE, text);
}

int kbd_set_key_script_command(KeyboardMap* kbd, KeyIndex index, const char* text) {
    return kbd_set_key_string(kbd, index, TK_SCRIPT_COMMAND, text);
}

void kbd_get_key_string(const KeyboardMap* kbd, KeyIndex index, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    buffer[0] = '\0';
    const int row = index_row(index);
    if (!kbd || row < 0 || !kbd->current_strings[row])
        return;
    _safe_strncpy(buffer, kbd->current_strings[row], size - 1);
}

const char* kbd_key_string(const KeyboardMap* kbd, int state, int key) {
    if (!kbd || key < 0 || key > KEY_NUMBER_MAX || state < 0 || state > 7)
        return nullptr;
    return kbd->current_strings[key_table_row(key, state)];
}

void kbd_free_key_strings(KeyboardMap* kbd) {
    if (!kbd || !kbd->strings_owned)
        return;
    kbd->strings_owned = false;
    for (int row = 0; row < KEY_TABLE_SIZE; ++row) {
        if (is_script_code(kbd->current_table[row])) {
            std::free(kbd->current_strings[row]);
            kbd->current_strings[row] = nullptr;
            kbd->current_table[row] = 0;
        }
    }
}

void kbd_reset_key_table(KeyboardMap* kbd) {
    if (!kbd)
        return;
    if (kbd->strings_owned)
        kbd_free_key_strings(kbd);
    std::memcpy(kbd->current_table, kbd->default_table, sizeof kbd->current_table);
    kbd->strings_owned = true;
}

bool kbd_is_shift_key(int key) { return key == PC_KEY_LSHIFT || key == PC_KEY_RSHIFT; }
bool kbd_is_ctrl_key(int key) { return key == PC_KEY_LCTRL || key == PC_KEY_RCTRL; }
bool kbd_is_alt_key(int key) { return key == PC_KEY_LALT || key == PC_KEY_RALT; }

// ---- Scan map and locale.

void kbd_build_scan_map() {
    if (scan_map_built)
        return;
    std::memset(default_scan_map, 0, sizeof default_scan_map);
    for (const ScanRange& r : kDefaultScanRanges)
        for (int scan = r.first_scan; scan <= r.last_scan; ++scan)
            default_scan_map[scan] = r.first_key + (scan - r.first_scan);
    scan_map_built = true;
}

bool kbd_valid_scan_code(int code) { return code >= 1 && code < KBD_SCAN_MAP_SIZE; }

int kbd_get_scan_map_entry(int code) {
    if (!kbd_valid_scan_code(code))
        return 0;
    kbd_build_scan_map();
    const bool lk461 = keyboard ? keyboard->keyboard_type == KEYBOARD_TYPE_LK461
                                : default_keyboard_type == KEYBOARD_TYPE_LK461;
    if (code == SCAN_ESC)
        return lk461 ? PC_KEY_LK_ESC : PC_KEY_ESC;
    if (code == SCAN_GRAVE)
        return lk461 ? PC_KEY_LK_OEM3 : PC_KEY_GRAVE;
    return default_scan_map[code];
}

void kbd_copy_scan_map(KeyboardMap* kbd) {
    if (!kbd)
        return;
    kbd->scan_map[0] = 0;
    for (int code = 1; code < KBD_SCAN_MAP_SIZE; ++code) {
        int key;
        kbd_build_scan_map();
        if (code == SCAN_ESC)
            key = kbd->keyboard_type == KEYBOARD_TYPE_LK461 ? PC_KEY_LK_ESC : PC_KEY_ESC;
        else if (code == SCAN_GRAVE)
            key = kbd->keyboard_type == KEYBOARD_TYPE_LK461 ? PC_KEY_LK_OEM3 : PC_KEY_GRAVE;
        else
            key = default_scan_map[code];
        kbd->scan_map[code] = key;
    }
}

void kbd_set_scan_map_entry(KeyboardMap* kbd, int code, int key) {
    if (kbd && kbd_valid_scan_code(code) && key >= 0 && key <= KEY_NUMBER_MAX)
        kbd->scan_map[code] = key;
}

bool kbd_set_scan_map_entry_script(KeyboardMap* kbd, int code, const char* key_name) {
    if (!key_name)
        return false;
    int key = 0;
    if (strcasecmp(key_name, "null") != 0) {
        key = pc_key_number(key_name);
        if (key < 0)
            return false;
    }
    kbd_set_scan_map_entry(kbd, code, key);
    return true;
}

void kbd_restore_scan_map_entry(KeyboardMap* kbd, int code) {
    if (kbd && kbd_valid_scan_code(code))
        kbd->scan_map[code] = kbd_get_scan_map_entry(code);
}

int kbd_get_scan_map_value(const KeyboardMap* kbd, int code) {
    if (!kbd || !kbd_valid_scan_code(code))
        return 0;
    return kbd->scan_map[code];
}

const char* kbd_locale_name(const KeyboardMap* kbd) { return kbd ? kbd->locale_name : ""; }

int kbd_scan_lookup(const KeyboardMap* kbd, int scan, int state, int caps) {
    if (!kbd || scan < 0 || scan > 255 || state < 0 || state > 7 || caps < 0 || caps > 1)
        return 0;
    return kbd->locale_table[caps * 2048 + state * 256 + scan];
}

bool kbd_scan_translate(const KeyboardMap* kbd, int scan, int state, int caps, int* ch,
                        bool* dead) {
    const int entry = kbd_scan_lookup(kbd, scan, state, caps);
    if (ch)
        *ch = entry < 0 ? -entry : entry;
    if (dead)
        *dead = entry < 0;
    return entry != 0;
}

void kbd_apply_lock_key_style(int* state, int* caps) {
    if (!state || !caps || *caps != 1)
        return;
    const int style = get_term_mode(TM_LOCK_KEY_STYLE);
    if (style == 1) {
        if (*state & SHIFT_STATE_SHIFT)
            *caps = 0;
    } else if (style == 2) {
        *caps = 0;
        *state |= SHIFT_STATE_SHIFT;
    }
}

bool kbd_scan_translate_key(const KeyboardMap* kbd, int scan, int state, int caps, int* ch,
                            bool* dead) {
    kbd_apply_lock_key_style(&state, &caps);
    return kbd_scan_translate(kbd, scan, state, caps, ch, dead);
}

// ---- Modifier and lock state.

void kb_set_modifier_state(KeyboardMap* kbd, int bits) {
    if (kbd)
        kbd->modifiers = bits;
}

bool kb_is_modifier_down(const KeyboardMap* kbd, int which) {
    if (!kbd)
        return false;
    const int m = kbd->modifiers;
    switch (which) {
        case KB_SHIFT:
            return (m & KB_MOD_SHIFT) != 0;
        case KB_CTRL:
            return (m & (KB_MOD_CTRL | KB_MOD_CTRL_ALT)) != 0;
        case KB_ALT:
            if (m & (KB_MOD_ALT | KB_MOD_CTRL_ALT))
                return true;
            return kbd->numlock_held &&
                   kbd->current_table[key_table_row(PC_KEY_NUMLOCK, 0)] == TK_PSEUDO_ALT;
        default:
            return false;
    }
}

bool kb_is_lock_on(const KeyboardMap* kbd, int key) {
    if (!kbd)
        return false;
    switch (key) {
        case PC_KEY_SCROLL:
            return (kbd->modifiers & KB_LOCK_SCROLL) != 0;
        case PC_KEY_CAPSLOCK:
            return (kbd->modifiers & KB_LOCK_CAPS) != 0;
        case PC_KEY_NUMLOCK:
            return (kbd->modifiers & KB_LOCK_NUM) != 0;
        default:
            return false;
    }
}

bool kb_lock_state(const KeyboardMap* kbd, int key) { return kb_is_lock_on(kbd, key); }

void kb_sync_lock_mode(KeyboardMap* kbd, int key) {
    if (!kbd)
        return;
    const int on = kb_is_lock_on(kbd, key) ? 1 : 0;
    switch (key) {
        case PC_KEY_CAPSLOCK:
            set_term_mode_value(TM_CAPS_LOCK, on);
            break;
        case PC_KEY_NUMLOCK:
            set_term_mode_value(TM_NUM_LOCK, on);
            break;
        case PC_KEY_SCROLL:
            set_term_mode_value(TM_SCROLL_LOCK, on);
            break;
        default:
            break;
    }
}

void kb_set_numlock_held(KeyboardMap* kbd, bool held) {
    if (kbd)
        kbd->numlock_held = held;
}

bool kb_is_numlock_held(const KeyboardMap* kbd) { return kbd && kbd->numlock_held; }

int kbd_national_char(int ch, int kind) {
    if (is_ibm_class(get_term_mode(TM_EMULATION_CLASS)))
        return ch;
    if ((!is_term_mode_on(TM_EIGHT_BIT_DATA) || is_term_mode_on(TM_NRC_LOOKUP)) &&
        get_setup_value(SK_NRC_SET) == NRC_GREEK && ch >= 'a' && ch <= 'z')
        ch = static_cast<unsigned char>(kGreekRemap[ch - 'a']);
    return convert_code(convert_object(), ch, kind, kKindHost);
}
