/*
 * Tests ManifestManager against a local HTTP test server and real files in a temporary folder. The
 * areas covered are fetching a remote manifest and mapping its JSON into PackManifest, saving and
 * loading the local copy, diffing manifest entries against files on disk, finding orphan files,
 * and checking and tidying manifest paths. Most tests build a fresh ManifestManager and a
 * LogCapture, then assert exact log lines at given levels as well as return values. initTestCase
 * must run Paths::init() before any Paths call. cleanup() wipes the install folder and the
 * instances folder so that files written by one test or data row never reach the next.
 */
#include "core/Config.h"
#include "core/ManifestManager.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

using nlohmann::json;
using orv::core::ManifestManager;
using orv::models::ErrorCode;
using orv::models::FileStatus;
using orv::models::ManifestFile;
using orv::models::PackManifest;
using orv::platform::Paths;
using orv::test::LogCapture;
using orv::test::TestHttpServer;
namespace fs = std::filesystem;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::writeText;

namespace {

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    // The server lives only inside this function, so the returned port was bound while `probe`
    // existed and has no listener once it is destroyed.
    TestHttpServer probe;
    return probe.port();
}

// An indented dump makes a failed QCOMPARE show both documents line by line. nlohmann::json
// objects keep their keys sorted, so equal documents always give equal text.
QString pretty(const json& value) {
    return QString::fromStdString(value.dump(2));
}

// The document of a default manifest, merge-patched with `changes`.
json expectedDocument(const char* changes) {
    // merge_patch follows JSON Merge Patch: objects merge key by key, but an array in `changes`
    // replaces the default array whole. That is why mapping rows spell out every expected key of
    // each file entry.
    json document = PackManifest{};
    document.merge_patch(json::parse(changes));
    return document;
}

PackManifest sampleManifest() {
    // Holds one file with a 64-character digest and size 3, and one with a non-ASCII path, empty
    // digest and size 0. savedTextIsExact checks how both are written out.
    PackManifest manifest;
    manifest.pack_id = "p1";
    manifest.version = "1.0";
    manifest.base_url = "https://cdn.example/packs/p1/";
    // Aggregate order is {path, sha256, size}.
    manifest.files = {{"mods/a.jar", std::string(64, 'a'), 3}, {"Пакет/ß.txt", "", 0}};
    manifest.launch.main_class = "net.minecraft.client.main.Main";
    manifest.launch.game_args = {"--demo"};
    manifest.java_version = 17;
    return manifest;
}

std::vector<std::string> relativeTo(const fs::path& root, const std::vector<fs::path>& paths) {
    // lexically_relative works on path text only and never touches the disk; generic_string gives
    // '/' separators.
    std::vector<std::string> result;
    for (const fs::path& path : paths)
        result.push_back(path.lexically_relative(root).generic_string());
    // Sorted, so comparisons do not depend on the order in which findOrphans returns paths.
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

class ManifestManagerTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests; QTemporaryDir removes it and its contents when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    // Not created here; each test that needs it creates it itself or writes files into it.
    fs::path install() const { return root() / "install"; }

private slots:
    void initTestCase();
    void cleanup();
    void mapping_data();
    void mapping();
    void fetchFailures_data();
    void fetchFailures();
    void fetchSendsTokenOnEveryCall_data();
    void fetchSendsTokenOnEveryCall();
    void savedTextIsExact();
    void sameManifestIsNotWrittenAgain();
    void roundTripDropsUnknownKeys();
    void saveFailures_data();
    void saveFailures();
    void loadFailures_data();
    void loadFailures();
    void loadNeverInstalledIsSilent();
    void diff_data();
    void diff();
    void diffLogsHashWarningBeforeDebugLine();
    void orphans_data();
    void orphans();
    void orphanScanStaysInsideInstance();
    void unsafePaths_data();
    void unsafePaths();
    void tidyPath_data();
    void tidyPath();
};

void ManifestManagerTest::initTestCase() {
    Paths::init();
}

void ManifestManagerTest::cleanup() {
    // Qt runs cleanup after every test function and after each data row. This keeps, for example,
    // a manifest saved by one row from making the next row's save a no-op.
    fs::remove_all(install());
    fs::remove_all(Paths::instancesDir());
}

// Each row serves `body` as the remote manifest; a parsed one must write back as the default
// document merge-patched with `changes`.
void ManifestManagerTest::mapping_data() {
    // `ok` says whether fetchManifest must succeed; `changes` is only read when it does.
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("changes");

    // Every key is optional: an empty object maps to the default manifest.
    QTest::newRow("empty object") << "{}" << true << "{}";
    // A file entry needs only a path; sha256 defaults to "" and size to 0.
    QTest::newRow("file without sha256 and size")
        << R"({"files":[{"path":"mods/a.jar"}]})" << true
        << R"({"files":[{"path":"mods/a.jar","sha256":"","size":0}]})";
    // Every known key is given, so the manifest must write back exactly as sent.
    QTest::newRow("everything")
        << R"({"pack_id":"p","version":"2","base_url":"https://x/","signature":"sig",
               "java_version":17,"files":[{"path":"a","sha256":"00","size":5}],
               "launch":{"main_class":"M","jvm_args":["-Xss1M"],"game_args":["--g"],
                         "classpath":["a.jar"],"natives_dir":"n","asset_index":"19"}})"
        << true << R"({"pack_id":"p","version":"2","base_url":"https://x/","signature":"sig",
               "java_version":17,"files":[{"path":"a","sha256":"00","size":5}],
               "launch":{"main_class":"M","jvm_args":["-Xss1M"],"game_args":["--g"],
                         "classpath":["a.jar"],"natives_dir":"n","asset_index":"19"}})";
    // Unknown keys are dropped at every level: top, file entry and launch.
    QTest::newRow("unknown keys ignored")
        << R"({"extra":1,"files":[{"path":"a","mode":"x"}],"launch":{"other":[]}})" << true
        << R"({"files":[{"path":"a","sha256":"","size":0}]})";
    // Fractional sizes are truncated toward zero, so -3.7 becomes -3 rather than -4. Negative
    // sizes are accepted.
    QTest::newRow("size fraction truncated")
        << R"({"files":[{"path":"a","size":1024.9},{"path":"b","size":-3.7}]})" << true
        << R"({"files":[{"path":"a","sha256":"","size":1024},{"path":"b","sha256":"","size":-3}]})";
    // A boolean size reads as 1, yet a string size (below) fails the whole manifest.
    QTest::newRow("size boolean") << R"({"files":[{"path":"a","size":true}]})" << true
                                  << R"({"files":[{"path":"a","sha256":"","size":1}]})";
    // Sizes are 64-bit. A floating 6e9 becomes the integer 6000000000.
    QTest::newRow("size beyond int32")
        << R"({"files":[{"path":"a","size":5000000000},{"path":"b","size":6e9}]})" << true
        << R"({"files":[{"path":"a","sha256":"","size":5000000000},
                        {"path":"b","sha256":"","size":6000000000}]})";
    // 1e19 exceeds the int64 maximum of about 9.22e18, so parsing fails.
    QTest::newRow("size beyond int64")
        << R"({"files":[{"path":"a","size":1e19}]})" << false << "{}";
    QTest::newRow("size as string") << R"({"files":[{"path":"a","size":"1024"}]})" << false << "{}";
    // java_version follows the same number rules as size: 17.9 gives 17 and false gives 0.
    QTest::newRow("java_version fraction")
        << R"({"java_version":17.9})" << true << R"({"java_version":17})";
    QTest::newRow("java_version boolean")
        << R"({"java_version":false})" << true << R"({"java_version":0})";
    QTest::newRow("java_version null") << R"({"java_version":null})" << false << "{}";
    // Each of the rows from here to "comments" breaks the expected shape or strict JSON and must
    // fail with a parse error.
    QTest::newRow("top level array") << "[]" << false << "{}";
    QTest::newRow("files element a string") << R"({"files":["mods/a.jar"]})" << false << "{}";
    QTest::newRow("files an object") << R"({"files":{}})" << false << "{}";
    QTest::newRow("path null") << R"({"files":[{"path":null}]})" << false << "{}";
    QTest::newRow("launch an array") << R"({"launch":[]})" << false << "{}";
    QTest::newRow("launch null") << R"({"launch":null})" << false << "{}";
    QTest::newRow("launch list element a number")
        << R"({"launch":{"jvm_args":["-Xmx1G",2]}})" << false << "{}";
    QTest::newRow("signature a number") << R"({"signature":1})" << false << "{}";
    QTest::newRow("comments are not JSON") << "{/* c */}" << false << "{}";
    // Rule keys write back only when they differ from their defaults. File c states them all at
    // default values and comes back with path, sha256 and size only.
    QTest::newRow("file rules")
        << R"({"files":[{"path":"a","preserve":true},{"path":"b","optional":true,"group":"g"},
                        {"path":"c","preserve":false,"optional":false,"group":""}],
               "optional_groups":["g"]})"
        << true << R"({"files":[{"path":"a","sha256":"","size":0,"preserve":true},
                        {"path":"b","sha256":"","size":0,"optional":true,"group":"g"},
                        {"path":"c","sha256":"","size":0}],
               "optional_groups":["g"]})";
    // Unlike a wrongly typed size, wrongly typed rule keys are read as absent instead of failing
    // the manifest.
    QTest::newRow("file rules of another type read as absent")
        << R"({"files":[{"path":"a","preserve":"yes","optional":1,"group":7}],
               "optional_groups":"g"})"
        << true << R"({"files":[{"path":"a","sha256":"","size":0}]})";
    // Non-string members are dropped from optional_groups, so ["a",2,null,"b"] becomes ["a","b"].
    QTest::newRow("optional_groups keeps its strings")
        << R"({"optional_groups":["a",2,null,"b"]})" << true << R"({"optional_groups":["a","b"]})";
}

void ManifestManagerTest::mapping() {
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QString, changes);
    TestHttpServer server;
    server.route("GET", "/manifest.json", TestHttpServer::respond(200, body.toStdString()));
    ManifestManager manager;
    LogCapture log;
    // An empty token; token handling is covered by fetchSendsTokenOnEveryCall.
    const auto manifest = manager.fetchManifest(server.url("/manifest.json"), {});

    QCOMPARE(manifest.has_value(), ok);
    if (!ok) {
        // Failures are matched by prefix fragment, since the parser's own message follows the
        // colon.
        QVERIFY2(log.containsFragment(spdlog::level::err, "Failed to parse manifest: "),
                 log.dump().c_str());
        return;
    }
    const json expected = expectedDocument(changes.toUtf8().constData());
    // Compared as text rather than as json values so that a failure prints both documents.
    QCOMPARE(pretty(json(*manifest)), pretty(expected));
    // For the "everything" row the expected line is "Fetched manifest: pack=p version=2 files=1".
    QVERIFY(log.contains(spdlog::level::info, "Fetched manifest: pack=" + manifest->pack_id +
                                                  " version=" + manifest->version + " files=" +
                                                  std::to_string(manifest->files.size())));
}

void ManifestManagerTest::fetchFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    // `message` may hold %1, which fetchFailures replaces with the requested URL; `code` is the
    // ErrorCode expected in the result.
    QTest::newRow("404") << "404"
                         << "Failed to fetch manifest from %1 (HTTP 404)"
                         << int(ErrorCode::NotFound);
    // A 500 answer fails as a server error even though its body "{}" is a valid manifest, so the
    // status is judged before the body.
    QTest::newRow("500 with a manifest body")
        << "500"
        << "Failed to fetch manifest from %1 (HTTP 500)" << int(ErrorCode::ServerError);
    // With no answer at all, the log reports status 0.
    QTest::newRow("transport failure")
        << "closed"
        << "Failed to fetch manifest from %1 (HTTP 0)" << int(ErrorCode::NoConnection);
    // A 200 answer with an empty body fails as a bad answer.
    QTest::newRow("empty body") << "empty"
                                << "Failed to parse manifest: " << int(ErrorCode::BadAnswer);
    // 100,000 nested arrays under "files" must fail as a bad answer instead of ending the process.
    QTest::newRow("files 100,000 levels deep")
        << "deep"
        << "Failed to parse manifest: " << int(ErrorCode::BadAnswer);
}

void ManifestManagerTest::fetchFailures() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(int, code);
    TestHttpServer server;
    // 404 is the starting answer for /m; the 404 row uses it as is, and the other kinds route /m
    // again below.
    server.route("GET", "/m", TestHttpServer::respond(404, ""));
    if (kind == "500")
        server.route("GET", "/m", TestHttpServer::respond(500, "{}"));
    if (kind == "empty")
        server.route("GET", "/m", TestHttpServer::respond(200, ""));
    if (kind == "deep")
        server.route("GET", "/m",
                     TestHttpServer::respond(200, R"({"files":)" + std::string(100000, '[') +
                                                      std::string(100000, ']') + "}"));
    // For "closed", the running server is never asked; the request goes to a port with no
    // listener.
    const std::string url = kind == "closed"
                                ? "http://127.0.0.1:" + std::to_string(closedPort()) + "/m"
                                : server.url("/m");
    ManifestManager manager;
    LogCapture log;
    const auto fetched = manager.fetchManifest(url, "tok");
    QVERIFY(!fetched.has_value());
    QCOMPARE(int(fetched.error().code), code);
    // The error's subject is the URL exactly as passed in.
    QCOMPARE(fetched.error().subject, url);
    // QString::arg fills %1 with the URL. Parse rows carry no %1 and are matched as written.
    const std::string expected = message.arg(QString::fromStdString(url)).toStdString();
    QVERIFY2(log.containsFragment(spdlog::level::err, expected), log.dump().c_str());
}

void ManifestManagerTest::fetchSendsTokenOnEveryCall_data() {
    QTest::addColumn<bool>("manifestOnApi");
    // `tokens` is how many Authorization headers the first request must carry.
    QTest::addColumn<std::size_t>("tokens");
    // The API base URL sits on the same server as the manifest, so scheme, host and port all
    // match.
    QTest::newRow("manifest on the API's origin") << true << std::size_t(1);
    // Another port is another origin: plain http there could be anybody's.
    QTest::newRow("manifest elsewhere over http") << false << std::size_t(0);
}

void ManifestManagerTest::fetchSendsTokenOnEveryCall() {
    QFETCH(bool, manifestOnApi);
    QFETCH(std::size_t, tokens);
    TestHttpServer server;
    TestHttpServer api;
    server.route("GET", "/m", TestHttpServer::respond(200, "{}"));
    // fetchManifest compares the manifest URL's origin with this configured base URL.
    orv::core::Config::instance().endpoints.base_url = (manifestOnApi ? server : api).url("/api");
    ManifestManager manager;
    // The first call passes token "abc"; the second passes an empty token to the same URL.
    QVERIFY(manager.fetchManifest(server.url("/m"), "abc").has_value());
    QVERIFY(manager.fetchManifest(server.url("/m"), "").has_value());
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // Counting headers also shows that the token is not sent twice.
    QCOMPARE(requests[0].headerCount("Authorization"), tokens);
    if (tokens > 0)
        QCOMPARE(requests[0].header("Authorization"), std::string("Bearer abc"));
    // An empty token sends no header, even on the API's origin and right after a call that sent
    // one.
    QCOMPARE(requests[1].headerCount("Authorization"), std::size_t(0));
}

// An up-to-date pack must play from a folder the launcher cannot write: saving the manifest it
// already holds touches nothing.
void ManifestManagerTest::sameManifestIsNotWrittenAgain() {
    ManifestManager manager;
    // The first save creates the file that the later saves are measured against.
    QVERIFY(manager.saveLocalManifest(sampleManifest(), "alpha").ok());
    const fs::path file = Paths::manifestFile("alpha");
    struct stat before {};
    QCOMPARE(::stat(file.c_str(), &before), 0);

    LogCapture log;
    QVERIFY(manager.saveLocalManifest(sampleManifest(), "alpha").ok());
    struct stat after {};
    QCOMPARE(::stat(file.c_str(), &after), 0);
    // Same inode and same nanosecond mtime: the file was neither replaced nor rewritten.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A skipped save also logs nothing at info level.
    QVERIFY(!log.contains(spdlog::level::info, "Saved local manifest for alpha"));

    PackManifest changed = sampleManifest();
    // A real change must be written. The new inode shows the file is replaced by another file
    // rather than overwritten in place.
    changed.version = "2.0";
    QVERIFY(manager.saveLocalManifest(changed, "alpha").ok());
    struct stat rewritten {};
    QCOMPARE(::stat(file.c_str(), &rewritten), 0);
    QVERIFY(rewritten.st_ino != before.st_ino);
    // The dereference assumes the load succeeds; the checked version proves the new content was
    // read back.
    QCOMPARE(manager.loadLocalManifest("alpha")->version, std::string("2.0"));
}

void ManifestManagerTest::savedTextIsExact() {
    ManifestManager manager;
    LogCapture log;
    // The save result is tested as a bool here and through ok() in other tests.
    QVERIFY(manager.saveLocalManifest(sampleManifest(), "alpha"));
    QVERIFY(log.contains(spdlog::level::info, "Saved local manifest for alpha"));
    const std::string expected = R"({
  "base_url": "https://cdn.example/packs/p1/",
  "files": [
    {
      "path": "mods/a.jar",
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "size": 3
    },
    {
      "path": "Пакет/ß.txt",
      "sha256": "",
      "size": 0
    }
  ],
  "java_version": 17,
  "launch": {
    "asset_index": "",
    "classpath": [],
    "game_args": [
      "--demo"
    ],
    "join_server": false,
    "jvm_args": [],
    "main_class": "net.minecraft.client.main.Main",
    "natives_dir": ""
  },
  "mirrors": [],
  "pack_id": "p1",
  "signature": "",
  "version": "1.0"
})";
    QCOMPARE(readText(Paths::manifestFile("alpha")), expected);
    // Written through a temporary file: nothing else is left beside it.
    QCOMPARE(std::distance(fs::directory_iterator(Paths::manifestFile("alpha").parent_path()),
                           fs::directory_iterator()),
             std::ptrdiff_t(1));
}

void ManifestManagerTest::roundTripDropsUnknownKeys() {
    TestHttpServer server;
    // Starts from a known manifest, then adds a key it does not know at the top and inside a file
    // entry.
    json remote = sampleManifest();
    remote["comment"] = "not ours";
    remote["files"][0]["mtime"] = 5;
    server.route("GET", "/m", TestHttpServer::respond(200, remote.dump()));
    ManifestManager manager;
    const auto fetched = manager.fetchManifest(server.url("/m"), {});
    QVERIFY(fetched.has_value());
    // PackManifest equality shows the unknown keys had no effect on the fetched value.
    QCOMPARE(*fetched, sampleManifest());
    QVERIFY(manager.saveLocalManifest(*fetched, "alpha"));
    const auto loaded = manager.loadLocalManifest("alpha");
    QVERIFY(loaded.has_value());
    QCOMPARE(*loaded, sampleManifest());
    const std::string text = readText(Paths::manifestFile("alpha"));
    // Unknown keys do not survive the save either.
    QVERIFY(text.find("comment") == std::string::npos);
    QVERIFY(text.find("mtime") == std::string::npos);
}

void ManifestManagerTest::saveFailures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("logPrefix");
    // The manifest's parent folder path is taken by a plain file, so the folder cannot be created.
    QTest::newRow(".orv is a file") << "orv-file"
                                    << "Cannot create manifest directory: ";
    // A folder at the manifest's own path makes the write fail.
    QTest::newRow("manifest.json is a folder") << "manifest-folder"
                                               << "Failed to save manifest: ";
    // Bytes that are not valid UTF-8 make nlohmann::json serialization throw type_error 316, and
    // that message must follow the prefix.
    QTest::newRow("invalid UTF-8") << "bad-utf8"
                                   << "Failed to save manifest: [json.exception.type_error.316]";
}

void ManifestManagerTest::saveFailures() {
    QFETCH(QString, setup);
    QFETCH(QString, logPrefix);
    const fs::path file = Paths::manifestFile("alpha");
    PackManifest manifest = sampleManifest();
    if (setup == "orv-file")
        writeText(file.parent_path(), "x");
    if (setup == "manifest-folder")
        fs::create_directories(file);
    if (setup == "bad-utf8") {
        writeText(file, "previous");
        // These bytes are not valid UTF-8, so serializing the manifest fails.
        manifest.version = "\xff\xfe";
    }
    ManifestManager manager;
    LogCapture log;
    QVERIFY(!manager.saveLocalManifest(manifest, "alpha"));
    const auto errors = log.messages(spdlog::level::err);
    // Each failure must log exactly one error, with the given prefix.
    QCOMPARE(errors.size(), std::size_t(1));
    QVERIFY2(errors[0].starts_with(logPrefix.toStdString()), errors[0].c_str());
    if (setup == "orv-file") // the system's message, not the path
        QVERIFY2(errors[0].find(file.parent_path().string()) == std::string::npos,
                 errors[0].c_str());
    QVERIFY(!log.containsFragment(spdlog::level::info, "Saved local manifest"));
    // A save that fails during serialization leaves the earlier file untouched.
    if (setup == "bad-utf8")
        QCOMPARE(readText(file), std::string("previous"));
}

void ManifestManagerTest::loadFailures_data() {
    QTest::addColumn<QString>("setup");
    QTest::newRow("not JSON") << "garbage";
    QTest::newRow("wrong type") << "type";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("a folder") << "folder";
}

void ManifestManagerTest::loadFailures() {
    QFETCH(QString, setup);
    const fs::path file = Paths::manifestFile("alpha");
    if (setup == "garbage")
        writeText(file, "{not json");
    // A string size, which mapping rejects, so the file is valid JSON with the wrong type.
    if (setup == "type")
        writeText(file, R"({"files":[{"path":"a","size":"1"}]})");
    if (setup == "empty")
        writeText(file, "");
    if (setup == "folder")
        fs::create_directories(file);
    ManifestManager manager;
    LogCapture log;
    // Each broken file gives no manifest and exactly one warning, not an error, naming the
    // instance.
    QVERIFY(!manager.loadLocalManifest("alpha").has_value());
    const auto warnings = log.messages(spdlog::level::warn);
    QCOMPARE(warnings.size(), std::size_t(1));
    QVERIFY2(warnings[0].starts_with("Failed to load local manifest for alpha: "),
             warnings[0].c_str());
}

void ManifestManagerTest::loadNeverInstalledIsSilent() {
    ManifestManager manager;
    LogCapture log;
    QVERIFY(!manager.loadLocalManifest("never").has_value());
    // A manifest that was never saved counts as normal: no log line at any level.
    QVERIFY2(log.lines().empty(), log.dump().c_str());
    // Loading must not create the instance folder as a side effect.
    QVERIFY(!fs::exists(Paths::instanceDir("never")));
}

// `disk` holds "path=content" entries written under the install folder ("path/" makes a folder);
// `entries` holds "path|size|sha256" manifest files, where a sha256 of "*" means the digest of
// `content`. `updates` lists the paths expected to need an update; `debug` the expected lines.
void ManifestManagerTest::diff_data() {
    QTest::addColumn<QStringList>("disk");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QStringList>("debug");

    // Digests are computed at run time with the sha256Of helper, which gives the form diff
    // accepts.
    const QString abc = QString::fromStdString(sha256Of("abc"));
    const QString empty = QString::fromStdString(sha256Of(""));
    QTest::newRow("no files") << QStringList() << QStringList() << QStringList() << QStringList();
    QTest::newRow("up to date") << QStringList{"mods/a.jar=abc"}
                                << QStringList{"mods/a.jar|3|" + abc} << QStringList()
                                << QStringList();
    // A file absent from disk needs an update and logs "Missing".
    QTest::newRow("missing") << QStringList() << QStringList{"mods/a.jar|3|" + abc}
                             << QStringList{"mods/a.jar"} << QStringList{"Missing: mods/a.jar"};
    // A size difference decides alone; only a size line is logged and no hash is computed.
    QTest::newRow("size differs, never hashed")
        << QStringList{"a=abcd"} << QStringList{"a|3|" + abc} << QStringList{"a"}
        << QStringList{"Size mismatch: a (local=4, expected=3)"};
    // A folder at a file's path reads with local size 18446744073709551615, all 64 bits set, so it
    // never matches.
    QTest::newRow("a folder where the file belongs")
        << QStringList{"a/"} << QStringList{"a|0|"} << QStringList{"a"}
        << QStringList{"Size mismatch: a (local=18446744073709551615, expected=0)"};
    QTest::newRow("same size, other content")
        << QStringList{"a=abd"} << QStringList{"a|3|" + abc} << QStringList{"a"}
        << QStringList{"Hash mismatch: a"};
    // With an empty digest only the size is checked, so different content of equal size counts as
    // current.
    QTest::newRow("no digest: content never checked")
        << QStringList{"a=xyz"} << QStringList{"a|3|"} << QStringList() << QStringList();
    // Digests compare as exact text, so an upper-case spelling of the right digest still
    // mismatches.
    QTest::newRow("upper-case digest never matches")
        << QStringList{"a=abc"} << QStringList{"a|3|" + abc.toUpper()} << QStringList{"a"}
        << QStringList{"Hash mismatch: a"};
    QTest::newRow("empty file with the empty digest")
        << QStringList{"e="} << QStringList{"e|0|" + empty} << QStringList() << QStringList();
    // Paths are looked up exactly as written; a file whose name differs only in case is reported
    // missing.
    QTest::newRow("letter case of the path")
        << QStringList{"mods/A.jar=abc"} << QStringList{"mods/a.jar|3|" + abc}
        << QStringList{"mods/a.jar"} << QStringList{"Missing: mods/a.jar"};
    // Entry 3 exists with the right size and no digest, so it is current. Entry 2 is missing.
    // Entry 1 holds 3 bytes where 2 are expected. Statuses and debug lines follow manifest order.
    QTest::newRow("order kept, only the stale ones")
        << QStringList{"1=abc", "3=abc"} << QStringList{"3|3|", "2|3|", "1|2|"}
        << QStringList{"2", "1"}
        << QStringList{"Missing: 2", "Size mismatch: 1 (local=3, expected=2)"};
}

void ManifestManagerTest::diff() {
    QFETCH(QStringList, disk);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, updates);
    QFETCH(QStringList, debug);
    fs::create_directories(install());
    for (const QString& entry : disk) {
        // section(…, 0, 0) is the text before the first '='; section(…, 1) is everything after it,
        // including any later '='.
        const std::string path = entry.section('=', 0, 0).toStdString();
        if (path.ends_with('/'))
            fs::create_directories(install() / path);
        else
            writeText(install() / path, entry.section('=', 1).toStdString());
    }
    PackManifest manifest;
    for (const QString& entry : entries) {
        // Parts are path, size and digest; for "a|0|" the digest part is empty.
        const QStringList parts = entry.split('|');
        manifest.files.push_back(
            {parts[0].toStdString(), parts[2].toStdString(), parts[1].toLongLong()});
    }

    ManifestManager manager;
    LogCapture log;
    const std::vector<FileStatus> statuses = manager.diff(manifest, install());

    // diff returns one status per manifest file, in the same order, each carrying that file
    // unchanged.
    QCOMPARE(statuses.size(), manifest.files.size());
    QStringList needing;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        QCOMPARE(statuses[i].file, manifest.files[i]);
        if (statuses[i].needsUpdate)
            needing << QString::fromStdString(statuses[i].file.path);
    }
    QCOMPARE(needing, updates);
    QStringList debugLines;
    // Debug lines are compared in order, and no other debug output is allowed.
    for (const std::string& line : log.messages(spdlog::level::debug))
        debugLines << QString::fromStdString(line);
    QCOMPARE(debugLines, debug);
    // For the "order kept" row the summary reads "Manifest diff: 2/3 files need update".
    QVERIFY(log.contains(spdlog::level::info, "Manifest diff: " + std::to_string(updates.size()) +
                                                  "/" + std::to_string(entries.size()) +
                                                  " files need update"));
}

void ManifestManagerTest::diffLogsHashWarningBeforeDebugLine() {
    writeText(install() / "mods/a.jar", "abd");
    PackManifest manifest;
    manifest.files = {{"mods/a.jar", sha256Of("abc"), 3}};
    ManifestManager manager;
    LogCapture log;
    manager.diff(manifest, install());
    const auto lines = log.lines();
    // Exactly three lines, in this order: warning, debug line, summary.
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].level, spdlog::level::warn);
    // The warning gives the full path on disk and both digests; the debug line that follows gives
    // the manifest path.
    QCOMPARE(lines[0].text, "Hash mismatch for " + (install() / "mods/a.jar").string() +
                                ": expected=" + sha256Of("abc") + ", actual=" + sha256Of("abd"));
    QCOMPARE(lines[1].level, spdlog::level::debug);
    QCOMPARE(lines[1].text, std::string("Hash mismatch: mods/a.jar"));
    QCOMPARE(lines[2].text, std::string("Manifest diff: 1/1 files need update"));
}

// `disk` files (and "path/" folders) exist under the install folder; `listed` are the paths of
// the new manifest, `previous` those of the local manifest before the install (none when empty);
// `orphans` are the expected orphans relative to the install folder.
void ManifestManagerTest::orphans_data() {
    QTest::addColumn<QStringList>("disk");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("previous");
    QTest::addColumn<QStringList>("orphans");

    // Only files inside folders the pack uses, or files the previous manifest listed and the new
    // one dropped, can be orphans.
    QTest::newRow("nothing stray")
        << QStringList{"mods/a.jar", "options.txt"} << QStringList{"mods/a.jar", "options.txt"}
        << QStringList{"mods/a.jar"} << QStringList();
    // options.txt, servers.dat and files under saves, screenshots, logs, crash-reports,
    // resourcepacks and shaderpacks stay even when no manifest lists them.
    QTest::newRow("what the game writes is the player's")
        << QStringList{"mods/a.jar",        "options.txt",          "servers.dat",
                       "saves/W/level.dat", "screenshots/s.png",    "logs/latest.log",
                       "crash-reports/c",   "resourcepacks/my.zip", "shaderpacks/s.zip",
                       "saves/empty/"}
        << QStringList{"mods/a.jar"} << QStringList{"mods/a.jar"} << QStringList();
    // Listing mods/a.jar makes mods a pack folder, so unlisted files there and in its subfolders
    // are orphans. extra.jar at the top level is not in a pack folder and stays.
    QTest::newRow("unlisted in a pack folder")
        << QStringList{"mods/a.jar", "mods/extra.jar", "mods/sub/x.jar", "extra.jar"}
        << QStringList{"mods/a.jar"} << QStringList()
        << QStringList{"mods/extra.jar", "mods/sub/x.jar"};
    // The top-level component decides: listing config/deep/a.toml claims all of config, while
    // defaultconfigs stays untouched.
    QTest::newRow("a pack folder is a top-level folder")
        << QStringList{"config/a.toml", "config/deep/x.toml", "defaultconfigs/y.toml"}
        << QStringList{"config/deep/a.toml"} << QStringList()
        << QStringList{"config/a.toml", "config/deep/x.toml"};
    QTest::newRow("dropped from the pack")
        << QStringList{"mods/a.jar", "icon.png", "scripts/old.js", "scripts/mine.js", "options.txt"}
        << QStringList{"mods/a.jar"} << QStringList{"mods/a.jar", "icon.png", "scripts/old.js"}
        << QStringList{"icon.png", "scripts/old.js"};
    // Nothing under the top-level .orv folder is ever reported, even when a manifest lists paths
    // there.
    QTest::newRow("the launcher's folder is never one")
        << QStringList{".orv/manifest.json", ".orv/staging/mods/b.jar", ".orv/backup/c.txt"}
        << QStringList{".orv/staging/x"} << QStringList{".orv/backup/c.txt"} << QStringList();
    // Only the top-level folder named exactly .orv is excluded. .orvx was dropped from the pack,
    // .orvx2 and x are pack folders, and .orv nested under x is an ordinary folder there.
    QTest::newRow(".orvx and a file named .orv are")
        << QStringList{".orvx", ".orvx2/a", "x/.orv/y"} << QStringList{".orvx2/b", "x/z"}
        << QStringList{".orvx"} << QStringList{".orvx", ".orvx2/a", "x/.orv/y"};
    // Names compare case-exactly: mods/A.jar is unlisted, and the dropped Icon.png does not match
    // icon.png.
    QTest::newRow("letter case") << QStringList{"mods/A.jar", "icon.png"}
                                 << QStringList{"mods/a.jar"} << QStringList{"Icon.png"}
                                 << QStringList{"mods/A.jar"};
    // A backslash is part of a name, so "mods\\a.jar" does not list mods/a.jar.
    QTest::newRow("backslash separators")
        << QStringList{"mods/a.jar", "mods/b.jar"} << QStringList{"mods\\a.jar", "mods/b.jar"}
        << QStringList() << QStringList{"mods/a.jar"};
    // Paths are tidied before comparing, so "./mods/a.jar", "config//b.toml" and "c.txt/." match
    // the files. The previous "./c.txt" and the new "c.txt/." are the same entry, so nothing is
    // dropped.
    QTest::newRow("other spellings of a listed path")
        << QStringList{"mods/a.jar", "config/b.toml", "c.txt"}
        << QStringList{"./mods/a.jar", "config//b.toml", "c.txt/."} << QStringList{"./c.txt"}
        << QStringList();
    // A dropped entry with no digest, or one marked preserve, does not make its file an orphan.
    QTest::newRow("dropped without a digest or to preserve")
        << QStringList{"mods/a.jar", "mods/b.jar", "options.txt", "c.txt"}
        << QStringList{"mods/a.jar"} << QStringList{"!mods/b.jar", "+options.txt", "!c.txt"}
        << QStringList();
    // Listing a file inside a folder the game writes does not turn that folder into a pack folder.
    QTest::newRow("a pack file in a folder the game writes")
        << QStringList{"saves/readme.txt", "saves/W/level.dat", "logs/latest.log",
                       "shaderpacks/mine.zip"}
        << QStringList{"saves/readme.txt", "logs/.keep", "shaderpacks/pack.zip"} << QStringList()
        << QStringList();
    // A previous path is tidied too: "./icon.png" names icon.png, which was dropped.
    QTest::newRow("other spelling of a dropped path")
        << QStringList{"mods/a.jar", "icon.png"} << QStringList{"mods/a.jar"}
        << QStringList{"./icon.png"} << QStringList{"icon.png"};
}

void ManifestManagerTest::orphans() {
    QFETCH(QStringList, disk);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, previous);
    QFETCH(QStringList, orphans);
    fs::create_directories(install());
    for (const QString& entry : disk) {
        if (entry.endsWith('/'))
            fs::create_directories(install() / entry.toStdString());
        else
            writeText(install() / entry.toStdString(), "x");
    }
    PackManifest manifest;
    for (const QString& path : listed)
        manifest.files.push_back({path.toStdString(), "", 1});
    std::optional<PackManifest> before;
    if (!previous.isEmpty()) {
        before.emplace();
        // "!path": recorded without a digest; "+path": to preserve.
        for (const QString& entry : previous) {
            // By default a previous entry carries a digest and no preserve flag, so dropping it
            // makes an orphan.
            orv::models::ManifestFile file{entry.toStdString(), sha256Of("x"), 1};
            if (entry.startsWith('!'))
                file.sha256.clear();
            file.preserve = entry.startsWith('+');
            // Strips the marker: "!c.txt" becomes path "c.txt" with no digest. An unmarked entry
            // such as "Icon.png" keeps every character.
            if (file.preserve || file.sha256.empty())
                file.path.erase(0, 1);
            before->files.push_back(file);
        }
    }

    ManifestManager manager;
    LogCapture log;
    const auto found = manager.findOrphans(manifest, install(), before);

    QStringList names;
    for (const std::string& name : relativeTo(install(), found))
        names << QString::fromStdString(name);
    // Sorted to match relativeTo, which sorts the found paths.
    orphans.sort();
    QCOMPARE(names, orphans);
    for (const fs::path& path : found)
        QVERIFY(path.is_absolute() && fs::is_regular_file(path));
    const std::string line =
        "Found " + std::to_string(orphans.size()) + " orphan files in " + install().string();
    // The info line, for example "Found 2 orphan files in <install>", appears only when something
    // is found and is then the only log line.
    QCOMPARE(log.contains(spdlog::level::info, line), !orphans.isEmpty());
    QVERIFY(log.lines().size() == (orphans.isEmpty() ? 0u : 1u));
}

// A missing instance folder gives nothing, silently. Folders reached through a link are not
// walked, a link to a file is the player's and stays, and a previous manifest's path that leads
// out of the instance is never followed.
void ManifestManagerTest::orphanScanStaysInsideInstance() {
    ManifestManager manager;
    LogCapture log;
    // Uses the two-argument form before the install folder exists.
    QVERIFY(manager.findOrphans({}, install()).empty());
    QVERIFY(log.lines().empty());

    writeText(root() / "elsewhere/keep.txt", "x");
    writeText(root() / "outside.txt", "x");
    fs::create_directories(install());
    // `linked` is a folder link leading out of the instance. Listing linked/new.txt below makes it
    // look like a pack folder.
    fs::create_directory_symlink(root() / "elsewhere", install() / "linked");
    writeText(install() / "mods/stray.jar", "x");
    writeText(root() / "elsewhere/mine.jar", "x");
    // mods/mine.jar links to a file outside the instance; mods/alias.jar below links to stray.jar
    // by a relative path.
    fs::create_symlink(root() / "elsewhere/mine.jar", install() / "mods/mine.jar");
    fs::create_symlink("stray.jar", install() / "mods/alias.jar");
    PackManifest manifest;
    manifest.files = {{"linked/new.txt", "", 1}, {"mods/a.jar", "", 1}};
    PackManifest previous;
    // Dropped paths that lead out of the instance: through the link, by climbing, absolutely, and
    // by climbing after a folder.
    previous.files = {{"linked/keep.txt", "", 1},
                      {"../outside.txt", "", 1},
                      {(root() / "outside.txt").string(), "", 1},
                      {"mods/../../outside.txt", "", 1}};
    const auto found = manager.findOrphans(manifest, install(), previous);
    // Only the real unlisted file is found; neither link and no outside path is reported.
    QCOMPARE(relativeTo(install(), found), std::vector<std::string>{"mods/stray.jar"});
    // Both targets outside the instance must still exist after the scan.
    QVERIFY(fs::exists(root() / "elsewhere/keep.txt"));
    QVERIFY(fs::exists(root() / "elsewhere/mine.jar"));
    // cleanup only removes the install and instances folders, so files outside them are removed
    // here.
    fs::remove_all(root() / "elsewhere");
    fs::remove(root() / "outside.txt");
}

void ManifestManagerTest::unsafePaths_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("error");

    const QString unsafe = QStringLiteral("Unsafe file path in manifest: \"%1\"");
    const QString duplicate = QStringLiteral("Duplicate file path in manifest: \"%1\"");
    // An empty error means every path is accepted: spaces, '+', non-ASCII, names that start with
    // dots, and names that only begin like a Windows device name.
    QTest::newRow("ordinary") << QStringList{"mods/My Mod+1.jar", "config/a.toml", ".orvx/a",
                                             "..hidden",          "a/b.c.d",       "Пакет/ß.txt",
                                             "console.txt",       "com10.txt",     "lpt/x"}
                              << "";
    QTest::newRow("empty") << QStringList{"a", ""} << unsafe.arg("");
    QTest::newRow("climbs out") << QStringList{"../evil.txt"} << unsafe.arg("../evil.txt");
    QTest::newRow("climbs out later")
        << QStringList{"mods/../../evil.txt"} << unsafe.arg("mods/../../evil.txt");
    // Any ".." component is refused, even one that stays inside the instance.
    QTest::newRow("dot-dot that stays inside") << QStringList{"a/../b"} << unsafe.arg("a/../b");
    QTest::newRow("absolute") << QStringList{"/tmp/evil.txt"} << unsafe.arg("/tmp/evil.txt");
    QTest::newRow("drive letter") << QStringList{"C:/evil.txt"} << unsafe.arg("C:/evil.txt");
    QTest::newRow("backslash") << QStringList{"mods\\a.jar"} << unsafe.arg("mods\\\\a.jar");
    // fromUtf8 with an explicit length keeps the embedded NUL.
    QTest::newRow("NUL") << QStringList{QString::fromUtf8("a\0b", 3)} << unsafe.arg("a\\u0000b");
    QTest::newRow("under .orv") << QStringList{".orv/manifest.json"}
                                << unsafe.arg(".orv/manifest.json");
    QTest::newRow("under .orv through ./")
        << QStringList{"./.orv/staging/x"} << unsafe.arg("./.orv/staging/x");
    QTest::newRow(".orv itself") << QStringList{".orv"} << unsafe.arg(".orv");
    // "./" tidies to the empty path, which is the instance folder itself.
    QTest::newRow("the instance folder itself") << QStringList{"./"} << unsafe.arg("./");
    // The duplicate error names the later occurrence.
    QTest::newRow("same path twice")
        << QStringList{"a.txt", "b", "a.txt"} << duplicate.arg("a.txt");
    // Paths are compared after tidying; the error quotes the later spelling as written.
    QTest::newRow("same file spelt twice")
        << QStringList{"mods/a.jar", "./mods//a.jar"} << duplicate.arg("./mods//a.jar");
    // One manifest serves every system: what Windows cannot hold as written is unsafe for all.
    const QString caseOnly =
        QStringLiteral("File paths in manifest differ only by letter case: \"%1\" and \"%2\"");
    // Both spellings are quoted as written, earlier first, and the comparison also tidies
    // "./A.txt".
    QTest::newRow("letter case differs")
        << QStringList{"a.txt", "b", "./A.txt"} << caseOnly.arg("a.txt", "./A.txt");
    QTest::newRow("letter case differs in a folder")
        << QStringList{"Mods/a.jar", "mods/A.JAR"} << caseOnly.arg("Mods/a.jar", "mods/A.JAR");
    // Case folding covers Cyrillic letters, not only ASCII.
    QTest::newRow("letter case differs beyond ASCII")
        << QStringList{"Пакет/a", "пакет/a"} << caseOnly.arg("Пакет/a", "пакет/a");
    // The "lies below" check also ignores letter case.
    QTest::newRow("a file below another file in another case")
        << QStringList{"Config", "config/x.toml"}
        << QStringLiteral("File path in manifest lies below another file: \"config/x.toml\"");
    // Covers device names with or without an extension, at any depth and in any case; components
    // ending in a dot or a space; the characters : ? * " < > |; and a control character.
    for (const char* path : {"CON", "nul.txt", "config/Com1.json", "lpt9", "aux.tar.gz", "prn /x",
                             "a/...", "trailing dot./x", "trailing space ", "a:b", "what?.txt",
                             "star*", "quote\"", "less<", "more>", "pipe|", "tab\there"})
        QTest::newRow(qPrintable(QStringLiteral("Windows cannot hold: ") + path))
            << QStringList{path}
            << unsafe.arg(QString::fromStdString(nlohmann::json(path).dump()).mid(1).chopped(1));
    const QString below = QStringLiteral("File path in manifest lies below another file: \"%1\"");
    // The error names the deeper path.
    QTest::newRow("a file below another file")
        << QStringList{"config/foo", "config/foo/bar.toml"} << below.arg("config/foo/bar.toml");
    // Order does not matter. The shallower path is spelt "./config//foo", and the deeper one is
    // still named as written.
    QTest::newRow("a file above another file")
        << QStringList{"config/foo/x/bar.toml", "./config//foo"}
        << below.arg("config/foo/x/bar.toml");
    // Paths compare by whole components, so config/foo.d is a sibling of config/foo, not something
    // below it.
    QTest::newRow("names that only share a prefix")
        << QStringList{"config/foo", "config/foo.d/bar.toml", "config/fo/x"} << "";
    const QString part =
        QStringLiteral("File path in manifest collides with a partial download: \"%1\"");
    // A .part name next to the same file listed plainly collides; the error names the .part path.
    QTest::newRow("a file and its partial download")
        << QStringList{"mods/a.jar.part", "./mods/a.jar"} << part.arg("mods/a.jar.part");
    // A .part path with no plain twin is an ordinary file name.
    QTest::newRow("a .part file on its own") << QStringList{"mods/a.jar.part"} << "";
}

void ManifestManagerTest::unsafePaths() {
    QFETCH(QStringList, paths);
    QFETCH(QString, error);
    PackManifest manifest;
    for (const QString& path : paths)
        manifest.files.push_back({path.toStdString(), "", 0});
    // unsafePathError is static and returns an empty string when every path is accepted.
    QCOMPARE(QString::fromStdString(ManifestManager::unsafePathError(manifest)), error);
}

void ManifestManagerTest::tidyPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tidy");
    QTest::newRow("already tidy") << "mods/a.jar"
                                  << "mods/a.jar";
    QTest::newRow("leading ./") << "./mods/a.jar"
                                << "mods/a.jar";
    QTest::newRow("repeated separators") << "mods//a.jar"
                                         << "mods/a.jar";
    QTest::newRow("inner .") << "mods/./a.jar"
                             << "mods/a.jar";
    QTest::newRow("trailing /.") << "mods/a.jar/."
                                 << "mods/a.jar";
    QTest::newRow("trailing separator") << "mods/a.jar/"
                                        << "mods/a.jar";
    QTest::newRow("all at once") << ".//Пакет/.//ß.txt/./"
                                 << "Пакет/ß.txt";
    // The instance folder itself tidies to an empty string.
    QTest::newRow("the folder itself") << "./"
                                       << "";
    // Only components that are exactly "." are removed; other dotted names stay as they are.
    QTest::newRow("dots in names stay") << "..hidden/a..b/..."
                                        << "..hidden/a..b/...";
    // A backslash is not a separator, which matches the backslash rows in orphans.
    QTest::newRow("a backslash is part of a name") << "mods\\a.jar"
                                                   << "mods\\a.jar";
}

void ManifestManagerTest::tidyPath() {
    QFETCH(QString, path);
    QFETCH(QString, tidy);
    // tidyPath is static and needs no manager instance.
    QCOMPARE(QString::fromStdString(ManifestManager::tidyPath(path.toStdString())), tidy);
}

ORV_TEST_MAIN(ManifestManagerTest)
#include "tst_manifestmanager.moc"
