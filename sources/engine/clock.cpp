#include "engine/clock.h"

#include <chrono>

#include "settings/process_state.h"

namespace {

class SystemClock final : public Clock {
public:
    int64_t now_ms() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

SystemClock system_clock;
Clock* current_clock = &system_clock;

void reset_clock_state() { current_clock = &system_clock; }

}  // namespace

static const ProcessStateReset reset_clock{&reset_clock_state};

int64_t clock_now_ms() { return current_clock->now_ms(); }

void set_clock(Clock* clock) { current_clock = clock ? clock : &system_clock; }
