/*
 * Fills a keyboard record's key tables, which give a code for a key number in one of eight shift
 * states. The default table is built in layers: a zeroed table, the standard base, the Ctrl and
 * Shift+Ctrl characters, the Hebrew rows where they apply, then the rows of the emulation class
 * and of the keyboard type. Each layer is a list of KeyRow runs put in by write_rows, and a later
 * layer overwrites an earlier one, so the order of the steps decides the result. Choosing a
 * keyboard type also writes that type's function keys into both the current and the default table
 * and adjusts two scan map entries. The type has to be in the record before the default layout is
 * loaded, because the last layers depend on it.
 */
#include "display/keyboard_layouts.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "display/local_functions.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"

namespace {

// ---- Key numbers (PcKeys) and codes (TermKeyCode) used by the tables.

constexpr int fkey(int n) { return n <= 24 ? 53 + n : 97 + n; }  // "f1".."f24", "f25".."f35"
// The gaps in the numbering belong to other keys: 1 to 51 are the character keys, and fkey fills
// 54 to 77 ("f1" to "f24") and 122 to 132 ("f25" to "f35"). Neighbouring numbers matter, since a
// KeyRow run counts upwards: a run of three from K_PRINT (78) also covers K_SCROLL and K_PAUSE,
// and one from K_NUMPAD7 (105) covers the keypad keys 7, 8 and 9.
enum Key : int {
    K_SPACE = 52, K_ESC = 53, K_PRINT = 78, K_SCROLL = 79, K_PAUSE = 80, K_BACKSPACE = 81,
    K_TAB = 82, K_CAPSLOCK = 83, K_RETURN = 84, K_LSHIFT = 85, K_RSHIFT = 86, K_LCTRL = 87,
    K_RCTRL = 88, K_LALT = 89, K_RALT = 90, K_INSERT = 91, K_HOME = 92, K_PGUP = 93,
    K_DELETE = 94, K_END = 95, K_PGDN = 96, K_UP = 97, K_LEFT = 98, K_DOWN = 99, K_RIGHT = 100,
    K_NUMLOCK = 101, K_DIVIDE = 102, K_MULTIPLY = 103, K_SUBTRACT = 104, K_NUMPAD7 = 105,
    K_NUMPAD8 = 106, K_NUMPAD9 = 107, K_ADD = 108, K_NUMPAD4 = 109, K_NUMPAD5 = 110,
    K_NUMPAD6 = 111, K_NUMPAD1 = 112, K_NUMPAD2 = 113, K_NUMPAD3 = 114, K_ENTER = 115,
    K_NUMPAD0 = 116, K_DECIMAL = 117, K_SEPARATOR = 118, K_LCOMPOSE = 119, K_RCOMPOSE = 120,
    K_KEYPAD_EQUALS = 121,  // the window reports the Mac keypad "=" as key 121
    K_SIEMENS_133 = 133, K_SIEMENS_134 = 134, K_SIEMENS_135 = 135, K_SIEMENS_137 = 137,
    K_SIEMENS_138 = 138, K_LK_ESC = 139, K_LK_OEM3 = 140,
};

// The characters of the character keys 1..51 on the US layout, unshifted and shifted. "oem8"
// (38), "less" (48) and the two Brazilian keys (49, 50) are not on a US keyboard; they carry
// the characters their positions give elsewhere.
constexpr char kUsPlain[] = "`1234567890-=qwertyuiop[]\\asdfghjkl;'$zxcvbnm,.</./";
constexpr char kUsShifted[] = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"?ZXCVBNM<>>?.?";
static_assert(sizeof kUsPlain == 52 && sizeof kUsShifted == 52, "one character per key 1..51");
constexpr int CHARACTER_KEYS = 51;

// Leaves out the four positions that repeat or borrow a character, so that a character search
// lands on the real US key. Without it key_of('/') would stop at key 49, where kUsPlain also holds
// "/", instead of reaching key 51.
constexpr bool is_us_key(int key) { return key != 38 && key != 48 && key != 49 && key != 50; }
// The character key that gives c on the US layout.
constexpr int key_of(char c) {
    // Compares with the unshifted characters alone, so a shifted one such as 'A' or '!' is not
    // found.
    for (int k = 1; k <= CHARACTER_KEYS; ++k)
        if (is_us_key(k) && kUsPlain[k - 1] == c)
            return k;
    // No match gives 0, and write_rows accepts key 0 as a valid number. A row built from a
    // character that is not in kUsPlain would therefore fill the entry of key 0 without any
    // message, so the rows must name keys by their unshifted US character.
    return 0;
}

// Codes below 256 are plain characters, and the named keys start at 257. The number is what the
// tables store, so changing one changes what a key sends. F, PF and NUMPAD below cover the ranges
// that have no names here: 262 to 285, 292 to 295 and 296 to 305.
enum Code : int {
    ESC = 27, HOLD = 257, PRINT = 258, SETUP = 259, BREAK = 260, DIAL = 261, HELP = 286,
    DO = 287, UP = 288, DOWN = 289, LEFT = 290, RIGHT = 291, MINUS = 306, COMMA = 307,
    ENTER = 308, DECIMAL = 309, TAB = 310, BACKSPACE = 311, COMPOSE = 312, LANG = 313, CR = 314,
    FIND = 315, SELECT = 316, INSERT = 317, REMOVE = 318, PREV = 319, NEXT = 320,
    CAPS_LOCK_KEY = 321, ADD = 325, MULTIPLY = 326, DIVIDE = 327, DEL = 330, HOME = 331,
    // C1 begins a run of four codes, 339 to 342, which kDataGeneral writes as C1 to C1 + 3 on
    // "insert", "pgup", "delete" and "pgdn". INSERT_CHAR follows directly at 343.
    PGUP = 332, END = 333, PGDN = 334, NUM_LOCK_KEY = 336, EOL = 338, C1 = 339, INSERT_CHAR = 343,
    INSERT_LINE = 344, DELETE_CHAR = 345, DELETE_LINE = 346, REPLACE = 347, SEND = 348,
    CLEAR_LINE = 349, CLEAR_SCREEN = 350, RESET = 351, ERASE_EOF = 352, ERASE_FIELD = 353,
    ERASE_INPUT = 354, DUP = 359, SYSTEM_REQUEST = 363, SYSTEM_ATTN = 364, FAST_LEFT = 370,
    FAST_RIGHT = 371, PA1 = 372, PA2 = 373, PA3 = 374, BACK_TAB = 375, REVERSE_SCREEN = 376,
    SCREEN_RIGHT_TO_LEFT = 377, SCREEN_LEFT_TO_RIGHT = 378, HEB = 379, ENG = 380,
    DELETE_WORD = 383, NEWLINE = 384, CURSOR_SELECT = 385, TEST = 390, CLOSE = 391,
    FIELD_EXIT = 392, FIELD_PLUS = 393, FIELD_MINUS = 394, HEX = 395, RECORD_BACK = 396,
    ROLL_DOWN = 398, ROLL_UP = 399, CURSOR_HOME = 407, RULER = 414, JUMP = 415, JUMP_BACK = 416,
    CE = 418, SIEMENS_419 = 419, SIEMENS_420 = 420, DOUBLE_ZERO = 422, ENDEMARKE = 423,
    // LOWER_F18 also begins a run: kSiemens gives Alt+f6 to Alt+f10 the codes 424 to 428, so the
    // four numbers after it are in use although no name here stands for them.
    LOWER_F18 = 424, PAGE_END = 431, K3 = 434, SPECIAL_PRINT = 435, SIEMENS_NUMLOCK = 436,
    SCROLL_UP = 437, SCROLL_DOWN = 438, EXIT_EMULATOR = 439, MENU = 443, SOFT_RESET = 449,
    HARD_RESET = 450, SET_TAB = 451, CLEAR_TAB = 452, PRINT_LINE = 454, PRINT_MSG = 455,
    SEND_LINE = 456, SEND_MSG = 457, CHAR = 458, SWALLOW = 4096,
};
// Valid for 1 to 24, giving 262 to 285. F(25) would be 286, which is HELP. "help" and "do" have
// codes of their own and are not F(15) and F(16) (276 and 277), which is why the tables interrupt
// their function-key runs at those two places.
constexpr int F(int n) { return 261 + n; }  // "f1".."f24"
// Valid for 1 to 4, giving 292 to 295; PF(5) would already be NUMPAD(0).
constexpr int PF(int n) { return 291 + n; }
// Valid for 0 to 9, giving 296 to 305; the next code, 306, is MINUS.
constexpr int NUMPAD(int n) { return 296 + n; }
// This and the next three set modifier bits on a base code. They suit characters and named keys,
// but not the codes from TK_SWALLOW up, which format_key_code_text treats as whole values without
// modifier bits.
constexpr int Sh(int c) { return TK_MOD_SHIFT | c; }
constexpr int Ct(int c) { return TK_MOD_CTRL | c; }
constexpr int ShCt(int c) { return TK_MOD_SHIFT_CTRL | c; }
constexpr int Al(int c) { return TK_MOD_ALT | c; }

// Shift states.
enum State : int { S0 = 0, SH = 1, CT = 2, SC = 3, AL = 4, SA = 5, CA = 6, SCA = 7 };

// One run of entries: count keys from key on (consecutive numbers) in one shift state, the
// first mapped to code and each next one to the code plus step.
struct KeyRow {
    // The first key of the run. For a run longer than one, the keys after it must be consecutive
    // numbers in PcKeys, which need not match their places on the keyboard.
    int key;
    int state;
    // A code of 0 empties the entry. Later groups use this to take away what an earlier layer put
    // there, as kHp does with the shifted function keys of the base.
    int code;
    int count = 1;
    // With the default step, {fkey(1), S0, F(1), 24} gives keys 54 to 77 the codes 262 to 285. A
    // step of 0 gives the whole run one code, as when the base puts CHAR on all 51 character keys
    // or when a group clears a run with code 0.
    int step = 1;
};

// ---- The standard edition's base: the VT classes 0 to 3, from which the others start.

constexpr KeyRow kStandardBase[] = {
    // Character keys: the window's character, except with Ctrl (rules below).
    {1, S0, CHAR, CHARACTER_KEYS, 0}, {1, SH, CHAR, CHARACTER_KEYS, 0},
    {1, AL, CHAR, CHARACTER_KEYS, 0}, {1, SA, CHAR, CHARACTER_KEYS, 0},
    {1, CA, CHAR, CHARACTER_KEYS, 0},
    {key_of('-'), CT, '-'},
    {key_of('1'), SCA, LF_IBM_NORMAL_SCREEN}, {key_of('2'), SCA, LF_IBM_ALTERNATE_SCREEN},
    {K_SPACE, S0, CHAR}, {K_SPACE, SH, ' '}, {K_SPACE, CT, JUMP}, {K_SPACE, SC, JUMP_BACK},
    {K_SPACE, AL, SWALLOW},
    {K_ESC, S0, ESC},
    // Function keys.
    {fkey(1), S0, F(1), 24}, {fkey(1), SH, Sh(F(1)), 24},
    {fkey(1), CT, F(11), 4}, {fkey(5), CT, HELP}, {fkey(6), CT, DO}, {fkey(7), CT, F(17), 6},
    {fkey(1), SC, Sh(F(11)), 4}, {fkey(5), SC, Sh(HELP)}, {fkey(6), SC, Sh(DO)},
    {fkey(7), SC, Sh(F(17)), 6},
    {fkey(1), AL, LF_HELP_INDEX}, {fkey(4), AL, EXIT_EMULATOR}, {fkey(6), AL, LF_NEW_WINDOW},
    {fkey(8), AL, LANG}, {fkey(9), AL, LF_RECORD_PLAY}, {fkey(10), AL, LF_SELECT_ALL},
    {fkey(11), AL, LF_SELECT_NONE},
    {fkey(5), CA, LF_CELL_INFO}, {fkey(6), CA, LF_KEY_INFO}, {fkey(7), CA, LF_WINDOW_INFO},
    {fkey(9), CA, LF_RECORD_TOGGLE},
    {fkey(9), SCA, LF_CLASS_TANDEM}, {fkey(10), SCA, LF_CLASS_3270},
    {fkey(11), SCA, LF_CLASS_5250}, {fkey(12), SCA, LF_CLASS_HP},
    {K_PRINT, S0, PRINT}, {K_SCROLL, S0, HOLD}, {K_PAUSE, S0, LF_CURSOR_TYPE},
    {K_PRINT, CT, PRINT}, {K_SCROLL, CT, PRINT}, {K_PAUSE, CT, BREAK},
    {K_SCROLL, AL, LF_AUTO_PRINT},
    // Typing keys.
    {K_BACKSPACE, S0, BACKSPACE}, {K_TAB, S0, TAB}, {K_BACKSPACE, SH, BACKSPACE},
    {K_TAB, SH, TAB}, {K_BACKSPACE, CT, Ct(BACKSPACE)},
    {K_CAPSLOCK, S0, CAPS_LOCK_KEY}, {K_CAPSLOCK, SH, CAPS_LOCK_KEY},
    {K_RETURN, S0, CR}, {K_RETURN, CT, NEWLINE}, {K_RETURN, AL, ENTER},
    // Editing keys: the VT editing keypad.
    {K_INSERT, S0, INSERT}, {K_HOME, S0, FIND}, {K_PGUP, S0, PREV}, {K_DELETE, S0, REMOVE},
    {K_END, S0, SELECT}, {K_PGDN, S0, NEXT},
    {K_INSERT, SH, LF_PASTE},
    {K_INSERT, CT, LF_COPY}, {K_HOME, CT, LF_VIEW_TOP}, {K_PGUP, CT, LF_VIEW_PAGE_UP},
    {K_END, CT, LF_VIEW_BOTTOM}, {K_PGDN, CT, LF_VIEW_PAGE_DOWN},
    {K_HOME, AL, RULER}, {K_PGUP, AL, JUMP}, {K_PGDN, AL, JUMP_BACK},
    {K_UP, S0, UP}, {K_LEFT, S0, LEFT}, {K_DOWN, S0, DOWN}, {K_RIGHT, S0, RIGHT},
    {K_UP, CT, LF_VIEW_LINE_UP}, {K_LEFT, CT, LF_VIEW_LEFT}, {K_DOWN, CT, LF_VIEW_LINE_DOWN},
    {K_RIGHT, CT, LF_VIEW_RIGHT},
    // The numeric keypad: the VT keypad, PF1 to PF4 on the top row.
    {K_NUMLOCK, S0, PF(1)}, {K_NUMLOCK, SH, NUM_LOCK_KEY}, {K_NUMLOCK, CT, BREAK},
    {K_NUMLOCK, SC, NUM_LOCK_KEY}, {K_NUMLOCK, AL, NUM_LOCK_KEY},
    {K_DIVIDE, S0, PF(3)}, {K_MULTIPLY, S0, PF(4)}, {K_SUBTRACT, S0, MINUS},
    {K_DIVIDE, SH, DIVIDE}, {K_MULTIPLY, SH, MULTIPLY}, {K_SUBTRACT, SH, MINUS},
    {K_NUMPAD7, S0, NUMPAD(7), 3}, {K_NUMPAD4, S0, NUMPAD(4), 3}, {K_NUMPAD1, S0, NUMPAD(1), 3},
    {K_NUMPAD0, S0, NUMPAD(0)},
    {K_NUMPAD7, SH, '7', 3}, {K_NUMPAD4, SH, '4', 3}, {K_NUMPAD1, SH, '1', 3},
    {K_NUMPAD0, SH, '0'},
    {K_NUMPAD7, CT, '7', 3}, {K_NUMPAD4, CT, '4', 3}, {K_NUMPAD1, CT, '1', 3},
    {K_NUMPAD0, CT, '0'},
    {K_NUMPAD7, SC, '7', 3}, {K_NUMPAD4, SC, '4', 3}, {K_NUMPAD1, SC, '1', 3},
    {K_NUMPAD0, SC, '0'},
    {K_ADD, S0, COMMA}, {K_ADD, SH, ADD}, {K_ADD, CT, ','}, {K_ADD, AL, MINUS},
    {K_ENTER, S0, ENTER}, {K_ENTER, CT, NEWLINE},
    {K_DECIMAL, S0, DECIMAL}, {K_DECIMAL, SH, DECIMAL}, {K_DECIMAL, CT, DECIMAL},
    {K_DECIMAL, SC, DECIMAL},
    {K_SEPARATOR, S0, MINUS},
    {K_LCOMPOSE, S0, COMPOSE, 2, 0},
    {K_KEYPAD_EQUALS, S0, PF(2)}, {K_KEYPAD_EQUALS, SH, '='},
    {K_LK_ESC, S0, '`'}, {K_LK_OEM3, S0, '<'}, {K_LK_ESC, SH, '~'}, {K_LK_OEM3, SH, '>'},
};

// Characters that give Ctrl+ themselves on the character keys (the others give nothing).
constexpr char kCtrlCharacters[] = "abcdefghijklmnopqrstuvwxyz`2345678[]\\/";

// Shift+Ctrl with the character keys: the session keys "a" to "j", then the diagnostics.
constexpr KeyRow kShiftCtrlCharacters[] = {
    {key_of('a'), SC, ShCt('a')}, {key_of('b'), SC, ShCt('b')}, {key_of('c'), SC, ShCt('c')},
    {key_of('d'), SC, ShCt('d')}, {key_of('e'), SC, ShCt('e')}, {key_of('f'), SC, ShCt('f')},
    {key_of('g'), SC, ShCt('g')}, {key_of('h'), SC, ShCt('h')}, {key_of('i'), SC, ShCt('i')},
    {key_of('j'), SC, ShCt('j')},
    {key_of('q'), SC, LF_CODE_PAGE_SCREEN}, {key_of('w'), SC, LF_EDIT_DEFAULT_SETUP},
    {key_of('r'), SC, LF_RECORD_TOGGLE}, {key_of('t'), SC, LF_TCPIP_LOG},
    {key_of('y'), SC, LF_KEY_INFO}, {key_of('o'), SC, LF_CHARACTER_SET_SCREEN},
    {key_of('p'), SC, LF_RECORD_PLAY}, {key_of('s'), SC, LF_TRACE},
    {key_of('k'), SC, LF_CAPTURE_KEYS}, {key_of('z'), SC, LF_CELL_INFO},
    {key_of('x'), SC, LF_WINDOW_INFO}, {key_of('v'), SC, LF_EDIT_CAPTURE_FILE},
    {key_of('m'), SC, LF_EMPTY}, {key_of('/'), SC, LF_MENU_BAR},
    {key_of('4'), SC, 128}, {key_of('u'), SC, 128},
    {key_of('6'), SC, Ct('^')}, {key_of('-'), SC, Ct('_')},
};

// ---- The Hebrew edition: its rows over the standard base.

constexpr KeyRow kHebrewRows[] = {
    {1, AL, 0, CHARACTER_KEYS, 0}, {1, SA, 0, CHARACTER_KEYS, 0}, {1, CA, 0, CHARACTER_KEYS, 0},
    {K_LCOMPOSE, S0, ENG}, {K_RCOMPOSE, S0, HEB},
    {K_LCTRL, SH, SCREEN_LEFT_TO_RIGHT}, {K_RCTRL, SH, SCREEN_RIGHT_TO_LEFT},
    {K_LALT, SH, ENG}, {K_RALT, SH, HEB},
    {K_LSHIFT, CT, SCREEN_LEFT_TO_RIGHT}, {K_RSHIFT, CT, SCREEN_RIGHT_TO_LEFT},
    {K_LCOMPOSE, CT, LANG},
    {K_LSHIFT, AL, ENG}, {K_RSHIFT, AL, HEB},
    {key_of('1'), AL, F(11), 4}, {key_of('5'), AL, HELP}, {key_of('6'), AL, DO},
    {key_of('7'), AL, F(17), 4},
    {key_of('r'), AL, RULER}, {key_of('d'), AL, REVERSE_SCREEN}, {key_of('l'), AL, LANG},
    {key_of('z'), AL, LF_CELL_INFO}, {key_of('x'), AL, EXIT_EMULATOR},
    {fkey(12), AL, REVERSE_SCREEN},
    {key_of('q'), AL, SWALLOW}, {key_of('e'), AL, SWALLOW}, {key_of('t'), AL, SWALLOW},
    {key_of('o'), AL, SWALLOW}, {key_of('s'), AL, SWALLOW}, {key_of('f'), AL, SWALLOW},
    {key_of('h'), AL, SWALLOW}, {key_of('c'), AL, SWALLOW}, {key_of('m'), AL, SWALLOW},
};

// ---- Class groups.

// PC-style editing keys (classes 22, 6, 7, 8, 13, 17, 21).
constexpr KeyRow kPcEditing[] = {
    {K_HOME, S0, HOME}, {K_PGUP, S0, PGUP}, {K_DELETE, S0, DEL}, {K_END, S0, END},
    {K_PGDN, S0, PGDN},
    {K_NUMLOCK, S0, NUM_LOCK_KEY}, {K_DIVIDE, S0, DIVIDE}, {K_MULTIPLY, S0, MULTIPLY},
    {K_ADD, S0, ADD}, {K_KEYPAD_EQUALS, S0, '='},
    {K_ESC, SH, Sh(ESC)},
    {K_HOME, SH, Sh(HOME)}, {K_PGUP, SH, Sh(PGUP)}, {K_DELETE, SH, Sh(DEL)},
    {K_END, SH, Sh(END)}, {K_PGDN, SH, Sh(PGDN)},
    {K_UP, SH, Sh(UP)}, {K_LEFT, SH, Sh(LEFT)}, {K_DOWN, SH, Sh(DOWN)}, {K_RIGHT, SH, Sh(RIGHT)},
    {K_DIVIDE, SH, Sh(DIVIDE)}, {K_MULTIPLY, SH, Sh(MULTIPLY)}, {K_SUBTRACT, SH, Sh(MINUS)},
    {K_ADD, SH, Sh(ADD)},
    {fkey(1), CT, Ct(F(1)), 12}, {fkey(1), SC, ShCt(F(1)), 12},
    {fkey(1), CA, Al(F(1)), 12}, {fkey(1), SCA, Al(F(1)), 12},
};

// The keypad moves the cursor while Num Lock is off (PC ANSI classes, Wyse family).
constexpr KeyRow kKeypadNavigation[] = {
    {K_NUMPAD7, S0, HOME}, {K_NUMPAD8, S0, UP}, {K_NUMPAD9, S0, PGUP}, {K_NUMPAD4, S0, LEFT},
    {K_NUMPAD5, S0, 0}, {K_NUMPAD6, S0, RIGHT}, {K_NUMPAD1, S0, END}, {K_NUMPAD2, S0, DOWN},
    {K_NUMPAD3, S0, PGDN}, {K_NUMPAD0, S0, INSERT}, {K_DECIMAL, S0, DEL},
};

// The base sends a plain TAB for Shift+Tab; classes 6 and 13 get the back tab from here. The IBM
// and Siemens groups carry the same entry in their own rows.
constexpr KeyRow kBackTab[] = {{K_TAB, SH, BACK_TAB}};

// Gives Alt+f1 to Alt+f12 to the host, which replaces the base's own uses of these keys, such as
// the help index on Alt+f1, closing the emulator on Alt+f4 and a new window on Alt+f6. Classes 6
// and 13 share the PC editing keys but not this group, so they keep those uses.
constexpr KeyRow kAltFunctionKeys[] = {{fkey(1), AL, Al(F(1)), 12}};

// Data General (classes 4 and 5).
constexpr KeyRow kDataGeneral[] = {
    {K_RETURN, S0, ENTER},
    {K_INSERT, S0, C1}, {K_PGUP, S0, C1 + 1}, {K_DELETE, S0, C1 + 2}, {K_PGDN, S0, C1 + 3},
    {K_END, S0, Ct('a')},
    {K_NUMPAD7, S0, '7', 3}, {K_NUMPAD4, S0, '4', 3}, {K_NUMPAD1, S0, '1', 3},
    {K_NUMPAD0, S0, '0'},
    {K_ESC, SH, 30}, {K_END, SH, Sh(EOL)},
    {key_of('1'), SCA, ShCt(F(11)), 5},
};

// The Wyse family (classes 9, 12, 19 and 20).
constexpr KeyRow kWyse[] = {
    {K_DELETE, S0, DELETE_CHAR},
    {K_NUMLOCK, SH, INSERT_LINE}, {K_DIVIDE, SH, DELETE_LINE}, {K_MULTIPLY, SH, CLEAR_SCREEN},
    {K_SUBTRACT, SH, SEND},
    {K_NUMLOCK, AL, INSERT_CHAR}, {K_DIVIDE, AL, DELETE_CHAR}, {K_MULTIPLY, AL, CLEAR_LINE},
    {K_SUBTRACT, AL, REPLACE},
    {fkey(5), CT, F(15)}, {fkey(6), CT, F(16)}, {fkey(11), CT, HELP}, {fkey(12), CT, DO},
};

// Both IBM classes: the PC editing keys that the IBM keyboard handler knows (its "home",
// "del", "back-tab"; the VT "find" and "remove" mean nothing to it), and a Num Lock key that
// does nothing.
constexpr KeyRow kIbmCommon[] = {
    {K_HOME, S0, HOME}, {K_DELETE, S0, DEL}, {K_TAB, SH, BACK_TAB}, {K_NUMLOCK, S0, NUM_LOCK_KEY},
};

// IBM 3270 (class 10).
constexpr KeyRow k3270[] = {
    {K_ESC, S0, CLEAR_SCREEN}, {K_PAUSE, S0, RESET}, {K_LCTRL, S0, RESET},
    {K_RETURN, S0, ENTER}, {K_RCTRL, S0, ENTER},
    {K_PGUP, S0, PA1}, {K_PGDN, S0, PA2}, {K_END, S0, ERASE_EOF}, {K_SCROLL, S0, 0},
    {K_DIVIDE, S0, '/'}, {K_MULTIPLY, S0, '*'}, {K_SUBTRACT, S0, '-'}, {K_ADD, S0, '+'},
    {K_ESC, SH, SYSTEM_REQUEST}, {fkey(1), SH, F(13), 12},
    {K_INSERT, SH, DUP}, {K_HOME, SH, CURSOR_HOME}, {K_PGUP, SH, PA3}, {K_END, SH, ERASE_FIELD},
    {K_LEFT, SH, FAST_LEFT}, {K_RIGHT, SH, FAST_RIGHT},
    {key_of('x'), CT, LF_CUT}, {key_of('c'), CT, LF_COPY}, {key_of('v'), CT, LF_PASTE},
    {fkey(1), CT, 0, 12, 0}, {K_DELETE, CT, DELETE_WORD},
    {fkey(1), AL, SYSTEM_ATTN}, {fkey(3), AL, CURSOR_SELECT}, {fkey(7), AL, HEX},
    {K_INSERT, AL, PA1}, {K_HOME, AL, PA2}, {K_PGUP, AL, PA3}, {K_END, AL, ERASE_INPUT},
    {K_PGDN, AL, RULER},
    {key_of('q'), SCA, LF_IBM_NO_ALTERNATE_SIZE},
};

// IBM 5250 (class 11). "pgup" and "pgdn" are the roll keys, "return" the Enter key.
constexpr KeyRow k5250[] = {
    {K_ESC, S0, SYSTEM_ATTN}, {K_SCROLL, S0, HELP}, {K_PAUSE, S0, CLEAR_SCREEN},
    {K_LCTRL, S0, RESET}, {K_RCTRL, S0, NEWLINE}, {K_END, S0, ERASE_EOF},
    {K_DIVIDE, S0, CLOSE}, {K_SUBTRACT, S0, FIELD_MINUS}, {K_ADD, S0, FIELD_PLUS},
    {K_RETURN, S0, ENTER}, {K_PGUP, S0, PGUP}, {K_PGDN, S0, PGDN},
    {K_ESC, SH, SYSTEM_REQUEST}, {fkey(1), SH, F(13), 12}, {K_RETURN, SH, NEWLINE},
    {K_SUBTRACT, CT, ENTER}, {K_ADD, CT, ENTER},
    {fkey(1), AL, SYSTEM_REQUEST}, {fkey(2), AL, SYSTEM_ATTN}, {fkey(3), AL, HELP},
    {fkey(4), AL, CLEAR_SCREEN}, {fkey(5), AL, TEST},
    {K_PGUP, CA, JUMP},
};

// The 122-key keyboards (types 2 to 5) carry the IBM functions on their left-hand keys "f25"
// to "f35"; "esc" and the keypad operators are then plain keys again.
constexpr KeyRow k3270Keys122[] = {
    {fkey(25), S0, SYSTEM_ATTN}, {fkey(26), S0, CURSOR_SELECT}, {fkey(27), S0, ERASE_INPUT},
    {fkey(28), S0, ERASE_EOF}, {fkey(29), S0, SETUP}, {fkey(30), S0, CLEAR_SCREEN},
    {fkey(31), S0, PRINT}, {fkey(32), S0, HELP}, {fkey(33), S0, PA3}, {fkey(34), S0, PA2},
    {fkey(35), S0, PA1},
    {K_ESC, S0, 0}, {K_ESC, SH, 0},
};
// Works as a correction to k5250 and has to be written after it. "esc" and Shift+"esc" lose
// SYSTEM_ATTN and SYSTEM_REQUEST, which move to "f25" and "f26", and Ctrl with the keypad minus
// and plus no longer sends ENTER. The keypad "*" is set here because k5250 leaves the base's PF(4)
// on it.
constexpr KeyRow k5250Keys122[] = {
    {fkey(25), S0, SYSTEM_ATTN}, {fkey(26), S0, SYSTEM_REQUEST}, {fkey(27), S0, TEST},
    {fkey(28), S0, RESET}, {fkey(29), S0, SETUP}, {fkey(30), S0, CLEAR_SCREEN},
    {fkey(31), S0, PRINT}, {fkey(32), S0, HELP}, {fkey(33), S0, ERASE_INPUT},
    {fkey(34), S0, RECORD_BACK}, {fkey(35), S0, BACK_TAB},
    {K_ESC, S0, 0}, {K_ESC, SH, 0},
    {K_DIVIDE, S0, '/'}, {K_MULTIPLY, S0, '*'}, {K_SUBTRACT, S0, '-'}, {K_ADD, S0, '+'},
    {K_SUBTRACT, CT, 0}, {K_ADD, CT, 0},
};
// Reverses the roles that k5250 gives these two keys: "return" becomes the field exit and the
// right Ctrl key sends ENTER. NEWLINE, which the right Ctrl key loses, stays available on
// Shift+Return from k5250 and on Ctrl+Return from the base.
constexpr KeyRow k5250Terminal[] = {{K_RETURN, S0, FIELD_EXIT}, {K_RCTRL, S0, ENTER}};
// Empties the five Alt entries of k5250, Alt+f1 to Alt+f5. They become 0 and do not fall back to
// the base, so Alt+f1 and Alt+f4 do not regain the help index and the exit.
constexpr KeyRow k5250Affirmative101[] = {{fkey(1), AL, 0, 5, 0}};

// Siemens 97801 (class 14): "home" and "tab" as its handler knows them.
constexpr KeyRow kSiemens[] = {
    {K_INSERT, S0, INSERT_CHAR}, {K_PGUP, S0, SCROLL_UP}, {K_PGDN, S0, SCROLL_DOWN},
    {K_END, S0, PAGE_END}, {K_HOME, S0, HOME}, {K_DELETE, S0, DEL}, {K_TAB, SH, BACK_TAB},
    {fkey(1), AL, SIEMENS_420}, {fkey(2), AL, PRINT}, {fkey(3), AL, HELP},
    {fkey(5), AL, SIEMENS_419}, {fkey(6), AL, LOWER_F18, 5}, {fkey(12), AL, COMPOSE},
    {K_INSERT, AL, INSERT_LINE}, {K_ADD, AL, CE}, {K_NUMPAD0, AL, DOUBLE_ZERO},
    {fkey(1), SC, ShCt(F(13)), 10},
};
// The Siemens keyboard itself (type 10) has keys of its own.
constexpr KeyRow kSiemensKeyboard[] = {
    {K_NUMLOCK, S0, SIEMENS_NUMLOCK}, {fkey(25), S0, SIEMENS_420}, {fkey(33), S0, SPECIAL_PRINT},
    {fkey(35), S0, K3}, {K_SIEMENS_133, S0, SIEMENS_419}, {K_SIEMENS_134, S0, END},
    {K_SIEMENS_135, S0, HELP}, {K_SIEMENS_137, S0, MENU}, {K_SIEMENS_138, S0, ENDEMARKE},
};

// Tandem (class 15).
constexpr KeyRow kTandem[] = {
    {K_PAUSE, S0, SOFT_RESET}, {K_PAUSE, SH, HARD_RESET},
    {fkey(7), CT, SET_TAB}, {fkey(8), CT, CLEAR_TAB}, {fkey(9), CT, EOL}, {fkey(12), CT, PRINT},
    {K_UP, CT, ROLL_UP}, {K_DOWN, CT, ROLL_DOWN},
    {fkey(1), AL, F(13), 4},
    {fkey(8), SCA, LF_TANDEM_STATE},
};

// HP (class 16). Ctrl+Pause is looked up on the Scroll Lock key's row, so both carry the break.
constexpr KeyRow kHp[] = {
    {fkey(1), SH, 0, 24, 0}, {fkey(1), CT, 0, 24, 0}, {fkey(1), SC, 0, 24, 0},
    {fkey(1), AL, 0, 24, 0},
    {fkey(9), S0, MENU},
    {K_ESC, SH, Sh(HARD_RESET)}, {K_SCROLL, SH, Sh(SOFT_RESET)},
    {K_PAUSE, CT, Ct(BREAK)}, {K_SCROLL, CT, Ct(BREAK)}, {K_NUMLOCK, CT, Ct(BREAK)},
};

// IBM 3151 (class 18).
constexpr KeyRow kIbm3151[] = {
    {K_SCROLL, S0, PRINT_LINE}, {K_PAUSE, S0, HOLD}, {K_RCTRL, S0, SEND},
    {K_PGUP, S0, CLEAR_SCREEN}, {K_END, S0, BACK_TAB}, {K_PGDN, S0, ERASE_EOF},
    {K_MULTIPLY, S0, SEND_LINE},
    {K_SCROLL, CT, PRINT_MSG}, {K_MULTIPLY, CT, SEND_MSG},
    {K_NUMPAD1, CT, PA1, 3},
};

// ---- Function-key sets of the keyboard types.

constexpr KeyRow kPcFunctionKeys[] = {
    {fkey(1), S0, F(1), 5}, {K_SCROLL, S0, HOLD}, {K_PRINT, S0, PRINT},
    {K_PAUSE, S0, LF_CURSOR_TYPE},
    {K_PRINT, SH, 0}, {K_SCROLL, SH, 0}, {K_PAUSE, SH, 0},
};
// These are the values that write_hebrew_characters already gives the two keys in the default
// table. The rows make a difference in the current table, where they replace whatever is bound
// there when the keyboard type is set.
constexpr KeyRow kPcFunctionKeysHebrew[] = {{key_of(','), SH, '<'}, {key_of('.'), SH, '>'}};

// Keys "f6" to "f12" are not in the unshifted rows and keep their earlier codes. The last row
// gives Ctrl+f1 to Ctrl+f10 the codes F(11) to F(20) without a break, so Ctrl+f5 and Ctrl+f6
// change from the base's HELP and DO to F(15) and F(16); here HELP and DO sit on the real "f15"
// and "f16" keys.
constexpr KeyRow kLk450FunctionKeys[] = {
    {fkey(1), S0, HOLD}, {fkey(2), S0, PRINT}, {fkey(3), S0, SETUP}, {fkey(4), S0, DIAL},
    {fkey(5), S0, BREAK},
    {fkey(13), S0, F(13), 2}, {fkey(15), S0, HELP}, {fkey(16), S0, DO},
    {fkey(17), S0, F(17), 8},
    {K_PRINT, S0, F(18), 3},
    {fkey(4), SH, LF_DIAL}, {fkey(13), SH, Sh(F(13)), 12}, {K_PRINT, SH, Sh(F(18)), 3},
    {fkey(1), CT, F(11), 10},
};
constexpr KeyRow kLk450FunctionKeysHebrew[] = {{key_of(','), S0, ','}, {key_of('.'), S0, '.'}};

// ---- Which groups go with which classes.

constexpr uint32_t classes(std::initializer_list<int> list) {
    // Sets one bit per number, so that {10, 11} gives 1024 + 2048 = 3072. The numbers must lie
    // between 0 and 31 to fit the 32 bits. The same helper builds the masks of keyboard types.
    uint32_t mask = 0;
    for (int c : list)
        mask |= 1u << c;
    return mask;
}

struct ClassGroup {
    uint32_t class_mask;
    // Points into one of the constant tables above, which live as long as the program; the group
    // does not own it.
    const KeyRow* rows;
    std::size_t count;
};

// Takes the row count from the array's own size, so adding or removing rows in a table needs no
// change elsewhere.
template <std::size_t N>
constexpr ClassGroup group(uint32_t mask, const KeyRow (&rows)[N]) {
    return {mask, rows, N};
}

// A class takes every group whose mask holds it, in this order; where two groups write the same
// entry the later one wins. Class 7, for example, gets kPcEditing, then kKeypadNavigation, then
// kAltFunctionKeys. Class 22 has the PC editing keys but not the keypad navigation, so its keypad
// digits keep the VT codes. Classes 0 to 3 are in no mask and stay with the base.
const ClassGroup kClassGroups[] = {
    group(classes({6, 7, 8, 13, 17, 21, 22}), kPcEditing),
    group(classes({6, 7, 8, 13, 17, 21, 9, 12, 19, 20}), kKeypadNavigation),
    group(classes({6, 13}), kBackTab),
    group(classes({7, 8, 17, 21, 22}), kAltFunctionKeys),
    group(classes({4, 5}), kDataGeneral),
    group(classes({9, 12, 19, 20}), kWyse),
    group(classes({10, 11}), kIbmCommon),
    group(classes({10}), k3270),
    group(classes({11}), k5250),
    group(classes({14}), kSiemens),
    group(classes({15}), kTandem),
    group(classes({16}), kHp),
    group(classes({18}), kIbm3151),
};

// Keyboard-type changes of the IBM and Siemens classes.
struct TypeGroup {
    uint32_t class_mask;
    // Bits of keyboard types, not classes. Both masks must match before the rows are written, so
    // the type numbers here have no effect in other classes.
    uint32_t type_mask;
    const KeyRow* rows;
    std::size_t count;
};

template <std::size_t N>
constexpr TypeGroup type_group(uint32_t cls, uint32_t types, const KeyRow (&rows)[N]) {
    return {cls, types, rows, N};
}

// Kept apart from kClassGroups because these rows must come after all of them: several are zeros
// that take back entries of k3270 or k5250. Types 2 to 5 share one set of rows per IBM class.
const TypeGroup kTypeGroups[] = {
    type_group(classes({10}), classes({2, 3, 4, 5}), k3270Keys122),
    type_group(classes({11}), classes({2, 3, 4, 5}), k5250Keys122),
    type_group(classes({11}), classes({KEYBOARD_TYPE_5250_TERMINAL}), k5250Terminal),
    type_group(classes({11}), classes({KEYBOARD_TYPE_AFFIRMATIVE_101}), k5250Affirmative101),
    type_group(classes({14}), classes({KEYBOARD_TYPE_SIEMENS}), kSiemensKeyboard),
};

// Indexed by keyboard type: types 0, 1 and 6 belong to family 0, types 2 to 5 to family 1, types 7
// to 9 to family 2 and type 10 to family 3. If KEYBOARD_TYPE_MAX grows, a value must be added
// here, since the language fills missing ones with 0 and the new type would silently join family
// 0.
constexpr int kTypeFamilies[KEYBOARD_TYPE_MAX + 1] = {0, 0, 1, 1, 1, 1, 0, 2, 2, 2, 3};

// While this mode is on, kbd_load_default_layout uses the LK450 function keys even if the keyboard
// type is not of the DEC family.
constexpr Term_Mode_Type TM_USE_LK450 = 133;
constexpr int SCAN_ESC = 1;
constexpr int SCAN_GRAVE = 41;
constexpr int HEBREW_EDITION = 0;

// The range test comes first because shifting by a negative number or by 32 or more is undefined.
// A number outside 0 to 31 matches no group, so such a class gets the base layout without
// additions.
bool in_mask(uint32_t mask, int n) { return n >= 0 && n < 32 && (mask & (1u << n)) != 0; }

// Writes the entries the rows name and leaves all others alone, which is what lets the layers
// build on each other. Rows are taken in order, so within one list a run that clears keys must
// stand before the rows that fill some of them again.
void write_rows(uint16_t* table, const KeyRow* rows, std::size_t count) {
    for (std::size_t r = 0; r < count; ++r) {
        const KeyRow& row = rows[r];
        for (int i = 0; i < row.count; ++i) {
            const int key = row.key + i;
            // A key or state outside the table is skipped and the run goes on with its next key,
            // so a run that is too long cannot write past the table.
            if (key >= 0 && key <= KEY_NUMBER_MAX && row.state >= 0 && row.state < 8)
                table[key_table_row(key, row.state)] =
                    static_cast<uint16_t>(row.code + i * row.step);
        }
    }
}

// Lets a table be passed by name; the row count comes from its type.
template <std::size_t N>
void write_rows(uint16_t* table, const KeyRow (&rows)[N]) {
    write_rows(table, rows, N);
}

// The character keys with Ctrl: Ctrl+ the character for the listed ones, nothing otherwise.
void write_ctrl_characters(uint16_t* table) {
    // Unlisted characters are left untouched, not cleared. After kStandardBase this leaves their
    // Ctrl entries at 0, except "-", whose Ctrl entry the base has set to a plain '-'.
    for (int key = 1; key <= CHARACTER_KEYS; ++key) {
        const char c = kUsPlain[key - 1];
        // is_us_key keeps Ctrl+/ on key 51 alone, although key 49 has the same character in
        // kUsPlain.
        if (is_us_key(key) && std::strchr(kCtrlCharacters, c))
            table[key_table_row(key, CT)] = static_cast<uint16_t>(Ct(c));
    }
}

// The Hebrew edition's character keys send their US characters, so that the Hebrew keyboard
// mapping of the key processing applies to them.
void write_hebrew_characters(uint16_t* table) {
    // Unlike write_ctrl_characters this covers all 51 keys, including the four that a US keyboard
    // lacks; key 48, for instance, gets '<' and '>'. Both states replace the CHAR entries of the
    // base.
    for (int key = 1; key <= CHARACTER_KEYS; ++key) {
        table[key_table_row(key, S0)] = static_cast<uint8_t>(kUsPlain[key - 1]);
        table[key_table_row(key, SH)] = static_cast<uint8_t>(kUsShifted[key - 1]);
    }
    // The list first empties the character keys with Alt, Shift+Alt and Ctrl+Alt, then fills
    // single Alt keys. Its Alt digits follow the VT function row: Alt+1 to Alt+4 give F(11) to
    // F(14), Alt+5 HELP, Alt+6 DO, and Alt+7 to Alt+0 (keys 8 to 11) F(17) to F(20).
    write_rows(table, kHebrewRows);
}

bool is_hebrew_edition() { return get_edition_code() == HEBREW_EDITION; }

}  // namespace

// Looks the family up without changing a record; -1 stands for a type outside 0 to
// KEYBOARD_TYPE_MAX.
int kbd_keyboard_family(int type) {
    return type >= 0 && type <= KEYBOARD_TYPE_MAX ? kTypeFamilies[type] : -1;
}

// Changes the type and the keys that go with it at once, in both tables, so bindings the user had
// on those function keys are replaced. The rows of kTypeGroups are not written here; they enter
// the default table with the next kbd_load_default_layout, which reads the type stored here. A
// null record or an unknown type changes nothing.
void kbd_set_keyboard_type(KeyboardMap* kbd, int type) {
    if (!kbd || type < 0 || type > KEYBOARD_TYPE_MAX)
        return;
    kbd->keyboard_type = type;
    kbd->keyboard_family = kTypeFamilies[type];
    // Families other than PC and DEC have no function-key set, so both tables stay as they are for
    // them.
    if (kbd->keyboard_family == KEYBOARD_FAMILY_PC)
        kbd_set_pc_function_keys_both(kbd);
    else if (kbd->keyboard_family == KEYBOARD_FAMILY_DEC_LK)
        kbd_set_lk450_function_keys_both(kbd);
    // Reads the type from the record, so it has to follow the assignment above.
    kbd_set_keyboard_type_keys(kbd);
}

// On an LK461 the keys at these two scan codes become separate key numbers, for which the base
// holds "`" and "~" on the first and "<" and ">" on the second. Both entries are written for every
// type, so changing from an LK461 to another keyboard brings the ordinary "esc" and grave keys
// back.
void kbd_set_keyboard_type_keys(KeyboardMap* kbd) {
    if (!kbd)
        return;
    const bool lk461 = kbd->keyboard_type == KEYBOARD_TYPE_LK461;
    kbd->scan_map[SCAN_ESC] = lk461 ? PC_KEY_LK_ESC : PC_KEY_ESC;
    kbd->scan_map[SCAN_GRAVE] = lk461 ? PC_KEY_LK_OEM3 : PC_KEY_GRAVE;
}

// Works on the table it is given and does not use the record, so the same rows serve the current
// and the default table. The zeros for Shift with "print", "scroll" and "pause" remove the shifted
// codes that the LK450 set puts there.
void kbd_set_pc_function_keys(KeyboardMap*, uint16_t* table) {
    if (!table)
        return;
    write_rows(table, kPcFunctionKeys);
    if (is_hebrew_edition())
        write_rows(table, kPcFunctionKeysHebrew);
}

// The counterpart for DEC keyboards; kbd_load_default_layout calls it on the default table alone,
// kbd_set_lk450_function_keys_both on both tables.
void kbd_set_lk450_function_keys(KeyboardMap*, uint16_t* table) {
    if (!table)
        return;
    write_rows(table, kLk450FunctionKeys);
    if (is_hebrew_edition())
        write_rows(table, kLk450FunctionKeysHebrew);
}

// Both tables have to receive the same rows: a saved keyboard file holds the keys whose current
// entry differs from the default, so writing one table alone would make the function keys look
// like changes of the user's.
void kbd_set_pc_function_keys_both(KeyboardMap* kbd) {
    if (!kbd)
        return;
    kbd_set_pc_function_keys(kbd, kbd->current_table);
    kbd_set_pc_function_keys(kbd, kbd->default_table);
}

void kbd_set_lk450_function_keys_both(KeyboardMap* kbd) {
    if (!kbd)
        return;
    kbd_set_lk450_function_keys(kbd, kbd->current_table);
    kbd_set_lk450_function_keys(kbd, kbd->default_table);
}

// Rebuilds the default table for the current emulation class and the record's keyboard type. The
// current table is not touched, so a caller that wants the new layout in force has to carry it
// over.
void kbd_load_default_layout(KeyboardMap* kbd) {
    if (!kbd)
        return;
    uint16_t* table = kbd->default_table;
    // The layers write just the entries they name, so without this the keys of the previous class
    // would show through. The size is taken from the record's array because "table" is a pointer,
    // whose size would clear only a few bytes.
    std::memset(table, 0, sizeof kbd->default_table);
    // The base has to come first: it puts CHAR on the character keys, and the Hebrew and class
    // rows then replace parts of that.
    write_rows(table, kStandardBase);
    write_ctrl_characters(table);
    write_rows(table, kShiftCtrlCharacters);
    // Comes before the class groups, so that a class has the last word on a shared key: Alt+f12
    // reverses the screen in the Hebrew rows, but in class 7 kAltFunctionKeys turns it into
    // Al(F(12)).
    if (is_hebrew_edition())
        write_hebrew_characters(table);

    const int cls = get_term_mode(TM_EMULATION_CLASS);
    for (const ClassGroup& g : kClassGroups)
        if (in_mask(g.class_mask, cls))
            write_rows(table, g.rows, g.count);
    // Follows the class groups so that its rows can correct them. In class 11 with keyboard type 2
    // the "esc" entry goes from ESC in the base to SYSTEM_ATTN in k5250 and ends as 0 through
    // k5250Keys122.
    for (const TypeGroup& g : kTypeGroups)
        if (in_mask(g.class_mask, cls) && in_mask(g.type_mask, kbd->keyboard_type))
            write_rows(table, g.rows, g.count);
    // A DEC keyboard keeps its function-key set across class changes, outside the IBM classes,
    // which use the function keys for themselves.
    if (!is_ibm_class(cls) && (kbd->keyboard_family == KEYBOARD_FAMILY_DEC_LK ||
                               is_term_mode_on(TM_USE_LK450)))
        kbd_set_lk450_function_keys(kbd, table);
}

// The same for callers that hold no record: it works on the one that get_keyboard returns, and
// does nothing if that is null.
void kbd_load_default_layout_wrap() { kbd_load_default_layout(get_keyboard()); }
