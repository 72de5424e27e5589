/*
 * Turns the words of script commands about keys, mouse buttons, function and pad buttons and
 * pasting into requests for the terminal, sent through script_request and script_request_val; only
 * the scan-code command edits the keyboard map directly. Key names pass through shared lookups
 * that strip prefixes such as "shift+" and add them back to the key code as high bits, so one
 * integer carries both. A handler checks its word count before it reads the words, reports bad
 * input through usage_error or unknown_key, and otherwise leaves an empty or numeric result.
 * Nothing is remembered here between calls.
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/dispatcher.h"
#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/terminal_commands.h"
#include "msl/terminal_params.h"

namespace {

// Modifier bits lie above the plain key codes, and MOD_MASK is the three of them together: 0x200 |
// 0x400 | 0x800 = 0xE00. Splitting a combined code again with the mask works only while the plain
// code stays below 0x200.
constexpr int MOD_SHIFT = 0x200;
constexpr int MOD_CTRL = 0x400;
constexpr int MOD_ALT = 0x800;
constexpr int MOD_MASK = 0xE00;


// Mouse actions of the button requests.
constexpr int PC_KEY_LEFT_ARROW = 98;

// These values travel as the last argument of REQ_BUTTON_ACTION, next to the button number.
constexpr intptr_t MOUSE_DEFAULT = 0x20010000;
constexpr intptr_t MOUSE_SEND_WORD = 0x20020000;
constexpr intptr_t MOUSE_SEND_CURSOR = 0x20030000;
constexpr intptr_t MOUSE_LEFT_ACTION = 0x20040000;
constexpr intptr_t MOUSE_LEFT_CLICK = 0x20050000;
constexpr intptr_t MOUSE_LEFT_DBL_CLICK = 0x20060000;

// Requests that this platform does not serve.
enum : uint32_t {
    REQ_BUTTON_ACTION = 3855,
    REQ_BUTTON_SEND = 3856,
    REQ_BUTTON_RUN = 3857,
    REQ_BUTTON_DO = 3858,
    // The four codes of this group, and those of the pad group below, must stay consecutive and in
    // this order: manage_buttons gets only the clean code and adds 1, 2 and 3 for hold, restore
    // and show.
    REQ_FUNC_CLEAN = 3872,
    REQ_FUNC_HOLD = 3873,
    REQ_FUNC_RESTORE = 3874,
    REQ_FUNC_SHOW = 3875,
    REQ_PAD_CLEAN = 3879,
    REQ_PAD_HOLD = 3880,
    REQ_PAD_RESTORE = 3881,
    REQ_PAD_SHOW = 3882,
    REQ_WAIT_ON_PASTE = 4028,
};

constexpr const char* KEY_USAGE =
    "[shift+][ctrl+][alt+]pckey [ run \"script\" | do \"command\" | send \"vtkey\" | default | "
    "null ]";
constexpr const char* KEYCODE_USAGE =
    "[reset | print | [9-255 [pckey | default | null] [modifier # modifier-key]";
constexpr const char* BUTTON_USAGE =
    "[shift+][ctrl+][alt+][ right | left ] [ run \"script\" | do \"command\" | send \"vtkey\" | "
    "send word | send cursor | default ]";
constexpr const char* FUNC_USAGE = "function# description {commands}";
constexpr const char* PAD_USAGE = "row col description {commands}";

// Splits the modifier prefixes off a key name. -1 when a prefix is not one of the modifier words
// (in any case) or what is left is "/" followed by more.
int parse_key_modifiers(const char* name, std::string* rest) {
    int bits = 0;
    const char* p = name;
    // Each round consumes one word up to its "+", so "shift+ctrl+f1" gives 0x200 | 0x400 = 0x600
    // and leaves "f1". A repeated modifier changes nothing. An empty word before a "+" matches no
    // modifier, so "+" alone and "shift++" are refused; on refusal rest keeps its old value.
    for (const char* plus; (plus = std::strchr(p, '+')) != nullptr; p = plus + 1) {
        const std::string word(p, plus);
        if (strcasecmp(word.c_str(), "shift") == 0)
            bits |= MOD_SHIFT;
        else if (strcasecmp(word.c_str(), "ctrl") == 0)
            bits |= MOD_CTRL;
        else if (strcasecmp(word.c_str(), "alt") == 0 || strcasecmp(word.c_str(), "altgr") == 0)
            bits |= MOD_ALT;
        else
            return -1;
    }
    if (p[0] == '/' && p[1])
        return -1;
    *rest = p;
    return bits;
}

// The lookup may have left text in the result, and result_append adds to what is there, so the
// reset has to come first.
int unknown_key(ScriptInterp* interp, const char* name) {
    result_reset(interp);
    result_append(interp, "unknown key name \"", name, "\"", nullptr);
    return SCRIPT_ERROR;
}

// Reads leading digits and ignores what follows: "12abc" gives 12, and a word without digits gives
// 0. Callers that count from 1 therefore reject non-numbers with their ordinary range check.
int number_of(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

void set_number_result(ScriptInterp* interp, intptr_t n) {
    // The string is a temporary that dies at the end of this statement, hence RESULT_VOLATILE and
    // not RESULT_STATIC.
    result_set(interp, std::to_string(n).c_str(), RESULT_VOLATILE);
}

// Both limits are inclusive and count bytes, without the terminating zero.
bool fits(const char* description, const char* commands) {
    return std::strlen(description) <= FUNC_DESCRIPTION_MAX &&
           std::strlen(commands) <= FUNC_COMMANDS_MAX;
}

// The "clean", "hold", "restore" and "show"/"hide" words shared by "func" and "pad".
// Answers -1 when the words are none of them.
int manage_buttons(ScriptInterp* interp, int argc, char** argv, uint32_t clean) {
    // With REQ_FUNC_CLEAN, 3872, this gives 3873, 3874 and 3875.
    const uint32_t hold = clean + 1, restore = clean + 2, show = clean + 3;
    const char* word = argv[1];
    if (argc == 2 && std::strcmp(word, "clean") == 0) {
        script_request(interp, clean, 0, 0);
        return SCRIPT_OK;
    }
    if (argc == 2 && std::strcmp(word, "hold") == 0) {
        set_number_result(interp, script_request(interp, hold, 0, 0));
        return SCRIPT_OK;
    }
    if (std::strcmp(word, "restore") == 0 && (argc == 2 || argc == 3)) {
        // Without a number the request carries -1. A 0 is refused, which also catches a word that
        // is no number, and the caller then shows its usage text.
        const int n = argc == 3 ? number_of(argv[2]) : -1;
        if (n == 0)
            return -1;
        set_number_result(interp, script_request(interp, restore, n, 0));
        return SCRIPT_OK;
    }
    if (argc == 2 && (std::strcmp(word, "show") == 0 || std::strcmp(word, "hide") == 0)) {
        script_request(interp, show, word[0] == 's' ? 1 : 0, 0);
        return SCRIPT_OK;
    }
    return -1;
}

}  // namespace

// Answers 0 for a bad prefix as well as for an unknown key, so callers need a single test. With
// code 98 for the key, a "shift+" prefix gives 98 + 512 = 610.
int lookup_pc_key_with_modifiers(ScriptInterp* interp, const char* name) {
    std::string rest;
    const int bits = parse_key_modifiers(name, &rest);
    if (bits < 0)
        return 0;
    const int key = lookup_pc_key_name(interp, rest.c_str());
    return key > 0 ? key + bits : 0;
}

int lookup_pc_key(ScriptInterp* interp, const char* name) {
    const int key = lookup_pc_key_name(interp, name);
    return key > 0 ? key : 0;
}

// Failure is -1 here, not 0 as in the PC key lookups, so callers must test for a negative code.
int lookup_host_key(ScriptInterp* interp, const char* name) {
    std::string rest = name;
    int bits = 0;
    // "+" and "/" alone are characters, not prefixes.
    if (std::strlen(name) > 1) {
        bits = parse_key_modifiers(name, &rest);
        if (bits < 0)
            return -1;
    }
    // The name table goes first; a single character it does not know stands for its own code. If
    // "a" is not in the table, "ctrl+a" becomes 97 + 1024 = 1121. The cast to unsigned char keeps
    // characters above 127 from turning negative and looking like a failure.
    int code = lookup_host_key_name(interp, rest.c_str());
    if (code < 0 && rest.size() == 1)
        code = static_cast<unsigned char>(rest[0]);
    return code < 0 ? -1 : code + bits;
}

int Msl_KeyCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3 || argc > 4)
        return usage_error(interp, argv[0], KEY_USAGE);
    // The key is resolved before the action word is looked at, so a bad key name is reported even
    // when the action is wrong too.
    const int key = lookup_pc_key_with_modifiers(interp, argv[1]);
    if (!key)
        return unknown_key(interp, argv[1]);
    const char* action = argv[2];
    if (argc == 3) {
        if (std::strcmp(action, "default") == 0)
            script_request(interp, SM_RESET_KEY, key, 0);
        else if (std::strcmp(action, "null") == 0)
            script_request(interp, SM_MAP_KEY_440, key, 0);
        else
            return usage_error(interp, argv[0], KEY_USAGE);
    } else if (std::strcmp(action, "run") == 0) {
        script_request_val(interp, SM_MAP_KEY_SCRIPT_FILE, key, argv[3]);
    } else if (std::strcmp(action, "do") == 0) {
        script_request_val(interp, SM_MAP_KEY_SCRIPT_COMMAND, key, argv[3]);
    } else if (std::strcmp(action, "send") == 0) {
        const int code = lookup_host_key(interp, argv[3]);
        if (code < 0)
            return unknown_key(interp, argv[3]);
        script_request(interp, SM_MAP_KEY, key, code);
    } else {
        return usage_error(interp, argv[0], KEY_USAGE);
    }
    // Clears whatever the lookups or the request left behind, so success answers an empty result.
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_KeycodeCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    KeyboardMap* kbd = get_keyboard();
    if (argc == 2 && (strcasecmp(argv[1], "reset") == 0 || strcasecmp(argv[1], "print") == 0)) {
        kbd_read_locale_file(kbd);
        result_reset(interp);
        return SCRIPT_OK;
    }
    if (argc != 3)
        return usage_error(interp, argv[0], KEYCODE_USAGE);
    const int code = number_of(argv[1]);
    if (strcasecmp(argv[2], "default") == 0) {
        if (kbd)
            kbd_restore_scan_map_entry(kbd, code);
    } else if (strcasecmp(argv[2], "null") == 0) {
        if (kbd && kbd_valid_scan_code(code))
            kbd_set_scan_map_entry(kbd, code, 0);
    } else {
        // No modifier prefixes are split off here, because a scan code maps to a plain key. The
        // name is checked before the keyboard and the scan code, so an unknown key is an error
        // even when there is no map to change. A scan code that is not valid changes nothing and
        // still answers SCRIPT_OK.
        const int key = lookup_pc_key(interp, argv[2]);
        if (!key)
            return unknown_key(interp, argv[2]);
        if (kbd && kbd_valid_scan_code(code))
            kbd_set_scan_map_entry(kbd, code, key);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_ButtonCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3 || argc > 4)
        return usage_error(interp, argv[0], BUTTON_USAGE);
    const int key = lookup_pc_key_with_modifiers(interp, argv[1]);
    const int base = key & ~MOD_MASK;
    if (base != PC_KEY_LEFT_ARROW && base != PC_KEY_RIGHT)
        return usage_error(interp, argv[0], BUTTON_USAGE);
    // Bit 0 tells right from left and the modifier bits are kept: shift with left, 610, splits
    // into base 98 and button 0x200, while ctrl with right gives 0x401. The "left-..." actions
    // below compare with exactly 1, so they are accepted only for the right button without
    // modifiers.
    const int button = (base == PC_KEY_RIGHT ? 1 : 0) + (key & MOD_MASK);
    const char* action = argv[2];
    if (argc == 3) {
        intptr_t mouse = 0;
        if (std::strcmp(action, "default") == 0)
            mouse = MOUSE_DEFAULT;
        else if (button == 1 && std::strcmp(action, "left-action") == 0)
            mouse = MOUSE_LEFT_ACTION;
        else if (button == 1 && std::strcmp(action, "left-click") == 0)
            mouse = MOUSE_LEFT_CLICK;
        else if (button == 1 && std::strcmp(action, "left-dbl-click") == 0)
            mouse = MOUSE_LEFT_DBL_CLICK;
        else
            return usage_error(interp, argv[0], BUTTON_USAGE);
        script_request(interp, REQ_BUTTON_ACTION, button, mouse);
    } else if (std::strcmp(action, "send") == 0 && std::strcmp(argv[3], "word") == 0) {
        script_request(interp, REQ_BUTTON_ACTION, button, MOUSE_SEND_WORD);
    } else if (std::strcmp(action, "send") == 0 && std::strcmp(argv[3], "cursor") == 0) {
        script_request(interp, REQ_BUTTON_ACTION, button, MOUSE_SEND_CURSOR);
    } else if (std::strcmp(action, "send") == 0) {
        // "word" and "cursor" have to be tested before this branch, or they would be looked up as
        // host key names.
        const int code = lookup_host_key(interp, argv[3]);
        if (code < 0)
            return unknown_key(interp, argv[3]);
        script_request(interp, REQ_BUTTON_SEND, button, code);
    } else if (std::strcmp(action, "run") == 0) {
        script_request_val(interp, REQ_BUTTON_RUN, button, argv[3]);
    } else if (std::strcmp(action, "do") == 0) {
        script_request_val(interp, REQ_BUTTON_DO, button, argv[3]);
    } else {
        return usage_error(interp, argv[0], BUTTON_USAGE);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_FuncCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    // Reset at the start and not at the end as in the key command, because manage_buttons may
    // store a number that a later reset would wipe out.
    result_reset(interp);
    if (argc == 4) {
        const int n = number_of(argv[1]);
        if (n < 1 || n > FUNCTION_BUTTON_COUNT || !fits(argv[2], argv[3]))
            return usage_error(interp, argv[0], FUNC_USAGE);
        // The request sits on the stack and points into argv, so it is valid only while the call
        // below runs.
        FunctionButtonRequest request{FUNCTION_BUTTON_OP_SET, n, 0, 0, n, argv[2], argv[3]};
        script_request_val(interp, SM_FUNCTION_BUTTON, 0, &request);
        return SCRIPT_OK;
    }
    if (argc >= 2) {
        const int code = manage_buttons(interp, argc, argv, REQ_FUNC_CLEAN);
        if (code >= 0)
            return code;
    }
    return usage_error(interp, argv[0], FUNC_USAGE);
}

int Msl_PadCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    result_reset(interp);
    constexpr int PAD_SIDE = 10;
    // Five words are taken as a cell definition, with row and column counted from 1 to PAD_SIDE;
    // shorter forms go to manage_buttons.
    if (argc == 5) {
        const int row = number_of(argv[1]);
        const int col = number_of(argv[2]);
        if (row < 1 || row > PAD_SIDE || col < 1 || col > PAD_SIDE || !fits(argv[3], argv[4]))
            return usage_error(interp, argv[0], PAD_USAGE);
        PadCellRequest request{FUNCTION_BUTTON_OP_SET, 0, row, col, 0, argv[3], argv[4]};
        script_request_val(interp, SM_SET_PAD_CELL, 0, &request);
        return SCRIPT_OK;
    }
    if (argc >= 2) {
        const int code = manage_buttons(interp, argc, argv, REQ_PAD_CLEAN);
        if (code >= 0)
            return code;
    }
    return usage_error(interp, argv[0], PAD_USAGE);
}

int Msl_PasteCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 4)
        return usage_error(interp, argv[0], "row col \"text\"");
    // Row and column are passed on without a range check; a word that is no number arrives as 0.
    TypeTextRequest request{number_of(argv[1]), number_of(argv[2]), argv[3]};
    script_request_val(interp, SM_IBM_TYPE_TEXT, 0, &request);
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_WaitOnPasteCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return usage_error(interp, argv[0], "first-block-timeout other-blocks-timeout");
    // The two time-outs change places: for the words 30 and 5 the request gets 5 first and 30
    // second.
    const intptr_t answer =
        script_request(interp, REQ_WAIT_ON_PASTE, number_of(argv[2]), number_of(argv[1]));
    set_number_result(interp, answer);
    // An answer of -1 means the wait was stopped and is passed up as SCRIPT_STOPPED; the result
    // holds the number in either case.
    return answer == -1 ? SCRIPT_STOPPED : SCRIPT_OK;
}
