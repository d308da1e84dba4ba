// Peers of the headless backend: each keeps what the runtime told it, so
// that tests can read what a real window would show.
#pragma once

#include "forms/Backend.h"

#include <string>
#include <vector>

namespace forms::headless {

// Keeps in plain fields what the runtime tells each control and window. The template HeadlessPeer
// adds a PeerState to any control interface and handles the calls common to them all; the classes
// derived from it store what is special to their kind. Each peer holds a reference to its window,
// uses it to take the focus, and signs off there when destroyed. A peer must therefore not outlive
// its window.
class HeadlessBackend;

// One record serves all kinds of control, so a test can read any of them the same way. Fields that
// a kind has no setter for keep their starting values.
struct PeerState {
    PixelRect bounds;
    bool visible = false;
    bool enabled = true;
    // Also holds the contents of a text box.
    std::string caption;
    FontSpec font;
    int value = 0;
    std::vector<ListRow> rows;
    // -1 until the runtime selects a row.
    int selected = -1;
    // Shared, so the picture lives on here even if the program lets go of it.
    std::shared_ptr<const NativePicture> picture;
    bool stretch = false;
    // Null for labels, frames and images, which are created without an event receiver.
    ControlEvents* events = nullptr;
    ControlPeer* container = nullptr;
};

// The destructor and setFocus are only declared here: they use members of HeadlessWindow, so their
// bodies must wait until that class is complete.
template <class Base>
class HeadlessPeer : public Base {
public:
    explicit HeadlessPeer(class HeadlessWindow& window) : window_(window) {}
    ~HeadlessPeer() override;
    void setBounds(const PixelRect& r) override { state.bounds = r; }
    void setVisible(bool v) override { state.visible = v; }
    void setEnabled(bool v) override { state.enabled = v; }
    void setFocus() override;
    PeerState state;

protected:
    class HeadlessWindow& window_;
};

// Serves buttons, labels and frames alike; what tells them apart is whether events is set.
class HeadlessCaption : public HeadlessPeer<CaptionPeer> {
public:
    using HeadlessPeer::HeadlessPeer;
    void setCaption(const std::string& c) override { state.caption = c; }
    void setFont(const FontSpec& f) override { state.font = f; }
};

class HeadlessCheckBox : public HeadlessPeer<CheckBoxPeer> {
public:
    using HeadlessPeer::HeadlessPeer;
    void setCaption(const std::string& c) override { state.caption = c; }
    void setFont(const FontSpec& f) override { state.font = f; }
    void setValue(int v) override { state.value = v; }
};

class HeadlessTextBox : public HeadlessPeer<TextBoxPeer> {
public:
    using HeadlessPeer::HeadlessPeer;
    void setText(const std::string& t) override { state.caption = t; }
};

class HeadlessList : public HeadlessPeer<ListPeer> {
public:
    using HeadlessPeer::HeadlessPeer;
    // Replaces the rows and leaves the selected index as it was.
    void setRows(const std::vector<ListRow>& rows) override { state.rows = rows; }
    // Stored as given, without a check against the rows and without raising an event.
    void setSelected(int i) override { state.selected = i; }
};

class HeadlessImage : public HeadlessPeer<ImagePeer> {
public:
    using HeadlessPeer::HeadlessPeer;
    void setPicture(std::shared_ptr<const NativePicture> p) override { state.picture = std::move(p); }
    void setStretch(bool s) override { state.stretch = s; }
};

class HeadlessWindow : public WindowPeer {
public:
    HeadlessWindow(HeadlessBackend& backend, const WindowDesign& design, WindowEvents& events);
    ~HeadlessWindow() override;

    void setCaption(const std::string& c) override { caption = c; }
    void setVisible(bool v) override;
    // The pointers are borrowed; peerGone takes a peer out when it is destroyed.
    void setTabOrder(const std::vector<ControlPeer*>& order) override { tabOrder = order; }
    void focus(ControlPeer* p) override { focused = p; }
    PixelRect clientRect() const override;

    std::unique_ptr<CaptionPeer> createButton(ControlPeer* container, ControlEvents& e) override;
    std::unique_ptr<CaptionPeer> createLabel(ControlPeer* container, bool autoSize, bool transparent) override;
    std::unique_ptr<CaptionPeer> createFrame(ControlPeer* container) override;
    std::unique_ptr<CheckBoxPeer> createCheckBox(ControlPeer* container, ControlEvents& e) override;
    std::unique_ptr<TextBoxPeer> createTextBox(ControlPeer* container, ControlEvents& e) override;
    std::unique_ptr<ListPeer> createList(ControlPeer* container, ListStyle style, ControlEvents& e) override;
    std::unique_ptr<ImagePeer> createImage(ControlPeer* container) override;

    void peerGone(ControlPeer* p);

    HeadlessBackend& backend;
    // A copy, so later changes to the caller's design do not reach clientRect.
    WindowDesign design;
    // Held by reference: the receiver must live as long as the window.
    WindowEvents& events;
    std::string caption;
    bool visible = false;
    ControlPeer* focused = nullptr;
    std::vector<ControlPeer*> tabOrder;
    // In order of creation, across all kinds.
    std::vector<ControlPeer*> peers;
};

template <class Base>
HeadlessPeer<Base>::~HeadlessPeer() {
    // The Base part still exists at this point, so the pointer can be converted to ControlPeer*
    // for the search in the window's lists.
    window_.peerGone(this);
}

template <class Base>
void HeadlessPeer<Base>::setFocus() {
    window_.focused = this;
}

} // namespace forms::headless
