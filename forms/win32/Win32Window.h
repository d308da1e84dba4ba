// Windows and control peers of the Windows backend.
//
// Every control is a child window of its form's window; a control in a
// frame stands at the frame's place plus its own, as in a dialog. What the
// user does is posted to the runtime through the backend's loop, never
// delivered from inside a control's own notification, and a peer destroys
// its native window only from the loop.
#pragma once

#include "forms/Backend.h"
#include "forms/win32/Wide.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms::win32 {

class Win32Backend;
class Win32Window;
class Win32Picture;

// The window classes of the backend.
inline constexpr const wchar_t* kFormClass = L"PictaleForm";
inline constexpr const wchar_t* kImageClass = L"PictaleImage";

class Win32Control {
public:
    Win32Control(Win32Window& window, ControlPeer* container, ControlEvents* events);
    virtual ~Win32Control();
    Win32Control(const Win32Control&) = delete;
    Win32Control& operator=(const Win32Control&) = delete;

    HWND hwnd() const { return hwnd_; }
    int id() const { return id_; }
    Win32Control* container() const { return container_; }
    const PixelRect& bounds() const { return bounds_; }
    // Visible, and in a visible frame (if in one).
    bool shown() const;
    bool active() const;

    // Where the control's (0, 0) lies in the window's inner area.
    POINT origin() const;

    // ControlPeer, shared by every kind.
    void applyBounds(const PixelRect& r);
    void applyVisible(bool v);
    void applyEnabled(bool v);
    void takeFocus();
    void applyFont(const FontSpec& f);

    // From the form's window procedure.
    virtual void command(int /*code*/) {}
    virtual HBRUSH ctlColor(HDC /*dc*/) { return nullptr; }
    virtual bool drawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
    virtual int itemHeight() const;
    // Puts the native window at bounds(), moved by the frame it stands in.
    virtual void place();
    // The frame moved, showed or hid: so do the controls in it.
    void containerChanged();

protected:
    // `own`: a window class of ours, whose procedure finds the control
    // through the creation parameter.
    void create(const wchar_t* windowClass, DWORD style, DWORD exStyle = 0, bool own = false);
    // Sends the control's own messages through own() first.
    void subclass();
    virtual LRESULT own(UINT msg, WPARAM wp, LPARAM lp);
    // Hands an event to the runtime from the loop; dropped if this peer is
    // gone by then.
    void report(std::function<void(ControlEvents&)> event);
    HFONT currentFont() const;

    Win32Window& window_;
    Win32Backend& backend_;
    Win32Control* container_;
    ControlEvents* events_;
    HWND hwnd_ = nullptr;
    int id_ = 0;
    PixelRect bounds_;
    bool visible_ = false;
    bool enabled_ = true;
    bool muted_ = false; // set while a value from the runtime is applied
    HFONT font_ = nullptr; // ours to delete; null: the default GUI font

private:
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void detach();
    WNDPROC original_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::weak_ptr<bool> windowAlive_;
};

// The ControlPeer interface of one kind on top of the shared native part.
template <class Base>
class Win32Peer : public Base, public Win32Control {
public:
    Win32Peer(Win32Window& w, ControlPeer* container, ControlEvents* events) : Win32Control(w, container, events) {}
    void setBounds(const PixelRect& r) override { applyBounds(r); }
    void setVisible(bool v) override { applyVisible(v); }
    void setEnabled(bool v) override { applyEnabled(v); }
    void setFocus() override { takeFocus(); }
};

class Win32Window : public WindowPeer {
public:
    Win32Window(Win32Backend& backend, const WindowDesign& design, WindowEvents& events);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    HWND hwnd() const { return hwnd_; }
    Win32Backend& backend() const { return backend_; }
    const WindowDesign& design() const { return design_; }
    COLORREF backColor() const { return backColor_; }
    HBRUSH backBrush() const { return backBrush_; }
    // Whether Tab, Shift+Tab and access keys move among controls here.
    bool usesDialogKeys() const { return !tabOrder_.empty(); }
    const std::vector<Win32Control*>& controls() const { return controls_; }
    Win32Control* controlFor(HWND hwnd) const;
    Win32Control* controlWithId(int id) const;

    // WindowPeer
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

    // Used by the controls.
    int registerControl(Win32Control* control);
    void controlGone(Win32Control* control);
    // Hands a window event to the runtime from the loop.
    void report(std::function<void(WindowEvents&)> event);
    // Expires when this window peer is destroyed.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

    static void registerClasses();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void paint();
    void reportMouse(UINT msg, WPARAM wp, LPARAM lp);

    Win32Backend& backend_;
    WindowDesign design_;
    WindowEvents& events_;
    HWND hwnd_ = nullptr;
    COLORREF backColor_;
    HBRUSH backBrush_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    bool shownOnce_ = false;
    HWND lastFocus_ = nullptr;
    bool hasLastMove_ = false;
    POINT lastMove_{};
    WPARAM lastMoveKeys_ = 0;
    int nextId_ = 100; // clear of IDOK and IDCANCEL, which the dialog keys send
    std::vector<Win32Control*> controls_;
    std::vector<Win32Control*> tabOrder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The current keyboard state as a shift mask: 1 Shift, 2 Ctrl, 4 Alt.
int shiftState();

} // namespace forms::win32
