/*
 * Turns key presses, releases and character events into codes for the emulation class in use. A
 * press passes the repeat and modifier checks, then kbd_process_key tries compose, the keypad
 * rules and the key table, and hands the code to local_function. What the local function table
 * does not take goes on through kbd_dispatch_tail to kbd_dispatch_key, which picks the handler by
 * class. A printable key may only set char_pending and leave its character to a later character
 * event, so the key event has to arrive before the character. Compose and modifier state lives in
 * the KeyboardMap between events.
 */
#include "display/key_processing.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "display/local_functions.h"
#include "display/vt_keys.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/install_dir.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/window_bridge.h"

namespace {

// A key bound to a script file names one file. A run line splits at blanks, so a name with
// blanks that names a file goes to the runner as one quoted word.
std::string script_file_run_text(const char* name) {
    const std::string text = name;
    // A name with a quote in it is left alone: another pair around it would close at the inner
    // quote.
    if (!std::strpbrk(name, " \t") || std::strchr(name, '"'))
        return text;
    // The name is tried as given and then behind the install directory, which is joined without a
    // separator. If neither exists, the blanks are taken to part a file name from its arguments,
    // and the text stays unquoted.
    if (!file_exists(name) && !file_exists((std::string(getInstallDir()) + text).c_str()))
        return text;
    return "\"" + text + "\"";
}

constexpr Term_Mode_Type TM_KEYBOARD_AUTO_REPEAT = 45;
constexpr Term_Mode_Type TM_ARROWS_AUTO_REPEAT = 47;
constexpr Term_Mode_Type TM_AID_AUTO_REPEAT = 48;
constexpr Term_Mode_Type TM_KEY_CLICK = 49;
constexpr Term_Mode_Type TM_APPLICATION_KEYPAD = 56;
constexpr Term_Mode_Type TM_DECIMAL_SENDS_COMMA = 265;
constexpr Term_Mode_Type TM_WYSE_INTERNATIONAL = 336;
constexpr int SK_KEYPAD_USE_NUMLOCK = 9;

constexpr int STANDARD_EDITION = 1;
constexpr int HEBREW_EDITION = 0;
constexpr int MENU_COMMAND_CONNECT = CMD_CONNECT_DIALOG;
constexpr int SESSION_SLOT_KEYS = 10;  // Shift+Ctrl+a .. Shift+Ctrl+j
constexpr int HP_CLASS = 16;
constexpr int IBM_3270_CLASS = 10;
constexpr int STATUS_FIELD_SHIFT = 18;
constexpr int SCRIPT_FILE_RUN_MODE = 3;

// One pair of typed characters and what it composes to: 39 and 101, an apostrophe and e, give 233,
// e with an acute accent. The result is no host byte yet; kbd_compose_char converts it before
// sending.
struct ComposeEntry {
    int first;
    int second;
    int result;  // an internal code (Latin-1 below 256)
};

// Every pair that composes, as typed character codes; a pair also matches reversed.
constexpr ComposeEntry kComposeTable[] = {
    {32, 34, 34}, {43, 43, 35}, {47, 83, 36}, {47, 115, 36}, {83, 124, 36}, {115, 124, 36},
    {32, 39, 39}, {65, 65, 64}, {65, 97, 64}, {97, 97, 64}, {40, 40, 91}, {47, 47, 92},
    {47, 60, 92}, {41, 41, 93}, {32, 94, 94}, {32, 96, 96}, {40, 45, 123}, {47, 94, 124},
    {41, 45, 125}, {32, 126, 126}, {32, 32, 160}, {33, 33, 161}, {47, 67, 162}, {47, 99, 162},
    {67, 124, 162}, {99, 124, 162}, {45, 76, 163}, {45, 108, 163}, {61, 76, 163}, {61, 108, 163},
    {48, 88, 164}, {48, 120, 164}, {79, 88, 164}, {79, 120, 164}, {88, 111, 164}, {111, 120, 164},
    {45, 89, 165}, {45, 121, 165}, {61, 89, 165}, {61, 121, 165}, {33, 94, 166}, {124, 124, 166},
    {33, 83, 167}, {33, 115, 167}, {48, 83, 167}, {48, 115, 167}, {79, 83, 167}, {79, 115, 167},
    {83, 111, 167}, {111, 115, 167}, {34, 34, 168}, {168, 32, 168}, {168, 34, 168}, {48, 67, 169},
    {48, 99, 169}, {67, 79, 169}, {67, 111, 169}, {79, 99, 169}, {99, 111, 169}, {65, 95, 170},
    {95, 97, 170}, {60, 60, 171}, {44, 45, 172}, {45, 46, 172}, {45, 45, 173}, {79, 82, 174},
    {79, 114, 174}, {82, 111, 174}, {111, 114, 174}, {45, 94, 175}, {94, 95, 175}, {32, 42, 176},
    {48, 94, 176}, {43, 45, 177}, {50, 94, 178}, {51, 94, 179}, {39, 39, 180}, {47, 85, 181},
    {47, 117, 181}, {33, 80, 182}, {33, 112, 182}, {46, 94, 183}, {44, 44, 184}, {96, 96, 184},
    {49, 94, 185}, {79, 95, 186}, {95, 111, 186}, {62, 62, 187}, {49, 52, 188}, {49, 50, 189},
    {51, 52, 190}, {63, 63, 191}, {65, 96, 192}, {39, 65, 193}, {65, 94, 194}, {65, 126, 195},
    {34, 65, 196}, {168, 65, 196}, {42, 65, 197}, {176, 65, 197}, {65, 69, 198}, {44, 67, 199},
    {69, 96, 200}, {39, 69, 201}, {69, 94, 202}, {34, 69, 203}, {168, 69, 203}, {73, 96, 204},
    {39, 73, 205}, {73, 94, 206}, {34, 73, 207}, {168, 73, 207}, {45, 68, 208}, {78, 126, 209},
    {79, 96, 210}, {39, 79, 211}, {79, 94, 212}, {79, 126, 213}, {34, 79, 214}, {168, 79, 214},
    {88, 88, 215}, {88, 120, 215}, {120, 120, 215}, {47, 79, 216}, {85, 96, 217}, {39, 85, 218},
    {85, 94, 219}, {34, 85, 220}, {168, 85, 220}, {39, 89, 221}, {72, 84, 222}, {83, 83, 223},
    {83, 115, 223}, {115, 115, 223}, {96, 97, 224}, {39, 97, 225}, {94, 97, 226}, {97, 126, 227},
    {34, 97, 228}, {168, 97, 228}, {42, 97, 229}, {176, 97, 229}, {97, 101, 230}, {44, 99, 231},
    {96, 101, 232}, {39, 101, 233}, {94, 101, 234}, {34, 101, 235}, {168, 101, 235},
    {96, 105, 236}, {39, 105, 237}, {94, 105, 238}, {34, 105, 239}, {168, 105, 239},
    {45, 100, 240}, {110, 126, 241}, {96, 111, 242}, {39, 111, 243}, {94, 111, 244},
    {111, 126, 245}, {34, 111, 246}, {168, 111, 246}, {45, 58, 247}, {47, 111, 248},
    {96, 117, 249}, {39, 117, 250}, {94, 117, 251}, {34, 117, 252}, {168, 117, 252},
    {39, 121, 253}, {104, 116, 254}, {34, 121, 255}, {168, 121, 255}, {58, 117, 287},
    {34, 89, 292}, {168, 89, 292}, {58, 105, 319}, {69, 79, 679}, {101, 111, 680}, {45, 67, 682},
    {45, 99, 682}, {61, 67, 682}, {61, 99, 682},
};

// The target is unsigned so that 0xF9 reaches the int code as 249 and not as a negative number.
struct HebrewKey {
    char latin;
    uint8_t hebrew;  // ISO 8859-8
};
// The Hebrew keyboard: every other code from 32 to 127 is left as it is.
constexpr HebrewKey kHebrewKeys[] = {
    {'\'', ','},  {',', 0xFA}, {'.', 0xF5}, {'/', '.'},  {';', 0xF3}, {'`', ';'},  {'a', 0xF9},
    {'b', 0xF0},  {'c', 0xE1}, {'d', 0xE2}, {'e', 0xF7}, {'f', 0xEB}, {'g', 0xF2}, {'h', 0xE9},
    {'i', 0xEF},  {'j', 0xE7}, {'k', 0xEC}, {'l', 0xEA}, {'m', 0xF6}, {'n', 0xEE}, {'o', 0xED},
    {'p', 0xF4},  {'q', '/'},  {'r', 0xF8}, {'s', 0xE3}, {'t', 0xE0}, {'u', 0xE5}, {'v', 0xE4},
    {'w', '\''},  {'x', 0xF1}, {'y', 0xE8}, {'z', 0xE6},
};

// Characters that keep their place on the Hebrew keyboard when Caps Lock is off.
constexpr char kHebrewKeepers[] = "\"',./:;<>?";

// The digit of a keypad key, or -1.
int keypad_digit(int key) {
    // Zero is a real digit, so other keys need -1, and callers have to test the sign and not the
    // truth of the result.
    switch (key) {
        case PC_KEY_NUMPAD0: return 0;
        case PC_KEY_NUMPAD1: return 1;
        case PC_KEY_NUMPAD2: return 2;
        case PC_KEY_NUMPAD3: return 3;
        case PC_KEY_NUMPAD4: return 4;
        case PC_KEY_NUMPAD5: return 5;
        case PC_KEY_NUMPAD6: return 6;
        case PC_KEY_NUMPAD7: return 7;
        case PC_KEY_NUMPAD8: return 8;
        case PC_KEY_NUMPAD9: return 9;
        default: return -1;
    }
}

// The navigation code of a keypad key when the keypad moves the cursor, or 0.
int keypad_navigation(int key) {
    // The 5 key has no direction and gives 0, which makes kbd_process_key fall back to the key
    // table for it.
    switch (key) {
        case PC_KEY_NUMPAD7: return TK_HOME;
        case PC_KEY_NUMPAD8: return TK_UP;
        case PC_KEY_NUMPAD9: return TK_PGUP;
        case PC_KEY_NUMPAD4: return TK_LEFT;
        case PC_KEY_NUMPAD6: return TK_RIGHT;
        case PC_KEY_NUMPAD1: return TK_END;
        case PC_KEY_NUMPAD2: return TK_DOWN;
        case PC_KEY_NUMPAD3: return TK_PGDN;
        case PC_KEY_NUMPAD0: return TK_INSERT;
        case PC_KEY_DECIMAL: return TK_DEL;
        default: return 0;
    }
}

// Set after a function key went to the handler; the next key runs the key hook first.
bool key_hook_flag = false;
// Keys sent with nobody at the screen that found the session without a host.
int keys_without_host = 0;

// Puts the variables above back to their start values; another static that outlives a key would
// have to be cleared here too.
void reset_key_processing_state() {
    key_hook_flag = false;
    keys_without_host = 0;
}
const ProcessStateReset reset_key_processing{&reset_key_processing_state};

int current_class() { return get_term_mode(TM_EMULATION_CLASS); }

void show_status(const char* text) { hook::status_set_message(text); }

// Matches the pair in the given order only. Zero can mean "not found" because no table entry has
// it as a result.
int compose_find(int first, int second) {
    for (const ComposeEntry& e : kComposeTable)
        if (e.first == first && e.second == second)
            return e.result;
    return 0;
}

}  // namespace

// ---- Entry points.

bool kb_repeat_allowed(const KeyboardMap*, int key, bool auto_repeat) {
    // A first press is let through in every mode. A repeat needs the keyboard-wide mode, or the
    // arrow mode and a key in the arrow range, which relies on the arrow keys having consecutive
    // numbers. The character entry points pass key 0, so only the keyboard-wide mode lets their
    // repeats through.
    return !auto_repeat || is_term_mode_on(TM_KEYBOARD_AUTO_REPEAT) ||
           (is_term_mode_on(TM_ARROWS_AUTO_REPEAT) && key >= PC_KEY_UP && key <= PC_KEY_RIGHT);
}

// Returns true when the key acted as a modifier only, so that kb_key_press does not process it as
// a key. The two modifier flags are cleared first, but *consumed is written only for a mapped Alt
// key, so the caller has to set it beforehand.
bool kb_handle_modifier_key(KeyboardMap* kbd, int key, bool* consumed, bool* ctrl_as_modifier,
                            bool* alt_as_modifier) {
    *ctrl_as_modifier = false;
    *alt_as_modifier = false;
    if (kbd_is_shift_key(key)) {
        // kb_key_release comes through here as well, so the status field and the Wyse label line
        // are redrawn both when Shift goes down and when it comes up.
        hook::sys_display_start_put_text();
        hook::status_refresh_field(STATUS_FIELD_SHIFT);
        if (is_wyse_family_class(current_class()))
            hook::wyse_show_label_line();
        hook::sys_display_end_put_text();
        return true;
    }
    if (kbd_is_ctrl_key(key)) {
        // With the repeat flag on, Ctrl is processed like an ordinary key as soon as it is
        // pressed. With it off, Ctrl is held back as a modifier, and its own mapping is used at
        // release if no other key was pressed meanwhile.
        const bool acts_as_key =
            key == PC_KEY_LCTRL ? kbd->repeat_left_ctrl : kbd->repeat_right_ctrl;
        *ctrl_as_modifier = !acts_as_key;
        return !acts_as_key;
    }
    if (kbd_is_alt_key(key)) {
        // The repeat flags count only for an Alt key that has a mapping; without one it is a plain
        // modifier whatever the flags say.
        if (kbd_key_is_mapped(kbd, key)) {
            *consumed = false;
            const bool acts_as_key =
                key == PC_KEY_LALT ? kbd->repeat_left_alt : kbd->repeat_right_alt;
            *alt_as_modifier = !acts_as_key;
            return !acts_as_key;
        }
        *alt_as_modifier = true;
        return true;
    }
    return false;
}

// The result is true only for a mapped Alt key. A null map, a blocked repeat or suspended input
// gives false and changes no state.
bool kb_key_press(KeyboardMap* kbd, int key, int from_char, int character, bool auto_repeat) {
    if (!kbd || !kb_repeat_allowed(kbd, key, auto_repeat) || kbd->input_suspended)
        return false;
    bool consumed = true;
    bool ctrl_mod = false;
    bool alt_mod = false;
    if (!kb_handle_modifier_key(kbd, key, &consumed, &ctrl_mod, &alt_mod))
        kbd_process_key(kbd, key, character, from_char, auto_repeat);
    // Every press rewrites these flags, so any other key clears them. After Ctrl and then C,
    // ctrl_alone is false when Ctrl comes up, and the mapping of Ctrl itself is not sent.
    kbd->shift_alone = kbd_is_shift_key(key);
    kbd->ctrl_alone = kbd_is_ctrl_key(key);
    kbd->alt_alone = kbd_is_alt_key(key);
    // A fresh Alt press opens numeric entry from the keypad. This has to follow kbd_process_key,
    // whose numeric step would cancel the mode at once, as Alt is no digit. Repeats are left out
    // because they would wipe digits already typed.
    if (kbd_is_alt_key(key) && !auto_repeat && !kb_is_modifier_down(kbd, KB_CTRL) &&
        !kb_is_modifier_down(kbd, KB_SHIFT)) {
        kbd_cancel_compose(kbd);
        kbd_end_compose(kbd);
        kbd->numeric_compose = true;
    }
    return !consumed;
}

bool kb_key_release(KeyboardMap* kbd, int key, int from_char, int character, bool auto_repeat) {
    if (!kbd || !kb_repeat_allowed(kbd, key, auto_repeat) || kbd->input_suspended)
        return false;
    bool consumed = true;
    bool ctrl_mod = false;
    bool alt_mod = false;
    // Called for its flags and the redraw; whether the key counts as a modifier is read from the
    // flags below.
    kb_handle_modifier_key(kbd, key, &consumed, &ctrl_mod, &alt_mod);
    const bool shift = kbd_is_shift_key(key);
    // A modifier pressed and released with nothing in between is processed now as a key of its
    // own.
    if ((shift && kbd->shift_alone) || (ctrl_mod && kbd->ctrl_alone) ||
        (alt_mod && kbd->alt_alone))
        kbd_process_key(kbd, key, character, from_char, auto_repeat);
    if (shift || ctrl_mod || alt_mod) {
        // Entries of one or two digits end here: Alt with 1 and 0 on the keypad sends 10 when Alt
        // comes up.
        if (kbd_is_alt_key(key) && kbd->alt_up_completes_compose)
            kbd_flush_compose_numeric(kbd);
        kbd->shift_alone = kbd->ctrl_alone = kbd->alt_alone = false;
    }
    return !consumed;
}

int kb_char_input(KeyboardMap* kbd, int character, bool auto_repeat) {
    if (kbd && kb_repeat_allowed(kbd, 0, auto_repeat))
        kbd_process_char(kbd, character);
    return 0;
}

bool kb_unicode_input(KeyboardMap* kbd, int unicode, bool auto_repeat) {
    // An event that is ignored also returns true; false is kept for a character that could not be
    // sent.
    if (!kbd || !kbd->char_pending || !kb_repeat_allowed(kbd, 0, auto_repeat))
        return true;
    kbd->char_pending = false;
    const Convert* cv = convert_object();
    // Zero stands for "no internal code", so values outside 1 to 0xFFFF skip the host byte and can
    // only go out as UTF-8.
    const internal_code code = unicode > 0 && unicode <= 0xFFFF ? unicode_to_internal(unicode) : 0;
    const int host = cv && code != 0 ? internal_to_host_byte(cv, code) : 0;
    // The byte is used only if it converts back to the same internal code and the same Unicode
    // value. Otherwise a near match in the host character set could be sent in place of the
    // character typed.
    if (host != 0 && host_byte_to_internal(cv, host) == code &&
        internal_to_unicode(code) == static_cast<unicode_value>(unicode)) {
        kbd_dispatch_key(host, kKindHost);
        return true;
    }
    // Values from 0xD800 to 0xDFFF are surrogate halves, which are not characters and have no
    // valid UTF-8 form.
    if (utf8_data_on() && unicode > 0x7F && unicode <= 0x10FFFF &&
        (unicode < 0xD800 || unicode > 0xDFFF)) {
        uint8_t bytes[4];
        int n = 0;
        // Each continuation byte carries six bits. U+20AC takes the three-byte branch: 0xE0 with 2
        // gives E2, the middle bits give 82, and the shared last line gives AC. Four bytes is the
        // longest form, which is the size of the buffer.
        if (unicode < 0x800) {
            bytes[n++] = static_cast<uint8_t>(0xC0 | (unicode >> 6));
        } else if (unicode < 0x10000) {
            bytes[n++] = static_cast<uint8_t>(0xE0 | (unicode >> 12));
            bytes[n++] = static_cast<uint8_t>(0x80 | ((unicode >> 6) & 0x3F));
        } else {
            bytes[n++] = static_cast<uint8_t>(0xF0 | (unicode >> 18));
            bytes[n++] = static_cast<uint8_t>(0x80 | ((unicode >> 12) & 0x3F));
            bytes[n++] = static_cast<uint8_t>(0x80 | ((unicode >> 6) & 0x3F));
        }
        bytes[n++] = static_cast<uint8_t>(0x80 | (unicode & 0x3F));
        // Already UTF-8: the send road's own encoding works on host bytes.
        term_send_raw(bytes, n);
        return true;
    }
    hook::sys_beep_unless_silent();
    return false;
}

void kbd_process_char(KeyboardMap* kbd, int character) {
    // Without the pending check, a key already handled from the table would be sent again by its
    // character event. The flag is not cleared here, so further characters from the same key pass
    // too, until kbd_process_key clears it at the next key.
    if (kbd && kbd->char_pending && character >= 0 && character <= 255)
        local_function(character);
}

void kbd_show_key_info(KeyboardMap* kbd, int toolkit_key, bool keypad, int, int character,
                       int unicode, int key) {
    if (!kbd)
        return;
    char text[200];
    // The three digits after "sca" are Shift, Ctrl and Alt, so sca=110 means Shift and Ctrl are
    // down. snprintf returns the length it wanted, not what it wrote, so each later step checks n
    // against the buffer size; if it did not, the remaining size could wrap to a huge value.
    int n = std::snprintf(text, sizeof text, "%skey=%08X sca=%d%d%d caps=%d ascii=%X",
                          keypad ? "n-" : "   ", static_cast<unsigned>(toolkit_key),
                          kb_is_modifier_down(kbd, KB_SHIFT) ? 1 : 0,
                          kb_is_modifier_down(kbd, KB_CTRL) ? 1 : 0,
                          kb_is_modifier_down(kbd, KB_ALT) ? 1 : 0,
                          kb_is_lock_on(kbd, PC_KEY_CAPSLOCK) ? 1 : 0,
                          static_cast<unsigned>(character & 0xFF));
    // A zero character is skipped because it would end the string and hide the fields after it.
    if (character != 0 && n > 0 && n < static_cast<int>(sizeof text))
        n += std::snprintf(text + n, sizeof text - n, "=%c", static_cast<char>(character));
    if (n > 0 && n < static_cast<int>(sizeof text))
        n += std::snprintf(text + n, sizeof text - n, " unicode=%X",
                           static_cast<unsigned>(unicode));
    const char* name = pc_key_name(key);
    if (name && n > 0 && n < static_cast<int>(sizeof text))
        std::snprintf(text + n, sizeof text - n, " pckey=%s", name);
    hook::status_set_message(text);
    hook::capture_key_data(text);
}

// ---- Key processing.

int kbd_get_shift_state(const KeyboardMap* kbd, int key) {
    // A modifier key does not count itself: pressing Ctrl while Shift is held gives
    // SHIFT_STATE_SHIFT alone. The mapping of a bare modifier is therefore found in the plain row.
    int state = 0;
    if (kb_is_modifier_down(kbd, KB_ALT) && !kbd_is_alt_key(key))
        state += SHIFT_STATE_ALT;
    if (kb_is_modifier_down(kbd, KB_CTRL) && !kbd_is_ctrl_key(key))
        state += SHIFT_STATE_CTRL;
    if (kb_is_modifier_down(kbd, KB_SHIFT) && !kbd_is_shift_key(key))
        state += SHIFT_STATE_SHIFT;
    return state;
}

bool kbd_key_is_mapped(const KeyboardMap* kbd, int key) {
    return key != 0 && kbd_get_key_code(kbd, kbd_get_shift_state(kbd, key), key) != 0;
}

int kbd_layout_family(int cls) {
    // The family decides what the keypad does in kbd_process_key: 0 always sends digits, 1 follows
    // Num Lock, and 2 follows the application keypad mode and a setup value. Classes 5, 16, 18 and
    // 22 are among those that end up in family 2.
    if (cls == 4)
        return 0;
    if ((cls >= 6 && cls <= 15) || cls == 17 || cls == 19 || cls == 20 || cls == 21)
        return 1;
    return 2;
}

bool kbd_is_aid_key(int code) {
    // Used to stop these keys from repeating while held. The range tests need TK_F1 to TK_F24 and
    // TK_PA1 to TK_PA3 to stay consecutive.
    return (code >= TK_F1 && code <= TK_F24) || code == TK_ENTER || code == TK_CLEAR_SCREEN ||
           code == TK_CLEAR_PARTITION || code == TK_SYSTEM_REQUEST || code == TK_SYSTEM_ATTN ||
           (code >= TK_PA1 && code <= TK_PA3) || code == TK_TEST;
}

int kbd_apply_caps_lock(int code, int cls) {
    if (get_edition_code() != HEBREW_EDITION)
        return code;
    // In Hebrew mode, 'a' becomes 0xF9 with Caps Lock off. With it on, 'a' first turns into 'A',
    // which the Hebrew table does not hold, so the Latin capital is sent.
    const bool hebrew = is_term_mode_on(TM_HEBREW);
    bool hebrew_step = hebrew;
    // The keepers apply only with Caps Lock off: a comma then stays a comma, while with Caps Lock
    // on it becomes 0xFA. The test for code > 0 matters because strchr would also find a zero at
    // the end of the string.
    if (is_term_mode_on(TM_CAPS_LOCK)) {
        if (code >= 'A' && code <= 'Z')
            code += 'a' - 'A';
        else if (code >= 'a' && code <= 'z')
            code -= 'a' - 'A';
    } else if (code > 0 && code < 128 && std::strchr(kHebrewKeepers, code)) {
        hebrew_step = false;
    }
    if (hebrew_step && code >= 32 && code <= 127) {
        for (const HebrewKey& h : kHebrewKeys)
            if (h.latin == code) {
                code = h.hebrew;
                // The loop compares the changed code, so it has to stop at the first hit: an
                // apostrophe becomes a comma, and the next entry would turn that into 0xFA.
                break;
            }
    }
    // Runs last so that it also catches letters which Caps Lock has just turned to lower case.
    if (cls == IBM_3270_CLASS && get_term_mode(TM_3270_NEW_CODE) == 0 && code >= 'a' &&
        code <= 'z')
        code -= 'a' - 'A';
    return code;
}

void kbd_process_key(KeyboardMap* kbd, int key, int character, int from_char, bool auto_repeat) {
    if (!kbd)
        return;
    // A character event belongs to the latest key only, so a wait left by an earlier key ends
    // here.
    kbd->char_pending = false;
    if (is_term_mode_on(TM_KEY_CLICK))
        hook::sys_beep_unless_silent();
    // Without a key number only the character is known. Masking to seven bits drops both control
    // ranges: 0x8A masks to 0x0A and is ignored.
    if (key == 0) {
        if ((character & 0x7F) >= 32 && get_edition_code() == STANDARD_EDITION)
            local_function(character);
        return;
    }
    // Numbers from outside the tables have no entry to look up.
    if (key < 0 || key > KEY_NUMBER_MAX)
        return;
    const int state = kbd_get_shift_state(kbd, key);
    // Numeric entry lasts only while Alt is held; digits not sent when Alt came up are dropped at
    // the next key.
    if (kbd->numeric_compose && !kb_is_modifier_down(kbd, KB_ALT))
        kbd_cancel_compose(kbd);
    // Both compose steps come before the key table, so a key they take is not also sent as itself.
    if (kbd_compose_char(kbd, key, state, character))
        return;
    if (kbd_compose_numeric(kbd, key))
        return;
    const bool numlock = kb_is_lock_on(kbd, PC_KEY_NUMLOCK);
    // Ctrl+Pause shares the table entry of Ctrl with PC_KEY_SCROLL. The state is kept, and the
    // lookups further down use the changed key.
    if (key == PC_KEY_PAUSE && state == SHIFT_STATE_CTRL)
        key = PC_KEY_SCROLL;
    const int cls = current_class();
    if (!is_term_mode_on(TM_WYSE_INTERNATIONAL) && is_term_mode_on(TM_APPLICATION_KEYPAD) &&
        is_wyse_family_class(cls)) {
        // A hit is sent at once and skips the key table and the local functions; zero means the
        // key goes on as usual.
        const int b = hook::wyse_key_code_lookup(kbd->keyboard_family, key, state);
        if (b != 0) {
            term_send_char(b);
            return;
        }
    }
    bool digits = false;
    bool navigation = false;
    bool numlock_key = false;
    switch (kbd_layout_family(cls)) {
        case 0:
            digits = true;
            break;
        case 1:
            digits = numlock;
            break;
        default: {
            const bool appkp = is_term_mode_on(TM_APPLICATION_KEYPAD);
            // With the setup value on, Num Lock chooses: on gives digits, off gives cursor
            // movement, or the table code if the application keypad is on. With it off, the keypad
            // gives digits unless the application keypad is on.
            numlock_key = is_setup_value_on(SK_KEYPAD_USE_NUMLOCK);
            if (numlock_key) {
                digits = numlock;
                navigation = !digits && !appkp;
            } else {
                digits = !appkp;
            }
            break;
        }
    }
    // Read before the keypad rules because they compare against it.
    int code = kbd->current_table[key_table_row(key, state)];
    // The keypad rules hold only without modifiers; with Shift, Ctrl or Alt the table code is
    // used.
    if (state == 0) {
        if (numlock_key && key == PC_KEY_NUMLOCK) {
            local_function(TK_NUMLOCK_KEY);
            return;
        }
        if (digits) {
            // Digit keys and the decimal key are replaced whatever the table holds. The operator
            // keys are replaced only while the table has the listed code, so a remapped one keeps
            // its mapping. If sent stays 0, the key goes on to the table code.
            const int d = keypad_digit(key);
            int sent = 0;
            if (d >= 0)
                sent = '0' + d;
            else if (key == PC_KEY_MULTIPLY && code == TK_MULTIPLY)
                sent = '*';
            else if (key == PC_KEY_SUBTRACT && code == TK_MINUS)
                sent = '-';
            else if (key == PC_KEY_ADD && code == TK_ADD)
                sent = '+';
            else if (key == PC_KEY_ADD && code == TK_COMMA)
                sent = ',';
            else if (key == PC_KEY_DECIMAL) {
                const bool hebrew = is_term_mode_on(TM_HEBREW);
                if (is_term_mode_on(TM_DECIMAL_SENDS_COMMA))
                    sent = hebrew ? TK_COMMA : ',';
                else
                    sent = hebrew ? TK_DECIMAL : '.';
            }
            if (sent != 0) {
                local_function(sent);
                return;
            }
        } else if (navigation) {
            const int nav = keypad_navigation(key);
            if (nav != 0) {
                local_function(nav);
                return;
            }
        }
    }
    // The character event that follows delivers the text, through kb_char_input or
    // kb_unicode_input; sending the table code here as well would double it.
    if ((from_char == 1 && character >= 32 && character <= 255) || code == TK_UNTRANSLATED) {
        kbd->char_pending = true;
        return;
    }
    // Holding Enter or a function key sends it once, even where other keys may repeat.
    if (auto_repeat && !is_term_mode_on(TM_AID_AUTO_REPEAT) && kbd_is_aid_key(code))
        return;
    // Codes above 255 are functions, not characters, so the letter mapping must not touch them.
    if (get_edition_code() == HEBREW_EDITION && state == 0 && code <= 255 &&
        (key == PC_KEY_GRAVE || (key >= 14 && key <= 51) || key == PC_KEY_LK_ESC))
        code = kbd_apply_caps_lock(code, cls);
    if (code == TK_SCRIPT_COMMAND || code == TK_SCRIPT_FILE) {
        // Uses the same row as the code, so the string always belongs to the binding that was
        // found. A binding without text does nothing.
        const char* text = kbd->current_strings[key_table_row(key, state)];
        if (!text || !*text)
            return;
        if (code == TK_SCRIPT_COMMAND)
            hook::script_run_command(text, nullptr, nullptr);
        else
            hook::script_run_file(script_file_run_text(text).c_str(), SCRIPT_FILE_RUN_MODE,
                                  nullptr, nullptr);
        return;
    }
    local_function(code);
}

// ---- Compose.

void kbd_start_compose(KeyboardMap* kbd) {
    if (!kbd)
        return;
    kbd->char_compose = true;
    if (kbd->compose_count > 0)
        show_status("");
    kbd->compose_count = 0;
    // Has to come before the message below, since dropping typed digits blanks the status line.
    kbd_cancel_compose(kbd);
    show_status("compose");
}

void kbd_end_compose(KeyboardMap* kbd) {
    if (!kbd)
        return;
    // The status line is blanked only if compose had something to show, so that an unrelated
    // message is not wiped.
    if (kbd->char_compose) {
        kbd->char_compose = false;
        show_status("");
    }
    if (kbd->compose_count > 0)
        show_status("");
    kbd->compose_count = 0;
}

void kbd_cancel_compose_numeric(KeyboardMap* kbd) {
    if (!kbd)
        return;
    // Drops the digits but leaves numeric_compose as it is; kbd_cancel_compose also ends the mode.
    if (kbd->numeric_count > 0) {
        kbd->numeric_count = 0;
        show_status("");
    }
    kbd->numeric_value = 0;
}

void kbd_cancel_compose(KeyboardMap* kbd) {
    if (!kbd)
        return;
    kbd_cancel_compose_numeric(kbd);
    kbd->numeric_compose = false;
}

int kbd_compose_lookup(int first, int second) {
    // Pairs may be typed in either order: e followed by an apostrophe is found by the reversed
    // search as 39 and 101, giving 233.
    const int reversed = compose_find(second, first);
    return reversed != 0 ? reversed : compose_find(first, second);
}

bool kbd_compose_char(KeyboardMap* kbd, int key, int state, int character) {
    if (!kbd)
        return false;
    if (kbd->char_compose) {
        // Ctrl or Alt alone is swallowed and does not count as one of the two characters. Ctrl or
        // Alt held with another key abandons compose, and that key is then processed normally.
        if (kbd_is_alt_key(key) || kbd_is_ctrl_key(key))
            return true;
        if (state & (SHIFT_STATE_CTRL | SHIFT_STATE_ALT)) {
            kbd->char_compose = false;
            return false;
        }
    }
    // Caps Lock keeps its usual effect and leaves compose running, so the case can be changed
    // between the two characters.
    if (!kbd->char_compose || key == PC_KEY_CAPSLOCK)
        return false;
    if (kbd->compose_count < 1) {
        kbd->compose_chars[0] = character;
        kbd->compose_count = 1;
        char text[64];
        std::snprintf(text, sizeof text, "compose: character = %c", static_cast<char>(character));
        show_status(text);
        return true;
    }
    kbd->compose_chars[1] = character;
    const int first = kbd->compose_chars[0];
    // The mode ends before the lookup, so an unknown pair is swallowed whole and the next key is
    // an ordinary one.
    kbd_end_compose(kbd);
    const int result = kbd_compose_lookup(first, character);
    if (result != 0) {
        // A result with no byte in the host character set gives 0, and nothing is sent.
        const int byte = internal_to_host_byte(convert_object(), static_cast<internal_code>(result));
        if (byte != 0)
            kbd_dispatch_key(byte, kKindHost);
    }
    return true;
}

bool kbd_compose_numeric(KeyboardMap* kbd, int key) {
    if (!kbd || !kbd->numeric_compose)
        return false;
    const int digit = keypad_digit(key);
    // Any key that is not a keypad digit ends numeric entry and is then processed as usual.
    if (digit < 0) {
        kbd_cancel_compose(kbd);
        return false;
    }
    // The entry is complete when the count reaches three. 1, 6, 0 builds 1, 16, 160 and sends 160;
    // with 6, 5 the count starts at two, so 65 goes out after the second digit.
    kbd->numeric_value = kbd->numeric_value * 10 + digit;
    // A first digit from 3 to 9 cannot start a three-digit byte value: it counts as two.
    if (kbd->numeric_count == 0 && digit > 2)
        kbd->numeric_count = 1;
    ++kbd->numeric_count;
    if (kbd->numeric_count > 2) {
        // Copied first because cancelling sets the value to zero. A total such as 299 does not fit
        // in a byte and is dropped.
        const int value = kbd->numeric_value;
        kbd_cancel_compose(kbd);
        if (value < 256)
            kbd_dispatch_key(value, kKindHost);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "compose: numeric value = %d", kbd->numeric_value);
        show_status(text);
    }
    return true;
}

void kbd_flush_compose_numeric(KeyboardMap* kbd) {
    if (!kbd)
        return;
    // Sends what has been typed so far if there is at least one digit; either way numeric entry is
    // over afterwards.
    if (kbd->numeric_value < 256 && kbd->numeric_count > 0) {
        const int value = kbd->numeric_value;
        kbd_cancel_compose(kbd);
        kbd_dispatch_key(value, kKindHost);
        return;
    }
    kbd_cancel_compose(kbd);
}

void kbd_set_key_action_flag(int key, bool on) {
    KeyboardMap* kbd = get_keyboard();
    if (!kbd)
        return;
    // Only the two Ctrl and two Alt keys have such a flag; other key numbers change nothing.
    switch (key) {
        case PC_KEY_LCTRL: kbd->repeat_left_ctrl = on; break;
        case PC_KEY_RCTRL: kbd->repeat_right_ctrl = on; break;
        case PC_KEY_LALT: kbd->repeat_left_alt = on; break;
        case PC_KEY_RALT: kbd->repeat_right_alt = on; break;
        default: break;
    }
}

void kbd_set_use_alt_key_up(bool on) {
    // With this off, releasing Alt sends nothing, and an unfinished number is discarded.
    if (KeyboardMap* kbd = get_keyboard())
        kbd->alt_up_completes_compose = on;
}

// ---- Local functions and dispatch.

void local_function(int code) {
    // Codes are kept as signed 16-bit values: higher bits are cut off, and 0x8001 becomes -32767.
    // kbd_dispatch_key does the same because the compose and Unicode paths call it directly.
    code = static_cast<int16_t>(code);
    hook::sys_display_start_put_text();
    // The table of local functions gets the first chance, and only a code it turns down goes on
    // towards the host. Both run inside one display bracket.
    if (!local_function_table(code))
        kbd_dispatch_tail(code);
    hook::sys_display_end_put_text();
}

void kbd_dispatch_tail(int code) {
    const int base = code & TK_BASE_MASK;
    // The range covers Shift+Ctrl without Alt. The letter gives the slot, so 'c' is slot 2, and
    // the key is used up even if that slot has no running process.
    if (code >= TK_MOD_SHIFT_CTRL && code < TK_MOD_ALT) {
        if (base >= 'a' && base < 'a' + SESSION_SLOT_KEYS) {
            const int pid = hook::shm_get_slot_pid(base - 'a');
            // Signal 0 only probes: no signal reaches a process that reused the id.
            if (pid > 0 && kill(pid, 0) == 0)
                hook::switch_to_session_pid(pid);
            return;
        }
    }
    Session* session = get_current_session();
    // With nobody at the screen a key starts no connection: its failure, a certificate or a
    // login question would open a box that waits for a person, and every other client with it.
    const bool unattended = window_unattended();
    // A nonzero result means the reconnect step has taken the key, so it goes no further.
    if (!unattended && hook::session_auto_reconnect(session, code) != 0)
        return;
    // A key below 512 typed without a host is not kept: it opens the connect command or,
    // unattended, only adds to the count. Codes from 512 up skip this check.
    if (is_term_mode_on(TM_TERMINAL_ONLINE) && code < 512 && base != 0 &&
        !hook::is_session_connected(session)) {
        if (unattended)
            ++keys_without_host;
        else
            hook::main_window_command(nullptr, MENU_COMMAND_CONNECT);
        return;
    }
    // A locked keyboard drops the key here, except for soft reset in the HP class.
    if (!is_term_mode_on(TM_KEYBOARD_LOCKED) ||
        (current_class() == HP_CLASS && base == TK_SOFT_RESET)) {
        // Zero is an unmapped key and TK_SWALLOW one that is meant to do nothing, so neither
        // reaches a handler.
        if (code != 0 && code != TK_SWALLOW)
            kbd_dispatch_key(code, kKindPc2);
    }
}

int kbd_keys_without_host() { return keys_without_host; }

void kbd_dispatch_key(int code, int kind) {
    code = static_cast<int16_t>(code);
    if (hook::is_capture_keys_on())
        hook::capture_key(code, kind);
    const int cls = current_class();
    if (!is_ibm_class(cls)) {
        // The flag still describes the previous key at this point: the hook runs for that one, and
        // only then is the flag set from the current code. IBM classes leave it untouched.
        if (key_hook_flag) {
            hook::noop_key_hook();
            key_hook_flag = false;
        }
        key_hook_flag = code >= TK_HOLD;
    }
    hook::record_key(code);
    // The flag is on while the handler runs, and its former value is put back at the end, so a
    // nested dispatch does not switch it off for the outer one. Each case therefore has to leave
    // by break and not by return.
    const int batch = exchange_batch_flag(1);
    // A class without a case sends nothing, though the key has already been captured and recorded.
    switch (cls) {
        case 0: case 1: case 2: case 3: case 22:
            kbd_key_vt(code, kind);
            break;
        case 4: case 5:
            hook::dg_key(code, kind);
            break;
        case 6: case 13: case 17: case 21:
            kbd_key_class6(code, kind);
            break;
        case 7:
            hook::ansi_key(code, kind);
            break;
        case 8:
            kbd_key_class8(code, kind);
            break;
        case 9: case 12: case 19: case 20:
            hook::wyse_key(code, kind);
            break;
        case 10: case 11:
            hook::ibm_key(code, kind, 0);
            break;
        case 14:
            kbd_key_class14(code, kind);
            break;
        case 15:
            hook::tandem_key(code, kind);
            break;
        case 16:
            hook::hp_key(code, kind);
            break;
        case 18:
            hook::ibm3151_key(code, kind);
            break;
        default:
            break;
    }
    exchange_batch_flag(batch);
}
