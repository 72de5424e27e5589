// Helpers of the SSH library tests: standard error captured around a call, exact texts for
// death tests, hex, and programs run as oracles.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "openssh/log.h"

// The text of a string the library allocated, which it frees; "(null)" for none.
inline std::string take(char* text) {
    std::string copy = text != nullptr ? text : "(null)";
    if (text != nullptr)
        xfree(text);
    return copy;
}

// A regular expression matching exactly `text` (what a fatal exit writes to standard error).
inline std::string exact_text(const std::string& text) {
    std::string re = "^";
    for (char c : text) {
        if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos)
            re += '\\';
        re += c;
    }
    return re + "$";
}

// The text written to descriptor 2 while `run` runs.
template <typename F>
std::string capture_stderr(F run) {
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(sink), STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(sink);
    int c;
    while ((c = std::fgetc(sink)) != EOF)
        text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

inline std::string to_hex(const uint8_t* bytes, size_t n) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; i++) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

inline std::string to_hex(const std::vector<uint8_t>& bytes) {
    return to_hex(bytes.data(), bytes.size());
}

inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Runs a shell command line built by the test from its own fixed words; its standard output.
inline std::string run_command(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    const int rc = pclose(pipe);
    if (status != nullptr)
        *status = rc;
    return out;
}

// Every test starts with the log at its default: info, on standard error.
class SshTest : public ::testing::Test {
protected:
    void SetUp() override { log_setup("ssh", LOG_LEVEL_INFO, LOG_FACILITY_USER, 1); }
};

inline std::string u32(uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    return std::string(bytes, 4);
}

// Plain packets, as both sides write them before the first NEWKEYS.
inline std::string plain_packet(const std::string& payload) {
    const uint32_t length = 5 + static_cast<uint32_t>(payload.size());
    uint32_t padding = 8 - length % 8;
    if (padding < 4)
        padding += 8;
    std::string packet(4, '\0');
    packet.replace(0, 4, u32(static_cast<uint32_t>(1 + payload.size() + padding)));
    packet += static_cast<char>(padding);
    packet += payload;
    packet += std::string(padding, '\0');
    return packet;
}

inline std::string ssh_string(const std::string& text) {
    return u32(static_cast<uint32_t>(text.size())) + text;
}
