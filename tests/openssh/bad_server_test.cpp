// The client against a scripted server on 127.0.0.1 that speaks only the plain phase: broken
// packets, bad Diffie-Hellman values, odd identification lines, silence and a DISCONNECT. Each
// case checks what the client prints, its exit status and what it sends back.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "openssh/buffer.h"
#include "openssh/key.h"
#include "openssh/misc.h"
#include "openssh/ssh_messages.h"
#include "transport_support.h"

namespace {

// Returns the number in SSH mpint form, a length prefix followed by the big-endian bytes, by
// letting the client's own buffer code write it. The string copy is taken before buffer_release,
// since the bytes belong to the buffer until then. The scripted replies use it for f, p and g.
std::string mpint(const BIGNUM* value) {
    SshBuffer buffer;
    buffer_setup(&buffer);
    buffer_put_bignum2(&buffer, value);
    std::string bytes(static_cast<char*>(buffer_data(&buffer)), buffer_length(&buffer));
    buffer_release(&buffer);
    return bytes;
}

// Builds a KEXINIT payload in wire order: the type byte, a 16-byte cookie, ten name lists, the
// flag saying that a guessed packet follows, and a reserved zero word. The order of the lists
// matters, because the client tells them apart by position: key exchange, host key, then cipher,
// MAC, compression and language, each for both directions. The ciphers and MACs are fixed, so a
// test steers the negotiation through the first two lists alone.
std::string server_kexinit(const std::string& kex, const std::string& host_key = "ssh-rsa", bool guess_follows = false) {
    std::string payload(1, static_cast<char>(SSH2_MSG_KEXINIT));
    payload += std::string(16, 'c');
    for (const std::string& list : {kex, host_key, std::string("aes128-ctr"), std::string("aes128-ctr"),
                                    std::string("hmac-sha1"), std::string("hmac-sha1"), std::string("none"),
                                    std::string("none"), std::string(), std::string()})
        payload += ssh_string(list);
    payload += std::string(1, guess_follows ? '\1' : '\0') + u32(0);
    return plain_packet(payload);
}

// The scripted side of the connection, reading the client's lines and plain packets.
class ScriptedServer {
public:
    int port() const { return server_.port(); }
    bool accept() { return server_.accept_peer(10000); }
    bool send(const std::string& bytes) { return server_.send_text(bytes); }
    void close() { server_.close_peer(); }

    // Takes one line, its line feed included, and leaves whatever follows in pending_ for the next
    // read. Each pass asks for a single byte and there are at most 100 passes, which is ample for
    // the 21-byte identification that read_client_hello expects. Returns false if the peer closes
    // or the passes run out first.
    bool read_line(std::string* line) {
        for (int i = 0; i < 100 && pending_.find('\n') == std::string::npos; i++)
            if (!fill(1))
                return false;
        const size_t end = pending_.find('\n');
        if (end == std::string::npos)
            return false;
        *line = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        return true;
    }

    // The payload of the next plain packet (type byte first); empty at the end.
    std::string read_packet() {
        if (!need(4))
            return std::string();
        // The length word counts the padding length byte, the payload and the padding, but not
        // itself, and there is no MAC in the plain phase. With a length of 12 and a padding of 4,
        // the payload is 12 - 1 - 4 = 7 bytes starting at offset 5, and 16 bytes leave pending_.
        const uint32_t length = read_be32(pending_.data());
        if (length > 300000 || !need(4 + length))
            return std::string();
        const uint8_t padding = static_cast<uint8_t>(pending_[4]);
        std::string payload = pending_.substr(5, length - 1 - padding);
        pending_.erase(0, 4 + length);
        return payload;
    }

    // The client's identification and KEXINIT.
    bool read_client_hello() {
        // The && keeps the order: the line has to be consumed before the bytes behind it can be
        // read as a packet. Once this returns true, the next read_packet gives what the client
        // sends after its first packet, which is what the tests look at.
        std::string line;
        return read_line(&line) && line == "SSH-2.0-OpenSSH_5.1\r\n" && !read_packet().empty();
    }

private:
    // Waits until pending_ holds at least n bytes without consuming them, so read_packet can look
    // at the length first and then ask for the whole packet. A peer that stays open but silent
    // uses up the 100 passes and gives false.
    bool need(size_t n) {
        for (int i = 0; i < 100 && pending_.size() < n; i++)
            if (!fill(n - pending_.size()))
                return false;
        return pending_.size() >= n;
    }
    // Returns false only when nothing arrived and the peer has closed. An empty read on an open
    // connection still counts as progress, so the callers' loops try again, and bytes sent just
    // before a close are still delivered.
    bool fill(size_t n) {
        const std::string more = server_.receive(n, 100);
        pending_ += more;
        return !more.empty() || !server_.peer_closed(0);
    }

    LoopbackServer server_;
    // Bytes received but not yet consumed. read_line and read_packet share it, so a KEXINIT that
    // arrives together with the identification line is not lost.
    std::string pending_;
};

// One run of the client. The thread writes result when the program ends, so result may be read
// only after thread.join().
struct ClientRun {
    ProgramResult result;
    std::thread thread;
};

// Starts the driver against the scripted server in a thread of its own.
void start_client(ClientRun* run, int port, const std::vector<std::string>& extra = {}) {
    // The options go before the host and port. The finished vector is captured by value because it
    // is gone before the thread is done with it, while run is captured as a pointer and has to
    // outlive the thread. The client needs a thread because run_program returns only with the
    // program's result, and the test must play the server meanwhile.
    std::vector<std::string> arguments = extra;
    arguments.push_back("127.0.0.1");
    arguments.push_back(std::to_string(port));
    run->thread = std::thread([run, arguments] { run->result = run_program(driver_command(arguments), 30000); });
}

// Gives the reason code that follows the type byte of a DISCONNECT, or -1 for any other payload.
// The empty payload read_packet returns at the end of the connection also gives -1, so a client
// that just hangs up fails the check.
int disconnect_reason(const std::string& payload) {
    if (payload.size() < 5 || payload[0] != SSH2_MSG_DISCONNECT)
        return -1;
    return static_cast<int>(read_be32(payload.data() + 1));
}

// The length cases send only 8 bytes, one block, which is enough for the client to refuse the
// length. In the padding cases 4 + 12 = 16 bytes fill whole blocks, so only the padding is wrong:
// 3 is below the protocol's minimum of 4, and 11 leaves 12 - 1 - 11 = 0 bytes, with no room for a
// packet type.
TEST(BadServer, BrokenPacketsEndWithADisconnectOfReasonTwo) {
    const struct {
        const char* name;
        std::string bytes;
        std::string said;
    } cases[] = {
        {"length 4", u32(4) + std::string(4, '\0'), "Disconnecting: Bad packet length 4.\r\n"},
        {"length 262145", u32(262145) + std::string(4, '\0'), "Disconnecting: Bad packet length 262145.\r\n"},
        {"padding length 3", u32(12) + std::string(1, 3) + std::string(1, 2) + std::string(10, '\0'),
         "Disconnecting: Corrupted padlen 3 on input.\r\n"},
        {"padding past the payload", u32(12) + std::string(1, 11) + std::string(1, 2) + std::string(10, '\0'),
         "Disconnecting: Corrupted padlen 11 on input.\r\n"},
        {"type 0", plain_packet(std::string(1, '\0')), "Disconnecting: Invalid ssh2 packet type: 0\r\n"},
        {"type 192", plain_packet(std::string(1, static_cast<char>(192))),
         "Disconnecting: Invalid ssh2 packet type: 192\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ClientRun run;
        start_client(&run, server.port());
        ASSERT_TRUE(server.accept());
        server.send("SSH-2.0-Scripted_1.0\r\n");
        EXPECT_TRUE(server.read_client_hello());
        server.send(c.bytes);
        // read_client_hello has already taken the KEXINIT, so the DISCONNECT must be the very next
        // packet from the client.
        EXPECT_EQ(disconnect_reason(server.read_packet()), SSH2_DISCONNECT_PROTOCOL_ERROR);
        run.thread.join();
        EXPECT_EQ(run.result.status, 255);
        EXPECT_NE(run.result.output.find(c.said), std::string::npos) << run.result.output;
    }
}

TEST(BadServer, TheLargestPacketLengthIsNotRefusedAsBad) {
    ScriptedServer server;
    ClientRun run;
    start_client(&run, server.port());
    ASSERT_TRUE(server.accept());
    server.send("SSH-2.0-Scripted_1.0\r\n");
    EXPECT_TRUE(server.read_client_hello());
    // 262140 is the largest length that fills whole 8-byte blocks: an IGNORE of that size passes.
    std::string ignore(1, static_cast<char>(SSH2_MSG_IGNORE));
    // What is subtracted from the packet length is the padding length byte, the 4 bytes of
    // padding, the type byte and the string's own length word. That leaves 262130 characters, and
    // with the outer length word the packet comes to 262144 bytes, or 32768 blocks of 8.
    ignore += ssh_string(std::string(262140 - 1 - 4 - 1 - 4, 'x'));
    const std::string packet = u32(262140) + std::string(1, 4) + ignore + std::string(4, '\0');
    EXPECT_EQ(packet.size(), 262144u);
    server.send(packet);
    // 262144 passes the length check; it does not fill whole blocks, which is fatal on its own.
    server.send(u32(262144) + std::string(4, '\0'));
    run.thread.join();
    EXPECT_EQ(run.result.status, 255);
    EXPECT_EQ(run.result.output.find("Bad packet length"), std::string::npos) << run.result.output;
    // The client already holds the first 8 bytes, so it still needs 4 + 262144 - 8 = 262140, and
    // 262140 mod 8 is 4. Seeing this message also shows that the IGNORE before it was accepted.
    EXPECT_NE(run.result.output.find("padding error: need 262140 block 8 mod 4\r\n"), std::string::npos)
        << run.result.output;
}

// Gives each test a fresh RSA host key. The scripted server presents its public half in the key
// exchange reply, and the tests hand the same host.pub to the driver with -k. The private half is
// never used to sign, so no exchange here can complete.
class DhServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        int status = 0;
        run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + dir_ + "/host 2>&1", &status);
        ASSERT_EQ(status, 0);
        std::string line = slurp(dir_ + "/host.pub");
        SshKey* key = key_new(KEY_UNSPEC);
        char* cursor = &line[0];
        ASSERT_EQ(key_read(key, &cursor), 1);
        uint8_t* blob = nullptr;
        uint32_t length = 0;
        // The blob is allocated for the caller, so it is copied into blob_ and then freed here.
        key_to_blob(key, &blob, &length);
        blob_.assign(reinterpret_cast<char*>(blob), length);
        xfree(blob);
        key_free(key);
    }
    void TearDown() override { remove_tree(dir_); }

    std::string dir_;
    // The host's public key in wire form, as it goes into a KEXDH_REPLY.
    std::string blob_;
};

// Tries both ends of the range a public value must lie strictly within, 1 < f < p-1. At either end
// the shared secret could only be 1 or p-1, whatever the client's own secret is. The junk
// signature does no harm to the test: the expected message shows that f is judged before the
// signature is.
TEST_F(DhServer, BadGroupsAndPublicValuesEndTheKeyExchange) {
    BIGNUM* p14 = BN_get_rfc3526_prime_2048(nullptr);
    BIGNUM* one = BN_new();
    BN_one(one);
    BIGNUM* p_minus_1 = BN_dup(p14);
    BN_sub_word(p_minus_1, 1);
    const struct {
        const char* name;
        std::string f;
        std::string said;
    } cases[] = {
        {"f = 1", mpint(one), "invalid public DH value: <= 1\r\nDisconnecting: bad server public DH value\r\n"},
        {"f = p-1", mpint(p_minus_1), "invalid public DH value: >= p-1\r\nDisconnecting: bad server public DH value\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ClientRun run;
        start_client(&run, server.port(), {"-k", dir_ + "/host.pub"});
        ASSERT_TRUE(server.accept());
        server.send("SSH-2.0-Scripted_1.0\r\n");
        EXPECT_TRUE(server.read_client_hello());
        server.send(server_kexinit("diffie-hellman-group14-sha1"));
        // The server offers only group14, so the client goes straight to KEXDH_INIT. Should no
        // packet come, [0] of the empty string is a zero character and the comparison fails
        // without reading out of bounds.
        EXPECT_EQ(server.read_packet()[0], SSH2_MSG_KEXDH_INIT);
        server.send(plain_packet(std::string(1, static_cast<char>(SSH2_MSG_KEXDH_REPLY)) + ssh_string(blob_) + c.f +
                                 ssh_string("not a signature")));
        EXPECT_EQ(disconnect_reason(server.read_packet()), SSH2_DISCONNECT_PROTOCOL_ERROR);
        run.thread.join();
        EXPECT_EQ(run.result.status, 255);
        EXPECT_NE(run.result.output.find(c.said), std::string::npos) << run.result.output;
    }
    BN_free(p14);
    BN_free(one);
    BN_free(p_minus_1);
}

// What ends a connection to a broken or foreign server is said in words a user can act on:
// both key exchange lists, a host key signature that is not valid (whatever is wrong inside
// it), an identification line too long for SSH; never a decoding detail or a packet length.
TEST_F(DhServer, ABrokenServerIsNamedInPlainWords) {
    // A public value the client takes: random below the group's prime.
    BIGNUM* p14 = BN_get_rfc3526_prime_2048(nullptr);
    BIGNUM* f = BN_new();
    // The draw covers 0 to p-1, but the chance of hitting one of the refused values at the ends is
    // negligible for a 2048-bit prime, so the exchange gets as far as the signature.
    ASSERT_EQ(BN_rand_range(f, p14), 1);
    // Everything in the reply except the signature, which each case appends as one more string.
    const std::string kexdh_reply = std::string(1, static_cast<char>(SSH2_MSG_KEXDH_REPLY)) + ssh_string(blob_) + mpint(f);
    BN_free(f);
    BN_free(p14);
    const std::string overlong = "SSH-2.0-" + std::string(300000, 'A') + "\r\n";
    // Each case stops the client at a later or earlier stage, and the empty fields tell the loop
    // where to stop playing along. Of the two signature cases, the first is not even a signature
    // blob, while the second is well formed: 256 bytes is the size of a 2048-bit modulus, so it
    // fails only in the RSA check itself. Both must lead to the same sentence.
    const struct {
        const char* name;
        std::string identification;
        std::string kex;       // empty: the client stops at the identification
        std::string reply;     // empty: the client stops at the key exchange's start
        std::string said;
    } cases[] = {
        {"no common key exchange method", "SSH-2.0-Scripted_1.0\r\n", "curve25519-sha256,sntrup761x25519-sha512@openssh.com", "",
         "Unable to negotiate a key exchange method: the server offers "
         "curve25519-sha256,sntrup761x25519-sha512@openssh.com; this client supports "
         "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,diffie-hellman-group14-sha1,"
         "diffie-hellman-group1-sha1\r\n"},
        {"a signature that is no signature", "SSH-2.0-Scripted_1.0\r\n", "diffie-hellman-group14-sha1",
         kexdh_reply + ssh_string("not a signature"),
         "The server's RSA host key signature is not valid: the server does not hold the key it presents, or its "
         "answer was damaged on the way.\r\n"},
        {"a signature of the wrong length", "SSH-2.0-Scripted_1.0\r\n", "diffie-hellman-group14-sha1",
         kexdh_reply + ssh_string(ssh_string("ssh-rsa") + ssh_string(std::string(256, '\x01'))),
         "The server's RSA host key signature is not valid"},
        {"an identification line of 300 KB", overlong, "", "",
         "The server's identification line is too long (over 255 bytes): it is not an SSH server this client can "
         "talk to.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ClientRun run;
        start_client(&run, server.port(), {"-k", dir_ + "/host.pub"});
        ASSERT_TRUE(server.accept());
        server.send(c.identification);
        if (!c.kex.empty()) {
            EXPECT_TRUE(server.read_client_hello());
            server.send(server_kexinit(c.kex));
            if (!c.reply.empty()) {
                EXPECT_EQ(server.read_packet()[0], SSH2_MSG_KEXDH_INIT);
                server.send(plain_packet(c.reply));
            }
        }
        // The join comes before the close, so the client has to give up by its own decision and
        // not because the connection ended.
        run.thread.join();
        server.close();
        EXPECT_EQ(run.result.status, 255);
        EXPECT_NE(run.result.output.find(c.said), std::string::npos) << run.result.output;
        // Internal names and decoding details must stay out of the output in every case, not only
        // in the signature ones.
        for (const char* detail : {"bad decrypted len", "Bad packet length", "sigbloblen", "key_verify", "siglen"})
            EXPECT_EQ(run.result.output.find(detail), std::string::npos) << run.result.output;
    }
}

TEST_F(DhServer, AWrongGuessedPacketIsSkipped) {
    BIGNUM* one = BN_new();
    BN_one(one);
    ScriptedServer server;
    ClientRun run;
    start_client(&run, server.port(), {"-k", dir_ + "/host.pub"});
    ASSERT_TRUE(server.accept());
    server.send("SSH-2.0-Scripted_1.0\r\n");
    EXPECT_TRUE(server.read_client_hello());
    // The server guesses group14 while the client prefers group exchange: its guess is dropped
    // unread, and only the reply after it counts.
    server.send(server_kexinit("diffie-hellman-group14-sha1", "ssh-rsa", true));
    server.send(plain_packet(std::string(1, static_cast<char>(SSH2_MSG_KEXDH_INIT)) + "guessed"));
    EXPECT_EQ(server.read_packet()[0], SSH2_MSG_KEXDH_INIT);
    // The value f = 1 gives the exchange a recognisable end. If the client had taken the guessed
    // packet for the reply, it would not have reached the check of f, and the message expected
    // below would be missing.
    server.send(plain_packet(std::string(1, static_cast<char>(SSH2_MSG_KEXDH_REPLY)) + ssh_string(blob_) + mpint(one) +
                             ssh_string("not a signature")));
    EXPECT_EQ(disconnect_reason(server.read_packet()), SSH2_DISCONNECT_PROTOCOL_ERROR);
    run.thread.join();
    BN_free(one);
    EXPECT_EQ(run.result.status, 255);
    EXPECT_NE(run.result.output.find("Disconnecting: bad server public DH value\r\n"), std::string::npos)
        << run.result.output;
}

// The two sizes lie one bit outside the range of 1024 to 8192 that the client asks for in its
// request.
TEST_F(DhServer, GroupSizesOutsideTheRequestedRangeAreRefused) {
    const struct {
        int bits;
        const char* said;
    } cases[] = {
        {1023, "DH_GEX group out of range: 1024 !< 1023 !< 8192\r\n"},
        {8193, "DH_GEX group out of range: 1024 !< 8193 !< 8192\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ScriptedServer server;
        ClientRun run;
        start_client(&run, server.port(), {"-k", dir_ + "/host.pub"});
        ASSERT_TRUE(server.accept());
        server.send("SSH-2.0-Scripted_1.0\r\n");
        EXPECT_TRUE(server.read_client_hello());
        server.send(server_kexinit("diffie-hellman-group-exchange-sha256"));
        const std::string request = server.read_packet();
        // One type byte and three 32-bit numbers: the smallest, preferred and largest group size.
        ASSERT_EQ(request.size(), 13u);
        EXPECT_EQ(request[0], SSH2_MSG_KEX_DH_GEX_REQUEST);
        // aes128 and hmac-sha1 need 20 bytes of key: 2048 bits are asked for.
        EXPECT_EQ(read_be32(request.data() + 1), 1024u);
        EXPECT_EQ(read_be32(request.data() + 5), 2048u);
        EXPECT_EQ(read_be32(request.data() + 9), 8192u);
        BIGNUM* p = BN_new();
        // Setting bit number bits - 1 makes p exactly that many bits long: for 1023 it is 2^1022 +
        // 1. Bit 0 makes it odd. It need not be prime, since the size alone gets it refused.
        BN_set_bit(p, c.bits - 1);
        BN_set_bit(p, 0);
        BIGNUM* g = BN_new();
        BN_set_word(g, 2);
        server.send(plain_packet(std::string(1, static_cast<char>(SSH2_MSG_KEX_DH_GEX_GROUP)) + mpint(p) + mpint(g)));
        BN_free(p);
        BN_free(g);
        run.thread.join();
        EXPECT_EQ(run.result.status, 255);
        EXPECT_NE(run.result.output.find(c.said), std::string::npos) << run.result.output;
    }
}

TEST(BadServer, IdentificationLines) {
    // Version 1.99 means a server that also speaks 2.0, so it is accepted. In the long-line case
    // the 255 characters fill one line's worth, so the rest begins with "SSH-1.5-inside"; taking
    // that for an identification would end in a version error instead of going on to the real line
    // after it.
    const struct {
        const char* name;
        std::string sent;
        bool accepted;
        std::string said;
    } cases[] = {
        {"protocol 1.5", "SSH-1.5-x\r\n", false, "Protocol major versions differ: 2 vs. 1\r\n"},
        {"two text lines then 1.99", "hello\r\nworld\nSSH-1.99-x\r\n", true, ""},
        {"line feed only", "SSH-2.0-x\n", true, ""},
        {"a text line longer than a line, SSH- in its second part",
         std::string(255, 'x') + "SSH-1.5-inside\r\nSSH-2.0-x\r\n", true, ""},
        {"no version", "SSH-two-x\r\n", false, "Bad remote protocol version identification: 'SSH-two-x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ClientRun run;
        start_client(&run, server.port(), {"-v", "5"});
        ASSERT_TRUE(server.accept());
        server.send(c.sent);
        if (c.accepted) {
            EXPECT_TRUE(server.read_client_hello());
        }
        // Closing ends an accepted client too.
        server.close();
        run.thread.join();
        // The status is 255 whether or not the identification was accepted, because the close ends
        // the accepted clients too. What tells them apart is the debug line about the KEXINIT,
        // which is sent only after the versions agree.
        EXPECT_EQ(run.result.status, 255);
        if (c.accepted) {
            EXPECT_NE(run.result.output.find("debug1: SSH2_MSG_KEXINIT sent"), std::string::npos) << run.result.output;
        } else {
            EXPECT_NE(run.result.output.find(c.said), std::string::npos) << run.result.output;
            EXPECT_EQ(run.result.output.find("KEXINIT sent"), std::string::npos) << run.result.output;
        }
        // The text lines before the identification appear only at debug level.
        if (c.sent.find("hello") != std::string::npos) {
            EXPECT_NE(run.result.output.find("debug1: ssh_exchange_identification: hello\r\n"), std::string::npos);
            // "world" was sent with a bare line feed and "hello" with a carriage return as well,
            // yet both are printed with the same ending: the client drops the sender's line ending
            // and adds its own.
            EXPECT_NE(run.result.output.find("debug1: ssh_exchange_identification: world\r\n"), std::string::npos);
        }
    }
}

// The connection is accepted but nothing is ever sent, so the time limit has to cover the wait for
// the identification and not just the connect. The output is compared whole, which rules out any
// extra message.
TEST(BadServer, ASilentServerTimesOutTheBannerExchange) {
    ScriptedServer server;
    ClientRun run;
    start_client(&run, server.port(), {"-o", "connecttimeout=2"});
    ASSERT_TRUE(server.accept());
    run.thread.join();
    EXPECT_EQ(run.result.status, 255);
    EXPECT_EQ(run.result.output, "#127.0.0.1#\r\nConnection timed out during banner exchange\r\n");
    // The lower bound sits slightly under the 2 seconds asked for, to allow for rounding in the
    // timing, and the upper one is wide enough for a slow machine.
    EXPECT_GE(run.result.seconds, 1.9);
    EXPECT_LT(run.result.seconds, 20.0);
}

TEST(BadServer, AReceivedDisconnectIsPrintedAndNotAnswered) {
    ScriptedServer server;
    ClientRun run;
    start_client(&run, server.port());
    ASSERT_TRUE(server.accept());
    server.send("SSH-2.0-Scripted_1.0\r\n");
    EXPECT_TRUE(server.read_client_hello());
    // After the type byte come the reason code, the description and a language tag. The client
    // prints the code and the description.
    server.send(plain_packet(std::string(1, static_cast<char>(SSH2_MSG_DISCONNECT)) + u32(11) +
                             ssh_string("going away") + ssh_string("")));
    run.thread.join();
    EXPECT_EQ(run.result.status, 255);
    EXPECT_NE(run.result.output.find("Received disconnect from 127.0.0.1: 11: going away\r\n"), std::string::npos)
        << run.result.output;
    EXPECT_EQ(run.result.output.find("Disconnecting"), std::string::npos) << run.result.output;
    // The client has exited by now, so whatever it sent is already there to be read. An empty
    // result means nothing followed its KEXINIT, and so no DISCONNECT was sent in return.
    EXPECT_TRUE(server.read_packet().empty());
}

}  // namespace
