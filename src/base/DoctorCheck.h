#pragma once

#include <string>

namespace lumenveil {

// One requirement of the effects, as `lumenveil --doctor` reports it.
struct DoctorCheck {
    enum class State { ok, warning, failed };
    std::string name;
    State state = State::ok;
    std::string detail;
    // What to do, when it is not ok.
    std::string advice;
};

} // namespace lumenveil
