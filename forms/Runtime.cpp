#include "forms/Runtime.h"

#include "forms/Form.h"
#include "forms/RuntimeError.h"
#include "forms/TextFile.h"
#include "forms/Timer.h"

#include <algorithm>
#include <limits>
#include <new>

namespace forms {

namespace {
// No timer ticks more often than 64 times a second, on every backend.
constexpr int64_t kShortestPeriodMicros = 1'000'000 / 64;
} // namespace

Runtime& Runtime::get() {
    static Runtime instance;
    return instance;
}

Runtime::Runtime() : files_(std::make_unique<TextFileTable>()) {}
Runtime::~Runtime() = default;

void Runtime::install(std::unique_ptr<Backend> backend) {
    // Drop everything of the previous run, forms first: their timers and
    // peers still talk to the old backend as they go.
    queue_.clear();
    unloaded_.clear();
    while (!forms_.empty()) {
        auto node = forms_.extract(forms_.begin());
        // The node has already left forms_, so findForm() no longer finds the form while it
        // unloads.
        node.mapped()->unloadNow();
    }
    timers_.clear();
    files_ = std::make_unique<TextFileTable>();
    beforeFatalError_ = nullptr;
    depth_ = 0;
    draining_ = false;
    ended_ = false;
    looping_ = false;
    exitCode_ = 0;
    backend_ = std::move(backend);
}

Backend& Runtime::backend() {
    if (!backend_) throw RuntimeError(51, "Internal error: no backend installed");
    return *backend_;
}

TextFileTable& Runtime::files() { return *files_; }

int Runtime::run(const std::function<void()>& main) {
    dispatch(main);
    // ended_ is already set here when main failed or left no form loaded, and the loop would have
    // nothing to wait for.
    if (!ended_) {
        looping_ = true;
        backend().runLoop();
        looping_ = false;
    }
    return exitCode_;
}

void Runtime::dispatch(std::function<void()> handler) {
    if (ended_) return;
    queue_.push_back(std::move(handler));
    if (depth_ == 0 && !draining_) drain();
}

void Runtime::drain() {
    draining_ = true;
    while (!queue_.empty() && !ended_) {
        // Taken off the queue before it runs, because finish() may clear the queue.
        auto handler = std::move(queue_.front());
        queue_.pop_front();
        runOne(handler);
        if (!ended_) afterHandler();
    }
    draining_ = false;
}

void Runtime::runOne(const std::function<void()>& handler) {
    ++depth_;
    // Each catch lowers depth_ before it reports; draining_ still keeps events that come during
    // the message box in the queue. RuntimeError must be caught ahead of its base std::exception,
    // or its own number would give way to 51.
    try {
        handler();
    } catch (const ProgramEnd& e) {
        --depth_;
        finish(e.exitCode);
        backend_->endProcess(e.exitCode);
        return;
    } catch (const RuntimeError& e) {
        --depth_;
        reportFatal(e.message());
        return;
    } catch (const std::bad_alloc&) {
        --depth_;
        reportFatal(RuntimeError::outOfMemory().message());
        return;
    } catch (const std::exception& e) {
        --depth_;
        reportFatal(RuntimeError(51, std::string("Internal error: ") + e.what()).message());
        return;
    }
    --depth_;
}

void Runtime::afterHandler() {
    unloaded_.clear();
    if (forms_.empty()) {
        finish(0);
        return;
    }
    scheduleWakeup();
}

void Runtime::end(int exitCode) { throw ProgramEnd{exitCode}; }

void Runtime::finish(int exitCode) {
    // The first end counts: a later call cannot change the exit code.
    if (ended_) return;
    ended_ = true;
    exitCode_ = exitCode;
    queue_.clear();
    if (backend_) {
        backend_->cancelWakeup();
        backend_->quitLoop();
    }
}

void Runtime::reportFatal(const std::string& message) {
    if (beforeFatalError_) {
        try {
            beforeFatalError_();
        } catch (...) {
            // The error being reported is the one that counts.
        }
    }
    // A message box that fails must not keep the program from ending with status 1.
    try {
        backend_->messageBox(message, "pictale", MsgBoxStyle::Critical);
    } catch (...) {
    }
    finish(1);
    backend_->endProcess(1);
}

// ---- timers ----

int64_t Runtime::periodMicros(int32_t intervalMs) {
    // The floor is 15625 microseconds: an interval of 10 ms gives 15625, one of 100 ms gives
    // 100000.
    return std::max<int64_t>(int64_t(intervalMs) * 1000, kShortestPeriodMicros);
}

void Runtime::timerChanged(Timer& timer) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerSlot& s) { return s.timer == &timer; });
    const bool armed = timer.Enabled() && timer.Interval() > 0;
    if (!armed) {
        if (it != timers_.end()) timers_.erase(it);
    } else {
        const int64_t due = backend().nowMicros() + periodMicros(timer.Interval());
        // A timer armed anew gets a fresh order number, so a tick still queued under its old
        // number finds no slot and does nothing.
        if (it == timers_.end()) timers_.push_back({&timer, due, ++timerOrder_, false});
        else it->due = due;
    }
    if (depth_ == 0 && !draining_) scheduleWakeup();
}

void Runtime::timerGone(Timer& timer) {
    std::erase_if(timers_, [&](const TimerSlot& s) { return s.timer == &timer; });
}

void Runtime::scheduleWakeup() {
    if (!backend_ || ended_) return;
    int64_t next = std::numeric_limits<int64_t>::max();
    // A slot whose tick is queued is left out: its due time has passed, and it would ask for a
    // wake-up at once.
    for (const auto& s : timers_)
        if (!s.queued) next = std::min(next, s.due);
    if (next == std::numeric_limits<int64_t>::max()) backend_->cancelWakeup();
    else backend_->requestWakeup(next);
}

void Runtime::wakeup() {
    if (ended_) return;
    const int64_t now = backend().nowMicros();
    std::vector<TimerSlot*> due;
    for (auto& s : timers_)
        if (!s.queued && s.due <= now) due.push_back(&s);
    std::sort(due.begin(), due.end(), [](const TimerSlot* a, const TimerSlot* b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
    });
    for (TimerSlot* s : due) {
        s->queued = true;
        // The tick keeps the order number, not the slot's address, since handlers that run before
        // it may add or erase slots and so move them.
        const uint64_t order = s->order;
        queue_.push_back([this, order] {
            auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerSlot& t) { return t.order == order; });
            if (it == timers_.end()) return;
            it->queued = false;
            const int64_t now = backend().nowMicros();
            // Counting from the last due time keeps small delays from adding up. With a period of
            // 50000 and a due time of 100000, a tick run at 120000 is next due at 150000; one run
            // at 170000 finds 150000 past and moves to 220000, dropping the missed tick.
            it->due += periodMicros(it->timer->Interval());
            if (it->due <= now) it->due = now + periodMicros(it->timer->Interval());
            // Last, because the handler may stop its timer or arm others, which leaves `it`
            // invalid.
            it->timer->fire();
        });
    }
    if (depth_ == 0 && !draining_) {
        if (queue_.empty()) scheduleWakeup();
        else drain();
    }
}

// ---- forms ----

Form* Runtime::findForm(std::type_index type) const {
    auto it = forms_.find(type);
    return it == forms_.end() ? nullptr : it->second.get();
}

Form* Runtime::findForm(const std::string& name) const {
    for (const auto& [type, form] : forms_)
        if (form->name() == name) return form.get();
    return nullptr;
}

void Runtime::addForm(std::type_index type, std::unique_ptr<Form> form) { forms_[type] = std::move(form); }

void Runtime::unloadForm(Form& form) {
    for (auto it = forms_.begin(); it != forms_.end(); ++it) {
        if (it->second.get() != &form) continue;
        // Out of the map before it unloads, so a repeated call for the same form finds nothing.
        auto owned = std::move(it->second);
        forms_.erase(it);
        owned->unloadNow();
        // Destroyed once the running handler, which may belong to it, ends.
        if (depth_ > 0 || draining_) unloaded_.push_back(std::move(owned));
        else if (forms_.empty()) finish(0);
        return;
    }
}

} // namespace forms
