/*
 * Reads and extends known-hosts files. Lookups open the file, take it line by line, test the host
 * field against plain patterns or a salted hash, and only then parse the key text that follows.
 * Plain entries go through one shared walker whose callback decides whether to go on, while
 * revoked entries have a loop of their own because the walker passes over marked lines. Hashing
 * serves both directions: with an existing field it reuses that field's salt so the results can be
 * compared, and without one it draws a new salt for a line to be appended.
 */
#include "openssh/hostfile.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "openssh/buffer.h"
#include "openssh/log.h"
#include "openssh/match.h"
#include "openssh/misc.h"

namespace {

// Both lengths equal the SHA-1 output size. A salt of another decoded length is refused, so the
// HMAC key is 20 bytes throughout.
constexpr size_t SALT_LENGTH = 20;
constexpr size_t HASH_LENGTH = 20;
// Bounds both stack buffers in extract_salt; a longer salt text is turned away before it is
// copied.
constexpr size_t MAX_ENCODED_SALT = 1024;
constexpr size_t HOSTFILE_LINE = 8192;

// The 20-byte salt of a hashed field, or false when the field is malformed.
bool extract_salt(const char* field, unsigned length, uint8_t* salt) {
    const size_t magic_length = std::strlen(HASH_MAGIC);
    // The field is a slice of a longer line, so its length is tested before the prefix. A field of
    // 2 bytes cannot hold "|1|".
    if (length < magic_length) {
        log_debug2("extract_salt: string too short");
        return false;
    }
    if (std::strncmp(field, HASH_MAGIC, magic_length) != 0) {
        log_debug2("extract_salt: invalid magic identifier");
        return false;
    }
    const char* start = field + magic_length;
    // The search stops at the end of the field, so a delimiter further along the line, in the key
    // or its comment, is not taken for the end of the salt.
    const char* end = static_cast<const char*>(std::memchr(start, HASH_DELIM, length - magic_length));
    if (end == nullptr) {
        log_debug2("extract_salt: missing salt termination character");
        return false;
    }
    const size_t encoded_length = static_cast<size_t>(end - start);
    // The upper limit leaves room for the terminator: 1024 characters plus one zero byte just fill
    // `encoded`.
    if (encoded_length == 0 || encoded_length > MAX_ENCODED_SALT) {
        log_debug2("extract_salt: bad encoded salt length %u", static_cast<unsigned>(encoded_length));
        return false;
    }
    char encoded[MAX_ENCODED_SALT + 1];
    std::memcpy(encoded, start, encoded_length);
    encoded[encoded_length] = '\0';
    uint8_t decoded[MAX_ENCODED_SALT];
    const int decoded_length = base64_decode(encoded, decoded, sizeof decoded);
    if (decoded_length < 0) {
        log_debug2("extract_salt: salt decode error");
        return false;
    }
    // A well-formed salt is 28 base64 characters, which decode to 20 bytes. The exact test matters
    // because the copy below takes 20 bytes whatever was decoded.
    if (static_cast<size_t>(decoded_length) != SALT_LENGTH) {
        log_debug2("extract_salt: expected salt len %d, got %d", static_cast<int>(SALT_LENGTH), decoded_length);
        return false;
    }
    std::memcpy(salt, decoded, SALT_LENGTH);
    return true;
}

// Does the entry's host field name `host`? Plain fields are pattern lists; a hashed field
// must equal the host's hash under the field's own salt, over its whole length.
bool host_field_matches(const char* host, const char* field, unsigned length, const char* file_name, int line) {
    // Only a result of 1 counts as a match. Anything else falls through to the hash test, which a
    // field not starting with '|' fails at once.
    if (host_pattern_match(host, field, length) == 1)
        return true;
    if (length == 0 || field[0] != HASH_DELIM)
        return false;
    const char* hashed = host_hash(host, field, length);
    if (hashed == nullptr) {
        log_debug1("Invalid hashed host line %d of %s", line, file_name);
        return false;
    }
    // Comparing lengths first keeps memcmp inside the hashed string and refuses a field that
    // carries extra bytes after a correct hash. A full hashed field has 3 + 28 + 1 + 28 = 60
    // characters.
    return std::strlen(hashed) == length && std::memcmp(hashed, field, length) == 0;
}

// Where the key of a line naming `host` begins; null for blank lines, comments, marked lines
// (revoked keys, certificate authorities) and entries of other hosts.
char* key_of_entry_for(const char* host, char* line, const char* file_name, unsigned long line_number) {
    char* cp = line + std::strspn(line, " \t");
    if (*cp == '\0' || *cp == '#' || *cp == '\n' || *cp == '@')
        return nullptr;
    const unsigned field_length = static_cast<unsigned>(std::strcspn(cp, " \t"));
    if (!host_field_matches(host, cp, field_length, file_name, static_cast<int>(line_number)))
        return nullptr;
    cp += field_length;
    // The result points into the caller's line buffer, so it lasts only until the next line is
    // read. It may point at an empty string when nothing follows the host field.
    return cp + std::strspn(cp, " \t");
}

// Calls visit(key text, line number) for each entry of the file that names `host`, until it
// answers false. False when the file cannot be opened.
template <typename Visit>
bool for_each_entry_for(const char* file_name, const char* host, Visit visit) {
    FILE* file = std::fopen(file_name, "r");
    if (file == nullptr)
        return false;
    char line[HOSTFILE_LINE];
    unsigned long line_number = 0;
    // The reader also advances `line_number`, so the callback sees the file's own numbering, with
    // blank and skipped lines counted.
    while (read_keyfile_line(file, file_name, line, sizeof line, &line_number) == 0) {
        char* cp = key_of_entry_for(host, line, file_name, line_number);
        if (cp != nullptr && !visit(cp, line_number))
            break;
    }
    std::fclose(file);
    return true;
}

// Hands the entry's key to the caller when it asked for it (replacing an earlier one).
void keep_found(SshKey** found, SshKey* candidate) {
    // Ownership of `candidate` ends here either way: it is freed, or it passes to the caller
    // through `found`. Callers must not touch it afterwards.
    if (found == nullptr) {
        key_free(candidate);
        return;
    }
    if (*found != nullptr)
        key_free(*found);
    *found = candidate;
}

}  // namespace

char* host_hash(const char* host, const char* hashed_field, unsigned field_length) {
    // Each call overwrites this buffer, so a result must be compared or written out before another
    // host is hashed.
    static char result[1024];
    uint8_t salt[SALT_LENGTH];
    if (hashed_field == nullptr) {
        if (RAND_bytes(salt, sizeof salt) != 1)
            ssh_fatal("host_hash: RAND_bytes failed");
    } else if (!extract_salt(hashed_field, field_length, salt)) {
        return nullptr;
    }
    uint8_t digest[EVP_MAX_MD_SIZE];
    size_t digest_length = 0;
    // The salt is the HMAC key and the host name, without its terminating zero, is the message.
    // The same salt and name therefore give the same field, which is what makes lookups possible.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, salt, sizeof salt,
                  reinterpret_cast<const uint8_t*>(host), std::strlen(host), digest, sizeof digest,
                  &digest_length) == nullptr ||
        digest_length != HASH_LENGTH)
        ssh_fatal("host_hash: HMAC failed");
    char encoded_salt[64];
    char encoded_hash[64];
    if (base64_encode(salt, sizeof salt, encoded_salt, sizeof encoded_salt) < 0 ||
        base64_encode(digest, HASH_LENGTH, encoded_hash, sizeof encoded_hash) < 0)
        ssh_fatal("host_hash: __b64_ntop failed");
    // Salt and hash take 28 characters each, so the text needs 60 characters plus the terminator.
    std::snprintf(result, sizeof result, "%s%s%c%s", HASH_MAGIC, encoded_salt, HASH_DELIM, encoded_hash);
    return result;
}

HostStatus check_host_in_hostfile(const char* file_name, const char* host, const SshKey* key, int key_type,
                                  SshKey** found, int* line_out) {
    log_debug3("check_host_in_hostfile: filename %s", file_name);
    const int wanted_type = key != nullptr ? key->type : key_type;
    HostStatus status = HOST_NEW;
    for_each_entry_for(file_name, host, [&](char* cp, unsigned long line_number) {
        SshKey* candidate = key_new(wanted_type);
        // An entry whose key cannot be read as the wanted type is passed over, so it does not turn
        // the status into HOST_CHANGED.
        if (key_read(candidate, &cp) != 1) {
            key_free(candidate);
            return true;
        }
        if (key == nullptr) {
            // Only the type was asked.
            if (candidate->type != key_type) {
                key_free(candidate);
                return true;
            }
            status = HOST_FOUND;
        } else if (key_equal(key, candidate)) {
            log_debug3("check_host_in_hostfile: match line %d", static_cast<int>(line_number));
            status = HOST_OK;
        } else {
            status = HOST_CHANGED;
        }
        if (line_out != nullptr)
            *line_out = static_cast<int>(line_number);
        keep_found(found, candidate);
        // Only HOST_CHANGED keeps the walk going; HOST_OK and HOST_FOUND are final.
        return status == HOST_CHANGED;
    });
    return status;
}

std::vector<UncheckableHostKey> uncheckable_host_keys(const char* file_name, const char* host) {
    std::vector<UncheckableHostKey> entries;
    for_each_entry_for(file_name, host, [&entries](char* cp, unsigned long line_number) {
        const size_t type_length = std::strcspn(cp, " \t\r\n");
        const std::string type(cp, type_length);
        // Lines of SSH-1 keys start with a number; the types this client reads are checked.
        if (type.empty() || std::isdigit(static_cast<unsigned char>(type[0])) ||
            key_type_from_name(type.c_str()) != KEY_UNSPEC)
            return true;
        cp += type_length;
        cp += std::strspn(cp, " \t");
        const std::string encoded(cp, std::strcspn(cp, " \t\r\n"));
        // Decoded base64 is shorter than its text, so a blob as long as the text has room enough.
        std::vector<uint8_t> blob(encoded.size());
        const int blob_length = base64_decode(encoded.c_str(), blob.data(), blob.size());
        if (blob_length <= 0)
            return true;
        char* fingerprint = blob_sha256_fingerprint(blob.data(), static_cast<uint32_t>(blob_length));
        // The entry takes its own copy of the fingerprint as a std::string, which is why the C
        // string can be freed right after.
        entries.push_back({static_cast<int>(line_number), type, fingerprint});
        xfree(fingerprint);
        return true;
    });
    return entries;
}

int host_key_revoked(const char* file_name, const char* host, const SshKey* key, int* line_out) {
    static const char REVOKED[] = "@revoked";
    FILE* file = std::fopen(file_name, "r");
    if (file == nullptr)
        return 0;
    char line[HOSTFILE_LINE];
    unsigned long line_number = 0;
    int revoked = 0;
    while (!revoked && read_keyfile_line(file, file_name, line, sizeof line, &line_number) == 0) {
        char* cp = line + std::strspn(line, " \t");
        // The character after the marker is tested too, so a longer word such as "@revokedx" is
        // not taken for the marker.
        if (std::strncmp(cp, REVOKED, sizeof REVOKED - 1) != 0 || std::strchr(" \t", cp[sizeof REVOKED - 1]) == nullptr)
            continue;
        cp += sizeof REVOKED - 1;
        cp += std::strspn(cp, " \t");
        const unsigned field_length = static_cast<unsigned>(std::strcspn(cp, " \t"));
        if (!host_field_matches(host, cp, field_length, file_name, static_cast<int>(line_number)))
            continue;
        cp += field_length;
        cp += std::strspn(cp, " \t");
        SshKey* candidate = key_new(key->type);
        // Both the host field and the key must agree. The first such entry ends the loop, and the
        // candidate is freed on each pass, match or not.
        if (key_read(candidate, &cp) == 1 && key_equal(key, candidate)) {
            revoked = 1;
            if (line_out != nullptr)
                *line_out = static_cast<int>(line_number);
        }
        key_free(candidate);
    }
    std::fclose(file);
    return revoked;
}

int add_host_to_hostfile(const char* file_name, const char* host, const SshKey* key, int store_hash) {
    if (key == nullptr)
        return 1;
    // Append mode leaves existing entries alone and creates the file when there is none.
    FILE* file = std::fopen(file_name, "a");
    if (file == nullptr)
        return 0;
    const char* name = host;
    if (store_hash) {
        // A null field asks for a new salt, so adding the same host twice yields two different
        // hashed names.
        name = host_hash(host, nullptr, 0);
        if (name == nullptr) {
            log_error("add_host_to_hostfile: host_hash failed");
            std::fclose(file);
            return 0;
        }
    }
    std::fprintf(file, "%s ", name);
    int success = 0;
    if (key_write(key, file)) {
        success = 1;
    } else {
        log_error("add_host_to_hostfile: saving key in %s failed", file_name);
    }
    // The newline is written even when the key was not, so that a later entry starts on a line of
    // its own.
    std::fprintf(file, "\n");
    // Output is buffered, so a full disk may show only when the file is closed; a failed close
    // therefore turns success into failure.
    if (std::fclose(file) != 0)
        success = 0;
    return success;
}
