// An action the window runs at most once per interval, however often it is asked for: a request
// that comes the interval or later after the last run runs it at once; a sooner one waits for the
// rest of the interval, and the requests made meanwhile are served by that one run.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class PacedCall {
public:
    PacedCall(int interval_ms, std::function<void()> action);
    void request();

private:
    void run();

    int interval_ms_;
    std::function<void()> action_;
    QTimer timer_;
    QElapsedTimer since_run_;
};
