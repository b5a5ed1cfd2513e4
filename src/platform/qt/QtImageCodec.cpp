#include "platform/qt/QtImageCodec.h"

#include <QBrush>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstring>
#include <mutex>

namespace lumenveil {
namespace {

constexpr int kMaximumSide = kLargestPictureSide;

// Qt refuses to allocate more than 128 MB for one picture, which an ordinary 8000 × 8000 photo
// exceeds; the side limit already bounds what a file can ask for, and formats that cannot
// decode scaled (PNG) need the whole picture once before it is scaled down.
void allowPicturesUpToTheLargestSide() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto bytes = std::int64_t{kMaximumSide} * kMaximumSide * 4;
        QImageReader::setAllocationLimit(static_cast<int>(bytes >> 20));
    });
}

std::shared_ptr<const Image> fromQImage(const QImage& source) {
    const QImage converted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto image = std::make_shared<Image>();
    image->width = converted.width();
    image->height = converted.height();
    image->pixels.resize(static_cast<std::size_t>(image->width) *
                         static_cast<std::size_t>(image->height));
    for (int y = 0; y < image->height; ++y) {
        std::memcpy(image->pixels.data() + static_cast<std::size_t>(y) * image->width,
                    converted.constScanLine(y), static_cast<std::size_t>(image->width) * 4);
    }
    return image;
}

} // namespace

std::shared_ptr<const Image> QtImageCodec::decode(const Bytes& bytes) {
    return decodeToCover(bytes, 0, 0).image;
}

DecodedPicture QtImageCodec::decodeToCover(const Bytes& bytes, int coverWidth, int coverHeight) {
    allowPicturesUpToTheLargestSide();
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        return {};
    }
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.width() > kMaximumSide || size.height() > kMaximumSide) {
        return {nullptr, "it is " + std::to_string(size.width()) + " × " +
                             std::to_string(size.height()) + " pixels, more than " +
                             std::to_string(kMaximumSide) + " on a side"};
    }
    QSize wanted;
    if (size.isValid() && coverWidth > 0 && coverHeight > 0) {
        // Scaled proportionally until it just covers the area; never enlarged here.
        const double scale = std::max(static_cast<double>(coverWidth) / size.width(),
                                      static_cast<double>(coverHeight) / size.height());
        if (scale < 1.0) {
            wanted = QSize(std::max(1, static_cast<int>(std::ceil(size.width() * scale))),
                           std::max(1, static_cast<int>(std::ceil(size.height() * scale))));
        }
    }
    // JPEG decodes straight at a smaller size. Other readers read whole and scale anyway, and
    // Qt scales a picture with a palette (a PNG of flat colours) to black, so those are scaled
    // here once their palette is resolved.
    const bool readsScaled = reader.format() == "jpeg" || reader.format() == "jpg";
    if (wanted.isValid() && readsScaled) {
        reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() > kMaximumSide || image.height() > kMaximumSide) {
        return {};
    }
    if (wanted.isValid() && !readsScaled) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return {fromQImage(image), {}};
}

std::shared_ptr<const Image> QtImageCodec::compose(int width, int height, const Color& fill,
                                                   const Image& picture, const Rect& placement,
                                                   bool tiled) {
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide) {
        return nullptr;
    }
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor::fromRgbF(static_cast<float>(fill.red), static_cast<float>(fill.green),
                                 static_cast<float>(fill.blue), static_cast<float>(fill.alpha)));
    if (picture.width > 0 && picture.height > 0) {
        const QImage source(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                            picture.height, picture.width * 4, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The placement's y grows upward from the canvas's bottom edge.
        const QRectF target(placement.x, height - placement.y - placement.height, placement.width,
                            placement.height);
        if (tiled) {
            // A texture brush repeats the tile without a pixmap, so no display is needed.
            QBrush tile(source.scaled(target.size().toSize()));
            tile.setTransform(QTransform::fromTranslate(target.x(), target.y()));
            painter.fillRect(QRectF(0, 0, width, height), tile);
        } else {
            painter.drawImage(target, source);
        }
    }
    return fromQImage(canvas);
}

} // namespace lumenveil
