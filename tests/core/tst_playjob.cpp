/*
 * Drives a PlayJob end to end through real AuthClient, PackInstaller, JavaManager and
 * LaunchService objects, against a TestHttpServer that plays the community API and serves a
 * one-file pack. init signs in, points Config at the server and puts a fake JDK 17 under a fresh
 * root; cleanup destroys the services before the server. Each test routes the access check and the
 * pack, builds a job with job(), and reads its single finished result through run(). The cases
 * check which step ended a Play and with which error code, the order of stepStarted announcements,
 * cancelling mid-download, and the per-server Java path and JVM arguments taken from Config.
 */
#include "core/AuthClient.h"
#include "core/Config.h"
#include "core/JavaManager.h"
#include "core/LaunchService.h"
#include "core/PackInstaller.h"
#include "core/PlayJob.h"
#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "support/ExecutableScript.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

using nlohmann::json;
using orv::core::PlayJob;
using orv::core::PlayRequest;
using orv::core::PlayResult;
using orv::models::ErrorCode;
using orv::models::PlayStep;
using orv::platform::Paths;
using orv::test::TestHttpServer;
namespace fs = std::filesystem;

namespace {

// Upper bound, in milliseconds, on every wait in these tests: for a job's end, a game's end or the
// API's request count.
constexpr int kWaitMs = 20000;

// A stand-in for a JDK of `version`: answers the version probe like the real one, and as the
// game prints one line and ends with `exitCode`.
bool writeFakeJava(const fs::path& home, int version, int exitCode) {
    // The quotes are backslash-escaped because the script echoes the banner inside a double-quoted
    // string, so for version 17 the probe prints openjdk version "17.0.2" 2022-01-18.
    const std::string banner =
        "openjdk version \\\"" + std::to_string(version) + ".0.2\\\" 2022-01-18";
    // A first argument of -version or --version gets the banner on stderr and exit 0; any other
    // run falls through to the game line and exits with exitCode. The result is whatever
    // writeExecutableScript reports.
    return orv::test::writeExecutableScript(home / "bin" / "java", "case \"$1\" in\n"
                                                                   "  -version|--version) echo \"" +
                                                                       banner +
                                                                       "\" >&2; exit 0 ;;\n"
                                                                       "esac\n"
                                                                       "echo game running\n"
                                                                       "exit " +
                                                                       std::to_string(exitCode) +
                                                                       "\n");
}

} // namespace

// A Play driven through the real services against a scripted community API: one result, from
// the step that ended it, with the error's code.
class PlayJobTest : public QObject {
    Q_OBJECT

private:
    // Scratch directory for the whole test case: the credentials file, the JVM roots, the
    // chosen-Java scripts and the search-path directory all live under it.
    QTemporaryDir m_dir;
    // Recreated in init; a test may reset it early to leave the API's port with no listener.
    std::unique_ptr<TestHttpServer> m_api;
    std::string m_base; // the API's address, still known once it is gone
    // The four services each job is given by reference in job(); created in init and destroyed in
    // cleanup, so they outlive every job a test builds.
    std::unique_ptr<orv::core::AuthClient> m_auth;
    std::unique_ptr<orv::core::PackInstaller> m_installer;
    std::unique_ptr<orv::core::JavaManager> m_java;
    std::unique_ptr<orv::core::LaunchService> m_launcher;

    // The id "alpha" matches every route the tests register, and the manifest URL is built from
    // m_base, so it still names the old port after m_api is reset.
    orv::models::ServerInfo server() const {
        orv::models::ServerInfo info;
        info.id = "alpha";
        info.name = "Alpha";
        info.pack_manifest_url = m_base + "/packs/alpha/manifest.json";
        return info;
    }

    // Publishes a one-file pack that asks for Java `javaVersion`.
    void publishPack(int javaVersion = 17) {
        // The pack's only file; its sha256 and size go into the manifest entry for a.txt.
        const std::string file = "hello";
        // base_url with the file's path a.txt gives the files route registered below.
        const json manifest = {
            {"pack_id", "alpha"},
            {"version", "1"},
            {"base_url", m_api->url("/packs/alpha/files/")},
            {"java_version", javaVersion},
            {"launch", {{"main_class", "Main"}}},
            {"files",
             {{{"path", "a.txt"}, {"sha256", orv::test::sha256Of(file)}, {"size", file.size()}}}}};
        // endings() routes these same paths again afterwards to make the manifest or the file
        // answer 404.
        m_api->route("GET", "/packs/alpha/manifest.json",
                     TestHttpServer::respond(200, manifest.dump()));
        m_api->route("GET", "/packs/alpha/files/a.txt",
                     TestHttpServer::respond(200, file, "application/octet-stream"));
    }

    // The reason is what a refused result carries as its serverMessage in endings().
    void allowAccess(bool allowed, const std::string& reason = {}) {
        m_api->route(
            "GET", "/api/servers/alpha/access",
            TestHttpServer::respond(200, json{{"allowed", allowed}, {"reason", reason}}.dump()));
    }

    // The services are passed by reference, so a job must be gone before cleanup destroys them;
    // repair goes into the PlayRequest alongside server().
    std::unique_ptr<PlayJob> job(bool repair = false) {
        return std::make_unique<PlayJob>(
            PlayJob::Services{*m_auth, *m_installer, *m_java, *m_launcher},
            PlayRequest{server(), repair});
    }

    // Runs a job to its end; the result, after checking that it was the only one.
    static PlayResult run(PlayJob& job) {
        // The spy exists before start(), so a finished emitted synchronously inside start() is
        // still caught.
        QSignalSpy finished(&job, &PlayJob::finished);
        job.start();
        // Waits only if nothing has been emitted yet; on a timeout a default PlayResult comes
        // back, which the callers' comparisons then reject.
        if (finished.isEmpty() && !finished.wait(kWaitMs))
            return {};
        // Lets a queued second finished arrive before counting, so a double emission shows up as a
        // warning.
        QCoreApplication::processEvents();
        if (finished.count() != 1)
            qWarning("the job finished %d times", int(finished.count()));
        // The first argument of the first emission; with more than one emission, the first still
        // wins.
        return finished.at(0).at(0).value<PlayResult>();
    }

private slots:
    void initTestCase() {
        // Only the runtimes a test puts there are found.
        qunsetenv("JAVA_HOME");
        QVERIFY(orv::test::isolateSearchPath(fs::path(m_dir.path().toStdString()) / "bin"));
    }

    // Each test starts from an empty instances directory, a fresh API server and a signed-in
    // AuthClient.
    void init() {
        Paths::init();
        fs::remove_all(Paths::instancesDir());
        m_api = std::make_unique<TestHttpServer>();
        auto& config = orv::core::Config::instance();
        m_base = m_api->url("");
        // The services reach this run's server through the Config singleton, so its address is set
        // before they are made.
        config.endpoints.base_url = m_base;
        // With no distributions listed, a missing Java version cannot be fetched and ends the Play
        // at the Java step.
        config.java_distributions.clear(); // nothing to download unless a test says so
        // Tokens expire an hour ahead, so the sign-in stays valid for the whole test.
        const std::int64_t expires = QDateTime::currentSecsSinceEpoch() + 3600;
        m_api->route(
            "POST", "/api/auth/login",
            TestHttpServer::respond(
                200,
                json{
                    {"tokens",
                     {{"access_token", "A1"}, {"refresh_token", "R1"}, {"expires_at", expires}}},
                    {"profile", {{"uuid", "u-1"}, {"username", "steve"}, {"display_name", "Стив"}}}}
                    .dump()));
        m_auth =
            std::make_unique<orv::core::AuthClient>(std::make_unique<orv::platform::FileTokenStore>(
                fs::path(m_dir.path().toStdString()) / "credentials.json"));
        // Uses the POST route above; every job needs the client authenticated before it starts.
        m_auth->login("steve@orv.example", "secret");
        QVERIFY(m_auth->authenticated());
        m_installer = std::make_unique<orv::core::PackInstaller>();
        m_java = std::make_unique<orv::core::JavaManager>();
        const fs::path roots = fs::path(m_dir.path().toStdString()) / "jvm";
        // The JVM roots are wiped and rebuilt per test, so the only runtime there is the fake JDK
        // 17 that exits 0.
        fs::remove_all(roots);
        QVERIFY(writeFakeJava(roots / "jdk-17", 17, 0));
        m_java->setInstallationRoots({roots});
        m_launcher = std::make_unique<orv::core::LaunchService>();
    }

    // Services are destroyed before the server, the reverse of creation; after an "unreachable"
    // row m_api is already null, and reset on a null unique_ptr does nothing.
    void cleanup() {
        m_launcher.reset();
        m_java.reset();
        m_installer.reset();
        m_auth.reset();
        m_api.reset();
    }

    // Each row names a setup, the step at which the Play must end and the error code it ends with.
    void endings_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("code");

        QTest::newRow("refused by the server")
            << "refused" << int(PlayStep::Access) << int(ErrorCode::Refused);
        // A player whose access was taken away gets no game through a repair either.
        QTest::newRow("repair refused by the server")
            << "repair refused" << int(PlayStep::Access) << int(ErrorCode::Refused);
        // A 503 from the access check ends at Access with ServerError, not as a refusal.
        QTest::newRow("access check answered 503")
            << "access 503" << int(PlayStep::Access) << int(ErrorCode::ServerError);
        // With m_api reset nothing answers, which gives NoConnection at the first network step
        // after sign-in.
        QTest::newRow("access check unreachable")
            << "unreachable" << int(PlayStep::Access) << int(ErrorCode::NoConnection);
        QTest::newRow("manifest 404")
            << "manifest 404" << int(PlayStep::Install) << int(ErrorCode::NotFound);
        QTest::newRow("pack file 404")
            << "file 404" << int(PlayStep::Install) << int(ErrorCode::NotFound);
        // The pack asks for Java 21 while only the fake 17 exists and no distribution is
        // configured, so the Play stops at Java with JavaNotFound.
        QTest::newRow("no Java of the version, none configured")
            << "java 21" << int(PlayStep::Java) << int(ErrorCode::JavaNotFound);
        // The only row that reaches the launcher and ends with no error.
        QTest::newRow("the game starts") << "ok" << int(PlayStep::Launch) << int(ErrorCode::None);
    }

    void endings() {
        QFETCH(QString, setup);
        QFETCH(int, step);
        QFETCH(int, code);
        // Only the "java 21" row publishes a pack needing 21; all others need the 17 installed in
        // init.
        publishPack(setup == "java 21" ? 21 : 17);
        const bool refused = setup == "refused" || setup == "repair refused";
        // Every row first gets a 200 access answer with the same reason; only the refused rows say
        // no, and the routes below replace pieces of this for the error rows.
        allowAccess(!refused, "Только для игроков клана");
        if (setup == "access 503")
            m_api->route("GET", "/api/servers/alpha/access", TestHttpServer::respond(503, ""));
        if (setup == "access 403")
            m_api->route("GET", "/api/servers/alpha/access", TestHttpServer::respond(403, "{}"));
        if (setup == "manifest 404")
            m_api->route("GET", "/packs/alpha/manifest.json", TestHttpServer::respond(404, ""));
        if (setup == "file 404")
            m_api->route("GET", "/packs/alpha/files/a.txt", TestHttpServer::respond(404, ""));
        if (setup == "unreachable")
            m_api.reset(); // nothing listens on the API's port any more
        // Made before the job, so it counts the launch of this job only: one for success, none for
        // any failure.
        QSignalSpy started(m_launcher.get(), &orv::core::LaunchService::processStarted);

        // Only the "repair refused" row runs as a repair.
        auto play = job(setup == "repair refused");
        QSignalSpy stepSpy(play.get(), &PlayJob::stepStarted);
        const PlayResult result = run(*play);

        QCOMPARE(int(result.step), step);
        QCOMPARE(int(result.error.code), code);
        // The last announced step must be the one in the result, so no later step started after
        // the failure.
        QCOMPARE(stepSpy.last().at(0).value<PlayStep>(), PlayStep(step));
        QCOMPARE(started.count(), code == int(ErrorCode::None) ? 1 : 0);
        // refused and the server's message are set only when the server said no; a 503 or a lost
        // connection is not a refusal.
        if (refused) {
            QVERIFY(result.refused);
            QCOMPARE(result.error.serverMessage, std::string("Только для игроков клана"));
        } else {
            QVERIFY(!result.refused);
        }
        // The result reports the version the pack asked for even though none was found.
        if (setup == "java 21")
            QCOMPARE(result.javaVersion, 21);
    }

    // The steps are announced in order, a repair's as a Play's.
    void stepsInOrder_data() {
        QTest::addColumn<bool>("repair");
        QTest::newRow("play") << false;
        QTest::newRow("repair") << true;
    }

    // Each row expects the same four steps; only the repair row installs the pack first.
    void stepsInOrder() {
        QFETCH(bool, repair);
        publishPack();
        allowAccess(true);
        if (repair) { // a repair is for a pack that was installed before
            // The first game must end before the repair starts, hence the spy on processFinished.
            QSignalSpy ended(m_launcher.get(), &orv::core::LaunchService::processFinished);
            auto first = job();
            QVERIFY(run(*first).succeeded());
            QVERIFY(!ended.isEmpty() || ended.wait(kWaitMs)); // one game at a time
        }
        auto play = job(repair);
        // Attached before run(), so every stepStarted of the second job is recorded.
        QSignalSpy steps(play.get(), &PlayJob::stepStarted);
        QVERIFY(run(*play).succeeded());
        QList<PlayStep> seen;
        for (const auto& call : steps)
            seen.push_back(call.at(0).value<PlayStep>());
        // A repair ends in a launch too: the access check comes first all the same.
        const QList<PlayStep> expected{PlayStep::Access, PlayStep::Install, PlayStep::Java,
                                       PlayStep::Launch};
        QCOMPARE(seen, expected);
    }

    // Cancel during the download: one Cancelled result, nothing applied, no game.
    void cancelDuringDownload() {
        publishPack();
        allowAccess(true);
        // The file route is replaced by one that stalls, so the download is still in progress when
        // cancel() is called.
        m_api->route("GET", "/packs/alpha/files/a.txt",
                     m_api->stallAfter(std::string(4096, 'x'), 100));
        // Must stay at zero: a cancelled Play never reaches the launcher.
        QSignalSpy started(m_launcher.get(), &orv::core::LaunchService::processStarted);
        auto play = job();
        QSignalSpy finished(play.get(), &PlayJob::finished);
        play->start();
        // Sign-in, access check, manifest, then the file that never finishes.
        QTRY_VERIFY_WITH_TIMEOUT(m_api->requestCount() >= 4, kWaitMs);
        // Called only after the fourth request, so the cancel lands in the Install step.
        play->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        const auto result = finished.at(0).at(0).value<PlayResult>();
        QCOMPARE(int(result.error.code), int(ErrorCode::Cancelled));
        QCOMPARE(result.step, PlayStep::Install);
        // Gives a late second finished 200 ms to appear before the count is checked again.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(started.count(), 0);
        // The file never lands in the instance directory: a cancelled install applies nothing.
        QVERIFY(!fs::exists(Paths::instanceDir("alpha") / "a.txt"));
    }

    // The server's own Java and JVM arguments from the settings: the Java is used when it
    // reports the pack's version and refused otherwise (never swapped for another quietly); the
    // arguments follow the pack's, and ones that replace the memory flags stop the Play.
    void serverJavaSettings_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("jvmArgs");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("code");

        // No Java chosen and no arguments: the fake JDK 17 from init is used and the game starts.
        QTest::newRow("none chosen: the launcher's own")
            << ""
            << "" << int(PlayStep::Launch) << int(ErrorCode::None);
        // The quoted argument must reach the game as one argument with its space kept.
        QTest::newRow("chosen Java of the pack's version")
            << "own-17"
            << "-XX:+UseG1GC '-Dnote=a b'" << int(PlayStep::Launch) << int(ErrorCode::None);
        // The chosen Java answers the probe with 21 while the pack needs 17, so it is refused
        // rather than replaced by the launcher's own 17.
        QTest::newRow("chosen Java of another version")
            << "own-21"
            << "" << int(PlayStep::Java) << int(ErrorCode::JavaUnusable);
        QTest::newRow("chosen Java missing")
            << "missing"
            << "" << int(PlayStep::Java) << int(ErrorCode::JavaUnusable);
        QTest::newRow("chosen Java does not run")
            << "broken"
            << "" << int(PlayStep::Java) << int(ErrorCode::JavaUnusable);
        // -Xmx64G would replace a memory flag, so the Play stops at Launch with BadJvmArgs.
        QTest::newRow("arguments replacing the heap")
            << ""
            << "-Xmx64G" << int(PlayStep::Launch) << int(ErrorCode::BadJvmArgs);
        // An unbalanced quote cannot be split into arguments, so it also stops the Play at Launch.
        QTest::newRow("arguments with an open quote")
            << "own-17"
            << "-Dnote='a" << int(PlayStep::Launch) << int(ErrorCode::BadJvmArgs);
    }

    void serverJavaSettings() {
        QFETCH(QString, chosen);
        QFETCH(QString, jvmArgs);
        QFETCH(int, step);
        QFETCH(int, code);
        publishPack(17);
        allowAccess(true);

        // Each row rebuilds the chosen-Java directory, so no script or record from an earlier row
        // remains.
        const fs::path root = fs::path(m_dir.path().toStdString()) / "chosen";
        fs::remove_all(root);
        const fs::path record = root / "args";
        // Answers the probe like writeFakeJava, but any other run appends each argument followed
        // by a NUL byte to the record file, so arguments containing spaces come back whole.
        const auto recordingJava = [&record](const fs::path& exe, int version) {
            const std::string banner =
                "openjdk version \\\"" + std::to_string(version) + ".0.1\\\"";
            return orv::test::writeExecutableScript(
                exe, "case \"$1\" in\n  -version|--version) echo \"" + banner +
                         "\" >&2; exit 0 ;;\nesac\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> " +
                         orv::test::shellQuoted(record.string()) + "; done\n");
        };
        // Left empty when no Java is chosen, which sets an empty path for the server.
        fs::path exe;
        if (chosen == "own-17" || chosen == "own-21") {
            exe = root / "own" / "bin" / "java";
            QVERIFY(recordingJava(exe, chosen == "own-17" ? 17 : 21));
        } else if (chosen == "missing") {
            // Never created, so this path names a missing executable.
            exe = root / "nowhere" / "java";
        } else if (chosen == "broken") {
            exe = root / "broken" / "java";
            // Fails every run, the version probe included.
            QVERIFY(orv::test::writeExecutableScript(exe, "exit 1\n"));
        }
        auto& config = orv::core::Config::instance();
        // Cleared before the settings are written and again after the run, so no row's server
        // settings leak into the next.
        config.server_overrides = nullptr;
        config.setJavaPathForServer("alpha", exe.string());
        config.setJvmArgsForServer("alpha", jvmArgs.toStdString());
        QSignalSpy started(m_launcher.get(), &orv::core::LaunchService::processStarted);
        QSignalSpy ended(m_launcher.get(), &orv::core::LaunchService::processFinished);

        auto play = job();
        const PlayResult result = run(*play);
        config.server_overrides = nullptr;

        QCOMPARE(int(result.step), step);
        QCOMPARE(int(result.error.code), code);
        QCOMPARE(started.count(), code == int(ErrorCode::None) ? 1 : 0);
        if (code == int(ErrorCode::JavaUnusable)) {
            // The error names the chosen executable, and javaVersion is the 17 the pack asked for
            // even when the chosen Java reports 21.
            QCOMPARE(result.error.subject, exe.string());
            QCOMPARE(result.javaVersion, 17);
        }
        // Only a successful own-17 run records arguments, since the probe writes nothing; every
        // other row must leave no record, e.g. own-21 is refused after its probe alone.
        if (chosen != "own-17" || code != int(ErrorCode::None)) {
            QVERIFY(!fs::exists(record));
            return;
        }
        // Waits for the game to end so the record is complete before it is read.
        QVERIFY(!ended.isEmpty() || ended.wait(kWaitMs));
        // Splits on the NUL separators, dropping the empty piece after the last one.
        const QStringList args = QString::fromStdString(orv::test::readText(record))
                                     .split(QLatin1Char('\0'), Qt::SkipEmptyParts);
        // Main is the pack's main class; the server's arguments are expected just before it.
        const qsizetype main = args.indexOf(QStringLiteral("Main"));
        QVERIFY2(main >= 2, qPrintable(args.join(' ')));
        // With the row's arguments the record reads ..., -XX:+UseG1GC, -Dnote=a b, Main, so the
        // two slots before Main hold them as given.
        QCOMPARE(args.mid(main - 2, 2), (QStringList{"-XX:+UseG1GC", "-Dnote=a b"}));
        // The memory flags stay the launcher's alone.
        QCOMPARE(args.filter(QRegularExpression(QStringLiteral("^-Xm[sx]"))).size(), 2);
    }
};

ORV_TEST_MAIN(PlayJobTest)
#include "tst_playjob.moc"
