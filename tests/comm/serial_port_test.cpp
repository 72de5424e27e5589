// The serial line of a com session over a socat pair of pseudo-terminals linked in /dev: bytes
// both ways, the line settings as the device keeps them, the settings given back at close, the
// ways an open fails, a line that goes away, and the listing of the machine's serial devices.
#include "comm/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "closed_sessions.h"
#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "settings/file_utils.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "engine/engine_hooks.h"
#include "support/serial_pair.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

namespace {

// File-scope because the hook takes a plain function, which has no way to reach the fixture. A
// later message replaces an earlier one, and a null text is kept as an empty string.
std::string status_note;
void keep_status_note(const char* text) { status_note = text ? text : ""; }

// The words of `stty -a` output, for looking up single flags.
bool has_word(const std::string& text, const std::string& word) {
    // A hit counts only when it stands alone between separators. With the word "parodd", the text
    // "-parodd" has a hit at the "p", but the character before it is "-", so a cleared flag does
    // not read as a set one.
    size_t at = 0;
    while ((at = text.find(word, at)) != std::string::npos) {
        const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
        const size_t end = at + word.size();
        // The semicolon is accepted as an end because stty closes its "name value" items with one.
        const bool ends = end == text.size() || text[end] == ' ' || text[end] == '\n' ||
                          text[end] == ';';
        if (starts && ends)
            return true;
        // The search goes on after a rejected hit, since the same letters may stand alone further
        // along in the text.
        at = end;
    }
    return false;
}

// Gives each test a com session at 9600, 8 data bits, no parity, one stop bit and no flow control.
// A test that needs a real line starts the pair as well; the device name is all that ties the
// session to it.
class SerialTest : public SessionTest {
protected:
    void SetUp() override {
        // The base part runs first because the parameters below are set on its session.
        SessionTest::SetUp();
        // The counter and the note live outside the fixture, so without these resets a test would
        // start with what the previous one left there.
        sessions_closed = 0;
        status_note.clear();
        hook::sys_on_session_closed.override_with(&count_session_closed);
        hook::status_set_message.override_with(&keep_status_note);
        set_session_param(session, CP_COMM_TYPE, COMM_COM);
        set_session_param(session, CP_BAUD_RATE, 9600);
        set_session_param(session, CP_PARITY, 0);
        set_session_param(session, CP_STOP_BITS, 0);
        set_session_param(session, CP_FLOW_CONTROL, 0);
        // The stored port number is an index from zero: 0 is shown as "COM Port 1" in the error
        // messages.
        set_session_param(session, CP_PORT_NUMBER, 0);
    }

    // Starts the pair and names its near end as the session's device; false to skip.
    bool use_pair() {
        if (!SerialPair::unavailable_reason().empty())
            return false;
        if (!pair.start())
            return false;
        // This only stores the name. The line is opened later by session_connect, so a test may
        // still change speed, parity or flow before that.
        set_session_string(session, CS_SERIAL_DEVICE_NAME, pair.near_name().c_str());
        return true;
    }

    // The pseudo-terminal the pair's link in /dev leads to.
    std::string line_path() const {
        // readlink writes no terminating zero. The zeroed array and the one byte held back supply
        // it, and a failed call gives an empty string.
        char target[256] = {};
        return readlink(pair.near_path().c_str(), target, sizeof target - 1) > 0 ? target : "";
    }

    // Picks the serial open errors out of the messages the bridge collected, in the order they
    // came. rfind with position 0 can match only at the start, so a message that merely contains
    // the phrase is left out.
    std::vector<std::string> error_messages() const {
        std::vector<std::string> out;
        for (const std::string& m : bridge.messages)
            if (m.rfind("Can not Open COM Port", 0) == 0)
                out.push_back(m);
        return out;
    }

    SerialPair pair;
};

// Sends data through the open line in both directions, then closes it from this side.
TEST_F(SerialTest, ComSessionExchangesBytesBothWays) {
    SKIP_WITHOUT_PAIR();
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(is_session_connected(session));

    // The CR LF puts "world" on the second row. Waiting for that row is enough, because "hello"
    // was sent ahead of it.
    ASSERT_TRUE(pair.far_write("hello\r\nworld"));
    ASSERT_TRUE(tick_until([&] { return row(2) == "world"; })) << screen();
    EXPECT_EQ(row(1), "hello");

    // Bytes that termios would change on a cooked line pass unchanged.
    const std::string typed = "ls\r\n\x11\x13\xff";
    // Seven bytes go out: two letters, CR, LF, the XON and XOFF characters, and 0xff. The return
    // value must be the full count, and the far end must read the same seven.
    EXPECT_EQ(session_write(session, reinterpret_cast<const uint8_t*>(typed.data()),
                            static_cast<int>(typed.size()), 0),
              static_cast<int>(typed.size()));
    EXPECT_EQ(pair.far_read(typed.size()), typed);

    session_disconnect(session);
    EXPECT_FALSE(is_session_connected(session));
    // A disconnect asked for by the program does not count as a lost connection. Compare
    // LineThatGoesAwayIsOneLostConnection, where the same counter must reach 1.
    EXPECT_EQ(sessions_closed, 0);
}

// Opens the line once per table row and compares both what the device reports and what was asked
// of it.
TEST_F(SerialTest, LineSettingsAreWhatTheDeviceKeeps) {
    SKIP_WITHOUT_PAIR();
    struct Case {
        int speed;
        int parity;  // the connection's parity parameter
        int stop_bits_parameter;
        // 1 asks for XON/XOFF and 2 for RTS/CTS. The row with 7 shows that an unknown value means
        // no flow control.
        int flow;
        // The emulation class can change what the flow value does: with 1, class_dg gets ixon
        // without ixoff and class_hp gets neither, and with 2, class_tandem gets no crtscts.
        int cls;
        const char* speed_text;
        // Mark and space parity are made from parenb and cmspar together, with parodd added for
        // mark. Parity parameter 9, 7 bits with mark, therefore has cs7, parenb, parodd and cmspar
        // all true, while 8, with space, leaves parodd false.
        bool cs7, parenb, parodd, cmspar, cstopb, ixon, ixoff, crtscts;
    } cases[] = {
        {9600, 0, 0, 0, class_vt220_7bit, "9600", false, false, false, false, false, false, false, false},
        {19200, 1, 1, 0, class_vt220_7bit, "19200", false, true, false, false, true, false, false, false},
        {38400, 2, 0, 0, class_vt220_7bit, "38400", false, true, true, false, false, false, false, false},
        {57600, 3, 0, 0, class_vt220_7bit, "57600", false, true, false, true, false, false, false, false},
        {115200, 4, 0, 0, class_vt220_7bit, "115200", false, true, true, true, false, false, false, false},
        {2400, 5, 0, 1, class_vt220_7bit, "2400", true, false, false, false, false, true, true, false},
        {4800, 6, 1, 2, class_vt220_7bit, "4800", true, true, false, false, true, false, false, true},
        {1200, 7, 0, 1, class_dg, "1200", true, true, true, false, false, true, false, false},
        {300, 8, 0, 2, class_tandem, "300", true, true, false, true, false, false, false, false},
        {230400, 9, 0, 1, class_hp, "230400", true, true, true, true, false, false, false, false},
        {9600, 12, 0, 7, class_vt220_7bit, "9600", false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("parity parameter " + std::to_string(c.parity) + " at " + c.speed_text);
        set_session_param(session, CP_BAUD_RATE, c.speed);
        set_session_param(session, CP_PARITY, c.parity);
        set_session_param(session, CP_STOP_BITS, c.stop_bits_parameter);
        set_session_param(session, CP_FLOW_CONTROL, c.flow);
        // The class has to be stored before the connect, because the flow flags expected below
        // depend on it at open.
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        ASSERT_EQ(session_connect(session, 0), 1);
        // Read while the session is connected, since closing gives the device back its earlier
        // settings.
        const std::string a = pair.stty("-a");
        EXPECT_NE(a.find(std::string("speed ") + c.speed_text + " baud"), std::string::npos) << a;
        // stty writes a cleared flag with a leading "-". Looking for one exact form or the other
        // means a flag absent from the output fails too, whichever state was expected.
        auto flag = [&](const char* name, bool expected) {
            EXPECT_TRUE(has_word(a, expected ? name : std::string("-") + name)) << name << "\n" << a;
        };
        // A pseudo-terminal keeps these; it keeps 8 data bits and no parity enable whatever is
        // asked, so those are looked at in what was asked of it.
        flag("parodd", c.parodd);
        flag("cmspar", c.cmspar);
        flag("cstopb", c.cstopb);
        flag("ixon", c.ixon);
        flag("ixoff", c.ixoff);
        flag("crtscts", c.crtscts);
        flag("parmrk", false);
        // This refers to the settings held by the open port, so the checks through it come before
        // the disconnect.
        const termios& asked = session->serial_port->requested;
        // CSIZE covers several bits that form one value, so the masked field is compared whole
        // rather than tested for being nonzero.
        EXPECT_EQ((asked.c_cflag & CSIZE) == CS7, c.cs7);
        EXPECT_EQ((asked.c_cflag & CSIZE) == CS8, !c.cs7);
        EXPECT_EQ((asked.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ(asked.c_iflag & PARMRK, 0u);
        session_disconnect(session);
    }
}

TEST_F(SerialTest, SevenDataBitsOpenWithAStatusNote) {
    SKIP_WITHOUT_PAIR();
    set_session_param(session, CP_PARITY, 5);  // 7 data bits, no parity
    ASSERT_EQ(session_connect(session, 0), 1);
    // The pseudo-terminal stays at 8 data bits although 7 were asked for. That difference is
    // reported in the status line and does not fail the open.
    EXPECT_NE(status_note.find("data bits"), std::string::npos) << status_note;
    // Parameter 5 asks for no parity, so no parity request was dropped and the note must not
    // mention one.
    EXPECT_EQ(status_note.find("parity"), std::string::npos) << status_note;
    EXPECT_TRUE(error_messages().empty());
}

TEST_F(SerialTest, CloseGivesTheDeviceBackItsSettings) {
    SKIP_WITHOUT_PAIR();
    // The -g form is a single string holding the whole state, so one comparison covers all the
    // settings.
    const std::string before = pair.stty("-g");
    set_session_param(session, CP_BAUD_RATE, 38400);
    set_session_param(session, CP_PARITY, 2);
    set_session_param(session, CP_STOP_BITS, 1);
    set_session_param(session, CP_FLOW_CONTROL, 2);
    ASSERT_EQ(session_connect(session, 0), 1);
    // Without this check the last comparison could pass on a line that the open had never changed.
    ASSERT_NE(pair.stty("-g"), before);
    session_disconnect(session);
    EXPECT_EQ(pair.stty("-g"), before);
}

TEST_F(SerialTest, ChangedSettingsApplyToTheConnectedLine) {
    SKIP_WITHOUT_PAIR();
    ASSERT_EQ(session_connect(session, 0), 1);
    // Drops any note from the open, so the checks further down see only what the reconfigure
    // wrote.
    status_note.clear();
    // What the Connect dialog stores for 19200, 7 bits even parity, 2 stop bits, hardware flow.
    set_session_param(session, CP_BAUD_RATE, 19200);
    // 6 is 7 data bits with even parity. The pseudo-terminal keeps neither, which is why the note
    // must name both.
    set_session_param(session, CP_PARITY, 6);
    set_session_param(session, CP_STOP_BITS, 1);
    set_session_param(session, CP_FLOW_CONTROL, 2);
    EXPECT_EQ(session_reconfigure_serial(session), 1);
    const std::string a = pair.stty("-a");
    EXPECT_NE(a.find("speed 19200 baud"), std::string::npos) << a;
    EXPECT_TRUE(has_word(a, "cstopb")) << a;
    EXPECT_TRUE(has_word(a, "crtscts")) << a;
    EXPECT_NE(status_note.find("data bits"), std::string::npos) << status_note;
    EXPECT_NE(status_note.find("parity"), std::string::npos) << status_note;
    EXPECT_TRUE(is_session_connected(session));

    // A speed the system has no constant for: the line and the connection keep the one it has.
    set_session_param(session, CP_BAUD_RATE, 7200);
    EXPECT_EQ(session_reconfigure_serial(session), 0);
    EXPECT_NE(pair.stty("-a").find("speed 19200 baud"), std::string::npos);
    // The refused 7200 is also taken out of the stored parameters, so they go on showing the speed
    // the line really runs at.
    EXPECT_EQ(get_session_param(session, CP_BAUD_RATE), 19200);
    EXPECT_TRUE(is_session_connected(session));
}

// Each refusal names the device as the user gave it, and where that name leads when it leads
// elsewhere, with the reason in words.
TEST_F(SerialTest, OpenFailuresShowTheSerialErrorAndStayDisconnected) {
    SKIP_WITHOUT_PAIR();
    const std::string kUnderDev =
        "the name must be that of a device under /dev, such as ttyS0, or an absolute path to a "
        "character device under /dev, such as /dev/ttyUSB0 or /dev/serial/by-id/...";
    const std::string kNotUnderDev = "not a device under /dev";
    const std::string dir = make_temp_dir();
    const std::string regular_link = dir + "/to-regular";
    // Taken before the first attempt and compared after each one, to show that a refused open
    // leaves the line as it was.
    const std::string before = pair.stty("-g");
    // The process id keeps the names of parallel runs apart, because /dev is shared by the whole
    // machine.
    const std::string regular = "mvregular" + std::to_string(getpid());
    {
        std::ofstream("/dev/" + regular) << "not a terminal";
    }
    // A file outside /dev, named by its path and by a link in /dev.
    const std::string outside = dir + "/outside";
    {
        std::ofstream(outside) << "not a device";
    }
    char real[PATH_MAX] = {};
    // The messages give the resolved path. The temporary folder may itself be reached through a
    // link, so the expected text is built from the resolved form too.
    ASSERT_NE(::realpath(outside.c_str(), real), nullptr);
    const std::string outside_real = real;
    const std::string out_link = "mvout" + std::to_string(getpid());
    ::unlink(("/dev/" + out_link).c_str());
    ASSERT_EQ(::symlink(outside.c_str(), ("/dev/" + out_link).c_str()), 0);
    char target[256] = {};
    ASSERT_GT(readlink(pair.near_path().c_str(), target, sizeof target - 1), 0);
    // Cutting the five characters of "/dev/" turns "/dev/pts/3" into "pts/3". That leads to a real
    // terminal but is neither a bare name nor an absolute path, so it must be refused.
    const std::string pts_name = std::string(target).substr(5);  // "pts/N", a real terminal
    const std::string near = "\"" + pair.near_name() + "\" -> " + target;
    struct Case {
        std::string name;
        int speed;
        int flags;
        std::string message;  // empty: no message
    } cases[] = {
        {"ttyMVnone", 9600, 0,
         "Can not Open COM Port 1 (Device \"ttyMVnone\" -> /dev/ttyMVnone): no such device"},
        {"ttyMVnone", 9600, SERIAL_OPEN_QUIET, ""},
        {"../dev/" + pair.near_name(), 9600, 0,
         "Can not Open COM Port 1 (Device \"../dev/" + pair.near_name() + "\"): " + kUnderDev},
        {"/tmp/ttyA", 9600, 0, "Can not Open COM Port 1 (Device \"/tmp/ttyA\"): " + kUnderDev},
        {pts_name, 9600, 0, "Can not Open COM Port 1 (Device \"" + pts_name + "\"): " + kUnderDev},
        {regular, 9600, 0,
         "Can not Open COM Port 1 (Device \"" + regular + "\" -> /dev/" + regular +
             "): not a terminal device"},
        {"/dev/" + regular, 9600, 0,
         "Can not Open COM Port 1 (Device \"/dev/" + regular + "\"): " + kUnderDev},
        {regular_link, 9600, 0,
         "Can not Open COM Port 1 (Device \"" + regular_link + "\" -> /dev/" + regular + "): " +
             kUnderDev},
        {"/dev/ttyMVnone", 9600, 0,
         "Can not Open COM Port 1 (Device \"/dev/ttyMVnone\"): no such device"},
        // Names that exist outside /dev.
        {"/dev/../tmp", 9600, 0,
         "Can not Open COM Port 1 (Device \"/dev/../tmp\" -> /tmp): " + kNotUnderDev},
        {outside_real, 9600, 0,
         "Can not Open COM Port 1 (Device \"" + outside_real + "\"): " + kNotUnderDev},
        {out_link, 9600, 0,
         "Can not Open COM Port 1 (Device \"" + out_link + "\" -> " + outside_real + "): " +
             kNotUnderDev},
        {pair.near_name(), 28800, 0,
         "Can not Open COM Port 1 (Device " + near + "): the speed 28800 is not supported"},
        {pair.near_name(), 14400, 0,
         "Can not Open COM Port 1 (Device " + near + "): the speed 14400 is not supported"},
    };
    // A link outside /dev that leads to an ordinary file inside it: being under /dev is not
    // enough, the target must be a character device.
    ASSERT_EQ(::symlink(("/dev/" + regular).c_str(), regular_link.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.speed));
        bridge.messages.clear();
        // Queues one answer for a case that shows a message. The quiet case shows none, and an
        // answer queued for it would be left over for a later case.
        if (!c.message.empty())
            bridge.answers.push_back(1);
        set_session_string(session, CS_SERIAL_DEVICE_NAME, c.name.c_str());
        set_session_param(session, CP_BAUD_RATE, c.speed);
        EXPECT_EQ(session_connect(session, c.flags), 0);
        EXPECT_FALSE(is_session_connected(session));
        // A failed open must not leave a port object behind on the session.
        EXPECT_EQ(session->serial_port, nullptr);
        const std::vector<std::string> shown = error_messages();
        if (c.message.empty())
            EXPECT_TRUE(shown.empty());
        else
            EXPECT_EQ(shown, std::vector<std::string>{c.message});
        // Nothing refused touched the line.
        EXPECT_EQ(pair.stty("-g"), before);
    }
    ::unlink(("/dev/" + regular).c_str());
    ::unlink(("/dev/" + out_link).c_str());
    // The file and the link made in /dev lie outside this folder, so they are removed separately.
    remove_tree(dir);
}

// A device may be named by an absolute path: the pseudo-terminal's own /dev/pts name, the link
// in /dev, and a link elsewhere that leads to it all open the same line.
TEST_F(SerialTest, AbsolutePathsToACharacterDeviceUnderDevOpen) {
    SKIP_WITHOUT_PAIR();
    char target[256] = {};
    ASSERT_GT(readlink(pair.near_path().c_str(), target, sizeof target - 1), 0);
    const std::string dir = make_temp_dir();
    const std::string link = dir + "/by-id-line";
    ASSERT_EQ(::symlink(pair.near_path().c_str(), link.c_str()), 0);
    for (const std::string& name : {std::string(target), pair.near_path(), link}) {
        SCOPED_TRACE(name);
        set_session_string(session, CS_SERIAL_DEVICE_NAME, name.c_str());
        // Differs from the fixture's 9600. As closing restores the old settings, finding 57600 in
        // a pass shows that this pass's own open set it.
        set_session_param(session, CP_BAUD_RATE, 57600);
        ASSERT_EQ(session_connect(session, 0), 1);
        EXPECT_TRUE(error_messages().empty());
        EXPECT_NE(pair.stty("-a").find("speed 57600 baud"), std::string::npos);
        session_disconnect(session);
    }
    remove_tree(dir);
}

// The speed a connection file names is the speed the line gets: every speed the line can be set
// to is read from the file, and any other is refused when the line opens.
TEST_F(SerialTest, ConnectionFileSpeedsReachTheLine) {
    SKIP_WITHOUT_PAIR();
    struct Case {
        const char* line;
        const char* refusal;  // nullptr: the line opens at the speed
    } cases[] = {
        {"230400", nullptr},
        {"460800", nullptr},
        {"921600", nullptr},
        {"4000000", nullptr},
        {"12345", "the speed 12345 is not supported"},
        {"7200", "the speed 7200 is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh record for each case, so a speed read earlier cannot pass for the one under
        // test.
        ConnectionParams record{};
        set_default_session_params(&record);
        std::string text = "comm-type = com\nbaud-rate = " + std::string(c.line) + "\n";
        read_connection_section(&text[0], &record);
        // Only the speed is carried over to the session. The device name stays the pair's, and an
        // unsupported number such as 12345 must come through unchanged for the refusal to quote
        // it.
        set_session_param(session, CP_BAUD_RATE, get_session_param(&record, CP_BAUD_RATE));
        bridge.messages.clear();
        if (c.refusal) {
            bridge.answers.push_back(1);
            EXPECT_EQ(session_connect(session, 0), 0);
            EXPECT_EQ(error_messages(),
                      std::vector<std::string>{"Can not Open COM Port 1 (Device \"" +
                                               pair.near_name() + "\" -> " + line_path() +
                                               "): " + c.refusal});
            // The open was refused, so there is no line to inspect or disconnect.
            continue;
        }
        ASSERT_EQ(session_connect(session, 0), 1);
        EXPECT_NE(pair.stty("-a").find(std::string("speed ") + c.line + " baud"),
                  std::string::npos)
            << pair.stty("-a");
        session_disconnect(session);
    }
    // The keyword table and the line agree: each speed the line takes is a keyword.
    for (int speed : serial_speeds())
        EXPECT_EQ(read_param_keyword(std::to_string(speed).c_str(), baud_rate_table), speed);
}

TEST_F(SerialTest, PortNumberOfTheMessageIsOneAboveTheStoredIndex) {
    // Index 3 must appear as "COM Port 4". The device does not exist, so this test needs no pair.
    set_session_param(session, CP_PORT_NUMBER, 3);
    set_session_string(session, CS_SERIAL_DEVICE_NAME, "ttyMVnone");
    bridge.answers.push_back(1);
    EXPECT_EQ(session_connect(session, 0), 0);
    EXPECT_EQ(error_messages(),
              std::vector<std::string>{
                  "Can not Open COM Port 4 (Device \"ttyMVnone\" -> /dev/ttyMVnone): no such "
                  "device"});
}

TEST_F(SerialTest, LineThatGoesAwayIsOneLostConnection) {
    SKIP_WITHOUT_PAIR();
    ASSERT_EQ(session_connect(session, 0), 1);
    // Shows that the line carries data before it is cut, so the loss seen later comes from the cut
    // and not from a bad open.
    ASSERT_TRUE(pair.far_write("up"));
    ASSERT_TRUE(tick_until([&] { return row(1) == "up"; }));
    // Read while the pair is still up, because the expected note names where the link led.
    const std::string line = line_path();
    pair.kill_line();
    ASSERT_TRUE(tick_until([&] { return sessions_closed > 0; })) << screen();
    // Goes on running after the loss was noticed, so that a second count for the same loss would
    // show.
    ticks(50);
    EXPECT_EQ(sessions_closed, 1);
    EXPECT_FALSE(is_session_connected(session));
    EXPECT_NE(screen().find("Session Closed ("), std::string::npos) << screen();
    // Only the start of the note is compared. The reason that follows "was lost: " is left open.
    EXPECT_EQ(status_note.rfind("The serial line \"" + pair.near_name() + "\" -> " + line +
                                    " was lost: ",
                                0),
              0u)
        << status_note;
}

TEST_F(SerialTest, ModemLinesTheDeviceLacksAnswerFailure) {
    SKIP_WITHOUT_PAIR();
    ASSERT_EQ(session_connect(session, 0), 1);
    // A pseudo-terminal has no DTR or RTS line, so both raising and dropping them must answer 0.
    EXPECT_EQ(session_set_dtr(session, 1), 0);
    EXPECT_EQ(session_set_dtr(session, 0), 0);
    EXPECT_EQ(session_set_rts(session, 1), 0);
    EXPECT_EQ(session_set_rts(session, 0), 0);
    // A break on a pseudo-terminal is taken.
    EXPECT_EQ(session_send_break(session), 1);
}

TEST(SerialEnumerationTest, ListsTenDevicesUsbAndAcmFirstThenEnds) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // Links to /dev/null provide entries that lead to a character device without needing serial
    // hardware. Nine of these and three ttyACM names make twelve candidates, two more than the
    // list holds.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(symlink("/dev/null", (dir + "/ttyUSB" + std::to_string(i)).c_str()), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(symlink("/dev/null", (dir + "/ttyACM" + std::to_string(i)).c_str()), 0);
    // A legacy port name without a UART behind it, and names that are no serial devices.
    ASSERT_EQ(symlink("/dev/null", (dir + "/ttyS0").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/tty0").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
    serial_set_scan_folder(dir.c_str());
    SerialPort port;
    ASSERT_EQ(serial_enumerate_ports(&port), 0);
    std::vector<std::string> listed;
    char name[SERIAL_NAME_SIZE];
    while (serial_next_port(&port, name) == 0)
        listed.push_back(name);
    // The nine USB names come first and leave one place, which ttyACM0 takes; ttyACM1 and ttyACM2
    // are dropped.
    const std::vector<std::string> expected = {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3",
                                               "ttyUSB4", "ttyUSB5", "ttyUSB6", "ttyUSB7",
                                               "ttyUSB8", "ttyACM0"};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(serial_next_port(&port, name), -1);
    // At the end of the list the name is emptied, so a caller does not find the previous device
    // still in the buffer.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(std::string(port.paths[9]), dir + "/ttyACM0");

    // A folder that cannot be read lists nothing.
    serial_set_scan_folder((dir + "/missing").c_str());
    EXPECT_EQ(serial_enumerate_ports(&port), -1);
    EXPECT_EQ(serial_next_port(&port, name), -1);
    // The scan folder is set apart from any port object and would outlast this test, so it is
    // reset before the folder is removed.
    serial_set_scan_folder(nullptr);
    remove_tree(dir);
}

TEST(SerialEnumerationTest, NumberedNamesListInNumberOrder) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const char* n : {"ttyUSB10", "ttyUSB2", "ttyACM1", "ttyUSB0"})
        ASSERT_EQ(symlink("/dev/null", (dir + "/" + n).c_str()), 0);
    serial_set_scan_folder(dir.c_str());
    SerialPort port;
    ASSERT_EQ(serial_enumerate_ports(&port), 0);
    std::vector<std::string> listed;
    char name[SERIAL_NAME_SIZE];
    while (serial_next_port(&port, name) == 0)
        listed.push_back(name);
    // Plain text order would put ttyUSB10 before ttyUSB2. The digits are compared as a number, and
    // the USB names still come before the ACM ones.
    EXPECT_EQ(listed, (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM1"}));
    serial_set_scan_folder(nullptr);
    remove_tree(dir);
}

// 0 to 4 give none, even, odd, space and mark with 8 data bits, and 5 to 9 repeat them with 7.
// Values outside that range, tried here with 10 and -1, fall back to 8 bits without parity.
TEST(SerialSettingsTest, ParityParameterGivesDataBitsAndParity) {
    struct Case {
        int parameter;
        char parity;
        int data_bits;
    } cases[] = {{0, 'N', 8}, {1, 'E', 8}, {2, 'O', 8}, {3, 'S', 8}, {4, 'M', 8},
                 {5, 'N', 7}, {6, 'E', 7}, {7, 'O', 7}, {8, 'S', 7}, {9, 'M', 7},
                 {10, 'N', 8}, {-1, 'N', 8}};
    for (const Case& c : cases) {
        // Neither starting value is an expected result, so an output the call left unset would
        // fail the check.
        char parity = 0;
        int bits = 0;
        serial_parity_setting(c.parameter, &parity, &bits);
        EXPECT_EQ(parity, c.parity) << c.parameter;
        EXPECT_EQ(bits, c.data_bits) << c.parameter;
    }
    // Zero is the answer for a speed that cannot be set, which covers nonstandard rates as well as
    // zero and negative input.
    for (int refused : {7200, 14400, 28800, 0, -9600, 12345})
        EXPECT_EQ(serial_speed_constant(refused), 0u) << refused;
    EXPECT_EQ(serial_speed_constant(115200), static_cast<speed_t>(B115200));
}

}  // namespace
