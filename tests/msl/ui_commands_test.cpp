// The user-interface and file commands on a recording window: message boxes and their answers,
// the input dialogs, menu and clipboard requests, environment look-ups, external programs and
// their children, and deleting and renaming files.
#include "msl/terminal_commands.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "display/wait_loops.h"
#include "engine/engine_hooks.h"
#include "msl/script_fixture.h"
#include "settings/child_process.h"
#include "settings/settings_hooks.h"
#include "support/call_log.h"
#include "support/temp_dir.h"

namespace {

// Shared by the three clipboard hooks: put stores here, get and paste read it, so a text can make
// the round trip within a test.
std::string clipboard;

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The state letters of this process's children, as ps reports them.
std::string child_states() {
    // --ppid limits the list to direct children, and the empty headings leave out the title line.
    // The shell that popen starts is itself a child and can appear in the list.
    const std::string command = "ps --ppid " + std::to_string(getpid()) + " -o stat=,comm=";
    std::string out;
    if (FILE* ps = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, ps))
            out += line;
        // Waits for the shell that popen started, so the listing leaves no zombie of its own
        // behind.
        pclose(ps);
    }
    return out;
}

// Takes the first letter after the blanks of a line, where ps puts the state; Z marks a process
// that has ended but has not been waited for. With one line "S sleep" and a next line "Z true" the
// answer is true. A Z in a program name does not count, since the name stands after the state.
bool has_zombie(const std::string& states) {
    size_t start = 0;
    while (start < states.size()) {
        size_t end = states.find('\n', start);
        if (end == std::string::npos)
            end = states.size();
        const std::string line = states.substr(start, end - start);
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line[first] == 'Z')
            return true;
        start = end + 1;
    }
    return false;
}

// Reaps the children handed to the idle tick, for at most ten seconds; answers those left.
int reap_for_a_while() {
    // The tick's value is used as the number of children still to be reaped, so 0 ends the loop at
    // once, and more than 0 after the deadline means that a program is still running. The tick
    // does not wait for a child, hence the polling. A steady clock keeps the limit true when the
    // system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int left = child_reap_tick();
    while (left > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = child_reap_tick();
    }
    return left;
}

// Replaces the window-side hooks with functions that mostly write a line to `calls`, in the
// wording the case tables compare. Message boxes and the password dialog are recorded in
// `bridge.calls` instead, so the tests look at two lists.
class UiCommandsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        calls.clear();
        clipboard.clear();
        hook::build_product_title.override_with(
            [](char* buffer, int) { std::strcpy(buffer, "Product"); });
        hook::askInputLine.override_with(
            [](const void*, const char* caption, const char* prompt, char* result, int max) {
                note(std::string("ask ") + (caption ? caption : "<none>") + "|" + prompt + "|" +
                     result + "|" + std::to_string(max));
                std::strcpy(result, "typed");
                return 1;
            });
        hook::status_set_message.override_with(
            [](const char* text) { note(std::string("status ") + text); });
        hook::sys_set_menu_bar_mode.override_with(
            [](int mode) { note("menu bar " + std::to_string(mode)); });
        hook::main_window_command.override_with([](const void*, int command) {
            note("command " + std::to_string(command));
            return 1;
        });
        hook::removeMenuItem.override_with(
            [](int command) { note("remove item " + std::to_string(command)); });
        hook::load_setup_file.override_with([](const char* name, int) {
            note(std::string("setup ") + name);
            return 1;
        });
        hook::sys_open_keyboard_file.override_with(
            [](const char* name) { note(std::string("keyboard ") + name); });
        hook::sys_open_tapdeck_file.override_with(
            [](const char* name) { note(std::string("tapdeck ") + name); });
        hook::clipboard_put_text.override_with([](const char* text, int) { clipboard = text; });
        // Hands out a separate heap copy, so that nothing done to the answer changes `clipboard`.
        hook::clipboard_get_text.override_with([](int) { return strdup(clipboard.c_str()); });
        hook::paste_text.override_with([](int, int) { note("paste " + clipboard); });
    }
    void TearDown() override {
        // Children still waiting to be reaped would otherwise be counted by child_reap_tick in a
        // later test that expects an exact number.
        reap_for_a_while();
        ScriptTest::TearDown();
    }
};

// `effects` is the full list of notes in order; an empty one demands that the script reached none
// of the noting hooks. The texts are bare pointers, so a string built at run time must outlive the
// row.
struct UiCase {
    const char* script;
    int code;
    const char* result;
    std::vector<std::string> effects;
};

// Runs the rows in order on one interpreter, so a row can build on what an earlier one left, as
// the clipboard rows do. Emptying `calls` for each row ties a note to the script that caused it.
void run_ui_cases(ScriptInterp* interp, const std::vector<UiCase>& cases) {
    for (const UiCase& c : cases) {
        calls.clear();
        EXPECT_EQ(Tcl_Eval(interp, c.script), c.code) << c.script << " -> " << interp->result;
        EXPECT_STREQ(interp->result, c.result) << c.script;
        EXPECT_EQ(calls, c.effects) << c.script;
    }
}

TEST_F(UiCommandsTest, MessageBoxKindsCaptionsAndAnswers) {
    // `answer` is what the box is made to return, `result` what the script gets from it, and `box`
    // the expected record: message, caption and box type in hex.
    struct BoxCase {
        const char* script;
        int answer;
        const char* result;
        const char* box;
    };
    // The script gets 1 for IDYES or IDOK and 0 for IDNO or IDCANCEL. Without a title the caption
    // comes from the product title hook in SetUp. Where two kinds are named the later one wins:
    // "error ask" opens 0x24, as ask does, and not the 0x10 of error.
    const BoxCase cases[] = {
        {"message hi ask", IDYES, "1", "message_box hi|Product|0x24"},
        {"message hi ask", IDNO, "0", "message_box hi|Product|0x24"},
        {"message hi yesno", MB_RESULT_NONE, "0", "message_box hi|Product|0x24"},
        {"message hi question", IDOK, "1", "message_box hi|Product|0x21"},
        {"message hi okcancel", IDCANCEL, "0", "message_box hi|Product|0x21"},
        {"message hi", IDOK, "1", "message_box hi|Product|0x40"},
        // A plain box closed without its button still counts as not accepted.
        {"message hi warning", MB_RESULT_NONE, "0", "message_box hi|Product|0x40"},
        {"message hi error", MB_RESULT_NONE, "1", "message_box hi|Product|0x10"},
        {"message hi info", IDOK, "1", "message_box hi|Product|0x20"},
        {"message hi title {My box} information", IDOK, "1", "message_box hi|My box|0x20"},
        // Words the keyword table knows that choose no kind change nothing.
        {"message hi red", IDOK, "1", "message_box hi|Product|0x40"},
        {"message hi error ask", IDNO, "0", "message_box hi|Product|0x24"},
    };
    for (const BoxCase& c : cases) {
        bridge.calls.clear();
        bridge.answers = {c.answer};
        EXPECT_EQ(eval(c.script), SCRIPT_OK) << c.script << " -> " << result();
        EXPECT_EQ(result(), c.result) << c.script;
        EXPECT_EQ(bridge.calls, std::vector<std::string>{c.box}) << c.script;
    }
    const std::string usage =
        "wrong # args: should be \"message message [title name] ?arg arg ...?\"";
    // The refusals are a missing message, a title without its name, a second title and an unknown
    // word. The empty call list shows that the words are checked before a box is opened.
    for (const char* refused :
         {"message", "message hi title", "message hi title a title b", "message hi bogus"}) {
        bridge.calls.clear();
        EXPECT_EQ(eval(refused), SCRIPT_ERROR) << refused;
        EXPECT_EQ(result(), usage) << refused;
        EXPECT_TRUE(bridge.calls.empty()) << refused;
    }
}

TEST_F(UiCommandsTest, InputDialogsAnswerTheTypedLine) {
    run_ui_cases(interp, {
        {"input-line Name", SCRIPT_OK, "typed", {"ask <none>|Name||100"}},
        {"input-line Name Title {old}", SCRIPT_OK, "typed", {"ask Title|Name||100"}},
        {"input-line", SCRIPT_ERROR,
         "wrong # args: should be \"input-line input-line text [title [data]]\"", {}},
        {"input-line a b c d", SCRIPT_ERROR,
         "wrong # args: should be \"input-line input-line text [title [data]]\"", {}},
        {"input-password a b c", SCRIPT_ERROR,
         "wrong # args: should be \"input-password input-password text ?title?\"", {}},
    });

    // Blank, semicolon and brackets mean something to the script language. The password must
    // arrive in `p` unchanged, so the dialog's answer may not be parsed again as script.
    bridge.password_answers = {"pa ss;[w]"};
    ASSERT_EQ(eval("p = [input-password {Password:} Login]"), SCRIPT_OK) << result();
    EXPECT_EQ(global("p"), "pa ss;[w]");
    // Cancelled: an empty answer.
    EXPECT_EQ(eval("input-password {Password:}"), SCRIPT_OK);
    EXPECT_EQ(result(), "");
    // The list covers the whole test: the refused call with three words added nothing, and a
    // missing title is passed as null. One answer was queued, so the second dialog found none and
    // counts as cancelled.
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"ask_password_line Login|Password:",
                                                      "ask_password_line (null)|Password:"}));
}

TEST_F(UiCommandsTest, StatusMenuFileAndMenuItemRequests) {
    // The words hide, minimize, remove and restore map to 0, 1, 2 and 3. Letter case does not
    // matter for a menu item: clearscreen and CLEARSCREEN both send command 122. Usage texts are
    // compared to the letter, so a change to one in the commands has to be repeated here.
    run_ui_cases(interp, {
        {"status-message {Working...}", SCRIPT_OK, "", {"status Working..."}},
        {"status-message", SCRIPT_ERROR,
         "wrong # args: should be \"status-message status-message \"message\"", {}},
        {"menu hide", SCRIPT_OK, "", {"menu bar 0"}},
        {"menu minimize", SCRIPT_OK, "", {"menu bar 1"}},
        {"menu remove", SCRIPT_OK, "", {"menu bar 2"}},
        {"menu restore", SCRIPT_OK, "", {"menu bar 3"}},
        {"menu", SCRIPT_ERROR,
         "wrong # args: should be \"menu [ hide | minimize | remove | restore ]\"", {}},
        {"menu show", SCRIPT_ERROR, "wrong # args: should be \"menu [ hide | minimize | restore ]\"",
         {}},
        {"open-setup-file a.mvs", SCRIPT_OK, "", {"setup a.mvs"}},
        {"open-keyboard-file k.mvk", SCRIPT_OK, "", {"keyboard k.mvk"}},
        {"open-tap-deck-file p.mvp", SCRIPT_OK, "", {"tapdeck p.mvp"}},
        {"open-setup-file", SCRIPT_ERROR, "wrong # args: should be \"open-setup-file file-name\"",
         {}},
        {"activate-menu-item clearscreen", SCRIPT_OK, "", {"command 122"}},
        {"activate-menu-item CLEARSCREEN", SCRIPT_OK, "", {"command 122"}},
        {"activate-menu-item StopTrace", SCRIPT_OK, "", {"command 173"}},
        {"activate-menu-item TileVertically", SCRIPT_OK, "", {"command 363"}},
        {"activate-menu-item NoSuchItem", SCRIPT_ERROR,
         "wrong # args: should be \"activate-menu-item menu-item", {}},
        {"remove-menu-item exit", SCRIPT_OK, "", {"remove item 114"}},
        {"remove-menu-item", SCRIPT_ERROR, "wrong # args: should be \"remove-menu-item menu-item",
         {}},
        {"remove-submenu Script", SCRIPT_OK, "", {}},
        {"remove-parent-menu script", SCRIPT_ERROR,
         "wrong # args: should be \"remove-parent-menu menu-item", {}},
    });
}

TEST_F(UiCommandsTest, ClipboardRoundTripAndPaste) {
    // The second and third rows read what the first stored, so their order matters. Braces stop
    // substitution in the script, and the same characters coming back show that [b] and $c are not
    // evaluated on the way through the clipboard either.
    run_ui_cases(interp, {
        {"copy-to-clipboard {a [b] $c}", SCRIPT_OK, "", {}},
        {"copy-from-clipboard", SCRIPT_OK, "a [b] $c", {}},
        {"paste-from-clipboard", SCRIPT_OK, "", {"paste a [b] $c"}},
        {"copy-from-clipboard x", SCRIPT_ERROR,
         "wrong # args: should be \"copy-from-clipboard\"", {}},
        {"copy-to-clipboard", SCRIPT_ERROR, "wrong # args: should be \"copy-to-clipboard data\"",
         {}},
    });
    // A null answer from the get hook must give an empty result and success, not an error.
    hook::clipboard_get_text.override_with([](int) -> char* { return nullptr; });
    EXPECT_EQ(eval("copy-from-clipboard"), SCRIPT_OK);
    EXPECT_EQ(result(), "");
}

TEST_F(UiCommandsTest, GetenvFindsTheNameAsGivenThenUpperCase) {
    setenv("MELVORO_UI_UPPER", "up", 1);
    setenv("melvoro_ui_lower", "low", 1);
    setenv("MELVORO_UI_BOTH", "upper one", 1);
    setenv("melvoro_ui_both", "lower one", 1);
    // The mixed-case name matches neither variable of its pair as given, so its upper-case form
    // decides and gives "upper one"; the lower-case spelling is found directly and gives "lower
    // one". A name found in neither way is an empty result, not an error.
    run_ui_cases(interp, {
        {"getenv melvoro_ui_lower", SCRIPT_OK, "low", {}},
        {"getenv MELVORO_UI_UPPER", SCRIPT_OK, "up", {}},
        {"getenv melvoro_ui_upper", SCRIPT_OK, "up", {}},
        {"getenv melvoro_ui_both", SCRIPT_OK, "lower one", {}},
        {"getenv Melvoro_Ui_Both", SCRIPT_OK, "upper one", {}},
        {"getenv melvoro_ui_none", SCRIPT_OK, "", {}},
        {"getenv", SCRIPT_ERROR, "wrong # args: should be \"getenv environment-variable \"", {}},
    });
    ASSERT_EQ(eval("getenv path"), SCRIPT_OK);
    EXPECT_EQ(result(), std::getenv("PATH"));
    // The environment belongs to the process, so these would otherwise be seen by later tests and
    // inherited by the programs they start.
    unsetenv("MELVORO_UI_UPPER");
    unsetenv("melvoro_ui_lower");
    unsetenv("MELVORO_UI_BOTH");
    unsetenv("melvoro_ui_both");
}

TEST_F(UiCommandsTest, UrlListRequestsThatNoWindowServes) {
    // Clearing succeeds even without a window, while adding a separator or a complete entry
    // reports a failure. A label without its url gets the usage text instead.
    run_ui_cases(interp, {
        {"url-list clear", SCRIPT_OK, "", {}},
        {"url-list add-separator", SCRIPT_ERROR, "failed to add separator", {}},
        {"url-list add Home http://example.invalid/", SCRIPT_ERROR,
         "failed to add url \"Home\": http://example.invalid/", {}},
        {"url-list add Home", SCRIPT_ERROR,
         "wrong # args: should be \"url-listclear | add-separator | add label url\"", {}},
    });
}

class ExecTest : public UiCommandsTest {
protected:
    void SetUp() override {
        UiCommandsTest::SetUp();
        dir = make_temp_dir();
    }
    void TearDown() override {
        // The base class goes first because it waits for children still running, and a program may
        // still be writing into the folder.
        UiCommandsTest::TearDown();
        remove_tree(dir);
    }
    std::string dir;
};

TEST_F(ExecTest, EveryWordIsOneArgumentAndNoShellRuns) {
    // A shell would run touch on "injected" twice for the last name, once after the semicolon and
    // once inside $(...). As a single argument it is just an odd file name, legal because the part
    // after the folder holds no slash. The braces keep the script interpreter from splitting or
    // substituting the names.
    const std::string a = dir + "/A", b = dir + "/B", blank = dir + "/x y",
                      sneaky = dir + "/z;touch injected $(touch injected)";
    ASSERT_EQ(eval("exec touch {" + a + "} {" + b + "} {" + blank + "} {" + sneaky + "}"),
              SCRIPT_OK)
        << result();
    EXPECT_EQ(result(), "");
    // Without -wait, exec can answer before touch has ended, so the files are looked for after the
    // children are reaped.
    EXPECT_EQ(reap_for_a_while(), 0);
    for (const std::string& made : {a, b, blank, sneaky})
        EXPECT_TRUE(exists(made)) << made;
    // A shell would have worked in the test's own directory, so the relative name is checked as
    // well as the folder.
    EXPECT_FALSE(exists("injected"));
    EXPECT_FALSE(exists(dir + "/injected"));
}

TEST_F(ExecTest, WaitAnswersTheExitStatusWhileTheWindowRuns) {
    struct WaitCase {
        const char* script;
        const char* result;
    };
    // An ordinary end gives the exit status, here 3 and 0. A program ended by a signal gives 128
    // plus the signal's number, as shells report it: 128 + 9 = 137.
    const WaitCase cases[] = {
        {"exec -wait sh -c {exit 3}", "3"},
        {"exec -wait true", "0"},
        {"exec -wait sh -c {sleep 0.2; kill -9 $$}", "137"},
    };
    for (const WaitCase& c : cases) {
        const int events_before = bridge.events_processed;
        EXPECT_EQ(eval(c.script), SCRIPT_OK) << c.script << " -> " << result();
        EXPECT_EQ(result(), c.result) << c.script;
        // Just this program is sure to last long enough for the wait to run window events; true
        // can end before the first step.
        if (std::strstr(c.script, "sleep")) {
            EXPECT_GT(bridge.events_processed, events_before) << c.script;
        }
    }
    // Nothing waited for was left to the idle tick.
    EXPECT_EQ(child_reap_tick(), 0);
}

// A stop request or a quit arrives while the wait runs the window's events, as a menu, a key or
// a signal would bring it, on the fifth step of the wait.
int wait_steps;
// Answers the quit question with no throughout and sets the abort flag at the fifth call, so the
// wait has to notice the flag itself. The count goes on across calls, so wait_steps must be zeroed
// before use.
bool stop_on_fifth_step() {
    if (++wait_steps == 5)
        sys_set_script_abort(1);
    return false;
}
bool quit_on_fifth_step() { return ++wait_steps >= 5; }

// Ends the children of this process that run that program, by process id.
void end_children_named(const char* program) {
    // Matches by parent and exact name, so a sleep belonging to another process is left alone. The
    // children are signalled but not reaped, since reaping by the tick is what the caller tests.
    FILE* ps = popen(("ps --ppid " + std::to_string(getpid()) + " -o pid=,comm=").c_str(), "r");
    if (!ps)
        return;
    char line[128];
    while (std::fgets(line, sizeof line, ps)) {
        char comm[64] = {};
        int pid = 0;
        if (std::sscanf(line, "%d %63s", &pid, comm) == 2 && std::strcmp(comm, program) == 0)
            kill(pid, SIGTERM);
    }
    pclose(ps);
}

TEST_F(ExecTest, AStopOrAQuitEndsTheWaitAndTheProgramIsReapedLater) {
    for (bool (*arrives)() : {&stop_on_fifth_step, &quit_on_fifth_step}) {
        wait_steps = 0;
        hook::sys_get_quit_requested.override_with(arrives);
        // A fresh interpreter for each round, since this one ends stopped and is deleted while its
        // program still runs.
        ScriptInterp* waiting = interp_create(nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Tcl_Eval(waiting, "exec -wait sleep 30; after = 1"), SCRIPT_STOPPED);
        // Well below the 30 s of sleep, so passing means that the wait was broken off and not that
        // the program ended.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(var_get(waiting, "after", VAR_GLOBAL_ONLY), nullptr);
        interp_delete(waiting);
        // The program runs on; the idle tick reaps it once it ends.
        EXPECT_EQ(child_reap_tick(), 1);
        const std::string states = child_states();
        EXPECT_NE(states.find("sleep"), std::string::npos) << states;
        // Ended here so that the test need not wait 30 s for it.
        end_children_named("sleep");
        EXPECT_EQ(reap_for_a_while(), 0);
        EXPECT_FALSE(has_zombie(child_states())) << child_states();
        // The stop round leaves the abort flag set; without the reset a later script could be
        // stopped by it.
        sys_set_script_abort(0);
    }
}

TEST_F(ExecTest, FailuresAreErrorsWithTheSystemsMessage) {
    const std::string plain_file = dir + "/plain";
    spit(plain_file, "not a program\n");
    // No execute bit for anyone, which makes the start fail with EACCES even for root.
    chmod(plain_file.c_str(), 0644);
    const std::string not_executable = "exec {" + plain_file + "}";
    const std::string not_executable_message =
        "couldn't execute \"" + plain_file + "\": Permission denied";
    // A program that cannot be started is an error of exec itself, with or without -wait, and not
    // an exit status. The row for the plain file has to stay last, because the errorCode read
    // after the table comes from the latest failure.
    run_ui_cases(interp, {
        {"exec nosuchprogram-melvoro", SCRIPT_ERROR,
         "couldn't execute \"nosuchprogram-melvoro\": No such file or directory", {}},
        {"exec -wait nosuchprogram-melvoro a b", SCRIPT_ERROR,
         "couldn't execute \"nosuchprogram-melvoro\": No such file or directory", {}},
        {not_executable.c_str(), SCRIPT_ERROR, not_executable_message.c_str(), {}},
    });
    EXPECT_EQ(global("errorCode"), "POSIX EACCES {Permission denied}");
    run_ui_cases(interp, {
        {"exec -x y", SCRIPT_ERROR, "bad flag: \"-x\" only \"-wait\" supported", {}},
        {"exec", SCRIPT_ERROR,
         "wrong # args: should be \"exec [-wait] \"program name\" [parameters]\"", {}},
    });
    EXPECT_EQ(child_reap_tick(), 0);
}

TEST_F(ExecTest, NoChildIsLeftAZombie) {
    // Covers two programs left to the tick, one waited for and one that cannot start; catch keeps
    // that last failure from ending the script with an error.
    ASSERT_EQ(eval("exec true; exec sh -c {exit 4}; exec -wait true; catch {exec nosuch-melvoro}"),
              SCRIPT_OK)
        << result();
    EXPECT_EQ(reap_for_a_while(), 0);
    const std::string states = child_states();
    EXPECT_FALSE(has_zombie(states)) << states;
}

class DeleteRenameTest : public UiCommandsTest {
protected:
    void SetUp() override {
        UiCommandsTest::SetUp();
        dir = make_temp_dir();
        spit(dir + "/old", "x");
        spit(dir + "/gone", "x");
        mkdir((dir + "/folder").c_str(), 0755);
    }
    void TearDown() override {
        remove_tree(dir);
        UiCommandsTest::TearDown();
    }
    std::string dir;
};

TEST_F(DeleteRenameTest, DeleteAndRenameReportTheirFailures) {
    struct FileCase {
        std::string script;
        int code;
        std::string result;
        std::string errno_name;  // of errorCode, for the failures
    };
    // The rows depend on their order: old becomes new, so the second rename of old fails with
    // ENOENT, and new is then the source of a rename into a missing folder. For a deletion, a
    // missing file is no failure, but a missing folder or an empty name is.
    const FileCase cases[] = {
        {"delete-file {" + dir + "/gone}", SCRIPT_OK, "", ""},
        // Already missing from a folder that exists: nothing left to do.
        {"delete-file {" + dir + "/never}", SCRIPT_OK, "", ""},
        {"delete-file {" + dir + "/nofolder/x}", SCRIPT_ERROR,
         "couldn't delete \"" + dir + "/nofolder/x\": No such file or directory", "ENOENT"},
        {"delete-file {" + dir + "/folder}", SCRIPT_ERROR,
         "couldn't delete \"" + dir + "/folder\": Is a directory", "EISDIR"},
        {"delete-file {}", SCRIPT_ERROR, "couldn't delete \"\": No such file or directory",
         "ENOENT"},
        {"rename-file {" + dir + "/old} {" + dir + "/new}", SCRIPT_OK, "", ""},
        {"rename-file {" + dir + "/old} {" + dir + "/again}", SCRIPT_ERROR,
         "couldn't rename \"" + dir + "/old\" to \"" + dir +
             "/again\": No such file or directory",
         "ENOENT"},
        {"rename-file {" + dir + "/new} {" + dir + "/nofolder/new}", SCRIPT_ERROR,
         "couldn't rename \"" + dir + "/new\" to \"" + dir +
             "/nofolder/new\": No such file or directory",
         "ENOENT"},
        {"rename-file a", SCRIPT_ERROR,
         "wrong # args: should be \"rename-file existingfilename newfilename", ""},
        {"move-file a b", SCRIPT_ERROR,
         "wrong # args: should be \"move-file existingfilename newfilename", ""},
        {"copy-file a b", SCRIPT_ERROR,
         "wrong # args: should be \"copy-file existingfilename newfilename", ""},
    };
    for (const FileCase& c : cases) {
        EXPECT_EQ(eval(c.script), c.code) << c.script;
        EXPECT_EQ(result(), c.result) << c.script;
        if (!c.errno_name.empty()) {
            // rfind with position 0 can match at the start alone, which makes this a prefix test.
            // The blank after the name keeps a longer name from matching, and the message that
            // follows is not compared.
            EXPECT_EQ(global("errorCode").rfind("POSIX " + c.errno_name + " ", 0), 0u)
                << c.script << ": " << global("errorCode");
        }
    }
    // The disk after the whole sequence: the failed rename left new in place, and the refused
    // deletion left the folder.
    EXPECT_FALSE(exists(dir + "/gone"));
    EXPECT_FALSE(exists(dir + "/old"));
    EXPECT_TRUE(exists(dir + "/new"));
    EXPECT_TRUE(exists(dir + "/folder"));
}

}  // namespace
