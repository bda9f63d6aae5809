/*
 * Keeps one process-wide ConnectionSettings behind a mutex; a set replaces it whole and each read
 * returns a copy, so callers never see a half-written change.
 */
#include "network/ConnectionSettings.h"

#include <mutex>
#include <utility>

namespace orv::network {

namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

ConnectionSettings& currentSettings() {
    static ConnectionSettings settings;
    return settings;
}

} // namespace

void setConnectionSettings(ConnectionSettings settings) {
    const std::lock_guard lock(settingsMutex());
    currentSettings() = std::move(settings);
}

ConnectionSettings connectionSettings() {
    const std::lock_guard lock(settingsMutex());
    // Copied under the lock, so a later set leaves this caller's settings unchanged.
    return currentSettings();
}

} // namespace orv::network
