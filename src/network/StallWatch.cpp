/*
 * Keeps byte-count samples at least 100 ms apart and reports a stall once the oldest kept sample
 * is a whole window old and fewer than seconds × bytesPerSecond bytes have arrived since it.
 */
#include "network/StallWatch.h"

namespace orv::network {

StallWatch::StallWatch(std::int32_t seconds, std::int32_t bytesPerSecond)
    : m_window(std::chrono::seconds(seconds))
    , m_leastBytes(static_cast<std::int64_t>(seconds) * bytesPerSecond)
    , m_text("Transfer stalled: less than " + std::to_string(bytesPerSecond) + " bytes/s for " +
             std::to_string(seconds) + " s") {}

bool StallWatch::stalled(std::int64_t received, Clock::time_point now) {
    if (m_samples.empty() || now - m_samples.back().time >= kSampleInterval)
        m_samples.push_back({now, received});
    // The front becomes the latest sample taken a whole window ago or earlier.
    while (m_samples.size() >= 2 && m_samples[1].time <= now - m_window)
        m_samples.pop_front();
    const Sample& start = m_samples.front();
    // With 5 s at 200 bytes/s, a stall needs under 1000 bytes since the start sample.
    return now - start.time >= m_window && received - start.bytes < m_leastBytes;
}

} // namespace orv::network
