#pragma once

#include "models/Error.h"
#include "network/DownloadPolicy.h"
#include "network/HttpClient.h"
#include "network/RetryPolicy.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orv::platform {
class Sha256;
}

namespace orv::network {

class PartTransfer;

// One URL downloaded to one file under the rules every download of the launcher follows: the
// bytes arrive in `<file>.part`, a part left by an interrupted try is continued with a range
// request, a transfer is given up only once it stalls (never for taking long), a failure is
// retried as RetryPolicy says, and the file takes its name only once its size and SHA-256 (when
// given) check out. A failure that no retry mended leaves a non-empty part for the next time.
// The source moves on to the next mirror when one fails the file for a transient reason or a
// 404, and a transfer that HTTP/2 itself broke is tried again over HTTP/1.1 (one retry).
// It runs on the transfer engine: run() waits for it, start() lets the engine's thread call back.
class ResumableDownload {
public:
    ResumableDownload(std::string url, std::string destPath);
    ~ResumableDownload();
    ResumableDownload(const ResumableDownload&) = delete;
    ResumableDownload& operator=(const ResumableDownload&) = delete;

    // The same file elsewhere, tried in order after `url`.
    void setMirrors(std::vector<std::string> urls);

    // The bearer token and where it may go (HttpClient::token, HttpClient::tokenOrigin).
    void setToken(std::string token, std::string origin = {});
    // Stall window, retries and pauses.
    void setPolicy(const DownloadPolicy& policy);
    // The file's exact size: a longer body stops at once, and a shorter one fails.
    void setExpectedSize(std::int64_t size);
    // Lower-case hex; empty: no check.
    void setExpectedSha256(std::string sha256);
    // Once a stop is requested, the transfer or the pause in progress ends and run() fails with
    // Cancelled.
    void setStopToken(std::stop_token stop);
    // (bytes of the file on disk, those kept from an earlier try included; its full length, 0
    // while unknown): first the bytes kept, when there are any, then every change. The count
    // goes back only when bytes are dropped: to 0 when a server sends the whole file again, or
    // when a part turns out to be no beginning of the file. Called on the transfer engine's
    // thread.
    void setProgress(ProgressCallback progress);
    // A transfer's body is about to be written at `offset` of the file; 0 means from the first
    // byte, so bytes kept from an earlier try are gone.
    void setBodyStarts(std::function<void(std::int64_t offset)> bodyStarts);
    // The whole body is on disk and its SHA-256 is about to be compared.
    void setVerifying(std::function<void()> verifying);
    // Whether the server's connection multiplexes, as soon as a transfer of the file knows
    // (see TransferEngine::ProtocolKnown); never from a transfer that HTTP/2 was refused for.
    void setProtocolKnown(std::function<void(bool multiplexes)> protocolKnown);

    std::filesystem::path partPath() const;
    // The bytes of the file already on disk from an earlier try. A part longer than the expected
    // size cannot be the file's beginning and is dropped first.
    std::int64_t keptBytes();

    // Blocks until the file is in place, checked, or every retry has failed. The error's detail
    // is the last attempt's failure in English ("HTTP error 404: ", "SHA-256 mismatch", ...),
    // its subject the destination path. Never on the transfer engine's thread.
    models::Result<void> run();
    // run() without waiting: on the transfer engine's thread, `done` is called once with the
    // result (the object must live until then), and the callbacks above are called there too.
    void start(std::function<void(models::Result<void>)> done);
    // The address of the file's last transfer.
    const std::string& currentUrl() const { return m_sources[m_source]; }
    // The transport error text of the last transfer ("Transfer cancelled", a library message),
    // empty when it completed, whatever its HTTP status.
    const std::string& lastTransferError() const { return m_lastTransferError; }

private:
    struct Attempt;

    void startAttempt();
    void attemptEnded(HttpResponse response);
    Attempt judge(const HttpResponse& response);
    void decide(Attempt result, const HttpResponse& response);
    bool moveToMirror(const Attempt& result, const HttpResponse& response);
    Attempt verify(const std::string& digest);
    Attempt keptPartRefused(std::int64_t kept);
    std::string digestOfPart();
    void reportOnDisk(std::int64_t bytes, std::int64_t total);
    Attempt moveIntoPlace();
    models::Error failure(models::ErrorCode code, std::string detail) const;
    void giveUp();
    void end(models::Result<void> result);

    std::vector<std::string> m_sources; // the URL first, then the mirrors
    std::size_t m_source = 0;
    std::string m_destPath;
    std::string m_token;
    std::string m_tokenOrigin;
    DownloadPolicy m_policy;
    std::optional<std::int64_t> m_size;
    std::string m_sha256;
    std::stop_token m_stop;
    ProgressCallback m_progress;
    std::function<void(std::int64_t)> m_bodyStarts;
    std::function<void()> m_verifying;
    std::function<void(bool)> m_protocolKnown;
    std::string m_lastTransferError;
    std::int64_t m_onDisk = 0; // the count last reported

    // The run in progress.
    std::function<void(models::Result<void>)> m_done;
    std::unique_ptr<RetryPolicy> m_retries;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<PartTransfer> m_transfer;
    std::unique_ptr<PartTransfer> m_endedTransfer; // freed once its completion has returned
    std::unique_ptr<platform::Sha256> m_digest;
    bool m_http1Only = false;
};

} // namespace orv::network
