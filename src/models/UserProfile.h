#pragma once

#include <QMetaType>

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orv::models {

// The signed-in player.
struct UserProfile {
    std::string uuid;
    std::string username;
    std::string display_name;
    // The address the player signs in with; kept with the stored session so that a resumed
    // session can put it back into the sign-in form. The API's profile may not carry it.
    std::string email;

    bool operator==(const UserProfile&) const = default;
};

// Missing keys give empty strings; a key of the wrong type throws nlohmann's type_error.
void from_json(const nlohmann::json& json, UserProfile& profile);
void to_json(nlohmann::json& json, const UserProfile& profile);

} // namespace orv::models

Q_DECLARE_METATYPE(orv::models::UserProfile)
