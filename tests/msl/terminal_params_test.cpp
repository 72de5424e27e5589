// "set", "get" and "toggle": every parameter reaches its connection value, terminal mode or
// request; every refusal gives its usage text and changes nothing.
#include "msl/terminal_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "display/dispatcher.h"
#include "engine/term_modes.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "settings/settings_store.h"
#include "support/session_fixture.h"

namespace {

// What the requests without a visible effect were sent with, by code.
std::map<uint32_t, std::string> sent;

// Has to be constexpr, because install_recorders uses the elements as template arguments. A "req
// n" case can see a request just when n stands here; a new code whose long parameter points to
// text belongs in text_requests too.
constexpr uint32_t recorded_requests[] = {3877, 3878, 3884, 3885, 3886, 3887, 3905, 3906, 3916,
                                      3956, 3957, 3962, 3963, 3972, 3973, 3977, 3980, 3981,
                                      3993, 3994, 3995, 3996, 4012, 4013, 4021, 4022, 4023,
                                      4025, 4029, 4030, 4031, 4032};
// The requests whose long parameter is a text.
const uint32_t text_requests[] = {3905, 3956, 3957, 3962, 3963, 3972, 4030, 4031, 4032};

// Turns one request into a line that a case can compare: "w=3 l=0" for plain numbers, "w=1 t=]"
// for a text, "w=2 first=1" for 3981, whose long parameter points to an array. A packed parameter
// shows as one number: pad-size 300 200 gives 200 * 65536 + 300 = 13107500, and pad-pos -5 7 gives
// 7 * 65536 = 458752, the negative half having become 0.
intptr_t record_request(uint32_t code, intptr_t w, intptr_t l) {
    std::string text = "w=" + std::to_string(w);
    bool is_text = false;
    for (uint32_t t : text_requests)
        is_text = is_text || t == code;
    // The text is copied here, so the record does not depend on how long the sender keeps its
    // buffer. Null is recorded as an empty text, since building a std::string from null is
    // undefined.
    if (is_text)
        text += " t=" + std::string(l ? reinterpret_cast<const char*>(l) : "");
    else if (code == 3981)
        text += " first=" + std::to_string(reinterpret_cast<const int32_t*>(l)[0]);
    else
        text += " l=" + std::to_string(l);
    // A later request with the same code replaces the earlier record, so observe gives the latest
    // one.
    sent[code] = text;
    return 0;
}

// A handler receives the two parameters but not the code it serves, so the code is made part of
// the function: each instantiation passes on its own.
template <uint32_t Code>
intptr_t recorder(const void*, intptr_t w, intptr_t l) {
    return record_request(Code, w, l);
}

// Registers one recorder per index with a fold over the comma operator. The indices come as a pack
// because a loop variable could not serve as a template argument.
template <size_t... I>
void install_recorders(std::index_sequence<I...>) {
    (register_request_handler(recorded_requests[I], &recorder<recorded_requests[I]>), ...);
}

// Gives a test an interpreter bound to the fixture's session. Scripts go in through eval, their
// text comes back in interp->result, and their effect is read with observe.
class TerminalParamsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        install_core_hooks();
        // A file-level map outlives a test; without this a record from an earlier test could pass
        // for an effect of the present one.
        sent.clear();
        install_recorders(std::make_index_sequence<std::size(recorded_requests)>());
        interp = interp_create(session, nullptr);
    }
    void TearDown() override {
        // Goes first because the interpreter was created with the session that the base class
        // looks after.
        interp_delete(interp);
        SessionTest::TearDown();
    }
    int eval(const std::string& script) { return Tcl_Eval(interp, script.c_str()); }

    ScriptInterp* interp = nullptr;
};

// Where a case looks for its effect: "CI n", "CS c", "mode n" or "req n".
std::string observe(Session* session, const std::string& where) {
    // Splits at the first space: "CI 33" gives the kind "CI" and the number 33. "setup n" is
    // understood as well, and a kind that matches none of the tests below is taken as a request
    // code.
    const std::string kind = where.substr(0, where.find(' '));
    const std::string what = where.substr(where.find(' ') + 1);
    if (kind == "CI")
        return std::to_string(get_session_param(session, std::stoi(what)));
    // The string's id is the character itself, so "CS 5" asks for the character '5', not the
    // number 5.
    if (kind == "CS")
        return get_session_string(session, what[0]);
    if (kind == "mode")
        return std::to_string(get_term_mode(std::stoi(what)));
    if (kind == "setup")
        return std::to_string(get_setup_value(std::stoi(what)));
    const auto found = sent.find(static_cast<uint32_t>(std::stoul(what)));
    return found == sent.end() ? "<none>" : found->second;
}

// One row for either of the two set tests. `where` is a place in observe's notation; `value` is
// what observe must give there after a success, but the text in interp->result for a refusal.
struct SetCase {
    const char* script;
    const char* where;
    const char* value;
};

TEST_F(TerminalParamsTest, ParametersReachTheirTargets) {
    // The stored value can differ from the word given: telnet-port 0 becomes 23,
    // printer-font-height 1000 becomes 600 and -4 becomes 0. show-toolbar and hide-toolbar share
    // mode 122 with opposite sense, so "on" stores 0 for the one and 1 for the other.
    // display-transparent-script 2 3 packs to w=770, which is 3 * 256 + 2. Some rows share a
    // target, so a row is judged before the next script runs.
    const SetCase cases[] = {
        {"set baud-rate 3600", "CI 1", "4800"},
        {"set flow-control hardware", "CI 4", "2"},
        {"set protocol-type xonxoff", "CI 4", "1"},
        {"set stop-bits 2", "CI 3", "1"},
        {"set parity 7 none", "CI 2", "5"},
        {"set parity 8 even", "CI 2", "1"},
        {"set parity 7 mark", "CI 2", "9"},
        {"set comm-type telnet", "CI 0", "1"},
        {"set port-number 3", "CI 5", "2"},
        {"set host-name example.org", "CS *", "example.org"},
        {"set system-name sys", "CS *", "sys"},
        {"set terminal-id T1", "CS ;", "T1"},
        {"set lu-name LU1", "CS 5", "LU1"},
        {"set lu-category pooled", "CI 10", "1"},
        {"set use-tn3270e-protocol on", "CI 11", "1"},
        {"set telnet-port 0", "CI 7", "23"},
        {"set telnet-port 2323", "CI 7", "2323"},
        {"set telnet-binary TRUE", "CI 33", "1"},
        {"set security-type ssh", "CI 17", "2"},
        {"set ssh-type none", "CI 19", "0"},
        {"set ssh-allow-agent on", "CI 26", "1"},
        {"set ssh-username bob", "CS <", "bob"},
        {"set ssh-private-key-file {/k y}", "CS =", "/k y"},
        {"set user-name u", "CS .", "u"},
        {"set server-name s", "CS 0", "s"},
        {"set auto-signon 1", "CI 12", "1"},
        {"set ssl-settings none", "setup 228", "0"},
        {"set keyboard lk450", "mode 133", "1"},
        {"set slave-printer-delimiter 12", "mode 135", "12"},
        {"set func-rows 3", "req 3877", "w=3 l=0"},
        {"set func-cols 30", "req 3878", "w=30 l=0"},
        {"set pad-rows 4", "req 3884", "w=4 l=0"},
        {"set pad-size 300 200", "req 3886", "w=0 l=13107500"},
        {"set pad-pos -5 7", "req 3887", "w=0 l=458752"},
        {"set max-sessions 9", "req 3916", "w=9 l=0"},
        {"set print-suffix {]}", "req 3905", "w=1 t=]"},
        {"set printer-close-delay 5", "req 3906", "w=5 l=0"},
        {"set printer-transparent-trailer T", "req 3957", "w=0 t=T"},
        {"set display-transparent-script 2 3 hdr", "req 3972", "w=770 t=hdr"},
        {"set transfer-keyboard-control on", "req 3973", "w=1 l=0"},
        {"set repeat-left-alt-key off", "req 3980", "w=0 l=0"},
        {"set fixed-view 1 2 3 4", "req 3981", "w=2 first=1"},
        {"set view-position 5 6", "req 3981", "w=4 first=5"},
        {"set disable-exit-active-session on", "req 3994", "w=1 l=0"},
        {"set printer-header-lines 99", "req 3996", "w=30 l=0"},
        {"set mouse-report on", "req 4013", "w=1 l=0"},
        {"set print-file-name out.txt", "req 3963", "w=0 t=out.txt"},
        {"set print-device-name lp0", "req 3962", "w=0 t=lp0"},
        {"set print-direction r2l", "req 4021", "w=1 l=0"},
        {"set end-of-medium ff", "req 4022", "w=3 l=0"},
        {"set func-hotspot-rows 2 9", "req 4023", "w=2 l=9"},
        {"set session-overlap off", "req 4029", "w=0 l=0"},
        {"set print-cpi default", "req 4030", "w=0 t=0"},
        {"set answerback-message hello", "req 4032", "w=0 t=hello"},
        {"set print-device file", "mode 113", "3"},
        {"set slave-printer-convert digital", "mode 115", "2"},
        {"set print-ignore-char x1b", "mode 117", "27"},
        {"set print-ignore-char 200", "mode 117", "200"},
        {"set printer-font-height 1000", "mode 357", "600"},
        {"set printer-font-height -4", "mode 357", "0"},
        {"set column-mark 20", "mode 282", "32"},
        {"set column-mark 4000", "mode 282", "14745"},
        {"set pccmd ask", "mode 324", "2"},
        {"set pccmd 2", "mode 324", "2"},
        {"set pccmd-pause echo", "mode 325", "2"},
        {"set recv-file-overwrite Off", "mode 337", "0"},
        {"set esc-close-serial-print-port after-drain", "mode 328", "2"},
        {"set hebrew on", "mode 83", "1"},
        {"set hide-toolbar on", "mode 122", "1"},
        {"set show-toolbar on", "mode 122", "0"},
        {"set status-bar off", "mode 121", "1"},
    };
    for (const SetCase& c : cases) {
        EXPECT_EQ(eval(c.script), SCRIPT_OK) << c.script << " -> " << interp->result;
        EXPECT_STREQ(interp->result, "") << c.script;
        EXPECT_EQ(observe(session, c.where), c.value) << c.script;
    }
}

TEST_F(TerminalParamsTest, RefusalsGiveTheirUsageAndChangeNothing) {
    const std::string long_host(session_string_capacity(CS_HOST_NAME) + 1, 'h');
    const SetCase cases[] = {
        {"set", "CI 1", "wrong # args: should be \"set ?arg arg ...?\""},
        {"set baud-rate", "CI 1", "wrong # args: should be \"set ?arg arg ...?\""},
        {"set x 5", "CI 1", "wrong args: should be \"set x ?arg arg ...?\""},
        {"set title x", "CI 1", "wrong args: should be \"set title ?arg arg ...?\""},
        {"set baud-rate 9601", "CI 1", "wrong args: should be \"set baud-rate #\""},
        {"set baud-rate xonxoff", "CI 1", "wrong args: should be \"set baud-rate #\""},
        {"set stop-bits 3", "CI 3", "wrong args: should be \"set stop-bits [1 | 2]\""},
        {"set parity 9 none", "CI 2",
         "wrong args: should be \"set parity [7 | 8] [none | even | odd | mark | space]\""},
        {"set port-number 129", "CI 5", "wrong args: should be \"set port-number number\""},
        {"set ssh-type ssh2", "CI 19", "wrong args: should be \"set ssh-type [ssh1 | ssh2]\""},
        {"set auto-signon maybe", "CI 12",
         "wrong arg: should be \"set auto-signon [on | off]\""},
        {"set auto-signon on off", "CI 12",
         "wrong # args: should be \"set auto-signon [on | off]\""},
        {"set pccmd maybe", "mode 324", "wrong arg: should be \"set pccmd [on | off | ask]\""},
        {"set hebrew perhaps", "mode 83", "wrong arg: should be \"set hebrew [on | off]\""},
        {"set terminal-id a b", "CS ;", "set terminal-id \"terminal id\""},
        {"set printer-close-delay 6", "req 3906", "printer delay must be from 0 to 5 seconds"},
        {"set print-ignore-char 256", "mode 117", "wrong args: should be \"set print-ignore-char #\""},
        {"set display-transparent-script 0 3 h", "req 3972",
         "wrong args: should be \"set display-transparent-script row col header\""},
        {"set pad-size 3", "req 3886", "wrong args: should be \"set pad-size width height\""},
        {"set print-cpi 12 31", "req 4030",
         "wrong args: should be \"set print-cpi [original CPI] [desired CPI]\""},
    };
    for (const SetCase& c : cases) {
        const std::string before = observe(session, c.where);
        EXPECT_EQ(eval(c.script), SCRIPT_ERROR) << c.script;
        EXPECT_STREQ(interp->result, c.value) << c.script;
        EXPECT_EQ(observe(session, c.where), before) << c.script;
    }
    // A text longer than its field is refused whole, not cut.
    set_session_string(session, CS_HOST_NAME, "kept");
    // "kept" is neither empty nor a run of h's, so a cleared field and a cut copy would both show
    // in the last check.
    EXPECT_EQ(eval("set host-name " + long_host), SCRIPT_ERROR);
    EXPECT_STREQ(interp->result, "set host-name \"host name\"");
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "kept");
}

TEST_F(TerminalParamsTest, GetAndToggleReadAndFlipModes) {
    // The rows form a sequence in which a reading depends on the toggles before it. show-toolbar
    // is the inverse of mode 122: its 1 at the start means that the mode is 0, and after the
    // toggle it reads 0 while hide-toolbar reads 1. Letter case counts for os-name, since OS-NAME
    // is refused.
    struct Case {
        const char* script;
        int code;
        const char* result;
    } cases[] = {
        {"get os-name", SCRIPT_OK, "linux"},
        {"get hebrew", SCRIPT_OK, "0"},
        {"get show-toolbar", SCRIPT_OK, "1"},
        {"toggle hebrew", SCRIPT_OK, ""},
        {"get hebrew", SCRIPT_OK, "1"},
        {"toggle show-toolbar", SCRIPT_OK, ""},
        {"get show-toolbar", SCRIPT_OK, "0"},
        {"get hide-toolbar", SCRIPT_OK, "1"},
        {"get is-session-open", SCRIPT_OK, "0"},
        {"get session-index", SCRIPT_OK, "0"},
        {"get printer-name", SCRIPT_OK, ""},
        {"get LU-Name", SCRIPT_OK, ""},
        {"get nothing-known", SCRIPT_ERROR, "invalid variable name: \"nothing-known\""},
        {"get OS-NAME", SCRIPT_ERROR, "invalid variable name: \"OS-NAME\""},
        {"get", SCRIPT_ERROR, "wrong # args: should be \"get ?arg arg ...?\""},
        {"toggle nope", SCRIPT_ERROR, "toggle invalid arg: \"nope\""},
        {"toggle a b", SCRIPT_ERROR, "wrong # args: should be \"toggle ?arg arg ...?\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.script), c.code) << c.script;
        EXPECT_STREQ(interp->result, c.result) << c.script;
    }
    // Looks at the mode directly, so that get and toggle cannot agree with each other on a wrong
    // mode and still pass.
    EXPECT_EQ(get_term_mode(122), 1);
    // Variables are assigned with `=`, because `set` is taken by the terminal parameters; the
    // result is the new value.
    EXPECT_EQ(eval("x = 5"), SCRIPT_OK);
    EXPECT_STREQ(interp->result, "5");
}

}  // namespace
