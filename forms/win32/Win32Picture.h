// Pictures through the OLE picture loader (IPicture): bitmaps, GIF, JPEG,
// metafiles, icons and cursors; and window icons from .ico file bytes.
#pragma once

#include "forms/Backend.h"
#include "forms/win32/Wide.h"

#include <ocidl.h>
#include <olectl.h>

#include <span>
#include <string>

namespace forms::win32 {

class Win32Picture : public NativePicture {
public:
    explicit Win32Picture(IPicture* picture); // takes over the reference
    ~Win32Picture() override;
    Win32Picture(const Win32Picture&) = delete;
    Win32Picture& operator=(const Win32Picture&) = delete;

    IPicture* picture() const { return picture_; }
    short type() const { return type_; }           // PICTYPE_BITMAP, PICTYPE_ICON, ...
    long widthHimetric() const { return widthHimetric_; }
    long heightHimetric() const { return heightHimetric_; }
    int widthPixels() const { return widthPixels_; }  // at the screen's resolution
    int heightPixels() const { return heightPixels_; }
    double widthTwips() const;
    double heightTwips() const;

    // Draws the whole picture into `box` (scaled to it).
    void draw(HDC dc, const RECT& box) const;

private:
    IPicture* picture_;
    short type_ = 0;
    long widthHimetric_ = 0, heightHimetric_ = 0;
    int widthPixels_ = 0, heightPixels_ = 0;
};

// Decodes picture file bytes; throws invalidPicture(name) or outOfMemory.
DecodedPicture decodePicture(std::span<const unsigned char> bytes, const std::string& name);
// Reads and decodes a picture file; throws fileNotFound, permissionDenied,
// pathFileAccess, invalidPicture or outOfMemory.
DecodedPicture loadPictureFile(const std::string& path);

// The icon of an .ico file's bytes that suits `size` pixels best, made at
// that size; null when the bytes hold no icon.
HICON iconFromIcoFile(std::span<const unsigned char> bytes, int size);

} // namespace forms::win32
