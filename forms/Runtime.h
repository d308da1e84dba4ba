// The forms runtime: the one backend, the event dispatcher, the timers, the
// loaded forms and the program's end.
//
// Every event a backend reports, and every timer tick, runs through
// dispatch(): one handler at a time, each to its end. An event that comes
// while a handler runs (a message box's own loop, say) waits in the queue.
// A run-time error that leaves a handler is shown in a message box titled
// with the application title and ends the program.
#pragma once

#include "forms/Backend.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace forms {

class Form;
class Timer;
class TextFileTable;

class Runtime {
public:
    static Runtime& get();

    // Starts afresh with a backend: forms, timers, files and the queue are
    // dropped. Tests call it for every case.
    void install(std::unique_ptr<Backend> backend);
    bool installed() const { return backend_ != nullptr; }
    // Drops the forms and the backend, while the program's globals and the
    // toolkit's still live (before main returns).
    void shutdown() { install(nullptr); }
    Backend& backend();

    // Runs `main` as the first handler, then the message loop while a form
    // is loaded. Returns the exit status.
    int run(const std::function<void()>& main);

    // Runs a handler now, or after the running one when one runs.
    void dispatch(std::function<void()> handler);
    // Runs a handler after the running one (now when none runs).
    void post(std::function<void()> handler) { dispatch(std::move(handler)); }
    bool handlerRunning() const { return depth_ > 0; }

    // Ends the program at once: nothing further runs.
    [[noreturn]] void end(int exitCode = 0);
    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }

    // Called before the message of an unhandled run-time error is shown.
    void setBeforeFatalError(std::function<void()> hook) { beforeFatalError_ = std::move(hook); }

    // The backend's wake-up has come.
    void wakeup();

    // Timers (used by Timer).
    void timerChanged(Timer& timer);
    void timerGone(Timer& timer);
    static int64_t periodMicros(int32_t intervalMs);

    // Forms (used by Form and form<F>()).
    Form* findForm(std::type_index type) const;
    Form* findForm(const std::string& name) const; // a loaded form by its name
    void addForm(std::type_index type, std::unique_ptr<Form> form);
    void unloadForm(Form& form);
    bool anyFormLoaded() const { return !forms_.empty(); }

    TextFileTable& files();

private:
    Runtime();
    ~Runtime();
    void drain();
    void runOne(const std::function<void()>& handler);
    void afterHandler();
    void scheduleWakeup();
    void reportFatal(const std::string& message);
    void finish(int exitCode);

    std::unique_ptr<Backend> backend_;
    std::deque<std::function<void()>> queue_;
    int depth_ = 0;
    bool draining_ = false;
    bool ended_ = false;
    bool looping_ = false;
    int exitCode_ = 0;
    std::function<void()> beforeFatalError_;

    struct TimerSlot {
        Timer* timer;
        int64_t due;
        uint64_t order;
        bool queued;
    };
    std::vector<TimerSlot> timers_;
    uint64_t timerOrder_ = 0;

    std::map<std::type_index, std::unique_ptr<Form>> forms_;
    std::vector<std::unique_ptr<Form>> unloaded_;
    std::unique_ptr<TextFileTable> files_;
};

// The one instance of form F: a reference to it while it is not loaded
// creates and loads it (its Load runs) before it returns.
template <class F>
F& form() {
    Runtime& rt = Runtime::get();
    if (Form* f = rt.findForm(typeid(F))) return static_cast<F&>(*f);
    auto created = std::make_unique<F>();
    F& ref = *created;
    rt.addForm(typeid(F), std::move(created));
    ref.loadNow();
    return ref;
}

template <class F>
bool isLoaded() {
    return Runtime::get().findForm(typeid(F)) != nullptr;
}

} // namespace forms
