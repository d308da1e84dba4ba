#include "forms/qt/QtPictureLoader.h"

#include "forms/RuntimeError.h"
#include "forms/VisiblePart.h"
#include "forms/qt/ImageMemory.h"
#include "forms/qt/JpegDecoder.h"
#include "forms/qt/WmfRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace forms::qt {

namespace {

constexpr double kTwipsPerPixel = 15.0;

// Qt refuses to decode images above 256 MB by default; pictures are bound
// only by memory here.
void liftAllocationLimit() {
    static const bool lifted = (QImageReader::setAllocationLimit(0), true);
    (void)lifted;
}

std::string systemReason(int error) { return std::strerror(error); }

[[noreturn]] void throwOpenError(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        throw RuntimeError::fileNotFound(path);
    case EACCES:
    case EPERM:
        throw RuntimeError::permissionDenied(path);
    case ENOMEM:
        throw RuntimeError::outOfMemory();
    default:
        throw RuntimeError::pathFileAccess(path, systemReason(error));
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
// -1 on an I/O error.
qsizetype readAt(int fd, void* into, qsizetype count, std::int64_t offset) {
    qsizetype got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, static_cast<char*>(into) + got, static_cast<std::size_t>(count - got),
                                  off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The whole file, as it is now (it may have grown or shrunk since fstat).
QByteArray readWhole(int fd, std::int64_t sizeHint, const std::string& path) {
    QByteArray data(static_cast<qsizetype>(std::max<std::int64_t>(sizeHint, 0)), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) data.resize(data.size() + std::max<qsizetype>(data.size() / 2, 4096));
        const qsizetype n = readAt(fd, data.data() + got, data.size() - got, got);
        if (n < 0) throw RuntimeError::pathFileAccess(path, systemReason(errno));
        got += n;
        if (got < data.size()) break;
    }
    data.truncate(got);
    return data;
}

// ---------------------------------------------------------------------------
// Kinds and the structural checks that catch a cut file.

enum class Kind { Unknown, Bmp, Gif, Jpeg, Icon, Wmf };

const unsigned char* bytesOf(const QByteArray& d) { return reinterpret_cast<const unsigned char*>(d.constData()); }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Kind kindOf(const QByteArray& data) {
    const auto* p = bytesOf(data);
    const qsizetype n = data.size();
    if (n >= 2 && p[0] == 'B' && p[1] == 'M') return Kind::Bmp;
    if (n >= 6 && (data.startsWith("GIF87a") || data.startsWith("GIF89a"))) return Kind::Gif;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Kind::Jpeg;
    if (n >= 6 && le16(p) == 0 && (le16(p + 2) == 1 || le16(p + 2) == 2) && le16(p + 4) > 0) return Kind::Icon;
    if (looksLikeWmf(data)) return Kind::Wmf;
    return Kind::Unknown;
}

// An RLE4/RLE8 stream must reach its end-of-bitmap mark, or all its rows.
bool rleComplete(const unsigned char* p, qsizetype size, qsizetype at, std::int64_t rows, bool rle4) {
    std::int64_t row = 0;
    while (row < rows) {
        if (size - at < 2) return false;
        const unsigned count = p[at], value = p[at + 1];
        at += 2;
        if (count > 0) continue;
        if (value == 0) {
            ++row;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (size - at < 2) return false;
            row += p[at + 1];
            at += 2;
        } else {
            qsizetype literal = rle4 ? (value + 1) / 2 : value;
            literal += literal & 1;
            if (size - at < literal) return false;
            at += literal;
        }
    }
    return true;
}

struct BmpHeader {
    std::int64_t width = 0, height = 0; // height made positive
    bool topDown = false;
    unsigned bpp = 0;
    std::uint32_t compression = 0;
    std::int64_t dataAt = 0; // where the pixels start
    std::int64_t stride() const { return ((width * bpp + 31) / 32) * 4; }
    // Rows of 24 or 32 bits a pixel as they stand in the file: read here,
    // row by row and only where seen. Anything else goes to Qt's reader.
    bool plain() const { return compression == 0 && (bpp == 24 || bpp == 32); }
};

// `head` holds at least the file's first bytes up to its colour table.
std::optional<BmpHeader> bmpHeader(const QByteArray& head) {
    const auto* p = bytesOf(head);
    const qsizetype size = head.size();
    if (size < 18) return std::nullopt;
    const std::uint32_t offBits = le32(p + 10);
    const std::uint32_t infoSize = le32(p + 14);
    BmpHeader h;
    std::uint32_t colours = 0;
    unsigned entryBytes = 4;
    if (infoSize == 12) {
        if (size < 26) return std::nullopt;
        h.width = le16(p + 18);
        h.height = le16(p + 20);
        h.bpp = le16(p + 24);
        entryBytes = 3;
    } else if (infoSize >= 40) {
        if (size < 54) return std::nullopt;
        h.width = static_cast<std::int32_t>(le32(p + 18));
        h.height = static_cast<std::int32_t>(le32(p + 22));
        h.bpp = le16(p + 28);
        h.compression = le32(p + 30);
        colours = le32(p + 46);
    } else {
        return std::nullopt;
    }
    if (h.width <= 0 || h.height == 0 || h.bpp == 0 || h.bpp > 32) return std::nullopt;
    h.topDown = h.height < 0;
    h.height = h.topDown ? -h.height : h.height;
    h.dataAt = offBits;
    if (h.dataAt < 14 + static_cast<std::int64_t>(infoSize)) {
        // No usable offset: the pixels follow the header, masks and palette.
        const std::int64_t palette = h.bpp <= 8 ? (colours ? colours : (1u << h.bpp)) : colours;
        h.dataAt = 14 + static_cast<std::int64_t>(infoSize) + palette * entryBytes;
        if (infoSize == 40 && h.compression == 3) h.dataAt += 12;
    }
    return h;
}

// Whether the file holds every row the header claims. `whole` is needed
// (the whole file) only for the RLE kinds.
bool bmpComplete(std::int64_t fileSize, const BmpHeader& h, const QByteArray* whole) {
    switch (h.compression) {
    case 0: // BI_RGB
    case 3: // BI_BITFIELDS
    case 6: // BI_ALPHABITFIELDS
        // Divided, not multiplied: a claimed size far beyond the file cannot overflow.
        return h.dataAt <= fileSize && (fileSize - h.dataAt) / h.stride() >= h.height;
    case 1: // BI_RLE8
    case 2: // BI_RLE4
        return whole && h.dataAt < whole->size() &&
               rleComplete(bytesOf(*whole), whole->size(), static_cast<qsizetype>(h.dataAt), h.height,
                           h.compression == 2);
    default:
        return true; // left to the decoder, which refuses what it cannot read
    }
}

bool skipSubBlocks(const unsigned char* p, qsizetype size, qsizetype& at) {
    for (;;) {
        if (at >= size) return false;
        const unsigned n = p[at++];
        if (n == 0) return true;
        if (size - at < static_cast<qsizetype>(n)) return false;
        at += n;
    }
}

// The first image of a GIF, with all its data blocks, must be there.
bool gifFirstFrameComplete(const QByteArray& data) {
    const auto* p = bytesOf(data);
    const qsizetype size = data.size();
    if (size < 13) return false;
    qsizetype at = 13;
    if (p[10] & 0x80) at += qsizetype(3) << ((p[10] & 7) + 1);
    for (;;) {
        if (at >= size) return false;
        const unsigned char block = p[at++];
        if (block == 0x21) { // extension: label, then data blocks
            if (at >= size) return false;
            ++at;
            if (!skipSubBlocks(p, size, at)) return false;
        } else if (block == 0x2C) { // image: descriptor, colour table, LZW size, data blocks
            if (size - at < 9) return false;
            const unsigned char flags = p[at + 8];
            at += 9;
            if (flags & 0x80) at += qsizetype(3) << ((flags & 7) + 1);
            if (at >= size) return false;
            ++at;
            return skipSubBlocks(p, size, at);
        } else {
            return false; // the trailer before any image, or garbage
        }
    }
}

// A file read through a window of a few pages, for the scans below.
class FileWindow {
public:
    FileWindow(int fd, std::int64_t size) : fd_(fd), size_(size), buffer_(256 * 1024) {}
    std::int64_t size() const { return size_; }
    // The byte at `at`; -1 past the end (or on an I/O error).
    int at(std::int64_t at) {
        if (!load(at)) return -1;
        return buffer_[std::size_t(at - start_)];
    }
    // Where the next byte `value` at or after `from` is; -1 when none.
    std::int64_t find(unsigned char value, std::int64_t from) {
        while (load(from)) {
            const auto* base = buffer_.data() + (from - start_);
            const std::size_t left = std::size_t(length_ - (from - start_));
            const auto* hit = static_cast<const unsigned char*>(std::memchr(base, value, left));
            if (hit) return from + (hit - base);
            from = start_ + length_;
        }
        return -1;
    }

private:
    bool load(std::int64_t at) {
        if (at < 0 || at >= size_) return false;
        if (at >= start_ && at < start_ + length_) return true;
        const qsizetype n = readAt(fd_, buffer_.data(), qsizetype(buffer_.size()), at);
        if (n <= 0) return false;
        start_ = at;
        length_ = n;
        return true;
    }
    int fd_;
    std::int64_t size_;
    std::vector<unsigned char> buffer_;
    std::int64_t start_ = 0, length_ = 0;
};

// A JPEG must reach its end-of-image marker.
bool jpegComplete(FileWindow& file) {
    const std::int64_t size = file.size();
    std::int64_t at = 2;
    for (;;) {
        at = file.find(0xFF, at); // stray bytes before a marker, as decoders allow
        if (at < 0) return false;
        while (file.at(at) == 0xFF) ++at;
        const int marker = file.at(at++);
        if (marker < 0) return false;
        if (marker == 0xD9) return true;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const int hi = file.at(at), lo = file.at(at + 1);
        if (hi < 0 || lo < 0) return false;
        const std::int64_t length = (hi << 8) | lo;
        if (length < 2 || size - at < length) return false;
        at += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        for (;;) {
            at = file.find(0xFF, at);
            if (at < 0) return false;
            const int next = file.at(at + 1);
            if (next < 0) return false;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
            } else if (next == 0xFF) {
                at += 1;
            } else {
                break;
            }
        }
    }
}

// Above this size a JPEG is not scanned through for its end at load time
// (that would hold up the program for as long as the file takes to read):
// its end-of-image marker must then stand in its last 64 KiB.
constexpr std::int64_t kJpegScanBytes = 64 << 20;

bool jpegEndsInTail(FileWindow& file) {
    const std::int64_t from = std::max<std::int64_t>(0, file.size() - (64 << 10));
    for (std::int64_t at = file.find(0xFF, from); at >= 0; at = file.find(0xFF, at + 1))
        if (file.at(at + 1) == 0xD9) return true;
    return false;
}

// Whether memory could ever hold a decoded picture of this size: not when
// it is larger than the machine's memory and swap. Nothing is allocated.
bool memoryHolds(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return true;
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) return false;
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        const double total = (double(info.totalram) + double(info.totalswap)) * info.mem_unit;
        if (double(width) * double(height) * 4 > total) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Icons and cursors: the image the Windows picture loader takes.

struct IconChoice {
    int index = -1;
    bool png = false;
    std::uint32_t offset = 0, bytes = 0;
};

// The first image 32 pixels wide (the standard icon width, whatever its
// height and depth), or else the first image: the one the Windows build's
// picture loader shows.
IconChoice chooseIconImage(const QByteArray& data) {
    const auto* p = bytesOf(data);
    const qsizetype size = data.size();
    const int count = le16(p + 4);
    IconChoice first;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + qsizetype(16) * i;
        if (size - entry < 16) break;
        const int width = p[entry] ? p[entry] : 256;
        IconChoice choice{i, false, le32(p + entry + 12), le32(p + entry + 8)};
        choice.png = choice.offset < std::uint32_t(size) && size - choice.offset >= 8 &&
                     std::memcmp(p + choice.offset, "\x89PNG\r\n\x1a\n", 8) == 0;
        if (width == 32) return choice;
        if (i == 0) first = choice;
    }
    return first;
}

QImage decodeIcon(QByteArray& data) {
    const IconChoice choice = chooseIconImage(data);
    if (choice.index < 0) return {};
    if (choice.png) {
        if (choice.offset > std::uint32_t(data.size()) || data.size() - choice.offset < choice.bytes) return {};
        return QImage::fromData(data.mid(qsizetype(choice.offset), qsizetype(choice.bytes)), "PNG");
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico"); // Qt's icon reader takes cursors too
    reader.setDecideFormatFromContent(false);
    if (choice.index >= reader.imageCount() || !reader.jumpToImage(choice.index)) return {};
    return reader.read();
}

// ---------------------------------------------------------------------------
// Pixels.

bool cancelledNow(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

int reducedSide(int side, int reduction) { return (side + reduction - 1) / reduction; }

// `part` of a whole decoded image, reduced by averaging.
QImage cutOf(const QImage& whole, const QRect& part, int reduction) {
    if (whole.isNull()) return {};
    const QRect inside = part & whole.rect();
    if (inside.isEmpty()) return {};
    QImage piece = inside == whole.rect() ? whole : whole.copy(inside);
    if (reduction > 1)
        piece = piece.scaled(reducedSide(inside.width(), reduction), reducedSide(inside.height(), reduction),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return piece;
}

// A BMP draws as stored: the colours of each pixel whatever its alpha says.
QImage withoutAlpha(QImage image) {
    if (image.isNull() || !image.hasAlphaChannel()) return image;
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] |= 0xFF000000u;
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// What Qt's readers make of a whole file.
QImage decodeWithQt(QByteArray& data, Kind kind) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kind == Kind::Bmp ? "bmp" : kind == Kind::Gif ? "gif" : "jpeg");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false); // as on Windows: EXIF orientation is not applied
    QImage image;
    if (!reader.read(&image)) return {};
    return kind == Kind::Bmp ? withoutAlpha(std::move(image)) : image;
}

// Files of the kinds Qt decodes that are at most this large are decoded
// when they are opened, so that a damaged body is refused there; larger
// ones are decoded when drawn.
constexpr std::int64_t kEagerBytes = 4 << 20;

class FilePicture : public PictureSource {
public:
    FilePicture(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
        widthTwips_ = width * kTwipsPerPixel;
        heightTwips_ = height * kTwipsPerPixel;
    }
    void setReady(QImage image) { ready_ = std::move(image); }
    void setMetafile(double widthTwips, double heightTwips) {
        metafile_ = true;
        widthTwips_ = widthTwips;
        heightTwips_ = heightTwips;
    }
    Kind kind = Kind::Unknown;
    BmpHeader bmp;
    bool viaQt = false; // a JPEG in a colour space of Qt's reader only
    std::int64_t fileSize = 0;

    QImage decode(QRect part, int reduction, const std::atomic<bool>* cancelled) const override {
        reduction = reduction >= 8 ? 8 : reduction >= 4 ? 4 : reduction >= 2 ? 2 : 1;
        part &= rect();
        if (part.isEmpty()) return {};
        try {
            if (!ready_.isNull()) return cutOf(ready_, part, reduction);
            if (kind == Kind::Bmp && bmp.plain()) return decodePlainBmp(part, reduction, cancelled);
            if (kind == Kind::Jpeg && !viaQt) {
                // The part in the reduced picture's pixels.
                const int left = part.x() / reduction, top = part.y() / reduction;
                const QRect reduced(left, top, reducedSide(part.x() + part.width(), reduction) - left,
                                    reducedSide(part.y() + part.height(), reduction) - top);
                QImage image;
                if (decodeJpeg(fd_.get(), reduced, reduction, cancelled, image) != JpegResult::Ok) return {};
                return image;
            }
            if (cancelledNow(cancelled)) return {};
            QByteArray data = readWhole(fd_.get(), fileSize, path_);
            if (cancelledNow(cancelled)) return {};
            return cutOf(decodeWithQt(data, kind), part, reduction);
        } catch (const std::bad_alloc&) {
            return {};
        } catch (const RuntimeError&) {
            return {};
        }
    }

    QImage decodeStretched(QSize box, const std::atomic<bool>* cancelled) const override {
        // Pictures decoded whole anyway are scaled once, from all their pixels.
        const bool whole = !ready_.isNull() || !((kind == Kind::Bmp && bmp.plain()) || (kind == Kind::Jpeg && !viaQt));
        if (!whole) return PictureSource::decodeStretched(box, cancelled);
        if (box.isEmpty()) return {};
        const QImage image = decode(rect(), 1, cancelled);
        if (image.isNull() || (cancelled && cancelled->load())) return {};
        return image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

private:
    // Rows of 24 or 32 bits read from the file where they are seen: only
    // the part's rows, and of each only the part's columns unless the
    // picture is reduced (each block of reduction x reduction averaged).
    QImage decodePlainBmp(const QRect& part, int reduction, const std::atomic<bool>* cancelled) const {
        const int outWidth = reducedSide(part.width(), reduction), outHeight = reducedSide(part.height(), reduction);
        QImage image = newPicture(outWidth, outHeight);
        if (image.isNull()) return {};
        const int step = int(bmp.bpp / 8);
        const std::size_t rowBytes = std::size_t(part.width()) * std::size_t(step);
        std::vector<unsigned char> row(rowBytes);
        std::vector<std::uint32_t> sums(reduction > 1 ? std::size_t(outWidth) * 3 : 0);
        for (int y = 0; y < part.height(); ++y) {
            if ((y & 15) == 0 && cancelledNow(cancelled)) return {};
            const std::int64_t pictureRow = part.y() + y;
            const std::int64_t fileRow = bmp.topDown ? pictureRow : bmp.height - 1 - pictureRow;
            const std::int64_t at = bmp.dataAt + fileRow * bmp.stride() + std::int64_t(part.x()) * step;
            if (readAt(fd_.get(), row.data(), qsizetype(rowBytes), at) != qsizetype(rowBytes)) return {};
            const unsigned char* in = row.data();
            if (reduction == 1) {
                auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
                for (int x = 0; x < part.width(); ++x, in += step)
                    out[x] = 0xFF000000u | std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
                continue;
            }
            for (int x = 0; x < part.width(); ++x, in += step) {
                std::uint32_t* sum = sums.data() + std::size_t(x / reduction) * 3;
                sum[0] += in[0];
                sum[1] += in[1];
                sum[2] += in[2];
            }
            const bool lastOfBlock = (y + 1) % reduction == 0 || y + 1 == part.height();
            if (!lastOfBlock) continue;
            const int blockRows = y % reduction + 1;
            auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y / reduction));
            for (int x = 0; x < outWidth; ++x) {
                const int blockColumns = std::min(reduction, part.width() - x * reduction);
                const std::uint32_t n = std::uint32_t(blockRows * blockColumns);
                std::uint32_t* sum = sums.data() + std::size_t(x) * 3;
                const auto mean = [&](int channel) { return (sum[channel] + n / 2) / n; };
                out[x] = 0xFF000000u | mean(2) << 16 | mean(1) << 8 | mean(0);
                sum[0] = sum[1] = sum[2] = 0;
            }
        }
        return image;
    }

    Fd fd_;
    std::string path_;
    QImage ready_; // decoded when opened: metafiles, icons, small files of Qt's kinds
};

} // namespace

std::shared_ptr<const PictureSource> openPictureFile(const std::string& path) {
    liftAllocationLimit();
    try {
        if (path.empty() || path.find('\0') != std::string::npos) throw RuntimeError::fileNotFound(path);
        // O_NONBLOCK so that a FIFO cannot block the open; it is refused below.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) throwOpenError(path, errno);
        auto picture = std::make_shared<FilePicture>(fd, path);
        struct stat st;
        if (::fstat(fd, &st) != 0) throw RuntimeError::pathFileAccess(path, systemReason(errno));
        if (S_ISDIR(st.st_mode)) throw RuntimeError::pathFileAccess(path, systemReason(EISDIR));
        if (!S_ISREG(st.st_mode)) throw RuntimeError::pathFileAccess(path, "not a regular file");
        picture->fileSize = st.st_size;

        // The kinds are told, and a BMP's header read, from the first bytes.
        QByteArray head(static_cast<qsizetype>(std::min<std::int64_t>(st.st_size, 64 << 10)), Qt::Uninitialized);
        const qsizetype got = readAt(fd, head.data(), head.size(), 0);
        if (got < 0) throw RuntimeError::pathFileAccess(path, systemReason(errno));
        head.truncate(got);
        const Kind kind = kindOf(head);
        picture->kind = kind;
        switch (kind) {
        case Kind::Unknown: throw RuntimeError::invalidPicture(path);
        case Kind::Wmf: {
            const WmfRendering rendering = renderWmf(readWhole(fd, st.st_size, path));
            if (rendering.status == WmfRendering::Status::OutOfMemory) throw RuntimeError::outOfMemory();
            if (rendering.status != WmfRendering::Status::Ok) throw RuntimeError::invalidPicture(path);
            picture->setSize(rendering.image.width(), rendering.image.height());
            picture->setMetafile(rendering.widthTwips, rendering.heightTwips);
            picture->setReady(rendering.image);
            return picture;
        }
        case Kind::Icon: {
            QByteArray data = readWhole(fd, st.st_size, path);
            QImage image = decodeIcon(data);
            if (image.isNull()) throw RuntimeError::invalidPicture(path);
            picture->setSize(image.width(), image.height());
            picture->setReady(std::move(image));
            return picture;
        }
        case Kind::Bmp: {
            const std::optional<BmpHeader> header = bmpHeader(head);
            if (!header) throw RuntimeError::invalidPicture(path);
            // A header whose picture memory cannot hold is that, before it is a cut file.
            if (!memoryHolds(header->width, header->height)) throw RuntimeError::outOfMemory();
            const bool rle = header->compression == 1 || header->compression == 2;
            const bool eager = !header->plain() && st.st_size <= kEagerBytes;
            QByteArray whole = rle || eager ? readWhole(fd, st.st_size, path) : QByteArray();
            if (!bmpComplete(st.st_size, *header, rle ? &whole : nullptr)) throw RuntimeError::invalidPicture(path);
            picture->bmp = *header;
            picture->setSize(int(header->width), int(header->height));
            if (eager) {
                QImage image = decodeWithQt(whole, kind);
                if (image.isNull()) throw RuntimeError::invalidPicture(path);
                picture->setSize(image.width(), image.height());
                picture->setReady(std::move(image));
            }
            return picture;
        }
        case Kind::Gif: {
            QByteArray data = readWhole(fd, st.st_size, path);
            if (!gifFirstFrameComplete(data)) throw RuntimeError::invalidPicture(path);
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "gif");
            reader.setDecideFormatFromContent(false);
            const QSize size = reader.size();
            if (!memoryHolds(size.width(), size.height())) throw RuntimeError::outOfMemory();
            if (size.isEmpty() || st.st_size <= kEagerBytes) {
                QImage image = decodeWithQt(data, kind);
                if (image.isNull()) throw RuntimeError::invalidPicture(path);
                picture->setSize(image.width(), image.height());
                picture->setReady(std::move(image));
            } else {
                picture->setSize(size.width(), size.height());
            }
            return picture;
        }
        case Kind::Jpeg: {
            JpegHeader header;
            const JpegResult result = readJpegHeader(fd, header);
            if (result == JpegResult::Corrupt) throw RuntimeError::invalidPicture(path);
            FileWindow file(fd, st.st_size);
            if (!(st.st_size <= kJpegScanBytes ? jpegComplete(file) : jpegEndsInTail(file)))
                throw RuntimeError::invalidPicture(path);
            if (!memoryHolds(header.width, header.height)) throw RuntimeError::outOfMemory();
            picture->setSize(header.width, header.height);
            if (result == JpegResult::Unsupported) {
                // Qt's reader converts the other colour spaces.
                picture->viaQt = true;
                if (st.st_size <= kEagerBytes) {
                    QByteArray data = readWhole(fd, st.st_size, path);
                    QImage image = decodeWithQt(data, kind);
                    if (image.isNull()) throw RuntimeError::invalidPicture(path);
                    picture->setReady(std::move(image));
                }
            }
            return picture;
        }
        }
        throw RuntimeError::invalidPicture(path);
    } catch (const std::bad_alloc&) {
        throw RuntimeError::outOfMemory();
    }
}

QImage PictureSource::decodeStretched(QSize box, const std::atomic<bool>* cancelled) const {
    if (box.isEmpty()) return {};
    const QImage image = decode(rect(), reductionFor(width_, height_, box.width(), box.height()), cancelled);
    if (image.isNull() || (cancelled && cancelled->load())) return {};
    return image.size() == box ? image : image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

LoadedPicture loadPictureFile(const std::string& pathUtf8) {
    const std::shared_ptr<const PictureSource> source = openPictureFile(pathUtf8);
    LoadedPicture picture;
    picture.image = source->decode(source->rect());
    if (picture.image.isNull()) {
        if (!memoryHolds(source->width(), source->height())) throw RuntimeError::outOfMemory();
        throw RuntimeError::invalidPicture(pathUtf8);
    }
    picture.widthTwips = source->widthTwips();
    picture.heightTwips = source->heightTwips();
    picture.metafile = source->metafile();
    return picture;
}

} // namespace forms::qt
