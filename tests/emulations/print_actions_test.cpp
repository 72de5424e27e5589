#include "emulations/print_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "display/idle_receive.h"
#include "display/selection.h"
#include "emulations/ansi_parser.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "recording_printer.h"
#include "settings/hooks.h"
#include "support/fake_clock.h"

namespace {

constexpr int mode_print_form_feed = 61;
constexpr int mode_print_screen_conversion = 116;

// Two rows of text on a three-row screen; the cursor is on the second row.
const char screen_text[] = "ab\r\n cd  ";
const char screen_job[] = "ab\r\n cd\r\n\r\n";

class PrintActionsTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        RecordingPrinter::install();
        // AUX send switches the AUX port's read direction; no port is opened here.
        hook::aux_enable_read.override_with([](AuxDevice*) { return true; });
        hook::aux_is_connected.override_with([](AuxDevice*) { return false; });
    }
};

TEST_F(PrintActionsTest, HostSequencesPrintAndSwitchThePrintModes) {
    struct Case {
        const char* type;
        const char* name;
        std::string bytes;  // host bytes; a text without ESC is a control sequence's text
        int mode_before;
        bool form_feed;
        std::vector<std::string> jobs;
        int mode_after;
        int aux_after;  // -1: not looked at
    } cases[] = {
        {"vt420-7", "CSI i prints the screen", "i", 0, false, {screen_job}, 0, -1},
        {"vt420-7", "CSI 0 i with the form-feed mode", "0i", 0, true,
         {std::string(screen_job) + "\f"}, 0, -1},
        {"vt420-7", "CSI ? 10 i prints the screen", "?10i", 0, false, {screen_job}, 0, -1},
        {"vt420-7", "CSI ? 11 i prints the screen", "?11i", 0, false, {screen_job}, 0, -1},
        {"vt420-7", "CSI ? 1 i prints the cursor line", "?1i", 0, true, {" cd\r\n"}, 0, -1},
        {"vt420-7", "CSI 4 i ends the printer controller", "4i", 2, false, {}, 0, -1},
        {"vt420-7", "CSI 4 i leaves auto print on", "4i", 1, false, {}, 1, -1},
        {"vt420-7", "CSI 5 i starts the printer controller", "5i", 0, false, {}, 2, -1},
        {"vt420-7", "CSI 13 i starts the printer controller", "13i", 1, false, {}, 2, -1},
        {"vt420-7", "CSI ? 4 i ends auto print", "?4i", 1, false, {}, 0, -1},
        {"vt420-7", "CSI ? 4 i leaves the printer controller on", "?4i", 2, false, {}, 2, -1},
        {"vt420-7", "CSI ? 5 i starts auto print", "?5i", 0, false, {}, 1, -1},
        {"vt420-7", "CSI 7 i sends to the AUX port", "7i", 0, false, {}, 0, 1},
        {"vt420-7", "CSI ? 9 i sends to the AUX port", "?9i", 0, false, {}, 0, 1},
        {"vt420-7", "CSI 1;2 i changes nothing", "1;2i", 0, false, {}, 0, 0},
        {"vt420-7", "CSI > 5 i changes nothing", ">5i", 0, false, {}, 0, -1},
        {"vt420-7", "CSI 3 * w starts the printer controller", "3*w", 0, false, {}, 2, -1},
        {"vt420-7", "CSI 12 * w changes nothing", "12*w", 0, false, {}, 0, -1},
        {"vt420-7", "CSI 0 * w ends the printer controller", "0*w", 2, false, {}, 0, -1},
        {"vt52", "ESC ] prints the screen", "\x1b]", 0, false, {screen_job}, 0, -1},
        {"vt52", "ESC V prints the cursor line", "\x1bV", 0, false, {" cd\r\n"}, 0, -1},
        {"vt52", "ESC ^ starts auto print", "\x1b^", 0, false, {}, 1, -1},
        {"vt52", "ESC _ ends auto print", "\x1b_", 1, false, {}, 0, -1},
        {"vt52", "ESC W starts the printer controller", "\x1bW", 0, false, {}, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.type, 3, 6);
        RecordingPrinter::install();
        feed(screen_text);
        store_term_mode_value(TM_PRINT_STATE, c.mode_before);
        store_term_mode_flag(mode_print_form_feed, c.form_feed);
        store_term_mode_off(TM_AUX_SEND);
        if (c.bytes[0] == '\x1b')
            feed(c.bytes);
        else
            csi_execute_text(c.bytes.c_str(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(RecordingPrinter::texts(), c.jobs);
        for (const auto& block : RecordingPrinter::blocks())
            EXPECT_TRUE(block.in_job) << "the job flag is set while a block prints";
        EXPECT_FALSE(print_job_in_progress()) << "and cleared after";
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), c.mode_after);
        if (c.aux_after >= 0) {
            EXPECT_EQ(is_term_mode_on(TM_AUX_SEND), c.aux_after == 1);
        }
    }
}

TEST_F(PrintActionsTest, MediaCopyFromTheHostReachesThePrinterAndOpensTheJob) {
    struct StillClock {
        FakeClock clock;
        StillClock() { set_clock(&clock); }
        ~StillClock() { set_clock(nullptr); }
    } still;
    start("vt420-7", 3, 6);
    RecordingPrinter::install();
    store_term_mode_off(mode_print_form_feed);
    hooks_reset_log();
    feed(std::string(screen_text) + "\x1b[i\x1b[?5i");
    EXPECT_EQ(RecordingPrinter::texts(), std::vector<std::string>{screen_job});
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 1);
    EXPECT_EQ(hook_call_count("printer_request_job"), 1) << "auto print opens a job";
    feed("\x1b[?4i");
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
    EXPECT_EQ(hook_call_count("printer_end_job"), 0) << "printing may go on in the same job";
    still.clock.now += 2000;
    sys_on_focus_change();
    EXPECT_EQ(hook_call_count("printer_end_job"), 1) << "ending auto print closes the job";
}

TEST_F(PrintActionsTest, LocalPrintFunctions) {
    start("vt420-7", 3, 6);
    feed(screen_text);
    RecordingPrinter::install();

    store_term_mode_on(mode_print_form_feed);
    print_screen_text();
    print_cursor_line();
    print_form_feed();
    print_line_feed();
    EXPECT_EQ(RecordingPrinter::texts(),
              (std::vector<std::string>{std::string(screen_job) + "\f", " cd\r\n", "\f", "\n"}));

    // Print Screen as text: the screen, with the form feed, unless the selection is to be
    // printed (Print Selection marks it so). The selection is the "cd" of the second row as a
    // drag over it leaves it: a stream whose end column is the first cell after it.
    struct Case {
        const char* name;
        bool selected;
        bool print_selection;
        std::string printed;
    } cases[] = {
        {"no selection", false, false, std::string(screen_job) + "\f"},
        {"a selection", true, false, std::string(screen_job) + "\f"},
        {"a selection to print", true, true, "cd\f"},
    };
    store_term_mode_value(mode_print_screen_conversion, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionState& selection = selection_state();
        selection = SelectionState{};
        selection.exists = c.selected;
        selection.start_row = selection.end_row = 2;
        selection.start_col = 2;
        selection.end_col = 4;
        selection.print_selection = c.print_selection;
        RecordingPrinter::blocks().clear();
        print_screen_or_selection();
        EXPECT_EQ(RecordingPrinter::texts(), std::vector<std::string>{c.printed});
    }
    selection_state() = SelectionState{};

    // The graphic print screen runs as a job of ours when graphics are chosen.
    RecordingPrinter::blocks().clear();
    store_term_mode_value(mode_print_screen_conversion, 3);
    print_screen_or_selection();
    EXPECT_EQ(RecordingPrinter::screens(), 1);
    EXPECT_TRUE(RecordingPrinter::screen_in_job());
    EXPECT_TRUE(RecordingPrinter::blocks().empty());
    EXPECT_FALSE(print_job_in_progress());
}

TEST_F(PrintActionsTest, HiddenCellsPrintAsBlanks) {
    start("vt420-7", 2, 8);
    RecordingPrinter::install();
    feed("a\x1b[8mbc\x1b[0md");
    print_cursor_line();
    EXPECT_EQ(RecordingPrinter::texts(), std::vector<std::string>{"a  d\r\n"});
}

TEST_F(PrintActionsTest, AutoPrintToggleAndPrintJobFollowTheMode) {
    start("vt420-7", 3, 6);
    hooks_reset_log();
    toggle_auto_print();
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 1);
    toggle_auto_print();
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
    store_term_mode_value(TM_PRINT_STATE, 2);
    toggle_auto_print();
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0) << "the printer controller toggles off";

    hooks_reset_log();
    open_or_close_print_job(true);
    EXPECT_EQ(hook_call_count("printer_request_job"), 1);
    EXPECT_EQ(hook_call_count("printer_end_job"), 0);
    EXPECT_EQ(hook_call_count("set_mode_timer_seconds"), 1);
    open_or_close_print_job(false);
    EXPECT_EQ(hook_call_count("printer_end_job"), 1);
    EXPECT_EQ(hook_call_count("set_mode_timer_seconds"), 2);
}

TEST_F(PrintActionsTest, PrinterControllerExitTest) {
    struct Case {
        char byte;
        char final_byte;
        int result;
        int mode_after;
        int aux_after;
    } cases[] = {
        {'4', 'i', 3, 0, 0}, {'5', 'i', 3, 2, 0}, {'6', 'i', 3, 2, 0}, {'7', 'i', 3, 2, 1},
        {'1', '{', 3, 2, 1}, {'2', '{', 3, 0, 0}, {'4', '{', 2, 2, 0}, {'1', 'i', 2, 2, 0},
        {'0', 'w', 2, 2, 0},
    };
    start("vt420-7", 3, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.byte) + c.final_byte);
        store_term_mode_value(TM_PRINT_STATE, 2);
        store_term_mode_value(TM_AUX_SEND, c.byte == '6' || c.byte == '2' ? 1 : 0);
        EXPECT_EQ(sco_key_program_step(c.byte, c.final_byte), c.result);
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), c.mode_after);
        EXPECT_EQ(is_term_mode_on(TM_AUX_SEND), c.aux_after == 1);
    }
}

}  // namespace
