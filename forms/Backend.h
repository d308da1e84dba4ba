// The narrow interface between the forms runtime and a platform backend.
//
// The runtime's control objects own every property value. A backend only
// mirrors them on screen through peers and reports what the user did
// through the event sinks below. A peer is created when its window is first
// shown; the runtime then replays the control's state into it. A peer never
// reports a change that the runtime made through it (the backend mutes the
// native notification while it applies a value set from code).
//
// No platform type appears here: native handles stay inside the backends.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

class WindowPeer;

// A decoded picture as the backend keeps it; opaque to the runtime.
class NativePicture {
public:
    virtual ~NativePicture() = default;
};

struct DecodedPicture {
    std::shared_ptr<const NativePicture> native;
    double widthTwips = 0;
    double heightTwips = 0;
};

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct FontSpec {
    std::string name;      // empty: the system's default font
    double points = 0;
    bool bold = false;
};

enum class BorderStyle { None = 0, FixedSingle = 1, Sizable = 2, FixedDialog = 3, FixedToolWindow = 4, SizableToolWindow = 5 };
enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

// What a window looks like when its native window is created.
struct WindowDesign {
    std::string caption;
    BorderStyle borderStyle = BorderStyle::Sizable;
    WindowState windowState = WindowState::Normal;
    bool showInTaskbar = true;
    bool maxButton = true;
    bool minButton = true;
    uint32_t backColor = 0xF0F0F0; // 0xRRGGBB
    int clientWidth = 0;           // pixels
    int clientHeight = 0;
    std::string iconResource;      // name of an embedded icon, or empty
    std::shared_ptr<const NativePicture> picture; // drawn at the top left, never scaled
    // A shown window that this one first opens beside, so that it does not
    // cover it; only where the platform leaves the place to the program.
    const WindowPeer* beside = nullptr;
};

enum class ListStyle { Plain, DropDown, Folders };
enum class RowIcon { None, Drive, FolderOpen, FolderClosed };

// A text that its copies share: a list that holds one entry many times
// holds its text once, in the runtime and in the peer alike.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    // Whether both are copies of one text (not merely equal texts).
    bool sameAs(const SharedText& other) const { return text_ == other.text_; }
    friend bool operator==(const SharedText& a, const SharedText& b) { return a.sameAs(b) || a.str() == b.str(); }

private:
    static const std::string& empty() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> text_;
};

struct ListRow {
    SharedText text;
    int indent = 0;
    RowIcon icon = RowIcon::None;
};

// Event sinks, implemented by the runtime. The backend calls them from its
// event loop, on the one thread; positions in pixels of the window's inner
// area (or of the control).
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void peerKeyDown(int keyCode, int shift) = 0;
    virtual void peerMouseDown(int button, int shift, int x, int y) = 0;
    virtual void peerMouseMove(int button, int shift, int x, int y) = 0;
    virtual void peerPaint() = 0;
    virtual void peerCloseRequested() = 0;
};

class ControlEvents {
public:
    virtual ~ControlEvents() = default;
    virtual void peerClicked() = 0;                        // button pressed, access key
    virtual void peerTextEdited(const std::string&) = 0;   // text box, by the user
    virtual void peerValueEdited(int value) = 0;           // check box, by the user
    virtual void peerSelected(int index) = 0;              // list row chosen by the user
    virtual void peerActivated(int index) = 0;             // list row double-clicked or Enter
};

class ControlPeer {
public:
    virtual ~ControlPeer() = default;
    virtual void setBounds(const PixelRect&) = 0;          // relative to the container
    virtual void setVisible(bool) = 0;
    virtual void setEnabled(bool) = 0;
    virtual void setFocus() = 0;
};

class CaptionPeer : public ControlPeer {                   // button, label, frame
public:
    virtual void setCaption(const std::string&) = 0;
    virtual void setFont(const FontSpec&) = 0;
};

class CheckBoxPeer : public CaptionPeer {
public:
    virtual void setValue(int value) = 0;                  // 0 clear, 1 ticked, 2 grey
};

class TextBoxPeer : public ControlPeer {
public:
    virtual void setText(const std::string&) = 0;
};

class ListPeer : public ControlPeer {
public:
    virtual void setRows(const std::vector<ListRow>&) = 0;
    virtual void setSelected(int index) = 0;               // -1: none
};

class ImagePeer : public ControlPeer {
public:
    virtual void setPicture(std::shared_ptr<const NativePicture>) = 0; // null: empty
    virtual void setStretch(bool) = 0;
};

enum class ControlKind { Button, Label, Frame, CheckBox, TextBox, List, Image };

class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void setCaption(const std::string&) = 0;
    virtual void setVisible(bool) = 0;
    virtual void setTabOrder(const std::vector<ControlPeer*>&) = 0;
    virtual void focus(ControlPeer*) = 0;
    virtual PixelRect clientRect() const = 0;              // current inner area on screen

    // Controls. `container` is the frame the control stands in, or null for
    // the window itself.
    virtual std::unique_ptr<CaptionPeer> createButton(ControlPeer* container, ControlEvents&) = 0;
    virtual std::unique_ptr<CaptionPeer> createLabel(ControlPeer* container, bool autoSize, bool transparent) = 0;
    virtual std::unique_ptr<CaptionPeer> createFrame(ControlPeer* container) = 0;
    virtual std::unique_ptr<CheckBoxPeer> createCheckBox(ControlPeer* container, ControlEvents&) = 0;
    virtual std::unique_ptr<TextBoxPeer> createTextBox(ControlPeer* container, ControlEvents&) = 0;
    virtual std::unique_ptr<ListPeer> createList(ControlPeer* container, ListStyle, ControlEvents&) = 0;
    // Images take no input of their own: mouse events over them reach the
    // window, which routes them.
    virtual std::unique_ptr<ImagePeer> createImage(ControlPeer* container) = 0;
};

// Message box styles (the platform's numbers).
enum MsgBoxStyle : int { OkOnly = 0, Critical = 16, Exclamation = 48 };

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;

    // The process.
    virtual std::string commandLine() = 0;                 // without the program's own name
    virtual bool previousInstance() = 0;
    virtual std::string programFolder() = 0;
    virtual int showCursor(bool show) = 0;                 // the new display count
    virtual void endProcess(int exitCode) = 0;             // real backends do not return

    // Time and the loop. The runtime keeps its timers itself and asks for
    // one wake-up at a time; a new request replaces the pending one.
    virtual int64_t nowMicros() = 0;
    virtual void requestWakeup(int64_t atMicros) = 0;
    virtual void cancelWakeup() = 0;
    virtual void runLoop() = 0;                            // returns after quitLoop
    virtual void quitLoop() = 0;
    virtual uint64_t clockSeed() = 0;                      // for reseeding random numbers

    // Services.
    virtual int messageBox(const std::string& text, const std::string& title, int style) = 0;
    virtual DecodedPicture decodePictureFile(const std::string& path) = 0;   // throws RuntimeError
    virtual DecodedPicture decodePictureData(std::span<const unsigned char> bytes, const std::string& name) = 0;
    virtual std::string toAnsi(const std::string& text) = 0;   // for writing files
    virtual std::string fromAnsi(const std::string& bytes) = 0;

    // Windows.
    virtual std::unique_ptr<WindowPeer> createWindow(const WindowDesign&, WindowEvents&) = 0;
};

} // namespace forms
