#include "openssh/buffer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "openssh/log.h"
#include "openssh/misc.h"

namespace {

constexpr uint32_t BUFFER_START_SIZE = 4096;
constexpr uint32_t BUFFER_GROWTH_STEP = 32768;
constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t grown_size(uint32_t allocated, uint32_t n) {
    const uint64_t wanted = static_cast<uint64_t>(allocated) + n;
    const uint64_t rounded = (wanted + BUFFER_GROWTH_STEP - 1) / BUFFER_GROWTH_STEP * BUFFER_GROWTH_STEP;
    return rounded > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rounded);
}

// Moves the unread bytes to the front once more than a compaction's worth has been read.
bool compact_if_worthwhile(SshBuffer* buffer) {
    if (buffer->offset <= std::min(buffer->allocated, BUFFER_MAX_APPEND))
        return false;
    std::memmove(buffer->storage, buffer->storage + buffer->offset, buffer->end - buffer->offset);
    buffer->end -= buffer->offset;
    buffer->offset = 0;
    return true;
}

// Growing copies into a fresh block and wipes the old one, so key material never stays behind in
// freed memory.
void grow_storage(SshBuffer* buffer, uint32_t new_size) {
    uint8_t* grown = static_cast<uint8_t*>(xmalloc(new_size));
    std::memcpy(grown, buffer->storage, buffer->end);
    OPENSSL_cleanse(buffer->storage, buffer->allocated);
    std::free(buffer->storage);
    buffer->storage = grown;
    buffer->allocated = new_size;
}

int base64_value(int c) {
    const char* p = c != '\0' ? std::strchr(BASE64_ALPHABET, c) : nullptr;
    return p != nullptr ? static_cast<int>(p - BASE64_ALPHABET) : -1;
}

const char* skip_space(const char* p) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        p++;
    return p;
}

}  // namespace

void buffer_setup(SshBuffer* buffer) {
    buffer->storage = static_cast<uint8_t*>(xmalloc(BUFFER_START_SIZE));
    buffer->allocated = BUFFER_START_SIZE;
    buffer->offset = 0;
    buffer->end = 0;
}

void buffer_release(SshBuffer* buffer) {
    if (buffer->allocated != 0 && buffer->storage != nullptr) {
        OPENSSL_cleanse(buffer->storage, buffer->allocated);
        xfree(buffer->storage);
        buffer->storage = nullptr;
        buffer->allocated = 0;
    }
}

void buffer_reset(SshBuffer* buffer) {
    buffer->offset = 0;
    buffer->end = 0;
}

uint32_t buffer_length(const SshBuffer* buffer) {
    return buffer->end - buffer->offset;
}

void* buffer_data(const SshBuffer* buffer) {
    return buffer->storage + buffer->offset;
}

void* buffer_append_space(SshBuffer* buffer, uint32_t n) {
    if (n > BUFFER_MAX_APPEND)
        ssh_fatal("buffer_append_space: len %u not supported", n);
    if (buffer->offset == buffer->end)
        buffer_reset(buffer);
    for (;;) {
        if (static_cast<uint64_t>(buffer->end) + n < buffer->allocated) {
            void* space = buffer->storage + buffer->end;
            buffer->end += n;
            return space;
        }
        if (compact_if_worthwhile(buffer))
            continue;
        const uint32_t new_size = grown_size(buffer->allocated, n);
        if (new_size > BUFFER_MAX_SIZE)
            ssh_fatal("buffer_append_space: alloc %u not supported", new_size);
        grow_storage(buffer, new_size);
    }
}

void buffer_add(SshBuffer* buffer, const void* bytes, uint32_t n) {
    void* space = buffer_append_space(buffer, n);
    if (n != 0)
        std::memcpy(space, bytes, n);
}

int buffer_can_grow(SshBuffer* buffer, uint32_t n) {
    if (n > BUFFER_MAX_APPEND)
        return 0;
    if (buffer->offset == buffer->end)
        buffer_reset(buffer);
    for (;;) {
        if (static_cast<uint64_t>(buffer->end) + n < buffer->allocated)
            return 1;
        if (!compact_if_worthwhile(buffer))
            return grown_size(buffer->allocated, n) <= BUFFER_MAX_SIZE ? 1 : 0;
    }
}

int buffer_get_ret(SshBuffer* buffer, void* destination, uint32_t n) {
    if (n > buffer_length(buffer)) {
        log_error("buffer_get_ret: trying to get more bytes %d than in buffer %d",
                  static_cast<int>(n), static_cast<int>(buffer_length(buffer)));
        return -1;
    }
    if (n != 0)
        std::memcpy(destination, buffer->storage + buffer->offset, n);
    buffer->offset += n;
    return 0;
}

void buffer_get(SshBuffer* buffer, void* destination, uint32_t n) {
    if (buffer_get_ret(buffer, destination, n) == -1)
        ssh_fatal("buffer_get: buffer error");
}

int buffer_consume_ret(SshBuffer* buffer, uint32_t n) {
    if (n > buffer_length(buffer)) {
        log_error("buffer_consume_ret: trying to get more bytes than in buffer");
        return -1;
    }
    buffer->offset += n;
    return 0;
}

void buffer_consume(SshBuffer* buffer, uint32_t n) {
    if (buffer_consume_ret(buffer, n) == -1)
        ssh_fatal("buffer_consume: buffer error");
}

void buffer_consume_end(SshBuffer* buffer, uint32_t n) {
    if (n > buffer_length(buffer))
        ssh_fatal("buffer_consume_end: trying to get more bytes than in buffer");
    buffer->end -= n;
}

void buffer_put_byte(SshBuffer* buffer, uint8_t value) {
    buffer_add(buffer, &value, 1);
}

void buffer_put_u32(SshBuffer* buffer, uint32_t value) {
    uint8_t bytes[4];
    write_be32(bytes, value);
    buffer_add(buffer, bytes, sizeof bytes);
}

void buffer_put_data(SshBuffer* buffer, const void* bytes, uint32_t n) {
    buffer_put_u32(buffer, n);
    buffer_add(buffer, bytes, n);
}

void buffer_put_cstring(SshBuffer* buffer, const char* text) {
    if (text == nullptr)
        ssh_fatal("buffer_put_cstring: s == NULL");
    buffer_put_data(buffer, text, static_cast<uint32_t>(std::strlen(text)));
}

int buffer_get_char_ret(SshBuffer* buffer, uint8_t* out) {
    if (buffer_get_ret(buffer, out, 1) == -1) {
        log_error("buffer_get_char_ret: buffer_get_ret failed");
        return -1;
    }
    return 0;
}

uint8_t buffer_get_char(SshBuffer* buffer) {
    uint8_t value = 0;
    if (buffer_get_char_ret(buffer, &value) == -1)
        ssh_fatal("buffer_get_char: buffer error");
    return value;
}

int buffer_get_u32_ret(SshBuffer* buffer, uint32_t* out) {
    uint8_t bytes[4];
    if (buffer_get_ret(buffer, bytes, sizeof bytes) == -1)
        return -1;
    *out = read_be32(bytes);
    return 0;
}

uint32_t buffer_get_int(SshBuffer* buffer) {
    uint32_t value = 0;
    if (buffer_get_u32_ret(buffer, &value) == -1)
        ssh_fatal("buffer_get_int: buffer error");
    return value;
}

char* buffer_get_string_ret(SshBuffer* buffer, uint32_t* length_out) {
    uint32_t length = 0;
    if (buffer_get_u32_ret(buffer, &length) == -1) {
        log_error("buffer_get_string_ret: no string length");
        return nullptr;
    }
    if (length > BUFFER_MAX_STRING) {
        log_error("buffer_get_string_ret: bad string length %u", length);
        return nullptr;
    }
    char* value = static_cast<char*>(xmalloc(length + 1));
    if (buffer_get_ret(buffer, value, length) == -1) {
        log_error("buffer_get_string_ret: buffer_get failed");
        xfree(value);
        return nullptr;
    }
    value[length] = '\0';
    if (length_out != nullptr)
        *length_out = length;
    return value;
}

char* buffer_get_string(SshBuffer* buffer, uint32_t* length_out) {
    char* value = buffer_get_string_ret(buffer, length_out);
    if (value == nullptr)
        ssh_fatal("buffer_get_string: buffer error");
    return value;
}

const void* buffer_get_string_ptr(SshBuffer* buffer, uint32_t* length_out) {
    const uint32_t length = buffer_get_int(buffer);
    if (length > BUFFER_MAX_STRING)
        ssh_fatal("buffer_get_string_ptr: bad string length %u", length);
    const void* value = buffer_data(buffer);
    buffer_consume(buffer, length);
    if (length_out != nullptr)
        *length_out = length;
    return value;
}

int buffer_put_bignum2_ret(SshBuffer* buffer, const BIGNUM* value) {
    if (BN_is_zero(value)) {
        buffer_put_u32(buffer, 0);
        return 0;
    }
    if (BN_is_negative(value)) {
        log_error("buffer_put_bignum2_ret: negative numbers not supported");
        return -1;
    }
    const int bin_size = BN_num_bytes(value);
    const uint32_t bytes = static_cast<uint32_t>(bin_size) + 1;
    uint8_t* temp = static_cast<uint8_t*>(xmalloc(bytes));
    temp[0] = 0;
    const int written = BN_bn2bin(value, temp + 1);
    if (written != bin_size) {
        log_error("buffer_put_bignum2_ret: BN_bn2bin() failed: oi %d != bin_size %d", written, bin_size);
        xfree(temp);
        return -1;
    }
    // The sign byte goes in front only when the magnitude's top bit is set.
    const uint32_t skip = (temp[1] & 0x80) ? 0 : 1;
    buffer_put_data(buffer, temp + skip, bytes - skip);
    OPENSSL_cleanse(temp, bytes);
    xfree(temp);
    return 0;
}

void buffer_put_bignum2(SshBuffer* buffer, const BIGNUM* value) {
    if (buffer_put_bignum2_ret(buffer, value) == -1)
        ssh_fatal("buffer_put_bignum2: buffer error");
}

int buffer_get_bignum2_ret(SshBuffer* buffer, BIGNUM* value) {
    uint32_t length = 0;
    uint8_t* bin = reinterpret_cast<uint8_t*>(buffer_get_string_ret(buffer, &length));
    if (bin == nullptr) {
        log_error("buffer_get_bignum2_ret: invalid bignum");
        return -1;
    }
    int result = 0;
    if (length > 0 && (bin[0] & 0x80)) {
        log_error("buffer_get_bignum2_ret: negative numbers not supported");
        result = -1;
    } else if (length > BUFFER_MAX_BIGNUM_BYTES) {
        log_error("buffer_get_bignum2_ret: cannot handle BN of size %d", static_cast<int>(length));
        result = -1;
    } else if (BN_bin2bn(bin, static_cast<int>(length), value) == nullptr) {
        log_error("buffer_get_bignum2_ret: BN_bin2bn failed");
        result = -1;
    }
    OPENSSL_cleanse(bin, length);
    xfree(bin);
    return result;
}

void buffer_get_bignum2(SshBuffer* buffer, BIGNUM* value) {
    if (buffer_get_bignum2_ret(buffer, value) == -1)
        ssh_fatal("buffer_get_bignum2: buffer error");
}

int buffer_put_bignum_ret(SshBuffer* buffer, const BIGNUM* value) {
    const int bits = BN_num_bits(value);
    const int bin_size = (bits + 7) / 8;
    uint8_t* temp = static_cast<uint8_t*>(xmalloc(static_cast<size_t>(bin_size) + 1));
    const int written = BN_bn2bin(value, temp);
    if (written != bin_size) {
        log_error("buffer_put_bignum_ret: BN_bn2bin() failed: oi %d != bin_size %d", written, bin_size);
        xfree(temp);
        return -1;
    }
    uint8_t header[2];
    write_be16(header, static_cast<uint16_t>(bits));
    buffer_add(buffer, header, sizeof header);
    buffer_add(buffer, temp, static_cast<uint32_t>(bin_size));
    OPENSSL_cleanse(temp, static_cast<size_t>(bin_size) + 1);
    xfree(temp);
    return 0;
}

void buffer_put_bignum(SshBuffer* buffer, const BIGNUM* value) {
    if (buffer_put_bignum_ret(buffer, value) == -1)
        ssh_fatal("buffer_put_bignum: buffer error");
}

int buffer_get_bignum_ret(SshBuffer* buffer, BIGNUM* value) {
    uint8_t header[2];
    if (buffer_get_ret(buffer, header, sizeof header) == -1) {
        log_error("buffer_get_bignum_ret: invalid length");
        return -1;
    }
    const uint32_t bytes = (read_be16(header) + 7u) / 8u;
    if (buffer_length(buffer) < bytes) {
        log_error("buffer_get_bignum_ret: input buffer too small");
        return -1;
    }
    if (BN_bin2bn(static_cast<const uint8_t*>(buffer_data(buffer)), static_cast<int>(bytes), value) ==
        nullptr) {
        log_error("buffer_get_bignum_ret: BN_bin2bn failed");
        return -1;
    }
    if (buffer_consume_ret(buffer, bytes) == -1) {
        log_error("buffer_get_bignum_ret: buffer_consume failed");
        return -1;
    }
    return 0;
}

void buffer_get_bignum(SshBuffer* buffer, BIGNUM* value) {
    if (buffer_get_bignum_ret(buffer, value) == -1)
        ssh_fatal("buffer_get_bignum: buffer error");
}

int base64_encode(const uint8_t* bytes, size_t n, char* text, size_t capacity) {
    const size_t needed = (n + 2) / 3 * 4;
    if (needed + 1 > capacity)
        return -1;
    size_t out = 0;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t b0 = bytes[i];
        const uint32_t b1 = i + 1 < n ? bytes[i + 1] : 0;
        const uint32_t b2 = i + 2 < n ? bytes[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        text[out++] = BASE64_ALPHABET[(group >> 18) & 63];
        text[out++] = BASE64_ALPHABET[(group >> 12) & 63];
        text[out++] = i + 1 < n ? BASE64_ALPHABET[(group >> 6) & 63] : '=';
        text[out++] = i + 2 < n ? BASE64_ALPHABET[group & 63] : '=';
    }
    text[out] = '\0';
    return static_cast<int>(out);
}

int base64_decode(const char* text, uint8_t* bytes, size_t capacity) {
    size_t out = 0;
    uint32_t bits = 0;
    int bit_count = 0;
    int position = 0;  // within the group of four
    const char* p = text;
    for (; *p != '\0'; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isspace(c))
            continue;
        if (c == '=')
            break;
        const int value = base64_value(c);
        if (value < 0)
            return -1;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            if (out >= capacity)
                return -1;
            bytes[out++] = static_cast<uint8_t>(bits >> bit_count);
            bits &= (1u << bit_count) - 1;
        }
        position = (position + 1) % 4;
    }
    if (*p == '\0')
        return position == 0 ? static_cast<int>(out) : -1;
    // Padding: allowed only in the third or fourth place of a group.
    if (position < 2)
        return -1;
    p++;
    if (position == 2) {
        p = skip_space(p);
        if (*p != '=')
            return -1;
        p++;
    }
    if (*skip_space(p) != '\0')
        return -1;
    // The spare bits of the last character must be zero.
    if (bits != 0)
        return -1;
    return static_cast<int>(out);
}

int blob_to_base64(const uint8_t* bytes, size_t n, char* text, size_t capacity) {
    return base64_encode(bytes, n, text, capacity);
}

int base64_to_blob(const char* text, uint8_t* bytes, size_t capacity) {
    while (*text == ' ' || *text == '\t')
        text++;
    const size_t length = std::strcspn(text, " \t");
    char* word = static_cast<char*>(xmalloc(length + 1));
    std::memcpy(word, text, length);
    word[length] = '\0';
    const int result = base64_decode(word, bytes, capacity);
    xfree(word);
    return result;
}
