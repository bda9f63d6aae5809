#pragma once

#include "network/HttpClient.h"
#include "network/StallWatch.h"
#include "network/TransferEngine.h"

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace orv::network {

// One request on the transfer engine: URL, headers, redirects, decoding, TLS verification, the
// proxy and the HTTP version the connection settings ask for. The handle is the request's own;
// the connection it uses belongs to the engine and stays open for the next request.
class CurlRequest {
public:
    CurlRequest(const std::string& url, const HeaderMap& headers, bool http1Only = false);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool valid() const { return m_easy != nullptr; }
    CURL* easy() const { return m_easy; }

    template <typename T>
    void set(CURLoption option, T value) {
        curl_easy_setopt(m_easy, option, value);
    }

    // Replaces the headers of the next perform.
    void setHeaders(const HeaderMap& headers);
    // Where the server redirects to, when the answer is a redirect that was not followed.
    std::optional<std::string> redirectTarget() const;

    // Runs the request and waits for its end. `stall`, when given, must outlive the request.
    CURLcode perform(const std::stop_token& stop, StallWatch* stall = nullptr);
    // Runs the request on the engine; `done` is called on the engine's thread at its end.
    // `protocolKnown`, when given, learns whether the connection multiplexes as soon as it is
    // known (see TransferEngine::ProtocolKnown).
    void start(const std::stop_token& stop, StallWatch* stall, std::function<void(CURLcode)> done,
               TransferEngine::ProtocolKnown protocolKnown = {});

    std::int32_t statusCode() const;
    std::int64_t retryAfterSeconds() const;
    // Whether the answer came over HTTP/2.
    bool overHttp2() const;
    // Fills in the outcome of a transfer libcurl ended with `code` (CURLE_OK: none to fill).
    void describeFailure(CURLcode code, HttpResponse& response) const;
    TransportFailure failure(CURLcode code) const;
    models::ErrorCode transportCode(CURLcode code) const;
    std::string errorText(CURLcode code) const;

private:
    void applyConnectionSettings(bool http1Only);
    bool http2Failure(CURLcode code) const;
    bool throughProxy() const;

    std::string m_url;
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, SlistDeleter> m_headers;
    std::string m_proxy; // as the connection settings gave it
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* m_easy = nullptr;
    StallWatch* m_stall = nullptr;
    Ending m_ending = Ending::ByLibrary;
    bool m_secureOnly = false;
};

} // namespace orv::network
