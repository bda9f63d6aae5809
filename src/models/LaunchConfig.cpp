/*
 * Reads and writes a pack manifest's launch section through nlohmann's from_json/to_json hooks.
 * The JsonValue readers handle the scalar fields and stringList handles the three lists.
 */
#include "models/LaunchConfig.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

namespace {

// A missing key gives an empty list. A present value that is not an array throws through
// requireArray, and a non-string element throws type_error from get<std::string>.
std::vector<std::string> stringList(const nlohmann::json& object, const char* key) {
    std::vector<std::string> list;
    const auto it = object.find(key);
    if (it == object.end())
        return list;
    for (const auto& element : JsonValue::requireArray(*it))
        list.push_back(element.get<std::string>());
    return list;
}

} // namespace

void from_json(const nlohmann::json& json, LaunchConfig& launch) {
    JsonValue::requireObject(json);
    launch.main_class = JsonValue::string(json, "main_class");
    launch.jvm_args = stringList(json, "jvm_args");
    launch.game_args = stringList(json, "game_args");
    launch.classpath = stringList(json, "classpath");
    launch.natives_dir = JsonValue::string(json, "natives_dir");
    launch.asset_index = JsonValue::string(json, "asset_index");
    launch.join_server = JsonValue::boolean(json, "join_server");
}

// Assigns json wholesale, so anything it held before is dropped.
void to_json(nlohmann::json& json, const LaunchConfig& launch) {
    json = nlohmann::json{
        {"main_class", launch.main_class},   {"jvm_args", launch.jvm_args},
        {"game_args", launch.game_args},     {"classpath", launch.classpath},
        {"natives_dir", launch.natives_dir}, {"asset_index", launch.asset_index},
        {"join_server", launch.join_server},
    };
}

} // namespace orv::models
