#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace orv::network {

// Tells a transfer that has stopped moving: fewer than `bytesPerSecond` on average over the last
// `seconds`, the time before the first answer included. libcurl's own low-speed limit averages
// the speed over several seconds more, so a silence after a burst would go unnoticed for longer
// than the window.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch(std::int32_t seconds, std::int32_t bytesPerSecond);

    bool enabled() const { return m_window.count() > 0; }
    const std::string& text() const { return m_text; }

    // `received` counts every byte so far and never decreases.
    bool stalled(std::int64_t received, Clock::time_point now);

private:
    static constexpr std::chrono::milliseconds kSampleInterval{100};
    struct Sample {
        Clock::time_point time;
        std::int64_t bytes;
    };

    std::chrono::seconds m_window;
    std::int64_t m_leastBytes;
    std::string m_text;
    std::deque<Sample> m_samples;
};

} // namespace orv::network
