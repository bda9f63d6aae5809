#pragma once

#include "network/DownloadPolicy.h"
#include "network/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace orv::network {

// What a failed attempt of a download is worth.
enum class FailureWeight {
    Transient, // network trouble or a busy server: worth every retry left
    OnceMore,  // an answer or content that another try is unlikely to change: worth one retry
    Final,     // a local failure, or the download was stopped: worth none
};

// The retries one file has left under a DownloadPolicy, and the pauses between them: maxRetries
// in all, of which one at most for a OnceMore failure. Each pause is twice the one before,
// starting at firstRetryPause, or the server's Retry-After when that is longer (honoured up to
// longestRetryPause).
class RetryPolicy {
public:
    explicit RetryPolicy(const DownloadPolicy& policy);

    // 408, 429, 500, 502, 503 and 504: the server may well answer differently soon.
    static bool isTransientStatus(std::int32_t status);
    // How a transfer that did not succeed should be retried.
    static FailureWeight weigh(const HttpResponse& response);

    // True, and one retry less, when a failure of this weight may be retried.
    bool take(FailureWeight weight);
    std::int32_t retriesTaken() const { return m_taken; }
    std::int32_t maxRetries() const { return m_policy.maxRetries; }
    // The pause before the retry just taken; `retryAfterSeconds` is the server's wish, 0: none.
    std::chrono::milliseconds pause(std::int64_t retryAfterSeconds) const;

    // Waits for `pause`, or less when a stop is requested meanwhile; false when it was.
    static bool pauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop);

private:
    std::chrono::milliseconds askedPause(std::int64_t seconds) const;

    DownloadPolicy m_policy;
    std::int32_t m_taken = 0;
    bool m_onceMoreTaken = false;
};

} // namespace orv::network
