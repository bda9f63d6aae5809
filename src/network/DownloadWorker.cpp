#include "network/DownloadWorker.h"

#include "network/ResumableDownload.h"

#include <utility>

namespace orv::network {

namespace {

// The shortest time between two progress reports of a file.
constexpr std::chrono::milliseconds kReportInterval{5};

template <typename Emit>
void passThrough(BatchGate* gate, Emit&& emitSignal) {
    if (gate)
        gate->passIfOpen(emitSignal);
    else
        emitSignal();
}

} // namespace

DownloadWorker::DownloadWorker(TaskSource tasks, std::shared_ptr<BatchGate> gate,
                               const DownloadPolicy& policy, QObject* parent)
    : QObject(parent)
    , m_tasks(std::move(tasks))
    , m_gate(std::move(gate))
    , m_policy(policy) {}

void DownloadWorker::run() {
    while (!stopToken().stop_requested()) {
        std::optional<DownloadTask> next = m_tasks();
        if (!next)
            return;
        download(std::move(*next));
    }
}

void DownloadWorker::progressTaken() {
    m_reportWaiting.store(false, std::memory_order_release);
}

void DownloadWorker::download(DownloadTask next) {
    m_task = std::move(next);
    m_lastReported = -1;
    m_lastReportTime = std::chrono::steady_clock::now();
    m_latest = -1;
    ResumableDownload file(m_task.url, m_task.destPath);
    file.setToken(m_task.token, m_task.tokenOrigin);
    file.setPolicy(m_policy);
    file.setExpectedSize(m_task.size);
    file.setExpectedSha256(m_task.sha256);
    file.setStopToken(stopToken());
    file.setProgress(
        [this](std::int64_t downloaded, std::int64_t total) { reportProgress(downloaded, total); });
    file.setBodyStarts([this](std::int64_t offset) { newBody(offset); });
    announceInheritedBytes(file.keptBytes());
    const models::Result<void> result = file.run();
    if (result)
        report({});
    else
        report(result.error());
}

void DownloadWorker::announceInheritedBytes(std::int64_t bytes) {
    m_inherited = bytes;
    if (m_inherited == 0)
        return;
    passThrough(m_gate.get(), [this] { emit inheritedBytes(m_inherited); });
}

void DownloadWorker::newBody(std::int64_t offset) {
    // The counts of the attempt before were taken on its own terms: its newest goes out first.
    sendHeldProgress();
    if (offset == 0 && m_inherited != 0) {
        m_inherited = 0;
        passThrough(m_gate.get(), [this] { emit inheritedBytes(0); });
    }
    // Counts of this body are news, even one equal to an earlier attempt's.
    m_lastReported = -1;
    m_latest = -1;
}

// Transfers report every block. A queued signal and a wake-up of the receiving thread are only
// worth it for a count that changed, not more often than a display could follow, and only once
// the receiver took the report before: while it is busy, the newest count waits here instead of
// a queue of stale ones building up. A small file from a fast server thus costs one report.
void DownloadWorker::reportProgress(std::int64_t downloaded, std::int64_t total, bool last) {
    m_latest = downloaded;
    m_latestTotal = total;
    if (downloaded == m_lastReported)
        return; // the receiver has it
    const auto now = std::chrono::steady_clock::now();
    if (!last && (now - m_lastReportTime < kReportInterval ||
                  m_reportWaiting.exchange(true, std::memory_order_acq_rel)))
        return; // held: the next report, or the file's end, carries it
    m_reportWaiting.store(true, std::memory_order_release);
    m_lastReported = downloaded;
    m_lastReportTime = now;
    passThrough(m_gate.get(), [&] { emit progress(downloaded, total); });
}

void DownloadWorker::sendHeldProgress() {
    if (m_latest >= 0 && m_latest != m_lastReported)
        reportProgress(m_latest, m_latestTotal, true);
}

void DownloadWorker::report(const models::Error& error) {
    // The file's last count goes with its end: the receiver counts it before the file.
    const QString path = QString::fromStdString(m_task.destPath);
    const bool success = !error.isError();
    const QString errorMsg = QString::fromStdString(error.detail);
    models::Error failure = error;
    if (!success)
        failure.detail += " (" + m_task.url + ")";
    passThrough(m_gate.get(),
                [&] { emit finished(path, success, errorMsg, m_latest, m_latestTotal, failure); });
}

std::stop_token DownloadWorker::stopToken() const {
    return m_gate ? m_gate->stopToken() : std::stop_token();
}

} // namespace orv::network
