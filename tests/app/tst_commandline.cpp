/*
 * Runs the built launcher executable as a child process through LauncherProcess and checks its
 * exit code, its output, its errors and what it leaves on disk. The data-driven rows give
 * arguments that must be answered at once, with no display and no data folder. The other two tests
 * start a real run, wait for an expected log line, then stop it with exit code 0.
 */
#include "BuildInfo.h"
#include "support/LauncherProcess.h"
#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

using orv::test::LauncherProcess;

// The launcher's options, given to the real executable on a machine without a display.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutDisplayOrData_data();
    void answersWithoutDisplayOrData();
    void qtOptionsReachTheApplication();
    void linkAtStartWaitsForTheList();
};

// Neither a display nor a data folder is needed to answer these, and nothing is written.
void CommandLineTest::answersWithoutDisplayOrData_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    // ORV_LAUNCHER_EXE is the executable's path fixed at build time, so the usage and hint lines
    // name exactly what was started.
    const QString version = QStringLiteral("OrvLauncher %1\n").arg(orv::kVersion);
    const QString usage = QStringLiteral("Usage: %1 [options] [link]\n").arg(ORV_LAUNCHER_EXE);
    const QString hint = QStringLiteral("Try '%1 --help' for the options.\n").arg(ORV_LAUNCHER_EXE);
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    // Help is still answered, with exit 0, when --data-dir is also given.
    QTest::newRow("-h with --data-dir") << QStringList{"-h", "--data-dir", "x"} << 0 << usage << "";
    // Usage errors exit with 2 and leave standard output empty; the message and the hint go to
    // standard error, and an unknown option wins over --version.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "OrvLauncher: Unknown option 'bogus'.\n" + hint;
    QTest::newRow("unknown option beside --version")
        << QStringList{"--version", "--bogus"} << 2 << ""
        << "OrvLauncher: Unknown option 'bogus'.\n" + hint;
    QTest::newRow("argument without option")
        << QStringList{"server"} << 2 << ""
        << "OrvLauncher: Unexpected argument 'server'.\n" + hint;
    // Only one link is accepted, and the second one is named in the error; a web address is not
    // taken as a link.
    QTest::newRow("two links") << QStringList{"orv://play/a", "orv://play/b"} << 2 << ""
                               << "OrvLauncher: Unexpected argument 'orv://play/b'.\n" + hint;
    QTest::newRow("a word beside a link") << QStringList{"orv://play/a", "server"} << 2 << ""
                                          << "OrvLauncher: Unexpected argument 'server'.\n" + hint;
    QTest::newRow("a web address") << QStringList{"https://orv.example/play/a"} << 2 << ""
                                   << "OrvLauncher: Unexpected argument "
                                      "'https://orv.example/play/a'.\n" +
                                          hint;
    QTest::newRow("--data-dir without folder")
        << QStringList{"--data-dir"} << 2 << ""
        << "OrvLauncher: Missing value after '--data-dir'.\n" + hint;
    QTest::newRow("--data-dir with an empty folder")
        << QStringList{"--data-dir="} << 2 << ""
        << "OrvLauncher: The data folder given with --data-dir is empty.\n" + hint;
}

void CommandLineTest::answersWithoutDisplayOrData() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    QTemporaryDir root;
    QTemporaryDir runtime;
    auto env = LauncherProcess::environment(runtime.path());
    // All display variables are removed, so these answers must come before anything that needs a
    // display.
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(display));
    // HOME and XDG_DATA_HOME point inside root, so the empty-root check at the end catches any
    // folder or file a run creates there.
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_DATA_HOME", root.filePath("xdg"));
    LauncherProcess launcher(QStringLiteral(ORV_LAUNCHER_EXE), env);
    QVERIFY(launcher.start(arguments));
    QCOMPARE(launcher.waitForExit(), exitCode);

    // Help is matched by its first line and by patterns on the option lines, each of which must be
    // followed by description text.
    if (output.startsWith("Usage: ")) {
        QVERIFY2(launcher.output().startsWith(output), qPrintable(launcher.output()));
        QVERIFY(launcher.output().contains(QRegularExpression(R"(\n  --data-dir <folder> +\S)")));
        QVERIFY(launcher.output().contains(QRegularExpression(R"(\n  --debug +\S)")));
        QVERIFY(
            launcher.output().contains(QRegularExpression(R"(\n  link +orv://play/<server-id>)")));
        QVERIFY(!launcher.output().contains("platform")); // Qt's own options stay unlisted
    } else {
        QCOMPARE(launcher.output(), output);
    }
    QCOMPARE(launcher.errors(), errors);
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // QDir::System makes sockets and other special files left in the runtime folder count too.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

// -platform is QApplication's: the launcher accepts it and runs on the platform it names.
void CommandLineTest::qtOptionsReachTheApplication() {
    QTemporaryDir root;
    auto env = LauncherProcess::environment(root.filePath("runtime"));
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(display));
    LauncherProcess launcher(QStringLiteral(ORV_LAUNCHER_EXE), env);
    // With the display variables gone, -platform offscreen is the only source of a platform, so
    // the launcher must pass it on to QApplication.
    QVERIFY(launcher.start({"-platform", "offscreen", "--data-dir", root.filePath("data")}));
    QVERIFY2(launcher.waitForOutput("Health check failed"), qPrintable(launcher.errors()));
    // logs/ inside the given folder shows that --data-dir was used.
    QCOMPARE(launcher.stop(), 0);
    QVERIFY(QFileInfo(root.filePath("data/logs")).isDir());
}

// `OrvLauncher orv://play/<id>` runs the launcher, which keeps the link until it has a list.
void CommandLineTest::linkAtStartWaitsForTheList() {
    QTemporaryDir root;
    LauncherProcess launcher(QStringLiteral(ORV_LAUNCHER_EXE),
                             LauncherProcess::environment(root.filePath("runtime")));
    QVERIFY(launcher.start({"--data-dir", root.filePath("data"), "orv://play/survival"}));
    // The line names the link's server id, "survival".
    QVERIFY2(launcher.waitForOutput("The link to server survival waits for the server list"),
             qPrintable(launcher.output()));
    QCOMPARE(launcher.stop(), 0);
}

ORV_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
