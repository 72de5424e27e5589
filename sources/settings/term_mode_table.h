// The storage of the terminal mode table (engine/term_modes.h): the mode numbers, the values
// and their previous values, read and stored without side effects. Changes that run a mode's
// side effect live with the engine; code below it reaches them through the term-mode slots of
// settings/settings_hooks.h.
#pragma once

using Term_Mode_Type = int;

constexpr int TERM_MODE_COUNT = 368;
// reset_all_modes clears only the modes below this number.
constexpr int TERM_MODE_RESET_COUNT = 358;

constexpr int TERM_MODE_NEVER_SET = -2;
constexpr int TERM_MODE_FORGOTTEN = -1;

// Mode numbers that this code and its neighbours give a meaning to. The numbers are fixed: files,
// scripts and host requests use them.
enum : Term_Mode_Type {
    TM_CURSOR_ON_STATUS_LINE = 1,
    TM_STATUS_LINE_TYPE = 2,
    TM_EIGHT_BIT_CONTROLS = 5,
    TM_EIGHT_BIT_DATA = 6,
    TM_VT100_COMPATIBLE = 7,
    TM_COLUMNS_132 = 9,
    TM_USE_NRC = 11,
    TM_ORIGIN = 12,
    TM_INSERT = 15,
    TM_EDIT = 17,
    TM_CURSOR_VISIBLE = 27,
    TM_CURSOR_UNDERLINE = 30,
    TM_HORIZONTAL_COUPLING = 34,
    TM_HORIZONTAL_COUPLING_ALT = 35,
    TM_PAGE_COUPLING = 37,
    TM_KEYBOARD_LOCKED = 38,
    TM_BACKSPACE_DELETE = 39,
    TM_LOCK_AUTO_REPEAT = 46,
    TM_WARNING_BELL = 52,
    TM_AUTOWRAP = 53,
    TM_LOCAL_ECHO = 65,
    TM_REVERSE_SCREEN = 66,
    TM_SMOOTH_SCROLL = 67,
    TM_PRINT_STATE = 69,
    TM_PRINTER_CLOSE_DELAY = 70,
    TM_SHOW_CONTROLS = 72,
    TM_NUM_LOCK = 73,
    TM_CAPS_LOCK = 74,
    TM_SCROLL_LOCK = 75,
    TM_RIGHT_TO_LEFT_SCREEN = 76,
    TM_SCREEN_DIRECTION = 77,
    TM_RIGHT_TO_LEFT_TYPING = 78,
    TM_HEBREW = 83,
    TM_HEBREW_DATA = 84,
    TM_TERMINAL_ONLINE = 85,
    TM_UNSCALED_SCREEN = 86,
    TM_EMULATION_CLASS = 90,
    TM_SIDE_MARGINS = 98,
    TM_SELECT_KEY_HIGHLIGHT_MENU = 104,
    TM_PAGE_MODE = 106,
    TM_SCREEN_REFRESH = 112,
    TM_HIDE_BUTTONS = 120,
    TM_HIDE_STATUS_BAR = 121,
    TM_HIDE_TOOLBAR = 122,
    TM_LK450_KEYBOARD = 133,
    TM_NRC_TABLES = 134,
    TM_JOB_DELIMITER = 135,
    TM_JOB_DELIMITER_ARMED = 136,
    TM_JOB_DELIMITER_SEEN = 137,
    TM_IBM_INPUT_INHIBITED = 138,
    TM_IBM_SYSTEM_WAIT = 139,
    TM_IBM_RECORD_ASSEMBLING = 140,
    TM_CONNECTION_PHASE = 142,
    TM_IBM_INSERT = 143,
    TM_IBM_NUMERIC_FIELD = 144,
    TM_3270_NEW_CODE = 146,
    TM_HEBREW_3270_DOLLAR = 147,
    TM_AUTO_REVERSE = 150,
    TM_GRAPHICAL_LOOK = 153,
    TM_IBM_FIELD_REVERSE = 157,
    TM_IBM_SESSION = 160,
    TM_EMULATION_TYPE = 165,
    TM_IBM_PRINTER_SESSION = 166,
    TM_SHOW_FRAME = 169,
    TM_3270_CHARACTER_SET = 170,
    TM_UPS_SET = 178,
    TM_UI_LANGUAGE = 184,
    TM_5250_CODE_PAGE = 185,
    TM_LOCK_COLUMNS = 188,
    TM_5250_MESSAGE_WAITING = 191,
    TM_HISTORY_SIZE = 192,
    TM_TANDEM_BLOCK = 200,
    TM_HP_BLOCK = 208,
    TM_HP_MEMORY_LOCK = 210,
    TM_HP_MODE_229 = 229,
    TM_HP_MODE_230 = 230,
    TM_HP_UPPER_CASE = 254,
    TM_LINE_EDIT = 259,
    TM_LINE_EDIT_NO_ECHO = 260,
    TM_LINE_EDIT_LINE = 261,
    TM_IBM_RESET_KIND = 264,
    TM_CURSOR_BLINK_RATE = 284,
    TM_INACTIVITY_TIMEOUT = 286,
    TM_WORD_WRAP = 287,
    TM_IBM_HIGHLIGHT = 303,
    TM_MENU_HOTSPOTS = 304,
    TM_OPTION_HOTSPOTS = 305,
    TM_URL_HOTSPOTS = 306,
    TM_MAIL_HOTSPOTS = 307,
    TM_NO_ERASE_ON_COLUMN_CHANGE = 313,
    TM_HISTORY_SCROLL_AREA = 322,
    TM_SELECT_KEY_HIGHLIGHT = 323,
    TM_PC_COMMAND_POLICY = 324,
    TM_AUX_SEND = 326,
    TM_KEYBOARD_LOCK_MESSAGE = 339,
    TM_HOST_MODE_CHANGE = 344,
};

// The table itself; read it through the functions below. They are inline because the receive
// road asks for modes for every byte it handles.
namespace term_mode_detail {
extern int values[TERM_MODE_COUNT];
}  // namespace term_mode_detail

// ---- Reading (no side effects).
inline int get_term_mode(Term_Mode_Type mode) {
    return mode >= 0 && mode < TERM_MODE_COUNT ? term_mode_detail::values[mode] : 0;
}
int get_prev_term_mode(Term_Mode_Type mode);
inline bool is_term_mode_on(Term_Mode_Type mode) {
    const int value = get_term_mode(mode);
    return value == 1 || value == 3;
}
inline bool is_term_mode_off(Term_Mode_Type mode) { return !is_term_mode_on(mode); }
bool was_term_mode_on(Term_Mode_Type mode);

// ---- Raw stores: the previous value is saved, no side effect runs.
void store_term_mode_off(Term_Mode_Type mode);
void store_term_mode_on(Term_Mode_Type mode);
void store_term_mode_flag(Term_Mode_Type mode, bool flag);
void store_term_mode_value(Term_Mode_Type mode, int value);

// ---- Initialisation: every mode and its previous value never set; every previous value
// forgotten.
void init_term_modes();
void reset_prev_modes();
