/*
 * Exercises JavaManager's download path end to end against a local TestHttpServer. Each test
 * builds a runtime archive in memory, and publish() serves it and makes it the only configured
 * distribution for Java 21. The test then calls ensureJava or downloadJava and judges it by the
 * returned path or error code, the statusMessage and downloadProgress signals, captured log lines,
 * the server's request record and what remains in the java and cache folders. init gives every
 * test a fresh temporary folder and server, empty java and cache folders, no JAVA_HOME and an
 * isolated search path, so a download is the only way to obtain a runtime. cleanup restores PATH
 * and the default distribution list.
 */
#include "core/Config.h"
#include "core/JavaManager.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/ExecutableScript.h"
#include "support/LogCapture.h"
#include "support/TestArchive.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>

using orv::core::Config;
using orv::core::JavaManager;
using orv::models::ErrorCode;
using orv::models::errorCodeName;
using orv::models::JavaDistribution;
using orv::platform::Paths;
using orv::platform::Platform;
using orv::test::ArchiveFormat;
using orv::test::ArchiveItem;
using orv::test::isolateSearchPath;
using orv::test::LogCapture;
using orv::test::TestHttpServer;
namespace fs = std::filesystem;
using orv::test::readText;

// Registers ArchiveFormat with Qt's metatype system, which QTest::addColumn and QFETCH need before
// they can carry it as a data column.
Q_DECLARE_METATYPE(ArchiveFormat)

namespace {

// Produces lower-case hex, as QByteArray::toHex does; digestMismatchLeavesNothing shows that the
// upper-case form of the same digest is rejected.
std::string sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Installed as the runtime's java: it answers --version with a Java 21 line, which is what lets
// probeJavaVersion report 21 on the unpacked binary.
const std::string kJavaScript = "#!/bin/sh\n[ \"$1\" = --version ] && echo 'openjdk 21.0.4'\n";

// A top folder entry, the executable with mode 0755, and a filler of 200 * 1024 = 204800 'm' bytes
// under lib. With the default top of jdk the executable lands at the binary_path that publish()
// sets; any other top leaves it elsewhere, which the JavaNotFound cases use.
std::vector<ArchiveItem> runtimeItems(const std::string& top = "jdk") {
    return {ArchiveItem::directory(top + "/"),
            ArchiveItem::file(top + "/bin/java", kJavaScript, 0755),
            ArchiveItem::file(top + "/lib/modules", std::string(200 * 1024, 'm'))};
}

// The path ensureJava gave, or its error spelt so that it never equals a path.
fs::path pathOf(const orv::models::Result<fs::path>& result) {
    return result ? *result : fs::path("<error: " + result.error().describe() + ">");
}

// The code of ensureJava's error by name, or "ok: <path>".
QString codeOf(const orv::models::Result<fs::path>& result) {
    if (result)
        return QString::fromStdString("ok: " + result->string());
    return QString::fromLatin1(errorCodeName(result.error().code));
}

// Error codes travel as their names, so data rows and results compare as QStrings and a failed
// QCOMPARE prints readable names.
QString named(ErrorCode code) {
    return QString::fromLatin1(errorCodeName(code));
}

// Collects the first argument of each recorded signal, in emission order; it is used on the
// statusMessage spy, whose signals carry one string.
QStringList texts(const QSignalSpy& spy) {
    QStringList list;
    for (const auto& call : spy)
        list << call.at(0).toString();
    return list;
}

} // namespace

// The members below are per-test fixtures: init recreates them and cleanup tears them down, so no
// route, request count or file carries over between tests.
class JavaDownloadTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    // PATH as it stood before any test ran, captured once; init narrows PATH for every test and
    // cleanup puts this value back.
    QByteArray m_originalPath;

    fs::path dir() const { return m_dir->path().toStdString(); }
    // The runtime folder is named after the distribution id; "test-21" here must equal the id that
    // publish() sets.
    static fs::path runtimeDir() { return Paths::javaDir() / "test-21"; }
    // A hidden sibling of the runtime folder. A successful install leaves none, and
    // cutOffArchiveLeavesNoRuntime shows that a leftover one is gone after a failed unpack.
    static fs::path partialDir() { return Paths::javaDir() / ".test-21.partial"; }
    // The cached download is named after the id plus the archive type, e.g. test-21.tar.gz or
    // test-21.zip. While the download runs, the bytes go to the same name with .part appended;
    // tests check for that name, and the full-disk case creates it beforehand.
    static fs::path cachedArchive(const std::string& type = "tar.gz") {
        return Paths::cacheDir() / ("test-21." + type);
    }
    // runtimeDir joined with the binary_path that publish() configures, jdk/bin/java.
    static fs::path expectedExe() { return runtimeDir() / "jdk" / "bin" / "java"; }

    // Builds the archive on disk with the test helper and reads it back as raw bytes; every call
    // overwrites the same file. qFatal stops the whole run, since no test can go on without its
    // archive.
    std::string archiveBytes(ArchiveFormat format, const std::vector<ArchiveItem>& items) const {
        const fs::path file = dir() / "built.archive";
        if (!orv::test::writeArchive(file, format, items))
            qFatal("cannot build the test archive");
        return readText(file);
    }

    // Serves `bytes` and configures the only distribution for Java 21 to point at them.
    void publish(const std::string& bytes, const std::string& sha256,
                 const std::string& type = "tar.gz") {
        // Tests that need another answer call route for the same path after publish and rely on
        // the later route taking this one's place.
        m_server->route("GET", "/jdk", TestHttpServer::respond(200, bytes, "application/gzip"));
        JavaDistribution d;
        d.id = "test-21";
        d.os = Platform::osName();
        d.arch = Platform::archName();
        d.java_version = 21;
        d.url = m_server->url("/jdk");
        d.sha256 = sha256;
        d.archive_type = type;
        d.binary_path = "jdk/bin/java";
        // Replaces the whole list, so this entry is the only one a lookup can match; cleanup
        // restores the defaults.
        Config::instance().java_distributions = {d};
    }

    // No system Java can be found: no JAVA_HOME, no installation folders, nothing on the path.
    // Retries pause for milliseconds instead of seconds.
    static std::unique_ptr<JavaManager> manager() {
        auto manager = std::make_unique<JavaManager>();
        manager->setInstallationRoots({});
        orv::network::DownloadPolicy policy;
        policy.firstRetryPause = std::chrono::milliseconds(5);
        policy.retryAfterSecond = std::chrono::milliseconds(1);
        manager->setDownloadPolicy(policy);
        return manager;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installsAndRunsTheRuntime_data();
    void installsAndRunsTheRuntime();
    void emptyDigestSkipsTheCheck();
    void digestMismatchLeavesNothing();
    void errorPageIsNeverKept();
    void cutOffDownloadResumes();
    void busyServerIsRetried();
    void errorCodes_data();
    void errorCodes();
    void cacheFolderThatCannotBeCreated();
    void topFolderOtherThanBinaryPath();
    void escapingArchiveInstallsNothing_data();
    void escapingArchiveInstallsNothing();
    void cutOffArchiveLeavesNoRuntime();
    void noDistributionConfigured();
};

// Paths::init must run before any Paths helper is used, and both the member helpers and init use
// them.
void JavaDownloadTest::initTestCase() {
    Paths::init();
    m_originalPath = qgetenv("PATH");
}

void JavaDownloadTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isRunning());
    qunsetenv("JAVA_HOME");
    // PATH is narrowed to a folder inside the temporary folder, so no java on the machine can be
    // found through it.
    QVERIFY(isolateSearchPath(dir() / "bin"));
    // The java and cache folders are shared between tests, so they are wiped and recreated empty;
    // fs::is_empty(Paths::javaDir()) can then prove that a test installed nothing.
    fs::remove_all(Paths::javaDir());
    fs::remove_all(Paths::cacheDir());
    fs::create_directories(Paths::javaDir());
    fs::create_directories(Paths::cacheDir());
}

void JavaDownloadTest::cleanup() {
    qputenv("PATH", m_originalPath);
    // publish and several tests replace or clear the singleton's list; without this reset the
    // change would leak into later tests.
    Config::instance().java_distributions = Config::defaultJavaDistributions();
    m_server.reset();
    m_dir.reset();
}

// Pairs each format with the archive_type string configured for it, which also names the cached
// file.
void JavaDownloadTest::installsAndRunsTheRuntime_data() {
    QTest::addColumn<ArchiveFormat>("format");
    QTest::addColumn<QString>("type");
    QTest::newRow("zip") << ArchiveFormat::Zip << "zip";
    QTest::newRow("tar.gz") << ArchiveFormat::TarGz << "tar.gz";
}

void JavaDownloadTest::installsAndRunsTheRuntime() {
    QFETCH(ArchiveFormat, format);
    QFETCH(QString, type);
    const std::string bytes = archiveBytes(format, runtimeItems());
    // A correct digest makes ensureJava verify the archive, which adds the Verifying status that
    // emptyDigestSkipsTheCheck lacks.
    publish(bytes, sha256Hex(bytes), type.toStdString());

    auto java = manager();
    QSignalSpy status(java.get(), &JavaManager::statusMessage);
    QSignalSpy progress(java.get(), &JavaManager::downloadProgress);
    LogCapture log;
    QCOMPARE(pathOf(java->ensureJava(21)), expectedExe());

    QCOMPARE(java->probeJavaVersion(expectedExe()), 21); // still executable
    QCOMPARE(texts(status), (QStringList{"Downloading Java 21...", "Verifying Java archive...",
                                         "Extracting Java..."}));
    QVERIFY(!progress.isEmpty());
    // The last progress signal carries the archive's length in both of its first two arguments:
    // for a 30000-byte archive, (30000, 30000).
    const auto total = static_cast<qint64>(bytes.size());
    QCOMPARE(progress.back().at(0).toLongLong(), total);
    QCOMPARE(progress.back().at(1).toLongLong(), total);
    const fs::path archive = cachedArchive(type.toStdString());
    // Each expected info line must appear somewhere among the info messages; order is not checked
    // and other lines may come between them.
    const std::vector<std::string> info = log.messages(spdlog::level::info);
    for (const std::string& line : std::vector<std::string>{
             "No local or system Java 21 found, attempting download...",
             "Downloading Java: " + m_server->url("/jdk") + " -> " + archive.string(),
             "Java test-21 installed to " + runtimeDir().string(),
             "Java 21 ready at " + expectedExe().string()})
        QVERIFY2(std::find(info.begin(), info.end(), line) != info.end(), line.c_str());
    // A successful install removes the cached archive, its .part file and the partial folder.
    QVERIFY(!fs::exists(archive));
    QVERIFY(!fs::exists(archive.string() + ".part"));
    QVERIFY(!fs::exists(partialDir()));

    // The next call finds the unpacked runtime without asking the server again.
    log.clear();
    const auto requests = m_server->requestCount();
    QCOMPARE(pathOf(java->ensureJava(21)), expectedExe());
    QCOMPARE(m_server->requestCount(), requests);
    // The local lookup logs the exact executable path it accepted.
    QVERIFY(log.contains(spdlog::level::info, "Found local Java 21: " + expectedExe().string()));
}

// An empty sha256 skips verification: the install still succeeds, with no Verifying status between
// the other two.
void JavaDownloadTest::emptyDigestSkipsTheCheck() {
    publish(archiveBytes(ArchiveFormat::TarGz, runtimeItems()), "");
    auto java = manager();
    QSignalSpy status(java.get(), &JavaManager::statusMessage);
    QCOMPARE(pathOf(java->ensureJava(21)), expectedExe());
    QCOMPARE(texts(status), (QStringList{"Downloading Java 21...", "Extracting Java..."}));
}

// A mismatch is downloaded once more from the first byte, then given up.
void JavaDownloadTest::digestMismatchLeavesNothing() {
    const std::string bytes = archiveBytes(ArchiveFormat::TarGz, runtimeItems());
    const std::string wrong(64, '0');
    publish(bytes, wrong);
    LogCapture log;
    const auto result = manager()->ensureJava(21);
    QCOMPARE(codeOf(result), named(ErrorCode::Corrupted));
    const std::string mismatch = "SHA-256 mismatch for " + cachedArchive().string() +
                                 ": expected=" + wrong + ", actual=" + sha256Hex(bytes);
    // One mismatch line is logged per download, then a single summary line: the archive is fetched
    // twice and both copies are rejected.
    QCOMPARE(
        log.messages(spdlog::level::err),
        (std::vector<std::string>{mismatch, mismatch, "Java archive SHA-256 verification failed"}));
    QCOMPARE(m_server->requestCount(), std::size_t(2));
    QVERIFY(m_server->requests().back().header("Range").empty());
    QVERIFY(!fs::exists(cachedArchive()));
    QVERIFY(!fs::exists(cachedArchive().string() + ".part"));
    // Neither a runtime folder nor a partial folder exists after the rejection.
    QVERIFY(fs::is_empty(Paths::javaDir()));

    // Upper-case digits are another digest.
    publish(bytes, QByteArray::fromStdString(sha256Hex(bytes)).toUpper().toStdString());
    QCOMPARE(codeOf(manager()->ensureJava(21)), named(ErrorCode::Corrupted));
    QVERIFY(fs::is_empty(Paths::javaDir()));
}

// The body of an error answer is no part of the archive: nothing of it is written.
void JavaDownloadTest::errorPageIsNeverKept() {
    // publish sets up the distribution; the route right after it replaces the answer with a 404
    // and an HTML body.
    publish("", "");
    m_server->route("GET", "/jdk", TestHttpServer::respond(404, "<h1>Not Found</h1>", "text/html"));
    auto java = manager();
    QSignalSpy status(java.get(), &JavaManager::statusMessage);
    LogCapture log;
    const auto result = java->ensureJava(21);
    QCOMPARE(codeOf(result), named(ErrorCode::NotFound));
    // The HTTP status travels with the error next to its code.
    QCOMPARE(result.error().httpStatus, 404);
    // The only error line is the bare prefix with nothing after the colon, and no .part file holds
    // the HTML body.
    QCOMPARE(log.messages(spdlog::level::err),
             std::vector<std::string>{"Failed to download Java: "});
    QVERIFY(!fs::exists(cachedArchive()));
    QVERIFY(!fs::exists(cachedArchive().string() + ".part"));
    QVERIFY(fs::is_empty(Paths::javaDir()));
    // Only the download status is emitted; neither verification nor extraction starts.
    QCOMPARE(texts(status), QStringList{"Downloading Java 21..."});
}

// The connection drops halfway through the archive: the next request asks for the rest only,
// and the joined file passes its digest and unpacks.
void JavaDownloadTest::cutOffDownloadResumes() {
    const std::string bytes = archiveBytes(ArchiveFormat::TarGz, runtimeItems());
    publish(bytes, sha256Hex(bytes));
    // Worked example: for a 9000-byte archive, cut is 4500. The first answer stops after 4500
    // bytes, and the second request must carry Range bytes=4500-.
    const std::size_t cut = bytes.size() / 2;
    // The sequence answers the first request with the truncated body and the next one with a copy
    // of the file that honours Range.
    m_server->route("GET", "/jdk",
                    TestHttpServer::sequence({TestHttpServer::dropAfter(bytes, cut),
                                              TestHttpServer::rangedFile(bytes)}));
    auto java = manager();
    QSignalSpy progress(java.get(), &JavaManager::downloadProgress);
    LogCapture log;
    QCOMPARE(pathOf(java->ensureJava(21)), expectedExe());

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QVERIFY(requests[0].header("Range").empty());
    QCOMPARE(requests[1].header("Range"), "bytes=" + std::to_string(cut) + "-");
    QVERIFY(log.contains(spdlog::level::info, "Resuming " + m_server->url("/jdk") + " from byte " +
                                                  std::to_string(cut)));
    // Only the start of the warning is matched, so the failure reason is left unchecked.
    QVERIFY(log.containsFragment(spdlog::level::warn,
                                 "Download of " + m_server->url("/jdk") + " failed ("));
    // The final progress value counts the resumed bytes together with the first part and so
    // reaches the full length.
    QCOMPARE(progress.back().at(0).toLongLong(), static_cast<qint64>(bytes.size()));
    QCOMPARE(java->probeJavaVersion(expectedExe()), 21);
    QVERIFY(!fs::exists(cachedArchive()));
}

void JavaDownloadTest::busyServerIsRetried() {
    const std::string bytes = archiveBytes(ArchiveFormat::TarGz, runtimeItems());
    publish(bytes, sha256Hex(bytes));
    // A 503 is followed by the full archive. With the millisecond pauses from manager() the retry
    // costs almost nothing, and exactly two requests mean that one retry was enough.
    m_server->route("GET", "/jdk",
                    TestHttpServer::sequence({TestHttpServer::respond(503, "busy", "text/plain"),
                                              TestHttpServer::respond(200, bytes)}));
    QCOMPARE(pathOf(manager()->ensureJava(21)), expectedExe());
    QCOMPARE(m_server->requestCount(), std::size_t(2));
}

// Each situation key is matched by a branch in errorCodes, and every row ends in an error with the
// listed code.
void JavaDownloadTest::errorCodes_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("code");
    QTest::newRow("no distribution") << "none" << named(ErrorCode::JavaNotFound);
    QTest::newRow("404") << "404" << named(ErrorCode::NotFound);
    QTest::newRow("500 every time") << "500" << named(ErrorCode::ServerError);
    QTest::newRow("nothing listens") << "refused" << named(ErrorCode::NoConnection);
    QTest::newRow("digest mismatch") << "digest" << named(ErrorCode::Corrupted);
    QTest::newRow("unreadable archive") << "garbage" << named(ErrorCode::Corrupted);
    QTest::newRow("no binary in it") << "elsewhere" << named(ErrorCode::JavaNotFound);
    QTest::newRow("disk full") << "full" << named(ErrorCode::DiskFull);
    QTest::newRow("read-only runtime folder") << "read-only" << named(ErrorCode::NoPermission);
    QTest::newRow("stopped") << "stopped" << named(ErrorCode::Cancelled);
}

void JavaDownloadTest::errorCodes() {
    QFETCH(QString, situation);
    QFETCH(QString, code);
    const std::string bytes = archiveBytes(ArchiveFormat::TarGz, runtimeItems());
    // No digest is set by default, so only the digest row exercises verification.
    publish(bytes, "");
    auto java = manager();
    // Every row runs with a stop token; only the stopped row requests a stop, and it does so
    // before ensureJava is called.
    std::stop_source stop;
    java->setStopToken(stop.get_token());
    if (situation == "none") {
        Config::instance().java_distributions.clear();
    } else if (situation == "404" || situation == "500") {
        // toInt turns the key into 404 or 500, and every request gets that status, so no retry can
        // succeed.
        m_server->route("GET", "/jdk", TestHttpServer::respond(situation.toInt(), "no"));
    } else if (situation == "refused") {
        const int port = TestHttpServer().port(); // closed again at once
        // Only the URL changes; nothing listens on that port any more, so the connection is
        // refused.
        Config::instance().java_distributions.front().url =
            "http://127.0.0.1:" + std::to_string(port) + "/jdk";
    } else if (situation == "digest") {
        // Republishes with a well-formed digest that does not match these bytes.
        publish(bytes, std::string(64, 'a'));
    } else if (situation == "garbage") {
        // Bytes that cannot be read as an archive count as Corrupted, just like a digest mismatch.
        publish("not an archive at all", "");
    } else if (situation == "elsewhere") {
        // With the top folder named other, the executable is not at jdk/bin/java, so the install
        // ends in JavaNotFound.
        publish(archiveBytes(ArchiveFormat::TarGz, runtimeItems("other")), "");
    } else if (situation == "full") {
        // The part the download writes is the device that is always full.
        fs::create_symlink("/dev/full", cachedArchive().string() + ".part");
    } else if (situation == "read-only") {
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder regardless of its permissions");
        // Read and execute only, so nothing can be created inside the java folder.
        fs::permissions(Paths::javaDir(), fs::perms::owner_read | fs::perms::owner_exec);
    } else if (situation == "stopped") {
        stop.request_stop();
    }
    LogCapture log;
    const auto result = java->ensureJava(21);
    // Permissions are restored before any check, because a failing QCOMPARE returns at once and
    // would leave the folder read-only for cleanup and later tests.
    fs::permissions(Paths::javaDir(), fs::perms::owner_all);
    QCOMPARE(codeOf(result), code);
    // Every error must carry a detail; the captured log is printed if it does not.
    QVERIFY2(!result.error().detail.empty(), log.dump().c_str());
    if (situation == "full")
        QVERIFY2(result.error().detail.find("No space left on device") != std::string::npos,
                 result.error().detail.c_str());
    // Whatever failed, no runtime is left that the local lookup would accept.
    QVERIFY(!java->findLocalJava(21).has_value());
}

void JavaDownloadTest::cacheFolderThatCannotBeCreated() {
    publish(archiveBytes(ArchiveFormat::TarGz, runtimeItems()), "");
    // A regular file where the cache folder belongs makes creating that folder fail.
    fs::remove_all(Paths::cacheDir());
    std::ofstream(Paths::cacheDir()) << "a file where the folder belongs";
    LogCapture log;
    // downloadJava is called directly with the configured distribution and must report failure.
    QVERIFY(!manager()->downloadJava(Config::instance().java_distributions.front()));
    // Unlike the 404 case, the error line carries a detail after the prefix: the fragment matches
    // while the bare line does not.
    QVERIFY2(log.containsFragment(spdlog::level::err, "Failed to download Java: "),
             log.dump().c_str());
    QVERIFY(!log.contains(spdlog::level::err, "Failed to download Java: "));
    QVERIFY(fs::is_empty(Paths::javaDir()));
    fs::remove(Paths::cacheDir());
}

void JavaDownloadTest::topFolderOtherThanBinaryPath() {
    publish(archiveBytes(ArchiveFormat::TarGz, runtimeItems("jdk-21.0.4+7")), "");
    auto java = manager();
    LogCapture log;
    // downloadJava only unpacks, so it succeeds wherever the executable lands.
    QVERIFY(java->downloadJava(Config::instance().java_distributions.front()));
    QVERIFY(fs::exists(runtimeDir() / "jdk-21.0.4+7" / "bin" / "java"));

    log.clear();
    // ensureJava, which looks at the configured binary_path, rejects the runtime with a single
    // error naming that path.
    QCOMPARE(codeOf(java->ensureJava(21)), named(ErrorCode::JavaNotFound));
    QCOMPARE(log.messages(spdlog::level::err),
             std::vector<std::string>{"Java binary not found at expected path after extraction: " +
                                      expectedExe().string()});
    QVERIFY(fs::exists(runtimeDir() / "jdk-21.0.4+7" / "bin" / "java")); // the folder stays
}

// Three ways out of the unpack folder: a relative path that climbs with dot-dot, an absolute path
// whose ABS prefix the test swaps for the data folder, and a link inside the runtime followed by a
// file written through it.
void JavaDownloadTest::escapingArchiveInstallsNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link");
    QTest::newRow("dot-dot") << "../../escaped.txt"
                             << "";
    QTest::newRow("absolute") << "ABS/escaped.txt"
                              << "";
    QTest::newRow("symlink") << "jdk/lib/out"
                             << "../../../..";
}

// Entries aimed at the data folder, the parent of the runtime folders.
void JavaDownloadTest::escapingArchiveInstallsNothing() {
    QFETCH(QString, name);
    QFETCH(QString, link);
    // QString::replace edits name in place and turns the ABS prefix into the data folder's
    // absolute path; the other rows contain no ABS.
    const std::string entry =
        name.replace("ABS", QString::fromStdString(Paths::dataDir().string())).toStdString();
    std::vector<ArchiveItem> items = runtimeItems();
    if (link.isEmpty()) {
        items.push_back(ArchiveItem::file(entry, "evil"));
    } else {
        items.push_back(ArchiveItem::symlink(entry, link.toStdString()));
        items.push_back(ArchiveItem::file(entry + "/escaped.txt", "evil"));
    }
    publish(archiveBytes(ArchiveFormat::TarGz, items), "");

    LogCapture log;
    // Any escaping entry fails the whole unpack as Corrupted.
    QCOMPARE(codeOf(manager()->ensureJava(21)), named(ErrorCode::Corrupted));
    QVERIFY(log.contains(spdlog::level::err, "Failed to extract Java archive"));
    QVERIFY(!fs::exists(Paths::dataDir() / "escaped.txt"));
    QVERIFY(!fs::exists(Paths::javaDir() / "escaped.txt"));
    // Nothing of the runtime survives either: the java folder is empty, and that includes the
    // partial folder.
    QVERIFY(fs::is_empty(Paths::javaDir()));
    QVERIFY(fs::exists(cachedArchive())); // kept after a failed unpack
}

// The executable comes first, so an unpack straight into the runtime folder would leave a
// folder that the local lookup accepts, though the rest of the runtime is missing.
void JavaDownloadTest::cutOffArchiveLeavesNoRuntime() {
    // The executable is the first entry. The modules file follows it, holding 2 * 1024 * 1024 =
    // 2097152 zero bytes and then "end".
    std::string bytes = archiveBytes(
        ArchiveFormat::TarGz,
        {ArchiveItem::file("jdk/bin/java", kJavaScript, 0755),
         ArchiveItem::file("jdk/lib/modules", std::string(2 * 1024 * 1024, '\0') + "end")});
    // Halving the compressed bytes ends the stream inside the archive, so extraction stops with a
    // read error.
    bytes.resize(bytes.size() / 2);
    publish(bytes, "");
    // Leaves a partial folder with content in it; the empty java folder afterwards shows that it
    // was cleared as well.
    fs::create_directories(partialDir() / "leftover");

    auto java = manager();
    LogCapture log;
    QCOMPARE(codeOf(java->ensureJava(21)), named(ErrorCode::Corrupted));
    // The unpacker's read error is logged first, then the summary line.
    QVERIFY(log.containsFragment(spdlog::level::err, "extract read error: "));
    QVERIFY(log.contains(spdlog::level::err, "Failed to extract Java archive"));
    QVERIFY(fs::is_empty(Paths::javaDir()));
    QVERIFY(!java->findLocalJava(21).has_value());
}

void JavaDownloadTest::noDistributionConfigured() {
    Config::instance().java_distributions.clear();
    auto java = manager();
    QSignalSpy status(java.get(), &JavaManager::statusMessage);
    LogCapture log;
    QCOMPARE(codeOf(java->ensureJava(21)), named(ErrorCode::JavaNotFound));
    const std::string none = std::string("No Java 21 distribution configured for ") +
                             Platform::osName() + "/" + Platform::archName();
    // The no-distribution line is logged twice, at debug level, during one ensureJava call.
    QCOMPARE(log.messages(spdlog::level::debug), (std::vector<std::string>{none, none}));
    QCOMPARE(log.messages(spdlog::level::err),
             std::vector<std::string>{std::string("Cannot download Java 21: no distribution "
                                                  "configured for ") +
                                      Platform::osName() + "/" + Platform::archName()});
    // No status and no request: the call ends before any download starts.
    QVERIFY(status.isEmpty());
    QCOMPARE(m_server->requestCount(), std::size_t(0));
}

ORV_TEST_MAIN(JavaDownloadTest)
#include "tst_javadownload.moc"
