#include "display/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "engine/engine_hooks.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

constexpr SysMessageCode FIRST_EVENT = SM_SESSION_CLOSED;
constexpr SysMessageCode LAST_EVENT = SM_SOCKET_EVENT;
constexpr int EVENT_COUNT = LAST_EVENT - FIRST_EVENT + 1;
constexpr int REQUEST_COUNT = SM_LAST_REQUEST - SM_FIRST_REQUEST + 1;

constexpr const char* ALREADY_CONNECTED = "Already Connected";
constexpr const char* TOO_MANY_SESSIONS = "Maximum sessions exceeded !!!\n\nClosing Melvoro";

// Terminal modes the requests read or change.
constexpr Term_Mode_Type TM_ASCII_RECEIVE = 102;
constexpr Term_Mode_Type TM_IBM_PRINTER = TM_IBM_PRINTER_SESSION;
constexpr int EMULATION_CLASS_DG = 4;
constexpr int EMULATION_CLASS_TANDEM = 15;
constexpr int STATUS_FIELD_ONLINE = 35;
constexpr int WIDE_COLUMNS = 132;
constexpr int NARROW_COLUMNS = 80;

// The key-action flags by request, as the keyboard numbers the keys they name.
constexpr int KEY_LEFT_CTRL = 87;
constexpr int KEY_RIGHT_CTRL = 88;
constexpr int KEY_LEFT_ALT = 89;
constexpr int KEY_RIGHT_ALT = 90;

using HandlerTable = std::array<RequestHandler, EVENT_COUNT + REQUEST_COUNT>;

HandlerTable handlers;

// Slot of a code in the table; -1 for a code that takes no handler.
int slot_of(SysMessageCode code) {
    if (code >= FIRST_EVENT && code <= LAST_EVENT)
        return static_cast<int>(code - FIRST_EVENT);
    if (code >= SM_FIRST_REQUEST && code <= SM_LAST_REQUEST)
        return EVENT_COUNT + static_cast<int>(code - SM_FIRST_REQUEST);
    return -1;
}

// The word parameter is a 32-bit word, as callers have always passed it.
int word(intptr_t w) { return static_cast<int32_t>(w); }

// Key numbers and key codes travel in the low 16 bits, sign-extended.
int word16(intptr_t w) { return static_cast<int16_t>(w & 0xFFFF); }

template <typename T>
T* pointer(intptr_t l) {
    return reinterpret_cast<T*>(l);
}

// A key index (key + 512 x shift state) whose key lies inside the key tables.
bool key_index_ok(int index) { return index >= 0 && (index & 0xFF) <= KEY_NUMBER_MAX; }

struct DisplayBracket {
    DisplayBracket() { hook::sys_display_start_put_text(); }
    ~DisplayBracket() { hook::sys_display_end_put_text(); }
    DisplayBracket(const DisplayBracket&) = delete;
    DisplayBracket& operator=(const DisplayBracket&) = delete;
};

struct TapdeckUpdate {
    TapdeckUpdate() { hook::tapdeck_update_begin(); }
    ~TapdeckUpdate() { hook::tapdeck_update_end(); }
    TapdeckUpdate(const TapdeckUpdate&) = delete;
    TapdeckUpdate& operator=(const TapdeckUpdate&) = delete;
};

void write_empty_text(intptr_t l) {
    if (char* buffer = pointer<char>(l))
        buffer[0] = 0;
}

// Mode 9 (132 columns) is not switched through its side effect: the column count changes
// here, keeping the cursor and full-width side margins inside the new width.
void switch_column_mode(bool wide) {
    int cols = wide ? WIDE_COLUMNS : NARROW_COLUMNS;
    if (hook::get_screen_cols() == cols)
        return;
    if (get_term_mode(TM_EMULATION_CLASS) == EMULATION_CLASS_DG && hook::get_left_margin() == 1 &&
        hook::get_right_margin() == hook::get_screen_cols()) {
        if (hook::get_cursor_col() > cols)
            hook::move_cursor_col(cols);
        hook::set_margins(1, cols);
    }
    if (wide)
        store_term_mode_on(TM_COLUMNS_132);
    else
        store_term_mode_off(TM_COLUMNS_132);
    hook::set_screen_cols(cols);
    hook::apply_column_count();
}

intptr_t set_mode(const void*, intptr_t w, intptr_t) {
    DisplayBracket bracket;
    if (word(w) == TM_COLUMNS_132)
        switch_column_mode(true);
    else
        set_term_mode(word(w));
    return 0;
}

intptr_t reset_mode(const void*, intptr_t w, intptr_t) {
    DisplayBracket bracket;
    if (word(w) == TM_COLUMNS_132)
        switch_column_mode(false);
    else
        reset_term_mode(word(w));
    return 0;
}

intptr_t load_setup(const void*, intptr_t, intptr_t l) {
    if (const char* name = pointer<const char>(l)) {
        DisplayBracket bracket;
        hook::load_setup_file(name, 0);
        hook::refresh_screen();
    }
    return 0;
}

intptr_t display_text(const void*, intptr_t, intptr_t l) {
    char* text = pointer<char>(l);
    if (!text)
        return 0;
    int length = static_cast<int>(std::strlen(text));
    DisplayBracket bracket;
    if (is_term_mode_on(TM_IBM_SESSION)) {
        // The caller's text becomes host code in place, as the IBM screen expects.
        hook::pc_bytes_to_ebcdic(text, length);
        hook::emulate_host_data(text, length);
        hook::move_cursor(hook::get_write_row(), hook::get_write_col());
    } else {
        hook::emulate_host_data(text, length);
    }
    return 0;
}

intptr_t move_cursor_request(const void*, intptr_t w, intptr_t l) {
    int rows = std::max(1, hook::get_screen_rows());
    int cols = std::max(1, hook::get_screen_cols());
    int row = static_cast<int>(std::clamp<intptr_t>(w, 1, rows));
    int col = static_cast<int>(std::clamp<intptr_t>(l, 1, cols));
    DisplayBracket bracket;
    hook::move_cursor(row, col);
    hook::set_write_position(row, col);
    return 0;
}

intptr_t set_color(const void*, intptr_t w, intptr_t l) {
    const ColorPair* pair = pointer<const ColorPair>(l);
    if (!pair || w < 0 || w >= COLOR_SLOT_COUNT)
        return 0;
    int slot = static_cast<int>(w);
    if (pair->foreground < 0 || pair->foreground >= PALETTE_SIZE || pair->background < 0 ||
        pair->background >= PALETTE_SIZE)
        return 0;
    hook::color_set_slot_request(slot, pair->foreground, pair->background);
    return 0;
}

intptr_t input_line(const void*, intptr_t, intptr_t l) {
    InputLineRequest* request = pointer<InputLineRequest>(l);
    if (!request || !request->result)
        return 0;
    request->result[0] = 0;
    hook::askInputLine(nullptr, request->caption, request->prompt, request->result,
                       INPUT_LINE_MAX);
    return 0;
}

// The same record as the one-line input; the dialog does not show what is typed.
intptr_t input_password(const void*, intptr_t, intptr_t l) {
    InputLineRequest* request = pointer<InputLineRequest>(l);
    if (!request || !request->result)
        return 0;
    request->result[0] = 0;
    window_bridge().ask_password_line(request->caption, request->prompt, request->result,
                                      INPUT_LINE_MAX);
    return 0;
}

intptr_t connect_started(const void*, intptr_t, intptr_t) {
    hook::sys_set_session_started(1);
    hook::sys_set_session_active(1);
    {
        DisplayBracket bracket;
        hook::overstrike_end();
        for (Term_Mode_Type mode : {TM_RIGHT_TO_LEFT_SCREEN, TM_SCREEN_DIRECTION, TM_HEBREW,
                                    TM_PAGE_MODE, TM_SCROLL_LOCK})
            reset_term_mode(mode);
        if (is_term_mode_on(TM_IBM_SESSION))
            hook::ibm_reset_terminal(1);
        set_term_mode(TM_TERMINAL_ONLINE);
        hook::status_refresh_field(STATUS_FIELD_ONLINE);
    }
    if (get_term_mode(TM_EMULATION_CLASS) == EMULATION_CLASS_TANDEM)
        hook::tandem_return_to_conversational();
    if (is_session_param_on(get_current_session(), CP_R2L_SCREEN) &&
        is_term_mode_off(TM_IBM_PRINTER))
        hook::reverse_screen_direction();
    return 0;
}

intptr_t connect_ended(const void*, intptr_t, intptr_t) {
    { DisplayBracket bracket; }
    hook::sys_set_session_started(0);
    hook::sys_set_session_active(0);
    return 0;
}

intptr_t screen_text(const void*, intptr_t, intptr_t l) {
    ScreenTextRequest* r = pointer<ScreenTextRequest>(l);
    if (!r)
        return 0;
    switch (r->operation) {
        case SCREEN_TEXT_RECT:
            hook::get_rect_text(r->start_row, r->start_col, r->end_row, r->end_col, r->buffer);
            break;
        case SCREEN_TEXT_STREAM:
            hook::get_stream_text(r->start_row, r->start_col, r->end_row, r->end_col, r->buffer);
            break;
        case SCREEN_TEXT_FIELD:
            hook::read_field_text(r->start_row, r->start_col, r->result, r->buffer);
            break;
        case SCREEN_TEXT_RECT_SIZE:
            r->result = hook::text_buffer_size(r->start_row, r->start_col, r->end_row, r->end_col);
            break;
        case SCREEN_TEXT_STREAM_LENGTH:
            r->result = hook::rect_text_length(r->start_row, r->start_col, r->end_row, r->end_col);
            break;
        case SCREEN_TEXT_LOCATE_FIELD: {
            int row = r->start_row;
            int col = r->start_col;
            r->result = hook::locate_field_text(&row, &col, r->field, r->further);
            r->start_row = row;
            r->start_col = col;
            break;
        }
        default:
            break;
    }
    return 0;
}

intptr_t function_button(const void*, intptr_t, intptr_t l) {
    const FunctionButtonRequest* r = pointer<const FunctionButtonRequest>(l);
    if (!r || r->operation != FUNCTION_BUTTON_OP_SET || r->button < 1 ||
        r->button > FUNCTION_BUTTON_COUNT)
        return 0;
    DisplayBracket bracket;
    hook::func_button_set(r->position - 1, r->button - 1, r->label, r->script);
    return 0;
}

intptr_t function_button_count(const void*, intptr_t w, intptr_t) {
    DisplayBracket bracket;
    hook::func_set_rows(std::clamp(word(w), 1, FUNCTION_BUTTON_MAX_ROWS));
    hook::func_bar_redraw();
    hook::updateForEmulation();
    return 0;
}

intptr_t pad_cell(const void*, intptr_t, intptr_t l) {
    const PadCellRequest* r = pointer<const PadCellRequest>(l);
    if (!r || r->row < 1 || r->col < 1)
        return 0;
    TapdeckUpdate update;
    hook::tapdeck_cell_set(r->row - 1, r->col - 1, r->label, r->script);
    return 0;
}

intptr_t local_function(const void*, intptr_t w, intptr_t l) {
    // "As if off line": the on-line mode is put aside, without its side effect, for the call.
    bool offline = l != 0 && is_term_mode_on(TM_TERMINAL_ONLINE);
    if (offline)
        store_term_mode_off(TM_TERMINAL_ONLINE);
    hook::run_local_function(word16(w));
    if (offline)
        store_term_mode_on(TM_TERMINAL_ONLINE);
    return 0;
}

intptr_t send_text_as_keys(const void*, intptr_t w, intptr_t l) {
    const char* text = pointer<const char>(l);
    if (!text || w <= 0)
        return 0;
    int length = static_cast<int>(std::min<intptr_t>(w, std::strlen(text)));
    hook::send_text_as_keys(text, length);
    return 0;
}

// The bytes go to the host as they are: no conversion, no typing through the keyboard.
intptr_t send_text_as_is(const void*, intptr_t w, intptr_t l) {
    const char* text = pointer<const char>(l);
    if (!text || w <= 0)
        return 0;
    const int length = static_cast<int>(std::min<intptr_t>(w, std::strlen(text)));
    term_send_raw(reinterpret_cast<const uint8_t*>(text), length);
    return 0;
}

intptr_t read_host_data(const void*, intptr_t w, intptr_t l) {
    char* buffer = pointer<char>(l);
    if (!buffer || w <= 0)
        return 0;
    return hook::session_read(get_current_session(), buffer, word(w), nullptr, nullptr);
}

intptr_t emulate_data(const void*, intptr_t w, intptr_t l) {
    const char* data = pointer<const char>(l);
    if (!data || w <= 0)
        return 0;
    DisplayBracket bracket;
    hook::emulate_host_data(data, word(w));
    return 0;
}

intptr_t ibm_type_text(const void*, intptr_t, intptr_t l) {
    const TypeTextRequest* r = pointer<const TypeTextRequest>(l);
    if (!r || !r->text || !is_term_mode_on(TM_IBM_SESSION))
        return 0;
    hook::ibm_type_string(r->row, r->col, r->text, static_cast<int>(std::strlen(r->text)));
    return 0;
}

intptr_t translate(intptr_t w, intptr_t l, bool to_host) {
    char* buffer = pointer<char>(l);
    if (!buffer || w <= 0)
        return 0;
    if (to_host)
        hook::sys_translate_to_host(buffer, word(w));
    else
        hook::sys_translate_from_host(buffer, word(w));
    return 0;
}

intptr_t reset_terminal_request(const void*, intptr_t, intptr_t) {
    store_term_mode_off(TM_IBM_RESET_KIND);
    if (is_term_mode_on(TM_IBM_PRINTER)) {
        hook::ibm_reset_terminal(0);
    } else {
        DisplayBracket bracket;
        hook::scroll_into_history(hook::get_screen_rows(), 0);
        hook::ibm_reset_terminal(0);
        hook::erase_buffer();
        hook::repaint_screen();
        hook::ibm_end_of_record();
        hook::move_cursor(1, 1);
        hook::set_write_position(1, 1);
    }
    if (get_term_mode(TM_ASCII_RECEIVE) != 0)
        hook::stop_ascii_receive();
    return 0;
}

intptr_t check_max_sessions(const void* window, intptr_t w, intptr_t) {
    if (hook::signal_all_sessions() > w) {
        error_box(trToBuffer(TOO_MANY_SESSIONS));
        hook::sys_close_main_window(window);
    }
    return 0;
}

intptr_t start_auto_print(const void*, intptr_t, intptr_t l) {
    if (const char* name = pointer<const char>(l)) {
        hook::sys_set_print_to_printer(0);
        hook::ascii_receive_file(name, 1, 1, 0);
    } else {
        hook::sys_set_print_to_printer(1);
        set_term_mode_value(TM_PRINT_STATE, 1);
    }
    return 0;
}

intptr_t stop_auto_print(const void*, intptr_t, intptr_t) {
    if (hook::sys_get_print_to_printer())
        set_term_mode_value(TM_PRINT_STATE, 0);
    else
        hook::stop_ascii_receive();
    return 0;
}

intptr_t check_connect_allowed(const void*, intptr_t, intptr_t) {
    if (!hook::sys_get_session_active() && !hook::is_session_connected(get_current_session()))
        return 0;
    notice_box(trToBuffer(ALREADY_CONNECTED));
    return 1;
}

intptr_t lock_columns(const void*, intptr_t w, intptr_t) {
    if (word(w) < 1)
        return 0;
    hook::set_screen_cols(word(w));
    hook::apply_column_count();
    set_term_mode(TM_LOCK_COLUMNS);
    return 0;
}

intptr_t comm_state(const void*, intptr_t, intptr_t) {
    Session* session = get_current_session();
    if (!session)
        return 0;
    intptr_t state = get_session_param(session, CP_COMM_TYPE);
    if (hook::is_session_connected(session))
        state |= COMM_STATE_CONNECTED;
    return state;
}

struct RequestEntry {
    SysMessageCode code;
    RequestHandler handler;
};

// The requests this process carries out. Codes absent here answer 0 with no effect.
const RequestEntry core_requests[] = {
    {SM_SESSION_CLOSED,
     [](const void* window, intptr_t w, intptr_t l) -> intptr_t {
         hook::sys_on_session_closed(window, w, l);
         return 0;
     }},
    {SM_STATE_CHANGED,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::updateConnectAction();
         hook::update_connect_menu();
         return 0;
     }},
    {SM_SOCKET_EVENT,
     [](const void* window, intptr_t w, intptr_t l) -> intptr_t {
         hook::sys_on_socket_event(window, w, l);
         return 0;
     }},
    {SM_LOAD_SETUP_FILE, load_setup},
    {SM_SET_MODE, set_mode},
    {SM_RESET_MODE, reset_mode},
    {SM_CHANGE_MODE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         DisplayBracket bracket;
         change_term_mode(word(w), l != 0);
         return 0;
     }},
    {SM_SET_MODE_VALUE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         DisplayBracket bracket;
         set_term_mode_value(word(w), word(l));
         return 0;
     }},
    {SM_GET_MODE_VALUE,
     [](const void*, intptr_t w, intptr_t) -> intptr_t { return get_term_mode(word(w)); }},
    {SM_IS_MODE_ON,
     [](const void*, intptr_t w, intptr_t) -> intptr_t { return is_term_mode_on(word(w)); }},
    {SM_SET_KEYBOARD_TYPE,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         if (w == 0)
             reset_term_mode(TM_LK450_KEYBOARD);
         else if (w == 1)
             set_term_mode(TM_LK450_KEYBOARD);
         return 0;
     }},
    {SM_RESET_KEY,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         if (key_index_ok(word16(w)))
             hook::kbd_reset_key(word16(w));
         return 0;
     }},
    {SM_MAP_KEY,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         if (key_index_ok(word16(w)))
             hook::kbd_set_key_code(word16(w), word16(l));
         return 0;
     }},
    {SM_MAP_KEY_SCRIPT_FILE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         if (key_index_ok(word16(w)) && l)
             hook::kbd_set_key_script_file(word16(w), pointer<const char>(l));
         return 0;
     }},
    {SM_MAP_KEY_SCRIPT_COMMAND,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         if (key_index_ok(word16(w)) && l)
             hook::kbd_set_key_script_command(word16(w), pointer<const char>(l));
         return 0;
     }},
    {SM_MAP_KEY_440,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         constexpr int KEY_CODE_440 = 440;
         if (key_index_ok(word16(w)))
             hook::kbd_set_key_code(word16(w), KEY_CODE_440);
         return 0;
     }},
    {SM_DISPLAY_TEXT, display_text},
    {SM_MOVE_CURSOR, move_cursor_request},
    {SM_SET_COLOR, set_color},
    {SM_SET_MENU_BAR,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::sys_set_menu_bar_mode(word(w));
         return 0;
     }},
    {SM_INPUT_LINE, input_line},
    {SM_STATUS_MESSAGE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::status_set_message(pointer<const char>(l));
         return 0;
     }},
    {SM_CONNECT_STARTED, connect_started},
    {SM_CONNECT_ENDED, connect_ended},
    {SM_SCREEN_TEXT, screen_text},
    {SM_FUNCTION_BUTTON, function_button},
    {SM_SET_FUNCTION_BUTTON_COUNT, function_button_count},
    {SM_SET_PAD_CELL, pad_cell},
    {SM_SET_PAD_ROWS,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         TapdeckUpdate update;
         hook::tapdeck_set_rows(word(w));
         return 0;
     }},
    {SM_SET_PAD_COLS,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         TapdeckUpdate update;
         hook::tapdeck_set_cols(word(w));
         return 0;
     }},
    {SM_SET_PAD_SIZE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::tapdeck_set_size(static_cast<int>(l & 0xFFFF), static_cast<int>((l >> 16) & 0xFFFF));
         return 0;
     }},
    {SM_SET_PAD_POS,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::tapdeck_set_pos(static_cast<int>(l & 0xFFFF), static_cast<int>((l >> 16) & 0xFFFF));
         return 0;
     }},
    {SM_RUN_SCRIPT_FILE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         constexpr int RUN_FROM_REQUEST = 3;
         if (l)
             hook::script_run_file(pointer<const char>(l), RUN_FROM_REQUEST, nullptr, nullptr);
         return 0;
     }},
    {SM_RUN_SCRIPT_COMMAND,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (l)
             hook::script_run_command(pointer<const char>(l), nullptr, nullptr);
         return 0;
     }},
    {SM_WAIT_FOR_STRING,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         const WaitStringRequest* r = pointer<const WaitStringRequest>(l);
         if (!r)
             return 0;
         return hook::sys_wait_for_string(r->timeout_seconds, r->text, r->at_position, r->row,
                                          r->col);
     }},
    {SM_WAIT_HOST_READY,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         return hook::sys_wait_host_ready(word(w));
     }},
    {SM_GET_CURSOR_ROW,
     [](const void*, intptr_t, intptr_t) -> intptr_t { return hook::get_cursor_row(); }},
    {SM_GET_CURSOR_COL,
     [](const void*, intptr_t, intptr_t) -> intptr_t { return hook::get_cursor_col(); }},
    {SM_GET_ROWS,
     [](const void*, intptr_t, intptr_t) -> intptr_t { return hook::get_screen_rows(); }},
    {SM_GET_COLS,
     [](const void*, intptr_t, intptr_t) -> intptr_t { return hook::get_screen_cols(); }},
    {SM_LOCAL_FUNCTION, local_function},
    {SM_SEND_TEXT_AS_KEYS, send_text_as_keys},
    {SM_SEND_TEXT_AS_IS, send_text_as_is},
    {SM_READ_HOST_DATA, read_host_data},
    {SM_SEND_FILE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         return hook::start_file_transfer(word(w), pointer<const char>(l), 0);
     }},
    {SM_RECEIVE_FILE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         return hook::start_file_transfer(word(w), pointer<const char>(l), 1);
     }},
    {SM_ASCII_SEND,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::ascii_send_file(pointer<const char>(l), 0);
         return 0;
     }},
    {SM_ASCII_RECEIVE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         hook::ascii_receive_file(pointer<const char>(l), word(w) & 2, word(w) & 1, 1);
         return 0;
     }},
    {SM_ASCII_RECEIVE_STOP,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::stop_ascii_receive();
         return 0;
     }},
    {SM_BINARY_SEND,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::ascii_send_file(pointer<const char>(l), 0);
         return 0;
     }},
    {SM_BINARY_RECEIVE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         hook::ascii_receive_file(pointer<const char>(l), word(w) & 2, word(w) & 1, 1);
         return 0;
     }},
    {SM_BINARY_RECEIVE_STOP,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::stop_ascii_receive();
         return 0;
     }},
    {SM_SET_PRINTER_DELIMITER,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         set_term_mode_value(TM_JOB_DELIMITER, word(w));
         return 0;
     }},
    {SM_SET_CONNECTION_PHASE,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         set_term_mode_value(TM_CONNECTION_PHASE, word(w));
         return 0;
     }},
    {SM_IBM_TYPE_TEXT, ibm_type_text},
    {SM_TO_HOST_CODE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t { return translate(w, l, true); }},
    {SM_FROM_HOST_CODE,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t { return translate(w, l, false); }},
    {SM_RESET_TERMINAL, reset_terminal_request},
    {SM_CLEAR_SCREEN,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         DisplayBracket bracket;
         hook::clear_screen();
         return 0;
     }},
    {SM_CHECK_MAX_SESSIONS, check_max_sessions},
    {SM_COUNT_SESSIONS,
     [](const void*, intptr_t, intptr_t) -> intptr_t { return hook::signal_all_sessions(); }},
    {SM_REMOVE_MENU_ITEM,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::removeMenuItem(word(w));
         return 0;
     }},
    {SM_RTS_ON,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::session_set_rts(get_current_session(), 1);
         return 0;
     }},
    {SM_RTS_OFF,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::session_set_rts(get_current_session(), 0);
         return 0;
     }},
    {SM_DTR_ON,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::session_set_dtr(get_current_session(), 1);
         return 0;
     }},
    {SM_DTR_OFF,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::session_set_dtr(get_current_session(), 0);
         return 0;
     }},
    {SM_SEND_BREAK,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::session_send_break(get_current_session());
         return 0;
     }},
    {SM_GET_KESTRIN_USER,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         write_empty_text(l);
         return 0;
     }},
    {SM_INPUT_PASSWORD, input_password},
    {SM_GET_MODEM_NAME,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         write_empty_text(l);
         return 0;
     }},
    {SM_GET_MODEM_INIT,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         write_empty_text(l);
         return 0;
     }},
    {SM_EMULATE_DATA, emulate_data},
    {SM_QUIT,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::sys_request_quit();
         return 0;
     }},
    {SM_PRINT_FILE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         return hook::printer_print_file(pointer<const char>(l));
     }},
    {SM_BEEP,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::sys_beep();
         return 0;
     }},
    {SM_PRINT_SCREEN,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::print_screen_or_selection();
         return 0;
     }},
    {SM_START_AUTO_PRINT, start_auto_print},
    {SM_STOP_AUTO_PRINT, stop_auto_print},
    {SM_GET_TITLE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (char* buffer = pointer<char>(l))
             hook::build_product_title(buffer, 0);
         return 0;
     }},
    {SM_CHECK_CONNECT_ALLOWED, check_connect_allowed},
    {SM_TOGGLE_AUTO_PRINT,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::toggle_auto_print();
         return 0;
     }},
    {SM_LOCK_COLUMNS, lock_columns},
    {SM_UNLOCK_COLUMNS,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         reset_term_mode(TM_LOCK_COLUMNS);
         return 0;
     }},
    {SM_PRINTER_HEADER,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::ibm_add_transparent_header(pointer<const char>(l));
         return 0;
     }},
    {SM_PRINTER_TRAILER,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::ibm_add_transparent_trailer(pointer<const char>(l));
         return 0;
     }},
    {SM_LOAD_PRINTER_FILE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::prt_load_file("source.prt", 1);
         return hook::prt_load_file(pointer<const char>(l), 0);
     }},
    {SM_SET_PRINT_FILE_NAME,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         const char* name = pointer<const char>(l);
         set_setup_string(SK_PRINT_FILE_NAME, name ? name : "");
         return 0;
     }},
    {SM_SEND_ABORT_OUTPUT,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::session_send_abort_output(get_current_session());
         return 0;
     }},
    {SM_MENU_COMMAND,
     [](const void* window, intptr_t w, intptr_t) -> intptr_t {
         hook::main_window_command(window, word(w));
         return 0;
     }},
    {SM_GET_ANSWERBACK,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (char* buffer = pointer<char>(l))
             hook::sys_get_answerback(buffer);
         return 0;
     }},
    {SM_COPY_TO_CLIPBOARD,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (l)
             hook::clipboard_put_text(pointer<const char>(l), 1);
         return 0;
     }},
    {SM_COPY_FROM_CLIPBOARD,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         return reinterpret_cast<intptr_t>(hook::clipboard_get_text(1));
     }},
    {SM_PASTE_FROM_CLIPBOARD,
     [](const void*, intptr_t, intptr_t) -> intptr_t {
         hook::paste_text(0, 1);
         return 0;
     }},
    {SM_DISPLAY_TRANSPARENT,
     [](const void*, intptr_t w, intptr_t l) -> intptr_t {
         hook::ibm_add_transparent_header_at(static_cast<int>(w & 0xFF),
                                             static_cast<int>((w >> 8) & 0xFF),
                                             pointer<const char>(l));
         return 0;
     }},
    {SM_OPEN_KEYBOARD_FILE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (l)
             hook::sys_open_keyboard_file(pointer<const char>(l));
         return 0;
     }},
    {SM_OPEN_PAD_FILE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (l)
             hook::sys_open_tapdeck_file(pointer<const char>(l));
         return 0;
     }},
    {SM_REPEAT_RIGHT_CTRL,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::kbd_set_key_action_flag(KEY_RIGHT_CTRL, w != 0);
         return 0;
     }},
    {SM_REPEAT_LEFT_CTRL,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::kbd_set_key_action_flag(KEY_LEFT_CTRL, w != 0);
         return 0;
     }},
    {SM_REPEAT_RIGHT_ALT,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::kbd_set_key_action_flag(KEY_RIGHT_ALT, w != 0);
         return 0;
     }},
    {SM_REPEAT_LEFT_ALT,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::kbd_set_key_action_flag(KEY_LEFT_ALT, w != 0);
         return 0;
     }},
    {SM_WAIT_KEYBOARD_UNLOCK,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         return hook::sys_wait_keyboard_unlock(word(w));
     }},
    {SM_SET_MOUSE_CONTROL,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::sys_set_mouse_control(w != 0);
         return 0;
     }},
    {SM_SET_EXIT_GUARD,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::sys_set_ehllapi_attached(w != 0);
         return 0;
     }},
    {SM_SET_WYSE_ESC_B,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::wyse_set_line_refresh_key(w != 0);
         return 0;
     }},
    {SM_SET_PRINTER_HEADER_LINES,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::printer_set_left_margin(word(w));
         return 0;
     }},
    {SM_ADVANCED_PRINTER,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         if (l)
             hook::getAdvPrinterSettings(pointer<void>(l));
         return 0;
     }},
    {SM_SET_SYSREQ_TEXT,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         hook::ibm_set_sysreq_text(pointer<const char>(l));
         return 0;
     }},
    {SM_SET_BREAK_TIMER,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::set_wait_timer_seconds(word(w));
         return 0;
     }},
    {SM_SET_KEEPALIVE_TIMER,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::start_keepalive_timer(w != 0);
         return 0;
     }},
    {SM_USE_ALT_KEY_UP,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::kbd_set_use_alt_key_up(w != 0);
         return 0;
     }},
    {SM_SET_MOUSE_REPORT,
     [](const void*, intptr_t w, intptr_t) -> intptr_t {
         hook::set_mouse_button_state(w != 0);
         return 0;
     }},
    {SM_GET_COMM_STATE, comm_state},
    {SM_WAIT_MODE_299,
     [](const void*, intptr_t, intptr_t) -> intptr_t { return hook::sys_wait_mode_clear(); }},
    {SM_SET_RECONNECT_MESSAGE_FILE,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         set_reconnect_message_file(pointer<const char>(l));
         return 0;
     }},
    {SM_RUN_SECURITY_DIALOG,
     [](const void*, intptr_t, intptr_t l) -> intptr_t {
         return l ? hook::sys_run_dialog_request(pointer<void>(l)) : 0;
     }},
};

void install_core_requests() {
    handlers.fill(nullptr);
    for (const RequestEntry& e : core_requests)
        handlers[slot_of(e.code)] = e.handler;
}

struct CoreRequestsAtStart {
    CoreRequestsAtStart() { install_core_requests(); }
};
const CoreRequestsAtStart core_requests_at_start;

const ProcessStateReset reset_dispatcher{&install_core_requests};

}  // namespace

intptr_t sys_send_message(const void* window, SysMessageCode code, intptr_t wparam,
                          intptr_t lparam) {
    if (code >= SM_FIRST_REQUEST)
        return sys_handle_request(window, code, wparam, lparam);
    if (code >= FIRST_EVENT && code <= LAST_EVENT) {
        if (RequestHandler fn = handlers[slot_of(code)])
            fn(window, wparam, lparam);
    }
    return 0;
}

intptr_t sys_handle_request(const void* window, SysMessageCode code, intptr_t wparam,
                            intptr_t lparam) {
    if (code < SM_FIRST_REQUEST)
        return 0;
    int slot = slot_of(code);
    RequestHandler fn = slot < 0 ? nullptr : handlers[slot];
    return fn ? fn(window, wparam, lparam) : 0;
}

bool register_request_handler(SysMessageCode code, RequestHandler fn) {
    int slot = slot_of(code);
    if (slot < 0)
        return false;
    handlers[slot] = fn;
    return true;
}

RequestHandler get_request_handler(SysMessageCode code) {
    int slot = slot_of(code);
    return slot < 0 ? nullptr : handlers[slot];
}
