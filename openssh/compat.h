// What the server's software version says about its known deviations: a word of flags that the
// version exchange fills and other parts of the client test; also the protocol version in use,
// the Protocol option's syntax and the cipher proposal filter.
#pragma once

#include <cstdint>

extern uint32_t peer_compat_flags;
extern int protocol20;
extern int protocol13;

// DSA signatures are the bare 40-byte value, without type and length.
constexpr uint32_t COMPAT_BARE_DSA_SIGNATURE = 0x1;
// HMAC keys are 16 bytes long whatever the digest.
constexpr uint32_t COMPAT_HMAC_SHORT_KEY = 0x4;
// AES ciphers leave the proposal (the peer's AES is byte-swapped).
constexpr uint32_t COMPAT_NO_AES = 0x1000;
// RSA signatures hash with MD5 instead of SHA-1.
constexpr uint32_t COMPAT_MD5_RSA_SIGNATURE = 0x2000;
// The group-exchange request has the old form with one size.
constexpr uint32_t COMPAT_OLD_GROUP_EXCHANGE = 0x4000;
// The peer cannot take a second key exchange.
constexpr uint32_t COMPAT_NO_REKEY = 0x8000;
// The shared secret is left out of the key derivation.
constexpr uint32_t COMPAT_DERIVE_WITHOUT_SECRET = 0x40000;
// An open failure carries only the reason code, without description and language.
constexpr uint32_t COMPAT_OPEN_FAILURE_BARE = 0x20000;
// The peer wants a session channel even when the client runs no shell or command.
constexpr uint32_t COMPAT_SESSION_CHANNEL_ALWAYS = 0x100000;
// The peer may send standard-error data after its EOF.
constexpr uint32_t COMPAT_EXT_DATA_AFTER_EOF = 0x200000;
// A guessed key-exchange packet that does not fit is not skipped.
constexpr uint32_t COMPAT_KEEP_GUESSED_PACKET = 0x800000;

// X11 channel opens carry no originator port.
constexpr uint32_t COMPAT_X11_NO_ORIGIN_PORT = 0x8;
// The old handling of forwarding listener addresses.
constexpr uint32_t COMPAT_OLD_FORWARD_ADDRESS = 0x1000000;
// Remote forwarding requests name numeric addresses ("0.0.0.0", "127.0.0.1").
constexpr uint32_t COMPAT_NUMERIC_REMOTE_FORWARD = 0x2000000;

// Protocol preference bits.
constexpr int PROTOCOL_SSH1 = 1;
constexpr int PROTOCOL_SSH1_PREFERRED = 2;
constexpr int PROTOCOL_SSH2 = 4;

void compat_set_protocol20();
void compat_set_protocol13();
// Sets peer_compat_flags from the first table entry whose patterns match the version text.
void compat_match_peer(const char* version);
int parse_protocol_spec(const char* text);
// The list itself, or a new list without the AES names when the peer needs that.
char* compat_filter_ciphers(char* list);
