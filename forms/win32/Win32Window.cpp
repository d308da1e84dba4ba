/*
 * Builds and runs the native side of a form: a top-level window and a child window for each
 * control. A control inside a container is still a direct child of the form's window, so position,
 * visibility and enabled state are worked out from the chain of containers and passed down again
 * when a container changes. Calls from the runtime act on the native windows at once. User input
 * arrives in windowProc, goes through handle() to the control it concerns, and leaves as an event
 * given to backend_.post, guarded by a flag that drops it once its peer is gone. Destruction hides
 * a window at once and leaves its end to backend_.destroyLater.
 */
#include "forms/win32/Win32Window.h"

#include "forms/Resources.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Picture.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace forms::win32 {

namespace {

HINSTANCE instance() { return ::GetModuleHandleW(nullptr); }

// The input is 0xRRGGBB, while a COLORREF holds red in its lowest byte: 0x336699 becomes
// 0x00996633.
COLORREF fromRgb(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A stock object belongs to the system, so this handle is kept out of font_, whose fonts are
// deleted.
HFONT defaultFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

std::wstring windowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    // The extra element is room for the terminating null that GetWindowTextW writes. The reported
    // length may be larger than the text, so the string is cut afterwards to the count really
    // copied; an empty or failed read gives an empty string.
    std::wstring text(size_t(n > 0 ? n : 0) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), int(text.size()));
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

// While alive, the control's native notifications are not reported.
struct Mute {
    // The old value is kept and put back, not simply cleared, so that scopes can nest:
    // Win32DropDown::setRows mutes and then calls place(), which mutes again, and the inner end
    // must leave the outer one in force.
    explicit Mute(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~Mute() { flag_ = before_; }
    Mute(const Mute&) = delete;
    Mute& operator=(const Mute&) = delete;
    bool& flag_;
    bool before_;
};

// A rectangle of a child window in its parent's inner area.
RECT rectInParent(HWND child) {
    // GetWindowRect gives screen coordinates; mapping both corners in one call turns them into the
    // parent's client coordinates, which RedrawWindow and the region calls expect.
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Repaints part of a window with every control over it: the window paints
// its background first, then the controls paint themselves over it.
void repaintArea(HWND window, const RECT& r) {
    ::RedrawWindow(window, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

} // namespace

// Returns a bit mask: 1 for Shift, 2 for Ctrl, 4 for Alt, so Shift with Alt is 5. GetKeyState is
// negative while a key is down, and answers for the moment of the message being handled, not for
// the present moment.
int shiftState() {
    return (::GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (::GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
           (::GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

// ---- the native part shared by every control ----

Win32Control::Win32Control(Win32Window& window, ControlPeer* container, ControlEvents* events)
    : window_(window), backend_(window.backend()), container_(dynamic_cast<Win32Control*>(container)),
      events_(events), windowAlive_(window.aliveToken()) {
    // The id must exist before create() runs, because it is given to the native window there and
    // an owner-drawn list already asks for its row height by id while it is being created.
    id_ = window_.registerControl(this);
}

// Clearing the flag first makes events that are already posted fall away when their turn comes.
Win32Control::~Win32Control() {
    *alive_ = false;
    // The runtime drops a window's controls before the window; should the
    // window be gone already, its native window takes this one along.
    const auto windowAlive = windowAlive_.lock();
    // This has to come before detach(): controlGone() compares the window's remembered focus with
    // this control's handle, and detach() sets that handle to null.
    if (windowAlive && *windowAlive) window_.controlGone(this);
    detach();
}

// Cuts the tie between this object and its native window, which lives on for a while. The window
// procedure and the user data are reset so that late messages no longer reach the object. A second
// call finds hwnd_ null and does nothing.
void Win32Control::detach() {
    if (!hwnd_) return;
    if (original_) {
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        original_ = nullptr;
    }
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    // Out of sight now; the native window goes once the loop runs again,
    // for we may be inside its own notification.
    ::ShowWindow(hwnd_, SW_HIDE);
    // The native window was told to use this font and still exists, so the deletion is left to the
    // callback. The handle is copied because the callback may run when this object is gone.
    HFONT font = font_;
    font_ = nullptr;
    backend_.destroyLater(hwnd_, [font] {
        if (font) ::DeleteObject(font);
    });
    hwnd_ = nullptr;
}

// Makes the child window with no size and without WS_VISIBLE; place() and applyVisible() give it
// both later. `own` is for the image class: it passes this object as a Win32Control pointer, the
// type that imageProc casts it back to. System classes get null there.
void Win32Control::create(const wchar_t* windowClass, DWORD style, DWORD exStyle, bool own) {
    hwnd_ = ::CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | style, 0, 0, 0, 0, window_.hwnd(),
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), instance(), own ? this : nullptr);
    // Thrown from the constructor of a control, so the half-made control is not handed to the
    // runtime.
    if (!hwnd_) throw std::runtime_error("cannot create a control window");
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(defaultFont()), FALSE);
}

// The user data is set before the procedure is swapped, because subclassProc finds its object
// there. The former procedure is kept in original_, both to pass messages on and to be put back by
// detach().
void Win32Control::subclass() {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    original_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Control::subclassProc)));
}

LRESULT CALLBACK Win32Control::subclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Win32Control*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Both are needed: without the object there is nobody to ask, and without original_ there is
    // no procedure to hand the message on to.
    if (self && self->original_) return self->own(msg, wp, lp);
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// The end of the chain for messages an override does not deal with: they go to the control's
// system procedure.
LRESULT Win32Control::own(UINT msg, WPARAM wp, LPARAM lp) { return ::CallWindowProcW(original_, hwnd_, msg, wp, lp); }

// Hands an event on for later instead of calling the runtime from within a native message, where
// the handler might destroy this very control. Controls made without events, such as labels,
// frames and images, leave here at once.
void Win32Control::report(std::function<void(ControlEvents&)> event) {
    if (!events_) return;
    std::weak_ptr<bool> alive = alive_;
    ControlEvents* events = events_;
    backend_.post([alive, events, event = std::move(event)] {
        // The token can be gone, or still be there but say false while the destructor runs; in
        // both cases the event is dropped and the `events` pointer is not touched.
        const auto a = alive.lock();
        if (a && *a) event(*events);
    });
}

// Native windows of contained controls are siblings of the container's window, so hiding a frame
// does not hide them by itself. The whole chain is asked: a visible label in a hidden frame is not
// shown. The same holds for active() and disabling.
bool Win32Control::shown() const { return visible_ && (!container_ || container_->shown()); }
bool Win32Control::active() const { return enabled_ && (!container_ || container_->active()); }

// Adds up the positions of the containers, outermost first. A control in a frame at (10, 20),
// itself in a frame at (100, 50), gets the origin (110, 70); its own bounds are added to that in
// place().
POINT Win32Control::origin() const {
    if (!container_) return {0, 0};
    const POINT o = container_->origin();
    return {o.x + container_->bounds_.x, o.y + container_->bounds_.y};
}

// Moves the native window to where bounds_ and the containers put it. Negative sizes count as 0.
// The Z-order is left alone because it carries the Tab order and the layering of images.
void Win32Control::place() {
    const POINT o = origin();
    ::SetWindowPos(hwnd_, nullptr, o.x + bounds_.x, o.y + bounds_.y, std::max(0, bounds_.width),
                   std::max(0, bounds_.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Brings the native window in line after a container moved, or was shown, hidden, enabled or
// disabled. All three states are applied again, since it is not told which one changed. SW_SHOWNA
// shows without taking the activation.
void Win32Control::containerChanged() {
    place();
    ::ShowWindow(hwnd_, shown() ? SW_SHOWNA : SW_HIDE);
    ::EnableWindow(hwnd_, active());
    // Passes the change down to controls nested in this one. They read this control's fields
    // through origin(), shown() and active(), so it must be up to date before they are called.
    for (Win32Control* c : window_.controls())
        if (c->container_ == this) c->containerChanged();
}

// The bounds are stored first, because both place() and the origin() of the contained controls
// read them.
void Win32Control::applyBounds(const PixelRect& r) {
    bounds_ = r;
    place();
    for (Win32Control* c : window_.controls())
        if (c->container_ == this) c->containerChanged();
}

// Keeps the control's own wish apart from what is on the screen: with a hidden container the
// window stays hidden, and the stored value takes effect when the container is shown.
void Win32Control::applyVisible(bool v) {
    visible_ = v;
    ::ShowWindow(hwnd_, shown() ? SW_SHOWNA : SW_HIDE);
    for (Win32Control* c : window_.controls())
        if (c->container_ == this) c->containerChanged();
}

void Win32Control::applyEnabled(bool v) {
    enabled_ = v;
    ::EnableWindow(hwnd_, active());
    for (Win32Control* c : window_.controls())
        if (c->container_ == this) c->containerChanged();
}

void Win32Control::takeFocus() { ::SetFocus(hwnd_); }

// An empty font name chooses the default GUI font and leaves font_ null, so that there is nothing
// to delete later.
void Win32Control::applyFont(const FontSpec& f) {
    HFONT font = nullptr;
    if (!f.name.empty()) {
        HDC screen = ::GetDC(nullptr);
        const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ::ReleaseDC(nullptr, screen);
        // A negative height asks for that character height, without the internal leading that a
        // positive one would include. 8 points at 96 dpi give 8 * 96 / 72 = 10.67, rounded to 11,
        // hence -11.
        const int height = -int(std::lround(f.points * dpi / 72.0));
        font = ::CreateFontW(height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             widen(f.name).c_str());
    }
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : defaultFont()), TRUE);
    // The old font goes only after WM_SETFONT has given the window another one; deleting it
    // earlier would leave the control with a dead handle.
    if (font_) ::DeleteObject(font_);
    font_ = font;
    // A label that sizes itself and a drop-down list take their size from the font, so they are
    // placed anew.
    place();
}

HFONT Win32Control::currentFont() const { return font_ ? font_ : defaultFont(); }

// Called for WM_MEASUREITEM, which an owner-drawn list sends from within its own creation, when
// hwnd_ is not stored yet. The form's window lends its device context then; the font selected into
// it decides the result.
int Win32Control::itemHeight() const {
    HDC dc = ::GetDC(hwnd_ ? hwnd_ : window_.hwnd());
    HGDIOBJ old = ::SelectObject(dc, currentFont());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(hwnd_ ? hwnd_ : window_.hwnd(), dc);
    // Two pixels of air are added, and 18 is the least: a font 13 high gives 18, one 20 high gives
    // 22. That leaves room for the folder drawing, which is 13 high.
    return std::max<int>(tm.tmHeight + 2, 18);
}

// ---- the kinds of control ----

namespace {

// A push button whose click comes back as WM_COMMAND through the form's window and is reported
// from command().
class Win32Button : public Win32Peer<CaptionPeer> {
public:
    Win32Button(Win32Window& w, ControlPeer* container, ControlEvents& e) : Win32Peer(w, container, &e) {
        create(L"BUTTON", BS_PUSHBUTTON | BS_MULTILINE);
    }
    void setCaption(const std::string& c) override {
        Mute m(muted_);
        ::SetWindowTextW(hwnd_, widen(c).c_str());
    }
    void setFont(const FontSpec& f) override { applyFont(f); }
    void command(int code) override {
        if (code == BN_CLICKED && !muted_) report([](ControlEvents& e) { e.peerClicked(); });
    }
};

// Text without input: it is built with no events, so it has nothing to report. Its colours come
// from ctlColor(), which the form's window asks for before the label is drawn.
class Win32Label : public Win32Peer<CaptionPeer> {
public:
    Win32Label(Win32Window& w, ControlPeer* container, bool autoSize, bool transparent)
        : Win32Peer(w, container, nullptr), autoSize_(autoSize), transparent_(transparent) {
        create(L"STATIC", autoSize ? SS_LEFTNOWORDWRAP : SS_LEFT);
    }
    void setCaption(const std::string& c) override {
        // Taken before the text changes, since an autosized label may shrink and the area to
        // repaint is the one the old text covered.
        const RECT before = rectInParent(hwnd_);
        ::SetWindowTextW(hwnd_, widen(c).c_str());
        if (autoSize_) place();
        // A see-through label leaves its old text behind unless what lies
        // beneath it is painted again.
        if (transparent_ && shown()) repaintArea(window_.hwnd(), before);
    }
    void setFont(const FontSpec& f) override { applyFont(f); }
    HBRUSH ctlColor(HDC dc) override {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        // The hollow brush paints no background, so whatever the form has drawn there stays
        // visible behind the text.
        if (transparent_) {
            ::SetBkMode(dc, TRANSPARENT);
            return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
        }
        ::SetBkColor(dc, window_.backColor());
        // The brush stays the window's property; the label only lends it out and must not delete
        // it.
        return window_.backBrush();
    }
    void place() override {
        if (!autoSize_) {
            Win32Control::place();
            return;
        }
        // As wide and as high as its caption on one line.
        const std::wstring text = windowText(hwnd_);
        HDC dc = ::GetDC(hwnd_);
        HGDIOBJ old = ::SelectObject(dc, currentFont());
        // DT_CALCRECT measures without drawing, and reads an ampersand as an access-key mark as
        // the static control does. An empty caption is measured as one space to get the height of
        // a line, while the width given to the window is then 0.
        RECT r{0, 0, 0, 0};
        ::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
        ::SelectObject(dc, old);
        ::ReleaseDC(hwnd_, dc);
        const POINT o = origin();
        ::SetWindowPos(hwnd_, nullptr, o.x + bounds_.x, o.y + bounds_.y, text.empty() ? 0 : r.right, r.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    bool autoSize_;
    bool transparent_;
};

// A native group box. It only looks like a parent: the controls in it are its siblings, and they
// reach it through container_ for their position and state.
class Win32Frame : public Win32Peer<CaptionPeer> {
public:
    Win32Frame(Win32Window& w, ControlPeer* container) : Win32Peer(w, container, nullptr) {
        create(L"BUTTON", BS_GROUPBOX);
    }
    void setCaption(const std::string& c) override { ::SetWindowTextW(hwnd_, widen(c).c_str()); }
    void setFont(const FontSpec& f) override { applyFont(f); }
    HBRUSH ctlColor(HDC dc) override {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, window_.backColor());
        return window_.backBrush();
    }
};

class Win32CheckBox : public Win32Peer<CheckBoxPeer> {
public:
    Win32CheckBox(Win32Window& w, ControlPeer* container, ControlEvents& e) : Win32Peer(w, container, &e) {
        // Not the automatic kind: the value the runtime holds is the one
        // shown, and a click goes from grey or ticked to clear.
        create(L"BUTTON", BS_3STATE);
    }
    void setCaption(const std::string& c) override {
        Mute m(muted_);
        ::SetWindowTextW(hwnd_, widen(c).c_str());
    }
    void setFont(const FontSpec& f) override { applyFont(f); }
    void setValue(int v) override {
        Mute m(muted_);
        ::SendMessageW(hwnd_, BM_SETCHECK, v == 1 ? BST_CHECKED : v == 2 ? BST_INDETERMINATE : BST_UNCHECKED, 0);
    }
    // A click on this style changes nothing by itself, so the new state is worked out here: from
    // clear to 1, from ticked or grey to 0. It is shown at once by setValue(), and then reported.
    void command(int code) override {
        if (code != BN_CLICKED || muted_) return;
        const LRESULT now = ::SendMessageW(hwnd_, BM_GETCHECK, 0, 0);
        const int next = now == BST_UNCHECKED ? 1 : 0;
        setValue(next);
        report([next](ControlEvents& e) { e.peerValueEdited(next); });
    }
    HBRUSH ctlColor(HDC dc) override {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, window_.backColor());
        return window_.backBrush();
    }
};

// A one-line edit control. It is subclassed so that own() can see WM_PASTE before the system's
// procedure does.
class Win32TextBox : public Win32Peer<TextBoxPeer> {
public:
    Win32TextBox(Win32Window& w, ControlPeer* container, ControlEvents& e) : Win32Peer(w, container, &e) {
        create(L"EDIT", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
        ::SendMessageW(hwnd_, EM_LIMITTEXT, 0, 0); // as long as the system allows
        subclass();
    }
    void setText(const std::string& t) override {
        // Setting the text makes the edit control send EN_CHANGE before the call returns. Without
        // the mute, text from the runtime would come back to it as an edit by the user.
        Mute m(muted_);
        ::SetWindowTextW(hwnd_, widen(t).c_str());
    }
    void command(int code) override {
        if (code != EN_CHANGE || muted_) return;
        // The text is read now and travels with the event, so each event carries the text of its
        // own change even when more typing follows before it is delivered.
        const std::string text = narrow(windowText(hwnd_));
        report([text](ControlEvents& e) { e.peerTextEdited(text); });
    }

protected:
    LRESULT own(UINT msg, WPARAM wp, LPARAM lp) override {
        // A paste keeps its text up to the first line break, CR or LF (the
        // system's own box stops at a line feed only).
        if (msg == WM_PASTE) {
            std::wstring text;
            bool found = false;
            // The clipboard keeps ownership of the data, so the text is copied while the memory is
            // locked, and the clipboard is closed again before the edit control is changed.
            if (::IsClipboardFormatAvailable(CF_UNICODETEXT) && ::OpenClipboard(hwnd_)) {
                if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
                    if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
                        text = chars;
                        found = true;
                        ::GlobalUnlock(data);
                    }
                }
                ::CloseClipboard();
            }
            if (found) {
                // With no line break find_first_of gives npos and the whole text stays; "ab\r\ncd"
                // becomes "ab". Text that starts with a break becomes empty, which still replaces,
                // and so removes, the selection. The replacement can be undone, and its EN_CHANGE
                // is reported like typing.
                text = text.substr(0, text.find_first_of(L"\r\n"));
                ::SendMessageW(hwnd_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
            }
            // The message ends here even when the clipboard held no text, so the system's own
            // paste does not run as well.
            return 0;
        }
        return Win32Control::own(msg, wp, lp);
    }
};

// Draws a small folder, open or closed, with its top-left corner at x, y.
void drawFolder(HDC dc, int x, int y, bool open) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(128, 96, 0));
    HBRUSH body = ::CreateSolidBrush(open ? RGB(255, 236, 150) : RGB(240, 200, 80));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, body);
    // The tab takes the top two rows and the body reaches down to y + 12, which makes the drawing
    // 13 high; drawItem() counts on that to centre it. The front flap of an open folder reaches x
    // + 16, short of the text that starts at x + 20.
    const POINT tab[] = {{x, y + 2}, {x + 1, y}, {x + 6, y}, {x + 7, y + 2}};
    ::Polygon(dc, tab, 4);
    ::Rectangle(dc, x, y + 2, x + 15, y + 13);
    if (open) {
        const POINT front[] = {{x, y + 12}, {x + 3, y + 5}, {x + 16, y + 5}, {x + 13, y + 12}};
        ::Polygon(dc, front, 4);
    }
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(body);
}

// A list box, plain or with folder icons. Folder rows are drawn by drawItem() from rows_, so rows_
// and the native list must hold the same rows at the same indexes. own() adds choices and
// activations that the list box does not tell of.
class Win32List : public Win32Peer<ListPeer> {
public:
    Win32List(Win32Window& w, ControlPeer* container, ListStyle style, ControlEvents& e)
        : Win32Peer(w, container, &e), folders_(style == ListStyle::Folders) {
        // Folder lists are owner-drawn, which makes the form's window receive WM_MEASUREITEM and
        // WM_DRAWITEM for them. LBS_HASSTRINGS lets them keep strings all the same, so setRows()
        // fills both kinds in one way.
        create(L"LISTBOX",
               LBS_NOTIFY | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | (folders_ ? LBS_OWNERDRAWFIXED | LBS_HASSTRINGS : 0),
               WS_EX_CLIENTEDGE);
        subclass();
    }
    void setRows(const std::vector<ListRow>& rows) override {
        Mute m(muted_);
        // The rows that stay at either end stay as they are, so adding or
        // removing one entry of a long list touches one row.
        auto same = [](const ListRow& a, const ListRow& b) {
            return a.text.sameAs(b.text) && a.indent == b.indent && a.icon == b.icon;
        };
        // Counts the equal rows at the start, then those at the end. Going from A B C D to A B X C
        // D gives 2 and 2: nothing is deleted and X is inserted at index 2.
        size_t front = 0;
        while (front < rows.size() && front < rows_.size() && same(rows[front], rows_[front])) ++front;
        size_t back = 0;
        // The rows already counted in front are left out, or one row could count twice: going from
        // A A to A gives front 1 and back 0, so the row at index 1 is deleted.
        while (back < rows.size() - front && back < rows_.size() - front &&
               same(rows[rows.size() - 1 - back], rows_[rows_.size() - 1 - back]))
            ++back;
        // Remembered because deleting and inserting rows can scroll the list; redrawing is off
        // meanwhile so that the steps in between do not show.
        const LRESULT top = ::SendMessageW(hwnd_, LB_GETTOPINDEX, 0, 0);
        ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
        // With nothing in common, one reset is quicker than deleting row by row. The storage hint,
        // 64 bytes of text a row, spares the list box repeated growing.
        if (front == 0 && back == 0) {
            ::SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
            ::SendMessageW(hwnd_, LB_INITSTORAGE, rows.size(), 64 * rows.size());
        } else {
            // Deletes from the last row to the first, so the indexes still to be deleted do not
            // shift.
            for (size_t i = rows_.size() - back; i-- > front;) ::SendMessageW(hwnd_, LB_DELETESTRING, WPARAM(i), 0);
        }
        // The list box keeps a copy of each row's text: a row keeps no more
        // of a long text than the list, which has no horizontal scroll bar,
        // could ever show (a line of a hand-made settings file may be
        // megabytes long), and rows of one shared text are converted once.
        std::wstring shown;
        const SharedText* shownOf = nullptr;
        // The front rows are in place already, so inserting upwards from there puts each new row
        // at its final index and pushes the kept end rows down.
        for (size_t i = front; i < rows.size() - back; ++i) {
            if (!shownOf || !rows[i].text.sameAs(*shownOf)) {
                // Points into `rows`, which stays unchanged through the loop; the converted text
                // in `shown` belongs to the row it points at.
                shownOf = &rows[i].text;
                const std::string_view text = rows[i].text;
                // The limit is counted in UTF-8 bytes, and the loop below steps back so as not to
                // split a character. If a two-byte character lies at bytes 1023 and 1024, the cut
                // moves from 1024 to 1023 and the character is left out whole.
                size_t end = std::min<size_t>(text.size(), 1024);
                while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
                shown = widen(text.substr(0, end));
            }
            ::SendMessageW(hwnd_, LB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(shown.c_str()));
        }
        // Kept for the next comparison and for drawItem(), which looks rows up by their index.
        rows_ = rows;
        if (top > 0) ::SendMessageW(hwnd_, LB_SETTOPINDEX, WPARAM(top), 0);
        ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
    }
    void setSelected(int index) override {
        // An index of -1 clears the choice.
        Mute m(muted_);
        ::SendMessageW(hwnd_, LB_SETCURSEL, WPARAM(index), 0);
    }
    void command(int code) override {
        // The told flags are set even while muted: own() reads them to learn whether the list box
        // spoke, which is a different question from whether it should be reported.
        if (code == LBN_SELCHANGE) toldChosen_ = true;
        if (code == LBN_DBLCLK) toldDoubleClick_ = true;
        if (muted_) return;
        // Read now, since the choice may be another one by the time the posted event is delivered.
        // It is -1 when no row is chosen.
        const int index = int(::SendMessageW(hwnd_, LB_GETCURSEL, 0, 0));
        if (code == LBN_SELCHANGE) report([index](ControlEvents& e) { e.peerSelected(index); });
        else if (code == LBN_DBLCLK) report([index](ControlEvents& e) { e.peerActivated(index); });
    }
    bool drawItem(const DRAWITEMSTRUCT& d) override {
        // An item of -1 means that an empty list has the focus: there is no row to draw, only the
        // focus mark.
        if (d.itemID == UINT(-1)) {
            if (d.itemState & ODS_FOCUS) ::DrawFocusRect(d.hDC, &d.rcItem);
            return true;
        }
        // The focus rectangle is drawn by inverting, so drawing it a second time takes it away. A
        // mere change of focus therefore needs no new background or text.
        if (d.itemAction == ODA_FOCUS) {
            ::DrawFocusRect(d.hDC, &d.rcItem);
            return true;
        }
        const bool selected = d.itemState & ODS_SELECTED;
        ::FillRect(d.hDC, &d.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        // An index beyond rows_ is drawn as an empty row without an icon.
        const ListRow row = d.itemID < rows_.size() ? rows_[d.itemID] : ListRow{};
        // Each level of indent is 8 pixels. At indent 2 in a list starting at 0, the icon stands
        // at 18 and its text at 38; without an icon the text starts at 18.
        const int x = d.rcItem.left + 2 + row.indent * 8;
        const int height = d.rcItem.bottom - d.rcItem.top;
        if (row.icon == RowIcon::FolderOpen || row.icon == RowIcon::FolderClosed)
            drawFolder(d.hDC, x, d.rcItem.top + (height - 13) / 2, row.icon == RowIcon::FolderOpen);
        RECT text = d.rcItem;
        text.left = x + (row.icon == RowIcon::None ? 0 : 20);
        ::SetBkMode(d.hDC, TRANSPARENT);
        ::SetTextColor(d.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        HGDIOBJ old = ::SelectObject(d.hDC, currentFont());
        ::DrawTextW(d.hDC, widen(row.text).c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        ::SelectObject(d.hDC, old);
        // The background has just been filled, so this one inversion makes the mark appear.
        if (d.itemState & ODS_FOCUS) ::DrawFocusRect(d.hDC, &d.rcItem);
        return true;
    }

protected:
    LRESULT own(UINT msg, WPARAM wp, LPARAM lp) override {
        // Every click on a row chooses it, also one on the row already
        // chosen. The list box tells of that when the button comes up; where
        // it has told nothing by then, the choice is told here.
        if (msg == WM_LBUTTONDOWN) {
            const LRESULT hit = ::SendMessageW(hwnd_, LB_ITEMFROMPOINT, 0, lp);
            // A high word other than 0 means that the point is on no row; -1 then keeps the
            // button's release from reporting a choice.
            pressedRow_ = HIWORD(hit) == 0 ? int(LOWORD(hit)) : -1;
            // Cleared before the list box handles the press, so that a notice it sends from within
            // that handling counts.
            toldChosen_ = false;
            return Win32Control::own(msg, wp, lp);
        }
        if (msg == WM_LBUTTONUP) {
            const LRESULT result = Win32Control::own(msg, wp, lp);
            const int pressed = pressedRow_;
            pressedRow_ = -1;
            // Reports only when the row that was pressed is still the chosen one and the list box
            // has kept silent; otherwise one click would be reported twice, or a drag to another
            // row would report the wrong one.
            if (pressed >= 0 && !toldChosen_ && !muted_ && int(::SendMessageW(hwnd_, LB_GETCURSEL, 0, 0)) == pressed)
                report([pressed](ControlEvents& e) { e.peerSelected(pressed); });
            return result;
        }
        // A double-click anywhere in the list, below the last row too, is
        // one on the chosen row, whether or not the list box tells of it.
        if (msg == WM_LBUTTONDBLCLK) {
            // Cleared first, because the list box sends LBN_DBLCLK while it handles the message;
            // command() then sets the flag and does the reporting.
            toldDoubleClick_ = false;
            const LRESULT result = Win32Control::own(msg, wp, lp);
            if (!toldDoubleClick_ && !muted_) {
                const int index = int(::SendMessageW(hwnd_, LB_GETCURSEL, 0, 0));
                report([index](ControlEvents& e) { e.peerActivated(index); });
            }
            return result;
        }
        if (!folders_) return Win32Control::own(msg, wp, lp);
        // Enter opens the chosen folder, as a double-click does.
        if (msg == WM_GETDLGCODE && lp) {
            // The dialog keys ask with the key message at hand. Claiming Enter brings it to this
            // list instead of letting it press the default button; other keys keep the list box's
            // own answer.
            const MSG* m = reinterpret_cast<const MSG*>(lp);
            if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
                return Win32Control::own(msg, wp, lp) | DLGC_WANTMESSAGE;
        }
        if (msg == WM_KEYDOWN && wp == VK_RETURN) {
            const int index = int(::SendMessageW(hwnd_, LB_GETCURSEL, 0, 0));
            report([index](ControlEvents& e) { e.peerActivated(index); });
            return 0;
        }
        // The character that follows the Enter key is swallowed too, so that it does not reach the
        // list box as typed input.
        if (msg == WM_CHAR && wp == L'\r') return 0;
        return Win32Control::own(msg, wp, lp);
    }

private:
    // Set ahead of create(), which chooses the window style by it.
    bool folders_;
    // The rows last given to setRows(), index for index those of the list box, with their full
    // texts.
    std::vector<ListRow> rows_;
    // The row a left button went down on (-1: none), and whether the list
    // box told of the choice since then, or of the double-click while it
    // handled the message at hand.
    int pressedRow_ = -1;
    bool toldChosen_ = false;
    bool toldDoubleClick_ = false;
};

// A drop-down list with no text entry. The rows go into the native combo box, and only their
// number is kept here, for the height of the opened list.
class Win32DropDown : public Win32Peer<ListPeer> {
public:
    Win32DropDown(Win32Window& w, ControlPeer* container, ControlEvents& e) : Win32Peer(w, container, &e) {
        create(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL);
    }
    void setRows(const std::vector<ListRow>& rows) override {
        Mute m(muted_);
        // Stored before place(), which works out the window's height from it.
        rowCount_ = int(rows.size());
        ::SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
        for (const auto& r : rows) ::SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(r.text).c_str()));
        place();
    }
    void setSelected(int index) override {
        Mute m(muted_);
        ::SendMessageW(hwnd_, CB_SETCURSEL, WPARAM(index), 0);
    }
    void command(int code) override {
        if (code != CBN_SELCHANGE || muted_) return;
        const int index = int(::SendMessageW(hwnd_, CB_GETCURSEL, 0, 0));
        report([index](ControlEvents& e) { e.peerSelected(index); });
    }
    void place() override {
        // The height given is that of the closed box; the window's own
        // height takes in the list that drops down as well.
        if (bounds_.height > 8) {
            Mute m(muted_);
            ::SendMessageW(hwnd_, CB_SETITEMHEIGHT, WPARAM(-1), bounds_.height - 6);
        }
        const int itemHeight = int(::SendMessageW(hwnd_, CB_GETITEMHEIGHT, 0, 0));
        // Room for one to eight rows. A box 21 high with 12 rows of 16 pixels makes a window of 21
        // + 8 * 16 + 2 = 151; an empty list still gets room for one row.
        const int rows = std::clamp(rowCount_, 1, 8);
        const POINT o = origin();
        ::SetWindowPos(hwnd_, nullptr, o.x + bounds_.x, o.y + bounds_.y, std::max(0, bounds_.width),
                       std::max(0, bounds_.height) + rows * std::max(itemHeight, 1) + 2, SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    int rowCount_ = 0;
};

// Shows a picture in a window of the program's own class. PictureView holds the picture and its
// decode; this class chooses the box, finds the visible part, and sees to it that the right area
// is painted again.
class Win32Image : public Win32Peer<ImagePeer> {
public:
    Win32Image(Win32Window& w, ControlPeer* container) : Win32Peer(w, container, nullptr) {
        create(kImageClass, 0, 0, true);
        // Made after the window, because the view needs its handle to send the message that a
        // decode is done.
        view_ = std::make_unique<PictureView>(hwnd_, kPictureDecoded);
        // A later image lies over an earlier one.
        ::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    void setPicture(std::shared_ptr<const NativePicture> p) override {
        view_->set(std::move(p));
        repaint();
    }
    void setStretch(bool s) override {
        stretch_ = s;
        repaint();
    }
    // Moves the window with the system's own copying and redrawing turned off, then invalidates
    // just what the move has changed. Both the old and the new place are needed, so the old one is
    // read first.
    void place() override {
        const RECT before = rectInParent(hwnd_);
        const POINT o = origin();
        ::SetWindowPos(hwnd_, nullptr, o.x + bounds_.x, o.y + bounds_.y, std::max(0, bounds_.width),
                       std::max(0, bounds_.height), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_NOREDRAW);
        if (!shown()) return;
        const RECT after = rectInParent(hwnd_);
        if (view_->mayBeTransparent()) {
            // Where a picture lets things show through, the form must paint beneath it at the new
            // place as well as at the old one.
            RECT both;
            ::UnionRect(&both, &before, &after);
            repaintArea(window_.hwnd(), both);
            return;
        }
        // An opaque picture paints all of its own place: only the part it
        // left needs the window's background again.
        HRGN left = ::CreateRectRgnIndirect(&before);
        // Moved from x 0..100 to 10..110 at the same height, the picture leaves the strip 0..10,
        // and the form repaints only that. Both regions remain this method's own and are deleted
        // after use.
        HRGN now = ::CreateRectRgnIndirect(&after);
        ::CombineRgn(left, left, now, RGN_DIFF);
        ::RedrawWindow(window_.hwnd(), nullptr, left, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        ::DeleteObject(left);
        ::DeleteObject(now);
        ::InvalidateRect(hwnd_, nullptr, FALSE);
    }
    void paint() {
        PAINTSTRUCT ps;
        // BeginPaint is called even with no picture to draw, for it marks the area as painted;
        // otherwise WM_PAINT would come again and again.
        HDC dc = ::BeginPaint(hwnd_, &ps);
        if (const Win32Picture* picture = view_->picture()) {
            // Without stretching, the picture keeps its own size from the top left corner and the
            // window cuts off what does not fit; with it, the box is the client area.
            RECT box{0, 0, picture->widthPixels(), picture->heightPixels()};
            if (stretch_) ::GetClientRect(hwnd_, &box);
            view_->draw(dc, box, seen());
        }
        ::EndPaint(hwnd_, &ps);
    }
    // A decode is done: what it gave is drawn.
    void decoded() {
        // False means the view has nothing new to draw, so the window is left as it is.
        if (!view_->finished()) return;
        if (view_->mayBeTransparent()) repaint();
        else ::InvalidateRect(hwnd_, nullptr, FALSE);
    }
    const Win32Picture* picture() const { return view_->picture(); }
    bool stretch() const { return stretch_; }

private:
    // The part of this window that its form's window and the screen show,
    // in this window's own coordinates.
    RECT seen() const {
        // Limits the work for a large bitmap: the view learns which part can be seen. The form's
        // client area is cut to the screen and carried into this window's coordinates; if they do
        // not meet, the result is empty.
        RECT form{};
        ::GetClientRect(window_.hwnd(), &form);
        ::MapWindowPoints(window_.hwnd(), HWND_DESKTOP, reinterpret_cast<POINT*>(&form), 2);
        // The area of all monitors together. Its corner can be negative when a monitor stands to
        // the left of or above the primary one.
        const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN), y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
        const RECT screen{x, y, x + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), y + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        RECT both{};
        ::IntersectRect(&both, &form, &screen);
        ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&both), 2);
        return both;
    }
    // Goes through the form's window and not just this one, because the image erases nothing
    // itself and the form has to paint what lies beneath first.
    void repaint() {
        if (shown()) repaintArea(window_.hwnd(), rectInParent(hwnd_));
    }
    std::unique_ptr<PictureView> view_;
    bool stretch_ = false;
};

LRESULT CALLBACK imageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        // Holds the Win32Control pointer that create() passed. It must be read back as that same
        // type, and dynamic_cast then finds the image from it.
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    switch (msg) {
    case WM_NCHITTEST: return HTTRANSPARENT; // the mouse goes to what lies beneath
    // Says that the background is dealt with although nothing was painted, which lets what lies
    // beneath show through and avoids flicker.
    case WM_ERASEBKGND: return 1;
    case kPictureDecoded:
        // After detach() the user data is 0, the cast gives null, and a decode that ends late is
        // ignored.
        if (auto* image = dynamic_cast<Win32Image*>(reinterpret_cast<Win32Control*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))))
            image->decoded();
        return 0;
    case WM_PAINT: {
        auto* control = reinterpret_cast<Win32Control*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (auto* image = dynamic_cast<Win32Image*>(control)) {
            image->paint();
            return 0;
        }
        // With no image behind the window, the empty paint still marks the area as done so that
        // the message does not repeat.
        PAINTSTRUCT ps;
        ::BeginPaint(hwnd, &ps);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    default: return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

} // namespace

// ---- windows ----

void Win32Window::registerClasses() {
    // A static local is initialized once, so the classes are registered for the first window and
    // later calls do nothing.
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = &Win32Window::windowProc;
        form.hInstance = instance();
        form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        form.lpszClassName = kFormClass;
        ::RegisterClassExW(&form);
        WNDCLASSEXW image{};
        image.cbSize = sizeof image;
        image.lpfnWndProc = &imageProc;
        image.hInstance = instance();
        image.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        image.lpszClassName = kImageClass;
        ::RegisterClassExW(&image);
        return true;
    }();
    (void)registered;
}

// Turns the design into window styles and a size, makes the window hidden, then gives it its
// icons. The brush comes first, because messages can reach handle() while CreateWindowExW is still
// running.
Win32Window::Win32Window(Win32Backend& backend, const WindowDesign& design, WindowEvents& events)
    : backend_(backend), design_(design), events_(events), backColor_(fromRgb(design.backColor)) {
    registerClasses();
    backBrush_ = ::CreateSolidBrush(backColor_);

    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = 0;
    // Only the fixed single and sizable borders take these boxes; the dialog, tool window and
    // borderless styles ignore the design's wish for them.
    const DWORD boxes = (design.minButton ? WS_MINIMIZEBOX : 0) | (design.maxButton ? WS_MAXIMIZEBOX : 0);
    switch (design.borderStyle) {
    case BorderStyle::None: style = WS_POPUP; break;
    case BorderStyle::FixedSingle: style |= boxes; break;
    case BorderStyle::Sizable: style |= WS_THICKFRAME | boxes; break;
    case BorderStyle::FixedDialog: exStyle |= WS_EX_DLGMODALFRAME; break;
    case BorderStyle::FixedToolWindow: exStyle |= WS_EX_TOOLWINDOW; break;
    case BorderStyle::SizableToolWindow: style |= WS_THICKFRAME; exStyle |= WS_EX_TOOLWINDOW; break;
    }
    const bool popup = design.borderStyle == BorderStyle::None;
    HWND owner = nullptr;
    if (!design.showInTaskbar && !(exStyle & WS_EX_TOOLWINDOW)) {
        // A borderless window keeps off the taskbar as a tool window; one
        // with a caption by having an owner that never shows.
        if (popup) exStyle |= WS_EX_TOOLWINDOW;
        else owner = backend_.hiddenOwner();
    }

    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = 0, height = 0;
    if (popup && design.windowState == WindowState::Maximized) {
        // The saver's window: over everything, the whole primary screen.
        exStyle |= WS_EX_TOPMOST;
        x = 0;
        y = 0;
        width = ::GetSystemMetrics(SM_CXSCREEN);
        height = ::GetSystemMetrics(SM_CYSCREEN);
    } else {
        // The design gives the client size, so the frame is added around it. With a frame of 3
        // pixels at the sides, a width of 200 becomes -3..203, that is 206.
        RECT r{0, 0, design.clientWidth, design.clientHeight};
        ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
        width = r.right - r.left;
        height = r.bottom - r.top;
        if (popup) {
            // Windows places only captioned windows by itself.
            x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
            y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
        }
    }
    // The last argument reaches windowProc with WM_NCCREATE and ties the native window to this
    // object.
    hwnd_ = ::CreateWindowExW(exStyle, kFormClass, widen(design.caption).c_str(), style, x, y, width,
                              height, owner, nullptr, instance(), this);
    if (!hwnd_) {
        ::DeleteObject(backBrush_);
        throw std::runtime_error("cannot create a window");
    }

    if (!design.iconResource.empty()) {
        const auto bytes = resourceBytes(design.iconResource);
        // Each size is made on its own from the same bytes. A size that cannot be made is null,
        // and the window keeps its default icon there.
        bigIcon_ = iconFromIcoFile(bytes, ::GetSystemMetrics(SM_CXICON));
        smallIcon_ = iconFromIcoFile(bytes, ::GetSystemMetrics(SM_CXSMICON));
        if (bigIcon_) ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
        if (smallIcon_) ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    }
    backend_.windowCreated(this);
}

// Order matters: posted events are cut off first, then the backend forgets the window, and
// clearing the user data keeps later messages away from this object while the native window waits
// for its end.
Win32Window::~Win32Window() {
    *alive_ = false;
    backend_.windowGone(this);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::ShowWindow(hwnd_, SW_HIDE);
    // Copied into locals because the callback must not reach into this object, which is gone by
    // the time it may run.
    HBRUSH brush = backBrush_;
    HICON big = bigIcon_, small = smallIcon_;
    backend_.destroyLater(hwnd_, [brush, big, small] {
        ::DeleteObject(brush);
        if (big) ::DestroyIcon(big);
        if (small) ::DestroyIcon(small);
    });
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        // Set here already, since handle() uses hwnd_ for the messages that arrive before
        // CreateWindowExW returns.
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Null before WM_NCCREATE and after the destructor. In that state WM_CLOSE is swallowed,
    // because the default handling would destroy the window that destroyLater is to end.
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) return self->handle(msg, wp, lp);
    // A window whose form is gone waits hidden for its end.
    if (msg == WM_CLOSE) return 0;
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Works like the control's report(): the form's handler runs from the posted call, and not at all
// if this window has gone by then.
void Win32Window::report(std::function<void(WindowEvents&)> event) {
    std::weak_ptr<bool> alive = alive_;
    WindowEvents* events = &events_;
    backend_.post([alive, events, event = std::move(event)] {
        const auto a = alive.lock();
        if (a && *a) event(*events);
    });
}

void Win32Window::reportMouse(UINT msg, WPARAM wp, LPARAM lp) {
    // These macros keep the sign. Left of or above the client area a coordinate is negative, and
    // LOWORD would turn -1 into 65535.
    const int x = GET_X_LPARAM(lp);
    const int y = GET_Y_LPARAM(lp);
    // Shift and Ctrl come with the message, but Alt does not and is asked for separately. The bits
    // are those of shiftState().
    const int shift = ((wp & MK_SHIFT) ? 1 : 0) | ((wp & MK_CONTROL) ? 2 : 0) | (::GetKeyState(VK_MENU) < 0 ? 4 : 0);
    if (msg == WM_MOUSEMOVE) {
        // Windows also sends a "move" when a window appears or goes under a
        // cursor that stays put; one that moves nothing is not reported.
        const POINT at{x, y};
        // The keys and buttons are compared as well, so a move at the same spot with another
        // button held is still reported.
        if (hasLastMove_ && at.x == lastMove_.x && at.y == lastMove_.y && wp == lastMoveKeys_) return;
        hasLastMove_ = true;
        lastMove_ = at;
        lastMoveKeys_ = wp;
        // A mask of the buttons held during the move, with the same codes as a press: left and
        // right together are 3.
        const int held = ((wp & MK_LBUTTON) ? 1 : 0) | ((wp & MK_RBUTTON) ? 2 : 0) | ((wp & MK_MBUTTON) ? 4 : 0) |
                         ((wp & MK_XBUTTON1) ? 8 : 0) | ((wp & MK_XBUTTON2) ? 16 : 0);
        report([=](WindowEvents& e) { e.peerMouseMove(held, shift, x, y); });
        return;
    }
    // The X buttons (back and forward) have the codes 8 and 16.
    const int button = msg == WM_LBUTTONDOWN   ? 1
                       : msg == WM_RBUTTONDOWN ? 2
                       : msg == WM_MBUTTONDOWN ? 4
                       : GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? 8
                                                            : 16;
    report([=](WindowEvents& e) { e.peerMouseDown(button, shift, x, y); });
}

void Win32Window::paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    ::FillRect(dc, &ps.rcPaint, backBrush_);
    // The window's picture at the top left, at its own size.
    if (const auto* picture = dynamic_cast<const Win32Picture*>(design_.picture.get())) {
        const RECT box{0, 0, picture->widthPixels(), picture->heightPixels()};
        picture->draw(dc, box);
    }
    ::EndPaint(hwnd_, &ps);
    // Posted, so what the form draws in answer comes after this background and not before it.
    report([](WindowEvents& e) { e.peerPaint(); });
}

LRESULT Win32Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1; // WM_PAINT paints it all
    case WM_PAINT: paint(); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const int code = int(wp);
        const int shift = shiftState();
        report([code, shift](WindowEvents& e) { e.peerKeyDown(code, shift); });
        // A plain key is finished here. A system key goes on to DefWindowProcW after being
        // reported.
        if (msg == WM_KEYDOWN) return 0;
        break; // Alt+F4 and the system menu work as ever
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE: reportMouse(msg, wp, lp); return 0;
    // The X buttons differ from the others in that a handled press must return TRUE.
    case WM_XBUTTONDOWN: reportMouse(msg, wp, lp); return TRUE;
    case WM_CLOSE:
        // The runtime unloads the form, which destroys this peer.
        report([](WindowEvents& e) { e.peerCloseRequested(); });
        return 0;
    case WM_COMMAND:
        // A control's notification carries its handle in lp and the code in the high word of wp.
        // Menu and dialog-key commands have 0 in lp and are dropped.
        if (lp)
            if (Win32Control* c = controlFor(reinterpret_cast<HWND>(lp))) c->command(HIWORD(wp));
        return 0;
    // Check boxes, frames and labels are asked for their colours here. A control that returns no
    // brush gets the system's default colours.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (Win32Control* c = controlFor(reinterpret_cast<HWND>(lp)))
            if (HBRUSH b = c->ctlColor(reinterpret_cast<HDC>(wp))) return reinterpret_cast<LRESULT>(b);
        break;
    case WM_DRAWITEM: {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (Win32Control* c = controlWithId(int(d->CtlID)))
            if (c->drawItem(*d)) return TRUE;
        break;
    }
    // This message names its control by id only and can come while the list is still being
    // created, which is why ids are handed out before the native window exists.
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (Win32Control* c = controlWithId(int(m->CtlID))) {
            m->itemHeight = UINT(c->itemHeight());
            return TRUE;
        }
        break;
    }
    case WM_ACTIVATE:
        // Back to the control that had the focus when the window was left.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND f = ::GetFocus();
            // Focus on the form's window itself is not remembered, nor is a null one, so the last
            // focused control stays on record.
            if (f && ::IsChild(hwnd_, f)) lastFocus_ = f;
        } else if (lastFocus_ && ::IsWindow(lastFocus_) && ::IsChild(hwnd_, lastFocus_) &&
                   ::IsWindowVisible(lastFocus_) && ::IsWindowEnabled(lastFocus_)) {
            ::SetFocus(lastFocus_);
            // Leaves out the default handling, which would give the focus to the form's window and
            // take it from the control again.
            return 0;
        }
        break;
    // With a non-zero low word in lp, wp is the window to go to. Otherwise wp gives the direction:
    // 0 for the next tab stop, anything else for the one before.
    case WM_NEXTDLGCTL: {
        // Sent by the dialog keys: an access key moves the focus.
        HWND to = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wp != 0);
        if (to) ::SetFocus(to);
        return 0;
    }
    default: break;
    }
    return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

// Null for a window that is none of the controls. That includes a control still inside create(),
// whose handle is not stored until CreateWindowExW returns.
Win32Control* Win32Window::controlFor(HWND hwnd) const {
    for (Win32Control* c : controls_)
        if (c->hwnd() == hwnd) return c;
    return nullptr;
}

Win32Control* Win32Window::controlWithId(int id) const {
    for (Win32Control* c : controls_)
        if (c->id() == id) return c;
    return nullptr;
}

int Win32Window::registerControl(Win32Control* control) {
    controls_.push_back(control);
    // Ids only count up, so the id of a control that is gone is not given to another one in this
    // window.
    return nextId_++;
}

// Removes each raw pointer the window holds to the control, so that no later message or loop over
// the controls meets a destroyed one.
void Win32Window::controlGone(Win32Control* control) {
    std::erase(controls_, control);
    std::erase(tabOrder_, control);
    if (lastFocus_ == control->hwnd()) lastFocus_ = nullptr;
}

void Win32Window::setCaption(const std::string& caption) {
    design_.caption = caption;
    ::SetWindowTextW(hwnd_, widen(caption).c_str());
}

void Win32Window::setVisible(bool visible) {
    if (!visible) {
        ::ShowWindow(hwnd_, SW_HIDE);
        return;
    }
    // The designed window state applies to the first showing only; later ones keep the state the
    // window has by then. A borderless maximized window was given its full size by the constructor
    // and is shown plainly.
    if (!shownOnce_) {
        shownOnce_ = true;
        const bool captioned = design_.borderStyle != BorderStyle::None;
        int how = SW_SHOW;
        if (design_.windowState == WindowState::Minimized) how = SW_SHOWMINIMIZED;
        else if (design_.windowState == WindowState::Maximized && captioned) how = SW_SHOWMAXIMIZED;
        ::ShowWindow(hwnd_, how);
    } else if (!::IsWindowVisible(hwnd_)) {
        ::ShowWindow(hwnd_, SW_SHOW);
    }
    // A window that is shown comes to the front.
    ::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(hwnd_);
}

void Win32Window::setTabOrder(const std::vector<ControlPeer*>& order) {
    // Tab stops are cleared everywhere first, so a control left out of the new order can no longer
    // be reached with Tab.
    for (Win32Control* c : controls_) {
        const LONG_PTR s = ::GetWindowLongPtrW(c->hwnd(), GWL_STYLE);
        ::SetWindowLongPtrW(c->hwnd(), GWL_STYLE, s & ~LONG_PTR(WS_TABSTOP));
    }
    tabOrder_.clear();
    // The dialog keys walk the controls in their Z-order: each one of the
    // Tab order goes to the bottom in turn.
    for (ControlPeer* p : order) {
        // Sending A, B and C to the bottom one after another leaves them as A, B, C from top to
        // bottom, with the controls outside the order above them. A null peer or one of another
        // kind is skipped.
        auto* c = dynamic_cast<Win32Control*>(p);
        if (!c) continue;
        tabOrder_.push_back(c);
        const LONG_PTR s = ::GetWindowLongPtrW(c->hwnd(), GWL_STYLE);
        ::SetWindowLongPtrW(c->hwnd(), GWL_STYLE, s | WS_TABSTOP);
        ::SetWindowPos(c->hwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void Win32Window::focus(ControlPeer* peer) {
    if (auto* c = dynamic_cast<Win32Control*>(peer)) {
        ::SetFocus(c->hwnd());
        // Remembered as well, so that a window which is not active now puts the focus there when
        // WM_ACTIVATE comes.
        lastFocus_ = c->hwnd();
    }
}

// The position is that of the client area's corner on the screen, while width and height are its
// inner size without frame or caption.
PixelRect Win32Window::clientRect() const {
    RECT r{};
    ::GetClientRect(hwnd_, &r);
    POINT corner{0, 0};
    ::ClientToScreen(hwnd_, &corner);
    return {corner.x, corner.y, r.right - r.left, r.bottom - r.top};
}

// The caller owns the peer. The window keeps a plain pointer, entered by the Win32Control
// constructor and taken out by its destructor.
std::unique_ptr<CaptionPeer> Win32Window::createButton(ControlPeer* container, ControlEvents& events) {
    return std::make_unique<Win32Button>(*this, container, events);
}
// Labels take no events, and neither do frames and images: they have no user input to report.
std::unique_ptr<CaptionPeer> Win32Window::createLabel(ControlPeer* container, bool autoSize, bool transparent) {
    return std::make_unique<Win32Label>(*this, container, autoSize, transparent);
}
std::unique_ptr<CaptionPeer> Win32Window::createFrame(ControlPeer* container) {
    return std::make_unique<Win32Frame>(*this, container);
}
std::unique_ptr<CheckBoxPeer> Win32Window::createCheckBox(ControlPeer* container, ControlEvents& events) {
    return std::make_unique<Win32CheckBox>(*this, container, events);
}
std::unique_ptr<TextBoxPeer> Win32Window::createTextBox(ControlPeer* container, ControlEvents& events) {
    return std::make_unique<Win32TextBox>(*this, container, events);
}
std::unique_ptr<ListPeer> Win32Window::createList(ControlPeer* container, ListStyle style, ControlEvents& events) {
    // The drop-down style needs a combo box; the other styles share the list box class, which
    // tells only the folder style apart.
    if (style == ListStyle::DropDown) return std::make_unique<Win32DropDown>(*this, container, events);
    return std::make_unique<Win32List>(*this, container, style, events);
}
std::unique_ptr<ImagePeer> Win32Window::createImage(ControlPeer* container) {
    return std::make_unique<Win32Image>(*this, container);
}

} // namespace forms::win32
