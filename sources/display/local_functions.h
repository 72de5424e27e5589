// The emulator's own functions bound to keys, menus, mouse actions and scripts: local_function
// (key_processing.h) hands every code here first; what the table does not consume goes on to
// the emulation's key handler.
#pragma once

#include <string>

// The local function codes (TermKeyCode whole values) that the default layouts use by number.
enum LocalFunctionCode : int {
    LF_NEW_WINDOW = 4355,
    LF_RECORD_TOGGLE = 4356,
    LF_RECORD_PLAY = 4357,
    LF_SELECT_ALL = 4358,
    LF_SELECT_NONE = 4359,
    LF_CURSOR_TYPE = 4361,
    LF_VIEW_LEFT = 4363,
    LF_VIEW_RIGHT = 4364,
    LF_VIEW_LINE_UP = 4365,
    LF_VIEW_LINE_DOWN = 4366,
    LF_VIEW_TOP = 4367,
    LF_VIEW_BOTTOM = 4368,
    LF_VIEW_PAGE_UP = 4369,
    LF_VIEW_PAGE_DOWN = 4370,
    LF_HELP_INDEX = 4372,
    LF_EDIT_CAPTURE_FILE = 4374,
    LF_COPY = 4375,
    LF_PASTE = 4376,
    LF_CUT = 4377,
    LF_COPY_NUMBERS = 4384,
    LF_DIAL = 4385,
    LF_AUTO_PRINT = 4386,
    LF_SEND_ANSWERBACK = 4387,
    LF_CODE_PAGE_SCREEN = 4389,
    LF_EDIT_DEFAULT_SETUP = 4390,
    LF_CHARACTER_SET_SCREEN = 4391,
    LF_CELL_INFO = 4608,
    LF_CLASS_3270 = 4609,
    LF_CLASS_5250 = 4610,
    LF_CLASS_HP = 4611,
    LF_DG_WRAPPED_KEYS = 4612,
    LF_KEY_INFO = 4613,
    LF_WINDOW_INFO = 4614,
    LF_TANDEM_STATE = 4615,
    LF_MENU_BAR = 4616,
    LF_IBM_NORMAL_SCREEN = 4625,
    LF_IBM_ALTERNATE_SCREEN = 4626,
    LF_TRACE = 4627,
    LF_TCPIP_LOG = 4628,
    LF_CAPTURE_KEYS = 4629,
    LF_EMPTY = 4630,
    LF_CLASS_TANDEM = 4631,
    LF_IBM_NO_ALTERNATE_SIZE = 4632,
};

// Carries out the local function of code (16 bits, sign-extended). True when the code was
// consumed; false when it goes on to the dispatch tail (a code without an entry, or an entry
// that continues after its action).
bool local_function_table(int code);

// The Hebrew keyboard mapping on or off (terminal mode 83; the HP emulation's push mode in
// class 16), repainting the screen when the change came from the keyboard.
void kbd_set_hebrew_keyboard(bool on);

// The keyword of the host code page in force for the class (the code-page screen's "HOST: "
// line): the IBM code page in classes 10 and 11, else the supplemental set (8-bit data) or the
// national set.
const char* kbd_get_setting_name(int emulation_class);

// The texts of the two notices: the cell at the cursor, and the window and font sizes.
std::string kbd_cursor_cell_text();
std::string kbd_window_info_text();
