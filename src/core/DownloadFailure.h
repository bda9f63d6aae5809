#pragma once

#include "models/Error.h"

#include <vector>

namespace orv::core {

// Which failure of a download batch the player should hear about.
class DownloadFailure {
public:
    // The most telling of `failures` (a full disk before a missing file before a network
    // error), each logged; an Internal error when there is none.
    static models::Error mostTelling(const std::vector<models::Error>& failures);
};

} // namespace orv::core
