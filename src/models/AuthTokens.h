#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orv::models {

// The session's token pair; expires_at is the access token's expiry in Unix seconds, 0 if unknown.
struct AuthTokens {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;

    bool operator==(const AuthTokens&) const = default;
};

// Missing keys give empty values; a key of the wrong type throws nlohmann's type_error.
void from_json(const nlohmann::json& json, AuthTokens& tokens);
void to_json(nlohmann::json& json, const AuthTokens& tokens);

} // namespace orv::models
