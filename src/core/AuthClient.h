#pragma once

#include "models/AuthTokens.h"
#include "models/Error.h"
#include "models/UserProfile.h"
#include "network/HttpClient.h"
#include "platform/TokenStore.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace orv::core {

// The answer of a server access check. A check that could not be made (no answer, a server
// error, an unreadable answer) is not a refusal: `error` says why, and `reason` stays empty.
struct AccessResult {
    bool allowed = false;
    std::string reason; // the server's own words when it refused
    models::Error error;
};

// Signs the player in, keeps and refreshes the token pair, persists the session in the token
// store so the next start can resume it, signs out, and asks whether the account may join a
// server. Lives on the GUI thread; every network call blocks for its exchange.
class AuthClient : public QObject {
    Q_OBJECT

public:
    explicit AuthClient(QObject* parent = nullptr);
    explicit AuthClient(std::unique_ptr<platform::TokenStore> store, QObject* parent = nullptr);
    ~AuthClient() override;

    void login(const std::string& email, const std::string& password);
    void logout();
    bool refreshToken();
    bool restoreSession();
    std::string accessToken();
    AccessResult checkServerAccess(const std::string& serverId);

    bool authenticated() const { return m_authenticated; }
    const models::AuthTokens& tokens() const { return m_tokens; }
    const models::UserProfile& profile() const { return m_profile; }

    // Once a stop is requested, an exchange in progress ends at once as a failed one.
    void setStopToken(std::stop_token stop) { m_http.stopToken = std::move(stop); }

    // Unix seconds now; replaceable so that expiry margins can be tested to the second.
    void setClock(std::function<std::int64_t()> clock);

signals:
    void loginSucceeded(orv::models::UserProfile profile);
    void loginFailed(orv::models::Error error);
    void rateLimited(int retryAfterSeconds);
    void sessionExpired();
    void loggedOut();

private:
    bool isDueForRefresh() const;
    bool loadStoredSession();
    void saveSession();
    void clearStoredSession();
    void useAccessToken();
    // The API address of `path`; also points the token at the API it belongs to.
    std::string endpoint(const std::string& path);

    network::HttpClient m_http;
    std::unique_ptr<platform::TokenStore> m_store;
    models::AuthTokens m_tokens;
    models::UserProfile m_profile;
    bool m_authenticated = false;
    std::function<std::int64_t()> m_clock;
};

} // namespace orv::core
