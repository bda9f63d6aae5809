#pragma once

#include "models/HealthStatus.h"

namespace orv::core {

// Whether the community API answers, asked at start and while the connection screen waits.
class ApiHealth {
public:
    ApiHealth() = delete;

    // Reachable on any answer but 503; Maintenance on 503; NoAnswer when nothing answered.
    // Blocks for the exchange (at most a few seconds); any thread.
    static models::HealthStatus check();
};

} // namespace orv::core
