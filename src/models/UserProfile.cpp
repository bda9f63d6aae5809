/*
 * Reads and writes the signed-in player's profile as JSON; every field is a plain string.
 */
#include "models/UserProfile.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

void from_json(const nlohmann::json& json, UserProfile& profile) {
    JsonValue::requireObject(json);
    profile.uuid = JsonValue::string(json, "uuid");
    profile.username = JsonValue::string(json, "username");
    profile.display_name = JsonValue::string(json, "display_name");
    profile.email = JsonValue::string(json, "email");
}

// email is left out when empty, so a profile without an address writes only three keys, and
// reading it back gives an empty email again.
void to_json(nlohmann::json& json, const UserProfile& profile) {
    json = nlohmann::json{{"uuid", profile.uuid},
                          {"username", profile.username},
                          {"display_name", profile.display_name}};
    if (!profile.email.empty())
        json["email"] = profile.email;
}

} // namespace orv::models
