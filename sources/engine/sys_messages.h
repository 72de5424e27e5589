// The numbered messages and requests of the message dispatcher (display/dispatcher.h), and the
// records that requests carry by pointer in their long parameter. The libraries below the
// dispatcher post messages through hook::sys_send_message (engine/engine_hooks.h) with these
// codes.
#pragma once

#include <cstdint>

#include "settings/color_block.h"

using SysMessageCode = uint32_t;

// Message and request codes. The numbers are fixed: scripts, other instances and the connection
// layer use them.
enum : SysMessageCode {
    SM_SESSION_CLOSED = 1101,
    SM_STATE_CHANGED = 1102,
    SM_SOCKET_EVENT = 1103,

    SM_FIRST_REQUEST = 3841,
    SM_LOAD_SETUP_FILE = 3841,
    SM_SET_MODE = 3843,
    SM_RESET_MODE = 3844,
    SM_CHANGE_MODE = 3845,
    SM_SET_MODE_VALUE = 3846,
    SM_GET_MODE_VALUE = 3847,
    SM_IS_MODE_ON = 3848,
    SM_SET_KEYBOARD_TYPE = 3850,
    SM_RESET_KEY = 3851,
    SM_MAP_KEY = 3852,
    SM_MAP_KEY_SCRIPT_FILE = 3853,
    SM_MAP_KEY_SCRIPT_COMMAND = 3854,
    SM_DISPLAY_TEXT = 3859,
    SM_MOVE_CURSOR = 3860,
    SM_SET_COLOR = 3861,
    SM_SET_MENU_BAR = 3862,
    SM_INPUT_LINE = 3863,
    SM_STATUS_MESSAGE = 3864,
    SM_CONNECT_STARTED = 3865,
    SM_CONNECT_ENDED = 3866,
    SM_SCREEN_TEXT = 3868,
    SM_FUNCTION_BUTTON = 3876,
    SM_SET_FUNCTION_BUTTON_COUNT = 3878,
    SM_SET_PAD_CELL = 3883,
    SM_SET_PAD_ROWS = 3884,
    SM_SET_PAD_COLS = 3885,
    SM_SET_PAD_SIZE = 3886,
    SM_SET_PAD_POS = 3887,
    SM_RUN_SCRIPT_FILE = 3888,
    SM_RUN_SCRIPT_COMMAND = 3889,
    SM_WAIT_FOR_STRING = 3890,
    SM_WAIT_HOST_READY = 3891,
    SM_GET_CURSOR_ROW = 3892,
    SM_GET_CURSOR_COL = 3893,
    SM_GET_ROWS = 3894,
    SM_GET_COLS = 3895,
    SM_LOCAL_FUNCTION = 3896,
    SM_SEND_TEXT_AS_KEYS = 3897,
    SM_SEND_TEXT_AS_IS = 3898,
    SM_READ_HOST_DATA = 3899,
    SM_SEND_FILE = 3900,
    SM_RECEIVE_FILE = 3901,
    SM_ASCII_SEND = 3902,
    SM_ASCII_RECEIVE = 3903,
    SM_ASCII_RECEIVE_STOP = 3904,
    SM_SET_PRINTER_DELIMITER = 3908,
    SM_SET_CONNECTION_PHASE = 3909,
    SM_IBM_TYPE_TEXT = 3910,
    SM_TO_HOST_CODE = 3911,
    SM_FROM_HOST_CODE = 3912,
    SM_RESET_TERMINAL = 3914,
    SM_CLEAR_SCREEN = 3915,
    SM_CHECK_MAX_SESSIONS = 3916,
    SM_COUNT_SESSIONS = 3918,
    SM_REMOVE_MENU_ITEM = 3931,
    SM_RTS_ON = 3933,
    SM_RTS_OFF = 3934,
    SM_DTR_ON = 3935,
    SM_DTR_OFF = 3936,
    SM_SEND_BREAK = 3937,
    SM_GET_KESTRIN_USER = 3938,
    SM_EMULATE_DATA = 3941,
    SM_QUIT = 3942,
    SM_PRINT_FILE = 3943,
    SM_BEEP = 3944,
    SM_PRINT_SCREEN = 3945,
    SM_START_AUTO_PRINT = 3946,
    SM_STOP_AUTO_PRINT = 3947,
    SM_GET_TITLE = 3950,
    SM_CHECK_CONNECT_ALLOWED = 3951,
    SM_INPUT_PASSWORD = 3952,
    SM_TOGGLE_AUTO_PRINT = 3953,
    SM_LOCK_COLUMNS = 3954,
    SM_UNLOCK_COLUMNS = 3955,
    SM_PRINTER_HEADER = 3956,
    SM_PRINTER_TRAILER = 3957,
    SM_LOAD_PRINTER_FILE = 3958,
    SM_SET_PRINT_FILE_NAME = 3963,
    SM_SEND_ABORT_OUTPUT = 3964,
    SM_MENU_COMMAND = 3965,
    SM_GET_ANSWERBACK = 3966,
    SM_COPY_TO_CLIPBOARD = 3969,
    SM_COPY_FROM_CLIPBOARD = 3970,
    SM_PASTE_FROM_CLIPBOARD = 3971,
    SM_DISPLAY_TRANSPARENT = 3972,
    SM_OPEN_KEYBOARD_FILE = 3974,
    SM_OPEN_PAD_FILE = 3975,
    SM_REPEAT_RIGHT_CTRL = 3977,
    SM_REPEAT_LEFT_CTRL = 3978,
    SM_REPEAT_RIGHT_ALT = 3979,
    SM_REPEAT_LEFT_ALT = 3980,
    SM_BINARY_SEND = 3984,
    SM_BINARY_RECEIVE = 3985,
    SM_BINARY_RECEIVE_STOP = 3986,
    SM_WAIT_KEYBOARD_UNLOCK = 3990,
    SM_SET_MOUSE_CONTROL = 3993,
    SM_SET_EXIT_GUARD = 3994,
    SM_SET_WYSE_ESC_B = 3995,
    SM_SET_PRINTER_HEADER_LINES = 3996,
    SM_MAP_KEY_440 = 3997,
    SM_GET_MODEM_NAME = 3998,
    SM_GET_MODEM_INIT = 3999,
    SM_ADVANCED_PRINTER = 4007,
    SM_SET_SYSREQ_TEXT = 4008,
    SM_SET_BREAK_TIMER = 4010,
    SM_SET_KEEPALIVE_TIMER = 4011,
    SM_USE_ALT_KEY_UP = 4012,
    SM_SET_MOUSE_REPORT = 4013,
    SM_GET_COMM_STATE = 4014,
    SM_WAIT_MODE_299 = 4020,
    SM_SET_RECONNECT_MESSAGE_FILE = 4031,
    SM_RUN_SECURITY_DIALOG = 4033,
    SM_LAST_REQUEST = 4033,
};

// The bit that SM_GET_COMM_STATE adds to the communication type while connected.
constexpr intptr_t COMM_STATE_CONNECTED = 0x1000;
// The most characters SM_INPUT_LINE returns; its buffer holds one more for the terminator.
constexpr int INPUT_LINE_MAX = 100;

// ---- Records passed by pointer in the long parameter. Texts are terminated 8-bit text.

// SM_INPUT_LINE and SM_INPUT_PASSWORD: the answer goes into result (INPUT_LINE_MAX + 1 bytes).
struct InputLineRequest {
    char* result;
    const char* caption;
    const char* prompt;
};

// SM_SCREEN_TEXT operations.
enum : int32_t {
    SCREEN_TEXT_RECT = 1,
    SCREEN_TEXT_STREAM = 2,
    SCREEN_TEXT_FIELD = 3,
    SCREEN_TEXT_RECT_SIZE = 4,
    SCREEN_TEXT_STREAM_LENGTH = 5,
    SCREEN_TEXT_LOCATE_FIELD = 6,
};

// SM_SCREEN_TEXT: rows and columns are 1-based. Operation 3 reads result as the length wanted;
// operations 4 to 6 answer in result, and 6 also moves start_row and start_col to the field.
struct ScreenTextRequest {
    int32_t operation;
    int32_t start_row;
    int32_t start_col;
    int32_t end_row;
    int32_t end_col;
    char* buffer;
    int32_t result;
    int32_t field;
    int32_t further;
};

// SM_WAIT_FOR_STRING: text (host bytes) may be null; at_position non-zero compares at row and
// column only.
struct WaitStringRequest {
    const char* text;
    int32_t row;
    int32_t col;
    int32_t timeout_seconds;
    int32_t at_position;
};

// SM_FUNCTION_BUTTON: only operation 3 (set a button) acts on this platform.
struct FunctionButtonRequest {
    int32_t operation;
    int32_t position;
    int32_t unused1;
    int32_t unused2;
    int32_t button;  // 1 to FUNCTION_BUTTON_COUNT
    const char* label;
    const char* script;
};

constexpr int FUNCTION_BUTTON_OP_SET = 3;
constexpr int FUNCTION_BUTTON_COUNT = 24;
constexpr int FUNCTION_BUTTON_MAX_ROWS = 24;

// SM_SET_PAD_CELL: row and column are 1-based.
struct PadCellRequest {
    int32_t unused1;
    int32_t unused2;
    int32_t row;
    int32_t col;
    int32_t unused3;
    const char* label;
    const char* script;
};

// SM_SET_COLOR: palette indexes 0 to 15 (the script colour keywords' codes).
struct ColorPair {
    int32_t background;
    int32_t foreground;
};

constexpr int PALETTE_SIZE = 16;

// SM_IBM_TYPE_TEXT.
struct TypeTextRequest {
    int32_t row;
    int32_t col;
    const char* text;
};
