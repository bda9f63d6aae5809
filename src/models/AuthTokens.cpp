/*
 * Reads and writes the session token pair as a JSON object.
 */
#include "models/AuthTokens.h"

#include "models/JsonValue.h"

#include <nlohmann/json.hpp>

namespace orv::models {

void from_json(const nlohmann::json& json, AuthTokens& tokens) {
    // Anything but an object throws type_error; expires_at also accepts booleans and floats
    // through JsonValue::int64, with fractions truncated.
    JsonValue::requireObject(json);
    tokens.access_token = JsonValue::string(json, "access_token");
    tokens.refresh_token = JsonValue::string(json, "refresh_token");
    tokens.expires_at = JsonValue::int64(json, "expires_at");
}

void to_json(nlohmann::json& json, const AuthTokens& tokens) {
    json = nlohmann::json{{"access_token", tokens.access_token},
                          {"refresh_token", tokens.refresh_token},
                          {"expires_at", tokens.expires_at}};
}

} // namespace orv::models
