// In-memory ZMODEM peers for the engine's tests: a link that hands out a fixed input and keeps
// what was written, and builders of headers and subpackets as a sender puts them on the wire.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"

namespace {

// A link that hands out a fixed input and keeps everything written.
class ScriptLink final : public TransferLink {
public:
    std::string input;
    size_t at = 0;
    std::string output;
    int writes_taken = -1;      // writes accepted before the link refuses them; -1 no limit
    int connected_writes = -1;  // writes before the line drops; -1 never
    size_t piece = 0;           // bytes handed out by one read; 0 as many as asked for

    int write(const uint8_t* data, int length) override {
        if (connected_writes == 0)
            return -1;
        if (connected_writes > 0)
            --connected_writes;
        if (writes_taken == 0)
            return 0;
        if (writes_taken > 0)
            --writes_taken;
        output.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    int read_host(uint8_t* buffer, int limit) override {
        size_t n = std::min(static_cast<size_t>(limit), input.size() - at);
        if (piece)
            n = std::min(n, piece);
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return static_cast<int>(n);
    }
    bool connected() override { return connected_writes != 0; }
    void begin_binary() override {}
};

// A receiver that answers what the sender wrote: each reply goes once the sender's output holds
// its mark that many more times than when the reply before went (an empty mark: at once), and
// the sender has then read the line that many times more and found nothing (a slow receiver).
class ReplyLink final : public TransferLink {
public:
    struct Reply {
        std::string mark;
        int times;
        std::string bytes;
        int quiet_reads = 0;
    };
    std::vector<Reply> replies;
    std::string output;
    bool in_flight = false;  // a network link

    int write(const uint8_t* data, int length) override {
        output.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    int read_host(uint8_t* buffer, int limit) override {
        if (pending_.empty() && next_ < replies.size() && due(replies[next_])) {
            if (quiet_++ < replies[next_].quiet_reads)
                return 0;
            quiet_ = 0;
            pending_ = replies[next_++].bytes;
        }
        const size_t n = std::min(pending_.size(), static_cast<size_t>(limit));
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        return static_cast<int>(n);
    }
    bool connected() override { return true; }
    bool holds_data_in_flight() override { return in_flight; }
    void begin_binary() override {}

    // Times the output holds text.
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (size_t at = output.find(text); at != std::string::npos;
             at = output.find(text, at + text.size()))
            ++n;
        return n;
    }

private:
    bool due(const Reply& reply) {
        if (quiet_ > 0)
            return true;  // found due already, waiting out its quiet reads
        size_t at = from_;
        for (int k = 0; k < reply.times; ++k) {
            at = output.find(reply.mark, at);
            if (at == std::string::npos)
                return false;
            at += reply.mark.size();
        }
        from_ = at;
        return true;
    }
    size_t next_ = 0;
    size_t from_ = 0;
    int quiet_ = 0;
    std::string pending_;
};

inline std::string hex2(int v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", v & 0xFF);
    return b;
}

// A hex header as a sender puts it on the wire (lower-case digits unless upper is asked).
inline std::string hex_header(int type, std::vector<uint8_t> bytes, bool variable = false,
                       bool upper = false) {
    std::string s = "**\x18";
    s += variable ? "b" + hex2(static_cast<int>(bytes.size())) : "B";
    uint16_t crc = zm_crc16_update(0, static_cast<uint8_t>(type));
    std::string digits = hex2(type);
    for (uint8_t b : bytes) {
        digits += hex2(b);
        crc = zm_crc16_update(crc, b);
    }
    digits += hex2(crc >> 8) + hex2(crc & 0xFF);
    if (upper)
        for (char& c : digits)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s + digits + "\r\x8a\x11";
}

// ZDLE escaping of every control byte, as a fixture builder would do it.
inline std::string escaped(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        if ((b & 0x60) == 0 || b == 0xFF || b == 0x7F) {
            s += '\x18';
            s += b == 0xFF ? 'm' : b == 0x7F ? 'l' : static_cast<char>(b ^ 0x40);
        } else {
            s += static_cast<char>(b);
        }
    }
    return s;
}

// A binary header with CRC-32 ("C", or "c" with its length).
inline std::string bin32_header(int type, std::vector<uint8_t> bytes, bool variable = false) {
    std::vector<uint8_t> covered{static_cast<uint8_t>(type)};
    covered.insert(covered.end(), bytes.begin(), bytes.end());
    const uint32_t crc = zm_crc32(covered.data(), static_cast<int>(covered.size()));
    std::vector<uint8_t> all = covered;
    for (int i = 0; i < 4; ++i)
        all.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    std::string s = "*\x18";
    s += variable ? "c" + escaped({static_cast<uint8_t>(bytes.size())}) : "C";
    return s + escaped(all);
}

// A data subpacket with CRC-32 over raw (already encoded) bytes, ended by letter.
inline std::string subpacket32(const std::string& raw, char letter) {
    std::vector<uint8_t> covered(raw.begin(), raw.end());
    covered.push_back(static_cast<uint8_t>(letter));
    const uint32_t crc = zm_crc32(covered.data(), static_cast<int>(covered.size()));
    std::vector<uint8_t> data(raw.begin(), raw.end());
    std::string s = escaped(data) + "\x18" + letter;
    std::vector<uint8_t> tail;
    for (int i = 0; i < 4; ++i)
        tail.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return s + escaped(tail);
}

// A ZFILE offer: the binary header with the flags (ZF0 first), then the name, its NUL, the
// numbers (when given) and their NUL as a ZCRCW subpacket.
inline std::string zfile_offer(const std::string& name, const std::string& numbers,
                               uint8_t conversion = 1, uint8_t management = 0) {
    std::string info = name + std::string(1, '\0');
    if (!numbers.empty())
        info += numbers + std::string(1, '\0');
    return bin32_header(ZFILE, {0, 0, management, conversion}) + subpacket32(info, 'k');
}

// A whole file from a scripted sender: ZFILE, ZDATA at 0 with the content, ZEOF.
inline std::string scripted_file(const std::string& name, const std::string& content,
                                 const std::string& numbers) {
    const auto size = static_cast<uint8_t>(content.size());
    return zfile_offer(name, numbers) + bin32_header(ZDATA, {0, 0, 0, 0}) +
           subpacket32(content, 'h') + bin32_header(ZEOF, {size, 0, 0, 0});
}

// The end of a scripted batch: ZFIN, and "OO" after our ZFIN.
inline std::string scripted_end() { return hex_header(ZFIN, {0, 0, 0, 0}) + "OO"; }

}  // namespace
