// Windows metafile (WMF) rendering for the Qt backend, on libwmf.
//
// A metafile is drawn into a bitmap at its own size:
//  - placeable metafile (22-byte header, key 0x9AC6CDD7): its bounding box
//    at its units per inch gives the physical size (twips = extent * 1440 /
//    inch) and the bitmap is that size at 96 dpi (15 twips a pixel);
//  - plain metafile (no placeable header): the window that the metafile sets
//    before it draws (SetWindowOrg/SetWindowExt) is the picture, one logical
//    unit to a 96-dpi pixel; a metafile that sets no window is cut to the
//    bounding box of what it draws (libwmf's scan), in its map mode's units.
// The ground is opaque white (libwmf's gd device paints it).
//
// libwmf is old C code that trusts its input, so it never runs in this
// process: each rendering forks a child that plays the metafile and sends
// the pixels back through a pipe. A child that crashes, hangs past the time
// limit or dies for want of memory only costs that one picture.
#pragma once

#include <QByteArray>
#include <QImage>

#include <chrono>
#include <cstdint>

namespace forms::qt {

// Largest metafile bitmap, in pixels; a bigger one is refused as invalid.
inline constexpr std::int64_t kMaxWmfPixels = 100'000'000;

// How long one metafile may take to render before it is given up.
inline constexpr std::chrono::milliseconds kWmfRenderTimeout{15'000};

struct WmfRendering {
    enum class Status { Ok, Invalid, OutOfMemory };
    Status status = Status::Invalid;
    QImage image;          // Format_RGB32, at the metafile's own size
    double widthTwips = 0; // physical size
    double heightTwips = 0;
};

// True when the data starts like a Windows metafile: the placeable key, or
// a standard metafile header (type 1 or 2, 9-word header, version 1 or 3).
bool looksLikeWmf(const QByteArray& data);

// Renders the metafile in data. Never throws for bad data; throws only
// std::bad_alloc when this process cannot hold the result.
WmfRendering renderWmf(const QByteArray& data, std::chrono::milliseconds timeout = kWmfRenderTimeout);

} // namespace forms::qt
