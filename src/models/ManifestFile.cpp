#include "models/ManifestFile.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

void from_json(const nlohmann::json& json, ManifestFile& file) {
    JsonValue::requireObject(json);
    file.path = JsonValue::string(json, "path");
    file.sha256 = JsonValue::string(json, "sha256");
    file.size = JsonValue::int64(json, "size");
}

void to_json(nlohmann::json& json, const ManifestFile& file) {
    json = nlohmann::json{{"path", file.path}, {"sha256", file.sha256}, {"size", file.size}};
}

} // namespace orv::models
