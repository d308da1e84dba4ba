// The Qt backend's window peer. Its controls' peers live in QtPeers.cpp.
#pragma once

#include "forms/Backend.h"

#include <QPointer>

// Declares the window side of the Qt backend: QtWindow shows one form and makes the peers for its
// controls. QtWidgetPeer is the common way from a peer back to its widget, used to find parents,
// set the tab order and move the focus. Callers own the control peers they are given, while Qt's
// parent links also tie the widgets to the window.
class QWidget;

namespace forms::qt {

class WindowWidget;

// How many picture decodes image controls have asked for (or are about to
// ask for) whose results have not reached them yet: 0 once every picture
// shown is drawn. For tests and benchmarks that wait for it.
int picturesBeingDecoded();

// What every peer of this backend has: the widget that shows it.
class QtWidgetPeer {
public:
    virtual ~QtWidgetPeer() = default;
    // Null once Qt has deleted the widget, so callers have to test it.
    virtual QWidget* widget() const = 0;
};

class QtWindow : public WindowPeer, public QtWidgetPeer {
public:
    QtWindow(const WindowDesign& design, WindowEvents& events);
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    void setCaption(const std::string& caption) override;
    void setVisible(bool visible) override;
    void setTabOrder(const std::vector<ControlPeer*>& order) override;
    void focus(ControlPeer* peer) override;
    PixelRect clientRect() const override;

    std::unique_ptr<CaptionPeer> createButton(ControlPeer* container, ControlEvents& events) override;
    std::unique_ptr<CaptionPeer> createLabel(ControlPeer* container, bool autoSize, bool transparent) override;
    std::unique_ptr<CaptionPeer> createFrame(ControlPeer* container) override;
    std::unique_ptr<CheckBoxPeer> createCheckBox(ControlPeer* container, ControlEvents& events) override;
    std::unique_ptr<TextBoxPeer> createTextBox(ControlPeer* container, ControlEvents& events) override;
    std::unique_ptr<ListPeer> createList(ControlPeer* container, ListStyle style, ControlEvents& events) override;
    std::unique_ptr<ImagePeer> createImage(ControlPeer* container) override;

    QWidget* widget() const override;

private:
    QWidget* parentFor(ControlPeer* container) const;

    WindowDesign design_;
    QPointer<QWidget> beside_; // the window this one first opens beside
    QPointer<QWidget> widget_;
    bool shownBefore_ = false;
};

} // namespace forms::qt
