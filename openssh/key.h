// The SSH client's public-key record (RSA and DSA, and SSH-1 RSA), its wire blob and text line,
// fingerprints in hex, bubble babble and random art, and "ssh-rsa" (also "rsa-sha2-256" and
// "rsa-sha2-512") and "ssh-dss" signatures.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <cstdio>

enum KeyType { KEY_RSA1 = 0, KEY_RSA = 1, KEY_DSA = 2, KEY_UNSPEC = 3 };
enum FingerprintDigest { FP_SHA1 = 0, FP_MD5 = 1 };
enum FingerprintRendering { FP_HEX = 0, FP_BUBBLEBABBLE = 1, FP_RANDOMART = 2 };

// The numbers of an RSA key: public n and e; private d, iqmp, p, q, dmp1, dmq1.
struct SshRsaNumbers {
    BIGNUM* n;
    BIGNUM* e;
    BIGNUM* d;
    BIGNUM* iqmp;
    BIGNUM* p;
    BIGNUM* q;
    BIGNUM* dmp1;
    BIGNUM* dmq1;
};

// The numbers of a DSA key: public p, q, g, y; private x.
struct SshDsaNumbers {
    BIGNUM* p;
    BIGNUM* q;
    BIGNUM* g;
    BIGNUM* y;
    BIGNUM* x;
};

// The key's private half is held by the key-signing program (a host key this user cannot read).
constexpr int KEY_FLAG_EXTERNAL_SIGNER = 0x1;

struct SshKey {
    int type;
    int flags;
    SshRsaNumbers* rsa;  // KEY_RSA1 and KEY_RSA
    SshDsaNumbers* dsa;  // KEY_DSA
};

// RSA keys below this size are refused, as host keys and as user keys.
constexpr int SSH_RSA_MINIMUM_MODULUS_SIZE = 1024;

SshKey* key_new(int type);
SshKey* key_new_private(int type);
void key_free(SshKey* key);
int key_equal(const SshKey* a, const SshKey* b);
const char* key_type_label(const SshKey* key);
unsigned key_bits(const SshKey* key);
const char* key_wire_name(const SshKey* key);
int key_type_from_name(const char* name);
int key_names_valid(const char* list);

SshKey* key_from_blob(const uint8_t* blob, uint32_t length);
// The blob in a new block; answers its length, 0 on failure.
uint32_t key_to_blob(const SshKey* key, uint8_t** blob_out, uint32_t* length_out);
int key_read(SshKey* key, char** cursor);
int key_write(const SshKey* key, FILE* file);

uint8_t* key_fingerprint_raw(const SshKey* key, int digest_type, uint32_t* length_out);
char* key_fingerprint_ex(const SshKey* key, int digest_type, int rendering);
// "SHA256:" and the unpadded base64 of the blob's SHA-256 digest, the form ssh-keygen, sshd's
// log and administrators publish. A new string.
char* blob_sha256_fingerprint(const uint8_t* blob, uint32_t length);
// A key's fingerprint as the host-key messages show it: the SHA256 form with the MD5 hex beside
// it ("SHA256:... (MD5 aa:bb:...)"). A new string.
char* key_fingerprint_shown(const SshKey* key);

// Signs with "ssh-rsa" (or the RSA algorithm named: "rsa-sha2-256", "rsa-sha2-512") or "ssh-dss".
int key_sign(const SshKey* key, uint8_t** signature_out, uint32_t* length_out, const uint8_t* data,
             uint32_t data_length, const char* rsa_algorithm = nullptr);
// 1 valid, 0 invalid, -1 error. An RSA signature names its algorithm in its blob.
int key_verify(const SshKey* key, const uint8_t* signature, uint32_t length, const uint8_t* data,
               uint32_t data_length);
// As key_verify, for a signature that must be made with `algorithm` (the host key algorithm agreed
// in the key exchange): an RSA signature naming any other algorithm is refused (-1) with an error.
int key_verify_as(const SshKey* key, const char* algorithm, const uint8_t* signature, uint32_t length,
                  const uint8_t* data, uint32_t data_length);
// The size of an RSA key too small to be used, 0 for any other key.
int key_too_small(const SshKey* key);

void rsa_generate_additional_parameters(SshKey* key);
