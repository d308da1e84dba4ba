#include "forms/qt/QtPictureLoader.h"

#include "forms/RuntimeError.h"
#include "forms/qt/ImageMemory.h"
#include "forms/qt/JpegDecoder.h"
#include "forms/qt/WmfRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <limits>
#include <new>
#include <optional>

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

QByteArray readWholeFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) throw RuntimeError::fileNotFound(path);
    // O_NONBLOCK so that a FIFO cannot block the open; it is refused below.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throwOpenError(path, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw RuntimeError::pathFileAccess(path, systemReason(errno));
    if (S_ISDIR(st.st_mode)) throw RuntimeError::pathFileAccess(path, systemReason(EISDIR));
    if (!S_ISREG(st.st_mode)) throw RuntimeError::pathFileAccess(path, "not a regular file");

    QByteArray data(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            // The file may have grown since fstat: read on until its end.
            char probe;
            const ssize_t n = ::read(fd.get(), &probe, 1);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw RuntimeError::pathFileAccess(path, systemReason(errno));
            }
            data.resize(data.size() + std::max<qsizetype>(data.size() / 2, 4096));
            data[got++] = probe;
            continue;
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, static_cast<std::size_t>(data.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw RuntimeError::pathFileAccess(path, systemReason(errno));
        }
        if (n == 0) break;
        got += n;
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
    unsigned bpp = 0;
    std::uint32_t compression = 0;
    std::int64_t dataAt = 0; // where the pixels start
};

std::optional<BmpHeader> bmpHeader(const QByteArray& data) {
    const auto* p = bytesOf(data);
    const qsizetype size = data.size();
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
    h.height = h.height < 0 ? -h.height : h.height;
    h.dataAt = offBits;
    if (h.dataAt < 14 + static_cast<std::int64_t>(infoSize)) {
        // No usable offset: the pixels follow the header, masks and palette.
        const std::int64_t palette = h.bpp <= 8 ? (colours ? colours : (1u << h.bpp)) : colours;
        h.dataAt = 14 + static_cast<std::int64_t>(infoSize) + palette * entryBytes;
        if (infoSize == 40 && h.compression == 3) h.dataAt += 12;
    }
    return h;
}

bool bmpComplete(const QByteArray& data, const BmpHeader& h) {
    const qsizetype size = data.size();
    switch (h.compression) {
    case 0: // BI_RGB
    case 3: // BI_BITFIELDS
    case 6: // BI_ALPHABITFIELDS
    {
        const std::int64_t stride = ((h.width * h.bpp + 31) / 32) * 4;
        return h.dataAt + stride * h.height <= size;
    }
    case 1: // BI_RLE8
    case 2: // BI_RLE4
        return h.dataAt < size &&
               rleComplete(bytesOf(data), size, static_cast<qsizetype>(h.dataAt), h.height, h.compression == 2);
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

// A JPEG must reach its end-of-image marker.
bool jpegComplete(const QByteArray& data) {
    const auto* p = bytesOf(data);
    const qsizetype size = data.size();
    qsizetype at = 2;
    for (;;) {
        while (at < size && p[at] != 0xFF) ++at; // stray bytes, as decoders allow
        while (at < size && p[at] == 0xFF) ++at;
        if (at >= size) return false;
        const unsigned char marker = p[at++];
        if (marker == 0xD9) return true;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (size - at < 2) return false;
        const qsizetype length = (p[at] << 8) | p[at + 1];
        if (length < 2 || size - at < length) return false;
        at += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        for (;;) {
            const void* ff = std::memchr(p + at, 0xFF, static_cast<std::size_t>(size - at));
            if (ff == nullptr) return false;
            at = static_cast<const unsigned char*>(ff) - p;
            if (size - at < 2) return false;
            const unsigned char next = p[at + 1];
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

// Whether memory could hold a decoded picture of this size at all: not when
// it is larger than the machine's memory and swap, nor when the allocation
// fails (the pages are never touched, so trying costs nothing).
bool memoryHolds(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return true;
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) return false;
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        const double total = (double(info.totalram) + double(info.totalswap)) * info.mem_unit;
        if (double(width) * double(height) * 4 > total) return false;
    }
    const QImage probe(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    return !probe.isNull();
}

// Decodes the one image that reader is at. Throws invalidPicture or, when
// the decoder failed and the declared size is beyond memory, outOfMemory.
QImage readImage(QImageReader& reader, const std::string& path) {
    const QSize declared = reader.size();
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        if (!memoryHolds(declared.width(), declared.height())) throw RuntimeError::outOfMemory();
        throw RuntimeError::invalidPicture(path);
    }
    return image;
}

// A large plain BMP (24 or 32 bits a pixel, not compressed) is read row by
// row straight from its file into the picture, so that memory holds the
// picture alone and not the file's bytes beside it. Anything else, and any
// doubt, goes the general way (an empty result).
constexpr std::int64_t kStreamedBmpBytes = 16 << 20;

std::optional<QImage> readLargePlainBmp(const std::string& path) {
    // O_NONBLOCK: a FIFO must not block the open (the general way refuses it).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), std::fclose);
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kStreamedBmpBytes) return std::nullopt;
    unsigned char h[54];
    if (std::fread(h, 1, sizeof h, file.get()) != sizeof h || h[0] != 'B' || h[1] != 'M') return std::nullopt;
    const std::uint32_t offBits = le32(h + 10), infoSize = le32(h + 14), compression = le32(h + 30);
    const auto width = static_cast<std::int32_t>(le32(h + 18));
    const auto rawHeight = static_cast<std::int32_t>(le32(h + 22));
    const unsigned bpp = unsigned(h[28]) | unsigned(h[29]) << 8;
    if (infoSize < 40 || compression != 0 || (bpp != 24 && bpp != 32) || width <= 0 || rawHeight == 0 ||
        rawHeight == INT32_MIN)
        return std::nullopt;
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -std::int64_t(rawHeight) : rawHeight;
    const std::int64_t stride = ((std::int64_t(width) * bpp + 31) / 32) * 4;
    if (height > std::numeric_limits<int>::max() || offBits < 54) return std::nullopt;
    if (std::int64_t(offBits) + stride * height > st.st_size) throw RuntimeError::invalidPicture(path);
    if (!memoryHolds(width, height)) throw RuntimeError::outOfMemory();
    QImage image = newPicture(width, static_cast<int>(height));
    if (image.isNull()) throw RuntimeError::outOfMemory();
    if (std::fseek(file.get(), long(offBits), SEEK_SET) != 0) return std::nullopt;
    std::vector<unsigned char> row(static_cast<std::size_t>(stride));
    for (std::int64_t y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file.get()) != row.size()) throw RuntimeError::invalidPicture(path);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(static_cast<int>(topDown ? y : height - 1 - y)));
        const unsigned char* in = row.data();
        const int step = int(bpp / 8);
        for (std::int32_t x = 0; x < width; ++x, in += step)
            out[x] = 0xFF000000u | std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
    }
    return image;
}

QImage decodeRaster(QByteArray& data, Kind kind, const std::string& path) {
    const char* format = nullptr;
    switch (kind) {
    case Kind::Bmp: {
        // A header whose picture memory cannot hold is that, before it is a cut file.
        const std::optional<BmpHeader> header = bmpHeader(data);
        if (!header) throw RuntimeError::invalidPicture(path);
        if (!memoryHolds(header->width, header->height)) throw RuntimeError::outOfMemory();
        if (!bmpComplete(data, *header)) throw RuntimeError::invalidPicture(path);
        format = "bmp";
        break;
    }
    case Kind::Gif:
        if (!gifFirstFrameComplete(data)) throw RuntimeError::invalidPicture(path);
        format = "gif";
        break;
    case Kind::Jpeg: {
        if (!jpegComplete(data)) throw RuntimeError::invalidPicture(path);
        // libjpeg-turbo straight into Qt's layout: as fast as a plain decode.
        QImage image;
        switch (decodeJpeg(data, image)) {
        case JpegResult::Ok: return image;
        case JpegResult::Corrupt: throw RuntimeError::invalidPicture(path);
        case JpegResult::TooLarge: throw RuntimeError::outOfMemory();
        case JpegResult::Unsupported: break; // Qt's reader converts the other colour spaces
        }
        format = "jpeg";
        break;
    }
    case Kind::Icon:
        format = "ico"; // Qt's icon reader takes cursors too
        break;
    default:
        throw RuntimeError::invalidPicture(path);
    }

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false); // as on Windows: EXIF orientation is not applied

    if (kind != Kind::Icon) return readImage(reader, path);

    // Icons and cursors: the largest image, the first of equally large ones.
    const int count = std::min(reader.imageCount(), 256);
    if (count <= 0) throw RuntimeError::invalidPicture(path);
    QImage best;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i)) throw RuntimeError::invalidPicture(path);
        QImage image = readImage(reader, path);
        if (best.isNull() ||
            static_cast<qint64>(image.width()) * image.height() > static_cast<qint64>(best.width()) * best.height())
            best = std::move(image);
    }
    return best;
}

} // namespace

LoadedPicture loadPictureFile(const std::string& pathUtf8) {
    liftAllocationLimit();
    try {
        if (auto large = readLargePlainBmp(pathUtf8)) {
            LoadedPicture picture;
            picture.image = std::move(*large);
            picture.widthTwips = picture.image.width() * kTwipsPerPixel;
            picture.heightTwips = picture.image.height() * kTwipsPerPixel;
            return picture;
        }
        QByteArray data = readWholeFile(pathUtf8);
        const Kind kind = kindOf(data);
        LoadedPicture picture;
        if (kind == Kind::Wmf) {
            WmfRendering rendering = renderWmf(data);
            if (rendering.status == WmfRendering::Status::OutOfMemory) throw RuntimeError::outOfMemory();
            if (rendering.status != WmfRendering::Status::Ok) throw RuntimeError::invalidPicture(pathUtf8);
            picture.image = std::move(rendering.image);
            picture.widthTwips = rendering.widthTwips;
            picture.heightTwips = rendering.heightTwips;
            picture.metafile = true;
            return picture;
        }
        if (kind == Kind::Unknown) throw RuntimeError::invalidPicture(pathUtf8);
        picture.image = decodeRaster(data, kind, pathUtf8);
        picture.widthTwips = picture.image.width() * kTwipsPerPixel;
        picture.heightTwips = picture.image.height() * kTwipsPerPixel;
        return picture;
    } catch (const std::bad_alloc&) {
        throw RuntimeError::outOfMemory();
    }
}

} // namespace forms::qt
