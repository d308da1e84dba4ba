// A check box: Value 0 clear, 1 ticked, 2 grey.
#pragma once

#include "forms/Control.h"

#include <memory>

namespace forms {

// The members hold the state and the peer only mirrors it, so Caption and Value can be read and
// set with or without a window.
class CheckBox : public Control {
public:
    CheckBox(Form& form, std::string name, Control* container = nullptr);

    const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& caption);
    int16_t Value() const { return value_; }
    void setValue(int16_t value); // 0, 1 or 2; anything else is RuntimeError 380

    bool takesFocus() const override { return true; }
    // The native box already shows the user's choice, so the value is stored without being sent
    // back to the peer.
    void peerValueEdited(int value) override { value_ = static_cast<int16_t>(value); }

    void createPeer(WindowPeer& window, ControlPeer* container) override;
    void destroyPeer() override { peer_.reset(); }
    ControlPeer* basePeer() const override { return peer_.get(); }

private:
    std::string caption_;
    int16_t value_ = 0;
    // Null while there is no window; destroying it leaves caption_ and value_ intact for the next
    // peer.
    std::unique_ptr<CheckBoxPeer> peer_;
};

} // namespace forms
