// A picture as controls hold it: empty, or a decoded image with its size.
#pragma once

#include "forms/Backend.h"

#include <memory>
#include <string>

namespace forms {

class Picture {
public:
    Picture() = default; // the empty picture
    explicit Picture(DecodedPicture decoded) : decoded_(std::move(decoded)) {}

    bool empty() const { return !decoded_.native; }
    // Size in twips; 0 for the empty picture.
    float widthTwips() const { return static_cast<float>(decoded_.widthTwips); }
    float heightTwips() const { return static_cast<float>(decoded_.heightTwips); }
    const std::shared_ptr<const NativePicture>& native() const { return decoded_.native; }

private:
    DecodedPicture decoded_;
};

// The picture in the file at `path`; an empty path gives the empty picture.
// RuntimeError when the file holds no readable picture.
Picture LoadPicture(const std::string& path);

// A picture built into the program (resources/), by file name.
Picture LoadResPicture(const std::string& name);

} // namespace forms
