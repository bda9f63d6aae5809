#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace orv::network {

// A value one thread hands to another that waits for it, once.
template <typename T>
class OneShot {
public:
    // Told under the lock: the waiter cannot return, and take this object with it, before this
    // call is done with it.
    void set(T value) {
        const std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        m_ready.notify_one();
    }

    T wait() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_value.has_value(); });
        return std::move(*m_value);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<T> m_value;
};

} // namespace orv::network
