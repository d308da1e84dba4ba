// The Qt backend's picture loader: what LoadPicture reads on Linux.
//
// Kinds, told by the file's content whatever its name: BMP/DIB (a file
// starting "BM"), GIF (its first frame), JPEG, Windows metafiles (placeable
// and plain; see WmfRenderer.h), icons and cursors (the first image of the
// standard icon width, 32 pixels, or else the first image, as the Windows
// picture loader takes it). Anything else, PNG and EMF included, is no
// picture. A BMP is drawn as stored: an alpha channel is ignored.
//
// A file that is cut short is refused, even where a decoder would make
// something of it: a BMP whose pixel rows (or RLE stream) stop early, a GIF
// whose first image's data stops early, a JPEG that ends before its
// end-of-image marker, a metafile that ends before its end-of-file record.
//
// Loading takes two steps. openPictureFile reads what a file says about
// itself and checks that it can hold it; that is where every error is
// raised, before any memory is set aside for pixels. The pixels are decoded
// later and only as far as they are drawn (PictureSource::decode); a picture
// whose body turns out to be damaged then gives no image.
#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <memory>
#include <string>

namespace forms::qt {

class PictureSource {
public:
    virtual ~PictureSource() = default;
    int width() const { return width_; } // pixels
    int height() const { return height_; }
    double widthTwips() const { return widthTwips_; } // pixels x 15; a metafile's physical size (1440 per inch)
    double heightTwips() const { return heightTwips_; }
    bool metafile() const { return metafile_; }

    // The pixels of `part` (in the picture's pixels; clipped to the picture),
    // reduced by `reduction` (1, 2, 4 or 8: a pixel of the result stands for
    // a block of reduction x reduction, and the result holds
    // ceil(side / reduction) of them). A null image when the body is damaged,
    // memory cannot hold the result, or *cancelled is set while it decodes.
    // Safe from any thread, several at once.
    virtual QImage decode(QRect part, int reduction = 1, const std::atomic<bool>* cancelled = nullptr) const = 0;

    // The whole picture stretched to `box` (smoothly): decoded reduced as
    // far as it still covers the box, then scaled. Null as decode is.
    virtual QImage decodeStretched(QSize box, const std::atomic<bool>* cancelled = nullptr) const;

    QRect rect() const { return QRect(0, 0, width_, height_); }

protected:
    int width_ = 0, height_ = 0;
    double widthTwips_ = 0, heightTwips_ = 0;
    bool metafile_ = false;
};

// Opens the picture file at pathUtf8 (UTF-8 path) and checks its header.
// Throws forms::RuntimeError: fileNotFound when the file does not exist,
// permissionDenied when it may not be read, pathFileAccess when it cannot be
// read (a directory, a device, an I/O error), invalidPicture when it is no
// readable picture (unknown kind, truncated, a header that makes no sense),
// outOfMemory when memory could never hold the decoded picture. Never
// crashes, never aborts, never blocks on a FIFO.
std::shared_ptr<const PictureSource> openPictureFile(const std::string& pathUtf8);

struct LoadedPicture {
    QImage image;          // what is drawn; for a metafile, rendered at its own size
    double widthTwips = 0; // pixel width x 15 for raster pictures; a metafile's physical width in twips
    double heightTwips = 0;
    bool metafile = false;
};

// The whole picture at once: openPictureFile, then the decode of all of it;
// a body that cannot be decoded is invalidPicture (or outOfMemory).
LoadedPicture loadPictureFile(const std::string& pathUtf8);

} // namespace forms::qt
