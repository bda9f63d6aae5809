/*
 * close sets the flag and requests the stop while holding the same mutex that passIfOpen holds.
 */
#include "network/BatchGate.h"

namespace orv::network {

std::stop_token BatchGate::stopToken() const {
    return m_stop.get_token();
}

void BatchGate::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_stop.request_stop();
}

bool BatchGate::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace orv::network
