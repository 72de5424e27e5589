// The client's transport against Debian's sshd: every key exchange, cipher, MAC and host-key
// algorithm the client offers reaches the user-authentication service, and sshd's log names
// what was agreed; the connection itself (local-address line, proxy command, IPv6, refused
// ports, repeated attempts) and a rekeyed connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "transport_support.h"

namespace {

// Runs the transport driver against a private sshd, or against a closed port, and judges each run
// by its exit status, the text it printed and, where it matters, the lines in sshd's log. The
// agreement tests are tables of rows, and run_agreement gives each row a fresh server, so one
// row's configuration can't reach the next. The other tests build their driver commands
// themselves. start() must succeed before a command is built, because it sets the port and the
// host key path that go into the arguments.
struct AgreementCase {
    const char* name;
    const char* host_key_type;
    std::vector<std::string> sshd_lines;
    std::vector<std::string> client_options;
    std::vector<std::string> sshd_says;
};

// A failed ASSERT here returns from this function only, so the caller's loop still runs the
// remaining rows; the trace puts the row's name on each failure.
void run_agreement(const AgreementCase& c) {
    SCOPED_TRACE(c.name);
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start(c.host_key_type, c.sshd_lines)) << sshd.why();
    // The driver checks the server against the key file given with -k, so sshd's own public key
    // lets the host key check pass.
    std::vector<std::string> arguments{"-k", sshd.host_public_key()};
    for (const std::string& option : c.client_options) {
        arguments.push_back("-o");
        arguments.push_back(option);
    }
    arguments.push_back("127.0.0.1");
    arguments.push_back(std::to_string(sshd.port()));
    const ProgramResult result = run_program(driver_command(arguments));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("service accepted"), std::string::npos) << result.output;
    // log_has polls because sshd writes its log from another process, so a line may appear after
    // the driver has exited. A line that never comes costs the full 60-second wait.
    for (const std::string& line : c.sshd_says)
        EXPECT_TRUE(sshd.log_has(line)) << "sshd's log lacks \"" << line << "\"\n" << sshd.log();
}

// sshd logs one such line for each direction; this prefix ties a match to the client's sending
// side.
const std::string CTOS = "kex: client->server cipher: ";

TEST(SshdTransport, EveryKeyExchangeMethodReachesTheService) {
    // The choice is forced from sshd's side: a KexAlgorithms list without a plus replaces sshd's
    // defaults, leaving one method in common. The first row restricts nothing and so pins the
    // method both sides prefer.
    const AgreementCase cases[] = {
        {"group exchange sha256 by default", "rsa", {}, {}, {"kex: algorithm: diffie-hellman-group-exchange-sha256"}},
        {"group exchange sha1", "rsa", {"KexAlgorithms diffie-hellman-group-exchange-sha1"}, {},
         {"kex: algorithm: diffie-hellman-group-exchange-sha1"}},
        {"group14 sha1", "rsa", {"KexAlgorithms diffie-hellman-group14-sha1"}, {},
         {"kex: algorithm: diffie-hellman-group14-sha1"}},
        {"group1 sha1", "rsa", {"KexAlgorithms diffie-hellman-group1-sha1"}, {},
         {"kex: algorithm: diffie-hellman-group1-sha1"}},
    };
    for (const AgreementCase& c : cases)
        run_agreement(c);
}

TEST(SshdTransport, EveryCipherReachesTheService) {
    // Here the client's list is narrowed to one cipher. The CBC rows also need "Ciphers +" because
    // sshd doesn't offer those by default. The trailing " MAC" in the expected text marks the end
    // of the cipher name.
    const AgreementCase cases[] = {
        {"aes128-ctr by default", "rsa", {}, {}, {CTOS + "aes128-ctr MAC: hmac-sha1"}},
        {"aes192-ctr", "rsa", {}, {"ciphers=aes192-ctr"}, {CTOS + "aes192-ctr MAC"}},
        {"aes256-ctr", "rsa", {}, {"ciphers=aes256-ctr"}, {CTOS + "aes256-ctr MAC"}},
        {"aes128-cbc", "rsa", {"Ciphers +aes128-cbc"}, {"ciphers=aes128-cbc"}, {CTOS + "aes128-cbc MAC"}},
        {"aes192-cbc", "rsa", {"Ciphers +aes192-cbc"}, {"ciphers=aes192-cbc"}, {CTOS + "aes192-cbc MAC"}},
        {"aes256-cbc", "rsa", {"Ciphers +aes256-cbc"}, {"ciphers=aes256-cbc"}, {CTOS + "aes256-cbc MAC"}},
        {"3des-cbc", "rsa", {"Ciphers +3des-cbc"}, {"ciphers=3des-cbc"}, {CTOS + "3des-cbc MAC"}},
    };
    for (const AgreementCase& c : cases)
        run_agreement(c);
}

TEST(SshdTransport, EveryMacReachesTheService) {
    // The word after the name keeps short names from matching longer ones: "MAC: hmac-md5
    // compression" isn't found in a line that says "MAC: hmac-md5-96 compression".
    const AgreementCase cases[] = {
        {"hmac-sha1 by default", "rsa", {}, {}, {"MAC: hmac-sha1 compression: none"}},
        {"umac-64", "rsa", {}, {"macs=umac-64@openssh.com"}, {"MAC: umac-64@openssh.com compression"}},
        {"hmac-md5", "rsa", {"MACs +hmac-md5"}, {"macs=hmac-md5"}, {"MAC: hmac-md5 compression"}},
        {"hmac-md5-96", "rsa", {"MACs +hmac-md5-96"}, {"macs=hmac-md5-96"}, {"MAC: hmac-md5-96 compression"}},
        {"hmac-sha1-96", "rsa", {"MACs +hmac-sha1-96"}, {"macs=hmac-sha1-96"}, {"MAC: hmac-sha1-96 compression"}},
    };
    for (const AgreementCase& c : cases)
        run_agreement(c);
}

TEST(SshdTransport, EveryHostKeyAlgorithmReachesTheService) {
    // The first two rows use the same kind of RSA key and differ only in the signature algorithm,
    // so the second must narrow the client's list. In the last row sshd holds only a DSA key,
    // which settles the choice without a client option.
    const AgreementCase cases[] = {
        {"rsa-sha2-512 by default", "rsa", {}, {}, {"kex: host key algorithm: rsa-sha2-512"}},
        {"ssh-rsa", "rsa", {"HostKeyAlgorithms +ssh-rsa"}, {"hostkeyalgorithms=ssh-rsa"},
         {"kex: host key algorithm: ssh-rsa"}},
        {"ssh-dss from a DSA host key", "dsa", {"HostKeyAlgorithms +ssh-dss"}, {}, {"kex: host key algorithm: ssh-dss"}},
    };
    for (const AgreementCase& c : cases)
        run_agreement(c);
}

TEST(SshdTransport, AnUnknownHostKeyEndsTheClient) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    // The user key is not the host key: the check refuses it.
    const std::string other = sshd.user_key() + ".pub";
    const ProgramResult result =
        run_program(driver_command({"-k", other, "127.0.0.1", std::to_string(sshd.port())}));
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.output.find("Host key verification failed.\r\n"), std::string::npos) << result.output;
    // The client must stop at the host key, before it asks for the user-authentication service.
    EXPECT_EQ(result.output.find("service accepted"), std::string::npos);
}

// Binding to ::1 is the real test: a kernel can hand out an IPv6 socket while the loopback address
// is not configured. The zeroed port lets the kernel pick a free one.
bool loopback6_available() {
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

TEST(SshdTransport, OnlyADirectIpv4ConnectionPrintsTheLocalAddressLine) {
    // Found out before sshd starts, since the answer decides whether its configuration gets a
    // "ListenAddress ::1" line.
    const bool ipv6 = loopback6_available();
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa", {}, ipv6)) << sshd.why();
    const std::string port = std::to_string(sshd.port());
    const ProgramResult direct = run_program(driver_command({"-k", sshd.host_public_key(), "127.0.0.1", port}));
    EXPECT_EQ(direct.status, 0) << direct.output;
    EXPECT_EQ(count_of(direct.output, "#127.0.0.1#\r\n"), 1u) << direct.output;

    ASSERT_FALSE(find_program("socat").empty()) << missing_program_message("socat");
    // The client fills in %h and %p with the host and port, and socat makes the TCP connection in
    // its place.
    const ProgramResult proxied = run_program(driver_command(
        {"-k", sshd.host_public_key(), "-o", "proxycommand=socat - TCP:%h:%p", "127.0.0.1", port}));
    EXPECT_EQ(proxied.status, 0) << proxied.output;
    EXPECT_NE(proxied.output.find("service accepted"), std::string::npos) << proxied.output;
    // Stricter than looking for the address line: no '#' may appear anywhere in the output.
    EXPECT_EQ(proxied.output.find('#'), std::string::npos) << proxied.output;

    if (!ipv6) {
        std::printf("IPv6 loopback is not available here; the [::1] case is left out\n");
        return;
    }
    const ProgramResult over6 = run_program(driver_command({"-k", sshd.host_public_key(), "::1", port}));
    EXPECT_EQ(over6.status, 0) << over6.output;
    EXPECT_NE(over6.output.find("service accepted"), std::string::npos) << over6.output;
    EXPECT_EQ(over6.output.find('#'), std::string::npos) << over6.output;
}

TEST(SshdTransport, ARefusedPortIsReportedOnceAfterEveryAttempt) {
    // No server is started, and the port must stay closed through both runs below.
    const int port = LoopbackServer::closed_port();
    const std::string expected =
        "ssh: connect to host 127.0.0.1 port " + std::to_string(port) + ": Connection refused\r\n";
    const ProgramResult once = run_program(driver_command({"127.0.0.1", std::to_string(port)}));
    EXPECT_EQ(once.status, 255);
    EXPECT_EQ(count_of(once.output, expected), 1u) << once.output;

    // Three attempts give three "Connecting" lines, two "Trying again..." between them and one
    // final error. The raised verbosity makes the debug1 lines visible.
    const ProgramResult thrice = run_program(
        driver_command({"-v", "5", "-o", "connectionattempts=3", "127.0.0.1", std::to_string(port)}));
    EXPECT_EQ(thrice.status, 255);
    EXPECT_EQ(count_of(thrice.output, expected), 1u) << thrice.output;
    EXPECT_EQ(count_of(thrice.output, "Trying again..."), 2u) << thrice.output;
    EXPECT_EQ(count_of(thrice.output, "debug1: Connecting to 127.0.0.1"), 3u) << thrice.output;
    // Two pauses of a second between the three passes.
    EXPECT_GE(thrice.seconds, 1.9);
    EXPECT_LT(thrice.seconds, 30.0);
}

TEST(SshdTransport, TrafficPastTheRekeyLimitRekeysAndTheConnectionLivesOn) {
    // With compression the streams go on through every new key (sshd starts zlib after login).
    for (const char* compression : {"no", "yes"}) {
        SCOPED_TRACE(std::string("compression ") + compression);
        SshdPeer sshd;
        // Both sides get the same limit, as 1M is 1048576 bytes.
        ASSERT_TRUE(sshd.start("rsa", {"RekeyLimit 1M"})) << sshd.why();
        // The -i value, 5242880, is five times the limit. user_key() creates the key and
        // authorizes it before the driver starts, and the time limit is twice the default.
        const ProgramResult result = run_program(
            driver_command({"-k", sshd.host_public_key(), "-a", sshd.user_key(), "-o", "rekeylimit=1048576", "-o",
                            std::string("compression=") + compression, "-i", "5242880", "127.0.0.1",
                            std::to_string(sshd.port())}),
            120000);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("logged in"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("session id kept"), std::string::npos) << result.output;
        // The unknown global request after the rekeys is answered: the connection still works.
        EXPECT_NE(result.output.find("answer 82"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("rekeys 0"), std::string::npos) << result.output;
        // Waits for the log to hold a key exchange before the count below reads it once.
        ASSERT_TRUE(sshd.log_has("kex: algorithm")) << sshd.log();
        // The first key exchange logs this line too, so two means at least one rekey.
        EXPECT_GE(count_of(sshd.log(), "kex: algorithm: diffie-hellman-group-exchange-sha256"), 2u);
        // The conversion compares text; two char pointers would compare addresses.
        if (std::string(compression) == "yes") {
            EXPECT_NE(sshd.log().find("compression: zlib@openssh.com"), std::string::npos);
        }
    }
}

}  // namespace
