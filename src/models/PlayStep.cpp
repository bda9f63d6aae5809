/*
 * Maps each PlayStep to a short English name for messages; a value outside the enum gives
 * "unknown".
 */
#include "models/PlayStep.h"

namespace orv::models {

const char* playStepName(PlayStep step) {
    switch (step) {
    case PlayStep::Access:
        return "access check";
    case PlayStep::Install:
        return "install";
    case PlayStep::Java:
        return "Java";
    case PlayStep::Launch:
        return "launch";
    }
    return "unknown";
}

} // namespace orv::models
