/*
 * Converts a downloadable Java runtime entry to and from JSON, each field under a key of its own
 * name.
 */
#include "models/JavaDistribution.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

void from_json(const nlohmann::json& json, JavaDistribution& distribution) {
    // Anything but an object throws type_error; a fractional java_version is truncated, and one
    // outside int32 throws out_of_range.
    JsonValue::requireObject(json);
    distribution.id = JsonValue::string(json, "id");
    distribution.os = JsonValue::string(json, "os");
    distribution.arch = JsonValue::string(json, "arch");
    distribution.java_version = JsonValue::int32(json, "java_version");
    distribution.url = JsonValue::string(json, "url");
    distribution.sha256 = JsonValue::string(json, "sha256");
    distribution.archive_type = JsonValue::string(json, "archive_type");
    distribution.binary_path = JsonValue::string(json, "binary_path");
}

void to_json(nlohmann::json& json, const JavaDistribution& distribution) {
    // Every field is written, empty ones included, so reading it back gives an equal value.
    json = nlohmann::json{
        {"id", distribution.id},
        {"os", distribution.os},
        {"arch", distribution.arch},
        {"java_version", distribution.java_version},
        {"url", distribution.url},
        {"sha256", distribution.sha256},
        {"archive_type", distribution.archive_type},
        {"binary_path", distribution.binary_path},
    };
}

} // namespace orv::models
