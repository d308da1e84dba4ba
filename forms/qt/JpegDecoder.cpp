#include "forms/qt/JpegDecoder.h"

#include "forms/qt/ImageMemory.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace forms::qt {

namespace {

struct ErrorManager {
    // Must stay the first member: onError casts the library's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr, int) {} // warnings about damaged data are not ours to print

// The file, read with pread so that several decodes may share it.
struct FileSource {
    jpeg_source_mgr base{};
    int fd = -1;
    off_t offset = 0;
    unsigned char buffer[64 * 1024];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* src = reinterpret_cast<FileSource*>(info->src);
    ssize_t n;
    do {
        n = ::pread(src->fd, src->buffer, sizeof src->buffer, src->offset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The file ends early: an end-of-image marker ends the decode as
        // libjpeg's own sources do.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        src->offset += n;
    }
    src->base.next_input_byte = src->buffer;
    src->base.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<FileSource*>(info->src);
    if (static_cast<std::size_t>(count) <= src->base.bytes_in_buffer) {
        src->base.next_input_byte += count;
        src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
        return;
    }
    src->offset += count - static_cast<long>(src->base.bytes_in_buffer);
    src->base.bytes_in_buffer = 0;
}

void termSource(j_decompress_ptr) {}

// Everything that needs cleaning up lives outside the part that may jump.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    FileSource source;
    bool created = false;

    explicit Decompressor(int fd) {
        source.fd = fd;
        source.base.init_source = initSource;
        source.base.fill_input_buffer = fillInput;
        source.base.skip_input_data = skipInput;
        source.base.resync_to_restart = jpeg_resync_to_restart;
        source.base.term_source = termSource;
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onError;
        errors.base.emit_message = onMessage;
    }
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Called right after setjmp.
    void create() {
        jpeg_create_decompress(&info);
        created = true;
        info.src = &source.base;
    }
    bool convertible() const {
        return info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE ||
               info.jpeg_color_space == JCS_RGB;
    }
};

bool cancelledNow(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

} // namespace

JpegResult readJpegHeader(int fd, JpegHeader& header) {
    auto d = std::make_unique<Decompressor>(fd);
    if (setjmp(d->errors.jump)) return JpegResult::Corrupt;
    d->create();
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK) return JpegResult::Corrupt;
    header.width = static_cast<int>(d->info.image_width);
    header.height = static_cast<int>(d->info.image_height);
    if (header.width <= 0 || header.height <= 0) return JpegResult::Corrupt;
    return d->convertible() ? JpegResult::Ok : JpegResult::Unsupported;
}

JpegResult decodeJpeg(int fd, QRect part, int reduction, const std::atomic<bool>* cancelled, QImage& image) {
    auto d = std::make_unique<Decompressor>(fd);
    std::vector<unsigned char> rows;
    if (setjmp(d->errors.jump)) {
        image = QImage();
        return JpegResult::Corrupt;
    }
    d->create();
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK) return JpegResult::Corrupt;
    if (!d->convertible()) return JpegResult::Unsupported;
    // Qt's 32-bit layout is 0xffRRGGBB: blue, green, red, filler in memory.
    d->info.out_color_space = JCS_EXT_BGRX;
    d->info.scale_num = 1;
    d->info.scale_denom = static_cast<unsigned>(std::clamp(reduction, 1, 8));
    if (reduction > 1) {
        // A reduced picture is only ever stretched further: the quickest
        // transform and plain upsampling cannot be told apart there.
        d->info.dct_method = JDCT_IFAST;
        d->info.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&d->info);
    part &= QRect(0, 0, static_cast<int>(d->info.output_width), static_cast<int>(d->info.output_height));
    if (part.isEmpty()) {
        jpeg_abort_decompress(&d->info);
        image = QImage();
        return JpegResult::Corrupt;
    }
    image = newPicture(part.width(), part.height());
    if (image.isNull()) return JpegResult::TooLarge;

    // Only the columns wanted are transformed. The crop starts at an iMCU
    // column and takes a margin on each side: smoothing the colours treats
    // its edges as the picture's, which must not reach the part.
    const int margin = 32;
    const int left = std::max(0, part.x() - margin);
    const int right = std::min(static_cast<int>(d->info.output_width), part.x() + part.width() + margin);
    JDIMENSION cropLeft = static_cast<JDIMENSION>(left);
    JDIMENSION cropWidth = static_cast<JDIMENSION>(right - left);
    if (cropWidth < d->info.output_width) jpeg_crop_scanline(&d->info, &cropLeft, &cropWidth);
    const int shift = part.x() - static_cast<int>(cropLeft);
    const bool direct = shift == 0 && cropWidth == static_cast<JDIMENSION>(part.width());
    constexpr int kBatch = 16;
    if (!direct) rows.resize(std::size_t(cropWidth) * 4 * kBatch);

    // Rows above the part are entropy-decoded only.
    JDIMENSION skip = static_cast<JDIMENSION>(part.y());
    while (skip > 0) {
        if (cancelledNow(cancelled)) {
            jpeg_abort_decompress(&d->info);
            return JpegResult::Cancelled;
        }
        const JDIMENSION step = std::min<JDIMENSION>(skip, 256);
        const JDIMENSION skipped = jpeg_skip_scanlines(&d->info, step);
        if (skipped == 0) break;
        skip -= skipped;
    }
    JSAMPROW pointers[kBatch];
    int y = 0;
    while (y < part.height()) {
        if (cancelledNow(cancelled)) {
            jpeg_abort_decompress(&d->info);
            return JpegResult::Cancelled;
        }
        const int count = std::min(kBatch, part.height() - y);
        for (int i = 0; i < count; ++i)
            pointers[i] = direct ? image.scanLine(y + i) : rows.data() + std::size_t(i) * cropWidth * 4;
        const auto got = static_cast<int>(jpeg_read_scanlines(&d->info, pointers, static_cast<JDIMENSION>(count)));
        if (got <= 0) break;
        if (!direct)
            for (int i = 0; i < got; ++i)
                std::memcpy(image.scanLine(y + i), pointers[i] + std::size_t(shift) * 4, std::size_t(part.width()) * 4);
        y += got;
    }
    // The rows below the part are never read.
    jpeg_abort_decompress(&d->info);
    return JpegResult::Ok;
}

} // namespace forms::qt
