// TLS connections against "openssl s_server" on 127.0.0.1 with certificates made for the test,
// and the certificate operations of the TLS layer.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <cstring>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/connection_core.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "comm/tls.h"
#include "display/display_hooks.h"
#include "settings/command_line.h"
#include "settings/settings_store.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "test_certificates.h"

namespace {

// The certificate dialog's stand-in: its answer, and what it was shown.
struct Dialog {
    int calls = 0;
    // The user's answer. The default rejects, so a test that expects no dialog also fails to
    // connect if one comes up.
    bool accept = false;
    // Takes effect only together with accept, see answer_dialog.
    bool save = false;
    std::string protocol;
    std::string subject;
    std::string problems;
    std::string fingerprint;
    // Stays empty unless the request carries the fingerprint of an earlier certificate saved for
    // the same host and port.
    std::string saved_fingerprint;
    intptr_t date_invalid = 0;
    // How long the user looks at the dialog, on the test's clock.
    int64_t think_ms = 0;
};
// Global because the hook takes a plain function, which has no access to the fixture. SetUp resets
// it, and tests with several cases reset it before each connect whose dialog count they check.
Dialog dialog;
// Points to the fixture's clock between SetUp and TearDown, and is null outside that time.
FakeClock* dialog_clock = nullptr;

// Runs in place of the real dialog: records what the request shows, lets the thinking time pass on
// the fake clock, and returns 1 for accept or 0 for reject. The texts are copied into strings, a
// null one as empty, because the test looks at them after the request has been answered.
int answer_dialog(void* record) {
    auto* request = static_cast<CertificateRequest*>(record);
    ++dialog.calls;
    if (dialog_clock)
        dialog_clock->now += dialog.think_ms;
    dialog.protocol = request->protocol ? request->protocol : "";
    dialog.subject = request->subject ? request->subject : "";
    dialog.problems = request->problems ? request->problems : "";
    dialog.fingerprint = request->fingerprint ? request->fingerprint : "";
    dialog.date_invalid = request->date_invalid;
    dialog.saved_fingerprint = request->saved_fingerprint ? request->saved_fingerprint : "";
    // The save flag is set in the request itself; the return value carries just the accept.
    if (dialog.accept && dialog.save)
        request->save = 1;
    return dialog.accept ? 1 : 0;
}

// Fixture for sessions that talk TLS to real "openssl s_server" processes. SetUp makes one
// certificate for each common case and points the certificate folder and the system trust store
// into a temporary folder; tests then start servers by certificate name with start_server() and
// connect with connect_tls().
class TlsTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        dialog = Dialog();
        dialog_clock = &clock;
        // From here on a certificate request ends in answer_dialog instead of a window that would
        // wait for a user.
        hook::sys_run_dialog_request.override_with(&answer_dialog);
        dir = make_temp_dir();
        folder = dir + "/certificates";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The folder starts out empty, so a certificate becomes known through it only when a test
        // saves or puts one there.
        set_setup_string(SK_SSL_CERTIFICATE_PATH, folder.c_str());
        maker = std::make_unique<CertificateMaker>(dir);
        CertificatePlan ca{"Melvoro Test CA"};
        ca.ca = true;
        // Made first, because make() fails for a plan whose issuer it has not made yet.
        ASSERT_TRUE(maker->make("ca", ca));
        CertificatePlan good{"127.0.0.1", "IP:127.0.0.1", "ca"};
        ASSERT_TRUE(maker->make("good", good));
        // A copy of the good plan with another validity, from three days ago to one day ago, so
        // that the date is its single fault.
        CertificatePlan expired = good;
        expired.valid_from_s = -3 * 86400;
        expired.valid_until_s = -86400;
        ASSERT_TRUE(maker->make("expired", expired));
        // Signed by the known CA and valid now, so that the name is its single fault.
        CertificatePlan wrong_host{"other.example", "DNS:other.example", "ca"};
        ASSERT_TRUE(maker->make("wrong_host", wrong_host));
        ASSERT_TRUE(maker->make("self_signed", CertificatePlan{"127.0.0.1", "IP:127.0.0.1"}));
        // Names the CA as its issuer, but another key signed it.
        CertificatePlan forged{"127.0.0.1", "IP:127.0.0.1", "ca"};
        // The key comes from the self-signed certificate, which therefore has to be made before
        // this one.
        forged.forged_by = "self_signed";
        ASSERT_TRUE(maker->make("forged", forged));
        // The CA is the one authority of the system's trust store, as the library finds it.
        const std::string no_authorities = dir + "/system-certificates";
        ASSERT_EQ(mkdir(no_authorities.c_str(), 0700), 0);
        setenv("SSL_CERT_FILE", maker->certificate_path("ca").c_str(), 1);
        // An empty folder, so that authorities installed on the machine running the test cannot
        // vouch for a certificate.
        setenv("SSL_CERT_DIR", no_authorities.c_str(), 1);
    }
    // The session ends before the servers it may still be connected to, and the folder goes last
    // because the servers' certificate and key files lie in it.
    void TearDown() override {
        dialog_clock = nullptr;
        SessionTest::TearDown();
        servers.clear();
        maker.reset();
        remove_tree(dir);
    }

    // A TLS server for one certificate, serving one connection after the other.
    int start_server(const std::string& certificate, std::vector<std::string> extra = {}) {
        if (find_program("openssl").empty()) {
            ADD_FAILURE() << missing_program_message("openssl");
            // Port 0 stands for a server that did not start; callers check for it and stop, as a
            // connect could not succeed.
            return 0;
        }
        // The port is chosen before the server runs, so that the same number can go into its
        // arguments and to the session.
        const int port = LoopbackServer::closed_port();
        std::vector<std::string> argv = {"openssl", "s_server",
                                         "-accept", "127.0.0.1:" + std::to_string(port),
                                         "-cert",   maker->certificate_path(certificate),
                                         "-key",    maker->key_path(certificate)};
        // Extra options go behind the fixed ones, for example "-tls1_1" to limit the protocol.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The newest server is at the back, where tests reach it as servers.back(). Holding it by
        // pointer keeps a reference to it valid when the vector grows.
        servers.push_back(std::make_unique<PeerProcess>());
        PeerProcess& server = *servers.back();
        // s_server prints ACCEPT once it listens. A connect before that could be refused and fail
        // the test by chance.
        if (!server.start(argv) || !server.wait_for_output("ACCEPT")) {
            ADD_FAILURE() << "openssl s_server did not start: " << server.output();
            return 0;
        }
        return port;
    }

    // Connects with TLS under the certificate policy (-1: the one set); true when the
    // connection is made.
    bool connect_tls(int port, int policy) {
        if (policy >= 0)
            set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, policy);
        use_telnet(port);
        set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
        // A result of 1 means only that the connect has begun; the TLS handshake runs in the ticks
        // that follow.
        if (session_connect(session, 0) != 1)
            return false;
        // Waiting for a dropped connection as well ends the wait early when the connect is
        // refused, instead of running into the limit.
        tick_until([&] { return !session->connected || established(); }, 3000);
        // Asked again because the wait also ends when the session was dropped.
        return established();
    }

    // True once the session has a TLS object whose handshake is over and the search through the
    // hosts has stopped. The socket table is tested for null first, since a refused connect leaves
    // the session without one.
    bool established() {
        const SocketTable* t = session->socket_table;
        return session->connected && t && t->tls && !t->handshake_in_progress &&
               session->hosts.retry_stop;
    }

    // Looks for the text as a part of a message, so callers need not repeat the host and port that
    // surround it.
    bool message_shown(const std::string& text) const {
        for (const std::string& m : bridge.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    ScopedEnv system_store_file{"SSL_CERT_FILE"};
    ScopedEnv system_store_folder{"SSL_CERT_DIR"};
    std::string dir;
    std::string folder;
    std::unique_ptr<CertificateMaker> maker;
    std::vector<std::unique_ptr<PeerProcess>> servers;
};

// The plain good case: the CA in the trust store vouches for the certificate, so no dialog comes
// up, and data then flows both ways through the TLS layer.
TEST_F(TlsTest, CaSignedCertificateConnectsAndCarriesData) {
    const int port = start_server("good");
    ASSERT_NE(port, 0);
    ASSERT_TRUE(connect_tls(port, CERT_POLICY_DISPLAY_UNKNOWN));
    EXPECT_EQ(dialog.calls, 0);
    EXPECT_TRUE(session_ssl_is_active(session));

    PeerProcess& server = *servers.back();
    // s_server sends what it reads on its standard input to the client, so this line has to come
    // out decrypted on the session's screen.
    ASSERT_TRUE(server.write_input("hello over tls\n"));
    EXPECT_TRUE(tick_until([&] { return row(1) == "hello over tls"; })) << screen();
    const std::string typed = "typed\r";
    // The 6 is the length of "typed" and the carriage return. s_server prints what it decrypts,
    // which the next check waits for.
    EXPECT_GT(session_write(session, reinterpret_cast<const uint8_t*>(typed.data()), 6, 0), 0);
    EXPECT_TRUE(server.wait_for_output("typed")) << server.output();

    // One library write takes at most 4000 bytes.
    const std::vector<uint8_t> block(10000, 'x');
    // The call takes a part of the block and returns how much, so a caller has to go on from
    // there: 10000 bytes need three calls of 4000, 4000 and 2000.
    EXPECT_EQ(ssl_call_write(session->socket_table->tls, block.data(), 10000), SSL_WRITE_MAX);

    const char* protocol = nullptr;
    const char* subject = nullptr;
    int bits = 0;
    int algorithm_bits = 0;
    ssl_call_connection_info(session->socket_table->tls, &protocol, &subject, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &bits, &algorithm_bits);
    // rfind with position 0 tests for a prefix. "TLSv1.2" and "TLSv1.3" pass; the oldest version,
    // which OpenSSL calls "TLSv1", has no dot and does not, and the next check rules out 1.1.
    EXPECT_EQ(std::string(protocol).rfind("TLSv1.", 0), 0u) << protocol;
    EXPECT_NE(std::string(protocol), "TLSv1.1");
    EXPECT_NE(std::string(subject).find("/CN=127.0.0.1"), std::string::npos) << subject;
    EXPECT_GE(bits, 128);
    EXPECT_EQ(algorithm_bits, 128);
}

// Guards the end of the connect phase: once the handshake is done the connecting window must be
// gone and the connect limit must no longer apply, neither to a slow user nor to a silent server.
TEST_F(TlsTest, HandshakeClosesTheConnectingFormAndTheSessionOutlastsTheConnectTime) {
    struct Case {
        const char* certificate;
        int64_t think_ms;
    };
    // Known through the CA in the folder; and unknown, with the user taking 25 s over the
    // certificate dialog.
    const Case cases[] = {{"good", 0}, {"self_signed", 25000}};
    // The 25 s of the second case exceed the 21 s connect limit, so the connect would fail if the
    // time spent in the dialog counted against it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        const int port = start_server(c.certificate);
        ASSERT_NE(port, 0);
        // Back to zero, so that the second case does not start on the time the first one used up.
        clock.now = 0;
        dialog = Dialog();
        // Set for both cases, but for the good certificate it has no effect as no dialog asks.
        dialog.accept = true;
        dialog.think_ms = c.think_ms;
        use_telnet(port);
        set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_DISPLAY_UNKNOWN);
        set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
        ASSERT_EQ(session_connect(session, 0), 1);
        // The window opens with the connect and is still there before the handshake has had a tick
        // to run in.
        EXPECT_TRUE(bridge.connecting_form_open);
        ASSERT_TRUE(tick_until([&] { return !session->connected || established(); }, 3000));
        ASSERT_TRUE(established());
        EXPECT_EQ(dialog.calls, c.think_ms ? 1 : 0);
        EXPECT_FALSE(bridge.connecting_form_open);
        EXPECT_FALSE(bridge.is_connect_pending());

        // The server says nothing for 30 s, well past the connect limit.
        const int64_t start = clock.now;
        // Steps of 500 ms give 61 idle ticks, from the start to 30000 ms later. A single jump
        // would give a limit that is checked on each tick just one chance to fire.
        for (int64_t t = start; t <= start + 30000; t += 500) {
            clock.now = t;
            idle_tick_once();
        }
        ASSERT_TRUE(established());
        EXPECT_FALSE(message_shown("Unable to connect"));
        EXPECT_FALSE(bridge.connecting_form_open);

        PeerProcess& server = *servers.back();
        // A flag alone could still claim a connection; text that arrives at the server proves that
        // it works after the silence.
        EXPECT_GT(session_write_string(session, "typed after the silence\r", 0), 0);
        EXPECT_TRUE(server.wait_for_output("typed after the silence")) << server.output();
        // Ends this session so that the next case connects afresh to its own server.
        session_disconnect(session);
    }
}

// The connect limit also covers the TLS handshake: a peer that accepts the TCP connection and then
// stays silent must not hold the session for good. The message has to name the handshake, since
// the TCP connect itself worked.
TEST_F(TlsTest, HandshakeThatNeverEndsFailsAtTheConnectTime) {
    // The peer accepts and never answers the client hello.
    LoopbackServer silent;
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_ACCEPT_ALL);
    use_telnet(silent.port());
    set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(silent.accept_peer());
    // Waits until the handshake is under way, so that the limit meets a pending handshake and not
    // a TCP connect that is still open.
    ASSERT_TRUE(tick_until(
        [&] { return session->socket_table && session->socket_table->handshake_pending; }));
    // The boundary: at 21000 ms the connect still stands, and one millisecond later it has failed.
    clock.now = 21000;
    ticks(3);
    EXPECT_TRUE(session->connected);
    EXPECT_TRUE(bridge.connecting_form_open);
    // Two answers for one expected message, so that a second message would be counted below.
    bridge.answers.assign(2, 1);
    clock.now = 21001;
    idle_tick_once();
    EXPECT_FALSE(session->connected);
    // The one message says that it was the TLS handshake that got no answer.
    ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
    EXPECT_NE(bridge.messages[0].find("Unable to connect to host"), std::string::npos);
    EXPECT_NE(bridge.messages[0].find(": the TLS handshake got no answer within 21 seconds."),
              std::string::npos)
        << bridge.messages[0];
    EXPECT_FALSE(bridge.connecting_form_open);
    // The peer sees the end of the connection, which shows that the socket was really closed and
    // not just the session's flag cleared.
    EXPECT_TRUE(silent.peer_closed());
}

// Runs the certificates through the policies and checks three results for each pair: whether the
// connect succeeds, whether the user is asked, and which single message explains a refusal.
TEST_F(TlsTest, CertificatePolicyDecidesAboutDoubtfulCertificates) {
    constexpr const char* user = "The certificate was rejected by the user.";
    constexpr const char* policy = "was refused by the security policy";
    constexpr const char* failed = "Unable to connect to host";
    // The answer is what the dialog would reply. Rows with answer true and asked false show that
    // the user's consent is not sought: under the path-only policy, and for a forged signature.
    struct Case {
        const char* certificate;
        int policy;
        bool answer;
        bool asked;
        const char* message;  // the one message of a refused connect; null: connects
    };
    const int ask = CERT_POLICY_DISPLAY_UNKNOWN;
    const int check = CERT_POLICY_CHECK_PATH;
    const int all = CERT_POLICY_ACCEPT_ALL;
    const Case cases[] = {
        {"good", check, false, false, nullptr},  {"self_signed", ask, true, true, nullptr},
        {"self_signed", ask, false, true, user}, {"expired", ask, true, true, nullptr},
        {"expired", ask, false, true, user},     {"wrong_host", ask, true, true, nullptr},
        {"wrong_host", ask, false, true, user},  {"self_signed", check, true, false, policy},
        {"expired", check, true, false, policy}, {"wrong_host", check, true, false, policy},
        {"self_signed", all, false, false, nullptr}, {"expired", all, false, false, nullptr},
        {"wrong_host", all, false, false, nullptr},
        // A signature that does not verify fails the handshake, whatever the policy.
        {"forged", all, true, false, failed},
        {"forged", ask, true, false, failed},
    };
    // One server per certificate is enough for the whole table, because s_server goes back to
    // accepting after each connection.
    std::map<std::string, int> ports;
    for (const char* name : {"good", "self_signed", "expired", "wrong_host", "forged"}) {
        ports[name] = start_server(name);
        ASSERT_NE(ports[name], 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " under policy " + std::to_string(c.policy));
        dialog = Dialog();
        dialog.accept = c.answer;
        bridge.messages.clear();
        // More answers than one refusal needs: a second message would show.
        bridge.answers.assign(3, 1);
        // A row without a message is one that must connect, so the same field also gives the
        // expected result.
        EXPECT_EQ(connect_tls(ports[c.certificate], c.policy), c.message == nullptr);
        EXPECT_EQ(dialog.calls, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_NE(dialog.subject.find("CN="), std::string::npos) << dialog.subject;
        }
        if (c.message) {
            ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
            EXPECT_NE(bridge.messages[0].find(c.message), std::string::npos) << bridge.messages[0];
            // A refused connect leaves no socket table behind, and with it no half-open TLS
            // connection.
            EXPECT_EQ(session->socket_table, nullptr);
        } else {
            EXPECT_TRUE(bridge.messages.empty()) << testing::PrintToString(bridge.messages);
        }
        session_disconnect(session);
        // Drops unused answers, so that they cannot reply to a message of a later step.
        bridge.answers.clear();
    }
}

// The notAfter or notBefore of a certificate as the dialog and the messages print dates.
std::string date_of(const ASN1_TIME* time) {
    BIO* bio = BIO_new(BIO_s_mem());
    ASN1_TIME_print(bio, time);
    char text[64] = "";
    // ASN1_TIME_print gives text such as "Jan  2 03:04:05 2030 GMT", 24 characters, which fits the
    // buffer. An empty or failed read gives 0 or less and ends as an empty string.
    const int n = BIO_read(bio, text, sizeof text - 1);
    BIO_free(bio);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

// Gives the SHA-256 digest of the DER form as upper-case hexadecimal pairs with colons between
// them: the bytes 0x0A 0xFF become "0A:FF". The 32 digest bytes make 95 characters. It is worked
// out here apart from the TLS layer, so that a fingerprint shown there is checked against an
// independent value.
std::string sha256_of(X509* x) {
    unsigned char digest[32];
    unsigned int length = 0;
    X509_digest(x, EVP_sha256(), digest, &length);
    std::string text;
    // Room for a colon, two digits and the terminating null.
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

// Connects twice to a server for each faulty certificate: once with the user asked, once with the
// policy refusing. Both texts must give the same reasons, so that a refusal without a dialog tells
// as much as the dialog would.
TEST_F(TlsTest, EveryVerificationFailureIsNamedToTheUserAndThePolicyRefusal) {
    CertificatePlan early{"127.0.0.1", "IP:127.0.0.1", "ca"};
    // Valid from tomorrow until three days from now.
    early.valid_from_s = 86400;
    early.valid_until_s = 3 * 86400;
    ASSERT_TRUE(maker->make("not_yet_valid", early));
    // This CA is put neither into the trust store nor into the folder, so a certificate it signs
    // has an issuer that cannot be found.
    CertificatePlan stranger_ca{"Stranger CA"};
    stranger_ca.ca = true;
    ASSERT_TRUE(maker->make("stranger_ca", stranger_ca));
    ASSERT_TRUE(
        maker->make("unknown_issuer", CertificatePlan{"127.0.0.1", "IP:127.0.0.1", "stranger_ca"}));
    // Two faults in one certificate, expired and issued for another host, to show that the check
    // does not stop at the first one.
    CertificatePlan expired_elsewhere = CertificatePlan{"other.example", "DNS:other.example", "ca"};
    expired_elsewhere.valid_from_s = -3 * 86400;
    expired_elsewhere.valid_until_s = -86400;
    ASSERT_TRUE(maker->make("expired_elsewhere", expired_elsewhere));
    // Reads the date back from the made certificate, because it depends on when the test runs.
    auto not_after = [&](const char* name) {
        return date_of(X509_get0_notAfter(maker->certificate(name)));
    };
    // Names the address in its common name only.
    ASSERT_TRUE(maker->make("cn_only", CertificatePlan{"127.0.0.1", "", "ca"}));
    // Parts of the expected lines: the texts are searched for, so what follows them in a line is
    // left open.
    const std::string self_signed = "The certificate is self-signed";
    const std::string wrong_host = "The certificate is issued for other.example, not for 127.0.0.1.";
    struct Case {
        const char* certificate;
        std::vector<std::string> problems;  // in any order, each a line
        bool dates;
    };
    const Case cases[] = {
        {"self_signed", {self_signed}, false},
        {"expired", {"The certificate expired on " + not_after("expired") + "."}, true},
        {"not_yet_valid",
         {"The certificate is not valid before " +
          date_of(X509_get0_notBefore(maker->certificate("not_yet_valid"))) + "."},
         true},
        {"wrong_host", {wrong_host}, false},
        {"cn_only",
         {"The certificate gives 127.0.0.1 only as a host name, not as an address: an address "
          "counts only among the certificate's IP address names."},
         false},
        {"unknown_issuer", {"The issuer \"Stranger CA\" is unknown"}, false},
        {"expired_elsewhere",
         {"The certificate expired on " + not_after("expired_elsewhere") + ".", wrong_host},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        // A new server for each case; earlier ones keep running on their own ports until TearDown.
        const int port = start_server(c.certificate);
        ASSERT_NE(port, 0);
        // Asked: the dialog is told each failure and the fingerprint.
        dialog = Dialog();
        bridge.messages.clear();
        bridge.answers.assign(3, 1);
        // The reset dialog rejects, so the connect fails, but the dialog has been shown and
        // recorded by then.
        EXPECT_FALSE(connect_tls(port, CERT_POLICY_DISPLAY_UNKNOWN));
        ASSERT_EQ(dialog.calls, 1);
        std::vector<std::string> lines;
        std::stringstream split(dialog.problems);
        for (std::string line; std::getline(split, line);)
            lines.push_back(line);
        // The number of lines must match too. Searching alone would find the expected reasons but
        // miss an additional wrong one.
        EXPECT_EQ(lines.size(), c.problems.size()) << dialog.problems;
        for (const std::string& p : c.problems)
            EXPECT_NE(dialog.problems.find(p), std::string::npos) << dialog.problems;
        EXPECT_EQ(dialog.fingerprint, sha256_of(maker->certificate(c.certificate)));
        // The request marks a date fault separately from the text, so the flag must be set for
        // exactly the cases whose dates are wrong.
        EXPECT_EQ(dialog.date_invalid != 0, c.dates);
        session_disconnect(session);

        // Refused by the policy: one message that names the policy and the same failures.
        bridge.messages.clear();
        bridge.answers.assign(3, 1);
        EXPECT_FALSE(connect_tls(port, CERT_POLICY_CHECK_PATH));
        ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
        const std::string& text = bridge.messages[0];
        EXPECT_NE(text.find("The certificate of 127.0.0.1 was refused by the security policy "
                            "\"Accepts Only Certificates that Exist in the Certificate Path\""),
                  std::string::npos)
            << text;
        for (const std::string& p : c.problems)
            EXPECT_NE(text.find(p), std::string::npos) << text;
        // The user was not asked here, so the message must not put the refusal on them.
        EXPECT_EQ(text.find("rejected by the user"), std::string::npos) << text;
        session_disconnect(session);
        bridge.answers.clear();
    }
}

// Checks the default policy twice, as the stored value and by its effect on a real connect.
TEST_F(TlsTest, BuiltInPolicyAsksAboutUnknownCertificates) {
    reset_setup_to_defaults();
    EXPECT_EQ(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS), CERT_POLICY_DISPLAY_UNKNOWN);
    // Resetting the settings also replaced the folder chosen in SetUp, so it is set again.
    set_setup_string(SK_SSL_CERTIFICATE_PATH, folder.c_str());
    const int port = start_server("self_signed");
    ASSERT_NE(port, 0);
    bridge.answers.assign(1, 1);
    // With -1 connect_tls leaves the policy alone, so the default from the reset is the one that
    // decides.
    EXPECT_FALSE(connect_tls(port, -1));
    EXPECT_EQ(dialog.calls, 1);
    EXPECT_TRUE(message_shown("The certificate was rejected"));
}

// Follows a certificate saved from the dialog: it is written under a name made from host and port,
// makes later connects pass without a question, and stops doing so once the file is gone.
TEST_F(TlsTest, AcceptedAndSavedCertificateIsNotAskedForAgain) {
    const int port = start_server("self_signed");
    ASSERT_NE(port, 0);
    dialog.accept = true;
    dialog.save = true;
    ASSERT_TRUE(connect_tls(port, CERT_POLICY_ALLOW_SAVE));
    EXPECT_EQ(dialog.calls, 1);
    session_disconnect(session);

    const std::string saved = folder + "/127.0.0.1_" + std::to_string(port) + ".cer";
    CertificateBuffer file{};
    const std::string bytes = slurp(saved);
    ASSERT_FALSE(bytes.empty());
    // Checked before the copy, since the buffer has a fixed size.
    ASSERT_LE(bytes.size(), sizeof file.data);
    std::memcpy(file.data, bytes.data(), bytes.size());
    file.length = static_cast<int>(bytes.size());
    CertificateInfo info{};
    ASSERT_TRUE(ssl_call_parse_certificate(&file, &info));
    EXPECT_EQ(file.converted, 0);  // stored as DER
    EXPECT_NE(std::string(info.subject).find("/CN=127.0.0.1"), std::string::npos);

    // The stored copy is known from now on, under "Check-Path" too; without it, not.
    for (int policy : {CERT_POLICY_DISPLAY_UNKNOWN, CERT_POLICY_CHECK_PATH}) {
        // The fresh dialog would reject, so a connect that succeeds was decided by the saved file
        // and not by a repeated accept.
        dialog = Dialog();
        EXPECT_TRUE(connect_tls(port, policy));
        EXPECT_EQ(dialog.calls, 0);
        session_disconnect(session);
    }
    // With the file removed the same policy must refuse again, which shows that nothing but the
    // file carried the knowledge from one connect to the next.
    ASSERT_EQ(unlink(saved.c_str()), 0);
    bridge.answers.assign(2, 1);
    EXPECT_FALSE(connect_tls(port, CERT_POLICY_CHECK_PATH));
    EXPECT_EQ(dialog.calls, 0);
}

// A lab box's self-signed certificate with CA:TRUE, saved by "Accept and Save", makes that box
// known; it vouches for no other host, not even for one whose certificate its key signed. A
// certificate saved for one port although it names another host is known on that port only.
TEST_F(TlsTest, SavedCertificateVouchesForItsOwnHostOnly) {
    CertificatePlan lab{"127.0.0.1", "IP:127.0.0.1"};
    lab.ca = true;
    // Leaves out the key usage extension, so that the certificate has the form a quick self-signed
    // one has, marked as an authority by its basic constraints alone.
    lab.ca_key_usage = false;
    ASSERT_TRUE(maker->make("lab", lab));
    // Signed by the lab key and right in name and dates, so the one thing open is whether the
    // saved lab certificate may vouch for it.
    ASSERT_TRUE(maker->make("signed_by_lab", CertificatePlan{"127.0.0.1", "IP:127.0.0.1", "lab"}));
    const int lab_port = start_server("lab");
    const int signed_port = start_server("signed_by_lab");
    const int good_port = start_server("good");
    // Two servers with the same certificate on different ports: it is saved for the first port,
    // and the second shows that the save does not carry over.
    const int named_port = start_server("wrong_host");
    const int same_named_port = start_server("wrong_host");
    for (int port : {lab_port, signed_port, good_port, named_port, same_named_port})
        ASSERT_NE(port, 0);

    // Before the save each is asked about; the user keeps its certificate.
    for (int port : {lab_port, named_port}) {
        dialog = Dialog();
        dialog.accept = true;
        dialog.save = true;
        // The saving policy is needed here, since the certificate is to be kept and not just
        // accepted once.
        ASSERT_TRUE(connect_tls(port, CERT_POLICY_ALLOW_SAVE));
        ASSERT_EQ(dialog.calls, 1);
        session_disconnect(session);
        const std::string saved = folder + "/127.0.0.1_" + std::to_string(port) + ".cer";
        ASSERT_EQ(access(saved.c_str(), F_OK), 0) << saved;
    }
    // A copy under another name, as the SSL setup's Add puts one there.
    ASSERT_TRUE(spit(folder + "/lab.pem", slurp(maker->certificate_path("lab"))));

    const int ask = CERT_POLICY_DISPLAY_UNKNOWN;
    const int check = CERT_POLICY_CHECK_PATH;
    // In the table the dialog rejects, so a row that is asked cannot connect. Rows that connect
    // must do so with no question at all.
    struct Case {
        const char* what;
        int port;
        int policy;
        bool asked;
        bool connects;
    };
    const Case cases[] = {
        {"another host signed by the saved key, asked", signed_port, ask, true, false},
        {"another host signed by the saved key, path only", signed_port, check, false, false},
        {"the saved host itself, asked", lab_port, ask, false, true},
        {"the saved host itself, path only", lab_port, check, false, true},
        {"a host the system's authority vouches for", good_port, check, false, true},
        {"a certificate for another name, on the port it was saved for", named_port, check, false,
         true},
        {"the same certificate on another port, asked", same_named_port, ask, true, false},
        {"the same certificate on another port, path only", same_named_port, check, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog = Dialog();
        bridge.messages.clear();
        bridge.answers.assign(3, 1);
        EXPECT_EQ(connect_tls(c.port, c.policy), c.connects);
        EXPECT_EQ(dialog.calls, c.asked ? 1 : 0);
        // A connect that fails says once why: the user's rejection or the policy's refusal.
        EXPECT_EQ(bridge.messages.size(), c.connects ? 0u : 1u)
            << testing::PrintToString(bridge.messages);
        // The count was checked without stopping the test, so it is tested again here before the
        // first message is read.
        if (!c.connects && bridge.messages.size() == 1)
            EXPECT_NE(bridge.messages[0].find(c.asked ? "rejected by the user"
                                                      : "was refused by the security policy"),
                      std::string::npos)
                << bridge.messages[0];
        session_disconnect(session);
        bridge.answers.clear();
    }
    // The dialog says why the signed host is unknown: no authority of the system signed it.
    dialog = Dialog();
    bridge.answers.assign(3, 1);
    // Asked once more because the loop resets the dialog for each row, and its last row asks
    // nothing.
    EXPECT_FALSE(connect_tls(signed_port, ask));
    EXPECT_NE(dialog.problems.find("The issuer \"127.0.0.1\" is unknown"), std::string::npos)
        << dialog.problems;
}

// The process enters config as its configuration folder, as at start, and then leaves it: a
// relative certificate folder must not follow the current folder.
void enter_configuration_folder_and_leave(const std::string& home, const std::string& config) {
    ScopedEnv keep_home("HOME");
    ScopedEnv keep_config(CONFIG_DIR_VARIABLE);
    setenv("HOME", home.c_str(), 1);
    setenv(CONFIG_DIR_VARIABLE, config.c_str(), 1);
    char here[PATH_MAX];
    // The ASSERT macros return from the function they stand in, so a failure ends this helper but
    // not the test that called it. The old folder is kept because parsing the command line changes
    // into the configuration folder.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    parse_command_line(nullptr);
    ASSERT_EQ(chdir(here), 0);
}

// Gives the permission bits without the file type, so a folder with mode 040700 comes out as 0700.
// A path that does not exist gives 0, which matches neither mode expected below.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Saves into a relative certificate folder that does not exist yet. The folder must appear under
// the configuration folder, readable by its owner alone, and a save that fails must not undo the
// user's accept.
TEST_F(TlsTest, AcceptAndSaveMakesTheCertificateFolderInTheConfigurationFolder) {
    const std::string config = dir + "/config";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    // A plain file where a folder is needed later, so that making a folder below it fails with
    // ENOTDIR, even for a user whom permissions would not stop.
    ASSERT_TRUE(spit(config + "/blocker", "a file, not a folder\n"));
    enter_configuration_folder_and_leave(dir, config);
    ASSERT_NE(get_configuration_folder().find("/config"), std::string::npos);
    const int port = start_server("self_signed");
    ASSERT_NE(port, 0);
    const std::string name = "127.0.0.1_" + std::to_string(port) + ".cer";

    // The default folder, made on the first save.
    set_setup_string(SK_SSL_CERTIFICATE_PATH, "./certificates/");
    dialog.accept = true;
    dialog.save = true;
    ASSERT_TRUE(connect_tls(port, CERT_POLICY_ALLOW_SAVE));
    EXPECT_TRUE(bridge.messages.empty()) << testing::PrintToString(bridge.messages);
    session_disconnect(session);
    // The modes are checked exactly: access for the owner, none for the group or others.
    EXPECT_EQ(mode_of(config + "/certificates"), 0700u);
    EXPECT_EQ(mode_of(config + "/certificates/" + name), 0600u);
    // The process has left the configuration folder, so a path taken from the current folder would
    // have put the file here.
    EXPECT_EQ(access(("certificates/" + name).c_str(), F_OK), -1) << "saved in the current folder";
    dialog = Dialog();
    // Shows that reading uses the same place as saving: the certificate is found again with no
    // question, although the setting is still relative.
    EXPECT_TRUE(connect_tls(port, CERT_POLICY_DISPLAY_UNKNOWN));
    EXPECT_EQ(dialog.calls, 0);
    session_disconnect(session);

    // A folder that cannot be made: the message names it and says why; the user's accept still
    // holds for this connection.
    set_setup_string(SK_SSL_CERTIFICATE_PATH, "blocker/certificates");
    dialog = Dialog();
    dialog.accept = true;
    dialog.save = true;
    bridge.messages.clear();
    bridge.answers.assign(1, 1);
    // The connect succeeds although the save fails; the failure shows as the one message checked
    // next.
    EXPECT_TRUE(connect_tls(port, CERT_POLICY_ALLOW_SAVE));
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find(get_configuration_folder() + "/blocker: " +
                                      std::strerror(ENOTDIR)),
              std::string::npos)
        << bridge.messages[0];
}

// When the peer turns out not to speak TLS, the session must end and not go on in plain telnet: no
// terminal opening, no option answer and no typed text may go out unencrypted.
TEST_F(TlsTest, FailedHandshakeFailsTheConnectWithNothingInClear) {
    LoopbackServer plain;
    // This emulation sends bytes of its own when a telnet session opens, which would give away a
    // fall back to plain text.
    store_term_mode_value(TM_EMULATION_CLASS, class_tandem);
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, CERT_POLICY_ACCEPT_ALL);
    use_telnet(plain.port());
    set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(plain.accept_peer());
    bridge.answers.assign(2, 1);
    ASSERT_TRUE(tick_until(
        [&] { return session->socket_table && session->socket_table->handshake_pending; }));
    // The peer speaks plain telnet: the client hello gets a login prompt.
    const std::string hello = plain.receive(5);
    ASSERT_GE(hello.size(), 5u);
    EXPECT_EQ(static_cast<uint8_t>(hello[0]), 0x16);  // a TLS handshake record
    // The telnet request DO TTYPE followed by a prompt, which a session in plain telnet would
    // answer and show.
    ASSERT_TRUE(plain.send_text("\xff\xfd\x18login: "));
    ASSERT_TRUE(tick_until([&] { return !session->connected; }, 3000));
    EXPECT_TRUE(plain.peer_closed());
    // Collects what else the client sent, which includes the rest of its hello, to search it for
    // telnet bytes.
    const std::string rest = plain.receive(1 << 16, 200);
    EXPECT_EQ(rest.find("\xff\xfd\x03"), std::string::npos);  // the Tandem opening
    EXPECT_EQ(rest.find("\xff\xfb\x18"), std::string::npos);  // an answer to DO TTYPE
    // After the failure a write takes nothing, so typed text such as a password is not sent.
    EXPECT_EQ(session_write_string(session, "secret", 0), 0);
    // The peer's prompt must not reach the screen, since it came outside TLS.
    EXPECT_EQ(row(1), "");
}

// Each way a TLS connect fails ends with one message that says why, shown once the "Connecting
// to" window has gone.
TEST_F(TlsTest, FailedTlsConnectSaysWhyAfterTheConnectingWindowCloses) {
    // A row uses either a certificate with s_server or the plain peer. For the plain peer,
    // peer_says chooses between sending bytes that are not TLS and closing at once.
    struct Case {
        const char* what;
        const char* certificate;  // served by openssl s_server; null: by the plain peer
        std::vector<std::string> server_options;
        int policy;
        const char* peer_says;  // the plain peer's first bytes; null: it closes at once
        std::string message;    // a part of the one message
    };
    const Case cases[] = {
        {"certificate refused by the policy", "self_signed", {}, CERT_POLICY_CHECK_PATH, nullptr,
         "was refused by the security policy"},
        {"plain telnet server", nullptr, {}, CERT_POLICY_ACCEPT_ALL,
         "\xff\xfd\x18\xff\xfd\x20login: ",
         ": the server did not answer in TLS (wrong version number)."},
        {"server that closes at once", nullptr, {}, CERT_POLICY_ACCEPT_ALL, nullptr,
         ": the TLS handshake failed ("},
        {"server limited to TLS 1.1", "good", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"},
         CERT_POLICY_ACCEPT_ALL, nullptr,
         ": the TLS handshake failed (tlsv1 alert protocol version)."},
        {"forged signature", "forged", {}, CERT_POLICY_ACCEPT_ALL, nullptr,
         ": the TLS handshake failed (certificate verify failed)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LoopbackServer> plain;
        int port = 0;
        // The two kinds of server differ in who accepts: s_server does it by itself, while the
        // plain peer is accepted by hand after the connect has begun.
        if (c.certificate) {
            port = start_server(c.certificate, c.server_options);
            ASSERT_NE(port, 0);
        } else {
            plain = std::make_unique<LoopbackServer>();
            port = plain->port();
        }
        set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, c.policy);
        use_telnet(port);
        set_session_param(session, CP_SECURITY_TYPE, SECURITY_SSL);
        bridge.messages.clear();
        // The order of calls is compared below, so calls left from an earlier case must not be
        // found there.
        bridge.calls.clear();
        bridge.answers.assign(3, 1);
        ASSERT_EQ(session_connect(session, 0), 1);
        if (plain) {
            ASSERT_TRUE(plain->accept_peer());
            if (c.peer_says)
                ASSERT_TRUE(plain->send_text(c.peer_says));
            else
                plain->close_peer();
        }
        ASSERT_TRUE(tick_until([&] { return !session->connected; }, 3000));
        ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
        EXPECT_NE(bridge.messages[0].find(c.message), std::string::npos) << bridge.messages[0];
        EXPECT_FALSE(bridge.connecting_form_open);
        // Gives the position of the first recorded call that begins with the prefix, or -1 when
        // there is none.
        const auto at = [&](const std::string& prefix) {
            for (size_t i = 0; i < bridge.calls.size(); ++i)
                if (bridge.calls[i].rfind(prefix, 0) == 0)
                    return static_cast<int>(i);
            return -1;
        };
        // Checked on its own, because a missing call gives -1 and would pass the comparison below.
        EXPECT_GE(at("close_connecting_form"), 0);
        EXPECT_LT(at("close_connecting_form"), at("message_box"));
        session_disconnect(session);
        bridge.answers.clear();
    }
}

// A server that offers nothing newer than TLS 1.1 must not get a connection, even under the policy
// that accepts each certificate. The policy rules over certificates and has no say about protocol
// versions.
TEST_F(TlsTest, ServerLimitedToTls11FailsTheHandshake) {
    // OpenSSL allows TLS 1.1 only at security level 0, so the level is lowered for the server;
    // otherwise it could fail for its own reasons and not for the client's refusal.
    const int port = start_server("good", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"});
    ASSERT_NE(port, 0);
    bridge.answers.assign(2, 1);
    EXPECT_FALSE(connect_tls(port, CERT_POLICY_ACCEPT_ALL));
    EXPECT_EQ(dialog.calls, 0);
    // The server refused our hello for its protocol version.
    EXPECT_TRUE(servers.back()->wait_for_output("unsupported protocol", 3000))
        << servers.back()->output();
}

// ---- Certificate operations.

CertificateBuffer der_of(X509* x) {
    CertificateBuffer b{};
    // i2d_X509 moves the pointer it is given past the bytes it writes, so it gets a separate one;
    // the length is its return value.
    unsigned char* p = b.data;
    b.length = i2d_X509(x, &p);
    return b;
}

// Covers the operations that need no server: turning PEM into DER, reading the texts of a
// certificate, checking who signed it, and asking about a connection that has no cipher yet.
TEST_F(TlsTest, CertificateTextsAndConversions) {
    CertificatePlan short_serial{"short", ""};
    short_serial.serial_hex = "1234";
    ASSERT_TRUE(maker->make("short", short_serial));
    CertificatePlan long_serial{"long", ""};
    // Sixteen bytes, too long for the form with a number, so the serial is printed as pairs.
    long_serial.serial_hex = "0102030405060708090A0B0C0D0E0F10";
    ASSERT_TRUE(maker->make("long", long_serial));

    // PEM text becomes DER; DER is left as it is.
    CertificateBuffer pem{};
    const std::string text = slurp(maker->certificate_path("short"));
    std::memcpy(pem.data, text.data(), text.size());
    pem.length = static_cast<int>(text.size());
    CertificateInfo info{};
    // Parsing converts the buffer in place: afterwards it holds DER with the new length, which the
    // comparison with the library's own encoding confirms.
    ASSERT_TRUE(ssl_call_parse_certificate(&pem, &info));
    EXPECT_EQ(pem.converted, 1);
    const CertificateBuffer der = der_of(maker->certificate("short"));
    ASSERT_EQ(pem.length, der.length);
    EXPECT_EQ(std::memcmp(pem.data, der.data, static_cast<size_t>(der.length)), 0);
    // A copy, so that the original is still there to compare with after the call.
    CertificateBuffer again = der;
    EXPECT_TRUE(ssl_call_pem_to_der(&again));
    EXPECT_EQ(again.converted, 0);
    EXPECT_EQ(std::memcmp(again.data, der.data, static_cast<size_t>(der.length)), 0);
    CertificateBuffer broken{};
    // The marker lines are right and the body is not base64, so the text is recognised as PEM and
    // must then fail to decode.
    const std::string bad =
        "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
    std::memcpy(broken.data, bad.data(), bad.size());
    broken.length = static_cast<int>(bad.size());
    EXPECT_FALSE(ssl_call_pem_to_der(&broken));

    // Serial numbers: up to four bytes as numbers, longer ones as hexadecimal pairs.
    EXPECT_STREQ(info.serial, " 4660 (0x1234)");
    // The raw field value, as set by make(): 2 stands for version 3.
    EXPECT_EQ(info.version, 2);
    EXPECT_NE(std::string(info.subject).find("/O=Melvoro Tests/CN=short"), std::string::npos);
    CertificateBuffer long_der = der_of(maker->certificate("long"));
    ASSERT_TRUE(ssl_call_parse_certificate(&long_der, &info));
    EXPECT_STREQ(info.serial, "            01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:");

    // Signed by: the server certificate and its CA, not a stranger.
    const CertificateBuffer ca = der_of(maker->certificate("ca"));
    const CertificateBuffer good = der_of(maker->certificate("good"));
    const CertificateBuffer self = der_of(maker->certificate("self_signed"));
    EXPECT_TRUE(ssl_call_verify_signed_by(&good, &ca));
    EXPECT_FALSE(ssl_call_verify_signed_by(&self, &ca));
    // A signer that cannot be read counts as not having signed, instead of ending the call in an
    // error of another kind.
    EXPECT_FALSE(ssl_call_verify_signed_by(&good, &broken));

    // Before the handshake has a cipher.
    int sv[2];
    // Nobody reads or answers at the other end, so the handshake cannot get beyond the client's
    // first message. Non-blocking sockets keep the connect call from waiting for a reply.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    ASSERT_TRUE(ssl_call_init());
    int state = 0;
    void* ssl = ssl_call_connect(sv[0], 2, "127.0.0.1", &state);
    ASSERT_NE(ssl, nullptr);
    EXPECT_EQ(state, -1);
    // Values that no correct answer gives here, so that the checks below prove the call has
    // written each of the three.
    int bits = 7;
    int algorithm_bits = 7;
    const char* subject = "x";
    ssl_call_connection_info(ssl, nullptr, &subject, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &bits, &algorithm_bits);
    // Without a cipher the call reports 0 bits, -1 for the algorithm and a null subject, so a
    // caller has to test the subject before using it as text.
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(algorithm_bits, -1);
    EXPECT_EQ(subject, nullptr);
    ssl_call_free(ssl);
    ssl_call_cleanup();
    close(sv[0]);
    close(sv[1]);
}

// Which file of the folder makes a peer known: the peer's own certificate, in the file saved for
// its host and port or issued for its host; never a certificate that signed the peer's.
TEST_F(TlsTest, FolderFileMakesKnownOnlyItsOwnCertificateForItsOwnHost) {
    ASSERT_TRUE(maker->make("named", CertificatePlan{"host.example", "DNS:host.example"}));
    // The prefix "IP:" followed by the IPv6 address "::1".
    ASSERT_TRUE(maker->make("v6", CertificatePlan{"v6", "IP:::1"}));
    // Names the address only as its common name, which an address check does not read.
    ASSERT_TRUE(maker->make("cn_only", CertificatePlan{"127.0.0.1"}));
    const auto pem = [&](const char* name) { return slurp(maker->certificate_path(name)); };
    // DER contains zero bytes, so the string is built with its length and not up to the first
    // zero.
    const auto der = [&](const char* name) {
        const CertificateBuffer b = der_of(maker->certificate(name));
        return std::string(reinterpret_cast<const char*>(b.data), static_cast<size_t>(b.length));
    };
    struct Case {
        const char* file;
        std::string contents;
        const char* peer;  // the certificate the peer presents
        const char* host;
        int port;
        bool known;
    };
    const Case cases[] = {
        {"127.0.0.1_992.cer", der("wrong_host"), "wrong_host", "127.0.0.1", 992, true},
        {"127.0.0.1_992.cer", der("wrong_host"), "wrong_host", "127.0.0.1", 993, false},
        {"127.0.0.1_992.cer", der("wrong_host"), "wrong_host", "127.0.0.2", 992, false},
        {"127.0.0.1_992.cer", der("self_signed"), "good", "127.0.0.1", 992, false},
        {"lab.pem", pem("self_signed"), "self_signed", "127.0.0.1", 4000, true},
        {"lab.pem", pem("self_signed"), "self_signed", "127.0.0.2", 4000, false},
        {"lab.crt", der("named"), "named", "HOST.example", 992, true},
        {"lab.crt", der("named"), "named", "evil.example", 992, false},
        {"lab.crt", der("v6"), "v6", "::1", 992, true},
        {"lab.crt", der("v6"), "v6", "127.0.0.1", 992, false},
        {"lab.crt", der("cn_only"), "cn_only", "127.0.0.1", 992, false},
        // The authority that signed the peer's certificate, in any file.
        {"127.0.0.1_992.cer", pem("ca"), "good", "127.0.0.1", 992, false},
        {"ca.pem", pem("ca"), "good", "127.0.0.1", 992, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " for " + c.peer + " at " + c.host + ":" +
                     std::to_string(c.port));
        const std::string path = folder + "/" + c.file;
        ASSERT_TRUE(spit(path, c.contents));
        const CertificateBuffer peer = der_of(maker->certificate(c.peer));
        // The folder is not searched here: the function judges one file against the peer's
        // certificate, the host and the port.
        EXPECT_EQ(certificate_file_matches(path.c_str(), &peer, c.host, c.port), c.known);
        // Removed after use, since several rows write the same name with other contents.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// A certificate saved for this host and port that the host no longer presents is a change the
// user is warned of, with both fingerprints, and the saved file is replaced only on the user's
// save in that warning; the path-only policy refuses. A folder certificate, saved or named for
// the host, that is expired or not yet valid is asked about with the reason, or refused.
TEST_F(TlsTest, ChangedOrOutdatedFolderCertificateIsNeverKnownSilently) {
    CertificatePlan early{"127.0.0.1", "IP:127.0.0.1", "ca"};
    early.valid_from_s = 86400;
    early.valid_until_s = 3 * 86400;
    ASSERT_TRUE(maker->make("not_yet_valid", early));
    // The certificate the host had when the user saved it.
    ASSERT_TRUE(maker->make("before", CertificatePlan{"127.0.0.1", "IP:127.0.0.1"}));
    const auto der = [&](const char* name) {
        const CertificateBuffer b = der_of(maker->certificate(name));
        return std::string(reinterpret_cast<const char*>(b.data), static_cast<size_t>(b.length));
    };
    const int ask = CERT_POLICY_DISPLAY_UNKNOWN;
    const int save = CERT_POLICY_ALLOW_SAVE;
    const int check = CERT_POLICY_CHECK_PATH;
    // The dialog and the refusal word a change differently, so there is a text for each; the table
    // picks the one that fits the row's policy.
    const char* changed = "The certificate saved for this host and port has changed";
    const char* differs = "the certificate saved for this host and port differs from the one the "
                          "host presents now.";
    const char* outdated = "the certificate folder holds it for this host, but it is not valid now.";
    // A row serves one certificate and puts another, or the same one, into the folder. When the
    // two differ the case is a changed certificate; when they are equal it is an outdated one.
    struct Case {
        const char* what;
        const char* served;
        const char* saved;  // the certificate in the folder file
        bool saved_name;    // in the file "Accept and Save" names for this host and port
        int policy;
        bool accept;
        bool save;
        bool connects;
        const char* said;         // in the dialog's reasons, or in the refusal
        const char* left_in_file;  // what the file holds afterwards
    };
    const Case cases[] = {
        {"changed, rejected", "self_signed", "before", true, ask, false, false, false, changed,
         "before"},
        {"changed, accepted once", "self_signed", "before", true, save, true, false, true, changed,
         "before"},
        {"changed, replaced in the warning", "self_signed", "before", true, save, true, true, true,
         changed, "self_signed"},
        {"changed, path only", "self_signed", "before", true, check, false, false, false, differs,
         "before"},
        // The saved file pins the host even against a chain the system's authority vouches for.
        {"changed to a trusted certificate, rejected", "good", "before", true, ask, false, false,
         false, changed, "before"},
        {"changed to a trusted certificate, path only", "good", "before", true, check, false, false,
         false, differs, "before"},
        {"expired and saved, asked", "expired", "expired", true, ask, false, false, false,
         "The certificate expired on ", "expired"},
        {"expired and saved, path only", "expired", "expired", true, check, false, false, false,
         outdated, "expired"},
        {"not yet valid and saved, asked", "not_yet_valid", "not_yet_valid", true, ask, false, false,
         false, "The certificate is not valid before ", "not_yet_valid"},
        {"not yet valid and saved, path only", "not_yet_valid", "not_yet_valid", true, check, false,
         false, false, outdated, "not_yet_valid"},
        {"expired in a folder file named for the host, asked", "expired", "expired", false, ask,
         true, false, true, "The certificate expired on ", "expired"},
        {"expired in a folder file named for the host, path only", "expired", "expired", false,
         check, false, false, false, outdated, "expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int port = start_server(c.served);
        ASSERT_NE(port, 0);
        // Under the saved name the file belongs to this host and port; as lab.crt it counts
        // through the names inside the certificate. The port is new for each row, so the name is
        // built here.
        const std::string file = folder + "/" +
                                 (c.saved_name ? "127.0.0.1_" + std::to_string(port) + ".cer"
                                               : std::string("lab.crt"));
        ASSERT_TRUE(spit(file, der(c.saved)));
        dialog = Dialog();
        dialog.accept = c.accept;
        dialog.save = c.save;
        bridge.messages.clear();
        bridge.answers.assign(3, 1);
        EXPECT_EQ(connect_tls(port, c.policy), c.connects);
        // The left side is made a string so that the contents are compared and not two pointers.
        const bool change = std::string(c.served) != c.saved;
        if (c.policy == check) {
            EXPECT_EQ(dialog.calls, 0);
            ASSERT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
            const std::string& text = bridge.messages[0];
            EXPECT_NE(text.find(c.said), std::string::npos) << text;
            if (change) {
                // Both fingerprints must be in the refusal, so that the user can tell the old
                // certificate from the new one without a dialog.
                EXPECT_NE(text.find("Saved certificate (SHA-256): " +
                                    sha256_of(maker->certificate(c.saved))),
                          std::string::npos)
                    << text;
                EXPECT_NE(text.find("Presented certificate (SHA-256): " +
                                    sha256_of(maker->certificate(c.served))),
                          std::string::npos)
                    << text;
            } else {
                EXPECT_NE(text.find(c.served == std::string("expired") ? "The certificate expired on "
                                                                       : "is not valid before "),
                          std::string::npos)
                    << text;
            }
        } else {
            ASSERT_EQ(dialog.calls, 1);
            EXPECT_NE(dialog.problems.find(c.said), std::string::npos) << dialog.problems;
            EXPECT_EQ(dialog.fingerprint, sha256_of(maker->certificate(c.served)));
            // The saved fingerprint is given only for a change. For an outdated certificate the
            // file and the host agree, so it stays empty.
            EXPECT_EQ(dialog.saved_fingerprint,
                      change ? sha256_of(maker->certificate(c.saved)) : std::string());
            // In this table the changed certificates have valid dates and the unchanged ones do
            // not, so the flag is the opposite of change.
            EXPECT_EQ(dialog.date_invalid != 0, !change);
        }
        // Compares the whole file: it must be untouched unless the user both accepted and saved,
        // in which case it holds the certificate now served.
        EXPECT_EQ(slurp(file), der(c.left_in_file));
        session_disconnect(session);
        bridge.answers.clear();
        ASSERT_EQ(unlink(file.c_str()), 0);
    }
}

// The host becomes a part of a file name, so a host with path characters must not lead out of the
// folder.
TEST_F(TlsTest, SavedCertificateNamesStayInTheFolder) {
    struct Case {
        const char* folder;
        const char* host;
        int port;
        const char* name;
    };
    const Case cases[] = {
        {"./certificates/", "host.example", 992, "./certificates/host.example_992.cer"},
        {"certs", "10.0.0.1", 23, "certs/10.0.0.1_23.cer"},
        {"certs\\", "h", 23, "certs\\h_23.cer"},
        {"certs", "../../etc/passwd", 23, "certs/etcpasswd_23.cer"},
        {"certs", "a/..../b", 1, "certs/ab_1.cer"},
        {"", "h", 23, "h_23.cer"},
    };
    for (const Case& c : cases) {
        char name[256];
        certificate_file_name(c.folder, c.host, c.port, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

// A relative setting is joined to the configuration folder and not to the folder the process
// happens to be in; an absolute one is taken as it is.
TEST_F(TlsTest, RelativeCertificateFolderLiesInTheConfigurationFolder) {
    const std::string config = dir + "/config";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    enter_configuration_folder_and_leave(dir, config);
    // Read after the folder was entered and left, so a result below it shows that the location was
    // remembered.
    const std::string base = get_configuration_folder();
    struct Case {
        const char* setting;
        std::string folder;
    };
    // Leading "./" and doubled slashes go away, so ".//certs" and "certs" give the same path,
    // while a slash at the end is kept. An empty setting and "." both mean the configuration
    // folder itself.
    const Case cases[] = {
        {"./certificates/", base + "/certificates/"},
        {"certs", base + "/certs"},
        {".//certs", base + "/certs"},
        {"", base},
        {".", base},
        {"/etc/trusted", "/etc/trusted"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(certificate_folder_path(c.setting), c.folder) << c.setting;
}

}  // namespace
