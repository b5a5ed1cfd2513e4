#include "platform/x11/QtHudPanel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRasterWindow>
#include <algorithm>

namespace lumenveil {

std::vector<double> equalDigitOffsets(std::u16string_view text,
                                      const std::function<double(char16_t)>& advance) {
    double digit = 0;
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        digit = std::max(digit, advance(c));
    }
    std::vector<double> offsets{0};
    for (const char16_t c : text) {
        offsets.push_back(offsets.back() + (c >= u'0' && c <= u'9' ? digit : advance(c)));
    }
    return offsets;
}

class QtHudPanel::Window final : public QRasterWindow {
public:
    Window() {
        setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                 Qt::X11BypassWindowManagerHint);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        setFormat(format);
        resize(static_cast<int>(kWidth), static_cast<int>(kHeight));
    }

    void setText(const QString& text) {
        if (text != text_) {
            text_ = text;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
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
        const QRectF box(10, kHeight - 19 - 25, 230, 25);
        const QFontMetricsF metrics(font);
        const std::u16string_view text(reinterpret_cast<const char16_t*>(text_.utf16()),
                                       static_cast<std::size_t>(text_.size()));
        const auto offsets = equalDigitOffsets(
            text, [&](char16_t c) { return metrics.horizontalAdvance(QChar(c)); });
        const double left = box.x() + (box.width() - offsets.back()) / 2;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const QRectF cell(left + offsets[i], box.y(), offsets[i + 1] - offsets[i],
                              box.height());
            painter.drawText(cell, Qt::AlignCenter, QString(QChar(text[i])));
        }
    }

private:
    QString text_;
};

QtHudPanel::QtHudPanel(Placement placement, Stacking stacking, std::shared_ptr<void> keepAlive)
    : placement_(std::move(placement))
    , stacking_(std::move(stacking))
    , keepAlive_(std::move(keepAlive))
    , window_(std::make_unique<Window>()) {}

QtHudPanel::~QtHudPanel() = default;

void QtHudPanel::setText(const std::string& text) {
    window_->setText(QString::fromStdString(text));
}

void QtHudPanel::setOrigin(Point origin) {
    const Rect r = placement_(origin);
    window_->setPosition(static_cast<int>(r.x), static_cast<int>(r.y));
}

void QtHudPanel::orderFront() {
    window_->show();
    window_->raise();
    if (stacking_) {
        stacking_(static_cast<std::uint32_t>(window_->winId()), true);
    }
}

void QtHudPanel::orderOut() {
    window_->hide();
    if (stacking_) {
        stacking_(static_cast<std::uint32_t>(window_->winId()), false);
    }
}

bool QtHudPanel::isVisible() const {
    return window_->isVisible();
}

} // namespace lumenveil
