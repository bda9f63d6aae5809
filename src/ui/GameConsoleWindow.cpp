#include "ui/GameConsoleWindow.h"

#include "ui/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orv::ui {

namespace {

// Often enough to feel live, rarely enough that a flood costs one layout per batch.
constexpr int kFlushIntervalMs = 50;

} // namespace

GameConsoleWindow::GameConsoleWindow(const QString& serverName, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setServerName(serverName);
    if (!parent)
        setStyleSheet(globalStyleSheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    m_output = gameOutputView(this);
    // Unwrapped lines keep appending cheap and stack traces aligned.
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_output->setMaximumBlockCount(kMaxLines);
    layout->addWidget(m_output, 1);

    auto* row = new QHBoxLayout;
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setStyleSheet(textColourRule(kMutedTextColour));
    m_copyButton = actionButton(tr("Копировать"), "copyButton", this);
    row->addWidget(m_statusLabel, 1);
    row->addWidget(m_copyButton);
    layout->addLayout(row);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &GameConsoleWindow::flush);
    connect(m_copyButton, &QPushButton::clicked, this, &GameConsoleWindow::copyAll);

    resize(760, 480);
}

GameConsoleWindow::~GameConsoleWindow() = default;

void GameConsoleWindow::setServerName(const QString& serverName) {
    setWindowTitle(serverName.isEmpty() ? tr("Консоль игры")
                                        : tr("Консоль игры — %1").arg(serverName));
}

void GameConsoleWindow::appendLine(const QString& line) {
    QString text = line;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    m_pending.append(text);
    // Lines the view would drop at once are not worth keeping until the next batch.
    if (m_pending.size() > kMaxLines)
        m_pending.remove(0, m_pending.size() - kMaxLines);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void GameConsoleWindow::setFinished() {
    flush();
    m_statusLabel->setText(tr("Игра завершилась"));
}

void GameConsoleWindow::flush() {
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    QScrollBar* bar = m_output->verticalScrollBar();
    // A player who scrolled up to read keeps their place; one at the bottom follows the game.
    const bool atBottom = bar->value() >= bar->maximum();
    m_output->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void GameConsoleWindow::copyAll() {
    flush();
    QGuiApplication::clipboard()->setText(m_output->toPlainText());
}

} // namespace orv::ui
