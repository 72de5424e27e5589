/*
 * Runs the client side of the SSH-2 key exchange. Starting an exchange builds and sends a
 * proposal; the server's proposal then arrives through the dispatch table, the algorithms are
 * chosen, and the handler for the chosen method carries the Diffie-Hellman steps through to
 * NEWKEYS. Both Diffie-Hellman methods share one tail, which checks the host key, the server's
 * public value and the signature before any key is derived. Derived keys wait in a file-wide slot
 * per direction until they are taken. Both proposals are kept as raw bytes, because the exchange
 * hash covers them exactly as they travelled.
 */
#include "openssh/kex.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <string>

#include "openssh/compat.h"
#include "openssh/dh.h"
#include "openssh/dispatch.h"
#include "openssh/key.h"
#include "openssh/log.h"
#include "openssh/match.h"
#include "openssh/packet.h"
#include "openssh/ssh_messages.h"

// Strong choices lead: CTR before CBC, SHA-1 HMACs before MD5, the SHA-2 RSA signatures before
// "ssh-rsa"; "ext-info-c" asks the server for its extensions (it is never chosen as a method).
const char* const KEX_DEFAULT_PROPOSAL[PROPOSAL_MAX] = {
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,"
    "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,ext-info-c",
    "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss",
    "aes128-ctr,aes192-ctr,aes256-ctr,aes128-cbc,3des-cbc,blowfish-cbc,cast128-cbc,arcfour128,"
    "arcfour256,arcfour,aes192-cbc,aes256-cbc,rijndael-cbc@lysator.liu.se",
    "aes128-ctr,aes192-ctr,aes256-ctr,aes128-cbc,3des-cbc,blowfish-cbc,cast128-cbc,arcfour128,"
    "arcfour256,arcfour,aes192-cbc,aes256-cbc,rijndael-cbc@lysator.liu.se",
    "hmac-sha1,hmac-md5,umac-64@openssh.com,hmac-ripemd160,hmac-ripemd160@openssh.com,hmac-sha1-96,"
    "hmac-md5-96",
    "hmac-sha1,hmac-md5,umac-64@openssh.com,hmac-ripemd160,hmac-ripemd160@openssh.com,hmac-sha1-96,"
    "hmac-md5-96",
    "none,zlib@openssh.com,zlib",
    "none,zlib@openssh.com,zlib",
    "",
    "",
};

namespace {

// The random bytes that open a KEXINIT payload. The proposal builder reserves them, the sender
// fills them and the parsers skip them.
constexpr uint32_t COOKIE_BYTES = 16;

// Derived keys by direction, indexed by MODE_IN or MODE_OUT. A set belongs to this table until
// kex_take_newkeys hands it over.
KexNewKeys* g_pending[2] = {nullptr, nullptr};
// The server's last "server-sig-algs" list, or null when none has arrived; owned here and released
// by kex_free.
char* g_server_sig_algs = nullptr;

struct NamedMethod {
    const char* name;
    int method;
};

// A key exchange list as the user reads it: the extension markers ("ext-info-c") are no methods.
std::string methods_without_extensions(const char* list) {
    std::string shown;
    std::string text = list != nullptr ? list : "";
    // The bound is inclusive and `at` steps past each comma, so the last name ends the loop by
    // moving `at` beyond the size. "a,ext-info-c,b" comes out as "a,b".
    for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string name = text.substr(at, comma - at);
        if (!name.empty() && name.rfind("ext-info-", 0) != 0)
            shown += (shown.empty() ? "" : ",") + name;
        at = comma + 1;
    }
    return shown;
}

// Maps the negotiated name to the number that picks the hash and the handler. A method added to
// the proposal needs an entry here too, or choosing it ends in "bad kex alg".
const NamedMethod KEX_METHODS[] = {
    {"diffie-hellman-group1-sha1", KEX_DH_GROUP1_SHA1},
    {"diffie-hellman-group14-sha1", KEX_DH_GROUP14_SHA1},
    {"diffie-hellman-group-exchange-sha1", KEX_DH_GEX_SHA1},
    {"diffie-hellman-group-exchange-sha256", KEX_DH_GEX_SHA256},
};

// The ten name lists of a proposal, freed with the holder.
struct Proposal {
    // Starts as null pointers so the destructor can run on a holder that was never filled. Copying
    // is disabled because two holders would free the same strings.
    char* list[PROPOSAL_MAX] = {};
    int first_kex_follows = 0;
    Proposal() = default;
    Proposal(const Proposal&) = delete;
    Proposal& operator=(const Proposal&) = delete;
    ~Proposal() {
        for (char*& text : list)
            if (text != nullptr)
                xfree(text);
    }
};

// What a method run holds, released however it ends.
struct MethodScratch {
    // Owns the group, including the p, g and public value that go into the hash.
    DhGroup* group = nullptr;
    SshKey* host_key = nullptr;
    BIGNUM* f = nullptr;
    BIGNUM* shared = nullptr;
    char* host_key_blob = nullptr;
    char* signature = nullptr;
    SshBuffer hash_input{};
    MethodScratch() { buffer_setup(&hash_input); }
    MethodScratch(const MethodScratch&) = delete;
    MethodScratch& operator=(const MethodScratch&) = delete;
    ~MethodScratch() {
        dh_free(group);
        if (host_key != nullptr)
            key_free(host_key);
        BN_free(f);
        // The shared secret is wiped as it is freed; f travelled in the open, so a plain free is
        // enough for it.
        BN_clear_free(shared);
        if (host_key_blob != nullptr)
            xfree(host_key_blob);
        if (signature != nullptr)
            xfree(signature);
        buffer_release(&hash_input);
    }
};

uint32_t random_u32() {
    uint32_t value = 0;
    // There is no fallback source: without random bytes the client stops instead of sending a
    // predictable cookie.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        ssh_fatal("random_u32: RAND_bytes failed");
    return value;
}

// Resets the pointer as well, so a field can be released repeatedly or assigned again without a
// double free.
void free_text(char*& text) {
    if (text != nullptr)
        xfree(text);
    text = nullptr;
}

// Fails with -1 before touching `enc`. Ciphers with an SSH-1 number are refused, "none" excepted.
// The name is copied, so the caller still frees its own string.
int set_cipher(KexCipherPart* enc, const char* name) {
    const SshCipher* cipher = cipher_lookup_name(name);
    if (cipher == nullptr || (cipher_ssh1_number(cipher) != CIPHER_SSH2 && std::strcmp(name, "none") != 0))
        return -1;
    enc->name = xstrcopy(name);
    enc->cipher = cipher;
    // Choosing a cipher does not switch it on; the flag stays 0 here while key and IV are still to
    // be derived.
    enc->enabled = 0;
    enc->key_len = cipher_key_length(cipher);
    enc->block_size = cipher_block_size(cipher);
    return 0;
}

int set_mac(MacState* mac, const char* name) {
    if (mac_setup(mac, name) < 0)
        return -1;
    mac->name = xstrcopy(name);
    mac->enabled = 0;
    mac->key = nullptr;
    // Some peers use only 16 bytes of HMAC key. The length must be cut before choose_conf works
    // out how much key material is needed.
    if (peer_compat_flags & COMPAT_HMAC_SHORT_KEY)
        mac->key_len = 16;
    return 0;
}

int set_comp(KexCompPart* comp, const char* name) {
    if (std::strcmp(name, "zlib@openssh.com") == 0)
        comp->type = COMP_DELAYED;
    else if (std::strcmp(name, "zlib") == 0)
        comp->type = COMP_ZLIB;
    else if (std::strcmp(name, "none") == 0)
        comp->type = COMP_NONE;
    else
        return -1;
    comp->name = xstrcopy(name);
    return 0;
}

// The argument order matters: in SSH the first name on the client's list that the server also has
// wins. The caller frees the result; null means nothing in common.
char* choose(const char* client, const char* server) {
    return first_common_name(client, server, nullptr);
}

// The rsa-sha2 names denote signature schemes over ordinary RSA keys, so they map to the same key
// type as "ssh-rsa". The scheme itself is remembered in `hostkey_alg`.
int host_key_type_of(const char* name) {
    if (std::strcmp(name, "rsa-sha2-256") == 0 || std::strcmp(name, "rsa-sha2-512") == 0)
        return KEY_RSA;
    return key_type_from_name(name);
}

// Writes the payload without its message number: 16 cookie bytes, ten name lists, the
// first_kex_follows byte and the reserved word. The cookie is zero here and filled in by
// kex_send_kexinit.
void build_proposal(SshBuffer* buffer, char* proposal[PROPOSAL_MAX]) {
    uint8_t cookie[COOKIE_BYTES] = {};
    buffer_add(buffer, cookie, COOKIE_BYTES);
    for (int i = 0; i < PROPOSAL_MAX; i++)
        buffer_put_cstring(buffer, proposal[i] != nullptr ? proposal[i] : "");
    buffer_put_byte(buffer, 0);
    buffer_put_u32(buffer, 0);
}

void parse_proposal(const SshBuffer* source, Proposal* out) {
    // Reading consumes a buffer, so the work is done on a copy; the original bytes are needed
    // later for the exchange hash.
    SshBuffer copy;
    buffer_setup(&copy);
    buffer_add(&copy, buffer_data(source), buffer_length(source));
    buffer_consume(&copy, COOKIE_BYTES);
    for (char*& text : out->list) {
        text = buffer_get_string(&copy, nullptr);
        log_debug2("kex_parse_kexinit: %s", text);
    }
    out->first_kex_follows = buffer_get_char(&copy);
    log_debug2("kex_parse_kexinit: first_kex_follows %d ", out->first_kex_follows);
    log_debug2("kex_parse_kexinit: reserved %u ", buffer_get_int(&copy));
    buffer_release(&copy);
}

void choose_conf(KexState* kex, const Proposal& mine, const Proposal& peer) {
    // The two directions are negotiated separately and may end up with different algorithms. For
    // this client MODE_OUT is client to server.
    for (int mode : {MODE_OUT, MODE_IN}) {
        const bool ctos = mode == MODE_OUT;
        const int n_enc = ctos ? PROPOSAL_ENC_ALGS_CTOS : PROPOSAL_ENC_ALGS_STOC;
        const int n_mac = ctos ? PROPOSAL_MAC_ALGS_CTOS : PROPOSAL_MAC_ALGS_STOC;
        const int n_comp = ctos ? PROPOSAL_COMP_ALGS_CTOS : PROPOSAL_COMP_ALGS_STOC;
        // A set still here comes from an exchange that never reached key derivation, because
        // kex_derive_keys clears the pointer.
        if (kex->newkeys[mode] != nullptr)
            kex_free_newkeys(kex->newkeys[mode]);
        KexNewKeys* keys = static_cast<KexNewKeys*>(xcalloc(1, sizeof(KexNewKeys)));
        kex->newkeys[mode] = keys;
        char* name = choose(mine.list[n_enc], peer.list[n_enc]);
        if (name == nullptr)
            ssh_fatal("no matching cipher found: client %s server %s", mine.list[n_enc], peer.list[n_enc]);
        if (set_cipher(&keys->enc, name) < 0)
            ssh_fatal("matching cipher is not supported: %s", name);
        xfree(name);
        name = choose(mine.list[n_mac], peer.list[n_mac]);
        if (name == nullptr)
            ssh_fatal("no matching mac found: client %s server %s", mine.list[n_mac], peer.list[n_mac]);
        const int mac_ok = set_mac(&keys->mac, name);
        xfree(name);
        if (mac_ok < 0)
            ssh_fatal("unsupported mac %s", mine.list[n_mac]);
        name = choose(mine.list[n_comp], peer.list[n_comp]);
        if (name == nullptr)
            ssh_fatal("no matching comp found: client %s server %s", mine.list[n_comp], peer.list[n_comp]);
        const int comp_ok = set_comp(&keys->comp, name);
        xfree(name);
        if (comp_ok < 0)
            ssh_fatal("unsupported comp %s", mine.list[n_comp]);
        log_debug1("kex: %s %s %s %s", ctos ? "client->server" : "server->client", keys->enc.name,
                   keys->mac.name, keys->comp.name);
    }
    free_text(kex->name);
    kex->name = choose(mine.list[PROPOSAL_KEX_ALGS], peer.list[PROPOSAL_KEX_ALGS]);
    if (kex->name == nullptr)
        ssh_fatal("Unable to negotiate a key exchange method: the server offers %s; this client supports %s",
                  peer.list[PROPOSAL_KEX_ALGS], methods_without_extensions(mine.list[PROPOSAL_KEX_ALGS]).c_str());
    kex->kex_type = -1;
    for (const NamedMethod& method : KEX_METHODS)
        if (std::strcmp(kex->name, method.name) == 0)
            kex->kex_type = method.method;
    if (kex->kex_type < 0)
        ssh_fatal("bad kex alg %s", kex->name);
    // This digest serves both the exchange hash and key derivation, so it must be fixed before
    // either runs.
    kex->evp_md = kex->kex_type == KEX_DH_GEX_SHA256 ? EVP_sha256() : EVP_sha1();
    char* host_key_alg = choose(mine.list[PROPOSAL_SERVER_HOST_KEY_ALGS], peer.list[PROPOSAL_SERVER_HOST_KEY_ALGS]);
    if (host_key_alg == nullptr)
        ssh_fatal("Unable to negotiate a host key algorithm: the server offers %s; this client supports %s",
                  peer.list[PROPOSAL_SERVER_HOST_KEY_ALGS], mine.list[PROPOSAL_SERVER_HOST_KEY_ALGS]);
    kex->hostkey_type = host_key_type_of(host_key_alg);
    // KEY_UNSPEC is a name this client cannot map to a key, and RSA1 keys belong to SSH-1; neither
    // can sign this exchange.
    if (kex->hostkey_type == KEY_UNSPEC || kex->hostkey_type == KEY_RSA1)
        ssh_fatal("bad hostkey alg '%s'", host_key_alg);
    free_text(kex->hostkey_alg);
    // Ownership of the string moves to `kex`, so it is not freed here. finish_method needs it to
    // verify the signature under the agreed scheme.
    kex->hostkey_alg = host_key_alg;
    // One length has to suit every derived value in both directions. With aes128-ctr and hmac-sha1
    // both ways, key and block are 16 bytes and the MAC key 20, so all six values get 20 bytes.
    uint32_t need = 0;
    for (KexNewKeys* keys : kex->newkeys)
        need = std::max({need, keys->enc.key_len, keys->enc.block_size, keys->mac.key_len});
    kex->we_need = need;
}

// Returns a heap buffer of at least `need` bytes, which the caller owns. `letter` alone tells the
// six values of one exchange apart, and `session_id` must be set beforehand.
uint8_t* derive_key(const KexState* kex, char letter, uint32_t need, const uint8_t* hash, uint32_t hash_length,
                    const BIGNUM* shared) {
    const int size = EVP_MD_get_size(kex->evp_md);
    if (size <= 0)
        ssh_fatal("bad kex md size %d", size);
    const uint32_t digest_size = static_cast<uint32_t>(size);
    // Rounds up to whole digests because each step writes a full one. For need 32 and SHA-1, (32 +
    // 19) / 20 * 20 gives 40 bytes.
    const uint32_t rounded = (need + digest_size - 1) / digest_size * digest_size;
    uint8_t* digest = static_cast<uint8_t*>(xcalloc(1, rounded == 0 ? digest_size : rounded));
    SshBuffer secret;
    buffer_setup(&secret);
    // For peers with this flag K is left out, and the empty buffer then adds nothing to either
    // digest below.
    if ((peer_compat_flags & COMPAT_DERIVE_WITHOUT_SECRET) == 0)
        buffer_put_bignum2(&secret, shared);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // K1 = HASH(K || H || letter || session_id); Kn = HASH(K || H || K1 || ... || Kn-1).
    bool ok = md != nullptr && EVP_DigestInit_ex(md, kex->evp_md, nullptr) == 1 &&
              EVP_DigestUpdate(md, buffer_data(&secret), buffer_length(&secret)) == 1 &&
              EVP_DigestUpdate(md, hash, hash_length) == 1 && EVP_DigestUpdate(md, &letter, 1) == 1 &&
              EVP_DigestUpdate(md, kex->session_id, kex->session_id_len) == 1 &&
              EVP_DigestFinal_ex(md, digest, nullptr) == 1;
    // Each round hashes everything produced so far and appends one digest. With need 32 and SHA-1,
    // one round hashes the first 20 bytes, writes bytes 20 to 39, and stops at 40.
    for (uint32_t have = digest_size; ok && have < need; have += digest_size)
        ok = EVP_DigestInit_ex(md, kex->evp_md, nullptr) == 1 &&
             EVP_DigestUpdate(md, buffer_data(&secret), buffer_length(&secret)) == 1 &&
             EVP_DigestUpdate(md, hash, hash_length) == 1 && EVP_DigestUpdate(md, digest, have) == 1 &&
             EVP_DigestFinal_ex(md, digest + have, nullptr) == 1;
    EVP_MD_CTX_free(md);
    buffer_release(&secret);
    if (!ok) {
        xfree(digest);
        ssh_fatal("kex_derive_keys: digest failed");
    }
    return digest;
}

// The server's host key, its public value and its signature over the exchange hash: the common
// tail of both Diffie-Hellman methods. `hash_fields` appends the method's own fields after K_S.
void finish_method(KexState* kex, MethodScratch* scratch, const char* who, void (*hash_fields)(const KexState*, MethodScratch*)) {
    // The reply is read in wire order: host key blob, f, signature. The blob is kept as received,
    // since the hash must cover those exact bytes.
    uint32_t blob_length = 0;
    scratch->host_key_blob = packet_take_string(&blob_length);
    scratch->host_key = key_from_blob(reinterpret_cast<uint8_t*>(scratch->host_key_blob), blob_length);
    if (scratch->host_key == nullptr)
        ssh_fatal("cannot decode server_host_key_blob");
    // The server must present the kind of key that was negotiated; a key of another type would
    // sidestep the agreed algorithm.
    if (scratch->host_key->type != kex->hostkey_type)
        ssh_fatal("type mismatch for decoded server_host_key_blob");
    if (const int bits = key_too_small(scratch->host_key))
        ssh_fatal("Server's RSA host key is too small: %d bits (at least %d are required)", bits,
                  SSH_RSA_MINIMUM_MODULUS_SIZE);
    if (kex->verify_host_key == nullptr)
        ssh_fatal("cannot verify server_host_key");
    // The callback decides whether this key is expected for the host. That the server really holds
    // the key is shown only by the signature check further down.
    if (kex->verify_host_key(scratch->host_key) == -1)
        ssh_fatal("server_host_key verification failed");
    scratch->f = BN_new();
    if (scratch->f == nullptr)
        ssh_fatal("%s: BN_new failed", who);
    packet_take_mpint(scratch->f);
    uint32_t signature_length = 0;
    scratch->signature = packet_take_string(&signature_length);
    packet_check_end();
    // Must come before the shared secret is computed. A degenerate value would fix the result:
    // with f = 1, K is 1 whatever our private value is.
    if (!dh_pub_is_valid(scratch->group, scratch->f))
        packet_disconnect("bad server public DH value");
    scratch->shared = dh_compute_shared(scratch->group, scratch->f);

    // From here the order is dictated by the protocol: both versions, both KEXINIT payloads, host
    // key, method fields, e, f and K. The server signs the same sequence, so any change makes its
    // signature fail.
    SshBuffer* in = &scratch->hash_input;
    buffer_put_cstring(in, kex->client_version_string);
    buffer_put_cstring(in, kex->server_version_string);
    // The stored payload lacks its message number, so the length is one higher and the type byte
    // is added by hand. A stored payload of 400 bytes is hashed with length 401.
    buffer_put_u32(in, buffer_length(&kex->my) + 1);
    buffer_put_byte(in, SSH2_MSG_KEXINIT);
    buffer_add(in, buffer_data(&kex->my), buffer_length(&kex->my));
    buffer_put_u32(in, buffer_length(&kex->peer) + 1);
    buffer_put_byte(in, SSH2_MSG_KEXINIT);
    buffer_add(in, buffer_data(&kex->peer), buffer_length(&kex->peer));
    buffer_put_data(in, scratch->host_key_blob, blob_length);
    if (hash_fields != nullptr)
        hash_fields(kex, scratch);
    buffer_put_bignum2(in, scratch->group->pub_key);
    buffer_put_bignum2(in, scratch->f);
    buffer_put_bignum2(in, scratch->shared);
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned int hash_length = 0;
    if (EVP_Digest(buffer_data(in), buffer_length(in), hash, &hash_length, kex->evp_md, nullptr) != 1)
        ssh_fatal("%s: digest failed", who);
    // Verifies under the negotiated name and not just the key type, since an RSA key could sign
    // with any of several schemes.
    if (key_verify_as(scratch->host_key, kex->hostkey_alg, reinterpret_cast<uint8_t*>(scratch->signature),
                      signature_length, hash, hash_length) != 1)
        ssh_fatal("The server's %s host key signature is not valid: the server does not hold the key it presents, "
                  "or its answer was damaged on the way.",
                  key_type_label(scratch->host_key));
    // The first exchange hash becomes the session identifier and stays the same through later
    // rekeys. It has to be in place before kex_derive_keys, which hashes it into each key.
    if (kex->session_id == nullptr) {
        kex->session_id_len = hash_length;
        kex->session_id = static_cast<uint8_t*>(xmalloc(hash_length));
        std::memcpy(kex->session_id, hash, hash_length);
    }
    kex_derive_keys(kex, hash, hash_length, scratch->shared);
    OPENSSL_cleanse(hash, sizeof hash);
}

// The group-exchange fields of the hash: the sizes asked for, then p and g.
uint32_t g_gex_min = 0;
// These values sit at file level because the hash hook is a plain function pointer without a
// context argument. kexgex_client sets them before the hook can run.
uint32_t g_gex_preferred = 0;
uint32_t g_gex_max = 0;
// Set when the peer only knows the older request, which carries a single size.
bool g_gex_old = false;

// Must mirror the request kexgex_client sent: only the preferred size in the old form, otherwise
// minimum, preferred and maximum. A difference would change the hash and break the signature
// check.
void gex_hash_fields(const KexState*, MethodScratch* scratch) {
    if (g_gex_old) {
        buffer_put_u32(&scratch->hash_input, g_gex_preferred);
    } else {
        buffer_put_u32(&scratch->hash_input, g_gex_min);
        buffer_put_u32(&scratch->hash_input, g_gex_preferred);
        buffer_put_u32(&scratch->hash_input, g_gex_max);
    }
    buffer_put_bignum2(&scratch->hash_input, scratch->group->p);
    buffer_put_bignum2(&scratch->hash_input, scratch->group->g);
}

// Catches transport messages that have no handler of their own; it logs them and lets the
// connection continue.
void kex_unexpected_message(int type, uint32_t sequence_number, void*) {
    log_error("Hm, kex protocol error: type %d seq %u", type, sequence_number);
}

void kex_input_ext_info(int, uint32_t, void*) {
    const uint32_t count = packet_take_u32();
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = 0;
        const char* name = static_cast<const char*>(packet_take_string_view(&length));
        // The view is a stretch of the packet with its own length, so it is copied by length.
        // `length` is then reused for the value.
        const std::string key(name, length);
        const char* value = static_cast<const char*>(packet_take_string_view(&length));
        // Other extensions are read but ignored, which keeps the position right for the next pair.
        // A repeated name replaces the earlier list.
        if (key == "server-sig-algs") {
            free_text(g_server_sig_algs);
            g_server_sig_algs = xstrcopy(std::string(value, length).c_str());
            log_debug1("kex_input_ext_info: server-sig-algs=<%s>", g_server_sig_algs);
        }
    }
    packet_check_end();
}

}  // namespace

// The zeroed state matters: null `session_id` marks the first exchange, and clear flags let the
// proposal go out. The caller still has to set the method handlers, version strings and host key
// callback before the server's KEXINIT is dispatched.
KexState* kex_start(char* proposal[PROPOSAL_MAX]) {
    KexState* kex = static_cast<KexState*>(xcalloc(1, sizeof(KexState)));
    buffer_setup(&kex->my);
    buffer_setup(&kex->peer);
    build_proposal(&kex->my, proposal);
    kex->done = 0;
    kex_send_kexinit(kex);
    kex_install_handlers();
    return kex;
}

void kex_send_kexinit(KexState* kex) {
    if (kex == nullptr) {
        log_error("kex_send_kexinit: no kex, cannot rekey");
        return;
    }
    // Set from sending until kex_complete, so a rekey asked for during an exchange does not send a
    // second proposal.
    if (kex->flags & KEX_INIT_SENT) {
        log_debug1("KEX_INIT_SENT");
        return;
    }
    kex->done = 0;
    if (buffer_length(&kex->my) < COOKIE_BYTES)
        ssh_fatal("kex_send_kexinit: kex proposal too short");
    // The cookie is written straight into `my`, so the bytes sent are the ones hashed later. Each
    // exchange, rekeys included, gets a new one.
    uint8_t* cookie = static_cast<uint8_t*>(buffer_data(&kex->my));
    uint32_t value = 0;
    for (uint32_t i = 0; i < COOKIE_BYTES; i++) {
        // Each random word supplies four bytes, lowest first, so 16 bytes take four words. The
        // word 0x11223344 is written as 44 33 22 11.
        if (i % 4 == 0)
            value = random_u32();
        cookie[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    packet_begin(SSH2_MSG_KEXINIT);
    packet_add_raw(buffer_data(&kex->my), buffer_length(&kex->my));
    packet_finish();
    log_debug1("SSH2_MSG_KEXINIT sent");
    kex->flags |= KEX_INIT_SENT;
}

void kex_install_handlers() {
    // The range goes first because it covers all the transport messages; the two handlers set next
    // replace it for their own numbers.
    dispatch_set_range(1, 49, kex_unexpected_message);
    dispatch_set_handler(SSH2_MSG_KEXINIT, kex_input_kexinit);
    dispatch_set_handler(SSH2_MSG_EXT_INFO, kex_input_ext_info);
}

void kex_input_kexinit(int, uint32_t, void* context) {
    log_debug1("SSH2_MSG_KEXINIT received");
    KexState* kex = static_cast<KexState*>(context);
    if (kex == nullptr)
        ssh_fatal("kex_input_kexinit: no kex, cannot rekey");
    uint32_t length = 0;
    const void* payload = packet_rest(&length);
    // Keeps the raw payload for the hash before anything is parsed. The reads that follow only
    // check its shape, and choose_conf works from the saved copy.
    buffer_reset(&kex->peer);
    buffer_add(&kex->peer, payload, length);
    for (uint32_t i = 0; i < COOKIE_BYTES; i++)
        packet_take_byte();
    for (int i = 0; i < PROPOSAL_MAX; i++)
        xfree(packet_take_string(nullptr));
    packet_take_byte();
    packet_take_u32();
    packet_check_end();
    // When the server starts a rekey, our proposal has not gone out yet. It must be sent before
    // `my` is parsed and hashed, because sending renews the cookie.
    if ((kex->flags & KEX_INIT_SENT) == 0)
        kex_send_kexinit(kex);
    {
        // The inner scope frees both sets of lists before the method handler starts its long run
        // of packets.
        Proposal mine;
        Proposal peer;
        parse_proposal(&kex->my, &mine);
        parse_proposal(&kex->peer, &peer);
        choose_conf(kex, mine, peer);
        if (peer.first_kex_follows) {
            // The server's guess counts as right only if the first name in both lists is the same
            // on each side. If ours starts with a group exchange method and the server's with
            // another, the guess is wrong even when a later common method is chosen.
            bool match = true;
            for (int i : {PROPOSAL_KEX_ALGS, PROPOSAL_SERVER_HOST_KEY_ALGS}) {
                const size_t mine_length = std::strcspn(mine.list[i], ",");
                const size_t peer_length = std::strcspn(peer.list[i], ",");
                if (mine_length != peer_length || std::strncmp(mine.list[i], peer.list[i], mine_length) != 0) {
                    log_debug2("proposal mismatch: my %s peer %s", mine.list[i], peer.list[i]);
                    match = false;
                    break;
                }
            }
            if (match) {
                log_debug2("proposals match");
            } else if ((peer_compat_flags & COMPAT_KEEP_GUESSED_PACKET) == 0) {
                // A packet sent on a wrong guess is read and dropped; otherwise the method would
                // take it for the server's reply. Peers with the compat flag are exempt.
                const int skipped = packet_receive();
                log_debug2("skipping next packet (type %u)", static_cast<unsigned>(skipped));
            }
        }
    }
    // The handler does not return until NEWKEYS has gone both ways, or the client has ended on an
    // error.
    KexHandler handler = kex->kex[kex->kex_type];
    if (handler == nullptr)
        ssh_fatal("Unsupported key exchange %d", kex->kex_type);
    handler(kex);
}

void kex_derive_keys(KexState* kex, const uint8_t* hash, uint32_t hash_length, const BIGNUM* shared_secret) {
    uint8_t* keys[6];
    // Letters 'A' to 'F' yield, in order, the two IVs, the two cipher keys and the two MAC keys,
    // client to server first in each pair.
    for (int i = 0; i < 6; i++)
        keys[i] = derive_key(kex, static_cast<char>('A' + i), kex->we_need, hash, hash_length, shared_secret);
    log_debug2("kex_derive_keys");
    for (int mode : {MODE_OUT, MODE_IN}) {
        const int ctos = mode == MODE_OUT;
        KexNewKeys* newkeys = kex->newkeys[mode];
        if (newkeys == nullptr)
            ssh_fatal("kex_derive_keys: no keys chosen");
        // Outgoing keys take the even slots 0, 2 and 4 and incoming ones the odd slots 1, 3 and 5,
        // so all six buffers find an owner.
        newkeys->enc.iv = keys[ctos ? 0 : 1];
        newkeys->enc.key = keys[ctos ? 2 : 3];
        newkeys->mac.key = keys[ctos ? 4 : 5];
        kex_put_newkeys(mode, newkeys);
        // The set now belongs to the pending table; clearing the pointer keeps kex_free and the
        // next negotiation from freeing it again.
        kex->newkeys[mode] = nullptr;
    }
}

// Hands ownership to the caller and empties the slot, so a second call returns null until new keys
// are put there.
KexNewKeys* kex_take_newkeys(int mode) {
    KexNewKeys* keys = g_pending[mode];
    g_pending[mode] = nullptr;
    return keys;
}

void kex_put_newkeys(int mode, KexNewKeys* keys) {
    // A set that nobody took is released before the slot is reused.
    if (g_pending[mode] != nullptr)
        kex_free_newkeys(g_pending[mode]);
    g_pending[mode] = keys;
}

// Runs only after finish_method, when the new keys for both directions are already waiting in the
// pending table.
void kex_complete(KexState* kex) {
    kex_install_handlers();
    packet_begin(SSH2_MSG_NEWKEYS);
    packet_finish();
    log_debug1("SSH2_MSG_NEWKEYS sent");
    log_debug1("expecting SSH2_MSG_NEWKEYS");
    packet_receive_expect(SSH2_MSG_NEWKEYS);
    packet_check_end();
    log_debug1("SSH2_MSG_NEWKEYS received");
    kex->done = 1;
    // Only the peer's proposal is dropped. Ours stays for the next rekey, where only its cookie
    // changes.
    buffer_reset(&kex->peer);
    // From here kex_send_kexinit will start another exchange.
    kex->flags &= ~KEX_INIT_SENT;
    free_text(kex->name);
    free_text(kex->hostkey_alg);
}

void kexdh_client(KexState* kex) {
    MethodScratch scratch;
    switch (kex->kex_type) {
    case KEX_DH_GROUP1_SHA1:
        scratch.group = dh_group1();
        break;
    case KEX_DH_GROUP14_SHA1:
        scratch.group = dh_group14();
        break;
    default:
        ssh_fatal("%s: Unexpected KEX type %d", "kexdh_client", kex->kex_type);
    }
    // Sizes the private value by the key material needed, in bits: 20 bytes ask for 160.
    dh_gen_key(scratch.group, static_cast<int>(kex->we_need * 8));
    packet_begin(SSH2_MSG_KEXDH_INIT);
    packet_add_mpint(scratch.group->pub_key);
    packet_finish();
    log_debug1("sending SSH2_MSG_KEXDH_INIT");
    log_debug1("expecting SSH2_MSG_KEXDH_REPLY");
    packet_receive_expect(SSH2_MSG_KEXDH_REPLY);
    // No extra hash fields: a fixed group is already implied by the method name in both proposals.
    finish_method(kex, &scratch, "kexdh_client", nullptr);
    kex_complete(kex);
}

void kexgex_client(KexState* kex) {
    MethodScratch scratch;
    // The modulus size asked for grows out of the key strength needed, since a small group would
    // be the weakest part of a strong cipher's key.
    const uint32_t preferred = static_cast<uint32_t>(dh_group_bits_for(static_cast<int>(kex->we_need * 8)));
    g_gex_old = (peer_compat_flags & COMPAT_OLD_GROUP_EXCHANGE) != 0;
    g_gex_min = DH_GROUP_MIN_BITS;
    g_gex_preferred = preferred;
    g_gex_max = DH_GROUP_MAX_BITS;
    if (g_gex_old) {
        packet_begin(SSH2_MSG_KEX_DH_GEX_REQUEST_OLD);
        packet_add_u32(preferred);
        packet_finish();
        log_debug1("SSH2_MSG_KEX_DH_GEX_REQUEST_OLD(%u) sent", preferred);
    } else {
        packet_begin(SSH2_MSG_KEX_DH_GEX_REQUEST);
        packet_add_u32(g_gex_min);
        packet_add_u32(preferred);
        packet_add_u32(g_gex_max);
        packet_finish();
        log_debug1("SSH2_MSG_KEX_DH_GEX_REQUEST(%u<%u<%u) sent", g_gex_min, preferred, g_gex_max);
    }
    log_debug1("expecting SSH2_MSG_KEX_DH_GEX_GROUP");
    packet_receive_expect(SSH2_MSG_KEX_DH_GEX_GROUP);
    BIGNUM* p = BN_new();
    BIGNUM* g = BN_new();
    if (p == nullptr || g == nullptr)
        ssh_fatal("BN_new");
    // The group is built around p and g while they are still empty, and the reads below fill the
    // same two numbers. `scratch` therefore frees them along with the group.
    scratch.group = dh_new_group(g, p);
    packet_take_mpint(p);
    packet_take_mpint(g);
    packet_check_end();
    const int bits = BN_num_bits(p);
    // The server picks this group, so its size is checked before a key is generated in it. Both
    // limits are themselves allowed.
    if (bits < static_cast<int>(DH_GROUP_MIN_BITS) || bits > static_cast<int>(DH_GROUP_MAX_BITS))
        ssh_fatal("DH_GEX group out of range: %d !< %d !< %d", DH_GROUP_MIN_BITS, bits, DH_GROUP_MAX_BITS);
    dh_gen_key(scratch.group, static_cast<int>(kex->we_need * 8));
    packet_begin(SSH2_MSG_KEX_DH_GEX_INIT);
    packet_add_mpint(scratch.group->pub_key);
    packet_finish();
    log_debug1("SSH2_MSG_KEX_DH_GEX_INIT sent");
    log_debug1("expecting SSH2_MSG_KEX_DH_GEX_REPLY");
    packet_receive_expect(SSH2_MSG_KEX_DH_GEX_REPLY);
    finish_method(kex, &scratch, "kexgex_client", gex_hash_fields);
    kex_complete(kex);
}

// Accepts null. The version strings are released here too, so they must be heap copies owned by
// `kex`.
void kex_free(KexState* kex) {
    if (kex == nullptr)
        return;
    buffer_release(&kex->my);
    buffer_release(&kex->peer);
    for (KexNewKeys*& keys : kex->newkeys)
        if (keys != nullptr)
            kex_free_newkeys(keys);
    if (kex->session_id != nullptr) {
        OPENSSL_cleanse(kex->session_id, kex->session_id_len);
        xfree(kex->session_id);
    }
    free_text(kex->name);
    free_text(kex->hostkey_alg);
    free_text(kex->client_version_string);
    free_text(kex->server_version_string);
    xfree(kex);
    // The pending keys and the signature list are shared by the whole file, so freeing one state
    // also clears whatever is still waiting there.
    for (int mode : {MODE_IN, MODE_OUT}) {
        KexNewKeys* waiting = kex_take_newkeys(mode);
        if (waiting != nullptr)
            kex_free_newkeys(waiting);
    }
    free_text(g_server_sig_algs);
}

// Builds a set by name without a negotiation, leaving key and IV empty for kex_newkeys_fill. A
// null `mac` means none is set up. On an unknown name the half-built set is released, which works
// because it began zeroed.
KexNewKeys* kex_newkeys_new(const char* cipher, const char* mac, const char* compression) {
    KexNewKeys* keys = static_cast<KexNewKeys*>(xcalloc(1, sizeof(KexNewKeys)));
    if (set_cipher(&keys->enc, cipher) < 0 || (mac != nullptr && set_mac(&keys->mac, mac) < 0) ||
        set_comp(&keys->comp, compression) < 0) {
        kex_free_newkeys(keys);
        return nullptr;
    }
    return keys;
}

// Fills the set with repeatable bytes taken from `material`, which must not be empty because
// `length` is a divisor. The shift gives IV, key and MAC key different starting points: for 3
// bytes and shift 1 the indexes run 1, 2, 0, 1.
void kex_newkeys_fill(KexNewKeys* keys, const uint8_t* material, uint32_t length) {
    auto make = [&](uint32_t size, uint32_t shift) {
        // A size of 0 still gets one byte, so the pointer is a real allocation to free later.
        uint8_t* out = static_cast<uint8_t*>(xcalloc(1, size == 0 ? 1 : size));
        for (uint32_t i = 0; i < size; i++)
            out[i] = material[(i + shift) % length];
        return out;
    };
    keys->enc.iv = make(keys->enc.block_size, 1);
    keys->enc.key = make(keys->enc.key_len, 2);
    if (keys->mac.name != nullptr)
        keys->mac.key = make(keys->mac.key_len, 3);
}

// Copes with partly filled sets by testing each pointer. Key and IV are wiped over the lengths
// recorded in the set, so those must still be intact; the structure itself is wiped last.
void kex_free_newkeys(KexNewKeys* keys) {
    if (keys == nullptr)
        return;
    free_text(keys->enc.name);
    if (keys->enc.key != nullptr) {
        OPENSSL_cleanse(keys->enc.key, keys->enc.key_len);
        xfree(keys->enc.key);
    }
    if (keys->enc.iv != nullptr) {
        OPENSSL_cleanse(keys->enc.iv, keys->enc.block_size);
        xfree(keys->enc.iv);
    }
    mac_release(&keys->mac);
    free_text(keys->mac.name);
    if (keys->mac.key != nullptr) {
        OPENSSL_cleanse(keys->mac.key, keys->mac.key_len);
        xfree(keys->mac.key);
    }
    free_text(keys->comp.name);
    OPENSSL_cleanse(keys, sizeof *keys);
    xfree(keys);
}

// The pointer stays owned by this file and goes stale when another list arrives or kex_free runs.
const char* kex_server_sig_algs() {
    return g_server_sig_algs;
}

// Knows only real methods, so "ext-info-c" gives 0 although the default proposal lists it.
int kex_method_known(const char* name) {
    for (const NamedMethod& method : KEX_METHODS)
        if (std::strcmp(name, method.name) == 0)
            return 1;
    return 0;
}
