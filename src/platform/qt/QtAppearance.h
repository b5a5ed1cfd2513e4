#pragma once

#include "platform/Appearance.h"
#include "platform/HandlerRegistry.h"

#include <QObject>

namespace lumenveil {

// The accent colour is the desktop theme's selection colour as Qt reads it; palette and theme
// changes notify.
class QtAppearance final : public QObject, public Appearance {
public:
    QtAppearance();
    Color accentColor() override;
    Registration observeChanges(std::function<void()> handler) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HandlerRegistry<std::function<void()>> observers_;
};

} // namespace lumenveil
