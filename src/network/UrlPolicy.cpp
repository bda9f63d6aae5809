/*
 * Parses URLs with libcurl's URL API into a scheme, host and port, and uses that origin to decide
 * whether a POST may follow a redirect and whether a bearer token may go with a request. originOf
 * is the one parser that isHttps, postRedirectRefusal and mayCarryToken all rely on. A URL libcurl
 * cannot parse therefore counts as not https, as a refused redirect, and as a URL that may carry
 * no token.
 */
#include "network/UrlPolicy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace orv::network {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns an empty string for a part the URL lacks or libcurl cannot give. The libcurl-allocated
// text is freed once it has been copied.
std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string result(text);
    curl_free(text);
    return result;
}

} // namespace

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return lowerAscii(c); });
    return text;
}

std::optional<Origin> originOf(const std::string& text) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    Origin origin{lowerAscii(urlPart(url.get(), CURLUPART_SCHEME, 0)),
                  lowerAscii(urlPart(url.get(), CURLUPART_HOST, 0)),
                  urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    // A URL without a scheme or a host yields no origin.
    if (origin.scheme.empty() || origin.host.empty())
        return std::nullopt;
    return origin;
}

bool isHttps(const std::string& url) {
    const std::optional<Origin> origin = originOf(url);
    return origin && origin->scheme == "https";
}

std::string postRedirectRefusal(const std::string& from, const std::string& to) {
    const std::optional<Origin> source = originOf(from);
    const std::optional<Origin> target = originOf(to);
    if (!source || !target)
        return "Redirect to an unreadable address refused";
    // Only a step down from https is refused; http to https passes. Ports are not compared, so a
    // redirect to another port of the same host is allowed.
    if (source->scheme == "https" && target->scheme != "https")
        return "Redirect from https to http refused";
    if (source->host != target->host)
        return "Redirect to another host refused: " + target->host;
    return {};
}

bool mayCarryToken(const std::string& url, const std::string& tokenOrigin) {
    const std::optional<Origin> target = originOf(url);
    if (!target)
        return false;
    // Any https URL may carry the token whatever its host. A non-https URL may carry it only when
    // scheme, host and port all equal the token's origin.
    if (target->scheme == "https")
        return true;
    const std::optional<Origin> own = originOf(tokenOrigin);
    return own && *own == *target;
}

} // namespace orv::network
