// A TLS session against "openssl s_server" on 127.0.0.1 whose certificate the folder does not
// hold: the certificate dialog itself asks, and its answer decides the connection.
#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "comm/test_certificates.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/tls.h"
#include "gui/qt/connect_form.h"
#include "modal_guard.h"
#include "settings/settings_store.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"

namespace {

// Drives a real TLS handshake between the session and a local openssl server, and answers the
// certificate dialog from inside the connection attempt. A test starts the server, which yields a
// port, then connects under a certificate policy with a callback queued for the dialog. The
// callback clicks a button or sends a key, and the test afterwards checks the connection, the
// message boxes and the saved file. The port must be known before a saved certificate can be
// placed or looked up, because it is part of the file name.
class CertificateSessionTest : public SessionTest {
protected:
    // When openssl is absent the skip leaves before dir is set, so TearDown has to cope with an
    // empty dir.
    void SetUp() override {
        SessionTest::SetUp();
        if (find_program("openssl").empty())
            GTEST_SKIP() << missing_program_message("openssl");
        installConnectForms();
        dir = make_temp_dir();
        folder = dir + "/certificates";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        set_setup_string(SK_SSL_CERTIFICATE_PATH, folder.c_str());
        // The key is written without a passphrase (-nodes), so the server can load it unattended.
        // The commands are chained with &&, so a zero exit status means that both the PEM pair and
        // its DER copy were made. The single quotes keep a path with spaces in one piece.
        const std::string make =
            "cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 30 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout k.pem -out c.pem "
            ">/dev/null 2>&1 && openssl x509 -in c.pem -outform der -out c.der";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }

    // The base fixture goes first, while the server still runs, and the folder goes last, since it
    // holds the certificate and key files the server was started with.
    void TearDown() override {
        SessionTest::TearDown();
        server.reset();
        if (!dir.empty())
            remove_tree(dir);
    }

    int startServer() { return startServer(dir + "/c.pem", dir + "/k.pem"); }

    // Connects over TLS under the policy with the certificate dialog, when it comes, answered
    // by answer; true when the connection is established.
    bool connectWith(int port, int policy, ModalAnswer answer) {
        // The policy and the security type have to be in place before session_connect, and so does
        // the queued answer, because the dialog is modal and would otherwise wait for a user. An
        // empty answer means that no dialog is expected.
        set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, policy);
        use_telnet(port);
        set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
        if (answer)
            answerNextModal(answer);
        if (session_connect(session, 0) != 1)
            return false;
        // The wait ends early on either outcome, a dropped connection or a finished handshake. An
        // answer still pending afterwards means that the expected dialog never came, which fails
        // the test even if the connection was made.
        tick_until([&] { return !session->connected || established(); }, 3000);
        EXPECT_EQ(pendingModalAnswers(), 0);
        return established();
    }

    // Fits the ordinary dialog only, as it expects the title "Certificate Info"; a changed
    // certificate brings another title and goes through connectWith directly. The button is looked
    // up by object name and must be enabled, because click() does nothing on a disabled button. A
    // failed ASSERT here leaves just the callback, not the test.
    bool connectAnswering(int port, int policy, const char* button) {
        return connectWith(port, policy, [button](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Certificate Info");
            auto* b = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->isEnabled()) << button;
            b->click();
        });
    }

    // Waiting for "ACCEPT" in the server's output keeps the client from connecting before the
    // server listens. Failure is reported here and returned as port 0, so callers stop on 0. A
    // later call replaces the server of an earlier one, which the loop over several certificates
    // relies on.
    int startServer(const std::string& certificate, const std::string& key) {
        const int port = LoopbackServer::closed_port();
        server = std::make_unique<PeerProcess>();
        if (!server->start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                            "-cert", certificate, "-key", key}) ||
            !server->wait_for_output("ACCEPT")) {
            ADD_FAILURE() << "openssl s_server did not start";
            return 0;
        }
        return port;
    }

    // An open TCP connection is not enough: TLS must be present, its handshake over and the
    // retrying of hosts stopped. The socket table is tested for null before it is read, so this
    // can be polled at any stage of connecting.
    bool established() {
        const SocketTable* t = session->socket_table;
        return session->connected && t && t->tls && !t->handshake_in_progress &&
               session->hosts.retry_stop;
    }

    std::string dir;
    std::string folder;
    std::unique_ptr<PeerProcess> server;
};

TEST_F(CertificateSessionTest, AcceptAndSaveConnectsAndKeepsTheCertificateAsDer) {
    const int port = startServer();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(connectAnswering(port, CERT_POLICY_ALLOW_SAVE, "PBAcceptAndSave"));
    const std::string saved = folder + "/127.0.0.1_" + std::to_string(port) + ".cer";
    const std::string der = slurp(dir + "/c.der");
    // An empty reference would equal an unreadable saved file and let the comparison below pass
    // for nothing.
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(slurp(saved), der);
}

TEST_F(CertificateSessionTest, RejectShowsTheRejectionAndCloses) {
    const int port = startServer();
    ASSERT_NE(port, 0);
    // Two answers are queued although one box is expected, so a second box would also get an
    // answer and then show up in the exact comparison of the messages.
    bridge.answers.assign(2, 1);
    EXPECT_FALSE(connectAnswering(port, CERT_POLICY_DISPLAY_UNKNOWN, "PBReject"));
    EXPECT_FALSE(is_session_connected(session));
    // The rejection alone: no "Unable to connect" after it.
    EXPECT_EQ(bridge.messages, std::vector<std::string>{CERTIFICATE_REJECTED});
    // An empty result stands for no saved certificate.
    EXPECT_EQ(slurp(folder + "/127.0.0.1_" + std::to_string(port) + ".cer"), "");
}

// Declared ahead of its definition because the next test already calls it.
std::string opensslFingerprint(const std::string& certificate);

// The host presents another certificate than the one saved for its port: the dialog warns of the
// change with both fingerprints, a reflex Return keeps the saved file as it was and does not
// connect, and only the warning's own replace saves the new certificate.
TEST_F(CertificateSessionTest, ChangedCertificateIsAWarningAndReturnKeepsTheSavedOne) {
    // The old certificate has the same subject and address as the served one but its own key, so
    // the two differ in fingerprint and not in the host they name. The PEM form serves for the
    // fingerprint, the DER form as the saved file.
    const std::string make =
        "cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 30 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout old_k.pem -out old.pem "
        ">/dev/null 2>&1 && openssl x509 -in old.pem -outform der -out old.der";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const int port = startServer();
    ASSERT_NE(port, 0);
    const std::string saved = folder + "/127.0.0.1_" + std::to_string(port) + ".cer";
    const std::string old = slurp(dir + "/old.der");
    ASSERT_FALSE(old.empty());
    // The old certificate must lie under this port's name before the connection starts, or the
    // host would count as unknown instead of changed.
    ASSERT_TRUE(spit(saved, old));
    // The dialog breaks a fingerprint over several lines while openssl prints it on one, so line
    // breaks are removed before comparing.
    const auto oneLine = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    };
    std::map<std::string, std::string> lines;
    QString title;
    bool rejectIsDefault = false;
    bridge.answers.assign(2, 1);
    // Texts and states are copied out while the dialog is open, because its widgets are not to be
    // used once the connection attempt has returned.
    EXPECT_FALSE(connectWith(port, CERT_POLICY_ALLOW_SAVE, [&](QWidget* dialog) {
        for (QLabel* label : dialog->findChildren<QLabel*>())
            lines[label->objectName().toStdString()] = label->text().toStdString();
        title = dialog->windowTitle();
        rejectIsDefault = dialog->findChild<QPushButton*>("PBReject")->isDefault();
        // With no focused widget the key goes to the dialog itself, as a Return typed by the user
        // would.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }));
    EXPECT_EQ(title, "WARNING: Certificate Changed");
    EXPECT_TRUE(rejectIsDefault);
    EXPECT_EQ(oneLine(lines["LBSavedFingerprint"]), opensslFingerprint(dir + "/old.pem"));
    EXPECT_EQ(oneLine(lines["LBFingerprint"]), opensslFingerprint(dir + "/c.pem"));
    EXPECT_NE(lines["LBProblems"].find("The certificate saved for this host and port has changed"),
              std::string::npos)
        << lines["LBProblems"];
    EXPECT_EQ(bridge.messages, std::vector<std::string>{CERTIFICATE_REJECTED});
    // Return must have left the saved file byte for byte as it was; the second connection below
    // needs it to get the warning again.
    EXPECT_EQ(slurp(saved), old);
    session_disconnect(session);

    bridge.messages.clear();
    EXPECT_TRUE(connectWith(port, CERT_POLICY_ALLOW_SAVE, [](QWidget* dialog) {
        auto* replace = dialog->findChild<QPushButton*>("PBAcceptAndSave");
        ASSERT_NE(replace, nullptr);
        // The button keeps the object name PBAcceptAndSave, and only its text tells of the
        // replacement. The ampersand marks the p as its shortcut key.
        EXPECT_EQ(replace->text(), "Accept and Re&place");
        replace->click();
    }));
    EXPECT_EQ(slurp(saved), slurp(dir + "/c.der"));
    EXPECT_TRUE(bridge.messages.empty());
}

// The fingerprint as the openssl program prints it.
std::string opensslFingerprint(const std::string& certificate) {
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + certificate + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // A line longer than the buffer arrives in pieces of up to 255 characters, which are
        // joined again here.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    // The digest follows the equals sign, as in "sha256 Fingerprint=AB:CD:...". Without one the
    // command failed, and the empty result matches no real fingerprint.
    const std::size_t at = out.find('=');
    if (at == std::string::npos)
        return std::string();
    out = out.substr(at + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST_F(CertificateSessionTest, DialogNamesEachFailureAndTheFingerprintAndReturnRejects) {
    CertificateMaker maker(dir);
    CertificatePlan ca{"Melvoro Test CA"};
    ca.ca = true;
    // The CA has to exist before the certificates that name it as their third value; self_signed
    // leaves that value out.
    ASSERT_TRUE(maker.make("ca", ca));
    ASSERT_TRUE(maker.make("good", CertificatePlan{"127.0.0.1", "IP:127.0.0.1", "ca"}));
    ASSERT_TRUE(maker.make("self_signed", CertificatePlan{"127.0.0.1", "IP:127.0.0.1"}));
    CertificatePlan expired{"127.0.0.1", "IP:127.0.0.1", "ca"};
    // Valid from three days ago to one day ago, so the certificate is expired whatever the time of
    // day, while its issuer and host are right.
    expired.valid_from_s = -3 * 86400;
    expired.valid_until_s = -86400;
    ASSERT_TRUE(maker.make("expired", expired));
    ASSERT_TRUE(maker.make("wrong_host", CertificatePlan{"other.example", "DNS:other.example", "ca"}));
    // The CA is the one authority of the system's trust store, as the TLS library finds it.
    ScopedEnv systemFile("SSL_CERT_FILE");
    ScopedEnv systemFolder("SSL_CERT_DIR");
    // An empty folder, so that the TLS library's default folder adds no authority beside the test
    // CA.
    const std::string noAuthorities = dir + "/system-certificates";
    ASSERT_EQ(mkdir(noAuthorities.c_str(), 0700), 0);
    setenv("SSL_CERT_FILE", maker.certificate_path("ca").c_str(), 1);
    setenv("SSL_CERT_DIR", noAuthorities.c_str(), 1);
    struct Case {
        const char* certificate;
        const char* problem;  // null: trusted, connects without a question
        const char* validity;
    };
    const Case cases[] = {
        {"good", nullptr, nullptr},
        {"self_signed", "The certificate is self-signed", "This Certificate is Valid:"},
        {"expired", "The certificate expired on ", "This Certificate is Not Valid Now:"},
        {"wrong_host", "The certificate is issued for other.example, not for 127.0.0.1.",
         "This Certificate is Valid:"},
    };
    // Each certificate but the first has a single flaw, so the problem text can be matched to its
    // cause. Every case gets its own server and ends with a disconnect before the next one starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        const int port = startServer(maker.certificate_path(c.certificate),
                                     maker.key_path(c.certificate));
        ASSERT_NE(port, 0);
        bridge.messages.clear();
        bridge.answers.assign(3, 1);
        // No callback is queued here, so the connection has to succeed without the dialog.
        if (!c.problem) {
            EXPECT_TRUE(connectWith(port, CERT_POLICY_ALLOW_SAVE, nullptr));
            EXPECT_TRUE(bridge.messages.empty());
            session_disconnect(session);
            continue;
        }
        std::map<std::string, std::string> lines;
        bool problemsShown = false;
        bool rejectIsDefault = false;
        // The result is not used; established() is checked below together with what the dialog
        // showed.
        connectWith(port, CERT_POLICY_ALLOW_SAVE, [&](QWidget* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                lines[label->objectName().toStdString()] = label->text().toStdString();
            // isVisibleTo asks whether the label would show with the dialog, which does not depend
            // on the dialog being on screen.
            problemsShown = dialog->findChild<QLabel*>("LBProblems")->isVisibleTo(dialog);
            rejectIsDefault = dialog->findChild<QPushButton*>("PBReject")->isDefault();
            ASSERT_TRUE(dialog->findChild<QPushButton*>("PBAcceptAndSave")->isEnabled());
            // A reflex Return, wherever the focus is.
            QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
        });
        EXPECT_FALSE(established());
        EXPECT_TRUE(problemsShown);
        EXPECT_TRUE(rejectIsDefault);
        // A search for a part of the text, since the expiry message goes on with a date.
        EXPECT_NE(lines["LBProblems"].find(c.problem), std::string::npos) << lines["LBProblems"];
        EXPECT_EQ(lines["LBValidity"], c.validity);
        std::string fingerprint = lines["LBFingerprint"];
        fingerprint.erase(std::remove(fingerprint.begin(), fingerprint.end(), '\n'),
                          fingerprint.end());
        const std::string expected = opensslFingerprint(maker.certificate_path(c.certificate));
        // A SHA-256 digest has 32 bytes: 64 hex digits and 31 colons make 95 characters. This
        // catches a failed openssl call before the comparison.
        ASSERT_EQ(expected.size(), 95u) << expected;
        EXPECT_EQ(fingerprint, expected);
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_EQ(bridge.messages[0], CERTIFICATE_REJECTED);
        EXPECT_EQ(slurp(folder + "/127.0.0.1_" + std::to_string(port) + ".cer"), "");
        session_disconnect(session);
    }
}

}  // namespace
