/*
 * Holds the picture and stretch setting, and passes both to the peer once it exists.
 */
#include "forms/Image.h"

namespace forms {

Image::Image(Form& form, std::string name, Control* container) : Control(form, std::move(name), container) {}

void Image::setPicture(const Picture& picture) {
    picture_ = picture;
    // An empty picture leaves the control's size as it was. Turning Stretch off later does not
    // resize either; the next picture does.
    if (!stretch_ && !picture_.empty()) {
        setWidth(picture_.widthTwips());
        setHeight(picture_.heightTwips());
    }
    if (peer_) peer_->setPicture(picture_.native());
}

void Image::setStretch(bool stretch) {
    stretch_ = stretch;
    if (peer_) peer_->setStretch(stretch_);
}

void Image::createPeer(WindowPeer& window, ControlPeer* container) {
    peer_ = window.createImage(container);
    peer_->setStretch(stretch_);
    peer_->setPicture(picture_.native());
    replayCommon();
}

} // namespace forms
