// The key, button, send, screen, session, transfer and window commands: what each hands to the
// window (recorded at the hooks behind the requests) and the usage each refusal gives.
#include "msl/terminal_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "support/call_log.h"
#include "msl/script_fixture.h"

namespace {

// Fixture that swaps the hooks behind the key, send, button, pad and color commands for recorders.
// Each recorder turns its arguments into one line of text and passes it to note(), and the tests
// then compare the shared `calls` log with the lines they expect. The wording built in SetUp is
// therefore the format of every expected effect below: change a prefix or the order of the numbers
// here and the case tables must change with it.
class TerminalCommandsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Cleared after the base SetUp, so nothing noted while the base fixture starts can count
        // as an effect of a test.
        calls.clear();
        // The text comes with its length, so the string is built from both and does not rely on a
        // terminating zero.
        hook::send_text_as_keys.override_with(
            [](const char* text, int n) { note("text " + std::string(text, n)); });
        hook::run_local_function.override_with([](int code) { note("key " + std::to_string(code)); });
        // The index is a key number plus its modifier bits, the same sum that key_index() builds
        // for the expected lines.
        hook::kbd_set_key_code.override_with([](int index, int code) {
            note("map " + std::to_string(index) + " " + std::to_string(code));
        });
        // The index counts from zero while scripts count from one: "func 3 Label {ring-bell}" is
        // expected as "button 2 Label ring-bell". The first argument is left out of the log, so no
        // case checks it.
        hook::func_button_set.override_with([](int, int index, const char* label, const char* s) {
            note("button " + std::to_string(index) + " " + label + " " + s);
        });
        // Row and column are zero-based here too: "pad 10 10" arrives as cell 9 9.
        hook::tapdeck_cell_set.override_with([](int row, int col, const char* label, const char* s) {
            note("cell " + std::to_string(row) + " " + std::to_string(col) + " " + label + " " + s);
        });
        // The slot comes first, then the two colors in the order the hook gets them: "color
        // bold+underline white blue" is expected as "color 12 9 3".
        hook::color_set_slot_request.override_with([](int slot, int fg, int bg) {
            note("color " + std::to_string(slot) + " " + std::to_string(fg) + " " +
                 std::to_string(bg));
        });
        hook::ibm_set_sysreq_text.override_with([](const char* text) { note("sysreq " + std::string(text)); });
        // Text sent as it is arrives as a request instead of through a hook. The handler reads the
        // length from the first integer and the text pointer from the second, so a sender that
        // swapped them would break the cast below.
        register_request_handler(SM_SEND_TEXT_AS_IS, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
            note("as-is " + std::string(reinterpret_cast<const char*>(l), static_cast<size_t>(w)));
            return 0;
        });
    }
};

// One row of a case table: a script, the code and result it must end with, and the log lines it
// must leave.
struct CommandCase {
    const char* script;
    int code;
    const char* result;
    // Compared as a whole, so order and number matter. An empty list is a check as well: it
    // demands that nothing was recorded, which is how refused commands are shown to have had no
    // recorded effect.
    std::vector<std::string> effects;
};

// Runs each row in an interpreter of its own, so variables, procedures and traces of one script
// cannot reach the next. State kept outside the interpreter is not reset between rows. The checks
// are EXPECTs, so one failing row does not hide those after it.
void run_command_cases(ScriptTest& test, const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        calls.clear();
        ScriptInterp* interp = interp_create(nullptr, nullptr);
        EXPECT_EQ(Tcl_Eval(interp, c.script), c.code) << c.script << " -> " << interp->result;
        EXPECT_STREQ(interp->result, c.result) << c.script;
        EXPECT_EQ(calls, c.effects) << c.script;
        // Deleted last, because the checks above still read the result out of the interpreter.
        interp_delete(interp);
    }
    (void)test;
}

// Index under which a key with modifiers is mapped. The cases use 0x200 for shift and 0x400 for
// ctrl, so ctrl+shift is their sum, 0x600, whatever order the script names them in.
std::string key_index(const char* name, int modifiers) {
    return std::to_string(pc_key_number(name) + modifiers);
}

// Covers limits as well as mappings: function 25, pad row 11 and a label of 31 characters are
// refused with the usage text. Key names match in any case, yet an error quotes the name as typed
// ("F55"). A sent character is its code plus modifier bits, so ctrl+a is 97 + 0x400 = 1121.
TEST_F(TerminalCommandsTest, KeysButtonsAndPads) {
    const std::string f1_ctrl_shift = key_index("f1", 0x600);
    run_command_cases(*this, {
        {"key ctrl+shift+f1 send pf1", SCRIPT_OK, "",
         {"map " + f1_ctrl_shift + " " + std::to_string(host_key_code("pf1"))}},
        {"key f1 send ctrl+a", SCRIPT_OK, "", {"map " + key_index("f1", 0) + " " + std::to_string(97 + 0x400)}},
        // Key names and modifiers as users write them, in any case.
        {"key Ctrl+f1 send pf1", SCRIPT_OK, "",
         {"map " + key_index("f1", 0x400) + " " + std::to_string(host_key_code("pf1"))}},
        {"key F5 send F6", SCRIPT_OK, "",
         {"map " + key_index("f5", 0) + " " + std::to_string(host_key_code("f6"))}},
        {"key SHIFT+F1 send A", SCRIPT_OK, "", {"map " + key_index("f1", 0x200) + " 65"}},
        {"key f1 send no-such-key", SCRIPT_ERROR, "unknown key name \"no-such-key\"", {}},
        {"key F55 null", SCRIPT_ERROR, "unknown key name \"F55\"", {}},
        {"key f1 what", SCRIPT_ERROR,
         "wrong # args: should be \"key [shift+][ctrl+][alt+]pckey [ run \"script\" | do "
         "\"command\" | send \"vtkey\" | default | null ]\"",
         {}},
        {"keycode 30 nokey", SCRIPT_ERROR, "unknown key name \"nokey\"", {}},
        {"button left send nokey", SCRIPT_ERROR, "unknown key name \"nokey\"", {}},
        {"key f5 null", SCRIPT_OK, "", {"map " + key_index("f5", 0) + " 440"}},
        {"button shift+right default", SCRIPT_OK, "", {}},
        {"button up default", SCRIPT_ERROR,
         "wrong # args: should be \"button [shift+][ctrl+][alt+][ right | left ] [ run \"script\" "
         "| do \"command\" | send \"vtkey\" | send word | send cursor | default ]\"",
         {}},
        {"func 3 Label {ring-bell}", SCRIPT_OK, "", {"button 2 Label ring-bell"}},
        {"func 25 Label {ring-bell}", SCRIPT_ERROR,
         "wrong # args: should be \"func function# description {commands}\"", {}},
        {"func 1 0123456789012345678901234567890 x", SCRIPT_ERROR,
         "wrong # args: should be \"func function# description {commands}\"", {}},
        {"func hold", SCRIPT_OK, "0", {}},
        {"func restore 0", SCRIPT_ERROR,
         "wrong # args: should be \"func function# description {commands}\"", {}},
        {"pad 10 10 L {send x}", SCRIPT_OK, "", {"cell 9 9 L send x"}},
        {"pad 11 1 L x", SCRIPT_ERROR,
         "wrong # args: should be \"pad row col description {commands}\"", {}},
        {"paste 1 1 text", SCRIPT_OK, "", {}},
        {"wait-on-paste 1 2", SCRIPT_OK, "0", {}},
    });
}

// Text around a key list goes out in pieces, in order: "x<f1,0101,x41>y" gives text x, the f1 key,
// 65 twice (octal 0101 and hexadecimal 41), then text y. List entries that yield no key, such as
// 0, a bare x or an unknown name, are dropped without failing the command, and a list that is
// never closed sends only the text before it. A literal "<" is written "^<". send-as-is still
// expands "^M" and key lists; send-raw-data expands neither.
TEST_F(TerminalCommandsTest, SendingTextAndKeys) {
    const std::string f1 = std::to_string(host_key_code("f1"));
    // The system-request case expects two effects in this order: the text after the name, in lower
    // case, and then the key itself.
    const std::string sysreq = std::to_string(host_key_code("system-request"));
    run_command_cases(*this, {
        {"send \"a^Mb\"", SCRIPT_OK, "", {"text a\rb"}},
        {"send \"a^1\"", SCRIPT_OK, "", {"text a"}},
        {"send {^[x^?^^^<}", SCRIPT_OK, "", {"text \x1bx\x7f^<"}},
        {"send \"x<f1,0101,x41>y\"", SCRIPT_OK, "", {"text x", "key " + f1, "key 65", "key 65", "text y"}},
        {"send \"<0,x,400,F1,nokey>\"", SCRIPT_OK, "", {"key " + f1}},
        {"send \"<system-request-ABC>\"", SCRIPT_OK, "", {"sysreq abc", "key " + sysreq}},
        {"send \"a<f1\"", SCRIPT_OK, "", {"text a"}},
        {"send-as-is \"a^Mb<f1>\"", SCRIPT_OK, "", {"as-is a\rb", "key " + f1}},
        {"send-raw-data \"a^M<f1>\"", SCRIPT_OK, "", {"text a^M<f1>"}},
        {"send", SCRIPT_ERROR, "wrong # args: should be \"send text\"", {}},
        {"ascii-code A", SCRIPT_OK, "65", {}},
        {"ascii-code {}", SCRIPT_OK, "0", {}},
        {"color bold+underline white blue", SCRIPT_OK, "", {"color 12 9 3"}},
        {"color normal none yellow", SCRIPT_OK, "", {"color 0 15 0"}},
        {"color bold+wide white blue", SCRIPT_ERROR,
         "wrong # args: should be \"color attribute background-color foregound-color\"", {}},
        {"screen 5 10 5 10", SCRIPT_ERROR,
         "wrong # args: should be \"screen start-row start-col [ end-row ] end-col\"", {}},
        {"screen-rect 0 1 2", SCRIPT_ERROR,
         "wrong # args: should be \"screen-rect start-row start-col [ end-row ] end-col\"", {}},
        {"wait 1 hours", SCRIPT_ERROR,
         "wrong # args: should be \"wait [ string \"string\" | script \"name\" | timeout # | reset "
         "| start | # seconds [ for \"string\" | system | record ]\"",
         {}},
        {"wait 1 for x cursor-pos 1 1", SCRIPT_ERROR,
         "wrong # args: should be \"wait [ string \"string\" | script \"name\" | timeout # | reset "
         "| start | # seconds [ for \"string\" | system | record ]\"",
         {}},
        {"wait 1 seconds cursor-pos 1 1", SCRIPT_OK, "0", {}},
        {"wait hp-handshake 3", SCRIPT_OK, "0", {}},
        {"lock-columns 0", SCRIPT_ERROR, "wrong # args: should be \"lock-columns columns\"", {}},
        {"unlock-columns 1", SCRIPT_ERROR, "wrong # args: should be \"unlock-columns\"", {}},
    });
}

// Refusals differ in form here: some give the usage, some a message of their own, and "emulator BB
// status" fails with an empty result. The indfile commands that parse end with SCRIPT_OK and
// answer "false", so a caller has to read the result and not just the code.
TEST_F(TerminalCommandsTest, SessionTransferAndInstanceCommands) {
    run_command_cases(*this, {
        {"send-file ftp f", SCRIPT_ERROR,
         "wrong # args: should be \"send-file [kermit | xmodem | ymodem | zmodem] \"file-name\"\"",
         {}},
        {"recv-ascii-file f append append", SCRIPT_ERROR,
         "wrong # args: should be \"recv-ascii-file recv-ascii-file \"file-name\" [append] "
         "[display-data]\"",
         {}},
        {"emulator B status", SCRIPT_OK, "closed", {}},
        {"emulator BB status", SCRIPT_ERROR, "", {}},
        {"emulator id", SCRIPT_OK, "A", {}},
        {"emulator 1 eval {ring-bell}", SCRIPT_ERROR,
         "failed to execute remote command: \"ring-bell\"", {}},
        {"emulator a run x.msl", SCRIPT_ERROR, "failed to run remote file: \"x.msl\"", {}},
        {"emulator a jump", SCRIPT_ERROR, "invalid command \"jump\"", {}},
        {"emulator a focus", SCRIPT_OK, "0", {}},
        {"capture start x", SCRIPT_ERROR, "capture is not available", {}},
        {"capture stop", SCRIPT_ERROR, "capture is not available", {}},
        {"capture active", SCRIPT_OK, "0", {}},
        {"capture begin", SCRIPT_ERROR, "bad option \"begin\": should be start, or stop", {}},
        {"capture start", SCRIPT_ERROR, "wrong # args: should be \"capture start command\"", {}},
        {"indfile put a b cms", SCRIPT_OK, "false", {}},
        {"indfile put a b put c d", SCRIPT_ERROR,
         "wrong # args: should be \"indfile [put | get | set \"local-file\" \"remote-file\"] [cms | "
         "tso | cics] [ascii yes | no] [crlf yes | no] [convert yes | no] [append | overwrite] "
         "[default | fixed | variable | undefined] [tracks | cylinders | avblocks] [lrecl "
         "\"size\"] [block-size \"size\"] [space \"space1\" \"space2\"] [options \"options\"] "
         "[program \"name\"]\"",
         {}},
        {"send-indfile", SCRIPT_OK, "false", {}},
        {"session active", SCRIPT_OK, "0", {}},
        {"session open extra", SCRIPT_ERROR,
         "wrong # args: should be \"session session [ open | close | modify | wait | active | "
         "on-open [cmd] | on-before-close [cmd] | on-close [cmd] ]\"",
         {}},
        {"session on-close {ring-bell}", SCRIPT_OK, "", {}},
        {"exit-script; ring-bell", SCRIPT_STOPPED, "", {}},
    });
}

// A stop requested from a variable trace or a sort comparison ends the script as a stop, not as
// an error of the command that ran them.
TEST_F(TerminalCommandsTest, ExitScriptInTraceOrComparisonStops) {
    // The ";#" turns the words that a trace or lsort appends to its command into a comment, so
    // exit-script runs without arguments; the procedures take those words as parameters instead.
    // The empty result shows that no "can't set" message was wrapped around the stop, and the last
    // row that catch does not swallow it.
    run_command_cases(*this, {
        {"trace variable x w {exit-script ;#}; x = 1", SCRIPT_STOPPED, "", {}},
        {"trace variable x w {exit-script ;#}; x = 1; ring-bell", SCRIPT_STOPPED, "", {}},
        {"x = 1; trace variable x r {exit-script ;#}; y = $x; ring-bell", SCRIPT_STOPPED, "", {}},
        {"a(1) = 1; trace variable a w {exit-script ;#}; a(2) = 2", SCRIPT_STOPPED, "", {}},
        {"lsort -command {exit-script ;#} {b a c}", SCRIPT_STOPPED, "", {}},
        {"proc cmp {a b} {exit-script}; lsort -command cmp {b a c}; ring-bell", SCRIPT_STOPPED,
         "", {}},
        {"proc t {n e o} {exit-script}; trace variable x w t; x = 1; ring-bell", SCRIPT_STOPPED, "",
         {}},
        {"proc p {} {lsort -command {exit-script ;#} {b a}}; catch p; ring-bell", SCRIPT_STOPPED,
         "", {}},
    });
}

// An IND$FILE text longer than its field is refused, not cut.
TEST_F(TerminalCommandsTest, IndfileTextsAreHeldWhole) {
    // One character over the limit: 101 are refused here, and substr(1) below leaves the 100 that
    // still fit.
    const std::string remote(101, 'r');
    EXPECT_EQ(eval("indfile get local " + remote), SCRIPT_ERROR);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // without repeating the long usage text.
    EXPECT_EQ(result().rfind("wrong # args: should be \"indfile ", 0), 0u) << result();
    EXPECT_EQ(eval("indfile get local " + remote.substr(1) + " tso ascii yes"), SCRIPT_OK);
    EXPECT_EQ(result(), "false");
}

// Unlike the tables above, these cases share the fixture's interpreter and look at the calls its
// bridge records.
TEST_F(TerminalCommandsTest, WindowCommands) {
    // The last four numbers are left, top, width and height. They supply whatever a command does
    // not name: "window size" keeps 30 40 and "window position" keeps 640 480. The position case
    // follows the size case and still expects 640 480, so the rows count on this state staying as
    // set here.
    bridge.state = WindowState{true, true, false, false, 30, 40, 640, 480};
    // Argument order differs between the commands. Size takes height then width, so "400 50"
    // becomes 200 by 400, the width of 50 being raised to 200. Position takes top then left, so
    // "10 -20" becomes 0 10, the negative left edge moved to 0. Geometry takes left, top, width
    // and height, and its height of 20 is raised to 100.
    const struct {
        const char* script;
        const char* call;
    } cases[] = {
        {"window size 400 50", "place_window 30 40 200 400"},
        {"window position 10 -20", "place_window 0 10 640 480"},
        {"window geometry 5 6 700 20", "place_window 5 6 700 100"},
        {"window maximize", "show_maximized"},
        {"window minimize", "show_minimized"},
        {"window hide", "hide_window"},
        {"window show", "show_window"},
        {"window restore", "show_window"},
        {"window focus", "activate_window"},
        {"window title {A B}", "title A B"},
    };
    for (const auto& c : cases) {
        bridge.calls.clear();
        EXPECT_EQ(eval(c.script), SCRIPT_OK) << c.script << " -> " << result();
        // Stops the test here, since back() on an empty list would be undefined.
        ASSERT_FALSE(bridge.calls.empty()) << c.script;
        // Only the last call is compared, so a command may make other bridge calls before it.
        EXPECT_EQ(bridge.calls.back(), c.call) << c.script;
    }
    // Size needs both numbers; with one missing, the answer is the usage of the whole window
    // command.
    EXPECT_EQ(eval("window size 1"), SCRIPT_ERROR);
    EXPECT_EQ(result(),
              "wrong # args: should be \"window [ maximize | minimize | always-minimized | restore "
              "| hide | show | size | position | geometry | focus | title ]\"");
}

}  // namespace
