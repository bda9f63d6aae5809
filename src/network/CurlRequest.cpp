#include "network/CurlRequest.h"

#include "network/ConnectionSettings.h"
#include "network/UrlPolicy.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <utility>

namespace orv::network {

namespace {

constexpr long kMaxRedirects = 50;
constexpr const char* kCancelledText = "Transfer cancelled";
constexpr const char* kDowngradeText = "Redirect from https to http refused";

// The curl tool's convention, so a community CA (or a test's) can be trusted without code.
std::string caBundleFromEnvironment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether the desktop's proxy environment sends a request to `url` through a proxy, read the
// way libcurl reads it: <scheme>_proxy (http_proxy in lower case only), then all_proxy, unless
// no_proxy names the host.
bool environmentProxies(const std::string& url) {
    const std::optional<Origin> origin = originOf(url);
    if (!origin)
        return false;
    std::string proxy = environment((origin->scheme + "_proxy").c_str());
    if (proxy.empty() && origin->scheme == "https")
        proxy = environment("HTTPS_PROXY");
    if (proxy.empty())
        proxy = environment("all_proxy");
    if (proxy.empty())
        proxy = environment("ALL_PROXY");
    if (proxy.empty())
        return false;
    std::string exempt = environment("no_proxy");
    if (exempt.empty())
        exempt = environment("NO_PROXY");
    std::size_t start = 0;
    while (start <= exempt.size()) {
        const std::size_t comma = std::min(exempt.find(',', start), exempt.size());
        std::string name = exempt.substr(start, comma - start);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (!name.empty() && name.front() == '.')
            name.erase(0, 1);
        name = lowerAscii(name);
        if (name == "*" || name == origin->host ||
            (!name.empty() && origin->host.size() > name.size() &&
             origin->host.compare(origin->host.size() - name.size(), name.size(), name) == 0 &&
             origin->host[origin->host.size() - name.size() - 1] == '.'))
            return false;
        start = comma + 1;
    }
    return true;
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
    case CURLE_PROXY:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return models::ErrorCode::ProxyFailed;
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

} // namespace

CurlRequest::CurlRequest(const std::string& url, const HeaderMap& headers, bool http1Only)
    : m_url(url)
    , m_easy(curl_easy_init()) {
    if (!m_easy)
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
    applyConnectionSettings(http1Only);
    setHeaders(headers);
}

CurlRequest::~CurlRequest() {
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

void CurlRequest::applyConnectionSettings(bool http1Only) {
    const ConnectionSettings settings = connectionSettings();
    const bool http2 = settings.http2 && !http1Only;
    set(CURLOPT_HTTP_VERSION, http2 ? long(CURL_HTTP_VERSION_2TLS) : long(CURL_HTTP_VERSION_1_1));
    // A request to an https server that may speak HTTP/2 waits for a connection being set up to
    // it rather than opening one of its own, and joins that connection once it multiplexes.
    // Plain http never does (no HTTP/2 without TLS here), so nothing there is worth a wait.
    if (http2 && m_secureOnly)
        set(CURLOPT_PIPEWAIT, 1L);
    m_proxy = settings.proxy;
    if (m_proxy == "system")
        return; // libcurl reads the environment itself
    // An empty proxy turns the environment's off as well.
    set(CURLOPT_PROXY, m_proxy.c_str());
}

void CurlRequest::setHeaders(const HeaderMap& headers) {
    std::unique_ptr<curl_slist, SlistDeleter> list;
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

std::optional<std::string> CurlRequest::redirectTarget() const {
    const std::int32_t status = statusCode();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    char* location = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
    if (!location)
        return std::nullopt;
    return std::string(location);
}

CURLcode CurlRequest::perform(const std::stop_token& stop, StallWatch* stall) {
    m_stall = stall && stall->enabled() ? stall : nullptr;
    m_ending = Ending::ByLibrary;
    m_errorBuffer[0] = '\0';
    const CURLcode code = TransferEngine::instance().perform(m_easy, stop, m_stall, m_ending);
    return code;
}

void CurlRequest::start(const std::stop_token& stop, StallWatch* stall,
                        std::function<void(CURLcode)> done,
                        TransferEngine::ProtocolKnown protocolKnown) {
    m_stall = stall && stall->enabled() ? stall : nullptr;
    m_ending = Ending::ByLibrary;
    m_errorBuffer[0] = '\0';
    TransferEngine::instance().start(
        m_easy, stop, m_stall,
        [this, done = std::move(done)](CURLcode code, Ending ending) {
            m_ending = ending;
            done(code);
        },
        std::move(protocolKnown));
}

std::int32_t CurlRequest::statusCode() const {
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<std::int32_t>(status);
}

std::int64_t CurlRequest::retryAfterSeconds() const {
    curl_off_t seconds = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RETRY_AFTER, &seconds);
    return static_cast<std::int64_t>(seconds);
}

bool CurlRequest::overHttp2() const {
    long version = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_VERSION, &version);
    return version == CURL_HTTP_VERSION_2_0;
}

// What HTTP/2 itself broke: a reset stream, a connection that went away (GOAWAY) or a frame
// libcurl could not take. HTTP/1.1 may well get the same file through.
bool CurlRequest::http2Failure(CURLcode code) const {
    if (code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM)
        return true;
    if (m_ending != Ending::ByLibrary || !overHttp2())
        return false;
    return code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_PARTIAL_FILE ||
           code == CURLE_GOT_NOTHING || code == CURLE_WEIRD_SERVER_REPLY;
}

void CurlRequest::describeFailure(CURLcode code, HttpResponse& response) const {
    if (code == CURLE_OK)
        return;
    response.error = errorText(code);
    response.failure = failure(code);
    response.transportCode = transportCode(code);
    response.http2Failed = http2Failure(code);
}

TransportFailure CurlRequest::failure(CURLcode code) const {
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

models::ErrorCode CurlRequest::transportCode(CURLcode code) const {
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
    if (throughProxy()) {
        // The connection to the server itself is the proxy's to make: one that fails before
        // it is the proxy's own, and one the proxy turned away comes back as its CONNECT answer.
        long connectCode = 0;
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (code == CURLE_COULDNT_CONNECT || connectCode >= 300)
            return models::ErrorCode::ProxyFailed;
    }
    return codeOf(code);
}

// Looked at only for a failure: the environment is read again, as libcurl read it.
bool CurlRequest::throughProxy() const {
    return m_proxy == "system" ? environmentProxies(m_url) : !m_proxy.empty();
}

std::string CurlRequest::errorText(CURLcode code) const {
    if (m_ending == Ending::Cancelled)
        return kCancelledText;
    if (m_ending == Ending::Stalled && m_stall)
        return m_stall->text();
    if (code == CURLE_UNSUPPORTED_PROTOCOL && m_secureOnly)
        return kDowngradeText; // the only protocol this request could meet and refuse
    if (m_errorBuffer[0] != '\0')
        return m_errorBuffer;
    return curl_easy_strerror(code);
}

} // namespace orv::network
