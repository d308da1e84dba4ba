// The Linux picture loader over any file: a picture or a run-time error,
// never a crash or a hang. What opens is decoded as the backend draws it:
// a part as a slide shows it, and the whole reduced as the preview does.
#include "forms/RuntimeError.h"
#include "forms/qt/QtPictureLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/pictale-fuzz-picture-" + std::to_string(getpid());
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        const auto picture = forms::qt::openPictureFile(file);
        if (picture->width() <= 0 || picture->height() <= 0 || picture->widthTwips() <= 0 ||
            picture->heightTwips() <= 0)
            std::abort();
        // A slide's part: from the middle, at most 64 x 64.
        const QRect part(picture->width() / 2, picture->height() / 2, 64, 64);
        const QImage slide = picture->decode(part);
        if (!slide.isNull() && slide.size() != (part & picture->rect()).size()) std::abort();
        // The preview's reduced whole, for pictures small enough to keep the rate up.
        if (std::int64_t(picture->width()) * picture->height() <= (1 << 22)) {
            const QImage preview = picture->decode(picture->rect(), 8);
            if (!preview.isNull() && preview.width() != (picture->width() + 7) / 8) std::abort();
        }
    } catch (const forms::RuntimeError&) {
    }
    return 0;
}
