// A picture as the Qt backend keeps it: the decoded image, drawn by the
// window (its background picture) and by image controls.
#pragma once

#include "forms/Backend.h"

#include <QImage>

namespace forms::qt {

class QtPicture : public NativePicture {
public:
    explicit QtPicture(QImage image) : image_(std::move(image)) {}
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

// The image of a picture made by this backend; a null image for none.
inline QImage imageOf(const NativePicture* picture) {
    const auto* own = dynamic_cast<const QtPicture*>(picture);
    return own ? own->image() : QImage();
}

} // namespace forms::qt
