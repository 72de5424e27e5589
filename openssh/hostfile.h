// Known-hosts files: one entry a line, a host field (patterns, or one hashed name) and a key.
#pragma once

#include <string>
#include <vector>

#include "openssh/key.h"

enum HostStatus { HOST_OK = 0, HOST_NEW = 1, HOST_CHANGED = 2, HOST_FOUND = 3 };

constexpr const char* HASH_MAGIC = "|1|";
constexpr char HASH_DELIM = '|';

// With a key: OK, NEW or CHANGED (the last unequal entry's key in `found`, which the caller
// frees, and its line in `line_out`). Without one (key null): FOUND when an entry of
// `key_type` exists for the host, else NEW.
HostStatus check_host_in_hostfile(const char* file_name, const char* host, const SshKey* key, int key_type,
                                  SshKey** found, int* line_out);
// An entry for a host whose key this client cannot read or check (ed25519 and ecdsa keys, what
// today's ssh writes): its line, the key type's name and the key's SHA256 fingerprint.
struct UncheckableHostKey {
    int line;
    std::string type;
    std::string fingerprint;
};
std::vector<UncheckableHostKey> uncheckable_host_keys(const char* file_name, const char* host);
// 1 when a "@revoked" entry of the file names `key` for `host` (its line in `line_out`), else 0.
int host_key_revoked(const char* file_name, const char* host, const SshKey* key, int* line_out);
// Appends "host key"; 1 on success (also without a key), 0 on failure.
int add_host_to_hostfile(const char* file_name, const char* host, const SshKey* key, int store_hash);
// "|1|salt|hash" of `host`: with the salt of `hashed_field` (its first `field_length` bytes),
// or a new salt when that is null. Null when the field is malformed. A static buffer.
char* host_hash(const char* host, const char* hashed_field, unsigned field_length);
