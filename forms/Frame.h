// A frame: a captioned group that holds other controls.
#pragma once

#include "forms/Control.h"

#include <memory>

namespace forms {

// The caption is stored here rather than read back from the peer, so it can be set and read while
// no peer exists. During that time basePeer() returns null.
class Frame : public Control {
public:
    Frame(Form& form, std::string name, Control* container = nullptr);

    const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& caption);

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    std::string caption_;
    std::unique_ptr<CaptionPeer> peer_;
};

} // namespace forms
