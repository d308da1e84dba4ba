/*
 * Keeps the label's caption and passes it on to its peer.
 */
#include "forms/Label.h"

namespace forms {

Label::Label(Form& form, std::string name, Control* container) : Control(form, std::move(name), container) {}

void Label::setCaption(const std::string& caption) {
    caption_ = caption;
    if (peer_) peer_->setCaption(caption_);
}

void Label::createPeer(WindowPeer& window, ControlPeer* container) {
    // AutoSize and BackStyle are read only here, so set them before the peer is created.
    peer_ = window.createLabel(container, autoSize_, backStyle_ == 0);
    peer_->setCaption(caption_);
    replayCommon();
}

} // namespace forms
