#pragma once

#include <cstdint>
#include <string>

namespace orv::network {

// One file to fetch.
struct DownloadTask {
    std::string url;
    std::string destPath;  // UTF-8; parent folders are created by the HTTP client
    std::string sha256;    // lower-case hex; empty means no check
    std::int64_t size = 0; // expected size, used only for the batch total
    std::string token;     // bearer token; empty means the manager's
};

} // namespace orv::network
