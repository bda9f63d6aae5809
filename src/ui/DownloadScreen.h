#pragma once

#include "models/DownloadProgress.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orv::ui {

class ElidedLabel;

// The screen of a play or repair: a busy face for steps without measurable progress, a progress
// face with file counts, megabytes, two bars, the speed and the time left, and a result face
// with a Back button (and a Retry button beside it when trying again may help).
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
    void updateProgress(const models::DownloadProgress& progress);
    // The message (on failure, the step that failed and why) is shown under the result line.
    // A failure that may pass when tried again offers "Повторить" beside "Назад".
    void showResult(bool success, const QString& message, bool canRetry = false);
    // A failure under its own headline (ErrorText::playFailureTitle names the step that failed).
    void showFailure(const QString& title, const QString& message, bool canRetry);

    // Replaces the monotonic clock, so tests can let time pass without waiting; restarts the
    // speed window.
    void setClock(Clock clock);

    // "350 КБ / 12,3 МБ": each amount in the unit that suits it (binary units); empty while the
    // total is unknown.
    static QString bytesText(std::int64_t doneBytes, std::int64_t totalBytes);
    // The overall bar in percent: by bytes once the batch's total size is known (one large file
    // weighs what it weighs), by files otherwise; -1 when neither is known yet.
    static int overallPercent(const models::DownloadProgress& progress);
    // "Осталось: 2 мин 10 с"; empty when nothing is left or the speed is not above zero.
    static QString timeLeftText(std::int64_t bytesLeft, double bytesPerSecond);
    // "Скорость: 300 Б/с", "12 КБ/с", "2,5 МБ/с": the unit that shows the figure.
    static QString speedText(double bytesPerSecond);

signals:
    void cancelRequested();
    void backRequested();
    void retryRequested();

private:
    void buildLayout();
    QWidget* buildBusyPanel();
    QWidget* buildProgressPanel();
    void showBusyPanel();
    void showProgressPanel();
    void restartSpeedWindow();
    void updateSpeed(const models::DownloadProgress& progress);
    void updateBytes(const models::DownloadProgress& progress);
    void showCounts(bool shown);
    void showResultFace(const QString& title, bool success, const QString& message, bool canRetry);

    QWidget* m_progressPanel = nullptr;
    QProgressBar* m_overallBar = nullptr;
    QProgressBar* m_fileBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_speedLabel = nullptr;
    QLabel* m_filesLabel = nullptr;
    QLabel* m_bytesLabel = nullptr;
    QLabel* m_timeLeftLabel = nullptr;
    ElidedLabel* m_currentFileLabel = nullptr;
    QWidget* m_overallGroup = nullptr;
    QWidget* m_fileGroup = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_retryButton = nullptr;
    QWidget* m_busyPanel = nullptr;
    QProgressBar* m_busyBar = nullptr;
    QLabel* m_busyLabel = nullptr;

    QElapsedTimer m_monotonic;
    Clock m_clock;
    std::int64_t m_speedWindowStart = 0;
    std::int64_t m_lastBytes = 0;
    bool m_speedWindowOpen = false;
    double m_smoothedRate = 0.0;  // bytes per second
    std::int64_t m_sampledMs = 0; // how much of the batch the rate has seen
    // Whether this batch has reported any files; without them the result face has no counts
    // worth showing.
    bool m_filesReported = false;
};

} // namespace orv::ui
