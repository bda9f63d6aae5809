#pragma once

#include "network/BodySinks.h"
#include "network/CurlRequest.h"
#include "network/HttpClient.h"
#include "network/StallWatch.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orv::network {

// One transfer of a resumable download into its partial file (see HttpClient::resumeDownload),
// in three steps so that it can run on the engine without a thread waiting for it: prepare,
// the transfer itself, finish.
class PartTransfer {
public:
    // `fileSize`: the file's exact length, when known; an answer that states another is refused.
    PartTransfer(const HttpClient& client, std::string url, std::string partPath,
                 PartSink::Callbacks callbacks, std::optional<std::int64_t> fileSize = {});
    ~PartTransfer();
    PartTransfer(const PartTransfer&) = delete;
    PartTransfer& operator=(const PartTransfer&) = delete;

    // Opens the file and sets up the request; when it cannot, the outcome is failed() already.
    bool prepare();
    HttpResponse failed() { return std::move(m_response); }
    // Runs the prepared request and waits for its end.
    HttpResponse perform();
    // Runs the prepared request on the engine; `done` gets the outcome on the engine's thread.
    void start(std::function<void(HttpResponse)> done,
               TransferEngine::ProtocolKnown protocolKnown = {});
    // The bytes the part held when the request went out.
    std::int64_t keptBytes() const { return m_kept; }
    // After a 416: the file's length as the server stated it, when it did.
    std::optional<std::int64_t> unsatisfiableLength() const;

private:
    HttpResponse finish(CURLcode code);

    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    const HttpClient& m_client;
    std::string m_url;
    std::string m_partPath;
    PartSink::Callbacks m_callbacks;
    std::optional<std::int64_t> m_fileSize;
    std::int64_t m_kept = 0;
    std::unique_ptr<CurlRequest> m_request;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::unique_ptr<char[]> m_fileBuffer; // the stream's own, freed only after it is closed
    std::unique_ptr<PartSink> m_sink;
    std::string m_range;
    StallWatch m_stall;
    HttpResponse m_response;
};

// Opens a download's file with `mode`, creating its folders when they are missing; when it
// cannot, `response` says why. The stream gets a large buffer of its own in `buffer`.
std::FILE* openDestination(const std::string& destPath, const char* mode, const std::string& url,
                           HttpResponse& response, std::unique_ptr<char[]>& buffer);
// Closes the file and fills in the outcome. Data still buffered is only safe once fclose
// succeeded. `writeErrno` is that of a write the sink saw fail, 0 when none did.
void fillDownloadResult(const CurlRequest& request, CURLcode code, std::FILE* file,
                        const std::string& destPath, int writeErrno, HttpResponse& response);
// A download may take as long as it needs while it keeps moving: no whole-transfer limit, only
// the connection's and the stall watch.
void limitDownload(CurlRequest& request, const HttpClient& client);

} // namespace orv::network
