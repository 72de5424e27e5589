// A clock for tests: stands still unless moved, or moves a fixed step on every reading.
#pragma once

#include <cstdint>

#include "engine/clock.h"

class FakeClock final : public Clock {
public:
    int64_t now_ms() override {
        const int64_t t = now;
        now += step_per_reading;
        return t;
    }

    int64_t now = 0;
    int64_t step_per_reading = 0;
};
