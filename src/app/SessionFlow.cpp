/*
 * Coordinates sign-in between the login screen on the GUI thread and the auth client, whose
 * blocking calls are posted to the service thread. A login request becomes a posted login(). The
 * client's success, failure, rate-limit and expiry signals come back to the slots here, which
 * update the form and emit signals. m_profile is set from a login result or a restore. While a
 * game runs, a ten-minute timer posts a check that refreshes the token once it is within a minute
 * of expiry; refreshAfterGame() stops that timer and makes one last check.
 */
#include "app/SessionFlow.h"

#include "app/ServiceThread.h"
#include "core/AuthClient.h"
#include "models/QtText.h"
#include "ui/ErrorText.h"
#include "ui/LoginScreen.h"

#include <QDateTime>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <cstdint>
#include <utility>

namespace orv::app {

namespace {

// 600000 ms is ten minutes between checks.
constexpr int kTokenRefreshIntervalMs = 600000;
// A token counts as due this many seconds before its expires_at.
constexpr std::int64_t kRefreshMarginSeconds = 60;

} // namespace

SessionFlow::SessionFlow(core::AuthClient& auth, ServiceThread& thread, ui::LoginScreen& login,
                         QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_thread(thread)
    , m_login(login) {
    m_gameRefreshTimer = new QTimer(this);
    m_gameRefreshTimer->setInterval(kTokenRefreshIntervalMs);
    connect(m_gameRefreshTimer, &QTimer::timeout, this, &SessionFlow::onGameRefreshTick);
    connect(&m_login, &ui::LoginScreen::loginRequested, this, &SessionFlow::onLoginRequested);
    connect(&m_auth, &core::AuthClient::loginSucceeded, this, &SessionFlow::onLoginSucceeded);
    connect(&m_auth, &core::AuthClient::loginFailed, this, &SessionFlow::onLoginFailed);
    connect(&m_auth, &core::AuthClient::sessionExpired, this, &SessionFlow::onSessionExpired);
    connect(&m_auth, &core::AuthClient::rateLimited, this, &SessionFlow::onRateLimited);
}

bool SessionFlow::restoreNow() {
    if (!m_auth.restoreSession())
        return false;
    m_profile = m_auth.profile();
    return true;
}

void SessionFlow::restoreAfterReconnect() {
    // Bundles both results, so the job hands one value across to the GUI thread.
    struct Outcome {
        bool restored = false;
        models::UserProfile profile;
    };
    m_thread.post(
        this,
        [this] {
            Outcome outcome;
            outcome.restored = m_auth.restoreSession();
            // Read in the same job as the restore, so the profile matches that restore's outcome.
            outcome.profile = m_auth.profile();
            return outcome;
        },
        [this](Outcome outcome) {
            if (!outcome.restored) {
                emit signInNeeded();
                return;
            }
            m_profile = std::move(outcome.profile);
            spdlog::info("Session restored after reconnect");
            emit signedIn();
        });
}

void SessionFlow::onLoginRequested(const QString& email, const QString& password) {
    m_login.setLoading(true);
    m_login.setError(QString());
    // Converted before posting, so the lambda carries its own copies to the service thread.
    m_thread.post([this, email = email.toStdString(), password = password.toStdString()] {
        m_auth.login(email, password);
    });
}

void SessionFlow::onLoginSucceeded(const models::UserProfile& profile) {
    m_profile = profile;
    m_login.setLoading(false);
    spdlog::info("Login succeeded: {}", profile.display_name);
    emit signedIn();
}

void SessionFlow::onLoginFailed(const models::Error& error) {
    m_login.setLoading(false);
    m_login.setError(ui::ErrorText::loginFailure(error));
}

void SessionFlow::onRateLimited(int retryAfterSeconds) {
    m_login.setLoading(false);
    m_login.startRateLimitCountdown(retryAfterSeconds);
}

void SessionFlow::onSessionExpired() {
    spdlog::warn("Session expired, redirecting to login");
    // Once the session has ended, no further refresh checks are posted.
    stopGameRefresh();
    keepEmail();
    m_login.clearPassword();
    emit sessionExpired();
}

void SessionFlow::signOut() {
    // Queued behind any earlier job. ServiceThread::stop() runs every job posted so far, so the
    // logout still runs if the launcher closes right after this call.
    m_thread.post([this] { m_auth.logout(); });
    keepEmail();
    m_login.clearPassword();
}

// A restored session never went through the form: the e-mail comes from the stored profile.
void SessionFlow::keepEmail() {
    // Fills only an empty field, so an e-mail the player typed stays as it is.
    if (m_login.email().isEmpty())
        m_login.setEmail(models::qtText(m_profile.email));
}

bool SessionFlow::isTokenDue() const {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // For example, with expires_at at 1000 the token is due from now = 940 on. The check is false
    // without a session, so no refresh is tried then.
    return m_auth.authenticated() && now >= m_auth.tokens().expires_at - kRefreshMarginSeconds;
}

void SessionFlow::startGameRefresh() {
    m_gameRefreshTimer->start();
}

void SessionFlow::stopGameRefresh() {
    m_gameRefreshTimer->stop();
}

void SessionFlow::onGameRefreshTick() {
    // The check runs on the service thread, where isTokenDue() must be called, and after any auth
    // job already queued there.
    m_thread.post([this] {
        if (!isTokenDue())
            return;
        spdlog::info("Periodic token refresh while game is running");
        m_auth.refreshToken();
    });
}

void SessionFlow::refreshAfterGame(std::function<void(bool signedIn)> then) {
    stopGameRefresh();
    m_thread.post(
        this,
        [this] {
            // When no refresh is needed, the player counts as still signed in.
            if (!isTokenDue())
                return true;
            spdlog::info("Access token expired during gameplay, refreshing...");
            return m_auth.refreshToken();
        },
        [this, then = std::move(then)](bool signedIn) {
            if (!signedIn) {
                spdlog::warn("Post-game token refresh failed");
                keepEmail();
                m_login.clearPassword();
            }
            // then() runs in both outcomes. It is skipped only if this flow is gone before the
            // answer arrives.
            then(signedIn);
        });
}

} // namespace orv::app
