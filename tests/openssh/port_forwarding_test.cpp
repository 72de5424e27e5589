// Local, remote and dynamic port forwards of the whole client through sshd, to echo and web
// peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "forward_support.h"

namespace {

const std::vector<std::string> SSHD_FORWARDING = {"AllowTcpForwarding yes", "GatewayPorts no"};

// The local addresses `ss` shows listening on `port`.
std::set<std::string> listening_addresses(int port) {
    std::set<std::string> found;
    const std::string listing = run_command("ss -ltnH 2>/dev/null");
    const std::string suffix = ":" + std::to_string(port);
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        std::vector<std::string> words;
        std::string word;
        for (size_t i = at; i <= end; i++) {
            if (i == end || listing[i] == ' ' || listing[i] == '\t') {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += listing[i];
            }
        }
        if (words.size() >= 4 && words[3].size() > suffix.size() &&
            words[3].compare(words[3].size() - suffix.size(), suffix.size(), suffix) == 0)
            found.insert(words[3].substr(0, words[3].size() - suffix.size()));
        at = end + 1;
    }
    return found;
}

class PortForwardingTest : public ClientFixture {};

// A local forward carries a mebibyte of random bytes to the echo and back unchanged, and
// listens where its bind address and the gateway setting say.
TEST_F(PortForwardingTest, LocalForwardsCarryDataAndListenWhereAsked) {
    struct Case {
        const char* name;
        std::string bind;  // before the port; empty: none
        std::vector<std::string> options;
        std::set<std::string> addresses;
    };
    const std::set<std::string> loopback = {"127.0.0.1", "[::1]"};
    const std::set<std::string> everywhere = {"0.0.0.0", "[::]", "*"};
    const Case cases[] = {
        {"no bind address", "", {}, loopback},
        {"localhost", "localhost:", {"-g"}, loopback},
        {"star", "*:", {}, everywhere},
    };
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, SSHD_FORWARDING, &why)) << why;
    EchoPeer echo;
    ASSERT_TRUE(echo.start()) << missing_program_message("socat");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int port = LoopbackServer::closed_port();
        std::vector<std::string> options = k.options;
        options.push_back("-N");
        options.push_back("-L");
        options.push_back(k.bind + std::to_string(port) + ":127.0.0.1:" + std::to_string(echo.port()));
        ClientHarness client;
        ASSERT_TRUE(client.start(client_argv(sshd, options)));
        const int fd = connect_loopback(port);
        ASSERT_GE(fd, 0) << client.output();
        const std::set<std::string> shown = listening_addresses(port);
        EXPECT_FALSE(shown.empty());
        for (const std::string& address : shown)
            EXPECT_EQ(k.addresses.count(address), 1u) << address;
        const std::string data = random_bytes(1 << 20, 33);
        const std::string back = echo_through(fd, data);
        close(fd);
        EXPECT_EQ(back.size(), data.size());
        EXPECT_TRUE(back == data);
    }
}

// "~C" opens a local forward in a running session; a bad one is named as such.
TEST_F(PortForwardingTest, TheCommandLineOpensALocalForward) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, SSHD_FORWARDING, &why)) << why;
    EchoPeer echo;
    ASSERT_TRUE(echo.start()) << missing_program_message("socat");
    ClientHarness client;
    ASSERT_TRUE(client.start(client_argv(sshd, {"-t", "-t"})));
    ASSERT_TRUE(client.expect("\x02")) << client.output();
    client.answer("echo READY-$((40+2))\r");
    ASSERT_TRUE(client.expect("READY-42")) << client.output();
    client.answer("\r~C");
    ASSERT_TRUE(client.expect("ssh> ")) << client.output();
    client.answer("-L nonsense\r");
    ASSERT_TRUE(client.expect("Bad forwarding specification.")) << client.output();
    // The next prompt comes after the error, wherever the remote shell's echo of the line end
    // falls around it.
    const size_t after_error = client.output().size();
    const int port = LoopbackServer::closed_port();
    client.answer("\r~C");
    ASSERT_TRUE(client.expect_after("ssh> ", after_error)) << client.output();
    client.answer("-L" + std::to_string(port) + ":127.0.0.1:" + std::to_string(echo.port()) + "\r");
    ASSERT_TRUE(client.expect("Forwarding port.")) << client.output();
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    const std::string data = random_bytes(1 << 20, 34);
    const std::string back = echo_through(fd, data);
    close(fd);
    EXPECT_TRUE(back == data);
    client.answer("exit\r");
    EXPECT_EQ(client.wait_exit(), 0) << client.output();
}

// A remote forward: sshd listens, and its connections come back to the echo through the client.
TEST_F(PortForwardingTest, RemoteForwardsCarryConnectionsBack) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, SSHD_FORWARDING, &why)) << why;
    EchoPeer echo;
    ASSERT_TRUE(echo.start()) << missing_program_message("socat");
    const int port = LoopbackServer::closed_port();
    ClientHarness client;
    ASSERT_TRUE(client.start(client_argv(
        sshd, {"-N", "-R", "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(echo.port())})));
    const int fd = connect_loopback(port, 20000);
    ASSERT_GE(fd, 0) << client.output();
    const std::string data = random_bytes(256 * 1024, 35);
    const std::string back = echo_through(fd, data);
    close(fd);
    EXPECT_TRUE(back == data);
}

// A dynamic forward is a SOCKS4 and SOCKS5 proxy for curl to a web server on 127.0.0.1.
TEST_F(PortForwardingTest, DynamicForwardsServeSocksClients) {
    if (find_program("curl").empty() || find_program("python3").empty())
        FAIL() << missing_program_message("curl") << " / " << missing_program_message("python3");
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, SSHD_FORWARDING, &why)) << why;
    const std::string site = dir_ + "/site";
    mkdir(site.c_str(), 0755);
    const std::string page = "page through the socks forward\n";
    spit(site + "/page.txt", page);
    PeerProcess web;
    const int web_port = LoopbackServer::closed_port();
    ASSERT_TRUE(web.start({"python3", "-m", "http.server", std::to_string(web_port), "--bind", "127.0.0.1",
                           "--directory", site}));
    const int probe = connect_loopback(web_port, 20000);
    ASSERT_GE(probe, 0) << web.output();
    close(probe);
    const int socks_port = LoopbackServer::closed_port();
    ClientHarness client;
    ASSERT_TRUE(client.start(client_argv(sshd, {"-N", "-D", "127.0.0.1:" + std::to_string(socks_port)})));
    const int socks_probe = connect_loopback(socks_port);
    ASSERT_GE(socks_probe, 0) << client.output();
    close(socks_probe);
    for (const char* flag : {"--socks5-hostname", "--socks4"}) {
        SCOPED_TRACE(flag);
        int status = 0;
        const std::string fetched =
            run_command(std::string("curl -s --max-time 30 ") + flag + " 127.0.0.1:" + std::to_string(socks_port) +
                            " http://127.0.0.1:" + std::to_string(web_port) + "/page.txt",
                        &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fetched, page);
    }
}

}  // namespace
