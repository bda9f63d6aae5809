#include "network/HttpClient.h"

#include "BuildInfo.h"
#include "platform/FileSystem.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace orv::network {

namespace fs = std::filesystem;

namespace {

const std::string kUserAgent = std::string("OrvLauncher/") + kVersion;
constexpr long kMaxRedirects = 50;
// How often a watched transfer looks for a stall while the network is silent.
constexpr int kStallPollMs = 50;
constexpr const char* kCancelledText = "Transfer cancelled";
constexpr const char* kDowngradeText = "Redirect from https to http refused";
// Large blocks from the socket and to the file: fewer system calls, callbacks and wake-ups per
// megabyte, for a few hundred KiB per running download.
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr std::size_t kFileBufferSize = 128 * 1024;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct FileCloser {
    std::unique_ptr<char[]> buffer; // the stream's own, freed only after the stream is closed
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

void ensureCurlInitialised() {
    // curl_global_init is not safe to race, and worker threads create handles concurrently.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// The curl tool's convention, so a community CA (or a test's) can be trusted without code.
std::string caBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

long milliseconds(std::int32_t seconds) {
    return static_cast<long>(seconds) * 1000L;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return lowerAscii(c); });
    return text;
}

// Scheme, host and port of a URL, the port filled in from the scheme when the URL has none.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string result(text);
    curl_free(text);
    return result;
}

std::optional<Origin> originOf(const std::string& text) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    Origin origin{lowerAscii(urlPart(url.get(), CURLUPART_SCHEME, 0)),
                  lowerAscii(urlPart(url.get(), CURLUPART_HOST, 0)),
                  urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (origin.scheme.empty() || origin.host.empty())
        return std::nullopt;
    return origin;
}

bool isHttps(const std::string& url) {
    const std::optional<Origin> origin = originOf(url);
    return origin && origin->scheme == "https";
}

// Why a POST must not follow a redirect from `from` to `to`; empty when it may.
std::string postRedirectRefusal(const std::string& from, const std::string& to) {
    const std::optional<Origin> source = originOf(from);
    const std::optional<Origin> target = originOf(to);
    if (!source || !target)
        return "Redirect to an unreadable address refused";
    if (source->scheme == "https" && target->scheme != "https")
        return kDowngradeText;
    if (source->host != target->host)
        return "Redirect to another host refused: " + target->host;
    return {};
}

// Collects an API answer in memory, up to HttpClient::kMaxAnswerBytes.
struct AnswerSink {
    std::string& body;
    bool tooLarge = false;
};

std::size_t appendToAnswer(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<AnswerSink*>(target);
    if (sink->body.size() + size * count > HttpClient::kMaxAnswerBytes) {
        sink->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    sink->body.append(data, size * count);
    return size * count;
}

std::string answerTooLargeText() {
    return "Answer larger than " + std::to_string(HttpClient::kMaxAnswerBytes) + " bytes refused";
}

std::string fileTooLargeText(std::int64_t limit) {
    return "File larger than the expected " + std::to_string(limit) + " bytes";
}

// The errno of a failed write, never 0: a short count without one is still a failed write.
int lastWriteErrno() {
    return errno != 0 ? errno : EIO;
}

struct FileSink {
    std::FILE* file;
    const WrittenCallback& written;
    std::optional<std::int64_t> limit;
    std::int64_t position = 0;
    bool tooLarge = false;
    int writeErrno = 0; // of the write that failed; 0: none did
};

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<FileSink*>(target);
    if (sink->limit && sink->position + static_cast<std::int64_t>(size * count) > *sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    sink->position += static_cast<std::int64_t>(size * count);
    // A short count makes libcurl end the transfer with a write error.
    errno = 0;
    const std::size_t done = std::fwrite(data, 1, size * count, sink->file);
    if (done != size * count) {
        sink->writeErrno = lastWriteErrno();
        return done;
    }
    if (sink->written)
        sink->written(data, done);
    return done;
}

TransportFailure failureOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TransportFailure::None;
    case CURLE_COULDNT_CONNECT:    // refused
    case CURLE_OPERATION_TIMEDOUT: // connecting took too long, or the transfer stalled
    case CURLE_PARTIAL_FILE:       // cut off before the announced end
    case CURLE_RECV_ERROR:         // reset
    case CURLE_SEND_ERROR:         // reset
    case CURLE_GOT_NOTHING:        // closed before any answer
    case CURLE_HTTP2:              // the connection went away under its streams
    case CURLE_HTTP2_STREAM:       // the stream was reset
        return TransportFailure::Interrupted;
    case CURLE_WRITE_ERROR:
        return TransportFailure::Output;
    default:
        return TransportFailure::Other;
    }
}

// What a transfer that libcurl ended with `code` means for the player. A failed write of the
// destination is not judged here: only its errno tells what it was.
models::ErrorCode codeOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return models::ErrorCode::None;
    case CURLE_OPERATION_TIMEDOUT:
        return models::ErrorCode::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return models::ErrorCode::TlsRefused;
    case CURLE_ABORTED_BY_CALLBACK:
        return models::ErrorCode::Cancelled;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RANGE_ERROR:
        return models::ErrorCode::BadAnswer;
    case CURLE_TOO_MANY_REDIRECTS:
        return models::ErrorCode::Refused;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_WRITE_ERROR:
        return models::ErrorCode::Internal;
    default:
        // Name resolution, a refused, reset or cut connection, nothing or too little received.
        return models::ErrorCode::NoConnection;
    }
}

// Marks `response` as a failure to create, open or write the destination.
void setOutputFailure(HttpResponse& response, int osError, std::string text) {
    response.error = std::move(text);
    response.failure = TransportFailure::Output;
    response.transportCode = models::errorCodeFromErrno(osError);
    response.osError = osError;
}

std::string withReason(const std::string& text, int osError) {
    return text + ": " + std::strerror(osError);
}

std::optional<std::string> responseHeader(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return std::nullopt;
    return std::string(header->value);
}

// "bytes <first>-<last>/<complete>"; `complete` is 0 when the server wrote "*".
struct ContentRange {
    long long first = 0;
    long long last = 0;
    long long complete = 0;
};

std::optional<ContentRange> parseContentRange(const std::string& text) {
    ContentRange range;
    const int fields = std::sscanf(text.c_str(), "bytes %lld-%lld/%lld", &range.first, &range.last,
                                   &range.complete);
    if (fields < 2 || range.first < 0 || range.last < range.first)
        return std::nullopt;
    if (fields == 2)
        range.complete = 0;
    else if (range.last >= range.complete)
        return std::nullopt;
    return range;
}

std::int64_t lengthOf(std::FILE* file) {
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// The writer of a resumable download. It decides at the first block of the final answer where
// the body belongs: after the bytes kept when the server honoured the range, in place of them
// when it sent the whole file, and nowhere when the answer is an error page.
class PartSink {
public:
    struct Callbacks {
        const ProgressCallback& progress;
        const WrittenCallback& written;
        const BodyStartCallback& bodyStarts;
    };

    PartSink(CURL* easy, std::FILE* file, std::int64_t kept, const std::string& url,
             std::optional<std::int64_t> limit, Callbacks callbacks)
        : m_easy(easy)
        , m_file(file)
        , m_kept(kept)
        , m_url(url)
        , m_limit(limit)
        , m_callbacks(callbacks) {}

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* target) {
        return static_cast<PartSink*>(target)->take(data, size * count);
    }

    // For an answer without a body, which never reached write(): the file must still end up as
    // that answer says. False when it cannot.
    bool settle() { return m_started || start(); }

    // Why the sink refused the answer, empty unless it did, and what kind of failure that is.
    const std::string& refusal() const { return m_refusal; }
    TransportFailure refusalKind() const { return m_refusalKind; }
    bool writeFailed() const { return m_writeFailed; }
    int writeErrno() const { return m_writeErrno; }

private:
    std::size_t take(const char* data, std::size_t size) {
        if (!m_started && !start())
            return 0; // ends the transfer with a write error
        if (m_discarding)
            return size;
        if (exceedsLimit(m_position + static_cast<std::int64_t>(size)))
            return 0;
        m_wroteAny = true;
        errno = 0;
        if (std::fwrite(data, 1, size, m_file) != size) {
            m_writeFailed = true;
            m_writeErrno = lastWriteErrno();
            return 0;
        }
        m_position += static_cast<std::int64_t>(size);
        if (m_callbacks.written)
            m_callbacks.written(data, size);
        if (m_callbacks.progress)
            m_callbacks.progress(m_position, m_fullLength);
        return size;
    }

    bool start() {
        m_started = true;
        const std::int32_t status = statusCode();
        if (status < 200 || status > 299) {
            m_discarding = true; // an error page is no part of the file
            return true;
        }
        const bool placed =
            (status == 206 ? continueKept() : replaceKept()) && !exceedsLimit(m_fullLength);
        if (placed && m_callbacks.bodyStarts)
            m_callbacks.bodyStarts(m_position, m_fullLength);
        return placed;
    }

    bool continueKept() {
        const std::string header = responseHeader(m_easy, "Content-Range").value_or("");
        const std::optional<ContentRange> range = parseContentRange(header);
        if (!range || range->first != m_kept) {
            // Not the rest of this file: what is kept cannot be trusted to fit either, so the
            // next attempt starts over.
            refuse("Range answer does not continue the file: Content-Range " + header,
                   TransportFailure::Interrupted);
            return false;
        }
        m_position = m_kept;
        m_fullLength = range->complete;
        return true;
    }

    bool replaceKept() {
        if (m_kept > 0)
            spdlog::info("Server sent the whole file for {}; downloading it from the start", m_url);
        if (!truncate())
            return false;
        m_position = 0;
        m_fullLength = identityLength();
        return true;
    }

    // A file that outgrows its limit is no use, not even as a head start for the next try.
    bool exceedsLimit(std::int64_t length) {
        if (!m_limit || length <= *m_limit)
            return false;
        refuse(fileTooLargeText(*m_limit), TransportFailure::Other);
        return true;
    }

    void refuse(std::string why, TransportFailure kind) {
        m_refusal = std::move(why);
        m_refusalKind = kind;
        truncate();
    }

    // Empties the file. Bytes still in the stream's buffer go first, or closing the file would
    // write them back as its beginning. An empty file is left alone: on some file systems (ext4)
    // a truncation makes closing the file start its write-back at once.
    bool truncate() {
        if (m_kept == 0 && !m_wroteAny)
            return true;
        errno = 0;
        if (std::fflush(m_file) == 0 && ::ftruncate(::fileno(m_file), 0) == 0)
            return true;
        m_writeFailed = true;
        m_writeErrno = lastWriteErrno();
        return false;
    }

    // The body's announced length, when it is the file's own: a compressed body's is not.
    std::int64_t identityLength() const {
        if (responseHeader(m_easy, "Content-Encoding"))
            return 0;
        curl_off_t length = -1;
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return length > 0 ? static_cast<std::int64_t>(length) : 0;
    }

    std::int32_t statusCode() const {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return static_cast<std::int32_t>(status);
    }

    CURL* m_easy;
    std::FILE* m_file;
    std::int64_t m_kept;
    const std::string& m_url;
    std::optional<std::int64_t> m_limit;
    Callbacks m_callbacks;
    bool m_started = false;
    bool m_discarding = false;
    bool m_writeFailed = false;
    int m_writeErrno = 0;
    bool m_wroteAny = false;
    std::int64_t m_position = 0;
    std::int64_t m_fullLength = 0;
    std::string m_refusal;
    TransportFailure m_refusalKind = TransportFailure::None;
};

int reportProgress(void* callback, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                   curl_off_t) {
    (*static_cast<const ProgressCallback*>(callback))(downloaded, downloadTotal);
    return 0;
}

// Tells a transfer that has stopped moving: fewer than `bytesPerSecond` on average over the last
// `seconds`, the time before the first answer included. libcurl's own low-speed limit averages
// the speed over several seconds more, so a silence after a burst would go unnoticed for longer
// than the window.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch(std::int32_t seconds, std::int32_t bytesPerSecond)
        : m_window(std::chrono::seconds(seconds))
        , m_leastBytes(static_cast<std::int64_t>(seconds) * bytesPerSecond)
        , m_text("Transfer stalled: less than " + std::to_string(bytesPerSecond) + " bytes/s for " +
                 std::to_string(seconds) + " s") {}

    bool enabled() const { return m_window.count() > 0; }
    const std::string& text() const { return m_text; }

    // `received` counts every byte so far and never decreases.
    bool stalled(std::int64_t received, Clock::time_point now) {
        if (m_samples.empty() || now - m_samples.back().time >= kSampleInterval)
            m_samples.push_back({now, received});
        // The front becomes the latest sample taken a whole window ago or earlier.
        while (m_samples.size() >= 2 && m_samples[1].time <= now - m_window)
            m_samples.pop_front();
        const Sample& start = m_samples.front();
        return now - start.time >= m_window && received - start.bytes < m_leastBytes;
    }

private:
    static constexpr std::chrono::milliseconds kSampleInterval{100};
    struct Sample {
        Clock::time_point time;
        std::int64_t bytes;
    };

    std::chrono::seconds m_window;
    std::int64_t m_leastBytes;
    std::string m_text;
    std::deque<Sample> m_samples;
};

// How a transfer driven by Transport ended when libcurl did not end it itself.
enum class Ending { ByLibrary, Cancelled, Stalled };

// An easy handle driven by a multi handle of its own. The multi handle keeps the connections its
// transfers opened, so the next transfer to the same server can reuse one.
class Transport {
public:
    static std::unique_ptr<Transport> create() {
        ensureCurlInitialised();
        auto transport = std::unique_ptr<Transport>(new Transport());
        if (!transport->m_multi || !transport->m_easy)
            return nullptr;
        return transport;
    }
    ~Transport() {
        if (m_multi)
            curl_multi_cleanup(m_multi);
        if (m_easy)
            curl_easy_cleanup(m_easy);
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    CURL* easy() const { return m_easy; }

    // curl_easy_perform's loop, except that it also ends once `stop` is requested, at once, or
    // the transfer stalls (when a watch is given), within kStallPollMs, even while the peer
    // sends nothing. `ending` tells those cases apart.
    CURLcode perform(const std::stop_token& stop, StallWatch* stall, Ending& ending) {
        if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
            return CURLE_FAILED_INIT;
        m_received = 0;
        m_lastCount = 0;
        const CURLcode result = drive(stop, stall, ending);
        curl_multi_remove_handle(m_multi, m_easy);
        return result;
    }

private:
    Transport()
        : m_multi(curl_multi_init())
        , m_easy(curl_easy_init()) {}

    CURLcode drive(const std::stop_token& stop, StallWatch* stall, Ending& ending) {
        // A stop ends the wait for the network at once, rather than at the next look.
        const std::stop_callback wake(stop, [this] { curl_multi_wakeup(m_multi); });
        const int pollMs = stall ? kStallPollMs : 1000;
        for (;;) {
            if (stop.stop_requested()) {
                ending = Ending::Cancelled;
                return CURLE_ABORTED_BY_CALLBACK;
            }
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                return CURLE_FAILED_INIT;
            if (running == 0)
                return finishedResult();
            if (stall && stall->stalled(receivedSoFar(), StallWatch::Clock::now())) {
                ending = Ending::Stalled;
                return CURLE_OPERATION_TIMEDOUT;
            }
            curl_multi_poll(m_multi, nullptr, 0, pollMs, nullptr);
        }
    }

    // libcurl's count starts again with every request of a redirect chain; this one does not.
    std::int64_t receivedSoFar() {
        curl_off_t current = 0;
        curl_easy_getinfo(m_easy, CURLINFO_SIZE_DOWNLOAD_T, &current);
        m_received += current >= m_lastCount ? current - m_lastCount : current;
        m_lastCount = current;
        return m_received;
    }

    CURLcode finishedResult() const {
        int pending = 0;
        while (const CURLMsg* message = curl_multi_info_read(m_multi, &pending)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy)
                return message->data.result;
        }
        return CURLE_FAILED_INIT;
    }

    CURLM* m_multi;
    CURL* m_easy;
    std::int64_t m_received = 0;
    curl_off_t m_lastCount = 0;
};

// Transports whose last transfer succeeded, with their open connections. Reusing a connection
// saves a TCP (and TLS) handshake per call, which is most of the cost of a small file; libcurl
// checks that an idle connection is still alive and matches the request (host, port, TLS
// settings) before it reuses it. Each thread keeps the transport of its last call for its next
// one, so a download worker taking file after file keeps its own connection whatever other
// threads do meanwhile; the shared pool holds the transports of threads that have ended, for the
// threads that come next.
class TransportPool {
public:
    static TransportPool& instance() {
        // Never destroyed: at exit, closing TLS connections could outlive OpenSSL's own clean-up.
        static TransportPool* pool = new TransportPool();
        return *pool;
    }

    std::unique_ptr<Transport> take() {
        if (std::unique_ptr<Transport>& own = threadTransport(); own)
            return std::move(own);
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                std::unique_ptr<Transport> transport = std::move(m_idle.back());
                m_idle.pop_back();
                return transport;
            }
        }
        return Transport::create();
    }

    void giveBack(std::unique_ptr<Transport> transport) {
        // Forget every option, and with them the pointers into the finished call.
        curl_easy_reset(transport->easy());
        if (std::unique_ptr<Transport>& own = threadTransport(); !own)
            own = std::move(transport);
        else
            park(std::move(transport));
    }

private:
    // Hands a thread's transport to the pool when the thread ends.
    struct ThreadTransport {
        std::unique_ptr<Transport> transport;
        ~ThreadTransport() {
            if (transport)
                instance().park(std::move(transport));
        }
    };

    static std::unique_ptr<Transport>& threadTransport() {
        thread_local ThreadTransport own;
        return own.transport;
    }

    void park(std::unique_ptr<Transport> transport) {
        std::unique_ptr<Transport> dropped; // closed once the lock is released
        std::lock_guard lock(m_mutex);
        if (m_idle.size() == kMaxIdleTransports) {
            dropped = std::move(m_idle.front()); // the one idle longest
            m_idle.erase(m_idle.begin());
        }
        m_idle.push_back(std::move(transport));
    }

    static constexpr std::size_t kMaxIdleTransports = 8;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Transport>> m_idle;
};

// One request on a pooled transport: URL, headers, redirects, decoding and TLS verification.
// The transport goes back to the pool only after a successful transfer.
class CurlRequest {
public:
    CurlRequest(const std::string& url, const HeaderMap& headers)
        : m_transport(TransportPool::instance().take()) {
        if (!m_transport)
            return;
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_ERRORBUFFER, m_errorBuffer);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        // Once on https, a redirect must not hand the rest of the exchange to plain http.
        m_secureOnly = isHttps(url);
        set(CURLOPT_REDIR_PROTOCOLS_STR, m_secureOnly ? "https" : "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, kMaxRedirects);
        set(CURLOPT_ACCEPT_ENCODING, ""); // every encoding this libcurl can decode
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (const std::string bundle = caBundleFromEnvironment(); !bundle.empty())
            set(CURLOPT_CAINFO, bundle.c_str());
        setHeaders(headers);
    }
    ~CurlRequest() {
        if (m_transport && m_reusable)
            TransportPool::instance().giveBack(std::move(m_transport));
    }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool valid() const { return m_transport != nullptr; }
    CURL* easy() const { return m_transport->easy(); }

    template <typename T>
    void set(CURLoption option, T value) {
        curl_easy_setopt(m_transport->easy(), option, value);
    }

    // Replaces the headers of the next perform.
    void setHeaders(const HeaderMap& headers) {
        HeaderList list;
        for (const auto& [name, value] : headers) {
            // "Name;" is libcurl's way to send a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* extended = curl_slist_append(list.get(), line.c_str());
            if (!extended)
                continue;
            list.release();
            list.reset(extended);
        }
        set(CURLOPT_HTTPHEADER, list.get());
        m_headers = std::move(list);
    }

    // Where the server redirects to, when the answer is a redirect that was not followed.
    std::optional<std::string> redirectTarget() const {
        const std::int32_t status = statusCode();
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            return std::nullopt;
        char* location = nullptr;
        curl_easy_getinfo(m_transport->easy(), CURLINFO_REDIRECT_URL, &location);
        if (!location)
            return std::nullopt;
        return std::string(location);
    }

    // `stall`, when given, must outlive the request.
    CURLcode perform(const std::stop_token& stop, StallWatch* stall = nullptr) {
        m_stall = stall && stall->enabled() ? stall : nullptr;
        const CURLcode result = m_transport->perform(stop, m_stall, m_ending);
        m_reusable = result == CURLE_OK;
        return result;
    }

    std::int32_t statusCode() const {
        long status = 0;
        curl_easy_getinfo(m_transport->easy(), CURLINFO_RESPONSE_CODE, &status);
        return static_cast<std::int32_t>(status);
    }

    TransportFailure failure(CURLcode code) const {
        switch (m_ending) {
        case Ending::Cancelled:
            return TransportFailure::Cancelled;
        case Ending::Stalled:
            return TransportFailure::Interrupted;
        case Ending::ByLibrary:
            break;
        }
        return failureOf(code);
    }

    models::ErrorCode transportCode(CURLcode code) const {
        switch (m_ending) {
        case Ending::Cancelled:
            return models::ErrorCode::Cancelled;
        case Ending::Stalled:
            return models::ErrorCode::TimedOut;
        case Ending::ByLibrary:
            break;
        }
        if (code == CURLE_UNSUPPORTED_PROTOCOL && m_secureOnly)
            return models::ErrorCode::Refused; // the downgrade to http
        return codeOf(code);
    }

    std::int64_t retryAfterSeconds() const {
        curl_off_t seconds = 0;
        curl_easy_getinfo(m_transport->easy(), CURLINFO_RETRY_AFTER, &seconds);
        return static_cast<std::int64_t>(seconds);
    }

    std::string errorText(CURLcode code) const {
        if (m_ending == Ending::Cancelled)
            return kCancelledText;
        if (m_ending == Ending::Stalled)
            return m_stall->text();
        if (code == CURLE_UNSUPPORTED_PROTOCOL && m_secureOnly)
            return kDowngradeText; // the only protocol this request could meet and refuse
        if (m_errorBuffer[0] != '\0')
            return m_errorBuffer;
        return curl_easy_strerror(code);
    }

private:
    // Declared before the transport: the transport's options point into them until it is reset.
    HeaderList m_headers;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<Transport> m_transport;
    StallWatch* m_stall = nullptr;
    Ending m_ending = Ending::ByLibrary;
    bool m_reusable = false;
    bool m_secureOnly = false;
};

// Performs an API call whose body is collected in memory, with `timeout` for both the connection
// and the whole exchange.
HttpResponse exchange(CurlRequest& request, const char* method, const std::string& url,
                      std::int32_t timeout, const std::stop_token& stopToken) {
    HttpResponse response;
    AnswerSink sink{response.body};
    request.set(CURLOPT_TIMEOUT_MS, milliseconds(timeout));
    request.set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeout));
    request.set(CURLOPT_WRITEFUNCTION, appendToAnswer);
    request.set(CURLOPT_WRITEDATA, &sink);
    // Refuses an announced length at once; the sink catches the rest (chunked, compressed).
    request.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpClient::kMaxAnswerBytes));
    const CURLcode code = request.perform(stopToken);
    response.status_code = request.statusCode();
    response.retryAfterSeconds = request.retryAfterSeconds();
    if (code != CURLE_OK) {
        const bool tooLarge = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
        response.error = tooLarge ? answerTooLargeText() : request.errorText(code);
        response.failure = tooLarge ? TransportFailure::Other : request.failure(code);
        response.transportCode =
            tooLarge ? models::ErrorCode::BadAnswer : request.transportCode(code);
        if (tooLarge)
            response.body.clear();
        spdlog::error("{} {} failed: {}", method, url, response.error);
    }
    return response;
}

// Ends an exchange whose redirect is not followed.
HttpResponse refusedRedirect(const char* method, const std::string& url, std::int32_t status,
                             std::string why) {
    HttpResponse response{status, {}, std::move(why), TransportFailure::Other};
    response.transportCode = models::ErrorCode::Refused;
    spdlog::error("{} {} failed: {}", method, url, response.error);
    return response;
}

// libcurl could not even make a handle; reported like any other transfer failure.
HttpResponse libraryUnavailable(const char* failureLine, const std::string& url) {
    HttpResponse response{0, {}, curl_easy_strerror(CURLE_FAILED_INIT), TransportFailure::Other};
    response.transportCode = models::ErrorCode::Internal;
    spdlog::error(fmt::runtime(failureLine), url, response.error);
    return response;
}

// 0 when the folder exists or was made; otherwise the errno of the failure, with `why` set.
int createParentFolders(const fs::path& file, std::string& why) {
    const fs::path folder = file.parent_path();
    if (folder.empty())
        return 0;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error)
        return 0;
    why = "Failed to create folder " + folder.string() + ": " + error.message();
    return error.category() == std::generic_category() || error.category() == std::system_category()
               ? error.value()
               : EIO;
}

// Opens the download's file, creating its folders when they are missing; when it cannot,
// `response` says why. The folders usually exist (a batch fills few of them), so the file is
// tried first.
FileHandle openDestination(const fs::path& destination, const std::string& destPath,
                           const char* mode, const std::string& url, HttpResponse& response) {
    errno = 0;
    FileHandle file(std::fopen(destination.c_str(), mode));
    if (!file) {
        std::string why;
        if (const int folderErrno = createParentFolders(destination, why); folderErrno != 0) {
            setOutputFailure(response, folderErrno, why);
            spdlog::error("Download {} failed: {}", url, response.error);
            return nullptr;
        }
        errno = 0;
        file.reset(std::fopen(destination.c_str(), mode));
    }
    if (!file) {
        const int openErrno = lastWriteErrno();
        setOutputFailure(response, openErrno,
                         withReason("Failed to open output file: " + destPath, openErrno));
        return nullptr;
    }
    // Given no buffer, glibc ignores the size and buffers a file-system block (4 KiB).
    file.get_deleter().buffer = std::make_unique_for_overwrite<char[]>(kFileBufferSize);
    std::setvbuf(file.get(), file.get_deleter().buffer.get(), _IOFBF, kFileBufferSize);
    return file;
}

// A download may take as long as it needs while it keeps moving: no whole-transfer limit, only
// the connection's and the stall watch.
void limitDownload(CurlRequest& request, const HttpClient& client) {
    request.set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(client.timeoutSeconds));
    request.set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
}

// Closes the file and fills in the outcome. Data still buffered is only safe once fclose
// succeeded. `writeErrno` is that of a write the sink saw fail, 0 when none did.
void fillDownloadResult(const CurlRequest& request, CURLcode code, FileHandle file,
                        const std::string& destPath, int writeErrno, HttpResponse& response) {
    errno = 0;
    const bool closed = std::fclose(file.release()) == 0;
    const int closeErrno = closed ? 0 : lastWriteErrno();
    response.status_code = request.statusCode();
    response.retryAfterSeconds = request.retryAfterSeconds();
    if (writeErrno != 0) {
        setOutputFailure(response, writeErrno, withReason("Cannot write " + destPath, writeErrno));
    } else if (code != CURLE_OK) {
        response.error = request.errorText(code);
        response.failure = request.failure(code);
        response.transportCode = request.transportCode(code);
    } else if (!closed) {
        setOutputFailure(response, closeErrno, withReason("Cannot write " + destPath, closeErrno));
    }
}

} // namespace

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lowerAscii(x) < lowerAscii(y);
    });
}

HeaderMap HttpClient::buildHeaders(const std::string& url, const HeaderMap& extraHeaders) const {
    HeaderMap headers;
    headers["User-Agent"] = kUserAgent;
    headers["Accept"] = "application/json";
    if (!token.empty()) {
        if (mayCarryToken(url))
            headers["Authorization"] = "Bearer " + token;
        else
            spdlog::debug("Access token withheld from {}: plain http outside the API", url);
    }
    for (const auto& [name, value] : extraHeaders)
        headers[name] = value;
    return headers;
}

bool HttpClient::mayCarryToken(const std::string& url) const {
    const std::optional<Origin> target = originOf(url);
    if (!target)
        return false;
    if (target->scheme == "https")
        return true;
    const std::optional<Origin> own = originOf(tokenOrigin);
    return own && *own == *target;
}

HttpResponse HttpClient::get(const std::string& url, const HeaderMap& extraHeaders) const {
    spdlog::debug("GET {}", url);
    CurlRequest request(url, buildHeaders(url, extraHeaders));
    if (!request.valid())
        return libraryUnavailable("GET {} failed: {}", url);
    return exchange(request, "GET", url, timeoutSeconds, stopToken);
}

HttpResponse HttpClient::post(const std::string& url, const std::string& body,
                              const HeaderMap& extraHeaders) const {
    spdlog::debug("POST {} ({}B body)", url, body.size());
    const auto headersFor = [&](const std::string& target) {
        HeaderMap headers = buildHeaders(target, extraHeaders);
        headers["Content-Type"] = "application/json";
        return headers;
    };
    CurlRequest request(url, headersFor(url));
    if (!request.valid())
        return libraryUnavailable("POST {} failed: {}", url);
    request.set(CURLOPT_POST, 1L);
    request.set(CURLOPT_POSTFIELDS, body.data());
    request.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Redirects are followed here, one by one, so that each target is judged before the body
    // goes there; every one of them gets the body again, whatever its status.
    request.set(CURLOPT_FOLLOWLOCATION, 0L);
    std::string current = url;
    for (long redirects = 0;; ++redirects) {
        HttpResponse response = exchange(request, "POST", current, timeoutSeconds, stopToken);
        const std::optional<std::string> next =
            response.error.empty() ? request.redirectTarget() : std::nullopt;
        if (!next)
            return response;
        if (redirects == kMaxRedirects) {
            return refusedRedirect("POST", current, response.status_code,
                                   "Maximum (" + std::to_string(kMaxRedirects) +
                                       ") redirects followed");
        }
        if (std::string why = postRedirectRefusal(current, *next); !why.empty())
            return refusedRedirect("POST", current, response.status_code, std::move(why));
        current = *next;
        request.set(CURLOPT_URL, current.c_str());
        request.setHeaders(headersFor(current));
    }
}

HttpResponse HttpClient::downloadFile(const std::string& url, const std::string& destPath,
                                      const ProgressCallback& progress,
                                      const WrittenCallback& written) const {
    spdlog::info("Downloading {} -> {}", url, destPath);
    CurlRequest request(url, buildHeaders(url, {}));
    if (!request.valid())
        return libraryUnavailable("Download {} failed: {}", url);
    const fs::path destination = platform::utf8Path(destPath);
    HttpResponse response;
    FileHandle file = openDestination(destination, destPath, "wbe", url, response);
    if (!file)
        return response;

    limitDownload(request, *this);
    FileSink sink{file.get(), written, maxBytes};
    request.set(CURLOPT_WRITEFUNCTION, writeToFile);
    request.set(CURLOPT_WRITEDATA, &sink);
    if (progress) {
        request.set(CURLOPT_NOPROGRESS, 0L);
        request.set(CURLOPT_XFERINFOFUNCTION, reportProgress);
        request.set(CURLOPT_XFERINFODATA, &progress);
    }
    StallWatch stall(stallSeconds, stallBytesPerSecond);
    const CURLcode code = request.perform(stopToken, &stall);
    fillDownloadResult(request, code, std::move(file), destPath, sink.writeErrno, response);
    if (sink.tooLarge) {
        response.error = fileTooLargeText(*maxBytes);
        response.failure = TransportFailure::Other;
        response.transportCode = models::ErrorCode::BadAnswer;
        response.osError = 0;
    }
    if (!response.error.empty()) {
        spdlog::error("Download {} failed: {}", url, response.error);
        std::error_code ignored;
        fs::remove(destination, ignored);
    }
    return response;
}

HttpResponse HttpClient::resumeDownload(const std::string& url, const std::string& partPath,
                                        const ProgressCallback& progress,
                                        const WrittenCallback& written,
                                        const BodyStartCallback& bodyStarts) const {
    spdlog::info("Downloading {} -> {}", url, partPath);
    CurlRequest request(url, buildHeaders(url, {}));
    if (!request.valid())
        return libraryUnavailable("Download {} failed: {}", url);
    HttpResponse response;
    FileHandle file = openDestination(platform::utf8Path(partPath), partPath, "abe", url, response);
    if (!file)
        return response;

    const std::int64_t kept = lengthOf(file.get());
    const std::string range = std::to_string(kept) + "-";
    if (kept > 0) {
        spdlog::info("Resuming {} from byte {}", url, kept);
        request.set(CURLOPT_RANGE, range.c_str());
        // Range offsets count the bytes of the file itself, never those of a compressed form.
        request.set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr));
    }
    limitDownload(request, *this);
    PartSink sink(request.easy(), file.get(), kept, url, maxBytes, {progress, written, bodyStarts});
    request.set(CURLOPT_WRITEFUNCTION, PartSink::write);
    request.set(CURLOPT_WRITEDATA, &sink);
    StallWatch stall(stallSeconds, stallBytesPerSecond);
    CURLcode code = request.perform(stopToken, &stall);
    if (code == CURLE_OK && !sink.settle())
        code = CURLE_WRITE_ERROR;
    fillDownloadResult(request, code, std::move(file), partPath, sink.writeErrno(), response);
    if (!sink.refusal().empty() && !sink.writeFailed()) {
        // A range answer that does not fit, or a file larger than it may be.
        response.error = sink.refusal();
        response.failure = sink.refusalKind();
        response.transportCode = models::ErrorCode::BadAnswer;
        response.osError = 0;
    }
    if (!response.error.empty())
        spdlog::error("Download {} failed: {}", url, response.error);
    return response;
}

} // namespace orv::network
