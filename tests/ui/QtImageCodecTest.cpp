// Decoding and composing pictures with Qt.
#include "platform/qt/QtImageCodec.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

Bytes png(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

TEST(QtImageCodecTest, DecodesPicturesAndRefusesWhatIsNone) {
    QtImageCodec codec;
    QImage red(3, 2, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0, 128));
    const auto decoded = codec.decode(png(red));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->pixels[0], 0x80800000u) << "premultiplied";

    Bytes truncated = png(red);
    truncated.resize(truncated.size() / 2);
    for (const Bytes& bad : {Bytes{}, Bytes{'n', 'o', 't'}, truncated}) {
        EXPECT_FALSE(codec.decode(bad));
    }
}

// An ordinary large photo (above the 128 MB Qt allows one picture by default) is decoded at
// the size that covers the displays; one larger than the side limit is refused with a reason.
TEST(QtImageCodecTest, ALargePhotoIsDecodedAtTheSizeThatCoversTheDisplays) {
    QtImageCodec codec;
    QImage photo(6000, 6000, QImage::Format_RGB32);
    photo.fill(QColor(0, 128, 128));
    const auto decoded = codec.decodeToCover(png(photo), 1920, 1080);
    ASSERT_TRUE(decoded.image);
    EXPECT_EQ(decoded.image->width, 1920);
    EXPECT_EQ(decoded.image->height, 1920) << "proportions kept, the display covered";
    EXPECT_EQ(decoded.image->pixels[0], 0xFF008080u);

    // Pictures with a palette, as image tools write flat colours.
    for (const auto format : {QImage::Format_Indexed8, QImage::Format_Mono}) {
        QImage flat(4000, 4000, QImage::Format_RGB32);
        flat.fill(format == QImage::Format_Mono ? QColor(255, 255, 255) : QColor(0, 128, 128));
        const auto paletted = codec.decodeToCover(png(flat.convertToFormat(format)), 1920, 1080);
        ASSERT_TRUE(paletted.image);
        EXPECT_EQ(paletted.image->width, 1920);
        EXPECT_EQ(paletted.image->pixels[0],
                  format == QImage::Format_Mono ? 0xFFFFFFFFu : 0xFF008080u)
            << "its colours kept";
    }
    const auto indexed =
        codec.decodeToCover(png(photo.convertToFormat(QImage::Format_Indexed8)), 1920, 1080);
    ASSERT_TRUE(indexed.image);
    EXPECT_EQ(indexed.image->width, 1920);
    EXPECT_EQ(indexed.image->pixels[0], 0xFF008080u) << "its colours kept";

    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(Qt::white);
    const auto kept = codec.decodeToCover(png(small), 1920, 1080);
    ASSERT_TRUE(kept.image);
    EXPECT_EQ(kept.image->width, 300) << "never enlarged";

    const std::string header = "P6\n20000 20000\n255\n";
    Bytes huge(header.begin(), header.end());
    huge.resize(huge.size() + 64, 0);
    const auto refused = codec.decodeToCover(huge, 1920, 1080);
    EXPECT_FALSE(refused.image);
    EXPECT_NE(refused.problem.find("20000 × 20000 pixels"), std::string::npos) << refused.problem;
    EXPECT_TRUE(codec.decodeToCover(Bytes{'n', 'o'}, 10, 10).problem.empty());
}

TEST(QtImageCodecTest, ComposesThePictureAtItsPlacementWithYUp) {
    QtImageCodec codec;
    const Image blue{1, 1, {0xFF0000FFu}};
    // A 2 × 2 placement at the bottom-left of a 4 × 4 canvas filled with green.
    const auto canvas = codec.compose(4, 4, Color{0, 1, 0, 1}, blue, Rect{0, 0, 2, 2});
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->pixels[3 * 4 + 0], 0xFF0000FFu) << "bottom-left is the picture";
    EXPECT_EQ(canvas->pixels[0 * 4 + 0], 0xFF00FF00u) << "top-left is the fill";
    EXPECT_FALSE(codec.compose(0, 4, Color{}, blue, Rect{}));
}

TEST(QtImageCodecTest, ATiledPictureRepeatsFromTheTopLeftCorner) {
    QtImageCodec codec;
    // A 2 × 1 tile, red then blue, placed at the top-left of a 5 × 3 canvas (y grows upward).
    const Image tile{2, 1, {0xFFFF0000u, 0xFF0000FFu}};
    const auto canvas = codec.compose(5, 3, Color{0, 1, 0, 1}, tile, Rect{0, 2, 2, 1}, true);
    ASSERT_TRUE(canvas);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(canvas->pixels[y * 5 + x], x % 2 == 0 ? 0xFFFF0000u : 0xFF0000FFu)
                << x << "," << y;
        }
    }
}

} // namespace
} // namespace lumenveil
