// SSH-2 key exchange: the KEXINIT proposals, the choice of algorithms, Diffie-Hellman with a
// fixed group or a group the server sends, the exchange hash, the six derived key strings and
// NEWKEYS. The packet layer takes each direction's new keys when its NEWKEYS passes.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstdint>

#include "openssh/buffer.h"
#include "openssh/cipher.h"
#include "openssh/mac.h"

struct SshKey;

enum KexProposalIndex {
    PROPOSAL_KEX_ALGS,
    PROPOSAL_SERVER_HOST_KEY_ALGS,
    PROPOSAL_ENC_ALGS_CTOS,
    PROPOSAL_ENC_ALGS_STOC,
    PROPOSAL_MAC_ALGS_CTOS,
    PROPOSAL_MAC_ALGS_STOC,
    PROPOSAL_COMP_ALGS_CTOS,
    PROPOSAL_COMP_ALGS_STOC,
    PROPOSAL_LANG_CTOS,
    PROPOSAL_LANG_STOC,
    PROPOSAL_MAX
};

enum KexMethod {
    KEX_DH_GROUP1_SHA1 = 0,
    KEX_DH_GROUP14_SHA1 = 1,
    KEX_DH_GEX_SHA1 = 2,
    KEX_DH_GEX_SHA256 = 3,
    KEX_METHOD_MAX
};

constexpr int MODE_IN = 0;
constexpr int MODE_OUT = 1;

constexpr int COMP_NONE = 0;
constexpr int COMP_ZLIB = 1;
constexpr int COMP_DELAYED = 2;

constexpr uint32_t DH_GROUP_MIN_BITS = 1024;
constexpr uint32_t DH_GROUP_MAX_BITS = 8192;

struct KexCipherPart {
    char* name;
    const SshCipher* cipher;
    int enabled;
    uint32_t key_len;
    uint32_t block_size;
    uint8_t* key;
    uint8_t* iv;
};

struct KexCompPart {
    int type;
    int enabled;
    char* name;
};

struct KexNewKeys {
    KexCipherPart enc;
    MacState mac;
    KexCompPart comp;
};

struct KexState;
using KexHandler = void (*)(KexState* kex);
using HostKeyCheck = int (*)(SshKey* key);

struct KexState {
    uint8_t* session_id;
    uint32_t session_id_len;
    KexNewKeys* newkeys[2];
    uint32_t we_need;
    int server;
    char* name;
    int hostkey_type;
    char* hostkey_alg;  // the host key algorithm agreed, which the server's signature must use
    int kex_type;
    SshBuffer my;
    SshBuffer peer;
    volatile int done;
    int flags;
    const EVP_MD* evp_md;
    char* client_version_string;
    char* server_version_string;
    HostKeyCheck verify_host_key;
    KexHandler kex[KEX_METHOD_MAX];
};

constexpr int KEX_INIT_SENT = 0x1;

// The client's proposal: key exchange, host key, ciphers, MACs, compression, languages.
extern const char* const KEX_DEFAULT_PROPOSAL[PROPOSAL_MAX];

KexState* kex_start(char* proposal[PROPOSAL_MAX]);
void kex_send_kexinit(KexState* kex);
void kex_install_handlers();
void kex_input_kexinit(int type, uint32_t sequence_number, void* context);
void kex_derive_keys(KexState* kex, const uint8_t* hash, uint32_t hash_length, const BIGNUM* shared_secret);
KexNewKeys* kex_take_newkeys(int mode);
void kex_complete(KexState* kex);
void kexdh_client(KexState* kex);
void kexgex_client(KexState* kex);
// Frees the state and every key waiting for the packet layer (a new connection starts clean).
void kex_free(KexState* kex);

// New keys for the given algorithm names, without key material; null when a name is unknown.
KexNewKeys* kex_newkeys_new(const char* cipher, const char* mac, const char* compression);
// Fills the key, IV and MAC key of `keys` from `material` (repeated as needed).
void kex_newkeys_fill(KexNewKeys* keys, const uint8_t* material, uint32_t length);
// Makes `keys` the next keys that NEWKEYS puts into force for the direction.
void kex_put_newkeys(int mode, KexNewKeys* keys);
void kex_free_newkeys(KexNewKeys* keys);

// The server's "server-sig-algs" extension, or null when it sent none.
const char* kex_server_sig_algs();
// 1 when `name` is a key exchange method this client runs, else 0.
int kex_method_known(const char* name);
