/*
 * Keeps a form's state apart from its native window: the peers are made from that state at the
 * first Show and destroyed by unloadNow. Events from the window are posted as handlers, which run
 * only while the shared alive_ flag is true. Unloading clears that flag for good, so Show does
 * nothing afterwards.
 */
#include "forms/Form.h"

#include "forms/Control.h"
#include "forms/Image.h"
#include "forms/Numbers.h"
#include "forms/Timer.h"

#include <algorithm>
#include <cmath>

namespace forms {

// Rounds to the nearest pixel, halves away from zero: 22 twips give 1, 23 give 2.
int toPixels(float twips) { return static_cast<int>(std::lround(double(twips) / TwipsPerPixel)); }

Form::Form(std::string name) : name_(std::move(name)) {}

Form::~Form() { unloadNow(); }

void Form::setCaption(const std::string& caption) {
    caption_ = caption;
    if (peer_) peer_->setCaption(caption_);
}

void Form::addControl(Control& control) { controls_.push_back(&control); }
void Form::addTimer(Timer& timer) { timers_.push_back(&timer); }
void Form::removeControl(Control& control) { std::erase(controls_, &control); }

void Form::loadNow() { Form_Load(); }

void Form::unloadNow() {
    // A second call, such as the destructor's after an unload, does nothing.
    if (!*alive_) return;
    *alive_ = false;
    for (Timer* t : timers_) t->stop();
    // Reverse order, so that controls in a frame lose their peers before the frame does, and all
    // of them before the window.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) (*it)->destroyPeer();
    peer_.reset();
    visible_ = false;
}

void Form::post(std::function<void()> handler) {
    // The queued handler holds the flag weakly: lock() fails once the form is destroyed, and the
    // flag reads false once it is unloaded.
    std::weak_ptr<bool> alive = alive_;
    Runtime::get().post([alive, h = std::move(handler)] {
        auto a = alive.lock();
        if (a && *a) h();
    });
}

std::vector<Control*> Form::tabOrder() const {
    std::vector<Control*> order;
    for (Control* c : controls_)
        if (c->takesFocus() && c->TabIndex() >= 0) order.push_back(c);
    // Equal indexes keep the order in which the controls were added: indexes 2, 0, 0 give the
    // second, third, then first control.
    std::stable_sort(order.begin(), order.end(),
                     [](const Control* a, const Control* b) { return a->TabIndex() < b->TabIndex(); });
    return order;
}

void Form::createPeers() {
    design_.caption = caption_;
    const Form* beside = openBeside_.empty() ? nullptr : Runtime::get().findForm(openBeside_);
    design_.beside = beside && beside->visible() ? beside->peer() : nullptr;
    peer_ = Runtime::get().backend().createWindow(design_, *this);
    // The other window may go before this one: the design keeps no hold on it.
    design_.beside = nullptr;
    for (Control* c : controls_) {
        // A frame must be added before the controls in it; otherwise its peer is still null here,
        // which stands for the window itself.
        ControlPeer* container = c->container() ? c->container()->basePeer() : nullptr;
        c->createPeer(*peer_, container);
    }
    std::vector<ControlPeer*> order;
    for (Control* c : tabOrder()) order.push_back(c->basePeer());
    peer_->setTabOrder(order);
}

void Form::Show() {
    if (!*alive_) return;
    const bool first = !peer_;
    if (first) createPeers();
    visible_ = true;
    peer_->setVisible(true);
    // Later calls leave the focus alone.
    if (first) {
        // The control with the lowest Tab index that can take the focus.
        for (Control* c : tabOrder()) {
            if (c->Visible() && c->Enabled()) {
                peer_->focus(c->basePeer());
                break;
            }
        }
    }
}

// ---- events from the window ----

void Form::peerKeyDown(int keyCode, int shift) {
    post([this, keyCode, shift] { Form_KeyDown(static_cast<int16_t>(keyCode), static_cast<int16_t>(shift)); });
}

void Form::peerMouseDown(int button, int shift, int x, int y) {
    mouseEvent(Mouse::Down, static_cast<int16_t>(button), static_cast<int16_t>(shift), float(x) * TwipsPerPixel,
               float(y) * TwipsPerPixel);
}

void Form::peerMouseMove(int button, int shift, int x, int y) {
    mouseEvent(Mouse::Move, static_cast<int16_t>(button), static_cast<int16_t>(shift), float(x) * TwipsPerPixel,
               float(y) * TwipsPerPixel);
}

void Form::mouseEvent(Mouse kind, int16_t button, int16_t shift, float x, float y) {
    post([this, kind, button, shift, x, y] {
        // A visible image takes the mouse events over it, the topmost
        // (latest in the design) first, with its own corner as origin.
        for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
            auto* image = dynamic_cast<Image*>(*it);
            if (!image || image->container() || !image->Visible()) continue;
            // The right and bottom edges lie outside: an image at Left 150 and 300 wide takes x
            // from 150 up to, but not including, 450.
            if (x < image->Left() || y < image->Top() || x >= image->Left() + image->Width() ||
                y >= image->Top() + image->Height())
                continue;
            if (kind == Mouse::Down) image->mouseDown(button, shift, x - image->Left(), y - image->Top());
            else image->mouseMove(button, shift, x - image->Left(), y - image->Top());
            return;
        }
        if (kind == Mouse::Down) Form_MouseDown(button, shift, x, y);
        else Form_MouseMove(button, shift, x, y);
    });
}

void Form::peerPaint() {
    if (paintQueued_) return;
    paintQueued_ = true;
    post([this] {
        // Cleared before the handler runs, so that a paint request arriving during Form_Paint
        // queues another one.
        paintQueued_ = false;
        Form_Paint();
    });
}

void Form::peerCloseRequested() {
    post([this] { Unload(*this); });
}

void Unload(Form& form) { Runtime::get().unloadForm(form); }

} // namespace forms
