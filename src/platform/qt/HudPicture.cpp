#include "platform/qt/HudPicture.h"

#include "platform/PanelFactory.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumenveil {

std::vector<double> equalDigitOffsets(std::u16string_view text,
                                      const std::function<double(char16_t)>& advance) {
    double digit = 0;
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        digit = std::max(digit, advance(c));
    }
    // The leading 0 keeps back() valid for empty text and gives one entry more than there are
    // characters. With the widest digit 10 and a colon 5, "1:0" gives 0, 10, 15, 25.
    std::vector<double> offsets{0};
    for (const char16_t c : text) {
        offsets.push_back(offsets.back() + (c >= u'0' && c <= u'9' ? digit : advance(c)));
    }
    return offsets;
}

void paintHud(QPainter& painter, const QString& text) {
    constexpr double kWidth = HudPanel::kWidth;
    constexpr double kHeight = HudPanel::kHeight;
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 14, 14);
    painter.fillPath(shape, QColor(28, 28, 30, 214));
    QFont font = painter.font();
    font.setPixelSize(19);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(QColor(245, 245, 247));
    // The label's box: 10 in from the sides, 19 up from the bottom, 25 high; the line is
    // centred in it, each digit centred in a cell of the widest digit's width.
    const QRectF box(10, kHeight - 19 - 25, kWidth - 20, 25);
    const QFontMetricsF metrics(font);
    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(text.size()));
    const auto offsets =
        equalDigitOffsets(line, [&](char16_t c) { return metrics.horizontalAdvance(QChar(c)); });
    // A line wider than the box makes this shift negative, so it spills equally on both sides.
    const double left = box.x() + (box.width() - offsets.back()) / 2;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const QRectF cell(left + offsets[i], box.y(), offsets[i + 1] - offsets[i], box.height());
        painter.drawText(cell, Qt::AlignCenter, QString(QChar(line[i])));
    }
}

Image hudPicture(const std::string& text, double scale) {
    scale = std::max(scale, 1.0);
    Image picture;
    picture.width = static_cast<int>(std::lround(HudPanel::kWidth * scale));
    picture.height = static_cast<int>(std::lround(HudPanel::kHeight * scale));
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0u);
    // Painted straight into the picture's pixels: Qt's premultiplied ARGB32 is the same layout.
    QImage canvas(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height,
                  picture.width * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.scale(scale, scale);
    paintHud(painter, QString::fromStdString(text));
    return picture;
}

} // namespace lumenveil
