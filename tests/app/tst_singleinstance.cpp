#include "support/LauncherProcess.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

#include <csignal>
#include <memory>

using orv::test::LauncherProcess;

namespace {

const QString kStarted = QStringLiteral("Health check failed");
const QString kHandedOver = QStringLiteral("; asked it to come to the front");
const QString kActivated = QStringLiteral("Another start brought the window to the front");

// Every entry below `folder`, relative, with the size of each file (the log excepted: the first
// copy keeps writing it).
QStringList treeOf(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        entries << (it.fileInfo().isFile() && !relative.startsWith("logs/")
                        ? relative + " " + QString::number(it.fileInfo().size())
                        : relative);
    }
    entries.sort();
    return entries;
}

} // namespace

// One launcher per data folder, with real launcher processes against an API that cannot be
// reached (each waits on its connection screen).
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void otherFolderRunsItsOwnCopy();
    void linkReachesTheRunningCopy_data();
    void linkReachesTheRunningCopy();
    void killedCopyDoesNotBlockTheNext();
    void simultaneousStartsLeaveOneCopy();
    void unansweringCopyIsReported();

private:
    std::unique_ptr<LauncherProcess> launch(const QStringList& arguments,
                                            const QString& workingDirectory = {}) {
        auto launcher = std::make_unique<LauncherProcess>(QStringLiteral(ORV_LAUNCHER_EXE),
                                                          LauncherProcess::environment(m_runtime));
        if (!workingDirectory.isEmpty())
            launcher->setWorkingDirectory(workingDirectory);
        if (!launcher->start(arguments))
            return nullptr;
        return launcher;
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_runtime;
    QString m_data;
};

void SingleInstanceTest::init() {
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_runtime = m_root->filePath("runtime");
    m_data = m_root->filePath("data");
}

// However the second start names the first one's data folder, it hands over and writes nothing.
void SingleInstanceTest::secondStartHandsOver_data() {
    QTest::addColumn<QString>("spelling");
    QTest::newRow("same path") << "same";
    QTest::newRow("trailing separator and dot") << "trailing";
    QTest::newRow("relative to its working directory") << "relative";
    QTest::newRow("through a symbolic link") << "link";
}

void SingleInstanceTest::secondStartHandsOver() {
    QFETCH(QString, spelling);

    auto first = launch({"--data-dir", m_data});
    QVERIFY(first);
    QVERIFY2(first->waitForOutput(kStarted), qPrintable(first->output()));
    const QStringList before = treeOf(m_data);
    QVERIFY(before.contains("instances"));

    QString given = m_data;
    QString workingDirectory;
    if (spelling == "trailing") {
        given = m_data + "/./";
    } else if (spelling == "relative") {
        given = "data";
        workingDirectory = m_root->path();
    } else if (spelling == "link") {
        given = m_root->filePath("link");
        QVERIFY(QFile::link(m_data, given));
    }
    auto second = launch({"--data-dir", given}, workingDirectory);
    QVERIFY(second);
    QCOMPARE(second->waitForExit(), 0);
    QVERIFY2(second->output().contains(kHandedOver), qPrintable(second->output()));
    QVERIFY(!second->output().contains("OrvLauncher starting"));
    QVERIFY(!second->output().contains("Data directory"));

    QVERIFY2(first->waitForOutput(kActivated), qPrintable(first->output()));
    QCOMPARE(treeOf(m_data), before);
    QVERIFY(QDir(m_data + "/instances").isEmpty());
    QCOMPARE(first->stop(), 0);
}

// `OrvLauncher orv://play/<id>` hands its link to the copy that runs, which judges it: here it is
// on its connection screen, so a good link waits for the server list.
void SingleInstanceTest::linkReachesTheRunningCopy_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("logged");
    QTest::newRow("good link") << "orv://play/survival"
                               << "The link to server survival waits for the server list";
    QTest::newRow("malformed link")
        << "orv://play/survival?start=1"
        << "Ignoring the link \"orv://play/survival?start=1\": a query is not accepted";
}

void SingleInstanceTest::linkReachesTheRunningCopy() {
    QFETCH(QString, link);
    QFETCH(QString, logged);

    auto first = launch({"--data-dir", m_data});
    QVERIFY(first);
    QVERIFY2(first->waitForOutput(kStarted), qPrintable(first->output()));
    auto second = launch({"--data-dir", m_data, link});
    QVERIFY(second);
    QCOMPARE(second->waitForExit(), 0);
    QVERIFY2(second->output().contains(kHandedOver + QStringLiteral(" and open the link")),
             qPrintable(second->output()));
    QVERIFY2(first->waitForOutput(logged), qPrintable(first->output()));
    QVERIFY(first->output().contains(kActivated));
    QCOMPARE(first->stop(), 0);
}

void SingleInstanceTest::otherFolderRunsItsOwnCopy() {
    auto first = launch({"--data-dir", m_data});
    QVERIFY(first);
    QVERIFY(first->waitForOutput(kStarted));
    auto second = launch({"--data-dir", m_root->filePath("other")});
    QVERIFY(second);
    QVERIFY2(second->waitForOutput(kStarted), qPrintable(second->output()));
    QCOMPARE(second->stop(), 0);
    QCOMPARE(first->stop(), 0);
    QVERIFY(!first->output().contains(kActivated));
    QVERIFY(second->output().contains("OrvLauncher starting"));
}

// A copy killed with SIGKILL leaves its lock and socket behind; the next start takes them over,
// and a start after that hands over to it.
void SingleInstanceTest::killedCopyDoesNotBlockTheNext() {
    auto first = launch({"--data-dir", m_data});
    QVERIFY(first);
    QVERIFY(first->waitForOutput(kStarted));
    first->kill();
    const QStringList leftovers =
        QDir(m_runtime).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(leftovers.size(), 2);
    QVERIFY2(leftovers.filter(QRegularExpression(R"(^OrvLauncher-[0-9a-f]{16}\.lock$)")).size() ==
                 1,
             qPrintable(leftovers.join(' ')));
    QVERIFY2(leftovers.filter(QRegularExpression(R"(^OrvLauncher-[0-9a-f]{16}\.socket$)")).size() ==
                 1,
             qPrintable(leftovers.join(' ')));

    auto second = launch({"--data-dir", m_data});
    QVERIFY(second);
    QVERIFY2(second->waitForOutput(kStarted), qPrintable(second->output()));
    QVERIFY(second->output().contains("OrvLauncher starting"));

    auto third = launch({"--data-dir", m_data});
    QVERIFY(third);
    QCOMPARE(third->waitForExit(), 0);
    QVERIFY(third->output().contains(kHandedOver));
    QVERIFY(second->waitForOutput(kActivated));
    QCOMPARE(second->stop(), 0);
    // A copy that ends normally takes its lock and socket with it.
    QCOMPARE(QDir(m_runtime).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void SingleInstanceTest::simultaneousStartsLeaveOneCopy() {
    auto a = launch({"--data-dir", m_data});
    auto b = launch({"--data-dir", m_data});
    QVERIFY(a && b);
    // Whichever lost the lock hands over to the other as soon as that one listens.
    bool aEnded = false;
    QTRY_VERIFY_WITH_TIMEOUT((aEnded = a->output().contains(kHandedOver)) ||
                                 b->output().contains(kHandedOver),
                             LauncherProcess::kWaitMs);
    LauncherProcess& ended = aEnded ? *a : *b;
    LauncherProcess& running = aEnded ? *b : *a;
    QCOMPARE(ended.waitForExit(), 0);
    QVERIFY2(running.waitForOutput(kActivated), qPrintable(running.output()));
    QVERIFY(!ended.output().contains("OrvLauncher starting"));
    QCOMPARE(running.stop(), 0);
}

// A copy that holds the folder but takes no requests (stopped, its socket gone) is reported after
// a few seconds; the second start ends with 1 and leaves the folder alone.
void SingleInstanceTest::unansweringCopyIsReported() {
    auto first = launch({"--data-dir", m_data});
    QVERIFY(first);
    QVERIFY(first->waitForOutput(kStarted));
    const QStringList sockets = QDir(m_runtime).entryList({"*.socket"}, QDir::System);
    QCOMPARE(sockets.size(), 1);
    ::kill(static_cast<pid_t>(first->processId()), SIGSTOP);
    QVERIFY(QFile::remove(QDir(m_runtime).filePath(sockets.first())));
    const QStringList before = treeOf(m_data);

    auto second = launch({"--data-dir", m_data});
    QVERIFY(second);
    const int exitCode = second->waitForExit();
    ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
    QCOMPARE(exitCode, 1);
    QVERIFY2(second->output().contains("OrvLauncher already runs with the data folder " + m_data +
                                       " but does not answer (lock " + m_runtime + "/OrvLauncher-"),
             qPrintable(second->output()));
    QCOMPARE(treeOf(m_data), before);
    QCOMPARE(first->stop(), 0);
}

ORV_TEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
