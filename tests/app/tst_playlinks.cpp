/*
 * End-to-end checks that a play link selects its server and asks before anything starts.
 * initTestCase builds one scripted API serving two servers and snapshots the Config singleton and
 * JAVA_HOME. init gives each test its own data and runtime folders, a config pointing at that API
 * and a script standing in for java; cleanup closes dialogs and restores all of it. Tests drive
 * the window, then judge by the question box, the selected server, the screen index, the count of
 * access requests and the marker file the fake game writes.
 */
#include "app/App.h"
#include "app/SingleInstance.h"
#include "core/Config.h"
#include "models/LaunchConfig.h"
#include "platform/Paths.h"
#include "support/ExecutableScript.h"
#include "support/LogCapture.h"
#include "support/ScriptedApi.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/WindowDriver.h"
#include "ui/LoginScreen.h"
#include "ui/MainWindow.h"
#include "ui/ServerListScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using orv::app::App;
using orv::app::SingleInstance;
using orv::ui::MainWindow;
namespace fs = std::filesystem;

namespace {

// Wait limit for each step that crosses the scripted HTTP server or a child process.
constexpr int kStepLimitMs = 20000;
// A request to this path is how accessRequests() tells that a launch of the survival server began;
// without a Play the count stays 0.
const char* const kAccessPath = "/api/servers/survival/access";

// Two servers, the linked one second, so that selecting it is something a link did.
std::unique_ptr<orv::test::ScriptedApi> scriptedApi() {
    auto api = std::make_unique<orv::test::ScriptedApi>();
    orv::models::LaunchConfig launch;
    launch.main_class = "orv.test.Game";
    launch.classpath = {"libraries/game.jar"};
    launch.natives_dir = "natives";
    // One 2000-byte file at the classpath entry, served together with the launch settings above.
    api->servePack({{"libraries/game.jar", std::string(2000, 'j')}}, 17, launch);
    const nlohmann::json creative{{"id", "creative"},
                                  {"name", "Творчество"},
                                  {"description", ""},
                                  {"client_version", "1.20.1"},
                                  {"loader", "fabric"},
                                  {"pack_manifest_url", api->url("/packs/creative/manifest.json")},
                                  {"recommended_ram_mb", 1024}};
    // The scripted id is the one the tests compare with "survival" and that kAccessPath names.
    const nlohmann::json survival{{"id", orv::test::kScriptedServerId},
                                  {"name", orv::test::kScriptedServerName},
                                  {"description", ""},
                                  {"client_version", "1.20.1"},
                                  {"loader", "fabric"},
                                  {"pack_manifest_url", api->manifestUrl()},
                                  {"recommended_ram_mb", 1024}};
    // Both servers come back in one list with creative first, so after sign-in the selection
    // starts on creative.
    api->http().route("GET", "/api/servers/",
                      orv::test::TestHttpServer::respond(
                          200, nlohmann::json{{"servers", {creative, survival}}}.dump()));
    return api;
}

// Matches by object name and visibility only; a hidden or closed box yields nullptr, and so does a
// match that is not a QMessageBox.
QMessageBox* linkQuestion() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("playLinkQuestion") && top->isVisible())
            return qobject_cast<QMessageBox*>(top);
    return nullptr;
}

// Counts every visible message box whatever its name, so a stray second dialog is caught; each
// bool adds 0 or 1.
int visibleQuestions() {
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        count += qobject_cast<QMessageBox*>(top) != nullptr && top->isVisible();
    return count;
}

// Exact text match; nullptr when the box has no such button, which expectQuestion() treats as a
// wrong question.
QAbstractButton* buttonOf(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// A play link, given at start or by a second start through the one-copy hand-off, selects its
// server and asks before anything starts; driven through the real controller and window against
// a scripted API, with a "java" that writes down that the game ran.
class PlayLinksTest : public QObject {
    Q_OBJECT

private:
    // Holds the XDG data and runtime folders of one test; deleting it in cleanup removes
    // everything the app wrote there.
    std::unique_ptr<QTemporaryDir> m_dataRoot;
    std::unique_ptr<QTemporaryDir> m_javaHome;
    // Made once per test case; init() clears its request log so counts start at zero in each test.
    std::unique_ptr<orv::test::ScriptedApi> m_api;
    std::unique_ptr<App> m_app;
    // Holds the one-copy claim on the data folder while a test runs; startAgainWith() contends
    // with it.
    std::unique_ptr<SingleInstance> m_instance;
    // The Config singleton as it was before any test, put back before and after each one.
    orv::core::Config m_pristineConfig;
    QByteArray m_savedJavaHome;
    // Path of the file the fake java creates when run as the game; its existence means the game
    // started.
    QString m_gameRan;

    MainWindow* window() const { return m_app->window(); }
    // Index of the window's stacked widget, compared with MainWindow's LoginIndex, ServerListIndex
    // and DownloadIndex.
    int screen() const { return window()->findChild<QStackedWidget*>()->currentIndex(); }
    QString selected() const { return window()->serverListScreen()->selectedServerId(); }
    int accessRequests() const {
        int count = 0;
        for (const auto& request : m_api->http().requests())
            count += request.path == kAccessPath;
        return count;
    }

    // As main() wires it: this copy holds the data folder and takes later starts' links.
    void startApp() {
        m_app = std::make_unique<App>();
        // A fresh data folder per test means nothing else holds it, so start() must claim it
        // rather than hand over.
        m_instance = std::make_unique<SingleInstance>(orv::platform::Paths::dataDir());
        // On failure QCOMPARE returns from this helper only; the test is marked failed but the
        // caller carries on.
        QCOMPARE(m_instance->start(), SingleInstance::Outcome::Claimed);
        // Both hand-off signals are connected before init().
        connect(m_instance.get(), &SingleInstance::activationRequested, m_app.get(),
                &App::onAnotherStart);
        connect(m_instance.get(), &SingleInstance::linkReceived, m_app.get(), &App::onLinkReceived);
        m_app->init();
        QVERIFY(window()->isVisible());
    }

    void signIn() {
        // Must start on the sign-in form; Return in the password field signs in, then the list
        // screen and both rows are waited for.
        QCOMPARE(screen(), int(MainWindow::LoginIndex));
        orv::test::typeCredentials(window(), QStringLiteral("player@orv.example"),
                                   QStringLiteral("correct horse"));
        QTest::keyClick(orv::test::namedChild<QLineEdit>(window()->loginScreen(), "passwordEdit"),
                        Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(screen(), int(MainWindow::ServerListIndex), kStepLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            orv::test::namedChild<QListWidget>(window()->serverListScreen(), "serverList")->count(),
            2, kStepLimitMs);
    }

    static SingleInstance::Outcome startAgainWith(const QString& link) {
        // A second copy on the same data folder finds it claimed and hands the link over; it is
        // destroyed once this returns.
        SingleInstance second(orv::platform::Paths::dataDir());
        return second.start(link);
    }

    // The question for `name` shows over the list with the linked server selected, and nothing
    // has started yet.
    QMessageBox* expectQuestion(const QString& name) {
        QMessageBox* box = nullptr;
        // The wait macro returns from the enclosing function on failure, which cannot compile in a
        // function returning a pointer; the void lambda takes that return and leaves box null.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((box = linkQuestion()) != nullptr, kStepLimitMs);
        }();
        if (box == nullptr)
            return nullptr;
        // A box with other text, other labels or more than two buttons is refused with its text
        // logged, so the caller's null check fails with a reason.
        if (box->text() != QStringLiteral("Играть на %1?").arg(name) ||
            buttonOf(box, QStringLiteral("Играть")) == nullptr ||
            buttonOf(box, QStringLiteral("Отмена")) == nullptr || box->buttons().size() != 2) {
            qWarning("unexpected question: %s", qPrintable(box->text()));
            return nullptr;
        }
        return box;
    }

private slots:
    void initTestCase() {
        // Snapshots taken once, before any test changes the singleton or the environment.
        m_pristineConfig = orv::core::Config::instance();
        m_savedJavaHome = qgetenv("JAVA_HOME");
        m_api = scriptedApi();
    }

    void init() {
        m_dataRoot = std::make_unique<QTemporaryDir>();
        // Both XDG variables point into this test's own folder, so whatever the app keeps under
        // them is private to the test.
        qputenv("XDG_DATA_HOME", m_dataRoot->path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dataRoot->filePath("runtime").toUtf8());
        QVERIFY(QDir().mkpath(m_dataRoot->filePath("runtime")));
        // The XDG base directory rules require the runtime folder to be accessible by its owner
        // only.
        QFile::setPermissions(m_dataRoot->filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        orv::platform::Paths::init();
        // Points the app at the scripted API, turns the launcher update check off and lists no
        // Java distributions.
        nlohmann::json config{{"endpoints", {{"base_url", m_api->url("")}}},
                              {"settings", {{"check_launcher_updates", false}}},
                              {"java_distributions", {{"distributions", nlohmann::json::array()}}}};
        const fs::path file = orv::platform::Paths::configFile();
        orv::test::writeText(file, config.dump(2));
        // Reset to the snapshot before loading, so values from an earlier test cannot survive keys
        // this file leaves out.
        orv::core::Config::instance() = m_pristineConfig;
        QVERIFY(orv::core::Config::instance().loadFromFile(file));

        // Answers the version probes as Java 17; as the game, leaves a mark and ends.
        m_javaHome = std::make_unique<QTemporaryDir>();
        m_gameRan = m_javaHome->filePath(QStringLiteral("game-ran"));
        // The two probe forms answer on stdout and stderr respectively; any other call, such as
        // the game's launch, creates the marker file and exits.
        QVERIFY(orv::test::writeExecutableScript(
            m_javaHome->filePath(QStringLiteral("bin/java")).toStdString(),
            "case \"$1\" in\n"
            "  --version) echo 'openjdk 17.0.15 2025-04-15'; exit 0 ;;\n"
            "  -version) echo 'openjdk version \"17.0.15\" 2025-04-15' >&2; exit 0 ;;\n"
            "esac\n"
            ": > '" +
                m_gameRan.toStdString() + "'\n"));
        qputenv("JAVA_HOME", m_javaHome->path().toUtf8());
        m_api->http().clearRequests();
    }

    void cleanup() {
        // A question left open would show up in the next test's counts, so every visible dialog is
        // closed first.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible())
                top->close();
        // The claim is released before the App goes, then the folders are deleted and the
        // environment and Config restored.
        m_instance.reset();
        m_app.reset();
        m_dataRoot.reset();
        m_javaHome.reset();
        qputenv("JAVA_HOME", m_savedJavaHome);
        orv::core::Config::instance() = m_pristineConfig;
    }

    void cleanupTestCase() { m_api.reset(); }

    void secondStartWithLinkAsks_data();
    void secondStartWithLinkAsks();
    void linkAtStartWaitsForSignIn();
    void newerLinkReplacesTheWaitingOne();
    void badLinksAreIgnored_data();
    void badLinksAreIgnored();
};

void PlayLinksTest::secondStartWithLinkAsks_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("play") << "Играть";
    QTest::newRow("cancel") << "Отмена";
}

void PlayLinksTest::secondStartWithLinkAsks() {
    QFETCH(QString, answer);
    startApp();
    signIn();
    // creative is listed first, so a later change of selection can only come from the link.
    QCOMPARE(selected(), QStringLiteral("creative"));

    QCOMPARE(startAgainWith(QStringLiteral("orv://play/survival")),
             SingleInstance::Outcome::HandedOver);
    QMessageBox* box = expectQuestion(QString::fromUtf8(orv::test::kScriptedServerName));
    QVERIFY(box != nullptr);
    QCOMPARE(selected(), QStringLiteral("survival"));
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QCOMPARE(accessRequests(), 0);

    QTest::mouseClick(buttonOf(box, answer), Qt::LeftButton);
    if (answer == QStringLiteral("Отмена")) {
        // A Play would have left the list at once.
        QCOMPARE(screen(), int(MainWindow::ServerListIndex));
        QCOMPARE(selected(), QStringLiteral("survival"));
        QCOMPARE(linkQuestion(), nullptr);
        QCOMPARE(accessRequests(), 0);
        QVERIFY(!QFile::exists(m_gameRan));
        return;
    }
    // Play leaves the list at once for the download screen, then the fake game leaves its mark
    // after exactly one access request.
    QCOMPARE(screen(), int(MainWindow::DownloadIndex));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_gameRan), kStepLimitMs);
    QCOMPARE(accessRequests(), 1);
    // The game ended: the player is back on the list.
    QTRY_VERIFY_WITH_TIMEOUT(window()->isVisible() && screen() == MainWindow::ServerListIndex,
                             kStepLimitMs);
}

// The player has to sign in first: the sign-in form shows as usual, and the question comes once
// the list is there.
void PlayLinksTest::linkAtStartWaitsForSignIn() {
    orv::test::LogCapture log;
    startApp();
    // Opened before sign-in, the link is only kept: the log says it waits, the sign-in form stays
    // and no box shows.
    m_app->openLink(QStringLiteral("orv://play/survival"));
    QVERIFY(log.contains(spdlog::level::info, "The link to server survival waits for the server "
                                              "list"));
    QCOMPARE(screen(), int(MainWindow::LoginIndex));
    QCOMPARE(visibleQuestions(), 0);

    signIn();
    QMessageBox* box = expectQuestion(QString::fromUtf8(orv::test::kScriptedServerName));
    QVERIFY(box != nullptr);
    QCOMPARE(selected(), QStringLiteral("survival"));
    QTest::mouseClick(buttonOf(box, QStringLiteral("Отмена")), Qt::LeftButton);
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QCOMPARE(accessRequests(), 0);

    // Asked once: the next list leaves the selection and asks nothing.
    QTest::mouseClick(
        orv::test::namedChild<QAbstractButton>(window()->serverListScreen(), "refreshButton"),
        Qt::LeftButton);
    // The status line begins with this text once the new list has arrived, so the checks below see
    // the refreshed state.
    QTRY_VERIFY_WITH_TIMEOUT(orv::test::listStatus(window()).startsWith("Доступно серверов"),
                             kStepLimitMs);
    QCOMPARE(visibleQuestions(), 0);
    QCOMPARE(selected(), QStringLiteral("survival"));
}

// Only the latest link is asked about, whether the older one waits or is already being asked.
void PlayLinksTest::newerLinkReplacesTheWaitingOne() {
    startApp();
    m_app->openLink(QStringLiteral("orv://play/survival"));
    // Both links arrive before sign-in; only the second is asked about once the list is there.
    m_app->openLink(QStringLiteral("orv://play/creative"));
    signIn();
    QVERIFY(expectQuestion(QStringLiteral("Творчество")) != nullptr);
    QCOMPARE(selected(), QStringLiteral("creative"));

    // A third link handed over while the creative question is open replaces it with the survival
    // one.
    QCOMPARE(startAgainWith(QStringLiteral("orv://play/survival")),
             SingleInstance::Outcome::HandedOver);
    QTRY_VERIFY_WITH_TIMEOUT(
        linkQuestion() != nullptr &&
            linkQuestion()->text().contains(QString::fromUtf8(orv::test::kScriptedServerName)),
        kStepLimitMs);
    // Waited for rather than checked once, since the replaced box must be gone and exactly one
    // remain.
    QTRY_COMPARE(visibleQuestions(), 1);
    QCOMPARE(selected(), QStringLiteral("survival"));
    QTest::mouseClick(buttonOf(linkQuestion(), QStringLiteral("Отмена")), Qt::LeftButton);
    QCOMPARE(visibleQuestions(), 0);
    QCOMPARE(accessRequests(), 0);
}

void PlayLinksTest::badLinksAreIgnored_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("logged");
    // An id that passes PlayLink but is not in the list is logged by id, without quoting the link.
    QTest::newRow("unknown server")
        << "orv://play/hardcore"
        << "Ignoring the link to server hardcore: it is not in the server list";
    QTest::newRow("other action") << "orv://join/survival"
                                  << "Ignoring the link \"orv://join/survival\": the only action "
                                     "is play";
    QTest::newRow("path out") << "orv://play/.."
                              << "Ignoring the link \"orv://play/..\": the server id is not a "
                                 "plain name";
    QTest::newRow("second request smuggled in")
        << "orv://play/survival\nactivate"
        << "Ignoring the link \"orv://play/survival\\u000aactivate\": it holds a character a "
           "server link never has";
    // Only the end of the warning is given, since the 5000-character link is shortened in the
    // message.
    QTest::newRow("over-long") << "orv://play/" + QString(5000, 'a')
                               << "\": longer than 256 characters";
}

// Each is logged and nothing is asked; the window still comes forward, as for any start.
void PlayLinksTest::badLinksAreIgnored() {
    QFETCH(QString, link);
    QFETCH(QString, logged);
    startApp();
    signIn();
    QCOMPARE(selected(), QStringLiteral("creative"));
    // Capture begins after sign-in, so only what the hand-off causes is looked at.
    orv::test::LogCapture log;
    QCOMPARE(startAgainWith(link), SingleInstance::Outcome::HandedOver);
    // The warning comes after start() has returned, so it is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(log.containsFragment(spdlog::level::warn, logged.toStdString()),
                             kStepLimitMs);
    QVERIFY(log.contains(spdlog::level::info, "Another start brought the window to the front"));
    QCOMPARE(visibleQuestions(), 0);
    QCOMPARE(selected(), QStringLiteral("creative"));
    QCOMPARE(screen(), int(MainWindow::ServerListIndex));
    QCOMPARE(accessRequests(), 0);
}

ORV_TEST_MAIN(PlayLinksTest)
#include "tst_playlinks.moc"
