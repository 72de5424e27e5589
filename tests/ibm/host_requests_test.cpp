// What host data may ask of the PC: transparent printing between a header and a trailer in a
// 3270 or 5250 display, a header at a screen position that names a host script, and the 5250 marker
// screen that asks for a PC command under the session's policy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/message_box.h"
#include "engine/emulator.h"
#include "ibm/pc_command.h"
#include "ibm_print_fixture.h"
#include "settings/child_process.h"
#include "settings/settings_hooks.h"
#include "support/melvoro_test.h"
#include "support/scoped_env.h"

namespace {

std::vector<std::string> files_run;
std::vector<std::string> commands_run;

class HostRequests : public IbmPrintTest {
protected:
    void SetUp() override {
        IbmPrintTest::SetUp();
        files_run.clear();
        commands_run.clear();
        hook::script_run_file.override_with([](const char* name, int, void*, void*) {
            files_run.emplace_back(name);
            return 1;
        });
        hook::script_run_command.override_with([](const char* text, void*, void*) {
            commands_run.emplace_back(text);
            return 1;
        });
    }

    // A display of the type that prints transparent text between "[" and "]".
    void start_transparent_display(const char* type) {
        start_printer(type);
        ibm_add_transparent_header("[");
        ibm_add_transparent_trailer("]");
    }
    // The text at row 1, column 1 of a cleared screen: a 3270 erase/write, or a 5250 clear
    // unit and write to display.
    void write_text(const std::string& text) {
        if (get_term_mode(TM_EMULATION_CLASS) == class_ibm5250)
            host("04 40 04 11 00 18 11 01 01 " + ebcdic_text(text));
        else
            record("F5 C3 11 40 40 " + ebcdic_text(text));
    }

    // The 5250 marker screen: a modified non-display field at row 1, column 2, "PCO c", the
    // marker at column 11 (or a blank) and the command line from column 13.
    void paint_marker(const std::string& command, bool marker = true) {
        host("04 40 04 11 00 18 11 01 02 1D 48 00 27 00 7F 11 01 05 " + ebcdic_text("PCO c") +
             " 11 01 0B " + (marker ? std::string("A1") : std::string("40")) + " 11 01 0D " +
             ebcdic_text(command));
    }
    // Whether the last record sent is ENTER (operation 3, AID F1).
    bool answered_enter() {
        const std::vector<std::string> sent = take_sent();
        if (sent.empty())
            return false;
        const std::string& r = sent.back();
        return r.size() >= 39 && r.substr(27, 2) == "03" && r.substr(36, 2) == "F1";
    }
    // A program "pc helper" on PATH that writes its arguments, one a line, to out.
    std::string install_helper() {
        const std::string bin = dir + "/bin";
        mkdir(bin.c_str(), 0700);
        const std::string helper = bin + "/pc helper";
        EXPECT_TRUE(spit(helper, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PC_HELPER_OUT\"\n"));
        chmod(helper.c_str(), 0700);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("PC_HELPER_OUT", out.c_str(), 1);
        return helper;
    }

    ScopedEnv path_env{"PATH"};
    ScopedEnv out_env{"PC_HELPER_OUT"};
    std::string out = "";
};

TEST_F(HostRequests, TransparentTextGoesToThePrinterAsHexPairs) {
    struct Case {
        const char* name;
        std::string host_text;
        std::string printed;
        std::string shown;
    };
    const Case cases[] = {
        {"pairs between header and trailer", "[4142]", "AB", ""},
        {"text around it stays on the screen", "X[4A]Y", "J", "XY"},
        {"a blank between the digits is an error", "[41 42]", "A",
         "  *** TRANSPARENT ERROR *** 42]"},
    };
    for (const char* type : {"3270-Display", "5250-Display"}) {
        for (const Case& c : cases) {
            start_transparent_display(type);
            write_text(c.host_text);
            EXPECT_EQ(row(1), c.shown) << type << ": " << c.name;
            EXPECT_EQ(to_hex(printed()), to_hex(c.printed)) << type << ": " << c.name;
        }
    }
}

TEST_F(HostRequests, PositionedHeaderRunsOnlyAPlainScriptNameWhenAllowed) {
    struct Case {
        bool allowed;
        const char* text;
        std::vector<std::string> run;
    };
    const Case cases[] = {
        {false, "RUN:hello.msl", {}},
        {true, "RUN:hello.msl", {"hello.msl"}},
        {true, "RUN:../x.msl", {}},
        {true, "RUN:/tmp/x.msl", {}},
        {true, "NOT:hello.msl", {}},
    };
    for (const char* type : {"3270-Display", "5250-Display"}) {
        for (const Case& c : cases) {
            files_run.clear();
            start_printer(type);
            set_setup_value(SK_ALLOW_HOST_SCRIPTS, c.allowed ? 1 : 0);
            ibm_add_transparent_header_at(1, 1, "RUN:");
            write_text(c.text);
            EXPECT_EQ(files_run, c.run) << type << ": " << c.allowed << " " << c.text;
        }
    }
}

TEST_F(HostRequests, StrpccmdRunsTheProgramWithItsGroupedWordsWhenThePolicyAllows) {
    out = dir + "/argv.txt";
    install_helper();
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    paint_marker("{pc helper} \"c d\" e");
    EXPECT_EQ(slurp(out), "c d\ne\n");
    EXPECT_TRUE(answered_enter());

    struct Case {
        const char* name;
        int policy;
        int answer;  // the box's answer, 0 when no box is expected
    };
    const Case refused[] = {
        {"never", PC_COMMAND_NEVER, 0},
        {"ask, No", PC_COMMAND_ASK, IDNO},
    };
    for (const Case& c : refused) {
        std::remove(out.c_str());
        store_term_mode_value(TM_PC_COMMAND_POLICY, c.policy);
        if (c.answer)
            bridge.answers.push_back(c.answer);
        paint_marker("{pc helper} x");
        EXPECT_EQ(slurp(out), "") << c.name;
        EXPECT_TRUE(answered_enter()) << c.name;
    }
    bool asked = false;
    for (const std::string& call : bridge.calls)
        asked = asked || call.find("{pc helper} x|STRPCCMD") != std::string::npos;
    EXPECT_TRUE(asked) << "the box shows the whole line under its caption";

    // Ask and Yes runs it.
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_ASK);
    bridge.answers.push_back(IDYES);
    paint_marker("{pc helper} yes");
    EXPECT_EQ(slurp(out), "yes\n");

    // Without the marker at column 11 nothing runs, the host still gets ENTER.
    std::remove(out.c_str());
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    paint_marker("{pc helper} z", false);
    EXPECT_EQ(slurp(out), "");
    EXPECT_TRUE(answered_enter());
}

TEST_F(HostRequests, StrpccmdScriptFormsReachTheScriptRunner) {
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    paint_marker("#logon.msl");
    paint_marker("$send \"hi\"");
    EXPECT_EQ(files_run, std::vector<std::string>{"logon.msl"});
    EXPECT_EQ(commands_run, std::vector<std::string>{"send \"hi\""});
}

TEST_F(HostRequests, NoWaitCommandsAreReapedAndAMissingProgramEndsWith127) {
    out = dir + "/argv.txt";
    install_helper();
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    // "a" first: the session does not wait.
    paint_marker("a {pc helper} later");
    for (int i = 0; i < 1000 && child_reap_tick() > 0; ++i)
        usleep(10000);
    EXPECT_EQ(child_reap_tick(), 0);
    EXPECT_EQ(slurp(out), "later\n");
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child is left, not even a zombie";
    EXPECT_EQ(errno, ECHILD);

    const char* missing[] = {"no-such-program-melvoro", nullptr};
    int error = 0;
    EXPECT_EQ(child_start(missing, &error), -1);
    EXPECT_EQ(error, ENOENT) << "the child's exec failure reaches the starter";
    EXPECT_EQ(run_pc_command("no-such-program-melvoro", 1), CHILD_START_FAILED_STATUS);
    EXPECT_EQ(run_pc_command("no-such-program-melvoro", 0), CHILD_START_FAILED_STATUS);
    EXPECT_EQ(run_pc_command("   ", 1), PC_COMMAND_NOT_RUN);
    EXPECT_EQ(run_pc_command("sh -c \"exit 3\"", 1), 3);
}

class PcCommandPolicy : public MelvoroTest {};

TEST_F(PcCommandPolicy, ANewSetupAsksBeforeAHostRunsAnything) {
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    reset_setup_to_defaults();
    EXPECT_EQ(get_term_mode(TM_PC_COMMAND_POLICY), PC_COMMAND_ASK);
}

TEST(PcCommandWords, BracesAndQuotesGroupWordsAndTheCountIsBounded) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"{pc helper} \"c d\" e", {"pc helper", "c d", "e"}},
        {"  a   b  ", {"a", "b"}},
        {"{unclosed brace", {"unclosed brace"}},
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        char* words[CHILD_ARGS_MAX];
        const int n = split_pc_command(line.data(), words, CHILD_ARGS_MAX);
        EXPECT_EQ(std::vector<std::string>(words, words + n), c.words) << c.line;
    }
    std::string many;
    for (int i = 0; i < 80; ++i)
        many += "w ";
    char* words[CHILD_ARGS_MAX];
    EXPECT_EQ(split_pc_command(many.data(), words, CHILD_ARGS_MAX), CHILD_ARGS_MAX);
}

}  // namespace
