#include "app/ConnectionFlow.h"

#include "app/ServiceThread.h"
#include "core/ApiHealth.h"
#include "ui/ConnectionScreen.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

namespace orv::app {

namespace {

constexpr int kConnectionRetryMs = 5000;

} // namespace

ConnectionFlow::ConnectionFlow(ServiceThread& thread, ui::ConnectionScreen& screen, QObject* parent)
    : QObject(parent)
    , m_thread(thread)
    , m_screen(screen) {
    connect(&m_screen, &ui::ConnectionScreen::retryRequested, this, &ConnectionFlow::retry);
    connect(&m_screen, &ui::ConnectionScreen::closeRequested, this, &ConnectionFlow::close);
}

void ConnectionFlow::wait(models::HealthStatus health) {
    m_screen.setReason(health);
    m_screen.startRetrying(kConnectionRetryMs);
}

void ConnectionFlow::retry() {
    // A check can take up to its time-out; ticks that come meanwhile add nothing.
    if (m_checkRunning)
        return;
    m_checkRunning = true;
    spdlog::info("Retrying server connection...");
    m_thread.post(
        this, [] { return core::ApiHealth::check(); },
        [this](models::HealthStatus health) {
            m_checkRunning = false;
            // The API may go from no answer to maintenance and back while the
            // player waits.
            m_screen.setReason(health);
            if (health != models::HealthStatus::Reachable)
                return;
            m_screen.stopRetrying();
            emit reachable();
        });
}

void ConnectionFlow::close() {
    m_screen.stopRetrying();
    QCoreApplication::quit();
}

} // namespace orv::app
