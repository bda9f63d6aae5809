#pragma once

#include "models/ServerInfo.h"

#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace orv::ui {

class ElidedLabel;

// The signed-in page: the player's name, the server list with its details, and the buttons
// that the controller turns into sign-out, refresh, settings and play. Row i shows servers[i].
class ServerListScreen : public QWidget {
    Q_OBJECT

public:
    explicit ServerListScreen(QWidget* parent = nullptr);
    ~ServerListScreen() override;

    void setServers(const std::vector<models::ServerInfo>& servers);
    void setStatusText(const QString& text);
    void setUserText(const QString& text);
    // The id of the server in the selected row; empty when no row is selected.
    QString selectedServerId() const;

signals:
    void playRequested(const QString& serverId);
    void settingsRequested();
    void logoutRequested();
    void refreshRequested();

private:
    void buildLayout();
    void updateDetails();
    void onPlayClicked();
    const models::ServerInfo* currentServer() const;

    QListWidget* m_serverList = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QLabel* m_userLabel = nullptr;
    QLabel* m_detailsLabel = nullptr;
    ElidedLabel* m_statusLabel = nullptr;
    std::vector<models::ServerInfo> m_servers;
};

} // namespace orv::ui
