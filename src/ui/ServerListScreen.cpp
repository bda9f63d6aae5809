#include "ui/ServerListScreen.h"

#include "models/QtText.h"
#include "ui/ElidedLabel.h"
#include "ui/ServerRowDelegate.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orv::ui {

using models::qtText;

namespace {

const char* const kPlayButtonStyle = "QPushButton {"
                                     "  background: transparent;"
                                     "  border: 2px solid #92FF94;"
                                     "  border-radius: 8px;"
                                     "  color: #92FF94;"
                                     "  font-size: 16px;"
                                     "  font-weight: 700;"
                                     "  letter-spacing: 1px;"
                                     "}"
                                     "QPushButton:hover {"
                                     "  color: #8FFDFF;"
                                     "  border-color: #8FFDFF;"
                                     "  background: #051214;"
                                     "}"
                                     "QPushButton:pressed {"
                                     "  background: #0c2022;"
                                     "}"
                                     "QPushButton:disabled {"
                                     "  color: #636e82;"
                                     "  border-color: #0e2236;"
                                     "}";

QString noSelectionText() {
    return QCoreApplication::translate("orv::ui::ServerListScreen",
                                       "Выберите сервер для подробностей");
}

// The fields come from the API: they are filled in one pass, so a "%2" inside a name stays
// text, and escaped, so markup inside them cannot restyle or break the summary.
QString detailsHtml(const models::ServerInfo& server) {
    const QString pattern =
        QStringLiteral("<b style='color:") + kBrandColour +
        QStringLiteral(";'>%1</b><br>%2<br><span style='color:#636e82;'>") +
        QCoreApplication::translate("orv::ui::ServerListScreen",
                                    "Версия: %3 | Загрузчик: %4<br>Рекомендуемая RAM: %5 МБ") +
        QStringLiteral("</span>");
    return pattern.arg(
        qtText(server.name).toHtmlEscaped(), qtText(server.description).toHtmlEscaped(),
        qtText(server.client_version).toHtmlEscaped(), qtText(server.loader).toHtmlEscaped(),
        QString::number(server.recommended_ram_mb));
}

// A message of the day is meant for two short lines; whatever a server sends beyond that would
// only push the list off the screen.
constexpr int kDescriptionLines = 2;
constexpr int kDescriptionChars = 160;

QString statusText(const models::ServerStatus& status) {
    if (!status.online)
        return QCoreApplication::translate("orv::ui::ServerListScreen", "Не в сети");
    QString text = QStringLiteral("%1/%2").arg(status.playersOnline).arg(status.playersMax);
    if (status.pingMs >= 0)
        text +=
            QStringLiteral(" · ") +
            QCoreApplication::translate("orv::ui::ServerListScreen", "%1 мс").arg(status.pingMs);
    return text;
}

// The server's own words are untrusted: escaped, so they show as the plain text they are.
QString statusHtml(const models::ServerStatus& status) {
    if (!status.online)
        return {};
    QString html;
    QString description = qtText(status.description);
    if (description.size() > kDescriptionChars)
        description = description.left(kDescriptionChars) + QChar(0x2026);
    int lines = 0;
    for (const QString& line : description.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (lines++ == kDescriptionLines)
            break;
        html += QStringLiteral("<br>") + trimmed.toHtmlEscaped();
    }
    if (!status.versionName.empty())
        html += QStringLiteral("<br><span style='color:") + kMutedTextColour +
                QStringLiteral(";'>") +
                QCoreApplication::translate("orv::ui::ServerListScreen", "Версия сервера: %1")
                    .arg(qtText(status.versionName).toHtmlEscaped()) +
                QStringLiteral("</span>");
    return html;
}

// The summary with the most lines a server can add (two of message, one of version). Below its
// height the layout would squeeze the server list into the refresh button; and a summary that
// grew with the selected server would make the whole screen jump when the selection moves.
// Measured with the label's own font size, padding and border.
int summaryHeight(QFont font) {
    font.setPixelSize(13);
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    models::ServerStatus fullest;
    fullest.online = true;
    fullest.description = "-\n-";
    fullest.versionName = "-";
    document.setHtml(detailsHtml(models::ServerInfo{}) + statusHtml(fullest));
    return static_cast<int>(std::ceil(document.size().height())) + 2 * 12 + 2 * 1;
}

QString rowText(const models::ServerInfo& server) {
    return QStringLiteral("%1  —  %2 (%3)")
        .arg(qtText(server.name), qtText(server.description), qtText(server.client_version));
}

} // namespace

ServerListScreen::ServerListScreen(QWidget* parent)
    : QWidget(parent) {
    buildLayout();

    connect(m_serverList, &QListWidget::currentRowChanged, this, &ServerListScreen::updateDetails);
    // A click on the list's empty space takes the selection away but leaves the current row.
    connect(m_serverList, &QListWidget::itemSelectionChanged, this,
            &ServerListScreen::updateDetails);
    connect(m_playButton, &QPushButton::clicked, this, &ServerListScreen::onPlayClicked);
    connect(m_settingsButton, &QPushButton::clicked, this, &ServerListScreen::settingsRequested);
    connect(m_logoutButton, &QPushButton::clicked, this, &ServerListScreen::logoutRequested);
    connect(m_refreshButton, &QPushButton::clicked, this, &ServerListScreen::refreshRequested);
    // The press before the double-click has made its row the current one.
    connect(m_serverList, &QListWidget::itemDoubleClicked, this, &ServerListScreen::onPlayClicked);
    m_serverList->installEventFilter(this);
}

ServerListScreen::~ServerListScreen() = default;

void ServerListScreen::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_userLabel = new QLabel(tr("Не авторизован"), this);
    m_userLabel->setObjectName(QStringLiteral("userLabel"));
    QFont userFont = m_userLabel->font();
    userFont.setWeight(QFont::Bold);
    userFont.setPointSize(13);
    m_userLabel->setFont(userFont);
    m_logoutButton = actionButton(tr("Выйти"), "logoutButton", this);
    // At least the nominal width, wider when the theme's bold text and padding need it: a fixed
    // width would clip the label under wider fonts.
    m_logoutButton->setMinimumWidth(80);
    header->addWidget(m_userLabel);
    header->addStretch();
    header->addWidget(m_logoutButton);
    root->addLayout(header);

    auto* group = new QGroupBox(tr("Серверы"), this);
    auto* groupLayout = new QVBoxLayout(group);
    // The theme's group box padding is the inset; layout margins on top of it waste height.
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(12);
    m_serverList = new QListWidget(group);
    m_serverList->setObjectName(QStringLiteral("serverList"));
    // Room for a few rows; more would push Play off a small or scaled display (1280x800 at
    // 150 %). The list grows with the window and scrolls the rest.
    m_serverList->setMinimumHeight(96);
    // A long row is cut with an ellipsis, its whole text in the tool tip, rather than scrolled
    // sideways: the rows stay readable at a glance in the narrowest window.
    m_serverList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_serverList->setTextElideMode(Qt::ElideRight);
    m_serverList->setAccessibleName(tr("Список серверов"));
    m_serverList->setItemDelegate(new ServerRowDelegate(m_serverList));
    m_refreshButton = actionButton(tr("Обновить"), "refreshButton", group);
    m_refreshButton->setMinimumWidth(100); // see the sign-out button

    auto* refreshRow = new QHBoxLayout;
    refreshRow->addWidget(m_refreshButton);
    refreshRow->addStretch();
    groupLayout->addWidget(m_serverList);
    groupLayout->addLayout(refreshRow);
    root->addWidget(group);

    m_detailsLabel = new QLabel(noSelectionText(), this);
    m_detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
    m_detailsLabel->setTextFormat(Qt::RichText);
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setMinimumHeight(std::max(60, summaryHeight(m_detailsLabel->font())));
    m_detailsLabel->setStyleSheet(QStringLiteral("padding: 12px 16px;"
                                                 "background: #080d1a;"
                                                 "border: 1px solid #1a3a5c;"
                                                 "border-radius: 8px;"
                                                 "color: #c8d6e5;"
                                                 "font-size: 13px;"));
    root->addWidget(m_detailsLabel);

    m_statusLabel = new ElidedLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    root->addWidget(m_statusLabel);
    setStatusText(QString(), false);

    auto* bottom = new QHBoxLayout;
    m_settingsButton = actionButton(tr("Настройки"), "settingsButton", this);
    m_settingsButton->setMinimumWidth(120);
    m_playButton = actionButton(tr("Играть"), "playButton", this);
    m_playButton->setMinimumWidth(140);
    m_playButton->setMinimumHeight(48);
    m_playButton->setEnabled(false);
    m_playButton->setStyleSheet(QString::fromUtf8(kPlayButtonStyle) + buttonFocusRule());
    bottom->addWidget(m_settingsButton);
    bottom->addStretch();
    bottom->addWidget(m_playButton);
    root->addLayout(bottom);
}

// The selection follows the server, not the row: after a game or a refresh the next Play must
// start the server the player chose, wherever the new list puts it.
void ServerListScreen::setServers(const std::vector<models::ServerInfo>& servers) {
    const std::string selectedId = selectedServerId().toStdString();
    m_servers = servers;
    std::erase_if(m_statuses, [&](const auto& entry) {
        return std::none_of(m_servers.begin(), m_servers.end(),
                            [&](const auto& server) { return server.id == entry.first; });
    });
    m_serverList->clear();
    for (const auto& server : m_servers) {
        auto* item = new QListWidgetItem(rowText(server), m_serverList);
        item->setToolTip(item->text());
        showStatusInRow(m_serverList->count() - 1);
    }
    if (m_servers.empty())
        return;
    const auto kept = std::find_if(m_servers.begin(), m_servers.end(),
                                   [&](const auto& server) { return server.id == selectedId; });
    m_serverList->setCurrentRow(
        kept == m_servers.end() ? 0 : static_cast<int>(kept - m_servers.begin()));
}

void ServerListScreen::setServerStatus(const QString& id, const models::ServerStatus& status) {
    const std::string key = id.toStdString();
    const auto server = std::find_if(m_servers.begin(), m_servers.end(),
                                     [&](const auto& candidate) { return candidate.id == key; });
    if (server == m_servers.end())
        return;
    m_statuses[key] = status;
    const int row = static_cast<int>(server - m_servers.begin());
    showStatusInRow(row);
    if (row == m_serverList->currentRow())
        updateDetails();
}

void ServerListScreen::showStatusInRow(int row) {
    QListWidgetItem* item = m_serverList->item(row);
    if (item == nullptr || static_cast<std::size_t>(row) >= m_servers.size())
        return;
    const auto status = m_statuses.find(m_servers[static_cast<std::size_t>(row)].id);
    if (status == m_statuses.end())
        return;
    const QString text = statusText(status->second);
    item->setData(ServerRowDelegate::StatusTextRole, text);
    item->setData(ServerRowDelegate::StatusColourRole,
                  QColor(status->second.online ? kOnlineColour : kErrorColour));
    item->setData(Qt::AccessibleTextRole, item->text() + QStringLiteral(", ") + text);
}

void ServerListScreen::clearServerStatuses() {
    m_statuses.clear();
    for (int row = 0; row < m_serverList->count(); ++row) {
        QListWidgetItem* item = m_serverList->item(row);
        item->setData(ServerRowDelegate::StatusTextRole, QVariant());
        item->setData(ServerRowDelegate::StatusColourRole, QVariant());
        item->setData(Qt::AccessibleTextRole, QVariant());
    }
    updateDetails();
}

void ServerListScreen::setStatusText(const QString& text) {
    setStatusText(text, false);
}

void ServerListScreen::setStatusText(const QString& text, bool error) {
    m_statusLabel->setText(text);
    m_statusLabel->setStyleSheet(textColourRule(error ? kErrorColour : kMutedTextColour) +
                                 (error ? QStringLiteral("font-size: 12px; font-weight: bold;")
                                        : QStringLiteral("font-size: 12px;")));
}

void ServerListScreen::setUserText(const QString& text) {
    m_userLabel->setText(text);
}

QString ServerListScreen::selectedServerId() const {
    const models::ServerInfo* server = currentServer();
    return server != nullptr ? qtText(server->id) : QString();
}

bool ServerListScreen::selectServer(const QString& id) {
    const std::string key = id.toStdString();
    const auto server = std::find_if(m_servers.begin(), m_servers.end(),
                                     [&](const auto& candidate) { return candidate.id == key; });
    if (server == m_servers.end())
        return false;
    m_serverList->setCurrentRow(static_cast<int>(server - m_servers.begin()));
    return true;
}

const models::ServerInfo* ServerListScreen::currentServer() const {
    const int row = m_serverList->currentRow();
    // The current row without its selection is no choice of the player's.
    const QListWidgetItem* item = m_serverList->currentItem();
    if (item == nullptr || !item->isSelected())
        return nullptr;
    if (row < 0 || static_cast<std::size_t>(row) >= m_servers.size())
        return nullptr;
    return &m_servers[static_cast<std::size_t>(row)];
}

void ServerListScreen::updateDetails() {
    const models::ServerInfo* server = currentServer();
    if (!server) {
        m_detailsLabel->setText(noSelectionText());
        m_playButton->setEnabled(false);
        return;
    }
    QString html = detailsHtml(*server);
    if (const auto status = m_statuses.find(server->id); status != m_statuses.end())
        html += statusHtml(status->second);
    m_detailsLabel->setText(html);
    m_playButton->setEnabled(true);
}

bool ServerListScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_serverList || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    onPlayClicked();
    return true;
}

void ServerListScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isAncestorOf(QApplication::focusWidget()))
        m_serverList->setFocus(Qt::OtherFocusReason);
}

void ServerListScreen::onPlayClicked() {
    if (const models::ServerInfo* server = currentServer())
        emit playRequested(qtText(server->id));
}

} // namespace orv::ui
