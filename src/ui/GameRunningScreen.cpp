/*
 * Shows which server's game is running and for how long, and lets the player end it only after
 * confirming. showGame starts a one-second QTimer that refreshes the time label from the given
 * QElapsedTimer, and gameEnded stops it and dismisses any confirmation still open. The
 * confirmation box is opened without blocking and tracked through a QPointer, which reads null
 * once the box deletes itself on close. Only a click on its End button reaches onEndConfirmed,
 * which disables the end button and emits endGameRequested. The console button passes its click
 * straight on as consoleRequested.
 */
#include "ui/GameRunningScreen.h"

#include "ui/Theme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orv::ui {

namespace {

constexpr int kClockIntervalMs = 1000;

} // namespace

// The timer exists before buildLayout, and the button connections come after it, because
// m_endButton and m_consoleButton are null until buildLayout creates them.
GameRunningScreen::GameRunningScreen(QWidget* parent)
    : QWidget(parent) {
    m_clockTimer = new QTimer(this);
    connect(m_clockTimer, &QTimer::timeout, this, &GameRunningScreen::updateRunningTime);
    buildLayout();
    connect(m_endButton, &QPushButton::clicked, this, &GameRunningScreen::askToEndGame);
    connect(m_consoleButton, &QPushButton::clicked, this, &GameRunningScreen::consoleRequested);
}

GameRunningScreen::~GameRunningScreen() = default;

void GameRunningScreen::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto* container = new QWidget(this);
    container->setFixedWidth(420);
    auto* layout = new QVBoxLayout(container);
    layout->setSpacing(14);

    auto* title = new QLabel(tr("Игра запущена"), container);
    title->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = title->font();
    titleFont.setPointSize(22);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(textColourRule(kBrandColour));

    m_serverLabel = new QLabel(container);
    m_serverLabel->setObjectName(QStringLiteral("serverLabel"));
    m_serverLabel->setAlignment(Qt::AlignCenter);
    m_serverLabel->setWordWrap(true);
    m_serverLabel->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));

    m_timeLabel = new QLabel(container);
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->setStyleSheet(QStringLiteral("font-size: 14px;"));

    m_hintLabel = new QLabel(tr("Если игра не отвечает, её можно завершить. Несохранённый "
                                "прогресс в игре будет потерян."),
                             container);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setStyleSheet(QStringLiteral("color: #636e82; font-size: 13px;"));

    m_endButton = new QPushButton(tr("Завершить игру"), container);
    m_endButton->setObjectName(QStringLiteral("endGameButton"));
    m_endButton->setMinimumHeight(40);
    m_endButton->setCursor(Qt::PointingHandCursor);
    m_endButton->setStyleSheet(QStringLiteral("QPushButton {"
                                              "  border: 2px solid #ff6b6b;"
                                              "  color: #ff6b6b;"
                                              "}"
                                              "QPushButton:hover {"
                                              "  background: #1a0e12;"
                                              "}"
                                              "QPushButton:disabled {"
                                              "  color: #636e82;"
                                              "  border-color: #0e2236;"
                                              "}") +
                               buttonFocusRule());
    // Lets a screen reader announce the same words that are shown.
    m_endButton->setAccessibleName(m_endButton->text());

    // A console closed during the game is not lost: its output keeps arriving and can be shown
    // again from here.
    m_consoleButton = actionButton(tr("Показать консоль"), "showConsoleButton", container);
    m_consoleButton->setMinimumHeight(40);

    layout->addWidget(title);
    layout->addWidget(m_serverLabel);
    layout->addWidget(m_timeLabel);
    layout->addSpacing(8);
    layout->addWidget(m_hintLabel);
    layout->addSpacing(12);
    layout->addWidget(m_consoleButton);
    layout->addWidget(m_endButton);
    outer->addWidget(container);
}

// Resets the end button, which onEndConfirmed may have disabled and relabelled during an earlier
// game. Calling updateRunningTime before starting the timer fills the label at once instead of
// leaving it stale for the first second.
void GameRunningScreen::showGame(const QString& serverName, const QElapsedTimer& since) {
    m_since = since;
    m_serverLabel->setText(tr("Сервер: %1").arg(serverName));
    m_endButton->setEnabled(true);
    m_endButton->setText(tr("Завершить игру"));
    updateRunningTime();
    m_clockTimer->start(kClockIntervalMs);
}

// done(Cancel) closes the box without a button click, so the finished handler does not call
// onEndConfirmed. With WA_DeleteOnClose set, the box is then deleted and m_confirmation becomes
// null.
void GameRunningScreen::gameEnded() {
    m_clockTimer->stop();
    if (m_confirmation != nullptr)
        m_confirmation->done(QMessageBox::Cancel);
}

// The minutes part is taken modulo 60, and a larger unit always brings the smaller ones with it.
// For example, 3725 gives 1 h 2 min 5 s, 725 gives 12 min 5 s, and 59 gives only 59 s.
QString GameRunningScreen::runningText(std::int64_t seconds) {
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t rest = seconds % 60;
    if (hours > 0)
        return tr("Игра идёт %1 ч %2 мин %3 с").arg(hours).arg(minutes).arg(rest);
    if (minutes > 0)
        return tr("Игра идёт %1 мин %2 с").arg(minutes).arg(rest);
    return tr("Игра идёт %1 с").arg(rest);
}

void GameRunningScreen::updateRunningTime() {
    // An invalid timer, for example one never started because showGame has not run, counts as 0 s.
    // Dividing by 1000 truncates, so 1999 ms shows as 1 s.
    const std::int64_t seconds = m_since.isValid() ? m_since.elapsed() / 1000 : 0;
    m_timeLabel->setText(runningText(seconds));
}

// Not exec(): the game may end by itself while the question is open, and the screen must be free
// to go back to the list then.
void GameRunningScreen::askToEndGame() {
    // While a box is still open, another click only leaves that box in place, so the player never
    // faces two questions at once.
    if (m_confirmation != nullptr)
        return;
    auto* box = new QMessageBox(QMessageBox::Question, tr("Завершить игру?"),
                                tr("Игра будет закрыта сразу, несохранённый прогресс будет "
                                   "потерян. Завершить игру?"),
                                QMessageBox::NoButton, this);
    QPushButton* end = box->addButton(tr("Завершить"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(tr("Отмена"), QMessageBox::RejectRole);
    // Cancel is the default, so pressing Enter keeps the game running.
    box->setDefaultButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires however the box closes, including through gameEnded; only a click on the End
    // button counts as a confirmation.
    connect(box, &QMessageBox::finished, this, [this, box, end] {
        if (box->clickedButton() == end)
            onEndConfirmed();
    });
    m_confirmation = box;
    box->open();
}

// The disabled button cannot send a second request while the game is shutting down; the next
// showGame enables it again.
void GameRunningScreen::onEndConfirmed() {
    m_endButton->setEnabled(false);
    m_endButton->setText(tr("Завершение игры..."));
    emit endGameRequested();
}

} // namespace orv::ui
