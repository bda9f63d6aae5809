/*
 * Picks, from a batch of download failures, the one whose code ranks highest in a fixed weighting,
 * logging every failure along the way. Ties keep the earlier failure, and an empty batch yields an
 * Internal error.
 */
#include "core/DownloadFailure.h"

#include <spdlog/spdlog.h>

namespace orv::core {

namespace {

// How much a failure tells the player: the higher, the more it is theirs to act on.
int weight(models::ErrorCode code) {
    switch (code) {
    case models::ErrorCode::DiskFull:
        return 6;
    case models::ErrorCode::NoPermission:
        return 5;
    case models::ErrorCode::NotFound:
    case models::ErrorCode::Corrupted:
        return 4;
    case models::ErrorCode::TlsRefused:
    case models::ErrorCode::ProxyFailed:
        return 3;
    case models::ErrorCode::ServerError:
    case models::ErrorCode::Refused:
        return 2;
    case models::ErrorCode::NoConnection:
    case models::ErrorCode::TimedOut:
        return 1;
    default:
        return 0;
    }
}

} // namespace

models::Error DownloadFailure::mostTelling(const std::vector<models::Error>& failures) {
    models::Error worst = models::Error::make(models::ErrorCode::Internal, {});
    for (const models::Error& failure : failures) {
        spdlog::error("Download failed: {}", failure.describe());
        // The placeholder starts with no detail, so the first failure replaces it; after that only
        // a strictly heavier code wins. For example, TimedOut (1), DiskFull (6), NotFound (4) ends
        // on DiskFull.
        if (worst.detail.empty() || weight(failure.code) > weight(worst.code))
            worst = failure;
    }
    return worst;
}

} // namespace orv::core
