// A picture as the Qt backend keeps it: an image decoded at once (the
// program's own pictures), or a picture file whose pixels are decoded when
// and as far as they are drawn.
#pragma once

#include "forms/Backend.h"
#include "forms/qt/QtPictureLoader.h"

#include <QImage>

#include <memory>

namespace forms::qt {

class QtPicture : public NativePicture {
public:
    explicit QtPicture(QImage image) : image_(std::move(image)) {}
    explicit QtPicture(std::shared_ptr<const PictureSource> source) : source_(std::move(source)) {}
    // The file the pixels come from; null for a decoded image.
    const std::shared_ptr<const PictureSource>& source() const { return source_; }
    // The whole picture (decoded now for a file).
    QImage image() const { return source_ ? source_->decode(source_->rect()) : image_; }

private:
    QImage image_;
    std::shared_ptr<const PictureSource> source_;
};

// The whole image of a picture made by this backend; a null image for none.
inline QImage imageOf(const NativePicture* picture) {
    const auto* own = dynamic_cast<const QtPicture*>(picture);
    return own ? own->image() : QImage();
}

} // namespace forms::qt
