/*
 * Mirrors caption and font into a native button and passes the user's presses to onClick by way of
 * the form.
 */
#include "forms/CommandButton.h"

namespace forms {

CommandButton::CommandButton(Form& form, std::string name, Control* container, int16_t index)
    : Control(form, std::move(name), container), index_(index) {}

void CommandButton::setCaption(const std::string& caption) {
    caption_ = caption;
    if (peer_) peer_->setCaption(caption_);
}

void CommandButton::setFont(const FontSpec& font) {
    font_ = font;
    if (peer_) peer_->setFont(font_);
}

void CommandButton::peerClicked() {
    // onClick is looked up when the posted handler runs, not when the press arrives.
    raise([this] { click(); });
}

void CommandButton::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createButton(container, *this);
    peer_->setCaption(caption_);
    // An empty name means the default font, so the new peer is left with the one it has.
    if (!font_.name.empty()) peer_->setFont(font_);
    replayCommon();
}

} // namespace forms
