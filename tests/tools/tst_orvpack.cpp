/*
 * Tests the pack tool twice over: through its classes (IgnoreRules, ManifestBuilder, PackDiff) and
 * through the built ORV_PACK_EXE program, run as a child process on the same fixtures. Every test
 * builds its files in a fresh QTemporaryDir, and the check tests serve them from a local
 * TestHttpServer. The program's results are judged by exit code and by its stdout and stderr. Exit
 * 0 means success, 1 means the pack or its published files were refused, and 2 means bad options,
 * usage or an unreadable manifest. Expected manifests and reports are compared as exact text, so
 * ordering and formatting are part of what is tested.
 */
#include "IgnoreRules.h"
#include "ManifestBuilder.h"
#include "PackDiff.h"
#include "support/FileOpenWatch.h"
#include "support/FileTimes.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using orv::models::ManifestFile;
using orv::models::PackManifest;
using orv::pack::BuildOptions;
using orv::pack::IgnoreRules;
using orv::pack::ManifestBuilder;
using orv::pack::PackDiff;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::TestHttpServer;
using orv::test::writeText;
namespace fs = std::filesystem;

namespace {

// Outcome of one program run; exitCode stays -1 after a timeout or crash, and stdout and stderr
// are kept apart so tests can check that errors never leak into the manifest output.
struct Run {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the program with the given arguments and waits up to 60 seconds; on a timeout or an
// abnormal exit it returns the default Run, with exit code -1 and empty output.
Run runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ORV_PACK_EXE), arguments);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Replaces each "{name}" in `text` by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    // Each occurrence of a key is replaced in turn, with the search starting again from the
    // beginning after every replacement.
    for (const auto& [name, value] : values) {
        const std::string key = "{" + name + "}";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Builds a manifest entry by hand, for manifests the tests publish or diff without running the
// builder.
ManifestFile file(std::string path, std::string sha256, std::int64_t size) {
    ManifestFile entry;
    entry.path = std::move(path);
    entry.sha256 = std::move(sha256);
    entry.size = size;
    return entry;
}

// A pack folder with an ignore file that exercises every kind of pattern.
void writeIgnoredPack(const fs::path& folder) {
    // Per the expected manifest, this leaves exactly config/opt.cfg, docs/build (a file, so
    // "build/" skips it), keep.txt (re-included by "!keep.txt"), mods/a.jar and sub/top.tmp (only
    // the top-level top.tmp is anchored). Dropped are notes.txt, build/out.o, top.tmp,
    // mods/cache/x.bin, the saves folder, "#draft" through its escaped hash, and .orvignore
    // itself.
    writeText(folder / ".orvignore", "# build output and the owner's notes\n"
                                     "*.txt\n"
                                     "!keep.txt\n"
                                     "build/\n"
                                     "/top.tmp\n"
                                     "**/cache/**\n"
                                     "saves/\n"
                                     "\\#draft\n");
    writeText(folder / "mods/a.jar", "alpha");
    writeText(folder / "mods/cache/x.bin", "cached");
    writeText(folder / "config/opt.cfg", "x=1\n");
    writeText(folder / "notes.txt", "todo");
    writeText(folder / "keep.txt", "kept");
    writeText(folder / "build/out.o", "object");
    writeText(folder / "docs/build", "a file named build");
    writeText(folder / "top.tmp", "top");
    writeText(folder / "sub/top.tmp", "below");
    writeText(folder / "saves/world/level.dat", "world");
    writeText(folder / "#draft", "draft");
}

// Exact expected output, so key order, two-space indentation and the trailing newline all matter:
// the object keys are in alphabetical order and the files are sorted by path. Sizes are the byte
// counts of the contents written above, for example 18 for "a file named build".
const char* const kIgnoredPackManifest = R"({
  "base_url": "{base}",
  "files": [
    {
      "path": "config/opt.cfg",
      "sha256": "{cfg}",
      "size": 4
    },
    {
      "path": "docs/build",
      "sha256": "{docs}",
      "size": 18
    },
    {
      "path": "keep.txt",
      "sha256": "{keep}",
      "size": 4
    },
    {
      "path": "mods/a.jar",
      "sha256": "{jar}",
      "size": 5
    },
    {
      "path": "sub/top.tmp",
      "sha256": "{sub}",
      "size": 5
    }
  ],
  "java_version": 17,
  "launch": {
    "asset_index": "",
    "classpath": [
      "mods/a.jar"
    ],
    "game_args": [],
    "join_server": false,
    "jvm_args": [],
    "main_class": "net.example.Main",
    "natives_dir": ""
  },
  "mirrors": [],
  "pack_id": "",
  "signature": "",
  "version": ""
}
)";

// The base URL carries a trailing slash although the first build is given none, so the builder
// must add it.
std::string expectedIgnoredPackManifest() {
    return fill(kIgnoredPackManifest, {{"base", "https://packs.example/survival/"},
                                       {"cfg", sha256Of("x=1\n")},
                                       {"docs", sha256Of("a file named build")},
                                       {"keep", sha256Of("kept")},
                                       {"jar", sha256Of("alpha")},
                                       {"sub", sha256Of("below")}});
}

} // namespace

class OrvPackTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is a rule text, a path relative to the pack folder, whether that path is a folder,
    // and whether the rules must ignore it.
    void ignoreRulesMatchLikeGit_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("ignored");

        QTest::newRow("name at any depth") << "*.log"
                                           << "a/b/c.log" << false << true;
        // A pattern with a slash is matched against the whole path, and its star does not cross a
        // slash, so mods/x/y.jar is kept.
        QTest::newRow("star stays in a name") << "mods/*.jar"
                                              << "mods/x/y.jar" << false << false;
        QTest::newRow("star within the name") << "mods/*.jar"
                                              << "mods/y.jar" << false << true;
        QTest::newRow("question mark") << "a?.cfg"
                                       << "ab.cfg" << false << true;
        QTest::newRow("question mark is one char") << "a?.cfg"
                                                   << "abc.cfg" << false << false;
        QTest::newRow("class") << "file[0-9].dat"
                               << "file7.dat" << false << true;
        QTest::newRow("negated class") << "file[!0-9].dat"
                                       << "file7.dat" << false << false;
        // A leading or middle slash anchors the pattern at the pack's top, so it does not match
        // deeper down.
        QTest::newRow("anchored by a leading slash") << "/top"
                                                     << "sub/top" << false << false;
        QTest::newRow("leading slash at the top") << "/top"
                                                  << "top" << false << true;
        QTest::newRow("anchored by a middle slash") << "a/b"
                                                    << "x/a/b" << false << false;
        QTest::newRow("leading double star") << "**/cache"
                                             << "x/y/cache" << true << true;
        QTest::newRow("leading double star, top") << "**/cache"
                                                  << "cache" << true << true;
        QTest::newRow("middle double star, none") << "a/**/b"
                                                  << "a/b" << false << true;
        QTest::newRow("middle double star, many") << "a/**/b"
                                                  << "a/x/y/b" << false << true;
        QTest::newRow("trailing double star") << "a/**"
                                              << "a/x/y" << false << true;
        QTest::newRow("trailing double star, not itself") << "a/**"
                                                          << "a" << true << false;
        QTest::newRow("folder only, a folder") << "build/"
                                               << "x/build" << true << true;
        QTest::newRow("folder only, a file") << "build/"
                                             << "x/build" << false << false;
        // Rules are applied in order and the last one that matches decides.
        QTest::newRow("negation, last match wins") << "*.txt\n!keep.txt"
                                                   << "keep.txt" << false << false;
        QTest::newRow("negation, then ignored again") << "*.txt\n!keep.txt\nkeep*"
                                                      << "keep.txt" << false << true;
        // A line starting with # is a comment, so not even a path spelled exactly like it is
        // ignored.
        QTest::newRow("comment is no pattern") << "# a.jar"
                                               << "# a.jar" << false << false;
        QTest::newRow("escaped hash") << "\\#a"
                                      << "#a" << false << true;
        QTest::newRow("escaped bang") << "\\!a"
                                      << "!a" << false << true;
        QTest::newRow("trailing spaces dropped") << "a.jar   "
                                                 << "a.jar" << false << true;
        // Unescaped trailing spaces are trimmed, but a backslash keeps the space that follows it.
        QTest::newRow("escaped trailing space kept") << "a\\ "
                                                     << "a " << false << true;
        QTest::newRow("CRLF line ends") << "a.jar\r\nb.jar\r\n"
                                        << "b.jar" << false << true;
        QTest::newRow("no rules") << ""
                                  << "a" << false << false;
    }

    // Parses the rules as one text, so rows with several lines and with CRLF endings exercise line
    // splitting too.
    void ignoreRulesMatchLikeGit() {
        QFETCH(QString, rules);
        QFETCH(QString, path);
        QFETCH(bool, isFolder);
        QFETCH(bool, ignored);
        const IgnoreRules parsed = IgnoreRules::parse(rules.toStdString());
        QCOMPARE(parsed.ignores(path.toStdString(), isFolder), ignored);
    }

    // The exact manifest, through the classes and through the installed program.
    void buildListsWhatTheIgnoreFileLeaves() {
        // The pack sits in a "pack" subfolder so that launch.json, and later the manifest, can be
        // written beside it or inside it.
        QTemporaryDir root;
        const fs::path folder = fs::path(root.path().toStdString()) / "pack";
        writeIgnoredPack(folder);
        writeText(folder.parent_path() / "launch.json",
                  R"({"main_class": "net.example.Main", "classpath": ["mods/a.jar"]})");

        const Run run =
            runTool({"build", QString::fromStdString(folder.string()), "--base-url",
                     "https://packs.example/survival", "--java", "17", "--launch",
                     QString::fromStdString((folder.parent_path() / "launch.json").string()), "-o",
                     QString::fromStdString((folder / "manifest.json").string())});
        // With -o the manifest goes to the file and stdout stays empty.
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.empty());
        QCOMPARE(readText(folder / "manifest.json"), expectedIgnoredPackManifest());

        // Run again with the manifest now inside the folder: it is not listed, nor is the record.
        const Run again =
            runTool({"build", QString::fromStdString(folder.string()), "--base-url",
                     "https://packs.example/survival/", "--java", "17", "--launch",
                     QString::fromStdString((folder.parent_path() / "launch.json").string()), "-o",
                     QString::fromStdString((folder / "manifest.json").string())});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(readText(folder / "manifest.json"), expectedIgnoredPackManifest());
        // The builder leaves a record file in the pack folder, and that file is not listed in the
        // manifest either.
        QVERIFY(fs::exists(folder / ManifestBuilder::kRecordFile));

        // Without -o the manifest is the program's output and nothing else.
        const Run toStdout =
            runTool({"build", QString::fromStdString(folder.string()), "--base-url",
                     "https://packs.example/survival/", "--java", "17", "--launch",
                     QString::fromStdString((folder.parent_path() / "launch.json").string())});
        QCOMPARE(toStdout.exitCode, 0);
        // manifest.json is now an ordinary file of the folder.
        PackManifest listed = nlohmann::json::parse(toStdout.out).get<PackManifest>();
        // Five files plus manifest.json; sorted by path it lands fourth (index 3), after keep.txt
        // and before mods/a.jar, and the record file is still not listed.
        QCOMPARE(listed.files.size(), std::size_t(6));
        QCOMPARE(listed.files.at(3).path, std::string("manifest.json"));
    }

    // Each fixture adds one offending entry beside a valid mods/a.jar; "named" is a substring the
    // error must contain, usually the quoted path.
    void buildRefusesWhatTheLauncherWouldRefuse_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("named");

        QTest::newRow("backslash in a name") << "backslash"
                                             << R"("mods/a\\b.jar")";
        QTest::newRow("a name and its .part") << "part"
                                              << R"("mods/a.jar.part")";
        QTest::newRow("the launcher's own folder") << "orv"
                                                   << R"(".orv/hashes")";
        QTest::newRow("link out of the folder") << "linkout"
                                                << R"("mods/out.jar")";
        QTest::newRow("link to a folder") << "linkfolder"
                                          << R"("mods/more")";
        QTest::newRow("not a regular file") << "fifo"
                                            << R"("pipe")";
        QTest::newRow("name not UTF-8") << "utf8"
                                        << "not UTF-8: \"mods/\xef\xbf\xbd.jar\"";
        QTest::newRow("every file ignored") << "empty"
                                            << "No files to list";
        // Players on Windows get the same manifest.
        QTest::newRow("a Windows device name") << "device"
                                               << R"("config/aux.json")";
        // The two names would be one file on a case-insensitive file system, so both are named in
        // the error.
        QTest::newRow("names that differ only by case") << "case"
                                                        << R"("mods/A.jar" and "mods/a.jar")";
    }

    void buildRefusesWhatTheLauncherWouldRefuse() {
        QFETCH(QString, fixture);
        QFETCH(QString, named);
        QTemporaryDir root;
        // The base folder holds the pack and, for the link fixture, a file outside it that a
        // symlink points to.
        const fs::path base = root.path().toStdString();
        const fs::path folder = base / "pack";
        writeText(folder / "mods/a.jar", "alpha");
        if (fixture == "backslash") {
            writeText(folder / "mods/a\\b.jar", "b");
        } else if (fixture == "part") {
            writeText(folder / "mods/a.jar.part", "half");
        } else if (fixture == "orv") {
            writeText(folder / ".orv/hashes", "x");
        } else if (fixture == "linkout") {
            writeText(base / "secret", "outside");
            fs::create_symlink(base / "secret", folder / "mods/out.jar");
        } else if (fixture == "linkfolder") {
            writeText(folder / "extra/b.jar", "b");
            fs::create_directory_symlink(folder / "extra", folder / "mods/more");
        } else if (fixture == "fifo") {
            // mkfifo makes a named pipe, an entry that is neither a regular file nor a folder.
            QCOMPARE(::mkfifo((folder / "pipe").c_str(), 0600), 0);
        } else if (fixture == "utf8") {
            // A single 0xff byte is not valid UTF-8, so the name cannot go into the manifest as it
            // stands.
            writeText(folder / "mods/\xff.jar", "latin-1");
        } else if (fixture == "empty") {
            // A lone "*" ignores every file, mods/a.jar included, leaving nothing to list.
            writeText(folder / ".orvignore", "*\n");
        } else if (fixture == "device") {
            writeText(folder / "config/aux.json", "{}");
        } else if (fixture == "case") {
            writeText(folder / "mods/A.jar", "another alpha");
        }

        // The class is tried first: build must fail, put the reason in error and write no record.
        ManifestBuilder builder(folder);
        BuildOptions options;
        options.baseUrl = "https://packs.example/";
        std::string error;
        QVERIFY(!builder.build(options, error));
        QVERIFY2(error.find(named.toStdString()) != std::string::npos, error.c_str());
        QVERIFY(!fs::exists(folder / ManifestBuilder::kRecordFile));

        // The program says the same and fails; no manifest is written.
        const Run run = runTool({"build", QString::fromStdString(folder.string()), "--base-url",
                                 "https://packs.example/", "-o",
                                 QString::fromStdString((base / "manifest.json").string())});
        // The program reports a refused pack with exit 1, as opposed to exit 2 for bad options.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.find(named.toStdString()) != std::string::npos, run.err.c_str());
        QVERIFY(!fs::exists(base / "manifest.json"));
        // QTemporaryDir cannot remove a name that is not UTF-8.
        fs::remove_all(folder);
    }

    // Each row gives the options after "build <folder>" and a word the error must contain.
    void buildRefusesBadOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("no base URL") << QStringList{} << "--base-url";
        QTest::newRow("base URL not http") << QStringList{"--base-url", "ftp://x/"} << "--base-url";
        QTest::newRow("base URL with a query")
            << QStringList{"--base-url", "https://x/?a=1"} << "--base-url";
        QTest::newRow("Java too old")
            << QStringList{"--base-url", "https://x/", "--java", "7"} << "--java";
        QTest::newRow("Java not a number")
            << QStringList{"--base-url", "https://x/", "--java", "seventeen"} << "--java";
        QTest::newRow("launch file missing")
            << QStringList{"--base-url", "https://x/", "--launch", "/nonexistent/launch.json"}
            << "cannot read";
    }

    void buildRefusesBadOptions() {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QTemporaryDir root;
        // The folder holds one plain file, so only the options can make the build fail.
        writeText(fs::path(root.path().toStdString()) / "a.jar", "a");
        const Run run = runTool(QStringList{"build", root.path()} + options);
        // Bad options exit with 2 and print nothing on stdout.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.find(message.toStdString()) != std::string::npos, run.err.c_str());
        QVERIFY(run.out.empty());
    }

    // The kernel's own account of opened files shows that an unchanged pack is not read again;
    // a file changed in place, with its size kept, is.
    void secondBuildReadsNoUnchangedFile() {
        QTemporaryDir root;
        const fs::path base = root.path().toStdString();
        const fs::path folder = base / "pack";
        writeText(folder / "mods/a.jar", "alpha");
        writeText(folder / "mods/b.jar", "bravo");
        writeText(folder / "config/c.cfg", "c=1");
        // A file changed within the clock tick of the record is hashed again (racily clean), so
        // the record is taken only after the fixture's last tick.
        std::int64_t newest = 0;
        // Takes the latest change time among the three fixture files, in nanoseconds.
        for (const char* path : {"mods/a.jar", "mods/b.jar", "config/c.cfg"})
            newest = std::max(newest, orv::test::changedNs(folder / path));
        // Waits until the file clock has passed that time, so the first build records every file
        // as settled and the next build can trust the record.
        orv::test::waitForFileClockPast(base, newest);

        ManifestBuilder builder(folder);
        BuildOptions options;
        options.baseUrl = "https://packs.example/";
        std::string error;
        const auto first = builder.build(options, error);
        QVERIFY2(first, error.c_str());
        // A fresh pack has no record, so the builder hashes all three files.
        QCOMPARE(builder.stats().hashed, std::size_t(3));

        orv::test::FileOpenWatch watch;
        // The watch is started after the first build, so only the program run and the later build
        // are observed.
        QVERIFY(watch.watch(folder));
        const Run run = runTool({"build", QString::fromStdString(folder.string()), "--base-url",
                                 "https://packs.example/"});
        QCOMPARE(run.exitCode, 0);
        // The program's summary goes to stderr, leaving stdout for the manifest.
        QVERIFY2(run.err.find("hashed 0 of them, 3 unchanged") != std::string::npos,
                 run.err.c_str());
        const std::set<std::string> opened = watch.takeOpened();
        for (const char* path : {"mods/a.jar", "mods/b.jar", "config/c.cfg"})
            QVERIFY2(!opened.contains(path), path);
        // The record file is opened, since the unchanged files are taken from it instead of being
        // read again.
        QVERIFY(opened.contains(ManifestBuilder::kRecordFile));
        // Taken from the record, the program's manifest still equals the one the class built by
        // hashing.
        QCOMPARE(nlohmann::json::parse(run.out).get<PackManifest>(), *first);

        // Same length as "bravo", so a size check alone cannot spot the change.
        writeText(folder / "mods/b.jar", "BRAVO");
        const auto third = builder.build(options, error);
        QVERIFY2(third, error.c_str());
        // Only the rewritten file is hashed again; the other two come from the record.
        QCOMPARE(builder.stats().hashed, std::size_t(1));
        QCOMPARE(builder.stats().fromRecord, std::size_t(2));
        // Files are sorted by path (config/c.cfg, mods/a.jar, mods/b.jar), so the changed file is
        // index 2.
        QCOMPARE(third->files.at(2).path, std::string("mods/b.jar"));
        QCOMPARE(third->files.at(2).sha256, sha256Of("BRAVO"));
        QCOMPARE(watch.takeOpened().count("mods/a.jar"), std::size_t(0));
    }

    void checkReportsEveryBadFile() {
        TestHttpServer server;
        // Published bodies differ from the manifest on purpose; config/missing.cfg is listed but
        // never routed, so the server answers it with 404.
        const std::map<std::string, std::string> published = {
            {"mods/a.jar", "alpha"},          // as listed
            {"mods/b.jar", "BRAVO"},          // same size, other bytes
            {"config/long.cfg", "too long"},  // another size
            {"mods/with space.jar", "space"}, // as listed, at an encoded address
        };
        PackManifest manifest;
        // The file URLs are formed from the manifest's base_url, so files are served under
        // /packs/survival/.
        manifest.base_url = server.url("/packs/survival/");
        manifest.files = {file("config/long.cfg", sha256Of("short"), 5),
                          file("config/missing.cfg", sha256Of("gone"), 4),
                          file("mods/a.jar", sha256Of("alpha"), 5),
                          file("mods/b.jar", sha256Of("bravo"), 5),
                          file("mods/with space.jar", sha256Of("space"), 5)};
        server.route("GET", "/packs/survival/manifest.json",
                     TestHttpServer::respond(200, nlohmann::json(manifest).dump()));
        for (const auto& [path, body] : published)
            server.route("GET", "/packs/survival/" + path, TestHttpServer::respond(200, body));

        const std::string url = server.url("/packs/survival/manifest.json");
        const Run run = runTool({"check", QString::fromStdString(url)});
        QCOMPARE(run.exitCode, 1);
        // Each failure line names the base URL it came from.
        const std::string source = " (from " + manifest.base_url + ")\n";
        // Failures appear in manifest path order, one line each, and a summary follows: 5 listed,
        // 1 source, 3 failed, while a.jar and the file with a space pass.
        const std::string expected = "config/long.cfg: wrong size" + source +
                                     "config/missing.cfg: missing (HTTP 404)" + source +
                                     "mods/b.jar: wrong SHA-256" + source +
                                     "Checked 5 files from 1 source: 3 failed\n";
        // Comparing lists of lines makes a mismatch show line by line instead of as one long
        // string.
        QCOMPARE(QString::fromStdString(run.out).split('\n'),
                 QString::fromStdString(expected).split('\n'));

        // Once the server has every file right, the check passes.
        server.route("GET", "/packs/survival/mods/b.jar", TestHttpServer::respond(200, "bravo"));
        server.route("GET", "/packs/survival/config/long.cfg",
                     TestHttpServer::respond(200, "short"));
        server.route("GET", "/packs/survival/config/missing.cfg",
                     TestHttpServer::respond(200, "gone"));
        const Run good = runTool({"check", QString::fromStdString(url)});
        QCOMPARE(good.exitCode, 0);
        // A passing check prints only the summary and exits 0.
        QCOMPARE(good.out, std::string("Checked 5 files from 1 source: all good\n"));
    }

    void checkRefusesAManifestItCannotUse_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        // The empty message for the 404 row matches any error text, so only the exit code, the URL
        // in the error and the request count are checked there.
        QTest::newRow("not published") << 404 << ""
                                       << "";
        QTest::newRow("not JSON") << 200 << "<html>"
                                  << "Not a pack manifest";
        // A path that climbs out of the pack with ../ makes the whole manifest unusable.
        QTest::newRow("unsafe path") << 200 << R"({"files": [{"path": "../evil", "size": 1}]})"
                                     << "../evil";
        QTest::newRow("no files") << 200 << R"({"files": []})"
                                  << "lists no files";
    }

    void checkRefusesAManifestItCannotUse() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        TestHttpServer server;
        server.route("GET", "/manifest.json", TestHttpServer::respond(status, body.toStdString()));
        const std::string url = server.url("/manifest.json");
        const Run run = runTool({"check", QString::fromStdString(url)});
        QCOMPARE(run.exitCode, 2);
        // The error names the manifest's URL in every case.
        QVERIFY2(run.err.find(url) != std::string::npos, run.err.c_str());
        QVERIFY2(run.err.find(message.toStdString()) != std::string::npos, run.err.c_str());
        // Only the manifest is requested, so a refused manifest leads to no file downloads.
        QCOMPARE(server.requestCount(), std::size_t(1));
    }

    void diffFollowsTheLaunchersRules() {
        PackManifest previous;
        // Entries 4 and 5 (options.txt, config/kept.cfg) are marked preserve, and entry 6 is an
        // optional file in group "shaders"; mods/unhashed.jar has an empty digest.
        previous.files = {file("mods/same.jar", sha256Of("same"), 4),
                          file("mods/changed.jar", sha256Of("old"), 3),
                          file("mods/dropped.jar", sha256Of("dropped"), 7),
                          file("mods/unhashed.jar", "", 9),
                          file("options.txt", sha256Of("o"), 1),
                          file("config/kept.cfg", sha256Of("k"), 1),
                          file("shaders/old.zip", sha256Of("s"), 1)};
        // The digest of options.txt changes between the two manifests but it stays preserved, so
        // it appears nowhere in the diff.
        previous.files[4].preserve = true; // the player's own settings, edited
        previous.files[5].preserve = true;
        previous.files[6].optional = true;
        previous.files[6].group = "shaders";

        PackManifest next;
        next.files = {file("mods/same.jar", sha256Of("same"), 4),
                      file("mods/changed.jar", sha256Of("new!"), 2048),
                      file("mods/added.jar", sha256Of("added"), 3 * 1024 * 1024),
                      file("options.txt", sha256Of("other"), 5),
                      file("shaders/new.zip", sha256Of("n"), 100)};
        next.files[3].preserve = true;
        next.files[4].optional = true;
        next.files[4].group = "shaders";

        // Expected for every player: two downloads (added.jar and changed.jar), one of them a
        // replacement, and one delete (dropped.jar). unhashed.jar and kept.cfg leave the list yet
        // are kept, one for having no digest and one for being preserved.
        const PackDiff diff = PackDiff::compare(previous, next);
        QCOMPARE(diff.common().downloads, 2);
        QCOMPARE(diff.common().replaces, 1);
        QCOMPARE(diff.common().deletes, 1);
        // 3 MiB for added.jar plus 2048 for changed.jar, which is 3145728 + 2048 = 3147776 bytes.
        QCOMPARE(diff.common().downloadBytes, std::int64_t(3 * 1024 * 1024 + 2048));
        // Lines are sorted by path and sizes are shown in binary units with the exact byte count,
        // for example 2048 bytes as 2.0 KiB. Optional-group changes are listed and summed apart
        // from the common total.
        const std::string expected =
            "  keep    config/kept.cfg  (preserved)\n"
            "  new     mods/added.jar  3.0 MiB (3145728 bytes)\n"
            "  replace mods/changed.jar  2.0 KiB (2048 bytes)\n"
            "  delete  mods/dropped.jar\n"
            "  keep    mods/unhashed.jar  (no digest)\n"
            "Optional group \"shaders\" (only for players who turned it on):\n"
            "  new     shaders/new.zip  100 bytes\n"
            "  delete  shaders/old.zip\n"
            "  Group total: download 1 file (0 replaced), 100 bytes; delete 1 file\n"
            "Total for every player: download 2 files (1 replaced), 3.0 MiB (3147776 bytes); "
            "delete 1 file\n";
        QCOMPARE(diff.text(), expected);

        // The program prints the same for the two files.
        QTemporaryDir root;
        const fs::path base = root.path().toStdString();
        writeText(base / "old.json", nlohmann::json(previous).dump());
        writeText(base / "new.json", nlohmann::json(next).dump());
        const Run run = runTool({"diff", QString::fromStdString((base / "old.json").string()),
                                 QString::fromStdString((base / "new.json").string())});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);

        // Diffing a manifest against itself prints a single line saying nothing changes.
        const Run same = runTool({"diff", QString::fromStdString((base / "new.json").string()),
                                  QString::fromStdString((base / "new.json").string())});
        QCOMPARE(same.exitCode, 0);
        QCOMPARE(same.out,
                 std::string("No changes: the next Play downloads and deletes nothing.\n"));
    }

    void diffRefusesManifestsItCannotRead() {
        QTemporaryDir root;
        const fs::path base = root.path().toStdString();
        // good.json is valid, broken.json has "files" as a string instead of an array, and
        // unsafe.json lists an absolute path.
        writeText(base / "good.json", R"({"files": [{"path": "a.jar", "size": 1}]})");
        writeText(base / "broken.json", R"({"files": "a.jar"})");
        writeText(base / "unsafe.json", R"({"files": [{"path": "/etc/passwd", "size": 1}]})");
        const auto diffOf = [&](const char* old, const char* next) {
            return runTool({"diff", QString::fromStdString((base / old).string()),
                            QString::fromStdString((base / next).string())});
        };
        const Run broken = diffOf("good.json", "broken.json");
        QCOMPARE(broken.exitCode, 2);
        QVERIFY2(broken.err.find("broken.json is not a pack manifest") != std::string::npos,
                 broken.err.c_str());
        // absent.json is never written, so the error must name the file that could not be read.
        const Run missing = diffOf("absent.json", "good.json");
        QCOMPARE(missing.exitCode, 2);
        QVERIFY2(missing.err.find("absent.json") != std::string::npos, missing.err.c_str());
        const Run unsafe = diffOf("good.json", "unsafe.json");
        QCOMPARE(unsafe.exitCode, 2);
        QVERIFY2(unsafe.err.find("\"/etc/passwd\"") != std::string::npos, unsafe.err.c_str());
        // Like the other failures, the unsafe manifest stops the diff before anything is printed
        // on stdout.
        QVERIFY(unsafe.out.empty());
    }

    void usageErrorsExitWithTwo() {
        // No arguments at all counts as a usage error.
        QCOMPARE(runTool({}).exitCode, 2);
        const Run unknown = runTool({"publish"});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.err.find("unknown command \"publish\"") != std::string::npos);
        // diff needs two manifests; one is a usage error.
        QCOMPARE(runTool({"diff", "only-one.json"}).exitCode, 2);
        QCOMPARE(runTool({"check", "--no-such-option", "http://x/"}).exitCode, 2);
        // --help is the one case that succeeds without doing work, and it prints the usage,
        // options included, on stdout.
        const Run help = runTool({"build", "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.find("--base-url") != std::string::npos);
    }
};

ORV_TEST_MAIN(OrvPackTest)

#include "tst_orvpack.moc"
