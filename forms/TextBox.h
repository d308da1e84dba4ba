// A single-line text box.
#pragma once

#include "forms/Control.h"

#include <memory>

namespace forms {

// text_ holds the text whether or not a peer exists, so Text() never asks the peer.
class TextBox : public Control {
public:
    TextBox(Form& form, std::string name, Control* container = nullptr);

    const std::string& Text() const { return text_; }
    void setText(const std::string& text);

    bool takesFocus() const override { return true; }
    // Only stores the text; the edit came from the peer and is not sent back.
    void peerTextEdited(const std::string& text) override { text_ = text; }

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    // text_ stays, ready for the next createPeer().
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    std::string text_;
    std::unique_ptr<TextBoxPeer> peer_;
};

} // namespace forms
