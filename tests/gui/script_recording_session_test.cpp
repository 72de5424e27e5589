// A recorded session replays to the same screen: the main window (offscreen) records a telnet
// session against inetutils telnetd on 127.0.0.1 (the connect, a line typed on the canvas with
// a function key and a control character in it), saves the recording from the Script menu, and
// the built program, started fresh with the saved file, plays it against a new log-in of the
// same host. The host's log-in echoes each line it reads after a fixed prompt and keeps what it
// read; both log-ins read the same bytes and both screens end alike.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/session.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "gui/qt/terminal_window.h"
#include "main_window_fixture.h"
#include "msl/script_recording.h"
#include "settings/menu_commands.h"
#include "support/peer_process.h"
#include "support/telnet_peer.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the window's events until the condition holds, for at most timeout_ms.
bool events_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The screen of the instance with that session table, as EHLLAPI copies it: the hex line of
// the reply. The window's events run while the client waits (it may be this process's window).
std::string screen_dump(int key) {
    PeerProcess client;
    if (!client.start({EHLLAPI_CALL_PATH, "--key", std::to_string(key), "--session", "A",
                       "--timeout", "20", "--show", "1920", "5"}))
        return "ehllapi-call did not start";
    if (!events_until([&] { return !client.running(); }, 30000))
        return "ehllapi-call did not end";
    const std::string& out = client.output();
    const size_t hex = out.find("\nhex");
    return hex == std::string::npos ? out : out.substr(hex + 1, out.find('\n', hex + 1) - hex - 1);
}

// The hex dump's cells as text (a blank for anything not printable).
std::string dump_text(const std::string& dump) {
    std::string text;
    for (size_t at = 4; at + 2 < dump.size() + 1; at += 3) {
        const int c = std::stoi(dump.substr(at, 2), nullptr, 16);
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    return text;
}

void typeOn(QWidget* canvas, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(canvas, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(canvas, &up);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

class ScriptRecordingSessionTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        // The first log-in keeps what it reads in recorded.log, the next in replayed.log. The
        // terminal's own echo shows the typed line; the prompt and the line read follow.
        login = dir + "/login.sh";
        ASSERT_TRUE(spit(login, "#!/bin/sh\n"
                                "if mkdir '" + dir + "/first' 2>/dev/null; then\n"
                                "    log='" + dir + "/recorded.log'\n"
                                "else\n"
                                "    log='" + dir + "/replayed.log'\n"
                                "fi\n"
                                "while IFS= read -r line; do\n"
                                "    printf '%s\\n' \"$line\" >>\"$log\"\n"
                                "    printf 'got %s\\r\\nready> ' \"$(printf '%s' \"$line\" | "
                                "od -An -tx1 | tr -d ' \\n')\"\n"
                                "done\n"));
        ASSERT_EQ(chmod(login.c_str(), 0700), 0);
        replay_key = 0x4D590000 | (getpid() & 0xFFFF);
        remove_ipc(replay_key);
    }

    void TearDown() override {
        remove_ipc(replay_key);
        MainWindowTest::TearDown();
        remove_tree(dir);
    }

    std::string dir;
    std::string login;
    int replay_key = 0;
};

TEST_F(ScriptRecordingSessionTest, RecordedSessionReplaysToTheSameScreen) {
    PeerProcess host;
    const int port = start_telnetd(host, login, true);
    ASSERT_GT(port, 0);
    writeConfigFile("mvdef.mvs", "[Terminal Settings]\n"
                                 "File-Open-Connection-Type=Do-Not-Connect\n"
                                 "On-Exit-Confirm-Disconnect-Session=Close\n");
    ASSERT_TRUE(start());

    // Recording from the Script menu; then the connect, and a line typed on the canvas.
    main_window_command(nullptr, CMD_SCRIPT_RECORDING);
    ASSERT_TRUE(is_term_mode_on(RECORD_MODE_ON));
    const std::string open = "set comm-type telnet; set telnet-port " + std::to_string(port) +
                             "; set host-name 127.0.0.1; session open";
    ASSERT_EQ(hook::script_run_command(open.c_str(), nullptr, nullptr), 1);
    ASSERT_TRUE(is_session_connected(get_current_session()));
    QWidget* canvas = window->terminalWidget();
    for (const char c : std::string("echo hi"))
        typeOn(canvas, c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a'), Qt::NoModifier,
              QString(QChar(c)));
    typeOn(canvas, Qt::Key_F1, Qt::NoModifier, QString());
    typeOn(canvas, Qt::Key_G, Qt::ControlModifier, QString(QChar(7)));
    typeOn(canvas, Qt::Key_Return, Qt::NoModifier, QString("\r"));
    ASSERT_TRUE(events_until([&] { return !slurp(dir + "/recorded.log").empty(); }))
        << host.output();
    ASSERT_TRUE(events_until([&] { return dump_text(screen_dump(key)).find("ready> ") !=
                                          std::string::npos; }))
        << dump_text(screen_dump(key));
    const std::string recorded_screen = screen_dump(key);

    // Save Recorded Script: the file is asked for, written whole and private.
    const std::string saved = dir + "/session.msl";
    qt->save_answers.push_back(dir + "/session");
    main_window_command(nullptr, CMD_SAVE_RECORDING);
    EXPECT_FALSE(is_term_mode_on(RECORD_MODE_ON));
    struct stat st {};
    ASSERT_EQ(stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<std::string> lines = lines_of(slurp(saved));
    const std::vector<std::string> expected_head = {
        "#",
        "# This script file was recorded automatically.",
        "#",
        "",
        "set comm-type telnet",
        "set telnet-port " + std::to_string(port),
        "set host-name 127.0.0.1",
        "ok = [session open]",
        "if {$ok == 0} {return}",
        "",
    };
    ASSERT_GE(lines.size(), expected_head.size()) << slurp(saved);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected_head.size()),
              expected_head);
    const std::vector<std::string> typed(lines.begin() + expected_head.size(), lines.end());
    EXPECT_EQ(typed, (std::vector<std::string>{"send \"echo hi<f1>\"", "send <ctrl+g>", "send <cr>", ""}))
        << slurp(saved);
    EXPECT_TRUE(qt->messages.empty());

    // A fresh program plays the file against a new log-in of the same host.
    const std::string config = dir + "/config";
    mkdir(config.c_str(), 0700);
    mkdir((dir + "/home").c_str(), 0700);
    ASSERT_TRUE(spit(config + "/mvdef.mvs", "[Terminal Settings]\n"
                                            "File-Open-Connection-Type=Do-Not-Connect\n"
                                            "On-Exit-Confirm-Disconnect-Session=Close\n"));
    PeerProcess replay;
    ASSERT_TRUE(replay.start({MELVORO_PROGRAM, saved},
                             {"QT_QPA_PLATFORM=offscreen", "MELVORO_CONFIG_DIR=" + config,
                              "HOME=" + dir + "/home",
                              "MELVORO_TEST_SESSION_KEY=" + std::to_string(replay_key),
                              "MELVORO_TEST_MESSAGE_LOG=" + dir + "/messages"}));
    ASSERT_TRUE(events_until([&] { return !slurp(dir + "/replayed.log").empty(); }, 60000))
        << replay.output() << host.output();
    EXPECT_TRUE(events_until([&] { return screen_dump(replay_key) == recorded_screen; }, 20000))
        << "recorded:\n" << dump_text(recorded_screen) << "\nreplayed:\n"
        << dump_text(screen_dump(replay_key));
    EXPECT_EQ(slurp(dir + "/replayed.log"), slurp(dir + "/recorded.log"));
    EXPECT_EQ(slurp(dir + "/messages"), "") << replay.output();
    replay.stop();
}

}  // namespace
