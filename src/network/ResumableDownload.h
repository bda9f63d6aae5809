#pragma once

#include "models/Error.h"
#include "network/DownloadPolicy.h"
#include "network/HttpClient.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace orv::network {

// One URL downloaded to one file under the rules every download of the launcher follows: the
// bytes arrive in `<file>.part`, a part left by an interrupted try is continued with a range
// request, a transfer is given up only once it stalls (never for taking long), a failure is
// retried as RetryPolicy says, and the file takes its name only once its size and SHA-256 (when
// given) check out. A failure that no retry mended leaves a non-empty part for the next time.
class ResumableDownload {
public:
    ResumableDownload(std::string url, std::string destPath);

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
    // (bytes of the file so far, those kept from an earlier try included; its full length, 0
    // while unknown). Called on run()'s thread, inside the transfer.
    void setProgress(ProgressCallback progress);
    // A transfer's body is about to be written at `offset` of the file; 0 means from the first
    // byte, so bytes kept from an earlier try are gone.
    void setBodyStarts(std::function<void(std::int64_t offset)> bodyStarts);
    // The whole body is on disk and its SHA-256 is about to be compared.
    void setVerifying(std::function<void()> verifying);

    std::filesystem::path partPath() const;
    // The bytes of the file already on disk from an earlier try. A part longer than the expected
    // size cannot be the file's beginning and is dropped first.
    std::int64_t keptBytes();

    // Blocks until the file is in place, checked, or every retry has failed. The error's detail
    // is the last attempt's failure in English ("HTTP error 404: ", "SHA-256 mismatch", ...),
    // its subject the destination path.
    models::Result<void> run();
    // The transport error text of the last transfer ("Transfer cancelled", a library message),
    // empty when it completed, whatever its HTTP status.
    const std::string& lastTransferError() const { return m_lastTransferError; }

private:
    struct Attempt;

    Attempt attempt();
    Attempt verify(const std::string& digest);
    Attempt moveIntoPlace();
    models::Error failure(models::ErrorCode code, std::string detail) const;
    void giveUp();

    std::string m_url;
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
    std::string m_lastTransferError;
};

} // namespace orv::network
