// TLS over the socket of a telnet-family connection (OpenSSL 3). The layer makes the process's
// client context, one TLS object per connection on its socket, runs the handshake step by step
// on the non-blocking socket, reads and writes application data, and turns certificates into
// the DER bytes and texts that the certificate check and the certificate dialog use.
//
// Every connection negotiates TLS 1.2 or later whatever its stored ssl type says. The peer's
// chain is verified against the system's trust store, with the host name and the dates checked.
// The certificate folder holds no authorities: a file there makes a peer known only when the peer
// presents that same certificate and the file belongs to the host (certificate_file_matches).
// An unknown, outdated or wrongly named
// certificate does not stop the handshake: whether it is accepted is the connection's
// certificate policy ("Check-Path" refuses it, "Display-Unknown" and "Allow-Save" ask the user
// with the certificate dialog, "Accept-All" takes it). A folder file does not make known a
// certificate outside its dates, and a host that presents another certificate than the one saved
// for its host and port is a change the dialog warns of (or the path-only policy refuses), as a
// changed SSH host key is. Any other verification failure, a peer without a certificate, or a
// failed handshake fails the connect; nothing is ever sent in clear.
//
// Once a connection is established, its table's recv and send operations are those of TLS, so
// that the connection core reads and writes the same way as over a plain socket.
#pragma once

#include <cstdint>
#include <string>

struct Session;
struct SocketTable;

constexpr int CERTIFICATE_BUFFER_SIZE = 8192;
constexpr int CERTIFICATE_NAME_SIZE = 512;
constexpr int CERTIFICATE_FIELD_SIZE = 64;
// 32 bytes as colon-separated hexadecimal pairs, and the terminator.
constexpr int CERTIFICATE_FINGERPRINT_SIZE = 96;
// The largest part of a write handed to the library in one call.
constexpr int SSL_WRITE_MAX = 4000;

// Certificate policies of the setup value "Ssl-Certificate-Settings".
enum : int {
    CERT_POLICY_CHECK_PATH = 0,
    CERT_POLICY_ACCEPT_ALL = 1,
    CERT_POLICY_DISPLAY_UNKNOWN = 2,
    CERT_POLICY_ALLOW_SAVE = 3,
};

// The host, then the reasons the certificate did not verify.
constexpr const char* CERTIFICATE_REFUSED_BY_POLICY =
    "The certificate of %s was refused by the security policy \"Accepts Only Certificates that "
    "Exist in the Certificate Path\": the certificate folder holds no copy of it for this host, "
    "and it did not verify.\n\n%s\n\nThis connection will now be closed.\n\nPlease contact your System "
    "Administrator.";
// The host, then the fingerprints of the saved and the presented certificate.
constexpr const char* CERTIFICATE_CHANGED_REFUSED_BY_POLICY =
    "The certificate of %s was refused by the security policy \"Accepts Only Certificates that "
    "Exist in the Certificate Path\": the certificate saved for this host and port differs from "
    "the one the host presents now.\n\n%s\n\nThis connection will now be closed.\n\nPlease "
    "contact your System Administrator.";
// The host, then why the certificate is not valid now.
constexpr const char* CERTIFICATE_OUTDATED_REFUSED_BY_POLICY =
    "The certificate of %s was refused by the security policy \"Accepts Only Certificates that "
    "Exist in the Certificate Path\": the certificate folder holds it for this host, but it is "
    "not valid now.\n\n%s\n\nThis connection will now be closed.\n\nPlease contact your System "
    "Administrator.";
// The fingerprints that a changed certificate's messages show.
constexpr const char* CERTIFICATE_SAVED_FINGERPRINT = "Saved certificate (SHA-256): %s";
constexpr const char* CERTIFICATE_PRESENTED_FINGERPRINT = "Presented certificate (SHA-256): %s";
// The first reason the dialog gives when the host no longer presents the certificate saved for it.
constexpr const char* CERTIFICATE_SAVED_DIFFERS =
    "The certificate saved for this host and port has changed: the host now presents another "
    "one.";
constexpr const char* CERTIFICATE_REJECTED =
    "The certificate was rejected by the user.\n\nThis connection will now be closed.\n\n"
    "Please contact your System Administrator.";
// Why a handshake failed, as the second line of the failed connect shows it: the TLS library's
// reason. A peer that answers the client hello with something other than TLS gets the first.
constexpr const char* TLS_NOT_SPOKEN = "the server did not answer in TLS (%s)";
constexpr const char* TLS_HANDSHAKE_FAILED = "the TLS handshake failed (%s)";
constexpr const char* TLS_CLOSED_IN_HANDSHAKE = "the connection was closed";
// The file or folder that could not be written, then the system's reason.
constexpr const char* CERTIFICATE_SAVE_FAILED =
    "Failed to save certificate to your local folder: %s: %s.\n\nPlease contact your System "
    "Administrator.";
// The reasons a certificate did not verify.
constexpr const char* CERTIFICATE_EXPIRED = "The certificate expired on %s.";
constexpr const char* CERTIFICATE_NOT_YET_VALID = "The certificate is not valid before %s.";
constexpr const char* ISSUER_CERTIFICATE_EXPIRED =
    "The certificate of its issuer \"%s\" expired on %s.";
constexpr const char* ISSUER_CERTIFICATE_NOT_YET_VALID =
    "The certificate of its issuer \"%s\" is not valid before %s.";
constexpr const char* CERTIFICATE_WRONG_HOST = "The certificate is issued for %s, not for %s.";
// An address that the certificate carries only as a name (its common name or a DNS name).
constexpr const char* CERTIFICATE_ADDRESS_AS_NAME =
    "The certificate gives %s only as a host name, not as an address: an address counts only "
    "among the certificate's IP address names.";
constexpr const char* CERTIFICATE_SELF_SIGNED =
    "The certificate is self-signed: no trusted authority vouches for it.";
constexpr const char* CERTIFICATE_ISSUER_UNKNOWN =
    "The issuer \"%s\" is unknown: the system's trust store does not hold it.";
constexpr const char* CERTIFICATE_NOT_TRUSTED = "The certificate is not trusted: %s.";
// File names of the certificate folder that hold certificates.
constexpr const char* CERTIFICATE_FILE_EXTENSIONS[] = {".crt", ".cer", ".pem"};

struct CertificateBuffer {
    int32_t converted;  // 1 after a PEM text was converted to DER
    int32_t length;
    uint8_t data[CERTIFICATE_BUFFER_SIZE];
};

struct CertificateInfo {
    const char* subject;
    const char* issuer;
    const char* serial;
    const char* not_before;
    const char* not_after;
    int32_t version;  // the raw X.509 field: 0 for version 1, 2 for version 3
    char subject_text[CERTIFICATE_NAME_SIZE];
    char issuer_text[CERTIFICATE_NAME_SIZE];
    char serial_text[CERTIFICATE_FIELD_SIZE];
    char not_before_text[CERTIFICATE_FIELD_SIZE];
    char not_after_text[CERTIFICATE_FIELD_SIZE];
    // The SHA-256 fingerprint of the DER form.
    char fingerprint[CERTIFICATE_FINGERPRINT_SIZE];
};

// The record of the certificate dialog request (SM_RUN_SECURITY_DIALOG), owned by the sender.
struct CertificateRequest {
    const char* protocol;
    const char* subject;
    const char* issuer;
    const char* serial;
    const char* not_before;
    const char* not_after;
    intptr_t version;
    intptr_t cipher_bits;
    intptr_t algorithm_bits;
    intptr_t save;       // set to 1 by the dialog when the user chose "Accept and Save"
    intptr_t view_only;  // non-zero: the certificate is only shown
    const char* fingerprint;  // SHA-256 of the DER form; may be null
    // Why the certificate did not verify, one sentence a line; null or empty when it did.
    const char* problems;
    intptr_t date_invalid;  // non-zero: the certificate (or an issuer's) is outside its dates
    // The SHA-256 fingerprint of the certificate saved for this host and port when the host now
    // presents another one; null otherwise. The dialog then warns of the change, and its save
    // replaces the saved file.
    const char* saved_fingerprint;
};

// ---- The TLS operations.

// Makes the client context (shared by every user; each call is matched by a cleanup).
int ssl_call_init();
void ssl_call_cleanup();
// A new TLS object on the socket, verifying the peer for host (a name or an address) against
// the system's trust store. state: 1 when the handshake completed, -1 when it must go on (the
// object is answered), 0 when it failed (null).
void* ssl_call_connect(int socket, int ssl_type, const char* host, int* state);
// 1 when the handshake completed, -1 when it must go on, 0 when it failed.
int ssl_call_connect_step(void* ssl);
void ssl_call_free(void* ssl);
// The bytes read (all the library holds, up to size), or the negative SSL_get_error code.
int ssl_call_read(void* ssl, uint8_t* buffer, int size);
// At most SSL_WRITE_MAX bytes: the count written, or the negative SSL_get_error code.
int ssl_call_write(void* ssl, const uint8_t* bytes, int count);
// The protocol name and the peer certificate's texts (in buffers that the next call
// overwrites; null texts and version 0 without a certificate); cipher bits 0 and algorithm
// bits -1 before a cipher is agreed.
void ssl_call_connection_info(void* ssl, const char** protocol, const char** subject,
                              const char** issuer, const char** serial, const char** not_before,
                              const char** not_after, int* version, int* cipher_bits,
                              int* algorithm_bits);
// The peer certificate in DER; false without one.
bool ssl_call_peer_certificate(void* ssl, CertificateBuffer* certificate, const char** protocol,
                               int* cipher_bits, int* algorithm_bits);
// A PEM certificate in the buffer becomes DER; other data is left as it is (true).
bool ssl_call_pem_to_der(CertificateBuffer* certificate);
bool ssl_call_parse_certificate(CertificateBuffer* certificate, CertificateInfo* info);
// True when a's signature verifies with b's public key (both DER).
bool ssl_call_verify_signed_by(const CertificateBuffer* a, const CertificateBuffer* b);
// The verification code of the connection's peer chain (0 when it verified).
int ssl_verify_result(void* ssl);
// Every reason the peer's certificate did not verify, one sentence a line ("" when it did), in a
// buffer that lives as long as the connection's TLS object.
const char* ssl_certificate_problems(void* ssl);
// True when a certificate of the peer's chain is outside its dates.
bool ssl_certificate_date_invalid(void* ssl);

// ---- The connection's side: the handshake and the certificate policy.

// The certificate was refused, by the policy or the user, and the user was told so.
constexpr int SSL_STEP_REFUSED = 6;

// One step of a TLS connection being established: 0 when it is established and accepted (the
// connection goes on), 2 while the handshake runs, 4 when it failed, 5 when the certificate was
// accepted but the session is no longer connected, SSL_STEP_REFUSED when the certificate was
// refused. The connection is closed on 4 and SSL_STEP_REFUSED.
int ssl_connection_step(Session* session, SocketTable* table);
// 1 when a file of the certificate folder makes the peer known (certificate_file_matches).
int find_local_certificate(Session* session, SocketTable* table);
// True when the file at path holds the server's certificate (compared whole, PEM or DER) and
// either is the file saved for host and port or holds a certificate issued for host.
bool certificate_file_matches(const char* path, const CertificateBuffer* server_certificate,
                              const char* host, int port);
// The fingerprint of the certificate saved for host and port in the certificate folder when it is
// not the server's certificate; empty when none is saved there or it is the same.
std::string saved_certificate_change(const CertificateBuffer* server_certificate, const char* host,
                                     int port);
// Asks the user about the peer's certificate; saves it when asked to. True when accepted.
bool ssl_confirm_certificate(Session* session, SocketTable* table);
// The certificate folder named by the setup's text: a relative folder lies in the configuration
// folder, and an empty text is the configuration folder itself.
std::string certificate_folder_path(const char* setting);
// Writes a certificate file whole or not at all, 0600, never through a link at its name. Its
// folder, when missing, is made 0700 (with any missing folders above it). With replace an
// existing file of the name is replaced, else it stays and the write fails with EEXIST. On
// failure: false, with the file or folder that failed and the error number.
bool write_certificate_file(const char* path, const uint8_t* bytes, int length, bool replace,
                            std::string* failed_path, int* error);
// The file name of a certificate saved for host and port in folder: the host loses every
// "/" and "..", so that the name stays in the folder.
void certificate_file_name(const char* folder, const char* host, int port, char* buffer, int size);
