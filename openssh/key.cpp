/*
 * Turns SSH public keys between wire blobs, text lines and number sets, and signs, verifies and
 * fingerprints with them. An SshKey holds its own big numbers; for each signing or checking
 * operation to_openssl builds a short-lived OpenSSL key from them. key_sign and key_verify branch
 * on the key type into the RSA and DSA routines, which also add or strip the SSH signature
 * framing. key_read decodes a text line and hands the bytes to key_from_blob, while key_write and
 * the fingerprints go the other way through key_to_blob. The global peer_compat_flags alters the
 * signature digest or framing for some peers, so it must be set before signing or verifying.
 */
#include "openssh/key.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cctype>
#include <cstring>
#include <string>

#include "openssh/buffer.h"
#include "openssh/compat.h"
#include "openssh/log.h"

namespace {

// An SSH DSA signature is two 20-byte numbers side by side, r then s, hence 40 bytes.
constexpr uint32_t DSA_SIGNATURE_LENGTH = 40;
constexpr uint32_t DSA_NUMBER_LENGTH = 20;
constexpr int RANDOMART_WIDTH = 17;
constexpr int RANDOMART_HEIGHT = 9;
// Indexed by the visit count of a cell: a space for none, "." for one, "o" for two. The last two
// symbols, at 15 and 16, mark the start and the end of the walk.
constexpr char RANDOMART_SYMBOLS[] = " .o+=*BOX@%&#/^SE";
constexpr int RANDOMART_START = 15;
constexpr int RANDOMART_END = 16;

// DER DigestInfo prefixes of PKCS #1 v1.5 signatures.
const uint8_t MD5_PREFIX[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                              0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t SHA1_PREFIX[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                               0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const uint8_t SHA256_PREFIX[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const uint8_t SHA512_PREFIX[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// Ties a signature algorithm name to its digest, the bytes expected before the hash in an opened
// signature, and the hash size that check_rsa_signature insists on.
struct RsaAlgorithm {
    const char* name;
    const char* digest;
    const uint8_t* prefix;
    size_t prefix_length;
    size_t hash_length;
};

// The names the RSA code accepts in a signature blob. All three work with the same kind of RSA
// key; they differ in the digest.
const RsaAlgorithm RSA_ALGORITHMS[] = {
    {"ssh-rsa", "SHA1", SHA1_PREFIX, sizeof SHA1_PREFIX, 20},
    {"rsa-sha2-256", "SHA256", SHA256_PREFIX, sizeof SHA256_PREFIX, 32},
    {"rsa-sha2-512", "SHA512", SHA512_PREFIX, sizeof SHA512_PREFIX, 64},
};
// Carries the name "ssh-rsa" although it hashes with MD5, so a signature made with it is still
// labelled "ssh-rsa" on the wire.
const RsaAlgorithm RSA_MD5 = {"ssh-rsa", "MD5", MD5_PREFIX, sizeof MD5_PREFIX, 16};

// Looks up a signature algorithm by exact name; null when the name is unknown. The result points
// into static tables, so it stays valid after the caller frees the name.
const RsaAlgorithm* rsa_algorithm(const char* name) {
    // A caller with no preference gets the original RSA algorithm.
    if (name == nullptr)
        name = "ssh-rsa";
    // With COMPAT_MD5_RSA_SIGNATURE set, "ssh-rsa" yields the MD5 entry instead of the SHA1 one;
    // the rsa-sha2 names are not affected.
    for (const RsaAlgorithm& a : RSA_ALGORITHMS)
        if (std::strcmp(a.name, name) == 0)
            return std::strcmp(name, "ssh-rsa") == 0 && (peer_compat_flags & COMPAT_MD5_RSA_SIGNATURE)
                       ? &RSA_MD5
                       : &a;
    return nullptr;
}

// Allocation failure ends the program with the given message, so callers use the result without a
// null test. The new number has the value zero.
BIGNUM* new_bignum(const char* failure) {
    BIGNUM* bn = BN_new();
    if (bn == nullptr)
        ssh_fatal("%s", failure);
    return bn;
}

// Wipes and frees the numbers but keeps the key itself, which lets key_read refill it. Pointers
// are reset to null, so a second call does nothing.
void free_numbers(SshKey* key) {
    if (key->rsa != nullptr) {
        // A key from key_new has null private members; BN_clear_free accepts null, so public and
        // private keys take the same path.
        for (BIGNUM* bn : {key->rsa->n, key->rsa->e, key->rsa->d, key->rsa->iqmp, key->rsa->p,
                           key->rsa->q, key->rsa->dmp1, key->rsa->dmq1})
            BN_clear_free(bn);
        delete key->rsa;
        key->rsa = nullptr;
    }
    if (key->dsa != nullptr) {
        for (BIGNUM* bn : {key->dsa->p, key->dsa->q, key->dsa->g, key->dsa->y, key->dsa->x})
            BN_clear_free(bn);
        delete key->dsa;
        key->dsa = nullptr;
    }
}

// Reads a string or an mpint only when its length field is there, so a short blob from outside
// is refused instead of ending the client.
char* read_string(SshBuffer* buffer, uint32_t* length) {
    // A non-null result belongs to the caller, who releases it with xfree. The length pointer may
    // be null when the size is not wanted.
    return buffer_length(buffer) < 4 ? nullptr : buffer_get_string_ret(buffer, length);
}

// The length test comes first and short-circuits, so the buffer call is not made with fewer than
// the 4 bytes of a length field.
bool read_bignum(SshBuffer* buffer, BIGNUM* value) {
    return buffer_length(buffer) >= 4 && buffer_get_bignum2_ret(buffer, value) == 0;
}

// An OpenSSL key object from our numbers; private parts are used when present.
EVP_PKEY* to_openssl(const SshKey* key, bool want_private) {
    // The result is a separate object that the caller frees with EVP_PKEY_free; null means that a
    // number was refused, the key holds no numbers, or OpenSSL failed.
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    if (builder == nullptr)
        return nullptr;
    const char* type = nullptr;
    bool ok = true;
    // Null numbers are left out, and after one failure the remaining pushes are skipped, so ok
    // keeps the first failure until it is tested below.
    auto push = [&](const char* name, const BIGNUM* value) {
        if (value != nullptr && ok)
            ok = OSSL_PARAM_BLD_push_BN(builder, name, value) == 1;
    };
    if (key->rsa != nullptr) {
        type = "RSA";
        push(OSSL_PKEY_PARAM_RSA_N, key->rsa->n);
        push(OSSL_PKEY_PARAM_RSA_E, key->rsa->e);
        if (want_private) {
            push(OSSL_PKEY_PARAM_RSA_D, key->rsa->d);
            // The prime factors and CRT values speed up private operations but are optional: n, e
            // and d are enough. key_new_private creates them as zero, so zero here means not
            // filled in, and passing such values on would describe a broken key.
            if (key->rsa->p != nullptr && !BN_is_zero(key->rsa->p) && key->rsa->dmp1 != nullptr &&
                !BN_is_zero(key->rsa->dmp1) && key->rsa->iqmp != nullptr && !BN_is_zero(key->rsa->iqmp)) {
                push(OSSL_PKEY_PARAM_RSA_FACTOR1, key->rsa->p);
                push(OSSL_PKEY_PARAM_RSA_FACTOR2, key->rsa->q);
                push(OSSL_PKEY_PARAM_RSA_EXPONENT1, key->rsa->dmp1);
                push(OSSL_PKEY_PARAM_RSA_EXPONENT2, key->rsa->dmq1);
                push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key->rsa->iqmp);
            }
        }
    } else if (key->dsa != nullptr) {
        // For DSA the domain parameters p, q and g go in along with the public value y; x is added
        // for signing.
        type = "DSA";
        push(OSSL_PKEY_PARAM_FFC_P, key->dsa->p);
        push(OSSL_PKEY_PARAM_FFC_Q, key->dsa->q);
        push(OSSL_PKEY_PARAM_FFC_G, key->dsa->g);
        push(OSSL_PKEY_PARAM_PUB_KEY, key->dsa->y);
        if (want_private)
            push(OSSL_PKEY_PARAM_PRIV_KEY, key->dsa->x);
    }
    // type is still null when the key has neither number set, for example a KEY_UNSPEC key; no
    // parameters are built then.
    OSSL_PARAM* params = ok && type != nullptr ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
    // The parameter array does not depend on the builder, so the builder can go before the array
    // is used.
    OSSL_PARAM_BLD_free(builder);
    if (params == nullptr)
        return nullptr;
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    // The selection must fit what was pushed: a key pair when the private number is included,
    // otherwise the public part alone.
    if (context == nullptr || EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &pkey, want_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
        pkey = nullptr;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    return pkey;
}

// Hashes in one call with a digest found by name. The out buffer needs room for the digest, and
// callers here give it EVP_MAX_MD_SIZE bytes. False means the digest is not available or hashing
// failed.
bool digest(const char* name, const uint8_t* data, uint32_t length, uint8_t* out, unsigned* out_length) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    const bool ok = md != nullptr && EVP_Digest(data, length, out, out_length, md, nullptr) == 1;
    EVP_MD_free(md);
    return ok;
}

// Takes the oldest entry off OpenSSL's error queue, so a second call reports the next error, not
// the same one.
std::string openssl_error_text() {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// Hashes the data, signs the hash with PKCS #1 v1.5 and wraps the result as two SSH strings:
// algorithm name, then signature. Returns 0 and a buffer the caller must xfree, or -1 with the
// output pointers untouched.
int ssh_rsa_sign(const SshKey* key, uint8_t** signature_out, uint32_t* length_out, const uint8_t* data,
                 uint32_t data_length, const char* algorithm_name) {
    // A private key made by key_new_private but not yet filled has d equal to zero, so both null
    // and zero count as no private key.
    if (key == nullptr || key->rsa == nullptr || key->rsa->n == nullptr || key->rsa->d == nullptr ||
        BN_is_zero(key->rsa->d)) {
        log_error("ssh_rsa_sign: no RSA key");
        return -1;
    }
    const RsaAlgorithm* algorithm = rsa_algorithm(algorithm_name);
    if (algorithm == nullptr) {
        log_error("ssh_rsa_sign: cannot handle type %s", algorithm_name);
        return -1;
    }
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned hash_length = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm->digest, nullptr);
    if (md == nullptr || EVP_Digest(data, data_length, hash, &hash_length, md, nullptr) != 1) {
        log_error("ssh_rsa_sign: EVP_get_digestbynid %d failed", md != nullptr ? EVP_MD_get_type(md) : 0);
        EVP_MD_free(md);
        return -1;
    }
    // The size in whole bytes that the signature must have on the wire: a 2048-bit modulus gives
    // 256.
    const uint32_t modulus_length = static_cast<uint32_t>(BN_num_bytes(key->rsa->n));
    EVP_PKEY* pkey = to_openssl(key, true);
    EVP_PKEY_CTX* context = pkey != nullptr ? EVP_PKEY_CTX_new(pkey, nullptr) : nullptr;
    std::string raw(modulus_length + 16, '\0');
    // In and out value: it tells EVP_PKEY_sign the room available and comes back as the number of
    // bytes written.
    size_t raw_length = raw.size();
    // EVP_PKEY_sign takes a finished hash and does no hashing itself. Naming the digest makes
    // OpenSSL put the matching DigestInfo in front of the hash before padding; without it the bare
    // hash would be signed and check_rsa_signature would find no prefix.
    const bool signed_ok = context != nullptr && EVP_PKEY_sign_init(context) == 1 &&
                           EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                           EVP_PKEY_CTX_set_signature_md(context, md) == 1 &&
                           EVP_PKEY_sign(context, reinterpret_cast<uint8_t*>(&raw[0]), &raw_length, hash,
                                         hash_length) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(pkey);
    EVP_MD_free(md);
    OPENSSL_cleanse(hash, sizeof hash);
    if (!signed_ok) {
        log_error("ssh_rsa_sign: RSA_sign failed: %s", openssl_error_text().c_str());
        return -1;
    }
    // Starts out as zeros so that a short result can be right-aligned. With a 256-byte modulus and
    // 255 bytes from OpenSSL, the copy starts at index 1 and index 0 stays zero, which leaves the
    // big-endian value unchanged.
    std::string signature(modulus_length, '\0');
    if (raw_length < modulus_length) {
        log_debug1("slen %u > len %u", modulus_length, static_cast<unsigned>(raw_length));
        std::memcpy(&signature[modulus_length - raw_length], raw.data(), raw_length);
    } else if (raw_length > modulus_length) {
        log_error("ssh_rsa_sign: slen %u slen2 %u", static_cast<unsigned>(raw_length), modulus_length);
        OPENSSL_cleanse(&raw[0], raw.size());
        return -1;
    } else {
        std::memcpy(&signature[0], raw.data(), raw_length);
    }
    OPENSSL_cleanse(&raw[0], raw.size());
    SshBuffer blob;
    buffer_setup(&blob);
    // The name comes from the table entry, not from the argument, which may be null.
    buffer_put_cstring(&blob, algorithm->name);
    buffer_put_data(&blob, signature.data(), modulus_length);
    OPENSSL_cleanse(&signature[0], signature.size());
    *length_out = buffer_length(&blob);
    *signature_out = static_cast<uint8_t*>(xmalloc(*length_out));
    // The bytes are copied out because releasing the buffer ends the life of its storage.
    std::memcpy(*signature_out, buffer_data(&blob), *length_out);
    buffer_release(&blob);
    return 0;
}

// Opens a PKCS #1 v1.5 signature with the public key and checks the DigestInfo ourselves.
int check_rsa_signature(const SshKey* key, const RsaAlgorithm* algorithm, const uint8_t* hash,
                        size_t hash_length, const uint8_t* signature, size_t signature_length) {
    // Returns 1 for a match and 0 for everything else, including an OpenSSL failure. The caller
    // has already padded the signature to the modulus length.
    const size_t modulus_length = static_cast<size_t>(BN_num_bytes(key->rsa->n));
    if (hash_length != algorithm->hash_length ||
        (hash_length != 16 && hash_length != 20 && hash_length != 32 && hash_length != 64)) {
        log_debug1("bad hashlen");
        return 0;
    }
    if (signature_length != modulus_length) {
        log_debug1("bad siglen");
        return 0;
    }
    EVP_PKEY* pkey = to_openssl(key, false);
    EVP_PKEY_CTX* context = pkey != nullptr ? EVP_PKEY_CTX_new(pkey, nullptr) : nullptr;
    std::string decrypted(modulus_length, '\0');
    size_t decrypted_length = decrypted.size();
    // Verify-recover gives back the signed content with the padding removed. No digest is set on
    // the context, so OpenSSL returns the DigestInfo and hash whole for the comparison below.
    const bool opened = context != nullptr && EVP_PKEY_verify_recover_init(context) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_verify_recover(context, reinterpret_cast<uint8_t*>(&decrypted[0]),
                                                &decrypted_length, signature, signature_length) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(pkey);
    // Stays 0 unless every test below passes.
    int result = 0;
    // The exact length is tested first, which keeps both comparisons within the recovered bytes
    // and leaves no room for extra data. For "rsa-sha2-256" that is 19 prefix bytes plus 32 hash
    // bytes, so 51; bytes 0 to 18 are compared with the prefix and 19 to 50 with the hash.
    if (!opened) {
        log_debug1("RSA_public_decrypt failed: %s", openssl_error_text().c_str());
    } else if (decrypted_length != algorithm->prefix_length + hash_length) {
        log_debug1("bad decrypted len: %d != %d + %d", static_cast<int>(decrypted_length),
                  static_cast<int>(algorithm->prefix_length), static_cast<int>(hash_length));
    } else if (CRYPTO_memcmp(decrypted.data(), algorithm->prefix, algorithm->prefix_length) != 0) {
        log_debug1("oid mismatch");
    } else if (CRYPTO_memcmp(decrypted.data() + algorithm->prefix_length, hash, hash_length) != 0) {
        log_debug1("hash mismatch");
    } else {
        result = 1;
    }
    OPENSSL_cleanse(&decrypted[0], decrypted.size());
    return result;
}

// Returns 1 for a correct signature, 0 for a wrong one and -1 when the key or the blob cannot be
// used. The blob must hold exactly two strings, the algorithm name and the signature value.
int ssh_rsa_verify(const SshKey* key, const uint8_t* signature, uint32_t length, const uint8_t* data,
                   uint32_t data_length) {
    if (key == nullptr || key->rsa == nullptr || key->rsa->n == nullptr || key->type != KEY_RSA) {
        log_error("ssh_rsa_verify: no RSA key");
        return -1;
    }
    const int bits = BN_num_bits(key->rsa->n);
    // Short moduli are refused before the signature is even parsed; key_too_small applies the same
    // limit.
    if (bits < SSH_RSA_MINIMUM_MODULUS_SIZE) {
        log_error("ssh_rsa_verify: RSA modulus too small: %d < minimum %d bits", bits,
                  SSH_RSA_MINIMUM_MODULUS_SIZE);
        return -1;
    }
    SshBuffer blob;
    buffer_setup(&blob);
    buffer_add(&blob, signature, length);
    // The digest is picked by the name inside the signature, not by the caller. key_verify_as is
    // the entry point that ties it to an agreed name.
    char* type = read_string(&blob, nullptr);
    const RsaAlgorithm* algorithm = type != nullptr ? rsa_algorithm(type) : nullptr;
    if (algorithm == nullptr) {
        log_debug1("ssh_rsa_verify: cannot handle type %s", type != nullptr ? type : "(none)");
        if (type != nullptr)
            xfree(type);
        buffer_release(&blob);
        return -1;
    }
    // algorithm points into the static tables, not into this string, so its name can still be
    // logged later.
    xfree(type);
    uint32_t signature_length = 0;
    uint8_t* value = reinterpret_cast<uint8_t*>(read_string(&blob, &signature_length));
    // Read before the release, since the count of leftover bytes is lost with the buffer.
    const uint32_t remaining = buffer_length(&blob);
    buffer_release(&blob);
    if (value == nullptr) {
        log_debug1("ssh_rsa_verify: cannot handle type %s", algorithm->name);
        return -1;
    }
    // Anything after the second string makes the blob malformed.
    if (remaining > 0) {
        log_debug1("ssh_rsa_verify: remaining bytes in signature %d", static_cast<int>(remaining));
        xfree(value);
        return -1;
    }
    const uint32_t modulus_length = static_cast<uint32_t>(BN_num_bytes(key->rsa->n));
    // Must come before the padding step: the lengths are unsigned, so modulus_length -
    // signature_length would wrap to a huge offset for a longer value.
    if (signature_length > modulus_length) {
        log_debug1("ssh_rsa_verify: len %u > modlen %u", signature_length, modulus_length);
        xfree(value);
        return -1;
    }
    std::string padded(modulus_length, '\0');
    if (signature_length < modulus_length)
        log_debug1("ssh_rsa_verify: add padding: modlen %u > len %u", modulus_length, signature_length);
    // Some peers drop leading zero bytes. A 255-byte value for a 256-byte modulus is copied to
    // index 1, which restores the full width that check_rsa_signature demands.
    std::memcpy(&padded[modulus_length - signature_length], value, signature_length);
    OPENSSL_cleanse(value, signature_length);
    xfree(value);
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned hash_length = 0;
    if (!digest(algorithm->digest, data, data_length, hash, &hash_length)) {
        log_error("ssh_rsa_verify: EVP_get_digestbynid %d failed", 0);
        return -1;
    }
    const int result = check_rsa_signature(key, algorithm, hash, hash_length,
                                           reinterpret_cast<const uint8_t*>(padded.data()), modulus_length);
    OPENSSL_cleanse(hash, sizeof hash);
    OPENSSL_cleanse(&padded[0], padded.size());
    log_debug1("ssh_rsa_verify: signature %scorrect", result == 1 ? "" : "in");
    return result;
}

// OpenSSL gives a DSA signature as DER, while SSH carries r and s as fixed 20-byte fields, so the
// result is decoded and laid out again. Returns 0 with a buffer the caller must xfree, or -1.
int ssh_dss_sign(const SshKey* key, uint8_t** signature_out, uint32_t* length_out, const uint8_t* data,
                 uint32_t data_length) {
    // A zero x is what key_new_private leaves before the private number is loaded.
    if (key == nullptr || key->dsa == nullptr || key->dsa->x == nullptr || BN_is_zero(key->dsa->x)) {
        log_error("ssh_dss_sign: no DSA key");
        return -1;
    }
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned hash_length = 0;
    digest("SHA1", data, data_length, hash, &hash_length);
    EVP_PKEY* pkey = to_openssl(key, true);
    EVP_PKEY_CTX* context = pkey != nullptr ? EVP_PKEY_CTX_new(pkey, nullptr) : nullptr;
    uint8_t der[128];
    size_t der_length = sizeof der;
    const bool signed_ok = context != nullptr && EVP_PKEY_sign_init(context) == 1 &&
                           EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1 &&
                           EVP_PKEY_sign(context, der, &der_length, hash, hash_length) == 1;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(pkey);
    OPENSSL_cleanse(hash, sizeof hash);
    // d2i_DSA_SIG advances the pointer it is given, so it gets a separate cursor and not the
    // array.
    const uint8_t* cursor = der;
    DSA_SIG* sig = signed_ok ? d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(der_length)) : nullptr;
    if (sig == nullptr) {
        log_error("ssh_dss_sign: sign failed");
        return -1;
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s stay the property of sig. They must be written out before DSA_SIG_free and must not
    // be freed on their own.
    DSA_SIG_get0(sig, &r, &s);
    const unsigned r_length = static_cast<unsigned>(BN_num_bytes(r));
    const unsigned s_length = static_cast<unsigned>(BN_num_bytes(s));
    // Numbers over 20 bytes cannot be carried in this format. The test also keeps the offsets
    // below from running in front of the array.
    if (r_length > DSA_NUMBER_LENGTH || s_length > DSA_NUMBER_LENGTH) {
        log_error("bad sig size %u %u", r_length, s_length);
        DSA_SIG_free(sig);
        return -1;
    }
    // BN_bn2bin writes no leading zeros, so each number is pushed to the right end of its field. A
    // 19-byte r goes to offset 0 + 20 - 19 = 1 and byte 0 stays zero; a 20-byte s goes to offset
    // 40 - 20 = 20.
    uint8_t value[DSA_SIGNATURE_LENGTH] = {};
    BN_bn2bin(r, value + DSA_NUMBER_LENGTH - r_length);
    BN_bn2bin(s, value + DSA_SIGNATURE_LENGTH - s_length);
    DSA_SIG_free(sig);
    // Peers with this flag expect the 40 bytes alone, without the "ssh-dss" name and the length
    // fields; ssh_dss_verify uses the same flag for the reverse.
    if (peer_compat_flags & COMPAT_BARE_DSA_SIGNATURE) {
        *signature_out = static_cast<uint8_t*>(xmalloc(DSA_SIGNATURE_LENGTH));
        std::memcpy(*signature_out, value, DSA_SIGNATURE_LENGTH);
        *length_out = DSA_SIGNATURE_LENGTH;
        return 0;
    }
    SshBuffer blob;
    buffer_setup(&blob);
    buffer_put_cstring(&blob, "ssh-dss");
    buffer_put_data(&blob, value, DSA_SIGNATURE_LENGTH);
    *length_out = buffer_length(&blob);
    *signature_out = static_cast<uint8_t*>(xmalloc(*length_out));
    std::memcpy(*signature_out, buffer_data(&blob), *length_out);
    buffer_release(&blob);
    return 0;
}

// Returns 1 for correct, 0 for incorrect and -1 for a malformed blob, an unusable key or an
// OpenSSL error. It rebuilds the DER form that OpenSSL checks from the 40 raw bytes.
int ssh_dss_verify(const SshKey* key, const uint8_t* signature, uint32_t length, const uint8_t* data,
                   uint32_t data_length) {
    if (key == nullptr || key->dsa == nullptr || key->dsa->y == nullptr || key->type != KEY_DSA) {
        log_error("ssh_dss_verify: no DSA key");
        return -1;
    }
    uint8_t value[DSA_SIGNATURE_LENGTH];
    uint32_t value_length = 0;
    // Both branches copy into value when the length is exactly 40 and otherwise just record the
    // length; the shared test after them then refuses the signature before the unfilled array is
    // read.
    if (peer_compat_flags & COMPAT_BARE_DSA_SIGNATURE) {
        value_length = length;
        if (length == DSA_SIGNATURE_LENGTH)
            std::memcpy(value, signature, length);
    } else {
        SshBuffer blob;
        buffer_setup(&blob);
        buffer_add(&blob, signature, length);
        char* type = read_string(&blob, nullptr);
        if (type == nullptr || std::strcmp(type, "ssh-dss") != 0) {
            log_debug1("ssh_dss_verify: cannot handle type %s", type != nullptr ? type : "(none)");
            if (type != nullptr)
                xfree(type);
            buffer_release(&blob);
            return -1;
        }
        xfree(type);
        char* bytes = read_string(&blob, &value_length);
        const uint32_t remaining = buffer_length(&blob);
        buffer_release(&blob);
        if (bytes == nullptr) {
            log_debug1("ssh_dss_verify: cannot handle type %s", "ssh-dss");
            return -1;
        }
        if (remaining > 0) {
            log_debug1("ssh_dss_verify: remaining bytes in signature %d", static_cast<int>(remaining));
            xfree(bytes);
            return -1;
        }
        if (value_length == DSA_SIGNATURE_LENGTH)
            std::memcpy(value, bytes, value_length);
        xfree(bytes);
    }
    // Must stay ahead of the first use of value, which has no content for other lengths.
    if (value_length != DSA_SIGNATURE_LENGTH) {
        log_debug1("ssh_dss_verify: signature length %u, not %u", value_length,
                   static_cast<unsigned>(DSA_SIGNATURE_LENGTH));
        return -1;
    }
    DSA_SIG* sig = DSA_SIG_new();
    if (sig == nullptr)
        ssh_fatal("ssh_dss_verify: DSA_SIG_new failed");
    BIGNUM* r = BN_bin2bn(value, DSA_NUMBER_LENGTH, nullptr);
    BIGNUM* s = BN_bin2bn(value + DSA_NUMBER_LENGTH, DSA_NUMBER_LENGTH, nullptr);
    if (r == nullptr || s == nullptr)
        ssh_fatal("ssh_dss_verify: BN_bin2bn failed");
    // Ownership of r and s passes to sig, so DSA_SIG_free below releases them too and they need no
    // free of their own.
    DSA_SIG_set0(sig, r, s);
    // A null pointer asks i2d_DSA_SIG to allocate the output, which is why it is released with
    // OPENSSL_free and not xfree.
    uint8_t* der = nullptr;
    const int der_length = i2d_DSA_SIG(sig, &der);
    DSA_SIG_free(sig);
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned hash_length = 0;
    digest("SHA1", data, data_length, hash, &hash_length);
    EVP_PKEY* pkey = to_openssl(key, false);
    EVP_PKEY_CTX* context = pkey != nullptr ? EVP_PKEY_CTX_new(pkey, nullptr) : nullptr;
    // Remains -1 if the context cannot be set up, so a setup failure is told apart from a wrong
    // signature, which gives 0.
    int result = -1;
    if (context != nullptr && der_length > 0 && EVP_PKEY_verify_init(context) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1) {
        // OpenSSL can return other negative codes; they are folded into -1 so callers see three
        // values.
        result = EVP_PKEY_verify(context, der, static_cast<size_t>(der_length), hash, hash_length);
        if (result < 0)
            result = -1;
    }
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(pkey);
    OPENSSL_free(der);
    OPENSSL_cleanse(hash, sizeof hash);
    log_debug1("ssh_dss_verify: signature %s", result == 1 ? "correct" : result == 0 ? "incorrect" : "error");
    return result;
}

// Writes three characters per byte, two lowercase digits and a colon, and then turns the last
// colon into the terminator: bytes 0x0a 0xff become "0a:ff". The caller frees the text with xfree.
char* render_hex(const uint8_t* digest_bytes, uint32_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    char* text = static_cast<char*>(xcalloc(1, length * 3 + 1));
    for (uint32_t i = 0; i < length; i++) {
        text[3 * i] = DIGITS[digest_bytes[i] >> 4];
        text[3 * i + 1] = DIGITS[digest_bytes[i] & 15];
        text[3 * i + 2] = ':';
    }
    // For zero bytes there is no colon to replace, and the zeroed allocation is already an empty
    // string.
    if (length > 0)
        text[length * 3 - 1] = '\0';
    return text;
}

// Bubble Babble: each pair of bytes becomes vowel, consonant, vowel, consonant, "-", consonant,
// with a running checksum choosing the vowels; "x" opens and closes the text.
char* render_bubblebabble(const uint8_t* raw, uint32_t length) {
    static const char VOWELS[] = "aeiouy";
    static const char CONSONANTS[] = "bcdfghklmnprstvzx";
    // One more round than there are whole pairs, because the text ends with a closing group. 16
    // bytes give 9 rounds, the last without data; 3 bytes give 2, the last holding the odd byte.
    const uint32_t rounds = length / 2 + 1;
    std::string text = "x";
    uint32_t seed = 1;
    for (uint32_t i = 0; i < rounds; i++) {
        if (i + 1 < rounds || length % 2 != 0) {
            const uint32_t byte1 = raw[2 * i];
            // Traced for first bytes 0x31 0x32 with seed 1: the vowel index is 0 + 1, "e"; the
            // consonant index is 12, "s"; the next vowel index is 1 + 0, "e"; the second byte then
            // gives "f", "-" and "d". The text so far is "xesef-d".
            text += VOWELS[(((byte1 >> 6) & 3) + seed) % 6];
            text += CONSONANTS[(byte1 >> 2) & 15];
            text += VOWELS[((byte1 & 3) + seed / 6) % 6];
            if (i + 1 < rounds) {
                const uint32_t byte2 = raw[2 * i + 1];
                text += CONSONANTS[(byte2 >> 4) & 15];
                text += '-';
                text += CONSONANTS[byte2 & 15];
                // The remainder keeps seed between 0 and 35, so seed / 6 is a valid vowel index.
                // After 0x31 0x32 it becomes (5 + 343 + 50) % 36 = 2.
                seed = (seed * 5 + byte1 * 7 + byte2) % 36;
            }
        } else {
            // With an even length the closing group holds the checksum alone around a fixed "x".
            // Empty input shows it: seed 1 gives "e", "x", "a", so the whole text is "xexax".
            text += VOWELS[seed % 6];
            text += CONSONANTS[16];
            text += VOWELS[seed / 6];
        }
    }
    text += 'x';
    return xstrcopy(text.c_str());
}

// The drunken bishop: two bits at a time (lowest first) move one step diagonally.
char* render_randomart(const uint8_t* raw, uint32_t length, const SshKey* key) {
    int field[RANDOMART_WIDTH][RANDOMART_HEIGHT] = {};
    // The walk begins in the middle cell, column 8 and row 4.
    int x = RANDOMART_WIDTH / 2;
    int y = RANDOMART_HEIGHT / 2;
    for (uint32_t i = 0; i < length; i++) {
        unsigned input = raw[i];
        for (int b = 0; b < 4; b++) {
            // Bit 0 picks right or left and bit 1 picks down or up. Byte 0x1b holds the pairs 11,
            // 10, 01, 00 from the lowest up, so it moves right-down, left-down, right-up, left-up.
            x += (input & 1) ? 1 : -1;
            y += (input & 2) ? 1 : -1;
            // A step through a wall is cut off at the edge, so the position slides along it and
            // the array index stays in range.
            x = x < 0 ? 0 : x >= RANDOMART_WIDTH ? RANDOMART_WIDTH - 1 : x;
            y = y < 0 ? 0 : y >= RANDOMART_HEIGHT ? RANDOMART_HEIGHT - 1 : y;
            field[x][y]++;
            input >>= 2;
        }
    }
    // The marks replace the visit counts after the walk. The end is set last, so a walk that
    // finishes in the middle shows "E" and not "S".
    field[RANDOMART_WIDTH / 2][RANDOMART_HEIGHT / 2] = RANDOMART_START;
    field[x][y] = RANDOMART_END;
    // The array limits the header to 16 characters, so the fill count below stays positive for
    // long labels as well.
    char header[RANDOMART_WIDTH];
    std::snprintf(header, sizeof header, "+--[%4s %4u]", key_type_label(key), key_bits(key));
    std::string text = header;
    // Fills the top line to the frame width: "+--[ RSA 2048]" has 14 characters, so 4 dashes and
    // the closing "+" make 19, the 17 columns plus two borders.
    text.append(RANDOMART_WIDTH + 1 - text.size(), '-');
    text += "+\n";
    for (int row = 0; row < RANDOMART_HEIGHT; row++) {
        text += '|';
        for (int column = 0; column < RANDOMART_WIDTH; column++) {
            // Counts above 16 are held at 16 so that the index stays within the 17 symbols.
            const int count = field[column][row] < RANDOMART_END ? field[column][row] : RANDOMART_END;
            text += RANDOMART_SYMBOLS[count];
        }
        text += "|\n";
    }
    text += '+';
    text.append(RANDOMART_WIDTH, '-');
    text += '+';
    return xstrcopy(text.c_str());
}

// Reads one decimal number after optional blanks. If there is no digit the cursor is left alone
// and false is returned.
bool read_decimal(char** cursor, BIGNUM** value) {
    char* p = *cursor;
    while (*p == ' ' || *p == '\t')
        p++;
    char* start = p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        p++;
    if (p == start)
        return false;
    // The digits are copied out to give BN_dec2bn a terminated string holding just this number; it
    // fills the BIGNUM that value already points to.
    const std::string digits(start, p);
    *cursor = p;
    return BN_dec2bn(value, digits.c_str()) != 0;
}

// Writes a space and the decimal number. ok is cleared on failure and never set, so one flag can
// cover several calls.
void write_bignum(FILE* file, const BIGNUM* value, bool* ok) {
    char* text = BN_bn2dec(value);
    if (text == nullptr) {
        log_error("write_bignum: BN_bn2dec() failed");
        *ok = false;
        return;
    }
    std::fprintf(file, " %s", text);
    OPENSSL_free(text);
}

}  // namespace

// Allocates the public numbers, all zero, for RSA and DSA types; private members stay null. Any
// other type in range, such as KEY_UNSPEC, gets neither set of numbers. The caller releases the
// key with key_free.
SshKey* key_new(int type) {
    if (type < KEY_RSA1 || type > KEY_UNSPEC)
        ssh_fatal("key_new: bad key type %d", type);
    SshKey* key = new SshKey {};
    key->type = type;
    if (type == KEY_RSA1 || type == KEY_RSA) {
        key->rsa = new SshRsaNumbers {};
        key->rsa->n = new_bignum("key_new: BN_new failed");
        key->rsa->e = new_bignum("key_new: BN_new failed");
    } else if (type == KEY_DSA) {
        key->dsa = new SshDsaNumbers {};
        key->dsa->p = new_bignum("key_new: BN_new failed");
        key->dsa->q = new_bignum("key_new: BN_new failed");
        key->dsa->g = new_bignum("key_new: BN_new failed");
        key->dsa->y = new_bignum("key_new: BN_new failed");
    }
    return key;
}

// Adds the private numbers with the value zero, to be filled by the caller. The signing code and
// to_openssl read that zero as not loaded.
SshKey* key_new_private(int type) {
    SshKey* key = key_new(type);
    const char* failure = "key_new_private: BN_new failed";
    if (key->rsa != nullptr) {
        key->rsa->d = new_bignum(failure);
        key->rsa->iqmp = new_bignum(failure);
        key->rsa->q = new_bignum(failure);
        key->rsa->p = new_bignum(failure);
        key->rsa->dmq1 = new_bignum(failure);
        key->rsa->dmp1 = new_bignum(failure);
    } else if (key->dsa != nullptr) {
        key->dsa->x = new_bignum(failure);
    }
    return key;
}

// Unlike free, this does not take null: a null key or a type out of range ends the program.
void key_free(SshKey* key) {
    if (key == nullptr)
        ssh_fatal("key_free: key is NULL");
    if (key->type < KEY_RSA1 || key->type > KEY_UNSPEC)
        ssh_fatal("key_free: bad key type %d", key->type);
    free_numbers(key);
    delete key;
}

// Compares the type and the public numbers only, so a private key equals its public half. Null on
// either side gives 0, but two keys of the same type outside RSA1, RSA and DSA end the program.
int key_equal(const SshKey* a, const SshKey* b) {
    if (a == nullptr || b == nullptr || a->type != b->type)
        return 0;
    switch (a->type) {
    case KEY_RSA1:
    case KEY_RSA:
        return a->rsa != nullptr && b->rsa != nullptr && BN_cmp(a->rsa->e, b->rsa->e) == 0 &&
               BN_cmp(a->rsa->n, b->rsa->n) == 0;
    case KEY_DSA:
        return a->dsa != nullptr && b->dsa != nullptr && BN_cmp(a->dsa->p, b->dsa->p) == 0 &&
               BN_cmp(a->dsa->q, b->dsa->q) == 0 && BN_cmp(a->dsa->g, b->dsa->g) == 0 &&
               BN_cmp(a->dsa->y, b->dsa->y) == 0;
    default:
        ssh_fatal("key_equal: bad key type %d", a->type);
    }
}

const char* key_type_label(const SshKey* key) {
    switch (key->type) {
    case KEY_RSA1: return "RSA1";
    case KEY_RSA: return "RSA";
    case KEY_DSA: return "DSA";
    default: return "unknown";
    }
}

// The size of an RSA key is that of its modulus n, the size of a DSA key that of its prime p. Keys
// without numbers give 0.
unsigned key_bits(const SshKey* key) {
    if ((key->type == KEY_RSA1 || key->type == KEY_RSA) && key->rsa != nullptr)
        return static_cast<unsigned>(BN_num_bits(key->rsa->n));
    if (key->type == KEY_DSA && key->dsa != nullptr)
        return static_cast<unsigned>(BN_num_bits(key->dsa->p));
    return 0;
}

// RSA1 keys have no SSH-2 name and fall to "ssh-unknown".
const char* key_wire_name(const SshKey* key) {
    switch (key->type) {
    case KEY_RSA: return "ssh-rsa";
    case KEY_DSA: return "ssh-dss";
    default: return "ssh-unknown";
    }
}

// Takes both short names and wire names, matched exactly. The rsa-sha2 names are signature
// algorithms, not key types, and give KEY_UNSPEC here; key_names_valid treats them separately.
int key_type_from_name(const char* name) {
    if (std::strcmp(name, "rsa1") == 0)
        return KEY_RSA1;
    if (std::strcmp(name, "rsa") == 0 || std::strcmp(name, "ssh-rsa") == 0)
        return KEY_RSA;
    if (std::strcmp(name, "dsa") == 0 || std::strcmp(name, "ssh-dss") == 0)
        return KEY_DSA;
    log_debug2("key_type_from_name: unknown key type '%s'", name);
    return KEY_UNSPEC;
}

// Checks a comma-separated list of host key algorithms: "ssh-rsa,ssh-dss" gives 1, while a list
// with "rsa1" or an unknown name gives 0. A null or empty list gives 0.
int key_names_valid(const char* list) {
    if (list == nullptr || *list == '\0')
        return 0;
    // The scan writes terminators over the commas, so it works on a copy and the original can
    // still be logged whole.
    char* copy = xstrcopy(list);
    int valid = 1;
    for (char* cursor = copy; cursor != nullptr && valid;) {
        char* name = cursor;
        char* comma = std::strchr(cursor, ',');
        cursor = comma != nullptr ? comma + 1 : nullptr;
        if (comma != nullptr)
            *comma = '\0';
        if (*name == '\0')
            break;
        // The SHA-2 RSA signature names are host-key algorithms over the same "ssh-rsa" key.
        const bool rsa_sha2 = std::strcmp(name, "rsa-sha2-256") == 0 || std::strcmp(name, "rsa-sha2-512") == 0;
        const int type = rsa_sha2 ? KEY_RSA : key_type_from_name(name);
        if (type == KEY_UNSPEC || type == KEY_RSA1)
            valid = 0;
    }
    if (valid)
        log_debug3("key names ok: [%s]", list);
    xfree(copy);
    return valid;
}

// Parses a wire blob, the type name followed by the public numbers, into a new key the caller must
// free. Returns null when the name or a number cannot be read, or when the name is "rsa1", which
// has no such blob.
SshKey* key_from_blob(const uint8_t* blob, uint32_t length) {
    SshBuffer buffer;
    buffer_setup(&buffer);
    buffer_add(&buffer, blob, length);
    char* type_name = read_string(&buffer, nullptr);
    if (type_name == nullptr) {
        log_error("key_from_blob: can't read key type");
        buffer_release(&buffer);
        return nullptr;
    }
    const int type = key_type_from_name(type_name);
    SshKey* key = nullptr;
    switch (type) {
    case KEY_RSA:
        key = key_new(type);
        // The wire order is e, then n, and must match key_to_blob.
        if (!read_bignum(&buffer, key->rsa->e) || !read_bignum(&buffer, key->rsa->n)) {
            log_error("key_from_blob: can't read rsa key");
            key_free(key);
            key = nullptr;
        }
        break;
    case KEY_DSA:
        key = key_new(type);
        if (!read_bignum(&buffer, key->dsa->p) || !read_bignum(&buffer, key->dsa->q) ||
            !read_bignum(&buffer, key->dsa->g) || !read_bignum(&buffer, key->dsa->y)) {
            log_error("key_from_blob: can't read dsa key");
            key_free(key);
            key = nullptr;
        }
        break;
    // An unknown type name gives a key without numbers, not null, so callers need to look at the
    // type as well.
    case KEY_UNSPEC:
        key = key_new(type);
        break;
    default:
        log_error("key_from_blob: cannot handle type %s", type_name);
        break;
    }
    // Bytes after the last number are logged and the key is still returned. A KEY_UNSPEC key is
    // left out because its body was never read.
    if (key != nullptr && key->type != KEY_UNSPEC && buffer_length(&buffer) > 0)
        log_error("key_from_blob: remaining bytes in key blob %d", static_cast<int>(buffer_length(&buffer)));
    xfree(type_name);
    buffer_release(&buffer);
    return key;
}

// Writes the public numbers in wire form and returns the length, or 0 on failure with both outputs
// untouched. Either output may be null; a blob handed out belongs to the caller, who uses xfree.
uint32_t key_to_blob(const SshKey* key, uint8_t** blob_out, uint32_t* length_out) {
    if (key == nullptr) {
        log_error("key_to_blob: key == NULL");
        return 0;
    }
    SshBuffer buffer;
    buffer_setup(&buffer);
    switch (key->type) {
    case KEY_RSA:
        buffer_put_cstring(&buffer, "ssh-rsa");
        buffer_put_bignum2(&buffer, key->rsa->e);
        buffer_put_bignum2(&buffer, key->rsa->n);
        break;
    case KEY_DSA:
        buffer_put_cstring(&buffer, "ssh-dss");
        buffer_put_bignum2(&buffer, key->dsa->p);
        buffer_put_bignum2(&buffer, key->dsa->q);
        buffer_put_bignum2(&buffer, key->dsa->g);
        buffer_put_bignum2(&buffer, key->dsa->y);
        break;
    default:
        log_error("key_to_blob: unsupported key type %d", key->type);
        buffer_release(&buffer);
        return 0;
    }
    const uint32_t length = buffer_length(&buffer);
    if (length_out != nullptr)
        *length_out = length;
    if (blob_out != nullptr) {
        *blob_out = static_cast<uint8_t*>(xmalloc(length));
        std::memcpy(*blob_out, buffer_data(&buffer), length);
    }
    buffer_release(&buffer);
    return length;
}

// Fills an existing key from text and returns 1, or -1 with the cursor where it was. A KEY_UNSPEC
// key accepts whichever type the text names; other keys demand their own type.
int key_read(SshKey* key, char** cursor) {
    char* cp = *cursor;
    switch (key->type) {
    case KEY_RSA1: {
        if (!std::isdigit(static_cast<unsigned char>(*cp)))
            return -1;
        char* end = nullptr;
        // An RSA1 entry is three decimal numbers: bit count, e and n, in the order key_write puts
        // them.
        const unsigned long bits = std::strtoul(cp, &end, 10);
        if (bits == 0)
            return -1;
        cp = end;
        if (!read_decimal(&cp, &key->rsa->e) || !read_decimal(&cp, &key->rsa->n))
            return -1;
        *cursor = cp;
        return 1;
    }
    case KEY_RSA:
    case KEY_DSA:
    case KEY_UNSPEC: {
        char* space = std::strchr(cp, ' ');
        if (space == nullptr) {
            log_debug3("key_read: missing whitespace");
            return -1;
        }
        *space = '\0';
        // The space is overwritten just long enough to compare the name and is put back before any
        // return, so the caller's text ends up unchanged.
        const int type = key_type_from_name(cp);
        *space = ' ';
        if (type == KEY_UNSPEC) {
            log_debug3("key_read: missing keytype");
            return -1;
        }
        cp = space + 1;
        if (*cp == '\0') {
            log_debug3("key_read: short string");
            return -1;
        }
        if (key->type != KEY_UNSPEC && key->type != type) {
            log_debug3("key_read: type mismatch");
            return -1;
        }
        // Base64 turns 4 characters into at most 3 bytes, so the length of the text is always room
        // enough for the blob.
        const size_t capacity = std::strlen(cp) + 1;
        uint8_t* blob = static_cast<uint8_t*>(xmalloc(capacity));
        const int length = base64_to_blob(cp, blob, capacity);
        if (length < 0) {
            log_error("key_read: uudecode %s failed", cp);
            xfree(blob);
            return -1;
        }
        SshKey* parsed = key_from_blob(blob, static_cast<uint32_t>(length));
        xfree(blob);
        if (parsed == nullptr) {
            log_error("key_read: key_from_blob %s failed", cp);
            return -1;
        }
        // The type stands twice, in front of the base64 and inside the blob, and both must agree:
        // "ssh-rsa" before a blob that says "ssh-dss" is refused.
        if (parsed->type != type) {
            log_error("key_read: type mismatch: encoding error");
            key_free(parsed);
            return -1;
        }
        // The old numbers go only after everything that can fail has passed, so a rejected line
        // leaves the key as it was.
        free_numbers(key);
        key->type = type;
        key->rsa = parsed->rsa;
        key->dsa = parsed->dsa;
        // The numbers now belong to key. Without these resets key_free(parsed) would free them and
        // leave key with dangling pointers.
        parsed->rsa = nullptr;
        parsed->dsa = nullptr;
        key_free(parsed);
        // The cursor goes past the base64 word.
        while (*cp == ' ' || *cp == '\t')
            cp++;
        while (*cp != '\0' && *cp != ' ' && *cp != '\t')
            cp++;
        *cursor = cp;
        return 1;
    }
    default:
        ssh_fatal("key_read: bad key type: %d", key->type);
    }
}

// Writes the text form that key_read parses, without a newline or comment. Returns 1 on success
// and 0 when conversion fails or the key has no numbers to write.
int key_write(const SshKey* key, FILE* file) {
    if (key->type == KEY_RSA1 && key->rsa != nullptr) {
        bool ok = true;
        std::fprintf(file, "%u", static_cast<unsigned>(BN_num_bits(key->rsa->n)));
        write_bignum(file, key->rsa->e, &ok);
        if (ok)
            write_bignum(file, key->rsa->n, &ok);
        if (!ok)
            log_error("key_write: failed for RSA key");
        return ok ? 1 : 0;
    }
    if ((key->type == KEY_RSA && key->rsa != nullptr) || (key->type == KEY_DSA && key->dsa != nullptr)) {
        uint8_t* blob = nullptr;
        uint32_t length = 0;
        if (key_to_blob(key, &blob, &length) == 0)
            return 0;
        // Base64 needs 4 characters per started group of 3 bytes plus a terminator. This bound
        // covers it at every length: 1 byte needs 5 and gets 6, 3 bytes need 5 and get 10.
        const size_t capacity = 2 * static_cast<size_t>(length) + 4;
        char* text = static_cast<char*>(xmalloc(capacity));
        const int n = blob_to_base64(blob, length, text, capacity);
        if (n > 0)
            std::fprintf(file, "%s %s", key_wire_name(key), text);
        xfree(text);
        xfree(blob);
        return n > 0 ? 1 : 0;
    }
    return 0;
}

// Hashes the public key and returns a buffer the caller must xfree, or null for KEY_UNSPEC, in
// which case length_out is not written.
uint8_t* key_fingerprint_raw(const SshKey* key, int digest_type, uint32_t* length_out) {
    const char* digest_name = nullptr;
    switch (digest_type) {
    case FP_SHA1: digest_name = "SHA1"; break;
    case FP_MD5: digest_name = "MD5"; break;
    default: ssh_fatal("key_fingerprint_raw: bad digest type %d", digest_type);
    }
    uint8_t* input = nullptr;
    uint32_t input_length = 0;
    switch (key->type) {
    // RSA1 has no wire blob, so its fingerprint covers the plain bytes of n followed directly by
    // those of e, without length fields.
    case KEY_RSA1: {
        const int n_length = BN_num_bytes(key->rsa->n);
        const int e_length = BN_num_bytes(key->rsa->e);
        input_length = static_cast<uint32_t>(n_length + e_length);
        input = static_cast<uint8_t*>(xmalloc(input_length + 1));
        BN_bn2bin(key->rsa->n, input);
        BN_bn2bin(key->rsa->e, input + n_length);
        break;
    }
    case KEY_RSA:
    case KEY_DSA:
        key_to_blob(key, &input, &input_length);
        break;
    case KEY_UNSPEC:
        return nullptr;
    default:
        ssh_fatal("key_fingerprint_raw: bad key type %d", key->type);
    }
    // key_to_blob leaves the pointer null when it fails.
    if (input == nullptr)
        ssh_fatal("key_fingerprint_raw: blob is null");
    uint8_t* result = static_cast<uint8_t*>(xmalloc(EVP_MAX_MD_SIZE));
    unsigned length = 0;
    digest(digest_name, input, input_length, result, &length);
    OPENSSL_cleanse(input, input_length);
    xfree(input);
    *length_out = length;
    return result;
}

// Renders the hash as hex, Bubble Babble or randomart in a string the caller frees. A KEY_UNSPEC
// key has no hash and ends the program here, so test the type first.
char* key_fingerprint_ex(const SshKey* key, int digest_type, int rendering) {
    uint32_t length = 0;
    uint8_t* raw = key_fingerprint_raw(key, digest_type, &length);
    if (raw == nullptr)
        ssh_fatal("key_fingerprint: null from key_fingerprint_raw()");
    char* text = nullptr;
    switch (rendering) {
    case FP_HEX: text = render_hex(raw, length); break;
    case FP_BUBBLEBABBLE: text = render_bubblebabble(raw, length); break;
    case FP_RANDOMART: text = render_randomart(raw, length, key); break;
    default: ssh_fatal("key_fingerprint_ex: bad digest representation %d", rendering);
    }
    OPENSSL_cleanse(raw, length);
    xfree(raw);
    return text;
}

char* blob_sha256_fingerprint(const uint8_t* blob, uint32_t length) {
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned hash_length = 0;
    if (!digest("SHA256", blob, length, hash, &hash_length))
        ssh_fatal("blob_sha256_fingerprint: digest failed");
    // Twice the largest digest leaves ample room: the 32 bytes of SHA256 encode to 44 characters,
    // the last a "=", so 43 remain after the trimming below.
    char encoded[EVP_MAX_MD_SIZE * 2];
    if (base64_encode(hash, hash_length, encoded, sizeof encoded) < 0)
        ssh_fatal("blob_sha256_fingerprint: encoding failed");
    // ssh-keygen leaves the padding out.
    for (size_t end = std::strlen(encoded); end > 0 && encoded[end - 1] == '='; end--)
        encoded[end - 1] = '\0';
    char* text = nullptr;
    xasprintf(&text, "SHA256:%s", encoded);
    return text;
}

// Builds the text shown to the user, the SHA256 form with the MD5 form in brackets. The caller
// frees it with xfree.
char* key_fingerprint_shown(const SshKey* key) {
    char* md5 = key_fingerprint_ex(key, FP_MD5, FP_HEX);
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    char* text = nullptr;
    // RSA1 is tested first because key_to_blob would log an error for it. Such a key falls through
    // and the MD5 string itself is returned, so it must not be freed on that path.
    if (key->type != KEY_RSA1 && key_to_blob(key, &blob, &blob_length) != 0) {
        char* sha256 = blob_sha256_fingerprint(blob, blob_length);
        xasprintf(&text, "%s (MD5 %s)", sha256, md5);
        xfree(sha256);
        xfree(blob);
        xfree(md5);
        return text;
    }
    return md5;
}

// rsa_algorithm chooses the digest for RSA keys, with null meaning "ssh-rsa", and is ignored for
// DSA. Returns 0 on success and -1 on failure; RSA1 keys cannot sign here.
int key_sign(const SshKey* key, uint8_t** signature_out, uint32_t* length_out, const uint8_t* data,
             uint32_t data_length, const char* rsa_algorithm) {
    switch (key->type) {
    case KEY_RSA:
        return ssh_rsa_sign(key, signature_out, length_out, data, data_length, rsa_algorithm);
    case KEY_DSA:
        return ssh_dss_sign(key, signature_out, length_out, data, data_length);
    default:
        log_error("key_sign: invalid key type %d", key->type);
        return -1;
    }
}

// Only 1 means that the signature is correct. Failures come back as 0 or -1, so a caller must
// compare with 1 and not test for nonzero.
int key_verify(const SshKey* key, const uint8_t* signature, uint32_t length, const uint8_t* data,
               uint32_t data_length) {
    if (length == 0)
        return -1;
    switch (key->type) {
    case KEY_RSA:
        return ssh_rsa_verify(key, signature, length, data, data_length);
    case KEY_DSA:
        return ssh_dss_verify(key, signature, length, data, data_length);
    default:
        log_error("key_verify: invalid key type %d", key->type);
        return -1;
    }
}

// Verifies and also demands that an RSA signature names the agreed algorithm. ssh_rsa_verify alone
// would accept any name in its table: with "rsa-sha2-512" agreed, a blob marked "ssh-rsa" is
// refused here with -1 before any hashing.
int key_verify_as(const SshKey* key, const char* algorithm, const uint8_t* signature, uint32_t length,
                  const uint8_t* data, uint32_t data_length) {
    // DSA needs no such test, as it has one algorithm name, and an empty signature goes on to
    // key_verify, which returns -1.
    if (key->type == KEY_RSA && length > 0) {
        SshBuffer blob;
        buffer_setup(&blob);
        buffer_add(&blob, signature, length);
        char* type = read_string(&blob, nullptr);
        buffer_release(&blob);
        const bool same = type != nullptr && std::strcmp(type, algorithm) == 0;
        if (!same) {
            log_error("Signature algorithm %s does not match the agreed host key algorithm %s",
                      type != nullptr ? type : "(none)", algorithm);
            if (type != nullptr)
                xfree(type);
            return -1;
        }
        xfree(type);
    }
    return key_verify(key, signature, length, data, data_length);
}

// Returns the actual bit count when an RSA modulus is below the minimum, so the caller can report
// it, and 0 when the size is acceptable or the key is not RSA.
int key_too_small(const SshKey* key) {
    if (key == nullptr || (key->type != KEY_RSA && key->type != KEY_RSA1) || key->rsa == nullptr ||
        key->rsa->n == nullptr)
        return 0;
    const int bits = BN_num_bits(key->rsa->n);
    return bits < SSH_RSA_MINIMUM_MODULUS_SIZE ? bits : 0;
}

// Computes the CRT exponents dmp1 = d mod (p - 1) and dmq1 = d mod (q - 1). With p = 5, q = 11 and
// d = 27 they are 27 mod 4 = 3 and 27 mod 10 = 7. d, p and q must be set beforehand; iqmp is not
// computed here, and to_openssl needs it too before it passes on the CRT values.
void rsa_generate_additional_parameters(SshKey* key) {
    SshRsaNumbers* rsa = key->rsa;
    BIGNUM* aux = BN_new();
    if (aux == nullptr)
        ssh_fatal("rsa_generate_additional_parameters: BN_new failed");
    BN_CTX* context = BN_CTX_new();
    if (context == nullptr)
        ssh_fatal("rsa_generate_additional_parameters: BN_CTX_new failed");
    // The exponents may be absent or already allocated; existing numbers are reused and
    // overwritten.
    if (rsa->dmq1 == nullptr)
        rsa->dmq1 = new_bignum("rsa_generate_additional_parameters: BN_new failed");
    if (rsa->dmp1 == nullptr)
        rsa->dmp1 = new_bignum("rsa_generate_additional_parameters: BN_new failed");
    if (BN_sub(aux, rsa->q, BN_value_one()) == 0 || BN_mod(rsa->dmq1, rsa->d, aux, context) == 0 ||
        BN_sub(aux, rsa->p, BN_value_one()) == 0 || BN_mod(rsa->dmp1, rsa->d, aux, context) == 0)
        ssh_fatal("rsa_generate_additional_parameters: BN_sub/mod failed");
    // aux last held p - 1, which gives away the private key, so it is wiped and not merely freed.
    BN_clear_free(aux);
    BN_CTX_free(context);
}
