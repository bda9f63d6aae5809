#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::network {

// One file to fetch.
struct DownloadTask {
    std::string url;
    std::string destPath;    // UTF-8; parent folders are created by the HTTP client
    std::string sha256;      // lower-case hex; empty means no check
    std::int64_t size = 0;   // the file's exact size: a body longer or shorter fails the file
    std::string token;       // bearer token; empty means the manager's
    std::string tokenOrigin; // where the token may go (HttpClient::tokenOrigin)
    // The same file elsewhere, tried in order once `url` fails it for a transient reason or a
    // 404; the file must check out the same whatever its source.
    std::vector<std::string> mirrorUrls = {};
};

} // namespace orv::network
