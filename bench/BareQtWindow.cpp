// The memory yardstick for the program: a bare Qt program showing one translucent
// full-screen window.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

namespace {

class Translucent final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Source replaces each pixel, alpha included, instead of blending, so repainting cannot
        // deepen the tint: alpha stays 115 of 255, about 45% black.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0, 0, 0, 115));
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Translucent window;
    // Input passes through to the windows below, and an X11 window manager leaves this one
    // unmanaged.
    window.setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                    Qt::X11BypassWindowManagerHint);
    // Set before show() creates the native window, which fixes its pixel format.
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    window.setFormat(format);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    return app.exec();
}
