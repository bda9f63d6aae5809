#pragma once

#include "core/LauncherVersions.h"

#include <QObject>

namespace orv::core {
class AuthClient;
}

class QWidget;

namespace orv::app {

class DesktopOpener;
class ServiceThread;

// Launcher versions: a version the API requires instead of this one stops the launcher, with the
// community's site offered; a newer release is announced once after sign-in.
class VersionFlow : public QObject {
    Q_OBJECT

public:
    VersionFlow(core::AuthClient& auth, ServiceThread& thread, QWidget& window,
                DesktopOpener& opener, QObject* parent = nullptr);

    // Before the service thread runs (blocks for the exchange). False when the API requires
    // another version; the player has been told then, and the launcher is to end.
    bool checkRequiredNow();
    // On the service thread; `allowed` follows unless the API requires another version, in
    // which case the player is told and the launcher ends.
    void checkRequired();
    void checkForUpdate();

signals:
    void allowed();

private:
    // Tells the player which version is required; returns when they close the notice.
    void showRequired(const std::string& required);
    void showUpdateNotice(const core::LauncherVersions::Release& release);

    core::AuthClient& m_auth;
    ServiceThread& m_thread;
    QWidget& m_window;
    DesktopOpener& m_opener;
};

} // namespace orv::app
