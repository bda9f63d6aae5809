#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orv::ui {

// Shown while the API cannot be reached at start-up: counts attempts and asks the controller
// for a new health check every interval, until the controller stops it.
class ConnectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionScreen(QWidget* parent = nullptr);
    ~ConnectionScreen() override;

    void startRetrying(int intervalMs);
    void stopRetrying();

signals:
    void retryRequested();
    void closeRequested();

private:
    void buildLayout();
    void onRetryTick();

    QLabel* m_titleLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_closeButton = nullptr;
    QTimer* m_retryTimer = nullptr;
    int m_attempt = 0;
};

} // namespace orv::ui
