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
    // Installed when missing, then the player's: never replaced, never removed.
    bool preserve = false;
    // Installed only while the player has its group turned on for the server.
    bool optional = false;
    std::string group{};

    bool operator==(const ManifestFile&) const = default;
};

// Every key is optional; a key of the wrong type (null included) throws nlohmann's type_error.
// `size` also takes a fraction (truncated toward zero) or a boolean. `preserve`, `optional` and
// `group` are lenient, since a pack installs without them: a value of another type reads as the
// default. They are written only when set, so a manifest without them reads and writes as before.
void from_json(const nlohmann::json& json, ManifestFile& file);
void to_json(nlohmann::json& json, const ManifestFile& file);

} // namespace orv::models
