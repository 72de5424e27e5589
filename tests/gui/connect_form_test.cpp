// The Connect dialog offscreen: what each terminal type and security offers, what every field
// stores, the keys, the checks on Connect, the untouched round trip and the saved connections of
// "mvcomm.ini".
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "settings/saved_connections.h"
#include "comm/serial_port.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "settings/message_box.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/forms.h"
#include "gui/qt/table_widgets.h"
#include "modal_guard.h"
#include "setup_form_helpers.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

// Reads the file byte for byte; binary mode keeps line ends as they are, so two results can be
// compared to prove that a file did not change. A file that cannot be opened gives an empty string
// and no error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts newline characters, so text after the last newline is not counted: "a\nb\n" gives 2,
// "a\nb" gives 1.
int count_lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Chooses a row by its full text, as a click would, so that the dialog's handlers run. The text
// must match exactly one row. On a failure the ASSERT leaves just this helper: the caller goes on
// with the row that was current before.
void pickRow(QListWidget* list, const char* text) {
    const auto items = list->findItems(QString::fromLatin1(text), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text;
    list->setCurrentItem(items[0]);
}

// Delivers a key press straight to the widget, without the window system or the focus deciding who
// gets it. sendEvent returns after the handler has run, so the effect can be checked on the next
// line.
void pressOn(QWidget* widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
}

// The texts from top to bottom, so that a comparison with a list checks the order and the number
// of rows as well as the names.
std::vector<std::string> rows(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// The serial ports the scan finds in these tests.
const char* const kPorts[] = {"ttyS0", "ttyUSB0"};
// The position of the fake scan in kPorts. The enumerate hook sets it back to 0, and every port
// handed out moves it on by one.
int scanned = 0;

// Replaces the serial port hooks, so that the port list does not depend on the machine. A scan
// gives "ttyS0", then "ttyUSB0", then -1 with an empty name as the end mark. It must run before a
// dialog is opened that is to show these ports.
void installFakeSerialScan() {
    static SerialPort port;
    // All callers get the one static port, which outlives each test; the free hook therefore has
    // to do nothing, as there is nothing on the heap to release.
    hook::serial_alloc.override_with([] { return &port; });
    hook::serial_free.override_with([](Session*, SerialPort*) {});
    hook::serial_enumerate_ports.override_with([](SerialPort*) {
        scanned = 0;
        return 0;
    });
    hook::serial_next_port.override_with([](SerialPort*, char* buffer) {
        // The 2 is the number of names in kPorts and has to change with it. With both names handed
        // out, the buffer is emptied and -1 ends the scan; reading on would go past the array.
        if (scanned >= 2) {
            buffer[0] = 0;
            return -1;
        }
        std::strcpy(buffer, kPorts[scanned++]);
        return 0;
    });
}

// The common ground of the tests: a current session for the dialog to read and store into, fake
// serial ports, and one ConnectForm at a time. Tests use the dialog in two ways: open() builds it
// without showing it, so they ask isVisibleTo(), while runConnect() runs it modally to get its
// result.
class ConnectFormTest : public MelvoroHomeTest {
protected:
    // The base class goes first, then the hooks, then the session. The host name is set after the
    // defaults, so the defaults cannot overwrite it. Emulation type 1 is the known start that
    // later checks on the settings compare with.
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        installFakeSerialScan();
        session = session_create(nullptr, 1, "", 0);
        ASSERT_NE(session, nullptr);
        set_current_session(session);
        set_default_session_params(session);
        set_session_string(session, CS_HOST_NAME, "stored.example");
        set_setup_value(SK_EMULATION_TYPE, 1);
        installConnectForms();
    }

    // The dialog goes before the session, because the dialog works on the current session and must
    // not outlive it. The base class comes last.
    void TearDown() override {
        form.reset();
        release_current_session();
        MelvoroHomeTest::TearDown();
    }

    // The fixture owns the dialog; the caller gets a plain pointer that ends with the next open()
    // or with TearDown. The new dialog is built before the old one is deleted, so tests that call
    // this in a loop must fetch their child widgets again each time.
    ConnectForm* open() {
        form = std::make_unique<ConnectForm>(nullptr);
        return form.get();
    }

    // The connection as a section of a connection file.
    std::string section() {
        // Goes through the program's own writer, so comparing two results covers whatever the
        // writer puts in a file, without naming the parameters one by one. Values the writer
        // leaves out do not show here and need their own checks.
        const std::string path = home + "/section.mvc";
        EXPECT_TRUE(write_connection_file(session, path.c_str()));
        return slurp(path);
    }

    // Runs the Connect form as the main window does; answer acts on the open dialog.
    int runConnect(const std::function<void(ConnectForm*)>& answer) {
        // The answer is queued before runForm, which does not return until the dialog has closed.
        // An ASSERT that fails inside the lambda leaves the lambda and not the test. The result is
        // 1 for a connect and 0 for any other way out.
        answerNextModal([answer](QWidget* dialog) {
            auto* f = qobject_cast<ConnectForm*>(dialog);
            ASSERT_NE(f, nullptr);
            answer(f);
            // A refused Connect, or an answer that does not close the dialog, would leave the
            // modal loop running and hang the test; rejecting the dialog lets runForm return.
            if (f->isVisible())
                f->reject();
        });
        FormRequest request;
        const int result = runForm(FormId::Connect, request);
        // Zero shows that the dialog did open and used up the answer. One left over would be given
        // to the next dialog that opens, perhaps in another step.
        EXPECT_EQ(pendingModalAnswers(), 0);
        return result;
    }

    Session* session = nullptr;
    std::unique_ptr<ConnectForm> form;
};

// ---- What the terminal type and the security offer.

struct TypeCase {
    // The value picked in the terminal type table, which is also the value the emulation setting
    // holds after Connect.
    int type;
    // The whole session type list in its order; a missing, extra or moved row fails the case.
    std::vector<std::string> sessionTypes;
    const char* defaultId;
    // The one group box of the four that is to be seen. It is also expected to be the parent of
    // the host name field.
    const char* page;
    // Samples of the fields that tell this type from the others, not the full set; a field in
    // neither list is not checked.
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

// All types are picked one after another in the same dialog, so each case also checks that what
// the type before it showed is taken back. Going from 20 to 21, for instance, the message queue
// fields have to appear and CKAutoSignOn has to go.
TEST_F(ConnectFormTest, TerminalTypeChoosesSessionTypesDefaultIdPageAndFields) {
    const TypeCase cases[] = {
        {6, {"TELNET", "COM"}, "VT220", "GBTelnet", {"LETerminalName", "LEPortNumber"}, {"LEService"}},
        {10, {"TELNET", "COM"}, "D412", "GBTelnet", {"LETerminalName"}, {}},
        {18, {"TN3270"}, "3278-2-E (24x80)", "GBTN3270", {"CBLuName", "LEPortNumber"}, {"CKAssociated"}},
        {19, {"TN3270"}, "3287-1", "GBTN3270", {"CKAssociated", "CKUseTN3270E"}, {}},
        {20, {"TN5250"}, "3477-FC (27x132)", "GBTN5250", {"CKAutoSignOn", "LEDeviceName"},
         {"LEMessageQueue", "LEMessageLibrary"}},
        {21, {"TN5250"}, "3812-1", "GBTN5250", {"LEMessageQueue", "LEMessageLibrary"}, {"CKAutoSignOn"}},
        {29, {"TELNET", "COM"}, "TANDEM 6530", "GBTelnet", {"LEService"}, {"LETerminalName"}},
        {30, {"NSVT", "TELNET", "COM"}, "HP 700/92", "GBTelnet", {"LETerminalName"}, {"LEService"}},
    };
    ConnectForm* f = open();
    auto* type = child<ComboBoxWithTable>(f, "CBTerminalType");
    auto* sessions = child<QListWidget>(f, "LBSessionType");
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        pick(type, c.type);
        EXPECT_EQ(rows(sessions), c.sessionTypes);
        EXPECT_EQ(child<QComboBox>(f, "CBTerminalID")->currentText().toStdString(), c.defaultId);
        // Exactly one of the four pages may be visible. The dialog itself is not shown in this
        // test, so isVisible() would be false for everything; isVisibleTo(f) tells what would be
        // seen if it were.
        for (const char* page : {"GBTelnet", "GBSerial", "GBTN3270", "GBTN5250"})
            EXPECT_EQ(child<QWidget>(f, page)->isVisibleTo(f), std::strcmp(page, c.page) == 0)
                << page;
        EXPECT_TRUE(child<QWidget>(f, "LEHostName")->isVisibleTo(f));
        // There is a single host name field, and it moves to the page in use. A page left without
        // it would pass the visibility checks on its own fields, so the parent is checked too.
        EXPECT_EQ(child<QWidget>(f, "LEHostName")->parentWidget()->objectName().toStdString(), c.page);
        for (const char* name : c.shown)
            EXPECT_TRUE(child<QWidget>(f, name)->isVisibleTo(f)) << name;
        for (const char* name : c.hidden)
            EXPECT_FALSE(child<QWidget>(f, name)->isVisibleTo(f)) << name;
    }
    // HP 700 kept TELNET current; NSVT shows the host and the service only, COM the serial page.
    EXPECT_EQ(sessions->currentItem()->text(), "TELNET");
    pickRow(sessions, "NSVT");
    EXPECT_TRUE(child<QWidget>(f, "LEService")->isVisibleTo(f));
    for (const char* name : {"LETerminalName", "LEPortNumber", "LEKeepAlive", "CKSetWindowSize"})
        EXPECT_FALSE(child<QWidget>(f, name)->isVisibleTo(f)) << name;
    pickRow(sessions, "COM");
    EXPECT_TRUE(child<QWidget>(f, "GBSerial")->isVisibleTo(f));
    EXPECT_FALSE(child<QWidget>(f, "GBTelnet")->isVisibleTo(f));
    // The ports were found without the session.
    auto* ports = child<QComboBox>(f, "CBSerialPort");
    // The two names come from the fake scan in its order, so index 1 is "ttyUSB0". Other tests
    // choose their serial port by this index.
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(1), "ttyUSB0");
}

// Security 1 brings port 992 and the list of TLS versions, 2 brings port 22 and the Details
// button, 0 brings port 23 and neither. Security 0 comes last, so that picking it is a real change
// from 2 and not a second choice of the current row.
TEST_F(ConnectFormTest, SecurityChoosesPortAndDetailWidget) {
    struct Case {
        int security;
        const char* port;
        bool sslVersions;
        bool details;
    };
    const Case cases[] = {{1, "992", true, false}, {2, "22", false, true}, {0, "23", false, false}};
    ConnectForm* f = open();
    auto* security = child<ComboBoxWithTable>(f, "CBSecurity");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.security);
        // A port typed by hand comes first, so the expected number can come from nothing but the
        // choice of security. It also fixes that such a choice replaces what the user typed.
        child<QLineEdit>(f, "LEPortNumber")->setText("4000");
        pick(security, c.security);
        EXPECT_EQ(child<QLineEdit>(f, "LEPortNumber")->text().toStdString(), c.port);
        EXPECT_EQ(child<QWidget>(f, "CBSslType")->isVisibleTo(f), c.sslVersions);
        EXPECT_EQ(child<QWidget>(f, "PBDetails")->isVisibleTo(f), c.details);
    }
    // Each stored version keeps its row, and each row names what it connects with.
    auto* versions = child<QComboBox>(f, "CBSslType");
    ASSERT_EQ(versions->count(), 3);
    for (int i = 0; i < versions->count(); ++i) {
        EXPECT_TRUE(versions->itemText(i).startsWith("TLS 1.2+")) << i;
    }
    EXPECT_TRUE(versions->toolTip().contains("TLS 1.2 or later"));
}

// ---- What the fields store.

TEST_F(ConnectFormTest, EveryFieldChangedThenConnectStoresTheHandMadeConnection) {
    // TN5250 page fields first, then the telnet ones that every store writes as well.
    const int result = runConnect([](ConnectForm* f) {
        // The type comes first because it decides which page is shown and which session types are
        // offered; the fields after it belong to that page.
        pick(child<ComboBoxWithTable>(f, "CBTerminalType"), 21);
        child<QLineEdit>(f, "LEHostName")->setText("as400.example");
        child<QLineEdit>(f, "LEDeviceName")->setText("PRT01");
        child<QLineEdit>(f, "LEMessageQueue")->setText("QSYSOPR");
        child<QLineEdit>(f, "LEMessageLibrary")->setText("QSYS");
        child<QLineEdit>(f, "LEPortNumber")->setText("8023");
        child<QLineEdit>(f, "LEKeepAlive")->setText("30");
        pick(child<ComboBoxWithTable>(f, "CBSecurity"), 1);
        // The port has to be typed after the security: picking SSL puts 992 in the field and wipes
        // out the 8023 from above. The value expected in the session is therefore 8992.
        child<QLineEdit>(f, "LEPortNumber")->setText("8992");
        pick(child<ComboBoxWithTable>(f, "CBSslType"), 2);
        child<QLineEdit>(f, "LEScriptFile")->setText("/home/u/login.msl");
        child<QLineEdit>(f, "LESetupFile")->setText("/home/u/site.mvs");
        pick(child<ComboBoxWithTable>(f, "CBBaudRate"), 19200);
        pick(child<ComboBoxWithTable>(f, "CBParity"), 6);
        // The row index itself is the stored value here, so row 1 is expected as CP_STOP_BITS 1.
        // The boxes with a table are picked by value instead, as with 19200 for the baud rate.
        child<QComboBox>(f, "CBStopBits")->setCurrentIndex(1);
        pick(child<ComboBoxWithTable>(f, "CBFlowControl"), 2);
        child<QComboBox>(f, "CBSerialPort")->setCurrentIndex(1);
        child<QLineEdit>(f, "LEDialNumber")->setText("5551234");
        f->findChild<QWidget*>("PBConnect")->setFocus();
        f->slotConnect();
    });
    EXPECT_EQ(result, 1);
    // The header of a section is the entry name. Naming the connection like the hand-made one
    // makes the writer begin its section with [Printer].
    set_session_string(session, CS_ENTRY_NAME, "Printer");
    const std::string hand =
        "\n[Printer]\n"
        "comm-type = tn5250\n"
        "host-name = as400.example\n"
        "telnet-port = 8992\n"
        "device-name = PRT01\n"
        "message-queue = QSYSOPR\n"
        "message-library = QSYS\n";
    const std::string path = home + "/hand.mvc";
    spit(path, hand);
    // The defaults go in first, so the parameters the hand-made file does not mention have a
    // defined value. The reader returns its complaints as text; an empty string means that each
    // line was understood.
    ConnectionParams expected{};
    set_default_session_params(&expected);
    ASSERT_EQ(read_connection_file(&expected, path.c_str()), "");
    const ConnectionParams* got = session_connection_params(session);
    const struct {
        int param;
        int value;
    } params[] = {{CP_COMM_TYPE, 18},      {CP_TERMINAL_TYPE, 21}, {CP_TERMINAL_MODEL, 0},
                  {CP_TELNET_PORT, 8992},  {CP_KEEP_ALIVE_TIMEOUT, 30}, {CP_SECURITY_TYPE, 1},
                  {CP_SSL_TYPE, 2},        {CP_BAUD_RATE, 19200},  {CP_PARITY, 6},
                  {CP_STOP_BITS, 1},       {CP_FLOW_CONTROL, 2}};
    for (const auto& p : params)
        EXPECT_EQ(got->params[p.param], p.value) << "parameter " << p.param;
    EXPECT_STREQ(got->serial_device_name, "ttyUSB0");
    EXPECT_STREQ(got->phone_number, "5551234");
    EXPECT_STREQ(got->login_command_file, "/home/u/login.msl");
    EXPECT_STREQ(got->terminal_setup_file, "/home/u/site.mvs");
    // The section the connection writes is the hand-made one plus the keys this type carries
    // that the hand-made file leaves at their defaults.
    const std::string written = section();
    // With a newline before and after it, a text matches as a whole line: "telnet-port = 8992"
    // would not be found inside "telnet-port = 89921". This also holds for the header, since the
    // section starts with an empty line.
    for (const char* line :
         {"[Printer]", "comm-type = tn5250", "host-name = as400.example", "telnet-port = 8992",
          "device-name = PRT01", "message-queue = QSYSOPR", "message-library = QSYS",
          "security-type = ssl", "ssl-type = tls1", "keep-alive-timeout = 30",
          "login-command-file = /home/u/login.msl", "terminal-setup-file = /home/u/site.mvs"})
        EXPECT_NE(written.find("\n" + std::string(line) + "\n"), std::string::npos)
            << line << "\n"
            << written;
    EXPECT_STREQ(got->host_name, expected.host_name);
    EXPECT_STREQ(got->device_name, expected.device_name);
    EXPECT_STREQ(got->message_queue, expected.message_queue);
    EXPECT_STREQ(got->message_library, expected.message_library);
    // The emulation choice went to the settings.
    EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), 21);
}

// The result tells the main window whether to connect, so it must be 1 for Return, Enter and the
// Connect button and 0 for the rest. Return and Enter are two cases because Qt has separate key
// codes for the main key and the one on the keypad.
TEST_F(ConnectFormTest, EscapeClosesReturnConnectsAndOnlyConnectConnects) {
    struct Case {
        const char* name;
        std::function<void(ConnectForm*)> act;
        int result;
    };
    const Case cases[] = {
        {"Escape", [](ConnectForm* f) { pressOn(f, Qt::Key_Escape); }, 0},
        {"Return", [](ConnectForm* f) { pressOn(f, Qt::Key_Return); }, 1},
        {"Enter", [](ConnectForm* f) { pressOn(f, Qt::Key_Enter); }, 1},
        {"Close", [](ConnectForm* f) { child<QPushButton>(f, "PBClose")->click(); }, 0},
        {"window close", [](ConnectForm* f) { f->close(); }, 0},
        {"Connect", [](ConnectForm* f) { child<QPushButton>(f, "PBConnect")->click(); }, 1},
        {"other key", [](ConnectForm* f) {
             // A key without a meaning for the dialog must leave it open. The dialog is then
             // closed by hand, which accounts for the 0 expected in this case.
             pressOn(f, Qt::Key_A);
             EXPECT_TRUE(f->isVisible());
             f->slotClose();
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host name differs in each case, for example "edited-Escape". All cases share one
        // session, so a fixed name could be left over from the case before and hide a way out that
        // stores nothing.
        const std::string host = std::string("edited-") + c.name;
        const int result = runConnect([&](ConnectForm* f) {
            child<QLineEdit>(f, "LEHostName")->setText(QString::fromStdString(host));
            c.act(f);
        });
        EXPECT_EQ(result, c.result);
        // Every way out keeps the edit in the session.
        EXPECT_EQ(std::string(get_session_string(session, CS_HOST_NAME)), host);
    }
}

// The dialog chooses its first focus from the stored host name. Spaces alone count as empty. With
// a host stored the user is not put into that field, and on the serial page the field is not there
// to take the focus.
TEST_F(ConnectFormTest, KeyboardStartsInHostNameWhileItIsEmpty) {
    struct Case {
        const char* name;
        const char* host;
        int comm;
        bool inHostName;
    };
    const Case cases[] = {
        {"empty host", "", COMM_TELNET, true},
        {"blank host", "  ", COMM_TELNET, true},
        {"stored host", "stored.example", COMM_TELNET, false},
        {"serial line, no host field", "", COMM_COM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set again for each case, before the dialog opens and reads them, because
        // closing the dialog writes its fields back into the session.
        set_session_string(session, CS_HOST_NAME, c.host);
        set_session_param(session, CP_COMM_TYPE, c.comm);
        // Stays empty if the dialog has no focus widget, which then counts as not being in the
        // host name field.
        QString focused;
        runConnect([&](ConnectForm* f) {
            if (QWidget* w = f->focusWidget())
                focused = w->objectName();
            f->slotClose();
        });
        EXPECT_EQ(focused == "LEHostName", c.inHostName) << focused.toStdString();
    }
}

// Checks what a user without a mouse meets: the tab order on each page, from its first field to
// the terminal type, and the letter that leads to each field. The order follows the page in use,
// so it is walked again after each change of type or session type.
TEST_F(ConnectFormTest, TabWalksEachPageTopDownAndMnemonicsReachTheirFields) {
    ConnectForm* f = open();
    // Follows Qt's focus chain and notes the widgets Tab would stop at: visible, enabled, taking
    // focus by Tab, and named. Unnamed ones are left out, as the expected lists go by name. The
    // chain is a ring, so the bound of 200 ends the walk if the target is not met.
    auto walk = [f](const char* from, const char* to) {
        std::vector<std::string> seen;
        QWidget* w = child<QWidget>(f, from);
        for (int guard = 0; w && guard < 200; ++guard, w = w->nextInFocusChain()) {
            if (w->isVisibleTo(f) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                !w->objectName().isEmpty())
                seen.push_back(w->objectName().toStdString());
            // Compared after the widget was noted, so the target is the last entry of the list
            // when it can take the focus.
            if (w->objectName() == QLatin1String(to))
                break;
        }
        return seen;
    };
    auto* type = child<ComboBoxWithTable>(f, "CBTerminalType");
    pick(type, 1);
    EXPECT_EQ(walk("LEHostName", "CBTerminalType"),
              (std::vector<std::string>{"LEHostName", "LETerminalName", "CKSetWindowSize",
                                        "LEPortNumber", "LEKeepAlive", "CBTerminalType"}));
    pick(type, 19);
    EXPECT_EQ(walk("LEHostName", "CBTerminalType"),
              (std::vector<std::string>{"LEHostName", "CBLuName", "CKUseTN3270E", "CKAssociated",
                                        "LEPortNumber", "LEKeepAlive", "CBTerminalType"}));
    pick(type, 21);
    EXPECT_EQ(walk("LEHostName", "CBTerminalType"),
              (std::vector<std::string>{"LEHostName", "LEDeviceName", "LEPortNumber",
                                        "LEKeepAlive", "LEMessageQueue", "LEMessageLibrary",
                                        "CBTerminalType"}));
    pick(type, 1);
    pickRow(child<QListWidget>(f, "LBSessionType"), "COM");
    EXPECT_EQ(walk("CBBaudRate", "CBTerminalType"),
              (std::vector<std::string>{"CBBaudRate", "CBParity", "CBStopBits", "CBFlowControl",
                                        "CBSerialPort", "LEDialNumber", "CBTerminalType"}));

    const struct {
        const char* label;
        const char* field;
    } mnemonics[] = {
        {"&Host Name", "LEHostName"},        {"&Terminal Name", "LETerminalName"},
        {"S&ervice", "LEService"},           {"&Port Number", "LEPortNumber"},
        {"&Baud Rate", "CBBaudRate"},        {"&Parity", "CBParity"},
        {"Stop B&its", "CBStopBits"},        {"&Flow Control", "CBFlowControl"},
        {"Port &Number", "CBSerialPort"},    {"&Dial Number", "LEDialNumber"},
        {"&LU Name", "CBLuName"},            {"&Device Name", "LEDeviceName"},
        {"Message &Queue", "LEMessageQueue"}, {"Message Lib&rary", "LEMessageLibrary"},
        {"S&cript File", "LEScriptFile"},    {"&Setup File", "LESetupFile"},
    };
    // Alt and the letter after the ampersand move the focus to the label's buddy; without a buddy
    // the letter does nothing. The search goes on after a hit, so if two labels carry the same
    // text, both must lead to the expected field.
    for (const auto& m : mnemonics) {
        bool found = false;
        for (QLabel* label : f->findChildren<QLabel*>())
            if (label->text() == QLatin1String(m.label)) {
                found = true;
                ASSERT_NE(label->buddy(), nullptr) << m.label;
                EXPECT_EQ(label->buddy()->objectName().toStdString(), m.field) << m.label;
            }
        EXPECT_TRUE(found) << m.label;
    }
    // Check boxes carry the letter in their own text and need no label or buddy.
    for (const char* box : {"CKSetWindowSize", "CKUseTN3270E", "CKAutoSignOn"})
        EXPECT_TRUE(child<QAbstractButton>(f, box)->text().contains('&')) << box;
}

// ---- Opening and closing changes nothing.

TEST_F(ConnectFormTest, UntouchedRoundTripKeepsWhatTheListsDoNotOffer) {
    const std::string stored =
        "\n[Odd]\n"
        "comm-type = telnet\n"
        "host-name = odd.example\n"
        "telnet-port = 0\n"
        "security-type = kerberos\n"
        "kerb-type = kerb4\n"
        "terminal-type = vt100\n"
        "terminal-model = vt101\n";
    const std::string path = home + "/odd.mvc";
    spit(path, stored);
    ASSERT_EQ(read_connection_file(session, path.c_str()), "");
    // These values are set past the file reader, straight into the session, so the dialog meets
    // them whatever the reader would accept.
    set_session_param(session, CP_SSH_TYPE, 7);
    set_session_param(session, CP_BAUD_RATE, 12345);
    set_session_param(session, CP_COMM_TYPE, COMM_RLOGIN);
    set_session_string(session, CS_SERIAL_DEVICE_NAME, "ttyNotScanned");
    // A copy, not the pointer: the dialog works on this very session, and a pointer would show the
    // changed values on both sides of the comparison.
    const ConnectionParams before = *session_connection_params(session);
    const std::string beforeText = section();
    spit(SAVED_CONNECTIONS_FILE, "\n[Kept]\ncomm-type = telnet\nhost-name = kept.example\n");
    struct stat old {};
    ASSERT_EQ(stat(SAVED_CONNECTIONS_FILE, &old), 0);
    // The settings hold VT100 with the ID VT102.
    set_setup_value(2, 2);  // Terminal-ID

    EXPECT_EQ(runConnect([](ConnectForm* f) { child<QPushButton>(f, "PBClose")->click(); }), 0);
    // Only the terminal ID differs: it is the one the settings hold.
    std::string expectedText = beforeText;
    // "terminal-model = vt101" is 22 characters long, 17 up to the value and 5 for it, so exactly
    // this text is replaced. If the line were not in the section, replace would throw and the test
    // would fail.
    expectedText.replace(expectedText.find("terminal-model = vt101"), 22, "terminal-model = vt102");
    EXPECT_EQ(section(), expectedText);
    ConnectionParams after = *session_connection_params(session);
    EXPECT_EQ(after.params[CP_TERMINAL_MODEL], 2);
    // The one permitted difference is put back, so that memcmp can compare the whole structure. A
    // parameter added later is covered without a change here; the separate checks below name the
    // value when one is lost.
    after.params[CP_TERMINAL_MODEL] = before.params[CP_TERMINAL_MODEL];
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    EXPECT_EQ(after.params[CP_SECURITY_TYPE], SECURITY_KERBEROS);
    EXPECT_EQ(after.params[CP_SSH_TYPE], 7);
    EXPECT_EQ(after.params[CP_BAUD_RATE], 12345);
    EXPECT_EQ(after.params[CP_COMM_TYPE], COMM_RLOGIN);
    EXPECT_STREQ(after.serial_device_name, "ttyNotScanned");
    // A port of 0 cannot be used as a number, so the text from the file is kept in a field of its
    // own and has to survive as well.
    EXPECT_STREQ(after.bad_telnet_port, "0");
    struct stat now {};
    ASSERT_EQ(stat(SAVED_CONNECTIONS_FILE, &now), 0);
    // The time and the inode number are there to catch a save with equal content: writing in place
    // changes the first, putting a new file in its place changes the second.
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(now.st_ino, old.st_ino);
}

// ---- Bad input.

TEST_F(ConnectFormTest, ConnectRefusesBadFieldsWithAMessageAndStoresNothing) {
    struct Case {
        const char* field;
        QString value;
        // The words the message must contain, so the user can tell which field is meant; null
        // marks a value that Connect has to accept.
        const char* named;
    };
    // The accepted case has to stay last. It stores its edits, the dial number "changed too" among
    // them, while the refused cases before it expect the stored dial number to be empty. "2e3"
    // stands for numbers in exponent form, which are not a port, although some parsers would read
    // 2000.
    const Case cases[] = {
        {"LEPortNumber", "0", "Port Number"},
        {"LEPortNumber", "70000", "Port Number"},
        {"LEPortNumber", "2e3", "Port Number"},
        {"LEHostName", "", "Host Name"},
        {"LEHostName", QString(400, QLatin1Char('h')), "Host Name"},
        {"LETerminalName", QString::fromUtf8("\xc3\xa9").repeated(24), nullptr},
    };
    // A usable port, so that the bad value typed in a case is the one reason for a refusal. It is
    // also the number the last part of this test expects to find untouched.
    set_session_param(session, CP_TELNET_PORT, 2323);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.left(10).toStdString());
        const std::string before = section();
        bridge.messages.clear();
        // Queues the answer to the message box that a refusal shows. Assigning a new list also
        // drops an answer that an accepted case left unused.
        bridge.answers = {IDOK};
        const int result = runConnect([&](ConnectForm* f) {
            // A good edit next to the bad one: if Connect stored the fields up to the first bad
            // one, this text would show in the session.
            child<QLineEdit>(f, "LEDialNumber")->setText("changed too");
            child<QLineEdit>(f, c.field)->setText(c.value);
            f->slotConnect();
            EXPECT_EQ(f->isVisible(), c.named != nullptr);
            if (f->isVisible())
                f->done(QDialog::Rejected);
        });
        EXPECT_EQ(result, c.named ? 0 : 1);
        if (c.named) {
            ASSERT_EQ(bridge.messages.size(), 1u);
            EXPECT_NE(bridge.messages[0].find(c.named), std::string::npos) << bridge.messages[0];
            EXPECT_EQ(section(), before);
            EXPECT_STREQ(get_session_string(session, CS_PHONE_NUMBER), "");
        } else {
            // 24 characters of two bytes fit the terminal name's 50 bytes.
            EXPECT_TRUE(bridge.messages.empty());
        }
    }
    // A serial session needs its device.
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_string(session, CS_SERIAL_DEVICE_NAME, "ttyS0");
    bridge.messages.clear();
    bridge.answers = {IDOK};
    EXPECT_EQ(runConnect([&](ConnectForm* f) {
                  // The box can be edited, so the user can leave it empty, which picking a row
                  // could not do.
                  child<QComboBox>(f, "CBSerialPort")->setEditText("");
                  f->slotConnect();
                  EXPECT_TRUE(f->isVisible());
                  if (f->isVisible())
                      f->done(QDialog::Rejected);
              }),
              0);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("Port Number"), std::string::npos) << bridge.messages[0];
    EXPECT_STREQ(get_session_string(session, CS_SERIAL_DEVICE_NAME), "ttyS0");
    // Back to telnet, so that the next dialog shows the page with the host and port fields it
    // edits.
    set_session_param(session, CP_COMM_TYPE, COMM_TELNET);

    // Close keeps the edits, but an unusable port leaves the stored one.
    runConnect([](ConnectForm* f) {
        child<QLineEdit>(f, "LEPortNumber")->setText("70000");
        child<QLineEdit>(f, "LEHostName")->setText("closed.example");
        f->slotClose();
    });
    EXPECT_EQ(get_session_param(session, CP_TELNET_PORT), 2323);
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "closed.example");
}

// ---- Saved connections.

class SavedConnectionsTest : public ConnectFormTest {
protected:
    // Starts each test with the entries alpha and beta on disk. Loading and saving them once gives
    // the file the program's own form, so a later save that leaves them alone can be compared byte
    // for byte. The list is owned here and freed after the save.
    void SetUp() override {
        ConnectFormTest::SetUp();
        spit(SAVED_CONNECTIONS_FILE,
             "\n[alpha]\ncomm-type = telnet\nhost-name = alpha.example\n"
             "\n[beta]\ncomm-type = telnet\nhost-name = beta.example\n");
        // As the program writes it.
        ConnectionList* list = load_connection_list();
        ASSERT_TRUE(save_connection_list(list));
        free_connection_list(list);
    }

    // Makes the folder writable again before the base class gets it back. The immutable flag has
    // to go first, because Linux refuses a chmod on an immutable folder. The descriptor is also
    // closed if setting the flag had failed, since it is kept from the moment the folder was
    // opened.
    void TearDown() override {
        if (immutable_ >= 0) {
            int flags = 0;
            ioctl(immutable_, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(immutable_, FS_IOC_SETFLAGS, &flags);
            close(immutable_);
        }
        chmod(home.c_str(), 0700);
        ConnectFormTest::TearDown();
    }

    // Save As with the name typed into the Save Session dialog.
    void saveAs(const char* name) {
        // The answer is queued before the click, because the click returns after the Save Session
        // dialog has closed. open() must have been called before, and for a name already saved the
        // caller must have queued the answer to the question about replacing it.
        answerNextModal([name](QWidget* dialog) {
            auto* save = qobject_cast<saveSessionForm*>(dialog);
            ASSERT_NE(save, nullptr);
            save->findChild<QLineEdit*>("LESessionName")->setText(QString::fromUtf8(name));
            save->findChild<QPushButton*>("PBOk")->click();
        });
        child<QPushButton>(form.get(), "PBSaveAs")->click();
        EXPECT_EQ(pendingModalAnswers(), 0);
    }

    // A folder nobody can write into, root included; false when this file system cannot.
    bool makeFolderReadOnly() {
        if (geteuid() != 0)
            return chmod(home.c_str(), 0555) == 0;
        // The leading colons are needed, since the fixture's own open() hides the system call. The
        // descriptor stays open on purpose: TearDown clears the flag through it.
        immutable_ = ::open(home.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (immutable_ < 0 || ioctl(immutable_, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        // The flags read before are kept and one is added; writing the new flag alone would drop
        // the others.
        flags |= FS_IMMUTABLE_FL;
        return ioctl(immutable_, FS_IOC_SETFLAGS, &flags) == 0;
    }

    // The folder's descriptor while root has it open, else -1, which tells TearDown that there is
    // no flag to clear.
    int immutable_ = -1;
};

// Runs through one dialog from proposal to save, so the steps build on each other: the file and
// the list hold what the steps before them saved. Cancelled dialogs must leave the file alone, new
// names go to the end, and an existing name keeps its place.
TEST_F(SavedConnectionsTest, SaveAsAppendsOverwritesByExactNameAndProposesAName) {
    ConnectForm* f = open();
    auto* list = child<QListWidget>(f, "LBSessionList");
    EXPECT_EQ(rows(list), (std::vector<std::string>{"alpha", "beta"}));
    const std::string before = slurp(SAVED_CONNECTIONS_FILE);

    child<QLineEdit>(f, "LEHostName")->setText("gamma.example");
    QString proposal;
    // Captures the proposed name and cancels. Holding proposal by reference works because the
    // click below does not return until this answer has run.
    answerNextModal([&proposal](QWidget* dialog) {
        proposal = dialog->findChild<QLineEdit*>("LESessionName")->text();
        dialog->findChild<QPushButton*>("PBCancel")->click();
    });
    child<QPushButton>(f, "PBSaveAs")->click();
    EXPECT_EQ(proposal, "TELNET (gamma.example)");
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), before);

    // A secured connection proposes a name of its own kind, not the plain one's.
    for (const auto& [security, expected] :
         {std::pair<int, const char*>{SECURITY_SSH, "SSH (gamma.example)"},
          std::pair<int, const char*>{SECURITY_SSL, "TELNET SSL (gamma.example)"},
          std::pair<int, const char*>{SECURITY_NONE, "TELNET (gamma.example)"}}) {
        pick(child<ComboBoxWithTable>(f, "CBSecurity"), security);
        answerNextModal([&proposal](QWidget* dialog) {
            proposal = dialog->findChild<QLineEdit*>("LESessionName")->text();
            dialog->findChild<QPushButton*>("PBCancel")->click();
        });
        child<QPushButton>(f, "PBSaveAs")->click();
        EXPECT_EQ(proposal.toStdString(), expected);
    }

    saveAs("gamma");
    const std::string appended = slurp(SAVED_CONNECTIONS_FILE);
    // The old content must be an unchanged prefix of the new file, so adding an entry does not
    // rewrite the ones before it.
    ASSERT_EQ(appended.compare(0, before.size(), before), 0) << appended;
    // rfind with position 0 can match at the very start and nowhere else, so the added text has to
    // begin with the empty line and the header.
    EXPECT_EQ(appended.substr(before.size()).rfind("\n[gamma]\n", 0), 0u) << appended;
    EXPECT_NE(appended.find("host-name = gamma.example"), std::string::npos);
    EXPECT_EQ(rows(list), (std::vector<std::string>{"alpha", "beta", "gamma"}));

    child<QLineEdit>(f, "LEHostName")->setText("new-alpha.example");
    bridge.answers = {IDYES};  // replace the saved "alpha"
    saveAs("alpha");
    // Replacing keeps the row where it was; "alpha" is still first and no second row appears.
    EXPECT_EQ(rows(list), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    const std::string overwritten = slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_NE(overwritten.find("[alpha]\ncomm-type = telnet\nhost-name = new-alpha.example"),
              std::string::npos)
        << overwritten;
    EXPECT_EQ(overwritten.find("alpha.example\n\n[beta]"), std::string::npos);

    // Names are compared with regard to case, so "Alpha" is a new connection: no question is
    // asked, no answer is queued, and the row goes to the end.
    saveAs("Alpha");
    EXPECT_EQ(rows(list), (std::vector<std::string>{"alpha", "beta", "gamma", "Alpha"}));

    // A serial connection proposes its port, rate and dial number.
    pickRow(child<QListWidget>(f, "LBSessionType"), "COM");
    pick(child<ComboBoxWithTable>(f, "CBBaudRate"), 9600);
    child<QComboBox>(f, "CBSerialPort")->setCurrentIndex(0);
    answerNextModal([&proposal](QWidget* dialog) {
        proposal = dialog->findChild<QLineEdit*>("LESessionName")->text();
        dialog->findChild<QPushButton*>("PBCancel")->click();
    });
    child<QPushButton>(f, "PBSaveAs")->click();
    // No dial number was entered, so nothing follows the last dash.
    EXPECT_EQ(proposal, "COM (ttyS0-9600-)");
}

// Save As under the name of a saved connection, one of this list or one another instance saved
// meanwhile, asks before replacing it; No goes back to the name.
TEST_F(SavedConnectionsTest, SaveAsOverASavedNameAsksFirst) {
    ConnectForm* f = open();
    auto* list = child<QListWidget>(f, "LBSessionList");
    child<QLineEdit>(f, "LEHostName")->setText("new.example");
    // Another instance saves "delta" while this dialog is open.
    spit(SAVED_CONNECTIONS_FILE, slurp(SAVED_CONNECTIONS_FILE) +
                                     "\n[delta]\ncomm-type = telnet\nhost-name = delta.example\n");
    struct Case {
        const char* name;
        int answer;
        const char* then;  // typed after No; null: Cancel
        std::vector<std::string> rows;
        const char* kept;      // in the file afterwards
        const char* replaced;  // gone from the file afterwards
    };
    const Case cases[] = {
        {"alpha", IDNO, nullptr, {"alpha", "beta", "delta"}, "host-name = alpha.example", nullptr},
        {"alpha", IDNO, "alpha 2", {"alpha", "beta", "delta", "alpha 2"},
         "host-name = alpha.example", nullptr},
        {"beta", IDYES, nullptr, {"alpha", "beta", "delta", "alpha 2"}, nullptr,
         "host-name = beta.example"},
        {"delta", IDYES, nullptr, {"alpha", "beta", "delta", "alpha 2"}, nullptr,
         "host-name = delta.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.answer == IDYES ? " yes" : " no"));
        bridge.messages.clear();
        // Exactly one answer per case: the second name typed after No is new and must not lead to
        // another question, which the count of messages below confirms.
        bridge.answers = {c.answer};
        answerNextModal([&c](QWidget* dialog) {
            auto* name = dialog->findChild<QLineEdit*>("LESessionName");
            name->setText(QString::fromUtf8(c.name));
            dialog->findChild<QPushButton*>("PBOk")->click();
            // After Yes the save is done and the dialog has closed; there is nothing left to
            // press.
            if (c.answer == IDYES)
                return;
            // No must lead back to the open Save Session dialog, where the user can type another
            // name or cancel.
            ASSERT_TRUE(dialog->isVisible());
            if (!c.then) {
                dialog->findChild<QPushButton*>("PBCancel")->click();
                return;
            }
            name->setText(QString::fromUtf8(c.then));
            dialog->findChild<QPushButton*>("PBOk")->click();
        });
        child<QPushButton>(f, "PBSaveAs")->click();
        EXPECT_EQ(pendingModalAnswers(), 0);
        ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
        EXPECT_NE(bridge.messages[0].find(std::string("\"") + c.name + "\""), std::string::npos)
            << bridge.messages[0];
        // Return alone answers No: the saved entry is kept.
        const auto question = std::find_if(bridge.calls.rbegin(), bridge.calls.rend(),
                                           [](const std::string& call) {
                                               return call.rfind("message_box ", 0) == 0;
                                           });
        ASSERT_NE(question, bridge.calls.rend());
        EXPECT_NE(question->find("|0x144"), std::string::npos) << *question;
        EXPECT_EQ(rows(list), c.rows);
        const std::string file = slurp(SAVED_CONNECTIONS_FILE);
        if (c.kept)
            EXPECT_NE(file.find(c.kept), std::string::npos) << file;
        if (c.replaced)
            EXPECT_EQ(file.find(c.replaced), std::string::npos) << file;
    }
}

// A name of spaces counts as empty. The dialog has to say so and stay open, so the user can
// correct the name; leaving by Cancel then saves nothing and adds no row.
TEST_F(SavedConnectionsTest, SaveSessionRefusesAnEmptyName) {
    ConnectForm* f = open();
    const std::string before = slurp(SAVED_CONNECTIONS_FILE);
    bridge.answers = {IDOK};
    answerNextModal([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("LESessionName")->setText("  ");
        dialog->findChild<QPushButton*>("PBOk")->click();
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QPushButton*>("PBCancel")->click();
    });
    child<QPushButton>(f, "PBSaveAs")->click();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("Session Name"), std::string::npos);
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), before);
    EXPECT_EQ(child<QListWidget>(f, "LBSessionList")->count(), 2);
}

// After a delete the row that moved up is selected: deleting row 0 of a, b, c selects row 0 again,
// now "b". Deleting the last row, 2, selects the new last one, 1. With no row left nothing is
// selected, and the same click again would have no target.
TEST_F(SavedConnectionsTest, DeleteSelectsTheRowThatTakesThePlaceOrTheNewLast) {
    struct Case {
        std::vector<std::string> start;
        int deleted;
        std::vector<std::string> left;
        int selected;  // -1: none
    };
    const Case cases[] = {
        {{"a", "b", "c"}, 2, {"a", "b"}, 1},
        {{"a", "b", "c"}, 0, {"b", "c"}, 0},
        {{"a"}, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        std::string file;
        for (const std::string& name : c.start)
            file += "\n[" + name + "]\ncomm-type = telnet\nhost-name = " + name + ".example\n";
        spit(SAVED_CONNECTIONS_FILE, file);
        // The dialog is built after the file is written, because it reads the list when it opens.
        ConnectForm* f = open();
        auto* list = child<QListWidget>(f, "LBSessionList");
        list->setCurrentRow(c.deleted);
        answerNextModal([](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Delete Session");
            // accept() belongs to QDialog, not to QWidget; the cast relies on the question being a
            // QDialog.
            static_cast<QDialog*>(dialog)->accept();
        });
        child<QPushButton>(f, "PBDelete")->click();
        EXPECT_EQ(rows(list), c.left);
        if (c.selected >= 0) {
            // The selection is checked and not just the current row, since in Qt a row can be
            // current without being selected.
            ASSERT_EQ(list->selectedItems().size(), 1);
            EXPECT_EQ(list->row(list->selectedItems()[0]), c.selected);
        } else {
            EXPECT_TRUE(list->selectedItems().empty());
        }
        // The file is read again, because the rows on screen could be right while the entry is
        // still on disk.
        ConnectionList* saved = load_connection_list();
        EXPECT_EQ(connection_list_count(saved), static_cast<int>(c.left.size()));
        free_connection_list(saved);
    }
}

// Goes through the ways in which nothing may happen: Modify and Delete without a row, and a Delete
// the user cancels. No answer is queued for the Delete without a row, as it must not open a dialog
// at all.
TEST_F(SavedConnectionsTest, ModifyWithoutARowAndCancelledDeleteChangeNothing) {
    ConnectForm* f = open();
    const std::string before = slurp(SAVED_CONNECTIONS_FILE);
    child<QLineEdit>(f, "LEHostName")->setText("other.example");
    child<QPushButton>(f, "PBModify")->click();
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), before);
    child<QPushButton>(f, "PBDelete")->click();  // no row: no question
    auto* list = child<QListWidget>(f, "LBSessionList");
    list->setCurrentRow(1);
    answerNextModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    child<QPushButton>(f, "PBDelete")->click();
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), before);
    EXPECT_EQ(list->count(), 2);
    // With a row, Modify rewrites that connection and keeps the rows.
    child<QLineEdit>(f, "LEHostName")->setText("modified.example");
    child<QPushButton>(f, "PBModify")->click();
    EXPECT_NE(slurp(SAVED_CONNECTIONS_FILE).find("[beta]\ncomm-type = telnet\nhost-name = modified.example"),
              std::string::npos);
    EXPECT_EQ(list->count(), 2);
}

// The row the user chose is the one Modify and Delete change, whatever its name looks like.
TEST_F(SavedConnectionsTest, ModifyAndDeleteChangeTheChosenRow) {
    // Longer than an entry name can hold, so the loaded name is its first CONN_ENTRY_NAME_MAX
    // bytes and no longer equals the header in the file.
    const std::string long_name(150, 'L');
    // The length 8 has to be given: 4 letters, the NUL and 3 letters. Built from the literal
    // alone, the string would end at the NUL as "with". After loading, the expected name has a
    // space in its place.
    const std::string nul_name("with\0nul", 8);
    auto entry = [](const std::string& name, const char* host) {
        return "[" + name + "]\ncomm-type = telnet\nhost-name = " + host + "\n";
    };
    struct Case {
        const char* what;
        std::string file;
        // Counted from 0 as in the list widget. For the twins it is 1, where a search by name
        // would stop at row 0.
        int row;
        bool modify;  // else delete
        std::vector<std::pair<std::string, std::string>> entries;  // after reload
    };
    const Case cases[] = {
        {"twin names, Modify of the second row", entry("twin", "one") + entry("twin", "two"), 1,
         true, {{"twin", "one"}, {"twin", "changed.example"}}},
        {"twin names, Delete of the second row", entry("twin", "one") + entry("twin", "two"), 1,
         false, {{"twin", "one"}}},
        {"a 150-byte name, Modify", entry(long_name, "long") + entry("z", "z"), 0, true,
         {{long_name.substr(0, CONN_ENTRY_NAME_MAX), "changed.example"}, {"z", "z"}}},
        {"a 150-byte name, Delete", entry(long_name, "long") + entry("z", "z"), 0, false,
         {{"z", "z"}}},
        {"a name with a NUL, Modify", entry(nul_name, "nul") + entry("z", "z"), 0, true,
         {{"with nul", "changed.example"}, {"z", "z"}}},
        {"a name with a NUL, Delete", entry(nul_name, "nul") + entry("z", "z"), 0, false,
         {{"z", "z"}}},
        {"a lone CR between two entries, Modify of the first",
         "[a]\ncomm-type = telnet\nhost-name = a\r" + entry("b", "b"), 0, true,
         {{"a", "changed.example"}, {"b", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, c.file));
        bridge.messages.clear();
        ConnectForm* f = open();
        auto* list = child<QListWidget>(f, "LBSessionList");
        list->setCurrentRow(c.row);
        if (c.modify) {
            child<QLineEdit>(f, "LEHostName")->setText("changed.example");
            child<QPushButton>(f, "PBModify")->click();
        } else {
            answerNextModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
            child<QPushButton>(f, "PBDelete")->click();
        }
        // Neither opening such a file nor the change itself may bring up a message.
        EXPECT_TRUE(bridge.messages.empty()) << testing::PrintToString(bridge.messages);
        ConnectionList* saved = load_connection_list();
        std::vector<std::pair<std::string, std::string>> entries;
        // The entries of a loaded list are numbered from 1 up to and including the count, unlike
        // the rows of the widget.
        for (int i = 1; i <= connection_list_count(saved); ++i)
            entries.emplace_back(saved->entries[i]->entry_name, saved->entries[i]->host_name);
        free_connection_list(saved);
        EXPECT_EQ(entries, c.entries) << testing::PrintToString(slurp(SAVED_CONNECTIONS_FILE));
        EXPECT_EQ(list->count(), static_cast<int>(c.entries.size()));
    }
}

// The list on screen is older than the file here. Delete must notice that the chosen entry is
// gone, say so by name, leave the file as the other instance wrote it, and bring the rows up to
// date.
TEST_F(SavedConnectionsTest, DeletingARowAnotherInstanceRemovedSaysSo) {
    ConnectForm* f = open();
    auto* list = child<QListWidget>(f, "LBSessionList");
    list->setCurrentRow(1);
    // Another instance deletes beta after the dialog showed it.
    const std::string now = "\n[alpha]\ncomm-type = telnet\nhost-name = alpha.example\n";
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, now));
    bridge.answers = {IDOK};
    answerNextModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    child<QPushButton>(f, "PBDelete")->click();
    ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
    EXPECT_NE(bridge.messages[0].find("\"beta\""), std::string::npos) << bridge.messages[0];
    EXPECT_NE(bridge.messages[0].find("nothing was deleted"), std::string::npos)
        << bridge.messages[0];
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), now);
    EXPECT_EQ(rows(list), std::vector<std::string>{"alpha"});
}

// Choosing a row fills the dialog, and the settings keep their type 1 while the dialog is open.
// Activating another row then connects to that row, and the edit made before is dropped.
TEST_F(SavedConnectionsTest, ChoosingARowLoadsItAndActivatingItConnects) {
    spit(SAVED_CONNECTIONS_FILE,
         "\n[green]\ncomm-type = tn5250\nhost-name = green.example\nterminal-type = 5250 display\n"
         "\n[plain]\ncomm-type = telnet\nhost-name = plain.example\n");
    const int result = runConnect([](ConnectForm* f) {
        auto* list = child<QListWidget>(f, "LBSessionList");
        list->setCurrentRow(0);
        EXPECT_EQ(rows(child<QListWidget>(f, "LBSessionType")), std::vector<std::string>{"TN5250"});
        EXPECT_TRUE(child<QWidget>(f, "GBTN5250")->isVisibleTo(f));
        EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), 1);  // until Connect or Close
        child<QLineEdit>(f, "LEHostName")->setText("unsaved edit");
        // The signal is sent by hand for row 1 while row 0 is still current, so the handler has to
        // load the row it is given and not the one last chosen.
        emit list->itemActivated(list->item(1));
    });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(get_session_string(session, CS_HOST_NAME), "plain.example");
    EXPECT_STREQ(get_session_string(session, CS_ENTRY_NAME), "plain");
}

// A row that names no terminal type shows the session's own type; the row takes a type only
// when the user chooses one, and Connect applies the type shown.
TEST_F(SavedConnectionsTest, RowWithoutTerminalTypeTakesOneOnlyWhenTheUserChoosesIt) {
    // The file as SetUp left it. Modify rewrites it in each case, so it is put back at the start
    // of every round; its entries name no terminal type.
    const std::string list = slurp(SAVED_CONNECTIONS_FILE);
    const struct {
        const char* what;
        int sessionType;      // what the session's connection names; -1: none
        int chosen;           // the type the user picks after choosing the row; -1: none
        const char* shown;    // the type shown for the row
        const char* written;  // what Modify writes into the row; null: no type
        int applied;          // the setup's type after Connect
    } cases[] = {
        {"session without a type, untouched", -1, -1, "VT 100", nullptr, 1},
        {"session with its own type, untouched", 35, -1, "XTERM", nullptr, 35},
        {"type chosen", -1, 2, "VT 100", "terminal-type = vt220-7\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // File, setting and session are all reset here, since Connect in the round before has
        // changed them. In the second case, for example, type 35 from the session is shown as
        // XTERM and applied, while the row still gets no type.
        ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, list));
        set_setup_value(SK_EMULATION_TYPE, 1);
        apply_all_setup_values();  // the terminal runs VT 100
        set_session_param(session, CP_TERMINAL_TYPE, c.sessionType);
        set_session_param(session, CP_TERMINAL_MODEL, 0);
        EXPECT_EQ(runConnect([&c](ConnectForm* f) {
                      child<QListWidget>(f, "LBSessionList")->setCurrentRow(0);
                      // Checked before the user's choice is made, so the type shown comes from the
                      // session and the settings alone.
                      EXPECT_EQ(child<QComboBox>(f, "CBTerminalType")->currentText().toStdString(),
                                c.shown);
                      if (c.chosen >= 0)
                          pick(child<ComboBoxWithTable>(f, "CBTerminalType"), c.chosen);
                      // Modify comes before Connect because Connect closes the dialog. The one
                      // writes the row, the other applies the type to the settings, and the checks
                      // after the dialog look at both.
                      child<QPushButton>(f, "PBModify")->click();
                      child<QPushButton>(f, "PBConnect")->click();
                  }),
                  1);
        const std::string text = slurp(SAVED_CONNECTIONS_FILE);
        // Cuts the text off before the next entry, so a line found or missing is known to be
        // alpha's.
        const std::string alpha = text.substr(0, text.find("[beta]"));
        if (c.written)
            EXPECT_NE(alpha.find(c.written), std::string::npos) << text;
        else
            EXPECT_EQ(alpha.find("terminal-type"), std::string::npos) << text;
        EXPECT_EQ(text.find("vt52"), std::string::npos) << text;
        EXPECT_EQ(get_setup_value(SK_EMULATION_TYPE), c.applied);
    }
}

// The window's title names a saved row only when that row is what is connected to: a row
// chosen and then changed connects under the host and type typed.
TEST_F(SavedConnectionsTest, ConnectingWithChangedFieldsDropsTheSavedName) {
    const struct {
        const char* what;
        std::function<void(ConnectForm*)> edit;
        const char* entry;
        const char* title;
    } cases[] = {
        {"untouched row", [](ConnectForm*) {}, "alpha", "alpha"},
        {"other host",
         [](ConnectForm* f) { child<QLineEdit>(f, "LEHostName")->setText("other.example"); }, "",
         "telnet (other.example)"},
        {"other port",
         [](ConnectForm* f) { child<QLineEdit>(f, "LEPortNumber")->setText("2222"); }, "",
         "telnet (alpha.example)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the name the case before may have stored, so that "alpha" can come from this run
        // alone.
        set_session_string(session, CS_ENTRY_NAME, "");
        const int result = runConnect([&c](ConnectForm* f) {
            child<QListWidget>(f, "LBSessionList")->setCurrentRow(0);
            c.edit(f);
            child<QPushButton>(f, "PBConnect")->click();
        });
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(get_session_string(session, CS_ENTRY_NAME), c.entry);
        char title[200];
        build_session_title(session, title, sizeof title);
        EXPECT_STREQ(title, c.title);
    }
}

// Two instances share one file. This dialog's list was read before "theirs" was added, so writing
// that old list back would lose the entry. Save As has to start from the file as it is now, which
// is also why "theirs" stands before "mine" in the rows.
TEST_F(SavedConnectionsTest, AnotherInstancesChangeSurvivesSaveAs) {
    ConnectForm* f = open();
    // Another instance adds a connection after this dialog read the file.
    ConnectionList* other = load_connection_list();
    ConnectionParams theirs{};
    set_default_session_params(&theirs);
    set_session_string(&theirs, CS_HOST_NAME, "theirs.example");
    // There is no separate save call here: storing into the list is what is expected to put
    // "theirs" into the file.
    ASSERT_EQ(connection_list_store(other, &theirs, "theirs"), 1);
    free_connection_list(other);

    child<QLineEdit>(f, "LEHostName")->setText("mine.example");
    saveAs("mine");
    const std::string text = slurp(SAVED_CONNECTIONS_FILE);
    for (const char* section : {"[alpha]", "[beta]", "[theirs]", "[mine]"})
        EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;
    EXPECT_EQ(rows(child<QListWidget>(f, "LBSessionList")),
              (std::vector<std::string>{"alpha", "beta", "theirs", "mine"}));
}

// An entry with a value the reader does not know still gets its row. The message points at the
// line, and a later save must keep all four lines of the entry, the unknown value and the unknown
// key included.
TEST_F(SavedConnectionsTest, DamagedEntryIsNamedAtOpenAndKeptBySaves) {
    const std::string damaged = "[odd]\ncomm-type = telnet\nsecurity-type = sssh\nmine = 1\n";
    spit(SAVED_CONNECTIONS_FILE, slurp(SAVED_CONNECTIONS_FILE) + damaged);
    // Queued before open(), because the message comes up while the dialog is being built.
    bridge.answers = {IDOK};
    ConnectForm* f = open();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("mvcomm.ini"), std::string::npos) << bridge.messages[0];
    EXPECT_NE(bridge.messages[0].find(":\nline " +
                                      std::to_string(count_lines(slurp(SAVED_CONNECTIONS_FILE)) - 1) +
                                      ": security-type = sssh"),
              std::string::npos)
        << bridge.messages[0];
    EXPECT_EQ(rows(child<QListWidget>(f, "LBSessionList")),
              (std::vector<std::string>{"alpha", "beta", "odd"}));

    child<QLineEdit>(f, "LEHostName")->setText("gamma.example");
    saveAs("gamma");
    EXPECT_NE(slurp(SAVED_CONNECTIONS_FILE).find(damaged), std::string::npos);
}

// Texts longer than their fields are named when the dialog opens, and Modify of another field
// of that entry leaves the user's lines as they were.
TEST_F(SavedConnectionsTest, LongTextsAreNamedAtOpenAndKeptByModify) {
    // The lengths the message must report come from these texts: 306 and 4 make 310 for the host,
    // 6, 288 and 11 make 305 for the key file, and the user name has 57.
    const std::string lines =
        "host-name = " + std::string(306, 'h') + ".com\nsecurity-type = ssh\n"
        "ssh-key-file = /home/" + std::string(288, 'k') + "/id_ed25519\n"
        "ssh-username = firstname.middlename.lastname@subsidiary.corp.example.com\n";
    spit(SAVED_CONNECTIONS_FILE,
         slurp(SAVED_CONNECTIONS_FILE) + "\n[long]\ncomm-type = telnet\n" + lines);
    bridge.answers = {IDOK};
    ConnectForm* f = open();
    ASSERT_EQ(bridge.messages.size(), 1u);
    for (const char* cut : {"host-name has 310 bytes, its field holds 300",
                            "ssh-key-file has 305 bytes, its field holds 260",
                            "ssh-username has 57 bytes, its field holds 50", "mvcomm.ini"})
        EXPECT_NE(bridge.messages[0].find(cut), std::string::npos) << bridge.messages[0];

    pickRow(child<QListWidget>(f, "LBSessionList"), "long");
    child<QLineEdit>(f, "LEPortNumber")->setText("2323");
    child<QPushButton>(f, "PBModify")->click();
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    // The long lines are searched for together with the header and in one piece, so they must also
    // keep their order and have no new line between them.
    EXPECT_NE(file.find("[long]\ncomm-type = telnet\n" + lines), std::string::npos) << file;
    EXPECT_NE(file.find("telnet-port = 2323\n"), std::string::npos) << file;
}

// Modify of another field leaves the lines the writer never writes as the user wrote them; a
// line that said what the user then changes in the dialog (an old name, an override) gives way:
// the change is what the entry holds after a reload.
TEST_F(SavedConnectionsTest, ModifyKeepsLinesTheWriterLeavesOutUnlessTheDialogChangedThem) {
    const std::string kept_lines = "real-host-name = gw.example\nkerb-name = host/alpha\n"
                                   "show-certificate = true\nport-number = 3\n"
                                   "session-number = 2\n";
    struct Case {
        const char* what;
        std::string lines;  // after "[e]\ncomm-type = ..."
        const char* comm_type;
        std::function<void(ConnectForm*)> change;
        // Asked of the entry as loaded again from the file, so it tests what the next start would
        // see and not what the dialog shows.
        std::function<bool(const ConnectionParams&)> holds;
        const char* gone;  // the line no longer in the file; null: the lines stay byte for byte
    };
    // Makes the change for a given port. The text is captured as a pointer, which is fine for the
    // literals used here, as they last as long as the program.
    auto port = [](const char* text) {
        return [text](ConnectForm* f) { child<QLineEdit>(f, "LEPortNumber")->setText(text); };
    };
    auto host = [](ConnectForm* f) { child<QLineEdit>(f, "LEHostName")->setText("new.example"); };
    auto new_host = [](const ConnectionParams& r) {
        return std::string(r.host_name) == "new.example";
    };
    const Case cases[] = {
        {"lines the writer never writes", "host-name = alpha.example\n" + kept_lines, "telnet",
         port("2323"), [](const ConnectionParams& r) { return r.params[CP_TELNET_PORT] == 2323; },
         nullptr},
        {"tn5250-host-name", "tn5250-host-name = old.example\n", "tn5250", host, new_host,
         "tn5250-host-name"},
        {"system-name", "system-name = old.example\n", "telnet", host, new_host, "system-name"},
        {"tn5250-port", "host-name = h\ntn5250-port = 2323\n", "tn5250", port("2424"),
         [](const ConnectionParams& r) { return r.params[CP_TELNET_PORT] == 2424; },
         "tn5250-port"},
        {"enable-ssl", "host-name = h\nenable-ssl = true\n", "telnet",
         [](ConnectForm* f) { pick(child<ComboBoxWithTable>(f, "CBSecurity"), SECURITY_NONE); },
         [](const ConnectionParams& r) { return r.params[CP_SECURITY_TYPE] == SECURITY_NONE; },
         "enable-ssl"},
        {"enable-ssh", "host-name = h\nenable-ssh = true\n", "telnet",
         [](ConnectForm* f) { pick(child<ComboBoxWithTable>(f, "CBSecurity"), SECURITY_SSL); },
         [](const ConnectionParams& r) { return r.params[CP_SECURITY_TYPE] == SECURITY_SSL; },
         "enable-ssh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string entry = "[e]\ncomm-type = " + std::string(c.comm_type) + "\n" + c.lines;
        ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, entry));
        bridge.messages.clear();
        ConnectForm* f = open();
        pickRow(child<QListWidget>(f, "LBSessionList"), "e");
        c.change(f);
        child<QPushButton>(f, "PBModify")->click();
        EXPECT_TRUE(bridge.messages.empty()) << testing::PrintToString(bridge.messages);
        const std::string file = slurp(SAVED_CONNECTIONS_FILE);
        if (c.gone)
            EXPECT_EQ(file.find(c.gone), std::string::npos) << file;
        else
            EXPECT_EQ(file.find(entry), 0u) << file;
        ConnectionList* saved = load_connection_list();
        ASSERT_EQ(connection_list_count(saved), 1);
        // Loaded entries are numbered from 1, so this is the single entry of the file.
        EXPECT_TRUE(c.holds(*saved->entries[1])) << file;
        if (!c.gone)
            EXPECT_STREQ(saved->entries[1]->real_host_name, "gw.example");
        free_connection_list(saved);
    }
}

// A save that fails must tell the reason and leave the old file whole. The dialog is opened before
// the folder is locked, and the answer to the error message is queued before the save.
TEST_F(SavedConnectionsTest, ReadOnlyFolderShowsTheSaveErrorAndKeepsTheOldFile) {
    open();
    const std::string before = slurp(SAVED_CONNECTIONS_FILE);
    if (!makeFolderReadOnly())
        GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    bridge.answers = {IDOK};
    saveAs("gamma");
    ASSERT_EQ(bridge.messages.size(), 1u);
    // The Session List is no setup file, and the reason is told.
    EXPECT_EQ(bridge.messages[0].rfind("Unable to save mvcomm.ini: ", 0), 0u) << bridge.messages[0];
    // The compared text is the message with an empty reason, so being longer means that some
    // reason stands between the colon and the full stop. Its wording depends on the system and is
    // not checked.
    EXPECT_GT(bridge.messages[0].size(), std::string("Unable to save mvcomm.ini: .").size());
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), before);
}

}  // namespace
