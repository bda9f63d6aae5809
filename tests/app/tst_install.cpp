/*
 * Installs the built launcher with cmake into a temporary prefix once, then checks that prefix
 * from several sides: the exact set of installed files, the PNG icons' sizes and opacity, the
 * verdicts of the desktop validators, the contents of the metainfo file, and the installed
 * binary's version output. The run helper starts each external program with its output channels
 * merged and a two-minute limit. A timeout or a crash leaves the exit code at -1, so every check
 * for exit code 0 fails then. initTestCase must succeed first, since all other slots read files
 * under m_prefix.
 */
#include "BuildInfo.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

// `cmake --install` of the built launcher into a private prefix, checked with the desktop's own
// validators and by running what was installed.
class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsExactlyTheLauncherAndItsDesktopFiles();
    void iconsHaveTheirSizes_data();
    void iconsHaveTheirSizes();
    void validatorsAccept_data();
    void validatorsAccept();
    void metainfoCarriesTheRelease();
    void installedLauncherPrintsItsVersion();

private:
    // exitCode stays -1 and output stays empty unless the process finished normally within the
    // limit.
    struct Result {
        int exitCode = -1;
        QString output;
    };

    static Result run(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        Result result;
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        // Read only after the process has ended, so it holds everything that was written to stdout
        // and stderr.
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }

    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }

    // Only %1 is filled with the application id; a later .arg() fills the next-lowest placeholder,
    // so "share/icons/hicolor/%2x%2/apps/%1.png" with .arg(48) gives
    // "share/icons/hicolor/48x48/apps/<id>.png".
    static QString appFile(const char* pattern) {
        return QString::fromLatin1(pattern).arg(QString::fromLatin1(orv::kAppId));
    }

    // Removed with its contents when the test object is destroyed, so each run installs into a
    // fresh prefix.
    QTemporaryDir m_prefix;
};

namespace {

// Shared by the expected file list and the icon data rows, so a size added here must also be
// installed as a PNG.
const QList<int> kIconSizes{16, 24, 32, 48, 64, 128, 256};

} // namespace

void InstallTest::initTestCase() {
    QVERIFY(m_prefix.isValid());
    const Result install = run(QStringLiteral(ORV_CMAKE_COMMAND),
                               {"--install", ORV_BUILD_DIR, "--prefix", m_prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

// Nothing but these files (the launcher, the pack owners' tool, the documents and the desktop
// files), so no config.json that would shadow the player's saved settings.
void InstallTest::installsExactlyTheLauncherAndItsDesktopFiles() {
    QStringList expected{
        "bin/OrvLauncher",
        "bin/orv-pack",
        "share/doc/orvlauncher/changelog.gz",
        "share/doc/orvlauncher/copyright",
        "share/man/man6/OrvLauncher.6.gz",
        "share/man/man6/orv-pack.6.gz",
        appFile("share/applications/%1.desktop"),
        appFile("share/metainfo/%1.metainfo.xml"),
        appFile("share/icons/hicolor/scalable/apps/%1.svg"),
    };
    for (int size : kIconSizes)
        expected << appFile("share/icons/hicolor/%2x%2/apps/%1.png").arg(size);
    // Both lists are sorted so the comparison does not depend on the order the directory iterator
    // yields files.
    expected.sort();

    QStringList files;
    // Hidden files are included so that a stray dotfile also fails the comparison; directories
    // themselves are not listed.
    QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(m_prefix.path()).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, expected);
    QVERIFY(QFileInfo(installed("bin/OrvLauncher")).isExecutable());
}

void InstallTest::iconsHaveTheirSizes_data() {
    QTest::addColumn<int>("size");
    for (int size : kIconSizes)
        QTest::addRow("%dx%d", size, size) << size;
}

void InstallTest::iconsHaveTheirSizes() {
    QFETCH(int, size);
    const QImage icon(installed(appFile("share/icons/hicolor/%2x%2/apps/%1.png").arg(size)));
    QCOMPARE(icon.size(), QSize(size, size));
    // With an alpha channel present, the centre-pixel check below shows the icon is not simply
    // transparent.
    QVERIFY(icon.hasAlphaChannel());
    // Drawn, not blank: the middle of the icon is opaque.
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

void InstallTest::validatorsAccept_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    // A tool missing from PATH fails to start, which leaves exit code -1 and fails the row rather
    // than skipping it.
    QTest::newRow("desktop entry")
        << "desktop-file-validate"
        << QStringList{installed(appFile("share/applications/%1.desktop"))};
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList{"validate", "--no-net", "--strict",
                                             installed(appFile("share/metainfo/%1.metainfo.xml"))};
    QTest::newRow("metainfo with desktop entry and icons")
        << "appstreamcli" << QStringList{"validate-tree", "--no-net", "--strict", m_prefix.path()};
}

void InstallTest::validatorsAccept() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const Result result = run(program, arguments);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

void InstallTest::metainfoCarriesTheRelease() {
    QFile file(installed(appFile("share/metainfo/%1.metainfo.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString id;
    QString launchable;
    QStringList releases;
    QStringList captions; // the untranslated one of each screenshot
    QStringList images;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Only start elements are examined; readElementText moves the reader past the matching end
        // element.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        // If an element occurs more than once, the last occurrence wins for id and launchable.
        if (name == u"id")
            id = xml.readElementText();
        else if (name == u"launchable")
            launchable = xml.readElementText();
        else if (name == u"release")
            releases << attributes.value("version").toString() + " " +
                            attributes.value("date").toString();
        else if (name == u"caption" && !attributes.hasAttribute("xml:lang"))
            captions << xml.readElementText();
        else if (name == u"image")
            images << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(id, QString::fromLatin1(orv::kAppId));
    QCOMPARE(launchable, appFile("%1.desktop"));
    QCOMPARE(releases.size(), 1);
    // The version is escaped so that its dots match only literal dots.
    QVERIFY2(releases.first().contains(
                 QRegularExpression(QStringLiteral("^%1 \\d{4}-\\d{2}-\\d{2}$")
                                        .arg(QRegularExpression::escape(orv::kVersion)))),
             qPrintable(releases.first()));
    QVERIFY(!images.isEmpty());
    QCOMPARE(captions.size(), images.size());
    for (const QString& caption : captions)
        QVERIFY(!caption.trimmed().isEmpty());
}

// Runs without a display, as from a terminal on a server.
void InstallTest::installedLauncherPrintsItsVersion() {
    auto env = QProcessEnvironment::systemEnvironment();
    // With no display variables, the launcher must answer --version without a GUI platform.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const Result result = run(installed("bin/OrvLauncher"), {"--version"}, env);
    QCOMPARE(result.exitCode, 0);
    // Output is merged, so any warning printed to stderr also makes this exact comparison fail.
    QCOMPARE(result.output, QStringLiteral("OrvLauncher %1\n").arg(orv::kVersion));
}

ORV_TEST_MAIN(InstallTest)
#include "tst_install.moc"
