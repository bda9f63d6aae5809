/*
 * Tests the SHA-256 file hashing and checking of ManifestManager by writing known bytes into a
 * temporary directory and comparing the returned lowercase hex digests. Each test function is
 * data-driven: its _data twin adds rows, and QtTest runs the function once per row. Known-answer
 * digests, a second SHA-256 implementation and log messages captured during the call are the
 * references. The unreadable-file and verification tests also check that exactly the expected
 * warning or error lines are logged, and no others.
 */
#include "core/ManifestManager.h"
#include "platform/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

using orv::core::ManifestManager;
using orv::test::LogCapture;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed before the caller hashes it. The
// default mode truncates, so rows that reuse a name overwrite earlier content. Binary mode keeps
// line-ending bytes unchanged.
void writeBytes(const fs::path& path, const QByteArray& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    // The fixed seed makes every run, and every row, produce the same bytes, so a failing size can
    // be reproduced.
    QRandomGenerator generator(20240607u);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

} // namespace

class FileHashingTest : public QObject {
    Q_OBJECT

private:
    // Shared by all test functions and rows, so files from earlier rows stay until the object is
    // destroyed.
    QTemporaryDir m_dir;
    fs::path file(const std::string& name) const {
        return fs::path(m_dir.path().toStdString()) / name;
    }

private slots:
    void fipsExamples_data();
    void fipsExamples();
    void chunkBoundaries_data();
    void chunkBoundaries();
    void unreadableFile_data();
    void unreadableFile();
    void verifyFile_data();
    void verifyFile();
};

// The examples of FIPS 180-4 (via the NIST example document), plus the million-'a' message.
void FileHashingTest::fipsExamples_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray()
                           << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc") << QByteArray("abc")
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    QTest::newRow("896 bits")
        << QByteArray(
               "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmno"
               "pqklmnopqrlmnopqrsmnopqrstnopqrstu")
        << "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1";
    QTest::newRow("one million a")
        << QByteArray(1000000, 'a')
        << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
}

void FileHashingTest::fipsExamples() {
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    // A non-ASCII name with spaces checks that the path reaches the file system without being
    // mangled.
    const fs::path path = file("файл с пробелом.bin");
    writeBytes(path, content);
    QCOMPARE(QString::fromStdString(ManifestManager::sha256File(path)), digest);
    // The UTF-8 text overload names the same file.
    QCOMPARE(QString::fromStdString(ManifestManager::sha256File(orv::platform::utf8String(path))),
             digest);
}

// Sizes around the 64 KiB read size, compared with Qt's independent implementation.
void FileHashingTest::chunkBoundaries_data() {
    QTest::addColumn<int>("size");
    // These cover one byte, one below, at and above 65536, exactly two chunks, and 300001 = 4 ×
    // 65536 + 37857, a short final chunk.
    for (int size : {1, 65535, 65536, 65537, 131072, 300001})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void FileHashingTest::chunkBoundaries() {
    QFETCH(int, size);
    const QByteArray bytes = randomBytes(size);
    const fs::path path = file("random.bin");
    writeBytes(path, bytes);
    // toHex gives lowercase hex, the same form sha256File returns.
    const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    QCOMPARE(QByteArray::fromStdString(ManifestManager::sha256File(path)), expected);
}

void FileHashingTest::unreadableFile_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "missing.bin";
    QTest::newRow("folder") << "a-folder";
}

void FileHashingTest::unreadableFile() {
    QFETCH(QString, name);
    // Created on every row, so the "folder" row names a directory, which must also fail to hash.
    fs::create_directories(file("a-folder"));
    const fs::path path = file(name.toStdString());
    LogCapture log;
    // A failed open yields an empty string rather than an exception.
    QCOMPARE(ManifestManager::sha256File(path), std::string());
    QVERIFY2(log.contains(spdlog::level::err, "Cannot open file for hashing: " + path.string()),
             log.dump().c_str());
}

void FileHashingTest::verifyFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("error");

    const QString abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("exact match") << "abc.txt" << abc << true << ""
                                 << "";
    // An empty expected digest counts as a pass without touching the file, so no error is logged
    // even though the file is absent.
    QTest::newRow("no expected digest, file missing") << "missing"
                                                      << "" << true << ""
                                                      << "";
    // The comparison is exact text, so an uppercase hex digest is a mismatch; the warning shows
    // the expected value as given and the actual value in lowercase.
    QTest::newRow("upper case never matches")
        << "abc.txt" << abc.toUpper() << false
        << "Hash mismatch for %1: expected=" + abc.toUpper() + ", actual=" + abc << "";
    QTest::newRow("other digest") << "abc.txt" << QString(64, '0') << false
                                  << "Hash mismatch for %1: expected=" + QString(64, '0') +
                                         ", actual=" + abc
                                  << "";
    // Only a complete 64-character match passes; 63 correct characters still fail.
    QTest::newRow("prefix is not a match")
        << "abc.txt" << abc.left(63) << false
        << "Hash mismatch for %1: expected=" + abc.left(63) + ", actual=" + abc << "";
    // An open failure logs an error, not a mismatch warning, and returns false.
    QTest::newRow("missing file") << "missing" << abc << false << ""
                                  << "Cannot open file for hashing: %1";
}

void FileHashingTest::verifyFile() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, result);
    QFETCH(QString, warning);
    QFETCH(QString, error);

    // Rewritten per row so every row sees the same "abc" content, whose digest is the abc row's
    // digest.
    writeBytes(file("abc.txt"), "abc");
    const fs::path path = file(name.toStdString());
    const QString shown = QString::fromStdString(path.string());
    LogCapture log;
    QCOMPARE(ManifestManager::verifyFile(path, expected.toStdString()), result);

    const auto warnings = log.messages(spdlog::level::warn);
    const auto errors = log.messages(spdlog::level::err);
    // Counting exactly zero or one message per level keeps a mismatch from also logging an error,
    // or the reverse.
    QCOMPARE(warnings.size(), std::size_t(warning.isEmpty() ? 0 : 1));
    QCOMPARE(errors.size(), std::size_t(error.isEmpty() ? 0 : 1));
    // The %1 placeholders in the row data are filled with the same path string the code logs.
    if (!warning.isEmpty())
        QCOMPARE(QString::fromStdString(warnings.front()), warning.arg(shown));
    if (!error.isEmpty())
        QCOMPARE(QString::fromStdString(errors.front()), error.arg(shown));
}

ORV_TEST_MAIN(FileHashingTest)
#include "tst_filehashing.moc"
