// What the transfer fuzz targets run on: a clock that jumps a second at every reading, so that
// every time-out comes at once, and a link that hands out the fuzzer's input.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/clock.h"
#include "transfer/transfer_link.h"

class JumpingClock final : public Clock {
public:
    int64_t now_ms() override { return now += 1000; }
    int64_t now = 0;
};

class InputLink final : public TransferLink {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    int write(const uint8_t*, int length) override { return length; }
    // The end of the input is a lost link, so that a reader stops at once instead of waiting.
    int read_host(uint8_t* buffer, int limit) override {
        if (at >= size)
            return -1;
        const size_t n = size - at < static_cast<size_t>(limit) ? size - at : static_cast<size_t>(limit);
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<int>(n);
    }
    bool connected() override { return true; }
    void wait_readable(int) override {}
    void begin_binary() override {}
};
