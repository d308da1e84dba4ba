/*
 * Plays the part of screen, cursor, message box and picture decoder in memory, leaving a trace of
 * the calls in public fields. Windows enter themselves in the backend's list when built and leave
 * it when destroyed; peers do the same with their window through made and peerGone. Both lists
 * hold borrowed pointers, since the caller owns what the create methods return. Pictures are never
 * decoded to pixels: a size, taken from a registered entry or a file header, is enough.
 */
#include "forms/headless/HeadlessBackend.h"

#include "forms/RuntimeError.h"
#include "forms/headless/HeadlessPeers.h"
#include "forms/os/Os.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace forms::headless {

namespace {

class HeadlessPicture : public NativePicture {
public:
    HeadlessPicture(int w, int h, std::string source) : width(w), height(h), source(std::move(source)) {}
    int width, height;
    std::string source;
};

DecodedPicture decoded(int w, int h, const std::string& source) {
    // The size goes out both in pixels, inside the picture, and multiplied by 15: 100 by 40 pixels
    // gives 1500 by 600.
    return {std::make_shared<HeadlessPicture>(w, h, source), double(w) * 15.0, double(h) * 15.0};
}

// Reads four bytes, lowest first, without a bounds check, so the caller must know that at + 3 lies
// inside. Each byte is widened before its shift, as a shift by 24 in a signed int could overflow.
uint32_t le32(std::span<const unsigned char> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

} // namespace

bool bmpSize(std::span<const unsigned char> b, int& width, int& height) {
    // 26 bytes reach just past the height field, which fills bytes 22 to 25.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return false;
    const auto w = int32_t(le32(b, 18));
    const auto h = int32_t(le32(b, 22));
    // A negative height marks a picture stored top row first, so its sign is dropped below.
    // INT32_MIN has no positive counterpart and must be refused before that. On failure width and
    // height stay untouched.
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    width = w;
    height = h < 0 ? -h : h;
    return true;
}

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

int HeadlessBackend::showCursor(bool show) {
    ++showCursorCalls_;
    cursorCount_ += show ? 1 : -1;
    return cursorCount_;
}

// Only notes the request and returns, so the caller runs on after it.
void HeadlessBackend::endProcess(int exitCode) {
    processEnded_ = true;
    processExitCode_ = exitCode;
}

// Gives a different seed on each call but the same series in every run, which keeps random
// behaviour repeatable. The product wraps around in 64 bits.
uint64_t HeadlessBackend::clockSeed() { return ++seedCalls_ * 0x9E3779B97F4A7C15ull; }

int HeadlessBackend::messageBox(const std::string& text, const std::string& title, int style) {
    messages_.push_back({text, title, style});
    // Answers 1 at once, whatever buttons the style asks for.
    return 1;
}

DecodedPicture HeadlessBackend::decodePictureFile(const std::string& path) {
    // The latest loads, for tests to read; a long run keeps only the newest.
    if (picturesLoaded_.size() >= 4096) picturesLoaded_.erase(picturesLoaded_.begin(), picturesLoaded_.begin() + 2048);
    // Noted before the lookup, so loads that fail are on record too.
    picturesLoaded_.push_back(path);
    // A registered picture wins over a file of the same path, and the disk is then not touched.
    if (auto it = pictures_.find(path); it != pictures_.end()) {
        if (it->second.width < 0) throw RuntimeError::invalidPicture(path);
        return decoded(it->second.width, it->second.height, path);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (os::isFolder(path)) throw RuntimeError::pathFileAccess(path, "it is a folder");
        throw RuntimeError::fileNotFound(path);
    }
    std::vector<unsigned char> head(64);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // Cut to the bytes really read, so that bmpSize sees the true length of a short file and not
    // the zero padding.
    head.resize(size_t(in.gcount()));
    int w = 0, h = 0;
    if (!bmpSize(head, w, h)) throw RuntimeError::invalidPicture(path);
    return decoded(w, h, path);
}

// Judges by the bytes alone; pictures_ is not asked and picturesLoaded_ gets no entry. The name
// serves as the picture's source and in the error.
DecodedPicture HeadlessBackend::decodePictureData(std::span<const unsigned char> bytes, const std::string& name) {
    int w = 0, h = 0;
    if (bmpSize(bytes, w, h)) return decoded(w, h, name);
    // Icons: the first entry's size (0 stands for 256).
    if (bytes.size() >= 22 && bytes[0] == 0 && bytes[1] == 0 && (bytes[2] == 1 || bytes[2] == 2))
        return decoded(bytes[6] ? bytes[6] : 256, bytes[7] ? bytes[7] : 256, name);
    throw RuntimeError::invalidPicture(name);
}

std::unique_ptr<WindowPeer> HeadlessBackend::createWindow(const WindowDesign& design, WindowEvents& events) {
    return std::make_unique<HeadlessWindow>(*this, design, events);
}

// ---- windows ----

HeadlessWindow::HeadlessWindow(HeadlessBackend& b, const WindowDesign& d, WindowEvents& e)
    : backend(b), design(d), events(e), caption(d.caption) {
    // The destructor reaches back into this list, so the backend must outlive its windows.
    backend.windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() { std::erase(backend.windows_, this); }

void HeadlessWindow::setVisible(bool v) {
    // Only the change from hidden to visible paints; showing a visible window again does not. The
    // flag is set before the event, so a paint handler already finds the window visible.
    const bool appears = v && !visible;
    visible = v;
    // A window that appears is painted, as a real one is.
    if (appears) events.peerPaint();
}

PixelRect HeadlessWindow::clientRect() const {
    if (design.windowState == WindowState::Maximized) return {0, 0, 1024, 768};
    return {0, 0, design.clientWidth, design.clientHeight};
}

// Called from the peer's destructor. It drops each pointer the window itself keeps to the peer,
// and does no harm for one that is in none of the lists.
void HeadlessWindow::peerGone(ControlPeer* p) {
    std::erase(peers, p);
    std::erase(tabOrder, p);
    if (focused == p) focused = nullptr;
}

namespace {
// Builds a peer and fills in its container and events before anyone sees it. The window's list
// gets a bare pointer and the caller the ownership. Kinds without user input pass null for the
// events.
template <class P>
std::unique_ptr<P> made(HeadlessWindow& w, ControlPeer* container, ControlEvents* e) {
    auto p = std::make_unique<P>(w);
    p->state.container = container;
    p->state.events = e;
    w.peers.push_back(p.get());
    return p;
}
} // namespace

std::unique_ptr<CaptionPeer> HeadlessWindow::createButton(ControlPeer* c, ControlEvents& e) {
    return made<HeadlessCaption>(*this, c, &e);
}
std::unique_ptr<CaptionPeer> HeadlessWindow::createLabel(ControlPeer* c, bool, bool) {
    return made<HeadlessCaption>(*this, c, nullptr);
}
std::unique_ptr<CaptionPeer> HeadlessWindow::createFrame(ControlPeer* c) { return made<HeadlessCaption>(*this, c, nullptr); }
std::unique_ptr<CheckBoxPeer> HeadlessWindow::createCheckBox(ControlPeer* c, ControlEvents& e) {
    return made<HeadlessCheckBox>(*this, c, &e);
}
std::unique_ptr<TextBoxPeer> HeadlessWindow::createTextBox(ControlPeer* c, ControlEvents& e) {
    return made<HeadlessTextBox>(*this, c, &e);
}
std::unique_ptr<ListPeer> HeadlessWindow::createList(ControlPeer* c, ListStyle, ControlEvents& e) {
    return made<HeadlessList>(*this, c, &e);
}
std::unique_ptr<ImagePeer> HeadlessWindow::createImage(ControlPeer* c) { return made<HeadlessImage>(*this, c, nullptr); }

} // namespace forms::headless
