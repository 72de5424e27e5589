// The one clock of the connection layer and the idle machinery: the connect time-out, the idle
// timers, the wait loops and the send limit all measure milliseconds through it. The process
// starts with the system's monotonic clock; tests install their own.
#pragma once

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes backwards.
    virtual int64_t now_ms() = 0;
};

int64_t clock_now_ms();
// Installs a clock (null puts the system clock back). The caller keeps ownership.
void set_clock(Clock* clock);

// A stopwatch on that clock.
class Stopwatch {
public:
    Stopwatch() : started_(clock_now_ms()) {}
    void restart() { started_ = clock_now_ms(); }
    int64_t elapsed_ms() const { return clock_now_ms() - started_; }

private:
    int64_t started_;
};

// A non-blocking connect still pending after this long counts as failed.
constexpr int CONNECT_TIMEOUT_MS = 21000;

// The main window's connect timer: started when a non-blocking connect has been issued, stopped
// when it completes or is refused; the idle tick fails the attempt once it has been pending for
// more than CONNECT_TIMEOUT_MS. A posted connect event is taken (and cleared) by the next tick.
class ConnectTimer {
public:
    void start() {
        started_ = clock_now_ms();
        pending_ = true;
    }
    void stop() { pending_ = false; }
    bool is_pending() const { return pending_; }
    bool timed_out() const { return pending_ && clock_now_ms() - started_ > CONNECT_TIMEOUT_MS; }
    void post_event() { event_posted_ = true; }
    bool take_event() {
        const bool posted = event_posted_;
        event_posted_ = false;
        return posted;
    }

private:
    int64_t started_ = 0;
    bool pending_ = false;
    bool event_posted_ = false;
};
