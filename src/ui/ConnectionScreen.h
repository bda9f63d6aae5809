#pragma once

#include "models/HealthStatus.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orv::ui {

// Shown while the API cannot be reached at start-up: says why, counts attempts and the seconds
// to the next one, and asks the controller for a new health check every interval (or at once,
// when the player asks), until the controller stops it.
class ConnectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionScreen(QWidget* parent = nullptr);
    ~ConnectionScreen() override;

    void startRetrying(int intervalMs);
    void stopRetrying();
    // Why the last check failed; Reachable clears the reason.
    void setReason(models::HealthStatus status);

signals:
    void retryRequested();
    void closeRequested();

private:
    void buildLayout();
    void onRetryTick();
    void onRetryNow();
    void retry();
    void updateCountdown();

    QLabel* m_titleLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_reasonLabel = nullptr;
    QLabel* m_countdownLabel = nullptr;
    QPushButton* m_retryNowButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QTimer* m_retryTimer = nullptr;
    QTimer* m_countdownTimer = nullptr;
    int m_attempt = 0;
};

} // namespace orv::ui
