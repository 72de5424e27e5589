// The older line-language statements ("Baud Rate: 9600", "Wait For: login:"): what each line
// hands to the window and the session, which lines are refused, how waits end a script, and the
// shell command of "system:".
#include "msl/legacy_statements.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/window_services.h"
#include "engine/engine_hooks.h"
#include "msl/msl_hooks.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_runner.h"
#include "settings/child_process.h"
#include "settings/hooks.h"
#include "support/call_log.h"
#include "support/loopback_server.h"
#include "support/serial_pair.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

namespace {

// The answers of the next text waits: 1 found, 0 timed out, -1 stopped. Empty: timed out.
std::deque<intptr_t> wait_answers;

std::string text_of(intptr_t w, intptr_t l) {
    return std::string(reinterpret_cast<const char*>(l), static_cast<size_t>(w));
}

std::string name_of(intptr_t l) { return l ? reinterpret_cast<const char*>(l) : "-"; }

// Every request a legacy statement may make is recorded as a line instead of being carried out.
void record_requests() {
    register_request_handler(SM_SET_MODE, [](const void*, intptr_t w, intptr_t) -> intptr_t {
        note("set " + std::to_string(w));
        return 0;
    });
    register_request_handler(SM_RESET_MODE, [](const void*, intptr_t w, intptr_t) -> intptr_t {
        note("reset " + std::to_string(w));
        return 0;
    });
    register_request_handler(SM_SEND_TEXT_AS_KEYS, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
        note("text " + text_of(w, l));
        return 0;
    });
    register_request_handler(SM_EMULATE_DATA, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
        note("show " + text_of(w, l));
        return 0;
    });
    register_request_handler(SM_LOCAL_FUNCTION, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
        note("key " + std::to_string(w) + (l ? " local" : ""));
        return 0;
    });
    register_request_handler(SM_SEND_BREAK, [](const void*, intptr_t w, intptr_t) -> intptr_t {
        note("break " + std::to_string(w));
        return 0;
    });
    register_request_handler(SM_DTR_ON, [](const void*, intptr_t, intptr_t) -> intptr_t {
        note("dtr on");
        return 0;
    });
    register_request_handler(SM_DTR_OFF, [](const void*, intptr_t, intptr_t) -> intptr_t {
        note("dtr off");
        return 0;
    });
    register_request_handler(SM_QUIT, [](const void*, intptr_t, intptr_t) -> intptr_t {
        note("quit");
        return 0;
    });
    register_request_handler(SM_PRINT_FILE, [](const void*, intptr_t, intptr_t l) -> intptr_t {
        note("print-file " + name_of(l));
        return 0;
    });
    register_request_handler(SM_PRINT_SCREEN, [](const void*, intptr_t, intptr_t) -> intptr_t {
        note("print-screen");
        return 0;
    });
    register_request_handler(SM_BEEP, [](const void*, intptr_t, intptr_t) -> intptr_t {
        note("beep");
        return 0;
    });
    register_request_handler(SM_START_AUTO_PRINT, [](const void*, intptr_t, intptr_t l) -> intptr_t {
        note("receive-to " + name_of(l));
        return 0;
    });
    register_request_handler(SM_STOP_AUTO_PRINT, [](const void*, intptr_t, intptr_t) -> intptr_t {
        note("receive-end");
        return 0;
    });
    register_request_handler(SM_LOAD_SETUP_FILE, [](const void*, intptr_t, intptr_t l) -> intptr_t {
        note("load " + name_of(l));
        return 0;
    });
    register_request_handler(SM_WAIT_FOR_STRING, [](const void*, intptr_t, intptr_t l) -> intptr_t {
        const auto* r = reinterpret_cast<const WaitStringRequest*>(l);
        note("wait \"" + std::string(r->text) + "\" " + std::to_string(r->timeout_seconds));
        if (wait_answers.empty())
            return 0;
        const intptr_t answer = wait_answers.front();
        wait_answers.pop_front();
        return answer;
    });
}

class LegacyStatementsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        install_core_hooks();
        calls.clear();
        wait_answers.clear();
        hook::trace_write.override_with([](const char* text) { note(std::string("trace ") + text); });
    }

    // A fresh interpreter whose legacy state is already set up, with the set-up's requests
    // left out of the record.
    ScriptInterp* fresh_interp() {
        ScriptInterp* interp = interp_create(session, nullptr);
        implicit_commands_init(interp);
        calls.clear();
        return interp;
    }
};

std::string param(Session* session, int index) {
    return std::to_string(get_session_param(session, index));
}

// A script of legacy lines, the waits' answers, what reaches the window, and where a value
// shows: "CI n" for a connection parameter.
struct StatementCase {
    const char* script;
    std::vector<intptr_t> answers;
    std::vector<std::string> effects;
    bool refused;
    const char* where;
    const char* value;
};

const std::string REFUSAL = "Invalid command";

TEST_F(LegacyStatementsTest, StatementsReachTheWindowAndTheSession) {
    record_requests();
    hook::script_eval_file.override_with([](ScriptInterp*, int argc, char** argv) {
        note("run " + std::to_string(argc) + " " + argv[0] + " " + argv[1]);
        return SCRIPT_OK;
    });
    const std::string f1 = std::to_string(host_key_code("f1"));
    const StatementCase cases[] = {
        {"Baud Rate: 2000", {}, {}, false, "CI 1", "2400"},
        {"tx baud: 19200", {}, {}, false, "CI 1", "19200"},
        {"baud rate: 9600 8", {}, {"trace Script line \"baud-rate:\": Invalid command"}, true,
         "CI 1", "9600"},
        {"baud rate: none", {}, {"trace Script line \"baud-rate:\": Invalid command"}, true,
         "CI 1", "9600"},
        {"break: 5", {}, {"break 50"}, false, "", ""},
        {"break: Short", {}, {"break 24"}, false, "", ""},
        {"break: long", {}, {"break 350"}, false, "", ""},
        {"break: 5a", {}, {"trace Script line \"break:\": Invalid command"}, true, "", ""},
        {"open: capture", {}, {"receive-to capture.log"}, false, "", ""},
        {"open: capture.txt", {}, {"receive-to capture.txt"}, false, "", ""},
        // File names keep their case: on this system Logs and logs are different folders.
        {"open: Logs/Today", {}, {"receive-to Logs/Today.log"}, false, "", ""},
        {"printer on:", {}, {"receive-to -"}, false, "", ""},
        {"printer on: Out.TXT", {}, {"receive-to Out.TXT"}, false, "", ""},
        {"printer off:", {}, {"receive-end"}, false, "", ""},
        {"close:", {}, {"receive-end"}, false, "", ""},
        {"fprint: Report.txt", {}, {"print-file Report.txt"}, false, "", ""},
        {"load: Host.mvs", {}, {"load Host.mvs"}, false, "", ""},
        {"script: Login.MSL", {}, {"run 2 run Login.MSL"}, false, "", ""},
        {"script: a b", {}, {"trace Script line \"script:\": Invalid command"}, true, "", ""},
        {"port: telnet", {}, {}, false, "CI 0", "1"},
        {"port: lat", {}, {}, false, "CI 0", "4"},
        {"port: data-17", {}, {"trace Script line \"port:\": Invalid command"}, true, "CI 0", "1"},
        {"parity: even\ndata bits: 7", {}, {}, false, "CI 2", "6"},
        {"parity: even\ndata bits: 7\nparity: mark", {}, {}, false, "CI 2", "9"},
        {"parity: odd\ndata bits: 7\ndata bits: 8", {}, {}, false, "CI 2", "2"},
        {"data bits: 9", {}, {"trace Script line \"data-bits:\": Invalid command"}, true, "CI 2",
         "0"},
        {"stop bits: 2", {}, {}, false, "CI 3", "1"},
        {"stop bits: 3", {}, {"trace Script line \"stop-bits:\": Invalid command"}, true, "CI 3",
         "0"},
        {"xon/xoff:", {}, {}, false, "CI 4", "1"},
        {"xon/xoff:\nno xon/xoff:", {}, {}, false, "CI 4", "0"},
        {"send: ab<f1>c", {}, {"text ab", "key " + f1, "text c"}, false, "", ""},
        {"send: a<f1", {}, {"text a"}, false, "", ""},
        {"display: hi<f1>", {}, {"show hi", "key " + f1 + " local"}, false, "", ""},
        {"dial: 555-12 34<13>", {}, {"dtr on", "text ATDT5551234", "key 13"}, false,
         "", ""},
        {"dtr set:", {}, {"dtr on"}, false, "", ""},
        {"hang up:", {}, {"dtr off"}, false, "", ""},
        {"ring bell:", {}, {"beep"}, false, "", ""},
        {"print screen: now", {}, {"print-screen"}, false, "", ""},
        {"echo:", {}, {"reset 176"}, false, "", ""},
        {"no echo:", {}, {"set 176"}, false, "", ""},
        {"wait for: login:", {}, {"wait \"login:\" 15"}, false, "", ""},
        {"timer: 5\nwait for: $ ", {}, {"wait \"$\" 5"}, false, "", ""},
        {"timer off:\nwait for: x y", {}, {"wait \"x y\" 30000"}, false, "", ""},
        {"timer: -1", {}, {"trace Script line \"timer:\": Invalid command"}, true, "", ""},
        // A line after an ending statement does not run; after a refused one it does.
        {"exit script:\nsend: x", {}, {}, false, "", ""},
        {"exit script: now\nsend: x", {}, {"trace Script line \"exit-script:\": Invalid command",
                                           "text x"}, false, "", ""},
        {"exit script on: bye\nsend: x", {1}, {"wait \"bye\" 15"}, false, "", ""},
        {"exit script on: bye\nsend: x", {0}, {"wait \"bye\" 15", "text x"}, false, "", ""},
        {"exit emulator:\nsend: x", {}, {"quit"}, false, "", ""},
        {"exit emulator on: bye\nsend: x", {1}, {"wait \"bye\" 15", "quit"}, false, "", ""},
        {"exit emulator on: bye\nsend: x", {0}, {"wait \"bye\" 15", "text x"}, false, "", ""},
        // Stopped while waiting: the script ends, the program stays.
        {"exit emulator on: bye\nsend: x", {-1}, {"wait \"bye\" 15"}, false, "", ""},
        {"wait for: x\nsend: y", {-1}, {"wait \"x\" 15"}, false, "", ""},
        {"skip on: x\nno skip on: y\nsend: z", {1, 0}, {"wait \"x\" 15", "wait \"y\" 15", "text z"},
         false, "", ""},
        // The keyboard is unlocked while the user types, and locked again afterwards.
        {"keyboard off:\ntype until: $", {1},
         {"set 177", "reset 176", "reset 177", "wait \"$\" 30000", "set 176", "set 177"}, false,
         "", ""},
        {"keyboard on:\ntype until: $", {1},
         {"reset 177", "reset 176", "wait \"$\" 30000", "set 176"}, false, "", ""},
        {"echo:\nkeyboard on:\ntype until: $", {-1}, {"reset 176", "reset 177", "wait \"$\" 30000"},
         false, "", ""},
        {"pause:", {}, {"trace Script line \"pause:\": Invalid command"}, true, "", ""},
        {"pause: 5", {}, {"trace Script line \"pause:\": Invalid command"}, true, "", ""},
        {"comment: anything [at] all $x", {}, {}, false, "", ""},
        {"skip: 3", {}, {}, false, "", ""},
        {"debug:\nno debug:", {}, {}, false, "", ""},
        // Not connected: nothing to ask for; the dispatcher would not answer anyway.
        {"send password: secret", {}, {"trace Script line \"send-password:\": Invalid command"},
         true, "", ""},
        // A mistyped statement, and an ordinary command the line scan takes for one.
        {"wiat for: x", {}, {"trace Script line \"wiat-for:\": Invalid command"}, true, "", ""},
        {"send user: fred", {}, {"trace Script line \"send-user:\": Invalid command"}, true, "",
         ""},
        {"send:", {}, {"trace Script line \"send:\": Invalid command"}, true, "", ""},
    };
    for (const StatementCase& c : cases) {
        set_default_session_params(session);
        set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
        set_session_param(session, CP_BAUD_RATE, 9600);
        set_session_param(session, CP_PARITY, 0);
        ScriptInterp* interp = fresh_interp();
        wait_answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(Tcl_Eval(interp, c.script), SCRIPT_OK) << c.script;
        EXPECT_EQ(interp->result == REFUSAL, c.refused) << c.script << " -> " << interp->result;
        EXPECT_EQ(calls, c.effects) << c.script;
        EXPECT_TRUE(wait_answers.empty()) << c.script << ": not every wait was made";
        if (*c.where) {
            EXPECT_EQ(param(session, std::stoi(c.where + 3)), c.value) << c.script;
        }
        interp_delete(interp);
    }
}

TEST_F(LegacyStatementsTest, FirstLineSetsUpTheLegacyStateOnce) {
    record_requests();
    ScriptInterp* interp = interp_create(session, nullptr);
    EXPECT_EQ(interp->legacy_initialised, 0);
    EXPECT_EQ(Tcl_Eval(interp, "Ring Bell:\nring bell:"), SCRIPT_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"set 176", "set 177", "beep", "beep"}));
    EXPECT_EQ(interp->legacy_wait_timeout, 15);
    EXPECT_EQ(interp->legacy_keyboard_locked, 1);
    EXPECT_EQ(interp->legacy_echo, 0);

    // The state lasts between scripts of the interpreter.
    calls.clear();
    EXPECT_EQ(Tcl_Eval(interp, "timer: 7\nkeyboard on:"), SCRIPT_OK);
    EXPECT_EQ(Tcl_Eval(interp, "wait for: x"), SCRIPT_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset 177", "wait \"x\" 7"}));
    interp_delete(interp);

    // A refused line sets up the state as well; so does a goto line.
    for (const char* script : {"no such: thing", "$a:\ngoto: b\n$b:"}) {
        calls.clear();
        interp = interp_create(session, nullptr);
        Tcl_Eval(interp, script);
        EXPECT_EQ(interp->legacy_initialised, 1) << script;
        ASSERT_GE(calls.size(), 2u) << script;
        EXPECT_EQ(calls[0], "set 176") << script;
        EXPECT_EQ(calls[1], "set 177") << script;
        interp_delete(interp);
    }
}

// A stop request while "exit emulator on:" waits for a text that never comes: the wait runs in
// the real wait loop, which sees the stop and answers -1.
TEST_F(LegacyStatementsTest, StopDuringExitEmulatorOnEndsOnlyTheScript) {
    RequestHandler real_wait = get_request_handler(SM_WAIT_FOR_STRING);
    ASSERT_NE(real_wait, nullptr);
    static RequestHandler wait_loop;
    wait_loop = real_wait;
    register_request_handler(SM_WAIT_FOR_STRING, [](const void* window, intptr_t w, intptr_t l) {
        note("wait");
        script_request_stop();
        return wait_loop(window, w, l);
    });
    register_request_handler(SM_SEND_TEXT_AS_KEYS, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
        note("text " + text_of(w, l));
        return 0;
    });
    bool quit_asked = false;
    static bool* quit_flag;
    quit_flag = &quit_asked;
    hook::sys_request_quit.override_with([] { *quit_flag = true; });

    const auto start = std::chrono::steady_clock::now();
    script_run_command("timer: 90\nexit emulator on: never\nsend: after", nullptr, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(calls, (std::vector<std::string>{"wait"})) << "the line after the wait did not run";
    EXPECT_FALSE(quit_asked);
    EXPECT_FALSE(sys_get_quit_requested());

    // The interpreter takes the next script as usual.
    calls.clear();
    EXPECT_EQ(script_run_command("send: again", nullptr, nullptr), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"text again"}));
}

// A label line, a send line and a goto line back to the label loop until a stop request.
TEST_F(LegacyStatementsTest, LegacyLoopSendsEachRoundUntilStopped) {
    static int sends;
    sends = 0;
    register_request_handler(SM_SEND_TEXT_AS_KEYS, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
        EXPECT_EQ(text_of(w, l), "x");
        if (++sends == 5)
            script_request_stop();
        return 0;
    });
    script_run_command("$top:\nsend: x\ngoto: top\nsend: never", nullptr, nullptr);
    EXPECT_EQ(sends, 5);
}

// How the script goes on after the shell command: it ran, its wait was stopped, or the shell
// could not start.
TEST_F(LegacyStatementsTest, SystemOutcomeDecidesHowTheScriptGoesOn) {
    record_requests();
    static int outcome;
    hook::run_system_command.override_with([](const char* text) {
        note(std::string("shell ") + text);
        return outcome;
    });
    const struct {
        int outcome;
        std::vector<std::string> effects;
    } cases[] = {
        {0, {"shell a  'b'", "text next"}},
        {1, {"shell a  'b'"}},
        {-1, {"shell a  'b'", "trace Script line \"system:\": Invalid command", "text next"}},
    };
    for (const auto& c : cases) {
        outcome = c.outcome;
        ScriptInterp* interp = fresh_interp();
        EXPECT_EQ(Tcl_Eval(interp, "system:\t a  'b'  \nsend: next"), SCRIPT_OK);
        EXPECT_EQ(calls, c.effects) << c.outcome;
        interp_delete(interp);
    }
    // Without a value the shell gets an empty command.
    outcome = 0;
    ScriptInterp* interp = fresh_interp();
    EXPECT_EQ(Tcl_Eval(interp, "system:"), SCRIPT_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"shell "}));
    interp_delete(interp);
}

class LegacySystemTest : public LegacyStatementsTest {
protected:
    void SetUp() override {
        LegacyStatementsTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // Every child that was left running is reaped (bounded).
        for (int i = 0; i < 2000 && child_reap_tick() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(child_reap_tick(), 0);
        remove_tree(dir);
        LegacyStatementsTest::TearDown();
    }
    bool exists(const std::string& name) {
        struct stat st {};
        return ::stat((dir + "/" + name).c_str(), &st) == 0;
    }
    std::string dir;
};

TEST_F(LegacySystemTest, SystemRunsTheShellAndWaitsWhileTheWindowRuns) {
    ScriptInterp* interp = fresh_interp();
    const std::string script = "system: cd " + dir + " && sleep 0.5 && touch MARK";
    const int events_before = bridge.events_processed;
    EXPECT_EQ(Tcl_Eval(interp, script.c_str()), SCRIPT_OK) << interp->result;
    EXPECT_TRUE(exists("MARK")) << "the statement returns only when the command ended";
    EXPECT_GT(bridge.events_processed, events_before) << "window events ran during the wait";
    EXPECT_EQ(interp->stop_requested, 0);

    // The whole text goes to the shell: its quoting and operators are the shell's.
    const std::string quoted =
        "system: cd " + dir + " && printf '%s' 'a b' > \"two words\"";
    EXPECT_EQ(Tcl_Eval(interp, quoted.c_str()), SCRIPT_OK) << interp->result;
    EXPECT_TRUE(exists("two words"));

    // A command that fails still lets the script go on.
    const std::string failing = "system: exit 3\nsystem: touch " + dir + "/AFTER";
    EXPECT_EQ(Tcl_Eval(interp, failing.c_str()), SCRIPT_OK);
    EXPECT_TRUE(exists("AFTER"));
    interp_delete(interp);
}

TEST_F(LegacySystemTest, StopRequestEndsTheWaitAndTheScript) {
    register_request_handler(SM_SEND_TEXT_AS_KEYS, [](const void*, intptr_t w, intptr_t l) -> intptr_t {
        note("text " + text_of(w, l));
        return 0;
    });
    // The stop arrives from the window's event loop while the script waits.
    int argc = 1;
    char name[] = "legacy";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTimer::singleShot(200, [] { script_request_stop(); });
    const std::string script = "system: sleep 4; touch " + dir + "/LATE\nsend: after";
    script_run_command(script.c_str(), nullptr, nullptr);
    EXPECT_FALSE(exists("LATE")) << "the wait ended before the command did";
    EXPECT_TRUE(calls.empty()) << "the script ended after the line";
    EXPECT_FALSE(sys_get_quit_requested());
    // The command was left to finish: it still creates its file, and it is reaped.
    for (int i = 0; i < 1500 && !exists("LATE"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(exists("LATE"));
}

// "nts:" names the host of a network session and connects when not connected.
TEST_F(LegacyStatementsTest, NtsConnectsToTheNamedHost) {
    LoopbackServer server;
    ASSERT_GT(server.port(), 0);
    use_telnet(server.port(), "");
    ScriptInterp* interp = fresh_interp();
    EXPECT_EQ(Tcl_Eval(interp, "nts: 127.0.0.1"), SCRIPT_OK) << interp->result;
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "127.0.0.1");
    EXPECT_TRUE(server.accept_peer());
    interp_delete(interp);

    // A serial session has no host to name.
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    interp = fresh_interp();
    EXPECT_EQ(Tcl_Eval(interp, "nts: elsewhere"), SCRIPT_OK);
    EXPECT_EQ(std::string(interp->result), REFUSAL);
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "127.0.0.1");
    interp_delete(interp);
}

// "port: data-3" makes the session serial on the third port and opens it.
TEST_F(LegacyStatementsTest, SerialPortLineConnects) {
    if (!SerialPair::unavailable_reason().empty())
        GTEST_SKIP() << SerialPair::unavailable_reason();
    SerialPair pair;
    ASSERT_TRUE(pair.start());
    set_session_string(session, CS_SERIAL_DEVICE_NAME, pair.near_name().c_str());
    ScriptInterp* interp = fresh_interp();
    EXPECT_EQ(Tcl_Eval(interp, "port: data-3"), SCRIPT_OK) << interp->result;
    EXPECT_EQ(get_session_param(session, CP_COMM_TYPE), COMM_COM);
    EXPECT_EQ(get_session_param(session, CP_PORT_NUMBER), 2);
    ASSERT_TRUE(is_session_connected(session));

    // Line settings changed while the port is open take effect on it at once. (Parity is left
    // out: a pseudo-terminal refuses it.)
    EXPECT_EQ(Tcl_Eval(interp, "baud rate: 1200\nstop bits: 2"), SCRIPT_OK);
    const std::string line = pair.stty("-a");
    EXPECT_NE(line.find("speed 1200 baud"), std::string::npos) << line;
    EXPECT_NE(line.find(" cstopb"), std::string::npos) << line;

    EXPECT_EQ(Tcl_Eval(interp, "send: hi<13>"), SCRIPT_OK);
    EXPECT_EQ(pair.far_read(3), "hi\r");
    interp_delete(interp);
}

// Statements that only act on a connected session, with the session's reads and the window's
// answers faked.
TEST_F(LegacyStatementsTest, ConnectedSessionStatements) {
    record_requests();
    static bool online;
    online = false;
    hook::is_session_connected.override_with([](Session*) { return online; });
    static std::vector<int> reads;
    hook::session_read.override_with([](Session*, char* buffer, int size, int*, int*) {
        reads.push_back(size);
        const int n = reads.size() < 3 ? size : (reads.size() == 3 ? 7 : 0);
        std::memset(buffer, 'x', static_cast<size_t>(n));
        return n;
    });
    static std::string asked;
    const auto answer = [](const void*, intptr_t, intptr_t l) -> intptr_t {
        struct Ask {
            const char* word;
            char* answer;
            int32_t size;
        };
        const auto* ask = reinterpret_cast<const Ask*>(l);
        asked += std::string(ask->word) + " " + std::to_string(ask->size) + ";";
        if (std::strcmp(ask->word, "none") == 0)
            return 0;
        std::snprintf(ask->answer, static_cast<size_t>(ask->size), "%s-answer", ask->word);
        return 1;
    };
    register_request_handler(3948, answer);
    register_request_handler(3949, answer);

    ScriptInterp* interp = fresh_interp();
    EXPECT_EQ(Tcl_Eval(interp, "clear line:\nsend username: ops"), SCRIPT_OK);
    EXPECT_TRUE(reads.empty()) << "nothing is read while not connected";
    EXPECT_EQ(std::string(interp->result), REFUSAL);
    EXPECT_EQ(asked, "");

    online = true;
    calls.clear();
    EXPECT_EQ(Tcl_Eval(interp, "clear line:\nsend username: ops\nsend password: vault"), SCRIPT_OK);
    EXPECT_EQ(reads, (std::vector<int>{300, 300, 300, 300})) << "read until nothing is pending";
    EXPECT_EQ(asked, "ops 300;vault 300;");
    EXPECT_EQ(calls, (std::vector<std::string>{"text ops-answer\r", "text vault-answer\r"}));

    // No answer from the window: refused.
    calls.clear();
    EXPECT_EQ(Tcl_Eval(interp, "send password: none"), SCRIPT_OK);
    EXPECT_EQ(std::string(interp->result), REFUSAL);
    interp_delete(interp);
}

}  // namespace
