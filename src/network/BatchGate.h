#pragma once

#include <mutex>
#include <stop_token>

namespace orv::network {

// Shared by the download manager and the workers of one batch. Closing it stops the batch's
// transfers and silences its workers for good: a worker emits its signals only through
// passIfOpen, so once close() has returned no further signal of the batch can be posted.
class BatchGate {
public:
    BatchGate() = default;
    BatchGate(const BatchGate&) = delete;
    BatchGate& operator=(const BatchGate&) = delete;

    std::stop_token stopToken() const;
    void close();
    bool isClosed() const;

    // Runs `action` while holding the gate, unless it is closed; true when it ran.
    template <typename Action>
    bool passIfOpen(Action&& action) {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        action();
        return true;
    }

private:
    mutable std::mutex m_mutex;
    bool m_closed = false;
    std::stop_source m_stop;
};

} // namespace orv::network
