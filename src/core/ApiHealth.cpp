/*
 * Asks the configured health endpoint, with a short timeout, and maps the answer to one of the
 * three HealthStatus values.
 */
#include "core/ApiHealth.h"

#include "core/Config.h"
#include "network/HttpClient.h"

#include <spdlog/spdlog.h>

namespace orv::core {

namespace {

constexpr int kHealthTimeoutSeconds = 5;

} // namespace

models::HealthStatus ApiHealth::check() {
    network::HttpClient http;
    http.timeoutSeconds = kHealthTimeoutSeconds;
    const auto& endpoints = Config::instance().endpoints;
    const auto response = http.get(endpoints.base_url + endpoints.health);
    // Status 0 means no HTTP answer came; any other status but 503, 404 or 500 among them, still
    // counts as Reachable.
    if (response.status_code == 503 || response.status_code == 0) {
        spdlog::error("Health check failed: status={} error={}", response.status_code,
                      response.error);
        return response.status_code == 503 ? models::HealthStatus::Maintenance
                                           : models::HealthStatus::NoAnswer;
    }
    return models::HealthStatus::Reachable;
}

} // namespace orv::core
