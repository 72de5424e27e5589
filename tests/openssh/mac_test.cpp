/*
 * Checks message authentication codes against fixed expected tags, both through the MacState calls
 * that pick an algorithm by name and through the UMAC calls beneath. A MacState goes through
 * mac_setup with a name, gets its key pointer, then mac_init, then one or more mac_compute calls,
 * then mac_release. A UmacState goes through umac_create, umac_absorb in one or more pieces,
 * umac_tag to end the message, and umac_destroy. The last test ties both paths together by
 * comparing their tags for the same key, packet and sequence number.
 */
#include <cstring>
#include <string>
#include <vector>

#include "openssh/mac.h"
#include "openssh/misc.h"
#include "openssh/umac.h"
#include "ssh_test_util.h"

namespace {

using MacTest = SshTest;

// Fills the bytes by walking round the part with a modulo, so "abc" with 500 gives 1500 bytes. An
// empty part gives an empty vector, and the loop that would divide by its size does not run.
std::vector<uint8_t> repeated(const std::string& part, size_t times) {
    std::vector<uint8_t> bytes(part.size() * times);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(part[i % part.size()]);
    return bytes;
}

// The MAC of a message whose first four bytes travel as the sequence number.
std::string mac_of(const char* name, const std::vector<uint8_t>& key, const std::vector<uint8_t>& message) {
    MacState mac {};
    EXPECT_EQ(mac_setup(&mac, name), 0) << name;
    // The state holds a plain pointer to its key, so the copy has to stay alive until mac_release
    // below.
    std::vector<uint8_t> key_copy = key;
    mac.key = key_copy.data();
    // mac_setup has stored the key length of its table. The published vectors use other lengths,
    // such as the four bytes of "Jefe", so the length is replaced before mac_init reads the key.
    mac.key_len = static_cast<uint32_t>(key_copy.size());
    EXPECT_EQ(mac_init(&mac), 0) << name;
    // The message needs at least four bytes, since the size minus 4 would wrap otherwise. "Hi
    // There" is split into the number 0x48692054 ("Hi T") and the data "here".
    const uint8_t* result = mac_compute(&mac, read_be32(message.data()), message.data() + 4,
                                        static_cast<uint32_t>(message.size() - 4));
    // The digest becomes text while the state still exists. Its length comes from mac_len, so a
    // shortened MAC gives a shorter text.
    const std::string hex = to_hex(result, mac.mac_len);
    mac_release(&mac);
    return hex;
}

// Each row is a key, a message and the full digest. The same row also tests the shortened variant
// of its algorithm, where there is one.
TEST_F(MacTest, HmacsEqualThePublishedVectors) {
    const std::string hi_there = "Hi There";
    const std::string jefe = "what do ya want for nothing?";
    const std::vector<uint8_t> hi(hi_there.begin(), hi_there.end());
    const std::vector<uint8_t> what(jefe.begin(), jefe.end());
    const std::vector<uint8_t> jefe_key = {'J', 'e', 'f', 'e'};
    const std::vector<uint8_t> dd(50, 0xdd);
    const struct {
        const char* name;
        std::vector<uint8_t> key;
        std::vector<uint8_t> message;
        const char* digest;
    } cases[] = {
        {"hmac-md5", std::vector<uint8_t>(16, 0x0b), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"hmac-md5", jefe_key, what, "750c783e6ab0b503eaa86e310a5db738"},
        {"hmac-md5", std::vector<uint8_t>(16, 0xaa), dd, "56be34521d144c88dbb8c733f0e8b3f6"},
        {"hmac-sha1", std::vector<uint8_t>(20, 0x0b), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"hmac-sha1", jefe_key, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"hmac-sha1", std::vector<uint8_t>(20, 0xaa), dd, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"hmac-ripemd160", std::vector<uint8_t>(20, 0x0b), hi, "24cb4bd67d20fc1a5d2ed7732dcc39377f0a5668"},
        {"hmac-ripemd160", jefe_key, what, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
        {"hmac-ripemd160", std::vector<uint8_t>(20, 0xaa), dd, "b0b105360de759960ab4f35298e116e295d8e7c1"},
        {"hmac-ripemd160@openssh.com", jefe_key, what, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mac_of(c.name, c.key, c.message), c.digest) << c.name;
        const std::string short_name = std::string(c.name) + "-96";
        // A null state turns mac_setup into a question of whether the name is known: 0 means yes,
        // -1 no. Names without a "-96" variant are passed over here.
        if (mac_setup(nullptr, short_name.c_str()) == 0) {
            // 96 bits are 12 bytes, or 24 hex digits, and the shortened MAC has to be the front of
            // the full digest.
            EXPECT_EQ(mac_of(short_name.c_str(), c.key, c.message), std::string(c.digest).substr(0, 24))
                << short_name;
        }
    }
}

// The key length is left as mac_setup stored it, which for hmac-sha1 is 20 and so fits the key
// given here.
TEST_F(MacTest, OneHmacStateServesPacketAfterPacket) {
    MacState mac {};
    ASSERT_EQ(mac_setup(&mac, "hmac-sha1"), 0);
    std::vector<uint8_t> key(20, 0x0b);
    mac.key = key.data();
    ASSERT_EQ(mac_init(&mac), 0);
    const uint8_t* here = reinterpret_cast<const uint8_t*>("here");
    // 0x48692054 followed by "here" is "Hi There" again, so the digest is the first hmac-sha1
    // vector. It is made into text before the second call, so the comparison holds even if both
    // calls return the same buffer.
    const std::string first = to_hex(mac_compute(&mac, 0x48692054, here, 4), 20);
    const std::string second = to_hex(mac_compute(&mac, 0x48692054, here, 4), 20);
    EXPECT_EQ(first, "b617318655057264e28bc0b6fb378c8ef146be00");
    // Equal results show that nothing of the first packet stays in the state when the second is
    // computed.
    EXPECT_EQ(second, first);
    mac_release(&mac);
}

// A "-96" name shortens the MAC to 12 bytes but keeps the key length of the full algorithm.
TEST_F(MacTest, TableSizesAndNames) {
    const struct {
        const char* name;
        uint32_t key_len;
        uint32_t mac_len;
    } cases[] = {
        {"hmac-sha1", 20, 20},      {"hmac-sha1-96", 20, 12}, {"hmac-md5", 16, 16},
        {"hmac-md5-96", 16, 12},    {"hmac-ripemd160", 20, 20}, {"hmac-ripemd160@openssh.com", 20, 20},
        {"umac-64@openssh.com", 16, 8},
    };
    for (const auto& c : cases) {
        MacState mac {};
        ASSERT_EQ(mac_setup(&mac, c.name), 0) << c.name;
        EXPECT_EQ(mac.key_len, c.key_len) << c.name;
        EXPECT_EQ(mac.mac_len, c.mac_len) << c.name;
    }
    EXPECT_EQ(mac_setup(nullptr, "hmac-sha2-256"), -1);
    const struct {
        const char* list;
        int valid;
    } lists[] = {{"hmac-sha1,umac-64@openssh.com", 1}, {"hmac-sha1,bogus", 0}, {"", 0}, {"HMAC-SHA1", 0}};
    // One unknown name makes the whole list invalid, an empty list is invalid too, and names are
    // compared with their case.
    for (const auto& c : lists)
        EXPECT_EQ(mac_names_valid(c.list), c.valid) << c.list;
    // The key pointer is still null here, which ends the process with status 255. EXPECT_EXIT runs
    // the call in a child, so the test itself goes on.
    MacState keyless {};
    mac_setup(&keyless, "hmac-md5");
    EXPECT_EXIT(mac_init(&keyless), ::testing::ExitedWithCode(255), exact_text("mac_init: no key\r\n"));
}

TEST_F(MacTest, Umac64EqualsThePublishedVectors) {
    // The key is 16 bytes and the nonce 8. The calls take no lengths for them, so both texts must
    // have just these sizes.
    const uint8_t* key = reinterpret_cast<const uint8_t*>("abcdefghijklmnop");
    const uint8_t* nonce = reinterpret_cast<const uint8_t*>("bcdefghi");
    const struct {
        const char* part;
        size_t times;
        const char* tag;
    } cases[] = {
        {"", 1, "6e155fad26900be1"},
        {"a", 3, "44b5cb542f220104"},
        {"a", 1 << 10, "26bf2f5d60118bd9"},
        {"a", 1 << 15, "27f8ef643b0d118d"},
        {"a", 1 << 20, "a4477e87e9f55853"},
        {"a", 1 << 25, "faca46f856e9b45f"},
        {"abc", 1, "d4d7b9f6bd4fbfcf"},
        {"abc", 500, "d4cf26ddefd5c01a"},
    };
    // One state serves all the messages. The expected tags hold only if umac_tag leaves the state
    // ready for a new message under the same key.
    UmacState* umac = umac_create(key);
    for (const auto& c : cases) {
        // The sizes run from no bytes at all to 1 << 25, which is 32 MiB.
        const std::vector<uint8_t> message = repeated(c.part, c.times);
        uint8_t tag[8];
        umac_absorb(umac, message.data(), message.size());
        umac_tag(umac, tag, nonce);
        EXPECT_EQ(to_hex(tag, 8), c.tag) << c.part << " x " << c.times;
    }
    umac_destroy(umac);
}

TEST_F(MacTest, UmacTakesItsDataInAnyPieces) {
    const uint8_t key[16] = {7, 6, 5, 4, 3, 2, 1, 0, 9, 9, 9, 9, 1, 2, 3, 4};
    const uint8_t nonce[8] = {0, 0, 0, 0, 0, 0, 0, 9};
    std::vector<uint8_t> message(5000);
    // Neighbouring bytes differ, so data taken twice or left out at the edge of a piece changes
    // the tag.
    for (size_t i = 0; i < message.size(); i++)
        message[i] = static_cast<uint8_t>(i * 31 + 7);
    for (const size_t length : {size_t {1024}, size_t {2048}, size_t {5000}}) {
        UmacState* whole = umac_create(key);
        UmacState* pieces = umac_create(key);
        uint8_t expected[8], got[8];
        umac_absorb(whole, message.data(), length);
        umac_tag(whole, expected, nonce);
        size_t done = 0;
        // The first two pieces end exactly at byte 1024 and the third at 2048. For length 5000 the
        // four pieces cover 2055 bytes, and the call after the loop brings the other 2945.
        for (const size_t piece : {size_t {1}, size_t {1023}, size_t {1024}, size_t {7}}) {
            // Once the length is used up this gives 0, so the shorter lengths also test pieces
            // without any bytes.
            const size_t take = std::min(piece, length - done);
            umac_absorb(pieces, message.data() + done, take);
            done += take;
        }
        umac_absorb(pieces, message.data() + done, length - done);
        umac_tag(pieces, got, nonce);
        EXPECT_EQ(to_hex(got, 8), to_hex(expected, 8)) << length;
        umac_destroy(whole);
        umac_destroy(pieces);
    }
}

TEST_F(MacTest, UmacNonceIsTheSequenceNumberIn64Bits) {
    std::vector<uint8_t> key(16);
    for (size_t i = 0; i < key.size(); i++)
        key[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> packet = repeated("packet", 40);
    const struct {
        uint32_t sequence;
        const char* nonce;
    } cases[] = {
        {0, "0000000000000000"},
        {1, "0000000000000001"},
        {0xffffffffu, "00000000ffffffff"},
    };
    MacState mac {};
    ASSERT_EQ(mac_setup(&mac, "umac-64@openssh.com"), 0);
    mac.key = key.data();
    ASSERT_EQ(mac_init(&mac), 0);
    // The comparison state gets the same key, so only the nonce made from the sequence number
    // could make the tags differ.
    UmacState* direct = umac_create(key.data());
    for (const auto& c : cases) {
        uint8_t expected[8];
        umac_absorb(direct, packet.data(), packet.size());
        // The bytes from from_hex are a temporary that lives until the end of this statement, long
        // enough for umac_tag to read them.
        umac_tag(direct, expected, from_hex(c.nonce).data());
        // The 32-bit sequence number is widened with leading zeros to eight big-endian bytes:
        // 0xffffffff becomes 00000000ffffffff.
        const uint8_t* got = mac_compute(&mac, c.sequence, packet.data(), static_cast<uint32_t>(packet.size()));
        EXPECT_EQ(to_hex(got, mac.mac_len), to_hex(expected, 8)) << c.sequence;
    }
    umac_destroy(direct);
    mac_release(&mac);
}

}  // namespace
