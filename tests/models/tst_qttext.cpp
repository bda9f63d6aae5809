/*
 * Tests qtText, which turns a std::string of UTF-8 bytes into a QString, against rows pairing
 * bytes with the text they must become. The rows include characters outside the basic plane and an
 * embedded NUL that must not end the string.
 */
#include "models/QtText.h"
#include "support/TestMain.h"

class QtTextTest : public QObject {
    Q_OBJECT

private slots:
    void readsUtf8_data();
    void readsUtf8();
};

void QtTextTest::readsUtf8_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("Survival 1.20") << QStringLiteral("Survival 1.20");
    QTest::newRow("cyrillic") << QByteArray("\xd0\x9c\xd0\xb0\xd0\xb3\xd0\xb8\xd1\x8f")
                              << QStringLiteral("Магия");
    QTest::newRow("beyond the basic plane")
        << QByteArray("\xf0\x9f\x9a\x80") << QString::fromUcs4(U"\U0001F680", 1);
    // The explicit length of 3 keeps the NUL on both sides; built from a plain C string, each
    // would stop at it.
    QTest::newRow("embedded NUL") << QByteArray("a\0b", 3) << QStringView(u"a\0b", 3).toString();
}

void QtTextTest::readsUtf8() {
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);
    QCOMPARE(orv::models::qtText(utf8.toStdString()), text);
}

ORV_TEST_MAIN(QtTextTest)
#include "tst_qttext.moc"
