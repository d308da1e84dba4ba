/*
 * Turns a file or a built-in resource into a Picture, leaving the decoding to the backend.
 */
#include "forms/Picture.h"

#include "forms/Resources.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"

namespace forms {

Picture LoadPicture(const std::string& path) {
    if (path.empty()) return Picture();
    return Picture(Runtime::get().backend().decodePictureFile(path));
}

Picture LoadResPicture(const std::string& name) {
    const auto bytes = resourceBytes(name);
    // Empty data counts as not found, so an empty resource raises the same error as a missing one.
    if (bytes.empty()) throw RuntimeError(326, "Resource with identifier '" + name + "' not found");
    return Picture(Runtime::get().backend().decodePictureData(bytes, name));
}

} // namespace forms
