/*
 * Table-driven checks of PlayLink: serverId() turns a link into a server id or refuses it, and
 * isLink() says whether a start argument is meant as a link at all. Each serverId row gives the
 * link, the id expected (null for a refusal) and the text the refusal's warning must end with. The
 * call runs under a LogCapture: an accepted link must log one info line naming the id and no
 * warning, and a refused one exactly one warning of a fixed shape.
 */
#include "app/PlayLink.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QString>

using orv::app::PlayLink;

// Links come from web pages and other programs: only orv://play/<plain id> opens anything.
class PlayLinkTest : public QObject {
    Q_OBJECT

private slots:
    void serverId_data();
    void serverId();
    void isLink_data();
    void isLink();
};

void PlayLinkTest::serverId_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("id");     // null: refused
    QTest::addColumn<QString>("reason"); // the refusal's log line ends so

    // A default QString is null, and serverId() tells refusals apart with isNull(); a literal ""
    // is empty but not null, so only this value marks a row as refused.
    const QString refused;
    QTest::newRow("plain") << "orv://play/survival"
                           << "survival"
                           << "";
    // One trailing slash is tolerated; the double trailing slash row below shows that a second one
    // counts as an extra, empty segment.
    QTest::newRow("trailing slash") << "orv://play/survival/"
                                    << "survival"
                                    << "";
    QTest::newRow("scheme in capitals") << "ORV://play/survival"
                                        << "survival"
                                        << "";
    // Scheme and host match in any case while the id keeps its own; the id uses letters of both
    // cases, digits, '-', '.' and '_'.
    QTest::newRow("every id character") << "Orv://PLAY/Creative-1.20_b"
                                        << "Creative-1.20_b"
                                        << "";
    QTest::newRow("256 characters") << "orv://play/" + QString(245, 'a') << QString(245, 'a') << "";

    QTest::newRow("257 characters")
        << "orv://play/" + QString(246, 'a') << refused << "longer than 256 characters";
    QTest::newRow("empty") << "" << refused << "not an orv:// link";
    QTest::newRow("other scheme") << "https://play/survival" << refused << "not an orv:// link";
    QTest::newRow("no slashes") << "orv:play/survival" << refused << "not an orv:// link";
    QTest::newRow("other action") << "orv://join/survival" << refused << "the only action is play";
    // An empty host is reported as the wrong action, not as a missing server.
    QTest::newRow("no host") << "orv:///survival" << refused << "the only action is play";
    QTest::newRow("host only") << "orv://play" << refused << "it names no server";
    QTest::newRow("empty id") << "orv://play/" << refused << "it names no server";
    QTest::newRow("two slashes") << "orv://play//" << refused << "it names no server";
    QTest::newRow("extra segment")
        << "orv://play/survival/extra" << refused << "it has more than one path segment";
    QTest::newRow("double trailing slash")
        << "orv://play/survival//" << refused << "it has more than one path segment";
    QTest::newRow("parent folder")
        << "orv://play/.." << refused << "the server id is not a plain name";
    // '..' is refused anywhere in the id, even inside a single segment, while a single dot as in
    // "1.20" stays allowed.
    QTest::newRow("parent inside the id")
        << "orv://play/a..b" << refused << "the server id is not a plain name";
    QTest::newRow("dot") << "orv://play/." << refused << "the server id is not a plain name";
    // With a slash after '..' the expected reason is the segment count, so that check comes before
    // the plain-name one.
    QTest::newRow("path up and out")
        << "orv://play/../etc" << refused << "it has more than one path segment";
    // Percent escapes are refused rather than decoded, so %2e%2e can never turn into '..' nor %2F
    // into a slash.
    QTest::newRow("encoded dots") << "orv://play/%2e%2e" << refused
                                  << "percent-encoded characters are not accepted";
    QTest::newRow("encoded letter")
        << "orv://play/surv%69val" << refused << "percent-encoded characters are not accepted";
    QTest::newRow("encoded slash")
        << "orv://play/a%2Fb" << refused << "percent-encoded characters are not accepted";
    QTest::newRow("query") << "orv://play/survival?autostart=1" << refused
                           << "a query is not accepted";
    QTest::newRow("fragment") << "orv://play/survival#top" << refused
                              << "a fragment is not accepted";
    QTest::newRow("user info") << "orv://user@play/survival" << refused
                               << "user information is not accepted";
    QTest::newRow("port") << "orv://play:25565/survival" << refused << "a port is not accepted";
    QTest::newRow("space") << "orv://play/surv ival" << refused
                           << "it holds a character a server link never has";
    QTest::newRow("new line") << "orv://play/survival\nactivate" << refused
                              << "it holds a character a server link never has";
    // The C++ literal holds one backslash, which is reported as a forbidden character rather than
    // as a missing path.
    QTest::newRow("backslash") << "orv://play\\survival" << refused
                               << "it holds a character a server link never has";
    QTest::newRow("Cyrillic id") << QString::fromUtf8("orv://play/сервер") << refused
                                 << "it holds a character a server link never has";
}

void PlayLinkTest::serverId() {
    QFETCH(QString, link);
    QFETCH(QString, id);
    QFETCH(QString, reason);

    orv::test::LogCapture log;
    const auto result = PlayLink::serverId(link);
    // A non-null id means the row expects acceptance: that value, an info line naming it and no
    // warning at all.
    if (!id.isNull()) {
        QVERIFY(result.has_value());
        QCOMPARE(QString::fromStdString(*result), id);
        QVERIFY2(log.contains(spdlog::level::info, "Link to play on server " + id.toStdString()),
                 log.dump().c_str());
        QVERIFY(log.messages(spdlog::level::warn).empty());
        return;
    }
    QVERIFY(!result.has_value());
    const auto warnings = log.messages(spdlog::level::warn);
    QCOMPARE(warnings.size(), std::size_t(1));
    const QString line = QString::fromStdString(warnings.front());
    // The raw link sits between the fixed prefix and the reason, so only the two ends are
    // compared.
    QVERIFY2(line.startsWith("Ignoring the link \"") && line.endsWith("\": " + reason),
             qPrintable(line));
    // What the link carries cannot start a log line of its own or flood the log.
    QVERIFY(!line.contains('\n'));
    // The limit forces long links to be shortened in the message: in the 257-character row the
    // 19-character prefix plus the link alone would already reach 276.
    QVERIFY2(line.size() < 200, qPrintable(line));
}

void PlayLinkTest::isLink_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("link");
    QTest::newRow("play link") << "orv://play/survival" << true;
    // isLink() is expected to be true for the orv: scheme in any case, even where the rest is
    // malformed and serverId() would refuse it.
    QTest::newRow("malformed, still ours") << "ORV:nothing" << true;
    QTest::newRow("a word") << "survival" << false;
    QTest::newRow("other scheme") << "https://orv.example" << false;
    QTest::newRow("file named orv") << "orv" << false;
}

void PlayLinkTest::isLink() {
    QFETCH(QString, argument);
    QFETCH(bool, link);
    QCOMPARE(PlayLink::isLink(argument), link);
}

ORV_TEST_MAIN(PlayLinkTest)
#include "tst_playlink.moc"
