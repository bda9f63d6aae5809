/*
 * Tests how installing, updating and repairing a pack decides which files in an instance are the
 * pack's and which are the player's, and when a player's file is moved aside rather than deleted.
 * Each test publishes a manifest and its file bodies on a local HTTP server, runs a PackInstaller
 * install or repair through play, then compares the instance tree, the downloads and the dated
 * kept-files folder with expected maps. All tests share the instance "alpha" and the Config
 * singleton, and init wipes the instances folder before each test. A test must publish before it
 * calls play, and fetched reports only the requests made by the most recent play.
 */
#include "core/Config.h"
#include "core/ManifestManager.h"
#include "core/PackInstaller.h"
#include "core/RemovedFiles.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QDate>
#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using nlohmann::json;
using orv::core::Config;
using orv::core::ManifestManager;
using orv::core::PackInstaller;
using orv::core::RemovedFiles;
using orv::models::ServerInfo;
using orv::platform::Paths;
using orv::test::LogCapture;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::TestHttpServer;
using orv::test::writeText;
namespace fs = std::filesystem;

namespace {

// Upper bound for one install or repair; on timeout play only warns, then returns false because
// neither signal has fired.
constexpr int kWaitMs = 10000;
using Files = std::map<std::string, std::string>; // path -> content

// One file of a published pack.
struct Entry {
    // Served as the file body and also the source of the digest and size written to the manifest,
    // so a file on disk "holds the pack's bytes" exactly when it equals this text.
    std::string text;
    // The fields are positional in brace initialisation: {text, preserve, optional, group}. So
    // {"shader", false, true, "shaders"} is an optional file in group "shaders".
    bool preserve = false;
    bool optional = false;
    // An empty group is left out of the manifest; an ungrouped optional file is then offered under
    // its own path (see optionalGroups).
    std::string group{};
};
using Pack = std::map<std::string, Entry>;

// Every test installs the server id "alpha", so this is the one instance folder they all inspect.
fs::path instance() {
    return Paths::instanceDir("alpha");
}

// The day's subfolder of the removed-files folder, named by the current date in year-month-day
// form, where files moved aside during today's runs are expected.
fs::path keptToday() {
    return RemovedFiles::folderFor(instance()) /
           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// Maps each regular file's path relative to root, with forward slashes, to its content. Folders
// without files leave no trace. A missing root gives an empty map, so comparing to an empty Files
// also passes when the folder was never made.
Files filesBelow(const fs::path& root) {
    Files files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = readText(entry.path());
    }
    return files;
}

// The instance's files outside the launcher's own folder.
Files packFiles() {
    Files files = filesBelow(instance());
    // Paths are generic (forward-slash) strings, so this prefix test drops the launcher's folder
    // on every platform.
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".orv/"); });
    return files;
}

// Publishes `pack` at /manifests/p1.json, its files under /packs/p1/.
void publish(TestHttpServer& server, const Pack& pack, const std::string& version = "1") {
    // Points the launcher's API base at the test server. The manifest's own base_url below tells
    // the installer where file downloads come from.
    Config::instance().endpoints.base_url = server.url("/api");
    json manifest = {{"pack_id", "p1"},
                     {"version", version},
                     {"base_url", server.url("/packs/p1/")},
                     {"files", json::array()}};
    for (const auto& [path, entry] : pack) {
        // Digest and size come from the entry text. A published empty text, such as
        // screenshots/.keep, still gets a digest.
        json file = {{"path", path}, {"sha256", sha256Of(entry.text)}, {"size", entry.text.size()}};
        if (entry.preserve)
            file["preserve"] = true;
        if (entry.optional)
            file["optional"] = true;
        if (!entry.group.empty())
            file["group"] = entry.group;
        manifest["files"].push_back(file);
        // One route per published file. Files that are optional and not enabled are routed too, so
        // fetched shows whether the installer chose to download them.
        server.route("GET", "/packs/p1/" + path,
                     TestHttpServer::respond(200, entry.text, "application/octet-stream"));
    }
    server.route("GET", "/manifests/p1.json", TestHttpServer::respond(200, manifest.dump()));
}

// Every entry is required, not preserved and ungrouped; only the text is set.
Pack plain(const Files& files) {
    Pack pack;
    for (const auto& [path, text] : files)
        pack[path] = Entry{text};
    return pack;
}

// The pack files fetched since the last clearRequests, sorted.
std::vector<std::string> fetched(const TestHttpServer& server) {
    std::vector<std::string> paths;
    // Keeps only downloads of pack files, stripped of the /packs/p1/ prefix. Sorting makes
    // comparisons independent of download order.
    for (const auto& request : server.requests()) {
        if (request.path.starts_with("/packs/p1/"))
            paths.push_back(request.path.substr(std::string("/packs/p1/").size()));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs one install (or repair) and waits for its answer; true when it completed.
bool play(TestHttpServer& server, bool repair = false) {
    // Clears the request log first, so fetched afterwards shows only this run's downloads.
    server.clearRequests();
    // A fresh installer for every run, so only the disk and Config carry state from one run to the
    // next.
    PackInstaller installer;
    QSignalSpy completed(&installer, &PackInstaller::installCompleted);
    QSignalSpy failed(&installer, &PackInstaller::installFailed);
    if (repair) {
        installer.repair("alpha", "tok", server.url("/manifests/p1.json"));
    } else {
        ServerInfo info;
        info.id = "alpha";
        info.name = "Alpha";
        info.pack_manifest_url = server.url("/manifests/p1.json");
        installer.install(info, "tok");
    }
    // qWaitFor keeps the event loop running while the installer works, so its signals can arrive.
    if (!QTest::qWaitFor([&] { return completed.count() + failed.count() > 0; }, kWaitMs))
        qWarning("no answer from the install");
    if (!failed.isEmpty())
        qWarning("install failed: %s",
                 failed.at(0).at(1).value<orv::models::Error>().detail.c_str());
    // True only for exactly one completion and no failure.
    return completed.count() == 1 && failed.isEmpty();
}

} // namespace

class PackFileRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void preservedFileIsThePlayers();
    void optionalGroups();
    void optionalFileChangedByPlayerIsKeptWhenTurnedOff();
    void droppedFile_data();
    void droppedFile();
    void damagedLocalManifestDeletesNothing();
    void unreadableLocalManifestDoesNotBlockRepair();
    void packFileUnderSavesSparesWorlds();
    void fileInTheWayOfNewFolder_data();
    void fileInTheWayOfNewFolder();
    void replacedPlayerFileKeptAside();
    void keptFilesExpire();
    void leftoverBackupSettledBeforeInstall();
};

void PackFileRulesTest::initTestCase() {
    // Runs once, before any test calls a Paths function.
    Paths::init();
}

void PackFileRulesTest::init() {
    // Starts each test from an empty instances folder, so no files, manifest, backup or kept
    // copies leak between tests.
    fs::remove_all(Paths::instancesDir());
    fs::create_directories(Paths::instancesDir());
    Config::instance().server_overrides = json();
}

// Installed once; after that neither an update of the pack's copy, nor a repair, nor dropping it
// from the pack touches the player's version. Only a missing one is fetched again.
void PackFileRulesTest::preservedFileIsThePlayers() {
    TestHttpServer server;
    // The true marks options.txt as a file to preserve.
    Pack pack = {{"options.txt", {"pack v1", true}}, {"mods/a.jar", {"a1"}}};
    publish(server, pack);
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"options.txt", "pack v1"}, {"mods/a.jar", "a1"}}));

    // The player edits the preserved file before the pack publishes its own new copy.
    writeText(instance() / "options.txt", "fov:90");
    pack = {{"options.txt", {"pack v2", true}}, {"mods/a.jar", {"a2"}}};
    publish(server, pack, "2");
    QVERIFY(play(server));
    // options.txt changed in the pack, but only the ordinary file is downloaded.
    QCOMPARE(fetched(server), std::vector<std::string>{"mods/a.jar"});
    QCOMPARE(packFiles(), (Files{{"options.txt", "fov:90"}, {"mods/a.jar", "a2"}}));
    // The manifest array is built in map order, mods/a.jar before options.txt, so index 1 is
    // expected to be options.txt, still flagged preserve in the local manifest.
    QVERIFY(ManifestManager().loadLocalManifest("alpha")->files.at(1).preserve);

    // A repair downloads nothing: mods/a.jar matches its digest and the player's options.txt is
    // left alone.
    QVERIFY(play(server, true));
    QCOMPARE(fetched(server), std::vector<std::string>{});
    QCOMPARE(readText(instance() / "options.txt"), std::string("fov:90"));

    // Once the preserved file is missing, the next install fetches it again with the current pack
    // bytes.
    fs::remove(instance() / "options.txt");
    QVERIFY(play(server));
    QCOMPARE(fetched(server), std::vector<std::string>{"options.txt"});
    QCOMPARE(readText(instance() / "options.txt"), std::string("pack v2"));

    // Even with the pack's own bytes, a file to preserve is never an orphan.
    publish(server, {{"mods/a.jar", {"a2"}}}, "3");
    // Version 3 drops options.txt; although it now holds the pack's v2 bytes, it stays and nothing
    // is moved aside.
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"options.txt", "pack v2"}, {"mods/a.jar", "a2"}}));
    QVERIFY(!fs::exists(RemovedFiles::folderFor(instance())));
}

// Off by default: not fetched, but offered. Turned on: fetched. Off again: removed.
void PackFileRulesTest::optionalGroups() {
    TestHttpServer server;
    // Three optional groups: shaders, minimap with two files, and one ungrouped file.
    publish(server, {{"mods/a.jar", {"a"}},
                     {"shaderpacks/s.zip", {"shader", false, true, "shaders"}},
                     {"mods/map.jar", {"map", false, true, "minimap"}},
                     {"config/map.toml", {"cfg", false, true, "minimap"}},
                     {"extra/lone.txt", {"lone", false, true}}});
    QVERIFY(play(server));
    // Optional files are off by default, so only the required jar is downloaded.
    QCOMPARE(fetched(server), std::vector<std::string>{"mods/a.jar"});
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}}));
    auto local = ManifestManager().loadLocalManifest("alpha");
    QVERIFY(local);
    // All offered groups are listed in sorted order, even though none is installed; the ungrouped
    // file is offered under its own path.
    QCOMPARE(local->optional_groups,
             (std::vector<std::string>{"extra/lone.txt", "minimap", "shaders"}));
    // The local manifest lists only files that were actually installed.
    QCOMPARE(local->files.size(), std::size_t(1));

    // Groups are enabled by group name, and the ungrouped file by its path.
    Config::instance().setEnabledGroupsForServer("alpha", {"minimap", "extra/lone.txt"});
    QVERIFY(play(server));
    QCOMPARE(fetched(server),
             (std::vector<std::string>{"config/map.toml", "extra/lone.txt", "mods/map.jar"}));
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"},
                                 {"mods/map.jar", "map"},
                                 {"config/map.toml", "cfg"},
                                 {"extra/lone.txt", "lone"}}));
    local = ManifestManager().loadLocalManifest("alpha");
    QCOMPARE(local->files.size(), std::size_t(4));
    // Enabling groups does not change what is offered: still three entries.
    QCOMPARE(local->optional_groups.size(), std::size_t(3));

    // Turning minimap off removes both of its files; the lone file stays enabled.
    Config::instance().setEnabledGroupsForServer("alpha", {"extra/lone.txt"});
    QVERIFY(play(server));
    QCOMPARE(fetched(server), std::vector<std::string>{});
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}, {"extra/lone.txt", "lone"}}));
    // They were the pack's bytes: nothing to keep.
    QVERIFY(!fs::exists(RemovedFiles::folderFor(instance())));
}

void PackFileRulesTest::optionalFileChangedByPlayerIsKeptWhenTurnedOff() {
    TestHttpServer server;
    publish(server, {{"mods/a.jar", {"a"}}, {"config/map.toml", {"cfg", false, true, "minimap"}}});
    Config::instance().setEnabledGroupsForServer("alpha", {"minimap"});
    QVERIFY(play(server));
    // The player changes a file of an enabled optional group.
    writeText(instance() / "config/map.toml", "tuned");

    Config::instance().setEnabledGroupsForServer("alpha", {});
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}}));
    // Turning the group off moves the changed file into today's folder under the same relative
    // path instead of deleting it.
    QCOMPARE(filesBelow(keptToday()), (Files{{"config/map.toml", "tuned"}}));
}

void PackFileRulesTest::droppedFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("playerText"); // empty: left as the pack installed it
    QTest::addColumn<bool>("keptBefore");    // a copy of the same day is already kept
    QTest::addColumn<QStringList>("kept");   // what the day's folder then holds
    // Unchanged files go with nothing kept, whether they sit in a folder or at the top.
    QTest::newRow("unchanged, in a pack folder") << "mods/b.jar"
                                                 << "" << false << QStringList();
    QTest::newRow("unchanged, at the top") << "b.txt"
                                           << "" << false << QStringList();
    QTest::newRow("changed") << "mods/b.jar"
                             << "patched" << false << QStringList{"mods/b.jar=patched"};
    // With a same-day copy already kept, the new one gets " (1)" before its extension instead of
    // replacing the earlier copy.
    QTest::newRow("changed, kept before the same day")
        << "mods/b.jar"
        << "patched" << true << QStringList{"mods/b.jar=earlier", "mods/b (1).jar=patched"};
    // A file the pack placed under saves is still the pack's, so a changed one is kept like any
    // other.
    QTest::newRow("changed, in a player folder")
        << "saves/pack-world.txt"
        << "played" << false << QStringList{"saves/pack-world.txt=played"};
}

// A file the previous install placed and the new pack drops goes only while it holds the bytes
// recorded for it; a changed one is kept aside, never over an earlier kept copy.
void PackFileRulesTest::droppedFile() {
    QFETCH(QString, path);
    QFETCH(QString, playerText);
    QFETCH(bool, keptBefore);
    QFETCH(QStringList, kept);
    const std::string dropped = path.toStdString();
    TestHttpServer server;
    // Version 1 ships the file that version 2 then drops.
    publish(server, plain({{"mods/a.jar", "a"}, {dropped, "pack bytes"}}));
    QVERIFY(play(server));
    if (!playerText.isEmpty())
        writeText(instance() / dropped, playerText.toStdString());
    // Plants an earlier same-day copy to force a different name for the new kept copy.
    if (keptBefore)
        writeText(keptToday() / dropped, "earlier");

    publish(server, plain({{"mods/a.jar", "a"}}), "2");
    // Captures log output for the run below only.
    LogCapture log;
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}}));
    Files expected;
    for (const QString& entry : kept)
        expected[entry.section('=', 0, 0).toStdString()] = entry.section('=', 1).toStdString();
    QCOMPARE(filesBelow(keptToday()), expected);
    // Unchanged files are logged at debug level as removed orphans; changed ones at info level as
    // kept aside, with the kept path after "as ".
    if (playerText.isEmpty())
        QVERIFY(log.contains(spdlog::level::debug,
                             "Removed orphan: " + (instance() / dropped).string()));
    else
        QVERIFY(log.containsFragment(spdlog::level::info,
                                     "Kept " + (instance() / dropped).string() + " aside as "));
}

// Entries without a digest say nothing about whose bytes a file holds.
void PackFileRulesTest::damagedLocalManifestDeletesNothing() {
    TestHttpServer server;
    writeText(instance() / "options.txt", "fov:90");
    writeText(instance() / "saves/w/level.dat", "world");
    writeText(instance() / "mods/own.jar", "listed without digest");
    // A local manifest whose entries have no sha256, written straight to the manifest file before
    // any install.
    writeText(Paths::manifestFile("alpha"),
              R"({"files":[{"path":"options.txt"},{"path":"saves/w/level.dat"},)"
              R"({"path":"mods/own.jar"}]})");
    publish(server, plain({{"mods/a.jar", "a"}}));
    QVERIFY(play(server));
    // Though none of these three is in the new pack, all stay and nothing is kept aside.
    QCOMPARE(packFiles(), (Files{{"options.txt", "fov:90"},
                                 {"saves/w/level.dat", "world"},
                                 {"mods/own.jar", "listed without digest"},
                                 {"mods/a.jar", "a"}}));
    QVERIFY(!fs::exists(RemovedFiles::folderFor(instance())));
}

void PackFileRulesTest::unreadableLocalManifestDoesNotBlockRepair() {
    TestHttpServer server;
    publish(server, plain({{"mods/a.jar", "a"}, {"b.txt", "b"}}));
    QVERIFY(play(server));
    // Corrupts the local manifest and damages one installed file.
    writeText(Paths::manifestFile("alpha"), "{not json");
    writeText(instance() / "mods/a.jar", "broken");
    QVERIFY(play(server, true));
    // The repair still runs: only the damaged jar is downloaded, since b.txt still matches its
    // published digest.
    QCOMPARE(fetched(server), std::vector<std::string>{"mods/a.jar"});
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a"}, {"b.txt", "b"}}));
    // The repair leaves a readable local manifest again.
    QVERIFY(ManifestManager().loadLocalManifest("alpha"));
}

// The game writes worlds, screenshots and logs for the player: a pack file placed there makes
// none of their files an orphan.
void PackFileRulesTest::packFileUnderSavesSparesWorlds() {
    TestHttpServer server;
    const Files player = {{"saves/World1/level.dat", "w1"},
                          {"saves/World2/region/r.0.0.mca", "w2"},
                          {"screenshots/shot.png", "png"},
                          {"resourcepacks/mine.zip", "rp"}};
    for (const auto& [path, text] : player)
        writeText(instance() / path, text);
    const Files pack = {{"saves/readme.txt", "welcome"},
                        {"screenshots/.keep", ""},
                        {"resourcepacks/pack.zip", "ours"},
                        {"mods/a.jar", "a"}};
    publish(server, plain(pack));
    // Two rounds: the second runs with a local manifest that lists the pack's files in those same
    // folders, and must still spare the player's ones.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(play(server));
        Files expected = pack;
        expected.insert(player.begin(), player.end());
        QCOMPARE(packFiles(), expected);
    }
    QVERIFY(!fs::exists(RemovedFiles::folderFor(instance())));
}

void PackFileRulesTest::fileInTheWayOfNewFolder_data() {
    // Empty means v1 did not ship config/foo, so the file on disk is purely the player's.
    QTest::addColumn<QString>("v1Foo"); // the pack's config/foo in v1, or empty
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<bool>("keptAside");
    // Only a file holding exactly the previous pack's bytes goes without a kept copy.
    QTest::newRow("the player's file") << ""
                                       << "mine" << true;
    QTest::newRow("the previous pack's file") << "old"
                                              << "old" << false;
    QTest::newRow("the previous pack's file, changed") << "old"
                                                       << "tuned" << true;
}

// A file standing where the new pack needs a folder makes way; after the apply it is kept aside
// unless it held the previous pack's bytes. The backup folder is gone either way.
void PackFileRulesTest::fileInTheWayOfNewFolder() {
    QFETCH(QString, v1Foo);
    QFETCH(QString, onDisk);
    QFETCH(bool, keptAside);
    TestHttpServer server;
    Files v1 = {{"a.txt", "a1"}};
    if (!v1Foo.isEmpty())
        v1["config/foo"] = v1Foo.toStdString();
    publish(server, plain(v1));
    QVERIFY(play(server));
    // Puts a file where version 2 needs a folder named config/foo.
    writeText(instance() / "config/foo", onDisk.toStdString());

    publish(server, plain({{"a.txt", "a2"}, {"config/foo/bar.toml", "bar"}}), "2");
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"a.txt", "a2"}, {"config/foo/bar.toml", "bar"}}));
    // The backup folder used while applying is removed after the apply.
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    if (keptAside)
        QCOMPARE(filesBelow(keptToday()), (Files{{"config/foo", onDisk.toStdString()}}));
    else
        QVERIFY(!fs::exists(RemovedFiles::folderFor(instance())));
}

// A pack that starts shipping a file the player already has at that place replaces it, but the
// player's version is kept aside; the previous pack's own copy simply goes.
void PackFileRulesTest::replacedPlayerFileKeptAside() {
    TestHttpServer server;
    publish(server, plain({{"mods/a.jar", "a1"}}));
    QVERIFY(play(server));
    // A player file at a path the pack does not ship yet.
    writeText(instance() / "config/client.toml", "player's");

    publish(server, plain({{"mods/a.jar", "a2"}, {"config/client.toml", "pack's"}}), "2");
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a2"}, {"config/client.toml", "pack's"}}));
    // The pack's copy wins on disk, and the player's bytes are kept under the same relative path.
    QCOMPARE(filesBelow(keptToday()), (Files{{"config/client.toml", "player's"}}));
}

// Kept files stay 30 days, counted by the folder's date; other names are not the launcher's.
void PackFileRulesTest::keptFilesExpire() {
    TestHttpServer server;
    publish(server, plain({{"mods/a.jar", "a"}}));
    QVERIFY(play(server));
    const fs::path removed = RemovedFiles::folderFor(instance());
    // Path of the dated folder for the given number of days ago, in the same format the kept
    // folders use.
    const auto day = [&](int daysAgo) {
        return removed /
               QDate::currentDate().addDays(-daysAgo).toString("yyyy-MM-dd").toStdString();
    };
    // Thirty-one days old is past the limit and thirty is not, so this pair tests the boundary.
    writeText(day(31) / "mods/old.jar", "old");
    writeText(day(30) / "mods/recent.jar", "recent");
    // A folder whose name is not a date is never pruned.
    writeText(removed / "notes/mine.txt", "mine");

    // Pruning happens during the next install.
    QVERIFY(play(server));
    QVERIFY(!fs::exists(day(31)));
    QCOMPARE(readText(day(30) / "mods/recent.jar"), std::string("recent"));
    QCOMPARE(readText(removed / "notes/mine.txt"), std::string("mine"));
}

// An apply that was cut short leaves the files it moved away in the backup folder; before the
// next install uses that folder, the pack's copies go and anything else is kept aside.
void PackFileRulesTest::leftoverBackupSettledBeforeInstall() {
    TestHttpServer server;
    publish(server, plain({{"mods/a.jar", "a1"}, {"b.txt", "b1"}}));
    QVERIFY(play(server));
    // Simulates an interrupted apply: one backup file equals v1's bytes for mods/a.jar, the other
    // is known to no pack.
    writeText(Paths::backupDir("alpha") / "mods/a.jar", "a1");
    writeText(Paths::backupDir("alpha") / "notes.txt", "player's only copy");

    publish(server, plain({{"mods/a.jar", "a2"}, {"b.txt", "b1"}}), "2");
    QVERIFY(play(server));
    QCOMPARE(packFiles(), (Files{{"mods/a.jar", "a2"}, {"b.txt", "b1"}}));
    QVERIFY(!fs::exists(Paths::backupDir("alpha")));
    // The pack's leftover copy is discarded, the unknown file is kept aside, and the backup folder
    // is cleared before use.
    QCOMPARE(filesBelow(keptToday()), (Files{{"notes.txt", "player's only copy"}}));
}

ORV_TEST_MAIN(PackFileRulesTest)
#include "tst_packfilerules.moc"
