/*
 * Changes and reads terminal settings for scripts, and assigns script variables. "set" first looks
 * its parameter name up as a keyword, whose code selects a row of set_rows; the row says how the
 * values are checked, where they go and how a refusal is worded. A name that is no keyword is
 * tried as a terminal mode, through the same lookup that "get" and "toggle" use. Values end up in
 * the session's connection parameters, in the setup store, or in requests sent to the
 * interpreter's window. Answers and error texts are left in the interpreter's result, with the
 * completion code telling which of the two it is.
 */
#include "msl/terminal_params.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/aux_devices.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "display/dispatcher.h"
#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "engine/term_modes.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"
#include "settings/printer_files.h"
#include "settings/settings_store.h"

namespace {

// The usage tail for calls where no parameter row is known, so nothing more exact can be said
// about the arguments.
constexpr const char* ANY_ARGS = "?arg arg ...?";
// Size of the buffer a text answer is written to; with the closing zero, a script gets 1023 bytes
// at most.
constexpr int TEXT_REQUEST_SIZE = 1024;
constexpr int CAPS_LOCK_KEY = 83;

// Requests of "set" and "get" that have no named code in the dispatcher: this platform does not
// serve them, and they are sent all the same.
enum : uint32_t {
    REQ_FUNC_ROWS = 3877,
    // Serves both the prefix and the suffix: the value sent along is the row's kind, 0 for the
    // prefix and 1 for the suffix.
    REQ_PRINT_PREFIX = 3905,
    REQ_PRINTER_CLOSE_DELAY = 3906,
    REQ_GET_PRINTER_CLOSE_DELAY = 3907,
    REQ_SESSION_INDEX = 3919,
    REQ_LU_NAME = 3959,
    REQ_ACTIVE_LU_NAME = 3960,
    REQ_PRINTER_NAME = 3961,
    REQ_SET_PRINTER_NAME = 3962,
    REQ_SESSION_CONNECTED = 3967,
    // Shared by four parameters, told apart by the row's kind, 1 to 4, which is sent as the
    // request's value.
    REQ_VIEW = 3981,
    REQ_CONNECTED_HOST_NAME = 4000,
    REQ_PRINT_DIRECTION = 4021,
    REQ_END_OF_MEDIUM = 4022,
    REQ_FUNC_HOTSPOT_ROWS = 4023,
    REQ_MENU_HOTSPOT_ROWS = 4024,
    REQ_BLOCK_PASTE = 4025,
    REQ_MARK_FUNC_ONLY = 4026,
    REQ_SESSION_OVERLAP = 4029,
    REQ_PRINT_CPI = 4030,
    REQ_ANSWERBACK = 4032,
};

// What a "set" parameter does with its values.
enum class Act {
    CI_KIND,      // one word of a value kind -> connection integer
    CI_SWITCH,    // one switch -> connection integer, written only when it changes
    CS_TEXT,      // one text -> connection string
    REQ_KIND,     // one word of a value kind -> request
    REQ_SWITCH,   // one switch -> request
    REQ_NUMBER,   // one number -> request
    REQ_TEXT,     // one text -> request
    MODE_KIND,    // one word of a value kind -> terminal mode
    // The third setting goes out as 2, after 0 for off and 1 for on.
    MODE_SWITCH,  // one switch with a third setting -> terminal mode
    SPECIAL,      // handled by its own code below
};

// How a refusal is worded.
enum class Form { P, S, W };

// One parameter of "set". Adding a plain parameter takes only a row; a row with Act::SPECIAL also
// needs a case in set_special, or the parameter is refused.
struct SetRow {
    int code;
    Act act;
    // A few SPECIAL rows hold 0 here because their code calls a function directly and has no use
    // for a target.
    int target;  // connection parameter or string code, request or mode
    // Some SPECIAL rows use it differently, as a fixed number sent with the request, such as 0 and
    // 1 for codes 77 and 78.
    int kind;    // value kind of the *_KIND acts
    Form form;
    // Null in the S form when the switch has no third word; refuse then offers just on and off.
    const char* usage;  // usage text (P), the text's name (W), or the third switch word (S)
};

// The parameters of "set", by their keyword code.
const SetRow set_rows[] = {
    {8, Act::CI_KIND, CP_BAUD_RATE, 9, Form::P, "#"},
    {10, Act::CI_KIND, CP_FLOW_CONTROL, 11, Form::P, "[none | xonxoff | hardware]"},
    {12, Act::SPECIAL, CP_STOP_BITS, 0, Form::P, "[1 | 2]"},
    {13, Act::SPECIAL, CP_PARITY, 0, Form::P, "[7 | 8] [none | even | odd | mark | space]"},
    {15, Act::CI_KIND, CP_COMM_TYPE, 16, Form::P, "\"comm type\""},
    {17, Act::SPECIAL, CP_PORT_NUMBER, 0, Form::P, "number"},
    {18, Act::SPECIAL, CP_PORT_NUMBER, 0, Form::P, "number"},
    {19, Act::CS_TEXT, CS_HOST_NAME, 0, Form::W, "host name"},
    {52, Act::CS_TEXT, CS_HOST_NAME, 0, Form::W, "system name"},
    {20, Act::CS_TEXT, CS_TERMINAL_ID, 0, Form::W, "terminal id"},
    {21, Act::CS_TEXT, CS_LU_NAME, 0, Form::W, "lu name"},
    {22, Act::CI_KIND, CP_LU_CATEGORY, 23, Form::P, "[public | pooled | dedicated]"},
    {24, Act::CI_SWITCH, CP_USE_TN3270E, 0, Form::S, nullptr},
    {27, Act::SPECIAL, CP_TELNET_PORT, 0, Form::P, "port"},
    {28, Act::CI_SWITCH, CP_BINARY_MODE, 0, Form::S, nullptr},
    {29, Act::CI_KIND, CP_SECURITY_TYPE, 30, Form::P, "[unsecured | ssl | ssh | kerberos]"},
    {31, Act::CI_KIND, CP_SSL_TYPE, 32, Form::P, "[ssl2 | ssl3 | tls1]"},
    {33, Act::SPECIAL, SK_SSL_CERTIFICATE_SETTINGS, 34, Form::P,
     "[Check-Path | Accept-All | Display-Unknown | Allow-Save ]"},
    {35, Act::CI_KIND, CP_SSH_TYPE, 36, Form::P, "[ssh1 | ssh2]"},
    {37, Act::CI_SWITCH, CP_SSH_SHOW_INFO, 0, Form::S, nullptr},
    {38, Act::CI_SWITCH, CP_SSH_SHOW_LOGIN_DIALOG, 0, Form::S, nullptr},
    {39, Act::CI_KIND, CP_SSH_CIPHER, 40, Form::P, "[3des | blowfish | des | aes]"},
    {41, Act::CI_SWITCH, CP_SSH_ENABLE_COMPRESSION, 0, Form::S, nullptr},
    {42, Act::CI_SWITCH, CP_SSH_ENABLE_X11, 0, Form::S, nullptr},
    {43, Act::CI_SWITCH, CP_SSH_ATTEMPT_TIS, 0, Form::S, nullptr},
    {44, Act::CI_SWITCH, CP_SSH_ALLOW_AGENT, 0, Form::S, nullptr},
    {45, Act::CS_TEXT, CS_SSH_USERNAME, 0, Form::W, "username"},
    {46, Act::CS_TEXT, '=', 0, Form::W, "file name"},
    {53, Act::CS_TEXT, CS_DEVICE_NAME, 0, Form::W, "device name"},
    {54, Act::CS_TEXT, CS_MESSAGE_QUEUE, 0, Form::W, "message queue"},
    {55, Act::CS_TEXT, CS_MESSAGE_LIBRARY, 0, Form::W, "message library"},
    {56, Act::CI_SWITCH, CP_AUTO_SIGNON, 0, Form::S, nullptr},
    {59, Act::CI_SWITCH, CP_USE_AVAILABLE_LU, 0, Form::S, nullptr},
    {60, Act::CS_TEXT, CS_NODE_NAME, 0, Form::W, "node name"},
    {61, Act::CS_TEXT, CS_SERVICE_NAME, 0, Form::W, "service name"},
    {62, Act::CS_TEXT, CS_USER_NAME, 0, Form::W, "username"},
    {63, Act::CS_TEXT, CS_SERVER_NAME, 0, Form::W, "host name"},
    {64, Act::SPECIAL, 0, 0, Form::P, "\"session name\""},
    {65, Act::REQ_KIND, SM_SET_KEYBOARD_TYPE, 66, Form::P, "[default | lk450]"},
    {67, Act::SPECIAL, REQ_PRINTER_CLOSE_DELAY, 0, Form::P, "\"timeout in seconds\""},
    {68, Act::REQ_NUMBER, SM_SET_PRINTER_DELIMITER, 0, Form::P, "decimal-ascii-code"},
    {69, Act::REQ_NUMBER, REQ_FUNC_ROWS, 0, Form::P, "number"},
    {70, Act::REQ_NUMBER, SM_SET_FUNCTION_BUTTON_COUNT, 0, Form::P, "number"},
    {71, Act::REQ_NUMBER, SM_SET_PAD_ROWS, 0, Form::P, "number"},
    {72, Act::REQ_NUMBER, SM_SET_PAD_COLS, 0, Form::P, "number"},
    {73, Act::SPECIAL, SM_SET_PAD_SIZE, 0, Form::P, "width height"},
    {74, Act::SPECIAL, SM_SET_PAD_POS, 0, Form::P, "x y"},
    {75, Act::REQ_NUMBER, SM_CHECK_MAX_SESSIONS, 0, Form::P, "number"},
    {76, Act::SPECIAL, 282, 0, Form::P, "unicode-value"},
    {77, Act::SPECIAL, REQ_PRINT_PREFIX, 0, Form::W, "\"string\""},
    {78, Act::SPECIAL, REQ_PRINT_PREFIX, 1, Form::W, "\"string\""},
    {83, Act::REQ_TEXT, SM_PRINTER_HEADER, 0, Form::W, "[header]"},
    {84, Act::REQ_TEXT, SM_PRINTER_TRAILER, 0, Form::W, "[trailer]"},
    {85, Act::SPECIAL, SM_DISPLAY_TRANSPARENT, 0, Form::P, "row col header"},
    {86, Act::REQ_SWITCH, 3973, 0, Form::S, nullptr},
    {87, Act::REQ_SWITCH, SM_REPEAT_RIGHT_CTRL, 0, Form::S, nullptr},
    {88, Act::REQ_SWITCH, SM_REPEAT_LEFT_CTRL, 0, Form::S, nullptr},
    {89, Act::REQ_SWITCH, SM_REPEAT_RIGHT_ALT, 0, Form::S, nullptr},
    {90, Act::REQ_SWITCH, SM_REPEAT_LEFT_ALT, 0, Form::S, nullptr},
    {91, Act::SPECIAL, REQ_VIEW, 1, Form::P, "row col rows cols"},
    {92, Act::SPECIAL, REQ_VIEW, 2, Form::P, "row col rows cols"},
    {93, Act::SPECIAL, REQ_VIEW, 3, Form::P, "rows cols"},
    {94, Act::SPECIAL, REQ_VIEW, 4, Form::P, "row col"},
    {95, Act::REQ_SWITCH, SM_SET_MOUSE_CONTROL, 0, Form::S, nullptr},
    {96, Act::REQ_SWITCH, SM_SET_EXIT_GUARD, 0, Form::S, nullptr},
    {97, Act::REQ_SWITCH, SM_SET_WYSE_ESC_B, 0, Form::S, nullptr},
    {98, Act::SPECIAL, SM_SET_PRINTER_HEADER_LINES, 0, Form::P, "number"},
    {99, Act::REQ_SWITCH, SM_USE_ALT_KEY_UP, 0, Form::S, nullptr},
    {100, Act::REQ_SWITCH, SM_SET_MOUSE_REPORT, 0, Form::S, nullptr},
    {104, Act::REQ_TEXT, SM_SET_PRINT_FILE_NAME, 0, Form::W, "print-file-name"},
    {105, Act::REQ_TEXT, REQ_SET_PRINTER_NAME, 0, Form::W, "print-device-name"},
    {107, Act::MODE_KIND, 113, 106, Form::P, "[none | print-manager | device | file | aux]"},
    {109, Act::REQ_KIND, REQ_PRINT_DIRECTION, 108, Form::P, "[r2l | l2r]"},
    {111, Act::REQ_KIND, REQ_END_OF_MEDIUM, 110, Form::P, "[cr | crlf | ff]"},
    {112, Act::SPECIAL, REQ_FUNC_HOTSPOT_ROWS, 0, Form::P, "start end"},
    {113, Act::SPECIAL, REQ_MENU_HOTSPOT_ROWS, 0, Form::P, "start end"},
    {114, Act::REQ_SWITCH, REQ_BLOCK_PASTE, 0, Form::S, nullptr},
    {115, Act::REQ_SWITCH, REQ_MARK_FUNC_ONLY, 0, Form::S, nullptr},
    {117, Act::MODE_KIND, 115, 116, Form::P, "[no_convert | ibm | digital | graphics]"},
    {118, Act::MODE_KIND, 116, 116, Form::P, "[no_convert | ibm | digital | graphics]"},
    {119, Act::SPECIAL, 117, 0, Form::P, "#"},
    {120, Act::SPECIAL, 357, 0, Form::P, "height in 600 DPI"},
    {141, Act::SPECIAL, 0, 0, Form::P, "\"keyboard locale\""},
    {142, Act::REQ_SWITCH, REQ_SESSION_OVERLAP, 0, Form::S, nullptr},
    {143, Act::SPECIAL, REQ_PRINT_CPI, 0, Form::P, "[original CPI] [desired CPI]"},
    {144, Act::REQ_TEXT, SM_SET_RECONNECT_MESSAGE_FILE, 0, Form::W, "\"file path\""},
    {145, Act::REQ_TEXT, REQ_ANSWERBACK, 0, Form::W, "\"message text\""},
    {146, Act::MODE_SWITCH, 324, 0, Form::S, "ask"},
    {147, Act::MODE_SWITCH, 325, 0, Form::S, "echo"},
    {148, Act::MODE_SWITCH, 337, 0, Form::S, "ask"},
    {149, Act::MODE_SWITCH, 328, 0, Form::S, "after-drain"},
};

// Linear search by keyword code, which must be unique in the table since the first match wins.
const SetRow* find_set_row(int code) {
    for (const SetRow& row : set_rows)
        if (row.code == code)
            return &row;
    // Reached when a word is a known keyword but not a parameter of "set"; Msl_SetCmd then refuses
    // it with the general usage.
    return nullptr;
}

// Numbers read as the commands read them: a non-number is 0.
int number_of(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// The arguments of one "set" call as the helpers pass them around. It owns nothing: the pointers
// lead into the command's argument vector and the static tables, so it must not outlive the call.
struct SetCall {
    ScriptInterp* interp;
    const char* command;
    const char* name;
    // Null until the name has been resolved; refuse copes with that, while set_parameter and
    // set_special need a row.
    const SetRow* row;
    int count;    // values after the name
    char** values;
};

// Builds the error text from the row's form and answers SCRIPT_ERROR, so a caller can refuse and
// return in one step. Nothing may have been changed before it is called.
int refuse(const SetCall& c) {
    std::string message;
    // Without a row the P form with the general usage is used, for example: wrong args: should be
    // "set foo ?arg arg ...?".
    const char* usage = c.row ? c.row->usage : ANY_ARGS;
    const Form form = c.row ? c.row->form : Form::P;
    switch (form) {
        case Form::P:
            message = std::string("wrong args: should be \"") + c.command + " " + c.name + " " +
                      usage + "\"";
            break;
        case Form::S:
            // With exactly one value the value itself was bad, so the text says "arg"; with
            // another number of values it says "# args". For a third word "ask" the choice reads
            // [on | off | ask].
            message = std::string("wrong ") + (c.count == 1 ? "arg" : "# args") +
                      ": should be \"set " + c.name + " [on | off" +
                      (usage ? std::string(" | ") + usage : std::string()) + "]\"";
            break;
        case Form::W:
            message = std::string(c.command) + " " + c.name + " \"" + usage + "\"";
            break;
    }
    result_reset(c.interp);
    // The message is a local string that dies on return, hence the volatile kind, where the fixed
    // literals elsewhere are passed as static.
    result_set(c.interp, message.c_str(), RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

Session* session() { return get_current_session(); }

// Handles the parameters that need their own count, range or packing. Each case checks the count
// before it touches v[1] or v[2], because Msl_SetCmd guarantees only v[0].
int set_special(const SetCall& c) {
    const SetRow& row = *c.row;
    char** v = c.values;
    switch (row.code) {
        case 12:  // stop-bits
            if (c.count != 1 || (std::strcmp(v[0], "1") != 0 && std::strcmp(v[0], "2") != 0))
                return refuse(c);
            // Stored counting from zero: "1" becomes 0 and "2" becomes 1.
            set_session_param(session(), CP_STOP_BITS, v[0][0] == '2' ? 1 : 0);
            return SCRIPT_OK;
        case 13: {  // parity: data bits and parity together
            if (c.count != 2)
                return refuse(c);
            const bool seven = std::strcmp(v[0], "7") == 0;
            if (!seven && std::strcmp(v[0], "8") != 0)
                return refuse(c);
            // The position in this array is the stored parity number, so the order matters. It
            // differs from the usage text: space is 3 and mark is 4.
            static const char* const names[] = {"none", "even", "odd", "space", "mark"};
            int parity = -1;
            for (int i = 0; i < 5; ++i)
                if (std::strcmp(v[1], names[i]) == 0)
                    parity = i;
            if (parity < 0)
                return refuse(c);
            // Both settings share one number: 0 to 4 mean eight data bits and 5 to 9 seven. "8
            // mark" gives 4, "7 even" gives 1 + 5 = 6.
            set_session_param(session(), CP_PARITY, parity + (seven ? 5 : 0));
            return SCRIPT_OK;
        }
        case 17:
        case 18: {  // port-number, aux-port-number
            if (c.count != 1)
                return refuse(c);
            // A word that is no number reads as 0 and so falls to the range check below.
            const int n = number_of(v[0]);
            if (n < 1 || n > 128)
                return refuse(c);
            // Ports are numbered from 1 in scripts and from 0 in the parameter, so "3" is stored
            // as 2. Code 17 writes to the current session, code 18 to the first auxiliary one.
            set_session_param(row.code == 17 ? session() : get_aux1_session(), CP_PORT_NUMBER,
                              n - 1);
            return SCRIPT_OK;
        }
        case 27: {  // telnet-port
            if (c.count != 1)
                return refuse(c);
            const int n = number_of(v[0]);
            // A port outside 1 to 65535 isn't refused but replaced by 23, the standard telnet
            // port; "70000" and "abc" both end up there.
            set_session_param(session(), CP_TELNET_PORT, n >= 1 && n <= 65535 ? n : 23);
            return SCRIPT_OK;
        }
        case 33: {  // ssl-settings
            if (c.count != 1)
                return refuse(c);
            const int value = lookup_script_value_of_kind(c.interp, v[0], row.kind);
            if (value < 0)
                return refuse(c);
            // Goes to the setup store, unlike the neighbouring connection settings, which are
            // written to the current session.
            set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, value);
            return SCRIPT_OK;
        }
        case 64:  // session-name
            if (c.count != 1)
                return refuse(c);
            // The name is kept in the session's slot, not in its connection strings; the title is
            // refreshed only after the slot has the new name.
            shm_set_slot_name(session_get_slot_index(session()), v[0]);
            update_session_title(session());
            return SCRIPT_OK;
        case 67: {  // printer-close-delay
            if (c.count != 1)
                return refuse(c);
            const int n = number_of(v[0]);
            // Has its own message because the general usage text doesn't give the limits. A word
            // that is no number reads as 0 and is accepted as no delay.
            if (n < 0 || n > 5) {
                result_set(c.interp, "printer delay must be from 0 to 5 seconds", RESULT_STATIC);
                return SCRIPT_ERROR;
            }
            script_request(c.interp, row.target, n, 0);
            return SCRIPT_OK;
        }
        case 73:
        case 74: {  // pad-size, pad-pos
            if (c.count != 2)
                return refuse(c);
            int a = number_of(v[0]);
            int b = number_of(v[1]);
            // Only a position has its negative numbers raised to 0; a size goes to the packing as
            // it was read.
            if (row.code == 74) {
                a = std::max(a, 0);
                b = std::max(b, 0);
            }
            // Two 16-bit halves in one number: the first value low, the second high. Width 80 and
            // height 24 give 80 + 24 * 65536 = 1572944. The product is formed as intptr_t because
            // a second value above 32767 would overflow an int.
            const intptr_t packed = (a & 0xFFFF) + static_cast<intptr_t>(b & 0xFFFF) * 65536;
            script_request(c.interp, row.target, 0, packed);
            return SCRIPT_OK;
        }
        case 76: {  // column-mark, in hexadecimal
            if (c.count != 1)
                return refuse(c);
            long n = std::strtol(v[0], nullptr, 16);
            // Limits the character to 32 through 14745 instead of refusing it. "7c" gives 124,
            // while "5" or a word without hexadecimal digits gives 32.
            n = n < 33 ? 32 : (n > 14744 ? 14745 : n);
            script_request(c.interp, SM_SET_MODE_VALUE, row.target, n);
            return SCRIPT_OK;
        }
        case 77:
        case 78:  // print-prefix, print-suffix
            if (c.count != 1)
                return refuse(c);
            script_request_val(c.interp, row.target, row.kind, v[0]);
            return SCRIPT_OK;
        case 85: {  // display-transparent-script
            if (c.count != 3)
                return refuse(c);
            const int r = number_of(v[0]);
            const int col = number_of(v[1]);
            // Both numbers must fit in one byte for the packing below; the lower limit also
            // refuses words that are no number, since they read as 0.
            if (r < 1 || r > 255 || col < 1 || col > 255)
                return refuse(c);
            // The row sits in the low byte and the column in the next one: row 5, column 10 gives
            // 5 + 10 * 256 = 2565. The third value travels as text.
            script_request_val(c.interp, row.target, r + col * 256, v[2]);
            return SCRIPT_OK;
        }
        case 91:
        case 92:
        case 93:
        case 94: {  // view, fixed-view, view-size, view-position
            // Codes 91 and 92 take a position and a size, 93 and 94 only one of the pair.
            const int wanted = row.code <= 92 ? 4 : 2;
            if (c.count != wanted)
                return refuse(c);
            // Four numbers are always passed, with the unused ones left at 0; the kind tells the
            // receiver which form it has. The array lives on this stack frame, so it has to be
            // read before the request returns.
            int32_t numbers[4] = {};
            for (int i = 0; i < wanted; ++i)
                numbers[i] = number_of(v[i]);
            script_request_val(c.interp, row.target, row.kind, numbers);
            return SCRIPT_OK;
        }
        case 98:  // printer-header-lines
            if (c.count != 1)
                return refuse(c);
            // Out-of-range counts are moved to the nearest limit: "45" sends 30, and "-2" or a
            // non-number sends 0.
            script_request(c.interp, row.target, std::clamp(number_of(v[0]), 0, 30), 0);
            return SCRIPT_OK;
        case 112:
        case 113:  // func-hotspot-rows, menu-hotspot-rows
            if (c.count != 2)
                return refuse(c);
            script_request(c.interp, row.target, number_of(v[0]), number_of(v[1]));
            return SCRIPT_OK;
        case 119: {  // print-ignore-char: decimal, or "x" and hexadecimal
            if (c.count != 1)
                return refuse(c);
            // The prefix is a bare "x", which strtol doesn't know, so it is skipped by hand and
            // selects base 16.
            const bool hex = v[0][0] == 'x' || v[0][0] == 'X';
            char* end = nullptr;
            const long n = std::strtol(hex ? v[0] + 1 : v[0], &end, hex ? 16 : 10);
            // Refuses where number_of would quietly give 0: no digits after the start ("x"),
            // anything left over ("65z"), or a value beyond one byte ("300"). "x41" and "65" both
            // give 65.
            if (end == (hex ? v[0] + 1 : v[0]) || *end || n < 0 || n > 255)
                return refuse(c);
            script_request(c.interp, SM_SET_MODE_VALUE, row.target, n);
            return SCRIPT_OK;
        }
        case 120: {  // printer-font-height
            if (c.count != 1)
                return refuse(c);
            int n = number_of(v[0]);
            // Held within 0 to 600, so "700" sends 600 and a word that is no number sends 0.
            n = n < 1 ? 0 : (n > 599 ? 600 : n);
            script_request(c.interp, SM_SET_MODE_VALUE, row.target, n);
            return SCRIPT_OK;
        }
        case 141:  // keyboard-locale
            if (c.count != 1)
                return refuse(c);
            kbd_set_locale(get_keyboard(), v[0]);
            return SCRIPT_OK;
        case 143: {  // print-cpi
            // "default" as the only value has to be caught before the check for two values; it
            // sends 0 together with the text "0".
            if (c.count == 1 && std::strcmp(v[0], "default") == 0) {
                script_request_val(c.interp, row.target, 0, "0");
                return SCRIPT_OK;
            }
            // The first value must be one of the names is_cpi_value_name accepts, because it is
            // passed on as text and not as a number.
            if (c.count != 2 || !is_cpi_value_name(v[0]))
                return refuse(c);
            // Stays 0 when the second value is "default".
            int n = 0;
            if (std::strcmp(v[1], "default") != 0) {
                char* end = nullptr;
                const double d = std::strtod(v[1], &end);
                // The whole word must be a number from 0 up to, but not including, 30. The
                // fraction is then cut off, so "16.67" is sent as 16.
                if (end == v[1] || *end || d < 0 || d >= 30)
                    return refuse(c);
                n = static_cast<int>(d);
            }
            script_request_val(c.interp, row.target, n, v[0]);
            return SCRIPT_OK;
        }
        // Catches a row marked SPECIAL that has no case above.
        default:
            return refuse(c);
    }
}

// Carries out a row. SPECIAL rows leave first since they count their own values; the remaining
// acts take exactly one value, check it, and only then write or send it.
int set_parameter(const SetCall& c) {
    const SetRow& row = *c.row;
    if (row.act == Act::SPECIAL)
        return set_special(c);
    if (c.count != 1)
        return refuse(c);
    const char* value = c.values[0];
    switch (row.act) {
        case Act::CI_KIND:
        case Act::REQ_KIND:
        case Act::MODE_KIND: {
            // The lookup is limited to the row's kind, so a word that belongs to another parameter
            // is not accepted. Code 10 with "hardware", for instance, searches kind 11.
            const int n = lookup_script_value_of_kind(c.interp, value, row.kind);
            if (n < 0)
                return refuse(c);
            if (row.act == Act::CI_KIND)
                set_session_param(session(), row.target, n);
            else if (row.act == Act::REQ_KIND)
                script_request(c.interp, row.target, n, 0);
            else
                script_request(c.interp, SM_SET_MODE_VALUE, row.target, n);
            return SCRIPT_OK;
        }
        case Act::CI_SWITCH:
        case Act::REQ_SWITCH:
        case Act::MODE_SWITCH: {
            // The third word is handed over only for MODE_SWITCH, so "2" is refused for the two
            // other switch acts. With "ask" as the row's usage text, both "ask" and "2" give 2.
            const int n = parse_switch_word(value, row.act == Act::MODE_SWITCH ? row.usage : nullptr);
            if (n < 0)
                return refuse(c);
            // The result can only be 0 or 1 here, so turning it into a bool loses nothing.
            if (row.act == Act::CI_SWITCH)
                update_session_param_bool(session(), row.target, n != 0);
            else if (row.act == Act::REQ_SWITCH)
                script_request(c.interp, row.target, n, 0);
            else
                script_request(c.interp, SM_SET_MODE_VALUE, row.target, n);
            return SCRIPT_OK;
        }
        // The capacity is compared with the length without the closing zero, and a text of exactly
        // that length is accepted.
        case Act::CS_TEXT:
            // A text longer than its field is refused rather than cut.
            if (static_cast<int>(std::strlen(value)) > session_string_capacity(row.target))
                return refuse(c);
            set_session_string(session(), row.target, value);
            return SCRIPT_OK;
        case Act::REQ_NUMBER:
            // No range is checked here, and a word that is no number is sent as 0.
            script_request(c.interp, row.target, number_of(value), 0);
            return SCRIPT_OK;
        case Act::REQ_TEXT:
            script_request_val(c.interp, row.target, 0, value);
            return SCRIPT_OK;
        default:
            return refuse(c);
    }
}

// A mode name with a negative number names that mode with the opposite sense.
struct ModeRef {
    int mode;
    // True when the script name means the opposite of the mode, so a value must be flipped on its
    // way in and out.
    bool inverted;
};

// Looks a script name up in the interpreter's mode table and splits the signed number: -7 gives
// mode 7 inverted, 7 gives it plain. Mode 0 can't be inverted this way, having no negative.
bool find_mode(ScriptInterp* interp, const char* name, ModeRef* ref) {
    Tcl_HashEntry* entry = Tcl_FindHashEntry(&interp->mode_table, name);
    if (!entry)
        return false;
    const int code = Tcl_GetHashVal<int>(entry);
    ref->mode = code < 0 ? -code : code;
    ref->inverted = code < 0;
    // A number outside the known modes counts as not found. The reference has been filled by then,
    // so callers must go by the answer and not by its contents.
    return ref->mode >= 0 && ref->mode < TERM_MODE_COUNT;
}

// Sends a request whose answer is written into a buffer, then hands the text over as a string.
intptr_t text_request(ScriptInterp* interp, uint32_t code, std::string* out) {
    // Zeroed beforehand, so a request that writes nothing yields an empty text.
    char buffer[TEXT_REQUEST_SIZE] = {};
    const intptr_t answer = script_request_val(interp, code, 0, buffer);
    // Ends the text even if the answer filled the buffer to its last byte.
    buffer[TEXT_REQUEST_SIZE - 1] = 0;
    *out = buffer;
    return answer;
}

bool equal_nocase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// The one place where requests leave this code; the other request helpers only convert their
// arguments. A null interpreter is allowed and sends to a null window.
intptr_t script_request(ScriptInterp* interp, uint32_t code, intptr_t wparam, intptr_t lparam) {
    return sys_send_message(interp ? interp->window : nullptr, code, wparam, lparam);
}

intptr_t script_request_refs(ScriptInterp* interp, uint32_t code, const void* first,
                             const void* second) {
    // Pointers travel as plain integers, so the receiver must know from the code alone what they
    // point to, and both must stay valid during the call.
    return script_request(interp, code, reinterpret_cast<intptr_t>(first),
                          reinterpret_cast<intptr_t>(second));
}

// For requests that take a number and a pointer, the pointer always going in the second place.
intptr_t script_request_val(ScriptInterp* interp, uint32_t code, intptr_t value,
                            const void* pointer) {
    return script_request(interp, code, value, reinterpret_cast<intptr_t>(pointer));
}

// Gives 0 for off, 1 for on, 2 for the third word and -1 for anything else, null included. Words
// match in any letter case. The digit "2" counts only when the caller names a third word.
int parse_switch_word(const char* text, const char* third) {
    if (!text)
        return -1;
    if (std::strcmp(text, "0") == 0 || equal_nocase(text, "off") || equal_nocase(text, "false"))
        return 0;
    if (std::strcmp(text, "1") == 0 || equal_nocase(text, "on") || equal_nocase(text, "true"))
        return 1;
    if (third && (std::strcmp(text, "2") == 0 || equal_nocase(text, third)))
        return 2;
    return -1;
}

int Msl_SetCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    // From here on at least one value exists, which the value handlers rely on.
    if (argc < 3)
        return usage_error(interp, argv[0], ANY_ARGS);
    result_reset(interp);
    // The values begin after the command and the name: "set name a b" has argc 4 and so a count of
    // 2.
    SetCall call{interp, argv[0], argv[1], nullptr, argc - 2, argv + 2};
    const int code = lookup_script_value(interp, argv[1]);
    // Keywords come before modes, so a mode with the same name as a keyword can't be set here. 0
    // means the word is no keyword.
    if (code == 0) {
        ModeRef mode{};
        if (!find_mode(interp, argv[1], &mode))
            return refuse(call);
        // Never passed to set_parameter; it exists so that refuse words a bad mode value as a
        // choice of on and off.
        static const SetRow mode_row{0, Act::SPECIAL, 0, 0, Form::S, nullptr};
        call.row = &mode_row;
        // A wrong number of values is turned into -1 as well, so both mistakes end in the one
        // refusal below.
        const int on = call.count == 1 ? parse_switch_word(argv[2], nullptr) : -1;
        if (on < 0)
            return refuse(call);
        // Turning an inverted name on switches the mode off, and the other way round.
        script_request(interp, SM_CHANGE_MODE, mode.mode, (on != 0) != mode.inverted);
        return SCRIPT_OK;
    }
    call.row = find_set_row(code);
    if (!call.row)
        return refuse(call);
    return set_parameter(call);
}

// Matches the name against fixed names first and against modes last, so a fixed name hides a mode
// spelled the same. Each answer is gathered as text, numbers included, and set as the result once
// at the end.
int Msl_GetCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], ANY_ARGS);
    const char* name = argv[1];
    std::string text;
    auto number = [&](intptr_t n) { text = std::to_string(n); };
    struct NumberRequest {
        const char* name;
        uint32_t code;
    };
    static const NumberRequest number_requests[] = {
        {"col", SM_GET_CURSOR_COL},
        {"row", SM_GET_CURSOR_ROW},
        {"session-count", SM_COUNT_SESSIONS},
        {"session-index", REQ_SESSION_INDEX},
        {"session-connected", REQ_SESSION_CONNECTED},
        {"printer-close-delay", REQ_GET_PRINTER_CLOSE_DELAY},
    };
    static const NumberRequest text_requests[] = {
        {"connected-host-name", REQ_CONNECTED_HOST_NAME},
        {"kestrin-username", SM_GET_KESTRIN_USER},
        {"answerback-message", SM_GET_ANSWERBACK},
        {"modem-name", SM_GET_MODEM_NAME},
        {"modem-init-string", SM_GET_MODEM_INIT},
        {"printer-name", REQ_PRINTER_NAME},
    };
    // Set by either table; it stops later rows from sending another request and skips the chain of
    // single names below.
    bool found = false;
    for (const NumberRequest& r : number_requests)
        if (!found && std::strcmp(name, r.name) == 0) {
            number(script_request(interp, r.code, 0, 0));
            found = true;
        }
    for (const NumberRequest& r : text_requests)
        if (!found && std::strcmp(name, r.name) == 0) {
            text_request(interp, r.code, &text);
            found = true;
        }
    ModeRef mode{};
    if (found) {
    } else if (std::strcmp(name, "is-session-open") == 0) {
        number(is_session_connected(get_current_session()) ? 1 : 0);
    } else if (std::strcmp(name, "caps-lock") == 0) {
        const KeyboardMap* kbd = get_keyboard();
        // Without a keyboard map the answer is 0, as if the lock were off.
        number(kbd && kb_is_lock_on(kbd, CAPS_LOCK_KEY) ? 1 : 0);
    } else if (equal_nocase(name, "lu-name") || equal_nocase(name, "device-name")) {
        // Both names ask the same thing, and unlike most names here they match in any letter case.
        text_request(interp, REQ_LU_NAME, &text);
    } else if (equal_nocase(name, "active-lu-name") || equal_nocase(name, "active-device-name")) {
        text_request(interp, REQ_ACTIVE_LU_NAME, &text);
    } else if (std::strcmp(name, "os-name") == 0) {
        text = "linux";
    } else if (find_mode(interp, name, &mode)) {
        const bool on = script_request(interp, SM_IS_MODE_ON, mode.mode, 0) != 0;
        // For an inverted name the answer is flipped: 1 while the mode is off.
        number(on != mode.inverted ? 1 : 0);
    } else {
        // The result is cleared first because the message is appended piece by piece and would
        // otherwise follow older text.
        result_reset(interp);
        result_append(interp, "invalid variable name: \"", name, "\"", nullptr);
        return SCRIPT_ERROR;
    }
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Works on modes only; parameters of "set" are refused as invalid.
int Msl_ToggleCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    result_reset(interp);
    if (argc != 2)
        return usage_error(interp, argv[0], ANY_ARGS);
    ModeRef mode{};
    if (!find_mode(interp, argv[1], &mode)) {
        result_append(interp, argv[0], " invalid arg: \"", argv[1], "\"", nullptr);
        return SCRIPT_ERROR;
    }
    // The inverted flag needs no attention, since flipping the mode flips either sense of it.
    toggle_term_mode(mode.mode);
    return SCRIPT_OK;
}

// Serves the form "name = value", in which the variable's name arrives as the command word itself,
// argv[0], and the new value as argv[2].
int Msl_AssignCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3) {
        result_set(interp, "wrong # args: should be \" varName = newValue\"", RESULT_STATIC);
        return SCRIPT_ERROR;
    }
    // The flag has var_set leave its own error text in the interpreter, so a failure is passed on
    // without adding a message.
    const char* value = var_set(interp, argv[0], argv[2], VAR_LEAVE_ERR_MSG);
    if (!value)
        return SCRIPT_ERROR;
    // The result is the value var_set reports, so an assignment can be used as a value like other
    // commands.
    result_set(interp, value, RESULT_VOLATILE);
    return SCRIPT_OK;
}
