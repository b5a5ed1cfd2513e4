#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <memory>

namespace lumenveil {
namespace {

// Owns a Qt object; cancelling deletes it, so no callback runs afterwards.
template <class T> class QtObjectToken final : public Registration::Token {
public:
    explicit QtObjectToken(T* object)
        : object_(object) {}
    ~QtObjectToken() override { cancel(); }
    void cancel() override {
        if (object_) {
            // Deleted later: the cancel may come from inside the object's own callback.
            object_->disconnect();
            object_->deleteLater();
            object_ = nullptr;
        }
    }
    bool isActive() const override {
        if constexpr (std::is_same_v<T, QTimer>) {
            return object_ && object_->isActive();
        } else {
            return object_ != nullptr;
        }
    }

private:
    QPointer<T> object_;
};

} // namespace

QtMainLoop::QtMainLoop()
    : origin_(std::chrono::steady_clock::now())
    , context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::discardPending() {
    // Destroying the receiver removes its posted events and deletes its children.
    context_ = std::make_unique<QObject>();
}

void QtMainLoop::post(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

Registration QtMainLoop::schedule(Seconds interval, Seconds tolerance, bool repeats,
                                  Task callback) {
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(!repeats);
    // A tolerance of 5 % of the interval or more lets Qt batch wake-ups (as much as coarse
    // timers allow); tighter timers stay precise.
    timer->setTimerType(tolerance > 0 && tolerance >= interval * 0.05 ? Qt::CoarseTimer
                                                                      : Qt::PreciseTimer);
    timer->setInterval(static_cast<int>(std::lround(std::max(interval, 0.0) * 1000)));
    QObject::connect(timer, &QTimer::timeout, timer, std::move(callback));
    timer->start();
    return Registration(std::make_unique<QtObjectToken<QTimer>>(timer));
}

Registration QtMainLoop::watchReadable(int fileDescriptor, Task callback) {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(fileDescriptor),
                                         QSocketNotifier::Read, context_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [callback = std::move(callback)] { callback(); });
    return Registration(std::make_unique<QtObjectToken<QSocketNotifier>>(notifier));
}

Seconds QtMainLoop::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

} // namespace lumenveil
