/*
 * Tells the runtime of each real change to the enabled state or interval, until stop() takes the
 * timer out for good.
 */
#include "forms/Timer.h"

#include "forms/Form.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"

namespace forms {

Timer::Timer(Form& form, std::string name) : form_(form), name_(std::move(name)) { form_.addTimer(*this); }

Timer::~Timer() { stop(); }

void Timer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!stopped_) Runtime::get().timerChanged(*this);
}

void Timer::setInterval(int32_t milliseconds) {
    if (milliseconds < 0 || milliseconds > 65535) throw RuntimeError::invalidPropertyValue();
    // An unchanged value returns early, because timerChanged() would set a new due time.
    if (milliseconds == interval_) return;
    interval_ = milliseconds;
    if (!stopped_) Runtime::get().timerChanged(*this);
}

void Timer::fire() {
    if (!stopped_ && onTimer) onTimer();
}

void Timer::stop() {
    if (stopped_) return;
    // Never reset: later property changes no longer reach the runtime.
    stopped_ = true;
    Runtime::get().timerGone(*this);
}

} // namespace forms
