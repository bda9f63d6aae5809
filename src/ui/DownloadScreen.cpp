/*
 * Shows a download in one of two panels. The busy panel has a label and a moving bar for work
 * without counts; the progress panel, which takes its place with the first progress record, has
 * file and byte counts, overall and current-file bars, speed and time left. Speed is measured in
 * windows longer than 500 ms and blended into a smoothed rate, timed by a millisecond clock that
 * is a monotonic timer by default and that setClock can replace. showResult and showFailure end a
 * run by swapping Cancel for Back and, when allowed, Retry. reset returns every widget and the
 * speed measurement to the preparing state.
 */
#include "ui/DownloadScreen.h"

#include "ui/ElidedLabel.h"
#include "ui/ErrorText.h"
#include "ui/Theme.h"
#include "ui/TwoToneProgressBar.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orv::ui {

namespace {

// A window no longer than this is skipped, and its bytes count into the next, longer one.
constexpr std::int64_t kSpeedWindowMs = 500;
// The smoothing time of the speed, and how much of the download is seen before a time left is
// estimated from it.
constexpr double kSmoothingSeconds = 2.0;
constexpr std::int64_t kEstimateAfterMs = 1500;
// Above this many seconds the time left is shown only as more than a day.
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

QString preparingText() {
    return QCoreApplication::translate("orv::ui::DownloadScreen", "Подготовка...");
}

QString idleStatusStyle() {
    return textColourRule(kBrandColour);
}

QString noFilesText() {
    return QCoreApplication::translate("orv::ui::DownloadScreen", "0/0 файлов");
}

QString speedPendingText() {
    return QCoreApplication::translate("orv::ui::DownloadScreen", "Скорость: расчёт...");
}

QString mutedStyle() {
    return textColourRule(kMutedTextColour);
}

// The noun agrees with the total it follows: "3/21 файл (1 ошибка)". The plural forms are the
// catalogue's, the Russian ones included.
QString filesText(std::int32_t completed, std::int32_t total, std::int32_t failed) {
    // %n chooses the plural form: the errors text follows the failed count, the files text follows
    // the total.
    const QString errors =
        QCoreApplication::translate("orv::ui::DownloadScreen", "%n ошибок", nullptr, failed);
    return QCoreApplication::translate("orv::ui::DownloadScreen", "%1/%n файлов (%2)", nullptr,
                                       total)
        .arg(completed)
        .arg(errors);
}

// Truncates, so 999 of 1000 gives 99 and not 100. Every caller first checks that whole is above
// zero.
int percent(std::int64_t part, std::int64_t whole) {
    return static_cast<int>(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

QPushButton* footerButton(const QString& text, const char* objectName, QWidget* parent) {
    auto* button = actionButton(text, objectName, parent);
    // At least the nominal width, wider when the label needs it, so it is never clipped.
    button->setMinimumWidth(90);
    return button;
}

} // namespace

DownloadScreen::DownloadScreen(QWidget* parent)
    : QWidget(parent) {
    m_monotonic.start();
    // Counts milliseconds since construction; setClock swaps in another source.
    m_clock = [this] {
        return static_cast<std::int64_t>(m_monotonic.elapsed());
    };

    buildLayout();

    // Needs m_clock, which is set above.
    restartSpeedWindow();
    // The screen opens on the busy panel until updateProgress or a result switches panels.
    m_progressPanel->hide();
    m_busyPanel->show();
}

DownloadScreen::~DownloadScreen() = default;

void DownloadScreen::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->setSpacing(10);

    // Both panels are built before the buttons, so the footer row sits below them.
    m_busyPanel = buildBusyPanel();
    m_progressPanel = buildProgressPanel();

    auto* buttons = new QHBoxLayout;
    m_backButton = footerButton(tr("Назад"), "backButton", this);
    m_backButton->hide();
    m_retryButton = footerButton(tr("Повторить"), "retryButton", this);
    m_retryButton->hide();
    m_cancelButton = footerButton(tr("Отмена"), "cancelButton", this);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_retryButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);

    root->addWidget(m_busyPanel);
    root->addWidget(m_progressPanel);
    root->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &DownloadScreen::cancelRequested);
    connect(m_backButton, &QPushButton::clicked, this, &DownloadScreen::backRequested);
    connect(m_retryButton, &QPushButton::clicked, this, &DownloadScreen::retryRequested);
}

QWidget* DownloadScreen::buildBusyPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("busyPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(16);

    m_busyLabel = new QLabel(preparingText(), panel);
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    QFont font = m_busyLabel->font();
    font.setPointSize(16);
    font.setWeight(QFont::Bold);
    m_busyLabel->setFont(font);
    m_busyLabel->setAlignment(Qt::AlignCenter);
    m_busyLabel->setStyleSheet(textColourRule(kBrandColour));

    m_busyBar = new QProgressBar(panel);
    m_busyBar->setObjectName(QStringLiteral("busyBar"));
    m_busyBar->setRange(0, 0);
    m_busyBar->setFixedHeight(6);
    m_busyBar->setFixedWidth(300);
    m_busyBar->setTextVisible(false);

    layout->addWidget(m_busyLabel);
    layout->addWidget(m_busyBar, 0, Qt::AlignCenter);
    return panel;
}

QWidget* DownloadScreen::buildProgressPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("progressPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);

    m_statusLabel = new QLabel(preparingText(), panel);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    QFont font = m_statusLabel->font();
    font.setPointSize(14);
    font.setWeight(QFont::Bold);
    m_statusLabel->setFont(font);
    m_statusLabel->setStyleSheet(idleStatusStyle());

    m_messageLabel = new QLabel(panel);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // Carries texts that reach us from the network: never read as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageLabel->setStyleSheet(QStringLiteral("color: #c8d6e5; font-size: 13px;"));
    m_messageLabel->hide();

    // Kept in m_overallGroup and m_fileGroup so that showCounts can hide both groups together.
    auto* overallGroup = new QGroupBox(tr("Общий прогресс"), panel);
    overallGroup->setObjectName(QStringLiteral("overallGroup"));
    auto* overallLayout = new QVBoxLayout(overallGroup);
    // The theme's group box padding is the inset; no layout margins on top of it.
    overallLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLabel = new QLabel(noFilesText(), overallGroup);
    m_filesLabel->setObjectName(QStringLiteral("filesLabel"));
    m_bytesLabel = new QLabel(overallGroup);
    m_bytesLabel->setObjectName(QStringLiteral("bytesLabel"));
    m_bytesLabel->hide();
    auto* countsRow = new QHBoxLayout;
    countsRow->addWidget(m_filesLabel);
    countsRow->addStretch();
    countsRow->addWidget(m_bytesLabel);
    m_overallBar = new TwoToneProgressBar(overallGroup);
    m_overallBar->setObjectName(QStringLiteral("overallBar"));
    m_overallBar->setRange(0, 100);
    m_overallBar->setMinimumHeight(24);
    overallLayout->addLayout(countsRow);
    overallLayout->addWidget(m_overallBar);

    auto* fileGroup = new QGroupBox(tr("Текущий файл"), panel);
    fileGroup->setObjectName(QStringLiteral("fileGroup"));
    auto* fileLayout = new QVBoxLayout(fileGroup);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    m_currentFileLabel = new ElidedLabel(fileGroup);
    m_currentFileLabel->setObjectName(QStringLiteral("currentFileLabel"));
    // A pack's paths share their first folders; the file name at the end tells them apart.
    m_currentFileLabel->setElideMode(Qt::ElideMiddle);
    m_currentFileLabel->hide();
    m_fileBar = new TwoToneProgressBar(fileGroup);
    m_fileBar->setObjectName(QStringLiteral("fileBar"));
    m_fileBar->setRange(0, 100);
    m_speedLabel = new QLabel(speedPendingText(), fileGroup);
    m_speedLabel->setObjectName(QStringLiteral("speedLabel"));
    m_speedLabel->setStyleSheet(mutedStyle());
    m_timeLeftLabel = new QLabel(fileGroup);
    m_timeLeftLabel->setObjectName(QStringLiteral("timeLeftLabel"));
    m_timeLeftLabel->setStyleSheet(mutedStyle());
    m_timeLeftLabel->hide();
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(m_speedLabel);
    speedRow->addStretch();
    speedRow->addWidget(m_timeLeftLabel);
    fileLayout->addWidget(m_currentFileLabel);
    fileLayout->addWidget(m_fileBar);
    fileLayout->addLayout(speedRow);

    layout->addWidget(m_statusLabel);
    layout->addWidget(m_messageLabel);
    layout->addWidget(overallGroup);
    layout->addWidget(fileGroup);
    layout->addStretch();
    m_overallGroup = overallGroup;
    m_fileGroup = fileGroup;
    return panel;
}

void DownloadScreen::setClock(Clock clock) {
    // Restarting the measurement keeps any window from spanning readings of two different clocks.
    m_clock = std::move(clock);
    restartSpeedWindow();
}

void DownloadScreen::reset() {
    m_overallBar->setValue(0);
    m_fileBar->setValue(0);
    m_statusLabel->setText(preparingText());
    m_statusLabel->setStyleSheet(idleStatusStyle());
    m_messageLabel->clear();
    m_messageLabel->hide();
    m_filesLabel->setText(noFilesText());
    m_filesLabel->setStyleSheet(QString());
    m_bytesLabel->clear();
    m_bytesLabel->hide();
    m_speedLabel->setText(speedPendingText());
    m_timeLeftLabel->clear();
    m_timeLeftLabel->hide();
    m_currentFileLabel->setText(QString());
    m_currentFileLabel->hide();
    // Cleared so that a result arriving before any file count of the new run hides the empty
    // groups.
    m_filesReported = false;
    showCounts(true);
    m_cancelButton->show();
    m_backButton->hide();
    m_retryButton->hide();
    restartSpeedWindow();
    m_busyLabel->setText(preparingText());
    showBusyPanel();
}

// Only switches which panel is visible; the progress panel's texts and bars stay as they were.
void DownloadScreen::showBusy(const QString& text) {
    m_busyLabel->setText(text);
    m_retryButton->hide();
    showBusyPanel();
}

// The status label belongs to the progress panel, and the busy label copies the text only while
// its own panel is the one showing.
void DownloadScreen::setStatus(const QString& text) {
    m_statusLabel->setText(text);
    // Asked directly rather than through isVisible(): the answer must not depend on whether
    // the window itself is on screen.
    if (!m_busyPanel->isHidden())
        m_busyLabel->setText(text);
}

void DownloadScreen::updateProgress(const models::DownloadProgress& progress) {
    // The first record swaps the busy panel for the progress panel; later records leave the panels
    // as they are.
    if (m_progressPanel->isHidden())
        showProgressPanel();
    m_retryButton->hide();
    // Brings back the counts that an earlier result may have hidden.
    showCounts(true);
    // Only a nonzero total counts as reported, so a run that only sent empty records shows no
    // groups in its result.
    if (progress.totalFiles > 0)
        m_filesReported = true;

    m_filesLabel->setText(
        filesText(progress.completedFiles, progress.totalFiles, progress.failedFiles));
    // A failed file is news the player must not miss among the counts.
    m_filesLabel->setStyleSheet(progress.failedFiles > 0 ? textColourRule(kErrorColour)
                                                         : QString());
    // -1 means there is no basis for a percentage, and the bar keeps its last value.
    if (const int overall = overallPercent(progress); overall >= 0)
        m_overallBar->setValue(overall);
    // An empty name keeps the last file shown.
    if (!progress.currentFile.empty()) {
        m_currentFileLabel->setText(QString::fromStdString(progress.currentFile));
        m_currentFileLabel->show();
    }
    // A zero total, meaning an unknown size, leaves the file bar unchanged.
    if (progress.currentFileTotal > 0)
        m_fileBar->setValue(percent(progress.currentFileBytes, progress.currentFileTotal));

    updateBytes(progress);
    updateSpeed(progress);
}

void DownloadScreen::updateBytes(const models::DownloadProgress& progress) {
    const QString text = bytesText(progress.downloadedBytes, progress.totalBytes);
    m_bytesLabel->setText(text);
    m_bytesLabel->setVisible(!text.isEmpty());
}

void DownloadScreen::updateSpeed(const models::DownloadProgress& progress) {
    const std::int64_t now = m_clock();
    // The window opens with the first record of the batch: the wait for the first byte (the
    // manifest, the connection) is not the pace of the download.
    if (!m_speedWindowOpen) {
        m_speedWindowOpen = true;
        m_speedWindowStart = now;
        m_lastBytes = progress.downloadedBytes;
        return;
    }
    const std::int64_t elapsedMs = now - m_speedWindowStart;
    // Returns before m_lastBytes and the window start move, so this short stretch is measured as
    // part of the next window.
    if (elapsedMs <= kSpeedWindowMs)
        return;
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    // If the reported bytes go down, the difference is negative and the rate is clamped to 0.
    const double windowRate =
        std::max(0.0, static_cast<double>(progress.downloadedBytes - m_lastBytes) / seconds);
    // Smoothed over a few seconds, so one slow or fast window neither freezes nor throws the
    // estimate; the weight of a window grows with its length.
    if (m_sampledMs == 0) {
        // The first window is taken as it is; blending from the initial 0 would start the shown
        // speed far too low.
        m_smoothedRate = windowRate;
    } else {
        // For example, a 0.6 s window gives a weight of 1 - e^-0.3, about 0.26, so the rate moves
        // 26% of the way toward the window's rate. A 2 s window moves it about 63%.
        const double weight = 1.0 - std::exp(-seconds / kSmoothingSeconds);
        m_smoothedRate += weight * (windowRate - m_smoothedRate);
    }
    // Total length of the windows seen so far; the time-left estimate waits until this reaches
    // 1500 ms.
    m_sampledMs += elapsedMs;
    m_speedLabel->setText(speedText(m_smoothedRate));
    // No estimate from the first glimpse of a download: it would swing wildly.
    const QString timeLeft =
        m_sampledMs >= kEstimateAfterMs
            ? timeLeftText(
                  std::max<std::int64_t>(0, progress.totalBytes - progress.downloadedBytes),
                  m_smoothedRate)
            : QString();
    m_timeLeftLabel->setText(timeLeft);
    m_timeLeftLabel->setVisible(!timeLeft.isEmpty());
    m_lastBytes = progress.downloadedBytes;
    m_speedWindowStart = now;
}

// A negative or non-finite rate shows as 0, and the rate is rounded to whole bytes before sizeText
// formats it.
QString DownloadScreen::speedText(double bytesPerSecond) {
    const auto bytes = static_cast<qint64>(
        std::llround(std::isfinite(bytesPerSecond) ? std::max(bytesPerSecond, 0.0) : 0.0));
    return tr("Скорость: %1/с").arg(ErrorText::sizeText(bytes));
}

QString DownloadScreen::bytesText(std::int64_t doneBytes, std::int64_t totalBytes) {
    // With an unknown total the text is empty, and updateBytes then hides the label.
    if (totalBytes <= 0)
        return {};
    // Whatever a sender reports, the line never claims more than the total nor less than none.
    const std::int64_t done = std::clamp<std::int64_t>(doneBytes, 0, totalBytes);
    return ErrorText::sizeText(done) + QStringLiteral(" / ") + ErrorText::sizeText(totalBytes);
}

// The order matters: all files counted decides 100 first, bytes come next but are capped at 99,
// and file counts are used only when no byte total is known.
int DownloadScreen::overallPercent(const models::DownloadProgress& progress) {
    if (progress.totalFiles > 0 && progress.completedFiles >= progress.totalFiles)
        return 100;
    if (progress.totalBytes > 0) {
        // Retried transfers count their bytes again: the bar shows full only when every file
        // is.
        const std::int64_t done =
            std::clamp<std::int64_t>(progress.downloadedBytes, 0, progress.totalBytes);
        // For example, 1000 of 1000 bytes with 2 of 3 files done gives 99.
        return std::min(percent(done, progress.totalBytes), 99);
    }
    if (progress.totalFiles > 0)
        return percent(progress.completedFiles, progress.totalFiles);
    return -1;
}

QString DownloadScreen::timeLeftText(std::int64_t bytesLeft, double bytesPerSecond) {
    // A NaN rate fails the "> 0.0" test, so it also yields empty text.
    if (bytesLeft <= 0 || !(bytesPerSecond > 0.0) || !std::isfinite(bytesPerSecond))
        return {};
    // Rounded up: "0 с" would claim the download is over while bytes are still missing.
    const double seconds = std::ceil(static_cast<double>(bytesLeft) / bytesPerSecond);
    if (seconds > static_cast<double>(kSecondsPerDay))
        return tr("Осталось: больше суток");
    const auto whole = static_cast<std::int64_t>(seconds);
    QString left;
    // Examples: 59 s shows seconds; 125 s gives 2 min 5 s; 3601 s becomes (3601+59)/60 = 61
    // minutes, which is 1 h 1 min; 7200 s gives exactly 2 h.
    if (whole < 60) {
        left = tr("Осталось: %1 с").arg(whole);
    } else if (whole < 60 * 60) {
        const std::int64_t restSeconds = whole % 60;
        left = restSeconds == 0 ? tr("Осталось: %1 мин").arg(whole / 60)
                                : tr("Осталось: %1 мин %2 с").arg(whole / 60).arg(restSeconds);
    } else {
        // Seconds are noise at this length; minutes are rounded up like the seconds above.
        const std::int64_t minutes = (whole + 59) / 60;
        const std::int64_t restMinutes = minutes % 60;
        left = restMinutes == 0 ? tr("Осталось: %1 ч").arg(minutes / 60)
                                : tr("Осталось: %1 ч %2 мин").arg(minutes / 60).arg(restMinutes);
    }
    return left;
}

// Picks one of two fixed titles; on success canRetry is passed as false, so Retry never shows.
void DownloadScreen::showResult(bool success, const QString& message, bool canRetry) {
    if (success)
        showResultFace(tr("Готово к игре!"), true, message, false);
    else
        showResultFace(tr("Обновление не удалось"), false, message, canRetry);
}

void DownloadScreen::showFailure(const QString& title, const QString& message, bool canRetry) {
    showResultFace(title, false, message, canRetry);
}

void DownloadScreen::showResultFace(const QString& title, bool success, const QString& message,
                                    bool canRetry) {
    showProgressPanel();
    m_statusLabel->setText(title);
    m_statusLabel->setStyleSheet(success ? QStringLiteral("color: #92FF94; font-weight: bold;")
                                         : QStringLiteral("color: #ff6b6b; font-weight: bold;"));
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
    // A play that ended before any file was counted (say, the manifest could not be fetched)
    // has no "0/0" and empty bars worth showing, only the message.
    showCounts(m_filesReported);
    // Nothing is on its way any more.
    m_timeLeftLabel->hide();
    m_cancelButton->hide();
    m_backButton->show();
    // Retry appears only on failure and only when the caller allows it.
    m_retryButton->setVisible(!success && canRetry);
}

void DownloadScreen::showBusyPanel() {
    m_progressPanel->hide();
    m_busyPanel->show();
}

void DownloadScreen::showProgressPanel() {
    m_busyPanel->hide();
    m_progressPanel->show();
}

void DownloadScreen::showCounts(bool shown) {
    m_overallGroup->setVisible(shown);
    m_fileGroup->setVisible(shown);
}

// The next record opens a new window. Because the rate and the sampled time start over, time left
// again waits for 1500 ms of samples.
void DownloadScreen::restartSpeedWindow() {
    m_speedWindowOpen = false;
    m_speedWindowStart = m_clock();
    m_lastBytes = 0;
    m_smoothedRate = 0.0;
    m_sampledMs = 0;
}

} // namespace orv::ui
