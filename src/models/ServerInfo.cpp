/*
 * Reads one server entry from the community list's JSON; no writer exists for it.
 */
#include "models/ServerInfo.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

void from_json(const nlohmann::json& json, ServerInfo& server) {
    JsonValue::requireObject(json);
    server.id = JsonValue::string(json, "id");
    server.name = JsonValue::string(json, "name");
    server.description = JsonValue::string(json, "description");
    server.client_version = JsonValue::string(json, "client_version");
    server.loader = JsonValue::string(json, "loader");
    server.pack_manifest_url = JsonValue::string(json, "pack_manifest_url");
    // A missing recommended_ram_mb gives 4096, the same as the struct's default, so an entry
    // without it still gets a memory size.
    server.recommended_ram_mb = JsonValue::int32(json, "recommended_ram_mb", 4096);
    server.address = JsonValue::string(json, "address");
}

} // namespace orv::models
