/*
 * Tests of JavaManager::extractArchive on zip, tar.gz and plain tar archives built by
 * orv::test::writeArchive from lists of ArchiveItem. Each test writes an archive into the
 * temporary folder, extracts it into a destination below that folder and then checks the contents,
 * permission bits, links and the error lines captured by LogCapture. init makes a new
 * QTemporaryDir before every test function and data row, and cleanup deletes it, so no run sees
 * another's files. The third argument of extractArchive often names a different format from the
 * archive's, and the tests expect the same outcome whatever that string says.
 */
#include "core/JavaManager.h"
#include "support/LogCapture.h"
#include "support/TestArchive.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using orv::core::JavaManager;
using orv::test::ArchiveFormat;
using orv::test::ArchiveItem;
using orv::test::LogCapture;
namespace fs = std::filesystem;
using orv::test::readText;

// Registers ArchiveFormat with Qt's meta-type system so that it can be a column type for
// QTest::addColumn and be read back with QFETCH.
Q_DECLARE_METATYPE(ArchiveFormat)

namespace {

// Large enough to take several 64 KiB blocks, with every byte value.
std::string binaryContent() {
    std::string data(300 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return data;
}

// Prints a version line only when run with --version. probeJavaVersion runs the unpacked bin/java,
// so that file needs its 0755 mode kept for the probe to return 21.
const std::string kJavaScript = "#!/bin/sh\n[ \"$1\" = --version ] && echo 'openjdk 21.0.4'\n";

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    // Masks to the permission bits plus setuid, setgid and sticky. A failed stat returns 0, so a
    // missing file never matches an expected mode such as 0644.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every path below `folder`, relative to it, for before/after comparisons.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // Uses the error_code overloads, so a missing or unreadable folder ends the walk early instead
    // of throwing. With the default options, directory symlinks are listed but not entered.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        paths.push_back(fs::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

class JavaArchiveTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can replace it with a fresh folder for each test and cleanup
    // can delete it by reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    fs::path dir() const { return m_dir->path().toStdString(); }

private slots:
    void init();
    void cleanup();

    void unpacksRuntime_data();
    void unpacksRuntime();
    void replacesFilesOfTheSameName();
    void destinationReachedThroughALink();
    void entriesCannotLeaveTheDestination_data();
    void entriesCannotLeaveTheDestination();
    void unreadableArchives_data();
    void unreadableArchives();
    void emptyArchiveUnpacksNothing();
};

void JavaArchiveTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void JavaArchiveTest::cleanup() {
    m_dir.reset();
}

void JavaArchiveTest::unpacksRuntime_data() {
    QTest::addColumn<ArchiveFormat>("format");
    QTest::newRow("zip") << ArchiveFormat::Zip;
    QTest::newRow("tar.gz") << ArchiveFormat::TarGz;
}

void JavaArchiveTest::unpacksRuntime() {
    QFETCH(ArchiveFormat, format);
    const std::string modules = binaryContent();
    // The "./" prefix on release must still land at jdk-21/release. The relative symlink must
    // resolve from legal/ to conf/security/java.policy.
    std::vector<ArchiveItem> items{
        ArchiveItem::directory("jdk-21/"),
        ArchiveItem::directory("jdk-21/bin/"),
        ArchiveItem::file("jdk-21/bin/java", kJavaScript, 0755),
        ArchiveItem::file("jdk-21/lib/modules", modules, 0644),
        ArchiveItem::file("jdk-21/conf/security/java.policy", "grant {};\n", 0600),
        ArchiveItem::file("./jdk-21/release", "JAVA_VERSION=\"21.0.4\"\n"),
        ArchiveItem::symlink("jdk-21/legal/LICENSE", "../conf/security/java.policy"),
    };
    // Only the tar.gz row adds a hard link, which is checked further down through fs::equivalent
    // and a link count of 2.
    if (format == ArchiveFormat::TarGz)
        items.push_back(ArchiveItem::hardlink("jdk-21/bin/java-copy", "jdk-21/bin/java"));
    const fs::path archive = dir() / "runtime.archive";
    QVERIFY(orv::test::writeArchive(archive, format, items));

    const fs::path dest = dir() / "java" / "temurin-21";
    fs::create_directories(dest);
    LogCapture log;
    // If extraction fails, the captured log is shown as the failure message.
    QVERIFY2(JavaManager::extractArchive(archive, dest, "ignored"), log.dump().c_str());

    const fs::path home = dest / "jdk-21";
    QCOMPARE(readText(home / "lib" / "modules"), modules);
    QCOMPARE(readText(home / "release"), std::string("JAVA_VERSION=\"21.0.4\"\n"));
    QCOMPARE(modeOf(home / "bin" / "java"), 0755u);
    QCOMPARE(modeOf(home / "lib" / "modules"), 0644u);
    QCOMPARE(modeOf(home / "conf" / "security" / "java.policy"), 0600u);
    QVERIFY(fs::is_symlink(home / "legal" / "LICENSE"));
    QCOMPARE(readText(home / "legal" / "LICENSE"), std::string("grant {};\n"));
    QCOMPARE(JavaManager().probeJavaVersion(home / "bin" / "java"), 21);
    if (format == ArchiveFormat::TarGz) {
        QVERIFY(fs::equivalent(home / "bin" / "java-copy", home / "bin" / "java"));
        QCOMPARE(fs::hard_link_count(home / "bin" / "java"), std::uintmax_t(2));
    }
    // The archive is left in place after extraction, and deleting it is the caller's job.
    QVERIFY(archive.parent_path() == dir() && fs::exists(archive)); // the caller deletes it
}

void JavaArchiveTest::replacesFilesOfTheSameName() {
    const fs::path dest = dir() / "runtime";
    fs::create_directories(dest / "jdk" / "bin");
    // Pre-existing files test that extraction overwrites a file of the same name but does not
    // clear the destination: keep.txt must survive.
    std::ofstream(dest / "jdk" / "bin" / "java") << "old";
    std::ofstream(dest / "keep.txt") << "kept";
    const fs::path archive = dir() / "a.zip";
    QVERIFY(orv::test::writeArchive(archive, ArchiveFormat::Zip,
                                    {ArchiveItem::file("jdk/bin/java", kJavaScript, 0755)}));
    QVERIFY(JavaManager::extractArchive(archive, dest, "zip"));
    QCOMPARE(readText(dest / "jdk" / "bin" / "java"), kJavaScript);
    QCOMPARE(readText(dest / "keep.txt"), std::string("kept"));
}

// The data folder itself may lie behind a link (a moved home folder, say); only links inside the
// archive are refused.
void JavaArchiveTest::destinationReachedThroughALink() {
    fs::create_directories(dir() / "real-data");
    // The destination's parent is a directory symlink; extraction through it must succeed and the
    // file must appear in the real folder.
    fs::create_directory_symlink(dir() / "real-data", dir() / "data");
    const fs::path dest = dir() / "data" / "java" / "runtime";
    fs::create_directories(dest);
    const fs::path archive = dir() / "a.tar.gz";
    QVERIFY(orv::test::writeArchive(archive, ArchiveFormat::TarGz,
                                    {ArchiveItem::file("jdk/bin/java", kJavaScript, 0755)}));
    LogCapture log;
    QVERIFY2(JavaManager::extractArchive(archive, dest, "tar.gz"), log.dump().c_str());
    QCOMPARE(readText(dir() / "real-data" / "java" / "runtime" / "jdk" / "bin" / "java"),
             kJavaScript);
}

// Each archive first holds a harmless entry, then one trying to reach the folder "outside",
// which sits beside the destination and holds one file, "secret".
void JavaArchiveTest::entriesCannotLeaveTheDestination_data() {
    QTest::addColumn<ArchiveFormat>("format");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");

    // Every row in this loop is made once per format, with the format named at the end of the row
    // title.
    for (const auto& [format, suffix] :
         {std::pair{ArchiveFormat::TarGz, " (tar.gz)"}, std::pair{ArchiveFormat::Zip, " (zip)"}}) {
        const auto row = [&](const char* title) -> QTestData& {
            return QTest::newRow((std::string(title) + suffix).c_str()) << format;
        };
        row("dot-dot") << "file"
                       << "../outside/evil.txt"
                       << "";
        row("dot-dot inside") << "file"
                              << "jdk/../../outside/evil.txt"
                              << "";
        row("dot-dot alone") << "file"
                             << ".."
                             << "";
        // "OUTSIDE" is a placeholder that resolve, in the test body, replaces with the absolute
        // path of the outside folder.
        row("absolute") << "file"
                        << "OUTSIDE/evil.txt"
                        << "";
        // The same archive serves Windows, where these leave the folder too.
        row("backslash steps") << "file"
                               << "jdk\\..\\..\\outside\\evil.txt"
                               << "";
        row("drive letter") << "file"
                            << "C:/outside/evil.txt"
                            << "";
        // For the link rows, the test body adds a second entry that writes evil.txt through the
        // link's path, so following the link would write outside the destination.
        row("absolute link then write through") << "symlink"
                                                << "jdk/link"
                                                << "OUTSIDE";
        row("relative link then write through") << "symlink"
                                                << "up"
                                                << "../../outside";
    }
    // After the hard link, the body adds a file entry named jdk/secret. Writing it through a link
    // to the outside file would overwrite "secret".
    QTest::newRow("hard link to a file outside (tar.gz)") << ArchiveFormat::TarGz << "hardlink"
                                                          << "jdk/secret"
                                                          << "../outside/secret";
    QTest::newRow("hard link by absolute path (tar.gz)") << ArchiveFormat::TarGz << "hardlink"
                                                         << "jdk/secret"
                                                         << "OUTSIDE/secret";
}

void JavaArchiveTest::entriesCannotLeaveTheDestination() {
    QFETCH(ArchiveFormat, format);
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, target);

    const fs::path outside = dir() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret") << "secret";
    const auto resolve = [&](const QString& text) {
        return QString(text)
            .replace(QLatin1String("OUTSIDE"), QString::fromStdString(outside.string()))
            .toStdString();
    };

    std::vector<ArchiveItem> items{ArchiveItem::file("jdk/ok.txt", "ok")};
    // The first entry, jdk/ok.txt, is harmless and may be extracted before the bad entry is
    // reached. That is why files below the destination are not counted as leaks.
    if (kind == QLatin1String("file")) {
        items.push_back(ArchiveItem::file(resolve(name), "evil"));
    } else if (kind == QLatin1String("symlink")) {
        items.push_back(ArchiveItem::symlink(resolve(name), resolve(target)));
        items.push_back(ArchiveItem::file(resolve(name) + "/evil.txt", "evil"));
    } else {
        items.push_back(ArchiveItem::hardlink(resolve(name), resolve(target)));
        items.push_back(ArchiveItem::file("jdk/secret", "overwritten"));
    }
    const fs::path archive = dir() / "evil.archive";
    QVERIFY(orv::test::writeArchive(archive, format, items));

    const fs::path dest = dir() / "java" / "runtime";
    fs::create_directories(dest);
    // A snapshot of the whole temporary folder, outside included, to compare with the tree after
    // extraction.
    const auto before = treeOf(dir());
    LogCapture log;
    // Every row must fail and log "extract header error: ", meaning the bad entry is refused as a
    // header and not written.
    QVERIFY(!JavaManager::extractArchive(archive, dest, "tar.gz"));
    QVERIFY2(log.containsFragment(spdlog::level::err, "extract header error: "),
             log.dump().c_str());

    // Nothing new anywhere but below the destination; the outside file untouched.
    std::vector<std::string> added;
    for (const auto& path : treeOf(dir())) {
        // rfind with position 0 checks for a prefix: a path counts as added only if it is new and
        // does not start with java/runtime/.
        if (std::find(before.begin(), before.end(), path) == before.end() &&
            path.rfind("java/runtime/", 0) != 0)
            added.push_back(path);
    }
    QCOMPARE(added, std::vector<std::string>{});
    QCOMPARE(readText(outside / "secret"), std::string("secret"));
    // A link count of 1 shows that no hard link to the outside file was created anywhere.
    QCOMPARE(fs::hard_link_count(outside / "secret"), std::uintmax_t(1));
    QCOMPARE(treeOf(outside), std::vector<std::string>{"secret"});
}

void JavaArchiveTest::unreadableArchives_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expectedLog");

    // MISSING, TRUNCATED and CUT HEADER are markers the test body turns into a missing file or a
    // cut archive. Any other content is written verbatim as the archive.
    QTest::newRow("missing file") << "MISSING"
                                  << "Cannot open archive ";
    QTest::newRow("error page") << "<html><body>404 Not Found</body></html>\n"
                                << "Cannot open archive ";
    QTest::newRow("cut off tar.gz") << "TRUNCATED"
                                    << "extract read error: ";
    QTest::newRow("tar cut inside the second header") << "CUT HEADER"
                                                      << "extract read error: ";
}

void JavaArchiveTest::unreadableArchives() {
    QFETCH(QString, content);
    QFETCH(QString, expectedLog);
    const fs::path archive = dir() / "broken.archive";
    if (content == QLatin1String("TRUNCATED")) {
        QVERIFY(orv::test::writeArchive(archive, ArchiveFormat::TarGz,
                                        {ArchiveItem::file("jdk/lib/modules", binaryContent()),
                                         ArchiveItem::file("jdk/bin/java", kJavaScript, 0755)}));
        // Halving the compressed file cuts the gzip stream partway, so opening works but reading
        // fails.
        fs::resize_file(archive, fs::file_size(archive) / 2);
    } else if (content == QLatin1String("CUT HEADER")) {
        // One 512-byte header and one 512-byte data block make the first entry whole.
        QVERIFY(orv::test::writeArchive(archive, ArchiveFormat::Tar,
                                        {ArchiveItem::file("jdk/bin/java", kJavaScript, 0755),
                                         ArchiveItem::file("jdk/release", "JAVA_VERSION=21")}));
        // Keeps the first entry whole (its 512-byte header and one data block, since the script is
        // under 512 bytes) plus the first 100 bytes of the second entry's 512-byte header.
        fs::resize_file(archive, 1024 + 100);
    } else if (content != QLatin1String("MISSING")) {
        std::ofstream(archive) << content.toStdString();
    }

    const fs::path dest = dir() / "runtime";
    LogCapture log;
    // The destination is never created here. Each case must fail and log the expected fragment at
    // error level.
    QVERIFY(!JavaManager::extractArchive(archive, dest, "zip"));
    QVERIFY2(log.containsFragment(spdlog::level::err, expectedLog.toStdString()),
             log.dump().c_str());
}

void JavaArchiveTest::emptyArchiveUnpacksNothing() {
    // Both formats reuse the same archive and destination paths within one test run, and the
    // destination must stay empty after each.
    for (auto format : {ArchiveFormat::Zip, ArchiveFormat::TarGz}) {
        const fs::path archive = dir() / "empty.archive";
        QVERIFY(orv::test::writeArchive(archive, format, {}));
        const fs::path dest = dir() / "runtime";
        fs::create_directories(dest);
        // Success is expected even for an archive with no entries.
        QVERIFY(JavaManager::extractArchive(archive, dest, "zip"));
        QCOMPARE(treeOf(dest), std::vector<std::string>{});
    }
}

ORV_TEST_MAIN(JavaArchiveTest)
#include "tst_javaarchive.moc"
