// The Send File and Receive File dialogs and the File Transfer Status window on the real main
// window: what OK writes into the caller's variables, what Cancel leaves, names that do not fit,
// focus order, and every way of closing the status window.
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/command_line.h"
#include "settings/window_bridge.h"
#include "engine/host_data.h"
#include "engine/host_io.h"
#include "gui/qt/forms.h"
#include "gui/qt/terminal_window.h"
#include "gui/qt/transfer_forms.h"
#include "gui/qt/widgets.h"
#include "key_events.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "support/fake_clock.h"
#include "support/peer_process.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"
#include "transfer/kermit.h"
#include "transfer/peer_files.h"
#include "transfer/progress_pacing.h"
#include "transfer/transfer_link.h"

namespace {

// The protocol tabs take the focus through their tab bar.
QString objectNameOrTabs(QWidget* w) {
    if (qobject_cast<QTabBar*>(w) || w->objectName() == QLatin1String("TWProtocol"))
        return QStringLiteral("tabs");
    return w->objectName();
}

// The widgets Tab visits in the dialog, from the protocol tabs on, once round.
std::vector<std::string> focusOrder(QWidget* dialog, QWidget* first) {
    std::vector<std::string> order;
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(dialog) && w->isEnabled() &&
            !w->focusProxy() && w != dialog && !qobject_cast<QTabBar*>(w->parentWidget())) {
            const std::string name = objectNameOrTabs(w).toStdString();
            if (order.empty() || order.back() != name)
                order.push_back(name);
        }
        w = w->nextInFocusChain();
    } while (w && w != first);
    return order;
}

class TransferFormsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installTransferForms();
        aborts = 0;
        hook::kermit_abort.override_with([] { ++aborts; });
        hook::kermit_receive_file.override_with([](const char*) { return 1; });
        hook::kermit_send_file.override_with([](const char*) { return 1; });
    }

    // Runs the dialog of that direction through the front end's start; act works on the open
    // dialog and ends it. The file name the start answers (text protocols only).
    std::string runDialog(bool receive, const std::function<void(TransferFileForm*)>& act) {
        answerNextModal([act](QWidget* dialog) {
            auto* form = qobject_cast<TransferFileForm*>(dialog);
            ASSERT_NE(form, nullptr);
            act(form);
            if (form->isVisible())
                form->reject();
        });
        const char* name = sys_start_file_transfer(nullptr, TRANSFER_KERMIT, nullptr, receive);
        EXPECT_EQ(pendingModalAnswers(), 0);
        return name ? name : "";
    }

    static void choose(TransferFileForm* form, int page, const QString& file) {
        form->tabs()->setCurrentIndex(page);
        form->fileName()->setText(file);
        form->findChild<QPushButton*>("PBOk")->click();
    }

    FileTransferStatus* status() const {
        return static_cast<FileTransferStatus*>(window->transferStatus());
    }

    static int aborts;
};

int TransferFormsTest::aborts = 0;

// ---- The Send File and Receive File dialogs.

TEST_F(TransferFormsTest, OkWritesProtocolNameAndStatusTextOfThePage) {
    ASSERT_TRUE(start());
    struct Case {
        bool receive;
        int page;
        int protocol;
        const char* status;
    };
    const Case cases[] = {
        {true, 0, TRANSFER_KERMIT, "Kermit: Receive File"},
        {true, 1, TRANSFER_ZMODEM, "ZModem: Receive File"},
        {false, 2, TRANSFER_YMODEM, "YModem: Send File"},
        {false, 3, TRANSFER_XMODEM, "XModem: Send File"},
        {false, 4, TRANSFER_ASCII, "Ascii: Send File"},
        {true, 5, TRANSFER_BINARY, "Binary: Receive File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TransferRequest request;
        request.receive = c.receive;
        request.protocol = TRANSFER_KERMIT;
        answerNextModal([&c](QWidget* dialog) {
            auto* form = qobject_cast<TransferFileForm*>(dialog);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->fileName()->text(), "*");
            EXPECT_EQ(form->windowTitle(), c.receive ? "Receive File" : "Send File");
            EXPECT_EQ(form->size(), c.receive ? QSize(385, 211) : QSize(381, 200));
            choose(form, c.page, "/tmp/dir/f\xC3\xBCr.dat");
        });
        const bool accepted =
            c.receive ? window->askReceiveFile(request) : window->askSendFile(request);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(request.protocol, c.protocol);
        EXPECT_STREQ(request.file, "/tmp/dir/f\xC3\xBCr.dat");
        EXPECT_STREQ(status_get_message(), c.status);
        EXPECT_EQ(window->statusLabel(STATUS_BAR_MESSAGE)->text().toStdString(), c.status);
    }
}

TEST_F(TransferFormsTest, DialogsOpenOnTheProtocolChosenLast) {
    ASSERT_TRUE(start());
    int shown = -1;
    // The first dialog of the process opens on Kermit; the choice carries to either direction.
    runDialog(true, [&shown](TransferFileForm* form) {
        shown = form->currentProtocol();
        choose(form, 5, "first.bin");
    });
    EXPECT_EQ(shown, TRANSFER_KERMIT);
    EXPECT_EQ(runDialog(false, [&shown](TransferFileForm* form) {
                  shown = form->currentProtocol();
                  choose(form, 4, "second.txt");
              }),
              "second.txt");
    EXPECT_EQ(shown, TRANSFER_BINARY);
    // A cancelled dialog keeps the last choice.
    runDialog(true, [](TransferFileForm* form) {
        form->tabs()->setCurrentIndex(1);
        form->reject();
    });
    runDialog(true, [&shown](TransferFileForm* form) {
        shown = form->currentProtocol();
        form->reject();
    });
    EXPECT_EQ(shown, TRANSFER_ASCII);
}

TEST_F(TransferFormsTest, UseGetAndHostNameComeOnlyFromTheKermitPage) {
    ASSERT_TRUE(start());
    TransferRequest request;
    request.receive = true;
    std::strcpy(request.host_file, "OLD.DAT");
    auto fill = [](TransferFileForm* f, int page) {
        auto* form = static_cast<ReceiveFileForm*>(f);
        EXPECT_FALSE(form->hostName()->isEnabled());
        form->useGet()->click();
        EXPECT_TRUE(form->hostName()->isEnabled());
        form->hostName()->setText("NEW.DAT");
        choose(form, page, "here.dat");
    };
    answerNextModal([&fill](QWidget* d) { fill(qobject_cast<TransferFileForm*>(d), 1); });
    ASSERT_TRUE(window->askReceiveFile(request));
    EXPECT_FALSE(request.use_get);
    EXPECT_STREQ(request.host_file, "OLD.DAT");
    answerNextModal([&fill](QWidget* d) { fill(qobject_cast<TransferFileForm*>(d), 0); });
    ASSERT_TRUE(window->askReceiveFile(request));
    EXPECT_TRUE(request.use_get);
    EXPECT_STREQ(request.host_file, "NEW.DAT");

    // A GET from the dialog reaches Kermit, and the next dialog shows it again.
    static std::string got;
    hook::kermit_get_file.override_with([](const char* local, const char* host) {
        got = std::string(local) + " <- " + host;
        return 1;
    });
    runDialog(true, [&fill](TransferFileForm* form) { fill(form, 0); });
    EXPECT_EQ(got, "here.dat <- NEW.DAT");
    sys_end_transfer_notice();
    runDialog(true, [](TransferFileForm* f) {
        auto* form = static_cast<ReceiveFileForm*>(f);
        EXPECT_TRUE(form->useGet()->isChecked());
        EXPECT_TRUE(form->hostName()->isEnabled());
        EXPECT_EQ(form->hostName()->text(), "NEW.DAT");
        form->reject();
    });
}

TEST_F(TransferFormsTest, CancelWritesNothing) {
    ASSERT_TRUE(start());
    status_set_message("before");
    for (bool receive : {false, true}) {
        TransferRequest request;
        request.receive = receive;
        request.protocol = TRANSFER_YMODEM;
        std::strcpy(request.file, "kept");
        answerNextModal([](QWidget* dialog) {
            auto* form = qobject_cast<TransferFileForm*>(dialog);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->currentProtocol(), TRANSFER_YMODEM);
            form->tabs()->setCurrentIndex(0);
            form->fileName()->setText("changed");
            if (auto* r = qobject_cast<ReceiveFileForm*>(form))
                r->useGet()->click();
            form->findChild<QPushButton*>("PBCancel")->click();
        });
        EXPECT_FALSE(receive ? window->askReceiveFile(request) : window->askSendFile(request));
        EXPECT_EQ(request.protocol, TRANSFER_YMODEM);
        EXPECT_STREQ(request.file, "kept");
        EXPECT_FALSE(request.use_get);
    }
    EXPECT_STREQ(status_get_message(), "before");
}

TEST_F(TransferFormsTest, TabVisitsTheWidgetsInTheirListedOrder) {
    char name[TransferRequest::kNameSize] = "";
    char host[TransferRequest::kNameSize] = "";
    int protocol = TRANSFER_KERMIT;
    bool useGet = true;
    SendFileForm send(nullptr, name, sizeof name, &protocol);
    send.show();
    EXPECT_EQ(focusOrder(&send, send.tabs()),
              (std::vector<std::string>{"tabs", "LEFileName", "PBBrowse", "PBOk", "PBCancel"}));
    ReceiveFileForm receive(nullptr, name, sizeof name, &protocol, &useGet, host);
    receive.show();
    EXPECT_EQ(focusOrder(&receive, receive.tabs()),
              (std::vector<std::string>{"tabs", "CBUseGet", "LEHostFile", "PBOk", "PBCancel",
                                        "LEFileName", "PBBrowse"}));
}

TEST_F(TransferFormsTest, NameThatDoesNotFitIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(start());
    // Typing stops at the buffer: 2000 typed bytes of one byte each end at 1023.
    char name[TransferRequest::kNameSize];
    std::memset(name, 'k', sizeof name - 1);
    name[sizeof name - 1] = 0;
    int protocol = TRANSFER_KERMIT;
    SendFileForm typed(nullptr, name, sizeof name, &protocol);
    typed.fileName()->setText(QString(2000, QLatin1Char('a')));
    EXPECT_EQ(typed.fileName()->text().size(), TransferRequest::kNameSize - 1);

    // 2000 bytes in 1000 characters pass the typing limit and are refused at OK.
    const QString wide = QString(1000, QChar(0xE9));
    struct Case {
        bool receive;
        bool hostField;
        const char* message;
    };
    const Case cases[] = {
        {false, false, "The text of \"File Name\" is too long: at most 1023 bytes fit."},
        {true, false, "The text of \"File Name\" is too long: at most 1023 bytes fit."},
        {true, true, "The text of \"Host File Name\" is too long: at most 1023 bytes fit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TransferRequest request;
        request.receive = c.receive;
        request.protocol = TRANSFER_ZMODEM;
        std::strcpy(request.file, "kept");
        std::strcpy(request.host_file, "host kept");
        qt->messages.clear();
        qt->answers = {IDOK};
        answerNextModal([&c, &wide](QWidget* dialog) {
            auto* form = qobject_cast<TransferFileForm*>(dialog);
            form->tabs()->setCurrentIndex(0);
            if (c.hostField) {
                auto* r = static_cast<ReceiveFileForm*>(form);
                r->useGet()->click();
                r->hostName()->setText(wide);
            } else {
                form->fileName()->setText(wide);
            }
            form->findChild<QPushButton*>("PBOk")->click();
            EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
            form->reject();
        });
        EXPECT_FALSE(c.receive ? window->askReceiveFile(request) : window->askSendFile(request));
        EXPECT_EQ(qt->messages, std::vector<std::string>{c.message});
        EXPECT_EQ(request.protocol, TRANSFER_ZMODEM);
        EXPECT_STREQ(request.file, "kept");
        EXPECT_STREQ(request.host_file, "host kept");
        EXPECT_FALSE(request.use_get);
    }
}

// ---- The File Transfer Status window.

TEST_F(TransferFormsTest, StatusWindowShowsCaptionsTitleTypeAndValues) {
    ASSERT_TRUE(start());
    // The clock stands still, so the rate shown stays 0 however slowly the updates come.
    FakeClock clock;
    set_clock(&clock);
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "/tmp/in.dat", true);
    ASSERT_NE(status(), nullptr);
    EXPECT_EQ(status()->windowTitle(), "KERMIT: Receive File");
    EXPECT_EQ(status()->size(), QSize(291, 339));
    EXPECT_EQ(status()->windowType(), Qt::Tool);
    std::vector<std::string> captions;
    for (QLabel* label : status()->findChildren<QLabel*>())
        if (label->objectName().isEmpty())
            captions.push_back(label->text().toStdString());
    EXPECT_EQ(captions,
              (std::vector<std::string>{"File Name:", "File Count:", "Block Number:",
                                        "Byte Count:", "File Size:", "Percent Copied:",
                                        "Bytes Per Second:", "Error Count:", "Transfer Type:"}));
    EXPECT_EQ(status()->transferType(), "Kermit");

    struct Update {
        const char* file;
        int64_t block, size, bytes, errors, files;
        std::vector<std::string> shown;  // fields 15 to 22
    };
    const Update updates[] = {
        {"/tmp/a:b\\in.dat", 3, 400, 100, 2, 1, {"in.dat", "1", "3", "100", "400", "25%", "0", "2"}},
        // A size the host did not give: "?" for the size and the share.
        {"/tmp/in.dat", 4, 0, 150, 2, 1, {"in.dat", "1", "4", "150", "?", "?", "0", "2"}},
    };
    for (const Update& u : updates) {
        sys_update_transfer_progress(nullptr, u.file, u.block, u.size, u.bytes, u.errors, u.files);
        std::vector<std::string> shown;
        for (int field = TRANSFER_FIELD_FILE_NAME; field <= TRANSFER_FIELD_ERRORS; ++field)
            shown.push_back(status()->fieldText(field).toStdString());
        EXPECT_EQ(shown, u.shown);
    }
    set_clock(nullptr);
    sys_end_transfer_notice();
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(aborts, 0) << "the end of a transfer aborts nothing";

    // The next transfer's first update fills every value, equal to the last ones or not.
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "/tmp/in.dat", false);
    EXPECT_EQ(status()->windowTitle(), "KERMIT: Send File");
    sys_update_transfer_progress(nullptr, "/tmp/in.dat", 4, 0, 150, 2, 1);
    for (int field = TRANSFER_FIELD_FILE_NAME; field <= TRANSFER_FIELD_ERRORS; ++field)
        EXPECT_FALSE(status()->fieldText(field).isEmpty()) << field;
    sys_end_transfer_notice();
}

TEST_F(TransferFormsTest, EveryWayOfClosingAbortsTheTransferOnce) {
    ASSERT_TRUE(start());
    struct Case {
        const char* way;
        std::function<void(FileTransferStatus*)> close;
    };
    const Case cases[] = {
        {"Cancel", [](FileTransferStatus* s) { s->findChild<QPushButton*>("PBCancel")->click(); }},
        {"Escape", [](FileTransferStatus* s) { pressKey(s, Qt::Key_Escape); }},
        {"Return", [](FileTransferStatus* s) { pressKey(s, Qt::Key_Return); }},
        {"Enter", [](FileTransferStatus* s) { pressKey(s, Qt::Key_Enter); }},
        {"close box", [](FileTransferStatus* s) { s->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        aborts = 0;
        sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "/tmp/in.dat", true);
        FileTransferStatus* s = status();
        ASSERT_NE(s, nullptr);
        // Other keys are swallowed.
        pressKey(s, Qt::Key_A);
        pressKey(s, Qt::Key_Space);
        EXPECT_EQ(aborts, 0);
        c.close(s);
        EXPECT_EQ(aborts, 1);
        // The transfer has not ended yet: the window stays until it has.
        EXPECT_TRUE(s->isVisible());
        s->close();
        EXPECT_EQ(aborts, 1);
        sys_end_transfer_notice();
        EXPECT_EQ(status(), nullptr);
    }
}

TEST_F(TransferFormsTest, AbortThatEndsTheTransferInsideTheCloseIsSafe) {
    ASSERT_TRUE(start());
    // As Kermit does: the abort sends its error packet and gives the end notice at once, which
    // closes the window while its close handling still runs.
    hook::kermit_abort.override_with([] { sys_end_transfer_notice(false, "cancelled"); });
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "/tmp/in.dat", true);
    QPointer<QDialog> s = window->transferStatus();
    ASSERT_FALSE(s.isNull());
    pressKey(s, Qt::Key_Escape);
    EXPECT_EQ(window->transferStatus(), nullptr);
    EXPECT_FALSE(sys_transfer_running());
    EXPECT_STREQ(status_get_message(), "KERMIT file transfer failed: cancelled");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.isNull()) << "deleted once its close handling had returned";
}

TEST_F(TransferFormsTest, StatusWindowLeavesTheFocusOnTheTerminal) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform activates every window it shows";
    ASSERT_TRUE(start());
    // A window manager on a busy machine may map the window after the first activation request
    // and drop it: the request is repeated until the terminal has the focus, for a bounded time.
    const auto focus_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        window->activateWindow();
        window->terminalWidget()->setFocus();
        settle();
    } while (QApplication::focusWidget() != window->terminalWidget() &&
             std::chrono::steady_clock::now() < focus_end);
    if (QApplication::focusWidget() != window->terminalWidget())
        GTEST_SKIP() << "this window system gives the terminal no focus";
    // A window manager gives a new window the focus when the user has just typed into its
    // program; press a key for real (through the X test extension) so that rule applies.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (find_program("xdotool").empty())
            GTEST_FAIL() << missing_program_message("xdotool");
        PeerProcess key;
        ASSERT_TRUE(key.start({"xdotool", "key", "--clearmodifiers", "shift"}));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (key.running() && std::chrono::steady_clock::now() < end)
            settle();
        ASSERT_FALSE(key.running());
        settle();
    }
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "/tmp/in.dat", true);
    ASSERT_NE(status(), nullptr);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Once the window manager has mapped the window it has also decided on its focus.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(status()->windowHandle() && status()->windowHandle()->isExposed()) &&
               std::chrono::steady_clock::now() < end)
            settle();
        ASSERT_TRUE(status()->windowHandle() && status()->windowHandle()->isExposed());
        // A user time of 0 tells any window manager not to focus the window when it maps it.
        PeerProcess property;
        ASSERT_TRUE(property.start({"xprop", "-id", std::to_string(status()->winId()),
                                    "_NET_WM_USER_TIME"}));
        EXPECT_TRUE(property.wait_for_output("= 0\n", 10000)) << property.output();
    }
    settle();
    EXPECT_TRUE(status()->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    EXPECT_EQ(QApplication::focusWidget(), window->terminalWidget());
    sys_end_transfer_notice();
}

// ---- A live transfer.

TEST_F(TransferFormsTest, KermitReceiveFromCKermitFillsTheWindowAsItRuns) {
    if (find_program("kermit").empty())
        GTEST_FAIL() << missing_program_message("kermit");
    ASSERT_TRUE(start());
    hook::kermit_receive_file.clear_override();
    hook::kermit_abort.clear_override();
    const std::string here = make_temp_dir();
    const std::string there = make_temp_dir();
    // Random bytes: a run of one byte would travel in a few packets as repeat counts.
    const std::string content = random_bytes(200000, 57);
    ASSERT_TRUE(spit(there + "/big.txt", content));
    PtyPeer peer;
    ASSERT_TRUE(peer.start({"kermit", "-Y", "-i", "-C",
                            "set file names literal, set window 4, send big.txt, exit"},
                           there, true));
    set_host_io(&peer);
    set_transfer_link(&peer);
    ASSERT_TRUE(peer.wait_for_raw_mode());
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, (here + "/*").c_str(), true);
    ASSERT_NE(status(), nullptr);
    std::vector<QString> byteCounts;
    // The window is told of the bytes at most every PROGRESS_INTERVAL_MS: here that much passes
    // at every reading of the clock, however fast the machine.
    FakeClock clock;
    clock.step_per_reading = PROGRESS_INTERVAL_MS;
    set_clock(&clock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (kermit_is_active() && std::chrono::steady_clock::now() < end) {
        if (pump_host_data() == 0)
            peer.wait_readable(5);
        if (status()) {
            const QString bytes = status()->fieldText(TRANSFER_FIELD_BYTES);
            if (byteCounts.empty() || byteCounts.back() != bytes)
                byteCounts.push_back(bytes);
            EXPECT_EQ(status()->fieldText(TRANSFER_FIELD_FILE_NAME).isEmpty(), bytes.isEmpty());
        }
    }
    set_clock(nullptr);
    EXPECT_FALSE(kermit_is_active());
    EXPECT_EQ(kermit_last_result(), 1) << status_get_message();
    std::string seen;
    for (const QString& b : byteCounts)
        seen += " [" + b.toStdString() + "]";
    // Empty before the first packet, then at least two counts before the end closed the window.
    EXPECT_GE(byteCounts.size(), 3u) << "the byte count moved while the file came in:" << seen;
    EXPECT_EQ(status(), nullptr) << "the end closed the window";
    EXPECT_TRUE(slurp(here + "/big.txt") == content);
    peer.stop();
    set_transfer_link(nullptr);
    set_host_io(nullptr);
    remove_tree(here);
    remove_tree(there);
}

// ---- A send takes only the files the user chose.

// rz waits on the host and the configuration folder (the current one) holds the Session List and
// a recorded script only its owner reads. Return on the fresh dialog's ZModem page sends nothing
// of that folder: nothing reaches rz, no status window opens, and the notice names the folder.
// The file then picked with "..." from that folder goes whole to the same rz, and it alone.
TEST_F(TransferFormsTest, ReturnOnTheFreshSendDialogSendsNothingAndAPickedFileGoesWhole) {
    if (find_program("rz").empty())
        GTEST_FAIL() << missing_program_message("rz");
    ASSERT_TRUE(start());
    // The start has entered the configuration folder.
    char real[PATH_MAX];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    const std::string config = real;
    ASSERT_EQ(config, get_configuration_folder());
    const std::string recorded = "send \"s3cret\\r\"\n";
    ASSERT_TRUE(spit(config + "/mvcomm.ini", "[Test Host]\nhost-name = 127.0.0.1\n"));
    ASSERT_TRUE(spit(config + "/recorded.msl", recorded));
    ASSERT_EQ(chmod((config + "/recorded.msl").c_str(), 0600), 0);
    const std::string there = make_temp_dir();
    PtyPeer peer;
    ASSERT_TRUE(peer.start({"rz"}, there, true));
    set_host_io(&peer);
    set_transfer_link(&peer);

    answerNextModal([](QWidget* dialog) {
        auto* form = qobject_cast<TransferFileForm*>(dialog);
        ASSERT_NE(form, nullptr);
        form->tabs()->setCurrentIndex(1);
        EXPECT_EQ(form->fileName()->text(), "*");
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(form->focusWidget() ? form->focusWidget() : form, &press);
    });
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, nullptr, false);
    EXPECT_EQ(pendingModalAnswers(), 0);
    EXPECT_EQ(sys_last_transfer_result(), 0);
    EXPECT_EQ(peer.sent, "") << "nothing reaches rz";
    EXPECT_EQ(status(), nullptr);
    EXPECT_NE(std::string(status_get_message()).find("ZMODEM file transfer failed"),
              std::string::npos)
        << status_get_message();
    QString notice;
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        if (box->isVisible())
            notice = box->text();
    const std::string named = "configuration folder " + config + ":";
    EXPECT_TRUE(notice.contains(QString::fromLocal8Bit(named.c_str()))) << notice.toStdString();
    EXPECT_TRUE(notice.contains("choose the files")) << notice.toStdString();

    const std::string picked = config + "/recorded.msl";
    setFormRunner(FormId::OpenFile, [picked](FormRequest& r) {
        r.text = QString::fromLocal8Bit(picked.c_str());
        return 1;
    });
    answerNextModal([picked](QWidget* dialog) {
        auto* form = qobject_cast<TransferFileForm*>(dialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->currentProtocol(), TRANSFER_ZMODEM);
        form->findChild<QPushButton*>("PBBrowse")->click();
        EXPECT_EQ(form->fileName()->text().toStdString(), picked);
        form->findChild<QPushButton*>("PBOk")->click();
    });
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, nullptr, false);
    EXPECT_EQ(sys_last_transfer_result(), 1) << status_get_message();
    EXPECT_TRUE(peer.wait_exit(20000));
    EXPECT_TRUE(slurp(there + "/recorded.msl") == recorded);
    EXPECT_FALSE(path_exists(there + "/mvcomm.ini"));
    installStandardForms();
    peer.stop();
    set_transfer_link(nullptr);
    set_host_io(nullptr);
    remove_tree(there);
}

}  // namespace
