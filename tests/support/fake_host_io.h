// An in-memory host link for tests: each read hands out the next queued reply (data, a result
// code, or data with a record mark), cut at the read's limit; writes are collected. With a fake
// clock given, every read moves it on by read_ms, as if reading took that long.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/host_io.h"
#include "support/fake_clock.h"

class FakeHostIo final : public HostIo {
public:
    struct Reply {
        std::string data;
        int result = 0;  // used when data is empty: 0 nothing, or a negative code
        int mark = RECORD_MARK_NONE;
    };

    int read(uint8_t* buffer, int limit, int* record_mark) override {
        limits.push_back(limit);
        if (read_clock)
            read_clock->now += read_ms;
        *record_mark = RECORD_MARK_NONE;
        if (replies.empty())
            return 0;
        Reply& r = replies.front();
        if (r.data.empty()) {
            const int result = r.result;
            *record_mark = r.mark;
            replies.pop_front();
            return result;
        }
        const size_t n = std::min(r.data.size(), static_cast<size_t>(limit));
        std::memcpy(buffer, r.data.data(), n);
        r.data.erase(0, n);
        if (r.data.empty()) {
            *record_mark = r.mark;
            replies.pop_front();
        }
        return static_cast<int>(n);
    }
    int write(const uint8_t* data, int length) override {
        sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    bool is_connected() const override { return connected; }
    bool local_ipv4(uint8_t address[4]) const override {
        std::memcpy(address, ip, 4);
        return true;
    }

    void queue(const std::string& data, int mark = RECORD_MARK_NONE) {
        replies.push_back(Reply{data, 0, mark});
    }
    void queue_result(int result) { replies.push_back(Reply{std::string(), result, 0}); }

    std::deque<Reply> replies;
    std::vector<int> limits;
    std::string sent;
    bool connected = true;
    FakeClock* read_clock = nullptr;
    int read_ms = 0;
    uint8_t ip[4] = {127, 0, 0, 1};
};
