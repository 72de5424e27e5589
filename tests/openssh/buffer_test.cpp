/*
 * Checks an SSH buffer's writers and readers against exact wire bytes, exact log text and exact
 * size limits, then does the same for base64 with return values in place of logs. One buffer lives
 * for the length of a test, and most tests append to it, read from its front and look at what is
 * left as hex. Failures come in two kinds: functions ending in _ret log and hand an error back,
 * while the others end the process with code 255. The second kind is run in a child process, so
 * the parent's buffer stays as it was.
 */
#include <openssl/bn.h>

#include <cstring>
#include <string>
#include <vector>

#include "openssh/buffer.h"
#include "ssh_test_util.h"

namespace {

class BufferTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        buffer_setup(&buf);
    }
    void TearDown() override { buffer_release(&buf); }

    // Reads without consuming, so a test can compare the wire form and then still parse the same
    // bytes.
    std::string unread_hex() const {
        return to_hex(static_cast<const uint8_t*>(buffer_data(&buf)), buffer_length(&buf));
    }
    // Appends behind whatever is unread. A test that wants these bytes to be parsed first must
    // have emptied the buffer before.
    void load_hex(const std::string& hex) {
        const std::vector<uint8_t> bytes = from_hex(hex);
        buffer_add(&buf, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    SshBuffer buf {};
};

// Owns its BIGNUM and frees it at the end of the scope. Objects are used in place and not copied,
// because a copy would free the same number twice.
struct Bignum {
    Bignum() : bn(BN_new()) {}
    // BN_hex2bn allocates the number itself only when it is handed a null pointer, hence the
    // nullptr start.
    explicit Bignum(const char* hex) : bn(nullptr) { BN_hex2bn(&bn, hex); }
    ~Bignum() { BN_free(bn); }
    std::string hex() const {
        char* text = BN_bn2hex(bn);
        std::string copy = text;
        // The text belongs to OpenSSL's allocator, so it is copied first and released with
        // OPENSSL_free.
        OPENSSL_free(text);
        return copy;
    }
    BIGNUM* bn;
};

// A number whose top bit is set gets a leading zero byte: 80 becomes 00 80 with length 2, while 7f
// stays one byte. The 15-digit value fills eight bytes starting with 09, so it needs no extra
// byte, and zero is an empty string.
TEST_F(BufferTest, MpintsAreWrittenWithTheirSignByte) {
    const struct {
        const char* value;
        const char* wire;
    } cases[] = {
        {"0", "00000000"},
        {"7f", "000000017f"},
        {"80", "000000020080"},
        {"9a378f9b2e332a7", "0000000809a378f9b2e332a7"},
        {"8000", "00000003008000"},
    };
    for (const auto& c : cases) {
        buffer_reset(&buf);
        Bignum value(c.value);
        ASSERT_EQ(buffer_put_bignum2_ret(&buf, value.bn), 0) << c.value;
        EXPECT_EQ(unread_hex(), c.wire) << c.value;
        Bignum back;
        // The read consumes exactly what was just put, and comparing hex text avoids caring about
        // the upper case that OpenSSL prints.
        ASSERT_EQ(buffer_get_bignum2_ret(&buf, back.bn), 0) << c.value;
        EXPECT_EQ(back.hex(), value.hex());
    }
    Bignum negative("-4d2");
    std::string log = capture_stderr([&] { EXPECT_EQ(buffer_put_bignum2_ret(&buf, negative.bn), -1); });
    EXPECT_EQ(log, "buffer_put_bignum2_ret: negative numbers not supported\r\n");
}

// The single byte 80 counts as negative because its top bit is set, whereas a needless leading
// zero as in 00 00 7f is accepted. The size limit is tried on both sides: 0x2000 is 8192 bytes and
// passes, 0x2001 is one more and fails.
TEST_F(BufferTest, MpintsAreReadWithinTheirLimits) {
    // The leading 01 keeps the top bit clear, so the size alone decides the result.
    const std::string byte_8192 = "01" + std::string(8191 * 2, '0');
    const std::string byte_8193 = "01" + std::string(8192 * 2, '0');
    const struct {
        std::string wire;
        int result;
        const char* log;
    } cases[] = {
        {"000000028001", -1, "buffer_get_bignum2_ret: negative numbers not supported\r\n"},
        {"0000000300007f", 0, ""},
        {"00000000", 0, ""},
        {"00002000" + byte_8192, 0, ""},
        {"00002001" + byte_8193, -1, "buffer_get_bignum2_ret: cannot handle BN of size 8193\r\n"},
        // A length cut short is an error to the caller, not the end of the client.
        {"0000", -1,
         "buffer_get_ret: trying to get more bytes 4 than in buffer 2\r\n"
         "buffer_get_string_ret: no string length\r\n"
         "buffer_get_bignum2_ret: invalid bignum\r\n"},
        {"0000000501",  -1,
         "buffer_get_ret: trying to get more bytes 5 than in buffer 1\r\n"
         "buffer_get_string_ret: buffer_get failed\r\n"
         "buffer_get_bignum2_ret: invalid bignum\r\n"},
    };
    for (const auto& c : cases) {
        buffer_reset(&buf);
        load_hex(c.wire);
        Bignum value;
        const std::string log = capture_stderr([&] { EXPECT_EQ(buffer_get_bignum2_ret(&buf, value.bn), c.result); });
        // Successful cases must log nothing. Only the first 16 digits are shown on a failure, as
        // the long cases have over 16000.
        EXPECT_EQ(log, c.log) << c.wire.substr(0, 16);
    }
    buffer_reset(&buf);
    load_hex("0000000300007f");
    Bignum value;
    buffer_get_bignum2(&buf, value.bn);
    // The padding zeros are gone once the value is a number.
    EXPECT_EQ(value.hex(), "7F");
}

TEST_F(BufferTest, StringsUpTo256KiBAreAccepted) {
    const std::vector<uint8_t> ok(BUFFER_MAX_STRING, 's');
    buffer_put_data(&buf, ok.data(), static_cast<uint32_t>(ok.size()));
    uint32_t length = 0;
    char* got = buffer_get_string_ret(&buf, &length);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(length, BUFFER_MAX_STRING);
    // The terminating zero lies one past the reported length, so it is not part of the string.
    EXPECT_EQ(got[length], '\0');
    // The string is a separate allocation that the caller must free.
    xfree(got);

    const std::vector<uint8_t> too_long(BUFFER_MAX_STRING + 1, 's');
    buffer_put_data(&buf, too_long.data(), static_cast<uint32_t>(too_long.size()));
    const std::string log = capture_stderr([&] { EXPECT_EQ(buffer_get_string_ret(&buf, &length), nullptr); });
    EXPECT_EQ(log, "buffer_get_string_ret: bad string length 262145\r\n");
    // The child empties the buffer first, so that the string put here is the one parsed and not a
    // remainder of the refused one.
    EXPECT_EXIT(
        {
            buffer_reset(&buf);
            buffer_put_data(&buf, too_long.data(), static_cast<uint32_t>(too_long.size()));
            buffer_get_string_ptr(&buf, &length);
        },
        ::testing::ExitedWithCode(255), exact_text("buffer_get_string_ptr: bad string length 262145\r\n"));
}

TEST_F(BufferTest, IntegersStringsAndShortReads) {
    buffer_put_byte(&buf, 0x7f);
    buffer_put_u32(&buf, 0xdeadbeef);
    buffer_put_cstring(&buf, "ssh-rsa");
    // One byte, then the big-endian integer, then the length 7 and the seven characters of the
    // text.
    EXPECT_EQ(unread_hex(), "7fdeadbeef000000077373682d727361");
    EXPECT_EQ(buffer_get_char(&buf), 0x7f);
    EXPECT_EQ(buffer_get_int(&buf), 0xdeadbeefu);
    uint32_t length = 0;
    const void* text = buffer_get_string_ptr(&buf, &length);
    // The text is built with its explicit length and the pointer is not freed, unlike the result
    // of buffer_get_string_ret.
    EXPECT_EQ(std::string(static_cast<const char*>(text), length), "ssh-rsa");
    EXPECT_EQ(buffer_length(&buf), 0u);
    uint8_t byte = 0;
    const std::string log = capture_stderr([&] { EXPECT_EQ(buffer_get_char_ret(&buf, &byte), -1); });
    EXPECT_EQ(log, "buffer_get_ret: trying to get more bytes 1 than in buffer 0\r\n"
                   "buffer_get_char_ret: buffer_get_ret failed\r\n");
    // The same shortage that gave -1 above ends the process here, with the lower function's
    // message first.
    EXPECT_EXIT(buffer_get_int(&buf), ::testing::ExitedWithCode(255),
                exact_text("buffer_get_ret: trying to get more bytes 4 than in buffer 0\r\n"
                           "buffer_get_int: buffer error\r\n"));
    EXPECT_EXIT(buffer_consume_end(&buf, 1), ::testing::ExitedWithCode(255),
                exact_text("buffer_consume_end: trying to get more bytes than in buffer\r\n"));
    EXPECT_EXIT(buffer_put_cstring(&buf, nullptr), ::testing::ExitedWithCode(255),
                exact_text("buffer_put_cstring: s == NULL\r\n"));
}

TEST_F(BufferTest, Ssh1BignumsCarryTheirBitCount) {
    Bignum value("10001");
    buffer_put_bignum(&buf, value.bn);
    // 0x10001 has 17 bits, written as the 16-bit count 0011, and 17 bits need three bytes: 01 00
    // 01.
    EXPECT_EQ(unread_hex(), "0011010001");
    Bignum back;
    EXPECT_EQ(buffer_get_bignum_ret(&buf, back.bn), 0);
    EXPECT_EQ(back.hex(), "010001");
    // The count again says 17 bits, but one byte follows instead of three.
    load_hex("001101");
    const std::string log = capture_stderr([&] { EXPECT_EQ(buffer_get_bignum_ret(&buf, back.bn), -1); });
    EXPECT_EQ(log, "buffer_get_bignum_ret: input buffer too small\r\n");
}

TEST_F(BufferTest, OneAppendMayBeOneMebibyte) {
    const std::vector<uint8_t> mebibyte(BUFFER_MAX_APPEND, 'm');
    buffer_add(&buf, mebibyte.data(), BUFFER_MAX_APPEND);
    EXPECT_EQ(buffer_length(&buf), BUFFER_MAX_APPEND);
    // 1048577 is one byte over the limit for a single append, which applies whatever the total
    // size is.
    EXPECT_EXIT(buffer_append_space(&buf, BUFFER_MAX_APPEND + 1), ::testing::ExitedWithCode(255),
                exact_text("buffer_append_space: len 1048577 not supported\r\n"));
}

TEST_F(BufferTest, StorageGrowsIn32KiBStepsUpTo10MiB) {
    // Each later append adds its own length to the storage: 32768 plus ten times 1048576 is
    // 10518528, above the cap of 10485760, while nine times still fits.
    buffer_append_space(&buf, 5000);
    EXPECT_EQ(buf.allocated, 32768u);  // 4096 + 5000 rounded up to 32 KiB
    // Ten appends of 1 MiB that are never read pass the 10 MiB cap on the tenth.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 10; i++)
                buffer_append_space(&buf, BUFFER_MAX_APPEND);
        },
        ::testing::ExitedWithCode(255), exact_text("buffer_append_space: alloc 10518528 not supported\r\n"));
}

TEST_F(BufferTest, UnreadDataMoveToTheFrontOnlyAfterMuchHasBeenRead) {
    std::vector<uint8_t> chunk(BUFFER_MAX_APPEND / 2, 'c');
    // Marks the start of each chunk, so the check after the move can tell a chunk's first byte
    // from its middle.
    chunk[0] = 'F';
    buffer_add(&buf, chunk.data(), static_cast<uint32_t>(chunk.size()));
    buffer_add(&buf, chunk.data(), static_cast<uint32_t>(chunk.size()));
    buffer_add(&buf, chunk.data(), static_cast<uint32_t>(chunk.size()));
    const uint32_t allocated = buf.allocated;
    buffer_consume(&buf, static_cast<uint32_t>(chunk.size()));
    // Half a mebibyte read: not worth a move, so the storage grows.
    buffer_add(&buf, chunk.data(), static_cast<uint32_t>(chunk.size()));
    EXPECT_GT(buf.allocated, allocated);
    EXPECT_EQ(buf.offset, chunk.size());
    buffer_consume(&buf, static_cast<uint32_t>(chunk.size() * 2));
    buffer_add(&buf, chunk.data(), static_cast<uint32_t>(chunk.size()));
    buffer_add(&buf, chunk.data(), static_cast<uint32_t>(chunk.size()));
    // Three chunks, 1.5 MiB, had been read before these two appends, which is enough for the
    // unread chunk to be moved down.
    EXPECT_EQ(buf.offset, 0u);
    EXPECT_EQ(static_cast<const uint8_t*>(buffer_data(&buf))[0], 'F');
    // An emptied buffer starts again at the front.
    buffer_consume(&buf, buffer_length(&buf));
    buffer_put_byte(&buf, 1);
    EXPECT_EQ(buf.offset, 0u);
    EXPECT_EQ(buf.end, 1u);
}

TEST_F(BufferTest, Base64KnownVectorsBothWays) {
    const struct {
        const char* plain;
        const char* text;
    } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        char text[32];
        EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>(c.plain), std::strlen(c.plain), text,
                                sizeof text),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
        uint8_t bytes[32];
        const int n = base64_decode(c.text, bytes, sizeof bytes);
        // Must hold before n is used as a length below.
        ASSERT_EQ(n, static_cast<int>(std::strlen(c.plain))) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(n)), c.plain);
    }
    char tight[5];
    // Eight characters and the terminating zero need nine bytes, and a buffer of five is refused
    // instead of being filled with a part.
    EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>("foob"), 4, tight, sizeof tight), -1);
}

// Bits left over in the last character must be zero: g is 100000 and ends a one-byte text, h is
// 100001 and is refused. Likewise 8 is 111100 and 9 is 111101 for two bytes. White space is
// skipped even between the padding signs, but other text after them is an error.
TEST_F(BufferTest, Base64PaddingIsStrict) {
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"Zg==", 1},       {"Zh==", -1},  {"Zg=", -1},     {"Zg", -1},       {"=Zg=", -1},
        {"Z===", -1},      {"Zm8=", 2},   {"Zm9=", -1},    {"Zm9v\nYg==", 4}, {"Zg== x", -1},
        {"Zg= =", 1},      {" Zg==\n", 1}, {"Zm9v!", -1},  {"Zg==Zg==", -1},
    };
    for (const auto& c : cases) {
        uint8_t bytes[16];
        EXPECT_EQ(base64_decode(c.text, bytes, sizeof bytes), c.result) << c.text;
    }
    uint8_t two[2];
    // Three decoded bytes do not fit into two.
    EXPECT_EQ(base64_decode("Zm9v", two, sizeof two), -1);
    uint8_t blob[16];
    // Leading blanks are skipped and the blob ends at the next blank, so the second word is not
    // decoded.
    ASSERT_EQ(base64_to_blob(" \tZm9v Zm9vYmFy", blob, sizeof blob), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob), 3), "foo");
}

}  // namespace
