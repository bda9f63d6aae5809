#include "network/DownloadBatch.h"

#include "network/ConnectionSettings.h"
#include "network/ResumableDownload.h"
#include "network/TransferEngine.h"
#include "network/UrlPolicy.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace orv::network {

namespace {

// The shortest time between two progress reports of a batch.
constexpr std::chrono::milliseconds kReportInterval{5};

} // namespace

struct DownloadBatch::File {
    int id = 0;
    DownloadTask task;
    std::string server;
    std::unique_ptr<ResumableDownload> download;
    // The newest count (-1: none yet), and the last one reported.
    std::int64_t latest = -1;
    std::int64_t latestTotal = 0;
    std::int64_t lastReported = -1;
    bool moved = false; // a count not reported yet
};

DownloadBatch::DownloadBatch(std::deque<DownloadTask> tasks, Settings settings,
                             std::shared_ptr<BatchGate> gate, Reports reports)
    : m_queue(std::move(tasks))
    , m_settings(std::move(settings))
    , m_gate(std::move(gate))
    , m_reports(std::move(reports)) {}

DownloadBatch::~DownloadBatch() = default;

void DownloadBatch::start() {
    TransferEngine::instance().post([self = shared_from_this()] { self->startFiles(); });
}

void DownloadBatch::stop() {
    TransferEngine::instance().post([self = shared_from_this()] {
        if (self->m_files.empty())
            self->markStopped();
    });
}

void DownloadBatch::progressTaken() {
    m_reportWaiting.store(false, std::memory_order_release);
}

bool DownloadBatch::waitUntilStopped(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(m_stopMutex);
    if (!deadline) {
        m_stoppedChanged.wait(lock, [this] { return m_stopped; });
        return true;
    }
    return m_stoppedChanged.wait_until(lock, *deadline, [this] { return m_stopped; });
}

void DownloadBatch::markStopped() {
    const std::lock_guard lock(m_stopMutex);
    m_stopped = true;
    m_stoppedChanged.notify_all();
}

// First in, first out: a file whose server has no room left holds back those behind it.
void DownloadBatch::startFiles() {
    if (m_starting)
        return; // the loop below goes on with what just made room
    m_starting = true;
    while (!m_queue.empty() && !m_gate->isClosed()) {
        Server& server = serverAt(serverKey(m_queue.front().url));
        if (server.running >= limitOf(server))
            break;
        DownloadTask task = std::move(m_queue.front());
        m_queue.pop_front();
        startFile(std::move(task));
    }
    m_starting = false;
    if (m_files.empty() && (m_queue.empty() || m_gate->isClosed()))
        markStopped();
}

void DownloadBatch::startFile(DownloadTask task) {
    if (task.token.empty() && !m_settings.token.empty()) {
        task.token = m_settings.token;
        task.tokenOrigin = m_settings.tokenOrigin;
    }
    auto owned = std::make_unique<File>();
    File& file = *owned;
    file.id = m_nextId++;
    file.server = serverKey(task.url);
    file.download = std::make_unique<ResumableDownload>(task.url, task.destPath);
    ResumableDownload& download = *file.download;
    download.setMirrors(task.mirrorUrls);
    download.setToken(task.token, task.tokenOrigin);
    download.setPolicy(m_settings.policy);
    download.setExpectedSize(task.size);
    download.setExpectedSha256(task.sha256);
    download.setStopToken(m_gate->stopToken());
    download.setProgress([this, &file](std::int64_t downloaded, std::int64_t total) {
        count(file, downloaded, total);
    });
    download.setProtocolKnown(
        [this, &file](bool multiplexes) { protocolKnown(file, multiplexes); });
    file.task = std::move(task);
    ++serverAt(file.server).running;
    const int id = file.id;
    m_files.emplace(id, std::move(owned));
    download.start([this, self = shared_from_this(), id](models::Result<void> result) {
        fileEnded(id, std::move(result));
    });
}

void DownloadBatch::fileEnded(int id, models::Result<void> result) {
    const auto found = m_files.find(id);
    if (found == m_files.end())
        return;
    // The files that ended before have returned from their completions by now.
    m_ended.clear();
    File& file = *found->second;
    Server& server = m_servers[file.server];
    --server.running;
    models::Error error = result ? models::Error{} : result.error();
    m_gate->passIfOpen([&] {
        m_reports.finished(id, file.task, {id, file.latest, file.latestTotal}, std::move(error));
    });
    // Its completion is still running; it goes once that has returned.
    m_ended.push_back(std::move(found->second));
    m_files.erase(found);
    startFiles();
}

// What the server does now, whatever it did for an earlier exchange: a server that turns out to
// multiplex takes the files waiting for it at once.
void DownloadBatch::protocolKnown(const File& file, bool multiplexes) {
    Server& server = m_servers[file.server];
    if (server.multiplexes == multiplexes)
        return;
    server.multiplexes = multiplexes;
    spdlog::debug("{} answers over HTTP/{}: up to {} files at once", file.server,
                  multiplexes ? "2" : "1.1", limitOf(server));
    startFiles();
}

void DownloadBatch::count(File& file, std::int64_t downloaded, std::int64_t total) {
    const bool wentBack = file.latest >= 0 && downloaded < file.latest;
    // The count before the drop goes out first, so the receiver sees what was dropped.
    if (wentBack && file.moved)
        sendProgress(true);
    file.latest = downloaded;
    file.latestTotal = total;
    if (downloaded == file.lastReported)
        return; // the receiver has it
    file.moved = true;
    // Dropped bytes leave the batch's count at once: a retry's pause may come next, and the
    // bar would go on showing them meanwhile.
    sendProgress(wentBack);
}

// A queued call and a wake-up of the receiving thread are only worth it for counts that changed,
// not more often than a display could follow, and only once the receiver took the report before:
// while it is busy, the newest counts wait here instead of a queue of stale ones building up. A
// small file from a fast server thus costs no report of its own, its end carrying its count.
void DownloadBatch::sendProgress(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && (now - m_lastReport < kReportInterval ||
                   m_reportWaiting.exchange(true, std::memory_order_acq_rel)))
        return;
    m_reportWaiting.store(true, std::memory_order_release);
    m_lastReport = now;
    std::vector<FileCount> counts;
    for (auto& [id, file] : m_files) {
        if (!file->moved)
            continue;
        counts.push_back({id, file->latest, file->latestTotal});
        file->lastReported = file->latest;
        file->moved = false;
    }
    if (counts.empty()) {
        m_reportWaiting.store(false, std::memory_order_release);
        return;
    }
    m_gate->passIfOpen([&] { m_reports.progress(std::move(counts)); });
}

std::string DownloadBatch::serverKey(const std::string& url) {
    return originOf(url).value_or(Origin{}).key();
}

DownloadBatch::Server& DownloadBatch::serverAt(const std::string& key) {
    return m_servers[key];
}

std::int32_t DownloadBatch::limitOf(const Server& server) const {
    const bool multiplexes = server.multiplexes && connectionSettings().http2;
    return multiplexes ? m_settings.maxStreams : m_settings.maxConcurrent;
}

} // namespace orv::network
