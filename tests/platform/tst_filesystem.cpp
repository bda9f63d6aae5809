/*
 * Tests the path helpers of orv::platform on real files inside a QTemporaryDir. utf8Path and
 * utf8String convert between UTF-8 text and std::filesystem paths, and genericUtf8String joins
 * with slashes. existsQuietly must answer without throwing for links, missing entries and
 * unsearchable folders, and hasParentStep must spot a .. component. Each test builds its own tree,
 * so rows stay independent.
 */
#include "platform/FileSystem.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using orv::platform::existsQuietly;
using orv::platform::genericUtf8String;
using orv::platform::hasParentStep;
using orv::platform::utf8Path;
using orv::platform::utf8String;
using orv::test::writeText;
namespace fs = std::filesystem;

class FileSystemTest : public QObject {
    Q_OBJECT

private slots:
    void utf8NamesReachTheFileSystemAsWritten_data();
    void utf8NamesReachTheFileSystemAsWritten();
    void genericFormJoinsWithSlashes();
    void existsQuietly_data();
    void existsQuietly();
    void hasParentStep_data();
    void hasParentStep();
};

void FileSystemTest::utf8NamesReachTheFileSystemAsWritten_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("ascii") << "config.json";
    QTest::newRow("cyrillic") << "моды/магия.jar";
    QTest::newRow("spaces and emoji") << "resource packs/звёзды ✨ 🚀.zip";
}

// Created through utf8Path, the file is where Qt, which speaks UTF-8 file names, looks for it;
// and utf8String gives the text back unchanged.
void FileSystemTest::utf8NamesReachTheFileSystemAsWritten() {
    QFETCH(QString, name);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Qt's filePath gives the UTF-8 text that utf8Path and QFile must both map to the same file.
    const std::string text = root.filePath(name).toStdString();

    const fs::path path = utf8Path(text);
    writeText(path, "data");

    QVERIFY(QFile::exists(root.filePath(name)));
    QCOMPARE(utf8String(path), text);
    // Converting back and forth yields an equal path, so the two functions undo each other on this
    // text.
    QCOMPARE(utf8Path(utf8String(path)), path);

    // openFile reaches the same file, for reading and for appending.
    std::FILE* appended = orv::platform::openFile(path, "ab");
    QVERIFY(appended != nullptr);
    QCOMPARE(std::fputs("+more", appended) >= 0, true);
    QCOMPARE(std::fclose(appended), 0);
    QCOMPARE(orv::platform::readText(path).value_or(""), std::string("data+more"));
}

void FileSystemTest::genericFormJoinsWithSlashes() {
    // Mixes a path made straight from narrow text with one made by utf8Path; both must join into
    // one UTF-8 string, and an empty path gives an empty string.
    const fs::path path = fs::path("моды") / utf8Path("подпапка") / "a.jar";
    QCOMPARE(genericUtf8String(path), std::string("моды/подпапка/a.jar"));
    QCOMPARE(genericUtf8String(fs::path()), std::string());
}

void FileSystemTest::existsQuietly_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("exists");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("link to a file") << "link" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("dangling link") << "dangling" << false;
    QTest::newRow("below a file") << "file/inside" << false;
    // Entries behind a folder with no permissions must read as absent rather than raise an error.
    QTest::newRow("in a folder that cannot be searched") << "locked/file" << false;
}

void FileSystemTest::existsQuietly() {
    QFETCH(QString, what);
    QFETCH(bool, exists);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const fs::path base(root.path().toStdString());
    writeText(base / "file", "data");
    fs::create_directory(base / "folder");
    fs::create_symlink(base / "file", base / "link");
    // A link to a name that never exists, so following it finds nothing and the row expects false.
    fs::create_symlink(base / "nowhere", base / "dangling");
    fs::create_directory(base / "locked");
    writeText(base / "locked" / "file", "data");
    if (what.startsWith("locked")) {
        // Root is not held back by the permission bits, so the locked case would still see the
        // file and cannot be tested.
        if (::geteuid() == 0)
            QSKIP("root searches every folder");
        fs::permissions(base / "locked", fs::perms::none);
    }

    // Starts opposite to the expected answer, so the comparison fails unless existsQuietly assigns
    // a result.
    bool result = !exists;
    try {
        result = orv::platform::existsQuietly(base / what.toStdString());
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    // Restored before the comparison, because a failing QCOMPARE returns at once and QTemporaryDir
    // could not otherwise empty the locked folder.
    fs::permissions(base / "locked", fs::perms::owner_all);
    QCOMPARE(result, exists);
}

// Only a whole .. component between slashes counts, wherever it stands; dots inside a name, three
// dots and backslashes do not.
void FileSystemTest::hasParentStep_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("climbs");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("plain") << "mods/a.jar" << false;
    QTest::newRow("parent alone") << ".." << true;
    QTest::newRow("leading") << "../a.jar" << true;
    QTest::newRow("inside") << "mods/../../a.jar" << true;
    QTest::newRow("trailing") << "mods/.." << true;
    QTest::newRow("absolute") << "/../etc" << true;
    QTest::newRow("doubled separator") << "mods//../a" << true;
    QTest::newRow("current folder") << "./mods/." << false;
    QTest::newRow("three dots") << "mods/.../a" << false;
    QTest::newRow("dots in a name") << "..a/b..c/a..jar" << false;
    QTest::newRow("backslash is no separator") << "mods\\..\\a" << false;
}

void FileSystemTest::hasParentStep() {
    QFETCH(QString, path);
    QFETCH(bool, climbs);
    QCOMPARE(orv::platform::hasParentStep(path.toStdString()), climbs);
}

ORV_TEST_MAIN(FileSystemTest)
#include "tst_filesystem.moc"
