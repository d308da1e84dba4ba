/*
 * Decodes a JPEG held in memory into a picture from newPicture, with libjpeg writing the final
 * pixels straight into its rows. A fatal library error calls onError, which jumps back into
 * decodeJpeg and comes out as Corrupt; the Decompressor's destructor then releases the library's
 * memory. Without the extended colour spaces of libjpeg-turbo, the answer is Unsupported whatever
 * the data.
 */
#include "forms/qt/JpegDecoder.h"

#include "forms/qt/ImageMemory.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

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

// Everything that needs cleaning up lives outside the part that may jump.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

} // namespace

JpegResult decodeJpeg(const QByteArray& data, QImage& image) {
#ifndef JCS_EXTENSIONS
    (void)data;
    (void)image;
    return JpegResult::Unsupported;
#else
    Decompressor d;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = onError;
    d.errors.base.emit_message = onMessage;
    JSAMPROW rows[16];
    // Set before the first call that can fail. An error after image is assigned leaves it partly
    // decoded, so its contents count only on Ok.
    if (setjmp(d.errors.jump)) return JpegResult::Corrupt;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return JpegResult::Corrupt;
    if (d.info.jpeg_color_space != JCS_YCbCr && d.info.jpeg_color_space != JCS_GRAYSCALE &&
        d.info.jpeg_color_space != JCS_RGB)
        return JpegResult::Unsupported;
    // Qt's 32-bit layout is 0xffRRGGBB: blue, green, red, filler in memory.
    d.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d.info);
    const auto width = static_cast<int>(d.info.output_width);
    const auto height = static_cast<int>(d.info.output_height);
    image = newPicture(width, height);
    if (image.isNull()) return JpegResult::TooLarge;
    while (d.info.output_scanline < d.info.output_height) {
        // The library may deliver fewer rows than asked, so the position is read afresh each time.
        // With 100 rows, a batch starting at 96 is cut to 4.
        const int first = static_cast<int>(d.info.output_scanline);
        const int count = std::min(16, height - first);
        for (int i = 0; i < count; ++i) rows[i] = image.scanLine(first + i);
        jpeg_read_scanlines(&d.info, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_decompress(&d.info);
    return JpegResult::Ok;
#endif
}

} // namespace forms::qt
