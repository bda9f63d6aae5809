// src/CheckLayers.cmake, run as the build runs it before a layer compiles, on a small source tree
// of one file.
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using orv::test::writeText;

namespace {

struct CheckRun {
    int exitCode = -1;
    QString output;
};

CheckRun runCheck(const QString& sourceDir, const QString& layer, const QString& uses,
                  bool qtCoreOnly, const QString& stamp) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ORV_CMAKE_COMMAND),
                  {"-DSOURCE_DIR=" + sourceDir, "-DLAYER=" + layer, "-DUSES=" + uses,
                   QStringLiteral("-DQT_CORE_ONLY=") + (qtCoreOnly ? "ON" : "OFF"),
                   "-DSTAMP=" + stamp, "-P",
                   QStringLiteral(ORV_SOURCE_DIR "/src/CheckLayers.cmake")});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

} // namespace

class LayerCheckTest : public QObject {
    Q_OBJECT

private slots:
    void judgesEachInclude_data();
    void judgesEachInclude();
    void reportsEveryOffenceOfALayer();
};

void LayerCheckTest::judgesEachInclude_data() {
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("uses");
    QTest::addColumn<bool>("qtCoreOnly");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // Empty when the include is allowed; else the start of the line that reports it.
    QTest::addColumn<QString>("report");

    const QString services = QStringLiteral("models,platform");
    QTest::newRow("own layer") << "network" << services << true << "network/A.cpp"
                               << QByteArray("#include \"network/A.h\"\n") << QString();
    QTest::newRow("layer below") << "network" << services << true << "network/A.cpp"
                                 << QByteArray("#include \"platform/Sha256.h\"\n") << QString();
    QTest::newRow("upward include")
        << "network" << services << true << "network/A.cpp"
        << QByteArray("#include \"network/A.h\"\n\n#include \"core/Config.h\"\n")
        << "src/network/A.cpp:3: error: the network layer includes 'core/Config.h'";
    QTest::newRow("upward include in a header")
        << "platform"
        << "models" << true << "platform/sub/B.h"
        << QByteArray("#pragma once\n#include \"network/HttpClient.h\"\n")
        << "src/platform/sub/B.h:2: error: the platform layer includes 'network/HttpClient.h'";
    QTest::newRow("angle brackets and spaces")
        << "core"
        << "models,platform,network" << true << "core/C.cpp"
        << QByteArray("  #  include <ui/Theme.h>\n")
        << "src/core/C.cpp:1: error: the core layer includes 'ui/Theme.h'";
    QTest::newRow("screen includes a service")
        << "ui"
        << "models" << false << "ui/S.cpp"
        << QByteArray("#include \"models/ServerInfo.h\"\n#include \"network/DownloadManager.h\"\n")
        << "src/ui/S.cpp:2: error: the ui layer includes 'network/DownloadManager.h'";
    QTest::newRow("relative path")
        << "platform"
        << "models" << true << "platform/D.cpp" << QByteArray("#include \"../core/Config.h\"\n")
        << "src/platform/D.cpp:1: error: includes '../core/Config.h'";
    QTest::newRow("Qt module beyond QtCore")
        << "core"
        << "models,platform,network" << true << "core/E.cpp"
        << QByteArray("#include <QtCore/QObject>\n#include <QtWidgets/QWidget>\n")
        << "src/core/E.cpp:2: error: the core layer includes 'QtWidgets/QWidget'";
    QTest::newRow("Qt module in a widget layer")
        << "ui"
        << "models" << false << "ui/F.cpp" << QByteArray("#include <QtWidgets/QWidget>\n")
        << QString();
    QTest::newRow("commented out")
        << "models"
        << "" << true << "models/G.cpp"
        << QByteArray("// #include \"app/App.h\"\n/* #include \"core/Config.h\" */\n") << QString();
    QTest::newRow("list syntax around it")
        << "models"
        << "" << true << "models/H.cpp"
        << QByteArray("int a[2]; // ;\\\n\n\n#include \"platform/Paths.h\" // [x];\n")
        << "src/models/H.cpp:4: error: the models layer includes 'platform/Paths.h'";
}

void LayerCheckTest::judgesEachInclude() {
    QFETCH(QString, layer);
    QFETCH(QString, uses);
    QFETCH(bool, qtCoreOnly);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, report);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString sourceDir = root.filePath(QStringLiteral("src"));
    writeText((sourceDir + '/' + file).toStdString(), content.toStdString());
    const QString stamp = root.filePath(QStringLiteral("checked"));

    const CheckRun run = runCheck(sourceDir, layer, uses, qtCoreOnly, stamp);
    if (report.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY(QFile::exists(stamp));
    } else {
        QVERIFY2(run.exitCode != 0 && run.exitCode != -1, qPrintable(run.output));
        QVERIFY2(run.output.contains('\n' + report) || run.output.startsWith(report),
                 qPrintable(run.output));
        QVERIFY(!QFile::exists(stamp));
    }
}

// One build shows all that is wrong in a layer, not the first offence only; files of the
// layers it may use are not its concern.
void LayerCheckTest::reportsEveryOffenceOfALayer() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString sourceDir = root.filePath(QStringLiteral("src"));
    writeText((sourceDir + "/network/A.cpp").toStdString(), "#include \"core/Config.h\"\n");
    writeText((sourceDir + "/network/B.h").toStdString(), "#include \"app/App.h\"\n");
    writeText((sourceDir + "/platform/C.cpp").toStdString(), "#include \"ui/Theme.h\"\n");

    const CheckRun run = runCheck(sourceDir, QStringLiteral("network"),
                                  QStringLiteral("models,platform"), true, QString());
    QVERIFY2(run.exitCode > 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("src/network/A.cpp:1: error:")),
             qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("src/network/B.h:1: error:")),
             qPrintable(run.output));
    QVERIFY2(!run.output.contains(QStringLiteral("platform/C.cpp")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("2 include(s) across layers in network")),
             qPrintable(run.output));
}

ORV_TEST_MAIN(LayerCheckTest)
#include "tst_layercheck.moc"
