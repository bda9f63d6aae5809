#include "models/PackManifest.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

namespace {

std::vector<ManifestFile> fileList(const nlohmann::json& object) {
    std::vector<ManifestFile> files;
    const auto it = object.find("files");
    if (it == object.end())
        return files;
    const auto& array = JsonValue::requireArray(*it);
    files.reserve(array.size());
    for (const auto& element : array)
        files.push_back(element.get<ManifestFile>());
    return files;
}

LaunchConfig launchSection(const nlohmann::json& object) {
    const auto it = object.find("launch");
    return it == object.end() ? LaunchConfig{} : it->get<LaunchConfig>();
}

} // namespace

void from_json(const nlohmann::json& json, PackManifest& manifest) {
    JsonValue::requireObject(json);
    manifest.pack_id = JsonValue::string(json, "pack_id");
    manifest.version = JsonValue::string(json, "version");
    manifest.base_url = JsonValue::string(json, "base_url");
    manifest.files = fileList(json);
    manifest.launch = launchSection(json);
    manifest.java_version = JsonValue::int32(json, "java_version", 21);
    manifest.signature = JsonValue::string(json, "signature");
}

void to_json(nlohmann::json& json, const PackManifest& manifest) {
    json = nlohmann::json{
        {"pack_id", manifest.pack_id},     {"version", manifest.version},
        {"base_url", manifest.base_url},   {"files", manifest.files},
        {"launch", manifest.launch},       {"java_version", manifest.java_version},
        {"signature", manifest.signature},
    };
}

} // namespace orv::models
