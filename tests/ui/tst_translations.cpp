/*
 * Checks the launcher's translation catalogues and how it picks a language. A small reader turns a
 * .ts file into Message records keyed by context, source and comment. One test checks the
 * committed catalogues for unfinished or incomplete entries. Another runs lupdate over the sources
 * into a temporary catalogue and compares the two key sets both ways. The remaining tests install
 * English and fill the first screens with realistic data to look for Cyrillic text, check how a
 * setting and a locale choose a language, and confirm Russian shows the source texts; cleanup
 * reinstalls Russian after every test function.
 */
#include "models/DownloadProgress.h"
#include "models/ServerInfo.h"
#include "models/ServerStatus.h"
#include "support/TestMain.h"
#include "support/VisibleText.h"
#include "ui/DownloadScreen.h"
#include "ui/ErrorText.h"
#include "ui/LoginScreen.h"
#include "ui/ServerListScreen.h"
#include "ui/Translations.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using orv::ui::Translations;

namespace {

// One message of a .ts file and what its translation holds.
struct Message {
    QString key; // context, source and comment: what a tr() call looks up
    // The translation element's type attribute, empty when the translation is finished;
    // cataloguesAreComplete reports any other value as a fault.
    QString type;
    QStringList forms; // the translation, or its plural forms
    // Set from the message's numerus="yes" attribute; when true, forms are filled from numerusform
    // elements instead of the translation's text.
    bool numerus = false;
};

// Joins the parts with '|': context "Login", source "Войти" and no comment give "Login|Войти|". A
// missing comment and an empty one give the same key.
QString keyOf(const QString& context, const QString& source, const QString& comment) {
    return context + QLatin1Char('|') + source + QLatin1Char('|') + comment;
}

// Streams the XML once, keeping the current context name, source and comment, and stores a message
// only when its end tag is reached. If the file cannot be opened, error is set and an empty list
// returned. On an XML error, the messages read so far come back together with the error, so
// callers must check error before trusting the list. error is only written on failure, so callers
// pass it in empty.
QList<Message> readCatalogue(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return {};
    }
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    QString source;
    QString comment;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            // The key is built at the closing tag because source and comment arrive as child
            // elements after the message's start tag.
            if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                message.key = keyOf(context, source, comment);
                messages.append(message);
            }
            continue;
        }
        const auto name = xml.name();
        // This is the context's name element; readElementText consumes it through its end tag, so
        // the name applies to every message that follows until the next context.
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // The reset drops the previous message's forms. Clearing source and comment keeps a
            // message without a comment from inheriting the previous one's.
            message = Message{};
            message.numerus =
                xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            source.clear();
            comment.clear();
        } else if (name == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // For a plural message the translation element holds numerusform children, and the
            // next iterations read them one by one as forms.
            if (!message.numerus)
                message.forms.append(xml.readElementText());
        } else if (name == QLatin1String("numerusform")) {
            message.forms.append(xml.readElementText());
        }
    }
    if (xml.hasError())
        *error = path + QStringLiteral(": ") + xml.errorString();
    return messages;
}

// ORV_SOURCE_DIR is fixed at build time; "ru" gives <source dir>/translations/orvlauncher_ru.ts.
QString committedCatalogue(const QString& language) {
    return QStringLiteral(ORV_SOURCE_DIR "/translations/orvlauncher_%1.ts").arg(language);
}

bool hasCyrillic(const QString& text) {
    // Static, so the pattern is compiled once for all calls. One Cyrillic letter anywhere in a
    // string is enough to match.
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return cyrillic.match(text).hasMatch();
}

// Keeps, in the order visibleTexts returns them, the strings that contain at least one Cyrillic
// letter; an empty result means the screen passes.
QStringList cyrillicTexts(QWidget* root) {
    QStringList found;
    for (const QString& text : orv::test::visibleTexts(root)) {
        if (hasCyrillic(text))
            found.append(text);
    }
    return found;
}

// Only id and name vary; the other fields are fixed so the list screen has a version, loader and
// RAM figure to render.
orv::models::ServerInfo server(const char* id, const char* name) {
    orv::models::ServerInfo info;
    info.id = id;
    info.name = name;
    info.description = "Vanilla";
    info.client_version = "1.20.1";
    info.loader = "fabric";
    info.recommended_ram_mb = 6144;
    return info;
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void cataloguesAreComplete_data();
    void cataloguesAreComplete();
    void everySourceTextIsInTheCatalogues_data();
    void everySourceTextIsInTheCatalogues();
    void languageFollowsSettingThenLocale_data();
    void languageFollowsSettingThenLocale();
    void englishScreensShowNoRussian();
    void russianStaysAsWritten();
};

// Qt Test runs this after each test function. russianStaysAsWritten installs nothing itself and
// relies on Russian being back in place after englishScreensShowNoRussian.
void TranslationsTest::cleanup() {
    QVERIFY(Translations::install(Translations::Language::Russian));
}

// Nothing left for a translator: no unfinished, vanished or obsolete message, no empty form, and
// as many plural forms as the language has.
void TranslationsTest::cataloguesAreComplete_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("pluralForms");
    // English has two plural forms and Russian three; a plural message must have exactly this many
    // numerusform entries.
    QTest::newRow("en") << "en" << 2;
    QTest::newRow("ru") << "ru" << 3;
}

void TranslationsTest::cataloguesAreComplete() {
    QFETCH(QString, language);
    QFETCH(int, pluralForms);

    QString error;
    const QList<Message> messages = readCatalogue(committedCatalogue(language), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!messages.isEmpty());
    QStringList faults;
    for (const Message& message : messages) {
        // Only the first matching fault is recorded per message, so an unfinished message is
        // listed under its type and not again as empty.
        if (!message.type.isEmpty())
            faults.append(message.type + QStringLiteral(": ") + message.key);
        else if (message.forms.isEmpty() || message.forms.contains(QString()))
            faults.append(QStringLiteral("empty: ") + message.key);
        else if (message.numerus && message.forms.size() != pluralForms)
            faults.append(QStringLiteral("plural forms: ") + message.key);
    }
    // Every fault is joined into one failure message, so a single run lists all the entries to
    // fix.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// lupdate reads the sources as the update_translations target does; a tr() the catalogue lacks,
// or a message the sources no longer have, turns this red. Russian keeps only the plural forms.
void TranslationsTest::everySourceTextIsInTheCatalogues_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("pluralOnly");
    QTest::newRow("en") << "en" << false;
    // The source language is Russian, so the Russian catalogue needs only plural messages;
    // -pluralonly makes lupdate keep just those, which matches the committed file.
    QTest::newRow("ru") << "ru" << true;
}

void TranslationsTest::everySourceTextIsInTheCatalogues() {
    QFETCH(QString, language);
    QFETCH(bool, pluralOnly);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scanned = dir.filePath(QStringLiteral("scanned.ts"));
    // -no-obsolete leaves out messages the sources no longer have, and -locations none keeps file
    // positions out of the scan.
    QStringList arguments{QStringLiteral("-silent"),          QStringLiteral("-no-obsolete"),
                          QStringLiteral("-locations"),       QStringLiteral("none"),
                          QStringLiteral("-source-language"), QStringLiteral("ru"),
                          QStringLiteral("-target-language"), language};
    if (pluralOnly)
        arguments.append(QStringLiteral("-pluralonly"));
    arguments << QStringLiteral(ORV_SOURCE_DIR "/src") << QStringLiteral("-ts") << scanned;
    QProcess lupdate;
    lupdate.start(QStringLiteral(ORV_LUPDATE_EXE), arguments);
    // Waits up to 120 s; if lupdate times out or fails to start, errorString explains why.
    QVERIFY2(lupdate.waitForFinished(120'000), qPrintable(lupdate.errorString()));
    // A crash or a non-zero exit fails the test with lupdate's stderr as the message.
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAllStandardError().constData());

    QString error;
    QSet<QString> inSources;
    for (const Message& message : readCatalogue(scanned, &error))
        inSources.insert(message.key);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // An empty scan would make both set differences empty and the test pass vacuously.
    QVERIFY(!inSources.isEmpty());
    QSet<QString> committed;
    // error is reused: it was checked to be empty above and readCatalogue writes it only on
    // failure, so a value here comes from the committed catalogue.
    for (const Message& message : readCatalogue(committedCatalogue(language), &error))
        committed.insert(message.key);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Keys the sources use but the catalogue lacks, sorted so the failure message is stable
    // between runs.
    QStringList untranslated = (inSources - committed).values();
    untranslated.sort();
    QVERIFY2(untranslated.isEmpty(),
             qPrintable(QStringLiteral("not in the catalogue (run the update_translations target "
                                       "and translate):\n") +
                        untranslated.join(QLatin1Char('\n'))));
    // The reverse difference: committed messages whose tr() call is gone.
    QStringList stale = (committed - inSources).values();
    stale.sort();
    QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("no longer in the sources:\n") +
                                         stale.join(QLatin1Char('\n'))));
}

// The setting wins when it names a supported language ("en" or "ru"). "system" or an unrecognised
// value such as "de" defers to the locale. A Russian locale, or C/POSIX, gives Russian; any other
// language gives English.
void TranslationsTest::languageFollowsSettingThenLocale_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");

    QTest::newRow("system, Russian") << "system"
                                     << "ru_RU"
                                     << "ru";
    QTest::newRow("system, Ukrainian") << "system"
                                       << "uk_UA"
                                       << "en";
    QTest::newRow("system, English") << "system"
                                     << "en_US"
                                     << "en";
    QTest::newRow("system, German") << "system"
                                    << "de_DE"
                                    << "en";
    // A locale that states no language (a fresh container's) gets the community's language.
    QTest::newRow("system, C") << "system"
                               << "C"
                               << "ru";
    QTest::newRow("system, POSIX") << "system"
                                   << "POSIX"
                                   << "ru";
    QTest::newRow("en over C") << "en"
                               << "C"
                               << "en";
    QTest::newRow("ru over English locale") << "ru"
                                            << "en_US"
                                            << "ru";
    QTest::newRow("en over Russian locale") << "en"
                                            << "ru_RU"
                                            << "en";
    QTest::newRow("unknown follows the locale") << "de"
                                                << "ru_RU"
                                                << "ru";
}

void TranslationsTest::languageFollowsSettingThenLocale() {
    QFETCH(QString, setting);
    QFETCH(QString, locale);
    QFETCH(QString, language);
    // code() turns the chosen Language into "en" or "ru" so it compares with the row's string.
    QCOMPARE(Translations::code(Translations::choose(setting, QLocale(locale))), language);
}

// The screens a player meets first, filled as they are in use, read without one Russian letter.
void TranslationsTest::englishScreensShowNoRussian() {
    // English is installed before any screen is constructed.
    QVERIFY(Translations::install(Translations::Language::English));

    orv::ui::LoginScreen login;
    // The error and the rate-limit countdown are filled in so texts that appear only in those
    // states are checked too.
    login.setError(orv::ui::ErrorText::describe(
        orv::models::Error::make(orv::models::ErrorCode::NoConnection, "test")));
    login.startRateLimitCountdown(30);
    login.show();
    QStringList cyrillic = cyrillicTexts(&login);
    QVERIFY2(cyrillic.isEmpty(), qPrintable(cyrillic.join(QLatin1Char('\n'))));

    orv::ui::ServerListScreen servers;
    servers.setServers({server("survival", "Survival"), server("creative", "Creative")});
    servers.setStatusText(orv::ui::ErrorText::serverListFailure(
        orv::models::Error::make(orv::models::ErrorCode::TimedOut, "test")));
    // A status with player counts, ping and version, so the server's status line is rendered and
    // checked.
    orv::models::ServerStatus status;
    status.online = true;
    status.playersOnline = 3;
    status.playersMax = 20;
    status.pingMs = 42;
    status.versionName = "Paper 1.20.1";
    servers.setServerStatus(QStringLiteral("survival"), status);
    servers.show();
    cyrillic = cyrillicTexts(&servers);
    QVERIFY2(cyrillic.isEmpty(), qPrintable(cyrillic.join(QLatin1Char('\n'))));

    orv::ui::DownloadScreen download;
    // The reset state is checked first, then the state with progress and a failed install.
    download.reset();
    download.show();
    cyrillic = cyrillicTexts(&download);
    QVERIFY2(cyrillic.isEmpty(), qPrintable(cyrillic.join(QLatin1Char('\n'))));
    orv::models::DownloadProgress progress;
    // 21 files, 3 done, 1 failed: the label checked below reads "3/21 files (1 error)".
    progress.totalFiles = 21;
    progress.completedFiles = 3;
    progress.failedFiles = 1;
    progress.totalBytes = 5 * 1024 * 1024;
    progress.downloadedBytes = 1536 * 1024;
    progress.currentFile = "mods/example.jar";
    download.updateProgress(progress);
    download.showResult(false,
                        orv::ui::ErrorText::playFailure(
                            orv::models::PlayStep::Install,
                            orv::models::Error::make(orv::models::ErrorCode::DiskFull, "test"), 17),
                        true);
    cyrillic = cyrillicTexts(&download);
    QVERIFY2(cyrillic.isEmpty(), qPrintable(cyrillic.join(QLatin1Char('\n'))));
    QVERIFY(orv::test::visibleTexts(&download).contains(QStringLiteral("3/21 files (1 error)")));
    // 1536 * 1024 = 1,572,864 bytes, which is 1.5 MiB, written with a decimal point in English.
    QCOMPARE(orv::ui::ErrorText::sizeText(1536 * 1024), QStringLiteral("1.5 MB"));
}

// The Russian catalogue adds plural forms only: every other text is the one in the sources.
void TranslationsTest::russianStaysAsWritten() {
    orv::ui::LoginScreen login;
    login.show();
    QVERIFY(orv::test::visibleTexts(&login).contains(QStringLiteral("Войдите в свой аккаунт")));
    // The same byte count reads with a decimal comma and МБ while Russian is installed.
    QCOMPARE(orv::ui::ErrorText::sizeText(1536 * 1024), QStringLiteral("1,5 МБ"));
}

ORV_TEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
