/*
 * Decides whether a failed download attempt may be tried again, and how long to wait first. weigh
 * sorts a response into a FailureWeight. take spends one of the policy's maxRetries, and at most
 * one of them on a OnceMore failure. pause derives the wait from the number of retries already
 * taken, so it belongs after a successful take. pauseUnlessStopped sleeps without touching any
 * instance.
 */
#include "network/RetryPolicy.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orv::network {

RetryPolicy::RetryPolicy(const DownloadPolicy& policy)
    : m_policy(policy) {}

bool RetryPolicy::isTransientStatus(std::int32_t status) {
    switch (status) {
    case 408: // request timeout
    case 429: // too many requests
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

// Any transport failure decides the weight by itself; only a completed transfer falls through to
// judging its HTTP status.
FailureWeight RetryPolicy::weigh(const HttpResponse& response) {
    switch (response.failure) {
    case TransportFailure::Interrupted:
        return FailureWeight::Transient;
    case TransportFailure::Other:
        return FailureWeight::OnceMore;
    case TransportFailure::Output:
    case TransportFailure::Cancelled:
        return FailureWeight::Final;
    case TransportFailure::None:
        break;
    }
    return isTransientStatus(response.status_code) ? FailureWeight::Transient
                                                   : FailureWeight::OnceMore;
}

bool RetryPolicy::take(FailureWeight weight) {
    if (weight == FailureWeight::Final || m_taken >= m_policy.maxRetries)
        return false;
    if (weight == FailureWeight::OnceMore) {
        if (m_onceMoreTaken)
            return false;
        m_onceMoreTaken = true;
    }
    ++m_taken;
    return true;
}

std::chrono::milliseconds RetryPolicy::pause(std::int64_t retryAfterSeconds) const {
    // A worked example: after the first take m_taken is 1, so before is 0 and the pause is
    // firstRetryPause; after the third it is four times that. The shift stops at 16, so the factor
    // never exceeds 65536.
    const std::int32_t before = std::max(m_taken - 1, 0);
    std::chrono::milliseconds pause = m_policy.firstRetryPause * (1LL << std::min(before, 16));
    if (retryAfterSeconds > 0)
        pause = std::max(pause, askedPause(retryAfterSeconds));
    return pause;
}

// The server's Retry-After as a pause, at most the policy's longest.
std::chrono::milliseconds RetryPolicy::askedPause(std::int64_t seconds) const {
    // A unit of at least 1 ms keeps the division defined. Comparing against longest / second
    // avoids multiplying a huge Retry-After. With 60000 ms and 1000 ms, 90 seconds gives 60000 ms.
    const std::int64_t second = std::max<std::int64_t>(m_policy.retryAfterSecond.count(), 1);
    const std::int64_t longest = m_policy.longestRetryPause.count();
    if (seconds > longest / second)
        return m_policy.longestRetryPause;
    return std::chrono::milliseconds(seconds * second);
}

bool RetryPolicy::pauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends only when the pause elapses or a stop is
    // requested. Nothing else can notify this local condition variable.
    woken.wait_for(lock, stop, pause, [] { return false; });
    return !stop.stop_requested();
}

} // namespace orv::network
