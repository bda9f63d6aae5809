/*
 * Tests DownloadManager against a local TestHttpServer whose handlers can hold, slow, cut, stall
 * or script answers request by request. Each test builds tasks that download into a staging folder
 * under a temporary directory, then calls addTasks and start and waits for allCompleted. Meanwhile
 * QSignalSpy records progressUpdated, fileCompleted and fileFailed, and LogCapture collects the
 * spdlog lines. The checks cover the concurrency bound and queue order, retries and their pauses,
 * resuming a .part file through Range requests, digest and size checks, access tokens,
 * cancellation, destruction and the failures list. cleanup empties staging after every row, so a
 * part or file exists only where the test itself put one.
 */
#include "network/DownloadManager.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using orv::models::ErrorCode;
using orv::models::errorCodeName;
using orv::network::DownloadManager;
using orv::network::DownloadPolicy;
using orv::network::DownloadProgress;
using orv::network::DownloadTask;
using orv::test::LogCapture;
using orv::test::RecordedRequest;
using orv::test::TestHttpServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orv::test::readText;
using orv::test::sha256Of;
using orv::test::writeText;

namespace {

// Upper bound for every wait on a signal or on server state: generous enough for a slow machine,
// while a hang still ends the test.
constexpr int kWaitMs = 10000;
// A keep-alive test server closes a connection after this many requests (cpp-httplib's default).
constexpr std::size_t kRequestsPerConnection = 5;

// Produces deterministic filler: byte i is seed plus i mod 23. For example, content(3) is "abc"
// and byte 23 wraps back to the seed, so bodies built with different seeds differ and have
// different digests.
std::string content(std::size_t size, char seed = 'a') {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i % 23);
    return text;
}

// Returns the first argument of the index-th recorded progressUpdated emission, read back as a
// DownloadProgress.
DownloadProgress progressAt(const QSignalSpy& spy, qsizetype index) {
    return spy.at(index).at(0).value<DownloadProgress>();
}

// The real stall window and pauses, shortened.
DownloadPolicy quickPolicy() {
    // Only the stall window and the pauses change; the retry count stays at the policy's default,
    // which the "retry 1 of 3" log lines below reflect.
    DownloadPolicy policy;
    policy.stallSeconds = 1;
    policy.firstRetryPause = 20ms;
    policy.retryAfterSecond = 100ms;
    policy.longestRetryPause = 500ms;
    return policy;
}

// Empty when the batch count of every record is at least the one before it; otherwise where not.
QByteArray whereProgressWentBack(const QSignalSpy& updates) {
    // The comparison starts at 0, so a negative first count is also reported as a step back; the
    // returned text is printed by QVERIFY2.
    std::int64_t previous = 0;
    for (qsizetype i = 0; i < updates.count(); ++i) {
        const std::int64_t now = progressAt(updates, i).downloadedBytes;
        if (now < previous)
            return "record " + QByteArray::number(qlonglong(i)) + ": " +
                   QByteArray::number(qlonglong(now)) + " after " +
                   QByteArray::number(qlonglong(previous));
        previous = now;
    }
    return {};
}

// Every step back of the batch count, as "<before>><after>", in order.
QStringList stepsBack(const QSignalSpy& updates) {
    // Unlike whereProgressWentBack, this collects every drop, so a test can assert exactly which
    // bytes were discarded; "40000>0" means a kept 40000-byte part was thrown away.
    QStringList steps;
    std::int64_t previous = 0;
    for (qsizetype i = 0; i < updates.count(); ++i) {
        const std::int64_t now = progressAt(updates, i).downloadedBytes;
        if (now < previous)
            steps << QString::number(previous) + ">" + QString::number(now);
        previous = now;
    }
    return steps;
}

// Empty when every record counts between nothing and the batch's total; otherwise where not.
QByteArray whereCountLeftItsBounds(const QSignalSpy& updates) {
    // A count above totalBytes would mean some byte was counted twice; a negative one, that more
    // was subtracted than was ever added.
    for (qsizetype i = 0; i < updates.count(); ++i) {
        const DownloadProgress record = progressAt(updates, i);
        if (record.downloadedBytes < 0 || record.downloadedBytes > record.totalBytes)
            return "record " + QByteArray::number(qlonglong(i)) + ": " +
                   QByteArray::number(qlonglong(record.downloadedBytes)) + " of " +
                   QByteArray::number(qlonglong(record.totalBytes));
    }
    return {};
}

// Reads N from a "bytes=N-" Range header, or returns npos when the header is missing or does not
// have that form.
std::size_t firstAskedByte(const httplib::Request& request) {
    unsigned long long first = 0;
    if (std::sscanf(request.get_header_value("Range").c_str(), "bytes=%llu-", &first) != 1)
        return std::string::npos;
    return std::size_t(first);
}

// Keeps the server's arrival order, so retry counts, Range headers and gaps can be read per file.
std::vector<RecordedRequest> requestsFor(const TestHttpServer& server, const std::string& path) {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

// Measures retry pauses from the outside: the whole milliseconds between two arrivals as the
// server recorded them.
long long msBetween(const RecordedRequest& earlier, const RecordedRequest& later) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(later.arrival - earlier.arrival)
        .count();
}

// Builds the Range value a resume from byte first sends; rangeFrom(40000) gives "bytes=40000-".
std::string rangeFrom(std::size_t first) {
    return "bytes=" + std::to_string(first) + "-";
}

// Records which thread logged each line, while it lives.
class ThreadLog {
public:
    // Adds a sink to spdlog's default logger whose pattern puts the logging thread's id before
    // each message, so a test can see which threads ran the transfers.
    ThreadLog()
        : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
        m_sink->set_pattern("%t %v");
        spdlog::default_logger()->sinks().push_back(m_sink);
    }
    // Removes exactly this sink, so the default logger does not write into this object's stream
    // after it is gone.
    ~ThreadLog() {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    // The sink writes into this object's own stream, so a copy would not own the stream its sink
    // uses.
    ThreadLog(const ThreadLog&) = delete;
    ThreadLog& operator=(const ThreadLog&) = delete;

    // The threads that logged a line starting with `prefix`.
    std::set<std::string> threadsLogging(const std::string& prefix) {
        // Flushes first, so every line the sink has taken is in m_text before it is read.
        m_sink->flush();
        std::set<std::string> threads;
        std::istringstream lines(m_text.str());
        std::string thread;
        std::string rest;
        // Each line is read as the thread-id word and then the rest, which begins with the space
        // the pattern puts after the id; hence the space before the prefix.
        while (lines >> thread && std::getline(lines, rest)) {
            if (rest.rfind(" " + prefix, 0) == 0)
                threads.insert(thread);
        }
        return threads;
    }

private:
    // Must stay declared before m_sink: members are built in declaration order, so the stream
    // exists when the sink is made from it and is destroyed after it.
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

} // namespace

class DownloadManagerTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory serves the whole test object; each row works in its staging
    // subfolder, which cleanup removes.
    QTemporaryDir m_dir;
    std::string dest(const std::string& name) const {
        return (fs::path(m_dir.path().toStdString()) / "staging" / name).string();
    }
    // Fetches /name from server into staging/name. An empty sha256 means no digest check, as the
    // "no digest" row shows; the two trailing fields stay empty, and tokens sets them by name.
    DownloadTask task(const TestHttpServer& server, const std::string& name, std::int64_t size = 0,
                      const std::string& sha256 = {}) const {
        return {server.url("/" + name), dest(name), sha256, size, {}, {}};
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
    void unreliableServerBatchCompletes();
    void retryLimits_data();
    void retryLimits();
    void retryPauses_data();
    void retryPauses();
    void pausesDoubleBetweenRetries();
    void cancelDuringRetryPauseEndsAtOnce();
    void cutTransferContinues_data();
    void cutTransferContinues();
    void leftoverPart_data();
    void leftoverPart();
    void rangeAnswers_data();
    void rangeAnswers();
    void withoutDigestTheLengthIsChecked();
    void sizeIsEnforced_data();
    void sizeIsEnforced();
    void workersTakeFileAfterFile_data();
    void workersTakeFileAfterFile();
    void busyReceiverGetsTheNewestCount();
    void failuresCarryCodesAndSubjects();
    void cancelledBatchFailuresStayBehind();
};

void DownloadManagerTest::cleanup() {
    // Runs after every row, so a leftover part or finished file never changes the next row's
    // requests or counts.
    fs::remove_all(fs::path(m_dir.path().toStdString()) / "staging");
}

void DownloadManagerTest::addTasksStartsCountingAfresh() {
    TestHttpServer server;
    server.route("GET", "/one", TestHttpServer::respond(200, content(10)));
    DownloadManager manager;
    manager.addTasks({task(server, "one", 10)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    // One finished batch, so the counters below have something to be reset from.
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(manager.progress().completedFiles, 1);
    const DownloadProgress finished = manager.progress();

    // addTasks on a finished manager resets the batch counters right away, before start: files of
    // 100 and 250 bytes give totalBytes 350.
    manager.addTasks({task(server, "a", 100), task(server, "b", 250)});
    const DownloadProgress fresh = manager.progress();
    QCOMPARE(fresh.totalFiles, 2);
    QCOMPARE(fresh.totalBytes, std::int64_t(350));
    QCOMPARE(fresh.completedFiles, 0);
    QCOMPARE(fresh.failedFiles, 0);
    QCOMPARE(fresh.downloadedBytes, std::int64_t(0));
    // The current-file fields are not reset by addTasks; they keep the previous batch's last
    // values.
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
        tasks.push_back(task(server, name, std::int64_t(name.size())));
    }
    DownloadManager manager;
    manager.setMaxConcurrent(requested);
    manager.addTasks(tasks);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    // A request of zero or a negative number still runs one transfer at a time.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), effective, kWaitMs);
    // Give a surplus worker the chance to show up before releasing.
    QTest::qWait(150);
    // After the pause the count still equals the bound, so no extra worker slipped in.
    QCOMPARE(int(server.requestCount()), effective);
    server.release("go");
    QVERIFY(done.wait(kWaitMs));
    // allCompleted's argument is true only when every file succeeded.
    QCOMPARE(done.at(0).at(0).toBool(), true);
    // peakInFlight shows that the bound held over the whole run, not only at the first check.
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
    // Ten tasks of 2 bytes each give the logged 20 bytes, so the start line's total comes from the
    // declared sizes.
    QVERIFY(
        log.contains(spdlog::level::info, "Download manager starting: 10 files, 20 bytes total"));

    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 4, kWaitMs);
    QTest::qWait(150);
    QCOMPARE(server.requestCount(), std::size_t(4));
    std::set<std::string> firstWave;
    for (const auto& request : server.requests())
        firstWave.insert(request.path);
    // The first wave is the first four queued tasks, whatever their arrival order.
    QCOMPARE(firstWave, (std::set<std::string>{"/f0", "/f1", "/f2", "/f3"}));

    int next = 4;
    // Slots are freed in scrambled order; whichever file finishes, the next request must be for
    // the next queued file: f4, then f5, and so on.
    for (int released : {2, 0, 3, 1, 6, 4, 5, 9, 7, 8}) {
        server.release("f" + std::to_string(released));
        // After six releases every task has started, so the remaining releases only let files
        // finish.
        if (next < 10) {
            QTRY_COMPARE_WITH_TIMEOUT(int(server.requestCount()), next + 1, kWaitMs);
            QCOMPARE(server.requests().back().path, "/f" + std::to_string(next));
            ++next;
        }
    }
    QVERIFY(done.wait(kWaitMs));
    // allCompleted fires exactly once for the batch.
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
    QTest::addColumn<int>("attempts");
    // An error page is not the file: only checked content ever takes the file's name.
    QTest::newRow("404") << "404"
                         << "HTTP error 404: " << false << 2;
    QTest::newRow("connection dropped") << "drop"
                                        << "HTTP error 200: transfer closed" << false << 4;
}

void DownloadManagerTest::failedFileDoesNotStopBatch() {
    QFETCH(QString, failure);
    QFETCH(QString, errorPrefix);
    QFETCH(bool, fileRemains);
    QFETCH(int, attempts);
    TestHttpServer server;
    server.route("GET", "/a", TestHttpServer::respond(200, "first"));
    // dropAfter sends 100 of the 5000 bytes and then closes; the failure is reported with the 200
    // status already received.
    server.route("GET", "/b",
                 failure == "404" ? TestHttpServer::respond(404, "missing")
                                  : TestHttpServer::dropAfter(content(5000), 100));
    server.route("GET", "/c", TestHttpServer::respond(200, "third"));

    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    // With one worker, the signals come in queue order: a completes, b fails, c completes.
    manager.setMaxConcurrent(1);
    manager.addTasks({task(server, "a", 5), task(server, "b", 5000), task(server, "c", 5)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy completed(&manager, &DownloadManager::fileCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.count(), 1);
    // The batch result is false as soon as any file failed, even though c still downloads.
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
    QCOMPARE(int(requestsFor(server, "/b").size()), attempts);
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
    // The digest comparison is case-sensitive: an upper-case hex digest of the right body counts
    // as a mismatch.
    QTest::newRow("letter case only") << digest.toUpper() << false;
    QTest::newRow("other digest") << QString::fromStdString(sha256Of("other")) << false;
    // A mismatch is downloaded once more, so each failing row asks twice.
}

void DownloadManagerTest::digestCheck() {
    QFETCH(QString, expected);
    QFETCH(bool, success);
    const std::string body = content(70000);
    TestHttpServer server;
    server.route("GET", "/mod.jar", TestHttpServer::respond(200, body, "application/java-archive"));
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "mod.jar", std::int64_t(body.size()), expected.toStdString())});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.at(0).at(0).toBool(), success);
    QCOMPARE(fs::exists(dest("mod.jar")), success);
    // The error line quotes the expected digest exactly as given and the actual one as computed
    // from the body.
    const std::string mismatch = "SHA-256 mismatch for " + dest("mod.jar") +
                                 ": expected=" + expected.toStdString() +
                                 ", actual=" + sha256Of(body);
    QCOMPARE(log.contains(spdlog::level::err, mismatch), !success);
    QCOMPARE(server.requestCount(), std::size_t(success ? 1 : 2));
    // Whether the check passes or fails, no .part file outlives the attempt.
    QVERIFY(!fs::exists(dest("mod.jar") + ".part"));
    if (!success)
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("SHA-256 mismatch"));
}

void DownloadManagerTest::tokens_data() {
    QTest::addColumn<QString>("managerToken");
    QTest::addColumn<QString>("taskToken");
    QTest::addColumn<bool>("hostIsApi");
    QTest::addColumn<QString>("authorization");
    QTest::newRow("inherits the manager's") << "mgr"
                                            << "" << true << "Bearer mgr";
    QTest::newRow("keeps its own") << "mgr"
                                   << "own" << true << "Bearer own";
    QTest::newRow("own without manager's") << ""
                                           << "own" << true << "Bearer own";
    QTest::newRow("none at all") << ""
                                 << "" << true << "";
    // Plain http to a host other than the API's could be read by anyone on the way.
    QTest::newRow("manager's withheld from another http host") << "mgr"
                                                               << "" << false << "";
}

void DownloadManagerTest::tokens() {
    QFETCH(QString, managerToken);
    QFETCH(QString, taskToken);
    QFETCH(bool, hostIsApi);
    QFETCH(QString, authorization);
    TestHttpServer server;
    TestHttpServer api;
    server.route("GET", "/t", TestHttpServer::respond(200, "t"));
    DownloadManager manager;
    // The second argument is the API address the manager's token belongs to; pointing it at api, a
    // different server, makes the file host foreign to that token.
    manager.setAccessToken(managerToken.toStdString(), (hostIsApi ? server : api).url("/api/"));
    DownloadTask t = task(server, "t", 1);
    // tokenOrigin names the file's host for the task's own token.
    t.tokenOrigin = server.url("/");
    t.token = taskToken.toStdString();
    manager.addTasks({t});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    const auto request = server.requests().at(0);
    // Exactly one Authorization header, or none when no token applies, so a token is never sent
    // twice.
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
    // A second start while the first batch is running logs nothing and asks for nothing.
    manager.start();
    QCOMPARE(log.lines().size(), linesBefore);
    server.release("go");
    QVERIFY(done.wait(kWaitMs));
    // The short wait gives a second allCompleted time to appear if one had been queued.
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
    // The two sizes add up to the 100000 bytes that bound every record below.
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
    // At least ten distinct counts show the bytes were reported as they came in, not only when
    // each file ended.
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
        // The 1 MiB bodies are served slowly, which keeps all four transfers busy well past the
        // cancel.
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
    // cancel returns within half a second, so it does not wait for the slow bodies.
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()));
    // Records from before the cancel are discarded; after it, none may arrive.
    updates.clear();

    // The server sees the four transfers go away and nothing new arrive.
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, kWaitMs);
    QTest::qWait(200);
    // Still only the first four requests: the four queued tasks never started.
    QCOMPARE(server.requestCount(), std::size_t(4));
    QCOMPARE(updates.count(), 0);
    QCOMPARE(done.count(), 0);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!log.containsFragment(spdlog::level::info, "Download manager finished"));
    for (const DownloadTask& t : slow)
        QVERIFY(!fs::exists(t.destPath));
    // What arrived stays in the parts, for a later install to continue.
    std::int64_t kept = 0;
    for (const DownloadTask& t : slow) {
        if (fs::exists(t.destPath + ".part"))
            kept += std::int64_t(fs::file_size(t.destPath + ".part"));
    }
    QVERIFY(kept > 0);

    // A new batch runs normally and counts only itself.
    server.route("GET", "/n1", TestHttpServer::respond(200, content(3000)));
    server.route("GET", "/n2", TestHttpServer::respond(200, content(5000)));
    // The fresh batch counts only itself: the 8000 bytes expected below are 3000 plus 5000, with
    // none of the cancelled bytes.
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
    // Six requests in all: the four cancelled and the two new.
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
    // The destination appearing shows the worker has written the file; sleep_for keeps this thread
    // from handling any event meanwhile.
    while (!fs::exists(dest("quick")) && clock.elapsed() < kWaitMs)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms); // the worker checks the digest and posts its result
    manager.cancel();

    // Were the stale result counted, completed would hold two entries and the counts would include
    // the quick file's 100 bytes.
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
    manager->addTasks({task(server, "s1", 1 << 20), task(server, "s2", 1 << 20)});
    manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 2, kWaitMs);
    QElapsedTimer clock;
    clock.start();
    // Destroying the manager mid-transfer must return quickly, and the server must see both
    // connections close.
    manager.reset();
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()));
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 0, kWaitMs);
    QVERIFY(!fs::exists(dest("s1")));
}

// Every file is cut off once at half its length and then answered 503 twice, except one whose
// transfer stalls at half instead; each then continues where it stopped. The retries of each
// file are exactly used up.
void DownloadManagerTest::unreliableServerBatchCompletes() {
    TestHttpServer server;
    std::vector<DownloadTask> tasks;
    std::map<std::string, std::string> bodies;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Sizes of 100000, 150000, 200000 and 250000 bytes, each with its own seed, so every
        // file's half and digest differ.
        const std::string body = content(100000 + 50000 * i, char('a' + i));
        const std::size_t half = body.size() / 2;
        // f3 stalls at half rather than closing, which exercises the one-second stall window of
        // quickPolicy.
        const TestHttpServer::Handler interrupted =
            i == 3 ? server.stallAfter(body, half) : TestHttpServer::dropAfter(body, half);
        server.route("GET", "/" + name,
                     TestHttpServer::sequence({interrupted, TestHttpServer::respond(503, "busy"),
                                               TestHttpServer::respond(503, "busy"),
                                               TestHttpServer::rangedFile(body)}));
        tasks.push_back(task(server, name, std::int64_t(body.size()), sha256Of(body)));
        bodies[name] = body;
    }
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks(tasks);
    QSignalSpy updates(&manager, &DownloadManager::progressUpdated);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    for (const auto& [name, body] : bodies) {
        QVERIFY2(readText(dest(name)) == body, name.c_str());
        QVERIFY(!fs::exists(dest(name) + ".part"));
        const auto requests = requestsFor(server, "/" + name);
        QCOMPARE(requests.size(), std::size_t(4));
        QCOMPARE(requests.at(0).header("Range"), std::string());
        // Every retry asks for the rest from the half, even after a 503, so the part survives a
        // failed attempt.
        for (std::size_t i = 1; i < requests.size(); ++i)
            QCOMPARE(requests.at(i).header("Range"), rangeFrom(body.size() / 2));
        const std::string failed = "Download of " + server.url("/" + name) + " failed (";
        QVERIFY2(log.containsFragment(spdlog::level::warn, failed + "HTTP error 200: "),
                 log.dump().c_str());
        // The pauses double from 20 ms: 20, 40 and 80 ms for retries 1 to 3.
        for (const char* retry : {"2 of 3 in 40 ms", "3 of 3 in 80 ms"})
            QVERIFY2(
                log.contains(spdlog::level::warn, failed + "HTTP error 503: ); retry " + retry),
                log.dump().c_str());
    }
    // One warning per retry and three retries per file make twelve for the four files.
    QCOMPARE(log.messages(spdlog::level::warn).size(), std::size_t(12));
    // The stalled transfer is given up after about the window; a cut one at once.
    const auto stalled = requestsFor(server, "/f3");
    // With a one-second stall window, the second request arrives between 0.9 s and 3 s after the
    // first.
    QVERIFY2(msBetween(stalled.at(0), stalled.at(1)) >= 900 &&
                 msBetween(stalled.at(0), stalled.at(1)) < 3000,
             QByteArray::number(msBetween(stalled.at(0), stalled.at(1))));
    QVERIFY(log.contains(spdlog::level::warn,
                         "Download of " + server.url("/f3") +
                             " failed (HTTP error 200: Transfer stalled: less than 1024 bytes/s "
                             "for 1 s); retry 1 of 3 in 20 ms"));
    const auto cut = requestsFor(server, "/f0");
    QVERIFY2(msBetween(cut.at(0), cut.at(1)) < 900,
             QByteArray::number(msBetween(cut.at(0), cut.at(1))));

    // Each byte of the batch counts once, however often its file was asked for.
    QVERIFY2(whereProgressWentBack(updates).isEmpty(), whereProgressWentBack(updates).constData());
    const DownloadProgress last = manager.progress();
    QCOMPARE(last.completedFiles, 4);
    QCOMPARE(last.downloadedBytes, last.totalBytes);
}

// The answers of one file, request after request (the last one repeats), and what becomes of it.
void DownloadManagerTest::retryLimits_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("error");

    // A 404 is tried once more: a single 404 followed by the file succeeds, while a second 404
    // fails.
    QTest::newRow("404 once") << QStringList{"404", "ok"} << true << 2 << "";
    QTest::newRow("404 for good") << QStringList{"404"} << false << 2 << "HTTP error 404: ";
    QTest::newRow("401 for good") << QStringList{"401"} << false << 2 << "HTTP error 401: ";
    // 501 gets one more try like 404, unlike the other 5xx statuses, which use every retry.
    QTest::newRow("501 is no passing trouble")
        << QStringList{"501"} << false << 2 << "HTTP error 501: ";
    // 408, 429 and 500 count as passing trouble and may use all three retries.
    QTest::newRow("408, 429, 500 then ok")
        << QStringList{"408", "429", "500", "ok"} << true << 4 << "";
    // The same holds for 502, 503 and 504; after the fourth answer the file fails with the last
    // status.
    QTest::newRow("502, 503, 504 and 503 again")
        << QStringList{"502", "503", "504", "503"} << false << 4 << "HTTP error 503: ";
    QTest::newRow("cut before any byte, always")
        << QStringList{"cut"} << false << 4 << "HTTP error 200: transfer closed";
    // A 404 on a retry still gets one more request, so 503 followed by repeated 404s makes three
    // requests.
    QTest::newRow("503 then 404 twice")
        << QStringList{"503", "404"} << false << 3 << "HTTP error 404: ";
    QTest::newRow("digest mismatch once") << QStringList{"wrong", "ok"} << true << 2 << "";
    QTest::newRow("digest mismatch for good")
        << QStringList{"wrong"} << false << 2 << "SHA-256 mismatch";
    // After a digest mismatch, a 404 on the retry ends the file at two requests.
    QTest::newRow("digest mismatch, then 404")
        << QStringList{"wrong", "404"} << false << 2 << "HTTP error 404: ";
}

void DownloadManagerTest::retryLimits() {
    QFETCH(QStringList, answers);
    QFETCH(bool, success);
    QFETCH(int, attempts);
    QFETCH(QString, error);
    const std::string body = content(20000);
    std::vector<TestHttpServer::Handler> steps;
    // Maps each word to a handler: "ok" is the real body, "wrong" the same length from another
    // seed, "cut" a connection closed before any byte, and a number an error page with that
    // status.
    for (const QString& answer : answers) {
        if (answer == "ok")
            steps.push_back(TestHttpServer::respond(200, body, "application/octet-stream"));
        else if (answer == "wrong")
            steps.push_back(TestHttpServer::respond(200, content(20000, 'k')));
        else if (answer == "cut")
            steps.push_back(TestHttpServer::dropAfter(body, 0));
        else
            steps.push_back(TestHttpServer::respond(answer.toInt(), "error page"));
    }
    TestHttpServer server;
    server.route("GET", "/f", TestHttpServer::sequence(steps));
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "f", 20000, sha256Of(body))});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), success);
    QCOMPARE(int(server.requestCount()), attempts);
    // Each retry logs exactly one warning, so there is one warning fewer than there are requests.
    QCOMPARE(int(log.messages(spdlog::level::warn).size()), attempts - 1);
    QCOMPARE(fs::exists(dest("f")), success);
    if (success)
        QVERIFY(readText(dest("f")) == body);
    else
        QVERIFY2(failed.at(0).at(1).toString().startsWith(error),
                 qPrintable(failed.at(0).at(1).toString()));
    // Nothing useful was kept: no part is left behind.
    QVERIFY(!fs::exists(dest("f") + ".part"));
}

// The pause before the one retry, as the server saw it. One Retry-After second lasts 100 ms
// here, the longest pause 1500 ms and the first 20 ms: far enough apart that a loaded machine
// cannot blur them.
void DownloadManagerTest::retryPauses_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("retryAfter");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    QTest::newRow("no Retry-After: the first pause") << 503 << "" << 20 << 1000;
    // Retry-After seconds are scaled by retryAfterSecond (100 ms here), so 3 means a pause of at
    // least 300 ms.
    QTest::newRow("Retry-After honoured") << 503 << "3" << 300 << 1400;
    QTest::newRow("Retry-After of 429 honoured") << 429 << "2" << 200 << 1400;
    // 3600 seconds scale to far beyond the cap, so longestRetryPause applies.
    QTest::newRow("Retry-After capped") << 503 << "3600" << 1500 << 4000;
    // A date far in the future is capped the same way.
    QTest::newRow("Retry-After as a date, capped")
        << 503 << "Fri, 31 Dec 2100 23:59:59 GMT" << 1500 << 4000;
}

void DownloadManagerTest::retryPauses() {
    QFETCH(int, status);
    QFETCH(QString, retryAfter);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    TestHttpServer::Handler busy = TestHttpServer::respond(status, "busy");
    if (!retryAfter.isEmpty())
        busy = TestHttpServer::withHeader("Retry-After", retryAfter.toStdString(), busy);
    TestHttpServer server;
    server.route("GET", "/f",
                 TestHttpServer::sequence({busy, TestHttpServer::respond(200, "fine")}));
    DownloadManager manager;
    DownloadPolicy policy = quickPolicy();
    // Raising the cap from quickPolicy's 500 ms keeps the capped rows clearly apart from the
    // honoured ones.
    policy.longestRetryPause = 1500ms;
    manager.setPolicy(policy);
    manager.addTasks({task(server, "f", 4)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    const long long gap = msBetween(requests.at(0), requests.at(1));
    QVERIFY2(gap >= atLeastMs && gap < belowMs, QByteArray::number(gap));
}

void DownloadManagerTest::pausesDoubleBetweenRetries() {
    TestHttpServer server;
    const auto busy = TestHttpServer::respond(503, "busy");
    server.route("GET", "/f",
                 TestHttpServer::sequence({busy, busy, busy, TestHttpServer::respond(200, "ok")}));
    DownloadPolicy policy = quickPolicy();
    policy.firstRetryPause = 100ms;
    DownloadManager manager;
    manager.setPolicy(policy);
    manager.addTasks({task(server, "f", 2)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(4));
    long long previous = 0;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const long long gap = msBetween(requests.at(i - 1), requests.at(i));
        // The i-th gap must be at least 100 ms shifted left by i-1 (100, 200, 400 ms) and longer
        // than the gap before it.
        QVERIFY2(gap >= 100LL << (i - 1) && gap > previous, QByteArray::number(gap));
        previous = gap;
    }
}

// Were the pause not interrupted, cancel would wait for the worker's thread for seconds.
void DownloadManagerTest::cancelDuringRetryPauseEndsAtOnce() {
    TestHttpServer server;
    server.route("GET", "/f", TestHttpServer::respond(503, "busy"));
    DownloadPolicy policy = quickPolicy();
    policy.firstRetryPause = 20s;
    DownloadManager manager;
    manager.setPolicy(policy);
    manager.addTasks({task(server, "f", 4)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    // The warning shows the worker is already inside its 20 s pause when cancel is called.
    QTRY_VERIFY_WITH_TIMEOUT(log.containsFragment(spdlog::level::warn, "retry 1 of 3 in 20000 ms"),
                             kWaitMs);

    QElapsedTimer clock;
    clock.start();
    manager.cancel();
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()));
    // There is no second request: the pause was cut short, not waited out.
    QCOMPARE(server.requestCount(), std::size_t(1));
    QCOMPARE(done.count(), 0);
    QVERIFY(!fs::exists(dest("f")));
}

// A transfer cut off mid-way goes on from where it stopped when the server supports ranges, and
// starts over when it answers a range request with the whole file.
void DownloadManagerTest::cutTransferContinues_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<bool>("ranges");
    // 67108864 bytes cut after 50331648, large enough that a restart from zero would show in both
    // the count and the time.
    QTest::newRow("64 MiB cut at 48 MiB, continued") << (64 << 20) << (48 << 20) << true;
    QTest::newRow("server without ranges") << 300000 << 150000 << false;
}

void DownloadManagerTest::cutTransferContinues() {
    QFETCH(int, size);
    QFETCH(int, cutAt);
    QFETCH(bool, ranges);
    const std::string body = content(std::size_t(size));
    const std::string digest = sha256Of(body);
    TestHttpServer server;
    server.route("GET", "/big",
                 TestHttpServer::sequence(
                     {TestHttpServer::dropAfter(body, std::size_t(cutAt)),
                      ranges ? TestHttpServer::rangedFile(body)
                             : TestHttpServer::respond(200, body, "application/octet-stream")}));
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "big", size, digest)});
    QSignalSpy updates(&manager, &DownloadManager::progressUpdated);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    // Three times the usual wait leaves room for the 64 MiB row.
    QVERIFY(done.wait(kWaitMs * 3));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // The second request always asks for the rest, even of a server that then ignores it.
    QCOMPARE(requests.at(1).header("Range"), rangeFrom(std::size_t(cutAt)));
    QCOMPARE(sha256Of(readText(dest("big"))), digest);
    QVERIFY(!fs::exists(dest("big") + ".part"));
    QCOMPARE(log.containsFragment(spdlog::level::info, "Server sent the whole file"), !ranges);
    // Bytes count once: those a restart drops leave the count before the new body arrives.
    QCOMPARE(stepsBack(updates),
             ranges ? QStringList() : QStringList{QString::number(cutAt) + ">0"});
    QCOMPARE(manager.progress().downloadedBytes, std::int64_t(size));
    QCOMPARE(manager.progress().currentFileBytes, std::int64_t(size));
    QCOMPARE(manager.progress().currentFileTotal, std::int64_t(size));
}

// A part left by an earlier, interrupted install: continued when its bytes are right, fetched
// again from the first byte when they are not.
void DownloadManagerTest::leftoverPart_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("digest");
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<QStringList>("requested"); // the Range header of each request
    QTest::addColumn<QStringList>("drops");     // of the batch count: the bytes dropped

    const QString kept = QString::fromStdString(rangeFrom(40000));
    QTest::newRow("right bytes are continued")
        << "right" << true << true << QStringList{kept} << QStringList{};
    // Without a digest, the correct part is still continued; only the file's length is left to
    // check it.
    QTest::newRow("right bytes, no digest")
        << "right" << false << true << QStringList{kept} << QStringList{};
    // A server that ignores the range sends all 100000 bytes, and the kept 40000 leave the count.
    QTest::newRow("right bytes, server without ranges")
        << "right" << true << false << QStringList{kept} << QStringList{"40000>0"};
    // Wrong bytes show only at the digest check after the rest arrives, so all 100000 bytes are
    // dropped and a second request asks for the whole file.
    QTest::newRow("wrong bytes are fetched again")
        << "wrong" << true << true << QStringList{kept, ""} << QStringList{"100000>0"};
    // Longer than the file the manifest describes: no beginning of it, dropped before asking.
    QTest::newRow("longer than the file")
        << "too long" << true << true << QStringList{""} << QStringList{};
}

void DownloadManagerTest::leftoverPart() {
    QFETCH(QString, part);
    QFETCH(bool, digest);
    QFETCH(bool, ranges);
    QFETCH(QStringList, requested);
    QFETCH(QStringList, drops);
    const std::string body = content(100000);
    // "right" is the first 40000 bytes of the body, "wrong" the same length from another seed, and
    // "too long" the body with 100 extra bytes.
    const std::map<QString, std::string> parts = {{"right", body.substr(0, 40000)},
                                                  {"wrong", content(40000, 'A')},
                                                  {"too long", body + std::string(100, 'x')}};
    // The part is written before the manager exists, as an earlier install would have left it.
    writeText(dest("f") + ".part", parts.at(part));
    TestHttpServer server;
    server.route("GET", "/f",
                 ranges ? TestHttpServer::rangedFile(body)
                        : TestHttpServer::respond(200, body, "application/octet-stream"));
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "f", 100000, digest ? sha256Of(body) : std::string())});
    QSignalSpy updates(&manager, &DownloadManager::progressUpdated);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(readText(dest("f")) == body);
    QVERIFY(!fs::exists(dest("f") + ".part"));
    const auto requests = server.requests();
    QCOMPARE(int(requests.size()), int(requested.size()));
    for (int i = 0; i < requested.size(); ++i)
        QCOMPARE(requests.at(std::size_t(i)).header("Range"), requested.at(i).toStdString());
    // The kept bytes count from the start, as long as they stay on disk.
    QVERIFY(!updates.isEmpty());
    // For "too long" the part is dropped before the first record, so that record does not start at
    // 40000.
    if (part != "too long")
        QCOMPARE(progressAt(updates, 0).downloadedBytes, std::int64_t(40000));
    QCOMPARE(stepsBack(updates), drops);
    QCOMPARE(manager.progress().downloadedBytes, std::int64_t(100000));
}

// Every answer a server may give to the range request for the rest of a part that an earlier
// install left: the file ends up right, with the retries its case needs, and the batch counts
// the bytes on disk, kept ones from the start, so that every byte counts once and the count ends
// at the total; it goes back only by bytes that were dropped.
void DownloadManagerTest::rangeAnswers_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("answers");   // the server's, one a request; the last repeats
    QTest::addColumn<QStringList>("requested"); // the Range header of each request
    QTest::addColumn<int>("retries");
    QTest::addColumn<QStringList>("drops");
    QTest::addColumn<QString>("logged"); // a fragment of the line that tells what happened

    const QStringList rest = {"bytes=40000-"};
    // "head" is the correct first 40000 bytes of the 100000-byte file.
    QTest::newRow("206 with the asked range") << "head" << QStringList{"ranged"} << rest << 0
                                              << QStringList{} << "Resuming URL from byte 40000";
    QTest::newRow("200 with the whole file")
        << "head" << QStringList{"whole"} << rest << 0 << QStringList{"40000>0"}
        << "Server sent the whole file for URL; downloading it from the start";
    // The asked bytes under the wrong status: refused before they are written, and the next
    // attempt asks for the whole file.
    QTest::newRow("200 with only the asked bytes")
        << "head" << QStringList{"tail with 200"} << QStringList{"bytes=40000-", ""} << 1
        << QStringList{"40000>0"}
        << "Range request answered with 200 and 60000 bytes, not the whole file of 100000";
    // A try that ended between the last byte and the rename: nothing is left to fetch.
    QTest::newRow("416, the part is the whole file")
        << "whole" << QStringList{"ranged"} << QStringList{"bytes=100000-"} << 0 << QStringList{}
        << "FILE.part already holds the whole file (100000 bytes); checking it";
    // The 416 leads the manager to check the part as it is; its wrong bytes fail the digest, and a
    // whole-file request follows without any retry.
    QTest::newRow("416, the part has the length but not the bytes")
        << "whole, wrong bytes" << QStringList{"ranged"} << QStringList{"bytes=100000-", ""} << 0
        << QStringList{"100000>0"} << "SHA-256 mismatch for FILE";
    // A 416 while the part is still short means the server cannot continue it, so the part is
    // dropped and the file is fetched whole, again without a retry.
    QTest::newRow("416 although bytes are missing")
        << "head" << QStringList{"416 to any range"} << QStringList{"bytes=40000-", ""} << 0
        << QStringList{"40000>0"}
        << "Server cannot continue URL from byte 40000 (file of 100000 bytes); downloading it "
           "from the start";
    // A 206 that does not start at byte 40000, end at 99999 or belong to a 100000-byte file is
    // refused as a failed attempt, which costs one retry.
    QTest::newRow("206 from another byte")
        << "head" << QStringList{"206 from byte 0", "ranged"} << QStringList{"bytes=40000-", ""}
        << 1 << QStringList{"40000>0"}
        << "Range answer does not continue the file: Content-Range bytes 0-99999/100000";
    QTest::newRow("206 short of the end")
        << "head" << QStringList{"206 short", "ranged"} << QStringList{"bytes=40000-", ""} << 1
        << QStringList{"40000>0"}
        << "Range answer does not continue the file: Content-Range bytes 40000-69999/100000";
    QTest::newRow("206 of a file of another length")
        << "head" << QStringList{"206 of a longer file", "ranged"}
        << QStringList{"bytes=40000-", ""} << 1 << QStringList{"40000>0"}
        << "Range answer does not continue the file: Content-Range bytes 40000-119999/120000";
    // The bytes that arrived before the cut are kept, so the retry continues from 60000 and the
    // count never steps back.
    QTest::newRow("cut during the resumed part")
        << "head" << QStringList{"206 cut at 60000", "ranged"}
        << QStringList{"bytes=40000-", "bytes=60000-"} << 1 << QStringList{}
        << "Resuming URL from byte 60000";
}

void DownloadManagerTest::rangeAnswers() {
    QFETCH(QString, part);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, requested);
    QFETCH(int, retries);
    QFETCH(QStringList, drops);
    QFETCH(QString, logged);
    constexpr std::size_t kSize = 100000;
    const std::string body = content(kSize);
    const std::map<QString, std::string> parts = {{"head", body.substr(0, 40000)},
                                                  {"whole", body},
                                                  {"whole, wrong bytes", content(kSize, 'A')}};
    const std::string octets = "application/octet-stream";
    // Wraps a handler so that it answers only requests carrying Range; a request without one gets
    // the whole body, which is what a fallback to the full file asks for.
    const auto whenRanged = [body, octets](TestHttpServer::Handler ranged) {
        return [=](const httplib::Request& request, httplib::Response& response) {
            if (request.has_header("Range"))
                ranged(request, response);
            else
                response.set_content(body, octets);
        };
    };
    const std::map<QString, TestHttpServer::Handler> handlers = {
        {"ranged", TestHttpServer::rangedFile(body)},
        {"whole", TestHttpServer::respond(200, body, octets)},
        {"tail with 200",
         whenRanged([body, octets](const httplib::Request& request, httplib::Response& response) {
             response.set_content(body.substr(firstAskedByte(request)), octets);
         })},
        {"416 to any range",
         whenRanged(TestHttpServer::withHeader("Content-Range", "bytes */100000",
                                               TestHttpServer::respond(416, "", octets)))},
        {"206 from byte 0", TestHttpServer::withHeader("Content-Range", "bytes 0-99999/100000",
                                                       TestHttpServer::respond(206, body, octets))},
        {"206 short", TestHttpServer::withHeader(
                          "Content-Range", "bytes 40000-69999/100000",
                          TestHttpServer::respond(206, body.substr(40000, 30000), octets))},
        {"206 of a longer file",
         TestHttpServer::withHeader(
             "Content-Range", "bytes 40000-119999/120000",
             TestHttpServer::respond(206, body.substr(40000) + content(20000, 'x'), octets))},
        {"206 cut at 60000",
         TestHttpServer::withHeader("Content-Range", "bytes 40000-99999/100000",
                                    TestHttpServer::dropAfter(body.substr(40000), 20000, 206))}};
    std::vector<TestHttpServer::Handler> script;
    for (const QString& answer : answers)
        script.push_back(handlers.at(answer));
    TestHttpServer server;
    server.route("GET", "/f", TestHttpServer::sequence(script));
    const std::string kept = parts.at(part);
    writeText(dest("f") + ".part", kept);

    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "f", std::int64_t(kSize), sha256Of(body))});
    QSignalSpy updates(&manager, &DownloadManager::progressUpdated);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(readText(dest("f")) == body);
    QCOMPARE(sha256Of(readText(dest("f"))), sha256Of(body));
    QVERIFY(!fs::exists(dest("f") + ".part"));
    const auto requests = server.requests();
    QCOMPARE(int(requests.size()), int(requested.size()));
    for (int i = 0; i < requested.size(); ++i)
        QCOMPARE(requests.at(std::size_t(i)).header("Range"), requested.at(i).toStdString());
    const auto warnings = log.messages(spdlog::level::warn);
    // Only warnings carrying "; retry " count as retries; restarts that need no retry, such as the
    // 416 rows, log other lines.
    const auto retried = std::count_if(warnings.begin(), warnings.end(), [](const auto& line) {
        return line.find("; retry ") != std::string::npos;
    });
    QVERIFY2(retried == retries, log.dump().c_str());
    // URL and FILE in the expected fragment are replaced by the server's address and the
    // destination path.
    const std::string line = logged.replace("URL", QString::fromStdString(server.url("/f")))
                                 .replace("FILE", QString::fromStdString(dest("f")))
                                 .toStdString();
    const auto lines = log.lines();
    QVERIFY2(std::any_of(
                 lines.begin(), lines.end(),
                 [&](const auto& logLine) { return logLine.text.find(line) != std::string::npos; }),
             (line + "\n" + log.dump()).c_str());
    // A refused answer never reaches the file's check as if it were the file.
    QVERIFY2(!log.containsFragment(spdlog::level::err, "Size mismatch"), log.dump().c_str());

    QVERIFY(!updates.isEmpty());
    // The first record already counts what the part holds on disk: 40000 bytes for "head" and
    // 100000 for the whole rows.
    QCOMPARE(progressAt(updates, 0).downloadedBytes, std::int64_t(kept.size()));
    QVERIFY2(whereCountLeftItsBounds(updates).isEmpty(),
             whereCountLeftItsBounds(updates).constData());
    QCOMPARE(stepsBack(updates), drops);
    QCOMPARE(manager.progress().downloadedBytes, std::int64_t(kSize));
    QCOMPARE(manager.progress().completedFiles, 1);
}

// A range answer whose body stops short of the end it announced leaves a file of the wrong length:
// without a digest, that length is what tells.
void DownloadManagerTest::withoutDigestTheLengthIsChecked() {
    const std::string body = content(100000);
    writeText(dest("f") + ".part", body.substr(0, 40000));
    TestHttpServer server;
    server.route(
        "GET", "/f",
        TestHttpServer::sequence(
            {TestHttpServer::withHeader("Content-Range", "bytes 40000-99999/100000",
                                        TestHttpServer::respond(206, body.substr(40000, 30000),
                                                                "application/octet-stream")),
             TestHttpServer::respond(200, body, "application/octet-stream")}));
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "f", 100000)});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    LogCapture log;
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(readText(dest("f")) == body);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // The retry asks without a Range header: the short file is discarded, not continued from byte
    // 70000.
    QCOMPARE(requests.at(1).header("Range"), std::string());
    QVERIFY2(log.contains(spdlog::level::err,
                          "Size mismatch for " + dest("f") + ": expected=100000, actual=70000"),
             log.dump().c_str());
}

void DownloadManagerTest::sizeIsEnforced_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<QString>("error");
    // 32768 is kSize, the 32 KiB declared for the file.
    const QString tooLarge =
        QStringLiteral("HTTP error 200: File larger than the expected 32768 bytes");
    QTest::newRow("announced longer, digest") << "longer" << true << tooLarge;
    QTest::newRow("announced longer, no digest") << "longer" << false << tooLarge;
    // Without an announced length only the bytes themselves tell; the transfer must stop there
    // or this test never ends.
    QTest::newRow("endless, digest") << "endless" << true << tooLarge;
    QTest::newRow("endless, no digest") << "endless" << false << tooLarge;
    // Blocks smaller than the file's write buffer: what the buffer still held when the limit was
    // crossed must not land in the part either, as the start of a file to be continued.
    QTest::newRow("endless in small blocks, digest") << "endless small" << true << tooLarge;
    QTest::newRow("endless in small blocks, no digest") << "endless small" << false << tooLarge;
    QTest::newRow("shorter, digest of what came") << "shorter" << true << "Size mismatch";
    QTest::newRow("shorter, no digest") << "shorter" << false << "Size mismatch";
}

// The manifest's size bounds what a file may put into staging, digest or not.
void DownloadManagerTest::sizeIsEnforced() {
    QFETCH(QString, answer);
    QFETCH(bool, withDigest);
    QFETCH(QString, error);
    constexpr std::int64_t kSize = 32 * 1024;
    // The "shorter" body is 31768 bytes; the other answers offer 4 MiB, far more than kSize.
    const std::string body = content(answer == "shorter" ? kSize - 1000 : 4 * 1024 * 1024);
    TestHttpServer server;
    server.route("GET", "/f",
                 answer == "endless" ? server.endlessBody(content(64 * 1024))
                 : answer == "endless small"
                     ? server.endlessBody(content(3000))
                     : TestHttpServer::respond(200, body, "application/octet-stream"));
    DownloadManager manager;
    manager.setPolicy(quickPolicy());
    std::int64_t largestPart = 0;
    // Samples the part's size at every progress record; the error_code overload of file_size keeps
    // a missing part from throwing.
    connect(&manager, &DownloadManager::progressUpdated, this, [&] {
        std::error_code ignored;
        const auto size = fs::file_size(dest("f") + ".part", ignored);
        if (!ignored)
            largestPart = std::max(largestPart, std::int64_t(size));
    });
    manager.addTasks({task(server, "f", kSize, withDigest ? sha256Of(body) : std::string())});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), false);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), error);
    QVERIFY(!fs::exists(dest("f")));
    QVERIFY(!fs::exists(dest("f") + ".part"));
    // At no sampled moment did the part grow past the declared size.
    QVERIFY2(largestPart <= kSize, QByteArray::number(qlonglong(largestPart)));
    QCOMPARE(server.requestCount(), std::size_t(2)); // worth one more try, no more
    // Nothing of the refused answer was kept to be continued.
    QCOMPARE(server.requests().at(1).header("Range"), std::string());
}

// A batch runs on a fixed set of workers, one thread each, that take the files one after
// another and keep their connection to a server from file to file.
void DownloadManagerTest::workersTakeFileAfterFile_data() {
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("servers");
    QTest::newRow("one worker") << 1 << 1;
    QTest::newRow("three workers") << 3 << 1;
    QTest::newRow("one worker, two servers in turn") << 1 << 2;
}

void DownloadManagerTest::workersTakeFileAfterFile() {
    QFETCH(int, workers);
    QFETCH(int, servers);
    constexpr int kFiles = 12;
    std::vector<std::unique_ptr<TestHttpServer>> hosts;
    for (int i = 0; i < servers; ++i)
        hosts.push_back(std::make_unique<TestHttpServer>(TestHttpServer::Connections::KeepAlive));
    std::vector<DownloadTask> tasks;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::string body = content(5000, char('a' + i));
        // With two servers the files alternate: even-numbered ones on the first server,
        // odd-numbered on the second.
        TestHttpServer& host = *hosts[std::size_t(i % servers)];
        // The first wave waits until every worker holds a file, so each one takes part.
        TestHttpServer::Handler answer = TestHttpServer::respond(200, body);
        // In every row the held files land on hosts[0], which is why only that server is waited on
        // and released.
        if (i < workers)
            answer = host.heldUntilReleased("go", answer);
        host.route("GET", "/" + name, answer);
        tasks.push_back(task(host, name, 5000, sha256Of(body)));
    }
    DownloadManager manager;
    manager.setMaxConcurrent(workers);
    manager.addTasks(tasks);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    // Installed before start, so every "Downloading " line is captured with its thread id.
    ThreadLog threads;
    manager.start();
    QTRY_COMPARE_WITH_TIMEOUT(hosts[0]->inFlight(), workers, kWaitMs);
    hosts[0]->release("go");
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(manager.progress().completedFiles, kFiles);
    // Every transfer runs on the engine's one thread, whatever the number of files at once.
    QCOMPARE(int(threads.threadsLogging("Downloading ").size()), 1);
    // A worker opens a connection only when the server closed its last one: each worker has at
    // most one that served fewer requests than the server allows.
    for (const auto& host : hosts) {
        // Twelve files split evenly: twelve on one server, or six on each of two.
        QCOMPARE(int(host->requestCount()), kFiles / servers);
        std::map<int, std::size_t> requestsPerConnection;
        for (const RecordedRequest& request : host->requests())
            ++requestsPerConnection[request.remotePort];
        const auto partlyUsed = std::count_if(
            requestsPerConnection.begin(), requestsPerConnection.end(),
            [](const auto& connection) { return connection.second < kRequestsPerConnection; });
        QVERIFY2(partlyUsed <= workers, QByteArray::number(qlonglong(partlyUsed)));
    }
}

// While the receiver is busy, a worker's counts wait for it rather than queueing up, and the
// file's end carries its last count: the receiver sees no stale count after it is free.
void DownloadManagerTest::busyReceiverGetsTheNewestCount() {
    // 4 MiB, which is 4194304 bytes: enough for many progress reports during the transfer.
    constexpr std::int64_t kSize = 4 << 20;
    const std::string body = content(std::size_t(kSize));
    TestHttpServer server;
    server.route("GET", "/big", TestHttpServer::respond(200, body, "application/octet-stream"));
    DownloadManager manager;
    std::vector<DownloadProgress> records;
    connect(&manager, &DownloadManager::progressUpdated, this,
            [&](const DownloadProgress& progress) {
                records.push_back(progress);
                // Only the first record blocks the receiver; later ones are just stored.
                if (records.size() > 1)
                    return;
                // Busy until the whole file has arrived; no event loop runs meanwhile.
                QElapsedTimer clock;
                clock.start();
                while (!fs::exists(dest("big")) && clock.elapsed() < kWaitMs)
                    std::this_thread::sleep_for(2ms);
            });
    manager.addTasks({task(server, "big", kSize, sha256Of(body))});
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));

    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(fs::exists(dest("big")));
    // The first count, then the file's end with the count held back meanwhile.
    QVERIFY2(records.size() <= 2, QByteArray::number(qulonglong(records.size())));
    QCOMPARE(records.back().completedFiles, 1);
    QCOMPARE(records.back().downloadedBytes, kSize);
    QCOMPARE(records.back().currentFileBytes, kSize);
    QCOMPARE(records.back().currentFileTotal, kSize);
}

// One file at a time, so the files fail in queue order.
void DownloadManagerTest::failuresCarryCodesAndSubjects() {
    TestHttpServer server;
    const std::string good = content(300);
    server.route("GET", "/missing", TestHttpServer::respond(404, "missing"));
    server.route("GET", "/bad", TestHttpServer::respond(200, content(300, 'x')));
    server.route("GET", "/good", TestHttpServer::respond(200, good));
    server.route("GET", "/full", TestHttpServer::respond(200, good));
    // The staging folder must exist before a link can be placed in it.
    fs::create_directories(fs::path(dest("full")).parent_path());
    // The device that refuses every write with ENOSPC, in place of the file's part.
    fs::create_symlink("/dev/full", dest("full") + ".part");
    DownloadManager manager;
    manager.setMaxConcurrent(1);
    manager.setPolicy(quickPolicy());
    manager.addTasks({task(server, "missing", 7), task(server, "bad", 300, sha256Of(good)),
                      task(server, "good", 300, sha256Of(good)),
                      task(server, "full", 300, sha256Of(good))});
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.at(0).at(0).toBool(), false);

    const std::vector<orv::models::Error> failures = manager.failures();
    QCOMPARE(failures.size(), std::size_t(3));
    const struct {
        const char* name;
        ErrorCode code;
        std::int32_t status;
        const char* signalled;
        bool atAddress; // the subject is the file's address, not its place on disk
    } expected[] = {{"missing", ErrorCode::NotFound, 404, "HTTP error 404: ", true},
                    {"bad", ErrorCode::Corrupted, 0, "SHA-256 mismatch", false},
                    {"full", ErrorCode::DiskFull, 200, nullptr, false}};
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const orv::models::Error& failure = failures[i];
        QCOMPARE(QString(errorCodeName(failure.code)), QString(errorCodeName(expected[i].code)));
        // An HTTP failure names the file's address as its subject; a content or disk failure names
        // its path.
        QCOMPARE(failure.subject, expected[i].atAddress ? server.url("/") + expected[i].name
                                                        : dest(expected[i].name));
        QCOMPARE(failure.httpStatus, expected[i].status);
        QVERIFY2(failure.detail.find(server.url("/") + expected[i].name) != std::string::npos,
                 failure.detail.c_str());
        // The signal keeps its path and text.
        QCOMPARE(failed.at(qsizetype(i)).at(0).toString(),
                 QString::fromStdString(dest(expected[i].name)));
        const std::string text = failed.at(qsizetype(i)).at(1).toString().toStdString();
        // The signal's text is the start of failure.detail, so detail extends the signalled text
        // rather than replacing it.
        QCOMPARE(failure.detail.rfind(text, 0), std::size_t(0));
        if (expected[i].signalled)
            QCOMPARE(text, std::string(expected[i].signalled));
    }
    QVERIFY2(failures[2].detail.find("No space left on device") != std::string::npos,
             failures[2].detail.c_str());
    // A full disk is not worth another try; the others got one.
    QCOMPARE(requestsFor(server, "/full").size(), std::size_t(1));
    QCOMPARE(requestsFor(server, "/missing").size(), std::size_t(2));
    QCOMPARE(requestsFor(server, "/bad").size(), std::size_t(2));
    QCOMPARE(readText(dest("good")), good);
    // fs::remove deletes the link itself, not the device it points to.
    fs::remove(dest("full") + ".part");
}

// A failure of a cancelled batch, reported or still on its way, never shows in a later batch.
void DownloadManagerTest::cancelledBatchFailuresStayBehind() {
    TestHttpServer server;
    server.route("GET", "/missing", TestHttpServer::respond(404, "missing"));
    server.route("GET", "/held",
                 server.heldUntilReleased("held", TestHttpServer::respond(404, "late")));
    server.route("GET", "/next", TestHttpServer::respond(200, content(200)));
    server.route("GET", "/gone", TestHttpServer::respond(410, "gone"));
    DownloadManager manager;
    DownloadPolicy once = quickPolicy();
    // With no retries, "missing" fails on its first 404, so its failure is reported quickly.
    once.maxRetries = 0;
    manager.setPolicy(once);
    QSignalSpy failed(&manager, &DownloadManager::fileFailed);
    QSignalSpy done(&manager, &DownloadManager::allCompleted);
    manager.addTasks({task(server, "missing", 7), task(server, "held", 4)});
    manager.start();
    // Waiting for the failure and then for the held transfer means the cancel meets one reported
    // failure and one transfer still pending.
    QVERIFY(failed.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(server.inFlight(), 1, kWaitMs);
    QCOMPARE(manager.failures().size(), std::size_t(1));
    manager.cancel();
    // The held transfer was aborted by the cancel; its answer would come too late anyway.
    server.release("held");
    QCOMPARE(manager.failures().size(), std::size_t(1)); // the last batch's, until the next starts

    manager.addTasks({task(server, "next", 200), task(server, "gone", 4)});
    // addTasks clears the cancelled batch's failures before the new batch starts.
    QVERIFY(manager.failures().empty());
    manager.start();
    QVERIFY(done.wait(kWaitMs));
    const std::vector<orv::models::Error> failures = manager.failures();
    QCOMPARE(failures.size(), std::size_t(1));
    QCOMPARE(failures[0].subject, server.url("/gone"));
    QCOMPARE(QString(errorCodeName(failures[0].code)), QString(errorCodeName(ErrorCode::NotFound)));
    // 410 is classed as NotFound, like 404.
    QCOMPARE(failures[0].httpStatus, 410);
}

ORV_TEST_MAIN(DownloadManagerTest)
#include "tst_downloadmanager.moc"
