#pragma once

#include "models/Error.h"
#include "models/UserProfile.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace orv::core {
class AuthClient;
}
namespace orv::ui {
class LoginScreen;
}

namespace orv::app {

class ServiceThread;

// Sign-in and the session: the login form, a stored session resumed at start or after a
// reconnect, expiry, sign-out, and the token refreshes while a game runs and after it ends.
// The auth client lives on the service thread; this flow posts to it and keeps the signed-in
// player's profile as the last sign-in or restore gave it.
class SessionFlow : public QObject {
    Q_OBJECT

public:
    SessionFlow(core::AuthClient& auth, ServiceThread& thread, ui::LoginScreen& login,
                QObject* parent = nullptr);

    // Before the service thread runs: a stored session is resumed in this call.
    bool restoreNow();
    // On the service thread; `signedIn` or `signInNeeded` tells the outcome.
    void restoreAfterReconnect();

    const models::UserProfile& profile() const { return m_profile; }

    // Ends the session on the player's request; the form keeps the e-mail for the next sign-in.
    void signOut();

    // While a game runs the token is refreshed before it expires, so the game's session and the
    // launcher's stay valid.
    void startGameRefresh();
    void stopGameRefresh();
    // After a game: refreshes the token when it is due, then says whether the player is still
    // signed in.
    void refreshAfterGame(std::function<void(bool signedIn)> then);

signals:
    void signedIn();
    void signInNeeded();
    // The session ended without the player's word (the API no longer accepts it).
    void sessionExpired();

private:
    void onLoginRequested(const QString& email, const QString& password);
    void onLoginSucceeded(const models::UserProfile& profile);
    void onLoginFailed(const models::Error& error);
    void onRateLimited(int retryAfterSeconds);
    void onSessionExpired();
    void onGameRefreshTick();
    void keepEmail();

    // On the service thread.
    bool isTokenDue() const;

    core::AuthClient& m_auth;
    ServiceThread& m_thread;
    ui::LoginScreen& m_login;
    models::UserProfile m_profile;
    QTimer* m_gameRefreshTimer = nullptr;
};

} // namespace orv::app
