// A label. With AutoSize it takes the size of its caption in its font.
#pragma once

#include "forms/Control.h"

#include <memory>

namespace forms {

class Label : public Control {
public:
    Label(Form& form, std::string name, Control* container = nullptr);

    const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& caption);
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool v) { autoSize_ = v; }
    int16_t BackStyle() const { return backStyle_; } // 0 transparent, 1 opaque
    void setBackStyle(int16_t v) { backStyle_ = v; }

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    std::string caption_;
    bool autoSize_ = false;
    int16_t backStyle_ = 1;
    std::unique_ptr<CaptionPeer> peer_;
};

} // namespace forms
