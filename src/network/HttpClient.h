#pragma once

#include "models/Error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace orv::network {

// Header names compare case-insensitively, so "accept" and "Accept" are one entry.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// (bytes downloaded so far, total bytes expected); total is 0 while unknown.
using ProgressCallback = std::function<void(std::int64_t downloaded, std::int64_t total)>;

// Every block of a download's body, in order, once the file has taken it: lets a caller digest
// the content as it arrives instead of reading the file back. A transfer that then fails is
// reported as usual, so a digest is only meaningful for a successful download.
using WrittenCallback = std::function<void(const char* data, std::size_t size)>;

// Where a resumed download's body lands, told once before its first block is written: `offset`
// is the byte of the file at which the body starts (0 when the server sends the whole file
// again, which then replaces what the file held), `fullLength` the file's whole length as the
// server announced it, 0 when unknown.
using BodyStartCallback = std::function<void(std::int64_t offset, std::int64_t fullLength)>;

// Why an exchange did not complete at transport level, for callers that decide on another try.
enum class TransportFailure {
    None,        // it completed, whatever its HTTP status
    Interrupted, // refused, reset, cut off or stalled: another attempt may well succeed
    Other,       // name resolution, TLS, redirects, the library itself
    Output,      // the destination could not be created, opened or written
    Cancelled,   // the stop token ended it
};

// The result of one exchange. `error` is empty when the transfer completed at transport level,
// whatever the HTTP status; `status_code` is 0 when no response line arrived.
struct HttpResponse {
    std::int32_t status_code = 0;
    std::string body;
    std::string error;
    TransportFailure failure = TransportFailure::None; // set exactly when `error` is
    std::int64_t retryAfterSeconds = 0; // the answer's Retry-After (seconds or a date); 0: none
    // Set with `error`: what kind of failure it was for the player (no connection, timed out,
    // TLS, disk full, ...), and the errno of a failed write of the destination (0: none).
    models::ErrorCode transportCode = models::ErrorCode::None;
    int osError = 0;
    // Set with `error` when HTTP/2 itself failed (a reset stream, a GOAWAY, a frame that could
    // not be read): the same request over HTTP/1.1 may well succeed.
    bool http2Failed = false;

    // The only outcome callers treat as success: a completed transfer with a 2xx status.
    bool succeeded() const { return error.empty() && status_code >= 200 && status_code <= 299; }
};

// Blocking HTTP(S) over libcurl. The object keeps only its settings, so separate objects can run
// on separate threads; every call runs on the transfer engine and reuses the connections that
// earlier calls and downloads left open. Never throws for network or HTTP errors and never
// judges status codes. TLS peers are always verified, against the system's trust store unless
// CURL_CA_BUNDLE or SSL_CERT_FILE names a CA bundle (as with the curl tool).
// Redirects are followed, at most 50, but never from https to http; a POST follows them only on
// its own host, so a body (a password, say) never reaches a host it was not meant for.
class HttpClient {
public:
    std::string token; // sent as a bearer token when non-empty, within tokenOrigin's reach
    // Where the token may go: the origin (scheme, host and port) of this URL, such as the API's
    // base URL, and any https URL. Never plain http elsewhere, where anyone on the way could
    // read it off the wire; with this empty, the token goes over https only.
    std::string tokenOrigin;
    std::int32_t timeoutSeconds = 15; // get/post: whole request and connect; download: connect
    // A download has no time limit as a whole, since a large file on a slow line may take many
    // minutes; it is abandoned once it moves fewer than stallBytesPerSecond for stallSeconds.
    std::int32_t stallSeconds = 30;
    std::int32_t stallBytesPerSecond = 1024;
    // A download whose file would grow past this many bytes stops at once and fails, so a
    // server cannot fill the disk with a file bigger than it said. Empty: no limit.
    std::optional<std::int64_t> maxBytes;
    // Asks for HTTP/1.1 even where the connection settings allow HTTP/2.
    bool http1Only = false;
    // An API answer (get, post) larger than this is refused: no legitimate one comes close.
    static constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

    // Once a stop is requested, a transfer in progress ends promptly as a transport failure
    // with the error "Transfer cancelled". Default: never stops.
    std::stop_token stopToken;

    HttpResponse get(const std::string& url, const HeaderMap& extraHeaders = {}) const;
    HttpResponse post(const std::string& url, const std::string& body,
                      const HeaderMap& extraHeaders = {}) const;
    // Streams the body into `destPath` (UTF-8), creating its folders. The HTTP status is not
    // examined: an error page is written and returned with its status. After a transport
    // failure no file remains. `body` of the result is always empty.
    HttpResponse downloadFile(const std::string& url, const std::string& destPath,
                              const ProgressCallback& progress = {},
                              const WrittenCallback& written = {}) const;
    // Downloads into a partial file that later calls may continue: a file already at `partPath`
    // is continued from its end with a range request, and replaced from its first byte when the
    // server sends the whole file instead. A transport failure keeps what arrived, and the body
    // of an answer outside 200..299 is never written. `progress` counts the file's bytes (those
    // kept included) against its full length. Only a 2xx answer calls `bodyStarts`, before its
    // first block (or at its end, when it has none).
    HttpResponse resumeDownload(const std::string& url, const std::string& partPath,
                                const ProgressCallback& progress = {},
                                const WrittenCallback& written = {},
                                const BodyStartCallback& bodyStarts = {}) const;

    // The headers every request to `url` starts with, the caller's extras replacing same-named
    // ones.
    HeaderMap buildHeaders(const std::string& url, const HeaderMap& extraHeaders) const;
    // Whether the token may travel with a request to `url` (see tokenOrigin).
    bool mayCarryToken(const std::string& url) const;
};

} // namespace orv::network
