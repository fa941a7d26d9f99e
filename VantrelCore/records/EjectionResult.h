#pragma once
#include "records/Drive.h"
#include "records/Diagnosis.h"

#include <variant>

namespace vantrel {

// The outcome of an ejection: gone, or still there with what holds it.
struct Ejected {};
struct Blocked {
    Drive drive;  // as it is after the attempt, with the volumes still mounted
    Diagnosis diagnosis;
};
using EjectionResult = std::variant<Ejected, Blocked>;

// `absent`: no indexer is set up for this user at all.
enum class SpotlightStatus { enabled, disabled, unavailable, absent };

}  // namespace vantrel
