/*
 * Shows a centred column of title, busy bar, reason, status and countdown above two buttons, and
 * paces retries with two timers. The repeating retry timer emits retryRequested on each timeout,
 * while a 250 ms timer only redraws the seconds left until that timeout. startRetrying resets the
 * attempt count and starts both timers; stopRetrying stops them and hides the retry controls, so
 * "retry now" then does nothing. The caller sets the reason line separately, and the line is
 * hidden whenever its text is empty.
 */
#include "ui/ConnectionScreen.h"

#include "ui/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orv::ui {

namespace {

// Translated under the class's context through QCoreApplication because this free function has no
// tr() of its own. Used both for the first layout and on every startRetrying.
QString connectingText() {
    return QCoreApplication::translate("orv::ui::ConnectionScreen", "Подключение к серверу...");
}

// Often enough that the shown second never lags the real one by much.
constexpr int kCountdownStepMs = 250;

// %1 sets the border, the text and the hover border; %2 sets only the hover background. Both
// buttons share this rule and differ only in these two colours.
QString buttonStyle(QLatin1StringView colour, const QString& hoverBackground) {
    return QStringLiteral("QPushButton {"
                          "  background: transparent;"
                          "  border: 2px solid %1;"
                          "  border-radius: 8px;"
                          "  color: %1;"
                          "  font-size: 14px;"
                          "  font-weight: 600;"
                          "  padding: 10px 24px;"
                          "}"
                          "QPushButton:hover {"
                          "  background: %2;"
                          "  border-color: %1;"
                          "}")
        .arg(QString(colour), hoverBackground);
}

} // namespace

ConnectionScreen::ConnectionScreen(QWidget* parent)
    : QWidget(parent) {
    m_retryTimer = new QTimer(this);
    // Repeating, so after each timeout it restarts with the same interval and remainingTime always
    // counts toward the next try.
    m_retryTimer->setSingleShot(false);
    // A coarse timer may fire a few percent late, and the countdown would show a second more
    // than the interval.
    m_retryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_retryTimer, &QTimer::timeout, this, &ConnectionScreen::onRetryTick);
    // Only its interval is set here; startRetrying and stopRetrying start and stop it together
    // with the retry timer.
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(kCountdownStepMs);
    connect(m_countdownTimer, &QTimer::timeout, this, &ConnectionScreen::updateCountdown);

    // Must run before the connects below, which use the buttons it creates.
    buildLayout();

    connect(m_closeButton, &QPushButton::clicked, this, &ConnectionScreen::closeRequested);
    connect(m_retryNowButton, &QPushButton::clicked, this, &ConnectionScreen::onRetryNow);
}

ConnectionScreen::~ConnectionScreen() = default;

void ConnectionScreen::buildLayout() {
    // The outer layout centres the fixed-width container inside the screen.
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto* container = new QWidget(this);
    auto* layout = new QVBoxLayout(container);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignCenter);

    m_titleLabel = new QLabel(QStringLiteral("OrvLauncher"), container);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(24);
    titleFont.setWeight(QFont::Bold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(textColourRule(kBrandColour));

    m_progressBar = new QProgressBar(container);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // A 0..0 range makes Qt draw a moving busy indicator instead of a percentage.
    m_progressBar->setRange(0, 0);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar {"
                                                "  background: #050a16;"
                                                "  border: 1px solid #1a3a5c;"
                                                "  border-radius: 3px;"
                                                "}"
                                                "QProgressBar::chunk {"
                                                "  background: ") +
                                 kBrandColour +
                                 QStringLiteral(";"
                                                "  border-radius: 2px;"
                                                "}"));

    m_statusLabel = new QLabel(connectingText(), container);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setStyleSheet(QStringLiteral("color: #636e82; font-size: 14px;"));

    m_reasonLabel = new QLabel(container);
    m_reasonLabel->setObjectName(QStringLiteral("reasonLabel"));
    m_reasonLabel->setAlignment(Qt::AlignCenter);
    m_reasonLabel->setWordWrap(true);
    m_reasonLabel->setStyleSheet(QStringLiteral("color: #c8d6e5; font-size: 14px;"));
    // Stays hidden until setReason gives it text.
    m_reasonLabel->hide();

    m_countdownLabel = new QLabel(container);
    m_countdownLabel->setObjectName(QStringLiteral("countdownLabel"));
    m_countdownLabel->setAlignment(Qt::AlignCenter);
    m_countdownLabel->setStyleSheet(QStringLiteral("color: #636e82; font-size: 12px;"));
    // Hidden until startRetrying shows it; updateCountdown hides it again once the retry timer is
    // stopped.
    m_countdownLabel->hide();

    m_retryNowButton = new QPushButton(tr("Повторить сейчас"), container);
    m_retryNowButton->setObjectName(QStringLiteral("retryNowButton"));
    m_retryNowButton->setMinimumHeight(40);
    m_retryNowButton->setCursor(Qt::PointingHandCursor);
    m_retryNowButton->setStyleSheet(buttonStyle(kBrandColour, QStringLiteral("#0e2240")) +
                                    buttonFocusRule());
    // Takes the already translated label text, so a screen reader announces the same words.
    m_retryNowButton->setAccessibleName(m_retryNowButton->text());
    // Shown only while retrying, because onRetryNow ignores clicks at other times.
    m_retryNowButton->hide();

    m_closeButton = new QPushButton(tr("Закрыть лаунчер"), container);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setMinimumHeight(40);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(buttonStyle(kErrorColour, QStringLiteral("#1a0e12")) +
                                 buttonFocusRule());
    m_closeButton->setAccessibleName(m_closeButton->text());

    // Created without a parent; it takes one when it is added to the column below.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_retryNowButton);
    buttons->addWidget(m_closeButton);

    layout->addWidget(m_titleLabel);
    layout->addSpacing(12);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_reasonLabel);
    layout->addWidget(m_statusLabel);
    layout->addWidget(m_countdownLabel);
    layout->addSpacing(20);
    layout->addLayout(buttons);

    // Wide enough for both buttons side by side with their whole labels.
    const QMargins margins = layout->contentsMargins();
    // For example, margins of 11 and 11, button hints of 150 and 140, and a spacing of 12 give
    // 324, so the width stays at 400. Only longer translated labels push it wider.
    const int buttonsWidth = margins.left() + m_retryNowButton->sizeHint().width() +
                             buttons->spacing() + m_closeButton->sizeHint().width() +
                             margins.right();
    container->setFixedWidth(std::max(400, buttonsWidth));
    outer->addWidget(container);
}

// intervalMs becomes the retry period. The countdown is drawn at once rather than after the first
// 250 ms tick, and calling this again numbers attempts from 1 anew.
void ConnectionScreen::startRetrying(int intervalMs) {
    m_attempt = 0;
    m_statusLabel->setText(connectingText());
    m_progressBar->show();
    m_retryTimer->start(intervalMs);
    m_countdownTimer->start();
    m_retryNowButton->show();
    updateCountdown();
}

// The status and reason texts stay as they are; only the retry machinery and its controls go away.
void ConnectionScreen::stopRetrying() {
    m_retryTimer->stop();
    m_countdownTimer->stop();
    m_progressBar->hide();
    m_countdownLabel->hide();
    m_retryNowButton->hide();
}

void ConnectionScreen::setReason(models::HealthStatus status) {
    switch (status) {
    case models::HealthStatus::NoAnswer:
        m_reasonLabel->setText(tr("Сервер сообщества не отвечает. Проверьте подключение к "
                                  "интернету."));
        break;
    case models::HealthStatus::Maintenance:
        m_reasonLabel->setText(tr("На сервере сообщества идут технические работы. Лаунчер "
                                  "подключится сам, как только они закончатся."));
        break;
    case models::HealthStatus::Reachable:
        m_reasonLabel->clear();
        break;
    }
    // Visibility follows the text, so Reachable, which clears it, hides the line.
    m_reasonLabel->setVisible(!m_reasonLabel->text().isEmpty());
}

void ConnectionScreen::onRetryTick() {
    retry();
}

void ConnectionScreen::onRetryNow() {
    // After stopRetrying no check is asked for, even when this slot is reached.
    if (!m_retryTimer->isActive())
        return;
    // The next scheduled try counts a whole interval from this one.
    m_retryTimer->start();
    retry();
}

// Shared by the timer and the button: each counts as one attempt, numbered from 1 after each
// startRetrying.
void ConnectionScreen::retry() {
    ++m_attempt;
    m_statusLabel->setText(tr("Попытка подключения #%1...").arg(m_attempt));
    // Redrawn before the signal is emitted, so the countdown already shows the new full interval.
    updateCountdown();
    emit retryRequested();
}

void ConnectionScreen::updateCountdown() {
    if (!m_retryTimer->isActive()) {
        m_countdownLabel->hide();
        return;
    }
    // Rounded up: "0 с" while the try is still ahead would be a lie.
    const int seconds = (std::max(m_retryTimer->remainingTime(), 0) + 999) / 1000;
    m_countdownLabel->setText(tr("Следующая попытка через %1 с").arg(seconds));
    m_countdownLabel->show();
}

} // namespace orv::ui
