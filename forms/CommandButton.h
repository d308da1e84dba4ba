// A command button. "&" in the caption marks its access key. Buttons that
// share a name form a control array and tell their Index to the handler.
#pragma once

#include "forms/Control.h"

#include <functional>
#include <memory>

namespace forms {

class CommandButton : public Control {
public:
    CommandButton(Form& form, std::string name, Control* container = nullptr, int16_t index = -1);

    const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& caption);
    const FontSpec& Font() const { return font_; }
    void setFont(const FontSpec& font);
    int16_t Index() const { return index_; }

    std::function<void()> onClick;
    // Presses the button as the user would.
    void click() { if (onClick) onClick(); }

    bool takesFocus() const override { return true; }
    void peerClicked() override;

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    std::string caption_;
    FontSpec font_;
    int16_t index_;
    std::unique_ptr<CaptionPeer> peer_;
};

} // namespace forms
