#pragma once

#include <QMetaType>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace orv::models {

// One game server of the community's list.
struct ServerInfo {
    std::string id;
    std::string name;
    std::string description;
    std::string client_version;
    std::string loader;
    std::string pack_manifest_url;
    std::int32_t recommended_ram_mb = 4096;
    // Where players connect: "host" or "host:port"; empty when the list gives none.
    std::string address{};

    bool operator==(const ServerInfo&) const = default;
};

// Missing keys keep the defaults above; a key of the wrong type throws nlohmann's type_error.
void from_json(const nlohmann::json& json, ServerInfo& server);

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::ServerInfo)
Q_DECLARE_METATYPE(std::vector<orv::models::ServerInfo>)
