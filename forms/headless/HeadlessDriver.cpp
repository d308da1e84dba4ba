/*
 * Runs a program step by step from a test, through the one Runtime instance. The driver installs a
 * backend, hands its ownership to the runtime and keeps a plain pointer for setting and reading
 * its fields. Simulated input enters at the peer entry points of forms and controls and is dropped
 * once the program has ended; pressTab instead changes the window's focus record itself. Time
 * passes in advance, which plays the timer wakeups that fall due.
 */
#include "forms/headless/HeadlessDriver.h"

#include "forms/CheckBox.h"
#include "forms/CommandButton.h"
#include "forms/Control.h"
#include "forms/Form.h"
#include "forms/Runtime.h"
#include "forms/TextBox.h"

#include <algorithm>
#include <cmath>

namespace forms::headless {

HeadlessDriver::HeadlessDriver() {
    auto backend = std::make_unique<HeadlessBackend>();
    // Taken before the move below, which leaves the local pointer empty.
    backend_ = backend.get();
    Runtime::get().install(std::move(backend));
}

HeadlessDriver::~HeadlessDriver() {
    // Leave no forms of this run behind for the next.
    Runtime::get().install(std::make_unique<HeadlessBackend>());
}

int HeadlessDriver::start(const std::function<void()>& main) { return Runtime::get().run(main); }

void HeadlessDriver::handle(const std::function<void()>& code) { Runtime::get().dispatch(code); }

// Moves the clock from wakeup to wakeup, so each handler sees its own due time. From 0 with a
// wakeup at 10 ms, advance(25) runs it at 10; if it asks for 20, that runs too; a request for 30
// stays pending, and the clock ends at 25.
void HeadlessDriver::advance(double milliseconds) {
    Runtime& rt = Runtime::get();
    const int64_t target = backend_->now_ + int64_t(std::llround(milliseconds * 1000.0));
    while (!rt.ended() && backend_->wakeAt_ >= 0 && backend_->wakeAt_ <= target) {
        // An overdue wakeup must not turn the clock back.
        backend_->now_ = std::max(backend_->now_, backend_->wakeAt_);
        // Cleared before the call, so a new request made inside wakeup survives. Cleared after it,
        // that request would be lost; not cleared at all, the loop would repeat the same wakeup.
        backend_->wakeAt_ = -1;
        rt.wakeup();
    }
    backend_->now_ = target;
}

void HeadlessDriver::keyDown(Form& form, int keyCode, int shift) {
    if (!ended()) form.peerKeyDown(keyCode, shift);
}

void HeadlessDriver::mouseDown(Form& form, float x, float y, int button, int shift) {
    if (!ended()) form.mouseEvent(Form::Mouse::Down, int16_t(button), int16_t(shift), x, y);
}

void HeadlessDriver::mouseMove(Form& form, float x, float y, int button, int shift) {
    if (!ended()) form.mouseEvent(Form::Mouse::Move, int16_t(button), int16_t(shift), x, y);
}

void HeadlessDriver::repaint(Form& form) {
    if (!ended()) form.peerPaint();
}

void HeadlessDriver::closeBox(Form& form) {
    if (!ended()) form.peerCloseRequested();
}

void HeadlessDriver::click(CommandButton& button) {
    if (!ended()) button.peerClicked();
}

void HeadlessDriver::type(TextBox& box, const std::string& text) {
    if (!ended()) box.peerTextEdited(text);
}

void HeadlessDriver::tick(CheckBox& box, int value) {
    if (!ended()) box.peerValueEdited(value);
}

void HeadlessDriver::select(Control& list, int index) {
    if (!ended()) list.peerSelected(index);
}

void HeadlessDriver::doubleClick(Control& list, int index) {
    if (ended()) return;
    // The row is selected before it is activated, so the activation handler finds it as the
    // current one.
    list.peerSelected(index);
    list.peerActivated(index);
}

ControlPeer* HeadlessDriver::focused(Form& form) {
    HeadlessWindow* w = window(form);
    return w ? w->focused : nullptr;
}

void HeadlessDriver::pressTab(Form& form, bool shift) {
    HeadlessWindow* w = window(form);
    if (!w || w->tabOrder.empty()) return;
    auto it = std::find(w->tabOrder.begin(), w->tabOrder.end(), w->focused);
    const auto n = std::ptrdiff_t(w->tabOrder.size());
    std::ptrdiff_t i = it == w->tabOrder.end() ? 0 : it - w->tabOrder.begin();
    // Adding n before taking 1 away keeps the remainder from going negative: with three entries,
    // Shift+Tab from 0 gives (0 + 3 - 1) % 3 = 2. The empty order was turned away above, so n is
    // not 0.
    i = shift ? (i + n - 1) % n : (i + 1) % n;
    w->focused = w->tabOrder[size_t(i)];
}

bool HeadlessDriver::ended() const { return Runtime::get().ended(); }
int HeadlessDriver::exitCode() const { return Runtime::get().exitCode(); }

// Null when the form has no peer or its peer is of another backend.
HeadlessWindow* HeadlessDriver::window(Form& form) { return dynamic_cast<HeadlessWindow*>(form.peer()); }

PeerState* HeadlessDriver::peer(Control& control) {
    ControlPeer* p = control.basePeer();
    if (!p) return nullptr;
    // The state sits in the HeadlessPeer template, whose instances share no base that holds it, so
    // each kind is tried in turn. A new kind of peer needs a line here, or its state reads as
    // null.
    if (auto* c = dynamic_cast<HeadlessCaption*>(p)) return &c->state;
    if (auto* c = dynamic_cast<HeadlessCheckBox*>(p)) return &c->state;
    if (auto* c = dynamic_cast<HeadlessTextBox*>(p)) return &c->state;
    if (auto* c = dynamic_cast<HeadlessList*>(p)) return &c->state;
    if (auto* c = dynamic_cast<HeadlessImage*>(p)) return &c->state;
    return nullptr;
}

} // namespace forms::headless
