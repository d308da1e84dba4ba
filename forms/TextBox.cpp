/*
 * Keeps the text in text_ and passes it to the peer while one exists, so it can be set before the
 * peer is created.
 */
#include "forms/TextBox.h"

namespace forms {

TextBox::TextBox(Form& form, std::string name, Control* container) : Control(form, std::move(name), container) {}

void TextBox::setText(const std::string& text) {
    text_ = text;
    if (peer_) peer_->setText(text_);
}

void TextBox::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createTextBox(container, *this);
    peer_->setText(text_);
    replayCommon();
}

} // namespace forms
