#pragma once

#include <chrono>
#include <cstdint>

namespace orv::network {

// How hard a download worker tries: when its transfer counts as stalled, and how it retries a
// file that failed. A transient failure (the connection refused, reset, cut off or stalled; an
// answer 408, 429, 500, 502, 503 or 504) may be retried maxRetries times. Anything else that
// another attempt is unlikely to change (another error answer, a digest or length mismatch, a
// TLS or name failure) gets one of those retries at most; a local failure (the file cannot be
// written) none.
struct DownloadPolicy {
    std::int32_t stallSeconds = 30;
    std::int32_t stallBytesPerSecond = 1024;
    std::int32_t maxRetries = 3;
    // Before the first retry; each further retry waits twice as long as the one before.
    std::chrono::milliseconds firstRetryPause{1000};
    // A server's Retry-After is honoured up to longestRetryPause; one of its seconds lasts
    // retryAfterSecond (shorter in tests).
    std::chrono::milliseconds retryAfterSecond{1000};
    std::chrono::milliseconds longestRetryPause{30000};
};

} // namespace orv::network
