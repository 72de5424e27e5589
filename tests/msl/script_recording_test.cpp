// Script recording on fakes: what the keyboard, paste, mouse, host-data and connection hooks
// write into the recording, what saving leaves on disk, and that the recorded lines play back
// as what was done.
#include "msl/script_recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "emulations/emulations_hooks.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "msl/msl_hooks.h"
#include "msl/script_fixture.h"
#include "msl/script_runner.h"
#include "settings/command_line.h"
#include "settings/ini_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "support/scoped_env.h"

namespace {

// Log of what the overridden hooks were called with, in call order; SetUp empties it so that no
// entry passes from one test to the next.
std::vector<std::string> typed;

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string, so comparing with empty text would not prove that the file exists.
std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recording without its header.
std::string body() {
    const std::string& text = record_text();
    const std::string header = RECORD_HEADER;
    EXPECT_EQ(text.compare(0, header.size(), header), 0) << text;
    // The length check keeps substr from throwing when the recording is shorter than the header;
    // the failed expectation above it then reports the problem.
    return text.size() < header.size() ? text : text.substr(header.size());
}

int f1() { return host_key_code("f1"); }

// Gives each test a private folder, a current session of class vt100 and an empty recording
// buffer. Tests that need another emulation class change the term mode themselves.
class ScriptRecordingTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and is copied to dir only afterwards.
        char pattern[] = "/tmp/melvoro-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        typed.clear();
        store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
        session = session_create(nullptr, 1, "", 0);
        ASSERT_NE(session, nullptr);
        set_current_session(session);
        ASSERT_EQ(record_buffer_alloc(), 1);
    }

    void TearDown() override {
        record_buffer_free();
        release_current_session();
        std::system(("rm -rf '" + dir + "'").c_str());
        ScriptTest::TearDown();
    }

    // With a null path the same hook starts a recording when none is on and stops one that is.
    // Calling start() twice without a stop between would therefore fail here. A failed ASSERT
    // leaves only this helper, not the test that called it.
    static void start() {
        ASSERT_EQ(hook::record_toggle(nullptr), 1);
        ASSERT_TRUE(is_term_mode_on(RECORD_MODE_ON));
    }

    static void type(const std::string& text) {
        // Going through unsigned char keeps bytes above 127 from turning into negative key codes.
        for (unsigned char c : text)
            hook::record_key(c);
    }

    std::string dir;
    Session* session = nullptr;
};

// Characters open a quoted send line that stays open for more, which is why several expected texts
// lack the closing quote. A named key after characters joins that line and ends it, whereas a key
// alone gets an unquoted line of its own. For the send syntax ^ and < gain a ^ before them, and
// for the parser the quote, backslash, dollar and open bracket gain a backslash.
TEST_F(ScriptRecordingTest, TypedCharactersAndKeysBecomeSendLines) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        const char* lines;
    };
    const std::vector<Case> cases = {
        {"characters then a key close the line", {'a', 'b', f1()}, "send \"ab<f1>\"\n"},
        {"a key alone", {f1()}, "send <f1>\n"},
        {"a key, then characters", {f1(), 'x'}, "send <f1>\nsend \"x"},
        {"a tab", {'\t'}, "send \"\\011"},
        {"a carriage return", {'\r'}, "send \"\\015"},
        {"the send escapes", {'^', '<', '>'}, "send \"^^^<>"},
        {"the parser's specials", {'"', '\\', '$', '[', ']', '{'}, "send \"\\\"\\\\\\$\\[]{"},
        {"a key with a modifier", {'a' | 0x400}, "send <ctrl+a>\n"},
    };
    for (const Case& c : cases) {
        start();
        for (int key : c.keys)
            hook::record_key(key);
        EXPECT_EQ(body(), c.lines) << c.what;
        // Stopping makes the next start() begin a new recording instead of ending this one.
        hook::record_toggle(nullptr);
    }
}

// Blocks are counted rather than written one by one, and the wait line precedes the next recorded
// key. Three blocks give "wait record 0 3", one gives the short "wait record", and none gives no
// line. For the 5250 and vt100 classes nothing is written.
TEST_F(ScriptRecordingTest, HostBlocksOf3270SessionsBecomeWaitLines) {
    struct Case {
        int cls;
        int blocks;
        const char* lines;
    };
    const std::vector<Case> cases = {
        {class_ibm3270, 3, "wait record 0 3\nsend \"x"},
        {class_ibm3270, 1, "wait record\nsend \"x"},
        {class_ibm3270, 0, "send \"x"},
        {class_ibm5250, 3, "send \"x"},
        {class_vt100, 2, "send \"x"},
    };
    for (const Case& c : cases) {
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        start();
        for (int i = 0; i < c.blocks; ++i)
            hook::record_host_block();
        hook::record_key('x');
        EXPECT_EQ(body(), c.lines) << c.cls << " " << c.blocks;
        hook::record_toggle(nullptr);
    }
}

TEST_F(ScriptRecordingTest, CursorPasteWaitAndCloseLines) {
    start();
    type("ab");
    // The cursor line can't continue an open send line, so the quote after ab is closed first.
    hook::record_cursor(5, 10);
    // The class is switched around the calls because the wait is recorded for 5250 but not for
    // vt100: of the two record_wait_system calls only the first leaves a line.
    store_term_mode_value(TM_EMULATION_CLASS, class_ibm5250);
    hook::record_wait_system();
    // The tab inside the pasted text is recorded as a space.
    hook::record_paste(3, 4, "x\ty", 3);
    store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    hook::record_wait_system();
    hook::record_session_close();
    EXPECT_EQ(body(), "send \"ab\"\ncursor 5 10\nwait system\npaste 3 4 \"x y\"\nsession close\n");
}

TEST_F(ScriptRecordingTest, PausedTypingIsNotRecorded) {
    start();
    type("a");
    set_term_mode(RECORD_MODE_PAUSED);
    type("secret");
    hook::record_key(f1());
    hook::record_cursor(1, 1);
    hook::record_session_close();
    reset_term_mode(RECORD_MODE_PAUSED);
    type("b");
    // The pause leaves the send line open, so the b typed after it joins the a from before.
    // Neither the key, the cursor move nor the close made during the pause may end that line.
    EXPECT_EQ(body(), "send \"ab");
    // Stopped: nothing at all.
    hook::record_toggle(nullptr);
    // The snapshot is taken after the stop, because stopping itself still closes the open line.
    const std::string stopped = record_text();
    type("c");
    hook::record_send_text("def", 3);
    EXPECT_EQ(record_text(), stopped);
}

TEST_F(ScriptRecordingTest, LongTypingIsKeptWhole) {
    start();
    std::string text;
    for (int i = 0; i < 70000; ++i)
        text += static_cast<char>('a' + i % 26);
    // All 70000 characters arrive in one call and must end up in one send line, neither cut nor
    // divided.
    hook::record_send_text(text.data(), static_cast<int>(text.size()));
    hook::record_key(f1());
    EXPECT_EQ(body(), "send \"" + text + "<f1>\"\n");
}

TEST_F(ScriptRecordingTest, PlayedBackLinesSendWhatWasTyped) {
    hook::send_text_as_keys.override_with(
        [](const char* text, int n) { typed.push_back("text " + std::string(text, n)); });
    hook::run_local_function.override_with(
        [](int code) { typed.push_back("key " + std::to_string(code)); });
    start();
    // The text mixes characters special to the parser with ones special to send, plus a real tab
    // and carriage return. Unescaped, <b> could be taken for a key name and $HOME for a variable.
    const std::string text = "ls -l \"$HOME\" [x] {y} ^a <b> \\n\t\r";
    hook::record_send_text(text.data(), static_cast<int>(text.size()));
    hook::record_key(f1());
    type("z");
    hook::record_toggle(nullptr);
    record_play();
    // The text and F1 share one recorded line, yet playback must hand them over as two calls in
    // their order. The z comes from the line that the stop closed.
    EXPECT_EQ(typed, (std::vector<std::string>{"text " + text, "key " + std::to_string(f1()),
                                               "text z"}));
}

TEST_F(ScriptRecordingTest, APastePlaysBackTheSameText) {
    hook::ibm_type_string.override_with([](int row, int col, const char* text, int n) {
        typed.push_back(std::to_string(row) + " " + std::to_string(col) + " " +
                        std::string(text, n));
    });
    std::string text;
    // The pattern has 18 characters, so the loop ends at 306 and the resize cuts back to 300,
    // partway through the pattern.
    while (text.size() < 300)
        text += "<a^b\"c$d[e]f{g}h\\i";
    text.resize(300);
    start();
    hook::record_paste(2, 7, text.data(), static_cast<int>(text.size()));
    hook::record_toggle(nullptr);
    // Turned on only after the recording has stopped, so the mode affects the playback alone.
    store_term_mode_on(TM_IBM_SESSION);
    record_play();
    // One entry means that the 300 characters arrive in a single call, at the recorded row and
    // column.
    EXPECT_EQ(typed, std::vector<std::string>{"2 7 " + text});
}

// A session with the connection the case sets up.
struct PreambleCase {
    const char* what;
    int type;
    int port;
    const char* host;
    // Empty for no setup file. The test's expected text spells out "a b.mvs", so a new case with a
    // setup file has to use that name.
    const char* setup;
    // Holds only the set lines that differ between cases; the test adds the session open part that
    // all of them share.
    const char* lines;
};

// The telnet port is written only when it differs from 23. Values with spaces or brackets are put
// in braces, an empty service name becomes {}, and rlogin gets no set lines at all.
TEST_F(ScriptRecordingTest, ConnectionPreambleBySessionType) {
    const std::vector<PreambleCase> cases = {
        {"telnet on its own port", COMM_TELNET, 23, "host.example", "",
         "set comm-type telnet\nset host-name host.example\n"},
        {"telnet elsewhere", COMM_TELNET, 2323, "10.0.0.1", "",
         "set comm-type telnet\nset telnet-port 2323\nset host-name 10.0.0.1\n"},
        {"a name to quote", COMM_TELNET, 23, "my host [set ran 1]", "a b.mvs",
         "set comm-type telnet\nset host-name {my host [set ran 1]}\n"},
        {"lat", COMM_LAT, 23, "", "", "set comm-type lat\nset service-name {}\n"},
        {"rlogin", COMM_RLOGIN, 23, "h", "", ""},
    };
    for (const PreambleCase& c : cases) {
        // All cases share one session, so every value is set again each time, even to empty, or
        // the previous case's would remain.
        set_session_param(session, CP_COMM_TYPE, c.type);
        set_session_param(session, CP_TELNET_PORT, c.port);
        set_session_string(session, CS_HOST_NAME, c.host);
        set_session_string(session, CS_TERMINAL_SETUP_FILE, c.setup);
        start();
        record_connection_preamble();
        std::string expected = std::string(c.lines) + "ok = [session open]\nif {$ok == 0} {return}\n\n";
        if (*c.setup)
            expected += "open-setup-file {a b.mvs}\n\n";
        EXPECT_EQ(body(), expected) << c.what;
        hook::record_toggle(nullptr);
    }
}

// Some stored values differ from what the script says: port number 2 is written as 3, stop bits 1
// as 2, parity 7 as "7 odd" and flow control 2 as hardware. The closing "wait system" comes with
// the 5250 session.
TEST_F(ScriptRecordingTest, SerialPreambleAndIbmWait) {
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_param(session, CP_PORT_NUMBER, 2);
    set_session_param(session, CP_BAUD_RATE, 9600);
    set_session_param(session, CP_PARITY, 7);
    set_session_param(session, CP_STOP_BITS, 1);
    set_session_param(session, CP_FLOW_CONTROL, 2);
    store_term_mode_value(TM_EMULATION_CLASS, class_ibm5250);
    store_term_mode_on(TM_IBM_SESSION);
    start();
    record_connection_preamble();
    EXPECT_EQ(body(),
              "set comm-type com\nset port-number 3\nset baud-rate 9600\nset parity 7 odd\n"
              "set stop-bits 2\nset protocol-type hardware\nok = [session open]\n"
              "if {$ok == 0} {return}\n\nwait system\n");
}

TEST_F(ScriptRecordingTest, AQuotedHostNameReplaysWithoutRunningAnything) {
    // The final backslash makes plain braces insufficient, since it would escape the closing one;
    // the brackets and dollar would be substituted if left bare.
    const char* host = "my host [set ran 1] $env(HOME) \\";
    set_session_param(session, CP_COMM_TYPE, COMM_TELNET);
    set_session_param(session, CP_TELNET_PORT, 23);
    set_session_string(session, CS_HOST_NAME, host);
    start();
    record_connection_preamble();
    hook::record_toggle(nullptr);
    const std::string text = record_text();
    const size_t at = text.find("set host-name ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // The name is cleared before the replay, so the comparison below can succeed only if the
    // recorded line sets it again.
    set_session_string(session, CS_HOST_NAME, "");
    EXPECT_EQ(eval(line), SCRIPT_OK) << line << " -> " << result();
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), host);
    // The bracketed part would have set this variable had it been evaluated as a command.
    EXPECT_EQ(global("ran"), "<unset>");
}

TEST_F(ScriptRecordingTest, SavingWritesTheWholeRecordingPrivately) {
    start();
    type("ab");
    const std::string file = dir + "/saved.msl";
    // Given a path, the hook stops the running recording and writes it there. The stop closes the
    // send line and adds an empty line, hence the two line ends in the file.
    ASSERT_EQ(hook::record_toggle(file.c_str()), 1);
    EXPECT_FALSE(is_term_mode_on(RECORD_MODE_ON));
    EXPECT_EQ(read_file_text(file), std::string(RECORD_HEADER) + "send \"ab\"\n\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_STREQ(status_get_message(), RECORD_SAVED);
    EXPECT_TRUE(bridge.messages.empty());
    // The stopped recording can be saved again, unchanged.
    const std::string again = dir + "/again.msl";
    // With no recording running, a path makes the hook save the kept text instead of starting
    // anew.
    ASSERT_EQ(hook::record_toggle(again.c_str()), 1);
    EXPECT_EQ(read_file_text(again), read_file_text(file));
}

// Reports zero items written, as fwrite does when nothing could be stored.
size_t failing_write(const void*, size_t, size_t, FILE*) { return 0; }

TEST_F(ScriptRecordingTest, AFailedSaveKeepsTheOldFileAndStopsRecording) {
    const std::string old_file = dir + "/old.msl";
    struct Case {
        const char* what;
        std::string path;
        bool failing_writes;
    };
    const std::vector<Case> cases = {
        {"a folder that does not exist", dir + "/missing/x.msl", false},
        {"a write that fails", old_file, true},
        {"a folder in place of the file", dir, false},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the save is tried, afresh for each case.
        std::ofstream(old_file) << "old text\n";
        bridge.messages.clear();
        bridge.answers.push_back(IDOK);
        start();
        type("secret");
        FileWriteFn previous = nullptr;
        if (c.failing_writes)
            previous = set_file_write_function(&failing_write);
        EXPECT_EQ(hook::record_toggle(c.path.c_str()), 0) << c.what;
        // Restored before any file is checked, so the failure touches just the one save.
        if (c.failing_writes)
            set_file_write_function(previous);
        EXPECT_EQ(bridge.messages, std::vector<std::string>{RECORD_SAVE_ERROR}) << c.what;
        EXPECT_EQ(read_file_text(old_file), "old text\n") << c.what;
        EXPECT_FALSE(is_term_mode_on(RECORD_MODE_ON)) << c.what;
        // Although the save failed, the stopped text stays in the buffer with its line closed, so
        // it could still be saved elsewhere.
        EXPECT_NE(record_text().find("send \"secret\"\n"), std::string::npos) << c.what;
    }
}

TEST_F(ScriptRecordingTest, StartStopAndTheSaveQuestion) {
    hook::update_script_recording_menu.override_with([] { typed.push_back("menu"); });
    start();
    EXPECT_STREQ(status_get_message(), RECORD_STARTED);
    EXPECT_EQ(record_text(), RECORD_HEADER);
    type("x");
    ASSERT_EQ(hook::record_toggle(nullptr), 1);
    EXPECT_STREQ(status_get_message(), RECORD_STOPPED);
    // One menu update belongs to the start and one to the stop.
    EXPECT_EQ(typed, (std::vector<std::string>{"menu", "menu"}));
    // The buffer outlives the stop, until the next start empties it.
    EXPECT_EQ(body(), "send \"x\"\n\n");

    // The answer has no extension; the file must appear with .msl added.
    bridge.save_file_answers.push_back(dir + "/asked");
    record_save_asked();
    EXPECT_EQ(read_file_text(dir + "/asked.msl"), record_text());
    record_save_asked();  // cancelled: nothing more
    // Counts both questions, the answered one and the cancelled one.
    EXPECT_EQ(bridge.count("ask_save_file Record Script|Script Files|*.msl"), 2);

    start();
    EXPECT_EQ(record_text(), RECORD_HEADER);
}

TEST_F(ScriptRecordingTest, StopRunsTheProgramOfTheCommandLine) {
    // The command line also enters the configuration folder: a private one here.
    ScopedEnv config(CONFIG_DIR_VARIABLE);
    setenv(CONFIG_DIR_VARIABLE, dir.c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The option's value is a whole command whose last word is the file that the stopped recording
    // is saved to. The string must be writable because the parser takes a plain char pointer.
    std::string line = "-on-stop-recording recorder " + dir + "/stopped.msl";
    parse_command_line(line.data());
    // Returns to the folder noted before parsing, so that later tests don't run from this test's
    // temporary one.
    ASSERT_EQ(chdir(cwd), 0);
    hook::run_pc_command.override_with([](const char* text, int wait) {
        typed.push_back(std::string(text) + " " + std::to_string(wait));
        return 0;
    });
    start();
    type("q");
    hook::record_toggle(nullptr);
    EXPECT_EQ(typed, std::vector<std::string>{"recorder " + dir + "/stopped.msl 0"});
    EXPECT_EQ(read_file_text(dir + "/stopped.msl"), record_text());
    EXPECT_STREQ(status_get_message(), RECORD_STOPPED);
}

TEST_F(ScriptRecordingTest, TheBufferComesAndGoesWithTheEmulator) {
    // Drops the fixture's buffer first, so that the one used below can only come from
    // create_emulator().
    record_buffer_free();
    // The screen sizes are set before the emulator is created.
    set_total_lines(146);
    set_line_stride(200);
    set_screen_cols(80);
    set_screen_rows(24);
    ASSERT_TRUE(create_emulator());
    start();
    type("k");
    EXPECT_EQ(body(), "send \"k");
    destroy_emulator();
    EXPECT_EQ(record_text(), "");
    hook::record_key('z');  // no buffer: nothing happens
}

}  // namespace
