// EHLLAPI clients (ehllapi-call processes) against the main window: a close that an attached
// client holds is told to the user by a notice that waits for nobody, so that the client, and
// every other, is answered while it stands; and the client that releases the session is
// answered before the window's close asks its questions.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/session.h"
#include "comm/session_table.h"
#include "display/display_hooks.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/forms.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/main_window.h"
#include "gui/qt/terminal_setup_form.h"
#include "ibm/ibm_hooks.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "msl/ehllapi.h"
#include "settings/message_box.h"
#include "settings/settings_store.h"
#include "settings/window_bridge.h"
#include "support/loopback_server.h"
#include "support/pdf_reader.h"
#include "support/peer_process.h"

namespace {

class EhllapiWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The exit check tells the client as the program wires it.
        hook::ehllapi_note_close_request.override_with(&ehllapi_note_close_request);
    }

    // One request of an ehllapi-call process to session A, the window's events (its idle ticks
    // among them) running meanwhile; the client's output, or "" when it did not end in time.
    std::string request(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {EHLLAPI_CALL_PATH, "--key", std::to_string(key),
                                         "--session", "A", "--timeout", "10"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        PeerProcess client;
        if (!client.start(argv))
            return "";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (client.running()) {
            if (std::chrono::steady_clock::now() >= end)
                return "";
            QCoreApplication::processEvents();
            usleep(2000);
        }
        return client.output();
    }

    // Several clients at once, the window's events running meanwhile; each one's output, or ""
    // for one that did not end in time.
    std::vector<std::string> requestsAtOnce(const std::vector<std::vector<std::string>>& calls) {
        std::vector<std::unique_ptr<PeerProcess>> clients;
        for (const std::vector<std::string>& arguments : calls) {
            std::vector<std::string> argv = {EHLLAPI_CALL_PATH, "--key", std::to_string(key),
                                             "--session", "A", "--timeout", "10"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            clients.push_back(std::make_unique<PeerProcess>());
            if (!clients.back()->start(argv))
                return std::vector<std::string>(calls.size());
        }
        auto running = [&] {
            for (const auto& client : clients)
                if (client->running())
                    return true;
            return false;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (running() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            usleep(2000);
        }
        std::vector<std::string> outputs;
        for (const auto& client : clients)
            outputs.push_back(client->running() ? "" : client->output());
        return outputs;
    }

    // The visible top-level windows other than the main window.
    std::vector<std::string> otherWindows() const {
        std::vector<std::string> names;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window.get())
                names.push_back(std::string(w->metaObject()->className()) + " " +
                                w->windowTitle().toStdString());
        return names;
    }

    // Sends keys as the screen-text service's text beside another client's size read. Both are
    // answered within the clients' time, no window but the main one opens (the test's modal
    // guard names and closes a modal one) and no message box is asked, and the program stays.
    void sendOpensNoWindow(const char* keys) {
        SCOPED_TRACE(keys);
        qt->messages.clear();
        // A request held by a window would get no answer within the clients' time.
        const std::vector<std::string> replies =
            requestsAtOnce({{"--int32", "0=11", "--at", "56", "--data", keys, "1001"}, {"10"}});
        EXPECT_NE(replies[0].find("return 0\n"), std::string::npos) << replies[0];
        EXPECT_NE(replies[1].find("length 1920\nreturn 0\n"), std::string::npos) << replies[1];
        settle();
        const std::vector<std::string> others = otherWindows();
        EXPECT_TRUE(others.empty()) << others.front();
        EXPECT_TRUE(qt->messages.empty()) << qt->messages.front();
        EXPECT_FALSE(window->isClosing());
    }

    QMessageBox* shownNotice() const {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible() && box->text().contains("An EHLLAPI client holds this session"))
                return box;
        return nullptr;
    }

    // Whether a request block is addressed to this instance: a request not answered yet.
    static bool requestUnanswered() {
        for (int block = 0; block < SESSION_SLOT_COUNT; ++block)
            if (shm_get_request_target(block) == getpid())
                return true;
        return false;
    }
};

TEST_F(EhllapiWindowTest, HeldCloseIsToldWithoutHoldingAnyClient) {
    // The close of a connected session asks the user.
    writeConfigFile("mvdef.mvs",
                    "[Terminal Settings]\nOn-Exit-Confirm-Disconnect-Session=Confirm\n");
    ASSERT_TRUE(start());
    session_set_offline_mode(true);  // a connected session
    EXPECT_NE(request({"41"}).find("return 0\n"), std::string::npos);

    // The user closes the window: it stays, and the notice stands without waiting.
    window->close();
    settle();
    EXPECT_FALSE(window->isClosing());
    EXPECT_TRUE(qt->messages.empty()) << "no box that waits for an answer";
    ASSERT_NE(shownNotice(), nullptr);

    // The holding client hears of the close, and another client is served, while it stands.
    const std::string asked = request({"42"});
    EXPECT_NE(asked.find("return 26\n"), std::string::npos) << asked;
    const std::string size = request({"10"});
    EXPECT_NE(size.find("length 1920\nreturn 0\n"), std::string::npos) << size;
    EXPECT_NE(shownNotice(), nullptr);

    // The user closes again and keeps the window when asked; the close is pending for the client.
    qt->answers = {IDNO};
    window->close();
    settle();
    ASSERT_EQ(qt->messages.size(), 1u);
    EXPECT_NE(qt->messages[0].find("Close anyway?"), std::string::npos) << qt->messages[0];
    EXPECT_FALSE(window->isClosing());

    // Released, the close goes on as by the close button: its question comes once the client
    // has its answer, never inside the request.
    static bool inside_request;
    inside_request = true;
    qt->on_message = [] { inside_request = requestUnanswered(); };
    qt->answers = {IDYES};
    const std::string released = request({"43"});
    EXPECT_NE(released.find("return 0\n"), std::string::npos) << released;
    const auto closing_by = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!window->isClosing() && std::chrono::steady_clock::now() < closing_by) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    qt->on_message = nullptr;
    ASSERT_EQ(qt->messages.size(), 2u);
    EXPECT_EQ(qt->messages[1].rfind("Session ", 0), 0u) << qt->messages[1];
    EXPECT_FALSE(inside_request);
    EXPECT_TRUE(window->isClosing());
}

// Moves that no screen can show, or whose sum with the size leaves the integers, are refused by
// the real window's road too: the window, window coordinates (103) and the placement saved for
// the next instance stay as they were; a move onto the desktop still moves and is saved.
TEST_F(EhllapiWindowTest, MoveOffEveryScreenLeavesWindowAndSavedPlacement) {
    ASSERT_TRUE(start());
    window->resize(640, 480);
    window->move(30, 40);
    settle();
    const QRect before = window->geometry();
    PlacementRect saved{};
    bool maximized = false;
    shm_get_window_placement(&saved, &maximized);
    struct Case {
        const char* what;
        const char* flags;  // option 1 (set) and the flag word: 0x02 move, 0x03 move and size
        long long x, y, width, height;
        const char* rc;
    } cases[] = {
        {"largest position", "02", 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, "return 2\n"},
        {"smallest position", "02", -0x80000000LL, -0x80000000LL, 0, 0, "return 2\n"},
        {"position plus size overflows", "03", 0x7FFFFF00, 10, 400, 300, "return 2\n"},
        {"on the desktop", "02", 50, 60, 0, 0, "return 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply =
            request({"--hex", std::string("00 00 00 00 01 00 ") + c.flags + " 00", "--int32",
                     "8=" + std::to_string(c.x), "--int32", "12=" + std::to_string(c.y),
                     "--int32", "16=" + std::to_string(c.width), "--int32",
                     "20=" + std::to_string(c.height), "104"});
        EXPECT_NE(reply.find(c.rc), std::string::npos) << reply;
        settle();
        PlacementRect now{};
        shm_get_window_placement(&now, &maximized);
        if (std::string(c.rc) == "return 2\n") {
            EXPECT_EQ(window->geometry(), before);
            EXPECT_EQ(now.left, saved.left);
            EXPECT_EQ(now.right, saved.right);
        } else {
            EXPECT_EQ(window->x(), 50);
            EXPECT_EQ(now.left, 50);
            EXPECT_EQ(now.top, 60);
        }
        // The next client is served, and window coordinates read the window as it is.
        const std::string coordinates = request({"--show", "20", "103"});
        EXPECT_NE(coordinates.find("return 0\n"), std::string::npos) << coordinates;
    }
}

// Keys that a person would answer with a window (Terminal Setup, the exit check's question, the
// failed reconnect of a session whose host has gone), sent by a program as the screen-text
// service's text: the request is answered at once, no window but the main one opens, nothing
// reconnects, the program stays, and another client is served meanwhile.
TEST_F(EhllapiWindowTest, KeysSentAsScreenTextOpenNoWindowAndHoldNoOtherClient) {
    // The close of a connected session asks the user.
    writeConfigFile("mvdef.mvs",
                    "[Terminal Settings]\nOn-Exit-Confirm-Disconnect-Session=Confirm\n");
    ASSERT_TRUE(start());
    // The program's own dialogs, as it installs them at start.
    installStandardForms();
    installTerminalSetupForm();
    installConnectForms();
    Session* session = get_current_session();
    ASSERT_NE(session, nullptr);
    session_set_offline_mode(true);  // a connected session
    for (const char* keys : {"<setup>", "<exit-emulator>", "<setup><exit-emulator>"})
        sendOpensNoWindow(keys);
    EXPECT_TRUE(is_session_connected(session));

    // The host has gone: the next ENTER would connect again, to a port where nobody listens.
    session_set_offline_mode(false);
    set_session_string(session, CS_HOST_NAME, "127.0.0.1");
    set_session_param(session, CP_TELNET_PORT, LoopbackServer::closed_port());
    session->reconnect_pending = 1;
    for (const char* keys : {"<enter>", "abc<enter>"}) {
        sendOpensNoWindow(keys);
        EXPECT_FALSE(is_session_connected(session));
        EXPECT_FALSE(qt->is_connect_pending()) << "a reconnect started";
    }
    EXPECT_EQ(session->reconnect_pending, 1) << "kept for the user's own ENTER";
}

// The System Request key sent by a program to a connected 5250 session with no text for it
// pending: the one-line box that asks a person for the text does not open. The key goes as if the
// box had been cancelled, so the host gets no System Request; with the text given in the key
// string it does get one.
TEST_F(EhllapiWindowTest, SystemRequestSentAsScreenTextAsksNobodyAndSendsNothing) {
    writeConfigFile("mvdef.mvs", "[Terminal Settings]\nEmulation-Type = 5250-Display\n");
    ASSERT_TRUE(start());
    session_set_offline_mode(true);  // a connected session
    // The records that reach the host whole; a System Request has flag 0x04 in its header.
    static std::string record;
    static int system_requests;
    record.clear();
    system_requests = 0;
    hook::ibm_send_record.override_with([](const uint8_t* bytes, int n, int flags) {
        record.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        if (flags & IBM_SEND_END_OF_RECORD) {
            if (record.size() > 7 && (record[7] & 0x04))
                ++system_requests;
            record.clear();
        }
        return n;
    });
    const uint64_t asked_before = hook::askInputLine.calls();
    sendOpensNoWindow("<system-request>");
    EXPECT_GT(hook::askInputLine.calls(), asked_before) << "the key never asked for its text";
    EXPECT_EQ(system_requests, 0);

    const std::string given = request({"--data", "@A@H1", "3"});
    EXPECT_NE(given.find("return 0\n"), std::string::npos) << given;
    EXPECT_EQ(system_requests, 1);
}

// The print header question (asked before the first picture of the screen while a header text is
// set) is not asked for a program: the screen is printed with the header text as it is.
TEST_F(EhllapiWindowTest, PrintHeaderQuestionIsNotAskedForAProgram) {
    writeConfigFile("mvdef.mvs", "[Terminal Settings]\nPrint-Header-Text = Monthly figures\n");
    ASSERT_TRUE(start());
    // The user has chosen the printer before: a PDF file.
    static std::string output;
    output = home + "/screen.pdf";
    setFormRunner(FormId::PrintDialog, [](FormRequest& r) {
        r.printer->setOutputFormat(QPrinter::PdfFormat);
        r.printer->setOutputFileName(QString::fromStdString(output));
        return 1;
    });
    ASSERT_TRUE(window->printerSetup(true));
    installStandardForms();
    session_set_offline_mode(true);
    const uint64_t asked_before = hook::askInputLine.calls();
    sendOpensNoWindow("<print>");
    EXPECT_GT(hook::askInputLine.calls(), asked_before) << "the print never reached the question";
    EXPECT_STREQ(get_setup_string(SK_PRINT_HEADER_TEXT), "Monthly figures");
    const std::vector<std::string> lines = pdf_page_lines(output, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Monthly figures");
}

// The one-line box and the password line do not open while a request runs, whoever asks: they
// answer as cancelled, the password line with its result emptied. Outside a request they open.
TEST_F(EhllapiWindowTest, NoOneLineBoxOpensWhileARequestRuns) {
    ASSERT_TRUE(start());
    char line[31];
    {
        UnattendedScope unattended;
        std::strcpy(line, "kept");
        EXPECT_EQ(hook::askInputLine(nullptr, "Caption", "Prompt", line, 30), 0);
        EXPECT_STREQ(line, "kept");
        std::strcpy(line, "secret");
        EXPECT_FALSE(window_bridge().ask_password_line("Caption", "Prompt", line, 30));
        EXPECT_STREQ(line, "");
    }
    for (int i = 0; i < 2; ++i)
        answerNextModal([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>()->setText("typed");
            static_cast<QDialog*>(dialog)->accept();
        });
    EXPECT_EQ(hook::askInputLine(nullptr, "Caption", "Prompt", line, 30), 1);
    EXPECT_STREQ(line, "typed");
    std::strcpy(line, "");
    EXPECT_TRUE(window_bridge().ask_password_line("Caption", "Prompt", line, 30));
    EXPECT_STREQ(line, "typed");
    EXPECT_EQ(pendingModalAnswers(), 0);
}

// Whatever road a request takes to one of the program's forms, the form does not open while the
// request runs: it is answered as cancelled. Outside a request it opens as before.
TEST_F(EhllapiWindowTest, NoFormOpensWhileARequestRuns) {
    static int opened;
    opened = 0;
    for (FormId id : {FormId::TerminalSetup, FormId::Connect, FormId::SendFile,
                      FormId::PrintDialog, FormId::SaveFile})
        setFormRunner(id, [](FormRequest&) { return ++opened; });
    FormRequest request;
    {
        UnattendedScope unattended;
        for (FormId id : {FormId::TerminalSetup, FormId::Connect, FormId::SendFile,
                          FormId::PrintDialog, FormId::SaveFile})
            EXPECT_EQ(runForm(id, request), 0);
    }
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(runForm(FormId::TerminalSetup, request), 1);
}

}  // namespace
