// The base of every control: its place in twips, visibility, Tab index and
// the native peer that mirrors it while its window exists.
#pragma once

#include "forms/Backend.h"

#include <cstdint>
#include <functional>
#include <string>

namespace forms {

class Form;

class Control : public ControlEvents {
public:
    Control(Form& form, std::string name, Control* container = nullptr);
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Form& form() const { return form_; }
    const std::string& name() const { return name_; }
    Control* container() const { return container_; }

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void setLeft(float v);
    void setTop(float v);
    void setWidth(float v);
    void setHeight(float v);
    // Design-time placement.
    void place(float left, float top, float width, float height);

    bool Visible() const { return visible_; }
    void setVisible(bool v);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool v);
    int16_t TabIndex() const { return tabIndex_; }
    void setTabIndex(int16_t v) { tabIndex_ = v; }

    // Whether the control can hold the keyboard focus.
    virtual bool takesFocus() const { return false; }
    void SetFocus();

    // The native side, while the window exists.
    virtual void createPeer(WindowPeer& window, ControlPeer* container) = 0;
    virtual void destroyPeer() = 0;
    virtual ControlPeer* basePeer() const = 0;

    // ControlEvents: a control reacts to the ones of its kind.
    void peerClicked() override {}
    void peerTextEdited(const std::string&) override {}
    void peerValueEdited(int) override {}
    void peerSelected(int) override {}
    void peerActivated(int) override {}

protected:
    // Replays place, visibility and state shared by all kinds into a new peer.
    void replayCommon();
    // Runs a handler of the control's form through the dispatcher.
    void raise(std::function<void()> handler);

private:
    void updateBounds();

    Form& form_;
    std::string name_;
    Control* container_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    int16_t tabIndex_ = -1;
};

} // namespace forms
