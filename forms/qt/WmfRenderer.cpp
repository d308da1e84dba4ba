/*
 * Renders a Windows metafile by letting libwmf play it in a forked child, so that a crash or an
 * endless loop there costs the child and not the program. The parent first walks the records
 * itself and refuses a broken structure; only then does it fork. The child scans the file, settles
 * the picture's size and the device rectangle to show, plays it into a bitmap and writes a Reply,
 * the pixels and a trailer word into a pipe. The parent reads them in that same order under one
 * deadline, so a change to what one side sends must be made on both. An early return in the parent
 * kills and reaps the child through the Child destructor.
 */
#include "forms/qt/WmfRenderer.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace forms::qt {

namespace {

using Clock = std::chrono::steady_clock;

// Read as a little-endian number, so such a file starts with the bytes D7 CD C6 9A.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr qsizetype kPlaceableSize = 22;
constexpr qsizetype kStandardHeaderSize = 18;

// Record functions that matter here.
constexpr std::uint16_t kMetaEof = 0x0000;
constexpr std::uint16_t kMetaSetMapMode = 0x0103;
constexpr std::uint16_t kMetaSetWindowOrg = 0x020B;
constexpr std::uint16_t kMetaSetWindowExt = 0x020C;
constexpr std::uint16_t kMetaRectangle = 0x041B;

// The metric modes 2 to 5 lie between these, which lets renderChild test 2 to kMmTwips as one
// range.
constexpr std::uint16_t kMmText = 1;
constexpr std::uint16_t kMmTwips = 6;
constexpr std::uint16_t kMmIsotropic = 7;
constexpr std::uint16_t kMmAnisotropic = 8;

// Tells the records that decide where logical coordinates land. parseLayout copies them whole, so
// that a probe metafile maps its rectangle as the original would.
bool isMappingRecord(std::uint16_t f) {
    switch (f) {
    case kMetaSetMapMode:
    case kMetaSetWindowOrg:
    case kMetaSetWindowExt:
    case 0x020D: // SETVIEWPORTORG
    case 0x020E: // SETVIEWPORTEXT
    case 0x020F: // OFFSETWINDOWORG
    case 0x0211: // OFFSETVIEWPORTORG
    case 0x0410: // SCALEWINDOWEXT
    case 0x0412: // SCALEVIEWPORTEXT
        return true;
    default:
        return false;
    }
}

// Records that set state but draw nothing: the window set up by a metafile
// is looked for among the records before its first drawing record.
bool isStateRecord(std::uint16_t f) {
    // A function in neither this list nor isMappingRecord counts as drawing, so an unknown record
    // ends the search for a window.
    switch (f) {
    case 0x001E: // SAVEDC
    case 0x0035: // REALIZEPALETTE
    case 0x0102: // SETBKMODE
    case 0x0104: // SETROP2
    case 0x0105: // SETRELABS
    case 0x0106: // SETPOLYFILLMODE
    case 0x0107: // SETSTRETCHBLTMODE
    case 0x0108: // SETTEXTCHAREXTRA
    case 0x012D: // SELECTOBJECT
    case 0x012E: // SETTEXTALIGN
    case 0x01F0: // DELETEOBJECT
    case 0x0201: // SETBKCOLOR
    case 0x0209: // SETTEXTCOLOR
    case 0x020A: // SETTEXTJUSTIFICATION
    case 0x0231: // SETMAPPERFLAGS
    case 0x0234: // SELECTPALETTE
    case 0x00F7: // CREATEPALETTE
    case 0x02FA: // CREATEPENINDIRECT
    case 0x02FB: // CREATEFONTINDIRECT
    case 0x02FC: // CREATEBRUSHINDIRECT
    case 0x0626: // ESCAPE
        return true;
    default:
        return false;
    }
}

// Built byte by byte, so neither the alignment of p nor the host's byte order matters: CD AB gives
// 0xABCD.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::int16_t s16(const unsigned char* p) { return static_cast<std::int16_t>(u16(p)); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more, such as the
// 0x9A of the placeable key, would be shifted into the sign bit.
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The size is tested before anything is read, so short or empty data is simply no header. The
// header's length is given in 16-bit words: 9 words are the 18 bytes of kStandardHeaderSize.
bool standardHeaderAt(const unsigned char* p, qsizetype size, qsizetype at) {
    if (size < at + kStandardHeaderSize) return false;
    const std::uint16_t type = u16(p + at);
    const std::uint16_t headerWords = u16(p + at + 2);
    const std::uint16_t version = u16(p + at + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

// The edges are int although the file stores 16 bits: a box from -32768 to 32767 is 65535 wide,
// and a window's origin plus its extent can leave the 16-bit range too.
struct Rect16 {
    int left = 0, top = 0, right = 0, bottom = 0; // normalized: left < right, top < bottom
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// What the structure of a metafile tells before libwmf sees it.
struct WmfLayout {
    bool placeable = false;
    Rect16 bounds;          // placeable bounding box, in metafile units
    std::uint16_t inch = 0; // placeable units per inch
    qsizetype header = 0;   // offset of the standard header
    qsizetype end = 0;      // offset just past the end-of-file record
    // In 16-bit words; 3 is the smallest record there can be, two words of size and one of
    // function.
    std::uint32_t maxRecordWords = 3;
    std::vector<unsigned char> mapping; // the mapping records met before the first drawing record
    std::uint16_t mapMode = kMmText;    // as those records leave it
    // True when the last window extent seen had both sides non-zero. Without an origin record the
    // origin stays at 0, 0.
    bool windowSet = false;
    // In logical units. An extent may be negative, for an axis that runs the other way;
    // renderChild sorts the edges.
    int windowOrgX = 0, windowOrgY = 0, windowExtX = 0, windowExtY = 0;
};

// Walks the records: every one must lie inside the data, and the
// end-of-file record must come before the data ends (so a cut file is
// refused here). Returns nothing for data that is no sound metafile.
std::optional<WmfLayout> parseLayout(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    WmfLayout layout;
    // Data with the key but fewer than 22 bytes falls through to the header test and fails there,
    // as its first word, 0xCDD7, is no header type.
    if (size >= kPlaceableSize && u32(p) == kPlaceableKey) {
        layout.placeable = true;
        // Writers may store the box flipped, so the edges are sorted here and later code can rely
        // on positive widths.
        const int l = s16(p + 6), t = s16(p + 8), r = s16(p + 10), b = s16(p + 12);
        layout.bounds = {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
        layout.inch = u16(p + 14);
        // inch is a divisor in renderChild, and an empty box would leave no frame to show.
        if (layout.inch == 0 || layout.bounds.width() == 0 || layout.bounds.height() == 0) return std::nullopt;
        layout.header = kPlaceableSize;
    }
    if (!standardHeaderAt(p, size, layout.header)) return std::nullopt;

    bool inPrefix = true;
    qsizetype at = layout.header + kStandardHeaderSize;
    for (;;) {
        // Six bytes hold a record's size and function. The offset cannot pass the end of the data,
        // since each record was checked against what was left before it was stepped over.
        if (size - at < 6) return std::nullopt; // cut before the end-of-file record
        const std::uint32_t words = u32(p + at);
        const std::uint16_t function = u16(p + at + 4);
        // A size below 3 could not cover its own head, and a size of 0 would keep the loop on one
        // record for ever. The doubling is done in 64 bits because 0x80000000 words would wrap to
        // 0 bytes in 32.
        if (words < 3 || static_cast<std::uint64_t>(words) * 2 > static_cast<std::uint64_t>(size - at))
            return std::nullopt;
        const qsizetype bytes = static_cast<qsizetype>(words) * 2;
        layout.maxRecordWords = std::max(layout.maxRecordWords, words);
        // Whatever follows this record is left out: renderChild hands libwmf the bytes up to
        // layout.end.
        if (function == kMetaEof) {
            layout.end = at + bytes;
            return layout;
        }
        if (inPrefix) {
            if (isMappingRecord(function)) {
                layout.mapping.insert(layout.mapping.end(), p + at, p + at + bytes);
                const unsigned char* params = p + at + 6;
                // The word count includes the 3 words of the head, so 4 means one parameter and 5
                // means two. A shorter record is still copied to mapping, but its missing
                // parameters are not read.
                if (function == kMetaSetMapMode && words >= 4) {
                    layout.mapMode = u16(params);
                } else if (function == kMetaSetWindowOrg && words >= 5) {
                    // Metafile parameters are stored last one first, hence y before x.
                    layout.windowOrgY = s16(params);
                    layout.windowOrgX = s16(params + 2);
                } else if (function == kMetaSetWindowExt && words >= 5) {
                    layout.windowExtY = s16(params);
                    layout.windowExtX = s16(params + 2);
                    // A later record replaces an earlier one, so a zero extent also takes back a
                    // window that was set before.
                    layout.windowSet = layout.windowExtX != 0 && layout.windowExtY != 0;
                }
            } else if (!isStateRecord(function)) {
                inPrefix = false;
            }
        }
        at += bytes;
    }
}

// ---------------------------------------------------------------------------
// The child's side: everything that touches libwmf.

struct Reply {
    // A Reply crosses the pipe as raw memory. That works because both ends are the same forked
    // program, with the same field layout and byte order.
    std::uint32_t magic;
    std::int32_t status; // WmfRendering::Status
    std::int32_t width;
    std::int32_t height;
    double widthTwips;
    double heightTwips;
};
constexpr std::uint32_t kReplyMagic = 0x574D4652u;   // "RFMW"
// Sent after the last pixel; finding it there tells the parent that the stream was complete and in
// step.
constexpr std::uint32_t kTrailerMagic = 0x454E4421u; // "!DNE"

// Holds one libwmf instance and its last error. Call scan first and play afterwards on the same
// object; a failure in the constructor shows as scan returning false. It is not copyable because
// the destructor destroys the instance.
class Player {
public:
    Player() {
        wmfAPI_Options options;
        std::memset(&options, 0, sizeof options);
        options.function = wmf_gd_function;
        const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        err_ = wmf_api_create(&api_, flags, &options);
        // With no instance there is nothing further to ask, so the failure is counted as lack of
        // memory.
        if (err_ != wmf_E_None && api_ == nullptr) err_ = wmf_E_InsMem;
    }
    ~Player() {
        if (api_) wmf_api_destroy(api_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // libwmf reads the metafile in place, so bytes must stay alive and unchanged in size as long
    // as the Player is used. The callers declare the vector before the Player, which also destroys
    // it later.
    bool scan(std::vector<unsigned char>& bytes, wmfD_Rect& box) {
        if (err_ != wmf_E_None) return false;
        err_ = wmf_mem_open(api_, bytes.data(), static_cast<long>(bytes.size()));
        if (err_ == wmf_E_None) err_ = wmf_scan(api_, 0, &box);
        // A box with an infinite or NaN edge fails without a libwmf error, so outOfMemory() is
        // false and the file is reported as invalid.
        return err_ == wmf_E_None && std::isfinite(box.TL.x) && std::isfinite(box.TL.y) && std::isfinite(box.BR.x) &&
               std::isfinite(box.BR.y);
    }

    // Plays the scanned metafile so that the device rectangle frame fills a
    // width x height bitmap; returns libwmf's gd pixels (0x7FRRGGBB).
    const int* play(const wmfD_Rect& frame, unsigned width, unsigned height) {
        wmf_gd_t* device = WMF_GD_GetData(api_);
        device->type = wmf_gd_image;
        device->bbox = frame;
        device->width = width;
        device->height = height;
        wmfD_Rect box = frame;
        err_ = wmf_play(api_, 0, &box);
        if (err_ != wmf_E_None || device->gd_image == nullptr) return nullptr;
        // The gd image is not freed: the child ends right after sending it.
        return wmf_gd_image_pixels(device->gd_image);
    }

    bool outOfMemory() const { return err_ == wmf_E_InsMem; }

private:
    wmfAPI* api_ = nullptr;
    wmf_error_t err_ = wmf_E_None;
};

// Builds one record from parameters given in file order. A rectangle has four, which makes 3 + 4 =
// 7 words or 14 bytes; a negative value keeps its two's complement bits, so -1 is stored as FFFF.
std::vector<unsigned char> record(std::uint16_t function, std::initializer_list<int> params) {
    std::vector<unsigned char> r(6 + 2 * params.size());
    put32(r.data(), static_cast<std::uint32_t>(3 + params.size()));
    put16(r.data() + 4, function);
    std::size_t i = 6;
    for (int v : params) {
        put16(r.data() + i, static_cast<std::uint16_t>(v));
        i += 2;
    }
    return r;
}

// A metafile with the header and the window set-up of the original and one
// rectangle: its scanned box tells where libwmf's device space puts that
// rectangle (plus the pen's margin).
std::vector<unsigned char> probeMetafile(const QByteArray& data, const WmfLayout& layout, const Rect16& r) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    // A placeable header, if there is one, is copied along with the standard header, so that
    // libwmf scales the probe as it scales the original.
    std::vector<unsigned char> out(p, p + layout.header + kStandardHeaderSize);
    out.insert(out.end(), layout.mapping.begin(), layout.mapping.end());
    const auto rect = record(kMetaRectangle, {r.bottom, r.right, r.top, r.left});
    out.insert(out.end(), rect.begin(), rect.end());
    const auto eof = record(kMetaEof, {});
    out.insert(out.end(), eof.begin(), eof.end());
    unsigned char* h = out.data() + layout.header;
    // The size is in words and leaves out the placeable header: without mapping records it is (18
    // + 14 + 6) / 2 = 19.
    put32(h + 6, static_cast<std::uint32_t>((out.size() - static_cast<std::size_t>(layout.header)) / 2));
    put16(h + 10, 0); // no objects
    // An upper bound is enough here: 7 words for the rectangle, or all the mapping records
    // together, which no single one of them exceeds.
    put32(h + 12, std::max<std::uint32_t>(7, static_cast<std::uint32_t>(layout.mapping.size() / 2)));
    return out;
}

// Finds the device rectangle of the logical rectangle frame from two probes
// (the frame and its top-left quarter), which cancels the pen margin that
// libwmf adds to a scanned box.
std::optional<wmfD_Rect> deviceFrame(const QByteArray& data, const WmfLayout& layout, const Rect16& frame) {
    const Rect16 quarter{frame.left, frame.top, frame.left + frame.width() / 2, frame.top + frame.height() / 2};
    // A frame one unit wide or high has no half to compare with. The caller then keeps the scanned
    // box.
    if (quarter.width() == 0 || quarter.height() == 0) return std::nullopt;
    wmfD_Rect whole{}, part{};
    {
        auto bytes = probeMetafile(data, layout, frame);
        Player player;
        if (!player.scan(bytes, whole)) return std::nullopt;
    }
    {
        auto bytes = probeMetafile(data, layout, quarter);
        Player player;
        if (!player.scan(bytes, part)) return std::nullopt;
    }
    // A scanned width is scale * span + 2 * margin, so two spans give both unknowns. With spans
    // 100 and 50 and widths 206 and 106, the scale is 100 / 50 = 2 and the margin (206 - 200) / 2
    // = 3; the frame is the whole box less 3 at each end.
    auto solve = [](double lo1, double hi1, double lo2, double hi2, int span1, int span2, double& lo, double& hi) {
        const double w1 = hi1 - lo1, w2 = hi2 - lo2;
        const double scale = (w1 - w2) / (span1 - span2);
        const double margin = (w1 - scale * span1) / 2;
        // Written as negations so that NaN fails as well. A slightly negative margin is taken as
        // rounding and treated as 0 below.
        if (!(scale > 0) || !(margin >= -1e-3 * w1)) return false;
        lo = lo1 + std::max(0.0, margin);
        hi = hi1 - std::max(0.0, margin);
        return hi > lo;
    };
    double l, r, t, b;
    if (!solve(whole.TL.x, whole.BR.x, part.TL.x, part.BR.x, frame.width(), quarter.width(), l, r)) return std::nullopt;
    if (!solve(whole.TL.y, whole.BR.y, part.TL.y, part.BR.y, frame.height(), quarter.height(), t, b))
        return std::nullopt;
    wmfD_Rect out;
    out.TL.x = static_cast<float>(l);
    out.TL.y = static_cast<float>(t);
    out.BR.x = static_cast<float>(r);
    out.BR.y = static_cast<float>(b);
    return out;
}

// A pipe may accept only part of a buffer, so this goes on until everything is written. It blocks
// while the pipe is full, until the parent reads.
bool writeAll(int fd, const void* buffer, std::size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Rounds to a count from 1 to 1e9, with NaN and anything below 1 becoming 1. The limits keep the
// cast to int defined and let the product of two results fit in 64 bits.
int clampPixels(double v) {
    const double r = std::round(v);
    if (!(r >= 1)) return 1;
    if (r > 1e9) return 1'000'000'000;
    return static_cast<int>(r);
}

// Runs in the child; the return value is its exit status.
int renderChild(const QByteArray& data, const WmfLayout& layout, int fd) {
    Reply reply{kReplyMagic, static_cast<std::int32_t>(WmfRendering::Status::Invalid), 0, 0, 0, 0};
    // A failure sends a Reply with its status and zero sizes, and no pixels after it.
    auto fail = [&](WmfRendering::Status status) {
        reply.status = static_cast<std::int32_t>(status);
        writeAll(fd, &reply, sizeof reply);
        return 1;
    };

    // libwmf gets the records up to the end-of-file record, with the header's
    // size fields made true (writers often leave them wrong).
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    std::vector<unsigned char> bytes(p, p + layout.end);
    put32(bytes.data() + layout.header + 6, static_cast<std::uint32_t>((layout.end - layout.header) / 2));
    put32(bytes.data() + layout.header + 12, layout.maxRecordWords);

    Player player;
    wmfD_Rect scanned{};
    // The scan is needed for all kinds of metafile: libwmf plays what was scanned, and the box is
    // the fallback frame.
    if (!player.scan(bytes, scanned))
        return fail(player.outOfMemory() ? WmfRendering::Status::OutOfMemory : WmfRendering::Status::Invalid);

    std::optional<Rect16> logicalFrame;
    double widthTwips = 0, heightTwips = 0;
    if (layout.placeable) {
        // The placeable header gives the physical size: 2000 units at 1000 per inch are 2000 *
        // 1440 / 1000 = 2880 twips, which become 192 pixels below.
        logicalFrame = layout.bounds;
        widthTwips = layout.bounds.width() * 1440.0 / layout.inch;
        heightTwips = layout.bounds.height() * 1440.0 / layout.inch;
    } else if (layout.windowSet &&
               (layout.mapMode == kMmText || layout.mapMode == kMmIsotropic || layout.mapMode == kMmAnisotropic)) {
        // One window unit counts as one pixel, or 15 twips. An origin of 100 with an extent of
        // -300 gives edges -200 and 100, so 300 pixels or 4500 twips.
        const int x0 = layout.windowOrgX, x1 = layout.windowOrgX + layout.windowExtX;
        const int y0 = layout.windowOrgY, y1 = layout.windowOrgY + layout.windowExtY;
        logicalFrame = Rect16{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        widthTwips = 15.0 * logicalFrame->width();
        heightTwips = 15.0 * logicalFrame->height();
    } else {
        // No window: the drawing's own box, in device units (libwmf counts
        // the metric map modes in points, and text mode units as pixels).
        const double w = scanned.BR.x - scanned.TL.x, h = scanned.BR.y - scanned.TL.y;
        if (!(w > 0) || !(h > 0)) return fail(WmfRendering::Status::Invalid);
        // A point is 20 twips, so a drawing 72 points wide is 1440 twips or 96 pixels. In the
        // other modes the width is rounded to whole pixels first, which keeps twips and pixels in
        // exact step.
        const bool points = layout.mapMode >= 2 && layout.mapMode <= kMmTwips;
        widthTwips = points ? w * 20.0 : 15.0 * clampPixels(w);
        heightTwips = points ? h * 20.0 : 15.0 * clampPixels(h);
    }

    const int width = clampPixels(widthTwips / 15.0);
    const int height = clampPixels(heightTwips / 15.0);
    // Tested before the probes and the bitmap, so that an oversized picture costs no more work or
    // memory.
    if (static_cast<std::int64_t>(width) * height > kMaxWmfPixels) return fail(WmfRendering::Status::Invalid);

    wmfD_Rect frame = scanned;
    if (logicalFrame) {
        // Failed probes do not fail the picture: it is then framed by the scanned box, at the size
        // already chosen.
        if (auto device = deviceFrame(data, layout, *logicalFrame)) frame = *device;
    }
    if (!(frame.BR.x > frame.TL.x) || !(frame.BR.y > frame.TL.y)) return fail(WmfRendering::Status::Invalid);

    const int* pixels = player.play(frame, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (pixels == nullptr)
        return fail(player.outOfMemory() ? WmfRendering::Status::OutOfMemory : WmfRendering::Status::Invalid);

    reply.status = static_cast<std::int32_t>(WmfRendering::Status::Ok);
    reply.width = width;
    reply.height = height;
    reply.widthTwips = widthTwips;
    reply.heightTwips = heightTwips;
    if (!writeAll(fd, &reply, sizeof reply)) return 1;

    // gd keeps 0x7FRRGGBB with 0 as opaque; send opaque 0xFFRRGGBB.
    const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // At most 65536 pixels are converted at a time, 256 KiB, which spares a second full copy of
    // the picture.
    std::vector<std::uint32_t> chunk(std::min<std::size_t>(total, 1 << 16));
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(chunk.size(), total - done);
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = 0xFF000000u | (static_cast<std::uint32_t>(pixels[done + i]) & 0x00FFFFFFu);
        if (!writeAll(fd, chunk.data(), n * sizeof(std::uint32_t))) return 1;
        done += n;
    }
    const std::uint32_t trailer = kTrailerMagic;
    return writeAll(fd, &trailer, sizeof trailer) ? 0 : 1;
}

// Ends in _exit, so the forked copy never returns into the caller's code, runs none of the
// program's exit handlers and does not flush output buffers it inherited.
[[noreturn]] void childMain(const QByteArray& data, const WmfLayout& layout, int fd) {
    // Die of the signal if libwmf faults, whatever handlers the program has.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE}) std::signal(sig, SIG_DFL);
    // Quiet, and first in line should the system run out of memory.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // Best effort: if the file cannot be opened or written, rendering goes on with the inherited
    // score.
    const int adj = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (adj >= 0) {
        const char most[] = "1000";
        [[maybe_unused]] const ssize_t n = ::write(adj, most, sizeof most - 1);
        ::close(adj);
    }
    int status = 1;
    // An exception, such as a failed allocation, must not unwind into the copied stack of the
    // parent. The child then ends with status 1, and the parent finds the pipe closed early.
    try {
        status = renderChild(data, layout, fd);
    } catch (...) {
        status = 1;
    }
    ::_exit(status);
}

// ---------------------------------------------------------------------------
// The parent's side.

enum class ReadResult { Ok, Closed, TimedOut };

// Fills the whole buffer or reports why not. The deadline is a point in time shared by all the
// reads of one picture, so a child that trickles out bytes cannot stretch it.
ReadResult readAll(int fd, void* buffer, std::size_t size, Clock::time_point deadline) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ReadResult::TimedOut;
        pollfd pfd{fd, POLLIN, 0};
        // poll takes an int, so one wait is capped at 1000000 ms; a longer one goes round the loop
        // again.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Closed;
        }
        if (ready == 0) continue;
        const ssize_t n = ::read(fd, p, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ReadResult::Closed;
        }
        // End of data before the buffer is full: the child closed its end or died.
        if (n == 0) return ReadResult::Closed;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return ReadResult::Ok;
}

// Owns the child process and the read end of its pipe. Unless finish() was called, the destructor
// kills the child and waits for it, so that neither a running process nor a zombie stays behind.
class Child {
public:
    Child(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~Child() {
        if (fd_ >= 0) ::close(fd_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int fd() const { return fd_; }

    // Waits for the child to end; true when it ended well.
    bool finish() {
        ::close(fd_);
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another open file.
        fd_ = -1;
        return reap();
    }

private:
    bool reap() {
        // Set before waiting: once the child is reaped its pid can be given to another process,
        // which the destructor must not kill.
        reaped_ = true;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, 0);
            if (r == pid_) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (r < 0 && errno == EINTR) continue;
            return true; // reaped elsewhere (SIGCHLD ignored): the data decides
        }
    }

    pid_t pid_;
    int fd_;
    bool reaped_ = false;
};

} // namespace

// A quick test of the kind only. The four key bytes are enough, even if the rest is broken;
// renderWmf refuses such data later.
bool looksLikeWmf(const QByteArray& data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    if (data.size() >= 4 && u32(p) == kPlaceableKey) return true;
    return standardHeaderAt(p, data.size(), 0);
}

WmfRendering renderWmf(const QByteArray& data, std::chrono::milliseconds timeout) {
    WmfRendering result;
    const std::optional<WmfLayout> layout = parseLayout(data);
    if (!layout) return result;

    int fds[2];
    // Close-on-exec keeps the pipe out of programs started meanwhile by other threads. A write end
    // held open there would hide the child's end from readAll.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.status = WmfRendering::Status::OutOfMemory;
        return result;
    }
    // The child sees data and layout in its copy of the memory, so nothing has to be sent to it.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        result.status = WmfRendering::Status::OutOfMemory;
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(data, *layout, fds[1]);
    }
    ::close(fds[1]);
    // The parent's own write end had to be closed before reading: with it open, a dead child would
    // not show as end of data and readAll would wait until the deadline.
    Child child(pid, fds[0]);
    const Clock::time_point deadline = Clock::now() + timeout;

    Reply reply{};
    if (readAll(child.fd(), &reply, sizeof reply, deadline) != ReadResult::Ok || reply.magic != kReplyMagic)
        return result;
    if (reply.status != static_cast<std::int32_t>(WmfRendering::Status::Ok)) {
        if (reply.status == static_cast<std::int32_t>(WmfRendering::Status::OutOfMemory))
            result.status = WmfRendering::Status::OutOfMemory;
        return result;
    }
    // The size is checked again on this side before it is used to allocate, since libwmf may have
    // damaged the child's memory.
    if (reply.width <= 0 || reply.height <= 0 || static_cast<std::int64_t>(reply.width) * reply.height > kMaxWmfPixels)
        return result;

    QImage image(reply.width, reply.height, QImage::Format_RGB32);
    if (image.isNull()) {
        result.status = WmfRendering::Status::OutOfMemory;
        return result;
    }
    // RGB32 rows are width * 4 bytes with no padding: one contiguous block.
    const std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
    // The pixels go straight into the image; the child sends 0xFFRRGGBB words, which is how RGB32
    // stores them.
    if (readAll(child.fd(), image.bits(), bytes, deadline) != ReadResult::Ok) return result;
    std::uint32_t trailer = 0;
    if (readAll(child.fd(), &trailer, sizeof trailer, deadline) != ReadResult::Ok || trailer != kTrailerMagic)
        return result;
    // Even with all the data here, a child that crashed or ended with another status than 0 makes
    // the picture count as failed.
    if (!child.finish()) return result;

    result.status = WmfRendering::Status::Ok;
    result.image = std::move(image);
    result.widthTwips = reply.widthTwips;
    result.heightTwips = reply.heightTwips;
    return result;
}

} // namespace forms::qt
