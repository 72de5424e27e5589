#include "openssh/authfile.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "openssh/buffer.h"
#include "openssh/cipher.h"
#include "openssh/log.h"
#include "openssh/misc.h"

namespace {

constexpr char SSH1_IDENTIFICATION[] = "SSH PRIVATE KEY FILE FORMAT 1.1\n";
constexpr off_t SSH1_MAX_FILE = 1024 * 1024;
constexpr size_t KEY_LINE = 8192;

// The whole file in `buffer`, or false.
bool read_small_file(int fd, const char* file_name, SshBuffer* buffer) {
    struct stat st;
    if (fstat(fd, &st) < 0) {
        log_error("fstat for key file %.200s failed: %.100s", file_name, std::strerror(errno));
        return false;
    }
    if (st.st_size > SSH1_MAX_FILE) {
        log_error("key file %.200s too large", file_name);
        return false;
    }
    const size_t length = static_cast<size_t>(st.st_size);
    buffer_reset(buffer);
    if (length == 0)
        return true;
    uint8_t* space = static_cast<uint8_t*>(buffer_append_space(buffer, static_cast<uint32_t>(length)));
    if (atomic_io(ATOMIC_READ, fd, space, length) != length) {
        log_debug1("Read from key file %.200s failed: %.100s", file_name, std::strerror(errno));
        buffer_reset(buffer);
        return false;
    }
    return true;
}

// Reads the clear header of an SSH-1 private-key file: cipher number, then the public numbers.
SshKey* parse_ssh1_header(SshBuffer* buffer, const char* file_name, int* cipher_out, char** comment_out) {
    const size_t id_length = sizeof SSH1_IDENTIFICATION;  // with its zero byte
    if (buffer_length(buffer) < id_length ||
        std::memcmp(buffer_data(buffer), SSH1_IDENTIFICATION, id_length) != 0) {
        log_debug3("Not a RSA1 key file %.200s.", file_name);
        return nullptr;
    }
    buffer_consume(buffer, static_cast<uint32_t>(id_length));
    uint8_t cipher = 0;
    uint32_t reserved = 0;
    uint32_t bits = 0;
    if (buffer_get_char_ret(buffer, &cipher) < 0 || buffer_get_u32_ret(buffer, &reserved) < 0 ||
        buffer_get_u32_ret(buffer, &bits) < 0)
        return nullptr;
    SshKey* key = key_new(KEY_RSA1);
    uint32_t comment_length = 0;
    char* comment = nullptr;
    if (buffer_get_bignum_ret(buffer, key->rsa->n) < 0 || buffer_get_bignum_ret(buffer, key->rsa->e) < 0 ||
        (comment = buffer_get_string_ret(buffer, &comment_length)) == nullptr) {
        key_free(key);
        return nullptr;
    }
    if (comment_out != nullptr)
        *comment_out = comment;
    else
        xfree(comment);
    if (cipher_out != nullptr)
        *cipher_out = cipher;
    return key;
}

SshKey* load_public_ssh1(int fd, const char* file_name, char** comment_out) {
    SshBuffer buffer;
    buffer_setup(&buffer);
    SshKey* key = nullptr;
    if (read_small_file(fd, file_name, &buffer))
        key = parse_ssh1_header(&buffer, file_name, nullptr, comment_out);
    buffer_release(&buffer);
    return key;
}

// The first line of a text file that parses as a key of `type`.
SshKey* load_public_text(const char* file_name, int type, char** comment_out) {
    FILE* file = std::fopen(file_name, "r");
    if (file == nullptr)
        return nullptr;
    char line[KEY_LINE];
    unsigned long line_number = 0;
    SshKey* result = nullptr;
    while (result == nullptr && read_keyfile_line(file, file_name, line, sizeof line, &line_number) == 0) {
        char* cp = line + std::strspn(line, " \t");
        if (*cp == '\0' || *cp == '#' || *cp == '\n')
            continue;
        SshKey* key = key_new(type);
        if (key_read(key, &cp) == 1) {
            result = key;
            if (comment_out != nullptr)
                *comment_out = xstrcopy(file_name);
        } else {
            key_free(key);
        }
    }
    std::fclose(file);
    return result;
}

bool copy_parameters(EVP_PKEY* pkey, const std::pair<const char*, BIGNUM*>* parts, size_t count) {
    for (size_t i = 0; i < count; i++) {
        BIGNUM* value = nullptr;
        if (EVP_PKEY_get_bn_param(pkey, parts[i].first, &value) != 1 || BN_copy(parts[i].second, value) == nullptr) {
            BN_clear_free(value);
            return false;
        }
        BN_clear_free(value);
    }
    return true;
}

SshKey* key_from_evp(EVP_PKEY* pkey, int type) {
    SshKey* key = key_new_private(type);
    bool ok = false;
    if (type == KEY_RSA) {
        const std::pair<const char*, BIGNUM*> parts[] = {
            {OSSL_PKEY_PARAM_RSA_N, key->rsa->n},           {OSSL_PKEY_PARAM_RSA_E, key->rsa->e},
            {OSSL_PKEY_PARAM_RSA_D, key->rsa->d},           {OSSL_PKEY_PARAM_RSA_FACTOR1, key->rsa->p},
            {OSSL_PKEY_PARAM_RSA_FACTOR2, key->rsa->q},     {OSSL_PKEY_PARAM_RSA_EXPONENT1, key->rsa->dmp1},
            {OSSL_PKEY_PARAM_RSA_EXPONENT2, key->rsa->dmq1}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key->rsa->iqmp},
        };
        ok = copy_parameters(pkey, parts, sizeof parts / sizeof parts[0]);
    } else {
        const std::pair<const char*, BIGNUM*> parts[] = {
            {OSSL_PKEY_PARAM_FFC_P, key->dsa->p},   {OSSL_PKEY_PARAM_FFC_Q, key->dsa->q},
            {OSSL_PKEY_PARAM_FFC_G, key->dsa->g},   {OSSL_PKEY_PARAM_PUB_KEY, key->dsa->y},
            {OSSL_PKEY_PARAM_PRIV_KEY, key->dsa->x},
        };
        ok = copy_parameters(pkey, parts, sizeof parts / sizeof parts[0]);
    }
    if (!ok) {
        key_free(key);
        return nullptr;
    }
    return key;
}

SshKey* load_private_pem(int fd, int type, const char* passphrase, char** comment_out) {
    const int copy = dup(fd);
    FILE* file = copy >= 0 ? fdopen(copy, "r") : nullptr;
    if (file == nullptr) {
        if (copy >= 0)
            close(copy);
        return nullptr;
    }
    // The passphrase always goes in: without one OpenSSL would ask on a terminal itself.
    EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, const_cast<char*>(passphrase));
    std::fclose(file);
    if (pkey == nullptr) {
        log_debug1("PEM_read_PrivateKey failed");
        ERR_clear_error();
        return nullptr;
    }
    SshKey* key = nullptr;
    const int base = EVP_PKEY_get_base_id(pkey);
    if (base == EVP_PKEY_RSA && (type == KEY_RSA || type == KEY_UNSPEC)) {
        key = key_from_evp(pkey, KEY_RSA);
        if (key != nullptr && comment_out != nullptr)
            *comment_out = xstrcopy("rsa w/o comment");
    } else if (base == EVP_PKEY_DSA && (type == KEY_DSA || type == KEY_UNSPEC)) {
        key = key_from_evp(pkey, KEY_DSA);
        if (key != nullptr && comment_out != nullptr)
            *comment_out = xstrcopy("dsa w/o comment");
    } else {
        log_error("PEM_read_PrivateKey: mismatch or unknown EVP_PKEY save_type %d", base);
    }
    EVP_PKEY_free(pkey);
    log_debug1("read PEM private key done: type %s", key != nullptr ? key_type_label(key) : "<unknown>");
    return key;
}

SshKey* load_private_ssh1(int fd, const char* file_name, const char* passphrase, char** comment_out) {
    SshBuffer buffer;
    buffer_setup(&buffer);
    SshKey* result = nullptr;
    int cipher_number = 0;
    SshKey* pub = nullptr;
    if (read_small_file(fd, file_name, &buffer))
        pub = parse_ssh1_header(&buffer, file_name, &cipher_number, comment_out);
    if (pub == nullptr) {
        buffer_release(&buffer);
        return nullptr;
    }
    const SshCipher* cipher = cipher_lookup_number(cipher_number);
    if (cipher == nullptr) {
        log_debug1("Unsupported cipher %d used in key file %.200s.", cipher_number, file_name);
    } else {
        const uint32_t length = buffer_length(&buffer);
        SshBuffer clear;
        buffer_setup(&clear);
        uint8_t* out = static_cast<uint8_t*>(buffer_append_space(&clear, length));
        CipherState state;
        std::memset(&state, 0, sizeof state);
        cipher_set_passphrase_key(&state, cipher, passphrase, CIPHER_DECRYPT);
        cipher_encrypt(&state, out, static_cast<const uint8_t*>(buffer_data(&buffer)), length);
        cipher_cleanup(&state);
        const uint8_t* check = static_cast<const uint8_t*>(buffer_data(&clear));
        if (length < 4 || check[0] != check[2] || check[1] != check[3]) {
            if (*passphrase != '\0')
                log_debug1("Bad passphrase supplied for key file %.200s.", file_name);
        } else {
            buffer_consume(&clear, 4);
            SshKey* key = key_new_private(KEY_RSA1);
            if (BN_copy(key->rsa->n, pub->rsa->n) != nullptr && BN_copy(key->rsa->e, pub->rsa->e) != nullptr &&
                buffer_get_bignum_ret(&clear, key->rsa->d) == 0 && buffer_get_bignum_ret(&clear, key->rsa->iqmp) == 0 &&
                buffer_get_bignum_ret(&clear, key->rsa->q) == 0 && buffer_get_bignum_ret(&clear, key->rsa->p) == 0) {
                rsa_generate_additional_parameters(key);
                result = key;
            } else {
                key_free(key);
            }
        }
        std::memset(buffer_data(&clear), 0, buffer_length(&clear));
        buffer_release(&clear);
    }
    if (result == nullptr && comment_out != nullptr && *comment_out != nullptr) {
        xfree(*comment_out);
        *comment_out = nullptr;
    }
    key_free(pub);
    buffer_release(&buffer);
    return result;
}

}  // namespace

int check_key_file_permissions(int fd, const char* file_name) {
    struct stat st;
    if (fstat(fd, &st) < 0)
        return 0;
    if (st.st_uid == getuid() && (st.st_mode & 077) != 0) {
        log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
        log_error("@         WARNING: UNPROTECTED PRIVATE KEY FILE!          @");
        log_error("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@");
        log_error("Permissions 0%3.3o for '%s' are too open.", static_cast<unsigned>(st.st_mode & 0777), file_name);
        log_error("It is recommended that your private key files are NOT accessible by others.");
        log_error("This private key will be ignored.");
        return 0;
    }
    return 1;
}

SshKey* load_public_key_file(const char* file_name, char** comment_out) {
    const int fd = open(file_name, O_RDONLY);
    if (fd >= 0) {
        SshKey* key = load_public_ssh1(fd, file_name, comment_out);
        close(fd);
        if (key != nullptr)
            return key;
    }
    SshKey* key = load_public_text(file_name, KEY_RSA1, comment_out);
    if (key == nullptr)
        key = load_public_text(file_name, KEY_UNSPEC, comment_out);
    if (key == nullptr && std::strlen(file_name) + 4 < 1024) {
        char* pub_name = nullptr;
        xasprintf(&pub_name, "%s.pub", file_name);
        key = load_public_text(pub_name, KEY_UNSPEC, comment_out);
        xfree(pub_name);
    }
    return key;
}

SshKey* load_private_key_file(int type, const char* file_name, const char* passphrase, char** comment_out,
                              int* permissions_ok) {
    const int fd = open(file_name, O_RDONLY);
    if (fd < 0)
        return nullptr;
    if (!check_key_file_permissions(fd, file_name)) {
        log_error("bad permissions: ignore key: %s", file_name);
        if (permissions_ok != nullptr)
            *permissions_ok = 0;
        close(fd);
        return nullptr;
    }
    if (permissions_ok != nullptr)
        *permissions_ok = 1;
    SshKey* key = nullptr;
    switch (type) {
    case KEY_RSA1:
        key = load_private_ssh1(fd, file_name, passphrase != nullptr ? passphrase : "", comment_out);
        break;
    case KEY_RSA:
    case KEY_DSA:
    case KEY_UNSPEC:
        key = load_private_pem(fd, type, passphrase != nullptr ? passphrase : "", comment_out);
        break;
    default:
        break;
    }
    close(fd);
    return key;
}

namespace {

// The first line of a file, without its line end; empty when it cannot be read.
std::string first_line_of(const std::string& file_name) {
    FILE* file = std::fopen(file_name.c_str(), "r");
    if (file == nullptr)
        return "";
    char line[256] = "";
    if (std::fgets(line, sizeof line, file) == nullptr)
        line[0] = '\0';
    std::fclose(file);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

const char* unsupported_key_file(const char* file_name) {
    const std::string public_line = first_line_of(std::string(file_name) + ".pub");
    if (public_line.rfind("ssh-ed25519", 0) == 0)
        return "ed25519 keys are";
    if (public_line.rfind("ecdsa-", 0) == 0)
        return "ecdsa keys are";
    if (public_line.rfind("sk-", 0) == 0)
        return "security keys are";
    const std::string private_line = first_line_of(file_name);
    if (private_line == "-----BEGIN OPENSSH PRIVATE KEY-----")
        return "the OpenSSH private key format (BEGIN OPENSSH PRIVATE KEY; \"ssh-keygen -p -m PEM\" converts it) is";
    if (private_line == "-----BEGIN EC PRIVATE KEY-----")
        return "ecdsa keys are";
    return nullptr;
}
