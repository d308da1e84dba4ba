/*
 * Keeps caption and value in the control and copies them to the native check box while one exists.
 * Values set earlier wait in the members until createPeer replays them.
 */
#include "forms/CheckBox.h"

#include "forms/RuntimeError.h"

namespace forms {

CheckBox::CheckBox(Form& form, std::string name, Control* container) : Control(form, std::move(name), container) {}

void CheckBox::setCaption(const std::string& caption) {
    caption_ = caption;
    if (peer_) peer_->setCaption(caption_);
}

void CheckBox::setValue(int16_t value) {
    // Checked before storing, so a rejected value leaves both the control and its peer as they
    // were.
    if (value < 0 || value > 2) throw RuntimeError::invalidPropertyValue();
    value_ = value;
    if (peer_) peer_->setValue(value_);
}

void CheckBox::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createCheckBox(container, *this);
    peer_->setCaption(caption_);
    peer_->setValue(value_);
    replayCommon();
}

} // namespace forms
