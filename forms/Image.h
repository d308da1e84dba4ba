// The image control. Without Stretch it takes the size of each picture
// given to it; with Stretch the picture fills the control.
#pragma once

#include "forms/Control.h"
#include "forms/Picture.h"

#include <functional>
#include <memory>

namespace forms {

class Image : public Control {
public:
    Image(Form& form, std::string name, Control* container = nullptr);

    const Picture& picture() const { return picture_; }
    void setPicture(const Picture& picture);
    bool Stretch() const { return stretch_; }
    void setStretch(bool stretch);

    using MouseHandler = std::function<void(int16_t button, int16_t shift, float x, float y)>;
    MouseHandler onMouseDown;
    MouseHandler onMouseMove;
    void mouseDown(int16_t b, int16_t s, float x, float y) { if (onMouseDown) onMouseDown(b, s, x, y); }
    void mouseMove(int16_t b, int16_t s, float x, float y) { if (onMouseMove) onMouseMove(b, s, x, y); }

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    Picture picture_;
    bool stretch_ = false;
    std::unique_ptr<ImagePeer> peer_;
};

} // namespace forms
