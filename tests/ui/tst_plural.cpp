#include "support/TestMain.h"
#include "ui/Plural.h"

using orv::ui::countText;
using orv::ui::pluralForm;

class PluralTest : public QObject {
    Q_OBJECT

private slots:
    void nounAgreesWithCount_data();
    void nounAgreesWithCount();
};

void PluralTest::nounAgreesWithCount_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("errors");

    QTest::newRow("0") << qint64(0) << "0 файлов"
                       << "0 ошибок";
    QTest::newRow("1") << qint64(1) << "1 файл"
                       << "1 ошибка";
    QTest::newRow("2") << qint64(2) << "2 файла"
                       << "2 ошибки";
    QTest::newRow("4") << qint64(4) << "4 файла"
                       << "4 ошибки";
    QTest::newRow("5") << qint64(5) << "5 файлов"
                       << "5 ошибок";
    QTest::newRow("10") << qint64(10) << "10 файлов"
                        << "10 ошибок";
    QTest::newRow("11") << qint64(11) << "11 файлов"
                        << "11 ошибок";
    QTest::newRow("12") << qint64(12) << "12 файлов"
                        << "12 ошибок";
    QTest::newRow("14") << qint64(14) << "14 файлов"
                        << "14 ошибок";
    QTest::newRow("19") << qint64(19) << "19 файлов"
                        << "19 ошибок";
    QTest::newRow("21") << qint64(21) << "21 файл"
                        << "21 ошибка";
    QTest::newRow("22") << qint64(22) << "22 файла"
                        << "22 ошибки";
    QTest::newRow("24") << qint64(24) << "24 файла"
                        << "24 ошибки";
    QTest::newRow("25") << qint64(25) << "25 файлов"
                        << "25 ошибок";
    QTest::newRow("100") << qint64(100) << "100 файлов"
                         << "100 ошибок";
    QTest::newRow("101") << qint64(101) << "101 файл"
                         << "101 ошибка";
    QTest::newRow("111") << qint64(111) << "111 файлов"
                         << "111 ошибок";
    QTest::newRow("112") << qint64(112) << "112 файлов"
                         << "112 ошибок";
    QTest::newRow("114") << qint64(114) << "114 файлов"
                         << "114 ошибок";
    QTest::newRow("122") << qint64(122) << "122 файла"
                         << "122 ошибки";
    QTest::newRow("1011") << qint64(1011) << "1011 файлов"
                          << "1011 ошибок";
    QTest::newRow("1021") << qint64(1021) << "1021 файл"
                          << "1021 ошибка";
    QTest::newRow("beyond 32 bits") << qint64(10'000'000'003) << "10000000003 файла"
                                    << "10000000003 ошибки";
    QTest::newRow("negative") << qint64(-21) << "-21 файл"
                              << "-21 ошибка";
}

void PluralTest::nounAgreesWithCount() {
    QFETCH(qint64, count);
    QFETCH(QString, files);
    QFETCH(QString, errors);

    QCOMPARE(
        countText(count, QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов")),
        files);
    QCOMPARE(countText(count, QStringLiteral("ошибка"), QStringLiteral("ошибки"),
                       QStringLiteral("ошибок")),
             errors);
    // The form alone is the noun of the count text.
    QCOMPARE(pluralForm(count, QStringLiteral("файл"), QStringLiteral("файла"),
                        QStringLiteral("файлов")),
             files.section(QLatin1Char(' '), 1));
}

ORV_TEST_MAIN(PluralTest)
#include "tst_plural.moc"
