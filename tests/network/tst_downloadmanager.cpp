#include "network/DownloadManager.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using orv::network::DownloadManager;
using orv::network::DownloadProgress;
using orv::network::DownloadTask;
using orv::test::LogCapture;
using orv::test::TestHttpServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orv::test::readText;
using orv::test::sha256Of;

namespace {

constexpr int kWaitMs = 10000;

std::string content(std::size_t size, char seed = 'a') {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i % 23);
    return text;
}

DownloadProgress progressAt(const QSignalSpy& spy, qsizetype index) {
    return spy.at(index).at(0).value<DownloadProgress>();
}

} // namespace

class DownloadManagerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::string dest(const std::string& name) const {
        return (fs::path(m_dir.path().toStdString()) / "staging" / name).string();
    }
    DownloadTask task(const TestHttpServer& server, const std::string& name, std::int64_t size = 0,
                      const std::string& sha256 = {}) const {
        return {server.url("/" + name), dest(name), sha256, size, {}};
    }

private slots:
    void cleanup();
    void addTasksStartsCountingAfresh();
    void maxConcurrentIsAtLeastOne_data();
    void maxConcurrentIsAtLeastOne();
    void boundedAndFirstInFirstOut();
    void failedFileDoesNotStopBatch_data();
    void failedFileDoesNotStopBatch();
    void digestCheck_data();
    void digestCheck();
    void tokens_data();
    void tokens();
    void startWhileRunningDoesNothing();
    void downloadedBytesCountsEveryByte();
    void cancelEndsBatchForGood();
    void resultAlreadyQueuedAtCancelIsDropped();
    void destructionAbortsTransfers();
};

void DownloadManagerTest::cleanup() {
    fs::remove_all(fs::path(m_dir.path().toStdString()) / "staging");
}

void DownloadManagerTest::addTasksStartsCountingAfresh() {
    TestHttpServer server;
    server.route("GET", "/one", TestHttpServer::respond(200, content(10)));
    DownloadManager manager;
    manager.addTasks({task(server, "one", 100)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(manager.progress().completedFiles, 1);
    const DownloadProgress finished = manager.progress();

    manager.addTasks({task(server, "a", 100), task(server, "b", 250)});
    const DownloadProgress fresh = manager.progress();
    QCOMPARE(fresh.totalFiles, 2);
    QCOMPARE(fresh.totalBytes, std::int64_t(350));
    QCOMPARE(fresh.completedFiles, 0);
    QCOMPARE(fresh.failedFiles, 0);
    QCOMPARE(fresh.downloadedBytes, std::int64_t(0));
    QCOMPARE(fresh.currentFileBytes, finished.currentFileBytes);
    QCOMPARE(fresh.currentFileTotal, finished.currentFileTotal);
}

void DownloadManagerTest::maxConcurrentIsAtLeastOne_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("effective");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("two") << 2 << 2;
}

void DownloadManagerTest::maxConcurrentIsAtLeastOne() {
    QFETCH(int, requested);
    QFETCH(int, effective);
    TestHttpServer server;
    std::vector<DownloadTask> tasks;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "f" + std::to_string(i);
        server.route("GET", "/" + name,
                     server.heldUntilReleased("go", TestHttpServer::respond(200, name)));
        tasks.push_back(task(server, name));
    }
    DownloadManager manager;
    manager.setMaxConcurrent(requested);
    manager.addTasks(tasks);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), effective, kWaitMs);
    // Give a surplus worker the chance to show up before releasing.
    QTest::qWait(150);
    QCOMPARE(int(server.requestCount()), effective);
    server.release("go");
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(server.peakInFlight(), effective);
    QCOMPARE(server.requestCount(), std::size_t(3));
}

// The server holds every transfer until the test releases it, so the order in which slots free
// up is chosen here: each release must let exactly the next queued task in, never a fifth one.
void DownloadManagerTest::boundedAndFirstInFirstOut() {
    TestHttpServer server;
    std::vector<DownloadTask> tasks;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i);
        server.route("GET", "/" + name,
                     server.heldUntilReleased(name, TestHttpServer::respond(200, name)));
        tasks.push_back(task(server, name, 2));
    }
    DownloadManager manager;
    manager.setMaxConcurrent(4);
    manager.addTasks(tasks);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    QVERIFY(
        log.contains(spdlog::level::info, "Download manager starting: 10 files, 20 bytes total"));

    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 4, kWaitMs);
    QTest::qWait(150);
    QCOMPARE(server.requestCount(), std::size_t(4));
    std::set<std::string> firstWave;
    for (const auto& request : server.requests())
        firstWave.insert(request.path);
    QCOMPARE(firstWave, (std::set<std::string>{"/f0", "/f1", "/f2", "/f3"}));

    int next = 4;
    for (int released : {2, 0, 3, 1, 6, 4, 5, 9, 7, 8}) {
        server.release("f" + std::to_string(released));
        if (next < 10) {
            QTRY_COMPARE_WITH_TIMEOUT(int(server.requestCount()), next + 1, kWaitMs);
            QCOMPARE(server.requests().back().path, "/f" + std::to_string(next));
            ++next;
        }
    }
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(server.peakInFlight(), 4);
    QVERIFY(log.contains(spdlog::level::info, "Download manager finished: 10/10 ok, 0 failed"));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(readText(dest("f" + std::to_string(i))), "f" + std::to_string(i));
}

void DownloadManagerTest::failedFileDoesNotStopBatch_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("errorPrefix");
    QTest::addColumn<bool>("fileRemains");
    QTest::newRow("404") << "404"
                         << "HTTP error 404: " << true;
    QTest::newRow("connection dropped") << "drop"
                                        << "HTTP error 200: transfer closed" << false;
}

void DownloadManagerTest::failedFileDoesNotStopBatch() {
    QFETCH(QString, failure);
    QFETCH(QString, errorPrefix);
    QFETCH(bool, fileRemains);
    TestHttpServer server;
    server.route("GET", "/a", TestHttpServer::respond(200, "first"));
    server.route("GET", "/b",
                 failure == "404" ? TestHttpServer::respond(404, "missing")
                                  : TestHttpServer::dropAfter(content(5000), 100));
    server.route("GET", "/c", TestHttpServer::respond(200, "third"));

    DownloadManager manager;
    manager.setMaxConcurrent(1);
    manager.addTasks({task(server, "a", 5), task(server, "b", 7), task(server, "c", 5)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy completed(&manager, &DownloadManager::fileCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY2(log.contains(spdlog::level::info, "Download manager finished: 2/3 ok, 1 failed"),
             log.dump().c_str());
    QCOMPARE(readText(dest("c")), std::string("third"));
    QCOMPARE(completed.count(), 2);
    QCOMPARE(completed.at(0).at(0).toString(), QString::fromStdString(dest("a")));
    QCOMPARE(completed.at(1).at(0).toString(), QString::fromStdString(dest("c")));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QString::fromStdString(dest("b")));
    QVERIFY2(failed.at(0).at(1).toString().startsWith(errorPrefix),
             qPrintable(failed.at(0).at(1).toString()));
    QCOMPARE(fs::exists(dest("b")), fileRemains);
    const DownloadProgress last = manager.progress();
    QCOMPARE(last.completedFiles, 2);
    QCOMPARE(last.failedFiles, 1);
    QCOMPARE(last.totalFiles, 3);
}

void DownloadManagerTest::digestCheck_data() {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("success");
    const std::string body = content(70000);
    const QString digest = QString::fromStdString(sha256Of(body));
    QTest::newRow("match") << digest << true;
    QTest::newRow("no digest") << "" << true;
    QTest::newRow("letter case only") << digest.toUpper() << false;
    QTest::newRow("other digest") << QString::fromStdString(sha256Of("other")) << false;
}

void DownloadManagerTest::digestCheck() {
    QFETCH(QString, expected);
    QFETCH(bool, success);
    const std::string body = content(70000);
    TestHttpServer server;
    server.route("GET", "/mod.jar", TestHttpServer::respond(200, body, "application/java-archive"));
    DownloadManager manager;
    // The declared size is wrong on purpose: only the digest decides.
    manager.addTasks({task(server, "mod.jar", 12, expected.toStdString())});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.at(0).at(0).toBool(), success);
    QCOMPARE(fs::exists(dest("mod.jar")), success);
    const std::string mismatch = "SHA-256 mismatch for " + dest("mod.jar") +
                                 ": expected=" + expected.toStdString() +
                                 ", actual=" + sha256Of(body);
    QCOMPARE(log.contains(spdlog::level::err, mismatch), !success);
    if (!success)
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("SHA-256 mismatch"));
}

void DownloadManagerTest::tokens_data() {
    QTest::addColumn<QString>("managerToken");
    QTest::addColumn<QString>("taskToken");
    QTest::addColumn<QString>("authorization");
    QTest::newRow("inherits the manager's") << "mgr"
                                            << ""
                                            << "Bearer mgr";
    QTest::newRow("keeps its own") << "mgr"
                                   << "own"
                                   << "Bearer own";
    QTest::newRow("own without manager's") << ""
                                           << "own"
                                           << "Bearer own";
    QTest::newRow("none at all") << ""
                                 << ""
                                 << "";
}

void DownloadManagerTest::tokens() {
    QFETCH(QString, managerToken);
    QFETCH(QString, taskToken);
    QFETCH(QString, authorization);
    TestHttpServer server;
    server.route("GET", "/t", TestHttpServer::respond(200, "t"));
    DownloadManager manager;
    manager.setAccessToken(managerToken.toStdString());
    DownloadTask t = task(server, "t");
    t.token = taskToken.toStdString();
    manager.addTasks({t});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    const auto request = server.requests().at(0);
    QCOMPARE(request.headerCount("Authorization"), std::size_t(authorization.isEmpty() ? 0 : 1));
    QCOMPARE(request.header("Authorization"), authorization.toStdString());
}

void DownloadManagerTest::startWhileRunningDoesNothing() {
    TestHttpServer server;
    server.route("GET", "/h",
                 server.heldUntilReleased("go", TestHttpServer::respond(200, "hello")));
    DownloadManager manager;
    manager.addTasks({task(server, "h", 5)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 1, kWaitMs);
    const auto linesBefore = log.lines().size();
    manager.start();
    QCOMPARE(log.lines().size(), linesBefore);
    server.release("go");
    QVERIFY(done.wait(kWaitMs));
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
    QCOMPARE(server.requestCount(), std::size_t(1));
}

// The batch count must follow the bytes as they arrive, summed over parallel transfers.
void DownloadManagerTest::downloadedBytesCountsEveryByte() {
    TestHttpServer server;
    server.route("GET", "/x", server.slowBody(content(40000, 'x'), 4000, 10ms));
    server.route("GET", "/y", server.slowBody(content(60000, 'y'), 4000, 10ms));
    DownloadManager manager;
    manager.addTasks({task(server, "x", 40000), task(server, "y", 60000)});
    QSignalSpy updates(&manager, &DownloadManager::progressUpdated);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QVERIFY(updates.count() > 0);
    std::int64_t previous = 0;
    int previousEnded = 0;
    std::set<std::int64_t> distinct;
    for (qsizetype i = 0; i < updates.count(); ++i) {
        const DownloadProgress p = progressAt(updates, i);
        QVERIFY(p.downloadedBytes >= previous);
        QVERIFY(p.downloadedBytes <= 100000);
        // Every record tells something new: more bytes or another file ended. A flood of
        // repeats would wake the receiving screen for nothing.
        const int ended = p.completedFiles + p.failedFiles;
        QVERIFY2(p.downloadedBytes > previous || ended > previousEnded,
                 QByteArray::number(qlonglong(i)));
        previous = p.downloadedBytes;
        previousEnded = ended;
        distinct.insert(p.downloadedBytes);
    }
    QCOMPARE(previous, std::int64_t(100000));
    QVERIFY2(distinct.size() >= 10, QByteArray::number(qulonglong(distinct.size())));
    const DownloadProgress last = progressAt(updates, updates.count() - 1);
    QCOMPARE(last.completedFiles, 2);
    QCOMPARE(last.totalBytes, std::int64_t(100000));
}

void DownloadManagerTest::cancelEndsBatchForGood() {
    TestHttpServer server;
    std::vector<DownloadTask> slow;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "slow" + std::to_string(i);
        server.route("GET", "/" + name, server.slowBody(content(1 << 20), 1000, 20ms));
        slow.push_back(task(server, name, 1 << 20));
    }
    DownloadManager manager;
    manager.setMaxConcurrent(4);
    manager.addTasks(slow);
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 4, kWaitMs);
    // Let every transfer report some bytes first.
    QSignalSpy updates(&manager, &DownloadManager::progressUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(updates.count() >= 8, kWaitMs);

    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy completed(&manager, &DownloadManager::fileCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    manager.cancel();
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()));
    updates.clear();

    // The server sees the four transfers go away and nothing new arrive.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(server.requestCount(), std::size_t(4));
    QCOMPARE(updates.count(), 0);
    QCOMPARE(done.count(), 0);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!log.containsFragment(spdlog::level::info, "Download manager finished"));
    for (const DownloadTask& t : slow)
        QVERIFY(!fs::exists(t.destPath));

    // A new batch runs normally and counts only itself.
    server.route("GET", "/n1", TestHttpServer::respond(200, content(3000)));
    server.route("GET", "/n2", TestHttpServer::respond(200, content(5000)));
    manager.addTasks({task(server, "n1", 3000), task(server, "n2", 5000)});
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), true);
    const DownloadProgress last = manager.progress();
    QCOMPARE(last.totalFiles, 2);
    QCOMPARE(last.completedFiles, 2);
    QCOMPARE(last.failedFiles, 0);
    QCOMPARE(last.downloadedBytes, std::int64_t(8000));
    QVERIFY(log.contains(spdlog::level::info, "Download manager finished: 2/2 ok, 0 failed"));
    QCOMPARE(server.requestCount(), std::size_t(6));
}

// A worker may finish just before the player cancels: its result is then already queued for the
// GUI thread. It must be dropped, not counted toward (or announced by) the next batch.
void DownloadManagerTest::resultAlreadyQueuedAtCancelIsDropped() {
    TestHttpServer server;
    server.route("GET", "/quick", TestHttpServer::respond(200, content(100)));
    server.route("GET", "/next", TestHttpServer::respond(200, content(200)));
    DownloadManager manager;
    QSignalSpy completed(&manager, &DownloadManager::fileCompleted);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.addTasks({task(server, "quick", 100)});
    manager.start();

    // No event loop runs here, so the worker's result can only wait in the queue. There is no
    // signal to await without delivering it, hence the polling.
    QElapsedTimer clock;
    clock.start();
    while (!fs::exists(dest("quick")) && clock.elapsed() < kWaitMs)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms); // the worker checks the digest and posts its result
    manager.cancel();

    manager.addTasks({task(server, "next", 200)});
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.count(), 1);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toString(), QString::fromStdString(dest("next")));
    const DownloadProgress last = manager.progress();
    QCOMPARE(last.totalFiles, 1);
    QCOMPARE(last.completedFiles, 1);
    QCOMPARE(last.downloadedBytes, std::int64_t(200));
}

void DownloadManagerTest::destructionAbortsTransfers() {
    TestHttpServer server;
    server.route("GET", "/s1", server.slowBody(content(1 << 20), 1000, 20ms));
    server.route("GET", "/s2", server.slowBody(content(1 << 20), 1000, 20ms));
    auto manager = std::make_unique<DownloadManager>();
    manager->addTasks({task(server, "s1"), task(server, "s2")});
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 2, kWaitMs);
    QElapsedTimer clock;
    clock.start();
    manager.reset();
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()));
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, kWaitMs);
    QVERIFY(!fs::exists(dest("s1")));
}

ORV_TEST_MAIN(DownloadManagerTest)
#include "tst_downloadmanager.moc"
