#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace orv::models {

// The launch section of a pack manifest: what the game's command line is built from.
struct LaunchConfig {
    std::string main_class;
    std::vector<std::string> jvm_args;
    std::vector<std::string> game_args;
    std::vector<std::string> classpath;
    std::string natives_dir;
    std::string asset_index;
    // Connect to the server's address once the game has started.
    bool join_server = false;

    bool operator==(const LaunchConfig&) const = default;
};

// Every key is optional; a key of the wrong type (null included) or a list element that is not a
// string throws nlohmann's type_error. Writing always emits every key.
void from_json(const nlohmann::json& json, LaunchConfig& launch);
void to_json(nlohmann::json& json, const LaunchConfig& launch);

} // namespace orv::models
