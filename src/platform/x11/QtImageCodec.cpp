/*
 * Decodes picture files and composes wallpapers with QImage, handing both back as the program's
 * own Image. Both paths end in fromQImage, which fixes the pixel format to premultiplied ARGB with
 * 32 bits per pixel and no padding between rows. Failure is a null pointer, both for data that
 * cannot be decoded and for sizes out of range.
 */
#include "platform/x11/QtImageCodec.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstring>

namespace lumenveil {
namespace {

// Pictures larger than this on a side are refused: a crafted file must not exhaust memory.
constexpr int kMaximumSide = 16384;

std::shared_ptr<const Image> fromQImage(const QImage& source) {
    const QImage converted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto image = std::make_shared<Image>();
    image->width = converted.width();
    image->height = converted.height();
    image->pixels.resize(static_cast<std::size_t>(image->width) *
                         static_cast<std::size_t>(image->height));
    // Rows are copied one at a time through constScanLine, so the result does not depend on how
    // QImage spaces its rows.
    for (int y = 0; y < image->height; ++y) {
        std::memcpy(image->pixels.data() + static_cast<std::size_t>(y) * image->width,
                    converted.constScanLine(y), static_cast<std::size_t>(image->width) * 4);
    }
    return image;
}

} // namespace

std::shared_ptr<const Image> QtImageCodec::decode(const Bytes& bytes) {
    QImage image;
    // The side limit is inclusive: 16384 passes and 16385 gives null.
    if (bytes.empty() ||
        !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())) ||
        image.isNull() || image.width() > kMaximumSide || image.height() > kMaximumSide) {
        return nullptr;
    }
    return fromQImage(image);
}

// Fills the canvas, then draws the picture over it, scaled to the placement or repeated from it.
// The placement is flipped to Qt's downward y: on a canvas 1080 high, y 100 with height 200 puts
// the top edge at 1080 - 100 - 200 = 780.
std::shared_ptr<const Image> QtImageCodec::compose(int width, int height, const Color& fill,
                                                   const Image& picture, const Rect& placement,
                                                   bool tiled) {
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide) {
        return nullptr;
    }
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor::fromRgbF(static_cast<float>(fill.red), static_cast<float>(fill.green),
                                 static_cast<float>(fill.blue), static_cast<float>(fill.alpha)));
    // An empty picture is no failure: the result is then the fill colour alone.
    if (picture.width > 0 && picture.height > 0) {
        // This QImage wraps the caller's pixels without copying them, so it must not outlive the
        // picture; it is used only within this block.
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
            // Moves the brush's origin to the placement's corner. The tiles repeat in every
            // direction from there, so with x 100 and a tile 300 wide the seams fall at 100, 400
            // and so on, and the strip left of 100 is covered too.
            tile.setTransform(QTransform::fromTranslate(target.x(), target.y()));
            painter.fillRect(QRectF(0, 0, width, height), tile);
        } else {
            painter.drawImage(target, source);
        }
    }
    return fromQImage(canvas);
}

} // namespace lumenveil
