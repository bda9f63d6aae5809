#include "ui/DownloadScreen.h"

#include "ui/Theme.h"
#include "ui/TwoToneProgressBar.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv::ui {

namespace {

constexpr std::int64_t kSpeedWindowMs = 500;
constexpr double kBytesPerMebibyte = 1048576.0;

QString preparingText() {
    return QStringLiteral("Подготовка...");
}

QString idleStatusStyle() {
    return QStringLiteral("color: #26A4EF;");
}

QString noFilesText() {
    return QStringLiteral("0/0 файлов");
}

QString speedPendingText() {
    return QStringLiteral("Скорость: расчёт...");
}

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
    m_clock = [this] {
        return static_cast<std::int64_t>(m_monotonic.elapsed());
    };

    buildLayout();

    restartSpeedWindow();
    m_progressPanel->hide();
    m_busyPanel->show();
}

DownloadScreen::~DownloadScreen() = default;

void DownloadScreen::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->setSpacing(10);

    m_busyPanel = buildBusyPanel();
    m_progressPanel = buildProgressPanel();

    auto* buttons = new QHBoxLayout;
    m_backButton = footerButton(QStringLiteral("Назад"), "backButton", this);
    m_backButton->hide();
    m_cancelButton = footerButton(QStringLiteral("Отмена"), "cancelButton", this);
    buttons->addWidget(m_backButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);

    root->addWidget(m_busyPanel);
    root->addWidget(m_progressPanel);
    root->addLayout(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &DownloadScreen::cancelRequested);
    connect(m_backButton, &QPushButton::clicked, this, &DownloadScreen::backRequested);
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
    m_busyLabel->setStyleSheet(QStringLiteral("color: #26A4EF;"));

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

    auto* overallGroup = new QGroupBox(QStringLiteral("Общий прогресс"), panel);
    auto* overallLayout = new QVBoxLayout(overallGroup);
    // The theme's group box padding is the inset; no layout margins on top of it.
    overallLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLabel = new QLabel(noFilesText(), overallGroup);
    m_filesLabel->setObjectName(QStringLiteral("filesLabel"));
    m_overallBar = new TwoToneProgressBar(overallGroup);
    m_overallBar->setObjectName(QStringLiteral("overallBar"));
    m_overallBar->setRange(0, 100);
    m_overallBar->setMinimumHeight(24);
    overallLayout->addWidget(m_filesLabel);
    overallLayout->addWidget(m_overallBar);

    auto* fileGroup = new QGroupBox(QStringLiteral("Текущий файл"), panel);
    auto* fileLayout = new QVBoxLayout(fileGroup);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    m_fileBar = new TwoToneProgressBar(fileGroup);
    m_fileBar->setObjectName(QStringLiteral("fileBar"));
    m_fileBar->setRange(0, 100);
    m_speedLabel = new QLabel(speedPendingText(), fileGroup);
    m_speedLabel->setObjectName(QStringLiteral("speedLabel"));
    m_speedLabel->setStyleSheet(QStringLiteral("color: #636e82;"));
    fileLayout->addWidget(m_fileBar);
    fileLayout->addWidget(m_speedLabel);

    layout->addWidget(m_statusLabel);
    layout->addWidget(m_messageLabel);
    layout->addWidget(overallGroup);
    layout->addWidget(fileGroup);
    layout->addStretch();
    return panel;
}

void DownloadScreen::setClock(Clock clock) {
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
    m_speedLabel->setText(speedPendingText());
    m_cancelButton->show();
    m_backButton->hide();
    m_lastBytes = 0;
    restartSpeedWindow();
    m_busyLabel->setText(preparingText());
    showBusyPanel();
}

void DownloadScreen::showBusy(const QString& text) {
    m_busyLabel->setText(text);
    showBusyPanel();
}

void DownloadScreen::setStatus(const QString& text) {
    m_statusLabel->setText(text);
    // Asked directly rather than through isVisible(): the answer must not depend on whether
    // the window itself is on screen.
    if (!m_busyPanel->isHidden())
        m_busyLabel->setText(text);
}

void DownloadScreen::updateProgress(const network::DownloadProgress& progress) {
    if (m_progressPanel->isHidden())
        showProgressPanel();

    m_filesLabel->setText(QStringLiteral("%1/%2 файлов (%3 ошибок)")
                              .arg(progress.completedFiles)
                              .arg(progress.totalFiles)
                              .arg(progress.failedFiles));
    if (progress.totalFiles > 0)
        m_overallBar->setValue(percent(progress.completedFiles, progress.totalFiles));
    if (progress.currentFileTotal > 0)
        m_fileBar->setValue(percent(progress.currentFileBytes, progress.currentFileTotal));

    updateSpeed(progress.downloadedBytes);
}

void DownloadScreen::updateSpeed(std::int64_t downloadedBytes) {
    const std::int64_t elapsedMs = m_clock() - m_speedWindowStart;
    if (elapsedMs <= kSpeedWindowMs)
        return;
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    const double speed =
        static_cast<double>(downloadedBytes - m_lastBytes) / kBytesPerMebibyte / seconds;
    m_speedLabel->setText(QStringLiteral("Скорость: %1 МБ/с").arg(speed, 0, 'f', 2));
    m_lastBytes = downloadedBytes;
    restartSpeedWindow();
}

void DownloadScreen::showResult(bool success, const QString& message) {
    showProgressPanel();
    if (success) {
        m_statusLabel->setText(QStringLiteral("Готово к игре!"));
        m_statusLabel->setStyleSheet(QStringLiteral("color: #92FF94; font-weight: bold;"));
    } else {
        m_statusLabel->setText(QStringLiteral("Обновление не удалось"));
        m_statusLabel->setStyleSheet(QStringLiteral("color: #ff6b6b; font-weight: bold;"));
    }
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
    m_cancelButton->hide();
    m_backButton->show();
}

void DownloadScreen::showBusyPanel() {
    m_progressPanel->hide();
    m_busyPanel->show();
}

void DownloadScreen::showProgressPanel() {
    m_busyPanel->hide();
    m_progressPanel->show();
}

void DownloadScreen::restartSpeedWindow() {
    m_speedWindowStart = m_clock();
}

} // namespace orv::ui
