/*
 * Runs TLS on sockets it is given and decides whether the peer's certificate may be used.
 * ssl_call_init must succeed before ssl_call_connect, and ssl_connection_step is called again
 * while it answers 2. During the handshake verify_callback gathers the certificate's problems in
 * the connection's TlsRecord; certificate_verdict then weighs them against the certificate folder
 * and the setup, and may ask the user. On acceptance the table's ops become tls_recv and tls_send,
 * which find the TLS object by socket in the process-wide state tls. Failing paths empty OpenSSL's
 * error queue, because SSL_get_error reads it and would blame a later call for a leftover entry.
 */
#include "comm/tls.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "engine/sys_messages.h"
#include "settings/message_box.h"
#include "settings/window_bridge.h"
#include "settings/translation.h"
#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "unicode/unicode.h"

namespace {

// What each connection keeps beside its TLS object.
struct TlsRecord {
    int last_error = 0;  // the last SSL_get_error code
    // The key connection_on searches by; it must be the descriptor the table's recv and send are
    // called with.
    int socket = -1;
    // Kept as a copy, because verify_callback words the problems from it in later handshake steps,
    // after the caller's text may have gone.
    std::string host;  // the name or address the peer's certificate must be issued for
    // Why the peer's certificate did not verify: one sentence a line, each once.
    std::string problems;
    // Set for an expired or not yet valid certificate at any depth of the chain, not for the
    // peer's own alone.
    bool date_invalid = false;
};

// Verification failures that do not stop the handshake: the certificate policy decides about
// them once the handshake is done. Any other failure ends the handshake.
constexpr int VERIFY_PASSED_ON[] = {
    X509_V_ERR_CERT_NOT_YET_VALID,
    X509_V_ERR_CERT_HAS_EXPIRED,
    X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
    X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
    X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
    X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE,
    X509_V_ERR_INVALID_CA,
    X509_V_ERR_INVALID_PURPOSE,
    X509_V_ERR_CERT_UNTRUSTED,
    X509_V_ERR_HOSTNAME_MISMATCH,
    X509_V_ERR_IP_ADDRESS_MISMATCH,
};

// The number of TLS objects that can exist at once: with all 8 slots taken, ssl_call_connect fails
// before it sends anything.
constexpr int CONNECTIONS_MAX = 8;
// Reported for whatever cipher is in use; it is not worked out from the cipher.
constexpr int ALGORITHM_BITS = 128;

// One instance serves all connections of the process, so the texts and error numbers in it belong
// to the latest call, whichever connection made it.
struct TlsState {
    // Shared by all connections. An SSL object holds its own reference, so freeing the context
    // here does not pull it from under a live connection.
    SSL_CTX* context = nullptr;
    // Successful ssl_call_init calls not yet matched by ssl_call_cleanup; the context goes when
    // this falls back to 0.
    int users = 0;
    // TLS objects by socket, for the socket operations that TLS stands in for.
    SSL* connections[CONNECTIONS_MAX] = {};
    // The error number the last TLS socket operation failed with.
    int socket_error = 0;
    // The texts of ssl_call_connection_info.
    CertificateInfo info{};
    // Why the last handshake failed, worded for the failed connect's message ("" when none did).
    std::string handshake_failure;
};

TlsState tls;
// The ex-data slot in which each SSL carries its TlsRecord, -1 until ssl_call_init takes one. It
// stays outside TlsState because the slot is taken once for the process and must survive
// reset_tls_state.
int record_index = -1;

// Connections go first, since ssl_call_free still needs their records and clears their slots in
// tls through unregister_connection. The fresh TlsState also sets users to 0, so the next
// ssl_call_init builds a new context.
void reset_tls_state() {
    for (SSL*& ssl : tls.connections)
        if (ssl)
            ssl_call_free(ssl);
    if (tls.context)
        SSL_CTX_free(tls.context);
    tls = TlsState();
    ERR_clear_error();
}

SSL* as_ssl(void* ssl) { return static_cast<SSL*>(ssl); }

// Answers null for a null object, before the slot index exists, and once ssl_call_free has
// detached the record, so callers test the result instead of the state.
TlsRecord* record_of(SSL* ssl) {
    return ssl && record_index >= 0 ? static_cast<TlsRecord*>(SSL_get_ex_data(ssl, record_index))
                                    : nullptr;
}

void note_error(SSL* ssl, int code) {
    if (TlsRecord* r = record_of(ssl))
        r->last_error = code;
}

// Reasons the TLS library gives when the peer's answer to the client hello is no TLS record
// (a telnet, HTTP or mail server on the port).
bool is_not_tls_reason(unsigned long error) {
    // Reason numbers are counted per library, so the same number from another OpenSSL library
    // would mean something else; the library is checked first.
    if (ERR_GET_LIB(error) != ERR_LIB_SSL)
        return false;
    switch (ERR_GET_REASON(error)) {
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_UNKNOWN_PROTOCOL:
        case SSL_R_RECORD_LENGTH_MISMATCH:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_HTTPS_PROXY_REQUEST:
        case SSL_R_UNEXPECTED_RECORD:
            return true;
        default:
            return false;
    }
}

// Keeps why a handshake step failed (code from SSL_get_error, error the errno right after the
// call), before the library's error queue is cleared.
void note_handshake_failure(int code, int error) {
    // Peeking leaves the entry in the queue; the callers clear the queue after this. The newest
    // entry is taken when there are several.
    const unsigned long last = ERR_peek_last_error();
    std::string reason;
    if (last) {
        const char* text = ERR_reason_error_string(last);
        reason = text ? text : "";
    }
    // The reason is sought in three steps: the library's own text, then the system error of a
    // failed socket call, then the sentence for a peer that closed the connection. Example: a
    // reset connection leaves the queue empty with SSL_ERROR_SYSCALL and ECONNRESET, so strerror
    // supplies the text.
    if (reason.empty() && code == SSL_ERROR_SYSCALL && error != 0)
        reason = std::strerror(error);
    if (reason.empty())
        reason = trToBuffer(TLS_CLOSED_IN_HANDSHAKE);
    // Stays set until the next ssl_call_connect clears it; ssl_connection_step passes it on when
    // the handshake has failed.
    tls.handshake_failure =
        trFillIn(last && is_not_tls_reason(last) ? TLS_NOT_SPOKEN : TLS_HANDSHAKE_FAILED,
                 reason.c_str(), "");
}

// Takes the first free slot and answers false when there is none. The slot does not own the
// object; ssl_call_free or the failure path of ssl_call_connect must clear it before the object is
// freed.
bool register_connection(SSL* ssl) {
    for (SSL*& slot : tls.connections) {
        if (!slot) {
            slot = ssl;
            return true;
        }
    }
    return false;
}

void unregister_connection(SSL* ssl) {
    for (SSL*& slot : tls.connections)
        if (slot == ssl)
            slot = nullptr;
}

// The socket operations receive nothing but a descriptor, so the TLS object is looked up from it.
// Empty slots drop out because record_of answers null for them.
SSL* connection_on(int socket) {
    for (SSL* ssl : tls.connections) {
        const TlsRecord* r = record_of(ssl);
        if (r && r->socket == socket)
            return ssl;
    }
    return nullptr;
}

void time_text(const ASN1_TIME* time, char* out, int size);
bool is_address(const char* host);

// A name to show for a certificate's subject or issuer: its common name, else the whole name.
std::string short_name(const X509_NAME* name) {
    char text[CERTIFICATE_NAME_SIZE] = "";
    // The result is -1 without a common name and 0 for an empty one; both fall back on the whole
    // name, cut to the buffer.
    if (X509_NAME_get_text_by_NID(name, NID_commonName, text, sizeof text) <= 0)
        X509_NAME_oneline(name, text, sizeof text);
    ERR_clear_error();
    return text;
}

// The names a certificate is issued for: its alternative DNS names and addresses, else its
// common name.
std::string issued_for(X509* x) {
    std::string names;
    auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr,
                                                             nullptr));
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alt, i);
        std::string one;
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = entry->d.dNSName;
            // ASN.1 strings carry their own length and need not end in NUL, so the length is
            // passed along.
            one.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                       static_cast<size_t>(ASN1_STRING_length(dns)));
        } else if (entry->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = entry->d.iPAddress;
            char text[64] = "";
            const int family = ASN1_STRING_length(ip) == 4 ? AF_INET : AF_INET6;
            // An address entry is 4 raw bytes for IPv4 or 16 for IPv6. With another length text
            // stays empty and the entry is left out of the list.
            if (ASN1_STRING_length(ip) == 4 || ASN1_STRING_length(ip) == 16)
                inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text);
            one = text;
        }
        if (!one.empty())
            names += (names.empty() ? "" : ", ") + one;
    }
    GENERAL_NAMES_free(alt);
    ERR_clear_error();
    return names.empty() ? short_name(X509_get_subject_name(x)) : names;
}

// Whether the certificate gives the address only as a name, which the address check never reads:
// in a DNS name, or in its common name when it has no alternative names.
bool address_only_as_name(X509* x, const std::string& host) {
    // A host given by name has no such mix-up, so the certificate is not searched for it.
    if (!x || !is_address(host.c_str()))
        return false;
    auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr,
                                                             nullptr));
    bool named = false;
    bool any = false;
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alt, i);
        if (entry->type != GEN_DNS && entry->type != GEN_IPADD)
            continue;
        // Counts DNS and address entries alone: a certificate whose alternative names are all of
        // other kinds is still judged by its common name below.
        any = true;
        if (entry->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = entry->d.dNSName;
            const std::string name(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                   static_cast<size_t>(ASN1_STRING_length(dns)));
            named = named || strcasecmp(name.c_str(), host.c_str()) == 0;
        }
    }
    GENERAL_NAMES_free(alt);
    ERR_clear_error();
    if (!any)
        named = strcasecmp(short_name(X509_get_subject_name(x)).c_str(), host.c_str()) == 0;
    return named;
}

// What a verification failure means, in a sentence for the user.
std::string problem_text(int error, X509* x, int depth, const std::string& host) {
    // Depth 0 is the peer's own certificate and a greater depth is one of its issuers, which is
    // why the date messages come in two forms and the issuer's form also names the certificate. x
    // may be null; the texts then have an empty name or date.
    char when[CERTIFICATE_FIELD_SIZE] = "";
    const std::string name = x ? short_name(X509_get_subject_name(x)) : std::string();
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        time_text(x ? X509_get0_notAfter(x) : nullptr, when, sizeof when);
        return depth == 0 ? trFillIn(CERTIFICATE_EXPIRED, when, "")
                          : trFillIn(ISSUER_CERTIFICATE_EXPIRED, name.c_str(), when);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        time_text(x ? X509_get0_notBefore(x) : nullptr, when, sizeof when);
        return depth == 0 ? trFillIn(CERTIFICATE_NOT_YET_VALID, when, "")
                          : trFillIn(ISSUER_CERTIFICATE_NOT_YET_VALID, name.c_str(), when);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        if (address_only_as_name(x, host))
            return trFillIn(CERTIFICATE_ADDRESS_AS_NAME, host.c_str(), "");
        return trFillIn(CERTIFICATE_WRONG_HOST, x ? issued_for(x).c_str() : "", host.c_str());
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return trToBuffer(CERTIFICATE_SELF_SIGNED);
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return trFillIn(CERTIFICATE_ISSUER_UNKNOWN, name.c_str(), "");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        // The missing link is the issuer, so its name is read from the certificate that could not
        // be verified.
        return trFillIn(CERTIFICATE_ISSUER_UNKNOWN,
                        x ? short_name(X509_get_issuer_name(x)).c_str() : "", "");
    default:
        return trFillIn(CERTIFICATE_NOT_TRUSTED, X509_verify_cert_error_string(error), "");
    }
}

// OpenSSL calls this for each check on the chain, with ok 0 for a failed one. Letting the listed
// failures pass makes the handshake run on, so one handshake can gather several problems, such as
// an expired certificate and a wrong host. Answering 0 ends the handshake.
int verify_callback(int ok, X509_STORE_CTX* store) {
    if (ok)
        return 1;
    const int error = X509_STORE_CTX_get_error(store);
    for (int code : VERIFY_PASSED_ON) {
        if (code != error)
            continue;
        // The callback has no argument of its own for the connection; OpenSSL keeps the SSL object
        // in the store context under this index.
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (TlsRecord* r = record_of(ssl)) {
            if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID)
                r->date_invalid = true;
            const std::string line =
                problem_text(error, X509_STORE_CTX_get_current_cert(store),
                             X509_STORE_CTX_get_error_depth(store), r->host);
            // Newlines on both sides make the search match whole lines: with "ab" noted, a new
            // line "b" is still added, while a second "ab" is not.
            if (("\n" + r->problems + "\n").find("\n" + line + "\n") == std::string::npos)
                r->problems += (r->problems.empty() ? "" : "\n") + line;
        }
        // The error code stays in the store context although the handshake goes on, so
        // ssl_verify_result does not answer X509_V_OK afterwards and certificate_verdict does not
        // take the chain as verified.
        return 1;
    }
    return 0;
}

bool ends_with_ignoring_case(const char* name, const char* tail) {
    const size_t n = std::strlen(name);
    const size_t m = std::strlen(tail);
    // The length test comes first, because name + n - m would point before the name when the tail
    // is longer.
    return n >= m && strcasecmp(name + n - m, tail) == 0;
}

bool is_certificate_file_name(const char* name) {
    for (const char* extension : CERTIFICATE_FILE_EXTENSIONS)
        if (ends_with_ignoring_case(name, extension))
            return true;
    return false;
}

// The certificate files of a folder, in name order.
std::vector<std::string> certificate_files(const char* folder) {
    std::vector<std::string> files;
    // An unset, missing or unreadable folder counts as one without certificates, not as an error.
    if (!folder || !folder[0])
        return files;
    DIR* dir = opendir(folder);
    if (!dir)
        return files;
    std::string prefix = folder;
    if (prefix.back() != '/')
        prefix += '/';
    while (const dirent* entry = readdir(dir)) {
        // Names with a leading dot are skipped, which also keeps out the temporary files of
        // write_certificate_file.
        if (entry->d_name[0] != '.' && is_certificate_file_name(entry->d_name) &&
            regular_file_exists((prefix + entry->d_name).c_str()))
            files.push_back(prefix + entry->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes the files be tried in the same order each time.
    std::sort(files.begin(), files.end());
    return files;
}

// The authorities that chains are verified against: the system's trust store alone. Files of the
// certificate folder are never authorities; a file there makes known only the certificate it
// holds (certificate_file_matches).
X509_STORE* make_trust_store() {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    // The result is not checked: with no system certificates found the store stays empty, and
    // chains then fail as having an unknown issuer, which is left to the certificate policy. The
    // caller owns the store.
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    return store;
}

// A dotted IPv4 or an IPv6 address: the certificate must carry it as an address, not as a name.
bool is_address(const char* host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// The handshake's host-name check, for a certificate on its own.
bool issued_for_host(X509* x, const char* host) {
    // Without a host there is nothing to match, so the answer is no.
    if (!x || !host || !host[0])
        return false;
    // Both checks answer 1 for a match, 0 for none and a negative number on an error, hence the
    // comparison with 1.
    const bool ok = is_address(host) ? X509_check_ip_asc(x, host, 0) == 1
                                      : X509_check_host(x, host, 0, 0, nullptr) == 1;
    ERR_clear_error();
    return ok;
}

// Texts are printed into a memory BIO and read back, cut to the buffer.
void read_back(BIO* bio, char* out, int size) {
    // One byte is kept for the closing NUL. Reading an empty memory BIO gives -1, which becomes an
    // empty text.
    const int n = BIO_read(bio, out, size - 1);
    out[n > 0 ? n : 0] = 0;
}

void serial_text(const ASN1_INTEGER* serial, char* out, int size) {
    out[0] = 0;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || !serial)
        return;
    const int length = ASN1_STRING_length(serial);
    const unsigned char* bytes = ASN1_STRING_get0_data(serial);
    const bool negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
    const char* sign = negative ? "-" : "";
    // Up to 4 bytes fit the number form: the bytes 01 00 give " 256 (0x100)". Longer serials are
    // printed byte by byte after 12 spaces, as "0a:1b:" and so on, with a colon after the last
    // byte too.
    if (length <= 4) {
        unsigned long value = 0;
        for (int i = 0; i < length; ++i)
            value = (value << 8) | bytes[i];
        BIO_printf(bio, " %s%lu (%s0x%lx)", sign, value, sign, value);
    } else {
        BIO_printf(bio, "%12s%s", "", negative ? " (Negative)" : "");
        for (int i = 0; i < length; ++i)
            BIO_printf(bio, "%02x:", bytes[i]);
    }
    read_back(bio, out, size);
    BIO_free(bio);
}

void time_text(const ASN1_TIME* time, char* out, int size) {
    // out is a valid empty text from the start, so an early return or a null time leaves nothing
    // stale in it.
    out[0] = 0;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return;
    if (time)
        ASN1_TIME_print(bio, time);
    read_back(bio, out, size);
    BIO_free(bio);
}

// Writes the SHA-256 of the certificate's DER form as upper-case pairs with colons between them:
// 32 bytes give 64 digits and 31 colons, 95 characters. On failure the text stays empty.
void fingerprint_text(X509* x, char* out, int size) {
    out[0] = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(x, EVP_sha256(), digest, &length) != 1) {
        ERR_clear_error();
        return;
    }
    std::string text;
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    _safe_strncpy(out, text.c_str(), size - 1);
}

// The pointers set at the end lead into the structure's own arrays, so a copied CertificateInfo
// would still point at the original's texts.
void fill_info(X509* x, CertificateInfo* info) {
    fingerprint_text(x, info->fingerprint, sizeof info->fingerprint);
    X509_NAME_oneline(X509_get_subject_name(x), info->subject_text, sizeof info->subject_text);
    X509_NAME_oneline(X509_get_issuer_name(x), info->issuer_text, sizeof info->issuer_text);
    serial_text(X509_get0_serialNumber(x), info->serial_text, sizeof info->serial_text);
    time_text(X509_get0_notBefore(x), info->not_before_text, sizeof info->not_before_text);
    time_text(X509_get0_notAfter(x), info->not_after_text, sizeof info->not_after_text);
    // The number counts from 0 as in the encoded certificate: a version 3 certificate gives 2.
    info->version = static_cast<int32_t>(X509_get_version(x));
    info->subject = info->subject_text;
    info->issuer = info->issuer_text;
    info->serial = info->serial_text;
    info->not_before = info->not_before_text;
    info->not_after = info->not_after_text;
}

// The caller frees the result. The length is checked before the data is read, and bytes that are
// no DER certificate give null with the error queue emptied.
X509* parse_der(const CertificateBuffer* certificate) {
    if (!certificate || certificate->length <= 0 || certificate->length > CERTIFICATE_BUFFER_SIZE)
        return nullptr;
    // d2i_X509 moves the pointer it is given, so it works on a copy of the start address.
    const unsigned char* p = certificate->data;
    X509* x = d2i_X509(nullptr, &p, certificate->length);
    if (!x)
        ERR_clear_error();
    return x;
}

bool store_der(X509* x, CertificateBuffer* certificate) {
    // The first call only measures. A certificate too large for the buffer is turned down before
    // anything is written, which leaves the old contents as they were.
    const int n = i2d_X509(x, nullptr);
    if (n <= 0 || n > CERTIFICATE_BUFFER_SIZE)
        return false;
    unsigned char* p = certificate->data;
    i2d_X509(x, &p);
    certificate->length = n;
    return true;
}

const char* protocol_name(SSL* ssl) {
    const char* name = SSL_get_version(ssl);
    return name ? name : "unknown";
}

// Before a cipher is agreed the cipher bits are 0 and the algorithm bits -1. Either pointer may be
// null when the caller does not want that value.
void cipher_bits_of(SSL* ssl, int* cipher_bits, int* algorithm_bits) {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    if (cipher_bits)
        *cipher_bits = cipher ? SSL_CIPHER_get_bits(cipher, nullptr) : 0;
    if (algorithm_bits)
        *algorithm_bits = cipher ? ALGORITHM_BITS : -1;
}

// ---- The socket operations that a TLS connection's table uses: the connection core reads
// and writes through them as through a plain socket.

int tls_socket_error(int code) {
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE)
        return EAGAIN;
    if (code == SSL_ERROR_SYSCALL && errno != 0)
        return errno;
    return ECONNRESET;
}

// Stands in for errno in the table's ops: the reason of the last failed tls_recv or tls_send,
// which success does not reset.
int tls_last_error() { return tls.socket_error; }

ssize_t tls_recv(int socket, void* buffer, size_t length, int) {
    SSL* ssl = connection_on(socket);
    if (!ssl) {
        tls.socket_error = EBADF;
        return -1;
    }
    // The TLS calls count in int, so a larger request is cut; the caller sees a short read.
    const int size = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    // tls_socket_error trusts errno after SSL_ERROR_SYSCALL, so a value left by an earlier call
    // must not be there.
    errno = 0;
    const int r = ssl_call_read(ssl, static_cast<uint8_t*>(buffer), size);
    if (r > 0)
        return r;
    // The peer ended the TLS stream in order; 0 is what recv answers at the end of a connection.
    if (-r == SSL_ERROR_ZERO_RETURN)
        return 0;
    tls.socket_error = tls_socket_error(-r);
    return -1;
}

ssize_t tls_send(int socket, const void* data, size_t length, int) {
    SSL* ssl = connection_on(socket);
    if (!ssl) {
        tls.socket_error = EBADF;
        return -1;
    }
    const int size = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    errno = 0;
    const int r = ssl_call_write(ssl, static_cast<const uint8_t*>(data), size);
    if (r > 0)
        return r;
    // ssl_call_write answers 0 when it had nothing it could send, and this is passed on as "try
    // again" rather than as a lost connection.
    tls.socket_error = r == 0 ? EAGAIN : tls_socket_error(-r);
    return -1;
}

// Makes a host usable as part of a file name. Slashes go first, because taking them out can bring
// dots together: "./." becomes ".." and then nothing.
std::string safe_host_part(const char* host) {
    std::string s;
    for (const char* p = host ? host : ""; *p; ++p)
        if (*p != '/')
            s += *p;
    // The search starts over after each cut, since a cut can form a new pair: "...." becomes ".."
    // and then an empty text.
    for (size_t at; (at = s.find("..")) != std::string::npos;)
        s.erase(at, 2);
    return s;
}

std::string certificate_folder() {
    return certificate_folder_path(get_setup_string(SK_SSL_CERTIFICATE_PATH));
}

// Gives names like "certs/myhost_992.cer". Saving, matching and the check for a changed
// certificate all rely on this one form, so a change to it would make files saved earlier go
// unrecognized.
std::string certificate_path(const std::string& folder, const char* host, int port) {
    std::string name = folder;
    // An empty folder is the working folder, not the root.
    if (!name.empty() && name.back() != '/' && name.back() != '\\')
        name += '/';
    name += safe_host_part(host);
    name += '_' + std::to_string(port) + ".cer";
    return name;
}

// Makes folder and the missing folders above it, each 0700; folders already there stay as they
// are. On failure, the folder that could not be made and the error number.
bool make_folders(const std::string& folder, std::string* failed, int* error) {
    std::string prefix;
    size_t at = 0;
    // For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b". A doubled slash yields a prefix
    // that ends in "/", which is skipped as well.
    while (at <= folder.size()) {
        size_t end = folder.find('/', at);
        if (end == std::string::npos)
            end = folder.size();
        prefix = folder.substr(0, end);
        at = end + 1;
        if (prefix.empty() || prefix.back() == '/')
            continue;
        struct stat st;
        if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // The umask narrows a new folder at most; chmod makes it exactly 0700.
        if (mkdir(prefix.c_str(), 0700) == 0 && chmod(prefix.c_str(), 0700) == 0)
            continue;
        int code = errno;
        // stat has just found no folder here, so "exists" means that something else holds the
        // name; ENOTDIR tells the user that more clearly.
        if (code == EEXIST)
            code = ENOTDIR;
        *failed = prefix;
        *error = code;
        return false;
    }
    return true;
}

bool write_all(int fd, const uint8_t* bytes, int length) {
    while (length > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and one that writes nothing counts as failed.
        const ssize_t n = write(fd, bytes, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<int>(n);
    }
    return true;
}

// ssl_connection_step goes on with Accepted alone. NoCertificate closes the connection without a
// text from here, while the two refusals close it and show one.
enum class Verdict { Accepted, NoCertificate, RefusedByPolicy, RejectedByUser };

// A certificate file's contents as DER; false when it holds no certificate.
bool read_certificate_file(const char* path, CertificateBuffer* file) {
    *file = CertificateBuffer{};
    const int n =
        read_file(path, reinterpret_cast<char*>(file->data), CERTIFICATE_BUFFER_SIZE, false);
    if (n <= 0)
        return false;
    file->length = n;
    return ssl_call_pem_to_der(file);
}

// Whether the certificate is within its dates now (a date that cannot be read counts as outside).
bool within_dates(X509* x) {
    // X509_cmp_current_time answers a negative number for a past time, a positive one for a future
    // time and 0 on an error, so strict comparisons on both sides make an unreadable date fail.
    const bool current = x && X509_cmp_current_time(X509_get0_notBefore(x)) < 0 &&
                         X509_cmp_current_time(X509_get0_notAfter(x)) > 0;
    ERR_clear_error();
    return current;
}

// Whether the peer's certificate may be used. "Accept-All" takes any; otherwise a certificate
// that replaced the one saved for this host and port is never taken silently, even when its chain
// verified (the saved file pins the host, as a known SSH host key does); a chain that verified
// (trust, dates, host name) is taken, and so is one a folder file makes known while it is within
// its dates; anything else goes as the certificate policy says. On a refusal by the policy, its
// text.
Verdict certificate_verdict(Session* session, SocketTable* table, std::string* refusal) {
    SSL* ssl = as_ssl(table->tls);
    X509* peer = SSL_get0_peer_certificate(ssl);
    if (!peer)
        return Verdict::NoCertificate;
    if (!table->cert_folder_only && !table->cert_ask_user)
        return Verdict::Accepted;  // "Accept-All", chosen in the setup
    // Known means that a folder file holds exactly this certificate and belongs to this host, so
    // there is no need to compare it with the saved one below.
    const bool known = find_local_certificate(session, table) != 0;
    const char* host = session_get_current_host(session);
    CertificateBuffer server{};
    std::string saved;
    if (!known && ssl_call_peer_certificate(table->tls, &server, nullptr, nullptr, nullptr))
        saved = saved_certificate_change(&server, host,
                                         get_session_param(session, CP_TELNET_PORT));
    // Both conditions are needed: a verified chain with a different saved certificate must still
    // go to the user or the policy.
    if (saved.empty() && ssl_verify_result(ssl) == X509_V_OK)
        return Verdict::Accepted;
    // This lets a self-signed certificate through once it is saved, but not after it has expired;
    // then the policy decides again.
    if (known && within_dates(peer))
        return Verdict::Accepted;
    if (table->cert_ask_user)
        return ssl_confirm_certificate(session, table) ? Verdict::Accepted
                                                       : Verdict::RejectedByUser;
    // Falls back on the library's wording of the verification result when verify_callback noted no
    // sentence.
    std::string reasons = ssl_certificate_problems(table->tls);
    if (reasons.empty())
        reasons = trFillIn(CERTIFICATE_NOT_TRUSTED,
                           X509_verify_cert_error_string(ssl_verify_result(table->tls)), "");
    // For a changed certificate the refusal shows both fingerprints, saved and presented, so that
    // they can be compared with what the host's operator states.
    if (!saved.empty()) {
        char presented[CERTIFICATE_FINGERPRINT_SIZE];
        fingerprint_text(peer, presented, sizeof presented);
        const std::string fingerprints =
            trFillIn(CERTIFICATE_SAVED_FINGERPRINT, saved.c_str(), "") + "\n" +
            trFillIn(CERTIFICATE_PRESENTED_FINGERPRINT, presented, "");
        *refusal = trFillIn(CERTIFICATE_CHANGED_REFUSED_BY_POLICY, host ? host : "",
                            fingerprints.c_str());
    } else {
        *refusal = trFillIn(known ? CERTIFICATE_OUTDATED_REFUSED_BY_POLICY
                                  : CERTIFICATE_REFUSED_BY_POLICY,
                            host ? host : "", reasons.c_str());
    }
    return Verdict::RefusedByPolicy;
}

}  // namespace

static const ProcessStateReset reset_tls{&reset_tls_state};

// ---- The TLS operations.

int ssl_call_init() {
    // The context is built once and later calls merely count up. A call that answers 0 is not
    // counted, so it must not be paired with ssl_call_cleanup.
    if (!tls.context) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        if (!context) {
            ERR_clear_error();
            return 0;
        }
        // Whatever ssl type a setup names, nothing older than TLS 1.2 is spoken; the library's
        // default ciphers and security level keep anonymous and weak suites out.
        if (!SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION)) {
            SSL_CTX_free(context);
            ERR_clear_error();
            return 0;
        }
        // With SSL_OP_IGNORE_UNEXPECTED_EOF, a peer that drops the connection without the TLS
        // closing message reads as an ordinary end, which tls_recv answers with 0.
        SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_IGNORE_UNEXPECTED_EOF);
        // Partial writes let SSL_write report what has gone out so far. The moving buffer lets a
        // write that could not finish be repeated from another address, as long as the bytes are
        // the same.
        SSL_CTX_set_mode(context,
                         SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &verify_callback);
        tls.context = context;
    }
    if (record_index < 0)
        record_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (record_index < 0)
        return 0;
    ++tls.users;
    return 1;
}

void ssl_call_cleanup() {
    // The test for a positive count keeps an extra call from driving users below 0.
    if (tls.users > 0 && --tls.users == 0 && tls.context) {
        SSL_CTX_free(tls.context);
        tls.context = nullptr;
    }
}

// Starts the handshake. *state becomes 1 when it is complete, -1 when it must go on through
// ssl_call_connect_step, and 0 with a null result on failure. The caller frees a returned object
// with ssl_call_free. The second argument is not used, and without a host no name is checked.
void* ssl_call_connect(int socket, int, const char* host, int* state) {
    int ignored = 0;
    if (!state)
        state = &ignored;
    *state = 0;
    // Cleared before anything can fail, so a failure ahead of the handshake does not show the
    // reason of an earlier connect.
    tls.handshake_failure.clear();
    if (!tls.context || socket < 0)
        return nullptr;
    SSL* ssl = SSL_new(tls.context);
    if (!ssl) {
        ERR_clear_error();
        return nullptr;
    }
    auto* record = new TlsRecord();
    record->socket = socket;
    record->host = host ? host : "";
    SSL_set_ex_data(ssl, record_index, record);
    // Needed before the handshake, because the socket operations find the object through this
    // table. From here on a failure has to undo the registration too.
    bool ready = register_connection(ssl);
    X509_STORE* store = ready ? make_trust_store() : nullptr;
    // The set1 call takes its own reference, so the local one is released right after, whether or
    // not the call worked; freeing null does nothing.
    ready = store && SSL_set1_verify_cert_store(ssl, store) == 1;
    X509_STORE_free(store);
    if (ready && host && host[0]) {
        // An address is checked as an address and never sent as a server name.
        if (is_address(host)) {
            ready = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
        } else {
            // The server name tells the peer which certificate to present, and set1_host makes the
            // verification require that name. Either one alone would leave out half of the check.
            ready = SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
        }
    }
    ready = ready && SSL_set_fd(ssl, socket) == 1;
    if (ready) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, &verify_callback);
        const int r = SSL_connect(ssl);
        if (r == 1) {
            *state = 1;
            return ssl;
        }
        // Read at once, before SSL_get_error or another call can change it.
        const int error = errno;
        const int code = SSL_get_error(ssl, r);
        record->last_error = code;
        // Not a failure: the socket has no data or no room yet. The object stays registered and is
        // returned for the next step.
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            *state = -1;
            return ssl;
        }
        note_handshake_failure(code, error);
    }
    // The handshake never finished, so there is no closing message to send, and the parts are
    // taken down here directly.
    unregister_connection(ssl);
    delete record;
    SSL_free(ssl);
    ERR_clear_error();
    return nullptr;
}

// Answers 1 when the handshake is complete, -1 when it has to wait for the socket and 0 when it
// failed. A failed object is left for the caller to free.
int ssl_call_connect_step(void* object) {
    SSL* ssl = as_ssl(object);
    if (!ssl)
        return 0;
    errno = 0;
    const int r = SSL_connect(ssl);
    if (r == 1)
        return 1;
    const int error = errno;
    const int code = SSL_get_error(ssl, r);
    note_error(ssl, code);
    const bool again = code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE;
    // The reason has to be kept before the error queue is emptied below.
    if (!again)
        note_handshake_failure(code, error);
    ERR_clear_error();
    return again ? -1 : 0;
}

void ssl_call_free(void* object) {
    SSL* ssl = as_ssl(object);
    if (!ssl)
        return;
    unregister_connection(ssl);
    // The slot is set to null right after, so a callback during the shutdown finds no record
    // instead of a freed one.
    delete record_of(ssl);
    SSL_set_ex_data(ssl, record_index, nullptr);
    // SSL_shutdown is an error while a handshake is still running. It sends the closing message
    // without waiting for the peer's, and the socket itself stays open for its owner to close.
    if (SSL_is_init_finished(ssl))
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

// Answers the number of bytes read, or the SSL_get_error code negated: "want read" is 2 and comes
// back as -2. Bad arguments give 0.
int ssl_call_read(void* object, uint8_t* buffer, int size) {
    SSL* ssl = as_ssl(object);
    if (!ssl || !buffer || size <= 0)
        return 0;
    int r = SSL_read(ssl, buffer, size);
    if (r <= 0) {
        const int code = SSL_get_error(ssl, r);
        note_error(ssl, code);
        // tls_recv still needs errno after this, and clearing the queue might change it.
        const int saved = errno;
        ERR_clear_error();
        errno = saved;
        return -code;
    }
    int total = r;
    // Bytes the library has already decrypted no longer make the socket readable, so waiting on
    // the socket would not announce them. They are taken now as far as the buffer has room.
    while (total < size && SSL_pending(ssl) > 0) {
        r = SSL_read(ssl, buffer + total, size - total);
        // The bytes read so far go to the caller first; this error is not reported by this call.
        if (r <= 0) {
            ERR_clear_error();
            break;
        }
        total += r;
    }
    return total;
}

int ssl_call_write(void* object, const uint8_t* bytes, int count) {
    SSL* ssl = as_ssl(object);
    if (!ssl || !bytes || count <= 0)
        return 0;
    // At most SSL_WRITE_MAX bytes are offered per call, so a positive result can be less than
    // count and the caller must send the rest.
    const int r = SSL_write(ssl, bytes, std::min(count, SSL_WRITE_MAX));
    if (r > 0)
        return r;
    const int code = SSL_get_error(ssl, r);
    note_error(ssl, code);
    const int saved = errno;
    ERR_clear_error();
    errno = saved;
    return -code;
}

void ssl_call_connection_info(void* object, const char** protocol, const char** subject,
                              const char** issuer, const char** serial, const char** not_before,
                              const char** not_after, int* version, int* cipher_bits,
                              int* algorithm_bits) {
    SSL* ssl = as_ssl(object);
    if (protocol)
        *protocol = ssl ? protocol_name(ssl) : "unknown";
    cipher_bits_of(ssl, cipher_bits, algorithm_bits);
    // The get1 form hands over a reference of its own, which X509_free at the end gives back.
    X509* x = ssl ? SSL_get1_peer_certificate(ssl) : nullptr;
    if (x)
        fill_info(x, &tls.info);
    // Without a certificate the pointers become null rather than showing the texts of an earlier
    // connection. The others lead into tls.info and hold until the next call overwrites it.
    auto text = [&](const char** out, const char* value) {
        if (out)
            *out = x ? value : nullptr;
    };
    text(subject, tls.info.subject_text);
    text(issuer, tls.info.issuer_text);
    text(serial, tls.info.serial_text);
    text(not_before, tls.info.not_before_text);
    text(not_after, tls.info.not_after_text);
    if (version)
        *version = x ? tls.info.version : 0;
    X509_free(x);
}

bool ssl_call_peer_certificate(void* object, CertificateBuffer* certificate, const char** protocol,
                               int* cipher_bits, int* algorithm_bits) {
    SSL* ssl = as_ssl(object);
    if (protocol)
        *protocol = ssl ? protocol_name(ssl) : "unknown";
    cipher_bits_of(ssl, cipher_bits, algorithm_bits);
    if (!certificate)
        return false;
    // Reset before the certificate is fetched, so on failure the buffer reads as empty and not as
    // an older certificate.
    certificate->converted = 0;
    certificate->length = 0;
    X509* x = ssl ? SSL_get1_peer_certificate(ssl) : nullptr;
    if (!x)
        return false;
    const bool ok = store_der(x, certificate);
    X509_free(x);
    return ok;
}

bool ssl_call_pem_to_der(CertificateBuffer* certificate) {
    if (!certificate)
        return false;
    certificate->converted = 0;
    // Keeps the search inside the buffer whatever length says: -5 counts as 0, and too large a
    // value as the full size.
    const int length = std::min(std::max(certificate->length, 0), CERTIFICATE_BUFFER_SIZE);
    static const char begin[] = "-----BEGIN CERTIFICATE-----";
    static const char end[] = "-----END CERTIFICATE-----";
    const void* at =
        memmem(certificate->data, static_cast<size_t>(length), begin, sizeof begin - 1);
    // Without a PEM block the bytes stay as they are and the answer is still true, as they may
    // already be DER. True therefore does not prove a certificate; parse_der settles that.
    if (!at)
        return true;
    const auto* after = static_cast<const uint8_t*>(at) + (sizeof begin - 1);
    const size_t rest = static_cast<size_t>(certificate->data + length - after);
    if (!memmem(after, rest, end, sizeof end - 1))
        return true;
    BIO* bio = BIO_new_mem_buf(certificate->data, length);
    X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!x) {
        ERR_clear_error();
        return false;
    }
    const bool ok = store_der(x, certificate);
    X509_free(x);
    if (!ok)
        return false;
    // Tells the caller that data now holds DER in place of the PEM text it passed in.
    certificate->converted = 1;
    return true;
}

// Changes its input: PEM text in the buffer is replaced by DER even when a later step fails.
bool ssl_call_parse_certificate(CertificateBuffer* certificate, CertificateInfo* info) {
    if (!certificate || !info || !ssl_call_pem_to_der(certificate))
        return false;
    X509* x = parse_der(certificate);
    if (!x)
        return false;
    fill_info(x, info);
    X509_free(x);
    return true;
}

// Tests whether a carries a signature made with b's key. Dates, names and b's right to sign play
// no part, and input that cannot be parsed gives false.
bool ssl_call_verify_signed_by(const CertificateBuffer* a, const CertificateBuffer* b) {
    X509* signed_one = parse_der(a);
    X509* signer = parse_der(b);
    bool ok = false;
    if (signed_one && signer) {
        EVP_PKEY* key = X509_get0_pubkey(signer);
        ok = key && X509_verify(signed_one, key) == 1;
    }
    X509_free(signed_one);
    X509_free(signer);
    if (!ok)
        ERR_clear_error();
    return ok;
}

int ssl_verify_result(void* object) {
    SSL* ssl = as_ssl(object);
    // A missing object must not look verified, so it gets an error code instead of X509_V_OK,
    // which is 0.
    return ssl ? static_cast<int>(SSL_get_verify_result(ssl)) : X509_V_ERR_UNSPECIFIED;
}

const char* ssl_certificate_problems(void* object) {
    const TlsRecord* r = record_of(as_ssl(object));
    // The text belongs to the connection's record, so it must be copied if it is needed after
    // ssl_call_free.
    return r ? r->problems.c_str() : "";
}

bool ssl_certificate_date_invalid(void* object) {
    const TlsRecord* r = record_of(as_ssl(object));
    return r && r->date_invalid;
}

// ---- The connection's side.

int ssl_connection_step(Session* session, SocketTable* table) {
    // Answers 0 once the certificate is accepted, 2 while the handshake waits for the socket, 4
    // when it failed, 5 when the session has meanwhile left this table, and SSL_STEP_REFUSED after
    // a refusal that was put to the user.
    if (!session || !table)
        return 4;
    int result = 0;
    if (table->handshake_in_progress && table->tls) {
        result = ssl_call_connect_step(table->tls);
    } else {
        // A new handshake on this table replaces the TLS object of an earlier one, which would
        // otherwise keep its slot in tls.connections.
        if (table->tls) {
            ssl_call_free(table->tls);
            table->tls = nullptr;
        }
        table->tls = ssl_call_connect(table->socket, table->tls_method,
                                      session_get_current_host(session), &result);
    }
    // Both flags go up together: handshake_in_progress makes the next call continue this object
    // instead of starting a second handshake.
    if (result < 0) {
        table->handshake_pending = true;
        table->handshake_in_progress = true;
        return 2;
    }
    table->handshake_pending = false;
    table->handshake_in_progress = false;
    // The handshake has ended: the connect is no longer pending, however long the user then
    // takes over the certificate.
    window_bridge().stop_connect_timer();
    Verdict verdict = Verdict::NoCertificate;
    std::string refusal;
    // Passed on before the connection is closed below, while the session is still at this connect.
    if (result == 0 && !tls.handshake_failure.empty())
        note_connect_tls_failure(session, tls.handshake_failure.c_str());
    if (result > 0) {
        verdict = certificate_verdict(session, table, &refusal);
        if (verdict == Verdict::Accepted) {
            // certificate_verdict may have shown a dialog, and meanwhile the session can have been
            // disconnected or given another table. The ops must not be switched then.
            if (!is_session_connected(session) || session->socket_table != table)
                return 5;
            // Switched after the verdict, so the connection core sends no data through TLS to a
            // peer whose certificate has not been accepted.
            table->ops.recv = &tls_recv;
            table->ops.send = &tls_send;
            table->ops.last_error = &tls_last_error;
            return 0;
        }
    }
    // The connection ends here; nothing has been or will be sent on it in clear.
    const bool connected = is_session_connected(session) && session->socket_table == table;
    // The policy's refusal already has its text from certificate_verdict; the user's own rejection
    // gets it here.
    if (verdict == Verdict::RejectedByUser)
        refusal = trToBuffer(CERTIFICATE_REJECTED);
    // connected was worked out before this call because closing changes the session, and the
    // message below depends on the earlier state.
    if (connected)
        close_connection(session, table);
    // A failed handshake or a missing certificate leaves no refusal text.
    if (refusal.empty())
        return 4;
    // The refusal is the one message of this connect, and the attempt is over: its
    // "Connecting to" window goes before the message comes (the user's rejection closed it
    // already).
    hook::sys_close_connection_window();
    if (connected)
        session_error_box(session, refusal.c_str());
    return SSL_STEP_REFUSED;
}

// Answers 1 when a folder file vouches for the peer's certificate. The folder is read anew on each
// call, so a file that was just saved or removed counts at once.
int find_local_certificate(Session* session, SocketTable* table) {
    if (!session || !table || !table->tls)
        return 0;
    CertificateBuffer server{};
    if (!ssl_call_peer_certificate(table->tls, &server, nullptr, nullptr, nullptr))
        return 0;
    const char* host = session_get_current_host(session);
    const int port = get_session_param(session, CP_TELNET_PORT);
    for (const std::string& path : certificate_files(certificate_folder().c_str()))
        if (certificate_file_matches(path.c_str(), &server, host, port))
            return 1;
    return 0;
}

// A file of the certificate folder makes a peer known only when the peer presented the very
// certificate the file holds, and only for the host it belongs to: the file is the one "Accept and
// Save" wrote for this host and port, or the certificate is issued for the host as the handshake's
// host-name check requires. A certificate that merely signed the peer's vouches for nothing: the
// folder holds no authorities, so one host's saved certificate never speaks for another.
bool certificate_file_matches(const char* path, const CertificateBuffer* server_certificate,
                              const char* host, int port) {
    if (!path || !server_certificate || server_certificate->length <= 0)
        return false;
    CertificateBuffer file;
    if (!read_certificate_file(path, &file))
        return false;
    // Both sides are DER by now, so a file saved as PEM still matches the peer's certificate byte
    // for byte.
    if (file.length != server_certificate->length ||
        std::memcmp(file.data, server_certificate->data, static_cast<size_t>(file.length)) != 0)
        return false;
    const char* slash = std::strrchr(path, '/');
    // An empty folder makes certificate_path answer the bare file name: for host "myhost" and port
    // 992 the file must be called "myhost_992.cer", whatever folder it is in.
    if (certificate_path(std::string(), host, port) == (slash ? slash + 1 : path))
        return true;
    X509* x = parse_der(server_certificate);
    const bool named = issued_for_host(x, host);
    X509_free(x);
    return named;
}

// Answers the fingerprint of the certificate saved for this host and port when it differs from the
// one presented. An empty text means no change to report: no file, the same certificate, or a file
// that holds none.
std::string saved_certificate_change(const CertificateBuffer* server_certificate, const char* host,
                                     int port) {
    if (!server_certificate || server_certificate->length <= 0)
        return std::string();
    CertificateBuffer saved;
    if (!read_certificate_file(certificate_path(certificate_folder(), host, port).c_str(), &saved))
        return std::string();
    if (saved.length == server_certificate->length &&
        std::memcmp(saved.data, server_certificate->data, static_cast<size_t>(saved.length)) == 0)
        return std::string();
    X509* x = parse_der(&saved);
    if (!x)
        return std::string();  // nothing that was ever a certificate to compare with
    char fingerprint[CERTIFICATE_FINGERPRINT_SIZE];
    fingerprint_text(x, fingerprint, sizeof fingerprint);
    X509_free(x);
    return fingerprint;
}

bool ssl_confirm_certificate(Session* session, SocketTable* table) {
    if (!session || !table || !table->tls)
        return false;
    // The connecting window goes before the dialog opens, so the two are not on the screen
    // together.
    hook::sys_close_connection_window();
    // The request holds pointers to tls.info, problems and saved, so these must stay unchanged
    // until session_post_request has answered.
    CertificateRequest request{};
    int version = 0;
    int cipher_bits = 0;
    int algorithm_bits = 0;
    ssl_call_connection_info(table->tls, &request.protocol, &request.subject, &request.issuer,
                             &request.serial, &request.not_before, &request.not_after, &version,
                             &cipher_bits, &algorithm_bits);
    request.version = version;
    request.cipher_bits = cipher_bits;
    request.algorithm_bits = algorithm_bits;
    // ssl_call_connection_info does not hand out the fingerprint, so it is read from the shared
    // texts. A null subject means there was no certificate, and the texts there would be an
    // earlier one's.
    request.fingerprint = request.subject ? tls.info.fingerprint : nullptr;
    std::string problems = ssl_certificate_problems(table->tls);
    CertificateBuffer server{};
    std::string saved;
    if (!find_local_certificate(session, table) &&
        ssl_call_peer_certificate(table->tls, &server, nullptr, nullptr, nullptr))
        saved = saved_certificate_change(&server, session_get_current_host(session),
                                         get_session_param(session, CP_TELNET_PORT));
    if (!saved.empty()) {
        // The notice of a changed certificate goes ahead of the other problems, on a line of its
        // own.
        problems = std::string(trToBuffer(CERTIFICATE_SAVED_DIFFERS)) + (problems.empty() ? "" : "\n") + problems;
        request.saved_fingerprint = saved.c_str();
    }
    request.problems = problems.c_str();
    request.date_invalid = ssl_certificate_date_invalid(table->tls) ? 1 : 0;
    const bool accepted = session_post_request(session, SM_RUN_SECURITY_DIALOG, 0,
                                               reinterpret_cast<intptr_t>(&request)) != 0;
    // The session is checked again because it may have ended or moved to another table while the
    // dialog was open.
    if (accepted && request.save && is_session_connected(session) &&
        session->socket_table == table) {
        CertificateBuffer certificate{};
        const std::string path =
            certificate_path(certificate_folder(), session_get_current_host(session),
                             get_session_param(session, CP_TELNET_PORT));
        // These defaults are what the message shows when the certificate cannot be fetched, since
        // write_certificate_file, which would fill them, is then not called.
        std::string failed = path;
        int error = ENODATA;
        if (!ssl_call_peer_certificate(table->tls, &certificate, nullptr, nullptr, nullptr) ||
            !write_certificate_file(path.c_str(), certificate.data, certificate.length, true,
                                    &failed, &error)) {
            // A failed save is reported but does not take back the acceptance; this connection
            // goes on.
            const std::string text =
                trFillIn(CERTIFICATE_SAVE_FAILED, failed.c_str(), std::strerror(error));
            session_error_box(session, text.c_str());
        }
    }
    return accepted;
}

// Turns the setup's text into a folder. "/etc/certs" stays as it is; "certs", "./certs" and
// ".//certs" all lead to certs in the configuration folder; an empty text or "." means the
// configuration folder itself.
std::string certificate_folder_path(const char* setting) {
    std::string text = setting ? setting : "";
    if (!text.empty() && text[0] == '/')
        return text;
    // A leading "./" names the configuration folder as well.
    while (text.rfind("./", 0) == 0) {
        text.erase(0, 2);
        while (!text.empty() && text[0] == '/')
            text.erase(0, 1);
    }
    if (text == ".")
        text.clear();
    std::string folder = get_configuration_folder();
    if (text.empty())
        return folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + text;
}

// Writes a temporary file beside the target and then moves it into place, so a reader never meets
// a half-written certificate. With replace false an existing file stays and the call fails. On
// failure the out arguments, where given, receive the path and the error number.
bool write_certificate_file(const char* path, const uint8_t* bytes, int length, bool replace,
                            std::string* failed_path, int* error) {
    std::string failed;
    int code = EINVAL;
    auto fail = [&](const std::string& at, int number) {
        if (failed_path)
            *failed_path = at;
        if (error)
            *error = number;
        return false;
    };
    const std::string target = path ? path : "";
    if (target.empty() || length < 0 || (length > 0 && !bytes))
        return fail(target, EINVAL);
    // "/a/b.cer" splits into "/a" and "b.cer", "/b.cer" into "/" and "b.cer", and a bare "b.cer"
    // gets the folder ".".
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The path ends in a slash and so names a folder, not a file.
    if (base.empty())
        return fail(target, EISDIR);
    if (!make_folders(folder, &failed, &code))
        return fail(failed, code);

    // mkostemp makes the file 0600 and never through a link.
    std::string temp = folder + "/." + base + ".XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return fail(target, errno);
    // fsync comes before the rename, so that the final name does not appear for contents that have
    // not reached the disk.
    bool ok = fchmod(fd, 0600) == 0 && write_all(fd, bytes, length) && fsync(fd) == 0;
    // Kept before close, which may overwrite errno.
    code = errno;
    // A failed close can report a write error that came late, so it counts as a failure, but it
    // does not hide an earlier one.
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && replace) {
        // Temporary file and target are in the same folder, so the rename swaps the name in one
        // step.
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
        code = errno;
    } else if (ok) {
        // link never replaces what is at the name, whatever appeared meanwhile.
        ok = link(temp.c_str(), target.c_str()) == 0;
        code = errno;
        struct stat st;
        // lstat sees a symbolic link itself, so a dangling link also counts as a taken name and is
        // not replaced.
        if (!ok && (code == EPERM || code == EOPNOTSUPP) && lstat(target.c_str(), &st) != 0) {
            // A file system without hard links: the name was free a moment ago.
            ok = std::rename(temp.c_str(), target.c_str()) == 0;
            code = errno;
        }
    }
    // A rename with replace has used up the temporary name. After link it is still a second name
    // for the file and has to go, as it does after a failure. code was taken earlier, so this call
    // cannot change the error reported.
    if (!ok || !replace)
        unlink(temp.c_str());
    return ok || fail(target, code);
}

void certificate_file_name(const char* folder, const char* host, int port, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    // A null folder counts as empty and gives the bare file name, the same name under which
    // "Accept and Save" writes.
    _safe_strncpy(buffer, certificate_path(folder ? folder : "", host, port).c_str(), size - 1);
}
