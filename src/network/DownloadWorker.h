#pragma once

#include "models/Error.h"
#include "network/BatchGate.h"
#include "network/DownloadPolicy.h"
#include "network/DownloadTask.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace orv::network {

// One of a batch's download slots: takes the batch's tasks one after another, on a thread of its
// own, until none is left, and checks each file's SHA-256 when one is given. A thread's HTTP
// calls keep their connections for its next ones (see HttpClient), so the files of one slot go
// over one connection per server. A file's bytes go to `destPath` + ".part", which
// takes the file's name only once checked; a part left by an interrupted download is continued.
// Failed transfers are retried as the policy says (see ResumableDownload). Reports only through
// its signals.
class DownloadWorker : public QObject {
    Q_OBJECT

public:
    // The batch's next task for this slot, or nothing once the batch has none left for it.
    using TaskSource = std::function<std::optional<DownloadTask>()>;

    // Closing `gate` aborts the transfer or the pause before a retry, ends the slot and silences
    // it for good.
    DownloadWorker(TaskSource tasks, std::shared_ptr<BatchGate> gate, const DownloadPolicy& policy,
                   QObject* parent = nullptr);

    // Downloads task after task; blocks until the source has none left or the batch is
    // cancelled. Emits finished exactly once per task it took, unless the gate was closed.
    void run();

    // Tells the worker that the receiver of `progress` has taken the last report, so the next
    // one is worth sending. Any thread.
    void progressTaken();

signals:
    // `downloaded` counts the current file's bytes so far, those kept from an earlier transfer
    // included. Reports come at most every few milliseconds, and while one waits to be taken,
    // newer ones are held back.
    void progress(int64_t downloaded, int64_t total);
    // Carries the file's last count (as progress would; -1 when there was none), so that a file
    // that arrives in one piece costs one report instead of two. `error` is the failure as a
    // value (its subject the destination path, its detail errorMsg and the URL); none on success.
    void finished(QString path, bool success, QString errorMsg, int64_t downloaded, int64_t total,
                  orv::models::Error error);
    // How many of the current file's bytes on disk were received before this worker took it (a
    // part left by an interrupted download): told before the first transfer when there are any,
    // and again with 0 once they are dropped for a download from the first byte.
    void inheritedBytes(int64_t bytes);

private:
    void download(DownloadTask task);
    void announceInheritedBytes(std::int64_t bytes);
    // A transfer's body is about to be written at `offset` of the file.
    void newBody(std::int64_t offset);
    void reportProgress(std::int64_t downloaded, std::int64_t total, bool last = false);
    void sendHeldProgress();
    // No error: the file is in place.
    void report(const models::Error& error);
    std::stop_token stopToken() const;

    TaskSource m_tasks;
    std::shared_ptr<BatchGate> m_gate;
    DownloadPolicy m_policy;
    DownloadTask m_task; // the one being downloaded
    std::int64_t m_lastReported = -1;
    std::chrono::steady_clock::time_point m_lastReportTime;
    // The newest count of the current body, or -1; held back while it differs from the last one
    // reported.
    std::int64_t m_latest = -1;
    std::int64_t m_latestTotal = 0;
    std::int64_t m_inherited = 0;
    std::atomic<bool> m_reportWaiting{false};
};

} // namespace orv::network
