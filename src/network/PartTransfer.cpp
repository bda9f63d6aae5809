/*
 * Runs one transfer of a resumable download into its partial file. prepare builds the CurlRequest,
 * opens the part for appending, asks for a range from its current length and plugs a PartSink in
 * as the write callback. perform runs the request and waits for it, while start runs it on the
 * engine. Either way, finish closes the file and builds the HttpResponse, where a sink's refusal
 * replaces curl's own report. prepare must have returned true before perform or start is called.
 * The free helpers open a destination and create its folders, close it into a result, and set a
 * download's connect timeout and receive buffer.
 */
#include "network/PartTransfer.h"

#include "platform/FileSystem.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orv::network {

namespace fs = std::filesystem;

namespace {

// Large blocks from the socket and to the file: fewer system calls, callbacks and wake-ups per
// megabyte, for a few hundred KiB per running download.
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr std::size_t kFileBufferSize = 128 * 1024;

// The seconds are widened to long before multiplying, so a large setting cannot overflow int; 15
// gives 15000 for curl's millisecond options.
long milliseconds(std::int32_t seconds) {
    return static_cast<long>(seconds) * 1000L;
}

// The errno is kept raw in osError and also mapped to a player code, so callers can tell a
// destination failure from a network one.
void setOutputFailure(HttpResponse& response, int osError, std::string text) {
    response.error = std::move(text);
    response.failure = TransportFailure::Output;
    response.transportCode = models::errorCodeFromErrno(osError);
    response.osError = osError;
}

std::string withReason(const std::string& text, int osError) {
    return text + ": " + std::strerror(osError);
}

// 0 when the folder exists or was made; otherwise the errno of the failure, with `why` set.
int createParentFolders(const fs::path& file, std::string& why) {
    const fs::path folder = file.parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (folder.empty())
        return 0;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error)
        return 0;
    why = "Failed to create folder " + platform::utf8String(folder) + ": " + error.message();
    // Only the generic and system categories carry an errno; a value from any other category would
    // mean something else, so EIO is reported instead.
    return error.category() == std::generic_category() || error.category() == std::system_category()
               ? error.value()
               : EIO;
}

} // namespace

std::FILE* openDestination(const std::string& destPath, const char* mode, const std::string& url,
                           HttpResponse& response, std::unique_ptr<char[]>& buffer) {
    const fs::path destination = platform::utf8Path(destPath);
    // The folders usually exist (a batch fills few of them), so the file is tried first.
    errno = 0;
    std::FILE* file = platform::openFile(destination, mode);
    if (!file) {
        std::string why;
        if (const int folderErrno = createParentFolders(destination, why); folderErrno != 0) {
            setOutputFailure(response, folderErrno, why);
            spdlog::error("Download {} failed: {}", url, response.error);
            return nullptr;
        }
        errno = 0;
        file = platform::openFile(destination, mode);
    }
    if (!file) {
        const int openErrno = lastWriteErrno();
        setOutputFailure(response, openErrno,
                         withReason("Failed to open output file: " + destPath, openErrno));
        return nullptr;
    }
    // Given no buffer, glibc ignores the size and buffers a file-system block (4 KiB).
    buffer = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
    // setvbuf must come before any I/O on the stream. The buffer must outlive the FILE, so its
    // owner goes back to the caller rather than being freed here.
    std::setvbuf(file, buffer.get(), _IOFBF, kFileBufferSize);
    return file;
}

void fillDownloadResult(const CurlRequest& request, CURLcode code, std::FILE* file,
                        const std::string& destPath, int writeErrno, HttpResponse& response) {
    errno = 0;
    // The stream is closed first so that buffered data is flushed and a failed flush is seen;
    // after this the stream is gone whatever the result.
    const bool closed = std::fclose(file) == 0;
    const int closeErrno = closed ? 0 : lastWriteErrno();
    response.status_code = request.statusCode();
    response.retryAfterSeconds = request.retryAfterSeconds();
    // A write the sink saw fail comes first, then curl's own failure, and only then a failed
    // close. For example, a disk that fills on the last flush after CURLE_OK is still reported as
    // a write failure.
    if (writeErrno != 0) {
        setOutputFailure(response, writeErrno, withReason("Cannot write " + destPath, writeErrno));
    } else if (code != CURLE_OK) {
        request.describeFailure(code, response);
    } else if (!closed) {
        setOutputFailure(response, closeErrno, withReason("Cannot write " + destPath, closeErrno));
    }
}

void limitDownload(CurlRequest& request, const HttpClient& client) {
    request.set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(client.timeoutSeconds));
    request.set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
}

void PartTransfer::FileCloser::operator()(std::FILE* file) const {
    std::fclose(file);
}

PartTransfer::PartTransfer(const HttpClient& client, std::string url, std::string partPath,
                           PartSink::Callbacks callbacks, std::optional<std::int64_t> fileSize)
    : m_client(client)
    , m_url(std::move(url))
    , m_partPath(std::move(partPath))
    , m_callbacks(std::move(callbacks))
    , m_fileSize(fileSize)
    , m_stall(client.stallSeconds, client.stallBytesPerSecond) {}

PartTransfer::~PartTransfer() = default;

bool PartTransfer::prepare() {
    spdlog::info("Downloading {} -> {}", m_url, m_partPath);
    m_request =
        std::make_unique<CurlRequest>(m_url, m_client.buildHeaders(m_url, {}), m_client.http1Only);
    // A request that could not be set up fails as Other with CURLE_FAILED_INIT's text and Internal
    // as its code.
    if (!m_request->valid()) {
        m_response =
            HttpResponse{0, {}, curl_easy_strerror(CURLE_FAILED_INIT), TransportFailure::Other};
        m_response.transportCode = models::ErrorCode::Internal;
        spdlog::error("Download {} failed: {}", m_url, m_response.error);
        return false;
    }
    // Append mode keeps the bytes already in the part and writes after them. The e flag asks for
    // close-on-exec where the C library supports it.
    m_file.reset(openDestination(m_partPath, "abe", m_url, m_response, m_fileBuffer));
    if (!m_file)
        return false;

    // In append mode the part's length is where the body continues. For example, a 1000-byte part
    // sends Range 1000- and the sink starts counting at 1000.
    const std::int64_t kept = lengthOf(m_file.get());
    m_kept = kept;
    if (kept > 0) {
        spdlog::info("Resuming {} from byte {}", m_url, kept);
        m_range = std::to_string(kept) + "-";
        m_request->set(CURLOPT_RANGE, m_range.c_str());
        // Range offsets count the bytes of the file itself, never those of a compressed form.
        m_request->set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr));
    }
    limitDownload(*m_request, m_client);
    m_sink = std::make_unique<PartSink>(m_request->easy(), m_file.get(), kept, m_url,
                                        m_client.maxBytes, m_fileSize, m_callbacks);
    m_request->set(CURLOPT_WRITEFUNCTION, PartSink::write);
    m_request->set(CURLOPT_WRITEDATA, m_sink.get());
    return true;
}

HttpResponse PartTransfer::perform() {
    return finish(m_request->perform(m_client.stopToken, &m_stall));
}

void PartTransfer::start(std::function<void(HttpResponse)> done,
                         TransferEngine::ProtocolKnown protocolKnown) {
    // The completion captures this, so the PartTransfer must live until done has run;
    // ResumableDownload keeps the ended transfer for that reason.
    m_request->start(
        m_client.stopToken, &m_stall,
        [this, done = std::move(done)](CURLcode code) { done(finish(code)); },
        std::move(protocolKnown));
}

std::optional<std::int64_t> PartTransfer::unsatisfiableLength() const {
    return m_sink ? m_sink->unsatisfiableLength() : std::nullopt;
}

HttpResponse PartTransfer::finish(CURLcode code) {
    // When the sink cannot settle what it received, a clean end becomes CURLE_WRITE_ERROR so that
    // it is not reported as a success.
    if (code == CURLE_OK && !m_sink->settle())
        code = CURLE_WRITE_ERROR;
    HttpResponse response;
    // release hands the stream to fillDownloadResult, which closes it, so FileCloser will not
    // close it a second time.
    fillDownloadResult(*m_request, code, m_file.release(), m_partPath, m_sink->writeErrno(),
                       response);
    // A refusal by the sink replaces curl's report with BadAnswer and clears the OS and HTTP/2
    // details. The exception is a failed write, which keeps its output failure.
    if (!m_sink->refusal().empty() && !m_sink->writeFailed()) {
        // A range answer that does not fit, or a file larger than it may be.
        response.error = m_sink->refusal();
        response.failure = m_sink->refusalKind();
        response.transportCode = models::ErrorCode::BadAnswer;
        response.osError = 0;
        response.http2Failed = false;
    }
    if (!response.error.empty())
        spdlog::error("Download {} failed: {}", m_url, response.error);
    return response;
}

} // namespace orv::network
