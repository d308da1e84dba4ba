#include "forms/win32/Win32Picture.h"

#include "forms/RuntimeError.h"
#include "forms/os/Os.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace forms::win32 {

namespace {

// Twips and HIMETRIC (hundredths of a millimetre) per inch.
constexpr double kTwipsPerInch = 1440.0;
constexpr double kHimetricPerInch = 2540.0;
// A picture that the OLE loader decodes whole is read into memory whole:
// larger files are refused before anything is read.
constexpr LONGLONG kLargestFile = 512LL * 1024 * 1024;
// What the rows of a bitmap read row by row may take, as read and as
// drawn; more shows nothing.
constexpr int64_t kLargestRows = 1024LL * 1024 * 1024;
// The header of a file is looked for in its first bytes.
constexpr size_t kHeaderBytes = 64 * 1024;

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
unsigned be16(std::span<const unsigned char> b, size_t at) { return unsigned(b[at]) << 8 | unsigned(b[at + 1]); }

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


// An open file, read at any offset.
class File {
public:
    File() = default;
    ~File() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The system's error when it cannot be opened, else 0.
    DWORD open(const std::wstring& path) {
        handle_ = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    }
    // The system's error when it cannot be found out, else 0.
    DWORD size(int64_t& out) const {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle_, &size)) return ::GetLastError();
        out = size.QuadPart;
        return 0;
    }
    // Reads up to `n` bytes at `offset`; how many it read, or -1 with the
    // system's error in `error`.
    int64_t readAt(int64_t offset, void* into, int64_t n, DWORD& error) const {
        LARGE_INTEGER at{};
        at.QuadPart = offset;
        if (!::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
            error = ::GetLastError();
            return -1;
        }
        int64_t done = 0;
        while (done < n) {
            DWORD got = 0;
            const DWORD want = DWORD(std::min<int64_t>(n - done, 1 << 24));
            if (!::ReadFile(handle_, static_cast<char*>(into) + done, want, &got, nullptr)) {
                error = ::GetLastError();
                return -1;
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// ---- what a header says ----

// How a bitmap, GIF or JPEG header reads: a picture decoded later, one that
// the file cannot hold, or a header this reader leaves to the OLE loader.
enum class Header { Later, Refused, Whole };

Header readBitmapHeader(std::span<const unsigned char> head, PictureFile& out) {
    if (head.size() < 18) return Header::Whole;
    const uint32_t infoSize = le32(head, 14);
    switch (infoSize) {
    case 40: case 52: case 56: case 64: case 108: case 124: break;
    default: return Header::Whole; // the old core header, or one unknown here
    }
    if (head.size() < 14 + infoSize) return Header::Whole;
    const int32_t width = int32_t(le32(head, 18));
    const int32_t height = int32_t(le32(head, 22));
    const unsigned planes = le16(head, 26);
    const unsigned bits = le16(head, 28);
    const uint32_t compression = le32(head, 30);
    const uint32_t coloursUsed = le32(head, 46);
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return Header::Whole;
    out.kind = PictureFile::Kind::Bitmap;
    out.width = width;
    out.height = height < 0 ? -height : height;
    out.topDown = height < 0;
    const bool rgb = compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool fields = compression == 3 && (bits == 16 || bits == 32);
    if (!rgb && !fields) {
        // Run-length coded rows are decoded whole by the OLE loader.
        const bool runs = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
        return runs && !out.topDown ? Header::Later : Header::Whole;
    }
    const size_t masks = fields && infoSize == 40 ? 12 : 0;
    const size_t tableSize = bits <= 8 ? (coloursUsed ? coloursUsed : 1u << bits) : coloursUsed;
    if (tableSize > 256) return Header::Whole;
    const size_t infoBytes = infoSize + masks + 4 * tableSize;
    if (head.size() < 14 + infoBytes) return Header::Whole;
    const uint32_t rowsAt = le32(head, 10);
    if (rowsAt < 14 + infoSize) return Header::Whole;
    out.stride = (int64_t(width) * bits + 31) / 32 * 4;
    out.bits = int(bits);
    out.rowsAt = rowsAt;
    // A file too short for the rows its header claims holds no picture.
    if (out.fileSize < int64_t(rowsAt) || (out.fileSize - int64_t(rowsAt)) / out.stride < out.height)
        return Header::Refused;
    out.info.assign(reinterpret_cast<const char*>(head.data()) + 14, infoBytes);
    out.rowsReadable = true;
    return Header::Later;
}

Header readGifHeader(std::span<const unsigned char> head, PictureFile& out) {
    if (head.size() < 14 || (std::memcmp(head.data(), "GIF87a", 6) != 0 && std::memcmp(head.data(), "GIF89a", 6) != 0))
        return Header::Whole;
    out.kind = PictureFile::Kind::Gif;
    out.width = int(le16(head, 6));
    out.height = int(le16(head, 8));
    return out.width > 0 && out.height > 0 ? Header::Later : Header::Whole;
}

// Walks the markers up to the frame header, which gives the size.
Header readJpegHeader(const File& file, PictureFile& out) {
    int64_t at = 2;
    for (int segments = 0; segments < 4096; ++segments) {
        unsigned char b[9];
        DWORD error = 0;
        if (file.readAt(at, b, 2, error) != 2 || b[0] != 0xFF) return Header::Whole;
        const unsigned marker = b[1];
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return Header::Whole;
        if (file.readAt(at + 2, b, 7, error) != 7) return Header::Whole;
        const unsigned length = be16(b, 0);
        if (length < 2) return Header::Whole;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8) return Header::Whole;
            out.kind = PictureFile::Kind::Jpeg;
            out.height = int(be16(b, 3));
            out.width = int(be16(b, 5));
            return out.width > 0 && out.height > 0 ? Header::Later : Header::Whole;
        }
        at += 2 + int64_t(length);
    }
    return Header::Whole;
}

// ---- the worker thread ----

// Runs decodes one after the other, off the message loop, so that one
// large picture at a time is in memory. The thread lives as long as the
// process; it has a COM apartment of its own for the OLE loader.
class Worker {
public:
    static Worker& get() {
        static Worker* worker = new Worker; // never destroyed: the thread may still run at the end
        return *worker;
    }
    void push(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        wake_.notify_one();
    }

private:
    void run() {
        ::OleInitialize(nullptr);
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool started_ = false;
};

IPicture* oleLoad(std::span<const unsigned char> bytes, HRESULT& hr) {
    StreamOnBytes stream(bytes);
    if (!stream.get()) {
        hr = E_OUTOFMEMORY;
        return nullptr;
    }
    IPicture* picture = nullptr;
    hr = ::OleLoadPicture(stream.get(), LONG(bytes.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
    if (FAILED(hr) && picture) {
        picture->Release();
        picture = nullptr;
    }
    return picture;
}

// Renders `picture` (of `widthHimetric` x `heightHimetric`) into `box`,
// smoothing when the box is not `ownWidth` x `ownHeight` pixels.
void render(IPicture* picture, long widthHimetric, long heightHimetric, int ownWidth, int ownHeight, HDC dc,
            const RECT& box) {
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return;
    const bool scaled = w != ownWidth || h != ownHeight;
    const int oldMode = scaled ? ::SetStretchBltMode(dc, HALFTONE) : 0;
    POINT oldOrigin{};
    if (scaled) ::SetBrushOrgEx(dc, 0, 0, &oldOrigin);
    // The source rectangle runs bottom-up in HIMETRIC.
    picture->Render(dc, box.left, box.top, w, h, 0, heightHimetric, widthHimetric, -heightHimetric, nullptr);
    if (scaled) {
        ::SetStretchBltMode(dc, oldMode);
        ::SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    }
}

} // namespace

// ---- decoded pixels ----

struct DecodedPart {
    DecodedPart(IPicture* p, const RECT& r, bool w) : picture(p), part(r), whole(w) {
        OLE_XSIZE_HIMETRIC x = 0;
        OLE_YSIZE_HIMETRIC y = 0;
        picture->get_Width(&x);
        picture->get_Height(&y);
        widthHimetric = x;
        heightHimetric = y;
    }
    ~DecodedPart() { picture->Release(); }
    DecodedPart(const DecodedPart&) = delete;
    DecodedPart& operator=(const DecodedPart&) = delete;

    IPicture* picture;
    RECT part; // in the picture's pixels, top-down
    bool whole;
    long widthHimetric = 0, heightHimetric = 0;
};

namespace {

bool covers(const RECT& outer, bool outerWhole, const RECT& inner, bool innerWhole) {
    if (outerWhole) return true;
    return !innerWhole && outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// The whole picture, through the OLE loader.
std::shared_ptr<DecodedPart> decodeWhole(const PictureFile& f) {
    File file;
    int64_t size = 0;
    if (file.open(f.path) || file.size(size) || size > kLargestFile) return nullptr;
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    DWORD error = 0;
    const int64_t got = file.readAt(0, bytes.data(), size, error);
    if (got <= 0) return nullptr;
    bytes.resize(size_t(got));
    HRESULT hr = S_OK;
    IPicture* picture = oleLoad(bytes, hr);
    if (!picture) return nullptr;
    return std::make_shared<DecodedPart>(picture, RECT{0, 0, f.width, f.height}, true);
}

// A rectangle of a bitmap read row by row, made into a picture as the OLE
// loader makes one of a whole bitmap file: a bitmap compatible with the
// screen, built from the file's own header and pixels. Rows are read a
// few at a time and only the columns of the rectangle are kept.
std::shared_ptr<DecodedPart> decodePart(const PictureFile& f, const RECT& part, const std::atomic<bool>& dropped) {
    const int columns = part.right - part.left;
    const int rows = part.bottom - part.top;
    const int64_t stride = (int64_t(columns) * f.bits + 31) / 32 * 4;
    const int64_t from = int64_t(part.left) * f.bits / 8; // whole bytes: the columns of 8 or more bits
    const int64_t length = (int64_t(columns) * f.bits + 7) / 8;
    const int chunk = int(std::clamp<int64_t>((8 << 20) / f.stride, 1, rows));
    if (stride * rows + int64_t(columns) * rows * 4 + f.stride * chunk > kLargestRows) return nullptr;
    File file;
    if (file.open(f.path)) return nullptr;
    std::vector<unsigned char> bits, read;
    try {
        bits.resize(size_t(stride * rows));
        read.resize(size_t(f.stride * chunk));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The rows in the file's own order, bottom-up or top-down.
    const int64_t first = f.topDown ? part.top : f.height - part.bottom;
    for (int done = 0; done < rows; done += chunk) {
        if (dropped) return nullptr;
        const int n = std::min(chunk, rows - done);
        DWORD error = 0;
        if (file.readAt(f.rowsAt + (first + done) * f.stride, read.data(), f.stride * n, error) != f.stride * n)
            return nullptr;
        for (int r = 0; r < n; ++r)
            std::memcpy(bits.data() + (done + r) * stride, read.data() + r * f.stride + from, size_t(length));
    }
    std::string info = f.info;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biWidth = columns;
    header->biHeight = f.topDown ? -rows : rows;
    header->biSizeImage = 0;
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateDIBitmap(screen, header, CBM_INIT, bits.data(), reinterpret_cast<BITMAPINFO*>(header),
                                      DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (!bitmap) return nullptr;
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    IPicture* picture = nullptr;
    if (FAILED(::OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture))) || !picture) {
        ::DeleteObject(bitmap);
        return nullptr;
    }
    return std::make_shared<DecodedPart>(picture, part, false);
}

} // namespace

// ---- pictures ----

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

Win32Picture::Win32Picture(std::shared_ptr<const PictureFile> file) : file_(std::move(file)) {
    // What the OLE loader gives a bitmap, a GIF or a JPEG: its pixels, and
    // their size at the screen's resolution.
    type_ = PICTYPE_BITMAP;
    widthPixels_ = file_->width;
    heightPixels_ = file_->height;
    widthHimetric_ = std::lround(widthPixels_ * kHimetricPerInch / screenDpi(LOGPIXELSX));
    heightHimetric_ = std::lround(heightPixels_ * kHimetricPerInch / screenDpi(LOGPIXELSY));
}

Win32Picture::~Win32Picture() {
    if (picture_) picture_->Release();
}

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

bool Win32Picture::mayBeTransparent() const {
    if (!picture_) return file_->kind == PictureFile::Kind::Gif;
    DWORD attributes = 0;
    picture_->get_Attributes(&attributes);
    return (attributes & PICTURE_TRANSPARENT) || type_ != PICTYPE_BITMAP;
}

void Win32Picture::draw(HDC dc, const RECT& box) const {
    if (picture_) render(picture_, widthHimetric_, heightHimetric_, widthPixels_, heightPixels_, dc, box);
}

// ---- what a window shows of a picture ----

struct PictureView::Job {
    std::shared_ptr<const PictureFile> file;
    RECT part{};
    bool whole = true;
    HWND notify = nullptr;
    UINT message = 0;
    std::atomic<bool> dropped{false};
    std::atomic<bool> done{false};
    std::shared_ptr<DecodedPart> result; // written before `done`
};

PictureView::~PictureView() {
    if (running_) running_->dropped = true;
}

void PictureView::set(std::shared_ptr<const NativePicture> picture) {
    if (running_) running_->dropped = true;
    running_.reset();
    shown_.reset();
    failed_ = false;
    holder_ = std::move(picture);
    picture_ = dynamic_cast<const Win32Picture*>(holder_.get());
}

bool PictureView::mayBeTransparent() const {
    if (!picture_) return true;
    if (shown_) {
        DWORD attributes = 0;
        shown_->picture->get_Attributes(&attributes);
        return attributes & PICTURE_TRANSPARENT;
    }
    return picture_->mayBeTransparent();
}

void PictureView::start(const RECT& part, bool whole) {
    if (running_) running_->dropped = true;
    auto job = std::make_shared<Job>();
    job->file = picture_->file();
    job->part = part;
    job->whole = whole;
    job->notify = notify_;
    job->message = message_;
    running_ = job;
    Worker::get().push([job] {
        if (job->dropped) return;
        job->result = job->whole ? decodeWhole(*job->file) : decodePart(*job->file, job->part, job->dropped);
        job->done = true;
        if (!job->dropped) ::PostMessageW(job->notify, job->message, 0, 0);
    });
}

void PictureView::draw(HDC dc, const RECT& box, const RECT& seen) {
    if (!picture_) return;
    if (picture_->picture()) {
        picture_->draw(dc, box);
        return;
    }
    if (failed_) return;
    const PictureFile& file = *picture_->file();
    const int width = picture_->widthPixels();
    const int height = picture_->heightPixels();
    const bool stretched = box.right - box.left != width || box.bottom - box.top != height;
    const bool whole = stretched || !file.rowsReadable;
    RECT part{0, 0, width, height};
    if (!whole) {
        // Only the part on the screen; columns of fewer than 8 bits are
        // read whole.
        part.top = std::clamp(int(seen.top - box.top), 0, height);
        part.bottom = std::clamp(int(seen.bottom - box.top), 0, height);
        part.left = std::clamp(int(seen.left - box.left), 0, width);
        part.right = std::clamp(int(seen.right - box.left), 0, width);
        if (part.bottom <= part.top || part.right <= part.left) return;
        if (file.bits < 8) {
            part.left = 0;
            part.right = width;
        }
    }
    if (shown_ && covers(shown_->part, shown_->whole, part, whole)) {
        if (shown_->whole) {
            render(shown_->picture, shown_->widthHimetric, shown_->heightHimetric, width, height, dc, box);
        } else {
            const RECT& p = shown_->part;
            const RECT at{box.left + p.left, box.top + p.top, box.left + p.right, box.top + p.bottom};
            render(shown_->picture, shown_->widthHimetric, shown_->heightHimetric, p.right - p.left,
                   p.bottom - p.top, dc, at);
        }
        return;
    }
    if (running_ && covers(running_->part, running_->whole, part, whole)) return; // on its way
    start(part, whole);
}

bool PictureView::finished() {
    if (!running_ || !running_->done) return false;
    const auto job = std::move(running_);
    running_.reset();
    shown_ = job->result;
    failed_ = !shown_;
    return true;
}

// ---- loading ----

DecodedPicture decodePicture(std::span<const unsigned char> bytes, const std::string& name) {
    if (bytes.empty()) throw RuntimeError::invalidPicture(name);
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    cursorToIcon(copy);
    HRESULT hr = S_OK;
    IPicture* picture = oleLoad(copy, hr);
    if (hr == E_OUTOFMEMORY) throw RuntimeError::outOfMemory();
    if (!picture) throw RuntimeError::invalidPicture(name);
    auto native = std::make_shared<Win32Picture>(picture);
    if (native->widthHimetric() <= 0 || native->heightHimetric() <= 0) throw RuntimeError::invalidPicture(name);
    return {native, native->widthTwips(), native->heightTwips()};
}

DecodedPicture loadPictureFile(const std::string& path) {
    if (os::isFolder(path)) throw RuntimeError::pathFileAccess(path, "it is a folder");
    auto info = std::make_shared<PictureFile>();
    info->path = widen(path);
    File file;
    if (const DWORD error = file.open(info->path)) {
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
    if (const DWORD error = file.size(info->fileSize)) throw RuntimeError::pathFileAccess(path, errorText(error));

    std::vector<unsigned char> head(size_t(std::min<int64_t>(info->fileSize, kHeaderBytes)));
    DWORD error = 0;
    const int64_t got = file.readAt(0, head.data(), int64_t(head.size()), error);
    if (got < 0) throw RuntimeError::pathFileAccess(path, errorText(error));
    head.resize(size_t(got));
    Header header = Header::Whole;
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') header = readBitmapHeader(head, *info);
    else if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) header = readJpegHeader(file, *info);
    else if (head.size() >= 6 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F') header = readGifHeader(head, *info);
    if (header == Header::Refused) throw RuntimeError::invalidPicture(path);
    if (header == Header::Later) {
        if (!info->rowsReadable && info->fileSize > kLargestFile) throw RuntimeError::outOfMemory();
        auto native = std::make_shared<Win32Picture>(std::shared_ptr<const PictureFile>(info));
        return {native, native->widthTwips(), native->heightTwips()};
    }

    // Any other kind goes to the OLE loader whole, now.
    if (info->fileSize > kLargestFile) throw RuntimeError::outOfMemory();
    std::vector<unsigned char> bytes(size_t(info->fileSize));
    const int64_t read = file.readAt(0, bytes.data(), int64_t(bytes.size()), error);
    if (read < 0) throw RuntimeError::pathFileAccess(path, errorText(error));
    bytes.resize(size_t(read));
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
