#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orv::models {

// One downloadable Java runtime archive.
struct JavaDistribution {
    std::string id;
    std::string os;   // "windows", "linux" or "macos"
    std::string arch; // "x64" or "aarch64"
    std::int32_t java_version = 0;
    std::string url;
    std::string sha256;
    std::string archive_type; // "zip" or "tar.gz"
    std::string binary_path;  // the java executable inside the unpacked archive, '/' separated

    bool operator==(const JavaDistribution&) const = default;
};

// Every key is optional; a key of the wrong type throws nlohmann's type_error.
void from_json(const nlohmann::json& json, JavaDistribution& distribution);
void to_json(nlohmann::json& json, const JavaDistribution& distribution);

} // namespace orv::models
