#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orv::models {

// One file of a pack: where it lies below the instance folder ("/"-separated, compared as exact
// text), its SHA-256 as lower-case hex (empty: content never checked) and its length in bytes.
struct ManifestFile {
    std::string path;
    std::string sha256;
    std::int64_t size = 0;

    bool operator==(const ManifestFile&) const = default;
};

// Every key is optional; a key of the wrong type (null included) throws nlohmann's type_error.
// `size` also takes a fraction (truncated toward zero) or a boolean.
void from_json(const nlohmann::json& json, ManifestFile& file);
void to_json(nlohmann::json& json, const ManifestFile& file);

} // namespace orv::models
