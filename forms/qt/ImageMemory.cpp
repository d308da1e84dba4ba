/*
 * Allocates pictures under 16 MiB the ordinary way, and larger ones in blocks aligned to 2 MiB
 * that the returned QImage frees.
 */
#include "forms/qt/ImageMemory.h"

#include <cstdlib>
#include <sys/mman.h>

namespace forms::qt {

QImage newPicture(int width, int height) {
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t stride = std::size_t(width) * 4;
    const std::size_t bytes = stride * std::size_t(height);
    if (bytes < 8 * kHuge) return QImage(width, height, QImage::Format_RGB32);
    void* memory = nullptr;
    // The size is rounded up to whole huge pages: 3840 x 2160 needs 33,177,600 bytes and gets 16
    // pages, 33,554,432.
    if (posix_memalign(&memory, kHuge, (bytes + kHuge - 1) / kHuge * kHuge) != 0) return {};
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return QImage(static_cast<uchar*>(memory), width, height, qsizetype(stride), QImage::Format_RGB32,
                  [](void* p) { std::free(p); }, memory);
}

} // namespace forms::qt
