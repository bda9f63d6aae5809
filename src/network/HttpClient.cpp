/*
 * Builds request headers and runs three kinds of libcurl exchange: API calls whose answer is kept
 * in memory, whole-file downloads written straight to disk, and resumable downloads handed to
 * PartTransfer. Each request gets a User-Agent, a JSON Accept header and the bearer token, but the
 * token goes only to URLs that mayCarryToken allows. POST follows redirects one at a time,
 * checking every target and rebuilding its headers before the body goes there. Failures are logged
 * and returned in the HttpResponse, and a failed whole-file download deletes what it had written.
 */
#include "network/HttpClient.h"

#include "BuildInfo.h"
#include "network/BodySinks.h"
#include "network/CurlRequest.h"
#include "network/PartTransfer.h"
#include "network/StallWatch.h"
#include "network/UrlPolicy.h"
#include "platform/FileSystem.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orv::network {

namespace fs = std::filesystem;

namespace {

const std::string kUserAgent = std::string("OrvLauncher/") + kVersion;
// POST follows at most this many redirects: redirects counts those already followed, so when the
// 50th target answers with yet another redirect, the exchange ends as refused.
constexpr long kMaxRedirects = 50;

// libcurl's timeout options take milliseconds, so a timeoutSeconds of 30 becomes 30000.
long milliseconds(std::int32_t seconds) {
    return static_cast<long>(seconds) * 1000L;
}

// Performs an API call whose body is collected in memory, with `timeout` for both the connection
// and the whole exchange.
HttpResponse exchange(CurlRequest& request, const char* method, const std::string& url,
                      std::int32_t timeout, const std::stop_token& stopToken) {
    HttpResponse response;
    AnswerSink sink{response.body};
    // One value bounds both the connection and the whole exchange, so a slow connect uses up the
    // same budget as the transfer.
    request.set(CURLOPT_TIMEOUT_MS, milliseconds(timeout));
    request.set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeout));
    request.set(CURLOPT_WRITEFUNCTION, AnswerSink::write);
    request.set(CURLOPT_WRITEDATA, &sink);
    // Refuses an announced length at once; the sink catches the rest (chunked, compressed).
    request.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HttpClient::kMaxAnswerBytes));
    const CURLcode code = request.perform(stopToken);
    // Status and Retry-After are read even when perform failed, so a caller can still see them
    // next to the error.
    response.status_code = request.statusCode();
    response.retryAfterSeconds = request.retryAfterSeconds();
    if (code != CURLE_OK) {
        // The answer counts as too large when the sink overflowed, as with chunked or compressed
        // bodies, or when libcurl refused the announced length.
        const bool tooLarge = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
        request.describeFailure(code, response);
        // A too-large answer replaces whatever describeFailure wrote. It becomes a bad-answer
        // error rather than a transport or HTTP/2 failure, and its partial body is dropped.
        if (tooLarge) {
            response.error = answerTooLargeText();
            response.failure = TransportFailure::Other;
            response.transportCode = models::ErrorCode::BadAnswer;
            response.http2Failed = false;
            response.body.clear();
        }
        spdlog::error("{} {} failed: {}", method, url, response.error);
    }
    return response;
}

// Ends an exchange whose redirect is not followed.
HttpResponse refusedRedirect(const char* method, const std::string& url, std::int32_t status,
                             std::string why) {
    // The status of the redirecting answer is kept, and the body stays empty.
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

} // namespace

// Letters are compared after lowerAscii, so "authorization" and "Authorization" are neither less
// than the other, and an ordered map using this comparator holds them as one key.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lowerAscii(x) < lowerAscii(y);
    });
}

HeaderMap HttpClient::buildHeaders(const std::string& url, const HeaderMap& extraHeaders) const {
    HeaderMap headers;
    headers["User-Agent"] = kUserAgent;
    headers["Accept"] = "application/json";
    // An empty token adds no Authorization header at all. A withheld token is only logged, and the
    // request still goes out.
    if (!token.empty()) {
        if (mayCarryToken(url))
            headers["Authorization"] = "Bearer " + token;
        else
            spdlog::debug("Access token withheld from {}: plain http outside the API", url);
    }
    // Extra headers are applied last, so they override the defaults, Accept and Authorization
    // included.
    for (const auto& [name, value] : extraHeaders)
        headers[name] = value;
    return headers;
}

bool HttpClient::mayCarryToken(const std::string& url) const {
    return network::mayCarryToken(url, tokenOrigin);
}

HttpResponse HttpClient::get(const std::string& url, const HeaderMap& extraHeaders) const {
    spdlog::debug("GET {}", url);
    CurlRequest request(url, buildHeaders(url, extraHeaders), http1Only);
    if (!request.valid())
        return libraryUnavailable("GET {} failed: {}", url);
    return exchange(request, "GET", url, timeoutSeconds, stopToken);
}

HttpResponse HttpClient::post(const std::string& url, const std::string& body,
                              const HeaderMap& extraHeaders) const {
    spdlog::debug("POST {} ({}B body)", url, body.size());
    // Headers are rebuilt for each target, so the token decision is made again for every redirect
    // and Content-Type stays JSON.
    const auto headersFor = [&](const std::string& target) {
        HeaderMap headers = buildHeaders(target, extraHeaders);
        headers["Content-Type"] = "application/json";
        return headers;
    };
    CurlRequest request(url, headersFor(url), http1Only);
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
        // A non-empty reason from postRedirectRefusal stops the loop before any body reaches the
        // new target.
        if (std::string why = postRedirectRefusal(current, *next); !why.empty())
            return refusedRedirect("POST", current, response.status_code, std::move(why));
        current = *next;
        // The same handle is reused, so the POST body options set above stay in force for the next
        // target.
        request.set(CURLOPT_URL, current.c_str());
        request.setHeaders(headersFor(current));
    }
}

HttpResponse HttpClient::downloadFile(const std::string& url, const std::string& destPath,
                                      const ProgressCallback& progress,
                                      const WrittenCallback& written) const {
    spdlog::info("Downloading {} -> {}", url, destPath);
    CurlRequest request(url, buildHeaders(url, {}), http1Only);
    if (!request.valid())
        return libraryUnavailable("Download {} failed: {}", url);
    HttpResponse response;
    std::unique_ptr<char[]> buffer;
    std::FILE* file = openDestination(destPath, "wbe", url, response, buffer);
    // openDestination has already filled response with the failure.
    if (!file)
        return response;

    limitDownload(request, *this);
    // The sink writes to file and records a write errno or an overflow of maxBytes, which
    // fillDownloadResult and the check below then turn into the response.
    FileSink sink{file, written, maxBytes};
    request.set(CURLOPT_WRITEFUNCTION, FileSink::write);
    request.set(CURLOPT_WRITEDATA, &sink);
    if (progress) {
        request.set(CURLOPT_NOPROGRESS, 0L);
        request.set(
            CURLOPT_XFERINFOFUNCTION, +[](void* callback, curl_off_t downloadTotal,
                                          curl_off_t downloaded, curl_off_t, curl_off_t) {
                (*static_cast<const ProgressCallback*>(callback))(downloaded, downloadTotal);
                return 0;
            });
        request.set(CURLOPT_XFERINFODATA, &progress);
    }
    StallWatch stall(stallSeconds, stallBytesPerSecond);
    // The stall watch goes to perform, which can end a transfer that stays below
    // stallBytesPerSecond for stallSeconds.
    const CURLcode code = request.perform(stopToken, &stall);
    fillDownloadResult(request, code, file, destPath, sink.writeErrno, response);
    // An overflow replaces the error fillDownloadResult wrote with the size-limit text, and clears
    // the OS error and the HTTP/2 flag.
    if (sink.tooLarge) {
        response.error = fileTooLargeText(*maxBytes);
        response.failure = TransportFailure::Other;
        response.transportCode = models::ErrorCode::BadAnswer;
        response.osError = 0;
        response.http2Failed = false;
    }
    // Every failure removes the destination, so a partly written body never remains under
    // destPath.
    if (!response.error.empty()) {
        spdlog::error("Download {} failed: {}", url, response.error);
        std::error_code ignored;
        fs::remove(platform::utf8Path(destPath), ignored);
    }
    return response;
}

HttpResponse HttpClient::resumeDownload(const std::string& url, const std::string& partPath,
                                        const ProgressCallback& progress,
                                        const WrittenCallback& written,
                                        const BodyStartCallback& bodyStarts) const {
    // PartTransfer does the resumable work; if prepare fails, its failure is returned without any
    // transfer being attempted.
    PartTransfer transfer(*this, url, partPath, {progress, written, bodyStarts});
    if (!transfer.prepare())
        return transfer.failed();
    return transfer.perform();
}

} // namespace orv::network
