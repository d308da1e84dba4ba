// Pictures through the OLE picture loader (IPicture): bitmaps, GIF, JPEG,
// metafiles, icons and cursors; and window icons from .ico file bytes.
//
// A bitmap, GIF or JPEG file is only looked at when it is loaded: its
// header gives the size and shows that the file can hold the picture. Its
// pixels are decoded later, on a worker thread, when a PictureView first
// draws it, so the message loop keeps answering input while a large picture
// decodes. An uncompressed bitmap is read for the rows that are seen only.
// Metafiles, icons and pictures from memory are decoded when loaded.
#pragma once

#include "forms/Backend.h"
#include "forms/win32/Wide.h"

#include <ocidl.h>
#include <olectl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace forms::win32 {

// What a file's header said, for the decode that comes later.
struct PictureFile {
    enum class Kind { Bitmap, Gif, Jpeg };
    std::wstring path;
    Kind kind = Kind::Bitmap;
    int width = 0, height = 0; // pixels
    int64_t fileSize = 0;
    // An uncompressed bitmap, read row by row: where its rows start, how
    // long each one is, its bits per pixel, whether the rows run top-down,
    // and the header bytes that describe them (BITMAPINFO with its colour
    // table).
    bool rowsReadable = false;
    int64_t rowsAt = 0;
    int64_t stride = 0;
    int bits = 0;
    bool topDown = false;
    std::string info;
};

class Win32Picture : public NativePicture {
public:
    explicit Win32Picture(IPicture* picture); // decoded; takes over the reference
    explicit Win32Picture(std::shared_ptr<const PictureFile> file); // decoded when drawn
    ~Win32Picture() override;
    Win32Picture(const Win32Picture&) = delete;
    Win32Picture& operator=(const Win32Picture&) = delete;

    // Null until decoded: PictureView decodes a picture from a file.
    IPicture* picture() const { return picture_; }
    const std::shared_ptr<const PictureFile>& file() const { return file_; }
    short type() const { return type_; }           // PICTYPE_BITMAP, PICTYPE_ICON, ...
    long widthHimetric() const { return widthHimetric_; }
    long heightHimetric() const { return heightHimetric_; }
    int widthPixels() const { return widthPixels_; }  // at the screen's resolution
    int heightPixels() const { return heightPixels_; }
    double widthTwips() const;
    double heightTwips() const;
    // Whether what lies beneath may show through (a GIF may say so only
    // once it is decoded).
    bool mayBeTransparent() const;

    // Draws the whole picture into `box` (scaled to it); nothing while its
    // pixels have not been decoded.
    void draw(HDC dc, const RECT& box) const;

private:
    IPicture* picture_ = nullptr;
    std::shared_ptr<const PictureFile> file_;
    short type_ = 0;
    long widthHimetric_ = 0, heightHimetric_ = 0;
    int widthPixels_ = 0, heightPixels_ = 0;
};

// Decoded pixels of a picture file: the whole picture, or a rectangle of a
// bitmap read row by row.
struct DecodedPart;

// What a window shows of one picture. A picture from a file is decoded on
// the worker thread when it is first drawn: a bitmap read row by row for
// the part on the screen, any other picture whole, and every picture whole
// when it is stretched; `notify` then gets `message`
// and the window calls finished() and repaints. A new picture drops the
// decode of the one before; a body that turns out damaged shows nothing.
class PictureView {
public:
    PictureView(HWND notify, UINT message) : notify_(notify), message_(message) {}
    ~PictureView();
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;

    void set(std::shared_ptr<const NativePicture> picture);
    const Win32Picture* picture() const { return picture_; }
    bool mayBeTransparent() const;
    // Draws the picture into `box`; `seen` is the part of the window's
    // client area that is on the screen.
    void draw(HDC dc, const RECT& box, const RECT& seen);
    // From `message`: takes a finished decode; true when there is
    // something new to draw.
    bool finished();
    // Whether a decode runs or waits.
    bool decoding() const { return running_ != nullptr; }

private:
    struct Job;
    void start(const RECT& part, bool whole);

    HWND notify_;
    UINT message_;
    std::shared_ptr<const NativePicture> holder_;
    const Win32Picture* picture_ = nullptr;
    std::shared_ptr<Job> running_;
    std::shared_ptr<DecodedPart> shown_;
    bool failed_ = false;
};

// The window message by which a decode says it is done.
inline constexpr UINT kPictureDecoded = WM_APP + 20;

// Decodes picture file bytes; throws invalidPicture(name) or outOfMemory.
DecodedPicture decodePicture(std::span<const unsigned char> bytes, const std::string& name);
// Reads a picture file: a bitmap, GIF or JPEG only for its header, the
// other kinds whole; throws fileNotFound, permissionDenied, pathFileAccess,
// invalidPicture or outOfMemory.
DecodedPicture loadPictureFile(const std::string& path);

// The icon of an .ico file's bytes that suits `size` pixels best, made at
// that size; null when the bytes hold no icon.
HICON iconFromIcoFile(std::span<const unsigned char> bytes, int size);

} // namespace forms::win32
