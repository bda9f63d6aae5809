/*
 * Checks that the noun after a count takes the right plural form by reading DownloadScreen's files
 * label for many counts, first under the Russian catalogue and then under English. Each row builds
 * a screen whose progress has only totalFiles and failedFiles set, both to the same count, so the
 * completed count shows as 0 and two nouns must agree with one number. cleanup installs Russian
 * again after every row, because each row switches to English partway through. The counts include
 * the edges of the Russian forms: 1, 21, 101 and 1021 take the singular; 2, 4, 22, 24 and 122 take
 * the form for a few; 0, 5 to 20, 111 to 114 and 1011 take the form for many.
 */
#include "models/DownloadProgress.h"
#include "support/TestMain.h"
#include "ui/DownloadScreen.h"
#include "ui/Translations.h"

#include <QLabel>

using orv::ui::DownloadScreen;
using orv::ui::Translations;

// The nouns after a count come from the catalogues' plural forms: Russian has three (файл, файла,
// файлов), English two. Shown through the download screen's file count, where they appear.
class PluralTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void nounAgreesWithCount_data();
    void nounAgreesWithCount();

private:
    static QString filesLine(int total, int failed);
};

void PluralTest::cleanup() {
    // Fails the row if the Russian catalogue cannot be installed again.
    QVERIFY(Translations::install(Translations::Language::Russian));
}

QString PluralTest::filesLine(int total, int failed) {
    // A new screen for every call, so the label reflects only this progress and the catalogue
    // installed right now.
    DownloadScreen screen;
    orv::models::DownloadProgress progress;
    progress.totalFiles = total;
    progress.failedFiles = failed;
    screen.updateProgress(progress);
    return screen.findChild<QLabel*>(QStringLiteral("filesLabel"))->text();
}

void PluralTest::nounAgreesWithCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<QString>("english");

    QTest::newRow("0") << 0 << "0/0 файлов (0 ошибок)"
                       << "0/0 files (0 errors)";
    QTest::newRow("1") << 1 << "0/1 файл (1 ошибка)"
                       << "0/1 file (1 error)";
    QTest::newRow("2") << 2 << "0/2 файла (2 ошибки)"
                       << "0/2 files (2 errors)";
    QTest::newRow("4") << 4 << "0/4 файла (4 ошибки)"
                       << "0/4 files (4 errors)";
    QTest::newRow("5") << 5 << "0/5 файлов (5 ошибок)"
                       << "0/5 files (5 errors)";
    QTest::newRow("10") << 10 << "0/10 файлов (10 ошибок)"
                        << "0/10 files (10 errors)";
    QTest::newRow("11") << 11 << "0/11 файлов (11 ошибок)"
                        << "0/11 files (11 errors)";
    QTest::newRow("12") << 12 << "0/12 файлов (12 ошибок)"
                        << "0/12 files (12 errors)";
    QTest::newRow("14") << 14 << "0/14 файлов (14 ошибок)"
                        << "0/14 files (14 errors)";
    QTest::newRow("19") << 19 << "0/19 файлов (19 ошибок)"
                        << "0/19 files (19 errors)";
    // In English only the count of one takes the singular, so 21 and 101 read "files" although
    // Russian uses the singular for them.
    QTest::newRow("21") << 21 << "0/21 файл (21 ошибка)"
                        << "0/21 files (21 errors)";
    QTest::newRow("22") << 22 << "0/22 файла (22 ошибки)"
                        << "0/22 files (22 errors)";
    QTest::newRow("24") << 24 << "0/24 файла (24 ошибки)"
                        << "0/24 files (24 errors)";
    QTest::newRow("25") << 25 << "0/25 файлов (25 ошибок)"
                        << "0/25 files (25 errors)";
    QTest::newRow("100") << 100 << "0/100 файлов (100 ошибок)"
                         << "0/100 files (100 errors)";
    QTest::newRow("101") << 101 << "0/101 файл (101 ошибка)"
                         << "0/101 files (101 errors)";
    QTest::newRow("111") << 111 << "0/111 файлов (111 ошибок)"
                         << "0/111 files (111 errors)";
    QTest::newRow("112") << 112 << "0/112 файлов (112 ошибок)"
                         << "0/112 files (112 errors)";
    QTest::newRow("114") << 114 << "0/114 файлов (114 ошибок)"
                         << "0/114 files (114 errors)";
    QTest::newRow("122") << 122 << "0/122 файла (122 ошибки)"
                         << "0/122 files (122 errors)";
    QTest::newRow("1011") << 1011 << "0/1011 файлов (1011 ошибок)"
                          << "0/1011 files (1011 errors)";
    QTest::newRow("1021") << 1021 << "0/1021 файл (1021 ошибка)"
                          << "0/1021 files (1021 errors)";
}

void PluralTest::nounAgreesWithCount() {
    QFETCH(int, count);
    QFETCH(QString, russian);
    QFETCH(QString, english);

    // The same count for the total and the failed files, so both nouns in the line follow one
    // number.
    QCOMPARE(filesLine(count, count), russian);
    // Switched mid-row; cleanup restores Russian for the next row.
    QVERIFY(Translations::install(Translations::Language::English));
    QCOMPARE(filesLine(count, count), english);
}

ORV_TEST_MAIN(PluralTest)
#include "tst_plural.moc"
