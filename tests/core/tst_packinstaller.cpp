/*
 * Runs PackInstaller end to end against local TestHttpServer instances. Each test publishes a
 * manifest and its file bodies as server routes, then calls install or repair for a server id. It
 * then compares the instance folder, the staging and backup folders, the saved local manifest, the
 * requests each server received and the captured log lines. Outcome attaches QSignalSpy objects to
 * the installer's completed, failed and progress signals, so a test can check whether an answer
 * arrived before install returned or only after Outcome::wait. cleanup recreates an empty
 * instances folder after every test, while the Config singleton, whose API base publish rewrites,
 * carries over between tests.
 */
#include "core/Config.h"
#include "core/HashCache.h"
#include "core/ManifestManager.h"
#include "core/PackInstaller.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/FileOpenWatch.h"
#include "support/FileTimes.h"
#include "support/LogCapture.h"
#include "support/StoredHashes.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDate>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

using nlohmann::json;
using orv::core::FileStamp;
using orv::core::HashCache;
using orv::core::ManifestManager;
using orv::core::PackInstaller;
using orv::models::PackManifest;
using orv::models::ServerInfo;
using orv::network::DownloadProgress;
using orv::platform::Paths;
using orv::platform::utf8Path;
using orv::test::FileOpenWatch;
using orv::test::LogCapture;
using orv::test::TestHttpServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::writeText;

namespace {

// Upper bound in milliseconds for every asynchronous wait in this file; a test that runs past it
// fails its check instead of hanging.
constexpr int kWaitMs = 10000;
using Files = std::map<std::string, std::string>; // path -> content

// Deterministic filler: byte i is seed + i % 19, so seed 'a' gives "abc…s" and then starts again
// at 'a'. Different seeds give versions of a file that differ at every byte, and the exact size
// keeps byte totals predictable, e.g. 70000 bytes for mods/a.jar in freshInstall.
std::string content(std::size_t size, char seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i % 19);
    return text;
}

// The default id matches the one serverInfo uses by default, so helpers called without an id look
// at the folder an install fills.
fs::path instance(const std::string& id = "alpha") {
    return Paths::instanceDir(id);
}

// Every regular file below `root`, relative and "/"-separated, with its content.
Files filesBelow(const fs::path& root) {
    Files files;
    // recursive_directory_iterator throws on a missing root, so an absent folder is returned as an
    // empty map; tests can then compare folders that an install never created.
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Only regular files are recorded, so empty folders vanish from the map; tests that care
        // about a folder check it with fs::is_directory instead.
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = readText(entry.path());
    }
    return files;
}

// Files below the instance folder, leaving out the launcher's own folder.
Files packFiles(const std::string& id = "alpha") {
    Files files = filesBelow(instance(id));
    // The prefix test works because filesBelow gives "/"-separated names: a top-level file such as
    // ".orvx" lacks the slash and stays, which orphansRemovedAfterSuccess relies on.
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".orv/"); });
    return files;
}

// Sorted so that comparisons do not depend on the order in which concurrent downloads reached the
// server; repeats are kept, so a file fetched twice appears twice.
std::vector<std::string> requestedPaths(const TestHttpServer& server) {
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        paths.push_back(request.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// "path=content" entries as files; "path/" entries (folders) are left out.
Files filesFrom(const QStringList& entries) {
    Files files;
    for (const QString& entry : entries) {
        // section('=', 0, 0) takes the text before the first '=' and section('=', 1) everything
        // after it, so content may itself hold '=': "a=b=c" gives path "a" with content "b=c".
        if (!entry.endsWith('/'))
            files[entry.section('=', 0, 0).toStdString()] = entry.section('=', 1).toStdString();
    }
    return files;
}

// Writes "path=content" files and creates "path/" folders below the instance folder.
void createInInstance(const QStringList& entries) {
    for (const QString& entry : entries) {
        // Folders are made in a first pass, so an empty folder entry such as "config/foo/" exists
        // even when no file is written below it.
        if (entry.endsWith('/'))
            fs::create_directories(instance() / entry.toStdString());
    }
    for (const auto& [path, text] : filesFrom(entries))
        writeText(instance() / path, text);
}

// Removes the staged `path` once the last file of the batch has arrived, before the apply, so
// that moving it into place fails.
void removeStagedBeforeApply(PackInstaller& installer, const std::string& path) {
    // The installer is also the context object, so the connection ends when that installer is
    // destroyed. It must be made before install is called to see the final progress signal. On
    // earlier progress signals, where completedFiles is below totalFiles, nothing is removed.
    QObject::connect(&installer, &PackInstaller::progressUpdated, &installer,
                     [path](const DownloadProgress& progress) {
                         if (progress.completedFiles == progress.totalFiles)
                             fs::remove(Paths::stagingDir("alpha") / path);
                     });
}

// Whether the digest record names `sha256` for `path` at the stamp the file has now.
bool recordedAsIs(const std::string& path, const std::string& sha256) {
    // Reads the digest record from the file HashCache::fileFor names for the instance, as a map
    // keyed by pack path.
    const auto stored = orv::test::storedHashes(HashCache::fileFor(instance()));
    const auto now = FileStamp::of(instance() / path);
    // A path missing from the record, or a file that no longer exists, counts as not recorded.
    if (!stored.contains(path) || !now)
        return false;
    const orv::test::StoredHash& entry = stored.at(path);
    // Every stamp field must equal the file's current one, so a record taken before the file was
    // rewritten or moved into place fails here even when the digest is right.
    return entry.sha256 == sha256 && entry.size == now->size && entry.mtimeNs == now->mtimeNs &&
           entry.ctimeNs == now->ctimeNs && entry.inode == now->inode &&
           entry.device == now->device;
}

// Pack files opened since `watch` began, the launcher's own folder left out.
std::set<std::string> packFilesOpened(FileOpenWatch& watch) {
    // The names are compared with pack paths such as "a.txt" elsewhere, so they are relative to
    // the watched folder and "/"-separated.
    std::set<std::string> opened = watch.takeOpened();
    std::erase_if(opened, [](const std::string& name) { return name.starts_with(".orv/"); });
    return opened;
}

// The outcome of one install: the answers seen so far.
struct Outcome {
    // Each spy records every emission of one installer signal, with its arguments, from the moment
    // Outcome is built.
    std::unique_ptr<QSignalSpy> completed;
    std::unique_ptr<QSignalSpy> failed;
    std::unique_ptr<QSignalSpy> progress;

    // The spies connect in the constructor, so an Outcome must exist before install or repair is
    // called. Otherwise an answer sent before the call returns (up to date, refused manifest, bad
    // id) would be missed.
    explicit Outcome(PackInstaller& installer)
        : completed(new QSignalSpy(&installer, &PackInstaller::installCompleted))
        , failed(new QSignalSpy(&installer, &PackInstaller::installFailed))
        , progress(new QSignalSpy(&installer, &PackInstaller::progressUpdated)) {}

    // Completions and failures together; a correct install or repair gives exactly one answer,
    // which tests check through the separate counts.
    int answers() const { return int(completed->count() + failed->count()); }
    bool wait() const {
        // qWaitFor keeps processing events while it polls, so network replies and queued signals
        // are delivered during the wait. It returns false on timeout, which callers turn into a
        // failed QVERIFY.
        return QTest::qWaitFor([this] { return answers() > 0; }, kWaitMs);
    }
    orv::models::Error failure() const {
        // Argument 0 of installFailed is the server id and argument 1 the Error. With no failure,
        // a default Error is returned, so error() gives an empty QString;
        // packHostElsewhereOverHttpGetsNoToken and mirrors compare against exactly that.
        return failed->isEmpty() ? orv::models::Error()
                                 : failed->at(0).at(1).value<orv::models::Error>();
    }
    // The English detail the log gets.
    QString error() const { return QString::fromStdString(failure().detail); }
    // Taken from the default Error when nothing failed, so it is only meaningful after a failure
    // has been seen.
    orv::models::ErrorCode code() const { return failure().code; }
};

} // namespace

// Qt Test class: each private slot is a test run in declaration order, and a slot ending in _data
// supplies the rows for the slot of the same name.
class PackInstallerTest : public QObject {
    Q_OBJECT

private:
    // Temporary folder outside the instances folder. It is used only to build an absolute path for
    // unsafeManifestRefused, which then checks nothing was written there.
    QTemporaryDir m_dir;

    // Publishes `files` as pack p1 on `server`: each file under /packs/p1/ and the manifest at
    // `manifestPath`. Returns the manifest.
    static json publish(TestHttpServer& server, const Files& files,
                        const std::string& manifestPath = "/manifests/p1.json",
                        const std::string& version = "1") {
        // The server is the API as well, so the token may go to it.
        orv::core::Config::instance().endpoints.base_url = server.url("/api");
        // Each file is listed with the SHA-256 and size of its exact content. java_version 17 is a
        // value the installer accepts, unlike the 0, -1 and 7 of unusableManifestRefused.
        json manifest = {{"pack_id", "p1"},
                         {"version", version},
                         {"base_url", server.url("/packs/p1/")},
                         {"java_version", 17},
                         {"launch", {{"main_class", "Main"}}},
                         {"files", json::array()}};
        for (const auto& [path, text] : files) {
            manifest["files"].push_back(
                {{"path", path}, {"sha256", sha256Of(text)}, {"size", text.size()}});
            // Routes use the unencoded path; request.target records the percent-encoded form the
            // installer sent, as downloadAddress checks.
            server.route("GET", "/packs/p1/" + path,
                         TestHttpServer::respond(200, text, "application/octet-stream"));
        }
        // Tests publish a second version to the same manifest path and later override single
        // routes; they rely on a later route for a path replacing the earlier one.
        server.route("GET", manifestPath, TestHttpServer::respond(200, manifest.dump()));
        return manifest;
    }

    // The id becomes the instance folder name and is passed on unchecked, which
    // invalidServerIdRefused uses to feed bad ids. The manifest path must match the one given to
    // publish.
    static ServerInfo serverInfo(const TestHttpServer& server, const std::string& id = "alpha",
                                 const std::string& manifestPath = "/manifests/p1.json") {
        ServerInfo info;
        info.id = id;
        info.name = "Alpha";
        info.pack_manifest_url = server.url(manifestPath);
        return info;
    }

    // Installs `files` as the current pack and waits for it to complete.
    static bool installed(TestHttpServer& server, const Files& files) {
        // Used as a precondition inside QVERIFY. It is true only when exactly one completion came
        // within kWaitMs and the instance holds exactly `files`, so any file left there beforehand
        // also makes it false.
        publish(server, files);
        // Destroyed on return, so each test's later install runs on a fresh PackInstaller with its
        // own spies.
        PackInstaller installer;
        Outcome outcome(installer);
        installer.install(serverInfo(server), "tok");
        return outcome.wait() && outcome.completed->count() == 1 && packFiles() == files;
    }

private slots:
    void initTestCase();
    void cleanup();
    void freshInstall();
    void upToDateCompletesBeforeInstallReturns();
    void upToDateInstallWritesNothing();
    void changedAndNewFiles();
    void oneFailedDownloadLeavesInstanceUntouched();
    void failedMoveRollsBack();
    void orphansRemovedAfterSuccess();
    void downloadAddress_data();
    void downloadAddress();
    void repairFetchesFromGivenAddress();
    void packHostElsewhereOverHttpGetsNoToken();
    void mirrors_data();
    void mirrors();
    void unfinishedManifestSavesRemoved();
    void repairWithoutLocalManifest();
    void cancelThenNewInstall();
    void secondInstallWhileRunning();
    void manifestNotFetched();
    void unsafeManifestRefused_data();
    void unsafeManifestRefused();
    void invalidServerIdRefused_data();
    void invalidServerIdRefused();
    void manifestSaveFailureFailsInstall();
    void playerFilesSurvivePlaysAndUpdates();
    void unusableManifestRefused_data();
    void unusableManifestRefused();
    void untidyPathInstalledOnce_data();
    void untidyPathInstalledOnce();
    void shapeChange_data();
    void shapeChange();
    void folderHoldingPlayerFilesBlocksUpdate_data();
    void folderHoldingPlayerFilesBlocksUpdate();
    void verifiedStagedFilesReused_data();
    void verifiedStagedFilesReused();
    void stagedCopyAppliedWithoutDownload();
    void staleStagedFilesDiscarded();
    void appliedFilesRecordedUnread();
    void repairReadsPastTheRecord();
};

void PackInstallerTest::initTestCase() {
    // Runs once, before the first test asks Paths for any folder.
    Paths::init();
}

void PackInstallerTest::cleanup() {
    // cleanup runs after every test function and every data row. Recreating the instances folder
    // leaves the next test with no instance, staging, backup or local manifest from the one
    // before.
    fs::remove_all(Paths::instancesDir());
    fs::create_directories(Paths::instancesDir());
}

void PackInstallerTest::freshInstall() {
    TestHttpServer server;
    const Files files = {{"mods/a.jar", content(70000, 'a')},
                         {"config/b.toml", "b = 1\n"},
                         {"options.txt", content(5000, 'o')}};
    const json manifest = publish(server, files);
    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    // No answer has come when install returns: the downloads run asynchronously and the completion
    // is only seen after outcome.wait.
    QCOMPARE(outcome.answers(), 0);
    QVERIFY(installer.isRunning());
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.completed->count(), 1);
    // The first argument of installCompleted is the server id the install was started for.
    QCOMPARE(outcome.completed->at(0).at(0).toString(), QStringLiteral("alpha"));
    QVERIFY(!installer.isRunning());
    QCOMPARE(packFiles(), files);
    // After a successful apply, both the staging and the backup folder are removed, not merely
    // emptied.
    QVERIFY(!fs::exists(Paths::stagingDir("alpha")));
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    // The saved local manifest equals the published JSON converted to PackManifest.
    QCOMPARE(*ManifestManager().loadLocalManifest("alpha"), manifest.get<PackManifest>());

    // The last progress report carries the final totals checked below.
    QVERIFY(outcome.progress->count() > 0);
    const auto last = outcome.progress->last().at(0).value<DownloadProgress>();
    QCOMPARE(last.totalFiles, 3);
    QCOMPARE(last.completedFiles, 3);
    // 75006 is 70000 + 6 + 5000, the sizes of mods/a.jar, "b = 1\n" and options.txt.
    // downloadedBytes equal to it means every byte was counted once.
    QCOMPARE(last.totalBytes, std::int64_t(75006));
    QCOMPARE(last.downloadedBytes, std::int64_t(75006));

    // Every request, manifest and files alike, carries the token, because publish made this
    // server's URL the API base.
    for (const auto& request : server.requests())
        QCOMPARE(request.header("Authorization"), std::string("Bearer tok"));
    // Each expected info line is named in the failure message, so a missing one is identified.
    for (const char* line : {"Starting install for server: Alpha (alpha)",
                             "Need to download 3 files for alpha", "Staging applied for alpha",
                             "Saved local manifest for alpha", "Install completed for alpha"})
        QVERIFY2(log.contains(spdlog::level::info, line), line);
}

void PackInstallerTest::upToDateCompletesBeforeInstallReturns() {
    TestHttpServer server;
    const Files files = {{"mods/a.jar", "a"}, {"b.txt", "bb"}};
    QVERIFY(installed(server, files));
    // With the local manifest removed, the up-to-date path must still complete, and it writes the
    // manifest again (checked below).
    fs::remove(Paths::manifestFile("alpha"));
    // A file the game writes; it is not in the pack and must survive the Play.
    writeText(instance() / "logs/latest.log", "played");
    server.clearRequests();

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");

    // These counts are read without waiting: with nothing to download, the completion comes before
    // install returns, and no progress signal is sent.
    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(outcome.failed->count(), 0);
    QCOMPARE(outcome.progress->count(), 0);
    QVERIFY(!installer.isRunning());
    // Only the manifest is fetched; no pack file is downloaded again.
    QCOMPARE(requestedPaths(server), std::vector<std::string>{"/manifests/p1.json"});
    QVERIFY(log.contains(spdlog::level::info, "All files up to date for alpha"));
    QVERIFY(fs::exists(Paths::manifestFile("alpha")));
    Files expected = files;
    expected["logs/latest.log"] = "played";
    QCOMPARE(packFiles(), expected);
    // On this path the staging folder is left existing and empty, unlike after a fresh install,
    // where it is removed.
    QVERIFY(fs::is_directory(Paths::stagingDir("alpha")));
    QVERIFY(fs::is_empty(Paths::stagingDir("alpha")));
}

namespace {

// Every entry below `root` with what a write would change: its inode, size and modification time.
std::map<std::string, std::tuple<ino_t, off_t, long, long>> snapshot(const fs::path& root) {
    // Keys are full path strings, so two snapshots of the same root compare entry by entry.
    std::map<std::string, std::tuple<ino_t, off_t, long, long>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat records a symbolic link itself rather than its target, and an entry that vanishes
        // between listing and lstat is skipped.
        struct stat info {};
        // A rewrite in place changes the size or the modification time, and a replacement by
        // rename changes the inode, so any of these writes makes two snapshots differ.
        if (::lstat(entry.path().c_str(), &info) == 0)
            entries[entry.path().string()] = {info.st_ino, info.st_size, info.st_mtim.tv_sec,
                                              info.st_mtim.tv_nsec};
    }
    return entries;
}

} // namespace

// An up-to-date pack must play from a folder the launcher cannot write (a read-only disk, a
// school computer): a Play that finds nothing to do changes nothing in the instance.
void PackInstallerTest::upToDateInstallWritesNothing() {
    TestHttpServer server;
    QVERIFY(installed(server, {{"mods/a.jar", "a"}, {"config/b.txt", "bb"}}));
    {
        // A first up-to-date Play runs, in its own scope and answering before install returns,
        // before the snapshot. Only a repeated Play is then required to write nothing.
        PackInstaller second;
        Outcome outcome(second);
        second.install(serverInfo(server), "tok");
        QCOMPARE(outcome.completed->count(), 1);
    }
    const auto before = snapshot(instance());

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");

    QCOMPARE(outcome.completed->count(), 1);
    // The whole tree is compared, the launcher's own folder included, not only the pack files.
    QVERIFY(snapshot(instance()) == before);
}

void PackInstallerTest::changedAndNewFiles() {
    TestHttpServer server;
    QVERIFY(installed(server, {{"a.txt", "old a"}, {"b.txt", "same"}}));
    server.clearRequests();
    // a.txt changes content and size, b.txt keeps its bytes, and c/new.txt adds a file in a new
    // folder.
    const Files v2 = {{"a.txt", "new a, longer"}, {"b.txt", "same"}, {"c/new.txt", "c"}};
    publish(server, v2, "/manifests/p1.json", "2");

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(packFiles(), v2);
    // b.txt is not requested: a file whose content already matches is not downloaded again.
    QCOMPARE(
        requestedPaths(server),
        (std::vector<std::string>{"/manifests/p1.json", "/packs/p1/a.txt", "/packs/p1/c/new.txt"}));
    // The displaced version of a.txt was only kept for this apply.
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    // The saved manifest moves to the new version only after the apply succeeded.
    QCOMPARE(ManifestManager().loadLocalManifest("alpha")->version, std::string("2"));
}

void PackInstallerTest::oneFailedDownloadLeavesInstanceUntouched() {
    TestHttpServer server;
    const Files v1 = {{"a.txt", "a1"}, {"b.txt", "b1"}, {"c.txt", "c1"}};
    QVERIFY(installed(server, v1));
    const std::string manifestBefore = readText(Paths::manifestFile("alpha"));
    // A file no manifest lists, which a successful update would treat as an orphan; it must still
    // be there after the failure.
    writeText(instance() / "stray.txt", "orphan");
    publish(server, {{"a.txt", "a2"}, {"b.txt", "b2"}, {"c.txt", "c2"}}, "/manifests/p1.json", "2");
    // The later route makes b.txt answer 404 while a.txt and c.txt download normally.
    server.route("GET", "/packs/p1/b.txt", TestHttpServer::respond(404, "not here"));

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.failed->count(), 1);
    // The failure carries the failing download's HTTP status and NotFound code, alongside the
    // general message.
    QCOMPARE(outcome.error(), QStringLiteral("Download failed for some files"));
    QCOMPARE(int(outcome.code()), int(orv::models::ErrorCode::NotFound));
    QCOMPARE(outcome.failure().httpStatus, 404);
    QVERIFY(log.contains(spdlog::level::err, "Some downloads failed for alpha"));
    Files expected = v1;
    expected["stray.txt"] = "orphan";
    // Neither the new file versions nor orphan removal reached the instance.
    QCOMPARE(packFiles(), expected);
    // The files that arrived stay staged for the next Play; the error page is never applied.
    Files staged = filesBelow(Paths::stagingDir("alpha"));
    // Whatever sits at b.txt in staging is left out of the comparison; only a.txt and c.txt must
    // be there, with their new content.
    staged.erase("b.txt");
    QCOMPARE(staged, (Files{{"a.txt", "a2"}, {"c.txt", "c2"}}));
    // The local manifest is byte for byte what the successful v1 install saved.
    QCOMPARE(readText(Paths::manifestFile("alpha")), manifestBefore);
    QVERIFY(!installer.isRunning());
}

// Files move in path order, so a.txt has been replaced and m.txt added when the move of z.txt
// fails: only the backup can bring a.txt's old version back, and m.txt, which displaced nothing,
// stays. A file left in the backup folder by some earlier apply must not come back. The new a.txt
// goes back to the staging folder for the next Play.
void PackInstallerTest::failedMoveRollsBack() {
    TestHttpServer server;
    const Files v1 = {{"a.txt", "a1"}, {"b.txt", "b1"}};
    QVERIFY(installed(server, v1));
    const std::string manifestBefore = readText(Paths::manifestFile("alpha"));
    // A player's file that must survive the failed apply and the rollback.
    writeText(instance() / "notes.txt", "player's");
    // A leftover in the backup folder. b.txt is unchanged in v2, so the apply never displaces it,
    // and the rollback must not restore this older copy over it.
    writeText(Paths::backupDir("alpha") / "b.txt", "b0 from an older version");
    publish(server, {{"a.txt", "a2"}, {"b.txt", "b1"}, {"m.txt", "m2"}, {"z.txt", "z2"}},
            "/manifests/p1.json", "2");

    PackInstaller installer;
    Outcome outcome(installer);
    // z.txt sorts last, so its move is the last one and fails only after a.txt and m.txt have been
    // moved.
    removeStagedBeforeApply(installer, "z.txt");
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.failed->count(), 1);
    QCOMPARE(outcome.error(), QStringLiteral("Failed to apply update (rolled back)"));
    // The message names the file and carries the system's error text; on failure, the captured log
    // is printed.
    QVERIFY2(log.contains(spdlog::level::err,
                          "Failed to move staged file z.txt: No such file or directory"),
             log.dump().c_str());
    QVERIFY(log.contains(spdlog::level::info, "Rollback completed for alpha"));
    QVERIFY(!log.containsFragment(spdlog::level::err, "Rollback failed"));
    Files expected = v1;
    expected["notes.txt"] = "player's";
    expected["m.txt"] = "m2";
    // v1 is back, m.txt stays since it displaced nothing, and the player's notes are kept.
    QCOMPARE(packFiles(), expected);
    QCOMPARE(readText(Paths::manifestFile("alpha")), manifestBefore);
    // The rollback removes the backup folder, including the stale b.txt placed there before.
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    // Only the new a.txt goes back to staging; m.txt stays in place, and z.txt was removed before
    // the apply.
    QCOMPARE(filesBelow(Paths::stagingDir("alpha")), (Files{{"a.txt", "a2"}}));
    QVERIFY(!installer.isRunning());
}

// Without a previous install only the pack's own folders are cleaned: what the game or the
// player put elsewhere stays, and the launcher's folder is never touched.
void PackInstallerTest::orphansRemovedAfterSuccess() {
    TestHttpServer server;
    writeText(instance() / "logs/latest.log", "game log");
    // Starts with ".orv" but is a different top-level name, so it lies outside the launcher's
    // folder and must be left alone.
    writeText(instance() / ".orvx", "not ours");
    // An unlisted file in mods, a folder the pack uses, so it is an orphan.
    writeText(instance() / "mods/old.jar", "not in the pack");
    // The launcher's folder, which orphan removal never enters.
    writeText(instance() / ".orv/keep.txt", "launcher's");
    // An empty player folder; it must still exist afterwards.
    fs::create_directories(instance() / "saves");
    publish(server, {{"mods/a.jar", "a"}});

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(packFiles(),
             (Files{{"mods/a.jar", "a"}, {"logs/latest.log", "game log"}, {".orvx", "not ours"}}));
    QCOMPARE(readText(instance() / ".orv/keep.txt"), std::string("launcher's"));
    QVERIFY(fs::is_directory(instance() / "saves"));
    // Exactly one orphan is counted: mods/old.jar. logs/latest.log and .orvx sit outside the
    // pack's folders.
    QVERIFY(log.contains(spdlog::level::info, "Found 1 orphan files in " + instance().string()));
    // No install recorded its bytes: it may be the player's, so it is kept aside, not deleted.
    const fs::path kept = instance() / ".orv/removed" /
                          QDate::currentDate().toString("yyyy-MM-dd").toStdString() /
                          "mods/old.jar";
    // The orphan is moved below .orv/removed/<today's date>/ under its pack path, with its bytes
    // unchanged.
    QCOMPARE(readText(kept), std::string("not in the pack"));
    QVERIFY(log.contains(spdlog::level::info, "Kept " + (instance() / "mods/old.jar").string() +
                                                  " aside as " + kept.string()));
}

void PackInstallerTest::downloadAddress_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target");
    // A space becomes %20 and a plus %2B, so the server sees a file name rather than a
    // form-encoded space.
    QTest::newRow("space and plus") << "/packs/p1/"
                                    << "mods/My Mod+1.jar"
                                    << "/packs/p1/mods/My%20Mod%2B1.jar";
    // The path is appended to base_url as given, with no separator added, so a base without a
    // final slash gives "/packs/p1mods/…".
    QTest::newRow("base without final slash") << "/packs/p1"
                                              << "mods/My Mod+1.jar"
                                              << "/packs/p1mods/My%20Mod%2B1.jar";
    // Non-ASCII names are sent as percent-encoded UTF-8 bytes, two bytes per letter here.
    QTest::newRow("non-ASCII as UTF-8") << "/packs/p1/"
                                        << "Пак/ß.txt"
                                        << "/packs/p1/%D0%9F%D0%B0%D0%BA/%C3%9F.txt";
    // Reserved in an address, yet a name every system holds ("?" is no file name on Windows).
    QTest::newRow("reserved characters") << "/packs/p1/"
                                         << "a#b&c=d%e;f[g].txt"
                                         << "/packs/p1/a%23b%26c%3Dd%25e%3Bf%5Bg%5D.txt";
    // Unreserved characters pass through without encoding.
    QTest::newRow("unreserved characters") << "/packs/p1/"
                                           << "A-z_0.9~x"
                                           << "/packs/p1/A-z_0.9~x";
}

void PackInstallerTest::downloadAddress() {
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, target);
    TestHttpServer server;
    const std::string file = path.toStdString();
    // The route uses the raw path; the request target checked below shows the encoded form
    // actually sent.
    server.route("GET", base.toStdString() + file, TestHttpServer::respond(200, "payload"));
    // This manifest has only base_url and files, no pack_id, version or java_version, and the
    // install still completes.
    const json manifest = {
        {"base_url", server.url(base.toStdString())},
        {"files", {{{"path", file}, {"sha256", sha256Of("payload")}, {"size", 7}}}}};
    server.route("GET", "/m.json", TestHttpServer::respond(200, manifest.dump()));

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server, "alpha", "/m.json"), "tok");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.completed->count(), 1);
    // The last request is the file download, since the manifest is fetched first.
    QCOMPARE(server.requests().back().target, target.toStdString());
    // utf8Path turns the UTF-8 pack path into a filesystem path, so the non-ASCII row finds its
    // file on every platform.
    QCOMPARE(readText(instance() / utf8Path(file)), std::string("payload"));
}

// The local manifest records no address; the repair uses the one the caller knows now.
void PackInstallerTest::repairFetchesFromGivenAddress() {
    TestHttpServer server;
    const Files files = {{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "cccc"}};
    QVERIFY(installed(server, files));
    // Same size as the original, so only a check of the content, not of the size, finds the
    // damage.
    writeText(instance() / "a.txt", "AAAA"); // same size, damaged
    fs::remove(instance() / "b.txt");
    // The address used for the install now fails, so the repair can only succeed through the
    // address it is given.
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(404, ""));
    // The same files are published under a new manifest path.
    publish(server, files, "/v2/manifest.json");
    server.clearRequests();

    PackInstaller installer;
    Outcome outcome(installer);
    installer.repair("alpha", "tok2", server.url("/v2/manifest.json"));
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(packFiles(), files);
    // c.txt is intact and not requested; the damaged a.txt and the missing b.txt are fetched
    // again, and the manifest comes from the new address.
    QCOMPARE(requestedPaths(server),
             (std::vector<std::string>{"/packs/p1/a.txt", "/packs/p1/b.txt", "/v2/manifest.json"}));
    // Every request of the repair carries the token passed to repair, not the one from the
    // install.
    for (const auto& request : server.requests())
        QCOMPARE(request.header("Authorization"), std::string("Bearer tok2"));
}

void PackInstallerTest::packHostElsewhereOverHttpGetsNoToken() {
    TestHttpServer api;
    TestHttpServer packHost;
    const Files files = {{"mods/a.jar", content(3000, 'a')}, {"b.txt", "b"}};
    // publish also sets the API base to packHost; the next line points it back at the api server,
    // leaving packHost a different host.
    json manifest = publish(packHost, files);
    orv::core::Config::instance().endpoints.base_url = api.url("/api");
    // The manifest comes from the API server but names packHost as base_url for the files.
    api.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(api), "tok");
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.error(), QString());
    QCOMPARE(packFiles(), files);
    // The manifest request to the API host carries the token.
    QCOMPARE(api.requests().at(0).header("Authorization"), std::string("Bearer tok"));
    QCOMPARE(requestedPaths(packHost),
             (std::vector<std::string>{"/packs/p1/b.txt", "/packs/p1/mods/a.jar"}));
    // No request to the other host carries an Authorization header at all.
    for (const auto& request : packHost.requests())
        QCOMPARE(request.headerCount("Authorization"), std::size_t(0));
}

// The main host lacks one file: the mirrors are asked for it in the manifest's order, at their own
// base followed by the same encoded path, without the token (another origin over plain HTTP),
// and whatever a mirror sends must check out like the main host's answer would.
void PackInstallerTest::mirrors_data() {
    QTest::addColumn<QString>("secondMirrorBody"); // empty: it lacks the file as well
    QTest::addColumn<bool>("completes");
    QTest::newRow("the second mirror has it") << "bbbb" << true;
    // The mirror answers, but with bytes whose digest differs from the manifest's, so the file is
    // refused and the install fails.
    QTest::newRow("the second mirror sends other bytes") << "BBBB" << false;
    // With an empty body the second mirror gets no route either, so no source has the file.
    QTest::newRow("no source has it") << "" << false;
}

void PackInstallerTest::mirrors() {
    QFETCH(QString, secondMirrorBody);
    QFETCH(bool, completes);
    const std::string missing = "mods/My Mod+1.jar";
    // The percent-encoded form of `missing` that both mirrors must receive after their own base.
    const std::string encoded = "mods/My%20Mod%2B1.jar";
    TestHttpServer server;
    TestHttpServer firstMirror;
    TestHttpServer secondMirror;
    const Files v1 = {{"a.txt", "a1"}};
    // v1 is installed first, so a failed update must leave it in place.
    QVERIFY(installed(server, v1));
    const Files v2 = {{"a.txt", "a2"}, {missing, "bbbb"}};
    json manifest = publish(server, v2, "/manifests/p1.json", "2");
    // The main host answers 404 for the file only the mirrors can provide.
    server.route("GET", "/packs/p1/" + missing, TestHttpServer::respond(404, "not here"));
    if (!secondMirrorBody.isEmpty()) {
        secondMirror.route("GET", "/two/p1/" + missing,
                           TestHttpServer::respond(200, secondMirrorBody.toStdString(),
                                                   "application/octet-stream"));
    }
    // The first mirror's base "/one/" has no route at all, so it always fails; the second mirror's
    // base includes the pack folder.
    const std::vector<std::string> mirrors = {firstMirror.url("/one/"),
                                              secondMirror.url("/two/p1/")};
    // The mirrors are added after publish, so the manifest route is set again with the extended
    // JSON.
    manifest["mirrors"] = mirrors;
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));
    // Cleared so that the v1 install's requests do not count below.
    server.clearRequests();

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.error(),
             completes ? QString() : QStringLiteral("Download failed for some files"));
    // A failed update leaves v1 as it was.
    QCOMPARE(packFiles(), completes ? v2 : v1);
    // The mirrors are kept in the local manifest only when the update completed; otherwise the v1
    // manifest, with none, stays.
    QCOMPARE(ManifestManager().loadLocalManifest("alpha")->mirrors,
             completes ? mirrors : std::vector<std::string>());
    const std::vector<std::string> paths = requestedPaths(server);
    // A set, so the check ignores how many times the main host was asked for each path.
    QCOMPARE(
        std::set<std::string>(paths.begin(), paths.end()),
        (std::set<std::string>{"/manifests/p1.json", "/packs/p1/a.txt", "/packs/p1/" + missing}));
    // Each mirror is asked for the missing file only, the first before the second.
    QVERIFY(!firstMirror.requests().empty());
    for (const auto& request : firstMirror.requests()) {
        QCOMPARE(request.target, "/one/" + encoded);
        QCOMPARE(request.headerCount("Authorization"), std::size_t(0));
    }
    QVERIFY(!secondMirror.requests().empty());
    for (const auto& request : secondMirror.requests()) {
        QCOMPARE(request.target, "/two/p1/" + encoded);
        QCOMPARE(request.headerCount("Authorization"), std::size_t(0));
        // Each request to the second mirror arrived no earlier than the first mirror's first
        // request.
        QVERIFY(request.arrival >= firstMirror.requests().front().arrival);
    }
}

// A launcher killed in the middle of saving the local manifest leaves its temporary file behind.
void PackInstallerTest::unfinishedManifestSavesRemoved() {
    TestHttpServer server;
    const Files files = {{"a.txt", "a"}};
    QVERIFY(installed(server, files));
    const fs::path folder = Paths::manifestFile("alpha").parent_path();
    // Leftovers: ".manifest.json." followed by six letters or digits.
    const std::vector<std::string> leftovers = {".manifest.json.a1B2c3", ".manifest.json.ZZZZZZ"};
    // Look-alikes that must survive: seven characters, a dash, no leading dot, another base name.
    const std::vector<std::string> others = {".manifest.json.a1B2c3d", ".manifest.json.a1-2c3",
                                             "manifest.json.a1B2c3", ".config.json.a1B2c3"};
    // Truncated JSON, as an interrupted save would leave.
    for (const auto& name : leftovers)
        writeText(folder / name, "{\"pack_id\":");
    for (const auto& name : others)
        writeText(folder / name, "kept");
    // The real manifest's bytes before the install, compared with afterwards.
    const std::string saved = readText(Paths::manifestFile("alpha"));

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.completed->count(), 1);
    for (const auto& name : leftovers)
        QVERIFY2(!fs::exists(folder / name), name.c_str());
    for (const auto& name : others)
        QCOMPARE(readText(folder / name), std::string("kept"));
    QCOMPARE(readText(Paths::manifestFile("alpha")), saved);
    // The count is 2: only the two leftovers matched.
    QVERIFY(log.contains(spdlog::level::info, "Removed 2 unfinished manifest saves for alpha"));
}

void PackInstallerTest::repairWithoutLocalManifest() {
    TestHttpServer server;
    publish(server, {{"a.txt", "a"}});
    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    // "beta" was never installed, so no local manifest exists for it.
    installer.repair("beta", "tok", server.url("/manifests/p1.json"));

    // The failure is counted without waiting, so it is sent before repair returns, with "beta" as
    // its id.
    QCOMPARE(outcome.failed->count(), 1);
    QCOMPARE(outcome.failed->at(0).at(0).toString(), QStringLiteral("beta"));
    QCOMPARE(outcome.error(), QStringLiteral("No local manifest found"));
    QVERIFY(log.contains(spdlog::level::err, "No local manifest for beta — cannot repair"));
    // The repair stops before any request, even for the manifest at the given address.
    QCOMPARE(server.requestCount(), std::size_t(0));
    // Checks that no "alpha" folder exists: the request for "beta" touched no instance folder.
    QVERIFY(!fs::exists(instance("beta")));
}

// After a cancel nothing of the cancelled install is applied or announced, and a new install
// starts at once; a staged file that it does not need is never applied.
void PackInstallerTest::cancelThenNewInstall() {
    TestHttpServer server;
    // 1 << 20, one MiB, for each of two files, served slowly so both are still arriving when
    // cancel is called.
    const std::string big = content(1 << 20, 'x');
    server.route("GET", "/packs/slow/big1.bin", server.slowBody(big, 1000, 20ms));
    server.route("GET", "/packs/slow/big2.bin", server.slowBody(big, 1000, 20ms));
    // A second manifest at another path that lists only the two slow files.
    json slow = {{"base_url", server.url("/packs/slow/")}, {"files", json::array()}};
    for (const char* name : {"big1.bin", "big2.bin"})
        slow["files"].push_back({{"path", name}, {"sha256", sha256Of(big)}, {"size", big.size()}});
    server.route("GET", "/manifests/slow.json", TestHttpServer::respond(200, slow.dump()));
    const Files fresh = {{"a.txt", "fresh"}, {"b.txt", "current"}};
    publish(server, fresh);
    // The fresh pack's b.txt is already in place, so the second install needs to download only
    // a.txt.
    writeText(instance() / "b.txt", "current");

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server, "alpha", "/manifests/slow.json"), "tok");
    // Both slow downloads have started and progress has been reported at least twice before the
    // cancel.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.progress->count() >= 2, kWaitMs);

    // cancel takes effect at once: the installer is not running when it returns, although the
    // server is still sending.
    installer.cancel();
    QVERIFY(!installer.isRunning());
    // What a cancelled or failed install may leave behind, for a file that is up to date.
    writeText(Paths::stagingDir("alpha") / "b.txt", "stale");
    // Progress reports from the cancelled batch are dropped, so the last report below comes from
    // the new install.
    outcome.progress->clear();
    // The same installer object is used again immediately after the cancel.
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());
    // 300 ms lets any late answer or report from the cancelled downloads arrive before the counts
    // are checked.
    QTest::qWait(300); // room for anything late of the cancelled batch

    QCOMPARE(outcome.failed->count(), 0);
    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(packFiles(), fresh);
    // The staging folder is gone after success, and the stale staged b.txt never reached the
    // instance (b.txt still reads "current").
    QVERIFY(!fs::exists(Paths::stagingDir("alpha")));
    const auto last = outcome.progress->last().at(0).value<DownloadProgress>();
    // The new install downloaded one file, a.txt.
    QCOMPARE(last.totalFiles, 1);
    QCOMPARE(last.completedFiles, 1);
    // The saved manifest lists the fresh pack's two files, not the two slow ones.
    QCOMPARE(ManifestManager().loadLocalManifest("alpha")->files.size(), std::size_t(2));
    // Waits until the server has no requests open, so the slow responses do not reach the next
    // test.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, kWaitMs);
}

void PackInstallerTest::secondInstallWhileRunning() {
    TestHttpServer server;
    publish(server, {{"a.txt", "a"}});
    // a.txt is held until released, so the first install is still running when the second call
    // comes.
    server.route("GET", "/packs/p1/a.txt",
                 server.heldUntilReleased("a", TestHttpServer::respond(200, "a")));
    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    // The held download has reached the server.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 1, kWaitMs);

    // The second call, for "beta", is refused with a warning and no answer, while the first
    // install continues.
    installer.install(serverInfo(server, "beta"), "tok");
    QVERIFY(log.contains(spdlog::level::warn, "PackInstaller already running"));
    QCOMPARE(outcome.answers(), 0);
    server.release("a");
    QVERIFY(outcome.wait());
    // Room for a late answer to the refused call to show up in the counts below.
    QTest::qWait(100);
    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(outcome.completed->at(0).at(0).toString(), QStringLiteral("alpha"));
    QCOMPARE(outcome.failed->count(), 0);
    // The refused install created nothing for "beta".
    QVERIFY(!fs::exists(instance("beta")));
}

void PackInstallerTest::manifestNotFetched() {
    TestHttpServer server;
    // No route is set, so the manifest request gets 404.
    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    // The failure is counted without waiting: it is sent before install returns.
    QCOMPARE(outcome.failed->count(), 1);
    QCOMPARE(outcome.error(), QStringLiteral("Failed to fetch manifest"));
    QCOMPARE(int(outcome.code()), int(orv::models::ErrorCode::NotFound));
    // The error's subject is the manifest URL that failed.
    QCOMPARE(outcome.failure().subject, server.url("/manifests/p1.json"));
    QVERIFY(log.contains(spdlog::level::err, "Failed to fetch manifest from " +
                                                 server.url("/manifests/p1.json") + " (HTTP 404)"));
    QVERIFY(!installer.isRunning());
    // A failed manifest fetch creates no instance folder.
    QVERIFY(!fs::exists(instance()));
}

void PackInstallerTest::unsafeManifestRefused_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("error");
    // A path that climbs out of the instance folder through "..".
    QTest::newRow("climbs out") << QStringList{"mods/a.jar", "../escaped.txt"}
                                << "Unsafe file path in manifest: \"../escaped.txt\"";
    // An absolute path inside m_dir, outside the instances folder; the test checks no file appears
    // there.
    const QString absolute =
        QString::fromStdString((fs::path(m_dir.path().toStdString()) / "abs.txt").string());
    QTest::newRow("absolute") << QStringList{absolute}
                              << "Unsafe file path in manifest: \"" + absolute + "\"";
    // a.txt is listed twice, with another file in between.
    QTest::newRow("duplicate") << QStringList{"a.txt", "mods/b.jar", "a.txt"}
                               << "Duplicate file path in manifest: \"a.txt\"";
    // A pack path into the launcher's own folder is refused like one outside the instance.
    QTest::newRow("the local manifest") << QStringList{".orv/manifest.json"}
                                        << "Unsafe file path in manifest: \".orv/manifest.json\"";
}

void PackInstallerTest::unsafeManifestRefused() {
    QFETCH(QStringList, paths);
    QFETCH(QString, error);
    TestHttpServer server;
    json manifest = {{"base_url", server.url("/packs/p1/")}, {"files", json::array()}};
    for (const QString& path : paths) {
        // The entries carry no sha256; the refusal happens before any digest matters.
        manifest["files"].push_back({{"path", path.toStdString()}, {"size", 1}});
        // Each path is routed, so a download attempt would succeed; the request count below shows
        // none is made.
        server.route("GET", "/packs/p1/" + path.toStdString(), TestHttpServer::respond(200, "x"));
    }
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");

    QCOMPARE(outcome.failed->count(), 1);
    QCOMPARE(outcome.error(), error);
    QCOMPARE(int(outcome.code()), int(orv::models::ErrorCode::InvalidPack));
    QVERIFY(
        log.contains(spdlog::level::err, "Refusing manifest for alpha: " + error.toStdString()));
    QVERIFY(!installer.isRunning());
    // One request, the manifest; no file is fetched.
    QCOMPARE(server.requestCount(), std::size_t(1));
    QVERIFY(!fs::exists(instance()));
    // Nothing was written above the instances folder or at the absolute path.
    QVERIFY(!fs::exists(Paths::instancesDir() / "escaped.txt"));
    QVERIFY(!fs::exists(fs::path(m_dir.path().toStdString()) / "abs.txt"));
}

void PackInstallerTest::invalidServerIdRefused_data() {
    QTest::addColumn<QString>("id");
    // Each of these ids is empty, is a parent reference or contains a separator.
    QTest::newRow("empty") << "";
    QTest::newRow("parent") << "..";
    QTest::newRow("climbs out") << "../outside";
    QTest::newRow("nested") << "a/b";
}

void PackInstallerTest::invalidServerIdRefused() {
    QFETCH(QString, id);
    TestHttpServer server;
    publish(server, {{"a.txt", "a"}});
    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server, id.toStdString()), "tok");
    QCOMPARE(outcome.failed->count(), 1);
    // The failure carries the id exactly as given, even an empty one.
    QCOMPARE(outcome.failed->at(0).at(0).toString(), id);
    QCOMPARE(outcome.error(), QStringLiteral("Invalid server id"));
    // The id is refused before any request, the manifest's included.
    QCOMPARE(server.requestCount(), std::size_t(0));
    // The instances folder stays empty.
    QCOMPARE(std::distance(fs::directory_iterator(Paths::instancesDir()), {}), 0);
    QVERIFY(!fs::exists(Paths::dataDir() / "outside"));
}

// A game must never start with the launch section of an older pack: when the new manifest cannot
// be recorded the install fails, and the files it lists stay as applied.
void PackInstallerTest::manifestSaveFailureFailsInstall() {
    TestHttpServer server;
    // A folder at the local manifest's path makes saving the manifest fail.
    fs::create_directories(Paths::manifestFile("alpha"));
    writeText(instance() / "stray.txt", "kept");
    publish(server, {{"a.txt", "a"}});
    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());
    // No completion is sent when the manifest cannot be saved.
    QCOMPARE(outcome.completed->count(), 0);
    QCOMPARE(outcome.error(), QStringLiteral("Failed to save local manifest"));
    // The applied file stays in place and the stray file is still there.
    QCOMPARE(packFiles(), (Files{{"a.txt", "a"}, {"stray.txt", "kept"}}));
    QVERIFY(!installer.isRunning());
}

// The game writes its options, worlds, logs and screenshots into the instance folder; no Play
// and no pack update may delete them. A player's extra jar among the pack's mods goes, and so do
// the files the pack drops.
void PackInstallerTest::playerFilesSurvivePlaysAndUpdates() {
    TestHttpServer server;
    const Files v1 = {
        {"mods/a.jar", "a1"}, {"mods/b.jar", "b1"}, {"config/c.toml", "c1"}, {"icon.png", "i1"}};
    QVERIFY(installed(server, v1));
    // Files the game writes; none of them is listed by the pack.
    const Files player = {{"options.txt", "fov:90"},
                          {"servers.dat", "servers"},
                          {"saves/World/level.dat", "level"},
                          {"saves/World/region/r.0.0.mca", "region"},
                          {"screenshots/2024-06-11.png", "png"},
                          {"logs/latest.log", "log"},
                          {"crash-reports/crash.txt", "crash"},
                          {"resourcepacks/mine.zip", "rp"},
                          {"shaderpacks/mine.zip", "shader"}};
    for (const auto& [path, text] : player)
        writeText(instance() / path, text);
    // A player's jar in mods, a pack folder; it is absent from `expected`, so the first Play
    // removes it.
    writeText(instance() / "mods/extra.jar", "player's jar");

    Files expected = v1;
    expected.insert(player.begin(), player.end());
    // Three Plays with an unchanged pack. Each completion is counted without waiting, so each
    // answers before install returns.
    for (int play = 1; play <= 3; ++play) {
        PackInstaller installer;
        Outcome outcome(installer);
        installer.install(serverInfo(server), "tok");
        QCOMPARE(outcome.completed->count(), 1);
        QCOMPARE(packFiles(), expected);
    }

    // v2 drops mods/b.jar and icon.png, adds mods/d.jar and changes config/c.toml.
    const Files v2 = {{"mods/a.jar", "a1"}, {"mods/d.jar", "d2"}, {"config/c.toml", "c2"}};
    publish(server, v2, "/manifests/p1.json", "2");
    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.completed->count(), 1);
    expected = v2;
    expected.insert(player.begin(), player.end());
    // The dropped files are gone and every player file is kept.
    QCOMPARE(packFiles(), expected);
}

void PackInstallerTest::unusableManifestRefused_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error");
    const QString noFiles = QStringLiteral("Manifest lists no files");
    const QString java = QStringLiteral("Unsupported java_version in manifest: %1");
    // A single valid file entry, reused by the java_version rows so that only java_version is at
    // fault.
    const QString file = QStringLiteral(R"([{"path":"mods/a.jar","sha256":"%1","size":2}])")
                             .arg(QString::fromStdString(sha256Of("a2")));
    // An object with no "files" key fails with the same message as an empty list.
    QTest::newRow("empty object") << "{}" << noFiles;
    QTest::newRow("empty file list") << R"({"pack_id":"p1","files":[]})" << noFiles;
    QTest::newRow("java_version 0")
        << QStringLiteral(R"({"java_version":0,"files":%1})").arg(file) << java.arg(0);
    QTest::newRow("java_version -1")
        << QStringLiteral(R"({"java_version":-1,"files":%1})").arg(file) << java.arg(-1);
    // A JSON false is read as 0, and the message shows 0.
    QTest::newRow("java_version false reads as 0")
        << QStringLiteral(R"({"java_version":false,"files":%1})").arg(file) << java.arg(0);
    // A positive version that is still refused.
    QTest::newRow("java_version 7")
        << QStringLiteral(R"({"java_version":7,"files":%1})").arg(file) << java.arg(7);
}

// Such a manifest fails before anything is written: the pack, the player's files and the local
// manifest stay as they are.
void PackInstallerTest::unusableManifestRefused() {
    QFETCH(QString, body);
    QFETCH(QString, error);
    TestHttpServer server;
    QVERIFY(installed(server, {{"mods/a.jar", "a1"}, {"b.txt", "b1"}}));
    writeText(instance() / "mods/extra.jar", "player's");
    writeText(instance() / "options.txt", "player's");
    const Files before = filesBelow(instance());
    json manifest = json::parse(body.toStdString());
    // base_url is added only to bodies that have a "files" key, so the "{}" row stays entirely
    // empty.
    if (manifest.contains("files"))
        manifest["base_url"] = server.url("/packs/p1/");
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));
    // The file is routed, so a download attempt would succeed; the request check below shows none
    // is made.
    server.route("GET", "/packs/p1/mods/a.jar", TestHttpServer::respond(200, "a2"));
    server.clearRequests();

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");

    QCOMPARE(outcome.failed->count(), 1);
    QCOMPARE(outcome.error(), error);
    QCOMPARE(int(outcome.code()), int(orv::models::ErrorCode::InvalidPack));
    QVERIFY(
        log.contains(spdlog::level::err, "Refusing manifest for alpha: " + error.toStdString()));
    QVERIFY(!installer.isRunning());
    // Only the manifest is requested.
    QCOMPARE(requestedPaths(server), std::vector<std::string>{"/manifests/p1.json"});
    // The whole instance, the launcher's folder included, is byte for byte as before.
    QCOMPARE(filesBelow(instance()), before);
    QVERIFY(!fs::exists(Paths::stagingDir("alpha")));
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
}

void PackInstallerTest::untidyPathInstalledOnce_data() {
    QTest::addColumn<QString>("path");
    // Each row spells mods/a.jar with redundant "." parts or separators.
    QTest::newRow("leading ./") << "./mods/a.jar";
    QTest::newRow("double separator") << "mods//a.jar";
    QTest::newRow("inner ./") << "mods/./a.jar";
    QTest::newRow("trailing /.") << "mods/a.jar/.";
    QTest::newRow("all at once") << ".//mods/.//a.jar/";
}

// The tidied path is the file's name: it is downloaded from there, kept there, recorded so, and
// found up to date on the next Play instead of being deleted as an orphan.
void PackInstallerTest::untidyPathInstalledOnce() {
    QFETCH(QString, path);
    TestHttpServer server;
    const json manifest = {
        {"base_url", server.url("/packs/p1/")},
        {"files", {{{"path", path.toStdString()}, {"sha256", sha256Of("a")}, {"size", 1}}}}};
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));
    server.route("GET", "/packs/p1/mods/a.jar", TestHttpServer::respond(200, "a"));

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.completed->count(), 1);
    // The download uses the tidied path.
    QCOMPARE(server.requests().back().target, std::string("/packs/p1/mods/a.jar"));
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}}));
    // The local manifest records the tidied path.
    QCOMPARE(ManifestManager().loadLocalManifest("alpha")->files.at(0).path,
             std::string("mods/a.jar"));

    server.clearRequests();
    PackInstaller again;
    Outcome second(again);
    LogCapture log;
    again.install(serverInfo(server), "tok");
    // The next Play answers before install returns, as an up-to-date install does.
    QCOMPARE(second.completed->count(), 1);
    QVERIFY(log.contains(spdlog::level::info, "All files up to date for alpha"));
    // Only the manifest is fetched again.
    QCOMPARE(requestedPaths(server), std::vector<std::string>{"/manifests/p1.json"});
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}}));
}

// `v1` is installed, then the `player` entries are added and the pack is updated to `v2`; `after`
// is what the instance then holds. With a later failure in the same apply (the last file cannot
// be moved), the rollback must restore the instance exactly, and the next Play downloads only
// that file.
void PackInstallerTest::shapeChange_data() {
    QTest::addColumn<QStringList>("v1");
    QTest::addColumn<QStringList>("player");
    QTest::addColumn<QStringList>("v2");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("lateFailure");
    // Each of the four rows is added twice, with and without a failure late in the apply.
    for (const bool late : {false, true}) {
        const char* suffix = late ? ", rolled back" : "";
        // config/foo turns from a file into a folder holding bar.toml.
        QTest::addRow("file to folder%s", suffix)
            << QStringList{"config/foo=old", "a.txt=a1"} << QStringList()
            << QStringList{"config/foo/bar.toml=bar", "a.txt=a2"}
            << QStringList{"config/foo/bar.toml=bar", "a.txt=a2"} << late;
        // config/foo turns from a folder of two files into a file, beside a player's options.txt.
        QTest::addRow("folder to file%s", suffix)
            << QStringList{"config/foo/bar.toml=bar", "config/foo/baz.toml=baz", "a.txt=a1"}
            << QStringList{"options.txt=mine"} << QStringList{"config/foo=file", "a.txt=a2"}
            << QStringList{"config/foo=file", "a.txt=a2", "options.txt=mine"} << late;
        // An empty folder the player made stands where the new pack puts a file.
        QTest::addRow("empty folder to file%s", suffix)
            << QStringList{"config/x.toml=x", "a.txt=a1"} << QStringList{"config/foo/"}
            << QStringList{"config/x.toml=x", "config/foo=file", "a.txt=a2"}
            << QStringList{"config/x.toml=x", "config/foo=file", "a.txt=a2"} << late;
        // A file the player put at config/foo stands where the new pack needs a folder; it does
        // not survive the update.
        QTest::addRow("unlisted file where a folder goes%s", suffix)
            << QStringList{"a.txt=a1"} << QStringList{"config/foo=mine"}
            << QStringList{"config/foo/bar.toml=bar", "a.txt=a2"}
            << QStringList{"config/foo/bar.toml=bar", "a.txt=a2"} << late;
    }
    // The apply looks at a folder once it holds one of its files: "config" here, not "config/foo".
    // (A rollback would leave the new config/a.toml in place, as it does any file added at a new
    // path, so this row has no rolled-back twin.)
    QTest::addRow("file to folder beside a file put in place before")
        << QStringList{"config/foo=old", "a.txt=a1"} << QStringList()
        << QStringList{"config/a.toml=a", "config/foo/bar.toml=bar", "a.txt=a2"}
        << QStringList{"config/a.toml=a", "config/foo/bar.toml=bar", "a.txt=a2"} << false;
}

void PackInstallerTest::shapeChange() {
    QFETCH(QStringList, v1);
    QFETCH(QStringList, player);
    QFETCH(QStringList, v2);
    QFETCH(QStringList, after);
    QFETCH(bool, lateFailure);
    TestHttpServer server;
    QVERIFY(installed(server, filesFrom(v1)));
    // The player's entries are added after v1 is installed and before the update.
    createInInstance(player);
    // What a rollback must restore exactly.
    const Files before = packFiles();
    const std::string manifestBefore = readText(Paths::manifestFile("alpha"));
    Files update = filesFrom(v2);
    Files expected = filesFrom(after);
    // zz.txt sorts after every other path, so its failed move comes after all the shape changes
    // have been made.
    if (lateFailure) {
        update["zz.txt"] = "z";
        expected["zz.txt"] = "z";
    }
    publish(server, update, "/manifests/p1.json", "2");

    PackInstaller installer;
    Outcome outcome(installer);
    if (lateFailure)
        removeStagedBeforeApply(installer, "zz.txt");
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());
    // The backup folder is gone after success and after rollback alike.
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    if (lateFailure) {
        QCOMPARE(outcome.error(), QStringLiteral("Failed to apply update (rolled back)"));
        QVERIFY2(!log.containsFragment(spdlog::level::err, "Rollback failed"), log.dump().c_str());
        // After the rollback, the pack files match the state before the update.
        QCOMPARE(packFiles(), before);
        // packFiles cannot see empty folders, so the player's empty folder is checked directly.
        for (const QString& entry : player) {
            if (entry.endsWith('/'))
                QVERIFY(fs::is_directory(instance() / entry.toStdString()));
        }
        QCOMPARE(readText(Paths::manifestFile("alpha")), manifestBefore);
    } else {
        QCOMPARE(outcome.completed->count(), 1);
        QCOMPARE(packFiles(), expected);
    }

    // A second Play finishes the update. After success nothing is downloaded; after the rollback
    // only zz.txt is, as the other files are still staged.
    server.clearRequests();
    PackInstaller next;
    Outcome nextOutcome(next);
    next.install(serverInfo(server), "tok");
    QVERIFY(nextOutcome.wait());
    QCOMPARE(nextOutcome.completed->count(), 1);
    QCOMPARE(packFiles(), expected);
    std::vector<std::string> requested{"/manifests/p1.json"};
    if (lateFailure)
        requested.push_back("/packs/p1/zz.txt");
    QCOMPARE(requestedPaths(server), requested);
}

void PackInstallerTest::folderHoldingPlayerFilesBlocksUpdate_data() {
    QTest::addColumn<QStringList>("v1");
    QTest::addColumn<QStringList>("player");
    QTest::addColumn<QStringList>("v2");
    QTest::addColumn<QString>("folder");
    // A player's folder z stands where v2 puts a file named z.
    QTest::newRow("a folder the pack never installed")
        << QStringList{"a.txt=a1"} << QStringList{"z/keep.txt=mine"}
        << QStringList{"a.txt=a2", "m.txt=m2", "z=new"} << "z";
    // The player added mine.toml to config/foo, a pack folder that v2 turns into a file.
    QTest::newRow("a pack folder the player added to")
        << QStringList{"config/foo/bar.toml=bar", "a.txt=a1"}
        << QStringList{"config/foo/mine.toml=mine"} << QStringList{"config/foo=new", "a.txt=a2"}
        << "config/foo";
}

// A folder where the new pack puts a file is set aside only when it holds nothing but the
// previous pack's files. Otherwise the update fails before the first move, naming the folder.
void PackInstallerTest::folderHoldingPlayerFilesBlocksUpdate() {
    QFETCH(QStringList, v1);
    QFETCH(QStringList, player);
    QFETCH(QStringList, v2);
    QFETCH(QString, folder);
    TestHttpServer server;
    QVERIFY(installed(server, filesFrom(v1)));
    createInInstance(player);
    // Taken with the launcher's folder included, so the comparison below covers more than pack
    // files.
    const Files before = filesBelow(instance());
    // v2 changes every file, so each of them must be downloaded and staged.
    publish(server, filesFrom(v2), "/manifests/p1.json", "2");

    PackInstaller installer;
    Outcome outcome(installer);
    LogCapture log;
    installer.install(serverInfo(server), "tok");
    QVERIFY(outcome.wait());

    // The reason names the blocking folder by its pack path.
    const QString reason = "the folder " + folder + " holds files the pack did not install";
    QCOMPARE(outcome.failed->count(), 1);
    QCOMPARE(outcome.error(), "Failed to apply update (rolled back): " + reason);
    QVERIFY(
        log.contains(spdlog::level::err, "Cannot apply update for alpha: " + reason.toStdString()));
    // The digest record follows the files as the check found them, whatever came of the install.
    const auto launcherOwn = [](const auto& entry) {
        // The staging folder and the digest record may change even when the update fails, so both
        // are left out.
        return entry.first.starts_with(".orv/staging/") || entry.first == ".orv/hashes";
    };
    // Apart from those two, the instance is exactly as before, the player's files included.
    Files now = filesBelow(instance());
    std::erase_if(now, launcherOwn);
    Files expected = before;
    std::erase_if(expected, launcherOwn);
    QCOMPARE(now, expected);
    // No backup is left, since the failure came before the first move.
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    // Every file of the update changed, so all of them wait in the staging folder.
    QCOMPARE(filesBelow(Paths::stagingDir("alpha")), filesFrom(v2));
}

void PackInstallerTest::verifiedStagedFilesReused_data() {
    QTest::addColumn<bool>("cancelled");
    // Partial state is left by a cancel.
    QTest::newRow("after a cancel") << true;
    // Partial state is left by a download that failed with 503.
    QTest::newRow("after a failed download") << false;
}

// The files that arrived and verified are not fetched again by the next Play.
void PackInstallerTest::verifiedStagedFilesReused() {
    QFETCH(bool, cancelled);
    TestHttpServer server;
    const Files files = {{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "cccc"}};
    publish(server, files);
    // b.txt is either held, so it is still pending at the cancel, or answered with 503, so the
    // install fails.
    server.route("GET", "/packs/p1/b.txt",
                 cancelled ? server.heldUntilReleased("b", TestHttpServer::respond(200, "bbbb"))
                           : TestHttpServer::respond(503, "busy"));

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    if (cancelled) {
        // Waits until a.txt and c.txt have arrived, so exactly two files are staged and verified
        // at the cancel.
        QTRY_VERIFY_WITH_TIMEOUT(
            !outcome.progress->isEmpty() &&
                outcome.progress->last().at(0).value<DownloadProgress>().completedFiles == 2,
            kWaitMs);
        // The held response is released only after the cancel, so it reaches no running install.
        installer.cancel();
        server.release("b");
    } else {
        QVERIFY(outcome.wait());
        QCOMPARE(outcome.error(), QStringLiteral("Download failed for some files"));
    }

    // b.txt is now served normally for the next Play.
    server.route("GET", "/packs/p1/b.txt", TestHttpServer::respond(200, "bbbb"));
    server.clearRequests();
    PackInstaller again;
    Outcome second(again);
    LogCapture log;
    again.install(serverInfo(server), "tok");
    QVERIFY(second.wait());
    QCOMPARE(second.completed->count(), 1);
    // The two files that arrived before are reused from staging.
    QVERIFY(log.contains(spdlog::level::info, "Reusing 2 staged files for alpha"));
    // Only the file missing from staging is downloaded, plus the manifest.
    QCOMPARE(requestedPaths(server),
             (std::vector<std::string>{"/manifests/p1.json", "/packs/p1/b.txt"}));
    QCOMPARE(packFiles(), files);
    // Success removes the staging folder.
    QVERIFY(!fs::exists(Paths::stagingDir("alpha")));
}

// Everything that needs updating is staged and verified already: the install applies it at once.
void PackInstallerTest::stagedCopyAppliedWithoutDownload() {
    TestHttpServer server;
    QVERIFY(installed(server, {{"a.txt", "a1"}, {"b.txt", "b1"}}));
    // a.txt changes content and size, b.txt stays the same.
    const Files v2 = {{"a.txt", "a2, longer"}, {"b.txt", "b1"}};
    publish(server, v2, "/manifests/p1.json", "2");
    // The staged a.txt already holds exactly the new content, so its digest matches the manifest.
    writeText(Paths::stagingDir("alpha") / "a.txt", "a2, longer");
    server.clearRequests();

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");

    // Counted without waiting: the apply runs before install returns, with no progress report.
    QCOMPARE(outcome.completed->count(), 1);
    // No progress is reported, since nothing is downloaded.
    QCOMPARE(outcome.progress->count(), 0);
    QCOMPARE(requestedPaths(server), std::vector<std::string>{"/manifests/p1.json"});
    QCOMPARE(packFiles(), v2);
    QCOMPARE(ManifestManager().loadLocalManifest("alpha")->version, std::string("2"));
    QVERIFY(!fs::exists(Paths::stagingDir("alpha")));
}

// Only what can be checked against the new manifest stays staged: a corrupt copy, an older
// version, a copy without a digest to check, one that is not needed, a stray file and an old
// folder are deleted before the downloads start, so none of them is ever applied. A partial
// download of a file still to be fetched stays for the download to resume.
void PackInstallerTest::staleStagedFilesDiscarded() {
    TestHttpServer server;
    const Files files = {{"a.txt", "aaaa"}, {"b.txt", "bbbbbb"}, {"c.txt", "cc"},
                         {"d.txt", "dddd"}, {"f.txt", "ffff"},   {"g.txt", "gggg"}};
    json manifest = publish(server, files);
    // f.txt is listed without a digest, so a staged copy of it cannot be verified.
    for (json& entry : manifest["files"]) {
        if (entry["path"] == "f.txt")
            entry["sha256"] = "";
    }
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));
    // Every file except c.txt, which is already in place, is held under the same key, so all five
    // downloads stay open until released.
    for (const char* path : {"a.txt", "b.txt", "d.txt", "f.txt", "g.txt"})
        server.route("GET", std::string("/packs/p1/") + path,
                     server.heldUntilReleased("all", TestHttpServer::respond(200, files.at(path))));
    // c.txt is already up to date in the instance, so its staged copy is not needed.
    writeText(instance() / "c.txt", "cc");
    const fs::path staging = Paths::stagingDir("alpha");
    // Same size as "aaaa" with one byte changed: a corrupt copy.
    writeText(staging / "a.txt", "aaab");
    // An older version of b.txt.
    writeText(staging / "b.txt", "old");
    writeText(staging / "c.txt", "cc");
    // A partial download of a file still to be fetched; it must be kept.
    writeText(staging / "d.txt.part", "dd");
    writeText(staging / "f.txt", "ffff");
    // A folder at g.txt, where the pack now puts a file.
    writeText(staging / "g.txt/inner.txt", "from an older pack");
    // A stray file no manifest lists.
    writeText(staging / "e.txt", "stray");
    // A partial download of a path the pack no longer lists.
    writeText(staging / "x.txt.part", "not in the pack");
    // A folder from an older pack.
    writeText(staging / "old/y.txt", "older still");
    auto& settings = orv::core::Config::instance().settings;
    // Raised to 8 so that all five downloads can be open together. It is restored once install has
    // returned; the test relies on the value being read when the install starts.
    const auto concurrency = std::exchange(settings.max_concurrent_downloads, 8);

    PackInstaller installer;
    Outcome outcome(installer);
    installer.install(serverInfo(server), "tok");
    settings.max_concurrent_downloads = concurrency;
    // All five held downloads are open.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 5, kWaitMs);
    // Every download has started; of the old staging folder only the partial download is left.
    QCOMPARE(readText(staging / "d.txt.part"), std::string("dd"));
    // The stale staged copies of these three files read back empty while their new downloads are
    // held.
    for (const char* stale : {"a.txt", "b.txt", "f.txt"})
        QVERIFY2(readText(staging / stale).empty(), stale);
    // The unneeded copy, the stray file, the unlisted partial and the old folder are all gone.
    for (const char* gone : {"c.txt", "e.txt", "x.txt.part", "old"})
        QVERIFY2(!fs::exists(staging / gone), gone);
    // The folder at g.txt is gone.
    QVERIFY(!fs::is_directory(staging / "g.txt"));
    // Releasing the held downloads lets the install complete.
    server.release("all");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.completed->count(), 1);
    QCOMPARE(packFiles(), files);
}

// The files an install puts in place were checked as they arrived: their digests are recorded
// with the stamps they have in place, and none of them is read again for it.
void PackInstallerTest::appliedFilesRecordedUnread() {
    TestHttpServer server;
    // Sizes 70000 and 80000 make the new mods/a.jar differ from the old one in size as well as
    // content.
    const Files v1 = {{"mods/a.jar", content(70000, 'a')}, {"b.txt", "same"}};
    const Files v2 = {{"mods/a.jar", content(80000, 'b')}, {"b.txt", "same"}, {"c/new.txt", "c"}};
    // Folders made beforehand, so that the watch sees into them.
    fs::create_directories(instance() / "mods");
    // The new folder c is made before the watch too, so the file put there is seen.
    fs::create_directories(instance() / "c");
    // Of the files in place before an install, only b.txt, unchanged, may be read: by the check
    // before the downloads, when its record is too recent to trust.
    const std::vector<std::pair<Files, std::set<std::string>>> installs = {{v1, {}},
                                                                           {v2, {"b.txt"}}};
    // Two installs in turn, each with its own watch and its own set of files allowed to be read.
    for (const auto& [files, mayBeRead] : installs) {
        // Watches only during this install, so opens from the previous one do not count.
        FileOpenWatch watch;
        QVERIFY(watch.watch(instance()));
        publish(server, files);
        PackInstaller installer;
        Outcome outcome(installer);
        installer.install(serverInfo(server), "tok");
        QVERIFY(outcome.wait());
        QCOMPARE(outcome.completed->count(), 1);
        const std::set<std::string> opened = packFilesOpened(watch);
        // The files opened must be a subset of those allowed: none for the first install, at most
        // b.txt for the second.
        QVERIFY(std::includes(mayBeRead.begin(), mayBeRead.end(), opened.begin(), opened.end()));
        QCOMPARE(packFiles(), files);
        // Each file's recorded digest matches its content and its current stamps.
        for (const auto& [path, text] : files)
            QVERIFY2(recordedAsIs(path, sha256Of(text)), path.c_str());
    }
}

// Damage that leaves a file's stamps alone (a failing disk) is found only by reading it: a Play
// believes the record, a repair reads every file and fetches the damaged one again.
void PackInstallerTest::repairReadsPastTheRecord() {
    TestHttpServer server;
    const Files files = {{"a.txt", "aaaa"}, {"b.txt", "bbbb"}};
    QVERIFY(installed(server, files));
    // Same size as "aaaa", but the rewrite gives a.txt new stamps.
    writeText(instance() / "a.txt", "AAAA");
    // A new record pairing the current stamps with the original digests, so it claims the damaged
    // a.txt still holds "aaaa".
    HashCache record;
    std::int64_t newest = 0;
    for (const auto& [path, text] : files) {
        const FileStamp stamp = *FileStamp::of(instance() / path);
        record.remember(path, stamp, sha256Of(text));
        // The newest change time of the pack files, used to age the record.
        newest = std::max(newest, stamp.ctimeNs);
    }
    QVERIFY(record.save(instance()));
    // The record file's modification time is set one second past the newest change time, so the
    // record is no longer too recent for the Play to trust.
    orv::test::setModifiedNs(HashCache::fileFor(instance()), newest + 1'000'000'000);
    server.clearRequests();

    {
        // The Play trusts the record. It answers before install returns, fetches only the manifest
        // and leaves the damaged a.txt unchanged.
        PackInstaller installer;
        Outcome outcome(installer);
        installer.install(serverInfo(server), "tok");
        QCOMPARE(outcome.completed->count(), 1);
        QCOMPARE(requestedPaths(server), std::vector<std::string>{"/manifests/p1.json"});
        QCOMPARE(readText(instance() / "a.txt"), std::string("AAAA"));
    }
    server.clearRequests();
    // The watch starts after the Play, so only the repair's opens are collected.
    FileOpenWatch watch;
    QVERIFY(watch.watch(instance()));
    PackInstaller installer;
    Outcome outcome(installer);
    installer.repair("alpha", "tok", server.url("/manifests/p1.json"));
    QVERIFY(outcome.wait());

    QCOMPARE(outcome.completed->count(), 1);
    // The repair reads both pack files, whatever the record says.
    QCOMPARE(packFilesOpened(watch), (std::set<std::string>{"a.txt", "b.txt"}));
    // Only the damaged a.txt is downloaded again.
    QCOMPARE(requestedPaths(server),
             (std::vector<std::string>{"/manifests/p1.json", "/packs/p1/a.txt"}));
    QCOMPARE(packFiles(), files);
    // The record now holds a.txt's correct digest with the stamps of the file put in place.
    QVERIFY(recordedAsIs("a.txt", sha256Of("aaaa")));
}

ORV_TEST_MAIN(PackInstallerTest)
#include "tst_packinstaller.moc"
