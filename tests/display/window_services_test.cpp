// The core's window services: placing the main window, the window-geometry file, the remembered
// placement and its save into the session table, the slot claim, and the orderly shutdown.
#include "display/window_services.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "comm/trace.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/hooks.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/ipc_objects.h"
#include "support/melvoro_test.h"

namespace {

// The low 16 bits come from the process id, so test processes running side by side normally get
// separate IPC objects. Process id 0x1234, for example, gives 0x4D571234.
int test_key() { return 0x4D570000 | (getpid() & 0xFFFF); }

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an error here.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream replaces the old contents and closes at the end of the statement, so the
// text can be read back by the next call.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

class WindowServicesTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        key = test_key();
        // Process ids are reused, so objects left under this key by an earlier run are removed
        // before the table is attached.
        remove_ipc(key);
        shm_set_session_table_key(key);
        // Two screens side by side, each 1920 x 1080.
        hook::sys_get_desktop_extent.override_with([](int* l, int* t, int* r, int* b) {
            *l = 0;
            *t = 0;
            *r = 3840;
            *b = 1080;
        });
    }

    void TearDown() override {
        // Detaching comes first, so that this process no longer uses the table when its IPC
        // objects are removed.
        detach_session_table();
        remove_ipc(key);
        MelvoroHomeTest::TearDown();
    }

    // A fresh process state, still on the test's own table key.
    void reset() {
        reset_process_state();
        // The key is set again after the reset, so the next attach cannot depend on what the reset
        // did to it.
        shm_set_session_table_key(key);
    }

    // A shown window at the frame position given.
    void shown_window(int x, int y, int width, int height) {
        bridge.state = WindowState{true, true, false, false, x, y, width, height};
    }

    int key = 0;
};

TEST_F(WindowServicesTest, PlacingFitsAndClampsTheNumbersAndNotesThePlacement) {
    struct Case {
        int x, y, width, height, maximize;
        const char* expect;
    };
    // A null expect means that the call must leave the window alone. The desktop is 3840 x 1080: x
    // 3840 starts just past its right edge, and x -640 with width 640 ends at 0, so neither shows
    // a single column. By contrast, -30 -5 with the smallest size, 200 x 100, still reaches 170
    // and 95, so that window is moved to 0 0 and not refused.
    const Case cases[] = {
        {10, 40, 640, 480, 0, "place_window 10 40 640 480"},
        // Too small, and off the screen's edges.
        {-30, -5, 50, 50, 0, "place_window 0 0 200 100"},
        // Maximizing ignores the numbers.
        {10, 40, 50, 50, 1, "show_maximized"},
        // On the second screen.
        {2500, 100, 640, 480, 0, "place_window 2500 100 640 480"},
        // Off every screen, or so far that a sum with the size would leave the integers: the
        // window stays as it is.
        {INT_MAX, INT_MAX, 640, 480, 0, nullptr},
        {INT_MIN, INT_MIN, 640, 480, 0, nullptr},
        {INT_MAX - 100, 10, 800, 600, 0, nullptr},
        {10, INT_MAX - 100, 800, 600, 0, nullptr},
        {3840, 10, 640, 480, 0, nullptr},
        {-640, 10, 640, 480, 0, nullptr},
        {10, -100, 50, 50, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect ? c.expect : std::to_string(c.x) + " " + std::to_string(c.y));
        // Each case needs a fresh state, because the applied flag set by an accepted placement
        // would otherwise still be on in the cases that expect it off.
        reset();
        bridge.calls.clear();
        shown_window(0, 0, 100, 100);
        ASSERT_FALSE(is_window_geometry_applied());
        window_set_geometry(nullptr, c.x, c.y, c.width, c.height, c.maximize);
        if (c.expect) {
            // The whole call list is compared, so a second call to the window would fail the case
            // too.
            EXPECT_EQ(bridge.calls, std::vector<std::string>{c.expect});
            EXPECT_TRUE(is_window_geometry_applied());
        } else {
            EXPECT_TRUE(bridge.calls.empty());
            EXPECT_FALSE(is_window_geometry_applied());
        }
    }
}

TEST_F(WindowServicesTest, GeometryFileReadsItsPlacementLines) {
    shown_window(0, 0, 100, 100);
    EXPECT_FALSE(run_window_geometry_file("mv.cfg")) << "no file";
    EXPECT_TRUE(bridge.calls.empty());

    write_text("mv.cfg", "window geometry 12 34 700 500\n");
    EXPECT_TRUE(run_window_geometry_file("mv.cfg"));
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"place_window 12 34 700 500"});

    bridge.calls.clear();
    // The first three placement lines fail on a word in place of a number, on a missing fourth
    // number and on a keyword with an extra letter. The last line counts in spite of its leading
    // spaces and its carriage return.
    write_text("mv.cfg",
               "# a note\nwindow geometry 1 2 three 4\nwindow geometry 1 2 3\n"
               "window geometryx 1 2 3 4\n  window maximize\r\n");
    EXPECT_TRUE(run_window_geometry_file("mv.cfg"));
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"show_maximized"})
        << "only whole placement lines count";
}

TEST_F(WindowServicesTest, PlacementIsSavedWhileTheWindowIsShown) {
    ASSERT_EQ(attach_session_table(), 1);
    shown_window(100, 200, 800, 600);
    sys_set_window_position(100, 200);
    sys_set_window_size(800, 600);
    sys_set_window_maximized(0);
    sys_save_window_placement();
    PlacementRect rect{};
    // Starts as true, so that the false expected below must come from the table.
    bool maximized = true;
    shm_get_window_placement(&rect, &maximized);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 200);
    // The table holds edges, not sizes: 100 + 800 gives the right edge 900, and 200 + 600 gives
    // the bottom edge 800.
    EXPECT_EQ(rect.right, 900);
    EXPECT_EQ(rect.bottom, 800);
    EXPECT_FALSE(maximized);

    // Maximized: the flag goes with the size and position it had before.
    sys_set_window_maximized(1);
    sys_save_window_placement();
    shm_get_window_placement(&rect, &maximized);
    EXPECT_TRUE(maximized);
    EXPECT_EQ(rect.right, 900);

    // Minimized or hidden: nothing is saved.
    for (bool minimized : {true, false}) {
        bridge.state.minimized = minimized;
        // The first round is a window that is visible but minimized, the second one that is not
        // minimized but hidden. Each condition is thus tested alone.
        bridge.state.visible = minimized;
        // The new values differ from the saved ones: a save would turn the right edge into 100 +
        // 300 = 400 and the maximized flag into false.
        sys_set_window_size(300, 300);
        sys_set_window_maximized(0);
        sys_save_window_placement();
        shm_get_window_placement(&rect, &maximized);
        EXPECT_EQ(rect.right, 900);
        EXPECT_TRUE(maximized);
    }

    // A placement no window can have (the window system reported it, or it was asked for
    // before any check) is not saved: the next instance would open off every screen, and its
    // right and bottom edges would not fit the table's integers.
    shown_window(100, 200, 800, 600);
    sys_set_window_maximized(0);
    for (const WindowPlacement& p : {WindowPlacement{INT_MAX - 100, 200, 800, 600, false},
                                     WindowPlacement{100, INT_MAX, 800, 600, false},
                                     WindowPlacement{INT_MIN, 200, 800, 600, false},
                                     WindowPlacement{100, 200, INT_MAX, 600, false}}) {
        sys_set_window_rect(p.x, p.y, p.width, p.height);
        sys_save_window_placement();
        shm_get_window_placement(&rect, &maximized);
        EXPECT_EQ(rect.left, 100);
        EXPECT_EQ(rect.right, 900);
    }

    // What the window-geometry file records is in the same terms.
    shown_window(100, 200, 640, 480);
    // Position and size come back here, not edges as in the table: 640 and 480, not 740 and 680.
    // The flag starts at 1 so that the 0 has to be written by the call.
    int x = 0, y = 0, w = 0, h = 0, m = 1;
    sys_get_window_geometry(&x, &y, &w, &h, &m);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(m, 0);
}

TEST_F(WindowServicesTest, SlotClaimTakesTheChosenOrFirstFreeSlot) {
    ASSERT_EQ(attach_session_table(), 1);
    EXPECT_EQ(sys_get_session_index(), -1);
    // No slot was chosen (the index is still -1), so the claim takes the first free one, slot 0.
    ASSERT_EQ(sys_claim_session_index(getpid()), 1);
    EXPECT_EQ(sys_get_session_index(), 0);

    // A slot that another live process holds cannot be had.
    shm_claim_slot(getppid(), 4, 0);
    // The parent process serves as the other live holder. Slots count from 0 but the message
    // counts from 1, so slot 4 is reported as session 5.
    sys_set_session_index(4);
    // Queued beforehand as the reply to the message that the refused claim puts up.
    bridge.answers = {1};
    EXPECT_EQ(sys_claim_session_index(getpid()), 0);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "Can't use session 5\n\nClosing Melvoro");
}

// The geometry file belongs to the last instance alone: it is written when no other live process
// holds a slot, and left out when one does.
TEST_F(WindowServicesTest, ShutdownEndsTraceSessionAndEmulatorAndWritesTheGeometryFileLast) {
    struct Case {
        const char* name;
        bool other_instance;
    };
    // The case without another instance has to come first, because the slot claimed for the parent
    // process in the second case is not released in this loop.
    for (const Case c : {Case{"last instance", false}, Case{"another instance lives", true}}) {
        SCOPED_TRACE(c.name);
        reset();
        hooks_reset_log();
        // Removes the file that the first case wrote, which the second case would otherwise find
        // and take for its own.
        unlink("mv.cfg");
        ASSERT_EQ(attach_session_table(), 1);
        if (c.other_instance)
            shm_claim_slot(getppid(), 7, 0);
        ASSERT_TRUE(create_emulator());
        ASSERT_EQ(sys_claim_session_index(getpid()), 1);
        init_session_setup("", 0);
        ASSERT_NE(get_current_session(), nullptr);
        // A running trace, a session, an emulator and a claimed slot are all in place before the
        // shutdown, so the checks after it show that each was really ended.
        ASSERT_EQ(start_trace(), 1);
        shown_window(30, 40, 640, 480);
        // Only what the shutdown calls is counted (setting the modes up may end a print job).
        hooks_reset_log();

        sys_shutdown();
        EXPECT_TRUE(sys_get_quit_requested());
        EXPECT_EQ(get_trace_writer(), nullptr);
        EXPECT_FALSE(is_term_mode_on(101)) << "trace mode";
        EXPECT_EQ(get_current_session(), nullptr);
        EXPECT_EQ(shm_find_slot_by_pid(getpid()), -1) << "the slot is free again";
        // Each of these must run exactly once: a count of 0 means a skipped step, and 2 a step
        // that was repeated.
        for (const char* hook_name : {"script_request_stop", "script_delete_interp",
                                      "ascii_recv_stop", "printer_end_job", "prt_free_strings"})
            EXPECT_EQ(hook_call_count(hook_name), 1) << hook_name;
        if (c.other_instance)
            EXPECT_FALSE(file_exists("mv.cfg"));
        else
            EXPECT_EQ(slurp("mv.cfg"), "window geometry 30 40 640 480\n");
        // Lets go of the table before the next round resets the process state and attaches again.
        detach_session_table();
    }
}

TEST_F(WindowServicesTest, ClosingTheMainWindowRequestsTheQuit) {
    EXPECT_FALSE(sys_get_quit_requested());
    sys_close_main_window(nullptr);
    EXPECT_TRUE(sys_get_quit_requested());
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"close_main_window"});
}

}  // namespace

namespace {

// Collects the bytes passed to the replaced serial write. The test empties it before each case.
std::string written;

int record_written(Session*, SerialPort*, const uint8_t* bytes, int length) {
    written.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    // Reports the full length as written, so the sender sees no partial write.
    return length;
}

TEST_F(WindowServicesTest, MouseReportsGoOnlyWhileTheHostAsksAndOnTheRightButtonState) {
    Session* session = session_create(nullptr, 1, "", 0);
    ASSERT_NE(session, nullptr);
    set_current_session(session);
    // Only the address matters: the session needs a port that is not null, and the replaced write
    // never looks at it. Nothing may use it as a real port.
    static int port;
    session->serial_port = reinterpret_cast<SerialPort*>(&port);
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    session_set_offline_mode(true);
    hook::serial_write.override_with(&record_written);
    struct Case {
        bool control;
        int type;
        int pressed;
        int answer;
        std::string sent;
    };
    // An answer of 1 does not mean that bytes were sent: type 2 with the button pressed answers 1
    // and sends nothing, and the same type with it released sends the report. Type 1 is the other
    // way round and answers 0 when the button is up. The report carries 3, 4 and the type. Its
    // literal is split after \x81 because the 3 that follows would otherwise be read as part of
    // the hex escape.
    const Case cases[] = {
        {false, 1, 1, 0, ""},
        {true, 1, 0, 0, ""},
        {true, 1, 1, 1, "\x81" "3;4;1H"},
        {true, 2, 1, 1, ""},
        {true, 2, 0, 1, "\x81" "3;4;2H"},
        {true, 5, 0, 1, "\x81" "3;4;5H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        written.clear();
        sys_set_mouse_control(c.control);
        EXPECT_EQ(sys_send_mouse_report(c.type, 3, 4, c.pressed), c.answer);
        EXPECT_EQ(written, c.sent);
    }
    session_set_offline_mode(false);
    session->serial_port = nullptr;
    release_current_session();
}

std::string script_run_line;

// Stands in for the script runner: it keeps the text it was given, with null kept as empty, and
// answers 1.
int record_script_file(const char* text, int, void*, void*) {
    script_run_line = text ? text : "";
    return 1;
}

// The files run through the file runner, as the start and the file menu run them; an empty or
// missing file changes nothing.
TEST_F(WindowServicesTest, KeyboardAndPadFilesRunAsScriptFiles) {
    hook::script_run_file.override_with(&record_script_file);
    write_text("empty.kbd", "");
    write_text("keys.kbd", "map key f1 \"hello\"\n");
    for (const char* name : {"missing.kbd", "empty.kbd"}) {
        sys_open_keyboard_file(name);
        sys_open_tapdeck_file(name);
    }
    // The key table must not be reset for a file that brings no mappings, or the user would be
    // left without the keys in use.
    EXPECT_EQ(hook_call_count("kbd_reset_key_table"), 0);
    EXPECT_EQ(hook_call_count("script_run_file"), 0);

    sys_open_keyboard_file("keys.kbd");
    EXPECT_EQ(hook_call_count("kbd_reset_key_table"), 1);
    // The quotes belong to the text handed to the runner.
    EXPECT_EQ(script_run_line, "\"keys.kbd\"");
    sys_open_tapdeck_file("keys.kbd");
    EXPECT_EQ(hook_call_count("kbd_reset_key_table"), 1) << "the pad leaves the keys alone";
    // The counts run on through the whole test: one run for the keyboard file and one for the pad
    // file.
    EXPECT_EQ(hook_call_count("script_run_file"), 2);
    EXPECT_EQ(hook_call_count("script_run_command"), 0);
}

TEST_F(WindowServicesTest, TransferDataIsConvertedFromTheChosenLocalCodePage) {
    ASSERT_EQ(create_convert_object(), 1);
    setup_code_tables();
    // e acute: 0xE9 in the PC code page and in the host's, 0x82 in the printer's.
    char data[2] = {static_cast<char>(0x82), 'A'};
    sys_translate_to_host(data, 2);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x82) << "not converted while mode 163 is off";
    set_term_mode(163);
    sys_translate_to_host(data, 2);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0xE9);
    // A plain ASCII letter stays as it is while the byte beside it is converted.
    EXPECT_EQ(data[1], 'A');
    sys_translate_from_host(data, 2);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x82);
    // With mode 162 on as well, the PC code page is the local one. There e acute has the host's
    // value, so 0xE9 stays 0xE9 on the way to the host.
    set_term_mode(162);
    sys_translate_from_host(data, 2);
    EXPECT_NE(static_cast<unsigned char>(data[0]), 0x82);
    // Set afresh, because the check before only says what the byte is not.
    data[0] = static_cast<char>(0xE9);
    sys_translate_to_host(data, 2);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0xE9);
    destroy_convert_object();
}

}  // namespace
