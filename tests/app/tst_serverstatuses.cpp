/*
 * End-to-end checks of the live status each listed game server shows. init starts a
 * StatusResponder on a local port that answers every query with kStatusJson, serves a list of
 * three servers (one at that port, one at a port where nothing listens, one without address),
 * writes a config pointing at the scripted API and starts the App on its sign-in form. Each test
 * signs in, then reads the status text the list's delegate role holds per row, the details label,
 * the status line and how many connections the responder saw.
 */
#include "app/App.h"
#include "core/Config.h"
#include "platform/Paths.h"
#include "support/ScriptedApi.h"
#include "support/StatusResponder.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/WindowDriver.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"
#include "ui/ServerRowDelegate.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using orv::app::App;
using orv::test::ScriptedApi;
using orv::test::StatusResponder;
using orv::ui::MainWindow;
using orv::ui::ServerRowDelegate;

namespace {

constexpr int kStepLimitMs = 20000;
// One status reply: a version name, 12 of 100 players online and a description whose § codes the
// details text is expected to drop, leaving "Добро пожаловать".
const char* const kStatusJson =
    R"({"version":{"name":"Paper 1.20.1","protocol":763},"players":{"max":100,"online":12},)"
    R"("description":"\u00a7aДобро \u00a7lпожаловать"})";

// The address key is left out, not set empty, when none is given.
nlohmann::json listedServer(const std::string& id, const std::string& name,
                            const std::string& address) {
    nlohmann::json server{{"id", id},
                          {"name", name},
                          {"description", "Сервер"},
                          {"client_version", "1.20.1"},
                          {"loader", "fabric"},
                          {"pack_manifest_url", "http://127.0.0.1:1/manifest.json"},
                          {"recommended_ram_mb", 1024}};
    if (!address.empty())
        server["address"] = address;
    return server;
}

} // namespace

// The live status of the listed game servers, through the real controller and window: a game
// server on 127.0.0.1 that answers, a port where nothing listens, and a server without address.
class ServerStatusesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dataRoot;
    std::unique_ptr<ScriptedApi> m_api;
    std::unique_ptr<StatusResponder> m_responder;
    std::unique_ptr<App> m_app;
    orv::core::Config m_pristineConfig;

    MainWindow* window() const { return m_app->window(); }
    int screen() const { return window()->findChild<QStackedWidget*>()->currentIndex(); }
    QListWidget* serverList() const {
        return orv::test::namedChild<QListWidget>(window()->serverListScreen(), "serverList");
    }
    // Status text the row's delegate draws; empty until an answer or a failure for that server has
    // come back.
    QString rowStatus(int row) const {
        return serverList()->item(row)->data(ServerRowDelegate::StatusTextRole).toString();
    }
    void signIn() {
        orv::test::typeCredentials(window(), QStringLiteral("player@orv.example"),
                                   QStringLiteral("secret"));
        QTest::keyClick(orv::test::namedChild<QLineEdit>(window()->loginScreen(), "passwordEdit"),
                        Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
        // Three rows means the whole list has arrived; the statuses may still be on their way.
        QTRY_COMPARE_WITH_TIMEOUT(serverList()->count(), 3, kStepLimitMs);
    }

private slots:
    void initTestCase() { m_pristineConfig = orv::core::Config::instance(); }

    void init() {
        m_dataRoot = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_dataRoot->path().toUtf8());
        orv::platform::Paths::init();
        // The responder comes first so its port can go into the listed address.
        m_responder = std::make_unique<StatusResponder>(orv::test::answering(kStatusJson));
        m_api = std::make_unique<ScriptedApi>();
        const nlohmann::json servers{
            listedServer("up", "Выживание", "127.0.0.1:" + std::to_string(m_responder->port())),
            listedServer("down", "Магия", "127.0.0.1:" + std::to_string(orv::test::closedPort())),
            listedServer("none", "Творчество", "")};
        m_api->http().route(
            "GET", "/api/servers/",
            orv::test::TestHttpServer::respond(200, nlohmann::json{{"servers", servers}}.dump()));

        const nlohmann::json config{{"endpoints", {{"base_url", m_api->url("")}}},
                                    {"settings", {{"check_launcher_updates", false}}}};
        const auto file = orv::platform::Paths::configFile();
        orv::test::writeText(file, config.dump(2));
        // Reset before loading, so no earlier test's values carry over.
        orv::core::Config::instance() = m_pristineConfig;
        QVERIFY(orv::core::Config::instance().loadFromFile(file));
        m_app = std::make_unique<App>();
        m_app->init();
        QCOMPARE(screen(), int(MainWindow::LoginIndex));
    }

    void cleanup() {
        // The App goes first, before the API and responder it may still be talking to.
        m_app.reset();
        m_api.reset();
        m_responder.reset();
        m_dataRoot.reset();
        orv::core::Config::instance() = m_pristineConfig;
    }

    void listShowsWhatEachServerAnswers() {
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!rowStatus(0).isEmpty(), kStepLimitMs);
        // Players as online/max, then the latency in whole milliseconds, which varies from run to
        // run.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^12/100 · \\d+ мс$")).match(rowStatus(0)).hasMatch(),
            qPrintable(rowStatus(0)));
        // Nothing listens on that port, so the row is expected to read offline.
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(1), QStringLiteral("Не в сети"), kStepLimitMs);
        // A server the list gives no address is never asked, and says nothing.
        QVERIFY(rowStatus(2).isEmpty());

        // Selecting the row fills the details label from that server's status reply.
        serverList()->setCurrentRow(0);
        const QString details =
            orv::test::namedChild<QLabel>(window()->serverListScreen(), "detailsLabel")->text();
        // The § codes are stripped and the description stands on its own line between <br> tags.
        QVERIFY2(details.contains(QStringLiteral("<br>Добро пожаловать<br>")), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Версия сервера: Paper 1.20.1")),
                 qPrintable(details));
    }

    // "Обновить" asks the servers again; signing out and back in keeps the statuses shown and
    // asks again too.
    void refreshAndReturnAskAgain() {
        signIn();
        // Each query is one connection to the responder: the first after sign-in, the second after
        // refresh, the third after signing in again.
        QTRY_COMPARE_WITH_TIMEOUT(m_responder->connections(), 1, kStepLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!rowStatus(0).isEmpty(), kStepLimitMs);

        QTest::mouseClick(
            orv::test::namedChild<QPushButton>(window()->serverListScreen(), "refreshButton"),
            Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_responder->connections(), 2, kStepLimitMs);

        QTest::mouseClick(
            orv::test::namedChild<QPushButton>(window()->serverListScreen(), "logoutButton"),
            Qt::LeftButton);
        QCOMPARE(screen(), int(MainWindow::LoginIndex));
        signIn();
        // Checked at once, not waited for: the statuses from before sign-out show straight away.
        QVERIFY(!rowStatus(0).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_responder->connections(), 3, kStepLimitMs);
    }

    // A refresh that fails leaves no status of the old list standing as if it were current, and
    // says why on the status line.
    void failedRefreshClearsTheStatuses() {
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(!rowStatus(0).isEmpty(), kStepLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(1), QStringLiteral("Не в сети"), kStepLimitMs);

        // The list now fails with 500, so the refresh cannot replace the old list.
        m_api->http().route("GET", "/api/servers/",
                            orv::test::TestHttpServer::respond(500, R"({"error":"down"})"));
        QTest::mouseClick(
            orv::test::namedChild<QPushButton>(window()->serverListScreen(), "refreshButton"),
            Qt::LeftButton);
        // Waits until the status line leaves the loading text, then checks it does not report
        // success.
        QTRY_VERIFY_WITH_TIMEOUT(orv::test::listStatus(window()) !=
                                     QStringLiteral("Загрузка серверов..."),
                                 kStepLimitMs);
        QVERIFY(!orv::test::listStatus(window()).startsWith(QStringLiteral("Доступно")));
        // Every row still shown must have lost its status.
        for (int row = 0; row < serverList()->count(); ++row)
            QVERIFY2(rowStatus(row).isEmpty(), qPrintable(rowStatus(row)));
    }
};

ORV_TEST_MAIN(ServerStatusesTest)
#include "tst_serverstatuses.moc"
