#pragma once

#include "network/DownloadProgress.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orv::ui {

// The screen of a play or repair: a busy face for steps without measurable progress, a progress
// face with file counts, two bars and the speed, and a result face with a Back button.
class DownloadScreen : public QWidget {
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock; the speed window is measured with it.
    using Clock = std::function<std::int64_t()>;

    explicit DownloadScreen(QWidget* parent = nullptr);
    ~DownloadScreen() override;

    void reset();
    void showBusy(const QString& text);
    void setStatus(const QString& text);
    void updateProgress(const network::DownloadProgress& progress);
    // The message (on failure, the step that failed and why) is shown under the result line.
    void showResult(bool success, const QString& message);

    // Replaces the monotonic clock, so tests can let time pass without waiting; restarts the
    // speed window.
    void setClock(Clock clock);

signals:
    void cancelRequested();
    void backRequested();

private:
    void buildLayout();
    QWidget* buildBusyPanel();
    QWidget* buildProgressPanel();
    void showBusyPanel();
    void showProgressPanel();
    void restartSpeedWindow();
    void updateSpeed(std::int64_t downloadedBytes);

    QWidget* m_progressPanel = nullptr;
    QProgressBar* m_overallBar = nullptr;
    QProgressBar* m_fileBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_speedLabel = nullptr;
    QLabel* m_filesLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QWidget* m_busyPanel = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QLabel* m_busyLabel = nullptr;

    QElapsedTimer m_monotonic;
    Clock m_clock;
    std::int64_t m_speedWindowStart = 0;
    std::int64_t m_lastBytes = 0;
};

} // namespace orv::ui
