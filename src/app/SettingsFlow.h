#pragma once

#include "models/ServerInfo.h"

#include <QObject>

#include <memory>
#include <stop_token>

namespace orv::core {
class AuthClient;
class JavaManager;
} // namespace orv::core
namespace orv::ui {
class SettingsDialog;
}

class QWidget;

namespace orv::app {

class DesktopOpener;
class ServerListFlow;
class ServiceThread;

// The settings dialog: memory, Java and optional groups of the selected server (or the
// defaults), the console and language choices, the data folder and the repair of the last pack.
class SettingsFlow : public QObject {
    Q_OBJECT

public:
    struct Services {
        core::AuthClient& auth;
        core::JavaManager& java;
        ServiceThread& thread;
        std::stop_token shutdown;
    };

    SettingsFlow(Services services, const ServerListFlow& list, QWidget& window,
                 DesktopOpener& opener, QObject* parent = nullptr);

    // Runs the dialog; what the player applies is saved to config.json.
    void exec();

signals:
    void repairRequested();

private:
    // The probe of a typed Java runs a child process and may take seconds: never on this thread.
    void checkJavaPath(ui::SettingsDialog* dialog, const std::string& serverId,
                       const QString& path);
    // Fills the dialog's optional groups once they are known; `shown` is set then.
    void showOptionalGroups(ui::SettingsDialog* dialog, const models::ServerInfo& server,
                            std::shared_ptr<bool> shown);
    void save(const ui::SettingsDialog& dialog, const models::ServerInfo* server, bool groupsShown);

    Services m_services;
    const ServerListFlow& m_list;
    QWidget& m_window;
    DesktopOpener& m_opener;
};

} // namespace orv::app
