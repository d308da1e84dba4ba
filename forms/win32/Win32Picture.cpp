/*
 * Turns picture bytes into an OLE picture that can be drawn and measured, and picks single icons
 * out of icon files. A file is read whole by loadPictureFile and handed to decodePicture, which
 * rewrites cursors as icons, wraps the bytes in a stream and lets OleLoadPicture decode them. The
 * result lives in a Win32Picture, which holds the COM reference and converts between HIMETRIC,
 * pixels and twips. Failures leave the two loading functions as RuntimeError, whereas
 * iconFromIcoFile answers with null.
 */
#include "forms/win32/Win32Picture.h"

#include "forms/RuntimeError.h"
#include "forms/os/Os.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace forms::win32 {

namespace {

// Twips and HIMETRIC (hundredths of a millimetre) per inch.
constexpr double kTwipsPerInch = 1440.0;
constexpr double kHimetricPerInch = 2540.0;
// Larger picture files are refused before anything is read.
constexpr LONGLONG kLargestFile = 512LL * 1024 * 1024;

int screenDpi(int index) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, index) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

unsigned le16(std::span<const unsigned char> b, size_t at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; }
uint32_t le32(std::span<const unsigned char> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A cursor file is an icon file whose directory holds the hot spot where an
// icon's holds planes and colour depth. The OLE loader reads icons; the
// same images with an icon's directory load as one.
void cursorToIcon(std::vector<unsigned char>& b) {
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 2) return;
    b[2] = 1;
    const size_t count = le16(b, 4);
    for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= b.size(); ++i) {
        unsigned char* e = b.data() + 6 + 16 * i;
        const uint32_t offset = le32(b, 6 + 16 * i + 12);
        unsigned bits = 0;
        // The hot spot overwrote the colour depth in the directory, so it is taken from the
        // image's own 40-byte bitmap header, where it stands at byte 14. An image that starts
        // otherwise, such as a PNG, is entered with depth 0.
        if (offset + 16 <= b.size() && le32(b, offset) == 40) bits = le16(b, offset + 14);
        e[4] = 1;
        e[5] = 0;
        e[6] = static_cast<unsigned char>(bits & 0xFF);
        e[7] = static_cast<unsigned char>(bits >> 8);
    }
}

// Holds a COM stream over a private copy of the bytes. The TRUE passed to CreateStreamOnHGlobal
// makes the stream free the memory at its last release; only when that call fails is it freed
// here. After any failure to allocate or create, get() is null.
class StreamOnBytes {
public:
    explicit StreamOnBytes(std::span<const unsigned char> bytes) {
        memory_ = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (!memory_) return;
        if (void* p = ::GlobalLock(memory_)) {
            std::memcpy(p, bytes.data(), bytes.size());
            ::GlobalUnlock(memory_);
        }
        if (FAILED(::CreateStreamOnHGlobal(memory_, TRUE, &stream_))) {
            ::GlobalFree(memory_);
            stream_ = nullptr;
        }
        memory_ = nullptr; // the stream owns it now
    }
    ~StreamOnBytes() {
        if (stream_) stream_->Release();
    }
    StreamOnBytes(const StreamOnBytes&) = delete;
    StreamOnBytes& operator=(const StreamOnBytes&) = delete;
    IStream* get() const { return stream_; }

private:
    HGLOBAL memory_ = nullptr;
    IStream* stream_ = nullptr;
};

} // namespace

Win32Picture::Win32Picture(IPicture* picture) : picture_(picture) {
    picture_->get_Type(&type_);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture_->get_Width(&w);
    picture_->get_Height(&h);
    widthHimetric_ = w;
    heightHimetric_ = h;
    // The loader made the HIMETRIC size of a bitmap or icon from its pixels
    // at the screen's resolution; this takes it back to whole pixels.
    widthPixels_ = int(std::lround(double(w) * screenDpi(LOGPIXELSX) / kHimetricPerInch));
    heightPixels_ = int(std::lround(double(h) * screenDpi(LOGPIXELSY) / kHimetricPerInch));
}

Win32Picture::~Win32Picture() { picture_->Release(); }

double Win32Picture::widthTwips() const {
    // Going through whole pixels avoids the HIMETRIC rounding: 32 pixels at 96 dpi give exactly
    // 480 twips, where 847 HIMETRIC would give 480.19. Other types, such as metafiles, have no
    // pixel size and convert directly.
    if (type_ == PICTYPE_BITMAP || type_ == PICTYPE_ICON) return widthPixels_ * kTwipsPerInch / screenDpi(LOGPIXELSX);
    return widthHimetric_ * kTwipsPerInch / kHimetricPerInch;
}

double Win32Picture::heightTwips() const {
    if (type_ == PICTYPE_BITMAP || type_ == PICTYPE_ICON) return heightPixels_ * kTwipsPerInch / screenDpi(LOGPIXELSY);
    return heightHimetric_ * kTwipsPerInch / kHimetricPerInch;
}

void Win32Picture::draw(HDC dc, const RECT& box) const {
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return;
    // HALFTONE averages pixels when scaling and needs the brush origin set after it. Both belong
    // to the caller's device context, so they are put back after drawing.
    const bool scaled = w != widthPixels_ || h != heightPixels_;
    const int oldMode = scaled ? ::SetStretchBltMode(dc, HALFTONE) : 0;
    POINT oldOrigin{};
    if (scaled) ::SetBrushOrgEx(dc, 0, 0, &oldOrigin);
    // The source rectangle runs bottom-up in HIMETRIC.
    picture_->Render(dc, box.left, box.top, w, h, 0, heightHimetric_, widthHimetric_, -heightHimetric_, nullptr);
    if (scaled) {
        ::SetStretchBltMode(dc, oldMode);
        ::SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    }
}

DecodedPicture decodePicture(std::span<const unsigned char> bytes, const std::string& name) {
    if (bytes.empty()) throw RuntimeError::invalidPicture(name);
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    cursorToIcon(copy);
    StreamOnBytes stream(copy);
    if (!stream.get()) throw RuntimeError::outOfMemory();
    IPicture* picture = nullptr;
    const HRESULT hr = ::OleLoadPicture(stream.get(), LONG(copy.size()), FALSE, IID_IPicture,
                                        reinterpret_cast<void**>(&picture));
    if (hr == E_OUTOFMEMORY) throw RuntimeError::outOfMemory();
    if (FAILED(hr) || !picture) throw RuntimeError::invalidPicture(name);
    auto native = std::make_shared<Win32Picture>(picture);
    // The picture is already wrapped here, so throwing releases it.
    if (native->widthHimetric() <= 0 || native->heightHimetric() <= 0) throw RuntimeError::invalidPicture(name);
    return {native, native->widthTwips(), native->heightTwips()};
}

DecodedPicture loadPictureFile(const std::string& path) {
    // Tested first because CreateFileW reports a folder as access denied, which would come out
    // below as a permission error.
    if (os::isFolder(path)) throw RuntimeError::pathFileAccess(path, "it is a folder");
    HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE: throw RuntimeError::fileNotFound(path);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: throw RuntimeError::permissionDenied(path + " (" + errorText(error) + ")");
        default: throw RuntimeError::pathFileAccess(path, errorText(error));
        }
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        // Fetched before CloseHandle, which may change the last error.
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        throw RuntimeError::pathFileAccess(path, errorText(error));
    }
    if (size.QuadPart > kLargestFile) {
        ::CloseHandle(file);
        throw RuntimeError::outOfMemory();
    }
    std::vector<unsigned char> bytes(size_t(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // Reads at most 16 MiB at a time; a 40 MiB file takes reads of 16, 16 and 8.
        const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 24));
        if (!::ReadFile(file, bytes.data() + done, want, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            throw RuntimeError::pathFileAccess(path, errorText(error));
        }
        // The file became shorter after its size was taken. What was read is still decoded, and
        // nothing at all ends as an invalid picture.
        if (got == 0) break;
        done += got;
    }
    ::CloseHandle(file);
    bytes.resize(done);
    return decodePicture(bytes, path);
}

// Accepts icon files only, not cursors (type 2). The caller owns the returned icon and must
// destroy it.
HICON iconFromIcoFile(std::span<const unsigned char> b, int size) {
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return nullptr;
    const size_t count = le16(b, 4);
    int best = -1;
    long bestScore = 0;
    for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= b.size(); ++i) {
        const size_t at = 6 + 16 * i;
        const int w = b[at] ? b[at] : 256;
        const int bits = int(le16(b, at + 6));
        const uint32_t bytes = le32(b, at + 8);
        const uint32_t offset = le32(b, at + 12);
        // The sum is made in 64 bits, since a large offset plus length could wrap around in 32.
        if (uint64_t(offset) + bytes > b.size() || bytes == 0) continue;
        // The exact size first, then a larger one (scaled down), then the
        // largest smaller one; among equals the deepest colours.
        long score = w == size ? 3'000'000 : w > size ? 2'000'000 - w : 1'000'000 + w;
        // For size 32, widths 32, 48 and 16 score 3,000,000, 1,999,952 and 1,000,016. The factor
        // 64 leaves room for depths up to 32 bits, so depth decides only between equal widths; on
        // a full tie the earlier entry stays.
        score = score * 64 + bits;
        if (best < 0 || score > bestScore) {
            best = int(i);
            bestScore = score;
        }
    }
    if (best < 0) return nullptr;
    const size_t at = 6 + 16 * size_t(best);
    const uint32_t bytes = le32(b, at + 8);
    const uint32_t offset = le32(b, at + 12);
    return ::CreateIconFromResourceEx(const_cast<PBYTE>(b.data() + offset), bytes, TRUE, 0x00030000, size, size,
                                      LR_DEFAULTCOLOR);
}

} // namespace forms::win32
