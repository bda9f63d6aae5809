#include "network/HttpClient.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace orv::network {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserAgent = "OrvLauncher/0.1.0";
constexpr long kMaxRedirects = 50;
// How often a cancellable transfer looks at its stop token while the network is silent.
constexpr int kStopPollMs = 50;
constexpr const char* kCancelledText = "Transfer cancelled";
// Large blocks from the socket and to the file: fewer system calls, callbacks and wake-ups per
// megabyte, for a few hundred KiB per running download.
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr std::size_t kFileBufferSize = 64 * 1024;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileCloser {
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

fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct FileSink {
    std::FILE* file;
    const WrittenCallback& written;
};

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<FileSink*>(target);
    // A short count makes libcurl end the transfer with a write error.
    const std::size_t done = std::fwrite(data, 1, size * count, sink->file);
    if (done == size * count && sink->written)
        sink->written(data, done);
    return done;
}

int reportProgress(void* callback, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                   curl_off_t) {
    (*static_cast<const ProgressCallback*>(callback))(downloaded, downloadTotal);
    return 0;
}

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

    // curl_easy_perform's loop, except that it also ends, within kStopPollMs, once `stop` is
    // requested, even while the peer sends nothing. `cancelled` tells that case apart.
    CURLcode perform(const std::stop_token& stop, bool& cancelled) {
        if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
            return CURLE_FAILED_INIT;
        const CURLcode result = drive(stop, cancelled);
        curl_multi_remove_handle(m_multi, m_easy);
        return result;
    }

private:
    Transport()
        : m_multi(curl_multi_init())
        , m_easy(curl_easy_init()) {}

    CURLcode drive(const std::stop_token& stop, bool& cancelled) {
        const int pollMs = stop.stop_possible() ? kStopPollMs : 1000;
        for (;;) {
            if (stop.stop_requested()) {
                cancelled = true;
                return CURLE_ABORTED_BY_CALLBACK;
            }
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                return CURLE_FAILED_INIT;
            if (running == 0)
                return finishedResult();
            curl_multi_poll(m_multi, nullptr, 0, pollMs, nullptr);
        }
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
};

// Transports whose last transfer succeeded, with their open connections, shared by every
// HttpClient of the process. Reusing a connection saves a TCP (and TLS) handshake per call,
// which is most of the cost of a small file; libcurl checks that an idle connection is still
// alive and matches the request (host, port, TLS settings) before it reuses it.
class TransportPool {
public:
    static TransportPool& instance() {
        // Never destroyed: at exit, closing TLS connections could outlive OpenSSL's own clean-up.
        static TransportPool* pool = new TransportPool();
        return *pool;
    }

    std::unique_ptr<Transport> take() {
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
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < kMaxIdleTransports)
            m_idle.push_back(std::move(transport));
    }

private:
    static constexpr std::size_t kMaxIdleTransports = 8;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Transport>> m_idle;
};

// One configured easy handle: URL, headers, redirects, decoding and TLS verification.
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
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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

    template <typename T>
    void set(CURLoption option, T value) {
        curl_easy_setopt(m_transport->easy(), option, value);
    }

    CURLcode perform(const std::stop_token& stop) {
        const CURLcode result = m_transport->perform(stop, m_cancelled);
        m_reusable = result == CURLE_OK;
        return result;
    }

    std::int32_t statusCode() const {
        long status = 0;
        curl_easy_getinfo(m_transport->easy(), CURLINFO_RESPONSE_CODE, &status);
        return static_cast<std::int32_t>(status);
    }

    std::string errorText(CURLcode code) const {
        if (m_cancelled)
            return kCancelledText;
        if (m_errorBuffer[0] != '\0')
            return m_errorBuffer;
        return curl_easy_strerror(code);
    }

private:
    void setHeaders(const HeaderMap& headers) {
        for (const auto& [name, value] : headers) {
            // "Name;" is libcurl's way to send a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* extended = curl_slist_append(m_headers.get(), line.c_str());
            if (!extended)
                continue;
            m_headers.release();
            m_headers.reset(extended);
        }
        set(CURLOPT_HTTPHEADER, m_headers.get());
    }

    // Declared before the transport: the transport's options point into them until it is reset.
    HeaderList m_headers;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<Transport> m_transport;
    bool m_cancelled = false;
    bool m_reusable = false;
};

// Performs an API call whose body is collected in memory, with `timeout` for both the connection
// and the whole exchange.
HttpResponse exchange(CurlRequest& request, const char* method, const std::string& url,
                      std::int32_t timeout, const std::stop_token& stopToken) {
    HttpResponse response;
    request.set(CURLOPT_TIMEOUT_MS, milliseconds(timeout));
    request.set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeout));
    request.set(CURLOPT_WRITEFUNCTION, appendToString);
    request.set(CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = request.perform(stopToken);
    response.status_code = request.statusCode();
    if (code != CURLE_OK) {
        response.error = request.errorText(code);
        spdlog::error("{} {} failed: {}", method, url, response.error);
    }
    return response;
}

// libcurl could not even make a handle; reported like any other transfer failure.
HttpResponse libraryUnavailable(const char* failureLine, const std::string& url) {
    HttpResponse response{0, {}, curl_easy_strerror(CURLE_FAILED_INIT)};
    spdlog::error(fmt::runtime(failureLine), url, response.error);
    return response;
}

// Empty when the folder exists or was made; otherwise why not.
std::string createParentFolders(const fs::path& file) {
    const fs::path folder = file.parent_path();
    if (folder.empty())
        return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error)
        return {};
    return "Failed to create folder " + folder.string() + ": " + error.message();
}

} // namespace

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lowerAscii(x) < lowerAscii(y);
    });
}

HeaderMap HttpClient::buildHeaders(const HeaderMap& extraHeaders) const {
    HeaderMap headers;
    headers["User-Agent"] = kUserAgent;
    headers["Accept"] = "application/json";
    if (!token.empty())
        headers["Authorization"] = "Bearer " + token;
    for (const auto& [name, value] : extraHeaders)
        headers[name] = value;
    return headers;
}

HttpResponse HttpClient::get(const std::string& url, const HeaderMap& extraHeaders) const {
    spdlog::debug("GET {}", url);
    CurlRequest request(url, buildHeaders(extraHeaders));
    if (!request.valid())
        return libraryUnavailable("GET {} failed: {}", url);
    return exchange(request, "GET", url, timeoutSeconds, stopToken);
}

HttpResponse HttpClient::post(const std::string& url, const std::string& body,
                              const HeaderMap& extraHeaders) const {
    spdlog::debug("POST {} ({}B body)", url, body.size());
    HeaderMap headers = buildHeaders(extraHeaders);
    headers["Content-Type"] = "application/json";
    CurlRequest request(url, headers);
    if (!request.valid())
        return libraryUnavailable("POST {} failed: {}", url);
    request.set(CURLOPT_POST, 1L);
    request.set(CURLOPT_POSTFIELDS, body.data());
    request.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    request.set(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    return exchange(request, "POST", url, timeoutSeconds, stopToken);
}

HttpResponse HttpClient::downloadFile(const std::string& url, const std::string& destPath,
                                      const ProgressCallback& progress,
                                      const WrittenCallback& written) const {
    spdlog::info("Downloading {} -> {}", url, destPath);
    CurlRequest request(url, buildHeaders({}));
    if (!request.valid())
        return libraryUnavailable("Download {} failed: {}", url);
    const fs::path destination = pathFromUtf8(destPath);
    HttpResponse response;
    response.error = createParentFolders(destination);
    if (!response.error.empty()) {
        spdlog::error("Download {} failed: {}", url, response.error);
        return response;
    }
    FileHandle file(std::fopen(destination.c_str(), "wbe"));
    if (!file) {
        response.error = "Failed to open output file: " + destPath;
        return response;
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, kFileBufferSize);

    request.set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeoutSeconds));
    request.set(CURLOPT_TIMEOUT_MS, milliseconds(downloadTimeoutSeconds));
    request.set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    FileSink sink{file.get(), written};
    request.set(CURLOPT_WRITEFUNCTION, writeToFile);
    request.set(CURLOPT_WRITEDATA, &sink);
    if (progress) {
        request.set(CURLOPT_NOPROGRESS, 0L);
        request.set(CURLOPT_XFERINFOFUNCTION, reportProgress);
        request.set(CURLOPT_XFERINFODATA, &progress);
    }
    const CURLcode code = request.perform(stopToken);
    // Data still buffered is only safe once fclose succeeded.
    const bool closed = std::fclose(file.release()) == 0;
    response.status_code = request.statusCode();
    if (code != CURLE_OK)
        response.error = request.errorText(code);
    else if (!closed)
        response.error = "Failed to write output file: " + destPath;

    if (!response.error.empty()) {
        spdlog::error("Download {} failed: {}", url, response.error);
        std::error_code ignored;
        fs::remove(destination, ignored);
    }
    return response;
}

} // namespace orv::network
