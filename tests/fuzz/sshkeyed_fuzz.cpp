// libFuzzer target: what an SSH server sends once the keys are in use, read by the client's own
// dispatch: the service accept, user authentication (failure lists, banners, keyboard-interactive
// prompts, password change requests, success) and then the connection protocol (global
// requests, channel open, confirmation, data, extended data, window adjust, requests, EOF,
// close) for the session channel the client has opened, inside the client's session loop: the
// session's set-up requests (terminal, shell) and their replies, the channel's output and the
// window adjusts the client sends back, and the user's typed bytes through the escape filter.
// The transport starts keyed with the "none" cipher and no MAC, so the harness frames the
// messages itself: the input is a sequence of messages, each a two-byte big-endian length and
// that many payload bytes (the message number first); a message numbered 0 is no message but
// bytes of a local stream, picked by its next byte modulo 5: 0, what the user types (the session
// channel's input, read once the channel is open), 1, what a program sends to the dynamic
// (SOCKS4/SOCKS5) forward, which has a connection of its own then, 2, the cipher, MAC and
// compression the whole transport runs under (three bytes indexing the lists below), 3, what a
// later client (a slave) writes to the master's control socket before passing its standard
// input, output and error and its size pipe, 4, the size records that slave writes on that pipe.
// With a slave, this client listens as the master (ControlMaster) on a socket in the run's
// folder and takes the slave in as the session loop starts, and the server's messages can
// confirm the channel it opened for the slave.
// Without real keys from the start, a KEXINIT among the server's messages starts a full key
// re-exchange: the harness answers as the server (Diffie-Hellman or group exchange, signed with
// an RSA host key of its own; the client's secret comes from randomness fixed for the exchange),
// sends NEWKEYS, and the messages after that KEXINIT reach the client under the keys, MAC and
// compression the two proposals agreed.
// The session asks for X11 forwarding to a display that is a listener of the harness on the
// loopback, with one fake cookie for the whole run, so an "x11" channel the server opens reaches
// the check of the X11 client's first packet (the server's data on that channel). Password and
// prompt answers read an empty standard input; no agent is asked. Every fatal end leaves
// through the client's replaceable exit, which returns here for the next input; the server
// closing the connection (the input's end) ends the session loop as it ends the real one. An
// input the client ends that way is checked for leaks: the harness frees what the client holds
// then, so a block a message left behind is reported; after an exit only the blocks still held
// from that input are set aside.
// The key re-exchange fixes the client's randomness through OpenSSL's method interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/cipher.h"
#include "openssh/compat.h"
#include "openssh/dh.h"
#include "openssh/dispatch.h"
#include "openssh/forward.h"
#include "openssh/kex.h"
#include "openssh/key.h"
#include "openssh/mac.h"
#include "openssh/log.h"
#include "openssh/mux.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/session_setup.h"
#include "openssh/ssh_messages.h"
#include "fuzz_support.h"
#include "openssh/sshconnect.h"

namespace {

struct ClientExit {
    int status;
};

// Set when the client took its exit during the input.
bool g_client_left = false;

[[noreturn]] void leave_input(int status) {
    g_client_left = true;
    throw ClientExit{status};
}

// The blocks allocated while the client runs an input. The real client ends the process on its
// exit, and what the frames it leaves held then is no leak of its own; such an input has the
// blocks it made and still holds set aside from the leak check, while an input the client ends
// between messages is judged on all it allocated.
constexpr size_t MOST_BLOCKS_NOTED = size_t{1} << 22;
const volatile void* g_blocks_made[MOST_BLOCKS_NOTED];
size_t g_blocks_made_count = 0;
bool g_noting_blocks = false;

void note_block(const volatile void* block, size_t) {
    if (g_noting_blocks && g_blocks_made_count < MOST_BLOCKS_NOTED)
        g_blocks_made[g_blocks_made_count++] = block;
}

void note_release(const volatile void*) {}

void start_noting_blocks() {
    g_client_left = false;
    g_blocks_made_count = 0;
    g_noting_blocks = true;
}

// Ends the noting; after an exit, the blocks still held are not judged (those freed since are
// passed over by the sanitizer).
void stop_noting_blocks() {
    g_noting_blocks = false;
    if (!g_client_left)
        return;
    for (size_t i = 0; i < g_blocks_made_count; i++)
        __lsan_ignore_object(const_cast<const void*>(g_blocks_made[i]));
}

// Pipes hold 64 KiB; longer streams are cut there.
constexpr size_t LONGEST_STREAM = 60000;
constexpr size_t BLOCK = 8;

// The algorithms a run under real keys uses, picked by a local stream of kind 2 (its first
// three bytes index these lists); none picked, the transport stays "none".
const char* const CIPHERS[] = {"aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-cbc", "aes256-cbc",
                               "rijndael-cbc@lysator.liu.se", "3des-cbc", "blowfish-cbc",
                               "cast128-cbc", "arcfour", "arcfour128", "arcfour256"};
const char* const MACS[] = {"hmac-sha1", "hmac-sha1-96", "hmac-md5", "hmac-md5-96", "hmac-ripemd160",
                            "hmac-ripemd160@openssh.com", "umac-64@openssh.com"};
const char* const COMPRESSIONS[] = {"none", "zlib", "zlib@openssh.com"};

struct Algorithms {
    const char* cipher = nullptr;
    const char* mac = nullptr;
    const char* compression = nullptr;
};

// The messages and local streams of one input.
struct Input {
    std::vector<std::string> messages;
    std::string typed;
    std::string socks;
    std::string slave;
    std::string slave_sizes;
    Algorithms keyed;
};

// Under real keys a message is at most this long, so that one sealed packet fits the pipe the
// harness reads it back from.
constexpr size_t LONGEST_SEALED_MESSAGE = 32000;

Input split_input(const uint8_t* data, size_t size) {
    Input input;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length == 0)
            continue;
        const char* bytes = reinterpret_cast<const char*>(data + at);
        at += length;
        if (bytes[0] != 0) {
            input.messages.emplace_back(bytes, length);
            continue;
        }
        if (length < 2)
            continue;
        const uint8_t kind = static_cast<uint8_t>(bytes[1]) % 5;
        if (kind == 2) {
            if (length >= 5 && input.keyed.cipher == nullptr) {
                input.keyed.cipher = CIPHERS[static_cast<uint8_t>(bytes[2]) % std::size(CIPHERS)];
                input.keyed.mac = MACS[static_cast<uint8_t>(bytes[3]) % std::size(MACS)];
                input.keyed.compression =
                    COMPRESSIONS[static_cast<uint8_t>(bytes[4]) % std::size(COMPRESSIONS)];
            }
            continue;
        }
        std::string* const locals[] = {&input.typed, &input.socks, nullptr, &input.slave, &input.slave_sizes};
        std::string* local = locals[kind];
        if (local->size() + length - 2 <= LONGEST_STREAM)
            local->append(bytes + 2, length - 2);
    }
    return input;
}

// Keys from fixed material; `generation` 1 are those a NEWKEYS in the stream switches to.
KexNewKeys* make_keys(const Algorithms& algorithms, int generation) {
    uint8_t material[97];
    for (size_t i = 0; i < sizeof material; i++)
        material[i] = static_cast<uint8_t>(i * 37 + 11 + generation * 101);
    KexNewKeys* keys = kex_newkeys_new(algorithms.cipher, algorithms.mac, algorithms.compression);
    if (keys == nullptr)
        __builtin_trap();
    kex_newkeys_fill(keys, material, sizeof material);
    return keys;
}

void install_keys(const Algorithms& algorithms) {
    for (int mode : {MODE_OUT, MODE_IN}) {
        kex_put_newkeys(mode, make_keys(algorithms, 0));
        set_newkeys(mode);
    }
}

// The messages as a server under these keys sends them, made by the client's own packet layer
// (both ends use the same keys): compression from the start or after the authentication's
// success, and fresh keys from a NEWKEYS message on.
std::string sealed_stream(const Input& input) {
    int wire[2];
    if (pipe2(wire, O_CLOEXEC) != 0)
        __builtin_trap();
    fcntl(wire[0], F_SETFL, O_NONBLOCK);
    std::string out;
    auto drain = [&] {
        char chunk[65536];
        for (ssize_t n; (n = read(wire[0], chunk, sizeof chunk)) > 0;)
            out.append(chunk, static_cast<size_t>(n));
    };
    packet_set_connection(open("/dev/null", O_RDONLY | O_CLOEXEC), wire[1]);
    try {
        install_keys(input.keyed);
        for (const std::string& message : input.messages) {
            const uint8_t type = static_cast<uint8_t>(message[0]);
            if (type == SSH2_MSG_NEWKEYS)
                kex_put_newkeys(MODE_OUT, make_keys(input.keyed, 1));
            packet_begin(type);
            packet_add_raw(message.data() + 1,
                           static_cast<uint32_t>(std::min(message.size(), LONGEST_SEALED_MESSAGE) - 1));
            packet_finish();
            packet_flush_wait();
            if (type == SSH2_MSG_USERAUTH_SUCCESS)
                packet_enable_delayed_compression();
            drain();
            if (out.size() > LONGEST_STREAM)
                break;
        }
    } catch (const ClientExit&) {
    }
    packet_shutdown();
    drain();
    close(wire[0]);
    if (out.size() > LONGEST_STREAM)
        out.resize(LONGEST_STREAM);
    return out;
}

// The messages as binary packets of the keyed "none" transport: length, padding length,
// payload, at least four bytes of padding up to a whole block.
std::string frame(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& message : messages) {
        const size_t length = message.size();
        size_t padding = BLOCK - (5 + length) % BLOCK;
        if (padding < 4)
            padding += BLOCK;
        const uint32_t packet_length = static_cast<uint32_t>(1 + length + padding);
        if (out.size() + 4 + packet_length > LONGEST_STREAM)
            break;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(packet_length >> shift));
        out.push_back(static_cast<char>(padding));
        out.append(message);
        out.append(padding, '\0');
    }
    return out;
}

// The key re-exchange, answered as the server would. The messages after the server's KEXINIT wait
// here until the client has chosen the algorithms.
const std::vector<std::string>* g_after_kexinit = nullptr;
// Whether the client has taken the authentication's success when the keys change (delayed
// compression starts then).
bool g_authenticated_before_kexinit = false;
SshKey* g_host_key = nullptr;

int accept_host_key(SshKey*) {
    return 0;
}

// The client's randomness during the exchange: the same bytes for every request, so that the
// server's side knows the secret the client draws.
int fixed_bytes(unsigned char* out, int length) {
    for (int i = 0; i < length; i++)
        out[i] = static_cast<unsigned char>(i * 151 + 89);
    return 1;
}

int fixed_status() {
    return 1;
}

const RAND_METHOD FIXED_RANDOMNESS = {nullptr, fixed_bytes, nullptr, nullptr, fixed_bytes, fixed_status};

struct FixedRandomness {
    const RAND_METHOD* saved = RAND_get_rand_method();
    FixedRandomness() { RAND_set_rand_method(&FIXED_RANDOMNESS); }
    ~FixedRandomness() { RAND_set_rand_method(saved); }
    FixedRandomness(const FixedRandomness&) = delete;
    FixedRandomness& operator=(const FixedRandomness&) = delete;
};

// An RSA host key of the harness's, made once.
SshKey* make_host_key() {
    EVP_PKEY* made = EVP_RSA_gen(1024);
    if (made == nullptr)
        __builtin_trap();
    SshKey* key = key_new_private(KEY_RSA);
    SshRsaNumbers* numbers = key->rsa;
    const std::pair<const char*, BIGNUM*> parts[] = {
        {"n", numbers->n},          {"e", numbers->e},          {"d", numbers->d},
        {"rsa-factor1", numbers->p}, {"rsa-factor2", numbers->q}, {"rsa-exponent1", numbers->dmp1},
        {"rsa-exponent2", numbers->dmq1}, {"rsa-coefficient1", numbers->iqmp}};
    for (const auto& [name, into] : parts) {
        BIGNUM* value = nullptr;
        if (EVP_PKEY_get_bn_param(made, name, &value) != 1 || BN_copy(into, value) == nullptr)
            __builtin_trap();
        BN_free(value);
    }
    EVP_PKEY_free(made);
    return key;
}

std::string buffer_text(SshBuffer* buffer) {
    std::string text(static_cast<const char*>(buffer_data(buffer)), buffer_length(buffer));
    buffer_reset(buffer);
    return text;
}

// The server's messages under `keys` (server to client) from sequence number `sequence` on:
// compressed when the keys say so, padded, MAC'd and encrypted as the client's packet layer
// expects them.
std::string seal(const std::vector<std::string>& messages, KexNewKeys* keys, uint32_t sequence) {
    std::string out;
    CipherState cipher{};
    cipher_init(&cipher, keys->enc.cipher, keys->enc.key, keys->enc.key_len, keys->enc.iv, keys->enc.block_size,
                CIPHER_ENCRYPT);
    const bool mac_on = keys->mac.name != nullptr && mac_init(&keys->mac) == 0;
    z_stream zlib{};
    bool compressing = false;
    auto start_compression = [&] {
        if (!compressing && deflateInit(&zlib, 6) == Z_OK)
            compressing = true;
    };
    if (keys->comp.type == COMP_ZLIB || (keys->comp.type == COMP_DELAYED && g_authenticated_before_kexinit))
        start_compression();
    const uint32_t block = std::max<uint32_t>(BLOCK, keys->enc.block_size);
    for (const std::string& message : messages) {
        std::string payload = message.substr(0, LONGEST_SEALED_MESSAGE);
        if (compressing) {
            std::string packed(payload.size() + payload.size() / 8 + 64, '\0');
            zlib.next_in = reinterpret_cast<Bytef*>(payload.data());
            zlib.avail_in = static_cast<uInt>(payload.size());
            zlib.next_out = reinterpret_cast<Bytef*>(packed.data());
            zlib.avail_out = static_cast<uInt>(packed.size());
            if (deflate(&zlib, Z_PARTIAL_FLUSH) != Z_OK)
                break;
            packed.resize(packed.size() - zlib.avail_out);
            payload = packed;
        }
        size_t padding = block - (5 + payload.size()) % block;
        if (padding < 4)
            padding += block;
        std::string packet;
        const uint32_t packet_length = static_cast<uint32_t>(1 + payload.size() + padding);
        for (int shift = 24; shift >= 0; shift -= 8)
            packet.push_back(static_cast<char>(packet_length >> shift));
        packet.push_back(static_cast<char>(padding));
        packet += payload;
        packet.append(padding, '\0');
        std::string sealed(packet.size(), '\0');
        cipher_encrypt(&cipher, reinterpret_cast<uint8_t*>(sealed.data()),
                       reinterpret_cast<const uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size()));
        if (mac_on)
            sealed.append(reinterpret_cast<const char*>(mac_compute(&keys->mac, sequence,
                                                                    reinterpret_cast<const uint8_t*>(packet.data()),
                                                                    static_cast<uint32_t>(packet.size()))),
                          keys->mac.mac_len);
        sequence++;
        out += sealed;
        if (static_cast<uint8_t>(message[0]) == SSH2_MSG_USERAUTH_SUCCESS && keys->comp.type == COMP_DELAYED)
            start_compression();
        if (out.size() > LONGEST_STREAM)
            break;
    }
    if (compressing)
        deflateEnd(&zlib);
    cipher_cleanup(&cipher);
    return out;
}

// The server-to-client keys the exchange with hash `hash` and secret `shared` gives, derived by
// the client's own code on a copy of its choices (the keys waiting for the client stay as they
// are).
KexNewKeys* derive_server_keys(const KexState* kex, const uint8_t* hash, uint32_t hash_length, const BIGNUM* shared) {
    KexState copy{};
    copy.we_need = kex->we_need;
    copy.evp_md = kex->evp_md;
    copy.session_id = kex->session_id;
    copy.session_id_len = kex->session_id_len;
    for (int mode : {MODE_IN, MODE_OUT}) {
        const KexNewKeys* chosen = kex->newkeys[mode];
        copy.newkeys[mode] = kex_newkeys_new(chosen->enc.name, chosen->mac.name, chosen->comp.name);
        if (copy.newkeys[mode] == nullptr)
            __builtin_trap();
    }
    KexNewKeys* waiting[2] = {kex_take_newkeys(MODE_IN), kex_take_newkeys(MODE_OUT)};
    kex_derive_keys(&copy, hash, hash_length, shared);
    KexNewKeys* server_keys = kex_take_newkeys(MODE_IN);
    kex_free_newkeys(kex_take_newkeys(MODE_OUT));
    for (int mode : {MODE_IN, MODE_OUT})
        if (waiting[mode] != nullptr)
            kex_put_newkeys(mode, waiting[mode]);
    return server_keys;
}

// Installed as the client's handler of every key exchange method: once the client has read the
// server's KEXINIT and chosen, the server's answer (the group, the reply with its host key,
// public value and signature, NEWKEYS) and the messages that follow under the new keys are put
// before the client's input, and the client's own method runs the exchange.
void rekey_as_server(KexState* kex) {
    const bool group_exchange = kex->kex_type == KEX_DH_GEX_SHA1 || kex->kex_type == KEX_DH_GEX_SHA256;
    const KexHandler client_method = group_exchange ? kexgex_client : kexdh_client;
    const std::vector<std::string>* after = g_after_kexinit;
    g_after_kexinit = nullptr;
    if (after == nullptr || kex->hostkey_type != KEY_RSA) {
        client_method(kex);
        return;
    }
    DhGroup* client = kex->kex_type == KEX_DH_GROUP1_SHA1 ? dh_group1() : dh_group14();
    {
        FixedRandomness fixed;
        dh_gen_key(client, static_cast<int>(kex->we_need * 8));
    }
    DhGroup* server = dh_new_group(BN_dup(client->g), BN_dup(client->p));
    server->priv_key = BN_new();
    server->pub_key = BN_new();
    BN_CTX* context = BN_CTX_new();
    const uint8_t secret[] = {0x5e, 0x12, 0x9a, 0x33, 0xc1, 0x7f, 0x48, 0x06, 0xd2, 0x6b, 0x91, 0x2c,
                              0xe4, 0x58, 0x0f, 0xb7, 0x23, 0x9d, 0x61, 0xaa, 0x14, 0x3e, 0xc9, 0x75};
    BN_bin2bn(secret, sizeof secret, server->priv_key);
    BN_mod_exp(server->pub_key, server->g, server->priv_key, server->p, context);
    BN_CTX_free(context);
    BIGNUM* shared = dh_compute_shared(server, client->pub_key);

    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    key_to_blob(g_host_key, &blob, &blob_length);
    SshBuffer work;
    buffer_setup(&work);
    buffer_put_cstring(&work, kex->client_version_string);
    buffer_put_cstring(&work, kex->server_version_string);
    for (SshBuffer* proposal : {&kex->my, &kex->peer}) {
        buffer_put_u32(&work, buffer_length(proposal) + 1);
        buffer_put_byte(&work, SSH2_MSG_KEXINIT);
        buffer_add(&work, buffer_data(proposal), buffer_length(proposal));
    }
    buffer_put_data(&work, blob, blob_length);
    if (group_exchange) {
        buffer_put_u32(&work, DH_GROUP_MIN_BITS);
        buffer_put_u32(&work, static_cast<uint32_t>(dh_group_bits_for(static_cast<int>(kex->we_need * 8))));
        buffer_put_u32(&work, DH_GROUP_MAX_BITS);
        buffer_put_bignum2(&work, server->p);
        buffer_put_bignum2(&work, server->g);
    }
    for (const BIGNUM* value : {static_cast<const BIGNUM*>(client->pub_key), static_cast<const BIGNUM*>(server->pub_key), static_cast<const BIGNUM*>(shared)})
        buffer_put_bignum2(&work, value);
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned int hash_length = 0;
    EVP_Digest(buffer_data(&work), buffer_length(&work), hash, &hash_length, kex->evp_md, nullptr);
    buffer_reset(&work);
    uint8_t* signature = nullptr;
    uint32_t signature_length = 0;
    key_sign(g_host_key, &signature, &signature_length, hash, hash_length, kex->hostkey_alg);

    std::vector<std::string> answer;
    if (group_exchange) {
        buffer_put_byte(&work, SSH2_MSG_KEX_DH_GEX_GROUP);
        buffer_put_bignum2(&work, server->p);
        buffer_put_bignum2(&work, server->g);
        answer.push_back(buffer_text(&work));
    }
    buffer_put_byte(&work, group_exchange ? SSH2_MSG_KEX_DH_GEX_REPLY : SSH2_MSG_KEXDH_REPLY);
    buffer_put_data(&work, blob, blob_length);
    buffer_put_bignum2(&work, server->pub_key);
    buffer_put_data(&work, signature, signature_length);
    answer.push_back(buffer_text(&work));
    answer.emplace_back(1, static_cast<char>(SSH2_MSG_NEWKEYS));
    buffer_release(&work);

    uint32_t sequence = 0;
    packet_direction_counters(MODE_IN, &sequence, nullptr, nullptr, nullptr);
    KexNewKeys* server_keys = derive_server_keys(kex, hash, hash_length, shared);
    const std::string input =
        frame(answer) + seal(*after, server_keys, sequence + static_cast<uint32_t>(answer.size()));
    kex_free_newkeys(server_keys);
    xfree_if_set(signature);
    xfree_if_set(blob);
    BN_clear_free(shared);
    dh_free(server);
    dh_free(client);
    packet_feed_input(input.data(), static_cast<uint32_t>(input.size()));
    FixedRandomness fixed;
    client_method(kex);
}

// A pipe holding `bytes`, its writing end closed: the reader gets them, then the end.
int filled_pipe(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0)
        __builtin_trap();
    if (!bytes.empty() &&
        write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        __builtin_trap();
    close(ends[1]);
    return ends[0];
}

// A slave of the master: listens on the control socket, connects to it and writes the slave's
// bytes, then passes its standard input (at its end), output, error and its size pipe, and ends
// its writing (a master that waits for more reads the end at once); the master takes the slave
// in, as its session loop does with one that waits (here before the server's messages, which
// the loop reads on its first turn). Returns the slave's end of the connection, or -1 without a
// slave.
int connect_slave(const Input& input) {
    if (input.slave.empty())
        return -1;
    ClientOptions& options = client_options();
    xfree_if_set(options.control_path);
    static const std::string path = fuzz_run_folder() + "/m";
    options.control_path = xstrcopy(path.c_str());
    options.control_master = 1;
    muxserver_listen();
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (mux_control_socket() == -1 || connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(sock, input.slave.data(), input.slave.size(), 0) != static_cast<ssize_t>(input.slave.size()))
        __builtin_trap();
    const int passed[] = {filled_pipe(""), open("/dev/null", O_WRONLY | O_CLOEXEC),
                          open("/dev/null", O_WRONLY | O_CLOEXEC), filled_pipe(input.slave_sizes)};
    for (int fd : passed) {
        if (mm_send_fd(sock, fd) != 0)
            __builtin_trap();
        close(fd);
    }
    shutdown(sock, SHUT_WR);
    muxserver_accept_control();
    return sock;
}

// The X11 display: a listener on the loopback at a display number whose port is free.
int g_display_listener = -1;
std::string g_display;

void listen_as_display() {
    for (int number = 40; number < 64 && g_display_listener < 0; number++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 64) == 0) {
            g_display_listener = fd;
            g_display = "127.0.0.1:" + std::to_string(number);
        } else {
            close(fd);
        }
    }
    if (g_display_listener < 0)
        __builtin_trap();
    setenv("DISPLAY", g_display.c_str(), 1);
}

// The connections the client made to the display during one input.
void close_display_connections() {
    for (int fd; (fd = accept(g_display_listener, nullptr, nullptr)) >= 0;)
        close(fd);
}

// The session's requests once the server confirms its channel: X11 forwarding, a terminal and
// a shell, the last two with a reply asked for.
void session_open_confirmed(int id, void*) {
    x11_request_forwarding_with_spoofing(id, g_display.c_str(), "MIT-MAGIC-COOKIE-1",
                                         "00112233445566778899aabbccddeeff");
    forward_allow_server_opens(1, 0);
    static char language[] = "LANG=C";
    char* environment[] = {language, nullptr};
    SshBuffer command;
    buffer_setup(&command);
    client_session2_setup(id, 1, 0, "xterm", nullptr, -1, &command, environment);
    buffer_release(&command);
}

// The session loop writes what it leaves for the screen to standard error, and takes the
// signals that end a process; both are the harness's again after it. Sanitizer reports go to
// the first standard error throughout.
int g_report_fd = -1;
int g_quiet_fd = -1;
constexpr int LOOP_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGWINCH};

int session_loop_quietly(int channel_id) {
    struct sigaction saved[std::size(LOOP_SIGNALS)];
    for (size_t i = 0; i < std::size(LOOP_SIGNALS); i++)
        sigaction(LOOP_SIGNALS[i], nullptr, &saved[i]);
    dup2(g_quiet_fd, STDERR_FILENO);
    int status = -1;
    try {
        status = ssh_session_loop(0, '~', channel_id);
    } catch (const ClientExit&) {
    }
    dup2(g_report_fd, STDERR_FILENO);
    for (size_t i = 0; i < std::size(LOOP_SIGNALS); i++)
        sigaction(LOOP_SIGNALS[i], &saved[i], nullptr);
    return status;
}

// A few turns of the channel layer before the session loop, so the dynamic forward reads and
// answers the program's request while the server's messages still wait (the loop ends at the
// connection's end, which it sees on its first turn).
void serve_channels(int turns) {
    fd_set* readset = nullptr;
    fd_set* writeset = nullptr;
    unsigned allocated = 0;
    for (int turn = 0; turn < turns; turn++) {
        int max_fd = 0;
        channel_prepare_select(&readset, &writeset, &max_fd, &allocated, 0);
        timeval now{};
        if (select(max_fd + 1, readset, writeset, nullptr, &now) < 0)
            break;
        channel_service_ready(readset, writeset);
    }
    xfree_if_set(readset);
    xfree_if_set(writeset);
}

void prepare_options() {
    ClientOptions& options = client_options();
    options.kbd_interactive_authentication = 1;
    options.password_authentication = 1;
    options.pubkey_authentication = 1;
    options.number_of_password_prompts = 3;
    options.batch_mode = 0;
    options.num_identity_files = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_setup("ssh", LOG_LEVEL_QUIET, LOG_FACILITY_USER, 1);
    ssh_set_exit_handler(leave_input);
    __sanitizer_install_malloc_and_free_hooks(note_block, note_release);
    // Prompts go to standard output and read their answers from standard input.
    const int null_in = open("/dev/null", O_RDONLY);
    const int null_out = open("/dev/null", O_WRONLY);
    dup2(null_in, 0);
    dup2(null_out, 1);
    close(null_in);
    close(null_out);
    listen_as_display();
    g_report_fd = dup(STDERR_FILENO);
    g_quiet_fd = open("/dev/null", O_WRONLY);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_report_fd)));
    unsetenv("SSH_AUTH_SOCK");
    clear_client_options(&client_options());
    // The environment a slave passes is sent where these names allow it.
    ClientOptions& options = client_options();
    options.send_env[options.num_send_env++] = xstrcopy("LANG");
    options.send_env[options.num_send_env++] = xstrcopy("LC_*");
    client_loop_configure("host.example", 0);
    g_host_key = make_host_key();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input input = split_input(data, size);
    // Sealing runs the packet layer, whose fatal ends stay quiet as the client's do.
    __lsan_disable();
    // Without real keys, the messages after a KEXINIT wait for the key re-exchange it starts.
    const bool plain = input.keyed.cipher == nullptr;
    std::vector<std::string> before_kexinit = input.messages;
    std::vector<std::string> after_kexinit;
    const auto kexinit = std::find_if(input.messages.begin(), input.messages.end(), [](const std::string& m) {
        return static_cast<uint8_t>(m[0]) == SSH2_MSG_KEXINIT;
    });
    if (plain && kexinit != input.messages.end()) {
        before_kexinit.assign(input.messages.begin(), kexinit + 1);
        after_kexinit.assign(kexinit + 1, input.messages.end());
        g_after_kexinit = &after_kexinit;
    }
    g_authenticated_before_kexinit =
        std::any_of(before_kexinit.begin(), before_kexinit.end(),
                    [](const std::string& m) { return static_cast<uint8_t>(m[0]) == SSH2_MSG_USERAUTH_SUCCESS; });
    const std::string stream = plain ? frame(before_kexinit) : sealed_stream(input);
    __lsan_enable();
    const std::string& typed = input.typed;
    const std::string& socks = input.socks;
    // The program's end of the dynamic forward's connection holds its bytes and stays open (a
    // program waits for the SOCKS reply), until the input is done.
    int program[2] = {-1, -1};
    if (!socks.empty()) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, program) != 0)
            __builtin_trap();
        if (send(program[1], socks.data(), socks.size(), 0) != static_cast<ssize_t>(socks.size()))
            __builtin_trap();
    }
    const int server = filled_pipe(stream);
    const int sink = open("/dev/null", O_WRONLY);
    const int channel_in = filled_pipe(typed);
    const int channel_out = open("/dev/null", O_WRONLY);
    const int channel_err = open("/dev/null", O_WRONLY);
    start_noting_blocks();
    peer_compat_flags = 0;
    dispatch_fill(dispatch_protocol_error);
    packet_set_connection(server, sink);
    if (input.keyed.cipher != nullptr) {
        install_keys(input.keyed);
        kex_put_newkeys(MODE_IN, make_keys(input.keyed, 1));
    }
    prepare_options();
    char* proposal[PROPOSAL_MAX];
    for (int i = 0; i < PROPOSAL_MAX; i++)
        proposal[i] = const_cast<char*>(KEX_DEFAULT_PROPOSAL[i]);
    KexState* kex = nullptr;
    bool channel_made = false;
    int slave = -1;
    try {
        kex = kex_start(proposal);
        // As after a first exchange: done, ready to send a fresh KEXINIT when the server re-keys.
        kex->done = 1;
        kex->flags &= ~KEX_INIT_SENT;
        kex->client_version_string = xstrcopy("SSH-2.0-OpenSSH_5.1");
        kex->server_version_string = xstrcopy("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u10");
        kex->verify_host_key = accept_host_key;
        if (plain)
            for (KexHandler& method : kex->kex)
                method = rekey_as_server;
        kex->session_id_len = 20;
        kex->session_id = static_cast<uint8_t*>(xmalloc(kex->session_id_len));
        for (uint32_t i = 0; i < kex->session_id_len; i++)
            kex->session_id[i] = static_cast<uint8_t>(i * 13);
        set_ssh_kex(kex);
        ssh_userauth2("user", "user", "host.example", nullptr);
        SshChannel* channel = channel_new("session", SSH_CHANNEL_OPENING, channel_in, channel_out,
                                          channel_err, 64 * 32768, 32768, CHAN_EXTENDED_WRITE,
                                          "client-session", 1);
        channel_made = true;
        channel_send_open(channel->local_id);
        channel_register_open_comfirm(channel->local_id, session_open_confirmed, nullptr, nullptr);
        if (program[0] != -1) {
            SshChannel* dynamic = channel_new("dynamic-tcpip", SSH_CHANNEL_DYNAMIC, program[0],
                                              program[0], -1, 64 * 32768, 32768, 0, "direct-tcpip", 1);
            dynamic->listen_port = 1080;
            program[0] = -1;
            serve_channels(4);
        }
        slave = connect_slave(input);
        session_loop_quietly(channel->local_id);
    } catch (const ClientExit&) {
    }
    channel_release_all();
    g_after_kexinit = nullptr;
    set_ssh_kex(nullptr);
    kex_free(kex);
    packet_shutdown();
    ClientOptions& options = client_options();
    std::free(options.preferred_authentications);
    options.preferred_authentications = nullptr;
    forward_allow_server_opens(0, 0);
    x11_forget_spoofing();
    muxserver_cleanup();
    xfree_if_set(options.control_path);
    options.control_path = nullptr;
    options.control_master = 0;
    stop_noting_blocks();
    close_display_connections();
    for (int fd : {program[0], program[1], slave})
        if (fd != -1)
            close(fd);
    // The packet layer closed its two descriptors, and the channels their own.
    if (!channel_made) {
        close(channel_in);
        close(channel_out);
        close(channel_err);
    }
    return 0;
}
