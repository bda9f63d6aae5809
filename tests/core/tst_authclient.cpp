#include "core/AuthClient.h"
#include "core/Config.h"
#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QSignalSpy>

#include <memory>
#include <nlohmann/json.hpp>

using nlohmann::json;
using orv::core::AccessResult;
using orv::core::AuthClient;
using orv::core::Config;
using orv::models::ErrorCode;
using orv::models::UserProfile;
using orv::platform::FileTokenStore;
using orv::platform::Paths;
using orv::test::ConsoleCapture;
using orv::test::LogCapture;
using orv::test::TestCertificates;
using orv::test::TestHttpServer;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kPassword = "pässwörd-secret";

std::string tokensJson(const std::string& access, const std::string& refresh,
                       std::int64_t expires) {
    return json{{"access_token", access}, {"refresh_token", refresh}, {"expires_at", expires}}
        .dump();
}

std::string loginAnswer(std::int64_t expires) {
    return R"({"tokens":)" + tokensJson("A1", "R1", expires) +
           R"(,"profile":{"uuid":"u-1","username":"steve","display_name":"Стив"}})";
}

} // namespace

// The auth client against a real local API server; the token store is the private file, so
// every test can read what was stored.
class AuthClientTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<AuthClient> m_client;
    FileTokenStore* m_store = nullptr;

    std::optional<std::string> stored(const char* key) { return m_store->load(key); }

    // A client signed in through the API with tokens expiring at `expires`.
    void signIn(std::int64_t expires) {
        m_server->route("POST", "/api/auth/login",
                        TestHttpServer::respond(200, loginAnswer(expires)));
        m_client->login("steve@orv.example", kPassword);
        QVERIFY(m_client->authenticated());
        m_server->clearRequests();
    }

    void storeSession(std::int64_t expires) {
        m_store->save("auth_tokens", tokensJson("A0", "R0", expires));
        m_store->save("user_profile", R"({"display_name":"","username":"old","uuid":"u-1"})");
    }

    std::vector<std::string> requestLines() const {
        std::vector<std::string> lines;
        for (const auto& request : m_server->requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }

private slots:
    void init();
    void cleanup();
    void expiryMargin_data();
    void expiryMargin();
    void loginSucceeds();
    void loginRefused_data();
    void loginRefused();
    void loginRateLimited();
    void loginNeverLeavesTheApi_data();
    void loginNeverLeavesTheApi();
    void loginWithUnexpectedBody_data();
    void loginWithUnexpectedBody();
    void loginWithoutTokensExpiresOnFirstUse();
    void refreshReplacesTheWholePair();
    void refreshWithUnexpectedBodyKeepsThePair();
    void serverAccessWhenTheRefreshFails();
    void restoreSession_data();
    void restoreSession();
    void logoutWithTokens();
    void logoutWithoutTokens();
    void logoutAfterSessionExpiredStillSignsOut();
    void serverAccess_data();
    void serverAccess();
    void serverAccessTemplateWithoutPlaceholder();
    void serverAccessWhenSignedOut();
};

void AuthClientTest::init() {
    Paths::init();
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isRunning());
    Config::instance() = Config();
    Config::instance().endpoints.base_url = m_server->url("");

    auto store = std::make_unique<FileTokenStore>(Paths::dataDir() / "credentials.json");
    m_store = store.get();
    m_store->remove("auth_tokens");
    m_store->remove("user_profile");
    m_client = std::make_unique<AuthClient>(std::move(store));
    m_client->setClock([] { return kNow; });
}

void AuthClientTest::cleanup() {
    m_client.reset();
    m_server.reset();
}

void AuthClientTest::expiryMargin_data() {
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("61 s left: used as is") << 61 << false;
    QTest::newRow("60 s left: refreshed first") << 60 << true;
    QTest::newRow("already expired") << -5 << true;
}

void AuthClientTest::expiryMargin() {
    QFETCH(int, secondsLeft);
    QFETCH(bool, refreshed);

    signIn(kNow + secondsLeft);
    m_server->route("POST", "/api/auth/refresh",
                    TestHttpServer::respond(200, tokensJson("A2", "R2", kNow + 3600)));

    QCOMPARE(m_client->accessToken(), std::string(refreshed ? "A2" : "A1"));
    if (!refreshed) {
        QCOMPARE(m_server->requestCount(), size_t(0));
        return;
    }
    QCOMPARE(requestLines(), std::vector<std::string>{"POST /api/auth/refresh"});
    const auto request = m_server->requests().front();
    QCOMPARE(request.body, std::string(R"({"refresh_token":"R1"})"));
    QCOMPARE(request.header("Authorization"), std::string("Bearer A1"));
    QCOMPARE(*stored("auth_tokens"), tokensJson("A2", "R2", kNow + 3600));
}

void AuthClientTest::loginSucceeds() {
    m_server->route("POST", "/api/auth/login",
                    TestHttpServer::respond(200, loginAnswer(kNow + 3600)));
    QSignalSpy succeeded(m_client.get(), &AuthClient::loginSucceeded);
    QSignalSpy failed(m_client.get(), &AuthClient::loginFailed);
    LogCapture log;

    m_client->login("steve@orv.example", kPassword);

    QCOMPARE(failed.count(), 0);
    QCOMPARE(succeeded.count(), 1);
    const auto profile = succeeded.at(0).at(0).value<UserProfile>();
    QCOMPARE(profile, (UserProfile{"u-1", "steve", "Стив", "steve@orv.example"}));
    QVERIFY(m_client->authenticated());

    const auto request = m_server->requests().at(0);
    QCOMPARE(request.path, std::string("/api/auth/login"));
    QCOMPARE(request.body, R"({"email":"steve@orv.example","password":")" + kPassword + "\"}");
    QCOMPARE(request.header("Content-Type"), std::string("application/json"));
    QCOMPARE(request.headerCount("Authorization"), size_t(0));

    QCOMPARE(*stored("auth_tokens"), std::string(R"({"access_token":"A1","expires_at":)") +
                                         std::to_string(kNow + 3600) + R"(,"refresh_token":"R1"})");
    QCOMPARE(
        *stored("user_profile"),
        std::string(
            R"({"display_name":"Стив","email":"steve@orv.example","username":"steve","uuid":"u-1"})"));
    QVERIFY(log.contains(spdlog::level::info, "Login successful: steve"));
    QVERIFY2(log.dump().find(kPassword) == std::string::npos, "the password reached the log");

    // Later calls carry the new access token.
    m_server->route("GET", "/api/servers/alpha/access",
                    TestHttpServer::respond(200, R"({"allowed":true})"));
    QVERIFY(m_client->checkServerAccess("alpha").allowed);
    QCOMPARE(m_server->requests().back().header("Authorization"), std::string("Bearer A1"));
}

void AuthClientTest::loginRefused_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("serverMessage");

    const int refused = int(ErrorCode::Refused);
    QTest::newRow("401 with a JSON error")
        << 401 << R"({"error":"Неверный email или пароль"})"
        << "Неверный email или пароль" << refused << "Неверный email или пароль";
    QTest::newRow("401 with an HTML page") << 401 << "<html><body>401</body></html>"
                                           << "Login failed" << refused << "";
    QTest::newRow("error that is not a string") << 400 << R"({"error":{"code":1}})"
                                                << "Login failed" << refused << "";
    QTest::newRow("JSON array body") << 500 << R"(["error"])"
                                     << "Login failed" << int(ErrorCode::ServerError) << "";
    QTest::newRow("no server at all") << 0 << ""
                                      << "Login failed" << int(ErrorCode::NoConnection) << "";
}

void AuthClientTest::loginRefused() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(QString, serverMessage);

    if (status == 0) {
        const int port = m_server->port();
        m_server.reset(); // nothing listens there any more
        Config::instance().endpoints.base_url = "http://127.0.0.1:" + std::to_string(port);
    } else {
        m_server->route("POST", "/api/auth/login",
                        TestHttpServer::respond(status, body.toStdString(), "text/html"));
    }
    QSignalSpy failed(m_client.get(), &AuthClient::loginFailed);
    QSignalSpy succeeded(m_client.get(), &AuthClient::loginSucceeded);
    LogCapture log;

    m_client->login("steve@orv.example", kPassword);

    QCOMPARE(succeeded.count(), 0);
    QCOMPARE(failed.count(), 1);
    const auto error = failed.at(0).at(0).value<orv::models::Error>();
    QCOMPARE(int(error.code), code);
    QCOMPARE(QString::fromStdString(error.serverMessage), serverMessage);
    QCOMPARE(error.httpStatus, status);
    QVERIFY2(log.contains(spdlog::level::warn,
                          "Login failed for steve@orv.example: " + message.toStdString() +
                              " (HTTP " + std::to_string(status) + ")"),
             log.dump().c_str());
    QVERIFY(!m_client->authenticated());
    QVERIFY(!stored("auth_tokens").has_value());
    QVERIFY2(log.dump().find(kPassword) == std::string::npos, "the password reached the log");
}

void AuthClientTest::loginNeverLeavesTheApi_data() {
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("status");
    QTest::newRow("https API sends it to http, 302") << true << "127.0.0.1" << 302;
    QTest::newRow("https API sends it to http, 307") << true << "127.0.0.1" << 307;
    QTest::newRow("API sends it to another host, 307") << false << "localhost" << 307;
    QTest::newRow("API sends it to another host, 308") << false << "localhost" << 308;
}

// Whatever the API's answer says, the password goes nowhere but to the API, and never in clear
// text once it was meant for https.
void AuthClientTest::loginNeverLeavesTheApi() {
    QFETCH(bool, https);
    QFETCH(QString, host);
    QFETCH(int, status);
    TestCertificates certificates;
    QVERIFY(certificates.isValid());
    qputenv("CURL_CA_BUNDLE", QByteArray::fromStdString(certificates.caFile()));
    if (https)
        m_server = std::make_unique<TestHttpServer>(certificates);
    Config::instance().endpoints.base_url = m_server->url("");
    TestHttpServer elsewhere;
    elsewhere.route("POST", "/api/auth/login",
                    TestHttpServer::respond(200, loginAnswer(kNow + 3600)));
    const std::string location =
        "http://" + host.toStdString() + ":" + std::to_string(elsewhere.port()) + "/api/auth/login";
    m_server->route("POST", "/api/auth/login", TestHttpServer::redirect(location, status));
    QSignalSpy failed(m_client.get(), &AuthClient::loginFailed);
    LogCapture log;

    m_client->login("steve@orv.example", kPassword);
    qunsetenv("CURL_CA_BUNDLE");

    QCOMPARE(failed.count(), 1);
    QVERIFY(!m_client->authenticated());
    QCOMPARE(m_server->requestCount(), std::size_t(1));
    QCOMPARE(elsewhere.requestCount(), std::size_t(0));
    QVERIFY2(log.dump().find(kPassword) == std::string::npos, "the password reached the log");
}

void AuthClientTest::loginRateLimited() {
    m_server->route("POST", "/api/auth/login",
                    TestHttpServer::respond(429, R"({"error":"slow down","retry_after":5})"));
    std::vector<QString> order;
    connect(m_client.get(), &AuthClient::rateLimited, this,
            [&](int seconds) { order.push_back("rateLimited " + QString::number(seconds)); });
    connect(m_client.get(), &AuthClient::loginFailed, this, [&](const orv::models::Error& error) {
        order.push_back("loginFailed " + QString::fromStdString(error.serverMessage));
    });
    LogCapture log;

    m_client->login("steve@orv.example", kPassword);

    QCOMPARE(order,
             (std::vector<QString>{"rateLimited 60",
                                   "loginFailed Слишком много попыток. Попробуйте через минуту."}));
    QVERIFY(log.contains(spdlog::level::warn, "Login rate limited for steve@orv.example"));
    QVERIFY(!m_client->authenticated());
}

void AuthClientTest::loginWithUnexpectedBody_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("why"); // what the error line says after the common prefix
    QTest::newRow("malformed JSON") << R"({"tokens":)"
                                    << "parse error 101 at byte 11";
    QTest::newRow("tokens not an object") << R"({"tokens":[],"profile":{}})"
                                          << "type must be object, but is array";
    QTest::newRow("profile not an object") << R"({"tokens":{},"profile":"steve"})"
                                           << "type must be object, but is string";
    QTest::newRow("token field of the wrong type") << R"({"tokens":{"expires_at":"soon"}})"
                                                   << "type must be number, but is string";
    QTest::newRow("array at the top") << R"([{"tokens":{}}])"
                                      << "type must be object, but is array";
    QTest::newRow("expiry beyond int64") << R"({"tokens":{"expires_at":1e300}})"
                                         << "is out of the int64 range";
    // Would overflow the stack when the parsed document is copied or freed.
    QTest::newRow("100,000 levels deep")
        << QString(R"({"tokens":)") + QString(100000, '[') + QString(100000, ']') + "}"
        << "nesting deeper than 64 levels";
    QTest::newRow("cut off inside the access token")
        << R"({"tokens":{"refresh_token":"R-SECRET-7f3a","access_token":"A-SECRET-91c)"
        << "parse error 101 at byte 72";
    QTest::newRow("cut off inside the refresh token")
        << R"({"tokens":{"access_token":"A-SECRET-91c2","refresh_token":"R-SECRET-7f)"
        << "parse error 101 at byte 71";
}

void AuthClientTest::loginWithUnexpectedBody() {
    QFETCH(QString, body);
    QFETCH(QString, why);
    m_server->route("POST", "/api/auth/login", TestHttpServer::respond(200, body.toStdString()));
    QSignalSpy failed(m_client.get(), &AuthClient::loginFailed);
    LogCapture log;
    ConsoleCapture console;
    QVERIFY(console.isCapturing());

    m_client->login("steve@orv.example", kPassword);

    const std::string shown = console.finish();
    QVERIFY(shown.find("Failed to parse login response: ") != std::string::npos);
    QVERIFY2(shown.find("SECRET") == std::string::npos, "a token reached the console");
    QCOMPARE(failed.count(), 1);
    QCOMPARE(int(failed.at(0).at(0).value<orv::models::Error>().code), int(ErrorCode::BadAnswer));
    QVERIFY(log.containsFragment(spdlog::level::err, "Failed to parse login response: "));
    QVERIFY2(log.containsFragment(spdlog::level::err, why.toStdString()), log.dump().c_str());
    QVERIFY(!m_client->authenticated());
    QVERIFY(!stored("auth_tokens").has_value());
    // A parse error names its kind and position, never the text it read last.
    QVERIFY2(log.dump().find("SECRET") == std::string::npos, log.dump().c_str());
}

void AuthClientTest::loginWithoutTokensExpiresOnFirstUse() {
    m_server->route("POST", "/api/auth/login",
                    TestHttpServer::respond(200, R"({"profile":{"username":"steve"}})"));
    QSignalSpy succeeded(m_client.get(), &AuthClient::loginSucceeded);
    QSignalSpy expired(m_client.get(), &AuthClient::sessionExpired);
    m_client->login("steve@orv.example", kPassword);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(m_client->tokens().expires_at, std::int64_t(0));
    m_server->clearRequests();

    QCOMPARE(m_client->accessToken(), std::string());
    QCOMPARE(expired.count(), 1);
    QVERIFY(!m_client->authenticated());
    QCOMPARE(m_server->requestCount(), size_t(0)); // an empty refresh token is never sent
}

void AuthClientTest::refreshReplacesTheWholePair() {
    signIn(kNow + 3600);
    m_server->route("POST", "/api/auth/refresh",
                    TestHttpServer::respond(200, R"({"access_token":"A9"})"));
    LogCapture log;
    QVERIFY(m_client->refreshToken());
    QCOMPARE(m_client->tokens(), (orv::models::AuthTokens{"A9", "", 0}));
    QVERIFY(log.contains(spdlog::level::info, "Token refreshed successfully"));

    // The refresh token is gone now, so the next refresh is refused without a request.
    m_server->clearRequests();
    log.clear();
    QVERIFY(!m_client->refreshToken());
    QCOMPARE(m_server->requestCount(), size_t(0));
    QVERIFY(log.lines().empty());
}

void AuthClientTest::refreshWithUnexpectedBodyKeepsThePair() {
    signIn(kNow + 3600);
    const auto before = m_client->tokens();
    m_server->route("POST", "/api/auth/refresh", TestHttpServer::respond(200, "[1]"));
    LogCapture log;
    QVERIFY(!m_client->refreshToken());
    QVERIFY(log.containsFragment(spdlog::level::err, "Failed to parse refresh response: "));
    QCOMPARE(m_client->tokens(), before);
}

void AuthClientTest::serverAccessWhenTheRefreshFails() {
    signIn(kNow + 30);
    m_server->route("POST", "/api/auth/refresh", TestHttpServer::respond(401, "{}"));
    QSignalSpy expired(m_client.get(), &AuthClient::sessionExpired);
    LogCapture log;

    const AccessResult result = m_client->checkServerAccess("alpha");

    QVERIFY(!result.allowed);
    QVERIFY(result.reason.empty());
    QCOMPARE(expired.count(), 1);
    QVERIFY(!m_client->authenticated());
    QCOMPARE(requestLines(), std::vector<std::string>{"POST /api/auth/refresh"});
    QVERIFY(log.contains(spdlog::level::warn, "Token refresh failed (HTTP 401)"));

    // The expired bearer token stays with the client until a sign-in replaces it.
    m_server->route("POST", "/api/auth/login", TestHttpServer::respond(401, "{}"));
    m_client->login("steve@orv.example", kPassword);
    QCOMPARE(m_server->requests().back().header("Authorization"), std::string("Bearer A1"));
}

// Each row: what is stored, how the refresh and profile endpoints answer, and what happens.
void AuthClientTest::restoreSession_data() {
    QTest::addColumn<bool>("hasStored");
    QTest::addColumn<int>("expiresIn");
    QTest::addColumn<int>("refreshStatus");
    QTest::addColumn<int>("meStatus");
    QTest::addColumn<QString>("meBody");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("logLine");

    const QString profile = R"({"uuid":"u-1","username":"steve","display_name":"Стив"})";
    QTest::newRow("nothing stored")
        << false << 0 << 0 << 0 << "" << false << QStringList{} << "info: No stored tokens found";
    QTest::newRow("valid token, profile confirmed")
        << true << 3600 << 0 << 200 << profile << true << QStringList{"GET /api/auth/me"}
        << "info: Session restored for user: steve";
    QTest::newRow("expired, refreshed, profile confirmed")
        << true << 10 << 200 << 200 << profile << true
        << QStringList{"POST /api/auth/refresh", "GET /api/auth/me"}
        << "info: Stored access token expired, attempting refresh";
    QTest::newRow("expired and the refresh fails")
        << true << 10 << 401 << 0 << "" << false << QStringList{"POST /api/auth/refresh"}
        << "warning: Token refresh failed, session expired";
    QTest::newRow("profile fetch fails")
        << true << 3600 << 0 << 500 << "" << false << QStringList{"GET /api/auth/me"}
        << "warning: Profile fetch failed (status=500), clearing session";
    QTest::newRow("profile of the wrong shape")
        << true << 3600 << 0 << 200 << R"({"username":7})" << false
        << QStringList{"GET /api/auth/me"} << "error: Failed to parse profile: ";
}

void AuthClientTest::restoreSession() {
    QFETCH(bool, hasStored);
    QFETCH(int, expiresIn);
    QFETCH(int, refreshStatus);
    QFETCH(int, meStatus);
    QFETCH(QString, meBody);
    QFETCH(bool, restored);
    QFETCH(QStringList, requests);
    QFETCH(QString, logLine);

    if (hasStored)
        storeSession(kNow + expiresIn);
    m_server->route("POST", "/api/auth/refresh",
                    TestHttpServer::respond(refreshStatus, refreshStatus == 200
                                                               ? tokensJson("A2", "R2", kNow + 3600)
                                                               : R"({"error":"expired"})"));
    m_server->route("GET", "/api/auth/me", TestHttpServer::respond(meStatus, meBody.toStdString()));
    QSignalSpy expired(m_client.get(), &AuthClient::sessionExpired);
    LogCapture log;

    QCOMPARE(m_client->restoreSession(), restored);
    QCOMPARE(m_client->authenticated(), restored);
    QVERIFY2(log.dump().find(logLine.toStdString()) != std::string::npos, log.dump().c_str());
    QCOMPARE(expired.count(), 0);

    QStringList sent;
    for (const auto& line : requestLines())
        sent << QString::fromStdString(line);
    QCOMPARE(sent, requests);

    if (restored) {
        const std::string expectedToken = refreshStatus == 200 ? "A2" : "A0";
        QCOMPARE(m_server->requests().back().header("Authorization"), "Bearer " + expectedToken);
        QCOMPARE(m_client->profile(), (UserProfile{"u-1", "steve", "Стив", ""}));
        QVERIFY(stored("auth_tokens").has_value());
    } else {
        // A failed restore leaves nothing behind for the next start.
        QVERIFY(!stored("auth_tokens").has_value());
        QVERIFY(!stored("user_profile").has_value());
    }
}

void AuthClientTest::logoutWithTokens() {
    signIn(kNow + 3600);
    m_server->route("POST", "/api/auth/logout", TestHttpServer::respond(500, "ignored"));
    QSignalSpy loggedOut(m_client.get(), &AuthClient::loggedOut);
    LogCapture log;

    m_client->logout();

    QCOMPARE(requestLines(), std::vector<std::string>{"POST /api/auth/logout"});
    const auto request = m_server->requests().front();
    QCOMPARE(request.body, std::string(R"({"refresh_token":"R1"})"));
    QCOMPARE(request.header("Authorization"), std::string("Bearer A1"));
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(log.contains(spdlog::level::info, "Logged out"));
    QVERIFY(!m_client->authenticated());
    QCOMPARE(m_client->tokens(), orv::models::AuthTokens{});
    QCOMPARE(m_client->profile(), UserProfile{});
    QVERIFY(!stored("auth_tokens").has_value());
    QVERIFY(!stored("user_profile").has_value());

    // Signed out, later requests of this client carry no bearer token.
    m_server->route("POST", "/api/auth/login", TestHttpServer::respond(401, "{}"));
    m_client->login("steve@orv.example", kPassword);
    QCOMPARE(m_server->requests().back().headerCount("Authorization"), size_t(0));
}

void AuthClientTest::logoutWithoutTokens() {
    storeSession(kNow + 3600); // on disk, but never loaded into memory
    QSignalSpy loggedOut(m_client.get(), &AuthClient::loggedOut);
    m_client->logout();
    QCOMPARE(m_server->requestCount(), size_t(0));
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!stored("auth_tokens").has_value());
}

void AuthClientTest::logoutAfterSessionExpiredStillSignsOut() {
    signIn(kNow + 30);
    m_server->route("POST", "/api/auth/refresh", TestHttpServer::respond(401, "{}"));
    QSignalSpy expired(m_client.get(), &AuthClient::sessionExpired);
    QCOMPARE(m_client->accessToken(), std::string());
    QCOMPARE(expired.count(), 1);
    QVERIFY(stored("auth_tokens").has_value()); // a failed refresh in use keeps the records

    m_server->clearRequests();
    m_client->logout();
    QCOMPARE(requestLines(), std::vector<std::string>{"POST /api/auth/logout"});
}

void AuthClientTest::serverAccess_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("logLine");

    const int none = int(ErrorCode::None);
    QTest::newRow("allowed") << 200 << R"({"allowed":true})" << true << "" << none << "";
    QTest::newRow("denied with a reason")
        << 200 << R"({"allowed":false,"reason":"Вайтлист"})" << false << "Вайтлист" << none
        << "info: Server alpha access denied: Вайтлист";
    QTest::newRow("denied without a reason") << 200 << R"({})" << false << "Access denied" << none
                                             << "info: Server alpha access denied: Access denied";
    // A check that could not be made is no refusal: the player must not read "access denied".
    QTest::newRow("403") << 403 << R"({"allowed":true})" << false << "" << int(ErrorCode::Refused)
                         << "warning: Server access check failed for alpha (HTTP 403)";
    QTest::newRow("503") << 503 << "" << false << "" << int(ErrorCode::ServerError)
                         << "warning: Server access check failed for alpha (HTTP 503)";
    QTest::newRow("invalid JSON") << 200 << "<html>" << false << "" << int(ErrorCode::BadAnswer)
                                  << "warning: Server access check for alpha: unreadable answer";
    QTest::newRow("allowed of the wrong type")
        << 200 << R"({"allowed":"yes"})" << false << "" << int(ErrorCode::BadAnswer)
        << "warning: Server access check for alpha: unreadable answer";
}

void AuthClientTest::serverAccess() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, allowed);
    QFETCH(QString, reason);
    QFETCH(int, code);
    QFETCH(QString, logLine);

    signIn(kNow + 3600);
    m_server->route("GET", "/api/servers/alpha/access",
                    TestHttpServer::respond(status, body.toStdString()));
    LogCapture log;

    const AccessResult result = m_client->checkServerAccess("alpha");

    QCOMPARE(result.allowed, allowed);
    QCOMPARE(QString::fromStdString(result.reason), reason);
    QCOMPARE(int(result.error.code), code);
    QCOMPARE(requestLines(), std::vector<std::string>{"GET /api/servers/alpha/access"});
    QCOMPARE(m_server->requests().front().header("Authorization"), std::string("Bearer A1"));
    if (logLine.isEmpty()) { // only the client's own request line
        for (const auto& line : log.lines())
            QVERIFY2(line.level == spdlog::level::debug, log.dump().c_str());
    } else {
        QVERIFY2(log.dump().find(logLine.toStdString()) != std::string::npos, log.dump().c_str());
    }
}

void AuthClientTest::serverAccessTemplateWithoutPlaceholder() {
    Config::instance().endpoints.server_access = "/api/access";
    signIn(kNow + 3600);
    m_server->route("GET", "/api/access", TestHttpServer::respond(200, R"({"allowed":true})"));
    QVERIFY(m_client->checkServerAccess("alpha").allowed);
    QCOMPARE(requestLines(), std::vector<std::string>{"GET /api/access"});
}

void AuthClientTest::serverAccessWhenSignedOut() {
    const AccessResult result = m_client->checkServerAccess("alpha");
    QVERIFY(!result.allowed);
    QVERIFY(result.reason.empty());
    QCOMPARE(int(result.error.code), int(ErrorCode::Refused));
    QCOMPARE(m_server->requestCount(), size_t(0));
}

ORV_TEST_MAIN(AuthClientTest)
#include "tst_authclient.moc"
