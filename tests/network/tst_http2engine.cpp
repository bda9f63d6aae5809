/*
 * Drives the download manager and HTTP client against local TLS test servers and proxies. The
 * tests check which protocol a batch uses, connection sharing, recovery from stream resets and
 * GOAWAY, mirror fallback, token scoping and proxy choice. Most tests build a Batch of random
 * files, serve it from an Http2TestServer, scope connection settings or environment variables, run
 * it through runBatch, and then check the files on disk and the requests the servers and proxies
 * recorded. initTestCase points CURL_CA_BUNDLE at the test CA and clears every proxy variable for
 * the whole run, while init and cleanup reset the process-wide connection settings around each
 * test.
 */
#include "network/ConnectionSettings.h"
#include "network/DownloadManager.h"
#include "network/HttpClient.h"
#include "support/ConnectTestProxy.h"
#include "support/Http2TestServer.h"
#include "support/LoopbackSocket.h"
#include "support/Socks5TestProxy.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using orv::models::Error;
using orv::models::ErrorCode;
using orv::models::errorCodeName;
using orv::network::ConnectionSettings;
using orv::network::connectionSettings;
using orv::network::DownloadManager;
using orv::network::DownloadPolicy;
using orv::network::DownloadTask;
using orv::network::HttpClient;
using orv::network::HttpResponse;
using orv::network::setConnectionSettings;
using orv::test::ConnectTestProxy;
using orv::test::Http2TestServer;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::Socks5TestProxy;
using orv::test::TestCertificates;
using orv::test::TestHttpServer;
using orv::test::TunnelProxy;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Default wait, in milliseconds, that runBatch gives a batch to emit allCompleted before
// cancelling it.
constexpr int kWaitMs = 60000;
// A proxy that fails must fail the batch well before this: never a hang.
constexpr int kProxyFailureWaitMs = 15000;
// Transfer limit that newManager gives every manager; protocolOfBatch checks the server never
// accepted more connections than this.
constexpr int kMaxConcurrent = 4;

// Both spellings of every proxy variable; initTestCase removes each one, so the host's own proxy
// configuration cannot reach the test servers.
const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

// Retries within milliseconds, so a test that exercises them stays short.
DownloadPolicy quickPolicy() {
    // Only the stall timeout and the retry pauses change; every other field keeps DownloadPolicy's
    // defaults.
    DownloadPolicy policy;
    policy.stallSeconds = 2;
    policy.firstRetryPause = 20ms;
    policy.retryAfterSecond = 50ms;
    policy.longestRetryPause = 200ms;
    return policy;
}

// Fresh random content on every run, so a file can only pass the size and SHA-256 check if the
// right bytes reached the right path.
std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A port on 127.0.0.1 that nothing listens on.

// The proxy a URL of `scheme` names: CONNECT for http, SOCKS for the others.
const TunnelProxy& proxyFor(const QString& scheme, const Socks5TestProxy& socks,
                            const ConnectTestProxy& connect) {
    // Exact, case-sensitive match: "socks5" and "socks5h" both get the SOCKS proxy, and only
    // "http" gets CONNECT.
    if (scheme == "http")
        return connect;
    return socks;
}

// Sets (or, with an empty value, removes) an environment variable for one scope.
class ScopedEnv {
public:
    // The old value and whether the variable existed are captured before anything changes, so the
    // destructor can restore it exactly.
    ScopedEnv(const QByteArray& name, const QByteArray& value)
        : m_name(name)
        , m_old(qgetenv(name.constData()))
        , m_had(qEnvironmentVariableIsSet(name.constData())) {
        // Empty means remove, so this class can never set a variable to the empty string.
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    // A variable that was unset before is removed again rather than left holding the scoped value.
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name.constData(), m_old);
        else
            qunsetenv(m_name.constData());
    }
    // Not copyable, so exactly one destructor restores each variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    // Value before construction; it is used only when m_had is true.
    QByteArray m_old;
    // Kept apart from m_old because qgetenv returns an empty array both for an unset variable and
    // for one set to empty.
    bool m_had;
};

// The process-wide connection settings for one scope; the defaults again after it.
class ScopedSettings {
public:
    // The destructor installs default settings, not whatever was in force before, so an inner
    // ScopedSettings would also wipe an outer one.
    explicit ScopedSettings(ConnectionSettings settings) { setConnectionSettings(settings); }
    ~ScopedSettings() { setConnectionSettings(ConnectionSettings{}); }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;
};

// Files of random bytes, each with the task that fetches it.
struct Batch {
    // One served file; its task is at the same index in tasks.
    struct File {
        std::string path; // on the server
        std::string bytes;
    };
    // files[i] and tasks[i] always describe the same file, and serveFrom and firstWrongFile pair
    // them by index.
    std::vector<File> files;
    std::vector<DownloadTask> tasks;

    // `count` files of 1 to 6 KiB, under `prefix` on the server and in `folder` on disk.
    Batch(int count, const std::string& prefix, const fs::path& folder) {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i) + ".bin";
            // Because % binds tighter than +, sizes run from 1024 to 6143 bytes, e.g. i = 0 gives
            // 1024 and i = 60 gives 1024 + 5820 % 5120 = 1724.
            File file{"/" + name, randomBytes(1024 + std::size_t(i * 97) % 5120)};
            DownloadTask task;
            task.destPath = (folder / name).string();
            // Hash and size let the manager verify each download. A test that replaces bytes after
            // construction must recompute both.
            task.sha256 = sha256Of(file.bytes);
            task.size = std::int64_t(file.bytes.size());
            files.push_back(std::move(file));
            tasks.push_back(std::move(task));
        }
    }
    // Tasks carry no URL until this runs. `host` lets proxy tests name the server "localhost" so
    // that a socks5h proxy resolves it.
    void serveFrom(Http2TestServer& server, const std::string& host = "127.0.0.1") {
        for (std::size_t i = 0; i < files.size(); ++i) {
            server.setFile(files[i].path, files[i].bytes);
            tasks[i].url = server.url(files[i].path, host);
        }
    }
    // Empty when every file on disk holds its bytes; otherwise the first that does not.
    QByteArray firstWrongFile() const {
        // Whole-content comparison, so a truncated or padded file counts as wrong just like a
        // changed byte.
        for (std::size_t i = 0; i < files.size(); ++i)
            if (readText(tasks[i].destPath) != files[i].bytes)
                return QByteArray::fromStdString(tasks[i].destPath);
        return {};
    }
};

// Result of runBatch: whether allCompleted arrived in time, the flag it carried, and the manager's
// failures.
struct Outcome {
    bool finished = false;
    bool allSucceeded = false;
    std::vector<Error> failures;

    QByteArray describe() const {
        // Text for QVERIFY2 messages, e.g. "finished; <first failure>; <second failure>".
        QByteArray text = finished ? "finished" : "did not finish in time";
        for (const Error& failure : failures)
            text += "; " + QByteArray::fromStdString(failure.describe());
        return text;
    }
};

// Runs `tasks` as one batch and waits for its end, at most `waitMs`.
Outcome runBatch(DownloadManager& manager, std::vector<DownloadTask> tasks, int waitMs = kWaitMs) {
    // The spy is attached before addTasks and start, so a signal emitted during start is still
    // counted.
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.addTasks(std::move(tasks));
    manager.start();
    Outcome outcome;
    // The count check comes first because wait only returns true for a signal that arrives after
    // it is called.
    outcome.finished = done.count() > 0 || done.wait(waitMs);
    if (outcome.finished)
        outcome.allSucceeded = done.at(0).at(0).toBool();
    else
        manager.cancel();
    outcome.failures = manager.failures();
    return outcome;
}

// The set collapses duplicates, so 200 requests all over HTTP/2 give just {"h2"}.
std::set<std::string> protocolsOf(const std::vector<Http2TestServer::Request>& requests) {
    std::set<std::string> protocols;
    for (const auto& request : requests)
        protocols.insert(request.protocol);
    return protocols;
}

// Comma-joined for failure messages, e.g. {"h2", "http/1.1"} gives "h2,http/1.1".
QByteArray joined(const std::set<std::string>& items) {
    QByteArray text;
    for (const std::string& item : items)
        text += (text.isEmpty() ? "" : ",") + QByteArray::fromStdString(item);
    return text;
}

} // namespace

// Qt Test fixture. Each private slot runs as one test, initTestCase and cleanupTestCase run once
// around all of them, init and cleanup run around each one, and every _data slot supplies rows to
// the slot of the same name.
class Http2EngineTest : public QObject {
    Q_OBJECT

private:
    // Parent of every test folder. It is removed with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Certificates shared by every test server; its CA file becomes CURL_CA_BUNDLE.
    TestCertificates m_certificates;
    // Environment overrides that last the whole run; clearing it in cleanupTestCase restores each
    // variable.
    std::vector<std::unique_ptr<ScopedEnv>> m_environment;
    // Counter that makes each folder() call return a new name: t1, t2, and so on.
    int m_folders = 0;

    // A fresh folder for one test's files.
    fs::path folder() {
        // Only builds the path; nothing here creates the directory.
        return fs::path(m_dir.path().toStdString()) / ("t" + std::to_string(++m_folders));
    }
    // One file whose main source is `url` and whose only mirror is `mirrorUrl`, checked against
    // `bytes`.
    DownloadTask mirroredFile(std::string url, std::string mirrorUrl, const std::string& bytes) {
        // The destination sits in a new folder, so tests never share a file path.
        DownloadTask task;
        task.url = std::move(url);
        task.mirrorUrls = {std::move(mirrorUrl)};
        task.destPath = (folder() / "file.bin").string();
        task.sha256 = sha256Of(bytes);
        task.size = std::int64_t(bytes.size());
        return task;
    }
    // Each test gets its own manager with the short retry pauses and the concurrency limit.
    static std::unique_ptr<DownloadManager> newManager() {
        auto manager = std::make_unique<DownloadManager>();
        manager->setPolicy(quickPolicy());
        manager->setMaxConcurrent(kMaxConcurrent);
        return manager;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void protocolOfBatch_data();
    void protocolOfBatch();
    void batchAndApiShareOneConnection();
    void streamResetFallsBackToHttp1();
    void goAwayMidBatch();
    void mirrorServesWhatMainFails_data();
    void mirrorServesWhatMainFails();
    void mirrorWithWrongBytesFailsTheFile();
    void tokenStaysWithItsOrigin();
    void proxySetting_data();
    void proxySetting();
    void systemProxyFromEnvironment_data();
    void systemProxyFromEnvironment();
    void noProxyIgnoresEnvironment();
    void failingProxyIsNamed_data();
    void failingProxyIsNamed();
};

void Http2EngineTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_certificates.isValid());
    // Makes TLS verification against the test servers succeed through the test CA.
    m_environment.push_back(std::make_unique<ScopedEnv>(
        "CURL_CA_BUNDLE", QByteArray::fromStdString(m_certificates.caFile())));
    // Whatever proxy the machine running the tests has, the servers here are reached directly
    // unless a test says otherwise.
    for (const char* name : kProxyVariables)
        m_environment.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
}

void Http2EngineTest::cleanupTestCase() {
    m_environment.clear();
}

void Http2EngineTest::init() {
    // Resetting before each test as well as after means every test starts from the defaults.
    setConnectionSettings(ConnectionSettings{});
}

void Http2EngineTest::cleanup() {
    setConnectionSettings(ConnectionSettings{});
}

// HTTP/2 is expected only when the server offers it and the setting allows it; either refusal
// gives HTTP/1.1.
void Http2EngineTest::protocolOfBatch_data() {
    QTest::addColumn<bool>("serverOffersHttp2");
    QTest::addColumn<bool>("http2Setting");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("HTTP/2 offered and used") << true << true << "h2";
    QTest::newRow("server refuses HTTP/2") << false << true << "http/1.1";
    QTest::newRow("HTTP/2 turned off") << true << false << "http/1.1";
}

void Http2EngineTest::protocolOfBatch() {
    QFETCH(bool, serverOffersHttp2);
    QFETCH(bool, http2Setting);
    QFETCH(QString, protocol);
    // The server's ALPN list decides whether h2 can be negotiated at all.
    Http2TestServer server(m_certificates, serverOffersHttp2 ? Http2TestServer::Alpn::Http2AndHttp1
                                                             : Http2TestServer::Alpn::Http1Only);
    QVERIFY(server.isRunning());
    // 200 files, far more than kMaxConcurrent, so connections must be reused rather than opened
    // per file.
    Batch batch(200, "small", folder());
    batch.serveFrom(server);
    // With every proxy variable cleared, "system" means a direct connection.
    const ScopedSettings settings({.proxy = "system", .http2 = http2Setting});

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY2(batch.firstWrongFile().isEmpty(), batch.firstWrongFile().constData());
    const auto requests = server.requests();
    // One request per file: nothing in this test makes a retry necessary.
    QCOMPARE(requests.size(), batch.files.size());
    const std::set<std::string> protocols = protocolsOf(requests);
    // Every request used the expected protocol; mixing it with any other fails.
    QVERIFY2(protocols == std::set<std::string>{protocol.toStdString()}, joined(protocols));
    // Even over HTTP/1.1 the manager opens no more connections than its transfer limit.
    QVERIFY2(server.connectionCount() <= kMaxConcurrent,
             QByteArray::number(server.connectionCount()));
}

void Http2EngineTest::batchAndApiShareOneConnection() {
    Http2TestServer server(m_certificates);
    QVERIFY(server.isRunning());
    Batch batch(200, "shared", folder());
    batch.serveFrom(server);
    // An API route on the same server the batch used.
    server.setFile("/api/servers/", R"([])");

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY2(batch.firstWrongFile().isEmpty(), batch.firstWrongFile().constData());
    QCOMPARE(protocolsOf(server.requests()), std::set<std::string>{"h2"});
    // All 200 downloads were multiplexed over a single HTTP/2 connection.
    QCOMPARE(server.connectionCount(), 1);

    // A separate HttpClient, yet it must reuse the batch's connection rather than open a second
    // one.
    const HttpResponse answer = HttpClient().get(server.url("/api/servers/"));
    QCOMPARE(answer.status_code, 200);
    QCOMPARE(answer.body, std::string("[]"));
    QCOMPARE(server.connectionCount(), 1);
    // Since only one connection ever existed, the API request went over the same one the batch
    // used.
    QCOMPARE(server.requestsFor("/api/servers/").at(0).connection, 0);
}

void Http2EngineTest::streamResetFallsBackToHttp1() {
    Http2TestServer server(m_certificates);
    QVERIFY(server.isRunning());
    Batch batch(100, "reset", folder());
    // Bigger files where the streams break, so half a body is several frames.
    for (const int index : {10, 50, 90})
        batch.files[std::size_t(index)].bytes = randomBytes(96 * 1024);
    for (const int index : {10, 50, 90}) {
        DownloadTask& task = batch.tasks[std::size_t(index)];
        task.sha256 = sha256Of(batch.files[std::size_t(index)].bytes);
        task.size = std::int64_t(batch.files[std::size_t(index)].bytes.size());
    }
    // Called after the replacement so the server holds the 96 KiB versions.
    batch.serveFrom(server);
    // These three paths break only over HTTP/2, so a retry over HTTP/1.1 can complete them.
    for (const int index : {10, 50, 90})
        server.resetOverHttp2(batch.files[std::size_t(index)].path);

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY2(batch.firstWrongFile().isEmpty(), batch.firstWrongFile().constData());
    for (const int index : {10, 50, 90}) {
        const std::string& path = batch.files[std::size_t(index)].path;
        const auto requests = server.requestsFor(path);
        QVERIFY2(!requests.empty(), path.c_str());
        // The first try used HTTP/2 and the last fell back to HTTP/1.1.
        QCOMPARE(requests.front().protocol, std::string("h2"));
        QCOMPARE(requests.back().protocol, std::string("http/1.1"));
        // The reset costs one retry: the second try is the one over HTTP/1.1.
        QCOMPARE(requests.size(), std::size_t(2));
    }
}

void Http2EngineTest::goAwayMidBatch() {
    Http2TestServer server(m_certificates);
    QVERIFY(server.isRunning());
    Batch batch(100, "goaway", folder());
    batch.serveFrom(server);
    // The server sends GOAWAY partway through the 100 files, so the rest must move to a new
    // connection.
    server.goAwayAfter(20);

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY2(batch.firstWrongFile().isEmpty(), batch.firstWrongFile().constData());
    QVERIFY(server.wentAway());
    // At least one connection after the GOAWAY.
    QVERIFY(server.connectionCount() >= 2);
}

// Three ways the main source fails: "missing" gives a 404, "refused" means no listener at all, and
// "cut" breaks the body halfway.
void Http2EngineTest::mirrorServesWhatMainFails_data() {
    QTest::addColumn<QString>("mainFailure");
    QTest::newRow("main 404") << "missing";
    QTest::newRow("main refused") << "refused";
    QTest::newRow("main cut off") << "cut";
}

void Http2EngineTest::mirrorServesWhatMainFails() {
    QFETCH(QString, mainFailure);
    Http2TestServer main(m_certificates);
    TestHttpServer mirror;
    QVERIFY(main.isRunning() && mirror.isRunning());
    const std::string bytes = randomBytes(64 * 1024);
    // The mirror always holds the right bytes, so each case can only pass through it.
    mirror.route("GET", "/pack/file.bin", TestHttpServer::rangedFile(bytes));

    std::string url = main.url("/pack/file.bin");
    // Points the main URL at a port with no listener, so the connection is refused.
    if (mainFailure == "refused")
        url =
            "https://127.0.0.1:" + std::to_string(orv::test::freeLoopbackPort()) + "/pack/file.bin";
    if (mainFailure == "cut") {
        main.setFile("/pack/file.bin", bytes);
        main.cutAfterHalf("/pack/file.bin");
    }
    // In the "missing" case the main server never received this file, hence the 404.
    const DownloadTask task = mirroredFile(url, mirror.url("/pack/file.bin"), bytes);

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, {task});
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY(readText(task.destPath) == bytes);
    // At least one request, because the manager may ask the mirror more than once.
    QVERIFY(mirror.requestCount() >= 1);
}

void Http2EngineTest::mirrorWithWrongBytesFailsTheFile() {
    Http2TestServer main(m_certificates);
    TestHttpServer mirror;
    QVERIFY(main.isRunning() && mirror.isRunning());
    const std::string bytes = randomBytes(16 * 1024);
    std::string wrong = bytes;
    // XOR with a nonzero constant always changes the middle byte, and the size stays equal, so
    // only the hash can catch it.
    wrong[wrong.size() / 2] = char(wrong[wrong.size() / 2] ^ 0x5a);
    mirror.route("GET", "/pack/file.bin", TestHttpServer::rangedFile(wrong));

    // The main source has no such file: a 404.
    const DownloadTask task =
        mirroredFile(main.url("/pack/file.bin"), mirror.url("/pack/file.bin"), bytes);

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, {task});
    QVERIFY2(outcome.finished, outcome.describe().constData());
    QVERIFY(!outcome.allSucceeded);
    QVERIFY2(mirror.requestCount() >= 1, "the mirror was never asked");
    // Exactly one failure, and it is reported as corruption rather than a network error.
    QCOMPARE(outcome.failures.size(), std::size_t(1));
    QCOMPARE(QString(errorCodeName(outcome.failures.at(0).code)),
             QString(errorCodeName(ErrorCode::Corrupted)));
    // The corrupted bytes must not remain at the destination.
    QVERIFY(readText(task.destPath) != wrong);
}

void Http2EngineTest::tokenStaysWithItsOrigin() {
    Http2TestServer main(m_certificates);
    TestHttpServer mirror;
    QVERIFY(main.isRunning() && mirror.isRunning());
    const std::string bytes = randomBytes(8 * 1024);
    mirror.route("GET", "/pack/file.bin", TestHttpServer::rangedFile(bytes));

    // The main source has no such file: a 404.
    const DownloadTask task =
        mirroredFile(main.url("/pack/file.bin"), mirror.url("/pack/file.bin"), bytes);

    const auto manager = newManager();
    // Token bound to the main server's origin only.
    manager->setAccessToken("secret-token", main.url("/"));
    const Outcome outcome = runBatch(*manager, {task});
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY(readText(task.destPath) == bytes);

    const auto mainRequests = main.requestsFor("/pack/file.bin");
    QVERIFY(!mainRequests.empty());
    // The first request to the main source carried the bearer token.
    QCOMPARE(mainRequests.front().authorization, std::string("Bearer secret-token"));
    const auto mirrorRequests = mirror.requests();
    QVERIFY(!mirrorRequests.empty());
    for (const auto& request : mirrorRequests)
        QCOMPARE(request.headerCount("Authorization"), std::size_t(0));
}

void Http2EngineTest::proxySetting_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host"); // how the URLs name the server
    // URLs use "localhost", so the name reaches the proxy unresolved.
    QTest::newRow("socks5h, the proxy resolves the name") << "socks5h"
                                                          << "localhost";
    QTest::newRow("socks5, an address") << "socks5"
                                        << "127.0.0.1";
    QTest::newRow("http CONNECT") << "http"
                                  << "127.0.0.1";
}

void Http2EngineTest::proxySetting() {
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    Http2TestServer server(m_certificates);
    Socks5TestProxy socks;
    ConnectTestProxy connect;
    QVERIFY(server.isRunning() && socks.isRunning() && connect.isRunning());
    const TunnelProxy& proxy = proxyFor(scheme, socks, connect);
    Batch batch(10, "proxied", folder());
    batch.serveFrom(server, host.toStdString());
    server.setFile("/api/servers/", R"([])");
    const ScopedSettings settings(
        {.proxy = scheme.toStdString() + "://127.0.0.1:" + std::to_string(proxy.port())});

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY2(batch.firstWrongFile().isEmpty(), batch.firstWrongFile().constData());
    // The API call must go through the proxy as well.
    const HttpResponse answer = HttpClient().get(server.url("/api/servers/", host.toStdString()));
    QCOMPARE(answer.status_code, 200);

    QVERIFY(proxy.tunnelCount() >= 1);
    // Every tunnel asked for exactly host:port, e.g. "localhost:<port>" in the socks5h row, which
    // shows the name was not resolved locally.
    const std::string target = host.toStdString() + ":" + std::to_string(server.port());
    for (const std::string& asked : proxy.targets())
        QCOMPARE(asked, target);
    // Nothing went around the proxy.
    QCOMPARE(server.connectionCount(), proxy.tunnelCount());
}

void Http2EngineTest::systemProxyFromEnvironment_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("noProxy");
    // https_proxy gets the CONNECT proxy, all_proxy gets the SOCKS one, and the last row also sets
    // no_proxy to the server's address.
    QTest::newRow("https_proxy") << QByteArray("https_proxy") << "http" << QByteArray();
    QTest::newRow("all_proxy socks5h") << QByteArray("all_proxy") << "socks5h" << QByteArray();
    QTest::newRow("no_proxy names the server")
        << QByteArray("https_proxy") << "http" << QByteArray("127.0.0.1");
}

void Http2EngineTest::systemProxyFromEnvironment() {
    QFETCH(QByteArray, variable);
    QFETCH(QString, scheme);
    QFETCH(QByteArray, noProxy);
    Http2TestServer server(m_certificates);
    Socks5TestProxy socks;
    ConnectTestProxy connect;
    QVERIFY(server.isRunning() && socks.isRunning() && connect.isRunning());
    const TunnelProxy& proxy = proxyFor(scheme, socks, connect);
    // Nested over the cleared variable; on destruction it returns to the cleared state.
    const ScopedEnv proxyVariable(variable, scheme.toUtf8() +
                                                "://127.0.0.1:" + QByteArray::number(proxy.port()));
    // An empty noProxy removes no_proxy, which initTestCase already cleared.
    const ScopedEnv noProxyVariable("no_proxy", noProxy);
    Batch batch(10, "system", folder());
    batch.serveFrom(server);
    server.setFile("/api/servers/", R"([])");
    // After init the settings are the defaults, and the default proxy is "system", so the
    // environment decides.
    QCOMPARE(connectionSettings().proxy, std::string("system"));

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QVERIFY2(batch.firstWrongFile().isEmpty(), batch.firstWrongFile().constData());
    QCOMPARE(HttpClient().get(server.url("/api/servers/")).status_code, 200);

    // no_proxy names the server, so neither the batch nor the API call may open a tunnel.
    if (!noProxy.isEmpty()) {
        QCOMPARE(proxy.tunnelCount(), 0);
        return;
    }
    QVERIFY(proxy.tunnelCount() >= 1);
    // With a proxy in use, every connection to the server came through a tunnel.
    QCOMPARE(server.connectionCount(), proxy.tunnelCount());
}

void Http2EngineTest::noProxyIgnoresEnvironment() {
    Http2TestServer server(m_certificates);
    ConnectTestProxy connect;
    Socks5TestProxy socks;
    QVERIFY(server.isRunning() && connect.isRunning() && socks.isRunning());
    // Both proxies refuse, so honouring either variable would make the batch fail.
    connect.setRefuse(true);
    socks.setRefuse(true);
    const ScopedEnv https("https_proxy", "http://127.0.0.1:" + QByteArray::number(connect.port()));
    const ScopedEnv all("all_proxy", "socks5h://127.0.0.1:" + QByteArray::number(socks.port()));
    Batch batch(10, "direct", folder());
    batch.serveFrom(server);
    server.setFile("/api/servers/", R"([])");
    // An empty proxy setting means connect directly, whatever the environment says.
    const ScopedSettings settings({.proxy = ""});

    const auto manager = newManager();
    const Outcome outcome = runBatch(*manager, batch.tasks);
    QVERIFY2(outcome.finished && outcome.allSucceeded, outcome.describe().constData());
    QCOMPARE(HttpClient().get(server.url("/api/servers/")).status_code, 200);
    // Neither proxy was even asked for a target.
    QVERIFY(connect.targets().empty());
    QVERIFY(socks.targets().empty());
}

void Http2EngineTest::failingProxyIsNamed_data() {
    QTest::addColumn<QString>("scheme");
    // With nothing listening, the port comes from freeLoopbackPort.
    QTest::addColumn<bool>("listening"); // false: nothing on the proxy's port
    QTest::newRow("socks5h refuses") << "socks5h" << true;
    QTest::newRow("CONNECT refused (403)") << "http" << true;
    QTest::newRow("socks5h proxy down") << "socks5h" << false;
    QTest::newRow("http proxy down") << "http" << false;
}

void Http2EngineTest::failingProxyIsNamed() {
    QFETCH(QString, scheme);
    QFETCH(bool, listening);
    Http2TestServer server(m_certificates);
    Socks5TestProxy socks;
    ConnectTestProxy connect;
    QVERIFY(server.isRunning() && socks.isRunning() && connect.isRunning());
    socks.setRefuse(true);
    connect.setRefuse(true);
    // Either a port with no listener or the refusing proxy that matches the scheme.
    const int port = !listening         ? orv::test::freeLoopbackPort()
                     : scheme == "http" ? connect.port()
                                        : socks.port();
    // Three files are enough: each must fail the same way.
    Batch batch(3, "refused", folder());
    batch.serveFrom(server);
    server.setFile("/api/servers/", R"([])");
    const ScopedSettings settings(
        {.proxy = scheme.toStdString() + "://127.0.0.1:" + std::to_string(port)});

    QElapsedTimer clock;
    clock.start();
    const auto manager = newManager();
    // The shorter bound turns a hang on a failing proxy into a test failure.
    const Outcome outcome = runBatch(*manager, batch.tasks, kProxyFailureWaitMs);
    QVERIFY2(outcome.finished, "the batch hung on a failing proxy");
    QVERIFY(!outcome.allSucceeded);
    // Every file failed, and each was reported as a proxy failure rather than a generic network
    // error.
    QCOMPARE(outcome.failures.size(), batch.files.size());
    for (const Error& failure : outcome.failures)
        QCOMPARE(QString(errorCodeName(failure.code)),
                 QString(errorCodeName(ErrorCode::ProxyFailed)));

    // Times the API request on its own, against the same bound.
    clock.restart();
    const HttpResponse answer = HttpClient().get(server.url("/api/servers/"));
    QVERIFY(clock.elapsed() < kProxyFailureWaitMs);
    // The API request also failed, with the same proxy error code.
    QVERIFY(!answer.succeeded());
    QCOMPARE(QString(errorCodeName(answer.transportCode)),
             QString(errorCodeName(ErrorCode::ProxyFailed)));
    // The server saw no connection at all, so nothing fell back to a direct connection.
    QCOMPARE(server.connectionCount(), 0);
}

ORV_TEST_MAIN(Http2EngineTest)
#include "tst_http2engine.moc"
