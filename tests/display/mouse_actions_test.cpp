#include "display/mouse_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/mouse_fixture.h"
#include "display/window_services.h"
#include "engine/term_modes.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

std::vector<std::string> notes;
std::string reports;

int record_serial_write(Session*, SerialPort*, const uint8_t* bytes, int length) {
    reports.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return length;
}

class MouseActionTest : public MouseTest {
protected:
    void SetUp() override {
        MouseTest::SetUp();
        notes.clear();
        reports.clear();
        hook::script_run_command.override_with([](const char* text, void*, void*) {
            notes.push_back(text);
            return 1;
        });
        hook::send_locator_report.override_with([](int, int, int event, int buttons) {
            notes.push_back("locator " + std::to_string(event) + " " + std::to_string(buttons));
            return false;
        });
        put_text(4, 1, "hello world");
    }
    void click(int row, int col) {
        press(row, col);
        release(row, col);
    }
};

TEST_F(MouseActionTest, WithMouseReportingAClickOnlyReportsIt) {
    Session* session = session_create(nullptr, 1, "", 0);
    ASSERT_NE(session, nullptr);
    set_current_session(session);
    static int port;
    session->serial_port = reinterpret_cast<SerialPort*>(&port);
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    session_set_offline_mode(true);
    hook::serial_write.override_with(&record_serial_write);
    store_term_mode_on(static_cast<Term_Mode_Type>(308));
    sys_set_mouse_control(true);

    click(4, 3);
    EXPECT_EQ(reports, "\x81" "4;3;1H");
    EXPECT_FALSE(selection_state().exists);
    EXPECT_FALSE(selected(4, 3));
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 1);
    EXPECT_EQ(host.sent, "");
    EXPECT_EQ(notes, (std::vector<std::string>{"locator 2 4", "locator 3 0"}));

    sys_set_mouse_control(false);
    session_set_offline_mode(false);
    session->serial_port = nullptr;
    release_current_session();
}

TEST_F(MouseActionTest, SlotsBindClicksToCursorSequencesAndScripts) {
    mouse_set_action_code(0 | mouse_slot_ctrl, mouse_code_cursor_position);
    click(3, 7);
    EXPECT_EQ(host.sent, "");
    modifiers(KB_MOD_CTRL);
    click(3, 7);
    modifiers(0);
    EXPECT_EQ(host.sent, "\x1b[3;7H");
    EXPECT_FALSE(selection_state().exists);

    notes.clear();
    mouse_set_action_command(0, "echo yes");
    click(3, 7);
    mouse_set_action_file(0 | mouse_slot_alt, "act.msl");
    modifiers(KB_MOD_ALT);
    click(5, 2);
    modifiers(0);
    const std::vector<std::string> scripts = {"row = 3; col = 7; dblclick = 0; echo yes",
                                              "row = 5; col = 2; dblclick = 0; run act.msl"};
    std::vector<std::string> ran;
    for (const std::string& n : notes)
        if (n.rfind("locator", 0) != 0)
            ran.push_back(n);
    EXPECT_EQ(ran, scripts);
    mouse_free_action(0);
    int button = -1, mods = -1;
    EXPECT_EQ(mouse_action_slot(0, &button, &mods).code, 0);
    EXPECT_EQ(mouse_action_slot(1 | mouse_slot_ctrl | mouse_slot_shift, &button, &mods).code, 0);
    EXPECT_EQ(button, 1);
    EXPECT_EQ(mods, 3);
}

TEST_F(MouseActionTest, DoubleClickSendsTheWordOnceAndOnABlankNothing) {
    struct Case {
        int cls;
        bool word_hotspots;
        int col;
        const char* sent;
    };
    const Case cases[] = {
        {class_vt220_7bit, true, 3, "hello\r"},
        {class_vt220_7bit, true, 9, "world\r"},
        {class_vt220_7bit, true, 40, ""},
        {class_vt220_7bit, false, 3, ""},
        {class_dg, true, 3, "hello\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        use_class(c.cls);
        store_term_mode_value(static_cast<Term_Mode_Type>(308), c.word_hotspots ? 1 : 0);
        host.sent.clear();
        double_click(4, c.col);
        EXPECT_EQ(host.sent, c.sent);
        // A further release starts no click of its own.
        release(4, c.col);
        EXPECT_EQ(host.sent, c.sent);
        sel_remove();
    }
}

TEST_F(MouseActionTest, SingleClickOnAWordSelectsIt) {
    store_term_mode_on(static_cast<Term_Mode_Type>(308));
    click(4, 8);
    EXPECT_TRUE(selected(4, 7));
    EXPECT_TRUE(selected(4, 11));
    EXPECT_FALSE(selected(4, 6));
    EXPECT_EQ(host.sent, "");
}

TEST_F(MouseActionTest, DoubleClickIn3270DispatchesItsKeyAndSelectsNothing) {
    use_class(class_ibm3270);
    store_term_mode_on(TM_IBM_SESSION);
    hook::ibm_key.override_with([](int code, int, int) { notes.push_back(std::to_string(code)); });
    notes.clear();
    press(4, 3);
    release(4, 3);
    notes.clear();
    mouse_left_double_click(x_of(3), y_of(4));
    release(4, 3);
    EXPECT_EQ(notes, (std::vector<std::string>{"365"}));
    EXPECT_FALSE(selection_state().exists);
}

TEST_F(MouseActionTest, RightClickPastesWhenAskedAndInAPrinterSessionOpensSetup) {
    set_clipboard("pasted");
    mouse_right_press(x_of(2), y_of(2));
    mouse_right_release(x_of(2), y_of(2));
    EXPECT_EQ(host.sent, "");
    store_term_mode_on(static_cast<Term_Mode_Type>(294));
    mouse_right_press(x_of(2), y_of(2));
    EXPECT_EQ(host.sent, "pasted");

    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        bridge.clear();
        if (exists)
            hook::menu_command_exists.override_with([](int command) { return command == 142; });
        mouse_right_release(x_of(2), y_of(2));
        EXPECT_EQ(bridge.count("open_dialog 18"), exists ? 1 : 0);
    }
}

}  // namespace
