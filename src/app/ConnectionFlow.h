#pragma once

#include "models/HealthStatus.h"

#include <QObject>

namespace orv::ui {
class ConnectionScreen;
}

namespace orv::app {

class ServiceThread;

// The connection screen: the API did not answer at start (or is in maintenance); the flow asks
// again every few seconds and on the player's Retry until it answers.
class ConnectionFlow : public QObject {
    Q_OBJECT

public:
    ConnectionFlow(ServiceThread& thread, ui::ConnectionScreen& screen, QObject* parent = nullptr);

    // Shows why, and starts asking again.
    void wait(models::HealthStatus health);

signals:
    // The API answers again; what a start does after its health check comes next.
    void reachable();

private:
    void retry();
    void close();

    ServiceThread& m_thread;
    ui::ConnectionScreen& m_screen;
    bool m_checkRunning = false;
};

} // namespace orv::app
