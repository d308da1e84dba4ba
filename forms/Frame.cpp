/*
 * Keeps a frame's caption and passes it to the native peer whenever one exists; createPeer hands
 * over a caption set earlier.
 */
#include "forms/Frame.h"

namespace forms {

Frame::Frame(Form& form, std::string name, Control* container) : Control(form, std::move(name), container) {}

void Frame::setCaption(const std::string& caption) {
    caption_ = caption;
    if (peer_) peer_->setCaption(caption_);
}

void Frame::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createFrame(container);
    peer_->setCaption(caption_);
    replayCommon();
}

} // namespace forms
