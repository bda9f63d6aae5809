/*
 * Converts one manifest file entry to and from JSON. path, sha256 and size go through the strict
 * JsonValue readers, while preserve, optional and group use the local lenient readers below.
 */
#include "models/ManifestFile.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

namespace {

// Only a JSON true counts; a missing key, the string "true" or the number 1 all read as false.
bool isTrue(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

void from_json(const nlohmann::json& json, ManifestFile& file) {
    JsonValue::requireObject(json);
    file.path = JsonValue::string(json, "path");
    file.sha256 = JsonValue::string(json, "sha256");
    file.size = JsonValue::int64(json, "size");
    file.preserve = isTrue(json, "preserve");
    file.optional = isTrue(json, "optional");
    file.group = text(json, "group");
}

// The three lenient fields are added only when they differ from their defaults.
void to_json(nlohmann::json& json, const ManifestFile& file) {
    json = nlohmann::json{{"path", file.path}, {"sha256", file.sha256}, {"size", file.size}};
    if (file.preserve)
        json["preserve"] = true;
    if (file.optional)
        json["optional"] = true;
    if (!file.group.empty())
        json["group"] = file.group;
}

} // namespace orv::models
