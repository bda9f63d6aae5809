/*
 * Keeps the player's session: its tokens and profile are held in memory, and they are mirrored to
 * a TokenStore under two keys. The access token is also set on the shared HttpClient. login and
 * restoreSession set up the session. accessToken renews it through refreshToken when it is within
 * a minute of expiry, and it marks the session ended, emitting sessionExpired, when that renewal
 * fails. logout drops the session entirely. Each request builds its address with endpoint(), which
 * also ties the token to the current base URL. Expiry is judged by a clock that setClock can
 * replace.
 */
#include "core/AuthClient.h"

#include "core/Config.h"
#include "models/JsonValue.h"
#include "network/HttpError.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace orv::core {

using models::JsonValue;
using nlohmann::json;

namespace {

// A token is renewed this many seconds before it runs out.
constexpr std::int64_t kRefreshMarginSeconds = 60;
// The wait reported on HTTP 429; it is fixed, not read from the answer.
constexpr int kRateLimitSeconds = 60;
// The tokens and the profile are stored under separate keys, so a damaged profile does not cost
// the tokens.
constexpr const char* kTokensKey = "auth_tokens";
constexpr const char* kProfileKey = "user_profile";

std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The server's own explanation of a refused sign-in, when it sent one.
std::string serverExplanation(const std::string& body) {
    // Gives an empty string when the body is not JSON, is not an object or has no string "error".
    try {
        const auto answer = JsonValue::parse(body);
        if (answer.is_object() && answer.contains("error") && answer.at("error").is_string())
            return answer.at("error").get<std::string>();
    } catch (const std::exception&) {
        // Not JSON (an HTML error page, say): there is no explanation.
    }
    return {};
}

} // namespace

AuthClient::AuthClient(QObject* parent)
    : AuthClient(platform::createTokenStore(), parent) {}

AuthClient::AuthClient(std::unique_ptr<platform::TokenStore> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_clock(systemNow) {
    // Lets UserProfile travel through queued signal connections, such as loginSucceeded across
    // threads.
    qRegisterMetaType<models::UserProfile>();
}

AuthClient::~AuthClient() = default;

void AuthClient::setClock(std::function<std::int64_t()> clock) {
    m_clock = std::move(clock);
}

// Every request's address comes from here, so the token origin follows any change of base_url
// before the token is sent.
std::string AuthClient::endpoint(const std::string& path) {
    // The token belongs to the API it was issued by, wherever the configuration points now.
    m_http.tokenOrigin = Config::instance().endpoints.base_url;
    return Config::instance().endpoints.base_url + path;
}

bool AuthClient::isDueForRefresh() const {
    // Written so that no expiry from the server, however extreme, can overflow.
    return m_clock() + kRefreshMarginSeconds >= m_tokens.expires_at;
}

void AuthClient::useAccessToken() {
    // Called after each change of m_tokens; the HTTP client then sends this token on later
    // requests.
    m_http.token = m_tokens.access_token;
}

void AuthClient::login(const std::string& email, const std::string& password) {
    const json request{{"email", email}, {"password", password}};
    const auto response =
        m_http.post(endpoint(Config::instance().endpoints.auth_login), request.dump());

    // Both parts are parsed into locals first, so an unreadable answer leaves the previous session
    // untouched.
    if (response.succeeded()) {
        models::AuthTokens tokens;
        models::UserProfile profile;
        try {
            const auto answer = JsonValue::parse(response.body);
            JsonValue::requireObject(answer);
            tokens = answer.value("tokens", json::object()).get<models::AuthTokens>();
            profile = answer.value("profile", json::object()).get<models::UserProfile>();
        } catch (const std::exception& e) {
            const std::string why = JsonValue::describeFailure(e);
            spdlog::error("Failed to parse login response: {}", why);
            emit loginFailed(models::Error::make(models::ErrorCode::BadAnswer,
                                                 "Unexpected server response: " + why,
                                                 Config::instance().endpoints.auth_login));
            return;
        }
        m_tokens = tokens;
        m_profile = profile;
        // A profile without an email keeps the one the player typed.
        if (m_profile.email.empty())
            m_profile.email = email;
        m_authenticated = true;
        useAccessToken();
        // State, token, store and then the signal, so listeners see a complete, saved session.
        saveSession();
        spdlog::info("Login successful: {}", m_profile.username);
        emit loginSucceeded(m_profile);
        return;
    }

    // Only a real HTTP 429 counts as rate limiting; rateLimited is emitted before loginFailed,
    // with the wait.
    if (response.error.empty() && response.status_code == 429) {
        spdlog::warn("Login rate limited for {}", email);
        emit rateLimited(kRateLimitSeconds);
        models::Error error = models::Error::make(models::ErrorCode::Refused, "Rate limited");
        error.httpStatus = 429;
        error.serverMessage =
            QCoreApplication::translate("orv::core::AuthClient",
                                        "Слишком много попыток. Попробуйте через минуту.")
                .toStdString();
        emit loginFailed(std::move(error));
        return;
    }

    models::Error error = network::httpError(response, Config::instance().endpoints.base_url +
                                                           Config::instance().endpoints.auth_login);
    // The server's explanation is read only when an HTTP answer arrived; for a failed exchange
    // httpError's description stays.
    if (response.error.empty())
        error.serverMessage = serverExplanation(response.body);
    const std::string message = error.serverMessage.empty() ? "Login failed" : error.serverMessage;
    spdlog::warn("Login failed for {}: {} (HTTP {})", email, message, response.status_code);
    if (!response.error.empty())
        spdlog::warn("Login exchange failed: {}", response.error);
    emit loginFailed(std::move(error));
}

bool AuthClient::refreshToken() {
    // Without a refresh token nothing is sent.
    if (m_tokens.refresh_token.empty())
        return false;
    const json request{{"refresh_token", m_tokens.refresh_token}};
    const auto response =
        m_http.post(endpoint(Config::instance().endpoints.auth_refresh), request.dump());
    if (!response.succeeded()) {
        spdlog::warn("Token refresh failed (HTTP {})", response.status_code);
        return false;
    }
    try {
        // The refresh answer is the token object itself, not nested as in login; the profile is
        // left as it was.
        m_tokens = JsonValue::parse(response.body).get<models::AuthTokens>();
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse refresh response: {}", JsonValue::describeFailure(e));
        return false;
    }
    useAccessToken();
    saveSession();
    spdlog::info("Token refreshed successfully");
    return true;
}

std::string AuthClient::accessToken() {
    if (!m_authenticated)
        return {};
    // The session is marked ended but the stored tokens stay; callers get an empty string.
    if (isDueForRefresh() && !refreshToken()) {
        m_authenticated = false;
        emit sessionExpired();
        return {};
    }
    return m_tokens.access_token;
}

AccessResult AuthClient::checkServerAccess(const std::string& serverId) {
    AccessResult result;
    // The call may refresh first; an empty token means not signed in or a refresh that failed.
    if (accessToken().empty()) {
        result.error = models::Error::make(models::ErrorCode::Refused, "Not signed in");
        return result;
    }

    std::string path = Config::instance().endpoints.server_access;
    // Only the first "{id}" is replaced: "a/{id}/b" with the id "x" becomes "a/x/b".
    if (const auto at = path.find("{id}"); at != std::string::npos)
        path.replace(at, 4, serverId);
    const auto response = m_http.get(endpoint(path));

    if (!response.succeeded()) {
        spdlog::warn("Server access check failed for {} (HTTP {})", serverId, response.status_code);
        result.error = network::httpError(response, Config::instance().endpoints.base_url + path);
        if (!response.error.empty())
            spdlog::warn("Server access check: {}", response.error);
        return result;
    }
    try {
        const auto answer = JsonValue::parse(response.body);
        // An answer that is not an object, or lacks a boolean "allowed", throws and becomes
        // BadAnswer below.
        result.allowed = JsonValue::boolean(JsonValue::requireObject(answer), "allowed");
        if (!result.allowed) {
            result.reason = JsonValue::string(answer, "reason", "Access denied");
            spdlog::info("Server {} access denied: {}", serverId, result.reason);
        }
    } catch (const std::exception& e) {
        spdlog::warn("Server access check for {}: unreadable answer", serverId);
        result.error =
            models::Error::make(models::ErrorCode::BadAnswer,
                                "Invalid server response: " + JsonValue::describeFailure(e),
                                Config::instance().endpoints.base_url + path);
    }
    return result;
}

void AuthClient::logout() {
    // The server is told only when both tokens exist and its answer is ignored; the local session
    // is cleared whatever happens.
    if (!m_tokens.access_token.empty() && !m_tokens.refresh_token.empty()) {
        const json request{{"refresh_token", m_tokens.refresh_token}};
        m_http.post(endpoint(Config::instance().endpoints.auth_logout), request.dump());
    }
    clearStoredSession();
    m_http.token.clear();
    m_authenticated = false;
    m_profile = {};
    m_tokens = {};
    spdlog::info("Logged out");
    emit loggedOut();
}

bool AuthClient::restoreSession() {
    if (!loadStoredSession()) {
        spdlog::info("No stored tokens found");
        return false;
    }
    // An expired stored token is renewed before the profile request, which needs a valid one.
    if (isDueForRefresh()) {
        spdlog::info("Stored access token expired, attempting refresh");
        if (!refreshToken()) {
            spdlog::warn("Token refresh failed, session expired");
            clearStoredSession();
            return false;
        }
    }

    useAccessToken();
    const auto response = m_http.get(endpoint(Config::instance().endpoints.auth_me));
    if (!response.succeeded()) {
        spdlog::warn("Profile fetch failed (status={}), clearing session", response.status_code);
        clearStoredSession();
        return false;
    }
    try {
        // Kept because the profile answer may lack an email that the stored profile had.
        const std::string storedEmail = m_profile.email;
        m_profile = JsonValue::parse(response.body).get<models::UserProfile>();
        if (m_profile.email.empty())
            m_profile.email = storedEmail;
    } catch (const std::exception& e) {
        spdlog::error("Failed to parse profile: {}", e.what());
        clearStoredSession();
        return false;
    }
    // No signal is emitted here; the caller learns the outcome from the return value.
    m_authenticated = true;
    spdlog::info("Session restored for user: {}", m_profile.username);
    return true;
}

bool AuthClient::loadStoredSession() {
    const auto storedTokens = m_store->load(kTokensKey);
    // Stored tokens are required; a profile alone is no session.
    if (!storedTokens)
        return false;
    try {
        m_tokens = JsonValue::parse(*storedTokens).get<models::AuthTokens>();
    } catch (const std::exception&) {
        // Unreadable tokens count as none; they stay stored until a later save or clear.
        return false;
    }
    if (const auto storedProfile = m_store->load(kProfileKey)) {
        try {
            m_profile = JsonValue::parse(*storedProfile).get<models::UserProfile>();
        } catch (const std::exception&) {
            // A damaged profile is fetched again from the server anyway.
        }
    }
    return true;
}

void AuthClient::saveSession() {
    // Saved as JSON through the models' nlohmann conversions.
    m_store->save(kTokensKey, json(m_tokens).dump());
    m_store->save(kProfileKey, json(m_profile).dump());
}

void AuthClient::clearStoredSession() {
    m_store->remove(kTokensKey);
    m_store->remove(kProfileKey);
}

} // namespace orv::core
