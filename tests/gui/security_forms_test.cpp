// The serial line dialog, the SSH options, the SSL setup with its certificate folder, and the
// certificate dialog, offscreen; certificates are made by the openssl program.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QKeySequence>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "settings/connection_params.h"
#include "settings/saved_connections.h"
#include "comm/serial_port.h"
#include "comm/session.h"
#include "comm/tls.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "engine/term_modes.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/connect_form.h"
#include "gui/qt/forms.h"
#include "gui/qt/security_forms.h"
#include "gui/qt/serial_form.h"
#include "gui/qt/table_widgets.h"
#include "modal_guard.h"
#include "setup_form_helpers.h"
#include "settings/settings_hooks.h"
#include "settings/command_line.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/melvoro_test.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// The output of a shell command; "" when it fails.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    return pclose(pipe) == 0 ? out : std::string();
}

const char* const kSerialPorts[] = {"ttyS0", "ttyUSB0"};
int portsScanned = 0;

struct Reconfigured {
    int calls = 0;
    int baud = 0;
    int parity = 0;
    int stop = 0;
    int flow = 0;
} reconfigured;

class SecurityFormsTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        static SerialPort port;
        hook::serial_alloc.override_with([] { return &port; });
        hook::serial_free.override_with([](Session*, SerialPort*) {});
        hook::serial_enumerate_ports.override_with([](SerialPort*) {
            portsScanned = 0;
            return 0;
        });
        hook::serial_next_port.override_with([](SerialPort*, char* buffer) {
            if (portsScanned >= 2)
                return -1;
            std::strcpy(buffer, kSerialPorts[portsScanned++]);
            return 0;
        });
        reconfigured = Reconfigured{};
        hook::serial_reconfigure.override_with([](Session* s, SerialPort*) {
            ++reconfigured.calls;
            reconfigured.baud = get_session_param(s, CP_BAUD_RATE);
            reconfigured.parity = get_session_param(s, CP_PARITY);
            reconfigured.stop = get_session_param(s, CP_STOP_BITS);
            reconfigured.flow = get_session_param(s, CP_FLOW_CONTROL);
            return 1;
        });
        session = session_create(nullptr, 1, "", 0);
        ASSERT_NE(session, nullptr);
        set_current_session(session);
        set_default_session_params(session);
        installConnectForms();
    }

    void TearDown() override {
        release_current_session();
        MelvoroHomeTest::TearDown();
    }

    std::string section(Session* s) {
        const std::string path = home + "/section.mvc";
        EXPECT_TRUE(write_connection_file(s, path.c_str()));
        return slurp(path);
    }

    Session* session = nullptr;
};

// ---- Serial.

TEST_F(SecurityFormsTest, SerialOkStoresTheLineSettingsAndReappliesAnOpenPortOnce) {
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_string(session, CS_SERIAL_DEVICE_NAME, "ttyUSB0");
    ModifySerialForm form(nullptr, 0);
    EXPECT_EQ(form.windowTitle(), "Modify Connection - COM (ttyUSB0-9600)");
    pick(child<ComboBoxWithTable>(&form, "CBBaudRate"), 19200);
    pick(child<ComboBoxWithTable>(&form, "CBParity"), 6);
    child<QComboBox>(&form, "CBStopBits")->setCurrentIndex(1);
    pick(child<ComboBoxWithTable>(&form, "CBFlowControl"), 2);
    form.slotModify();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(get_session_param(session, CP_BAUD_RATE), 19200);
    EXPECT_EQ(get_session_param(session, CP_PARITY), 6);
    EXPECT_EQ(get_session_param(session, CP_STOP_BITS), 1);
    EXPECT_EQ(get_session_param(session, CP_FLOW_CONTROL), 2);
    const std::string text = section(session);
    for (const char* line : {"baud-rate = 19200", "parity = 7/even", "stop-bits = 2",
                             "flow-control = hardware", "serial-device-name = ttyUSB0"})
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line << text;
    // Not connected: nothing open to apply the settings to.
    EXPECT_EQ(reconfigured.calls, 0);
}

TEST_F(SecurityFormsTest, SerialDialogOfAConnectedSessionListsPortsAndAppliesOnce) {
    set_session_param(session, CP_COMM_TYPE, COMM_COM);
    set_session_string(session, CS_SERIAL_DEVICE_NAME, "ttyS0");
    ASSERT_EQ(session_alloc_transport(session), 1);
    session_set_connected(session, true);
    {
        ModifySerialForm form(nullptr, 0);
        auto* ports = child<QComboBox>(&form, "CBSerialPort");
        EXPECT_EQ(ports->count(), 2);
        EXPECT_FALSE(ports->isEnabled());
        pick(child<ComboBoxWithTable>(&form, "CBBaudRate"), 19200);
        pick(child<ComboBoxWithTable>(&form, "CBParity"), 6);
        child<QComboBox>(&form, "CBStopBits")->setCurrentIndex(1);
        pick(child<ComboBoxWithTable>(&form, "CBFlowControl"), 2);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
    }
    EXPECT_EQ(reconfigured.calls, 1);
    EXPECT_EQ(reconfigured.baud, 19200);
    EXPECT_EQ(reconfigured.parity, 6);  // 7 data bits, even parity
    EXPECT_EQ(reconfigured.stop, 1);    // 2 stop bits
    EXPECT_EQ(reconfigured.flow, 2);    // hardware
    EXPECT_STREQ(get_session_string(session, CS_SERIAL_DEVICE_NAME), "ttyS0");
    session_set_connected(session, false);
    session_free_transport(session);
}

TEST_F(SecurityFormsTest, SerialTitlesNameTheAuxiliaryPortsAndUntouchedOkKeepsOddValues) {
    Session* aux1 = session_create(nullptr, 1, "", 0);
    Session* aux2 = session_create(nullptr, 1, "", 0);
    static Session* a1;
    static Session* a2;
    a1 = aux1;
    a2 = aux2;
    hook::get_aux1_session.override_with([] { return a1; });
    hook::get_aux2_session.override_with([] { return a2; });
    set_default_session_params(aux1);
    set_default_session_params(aux2);
    set_session_param(aux2, CP_BAUD_RATE, 12345);
    set_session_string(aux2, CS_SERIAL_DEVICE_NAME, "ttyPrinter");
    struct Case {
        int kind;
        Session* edited;
        const char* title;
    };
    const Case cases[] = {
        {1, aux2, "Serial Printer Port: Modify Connection - COM (ttyPrinter-50)"},
        {2, aux1, "AUX: Modify Connection - COM (ttyS0-9600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ConnectionParams before = *session_connection_params(c.edited);
        ModifySerialForm form(nullptr, c.kind);
        EXPECT_EQ(form.session(), c.edited);
        EXPECT_EQ(form.windowTitle().toStdString(), c.title);
        form.slotModify();
        const ConnectionParams* after = session_connection_params(c.edited);
        EXPECT_EQ(after->params[CP_BAUD_RATE], before.params[CP_BAUD_RATE]);
        if (c.edited == aux2) {
            EXPECT_STREQ(after->serial_device_name, "ttyPrinter");
        }
    }
    // Escape closes without storing.
    ModifySerialForm form(nullptr, 2);
    pick(child<ComboBoxWithTable>(&form, "CBBaudRate"), 300);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form, &escape);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(get_session_param(aux1, CP_BAUD_RATE), 9600);
    session_destroy(aux1);
    session_destroy(aux2);
}

// ---- SSH.

TEST_F(SecurityFormsTest, SshOkWritesTheOptionsAndCancelChangesNothing) {
    set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSH);
    set_session_param(session, CP_SSH_CIPHER, 1);
    const ConnectionParams before = *session_connection_params(session);
    auto change = [](SSHSecurityDlg& d) {
        child<QLineEdit>(&d, "LEUserName")->setText("alice");
        pick(child<ComboBoxWithTable>(&d, "CBCipher"), 3);
        for (const char* box : {"CKCompression", "CKX11", "CKTis", "CKAgent"})
            child<QCheckBox>(&d, box)->setChecked(true);
    };
    {
        SSHSecurityDlg dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), "SSH Security");
        QStringList groups;
        for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
            groups << group->title();
        EXPECT_EQ(groups, QStringList{"SSH properties"});
        change(dialog);
        child<QPushButton>(&dialog, "PBCancel")->click();
    }
    EXPECT_EQ(std::memcmp(session_connection_params(session), &before, sizeof before), 0);
    {
        SSHSecurityDlg dialog(nullptr);
        change(dialog);
        child<QPushButton>(&dialog, "PBOk")->click();
    }
    const struct {
        int param;
        int value;
    } expected[] = {{CP_SSH_TYPE, 1},
                    {CP_SSH_CIPHER, 3},
                    {CP_SSH_ENABLE_COMPRESSION, 1},
                    {CP_SSH_ENABLE_X11, 1},
                    {CP_SSH_ATTEMPT_TIS, 1},
                    {CP_SSH_ALLOW_AGENT, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(get_session_param(session, e.param), e.value) << e.param;
    EXPECT_STREQ(get_session_string(session, CS_SSH_USERNAME), "alice");
    const std::string text = section(session);
    for (const char* line : {"ssh-cipher = AES", "ssh-enable-compression = true",
                             "ssh-username = alice", "ssh-allow-agent = true"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Return is OK wherever the focus is when the dialog opens: neither a hidden button nor the
// folder's browse button is the default.
TEST_F(SecurityFormsTest, ReturnInTheSecurityDialogsIsOk) {
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_DISPLAY_UNKNOWN);
    struct Case {
        const char* what;
        std::function<QDialog*()> make;
        std::function<void(QDialog*)> edit;
        std::function<void()> check;  // that OK stored the edit
    };
    const Case cases[] = {
        {"SSH Security", [] { return new SSHSecurityDlg(nullptr); },
         [](QDialog* d) { child<QLineEdit>(d, "LEUserName")->setText("alice"); },
         [&] { EXPECT_STREQ(get_session_string(session, CS_SSH_USERNAME), "alice"); }},
        {"SSL Security Setup", [] { return new SSLSetupDialog(nullptr); },
         [](QDialog* d) { child<QRadioButton>(d, "RBKnownOnly")->click(); },
         [] { EXPECT_EQ(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS), CERT_POLICY_CHECK_PATH); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QDialog> dialog(c.make());
        dialog->show();
        QApplication::processEvents();
        c.edit(dialog.get());
        EXPECT_TRUE(child<QPushButton>(dialog.get(), "PBOk")->isDefault());
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        c.check();
    }
}

TEST_F(SecurityFormsTest, SshUserNameTooLongIsRefusedWithAMessage) {
    SSHSecurityDlg dialog(nullptr);
    bridge.answers = {IDOK};
    // 30 two-byte characters do not fit 50 bytes.
    child<QLineEdit>(&dialog, "LEUserName")->setText(QString::fromUtf8("\xc3\xa9").repeated(30));
    child<QPushButton>(&dialog, "PBOk")->click();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("User Name"), std::string::npos);
    EXPECT_STREQ(get_session_string(session, CS_SSH_USERNAME), "");
}

TEST_F(SecurityFormsTest, ConnectAfterSshOptionsStartsTheClientWithThoseArguments) {
    const std::string record = home + "/args";
    const std::string script = home + "/ssh-stand-in";
    spit(script, "#!/bin/sh\nshift\necho \"$@\" > '" + record + ".part'\nmv '" + record +
                     ".part' '" + record + "'\n");
    chmod(script.c_str(), 0700);
    set_ssh_child_program(script.c_str());
    hook::terminal_type_name.override_with([](Session*, const char*) { return "vt100"; });
    FormRequest request;
    answerNextModal([](QWidget* dialog) {
        auto* f = qobject_cast<ConnectForm*>(dialog);
        ASSERT_NE(f, nullptr);
        child<QLineEdit>(f, "LEHostName")->setText("127.0.0.1");
        pick(child<ComboBoxWithTable>(f, "CBSecurity"), SECURITY_SSH);
        child<QLineEdit>(f, "LEPortNumber")->setText("2202");
        answerNextModal([](QWidget* ssh) {
            child<QLineEdit>(ssh, "LEUserName")->setText("NAME");
            pick(child<ComboBoxWithTable>(ssh, "CBCipher"), 3);
            for (const char* box : {"CKCompression", "CKX11", "CKAgent"})
                child<QCheckBox>(ssh, box)->setChecked(true);
            child<QPushButton>(ssh, "PBOk")->click();
        });
        child<QPushButton>(f, "PBDetails")->click();
        f->slotConnect();
    });
    ASSERT_EQ(runForm(FormId::Connect, request), 1);
    ASSERT_EQ(session_connect(session, 0), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(record.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(slurp(record), "ssh -2 -c aes -C -X -A -l NAME -p 2202 -t -t 127.0.0.1\n");
    session_disconnect(session);
    set_ssh_child_program(nullptr);
}

// ---- SSL setup.

class SslSetupTest : public SecurityFormsTest {
protected:
    void SetUp() override {
        SecurityFormsTest::SetUp();
        if (run("command -v openssl").empty())
            GTEST_SKIP() << "openssl is not installed";
        folder = home + "/certs";
        mkdir(folder.c_str(), 0700);
        set_setup_string(SK_SSL_CERTIFICATE_PATH, folder.c_str());
        ASSERT_FALSE(run("cd '" + home + "' && openssl req -x509 -newkey rsa:2048 -nodes "
                         "-subj /C=US/ST=Ohio/L=Dayton/O=Acme/OU=IT/CN=server1 "
                         "-set_serial 0x1234 -days 30 -keyout k.pem -out c.pem 2>&1 && echo ok")
                         .empty());
        pem = slurp(home + "/c.pem");
    }

    std::vector<std::string> listed(SSLSetupDialog& d) {
        std::vector<std::string> out;
        auto* list = child<QListWidget>(&d, "LBCertificates");
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }

    void select(SSLSetupDialog& d, const char* name) {
        auto* list = child<QListWidget>(&d, "LBCertificates");
        const auto items = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        list->setCurrentItem(items[0]);
    }

    std::string folder;
    std::string pem;
};

TEST_F(SslSetupTest, FolderListsCertificateFilesSortedIgnoringCase) {
    for (const char* name : {"x.cer", "c.txt", "B.crt", "a.PEM", ".hidden.pem"})
        spit(folder + "/" + name, pem);
    SSLSetupDialog dialog(nullptr);
    EXPECT_EQ(listed(dialog), (std::vector<std::string>{"a.PEM", "B.crt", "x.cer"}));
    EXPECT_FALSE(child<QWidget>(&dialog, "PBView")->isEnabled());
    select(dialog, "B.crt");
    EXPECT_TRUE(child<QWidget>(&dialog, "PBView")->isEnabled());
    EXPECT_TRUE(child<QWidget>(&dialog, "PBRemove")->isEnabled());
    child<QLineEdit>(&dialog, "LEFolder")->setText(QString::fromStdString(home + "/none"));
    EXPECT_TRUE(listed(dialog).empty());
    EXPECT_FALSE(child<QWidget>(&dialog, "PBRemove")->isEnabled());
}

TEST_F(SslSetupTest, PolicyShowsAndStoresAsItsTableSays) {
    struct Case {
        int stored;
        bool knownOnly, acceptAny, display, displayEnabled, save, saveEnabled;
    };
    const Case cases[] = {
        {0, true, false, false, false, false, false},
        {1, false, true, false, true, false, false},
        {2, false, true, true, true, false, true},
        {3, false, true, true, true, true, true},
        {9, false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, c.stored);
        SSLSetupDialog dialog(nullptr);
        EXPECT_EQ(child<QRadioButton>(&dialog, "RBKnownOnly")->isChecked(), c.knownOnly);
        EXPECT_EQ(child<QRadioButton>(&dialog, "RBAcceptAny")->isChecked(), c.acceptAny);
        auto* display = child<QCheckBox>(&dialog, "CKDisplay");
        auto* save = child<QCheckBox>(&dialog, "CKSave");
        EXPECT_EQ(display->isChecked(), c.display);
        EXPECT_EQ(display->isEnabled(), c.displayEnabled);
        EXPECT_EQ(save->isChecked(), c.save);
        EXPECT_EQ(save->isEnabled(), c.saveEnabled);
        set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, -5);
        child<QPushButton>(&dialog, "PBOk")->click();
        // Untouched, the policy is stored as it was shown.
        EXPECT_EQ(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS), c.stored == 9 ? -5 : c.stored);
    }
    // Accept-any, then both boxes: 3; display unchecked afterwards disables save: 1.
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, 0);
    SSLSetupDialog dialog(nullptr);
    child<QRadioButton>(&dialog, "RBAcceptAny")->click();
    child<QCheckBox>(&dialog, "CKDisplay")->click();
    child<QCheckBox>(&dialog, "CKSave")->click();
    child<QCheckBox>(&dialog, "CKDisplay")->click();
    EXPECT_FALSE(child<QCheckBox>(&dialog, "CKSave")->isEnabled());
    child<QPushButton>(&dialog, "PBOk")->click();
    EXPECT_EQ(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS), 1);
}

// The file chooser of Add answers with path.
void chooseFile(const std::string& path) {
    answerNextModal([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Browse PC File");
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST_F(SslSetupTest, AddCopiesNeverOverwritesAndSaysWhatFailed) {
    spit(folder + "/taken.pem", "old\n");
    const std::string taken = home + "/taken.pem";
    spit(taken, pem);
    const std::string fresh = home + "/fresh.crt";
    spit(fresh, pem);
    // A file that cannot be read, for root as well.
    std::string unreadable = "/proc/self/mem";
    if (geteuid() != 0) {
        unreadable = home + "/locked.pem";
        spit(unreadable, pem);
        chmod(unreadable.c_str(), 0);
    }
    SSLSetupDialog dialog(nullptr);
    struct Case {
        std::string chosen;
        const char* message;  // null: copied
    };
    const Case cases[] = {
        {fresh, nullptr},
        {taken, "taken.pem"},
        {unreadable, unreadable.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        bridge.messages.clear();
        bridge.answers = {IDOK};
        chooseFile(c.chosen);
        child<QPushButton>(&dialog, "PBAdd")->click();
        EXPECT_EQ(pendingModalAnswers(), 0);
        if (c.message) {
            ASSERT_EQ(bridge.messages.size(), 1u);
            EXPECT_NE(bridge.messages[0].find(c.message), std::string::npos) << bridge.messages[0];
            bridge.answers.clear();
        } else {
            EXPECT_TRUE(bridge.messages.empty());
        }
    }
    EXPECT_EQ(slurp(folder + "/fresh.crt"), pem);
    EXPECT_EQ(slurp(folder + "/taken.pem"), "old\n");
    EXPECT_EQ(listed(dialog), (std::vector<std::string>{"fresh.crt", "taken.pem"}));
}

// The process enters config as its configuration folder, as at start, and then goes back to
// the current folder it had.
void enterConfigurationFolderAndLeave(const std::string& home, const std::string& config) {
    ScopedEnv keepConfig(CONFIG_DIR_VARIABLE);
    setenv(CONFIG_DIR_VARIABLE, config.c_str(), 1);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    parse_command_line(nullptr);
    ASSERT_EQ(chdir(here), 0);
    ASSERT_NE(home, config);
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(SslSetupTest, AddMakesARelativeFolderInTheConfigurationFolder) {
    const std::string config = home + "/config";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    spit(config + "/blocker", "a file, not a folder\n");
    enterConfigurationFolderAndLeave(home, config);
    const std::string base = get_configuration_folder();
    const std::string fresh = home + "/fresh.crt";
    spit(fresh, pem);
    struct Case {
        const char* folder;
        std::string message;  // empty: copied
    };
    const Case cases[] = {
        {"./certificates/", ""},
        {"blocker/certificates",
         "could not be copied to " + base + "/blocker: " + std::strerror(ENOTDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        set_setup_string(SK_SSL_CERTIFICATE_PATH, c.folder);
        SSLSetupDialog dialog(nullptr);
        bridge.messages.clear();
        bridge.answers = {IDOK};
        chooseFile(fresh);
        child<QPushButton>(&dialog, "PBAdd")->click();
        EXPECT_EQ(pendingModalAnswers(), 0);
        if (c.message.empty()) {
            EXPECT_TRUE(bridge.messages.empty()) << testing::PrintToString(bridge.messages);
            EXPECT_EQ(listed(dialog), std::vector<std::string>{"fresh.crt"});
        } else {
            ASSERT_EQ(bridge.messages.size(), 1u);
            EXPECT_NE(bridge.messages[0].find(c.message), std::string::npos) << bridge.messages[0];
        }
        bridge.answers.clear();
    }
    EXPECT_EQ(slurp(config + "/certificates/fresh.crt"), pem);
    EXPECT_EQ(modeOf(config + "/certificates"), 0700u);
    EXPECT_EQ(modeOf(config + "/certificates/fresh.crt"), 0600u);
    EXPECT_NE(access((home + "/certificates").c_str(), F_OK), 0) << "made in the current folder";
}

TEST_F(SslSetupTest, ChangedPolicyIsOfferedForSavingAtExitAndComesBackFromTheFile) {
    constexpr Term_Mode_Type kModeAskBeforeSaving = 182;
    installCommandDispatcher();
    // The saved file must read back as the program wrote it, so the setup starts from the
    // program's own defaults rather than whatever the fixture left.
    reset_setup_to_defaults();
    set_setup_string(SK_SSL_CERTIFICATE_PATH, folder.c_str());
    set_setup_file_name("ssl.mvs");
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_DISPLAY_UNKNOWN);
    set_setup_modified(false);
    set_term_mode(kModeAskBeforeSaving);

    // OK without a change leaves nothing to save.
    {
        SSLSetupDialog dialog(nullptr);
        child<QPushButton>(&dialog, "PBOk")->click();
    }
    EXPECT_FALSE(is_setup_modified());
    EXPECT_EQ(confirm_exit(), 1);
    EXPECT_TRUE(bridge.messages.empty());

    {
        SSLSetupDialog dialog(nullptr);
        child<QRadioButton>(&dialog, "RBKnownOnly")->click();
        child<QPushButton>(&dialog, "PBOk")->click();
    }
    EXPECT_TRUE(is_setup_modified());
    bridge.answers = {IDYES};
    EXPECT_EQ(confirm_exit(), 1);
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0].rfind("The terminal setup has changed. Save settings (file ssl.mvs)",
                                       0),
              0u)
        << bridge.messages[0];

    // The next start reads the policy back from the saved file.
    reset_setup_to_defaults();
    ASSERT_EQ(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS), CERT_POLICY_DISPLAY_UNKNOWN);
    ASSERT_EQ(load_setup_file("ssl.mvs", LOAD_SETUP_NO_CONNECTIONS), 1);
    EXPECT_EQ(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS), CERT_POLICY_CHECK_PATH);
    EXPECT_EQ(std::string(get_setup_string(SK_SSL_CERTIFICATE_PATH)), folder);
}

TEST_F(SslSetupTest, RemoveAsksTheTwoLineQuestionFirst) {
    spit(folder + "/server.cer", pem);
    SSLSetupDialog dialog(nullptr);
    select(dialog, "server.cer");
    bridge.answers = {IDCANCEL};
    child<QPushButton>(&dialog, "PBRemove")->click();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "You are about to remove the " + folder +
                                      "/server.cer Certificate\nDo you want to delete the "
                                      "Certificte?");
    EXPECT_NE(bridge.calls.back().find("|SSL Certificate|"), std::string::npos) << bridge.calls.back();
    EXPECT_TRUE(access((folder + "/server.cer").c_str(), F_OK) == 0);
    select(dialog, "server.cer");
    bridge.answers = {IDOK};
    child<QPushButton>(&dialog, "PBRemove")->click();
    EXPECT_FALSE(access((folder + "/server.cer").c_str(), F_OK) == 0);
    EXPECT_TRUE(listed(dialog).empty());
}

// ---- The certificate dialog.

std::map<std::string, std::string> shownLines(QWidget* dialog) {
    std::map<std::string, std::string> lines;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->objectName().isEmpty())
            lines[label->objectName().toStdString()] = label->text().toStdString();
    return lines;
}

TEST_F(SslSetupTest, ViewShowsTheCertificateAsOpensslReadsIt) {
    spit(folder + "/server.pem", pem);
    spit(folder + "/c.txt.pem", "no certificate here\n");
    const std::string text = run("openssl x509 -in '" + home + "/c.pem' -noout -text");
    const std::string dates = run("openssl x509 -in '" + home + "/c.pem' -noout -dates");
    ASSERT_NE(text.find("Serial Number: 4660 (0x1234)"), std::string::npos) << text;
    // The serial as openssl lays it out after the label.
    const std::size_t at = text.find("Serial Number:") + 14;
    const std::string serial = text.substr(at, text.find('\n', at) - at);
    const std::string notBefore = dates.substr(10, dates.find('\n') - 10);
    const std::string notAfter = dates.substr(dates.find("notAfter=") + 9,
                                              dates.size() - dates.find("notAfter=") - 10);
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_ALLOW_SAVE);
    SSLSetupDialog dialog(nullptr);

    std::map<std::string, std::string> lines;
    bool acceptSave = true, accept = false, reject = true;
    answerNextModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Certificate Info");
        lines = shownLines(w);
        acceptSave = child<QPushButton>(w, "PBAcceptAndSave")->isEnabled();
        accept = child<QPushButton>(w, "PBAccept")->isEnabled();
        reject = child<QPushButton>(w, "PBReject")->isEnabled();
        child<QPushButton>(w, "PBAccept")->click();
    });
    select(dialog, "server.pem");
    child<QPushButton>(&dialog, "PBView")->click();
    EXPECT_EQ(pendingModalAnswers(), 0);
    const std::map<std::string, std::string> expected = {
        {"LBSubjectCN", "server1"}, {"LBSubjectOU", "IT"},
        {"LBSubjectO", "Acme"},     {"LBSubjectLocality", "Dayton, Ohio"},
        {"LBSubjectC", "US"},       {"LBIssuerOU", "IT"},
        {"LBIssuerO", "Acme"},      {"LBIssuerC", "US"},
        {"LBSerial", serial}, {"LBFrom", "From:" + notBefore},
        {"LBTo", "To:  " + notAfter},
    };
    for (const auto& e : expected)
        EXPECT_EQ(lines[e.first], e.second) << e.first;
    // Looking only: Accept alone, whatever the policy.
    EXPECT_FALSE(acceptSave);
    EXPECT_TRUE(accept);
    EXPECT_FALSE(reject);
    std::string fingerprint = run("openssl x509 -in '" + home + "/c.pem' -noout -fingerprint -sha256");
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1, 95);
    EXPECT_EQ(lines["LBFingerprint"], fingerprint.substr(0, 48) + "\n" + fingerprint.substr(48));
    EXPECT_EQ(lines["LBProblems"], "");

    bridge.answers = {IDOK};
    select(dialog, "c.txt.pem");
    child<QPushButton>(&dialog, "PBView")->click();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("c.txt.pem"), std::string::npos) << bridge.messages[0];
}

TEST_F(SecurityFormsTest, CertificateRequestAnswersAndSetsTheSaveWord) {
    struct Case {
        int policy;
        const char* button;  // null: the key
        Qt::Key key;
        int answer;
        intptr_t save;
        bool saveEnabled;
        bool changed = false;  // the host no longer presents the certificate saved for it
    };
    const Case cases[] = {
        {CERT_POLICY_ALLOW_SAVE, "PBAcceptAndSave", Qt::Key_unknown, 1, 1, true},
        {CERT_POLICY_ALLOW_SAVE, "PBAccept", Qt::Key_unknown, 1, 0, true},
        {CERT_POLICY_DISPLAY_UNKNOWN, "PBReject", Qt::Key_unknown, 0, 0, false},
        {CERT_POLICY_DISPLAY_UNKNOWN, nullptr, Qt::Key_Escape, 0, 0, false},
        // Return rejects, even with "Accept and Save" enabled and first in the tab order.
        {CERT_POLICY_ALLOW_SAVE, nullptr, Qt::Key_Return, 0, 0, true},
        {CERT_POLICY_ALLOW_SAVE, nullptr, Qt::Key_Enter, 0, 0, true},
        // A changed certificate: Return keeps the saved one and does not connect; only the
        // warning's own replace saves.
        {CERT_POLICY_ALLOW_SAVE, nullptr, Qt::Key_Return, 0, 0, true, true},
        {CERT_POLICY_DISPLAY_UNKNOWN, nullptr, Qt::Key_Return, 0, 0, false, true},
        {CERT_POLICY_ALLOW_SAVE, "PBAcceptAndSave", Qt::Key_unknown, 1, 1, true, true},
    };
    const std::string fingerprint =
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
        "01:23:45:67:89:AB:CD:EF:FE:DC:BA:98:76:54:32:10";
    const std::string saved =
        "10:32:54:76:98:BA:DC:FE:EF:CD:AB:89:67:45:23:01:"
        "FF:EE:DD:CC:BB:AA:99:88:77:66:55:44:33:22:11:00";
    const std::string problems =
        "The certificate expired on Jan 31 00:00:00 2020 GMT.\n"
        "The certificate is issued for other.example, not for 127.0.0.1.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button ? c.button : QKeySequence(c.key).toString().toStdString());
        set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, c.policy);
        CertificateRequest request{};
        request.protocol = "TLSv1.3";
        request.subject = "/C=DE/L=Bonn/O=Example/CN=host";
        request.issuer = "/C=DE/CN=Root";
        request.serial = "1";
        request.not_before = "a";
        request.not_after = "b";
        request.fingerprint = fingerprint.c_str();
        request.problems = problems.c_str();
        request.date_invalid = 1;
        request.saved_fingerprint = c.changed ? saved.c_str() : nullptr;
        std::map<std::string, std::string> lines;
        bool saveEnabled = false;
        bool problemsShown = false;
        bool savedShown = false;
        QString saveText;
        QString title;
        answerNextModal([&](QWidget* w) {
            lines = shownLines(w);
            saveEnabled = child<QPushButton>(w, "PBAcceptAndSave")->isEnabled();
            saveText = child<QPushButton>(w, "PBAcceptAndSave")->text();
            problemsShown = child<QLabel>(w, "LBProblems")->isVisibleTo(w);
            savedShown = child<QLabel>(w, "LBSavedFingerprint")->isVisibleTo(w) &&
                         child<QLabel>(w, "LBChangedHeading")->isVisibleTo(w);
            title = w->windowTitle();
            if (c.button) {
                child<QPushButton>(w, c.button)->click();
                return;
            }
            // Sent where a key goes: the focused button, else the dialog.
            QWidget* target = w->focusWidget() ? w->focusWidget() : w;
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
        });
        EXPECT_EQ(hook::sys_run_dialog_request(&request), c.answer);
        EXPECT_EQ(request.save, c.save);
        EXPECT_EQ(saveEnabled, c.saveEnabled);
        // A locality without a state stands alone; a missing unit is empty, a missing
        // organization "Unknown".
        EXPECT_EQ(lines["LBSubjectLocality"], "Bonn");
        EXPECT_EQ(lines["LBIssuerOU"], "");
        EXPECT_EQ(lines["LBIssuerO"], "Unknown");
        // Each failure on a line of its own; the fingerprint in two lines of 16 pairs.
        EXPECT_TRUE(problemsShown);
        EXPECT_EQ(lines["LBProblems"], problems);
        EXPECT_EQ(lines["LBFingerprint"],
                  fingerprint.substr(0, 48) + "\n" + fingerprint.substr(48));
        EXPECT_EQ(lines["LBValidity"], "This Certificate is Not Valid Now:");
        // A change shows the saved fingerprint beside the presented one, and says so.
        EXPECT_EQ(savedShown, c.changed);
        if (c.changed) {
            EXPECT_EQ(lines["LBSavedFingerprint"], saved.substr(0, 48) + "\n" + saved.substr(48));
            EXPECT_EQ(saveText, QStringLiteral("Accept and Re&place"));
            EXPECT_EQ(title, QStringLiteral("WARNING: Certificate Changed"));
        } else {
            EXPECT_EQ(saveText, QStringLiteral("Accept and &Save"));
        }
    }
}

}  // namespace

namespace {

// Every widget a dialog shows lies inside the dialog's fixed size. With MELVORO_DIALOG_SHOTS set
// to a folder, each dialog's picture is kept there.
TEST_F(SecurityFormsTest, DialogsShowEveryWidgetInsideTheirFixedSize) {
    CertificateRequest request{};
    request.subject = "/C=US/ST=Ohio/L=Dayton/O=Acme/OU=IT/CN=server1";
    request.issuer = "/C=US/O=Acme/OU=IT";
    request.serial = " 4660 (0x1234)";
    request.not_before = "Dec 15 03:00:00 2026 GMT";
    request.not_after = "Jan 14 03:00:00 2027 GMT";
    request.fingerprint =
        "3A:4F:0C:91:7B:22:E8:5D:16:A0:C4:39:8E:F2:67:0B:"
        "D5:81:2C:9E:44:F7:13:6A:B8:05:DE:72:C9:30:1F:A6";
    request.problems =
        "The certificate is issued for server1.example, not for 192.168.10.20.\n"
        "The issuer \"Acme Root\" is unknown: the system's trust store does not hold it.";
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_ALLOW_SAVE);
    const std::string certificates = home + "/certificates";
    mkdir(certificates.c_str(), 0700);
    spit(certificates + "/server1.pem", "");
    set_setup_string(SK_SSL_CERTIFICATE_PATH, certificates.c_str());
    struct Shot {
        const char* file;
        std::unique_ptr<QDialog> dialog;
    };
    std::vector<Shot> shots;
    shots.push_back({"connect_dialog.png", std::make_unique<ConnectForm>(nullptr)});
    shots.push_back({"serial_dialog.png", std::make_unique<ModifySerialForm>(nullptr, 0)});
    shots.push_back({"ssh_dialog.png", std::make_unique<SSHSecurityDlg>(nullptr)});
    shots.push_back({"ssl_dialog.png", std::make_unique<SSLSetupDialog>(nullptr)});
    auto info = std::make_unique<CertificateInfoDialog>(nullptr);
    formatCertificateInfo(info.get(), &request);
    shots.push_back({"certificate_dialog.png", std::move(info)});
    CertificateRequest changed = request;
    changed.saved_fingerprint =
        "10:32:54:76:98:BA:DC:FE:EF:CD:AB:89:67:45:23:01:"
        "FF:EE:DD:CC:BB:AA:99:88:77:66:55:44:33:22:11:00";
    auto warning = std::make_unique<CertificateInfoDialog>(nullptr);
    formatCertificateInfo(warning.get(), &changed);
    shots.push_back({"certificate_changed_dialog.png", std::move(warning)});
    const QString folder = qEnvironmentVariable("MELVORO_DIALOG_SHOTS");
    for (Shot& s : shots) {
        SCOPED_TRACE(s.file);
        QDialog* d = s.dialog.get();
        d->show();
        QApplication::processEvents();
        const QRect inside(QPoint(0, 0), d->size());
        for (QWidget* w : d->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(d) || w->isWindow() || w->parentWidget() == nullptr)
                continue;
            const QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << w->metaObject()->className() << " "
                                           << w->objectName().toStdString() << " at "
                                           << r.x() << "," << r.y() << " " << r.width() << "x"
                                           << r.height();
        }
        if (!folder.isEmpty())
            d->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
        d->hide();
    }
}

}  // namespace
