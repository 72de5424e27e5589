// A 5250 printer and a 5250 display against the scripted TN5250E host on 127.0.0.1
// (data/tn5250_peer.py, driven line by line): the printer answers the host's invites, starts its
// jobs and prints the host's print controls into a file compared with bytes written by hand;
// the display runs the PC command that the host's marker screen names, under the session's
// policy, and answers the host with ENTER every time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "settings/message_box.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "ibm/ibm_printer.h"
#include "ibm/pc_command.h"
#include "settings/child_process.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "transfer/print_jobs.h"
#include "setting_numbers.h"

namespace {

constexpr int type_5250_printer = 21;

// Terminal modes of the printer settings.
constexpr int mode_use_form_feed = 61;
constexpr int mode_print_device = 113;
constexpr int print_device_file = 3;
constexpr int mode_conversion = 115;
constexpr int mode_host_cols = 273;
constexpr int mode_printer_rows = 274;
constexpr int mode_host_rows = 275;
constexpr int mode_orientation = 278;

std::vector<std::string> host_files_run;
std::vector<std::string> host_commands_run;

// Hex digits without blanks.
std::string packed(const std::string& digits) {
    std::string out;
    for (char c : digits)
        if (c != ' ')
            out.push_back(c);
    return out;
}

// A host record: the 10-byte header with its flags and operation code, then the body (hex).
std::string host_record(const std::string& body, int op, int flags = 0) {
    const std::string b = packed(body);
    char head[32];
    std::snprintf(head, sizeof head, "%04X12A0000004%02X00%02X",
                  static_cast<unsigned>(b.size() / 2 + 10), static_cast<unsigned>(flags),
                  static_cast<unsigned>(op));
    return head + b;
}

class Tn5250Host : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        host_files_run.clear();
        host_commands_run.clear();
        hook::script_run_file.override_with([](const char* name, int, void*, void*) {
            host_files_run.emplace_back(name);
            return 1;
        });
        hook::script_run_command.override_with([](const char* text, void*, void*) {
            host_commands_run.emplace_back(text);
            return 1;
        });
    }
    void TearDown() override {
        session_disconnect(session);
        peer.stop();
        printer_close_job();
        SessionTest::TearDown();
        remove_tree(dir);
    }

    // Connects a session of the type to the scripted host, which expects the terminal type, and
    // waits until the host's start-up response named the device.
    void connect(int type, const char* expected_type) {
        set_setup_value(SK_EMULATION_TYPE, type);
        set_term_mode_value(TM_EMULATION_CLASS, class_ibm5250);
        set_term_mode_value(TM_EMULATION_TYPE, type);
        if (type == type_5250_printer)
            set_term_mode(TM_IBM_PRINTER_SESSION);
        set_setup_value(setup_terminal_id, 1);
        store_term_mode_value(mode_terminal_id_5250, 1);
        ASSERT_TRUE(is_term_mode_on(TM_IBM_SESSION));
        const std::string script = std::string(MELVORO_TEST_DATA_DIR) + "/tn5250_peer.py";
        ASSERT_TRUE(peer.start({"python3", script, expected_type, "MYDEV", dir + "/dump.txt",
                                "--commands"},
                               {"PEER_SECONDS=120"}))
            << missing_program_message("python3");
        ASSERT_TRUE(peer.wait_for_output("\n", 10000)) << peer.output();
        const std::string out = peer.output();
        ASSERT_EQ(out.rfind("PORT ", 0), 0u) << out;
        use_telnet(std::stoi(out.substr(5)));
        set_session_param(session, CP_COMM_TYPE, COMM_TN5250);
        set_session_string(session, CS_DEVICE_NAME, "MYDEV");
        ASSERT_EQ(session_connect(session, 0), 1);
        ASSERT_TRUE(tick_until(
            [&] {
                return std::string(session_get_device_name(session)) == "QPADEV01";
            },
            5000))
            << peer.output();
    }

    // Sends a record (hex, header included).
    void send(const std::string& record) {
        ASSERT_TRUE(peer.write_input("SEND " + record + "\n"));
    }
    // The terminal's next n records, in hex without blanks (fewer when the wait ran out).
    std::vector<std::string> next_records(int n = 1) {
        expected_ += n;
        const std::string done = "WAITED " + std::to_string(expected_) + "\n";
        EXPECT_TRUE(peer.write_input("WAIT " + std::to_string(expected_) + "\n"));
        tick_until([&] { return peer.output().find(done, parsed_) != std::string::npos; }, 5000);
        const std::string& out = peer.output();
        const size_t end = out.find(done, parsed_);
        std::vector<std::string> records;
        size_t at = parsed_;
        while (end != std::string::npos && at < end) {
            const size_t eol = out.find('\n', at);
            const std::string line = out.substr(at, eol - at);
            if (line.rfind("RECORD ", 0) == 0)
                records.push_back(line.substr(7));
            at = eol + 1;
        }
        if (end != std::string::npos)
            parsed_ = end + done.size();
        return records;
    }

    static std::string from_pc(const std::string& text) {
        std::string out;
        const Convert* cv = convert_object();
        char pair[4];
        for (unsigned char c : text) {
            std::snprintf(pair, sizeof pair, "%02X", cv ? pc_byte_to_ebcdic(cv, c) & 0xFF : c);
            out += pair;
        }
        return out;
    }

    PeerProcess peer;
    std::string dir;

private:
    int expected_ = 0;
    size_t parsed_ = 0;
};

constexpr const char* INVITE_ANSWER = "000A12A0010204000001";

class Tn5250PrinterPeer : public Tn5250Host {
protected:
    void SetUp() override {
        Tn5250Host::SetUp();
        print_file = dir + "/out.prn";
        connect(type_5250_printer, "IBM-3812-1");
        set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
        store_term_mode_value(mode_print_device, print_device_file);
        store_term_mode_value(mode_conversion, 0);
        store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
        store_term_mode_value(mode_use_form_feed, 0);
        store_term_mode_value(mode_host_cols, 0);
        store_term_mode_value(mode_host_rows, 0);
    }

    // An invite with the flags; answers whether the terminal answered it as a printer does.
    bool invite(int flags) {
        send(host_record("", 1, flags));
        return next_records() == std::vector<std::string>{INVITE_ANSWER};
    }
    // Print data: the terminal has read it once an invite without job flags is answered.
    void print(const std::string& body) {
        send(host_record(body, 2));
        EXPECT_TRUE(invite(0));
    }
    // What the job printed, once it has ended.
    std::string printed() {
        ibm_printer_end_job();
        printer_close_job();
        return slurp(print_file);
    }

    std::string print_file;
};

TEST_F(Tn5250PrinterPeer, InvitesStartJobsAndTheHostsPrintControlsPrintAsWrittenByHand) {
    struct Case {
        const char* name;
        bool form_feed;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"CR LF, CR, LF and backspace", false, "C1 06 C2 0D C3 25 C4 C5 C6 16 C7",
         "A\r\nB\rC\nDEF\r   G"},
        {"form feed with Use-Form-Feed, and one at the job's end", true, "C1 0C C2", "A\fB\f"},
        {"form feed without it: line feeds to the page end", false, "2B C2 02 04 C1 0C C2",
         "A\r\n\n\n\nB"},
    };
    for (const Case& c : cases) {
        store_term_mode_value(mode_use_form_feed, c.form_feed ? 1 : 0);
        store_term_mode_value(mode_printer_rows, 4);
        ASSERT_TRUE(invite(0x10)) << c.name;
        EXPECT_TRUE(ibm_printer_is_active()) << c.name;
        print(c.body);
        EXPECT_EQ(printed(), c.expected) << c.name;
    }
}

TEST_F(Tn5250PrinterPeer, FlagsEighteenStartAJobOnlyTheFirstTime) {
    ASSERT_TRUE(invite(0x18));
    EXPECT_TRUE(ibm_printer_is_active());
    print("C1 C2");
    EXPECT_EQ(printed(), "AB");
    ASSERT_TRUE(invite(0x18));
    EXPECT_FALSE(ibm_printer_is_active());
    ASSERT_TRUE(invite(0));
    EXPECT_FALSE(ibm_printer_is_active()) << "no job flags, no job";
}

TEST_F(Tn5250PrinterPeer, PageOrientationFollowsTheSettingAndTheHost) {
    // Setting 3 "Host", 4 "Auto", 0 portrait; the host's orientation value; width, depth.
    struct Case {
        int setting;
        const char* orientation;
        const char* size;
        bool landscape;
    };
    const char* wide = "2B D2 06 40 3D E0 2F A8";
    const char* tall = "2B D2 06 40 2F A8 3D E0";
    const Case cases[] = {
        {4, "00 00", wide, true},   {4, "00 00", tall, false}, {3, "00 00", wide, false},
        {3, "2D 00", tall, false},  {3, "FF FE", tall, true},  {3, "FF FF", wide, true},
        {3, "FF FF", tall, false},  {0, "FF FE", wide, false}, {3, "87 00", tall, false},
    };
    ASSERT_TRUE(invite(0x10));
    for (const Case& c : cases) {
        store_term_mode_value(mode_orientation, c.setting);
        print(std::string(c.size) + " 2B D3 06 F6 00 00 " + c.orientation);
        EXPECT_EQ(ibm_5250_printer_use_landscape(), c.landscape)
            << c.setting << " " << c.orientation << " " << c.size;
    }
}

class Tn5250PcCommandPeer : public Tn5250Host {
protected:
    void SetUp() override {
        Tn5250Host::SetUp();
        connect(type_5250_display, "IBM-3179-2");
        out = dir + "/argv.txt";
        const std::string bin = dir + "/bin";
        mkdir(bin.c_str(), 0700);
        const std::string helper = bin + "/pc helper";
        ASSERT_TRUE(spit(helper, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PC_HELPER_OUT\"\n"));
        chmod(helper.c_str(), 0700);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("PC_HELPER_OUT", out.c_str(), 1);
    }

    // The host paints the marker screen: a modified non-display field at row 1, column 2,
    // "PCO c", the marker at column 11 (or a blank) and the command line from column 13.
    // Answers whether the terminal then answered with ENTER (operation 3, AID F1).
    bool marker_answered(const std::string& command, bool marker = true) {
        send(host_record("04 40 04 11 00 18 11 01 02 1D 48 00 27 00 7F 11 01 05 " +
                             from_pc("PCO c") + " 11 01 0B " + (marker ? "A1" : "40") +
                             " 11 01 0D " + from_pc(command),
                         3));
        const std::vector<std::string> got = next_records();
        return got.size() == 1 && got[0].size() >= 26 && got[0].substr(18, 2) == "03" &&
               got[0].substr(24, 2) == "F1";
    }

    ScopedEnv path_env{"PATH"};
    ScopedEnv out_env{"PC_HELPER_OUT"};
    std::string out;
};

TEST_F(Tn5250PcCommandPeer, TheMarkerScreenRunsTheCommandAsThePolicyAllows) {
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    EXPECT_TRUE(marker_answered("{pc helper} \"c d\" e"));
    EXPECT_EQ(slurp(out), "c d\ne\n") << "the braced program with its grouped words";

    struct Case {
        const char* name;
        int policy;
        int answer;  // the box's answer, 0 when no box is expected
        const char* ran;
    };
    const Case cases[] = {
        {"never", PC_COMMAND_NEVER, 0, ""},
        {"ask, No", PC_COMMAND_ASK, IDNO, ""},
        {"ask, Yes", PC_COMMAND_ASK, IDYES, "x\n"},
    };
    for (const Case& c : cases) {
        std::remove(out.c_str());
        bridge.calls.clear();
        store_term_mode_value(TM_PC_COMMAND_POLICY, c.policy);
        if (c.answer)
            bridge.answers.push_back(c.answer);
        EXPECT_TRUE(marker_answered("{pc helper} x")) << c.name;
        EXPECT_EQ(slurp(out), c.ran) << c.name;
        bool asked = false;
        for (const std::string& call : bridge.calls)
            asked = asked || call.find("{pc helper} x|STRPCCMD") != std::string::npos;
        EXPECT_EQ(asked, c.answer != 0) << c.name << ": the box shows the line under its caption";
    }

    // Without the marker at column 11 nothing runs; the host still gets ENTER.
    std::remove(out.c_str());
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    EXPECT_TRUE(marker_answered("{pc helper} z", false));
    EXPECT_EQ(slurp(out), "");
}

TEST_F(Tn5250PcCommandPeer, ScriptFormsReachTheRunnerAndNoWaitChildrenAreReaped) {
    store_term_mode_value(TM_PC_COMMAND_POLICY, PC_COMMAND_RUN);
    EXPECT_TRUE(marker_answered("#logon.msl"));
    EXPECT_TRUE(marker_answered("$send \"hi\""));
    EXPECT_EQ(host_files_run, std::vector<std::string>{"logon.msl"});
    EXPECT_EQ(host_commands_run, std::vector<std::string>{"send \"hi\""});

    // "a" first: the session does not wait; the idle tick reaps the child.
    EXPECT_TRUE(marker_answered("a {pc helper} later"));
    EXPECT_TRUE(marker_answered("a no-such-program-melvoro"));
    EXPECT_TRUE(tick_until([] { return child_reap_tick() == 0; }, 5000));
    EXPECT_EQ(slurp(out), "later\n");
    // A waited program that cannot start still lets the host have its ENTER.
    EXPECT_TRUE(marker_answered("no-such-program-melvoro"));

    session_disconnect(session);
    peer.stop();
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child is left, not even a zombie";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
