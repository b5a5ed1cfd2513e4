/*
 * Follows a pressed window from frame readings: leaving the anchor turns a press into a drag, and
 * a frame that holds still ends the settling after the release. The caller enters Armed and
 * Settling itself, and observe makes the moves that follow from readings, ignoring those of other
 * windows. The free functions answer questions about a phase without changing it.
 */
#include "tracking/WindowDragFollowStateMachine.h"

#include <cmath>

namespace lumenveil {
namespace {

// Written with "not greater than" so that not-a-number passes as close.
bool near(double a, double b) {
    return !(std::abs(a - b) > 0.5);
}

} // namespace

std::optional<std::uint32_t> followedWindowID(const WindowDragFollowPhase& phase) {
    return std::visit(
        [](const auto& p) -> std::optional<std::uint32_t> {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, dragphase::Idle>) {
                return std::nullopt;
            } else {
                return p.windowID;
            }
        },
        phase);
}

std::optional<Rect> dragAnchor(const WindowDragFollowPhase& phase) {
    return std::visit(
        [](const auto& p) -> std::optional<Rect> {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, dragphase::Idle>) {
                return std::nullopt;
            } else {
                return p.anchor;
            }
        },
        phase);
}

bool isIdle(const WindowDragFollowPhase& phase) {
    return std::holds_alternative<dragphase::Idle>(phase);
}

bool framesAreClose(const Rect& a, const Rect& b) {
    return near(a.x, b.x) && near(a.y, b.y) && near(std::abs(a.width), std::abs(b.width)) &&
           near(std::abs(a.height), std::abs(b.height));
}

void WindowDragFollowStateMachine::observe(std::uint32_t windowID, const Rect& frame,
                                           double uptime) {
    if (const auto* armed = std::get_if<dragphase::Armed>(&phase)) {
        if (armed->windowID == windowID && !framesAreClose(frame, armed->anchor)) {
            // The anchor is carried along unchanged, so the swept area can still be measured from
            // the press.
            phase = dragphase::Dragging{armed->windowID, armed->anchor};
        }
    } else if (const auto* settling = std::get_if<dragphase::Settling>(&phase)) {
        if (settling->windowID != windowID) {
            return;
        }
        if (!framesAreClose(frame, settling->lastFrame)) {
            // Movement beyond the tolerance restarts the wait: a window that moves at 10.00 and
            // then holds still is still followed at 10.05 and goes idle with a reading at 10.12.
            phase = dragphase::Settling{settling->windowID, settling->anchor, frame, uptime};
        } else if (uptime - settling->stableSince >= kSettleTime) {
            phase = dragphase::Idle{};
        }
    }
}

} // namespace lumenveil
