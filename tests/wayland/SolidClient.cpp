// A Wayland client of one colour for the tests: lumenveil_solid_client APP_ID RRGGBB [TITLE].
// Each button press on it prints "pressed" on standard error.
#include <QColor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QRect>
#include <cstdio>

namespace {

class SolidWindow final : public QRasterWindow {
public:
    explicit SolidWindow(QColor color)
        : color_(color) {}

protected:
    // Said on standard error, where the tests look for it.
    void mousePressEvent(QMouseEvent*) override {
        std::fputs("pressed\n", stderr);
        std::fflush(stderr);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), color_);
    }

private:
    QColor color_;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        return 2;
    }
    // On Wayland the desktop file name is the surface's app id.
    QGuiApplication::setDesktopFileName(arguments[1]);
    SolidWindow window(QColor(QStringLiteral("#") + arguments[2]));
    window.setTitle(arguments.size() > 3 ? arguments[3] : arguments[1]);
    window.resize(400, 300);
    window.show();
    return QGuiApplication::exec();
}
