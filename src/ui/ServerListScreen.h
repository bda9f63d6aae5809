#pragma once

#include "models/ServerInfo.h"
#include "models/ServerStatus.h"

#include <QWidget>

#include <map>
#include <string>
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
    // An error (a failed refresh) shows in the error colour, where the player looks for news.
    void setStatusText(const QString& text, bool error);
    // Forgets every game server's status (after a failed refresh they would be stale news).
    void clearServerStatuses();
    void setUserText(const QString& text);
    // What the game server of `id` said when last asked; shown in its row and, while it is
    // selected, in the details. Kept across setServers() while the server stays in the list.
    void setServerStatus(const QString& id, const orv::models::ServerStatus& status);
    // The id of the server the player has selected; empty when none is.
    QString selectedServerId() const;
    // Selects the server of `id`, as a click on its row does; false when it is not listed.
    bool selectServer(const QString& id);

signals:
    void playRequested(const QString& serverId);
    void settingsRequested();
    void logoutRequested();
    void refreshRequested();

protected:
    // Return or Enter on the list plays the selected server, as the Play button does.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whoever arrives from another screen starts on the list, so the keyboard is never left
    // without a focus and Enter plays the chosen server.
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    void updateDetails();
    void onPlayClicked();
    const models::ServerInfo* currentServer() const;
    void showStatusInRow(int row);

    QListWidget* m_serverList = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QLabel* m_userLabel = nullptr;
    QLabel* m_detailsLabel = nullptr;
    ElidedLabel* m_statusLabel = nullptr;
    std::vector<models::ServerInfo> m_servers;
    std::map<std::string, models::ServerStatus> m_statuses; // by server id
};

} // namespace orv::ui
