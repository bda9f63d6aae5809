#include "network/DownloadWorker.h"

#include "network/HttpClient.h"
#include "platform/FileSystem.h"
#include "platform/Sha256.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orv::network {

namespace fs = std::filesystem;
using platform::utf8Path;
using platform::utf8String;

namespace {

constexpr const char* kPartSuffix = ".part";
// The shortest time between two progress reports of a file.
constexpr std::chrono::milliseconds kReportInterval{5};
constexpr std::size_t kReadBufferSize = 256 * 1024;

// What a failed attempt is worth.
enum class Outcome {
    Complete,  // the file is in place, checked
    Transient, // network trouble or a busy server: worth every retry left
    OnceMore,  // an answer or content that another try is unlikely to change: worth one retry
    Final,     // a local failure, or the batch was cancelled: worth none
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::int64_t sizeOrZero(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Adds the file's bytes to `digest`; false when it cannot be read through, or when a stop is
// requested meanwhile (a large part takes a while, and a cancelled batch waits for it).
bool digestFile(const fs::path& file, platform::Sha256& digest, const std::stop_token& stop) {
    const std::unique_ptr<std::FILE, FileCloser> input(std::fopen(file.c_str(), "rbe"));
    if (!input)
        return false;
    std::vector<char> buffer(kReadBufferSize);
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), input.get())) {
        if (stop.stop_requested() || !digest.update(buffer.data(), count))
            return false;
    }
    return std::ferror(input.get()) == 0;
}

bool isTransientStatus(std::int32_t status) {
    switch (status) {
    case 408: // request timeout
    case 429: // too many requests
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

Outcome outcomeOf(const HttpResponse& response) {
    switch (response.failure) {
    case TransportFailure::Interrupted:
        return Outcome::Transient;
    case TransportFailure::Other:
        return Outcome::OnceMore;
    case TransportFailure::Output:
    case TransportFailure::Cancelled:
        return Outcome::Final;
    case TransportFailure::None:
        break;
    }
    return isTransientStatus(response.status_code) ? Outcome::Transient : Outcome::OnceMore;
}

QString httpErrorText(const HttpResponse& response) {
    return QStringLiteral("HTTP error %1: %2")
        .arg(QString::number(response.status_code), QString::fromStdString(response.error));
}

// The retries a file has left: maxRetries in all, of which one at most for an OnceMore failure.
class RetryBudget {
public:
    explicit RetryBudget(std::int32_t maxRetries)
        : m_left(maxRetries) {}

    // True, and one retry less, when a failure of this kind may be retried.
    bool take(Outcome outcome) {
        if (outcome == Outcome::Final || m_left <= 0)
            return false;
        if (outcome == Outcome::OnceMore) {
            if (m_onceMoreTaken)
                return false;
            m_onceMoreTaken = true;
        }
        --m_left;
        return true;
    }

private:
    std::int32_t m_left;
    bool m_onceMoreTaken = false;
};

// The server's Retry-After as a pause, at most the policy's longest.
std::chrono::milliseconds askedPause(std::int64_t seconds, const DownloadPolicy& policy) {
    const std::int64_t second = std::max<std::int64_t>(policy.retryAfterSecond.count(), 1);
    const std::int64_t longest = policy.longestRetryPause.count();
    if (seconds > longest / second)
        return policy.longestRetryPause;
    return std::chrono::milliseconds(seconds * second);
}

// Waits for `pause`, or less when a stop is requested meanwhile; false when it was.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, pause, [] { return false; });
    return !stop.stop_requested();
}

template <typename Emit>
void passThrough(BatchGate* gate, Emit&& emitSignal) {
    if (gate)
        gate->passIfOpen(emitSignal);
    else
        emitSignal();
}

} // namespace

// The outcome of one transfer of the file.
struct DownloadWorker::Attempt {
    Outcome outcome = Outcome::Final;
    QString error; // what finished reports when no retry follows
    std::int64_t retryAfterSeconds = 0;
};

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
    const fs::path part = utf8Path(m_task.destPath + kPartSuffix);
    announceInheritedBytes(part);
    RetryBudget retries(m_policy.maxRetries);
    for (std::int32_t retry = 0;; ++retry) {
        const Attempt result = attempt(part);
        if (result.outcome == Outcome::Complete) {
            report(true, {});
            return;
        }
        if (!retries.take(result.outcome)) {
            giveUp(part, result.error);
            return;
        }
        std::chrono::milliseconds pause = m_policy.firstRetryPause * (1LL << std::min(retry, 16));
        if (result.retryAfterSeconds > 0)
            pause = std::max(pause, askedPause(result.retryAfterSeconds, m_policy));
        spdlog::warn("Download of {} failed ({}); retry {} of {} in {} ms", m_task.url,
                     result.error.toStdString(), retry + 1, m_policy.maxRetries, pause.count());
        // Only a cancelled batch stops the pause, and it listens to nothing any more.
        if (!pauseUnlessStopped(pause, stopToken()))
            return;
    }
}

DownloadWorker::Attempt DownloadWorker::attempt(const fs::path& part) {
    HttpClient http;
    http.token = m_task.token;
    http.tokenOrigin = m_task.tokenOrigin;
    http.maxBytes = m_task.size;
    http.stallSeconds = m_policy.stallSeconds;
    http.stallBytesPerSecond = m_policy.stallBytesPerSecond;
    http.stopToken = stopToken();

    // The digest is taken from the bytes as they are written, which spares reading the whole
    // file back. It must cover the whole file, so the bytes kept from an earlier transfer go
    // first. A digest that cannot be completed stays empty and so cannot match.
    const bool checked = !m_task.sha256.empty();
    std::unique_ptr<platform::Sha256> digest;
    const auto bodyStarts = [&](std::int64_t offset, std::int64_t) {
        newBody(offset);
        if (!checked)
            return;
        digest = std::make_unique<platform::Sha256>();
        if (offset > 0 && !digestFile(part, *digest, stopToken()))
            digest.reset();
    };
    const auto digestBlock = [&digest](const char* data, std::size_t size) {
        if (digest)
            digest->update(data, size);
    };
    const auto progressReport = [this](std::int64_t downloaded, std::int64_t total) {
        reportProgress(downloaded, total);
    };
    const HttpResponse response =
        http.resumeDownload(m_task.url, utf8String(part), progressReport,
                            checked ? WrittenCallback(digestBlock) : WrittenCallback(), bodyStarts);

    if (!response.succeeded()) {
        // Kept bytes that reach the end of the server's file, or beyond, cannot be continued.
        if (response.failure == TransportFailure::None && response.status_code == 416)
            removeQuietly(part);
        return {outcomeOf(response), httpErrorText(response), response.retryAfterSeconds};
    }
    const Attempt verified = verify(part, digest ? digest->finish() : std::string());
    if (verified.outcome != Outcome::Complete)
        return verified;
    return moveIntoPlace(part);
}

// The file must have exactly the task's size, digest or not: a body cut short without the server
// saying so would otherwise be installed.
DownloadWorker::Attempt DownloadWorker::verify(const fs::path& part,
                                               const std::string& digest) const {
    const std::int64_t size = sizeOrZero(part);
    if (size != m_task.size) {
        spdlog::error("Size mismatch for {}: expected={}, actual={}", m_task.destPath, m_task.size,
                      size);
        removeQuietly(part);
        return {Outcome::OnceMore, QStringLiteral("Size mismatch"), 0};
    }
    if (m_task.sha256.empty() || digest == m_task.sha256)
        return {Outcome::Complete, {}, 0};
    spdlog::error("SHA-256 mismatch for {}: expected={}, actual={}", m_task.destPath, m_task.sha256,
                  digest);
    removeQuietly(part);
    return {Outcome::OnceMore, QStringLiteral("SHA-256 mismatch"), 0};
}

DownloadWorker::Attempt DownloadWorker::moveIntoPlace(const fs::path& part) const {
    std::error_code error;
    fs::rename(part, utf8Path(m_task.destPath), error);
    if (!error)
        return {Outcome::Complete, {}, 0};
    spdlog::error("Failed to move downloaded file into place {}: {}", m_task.destPath,
                  error.message());
    return {Outcome::Final,
            QStringLiteral("Failed to move downloaded file into place: %1")
                .arg(QString::fromStdString(error.message())),
            0};
}

void DownloadWorker::announceInheritedBytes(const fs::path& part) {
    m_inherited = sizeOrZero(part);
    // Bytes beyond the file's size cannot be part of it.
    if (m_inherited > m_task.size) {
        removeQuietly(part);
        m_inherited = 0;
    }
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

void DownloadWorker::giveUp(const fs::path& part, const QString& errorMsg) {
    // An empty part is no head start for a later download.
    if (sizeOrZero(part) == 0)
        removeQuietly(part);
    report(false, errorMsg);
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

void DownloadWorker::report(bool success, const QString& errorMsg) {
    // The file's last count goes with its end: the receiver counts it before the file.
    const QString path = QString::fromStdString(m_task.destPath);
    passThrough(m_gate.get(),
                [&] { emit finished(path, success, errorMsg, m_latest, m_latestTotal); });
}

std::stop_token DownloadWorker::stopToken() const {
    return m_gate ? m_gate->stopToken() : std::stop_token();
}

} // namespace orv::network
