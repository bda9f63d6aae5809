/*
 * Tests ServerListClient against a local TestHttpServer whose address init writes into Config. In
 * these tests fetchServers(token) has finished by the time it returns, having emitted either
 * serversLoaded with the parsed list or fetchFailed with an Error, and logged the outcome; each
 * test reads those signals, client.servers() and the captured log. The cases cover list order and
 * field defaults, an empty object, when an Authorization header is sent, and how each kind of
 * failure maps to an error code while the list loaded earlier stays in place.
 */
#include "core/Config.h"
#include "core/ServerListClient.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using orv::core::Config;
using orv::core::ServerListClient;
using orv::models::ServerInfo;
using orv::test::LogCapture;
using orv::test::TestHttpServer;

namespace {

// A multi-line raw string would confuse moc, hence the pieces.
const char* kTwoServers =
    R"({"servers":[{"id":"alpha","name":"Выживание","description":"Ванильное",)"
    R"("client_version":"1.20.1","loader":"fabric",)"
    R"("pack_manifest_url":"https://cdn.orv.example/alpha.json","recommended_ram_mb":6144,)"
    R"("address":"mc.orv.example:25570"},)"
    R"({"id":"beta","name":"Beta"}],"motd":"ignored"})";

} // namespace

// Each test gets a fresh server from init; cleanup destroys it unless a failures() row already
// has.
class ServerListClientTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHttpServer> m_server;

private slots:
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        // Stops the test early if the server could not start, before Config points at it.
        QVERIFY(m_server->isRunning());
        Config::instance().endpoints.base_url = m_server->url("");
    }
    void cleanup() { m_server.reset(); }

    void loadsServersInOrderWithDefaults();
    void emptyObjectLoadsNoServers();
    void sendsTheTokenOnlyWhenGiven();
    void failures_data();
    void failures();
};

void ServerListClientTest::loadsServersInOrderWithDefaults() {
    // The body also has a top-level motd key, which the client must skip.
    m_server->route("GET", "/api/servers/", TestHttpServer::respond(200, kTwoServers));
    ServerListClient client;
    QSignalSpy loaded(&client, &ServerListClient::serversLoaded);
    LogCapture log;

    client.fetchServers("T");

    // Counted right after fetchServers returns, with no waiting: the load has finished by then.
    QCOMPARE(loaded.count(), 1);
    const auto servers = loaded.at(0).at(0).value<std::vector<ServerInfo>>();
    const std::vector<ServerInfo> expected{
        {"alpha", "Выживание", "Ванильное", "1.20.1", "fabric",
         "https://cdn.orv.example/alpha.json", 6144, "mc.orv.example:25570"},
        {"beta", "Beta", "", "", "", "", 4096, ""}, // no recommended_ram_mb: 4096, no address
    };
    QCOMPARE(servers, expected);
    // servers() holds the same list that was emitted.
    QCOMPARE(client.servers(), expected);
    QVERIFY(log.contains(spdlog::level::info, "Loaded 2 servers"));
}

void ServerListClientTest::emptyObjectLoadsNoServers() {
    m_server->route("GET", "/api/servers/", TestHttpServer::respond(200, "{}"));
    ServerListClient client;
    QSignalSpy loaded(&client, &ServerListClient::serversLoaded);
    LogCapture log;
    client.fetchServers("T");
    // An object with no servers key is an empty list, not a format error.
    QCOMPARE(loaded.count(), 1);
    QVERIFY(loaded.at(0).at(0).value<std::vector<ServerInfo>>().empty());
    QVERIFY(log.contains(spdlog::level::info, "Loaded 0 servers"));
}

void ServerListClientTest::sendsTheTokenOnlyWhenGiven() {
    m_server->route("GET", "/api/servers/", TestHttpServer::respond(200, "{}"));
    ServerListClient client;
    // One fetch with token T and one with an empty token; the server records both requests in
    // order.
    client.fetchServers("T");
    client.fetchServers("");
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), size_t(2));
    QCOMPARE(requests[0].header("Authorization"), std::string("Bearer T"));
    // An empty token sends no Authorization header at all, rather than an empty Bearer.
    QCOMPARE(requests[1].headerCount("Authorization"), size_t(0));
}

// Every failure leaves the previously loaded list untouched.
void ServerListClientTest::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");

    // A status of 0 takes the no-server path in failures(), where the detail reads HTTP 0.
    QTest::newRow("500") << 500 << ""
                         << "Failed to fetch server list (HTTP 500)"
                         << "error: Failed to fetch server list (HTTP 500)";
    QTest::newRow("401") << 401 << R"({"error":"no"})"
                         << "Failed to fetch server list (HTTP 401)"
                         << "error: Failed to fetch server list (HTTP 401)";
    QTest::newRow("no server") << 0 << ""
                               << "Failed to fetch server list (HTTP 0)"
                               << "error: Failed to fetch server list (HTTP 0)";
    // A 200 whose body is JSON of the wrong shape is reported as a format error, and the log line
    // carries the parse error after the colon.
    QTest::newRow("bare array") << 200 << R"([{"id":"alpha"}])"
                                << "Invalid server list format"
                                << "error: Failed to parse server list: ";
    QTest::newRow("servers not an array") << 200 << R"({"servers":{"id":"alpha"}})"
                                          << "Invalid server list format"
                                          << "error: Failed to parse server list: ";
    QTest::newRow("element not an object") << 200 << R"({"servers":["alpha"]})"
                                           << "Invalid server list format"
                                           << "error: Failed to parse server list: ";
    // One bad field in any element fails the whole list, not just that entry.
    QTest::newRow("RAM as a string fails the whole list")
        << 200 << R"({"servers":[{"id":"a"},{"id":"b","recommended_ram_mb":"4096"}]})"
        << "Invalid server list format"
        << "error: Failed to parse server list: ";
    QTest::newRow("malformed JSON") << 200 << R"({"servers":[)"
                                    << "Invalid server list format"
                                    << "error: Failed to parse server list: ";
}

void ServerListClientTest::failures() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    // A two-server list is loaded first, so every row can check that the failure leaves it in
    // place.
    m_server->route("GET", "/api/servers/", TestHttpServer::respond(200, kTwoServers));
    ServerListClient client;
    client.fetchServers("T");
    QCOMPARE(client.servers().size(), size_t(2));

    if (status == 0) {
        // The port is read before the server goes, so base_url names the same address with nothing
        // listening.
        const int port = m_server->port();
        m_server.reset();
        Config::instance().endpoints.base_url = "http://127.0.0.1:" + std::to_string(port);
    } else {
        // Replaces the list route with the row's status and body.
        m_server->route("GET", "/api/servers/",
                        TestHttpServer::respond(status, body.toStdString()));
    }
    QSignalSpy loaded(&client, &ServerListClient::serversLoaded);
    QSignalSpy failed(&client, &ServerListClient::fetchFailed);
    LogCapture log;

    client.fetchServers("T");

    QCOMPARE(loaded.count(), 0);
    QCOMPARE(failed.count(), 1);
    const auto error = failed.at(0).at(0).value<orv::models::Error>();
    QCOMPARE(QString::fromStdString(error.detail), message);
    // What the player is told depends on the kind of failure, never on the English detail.
    const auto expected = status == 0     ? orv::models::ErrorCode::NoConnection
                          : status == 500 ? orv::models::ErrorCode::ServerError
                          : status == 401 ? orv::models::ErrorCode::Refused
                                          : orv::models::ErrorCode::BadAnswer;
    // For example 401 gives Refused, and any 200 with a bad body gives BadAnswer.
    QCOMPARE(int(error.code), int(expected));
    // The whole captured log is shown if the expected line is missing.
    QVERIFY2(log.dump().find(logLine.toStdString()) != std::string::npos, log.dump().c_str());
    QCOMPARE(client.servers().size(), size_t(2));
    QCOMPARE(client.servers().front().id, std::string("alpha"));
}

ORV_TEST_MAIN(ServerListClientTest)
#include "tst_serverlistclient.moc"
