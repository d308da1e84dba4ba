// The timer control: raises its Timer event every Interval milliseconds
// while it is enabled with an interval above 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace forms {

class Form;

class Timer {
public:
    Timer(Form& form, std::string name);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int32_t Interval() const { return interval_; }
    // 0 to 65535 milliseconds, 0 stops it; anything else is RuntimeError 380.
    // Setting the value it already has does not restart the count.
    void setInterval(int32_t milliseconds);

    std::function<void()> onTimer;

    // Used by the runtime.
    void fire();
    void stop();
    const std::string& name() const { return name_; }

private:
    Form& form_;
    std::string name_;
    bool enabled_ = true;
    int32_t interval_ = 0;
    bool stopped_ = false;
};

} // namespace forms
