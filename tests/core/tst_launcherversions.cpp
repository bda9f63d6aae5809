/*
 * Checks LauncherVersions against a local TestHttpServer whose latest-release answer is built by
 * publish. unannouncedRelease must report a release newer than the configured launcher version
 * once, write it to the announced-version file, and return nothing on repeats or for a version
 * that is not newer. downloadPage must return an http or https URL with a host unchanged, and the
 * given site for anything else. initTestCase points the shared Config at the server, so it has to
 * run before both tests.
 */
#include "core/LauncherVersions.h"
#include "core/Config.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <filesystem>
#include <nlohmann/json.hpp>

using orv::core::LauncherVersions;
using orv::test::TestHttpServer;

class LauncherVersionsTest : public QObject {
    Q_OBJECT

private:
    // One server serves every test; each publish call replaces the response on the same route.
    TestHttpServer m_server;

    // The download URL defaults to empty, so a release published with only a version carries no
    // URL; release notes are always empty.
    void publish(const std::string& version, const std::string& downloadUrl = {}) {
        m_server.route("GET", "/api/launcher/latest",
                       TestHttpServer::respond(200, nlohmann::json{{"version", version},
                                                                   {"download_url", downloadUrl},
                                                                   {"release_notes", ""}}
                                                        .dump()));
    }

private slots:
    void initTestCase();
    void eachVersionIsAnnouncedOnce();
    void downloadPage_data();
    void downloadPage();
};

void LauncherVersionsTest::initTestCase() {
    orv::platform::Paths::init();
    auto& config = orv::core::Config::instance();
    // url("") gives the server's root, so LauncherVersions sends its requests to this process.
    config.endpoints.base_url = m_server.url("");
    // Published versions are compared against this one, which is why publishing "1.1.1" later
    // announces nothing.
    config.settings.launcher_version = "1.1.1";
}

// Remembered in the data folder, so a new process (the file is all it shares) stays quiet too.
void LauncherVersionsTest::eachVersionIsAnnouncedOnce() {
    const auto file = orv::platform::Paths::announcedVersionFile();
    // Without this, a file left by an earlier run that already holds "2.0" would make the first
    // call return nothing.
    std::filesystem::remove(file);
    publish("2.0", "https://orv.example/get/2.0");
    const auto first = LauncherVersions::unannouncedRelease("token");
    QVERIFY(first.has_value());
    QCOMPARE(first->version, std::string("2.0"));
    QCOMPARE(first->downloadUrl, std::string("https://orv.example/get/2.0"));
    QCOMPARE(orv::test::readText(file), std::string("2.0\n"));
    // Asked twice to show that the recorded file keeps every later call quiet, not just the next
    // one.
    QVERIFY(!LauncherVersions::unannouncedRelease("token").has_value());
    QVERIFY(!LauncherVersions::unannouncedRelease("token").has_value());

    // A different newer version is announced even though an earlier one was; it has no download
    // URL.
    publish("2.1");
    QCOMPARE(LauncherVersions::unannouncedRelease("token")->version, std::string("2.1"));
    QVERIFY(!LauncherVersions::unannouncedRelease("token").has_value());
    // Not newer than this launcher: nothing, and the remembered version stays.
    publish("1.1.1");
    QVERIFY(!LauncherVersions::unannouncedRelease("token").has_value());
    QCOMPARE(orv::test::readText(file), std::string("2.1\n"));
}

void LauncherVersionsTest::downloadPage_data() {
    QTest::addColumn<QString>("downloadUrl");
    QTest::addColumn<QString>("opened");
    const QString site = QStringLiteral("https://site.example");
    QTest::newRow("https") << "https://orv.example/download"
                           << "https://orv.example/download";
    QTest::newRow("http") << "http://orv.example/d?v=2"
                          << "http://orv.example/d?v=2";
    QTest::newRow("none") << "" << site;
    QTest::newRow("a local file") << "file:///home/player/.bashrc" << site;
    QTest::newRow("a script") << "javascript:alert(1)" << site;
    QTest::newRow("no host") << "https:///download" << site;
    QTest::newRow("relative") << "download/latest" << site;
}

// Only a web page is ever handed to the desktop; anything else from the API falls back.
void LauncherVersionsTest::downloadPage() {
    QFETCH(QString, downloadUrl);
    QFETCH(QString, opened);
    // The second field is left empty; downloadPage receives only this release and the fallback
    // site.
    LauncherVersions::Release release{"2.0", "", downloadUrl.toStdString()};
    QCOMPARE(
        QString::fromStdString(LauncherVersions::downloadPage(release, "https://site.example")),
        opened);
}

ORV_TEST_MAIN(LauncherVersionsTest)
#include "tst_launcherversions.moc"
