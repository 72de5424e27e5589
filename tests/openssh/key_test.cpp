#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "openssh/buffer.h"
#include "openssh/compat.h"
#include "openssh/key.h"
#include "ssh_test_util.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

// The numbers of an OpenSSL key moved into one of ours (key files are read elsewhere).
SshKey* key_from_openssl(EVP_PKEY* pkey) {
    auto get = [&](const char* name) {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(pkey, name, &bn);
        return bn;
    };
    if (EVP_PKEY_is_a(pkey, "RSA")) {
        SshKey* key = key_new(KEY_RSA);
        BN_free(key->rsa->n);
        BN_free(key->rsa->e);
        key->rsa->n = get(OSSL_PKEY_PARAM_RSA_N);
        key->rsa->e = get(OSSL_PKEY_PARAM_RSA_E);
        key->rsa->d = get(OSSL_PKEY_PARAM_RSA_D);
        key->rsa->p = get(OSSL_PKEY_PARAM_RSA_FACTOR1);
        key->rsa->q = get(OSSL_PKEY_PARAM_RSA_FACTOR2);
        key->rsa->dmp1 = get(OSSL_PKEY_PARAM_RSA_EXPONENT1);
        key->rsa->dmq1 = get(OSSL_PKEY_PARAM_RSA_EXPONENT2);
        key->rsa->iqmp = get(OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
        return key;
    }
    SshKey* key = key_new(KEY_DSA);
    for (BIGNUM* bn : {key->dsa->p, key->dsa->q, key->dsa->g, key->dsa->y})
        BN_free(bn);
    key->dsa->p = get(OSSL_PKEY_PARAM_FFC_P);
    key->dsa->q = get(OSSL_PKEY_PARAM_FFC_Q);
    key->dsa->g = get(OSSL_PKEY_PARAM_FFC_G);
    key->dsa->y = get(OSSL_PKEY_PARAM_PUB_KEY);
    key->dsa->x = get(OSSL_PKEY_PARAM_PRIV_KEY);
    return key;
}

SshKey* key_from_pem(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (pkey == nullptr)
        return nullptr;
    SshKey* key = key_from_openssl(pkey);
    EVP_PKEY_free(pkey);
    return key;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The signature blob's second string: the raw signature value.
std::string signature_value(const uint8_t* blob, uint32_t length) {
    SshBuffer buffer;
    buffer_setup(&buffer);
    buffer_add(&buffer, blob, length);
    xfree(buffer_get_string(&buffer, nullptr));
    uint32_t value_length = 0;
    char* value = buffer_get_string(&buffer, &value_length);
    std::string copy(value, value_length);
    xfree(value);
    buffer_release(&buffer);
    return copy;
}

std::vector<uint8_t> signature_blob(const std::string& type, const std::string& value) {
    SshBuffer buffer;
    buffer_setup(&buffer);
    buffer_put_cstring(&buffer, type.c_str());
    buffer_put_data(&buffer, value.data(), static_cast<uint32_t>(value.size()));
    const uint8_t* data = static_cast<const uint8_t*>(buffer_data(&buffer));
    std::vector<uint8_t> blob(data, data + buffer_length(&buffer));
    buffer_release(&buffer);
    return blob;
}

// Keys made once by ssh-keygen in PEM form, with their .pub companions.
class KeyTest : public SshTest {
protected:
    static void SetUpTestSuite() {
        if (find_program("ssh-keygen").empty() || find_program("openssl").empty())
            return;
        dir_ = make_temp_dir();
        for (const char* type : {"rsa", "dsa"}) {
            const std::string path = dir_ + "/" + type;
            int status = -1;
            run_command(std::string("ssh-keygen -q -m PEM -N '' -C test@melvoro -t ") + type + " -f " +
                            path + (std::string(type) == "rsa" ? " -b 2048" : "") + " 2>&1",
                        &status);
            run_command("openssl pkey -in " + path + " -pubout -out " + path + ".pem 2>&1");
        }
    }
    static void TearDownTestSuite() {
        if (!dir_.empty())
            remove_tree(dir_);
        dir_.clear();
    }
    void SetUp() override {
        SshTest::SetUp();
        ASSERT_FALSE(find_program("ssh-keygen").empty()) << missing_program_message("ssh-keygen");
        ASSERT_FALSE(find_program("openssl").empty()) << missing_program_message("openssl");
        peer_compat_flags = 0;
    }
    static std::string path(const std::string& name) { return dir_ + "/" + name; }
    static std::string pub_line(const char* type) { return lines_of(slurp(path(type) + ".pub")).at(0); }
    static SshKey* public_key(const char* type) {
        std::string line = pub_line(type);
        char* cursor = &line[0];
        SshKey* key = key_new(KEY_UNSPEC);
        EXPECT_EQ(key_read(key, &cursor), 1) << type;
        return key;
    }
    static bool openssl_verifies(const char* type, const char* digest, const std::string& data,
                                 const std::string& signature) {
        spit(path("data"), data);
        spit(path("sig"), signature);
        int status = -1;
        const std::string out = run_command("openssl dgst -" + std::string(digest) + " -verify " +
                                                path(type) + ".pem -signature " + path("sig") + " " +
                                                path("data") + " 2>&1",
                                            &status);
        return status == 0 && out.find("Verified OK") != std::string::npos;
    }
    static std::string openssl_signs(const char* type, const char* digest, const std::string& data) {
        spit(path("data"), data);
        int status = -1;
        run_command("openssl dgst -" + std::string(digest) + " -sign " + path(type) + " -out " + path("sig") +
                        " " + path("data") + " 2>&1",
                    &status);
        return status == 0 ? slurp(path("sig")) : std::string();
    }
    static std::string dir_;
};

std::string KeyTest::dir_;

TEST_F(KeyTest, PublicKeyLinesReadAndWriteBackUnchanged) {
    for (const char* type : {"rsa", "dsa"}) {
        const std::vector<std::string> words = words_of(pub_line(type));
        SshKey* key = public_key(type);
        EXPECT_EQ(key->type, std::string(type) == "rsa" ? KEY_RSA : KEY_DSA);
        FILE* out = std::tmpfile();
        ASSERT_EQ(key_write(key, out), 1);
        std::rewind(out);
        char written[4096] = {};
        std::fread(written, 1, sizeof written - 1, out);
        std::fclose(out);
        EXPECT_EQ(std::string(written), words.at(0) + " " + words.at(1)) << type;
        SshKey* full = key_from_pem(path(type));
        EXPECT_EQ(key_equal(key, full), 1) << type;
        key_free(full);
        key_free(key);
    }
}

TEST_F(KeyTest, FingerprintsEqualSshKeygens) {
    for (const char* type : {"rsa", "dsa"}) {
        SshKey* key = public_key(type);
        const std::string pub = path(type) + ".pub";
        // "2048 MD5:aa:bb:... comment (RSA)"
        const std::string md5_word = words_of(run_command("ssh-keygen -l -E md5 -f " + pub)).at(1);
        ASSERT_EQ(md5_word.substr(0, 4), "MD5:");
        const std::string hex = take(key_fingerprint_ex(key, FP_MD5, FP_HEX));
        EXPECT_EQ(hex, md5_word.substr(4)) << type;
        EXPECT_EQ(hex.size(), 47u);
        EXPECT_EQ(take(key_fingerprint_ex(key, FP_SHA1, FP_HEX)).size(), 59u);
        const std::string babble = words_of(run_command("ssh-keygen -B -f " + pub)).at(1);
        EXPECT_EQ(take(key_fingerprint_ex(key, FP_SHA1, FP_BUBBLEBABBLE)), babble) << type;
        // The nine field rows of the picture; the frames of newer programs differ.
        std::vector<std::string> theirs;
        for (const std::string& line : lines_of(run_command("ssh-keygen -lv -E md5 -f " + pub)))
            if (!line.empty() && line[0] == '|')
                theirs.push_back(line);
        const std::vector<std::string> ours = lines_of(take(key_fingerprint_ex(key, FP_MD5, FP_RANDOMART)));
        ASSERT_EQ(ours.size(), 11u);
        for (const std::string& line : ours)
            EXPECT_EQ(line.size(), 19u) << line;
        EXPECT_EQ(std::vector<std::string>(ours.begin() + 1, ours.begin() + 10), theirs) << type;
        key_free(key);
    }
    SshKey* rsa = public_key("rsa");
    EXPECT_EQ(lines_of(take(key_fingerprint_ex(rsa, FP_MD5, FP_RANDOMART))).at(0), "+--[ RSA 2048]----+");
    key_free(rsa);
}

TEST_F(KeyTest, RsaSignaturesInteroperateWithOpenssl) {
    SshKey* key = key_from_pem(path("rsa"));
    ASSERT_NE(key, nullptr);
    const std::string data = "session id and request";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const struct {
        const char* algorithm;
        const char* digest;
    } cases[] = {{"ssh-rsa", "sha1"}, {"rsa-sha2-256", "sha256"}, {"rsa-sha2-512", "sha512"}};
    for (const auto& c : cases) {
        uint8_t* signature = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(key_sign(key, &signature, &length, bytes, static_cast<uint32_t>(data.size()), c.algorithm), 0);
        EXPECT_EQ(words_of(std::string(reinterpret_cast<char*>(signature) + 4, std::strlen(c.algorithm))).at(0),
                  c.algorithm);
        EXPECT_TRUE(openssl_verifies("rsa", c.digest, data, signature_value(signature, length))) << c.algorithm;
        EXPECT_EQ(key_verify(key, signature, length, bytes, static_cast<uint32_t>(data.size())), 1);
        EXPECT_EQ(key_verify(key, signature, length, bytes, static_cast<uint32_t>(data.size() - 1)), 0);
        xfree(signature);
        const std::string theirs = openssl_signs("rsa", c.digest, data);
        ASSERT_FALSE(theirs.empty());
        const std::vector<uint8_t> blob = signature_blob(c.algorithm, theirs);
        EXPECT_EQ(key_verify(key, blob.data(), static_cast<uint32_t>(blob.size()), bytes,
                             static_cast<uint32_t>(data.size())),
                  1)
            << c.algorithm;
    }
    key_free(key);
}

TEST_F(KeyTest, DsaSignaturesInteroperateWithOpensslInBothForms) {
    SshKey* key = key_from_pem(path("dsa"));
    ASSERT_NE(key, nullptr);
    const std::string data = "dsa signed data";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    for (const uint32_t flags : {0u, COMPAT_BARE_DSA_SIGNATURE}) {
        peer_compat_flags = flags;
        uint8_t* signature = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(key_sign(key, &signature, &length, bytes, static_cast<uint32_t>(data.size())), 0);
        const std::string value = flags != 0 ? std::string(reinterpret_cast<char*>(signature), length)
                                             : signature_value(signature, length);
        EXPECT_EQ(length, flags != 0 ? 40u : 55u);
        ASSERT_EQ(value.size(), 40u);
        EXPECT_EQ(key_verify(key, signature, length, bytes, static_cast<uint32_t>(data.size())), 1);
        EXPECT_EQ(key_verify(key, signature, length, bytes, 3), 0);
        // Ours as DER for openssl.
        DSA_SIG* sig = DSA_SIG_new();
        DSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const uint8_t*>(value.data()), 20, nullptr),
                     BN_bin2bn(reinterpret_cast<const uint8_t*>(value.data()) + 20, 20, nullptr));
        uint8_t* der = nullptr;
        const int der_length = i2d_DSA_SIG(sig, &der);
        EXPECT_TRUE(openssl_verifies("dsa", "sha1", data, std::string(reinterpret_cast<char*>(der), der_length)));
        OPENSSL_free(der);
        DSA_SIG_free(sig);
        xfree(signature);
        // OpenSSL's as ours.
        const std::string theirs = openssl_signs("dsa", "sha1", data);
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(theirs.data());
        DSA_SIG* parsed = d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(theirs.size()));
        ASSERT_NE(parsed, nullptr);
        const BIGNUM* r = nullptr;
        const BIGNUM* s = nullptr;
        DSA_SIG_get0(parsed, &r, &s);
        uint8_t raw[40];
        BN_bn2binpad(r, raw, 20);
        BN_bn2binpad(s, raw + 20, 20);
        DSA_SIG_free(parsed);
        const std::vector<uint8_t> blob =
            flags != 0 ? std::vector<uint8_t>(raw, raw + 40)
                       : signature_blob("ssh-dss", std::string(reinterpret_cast<char*>(raw), 40));
        EXPECT_EQ(key_verify(key, blob.data(), static_cast<uint32_t>(blob.size()), bytes,
                             static_cast<uint32_t>(data.size())),
                  1);
    }
    key_free(key);
}

// The reasons are details for the debug log: the caller tells the user the signature is not valid.
TEST_F(KeyTest, BadRsaSignaturesAreRefusedWithTheirReasons) {
    log_setup("ssh", LOG_LEVEL_DEBUG1, LOG_FACILITY_USER, 1);
    SshKey* key = key_from_pem(path("rsa"));
    ASSERT_NE(key, nullptr);
    // A message whose signature starts with a zero byte, so one byte shorter still verifies.
    std::string data;
    std::string value;
    for (int i = 0; i < 4096 && (value.empty() || value[0] != '\0'); i++) {
        data = "message " + std::to_string(i);
        uint8_t* signature = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(key_sign(key, &signature, &length, reinterpret_cast<const uint8_t*>(data.data()),
                           static_cast<uint32_t>(data.size())),
                  0);
        value = signature_value(signature, length);
        xfree(signature);
    }
    ASSERT_EQ(value[0], '\0');
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const uint32_t size = static_cast<uint32_t>(data.size());
    const struct {
        std::vector<uint8_t> blob;
        int result;
        const char* log;
    } cases[] = {
        {signature_blob("ssh-rsa", value.substr(1)), 1, ""},
        {signature_blob("ssh-rsa", value + "x"), -1, "debug1: ssh_rsa_verify: len 257 > modlen 256\r\n"},
        {signature_blob("ssh-dss", value), -1, "debug1: ssh_rsa_verify: cannot handle type ssh-dss\r\n"},
        {signature_blob("rsa-sha2-256", value), 0, "debug1: bad decrypted len: 35 != 19 + 32\r\n"},
    };
    for (const auto& c : cases) {
        const std::string log = capture_stderr(
            [&] { EXPECT_EQ(key_verify(key, c.blob.data(), static_cast<uint32_t>(c.blob.size()), bytes, size), c.result); });
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // Every line is a debug line: none reaches the screen at the default level.
        for (size_t at = 0; at < log.size(); at = log.find("\r\n", at) + 2)
            EXPECT_EQ(log.compare(at, 8, "debug1: "), 0) << log;
    }
    std::vector<uint8_t> trailing = signature_blob("ssh-rsa", value);
    trailing.push_back(0);
    EXPECT_EQ(capture_stderr([&] { key_verify(key, trailing.data(), static_cast<uint32_t>(trailing.size()), bytes, size); }),
              "debug1: ssh_rsa_verify: remaining bytes in signature 1\r\n");
    key_free(key);

    EVP_PKEY* small = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(512));
    ASSERT_NE(small, nullptr);
    SshKey* weak = key_from_openssl(small);
    EVP_PKEY_free(small);
    uint8_t* signature = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(key_sign(weak, &signature, &length, bytes, size), 0);
    const std::string log = capture_stderr([&] { EXPECT_EQ(key_verify(weak, signature, length, bytes, size), -1); });
    EXPECT_EQ(log, "ssh_rsa_verify: RSA modulus too small: 512 < minimum 1024 bits\r\n");
    xfree(signature);
    key_free(weak);
}

// A host key's signature must use the algorithm agreed in the key exchange, and an RSA key needs
// at least 1024 bits.
TEST_F(KeyTest, HostKeySignaturesUseTheAgreedAlgorithmAndAKeyOfAtLeast1024Bits) {
    SshKey* key = key_from_pem(path("rsa"));
    ASSERT_NE(key, nullptr);
    const std::string data = "exchange hash";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const uint32_t size = static_cast<uint32_t>(data.size());
    struct Case {
        const char* agreed;
        const char* signed_with;
        int result;
        const char* log;
    };
    const Case cases[] = {
        {"rsa-sha2-512", "rsa-sha2-512", 1, ""},
        {"rsa-sha2-256", "rsa-sha2-256", 1, ""},
        {"ssh-rsa", "ssh-rsa", 1, ""},
        {"rsa-sha2-512", "ssh-rsa", -1,
         "Signature algorithm ssh-rsa does not match the agreed host key algorithm rsa-sha2-512\r\n"},
        {"rsa-sha2-256", "ssh-rsa", -1,
         "Signature algorithm ssh-rsa does not match the agreed host key algorithm rsa-sha2-256\r\n"},
        {"rsa-sha2-256", "rsa-sha2-512", -1,
         "Signature algorithm rsa-sha2-512 does not match the agreed host key algorithm rsa-sha2-256\r\n"},
        {"ssh-rsa", "rsa-sha2-256", -1,
         "Signature algorithm rsa-sha2-256 does not match the agreed host key algorithm ssh-rsa\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agreed) + " signed with " + c.signed_with);
        uint8_t* signature = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(key_sign(key, &signature, &length, bytes, size, c.signed_with), 0);
        const std::string log =
            capture_stderr([&] { EXPECT_EQ(key_verify_as(key, c.agreed, signature, length, bytes, size), c.result); });
        EXPECT_EQ(log, c.log);
        xfree(signature);
    }
    EXPECT_EQ(key_too_small(key), 0);
    key_free(key);

    // A 768-bit key, which the server signed with correctly, is refused for its size.
    EVP_PKEY* small = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(768));
    ASSERT_NE(small, nullptr);
    SshKey* weak = key_from_openssl(small);
    EVP_PKEY_free(small);
    EXPECT_EQ(key_too_small(weak), 768);
    uint8_t* signature = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(key_sign(weak, &signature, &length, bytes, size, "rsa-sha2-256"), 0);
    const std::string log =
        capture_stderr([&] { EXPECT_EQ(key_verify_as(weak, "rsa-sha2-256", signature, length, bytes, size), -1); });
    EXPECT_EQ(log, "ssh_rsa_verify: RSA modulus too small: 768 < minimum 1024 bits\r\n");
    xfree(signature);
    key_free(weak);
    SshKey* dsa = key_from_pem(path("dsa"));
    ASSERT_NE(dsa, nullptr);
    EXPECT_EQ(key_too_small(dsa), 0);
    key_free(dsa);
}

TEST_F(KeyTest, BlobsOfUnknownOrShortKindsAreReported) {
    SshKey* rsa = public_key("rsa");
    uint8_t* blob = nullptr;
    uint32_t length = 0;
    ASSERT_GT(key_to_blob(rsa, &blob, &length), 0u);
    std::vector<uint8_t> longer(blob, blob + length);
    longer.push_back(7);
    SshKey* parsed = nullptr;
    EXPECT_EQ(capture_stderr([&] { parsed = key_from_blob(longer.data(), static_cast<uint32_t>(longer.size())); }),
              "key_from_blob: remaining bytes in key blob 1\r\n");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(key_equal(parsed, rsa), 1);
    key_free(parsed);
    EXPECT_EQ(capture_stderr([&] { EXPECT_EQ(key_from_blob(blob, 11), nullptr); }),
              "key_from_blob: can't read rsa key\r\n");
    EXPECT_EQ(capture_stderr([&] { EXPECT_EQ(key_from_blob(blob, 2), nullptr); }),
              "key_from_blob: can't read key type\r\n");
    xfree(blob);
    const std::vector<uint8_t> unknown = signature_blob("ssh-ed25519", "x");
    SshKey* other = key_from_blob(unknown.data(), static_cast<uint32_t>(unknown.size()));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->type, KEY_UNSPEC);
    EXPECT_EQ(key_to_blob(other, nullptr, nullptr), 0u);
    key_free(other);
    const std::vector<uint8_t> rsa1 = signature_blob("rsa1", "x");
    EXPECT_EQ(capture_stderr([&] { EXPECT_EQ(key_from_blob(rsa1.data(), static_cast<uint32_t>(rsa1.size())), nullptr); }),
              "key_from_blob: cannot handle type rsa1\r\n");
    key_free(rsa);
}

TEST_F(KeyTest, TextLinesWithErrorsAreRefused) {
    const std::string good = words_of(pub_line("rsa")).at(1);
    const struct {
        int key_type;
        std::string line;
        int result;
        const char* log;
    } cases[] = {
        {KEY_UNSPEC, "ssh-rsa", -1, ""},
        {KEY_UNSPEC, "ssh-foo " + good, -1, ""},
        {KEY_UNSPEC, "ssh-rsa ", -1, ""},
        {KEY_DSA, "ssh-rsa " + good, -1, ""},
        {KEY_UNSPEC, "ssh-rsa !!!!", -1, "key_read: uudecode !!!! failed\r\n"},
        {KEY_UNSPEC, "ssh-dss " + good, -1, "key_read: type mismatch: encoding error\r\n"},
        {KEY_UNSPEC, "ssh-rsa " + good + " comment", 1, ""},
    };
    for (const auto& c : cases) {
        SshKey* key = key_new(c.key_type);
        std::string line = c.line;
        char* cursor = &line[0];
        const std::string log = capture_stderr([&] { EXPECT_EQ(key_read(key, &cursor), c.result) << c.line.substr(0, 20); });
        EXPECT_EQ(log, c.log) << c.line.substr(0, 20);
        if (c.result == 1) {
            EXPECT_STREQ(cursor, " comment");
        }
        key_free(key);
    }
}

TEST_F(KeyTest, Ssh1RsaKeysReadAndWriteAsDecimalNumbers) {
    SshKey* rsa = key_from_pem(path("rsa"));
    char* e = BN_bn2dec(rsa->rsa->e);
    char* n = BN_bn2dec(rsa->rsa->n);
    const std::string line = "2048 " + std::string(e) + " " + n;
    OPENSSL_free(e);
    OPENSSL_free(n);
    SshKey* rsa1 = key_new(KEY_RSA1);
    std::string text = line + " comment";
    char* cursor = &text[0];
    ASSERT_EQ(key_read(rsa1, &cursor), 1);
    EXPECT_STREQ(cursor, " comment");
    FILE* out = std::tmpfile();
    ASSERT_EQ(key_write(rsa1, out), 1);
    std::rewind(out);
    char written[2048] = {};
    std::fread(written, 1, sizeof written - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(written), line);
    EXPECT_EQ(take(key_fingerprint_ex(rsa1, FP_MD5, FP_HEX)).size(), 47u);
    EXPECT_EQ(lines_of(take(key_fingerprint_ex(rsa1, FP_MD5, FP_RANDOMART))).at(0), "+--[RSA1 2048]----+");
    key_free(rsa1);
    key_free(rsa);
}

TEST_F(KeyTest, NamesLabelsAndPrivateParameters) {
    const struct {
        const char* name;
        int type;
    } cases[] = {{"ssh-rsa", KEY_RSA}, {"rsa", KEY_RSA}, {"ssh-dss", KEY_DSA}, {"dsa", KEY_DSA},
                 {"rsa1", KEY_RSA1}, {"SSH-RSA", KEY_UNSPEC}, {"ssh-ed25519", KEY_UNSPEC}};
    for (const auto& c : cases)
        EXPECT_EQ(key_type_from_name(c.name), c.type) << c.name;
    EXPECT_EQ(key_names_valid("ssh-rsa,ssh-dss"), 1);
    EXPECT_EQ(key_names_valid("rsa-sha2-512,rsa-sha2-256,ssh-rsa"), 1);
    EXPECT_EQ(key_names_valid("ssh-rsa,rsa1"), 0);
    EXPECT_EQ(key_names_valid(""), 0);
    SshKey* rsa = key_from_pem(path("rsa"));
    SshKey* dsa = key_from_pem(path("dsa"));
    EXPECT_STREQ(key_type_label(rsa), "RSA");
    EXPECT_STREQ(key_wire_name(dsa), "ssh-dss");
    EXPECT_EQ(key_bits(rsa), 2048u);
    EXPECT_EQ(key_equal(rsa, dsa), 0);
    // The CRT exponents come back from d, p and q.
    BIGNUM* dmp1 = BN_dup(rsa->rsa->dmp1);
    BIGNUM* dmq1 = BN_dup(rsa->rsa->dmq1);
    BN_zero(rsa->rsa->dmp1);
    BN_zero(rsa->rsa->dmq1);
    rsa_generate_additional_parameters(rsa);
    EXPECT_EQ(BN_cmp(rsa->rsa->dmp1, dmp1), 0);
    EXPECT_EQ(BN_cmp(rsa->rsa->dmq1, dmq1), 0);
    BN_free(dmp1);
    BN_free(dmq1);
    key_free(rsa);
    key_free(dsa);
    EXPECT_EXIT(key_new(4), ::testing::ExitedWithCode(255), exact_text("key_new: bad key type 4\r\n"));
    EXPECT_EXIT(key_free(nullptr), ::testing::ExitedWithCode(255), exact_text("key_free: key is NULL\r\n"));
}

}  // namespace
