/*
 * Holds the state shared by all controls and forwards changes to the peer that the derived class
 * returns from basePeer. Without a peer, changes are only stored, and replayCommon applies them
 * once createPeer has made one. Event handlers go through the form's post.
 */
#include "forms/Control.h"

#include "forms/Form.h"

namespace forms {

Control::Control(Form& form, std::string name, Control* container)
    : form_(form), name_(std::move(name)), container_(container) {
    // The derived part does not exist yet, so the form may keep the reference here but must not
    // call the pure virtual methods.
    form_.addControl(*this);
}

// Uses form_, so the form must outlive its controls.
Control::~Control() { form_.removeControl(*this); }

void Control::place(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // All four values are stored first, so the peer moves once.
    updateBounds();
}

void Control::setLeft(float v) { left_ = v; updateBounds(); }
void Control::setTop(float v) { top_ = v; updateBounds(); }
void Control::setWidth(float v) { width_ = v; updateBounds(); }
void Control::setHeight(float v) { height_ = v; updateBounds(); }

void Control::updateBounds() {
    if (ControlPeer* p = basePeer())
        p->setBounds({toPixels(left_), toPixels(top_), toPixels(width_), toPixels(height_)});
}

void Control::setVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (ControlPeer* p = basePeer()) p->setVisible(v);
}

void Control::setEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    if (ControlPeer* p = basePeer()) p->setEnabled(v);
}

void Control::SetFocus() {
    // Without a peer the request is dropped, not remembered.
    if (ControlPeer* p = basePeer()) p->setFocus();
}

void Control::replayCommon() {
    ControlPeer* p = basePeer();
    p->setBounds({toPixels(left_), toPixels(top_), toPixels(width_), toPixels(height_)});
    p->setEnabled(enabled_);
    // Visibility comes last, so the control appears already in place and in its right state.
    p->setVisible(visible_);
}

void Control::raise(std::function<void()> handler) { form_.post(std::move(handler)); }

} // namespace forms
