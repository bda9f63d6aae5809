/*
 * Integration tests of the orv-devapi executable through the launcher's own clients. DevApiProcess
 * starts it as a child process, takes the first line of its standard output as the base URL and
 * sends its standard error to a log file that tests read again and again. start() also stores that
 * URL in Config::instance() before AuthClient, ServerListClient, ManifestManager or PackInstaller
 * are used. init() resets Config and gives every test a fresh temporary folder for logs, token
 * stores, packs and downloads, and cleanup() removes it. Starts that must fail are run to their
 * end with runToEnd and judged by exit code and messages.
 */
#include "BuildInfo.h"
#include "core/AuthClient.h"
#include "core/Config.h"
#include "core/LaunchService.h"
#include "core/ManifestManager.h"
#include "core/PackInstaller.h"
#include "core/ServerListClient.h"
#include "network/HttpClient.h"
#include "network/ResumableDownload.h"
#include "network/ServerAddress.h"
#include "network/ServerStatusClient.h"
#include "platform/FileTokenStore.h"
#include "platform/Paths.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

using nlohmann::json;
using orv::core::AuthClient;
using orv::core::Config;
using orv::core::LaunchParams;
using orv::core::LaunchService;
using orv::core::ManifestManager;
using orv::core::PackInstaller;
using orv::core::ServerListClient;
using orv::models::PackManifest;
using orv::models::ServerInfo;
using orv::models::UserProfile;
using orv::network::HttpClient;
using orv::network::HttpResponse;
using orv::platform::FileTokenStore;
using orv::platform::Paths;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::writeText;
namespace fs = std::filesystem;

namespace {

// Both accounts appear in the help text and sign in below; only kBuilder may enter the events
// server.
const std::string kPlayer = "player@orv.example";
const std::string kPlayerPassword = "orv-demo";
const std::string kBuilder = "builder@orv.example";
const std::string kBuilderPassword = "orv-build";
// The server's message for a failed sign-in, compared verbatim with Error::serverMessage, for a
// wrong password and for an unknown address alike.
const QString kWrongCredentials = QStringLiteral("Неверный e-mail или пароль");

// One running orv-devapi. Its log goes to a file, so a chatty server never blocks on a full pipe
// while a test makes blocking calls.
class DevApiProcess {
public:
    DevApiProcess(const QStringList& arguments, const fs::path& logFile)
        : m_logFile(logFile) {
        // Set before the process starts, so the first log line already lands in the file.
        m_process.setStandardErrorFile(QString::fromStdString(logFile.string()));
        m_process.start(QStringLiteral(ORV_DEVAPI_EXE), arguments);
        // A process that does not start, or prints no complete line within 20 seconds of waiting,
        // leaves m_baseUrl empty and isRunning() false.
        if (!m_process.waitForStarted(10000))
            return;
        // canReadLine needs a complete line; one readyRead may bring only part of it, so the wait
        // repeats until the newline has arrived.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return;
        }
        m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed().toStdString();
    }
    ~DevApiProcess() {
        // terminate() sends SIGTERM and allows ten seconds to exit; kill() follows only after
        // that, and the second wait reaps the process.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Running means a base URL was read at start, not that the process is alive at this moment.
    bool isRunning() const { return !m_baseUrl.empty(); }
    const std::string& baseUrl() const { return m_baseUrl; }
    std::string url(const std::string& path) const { return m_baseUrl + path; }
    // Read from disk on every call, so QTRY loops see lines written after the answer came back.
    std::string log() const { return readText(m_logFile); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    fs::path m_logFile;
    std::string m_baseUrl;
};

struct Finished {
    // The defaults describe a run that did not end in time: exit code -1 and crashed.
    int exitCode = -1;
    bool crashed = true;
    QString out;
    QString err;
};

// Runs orv-devapi to its end, for starts that must fail or only print.
Finished runToEnd(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ORV_DEVAPI_EXE), arguments);
    Finished result;
    // After 30 seconds the process is killed and reaped, and the default result comes back with
    // empty output.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The Java major version of the machine's javac, read the way its own output states it.
int javacMajorVersion() {
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    // Zero stands for no javac on the PATH, a run that did not end within a minute, or output
    // without a version line.
    if (javac.isEmpty())
        return 0;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(javac, {QStringLiteral("-version")});
    if (!process.waitForFinished(60000))
        return 0;
    // Both spellings of the version are handled: "javac 17.0.2" gives 17 from the first number,
    // while "javac 1.8.0_292" starts with 1, so the second number, 8, is taken.
    const auto match = QRegularExpression(QStringLiteral(R"(javac (\d+)(?:\.(\d+))?)"))
                           .match(QString::fromUtf8(process.readAll()));
    if (!match.hasMatch())
        return 0;
    const int first = match.captured(1).toInt();
    return first == 1 ? match.captured(2).toInt() : first;
}

// The JSON text in one canonical form (keys in order, no blanks), so answers compare as values.
std::string normalJson(const std::string& text) {
    // Parsed without exceptions; nlohmann's default object keeps keys sorted, so dump() gives one
    // text per value, and text that is not JSON yields a string that no valid answer can equal,
    // with the text shown in the failure.
    const json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? "not JSON: " + text : value.dump();
}

HttpResponse getWithToken(const std::string& url, const std::string& token) {
    // A new client per call, so nothing from an earlier request carries over; the token's origin
    // is the requested URL itself.
    HttpClient http;
    http.token = token;
    http.tokenOrigin = url;
    return http.get(url);
}

std::string percentEncoded(const std::string& path) {
    // Everything but '/' is encoded: "shaderpacks/Orv Lite/README.txt" becomes
    // "shaderpacks/Orv%20Lite/README.txt".
    return QUrl::toPercentEncoding(QString::fromStdString(path), "/").toStdString();
}

// A raw request whose path goes out exactly as written (libcurl would tidy "../" away).
int rawStatus(const std::string& baseUrl, const std::string& path, const std::string& token) {
    httplib::Client client(baseUrl);
    // With URL encoding off, "..", "%2E" and "%00" reach the server exactly as written, so its own
    // path checks are what the test sees.
    client.set_url_encode(false);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    const auto result = client.Get(path.c_str(), headers);
    // Zero when no answer came back at all, a value no expected status equals.
    return result ? result->status : 0;
}

} // namespace

// orv-devapi as the launcher meets it: started as a real process, spoken to over HTTP on
// 127.0.0.1 by the launcher's own clients.
class DevApiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by start() and authClient(), so each log file and each token store within a test gets
    // a name of its own.
    int m_started = 0;

    fs::path dir() const { return m_dir->path().toStdString(); }

    std::unique_ptr<DevApiProcess> start(const QStringList& arguments = {}) {
        auto api = std::make_unique<DevApiProcess>(
            arguments, dir() / ("devapi-" + std::to_string(++m_started) + ".log"));
        // Only a running API becomes the launcher's base URL; a failed start leaves the test's
        // next QVERIFY(isRunning()) to fail.
        if (api->isRunning())
            Config::instance().endpoints.base_url = api->baseUrl();
        return api;
    }

    std::unique_ptr<AuthClient> authClient() {
        return std::make_unique<AuthClient>(std::make_unique<FileTokenStore>(
            dir() / ("credentials-" + std::to_string(++m_started) + ".json")));
    }

    // A signed-in session's access token, through the launcher's own sign-in.
    std::string signIn(const std::string& email, const std::string& password) {
        auto auth = authClient();
        auth->login(email, password);
        // An empty token when sign-in fails, so the request that uses it fails with a status
        // instead of passing silently.
        return auth->authenticated() ? auth->tokens().access_token : std::string();
    }

    // Three packs that load, each with one file, below `root`.
    static void writePacks(const fs::path& root) {
        // One config file, "# <id>", per pack; refusedStarts damages this set, and the throttle,
        // range and swap tests add files to it.
        for (const char* id : {"survival", "creative", "events"})
            writeText(root / id / "config" / "orv-demo.toml", std::string("# ") + id + "\n");
    }

private slots:
    void init();
    void cleanup();

    void helpNamesEveryOptionAndAccount();
    void refusedStarts_data();
    void refusedStarts();
    void firstLineIsTheBaseUrlAndRequestsAreLogged();
    void portOfTheCommandLine();
    void health_data();
    void health();
    void launcherAnswers_data();
    void launcherAnswers();
    void signInAndRestore_data();
    void signInAndRestore();
    void wrongPasswordsThenRateLimited();
    void sessionsFileOutlivesARestart();
    void unreadableSessionsFileStartsEmpty();
    void tokenPairLifecycle();
    void accessTokenExpires();
    void signInRequired_data();
    void signInRequired();
    void serverList();
    void listedGameServersAnswerTheirStatus();
    void serverAccess_data();
    void serverAccess();
    void manifestsDescribeTheServedFiles();
    void survivalPackUsesPreserveOptionalAndJoin();
    void escapingPathsRefused_data();
    void escapingPathsRefused();
    void fileSwappedForALinkIsNotServed();
    void throttledFiles_data();
    void throttledFiles();
    void rangeAnswers_data();
    void rangeAnswers();
    void launcherResumesFromTheApi_data();
    void launcherResumesFromTheApi();
    void delays_data();
    void delays();
    void demoGameRunsThroughTheLauncher_data();
    void demoGameRunsThroughTheLauncher();
    void signalsEndCleanly_data();
    void signalsEndCleanly();
};

void DevApiTest::init() {
    // Config::instance() is reset before every test, so a base URL or endpoint set by the previous
    // test cannot leak into this one.
    Paths::init();
    Config::instance() = Config();
    // Every test gets its own temporary folder; cleanup() deletes it together with logs, token
    // stores and packs.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void DevApiTest::cleanup() {
    m_dir.reset();
}

void DevApiTest::helpNamesEveryOptionAndAccount() {
    // The help run must end normally with code 0, and its standard output must name every option,
    // both demo accounts, the 429 limit and the two pack URL forms.
    const Finished help = runToEnd({QStringLiteral("--help")});
    QCOMPARE(help.crashed, false);
    QCOMPARE(help.exitCode, 0);
    for (const char* text :
         {"--port", "--packs", "--files-dir", "--token-lifetime", "--health-status",
          "--require-version", "--latest-version", "--release-notes", "--delay-ms",
          "--login-delay-ms", "--throttle", "--game-seconds", "--game-exit-code", "--java-version",
          "player@orv.example / orv-demo", "builder@orv.example / orv-build", "429",
          "/packs/<id>/manifest.json", "/packs/<id>/files/<path>"})
        QVERIFY2(help.out.contains(QString::fromUtf8(text)), text);
}

void DevApiTest::refusedStarts_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("damage"); // done to a fresh set of packs passed as --packs
    QTest::addColumn<QStringList>("messages");

    // Rows with an empty damage pass only their arguments; the others build fresh packs, damage
    // them as named and pass them with --packs.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QString() << QStringList{"Unknown option 'bogus'", "Usage:"};
    QTest::newRow("port not a number")
        << QStringList{"--port", "http"} << QString() << QStringList{"--port", "Usage:"};
    QTest::newRow("port out of range")
        << QStringList{"--port", "70000"} << QString() << QStringList{"--port", "65535"};
    QTest::newRow("negative throttle")
        << QStringList{"--throttle", "-5"} << QString() << QStringList{"--throttle"};
    QTest::newRow("stray argument")
        << QStringList{"survival"} << QString() << QStringList{"Unexpected argument 'survival'"};
    QTest::newRow("missing files folder")
        << QStringList{"--files-dir", "/nonexistent/orv"} << QString()
        << QStringList{"files folder '/nonexistent/orv' does not exist"};
    QTest::newRow("missing packs folder") << QStringList() << QStringLiteral("remove root")
                                          << QStringList{"packs folder", "does not exist"};
    QTest::newRow("missing pack") << QStringList() << QStringLiteral("remove events")
                                  << QStringList{"pack 'events'", "does not exist"};
    QTest::newRow("pack without files") << QStringList() << QStringLiteral("empty events")
                                        << QStringList{"pack 'events'", "holds no files"};
    QTest::newRow("pack that is a file") << QStringList() << QStringLiteral("file events")
                                         << QStringList{"pack 'events'", "is not a folder"};
    // A symbolic link to a file outside the pack folder must stop the start, as must a broken
    // link, a named pipe, a path under .orv and a backslash in a name.
    QTest::newRow("link out of the pack")
        << QStringList() << QStringLiteral("link out")
        << QStringList{"pack 'creative'", "'config/passwd' links outside the pack folder"};
    QTest::newRow("broken link") << QStringList() << QStringLiteral("broken link")
                                 << QStringList{"pack 'creative'", "'gone.txt' is a broken link"};
    QTest::newRow("named pipe") << QStringList() << QStringLiteral("fifo")
                                << QStringList{"pack 'survival'", "'pipe' is not a regular file"};
    QTest::newRow("launcher folder") << QStringList() << QStringLiteral("orv folder")
                                     << QStringList{"pack 'survival'", "Unsafe file path"};
    QTest::newRow("backslash in a name") << QStringList() << QStringLiteral("backslash")
                                         << QStringList{"pack 'survival'", "Unsafe file path"};
    // A keys file beside the pack folders is checked too: one naming a file the pack lacks, or
    // whose "files" entry is an array, stops the start.
    QTest::newRow("keys of a file the pack lacks")
        << QStringList() << QStringLiteral("keys of a missing file")
        << QStringList{"pack 'creative'", "names 'gone.txt', which is not a file of the pack"};
    QTest::newRow("keys that are not an object")
        << QStringList() << QStringLiteral("keys not an object")
        << QStringList{"pack 'creative'", "creative.keys.json' is not an object"};
    QTest::newRow("unreadable file")
        << QStringList() << QStringLiteral("unreadable")
        << QStringList{"pack 'survival'", "cannot read 'config/orv-demo.toml'"};
}

void DevApiTest::refusedStarts() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, damage);
    QFETCH(QStringList, messages);

    // Packs are written only for rows that damage them; rows with arguments alone pass no --packs.
    if (!damage.isEmpty()) {
        const fs::path root = dir() / "packs";
        writePacks(root);
        if (damage == "remove root") {
            fs::remove_all(root);
        } else if (damage == "remove events") {
            fs::remove_all(root / "events");
        } else if (damage == "empty events") {
            fs::remove_all(root / "events");
            // An events folder holding only an empty subfolder: the pack exists but contains no
            // files.
            fs::create_directories(root / "events" / "mods");
        } else if (damage == "file events") {
            fs::remove_all(root / "events");
            writeText(root / "events", "x");
        } else if (damage == "link out") {
            fs::create_symlink("/etc/passwd", root / "creative" / "config" / "passwd");
        } else if (damage == "broken link") {
            // The link points at a path inside the pack that does not exist, so it is broken
            // rather than leading out.
            fs::create_symlink(root / "creative" / "nowhere", root / "creative" / "gone.txt");
        } else if (damage == "fifo") {
            QCOMPARE(::mkfifo((root / "survival" / "pipe").c_str(), 0600), 0);
        } else if (damage == "orv folder") {
            writeText(root / "survival" / ".orv" / "manifest.json", "{}");
        } else if (damage == "backslash") {
            // On Linux the backslash is an ordinary character of the file name, which the API must
            // still refuse as unsafe.
            writeText(root / "survival" / "config\\x.txt", "x");
        } else if (damage == "keys of a missing file") {
            writeText(root / "creative.keys.json", R"({"files":{"gone.txt":{"preserve":true}}})");
        } else if (damage == "keys not an object") {
            writeText(root / "creative.keys.json", R"({"files":[]})");
        } else if (damage == "unreadable") {
            // A process running as root reads files without read permission, so this row could not
            // fail as meant and is skipped.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            fs::permissions(root / "survival" / "config" / "orv-demo.toml", fs::perms::none);
        }
        arguments << "--packs" << QString::fromStdString(root.string());
    }

    const Finished result = runToEnd(arguments);
    QCOMPARE(result.crashed, false);
    // Every refused start ends normally with exit code 2 and prints its reasons on standard error.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty()); // no base URL: nothing listens
    for (const QString& message : messages)
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
}

void DevApiTest::firstLineIsTheBaseUrlAndRequestsAreLogged() {
    // Port 0 lets the system pick a free port, which the first line then reports.
    const auto api = start({"--port", "0"});
    QVERIFY(api->isRunning());
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^http://127\.0\.0\.1:\d+$)"))
                 .match(QString::fromStdString(api->baseUrl()))
                 .hasMatch(),
             api->baseUrl().c_str());

    QCOMPARE(HttpClient().get(api->url("/api/health/")).status_code, 200);
    QCOMPARE(HttpClient().get(api->url("/api/nothing")).status_code, 404);
    // QTRY, because the API writes a request's log line after answering it, so the line may arrive
    // a moment after the response.
    QTRY_VERIFY(api->log().find("GET /api/health/ 200\n") != std::string::npos);
    QTRY_VERIFY(api->log().find("GET /api/nothing 404\n") != std::string::npos);
    // The constructor consumed the URL line, so any further byte on standard output fails here.
    QCOMPARE(api->process().bytesAvailable(), qint64(0)); // stdout holds the URL only
}

// A named port is taken as is, and one that another API holds is refused, not shared.
void DevApiTest::portOfTheCommandLine() {
    auto first = start();
    QVERIFY(first->isRunning());
    const QString port = QString::fromStdString(first->baseUrl()).section(QLatin1Char(':'), -1);

    const Finished second = runToEnd({"--port", port});
    QCOMPARE(second.crashed, false);
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.err.contains("cannot listen on 127.0.0.1:" + port), qPrintable(second.err));
    // The refused second start leaves the first API answering on its port.
    QCOMPARE(HttpClient().get(first->url("/api/health/")).status_code, 200);

    first.reset(); // stopped, so the port is free again
    const auto again = start({"--port", port});
    QVERIFY(again->isRunning());
    QCOMPARE(QString::fromStdString(again->baseUrl()), "http://127.0.0.1:" + port);
    QCOMPARE(HttpClient().get(again->url("/api/health/")).status_code, 200);
}

void DevApiTest::health_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("state");
    QTest::newRow("default") << QStringList() << 200 << std::string("ok");
    // Both chosen statuses, 503 and 500, come back as the HTTP status and report the state
    // "unavailable".
    QTest::newRow("unavailable") << QStringList{"--health-status", "503"} << 503
                                 << std::string("unavailable");
    QTest::newRow("server error") << QStringList{"--health-status", "500"} << 500
                                  << std::string("unavailable");
}

void DevApiTest::health() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(std::string, state);
    const auto api = start(arguments);
    QVERIFY(api->isRunning());
    // Asked on the path from the launcher's Config, so the test follows the endpoint the launcher
    // itself uses.
    const HttpResponse response = HttpClient().get(api->url(Config::instance().endpoints.health));
    QCOMPARE(response.status_code, status);
    QCOMPARE(normalJson(response.body), json({{"status", state}}).dump());
}

void DevApiTest::launcherAnswers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::string>("check");
    QTest::addColumn<std::string>("latest");

    // Without options the check answers an empty object, and the latest version is the build's own
    // kVersion with empty release notes.
    QTest::newRow("defaults") << QStringList() << std::string("{}")
                              << std::string(R"({"version":")") + orv::kVersion +
                                     R"(","release_notes":"",)"
                                     R"("download_url":"https://orv.example/download"})";
    QTest::newRow("required and newer")
        << QStringList{"--require-version", "1.2.0",
                       "--latest-version",  "1.3",
                       "--release-notes",   "Новые серверы и ивенты"}
        << std::string(R"({"required_version":"1.2.0"})")
        << std::string(R"({"version":"1.3","release_notes":"Новые серверы и ивенты",)"
                       R"("download_url":"https://orv.example/download"})");
}

void DevApiTest::launcherAnswers() {
    QFETCH(QStringList, arguments);
    QFETCH(std::string, check);
    QFETCH(std::string, latest);
    const auto api = start(arguments);
    QVERIFY(api->isRunning());
    const auto& endpoints = Config::instance().endpoints;

    // The version check is asked without a token, the latest-version query with a signed-in
    // player's token.
    const HttpResponse checkAnswer = HttpClient().get(api->url(endpoints.launcher_check));
    QCOMPARE(checkAnswer.status_code, 200);
    QCOMPARE(normalJson(checkAnswer.body), normalJson(check));
    const HttpResponse latestAnswer =
        getWithToken(api->url(endpoints.launcher_latest), signIn(kPlayer, kPlayerPassword));
    QCOMPARE(latestAnswer.status_code, 200);
    QCOMPARE(normalJson(latestAnswer.body), normalJson(latest));
}

void DevApiTest::signInAndRestore_data() {
    QTest::addColumn<std::string>("email");
    QTest::addColumn<std::string>("password");
    QTest::addColumn<UserProfile>("profile");
    QTest::newRow("demo player") << kPlayer << kPlayerPassword
                                 << UserProfile{"5f0c2b9e-8a1d-4c61-9d3a-6b1e2f7a9c01",
                                                "demo_player", "Demo Player", ""};
    // Leading and trailing blanks and capitals in the address still sign the builder in, and the
    // profile keeps the address as typed.
    QTest::newRow("builder, e-mail in capitals")
        << std::string(" Builder@ORV.example ") << kBuilderPassword
        << UserProfile{"a3d1e7c4-2b5f-4e8a-b0c9-7f6d5e4c3b2a", "orv_builder", "Строитель Орва", ""};
}

void DevApiTest::signInAndRestore() {
    QFETCH(std::string, email);
    QFETCH(std::string, password);
    QFETCH(UserProfile, profile);
    // The address signed in with is kept with the profile, also across a restore, so that the
    // sign-in form can offer it again after a sign-out.
    profile.email = email;
    // A lifetime of 7200 seconds, so expires_at can be bounded from both sides below.
    const auto api = start({"--token-lifetime", "7200"});
    QVERIFY(api->isRunning());

    const fs::path store = dir() / "session.json";
    AuthClient auth(std::make_unique<FileTokenStore>(store));
    QSignalSpy succeeded(&auth, &AuthClient::loginSucceeded);
    // Taken before login: expires_at must lie between this time plus 7200 and the time after login
    // plus 7200.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    auth.login(email, password);
    QCOMPARE(succeeded.count(), 1);
    QCOMPARE(succeeded.at(0).at(0).value<UserProfile>(), profile);
    QVERIFY(auth.authenticated());
    const auto tokens = auth.tokens();
    // Access tokens are 64 characters long, and the refresh token is a different string.
    QCOMPARE(tokens.access_token.size(), size_t(64));
    QVERIFY(tokens.refresh_token != tokens.access_token);
    QVERIFY(tokens.expires_at >= before + 7200);
    QVERIFY(tokens.expires_at <= QDateTime::currentSecsSinceEpoch() + 7200);

    // The next start resumes the session through the profile endpoint.
    AuthClient next(std::make_unique<FileTokenStore>(store));
    // A second client on the same store file gets profile and access token back without signing in
    // again.
    QVERIFY(next.restoreSession());
    QCOMPARE(next.profile(), profile);
    QCOMPARE(next.accessToken(), tokens.access_token);
}

// A launcher's stored session still works after the API restarted with the same file, a
// sign-out is remembered too, and nobody but the user can read the tokens.
void DevApiTest::sessionsFileOutlivesARestart() {
    const fs::path sessions = dir() / "sessions.json";
    // The same sessions file is passed to all three API starts in this test.
    const QStringList arguments{"--sessions-file", QString::fromStdString(sessions.string())};
    const fs::path store = dir() / "session.json";
    std::string accessToken;
    {
        const auto api = start(arguments);
        QVERIFY(api->isRunning());
        AuthClient auth(std::make_unique<FileTokenStore>(store));
        auth.login(kPlayer, kPlayerPassword);
        QVERIFY(auth.authenticated());
        accessToken = auth.tokens().access_token;
    }
    // Only the permission bits are compared: once the first API stopped, the file must be readable
    // and writable by its owner alone.
    QCOMPARE(fs::status(sessions).permissions() & fs::perms::all,
             fs::perms::owner_read | fs::perms::owner_write);

    {
        const auto api = start(arguments);
        QVERIFY(api->isRunning());
        AuthClient next(std::make_unique<FileTokenStore>(store));
        QVERIFY(next.restoreSession());
        QCOMPARE(next.accessToken(), accessToken);
        QVERIFY(next.refreshToken()); // the refresh token is known too
        // The sign-out happens on the second API; the third start below must still refuse the old
        // token.
        next.logout();
    }

    // Signed out before the restart: the old token stays refused after it.
    const auto api = start(arguments);
    QVERIFY(api->isRunning());
    HttpClient http;
    http.token = accessToken;
    http.tokenOrigin = api->baseUrl();
    QCOMPARE(http.get(api->url("/api/auth/me")).status_code, 401);
}

void DevApiTest::unreadableSessionsFileStartsEmpty() {
    const fs::path sessions = dir() / "sessions.json";
    // Text that is not JSON: the API must log that it ignores the file and start with no sessions.
    orv::test::writeText(sessions, "{ not json");
    const auto api = start({"--sessions-file", QString::fromStdString(sessions.string())});
    QVERIFY(api->isRunning());
    QVERIFY2(api->log().find("Ignoring the sessions file") != std::string::npos,
             api->log().c_str());
    QVERIFY(!signIn(kPlayer, kPlayerPassword).empty());
    // The first sign-in rewrites the file, which afterwards holds a "pairs" key.
    QVERIFY(readText(sessions).find("\"pairs\"") != std::string::npos);
}

void DevApiTest::wrongPasswordsThenRateLimited() {
    const auto api = start();
    QVERIFY(api->isRunning());
    auto auth = authClient();
    QSignalSpy failed(auth.get(), &AuthClient::loginFailed);
    QSignalSpy limited(auth.get(), &AuthClient::rateLimited);

    // Five wrong passwords each fail with the server's message, and none of them is rate-limited
    // yet.
    for (int i = 0; i < 5; ++i)
        auth->login(kPlayer, "wrong-" + std::to_string(i));
    QCOMPARE(failed.count(), 5);
    for (const auto& call : failed)
        QCOMPARE(QString::fromStdString(call.at(0).value<orv::models::Error>().serverMessage),
                 kWrongCredentials);
    QCOMPARE(limited.count(), 0);

    // The sixth attempt is refused whatever the password, with the time left announced.
    auth->login(kPlayer, kPlayerPassword);
    QCOMPARE(limited.count(), 1);
    // The time left is announced as 60 seconds.
    QCOMPARE(limited.at(0).at(0).toInt(), 60);
    QVERIFY(!auth->authenticated());
    // A raw request shows the HTTP side of the limit: status 429 with a Retry-After between 1 and
    // 60 seconds.
    httplib::Client raw(api->baseUrl());
    const auto answer =
        raw.Post("/api/auth/login", json{{"email", kPlayer}, {"password", kPlayerPassword}}.dump(),
                 "application/json");
    QVERIFY(answer);
    QCOMPARE(answer->status, 429);
    const int retryAfter = std::atoi(answer->get_header_value("Retry-After").c_str());
    QVERIFY2(retryAfter >= 1 && retryAfter <= 60, std::to_string(retryAfter).c_str());

    // The limit is per address: the other account still signs in, an unknown one is refused.
    auto builder = authClient();
    QSignalSpy builderIn(builder.get(), &AuthClient::loginSucceeded);
    builder->login(kBuilder, kBuilderPassword);
    QCOMPARE(builderIn.count(), 1);
    QSignalSpy strangerFailed(builder.get(), &AuthClient::loginFailed);
    // An unknown address gets the same message as a wrong password.
    builder->login("stranger@orv.example", kPlayerPassword);
    QCOMPARE(strangerFailed.count(), 1);
    QCOMPARE(QString::fromStdString(
                 strangerFailed.at(0).at(0).value<orv::models::Error>().serverMessage),
             kWrongCredentials);
}

void DevApiTest::tokenPairLifecycle() {
    const auto api = start();
    QVERIFY(api->isRunning());
    const auto& endpoints = Config::instance().endpoints;
    auto auth = authClient();
    auth->login(kPlayer, kPlayerPassword);
    QVERIFY(auth->authenticated());
    const auto first = auth->tokens();
    const std::string me = api->url(endpoints.auth_me);
    QCOMPARE(getWithToken(me, first.access_token).status_code, 200);

    // A refresh issues a new pair and retires the old one.
    QVERIFY(auth->refreshToken());
    const auto second = auth->tokens();
    QVERIFY(second.access_token != first.access_token);
    QVERIFY(second.refresh_token != first.refresh_token);
    QCOMPARE(getWithToken(me, second.access_token).status_code, 200);
    QCOMPARE(getWithToken(me, first.access_token).status_code, 401);
    // Sending the retired refresh token once more is refused with 401.
    const HttpResponse reused = HttpClient().post(
        api->url(endpoints.auth_refresh), json{{"refresh_token", first.refresh_token}}.dump());
    QCOMPARE(reused.status_code, 401);

    // Signing out revokes both halves of the pair.
    auth->logout();
    QCOMPARE(getWithToken(me, second.access_token).status_code, 401);
    const HttpResponse afterLogout = HttpClient().post(
        api->url(endpoints.auth_refresh), json{{"refresh_token", second.refresh_token}}.dump());
    QCOMPARE(afterLogout.status_code, 401);

    // Requests that are not what the API takes are refused as such.
    QCOMPARE(HttpClient().post(api->url(endpoints.auth_login), "not json").status_code, 400);
    QCOMPARE(HttpClient().post(api->url(endpoints.auth_login), R"({"email":5})").status_code, 400);
}

void DevApiTest::accessTokenExpires() {
    // Access tokens live one second here.
    const auto api = start({"--token-lifetime", "1"});
    QVERIFY(api->isRunning());
    auto auth = authClient();
    auth->login(kPlayer, kPlayerPassword);
    QVERIFY(auth->authenticated());
    const auto tokens = auth->tokens();
    const std::string me = api->url(Config::instance().endpoints.auth_me);
    // Polled for up to five seconds until the API refuses the old token with 401.
    QTRY_COMPARE_WITH_TIMEOUT(getWithToken(me, tokens.access_token).status_code, 401, 5000);
    // Within the launcher's one-minute margin, every use refreshes first.
    const std::string fresh = auth->accessToken();
    QVERIFY(!fresh.empty());
    QVERIFY(fresh != tokens.access_token);
}

void DevApiTest::signInRequired_data() {
    QTest::addColumn<std::string>("path");
    QTest::newRow("profile") << std::string("/api/auth/me");
    QTest::newRow("server list") << std::string("/api/servers/");
    QTest::newRow("access") << std::string("/api/servers/survival/access");
    QTest::newRow("manifest") << std::string("/packs/survival/manifest.json");
    QTest::newRow("pack file") << std::string("/packs/survival/files/config/orv-demo.toml");
}

void DevApiTest::signInRequired() {
    QFETCH(std::string, path);
    const auto api = start();
    QVERIFY(api->isRunning());
    // No token and a made-up token are both refused with 401 and a JSON body whose "error" is a
    // string.
    for (const std::string token : {"", "not-a-token"}) {
        const HttpResponse response = getWithToken(api->url(path), token);
        QCOMPARE(response.status_code, 401);
        QVERIFY(json::parse(response.body, nullptr, false).value("error", json()).is_string());
    }
    // The same path answers 200 once a real token comes with it.
    QCOMPARE(getWithToken(api->url(path), signIn(kPlayer, kPlayerPassword)).status_code, 200);
}

void DevApiTest::serverList() {
    const auto api = start();
    QVERIFY(api->isRunning());
    ServerListClient client;
    QSignalSpy loaded(&client, &ServerListClient::serversLoaded);
    client.fetchServers(signIn(kPlayer, kPlayerPassword));
    // fetchServers has emitted serversLoaded once by the time it returns.
    QCOMPARE(loaded.count(), 1);
    const auto servers = loaded.at(0).at(0).value<std::vector<ServerInfo>>();
    QCOMPARE(servers.size(), size_t(3));
    QStringList ids;
    for (const ServerInfo& server : servers) {
        ids << QString::fromStdString(server.id);
        QVERIFY(!server.name.empty());
        QVERIFY(!server.description.empty());
        QVERIFY(!server.client_version.empty());
        QVERIFY(!server.loader.empty());
        QVERIFY(server.recommended_ram_mb >= 1024);
        // Each manifest URL is the API's own base URL followed by /packs/<id>/manifest.json.
        QCOMPARE(server.pack_manifest_url, api->url("/packs/" + server.id + "/manifest.json"));
    }
    // The list's order is fixed: survival, creative, events.
    QCOMPARE(ids, (QStringList{"survival", "creative", "events"}));
    QCOMPARE(servers[0].name, std::string("Выживание"));
}

// Each listed address is a game server on 127.0.0.1 that answers the status ping, but one,
// which is down; the log names them all.
void DevApiTest::listedGameServersAnswerTheirStatus() {
    const auto api = start();
    QVERIFY(api->isRunning());
    ServerListClient client;
    QSignalSpy loaded(&client, &ServerListClient::serversLoaded);
    client.fetchServers(signIn(kPlayer, kPlayerPassword));
    QCOMPARE(loaded.count(), 1);
    const auto servers = loaded.at(0).at(0).value<std::vector<ServerInfo>>();
    QCOMPARE(servers.size(), size_t(3));

    const orv::network::ServerStatusClient statusClient;
    for (const ServerInfo& server : servers) {
        const auto address = orv::network::ServerAddress::parse(server.address);
        QVERIFY2(address && address->host == "127.0.0.1", server.address.c_str());
        QVERIFY2(api->log().find("game server '" + server.id + "' at " + server.address) !=
                     std::string::npos,
                 api->log().c_str());
        const orv::models::ServerStatus status = statusClient.query(*address);
        // The events server is the one that is down: its status query fails with NoConnection.
        if (server.id == "events") {
            QVERIFY(!status.online);
            QCOMPARE(status.error.code, orv::models::ErrorCode::NoConnection);
            continue;
        }
        QVERIFY2(status.online, status.error.detail.c_str());
        // A live server reports the listed client version, a player count within its maximum and a
        // ping of zero or more.
        QCOMPARE(status.versionName, server.client_version);
        QVERIFY(status.playersMax > 0);
        QVERIFY(status.playersOnline <= status.playersMax);
        QVERIFY(status.pingMs >= 0);
        // The colour codes a real server sends are gone; the words are the server's.
        QCOMPARE(status.description.find("\u00a7"), std::string::npos);
        QCOMPARE(status.description, "Добро пожаловать на сервер " + server.name + "!");
    }
}

void DevApiTest::serverAccess_data() {
    QTest::addColumn<std::string>("email");
    QTest::addColumn<std::string>("password");
    QTest::addColumn<std::string>("server");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<std::string>("reason");
    // The reason a player sees when the events server refuses them.
    const std::string eventsOnly = "Сервер открыт только для участников ивента";
    QTest::newRow("player, survival")
        << kPlayer << kPlayerPassword << std::string("survival") << true << std::string();
    QTest::newRow("player, creative")
        << kPlayer << kPlayerPassword << std::string("creative") << true << std::string();
    QTest::newRow("player, events")
        << kPlayer << kPlayerPassword << std::string("events") << false << eventsOnly;
    QTest::newRow("builder, events")
        << kBuilder << kBuilderPassword << std::string("events") << true << std::string();
    // Not a refusal with a reason: a check that could not be made, reported as an error.
    QTest::newRow("unknown server")
        << kPlayer << kPlayerPassword << std::string("lobby") << false << std::string();
}

void DevApiTest::serverAccess() {
    QFETCH(std::string, email);
    QFETCH(std::string, password);
    QFETCH(std::string, server);
    QFETCH(bool, allowed);
    QFETCH(std::string, reason);
    const auto api = start();
    QVERIFY(api->isRunning());
    auto auth = authClient();
    auth->login(email, password);
    QVERIFY(auth->authenticated());
    const auto result = auth->checkServerAccess(server);
    QCOMPARE(result.allowed, allowed);
    QCOMPARE(result.reason, reason);
    // Only the unknown server reports NotFound; every other row ends without an error code.
    const bool unknown = server == "lobby";
    QCOMPARE(int(result.error.code),
             int(unknown ? orv::models::ErrorCode::NotFound : orv::models::ErrorCode::None));
}

// The demo shows what a pack may ask: a config the player keeps, an optional group of shaders,
// and a game that joins its server on start.
void DevApiTest::survivalPackUsesPreserveOptionalAndJoin() {
    const auto api = start();
    QVERIFY(api->isRunning());
    HttpClient http;
    // The manifest is fetched raw with a Bearer header, so the test reads the JSON fields
    // themselves.
    const auto response =
        http.get(api->url("/packs/survival/manifest.json"),
                 {{"Authorization", "Bearer " + signIn(kPlayer, kPlayerPassword)}});
    QCOMPARE(response.status_code, 200);
    const auto manifest = nlohmann::json::parse(response.body);
    QCOMPARE(manifest["launch"].value("join_server", false), true);
    std::map<std::string, nlohmann::json> files;
    for (const auto& entry : manifest["files"])
        files[entry["path"].get<std::string>()] = entry;
    QCOMPARE(files["config/orv-demo.toml"].value("preserve", false), true);
    for (const char* path :
         {"shaderpacks/Orv Lite/shaders.properties", "shaderpacks/Orv Lite/README.txt"}) {
        QCOMPARE(files[path].value("optional", false), true);
        QCOMPARE(files[path].value("group", std::string()), std::string("shaders"));
    }
    // A file with neither key carries neither field, rather than false values.
    QVERIFY(!files["options-default.txt"].contains("preserve"));
    QVERIFY(!files["options-default.txt"].contains("optional"));
}

void DevApiTest::manifestsDescribeTheServedFiles() {
    const int javaVersion = javacMajorVersion();
    // The manifest's java_version must equal the major version of the machine's javac, which must
    // be found.
    QVERIFY(javaVersion > 0);
    const auto api = start();
    QVERIFY(api->isRunning());
    const std::string token = signIn(kPlayer, kPlayerPassword);
    const fs::path sources = fs::path(ORV_SOURCE_DIR) / "tools" / "devapi" / "packs";

    for (const std::string id : {"survival", "creative", "events"}) {
        ManifestManager manager;
        const auto manifest =
            manager.fetchManifest(api->url("/packs/" + id + "/manifest.json"), token);
        QVERIFY(manifest.has_value());
        QCOMPARE(manifest->pack_id, id);
        QVERIFY(manifest->version.starts_with("dev-"));
        // Files are served from /packs/<id>/files/ under the same base URL.
        QCOMPARE(manifest->base_url, api->url("/packs/" + id + "/files/"));
        QCOMPARE(manifest->java_version, javaVersion);
        // An empty unsafePathError means every listed path passes the launcher's own check.
        QCOMPARE(ManifestManager::unsafePathError(*manifest), std::string());
        QCOMPARE(manifest->launch.main_class, std::string("orv.demo.OrvDemoGame"));
        QCOMPARE(manifest->launch.classpath, std::vector<std::string>{"libraries/**/*.jar"});

        // Every file the pack folder holds in the repository, and the game.
        std::set<std::string> expected{"libraries/orv/orv-demo-game.jar"};
        for (const auto& entry : fs::recursive_directory_iterator(sources / id)) {
            if (entry.is_regular_file()) {
                const auto relative =
                    entry.path().lexically_relative(sources / id).generic_u8string();
                // generic_u8string gives char8_t text with '/' separators; the set entry is built
                // from its iterators as a std::string.
                expected.emplace(relative.begin(), relative.end());
            }
        }
        std::set<std::string> listed;
        for (const auto& file : manifest->files) {
            listed.insert(file.path);
            const HttpResponse served =
                getWithToken(manifest->base_url + percentEncoded(file.path), token);
            QVERIFY2(served.status_code == 200, file.path.c_str());
            QCOMPARE(std::int64_t(served.body.size()), file.size);
            QCOMPARE(sha256Of(served.body), file.sha256);
            // Files present in the repository must be served byte for byte; the jar is checked by
            // size and hash only.
            if (fs::exists(sources / id / file.path))
                QCOMPARE(served.body, readText(sources / id / file.path));
        }
        QCOMPARE(listed, expected);
        // The set collapses repeated paths, so equal sizes mean no path is listed twice.
        QCOMPARE(listed.size(), manifest->files.size());
    }

    // An unknown pack id gives 404 for its manifest.
    const HttpResponse unknown = getWithToken(api->url("/packs/lobby/manifest.json"), token);
    QCOMPARE(unknown.status_code, 404);
}

void DevApiTest::escapingPathsRefused_data() {
    QTest::addColumn<std::string>("path");
    QTest::addColumn<int>("status");
    // 403 for every path that tries to leave the served folder, 404 for a path inside it that
    // names nothing servable.
    QTest::newRow("dot-dot") << std::string("/packs/survival/files/../../../../etc/passwd") << 403;
    QTest::newRow("encoded dot-dot")
        << std::string("/packs/survival/files/%2E%2E/%2e%2e/etc/passwd") << 403;
    QTest::newRow("dot-dot inside")
        << std::string("/packs/survival/files/config/../../creative/mods/README.txt") << 403;
    QTest::newRow("absolute") << std::string("/packs/survival/files//etc/passwd") << 403;
    QTest::newRow("encoded absolute")
        << std::string("/packs/survival/files/%2Fetc%2Fpasswd") << 403;
    QTest::newRow("backslashes") << std::string("/packs/survival/files/..%5C..%5Cetc%5Cpasswd")
                                 << 403;
    QTest::newRow("NUL") << std::string("/packs/survival/files/config/orv-demo.toml%00.txt") << 403;
    QTest::newRow("not in the pack")
        << std::string("/packs/survival/files/config/missing.toml") << 404;
    QTest::newRow("a folder") << std::string("/packs/survival/files/config") << 404;
    QTest::newRow("unknown pack") << std::string("/packs/lobby/files/config/orv-demo.toml") << 404;
    QTest::newRow("extra files, dot-dot") << std::string("/files/../../etc/passwd") << 403;
    // /files/passwd is the symbolic link to /etc/passwd made in escapingPathsRefused.
    QTest::newRow("extra files, link out") << std::string("/files/passwd") << 403;
    QTest::newRow("extra files, absolute") << std::string("/files//etc/passwd") << 403;
    QTest::newRow("extra files, missing") << std::string("/files/none.bin") << 404;
    // The two present files must still answer 200, so the refusals above are not blanket ones.
    QTest::newRow("extra files, present") << std::string("/files/sub/data.bin") << 200;
    QTest::newRow("pack file, present")
        << std::string("/packs/survival/files/config/orv-demo.toml") << 200;
}

void DevApiTest::escapingPathsRefused() {
    QFETCH(std::string, path);
    QFETCH(int, status);
    const fs::path files = dir() / "files";
    writeText(files / "sub" / "data.bin", "data");
    // Each row gets an extra files folder with one real file and one link leading out of it.
    fs::create_symlink("/etc/passwd", files / "passwd");
    const auto api = start({"--files-dir", QString::fromStdString(files.string())});
    QVERIFY(api->isRunning());
    // rawStatus sends the path unchanged and with a player's token, so a refusal cannot come from
    // a missing sign-in.
    QCOMPARE(rawStatus(api->baseUrl(), path, signIn(kPlayer, kPlayerPassword)), status);
}

void DevApiTest::fileSwappedForALinkIsNotServed() {
    const fs::path root = dir() / "packs";
    writePacks(root);
    writeText(root / "survival" / "notes.txt", "notes");
    const auto api = start({"--packs", QString::fromStdString(root.string())});
    QVERIFY(api->isRunning());
    const std::string token = signIn(kPlayer, kPlayerPassword);
    const std::string url = api->url("/packs/survival/files/notes.txt");
    const HttpResponse before = getWithToken(url, token);
    QCOMPARE(before.status_code, 200);
    QCOMPARE(before.body, std::string("notes"));

    writeText(dir() / "secret.txt", "secret");
    fs::remove(root / "survival" / "notes.txt");
    // The same name now links outside the pack after the API started; it must answer 404, and the
    // linked text must not appear in the body.
    fs::create_symlink(dir() / "secret.txt", root / "survival" / "notes.txt");
    const HttpResponse after = getWithToken(url, token);
    QCOMPARE(after.status_code, 404);
    QVERIFY(after.body.find("secret") == std::string::npos);
}

void DevApiTest::throttledFiles_data() {
    QTest::addColumn<std::string>("path");
    QTest::addColumn<bool>("withToken");
    QTest::newRow("extra file") << std::string("/files/jre/archive.tar.gz") << false;
    QTest::newRow("pack file") << std::string("/packs/survival/files/mods/big.jar") << true;
}

void DevApiTest::throttledFiles() {
    QFETCH(std::string, path);
    QFETCH(bool, withToken);
    // 48000 bytes that differ from one offset to the next.
    std::string content(48000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    const fs::path root = dir() / "packs";
    writePacks(root);
    writeText(root / "survival" / "mods" / "big.jar", content);
    writeText(dir() / "files" / "jre" / "archive.tar.gz", content);
    const auto api =
        start({"--packs", QString::fromStdString(root.string()), "--files-dir",
               QString::fromStdString((dir() / "files").string()), "--throttle", "64000"});
    QVERIFY(api->isRunning());
    // Extra files are fetched without a token, pack files with a signed-in player's.
    const std::string token = withToken ? signIn(kPlayer, kPlayerPassword) : std::string();

    QElapsedTimer timer;
    timer.start();
    const fs::path target = dir() / "download.bin";
    qint64 calls = 0;
    HttpClient http;
    http.token = token;
    http.tokenOrigin = api->url("/");
    const HttpResponse response = http.downloadFile(
        api->url(path), target.string(), [&calls](std::int64_t, std::int64_t) { ++calls; });
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(response.error, std::string());
    QCOMPARE(response.status_code, 200);
    QCOMPARE(readText(target), content);
    // 48000 bytes at 64000 per second take 750 ms, arriving piece by piece.
    QVERIFY2(elapsed >= 700, std::to_string(elapsed).c_str());
    // At least five progress calls show the body came in pieces rather than at once.
    QVERIFY2(calls >= 5, std::to_string(calls).c_str());
}

// 3108 bytes that differ from one offset to the next, so a misplaced range shows.
std::string servedFile() {
    std::string content(3108, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919 + i / 251) % 256);
    return content;
}

void DevApiTest::rangeAnswers_data() {
    QTest::addColumn<std::string>("range"); // the Range header; empty: none
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("contentRange");
    QTest::addColumn<int>("first"); // of the bytes sent; -1: not the file's
    QTest::addColumn<int>("length");
    // No Range header: the whole 3108 bytes with 200 and no Content-Range.
    QTest::newRow("no range") << std::string() << 200 << std::string() << 0 << 3108;
    // 3108 - 2880 = 228 bytes remain, the last at offset 3107.
    QTest::newRow("the rest from a byte")
        << std::string("bytes=2880-") << 206 << std::string("bytes 2880-3107/3108") << 2880 << 228;
    QTest::newRow("from the first byte")
        << std::string("bytes=0-") << 206 << std::string("bytes 0-3107/3108") << 0 << 3108;
    QTest::newRow("closed range") << std::string("bytes=530-1029") << 206
                                  << std::string("bytes 530-1029/3108") << 530 << 500;
    QTest::newRow("last byte only")
        << std::string("bytes=3107-") << 206 << std::string("bytes 3107-3107/3108") << 3107 << 1;
    // An end past the file is cut to 3107: 3107 - 3000 + 1 = 108 bytes.
    QTest::newRow("end past the file's end") << std::string("bytes=3000-9999") << 206
                                             << std::string("bytes 3000-3107/3108") << 3000 << 108;
    // A suffix of 120 starts at 3108 - 120 = 2988; a suffix longer than the file covers all of it.
    QTest::newRow("the last bytes")
        << std::string("bytes=-120") << 206 << std::string("bytes 2988-3107/3108") << 2988 << 120;
    QTest::newRow("more last bytes than the file has")
        << std::string("bytes=-5000") << 206 << std::string("bytes 0-3107/3108") << 0 << 3108;
    QTest::newRow("starts at the end")
        << std::string("bytes=3108-") << 416 << std::string("bytes */3108") << -1 << 0;
    QTest::newRow("starts past the end")
        << std::string("bytes=5000-6000") << 416 << std::string("bytes */3108") << -1 << 0;
    // A multipart answer is not worth it for a development server: the whole file answers too.
    QTest::newRow("several ranges")
        << std::string("bytes=0-9, 20-29") << 200 << std::string() << 0 << 3108;
}

// As a static file server answers: the asked bytes with 206 and where they lie, 416 with the
// file's size for a range that starts past its end, and the whole file with 200 otherwise.
void DevApiTest::rangeAnswers() {
    QFETCH(std::string, range);
    QFETCH(int, status);
    QFETCH(std::string, contentRange);
    QFETCH(int, first);
    QFETCH(int, length);
    const std::string content = servedFile();
    const fs::path root = dir() / "packs";
    writePacks(root);
    writeText(root / "survival" / "mods" / "f.bin", content);
    writeText(dir() / "files" / "f.bin", content);
    const auto api = start({"--packs", QString::fromStdString(root.string()), "--files-dir",
                            QString::fromStdString((dir() / "files").string())});
    QVERIFY(api->isRunning());
    const std::string token = signIn(kPlayer, kPlayerPassword);

    httplib::Client client(api->baseUrl());
    // The same rules hold for extra files and pack files.
    for (const std::string path : {"/files/f.bin", "/packs/survival/files/mods/f.bin"}) {
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        if (!range.empty())
            headers.emplace("Range", range);
        const auto result = client.Get(path.c_str(), headers);
        QVERIFY2(result, path.c_str());
        QCOMPARE(result->status, status);
        QCOMPARE(result->get_header_value("Content-Range"), contentRange);
        // A 416 body is not compared.
        if (first < 0)
            continue;
        // Content-Length must be the range's length, and the body the matching slice of the file.
        QCOMPARE(result->get_header_value("Content-Length"), std::to_string(length));
        QVERIFY2(result->body == content.substr(std::size_t(first), std::size_t(length)),
                 path.c_str());
    }
}

void DevApiTest::launcherResumesFromTheApi_data() {
    QTest::addColumn<int>("kept");
    // Each row leaves a .part file holding the first bytes; 3108 leaves all of them.
    QTest::newRow("2880 of 3108 kept") << 2880;
    QTest::newRow("530 kept") << 530;
    QTest::newRow("120 kept") << 120;
    QTest::newRow("the whole file kept") << 3108;
}

// A download cut off earlier goes on from where it stopped, in one request: the API answers the
// range as asked, so the launcher neither starts over nor spends a retry.
void DevApiTest::launcherResumesFromTheApi() {
    QFETCH(int, kept);
    const std::string content = servedFile();
    writeText(dir() / "files" / "f.bin", content);
    const auto api = start({"--files-dir", QString::fromStdString((dir() / "files").string())});
    QVERIFY(api->isRunning());
    const fs::path target = dir() / "download" / "f.bin";
    // A .part file beside the target with the first kept bytes, as an interrupted download leaves
    // it.
    writeText(target.string() + ".part", content.substr(0, std::size_t(kept)));

    orv::network::ResumableDownload download(api->url("/files/f.bin"), target.string());
    download.setExpectedSize(std::int64_t(content.size()));
    // Size and SHA-256 let the download check the joined file.
    download.setExpectedSha256(sha256Of(content));
    std::vector<std::int64_t> counts;
    download.setProgress([&counts](std::int64_t bytes, std::int64_t) { counts.push_back(bytes); });
    const auto result = download.run();

    QVERIFY2(result, result ? "" : result.error().detail.c_str());
    QVERIFY(readText(target) == content);
    QVERIFY(!fs::exists(target.string() + ".part"));
    // The API writes its request line once the answer is sent: it may reach us a moment later.
    QTRY_COMPARE(QString::fromStdString(api->log()).count(QStringLiteral("GET /files/f.bin ")), 1);
    const QString log = QString::fromStdString(api->log());
    // With bytes left the request is answered 206; with all 3108 kept, the range starts at the end
    // and gets 416.
    QVERIFY2(log.contains(QStringLiteral("GET /files/f.bin ") +
                          (kept < 3108 ? QStringLiteral("206") : QStringLiteral("416"))),
             qPrintable(log));
    // The bytes on disk count from the start and only grow.
    QVERIFY(!counts.empty());
    QCOMPARE(counts.front(), std::int64_t(kept));
    QCOMPARE(counts.back(), std::int64_t(content.size()));
    QVERIFY(std::is_sorted(counts.begin(), counts.end()));
}

void DevApiTest::delays_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("healthDelayed");
    // --delay-ms slows every answer, --login-delay-ms only the sign-in.
    QTest::newRow("every answer") << QStringList{"--delay-ms", "600"} << true;
    QTest::newRow("sign-in only") << QStringList{"--login-delay-ms", "600"} << false;
}

void DevApiTest::delays() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, healthDelayed);
    const auto api = start(arguments);
    QVERIFY(api->isRunning());

    QElapsedTimer timer;
    timer.start();
    // The sign-in takes at least 600 ms in both rows and still yields a 64-character token.
    QCOMPARE(signIn(kPlayer, kPlayerPassword).size(), size_t(64));
    QVERIFY2(timer.elapsed() >= 600, std::to_string(timer.elapsed()).c_str());

    timer.restart();
    QCOMPARE(HttpClient().get(api->url("/api/health/")).status_code, 200);
    // Only --delay-ms also slows the health check; with --login-delay-ms it must answer within 600
    // ms.
    if (healthDelayed)
        QVERIFY2(timer.elapsed() >= 600, std::to_string(timer.elapsed()).c_str());
    else
        QVERIFY2(timer.elapsed() < 600, std::to_string(timer.elapsed()).c_str());
}

void DevApiTest::demoGameRunsThroughTheLauncher_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("ticks");
    // ticks counts "Playing..." lines: one second of play gives one, zero seconds with exit code 3
    // gives none.
    QTest::newRow("one second") << QStringList{"--game-seconds", "1"} << 0 << 1;
    QTest::newRow("ends with 3") << QStringList{"--game-seconds", "0", "--game-exit-code", "3"} << 3
                                 << 0;
}

// Sign-in, server list, pack install and game start as the launcher does them, with the
// machine's Java running the demo game from the installed pack.
void DevApiTest::demoGameRunsThroughTheLauncher() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, ticks);
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    QVERIFY(!javac.isEmpty());
    // java is taken beside the canonical javac, so a javac reached through symbolic links leads to
    // the real JDK folder.
    const fs::path java = fs::canonical(javac.toStdString()).parent_path() / "java";
    QVERIFY(fs::exists(java));

    const auto api = start(arguments);
    QVERIFY(api->isRunning());
    auto auth = authClient();
    auth->login(kPlayer, kPlayerPassword);
    QVERIFY(auth->authenticated());
    ServerListClient list;
    list.fetchServers(auth->accessToken());
    QCOMPARE(list.servers().size(), size_t(3));
    const ServerInfo survival = list.servers().front();
    QCOMPARE(survival.id, std::string("survival"));
    // The instance folder is removed so the install starts from nothing.
    fs::remove_all(Paths::instanceDir(survival.id));

    PackInstaller installer;
    QSignalSpy completed(&installer, &PackInstaller::installCompleted);
    QSignalSpy failed(&installer, &PackInstaller::installFailed);
    installer.install(survival, auth->accessToken());
    // Waits up to a minute for either signal, then fails with the error detail, the second
    // argument of installFailed.
    QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 60000);
    QVERIFY2(failed.isEmpty(),
             failed.isEmpty() ? "" : failed.at(0).at(1).value<orv::models::Error>().detail.c_str());
    const fs::path gameDir = Paths::instanceDir(survival.id);
    // A file with a Cyrillic name arrives with the content of the repository's copy.
    QCOMPARE(readText(gameDir / "config" / "правила сервера.txt"),
             readText(fs::path(ORV_SOURCE_DIR) / "tools" / "devapi" / "packs" / "survival" /
                      "config" / "правила сервера.txt"));

    const auto manifest = ManifestManager().loadLocalManifest(survival.id);
    QVERIFY(manifest.has_value());
    LaunchParams params;
    params.javaPath = java;
    params.gameDir = gameDir;
    // Launch settings come from the installed local manifest, the identity from the signed-in
    // profile.
    params.launch = manifest->launch;
    params.uuid = auth->profile().uuid;
    params.username = auth->profile().username;
    params.displayName = auth->profile().display_name;
    params.accessToken = auth->accessToken();
    params.clientVersion = survival.client_version;
    // Small RAM limits are enough for the demo game.
    params.minRamMb = 32;
    params.maxRamMb = 128;

    LaunchService launcher;
    QSignalSpy output(&launcher, &LaunchService::processOutput);
    QSignalSpy finished(&launcher, &LaunchService::processFinished);
    QVERIFY(launcher.launch(params));
    // Waits up to a minute for the game to end; its exit code is the first argument of
    // processFinished.
    QVERIFY(finished.wait(60000));
    QStringList lines;
    for (const auto& call : output)
        lines << call.at(0).toString();
    QCOMPARE(finished.at(0).at(0).toInt(), exitCode);
    // The game must print the player, UUID, version, game folder, pack config and a goodbye.
    for (const QString& expected :
         {QStringLiteral("Player: demo_player"),
          QStringLiteral("UUID: 5f0c2b9e-8a1d-4c61-9d3a-6b1e2f7a9c01"),
          QStringLiteral("Client version: 1.20.1"),
          QStringLiteral("Game folder: ") + QString::fromStdString(gameDir.string()),
          QStringLiteral("Pack config: found (config/orv-demo.toml)"),
          QStringLiteral("Session token: received"), QStringLiteral("Goodbye, demo_player!")})
        QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
    QCOMPARE(lines.filter(QStringLiteral("Playing...")).size(), ticks);
    // The access token itself must never show in the game's output.
    QVERIFY(!lines.join('\n').contains(QString::fromStdString(params.accessToken)));
}

void DevApiTest::signalsEndCleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
}

// Also in the middle of a slow transfer, which must not keep the process alive.
void DevApiTest::signalsEndCleanly() {
    QFETCH(int, signal);
    QFETCH(QString, name);
    const fs::path files = dir() / "files";
    // 100000 bytes at 1000 per second would take about 100 seconds, so the transfer is surely
    // running when the signal comes.
    writeText(files / "big.bin", std::string(100000, 'x'));
    const auto api =
        start({"--files-dir", QString::fromStdString(files.string()), "--throttle", "1000"});
    QVERIFY(api->isRunning());
    // Set on the download thread once bytes arrive, read by the test thread.
    std::atomic<bool> arriving = false;
    const std::string url = api->url("/files/big.bin");
    const std::string target = (dir() / "big.bin").string();
    // The download runs on its own thread so this thread can wait for data and then signal the
    // API.
    auto transfer = std::async(std::launch::async, [&] {
        return HttpClient().downloadFile(url, target, [&arriving](std::int64_t done, std::int64_t) {
            if (done > 0)
                arriving = true;
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(arriving, 10000);

    QElapsedTimer timer;
    timer.start();
    // The signal goes straight to the API's process id.
    QCOMPARE(::kill(static_cast<pid_t>(api->process().processId()), signal), 0);
    QVERIFY(api->process().waitForFinished(20000));
    // The API must exit normally with code 0 within ten seconds and log which signal stopped it.
    QVERIFY2(timer.elapsed() < 10000, std::to_string(timer.elapsed()).c_str());
    QCOMPARE(api->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(api->process().exitCode(), 0);
    QVERIFY(QString::fromStdString(api->log()).contains("stopped by " + name));
    // The client sees a broken transfer, not a complete one.
    QVERIFY(!transfer.get().error.empty());
}

ORV_TEST_MAIN(DevApiTest)
#include "tst_devapi.moc"
