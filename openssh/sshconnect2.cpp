// SSH-2 user authentication: the service request, then "none" and the methods the server lets
// continue, in the client's order of preference, until the server accepts the user.
#include <netdb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "openssh/authfd.h"
#include "openssh/authfile.h"
#include "openssh/buffer.h"
#include "openssh/compat.h"
#include "openssh/dispatch.h"
#include "openssh/kex.h"
#include "openssh/key.h"
#include "openssh/log.h"
#include "openssh/match.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/readpass.h"
#include "openssh/ssh_messages.h"
#include "openssh/sshconnect.h"

namespace {

// The number 60 carries three meanings, depending on which method asked: key accepted, password
// change wanted, or questions to answer. The handler installed for 60 must therefore always belong
// to the method now running; clear_method_handlers and the dispatch_set_handler calls in the
// methods see to that.
constexpr int SSH2_MSG_USERAUTH_BANNER = 53;
constexpr int SSH2_MSG_USERAUTH_PK_OK = 60;
constexpr int SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ = 60;
constexpr int SSH2_MSG_USERAUTH_INFO_REQUEST = 60;
constexpr int SSH2_MSG_USERAUTH_INFO_RESPONSE = 61;
constexpr int SSH2_MSG_USERAUTH_PER_METHOD_FIRST = 60;
constexpr int SSH2_MSG_USERAUTH_PER_METHOD_LAST = 79;

// Peer deviations that change the requests.
constexpr uint32_t COMPAT_PUBKEY_SERVICE = 0x2;
constexpr uint32_t COMPAT_OLD_SESSION_ID = 0x10;
constexpr uint32_t COMPAT_OLD_PUBKEY_AUTH = 0x20;
constexpr uint32_t COMPAT_PK_OK_BLOB = 0x200;
constexpr uint32_t COMPAT_HOSTBASED_SERVICE = 0x10000;

constexpr uint32_t SECRET_PADDING = 64;
// Counted in bytes of the server's text before encoding. visible_text may make four characters of
// each, so up to 262144 characters can still reach the screen.
constexpr size_t BANNER_LIMIT = 65536;
constexpr const char* SSH_KEYSIGN_PATH = "/usr/lib/openssh/ssh-keysign";
constexpr int KEYSIGN_VERSION = 2;

// One key to try. The deque in AuthContext owns key, which is null for an identity file whose
// public half is not known; userauth_pubkey then loads the private key for the length of one
// attempt.
struct IdentityEntry {
    SshKey* key;
    char* name;
    // Null when the signature is made here. When set, sign_entry asks the agent first, even for a
    // key that came from an identity file.
    AgentConnection* agent;
    // True only while key holds a private key that userauth_pubkey has loaded, so that sign_entry
    // uses it and does not load the file a second time.
    bool is_private;
    // Set as soon as the entry is taken up, whether or not a request went out. It is never
    // cleared, so each entry gets one turn per authentication.
    bool tried;
    bool owns_name;  // the agent's comment; an identity file's name stays the options'
};

struct AuthMethod;

// State of one authentication, kept on the stack of ssh_userauth2 and reached by the packet
// handlers through g_context.
struct AuthContext {
    const char* server_user;
    const char* local_user;
    const char* host;
    const char* service;
    const AuthMethod* method;
    // The flag the second dispatch_loop waits on; only input_userauth_success sets it.
    int success;
    // Own copy of the last method list the server sent. Stays null until the first failure message
    // arrives.
    char* authlist;
    std::deque<IdentityEntry> keys;
    AgentConnection* agent;
    // The caller's array. userauth_hostbased takes keys out of it and leaves null in their place,
    // so the caller keeps only those not used.
    SshKey** host_keys;
    int info_request_seen;
    // The list the present preference walk was started for. A different list from the server
    // starts the walk again from the front.
    char* last_list;
    const char* remaining;  // the rest of the preference walk, inside the preference list
};

// A method's function returns 1 when it sent a request and a reply is to be awaited, and 0 when it
// has nothing more to send, upon which choose_next_method switches the method off.
struct AuthMethod {
    const char* name;
    int (*userauth)(AuthContext*);
    // Points at the option that turns the method on; the option must be exactly 1. A null pointer
    // means the method is never picked by the walk, as with "none".
    int* enabled;
    // Points at the batch-mode option for methods that need a person to answer; a value of 1 there
    // turns the method off.
    int* batch_flag;
};

// The handlers ignore the context argument the dispatcher hands them and use this pointer. It is
// set only while ssh_userauth2 runs its authentication, and a handler called without it ends the
// client.
AuthContext* g_context = nullptr;
int g_password_attempts = 0;
int g_kbdint_attempts = 0;
// Indexed by position in g_methods, so the array must have at least METHOD_COUNT entries.
int g_method_disabled[8];

int userauth_none(AuthContext* context);
int userauth_pubkey(AuthContext* context);
int userauth_kbdint(AuthContext* context);
int userauth_password(AuthContext* context);
int userauth_hostbased(AuthContext* context);

// The order carries meaning. bind_method_switches addresses entries 0 to 3 by number, the default
// preference list is built in this order, and "none" must stay last because ssh_userauth2 finds it
// at METHOD_COUNT - 1 and leaves that entry out of the list.
AuthMethod g_methods[] = {
    {"hostbased", userauth_hostbased, nullptr, nullptr},
    {"publickey", userauth_pubkey, nullptr, nullptr},
    {"keyboard-interactive", userauth_kbdint, nullptr, nullptr},
    {"password", userauth_password, nullptr, nullptr},
    {"none", userauth_none, nullptr, nullptr},
};
constexpr size_t METHOD_COUNT = sizeof g_methods / sizeof g_methods[0];

// The switches point into the live options, so an option changed later takes effect at the next
// method_enabled call. Must run before the first such call; until then every entry has a null
// switch and counts as off.
void bind_method_switches() {
    ClientOptions& options = client_options();
    g_methods[0].enabled = &options.hostbased_authentication;
    g_methods[1].enabled = &options.pubkey_authentication;
    g_methods[2].enabled = &options.kbd_interactive_authentication;
    g_methods[2].batch_flag = &options.batch_mode;
    g_methods[3].enabled = &options.password_authentication;
    g_methods[3].batch_flag = &options.batch_mode;
}

// Valid only for pointers into g_methods, since the index is the distance from its first element.
size_t method_index(const AuthMethod* method) {
    return static_cast<size_t>(method - g_methods);
}

// Three things can rule a method out: it was given up earlier in this authentication, its option
// is not 1, or it needs a person and batch mode is on.
bool method_enabled(const AuthMethod* method) {
    if (g_method_disabled[method_index(method)])
        return false;
    if (method->enabled == nullptr || *method->enabled != 1)
        return false;
    if (method->batch_flag != nullptr && *method->batch_flag == 1)
        return false;
    return true;
}

const AuthMethod* method_by_name(const char* name) {
    for (const AuthMethod& method : g_methods)
        if (std::strcmp(name, method.name) == 0)
            return &method;
    return nullptr;
}

// Server text on the screen (banners and prompts, which do not pass through the log): control
// characters shown encoded, as the log does, so a server cannot steer the terminal or make it
// answer into the client's input.
char* visible_text(const char* text) {
    const size_t length = std::strlen(text);
    // Room for the worst case, where each byte becomes a backslash and three octal digits, plus
    // the terminator: 10 bytes of text need 41. The caller frees the result.
    const size_t size = length * 4 + 1;
    char* out = static_cast<char*>(xmalloc(size));
    visual_encode(out, size, text, VIS_SAFE | VIS_OCTAL);
    return out;
}

// Accepts null, so the result of a prompt can be passed on without a check. The length comes from
// strlen, so the secret must be a terminated string.
void wipe_and_free(char* secret) {
    if (secret == nullptr)
        return;
    std::memset(secret, 0, std::strlen(secret));
    xfree(secret);
}

// Writes the fields that every authentication request starts with and leaves the packet open. The
// caller adds the method's own fields in protocol order and then calls packet_finish.
void begin_request(const AuthContext* context, const char* method) {
    packet_begin(SSH2_MSG_USERAUTH_REQUEST);
    packet_add_cstring(context->server_user);
    packet_add_cstring(context->service);
    packet_add_cstring(method);
}

// Stands in for every message type that no step expects, so an unexpected reply ends the client
// and is not skipped.
void input_userauth_error(int type, uint32_t, void*) {
    ssh_fatal("input_userauth_error: bad message during authentication: type %d", type);
}

// Run before each method starts, so a handler left by the previous one cannot take a reply meant
// for the next. The method then installs the handler it needs.
void clear_method_handlers() {
    dispatch_set_range(SSH2_MSG_USERAUTH_PER_METHOD_FIRST, SSH2_MSG_USERAUTH_PER_METHOD_LAST, input_userauth_error);
}

bool listed(const char* name, const char* list) {
    return wildcard_match_list(name, list, static_cast<unsigned>(std::strlen(list)), 0) == 1;
}

// The signing algorithm for a key: RSA keys sign with SHA-2 when the server says it takes it.
// Only algorithms the user's PubkeyAcceptedAlgorithms allows are used; null when it allows none
// for this key, which is then not offered.
const char* signature_algorithm(const SshKey* key) {
    const char* allowed = client_options().pubkey_accepted_algorithms;
    if (key->type != KEY_RSA) {
        const char* name = key_wire_name(key);
        return allowed == nullptr || listed(name, allowed) ? name : nullptr;
    }
    const char* accepted = kex_server_sig_algs();
    // SHA-512 is tried before SHA-256. With a server list of "rsa-sha2-256,ssh-rsa" and no user
    // restriction, the first name is not listed and "rsa-sha2-256" is returned.
    if (accepted != nullptr) {
        for (const char* name : {"rsa-sha2-512", "rsa-sha2-256"})
            if (listed(name, accepted) && (allowed == nullptr || listed(name, allowed)))
                return name;
    }
    // Reached when the server sent no list, or when no SHA-2 name passes both lists. The old name
    // is then used if the user's list permits it, without looking at the server's list.
    return allowed == nullptr || listed("ssh-rsa", allowed) ? "ssh-rsa" : nullptr;
}

// The SHA-2 names denote a way of signing, not a kind of key. Both must map to KEY_RSA, or the
// type comparison in input_userauth_pk_ok would reject an RSA key the server has just accepted.
int key_type_of_algorithm(const char* name) {
    if (std::strcmp(name, "rsa-sha2-256") == 0 || std::strcmp(name, "rsa-sha2-512") == 0)
        return KEY_RSA;
    return key_type_from_name(name);
}

// Declared early because the failure and key-accepted handlers call it, while it in turn reaches
// the method functions that install such handlers.
void choose_next_method(AuthContext* context, const char* list);

void input_userauth_success(int, uint32_t, void*) {
    AuthContext* context = g_context;
    if (context == nullptr)
        ssh_fatal("input_userauth_success: no authentication context");
    packet_check_end();
    context->success = 1;
}

// Every refused request ends up here, the opening "none" included. The method list in the message
// drives the next choice, and the next request is sent from within this handler, before the
// dispatch loop reads on.
void input_userauth_failure(int, uint32_t, void*) {
    AuthContext* context = g_context;
    if (context == nullptr)
        ssh_fatal("input_userauth_failure: no authentication context");
    char* list = packet_take_string(nullptr);
    const int partial = packet_take_byte();
    packet_check_end();
    // Partial success is only reported. What follows depends on the list alone: a changed list
    // restarts the walk, an unchanged one lets the current method go on.
    if (partial != 0)
        log_info("Authenticated with partial success.");
    log_debug1("Authentications that can continue: %s", list);
    choose_next_method(context, list);
    // Can be freed here because choose_next_method keeps its own copy.
    xfree(list);
}

void input_userauth_banner(int, uint32_t, void*) {
    char* message = packet_take_string(nullptr);
    // Not shown anywhere, but it belongs to the message and is read along with it.
    char* language = packet_take_string(nullptr);
    if (log_current_level() >= LOG_LEVEL_INFO) {
        // Cut before encoding, which keeps the allocation in visible_text bounded and cannot split
        // an escape sequence.
        if (std::strlen(message) > BANNER_LIMIT)
            message[BANNER_LIMIT] = '\0';
        char* shown = visible_text(message);
        const size_t length = std::strlen(shown);
        if (write_screen_text(STDERR_FILENO, shown, length) != length)
            log_debug1("banner: write failed");
        xfree(shown);
    }
    xfree(message);
    xfree(language);
}

// Asks for access with no proof. A server that refuses answers with its list of methods, which is
// what starts the real walk.
int userauth_none(AuthContext* context) {
    begin_request(context, "none");
    packet_finish();
    return 1;
}

// The session id opens the data to be signed and ties the signature to this connection. It is
// normally written with a length in front; peers with the old-session-id flag expect the bare
// bytes, and a wrong form makes the signature fail to verify.
void put_session_id(SshBuffer* buffer) {
    const KexState* kex = ssh_kex();
    if (packet_peer_flags() & COMPAT_OLD_SESSION_ID)
        buffer_add(buffer, kex->session_id, kex->session_id_len);
    else
        buffer_put_data(buffer, kex->session_id, kex->session_id_len);
}

// An RSA key under the minimum size is not offered: says so, naming it and its size.
bool refuse_small_key(const SshKey* key, const char* name) {
    // Zero means the size is acceptable; otherwise the result is the key's actual size, which goes
    // into the message.
    const int bits = key_too_small(key);
    if (bits == 0)
        return false;
    log_error("Key %s is too small: RSA %d bits (at least %d are required); skipped.", name != nullptr ? name : "",
              bits, SSH_RSA_MINIMUM_MODULUS_SIZE);
    return true;
}

// Returns a private key the caller must free, or null. An empty passphrase is tried first, so an
// unencrypted file loads without a question.
SshKey* load_private_identity(const char* file_name) {
    struct stat st;
    if (stat(file_name, &st) < 0) {
        log_debug3("no such identity: %s", file_name);
        return nullptr;
    }
    int permissions_ok = 1;
    SshKey* key = load_private_key_file(KEY_UNSPEC, file_name, "", nullptr, &permissions_ok);
    // A file rejected for its permissions is given up at once, since no passphrase would change
    // that.
    if (key != nullptr || permissions_ok == 0)
        return key;
    const ClientOptions& options = client_options();
    // With nobody to ask, or no prompts allowed, an encrypted key is passed over.
    if (options.batch_mode == 1 || options.number_of_password_prompts <= 0)
        return nullptr;
    char prompt[300];
    std::snprintf(prompt, sizeof prompt, "Enter passphrase for key '%.100s': ", file_name);
    // The password prompt limit also bounds passphrases, per file: with a limit of 3, three wrong
    // answers give the file up. An empty answer skips the key straight away.
    for (int i = 0; i < options.number_of_password_prompts; i++) {
        char* passphrase = prompt_passphrase(prompt, 0);
        if (passphrase == nullptr || *passphrase == '\0') {
            log_debug2("no passphrase given, try next key");
            wipe_and_free(passphrase);
            return nullptr;
        }
        key = load_private_key_file(KEY_UNSPEC, file_name, passphrase, nullptr, nullptr);
        wipe_and_free(passphrase);
        if (key != nullptr)
            return key;
        log_debug2("bad passphrase given, try again...");
    }
    return nullptr;
}

// Signs with the entry's key (its own private key, the agent's, or the file's loaded now).
int sign_entry(IdentityEntry* entry, uint8_t** signature, uint32_t* length, const uint8_t* data,
               uint32_t data_length, const char* algorithm) {
    // The agent comes first, so a key it holds is used without reading the file or asking for its
    // passphrase. All three routes return 0 for success.
    if (entry->agent != nullptr)
        return agent_sign(entry->agent, entry->key, signature, length, data, data_length, algorithm);
    if (entry->is_private)
        return key_sign(entry->key, signature, length, data, data_length, algorithm);
    SshKey* private_key = load_private_identity(entry->name);
    if (private_key == nullptr)
        return -1;
    const int result = key_sign(private_key, signature, length, data, data_length, algorithm);
    key_free(private_key);
    return result;
}

// Builds the data to sign, has it signed and sends the request. Returns 1 once the packet is out
// and 0 when nothing was sent; the caller must then find another key or method, as no reply will
// come.
int sign_and_send_pubkey(AuthContext* context, IdentityEntry* entry) {
    log_debug3("sign_and_send_pubkey");
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    if (key_to_blob(entry->key, &blob, &blob_length) == 0) {
        log_debug3("sign_and_send_pubkey: cannot handle key");
        return 0;
    }
    const uint32_t flags = packet_peer_flags();
    const char* algorithm = signature_algorithm(entry->key);
    if (algorithm == nullptr) {
        log_debug1("Skipping %s: PubkeyAcceptedAlgorithms allows none of its algorithms", entry->name);
        xfree(blob);
        return 0;
    }
    // The server rebuilds these bytes from the request and checks the signature over them, so
    // fields, order and flag-dependent forms must match what it expects: session id, message type,
    // user, service, method, a 1 for "signature follows", algorithm, key blob.
    SshBuffer data;
    buffer_setup(&data);
    put_session_id(&data);
    buffer_put_byte(&data, SSH2_MSG_USERAUTH_REQUEST);
    buffer_put_cstring(&data, context->server_user);
    // The service name differs only inside the signed data. The packet itself, written by
    // begin_request, still carries the real service.
    buffer_put_cstring(&data, (flags & COMPAT_PUBKEY_SERVICE) ? "ssh-userauth" : context->service);
    // Such a peer signs over neither the method name nor the algorithm, and the packet below
    // leaves the algorithm out as well.
    if (flags & COMPAT_OLD_PUBKEY_AUTH) {
        buffer_put_byte(&data, 1);
    } else {
        buffer_put_cstring(&data, "publickey");
        buffer_put_byte(&data, 1);
        buffer_put_cstring(&data, algorithm);
    }
    buffer_put_data(&data, blob, blob_length);
    uint8_t* signature = nullptr;
    uint32_t signature_length = 0;
    const int signed_ok = sign_entry(entry, &signature, &signature_length,
                                     static_cast<const uint8_t*>(buffer_data(&data)), buffer_length(&data), algorithm);
    buffer_release(&data);
    if (signed_ok != 0) {
        xfree(blob);
        return 0;
    }
    begin_request(context, "publickey");
    // 1 says that a signature follows; send_pubkey_test sends 0 here to ask only.
    packet_add_byte(1);
    if (!(flags & COMPAT_OLD_PUBKEY_AUTH))
        packet_add_cstring(algorithm);
    packet_add_string(blob, blob_length);
    packet_add_string(signature, signature_length);
    packet_finish();
    std::memset(signature, 0, signature_length);
    xfree(signature);
    xfree(blob);
    return 1;
}

// Second half of the exchange begun by send_pubkey_test. The server would take the key, so the
// same key is now looked up and used to sign.
void input_userauth_pk_ok(int, uint32_t, void*) {
    AuthContext* context = g_context;
    if (context == nullptr)
        ssh_fatal("input_userauth_pk_ok: no authentication context");
    char* algorithm = nullptr;
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    // These peers send only the blob. A key blob begins with its algorithm name as a string, so
    // the name is read from a copy of it.
    if (packet_peer_flags() & COMPAT_PK_OK_BLOB) {
        log_debug2("input_userauth_pk_ok: SSH_BUG_PKOK");
        blob = reinterpret_cast<uint8_t*>(packet_take_string(&blob_length));
        SshBuffer inner;
        buffer_setup(&inner);
        buffer_add(&inner, blob, blob_length);
        algorithm = buffer_get_string_ret(&inner, nullptr);
        buffer_release(&inner);
        if (algorithm == nullptr)
            algorithm = xstrcopy("");
    } else {
        algorithm = packet_take_string(nullptr);
        blob = reinterpret_cast<uint8_t*>(packet_take_string(&blob_length));
    }
    packet_check_end();
    log_debug1("Server accepts key: pkalg %s blen %u", algorithm, blob_length);
    int sent = 0;
    const int type = key_type_of_algorithm(algorithm);
    SshKey* key = nullptr;
    if (type == KEY_UNSPEC) {
        log_debug1("unknown pkalg %s", algorithm);
    } else if ((key = key_from_blob(blob, blob_length)) == nullptr) {
        log_debug1("no key from blob. pkalg %s", algorithm);
    } else if (key->type != type) {
        log_error("input_userauth_pk_ok: type mismatch for decoded key (received %d, expected %d)", key->type, type);
    } else {
        char* fingerprint = key_fingerprint_ex(key, FP_MD5, FP_HEX);
        log_debug2("input_userauth_pk_ok: fp %s", fingerprint);
        xfree(fingerprint);
        // Searched from the back because userauth_pubkey moves the key it offers there, so the
        // usual match is the first one looked at. The server's blob is only compared: a key not in
        // the list is never signed with.
        for (auto it = context->keys.rbegin(); it != context->keys.rend(); ++it) {
            if (it->key != nullptr && key_equal(key, it->key)) {
                sent = sign_and_send_pubkey(context, &*it);
                break;
            }
        }
    }
    if (key != nullptr)
        key_free(key);
    xfree(algorithm);
    xfree(blob);
    // Nothing went out, so no reply would come and the loop would wait for ever. A null list keeps
    // the server's last one, which normally leads back to publickey and its next key.
    if (!sent)
        choose_next_method(context, nullptr);
}

// Offers the public half without a signature. Passphrase prompts and agent signatures are thus put
// off until the server has said it would accept the key.
int send_pubkey_test(AuthContext* context, IdentityEntry* entry) {
    log_debug3("send_pubkey_test");
    const char* algorithm = signature_algorithm(entry->key);
    if (algorithm == nullptr) {
        log_debug1("Skipping %s: PubkeyAcceptedAlgorithms allows none of its algorithms", entry->name);
        return 0;
    }
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    if (key_to_blob(entry->key, &blob, &blob_length) == 0) {
        log_debug3("send_pubkey_test: cannot handle key");
        return 0;
    }
    dispatch_set_handler(SSH2_MSG_USERAUTH_PK_OK, input_userauth_pk_ok);
    begin_request(context, "publickey");
    packet_add_byte(0);
    if (!(packet_peer_flags() & COMPAT_OLD_PUBKEY_AUTH))
        packet_add_cstring(algorithm);
    packet_add_string(blob, blob_length);
    packet_finish();
    xfree(blob);
    return 1;
}

// The deque serves as a ring: the front entry is marked and moved to the back, so untried entries
// stay ahead of tried ones. With A, B, C the first call leaves B, C, A; once A is in front again
// all have had their turn, and 0 makes the caller switch the method off.
int userauth_pubkey(AuthContext* context) {
    while (!context->keys.empty()) {
        if (context->keys.front().tried)
            return 0;
        IdentityEntry entry = context->keys.front();
        context->keys.pop_front();
        entry.tried = true;
        context->keys.push_back(entry);
        // The pointer is to the copy now in the deque, not the local one, so changes made below
        // last. It holds as long as nothing is added or removed.
        IdentityEntry* current = &context->keys.back();
        int sent = 0;
        // A known public key is offered first and signed only on the server's consent. Without one
        // there is nothing to offer, so the private key is loaded and a signed request is sent at
        // once. An RSA1 key fits neither branch and is passed over.
        if (current->key != nullptr && current->key->type != KEY_RSA1) {
            log_debug1("Offering public key: %s", current->name);
            sent = send_pubkey_test(context, current);
        } else if (current->key == nullptr) {
            log_debug1("Trying private key: %s", current->name);
            SshKey* loaded = load_private_identity(current->name);
            if (loaded != nullptr && refuse_small_key(loaded, current->name)) {
                key_free(loaded);
                loaded = nullptr;
            }
            if (loaded != nullptr) {
                current->key = loaded;
                current->is_private = true;
                sent = sign_and_send_pubkey(context, current);
                key_free(loaded);
                // The loaded key has just been freed. Without this reset, ssh_userauth2 would free
                // it again at the end and input_userauth_pk_ok would compare against freed memory.
                current->key = nullptr;
                current->is_private = false;
            }
        }
        if (sent)
            return 1;
    }
    return 0;
}

// Answers one round of questions. The handler stays installed, so the server may send further
// rounds before it decides.
void input_userauth_info_req(int, uint32_t, void*) {
    AuthContext* context = g_context;
    log_debug2("input_userauth_info_req");
    if (context == nullptr)
        ssh_fatal("input_userauth_info_req: no authentication context");
    // Tells userauth_kbdint that the server does ask questions, which makes a repeated attempt
    // worthwhile.
    context->info_request_seen = 1;
    char* name = packet_take_string(nullptr);
    char* instruction = packet_take_string(nullptr);
    char* language = packet_take_string(nullptr);
    // The log shows them through the visible encoding.
    for (char* text : {name, instruction})
        if (*text != '\0')
            log_info("%s", text);
    xfree(name);
    xfree(instruction);
    xfree(language);
    const uint32_t prompts = packet_take_u32();
    log_debug2("input_userauth_info_req: num_prompts %d", static_cast<int>(prompts));
    // Every prompt takes at least five bytes of the request: a count beyond that is a lie.
    if (prompts > packet_bytes_left() / 5)
        packet_disconnect("input_userauth_info_req: too many prompts: %u", prompts);
    // The reply is composed while the request is still being read: each turn of the loop takes one
    // prompt and adds one answer, in the same order. A request with no prompts still gets a reply
    // with count 0.
    packet_begin(SSH2_MSG_USERAUTH_INFO_RESPONSE);
    packet_add_u32(prompts);
    for (uint32_t i = 0; i < prompts; i++) {
        char* prompt = packet_take_string(nullptr);
        const int echo = packet_take_byte();
        char* shown = visible_text(prompt);
        char* answer = prompt_passphrase(shown, echo ? RP_ECHO : 0);
        // A prompt that gives no answer still needs its place in the reply, or the count sent
        // above would not match.
        packet_add_cstring(answer != nullptr ? answer : "");
        wipe_and_free(answer);
        xfree(shown);
        xfree(prompt);
    }
    packet_check_end();
    // Padding is added so that the packet's size says less about the length of the answers. It
    // must be requested before packet_finish.
    packet_request_extra_padding(SECRET_PADDING);
    packet_finish();
}

int userauth_kbdint(AuthContext* context) {
    // Compared before counting up: with a limit of 3, calls one to three go through and the fourth
    // returns 0.
    if (g_kbdint_attempts++ >= client_options().number_of_password_prompts)
        return 0;
    // A second attempt with no question seen since the start means the server refused without
    // asking anything, and repeating it would only bring the same refusal.
    if (g_kbdint_attempts > 1 && !context->info_request_seen) {
        log_debug3("userauth_kbdint: disable: no info_req_seen");
        dispatch_set_handler(SSH2_MSG_USERAUTH_INFO_REQUEST, input_userauth_error);
        return 0;
    }
    log_debug2("userauth_kbdint");
    begin_request(context, "keyboard-interactive");
    packet_add_cstring("");
    const char* devices = client_options().kbd_interactive_devices;
    packet_add_cstring(devices != nullptr ? devices : "");
    packet_finish();
    dispatch_set_handler(SSH2_MSG_USERAUTH_INFO_REQUEST, input_userauth_info_req);
    return 1;
}

// The server took up the password request but wants a new password first. Asks for the old one and
// twice for the new one, then answers with another password request that carries both.
void input_userauth_passwd_changereq(int, uint32_t, void*) {
    AuthContext* context = g_context;
    log_debug2("input_userauth_passwd_changereq");
    if (context == nullptr)
        ssh_fatal("input_userauth_passwd_changereq: no authentication context");
    char* info = packet_take_string(nullptr);
    char* language = packet_take_string(nullptr);
    if (*info != '\0')
        log_info("%s", info);
    xfree(info);
    xfree(language);
    char prompt[300];
    std::snprintf(prompt, sizeof prompt, "Enter %.30s@%.128s's old password: ", context->server_user, context->host);
    char* old_password = prompt_passphrase(prompt, 0);
    char* new_password = nullptr;
    // Repeats until both entries agree. Only end of input leaves the loop otherwise, and that ends
    // the client; the secrets are wiped first because ssh_fatal does not return.
    for (;;) {
        std::snprintf(prompt, sizeof prompt, "Enter %.30s@%.128s's new password: ", context->server_user,
                      context->host);
        new_password = prompt_passphrase(prompt, RP_ALLOW_EOF);
        if (new_password == nullptr) {
            // No answer: the change is given up, and with it this login.
            wipe_and_free(old_password);
            ssh_fatal("Permission denied (%s).", context->authlist != nullptr ? context->authlist : "password");
        }
        std::snprintf(prompt, sizeof prompt, "Retype %.30s@%.128s's new password: ", context->server_user,
                      context->host);
        char* retyped = prompt_passphrase(prompt, RP_ALLOW_EOF);
        if (retyped == nullptr) {
            wipe_and_free(old_password);
            wipe_and_free(new_password);
            ssh_fatal("Permission denied (%s).", context->authlist != nullptr ? context->authlist : "password");
        }
        const bool same = std::strcmp(new_password, retyped) == 0;
        wipe_and_free(retyped);
        if (same)
            break;
        wipe_and_free(new_password);
        log_info("Mismatch; try again, EOF to quit.");
    }
    begin_request(context, "password");
    // 1 marks a change request, with old and new password following; userauth_password sends 0 and
    // a single password.
    packet_add_byte(1);
    packet_add_cstring(old_password != nullptr ? old_password : "");
    packet_add_cstring(new_password);
    wipe_and_free(old_password);
    wipe_and_free(new_password);
    packet_request_extra_padding(SECRET_PADDING);
    packet_finish();
    // The server may turn the new password down by asking once more, which brings control back
    // here.
    dispatch_set_handler(SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ, input_userauth_passwd_changereq);
}

int userauth_password(AuthContext* context) {
    if (g_password_attempts++ >= client_options().number_of_password_prompts)
        return 0;
    // Being called again means the previous attempt did not get the user in, so the user is told
    // before the next prompt.
    if (g_password_attempts != 1)
        log_error("Permission denied, please try again.");
    char prompt[300];
    std::snprintf(prompt, sizeof prompt, "%.30s@%.128s's password: ", context->server_user, context->host);
    char* password = prompt_passphrase(prompt, 0);
    begin_request(context, "password");
    packet_add_byte(0);
    packet_add_cstring(password != nullptr ? password : "");
    wipe_and_free(password);
    packet_request_extra_padding(SECRET_PADDING);
    packet_finish();
    dispatch_set_handler(SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ, input_userauth_passwd_changereq);
    return 1;
}

// One request to the key-signing program and its reply: a signature made with the machine's
// host key, which this user cannot read.
int ssh_keysign(const SshKey* key, uint8_t** signature_out, uint32_t* length_out, const uint8_t* data,
                uint32_t data_length) {
    (void)key;
    log_debug2("ssh_keysign called");
    struct stat st;
    if (stat(SSH_KEYSIGN_PATH, &st) < 0) {
        log_error("ssh_keysign: no installed: %s", std::strerror(errno));
        return -1;
    }
    // Flushed before the fork so that text still buffered is not held by both processes and
    // written twice.
    if (std::fflush(stdout) != 0) {
        log_error("ssh_keysign: fflush: %s", std::strerror(errno));
        return -1;
    }
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) < 0) {
        log_error("ssh_keysign: pipe: %s", std::strerror(errno));
        return -1;
    }
    if (pipe(from_child) < 0) {
        log_error("ssh_keysign: pipe: %s", std::strerror(errno));
        close(to_child[0]);
        close(to_child[1]);
        return -1;
    }
    // What the signer says is shown as the client's own text.
    const int signer_err = command_output_descriptor();
    const pid_t pid = fork();
    if (pid < 0) {
        log_error("ssh_keysign: fork: %s", std::strerror(errno));
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
            close(fd);
        return -1;
    }
    // The child returns to the real user id, ties the pipes to its standard input and output and
    // becomes the helper. Each failure here must end the process, or a second copy of the client
    // would run on.
    if (pid == 0) {
        command_output_attach(signer_err, false);
        if (setuid(getuid()) < 0)
            ssh_fatal("ssh_keysign: setuid: %s", std::strerror(errno));
        close(from_child[0]);
        if (dup2(from_child[1], STDOUT_FILENO) < 0)
            ssh_fatal("ssh_keysign: dup2: %s", std::strerror(errno));
        close(to_child[1]);
        if (dup2(to_child[0], STDIN_FILENO) < 0)
            ssh_fatal("ssh_keysign: dup2: %s", std::strerror(errno));
        execl(SSH_KEYSIGN_PATH, SSH_KEYSIGN_PATH, static_cast<char*>(nullptr));
        ssh_fatal("ssh_keysign: exec(%s): %s", SSH_KEYSIGN_PATH, std::strerror(errno));
    }
    // The parent drops the child's ends. If it kept this write end open, a helper that died would
    // never show as end of file and the read below would hang.
    close(from_child[1]);
    close(to_child[0]);
    SshBuffer message;
    buffer_setup(&message);
    buffer_put_u32(&message, static_cast<uint32_t>(packet_input_fd()));
    buffer_put_data(&message, data, data_length);
    uint8_t header[5];
    // The length covers the version byte and the message. For 100 bytes of data the message is 4 +
    // 4 + 100 = 108, the length field says 109, and 113 bytes go down the pipe in all.
    write_be32(header, buffer_length(&message) + 1);
    header[4] = KEYSIGN_VERSION;
    if (atomic_io(ATOMIC_WRITE, to_child[1], header, sizeof header) != sizeof header ||
        atomic_io(ATOMIC_WRITE, to_child[1], buffer_data(&message), buffer_length(&message)) !=
            buffer_length(&message))
        ssh_fatal("ssh_keysign: couldn't send request");
    buffer_reset(&message);
    int result = -1;
    uint8_t length_bytes[4];
    if (atomic_io(ATOMIC_READ, from_child[0], length_bytes, sizeof length_bytes) != sizeof length_bytes) {
        log_error("ssh_keysign: no reply");
    } else {
        const uint32_t length = read_be32(length_bytes);
        // The length comes from another process, so it is checked before any space is set aside.
        // Zero is refused because even the version byte would be missing.
        if (length == 0 || length > PACKET_MAX_SIZE) {
            log_error("ssh_keysign: no reply");
        } else {
            uint8_t* space = static_cast<uint8_t*>(buffer_append_space(&message, length));
            if (atomic_io(ATOMIC_READ, from_child[0], space, length) != length) {
                log_error("ssh_keysign: no reply");
            } else if (buffer_get_char(&message) != KEYSIGN_VERSION) {
                log_error("ssh_keysign: bad version");
            } else {
                *signature_out = reinterpret_cast<uint8_t*>(buffer_get_string_ret(&message, length_out));
                result = *signature_out != nullptr ? 0 : -1;
            }
        }
    }
    // Both pipes are closed before waiting, so a helper still reading or writing sees them end and
    // the wait does not block on it.
    close(from_child[0]);
    close(to_child[1]);
    // Only an interrupted wait is repeated. The exit status is not looked at; the reply alone
    // decides the result.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    buffer_release(&message);
    return result;
}

// Uses up one host key per call. The server's refusal brings the chooser back here for the next
// key, until none is left and 0 ends the method.
int userauth_hostbased(AuthContext* context) {
    SshKey* key = nullptr;
    // Three slots are read, so a non-null array must have at least that many. The key is moved out
    // of the array and from then on belongs to this function, which frees it on each way out.
    for (int i = 0; context->host_keys != nullptr && i < 3 && key == nullptr; i++) {
        if (context->host_keys[i] != nullptr && context->host_keys[i]->type != KEY_RSA1) {
            key = context->host_keys[i];
            context->host_keys[i] = nullptr;
        }
    }
    if (key == nullptr) {
        log_debug1("No more client hostkeys for hostbased authentication.");
        return 0;
    }
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    if (key_to_blob(key, &blob, &blob_length) == 0) {
        key_free(key);
        return 0;
    }
    // The name is taken from the connection's own local end where there is a socket. Behind a
    // proxy command there may be none, and the machine's host name is used.
    char* name = packet_on_socket() ? get_local_host_name(packet_input_fd()) : nullptr;
    if (name == nullptr) {
        char host_name[NI_MAXHOST];
        if (gethostname(host_name, sizeof host_name) < 0) {
            log_verbose("userauth_hostbased: gethostname: %s", std::strerror(errno));
            log_error("userauth_hostbased: cannot get local ipaddr/name");
            key_free(key);
            xfree(blob);
            return 0;
        }
        // gethostname need not terminate a name that it had to cut short.
        host_name[sizeof host_name - 1] = '\0';
        name = xstrcopy(host_name);
    }
    char* client_host = nullptr;
    // Written with a closing dot, as a fully qualified name: "client.example" becomes
    // "client.example.". The same string goes into the signed data and the packet.
    xasprintf(&client_host, "%s.", name);
    xfree(name);
    log_debug2("userauth_hostbased: chost %s", client_host);
    const char* type_name = key_wire_name(key);
    SshBuffer data;
    buffer_setup(&data);
    put_session_id(&data);
    buffer_put_byte(&data, SSH2_MSG_USERAUTH_REQUEST);
    buffer_put_cstring(&data, context->server_user);
    buffer_put_cstring(&data, (packet_peer_flags() & COMPAT_HOSTBASED_SERVICE) ? "ssh-userauth" : context->service);
    buffer_put_cstring(&data, "hostbased");
    buffer_put_cstring(&data, type_name);
    buffer_put_data(&data, blob, blob_length);
    buffer_put_cstring(&data, client_host);
    buffer_put_cstring(&data, context->local_user);
    uint8_t* signature = nullptr;
    uint32_t signature_length = 0;
    // A key marked for the external signer has no usable private half in this process, so
    // ssh_keysign has the helper program sign the same bytes.
    const int signed_ok = (key->flags & KEY_FLAG_EXTERNAL_SIGNER)
                              ? ssh_keysign(key, &signature, &signature_length,
                                            static_cast<const uint8_t*>(buffer_data(&data)), buffer_length(&data))
                              : key_sign(key, &signature, &signature_length,
                                         static_cast<const uint8_t*>(buffer_data(&data)), buffer_length(&data));
    buffer_release(&data);
    if (signed_ok != 0) {
        log_error("key_sign failed");
        key_free(key);
        xfree(blob);
        xfree(client_host);
        return 0;
    }
    begin_request(context, "hostbased");
    packet_add_cstring(type_name);
    packet_add_string(blob, blob_length);
    packet_add_cstring(client_host);
    packet_add_cstring(context->local_user);
    packet_add_string(signature, signature_length);
    packet_finish();
    std::memset(signature, 's', signature_length);
    xfree(signature);
    xfree(blob);
    xfree(client_host);
    key_free(key);
    return 1;
}

// The next name of the preference walk that the server list also holds, or null.
const AuthMethod* next_method(AuthContext* context, const char* server_list) {
    for (;;) {
        // remaining points into the preference option's string, so that string must stay unchanged
        // while authentication runs.
        if (context->remaining == nullptr || *context->remaining == '\0')
            return nullptr;
        unsigned next = 0;
        char* name = first_common_name(context->remaining, server_list, &next);
        if (name == nullptr)
            return nullptr;
        // Moves past the name found and any before it that the server did not list. Those are not
        // looked at again until a different list restarts the walk.
        context->remaining += next;
        log_debug3("authmethod_lookup %s", name);
        log_debug3("remaining preferred: %s", context->remaining);
        const AuthMethod* method = method_by_name(name);
        if (method == nullptr) {
            log_debug2("Unrecognized authentication method name: %s", name);
            xfree(name);
            continue;
        }
        xfree(name);
        // A disabled method is skipped and the walk simply goes on from the new position.
        if (method_enabled(method)) {
            log_debug3("authmethod_is_enabled %s", method->name);
            return method;
        }
    }
}

// Picks and starts a method, and returns only when a request is on its way. Pass the server's new
// list, or null to go on with the last one. When nothing is left the client ends here.
void choose_next_method(AuthContext* context, const char* list) {
    if (list != nullptr) {
        if (context->authlist != nullptr)
            xfree(context->authlist);
        context->authlist = xstrcopy(list);
    }
    const char* preferred = client_options().preferred_authentications;
    // Without a list from the server, or with an empty one, the client's own preferences stand in,
    // so each enabled method gets tried.
    const char* server_list =
        context->authlist != nullptr && *context->authlist != '\0' ? context->authlist : preferred;
    bool retry_current = false;
    // Same list: the current method is run again, so publickey can offer its next key. New list:
    // back to the front of the preferences. With "publickey,password" on both sides, publickey
    // repeats until its keys run out, is disabled, and password follows.
    if (context->last_list == nullptr || std::strcmp(server_list, context->last_list) != 0) {
        log_debug3("start over, passed a different list %s", server_list);
        log_debug3("preferred %s", preferred);
        if (context->last_list != nullptr)
            xfree(context->last_list);
        context->last_list = xstrcopy(server_list);
        context->remaining = preferred;
    } else if (context->method != nullptr && method_enabled(context->method)) {
        retry_current = true;
    }
    for (;;) {
        const AuthMethod* method = retry_current ? context->method : next_method(context, server_list);
        // Only the first turn may repeat the current method; if that sends nothing, the following
        // turns must advance.
        retry_current = false;
        if (method == nullptr) {
            log_debug1("No more authentication methods to try.");
            ssh_fatal("Permission denied (%s).", server_list);
        }
        context->method = method;
        log_debug1("Next authentication method: %s", method->name);
        clear_method_handlers();
        if (method->userauth(context)) {
            log_debug2("we sent a %s packet, wait for reply", method->name);
            return;
        }
        log_debug2("we did not send a packet, disable method");
        // Lasts for the whole authentication, even when a new list restarts the walk. This is also
        // what makes the loop finite.
        g_method_disabled[method_index(method)] = 1;
    }
}

int g_service_accepted = 0;

void input_service_accept(int, uint32_t, void*) {
    // Some servers leave the service name out; the empty message is accepted as well.
    if (packet_bytes_left() > 0) {
        char* service = packet_take_string(nullptr);
        log_debug2("service_accept: %s", service);
        xfree(service);
    } else {
        log_debug2("buggy server: service_accept w/o service");
    }
    packet_check_end();
    log_debug1("SSH2_MSG_SERVICE_ACCEPT received");
    g_service_accepted = 1;
}

void input_service_denied(int type, uint32_t, void*) {
    ssh_fatal("Server denied authentication request: %d", type);
}

// Fills the list in the order of trial: file keys the agent also holds, then its other keys, then
// the remaining files. With files F1 and F2 and an agent holding A and F2, the order is F2, A, F1.
void build_key_list(AuthContext* context) {
    ClientOptions& options = client_options();
    std::deque<IdentityEntry> files;
    for (int i = 0; i < options.num_identity_files; i++) {
        SshKey* key = options.identity_keys[i];
        if (key != nullptr && key->type == KEY_RSA1)
            continue;
        if (refuse_small_key(key, options.identity_files[i]))
            continue;
        files.push_back({key, options.identity_files[i], nullptr, false, false, false});
        // Ownership passes to the entry; clearing the option keeps the key from being freed twice.
        // The file name stays with the options, hence owns_name false.
        options.identity_keys[i] = nullptr;
    }
    context->agent = agent_open_connection();
    std::deque<IdentityEntry> agent_keys;
    if (context->agent != nullptr) {
        char* comment = nullptr;
        for (SshKey* key = agent_first_identity(context->agent, &comment); key != nullptr;
             key = agent_next_identity(context->agent, &comment)) {
            bool held = false;
            for (auto it = files.begin(); it != files.end(); ++it) {
                // The configured entry is kept, with its name, and only marked for signing by the
                // agent; the agent's own copy is freed further down. An entry without a loaded
                // public key cannot be matched here.
                if (it->key != nullptr && key_equal(key, it->key)) {
                    IdentityEntry entry = *it;
                    entry.agent = context->agent;
                    // Erasing invalidates the iterator, so the loop has to be left right after.
                    files.erase(it);
                    context->keys.push_back(entry);
                    held = true;
                    break;
                }
            }
            if (!held && refuse_small_key(key, comment))
                held = true;
            // With identities_only set to 1, agent keys that match no configured file are dropped.
            if (held || options.identities_only == 1) {
                key_free(key);
                xfree(comment);
            } else {
                agent_keys.push_back({key, comment, context->agent, false, false, true});
            }
            comment = nullptr;
        }
    }
    for (const IdentityEntry& entry : agent_keys)
        context->keys.push_back(entry);
    for (const IdentityEntry& entry : files) {
        // A file the agent does not hold is signed with here: one this client cannot read is
        // skipped now, before any passphrase is asked for it.
        if (const char* reason = unsupported_key_file(entry.name)) {
            log_error("Key %s skipped: %s not supported by this client.", entry.name, reason);
            if (entry.key != nullptr)
                key_free(entry.key);
            continue;
        }
        context->keys.push_back(entry);
    }
    for (const IdentityEntry& entry : context->keys)
        log_debug2("key: %s (%p)", entry.name, static_cast<void*>(entry.key));
}

}  // namespace

void ssh_userauth2(const char* local_user, const char* server_user, const char* host, SshKey** host_keys) {
    ClientOptions& options = client_options();
    // Keyboard-interactive is always offered, except after a changed host key.
    if (!host_key_disabled_risky_features())
        options.kbd_interactive_authentication = 1;
    bind_method_switches();
    // The attempts and the methods given up on count within this authentication only.
    g_password_attempts = 0;
    g_kbdint_attempts = 0;
    for (int& disabled : g_method_disabled)
        disabled = 0;
    packet_begin(SSH2_MSG_SERVICE_REQUEST);
    packet_add_cstring("ssh-userauth");
    packet_finish();
    log_debug1("SSH2_MSG_SERVICE_REQUEST sent");
    // The flag is reset before the loop starts, as a value left from an earlier login would end
    // the wait at once.
    g_service_accepted = 0;
    // The range is set first and the single handlers after it, since the reverse order would
    // overwrite them. Until the service is accepted, any authentication message ends the client.
    dispatch_set_range(SSH2_MSG_USERAUTH_REQUEST, DISPATCH_MAX - 1, input_service_denied);
    dispatch_set_handler(SSH2_MSG_SERVICE_REQUEST, input_service_denied);
    dispatch_set_handler(SSH2_MSG_SERVICE_ACCEPT, input_service_accept);
    dispatch_loop(DISPATCH_BLOCK, &g_service_accepted, ssh_kex());
    if (options.preferred_authentications == nullptr) {
        // Holds all four names with commas, 49 characters. With only hostbased off it reads
        // "publickey,keyboard-interactive,password". The list is stored in the options, so a later
        // call finds it and does not build it again.
        char list[128] = "";
        for (size_t i = 0; i + 1 < METHOD_COUNT; i++) {
            if (!method_enabled(&g_methods[i]))
                continue;
            if (list[0] != '\0')
                std::strncat(list, ",", sizeof list - std::strlen(list) - 1);
            std::strncat(list, g_methods[i].name, sizeof list - std::strlen(list) - 1);
        }
        options.preferred_authentications = xstrcopy(list);
    }
    AuthContext context{};
    context.server_user = server_user;
    context.local_user = local_user;
    context.host = host;
    context.service = "ssh-connection";
    context.host_keys = host_keys;
    build_key_list(&context);
    // The context lives on this stack frame, so the pointer must be cleared before returning.
    g_context = &context;
    // Set by hand because "none" is not picked by the walk; if the server accepts it outright, the
    // closing message still has a method to name.
    context.method = &g_methods[METHOD_COUNT - 1];
    userauth_none(&context);
    // Replaces the handlers of the service phase. Doing so after sending is fine, as replies are
    // read only inside the loop below.
    dispatch_set_range(SSH2_MSG_USERAUTH_REQUEST, DISPATCH_MAX - 1, input_userauth_error);
    dispatch_set_handler(SSH2_MSG_USERAUTH_SUCCESS, input_userauth_success);
    dispatch_set_handler(SSH2_MSG_USERAUTH_FAILURE, input_userauth_failure);
    dispatch_set_handler(SSH2_MSG_USERAUTH_BANNER, input_userauth_banner);
    // From here the handlers carry everything: each refusal sends the next request from within the
    // loop. It ends with success set to 1, or the client ends inside a handler.
    dispatch_loop(DISPATCH_BLOCK, &context.success, ssh_kex());
    if (context.agent != nullptr)
        agent_close_connection(context.agent);
    // Entries whose key was loaded for one attempt hold null again by now. Only names that came
    // from the agent are freed; the others belong to the options.
    for (IdentityEntry& entry : context.keys) {
        if (entry.key != nullptr)
            key_free(entry.key);
        if (entry.owns_name && entry.name != nullptr)
            xfree(entry.name);
    }
    // Authentication is over, so any further message of this kind is treated as a protocol error
    // and can no longer reach handlers that need the context.
    dispatch_set_range(SSH2_MSG_USERAUTH_REQUEST, SSH2_MSG_USERAUTH_PER_METHOD_LAST, dispatch_protocol_error);
    log_debug1("Authentication succeeded (%s).", context.method->name);
    if (context.authlist != nullptr)
        xfree(context.authlist);
    if (context.last_list != nullptr)
        xfree(context.last_list);
    g_context = nullptr;
}
