// The Qt backend's picture loader: what LoadPicture reads on Linux.
//
// Kinds, told by the file's content whatever its name: BMP/DIB (a file
// starting "BM"), GIF (its first frame), JPEG, Windows metafiles (placeable
// and plain; see WmfRenderer.h), icons and cursors (the largest image of the
// file; the first of equally large ones). Anything else, PNG and EMF
// included, is no picture.
//
// A file that is cut short is refused, even where a decoder would make
// something of it: a BMP whose pixel rows (or RLE stream) stop early, a GIF
// whose first image's data stops early, a JPEG that ends before its
// end-of-image marker, a metafile that ends before its end-of-file record.
#pragma once

#include <QImage>

#include <string>

namespace forms::qt {

struct LoadedPicture {
    QImage image;          // what is drawn; for a metafile, rendered at its own size
    double widthTwips = 0; // pixel width x 15 for raster pictures; a metafile's physical width in twips (1440 per inch)
    double heightTwips = 0;
    bool metafile = false;
};

// Reads the picture file at pathUtf8 (UTF-8 path). Throws forms::RuntimeError:
//  fileNotFound when the file does not exist, permissionDenied when it may
//  not be read, pathFileAccess when it cannot be read (a directory, a device,
//  an I/O error), invalidPicture when it is no readable picture (unknown
//  kind, truncated, corrupt), outOfMemory when memory cannot hold the decoded
//  picture. Never crashes, never aborts.
LoadedPicture loadPictureFile(const std::string& pathUtf8);

} // namespace forms::qt
