/*
 * Shows one line of text in a frameless Qt window that the window manager does not handle. Setting
 * the text repaints it, setting the origin goes through the placement callback, and showing or
 * hiding it is passed on to the stacking callback so that the other panels can be arranged around
 * it.
 */
#include "platform/x11/QtHudPanel.h"

#include "platform/qt/HudPicture.h"

#include <QPainter>
#include <QRasterWindow>

namespace lumenveil {

class QtHudPanel::Window final : public QRasterWindow {
public:
    Window() {
        setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                 Qt::X11BypassWindowManagerHint);
        // Without alpha bits in the surface the transparent parts would come out opaque. The
        // format has to be set before the native window is created.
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
        // Source mode replaces the old pixels with transparent ones; drawn with SourceOver, a
        // transparent fill would change nothing and old text would show through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintHud(painter, text_);
    }

private:
    QString text_;
};

// keepAlive_ is declared before window_, so on destruction the window goes first and what it may
// depend on goes after it.
QtHudPanel::QtHudPanel(Placement placement, Stacking stacking, std::shared_ptr<void> keepAlive)
    : placement_(std::move(placement))
    , stacking_(std::move(stacking))
    , keepAlive_(std::move(keepAlive))
    , window_(std::make_unique<Window>()) {}

// Defined here, where Window is complete, as unique_ptr needs that to delete it.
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
        // The callback comes after show and raise, so it acts on a window already put in front.
        // winId() creates the native window if there is none yet.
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
