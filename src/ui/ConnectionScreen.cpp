#include "ui/ConnectionScreen.h"

#include "ui/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orv::ui {

namespace {

QString connectingText() {
    return QStringLiteral("Подключение к серверу...");
}

} // namespace

ConnectionScreen::ConnectionScreen(QWidget* parent)
    : QWidget(parent) {
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(false);
    connect(m_retryTimer, &QTimer::timeout, this, &ConnectionScreen::onRetryTick);

    buildLayout();

    connect(m_closeButton, &QPushButton::clicked, this, &ConnectionScreen::closeRequested);
}

ConnectionScreen::~ConnectionScreen() = default;

void ConnectionScreen::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto* container = new QWidget(this);
    container->setFixedWidth(400);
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

    m_closeButton = new QPushButton(QStringLiteral("Закрыть лаунчер"), container);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setMinimumHeight(40);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton {"
                                                "  background: transparent;"
                                                "  border: 2px solid #ff6b6b;"
                                                "  border-radius: 8px;"
                                                "  color: #ff6b6b;"
                                                "  font-size: 14px;"
                                                "  font-weight: 600;"
                                                "  padding: 10px 24px;"
                                                "}"
                                                "QPushButton:hover {"
                                                "  background: #1a0e12;"
                                                "  border-color: #ff6b6b;"
                                                "}") +
                                 buttonFocusRule());
    m_closeButton->setAccessibleName(m_closeButton->text());

    layout->addWidget(m_titleLabel);
    layout->addSpacing(12);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_statusLabel);
    layout->addSpacing(20);
    layout->addWidget(m_closeButton);

    outer->addWidget(container);
}

void ConnectionScreen::startRetrying(int intervalMs) {
    m_attempt = 0;
    m_statusLabel->setText(connectingText());
    m_progressBar->show();
    m_retryTimer->start(intervalMs);
}

void ConnectionScreen::stopRetrying() {
    m_retryTimer->stop();
    m_progressBar->hide();
}

void ConnectionScreen::onRetryTick() {
    ++m_attempt;
    m_statusLabel->setText(QStringLiteral("Попытка подключения #%1...").arg(m_attempt));
    emit retryRequested();
}

} // namespace orv::ui
