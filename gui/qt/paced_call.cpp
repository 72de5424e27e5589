#include "gui/qt/paced_call.h"

#include <utility>

PacedCall::PacedCall(int interval_ms, std::function<void()> action)
    : interval_ms_(interval_ms), action_(std::move(action)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run(); });
}

void PacedCall::request() {
    if (timer_.isActive())
        return;
    const qint64 since = since_run_.isValid() ? since_run_.elapsed() : interval_ms_;
    if (since >= interval_ms_)
        run();
    else
        timer_.start(static_cast<int>(interval_ms_ - since));
}

void PacedCall::run() {
    since_run_.start();
    action_();
}
