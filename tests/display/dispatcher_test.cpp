#include "display/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "display/window_services.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/call_log.h"
#include "support/melvoro_test.h"

namespace {

// A small screen behind the geometry hooks, and a log of the calls the requests made.
struct FakeScreen {
    int rows = 24;
    int cols = 80;
    int cursor_row = 1;
    int cursor_col = 1;
    int left = 1;
    int right = 80;
    int write_row = 1;
    int write_col = 1;
};
FakeScreen screen;

std::string nums(std::initializer_list<long> values) {
    std::string s;
    for (long v : values)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

void install_fake_screen() {
    hook::get_screen_rows.override_with([] { return screen.rows; });
    hook::get_screen_cols.override_with([] { return screen.cols; });
    hook::get_cursor_row.override_with([] { return screen.cursor_row; });
    hook::get_cursor_col.override_with([] { return screen.cursor_col; });
    hook::get_left_margin.override_with([] { return screen.left; });
    hook::get_right_margin.override_with([] { return screen.right; });
    hook::get_write_row.override_with([] { return screen.write_row; });
    hook::get_write_col.override_with([] { return screen.write_col; });
    hook::set_screen_cols.override_with([](int c) {
        screen.cols = c;
        note("set_screen_cols " + nums({c}));
    });
    hook::move_cursor.override_with([](int r, int c) { note("move_cursor " + nums({r, c})); });
    hook::move_cursor_col.override_with([](int c) { note("move_cursor_col " + nums({c})); });
    hook::set_margins.override_with([](int l, int r) { note("set_margins " + nums({l, r})); });
    hook::set_write_position.override_with(
        [](int r, int c) { note("set_write_position " + nums({r, c})); });
    // The screen is a fake: its redraws are only counted (the real ones open brackets of their
    // own).
    hook::refresh_screen.override_with([] {});
    hook::repaint_screen.override_with([] {});
    hook::apply_column_count.override_with([] {});
}

class DispatcherTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        screen = FakeScreen();
        calls.clear();
        reset_all_modes();
        install_fake_screen();
    }

    static intptr_t send(SysMessageCode code, intptr_t w = 0, intptr_t l = 0) {
        return sys_send_message(sys_get_window_handle(), code, w, l);
    }
    static bool bracket_balanced() {
        return hook_call_count("sys_display_start_put_text") ==
               hook_call_count("sys_display_end_put_text");
    }
};

// ---- Modes.

TEST_F(DispatcherTest, ModeRequestsActOnTheModeTable) {
    constexpr int MODE = 250;
    struct Case {
        SysMessageCode code;
        int before;
        intptr_t lparam;
        int after;
        intptr_t result;
    } cases[] = {
        {SM_SET_MODE, 0, 0, 1, 0},       {SM_RESET_MODE, 1, 0, 0, 0},
        {SM_CHANGE_MODE, 0, 7, 1, 0},    {SM_CHANGE_MODE, 1, 0, 0, 0},
        {SM_SET_MODE_VALUE, 0, 42, 42, 0}, {SM_GET_MODE_VALUE, 17, 0, 17, 17},
        {SM_IS_MODE_ON, 3, 0, 3, 1},     {SM_IS_MODE_ON, 2, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.code << " from " << c.before);
        store_term_mode_value(MODE, c.before);
        EXPECT_EQ(send(c.code, MODE, c.lparam), c.result);
        EXPECT_EQ(get_term_mode(MODE), c.after);
        EXPECT_TRUE(bracket_balanced());
    }
    // A mode number outside the table changes nothing and reads 0.
    EXPECT_EQ(send(SM_SET_MODE, TERM_MODE_COUNT), 0);
    EXPECT_EQ(send(SM_GET_MODE_VALUE, -1), 0);

    EXPECT_EQ(send(SM_SET_KEYBOARD_TYPE, 1), 0);
    EXPECT_TRUE(is_term_mode_on(TM_LK450_KEYBOARD));
    send(SM_SET_KEYBOARD_TYPE, 7);
    EXPECT_TRUE(is_term_mode_on(TM_LK450_KEYBOARD));
    send(SM_SET_KEYBOARD_TYPE, 0);
    EXPECT_FALSE(is_term_mode_on(TM_LK450_KEYBOARD));
}

TEST_F(DispatcherTest, ColumnModeChangesWidthWithoutTheModeSideEffect) {
    struct Case {
        const char* name;
        SysMessageCode code;
        int cols, cls, left, right, cursor_col;
        std::vector<std::string> expected;
        int mode9;  // after; the mode starts at the opposite value
    } cases[] = {
        {"set on 80", SM_SET_MODE, 80, 2, 1, 80, 40,
         {"set_screen_cols 132"}, 1},
        {"set on 132 changes nothing", SM_SET_MODE, 132, 2, 1, 132, 40, {}, 0},
        {"reset on 80 changes nothing", SM_RESET_MODE, 80, 2, 1, 80, 40, {}, 1},
        {"reset in DG with full margins", SM_RESET_MODE, 132, 4, 1, 132, 120,
         {"move_cursor_col 80", "set_margins 1 80", "set_screen_cols 80"}, 0},
        {"reset in DG, cursor inside", SM_RESET_MODE, 132, 4, 1, 132, 50,
         {"set_margins 1 80", "set_screen_cols 80"}, 0},
        {"reset in DG with narrow margins", SM_RESET_MODE, 132, 4, 5, 100, 120,
         {"set_screen_cols 80"}, 0},
        {"reset outside DG", SM_RESET_MODE, 132, 2, 1, 132, 120, {"set_screen_cols 80"}, 0},
        {"set in DG", SM_SET_MODE, 80, 4, 1, 80, 70, {"set_margins 1 132", "set_screen_cols 132"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        hooks_reset_log();
        screen = FakeScreen();
        screen.cols = c.cols;
        screen.left = c.left;
        screen.right = c.right;
        screen.cursor_col = c.cursor_col;
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        store_term_mode_value(TM_COLUMNS_132, c.code == SM_SET_MODE ? 0 : 1);

        send(c.code, TM_COLUMNS_132);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(get_term_mode(TM_COLUMNS_132), c.mode9);
        EXPECT_EQ(hook_call_count("apply_column_count"), c.expected.empty() ? 0 : 1);
        // The mode's own side effect (erase, region reset, home) never runs.
        EXPECT_EQ(hook_call_count("erase_buffer"), 0);
        EXPECT_EQ(hook_call_count("reset_scroll_region"), 0);
        EXPECT_TRUE(bracket_balanced());
    }
}

// ---- Cursor, colours, screen text.

TEST_F(DispatcherTest, MoveCursorClampsToTheScreen) {
    struct Case {
        intptr_t row, col;
        int expect_row, expect_col;
    } cases[] = {
        {0, 500, 1, 80},   {10, 20, 10, 20},   {-5, -7, 1, 1},
        {25, 80, 24, 80},  {intptr_t(1) << 40, -(intptr_t(1) << 40), 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        calls.clear();
        EXPECT_EQ(send(SM_MOVE_CURSOR, c.row, c.col), 0);
        std::string rc = nums({c.expect_row, c.expect_col});
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"move_cursor " + rc, "set_write_position " + rc}));
    }
    EXPECT_TRUE(bracket_balanced());
}

std::vector<std::string> colors;

TEST_F(DispatcherTest, SetColorRefusesBadSlotsAndIndexes) {
    colors.clear();
    hook::color_set_slot_request.override_with(
        [](int slot, int fg, int bg) { colors.push_back(nums({slot, fg, bg})); });
    struct Case {
        intptr_t slot;
        int background, foreground;
        bool applied;
    } cases[] = {
        {0, 0, 15, true},   {74, 15, 0, true},  {75, 1, 2, false}, {-1, 1, 2, false},
        {3, 16, 2, false},  {3, 1, -1, false},  {3, -1, 1, false}, {3, 1, 16, false},
        {(intptr_t(1) << 32) + 3, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " fg " << c.foreground << " bg "
                                        << c.background);
        colors.clear();
        ColorPair pair{c.background, c.foreground};
        EXPECT_EQ(send(SM_SET_COLOR, c.slot, reinterpret_cast<intptr_t>(&pair)), 0);
        if (c.applied) {
            EXPECT_EQ(colors, (std::vector<std::string>{
                                  nums({long(c.slot), c.foreground, c.background})}));
        } else {
            EXPECT_TRUE(colors.empty());
        }
    }
    send(SM_SET_COLOR, 1, 0);
    EXPECT_EQ(hook_call_count("color_set_slot_request"), 2);
}

TEST_F(DispatcherTest, ScreenTextOperations) {
    hook::get_rect_text.override_with([](int r1, int c1, int r2, int c2, char* buffer) {
        note("rect " + nums({r1, c1, r2, c2}));
        std::strcpy(buffer, "R");
    });
    hook::get_stream_text.override_with([](int r1, int c1, int r2, int c2, char* buffer) {
        note("stream " + nums({r1, c1, r2, c2}));
        std::strcpy(buffer, "S");
    });
    hook::read_field_text.override_with([](int r, int c, int length, char* buffer) {
        note("field " + nums({r, c, length}));
        std::strcpy(buffer, "F");
    });
    hook::text_buffer_size.override_with(
        [](int r1, int c1, int r2, int c2) { return (r2 - r1 + 1) * (c2 - c1 + 2) + 1; });
    hook::rect_text_length.override_with([](int, int, int, int) { return 77; });
    hook::locate_field_text.override_with([](int* row, int* col, int field, int start) {
        note("locate " + nums({*row, *col, field, start}));
        *row = 5;
        *col = 9;
        return 12;
    });
    struct Case {
        int32_t op;
        std::string call;  // "" for none
        const char* text;
        int32_t result;
        int32_t row_after, col_after;
    } cases[] = {
        {SCREEN_TEXT_RECT, "rect 1 2 3 4", "R", 30, 1, 2},
        {SCREEN_TEXT_STREAM, "stream 1 2 3 4", "S", 30, 1, 2},
        {SCREEN_TEXT_FIELD, "field 1 2 30", "F", 30, 1, 2},
        {SCREEN_TEXT_RECT_SIZE, "", "", 13, 1, 2},
        {SCREEN_TEXT_STREAM_LENGTH, "", "", 77, 1, 2},
        {SCREEN_TEXT_LOCATE_FIELD, "locate 1 2 6 8", "", 12, 5, 9},
        {7, "", "", 30, 1, 2},
        {0, "", "", 30, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        calls.clear();
        char buffer[16] = "";
        ScreenTextRequest r{c.op, 1, 2, 3, 4, buffer, 30, 6, 8};
        EXPECT_EQ(send(SM_SCREEN_TEXT, 0, reinterpret_cast<intptr_t>(&r)), 0);
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.call});
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.start_row, c.row_after);
        EXPECT_EQ(r.start_col, c.col_after);
    }
    EXPECT_EQ(send(SM_SCREEN_TEXT, 0, 0), 0);
}

// ---- Codes without a handler, and the registry.

TEST_F(DispatcherTest, CodesWithoutHandlerAnswerZeroAndChangeNothing) {
    std::vector<SysMessageCode> codes = {0, 1100, 3842, 3855, 3867, 3913, 3948, 3973, 3987,
                                         4001, 4032, 4034, 5000, 0xFFFFFFFFu};
    for (SysMessageCode c = 1104; c <= 3840; ++c)
        codes.push_back(c);
    std::vector<int> modes_before;
    for (int m = 0; m < TERM_MODE_COUNT; ++m)
        modes_before.push_back(get_term_mode(m));
    char text[] = "text";
    for (SysMessageCode code : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(send(code, 9, reinterpret_cast<intptr_t>(text)), 0);
        EXPECT_EQ(sys_handle_request(nullptr, code, 9, 0), 0);
        if (code >= SM_FIRST_REQUEST) {
            EXPECT_EQ(get_request_handler(code), nullptr);
        }
    }
    for (int m = 0; m < TERM_MODE_COUNT; ++m)
        EXPECT_EQ(get_term_mode(m), modes_before[m]) << "mode " << m;
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(hook_call_count("sys_display_start_put_text"), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(bridge.calls.empty());
}

intptr_t answer_lparam(const void*, intptr_t, intptr_t l) { return l; }

TEST_F(DispatcherTest, RegistryTakesRequestAndEventCodesOnlyAndPassesPointersWhole) {
    EXPECT_FALSE(register_request_handler(3840, answer_lparam));
    EXPECT_FALSE(register_request_handler(4034, answer_lparam));
    EXPECT_FALSE(register_request_handler(1104, answer_lparam));
    EXPECT_TRUE(register_request_handler(3855, answer_lparam));

    // A pointer above 4 GiB comes back whole.
    const intptr_t wide = (intptr_t(0x7ABC) << 32) | 0x12345678;
    EXPECT_EQ(send(3855, 0, wide), wide);

    // Events run their handler but always answer 0.
    EXPECT_TRUE(register_request_handler(SM_SOCKET_EVENT, answer_lparam));
    EXPECT_EQ(send(SM_SOCKET_EVENT, 0, wide), 0);

    static char clipboard_copy[] = "from the clipboard";
    hook::clipboard_get_text.override_with([](int) { return clipboard_copy; });
    EXPECT_EQ(send(SM_COPY_FROM_CLIPBOARD), reinterpret_cast<intptr_t>(clipboard_copy));

    EXPECT_TRUE(register_request_handler(SM_GET_MODE_VALUE, nullptr));
    store_term_mode_value(250, 5);
    EXPECT_EQ(send(SM_GET_MODE_VALUE, 250), 0);
}

TEST_F(DispatcherTest, ProcessResetPutsTheRequestTableBack) {
    register_request_handler(3855, answer_lparam);
    register_request_handler(SM_GET_MODE_VALUE, nullptr);
    MelvoroTest::TearDown();
    MelvoroTest::SetUp();
    EXPECT_EQ(get_request_handler(3855), nullptr);
    store_term_mode_value(250, 5);
    EXPECT_EQ(send(SM_GET_MODE_VALUE, 250), 5);
}

// ---- Requests routed to the modules that carry them out.

TEST_F(DispatcherTest, KeyRequestsTakeSixteenBitKeysInsideTheTables) {
    hook::kbd_reset_key.override_with([](int key) { note("reset " + nums({key})); });
    hook::kbd_set_key_code.override_with(
        [](int key, int code) { note("code " + nums({key, code})); });
    hook::kbd_set_key_script_file.override_with(
        [](int key, const char* text) { note("file " + nums({key}) + " " + text); });
    hook::kbd_set_key_script_command.override_with(
        [](int key, const char* text) { note("command " + nums({key}) + " " + text); });
    const char* script = "x.msl";
    struct Case {
        SysMessageCode code;
        intptr_t key;
        intptr_t lparam;
        const char* expected;  // null: refused
    } cases[] = {
        {SM_RESET_KEY, 0x10005, 0, "reset 5"},
        {SM_RESET_KEY, 0xFFFF, 0, nullptr},
        {SM_RESET_KEY, 141, 0, nullptr},
        {SM_RESET_KEY, 140 + 512 * 7, 0, "reset 3724"},
        {SM_MAP_KEY, 20, 0x1FFFF, "code 20 -1"},
        {SM_MAP_KEY, 20 + 512, 0x20141, "code 532 321"},
        {SM_MAP_KEY, 255, 300, nullptr},
        {SM_MAP_KEY_440, 7, 0, "code 7 440"},
        {SM_MAP_KEY_440, -3, 0, nullptr},
        {SM_MAP_KEY_SCRIPT_FILE, 30, reinterpret_cast<intptr_t>(script), "file 30 x.msl"},
        {SM_MAP_KEY_SCRIPT_FILE, 30, 0, nullptr},
        {SM_MAP_KEY_SCRIPT_COMMAND, 31, reinterpret_cast<intptr_t>(script), "command 31 x.msl"},
        {SM_MAP_KEY_SCRIPT_COMMAND, 200, reinterpret_cast<intptr_t>(script), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " key " << c.key);
        calls.clear();
        EXPECT_EQ(send(c.code, c.key, c.lparam), 0);
        if (c.expected) {
            EXPECT_EQ(calls, (std::vector<std::string>{c.expected}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(DispatcherTest, RoutedRequestsReachTheirOperation) {
    // Only the routing is under test: the operations that wait or act on a session do nothing.
    hook::sys_wait_host_ready.override_with([](int) { return 1; });
    hook::sys_wait_keyboard_unlock.override_with([](int) { return 1; });
    hook::sys_wait_mode_clear.override_with([] { return 1; });
    hook::sys_on_session_closed.override_with([](const void*, intptr_t, intptr_t) {});
    hook::sys_on_socket_event.override_with([](const void*, intptr_t, intptr_t) {});
    // Only the routing is looked at: the operations that are built stay out of it.
    hook::emulate_host_data.override_with([](const char*, int) {});
    hook::clipboard_put_text.override_with([](const char*, int) {});
    hook::refresh_screen.override_with([] {});
    hook::load_setup_file.override_with([](const char*, int) { return 1; });
    hook::toggle_auto_print.override_with([] {});
    hook::script_run_file.override_with([](const char*, int, void*, void*) { return 1; });
    hook::script_run_command.override_with([](const char*, void*, void*) { return 1; });
    char buffer[32] = "abc";
    const intptr_t text = reinterpret_cast<intptr_t>(buffer);
    struct Case {
        SysMessageCode code;
        intptr_t w, l;
        const char* hook_name;
        bool bracketed;
    } cases[] = {
        {SM_LOAD_SETUP_FILE, 0, text, "load_setup_file", true},
        {SM_SET_MENU_BAR, 2, 0, "sys_set_menu_bar_mode", false},
        {SM_STATUS_MESSAGE, 0, text, "status_set_message", false},
        {SM_SET_PAD_ROWS, 3, 0, "tapdeck_set_rows", false},
        {SM_SET_PAD_COLS, 3, 0, "tapdeck_set_cols", false},
        {SM_SET_PAD_SIZE, 0, 0x00C80100, "tapdeck_set_size", false},
        {SM_SET_PAD_POS, 0, 0x00C80100, "tapdeck_set_pos", false},
        {SM_RUN_SCRIPT_FILE, 0, text, "script_run_file", false},
        {SM_RUN_SCRIPT_COMMAND, 0, text, "script_run_command", false},
        {SM_WAIT_HOST_READY, 5, 0, "sys_wait_host_ready", false},
        {SM_GET_CURSOR_ROW, 0, 0, "get_cursor_row", false},
        {SM_GET_ROWS, 0, 0, "get_screen_rows", false},
        {SM_SEND_TEXT_AS_KEYS, 3, text, "send_text_as_keys", false},
        {SM_READ_HOST_DATA, 32, text, "session_read", false},
        {SM_SEND_FILE, 5, text, "start_file_transfer", false},
        {SM_RECEIVE_FILE, 2, text, "start_file_transfer", false},
        {SM_ASCII_SEND, 0, text, "ascii_send_file", false},
        {SM_ASCII_RECEIVE, 3, text, "ascii_receive_file", false},
        {SM_ASCII_RECEIVE_STOP, 0, 0, "stop_ascii_receive", false},
        {SM_BINARY_SEND, 0, text, "ascii_send_file", false},
        {SM_BINARY_RECEIVE, 1, text, "ascii_receive_file", false},
        {SM_BINARY_RECEIVE_STOP, 0, 0, "stop_ascii_receive", false},
        {SM_TO_HOST_CODE, 3, text, "sys_translate_to_host", false},
        {SM_FROM_HOST_CODE, 3, text, "sys_translate_from_host", false},
        {SM_CLEAR_SCREEN, 0, 0, "clear_screen", true},
        {SM_COUNT_SESSIONS, 0, 0, "signal_all_sessions", false},
        {SM_REMOVE_MENU_ITEM, 112, 0, "removeMenuItem", false},
        {SM_RTS_ON, 0, 0, "session_set_rts", false},
        {SM_DTR_OFF, 0, 0, "session_set_dtr", false},
        {SM_SEND_BREAK, 0, 0, "session_send_break", false},
        {SM_EMULATE_DATA, 3, text, "emulate_host_data", true},
        {SM_QUIT, 0, 0, "sys_request_quit", false},
        {SM_PRINT_FILE, 0, text, "printer_print_file", false},
        {SM_BEEP, 0, 0, "sys_beep", false},
        {SM_PRINT_SCREEN, 0, 0, "print_screen_or_selection", false},
        {SM_GET_TITLE, 0, text, "build_product_title", false},
        {SM_TOGGLE_AUTO_PRINT, 0, 0, "toggle_auto_print", false},
        {SM_PRINTER_HEADER, 0, text, "ibm_add_transparent_header", false},
        {SM_PRINTER_TRAILER, 0, text, "ibm_add_transparent_trailer", false},
        {SM_LOAD_PRINTER_FILE, 0, text, "prt_load_file", false},
        {SM_SEND_ABORT_OUTPUT, 0, 0, "session_send_abort_output", false},
        {SM_MENU_COMMAND, 112, 0, "main_window_command", false},
        {SM_GET_ANSWERBACK, 0, text, "sys_get_answerback", false},
        {SM_COPY_TO_CLIPBOARD, 0, text, "clipboard_put_text", false},
        {SM_PASTE_FROM_CLIPBOARD, 0, 0, "paste_text", false},
        {SM_DISPLAY_TRANSPARENT, 0x0503, text, "ibm_add_transparent_header_at", false},
        {SM_OPEN_KEYBOARD_FILE, 0, text, "sys_open_keyboard_file", false},
        // The pad file runs inside a display bracket of its own.
        {SM_OPEN_PAD_FILE, 0, text, "sys_open_tapdeck_file", true},
        {SM_REPEAT_RIGHT_CTRL, 1, 0, "kbd_set_key_action_flag", false},
        {SM_REPEAT_LEFT_ALT, 0, 0, "kbd_set_key_action_flag", false},
        {SM_WAIT_KEYBOARD_UNLOCK, 5, 0, "sys_wait_keyboard_unlock", false},
        {SM_SET_MOUSE_CONTROL, 1, 0, "sys_set_mouse_control", false},
        {SM_SET_EXIT_GUARD, 1, 0, "sys_set_ehllapi_attached", false},
        {SM_SET_WYSE_ESC_B, 1, 0, "wyse_set_line_refresh_key", false},
        {SM_SET_PRINTER_HEADER_LINES, 4, 0, "printer_set_left_margin", false},
        {SM_ADVANCED_PRINTER, 0, text, "getAdvPrinterSettings", false},
        {SM_SET_SYSREQ_TEXT, 0, text, "ibm_set_sysreq_text", false},
        {SM_SET_BREAK_TIMER, 30, 0, "set_wait_timer_seconds", false},
        {SM_SET_KEEPALIVE_TIMER, 1, 0, "start_keepalive_timer", false},
        {SM_USE_ALT_KEY_UP, 1, 0, "kbd_set_use_alt_key_up", false},
        {SM_SET_MOUSE_REPORT, 1, 0, "set_mouse_button_state", false},
        {SM_WAIT_MODE_299, 0, 0, "sys_wait_mode_clear", false},
        {SM_RUN_SECURITY_DIALOG, 0, text, "sys_run_dialog_request", false},
        {SM_SESSION_CLOSED, 3, 1, "sys_on_session_closed", false},
        {SM_STATE_CHANGED, 0, 0, "update_connect_menu", false},
        {SM_SOCKET_EVENT, 0, 0x10010, "sys_on_socket_event", false},
    };
    // What a transfer start does is the transfer front end's; here only its route counts.
    hook::sys_start_file_transfer.override_with([](int, const char*, int) { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << c.code);
        hooks_reset_log();
        send(c.code, c.w, c.l);
        EXPECT_EQ(hook_call_count(c.hook_name), c.code == SM_LOAD_PRINTER_FILE ? 2 : 1);
        EXPECT_EQ(hook_call_count("sys_display_start_put_text"), c.bracketed ? 1 : 0);
        EXPECT_TRUE(bracket_balanced());
    }
}

TEST_F(DispatcherTest, RequestsPassTheirArgumentsAndAnswers) {
    hook::sys_wait_for_string.override_with(
        [](int timeout, const char* text, int at, int r, int c) {
            note("wait " + std::string(text) + " " + nums({timeout, at, r, c}));
            return -1;
        });
    hook::tapdeck_set_size.override_with([](int w, int h) { note("size " + nums({w, h})); });
    hook::tapdeck_cell_set.override_with([](int r, int c, const char* label, const char* script) {
        note("cell " + nums({r, c}) + " " + label + " " + script);
    });
    hook::func_button_set.override_with([](int pos, int button, const char* l, const char* s) {
        note("button " + nums({pos, button}) + " " + l + " " + s);
    });
    hook::func_set_rows.override_with([](int rows) { note("rows " + nums({rows})); });
    hook::ibm_add_transparent_header_at.override_with(
        [](int r, int c, const char* t) { note("header " + nums({r, c}) + " " + t); });
    hook::ascii_receive_file.override_with([](const char* name, int append, int show, int x) {
        note("receive " + std::string(name) + " " + nums({append, show, x}));
    });
    hook::send_text_as_keys.override_with(
        [](const char* t, int n) { note("keys " + std::string(t, n)); });
    hook::askInputLine.override_with(
        [](const void*, const char* caption, const char* prompt, char* result, int max) {
            note("ask " + std::string(caption) + "|" + prompt + "|" + result + "|" + nums({max}));
            std::strcpy(result, "typed");
            return 1;
        });

    WaitStringRequest wait{"login:", 3, 4, 10, 1};
    EXPECT_EQ(send(SM_WAIT_FOR_STRING, 0, reinterpret_cast<intptr_t>(&wait)), -1);
    send(SM_SET_PAD_SIZE, 0, (200 << 16) | 300);
    PadCellRequest cell{0, 0, 2, 3, 0, "Lbl", "Scr"};
    send(SM_SET_PAD_CELL, 0, reinterpret_cast<intptr_t>(&cell));
    PadCellRequest no_cell{0, 0, 0, 3, 0, "Lbl", "Scr"};
    send(SM_SET_PAD_CELL, 0, reinterpret_cast<intptr_t>(&no_cell));
    FunctionButtonRequest set{3, 2, 0, 0, 24, "F24", "run"};
    FunctionButtonRequest bad{3, 2, 0, 0, 25, "F25", "run"};
    FunctionButtonRequest other{2, 2, 0, 0, 5, "F5", "run"};
    for (FunctionButtonRequest* r : {&set, &bad, &other})
        send(SM_FUNCTION_BUTTON, 0, reinterpret_cast<intptr_t>(r));
    send(SM_SET_FUNCTION_BUTTON_COUNT, 99);
    send(SM_SET_FUNCTION_BUTTON_COUNT, -4);
    send(SM_DISPLAY_TRANSPARENT, 0x0C07, reinterpret_cast<intptr_t>("hdr"));
    send(SM_ASCII_RECEIVE, 3, reinterpret_cast<intptr_t>("cap.txt"));
    send(SM_SEND_TEXT_AS_KEYS, 100, reinterpret_cast<intptr_t>("short"));
    send(SM_SEND_TEXT_AS_KEYS, 2, reinterpret_cast<intptr_t>("short"));
    char answer[INPUT_LINE_MAX + 1] = "stale";
    InputLineRequest line{answer, "Cap", "Prompt"};
    send(SM_INPUT_LINE, 0, reinterpret_cast<intptr_t>(&line));

    EXPECT_EQ(calls, (std::vector<std::string>{
                         "wait login: 10 1 3 4", "size 300 200", "cell 1 2 Lbl Scr",
                         "button 1 23 F24 run", "rows 24", "rows 1", "header 7 12 hdr",
                         "receive cap.txt 2 1 1", "keys short", "keys sh", "ask Cap|Prompt||100"}));
    EXPECT_STREQ(answer, "typed");
    EXPECT_EQ(hook_call_count("tapdeck_update_begin"), hook_call_count("tapdeck_update_end"));
    EXPECT_EQ(hook_call_count("func_bar_redraw"), 2);
}

TEST_F(DispatcherTest, AnswerbackRequestReadsTheSetupTextUnlessConcealed) {
    set_setup_string(SK_ANSWERBACK, "unit 7\\r");
    char buffer[ANSWERBACK_BUFFER_SIZE];
    send(SM_GET_ANSWERBACK, 0, reinterpret_cast<intptr_t>(buffer));
    EXPECT_STREQ(buffer, "unit 7\\r");
    store_term_mode_on(97);
    send(SM_GET_ANSWERBACK, 0, reinterpret_cast<intptr_t>(buffer));
    EXPECT_STREQ(buffer, "<CONCEALED>");
}

TEST_F(DispatcherTest, TextQueriesOfThisPlatformAnswerEmpty) {
    for (SysMessageCode code : {SM_GET_KESTRIN_USER, SM_GET_MODEM_NAME, SM_GET_MODEM_INIT}) {
        char buffer[8] = "stale";
        EXPECT_EQ(send(code, 0, reinterpret_cast<intptr_t>(buffer)), 0);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(send(code, 0, 0), 0);
    }
}

TEST_F(DispatcherTest, PasswordRequestAsksWithoutEchoAndFillsOnlyTheAnswer) {
    char answer[INPUT_LINE_MAX + 1] = "stale";
    InputLineRequest request{answer, "Cap", "Prompt"};
    bridge.password_answers.push_back("s3cret");
    EXPECT_EQ(send(SM_INPUT_PASSWORD, 0, reinterpret_cast<intptr_t>(&request)), 0);
    EXPECT_STREQ(answer, "s3cret");
    // Cancelled: the answer is empty, not the previous one.
    EXPECT_EQ(send(SM_INPUT_PASSWORD, 0, reinterpret_cast<intptr_t>(&request)), 0);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"ask_password_line Cap|Prompt",
                                                      "ask_password_line Cap|Prompt"}));
    // A longer answer is cut to the buffer.
    bridge.password_answers.push_back(std::string(INPUT_LINE_MAX + 20, 'p'));
    send(SM_INPUT_PASSWORD, 0, reinterpret_cast<intptr_t>(&request));
    EXPECT_EQ(std::string(answer), std::string(INPUT_LINE_MAX, 'p'));
    EXPECT_EQ(send(SM_INPUT_PASSWORD, 0, 0), 0);
}

TEST_F(DispatcherTest, DisplayTextInAnIbmSessionBecomesHostCodeInPlace) {
    hook::pc_bytes_to_ebcdic.override_with([](char* text, int n) {
        for (int i = 0; i < n; ++i)
            text[i] = static_cast<char>(text[i] + 1);
    });
    hook::emulate_host_data.override_with(
        [](const char* text, int n) { note("emulate " + std::string(text, n)); });
    screen.write_row = 7;
    screen.write_col = 9;

    char text[] = "abc";
    send(SM_DISPLAY_TEXT, 0, reinterpret_cast<intptr_t>(text));
    store_term_mode_on(TM_IBM_SESSION);
    send(SM_DISPLAY_TEXT, 0, reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(text, "bcd");
    EXPECT_EQ(calls, (std::vector<std::string>{"emulate abc", "emulate bcd", "move_cursor 7 9"}));
    EXPECT_TRUE(bracket_balanced());
}

int online_during_call = -1;

TEST_F(DispatcherTest, LocalFunctionRunsAsIfOffLineOnlyWhenAsked) {
    hook::run_local_function.override_with([](int code) {
        online_during_call = get_term_mode(TM_TERMINAL_ONLINE);
        note("local " + nums({code}));
    });
    store_term_mode_on(TM_TERMINAL_ONLINE);
    send(SM_LOCAL_FUNCTION, 0x10000 + 4355, 1);
    EXPECT_EQ(online_during_call, 0);
    EXPECT_EQ(get_term_mode(TM_TERMINAL_ONLINE), 1);
    send(SM_LOCAL_FUNCTION, 4355, 0);
    EXPECT_EQ(online_during_call, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"local 4355", "local 4355"}));
    // Without a change, the side effect of the mode never ran.
    EXPECT_EQ(hook_call_count("status_refresh_field"), 0);
}

// ---- Connection requests.

ConnectionParams session_record;
bool session_connected = false;
int session_active = 0;

Session* fake_session() { return reinterpret_cast<Session*>(&session_record); }

class ConnectionRequestTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        std::memset(&session_record, 0, sizeof session_record);
        set_default_session_params(&session_record);
        session_connected = false;
        session_active = 0;
        hook::session_connection_params.override_with(
            [](Session* s) { return reinterpret_cast<ConnectionParams*>(s); });
        hook::is_session_connected.override_with([](Session*) { return session_connected; });
        hook::sys_get_session_active.override_with([] { return session_active; });
        hook::sys_set_session_active.override_with([](int v) { session_active = v; });
        set_current_session(fake_session());
    }
};

TEST_F(ConnectionRequestTest, CommStateAddsTheConnectedBit) {
    EXPECT_EQ(send(SM_GET_COMM_STATE), COMM_TELNET);
    session_connected = true;
    EXPECT_EQ(send(SM_GET_COMM_STATE), COMM_TELNET | COMM_STATE_CONNECTED);
    set_session_param(&session_record, CP_COMM_TYPE, COMM_TN5250);
    EXPECT_EQ(send(SM_GET_COMM_STATE), COMM_TN5250 | COMM_STATE_CONNECTED);
    set_current_session(nullptr);
    EXPECT_EQ(send(SM_GET_COMM_STATE), 0);
}

TEST_F(ConnectionRequestTest, SecondConnectionIsRefusedWithANotice) {
    EXPECT_EQ(send(SM_CHECK_CONNECT_ALLOWED), 0);
    EXPECT_TRUE(bridge.messages.empty());
    for (int which = 0; which < 2; ++which) {
        session_active = which == 0;
        session_connected = which == 1;
        bridge.answers.push_back(IDOK);
        EXPECT_EQ(send(SM_CHECK_CONNECT_ALLOWED), 1);
    }
    EXPECT_EQ(bridge.messages,
              (std::vector<std::string>{"Already Connected", "Already Connected"}));
}

TEST_F(ConnectionRequestTest, MaximumSessionsClosesTheWindowOnlyWhenExceeded) {
    hook::signal_all_sessions.override_with([] { return 3; });
    send(SM_CHECK_MAX_SESSIONS, 3);
    EXPECT_EQ(hook_call_count("sys_close_main_window"), 0);
    EXPECT_TRUE(bridge.messages.empty());
    bridge.answers.push_back(IDOK);
    send(SM_CHECK_MAX_SESSIONS, 2);
    EXPECT_EQ(hook_call_count("sys_close_main_window"), 1);
    EXPECT_EQ(bridge.messages,
              (std::vector<std::string>{"Maximum sessions exceeded !!!\n\nClosing Melvoro"}));
    EXPECT_EQ(send(SM_COUNT_SESSIONS), 3);
}

TEST_F(ConnectionRequestTest, ConnectStartedAndEnded) {
    struct Case {
        int cls;
        bool ibm, printer, r2l;
        int tandem_calls, reverse_calls, ibm_resets;
    } cases[] = {
        {2, false, false, false, 0, 0, 0},
        {15, false, false, true, 1, 1, 0},
        {10, true, false, true, 0, 1, 1},
        {10, true, true, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.cls);
        hooks_reset_log();
        for (Term_Mode_Type m : {TM_RIGHT_TO_LEFT_SCREEN, TM_SCREEN_DIRECTION, TM_HEBREW,
                                 TM_PAGE_MODE, TM_SCROLL_LOCK})
            store_term_mode_on(m);
        store_term_mode_off(TM_TERMINAL_ONLINE);
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        store_term_mode_flag(TM_IBM_SESSION, c.ibm);
        store_term_mode_flag(TM_IBM_PRINTER_SESSION, c.printer);
        set_session_param(&session_record, CP_R2L_SCREEN, c.r2l);

        send(SM_CONNECT_STARTED);
        EXPECT_EQ(session_active, 1);
        EXPECT_EQ(hook_call_count("sys_set_session_started"), 1);
        for (Term_Mode_Type m : {TM_RIGHT_TO_LEFT_SCREEN, TM_SCREEN_DIRECTION, TM_HEBREW,
                                 TM_PAGE_MODE, TM_SCROLL_LOCK})
            EXPECT_FALSE(is_term_mode_on(m)) << "mode " << m;
        EXPECT_TRUE(is_term_mode_on(TM_TERMINAL_ONLINE));
        EXPECT_EQ(hook_call_count("overstrike_end"), 1);
        EXPECT_EQ(hook_call_count("ibm_reset_terminal"), c.ibm_resets);
        EXPECT_EQ(hook_call_count("tandem_return_to_conversational"), c.tandem_calls);
        EXPECT_EQ(hook_call_count("reverse_screen_direction"), c.reverse_calls);

        send(SM_CONNECT_ENDED);
        EXPECT_EQ(session_active, 0);
        EXPECT_EQ(hook_call_count("sys_set_session_started"), 2);
        EXPECT_TRUE(bracket_balanced());
    }
}

TEST_F(ConnectionRequestTest, ResetTerminalAndAutoPrint) {
    // A display session: the screen is reset inside a bracket.
    store_term_mode_value(TM_IBM_RESET_KIND, 1);
    store_term_mode_value(102, 1);
    send(SM_RESET_TERMINAL);
    EXPECT_EQ(get_term_mode(TM_IBM_RESET_KIND), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"move_cursor 1 1", "set_write_position 1 1"}));
    EXPECT_EQ(hook_call_count("erase_buffer"), 1);
    EXPECT_EQ(hook_call_count("stop_ascii_receive"), 1);
    // A printer session only resets the terminal.
    calls.clear();
    hooks_reset_log();
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    store_term_mode_value(102, 0);
    send(SM_RESET_TERMINAL);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(hook_call_count("ibm_reset_terminal"), 1);
    EXPECT_EQ(hook_call_count("erase_buffer"), 0);
    EXPECT_EQ(hook_call_count("stop_ascii_receive"), 0);

    // The print-to-printer mark starts set; a capture file clears it.
    EXPECT_EQ(sys_get_print_to_printer(), 1);
    hooks_reset_log();
    send(SM_START_AUTO_PRINT, 0, reinterpret_cast<intptr_t>("out.txt"));
    EXPECT_EQ(sys_get_print_to_printer(), 0);
    EXPECT_EQ(hook_call_count("ascii_receive_file"), 1);
    send(SM_STOP_AUTO_PRINT);
    EXPECT_EQ(hook_call_count("stop_ascii_receive"), 1);
    send(SM_START_AUTO_PRINT);
    EXPECT_EQ(sys_get_print_to_printer(), 1);
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 1);
    send(SM_STOP_AUTO_PRINT);
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
    EXPECT_EQ(hook_call_count("stop_ascii_receive"), 1);
}

TEST_F(ConnectionRequestTest, SettingsAndModesSetByRequests) {
    send(SM_SET_PRINT_FILE_NAME, 0, reinterpret_cast<intptr_t>("print.txt"));
    EXPECT_STREQ(get_setup_string(SK_PRINT_FILE_NAME), "print.txt");
    send(SM_SET_PRINTER_DELIMITER, 12);
    EXPECT_EQ(get_term_mode(TM_JOB_DELIMITER), 12);
    send(SM_SET_CONNECTION_PHASE, 3);
    EXPECT_EQ(get_term_mode(TM_CONNECTION_PHASE), 3);
    send(SM_LOCK_COLUMNS, 100);
    EXPECT_EQ(screen.cols, 100);
    EXPECT_TRUE(is_term_mode_on(TM_LOCK_COLUMNS));
    send(SM_UNLOCK_COLUMNS);
    EXPECT_FALSE(is_term_mode_on(TM_LOCK_COLUMNS));
    send(SM_LOCK_COLUMNS, 0);
    EXPECT_EQ(screen.cols, 100);
}

}  // namespace
