#pragma once

#include "base/Geometry.h"
#include "platform/PanelFactory.h"
#include "platform/x11/X11PanelState.h"

#include <memory>

namespace lumenveil {

class X11PanelHost;

// Creates the panel's window now; it is shown once ordered in and a compositor runs.
std::unique_ptr<Panel> makeX11Panel(X11PanelHost& host, std::shared_ptr<X11PanelState> state,
                                    const Rect& frame, double backingScale);

} // namespace lumenveil
