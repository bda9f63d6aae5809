// The record of file digests as the up-to-date check uses it, on real files. Which files the
// check reads is taken from the kernel (inotify), not from the code under test.
#include "core/HashCache.h"
#include "core/ManifestManager.h"
#include "support/FileOpenWatch.h"
#include "support/FileTimes.h"
#include "support/LogCapture.h"
#include "support/StoredHashes.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using orv::core::FileStamp;
using orv::core::HashCache;
using orv::core::ManifestManager;
using orv::models::PackManifest;
using orv::test::FileOpenWatch;
using orv::test::LogCapture;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::writeText;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

QStringList sorted(const std::set<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    return list;
}

// What one check said and read.
struct Check {
    QStringList updates;
    QStringList opened;
    std::vector<std::string> lines; // "level: text", every level
};

} // namespace

class HashCacheTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    fs::path install() const { return root() / "install"; }
    fs::path record() const { return HashCache::fileFor(install()); }

    // Files "a.jar" and "mods/b.jar" installed as the manifest describes them.
    PackManifest smallPack() const {
        writeText(install() / "a.jar", "alpha-1");
        writeText(install() / "mods/b.jar", "bravo");
        PackManifest manifest;
        manifest.files = {{"a.jar", sha256Of("alpha-1"), 7}, {"mods/b.jar", sha256Of("bravo"), 5}};
        return manifest;
    }

    // Lets the file system's clock move past every stamp in the pack, as it has long done for a
    // pack installed before: only then may a record trust them.
    void settle() const {
        std::int64_t newest = 0;
        for (const auto& entry : fs::recursive_directory_iterator(install()))
            newest = std::max(newest, orv::test::changedNs(entry.path()));
        orv::test::waitForFileClockPast(root(), newest);
    }

    // One up-to-date check, watched.
    Check check(const PackManifest& manifest,
                ManifestManager::HashCheck mode = ManifestManager::HashCheck::Cached) const {
        FileOpenWatch watch;
        if (!watch.watch(install()))
            qFatal("inotify refused to watch %s", install().c_str());
        ManifestManager manager;
        LogCapture log;
        Check result;
        for (const auto& status : manager.diff(manifest, install(), mode)) {
            if (status.needsUpdate)
                result.updates << QString::fromStdString(status.file.path);
        }
        std::set<std::string> opened = watch.takeOpened();
        std::erase_if(opened, [](const std::string& name) { return name.starts_with(".orv/"); });
        result.opened = sorted(opened);
        for (const auto& line : log.lines())
            result.lines.push_back(std::to_string(line.level) + ": " + line.text);
        return result;
    }

    // The record as stored: path -> entry.
    std::map<std::string, orv::test::StoredHash> storedRecord() const {
        return orv::test::storedHashes(record());
    }

    // Replaces the record by one claiming `sha256` for `path` at `stamp`, written a second after
    // the file last changed.
    void forgeRecord(const std::string& path, const FileStamp& stamp,
                     const std::string& sha256) const {
        HashCache forged;
        forged.remember(path, stamp, sha256);
        QVERIFY(forged.save(install()));
        orv::test::setModifiedNs(record(), stamp.ctimeNs + kSecond);
    }

private slots:
    void cleanup();
    void warmCheckReadsNothing();
    void changeBehindLauncherCaught_data();
    void changeBehindLauncherCaught();
    void unusableRecordIgnored_data();
    void unusableRecordIgnored();
    void everyStampFieldCompared_data();
    void everyStampFieldCompared();
    void racilyCleanEntriesHashed_data();
    void racilyCleanEntriesHashed();
    void fullCheckReadsEverything();
};

void HashCacheTest::cleanup() {
    fs::remove_all(install());
}

// The second check of an unchanged pack reads no file and reports exactly what the first did,
// log lines included: a file of other content is still a mismatch with both digests named.
void HashCacheTest::warmCheckReadsNothing() {
    writeText(install() / "mods/a.jar", "alpha");
    writeText(install() / "config/b.toml", "b = 1");
    writeText(install() / "mods/c.jar", "charlie-2");
    writeText(install() / "options.txt", "fov:70");
    writeText(install() / "d.txt", "four");
    PackManifest manifest;
    manifest.files = {
        {"mods/a.jar", sha256Of("alpha"), 5},     {"config/b.toml", sha256Of("b = 1"), 5},
        {"mods/c.jar", sha256Of("charlie-1"), 9}, {"options.txt", "", 6},
        {"missing.txt", sha256Of("x"), 1},        {"d.txt", sha256Of("three"), 5}};
    settle();

    const Check cold = check(manifest);
    QCOMPARE(cold.opened, (QStringList{"config/b.toml", "mods/a.jar", "mods/c.jar"}));
    QCOMPARE(cold.updates, (QStringList{"mods/c.jar", "missing.txt", "d.txt"}));
    QVERIFY(fs::is_regular_file(record()));

    const Check warm = check(manifest);
    QCOMPARE(warm.opened, QStringList());
    QCOMPARE(warm.updates, cold.updates);
    QCOMPARE(warm.lines, cold.lines);
    const std::string mismatch = "3: Hash mismatch for " + (install() / "mods/c.jar").string() +
                                 ": expected=" + sha256Of("charlie-1") +
                                 ", actual=" + sha256Of("charlie-2");
    QVERIFY(std::find(warm.lines.begin(), warm.lines.end(), mismatch) != warm.lines.end());
    // Only files with a digest to check are recorded.
    QCOMPARE(storedRecord().size(), std::size_t(3));
    QVERIFY(!storedRecord().contains("options.txt"));
}

// Changes to a.jar after the record was taken, some of them hiding behind the same size and a
// restored modification time. Only a.jar is read again; the check after that reads nothing.
void HashCacheTest::changeBehindLauncherCaught_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("outdated");
    QTest::newRow("other bytes, same size, times restored") << "rewrite" << true;
    QTest::newRow("replaced by another file, times restored") << "replace" << true;
    QTest::newRow("replaced by an identical copy") << "copy" << false;
    QTest::newRow("permissions changed") << "chmod" << false;
    QTest::newRow("modification time moved") << "touch" << false;
}

void HashCacheTest::changeBehindLauncherCaught() {
    QFETCH(QString, change);
    QFETCH(bool, outdated);
    const PackManifest manifest = smallPack();
    settle();
    QCOMPARE(check(manifest).updates, QStringList());

    const fs::path a = install() / "a.jar";
    const std::int64_t modified = orv::test::modifiedNs(a);
    const auto inode = FileStamp::of(a)->inode;
    if (change == "rewrite") {
        writeText(a, "alpha-2");
        orv::test::setModifiedNs(a, modified);
    }
    if (change == "replace" || change == "copy") {
        writeText(root() / "new.jar", change == "copy" ? "alpha-1" : "alpha-2");
        orv::test::setModifiedNs(root() / "new.jar", modified);
        fs::rename(root() / "new.jar", a);
        QVERIFY(FileStamp::of(a)->inode != inode);
    }
    if (change == "chmod")
        fs::permissions(a, fs::perms::owner_exec, fs::perm_options::add);
    if (change == "touch")
        orv::test::setModifiedNs(a, modified - kSecond);
    QCOMPARE(FileStamp::of(a)->size, std::uint64_t(7));
    if (change != "touch")
        QCOMPARE(orv::test::modifiedNs(a), modified);
    settle();

    const Check after = check(manifest);
    QCOMPARE(after.opened, QStringList{"a.jar"});
    QCOMPARE(after.updates, outdated ? QStringList{"a.jar"} : QStringList());
    const Check again = check(manifest);
    QCOMPARE(again.opened, QStringList());
    QCOMPARE(again.updates, after.updates);
}

// A record that cannot be used counts as none: every file is read, the outcome is right, and a
// new record replaces it (when the place can hold one). Paths in a record are only ever looked
// up, never visited, and leave with the next record.
void HashCacheTest::unusableRecordIgnored_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readAgain");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("garbage") << "garbage" << true << true;
    QTest::newRow("empty") << "empty" << true << true;
    QTest::newRow("cut off in a line") << "cut" << true << true;
    QTest::newRow("last line break missing") << "unterminated" << true << true;
    QTest::newRow("no first line") << "headless" << true << true;
    QTest::newRow("another format version") << "version" << true << true;
    QTest::newRow("100,000 levels of JSON") << "deep" << true << true;
    QTest::newRow("upper-case digest") << "upper" << true << true;
    QTest::newRow("size not a number") << "size" << true << true;
    QTest::newRow("negative inode") << "inode" << true << true;
    QTest::newRow("a field missing") << "missing" << true << true;
    QTest::newRow("two spaces") << "spaces" << true << true;
    QTest::newRow("a path named twice") << "twice" << true << true;
    QTest::newRow("17 MiB of good lines") << "huge" << true << true;
    QTest::newRow("a folder in its place") << "folder" << true << false;
    QTest::newRow("paths outside the pack") << "foreign" << false << true;
}

void HashCacheTest::unusableRecordIgnored() {
    QFETCH(QString, kind);
    QFETCH(bool, readAgain);
    QFETCH(bool, rebuilt);
    const PackManifest manifest = smallPack();
    settle();
    QCOMPARE(check(manifest).opened, (QStringList{"a.jar", "mods/b.jar"}));
    const std::string valid = readText(record());
    const std::int64_t written = orv::test::modifiedNs(record());
    const QStringList lines = QString::fromStdString(valid).split('\n');
    QCOMPARE(lines.size(), 4); // the first line, a.jar, mods/b.jar, and the end
    const QString header = lines[0];
    const QString a = lines[1];
    const QStringList fields = a.split(' ');
    auto withA = [&](const QString& line) {
        return (header + '\n' + line + '\n' + lines[2] + '\n').toStdString();
    };
    auto replaced = [&](int field, const QString& value) {
        QStringList changed = fields;
        changed[field] = value;
        return withA(changed.join(' '));
    };
    std::string text;
    if (kind == "garbage")
        text = std::string("\0\xff", 2) + "{not a record";
    if (kind == "cut")
        text = valid.substr(0, valid.size() - 30);
    if (kind == "unterminated")
        text = valid.substr(0, valid.size() - 1);
    if (kind == "headless")
        text = valid.substr(header.size() + 1);
    if (kind == "version")
        text = "orv-hashes 2" + valid.substr(header.size());
    if (kind == "deep")
        text = std::string(100000, '[') + std::string(100000, ']');
    if (kind == "upper")
        text = replaced(0, fields[0].toUpper());
    if (kind == "size")
        text = replaced(1, "7x");
    if (kind == "inode")
        text = replaced(4, "-" + fields[4]);
    if (kind == "missing")
        text = withA(QStringList(fields.mid(0, 5) + fields.mid(6)).join(' '));
    if (kind == "spaces")
        text = replaced(2, " " + fields[2]);
    if (kind == "twice")
        text = valid + a.toStdString() + '\n';
    if (kind == "huge") {
        // Well-formed throughout: only its size makes it no record of a real pack.
        QStringList other = fields;
        text = valid;
        for (int i = 0; text.size() <= 17 * 1024 * 1024; ++i) {
            other[6] = "other/" + QString::number(i);
            text += other.join(' ').toStdString() + '\n';
        }
    }
    if (kind == "foreign") {
        QStringList outside = fields;
        outside[6] = "../outside.txt";
        text = valid + outside.join(' ').toStdString() + '\n';
        outside[6] = "/etc/passwd";
        text += outside.join(' ').toStdString() + '\n';
    }
    if (kind == "folder") {
        fs::remove(record());
        fs::create_directories(record() / "x");
    } else {
        writeText(record(), text);
        orv::test::setModifiedNs(record(), written);
    }

    const Check after = check(manifest);
    QCOMPARE(after.updates, QStringList());
    QCOMPARE(after.opened, readAgain ? (QStringList{"a.jar", "mods/b.jar"}) : QStringList());
    if (!rebuilt) {
        QVERIFY(fs::is_directory(record()));
        QVERIFY(std::any_of(after.lines.begin(), after.lines.end(), [](const std::string& line) {
            return line.starts_with("3: Cannot save file digests in ");
        }));
        return;
    }
    const auto stored = storedRecord();
    QCOMPARE(stored.size(), std::size_t(2));
    QVERIFY(stored.contains("a.jar") && stored.contains("mods/b.jar"));
    QCOMPARE(stored.at("a.jar").sha256, sha256Of("alpha-1"));
    settle();
    QCOMPARE(check(manifest).opened, QStringList());
}

// A recorded digest is used only while size, both times, inode and device are all unchanged.
void HashCacheTest::everyStampFieldCompared_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("read");
    QTest::newRow("none differs") << "" << false;
    QTest::newRow("size") << "size" << true;
    QTest::newRow("modification time") << "mtime" << true;
    QTest::newRow("change time") << "ctime" << true;
    QTest::newRow("inode") << "inode" << true;
    QTest::newRow("device") << "device" << true;
}

void HashCacheTest::everyStampFieldCompared() {
    QFETCH(QString, field);
    QFETCH(bool, read);
    const PackManifest manifest = smallPack();
    fs::remove(install() / "mods/b.jar");
    settle();
    FileStamp stamp = *FileStamp::of(install() / "a.jar");
    const std::int64_t changed = stamp.ctimeNs;
    stamp.size += field == "size" ? 1 : 0;
    stamp.mtimeNs -= field == "mtime" ? 1 : 0;
    stamp.ctimeNs -= field == "ctime" ? 1 : 0;
    stamp.inode += field == "inode" ? 1 : 0;
    stamp.device += field == "device" ? 1 : 0;
    forgeRecord("a.jar", stamp, sha256Of("alpha-1"));
    orv::test::setModifiedNs(record(), changed + kSecond);

    PackManifest one;
    one.files = {manifest.files[0]};
    const Check after = check(one);
    QCOMPARE(after.updates, QStringList());
    QCOMPARE(after.opened, read ? QStringList{"a.jar"} : QStringList());
}

// Stamps are taken from a coarse clock: a file changed in the same tick as the record was
// written could change again in that tick and keep its stamp. So a recorded digest counts only
// when both of the file's times are strictly older than the record itself. The record claims a
// digest of other content, so a trusted entry shows as a mismatch without the file being read.
void HashCacheTest::racilyCleanEntriesHashed_data() {
    QTest::addColumn<qint64>("recordAfterChange");
    QTest::addColumn<bool>("futureModification");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("record written a second later") << qint64(kSecond) << false << true;
    QTest::newRow("record written 1 ns later") << qint64(1) << false << true;
    QTest::newRow("record written in the same instant") << qint64(0) << false << false;
    QTest::newRow("record written before the change") << qint64(-kSecond) << false << false;
    QTest::newRow("modification time later than the record") << qint64(kSecond) << true << false;
}

void HashCacheTest::racilyCleanEntriesHashed() {
    QFETCH(qint64, recordAfterChange);
    QFETCH(bool, futureModification);
    QFETCH(bool, trusted);
    writeText(install() / "a.jar", "abc");
    if (futureModification)
        orv::test::setModifiedNs(install() / "a.jar",
                                 orv::test::changedNs(install() / "a.jar") + 10 * kSecond);
    settle();
    const FileStamp stamp = *FileStamp::of(install() / "a.jar");
    forgeRecord("a.jar", stamp, sha256Of("abd"));
    orv::test::setModifiedNs(record(), stamp.ctimeNs + recordAfterChange);

    PackManifest manifest;
    manifest.files = {{"a.jar", sha256Of("abc"), 3}};
    const Check after = check(manifest);
    QCOMPARE(after.opened, trusted ? QStringList() : QStringList{"a.jar"});
    QCOMPARE(after.updates, trusted ? QStringList{"a.jar"} : QStringList());
}

// A repair trusts nothing recorded: every file with a digest is read, and the record is replaced
// by what was read.
void HashCacheTest::fullCheckReadsEverything() {
    const PackManifest manifest = smallPack();
    settle();
    check(manifest);
    forgeRecord("a.jar", *FileStamp::of(install() / "a.jar"), sha256Of("damaged"));
    QCOMPARE(check(manifest).updates, QStringList{"a.jar"}); // the record is believed

    const Check full = check(manifest, ManifestManager::HashCheck::Full);
    QCOMPARE(full.opened, (QStringList{"a.jar", "mods/b.jar"}));
    QCOMPARE(full.updates, QStringList());
    QCOMPARE(storedRecord().at("a.jar").sha256, sha256Of("alpha-1"));
    settle();
    const Check next = check(manifest);
    QCOMPARE(next.opened, QStringList());
    QCOMPARE(next.updates, QStringList());
}

ORV_TEST_MAIN(HashCacheTest)
#include "tst_hashcache.moc"
