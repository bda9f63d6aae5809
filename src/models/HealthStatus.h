#pragma once

namespace orv::models {

// What the API's health check found. The two ways of being down are told apart because the
// player can do something about only one of them (their own connection).
enum class HealthStatus {
    Reachable,
    NoAnswer,    // nothing answered at all: the network, the address, or the server is down
    Maintenance, // the API answered 503: it is up but closed for maintenance
};

} // namespace orv::models
