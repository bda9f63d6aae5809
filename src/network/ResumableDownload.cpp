#include "network/ResumableDownload.h"

#include "network/ConnectionSettings.h"
#include "network/HttpError.h"
#include "network/OneShot.h"
#include "network/PartTransfer.h"
#include "network/RetryPolicy.h"
#include "network/TransferEngine.h"
#include "platform/FileSystem.h"
#include "platform/Sha256.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace orv::network {

namespace fs = std::filesystem;
using platform::utf8Path;
using platform::utf8String;

namespace {

constexpr const char* kPartSuffix = ".part";
constexpr std::size_t kReadBufferSize = 256 * 1024;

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
    const std::unique_ptr<std::FILE, FileCloser> input(platform::openFile(file, "rbe"));
    if (!input)
        return false;
    std::vector<char> buffer(kReadBufferSize);
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), input.get())) {
        if (stop.stop_requested() || !digest.update(buffer.data(), count))
            return false;
    }
    return std::ferror(input.get()) == 0;
}

std::string httpErrorText(const HttpResponse& response) {
    return "HTTP error " + std::to_string(response.status_code) + ": " + response.error;
}

} // namespace

// The outcome of one transfer of the file; no error: the file is in place, checked.
struct ResumableDownload::Attempt {
    models::Error error;
    FailureWeight weight = FailureWeight::Final;
    std::int64_t retryAfterSeconds = 0;
    // Start over at once, no retry spent: the kept part was the trouble, not the server, and it
    // is gone, so the next request cannot end the same way.
    bool restartNow = false;

    bool complete() const { return !error.isError(); }
};

ResumableDownload::ResumableDownload(std::string url, std::string destPath)
    : m_sources{std::move(url)}
    , m_destPath(std::move(destPath)) {}

ResumableDownload::~ResumableDownload() = default;

void ResumableDownload::setMirrors(std::vector<std::string> urls) {
    m_sources.resize(1);
    for (std::string& url : urls)
        m_sources.push_back(std::move(url));
}

void ResumableDownload::setToken(std::string token, std::string origin) {
    m_token = std::move(token);
    m_tokenOrigin = std::move(origin);
}

void ResumableDownload::setPolicy(const DownloadPolicy& policy) {
    m_policy = policy;
}

void ResumableDownload::setExpectedSize(std::int64_t size) {
    m_size = size;
}

void ResumableDownload::setExpectedSha256(std::string sha256) {
    m_sha256 = std::move(sha256);
}

void ResumableDownload::setStopToken(std::stop_token stop) {
    m_stop = std::move(stop);
}

void ResumableDownload::setProgress(ProgressCallback progress) {
    m_progress = std::move(progress);
}

void ResumableDownload::setBodyStarts(std::function<void(std::int64_t)> bodyStarts) {
    m_bodyStarts = std::move(bodyStarts);
}

void ResumableDownload::setProtocolKnown(std::function<void(bool)> protocolKnown) {
    m_protocolKnown = std::move(protocolKnown);
}

void ResumableDownload::setVerifying(std::function<void()> verifying) {
    m_verifying = std::move(verifying);
}

fs::path ResumableDownload::partPath() const {
    return utf8Path(m_destPath + kPartSuffix);
}

std::int64_t ResumableDownload::keptBytes() {
    const fs::path part = partPath();
    const std::int64_t kept = sizeOrZero(part);
    // Bytes beyond the file's size cannot be part of it.
    if (m_size && kept > *m_size) {
        removeQuietly(part);
        return 0;
    }
    return kept;
}

models::Result<void> ResumableDownload::run() {
    OneShot<models::Result<void>> outcome;
    TransferEngine::instance().post([this, &outcome] {
        start([&outcome](models::Result<void> result) { outcome.set(std::move(result)); });
    });
    return outcome.wait();
}

void ResumableDownload::start(std::function<void(models::Result<void>)> done) {
    m_done = std::move(done);
    m_retries = std::make_unique<RetryPolicy>(m_policy);
    m_source = 0;
    m_http1Only = false;
    m_onDisk = 0;
    reportOnDisk(keptBytes(), m_size.value_or(0));
    startAttempt();
}

void ResumableDownload::reportOnDisk(std::int64_t bytes, std::int64_t total) {
    if (bytes == m_onDisk)
        return;
    m_onDisk = bytes;
    if (m_progress)
        m_progress(bytes, total);
}

void ResumableDownload::startAttempt() {
    m_endedTransfer.reset();
    m_http = std::make_unique<HttpClient>();
    m_http->token = m_token;
    m_http->tokenOrigin = m_tokenOrigin;
    m_http->maxBytes = m_size;
    m_http->stallSeconds = m_policy.stallSeconds;
    m_http->stallBytesPerSecond = m_policy.stallBytesPerSecond;
    m_http->stopToken = m_stop;
    m_http->http1Only = m_http1Only;

    // The digest is taken from the bytes as they are written, which spares reading the whole
    // file back. It must cover the whole file, so the bytes kept from an earlier transfer go
    // first. A digest that cannot be completed stays empty and so cannot match.
    m_digest.reset();
    const bool checked = !m_sha256.empty();
    const auto bodyStarts = [this, checked](std::int64_t offset, std::int64_t fullLength) {
        // A body from the first byte drops what was kept: the count goes back with it.
        reportOnDisk(offset, fullLength);
        if (m_bodyStarts)
            m_bodyStarts(offset);
        if (!checked)
            return;
        m_digest = std::make_unique<platform::Sha256>();
        if (offset > 0 && !digestFile(partPath(), *m_digest, m_stop))
            m_digest.reset();
    };
    const auto digestBlock = [this](const char* data, std::size_t size) {
        if (m_digest)
            m_digest->update(data, size);
    };
    const auto progress = [this](std::int64_t bytes, std::int64_t total) {
        m_onDisk = bytes;
        if (m_progress)
            m_progress(bytes, total);
    };
    m_transfer = std::make_unique<PartTransfer>(
        *m_http, currentUrl(), utf8String(partPath()),
        PartSink::Callbacks{progress, checked ? WrittenCallback(digestBlock) : WrittenCallback(),
                            bodyStarts},
        m_size);
    if (!m_transfer->prepare()) {
        attemptEnded(m_transfer->failed());
        return;
    }
    m_transfer->start([this](HttpResponse response) { attemptEnded(std::move(response)); },
                      m_http1Only ? TransferEngine::ProtocolKnown() : m_protocolKnown);
}

void ResumableDownload::attemptEnded(HttpResponse response) {
    // The transfer's completion is still running: the transfer goes only at the next attempt.
    m_endedTransfer = std::move(m_transfer);
    m_lastTransferError = response.error;
    Attempt result = judge(response);
    if (result.complete()) {
        end({});
        return;
    }
    // What the attempt left on disk, whatever dropped it.
    reportOnDisk(sizeOrZero(partPath()), m_size.value_or(0));
    decide(std::move(result), response);
}

ResumableDownload::Attempt ResumableDownload::judge(const HttpResponse& response) {
    if (!response.succeeded()) {
        const std::int64_t kept = m_endedTransfer ? m_endedTransfer->keptBytes() : 0;
        if (response.failure == TransportFailure::None && response.status_code == 416 && kept > 0)
            return keptPartRefused(kept);
        Attempt failed{httpError(response, currentUrl()), RetryPolicy::weigh(response),
                       response.retryAfterSeconds};
        failed.error.detail = httpErrorText(response);
        // What the player must look at: the file on disk when it could not be written, else
        // the address that did not deliver it.
        if (response.osError != 0)
            failed.error.subject = m_destPath;
        return failed;
    }
    const Attempt verified = verify(m_digest ? m_digest->finish() : std::string());
    if (!verified.complete())
        return verified;
    return moveIntoPlace();
}

// A 416 says the kept bytes reach the end of the server's file, or beyond. When they are
// exactly the file (a try that ended between the last byte and the rename), they are checked as
// a finished download is, and take its place; anything else goes, and the file is fetched whole.
ResumableDownload::Attempt ResumableDownload::keptPartRefused(std::int64_t kept) {
    const std::optional<std::int64_t> length = m_endedTransfer->unsatisfiableLength();
    if (length && *length == kept && (!m_size || *m_size == kept)) {
        spdlog::info("{} already holds the whole file ({} bytes); checking it",
                     utf8String(partPath()), kept);
        const std::string digest = m_sha256.empty() ? std::string() : digestOfPart();
        // A check cut short by a cancel says nothing against the part: it stays.
        if (m_stop.stop_requested()) {
            m_lastTransferError = "Transfer cancelled";
            return {failure(models::ErrorCode::Cancelled, "Download cancelled"),
                    FailureWeight::Final};
        }
        Attempt checked = verify(digest);
        if (checked.complete())
            return moveIntoPlace();
        checked.restartNow = true;
        return checked;
    }
    spdlog::warn("Server cannot continue {} from byte {} (file of {} bytes); downloading it "
                 "from the start",
                 currentUrl(), kept, length ? std::to_string(*length) : std::string("unknown"));
    removeQuietly(partPath());
    Attempt restart{failure(models::ErrorCode::BadAnswer, "HTTP error 416: "),
                    FailureWeight::Final};
    restart.restartNow = true;
    return restart;
}

// An empty text, which matches no digest, when the part cannot be read through.
std::string ResumableDownload::digestOfPart() {
    platform::Sha256 digest;
    if (!digestFile(partPath(), digest, m_stop))
        return {};
    return digest.finish();
}

void ResumableDownload::decide(Attempt result, const HttpResponse& response) {
    TransferEngine& engine = TransferEngine::instance();
    if (result.restartNow) {
        engine.post([this] { startAttempt(); });
        return;
    }
    if (moveToMirror(result, response)) {
        spdlog::warn("Download of {} failed ({}); trying mirror {}", m_sources[m_source - 1],
                     result.error.detail, currentUrl());
        engine.post([this] { startAttempt(); });
        return;
    }
    const bool fallBack = response.http2Failed && !m_http1Only && connectionSettings().http2;
    if (!m_retries->take(fallBack ? FailureWeight::Transient : result.weight)) {
        giveUp();
        end(std::move(result.error));
        return;
    }
    if (fallBack) {
        // Another protocol, not a busy server: no reason to wait.
        m_http1Only = true;
        spdlog::warn("Download of {} failed over HTTP/2 ({}); retry {} of {} over HTTP/1.1",
                     currentUrl(), result.error.detail, m_retries->retriesTaken(),
                     m_retries->maxRetries());
        engine.post([this] { startAttempt(); });
        return;
    }
    const std::chrono::milliseconds pause = m_retries->pause(result.retryAfterSeconds);
    spdlog::warn("Download of {} failed ({}); retry {} of {} in {} ms", currentUrl(),
                 result.error.detail, m_retries->retriesTaken(), m_retries->maxRetries(),
                 pause.count());
    engine.after(pause, m_stop, [this](bool elapsed) {
        if (elapsed) {
            startAttempt();
            return;
        }
        giveUp();
        m_lastTransferError = "Transfer cancelled";
        end(failure(models::ErrorCode::Cancelled, "Download cancelled"));
    });
}

// A mirror is worth it for what may be the main source's own trouble: the network, a busy
// server, or a file it does not have.
bool ResumableDownload::moveToMirror(const Attempt& result, const HttpResponse& response) {
    if (m_source + 1 >= m_sources.size())
        return false;
    const bool missing = response.failure == TransportFailure::None &&
                         (response.status_code == 404 || response.status_code == 410);
    if (result.weight != FailureWeight::Transient && !missing)
        return false;
    ++m_source;
    return true;
}

void ResumableDownload::end(models::Result<void> result) {
    // The receiver may free this object: nothing of it is touched after the call.
    std::function<void(models::Result<void>)> done = std::move(m_done);
    done(std::move(result));
}

// With a size given, the file must have exactly that size, digest or not: a body cut short
// without the server saying so would otherwise pass.
ResumableDownload::Attempt ResumableDownload::verify(const std::string& digest) {
    const fs::path part = partPath();
    if (m_size) {
        const std::int64_t size = sizeOrZero(part);
        if (size != *m_size) {
            spdlog::error("Size mismatch for {}: expected={}, actual={}", m_destPath, *m_size,
                          size);
            removeQuietly(part);
            return {failure(models::ErrorCode::Corrupted, "Size mismatch"),
                    FailureWeight::OnceMore};
        }
    }
    if (m_sha256.empty())
        return {};
    if (m_verifying)
        m_verifying();
    if (digest == m_sha256)
        return {};
    spdlog::error("SHA-256 mismatch for {}: expected={}, actual={}", m_destPath, m_sha256, digest);
    removeQuietly(part);
    return {failure(models::ErrorCode::Corrupted, "SHA-256 mismatch"), FailureWeight::OnceMore};
}

ResumableDownload::Attempt ResumableDownload::moveIntoPlace() {
    std::error_code error;
    fs::rename(partPath(), utf8Path(m_destPath), error);
    if (!error)
        return {};
    spdlog::error("Failed to move downloaded file into place {}: {}", m_destPath, error.message());
    models::Error moved = failure(models::errorCodeFromErrno(error.value()),
                                  "Failed to move downloaded file into place: " + error.message());
    return {std::move(moved), FailureWeight::Final};
}

models::Error ResumableDownload::failure(models::ErrorCode code, std::string detail) const {
    return models::Error::make(code, std::move(detail), m_destPath);
}

void ResumableDownload::giveUp() {
    // An empty part is no head start for a later download.
    const fs::path part = partPath();
    if (sizeOrZero(part) == 0)
        removeQuietly(part);
}

} // namespace orv::network
