// The Linux picture loader over any file: a picture or a run-time error,
// never a crash or a hang.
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
        const auto picture = forms::qt::loadPictureFile(file);
        if (picture.image.isNull() || picture.widthTwips <= 0 || picture.heightTwips <= 0) std::abort();
    } catch (const forms::RuntimeError&) {
    }
    return 0;
}
