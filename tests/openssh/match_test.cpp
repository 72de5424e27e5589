/*
 * Checks the matching of names against wildcards and lists, and the reading of addresses and ports
 * from sockets. The matching tests are tables of inputs and expected results. The socket tests
 * make real loopback connections with loopback_pair, then ask both ends for their addresses, and
 * use pipes as descriptors that have none. The remote address is cached by the code under test, so
 * remote_address_set_connection has to come before get_remote_address_cached.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "openssh/match.h"
#include "ssh_test_util.h"

namespace {

using MatchTest = SshTest;

// A star stands for any run, including an empty one, and a question mark for exactly one
// character. So "*?*" needs at least one character and "*?*?" at least two, which "a" does not
// have. The comparison respects case.
TEST_F(MatchTest, WildcardsMatchRunsAndSingleCharacters) {
    const struct {
        const char* text;
        const char* pattern;
        int match;
    } cases[] = {
        {"abc", "a*", 1},    {"abc", "*c", 1},      {"abc", "a?c", 1},  {"abc", "*", 1},
        {"abc", "abc", 1},   {"abc", "ab", 0},      {"abc", "ABC", 0},  {"", "*", 1},
        {"", "?", 0},        {"aXbXc", "*X*c", 1},  {"abc", "*?", 1},   {"ab", "a**b", 1},
        {"abcabd", "*abd", 1}, {"abcabe", "*abd", 0}, {"a", "a?", 0},   {"", "", 1},
        {"ab", "*?*", 1},    {"a", "*?*?", 0},      {"xaby", "*a?*y", 1}, {"ba", "*a*b", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    // Many stars against a long text that almost matches (as a hostile known_hosts or
    // configuration line may hold): answered at once, where trying every split took minutes.
    const std::string text(200, 'a');
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    // The text has no "b", so the match must fail after the thirty "*a" groups have found their
    // letters.
    EXPECT_EQ(wildcard_match(text.c_str(), (pattern + "*b").c_str()), 0);
    EXPECT_EQ(wildcard_match(text.c_str(), (pattern + "*").c_str()), 1);
    // Thirty letters for the groups and two for the question marks make 32, well within the 200 of
    // the text.
    EXPECT_EQ(wildcard_match(text.c_str(), (pattern + "?*?").c_str()), 1);
}

// The result is 1 for a match, 0 for none and -1 when a negated pattern matches, wherever that
// pattern stands in the list. The lower flag applies to the pattern: "*.EXAMPLE" matches
// "host.example" only with it set. A single pattern of 1022 characters still fits, while one of
// 1023 gives no match.
TEST_F(MatchTest, PatternListsHonourNegationAndLowering) {
    const struct {
        const char* text;
        std::string patterns;
        int lower;
        int result;
    } cases[] = {
        {"host.example", "*.example,!host.example", 1, -1},
        {"host.example", "!host.example,*.example", 1, -1},
        {"host.example", "*.EXAMPLE", 1, 1},
        {"host.example", "*.EXAMPLE", 0, 0},
        {"other.example", "*.example,!host.example", 1, 1},
        {"x", "a,b", 0, 0},
        {"x", std::string(1022, '*'), 0, 1},
        {"x", std::string(1023, '*'), 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match_list(c.text, c.patterns.c_str(),
                                      static_cast<unsigned>(c.patterns.size()), c.lower),
                  c.result)
            << c.text << " ~ " << c.patterns.substr(0, 40);
    // The host variant takes no lower flag but gives the same -1 for a negated match.
    const char* list = "*.example,!host.example";
    EXPECT_EQ(host_pattern_match("host.example", list, static_cast<unsigned>(std::strlen(list))), -1);
}

TEST_F(MatchTest, FirstCommonNameTellsWhereTheSearchGoesOn) {
    std::string many;
    // The names n0 to n39 are forty, so "late" below is the forty-first name of the server's list.
    for (int i = 0; i < 40; i++)
        many += "n" + std::to_string(i) + ",";
    many += "late";
    // The client's order decides which name wins. The next value is an offset into the client's
    // list just past the comma after the name found, or the list's length at its end: "publickey"
    // ends at 9 in "publickey,password", so next is 10. The name "late" is not found because it
    // lies beyond the first forty server names, and "b" is not found after the empty name in
    // "a,,b".
    const struct {
        const char* client;
        std::string server;
        const char* found;
        unsigned next;
    } cases[] = {
        {"password,publickey", "publickey,keyboard-interactive", "publickey", 18},
        {"publickey,password", "password,publickey", "publickey", 10},
        {"a,b", "c", "(null)", 3},
        {"late,n39", many, "n39", 8},
        {"b,a", "a,,b", "a", 3},
    };
    for (const auto& c : cases) {
        // No offset in these short lists reaches 999, so a result that was not written is seen.
        unsigned next = 999;
        EXPECT_EQ(take(first_common_name(c.client, c.server.c_str(), &next)), c.found) << c.client;
        EXPECT_EQ(next, c.next) << c.client;
    }
}

// A connected pair of loopback sockets of the given family; false when the family is missing.
bool loopback_pair(int family, const char* address, int* client, int* accepted, int* port) {
    const int listener = socket(family, SOCK_STREAM, 0);
    if (listener < 0)
        return false;
    // The zeroed address leaves the port at 0, which asks the system for a free one.
    sockaddr_storage bound {};
    socklen_t length = 0;
    if (family == AF_INET6) {
        int off = 0;
        setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&bound);
        a6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &a6->sin6_addr);
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&bound);
        a4->sin_family = AF_INET;
        inet_pton(AF_INET, address, &a4->sin_addr);
        length = sizeof *a4;
    }
    if (bind(listener, reinterpret_cast<sockaddr*>(&bound), length) != 0 || listen(listener, 1) != 0) {
        close(listener);
        return false;
    }
    // Only after bind is the chosen port known. The length goes in as the size of the address and
    // comes back as the size written.
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // The client uses IPv4 for both families. An IPv6 listener therefore sees it under a mapped
    // address.
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(*port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    *client = socket(AF_INET, SOCK_STREAM, 0);
    // The listen queue completes the connection before accept is called, so one thread can play
    // both ends.
    const bool ok = connect(*client, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    *accepted = ok ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return ok && *accepted >= 0;
}

TEST_F(MatchTest, SocketAddressesAndPortsAsText) {
    int client = -1, accepted = -1, port = 0;
    ASSERT_TRUE(loopback_pair(AF_INET, "127.0.0.1", &client, &accepted, &port));
    EXPECT_EQ(take(get_peer_address_text(client)), "127.0.0.1");
    EXPECT_EQ(take(get_socket_address(client, 0, NI_NUMERICHOST)), "127.0.0.1");
    // With 0 as second argument the port is that of the far end, here the listener's. With 1 it is
    // the socket's own, which the accepted side sees as its peer port.
    EXPECT_EQ(get_sock_port(client, 0), port);
    EXPECT_EQ(get_peer_port(accepted), get_sock_port(client, 1));
    close(client);
    close(accepted);
    // A pipe is a valid descriptor without any address, so the text becomes "UNKNOWN" and the port
    // -1.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_EQ(take(get_peer_address_text(pipe_fds[0])), "UNKNOWN");
    EXPECT_EQ(get_sock_port(pipe_fds[0], 0), -1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST_F(MatchTest, MappedIpv4AddressesBecomePlainIpv4) {
    int client = -1, accepted = -1, port = 0;
    if (!loopback_pair(AF_INET6, "::ffff:127.0.0.1", &client, &accepted, &port))
        GTEST_SKIP() << "no IPv6 sockets here";
    // The accepted socket is the one to ask, as it belongs to the IPv6 family. The client's own
    // socket is plain IPv4 and would show nothing about mapping.
    EXPECT_EQ(take(get_peer_address_text(accepted)), "127.0.0.1");
    EXPECT_EQ(take(get_socket_address(accepted, 0, NI_NUMERICHOST)), "127.0.0.1");
    close(client);
    close(accepted);
}

TEST_F(MatchTest, AConnectionThroughAProxyCommandHasNoKnownAddress) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Two different descriptors for reading and writing are how a connection through a proxy
    // command looks.
    remote_address_set_connection(pipe_fds[0], pipe_fds[1]);
    EXPECT_STREQ(get_remote_address_cached(), "UNKNOWN");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST_F(MatchTest, ADirectConnectionKeepsThePeersAddress) {
    int client = -1, accepted = -1, port = 0;
    ASSERT_TRUE(loopback_pair(AF_INET, "127.0.0.1", &client, &accepted, &port));
    // The same descriptor for both directions marks a direct connection, whose peer can be asked.
    remote_address_set_connection(client, client);
    EXPECT_STREQ(get_remote_address_cached(), "127.0.0.1");
    close(client);
    close(accepted);
    // The descriptor is closed by now, so this answer can only come from the value kept by the
    // call before.
    EXPECT_STREQ(get_remote_address_cached(), "127.0.0.1");
}

}  // namespace
